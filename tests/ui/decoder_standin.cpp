// Stand-ins for the metafile decoder that fail as a decoder can: STANDIN_MODE picks how.
#include <cstdlib>
#include <cstring>
#include <unistd.h>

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
#endif
}
