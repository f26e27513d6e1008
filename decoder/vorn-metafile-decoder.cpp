// The metafile decoder: reads one WMF or EMF file on its standard input and writes the SVG
// document that it makes on its standard output. Exits 0 when it wrote one, 1 when the file is
// not a valid metafile. The program starts it beside itself with its limits already set
// (decoder/Confine.h); once the libraries are set up, it gives up everything but reading,
// writing, memory and exiting.
#include "decoder/MetafileDecode.h"
#include "decoder/PictureLimits.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <seccomp.h>
#include <string>
#include <unistd.h>

namespace {

bool readAll(std::string* bytes)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (std::int64_t(bytes->size()) + n > pictureLimits::maxFileBytes)
            return false;
        bytes->append(buffer, size_t(n));
    }
}

bool writeAll(const std::string& text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(1, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Reads, writes, memory, time, signals for its own end, and exit. Files may still be opened for
// reading: libwmf opens the face of each font that a metafile's text names as it meets it, and
// the C library its character set converters. Anything else ends the process.
bool giveUpRights()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter)
        return false;
    std::unique_ptr<void, void (*)(void*)> owned(filter, [](void* f) { seccomp_release(f); });
    const int allowed[] = {
        SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(readv), SCMP_SYS(writev), SCMP_SYS(pread64),
        SCMP_SYS(lseek), SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(newfstatat), SCMP_SYS(statx),
        SCMP_SYS(fcntl), SCMP_SYS(brk), SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap),
        SCMP_SYS(mprotect), SCMP_SYS(madvise), SCMP_SYS(futex), SCMP_SYS(getrandom),
        SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday), SCMP_SYS(rt_sigreturn),
        SCMP_SYS(rt_sigprocmask), SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(tgkill), SCMP_SYS(sysinfo),
        SCMP_SYS(exit), SCMP_SYS(exit_group),
#ifdef VORN_SANITIZE
        // The sanitizers' runtime: its reports go to files of their own, their stacks are named
        // by a symbolizer process it starts, and it reads its own maps and limits.
        SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(getppid),
        SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity), SCMP_SYS(sigaltstack), SCMP_SYS(rt_sigaction),
        SCMP_SYS(prlimit64), SCMP_SYS(getrlimit), SCMP_SYS(prctl), SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep),
        SCMP_SYS(clone), SCMP_SYS(clone3), SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(execve), SCMP_SYS(wait4),
        SCMP_SYS(pipe), SCMP_SYS(pipe2), SCMP_SYS(dup), SCMP_SYS(dup2), SCMP_SYS(dup3), SCMP_SYS(kill),
        SCMP_SYS(getdents64), SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2), SCMP_SYS(uname),
        SCMP_SYS(ioctl), SCMP_SYS(unlink), SCMP_SYS(poll), SCMP_SYS(ppoll),
#endif
    };
    for (int call : allowed)
        if (seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) != 0)
            return false;
#ifndef VORN_SANITIZE
    // Opens for reading only: neither writing, nor creating, nor truncating.
    const scmp_datum_t mask = O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND | O_TMPFILE;
    if (seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, mask, O_RDONLY)) != 0
        || seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(open), 1, SCMP_A1(SCMP_CMP_MASKED_EQ, mask, O_RDONLY)) != 0)
        return false;
#endif
    return seccomp_load(filter) == 0;
}

} // namespace

int main()
{
    std::string bytes;
    if (!readAll(&bytes))
        return 1;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::string svg;
    if (metafile::isEnhanced(data, bytes.size())) {
        if (!metafile::emfSound(data, bytes.size()))
            return 1;
        if (!giveUpRights())
            return 2;
        svg = metafile::emfToSvg(data, bytes.size());
    } else {
        if (!metafile::wmfSound(data, bytes.size()))
            return 1;
        metafile::WmfLibrary library;
        if (!library.ready() || !giveUpRights())
            return 2;
        svg = library.toSvg(data, bytes.size());
    }
    if (svg.empty())
        return 1;
    return writeAll(svg) ? 0 : 1;
}
