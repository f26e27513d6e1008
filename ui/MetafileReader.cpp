#include "system/Module.h"
#include "ui/Metafile.h"

#include <QColor>
#include <QPainter>
#include <QStringDecoder>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdlib>
#include <iterator>
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/color.h>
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

// libwmf's SVG device writes each colour as the nearest of the SVG colour names, so most
// colours come out wrong: a dark brown turns black. Each drawing call of the device is wrapped:
// the colours it can draw with are swapped for named colours, which it writes by their exact
// names, and what it writes is then given back the real colours. The names are ones no other
// colour name starts with.
struct StandIn {
    const char* name;
    const wmfRGB& rgb;
};
const StandIn standIns[] = {
    {"aliceblue", wmf_aliceblue}, {"blanchedalmond", wmf_blanchedalmond}, {"cornsilk", wmf_cornsilk},
    {"honeydew", wmf_honeydew}, {"mintcream", wmf_mintcream},
};

// The SVG being written, and the device's own calls.
struct SvgOutput {
    SvgOutput() = default;
    Q_DISABLE_COPY_MOVE(SvgOutput)  // the stream points back at it

    wmfStream stream{this, &SvgOutput::put, &SvgOutput::reset};
    QByteArray svg;
    wmfFunctionReference device{};

    static int put(char* text, void* self)
    {
        static_cast<SvgOutput*>(self)->svg.append(text);
        return 0;
    }
    static int reset(void* self)
    {
        static_cast<SvgOutput*>(self)->svg.clear();
        return 0;
    }
};

// The colours one drawing call can use, swapped for stand-ins while it runs.
class Swapped {
public:
    void swap(wmfRGB* colour)
    {
        const StandIn& s = standIns[m_count];
        m_slots[m_count] = {colour, *colour};
        *colour = s.rgb;
        ++m_count;
    }
    void restore()
    {
        for (int i = 0; i < m_count; ++i)
            *m_slots[i].colour = m_slots[i].exact;
    }
    // Puts the exact colours back into the style attributes written from `from` on.
    void putBack(QByteArray& svg, qsizetype from) const
    {
        static const QByteArray open = "style=\"";
        for (qsizetype at = svg.indexOf(open, from); at >= 0; at = svg.indexOf(open, at)) {
            at += open.size();
            const qsizetype end = svg.indexOf('"', at);
            if (end < 0)
                return;
            QByteArray style = svg.mid(at, end - at);
            for (int i = 0; i < m_count; ++i) {
                const wmfRGB& c = m_slots[i].exact;
                style.replace(QByteArray(":") + standIns[i].name, ':' + QColor(c.r, c.g, c.b).name().toLatin1());
            }
            svg.replace(at, end - at, style);
            at += style.size();
        }
    }

private:
    struct Slot {
        wmfRGB* colour;
        wmfRGB exact;
    };
    Slot m_slots[std::size(standIns)]{};
    int m_count = 0;
};

template <typename>
struct CallInfo;
template <typename Info>
struct CallInfo<void (*wmfFunctionReference::*)(wmfAPI*, Info*)> {
    using type = Info;
};

template <auto Call>
void withExactColours(wmfAPI* api, typename CallInfo<decltype(Call)>::type* info)
{
    auto* out = static_cast<SvgOutput*>(WMF_SVG_GetData(api)->out->context);
    Swapped swapped;
    if (wmfDC* dc = info->dc) {
        if (dc->pen)
            swapped.swap(&dc->pen->lopnColor);
        if (dc->brush)
            swapped.swap(&dc->brush->lbColor);
        swapped.swap(&dc->textcolor);
        swapped.swap(&dc->bgcolor);
    }
    if constexpr (requires { info->color; })
        swapped.swap(&info->color);
    const qsizetype from = out->svg.size();
    (out->device.*Call)(api, info);
    swapped.restore();
    swapped.putBack(out->svg, from);
}

template <auto... Calls>
void wrapDrawing(wmfFunctionReference* table)
{
    ((table->*Calls = &withExactColours<Calls>), ...);
}


QImage readWmf(const QByteArray& bytes)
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
            SvgOutput out;
            device->out = &out.stream;
            auto* table = static_cast<wmfFunctionReference*>(api->function_reference);
            out.device = *table;
            using F = wmfFunctionReference;
            wrapDrawing<&F::flood_interior, &F::flood_exterior, &F::draw_pixel, &F::draw_pie, &F::draw_chord,
                        &F::draw_arc, &F::draw_ellipse, &F::draw_line, &F::poly_line, &F::draw_polygon,
                        &F::draw_polypolygon, &F::draw_rectangle, &F::rop_draw, &F::bmp_draw, &F::draw_text,
                        &F::region_frame, &F::region_paint, &F::region_clip>(table);
            const bool played = wmf_play(api, 0, &bbox) == wmf_E_None;
            device->out = nullptr;
            // libwmf writes the metafile's text bytes as they are, in the Cyrillic code page,
            // into a document that declares no encoding; Qt SVG reads it as UTF-8.
            if (played) {
                QStringDecoder cp1251("windows-1251");
                svg = QString(cp1251.decode(out.svg)).toUtf8();
            }
        }
        wmf_mem_close(api);
    }
    wmf_api_destroy(api);
    return svgToImage(svg);
}

QImage readEmf(const QByteArray& bytes)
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

} // namespace

} // namespace ui

VORN_MODULE_EXPORT const ui::MetafileModule vorn_metafile_module{&ui::readWmf, &ui::readEmf};
