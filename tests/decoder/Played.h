#pragma once

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// A picture as a metafile player draws it in the decoder, for the players' tests.
namespace played {

// A file as the test builds it, little-endian as the formats are.
using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes* b, int v)
{
    b->push_back(std::uint8_t(v));
    b->push_back(std::uint8_t(v >> 8));
}

inline void put32(Bytes* b, std::uint32_t v)
{
    put16(b, int(v & 0xFFFF));
    put16(b, int(v >> 16));
}

struct Picture {
    bool sized = false, played = false;
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;  // premultiplied, row after row

    std::uint32_t at(int x, int y) const { return argb[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    int alpha(int x, int y) const { return int(at(x, y) >> 24); }
    bool clear() const
    {
        return std::all_of(argb.begin(), argb.end(), [](std::uint32_t p) { return p == 0; });
    }
    // The pixel as the format's colour, where it is opaque; -1 where it is not.
    std::int64_t colourRef(int x, int y) const
    {
        const std::uint32_t p = at(x, y);
        if (p >> 24 != 0xFF)
            return -1;
        return std::int64_t((p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF));
    }
};

// `play(cr)` draws onto a clear surface of the picture's size, whose pixels the picture then
// holds.
template <class Play>
void draw(Picture* p, Play play)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p->width, p->height);
    cairo_t* cr = cairo_create(surface);
    p->played = play(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    p->argb.resize(std::size_t(p->width) * std::size_t(p->height));
    for (int y = 0; y < p->height; ++y)
        std::memcpy(&p->argb[std::size_t(y) * std::size_t(p->width)], data + std::size_t(y) * std::size_t(stride),
                    std::size_t(p->width) * 4);
    cairo_surface_destroy(surface);
}

// The rectangle that the opaque pixels fill: [left, right) x [top, bottom).
struct Ink {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool any() const { return right > left; }
};

inline Ink inkOf(const Picture& p)
{
    Ink ink{p.width, p.height, 0, 0};
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (p.alpha(x, y) < 128)
                continue;
            ink.left = std::min(ink.left, x);
            ink.top = std::min(ink.top, y);
            ink.right = std::max(ink.right, x + 1);
            ink.bottom = std::max(ink.bottom, y + 1);
        }
    }
    return ink;
}

} // namespace played
