#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A Windows metafile turned into pixels: the whole of what the decoder does, in a library of its
// own so that the benchmark can run the same decoding unconfined in its own process.
namespace metafile {

// Premultiplied 32-bit ARGB in native byte order, row after row from the top, with no padding:
// what cairo and QImage::Format_ARGB32_Premultiplied both hold.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

// Finds and loads what drawing needs from the file system (the font configuration and a face),
// so that no decoding has to look for more than the faces its text names. Returns the
// folders that decoding may still read from: the font folders and the configuration.
std::vector<std::string> prepare();

// The picture of either kind, by its content; false when the file is not a valid metafile.
bool decode(const std::uint8_t* data, std::size_t size, Pixels* out);

// The size of an enhanced metafile's picture: its frame, in hundredths of a millimetre, at
// 96 dots an inch.
bool emfPictureSize(const std::uint8_t* data, std::size_t size, int* width, int* height);

} // namespace metafile
