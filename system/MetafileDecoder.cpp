#include "system/MetafileDecoder.h"

#include "decoder/Confine.h"
#include "decoder/PictureLimits.h"
#include "system/Module.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace sys {

namespace {

QString& standIn()
{
    static QString program;
    return program;
}

QByteArray decoderPath()
{
    if (!standIn().isEmpty())
        return QFile::encodeName(standIn());
    const QByteArray folder = programFolder();
    return folder.isEmpty() ? QByteArray() : folder + "vorn-metafile-decoder";
}

#ifdef VORN_SANITIZE
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// The decoder's whole environment: nothing of the user's but, in the sanitizer build, the
// sanitizers' own options, with their bound on memory in place of the address-space limit
// (their shadow memory takes far more address space than that). A decoder's run ends with its
// memory, and the leak check would need to stop it with ptrace, which its filter refuses.
std::vector<std::string> decoderEnvironment()
{
    std::vector<std::string> env;
    if (!sanitized)
        return env;
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : std::string())
                  + "hard_rss_limit_mb=512:allocator_may_return_null=1:detect_leaks=0");
    for (const char* name : {"UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    return env;
}

std::int64_t nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void closeFrom(int first)
{
    if (syscall(SYS_close_range, unsigned(first), ~0u, 0u) == 0)
        return;
    const long most = sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd < (most > 0 && most < 65536 ? most : 65536); ++fd)
        close(int(fd));
}

// The child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void becomeDecoder(int in, int out, const char* path, char* const* argv, char* const* envp)
{
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    const int null = open("/dev/null", O_RDWR);
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || null < 0 || dup2(null, 2) < 0)
        _exit(127);
    closeFrom(3);
    if (!confine::limitResources(!sanitized))
        _exit(127);
    execve(path, argv, envp);
    _exit(127);
}

// A write to the decoder's input after it has gone would raise SIGPIPE in the program: it is
// held back on this thread while the two talk, and one that came is taken.
class SigpipeHeld {
public:
    SigpipeHeld()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~SigpipeHeld()
    {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) && !sigismember(&m_old, SIGPIPE)) {
            const timespec zero{};
            sigtimedwait(&m_pipe, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

private:
    sigset_t m_pipe, m_old;
};

} // namespace

void setMetafileDecoderForTests(const QString& programFile) { standIn() = programFile; }

QByteArray metafileToSvg(const QByteArray& bytes)
{
    const QByteArray path = decoderPath();
    if (path.isEmpty())
        return {};
    const std::vector<std::string> env = decoderEnvironment();
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(path.constData()), nullptr};

    int toDecoder[2], fromDecoder[2];
    if (pipe2(toDecoder, O_CLOEXEC) != 0)
        return {};
    if (pipe2(fromDecoder, O_CLOEXEC) != 0) {
        close(toDecoder[0]);
        close(toDecoder[1]);
        return {};
    }
    SigpipeHeld held;
    const pid_t pid = fork();
    if (pid == 0)
        becomeDecoder(toDecoder[0], fromDecoder[1], path.constData(), argv, envp.data());
    close(toDecoder[0]);
    close(fromDecoder[1]);
    if (pid < 0) {
        close(toDecoder[1]);
        close(fromDecoder[0]);
        return {};
    }
    setpgid(pid, pid);  // as the child does itself, so that the group exists whichever runs first
    const int exited = int(syscall(SYS_pidfd_open, pid, 0));
    fcntl(toDecoder[1], F_SETFL, O_NONBLOCK);
    fcntl(fromDecoder[0], F_SETFL, O_NONBLOCK);

    int in = toDecoder[1], out = fromDecoder[0];
    qsizetype written = 0;
    QByteArray svg;
    bool overflow = false;
    const std::int64_t deadline = nowMs() + confine::wallMilliseconds;
    bool gone = false;
    int status = 0;
    while (!gone) {
        const std::int64_t left = deadline - nowMs();
        if (left <= 0)
            break;
        if (in >= 0 && written == bytes.size()) {
            close(in);
            in = -1;
        }
        pollfd fds[3] = {{in, POLLOUT, 0}, {out, POLLIN, 0}, {exited, POLLIN, 0}};
        // Without a process descriptor (an old kernel) the wait looks again every 10 ms.
        const int wait = exited < 0 && out < 0 ? 10 : int(left);
        if (poll(fds, 3, wait) < 0 && errno != EINTR)
            break;
        if (in >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = write(in, bytes.constData() + written, size_t(bytes.size() - written));
            if (n > 0) {
                written += n;
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                close(in);
                in = -1;
            }
        }
        if (out >= 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
            char buffer[65536];
            const ssize_t n = read(out, buffer, sizeof buffer);
            if (n > 0 && svg.size() + n <= pictureLimits::maxFileBytes) {
                svg.append(buffer, n);
            } else if (n > 0) {
                overflow = true;  // more than any picture needs: no use waiting for the rest
                break;
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                close(out);
                out = -1;
            }
        }
        if (out < 0 && (exited < 0 || (fds[2].revents & POLLIN))) {
            siginfo_t info{};
            gone = waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        }
    }
    // Killed while it is not yet reaped, so that its group cannot have been handed on: anything
    // it left running goes with it.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (in >= 0)
        close(in);
    if (out >= 0)
        close(out);
    if (exited >= 0)
        close(exited);
    if (!gone || overflow || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return svg;
}

} // namespace sys
