#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace ui {

// Windows metafiles, drawn at their own size on a see-through ground. The decoder program
// converts each to SVG (system/MetafileDecoder.h), which Qt SVG paints; content that is not such
// a metafile, or a decoder that fails in any way, gives a null image. Qt SVG is in a module of
// its own (libvorn-metafile.so), loaded by the first metafile read; a module that cannot be
// loaded raises an Exception saying so.
QImage wmfToImage(const QByteArray& bytes);
QImage emfToImage(const QByteArray& bytes);

// What the metafile module offers under the name vorn_metafile_module.
struct MetafileModule {
    // The SVG painted at its own size plus `extra` pixels, within the picture limits.
    QImage (*svgToImage)(const QByteArray& svg, QSize extra);
};

} // namespace ui
