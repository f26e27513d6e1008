#pragma once

#include <QByteArray>
#include <QString>

namespace sys {

// Parts of the program that a run may never need (playing a file, reading a metafile) live in
// shared objects of their own in the folder modules/ beside the program file and are loaded on
// first use, so that a run which never needs them neither maps nor sets up their libraries. A
// module is taken only from there, never from a search path.
//
// Returns the address of the object `symbol` in the module `fileName` (for example
// "libvorn-media.so"), loading the module the first time; null, with the loader's own words in
// error, when the module cannot be loaded or lacks the symbol. A module once loaded stays.
const void* moduleSymbol(const char* fileName, const char* symbol, QString* error);

// The folder of the running program file, links resolved, with a trailing "/"; empty when it
// cannot be known.
QByteArray programFolder();

// Whether the module has been loaded in this run (without loading it).
bool moduleLoaded(const char* fileName);

// The table of type T a module offers under the name symbol, looked up the first time it is
// found and kept; null, with the reason in error, while it cannot be loaded.
template <class T>
const T* moduleTable(const char* fileName, const char* symbol, QString* error)
{
    static const T* table = nullptr;
    if (!table)
        table = static_cast<const T*>(moduleSymbol(fileName, symbol, error));
    return table;
}

} // namespace sys

// Marks the one symbol a module offers; everything else in a module stays hidden.
#define VORN_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
