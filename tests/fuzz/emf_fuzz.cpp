// The EMF decoding of the metafile decoder, in process: the header and record checks and the
// EMF player with its drawing, as the decoder program runs them without its confinement.
#include "decoder/MetafileDecode.h"
#include "decoder/Picture.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The WMF target has the other kind.
    if (!metafile::isEnhanced(data, size))
        return 0;
    metafile::Pixels pixels;
    metafile::decode(data, size, &pixels);
    return 0;
}
