#pragma once

#include <cstddef>
#include <cstdint>

typedef struct _cairo cairo_t;

// Our own player of Windows metafiles: it reads the records itself, bounded by the record and
// the file at every read, and draws them with cairo, text with fontconfig's faces. It opens no
// file but the fonts that fontconfig names.
namespace metafile {

// The size of a Windows metafile's picture in pixels at 96 dpi; false when the file is not one.
// A placeable metafile's frame gives it; a metafile without that header is one pixel a unit of
// its first window extent.
bool wmfPictureSize(const std::uint8_t* data, std::size_t size, int* width, int* height);

// Plays the metafile's records onto `cr`, whose surface is the picture (width x height, clear
// where nothing is drawn), the frame (or the window) filling it. False when the file is not a
// valid metafile, or when drawing it would take more work than any real picture needs.
bool playWmf(const std::uint8_t* data, std::size_t size, cairo_t* cr, int width, int height);

} // namespace metafile
