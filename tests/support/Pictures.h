#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>

// Small pictures of each kind a picture control loads, made at test time. Each shows the same
// drawing, 20 x 10 pixels: the left half in `left`, the right half in `right`.
namespace pictures {

inline const QColor left(255, 85, 0);
inline const QColor right(51, 17, 0);

QImage drawing();
QByteArray bmp();  // 24-bit Windows bitmap
QByteArray ico();  // one 32-bit icon image
QByteArray wmf();  // placeable Windows metafile: two filled rectangles without outline
QByteArray emf();  // enhanced metafile: the same two rectangles
QByteArray png();  // a kind no picture control loads by content under another name
// Metafiles that draw the left half only; the rest is see-through.
QByteArray wmfLeftHalf();
QByteArray emfLeftHalf();
// A placeable metafile 20 x 10 filled with `fill`, crossed by a pen line 4 pixels wide in
// `pen` from (0, 5) to (20, 5): rows 3 to 6 show the pen.
QByteArray wmfSwatch(const QColor& fill, const QColor& pen);
// A placeable metafile 20 x 10 with one line of Cyrillic text in the default font.
QByteArray wmfText();

} // namespace pictures
