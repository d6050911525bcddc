/*
 * Starts scsynth as a child process for one offline run and reports how it ended. runNonRealTime
 * builds the arguments with nrtArguments, adjusts the environment, sets up the child's output
 * streams, spawns it, passes its output on line by line and then waits for it. The caller is
 * blocked throughout, and the line callback runs on its thread. TempDir supplies folders for the
 * files of such a run.
 */
#include "NonRealTime.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vorbel::scclient {

const char* const kStandardPluginDir = "/usr/lib/SuperCollider/plugins";

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters in place. On failure path_ stays empty, which ok()
    // reports.
    if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    // Links in the folder are removed, not their targets, and the error code keeps the destructor
    // from throwing.
    std::filesystem::remove_all(path_, ignored);
}

bool TempDir::link(const std::string& target, const std::string& name, std::string& error) const {
    std::error_code failed;
    // A relative target would be resolved against the link's own folder, not the current one.
    // Whether the target exists is not checked.
    const std::filesystem::path absolute = std::filesystem::absolute(target, failed);
    if (!failed)
        std::filesystem::create_symlink(
            absolute,
            std::filesystem::path(path_) /
                (name.empty() ? absolute.filename() : std::filesystem::path(name)),
            failed);
    if (failed) error = "cannot link '" + target + "' into '" + path_ + "': " + failed.message();
    return !failed;
}

std::vector<std::string> nrtArguments(const NrtRun& run) {
    std::string pluginPath;
    for (const std::string& dir : run.pluginDirs)
        pluginPath += (pluginPath.empty() ? "" : ":") + dir;
    std::vector<std::string> args = {run.scsynth,
                                     "-U",
                                     pluginPath,
                                     "-V",
                                     std::to_string(run.verbosity),
                                     "-z",
                                     std::to_string(run.blockSize),
                                     "-i",
                                     std::to_string(run.inputChannels),
                                     "-o",
                                     std::to_string(run.outputChannels)};
    if (run.realTimeMemoryKiB) {
        args.push_back("-m");
        args.push_back(std::to_string(*run.realTimeMemoryKiB));
    }
    // Without a folder of ours the server would load the user's own.
    if (run.synthDefDir.empty()) args.insert(args.end(), {"-D", "0"});
    args.insert(args.end(), run.extraArguments.begin(), run.extraArguments.end());
    // -N and its operands close the list in a fixed order, so further options belong before this.
    // "_" stands for no input file.
    args.insert(args.end(), {"-N", run.score, run.input.empty() ? "_" : run.input, run.output,
                             std::to_string(run.sampleRate), run.headerFormat, run.sampleFormat});
    return args;
}

namespace {

// Owns the list of actions the child performs, in order, before scsynth starts; the destructor
// frees it on each return path.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    void dup(int from, int to) { posix_spawn_file_actions_adddup2(&actions_, from, to); }
    void redirect(int fd, const std::string& file) {
        // With no file name there is no action, and the child inherits our stream.
        if (!file.empty())
            posix_spawn_file_actions_addopen(&actions_, fd, file.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Hands what comes through `fd` to `onLine`, line by line, until it closes.
void forwardLines(int fd, const std::function<void(const std::string&)>& onLine) {
    // Holds a line's beginning between reads: "ab\ncd" followed by "e\n" gives the lines "ab" and
    // "cde".
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t start = 0;
        for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            onLine(pending.substr(start, end - start));
        pending.erase(0, start);
    }
    // The last line may end without a newline.
    if (!pending.empty()) onLine(pending);
}

} // namespace

NrtResult runNonRealTime(const NrtRun& run) {
    NrtResult result;
    const std::vector<std::string> args = nrtArguments(run);
    std::vector<char*> argv;
    // These pointers refer into `args`, which must stay alive and unchanged until the spawn.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // Our environment, with SC_SYNTHDEF_PATH set or taken out.
    const std::string defPath = "SC_SYNTHDEF_PATH=" + run.synthDefDir;
    std::vector<char*> envp;
    // An inherited setting is dropped, so the child does not get two entries for the variable. 17
    // is the length of the compared prefix.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "SC_SYNTHDEF_PATH=", 17) != 0) envp.push_back(*e);
    if (!run.synthDefDir.empty()) envp.push_back(const_cast<char*>(defPath.c_str()));
    envp.push_back(nullptr);

    SpawnActions actions;
    int pipeEnds[2] = {-1, -1};
    if (run.onStdoutLine) {
        // Close-on-exec keeps both original ends out of scsynth; the copy that dup makes on
        // descriptor 1 stays open.
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
            result.error = std::string("cannot make a pipe: ") + std::strerror(errno);
            return result;
        }
        actions.dup(pipeEnds[1], 1);
    } else {
        actions.redirect(1, run.stdoutFile);
    }
    actions.redirect(2, run.stderrFile);
    pid_t pid;
    const int spawned = run.scsynth.find('/') == std::string::npos
                            ? posix_spawnp(&pid, run.scsynth.c_str(), actions.get(), nullptr,
                                           argv.data(), envp.data())
                            : posix_spawn(&pid, run.scsynth.c_str(), actions.get(), nullptr,
                                          argv.data(), envp.data());
    // Our copy of the write end has to go before reading, or forwardLines would not see the end of
    // the stream.
    if (pipeEnds[1] >= 0) close(pipeEnds[1]);
    if (spawned != 0) {
        if (pipeEnds[0] >= 0) close(pipeEnds[0]);
        // posix_spawn returns its error number rather than setting errno.
        result.error = "cannot run '" + run.scsynth + "': " + std::strerror(spawned);
        return result;
    }
    result.started = true;
    if (pipeEnds[0] >= 0) {
        // The pipe is emptied before the wait: a server blocked on a full pipe would not exit, and
        // waitpid would not return.
        forwardLines(pipeEnds[0], run.onStdoutLine);
        close(pipeEnds[0]);
    }
    int status = 0;
    // A signal to this process can interrupt the wait, which is then repeated.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) {
            result.error = std::string("cannot wait for scsynth: ") + std::strerror(errno);
            return result;
        }
    // One of the two applies; the other field keeps its default, and succeeded() checks both.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

} // namespace vorbel::scclient
