// A metafile load end to end, as the program runs it: each input goes to the real decoder
// program on its standard input (fork, exec, its limits, its confinement) and comes back as
// pixels or as nothing. The one finding is a decoder that its own system-call filter killed: a
// call that decoding makes and the filter refuses, which on a valid file would turn the
// picture into "not valid". Any other end (not valid, the CPU or the wall-clock limit, a crash
// of the decoding, which the wmf and emf targets find in process) is an answer, not a finding.
//
// The decoder must be the release one, as users run it: the sanitizers' runtime makes calls
// that only the sanitizer build's filter allows. run.sh names it in VORN_FUZZ_DECODER.
#include "system/MetafileDecoder.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <bit>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

const char* decoder = nullptr;

// The decoder is not instrumented, so libFuzzer sees only this side of the pipes. How each run
// ended, and the size of the picture it made, are counted here as coverage of their own, so
// that an input which decodes to a new size, or ends a new way, is kept and mutated further.
__attribute__((section("__libfuzzer_extra_counters"))) std::uint8_t outcomes[2 + 16 * 16 + 2 + 32];

void count(const sys::DecodedPicture& picture)
{
    const auto sizeClass = [](int side) { return std::min(int(std::bit_width(unsigned(side))), 16) - 1; };
    std::size_t at;
    if (picture.timedOut)
        at = 0;
    else if (picture.signal)
        at = 2 + 16 * 16 + 2 + std::size_t(picture.signal) % 32;
    else if (picture.isNull())
        at = 1;
    else
        at = 2 + std::size_t(sizeClass(picture.width)) * 16 + std::size_t(sizeClass(picture.height));
    ++outcomes[at];
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    decoder = std::getenv("VORN_FUZZ_DECODER");
    if (!decoder || !*decoder || access(decoder, X_OK) != 0) {
        std::fprintf(stderr, "decoder fuzz: VORN_FUZZ_DECODER must name the release vorn-metafile-decoder (it is %s)\n",
                     decoder ? decoder : "not set");
        std::exit(1);
    }
    sys::setMetafileDecoderForTests(QFile::decodeName(decoder));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const sys::DecodedPicture picture = sys::decodeMetafile(bytes);
    count(picture);
    if (picture.signal == SIGSYS) {
        std::fprintf(stderr,
                     "decoder fuzz: %s was killed by its system-call filter (SIGSYS) on this input; "
                     "strace -f %s < INPUT names the call\n",
                     decoder, decoder);
        std::abort();
    }
    return 0;
}
