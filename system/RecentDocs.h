#pragma once

#include <QString>

namespace sys {

// The desktop's list of recently used documents: the freedesktop recently-used.xbel in the
// XDG data home ($XDG_DATA_HOME, else ~/.local/share), read from the environment at each call.
QString recentDocumentsFile();

// The file URI a path is listed under. Windows-style paths ("D:\docs\a.bmp") become local
// paths below the root ("/D:/docs/a.bmp"); relative paths are taken from the current folder.
// Empty when the path cannot be listed.
QString recentDocumentUri(const QString& path);

// Adds a path to the list as a document used just now by Vorn, keeping every entry already
// there; the file need not exist. A list that exists but cannot be read or understood is left
// as it is and nothing is added. Returns whether the entry was written (callers need not test).
bool addRecentDocument(const QString& path);

} // namespace sys
