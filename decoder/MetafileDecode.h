#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The checks made on a metafile before anything plays it, and enhanced metafiles through
// libemf2svg, an old C library not written for hostile input: the
// program runs it only in the decoder program (vorn-metafile-decoder), never in its own process.
// Every check that can be made on the file before the library sees it is made here; the
// decoder's confinement bounds the rest.
namespace metafile {

// Enhanced metafiles carry " EMF" at offset 40 of their header record.
bool isEnhanced(const std::uint8_t* data, std::size_t size);

// Whether the header's offsets and sizes and every record's size lie inside the file, and the
// picture's bounds are within the picture limits.
bool emfSound(const std::uint8_t* data, std::size_t size);

// Whether a Windows metafile, placeable or not, has a sound header and every record, with the
// bitmap it carries, lies inside the file up to its end-of-file record.
bool wmfSound(const std::uint8_t* data, std::size_t size);

// The SVG document of an enhanced metafile, in the reference device's pixels from the corner of
// its bounds; empty when it is not valid.
std::string emfToSvg(const std::uint8_t* data, std::size_t size);

} // namespace metafile
