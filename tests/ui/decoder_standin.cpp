// Stand-ins for the metafile decoder that fail as a decoder can, or answer as a decoder that a
// file has taken over might: STANDIN_MODE picks how.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The answer's header: the width and the height, 32-bit little-endian.
[[maybe_unused]] std::string header(std::uint32_t width, std::uint32_t height)
{
    std::string h;
    for (std::uint32_t v : {width, height})
        for (int i = 0; i < 4; ++i)
            h += char(v >> (8 * i));
    return h;
}

[[maybe_unused]] bool put(const std::string& bytes) { return write(1, bytes.data(), bytes.size()) == ssize_t(bytes.size()); }

} // namespace

int main()
{
    char buffer[4096];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
#if STANDIN_MODE == 1  // loops, and leaves a child of its own that waits for ever
    if (fork() == 0) {
        close(1);
        for (;;)
            pause();
    }
    for (;;)
        asm volatile("" ::: "memory");
#elif STANDIN_MODE == 2  // allocates without end
    for (;;) {
        char* p = static_cast<char*>(std::malloc(1 << 20));
        if (!p)
            return 1;
        std::memset(p, 1, 1 << 20);
    }
#elif STANDIN_MODE == 3  // crashes
    std::abort();
#elif STANDIN_MODE == 4  // writes garbage and says it succeeded
    for (int i = 0; i < 1000; ++i)
        if (write(1, "\x01\xfe<svg garbage \xff\x00", 16) < 0)
            return 1;
    return 0;
#elif STANDIN_MODE == 5  // a picture one pixel short of the size it gives
    return put(header(20, 10) + std::string(20 * 10 * 4 - 4, '\x7f')) ? 0 : 1;
#elif STANDIN_MODE == 6  // a picture with a pixel more than the size it gives
    return put(header(20, 10) + std::string(20 * 10 * 4 + 4, '\x7f')) ? 0 : 1;
#elif STANDIN_MODE == 7  // a size past the picture limits, and pixels as long as the pipe takes them
    if (!put(header(40000, 40000)))
        return 1;
    const std::string row(1 << 16, '\x7f');
    for (;;)
        if (!put(row))
            return 1;
#elif STANDIN_MODE == 8  // says it succeeded and writes nothing
    return 0;
#elif STANDIN_MODE == 9  // a picture with no width
    return put(header(0, 10)) ? 0 : 1;
#elif STANDIN_MODE == 10  // a size whose pixels, counted in 32 bits, wrap round to a few
    return put(header(0x10000, 0x10000) + std::string(64, '\x7f')) ? 0 : 1;
#elif STANDIN_MODE == 11  // waits for ever without using the processor
    for (;;)
        pause();
#endif
}
