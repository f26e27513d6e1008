#pragma once

#include <QByteArray>
#include <QImage>

namespace ui {

// Windows metafiles, drawn at their own size on a see-through ground. Each is converted to SVG
// by its library and painted by Qt SVG; content that is not such a metafile gives a null image.
// The libraries are in a module of their own (libvorn-metafile.so), loaded by the first
// metafile read; a module that cannot be loaded raises an Exception saying so.
QImage wmfToImage(const QByteArray& bytes);
QImage emfToImage(const QByteArray& bytes);

// What the metafile module offers under the name vorn_metafile_module.
struct MetafileModule {
    QImage (*wmfToImage)(const QByteArray& bytes);
    QImage (*emfToImage)(const QByteArray& bytes);
};

} // namespace ui
