// The WMF player and its drawing, in process: the checks in front of the player, the player
// and cairo's drawing of what it plays, as the decoder program runs them without its limits.
// Enhanced metafiles are the emf target's.
#include "decoder/MetafileDecode.h"
#include "decoder/Picture.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (metafile::isEnhanced(data, size))
        return 0;
    metafile::Pixels pixels;
    metafile::decode(data, size, &pixels);
    return 0;
}
