/*
 * Builds small enhanced metafiles in memory, plays them onto a cairo surface and checks which
 * pixels were painted. The builder appends records in call order and then wraps them in a header
 * and an end-of-file record; that byte vector goes to the decoder, and the finished picture is
 * probed by its ink's bounds, by a pixel's colour or by its alpha. Order matters as it does in the
 * format: an object is created before it is selected, and mapping, clip and selection come before
 * the drawing they affect. Most tests are tables of named cases run through one loop. The last
 * ones damage or overload a file and expect it to be refused.
 */
#include "Played.h"

#include "decoder/EmfPlayer.h"
#include "decoder/Picture.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using played::Bytes;
using played::put16;
using played::put32;

// The float's bit pattern goes out through put32, so it gets the same byte order as the integer
// fields. 1.0f becomes 0x3F800000, the value the pattern blit case below writes directly as an
// integer.
void putFloat(Bytes* b, float f)
{
    std::uint32_t bits;
    // Copying the bytes avoids reading a float through an integer pointer, which the language
    // leaves undefined.
    std::memcpy(&bits, &f, 4);
    put32(b, bits);
}

// Colours as the format holds them: red in the low byte.
constexpr std::uint32_t red = 0x0000FF, green = 0x00FF00, blue = 0xFF0000, odd = 0x563412;
// The high bit marks a stock object, which exists without a create record and takes no slot in the
// file's own object table.
constexpr std::uint32_t stockNullPen = 0x80000008, stockGrayBrush = 0x80000002;

// A colour as a bitmap's pixel stores it: the bytes of blue, green and red, from the lowest.
std::uint32_t bgr(std::uint32_t c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }

// A bitmap as the records carry it: its header with the colours, and its pixels.
struct Dib {
    // The two parts are kept apart because a bitmap record gives a separate offset and size for
    // each. `info` holds the header, then any colour masks, then the colour table.
    Bytes info, bits;
};

// rows: from the top, each of `width` pixels, given as the stored values (indices, or the pixel's
// bytes as the depth packs them) and packed here into 32-bit aligned rows.
Dib dib(int width, int height, int depth, const std::vector<std::uint32_t>& table, const std::vector<std::vector<std::uint32_t>>& rows,
        bool topDown = false, std::uint32_t compression = 0, const std::vector<std::uint32_t>& masks = {})
{
    // Nothing here checks the arguments: `rows` needs at least `height` rows of at least `width`
    // values, or the indexing runs off the vectors.
    Dib d;
    // The header's own size, 40 bytes; a reader finds the masks or the colour table right after
    // it.
    put32(&d.info, 40);
    put32(&d.info, std::uint32_t(width));
    // The sign of the height carries the row order: negative means that the first stored row is
    // the top one.
    put32(&d.info, std::uint32_t(topDown ? -height : height));
    put16(&d.info, 1);
    put16(&d.info, depth);
    put32(&d.info, compression);
    put32(&d.info, 0);
    // Pixels per metre, about 72 an inch: 2835 * 0.0254 = 72.01.
    put32(&d.info, 2835);
    put32(&d.info, 2835);
    // The number of colour table entries; the direct depths pass an empty table and so write 0.
    put32(&d.info, std::uint32_t(table.size()));
    put32(&d.info, 0);
    // The masks have to come before the table, directly after the 40 bytes of the header. They are
    // written as given, without the swap of red and blue that the table's entries get.
    for (std::uint32_t m : masks)
        put32(&d.info, m);
    for (std::uint32_t c : table)
        put32(&d.info, (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF));  // RGBQUAD: blue first
    // Bytes in a row, rounded up to whole 32-bit words. Two pixels of 24 bits are 48 bits: (48 +
    // 31) / 32 = 2 words, so 8 bytes, of which the last two are padding.
    const int stride = (width * depth + 31) / 32 * 4;
    for (int y = 0; y < height; ++y) {
        // The caller lists rows from the top, so a bottom-up bitmap takes them in reverse: with a
        // height of 2, the first row stored is rows[1].
        const std::vector<std::uint32_t>& row = rows[std::size_t(topDown ? y : height - 1 - y)];
        // The zeros matter twice: pixels below 8 bits are ORed into shared bytes, and the padding
        // at the end of a row keeps this value.
        Bytes packed(std::size_t(stride), 0);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = row[std::size_t(x)];
            // Several pixels share a byte, the leftmost in the highest bits. At 4 bits, pixel 0 is
            // shifted by 8 - 4 - 0 = 4 and pixel 1 by 8 - 4 - 4 = 0. The other depths write whole
            // bytes, the lowest first.
            if (depth < 8)
                packed[std::size_t(x * depth / 8)] |= std::uint8_t(v << (8 - depth - x * depth % 8));
            else
                for (int i = 0; i < depth / 8; ++i)
                    packed[std::size_t(x * depth / 8 + i)] = std::uint8_t(v >> (8 * i));
        }
        d.bits.insert(d.bits.end(), packed.begin(), packed.end());
    }
    return d;
}

// An enhanced metafile's records, each as the format writes it: its type, its size, then its
// fields. The reference device has 96 pixels an inch, so that a picture pixel is a device pixel.
struct Emf {
    // Only the records added so far. The header and the end-of-file record are made in file(),
    // since the header needs the final size and count.
    Bytes records;
    std::uint32_t count = 0;
    // The size of the object table that the header declares. Slot 0 is reserved, so a file's own
    // objects use 1 to 15; the refusal tests use 0 and 16 as the nearest bad indices.
    int handles = 16;

    // Each builder method below ends here, directly or through another one. `tail` follows the
    // fixed fields and holds what is not a plain list of 32-bit integers. Returning the object
    // itself lets a file be written as one chain of calls.
    Emf& add(std::uint32_t type, std::initializer_list<std::int32_t> fields, const Bytes& tail = {})
    {
        Bytes r;
        put32(&r, type);
        // Holds the place of the size, which is known only once the tail and its padding are in.
        put32(&r, 0);
        for (std::int32_t f : fields)
            put32(&r, std::uint32_t(f));
        r.insert(r.end(), tail.begin(), tail.end());
        // A record's size has to be a multiple of four, or the next record would start off a word
        // boundary. The padding is counted in the size.
        while (r.size() % 4)
            r.push_back(0);
        const auto n = std::uint32_t(r.size());
        // The size goes into bytes 4 to 7, lowest byte first. It takes in the type and the size
        // field themselves, so a record with one field, such as mapMode, is 12 bytes.
        for (int i = 0; i < 4; ++i)
            r[std::size_t(4 + i)] = std::uint8_t(n >> (8 * i));
        records.insert(records.end(), r.begin(), r.end());
        ++count;
        return *this;
    }

    // The file: a frame of width x height pixels at 96 dpi from `left`, `top` (hundredths of a
    // millimetre), the records and the end-of-file record.
    Bytes file(int width = 120, int height = 120, int left = 0, int top = 0) const
    {
        // A header of 108 bytes. The refusal tests patch it by offset: the frame starts at 24, the
        // signature is at 40 and the device's millimetres are at 80, so a field added or moved
        // here shifts what they damage.
        Bytes f;
        put32(&f, 1);
        put32(&f, 108);
        // The bounds are inclusive device pixels, hence the width and height less one.
        for (int v : {0, 0, width - 1, height - 1})
            put32(&f, std::uint32_t(v));
        // Pixels turned into hundredths of a millimetre; adding 48, half the divisor, rounds to
        // the nearest. 120 pixels are 120 * 2540 / 96 = 3175.
        for (int v : {left, top, left + (width * 2540 + 48) / 96, top + (height * 2540 + 48) / 96})
            put32(&f, std::uint32_t(v));
        put32(&f, 0x464D4520);  // " EMF"
        put32(&f, 0x10000);
        // The whole file's size: this header, the records and the 20 bytes of the end-of-file
        // record.
        put32(&f, std::uint32_t(108 + records.size() + 20));
        // The two extra records are the header and the end-of-file record, which `count` leaves
        // out.
        put32(&f, count + 2);
        put16(&f, handles);
        put16(&f, 0);
        // Three empty description and palette fields, then the device's size: 960 pixels over 254
        // millimetres, which is 10 inches, so 96 pixels an inch. After three unused pixel format
        // fields the same size is given again in micrometres.
        for (int v : {0, 0, 0, 960, 960, 254, 254, 0, 0, 0, 254000, 254000})
            put32(&f, std::uint32_t(v));
        f.insert(f.end(), records.begin(), records.end());
        // The end-of-file record: type 14, 20 bytes long, no palette entries. Its size is repeated
        // as its last word.
        for (int v : {14, 20, 0, 16, 20})
            put32(&f, std::uint32_t(v));
        return f;
    }

    Emf& mapMode(int mode) { return add(17, {mode}); }
    Emf& windowExt(int x, int y) { return add(9, {x, y}); }
    Emf& windowOrg(int x, int y) { return add(10, {x, y}); }
    Emf& viewportExt(int x, int y) { return add(11, {x, y}); }
    Emf& viewportOrg(int x, int y) { return add(12, {x, y}); }
    // `mode` says how the matrix joins the current one: 4 sets it, 1 resets to the identity, 2
    // multiplies on the left and 3 on the right. With 1 the six numbers have no effect.
    Emf& world(float m11, float m12, float m21, float m22, float dx, float dy, int mode = 4)
    {
        // The six floats and the mode travel in the tail, because the field list takes only
        // integers.
        Bytes x;
        for (float v : {m11, m12, m21, m22, dx, dy})
            putFloat(&x, v);
        put32(&x, std::uint32_t(mode));
        return add(36, {}, x);
    }
    Emf& save() { return add(33, {}); }
    // A negative number counts back from the latest save, so -1 undoes one. A positive one names a
    // level from the outside: restore(1) after two saves undoes both.
    Emf& restore(int which = -1) { return add(34, {which}); }
    Emf& select(std::uint32_t index) { return add(37, {std::int32_t(index)}); }
    Emf& deleteObject(std::uint32_t index) { return add(40, {std::int32_t(index)}); }
    Emf& brush(int index, std::uint32_t colour, int style = 0, int hatch = 0) { return add(39, {index, style, std::int32_t(colour), hatch}); }
    // The width is stored as a point, whose second coordinate means nothing for a pen; that is the
    // 0 before the colour.
    Emf& pen(int index, int style, int width, std::uint32_t colour) { return add(38, {index, style, width, 0, std::int32_t(colour)}); }
    // The extended pen record. The four zeros after the index say that there is no pattern bitmap,
    // 0x10000 marks the pen as geometric, so its width is in logical units, and the last 0 says
    // that no dash lengths follow.
    Emf& geometricPen(int index, int style, int width, std::uint32_t colour) { return add(95, {index, 0, 0, 0, 0, 0x10000 | style, width, 0, std::int32_t(colour), 0, 0}); }
    Emf& rectangle(int left, int top, int right, int bottom) { return add(43, {left, top, right, bottom}); }
    Emf& moveTo(int x, int y) { return add(27, {x, y}); }
    Emf& lineTo(int x, int y) { return add(54, {x, y}); }
    Emf& polygon(std::initializer_list<std::pair<int, int>> points, std::uint32_t type = 3)
    {
        // The tail is the point count and then 32-bit coordinate pairs. The bounds in the fixed
        // fields are the empty rectangle 0, 0, -1, -1, as in the other drawing records here.
        Bytes tail;
        put32(&tail, std::uint32_t(points.size()));
        for (const auto& [x, y] : points) {
            put32(&tail, std::uint32_t(x));
            put32(&tail, std::uint32_t(y));
        }
        return add(type, {0, 0, -1, -1}, tail);
    }
    Emf& beginPath() { return add(59, {}); }
    Emf& endPath() { return add(60, {}); }
    // Between beginPath and endPath the rectangle is collected as an outline and not painted.
    // clipPath then uses up that path, so each clipPath needs a path of its own before it.
    Emf& rectanglePath(int left, int top, int right, int bottom) { return beginPath().rectangle(left, top, right, bottom).endPath(); }
    Emf& clipPath(int mode) { return add(67, {mode}); }
    // A region in device units: its rectangles after the region's header.
    Emf& clipRegion(int mode, std::initializer_list<std::array<int, 4>> rects)
    {
        // A header of eight words (its size of 32, the type, the count, the bytes of rectangles
        // and four bounds), followed by 16 bytes for each rectangle. Two rectangles make 32 + 32 =
        // 64 bytes.
        Bytes region;
        for (int v : {32, 1, int(rects.size()), int(rects.size()) * 16, 0, 0, 0, 0})
            put32(&region, std::uint32_t(v));
        for (const auto& r : rects)
            for (int v : r)
                put32(&region, std::uint32_t(v));
        return add(75, {int(region.size()), mode}, region);
    }
    // The picture filled with a colour, the clip aside: a rectangle without an outline.
    Emf& fillAll(std::uint32_t colour, int index = 1)
    {
        // The rectangle reaches far past the picture, so it still covers it after the origins the
        // cases shift. The brush takes slot `index`: a case with an object of its own in slot 1
        // needs another number here.
        return select(stockNullPen).brush(index, colour).select(std::uint32_t(index)).rectangle(-1000, -1000, 100000, 100000);
    }
    Emf& redRectangle(int left, int top, int right, int bottom) { return select(stockNullPen).brush(1, red).select(1).rectangle(left, top, right, bottom); }
    // A negative height gives the em and a positive one the whole cell. The escapement is in
    // tenths of a degree and is written twice, the second time as the characters' orientation.
    Emf& font(int index, int height, const std::u16string& face, int weight = 400, int escapement = 0)
    {
        Bytes lf;
        for (int v : {height, 0, escapement, escapement, weight})
            put32(&lf, std::uint32_t(v));
        for (int i = 0; i < 8; ++i)
            lf.push_back(i == 3 ? 1 : 0);  // DEFAULT_CHARSET
        // The face name is a fixed field of 32 UTF-16 units filled up with zeros; a name of at
        // most 31 units keeps its terminator.
        for (int i = 0; i < 32; ++i)
            put16(&lf, i < int(face.size()) ? face[std::size_t(i)] : 0);
        return add(82, {index}, lf);
    }
    Emf& textAlign(int align) { return add(22, {align}); }
    Emf& textColour(std::uint32_t c) { return add(24, {std::int32_t(c)}); }
    Emf& transparentBackground() { return add(18, {1}); }
    Emf& text(int x, int y, const std::u16string& s, const std::vector<int>& dx = {}, int options = 0, std::array<int, 4> rect = {0, 0, -1, -1})
    {
        // The string starts after the type, the size and 17 fields: 8 + 17 * 4 = 76. An odd number
        // of characters gets one more unit so that the advances start on a word: "III" takes 6 + 2
        // = 8 bytes, which puts them at 84. Changing the number of fields below means changing 76
        // too.
        const int stringAt = 76, stringBytes = int(s.size()) * 2 + int(s.size() % 2) * 2;
        Bytes tail;
        for (char16_t c : s)
            put16(&tail, c);
        if (s.size() % 2)
            put16(&tail, 0);
        // One advance for each character is expected when any are given; with none, the offset in
        // the record stays 0.
        for (int d : dx)
            put32(&tail, std::uint32_t(d));
        return add(84, {0, 0, -1, -1, 1, 0, 0, x, y, int(s.size()), stringAt, options, rect[0], rect[1], rect[2], rect[3], dx.empty() ? 0 : stringAt + stringBytes},
                   tail);
    }
    // The bitmap stretched over a destination rectangle, with a raster operation.
    Emf& stretchDib(const Dib& d, int x, int y, int w, int h, int sourceWidth, int sourceHeight, std::uint32_t rop = 0xCC0020, int usage = 0)
    {
        // The header with its colours and then the pixels form the tail, in the order the two
        // offsets below describe.
        Bytes tail = d.info;
        tail.insert(tail.end(), d.bits.begin(), d.bits.end());
        // 80 is the type, the size and 18 fields: 8 + 18 * 4. Offsets count from the start of the
        // record, not of the tail. The source rectangle's corner is fixed at 0, 0; only its size
        // can be chosen.
        const int infoAt = 80, bitsAt = 80 + int(d.info.size());
        return add(81, {0, 0, -1, -1, x, y, 0, 0, sourceWidth, sourceHeight, infoAt, int(d.info.size()), bitsAt, int(d.bits.size()), usage,
                        std::int32_t(rop), w, h},
                   tail);
    }
};

using played::Ink;
using played::inkOf;
using played::Picture;

// Takes the route of a full decode: the size is asked for first and the picture is then drawn at
// that size. When the size is refused nothing is drawn, and the caller sees that in the picture's
// flags.
Picture play(const Bytes& file)
{
    Picture p;
    p.sized = metafile::emfPictureSize(file.data(), file.size(), &p.width, &p.height);
    // The lambda reads the width and height when it runs, so they have to be filled in by the call
    // above before drawing starts.
    if (p.sized)
        played::draw(&p, [&](cairo_t* cr) { return metafile::playEmf(file.data(), file.size(), cr, p.width, p.height); });
    return p;
}

// Reports only whether the player accepts the file. It skips the size query and uses a fixed
// surface of 120 x 120, so the answer comes from playEmf alone, even for a file whose header gives
// no usable size.
bool plays(const Bytes& file)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 120);
    cairo_t* cr = cairo_create(surface);
    const bool ok = metafile::playEmf(file.data(), file.size(), cr, 120, 120);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return ok;
}

// Each case draws one red rectangle through a mapping and compares the ink's edges with a result
// worked out by hand. For Inkscape's units 125 * 100 / 1250 = 10. The two multiplied transforms
// differ in order: on the left x = 20 is doubled and then moved, 20 * 2 + 10 = 50; on the right it
// is moved and then doubled, (20 + 10) * 2 = 60.
TEST(EmfPlayer, TheMappingPutsARectangleWhereTheFormatSays)
{
    const struct {
        const char* name;
        Bytes file;
        // For the modes that count upwards the top comes from the larger logical y: 500
        // thousandths of an inch are 48 pixels, so with the origin at 120 the top is 72.
        int left, top, right, bottom;  // on the picture
    } cases[] = {
        {"the text mode: a unit a device pixel", Emf().redRectangle(10, 20, 60, 40).file(), 10, 20, 60, 40},
        // Inkscape: 1200 units an inch through the identity world transform.
        {"anisotropic, Inkscape's 12.5 units a pixel", Emf().mapMode(8).windowExt(1250, 1250).viewportExt(100, 100).redRectangle(125, 250, 750, 500).file(),
         10, 20, 60, 40},
        // LibreOffice: hundredths of a millimetre, 96 pixels to 2540 units.
        {"anisotropic, LibreOffice's hundredths of a millimetre", Emf().mapMode(8).viewportExt(96, 96).windowExt(2540, 2540).redRectangle(0, 0, 1270, 635).file(),
         0, 0, 48, 24},
        {"the extents are kept from the mode before", Emf().mapMode(8).windowExt(200, 200).viewportExt(100, 100).mapMode(7).redRectangle(0, 0, 100, 50).file(),
         0, 0, 50, 25},
        {"isotropic: the smaller scale both ways", Emf().mapMode(7).windowExt(100, 100).viewportExt(120, 60).redRectangle(0, 0, 100, 100).file(), 0, 0, 60, 60},
        {"the window's origin", Emf().windowOrg(-30, -10).redRectangle(0, 0, 20, 20).file(), 30, 10, 50, 30},
        {"the viewport's origin", Emf().viewportOrg(50, 60).redRectangle(0, 0, 20, 20).file(), 50, 60, 70, 80},
        {"a window turned upwards", Emf().mapMode(8).windowExt(120, -120).viewportExt(120, 120).windowOrg(0, 120).redRectangle(0, 0, 40, 30).file(),
         0, 90, 40, 120},
        {"the text mode ignores the extents", Emf().windowExt(10, 10).viewportExt(100, 100).redRectangle(10, 20, 60, 40).file(), 10, 20, 60, 40},
        // The fixed modes count upwards from the viewport's origin: an inch is 96 pixels.
        {"high English: a thousandth of an inch", Emf().mapMode(5).viewportOrg(0, 120).redRectangle(0, 0, 1000, 500).file(), 0, 72, 96, 120},
        {"low English: a hundredth of an inch", Emf().mapMode(4).viewportOrg(0, 120).redRectangle(0, 0, 50, 100).file(), 0, 24, 48, 120},
        {"twips", Emf().mapMode(6).viewportOrg(0, 120).redRectangle(0, 0, 1440, 720).file(), 0, 72, 96, 120},
        {"high metric: a hundredth of a millimetre", Emf().mapMode(3).viewportOrg(0, 120).redRectangle(0, 0, 2540, 1270).file(), 0, 72, 96, 120},
        {"low metric: a tenth of a millimetre", Emf().mapMode(2).viewportOrg(0, 120).redRectangle(0, 0, 254, 127).file(), 0, 72, 96, 120},
        {"the world transform, set", Emf().world(2, 0, 0, 2, 10, 5).redRectangle(0, 0, 20, 10).file(), 10, 5, 50, 25},
        {"the world transform, multiplied on the left", Emf().world(1, 0, 0, 1, 10, 0).world(2, 0, 0, 2, 0, 0, 2).redRectangle(0, 0, 20, 10).file(), 10, 0, 50, 20},
        {"the world transform, multiplied on the right", Emf().world(1, 0, 0, 1, 10, 0).world(2, 0, 0, 2, 0, 0, 3).redRectangle(0, 0, 20, 10).file(), 20, 0, 60, 20},
        {"the world transform, reset", Emf().world(2, 0, 0, 2, 10, 5).world(1, 0, 0, 1, 0, 0, 1).redRectangle(0, 0, 20, 10).file(), 0, 0, 20, 10},
        {"a singular world transform is refused", Emf().world(0, 0, 0, 0, 10, 5).redRectangle(0, 0, 20, 10).file(), 0, 0, 20, 10},
        {"a restored state takes its mapping back", Emf().save().viewportOrg(50, 50).restore().redRectangle(0, 0, 20, 10).file(), 0, 0, 20, 10},
        {"the viewport's extent scaled by 1/2",
         Emf().mapMode(8).windowExt(100, 100).viewportExt(100, 100).add(31, {1, 2, 1, 2}).redRectangle(0, 0, 100, 100).file(), 0, 0, 50, 50},
        // The frame starts 10 pixels into the reference device: so does the picture.
        {"a frame off the device's origin", Emf().redRectangle(10, 10, 30, 30).file(120, 120, 265, 265), 0, 0, 20, 20},
    };
    for (const auto& c : cases) {
        // Names the case in a failure message. The ASSERT lines leave the whole test at the first
        // failure, so the cases after it do not run.
        SCOPED_TRACE(c.name);
        const Picture p = play(c.file);
        ASSERT_TRUE(p.played);
        const Ink ink = inkOf(p);
        // Without any ink the edges would mean nothing, so this has to hold before they are
        // compared.
        ASSERT_TRUE(ink.any());
        // A pixel of tolerance on each edge allows for rounding and for partly covered pixels.
        EXPECT_NEAR(ink.left, c.left, 1.0);
        EXPECT_NEAR(ink.top, c.top, 1.0);
        EXPECT_NEAR(ink.right, c.right, 1.0);
        EXPECT_NEAR(ink.bottom, c.bottom, 1.0);
    }
}

// The picture filled red after a clip; where the red lands.
TEST(EmfPlayer, AClipCutsWhatFollowsAndRestoringLiftsIt)
{
    // `red` true asks for exactly red at that pixel, false for a fully clear one.
    struct Probe {
        int x, y;
        bool red;
    };
    // Takes the builder by value and returns a copy, so it extends a chain without touching the
    // original. The circle has its centre at 60, 60 and a radius of 40: the corner point 25, 25 is
    // about 49 away and outside, while 60, 22 is 38 away and inside.
    const auto circlePath = [](Emf e) { return e.beginPath().add(42, {20, 20, 100, 100}).endPath(); };
    // Clip paths and regions share the mode numbers: 1 and, 2 or, 3 xor, 4 diff, 5 copy. In the
    // xor case the squares 0 to 60 and 30 to 90 overlap from 30 to 60, so the probe at 45, 45 is
    // in both and stays clear.
    const struct {
        const char* name;
        Emf clip;
        std::vector<Probe> probes;
    } cases[] = {
        {"a clip path cuts what follows", Emf().rectanglePath(20, 20, 60, 60).clipPath(5), {{40, 40, true}, {10, 10, false}, {80, 40, false}}},
        {"restoring the state lifts it", Emf().save().rectanglePath(20, 20, 60, 60).clipPath(5).restore(), {{40, 40, true}, {10, 10, true}, {80, 80, true}}},
        {"an absolute restore lifts it too", Emf().save().save().rectanglePath(20, 20, 60, 60).clipPath(5).restore(1), {{10, 10, true}}},
        {"a second path, and: their intersection", Emf().rectanglePath(20, 20, 60, 60).clipPath(5).rectanglePath(40, 40, 100, 100).clipPath(1),
         {{50, 50, true}, {30, 30, false}, {80, 80, false}}},
        {"or: their union", Emf().rectanglePath(0, 0, 30, 30).clipPath(5).rectanglePath(60, 60, 90, 90).clipPath(2),
         {{10, 10, true}, {70, 70, true}, {45, 45, false}, {10, 70, false}}},
        {"xor: either but not both", Emf().rectanglePath(0, 0, 60, 60).clipPath(5).rectanglePath(30, 30, 90, 90).clipPath(3),
         {{10, 10, true}, {80, 80, true}, {45, 45, false}}},
        {"diff: a round hole", circlePath(Emf().rectanglePath(0, 0, 120, 120).clipPath(5)).clipPath(4), {{5, 5, true}, {60, 60, false}, {25, 25, true}}},
        {"a round clip", circlePath(Emf()).clipPath(5), {{60, 60, true}, {25, 25, false}, {60, 22, true}}},
        {"intersect with a rectangle", Emf().add(30, {20, 20, 60, 60}), {{40, 40, true}, {10, 10, false}, {70, 40, false}}},
        {"exclude a rectangle", Emf().add(29, {20, 20, 60, 60}), {{40, 40, false}, {10, 10, true}, {70, 40, true}}},
        {"a region of two rectangles", Emf().clipRegion(5, {{0, 0, 30, 30}, {60, 60, 90, 90}}), {{10, 10, true}, {70, 70, true}, {45, 45, false}}},
        {"a region reset by a copy of none", Emf().clipRegion(5, {{0, 0, 30, 30}}).add(75, {0, 5}), {{70, 70, true}}},
        {"an empty region lets nothing through", Emf().clipRegion(5, {}), {{10, 10, false}, {70, 70, false}}},
        {"a region outside the clip", Emf().add(30, {0, 0, 60, 120}).clipRegion(4, {{30, 0, 120, 60}}), {{10, 10, true}, {40, 10, false}, {40, 80, true}, {80, 80, false}}},
        // The meta region stays under every later clip: a copy replaces the clip only.
        {"the meta region holds under a copy", Emf().add(30, {0, 0, 60, 120}).add(28, {}).clipRegion(5, {{30, 0, 120, 120}}),
         {{45, 10, true}, {10, 10, false}, {80, 10, false}}},
        {"a clip in logical units follows the mapping", Emf().viewportOrg(30, 30).add(30, {0, 0, 30, 30}), {{40, 40, true}, {20, 20, false}, {70, 70, false}}},
        {"a region in device units does not", Emf().viewportOrg(30, 30).clipRegion(5, {{0, 0, 30, 30}}), {{10, 10, true}, {40, 40, false}}},
        {"an offset clip", Emf().add(30, {0, 0, 30, 30}).add(26, {60, 60}), {{70, 70, true}, {10, 10, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Emf e = c.clip;
        // The fill comes last, so the clip alone decides where red appears.
        const Picture p = play(e.fillAll(red).file());
        ASSERT_TRUE(p.played);
        for (const Probe& probe : c.probes) {
            SCOPED_TRACE(testing::Message() << "at " << probe.x << ", " << probe.y);
            if (probe.red)
                EXPECT_EQ(p.colourRef(probe.x, probe.y), red);
            else
                EXPECT_EQ(p.alpha(probe.x, probe.y), 0);
        }
    }
}

// "H" sits on its baseline and has no descender: its ink ends where the baseline is. In
// DejaVu Sans the cell's ascent is 0.928 em and its descent 0.236 em, the capital 0.729 em high.
TEST(EmfPlayer, TextLandsWhereItsAlignmentPutsIt)
{
    // `baseline` is positive downwards. At TA_TOP the baseline lies an ascent below the reference
    // point: 0.928 * 40 = 37, so "H" ends near y = 97. For a cell height of 40 the em is 40 /
    // 1.164 = 34.4, where 1.164 is the ascent and the descent together.
    const struct {
        const char* name;
        int height, align;
        double baseline;  // below the reference point, in pixels
        double capital;   // the height of "H"
    } cases[] = {
        {"TA_BASELINE: the reference point is on the baseline", -40, 24, 0, 0.729 * 40},
        {"TA_TOP: the reference point is the top of the cell", -40, 0, 0.928 * 40, 0.729 * 40},
        {"TA_BOTTOM: the reference point is the bottom of the cell", -40, 8, -0.236 * 40, 0.729 * 40},
        // A positive height is the cell's: the em is that much smaller.
        {"a cell height: the em is the cell less its leading", 40, 24, 0, 0.729 * 40 / 1.164},
        {"a cell height at TA_TOP", 40, 0, 0.928 * 40 / 1.164, 0.729 * 40 / 1.164},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The numbers hold only for DejaVu Sans. On a machine without it another face would be
        // substituted, and its proportions could fail the test.
        const Picture p = play(Emf().transparentBackground().font(1, c.height, u"DejaVu Sans").select(1).textAlign(c.align).text(20, 60, u"H").file());
        ASSERT_TRUE(p.played);
        const Ink ink = inkOf(p);
        ASSERT_TRUE(ink.any());
        EXPECT_NEAR(ink.bottom, 60 + c.baseline, 1.0);
        // The height takes in the error of two edges, so it gets more room than the single edge
        // above.
        EXPECT_NEAR(ink.bottom - ink.top, c.capital, 1.5);
    }
}

// "III" at 30 pixels an em with advances of 30: three thin stems over some 63 pixels. Each
// alignment's reference point is chosen so that the ink lies between 10 and 100 only where the
// alignment is followed.
TEST(EmfPlayer, TextRunsAlongItsAdvancesFromWhereItsAlignmentSays)
{
    // Three advances of 30 make a run of 90. Ending at 100 or centred on 55, it starts at 10, just
    // as the left-aligned one does. The turned text starts at y = 110 and ends its run at 20.
    const struct {
        const char* name;
        int align, escapement, x, y;
    } cases[] = {
        {"TA_LEFT: from the reference point", 24, 0, 10, 60},
        {"TA_RIGHT: up to it", 24 | 2, 0, 100, 60},
        {"TA_CENTER: around it", 24 | 6, 0, 55, 60},
        {"an escapement of 90 degrees runs upwards", 24, 900, 30, 110},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture p = play(Emf()
                                   .transparentBackground()
                                   .font(1, -30, u"DejaVu Sans", 400, c.escapement)
                                   .select(1)
                                   .textAlign(c.align)
                                   .text(c.x, c.y, u"III", {30, 30, 30})
                                   .file());
        ASSERT_TRUE(p.played);
        const Ink ink = inkOf(p);
        ASSERT_TRUE(ink.any());
        // Turned by 90 degrees the run is vertical, so the long and the short side change places
        // in the checks.
        if (c.escapement) {
            EXPECT_GE(ink.top, 10);
            EXPECT_LE(ink.bottom, 100 + 20);
            // The first and the last stem are two advances apart, 60 pixels, and the stem's own
            // width brings the ink above that. The font's own narrower spacing would fall short.
            EXPECT_GT(ink.bottom - ink.top, 60);
            EXPECT_LT(ink.right - ink.left, 30);
        } else {
            EXPECT_GE(ink.left, 10);
            EXPECT_LE(ink.right, 100);
            EXPECT_GT(ink.right - ink.left, 60);
            EXPECT_LT(ink.bottom - ink.top, 30);
        }
    }
}

// The colour `odd` has three different bytes, 0x12, 0x34 and 0x56, so exchanging red and blue
// anywhere on the way gives 0x123456 and fails. Plain red or grey would miss some such mistakes.
TEST(EmfPlayer, ColoursArePaintedExactly)
{
    // An 8-bit bitmap whose one pixel is the palette's entry 1.
    const Dib eightBit = dib(1, 1, 8, {0, odd}, {{1}});
    // A logical palette: the version, the count and two entries with red in the low byte. The
    // brush colour 0x01000001 then means entry 1 and not a colour, so it comes out as `odd`.
    Bytes palette;
    put16(&palette, 0x300);
    put16(&palette, 2);
    put32(&palette, 0);
    put32(&palette, odd);
    const struct {
        const char* name;
        Emf e;
        int x, y;
        // Wider than a colour and signed, so that -1 can stand for a pixel left unpainted without
        // clashing with black, which is 0.
        std::int64_t colour;
    } cases[] = {
        {"a solid brush", Emf().fillAll(odd), 60, 60, odd},
        {"a stock brush", Emf().select(stockNullPen).select(stockGrayBrush).rectangle(0, 0, 120, 120), 60, 60, 0x808080},
        {"a wide pen", Emf().pen(1, 0, 20, odd).select(1).moveTo(0, 60).lineTo(120, 60), 60, 60, odd},
        {"a brush by palette index", Emf().add(49, {2}, palette).add(48, {2}).fillAll(0x01000001), 60, 60, odd},
        {"a pattern blit", Emf().brush(1, odd).select(1).add(76, {0, 0, -1, -1, 0, 0, 120, 120, 0xF00021, 0, 0, 0x3F800000, 0, 0, 0x3F800000, 0, 0, 0, 0, 0, 0, 0, 0}),
         60, 60, odd},
        {"a bitmap's colour table", Emf().stretchDib(eightBit, 0, 0, 120, 120, 1, 1), 60, 60, odd},
        {"text", Emf().transparentBackground().textColour(odd).font(1, -100, u"DejaVu Sans", 900).select(1).textAlign(24).text(10, 110, u"\u2588"), 50, 60, odd},
        {"a hatched brush's lines", Emf().select(stockNullPen).brush(1, odd, 2, 0).select(1).rectangle(0, 0, 120, 120), 60, 4, odd},
        {"a hatched brush's gaps are clear", Emf().transparentBackground().select(stockNullPen).brush(1, odd, 2, 0).select(1).rectangle(0, 0, 120, 120), 60, 3, -1},
        {"R2_NOP draws nothing", Emf().add(20, {11}).fillAll(odd), 60, 60, -1},
        {"R2_BLACK draws black", Emf().add(20, {1}).fillAll(odd), 60, 60, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Emf e = c.e;
        const Picture p = play(e.file());
        ASSERT_TRUE(p.played);
        EXPECT_EQ(p.colourRef(c.x, c.y), c.colour);
    }
}

// A line across the picture's middle, drawn from logical units that map there: how many pixels
// it covers at x = 60, counted by coverage.
TEST(EmfPlayer, PensAreAsWideAsTheirUnits)
{
    // Maps `units` logical units to `pixels` pixels on both axes. With 1250 to 100, a pen of 100
    // units is 100 * 100 / 1250 = 8 pixels wide, and y = 750 lands on row 60.
    const auto scaled = [](int units, int pixels) { return Emf().mapMode(8).windowExt(units, units).viewportExt(pixels, pixels); };
    const struct {
        const char* name;
        Emf e;
        int y, right;  // the line, in logical units
        double width;  // in pixels
    } cases[] = {
        {"an old-style pen of width 0 is a pixel", Emf().pen(1, 0, 0, blue).select(1), 60, 120, 1},
        {"an old-style pen in logical units", Emf().pen(1, 0, 10, blue).select(1), 60, 120, 10},
        {"a geometric pen in logical units", Emf().geometricPen(1, 0x200, 12, blue).select(1), 60, 120, 12},
        {"a geometric pen in Inkscape's units", scaled(1250, 100).geometricPen(1, 0x200, 100, blue).select(1), 750, 1500, 8},
        {"a cosmetic pen is a pixel whatever the mapping", scaled(10, 100).add(95, {1, 0, 0, 0, 0, 0, 1, 0, std::int32_t(blue), 0, 0}).select(1), 6, 12, 1},
        {"a geometric pen is never thinner than a pixel", scaled(1000, 1).geometricPen(1, 0x200, 1, blue).select(1), 60000, 120000, 1},
        {"the null pen draws nothing", Emf().pen(1, 5, 10, blue).select(1), 60, 120, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Emf e = c.e;
        const Picture p = play(e.moveTo(0, c.y).lineTo(c.right, c.y).file());
        ASSERT_TRUE(p.played);
        // Adding up alpha down one column measures the width wherever the line falls: a line one
        // pixel wide that straddles two rows counts as two halves, still 1.
        double covered = 0;
        for (int row = 0; row < p.height; ++row)
            covered += p.alpha(60, row) / 255.0;
        EXPECT_NEAR(covered, c.width, 0.1);
    }
}

// A bitmap of 2 x 2 pixels, red and green above blue and white, stretched over the picture:
// each quarter shows its pixel's colour, the right way up.
TEST(EmfPlayer, BitmapsOfEveryDepthLandTheRightWayUp)
{
    // Every depth holds the same four colours except 1 bit, whose two-entry table allows only red
    // and green; its lower row is therefore green and red.
    const std::uint32_t white = 0xFFFFFF;
    const std::vector<std::uint32_t> table{red, green, blue, white};
    const std::vector<std::vector<std::uint32_t>> indices{{0, 1}, {2, 3}};
    // The same pixels as each depth packs them.
    auto rgb555 = [](std::uint32_t c) { return ((c & 0xFF) >> 3) << 10 | ((c >> 8 & 0xFF) >> 3) << 5 | ((c >> 16 & 0xFF) >> 3); };
    // The shifts match the masks passed with this bitmap: full red is 31 << 11 = 0xF800, full
    // green 63 << 5 = 0x07E0 and full blue 31 = 0x001F.
    auto rgb565 = [](std::uint32_t c) { return ((c & 0xFF) >> 3) << 11 | ((c >> 8 & 0xFF) >> 2) << 5 | ((c >> 16 & 0xFF) >> 3); };
    std::vector<std::vector<std::uint32_t>> direct24, direct16, direct565, direct32;
    for (const auto& row : indices) {
        direct24.emplace_back();
        direct16.emplace_back();
        direct565.emplace_back();
        direct32.emplace_back();
        // 24 and 32 bits take the same value, because dib() writes as many of its bytes as the
        // depth has. The fourth byte of a 32-bit pixel is therefore 0, and the pixel still has to
        // show its colour.
        for (std::uint32_t i : row) {
            direct24.back().push_back(bgr(table[i]));
            direct16.back().push_back(rgb555(table[i]));
            direct565.back().push_back(rgb565(table[i]));
            direct32.back().push_back(bgr(table[i]));
        }
    }
    // Masks are given in the order red, green, blue and take effect through compression 3 in the
    // calls below.
    const std::vector<std::uint32_t> masks565{0xF800, 0x07E0, 0x001F};
    const std::vector<std::uint32_t> masks32{0xFF0000, 0xFF00, 0xFF};
    const struct {
        const char* name;
        Dib d;
    } cases[] = {
        {"1 bit", dib(2, 2, 1, {red, green}, {{0, 1}, {1, 0}})},
        {"4 bits", dib(2, 2, 4, table, indices)},
        {"8 bits", dib(2, 2, 8, table, indices)},
        {"8 bits top-down", dib(2, 2, 8, table, indices, true)},
        {"16 bits, 5-5-5", dib(2, 2, 16, {}, direct16)},
        {"16 bits, 5-6-5 masks", dib(2, 2, 16, {}, direct565, false, 3, masks565)},
        {"24 bits", dib(2, 2, 24, {}, direct24)},
        {"24 bits top-down", dib(2, 2, 24, {}, direct24, true)},
        {"32 bits", dib(2, 2, 32, {}, direct32)},
        {"32 bits with masks", dib(2, 2, 32, {}, direct32, true, 3, masks32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture p = play(Emf().stretchDib(c.d, 0, 0, 120, 120, 2, 2).file());
        ASSERT_TRUE(p.played);
        // Nearer the corners than the middle, where smoothing takes from one pixel only.
        const bool mono = std::string(c.name) == "1 bit";
        // The comparison is exact for 16 bits too, so a full 5-bit channel has to widen from 31 to
        // 255; a bare shift would give 248.
        EXPECT_EQ(p.colourRef(15, 15), red);
        EXPECT_EQ(p.colourRef(105, 15), green);
        EXPECT_EQ(p.colourRef(15, 105), mono ? green : blue);
        EXPECT_EQ(p.colourRef(105, 105), mono ? red : white);
    }
}

// A source rectangle counts its rows from the bottom of a bitmap stored bottom-up and from the
// top of one stored top-down: the row given is the same pixel row either way.
TEST(EmfPlayer, ASourceRectangleCountsRowsAsTheBitmapIsStored)
{
    // The source rectangle below takes one row of these two, so the whole picture shows a single
    // colour and tells which row was read.
    const std::vector<std::vector<std::uint32_t>> rows{{bgr(red)}, {bgr(blue)}};  // red above blue
    const struct {
        const char* name;
        bool topDown;
        std::int64_t colour;
    } cases[] = {
        {"bottom-up: row 0 is the bottom one", false, blue},
        {"top-down: row 0 is the top one", true, red},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture p = play(Emf().stretchDib(dib(1, 2, 24, {}, rows, c.topDown), 0, 0, 120, 120, 1, 1).file());
        ASSERT_TRUE(p.played);
        EXPECT_EQ(p.colourRef(60, 60), c.colour);
    }
}

// LibreOffice draws a bitmap with a see-through part as a mask ORed in and the image ANDed over
// it: on a clear picture the see-through part stays clear.
TEST(EmfPlayer, AMaskAndItsImageLeaveTheRestClear)
{
    // On the left, white ORed in gives white and ANDing red over it leaves red. On the right,
    // black ORed onto a clear picture changes nothing, and ANDing white keeps what is there, so it
    // stays clear.
    const std::uint32_t white = 0xFFFFFF, black = 0;
    const Dib mask = dib(2, 1, 24, {}, {{bgr(white), bgr(black)}});
    const Dib image = dib(2, 1, 24, {}, {{bgr(red), bgr(white)}});
    // The order of the two matters: the mask has to be down before the image is ANDed over it,
    // since the image alone would meet only a clear picture.
    const Picture p = play(Emf().stretchDib(mask, 0, 0, 120, 120, 2, 1, 0xEE0086).stretchDib(image, 0, 0, 120, 120, 2, 1, 0x8800C6).file());
    ASSERT_TRUE(p.played);
    EXPECT_EQ(p.colourRef(30, 60), red);
    EXPECT_EQ(p.alpha(90, 60), 0);
}

// Overwrites four bytes, lowest first, in a copy of the bytes, so one good file can serve many
// damaged cases. `at` must leave room for four bytes; nothing checks it.
Bytes withField(Bytes file, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        file[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
    return file;
}

// A bitmap in JPEG or PNG is for printers: the record draws nothing and the rest still plays.
TEST(EmfPlayer, APrintersBitmapIsLeftOut)
{
    Dib png = dib(2, 2, 24, {}, {{0, 0}, {0, 0}});
    // Offset 16 of the bitmap's header is its compression field.
    png.info = withField(png.info, 16, 5);  // BI_PNG
    const Picture p = play(Emf().stretchDib(png, 0, 0, 120, 60, 2, 2).redRectangle(0, 60, 120, 120).file());
    ASSERT_TRUE(p.played);
    // The upper half belongs to the skipped bitmap and stays clear; the red below shows that the
    // records after it were still played.
    EXPECT_EQ(p.alpha(60, 30), 0);
    EXPECT_EQ(p.colourRef(60, 90), red);
}

// A small file with one of each kind of record that carries sizes, counts and offsets.
Emf everyKind()
{
    // The map mode record has to stay first, because the refusal test damages the record at offset
    // 108. Ten logical units are one pixel here, so 1200 span the picture.
    Emf e;
    e.mapMode(8).windowExt(1200, 1200).viewportExt(120, 120).save();
    e.pen(1, 0, 10, blue).select(1).brush(2, red).select(2).rectangle(0, 0, 600, 600);
    e.polygon({{0, 0}, {1200, 0}, {600, 1200}});
    e.rectanglePath(100, 100, 900, 900).clipPath(5).clipRegion(1, {{0, 0, 100, 100}});
    e.font(3, -200, u"DejaVu Sans").select(3).text(100, 600, u"Vorn", {100, 100, 100, 100});
    e.stretchDib(dib(2, 2, 8, {red, green}, {{0, 1}, {1, 0}}), 0, 0, 1200, 1200, 2, 2);
    // The restore undoes the selections made since the save, so the pen is no longer in use when
    // it is deleted.
    e.restore().deleteObject(1);
    return e;
}

TEST(EmfPlayer, HostileFilesAreRefused)
{
    const Bytes good = everyKind().file();
    // Shows that the undamaged file plays; without this a refusal below could have some other
    // cause.
    ASSERT_TRUE(plays(good));
    // Four bytes further on is that record's size, really 12; the cases put in a size beyond the
    // file, zero, and 13, which is not a multiple of four.
    const std::size_t first = 108;  // the first record after the header
    Bytes noEnd(good.begin(), good.end() - 20);
    // Two rows of 8 bytes, so 16 bytes of pixels. One copy below keeps only 8 of them, the other
    // claims a width of 100000.
    const Dib small = dib(2, 2, 24, {}, {{0, 0}, {0, 0}});
    Dib shortBits = small;
    shortBits.bits.resize(8);
    Dib huge = small;
    huge.info = withField(huge.info, 4, 100000);
    // The first cases patch the good file, the rest are single records that claim more than they
    // hold. The huge counts also test the arithmetic: 0x40000000 points of 8 bytes are 2^33 bytes,
    // which wraps to 0 in 32 bits. In the polygon case two counts of 3 need six points where three
    // are given.
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"a record past the end", withField(good, first + 4, 0x10000)},
        {"a record of no size", withField(good, first + 4, 0)},
        {"a record size not in whole words", withField(good, first + 4, 13)},
        {"no end-of-file record", noEnd},
        {"not an enhanced metafile", withField(good, 40, 0x12345678)},
        {"an empty frame", withField(good, 32, 0)},
        {"a device without millimetres", withField(good, 80, 0)},
        {"an object index past the table", Emf().brush(16, red).file()},
        {"object index 0", Emf().brush(0, red).file()},
        {"a selection past the table", Emf().select(9999).file()},
        {"a deletion past the table", Emf().deleteObject(9999).file()},
        {"a huge point count", Emf().add(3, {0, 0, -1, -1, 0x40000000, 0, 0, 10, 10}).file()},
        {"a huge 16-bit point count", Emf().add(86, {0, 0, -1, -1, 0x7FFFFFFF, 0}).file()},
        {"polygons counting more points than given", Emf().add(8, {0, 0, -1, -1, 2, 3, 3, 3, 0, 0, 1, 1, 2, 2}).file()},
        {"a huge polygon count", Emf().add(8, {0, 0, -1, -1, 0x7FFFFFFF, 1, 1, 0, 0}).file()},
        {"a bitmap with fewer pixels than it claims", Emf().stretchDib(shortBits, 0, 0, 10, 10, 2, 2).file()},
        {"a bitmap beyond the picture limits", Emf().stretchDib(huge, 0, 0, 10, 10, 2, 2).file()},
        {"a bitmap header outside its record", Emf().add(81, {0, 0, -1, -1, 0, 0, 0, 0, 2, 2, 4000, 40, 80, 16, 0, 0xCC0020, 10, 10}).file()},
        {"a text longer than its record", Emf().add(84, {0, 0, -1, -1, 1, 0, 0, 0, 0, 1000, 76, 0, 0, 0, -1, -1, 0}).file()},
        {"advances outside the record", Emf().add(84, {0, 0, -1, -1, 1, 0, 0, 0, 0, 2, 76, 0, 0, 0, -1, -1, 4000, 0x00410041}).file()},
        {"a region with more rectangles than it holds", Emf().add(75, {48, 5, 32, 1, 1000, 16000, 0, 0, 0, 0, 0, 0, 1, 1}).file()},
        {"a pen with more style entries than it holds", Emf().add(95, {1, 0, 0, 0, 0, 0x10007, 1, 0, 0, 0, 1000}).file()},
        {"a palette with more entries than it holds", Emf().add(49, {1, 0x7FFF0300}).file()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(plays(c.file));
    }
}

// Cut anywhere, a file has lost its end: it is refused, and nothing it still holds is read past.
TEST(EmfPlayer, EveryTruncationIsRefused)
{
    const Bytes good = everyKind().file();
    // Steps of one word run through each record boundary and the fields between. The full size is
    // left out; the longest cut lacks only the last word of the end-of-file record.
    for (std::size_t size = 0; size < good.size(); size += 4) {
        SCOPED_TRACE(testing::Message() << size << " bytes");
        // A vector of exactly this length, so that a memory checker can notice a read beyond the
        // cut.
        const Bytes cut(good.begin(), good.begin() + std::ptrdiff_t(size));
        EXPECT_FALSE(plays(cut));
    }
}

TEST(EmfPlayer, WorkIsBounded)
{
    // Saves past the bound are counted, not kept: the restores still pair with them.
    Emf deep;
    for (int i = 0; i < 100000; ++i)
        deep.save();
    // Moved at the deepest level, so the origin returns to 0 only if the restores bring the outer
    // state back.
    deep.viewportOrg(50, 50);
    for (int i = 0; i < 100000; ++i)
        deep.restore();
    const Picture p = play(deep.redRectangle(0, 0, 20, 10).file());
    ASSERT_TRUE(p.played);
    // An edge at 50 would mean that the moved origin had outlived its restores.
    EXPECT_EQ(inkOf(p).left, 0);

    // Each of these fills the whole picture: far more than any real picture paints.
    Emf heavy;
    heavy.select(stockNullPen).brush(1, red).select(1);
    // Each rectangle covers 480 * 480 = 230400 pixels, so the 20000 of them paint about 4.6
    // thousand million, although the file itself is small and well formed.
    for (int i = 0; i < 20000; ++i)
        heavy.rectangle(0, 0, 480, 480);
    // The frame is given the same 480 x 480 as the rectangles, so the picture does not cut their
    // area down.
    EXPECT_FALSE(play(heavy.file(480, 480)).played);
}

} // namespace
