/*
 * Holds a single listener for the whole program: setting another replaces it, and an empty one
 * makes noteOutside do nothing.
 */
#include "system/Outside.h"

namespace sys {

namespace {

std::function<void()>& listener()
{
    static std::function<void()> l;
    return l;
}

} // namespace

void setOutsideListener(std::function<void()> l) { listener() = std::move(l); }

void noteOutside()
{
    if (listener())
        listener()();
}

} // namespace sys
