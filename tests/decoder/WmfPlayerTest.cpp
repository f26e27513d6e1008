/*
 * Builds small Windows metafiles in memory, has the decoder size them and play them through cairo,
 * and checks the result. A test chains calls on Metafile, which append records, and plain() or
 * placeable() then puts headers in front and an end record behind. play() asks wmfPictureSize for
 * the dimensions and hands the same bytes to playWmf on a surface of that size; the tests then
 * compare single pixels or the rectangle that inkOf finds. Records take effect in the order they
 * were added, and the numbers given to select() follow the order in which pens, brushes and fonts
 * were created. The text tests rest on the proportions of DejaVu Sans, so they need that face
 * installed.
 */
#include "Played.h"

#include "decoder/WmfPlayer.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using played::Bytes;
using played::put16;
using played::put32;

// Each channel runs from 0 to 255. low() and high() do not mask, so a larger red would spill into
// green.
struct Rgb {
    int r, g, b;
};
// A COLORREF as the two words a record holds it in: red and green, then blue.
int low(Rgb c) { return c.r | c.g << 8; }
// For {255, 85, 0} low() gives 0x55FF and high() gives 0; a record stores the low word first.
int high(Rgb c) { return c.b; }

// A metafile's records, each as the format writes it: its size in words, its function, then its
// parameters (most coordinates in reverse, y before x).
struct Metafile {
    // Finished records back to back, without a header or an end record. plain() adds those to a
    // copy, so more records can still be added afterwards.
    Bytes records;
    // Counted in 16-bit words. It starts at 3 because the end record that plain() appends is that
    // long, so the header is right even for a metafile without other records.
    std::uint32_t longest = 3;

    // Appends one record and returns the metafile itself, so that calls can be chained. The tail
    // carries what is not a list of words, such as text, a font's bytes or a bitmap, and it
    // follows the parameters unchanged.
    Metafile& add(std::uint16_t function, std::initializer_list<int> words, const Bytes& tail = {})
    {
        Bytes r;
        // Holds the place of the size, which is known only once the parameters, the tail and the
        // padding are in.
        put32(&r, 0);
        put16(&r, function);
        for (int w : words)
            put16(&r, w);
        r.insert(r.end(), tail.begin(), tail.end());
        // Sizes count whole words, so an odd tail gets a zero byte. Without it the division below
        // would drop the last byte and the next record would start one byte late.
        if (r.size() % 2)
            r.push_back(0);
        const auto n = std::uint32_t(r.size() / 2);
        // Writes the size over the placeholder, low byte first. A window extent has 3 words of
        // size and function and 2 parameters, so it stores 5.
        for (int i = 0; i < 4; ++i)
            r[i] = std::uint8_t(n >> (8 * i));
        longest = std::max(longest, n);
        records.insert(records.end(), r.begin(), r.end());
        return *this;
    }

    // The file with the metafile's own header only.
    Bytes plain() const
    {
        Bytes body = records;
        // The end record is 3 words long: two for its size and one for function 0.
        put32(&body, 3);
        put16(&body, 0);  // EOF
        Bytes file;
        put16(&file, 1);
        put16(&file, 9);
        put16(&file, 0x0300);
        // The size in words of header, records and end record together. With a single window
        // extent that is 9 + 5 + 3 = 17.
        put32(&file, std::uint32_t(9 + body.size() / 2));
        put16(&file, 8);  // objects
        // This field begins at byte 12 of the file; the test of refused files overwrites it there
        // by position.
        put32(&file, longest);
        put16(&file, 0);
        file.insert(file.end(), body.begin(), body.end());
        return file;
    }

    // The file behind a placeable header: its frame in units of which `unitsPerInch` make an inch.
    Bytes placeable(int left, int top, int right, int bottom, int unitsPerInch) const
    {
        Bytes file;
        put32(&file, 0x9AC6CDD7);
        put16(&file, 0);
        for (int v : {left, top, right, bottom, unitsPerInch})
            put16(&file, v);
        put32(&file, 0);
        // The checksum is the XOR of the ten little-endian words before it, bytes 0 to 19, so it
        // has to be computed after the other fields are written. It lands in bytes 20 and 21 and
        // makes the placeable header 22 bytes long.
        int checksum = 0;
        for (std::size_t i = 0; i < 20; i += 2)
            checksum ^= file[i] | file[i + 1] << 8;
        put16(&file, checksum);
        const Bytes rest = plain();
        file.insert(file.end(), rest.begin(), rest.end());
        return file;
    }

    Metafile& mapMode(int mode) { return add(0x0103, {mode}); }
    // The wrappers from here on take x before y, as the tests read best, and swap the two for the
    // record.
    Metafile& windowOrg(int x, int y) { return add(0x020B, {y, x}); }
    Metafile& windowExt(int x, int y) { return add(0x020C, {y, x}); }
    Metafile& viewportOrg(int x, int y) { return add(0x020D, {y, x}); }
    Metafile& viewportExt(int x, int y) { return add(0x020E, {y, x}); }
    // The format stores a pen's width as a point, of which x is the width, hence the 0 after it.
    // Style 5 is the null pen, which draws no outline.
    Metafile& pen(int style, int width, Rgb c) { return add(0x02FA, {style, width, 0, low(c), high(c)}); }
    Metafile& brush(int style, Rgb c) { return add(0x02FC, {style, low(c), high(c), 0}); }
    // A new object takes the lowest free slot of the table. As no wrapper deletes objects, the
    // index is the number of pens, brushes and fonts added before it.
    Metafile& select(int index) { return add(0x012D, {index}); }
    Metafile& rectangle(int left, int top, int right, int bottom) { return add(0x041B, {bottom, right, top, left}); }
    Metafile& textAlign(int align) { return add(0x012E, {align}); }
    // The format starts with an opaque background behind text. Mode 1 turns that off; otherwise
    // the filled cell would count as ink and hide where the letters end.
    Metafile& transparentText() { return add(0x0102, {1}); }
    // A negative height gives the em, a positive one the whole cell. The character set decides how
    // the bytes of later text records turn into letters.
    Metafile& font(int height, const std::string& face, int charset = 0)
    {
        // The eight single-byte fields between the weight and the face name; the fourth is the
        // character set.
        Bytes tail{0, 0, 0, std::uint8_t(charset), 0, 0, 0, 0};
        tail.insert(tail.end(), face.begin(), face.end());
        // The face name has a fixed field of 32 bytes, filled up with zeros. A name of 32 bytes or
        // more would leave no room for the closing zero.
        tail.resize(8 + 32, 0);
        return add(0x02FB, {height, 0, 0, 0, 400}, tail);
    }
    Metafile& textOut(int x, int y, const std::string& text)
    {
        // The text comes between its count and its position, so it is padded to a whole word
        // before y and x follow. The count below is taken from the unpadded text, so "H" still
        // counts as 1.
        Bytes tail(text.begin(), text.end());
        if (tail.size() % 2)
            tail.push_back(0);
        put16(&tail, y);
        put16(&tail, x);
        return add(0x0521, {int(text.size())}, tail);
    }
    // A red rectangle without an outline: the pen and the brush are objects 0 and 1.
    Metafile& redRectangle(int left, int top, int right, int bottom)
    {
        // Selecting 0 and 1 is right only while the metafile has created no object before this
        // call. The null pen keeps the edges at the rectangle's own coordinates.
        return pen(5, 0, {0, 0, 0}).select(0).brush(0, {255, 0, 0}).select(1).rectangle(left, top, right, bottom);
    }
};

using played::Ink;
using played::inkOf;
using played::Picture;

// A picture as the decoder makes it: the size the file gives, then the records played onto it.
Picture play(const Bytes& file, int maxSide = 4096)
{
    // If the size is refused or a side exceeds maxSide, nothing is drawn: played stays false and
    // argb stays empty. A test therefore has to check played before it reads pixels.
    Picture p;
    p.sized = metafile::wmfPictureSize(file.data(), file.size(), &p.width, &p.height);
    if (p.sized && p.width <= maxSide && p.height <= maxSide)
        played::draw(&p, [&](cairo_t* cr) { return metafile::playWmf(file.data(), file.size(), cr, p.width, p.height); });
    return p;
}

// A placeable frame is measured at 96 pixels an inch and rounded: 2499 units at 1200 an inch are
// 199.92 pixels, so 200, and 1500 units at 1440 an inch are 100. A plain metafile has no such
// scale and takes the absolute extent of its window, so -150 gives a height of 150.
TEST(WmfPlayer, APictureIsTheSizeOfItsFrameOrOfItsWindow)
{
    Metafile drawing;
    drawing.mapMode(8).windowExt(2499, 1499).redRectangle(0, 0, 100, 100);
    Metafile yUp;
    yUp.windowOrg(0, 150).windowExt(300, -150);
    Metafile noWindow;
    noWindow.redRectangle(0, 0, 10, 10);
    Metafile zeroWindow;
    zeroWindow.windowExt(0, 100);
    const struct {
        const char* name;
        Bytes file;
        int width, height;  // 0: not a picture
    } cases[] = {
        // Inkscape's frame for a 200 x 120 pixel design, a unit short each way.
        {"Inkscape's frame at 1200 units an inch", drawing.placeable(0, 0, 2499, 1499, 1200), 200, 120},
        {"LibreOffice's frame in hundredths of a millimetre", drawing.placeable(0, 0, 4972, 2855, 2540), 188, 108},
        {"a frame away from the origin", drawing.placeable(-500, 1000, 1000, 1750, 1440), 100, 50},
        {"a plain metafile takes its window, a unit a pixel", yUp.plain(), 300, 150},
        {"a plain metafile without a window", noWindow.plain(), 0, 0},
        {"a plain metafile with an empty window", zeroWindow.plain(), 0, 0},
        {"an empty frame", drawing.placeable(0, 0, 0, 100, 96), 0, 0},
        {"a frame without units", drawing.placeable(0, 0, 100, 100, 0), 0, 0},
        {"a frame of 32767 inches", drawing.placeable(0, 0, 32767, 32767, 1), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int width = -1, height = -1;
        const bool sized = metafile::wmfPictureSize(c.file.data(), c.file.size(), &width, &height);
        // A width of 0 in the table stands for a refusal. The sizes are compared only after a
        // success, so the test makes no demand on what a refusal leaves in them.
        ASSERT_EQ(sized, c.width > 0);
        if (sized) {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
        }
    }
}

TEST(WmfPlayer, APlaceableHeaderWithAWrongChecksumIsNotAPicture)
{
    Metafile m;
    m.redRectangle(0, 0, 10, 10);
    Bytes file = m.placeable(0, 0, 20, 10, 96);
    // Flips the lowest bit of the stored checksum, which then differs from the XOR of the words
    // before it, while the rest of the file stays well formed.
    file[20] ^= 1;
    int width, height;
    EXPECT_FALSE(metafile::wmfPictureSize(file.data(), file.size(), &width, &height));
    // playWmf is called directly because play() stops once the size is refused. The player has to
    // turn the file down by itself, even when given a surface and a size.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 10);
    cairo_t* cr = cairo_create(surface);
    EXPECT_FALSE(metafile::playWmf(file.data(), file.size(), cr, 20, 10));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// A red rectangle drawn in logical units; where the mapping puts it on the picture.
TEST(WmfPlayer, TheMappingPutsARectangleWhereTheFormatSays)
{
    // The metafile is taken by value: the chained calls return a reference to a temporary, which
    // is copied here while it still lives.
    const auto placeable = [](Metafile m, int right, int bottom, int perInch) { return m.placeable(0, 0, right, bottom, perInch); };
    const auto plain = [](Metafile m) { return m.plain(); };
    // Where a plain case sets the window twice, the first extent fixes the picture's size and the
    // later one tests the mapping. For high metric, y runs upwards from an origin of 2540, so y =
    // 1270 lands at (2540 - 1270) / 2540 x 96 = 48 and y = 0 at 96.
    const struct {
        const char* name;
        Bytes file;
        double left, top, right, bottom;  // on the picture
    } cases[] = {
        // Inkscape: the window set before its mode, no viewport; the window fills the frame.
        {"Inkscape's anisotropic window", placeable(Metafile().windowExt(2499, 1499).windowOrg(0, 0).mapMode(8).redRectangle(1250, 750, 2500, 1500), 2499, 1499, 1200),
         100, 60, 200, 120},
        // LibreOffice: no mode at all, its window over the frame.
        {"LibreOffice's window without a mode", placeable(Metafile().windowOrg(0, 0).windowExt(4972, 2855).redRectangle(2486, 0, 4972, 1428), 4972, 2855, 2540),
         94, 0, 188, 54},
        {"a window smaller than the frame fills it", placeable(Metafile().mapMode(8).windowExt(100, 50).redRectangle(0, 0, 50, 25), 200, 100, 96),
         0, 0, 100, 50},
        {"a window moved off the origin", plain(Metafile().windowOrg(-100, -50).windowExt(200, 100).redRectangle(0, 0, 100, 50)),
         100, 50, 200, 100},
        {"a window turned upwards", plain(Metafile().windowOrg(0, 100).windowExt(200, -100).redRectangle(0, 0, 100, 50)),
         0, 50, 100, 100},
        {"the viewport's extent halves the window", plain(Metafile().windowExt(200, 100).viewportExt(100, 50).redRectangle(0, 0, 200, 100)),
         0, 0, 100, 50},
        {"the viewport's origin moves it", plain(Metafile().windowExt(200, 100).viewportOrg(100, 50).redRectangle(0, 0, 100, 50)),
         100, 50, 200, 100},
        {"isotropic: units equal both ways", plain(Metafile().windowExt(200, 100).mapMode(7).windowExt(100, 100).viewportExt(200, 100).redRectangle(0, 0, 100, 100)),
         0, 0, 100, 100},
        // High metric: a hundredth of a millimetre a unit, upwards, in a frame of as many an inch.
        {"high metric", placeable(Metafile().mapMode(3).windowOrg(0, 2540).redRectangle(0, 0, 1270, 1270), 2540, 2540, 2540),
         0, 48, 48, 96},
        {"twips in a plain metafile", plain(Metafile().windowExt(200, 100).mapMode(6).windowOrg(0, 1500).redRectangle(0, 0, 1500, 750)),
         0, 50, 100, 100},
        {"the text mode ignores the extents", plain(Metafile().windowExt(200, 100).mapMode(1).windowExt(20, 10).redRectangle(10, 10, 60, 40)),
         10, 10, 60, 40},
        {"the window's extent scaled by 2/1", plain(Metafile().windowExt(200, 100).add(0x0410, {1, 2, 1, 2}).redRectangle(0, 0, 200, 100)),
         0, 0, 100, 50},
        {"the window's origin offset", plain(Metafile().windowExt(200, 100).add(0x020F, {-50, -100}).redRectangle(0, 0, 100, 50)),
         100, 50, 200, 100},
        {"a restored state takes its mapping back", plain(Metafile().windowExt(200, 100).add(0x001E, {}).windowExt(20, 10).add(0x0127, {-1}).redRectangle(0, 0, 100, 50)),
         0, 0, 100, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture p = play(c.file);
        ASSERT_TRUE(p.sized);
        ASSERT_TRUE(p.played);
        const Ink ink = inkOf(p);
        // One pixel of tolerance covers edges that fall between pixels: 2486 of 4972 units on 188
        // pixels is exactly 94, but 1250 of 2499 on 200 is 100.04.
        EXPECT_NEAR(ink.left, c.left, 1.0);
        EXPECT_NEAR(ink.top, c.top, 1.0);
        EXPECT_NEAR(ink.right, c.right, 1.0);
        EXPECT_NEAR(ink.bottom, c.bottom, 1.0);
    }
}

// "H" sits on its baseline and has no descender: its ink ends where the baseline is.
TEST(WmfPlayer, TextLandsOnTheBaselineItsAlignmentGives)
{
    const double em = 40;
    const struct {
        const char* name;
        int align;
        double fromEm, toEm;  // the baseline below the reference point, in ems
    } cases[] = {
        {"TA_BASELINE: the reference point is on the baseline", 24, 0, 0},
        // The cell's ascent: 0.93 em in DejaVu Sans, never a whole line.
        {"TA_TOP: the reference point is the top of the cell", 0, 0.85, 1.0},
        {"TA_BOTTOM: the reference point is the bottom of the cell", 8, -0.3, -0.15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Metafile m;
        // The window is as large as the picture, so a unit is a pixel and the reference point is
        // at (20, 60). The font is the first object, hence select(0).
        m.windowExt(200, 120).transparentText().font(-int(em), "DejaVu Sans").select(0).textAlign(c.align).textOut(20, 60, "H");
        const Picture p = play(m.plain());
        ASSERT_TRUE(p.played);
        const Ink ink = inkOf(p);
        ASSERT_TRUE(ink.any());
        // With an em of 40, the ink must end between 59 and 61 for baseline alignment, 93 and 101
        // for top, and 47 and 55 for bottom. The three ranges do not overlap, so one alignment
        // taken for another fails.
        EXPECT_GE(ink.bottom, 60 + c.fromEm * em - 1);
        EXPECT_LE(ink.bottom, 60 + c.toEm * em + 1);
        EXPECT_GT(ink.bottom - ink.top, 0.6 * em);  // the character's height, not the cell's
        EXPECT_LT(ink.bottom - ink.top, 0.8 * em);
    }
}

// LibreOffice's and Inkscape's text records in their own mappings: the baseline lands where the
// design had it, not a line lower.
TEST(WmfPlayer, TheProducersTextSitsOnItsBaseline)
{
    Metafile libreOffice;
    libreOffice.windowOrg(0, 0).windowExt(4972, 2855).transparentText().textAlign(24).font(-740, "DejaVu Sans", 204).select(0).textOut(369, 1691, "H");
    Metafile inkscape;
    inkscape.windowExt(2499, 1499).windowOrg(0, 0).mapMode(8).transparentText().textAlign(24).font(-350, "DejaVu Sans", 1).select(0);
    Bytes dx;
    // The letter and the zero byte that pads it to a whole word, so that the advances start on a
    // word. The length is passed because a string made from the literal alone would end at the
    // zero.
    for (const char c : std::string("H\0", 2))
        dx.push_back(std::uint8_t(c));
    put16(&dx, 300);
    // The count is 1, without the padding byte. Options of 0 mean that no rectangle stands between
    // the parameters and the text.
    inkscape.add(0x0A32, {875, 250, 1, 0}, dx);  // EXTTEXTOUT: y, x, count, options; text; advances
    const struct {
        const char* name;
        Bytes file;
        double baseline, left;  // on the picture
    } cases[] = {
        {"LibreOffice", libreOffice.placeable(0, 0, 4972, 2855, 2540), 1691 * 108.0 / 2855, 369 * 188.0 / 4972},
        {"Inkscape", inkscape.placeable(0, 0, 2499, 1499, 1200), 875 * 120.0 / 1499, 250 * 200.0 / 2499},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture p = play(c.file);
        ASSERT_TRUE(p.played);
        const Ink ink = inkOf(p);
        EXPECT_NEAR(ink.bottom, c.baseline, 1.0);
        // The ink starts a little to the right of the reference point, by the blank that the
        // letter H carries on its left, so the lower bound is exact and the upper one leaves 5
        // pixels.
        EXPECT_GE(ink.left, c.left);
        EXPECT_LE(ink.left, c.left + 5);
    }
}

// The same number means a larger letter when negative, as it is then the em alone. At 60 the
// positive form leaves an em of about 60 / 1.16 = 51.7, so the two heights of "H" stand in the
// ratio of cell to em.
TEST(WmfPlayer, APositiveHeightIsTheCellsWithItsInternalLeading)
{
    const auto height = [](int fontHeight) {
        Metafile m;
        m.windowExt(200, 120).transparentText().font(fontHeight, "DejaVu Sans").select(0).textAlign(24).textOut(20, 80, "H");
        const Ink ink = inkOf(play(m.plain()));
        return double(ink.bottom - ink.top);
    };
    // DejaVu Sans's cell is 1.16 em.
    EXPECT_NEAR(height(-60) / height(60), 1.16, 0.06);
}

// The same letters drawn by cairo itself, in the same face at the same place.
Picture cairoText(const std::string& utf8, int width, int height)
{
    // Fills the picture by hand, without setting sized or played, since no metafile is involved.
    // The size of 40 and the origin (10, 60) must match the font and text records of the test that
    // compares against it.
    Picture p;
    p.width = width;
    p.height = height;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 40);
    cairo_font_options_t* options = cairo_font_options_create();
    // Hinted metrics would round the advances to whole pixels and shift the later letters away
    // from where unrounded ones stand.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_move_to(cr, 10, 60);
    cairo_show_text(cr, utf8.c_str());
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    p.argb.resize(std::size_t(width) * std::size_t(height));
    // Rows are copied one at a time because cairo's stride may be longer than the width times four
    // bytes.
    for (int y = 0; y < height; ++y)
        std::memcpy(&p.argb[std::size_t(y) * std::size_t(width)], data + std::size_t(y) * std::size_t(stride), std::size_t(width) * 4);
    cairo_surface_destroy(surface);
    return p;
}

// Each case plays raw bytes under a character set and compares them with the expected letters
// drawn by cairo. Bytes 0xDF 0xE0 appear under three sets, so the same input must give different
// letters depending on the set and, for the default one, on the text around it.
TEST(WmfPlayer, TheCharacterSetGivesTheLetters)
{
    const struct {
        const char* name;
        int charset;
        std::string bytes;
        std::string letters;  // UTF-8
    } cases[] = {
        {"RUSSIAN_CHARSET is Windows-1251", 204, "\xDF\xE0", "Яа"},
        {"ANSI_CHARSET is Windows-1252", 0, "\xDF\xE0", "ßà"},
        {"DEFAULT_CHARSET with letters together above 0xC0 is Cyrillic", 1, "\xDF\xE0", "Яа"},
        {"DEFAULT_CHARSET with an accent between ASCII letters is Western", 1, "d\xE9j\xE0", "déjà"},
        {"the euro sign of Windows-1252", 0, "\x80", "€"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Metafile m;
        m.windowExt(200, 80).transparentText().textAlign(24).font(-40, "DejaVu Sans", c.charset).select(0).textOut(10, 60, c.bytes);
        const Picture p = play(m.plain());
        ASSERT_TRUE(p.played);
        const Picture expected = cairoText(c.letters, p.width, p.height);
        int differing = 0, inked = 0;
        // Compares coverage alone, as the two drawings differ in colour handling but not in shape.
        // A pixel counts as different when its alpha is off by more than 96 of 255, which lets
        // slight differences in edge smoothing pass.
        for (std::size_t i = 0; i < p.argb.size(); ++i) {
            inked += (expected.argb[i] >> 24) > 127;
            differing += std::abs(int(p.argb[i] >> 24) - int(expected.argb[i] >> 24)) > 96;
        }
        // Guards against an empty reference, with which the comparison would say nothing. With 400
        // inked pixels, fewer than 20 may differ.
        ASSERT_GT(inked, 50);
        EXPECT_LT(differing, inked / 20);
    }
}

TEST(WmfPlayer, TheWritersAdvancesPlaceEachCharacter)
{
    Metafile m;
    m.windowExt(200, 80).transparentText().textAlign(24).font(-40, "DejaVu Sans").select(0);
    // Two letters fill a whole word, so no padding is needed before the advances of 150 and 10.
    // The last advance moves nothing that is drawn.
    Bytes tail{'I', 'I'};
    put16(&tail, 150);
    put16(&tail, 10);
    m.add(0x0A32, {60, 10, 2, 0}, tail);
    const Ink ink = inkOf(play(m.plain()));
    // The second I stands 150 units after the first, far beyond its own advance.
    EXPECT_GT(ink.right - ink.left, 150);
    EXPECT_LT(ink.right - ink.left, 170);
}

TEST(WmfPlayer, ColoursAreExactAndOpaque)
{
    const struct {
        const char* name;
        Rgb fill, pen;
    } cases[] = {
        // libwmf's SVG wrote the nearest colour name (the brown as black) at half opacity.
        {"dark brown on orange", {51, 17, 0}, {255, 85, 0}},
        {"off-black on off-white", {1, 1, 1}, {254, 254, 254}},
        {"one step from a named colour", {255, 69, 1}, {0, 0, 129}},
        {"Inkscape's saddle brown and dodger blue", {139, 69, 19}, {30, 144, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Metafile m;
        m.windowExt(40, 20).pen(5, 0, {0, 0, 0}).select(0).brush(0, c.fill).select(1).rectangle(0, 0, 40, 20);
        // This pen is the third object, after the null pen and the brush, hence select(2). Both
        // line records give y before x.
        m.pen(0, 4, c.pen).select(2).add(0x0214, {10, 0}).add(0x0213, {10, 40});  // MOVETO, LINETO across the middle
        const Picture p = play(m.plain());
        ASSERT_TRUE(p.played);
        const auto rgb = [](Rgb x) { return 0xFF000000u | std::uint32_t(x.r) << 16 | std::uint32_t(x.g) << 8 | std::uint32_t(x.b); };
        EXPECT_EQ(p.at(20, 2), rgb(c.fill));
        EXPECT_EQ(p.at(20, 17), rgb(c.fill));
        EXPECT_EQ(p.at(20, 9), rgb(c.pen));
        EXPECT_EQ(p.at(20, 10), rgb(c.pen));
    }
}

// Records that leave no mark must still count as played: each case asks for success and for a
// picture with every pixel at zero.
TEST(WmfPlayer, RecordsThatDrawNothing)
{
    const struct {
        const char* name;
        Metafile records;
    } cases[] = {
        {"R2_NOP", Metafile().add(0x0104, {11}).redRectangle(0, 0, 40, 20)},
        {"a null brush and a null pen", Metafile().pen(5, 0, {0, 0, 0}).select(0).brush(1, {255, 0, 0}).select(1).rectangle(0, 0, 40, 20)},
        {"an escape carrying an enhanced metafile", Metafile().add(0x0626, {15, 8, 0x4D57, 0x4346, 1, 0})},
        {"records of functions not played", Metafile().add(0x0548, {0, 0, 0, 5, 5}).add(0x7777, {1, 2, 3})},
        {"a clip that excludes everything", Metafile().add(0x0415, {20, 40, 0, 0}).redRectangle(0, 0, 40, 20)},
        {"a rectangle outside the clip", Metafile().add(0x0416, {20, 20, 0, 0}).redRectangle(20, 0, 40, 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Metafile m;
        m.windowExt(40, 20);
        // The case's records go behind a window extent, which gives the picture its size. The
        // longest record is carried over as well, because appending the bytes directly bypasses
        // add().
        m.records.insert(m.records.end(), c.records.records.begin(), c.records.records.end());
        m.longest = std::max(m.longest, c.records.longest);
        const Picture p = play(m.plain());
        ASSERT_TRUE(p.played);
        EXPECT_TRUE(p.clear());
    }
}

// A bitmap of 2 x 2 pixels: top left red, top right green, bottom left blue, bottom right white.
Bytes dib(int bits, bool topDown, bool core = false)
{
    const Rgb pixels[2][2] = {{{255, 0, 0}, {0, 255, 0}}, {{0, 0, 255}, {255, 255, 255}}};
    std::vector<Rgb> table;
    // Gives a colour its index, adding it to the table on first use. The pixels are visited from
    // the top left, so red, green, blue and white become 0, 1, 2 and 3.
    const auto index = [&](Rgb c) {
        for (std::size_t i = 0; i < table.size(); ++i)
            if (table[i].r == c.r && table[i].g == c.g && table[i].b == c.b)
                return int(i);
        table.push_back(c);
        return int(table.size() - 1);
    };
    int indices[2][2];
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            indices[y][x] = index(pixels[y][x]);
    Bytes rows;
    for (int stored = 0; stored < 2; ++stored) {
        // Bitmaps are stored from the bottom row up unless they are top-down, so the first stored
        // row is y = 1 in the usual case.
        const int y = topDown ? stored : 1 - stored;
        Bytes row;
        switch (bits) {
        case 1:  // four colours do not fit: black and white, read back as the table gives them
        case 4:
            // The left pixel is in the high half of the byte: the top row is 0x01 and the bottom
            // row 0x23.
            row.push_back(std::uint8_t(indices[y][0] << 4 | indices[y][1]));
            break;
        case 8:
            row = {std::uint8_t(indices[y][0]), std::uint8_t(indices[y][1])};
            break;
        case 16:
            // Five bits a channel with red highest, so pure red becomes 31 << 10 = 0x7C00.
            for (int x = 0; x < 2; ++x)
                put16(&row, (pixels[y][x].r >> 3) << 10 | (pixels[y][x].g >> 3) << 5 | pixels[y][x].b >> 3);
            break;
        default:
            for (int x = 0; x < 2; ++x) {
                // The format stores blue first. At 32 bits the fourth byte is 0, which must not be
                // read as transparency.
                row.insert(row.end(), {std::uint8_t(pixels[y][x].b), std::uint8_t(pixels[y][x].g), std::uint8_t(pixels[y][x].r)});
                if (bits == 32)
                    row.push_back(0);
            }
        }
        // Every row fills a multiple of four bytes: two pixels of 24 bits take 6 bytes and are
        // stored as 8.
        row.resize((row.size() + 3) / 4 * 4, 0);
        rows.insert(rows.end(), row.begin(), row.end());
    }
    Bytes d;
    const int colours = bits <= 8 ? int(table.size()) : 0;
    // The core header has 16-bit dimensions and three-byte colours. This branch writes a height of
    // 2 whatever the row order, so it has to be asked for with topDown false.
    if (core) {
        put32(&d, 12);
        put16(&d, 2);
        put16(&d, 2);
        put16(&d, 1);
        put16(&d, bits);
        // a core header's table is as long as its depth allows
        for (int i = 0; bits <= 8 && i < (1 << bits); ++i) {
            const Rgb c = i < int(table.size()) ? table[std::size_t(i)] : Rgb{0, 0, 0};
            d.insert(d.end(), {std::uint8_t(c.b), std::uint8_t(c.g), std::uint8_t(c.r)});
        }
    } else {
        put32(&d, 40);
        put32(&d, 2);
        // A negative height marks the rows as stored from the top down.
        put32(&d, topDown ? std::uint32_t(-2) : 2);
        put16(&d, 1);
        put16(&d, bits);
        // Compression, at byte 16 of the bitmap. The colour count follows at byte 32, and width
        // and height are at 4 and 8; later tests overwrite these fields by position.
        put32(&d, 0);
        put32(&d, std::uint32_t(rows.size()));
        put32(&d, 0);
        put32(&d, 0);
        put32(&d, std::uint32_t(colours));
        put32(&d, 0);
        for (int i = 0; i < colours; ++i)
            d.insert(d.end(), {std::uint8_t(table[std::size_t(i)].b), std::uint8_t(table[std::size_t(i)].g), std::uint8_t(table[std::size_t(i)].r), 0});
    }
    d.insert(d.end(), rows.begin(), rows.end());
    return d;
}

// STRETCHDIB: raster operation, colour usage, the source's height, width and corner, the
// target's height, width and corner, then the bitmap.
Metafile& stretchDib(Metafile& m, const Bytes& bitmap, int width, int height)
{
    // The raster operation 0x00CC0020, a plain copy, goes low word first. The source is fixed at 2
    // x 2, so the bitmap must come from dib().
    return m.add(0x0F43, {0x0020, 0x00CC, 0, 2, 2, 0, 0, height, width, 0, 0}, bitmap);
}

TEST(WmfPlayer, BitmapsOfEachDepthStandUprightInTheirColours)
{
    const struct {
        const char* name;
        Bytes bitmap;
    } cases[] = {
        {"4 bits", dib(4, false)},
        {"8 bits", dib(8, false)},
        {"8 bits, top-down", dib(8, true)},
        {"16 bits", dib(16, false)},
        {"24 bits", dib(24, false)},
        {"24 bits, top-down", dib(24, true)},
        {"24 bits under a core header", dib(24, false, true)},
        {"4 bits under a core header", dib(4, false, true)},
        {"32 bits, the fourth byte 0", dib(32, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Metafile m;
        m.windowExt(20, 20);
        // Stretched to 20 x 20, each source pixel covers a 10 x 10 quarter. Swapped rows, columns
        // or channels would each put a wrong colour into some corner.
        stretchDib(m, c.bitmap, 20, 20);
        const Picture p = play(m.plain());
        ASSERT_TRUE(p.played);
        // The corners of a picture smoothed as it is stretched keep the pixel's own colour.
        EXPECT_EQ(p.at(1, 1), 0xFFFF0000u);
        EXPECT_EQ(p.at(18, 1), 0xFF00FF00u);
        EXPECT_EQ(p.at(1, 18), 0xFF0000FFu);
        EXPECT_EQ(p.at(18, 18), 0xFFFFFFFFu);
    }
}

// A bitmap that cannot be drawn must not end the playing: the rectangle after it appears, and the
// area the bitmap would have covered stays clear.
TEST(WmfPlayer, ACompressedBitmapIsLeftOutAndTheRestDrawn)
{
    Bytes rle = dib(8, false);
    rle[16] = 1;  // BI_RLE8
    Metafile m;
    m.windowExt(20, 20);
    stretchDib(m, rle, 20, 20);
    m.redRectangle(0, 0, 5, 5);
    const Picture p = play(m.plain());
    ASSERT_TRUE(p.played);
    EXPECT_EQ(p.at(2, 2), 0xFFFF0000u);
    EXPECT_EQ(p.alpha(15, 15), 0);
}

// Files as an attacker writes them: each is refused or drawn within bounds, and none crashes.
TEST(WmfPlayer, HostileFilesAreRefusedOrBounded)
{
    // Appends raw bytes without add(), so their sizes stay as claimed. The header's longest record
    // also stays at the 5 words of the window extent, even before a region record of 14 words,
    // which is still expected to play.
    const auto withRecords = [](std::initializer_list<Bytes> raw) {
        Metafile m;
        m.windowExt(40, 20);
        for (const Bytes& r : raw)
            m.records.insert(m.records.end(), r.begin(), r.end());
        return m.plain();
    };
    // Writes the size it is told, not the one it has: record(0x10000, 0x0214, {5, 0}) claims 65536
    // words and holds 5.
    const auto record = [](std::uint32_t words, std::uint16_t function, std::initializer_list<int> params) {
        Bytes r;
        put32(&r, words);
        put16(&r, function);
        for (int p : params)
            put16(&r, p);
        return r;
    };
    Bytes truncated = Metafile().windowExt(40, 20).redRectangle(0, 0, 40, 20).plain();
    // Removes the 6 bytes of the end record and the last 4 of the rectangle, its top and left.
    truncated.resize(truncated.size() - 10);
    Bytes noEnd = Metafile().windowExt(40, 20).plain();
    // Cuts exactly the end record, so that the records before it remain whole.
    noEnd.resize(noEnd.size() - 6);
    Bytes longestHuge = Metafile().windowExt(40, 20).plain();
    // Sets the header's longest record to 0xFFFFFF words, far more than the file has.
    longestHuge[12] = 0xFF;
    longestHuge[13] = 0xFF;
    longestHuge[14] = 0xFF;
    Bytes manyColours = dib(8, false);
    // The colour count becomes 0x7FFFFFFF, so a table size computed in 32 bits would overflow.
    manyColours[32] = manyColours[33] = manyColours[34] = 0xFF;
    manyColours[35] = 0x7F;
    Bytes hugeBitmap = dib(24, false);
    // Raises width and height from 2 to 65535 each, while the pixel data stays at two rows.
    hugeBitmap[4] = hugeBitmap[5] = hugeBitmap[8] = hugeBitmap[9] = 0xFF;
    Metafile manySaves;
    manySaves.windowExt(40, 20);
    for (int i = 0; i < 100000; ++i)
        manySaves.add(0x001E, {});
    manySaves.redRectangle(0, 0, 40, 20);
    Metafile sieve;  // cuts the clip into more pieces than any real picture
    sieve.windowExt(400, 400);
    // Excludes 100 x 100 squares of 2 x 2 pixels, each 4 pixels from the next, so that no two of
    // them can merge.
    for (int y = 0; y < 400; y += 4)
        for (int x = 0; x < 400; x += 4)
            sieve.add(0x0415, {y + 2, x + 2, y, x});
    sieve.redRectangle(0, 0, 400, 400);
    Metafile overdrawn;  // more filling than a real picture asks for
    overdrawn.windowExt(2048, 2048).pen(5, 0, {0, 0, 0}).select(0).brush(0, {1, 2, 3}).select(1);
    // 400 fills of 2048 x 2048 come to about 1.7 billion pixels. The side is below the 4096 that
    // play() allows, so it is the player itself that has to give up, and played is expected to be
    // false.
    for (int i = 0; i < 400; ++i)
        overdrawn.rectangle(0, 0, 2048, 2048);
    Metafile hugeText;
    hugeText.windowExt(40, 20).font(-32767, "DejaVu Sans").select(0).textOut(0, 0, "WWWW");
    const struct {
        const char* name;
        Bytes file;
        bool sized, played;
    } cases[] = {
        {"a record past the end of the file", withRecords({record(0x10000, 0x0214, {5, 0})}), false, false},
        {"a record shorter than its own header", withRecords({record(2, 0x0214, {5, 0})}), false, false},
        {"a file cut short", truncated, false, false},
        {"no end-of-file record", noEnd, false, false},
        {"an end-of-file record longer than its 3 words", withRecords({record(8, 0x0000, {0, 0, 0, 0, 0})}), false, false},
        {"a longest record beyond the file", longestHuge, false, false},
        {"a bitmap with 2^31 colours", stretchDib(Metafile().windowExt(20, 20), manyColours, 20, 20).plain(), false, false},
        {"a bitmap of 65535 x 65535 pixels", stretchDib(Metafile().windowExt(20, 20), hugeBitmap, 20, 20).plain(), false, false},
        {"objects selected and deleted out of the table", withRecords({record(4, 0x012D, {999}), record(4, 0x01F0, {65535}), record(4, 0x012D, {0})}), true, true},
        {"a polygon claiming 32767 points", withRecords({record(4, 0x0324, {32767})}), true, true},
        {"a poly-polygon whose counts run past its record", withRecords({record(8, 0x0538, {2, 30000, 30000, 0, 0})}), true, true},
        {"a text longer than its record", withRecords({record(5, 0x0521, {32767, 0})}), true, true},
        {"a text of negative length", withRecords({record(7, 0x0A32, {0, 0, -5, 0})}), true, true},
        {"a font record cut after its height", withRecords({record(4, 0x02FB, {-20}), record(4, 0x012D, {0}), record(7, 0x0521, {1, 'A', 5, 5})}), true, true},
        {"a palette claiming more entries than it has", withRecords({record(5, 0x00F7, {0x300, 65535})}), true, true},
        {"a region claiming more scans than it has", withRecords({record(14, 0x06FF, {0, 6, 0, 0, 100, 5000, 10, 0, 0, 10, 10}), record(4, 0x012C, {0})}), true, true},
        {"a window scaled by zero", withRecords({record(7, 0x0410, {0, 1, 0, 1}), record(7, 0x0412, {1, 0, 1, 0})}), true, true},
        {"a restore of states never saved", withRecords({record(4, 0x0127, {-30000}), record(4, 0x0127, {30000})}), true, true},
        {"a hundred thousand saved states", manySaves.plain(), true, true},
        {"a clip cut into ten thousand pieces", sieve.plain(), true, true},
        {"letters 32767 pixels high", hugeText.plain(), true, true},
        {"four hundred fills of four million pixels", overdrawn.plain(), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture p = play(c.file);
        EXPECT_EQ(p.sized, c.sized);
        if (c.sized) {
            // Compared only for files with a size, since play() does not call the player for the
            // others. The pixels are not examined here, as the table states just whether each file
            // is accepted.
            EXPECT_EQ(p.played, c.played);
        }
    }
}

} // namespace
