#include "system/MetafileDecoder.h"

#include "decoder/Confine.h"
#include "decoder/PictureLimits.h"
#include "system/Module.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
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

// The decoder's whole environment: of the user's, only where fontconfig finds the user's own
// fonts, configuration and cache; in the sanitizer build also the sanitizers' own options.
std::vector<std::string> decoderEnvironment()
{
    std::vector<std::string> env;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS",
                             "FONTCONFIG_FILE", "FONTCONFIG_PATH"})
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    if (sanitized) {
        const std::vector<std::string> options = confine::sanitizerEnvironment();
        env.insert(env.end(), options.begin(), options.end());
    }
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
[[noreturn]] void becomeDecoder(pid_t parent, int in, int out, int err, const char* path, char* const* argv, char* const* envp)
{
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        _exit(127);
    closeFrom(3);
    if (!confine::limitResources(parent, sanitized))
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

// A pipe whose ends close with it.
struct Pipe {
    int end[2] = {-1, -1};
    Pipe()
    {
        if (pipe2(end, O_CLOEXEC) != 0)
            end[0] = end[1] = -1;
    }
    ~Pipe()
    {
        close(0);
        close(1);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool ok() const { return end[0] >= 0; }
    int close(int which)
    {
        if (end[which] >= 0)
            ::close(end[which]);
        end[which] = -1;
        return -1;
    }
};

// What the decoder says on its standard error, kept up to a few lines.
constexpr qsizetype mostSaid = 4096;

void readSaid(Pipe& said, QByteArray* text)
{
    char buffer[4096];
    while (said.end[0] >= 0) {
        const ssize_t n = read(said.end[0], buffer, sizeof buffer);
        if (n > 0)
            text->append(buffer, qMin(qsizetype(n), qMax(qsizetype(0), mostSaid - text->size())));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            said.close(0);
        else if (errno == EAGAIN)
            return;
    }
}

// Each line the decoder said goes to the program's standard error once a run (a decoder that
// cannot confine itself fully says so at each start), with anything but printable text replaced.
void passOn(const QByteArray& text)
{
    static std::set<QByteArray> passed;
    for (QByteArray line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        for (char& c : line)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = '?';
        if (passed.insert(line).second)
            std::fprintf(stderr, "vorn: the metafile decoder says: %s\n", line.constData());
    }
}

qint64 headerField(const QByteArray& answer, int at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(answer.constData() + at);
    return qint64(quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
}

std::string signalName(int signal)
{
    const char* abbreviation = sigabbrev_np(signal);
    return abbreviation ? std::string("SIG") + abbreviation : std::to_string(signal);
}

void reportEnd(const char* how)
{
    std::fprintf(stderr, "vorn: the metafile decoder %s; the picture is taken as not valid\n", how);
}

} // namespace

void setMetafileDecoderForTests(const QString& programFile) { standIn() = programFile; }

DecodedPicture decodeMetafile(const QByteArray& bytes)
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

    Pipe toDecoder, fromDecoder, said;
    if (!toDecoder.ok() || !fromDecoder.ok() || !said.ok())
        return {};
    SigpipeHeld held;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0)
        becomeDecoder(parent, toDecoder.end[0], fromDecoder.end[1], said.end[1], path.constData(), argv, envp.data());
    toDecoder.close(0);
    fromDecoder.close(1);
    said.close(1);
    if (pid < 0)
        return {};
    setpgid(pid, pid);  // as the child does itself, so that the group exists whichever runs first
    const int exited = int(syscall(SYS_pidfd_open, pid, 0));
    fcntl(toDecoder.end[1], F_SETFL, O_NONBLOCK);
    fcntl(fromDecoder.end[0], F_SETFL, O_NONBLOCK);
    fcntl(said.end[0], F_SETFL, O_NONBLOCK);

    int in = toDecoder.end[1], out = fromDecoder.end[0];
    QByteArray saidText;
    qsizetype written = 0;
    QByteArray answer;
    // The header says how much may follow; anything beyond it ends the talk.
    qint64 expected = pictureLimits::headerBytes;
    bool sized = false, overflow = false;
    const std::int64_t deadline = nowMs() + confine::wallMilliseconds;
    bool gone = false;
    int status = 0;
    while (!gone) {
        const std::int64_t left = deadline - nowMs();
        if (left <= 0)
            break;
        if (in >= 0 && written == bytes.size())
            in = toDecoder.close(1);
        pollfd fds[4] = {{in, POLLOUT, 0}, {out, POLLIN, 0}, {exited, POLLIN, 0}, {said.end[0], POLLIN, 0}};
        // Without a process descriptor (an old kernel) the wait looks again every 10 ms.
        const int wait = exited < 0 && out < 0 ? 10 : int(left);
        if (poll(fds, 4, wait) < 0 && errno != EINTR)
            break;
        if (in >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = write(in, bytes.constData() + written, size_t(bytes.size() - written));
            if (n > 0)
                written += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                in = toDecoder.close(1);
        }
        if (fds[3].revents & (POLLIN | POLLERR | POLLHUP))
            readSaid(said, &saidText);
        if (out >= 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
            char buffer[65536];
            const ssize_t n = read(out, buffer, sizeof buffer);
            if (n > 0) {
                answer.append(buffer, n);
                if (!sized && answer.size() >= pictureLimits::headerBytes) {
                    sized = true;
                    const qint64 width = headerField(answer, 0), height = headerField(answer, 4);
                    if (!pictureLimits::sizeAllowed(width, height)) {
                        overflow = true;
                        break;
                    }
                    expected += width * height * 4;
                }
                if (answer.size() > expected) {
                    overflow = true;  // more than the picture it announced: no use waiting for the rest
                    break;
                }
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                out = fromDecoder.close(0);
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
    if (exited >= 0)
        close(exited);
    readSaid(said, &saidText);
    passOn(saidText);
    DecodedPicture picture;
    if (overflow) {
        reportEnd("answered with something other than a picture within the limits");
    } else if (!gone) {
        picture.timedOut = true;
        reportEnd("did not finish within its time and was stopped");
    } else if (WIFSIGNALED(status)) {
        picture.signal = WTERMSIG(status);
        reportEnd((std::string("was ended by signal ") + signalName(picture.signal)).c_str());
    }
    if (!gone || overflow || !sized || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.size() != expected)
        return picture;
    picture.width = int(headerField(answer, 0));
    picture.height = int(headerField(answer, 4));
    picture.pixels = answer.mid(pictureLimits::headerBytes);
    return picture;
}

} // namespace sys
