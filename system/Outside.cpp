#include "system/Outside.h"

namespace sys {

namespace {
uint64_t count = 0;  // only the user-interface thread reaches outside through the layer's code
}

void noteOutside() { ++count; }

uint64_t outsideCount() { return count; }

} // namespace sys
