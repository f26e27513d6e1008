#include "ui/Metafile.h"

#include <QPainter>
#include <QStringDecoder>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdlib>
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>

namespace ui {

namespace {

// Paints the SVG 1:1 onto a see-through image of its own size plus `extra` pixels.
QImage svgToImage(const QByteArray& svg, QSize extra = QSize(0, 0))
{
    QSvgRenderer renderer;
    if (svg.isEmpty() || !renderer.load(svg))
        return {};
    const QSize size = renderer.defaultSize();
    if (size.isEmpty())
        return {};
    // A size no memory could hold gives a null image: the metafile is not valid.
    QImage image(size + extra, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    QPainter p(&image);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

// The frame of a placeable metafile, in the points libwmf draws in. Only placeable metafiles
// are pictures: the header, checked by its key and checksum, gives their size. libwmf would fit
// the drawing's own extent (widened by half a pen) to the picture instead.
bool placeableFrame(const QByteArray& bytes, wmfD_Rect* frame)
{
    if (bytes.size() < 22 || qFromLittleEndian<quint32>(bytes.constData()) != 0x9AC6CDD7u)
        return false;
    quint16 checksum = 0;
    for (int at = 0; at < 20; at += 2)
        checksum ^= qFromLittleEndian<quint16>(bytes.constData() + at);
    if (checksum != qFromLittleEndian<quint16>(bytes.constData() + 20))
        return false;
    const auto word = [&](int at) { return qFromLittleEndian<qint16>(bytes.constData() + at); };
    const quint16 unitsPerInch = qFromLittleEndian<quint16>(bytes.constData() + 14);
    if (unitsPerInch == 0 || word(10) <= word(6) || word(12) <= word(8))
        return false;
    const float scale = 72.0f / unitsPerInch;
    frame->TL.x = word(6) * scale;
    frame->TL.y = word(8) * scale;
    frame->BR.x = word(10) * scale;
    frame->BR.y = word(12) * scale;
    return true;
}

} // namespace

QImage wmfToImage(const QByteArray& bytes)
{
    wmfD_Rect frame{};
    if (!placeableFrame(bytes, &frame))
        return {};
    wmfAPI_Options options{};
    options.function = wmf_svg_function;
    wmfAPI* api = nullptr;
    if (wmf_api_create(&api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG, &options)
        != wmf_E_None) {
        if (api)
            wmf_api_destroy(api);
        return {};
    }
    QByteArray svg;
    wmfD_Rect bbox{};
    auto* data = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.constData()));
    if (wmf_mem_open(api, data, long(bytes.size())) == wmf_E_None && wmf_scan(api, 0, &bbox) == wmf_E_None) {
        wmf_svg_t* device = WMF_SVG_GetData(api);
        unsigned int width = 0, height = 0;
        if (wmf_display_size(api, &width, &height, 96, 96) == wmf_E_None && width > 0 && height > 0) {
            bbox = frame;
            device->bbox = frame;
            device->width = width;
            device->height = height;
            device->flags |= WMF_SVG_INLINE_IMAGES;
            device->out = wmf_stream_create(api, nullptr);
            const bool played = wmf_play(api, 0, &bbox) == wmf_E_None;
            char* text = nullptr;  // freed with the API handle
            unsigned long length = 0;
            wmf_stream_destroy(api, device->out, &text, &length);
            // libwmf writes the metafile's text bytes as they are, in the Cyrillic code page,
            // into a document that declares no encoding; Qt SVG reads it as UTF-8.
            if (played && text) {
                QStringDecoder cp1251("windows-1251");
                svg = QString(cp1251.decode(QByteArrayView(text, qsizetype(length)))).toUtf8();
            }
        }
        wmf_mem_close(api);
    }
    wmf_api_destroy(api);
    return svgToImage(svg);
}

QImage emfToImage(const QByteArray& bytes)
{
    // With the namespace "svg" Qt SVG rejects the output; an empty one and the document
    // delimiter on give a plain <svg> root.
    char noNamespace[] = "";
    generatorOptions options{};
    options.nameSpace = noNamespace;
    options.svgDelimiter = true;
    options.emfplus = true;
    char* out = nullptr;
    size_t length = 0;
    QByteArray copy = bytes;  // the converter takes a writable buffer
    const int ok = emf2svg(copy.data(), size_t(copy.size()), &out, &length, &options);
    QByteArray svg;
    if (ok && out)
        svg = QByteArray(out, qsizetype(length));
    std::free(out);
    // The converter sizes the picture by the header's bounds, which are inclusive: a drawing
    // 20 pixels wide has bounds 0 to 19.
    return svgToImage(svg, QSize(1, 1));
}

} // namespace ui
