#include "decoder/Confine.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <linux/landlock.h>
#include <memory>
#include <sched.h>
#include <seccomp.h>
#include <set>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// The sanitizers' runtime lives in the decoder of the sanitizer build; the compiler says so even
// where the build does not define VORN_SANITIZE for this library.
#if defined(VORN_SANITIZE) || defined(__SANITIZE_ADDRESS__)
#define CONFINE_SANITIZER_RUNTIME 1
#include <link.h>
#endif

namespace confine {

namespace {

void say(const char* what)
{
    const std::string line = std::string(program_invocation_short_name) + ": " + what + "\n";
    if (write(2, line.data(), line.size()) < 0) {
        // Nobody to tell.
    }
}

// Landlock's rights as the kernel's ABI versions added them: Debian 12's headers stop at the
// second version.
constexpr std::uint64_t fsTruncate = 1ULL << 14;                             // ABI 3
constexpr std::uint64_t netBindTcp = 1ULL << 0, netConnectTcp = 1ULL << 1;  // ABI 4
constexpr std::uint64_t fsIoctlDev = 1ULL << 15;                             // ABI 5
constexpr std::uint64_t scopeAbstractUnixSocket = 1ULL << 0, scopeSignal = 1ULL << 1;  // ABI 6
constexpr std::uint32_t restrictEveryThread = 1U << 3;                       // ABI 8

// The ruleset's attributes as they grew; the kernel is handed the part that its ABI knows.
struct RulesetAttributes {
    std::uint64_t handledAccessFs;
    std::uint64_t handledAccessNet;
    std::uint64_t scoped;
};

constexpr std::uint64_t readRights = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
// The only rights that a rule on a file, not a folder, may carry.
constexpr std::uint64_t fileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE
                                     | LANDLOCK_ACCESS_FS_READ_FILE | fsTruncate | fsIoctlDev;

struct Grant {
    std::string path;
    std::uint64_t rights;
};

// A path that is not there (or cannot be reached) is left out: there is nothing to read in it.
bool allowBeneath(int ruleset, const Grant& grant, std::uint64_t handled)
{
    const int fd = open(grant.path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return true;
    landlock_path_beneath_attr rule{};
    rule.parent_fd = fd;
    rule.allowed_access = grant.rights & handled;
    struct stat st{};
    if (fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode))
        rule.allowed_access &= fileRights;
    const bool ok = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
    close(fd);
    return ok;
}

int threadCount()
{
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char status[8192];
    const ssize_t n = read(fd, status, sizeof status - 1);
    close(fd);
    if (n <= 0)
        return 0;
    status[n] = '\0';
    const char* line = std::strstr(status, "\nThreads:");
    return line ? std::atoi(line + 9) : 0;
}

enum class Paths { confined, noLandlock, failed };

// Reading beneath the granted paths, nothing else: no writing, creating, removing, renaming,
// truncating or executing anywhere, no device controls, and from its sixth version no signal and
// no abstract socket outside the decoder. The best version the kernel has; only its first three
// are needed for the files.
Paths confinePaths(const std::vector<Grant>& grants)
{
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 0 && (errno == ENOSYS || errno == EOPNOTSUPP))
        return Paths::noLandlock;
    if (abi < 1)
        return Paths::failed;
    std::uint64_t fs = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;
    if (abi >= 2)
        fs |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        fs |= fsTruncate;
    if (abi >= 5)
        fs |= fsIoctlDev;
    const RulesetAttributes attributes{fs, abi >= 4 ? netBindTcp | netConnectTcp : 0,
                                       abi >= 6 ? scopeAbstractUnixSocket | scopeSignal : 0};
    const std::size_t size = abi >= 6   ? sizeof attributes
                             : abi >= 4 ? offsetof(RulesetAttributes, scoped)
                                        : offsetof(RulesetAttributes, handledAccessNet);
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attributes, size, 0));
    if (ruleset < 0)
        return Paths::failed;
    bool ok = true;
    for (const Grant& grant : grants)
        ok = ok && allowBeneath(ruleset, grant, fs);
    // Before the eighth version only the calling thread (and the threads it starts from here on)
    // would be confined: a thread that setting up left running would read anything.
    const std::uint32_t flags = abi >= 8 ? restrictEveryThread : 0;
    if (ok && flags == 0 && threadCount() > 1) {
        say("Landlock here confines only the calling thread, and the decoder has more than one");
        ok = false;
    }
    ok = ok && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && syscall(SYS_landlock_restrict_self, ruleset, flags) == 0;
    close(ruleset);
    return ok ? Paths::confined : Paths::failed;
}

#ifdef CONFINE_SANITIZER_RUNTIME
// The sanitizers' runtime, when it reports: it reads its own maps and the files of the loaded
// objects to name the frames itself (it may not run a symbolizer program: nothing may be
// executed), and writes the report beside the name that its log_path option gives.
void addSanitizerGrants(std::vector<Grant>* grants)
{
    grants->push_back({"/proc/self", readRights});
    grants->push_back({"/proc/self/exe", readRights});
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::vector<Grant>*>(data)->push_back({info->dlpi_name, readRights});
            return 0;
        },
        grants);
    const std::uint64_t reportRights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_MAKE_REG | fsTruncate;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const std::string options = std::string(":") + (std::getenv(name) ? std::getenv(name) : "");
        const std::size_t at = options.rfind(":log_path=");
        if (at == std::string::npos)
            continue;
        const std::string file = options.substr(at + 10, options.find(':', at + 1) - at - 10);
        if (file.empty() || file == "stderr" || file == "stdout")
            continue;
        const std::size_t slash = file.rfind('/');
        grants->push_back({slash == std::string::npos ? "." : file.substr(0, slash + 1), reportRights});
    }
}
#endif

// Every call here stays inside the process: what the players' drawing (cairo, fontconfig,
// FreeType) does once it is set up. The calls that are allowed with conditions are in filterCalls.
const int allowedCalls[] = {
    // Its pipes and the files it holds open or may open for reading.
    SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(readv), SCMP_SYS(writev), SCMP_SYS(pread64), SCMP_SYS(lseek),
    SCMP_SYS(close),
    // Looking at files and folders: fontconfig and FreeType find and check their files this way.
    // Landlock does not see these; they tell of names and sizes, never of contents.
    SCMP_SYS(fstat), SCMP_SYS(newfstatat), SCMP_SYS(stat), SCMP_SYS(lstat), SCMP_SYS(statx), SCMP_SYS(fstatfs),
    SCMP_SYS(statfs), SCMP_SYS(getdents64), SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2),
    SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(getcwd),
    // Memory.
    SCMP_SYS(brk), SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect), SCMP_SYS(madvise),
    // Its own threads (how they are started is below): waiting for each other, and what the C
    // library sets up in each one and does at its end.
    SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_yield), SCMP_SYS(gettid),
    SCMP_SYS(sigaltstack), SCMP_SYS(exit),
    // Time.
    SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday), SCMP_SYS(time),
    SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep),
    // Its own signal handling (signalling itself is below): handlers, masks, returning from one.
    SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(restart_syscall),
    // Facts about itself and the machine: who it runs as, the processors and memory there are
    // (the C library), random bytes (hash seeds).
    SCMP_SYS(getpid), SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(getgid), SCMP_SYS(getegid), SCMP_SYS(uname),
    SCMP_SYS(sysinfo), SCMP_SYS(getrlimit), SCMP_SYS(getrandom),
    // The end.
    SCMP_SYS(exit_group),
};

#ifdef CONFINE_SANITIZER_RUNTIME
// The sanitizers' runtime: its reports go to files of their own, it would start a symbolizer
// process (which Landlock, where the kernel has it, does not let it run), and it reads its own
// maps and limits.
const int sanitizerCalls[] = {
    SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(getppid),
    SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity), SCMP_SYS(sigaltstack), SCMP_SYS(rt_sigaction),
    SCMP_SYS(prlimit64), SCMP_SYS(getrlimit), SCMP_SYS(prctl), SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep),
    SCMP_SYS(clone), SCMP_SYS(clone3), SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(execve), SCMP_SYS(wait4),
    SCMP_SYS(pipe), SCMP_SYS(pipe2), SCMP_SYS(dup), SCMP_SYS(dup2), SCMP_SYS(dup3), SCMP_SYS(kill),
    SCMP_SYS(getdents64), SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2), SCMP_SYS(uname),
    SCMP_SYS(ioctl), SCMP_SYS(unlink), SCMP_SYS(poll), SCMP_SYS(ppoll),
};
#endif

scmp_arg_cmp equal(unsigned arg, scmp_datum_t value) { return {arg, SCMP_CMP_EQ, value, 0}; }
scmp_arg_cmp masked(unsigned arg, scmp_datum_t mask, scmp_datum_t value) { return {arg, SCMP_CMP_MASKED_EQ, mask, value}; }

// Any call not allowed here ends the process.
bool filterCalls()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter)
        return false;
    std::unique_ptr<void, void (*)(void*)> owned(filter, [](void* f) { seccomp_release(f); });
    // Threads that the libraries left running while setting up are held by the same filter.
    bool ok = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    std::set<int> wide;
#ifdef CONFINE_SANITIZER_RUNTIME
    wide.insert(std::begin(sanitizerCalls), std::end(sanitizerCalls));
#endif
    for (int call : wide)
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
    // A call that the sanitizers' runtime needs whole is not narrowed as well.
    const auto rule = [&](std::uint32_t action, int call, std::initializer_list<scmp_arg_cmp> conditions) {
        if (!wide.count(call))
            ok = ok && seccomp_rule_add_array(filter, action, call, unsigned(conditions.size()), conditions.begin()) == 0;
    };
    for (int call : allowedCalls)
        rule(SCMP_ACT_ALLOW, call, {});

    // Opening for reading only; Landlock decides where. Asking to write, create, truncate or
    // append is refused as Landlock refuses it, so that a library that tries (a font cache that
    // it finds out of date) carries on without. O_TMPFILE includes O_DIRECTORY, which opendir
    // uses: only its own bit counts.
    const scmp_datum_t tmpfile = O_TMPFILE & ~O_DIRECTORY;
    const scmp_datum_t writing = O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND | tmpfile;
    for (const auto& [call, flags] : {std::pair{SCMP_SYS(openat), 2u}, std::pair{SCMP_SYS(open), 1u}}) {
        rule(SCMP_ACT_ALLOW, call, {masked(flags, writing, O_RDONLY)});
        for (const scmp_datum_t mode : {O_WRONLY, O_RDWR})
            rule(SCMP_ACT_ERRNO(EACCES), call, {masked(flags, O_ACCMODE, mode)});
        for (const scmp_datum_t bit : {scmp_datum_t(O_CREAT), scmp_datum_t(O_TRUNC), scmp_datum_t(O_APPEND), tmpfile})
            rule(SCMP_ACT_ERRNO(EACCES), call, {masked(flags, bit, bit)});
    }
    // Threads of its own only: clone with CLONE_THREAD and no new namespace. clone3 keeps its
    // flags in memory, out of a filter's sight: it says it does not exist, and the C library
    // falls back to clone.
    const scmp_datum_t namespaces = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWUSER
                                    | CLONE_NEWPID | CLONE_NEWNET;
    rule(SCMP_ACT_ALLOW, SCMP_SYS(clone), {masked(0, CLONE_THREAD | namespaces, CLONE_THREAD)});
    rule(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), {});
    // Signals to itself only (raise, abort, pthread_kill): no kill, tkill or queued signals.
    rule(SCMP_ACT_ALLOW, SCMP_SYS(tgkill), {equal(0, scmp_datum_t(getpid()))});
    // Naming its threads; reading (never setting) its own limits, which the C library asks for
    // the stack; its own processors.
    rule(SCMP_ACT_ALLOW, SCMP_SYS(prctl), {equal(0, PR_SET_NAME)});
    rule(SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), {equal(0, 0), equal(2, 0)});
    rule(SCMP_ACT_ALLOW, SCMP_SYS(sched_getaffinity), {equal(0, 0)});
    // A descriptor's flags and copies; not its owner, through which the kernel would signal
    // another process (F_SETOWN, F_SETSIG), nor leases, change notes or locks.
    for (const int command : {F_GETFD, F_SETFD, F_GETFL, F_SETFL, F_DUPFD, F_DUPFD_CLOEXEC})
        rule(SCMP_ACT_ALLOW, SCMP_SYS(fcntl), {equal(1, scmp_datum_t(command))});
    // What a library's logging asks of standard error (a terminal? the journal's socket?) is
    // answered no, which is true of every descriptor the decoder has, instead of ending it.
    rule(SCMP_ACT_ERRNO(ENOTTY), SCMP_SYS(ioctl), {});
    rule(SCMP_ACT_ERRNO(ENOTSOCK), SCMP_SYS(getpeername), {});
    return ok && seccomp_load(filter) == 0;
}

} // namespace

Confinement lockDown(const std::vector<std::string>& readable)
{
    std::vector<Grant> grants;
    for (const std::string& path : readable)
        grants.push_back({path, readRights});
#ifdef CONFINE_SANITIZER_RUNTIME
    addSanitizerGrants(&grants);
#endif
    Confinement got;
    const Paths paths = confinePaths(grants);
    if (paths == Paths::failed) {
        say("Landlock could not be applied");
        return got;
    }
    if (paths == Paths::noLandlock)
        say("the kernel has no Landlock: only the system-call filter confines this decoder");
    got.paths = paths == Paths::confined;
    got.calls = filterCalls();
    if (!got.calls)
        say("the system-call filter could not be installed");
    return got;
}

} // namespace confine
