/*
 * Fuzzes bitmap loading: each input is written to picture.bmp, loaded and, if accepted, saved
 * again.
 */
#include "PictureFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return picturefuzz::load(data, size, "bmp");
}
