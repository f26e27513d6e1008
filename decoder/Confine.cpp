#include "decoder/Confine.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace confine {

bool limitResources(bool limitAddressSpace)
{
    const auto limit = [](int resource, rlim_t value) {
        const rlimit r{value, value};
        return setrlimit(resource, &r) == 0;
    };
    bool ok = limit(RLIMIT_CPU, cpuSeconds) && limit(RLIMIT_CORE, 0);
    if (limitAddressSpace)
        ok = ok && limit(RLIMIT_AS, rlim_t(addressSpaceBytes));
    return ok && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

} // namespace confine
