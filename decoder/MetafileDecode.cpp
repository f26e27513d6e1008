#include "decoder/MetafileDecode.h"

#include "decoder/PictureLimits.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emf2svg.h>
#include <iterator>
#include <libwmf/api.h>
#include <libwmf/color.h>
#include <libwmf/svg.h>

namespace metafile {

namespace {

std::uint16_t u16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::int16_t i16(const std::uint8_t* p) { return std::int16_t(u16(p)); }
std::uint32_t u32(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24; }
std::int32_t i32(const std::uint8_t* p) { return std::int32_t(u32(p)); }

// Whether `count` bytes from `at` lie inside the first `size` bytes, counted without overflow.
bool inside(std::uint64_t at, std::uint64_t count, std::uint64_t size) { return at <= size && count <= size - at; }

// The sizes a DIB's header may have: core, info, the two with masks, OS/2's, v4 and v5.
bool knownDibHeader(std::uint32_t size)
{
    for (std::uint32_t known : {12u, 40u, 52u, 56u, 64u, 108u, 124u})
        if (size == known)
            return true;
    return false;
}

// A bitmap carried at `at` inside a record that ends at `end`: its header lies inside, and its
// picture is within the limits. libwmf reads a header that claims 0 or 1 bytes for ever.
bool dibSound(const std::uint8_t* data, std::uint64_t at, std::uint64_t end)
{
    if (!inside(at, 4, end))
        return false;
    const std::uint32_t headerSize = u32(data + at);
    if (!knownDibHeader(headerSize) || !inside(at, headerSize, end))
        return false;
    std::int64_t width, height;
    std::uint16_t planes, bitsPerPixel;
    if (headerSize == 12) {
        width = u16(data + at + 4);
        height = u16(data + at + 6);
        planes = u16(data + at + 8);
        bitsPerPixel = u16(data + at + 10);
    } else {
        width = i32(data + at + 4);
        height = i32(data + at + 8);
        height = height < 0 ? -height : height;
        planes = u16(data + at + 12);
        bitsPerPixel = u16(data + at + 14);
    }
    // libwmf sizes its pixels by the bits a pixel says: 65,535 of them asked it for 3.5 GB.
    bool knownDepth = false;
    for (std::uint16_t depth : {1, 4, 8, 16, 24, 32})
        knownDepth = knownDepth || bitsPerPixel == depth;
    if (planes != 1 || !knownDepth || !pictureLimits::sizeAllowed(width, height))
        return false;
    // The colour table follows the header inside the record; libwmf allocates what the header's
    // count of colours says before it reads them (1.6 billion colours asked it for 4.9 GB).
    const std::uint64_t defaultColours = bitsPerPixel <= 8 ? std::uint64_t(1) << bitsPerPixel : 0;
    const std::uint64_t colours = headerSize == 12 ? defaultColours : u32(data + at + 32);
    const std::uint64_t entry = headerSize == 12 ? 3 : 4;
    return inside(at + headerSize, (colours ? colours : defaultColours) * entry, end);
}

// Where the bitmap starts in a record that carries one, counted from the record's start; 0 for
// records without a bitmap. The two blits carry one only when they are longer than their fixed part.
std::uint64_t dibOffset(std::uint16_t function, std::uint64_t words)
{
    switch (function) {
    case 0x0142:  // DIBCREATEPATTERNBRUSH: style, colour usage
        return 6 + 4;
    case 0x0F43:  // STRETCHDIB: raster operation, colour usage, eight coordinates
        return 6 + 22;
    case 0x0940:  // DIBBITBLT: raster operation, six coordinates
        return words == (function >> 8) + 3u ? 0 : 6 + 16;
    case 0x0B41:  // DIBSTRETCHBLT: raster operation, eight coordinates
        return words == (function >> 8) + 3u ? 0 : 6 + 20;
    default:
        return 0;
    }
}

// The frame of a placeable metafile, in the points libwmf draws in. Only placeable metafiles
// are pictures: the header, checked by its key and checksum, gives their size. libwmf would fit
// the drawing's own extent (widened by half a pen) to the picture instead.
bool placeableFrame(const std::uint8_t* data, std::size_t size, wmfD_Rect* frame)
{
    if (size < 22 || u32(data) != 0x9AC6CDD7u)
        return false;
    std::uint16_t checksum = 0;
    for (int at = 0; at < 20; at += 2)
        checksum ^= u16(data + at);
    if (checksum != u16(data + 20))
        return false;
    const std::uint16_t unitsPerInch = u16(data + 14);
    const std::int64_t left = i16(data + 6), top = i16(data + 8), right = i16(data + 10), bottom = i16(data + 12);
    if (unitsPerInch == 0 || right <= left || bottom <= top)
        return false;
    // Drawn at 96 dots an inch, a part of a pixel taken as a whole one.
    if (!pictureLimits::sizeAllowed(((right - left) * 96 + unitsPerInch - 1) / unitsPerInch,
                                    ((bottom - top) * 96 + unitsPerInch - 1) / unitsPerInch))
        return false;
    if (frame) {
        const float scale = 72.0f / unitsPerInch;
        frame->TL.x = float(left) * scale;
        frame->TL.y = float(top) * scale;
        frame->BR.x = float(right) * scale;
        frame->BR.y = float(bottom) * scale;
    }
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
    SvgOutput(const SvgOutput&) = delete;  // the stream points back at it
    SvgOutput& operator=(const SvgOutput&) = delete;

    wmfStream stream{this, &SvgOutput::put, &SvgOutput::reset};
    std::string svg;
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
    void putBack(std::string& svg, std::size_t from) const
    {
        static const std::string open = "style=\"";
        for (std::size_t at = svg.find(open, from); at != std::string::npos; at = svg.find(open, at)) {
            at += open.size();
            const std::size_t end = svg.find('"', at);
            if (end == std::string::npos)
                return;
            std::string style = svg.substr(at, end - at);
            for (int i = 0; i < m_count; ++i) {
                const wmfRGB& c = m_slots[i].exact;
                char exact[9];
                std::snprintf(exact, sizeof exact, ":#%02x%02x%02x", c.r, c.g, c.b);
                const std::string name = std::string(":") + standIns[i].name;
                for (std::size_t p = style.find(name); p != std::string::npos; p = style.find(name, p + 8))
                    style.replace(p, name.size(), exact);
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
    const std::size_t from = out->svg.size();
    (out->device.*Call)(api, info);
    swapped.restore();
    swapped.putBack(out->svg, from);
}

template <auto... Calls>
void wrapDrawing(wmfFunctionReference* table)
{
    ((table->*Calls = &withExactColours<Calls>), ...);
}

// Windows-1251 from 0x80 on; 0x98 has no character.
const char16_t cp1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// libwmf writes the metafile's text bytes as they are, in the Cyrillic code page, into a
// document that declares no encoding; Qt SVG reads it as UTF-8.
std::string utf8FromCp1251(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        const char16_t u = cp1251[c - 0x80];
        if (u < 0x800) {
            out += char(0xC0 | u >> 6);
        } else {
            out += char(0xE0 | u >> 12);
            out += char(0x80 | (u >> 6 & 0x3F));
        }
        out += char(0x80 | (u & 0x3F));
    }
    return out;
}

} // namespace

bool isEnhanced(const std::uint8_t* data, std::size_t size) { return size >= 44 && std::memcmp(data + 40, " EMF", 4) == 0; }

bool emfSound(const std::uint8_t* data, std::size_t size)
{
    // The header record: type 1, its size, the bounds, the frame, the signature, the version,
    // the file's size, the counts, the description, the palette's length and the device.
    if (size < 88 || u32(data) != 1 || !isEnhanced(data, size))
        return false;
    const std::uint32_t headerSize = u32(data + 4);
    if (headerSize < 88 || headerSize % 4 || headerSize > size)
        return false;
    if (u32(data + 48) > size)
        return false;
    const std::uint32_t descriptionChars = u32(data + 60), descriptionAt = u32(data + 64);
    // libemf2svg reads a description wherever its offset is set, up to its first null when it
    // is said to be 0 characters long.
    if ((descriptionChars || descriptionAt)
        && (!descriptionChars || descriptionAt < 88 || !inside(descriptionAt, std::uint64_t(descriptionChars) * 2, headerSize)))
        return false;
    if (headerSize >= 100) {
        const std::uint32_t formatBytes = u32(data + 88), formatAt = u32(data + 92);
        if (formatBytes && (formatAt < 88 || !inside(formatAt, formatBytes, headerSize)))
            return false;
    }
    // The bounds are inclusive: a drawing 20 pixels wide has bounds 0 to 19.
    const std::int64_t width = std::int64_t(i32(data + 16)) - i32(data + 8) + 1;
    const std::int64_t height = std::int64_t(i32(data + 20)) - i32(data + 12) + 1;
    if (!pictureLimits::sizeAllowed(width, height))
        return false;

    for (std::uint64_t at = 0; inside(at, 8, size);) {
        const std::uint32_t type = u32(data + at), length = u32(data + at + 4);
        if (length < 8 || length % 4 || !inside(at, length, size))
            return false;
        if (type == 14) {  // EOF: the palette's entries, where they start, and the record's size again
            if (length < 20)
                return false;
            const std::uint32_t entries = u32(data + at + 8), entriesAt = u32(data + at + 12);
            return !entries || (entriesAt >= 16 && inside(entriesAt, std::uint64_t(entries) * 4, length - 4));
        }
        at += length;
    }
    return false;
}

bool wmfSound(const std::uint8_t* data, std::size_t size)
{
    if (!placeableFrame(data, size, nullptr))
        return false;
    // The metafile's own header: the kind (in memory or on disk), 9 words long.
    if (size < 40 || (u16(data + 22) != 1 && u16(data + 22) != 2) || u16(data + 24) != 9)
        return false;
    // libwmf allocates room for the longest record that the header names before it reads one.
    const std::uint64_t longest = u32(data + 22 + 12);
    if (longest * 2 > size)
        return false;
    for (std::uint64_t at = 40; inside(at, 6, size);) {
        const std::uint64_t words = u32(data + at);
        const std::uint16_t function = u16(data + at + 4);
        if (words < 3 || !inside(at, words * 2, size))
            return false;
        // libwmf goes on past a record of function 0 that is longer than the end-of-file record.
        if (function == 0x0000 && words == 3)
            return true;
        const std::uint64_t dib = dibOffset(function, words);
        if (dib && !dibSound(data, at + dib, at + words * 2))
            return false;
        at += words * 2;
    }
    return false;
}

WmfLibrary::WmfLibrary()
{
    wmfAPI_Options options{};
    options.function = wmf_svg_function;
    if (wmf_api_create(&m_api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG, &options)
        != wmf_E_None) {
        if (m_api)
            wmf_api_destroy(m_api);
        m_api = nullptr;
    }
}

WmfLibrary::~WmfLibrary()
{
    if (m_api)
        wmf_api_destroy(m_api);
}

std::string WmfLibrary::toSvg(const std::uint8_t* data, std::size_t size)
{
    wmfD_Rect frame{};
    if (!m_api || !wmfSound(data, size) || !placeableFrame(data, size, &frame))
        return {};
    wmfAPI* api = m_api;
    std::string svg;
    wmfD_Rect bbox{};
    if (wmf_mem_open(api, const_cast<unsigned char*>(data), long(size)) == wmf_E_None && wmf_scan(api, 0, &bbox) == wmf_E_None) {
        wmf_svg_t* device = WMF_SVG_GetData(api);
        unsigned int width = 0, height = 0;
        if (wmf_display_size(api, &width, &height, 96, 96) == wmf_E_None && pictureLimits::sizeAllowed(width, height)) {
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
            *table = out.device;
            if (played)
                svg = utf8FromCp1251(out.svg);
        }
        wmf_mem_close(api);
    }
    return svg;
}

std::string wmfToSvg(const std::uint8_t* data, std::size_t size)
{
    if (!wmfSound(data, size))
        return {};
    WmfLibrary library;
    return library.toSvg(data, size);
}

std::string emfToSvg(const std::uint8_t* data, std::size_t size)
{
    if (!emfSound(data, size))
        return {};
    // With the namespace "svg" Qt SVG rejects the output; an empty one and the document
    // delimiter on give a plain <svg> root.
    char noNamespace[] = "";
    generatorOptions options{};
    options.nameSpace = noNamespace;
    options.svgDelimiter = true;
    options.emfplus = true;
    char* out = nullptr;
    size_t length = 0;
    std::string copy(reinterpret_cast<const char*>(data), size);  // the converter takes a writable buffer
    const int ok = emf2svg(copy.data(), copy.size(), &out, &length, &options);
    std::string svg;
    if (ok && out)
        svg.assign(out, length);
    std::free(out);
    return svg;
}

std::string toSvg(const std::uint8_t* data, std::size_t size)
{
    return isEnhanced(data, size) ? emfToSvg(data, size) : wmfToSvg(data, size);
}

} // namespace metafile
