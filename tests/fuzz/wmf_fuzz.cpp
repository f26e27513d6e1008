// The WMF decoding of the metafile decoder, in process: the checks in front of libwmf and the
// library itself, as the decoder program runs them without its limits.
#include "decoder/MetafileDecode.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    metafile::wmfToSvg(data, size);
    return 0;
}
