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
// as it is and nothing is added. Returns whether the entry was written (callers need not test);
// while a RecentDocumentsBatch is open, whether it was taken to be written with the others.
bool addRecentDocument(const QString& path);

// While one is open on a thread, that thread's adds are kept with the moment of each and written
// together when one closes or flushRecentDocuments() is called: one read of the list and one
// replace of it, with the same entries, stamps and order as the adds one by one. Every event
// handler runs inside one, so a handler's adds cost one write; one that runs under a box of
// another's (a timer's tick) writes its own when it ends.
class RecentDocumentsBatch {
public:
    RecentDocumentsBatch();
    ~RecentDocumentsBatch();
    RecentDocumentsBatch(const RecentDocumentsBatch&) = delete;
    RecentDocumentsBatch& operator=(const RecentDocumentsBatch&) = delete;
};

// Writes the adds kept so far, before anything that lets the user look at the list (a box, a
// nested event loop). Cheap when none are kept.
void flushRecentDocuments();

} // namespace sys
