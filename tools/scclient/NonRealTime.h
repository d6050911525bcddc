// Runs scsynth in non-real-time mode (`scsynth -N`): a score in, a sound
// file out, no audio device and no network. The server is started with
// posix_spawn (no shell) and waited for.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorbel::scclient {

// A fresh folder under the system's temporary folder, removed with the
// object.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "vorbel");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Puts a symbolic link to `target` (made absolute) in the folder, named
    // `name` (empty: the target's own name); false with `error` saying why not.
    bool link(const std::string& target, const std::string& name, std::string& error) const;

private:
    std::string path_;
};

// Where Debian's scsynth keeps its own plug-ins (SinOsc, Out, In, ...).
extern const char* const kStandardPluginDir;

struct NrtRun {
    std::string scsynth = "scsynth"; // looked up in PATH when it has no '/'
    // Searched instead of the server's defaults (-U): only what is here loads.
    std::vector<std::string> pluginDirs{kStandardPluginDir};
    std::string synthDefDir; // loaded at start (SC_SYNTHDEF_PATH); empty: none (-D 0)
    std::string score;
    std::string input; // the sound file read into the input buses; empty: none
    std::string output;
    int sampleRate = 48000;
    std::string headerFormat = "WAV";
    std::string sampleFormat = "float";
    int inputChannels = 0;                // -i
    int outputChannels = 1;               // -o
    int blockSize = 64;                   // -z
    std::optional<int> realTimeMemoryKiB; // -m
    int verbosity = -1;                   // -V: -1 keeps the server's errors, drops its chatter
    std::vector<std::string> extraArguments;
    // The server's standard output (where it prints its errors and where
    // plug-ins print), line by line as it comes, without the newline; when
    // not set it goes to `stdoutFile`, or to ours when that is empty.
    std::function<void(const std::string&)> onStdoutLine;
    std::string stdoutFile;
    std::string stderrFile; // likewise for standard error
};

struct NrtResult {
    bool started = false;
    int exitCode = -1; // when it exited
    int signal = 0;    // when a signal ended it
    std::string error; // why it did not start
    bool succeeded() const { return started && signal == 0 && exitCode == 0; }
};

// The arguments scsynth gets for `run`, program name first.
std::vector<std::string> nrtArguments(const NrtRun& run);
NrtResult runNonRealTime(const NrtRun& run);

} // namespace vorbel::scclient
