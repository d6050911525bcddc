// A child process started without a shell, its standard output and error
// read into lines, and stopped by its process id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorbel::live {

class ChildProcess {
public:
    // Starts `argv[0]` (a path, or a name looked up in PATH) with the
    // current environment plus `extraEnv` ("NAME=value"), in `workingDir`
    // (empty: ours). Throws std::runtime_error when it cannot be started.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                 const std::string& workingDir = "");
    ~ChildProcess(); // stops it, if still running

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // True while it has not exited.
    bool running();
    // Waits up to `timeout` for it to exit by itself; true when it has.
    bool waitForExit(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL if it is still there after `grace`.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(3));
    // Exit status as waitpid gave it; valid once it has exited.
    int status() const { return status_; }

    // Every line it printed so far (standard output and error together).
    std::vector<std::string> lines() const;
    // Waits until a line satisfies `match` or `timeout` passes.
    bool waitForLine(const std::function<bool(const std::string&)>& match,
                     std::chrono::milliseconds timeout) const;
    bool waitForLine(const std::string& exact, std::chrono::milliseconds timeout) const;
    // All it printed, one line each, for failure messages.
    std::string transcript() const;

private:
    void readOutput(int fd);
    bool reap(int flags);

    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    std::thread reader_;
    mutable std::mutex mutex_;
    mutable std::condition_variable grew_;
    std::vector<std::string> lines_;
};

} // namespace vorbel::live
