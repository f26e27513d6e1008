#pragma once

#include <functional>

namespace sys {

// Told whenever a service reaches the world outside the program (starts a program, adds a
// recent document, drives the CD tray, asks after the network), so that the layer knows that
// the handler running then acted on, or read, something beyond its windows.
void setOutsideListener(std::function<void()> listener);
void noteOutside();

} // namespace sys
