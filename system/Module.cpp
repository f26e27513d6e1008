#include "system/Module.h"

#include <QByteArray>
#include <QFile>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

namespace sys {

namespace {

std::mutex loading;

QByteArray modulePath(const char* fileName) { return programFolder() + "modules/" + fileName; }

} // namespace

QByteArray programFolder()
{
    QByteArray path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || n >= path.size())
        return {};
    path.truncate(n);
    return path.left(path.lastIndexOf('/') + 1);
}

const void* moduleSymbol(const char* fileName, const char* symbol, QString* error)
{
    std::lock_guard lock(loading);
    const QByteArray path = modulePath(fileName);
    // RTLD_NOW: a module that cannot resolve everything fails here, not in the middle of a use.
    void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *error = QString::fromLocal8Bit(dlerror());
        return nullptr;
    }
    dlerror();
    const void* address = dlsym(handle, symbol);
    if (!address) {
        const char* why = dlerror();
        *error = why ? QString::fromLocal8Bit(why) : QStringLiteral("%1: no %2").arg(QFile::decodeName(path), symbol);
        dlclose(handle);
        return nullptr;
    }
    // Each call leaves one reference: the module is never unloaded, and dlopen of a module
    // already loaded only counts it.
    return address;
}

bool moduleLoaded(const char* fileName)
{
    std::lock_guard lock(loading);
    void* handle = dlopen(modulePath(fileName).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

} // namespace sys
