#pragma once

#include <QByteArray>
#include <QImage>

namespace ui {

// A Windows metafile of either kind, drawn at its own size on a see-through ground by the
// decoder program (system/MetafileDecoder.h); content that is not such a metafile, or a decoder
// that fails in any way, gives a null image.
QImage metafileToImage(const QByteArray& bytes);

} // namespace ui
