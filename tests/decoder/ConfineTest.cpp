#include "decoder/Confine.h"

#include "tests/support/Sandbox.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/landlock.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// What a probe tries to read out of the test's memory.
volatile std::uint64_t parentSecret = 0x564f524e53454352;

// The kernel's Landlock version, or 0 where it has none.
int landlockHere()
{
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi < 0 ? 0 : int(abi);
}

// A command's argument and environment lists, made before the fork: the child of a program with
// threads may only make async-signal-safe calls.
class Command {
public:
    Command(std::vector<std::string> args, std::vector<std::string> env)
        : m_args(std::move(args)), m_env(std::move(env))
    {
        for (std::string& a : m_args)
            m_argv.push_back(a.data());
        m_argv.push_back(nullptr);
        for (std::string& e : m_env)
            m_envp.push_back(e.data());
        m_envp.push_back(nullptr);
    }
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;
    char* const* argv() const { return m_argv.data(); }
    char* const* envp() const { return m_envp.data(); }

private:
    std::vector<std::string> m_args, m_env;
    std::vector<char*> m_argv, m_envp;
};

// As system/MetafileDecoder.cpp turns its child into the decoder, but with standard error kept.
[[noreturn]] void becomeProbe(pid_t parent, int out, int err, const Command& command)
{
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        _exit(126);
    syscall(SYS_close_range, 3u, ~0u, 0u);
    if (!confine::limitResources(parent, sanitized))
        _exit(127);
    execve(command.argv()[0], command.argv(), command.envp());
    _exit(126);
}

struct Started {
    pid_t pid = -1;
    int out = -1, err = -1;
};

Started start(pid_t parent, const Command& command)
{
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    const pid_t pid = pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0 ? fork() : -1;
    if (pid == 0)
        becomeProbe(parent, out[1], err[1], command);
    for (const int fd : {out[1], err[1]})
        close(fd);
    if (pid < 0) {
        for (const int fd : {out[0], err[0]})
            close(fd);
        return {};
    }
    return {pid, out[0], err[0]};
}

// Whatever is there now; a descendant that might still hold the pipe cannot make this wait.
std::string drain(int fd)
{
    fcntl(fd, F_SETFL, O_NONBLOCK);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    close(fd);
    return text;
}

// Waits for a child's end within ms, killing it after that (and saying so in late); its wait
// status.
int waitEnd(pid_t pid, int ms, bool* late = nullptr)
{
    const int exited = int(syscall(SYS_pidfd_open, pid, 0));
    pollfd fd{exited, POLLIN, 0};
    const bool killed = exited < 0 || poll(&fd, 1, ms) != 1;
    if (killed)
        kill(pid, SIGKILL);
    if (late)
        *late = killed;
    if (exited >= 0)
        close(exited);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

struct ProbeRun {
    int status = 0;
    std::string confinement, result, opened, err;
    bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    bool killedBy(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }
    // Refused with EACCES or EPERM, or ended by the filter.
    bool refused() const
    {
        return killedBy(SIGSYS)
               || (exitedWith(0) && (result == "errno " + std::to_string(EACCES) || result == "errno " + std::to_string(EPERM)));
    }
};

std::string field(const std::string& out, const std::string& key)
{
    const std::string start = key + " ";
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind(start, 0) == 0)
            return line.substr(start.size());
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return {};
}

std::string describe(const ProbeRun& run)
{
    std::string how = WIFEXITED(run.status)     ? "exit " + std::to_string(WEXITSTATUS(run.status))
                      : WIFSIGNALED(run.status) ? std::string("signal ") + (sigabbrev_np(WTERMSIG(run.status)) ?: "?")
                                                : "?";
    return how + ", confinement '" + run.confinement + "', result '" + run.result + "', stderr '" + run.err + "'";
}

int lineCount(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

enum class Mode { asItIs, filterAlone };

std::string rowName(const char* attempt, Mode mode)
{
    std::string name = attempt;
    std::replace(name.begin(), name.end(), '-', '_');
    return name + (mode == Mode::asItIs ? "" : "_filterAlone");
}

void PrintTo(Mode mode, std::ostream* os) { *os << (mode == Mode::asItIs ? "as it is" : "filter alone"); }

class ConfineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static bool told = false;
        if (std::exchange(told, true))
            return;
        const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
        if (abi < 0)
            std::printf("Landlock: none here (the version query failed: %s)\n", std::strerror(errno));
        else
            std::printf("Landlock: version %ld here\n", abi);
    }

    void SetUp() override
    {
        m_fonts = sandbox.path(QStringLiteral("home/.local/share/fonts")).toStdString();
        sandbox.writeFile(QStringLiteral("home/.local/share/fonts/face.ttf"), QByteArrayLiteral("a face"));
        const QString secret = sandbox.writeFile(QStringLiteral("home/private.txt"), QByteArrayLiteral("private"));
        QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        char* const args[] = {const_cast<char*>("sleep"), const_cast<char*>("300"), nullptr};
        ASSERT_EQ(posix_spawn(&m_bystander, "/bin/sleep", nullptr, nullptr, args, environ), 0);
    }

    void TearDown() override
    {
        kill(m_bystander, SIGKILL);
        waitpid(m_bystander, nullptr, 0);
    }

    // The decoder's environment: nothing of the user's but a home, and in the sanitizer build the
    // sanitizers' options as the program hands them on (no leak check: it would need ptrace).
    std::vector<std::string> environment() const
    {
        std::vector<std::string> env{"HOME=" + sandbox.path(QStringLiteral("home")).toStdString()};
        if (sanitized) {
            const std::vector<std::string> options = confine::sanitizerEnvironment();
            env.insert(env.end(), options.begin(), options.end());
        }
        return env;
    }

    std::vector<std::string> probeArgs(const std::string& attempt, Mode mode) const
    {
        char address[32];
        std::snprintf(address, sizeof address, "%jx", std::uintmax_t(reinterpret_cast<std::uintptr_t>(&parentSecret)));
        std::vector<std::string> args{CONFINE_PROBE, attempt, m_fonts, sandbox.root().toStdString(),
                                      std::to_string(m_bystander), address};
        if (mode == Mode::filterAlone)
            args.emplace_back("hide-landlock");
        return args;
    }

    ProbeRun probe(const std::string& attempt, Mode mode = Mode::asItIs, pid_t parent = getpid())
    {
        const Command command(probeArgs(attempt, mode), environment());
        const Started started = start(parent, command);
        ProbeRun run;
        if (started.pid < 0) {
            ADD_FAILURE() << "the probe could not be started";
            return run;
        }
        run.status = waitEnd(started.pid, 20000);
        const std::string out = drain(started.out);
        run.err = drain(started.err);
        run.confinement = field(out, "confinement");
        run.result = field(out, "result");
        run.opened = field(out, "opened");
        return run;
    }

    bool bystanderLives() const
    {
        int status = 0;
        return waitpid(m_bystander, &status, WNOHANG) == 0;
    }

    std::string expectedConfinement(Mode mode) const { return mode == Mode::asItIs && landlockHere() > 0 ? "landlock" : "filter"; }

    Sandbox sandbox;
    std::string m_fonts;
    pid_t m_bystander = -1;
};

// Each thing that a decoder taken over by a file might try, and what refuses it: the filter
// (in the normal build, and in the sanitizer build, whose filter lets the sanitizers' runtime
// open, start and signal processes), and from which Landlock version the kernel refuses it.
struct Forbidden {
    const char* attempt;
    bool filter;
    bool sanitizerFilter;
    int landlockFrom;  // 0: Landlock does not refuse this
};

void PrintTo(const Forbidden& row, std::ostream* os) { *os << row.attempt; }

const Forbidden forbidden[] = {
    {"read-passwd", false, false, 1},
    {"read-home", false, false, 1},
    {"read-parent-environ", false, false, 1},
    {"create-file", true, false, 1},
    {"write-font", true, false, 1},
    {"truncate-font", true, false, 3},
    {"kill-parent", true, false, 6},
    {"tgkill-parent", true, true, 6},
    {"kill-bystander", true, false, 6},
    {"tgkill-bystander", true, true, 6},
    {"own-stdout-for-parent", true, true, 0},
    {"peek-parent", true, true, 1},
    {"open-socket", true, true, 0},
    {"exec", true, false, 1},
    {"fork", true, false, 0},
};

class ForbiddenTest : public ConfineTest, public ::testing::WithParamInterface<std::tuple<Forbidden, Mode>> {};

TEST_P(ForbiddenTest, IsRefusedAndHarmsNoOne)
{
    const auto [row, mode] = GetParam();
    const bool byFilter = sanitized ? row.sanitizerFilter : row.filter;
    const int abi = landlockHere();
    const bool byLandlock = mode == Mode::asItIs && row.landlockFrom > 0 && abi >= row.landlockFrom;
    if (!byFilter && !byLandlock) {
        if (mode == Mode::filterAlone || row.landlockFrom == 0)
            GTEST_SKIP() << "this build's filter lets this through, and Landlock does not look at it here";
        GTEST_SKIP() << "only Landlock from version " << row.landlockFrom << " refuses this, and this kernel has "
                     << (abi > 0 ? "version " + std::to_string(abi) : std::string("none"));
    }
    const ProbeRun run = probe(row.attempt, mode);
    EXPECT_TRUE(run.refused()) << describe(run);
    EXPECT_EQ(run.confinement, expectedConfinement(mode)) << describe(run);
    // The test is the probe's parent: that it gets here is that it lives.
    EXPECT_TRUE(bystanderLives());
    EXPECT_FALSE(QFile::exists(sandbox.path(QStringLiteral("created"))));
    QFile face(QString::fromStdString(m_fonts + "/face.ttf"));
    ASSERT_TRUE(face.open(QIODevice::ReadOnly));
    EXPECT_EQ(face.readAll(), QByteArrayLiteral("a face"));
}

INSTANTIATE_TEST_SUITE_P(Decoder, ForbiddenTest,
                         ::testing::Combine(::testing::ValuesIn(forbidden), ::testing::Values(Mode::asItIs, Mode::filterAlone)),
                         [](const auto& info) { return rowName(std::get<0>(info.param).attempt, std::get<1>(info.param)); });

// What a decoder must still be able to do once it is locked down.
struct Allowed {
    const char* attempt;
};

void PrintTo(const Allowed& row, std::ostream* os) { *os << row.attempt; }

const Allowed allowed[] = {{"read-font"}, {"list-fonts"}, {"thread"}, {"tgkill-self"}};

class AllowedTest : public ConfineTest, public ::testing::WithParamInterface<std::tuple<Allowed, Mode>> {};

TEST_P(AllowedTest, StillWorks)
{
    const auto [row, mode] = GetParam();
    const ProbeRun run = probe(row.attempt, mode);
    EXPECT_TRUE(run.exitedWith(0)) << describe(run);
    EXPECT_EQ(run.result, "done") << describe(run);
    EXPECT_EQ(run.confinement, expectedConfinement(mode)) << describe(run);
    // Without Landlock, one line says so; with it, nothing is said.
    if (run.confinement == "filter") {
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        EXPECT_NE(run.err.find("Landlock"), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(run.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Decoder, AllowedTest,
                         ::testing::Combine(::testing::ValuesIn(allowed), ::testing::Values(Mode::asItIs, Mode::filterAlone)),
                         [](const auto& info) { return rowName(std::get<0>(info.param).attempt, std::get<1>(info.param)); });

// A thread that setting up left running is held as the one that locks down: by the filter
// always, by Landlock where the kernel can confine every thread at once (version 8), and where it
// cannot, the lockdown fails rather than leave that thread free to read.
TEST_F(ConfineTest, AThreadStartedBeforeTheLockdownIsHeldToo)
{
    const int abi = landlockHere();
    for (const Mode mode : {Mode::asItIs, Mode::filterAlone}) {
        for (const char* attempt : {"earlier-thread-reads-passwd", "earlier-thread-opens-socket"}) {
            SCOPED_TRACE(rowName(attempt, mode));
            const bool landlock = mode == Mode::asItIs && abi > 0;
            if (!landlock && std::strstr(attempt, "passwd"))
                continue;  // the filter alone lets a read through
            const ProbeRun run = probe(attempt, mode);
            if (landlock && abi < 8)
                EXPECT_TRUE(run.exitedWith(2)) << describe(run);
            else
                EXPECT_TRUE(run.refused()) << describe(run);
        }
    }
}

TEST_F(ConfineTest, AFileThatGrowsFailsWithEfbigInsteadOfKilling)
{
    if (sanitized)
        GTEST_SKIP() << "the sanitizer build leaves file sizes alone: its reports go to files";
    const ProbeRun run = probe("grow-file");
    EXPECT_TRUE(run.exitedWith(0)) << describe(run);
    EXPECT_EQ(run.result, "errno " + std::to_string(EFBIG)) << describe(run);
    EXPECT_EQ(QFile(sandbox.path(QStringLiteral("grown"))).size(), 0);
}

TEST_F(ConfineTest, OpenFilesAreFew)
{
    const ProbeRun run = probe("open-many");
    EXPECT_TRUE(run.exitedWith(0)) << describe(run);
    EXPECT_EQ(run.result, "errno " + std::to_string(EMFILE)) << describe(run);
    EXPECT_GT(std::stoi("0" + run.opened), 0);
    EXPECT_LT(std::stoi("0" + run.opened), confine::openFiles);
}

TEST_F(ConfineTest, AChildWhoseParentIsNotTheOneThatForkedNeverRuns)
{
    const ProbeRun run = probe("read-font", Mode::asItIs, getppid());
    EXPECT_TRUE(run.exitedWith(127)) << describe(run);
    EXPECT_EQ(run.confinement, "");
}

// The middle process: starts the probe as its own child, waits until it is locked down, tells
// the test its pid and ends. Only async-signal-safe calls: the test has threads.
[[noreturn]] void runMiddle(int report, const Command& command)
{
    const pid_t self = getpid();
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        _exit(3);
    const pid_t probe = fork();
    if (probe == 0)
        becomeProbe(self, out[1], err[1], command);
    close(out[1]);
    char said[512];
    size_t got = 0;
    bool ready = false;
    while (!ready && got < sizeof said - 1) {
        const ssize_t n = read(out[0], said + got, sizeof said - 1 - got);
        if (n <= 0)
            break;
        got += size_t(n);
        said[got] = '\0';
        ready = std::strstr(said, "result ready\n") != nullptr;
    }
    if (write(report, &probe, sizeof probe) != sizeof probe)
        _exit(4);
    _exit(ready ? 0 : 5);
}

TEST_F(ConfineTest, TheDecoderDiesWithTheProgramThatStartedIt)
{
    // The orphaned probe comes to the test, which can then see how it ended.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const Command command(probeArgs("wait", Mode::asItIs), environment());
    const pid_t middle = fork();
    if (middle == 0)
        runMiddle(report[1], command);
    close(report[1]);
    pid_t probe = -1;
    pollfd said{report[0], POLLIN, 0};
    if (poll(&said, 1, 20000) != 1 || read(report[0], &probe, sizeof probe) != sizeof probe)
        probe = -1;
    close(report[0]);
    const int middleStatus = waitEnd(middle, 20000);
    EXPECT_TRUE(WIFEXITED(middleStatus) && WEXITSTATUS(middleStatus) == 0) << "the probe never said it was ready";
    if (probe > 0) {
        bool late = false;
        const int status = waitEnd(probe, 10000, &late);
        EXPECT_FALSE(late) << "the probe outlived its parent by ten seconds";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    } else {
        ADD_FAILURE() << "the middle process did not say which the probe was";
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

} // namespace
