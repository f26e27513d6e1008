#pragma once

#include <cstdint>

// The bounds that every picture decoder, in the program and in the metafile decoder alike, puts
// on a picture from a file before it allocates anything for it.
namespace pictureLimits {

constexpr std::int64_t maxFileBytes = std::int64_t(64) << 20;
constexpr std::int64_t maxSide = 32768;
constexpr std::int64_t maxPixels = std::int64_t(1) << 24;  // 64 MiB at 32 bits a pixel

// The metafile decoder's answer starts with the picture's width and height, each a 32-bit
// little-endian number; exactly width x height 32-bit pixels follow.
constexpr int headerBytes = 8;

// Whether a picture of this many pixels across and down may be made; the sides are taken as
// 64-bit numbers, so that no product of two 32-bit sides can overflow.
constexpr bool sizeAllowed(std::int64_t width, std::int64_t height)
{
    return width > 0 && height > 0 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
}

} // namespace pictureLimits
