#pragma once

// The resource limits of a metafile decoder run, set in the child between fork and exec, so
// that they hold before the decoder's first instruction. Only async-signal-safe calls: the
// program that forks has threads. Returns false when one of them could not be set.
namespace confine {

constexpr int cpuSeconds = 2;
constexpr long addressSpaceBytes = 512L << 20;
constexpr int wallMilliseconds = 3000;

bool limitResources(bool limitAddressSpace);

} // namespace confine
