// The EMF decoding of the metafile decoder, in process: the header and record checks in front
// of libemf2svg and the library itself, as the decoder program runs them without its limits.
#include "decoder/MetafileDecode.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    metafile::emfToSvg(data, size);
    return 0;
}
