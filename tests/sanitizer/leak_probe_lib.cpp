// A library that leaks one block from its constructor on purpose, as GLib's first quark block
// does: the report's stack then runs through the loader's init, whose frames are named only when
// the symbolizer and the C library's debugging symbols are there.
#include <cstdlib>

void* volatile leakProbeLast;

__attribute__((constructor)) static void leakOnPurposeAtLoad()
{
    leakProbeLast = std::malloc(4096);
    leakProbeLast = nullptr;
}
