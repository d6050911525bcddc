/*
 * Starts a program with both output streams on one pipe and collects what it prints. A reader
 * thread splits the bytes into lines under the mutex and wakes those waiting for a line, while the
 * owner's calls poll waitpid to learn of the exit. The mutex guards only the lines: the exit state
 * has no lock, so running, waitForExit and stop belong on one thread. A table of process ids lets
 * a dying test process kill its children first.
 */
#include "ChildProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace vorbel::live {

namespace {
// Children still running, so that a test process that dies (a crash, a
// sanitizer report, a signal) takes its servers with it.
constexpr int kMaxChildren = 64;
// Read from a signal handler, hence a fixed array of atomics instead of a locked container. Zero
// marks a free slot.
std::atomic<pid_t> children[kMaxChildren];

void stopChildren()
{
    for (auto& child : children)
        if (const pid_t pid = child.load(); pid > 0) kill(pid, SIGKILL);
}

void stopChildrenAndDie(int signal)
{
    stopChildren();
    // The signal is blocked while its handler runs, so this one is delivered on return and the
    // process still ends with the original signal.
    raise(signal); // the handler was reset: the default action now
}

// Weak, so the address is null in a build without a sanitizer runtime and has to be tested before
// the call.
extern "C" void __sanitizer_set_death_callback(void (*)(void)) __attribute__((weak));

void guardAgainstOrphans()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = &stopChildrenAndDie;
        action.sa_flags = SA_RESETHAND;
        for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTERM, SIGINT, SIGHUP})
            sigaction(signal, &action, nullptr);
        if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(&stopChildren);
    });
}

void remember(pid_t pid)
{
    for (auto& child : children) {
        // A failed exchange overwrites this with the slot's value, so it has to be zero again for
        // each slot.
        pid_t none = 0;
        if (child.compare_exchange_strong(none, pid)) return;
    }
}

void forget(pid_t pid)
{
    for (auto& child : children) {
        pid_t expected = pid;
        if (child.compare_exchange_strong(expected, 0)) return;
    }
}

// The result points into the strings, which must outlive it and stay unchanged. The null at the
// end is what posix_spawnp needs to find the length.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}
} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extraEnv, const std::string& workingDir)
{
    std::vector<std::string> args = argv;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());

    guardAgainstOrphans();
    int pipeFds[2];
    // Close-on-exec keeps the pipe out of other children, where an open write end would keep the
    // reader from ever seeing the end. The dup2 copies below do not inherit the flag, so this
    // child's output stays open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe: " + std::string(strerror(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    auto argp = pointers(args);
    auto envp = pointers(env);
    const int failed = posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Our own write end has to go as well, or read would never return 0.
    close(pipeFds[1]);
    if (failed) {
        close(pipeFds[0]);
        // posix_spawnp returns the error number, so errno is not used here.
        throw std::runtime_error("cannot start " + args[0] + ": " + strerror(failed));
    }
    remember(pid_);
    reader_ = std::thread([this, fd = pipeFds[0]] { readOutput(fd); });
}

ChildProcess::~ChildProcess()
{
    // Stopping comes first, because the reader ends only when the write end is closed.
    stop();
    if (reader_.joinable()) reader_.join();
}

void ChildProcess::readOutput(int fd)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(mutex_);
        // A line may span two reads: "ab" and then "c\n" give "abc", as pending lives on between
        // them.
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                lines_.push_back(pending);
                pending.clear();
            } else {
                pending += buffer[i];
            }
        }
        grew_.notify_all();
    }
    close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending.empty()) lines_.push_back(pending);
    grew_.notify_all();
}

bool ChildProcess::reap(int flags)
{
    // A reaped process id can be given to another process, so nothing may wait for it or signal it
    // again.
    if (exited_) return true;
    int status = 0;
    const pid_t got = waitpid(pid_, &status, flags);
    if (got == pid_) {
        forget(pid_);
        exited_ = true;
        status_ = status;
    }
    return exited_;
}

bool ChildProcess::running() { return !reap(WNOHANG); }

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The state is checked before the clock, so a timeout of zero still polls once.
    while (!reap(WNOHANG)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void ChildProcess::stop(std::chrono::milliseconds grace)
{
    if (pid_ <= 0 || reap(WNOHANG)) return;
    kill(pid_, SIGTERM);
    if (waitForExit(grace)) return;
    kill(pid_, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this wait may block.
    reap(0);
}

std::vector<std::string> ChildProcess::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

bool ChildProcess::waitForLine(const std::function<bool(const std::string&)>& match,
                               std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Kept across wake-ups, so each line is matched once. The match runs with the mutex held and
    // must not call lines() or transcript().
    size_t seen = 0;
    return grew_.wait_for(lock, timeout, [&] {
        for (; seen < lines_.size(); ++seen)
            if (match(lines_[seen])) return true;
        return false;
    });
}

bool ChildProcess::waitForLine(const std::string& exact, std::chrono::milliseconds timeout) const
{
    return waitForLine([&](const std::string& line) { return line == exact; }, timeout);
}

std::string ChildProcess::transcript() const
{
    std::string out;
    for (const std::string& line : lines()) out += line + "\n";
    return out;
}

} // namespace vorbel::live
