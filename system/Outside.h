#pragma once

#include <cstdint>

namespace sys {

// The one channel through which the layer, the store and the system services say that the code
// running now reached the world outside the program: it read something that changes by itself
// (the time of day, a file, the store) or acted on the world (started a program, wrote a file,
// drove the CD tray). The layer's sleeping timers (ui/Sleep.h) compare the count before and after
// a tick; a tick that reached outside never lets its timer sleep.
void noteOutside();
uint64_t outsideCount();

} // namespace sys
