#include "decoder/MetafileDecode.h"

#include "decoder/PictureLimits.h"

#include <cstring>

namespace metafile {

namespace {

std::uint32_t u32(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24; }
std::int32_t i32(const std::uint8_t* p) { return std::int32_t(u32(p)); }

// Whether `count` bytes from `at` lie inside the first `size` bytes, counted without overflow.
bool inside(std::uint64_t at, std::uint64_t count, std::uint64_t size) { return at <= size && count <= size - at; }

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
    // A description is read wherever its offset is set, up to its first null when it is said
    // to be 0 characters long.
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

} // namespace metafile
