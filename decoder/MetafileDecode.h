#pragma once

#include <cstddef>
#include <cstdint>

// The checks made on an enhanced metafile before its player sees it: the header and the record
// sizes, against the file and the picture limits.
namespace metafile {

// Enhanced metafiles carry " EMF" at offset 40 of their header record.
bool isEnhanced(const std::uint8_t* data, std::size_t size);

// Whether the header's offsets and sizes and every record's size lie inside the file, and the
// picture's bounds are within the picture limits.
bool emfSound(const std::uint8_t* data, std::size_t size);

} // namespace metafile
