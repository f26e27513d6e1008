#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// What holds a metafile decoder run: limits that the program sets in the child between fork and
// exec, so that they hold before the decoder's first instruction, and the confinement that the
// decoder puts on itself once it has loaded what drawing needs and before it looks at the file.
namespace confine {

constexpr int cpuSeconds = 2;
constexpr long addressSpaceBytes = 512L << 20;
constexpr int wallMilliseconds = 3000;
// fontconfig and FreeType open their files one at a time; a decoder needs a handful at most.
constexpr int openFiles = 64;

// In the child between fork and exec (only async-signal-safe calls: the program that forks has
// threads). parent is the forking program's pid, taken before the fork: the child dies with it,
// and when it has already gone (the child was handed on before it could ask for that) this
// fails. Also no core files, no set-user-ID gains, and no file growing by a single byte: a
// library that tries to write one (fontconfig's cache) gets EFBIG and carries on. sanitized: the
// decoder runs the sanitizers' runtime, so neither the address space (its shadow memory) nor
// file sizes (its reports go to files of their own) are limited. False when a limit could not
// be set; the child must then not exec.
bool limitResources(pid_t parent, bool sanitized);

// What the decoder of the sanitizer build is given of the sanitizers' options: the caller's, with
// their own bound on memory in place of the address-space limit (their shadow memory takes far
// more address space than that), and no leak check (it would need ptrace, which the filter
// refuses; a decoder's run ends with its memory).
std::vector<std::string> sanitizerEnvironment();

// What lockDown got.
struct Confinement {
    bool calls = false;  // the system-call filter holds
    bool paths = false;  // Landlock keeps the file system to reading beneath the given paths
    explicit operator bool() const { return calls; }
};

// The decoder's last step before it reads the file it was given: from here on it may read
// beneath the given folders and files (those that do not exist are left out) and nothing else,
// write only to what it already holds open (its pipes), signal only itself, start only threads
// of its own, and make no other system call than a renderer needs. Call it once, while the
// process still has a single thread where the kernel's Landlock cannot confine all threads
// together. Where the kernel has no Landlock, the filter alone holds, and that is said once on
// standard error. False (nothing holds) when the filter could not be installed, or Landlock was
// there but could not be applied; the decoder must then exit without decoding.
Confinement lockDown(const std::vector<std::string>& readable);

} // namespace confine
