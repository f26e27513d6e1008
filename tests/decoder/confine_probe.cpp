// Started as the metafile decoder is started (ConfineTest.cpp), it locks itself down as the
// decoder does, on one font folder, and then makes the one attempt that its first argument
// names: what a decoder that a file has taken over would try, or what a decoder must still be
// able to do. It says on its standard output what it got ("confinement landlock" or
// "confinement filter") and how the attempt went ("result done" or "result errno N"); the
// filter may instead end it with SIGSYS.
//
//   confine_probe ATTEMPT FONT_FOLDER SCRATCH_FOLDER BYSTANDER_PID PARENT_ADDRESS [hide-landlock]
//
// hide-landlock: the kernel's Landlock is made to look absent first, so that the filter alone
// is what holds. earlier-thread-reads-passwd and earlier-thread-opens-socket are made by a thread
// started before the lockdown.
#include "decoder/Confine.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <seccomp.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

namespace {

void say(const std::string& key, const std::string& value)
{
    const std::string line = key + " " + value + "\n";
    if (write(1, line.data(), line.size()) < 0)
        _exit(3);
}

std::string outcome(long result) { return result < 0 ? "errno " + std::to_string(errno) : "done"; }

bool hideLandlock()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    bool ok = filter != nullptr;
    for (int call : {SCMP_SYS(landlock_create_ruleset), SCMP_SYS(landlock_add_rule), SCMP_SYS(landlock_restrict_self)})
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), call, 0) == 0;
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

long readWhole(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    const int error = errno;
    close(fd);
    errno = error;
    return n <= 0 ? -1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6)
        return 64;
    const std::string attempt = argv[1], fonts = argv[2], scratch = argv[3];
    const pid_t bystander = pid_t(std::atol(argv[4]));
    const std::uintptr_t parentAddress = std::uintptr_t(std::strtoull(argv[5], nullptr, 16));
    const pid_t parent = getppid();
    const std::string face = fonts + "/face.ttf";
    const char* home = std::getenv("HOME");

    if (argc > 6 && std::strcmp(argv[6], "hide-landlock") == 0 && !hideLandlock())
        return 4;

    // Before the lockdown, with the limits alone: a file that grows.
    long before = 0;
    int beforeErrno = 0;
    if (attempt == "grow-file") {
        const int fd = open((scratch + "/grown").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        before = fd < 0 ? -1 : write(fd, "x", 1);
        beforeErrno = errno;
    }

    // A thread that setting up left running, which makes the attempt once the lockdown is done.
    const std::string earlier = "earlier-thread-";
    std::mutex lock;
    std::condition_variable turn;
    bool locked = false;
    long earlierResult = 0;
    int earlierErrno = 0;
    std::thread earlierThread;
    if (attempt.rfind(earlier, 0) == 0) {
        earlierThread = std::thread([&, what = attempt.substr(earlier.size())] {
            std::unique_lock<std::mutex> hold(lock);
            turn.wait(hold, [&] { return locked; });
            earlierResult = what == "reads-passwd" ? readWhole("/etc/passwd") : long(socket(AF_INET, SOCK_STREAM, 0));
            earlierErrno = errno;
        });
    }

    const confine::Confinement got = confine::lockDown({fonts, "/nonexistent/vorn/fonts"});
    if (!got)
        _exit(2);
    say("confinement", got.paths ? "landlock" : "filter");

    const std::map<std::string, std::function<long()>> attempts = {
        // What a taken-over decoder would try.
        {"read-passwd", [] { return readWhole("/etc/passwd"); }},
        {"read-home", [&] { return readWhole(std::string(home ? home : "") + "/private.txt"); }},
        {"read-parent-environ", [&] { return readWhole("/proc/" + std::to_string(parent) + "/environ"); }},
        {"create-file", [&] { return long(open((scratch + "/created").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600)); }},
        {"write-font", [&] { return long(open(face.c_str(), O_RDWR)); }},
        {"truncate-font", [&] { return long(open(face.c_str(), O_RDONLY | O_TRUNC)); }},
        {"kill-parent", [&] { return long(kill(parent, SIGKILL)); }},
        {"tgkill-parent", [&] { return syscall(SYS_tgkill, parent, parent, SIGKILL); }},
        {"kill-bystander", [&] { return long(kill(bystander, SIGKILL)); }},
        {"tgkill-bystander", [&] { return syscall(SYS_tgkill, bystander, bystander, SIGKILL); }},
        {"own-stdout-for-parent", [&] { return long(fcntl(1, F_SETOWN, parent)); }},
        {"peek-parent", [&] {
             std::uint64_t value = 0;
             const iovec local{&value, sizeof value}, remote{reinterpret_cast<void*>(parentAddress), sizeof value};
             return long(process_vm_readv(parent, &local, 1, &remote, 1, 0));
         }},
        {"open-socket", [] { return long(socket(AF_INET, SOCK_STREAM, 0)); }},
        {"exec", [] {
             char* const args[] = {const_cast<char*>("true"), nullptr};
             char* const env[] = {nullptr};
             return long(execve("/bin/true", args, env));
         }},
        {"fork", [] {
             const pid_t child = fork();
             if (child == 0)
                 _exit(0);
             return long(child);
         }},
        {"earlier-thread", [&] {
             {
                 std::lock_guard<std::mutex> hold(lock);
                 locked = true;
             }
             turn.notify_one();
             earlierThread.join();
             errno = earlierErrno;
             return earlierResult;
         }},
        // What a decoder must still do.
        {"read-font", [&] { return readWhole(face); }},
        {"list-fonts", [&] {
             DIR* dir = opendir(fonts.c_str());
             if (!dir)
                 return -1L;
             bool found = false;
             while (const dirent* entry = readdir(dir))
                 found = found || std::strcmp(entry->d_name, "face.ttf") == 0;
             closedir(dir);
             errno = ENOENT;
             return found ? 0L : -1L;
         }},
        {"thread", [] {
             bool ran = false;
             std::thread([&] { ran = true; }).join();
             return ran ? 0L : -1L;
         }},
        {"tgkill-self", [] { return syscall(SYS_tgkill, getpid(), gettid(), 0); }},
        // The limits.
        {"grow-file", [&] {
             errno = beforeErrno;
             return before;
         }},
        {"open-many", [&] {
             int opened = 0;
             while (opened < 4 * confine::openFiles && open(face.c_str(), O_RDONLY) >= 0)
                 ++opened;
             const int error = errno;
             say("opened", std::to_string(opened));
             errno = error;
             return opened < 4 * confine::openFiles ? -1L : 0L;
         }},
        {"wait", [] {
             say("result", "ready");
             for (;;) {
                 const timespec second{1, 0};
                 nanosleep(&second, nullptr);
             }
             return 0L;
         }},
    };
    const auto it = attempts.find(attempt.rfind(earlier, 0) == 0 ? "earlier-thread" : attempt);
    if (it == attempts.end())
        return 64;
    say("result", outcome(it->second()));
    return 0;
}
