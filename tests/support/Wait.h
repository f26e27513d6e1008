#pragma once

#include <functional>

// The one way tests wait: runs the event loop until done() holds or ms have passed, and returns
// whether it holds. Never wait a fixed time and then look.
bool waitFor(const std::function<bool()>& done, int ms = 10000);
