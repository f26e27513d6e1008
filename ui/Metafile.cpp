#include "ui/Metafile.h"

#include "system/MetafileDecoder.h"

namespace ui {

QImage metafileToImage(const QByteArray& bytes)
{
    const sys::DecodedPicture decoded = sys::decodeMetafile(bytes);
    if (decoded.isNull())
        return {};
    // The pixels were checked against their size; the image takes a copy of its own.
    const QImage shared(reinterpret_cast<const uchar*>(decoded.pixels.constData()), decoded.width, decoded.height,
                        qsizetype(decoded.width) * 4, QImage::Format_ARGB32_Premultiplied);
    return shared.copy();
}

} // namespace ui
