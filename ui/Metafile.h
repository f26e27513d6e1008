#pragma once

#include <QByteArray>
#include <QImage>

namespace ui {

// Windows metafiles, drawn at their own size on a see-through ground. Each is converted to SVG
// by its library and painted by Qt SVG; content that is not such a metafile gives a null image.
QImage wmfToImage(const QByteArray& bytes);
QImage emfToImage(const QByteArray& bytes);

} // namespace ui
