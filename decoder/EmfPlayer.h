#pragma once

#include <cstddef>
#include <cstdint>

typedef struct _cairo cairo_t;

// Our own player of enhanced metafiles: it reads the records itself, bounded by the record and
// the file at every read, and draws them with cairo, text with fontconfig's faces. It opens no
// file but the fonts that fontconfig names.
namespace metafile {

// Plays an enhanced metafile's records onto `cr`, whose surface is the picture (width x height,
// clear where nothing is drawn): the header's frame (rclFrame, hundredths of a millimetre, laid
// over the reference device by szlDevice/szlMillimeters) fills the surface. False when the file
// is not a valid enhanced metafile, or when drawing it would take more work than any real
// picture needs.
bool playEmf(const std::uint8_t* data, std::size_t size, cairo_t* cr, int width, int height);

} // namespace metafile
