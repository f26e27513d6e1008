/*
 * Turns the bytes of a metafile into a block of ARGB pixels. decode picks the enhanced or the
 * plain path by signature, works out the size in pixels, and has the matching player draw on a
 * clear cairo surface, whose rows are copied out only when the player succeeds. Apart from that,
 * prepare starts fontconfig and cairo's text drawing and returns the folders they read from.
 */
#include "decoder/Picture.h"

#include "decoder/EmfPlayer.h"
#include "decoder/MetafileDecode.h"
#include "decoder/PictureLimits.h"
#include "decoder/WmfPlayer.h"

#include <cairo.h>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <memory>
#include <set>

namespace metafile {

namespace {

// Little-endian whatever the host's order or the pointer's alignment. Each byte is widened to
// unsigned first, so shifting the top one by 24 can't overflow a signed int.
std::int32_t i32(const std::uint8_t* p) { return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24); }

// Rounded to the nearest pixel, as the picture's size always was: 2,499 units at 1,200 an inch
// are 200 pixels.
std::int64_t atDpi(std::int64_t units, std::int64_t unitsPerInch) { return (units * 96 + unitsPerInch / 2) / unitsPerInch; }

using Surface = std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)>;
using Context = std::unique_ptr<cairo_t, void (*)(cairo_t*)>;

Surface newSurface(int width, int height)
{
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), cairo_surface_destroy);
    // cairo reports failure with an error surface, not a null pointer; it becomes null here so
    // that callers need only test the pointer.
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
        s.reset();
    return s;
}

bool copyOut(cairo_surface_t* surface, Pixels* out)
{
    // cairo may hold drawing back; it must be finished before the memory is read directly.
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data)
        return false;
    out->width = width;
    out->height = height;
    out->argb.resize(std::size_t(width) * std::size_t(height));
    // Row by row, since cairo may pad its rows: the stride can be more than width * 4, while the
    // output has no gaps.
    for (int y = 0; y < height; ++y)
        std::memcpy(out->argb.data() + std::size_t(y) * std::size_t(width), data + std::size_t(y) * std::size_t(stride), std::size_t(width) * 4);
    return true;
}

void addFolder(std::set<std::string>* folders, const char* path)
{
    if (!path || !*path)
        return;
    // Kept both as named and with links resolved; the set drops the second when they are equal. A
    // path that doesn't exist keeps its name alone.
    folders->insert(path);
    char real[PATH_MAX];
    if (realpath(path, real))
        folders->insert(real);
}

void addFolders(std::set<std::string>* folders, FcStrList* list)
{
    if (!list)
        return;
    while (FcChar8* path = FcStrListNext(list))
        addFolder(folders, reinterpret_cast<const char*>(path));
    // Frees the list and the strings it handed out, which the set has copied by now.
    FcStrListDone(list);
}

// The folder of a file, with the link that named it followed too.
void addParent(std::set<std::string>* folders, const char* file)
{
    for (const std::string& path : {std::string(file), [&] {
             char real[PATH_MAX];
             return realpath(file, real) ? std::string(real) : std::string();
         }()}) {
        // A failed realpath gives an empty string, which has no slash and is skipped. A file
        // directly under the root adds nothing, so "/" never enters by this way.
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0)
            folders->insert(path.substr(0, slash));
    }
}

// A picture of the size given, clear where nothing is drawn, with `play` drawing onto it.
template <class Play>
bool render(int width, int height, Play play, Pixels* out)
{
    Surface surface = newSurface(width, height);
    if (!surface)
        return false;
    Context cr(cairo_create(surface.get()), cairo_destroy);
    // The pixels are copied while the surface still lives; when `play` fails, `out` is left
    // untouched.
    return play(cr.get()) && copyOut(surface.get(), out);
}

} // namespace

bool emfPictureSize(const std::uint8_t* data, std::size_t size, int* width, int* height)
{
    if (size < 88 || !isEnhanced(data, size))
        return false;
    // The frame is in hundredths of a millimetre, 2,540 to an inch: 0 to 5,080 gives (487,680 +
    // 1,270) / 2,540 = 192 pixels. Edges are widened to 64 bits before subtracting, so extreme
    // ones can't overflow.
    const std::int64_t w = atDpi(std::int64_t(i32(data + 32)) - i32(data + 24), 2540);
    const std::int64_t h = atDpi(std::int64_t(i32(data + 36)) - i32(data + 28), 2540);
    if (!pictureLimits::sizeAllowed(w, h))
        return false;
    *width = int(w);
    *height = int(h);
    return true;
}

std::vector<std::string> prepare()
{
    std::set<std::string> folders;
    // fontconfig reads its configuration again when it finds it changed: its files and folders
    // stay readable, beside the fonts and their cache.
    if (FcInit()) {
        FcConfig* config = FcConfigGetCurrent();
        addFolders(&folders, FcConfigGetFontDirs(config));
        addFolders(&folders, FcConfigGetCacheDirs(config));
        addFolders(&folders, FcConfigGetConfigDirs(config));
        if (FcStrList* files = FcConfigGetConfigFiles(config)) {
            while (FcChar8* file = FcStrListNext(files))
                addParent(&folders, reinterpret_cast<const char*>(file));
            FcStrListDone(files);
        }
    }
    // Added even when fontconfig fails to start.
    addFolder(&folders, "/etc/fonts");
    addFolder(&folders, "/usr/share/fontconfig");
    // Text once, so that cairo's font map and FreeType are set up.
    if (Surface surface = newSurface(8, 8)) {
        Context cr(cairo_create(surface.get()), cairo_destroy);
        cairo_select_font_face(cr.get(), "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr.get(), 6);
        cairo_move_to(cr.get(), 0, 7);
        cairo_show_text(cr.get(), "Ая");
    }
    return {folders.begin(), folders.end()};
}

bool decode(const std::uint8_t* data, std::size_t size, Pixels* out)
{
    int width = 0, height = 0;
    if (isEnhanced(data, size)) {
        // Two sizes are checked: emfSound tests the header's bounds, emfPictureSize the frame,
        // which sets the surface's size. A file with the enhanced signature that fails here is
        // refused, not tried as the other kind.
        return emfSound(data, size) && emfPictureSize(data, size, &width, &height)
               && render(width, height, [&](cairo_t* cr) { return playEmf(data, size, cr, width, height); }, out);
    }
    return wmfPictureSize(data, size, &width, &height)
           && render(width, height, [&](cairo_t* cr) { return playWmf(data, size, cr, width, height); }, out);
}

} // namespace metafile
