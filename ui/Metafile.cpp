#include "ui/Metafile.h"

#include "system/MetafileDecoder.h"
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

QImage toImage(const QByteArray& bytes, QSize extra)
{
    const MetafileModule& module = metafileModule();
    const QByteArray svg = sys::metafileToSvg(bytes);
    return svg.isEmpty() ? QImage() : module.svgToImage(svg, extra);
}

} // namespace

QImage wmfToImage(const QByteArray& bytes) { return toImage(bytes, QSize(0, 0)); }

// The converter sizes the picture by the header's bounds, which are inclusive: a drawing 20
// pixels wide has bounds 0 to 19.
QImage emfToImage(const QByteArray& bytes) { return toImage(bytes, QSize(1, 1)); }

} // namespace ui
