// A real-time scsynth for tests and benchmarks: its own JACK server on the
// dummy backend, scsynth on a free UDP port of 127.0.0.1 with a plug-in
// folder holding only Vorbel.so, and an OSC client to it. Both processes
// are stopped by process id when it goes.
#pragma once

#include "ChildProcess.h"
#include "NonRealTime.h"
#include "OscClient.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorbel::live {

// No JACK server could be had: a live test fails with this message.
struct NoJackServer : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ServerStatus {
    int units = 0, synths = 0, groups = 0, synthDefs = 0;
    double averageCpu = 0, peakCpu = 0;
    Clock::time_point arrived;
};

class LiveServer {
public:
    struct Options {
        std::string plugin;                // path of Vorbel.so
        std::vector<std::string> extraEnv; // for scsynth, e.g. LD_PRELOAD
        int sampleRate = 48000;
        int period = 64; // JACK's block, also scsynth's hardware buffer
        int realTimeMemoryKiB = 65536;
        // JACK's threads (and so scsynth's audio thread) at real-time
        // priority, as on a musician's machine; tests run without.
        bool realtime = false;
        std::chrono::milliseconds startTimeout = std::chrono::seconds(30);
    };

    explicit LiveServer(Options options); // throws NoJackServer, std::runtime_error
    ~LiveServer();
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    OscClient& osc() { return *osc_; }
    ChildProcess& scsynth() { return *scsynth_; }
    ChildProcess& jack() { return *jack_; }
    int port() const { return port_; }

    // Loads a SynthDef file's bytes (/d_recv) and waits for /done.
    void loadSynthDef(const std::vector<uint8_t>& bytes);
    // Loads the level SynthDefs and builds a first Vorbel unit: the unit
    // defines "newir" when the server first builds one, and a /u_cmd the
    // server takes before that fails ("/u_cmd failed"), even in the
    // /s_new's own bundle. Afterwards "newir" works in any bundle.
    void prepareLevelSynths();
    // /status, answered within `timeout`, or none.
    std::optional<ServerStatus> status(std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // /sync: every asynchronous command sent before it is done.
    bool sync(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // /c_get of one control bus.
    std::optional<float> controlBus(int bus, std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // Waits until the bus holds `value`; the last value read otherwise.
    float waitForBus(int bus, float value, std::chrono::milliseconds timeout);

    // Lines scsynth printed equal to `line`.
    size_t countLines(const std::string& line) const;
    // Waits until scsynth printed `line` at least `count` times.
    bool waitForLines(const std::string& line, size_t count, std::chrono::milliseconds timeout) const;

    // Stops scsynth with /quit (by pid when it does not go) and returns
    // whether it was still running when asked.
    bool quit();

private:
    void startJack();
    void startScsynth();

    Options options_;
    std::string jackName_;
    scclient::TempDir pluginDir_{"vorbel-live-plugins"};
    int port_ = 0;
    int syncId_ = 0;
    std::unique_ptr<ChildProcess> jack_;
    std::unique_ptr<ChildProcess> scsynth_;
    std::unique_ptr<OscClient> osc_;
};

} // namespace vorbel::live
