/*
 * Draws a Windows enhanced metafile, held in memory, onto a cairo context at a given size in
 * pixels. playEmf makes a Player, whose play loop walks the records; the header has to come first,
 * because it sets the map from reference-device pixels to the picture and the size of the object
 * table. Later records change the drawing state, fill slots of that table, collect a path or a
 * clip, or paint. Shapes are mapped to the picture's pixels while they are read, and fill and
 * stroke charge their cost before composite hands them to cairo through the clip. A handler that
 * returns false ends the whole play, so a record that merely draws nothing has to return true.
 */
#include "decoder/EmfPlayer.h"

#include "decoder/PictureLimits.h"

#include <algorithm>
#include <array>
#include <cairo-ft.h>
#include <cairo.h>
#include <cmath>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace metafile {

namespace {

// The record types, by the format's own names.
enum : std::uint32_t {
    // These numbers are matched against the first four bytes of a record, so their values are
    // fixed by the format. polyline also counts on their spacing: the 16-bit kinds from 85 to 89
    // stand in the same order as the 32-bit kinds from 2 to 6.
    EMR_HEADER = 1,
    EMR_POLYBEZIER = 2,
    EMR_POLYGON = 3,
    EMR_POLYLINE = 4,
    EMR_POLYBEZIERTO = 5,
    EMR_POLYLINETO = 6,
    EMR_POLYPOLYLINE = 7,
    EMR_POLYPOLYGON = 8,
    EMR_SETWINDOWEXTEX = 9,
    EMR_SETWINDOWORGEX = 10,
    EMR_SETVIEWPORTEXTEX = 11,
    EMR_SETVIEWPORTORGEX = 12,
    EMR_SETBRUSHORGEX = 13,
    EMR_EOF = 14,
    EMR_SETPIXELV = 15,
    EMR_SETMAPMODE = 17,
    EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19,
    EMR_SETROP2 = 20,
    EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24,
    EMR_SETBKCOLOR = 25,
    EMR_OFFSETCLIPRGN = 26,
    EMR_MOVETOEX = 27,
    EMR_SETMETARGN = 28,
    EMR_EXCLUDECLIPRECT = 29,
    EMR_INTERSECTCLIPRECT = 30,
    EMR_SCALEVIEWPORTEXTEX = 31,
    EMR_SCALEWINDOWEXTEX = 32,
    EMR_SAVEDC = 33,
    EMR_RESTOREDC = 34,
    EMR_SETWORLDTRANSFORM = 35,
    EMR_MODIFYWORLDTRANSFORM = 36,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_ANGLEARC = 41,
    EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43,
    EMR_ROUNDRECT = 44,
    EMR_ARC = 45,
    EMR_CHORD = 46,
    EMR_PIE = 47,
    EMR_SELECTPALETTE = 48,
    EMR_CREATEPALETTE = 49,
    EMR_SETPALETTEENTRIES = 50,
    EMR_RESIZEPALETTE = 51,
    EMR_LINETO = 54,
    EMR_ARCTO = 55,
    EMR_POLYDRAW = 56,
    EMR_SETARCDIRECTION = 57,
    EMR_SETMITERLIMIT = 58,
    EMR_BEGINPATH = 59,
    EMR_ENDPATH = 60,
    EMR_CLOSEFIGURE = 61,
    EMR_FILLPATH = 62,
    EMR_STROKEANDFILLPATH = 63,
    EMR_STROKEPATH = 64,
    EMR_FLATTENPATH = 65,
    EMR_WIDENPATH = 66,
    EMR_SELECTCLIPPATH = 67,
    EMR_ABORTPATH = 68,
    EMR_GDICOMMENT = 70,
    EMR_FILLRGN = 71,
    EMR_FRAMERGN = 72,
    EMR_INVERTRGN = 73,
    EMR_PAINTRGN = 74,
    EMR_EXTSELECTCLIPRGN = 75,
    EMR_BITBLT = 76,
    EMR_STRETCHBLT = 77,
    EMR_MASKBLT = 78,
    EMR_SETDIBITSTODEVICE = 80,
    EMR_STRETCHDIBITS = 81,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTA = 83,
    EMR_EXTTEXTOUTW = 84,
    EMR_POLYBEZIER16 = 85,
    EMR_POLYGON16 = 86,
    EMR_POLYLINE16 = 87,
    EMR_POLYBEZIERTO16 = 88,
    EMR_POLYLINETO16 = 89,
    EMR_POLYPOLYLINE16 = 90,
    EMR_POLYPOLYGON16 = 91,
    EMR_POLYDRAW16 = 92,
    EMR_CREATEMONOBRUSH = 93,
    EMR_CREATEDIBPATTERNBRUSHPT = 94,
    EMR_EXTCREATEPEN = 95,
    EMR_POLYTEXTOUTA = 96,
    EMR_POLYTEXTOUTW = 97,
    EMR_SMALLTEXTOUT = 108,
    EMR_ALPHABLEND = 114,
    EMR_TRANSPARENTBLT = 116,
    EMR_GRADIENTFILL = 118,
};

// Counted up from 1, which makes MM_ISOTROPIC 7 and MM_ANISOTROPIC 8. setMapMode checks a mode as
// a range between the first and the last name, so their order matters as much as their values.
enum : int { MM_TEXT = 1, MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH, MM_TWIPS, MM_ISOTROPIC, MM_ANISOTROPIC };
// clipRecord accepts a mode for a path when it lies between RGN_AND and RGN_COPY, that is from 1
// to 5; combine ignores values outside the ones it knows.
enum : int { RGN_AND = 1, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY };
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int { ALTERNATE = 1, WINDING = 2 };
enum : int { AD_COUNTERCLOCKWISE = 1, AD_CLOCKWISE = 2 };
// Counted up from 1 to 16, with R2_COPYPEN at 13. play takes a new mode only within this range,
// and inkFor turns it into a cairo operator.
enum : int {
    R2_BLACK = 1, R2_NOTMERGEPEN, R2_MASKNOTPEN, R2_NOTCOPYPEN, R2_MASKPENNOT, R2_NOT, R2_XORPEN, R2_NOTMASKPEN,
    R2_MASKPEN, R2_NOTXORPEN, R2_NOP, R2_MERGENOTPEN, R2_COPYPEN, R2_MERGEPENNOT, R2_MERGEPEN, R2_WHITE
};
// One word holds four separate fields: the dash style in the low four bits, the end cap in bits 8
// to 11, the join in bits 12 to 15, and the geometric flag in bit 16. 0x12201, for example, is a
// dashed geometric pen with flat caps and mitred joins. Round caps and joins have the value 0, so
// strokeSetup reaches them as the case that is left over.
enum : std::uint32_t {
    PS_SOLID = 0, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME, PS_USERSTYLE, PS_ALTERNATE,
    PS_STYLE_MASK = 0xF, PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200, PS_ENDCAP_MASK = 0xF00,
    PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000, PS_JOIN_MASK = 0xF000, PS_GEOMETRIC = 0x10000
};
enum : std::uint32_t { BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3, BS_DIBPATTERN = 5, BS_DIBPATTERNPT = 6 };
enum : std::uint32_t { HS_HORIZONTAL = 0, HS_VERTICAL, HS_FDIAGONAL, HS_BDIAGONAL, HS_CROSS, HS_DIAGCROSS };
// The alignments are values within a mask, not flags of their own: TA_CENTER (6) contains the bit
// of TA_RIGHT (2), and TA_BASELINE (24) that of TA_BOTTOM (8). They must be compared after
// masking; testing the single bit would take centred text for right-aligned.
enum : std::uint32_t {
    TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_HORIZONTAL_MASK = 6, TA_BOTTOM = 8, TA_BASELINE = 24, TA_VERTICAL_MASK = 24
};
enum : std::uint32_t { ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4, ETO_GLYPH_INDEX = 0x10, ETO_NO_RECT = 0x100, ETO_SMALL_CHARS = 0x200, ETO_PDY = 0x2000 };
enum : std::uint32_t { GM_COMPATIBLE = 1, GM_ADVANCED = 2 };
enum : std::uint32_t { DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1 };
enum : std::uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_JPEG = 4, BI_PNG = 5, BI_ALPHABITFIELDS = 6 };
enum : std::uint32_t { MWT_IDENTITY = 1, MWT_LEFTMULTIPLY = 2, MWT_RIGHTMULTIPLY = 3, MWT_SET = 4 };
enum : std::uint32_t { GRADIENT_FILL_RECT_H = 0, GRADIENT_FILL_RECT_V = 1, GRADIENT_FILL_TRIANGLE = 2 };
enum : std::uint8_t { PT_CLOSEFIGURE = 1, PT_LINETO = 2, PT_BEZIERTO = 4, PT_MOVETO = 6 };
// An index with this bit names one of the system's ready-made objects, and the bits below it say
// which; without it the index is a slot of the file's own object table.
constexpr std::uint32_t stockObject = 0x80000000u;

// Bounds on the work one file may ask for: far beyond what any real picture needs, low enough
// that the decoder's time and memory limits are never what stops a hostile one.
constexpr std::uint64_t maxWork = 40'000'000;        // records, points, bitmap pixels, glyphs
// A picture of 1000 by 1000 pixels can be covered about a thousand times over before this is
// reached.
constexpr double maxArea = 1.0e9;                     // pixels painted, counted by bounding box
// A figure 1000 rows high with a left and a right side costs 2000 rows, so about 75,000 of them
// fit.
constexpr double maxEdgeRows = 1.5e8;                 // rows that the edges of what is painted cross
// 4,194,304 points of two doubles take 64 MiB, not counting the operations beside them or the room
// a growing vector keeps spare.
constexpr std::size_t maxPathPoints = std::size_t(1) << 22;
// Saves beyond this are counted in m_lostSaves and not kept, so that saves and restores in the
// file still pair up.
constexpr std::size_t maxSavedStates = 1024;
constexpr std::int64_t maxHeldBytes = std::int64_t(64) << 20;  // for clip masks and for brush patterns each
// A region with more parts than this is painted into one mask, which stops the list of paths that
// cairo must intersect from growing with the file.
constexpr std::size_t maxClipParts = 16;
constexpr double farAway = 4194304.0;                 // 2^22 pixels: cairo's fixed point holds it
// Once this many faces are held, text in a further font is drawn with one of those already loaded.
constexpr int maxFontFaces = 64;
// How often a play may look for another face because the first one lacks characters; after that
// the first one is used as it is.
constexpr int maxFontFallbacks = 32;

// Tests whether count bytes from at lie within size without ever adding the two, since a sum of
// large values from the file could wrap round. With at 90, count 20 and size 100 the second test
// is 20 <= 10 and fails. The first test must stay in front, because it keeps size - at from going
// below zero.
bool inside(std::uint64_t at, std::uint64_t count, std::uint64_t size) { return at <= size && count <= size - at; }

// One record, every read bounded by its own size: a read past it gives 0, and the handlers check
// the sizes that the record's fields claim before they use them.
class Record {
public:
    // Holds a pointer into the file's bytes and does not copy them, so a Record is good only as
    // long as that buffer.
    Record(const std::uint8_t* p, std::uint32_t size) : m_p(p), m_size(size) {}
    std::uint32_t size() const { return m_size; }
    bool has(std::uint64_t at, std::uint64_t count) const { return inside(at, count, m_size); }
    std::uint8_t u8(std::uint64_t at) const { return has(at, 1) ? m_p[at] : 0; }
    // Put together byte by byte, lowest first: 0x34 0x12 reads as 0x1234 on a machine of either
    // byte order, and the address need not be aligned.
    std::uint16_t u16(std::uint64_t at) const { return has(at, 2) ? std::uint16_t(m_p[at] | m_p[at + 1] << 8) : 0; }
    std::int16_t i16(std::uint64_t at) const { return std::int16_t(u16(at)); }
    std::uint32_t u32(std::uint64_t at) const
    {
        // Each byte is widened before it is shifted; a plain byte would become a signed int, and
        // one of 0x80 or more shifted by 24 would not fit it.
        return has(at, 4) ? std::uint32_t(m_p[at]) | std::uint32_t(m_p[at + 1]) << 8 | std::uint32_t(m_p[at + 2]) << 16 | std::uint32_t(m_p[at + 3]) << 24 : 0;
    }
    std::int32_t i32(std::uint64_t at) const { return std::int32_t(u32(at)); }
    // Takes the bits as they stand, so the result can be infinite or not a number. Those who use
    // it test it, with isfinite or with usable for a whole matrix, before it reaches the state or
    // cairo.
    float f32(std::uint64_t at) const
    {
        const std::uint32_t bits = u32(at);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // Unlike the readers above, this checks nothing: the range has to be proved with has first, as
    // readDib does for the pixels before it walks them by pointer.
    const std::uint8_t* bytes(std::uint64_t at) const { return m_p + at; }

private:
    const std::uint8_t* m_p;
    std::uint32_t m_size;
};

// Serves for logical units and for the picture's pixels alike; a value from the record is logical
// until it has been through map. Mixing the two gives wrong places without an error.
struct Point {
    double x = 0, y = 0;
};

// A path in the picture's pixels: what cairo is handed, and what a path bracket collects.
struct Path {
    // Move and Line take one entry of points, Curve takes three and Close takes none. Whoever
    // walks ops must step through points by these counts, as segments and emitPath do, or the rest
    // of the path is read from the wrong place.
    enum Op : std::uint8_t { Move, Line, Curve, Close };
    std::vector<Op> ops;
    std::vector<Point> points;
    // Whether the last figure may still be continued or closed. Records that end an open line for
    // good clear it, so that a later close does not join its ends.
    bool figureOpen = false;
    bool rectangles = false;  // axis-aligned rectangles that do not overlap: a region's

    bool empty() const { return ops.empty(); }
    void moveTo(Point p)
    {
        ops.push_back(Move);
        points.push_back(p);
        figureOpen = true;
    }
    // Does not open a figure. A piece that continues the bracket's own figure begins with a line
    // and no move, and append works out from figureOpen whether the joined figure is still open.
    void lineTo(Point p)
    {
        ops.push_back(Line);
        points.push_back(p);
    }
    void curveTo(Point a, Point b, Point c)
    {
        ops.push_back(Curve);
        points.insert(points.end(), {a, b, c});
    }
    void close()
    {
        // A second close in a row, or one with no figure open, adds nothing.
        if (figureOpen)
            ops.push_back(Close);
        figureOpen = false;
    }
    void append(const Path& other)
    {
        ops.insert(ops.end(), other.ops.begin(), other.ops.end());
        points.insert(points.end(), other.points.begin(), other.points.end());
        // A piece that goes on from our last point leaves our figure open.
        if (!other.ops.empty())
            figureOpen = other.ops.back() != Close && (other.figureOpen || figureOpen);
        // The joined pieces may overlap, and combine takes the flag as a promise that they do not.
        rectangles = false;
    }
    // Adds one closed figure of four points. It leaves the rectangles flag to the caller, who
    // alone knows whether several of them overlap.
    void rectangle(double x0, double y0, double x1, double y1)
    {
        moveTo({x0, y0});
        lineTo({x1, y0});
        lineTo({x1, y1});
        lineTo({x0, y1});
        close();
    }
    // The bound is applied to each point by itself, so a figure that reaches the limit is
    // flattened against it and not moved whole: 4194300 moved by 10 stays at 4194304.
    void translate(double dx, double dy)
    {
        for (Point& p : points) {
            p.x = std::clamp(p.x + dx, -farAway, farAway);
            p.y = std::clamp(p.y + dy, -farAway, farAway);
        }
    }
    // The bounding box of its points (a curve lies inside its control points).
    bool bounds(double* x0, double* y0, double* x1, double* y1) const
    {
        // With no points there is no box: the four results are left unset, and the caller must
        // look at the returned value before using them.
        if (points.empty())
            return false;
        *x0 = *x1 = points[0].x;
        *y0 = *y1 = points[0].y;
        for (const Point& p : points) {
            *x0 = std::min(*x0, p.x);
            *x1 = std::max(*x1, p.x);
            *y0 = std::min(*y0, p.y);
            *y1 = std::max(*y1, p.y);
        }
        return true;
    }
    // Each straight segment of its control polygon (a curve lies inside its control points),
    // with every figure closed when `closed` is set, as a fill closes them.
    template <class F> void segments(bool closed, F f) const
    {
        // Calls f with the two ends of each edge. A triangle of one move and two lines gives two
        // edges when closed is false, and also the third, back to its start, when closed is true
        // or the path itself has a Close.
        Point last, start;
        bool open = false;
        std::size_t at = 0;
        for (Op op : ops) {
            // A new figure begins while the last one is open: for a fill that one gets its closing
            // edge now, before start is overwritten below.
            if (op == Close || (op == Move && open && closed)) {
                if (open)
                    f(last, start);
                last = start;
                open = op != Close && open;
            }
            if (op == Close) {
                open = false;
                continue;
            }
            const int count = op == Curve ? 3 : 1;
            // A curve's three points give three edges, from the current point through both control
            // points to the end.
            for (int i = 0; i < count; ++i, ++at) {
                if (op != Move)
                    f(last, points[at]);
                last = points[at];
            }
            if (op == Move) {
                start = last;
                open = true;
            }
        }
        // The last figure has no move after it to bring out its closing edge.
        if (open && closed)
            f(last, start);
    }
    // The rows its edges cross between 0 and `height`: what scan-converting it costs.
    double edgeRows(double height) const
    {
        // Both ends are held to the picture's height, so what lies above or below it costs
        // nothing: an edge from -50 to 120 in a picture 100 high counts 100, and a level edge
        // counts 0.
        double total = 0;
        segments(true, [&](Point a, Point b) { total += std::abs(std::clamp(b.y, 0.0, height) - std::clamp(a.y, 0.0, height)); });
        return total;
    }
    // An upper bound of the area a fill of it can cover: the triangles from its first point to
    // each edge together cover every point inside it, whatever its fill rule.
    double fanArea() const
    {
        if (points.empty())
            return 0;
        // Half the cross product of two edges from the first point is a triangle's area. For a
        // rectangle of 10 by 4 the edges that touch the first point give 0 and the other two give
        // 20 each, 40 in all, which is exact; a path that folds over itself or has several figures
        // comes out larger than what it covers, never smaller.
        const Point o = points[0];
        double total = 0;
        segments(true, [&](Point a, Point b) { total += std::abs((a.x - o.x) * (b.y - o.y) - (b.x - o.x) * (a.y - o.y)) / 2; });
        return total;
    }
    // An upper bound of its length: the length of its control polygon.
    double length() const
    {
        // Open figures stay open here: a stroke does not draw the edge that a fill would add.
        // stroke with closeFigures set is charged by this length too.
        double total = 0;
        segments(false, [&](Point a, Point b) { total += std::hypot(b.x - a.x, b.y - a.y); });
        return total;
    }
};

using Surface = std::shared_ptr<cairo_surface_t>;

// Colours as the format holds them: 0x00bbggrr, or a palette index with 0x01 in the top byte.
using ColorRef = std::uint32_t;

// The defaults are the system's black pen, one unit wide, which selectObject and stockPen rely on
// when they start from Pen().
struct Pen {
    std::uint32_t style = PS_SOLID;
    bool cosmetic = true;
    double width = 1;  // logical units for a geometric pen
    ColorRef colour = 0;
    bool oldStyle = true;  // made by CREATEPEN: round ends and joins
    // The dash lengths of a PS_USERSTYLE pen, on and off in turn. extCreatePen keeps their number
    // even and drops a list whose sum is 0.
    std::vector<double> user;
    bool null() const { return (style & PS_STYLE_MASK) == PS_NULL; }
};

// The defaults make a solid white brush, which is also stock brush 0 and the one a picture begins
// with.
struct Brush {
    std::uint32_t style = BS_SOLID;
    ColorRef colour = 0xFFFFFF;
    std::uint32_t hatch = 0;
    // Shared between the object table, the state and the saved states, so a selected brush goes on
    // painting after its object has been deleted. The surface's bytes count against the bound
    // until the last of them lets go.
    Surface pattern;
    bool monochrome = false;  // its 0 bits take the text colour and its 1 bits the background's
};

// A negative height is the size of the em, a positive one that of the whole cell from ascent to
// descent, and 0 asks for a default size. width is the average character's, with 0 for the face's
// own proportions; escapement is in tenths of a degree, counter-clockwise.
struct Font {
    std::int32_t height = 0, width = 0, escapement = 0, weight = 400;
    bool italic = false, underline = false, strikeOut = false;
    std::uint8_t charset = 1, pitchAndFamily = 0;
    std::string face;
};

// Held through a shared pointer, so that a change of the entries shows at once in the state that
// has it selected and in the saved ones; the pens, brushes and fonts are copied instead.
struct Palette {
    std::vector<std::uint32_t> entries;  // 0x00bbggrr
};

using Object = std::variant<std::monostate, Pen, Brush, Font, std::shared_ptr<Palette>>;

// The path is const because saved states share it. A record that moves the clip has to make a path
// of its own first.
struct ClipPart {
    std::shared_ptr<const Path> path;
    cairo_fill_rule_t rule = CAIRO_FILL_RULE_WINDING;
};

// A clip region or the meta region: the intersection of its parts and of its mask, if it has one.
struct Region {
    // Each further part can only narrow the region. Operations that widen it cannot be held as
    // parts, and turn the whole region into a mask.
    std::vector<ClipPart> parts;
    Surface mask;  // A8, the picture's size
    // Neither a part nor a mask means no limit at all, not an empty region. An empty region needs
    // a part with an empty path, or a mask that is clear throughout.
    bool everything() const { return parts.empty() && !mask; }
};

// What SAVEDC saves.
struct State {
    // Saving copies the whole of this, while surfaces, paths and the palette are shared by the
    // copies. m_matrix, cairo's clip and m_activeMask are worked out from it and are not in it, so
    // whoever replaces a State must run updateMatrix and applyClip afterwards.
    int mapMode = MM_TEXT;
    // updateMatrix divides by the window's extents. The records that set or scale them leave out a
    // zero for that reason, and the values here start at 1.
    double windowOrg[2] = {0, 0}, windowExt[2] = {1, 1}, viewportOrg[2] = {0, 0}, viewportExt[2] = {1, 1};
    cairo_matrix_t world{1, 0, 0, 1, 0, 0};
    int bkMode = OPAQUE;
    ColorRef bkColour = 0xFFFFFF, textColour = 0;
    int polyFillMode = ALTERNATE;
    int rop2 = R2_COPYPEN;
    std::uint32_t textAlign = 0;
    int arcDirection = AD_COUNTERCLOCKWISE;
    double miterLimit = 10;
    Point brushOrigin;
    Point position;  // logical
    Pen pen;
    Brush brush;
    Font font;
    std::shared_ptr<Palette> palette;
    // Drawing passes only where both let it through. Most clip records change clip; EMR_SETMETARGN
    // folds clip into meta and opens clip again.
    Region clip, meta;
};

// How a raster operation of two operands is drawn: cairo has no bitwise operators, so the
// rarer ones come close with its blend modes.
struct Ink {
    // As it stands this paints the pen's or brush's own colour over what is there, which is also
    // how the operations that inkFor does not list are drawn.
    bool visible = true;
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    enum Colour { Keep, Black, White, Invert } colour = Keep;
};

// Gives each mode an operator and what to do to the colour first. Difference with white turns a
// value d into 1 - d, an inversion. Difference stands in for XOR: over black a value of 0.8 leaves
// 0.8, and drawn a second time 0.8 - 0.8 = 0, so that a shape drawn twice is wiped out again
// there.
Ink inkFor(int rop2)
{
    switch (rop2) {
    case R2_BLACK:
        return {true, CAIRO_OPERATOR_OVER, Ink::Black};
    case R2_WHITE:
        return {true, CAIRO_OPERATOR_OVER, Ink::White};
    case R2_NOP:
        return {false};
    case R2_NOT:
        return {true, CAIRO_OPERATOR_DIFFERENCE, Ink::White};
    case R2_XORPEN:
        return {true, CAIRO_OPERATOR_DIFFERENCE, Ink::Keep};
    case R2_NOTXORPEN:
        return {true, CAIRO_OPERATOR_DIFFERENCE, Ink::Invert};
    case R2_NOTCOPYPEN:
        return {true, CAIRO_OPERATOR_OVER, Ink::Invert};
    case R2_MASKPEN:
        return {true, CAIRO_OPERATOR_MULTIPLY, Ink::Keep};
    case R2_MASKNOTPEN:
        return {true, CAIRO_OPERATOR_MULTIPLY, Ink::Invert};
    case R2_MERGEPEN:
        return {true, CAIRO_OPERATOR_LIGHTEN, Ink::Keep};
    case R2_MERGENOTPEN:
        return {true, CAIRO_OPERATOR_LIGHTEN, Ink::Invert};
    default:
        return {};
    }
}

// The colour stays in the order it came in, since each case treats the three channels alike.
// Inverting keeps the top byte clear: red, 0x0000FF, becomes 0xFFFF00, which is cyan in this
// order.
std::uint32_t inked(const Ink& ink, std::uint32_t rgb)
{
    switch (ink.colour) {
    case Ink::Black:
        return 0;
    case Ink::White:
        return 0xFFFFFF;
    case Ink::Invert:
        return ~rgb & 0xFFFFFF;
    default:
        return rgb;
    }
}

// The code pages of the 8-bit text records: the upper halves of Windows-1250, -1251 and -1252,
// the last of which also stands in for the rest.
constexpr std::array<std::uint16_t, 128> cp1250 = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021, 0xFFFD, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};
// Covers 0x80 to 0xBF and no more: the letters from 0xC0 on follow one another in Unicode too, and
// fromCodePage works them out.
constexpr std::array<std::uint16_t, 64> cp1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};
// Covers 0x80 to 0x9F, as the code page agrees with Unicode from 0xA0 on. 0xFFFD stands for bytes
// that have no character.
constexpr std::array<std::uint16_t, 32> cp1252 = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

char32_t fromCodePage(std::uint8_t c, std::uint8_t charset)
{
    if (c < 0x80)
        return c;
    switch (charset) {
    case 238:  // EASTEUROPE_CHARSET
        return cp1250[c - 0x80];
    case 204:  // RUSSIAN_CHARSET
        // Byte 0xE0 gives 0x0410 + 0x20 = 0x0430, the small letter a. The test for 0xC0 also keeps
        // the index into the 64 entries of cp1251 within bounds.
        return c >= 0xC0 ? char32_t(0x0410 + (c - 0xC0)) : cp1251[c - 0x80];
    case 2:  // SYMBOL_CHARSET: symbol faces hold their glyphs there
        return 0xF000 + c;
    default:
        return c < 0xA0 ? cp1252[c - 0x80] : c;
    }
}

// Splits the value into groups of six bits after a leading byte that tells the length: 0x20AC
// becomes E2 82 AC. It does not look for surrogates, which have no valid form in UTF-8; createFont
// replaces them by 0xFFFD before it calls.
void appendUtf8(std::string* out, char32_t c)
{
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | c >> 6));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(char(0xE0 | c >> 12));
        out->push_back(char(0x80 | (c >> 6 & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back(char(0xF0 | c >> 18));
        out->push_back(char(0x80 | (c >> 12 & 0x3F)));
        out->push_back(char(0x80 | (c >> 6 & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}

bool finite(const cairo_matrix_t& m)
{
    return std::isfinite(m.xx) && std::isfinite(m.yx) && std::isfinite(m.xy) && std::isfinite(m.yy) && std::isfinite(m.x0) && std::isfinite(m.y0);
}

// Its size is how much the matrix enlarges an area, and its sign is negative when the matrix
// mirrors, which the arcs, boxes and text ask about.
double determinant(const cairo_matrix_t& m) { return m.xx * m.yy - m.xy * m.yx; }

// Whether cairo can use the matrix: finite and far enough from singular that its inverse is.
bool usable(const cairo_matrix_t& m)
{
    // Handing cairo a matrix without an inverse puts the context into a lasting error, and play
    // takes such an error as the end. So matrices built from the file's numbers are tested here
    // first.
    const double det = determinant(m);
    return finite(m) && std::isfinite(det) && std::abs(det) > 1e-18 && std::isfinite(1 / det);
}

// A font face with the metrics that Windows places text by.
struct Face {
    // The copy in m_faces owns both pointers, and the player's destructor releases them. The
    // defaults below are in font units and serve when FreeType's own face cannot be had.
    cairo_font_face_t* face = nullptr;
    FcCharSet* charset = nullptr;
    double unitsPerEm = 2048, ascent = 1854, descent = 434;
    // What producers mean by a font's average width: the OS/2 table's, the old weighted mean
    // of the lower-case letters that Windows' own faces still carry there, and the mean advance
    // of printable ASCII that LibreOffice writes.
    double averageWidths[3] = {0, 0, 0};
    // Heights above the baseline in font units, y up, so an underline lies at a negative position.
    // Text space has y down, and text subtracts them from the baseline.
    double underlinePosition = -217, underlineThickness = 150, strikeoutPosition = 530, strikeoutSize = 102;
};

// Red is in the lowest byte, as in the file: 0x0000FF is pure red. Colours in the order of a
// bitmap's pixels, with blue lowest, must not be passed here.
void setRgb(cairo_t* cr, std::uint32_t rgb, double alpha = 1)
{
    cairo_set_source_rgba(cr, (rgb & 0xFF) / 255.0, (rgb >> 8 & 0xFF) / 255.0, (rgb >> 16 & 0xFF) / 255.0, alpha);
}

// What strokeSetup works out from the current pen and applyPen hands to a cairo context, the
// player's own in stroke or a mask's in clipRecord. pixels is the width as it appears in the
// picture and serves the work bound.
struct StrokeSetup {
    cairo_matrix_t matrix{};
    bool cosmetic = true;
    double width = 1, pixels = 1, miterLimit = 10;
    std::vector<double> dashes;
    cairo_line_cap_t cap = CAIRO_LINE_CAP_ROUND;
    cairo_line_join_t join = CAIRO_LINE_JOIN_ROUND;
};

void emitPath(cairo_t* cr, const Path& p, bool closeFigures)
{
    // The points are in the picture's pixels already, so a matrix left over on the context would
    // transform them twice.
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    std::size_t at = 0;
    bool open = false;
    for (Path::Op op : p.ops) {
        switch (op) {
        case Path::Move:
            // cairo closes figures by itself to fill them, but not to stroke them; closeFigures is
            // for the outline whose open figures must be joined up as well.
            if (open && closeFigures)
                cairo_close_path(cr);
            cairo_move_to(cr, p.points[at].x, p.points[at].y);
            ++at;
            open = true;
            break;
        case Path::Line:
            cairo_line_to(cr, p.points[at].x, p.points[at].y);
            ++at;
            break;
        case Path::Curve:
            cairo_curve_to(cr, p.points[at].x, p.points[at].y, p.points[at + 1].x, p.points[at + 1].y, p.points[at + 2].x, p.points[at + 2].y);
            at += 3;
            break;
        case Path::Close:
            cairo_close_path(cr);
            open = false;
            break;
        }
    }
    if (open && closeFigures)
        cairo_close_path(cr);
}

// One play of one file: an instance starts with the default state, and its counters are not reset
// between records. It borrows the file's bytes and the cairo context, which both have to outlive
// it. The surfaces it hands out count themselves off in its own members when they are destroyed,
// so none may be kept after it is gone.
class Player {
public:
    Player(const std::uint8_t* data, std::size_t size, cairo_t* cr, int width, int height)
        : m_data(data), m_size(size), m_cr(cr), m_width(width), m_height(height)
    {
    }
    ~Player();
    bool play();

private:
    // The transforms.
    bool readHeader(const Record& r);
    void updateMatrix();
    Point map(double x, double y) const;
    Point mapDevice(double x, double y) const;
    void setMapMode(int mode);

    // Objects.
    bool objectIndex(std::uint32_t index) const { return index > 0 && index < m_objects.size(); }
    bool createObject(std::uint32_t index, Object object);
    bool selectObject(std::uint32_t index);
    bool deleteObject(std::uint32_t index);
    bool readDib(const Record& r, std::uint64_t offBmi, std::uint64_t cbBmi, std::uint64_t offBits, std::uint64_t cbBits,
                 std::uint32_t usage, int alpha, Surface* out, std::int64_t rows = -1, bool* storedTopDown = nullptr);
    std::uint32_t rgb(ColorRef colour) const;

    // Drawing.
    bool charge(std::uint64_t work);
    // penWidth and joinWidth are in the picture's pixels, and 0 means a fill. joinWidth is the
    // reach of a mitred corner and may be several times the pen's width.
    bool chargePaint(const Path& p, double penWidth = 0, double joinWidth = 0);
    // draw is called once, and must set its own source and path. It may leave a matrix behind but
    // should not set the operator, which belongs to composite.
    template <class Draw> void composite(cairo_operator_t op, Draw draw);
    void emit(const Path& p, bool closeFigures = false) { emitPath(m_cr, p, closeFigures); }
    bool setBrushSource(const Brush& brush, const Ink& ink);
    bool fill(const Path& p, const Brush& brush, cairo_fill_rule_t rule);
    bool strokeSetup(const Path& p, StrokeSetup* out);
    bool stroke(const Path& p, bool closeFigures = false);
    bool shape(Path&& p, bool fillIt, bool strokeIt);
    cairo_fill_rule_t fillRule() const { return m_state.polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD; }
    void continueFigure(Path* p);

    // Records.
    bool polyline(const Record& r, std::uint32_t type);
    bool polyPolyline(const Record& r, std::uint32_t type);
    bool polyDraw(const Record& r, bool small);
    bool box(const Record& r, std::uint32_t type);
    bool arc(const Record& r, std::uint32_t type);
    bool angleArc(const Record& r);
    void addArc(Path* p, double cx, double cy, double rx, double ry, double from, double sweep, bool join);
    bool pathRecord(std::uint32_t type);
    bool clipRecord(const Record& r, std::uint32_t type);
    bool regionRecord(const Record& r, std::uint32_t type);
    bool readRegion(const Record& r, std::uint64_t at, std::uint64_t bytes, bool device, Path* out);
    bool createPen(const Record& r);
    bool extCreatePen(const Record& r);
    bool createBrush(const Record& r, std::uint32_t type);
    bool createFont(const Record& r);
    bool paletteRecord(const Record& r, std::uint32_t type);
    bool restoreDc(std::int32_t which);
    bool blit(const Record& r, std::uint32_t type);
    bool drawBitmap(const Surface& image, double sx, double sy, double sw, double sh, double dx, double dy, double dw, double dh,
                    cairo_operator_t op, double alpha, bool exact);
    bool patternBlit(std::uint32_t rop, double dx, double dy, double dw, double dh);
    bool gradientFill(const Record& r);
    bool textRecord(const Record& r, std::uint32_t type);
    bool text(std::u32string chars, std::vector<double> dx, bool haveDx, bool glyphIndices, double refX, double refY,
              std::uint32_t options, const double* rect, std::uint32_t graphicsMode);
    const Face* face(const Font& font, const std::u32string& chars);

    // Clipping.
    void combine(Region* region, std::shared_ptr<const Path> path, cairo_fill_rule_t rule, int mode);
    Surface maskOf(const Region& region);
    Surface newMask();
    void applyClip();

    const std::uint8_t* m_data;
    std::size_t m_size;
    cairo_t* m_cr;
    int m_width, m_height;

    std::int64_t m_heldMasks = 0, m_heldPatterns = 0;  // bytes of surfaces kept beyond their record
    // Set when a mask was refused for its bytes or by cairo. Code that gets a null mask may then
    // leave a region open to everything, which does no harm because clipRecord and play end on
    // this flag before anything more is drawn.
    bool m_overHeld = false;
    std::uint64_t m_work = 0;
    double m_area = 0, m_edgeRows = 0;
    std::uint64_t m_clipPoints = 0;  // of the clip's paths, met again by each painting

    double m_device[2] = {1, 1};       // reference-device pixels
    double m_perMm[2] = {1, 1};        // reference-device pixels a millimetre
    cairo_matrix_t m_toPicture{};      // reference-device pixels to the picture's
    cairo_matrix_t m_matrix{};         // logical units to the picture's pixels
    // False when the transforms in force together have no usable inverse. Strokes, bitmaps,
    // gradients and text then draw nothing and report success, as a later record may bring a good
    // transform again.
    bool m_matrixUsable = true;

    State m_state;
    std::vector<State> m_saved;
    // Saves beyond maxSavedStates. They are newer than those in m_saved, so restoreDc takes from
    // this count first.
    std::size_t m_lostSaves = 0;
    // Slot 0 stands for the metafile itself and cannot be created, selected or deleted;
    // objectIndex refuses it.
    std::vector<Object> m_objects;
    // In the picture's pixels, mapped with the transform in force when each point was added. It
    // outlives EMR_ENDPATH, until a record uses it, discards it or begins another.
    Path m_path;
    bool m_inPath = false, m_widened = false;
    // What composite draws through in addition to cairo's clip, or null when that clip is enough.
    // applyClip derives it from the two regions of m_state.
    Surface m_activeMask;

    // text keeps a pointer to an entry while it draws. A std::map does not move its entries when
    // others are added, which a vector would.
    std::map<std::string, Face> m_faces;
    int m_fallbacks = 0;
};

Player::~Player()
{
    // The surfaces go before the counters that their deleters lower.
    m_saved.clear();
    m_objects.clear();
    // A fresh State lets go of the selected brush's pattern and of the masks in the clip and meta
    // regions.
    m_state = State();
    m_activeMask.reset();
    for (auto& [key, f] : m_faces) {
        cairo_font_face_destroy(f.face);
        if (f.charset)
            FcCharSetDestroy(f.charset);
    }
}

// The sum is kept even when it goes past the bound, so later charges fail as well. Where a caller
// only drops a pattern or the dashes because of a refusal, play still stops at the next record,
// for which it charges one unit itself.
bool Player::charge(std::uint64_t work)
{
    m_work += work;
    return m_work <= maxWork;
}

// What painting costs: the pixels it covers, at most those of its box (a stroke covers its length
// times the pen's width, and its ends and joins a square of that width each), the rows its
// edges cross (a stroke's outline crosses them twice, and its ends and joins as many as the pen
// is wide), and the clip's path, which every painting meets again.
bool Player::chargePaint(const Path& p, double penWidth, double joinWidth)
{
    double x0, y0, x1, y1;
    if (!p.bounds(&x0, &y0, &x1, &y1))
        return true;
    // The joins reach beyond the points, and a fill passes 0.
    const double margin = joinWidth;
    x0 = std::clamp(x0 - margin, 0.0, double(m_width));
    // What lies outside the picture is not painted and is cut off the box. A shape that lies
    // wholly outside still counts for a box of one pixel.
    x1 = std::clamp(x1 + margin, 0.0, double(m_width));
    y0 = std::clamp(y0 - margin, 0.0, double(m_height));
    y1 = std::clamp(y1 + margin, 0.0, double(m_height));
    const double box = (x1 - x0 + 1) * (y1 - y0 + 1);
    const double pieces = double(p.points.size());
    // A level line of 100 pixels with a pen one pixel wide and a miter limit of 10 comes with a
    // joinWidth of 10: 100 * 3 + 2 * 12 * 12 = 588, against 121 * 21 = 2541 for its box. The
    // smaller of the two is charged.
    const double covered = penWidth > 0 ? p.length() * (penWidth + 2) + pieces * (joinWidth + 2) * (joinWidth + 2) : p.fanArea() + p.length();
    m_area += std::min(box, covered) + 1;
    m_edgeRows += p.edgeRows(m_height) * (penWidth > 0 ? 2 : 1) + pieces * std::min(penWidth, double(m_height));
    // All three bounds are looked at here, including area that maskOf and combine added without a
    // test of their own. A clip path of 1280 points adds 1280 / 128 + 1 = 11 units to each
    // painting.
    return m_area <= maxArea && m_edgeRows <= maxEdgeRows && charge(m_clipPoints / 128 + 1);
}

// ---- The header and the transforms ----

bool Player::readHeader(const Record& r)
{
    // 88 bytes is the shortest header of the format. The fields below are read at fixed offsets of
    // it, and longer headers add theirs after.
    if (r.size() < 88 || r.u32(40) != 0x464D4520u)  // " EMF"
        return false;
    // The picture's frame in hundredths of a millimetre, as left, top, right and bottom.
    const double frame[4] = {double(r.i32(24)), double(r.i32(28)), double(r.i32(32)), double(r.i32(36))};
    m_device[0] = r.i32(72);
    m_device[1] = r.i32(76);
    // The whole millimetres, as the system and the producers' own players take them, though a
    // longer header says the same in micrometres more exactly.
    const double mm[2] = {double(r.i32(80)), double(r.i32(84))};
    if (m_device[0] <= 0 || m_device[1] <= 0 || mm[0] <= 0 || mm[1] <= 0)
        return false;
    // A device of 1920 pixels and 480 millimetres has 4 pixels a millimetre. A frame 21000 wide,
    // which is 210 millimetres, is then 840 device pixels, and in a picture 420 pixels wide
    // m_toPicture scales by 0.5.
    m_perMm[0] = m_device[0] / mm[0];
    m_perMm[1] = m_device[1] / mm[1];
    const double left = frame[0] / 100 * m_perMm[0], top = frame[1] / 100 * m_perMm[1];
    const double w = (frame[2] - frame[0]) / 100 * m_perMm[0], h = (frame[3] - frame[1]) / 100 * m_perMm[1];
    // Written with a negation so that a value that is not a number is refused together with zero
    // and negative sizes. The divisions on the next lines need both to be positive.
    if (!(w > 0) || !(h > 0))
        return false;
    // Scales the frame to the picture's size and moves its top left corner to (0, 0); width and
    // height are scaled apart, so a picture of other proportions is stretched.
    cairo_matrix_init(&m_toPicture, m_width / w, 0, 0, m_height / h, -left * m_width / w, -top * m_height / h);
    if (!usable(m_toPicture))
        return false;
    const std::uint32_t handles = r.u16(56);
    // The header's count includes slot 0, so an index equal to it is already out of range. The
    // table keeps this size, and at least one slot even when the count is 0.
    m_objects.assign(std::max<std::uint32_t>(handles, 1), Object());
    updateMatrix();
    return true;
}

void Player::setMapMode(int mode)
{
    // A mode out of range leaves the old one in force and does not end the play.
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC)
        return;
    State& s = m_state;
    s.mapMode = mode;
    // The fixed modes set both extents: a logical unit of the mode's size, y up.
    double unitMm = 0;
    switch (mode) {
    case MM_TEXT:
        s.windowExt[0] = s.windowExt[1] = s.viewportExt[0] = s.viewportExt[1] = 1;
        break;
    case MM_LOMETRIC:
        unitMm = 0.1;
        break;
    case MM_HIMETRIC:
        unitMm = 0.01;
        break;
    case MM_LOENGLISH:
        unitMm = 0.254;
        break;
    case MM_HIENGLISH:
        unitMm = 0.0254;
        break;
    case MM_TWIPS:
        unitMm = 25.4 / 1440;
        break;
    default:
        break;  // the two free modes keep the extents that the last mode had
    }
    // With 4 device pixels a millimetre, MM_LOMETRIC gives 0.1 * 4 = 0.4 pixels a unit. The minus
    // sign for y turns the axis round, because device rows count downwards.
    if (unitMm > 0) {
        s.windowExt[0] = s.windowExt[1] = 1;
        s.viewportExt[0] = unitMm * m_perMm[0];
        s.viewportExt[1] = -unitMm * m_perMm[1];
    }
    updateMatrix();
}

// Builds the whole path from logical units through world, page and device to the picture. It has
// to run after a change to the mode, the extents, the origins or the world transform, or shapes go
// on being placed by the old one.
void Player::updateMatrix()
{
    const State& s = m_state;
    double sx = s.viewportExt[0] / s.windowExt[0], sy = s.viewportExt[1] / s.windowExt[1];
    if (s.mapMode == MM_ISOTROPIC) {
        // Both axes take the smaller scale and keep their own direction: 2 and -3 become 2 and -2.
        const double m = std::min(std::abs(sx), std::abs(sy));
        sx = std::copysign(m, sx);
        sy = std::copysign(m, sy);
    }
    cairo_matrix_t page;
    // The window's origin lands on the viewport's: with a scale of 2, a window origin of 100 and a
    // viewport origin of 10 the offset is 10 - 200 = -190, and 100 * 2 - 190 = 10.
    cairo_matrix_init(&page, sx, 0, 0, sy, s.viewportOrg[0] - s.windowOrg[0] * sx, s.viewportOrg[1] - s.windowOrg[1] * sy);
    cairo_matrix_t worldPage;
    // cairo_matrix_multiply applies its first argument first, so the order here is world, then
    // page, then device to picture. Swapped, the world transform's offset would escape the page's
    // scale.
    cairo_matrix_multiply(&worldPage, &s.world, &page);
    cairo_matrix_multiply(&m_matrix, &worldPage, &m_toPicture);
    m_matrixUsable = usable(m_matrix);
}

Point Player::map(double x, double y) const
{
    cairo_matrix_transform_point(&m_matrix, &x, &y);
    // clamp would let a value through that is not a number, so such a point goes to the origin
    // before the bounds are applied.
    if (!std::isfinite(x) || !std::isfinite(y))
        x = y = 0;
    return {std::clamp(x, -farAway, farAway), std::clamp(y, -farAway, farAway)};
}

// For what is given in device pixels already, such as the rectangles of EMR_EXTSELECTCLIPRGN: the
// window, the viewport and the world transform must not touch them.
Point Player::mapDevice(double x, double y) const
{
    cairo_matrix_transform_point(&m_toPicture, &x, &y);
    return {std::clamp(x, -farAway, farAway), std::clamp(y, -farAway, farAway)};
}

// ---- Colours, objects and bitmaps ----

std::uint32_t Player::rgb(ColorRef colour) const
{
    // An index without a palette, or past its end, is black. Other top bytes are dropped and the
    // three colour bytes taken as they are.
    if ((colour >> 24) == 0x01) {
        const std::uint32_t index = colour & 0xFFFF;
        if (m_state.palette && index < m_state.palette->entries.size())
            return m_state.palette->entries[index] & 0xFFFFFF;
        return 0;
    }
    return colour & 0xFFFFFF;
}

// Replaces whatever the slot held. A selected pen, brush or font is a copy in the state, so it
// stays as it was until it is selected anew.
bool Player::createObject(std::uint32_t index, Object object)
{
    if (!objectIndex(index))
        return false;
    m_objects[index] = std::move(object);
    return true;
}

// Number 6 is white, 7 is black, which is the default, and 8 draws nothing.
Pen stockPen(std::uint32_t n)
{
    Pen p;
    if (n == 6)
        p.colour = 0xFFFFFF;
    if (n == 8)
        p.style = PS_NULL;
    return p;
}

// The stock brushes: white, light grey, grey, dark grey, black, null, and the DC brush (white).
bool stockBrush(std::uint32_t n, Brush* out)
{
    // The result tells whether n names a brush at all; selectObject goes on to pens and fonts when
    // it does not, and a region record then paints nothing.
    static constexpr ColorRef greys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
    *out = Brush();
    if (n <= 4)
        out->colour = greys[n];
    else if (n == 5)
        out->style = BS_NULL;
    return n <= 5 || n == 18;
}

bool Player::selectObject(std::uint32_t index)
{
    State& s = m_state;
    if (index & stockObject) {
        const std::uint32_t n = index & ~stockObject;
        Brush brush;
        // Brushes are tried first, and the ranges of pens and fonts do not meet theirs. A stock
        // number that none of the branches knows changes nothing and still succeeds.
        if (stockBrush(n, &brush)) {
            s.brush = brush;
        } else if (n >= 6 && n <= 8) {
            s.pen = stockPen(n);
        } else if ((n >= 10 && n <= 14) || n == 16 || n == 17) {
            s.font = Font();
            // Negative is the em's size and positive the cell's, as in text.
            s.font.height = n == 17 ? -11 : 16;
            s.font.face = n == 10 || n == 11 || n == 16 ? "monospace" : "sans-serif";
        } else if (n == 15) {
            s.palette.reset();
        } else if (n == 19) {
            s.pen = Pen();
        }
        return true;
    }
    // An index outside the table ends the play, while an empty slot merely leaves the state as it
    // is. A palette does not come through here either: paletteRecord selects it.
    if (!objectIndex(index))
        return false;
    const Object& o = m_objects[index];
    if (const Pen* pen = std::get_if<Pen>(&o))
        s.pen = *pen;
    else if (const Brush* brush = std::get_if<Brush>(&o))
        s.brush = *brush;
    else if (const Font* font = std::get_if<Font>(&o))
        s.font = *font;
    return true;
}

bool Player::deleteObject(std::uint32_t index)
{
    if (index & stockObject)
        return true;
    if (!objectIndex(index))
        return false;
    // Only the slot is cleared. The state's copy, and those in saved states, keep a brush's
    // surface alive.
    m_objects[index] = Object();
    return true;
}

// The bitmap of a record: a device-independent bitmap whose header and colours lie at offBmi and
// whose pixels lie at offBits, inside the record. alpha: 0 opaque, 1 the fourth byte of 32-bit
// pixels as straight alpha where any pixel has some, 2 premultiplied alpha. rows: only that many
// scan lines are in the record (SETDIBITSTODEVICE). False when the bitmap is not sound; no
// surface when it is sound but of a kind only printers draw.
bool Player::readDib(const Record& r, std::uint64_t offBmi, std::uint64_t cbBmi, std::uint64_t offBits, std::uint64_t cbBits,
                     std::uint32_t usage, int alpha, Surface* out, std::int64_t rows, bool* storedTopDown)
{
    // Both parts must lie inside the record before a field is read. The shortest header has 12
    // bytes, and the code further down reads pixels by pointer on the strength of this test.
    if (cbBmi < 12 || !r.has(offBmi, cbBmi) || !r.has(offBits, cbBits))
        return false;
    const std::uint32_t headerSize = r.u32(offBmi);
    if (headerSize < 12 || headerSize > cbBmi)
        return false;
    std::int64_t width, height;
    std::uint32_t bits, compression = BI_RGB, used = 0;
    std::uint16_t planes;
    // The old header of 12 bytes has unsigned 16-bit sizes, no compression and a colour table of
    // three bytes an entry. Other lengths below 40 are refused.
    bool core = headerSize < 40;
    if (core) {
        if (headerSize != 12)
            return false;
        width = r.u16(offBmi + 4);
        height = r.u16(offBmi + 6);
        planes = r.u16(offBmi + 8);
        bits = r.u16(offBmi + 10);
    } else {
        width = r.i32(offBmi + 4);
        height = r.i32(offBmi + 8);
        planes = r.u16(offBmi + 12);
        bits = r.u16(offBmi + 14);
        compression = r.u32(offBmi + 16);
        used = r.u32(offBmi + 32);
    }
    if (compression == BI_JPEG || compression == BI_PNG) {
        // Only printers take these: on a screen the record draws nothing, and so here.
        out->reset();
        return true;
    }
    // A negative height says that the rows are stored from the top down. height has 64 bits, so
    // that the lowest 32-bit value has a positive counterpart too.
    const bool topDown = height < 0;
    height = std::abs(height);
    if (storedTopDown)
        *storedTopDown = topDown;
    // The size is tested before the stride, the charge and the surface are worked out from it.
    if (planes != 1 || !pictureLimits::sizeAllowed(width, height))
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    std::uint32_t masks[4] = {0, 0, 0, 0};
    std::uint64_t tableAt = offBmi + headerSize;
    switch (compression) {
    case BI_RGB:
        if (bits == 16) {
            // Without masks of their own, 16-bit pixels hold five bits each of red, green and
            // blue, with the top bit unused.
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        } else if (bits == 32) {
            masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
        }
        break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS: {
        if ((bits != 16 && bits != 32) || core)
            return false;
        // The masks follow an information header of 40 bytes; longer headers hold them.
        const std::uint64_t count = compression == BI_ALPHABITFIELDS || headerSize >= 56 ? 4 : 3;
        if (headerSize == 40) {
            if (!inside(40, count * 4, cbBmi))
                return false;
            tableAt += count * 4;
        } else if (headerSize < 40 + count * 4) {
            return false;
        }
        // The masks lie at offset 40 either way: behind a header of 40 bytes, or as fields inside
        // a longer one. That is why one loop reads both.
        for (std::uint64_t i = 0; i < count; ++i)
            masks[i] = r.u32(offBmi + 40 + i * 4);
        break;
    }
    case BI_RLE8:
        if (bits != 8)
            return false;
        break;
    case BI_RLE4:
        if (bits != 4)
            return false;
        break;
    default:
        return false;
    }
    // For EMR_SETDIBITSTODEVICE the surface is only as high as the scan lines present, and blit
    // allows for where they lie in the whole bitmap.
    if (rows >= 0)
        height = std::min<std::int64_t>(height, rows);
    if (height <= 0)
        return false;

    // The colour table, inside the header's part of the record.
    std::vector<std::uint32_t> colours;  // 0x00rrggbb
    if (bits <= 8) {
        const std::uint64_t most = std::uint64_t(1) << bits;
        // A count of 0 stands for the full table, 256 entries for 8 bits, and a count above that
        // is cut to it.
        const std::uint64_t count = used && used < most ? used : most;
        const std::uint64_t entry = usage == DIB_PAL_COLORS ? 2 : core ? 3 : 4;
        if (tableAt > offBmi + cbBmi)
            return false;
        const std::uint64_t available = (offBmi + cbBmi - tableAt) / entry;
        // A table shorter than its stated count is refused. With no count stated, the entries that
        // fit are read and the rest stay black.
        if (available < count && used)
            return false;
        const std::uint64_t read = std::min(count, available);
        // Sized for the most that the pixel depth can express and not for the entries read, so
        // that an index taken from a pixel always falls inside the vector.
        colours.resize(most, 0);
        for (std::uint64_t i = 0; i < read; ++i) {
            const std::uint64_t at = tableAt + i * entry;
            if (usage == DIB_PAL_COLORS) {
                const std::uint32_t c = rgb(0x01000000u | r.u16(at));
                // Swaps red and blue: palettes hold 0x00bbggrr and the pixels here are 0x00rrggbb,
                // so that 0x0000FF becomes 0xFF0000.
                colours[i] = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
            } else {
                colours[i] = std::uint32_t(r.u8(at + 2)) << 16 | std::uint32_t(r.u8(at + 1)) << 8 | r.u8(at);
            }
        }
    }

    // Rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, and (240 + 31) / 32 * 4 =
    // 32 bytes.
    const std::uint64_t stride = (std::uint64_t(width) * bits + 31) / 32 * 4;
    const bool rle = compression == BI_RLE8 || compression == BI_RLE4;
    // With this the row loops below stay inside the record for uncompressed pixels. Run-length
    // data has no fixed size and checks its own bounds as it goes.
    if (!rle && stride * std::uint64_t(height) > cbBits)
        return false;
    // Charged before the surface is made, so that a bitmap past the bound costs no memory.
    if (!charge(std::uint64_t(width) * std::uint64_t(height)))
        return false;

    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
    // The shared pointer takes the surface at once; each return below then releases it.
    Surface surface(s, cairo_surface_destroy);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
        return false;
    cairo_surface_flush(s);
    unsigned char* pixels = cairo_image_surface_get_data(s);
    const int outStride = cairo_image_surface_get_stride(s);
    if (!pixels)
        return false;
    auto row = [&](std::int64_t y) { return reinterpret_cast<std::uint32_t*>(pixels + std::size_t(topDown ? y : height - 1 - y) * std::size_t(outStride)); };
    const std::uint8_t* src = r.bytes(offBits);

    if (rle) {
        // Run-length coded rows, bottom-up; what the runs leave out stays clear.
        std::memset(pixels, 0, std::size_t(outStride) * std::size_t(height));
        std::uint64_t at = 0;
        std::int64_t x = 0, y = 0;
        const bool four = compression == BI_RLE4;
        // Places one pixel and moves on even when it falls outside, so a run that is too long
        // keeps its count without writing past the row. The mask on the index matches the table's
        // 16 or 256 entries.
        auto put = [&](std::uint32_t index) {
            if (x < width && y < height)
                row(y)[x] = 0xFF000000u | colours[index & (four ? 0xF : 0xFF)];
            ++x;
        };
        while (at + 1 < cbBits && y < height) {
            const std::uint8_t count = src[at], value = src[at + 1];
            at += 2;
            if (count) {
                // A run repeats its value; with 4 bits the two halves take turns, so count 5 and
                // value 0x12 give 1, 2, 1, 2, 1. It stops at the row's end.
                for (int i = 0; i < count && x < width; ++i)
                    put(four ? (i % 2 ? value & 0xF : value >> 4) : value);
            } else if (value == 0) {
                x = 0;
                // A count of 0 makes the second byte a code: 0 ends the row, 1 ends the bitmap, 2
                // moves ahead by two more bytes, and from 3 on that many pixels follow as they
                // are.
                ++y;
            } else if (value == 1) {
                break;
            } else if (value == 2) {
                if (at + 1 >= cbBits)
                    break;
                x += src[at];
                y += src[at + 1];
                at += 2;
            } else {
                // Two 4-bit pixels share a byte, and the block is padded to an even length: 5
                // pixels take 3 bytes, and reading goes on 4 bytes further.
                const std::uint64_t bytes = four ? (value + 1) / 2 : value;
                if (!inside(at, bytes, cbBits))
                    break;
                for (int i = 0; i < value; ++i)
                    put(four ? (i % 2 ? src[at + i / 2] & 0xF : src[at + i / 2] >> 4) : src[at + i]);
                at += (bytes + 1) & ~std::uint64_t(1);
            }
        }
        cairo_surface_mark_dirty(s);
        *out = std::move(surface);
        return true;
    }

    // A mask's shift and width, to widen its bits to eight.
    struct Channel {
        std::uint32_t mask = 0;
        int shift = 0, width = 0;
        // Spreads the channel over 0 to 255: five bits holding 31 give 31 * 255 / 31 = 255, and 16
        // gives 131. A channel of eight bits or more keeps its top eight, and one without a mask
        // gives 0.
        std::uint32_t get(std::uint32_t v) const
        {
            if (!mask)
                return 0;
            const std::uint32_t c = (v & mask) >> shift;
            if (width >= 8)
                return c >> (width - 8);
            return width ? c * 255 / ((1u << width) - 1) : 0;
        }
    };
    Channel channel[4];
    for (int i = 0; i < 4; ++i) {
        channel[i].mask = masks[i];
        if (masks[i]) {
            // Ends because the mask is known not to be 0 here. The width then counts the unbroken
            // run of set bits from there; the test against 32 keeps the shift within the word.
            while (!(masks[i] >> channel[i].shift & 1))
                ++channel[i].shift;
            while (channel[i].shift + channel[i].width < 32 && (masks[i] >> (channel[i].shift + channel[i].width) & 1))
                ++channel[i].width;
        }
    }
    const bool maskedAlpha = masks[3] != 0;
    const bool fourthByte = bits == 32 && compression == BI_RGB && alpha != 0;
    bool anyAlpha = false;
    // The first pass decodes the pixels with straight alpha and notes whether any has some; the
    // second can then decide for the whole bitmap. A single pass would have written its first rows
    // before it knew.
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* in = src + std::uint64_t(y) * stride;
        std::uint32_t* o = row(y);
        for (std::int64_t x = 0; x < width; ++x) {
            std::uint32_t argb = 0;
            switch (bits) {
            case 1:
                argb = colours[in[x / 8] >> (7 - x % 8) & 1];
                break;
            case 4:
                argb = colours[x % 2 ? in[x / 2] & 0xF : in[x / 2] >> 4];
                break;
            case 8:
                argb = colours[in[x]];
                break;
            case 16: {
                const std::uint32_t v = std::uint32_t(in[x * 2]) | std::uint32_t(in[x * 2 + 1]) << 8;
                argb = channel[0].get(v) << 16 | channel[1].get(v) << 8 | channel[2].get(v);
                if (maskedAlpha)
                    argb |= channel[3].get(v) << 24;
                break;
            }
            case 24:
                argb = std::uint32_t(in[x * 3 + 2]) << 16 | std::uint32_t(in[x * 3 + 1]) << 8 | in[x * 3];
                break;
            case 32: {
                const std::uint32_t v = std::uint32_t(in[x * 4]) | std::uint32_t(in[x * 4 + 1]) << 8 | std::uint32_t(in[x * 4 + 2]) << 16
                                        | std::uint32_t(in[x * 4 + 3]) << 24;
                argb = channel[0].get(v) << 16 | channel[1].get(v) << 8 | channel[2].get(v);
                if (maskedAlpha)
                    argb |= channel[3].get(v) << 24;
                else if (fourthByte)
                    argb |= v & 0xFF000000u;
                break;
            }
            }
            anyAlpha = anyAlpha || (argb >> 24) != 0;
            o[x] = argb;
        }
    }
    // Without a mask for it, the fourth byte is alpha only where some pixel sets it (the rest
    // write it as 0 and mean opaque).
    const bool useAlpha = (maskedAlpha || fourthByte) && anyAlpha && alpha != 0;
    for (std::int64_t y = 0; y < height; ++y) {
        std::uint32_t* o = row(y);
        for (std::int64_t x = 0; x < width; ++x) {
            std::uint32_t v = o[x];
            if (!useAlpha) {
                v |= 0xFF000000u;
            } else if (alpha == 1 || maskedAlpha) {
                const std::uint32_t a = v >> 24;
                // cairo's ARGB32 wants each colour multiplied by its alpha. Adding 127 rounds to
                // the nearest: 200 at alpha 128 is (25600 + 127) / 255 = 100.
                v = a << 24 | ((v >> 16 & 0xFF) * a + 127) / 255 << 16 | ((v >> 8 & 0xFF) * a + 127) / 255 << 8 | ((v & 0xFF) * a + 127) / 255;
            } else {
                const std::uint32_t a = v >> 24;
                // Here the file claims to have multiplied already. A colour above its alpha is no
                // valid premultiplied pixel, so it is lowered to the alpha.
                v = a << 24 | std::min(v >> 16 & 0xFF, a) << 16 | std::min(v >> 8 & 0xFF, a) << 8 | std::min(v & 0xFF, a);
            }
            o[x] = v;
        }
    }
    cairo_surface_mark_dirty(s);
    *out = std::move(surface);
    return true;
}

// ---- Drawing ----

// Draws through the clip's mask when it has one (the parts of a clip that cairo's own clip
// cannot hold), with `op`.
template <class Draw> void Player::composite(cairo_operator_t op, Draw draw)
{
    // Without a mask cairo's own clip does the work, and the operator applies to the drawing
    // directly. It is put back to OVER because other code expects to find that.
    if (!m_activeMask) {
        cairo_set_operator(m_cr, op);
        draw();
        cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
        cairo_identity_matrix(m_cr);
        return;
    }
    // With a mask the drawing goes into a group of its own first, plainly, and the finished group
    // is laid on the picture with op through the mask. Setting op inside the group would blend
    // with the empty group and not with the picture.
    cairo_push_group(m_cr);
    draw();
    cairo_pop_group_to_source(m_cr);
    cairo_identity_matrix(m_cr);
    cairo_set_operator(m_cr, op);
    cairo_mask_surface(m_cr, m_activeMask.get(), 0, 0);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
}

// A tile of 8 by 8 pixels: the level and upright lines run through row and column 4, and the
// diagonals through the corners, so that they meet their neighbours when the tile repeats. With
// opaque false the gaps stay clear and the picture shows between the lines.
Surface hatchTile(std::uint32_t hatch, std::uint32_t rgb, bool opaque, std::uint32_t background)
{
    Surface tile(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8), cairo_surface_destroy);
    if (cairo_surface_status(tile.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    cairo_t* c = cairo_create(tile.get());
    if (opaque) {
        setRgb(c, background);
        cairo_paint(c);
    }
    setRgb(c, rgb);
    for (int i = 0; i < 8; ++i) {
        const bool horizontal = hatch == HS_HORIZONTAL || hatch == HS_CROSS;
        const bool vertical = hatch == HS_VERTICAL || hatch == HS_CROSS;
        const bool down = hatch == HS_FDIAGONAL || hatch == HS_DIAGCROSS;
        const bool up = hatch == HS_BDIAGONAL || hatch == HS_DIAGCROSS;
        if (horizontal)
            cairo_rectangle(c, i, 4, 1, 1);
        if (vertical)
            cairo_rectangle(c, 4, i, 1, 1);
        if (down)
            cairo_rectangle(c, i, i, 1, 1);
        if (up)
            cairo_rectangle(c, 7 - i, i, 1, 1);
    }
    // One fill for all the squares: the place where the two lines of a cross meet is covered
    // twice, and cairo's winding rule, the default of a new context, keeps it filled.
    cairo_fill(c);
    cairo_destroy(c);
    return tile;
}

// Sets the brush as cairo's source for a path in the picture's pixels; false when the brush
// paints nothing.
bool Player::setBrushSource(const Brush& brush, const Ink& ink)
{
    const State& s = m_state;
    if (brush.style == BS_NULL || !ink.visible)
        return false;
    Surface tile;
    if (brush.style == BS_HATCHED) {
        // The colours are looked up at painting time, not when the brush is made, so that later
        // changes of the background mode and colour show.
        tile = hatchTile(brush.hatch, inked(ink, rgb(brush.colour)), s.bkMode == OPAQUE, rgb(s.bkColour));
    } else if (brush.pattern && ink.colour != Ink::Black && ink.colour != Ink::White) {
        tile = brush.pattern;
        // The same holds for a monochrome pattern, which is only a mask until now. The coloured
        // copy is made again for each painting and is charged for its pixels.
        if (brush.monochrome) {
            // The pattern's set pixels take the text colour, the rest the background's.
            const int w = cairo_image_surface_get_width(tile.get()), h = cairo_image_surface_get_height(tile.get());
            Surface coloured(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), cairo_surface_destroy);
            if (cairo_surface_status(coloured.get()) != CAIRO_STATUS_SUCCESS || !charge(std::uint64_t(w) * std::uint64_t(h)))
                return false;
            cairo_t* c = cairo_create(coloured.get());
            setRgb(c, rgb(s.bkColour));
            cairo_paint(c);
            setRgb(c, rgb(s.textColour));
            cairo_mask_surface(c, tile.get(), 0, 0);
            cairo_destroy(c);
            tile = coloured;
        }
    }
    // Solid brushes come here, and so do patterned ones when the raster operation paints plain
    // black or white whatever the brush looks like.
    if (!tile) {
        setRgb(m_cr, inked(ink, rgb(brush.colour)));
        return true;
    }
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile.get());
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_matrix_t m;
    // cairo's pattern matrix leads from the picture to the tile, so moving the tile to the brush's
    // origin takes the negative offset.
    cairo_matrix_init_translate(&m, -s.brushOrigin.x, -s.brushOrigin.y);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_set_source(m_cr, pattern);
    // The context holds a reference of its own, so this gives up only ours.
    cairo_pattern_destroy(pattern);
    return true;
}

// What would leave no mark is sorted out before the charge and counts as success. False means the
// work bound, which ends the play.
bool Player::fill(const Path& p, const Brush& brush, cairo_fill_rule_t rule)
{
    const Ink ink = inkFor(m_state.rop2);
    if (brush.style == BS_NULL || !ink.visible || p.empty())
        return true;
    if (!chargePaint(p))
        return false;
    composite(ink.op, [&] {
        // The brush comes before the path, because making a source may fail and leave nothing to
        // draw.
        if (!setBrushSource(brush, ink))
            return;
        emit(p);
        cairo_set_fill_rule(m_cr, rule);
        cairo_fill(m_cr);
    });
    return true;
}

// How the current pen strokes a path: false when the dashes would take more work than allowed.
bool Player::strokeSetup(const Path& p, StrokeSetup* out)
{
    const State& s = m_state;
    const Pen& pen = s.pen;
    StrokeSetup& k = *out;
    // The pen's width in the picture's pixels, across its widest direction and on average.
    const cairo_matrix_t& m = m_matrix;
    // a, b and c are the entries of the matrix times its transpose, and the larger root of their
    // quadratic is the square of the greatest stretch. For a scale of 3 by 2 they are 9, 4 and 0,
    // which gives 6.5 + 2.5 = 9, so widest is 3, while the average scale is the root of 6, about
    // 2.45.
    const double a = m.xx * m.xx + m.yx * m.yx, b = m.xy * m.xy + m.yy * m.yy, c = m.xx * m.xy + m.yx * m.yy;
    const double widest = std::sqrt((a + b) / 2 + std::sqrt((a - b) * (a - b) / 4 + c * c));
    const double scale = std::sqrt(std::abs(determinant(m)));
    k.matrix = m;
    k.cosmetic = pen.cosmetic;
    k.width = pen.width;
    // A geometric pen one unit wide at a scale of 0.3 would be 0.3 pixels; it is drawn one pixel
    // wide, untransformed. pen.cosmetic stays false, so it keeps the caps and the dash pattern of
    // a geometric pen.
    if (!k.cosmetic && k.width * scale < 1)
        k.cosmetic = true;  // no line is drawn thinner than a pixel
    const double limit = 2.0 * std::max(m_width, m_height) + 16;
    // A pen more than twice as wide as the picture covers it anyway. In a picture of 1000 by 800
    // the limit is 2016 pixels, which keeps the outline within numbers that cairo can hold.
    if (!k.cosmetic && k.width * widest > limit)
        k.width = limit / widest;
    k.pixels = k.cosmetic ? 1 : k.width * scale;
    k.miterLimit = std::max(1.0, s.miterLimit);

    // Dashes: a cosmetic pen's in pixels, a geometric pen's in its own widths.
    const double unit = k.cosmetic ? 1 : k.width;
    switch (pen.style & PS_STYLE_MASK) {
    case PS_DASH:
        k.dashes = pen.cosmetic ? std::vector<double>{18, 6} : std::vector<double>{3 * unit, unit};
        break;
    case PS_DOT:
        k.dashes = pen.cosmetic ? std::vector<double>{3, 3} : std::vector<double>{unit, unit};
        break;
    case PS_DASHDOT:
        k.dashes = pen.cosmetic ? std::vector<double>{9, 6, 3, 6} : std::vector<double>{3 * unit, unit, unit, unit};
        break;
    case PS_DASHDOTDOT:
        k.dashes = pen.cosmetic ? std::vector<double>{9, 3, 3, 3, 3, 3} : std::vector<double>{3 * unit, unit, unit, unit, unit, unit};
        break;
    case PS_ALTERNATE:
        k.dashes = {1, 1};
        break;
    case PS_USERSTYLE:
        k.dashes = pen.user;
        break;
    default:
        break;
    }
    // Old-style pens wider than a unit draw their dashes solid.
    if (pen.oldStyle && pen.width > 1 && !pen.cosmetic)
        k.dashes.clear();
    if (!k.dashes.empty()) {
        double period = 0;
        for (double d : k.dashes)
            period += d;
        // Dashes are drawn only when a period is at least half a pixel and fewer than a million of
        // them fit the path; otherwise the line is solid. Dashes of 3 and 3 along 6000 pixels have
        // a period of 6 and cost 1000 units. The negated tests also catch values that are not
        // numbers.
        const double periodPixels = period * (k.cosmetic ? 1 : scale);
        const double count = periodPixels > 0 ? p.length() / periodPixels : HUGE_VAL;
        if (!(periodPixels >= 0.5) || !(count < 1e6) || !charge(std::uint64_t(count)))
            k.dashes.clear();
    }

    k.cap = CAIRO_LINE_CAP_ROUND;
    k.join = CAIRO_LINE_JOIN_ROUND;
    // An old-style pen keeps the round caps and joins set just above, since its style word has no
    // fields for them.
    if (!pen.oldStyle) {
        const std::uint32_t capBits = pen.style & PS_ENDCAP_MASK, joinBits = pen.style & PS_JOIN_MASK;
        k.cap = capBits == PS_ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE : capBits == PS_ENDCAP_FLAT ? CAIRO_LINE_CAP_BUTT : CAIRO_LINE_CAP_ROUND;
        k.join = joinBits == PS_JOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL : joinBits == PS_JOIN_MITER ? CAIRO_LINE_JOIN_MITER : CAIRO_LINE_JOIN_ROUND;
    }
    // Asks the pen itself and not k.cosmetic, so that a geometric pen thinned to a pixel keeps its
    // own caps.
    if (pen.cosmetic) {
        k.cap = CAIRO_LINE_CAP_BUTT;
        k.join = CAIRO_LINE_JOIN_MITER;
    }
    // The reach of a join is taken as at most ten widths, even when the miter limit is set higher.
    return chargePaint(p, k.pixels, k.pixels * std::min(k.miterLimit, 10.0));
}

// To be called after the path has been laid: cairo keeps a path in device space, so a matrix set
// now shapes only the pen. With a transform that stretches one axis the line then comes out
// thicker in that direction, as a pen in logical units should.
void applyPen(cairo_t* cr, const StrokeSetup& k, bool dashed)
{
    if (k.cosmetic) {
        cairo_identity_matrix(cr);
        cairo_set_line_width(cr, 1);
    } else {
        cairo_set_matrix(cr, &k.matrix);
        cairo_set_line_width(cr, k.width);
    }
    cairo_set_line_cap(cr, k.cap);
    cairo_set_line_join(cr, k.join);
    cairo_set_miter_limit(cr, k.miterLimit);
    if (dashed && !k.dashes.empty())
        cairo_set_dash(cr, k.dashes.data(), int(k.dashes.size()), 0);
    else
        cairo_set_dash(cr, nullptr, 0, 0);
}

bool Player::stroke(const Path& p, bool closeFigures)
{
    const State& s = m_state;
    const Ink ink = inkFor(s.rop2);
    // These are the cases in which no line is seen. They succeed, so that the records after them
    // are still played.
    if (s.pen.null() || !ink.visible || p.empty() || !m_matrixUsable)
        return true;
    StrokeSetup k;
    if (!strokeSetup(p, &k))
        return false;
    auto strokeOnce = [&](std::uint32_t colour, bool dashed) {
        // The path is laid anew each time, because cairo_stroke consumes it and a dashed line may
        // need two strokes.
        emit(p, closeFigures);
        applyPen(m_cr, k, dashed);
        setRgb(m_cr, colour);
        cairo_stroke(m_cr);
        cairo_set_dash(m_cr, nullptr, 0, 0);
        cairo_identity_matrix(m_cr);
    };
    composite(ink.op, [&] {
        // The gaps of a dashed line show the background colour when it is opaque.
        if (!k.dashes.empty() && s.bkMode == OPAQUE)
            strokeOnce(inked(ink, rgb(s.bkColour)), false);
        // Drawn after the solid line in the background's colour, so that the dashes lie on top and
        // that line shows only in the gaps.
        strokeOnce(inked(ink, rgb(s.pen.colour)), true);
    });
    return true;
}

// A closed or open shape drawn as the record says, or added to the path when a bracket is open.
bool Player::shape(Path&& p, bool fillIt, bool strokeIt)
{
    // Inside a bracket neither the brush nor the pen counts: the shape is only collected, and the
    // record that later uses the path decides what is drawn. The sum is tested first, so the path
    // cannot outgrow its bound by one large piece.
    if (m_inPath) {
        if (m_path.points.size() + p.points.size() > maxPathPoints)
            return false;
        m_path.append(p);
        return true;
    }
    // The fill goes first, so that the outline lies on top with its full width.
    if (fillIt && !fill(p, m_state.brush, fillRule()))
        return false;
    return !strokeIt || stroke(p);
}

// A figure that goes on from the current position: in a bracket the path's own figure, when it
// has one open that ends there (a polyline leaves the position where it was).
void Player::continueFigure(Path* p)
{
    // Comparing for equality works because both points went through the same map; after a change
    // of the transform they differ and a new figure begins. When the figure does go on, p is left
    // empty and its first operation will be a line or a curve.
    const Point at = map(m_state.position.x, m_state.position.y);
    if (m_inPath && m_path.figureOpen && !m_path.points.empty() && m_path.points.back().x == at.x && m_path.points.back().y == at.y)
        return;
    p->moveTo(at);
}

// ---- Records that draw lines and shapes ----

bool Player::polyline(const Record& r, std::uint32_t type)
{
    const bool small = type >= EMR_POLYBEZIER16;
    // Brings the 16-bit kinds onto the 32-bit ones: 86 - 85 + 2 = 3, a polygon. What follows needs
    // to look at the size of the points only once.
    const std::uint32_t base = small ? type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : type;
    const std::uint64_t count = r.u32(24), pointBytes = small ? 4 : 8;
    // Dividing the room that is there avoids multiplying the file's count, and the size test in
    // front keeps the subtraction from wrapping.
    if (r.size() < 28 || count > (r.size() - 28) / pointBytes)
        return false;
    if (!charge(count))
        return false;
    if (count > maxPathPoints)
        return false;
    auto point = [&](std::uint64_t i) {
        const std::uint64_t at = 28 + i * pointBytes;
        return small ? Point{double(r.i16(at)), double(r.i16(at + 2))} : Point{double(r.i32(at)), double(r.i32(at + 4))};
    };
    Path p;
    const bool to = base == EMR_POLYBEZIERTO || base == EMR_POLYLINETO;
    if (to) {
        // Without points the position and the path stay untouched, and no figure is begun.
        if (count == 0)
            return true;
        continueFigure(&p);
    } else if (count < 2) {
        return true;
    }
    const bool bezier = base == EMR_POLYBEZIER || base == EMR_POLYBEZIERTO;
    std::uint64_t i = 0;
    if (!to) {
        const Point first = point(0);
        p.moveTo(map(first.x, first.y));
        i = 1;
    }
    if (bezier) {
        // Takes whole groups of three. Points left over at the end draw nothing.
        for (; i + 3 <= count; i += 3) {
            const Point a = point(i), b = point(i + 1), c = point(i + 2);
            p.curveTo(map(a.x, a.y), map(b.x, b.y), map(c.x, c.y));
        }
    } else {
        for (; i < count; ++i) {
            const Point a = point(i);
            p.lineTo(map(a.x, a.y));
        }
    }
    if (to && count > 0) {
        // The new position is the last point that was drawn: of 7 points for curves two groups are
        // used, and 7 / 3 * 3 - 1 = 5 is the index of the sixth. With fewer than three the
        // position does not move.
        const Point last = point(bezier ? (count / 3) * 3 - 1 : count - 1);
        if (!bezier || count >= 3)
            m_state.position = last;
    }
    if (base == EMR_POLYGON) {
        p.close();
        return shape(std::move(p), true, true);
    }
    // In a bracket the figure stays open instead, so that a later line can go on from it and
    // EMR_CLOSEFIGURE can close it.
    if (!m_inPath)
        p.figureOpen = false;
    return shape(std::move(p), false, true);
}

bool Player::polyPolyline(const Record& r, std::uint32_t type)
{
    const bool small = type == EMR_POLYPOLYLINE16 || type == EMR_POLYPOLYGON16;
    const bool polygon = type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16;
    const std::uint64_t polys = r.u32(24), count = r.u32(28), pointBytes = small ? 4 : 8;
    if (r.size() < 32 || polys > (r.size() - 32) / 4)
        return false;
    const std::uint64_t pointsAt = 32 + polys * 4;
    // The counts of the figures come first and all the points after them, so the room for points
    // is measured from pointsAt, which the test above has shown to lie within the record.
    if (count > (r.size() - pointsAt) / pointBytes || !charge(polys + count) || count > maxPathPoints)
        return false;
    std::uint64_t total = 0;
    // Added up in 64 bits, where 32-bit counts cannot wrap, and held against the points present
    // before one is read.
    for (std::uint64_t i = 0; i < polys; ++i)
        total += r.u32(32 + i * 4);
    if (total > count)
        return false;
    Path p;
    std::uint64_t at = 0;
    for (std::uint64_t i = 0; i < polys; ++i) {
        const std::uint64_t n = r.u32(32 + i * 4);
        for (std::uint64_t j = 0; j < n; ++j, ++at) {
            const std::uint64_t o = pointsAt + at * pointBytes;
            const Point q = small ? Point{double(r.i16(o)), double(r.i16(o + 2))} : Point{double(r.i32(o)), double(r.i32(o + 4))};
            const Point mapped = map(q.x, q.y);
            if (j == 0)
                p.moveTo(mapped);
            else
                p.lineTo(mapped);
        }
        // Each polygon is closed by itself. A polyline's figure is marked as finished instead, so
        // that a close record does not join its ends.
        if (polygon && n)
            p.close();
        else
            p.figureOpen = false;
    }
    // The figures go out as one path, so that the fill rule works across them and one polygon can
    // cut a hole in another.
    return shape(std::move(p), polygon, true);
}

bool Player::polyDraw(const Record& r, bool small)
{
    const std::uint64_t count = r.u32(24), pointBytes = small ? 4 : 8;
    // Each point takes its coordinates and one byte for its kind, and the kinds stand together
    // after the last point; hence the division by pointBytes + 1.
    if (r.size() < 28 || count > (r.size() - 28) / (pointBytes + 1) || !charge(count) || count > maxPathPoints)
        return false;
    const std::uint64_t typesAt = 28 + count * pointBytes;
    auto point = [&](std::uint64_t i) {
        const std::uint64_t at = 28 + i * pointBytes;
        const Point q = small ? Point{double(r.i16(at)), double(r.i16(at + 2))} : Point{double(r.i32(at)), double(r.i32(at + 4))};
        return q;
    };
    Path p;
    continueFigure(&p);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t t = r.u8(typesAt + i);
        const Point q = point(i);
        switch (t & ~PT_CLOSEFIGURE) {
        case PT_MOVETO:
            p.moveTo(map(q.x, q.y));
            break;
        case PT_LINETO:
            p.lineTo(map(q.x, q.y));
            break;
        case PT_BEZIERTO:
            // A curve needs this point and the two after it. A curve cut short by the end of the
            // record adds nothing.
            if (i + 2 < count) {
                const Point b = point(i + 1), c = point(i + 2);
                p.curveTo(map(q.x, q.y), map(b.x, b.y), map(c.x, c.y));
                i += 2;
            }
            break;
        default:
            break;  // a point of no known kind is left out
        }
        m_state.position = point(std::min(i, count - 1));
        // Read at i again and not from t: after a curve i stands at its third point, the one whose
        // flag closes the figure.
        if (r.u8(typesAt + i) & PT_CLOSEFIGURE) {
            p.close();
            p.moveTo(map(m_state.position.x, m_state.position.y));
        }
    }
    if (m_inPath) {
        if (m_path.points.size() + p.points.size() > maxPathPoints)
            return false;
        m_path.append(p);
        return true;
    }
    return shape(std::move(p), false, true);
}

// Adds an elliptical arc as cubic curves. Angles are in radians in logical units, and a negative
// sweep turns the other way because step and k take its sign. The points are mapped one by one,
// which is right for rotated and slanted transforms too, since such a map carries a curve's
// control points along with it. With join set a line leads to the start.
void Player::addArc(Path* p, double cx, double cy, double rx, double ry, double from, double sweep, bool join)
{
    // At most a quarter turn to a curve: a full circle takes 4 and a quarter takes 1. The small
    // amount taken off keeps rounding from turning an exact quarter into two.
    const int segments = std::max(1, int(std::ceil(std::abs(sweep) / (M_PI / 2) - 1e-9)));
    const double step = sweep / segments;
    // The length of the control arms for an arc of this size; for a quarter turn it is 4/3 *
    // tan(22.5 degrees), about 0.5523 of the radius.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    auto at = [&](double t) { return Point{cx + rx * std::cos(t), cy + ry * std::sin(t)}; };
    auto tangent = [&](double t) { return Point{-rx * std::sin(t), ry * std::cos(t)}; };
    const Point start = at(from);
    if (join)
        p->lineTo(map(start.x, start.y));
    else
        p->moveTo(map(start.x, start.y));
    for (int i = 0; i < segments; ++i) {
        const double t0 = from + step * i, t1 = t0 + step;
        const Point a = at(t0), b = at(t1), da = tangent(t0), db = tangent(t1);
        p->curveTo(map(a.x + k * da.x, a.y + k * da.y), map(b.x - k * db.x, b.y - k * db.y), map(b.x, b.y));
    }
}

// A rectangle as the format gives it, in order and shrunk for a frame pen.
struct Box {
    double left, top, right, bottom;
};

// Sorted by value in logical units, so top is the smaller y even in a mode where y points up. The
// code that cares how it looks asks the sign of the matrix.
Box boxOf(const Record& r, std::uint64_t at)
{
    Box b{double(r.i32(at)), double(r.i32(at + 4)), double(r.i32(at + 8)), double(r.i32(at + 12))};
    if (b.left > b.right)
        std::swap(b.left, b.right);
    if (b.top > b.bottom)
        std::swap(b.top, b.bottom);
    return b;
}

bool Player::box(const Record& r, std::uint32_t type)
{
    if (r.size() < (type == EMR_ROUNDRECT ? 32u : 24u))
        return false;
    Box b = boxOf(r, 8);
    const Pen& pen = m_state.pen;
    if ((pen.style & PS_STYLE_MASK) == PS_INSIDEFRAME && !pen.cosmetic && !m_inPath) {
        // Half the pen's width is taken off each side, so that the outline stays inside the frame:
        // a pen of 10 moves the sides in by 5. It is held to half the box, which would otherwise
        // turn inside out under a wide pen.
        const double half = std::min({pen.width / 2, (b.right - b.left) / 2, (b.bottom - b.top) / 2});
        b = {b.left + half, b.top + half, b.right - half, b.bottom - half};
    }
    Path p;
    const double cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2, rx = (b.right - b.left) / 2, ry = (b.bottom - b.top) / 2;
    // Counter-clockwise as seen, like the system's own.
    const double ccw = determinant(m_matrix) < 0 ? 1 : -1;
    if (type == EMR_RECTANGLE) {
        const Point a = map(b.left, b.top), c = map(b.left, b.bottom), d = map(b.right, b.bottom), e = map(b.right, b.top);
        p.moveTo(a);
        // The direction does not matter to the fill, but dashes start at the first corner and run
        // along it.
        if (ccw < 0) {
            p.lineTo(c);
            p.lineTo(d);
            p.lineTo(e);
        } else {
            p.lineTo(e);
            p.lineTo(d);
            p.lineTo(c);
        }
        p.close();
    } else if (type == EMR_ELLIPSE) {
        addArc(&p, cx, cy, rx, ry, 0, ccw * 2 * M_PI, false);
        p.close();
    } else {
        // The record gives the full width and height of the corner's ellipse. They are cut to the
        // box and halved: corners 40 wide in a box 30 wide get a radius of 15, and the two meet in
        // the middle.
        const double w = std::min(std::abs(double(r.i32(24))), b.right - b.left) / 2;
        const double h = std::min(std::abs(double(r.i32(28))), b.bottom - b.top) / 2;
        // Clockwise in logical units from the top edge; the order hardly matters for a fill.
        p.moveTo(map(b.left + w, b.top));
        p.lineTo(map(b.right - w, b.top));
        addArc(&p, b.right - w, b.top + h, w, h, -M_PI / 2, M_PI / 2, true);
        p.lineTo(map(b.right, b.bottom - h));
        addArc(&p, b.right - w, b.bottom - h, w, h, 0, M_PI / 2, true);
        p.lineTo(map(b.left + w, b.bottom));
        addArc(&p, b.left + w, b.bottom - h, w, h, M_PI / 2, M_PI / 2, true);
        p.lineTo(map(b.left, b.top + h));
        addArc(&p, b.left + w, b.top + h, w, h, M_PI, M_PI / 2, true);
        p.close();
    }
    return shape(std::move(p), true, true);
}

bool Player::arc(const Record& r, std::uint32_t type)
{
    if (r.size() < 40)
        return false;
    const Box b = boxOf(r, 8);
    const double cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2, rx = (b.right - b.left) / 2, ry = (b.bottom - b.top) / 2;
    // Two points that merely give directions from the centre; they need not lie on the ellipse.
    const double sx = r.i32(24), sy = r.i32(28), ex = r.i32(32), ey = r.i32(36);
    Path p;
    if (rx <= 0 || ry <= 0) {
        if (type == EMR_ARCTO) {
            p.moveTo(map(m_state.position.x, m_state.position.y));
            return shape(std::move(p), false, true);
        }
        return true;
    }
    // The angles on the ellipse where the lines from its centre through the two points meet it.
    const double from = std::atan2((sy - cy) * rx, (sx - cx) * ry), to = std::atan2((ey - cy) * rx, (ex - cx) * ry);
    // Counter-clockwise as seen in the picture: angles fall in y-down logical units unless the
    // transform mirrors them.
    const bool mirrored = determinant(m_matrix) < 0;
    const bool clockwise = m_state.arcDirection == AD_CLOCKWISE;
    // Angles grow clockwise on the screen when y points down. Counter-clockwise without mirroring
    // therefore means falling angles, and either a mirroring transform or the other direction
    // alone turns that round.
    const bool increasing = mirrored != clockwise;
    double sweep = increasing ? to - from : from - to;
    // Brings the turn into the range above 0 and up to a full circle. Equal start and end
    // directions give 0 here, and so the whole ellipse.
    while (sweep <= 1e-12)
        sweep += 2 * M_PI;
    if (!increasing)
        sweep = -sweep;
    if (type == EMR_ARCTO)
        continueFigure(&p);
    addArc(&p, cx, cy, rx, ry, from, sweep, type == EMR_ARCTO);
    if (type == EMR_ARCTO) {
        // The position moves to where the arc really ends, not to the record's end point, which
        // may lie off the ellipse.
        m_state.position = {cx + rx * std::cos(from + sweep), cy + ry * std::sin(from + sweep)};
        if (m_inPath) {
            m_path.append(p);
            m_path.figureOpen = true;
            return true;
        }
        return shape(std::move(p), false, true);
    }
    if (type == EMR_PIE) {
        // The two straight sides: one to the centre here, the other back to the arc's start by the
        // close.
        p.lineTo(map(cx, cy));
        p.close();
        return shape(std::move(p), true, true);
    }
    if (type == EMR_CHORD) {
        p.close();
        return shape(std::move(p), true, true);
    }
    p.figureOpen = false;
    return shape(std::move(p), false, true);
}

bool Player::angleArc(const Record& r)
{
    if (r.size() < 28)
        return false;
    const double cx = r.i32(8), cy = r.i32(12), radius = r.u32(16);
    const double start = r.f32(20), sweep = r.f32(24);
    // Angles that are not finite cannot be drawn; the record is passed over and the position
    // stays.
    if (!std::isfinite(start) || !std::isfinite(sweep))
        return true;
    // The record counts in degrees counter-clockwise, while angles grow clockwise with y pointing
    // down, hence the minus signs. The sweep is held to two turns, which covers the same line as
    // more would and bounds the number of curves.
    const double from = -start * M_PI / 180, turn = -std::clamp(sweep, -720.0, 720.0) * M_PI / 180;
    Path p;
    continueFigure(&p);
    // With no radius the line from the position to the centre is not drawn either, and only the
    // position changes.
    if (radius > 0)
        addArc(&p, cx, cy, radius, radius, from, turn, true);
    m_state.position = {cx + radius * std::cos(from + turn), cy + radius * std::sin(from + turn)};
    if (m_inPath) {
        m_path.append(p);
        m_path.figureOpen = true;
        return true;
    }
    return shape(std::move(p), false, true);
}

bool Player::pathRecord(std::uint32_t type)
{
    switch (type) {
    case EMR_BEGINPATH:
        // A new bracket throws away a path that was finished but not used.
        m_path = Path();
        m_inPath = true;
        m_widened = false;
        return true;
    case EMR_ENDPATH:
        // Only the collecting ends. The path waits in m_path for the record that fills it, strokes
        // it or makes it a clip.
        m_inPath = false;
        return true;
    case EMR_ABORTPATH:
        m_path = Path();
        m_inPath = false;
        return true;
    case EMR_CLOSEFIGURE:
        if (m_inPath)
            m_path.close();
        return true;
    case EMR_FLATTENPATH:
        // Nothing to do, as cairo flattens curves itself when it draws them.
        return true;
    case EMR_WIDENPATH:
        // Only remembered. The outline depends on the pen, and stroking gives the same area when
        // the path is used.
        m_widened = !m_path.empty();
        return true;
    default:
        break;
    }
    // The rest use the path and discard it.
    m_inPath = false;
    // Taken out of the member first, so that it is used up whichever way this returns.
    Path p = std::move(m_path);
    m_path = Path();
    const bool widened = m_widened;
    m_widened = false;
    if (p.empty())
        return true;
    if (widened && type == EMR_FILLPATH) {
        // A widened path filled is its outline drawn with the pen's shape in the brush's colour.
        Pen saved = m_state.pen;
        // stroke reads the pen from the state, so the colour is lent to it for one call and the
        // saved pen put back before returning, on failure too.
        m_state.pen.colour = m_state.brush.colour;
        const bool ok = m_state.brush.style == BS_NULL || stroke(p);
        m_state.pen = saved;
        return ok;
    }
    if (type == EMR_FILLPATH || type == EMR_STROKEANDFILLPATH) {
        if (!fill(p, m_state.brush, fillRule()))
            return false;
    }
    if (type == EMR_STROKEPATH)
        return stroke(p);
    // Open figures are closed in the outline as well, which EMR_STROKEPATH above leaves open.
    if (type == EMR_STROKEANDFILLPATH)
        return stroke(p, true);
    return true;
}

// ---- Clipping ----

Surface Player::newMask()
{
    // One byte a pixel, leaving out cairo's row padding. A picture of 1000 by 800 takes 800,000
    // bytes, so 83 masks fit the bound.
    const std::int64_t bytes = std::int64_t(m_width) * m_height;
    if (m_heldMasks + bytes > maxHeldBytes) {
        m_overHeld = true;
        return nullptr;
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, m_width, m_height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        m_overHeld = true;
        return nullptr;
    }
    m_heldMasks += bytes;
    // The deleter lowers the counter when the last holder lets go, so a mask shared by the state
    // and saved states counts once and for as long as one of them needs it.
    std::int64_t* held = &m_heldMasks;
    return Surface(s, [held, bytes](cairo_surface_t* surface) {
        *held -= bytes;
        cairo_surface_destroy(surface);
    });
}

// The region painted as a mask of its own: all of the picture where it lets drawing through.
Surface Player::maskOf(const Region& region)
{
    Surface mask = newMask();
    if (!mask)
        return nullptr;
    // Added without a test, because there is no failure to report from here; the next chargePaint
    // sees it.
    m_area += double(m_width) * m_height;
    cairo_t* c = cairo_create(mask.get());
    for (const ClipPart& part : region.parts) {
        emitPath(c, *part.path, false);
        cairo_set_fill_rule(c, part.rule);
        // Each cairo_clip narrows the one before, which gives the intersection of the parts. The
        // region itself is not touched, so a caller may assign the result over it.
        cairo_clip(c);
    }
    if (region.mask)
        cairo_mask_surface(c, region.mask.get(), 0, 0);
    else
        cairo_paint(c);
    cairo_destroy(c);
    return mask;
}

void Player::combine(Region* region, std::shared_ptr<const Path> path, cairo_fill_rule_t rule, int mode)
{
    switch (mode) {
    case RGN_COPY:
        *region = Region();
        region->parts.push_back({std::move(path), rule});
        return;
    case RGN_AND:
        // An intersection is simply one more part, which costs no mask and leaves the edges to
        // cairo's own clip.
        region->parts.push_back({std::move(path), rule});
        if (region->parts.size() > maxClipParts)
            *region = Region{{}, maskOf(*region)};
        return;
    case RGN_DIFF:
        if (path->rectangles) {
            // Outside a region's rectangles: they and a frame round everything, taken even-odd.
            auto outside = std::make_shared<Path>(*path);
            // Under the even-odd rule the frame counts once and the rectangles inside it twice, so
            // they become holes. Where two rectangles overlapped the count would be three and let
            // drawing through again, which is why the flag is asked first.
            outside->rectangle(-farAway, -farAway, farAway, farAway);
            region->parts.push_back({std::move(outside), CAIRO_FILL_RULE_EVEN_ODD});
            if (region->parts.size() > maxClipParts)
                *region = Region{{}, maskOf(*region)};
            return;
        }
        break;
    case RGN_OR:
        // Adding to a region that already lets everything through changes nothing, and a mask
        // would only cost memory.
        if (region->everything())
            return;
        break;
    case RGN_XOR:
        break;
    default:
        return;
    }
    // What cairo's clip cannot hold is painted into a mask.
    Surface mask = maskOf(*region);
    if (!mask) {
        *region = Region();
        return;
    }
    cairo_t* c = cairo_create(mask.get());
    emitPath(c, *path, false);
    cairo_set_fill_rule(c, rule);
    // The mask holds the old region and the path is painted onto it: OVER joins them, XOR keeps
    // what lies in one of them, and DEST_OUT takes the path away.
    cairo_set_operator(c, mode == RGN_OR ? CAIRO_OPERATOR_OVER : mode == RGN_XOR ? CAIRO_OPERATOR_XOR : CAIRO_OPERATOR_DEST_OUT);
    cairo_fill(c);
    cairo_destroy(c);
    m_area += double(m_width) * m_height;
    *region = Region{{}, mask};
}

// Hands the two regions to cairo. It has to run after a change to either and after a restore,
// since drawing looks only at cairo's clip and m_activeMask.
void Player::applyClip()
{
    cairo_identity_matrix(m_cr);
    // cairo can narrow a clip but not widen it, so it is cleared and built up from nothing each
    // time.
    cairo_reset_clip(m_cr);
    m_clipPoints = 0;
    for (const Region* region : {&m_state.meta, &m_state.clip}) {
        for (const ClipPart& part : region->parts) {
            m_clipPoints += part.path->points.size();
            emit(*part.path);
            cairo_set_fill_rule(m_cr, part.rule);
            cairo_clip(m_cr);
        }
    }
    cairo_new_path(m_cr);
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
    const Surface& a = m_state.meta.mask;
    const Surface& b = m_state.clip.mask;
    // With a mask on both sides their product goes into a third, as composite takes just one. A
    // single mask is used directly, without a copy.
    if (a && b) {
        m_activeMask = newMask();
        if (m_activeMask) {
            cairo_t* c = cairo_create(m_activeMask.get());
            cairo_set_source_surface(c, a.get(), 0, 0);
            cairo_mask_surface(c, b.get(), 0, 0);
            cairo_destroy(c);
        }
    } else {
        m_activeMask = a ? a : b;
    }
}

// Reads a header and its rectangles of 16 bytes each into one path. device says whether they are
// in device pixels, as for clipping, or in logical units, as for the records that paint a region.
bool Player::readRegion(const Record& r, std::uint64_t at, std::uint64_t bytes, bool device, Path* out)
{
    if (!r.has(at, bytes) || bytes < 32)
        return false;
    const std::uint32_t headerSize = r.u32(at), count = r.u32(at + 8);
    if (headerSize < 32 || headerSize > bytes || count > (bytes - headerSize) / 16 || !charge(count) || count * 4u > maxPathPoints)
        return false;
    out->rectangles = true;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t o = at + headerSize + i * 16;
        double x0 = r.i32(o), y0 = r.i32(o + 4), x1 = r.i32(o + 8), y1 = r.i32(o + 12);
        if (device) {
            const Point a = mapDevice(x0, y0), b = mapDevice(x1, y1);
            out->rectangle(a.x, a.y, b.x, b.y);
        } else {
            const Point a = map(x0, y0), b = map(x1, y0), c = map(x1, y1), d = map(x0, y1);
            out->moveTo(a);
            out->lineTo(b);
            out->lineTo(c);
            out->lineTo(d);
            out->close();
            // A transform that turns or slants makes them something other than upright rectangles;
            // combine must then take the way through a mask.
            out->rectangles = out->rectangles && a.y == b.y && b.x == c.x;
        }
    }
    return true;
}

bool Player::clipRecord(const Record& r, std::uint32_t type)
{
    State& s = m_state;
    switch (type) {
    case EMR_SELECTCLIPPATH: {
        if (r.size() < 12)
            return false;
        // Selecting the path ends an open bracket, and the path is used up even when the mode
        // turns out to be unknown.
        m_inPath = false;
        auto path = std::make_shared<Path>(std::move(m_path));
        m_path = Path();
        const int mode = r.i32(8);
        if (path->empty() || mode < RGN_AND || mode > RGN_COPY) {
            // Without a path there is nothing to select: the clip stays as it was.
            m_widened = false;
            return true;
        }
        if (m_widened) {
            // The outline of a widened path, as a mask of its own.
            m_widened = false;
            Surface outline = newMask();
            if (!outline)
                return false;
            StrokeSetup pen;
            // Also charges for the stroke; the mask is painted with the pen's shape but without
            // its dashes.
            if (!strokeSetup(*path, &pen))
                return false;
            cairo_t* c = cairo_create(outline.get());
            emitPath(c, *path, false);
            applyPen(c, pen, false);
            cairo_stroke(c);
            cairo_destroy(c);
            if (mode == RGN_COPY) {
                s.clip = Region{{}, outline};
            } else if (Surface both = maskOf(s.clip)) {
                // The outline is combined with a copy of the present clip painted as a mask:
                // DEST_IN keeps what both cover, for an intersection, and the others are as in
                // combine.
                cairo_t* d = cairo_create(both.get());
                cairo_set_operator(d, mode == RGN_AND ? CAIRO_OPERATOR_DEST_IN
                                      : mode == RGN_OR ? CAIRO_OPERATOR_OVER
                                      : mode == RGN_XOR ? CAIRO_OPERATOR_XOR
                                                        : CAIRO_OPERATOR_DEST_OUT);
                cairo_set_source_surface(d, outline.get(), 0, 0);
                cairo_paint(d);
                cairo_destroy(d);
                s.clip = Region{{}, both};
            }
            break;
        }
        combine(&s.clip, path, fillRule(), mode);
        break;
    }
    case EMR_INTERSECTCLIPRECT:
    case EMR_EXCLUDECLIPRECT: {
        if (r.size() < 24)
            return false;
        const Box b = boxOf(r, 8);
        auto path = std::make_shared<Path>();
        // All four corners are mapped, because under a turned transform two opposite ones do not
        // fix the shape.
        const Point a = map(b.left, b.top), c = map(b.right, b.bottom);
        const Point p1 = map(b.right, b.top), p3 = map(b.left, b.bottom);
        path->moveTo(a);
        path->lineTo(p1);
        path->lineTo(c);
        path->lineTo(p3);
        path->close();
        // Lets an exclusion stay a cheap part with a hole as long as the rectangle is upright.
        path->rectangles = a.y == p1.y && p1.x == c.x;
        combine(&s.clip, path, CAIRO_FILL_RULE_WINDING, type == EMR_INTERSECTCLIPRECT ? RGN_AND : RGN_DIFF);
        break;
    }
    case EMR_EXTSELECTCLIPRGN: {
        if (r.size() < 16)
            return false;
        const std::uint32_t bytes = r.u32(8);
        const int mode = r.i32(12);
        if (bytes == 0) {
            // No region: a copy of none lets everything through again; the rest change nothing.
            if (mode == RGN_COPY)
                s.clip = Region();
            break;
        }
        auto path = std::make_shared<Path>();
        if (!readRegion(r, 16, bytes, true, path.get()))
            return false;
        combine(&s.clip, path, CAIRO_FILL_RULE_WINDING, mode);
        break;
    }
    case EMR_OFFSETCLIPRGN: {
        if (r.size() < 16)
            return false;
        // The offset is a distance, so the origin's image is taken away from it; otherwise the
        // transform's own shift would be added.
        const Point o = map(0, 0), d = map(r.i32(8), r.i32(12));
        const double dx = d.x - o.x, dy = d.y - o.y;
        for (ClipPart& part : s.clip.parts) {
            auto moved = std::make_shared<Path>(*part.path);
            moved->translate(dx, dy);
            part.path = moved;
        }
        if (s.clip.mask) {
            Surface mask = newMask();
            if (mask) {
                cairo_t* c = cairo_create(mask.get());
                // Nothing lies beyond the old mask's edges, so what moves in from outside is clear
                // and stays closed to drawing.
                cairo_set_source_surface(c, s.clip.mask.get(), dx, dy);
                cairo_paint(c);
                cairo_destroy(c);
            }
            s.clip.mask = mask;
        }
        break;
    }
    // The meta region takes over the clip's parts and mask, so it becomes the intersection of
    // both, and the clip opens to everything. What can be drawn on is the same before and after.
    case EMR_SETMETARGN: {
        for (ClipPart& part : s.clip.parts)
            s.meta.parts.push_back(part);
        if (s.clip.mask) {
            if (s.meta.mask) {
                Surface both = newMask();
                if (both) {
                    cairo_t* c = cairo_create(both.get());
                    cairo_set_source_surface(c, s.meta.mask.get(), 0, 0);
                    cairo_mask_surface(c, s.clip.mask.get(), 0, 0);
                    cairo_destroy(c);
                }
                s.meta.mask = both;
            } else {
                s.meta.mask = s.clip.mask;
            }
        }
        if (s.meta.parts.size() > maxClipParts)
            s.meta = Region{{}, maskOf(s.meta)};
        s.clip = Region();
        break;
    }
    default:
        break;
    }
    // Tested before the clip is handed over, since a refused mask may have left a region open.
    if (m_overHeld)
        return false;
    applyClip();
    return true;
}

bool Player::regionRecord(const Record& r, std::uint32_t type)
{
    const std::uint64_t bytesAt = 24;
    // The region's data lie after the fields that each type has: the shared 28 bytes, a brush
    // index for EMR_FILLRGN, and for EMR_FRAMERGN the frame's width and height as well.
    const std::uint64_t dataAt = type == EMR_FILLRGN ? 32 : type == EMR_FRAMERGN ? 40 : 28;
    if (r.size() < dataAt)
        return false;
    Path p;
    if (!readRegion(r, dataAt, r.u32(bytesAt), false, &p))
        return false;
    Brush brush = m_state.brush;
    if (type == EMR_FILLRGN || type == EMR_FRAMERGN) {
        const std::uint32_t index = r.u32(28);
        if (index & stockObject) {
            // A stock object that is not a brush paints nothing. The same goes for a table slot of
            // another kind, while an index out of range ends the play.
            if (!stockBrush(index & ~stockObject, &brush))
                return true;
        } else if (!objectIndex(index)) {
            return false;
        } else if (const Brush* b = std::get_if<Brush>(&m_objects[index])) {
            brush = *b;
        } else {
            return true;
        }
    }
    if (type == EMR_INVERTRGN) {
        if (!chargePaint(p))
            return false;
        // Difference with white turns each channel d into 1 - d.
        composite(CAIRO_OPERATOR_DIFFERENCE, [&] {
            emit(p);
            setRgb(m_cr, 0xFFFFFF);
            cairo_fill(m_cr);
        });
        return true;
    }
    if (type == EMR_FRAMERGN) {
        // Approximated: the rectangles' outlines, as wide as the frame.
        Pen saved = m_state.pen;
        m_state.pen = Pen();
        m_state.pen.oldStyle = false;
        m_state.pen.cosmetic = false;
        m_state.pen.style = PS_GEOMETRIC | PS_JOIN_MITER;
        // The pen has one width for all sides, so the larger of the two is used, and at least 1.
        m_state.pen.width = std::max(1, std::max(r.i32(32), r.i32(36)));
        m_state.pen.colour = brush.colour;
        const bool ok = brush.style == BS_NULL || stroke(p);
        m_state.pen = saved;
        return ok;
    }
    return fill(p, brush, CAIRO_FILL_RULE_WINDING);
}

// ---- Objects ----

bool Player::createPen(const Record& r)
{
    if (r.size() < 28)
        return false;
    Pen pen;
    pen.style = r.u32(12) & PS_STYLE_MASK;
    const std::int32_t width = r.i32(16);
    // A width of 0 asks for a line one pixel wide at whatever scale; a positive one is in logical
    // units and grows with the picture.
    pen.cosmetic = width <= 0;
    pen.width = std::max(width, 1);
    pen.colour = r.u32(24);
    pen.oldStyle = true;
    return createObject(r.u32(8), pen);
}

bool Player::extCreatePen(const Record& r)
{
    if (r.size() < 52)
        return false;
    Pen pen;
    pen.oldStyle = false;
    // The whole word is kept, as strokeSetup takes the cap and the join from its upper fields.
    pen.style = r.u32(28);
    pen.cosmetic = !(pen.style & PS_GEOMETRIC);
    pen.width = std::max<double>(r.u32(32), 1);
    // Keeps the later products of width and scale within sensible numbers; a pen of this size is
    // cut down to the picture in strokeSetup anyway.
    if (pen.width > 1e7)
        pen.width = 1e7;
    const std::uint32_t brushStyle = r.u32(36);
    pen.colour = r.u32(40);
    if (brushStyle == BS_NULL)
        pen.style = (pen.style & ~PS_STYLE_MASK) | PS_NULL;
    const std::uint32_t entries = r.u32(48);
    // Tested even for styles that do not use the entries, so a record whose count does not fit it
    // is refused in either case.
    if (entries > (r.size() - 52) / 4)
        return false;
    if ((pen.style & PS_STYLE_MASK) == PS_USERSTYLE) {
        double total = 0;
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(entries, 16); ++i) {
            pen.user.push_back(r.u32(52 + i * 4));
            total += pen.user.back();
        }
        // An odd list is written twice, so that dashes and gaps keep taking turns from one round
        // to the next: 5, 2, 3 becomes 5, 2, 3, 5, 2, 3.
        if (pen.user.size() % 2)
            pen.user.insert(pen.user.end(), pen.user.begin(), pen.user.end());
        // cairo refuses dashes that are all 0 and would keep that error, so the line becomes
        // solid.
        if (!(total > 0))
            pen.user.clear();
    }
    return createObject(r.u32(8), pen);
}

bool Player::createBrush(const Record& r, std::uint32_t type)
{
    Brush brush;
    if (type == EMR_CREATEBRUSHINDIRECT) {
        if (r.size() < 24)
            return false;
        brush.style = r.u32(12);
        brush.colour = r.u32(16);
        brush.hatch = r.u32(20);
        // Indirect brushes with a style other than null or hatched are painted in their plain
        // colour.
        if (brush.style != BS_NULL && brush.style != BS_HATCHED)
            brush.style = BS_SOLID;
        return createObject(r.u32(8), brush);
    }
    if (r.size() < 32)
        return false;
    const std::uint32_t usage = r.u32(12);
    Surface pattern;
    if (!readDib(r, r.u32(16), r.u32(20), r.u32(24), r.u32(28), type == EMR_CREATEMONOBRUSH ? DIB_RGB_COLORS : usage, 0, &pattern))
        return false;
    if (!pattern)
        return objectIndex(r.u32(8));  // no brush is made, as the system makes none
    if (type == EMR_CREATEMONOBRUSH) {
        // Kept as where its dark pixels are: those take the text colour when it paints.
        const int w = cairo_image_surface_get_width(pattern.get()), h = cairo_image_surface_get_height(pattern.get());
        Surface mask(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h), cairo_surface_destroy);
        if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS)
            return false;
        cairo_surface_flush(pattern.get());
        cairo_surface_flush(mask.get());
        const unsigned char* in = cairo_image_surface_get_data(pattern.get());
        unsigned char* out = cairo_image_surface_get_data(mask.get());
        const int inStride = cairo_image_surface_get_stride(pattern.get()), outStride = cairo_image_surface_get_stride(mask.get());
        for (int y = 0; in && out && y < h; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(in + std::size_t(y) * inStride);
            for (int x = 0; x < w; ++x) {
                const std::uint32_t v = row[x];
                // 384 is about half of 3 * 255: a pixel of 0x404040 sums to 192 and counts as
                // dark.
                out[std::size_t(y) * outStride + x] = ((v >> 16 & 0xFF) + (v >> 8 & 0xFF) + (v & 0xFF)) < 384 ? 255 : 0;
            }
        }
        cairo_surface_mark_dirty(mask.get());
        pattern = mask;
    }
    const std::int64_t bytes = std::int64_t(cairo_image_surface_get_stride(pattern.get())) * cairo_image_surface_get_height(pattern.get());
    // Every pattern that is still held counts, those of deleted objects included while a state
    // uses them.
    if (m_heldPatterns + bytes > maxHeldBytes)
        return false;
    m_heldPatterns += bytes;
    std::int64_t* held = &m_heldPatterns;
    // The new pointer takes a reference of its own, with a deleter that also lowers the counter.
    // The old pointer then lets go of its reference at the end of this function without touching
    // the count.
    cairo_surface_t* raw = pattern.get();
    brush.pattern = Surface(cairo_surface_reference(raw), [held, bytes](cairo_surface_t* s) {
        *held -= bytes;
        cairo_surface_destroy(s);
    });
    brush.style = BS_DIBPATTERNPT;
    brush.monochrome = type == EMR_CREATEMONOBRUSH;
    return createObject(r.u32(8), brush);
}

bool Player::createFont(const Record& r)
{
    if (r.size() < 104)
        return false;
    Font f;
    f.height = r.i32(12);
    f.width = r.i32(16);
    f.escapement = r.i32(20);
    f.weight = r.i32(28);
    f.italic = r.u8(32) != 0;
    f.underline = r.u8(33) != 0;
    f.strikeOut = r.u8(34) != 0;
    f.charset = r.u8(35);
    f.pitchAndFamily = r.u8(39);
    // The name has 32 units of 16 bits and ends at the first zero, or at the last unit when there
    // is none.
    for (int i = 0; i < 32; ++i) {
        const char16_t c = r.u16(40 + i * 2);
        if (!c)
            break;
        appendUtf8(&f.face, c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
    }
    return createObject(r.u32(8), f);
}

bool Player::paletteRecord(const Record& r, std::uint32_t type)
{
    if (type == EMR_SELECTPALETTE) {
        if (r.size() < 12)
            return false;
        const std::uint32_t index = r.u32(8);
        if (index & stockObject) {
            m_state.palette.reset();
            return true;
        }
        if (!objectIndex(index))
            return false;
        // A slot that holds something else leaves the palette as it is.
        if (const auto* p = std::get_if<std::shared_ptr<Palette>>(&m_objects[index]))
            m_state.palette = *p;
        return true;
    }
    if (type == EMR_CREATEPALETTE) {
        if (r.size() < 16)
            return false;
        const std::uint32_t count = r.u16(14);
        if (count > (r.size() - 16) / 4)
            return false;
        auto palette = std::make_shared<Palette>();
        for (std::uint32_t i = 0; i < count; ++i)
            palette->entries.push_back(r.u32(16 + i * 4) & 0xFFFFFF);
        return createObject(r.u32(8), palette);
    }
    if (r.size() < 16)
        return false;
    const std::uint32_t index = r.u32(8);
    if (!objectIndex(index))
        return false;
    auto* p = std::get_if<std::shared_ptr<Palette>>(&m_objects[index]);
    if (!p)
        return true;
    // Changed in place, so the palette shows its new entries where it is selected without being
    // selected again.
    Palette& palette = **p;
    if (type == EMR_RESIZEPALETTE) {
        // New entries are black. The size is cut to 65535, as the indices in colours have 16 bits.
        palette.entries.resize(std::min<std::uint32_t>(r.u32(12), 0xFFFF), 0);
        return true;
    }
    // SETPALETTEENTRIES: the first entry and how many.
    const std::uint32_t start = r.u32(12), count = r.u32(16);
    if (r.size() < 20 || count > (r.size() - 20) / 4)
        return false;
    // Entries past the palette's end are dropped and do not make it grow. The sum is formed in 64
    // bits so that a large start cannot wrap back to the front.
    for (std::uint32_t i = 0; i < count && std::uint64_t(start) + i < palette.entries.size(); ++i)
        palette.entries[start + i] = r.u32(20 + i * 4) & 0xFFFFFF;
    return true;
}

bool Player::restoreDc(std::int32_t which)
{
    // Saves past the bound were not kept: restoring them keeps the state as it is.
    std::int64_t level;
    const std::int64_t depth = std::int64_t(m_saved.size() + m_lostSaves);
    // A negative number counts back from the newest save and a positive one forward from the
    // oldest: with 3 saves, -2 gives level 1, and so does 2. Numbers that name no save change
    // nothing.
    if (which < 0)
        level = depth + which;
    else
        level = std::int64_t(which) - 1;
    if (level < 0 || level >= depth)
        return true;
    // Drops the saves newer than the one wanted, the uncounted states first because they are the
    // newest.
    while (std::int64_t(m_saved.size() + m_lostSaves) > level + 1) {
        if (m_lostSaves)
            --m_lostSaves;
        else
            m_saved.pop_back();
    }
    if (m_lostSaves) {
        --m_lostSaves;
        return true;
    }
    m_state = std::move(m_saved.back());
    m_saved.pop_back();
    // The matrix and the clip are derived from the state, so both are built again from the one
    // that has come back.
    updateMatrix();
    applyClip();
    return true;
}

// ---- Bitmaps ----

bool Player::drawBitmap(const Surface& image, double sx, double sy, double sw, double sh, double dx, double dy, double dw, double dh,
                        cairo_operator_t op, double alpha, bool exact)
{
    if (sw == 0 || sh == 0 || dw == 0 || dh == 0 || !m_matrixUsable)
        return true;
    // The source rectangle cut to the bitmap, and the destination with it, as the system does:
    // what reaches cairo then maps onto the bitmap's own pixels.
    auto cut = [](double* s, double* sLength, double* d, double* dLength, double size) {
        // For a bitmap 100 wide, a source from -10 with length 50 onto a destination from 0 with
        // length 100: a is 0, b is 40, and t0 is 10 / 50 = 0.2. The destination then starts at 20
        // with length 80, and the source at 0 with length 40. A negative length, which mirrors,
        // swaps which end is the start.
        const double a = std::max(0.0, std::min(*s, *s + *sLength)), b = std::min(size, std::max(*s, *s + *sLength));
        if (!(b > a))
            return false;
        const double start = *sLength > 0 ? a : b, end = *sLength > 0 ? b : a;
        const double t0 = (start - *s) / *sLength, t1 = (end - *s) / *sLength;
        *d += t0 * *dLength;
        *dLength *= t1 - t0;
        *s = start;
        *sLength = end - start;
        return *dLength != 0;
    };
    if (!cut(&sx, &sw, &dx, &dw, cairo_image_surface_get_width(image.get()))
        || !cut(&sy, &sh, &dy, &dh, cairo_image_surface_get_height(image.get())))
        return true;
    // Placed where the destination maps to, to a fraction of a pixel, as Inkscape's own player
    // places it (LibreOffice's rounds it to whole pixels).
    const Point a = map(dx, dy), b = map(dx + dw, dy + dh);
    const cairo_matrix_t placed = m_matrix;  // the destination's units to the picture's
    Path outline;
    outline.rectangle(a.x, a.y, b.x, b.y);
    if (!chargePaint(outline))
        return false;
    cairo_matrix_t m;  // the destination's units to the bitmap's pixels
    // Leads from the destination back to the source, the direction cairo wants: at dx the terms
    // cancel to sx, and at dx + dw they give sx + sw.
    cairo_matrix_init(&m, sw / dw, 0, 0, sh / dh, sx - dx * sw / dw, sy - dy * sh / dh);
    // A bitmap shrunk or grown more than the renderer's fixed point holds shows nothing.
    const double pixelsAcross = std::abs(dw / sw) * std::sqrt(std::abs(determinant(placed)));
    if (!usable(m) || !(pixelsAcross > 1.0 / 16384) || !(pixelsAcross < 16384))
        return true;
    // Stretched smoothly, as the producers' own renders are, unless each pixel stays a pixel or
    // the pixels are a mask's.
    const bool nearest = exact || std::abs(pixelsAcross - 1) < 1e-6;
    composite(op, [&] {
        // Set before the source, because cairo ties a pattern to the matrix in force at that
        // moment. The rectangle is then given in logical units, so turned and slanted bitmaps come
        // out right.
        cairo_set_matrix(m_cr, &placed);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image.get());
        cairo_pattern_set_matrix(pattern, &m);
        // When smoothing reaches past the bitmap's edge it finds the edge pixels repeated;
        // otherwise it would mix in clear ones and leave a faint border.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern, nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
        cairo_set_source(m_cr, pattern);
        cairo_pattern_destroy(pattern);
        cairo_new_path(m_cr);
        cairo_rectangle(m_cr, dx, dy, dw, dh);
        // cairo_fill takes no opacity, so the rectangle becomes a clip and the source is painted
        // through it. The save and restore keep that clip from outlasting the call.
        if (alpha < 1) {
            cairo_save(m_cr);
            cairo_clip(m_cr);
            cairo_paint_with_alpha(m_cr, alpha);
            cairo_restore(m_cr);
        } else {
            cairo_fill(m_cr);
        }
        cairo_identity_matrix(m_cr);
    });
    return true;
}

// A blit without a source: the raster operations that use the brush or nothing at all.
bool Player::patternBlit(std::uint32_t rop, double dx, double dy, double dw, double dh)
{
    // The third byte of the operation is its truth table and decides the result: 0x00F00021 gives
    // 0xF0, the pattern as it is.
    const std::uint8_t code = rop >> 16 & 0xFF;
    Path p;
    const Point a = map(dx, dy), b = map(dx + dw, dy), c = map(dx + dw, dy + dh), d = map(dx, dy + dh);
    p.moveTo(a);
    p.lineTo(b);
    p.lineTo(c);
    p.lineTo(d);
    p.close();
    if (!chargePaint(p))
        return false;
    Brush brush = m_state.brush;
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    switch (code) {
    case 0x00:  // BLACKNESS
        brush = Brush();
        brush.colour = 0;
        break;
    case 0xFF:  // WHITENESS
        brush = Brush();
        brush.colour = 0xFFFFFF;
        break;
    case 0xAA:  // the destination as it is
        return true;
    case 0x55:  // DSTINVERT
        brush = Brush();
        brush.colour = 0xFFFFFF;
        op = CAIRO_OPERATOR_DIFFERENCE;
        break;
    case 0x5A:  // PATINVERT
        op = CAIRO_OPERATOR_DIFFERENCE;
        break;
    case 0xA0:  // the pattern and the destination: darker
        op = CAIRO_OPERATOR_MULTIPLY;
        break;
    default:  // PATCOPY and the rest that use the pattern
        break;
    }
    if (brush.style == BS_NULL)
        return true;
    composite(op, [&] {
        // The mode set by EMR_SETROP2 governs pens and brushes, not blits, so the brush is used
        // with a plain ink.
        const Ink plain;
        if (!setBrushSource(brush, plain))
            return;
        emit(p);
        cairo_fill(m_cr);
    });
    return true;
}

// How a raster operation with a source bitmap is drawn. cairo has no bitwise operators: OR comes
// as addition, AND as multiplication and XOR as difference, each with the pixels that change
// nothing (black for OR and XOR, white for AND) made clear first, so that a mask and its image
// drawn one after the other show through to what lies under them, a clear picture too.
cairo_operator_t sourceOperation(cairo_surface_t* image, std::uint8_t code, bool* exact)
{
    // No pixel is cleared while this stays 1; the operations that need it set the pixel value that
    // changes nothing.
    std::uint32_t identity = 1;  // none
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    *exact = true;
    switch (code) {
    case 0x88:  // SRCAND
        op = CAIRO_OPERATOR_MULTIPLY;
        identity = 0xFFFFFFFFu;
        break;
    case 0xEE:  // SRCPAINT
        op = CAIRO_OPERATOR_ADD;
        identity = 0xFF000000u;
        break;
    case 0x66:  // SRCINVERT
        op = CAIRO_OPERATOR_DIFFERENCE;
        identity = 0xFF000000u;
        break;
    case 0x33:  // NOTSRCCOPY
    case 0x11: {  // NOTSRCERASE
        cairo_t* c = cairo_create(image);
        // Difference with white inverts the bitmap itself, which then replaces what is there.
        cairo_set_operator(c, CAIRO_OPERATOR_DIFFERENCE);
        cairo_set_source_rgb(c, 1, 1, 1);
        cairo_paint(c);
        cairo_destroy(c);
        break;
    }
    default:  // SRCCOPY and the rest: the source as it is, smoothed when stretched
        *exact = false;
        break;
    }
    if (identity != 1) {
        cairo_surface_flush(image);
        unsigned char* data = cairo_image_surface_get_data(image);
        const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int y = 0; data && y < h; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
            for (int x = 0; x < w; ++x)
                if (row[x] == identity)
                    row[x] = 0;
        }
        cairo_surface_mark_dirty(image);
    }
    return op;
}

bool Player::blit(const Record& r, std::uint32_t type)
{
    if (type == EMR_STRETCHDIBITS || type == EMR_SETDIBITSTODEVICE) {
        const bool stretch = type == EMR_STRETCHDIBITS;
        if (r.size() < (stretch ? 80u : 76u))
            return false;
        const double xDest = r.i32(24), yDest = r.i32(28), xSrc = r.i32(32), ySrc = r.i32(36);
        const double cxSrc = r.i32(40), cySrc = r.i32(44);
        const std::uint32_t offBmi = r.u32(48), cbBmi = r.u32(52), offBits = r.u32(56), cbBits = r.u32(60), usage = r.u32(64);
        // EMR_SETDIBITSTODEVICE has no field for the operation and always copies the source;
        // 0xCC0020 is SRCCOPY.
        const std::uint32_t rop = stretch ? r.u32(68) : 0xCC0020;
        const double cxDest = stretch ? r.i32(72) : cxSrc, cyDest = stretch ? r.i32(76) : cySrc;
        const std::uint8_t code = rop >> 16 & 0xFF;
        // The operations without a source leave the bitmap unread.
        if (cbBmi == 0 || code == 0x00 || code == 0xFF || code == 0xF0 || code == 0x55 || code == 0x5A || code == 0xAA)
            return patternBlit(rop, xDest, yDest, cxDest, cyDest);
        std::int64_t startScan = 0, scans = -1;
        if (!stretch) {
            startScan = r.u32(68);
            scans = r.u32(72);
        }
        Surface image;
        bool topDown = false;
        if (!readDib(r, offBmi, cbBmi, offBits, cbBits, usage, 1, &image, scans, &topDown))
            return false;
        if (!image)
            return true;
        // The height of the surface, which for EMR_SETDIBITSTODEVICE is only as high as the scan
        // lines in the record.
        const double h = cairo_image_surface_get_height(image.get());
        // The source's rows count from the bottom for a bitmap stored bottom-up.
        const bool bottomUp = !topDown;
        // The surface has its first row at the top. With 100 rows stored bottom-up, a source of 30
        // rows from ySrc 0 is the lowest 30, which start at 100 - 0 - 30 = 70.
        double top;
        if (stretch)
            top = bottomUp ? h - ySrc - cySrc : ySrc;
        else
            top = bottomUp ? double(startScan) + h - ySrc - cySrc : ySrc - double(startScan);
        bool exact;
        const cairo_operator_t op = sourceOperation(image.get(), code, &exact);
        return drawBitmap(image, xSrc, top, cxSrc, cySrc, xDest, yDest, cxDest, cyDest, op, 1, exact);
    }

    // BITBLT, STRETCHBLT, MASKBLT, ALPHABLEND, TRANSPARENTBLT share their first 100 bytes.
    if (r.size() < 100)
        return false;
    const double xDest = r.i32(24), yDest = r.i32(28), cxDest = r.i32(32), cyDest = r.i32(36);
    const std::uint32_t rop = r.u32(40);
    double xSrc = r.i32(44), ySrc = r.i32(48);
    const std::uint32_t usage = r.u32(80), offBmi = r.u32(84), cbBmi = r.u32(88), offBits = r.u32(92), cbBits = r.u32(96);
    // EMR_BITBLT and EMR_MASKBLT give no size for the source, so it has the destination's and
    // nothing is stretched.
    double cxSrc = cxDest, cySrc = cyDest;
    const bool withSize = type == EMR_STRETCHBLT || type == EMR_ALPHABLEND || type == EMR_TRANSPARENTBLT;
    if (withSize) {
        if (r.size() < 108)
            return false;
        cxSrc = r.i32(100);
        cySrc = r.i32(104);
    }
    std::uint32_t code = rop >> 16 & 0xFF;
    // For these two the field read as rop holds the blend settings or the transparent colour.
    // Taken for an operation it could lead into any of the cases below, so a plain copy is put in
    // its place.
    if (type == EMR_ALPHABLEND || type == EMR_TRANSPARENTBLT)
        code = 0xCC;
    if (cbBmi == 0 || code == 0x00 || code == 0xFF || code == 0xF0 || code == 0x55 || code == 0x5A || code == 0xAA) {
        if (type == EMR_ALPHABLEND || type == EMR_TRANSPARENTBLT)
            return true;
        return patternBlit(rop, xDest, yDest, cxDest, cyDest);
    }
    // The source's own world-to-page transform, as far as it scales and moves.
    const float e11 = r.f32(52), e22 = r.f32(64), edx = r.f32(68), edy = r.f32(72);
    if (std::isfinite(e11) && std::isfinite(e22) && std::isfinite(edx) && std::isfinite(edy) && e11 != 0 && e22 != 0) {
        xSrc = xSrc * e11 + edx;
        ySrc = ySrc * e22 + edy;
        cxSrc *= e11;
        cySrc *= e22;
    }
    int alphaMode = 0;
    double constantAlpha = 1;
    if (type == EMR_ALPHABLEND) {
        // The blend settings share the operation's four bytes: the third is the opacity for the
        // whole bitmap, and the lowest bit of the fourth says that the pixels have alpha of their
        // own, multiplied in already.
        constantAlpha = r.u8(42) / 255.0;
        alphaMode = (r.u8(43) & 1) ? 2 : 0;
    }
    Surface image;
    if (!readDib(r, offBmi, cbBmi, offBits, cbBits, usage, alphaMode, &image))
        return false;
    if (!image)
        return true;
    if (type == EMR_TRANSPARENTBLT) {
        // The transparent colour's pixels become clear.
        const std::uint32_t key = rgb(rop);
        // The key is turned into the order of the bitmap's pixels and made opaque. readDib was
        // called without alpha here, so decoded pixels are opaque and can match.
        const std::uint32_t argb = 0xFF000000u | (key & 0xFF) << 16 | (key & 0xFF00) | (key >> 16 & 0xFF);
        cairo_surface_flush(image.get());
        unsigned char* data = cairo_image_surface_get_data(image.get());
        const int w = cairo_image_surface_get_width(image.get()), h = cairo_image_surface_get_height(image.get());
        const int stride = cairo_image_surface_get_stride(image.get());
        for (int y = 0; data && y < h; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
            for (int x = 0; x < w; ++x)
                if (row[x] == argb)
                    row[x] = 0;
        }
        cairo_surface_mark_dirty(image.get());
    }
    bool exact;
    const cairo_operator_t op = sourceOperation(image.get(), std::uint8_t(code), &exact);
    return drawBitmap(image, xSrc, ySrc, cxSrc, cySrc, xDest, yDest, cxDest, cyDest, op, constantAlpha, exact);
}

bool Player::gradientFill(const Record& r)
{
    if (r.size() < 36)
        return false;
    const std::uint64_t vertices = r.u32(24), meshes = r.u32(28);
    const std::uint32_t mode = r.u32(32);
    const std::uint64_t meshBytes = mode == GRADIENT_FILL_TRIANGLE ? 12 : 8;
    // Each test relies on the one before: the vertices must fit before their bytes are taken off
    // the room for the meshes.
    if (vertices > (r.size() - 36) / 16 || meshes > (r.size() - 36 - vertices * 16) / meshBytes || !charge(vertices + meshes))
        return false;
    if (mode > GRADIENT_FILL_TRIANGLE || !m_matrixUsable)
        return true;
    // The vertices in the picture's pixels; their colours in sixteen bits, 0xFF00 full.
    struct Vertex {
        double x, y;
        double colour[3];
    };
    // The place is passed apart from the index, because a rectangle's gradient takes its colour
    // from one vertex and part of its place from another.
    auto vertex = [&](std::uint64_t i, double x, double y) {
        const std::uint64_t at = 36 + i * 16;
        const Point p = map(x, y);
        Vertex v{p.x, p.y, {}};
        for (int c = 0; c < 3; ++c)
            v.colour[c] = std::min(1.0, r.u16(at + 8 + std::uint64_t(c) * 2) / 65280.0);
        return v;
    };
    auto logical = [&](std::uint64_t i) { return Point{double(r.i32(36 + i * 16)), double(r.i32(36 + i * 16 + 4))}; };
    const std::uint64_t meshAt = 36 + vertices * 16;
    for (std::uint64_t i = 0; i < meshes; ++i) {
        const std::uint64_t at = meshAt + i * meshBytes;
        const std::uint32_t a = r.u32(at), b = r.u32(at + 4), c = mode == GRADIENT_FILL_TRIANGLE ? r.u32(at + 8) : 0;
        // An index outside the table drops this one shape and lets the others be drawn.
        if (a >= vertices || b >= vertices || c >= vertices)
            continue;
        const Point la = logical(a), lb = logical(b), lc = logical(c);
        std::vector<Vertex> corners;
        std::vector<Point> outline;
        if (mode == GRADIENT_FILL_TRIANGLE) {
            corners = {vertex(a, la.x, la.y), vertex(b, lb.x, lb.y), vertex(c, lc.x, lc.y)};
            for (const Vertex& v : corners)
                outline.push_back({v.x, v.y});
        } else {
            // A rectangle from its two corners, its colour changing across or down in logical units.
            const bool across = mode == GRADIENT_FILL_RECT_H;
            // The gradient runs along one side only: both ends share y when it goes across, and x
            // when it goes down. They are mapped like the outline, so it follows the transform.
            corners = {vertex(a, la.x, la.y), vertex(b, across ? lb.x : la.x, across ? la.y : lb.y)};
            outline = {map(la.x, la.y), map(lb.x, la.y), map(lb.x, lb.y), map(la.x, lb.y)};
        }
        Path p;
        p.moveTo(outline[0]);
        for (std::size_t k = 1; k < outline.size(); ++k)
            p.lineTo(outline[k]);
        p.close();
        if (!chargePaint(p))
            return false;
        composite(CAIRO_OPERATOR_OVER, [&] {
            cairo_pattern_t* pattern;
            if (mode == GRADIENT_FILL_TRIANGLE) {
                pattern = cairo_pattern_create_mesh();
                // A triangle is a patch with three sides, each corner with its own colour; cairo
                // blends between them.
                cairo_mesh_pattern_begin_patch(pattern);
                cairo_mesh_pattern_move_to(pattern, corners[0].x, corners[0].y);
                cairo_mesh_pattern_line_to(pattern, corners[1].x, corners[1].y);
                cairo_mesh_pattern_line_to(pattern, corners[2].x, corners[2].y);
                for (unsigned k = 0; k < 3; ++k)
                    cairo_mesh_pattern_set_corner_color_rgb(pattern, k, corners[k].colour[0], corners[k].colour[1], corners[k].colour[2]);
                cairo_mesh_pattern_end_patch(pattern);
            } else {
                pattern = cairo_pattern_create_linear(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
                cairo_pattern_add_color_stop_rgb(pattern, 0, corners[0].colour[0], corners[0].colour[1], corners[0].colour[2]);
                cairo_pattern_add_color_stop_rgb(pattern, 1, corners[1].colour[0], corners[1].colour[1], corners[1].colour[2]);
                cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
            }
            cairo_set_source(m_cr, pattern);
            cairo_pattern_destroy(pattern);
            // The path bounds what is painted: the linear gradient extends beyond its ends, and
            // the outline cuts it off.
            emit(p);
            cairo_fill(m_cr);
        });
    }
    return true;
}

// ---- Text ----

const Face* Player::face(const Font& font, const std::u32string& chars)
{
    // Holds what the choice of a face depends on. Height, width, escapement and lines through the
    // text are left out, since they are applied when drawing and one face serves all sizes.
    std::string key = font.face + '\n' + std::to_string(font.weight) + (font.italic ? "i" : "r") + std::to_string(font.charset) + ' '
                      + std::to_string(font.pitchAndFamily);
    auto found = m_faces.find(key);
    // A face that lacks some of the characters gives way to one that has them.
    FcCharSet* needed = nullptr;
    if (found != m_faces.end()) {
        bool covered = true;
        // Control characters need no glyph, and a face whose coverage is unknown is taken as it
        // is.
        for (char32_t c : chars)
            covered = covered && (c < 0x20 || !found->second.charset || FcCharSetHasChar(found->second.charset, c));
        if (covered || m_fallbacks >= maxFontFallbacks)
            return &found->second;
        ++m_fallbacks;
        needed = FcCharSetCreate();
        for (char32_t c : chars)
            if (c >= 0x20)
                FcCharSetAddChar(needed, c);
        // The text becomes part of the key, so the same words in the same font find their
        // substitute again without another search.
        key += '\n';
        for (char32_t c : chars)
            appendUtf8(&key, c);
        found = m_faces.find(key);
        if (found != m_faces.end()) {
            FcCharSetDestroy(needed);
            return &found->second;
        }
    }
    // The character set belongs to this function until the pattern has it, so the early returns
    // have to destroy it.
    if (int(m_faces.size()) >= maxFontFaces) {
        if (needed)
            FcCharSetDestroy(needed);
        return m_faces.empty() ? nullptr : &m_faces.begin()->second;
    }

    FcPattern* pattern = FcPatternCreate();
    // The asked-for family stands first and the generic one after it, and fontconfig falls back in
    // that order when the system lacks the first.
    if (!font.face.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.face.c_str()));
    const int family = font.pitchAndFamily & 0xF0;
    // The upper four bits give the family, 0x10 with serifs and 0x30 of fixed width; the lowest
    // two bits with the value 1 ask for a fixed pitch as well.
    const char* generic = family == 0x10 ? "serif" : family == 0x30 || (font.pitchAndFamily & 3) == 1 ? "monospace" : "sans-serif";
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(font.weight ? font.weight : 400, 1, 1000)));
    FcPatternAddInteger(pattern, FC_SLANT, font.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Hinting is off here and in the font options below, so that widths scale in proportion and
    // the text keeps its length at each picture size.
    FcPatternAddBool(pattern, FC_HINTING, FcFalse);
    FcPatternAddInteger(pattern, FC_HINT_STYLE, FC_HINT_NONE);
    FcPatternAddBool(pattern, FC_ANTIALIAS, FcTrue);
    const char* lang = nullptr;
    switch (font.charset) {
    case 204:
        lang = "ru";
        break;
    case 161:
        lang = "el";
        break;
    case 238:
        lang = "pl";
        break;
    case 162:
        lang = "tr";
        break;
    case 177:
        lang = "he";
        break;
    case 178:
        lang = "ar";
        break;
    case 222:
        lang = "th";
        break;
    case 128:
        lang = "ja";
        break;
    case 129:
        lang = "ko";
        break;
    case 134:
        lang = "zh-cn";
        break;
    case 136:
        lang = "zh-tw";
        break;
    default:
        break;
    }
    // The charset tells which script the text is in, and naming a language makes fontconfig prefer
    // a face that covers it.
    if (lang)
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    if (needed) {
        FcPatternAddCharSet(pattern, FC_CHARSET, needed);
        // The pattern holds a reference of its own by now.
        FcCharSetDestroy(needed);
    }
    // fontconfig expects both substitutions before a match; without them its configuration and
    // defaults would not take part.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return nullptr;
    Face f;
    f.face = cairo_ft_font_face_create_for_pattern(match);
    FcCharSet* charset = nullptr;
    // The set belongs to match, which is destroyed just below, so a reference is taken for
    // keeping.
    if (FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch && charset)
        f.charset = FcCharSetCopy(charset);
    FcPatternDestroy(match);
    if (cairo_font_face_status(f.face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(f.face);
        if (f.charset)
            FcCharSetDestroy(f.charset);
        return nullptr;
    }
    // The metrics that place text: the cell of the system's own (the OS/2 table's Windows
    // ascent and descent), the underline and the strike-out.
    cairo_matrix_t size, identity;
    // The size does not matter: the scaled font is made to reach FreeType's face, and the values
    // read from it are in font units.
    cairo_matrix_init_scale(&size, 1000, 1000);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(f.face, &size, &identity, options);
    cairo_font_options_destroy(options);
    if (cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS) {
        if (FT_Face ft = cairo_ft_scaled_font_lock_face(scaled)) {
            if (ft->units_per_EM > 0) {
                f.unitsPerEm = ft->units_per_EM;
                f.ascent = ft->ascender;
                // FreeType gives the descent as a negative height, and here it is a positive
                // distance below the baseline.
                f.descent = -ft->descender;
                f.underlinePosition = ft->underline_position;
                f.underlineThickness = ft->underline_thickness;
                f.strikeoutPosition = f.unitsPerEm * 0.26;
                f.strikeoutSize = f.underlineThickness;
                if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
                    // Some faces leave both at 0; the ascender and descender set above then stay.
                    if (os2->usWinAscent + os2->usWinDescent > 0) {
                        f.ascent = os2->usWinAscent;
                        f.descent = os2->usWinDescent;
                    }
                    f.averageWidths[0] = os2->xAvgCharWidth;
                    if (os2->yStrikeoutSize > 0) {
                        f.strikeoutPosition = os2->yStrikeoutPosition;
                        f.strikeoutSize = os2->yStrikeoutSize;
                    }
                }
                // text divides by the sum of the two, so it must be above 0.
                if (!(f.ascent + f.descent > 0)) {
                    f.ascent = f.unitsPerEm * 0.9;
                    f.descent = f.unitsPerEm * 0.2;
                }
                auto advance = [&](char32_t c) {
                    const FT_UInt glyph = FT_Get_Char_Index(ft, c);
                    return glyph && FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE) == 0 ? double(ft->glyph->advance.x) : 0.0;
                };
                // Thousandths for the letters a to z, with the space last. They add up to 1000,
                // hence the division below; a letter the face lacks counts as 0.
                static constexpr int weights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20, 56,
                                                    56, 17, 4,  49, 56, 71,  31, 10, 18, 3,  18, 2, 166};
                double weighted = 0, ascii = 0;
                for (int i = 0; i < 26; ++i)
                    weighted += advance(U'a' + i) * weights[i];
                weighted += advance(U' ') * weights[26];
                for (char32_t c = 0x20; c < 0x7F; ++c)
                    ascii += advance(c);
                f.averageWidths[1] = weighted / 1000;
                // 95 characters, from 0x20 up to and including 0x7E.
                f.averageWidths[2] = ascii / 95;
            }
            cairo_ft_scaled_font_unlock_face(scaled);
        }
    }
    cairo_scaled_font_destroy(scaled);
    // The map's copy now owns the face and its character set. The address stays good while further
    // faces are added.
    return &m_faces.emplace(key, f).first->second;
}

bool Player::text(std::u32string chars, std::vector<double> dx, bool haveDx, bool glyphIndices, double refX, double refY,
                  std::uint32_t options, const double* rect, std::uint32_t graphicsMode)
{
    State& s = m_state;
    if (!m_matrixUsable)
        return true;
    const Font& font = s.font;
    const bool updateCp = s.textAlign & TA_UPDATECP;
    // In this mode the record's own reference point does not count; the text starts where the last
    // one ended.
    if (updateCp) {
        refX = s.position.x;
        refY = s.position.y;
    }
    // The text's own space: x along the baseline and y down, in logical units, laid into the
    // picture. In the compatible mode text stands upright in the picture whatever the
    // transform, scaled as the transform scales each axis; the advanced mode follows the world
    // transform but never shows text mirrored.
    const cairo_matrix_t& m = m_matrix;
    const double escapement = font.escapement / 10.0 * M_PI / 180;
    cairo_matrix_t textSpace;
    if (graphicsMode == GM_ADVANCED) {
        textSpace = m;
        textSpace.x0 = textSpace.y0 = 0;
        // Turning the second column round undoes the mirroring and keeps the baseline's direction,
        // so in a mode with y up the letters still stand the right way.
        if (determinant(textSpace) < 0) {
            textSpace.xy = -textSpace.xy;
            textSpace.yy = -textSpace.yy;
        }
        cairo_matrix_rotate(&textSpace, -escapement);
    } else {
        // The lengths of the two columns are the scales of the axes without their directions,
        // which drops rotation and mirroring.
        const double sx = std::hypot(m.xx, m.yx), sy = std::hypot(m.xy, m.yy);
        cairo_matrix_init_rotate(&textSpace, -escapement);
        cairo_matrix_scale(&textSpace, sx, sy);
    }
    const Point origin = map(refX, refY);
    textSpace.x0 = origin.x;
    textSpace.y0 = origin.y;
    if (!usable(textSpace))
        return true;

    const Face* f = face(font, chars);
    if (!f)
        return true;
    const double cell = f->ascent + f->descent;
    // A positive height is that of the cell and is brought down to the em: with the default
    // metrics 1144 * 2048 / 2288 = 1024. A negative one is the em already.
    double em = font.height < 0 ? -double(font.height) : font.height > 0 ? font.height * f->unitsPerEm / cell : 0;
    // A height of 0 becomes 12 of the picture's pixels, brought back into logical units.
    if (em == 0)
        em = 12 / std::max(1e-9, std::hypot(textSpace.xy, textSpace.yy));
    const double perUnit = em / f->unitsPerEm;
    // A width asked for is taken against the nearest of the averages that producers mean.
    double xScale = 1;
    if (font.width > 0) {
        double nearest = 0;
        for (double average : f->averageWidths) {
            const double w = average * perUnit;
            // Distance is measured by ratio, so half and double are equally far. For a width of 10
            // and averages of 8 and 11 the nearer is 11, which gives a scale of about 0.91.
            if (w > 0 && (nearest == 0 || std::abs(std::log(font.width / w)) < std::abs(std::log(font.width / nearest))))
                nearest = w;
        }
        if (nearest > 0)
            xScale = std::clamp(font.width / nearest, 0.01, 100.0);
    }
    // The glyphs' size in the picture, along its longest and its shortest axis: too small to
    // see, or larger than the largest picture, or more than the font renderer takes (it fails
    // beyond some tens of thousands of pixels), and nothing is drawn.
    cairo_matrix_t fontMatrix, glyphSpace;
    cairo_matrix_init_scale(&fontMatrix, em * xScale, em);
    cairo_matrix_multiply(&glyphSpace, &fontMatrix, &textSpace);
    // The greatest stretch, as in strokeSetup; the determinant is the product of both stretches,
    // so dividing it gives the smallest.
    const double ga = glyphSpace.xx * glyphSpace.xx + glyphSpace.yx * glyphSpace.yx, gb = glyphSpace.xy * glyphSpace.xy + glyphSpace.yy * glyphSpace.yy;
    const double gc = glyphSpace.xx * glyphSpace.xy + glyphSpace.yx * glyphSpace.yy;
    const double longest = std::sqrt((ga + gb) / 2 + std::sqrt((ga - gb) * (ga - gb) / 4 + gc * gc));
    const double shortest = std::abs(determinant(glyphSpace)) / longest;
    const double emPixels = em * std::sqrt(std::abs(determinant(textSpace)));
    if (!(shortest >= 0.05) || !(longest <= double(pictureLimits::maxSide)) || !std::isfinite(emPixels))
        return true;

    // The matrix, the face, the font matrix and the options all go into the scaled font, so they
    // are set before it is asked for. It belongs to the context and is not destroyed here.
    cairo_set_matrix(m_cr, &textSpace);
    cairo_set_font_face(m_cr, f->face);
    cairo_set_font_matrix(m_cr, &fontMatrix);
    cairo_font_options_t* fontOptions = cairo_font_options_create();
    cairo_font_options_set_hint_style(fontOptions, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fontOptions, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(fontOptions, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(m_cr, fontOptions);
    cairo_font_options_destroy(fontOptions);
    cairo_scaled_font_t* scaled = cairo_get_scaled_font(m_cr);
    if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
        cairo_identity_matrix(m_cr);
        return true;
    }

    // The glyphs, each at the sum of the advances before it.
    std::vector<cairo_glyph_t> glyphs;
    glyphs.reserve(chars.size());
    std::vector<double> natural;
    // Given glyph numbers, the string holds no characters and goes to the font as it is.
    if (glyphIndices) {
        for (char32_t c : chars)
            glyphs.push_back({c, 0, 0});
    } else {
        std::string utf8;
        for (char32_t c : chars)
            appendUtf8(&utf8, c);
        cairo_glyph_t* found = nullptr;
        int count = 0;
        // The distances in dx go by character, so the conversion must give one glyph for each. If
        // it does not, or fails, the text is not drawn, because its distances would fall on the
        // wrong glyphs.
        if (cairo_scaled_font_text_to_glyphs(scaled, 0, 0, utf8.data(), int(utf8.size()), &found, &count, nullptr, nullptr, nullptr)
                == CAIRO_STATUS_SUCCESS
            && std::size_t(count) == chars.size()) {
            glyphs.assign(found, found + count);
        }
        cairo_glyph_free(found);
        if (glyphs.size() != chars.size()) {
            cairo_identity_matrix(m_cr);
            return true;
        }
    }
    double total = 0;
    // Running sums: advances of 5, 7 and 6 place the glyphs at 0, 5 and 12, and the last entry,
    // 18, is the length of the text.
    std::vector<double> at(glyphs.size() + 1, 0);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        double advance;
        // The file's distances go before the face's own, so that text keeps its length even when
        // another face stands in.
        if (haveDx && i < dx.size()) {
            advance = dx[i];
        } else {
            cairo_text_extents_t e;
            cairo_scaled_font_glyph_extents(scaled, &glyphs[i], 1, &e);
            advance = e.x_advance;
        }
        at[i] = total;
        total += advance;
    }
    at[glyphs.size()] = total;
    double x0 = 0;
    // The reference point is x 0 in text space. A text 18 long starts at -18 when aligned right
    // and at -9 when centred.
    switch (s.textAlign & TA_HORIZONTAL_MASK) {
    case TA_RIGHT:
        x0 = -total;
        break;
    case TA_CENTER:
        x0 = -total / 2;
        break;
    default:
        break;
    }
    const double ascent = f->ascent * perUnit, descent = f->descent * perUnit;
    double baseline = 0;
    switch (s.textAlign & TA_VERTICAL_MASK) {
    case TA_BASELINE:
        break;
    case TA_BOTTOM:
        baseline = -descent;
        break;
    default:
        // Aligned to its top, the text has its baseline one ascent below the reference point, y
        // pointing down.
        baseline = ascent;
        break;
    }
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        glyphs[i].x = x0 + at[i];
        glyphs[i].y = baseline;
    }
    if (updateCp) {
        // The position follows the baseline. A positive escapement turns the text upwards, which
        // is towards smaller y.
        s.position.x += total * std::cos(escapement);
        s.position.y -= total * std::sin(escapement);
    }

    // What the glyphs cover, in the picture, for the work bound.
    Path cover;
    auto corner = [&](double x, double y) {
        cairo_matrix_transform_point(&textSpace, &x, &y);
        return Point{std::clamp(x, -farAway, farAway), std::clamp(y, -farAway, farAway)};
    };
    cover.moveTo(corner(x0, baseline - ascent));
    cover.lineTo(corner(x0 + total, baseline - ascent));
    cover.lineTo(corner(x0 + total, baseline + descent));
    cover.lineTo(corner(x0, baseline + descent));
    cover.close();
    // In a bracket nothing is painted yet, and the record that uses the path pays for it.
    if (!m_inPath && !chargePaint(cover))
        return false;

    const bool clipped = (options & ETO_CLIPPED) && rect;
    Path rectPath;
    if (rect) {
        // Mapped by the ordinary matrix and not by the text's, because the rectangle does not turn
        // with the escapement.
        rectPath.moveTo(map(rect[0], rect[1]));
        rectPath.lineTo(map(rect[2], rect[1]));
        rectPath.lineTo(map(rect[2], rect[3]));
        rectPath.lineTo(map(rect[0], rect[3]));
        rectPath.close();
    }
    const bool rectEmpty = !rect || rect[0] == rect[2] || rect[1] == rect[3];

    if (m_inPath) {
        // Text in a bracket adds its outlines to the path.
        cairo_new_path(m_cr);
        // Laid while the text's matrix is in force and copied after the identity is set, so the
        // copied points are in the picture's pixels like the rest of m_path.
        cairo_glyph_path(m_cr, glyphs.data(), int(glyphs.size()));
        cairo_identity_matrix(m_cr);
        cairo_path_t* outline = cairo_copy_path(m_cr);
        cairo_new_path(m_cr);
        if (outline && outline->status == CAIRO_STATUS_SUCCESS) {
            if (m_path.points.size() + std::size_t(outline->num_data) > maxPathPoints) {
                cairo_path_destroy(outline);
                return false;
            }
            // An entry consists of a header and its points, and length says how many elements to
            // step over.
            for (int i = 0; i < outline->num_data; i += outline->data[i].header.length) {
                const cairo_path_data_t* d = &outline->data[i];
                switch (d->header.type) {
                case CAIRO_PATH_MOVE_TO:
                    m_path.moveTo({d[1].point.x, d[1].point.y});
                    break;
                case CAIRO_PATH_LINE_TO:
                    m_path.lineTo({d[1].point.x, d[1].point.y});
                    break;
                case CAIRO_PATH_CURVE_TO:
                    m_path.curveTo({d[1].point.x, d[1].point.y}, {d[2].point.x, d[2].point.y}, {d[3].point.x, d[3].point.y});
                    break;
                case CAIRO_PATH_CLOSE_PATH:
                    m_path.close();
                    break;
                }
            }
        }
        cairo_path_destroy(outline);
        return true;
    }

    // The rectangle is painted first and without the text's clip, so that the glyphs come to lie
    // on it.
    if ((options & ETO_OPAQUE) && !rectEmpty) {
        composite(CAIRO_OPERATOR_OVER, [&] {
            emit(rectPath);
            setRgb(m_cr, rgb(s.bkColour));
            cairo_fill(m_cr);
        });
    }
    if (clipped) {
        // The text's clip is only for this record; the restore further down brings back the one
        // that applyClip set.
        cairo_save(m_cr);
        emit(rectPath);
        cairo_clip(m_cr);
    }
    composite(CAIRO_OPERATOR_OVER, [&] {
        cairo_set_matrix(m_cr, &textSpace);
        // With an opaque background the text's own cell is filled too, along the baseline, apart
        // from the record's rectangle.
        if (s.bkMode == OPAQUE && total != 0) {
            setRgb(m_cr, rgb(s.bkColour));
            cairo_new_path(m_cr);
            cairo_rectangle(m_cr, x0, baseline - ascent, total, ascent + descent);
            cairo_fill(m_cr);
        }
        setRgb(m_cr, rgb(s.textColour));
        // Glyphs of text sizes come from cairo's cache, many times faster than their outlines;
        // large ones are filled as outlines, which hold no mask of their size.
        if (emPixels <= 256) {
            cairo_show_glyphs(m_cr, glyphs.data(), int(glyphs.size()));
        } else {
            cairo_new_path(m_cr);
            cairo_glyph_path(m_cr, glyphs.data(), int(glyphs.size()));
            cairo_fill(m_cr);
        }
        cairo_new_path(m_cr);
        auto line = [&](double centre, double thickness) {
            // At least one of the picture's pixels thick, so that the lines do not fade away in
            // small text.
            const double t = std::max(thickness, 1 / std::max(1e-9, std::hypot(textSpace.xy, textSpace.yy)));
            cairo_rectangle(m_cr, x0, centre - t / 2, total, t);
        };
        if (font.underline)
            line(baseline - f->underlinePosition * perUnit, f->underlineThickness * perUnit);
        if (font.strikeOut)
            line(baseline - (f->strikeoutPosition - f->strikeoutSize / 2) * perUnit, f->strikeoutSize * perUnit);
        cairo_fill(m_cr);
        cairo_identity_matrix(m_cr);
    });
    if (clipped)
        cairo_restore(m_cr);
    cairo_identity_matrix(m_cr);
    return true;
}

bool Player::textRecord(const Record& r, std::uint32_t type)
{
    // at is where the text's own fields start, while the offsets in them for the string and the
    // distances count from the start of the record. Reads past the end give 0, so the fields may
    // be read before has tests them.
    auto emrText = [&](std::uint64_t at, bool wide, std::uint32_t graphicsMode) {
        const double refX = r.i32(at), refY = r.i32(at + 4);
        const std::uint64_t count = r.u32(at + 8), offString = r.u32(at + 12);
        const std::uint32_t options = r.u32(at + 16);
        const double rect[4] = {double(r.i32(at + 20)), double(r.i32(at + 24)), double(r.i32(at + 28)), double(r.i32(at + 32))};
        const std::uint64_t offDx = r.u32(at + 36);
        if (!r.has(at, 40) || !r.has(offString, count * (wide ? 2 : 1)))
            return false;
        // A glyph costs sixteen units against one for a point. This comes before the loop, so a
        // long string is refused before memory is spent on it.
        if (!charge(count * 16))
            return false;
        const bool pdy = options & ETO_PDY;
        // With ETO_PDY each character has a pair of distances, and only the first of the two is
        // used.
        const std::uint64_t dxBytes = count * (pdy ? 8 : 4);
        const bool haveDx = offDx != 0 && count > 0;
        if (haveDx && !r.has(offDx, dxBytes))
            return false;
        std::u32string chars;
        std::vector<double> dx;
        for (std::uint64_t i = 0; i < count; ++i) {
            const double d = haveDx ? r.i32(offDx + i * (pdy ? 8 : 4)) : 0;
            if (!wide) {
                chars.push_back(options & ETO_GLYPH_INDEX ? r.u8(offString + i) : fromCodePage(r.u8(offString + i), m_state.font.charset));
                dx.push_back(d);
                continue;
            }
            const char16_t c = r.u16(offString + i * 2);
            if (options & ETO_GLYPH_INDEX) {
                chars.push_back(c);
                dx.push_back(d);
            } else if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && r.u16(offString + i * 2 + 2) >= 0xDC00 && r.u16(offString + i * 2 + 2) < 0xE000) {
                const char16_t low = r.u16(offString + i * 2 + 2);
                // Joins two halves: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
                chars.push_back(0x10000 + ((char32_t(c) - 0xD800) << 10) + (low - 0xDC00));
                const double next = haveDx ? r.i32(offDx + (i + 1) * (pdy ? 8 : 4)) : 0;
                // One character remains of two units, so it takes both distances. chars and dx
                // must stay equally long, because text matches them by index.
                dx.push_back(d + next);
                ++i;
            } else {
                chars.push_back(c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
                dx.push_back(d);
            }
        }
        return text(std::move(chars), std::move(dx), haveDx, options & ETO_GLYPH_INDEX, refX, refY, options, rect, graphicsMode);
    };
    switch (type) {
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW:
        if (r.size() < 76)
            return false;
        return emrText(36, type == EMR_EXTTEXTOUTW, r.u32(24));
    case EMR_POLYTEXTOUTA:
    case EMR_POLYTEXTOUTW: {
        if (r.size() < 40)
            return false;
        const std::uint64_t strings = r.u32(36);
        // Each string has 40 bytes of fields of its own after the first 40.
        if (strings > (r.size() - 40) / 40)
            return false;
        for (std::uint64_t i = 0; i < strings; ++i)
            if (!emrText(40 + i * 40, type == EMR_POLYTEXTOUTW, r.u32(24)))
                return false;
        return true;
    }
    case EMR_SMALLTEXTOUT: {
        if (r.size() < 36)
            return false;
        const double x = r.i32(8), y = r.i32(12);
        const std::uint64_t count = r.u32(16);
        const std::uint32_t options = r.u32(20), graphicsMode = r.u32(24);
        // The fixed fields end here. The rectangle comes next unless it is left out, and the
        // characters directly after it.
        std::uint64_t at = 36;
        double rect[4] = {0, 0, 0, 0};
        const bool hasRect = !(options & ETO_NO_RECT);
        if (hasRect) {
            for (int i = 0; i < 4; ++i)
                rect[i] = r.i32(at + i * 4);
            at += 16;
        }
        const bool small = options & ETO_SMALL_CHARS;
        if (!r.has(at, count * (small ? 1 : 2)) || !charge(count * 16))
            return false;
        std::u32string chars;
        for (std::uint64_t i = 0; i < count; ++i) {
            const char32_t c = small ? fromCodePage(r.u8(at + i), m_state.font.charset) : r.u16(at + i * 2);
            chars.push_back(!small && c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
        }
        return text(std::move(chars), {}, false, options & ETO_GLYPH_INDEX, x, y, options, hasRect ? rect : nullptr, graphicsMode);
    }
    default:
        return true;
    }
}

// ---- The records ----

bool Player::play()
{
    // The shortest header has to fit, which also makes it safe to read the first four bytes
    // directly.
    if (m_size < 88 || !m_data)
        return false;
    const std::uint32_t headerType = std::uint32_t(m_data[0]) | std::uint32_t(m_data[1]) << 8 | std::uint32_t(m_data[2]) << 16 | std::uint32_t(m_data[3]) << 24;
    if (headerType != EMR_HEADER)
        return false;
    // The caller's context may come with settings of its own, so those that drawing relies on are
    // set here; playEmf brings the caller's back.
    cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_tolerance(m_cr, 0.1);
    cairo_identity_matrix(m_cr);
    bool first = true;
    for (std::uint64_t at = 0; inside(at, 8, m_size);) {
        const std::uint8_t* head = m_data + at;
        const std::uint32_t type = std::uint32_t(head[0]) | std::uint32_t(head[1]) << 8 | std::uint32_t(head[2]) << 16 | std::uint32_t(head[3]) << 24;
        const std::uint32_t length = std::uint32_t(head[4]) | std::uint32_t(head[5]) << 8 | std::uint32_t(head[6]) << 16 | std::uint32_t(head[7]) << 24;
        // A length of at least 8 makes sure that the walk moves on, and the format keeps records
        // to multiples of 4. What does not fit into the file ends the play.
        if (length < 8 || length % 4 || !inside(at, length, m_size) || !charge(1))
            return false;
        const Record r(head, length);
        State& s = m_state;
        bool ok = true;
        if (first) {
            if (!readHeader(r))
                return false;
            first = false;
            at += length;
            continue;
        }
        switch (type) {
        case EMR_EOF:
            // Reaching this record is the only way to succeed; bytes after it are not looked at.
            return cairo_status(m_cr) == CAIRO_STATUS_SUCCESS;
        case EMR_HEADER:
        case EMR_GDICOMMENT:
            break;
        case EMR_SETMAPMODE:
            setMapMode(r.i32(8));
            break;
        case EMR_SETWINDOWEXTEX:
        case EMR_SETVIEWPORTEXTEX: {
            // The fixed modes have extents of their own, which the file may not change.
            if (s.mapMode != MM_ISOTROPIC && s.mapMode != MM_ANISOTROPIC)
                break;
            const double x = r.i32(8), y = r.i32(12);
            if (x == 0 || y == 0)
                break;
            double* ext = type == EMR_SETWINDOWEXTEX ? s.windowExt : s.viewportExt;
            ext[0] = x;
            ext[1] = y;
            updateMatrix();
            break;
        }
        case EMR_SETWINDOWORGEX:
        case EMR_SETVIEWPORTORGEX: {
            double* org = type == EMR_SETWINDOWORGEX ? s.windowOrg : s.viewportOrg;
            org[0] = r.i32(8);
            org[1] = r.i32(12);
            updateMatrix();
            break;
        }
        case EMR_SCALEVIEWPORTEXTEX:
        case EMR_SCALEWINDOWEXTEX: {
            if (s.mapMode != MM_ISOTROPIC && s.mapMode != MM_ANISOTROPIC)
                break;
            // A zero in either denominator or numerator leaves the extents as they were, because
            // the result would be unusable.
            const double xNum = r.i32(8), xDenom = r.i32(12), yNum = r.i32(16), yDenom = r.i32(20);
            if (xNum == 0 || xDenom == 0 || yNum == 0 || yDenom == 0)
                break;
            double* ext = type == EMR_SCALEWINDOWEXTEX ? s.windowExt : s.viewportExt;
            const double x = ext[0] * xNum / xDenom, y = ext[1] * yNum / yDenom;
            if (x == 0 || y == 0 || !std::isfinite(x) || !std::isfinite(y))
                break;
            ext[0] = x;
            ext[1] = y;
            updateMatrix();
            break;
        }
        case EMR_SETWORLDTRANSFORM:
        case EMR_MODIFYWORLDTRANSFORM: {
            if (r.size() < 32)
                return false;
            // cairo's fields stand in the same order as the format's, so the six numbers go over
            // one to one.
            cairo_matrix_t x{r.f32(8), r.f32(12), r.f32(16), r.f32(20), r.f32(24), r.f32(28)};
            const std::uint32_t mode = type == EMR_SETWORLDTRANSFORM ? MWT_SET : r.u32(32);
            cairo_matrix_t world = s.world;
            switch (mode) {
            case MWT_IDENTITY:
                cairo_matrix_init_identity(&world);
                break;
            case MWT_LEFTMULTIPLY:
                // The new matrix is applied before the present one when multiplied on the left,
                // and after it when on the right.
                cairo_matrix_multiply(&world, &x, &s.world);
                break;
            case MWT_RIGHTMULTIPLY:
                cairo_matrix_multiply(&world, &s.world, &x);
                break;
            case MWT_SET:
                world = x;
                break;
            default:
                break;
            }
            // A transform that cannot be inverted is passed over and the old one kept, so later
            // records still have something to draw with.
            if (usable(world)) {
                s.world = world;
                updateMatrix();
            }
            break;
        }
        case EMR_SAVEDC:
            // The count goes on even when the state is not kept, and restoreDc needs it to find
            // the right level.
            if (m_saved.size() < maxSavedStates)
                m_saved.push_back(s);
            else
                ++m_lostSaves;
            break;
        case EMR_RESTOREDC:
            ok = restoreDc(r.i32(8));
            break;
        case EMR_SETBKMODE:
            s.bkMode = r.i32(8) == TRANSPARENT ? TRANSPARENT : OPAQUE;
            break;
        case EMR_SETBKCOLOR:
            s.bkColour = r.u32(8);
            break;
        case EMR_SETTEXTCOLOR:
            s.textColour = r.u32(8);
            break;
        case EMR_SETPOLYFILLMODE:
            s.polyFillMode = r.i32(8) == WINDING ? WINDING : ALTERNATE;
            break;
        case EMR_SETROP2:
            if (r.i32(8) >= R2_BLACK && r.i32(8) <= R2_WHITE)
                s.rop2 = r.i32(8);
            break;
        case EMR_SETTEXTALIGN:
            s.textAlign = r.u32(8);
            break;
        case EMR_SETARCDIRECTION:
            s.arcDirection = r.i32(8) == AD_CLOCKWISE ? AD_CLOCKWISE : AD_COUNTERCLOCKWISE;
            break;
        case EMR_SETMITERLIMIT: {
            // Written as an integer by most and as a float by the system itself.
            const std::uint32_t bits = r.u32(8);
            // The two are told apart by size: the integer 10 is below 0x10000, while 10.0 as a
            // float has the bits 0x41200000.
            const double limit = bits < 0x10000 ? double(bits) : double(r.f32(8));
            if (std::isfinite(limit) && limit >= 1)
                s.miterLimit = std::min(limit, 1000.0);
            break;
        }
        case EMR_SETBRUSHORGEX:
            s.brushOrigin = {double(r.i32(8)), double(r.i32(12))};
            break;
        case EMR_MOVETOEX:
            s.position = {double(r.i32(8)), double(r.i32(12))};
            // In a bracket a move begins a new figure in the path; outside it only the position
            // changes.
            if (m_inPath) {
                if (m_path.points.size() >= maxPathPoints)
                    return false;
                m_path.moveTo(map(s.position.x, s.position.y));
            }
            break;
        case EMR_LINETO: {
            Path p;
            continueFigure(&p);
            const Point to{double(r.i32(8)), double(r.i32(12))};
            p.lineTo(map(to.x, to.y));
            s.position = to;
            if (m_inPath) {
                if (m_path.points.size() + 2 > maxPathPoints)
                    return false;
                m_path.append(p);
                m_path.figureOpen = true;
            } else {
                p.figureOpen = false;
                ok = stroke(p);
            }
            break;
        }
        case EMR_SETPIXELV: {
            const Point c = map(r.i32(8), r.i32(12));
            Path p;
            // Snapped to one whole pixel of the picture, whatever the scale, so the point is
            // neither blurred nor lost.
            p.rectangle(std::floor(c.x), std::floor(c.y), std::floor(c.x) + 1, std::floor(c.y) + 1);
            Brush b;
            b.colour = r.u32(16);
            ok = fill(p, b, CAIRO_FILL_RULE_WINDING);
            break;
        }
        case EMR_POLYBEZIER:
        case EMR_POLYGON:
        case EMR_POLYLINE:
        case EMR_POLYBEZIERTO:
        case EMR_POLYLINETO:
        case EMR_POLYBEZIER16:
        case EMR_POLYGON16:
        case EMR_POLYLINE16:
        case EMR_POLYBEZIERTO16:
        case EMR_POLYLINETO16:
            ok = polyline(r, type);
            break;
        case EMR_POLYPOLYLINE:
        case EMR_POLYPOLYGON:
        case EMR_POLYPOLYLINE16:
        case EMR_POLYPOLYGON16:
            ok = polyPolyline(r, type);
            break;
        case EMR_POLYDRAW:
        case EMR_POLYDRAW16:
            ok = polyDraw(r, type == EMR_POLYDRAW16);
            break;
        case EMR_RECTANGLE:
        case EMR_ELLIPSE:
        case EMR_ROUNDRECT:
            ok = box(r, type);
            break;
        case EMR_ARC:
        case EMR_ARCTO:
        case EMR_CHORD:
        case EMR_PIE:
            ok = arc(r, type);
            break;
        case EMR_ANGLEARC:
            ok = angleArc(r);
            break;
        case EMR_BEGINPATH:
        case EMR_ENDPATH:
        case EMR_CLOSEFIGURE:
        case EMR_ABORTPATH:
        case EMR_FILLPATH:
        case EMR_STROKEPATH:
        case EMR_STROKEANDFILLPATH:
        case EMR_FLATTENPATH:
        case EMR_WIDENPATH:
            ok = pathRecord(type);
            break;
        case EMR_SELECTCLIPPATH:
        case EMR_INTERSECTCLIPRECT:
        case EMR_EXCLUDECLIPRECT:
        case EMR_EXTSELECTCLIPRGN:
        case EMR_OFFSETCLIPRGN:
        case EMR_SETMETARGN:
            ok = clipRecord(r, type);
            break;
        case EMR_FILLRGN:
        case EMR_FRAMERGN:
        case EMR_INVERTRGN:
        case EMR_PAINTRGN:
            ok = regionRecord(r, type);
            break;
        case EMR_CREATEPEN:
            ok = createPen(r);
            break;
        case EMR_EXTCREATEPEN:
            ok = extCreatePen(r);
            break;
        case EMR_CREATEBRUSHINDIRECT:
        case EMR_CREATEDIBPATTERNBRUSHPT:
        case EMR_CREATEMONOBRUSH:
            ok = createBrush(r, type);
            break;
        case EMR_EXTCREATEFONTINDIRECTW:
            ok = createFont(r);
            break;
        case EMR_SELECTOBJECT:
            ok = r.size() >= 12 && selectObject(r.u32(8));
            break;
        case EMR_DELETEOBJECT:
            ok = r.size() >= 12 && deleteObject(r.u32(8));
            break;
        case EMR_CREATEPALETTE:
        case EMR_SELECTPALETTE:
        case EMR_SETPALETTEENTRIES:
        case EMR_RESIZEPALETTE:
            ok = paletteRecord(r, type);
            break;
        case EMR_BITBLT:
        case EMR_STRETCHBLT:
        case EMR_MASKBLT:
        case EMR_STRETCHDIBITS:
        case EMR_SETDIBITSTODEVICE:
        case EMR_ALPHABLEND:
        case EMR_TRANSPARENTBLT:
            ok = blit(r, type);
            break;
        case EMR_GRADIENTFILL:
            ok = gradientFill(r);
            break;
        case EMR_EXTTEXTOUTA:
        case EMR_EXTTEXTOUTW:
        case EMR_POLYTEXTOUTA:
        case EMR_POLYTEXTOUTW:
        case EMR_SMALLTEXTOUT:
            ok = textRecord(r, type);
            break;
        default:
            // Records that change nothing a picture shows, and those we do not know. The
            // stretching mode among them: bitmaps are smoothed when stretched, as the producers'
            // own renders smooth them, unless a raster operation makes them masks.
            break;
        }
        // Looked at after each record: a cairo error stays on the context and would silently
        // swallow the rest of the drawing.
        if (!ok || m_overHeld || cairo_status(m_cr) != CAIRO_STATUS_SUCCESS)
            return false;
        at += length;
    }
    return false;  // no end-of-file record
}

} // namespace

// Returns true only when the whole file was played to its end record. On false the context may
// already hold part of the picture, so the caller should not use what was drawn.
bool playEmf(const std::uint8_t* data, std::size_t size, cairo_t* cr, int width, int height)
{
    if (!data || !cr || !pictureLimits::sizeAllowed(width, height) || cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        return false;
    // Pairs with the restore below, so that the clip, the matrix and the rest of the caller's
    // settings come back however the play ends.
    cairo_save(cr);
    bool ok = false;
    // Memory that runs out raises an exception, which becomes a plain failure here. The player
    // lives inside the block, so it is destroyed before the context is restored.
    try {
        Player player(data, size, cr, width, height);
        ok = player.play();
    } catch (...) {
        ok = false;
    }
    cairo_restore(cr);
    return ok && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

} // namespace metafile
