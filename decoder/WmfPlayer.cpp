/*
 * Checks a Windows metafile of 16-bit records and plays it onto a cairo context. readLayout takes
 * the frame and pixel size from the headers and walks the whole chain of records, so a Player is
 * made only for a file that passed. Player::play then steps through the same records: record()
 * changes the drawing state, fills the object table, or builds a cairo path that ends in
 * fillPreserve and strokePreserve. Coordinates go through a scale and offset that updateMapping
 * derives from the state, so it must run after a mapping change. Drawing is charged to one work
 * budget; overrunning it fails the picture.
 */
#include "decoder/WmfPlayer.h"

#include "decoder/PictureLimits.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace metafile {

namespace {

// Built byte by byte, so the value is little-endian on any machine and the address needs no
// alignment. None of these readers checks a length: the caller must have shown that the bytes
// exist.
std::uint16_t u16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::int16_t i16(const std::uint8_t* p) { return std::int16_t(u16(p)); }
std::uint32_t u32(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24; }
std::int32_t i32(const std::uint8_t* p) { return std::int32_t(u32(p)); }

// Whether `count` bytes from `at` lie inside the first `size` bytes, counted without overflow.
bool inside(std::uint64_t at, std::uint64_t count, std::uint64_t size) { return at <= size && count <= size - at; }

constexpr double pi = 3.14159265358979323846;

// The record functions played; the others are skipped.
namespace fn {
constexpr std::uint16_t eof = 0x0000;
constexpr std::uint16_t saveDc = 0x001E;
constexpr std::uint16_t createPalette = 0x00F7;
constexpr std::uint16_t createBrush = 0x00F8;
constexpr std::uint16_t setBkMode = 0x0102;
constexpr std::uint16_t setMapMode = 0x0103;
constexpr std::uint16_t setRop2 = 0x0104;
constexpr std::uint16_t setPolyFillMode = 0x0106;
constexpr std::uint16_t setTextCharExtra = 0x0108;
constexpr std::uint16_t restoreDc = 0x0127;
constexpr std::uint16_t paintRegion = 0x012B;
constexpr std::uint16_t selectClipRegion = 0x012C;
constexpr std::uint16_t selectObject = 0x012D;
constexpr std::uint16_t setTextAlign = 0x012E;
constexpr std::uint16_t dibCreatePatternBrush = 0x0142;
constexpr std::uint16_t deleteObject = 0x01F0;
constexpr std::uint16_t createPatternBrush = 0x01F9;
constexpr std::uint16_t setBkColor = 0x0201;
constexpr std::uint16_t setTextColor = 0x0209;
constexpr std::uint16_t setWindowOrg = 0x020B;
constexpr std::uint16_t setWindowExt = 0x020C;
constexpr std::uint16_t setViewportOrg = 0x020D;
constexpr std::uint16_t setViewportExt = 0x020E;
constexpr std::uint16_t offsetWindowOrg = 0x020F;
constexpr std::uint16_t offsetViewportOrg = 0x0211;
constexpr std::uint16_t lineTo = 0x0213;
constexpr std::uint16_t moveTo = 0x0214;
constexpr std::uint16_t offsetClipRegion = 0x0220;
constexpr std::uint16_t fillRegion = 0x0228;
constexpr std::uint16_t selectPalette = 0x0234;
constexpr std::uint16_t createPenIndirect = 0x02FA;
constexpr std::uint16_t createFontIndirect = 0x02FB;
constexpr std::uint16_t createBrushIndirect = 0x02FC;
constexpr std::uint16_t createBitmapIndirect = 0x02FD;
constexpr std::uint16_t polygon = 0x0324;
constexpr std::uint16_t polyline = 0x0325;
constexpr std::uint16_t scaleWindowExt = 0x0410;
constexpr std::uint16_t scaleViewportExt = 0x0412;
constexpr std::uint16_t excludeClipRect = 0x0415;
constexpr std::uint16_t intersectClipRect = 0x0416;
constexpr std::uint16_t ellipse = 0x0418;
constexpr std::uint16_t rectangle = 0x041B;
constexpr std::uint16_t setPixel = 0x041F;
constexpr std::uint16_t textOut = 0x0521;
constexpr std::uint16_t polyPolygon = 0x0538;
constexpr std::uint16_t roundRect = 0x061C;
constexpr std::uint16_t patBlt = 0x061D;
constexpr std::uint16_t escape = 0x0626;
constexpr std::uint16_t createBitmap = 0x06FE;
constexpr std::uint16_t createRegion = 0x06FF;
constexpr std::uint16_t arc = 0x0817;
constexpr std::uint16_t pie = 0x081A;
constexpr std::uint16_t chord = 0x0830;
constexpr std::uint16_t bitBlt = 0x0922;
// The high byte is the number of parameter words in the form without a bitmap, 9 here and 11 for
// dibStretchBlt; dibOffset compares a record's length with it.
constexpr std::uint16_t dibBitBlt = 0x0940;
constexpr std::uint16_t extTextOut = 0x0A32;
constexpr std::uint16_t stretchBlt = 0x0B23;
constexpr std::uint16_t dibStretchBlt = 0x0B41;
constexpr std::uint16_t setDibToDevice = 0x0D33;
constexpr std::uint16_t stretchDib = 0x0F43;
} // namespace fn

// The sizes a DIB's header may have: core, info, the two with masks, OS/2's, v4 and v5.
bool knownDibHeader(std::uint32_t size)
{
    for (std::uint32_t known : {12u, 40u, 52u, 56u, 64u, 108u, 124u})
        if (size == known)
            return true;
    return false;
}

// A bitmap carried at `at` inside a record that ends at `end`: its header lies inside, and its
// picture is within the limits.
bool dibSound(const std::uint8_t* data, std::uint64_t at, std::uint64_t end)
{
    // The header's size is known only from its first four bytes, so those are checked alone before
    // the rest of the header is.
    if (!inside(at, 4, end))
        return false;
    const std::uint32_t headerSize = u32(data + at);
    if (!knownDibHeader(headerSize) || !inside(at, headerSize, end))
        return false;
    std::int64_t width, height;
    std::uint16_t planes, bitsPerPixel;
    if (headerSize == 12) {
        // The 12-byte header holds its sides as unsigned 16-bit numbers, so it has no top-down
        // form; the longer headers hold signed 32-bit ones.
        width = u16(data + at + 4);
        height = u16(data + at + 6);
        planes = u16(data + at + 8);
        bitsPerPixel = u16(data + at + 10);
    } else {
        width = i32(data + at + 4);
        height = i32(data + at + 8);
        // A negative height marks a bitmap stored from the top. It is negated as a 64-bit number,
        // where even the lowest 32-bit value has a positive counterpart.
        height = height < 0 ? -height : height;
        planes = u16(data + at + 12);
        bitsPerPixel = u16(data + at + 14);
    }
    bool knownDepth = false;
    for (std::uint16_t depth : {1, 4, 8, 16, 24, 32})
        knownDepth = knownDepth || bitsPerPixel == depth;
    if (planes != 1 || !knownDepth || !pictureLimits::sizeAllowed(width, height))
        return false;
    // Depths of up to 8 bits have a colour table; a count of 0 in the header stands for the full
    // one, 2 for 1 bit and 256 for 8 bits. Deeper bitmaps have none unless the header names a
    // count.
    const std::uint64_t defaultColours = bitsPerPixel <= 8 ? std::uint64_t(1) << bitsPerPixel : 0;
    const std::uint64_t colours = headerSize == 12 ? defaultColours : u32(data + at + 32);
    const std::uint64_t entry = headerSize == 12 ? 3 : 4;
    // For a 40-byte header at 8 bits with a count of 0, 40 + 256 * 4 = 1064 bytes must lie in the
    // record. The pixels are not measured here: readDib does that when the bitmap is drawn.
    return inside(at + headerSize, (colours ? colours : defaultColours) * entry, end);
}

// Where the bitmap starts in a record that carries one, counted from the record's start; 0 for
// records without a bitmap. The blits carry one only when they are longer than their fixed part.
std::uint64_t dibOffset(std::uint16_t function, std::uint64_t words)
{
    // Each sum is the 6 bytes of record size and function number plus the fixed parameters. The
    // offsets must agree with those that record() hands to drawDib, or the bitmap checked here
    // would not be the one drawn.
    switch (function) {
    case fn::dibCreatePatternBrush:  // style, colour usage
        return 6 + 4;
    case fn::stretchDib:  // raster operation, colour usage, eight coordinates
        return 6 + 22;
    case fn::setDibToDevice:  // colour usage, the scan lines, seven coordinates
        return 6 + 18;
    case fn::dibBitBlt:  // raster operation, six coordinates
        // A dibBitBlt of 9 + 3 = 12 words is the form without a bitmap, which fills with the
        // brush; there is then no header to check.
        return words == (function >> 8) + 3u ? 0 : 6 + 16;
    case fn::dibStretchBlt:  // raster operation, eight coordinates
        return words == (function >> 8) + 3u ? 0 : 6 + 20;
    default:
        return 0;
    }
}

// Where the picture lies in the units its records are played into ("device" units): a
// placeable metafile's frame in its own units per inch, or the first window of one without that
// header, one unit a pixel.
struct Layout {
    double left = 0, top = 0, width = 1, height = 1;
    double unitsPerInch = 96;
    std::size_t firstRecord = 0;
    std::int64_t pixelsWide = 0, pixelsHigh = 0;
};

// Every record lies inside the file, with the bitmap it carries, up to the end-of-file record.
// `windowExt` is given the first window extent, when asked for.
bool recordsSound(const std::uint8_t* data, std::size_t size, std::size_t first, bool* foundExt, std::int64_t windowExt[2])
{
    // Sizes count 16-bit words, the record's own 3 included. As no size under 3 is let through,
    // each turn moves on by at least 6 bytes and the walk ends.
    for (std::uint64_t at = first; inside(at, 6, size);) {
        const std::uint64_t words = u32(data + at);
        const std::uint16_t function = u16(data + at + 4);
        if (words < 3 || !inside(at, words * 2, size))
            return false;
        // The end-of-file record, 3 words long: a longer one is taken for damage, not played past.
        if (function == fn::eof)
            return words == 3;
        // One bad bitmap refuses the whole file, not just the record that carries it.
        const std::uint64_t dib = dibOffset(function, words);
        if (dib && !dibSound(data, at + dib, at + words * 2))
            return false;
        // Five words are the 3 of the record's head and the two extents, height first. Only the
        // first extent is taken; later ones are left to the playing.
        if (foundExt && !*foundExt && function == fn::setWindowExt && words >= 5) {
            windowExt[1] = i16(data + at + 6);
            windowExt[0] = i16(data + at + 8);
            *foundExt = true;
        }
        at += words * 2;
    }
    // The data ran out before an end-of-file record, so the file is taken for cut short.
    return false;
}

// Fills the layout from whichever headers the file has and returns false for a file that is not to
// be played. The layout may be partly filled by then, so its contents count only after true.
bool readLayout(const std::uint8_t* data, std::size_t size, Layout* layout)
{
    if (!data)
        return false;
    // Bytes before the metafile's own header: 0 for a plain file, 22 for a placeable one.
    std::size_t header = 0;
    bool placeable = false;
    if (size >= 4 && u32(data) == 0x9AC6CDD7u) {
        if (size < 22)
            return false;
        std::uint16_t checksum = 0;
        // The first ten 16-bit words, combined by exclusive or, must give the eleventh.
        for (int at = 0; at < 20; at += 2)
            checksum ^= u16(data + at);
        if (checksum != u16(data + 20))
            return false;
        const std::uint16_t unitsPerInch = u16(data + 14);
        const std::int64_t left = i16(data + 6), top = i16(data + 8), right = i16(data + 10), bottom = i16(data + 12);
        // The units per inch are divided by below, and the frame's sides later divide the
        // picture's size, so none of them may be 0. A frame with its edges swapped is refused, not
        // turned round.
        if (unitsPerInch == 0 || right <= left || bottom <= top)
            return false;
        // Drawn at 96 dots an inch, rounded to the nearest pixel as the producers' own renders
        // are: Inkscape's 2,499 units at 1,200 an inch are 200 pixels.
        layout->pixelsWide = ((right - left) * 96 + unitsPerInch / 2) / unitsPerInch;
        layout->pixelsHigh = ((bottom - top) * 96 + unitsPerInch / 2) / unitsPerInch;
        layout->left = double(left);
        layout->top = double(top);
        layout->width = double(right - left);
        layout->height = double(bottom - top);
        layout->unitsPerInch = unitsPerInch;
        header = 22;
        placeable = true;
    }
    // The metafile's own header: the kind (in memory or on disk), 9 words long.
    if (!inside(header, 18, size) || (u16(data + header) != 1 && u16(data + header) != 2) || u16(data + header + 2) != 9)
        return false;
    // The longest record, as the header names it, fits in the file.
    if (std::uint64_t(u32(data + header + 12)) * 2 > size)
        return false;
    // The records start straight after the 9-word header, whose length was checked above.
    layout->firstRecord = header + 18;
    bool foundExt = false;
    std::int64_t ext[2] = {0, 0};
    // A placeable file has its size already, so the walk is not asked for a window extent. A plain
    // one has no other source for its size.
    if (!recordsSound(data, size, layout->firstRecord, placeable ? nullptr : &foundExt, ext))
        return false;
    if (!placeable) {
        if (!foundExt)
            return false;
        // A negative extent only turns an axis round, so its size is what counts: extents of 640
        // and -480 make a picture of 640 by 480 pixels.
        layout->pixelsWide = ext[0] < 0 ? -ext[0] : ext[0];
        layout->pixelsHigh = ext[1] < 0 ? -ext[1] : ext[1];
        layout->left = layout->top = 0;
        layout->width = double(layout->pixelsWide);
        layout->height = double(layout->pixelsHigh);
        layout->unitsPerInch = 96;
    }
    // Both ways of finding the size end in this test, so a true answer also means that the picture
    // is within the limits.
    return pictureLimits::sizeAllowed(layout->pixelsWide, layout->pixelsHigh);
}

// The records that draw, before which the clip is put in place.
bool draws(std::uint16_t function)
{
    // A record that paints has to be listed here. One left out would be painted under whatever
    // clip the last listed record put in place.
    switch (function) {
    case fn::lineTo:
    case fn::polyline:
    case fn::polygon:
    case fn::polyPolygon:
    case fn::rectangle:
    case fn::roundRect:
    case fn::ellipse:
    case fn::arc:
    case fn::pie:
    case fn::chord:
    case fn::setPixel:
    case fn::patBlt:
    case fn::textOut:
    case fn::extTextOut:
    case fn::stretchDib:
    case fn::dibStretchBlt:
    case fn::dibBitBlt:
    case fn::bitBlt:
    case fn::stretchBlt:
    case fn::setDibToDevice:
    case fn::fillRegion:
    case fn::paintRegion:
        return true;
    default:
        return false;
    }
}

// One record's parameters; a read past them gives 0.
struct Record {
    // The parameters alone: play() sets this past the 6 bytes of size and function, and the byte
    // count leaves those out too. It points into the file's data and owns nothing.
    const std::uint8_t* p = nullptr;
    std::size_t bytes = 0;
    std::uint16_t function = 0;

    // Asks whether the first so many words are there. Reads past the end give 0 instead of
    // failing, so a case that must tell a missing value from a real 0 has to ask this first.
    bool has(std::size_t words) const { return words <= bytes / 2; }
    std::uint16_t w(std::size_t i) const { return has(i + 1) ? u16(p + 2 * i) : 0; }
    std::int16_t s(std::size_t i) const { return std::int16_t(w(i)); }
    // The low word comes first. The index counts 16-bit words, so the value takes up i and i + 1.
    std::uint32_t d(std::size_t i) const { return std::uint32_t(w(i)) | std::uint32_t(w(i + 1)) << 16; }
};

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

// Windows-1252 from 0x80 to 0x9F; the rest of its upper half is Latin-1. The five bytes without
// a character stay the control characters of their number, as Windows converts them.
const char16_t cp1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
    0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr std::uint8_t defaultCharset = 1, russianCharset = 204, oemCharset = 255;

// Text in the "default" character set is in the code page of the machine that wrote it, which
// for the files this program meets is Windows-1251 or Windows-1252. Cyrillic letters lie at
// 0xC0 and above in 1251; in Western text the accented letters there come one at a time
// between ASCII ones, Cyrillic words bring two or more together, or outnumber the ASCII letters.
bool looksCyrillic(const std::uint8_t* text, std::size_t count)
{
    std::size_t high = 0, ascii = 0, run = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t c = text[i];
        // In 1251 the letters run from 0xC0 up, save for the two forms of the letter Yo at 0xA8
        // and 0xB8.
        if (c >= 0xC0 || c == 0xA8 || c == 0xB8) {
            ++high;
            if (++run >= 2)
                return true;
        } else {
            run = 0;
            // Setting bit 0x20 folds capital letters onto small ones, so one range test serves
            // both.
            if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
                ++ascii;
        }
    }
    // Reached when no two high letters stood together. "Caf" followed by 0xE9 has one high letter
    // against three ASCII ones and stays Western; a single 0xE9 alone is one against none and is
    // read as Cyrillic.
    return high > ascii;
}

bool cyrillicText(std::uint8_t charset, const std::uint8_t* text, std::size_t count)
{
    // The Russian character set settles it without a look at the text. Only the default and OEM
    // sets are guessed from the bytes; any other set is read as Western.
    if (charset == russianCharset)
        return true;
    return (charset == defaultCharset || charset == oemCharset) && looksCyrillic(text, count);
}

void appendUtf8(std::string* out, char32_t u)
{
    // Writes one to three bytes, enough for everything decodeByte returns, as its tables stay
    // below 0x10000. For 0x0410 the two-byte branch gives 0xD0 0x90.
    if (u < 0x80) {
        *out += char(u);
    } else if (u < 0x800) {
        *out += char(0xC0 | u >> 6);
        *out += char(0x80 | (u & 0x3F));
    } else {
        *out += char(0xE0 | u >> 12);
        *out += char(0x80 | (u >> 6 & 0x3F));
        *out += char(0x80 | (u & 0x3F));
    }
}

char32_t decodeByte(std::uint8_t c, bool cyrillic)
{
    // Below 0x80 both code pages are ASCII, so the tables begin at 0x80. The Western table is 32
    // entries long, and from 0xA0 on a byte is its own character number.
    if (c < 0x80)
        return c;
    if (cyrillic)
        return cp1251[c - 0x80];
    return c < 0xA0 ? cp1252[c - 0x80] : c;
}

// The colours of a metafile: COLORREF, red in the low byte; 0x01 in the high byte names an entry
// of the selected palette.
struct Rgb {
    double r = 0, g = 0, b = 0;
};

// Red is the lowest byte: 0x000000FF becomes full red. The high byte is dropped here, so palette
// references have to be resolved by Player::colour first.
Rgb fromColorRef(std::uint32_t c) { return {(c & 0xFF) / 255.0, (c >> 8 & 0xFF) / 255.0, (c >> 16 & 0xFF) / 255.0}; }

using Palette = std::vector<std::uint32_t>;  // COLORREFs

namespace penStyle {
// A pen's style word holds three things: the line's kind in the low four bits, the end cap under
// 0x0F00 and the join under 0xF000. Compare the kind only after masking the rest away.
constexpr std::uint16_t solid = 0, dash = 1, dot = 2, dashDot = 3, dashDotDot = 4, null = 5, insideFrame = 6, alternate = 8;
constexpr std::uint16_t endCapSquare = 0x0100, endCapFlat = 0x0200, joinBevel = 0x1000, joinMiter = 0x2000;
} // namespace penStyle

namespace brushStyle {
constexpr std::uint16_t solid = 0, null = 1, hatched = 2, dibPattern = 5, dibPatternPt = 6;
}

// The starting pen is the system's own, a solid black line one pixel wide.
struct Pen {
    std::uint16_t style = penStyle::solid;
    double width = 0;  // logical units along x; 0 is one pixel
    std::uint32_t colour = 0;
};

// The starting brush is solid white, so closed shapes drawn before any brush is selected are
// filled with white.
struct Brush {
    std::uint16_t style = brushStyle::solid;
    std::uint32_t colour = 0xFFFFFF;
    std::uint16_t hatch = 0;
    // A pattern's bitmap, inside the file, which outlives the playing.
    const std::uint8_t* dib = nullptr;
    std::size_t dibBytes = 0;
    // 1 means that the bitmap's colour table holds palette indices instead of colours, as readDib
    // takes it.
    std::uint16_t usage = 0;
};

// Height is in logical units, with its sign choosing between em and cell (see drawText);
// escapement is in tenths of a degree. The face name is kept as raw bytes because its code page is
// only settled in familyName.
struct Font {
    std::int16_t height = 0, escapement = 0, weight = 0;
    std::uint8_t italic = 0, underline = 0, strikeOut = 0, charset = defaultCharset, pitchAndFamily = 0;
    std::string face;  // as written, in the font's character set
};

struct Rect {
    std::int16_t left, top, right, bottom;
};
using RegionRects = std::vector<Rect>;  // logical, a union

// One slot of the object table. The kind tells which of the members counts; None marks a free
// slot. Palettes and regions are shared, so selecting one or saving the state does not copy its
// contents.
struct Object {
    enum Kind { None, PenObject, BrushObject, FontObject, PaletteObject, RegionObject, Other } kind = None;
    Pen pen;
    Brush brush;
    Font font;
    std::shared_ptr<const Palette> palette;
    std::shared_ptr<const RegionRects> region;
};

// Lets a shared pointer drop its region the way cairo requires.
struct RegionDeleter {
    void operator()(cairo_region_t* r) const { cairo_region_destroy(r); }
};
using Clip = std::shared_ptr<cairo_region_t>;  // in picture pixels; never changed once shared

namespace mapMode {
constexpr int text = 1, loMetric = 2, hiMetric = 3, loEnglish = 4, hiEnglish = 5, twips = 6, isotropic = 7, anisotropic = 8;
}

// The playing state that SAVEDC keeps.
struct Dc {
    // Starting in a scalable mode means that a window extent is obeyed even in a file that never
    // sets a mapping mode; the fixed modes ignore extents.
    int mapMode = mapMode::anisotropic;
    // Extents are divisors in updateMapping. The records that change them refuse 0, which keeps
    // the division defined.
    double windowOrg[2] = {0, 0}, windowExt[2] = {1, 1};
    double viewportOrg[2] = {0, 0}, viewportExt[2] = {1, 1};
    Pen pen;
    Brush brush;
    Font font;
    std::shared_ptr<const Palette> palette;
    int bkMode = 2;  // OPAQUE
    std::uint32_t bkColour = 0xFFFFFF, textColour = 0;
    std::uint16_t textAlign = 0;
    int polyFillMode = 1;  // ALTERNATE
    int rop2 = 13;         // R2_COPYPEN
    double charExtra = 0;
    double miterLimit = 10;
    // Moved by moveTo and lineTo, and by text that is aligned to update it. It is kept unmapped,
    // so a later change of mapping moves the point on the picture.
    double position[2] = {0, 0};  // logical
    Clip clip;
};

namespace textAlign {
constexpr std::uint16_t updateCp = 1, right = 2, center = 6, horizontal = 6, bottom = 8, baseline = 24, vertical = 24;
}

constexpr std::uint16_t etoOpaque = 0x0002, etoClipped = 0x0004, etoPdy = 0x2000;

// A bitmap inside a record, its colours resolved when its pixels are taken.
struct Dib {
    // Sides are held as positive numbers, with the direction of the rows in topDown. The pointers
    // lead into the record's bytes, so this is only usable while the file's data lives.
    std::int64_t width = 0, height = 0;
    bool topDown = false;
    int bits = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};
    // Set when the pixels have to be taken apart by masks: for 16 bits every time, for 32 bits
    // only when the bitmap brings its own.
    bool withMasks = false;
    const std::uint8_t* colours = nullptr;
    std::uint32_t colourCount = 0;
    int colourBytes = 4;
    const std::uint8_t* pixels = nullptr;
    std::uint64_t stride = 0;
};

// Finds the colour table and the pixels of a bitmap and proves that both lie in the n bytes given,
// so dibSurface can index them without further checks. False means that this bitmap is not drawn;
// the callers go on with the picture.
bool readDib(const std::uint8_t* p, std::size_t n, std::uint16_t usage, Dib* dib)
{
    if (!p || n < 16)
        return false;
    const std::uint32_t header = u32(p);
    if (!knownDibHeader(header) || header > n)
        return false;
    std::uint16_t planes;
    std::uint32_t compression = 0, used = 0;
    if (header == 12) {
        dib->width = u16(p + 4);
        dib->height = u16(p + 6);
        planes = u16(p + 8);
        dib->bits = u16(p + 10);
        dib->colourBytes = 3;
    } else {
        dib->width = i32(p + 4);
        dib->height = i32(p + 8);
        if (dib->height < 0) {
            dib->height = -dib->height;
            dib->topDown = true;
        }
        planes = u16(p + 12);
        dib->bits = u16(p + 14);
        compression = u32(p + 16);
        // The number of colours in the table as the header states it; 0 stands for the full table
        // at depths up to 8 bits.
        used = u32(p + 32);
        dib->colourBytes = 4;
    }
    // Each table entry is then one 16-bit index. This overrides the 3 or 4 bytes set above, and
    // must come before the table's length is worked out.
    if (usage == 1)  // DIB_PAL_COLORS: the table holds indices into the selected palette
        dib->colourBytes = 2;
    if (planes != 1 || !pictureLimits::sizeAllowed(dib->width, dib->height))
        return false;
    const int b = dib->bits;
    if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32)
        return false;
    std::uint64_t at = header;
    // Compressed kinds (run lengths, JPEG, PNG) are not drawn.
    if (compression == 3 && (b == 16 || b == 32)) {  // BI_BITFIELDS
        // With the 40-byte header the three masks follow it and push the colour table 12 bytes on.
        // Longer headers contain the masks, at byte 40, so nothing is skipped.
        if (header == 40) {
            if (!inside(at, 12, n))
                return false;
            for (int i = 0; i < 3; ++i)
                dib->masks[i] = u32(p + at + 4 * i);
            at += 12;
        } else {
            for (int i = 0; i < 3; ++i)
                dib->masks[i] = u32(p + 40 + 4 * i);
            // Only headers of 56 bytes or more have room for an opacity mask; without one the mask
            // stays 0 and the picture opaque.
            if (header >= 56)
                dib->masks[3] = u32(p + 52);
        }
        dib->withMasks = true;
    } else if (compression != 0) {
        return false;
    } else if (b == 16) {
        // Without masks of its own a 16-bit pixel has five bits each of red, green and blue, with
        // the top bit unused.
        dib->masks[0] = 0x7C00;
        dib->masks[1] = 0x03E0;
        dib->masks[2] = 0x001F;
        dib->withMasks = true;
    }
    // Depths above 8 bits can carry a table too, as a hint for old displays. Its colours are not
    // needed, but its length is, because the pixels start after it.
    const std::uint64_t count = b <= 8 ? (used ? used : std::uint64_t(1) << b) : used;
    if (!inside(at, count * std::uint64_t(dib->colourBytes), n))
        return false;
    dib->colours = p + at;
    // Only the first 256 entries can be named by a pixel of 8 bits, so the count for lookups stops
    // there. The full count is still used to step over the table.
    dib->colourCount = std::uint32_t(std::min<std::uint64_t>(count, 256));
    at += count * std::uint64_t(dib->colourBytes);
    // Rows are padded to whole 32-bit words. Five pixels of 24 bits are 120 bits: (120 + 31) / 32
    // = 4 words, so 16 bytes of which 15 are used.
    dib->stride = (std::uint64_t(dib->width) * std::uint64_t(b) + 31) / 32 * 4;
    // All the rows must be present, even when only a part of the bitmap is drawn. The sides are
    // within the limits by now, so the product cannot overflow.
    if (!inside(at, dib->stride * std::uint64_t(dib->height), n))
        return false;
    dib->pixels = p + at;
    return true;
}

// One colour mask's value as 0..255.
std::uint32_t maskedChannel(std::uint32_t pixel, std::uint32_t mask)
{
    if (!mask)
        return 0;
    // The shift ends at the mask's lowest set bit; a mask of 0 would never end the loop, hence the
    // return above.
    int shift = 0;
    while (!(mask >> shift & 1))
        ++shift;
    // The largest value the mask can give, which is scaled to 255. With mask 0x7C00 the shift is
    // 10 and the largest value 31, so pixel 0x4000 holds 16 and gives 16 * 255 / 31 = 131.
    const std::uint32_t max = mask >> shift;
    return std::uint32_t((std::uint64_t(pixel & mask) >> shift) * 255 / max);
}

std::uint32_t premultiplied(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    // cairo's ARGB32 wants colours already multiplied by the opacity: 200 at opacity 128 is stored
    // as 100. Opaque pixels, the bulk of them, skip the arithmetic.
    if (a != 255) {
        r = r * a / 255;
        g = g * a / 255;
        b = b * a / 255;
    }
    return a << 24 | r << 16 | g << 8 | b;
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
Surface noSurface() { return Surface(nullptr, cairo_surface_destroy); }

// The pixels of a part of a bitmap (x0, y0 from its top), as an image surface.
Surface dibSurface(const Dib& dib, std::int64_t x0, std::int64_t y0, int w, int h, const Palette* palette)
{
    // The part asked for must lie inside the bitmap: drawDib crops it to the sides first, and
    // patternSurface asks for the whole. Nothing below checks it again.
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), cairo_surface_destroy);
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
        return noSurface();
    std::uint32_t table[256];
    // All 256 slots are filled, so an index beyond the file's table gives opaque black instead of
    // a read past its end.
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = 0xFF000000;
        if (i < dib.colourCount) {
            const std::uint8_t* e = dib.colours + std::size_t(i) * std::size_t(dib.colourBytes);
            // Two-byte entries are looked up in the selected palette, whose colours have red
            // lowest; an index outside it, or no palette at all, gives black. Three- and four-byte
            // entries hold blue, green, red.
            if (dib.colourBytes == 2) {
                const std::uint16_t index = u16(e);
                const std::uint32_t ref = palette && index < palette->size() ? (*palette)[index] : 0;
                c = premultiplied(255, ref & 0xFF, ref >> 8 & 0xFF, ref >> 16 & 0xFF);
            } else {
                c = premultiplied(255, e[2], e[1], e[0]);
            }
        }
        table[i] = c;
    }
    const auto storedRow = [&](std::int64_t y) {
        // Rows are asked for from the top. In a bottom-up bitmap of 100 rows, row 0 from the top
        // is stored row 99.
        const std::int64_t row = dib.topDown ? y : dib.height - 1 - y;
        return dib.pixels + std::uint64_t(row) * dib.stride;
    };
    // 32-bit pixels without masks leave their fourth byte to the writer: most write 0 there and
    // mean an opaque picture, some write the opacity.
    bool alpha = dib.bits == 32 && dib.withMasks && dib.masks[3];
    // One fourth byte that is not 0, anywhere in the part taken, makes all of them count as
    // opacity. The search stops at the first one found.
    if (dib.bits == 32 && !dib.withMasks) {
        for (int y = 0; y < h && !alpha; ++y) {
            const std::uint8_t* row = storedRow(y0 + y);
            for (int x = 0; x < w && !alpha; ++x)
                alpha = row[std::size_t(x0 + x) * 4 + 3] != 0;
        }
    }
    // cairo must finish its own work on the surface before its memory is written directly, and be
    // told of the change afterwards.
    cairo_surface_flush(s.get());
    unsigned char* out = cairo_image_surface_get_data(s.get());
    const int outStride = cairo_image_surface_get_stride(s.get());
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = storedRow(y0 + y);
        // cairo's row length is asked for, not computed, since it may pad rows.
        auto* line = reinterpret_cast<std::uint32_t*>(out + std::size_t(y) * std::size_t(outStride));
        for (int x = 0; x < w; ++x) {
            const std::uint64_t px = std::uint64_t(x0 + x);
            std::uint32_t c;
            switch (dib.bits) {
            case 1:
                // The leftmost pixel is in the highest bit: pixel 9 is bit 6 of the second byte.
                c = table[row[px / 8] >> (7 - px % 8) & 1];
                break;
            case 4:
                // Two pixels share a byte, the left one in its high half.
                c = table[row[px / 2] >> (px % 2 ? 0 : 4) & 0xF];
                break;
            case 8:
                c = table[row[px]];
                break;
            case 16: {
                const std::uint32_t v = u16(row + px * 2);
                c = premultiplied(255, maskedChannel(v, dib.masks[0]), maskedChannel(v, dib.masks[1]), maskedChannel(v, dib.masks[2]));
                break;
            }
            case 24: {
                const std::uint8_t* q = row + px * 3;
                c = premultiplied(255, q[2], q[1], q[0]);
                break;
            }
            default: {
                const std::uint8_t* q = row + px * 4;
                if (dib.withMasks) {
                    const std::uint32_t v = u32(q);
                    c = premultiplied(alpha ? maskedChannel(v, dib.masks[3]) : 255, maskedChannel(v, dib.masks[0]),
                                      maskedChannel(v, dib.masks[1]), maskedChannel(v, dib.masks[2]));
                } else {
                    c = premultiplied(alpha ? q[3] : 255, q[2], q[1], q[0]);
                }
                break;
            }
            }
            line[x] = c;
        }
    }
    cairo_surface_mark_dirty(s.get());
    return s;
}

// A face found by fontconfig, with the measures of it that placing text needs, per em.
struct FontFace {
    // The name, weight, slant and script are what the file asked for, not what fontconfig found:
    // they are the key that fontFace compares.
    std::string family;
    int weight = 0;
    bool italic = false;
    bool cyrillic = false;
    // A reference owned by the player's list of faces and released when the list is emptied or the
    // player ends.
    cairo_font_face_t* face = nullptr;
    // These stand until the face gives better ones, so text can be placed even with a face that
    // has no such tables.
    double ascent = 0.9, descent = 0.2;  // the cell, above and below the baseline
    double underlinePosition = 0.1, underlineThickness = 0.05;
    double strikePosition = 0.26, strikeThickness = 0.05;
};

// How much drawing a file may ask for before it is taken for a hostile one: some tens of
// millions of points, pixels or glyphs, far beyond what any real picture draws.
constexpr std::int64_t workLimit = 40'000'000;
// Further SAVEDC records are ignored once this many states are held.
constexpr int maxSavedDcs = 1024;
// Counts the rectangles a clip region is made of. setClip turns away a finer one, and clipToRect
// stops cutting at this number.
constexpr int maxClipRectangles = 4096;
// When this many are held, fontFace drops them all and starts again.
constexpr std::size_t maxFontFaces = 64;
// Coordinates are kept where cairo's fixed-point numbers hold them.
constexpr double farthest = 4.0e6;

// Infinity and not-a-number become 0, so cairo is never given either as a coordinate from the
// mapping.
double clampCoordinate(double v) { return std::isfinite(v) ? std::clamp(v, -farthest, farthest) : 0.0; }

// A drawing's extent on the picture, for what drawing it costs.
struct Box {
    // Starts inside out, so the first point added sets all four sides. A box with no points has no
    // visible part and costs nothing.
    double x0 = farthest, y0 = farthest, x1 = -farthest, y1 = -farthest;
    void add(double x, double y)
    {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
};

// Plays one file onto one cairo context, and is used for a single play(). It keeps pointers to the
// data and the context without owning them, so both must outlive it. Methods that return bool use
// false for one thing, the work limit passed; what cannot be drawn is skipped with true.
class Player {
public:
    Player(const std::uint8_t* data, std::size_t size, const Layout& layout, cairo_t* cr, int width, int height)
        : m_data(data), m_size(size), m_layout(layout), m_cr(cr), m_width(width), m_height(height)
    {
        // The frame fills the picture: the window starts as the frame, the viewport as well, so
        // that a file that sets only its window (Inkscape's, LibreOffice's) has that window fill it.
        m_dc.windowOrg[0] = m_dc.viewportOrg[0] = layout.left;
        m_dc.windowOrg[1] = m_dc.viewportOrg[1] = layout.top;
        m_dc.windowExt[0] = m_dc.viewportExt[0] = layout.width;
        m_dc.windowExt[1] = m_dc.viewportExt[1] = layout.height;
        // Picture pixels for each device unit. The two axes are kept apart, since the size asked
        // for need not have the frame's proportions.
        m_pictureScale[0] = width / layout.width;
        m_pictureScale[1] = height / layout.height;
        updateMapping();
    }

    ~Player()
    {
        // The list holds plain cairo references, which nothing else would release.
        for (FontFace& f : m_faces)
            cairo_font_face_destroy(f.face);
    }

    // A copy would release the same font faces a second time.
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    bool play();

private:
    bool spend(std::int64_t work)
    {
        // Negative work counts as none, so no record can win back what others have spent. The sum
        // is never lowered: once past the limit each later call fails, and a caller that ignores
        // one answer only puts the end off until the next.
        m_work += std::max<std::int64_t>(work, 0);
        return m_work <= workLimit;
    }
    // The part of an extent on the picture.
    void visible(const Box& b, double* w, double* h) const
    {
        *w = std::max(std::min(b.x1, double(m_width)) - std::max(b.x0, 0.0), 0.0);
        *h = std::max(std::min(b.y1, double(m_height)) - std::max(b.y0, 0.0), 0.0);
    }
    // Filling costs by the pixels it covers, a unit for sixteen of them.
    std::int64_t areaCost(const Box& b) const
    {
        double w, h;
        visible(b, &w, &h);
        // A fill that covers 1600 by 1200 pixels costs 120,000, so some 333 of them use up the
        // limit. Only the part on the picture is charged; a huge shape mostly outside is cheap.
        return std::int64_t(w * h / 16);
    }

    bool record(const Record& r);

    // Mapping.
    void updateMapping();
    double mapX(double x) const { return clampCoordinate(m_scale[0] * x + m_offset[0]); }
    double mapY(double y) const { return clampCoordinate(m_scale[1] * y + m_offset[1]); }
    double deviceUnitsPerInch() const { return m_layout.unitsPerInch; }
    void setMapMode(int mode);

    // Objects.
    int addObject(Object object);
    const Object* object(std::uint16_t index) const
    {
        // Null stands both for an index beyond the table and for a slot that was deleted. The
        // pointer is good only until the table next changes.
        return index < m_objects.size() && m_objects[index].kind != Object::None ? &m_objects[index] : nullptr;
    }
    Rgb colour(std::uint32_t ref) const;

    // Drawing.
    void applyClip();
    bool setPenSource(const Rgb& c);
    bool fillPreserve(const Brush& brush, const Box& box);
    bool strokePreserve(const Box& box);
    bool drawShape(bool fill, const Box& box);
    bool drawEllipticalPath(double left, double top, double right, double bottom, int kind, double xs, double ys, double xe, double ye,
                            bool fill);
    bool drawPolyPoints(const Record& r, std::size_t pointsAt, std::uint64_t count, bool closed);
    bool drawPolyPolygon(const Record& r);
    bool drawRectangle(const Record& r, bool rounded);
    bool patBlt(std::uint32_t rop, double x, double y, double w, double h);
    bool drawDib(const std::uint8_t* dibAt, std::size_t dibBytes, std::uint16_t usage, std::uint32_t rop, double sx, double sy, double sw,
                 double sh, double dx, double dy, double dw, double dh);
    bool drawText(double x, double y, const std::uint8_t* text, std::size_t count, const std::uint8_t* dx, bool pdy, std::uint16_t options,
                  const Rect* rect);
    bool fillRegion(const RegionRects& region, const Brush& brush);

    // Clipping.
    void clipToRect(const Record& r, bool exclude);
    bool deviceRect(double l, double t, double r, double b, cairo_rectangle_int_t* out) const;
    void setClip(cairo_region_t* region);
    void selectRegion(const RegionRects& rects);

    const FontFace* fontFace(const Font& font, bool cyrillic);
    Surface patternSurface(const Brush& brush);

    const std::uint8_t* m_data;
    std::size_t m_size;
    Layout m_layout;
    cairo_t* m_cr;
    int m_width, m_height;
    double m_pictureScale[2];
    // Derived values, worked out by updateMapping from the state and the frame. They are not saved
    // with the state, so restoring a state has to compute them again.
    double m_scale[2] = {1, 1}, m_offset[2] = {0, 0};  // logical to picture pixels
    Dc m_dc;
    // Whole copies of the state, the oldest first. Clips, palettes and pattern bitmaps are shared
    // with the copies, not duplicated.
    std::vector<Dc> m_saved;
    // The position in this list is the number by which the records name an object, so entries are
    // emptied in place and never moved up.
    std::vector<Object> m_objects;
    std::int64_t m_work = 0;
    std::vector<FontFace> m_faces;
    const cairo_region_t* m_appliedClip = nullptr;
    bool m_clipApplied = false;
};

void Player::updateMapping()
{
    double s[2];
    const Dc& dc = m_dc;
    const double perInch = deviceUnitsPerInch();
    // Works out s, device units per logical unit, then joins it with the origins and the picture's
    // scale into one scale and one offset for each axis.
    switch (dc.mapMode) {
    case mapMode::text:
        s[0] = s[1] = 1;
        break;
    case mapMode::loMetric:
        // A unit is a tenth of a millimetre, 254 to the inch: at 96 device units an inch, 254
        // logical units make 96. In the fixed metric and English modes y grows upwards, hence the
        // minus.
        s[0] = perInch / 254.0;
        s[1] = -s[0];
        break;
    case mapMode::hiMetric:
        s[0] = perInch / 2540.0;
        s[1] = -s[0];
        break;
    case mapMode::loEnglish:
        s[0] = perInch / 100.0;
        s[1] = -s[0];
        break;
    case mapMode::hiEnglish:
        s[0] = perInch / 1000.0;
        s[1] = -s[0];
        break;
    case mapMode::twips:
        s[0] = perInch / 1440.0;
        s[1] = -s[0];
        break;
    default:
        s[0] = dc.viewportExt[0] / dc.windowExt[0];
        s[1] = dc.viewportExt[1] / dc.windowExt[1];
        if (dc.mapMode == mapMode::isotropic) {
            // Units equal both ways: the viewport shrinks along the axis it would stretch more.
            const double m = std::min(std::fabs(s[0]), std::fabs(s[1]));
            // With scales of 2 and -3 both become 2 in size and each keeps its own sign: 2 and -2.
            s[0] = std::copysign(m, s[0]);
            s[1] = std::copysign(m, s[1]);
        }
        break;
    }
    const double frameOrg[2] = {m_layout.left, m_layout.top};
    for (int i = 0; i < 2; ++i) {
        // device = (logical - window origin) * s + viewport origin; picture = (device - frame) * k
        const double k = m_pictureScale[i];
        // For a frame 2400 units wide on a picture of 192 pixels k is 0.08. With the window equal
        // to the frame s is 1, and a point 1200 units from the left lands on pixel 96.
        m_scale[i] = s[i] * k;
        m_offset[i] = (dc.viewportOrg[i] - dc.windowOrg[i] * s[i] - frameOrg[i]) * k;
        // A scale of 0 would fold the picture onto a line and is divided by when text moves the
        // position. Such a mapping falls back to the plain frame scale without an offset.
        if (!std::isfinite(m_scale[i]) || m_scale[i] == 0 || !std::isfinite(m_offset[i])) {
            m_scale[i] = k;
            m_offset[i] = 0;
        }
    }
}

void Player::setMapMode(int mode)
{
    // Naming the mode already in force changes nothing, so the extents set since then stay as they
    // are.
    if (mode < mapMode::text || mode > mapMode::anisotropic || mode == m_dc.mapMode)
        return;
    // The extents each mode starts with, as the system sets them: fixed modes have their own,
    // the two scalable ones keep what the mode before had.
    double unitsPerInch = 0;
    switch (mode) {
    case mapMode::text:
        m_dc.windowExt[0] = m_dc.windowExt[1] = m_dc.viewportExt[0] = m_dc.viewportExt[1] = 1;
        break;
    case mapMode::loMetric:
        unitsPerInch = 254;
        break;
    case mapMode::hiMetric:
        unitsPerInch = 2540;
        break;
    case mapMode::loEnglish:
        unitsPerInch = 100;
        break;
    case mapMode::hiEnglish:
        unitsPerInch = 1000;
        break;
    case mapMode::twips:
        unitsPerInch = 1440;
        break;
    default:
        break;
    }
    if (unitsPerInch > 0) {
        // One inch both ways: the window in the mode's own units and the viewport in device units,
        // with y turned. updateMapping does not use these in the fixed modes; they matter when a
        // scalable mode follows and inherits them.
        m_dc.windowExt[0] = m_dc.windowExt[1] = unitsPerInch;
        m_dc.viewportExt[0] = deviceUnitsPerInch();
        m_dc.viewportExt[1] = -deviceUnitsPerInch();
    }
    m_dc.mapMode = mode;
    updateMapping();
}

int Player::addObject(Object object)
{
    // The lowest free slot is taken, as the writer of the file counted on when it numbered its
    // objects. Putting a new object elsewhere would make later records select the wrong one.
    for (std::size_t i = 0; i < m_objects.size(); ++i) {
        if (m_objects[i].kind == Object::None) {
            m_objects[i] = std::move(object);
            return int(i);
        }
    }
    // The table grows as objects are made, as far as an index reaches: the header's count of
    // them is not trusted, neither to be right nor to be small.
    if (m_objects.size() >= 0xFFFF)
        return -1;
    m_objects.push_back(std::move(object));
    return int(m_objects.size() - 1);
}

Rgb Player::colour(std::uint32_t ref) const
{
    // The low 16 bits are then an index into the palette selected now, not the one selected when
    // the pen or brush was made. No palette, or an index past its end, gives black.
    if (ref >> 24 == 1) {
        const std::uint16_t index = std::uint16_t(ref);
        const Palette* p = m_dc.palette.get();
        return fromColorRef(p && index < p->size() ? (*p)[index] : 0);
    }
    return fromColorRef(ref);
}

void Player::applyClip()
{
    // Clips change more often than they are drawn through, so the region reaches cairo only here,
    // before a drawing record.
    if (m_clipApplied && m_appliedClip == m_dc.clip.get())
        return;
    // cairo can only narrow a clip that is in force, so a new one has to start from none. Without
    // a region nothing more is set and the whole surface is open.
    cairo_reset_clip(m_cr);
    if (cairo_region_t* region = m_dc.clip.get()) {
        cairo_new_path(m_cr);
        const int n = cairo_region_num_rectangles(region);
        // The answer is not looked at: if this passes the limit, the charge that play() makes for
        // the record itself fails next.
        spend(std::int64_t(n) * 8);
        for (int i = 0; i < n; ++i) {
            cairo_rectangle_int_t r;
            cairo_region_get_rectangle(region, i, &r);
            cairo_rectangle(m_cr, r.x, r.y, r.width, r.height);
        }
        // An empty region hides everything, which is not the same as having no region.
        if (n == 0)
            cairo_rectangle(m_cr, 0, 0, 0, 0);
        cairo_clip(m_cr);
    }
    // Remembered until the state holds another region. Text that clips to its own rectangle does
    // so between a cairo_save and a cairo_restore, so this record of what cairo holds stays true.
    m_appliedClip = m_dc.clip.get();
    m_clipApplied = true;
}

bool Player::deviceRect(double l, double t, double r, double b, cairo_rectangle_int_t* out) const
{
    // Takes logical edges and gives whole pixels. The mapping may turn either axis, so the edges
    // are put in order after it.
    double x0 = mapX(l), x1 = mapX(r), y0 = mapY(t), y1 = mapY(b);
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    // Held to a million either way before the conversion, so the result and the differences below
    // fit an int.
    const auto pixel = [](double v) { return int(std::floor(std::clamp(v, -1.0e6, 1.0e6) + 0.5)); };
    out->x = pixel(x0);
    out->y = pixel(y0);
    // The edges are rounded, not the width: 10.4 to 20.6 becomes 10 to 21, a width of 11.
    // Rectangles that share an edge therefore meet without a gap or an overlap.
    out->width = pixel(x1) - out->x;
    out->height = pixel(y1) - out->y;
    return out->width > 0 && out->height > 0;
}

void Player::setClip(cairo_region_t* region)
{
    // Takes over the region whatever happens: it is either kept by the state or destroyed here.
    // Callers must not use or free it afterwards. When it is refused, the old clip stays in force.
    if (!region || cairo_region_status(region) != CAIRO_STATUS_SUCCESS || cairo_region_num_rectangles(region) > maxClipRectangles) {
        // Too fine a region is left as it was: no real picture cuts its clip in thousands.
        if (region)
            cairo_region_destroy(region);
        return;
    }
    m_dc.clip = Clip(region, RegionDeleter());
}

void Player::selectRegion(const RegionRects& rects)
{
    // Its rectangles are taken in logical units, mapped as the rest of the picture is.
    cairo_region_t* region = cairo_region_create();
    // Rectangles that round to nothing are left out. If none remains the clip is an empty region,
    // so nothing is drawn until it changes.
    for (const Rect& rc : rects) {
        cairo_rectangle_int_t d;
        if (deviceRect(rc.left, rc.top, rc.right, rc.bottom, &d))
            cairo_region_union_rectangle(region, &d);
    }
    setClip(region);
}

void Player::clipToRect(const Record& r, bool exclude)
{
    // Narrows the clip to a rectangle, or cuts the rectangle out of it. The record holds bottom,
    // right, top, left, the reverse of the order in which deviceRect takes them.
    if (!r.has(4))
        return;
    cairo_rectangle_int_t rect;
    const bool some = deviceRect(r.s(3), r.s(2), r.s(1), r.s(0), &rect);
    // Copying and cutting a region takes time with its number of rectangles, so that is what is
    // charged; no clip counts as one.
    const int pieces = m_dc.clip ? cairo_region_num_rectangles(m_dc.clip.get()) : 1;
    // A region as fine as a clip may be is cut no further (cutting makes it no coarser).
    if (exclude && pieces >= maxClipRectangles)
        return;
    if (!spend(pieces))
        return;
    cairo_region_t* region;
    if (m_dc.clip) {
        // The region in force may be shared with saved states, so a copy is cut. Changing it in
        // place would change what RESTOREDC brings back.
        region = cairo_region_copy(m_dc.clip.get());
    } else {
        // Without a clip the starting region is the whole picture with a margin of two pixels on
        // each side.
        const cairo_rectangle_int_t all{-2, -2, m_width + 4, m_height + 4};
        region = cairo_region_create_rectangle(&all);
    }
    if (exclude) {
        if (some)
            cairo_region_subtract_rectangle(region, &rect);
    } else if (some) {
        cairo_region_intersect_rectangle(region, &rect);
    } else {
        // Nothing can be cut from the clip by an empty rectangle, but meeting one leaves nothing:
        // the clip becomes empty.
        cairo_region_destroy(region);
        region = cairo_region_create();
    }
    setClip(region);
}

bool Player::setPenSource(const Rgb& c)
{
    // The operator stays on the context from the last drawing, so it is set back before the mode
    // picks another. False means that the mode leaves the picture as it is and the caller should
    // paint nothing.
    cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
    // Mixing with what lies beneath is approximated by the nearest blend cairo has; exact for
    // black and white, the usual case.
    switch (m_dc.rop2) {
    case 11:  // R2_NOP
        return false;
    case 1:  // R2_BLACK
        cairo_set_source_rgb(m_cr, 0, 0, 0);
        return true;
    case 16:  // R2_WHITE
        cairo_set_source_rgb(m_cr, 1, 1, 1);
        return true;
    case 4:  // R2_NOTCOPYPEN
        cairo_set_source_rgb(m_cr, 1 - c.r, 1 - c.g, 1 - c.b);
        return true;
    case 6:  // R2_NOT
        // Difference with white gives one minus what is there: a channel at 0.2 becomes 0.8.
        cairo_set_operator(m_cr, CAIRO_OPERATOR_DIFFERENCE);
        cairo_set_source_rgb(m_cr, 1, 1, 1);
        return true;
    case 7:  // R2_XORPEN
        // Under this blend black leaves the picture alone and white inverts it, just as exclusive
        // or does with those two.
        cairo_set_operator(m_cr, CAIRO_OPERATOR_DIFFERENCE);
        break;
    case 9:  // R2_MASKPEN
        cairo_set_operator(m_cr, CAIRO_OPERATOR_MULTIPLY);
        break;
    case 15:  // R2_MERGEPEN
        cairo_set_operator(m_cr, CAIRO_OPERATOR_LIGHTEN);
        break;
    default:
        break;
    }
    cairo_set_source_rgb(m_cr, c.r, c.g, c.b);
    return true;
}

Surface Player::patternSurface(const Brush& brush)
{
    // Makes one tile for a brush, which fillPreserve repeats. Null means that there is no tile to
    // paint with; after that the caller has to see whether the work limit was the reason.
    if (brush.style == brushStyle::hatched) {
        Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8), cairo_surface_destroy);
        if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
            return noSurface();
        cairo_t* p = cairo_create(s.get());
        // A new surface is fully transparent, so in transparent mode the gaps between the lines
        // let the picture show through.
        if (m_dc.bkMode == 2) {
            const Rgb bk = colour(m_dc.bkColour);
            cairo_set_source_rgb(p, bk.r, bk.g, bk.b);
            cairo_paint(p);
        }
        const Rgb c = colour(brush.colour);
        cairo_set_source_rgb(p, c.r, c.g, c.b);
        // The hatch is made of whole pixels, and smoothing would blur the lines of so small a
        // tile.
        cairo_set_antialias(p, CAIRO_ANTIALIAS_NONE);
        const int h = brush.hatch;
        // Each line kind adds one pixel per turn; the two crossed kinds, 4 and 5, are the sums of
        // two others. All pixels are filled at once after the loop.
        for (int i = 0; i < 8; ++i) {
            if (h == 0 || h == 4)  // HS_HORIZONTAL, HS_CROSS
                cairo_rectangle(p, i, 7, 1, 1);
            if (h == 1 || h == 4)  // HS_VERTICAL
                cairo_rectangle(p, 7, i, 1, 1);
            if (h == 2 || h == 5)  // HS_FDIAGONAL
                cairo_rectangle(p, i, i, 1, 1);
            if (h == 3 || h == 5)  // HS_BDIAGONAL
                cairo_rectangle(p, 7 - i, i, 1, 1);
        }
        cairo_fill(p);
        cairo_destroy(p);
        return s;
    }
    Dib dib;
    // The whole bitmap is decoded for each fill that uses it, since tiles are not kept; hence the
    // charge by its size.
    if (!readDib(brush.dib, brush.dibBytes, brush.usage, &dib) || !spend(dib.width * dib.height / 4))
        return noSurface();
    return dibSurface(dib, 0, 0, int(dib.width), int(dib.height), m_dc.palette.get());
}

bool Player::fillPreserve(const Brush& brush, const Box& box)
{
    // Fills the current path and keeps it, so that the outline can follow. It reads the raster
    // mode and fill mode from the state, which patBlt and fillRegion change for the length of a
    // call.
    if (brush.style == brushStyle::null)
        return true;
    if (!spend(areaCost(box)))
        return false;
    cairo_set_fill_rule(m_cr, m_dc.polyFillMode == 2 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    // A pattern brush whose record brought no bitmap counts as plain and is filled with its
    // colour.
    const bool patterned = brush.style == brushStyle::hatched
                           || ((brush.style == brushStyle::dibPattern || brush.style == brushStyle::dibPatternPt) && brush.dib);
    if (!setPenSource(colour(brush.colour)))
        return true;
    // In the modes that give all black or all white the source is already right, and a pattern
    // would replace it.
    if (patterned && m_dc.rop2 != 1 && m_dc.rop2 != 16) {
        Surface s = patternSurface(brush);
        // A tile that cannot be made leaves the shape unfilled but the picture goes on, unless the
        // budget is what ran out.
        if (!s)
            return m_work <= workLimit;
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(s.get());
        // Tiles repeat from the context's origin and not from the shape, so neighbouring shapes
        // with the same brush join without a seam.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
        cairo_set_source(m_cr, pattern);
        // The context holds its own reference to the pattern, and the pattern one to the surface,
        // so both local ones can go before the fill.
        cairo_pattern_destroy(pattern);
    }
    cairo_fill_preserve(m_cr);
    return true;
}

bool Player::strokePreserve(const Box& box)
{
    const Pen& pen = m_dc.pen;
    // Only the low four bits are the kind of line; the cap and the join are read from the rest
    // further down.
    const int style = pen.style & 0x0F;
    if (style == penStyle::null)
        return true;
    double width = std::fabs(pen.width * m_scale[0]);
    // No line is thinner than a pixel, which is also how a pen of width 0 gets its one pixel. The
    // pen's width follows the horizontal scale only.
    width = std::min(std::max(width, 1.0), farthest);
    // A stroke costs as the outline of its extent, as wide as the pen, would.
    double w, h;
    visible(Box{box.x0 - width, box.y0 - width, box.x1 + width, box.y1 + width}, &w, &h);
    // An extent of 100 by 50 with a pen 2 wide grows to 104 by 54. Its outline is 2 * 158 * 2 =
    // 632 pixels, less than the 5616 of its area, and costs 39.
    if (!spend(std::int64_t(std::min(2 * (w + h) * width, w * h) / 16)))
        return false;
    cairo_set_line_width(m_cr, width);
    // With neither a cap nor a join named, both are round.
    const int cap = pen.style & 0x0F00, join = pen.style & 0xF000;
    cairo_set_line_cap(m_cr, cap == penStyle::endCapFlat ? CAIRO_LINE_CAP_BUTT : cap == penStyle::endCapSquare ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(m_cr, join == penStyle::joinMiter ? CAIRO_LINE_JOIN_MITER : join == penStyle::joinBevel ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_ROUND);
    cairo_set_miter_limit(m_cr, m_dc.miterLimit);
    // The system's dashes: in pixels for a thin pen, in widths for a wide one.
    double dashes[6];
    int count = 0;
    // A pen up to 1.5 pixels wide takes the first list as pixels; a wider one multiplies the
    // second by its width. A dashed pen 4 wide has dashes of 12 and gaps of 4.
    const auto set = [&](std::initializer_list<double> thin, std::initializer_list<double> wide) {
        for (double v : width <= 1.5 ? thin : wide)
            dashes[count++] = width <= 1.5 ? v : v * width;
    };
    switch (style) {
    case penStyle::dash:
        set({18, 6}, {3, 1});
        break;
    case penStyle::dot:
        set({3, 3}, {1, 1});
        break;
    case penStyle::dashDot:
        set({9, 6, 3, 6}, {3, 1, 1, 1});
        break;
    case penStyle::dashDotDot:
        set({9, 3, 3, 3, 3, 3}, {3, 1, 1, 1, 1, 1});
        break;
    case penStyle::alternate:
        set({1, 1}, {1, 1});
        break;
    default:
        break;
    }
    if (count) {
        // Dashes cost by their number: the length of the path over the pattern's.
        double length = 0, period = 0;
        for (int i = 0; i < count; ++i)
            period += dashes[i];
        // Curves come back as short straight lines, so their length can be summed. Each element
        // says how many entries it takes up, which is what the loop steps by.
        cairo_path_t* flat = cairo_copy_path_flat(m_cr);
        if (flat && flat->status == CAIRO_STATUS_SUCCESS) {
            double last[2] = {0, 0};
            for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
                const cairo_path_data_t* d = &flat->data[i];
                if (d->header.type == CAIRO_PATH_LINE_TO)
                    length += std::hypot(d[1].point.x - last[0], d[1].point.y - last[1]);
                if (d->header.type == CAIRO_PATH_MOVE_TO || d->header.type == CAIRO_PATH_LINE_TO) {
                    last[0] = d[1].point.x;
                    last[1] = d[1].point.y;
                }
            }
        }
        cairo_path_destroy(flat);
        // Very short dashes on a very long path are slow however few points it has. The quotient
        // is capped while still a double, since converting one too large for 64 bits is undefined.
        if (!spend(std::int64_t(std::min(length / std::max(period, 1.0), 1.0e12))))
            return false;
        // Round or square caps add half a width at each end of a dash, which would close the gaps
        // of one width that wide pens have.
        cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT);
        // The whole line is first drawn solid in the background colour and the dashes go on top,
        // so this has to come before the dashes are set.
        if (m_dc.bkMode == 2 && setPenSource(colour(m_dc.bkColour))) {  // OPAQUE: the gaps in the background colour
            cairo_set_dash(m_cr, nullptr, 0, 0);
            cairo_stroke_preserve(m_cr);
        }
        cairo_set_dash(m_cr, dashes, count, 0);
    } else {
        cairo_set_dash(m_cr, nullptr, 0, 0);
    }
    // The source is set afresh, as the background stroke above may have left its own.
    if (setPenSource(colour(pen.colour)))
        cairo_stroke_preserve(m_cr);
    cairo_set_dash(m_cr, nullptr, 0, 0);
    return true;
}

bool Player::drawShape(bool fill, const Box& box)
{
    bool ok = true;
    // The common end of the shapes: fills if asked to, then draws the outline over the fill, so
    // half of the pen's width covers its edge. Mode 11 changes nothing, so both are skipped.
    if (m_dc.rop2 != 11) {
        if (fill)
            ok = fillPreserve(m_dc.brush, box);
        ok = ok && strokePreserve(box);
    }
    // The path was preserved by both steps and has to be dropped here, or it would be added to the
    // next one.
    cairo_new_path(m_cr);
    return ok;
}

bool Player::drawPolyPoints(const Record& r, std::size_t pointsAt, std::uint64_t count, bool closed)
{
    // The points start at the given word and take two words each, x first. The test comes before
    // the charge, so a count larger than the record costs nothing.
    if (!r.has(pointsAt + 2 * count))
        return true;  // more points than the record holds: not drawn
    if (!spend(2 * std::int64_t(count) + 16))
        return false;
    if (count == 0)
        return true;
    cairo_new_path(m_cr);
    Box box;
    for (std::uint64_t i = 0; i < count; ++i) {
        const double x = mapX(r.s(pointsAt + 2 * i)), y = mapY(r.s(pointsAt + 2 * i + 1));
        if (i == 0)
            cairo_move_to(m_cr, x, y);
        else
            cairo_line_to(m_cr, x, y);
        box.add(x, y);
    }
    if (closed)
        cairo_close_path(m_cr);
    // Only a closed figure is filled; a polyline has just its outline.
    return drawShape(closed, box);
}

bool Player::drawPolyPolygon(const Record& r)
{
    if (!r.has(1))
        return true;
    // The layout is the number of polygons, then a point count for each, then all the points in
    // one run. Each part is checked before the next is located from it.
    const std::uint64_t polygons = r.w(0);
    if (!r.has(1 + polygons))
        return true;
    std::uint64_t points = 0;
    // At most 65,535 counts of at most 65,535 each, so the 64-bit sum cannot overflow.
    for (std::uint64_t i = 0; i < polygons; ++i)
        points += r.w(1 + i);
    const std::uint64_t first = 1 + polygons;
    if (!r.has(first + 2 * points))
        return true;
    if (!spend(2 * std::int64_t(points + polygons) + 16))
        return false;
    // All the polygons go into one path, so the fill mode works across them: under the alternate
    // mode a polygon inside another is a hole.
    cairo_new_path(m_cr);
    Box box;
    std::uint64_t at = first;
    for (std::uint64_t i = 0; i < polygons; ++i) {
        const std::uint64_t n = r.w(1 + i);
        for (std::uint64_t j = 0; j < n; ++j, at += 2) {
            const double x = mapX(r.s(at)), y = mapY(r.s(at + 1));
            if (j == 0)
                cairo_move_to(m_cr, x, y);
            else
                cairo_line_to(m_cr, x, y);
            box.add(x, y);
        }
        // A polygon without points added nothing, and closing then would act on the one before it.
        if (n)
            cairo_close_path(m_cr);
    }
    return drawShape(true, box);
}

bool Player::drawRectangle(const Record& r, bool rounded)
{
    // A rounded rectangle has two words more in front, the height and width of the corner's
    // ellipse. After those both kinds hold bottom, right, top, left.
    const std::size_t at = rounded ? 2 : 0;
    if (!r.has(at + 4))
        return true;
    double x0 = mapX(r.s(at + 3)), y0 = mapY(r.s(at + 2)), x1 = mapX(r.s(at + 1)), y1 = mapY(r.s(at));
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    if ((m_dc.pen.style & 0x0F) == penStyle::insideFrame) {
        // An inside-frame pen must not reach beyond the rectangle, so the edges move in by half
        // its width: 0 to 10 with a pen of 4 becomes 2 to 8. With a pen of 30 both edges stop at
        // the middle, 5, instead of crossing.
        const double half = std::max(std::fabs(m_dc.pen.width * m_scale[0]), 1.0) / 2;
        x0 = std::min(x0 + half, (x0 + x1) / 2);
        x1 = std::max(x1 - half, x0);
        y0 = std::min(y0 + half, (y0 + y1) / 2);
        y1 = std::max(y1 - half, y0);
    }
    if (!spend(32))
        return false;
    cairo_new_path(m_cr);
    double rx = rounded ? std::fabs(r.s(1) * m_scale[0]) / 2 : 0, ry = rounded ? std::fabs(r.s(0) * m_scale[1]) / 2 : 0;
    // The corner radii are half the ellipse's sides, and no more than half the rectangle's, where
    // opposite corners meet.
    rx = std::min(rx, (x1 - x0) / 2);
    ry = std::min(ry, (y1 - y0) / 2);
    if (rx > 1e-3 && ry > 1e-3) {
        const double cx[4] = {x1 - rx, x1 - rx, x0 + rx, x0 + rx}, cy[4] = {y0 + ry, y1 - ry, y1 - ry, y0 + ry};
        // The corners go clockwise from the top right, a quarter turn each. cairo joins each arc
        // to the end of the last with a straight line, which makes the sides.
        for (int i = 0; i < 4; ++i) {
            cairo_save(m_cr);
            cairo_translate(m_cr, cx[i], cy[i]);
            cairo_scale(m_cr, rx, ry);
            cairo_arc(m_cr, 0, 0, 1, (i - 1) * pi / 2, i * pi / 2);
            // The path keeps its shape when the scale is undone, and the pen is then not stretched
            // with the ellipse.
            cairo_restore(m_cr);
        }
        cairo_close_path(m_cr);
    } else {
        cairo_rectangle(m_cr, x0, y0, x1 - x0, y1 - y0);
    }
    return drawShape(true, Box{x0, y0, x1, y1});
}

// An ellipse, or the arc, pie or chord (kind 1, 2, 3) cut from it by the rays through the start
// and end points, drawn counterclockwise on the picture as the system draws them.
bool Player::drawEllipticalPath(double left, double top, double right, double bottom, int kind, double xs, double ys, double xe, double ye,
                                bool fill)
{
    double x0 = mapX(left), y0 = mapY(top), x1 = mapX(right), y1 = mapY(bottom);
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    // The same inset as for rectangles, so that the pen stays inside the frame.
    if ((m_dc.pen.style & 0x0F) == penStyle::insideFrame) {
        const double half = std::max(std::fabs(m_dc.pen.width * m_scale[0]), 1.0) / 2;
        x0 = std::min(x0 + half, (x0 + x1) / 2);
        x1 = std::max(x1 - half, x0);
        y0 = std::min(y0 + half, (y0 + y1) / 2);
        y1 = std::max(y1 - half, y0);
    }
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
    // A flat ellipse would give a scale that cannot be inverted, which cairo treats as a lasting
    // error; it is skipped. The return tells that case from a spent budget.
    if (rx < 1e-6 || ry < 1e-6 || !spend(64))
        return m_work <= workLimit;
    cairo_new_path(m_cr);
    cairo_save(m_cr);
    cairo_translate(m_cr, cx, cy);
    cairo_scale(m_cr, rx, ry);
    if (kind == 0) {
        cairo_arc(m_cr, 0, 0, 1, 0, 2 * pi);
        cairo_close_path(m_cr);
    } else {
        // The rays are measured in the frame where the ellipse is the unit circle, so the points
        // need not lie on the curve; only their direction from the centre counts.
        const double start = std::atan2((mapY(ys) - cy) / ry, (mapX(xs) - cx) / rx);
        double end = std::atan2((mapY(ye) - cy) / ry, (mapX(xe) - cx) / rx);
        // The end has to lie below the start for a turn in the negative direction. When both rays
        // agree this makes a full turn, so the whole ellipse is drawn.
        if (end >= start)
            end -= 2 * pi;
        // A pie starts at its centre, so closing it draws both straight sides. A chord closes
        // straight from end to start, and an arc stays open and is not filled.
        if (kind == 2)
            cairo_move_to(m_cr, 0, 0);
        cairo_arc_negative(m_cr, 0, 0, 1, start, end);
        if (kind != 1)
            cairo_close_path(m_cr);
    }
    // Back to plain pixels before the stroke, or the pen would be wider along the longer axis.
    cairo_restore(m_cr);
    return drawShape(fill && kind != 1, Box{x0, y0, x1, y1});
}

bool Player::patBlt(std::uint32_t rop, double x, double y, double w, double h)
{
    // Fills a rectangle with the selected brush by an operation that uses no source bitmap. The
    // operations are turned into the pen modes that setPenSource knows.
    if (rop == 0x00AA0029)  // D: leaves it as it is
        return true;
    double x0 = mapX(x), y0 = mapY(y), x1 = mapX(x + w), y1 = mapY(y + h);
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    if (!spend(32))
        return false;
    cairo_new_path(m_cr);
    cairo_rectangle(m_cr, x0, y0, x1 - x0, y1 - y0);
    // fillPreserve takes the mode from the state, so it is lent another one for this call and put
    // back after it.
    const int savedRop = m_dc.rop2;
    switch (rop) {
    case 0x00000042:  // BLACKNESS
        m_dc.rop2 = 1;
        break;
    case 0x00FF0062:  // WHITENESS
        m_dc.rop2 = 16;
        break;
    case 0x00550009:  // DSTINVERT
        m_dc.rop2 = 6;
        break;
    case 0x005A0049:  // PATINVERT
        m_dc.rop2 = 7;
        break;
    default:  // PATCOPY and the rest
        m_dc.rop2 = 13;
        break;
    }
    // Black, white and inverting fills do not depend on the brush's pattern. Making a copy solid
    // also keeps a null brush from turning them into nothing.
    Brush brush = m_dc.brush;
    if (m_dc.rop2 != 13)
        brush.style = brushStyle::solid;
    const bool ok = fillPreserve(brush, Box{x0, y0, x1, y1});
    m_dc.rop2 = savedRop;
    cairo_new_path(m_cr);
    return ok;
}

bool Player::drawDib(const std::uint8_t* dibAt, std::size_t dibBytes, std::uint16_t usage, std::uint32_t rop, double sx, double sy,
                     double sw, double sh, double dx, double dy, double dw, double dh)
{
    Dib dib;
    // Draws a part of a bitmap, given in its own pixels, onto a logical rectangle. Sizes may be
    // negative on either side, which mirrors the picture.
    if (!readDib(dibAt, dibBytes, usage, &dib))
        return true;  // a kind of bitmap not drawn
    // A negative source width is moved to the destination: source 10, width -10 onto 0, width 100
    // becomes source 0, width 10 onto 100, width -100. The picture is the same and the source can
    // be cropped as an ordinary rectangle.
    if (sw < 0) {
        sx += sw;
        sw = -sw;
        dx += dw;
        dw = -dw;
    }
    if (sh < 0) {
        sy += sh;
        sh = -sh;
        dy += dh;
        dh = -dh;
    }
    if (sw == 0 || sh == 0 || dw == 0 || dh == 0)
        return true;
    // A bottom-up bitmap counts its source rows from its bottom.
    const double top = dib.topDown ? sy : double(dib.height) - sy - sh;
    // Only the source pixels that exist and are needed are decoded, widened to whole pixels. For
    // the row reckoning above: height 100, start 20 and 30 rows give rows 50 to 80 from the top.
    const std::int64_t cx0 = std::max<std::int64_t>(0, std::int64_t(std::floor(sx)));
    const std::int64_t cy0 = std::max<std::int64_t>(0, std::int64_t(std::floor(top)));
    const std::int64_t cx1 = std::min<std::int64_t>(dib.width, std::int64_t(std::ceil(sx + sw)));
    const std::int64_t cy1 = std::min<std::int64_t>(dib.height, std::int64_t(std::ceil(top + sh)));
    if (cx1 <= cx0 || cy1 <= cy0)
        return true;
    // Two charges: this one for decoding the source, and the next for the pixels it covers. A tiny
    // bitmap over the whole picture is dear only in the second.
    if (!spend((cx1 - cx0) * (cy1 - cy0) / 4 + 64))
        return false;
    {
        Box box;
        box.add(mapX(dx), mapY(dy));
        box.add(mapX(dx + dw), mapY(dy + dh));
        if (!spend(areaCost(box)))
            return false;
    }
    Surface s = dibSurface(dib, cx0, cy0, int(cx1 - cx0), int(cy1 - cy0), m_dc.palette.get());
    if (!s)
        return true;
    // Source pixels to picture pixels: onto the destination rectangle, then the mapping.
    const double kx = dw / sw, ky = dh / sh;
    cairo_matrix_t m;
    // The cropped surface starts at cx0 and not at sx, so its origin moves by the difference: a
    // source starting 5 pixels left of the bitmap puts the first real pixel 5 * kx into the
    // destination.
    cairo_matrix_init(&m, m_scale[0] * kx, 0, 0, m_scale[1] * ky, m_scale[0] * (dx + (double(cx0) - sx) * kx) + m_offset[0],
                      m_scale[1] * (dy + (double(cy0) - top) * ky) + m_offset[1]);
    // A matrix that is not finite or cannot be inverted would leave the context in an error state
    // that never clears, and play() would then fail the whole picture for one bitmap.
    if (!std::isfinite(m.xx) || !std::isfinite(m.yy) || !std::isfinite(m.x0) || !std::isfinite(m.y0) || std::fabs(m.xx) < 1e-9
        || std::fabs(m.yy) < 1e-9 || std::fabs(m.x0) > farthest || std::fabs(m.y0) > farthest || std::fabs(m.xx) > farthest
        || std::fabs(m.yy) > farthest)
        return true;
    cairo_save(m_cr);
    cairo_new_path(m_cr);
    cairo_transform(m_cr, &m);
    cairo_set_source_surface(m_cr, s.get(), 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(m_cr);
    // Smoothing reads beyond the last pixels; repeating them keeps the bitmap's edges from fading
    // into transparency.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // Smoothed whatever the stretching mode says: Inkscape and LibreOffice both write
    // COLORONCOLOR, and both smooth when they draw their files.
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    // Raster operations with the source, by the nearest blend: exact for black and white masks.
    switch (rop) {
    case 0x00EE0086:  // SRCPAINT: or
        cairo_set_operator(m_cr, CAIRO_OPERATOR_LIGHTEN);
        break;
    case 0x008800C6:  // SRCAND: and
        cairo_set_operator(m_cr, CAIRO_OPERATOR_MULTIPLY);
        break;
    case 0x00660046:  // SRCINVERT: exclusive or
        cairo_set_operator(m_cr, CAIRO_OPERATOR_DIFFERENCE);
        break;
    default:
        cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
        break;
    }
    cairo_rectangle(m_cr, 0, 0, double(cx1 - cx0), double(cy1 - cy0));
    cairo_fill(m_cr);
    if (rop == 0x00330008) {  // NOTSRCCOPY: the copy, then turned over
        // Difference with white over the same rectangle inverts what was just copied.
        cairo_set_operator(m_cr, CAIRO_OPERATOR_DIFFERENCE);
        cairo_set_source_rgb(m_cr, 1, 1, 1);
        cairo_rectangle(m_cr, 0, 0, double(cx1 - cx0), double(cy1 - cy0));
        cairo_fill(m_cr);
    }
    cairo_restore(m_cr);
    return true;
}

// The font's family as fontconfig knows it: old Russian and Central European systems named
// their faces with the code page after them ("Arial Cyr", "Times New Roman CE").
std::string familyName(const Font& font)
{
    std::string name;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(font.face.data());
    // The name is judged by its own bytes and the font's character set, separately from the text
    // later drawn with it.
    const bool cyrillic = cyrillicText(font.charset, bytes, font.face.size());
    for (std::size_t i = 0; i < font.face.size(); ++i)
        appendUtf8(&name, decodeByte(bytes[i], cyrillic));
    for (const char* suffix : {" Cyr", " CYR", " CE", " Baltic", " Greek", " Tur"}) {
        const std::size_t n = std::strlen(suffix);
        // The ending is cut only when something remains before it, and one ending at most is cut.
        if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) {
            name.resize(name.size() - n);
            break;
        }
    }
    return name;
}

const FontFace* Player::fontFace(const Font& font, bool cyrillic)
{
    const std::string family = familyName(font);
    // A weight of 0 leaves the choice to the system, which is taken as 400, regular.
    const int weight = font.weight <= 0 ? 400 : std::min<int>(font.weight, 1000);
    const bool italic = font.italic != 0;
    // Finds a cached face or asks fontconfig for one. The pointer returned leads into the list, so
    // it holds only until the next call, which may add to the list or empty it. Null means no
    // face, or the budget spent.
    for (const FontFace& f : m_faces)
        if (f.family == family && f.weight == weight && f.italic == italic && f.cyrillic == cyrillic)
            return &f;
    // Finding a face reads fontconfig's whole set: a file that asks for a new one with every
    // string is charged for it.
    if (!spend(20000))
        return nullptr;
    // The oldest are not picked out; all go at once, and those still needed are found again at the
    // usual charge.
    if (m_faces.size() >= maxFontFaces) {
        for (FontFace& f : m_faces)
            cairo_font_face_destroy(f.face);
        m_faces.clear();
    }
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return nullptr;
    // The file's own name comes first and the general kind after it, since fontconfig prefers
    // families in the order they are added. An empty name leaves only the kind.
    if (!family.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Then the kind the file names, for a face that is not here.
    const int kind = font.pitchAndFamily & 0xF0;
    // The high four bits are the family's kind and the low two the pitch; fixed pitch is enough to
    // ask for a monospaced face when the kind does not say serif.
    const char* generic = kind == 0x10 ? "serif" : kind == 0x30 || (font.pitchAndFamily & 3) == 1 ? "monospace" : "sans-serif";
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Asking for the language steers the match to a face that has Cyrillic letters, which is why
    // the script is part of the cache's key.
    if (cyrillic)
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ru"));
    // fontconfig requires both substitutions before a match, or the configured aliases and
    // defaults would not count.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return nullptr;
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        return nullptr;
    }
    FontFace f;
    f.family = family;
    f.weight = weight;
    f.italic = italic;
    f.cyrillic = cyrillic;
    f.face = face;
    // The system's cell is the face's Windows ascent and descent, its strike-out line the one
    // its OS/2 table gives.
    cairo_matrix_t unit, identity;
    // At a size of 1 the measures come out per em and can be multiplied by any size later.
    // Rounding to whole pixels must be off, as at this size it would leave hardly any of them.
    cairo_matrix_init_scale(&unit, 1, 1);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &unit, &identity, options);
    cairo_font_options_destroy(options);
    if (cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS) {
        cairo_font_extents_t e;
        cairo_scaled_font_extents(scaled, &e);
        if (e.ascent > 0 && e.descent >= 0) {
            f.ascent = e.ascent;
            f.descent = e.descent;
        }
        // The FreeType face is borrowed and has to be unlocked again; the tables read below belong
        // to it and are not used afterwards.
        if (FT_Face ft = cairo_ft_scaled_font_lock_face(scaled)) {
            const double em = ft->units_per_EM;
            if (em > 0 && FT_IS_SCALABLE(ft)) {
                if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2))) {
                    // A face that gives 0 for both keeps cairo's measures, as drawText divides by
                    // their sum.
                    if (os2->usWinAscent + os2->usWinDescent > 0) {
                        f.ascent = os2->usWinAscent / em;
                        f.descent = os2->usWinDescent / em;
                    }
                    if (os2->yStrikeoutSize > 0) {
                        f.strikePosition = os2->yStrikeoutPosition / em;
                        f.strikeThickness = os2->yStrikeoutSize / em;
                    }
                }
                if (ft->underline_thickness > 0) {
                    // FreeType's position is negative below the baseline; here it is kept as a
                    // distance downwards, and drawText turns the sign back for its line helper.
                    f.underlinePosition = -ft->underline_position / em;
                    f.underlineThickness = ft->underline_thickness / em;
                }
            }
            cairo_ft_scaled_font_unlock_face(scaled);
        }
    }
    cairo_scaled_font_destroy(scaled);
    m_faces.push_back(std::move(f));
    return &m_faces.back();
}

bool Player::drawText(double x, double y, const std::uint8_t* text, std::size_t count, const std::uint8_t* dx, bool pdy,
                      std::uint16_t options, const Rect* rect)
{
    // Draws one string: decodes it, finds the face, places the glyphs along a line from 0, shifts
    // them by the alignment, then paints the background, the glyphs and the lines. The reference
    // point is moved to the origin by the context's transform.
    if (!spend(std::int64_t(count) * 4 + 64))
        return false;
    const Font& font = m_dc.font;
    const std::uint16_t align = m_dc.textAlign;
    const bool updateCp = align & textAlign::updateCp;
    // With this alignment the record's own point is ignored and the text starts at the current
    // position.
    if (updateCp) {
        x = m_dc.position[0];
        y = m_dc.position[1];
    }
    // Decided for each string by itself, so one font may be used for Russian and Western text in
    // turn.
    const bool cyrillic = cyrillicText(font.charset, text, count);
    std::string utf8;
    utf8.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i)
        appendUtf8(&utf8, decodeByte(text[i], cyrillic));

    if (rect && (options & etoOpaque)) {
        // The rectangle is painted before the check for an empty text: writers use a string
        // without characters just to fill a rectangle.
        double x0 = mapX(rect->left), y0 = mapY(rect->top), x1 = mapX(rect->right), y1 = mapY(rect->bottom);
        const Rgb bk = colour(m_dc.bkColour);
        cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_rgb(m_cr, bk.r, bk.g, bk.b);
        cairo_new_path(m_cr);
        cairo_rectangle(m_cr, std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0));
        cairo_fill(m_cr);
    }
    if (count == 0)
        return true;
    const FontFace* face = fontFace(font, cyrillic);
    // Without a face the text is left out and the picture goes on, unless the search was refused
    // for lack of budget.
    if (!face)
        return m_work <= workLimit;
    // The height is the character's (the em) when negative, the cell's when positive; 0 is the
    // system's default of about 12 points.
    const double yScale = std::fabs(m_scale[1]), xScale = std::fabs(m_scale[0]);
    // A height of 100 at a scale of 0.08, for a face with a cell of 1.1 em, gives 8 / 1.1 = 7.27
    // pixels. A height of -100 gives an em of 8. Height 0 makes the cell 16 pixels.
    double em;
    if (font.height < 0)
        em = -double(font.height) * yScale;
    else if (font.height > 0)
        em = font.height * yScale / (face->ascent + face->descent);
    else
        em = 16 / (face->ascent + face->descent);
    // Written as a negation so that a size that is not a number fails as well.
    if (!(em > 0.05) || em > 65536)
        return true;

    // Covers the text's own clip, the turn and the font; each way out below has to restore it.
    cairo_save(m_cr);
    if (rect && (options & etoClipped)) {
        cairo_new_path(m_cr);
        double x0 = mapX(rect->left), y0 = mapY(rect->top), x1 = mapX(rect->right), y1 = mapY(rect->bottom);
        cairo_rectangle(m_cr, std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0));
        cairo_clip(m_cr);
    }
    // Text stays upright and reads to the right whichever way the mapping turns the axes; the
    // escapement turns it counterclockwise on the picture.
    const double angle = font.escapement * pi / 1800.0;
    cairo_translate(m_cr, mapX(x), mapY(y));
    // Escapement 900 is 90 degrees, pi / 2. cairo turns clockwise for positive angles because y
    // grows downwards, hence the minus.
    cairo_rotate(m_cr, -angle);
    cairo_set_font_face(m_cr, face->face);
    cairo_set_font_size(m_cr, em);
    cairo_font_options_t* fontOptions = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(fontOptions, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(fontOptions, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(m_cr, fontOptions);
    cairo_font_options_destroy(fontOptions);

    cairo_glyph_t* glyphs = nullptr;
    int glyphCount = 0;
    cairo_scaled_font_t* scaled = cairo_get_scaled_font(m_cr);
    if (cairo_scaled_font_text_to_glyphs(scaled, 0, 0, utf8.c_str(), int(utf8.size()), &glyphs, &glyphCount, nullptr, nullptr, nullptr)
            != CAIRO_STATUS_SUCCESS
        || !glyphs) {
        cairo_restore(m_cr);
        return true;
    }
    double widthPx;
    // The record has one advance for each byte of text. They can be used only when each byte
    // became one glyph; otherwise they would be given to the wrong ones.
    if (dx && std::size_t(glyphCount) == count) {
        // The writer's own advances, which place each character where its renderer put it.
        double at = 0, down = 0;
        const std::size_t step = pdy ? 4 : 2;
        for (int i = 0; i < glyphCount; ++i) {
            glyphs[i].x = at;
            glyphs[i].y = down;
            // An advance is the distance to the next glyph, so it is added after placing this one.
            // In the paired form a second value follows, and a positive one lifts the next glyph.
            at += i16(dx + std::size_t(i) * step) * xScale;
            if (pdy)
                down -= i16(dx + std::size_t(i) * step + 2) * yScale;
        }
        widthPx = at;
    } else {
        cairo_text_extents_t extents;
        // Measured before the glyphs are moved apart, so the kerning and the extra space are added
        // to the width separately.
        cairo_scaled_font_glyph_extents(scaled, glyphs, glyphCount, &extents);
        // Without the writer's advances the text is laid out as its writer's renderer lays it
        // out (LibreOffice writes none): with the face's kerning pairs.
        double kerned = 0;
        if (FT_Face ft = cairo_ft_scaled_font_lock_face(scaled)) {
            if (FT_HAS_KERNING(ft) && ft->units_per_EM > 0) {
                for (int i = 1; i < glyphCount; ++i) {
                    FT_Vector k{0, 0};
                    if (FT_Get_Kerning(ft, FT_UInt(glyphs[i - 1].index), FT_UInt(glyphs[i].index), FT_KERNING_UNSCALED, &k) == 0)
                        kerned += double(k.x) * em / ft->units_per_EM;
                    // The sum so far moves this glyph and those after it; a pair's kerning shifts
                    // everything to its right.
                    glyphs[i].x += kerned;
                }
            }
            cairo_ft_scaled_font_unlock_face(scaled);
        }
        const double extra = m_dc.charExtra * xScale;
        for (int i = 0; i < glyphCount; ++i)
            glyphs[i].x += extra * i;
        // The extra space also follows the last glyph, so it counts once for each glyph, while the
        // first is not moved.
        widthPx = extents.x_advance + kerned + extra * glyphCount;
    }
    const double ascent = face->ascent * em, descent = face->descent * em;
    // The shifts work in the turned frame, along and across the line, so aligned text keeps its
    // reference point at any angle.
    double shiftX = 0, shiftY = 0;
    if ((align & textAlign::horizontal) == textAlign::center)
        shiftX = -widthPx / 2;
    else if ((align & textAlign::horizontal) == textAlign::right)
        shiftX = -widthPx;
    if ((align & textAlign::vertical) == textAlign::baseline)
        shiftY = 0;
    else if ((align & textAlign::vertical) == textAlign::bottom)
        shiftY = -descent;
    else  // TA_TOP: the reference point is the top of the cell
        shiftY = ascent;
    for (int i = 0; i < glyphCount; ++i) {
        glyphs[i].x += shiftX;
        glyphs[i].y += shiftY;
    }
    cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
    if (m_dc.bkMode == 2) {  // OPAQUE: the cell behind the text in the background colour
        const Rgb bk = colour(m_dc.bkColour);
        cairo_set_source_rgb(m_cr, bk.r, bk.g, bk.b);
        cairo_new_path(m_cr);
        // A width can be negative when the writer's advances run backwards, so the rectangle is
        // put in order.
        cairo_rectangle(m_cr, std::min(shiftX, shiftX + widthPx), shiftY - ascent, std::fabs(widthPx), ascent + descent);
        cairo_fill(m_cr);
    }
    const Rgb c = colour(m_dc.textColour);
    cairo_set_source_rgb(m_cr, c.r, c.g, c.b);
    // At an em of 32 a glyph costs 16 + 1024 / 16 = 80, and never more than the picture's own area
    // asks for. When it is refused the code still goes on to free the glyphs and restore the
    // context.
    bool ok = spend(std::int64_t(glyphCount) * (16 + std::int64_t(std::min(em * em, double(m_width) * m_height) / 16)));
    if (ok) {
        if (em <= 256) {
            cairo_show_glyphs(m_cr, glyphs, glyphCount);
        } else {
            // Glyphs this large are filled as outlines, not kept as images.
            cairo_new_path(m_cr);
            cairo_glyph_path(m_cr, glyphs, glyphCount);
            cairo_fill(m_cr);
        }
        const auto line = [&](double above, double thickness) {
            // Lines under and through the text are centred on their position and at least a pixel
            // thick.
            const double t = std::max(thickness * em, 1.0);
            cairo_new_path(m_cr);
            cairo_rectangle(m_cr, std::min(shiftX, shiftX + widthPx), shiftY - above * em - t / 2, std::fabs(widthPx), t);
            cairo_fill(m_cr);
        };
        if (font.underline)
            line(-face->underlinePosition, face->underlineThickness);
        if (font.strikeOut)
            line(face->strikePosition, face->strikeThickness);
    }
    cairo_glyph_free(glyphs);
    cairo_restore(m_cr);
    // Centred text leaves the position alone. Left-aligned text moves it to its end, and
    // right-aligned text back to its start.
    if (updateCp && (align & textAlign::horizontal) != textAlign::center) {
        const double along = (align & textAlign::horizontal) == textAlign::right ? -widthPx : widthPx;
        // The width is in pixels along the turned line and is brought back to logical units: 50
        // pixels at a scale of 0.5 and no turn is 100 units. Its upward part lowers y on the
        // picture, hence the minus.
        m_dc.position[0] += along * std::cos(angle) / m_scale[0];
        m_dc.position[1] -= along * std::sin(angle) / m_scale[1];
    }
    return ok;
}

bool Player::fillRegion(const RegionRects& region, const Brush& brush)
{
    if (!spend(std::int64_t(region.size()) + 16))
        return false;
    cairo_new_path(m_cr);
    Box box;
    for (const Rect& r : region) {
        const double x0 = mapX(r.left), y0 = mapY(r.top), x1 = mapX(r.right), y1 = mapY(r.bottom);
        // Putting the edges in order gives all rectangles the same direction. Under the winding
        // rule opposite ones would cancel where they overlap.
        cairo_rectangle(m_cr, std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0));
        box.add(x0, y0);
        box.add(x1, y1);
    }
    const int savedFill = m_dc.polyFillMode;
    // Winding makes overlapping rectangles one area; under the alternate rule their overlap would
    // be left empty. The file's own mode is put back below.
    m_dc.polyFillMode = 2;
    const bool ok = m_dc.rop2 == 11 || fillPreserve(brush, box);
    m_dc.polyFillMode = savedFill;
    cairo_new_path(m_cr);
    return ok;
}

// A region object: its scans, each a band of rows with the spans across it.
std::shared_ptr<const RegionRects> readRegion(const Record& r)
{
    auto rects = std::make_shared<RegionRects>();
    // Word 5 holds the number of scans and the first starts at word 11. A damaged scan ends the
    // reading, and the rectangles read up to then are kept.
    const std::size_t scans = r.w(5);
    std::size_t at = 11;
    for (std::size_t i = 0; i < scans && r.has(at + 3); ++i) {
        const std::size_t xs = r.w(at);
        // A scan is its count of edges, top, bottom, the edges in pairs of left and right, and the
        // count once more. Two edges thus take 6 words; an odd count cannot be paired.
        if (xs % 2 || !r.has(at + 3 + xs + 1))
            break;
        const std::int16_t top = r.s(at + 1), bottom = r.s(at + 2);
        for (std::size_t j = 0; j < xs; j += 2)
            rects->push_back({r.s(at + 3 + j), top, r.s(at + 4 + j), bottom});
        at += 3 + xs + 1;
    }
    return rects;
}

bool Player::record(const Record& r)
{
    // Plays one record. Parameters mostly stand in reverse order, y before x and bottom before
    // left. A record too short for its function is skipped with true; false stops the playing.
    Dc& dc = m_dc;
    switch (r.function) {
    case fn::setMapMode:
        setMapMode(r.w(0));
        break;
    case fn::setWindowOrg:
    case fn::setViewportOrg:
        if (r.has(2)) {
            double* org = r.function == fn::setWindowOrg ? dc.windowOrg : dc.viewportOrg;
            org[0] = r.s(1);
            org[1] = r.s(0);
            updateMapping();
        }
        break;
    case fn::offsetWindowOrg:
    case fn::offsetViewportOrg:
        if (r.has(2)) {
            double* org = r.function == fn::offsetWindowOrg ? dc.windowOrg : dc.viewportOrg;
            // Offsets add up from record to record, so the sum is held within bounds.
            org[0] = std::clamp(org[0] + r.s(1), -2.0e9, 2.0e9);
            org[1] = std::clamp(org[1] + r.s(0), -2.0e9, 2.0e9);
            updateMapping();
        }
        break;
    case fn::setWindowExt:
    case fn::setViewportExt:
        // Extents hold in the two scalable modes only, and none is 0.
        if (r.has(2) && r.s(0) != 0 && r.s(1) != 0 && (dc.mapMode == mapMode::isotropic || dc.mapMode == mapMode::anisotropic)) {
            double* ext = r.function == fn::setWindowExt ? dc.windowExt : dc.viewportExt;
            ext[0] = r.s(1);
            ext[1] = r.s(0);
            updateMapping();
        }
        break;
    case fn::scaleWindowExt:
    case fn::scaleViewportExt:
        if (r.has(4) && r.s(0) != 0 && r.s(2) != 0 && (dc.mapMode == mapMode::isotropic || dc.mapMode == mapMode::anisotropic)) {
            double* ext = r.function == fn::scaleWindowExt ? dc.windowExt : dc.viewportExt;
            // The record holds y's divisor, y's factor, x's divisor, x's factor. Results are cut
            // to whole units, as the system's extents are: 1000 * 2 / 3 gives 666. If either side
            // comes to 0 neither changes.
            const double x = std::trunc(ext[0] * r.s(3) / r.s(2)), y = std::trunc(ext[1] * r.s(1) / r.s(0));
            if (x != 0 && y != 0 && std::fabs(x) < 2.0e9 && std::fabs(y) < 2.0e9) {
                ext[0] = x;
                ext[1] = y;
                updateMapping();
            }
        }
        break;
    case fn::saveDc:
        if (m_saved.size() < maxSavedDcs)
            m_saved.push_back(dc);
        break;
    case fn::restoreDc: {
        const std::int16_t n = r.s(0);
        // Negative: that many back; positive: that saved state, counted from the first.
        std::size_t keep;
        // With three states saved, -1 takes the third and leaves two, while 1 takes the first and
        // leaves none. States saved after the restored one are lost with it.
        if (n < 0 && std::size_t(-n) <= m_saved.size())
            keep = m_saved.size() - std::size_t(-n);
        else if (n > 0 && std::size_t(n) <= m_saved.size())
            keep = std::size_t(n) - 1;
        else
            break;
        dc = m_saved[keep];
        m_saved.resize(keep);
        // Needed because the scale and offset belong to the state just replaced.
        updateMapping();
        break;
    }
    case fn::createPenIndirect: {
        Object o;
        o.kind = Object::PenObject;
        o.pen.style = r.w(0);
        // Word 2 would be the width along y, which is not used, so the colour starts at word 3.
        o.pen.width = r.s(1);
        o.pen.colour = r.d(3);
        addObject(std::move(o));
        break;
    }
    case fn::createBrushIndirect: {
        Object o;
        o.kind = Object::BrushObject;
        o.brush.style = r.w(0);
        o.brush.colour = r.d(1);
        o.brush.hatch = r.w(3);
        // A pattern named without its bitmap is painted in its colour.
        if (o.brush.style != brushStyle::null && o.brush.style != brushStyle::hatched)
            o.brush.style = brushStyle::solid;
        addObject(std::move(o));
        break;
    }
    case fn::dibCreatePatternBrush: {
        Object o;
        o.kind = Object::BrushObject;
        o.brush.style = brushStyle::dibPatternPt;
        o.brush.usage = r.w(1);
        o.brush.colour = 0;
        // The two words in front are the style and the colour usage. The brush points straight
        // into the file; recordsSound has checked its header, and readDib checks the rest at each
        // fill.
        if (r.bytes > 4) {
            o.brush.dib = r.p + 4;
            o.brush.dibBytes = r.bytes - 4;
        }
        addObject(std::move(o));
        break;
    }
    case fn::createPatternBrush:
    case fn::createBrush: {
        // The old brush from a device-dependent bitmap: painted in grey.
        Object o;
        o.kind = Object::BrushObject;
        o.brush.colour = 0x808080;
        addObject(std::move(o));
        break;
    }
    case fn::createFontIndirect: {
        Object o;
        o.kind = Object::FontObject;
        Font& f = o.font;
        // The width is left to the face: LibreOffice writes its own measure there (741 for a font
        // 740 high), which taken for the average character's width would draw it nearly twice as wide.
        // Each character turns with the line, as the system turns it.
        f.height = r.s(0);
        f.escapement = r.s(2);
        f.weight = r.s(4);
        // The five numbers before byte 10 are read one by one and give 0 when missing. The single
        // bytes and the name are read directly, so they need this length.
        if (r.bytes >= 18) {
            const std::uint8_t* b = r.p + 10;
            f.italic = b[0];
            f.underline = b[1];
            f.strikeOut = b[2];
            f.charset = b[3];
            f.pitchAndFamily = b[7];
            // A name is at most 32 bytes and ends at the first zero, which may be missing when the
            // name fills its room.
            const std::size_t room = std::min<std::size_t>(r.bytes - 18, 32);
            const auto* name = r.p + 18;
            const std::size_t length = std::find(name, name + room, 0) - name;
            f.face.assign(reinterpret_cast<const char*>(name), length);
        }
        addObject(std::move(o));
        break;
    }
    case fn::createPalette: {
        Object o;
        o.kind = Object::PaletteObject;
        auto palette = std::make_shared<Palette>();
        // Fewer entries than promised are taken when the record ends early. The fourth byte of an
        // entry is a flag and is cleared, so that it cannot be mistaken for a palette reference.
        const std::size_t entries = std::min<std::size_t>(r.w(1), r.bytes >= 4 ? (r.bytes - 4) / 4 : 0);
        palette->reserve(entries);
        for (std::size_t i = 0; i < entries; ++i)
            palette->push_back(u32(r.p + 4 + 4 * i) & 0xFFFFFF);
        o.palette = std::move(palette);
        addObject(std::move(o));
        break;
    }
    case fn::createRegion: {
        Object o;
        o.kind = Object::RegionObject;
        o.region = readRegion(r);
        if (!spend(std::int64_t(o.region->size())))
            return false;
        addObject(std::move(o));
        break;
    }
    case fn::createBitmap:
    case fn::createBitmapIndirect: {
        Object o;
        // These bitmaps are never drawn, but they must take a slot: without it the objects made
        // after them would get the wrong numbers.
        o.kind = Object::Other;
        addObject(std::move(o));
        break;
    }
    case fn::selectObject:
        // Selecting copies the object into the state, except for a region, which becomes the clip.
        // A number that names nothing is ignored.
        if (const Object* o = object(r.w(0))) {
            switch (o->kind) {
            case Object::PenObject:
                dc.pen = o->pen;
                break;
            case Object::BrushObject:
                dc.brush = o->brush;
                break;
            case Object::FontObject:
                dc.font = o->font;
                break;
            case Object::PaletteObject:
                dc.palette = o->palette;
                break;
            case Object::RegionObject:
                selectRegion(*o->region);
                break;
            default:
                break;
            }
        }
        break;
    case fn::selectPalette:
        if (const Object* o = object(r.w(0)); o && o->kind == Object::PaletteObject)
            dc.palette = o->palette;
        break;
    case fn::selectClipRegion: {
        // A region object sets the clip; anything else (the writers put 0) takes it away.
        if (const Object* o = object(r.w(0)); o && o->kind == Object::RegionObject)
            selectRegion(*o->region);
        else
            dc.clip.reset();
        break;
    }
    case fn::deleteObject:
        // What is selected stays selected: the state holds its own copy.
        if (r.w(0) < m_objects.size())
            m_objects[r.w(0)] = Object();
        break;
    case fn::setBkMode:
        if (r.w(0) == 1 || r.w(0) == 2)
            dc.bkMode = r.w(0);
        break;
    case fn::setBkColor:
        dc.bkColour = r.d(0);
        break;
    case fn::setTextColor:
        dc.textColour = r.d(0);
        break;
    case fn::setTextAlign:
        dc.textAlign = r.w(0);
        break;
    case fn::setPolyFillMode:
        if (r.w(0) == 1 || r.w(0) == 2)
            dc.polyFillMode = r.w(0);
        break;
    case fn::setRop2:
        if (r.w(0) >= 1 && r.w(0) <= 16)
            dc.rop2 = r.w(0);
        break;
    case fn::setTextCharExtra:
        dc.charExtra = r.s(0);
        break;
    case fn::moveTo:
        if (r.has(2)) {
            dc.position[0] = r.s(1);
            dc.position[1] = r.s(0);
        }
        break;
    case fn::lineTo:
        if (r.has(2)) {
            if (!spend(16))
                return false;
            Box box;
            // The line runs from the current position to the record's point, which becomes the new
            // position even if nothing is painted.
            box.add(mapX(dc.position[0]), mapY(dc.position[1]));
            cairo_new_path(m_cr);
            cairo_move_to(m_cr, mapX(dc.position[0]), mapY(dc.position[1]));
            dc.position[0] = r.s(1);
            dc.position[1] = r.s(0);
            cairo_line_to(m_cr, mapX(dc.position[0]), mapY(dc.position[1]));
            box.add(mapX(dc.position[0]), mapY(dc.position[1]));
            return drawShape(false, box);
        }
        break;
    case fn::polyline:
    case fn::polygon:
        // Word 0 is the number of points and word 1 the first coordinate.
        return drawPolyPoints(r, 1, r.w(0), r.function == fn::polygon);
    case fn::polyPolygon:
        return drawPolyPolygon(r);
    case fn::rectangle:
        return drawRectangle(r, false);
    case fn::roundRect:
        return drawRectangle(r, true);
    case fn::ellipse:
        // Without rays only the frame is read, so kind 0 ignores the zeros passed for them.
        if (r.has(4))
            return drawEllipticalPath(r.s(3), r.s(2), r.s(1), r.s(0), 0, 0, 0, 0, 0, true);
        break;
    case fn::arc:
    case fn::pie:
    case fn::chord:
        if (r.has(8)) {
            const int kind = r.function == fn::arc ? 1 : r.function == fn::pie ? 2 : 3;
            // The frame's four edges are the last words, the end point is the first pair and the
            // start point the second, each with y first.
            return drawEllipticalPath(r.s(7), r.s(6), r.s(5), r.s(4), kind, r.s(3), r.s(2), r.s(1), r.s(0), true);
        }
        break;
    case fn::setPixel:
        if (r.has(4)) {
            if (!spend(4))
                return false;
                    // Marks the single picture pixel that holds the point, whatever the scale.
                    const double x = std::floor(mapX(r.s(3))), y = std::floor(mapY(r.s(2)));
            const Rgb c = colour(r.d(0));
            cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
            cairo_set_source_rgb(m_cr, c.r, c.g, c.b);
            cairo_new_path(m_cr);
            cairo_rectangle(m_cr, x, y, 1, 1);
            cairo_fill(m_cr);
        }
        break;
    case fn::patBlt:
        // Two words of operation, then height, width, y and x.
        if (r.has(6))
            return patBlt(r.d(0), r.s(5), r.s(4), r.s(3), r.s(2));
        break;
    case fn::intersectClipRect:
        clipToRect(r, false);
        break;
    case fn::excludeClipRect:
        clipToRect(r, true);
        break;
    case fn::offsetClipRegion:
        if (r.has(2) && dc.clip) {
            cairo_region_t* region = cairo_region_copy(dc.clip.get());
            // A distance is scaled without the offset, so mapX would be wrong here. A copy is
            // moved because saved states may share the region.
            cairo_region_translate(region, int(std::lround(std::clamp(r.s(1) * m_scale[0], -1.0e6, 1.0e6))),
                                   int(std::lround(std::clamp(r.s(0) * m_scale[1], -1.0e6, 1.0e6))));
            setClip(region);
        }
        break;
    case fn::fillRegion:
        // Word 0 names the region and word 1 the brush; the brush is used directly and the
        // selected one stays.
        if (const Object* region = object(r.w(0)); region && region->kind == Object::RegionObject)
            if (const Object* brush = object(r.w(1)); brush && brush->kind == Object::BrushObject)
                return fillRegion(*region->region, brush->brush);
        break;
    case fn::paintRegion:
        if (const Object* region = object(r.w(0)); region && region->kind == Object::RegionObject)
            return fillRegion(*region->region, dc.brush);
        break;
    case fn::textOut: {
        // A negative count is taken as 0. The text is padded to whole words, so 5 characters take
        // 3 words, and y and x follow it.
        const std::size_t count = std::size_t(std::max<std::int16_t>(r.s(0), 0));
        const std::size_t padded = (count + 1) / 2;
        if (!r.has(1 + padded + 2))
            break;
        return drawText(r.s(1 + padded + 1), r.s(1 + padded), r.p + 2, count, nullptr, false, 0, nullptr);
    }
    case fn::extTextOut: {
        if (!r.has(4))
            break;
        const std::size_t count = std::size_t(std::max<std::int16_t>(r.s(2), 0));
        const std::uint16_t options = r.w(3);
        const std::size_t padded = (count + 1) / 2;
        // The rectangle is there for the options that use it; writers that set others and
        // still write one are known by the record's length.
        bool withRect = options & (etoOpaque | etoClipped);
        if (!withRect && options) {
            const std::size_t words = r.bytes / 2;
            // Five characters make 3 words of text, so a record with a rectangle has 11 words, 16
            // with advances, or 21 with paired ones. Other lengths are read as having none.
            withRect = words == 4 + 4 + padded || words == 4 + 4 + padded + count || words == 4 + 4 + padded + 2 * count;
        }
        const std::size_t textAt = 4 + (withRect ? 4 : 0);
        if (!r.has(textAt + padded))
            break;
        // Read even when there is no rectangle, which does no harm: the address is then not passed
        // on, and words past the end give 0.
        Rect rect{r.s(4), r.s(5), r.s(6), r.s(7)};
        const std::uint8_t* dx = nullptr;
        bool pdy = false;
        const std::size_t dxAt = textAt + padded;
        // Advances are optional; a record that ends with its text leaves the spacing to the face.
        if ((options & etoPdy) && r.has(dxAt + 2 * count)) {
            dx = r.p + 2 * dxAt;
            pdy = true;
        } else if (r.has(dxAt + count)) {
            dx = r.p + 2 * dxAt;
        }
        return drawText(r.s(1), r.s(0), r.p + 2 * textAt, count, dx, pdy, options, withRect ? &rect : nullptr);
    }
    case fn::stretchDib:
        // Operation, usage, then the source's height, width, y and x, then the same for the
        // destination; the bitmap starts at byte 22. drawDib takes each group the other way round.
        if (r.has(11))
            return drawDib(r.p + 22, r.bytes - 22, r.w(2), r.d(0), r.s(6), r.s(5), r.s(4), r.s(3), r.s(10), r.s(9), r.s(8), r.s(7));
        break;
    case fn::dibStretchBlt:
        // The length tells the two forms apart, as it does in dibOffset: 22 bytes of parameters
        // are 11 words, with the reserved word at index 6.
        if (r.bytes == 22)  // no bitmap: the brush, behind a reserved word
            return patBlt(r.d(0), r.s(10), r.s(9), r.s(8), r.s(7));
        if (r.has(11))
            return drawDib(r.p + 20, r.bytes - 20, 0, r.d(0), r.s(5), r.s(4), r.s(3), r.s(2), r.s(9), r.s(8), r.s(7), r.s(6));
        break;
    case fn::dibBitBlt:
        if (r.bytes == 18)  // no bitmap: the brush, behind a reserved word
            return patBlt(r.d(0), r.s(8), r.s(7), r.s(6), r.s(5));
        // This form does not stretch, so one width and height serve for both the source and the
        // destination.
        if (r.has(9))
            return drawDib(r.p + 16, r.bytes - 16, 0, r.d(0), r.s(3), r.s(2), r.s(5), r.s(4), r.s(7), r.s(6), r.s(5), r.s(4));
        break;
    case fn::bitBlt:
        // The old blits from a device-dependent bitmap: only their form without one, the brush.
        if (r.bytes == 18)
            return patBlt(r.d(0), r.s(8), r.s(7), r.s(6), r.s(5));
        break;
    case fn::stretchBlt:
        if (r.bytes == 22)
            return patBlt(r.d(0), r.s(10), r.s(9), r.s(8), r.s(7));
        break;
    case fn::setDibToDevice:
        // There is no operation in the record; a plain copy is passed, which drawDib paints over
        // what is there.
        if (r.has(10))
            return drawDib(r.p + 18, r.bytes - 18, r.w(0), 0x00CC0020, r.s(4), r.s(3), r.s(6), r.s(5), r.s(8), r.s(7), r.s(6), r.s(5));
        break;
    case fn::escape:
        // Inkscape sets each pen's miter limit by an escape (SETMITERLIMIT, 23). LibreOffice
        // carries an enhanced copy of its picture in others: the records are the picture.
        if (r.w(0) == 23 && r.w(1) >= 4 && r.has(4))
            dc.miterLimit = std::clamp(double(std::int32_t(r.d(2))), 1.0, 1000.0);
        break;
    default:
        break;
    }
    return true;
}

bool Player::play()
{
    // Gives the caller's context back with its own clip, source and transform when the playing
    // ends, however it ends.
    cairo_save(m_cr);
    cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_DEFAULT);
    bool ok = true;
    for (std::uint64_t at = m_layout.firstRecord; ok && inside(at, 6, m_size);) {
        const std::uint64_t words = u32(m_data + at);
        Record r;
        r.function = u16(m_data + at + 4);
        // The same tests in the same order as in recordsSound, so that both walks see the same
        // records.
        if (words < 3 || !inside(at, words * 2, m_size)) {
            ok = false;
            break;
        }
        if (r.function == fn::eof)
            break;
        r.p = m_data + at + 6;
        r.bytes = std::size_t(words * 2 - 6);
        // The clip a record sets holds from the next one on: it is put in place before any path.
        if (draws(r.function))
            applyClip();
        // Each record costs at least 1, so a long file of records without drawing is bounded too.
        // A refusal ends the loop and fails the whole picture.
        ok = spend(1) && record(r);
        at += words * 2;
    }
    cairo_restore(m_cr);
    // cairo keeps its first error and ignores later drawing, so one look at the end finds a
    // failure anywhere in the playing.
    return ok && cairo_status(m_cr) == CAIRO_STATUS_SUCCESS;
}

} // namespace

bool wmfPictureSize(const std::uint8_t* data, std::size_t size, int* width, int* height)
{
    Layout layout;
    // The whole file is checked, not just its header, so a size is given only for a file that
    // playWmf would accept. On false the outputs are left untouched.
    if (!readLayout(data, size, &layout))
        return false;
    *width = int(layout.pixelsWide);
    *height = int(layout.pixelsHigh);
    return true;
}

bool playWmf(const std::uint8_t* data, std::size_t size, cairo_t* cr, int width, int height)
{
    Layout layout;
    // The size may differ from the one wmfPictureSize gives: the frame is stretched to whatever is
    // asked for, within the limits. False can also come after part of the picture was drawn, so
    // the surface counts only after true.
    if (!cr || !readLayout(data, size, &layout) || !pictureLimits::sizeAllowed(width, height))
        return false;
    Player player(data, size, layout, cr, width, height);
    return player.play();
}

} // namespace metafile
