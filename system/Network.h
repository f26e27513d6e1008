#pragma once

namespace sys {

// Whether the system is offline: the desktop's network monitor knows of no network (no default
// route). Answers at once; it never waits for the network.
bool isOffline();

} // namespace sys
