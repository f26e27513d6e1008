/*
 * Both readers fetch the module's function table on each call and pass the bytes on; a missing
 * table becomes an Exception with the loader's reason before anything is dereferenced.
 */
#include "ui/Metafile.h"

#include "system/Module.h"
#include "ui/Exception.h"

namespace ui {

namespace {

const MetafileModule& metafileModule()
{
    QString why;
    const auto* module = sys::moduleTable<MetafileModule>("libvorn-metafile.so", "vorn_metafile_module", &why);
    if (!module)
        throw Exception(QStringLiteral("Cannot load the metafile module: %1").arg(why));
    return *module;
}

} // namespace

QImage wmfToImage(const QByteArray& bytes) { return metafileModule().wmfToImage(bytes); }

QImage emfToImage(const QByteArray& bytes) { return metafileModule().emfToImage(bytes); }

} // namespace ui
