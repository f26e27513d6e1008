#include "decoder/MetafileDecode.h"

#include "decoder/PictureLimits.h"

#include <cstdlib>
#include <cstring>
#include <emf2svg.h>

namespace metafile {

namespace {

std::uint16_t u16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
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
// picture is within the limits.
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
    bool knownDepth = false;
    for (std::uint16_t depth : {1, 4, 8, 16, 24, 32})
        knownDepth = knownDepth || bitsPerPixel == depth;
    if (planes != 1 || !knownDepth || !pictureLimits::sizeAllowed(width, height))
        return false;
    // The colour table follows the header inside the record.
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
    // A placeable metafile's own header of 22 bytes, checked by its key and checksum, comes
    // before the metafile's header.
    std::uint64_t start = 0;
    if (size >= 22 && u32(data) == 0x9AC6CDD7u) {
        std::uint16_t checksum = 0;
        for (int at = 0; at < 20; at += 2)
            checksum ^= u16(data + at);
        if (checksum != u16(data + 20))
            return false;
        start = 22;
    }
    // The metafile's own header: the kind (in memory or on disk), 9 words long.
    if (!inside(start, 18, size) || (u16(data + start) != 1 && u16(data + start) != 2) || u16(data + start + 2) != 9)
        return false;
    // The longest record that the header names: a reader may make room for it before it reads one.
    const std::uint64_t longest = u32(data + start + 12);
    if (longest * 2 > size)
        return false;
    for (std::uint64_t at = start + 18; inside(at, 6, size);) {
        const std::uint64_t words = u32(data + at);
        const std::uint16_t function = u16(data + at + 4);
        if (words < 3 || !inside(at, words * 2, size))
            return false;
        if (function == 0x0000)  // the end-of-file record, 3 words long
            return words == 3;
        const std::uint64_t dib = dibOffset(function, words);
        if (dib && !dibSound(data, at + dib, at + words * 2))
            return false;
        at += words * 2;
    }
    return false;
}

std::string emfToSvg(const std::uint8_t* data, std::size_t size)
{
    if (!emfSound(data, size))
        return {};
    // An empty namespace and the document delimiter on give a plain <svg> root.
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

} // namespace metafile
