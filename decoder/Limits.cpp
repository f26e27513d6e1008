#include "decoder/Confine.h"

#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

// The limits alone, apart from the confinement, so that the program that sets them links
// nothing of the system-call filter.
namespace confine {

bool limitResources(pid_t parent, bool sanitized)
{
    const auto limit = [](int resource, rlim_t value, rlim_t hard = 0) {
        const rlimit r{value, hard ? hard : value};
        return setrlimit(resource, &r) == 0;
    };
    // The death signal first, then the parent: one that died before it was asked for has already
    // handed the child on, and will never send it.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || getppid() != parent)
        return false;
    // Ignored survives exec: a write past the file-size limit then fails instead of killing.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    // The processor time's soft limit ends the decoder with SIGXCPU, which names the cause; the
    // hard one, a second later, with SIGKILL should it catch the first.
    bool ok = sigaction(SIGXFSZ, &ignore, nullptr) == 0 && limit(RLIMIT_CPU, cpuSeconds, cpuSeconds + 1)
              && limit(RLIMIT_CORE, 0) && limit(RLIMIT_NOFILE, openFiles);
    if (!sanitized)
        ok = ok && limit(RLIMIT_AS, rlim_t(addressSpaceBytes)) && limit(RLIMIT_FSIZE, 0);
    return ok && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

std::vector<std::string> sanitizerEnvironment()
{
    std::vector<std::string> env;
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : std::string())
                  + "hard_rss_limit_mb=512:allocator_may_return_null=1:detect_leaks=0");
    for (const char* name : {"UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    return env;
}

} // namespace confine
