#include "ui/Metafile.h"

#include "system/Module.h"
#include "ui/Exception.h"

namespace ui {

namespace {

const MetafileModule& metafileModule()
{
    static const MetafileModule* module = nullptr;
    if (!module) {
        QString why;
        module = static_cast<const MetafileModule*>(
            sys::moduleSymbol("libvorn-metafile.so", "vorn_metafile_module", &why));
        if (!module)
            throw Exception(QStringLiteral("Cannot load the metafile module: %1").arg(why));
    }
    return *module;
}

} // namespace

QImage wmfToImage(const QByteArray& bytes) { return metafileModule().wmfToImage(bytes); }

QImage emfToImage(const QByteArray& bytes) { return metafileModule().emfToImage(bytes); }

} // namespace ui
