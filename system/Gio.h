#pragma once

#include "system/Module.h"

#include <QByteArray>
#include <QString>

namespace sys {

// What the program asks of GIO, in a module of its own (libvorn-gio.so) loaded on first use:
// GIO brings a stack of libraries that only the menu's network and recent-documents items need.
struct GioModule {
    // The MIME type the desktop guesses from a file's name; empty when it cannot tell.
    QByteArray (*mimeTypeFor)(const QByteArray& fileName);
    // Whether the desktop's network monitor knows of a network (a default route). Answers at once.
    bool (*networkAvailable)();
};

// The module, loaded the first time; null, with the reason in error, when it cannot be loaded.
inline const GioModule* gioModule(QString* error)
{
    return moduleTable<GioModule>("libvorn-gio.so", "vorn_gio_module", error);
}

} // namespace sys
