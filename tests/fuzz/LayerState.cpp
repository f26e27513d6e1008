// The picture targets link the picture code without the layer's timers, which keep what these
// notes are for; no tick ever runs in them.
#include "ui/State.h"

namespace ui {
namespace changes {
std::vector<const void*>* readsOfTick = nullptr;
}
void noteChange(const void*, const char*) {}
} // namespace ui
