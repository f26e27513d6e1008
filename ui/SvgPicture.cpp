#include "decoder/PictureLimits.h"
#include "system/Module.h"
#include "ui/Metafile.h"

#include <QPainter>
#include <QSvgRenderer>

namespace ui {

namespace {

// Paints the SVG 1:1 onto a see-through image of its own size plus `extra` pixels. A size over
// the picture limits, or one no memory could hold, gives a null image: the metafile is not valid.
QImage svgToImage(const QByteArray& svg, QSize extra)
{
    QSvgRenderer renderer;
    if (svg.isEmpty() || !renderer.load(svg))
        return {};
    const QSize size = renderer.defaultSize();
    if (size.isEmpty())
        return {};
    const qint64 width = qint64(size.width()) + extra.width(), height = qint64(size.height()) + extra.height();
    if (!pictureLimits::sizeAllowed(width, height))
        return {};
    QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    QPainter p(&image);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

} // namespace

} // namespace ui

VORN_MODULE_EXPORT const ui::MetafileModule vorn_metafile_module{&ui::svgToImage};
