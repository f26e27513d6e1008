/*
 * Passes opens and pipeline counts on to the media module's table, turning a failed load into a
 * MediaError.
 */
#include "system/MediaDevice.h"

#include "system/Module.h"

namespace sys {

namespace {

constexpr char moduleFile[] = "libvorn-media.so";

const MediaModule* mediaModule(QString* error)
{
    return moduleTable<MediaModule>(moduleFile, "vorn_media_module", error);
}

} // namespace

std::unique_ptr<MediaDevice> MediaDevice::open(const QString& fileName, std::chrono::milliseconds bound,
                                               MediaError* error)
{
    *error = MediaError{};
    QString why;
    const MediaModule* module = mediaModule(&why);
    // The domain is our own, so callers that decide by domain can tell a failed load from an error
    // of the media system.
    if (!module) {
        *error = {QStringLiteral("vorn-module-error"), 1, QStringLiteral("Cannot load the media module: %1").arg(why)};
        return nullptr;
    }
    return module->open(fileName, bound, error);
}

int MediaDevice::alive()
{
    // Nothing has played before the module is loaded; asking must not load it.
    if (!moduleLoaded(moduleFile))
        return 0;
    // The module is already loaded here, so this only fetches its table; if that fails, the count
    // is 0.
    QString why;
    const MediaModule* module = mediaModule(&why);
    return module ? module->alive() : 0;
}

} // namespace sys
