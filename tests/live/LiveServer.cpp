/*
 * Runs a private jackd on its dummy backend and a scsynth connected to it, and talks to scsynth
 * over OSC on the loopback address. Start-up goes from the plug-in check through jackd and the
 * plug-in folder to scsynth and its first answer, and shutdown goes the other way. Requests send a
 * message and then wait for the reply that matches it. When a process fails to come up, the
 * exception carries what it printed.
 */
#include "LiveServer.h"

#include "LevelSynthDefs.h"
#include "LiveTexts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace vorbel::live {

namespace {
const char* const kJackd = "/usr/bin/jackd";
const char* const kScsynth = "/usr/bin/scsynth";
const char* const kServerReady = "SuperCollider 3 server ready.";

// A UDP port on 127.0.0.1 that nobody holds right now.
int freeUdpPort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // Port 0 in the address lets the kernel choose, and getsockname tells which port it took.
    // Closing the socket frees it for scsynth.
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) close(fd);
    if (!port) throw std::runtime_error("no free UDP port on 127.0.0.1");
    return port;
}

std::string uniqueName()
{
    // The process id keeps parallel test processes apart, the counter the servers within one
    // process.
    static std::atomic<int> counter{0};
    return "vorbel-live-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// scsynth leaves its shared-memory file when it does not exit by itself.
void removeServerMemory(int port)
{
    // The overload with an error code does not throw when the file is already gone. Port 0 means
    // that no scsynth was tried yet.
    std::error_code ignored;
    if (port) fs::remove("/dev/shm/SuperColliderServer_" + std::to_string(port), ignored);
}

bool printed(const ChildProcess& process, const char* text)
{
    // With a timeout of zero the lines collected so far are still searched once.
    return process.waitForLine(
        [text](const std::string& line) { return line.find(text) != std::string::npos; }, 0ms);
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto end = Clock::now() + timeout;
    // Tested before the clock, so a timeout that is zero or already negative still gives one try.
    while (!done()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}
} // namespace

LiveServer::LiveServer(Options options) : options_(std::move(options))
{
    // Checked before any process is started. If a later step throws, the destructor of LiveServer
    // does not run, but the members already built stop their own processes.
    if (!fs::is_regular_file(options_.plugin))
        throw std::runtime_error("no plug-in at " + options_.plugin);
    startJack();
    // Only Vorbel.so: a build folder holds other shared objects too.
    std::string error;
    if (!pluginDir_.ok() || !pluginDir_.link(options_.plugin, "Vorbel.so", error))
        throw std::runtime_error("no plug-in folder for scsynth: " + error);
    startScsynth();
}

LiveServer::~LiveServer()
{
    // scsynth is a client of jackd, so it goes first, while its audio server is still there.
    quit();
    osc_.reset();
    if (jack_) jack_->stop();
}

void LiveServer::startJack()
{
    // jackd allows only a few servers on a machine at once ("Too many
    // servers already active"): wait for one to go, within the time given.
    const auto end = Clock::now() + options_.startTimeout;
    for (;;) {
        // A new name for each try, so that a socket left by an earlier jackd cannot pass for this
        // one's.
        jackName_ = uniqueName();
        const std::string socketPath =
            "/dev/shm/jack_" + jackName_ + "_" + std::to_string(getuid()) + "_0";
        try {
            std::vector<std::string> args{kJackd, "-n", jackName_};
            if (!options_.realtime) args.push_back("--no-realtime");
            args.insert(args.end(), {"-d", "dummy", "-r", std::to_string(options_.sampleRate), "-p",
                                     std::to_string(options_.period)});
            jack_ = std::make_unique<ChildProcess>(args, std::vector<std::string>{});
        } catch (const std::exception& e) {
            throw NoJackServer(std::string("no JACK server: ") + e.what());
        }
        struct stat info;
        // An exit ends the wait too, so a jackd that fails at once does not use up the whole
        // timeout.
        waitUntil([&] { return stat(socketPath.c_str(), &info) == 0 || !jack_->running(); },
                  std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
        // The wait can end by readiness, exit or timeout, so both conditions are asked again.
        if (jack_->running() && stat(socketPath.c_str(), &info) == 0) return;
        jack_->stop();
        // Only the limit on servers is worth another try, and only before the common deadline. Any
        // other failure is reported at once.
        if (!printed(*jack_, "Too many servers already active") || Clock::now() >= end)
            throw NoJackServer("no JACK server: jackd -n " + jackName_ +
                               " on the dummy backend did not come up; it printed:\n" +
                               jack_->transcript());
        std::this_thread::sleep_for(500ms);
    }
}

void LiveServer::startScsynth()
{
    // The second variable keeps the JACK library from starting a server of its own if ours is
    // gone.
    std::vector<std::string> env = {"JACK_DEFAULT_SERVER=" + jackName_, "JACK_NO_START_SERVER=1"};
    env.insert(env.end(), options_.extraEnv.begin(), options_.extraEnv.end());
    // The port can be taken between our probe and scsynth's bind, and JACK
    // can refuse a client while other servers come and go: try again.
    for (int attempt = 0;; ++attempt) {
        port_ = freeUdpPort();
        // The -U option replaces the default plug-in path, so the standard folder has to be listed
        // beside ours, or the ordinary units would be missing.
        scsynth_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{kScsynth, "-u", std::to_string(port_), "-B", "127.0.0.1",
                                     "-R", "0", "-l", "8", "-i", "0", "-o", "2", "-m",
                                     std::to_string(options_.realTimeMemoryKiB), "-U",
                                     pluginDir_.path() + ":" + scclient::kStandardPluginDir},
            env);
        // A line that arrives when scsynth has already exited ends the wait as well, so a true
        // result does not yet mean ready. The next line checks that it runs and did print the
        // message.
        const bool ready = scsynth_->waitForLine(
            [&](const std::string& line) { return line == kServerReady || !scsynth_->running(); },
            options_.startTimeout);
        if (ready && scsynth_->running() && printed(*scsynth_, kServerReady)) break;
        scsynth_->stop();
        removeServerMemory(port_);
        const bool again = printed(*scsynth_, "address in use") ||
                           printed(*scsynth_, "could not initialize audio");
        if (!jack_->running())
            throw NoJackServer("no JACK server: jackd " + jackName_ + " ended; it printed:\n" +
                               jack_->transcript());
        // Attempts count from 0, so there are at most three starts, and fewer when the output
        // names neither of the two passing causes.
        if (!again || attempt == 2)
            throw std::runtime_error("scsynth did not get ready; it printed:\n" +
                                     scsynth_->transcript());
    }
    // Made only now, because each attempt may use a different port. The answer to /notify also
    // proves that messages pass both ways.
    osc_ = std::make_unique<OscClient>(port_);
    osc_->send(scclient::OscMessage("/notify").add(1));
    if (!osc_->waitFor("/done", 5s))
        throw std::runtime_error("scsynth did not answer /notify; it printed:\n" +
                                 scsynth_->transcript());
}

bool LiveServer::quit()
{
    // True only if scsynth was still running when called, so a second call returns false. The
    // object is kept, so its transcript can still be read afterwards.
    if (!scsynth_) return false;
    const bool wasRunning = scsynth_->running();
    if (wasRunning && osc_) {
        osc_->send(scclient::OscMessage("/quit"));
        scsynth_->waitForExit(5s);
    }
    scsynth_->stop();
    removeServerMemory(port_);
    return wasRunning;
}

void LiveServer::loadSynthDef(const std::vector<uint8_t>& bytes)
{
    osc_->send(scclient::OscMessage("/d_recv").addBlob(bytes));
    // Other commands answer with /done too, so the first argument must name this one.
    if (!osc_->waitFor("/done", 5s, [](const OscReply& r) { return r.text(0) == "/d_recv"; }))
        throw std::runtime_error("scsynth did not load the SynthDef; it printed:\n" +
                                 scsynth_->transcript());
}

void LiveServer::prepareLevelSynths()
{
    loadSynthDef(levelSynthDefs());
    const int bus = 16383, node = 999; // the last of scsynth's default control buses
    // The bus would read 0 even without a synth. Starting from -1 makes a 0 proof that the synth
    // has written to it.
    osc_->send(scclient::OscMessage("/c_set").add(bus).add(-1.0f));
    osc_->send(newLevelSynth(kLevelDef, node, bus));
    // The synth wrote its silent unit's level: it has been built.
    if (waitForBus(bus, 0.0f, 10s) != 0.0f)
        throw std::runtime_error("the first Vorbel unit was not built; scsynth printed:\n" +
                                 scsynth_->transcript());
    osc_->send(freeNode(node));
}

std::optional<ServerStatus> LiveServer::status(std::chrono::milliseconds timeout)
{
    osc_->send(scclient::OscMessage("/status"));
    auto reply = osc_->waitFor("/status.reply", timeout);
    if (!reply) return std::nullopt;
    ServerStatus s;
    // Argument 0 of the reply is unused, so the counts start at 1.
    s.units = static_cast<int>(reply->number(1));
    s.synths = static_cast<int>(reply->number(2));
    s.groups = static_cast<int>(reply->number(3));
    s.synthDefs = static_cast<int>(reply->number(4));
    s.averageCpu = reply->number(5);
    s.peakCpu = reply->number(6);
    s.arrived = reply->arrived;
    return s;
}

bool LiveServer::sync(std::chrono::milliseconds timeout)
{
    // A new number for each call, so a late answer to an earlier sync that timed out is not taken
    // for this one.
    const int id = ++syncId_;
    osc_->send(scclient::OscMessage("/sync").add(id));
    return osc_->waitFor("/synced", timeout,
                         [id](const OscReply& r) { return static_cast<int>(r.number(0)) == id; })
        .has_value();
}

std::optional<float> LiveServer::controlBus(int bus, std::chrono::milliseconds timeout)
{
    osc_->send(scclient::OscMessage("/c_get").add(bus));
    // scsynth answers /c_get with a message named /c_set. The bus number is compared because a
    // late reply for another bus may still arrive.
    auto reply = osc_->waitFor("/c_set", timeout, [bus](const OscReply& r) {
        return static_cast<int>(r.number(0)) == bus;
    });
    if (!reply) return std::nullopt;
    return static_cast<float>(reply->number(1));
}

float LiveServer::waitForBus(int bus, float value, std::chrono::milliseconds timeout)
{
    // NaN equals nothing, so the wait cannot succeed before a value was read, and the caller can
    // tell silence from a wrong value.
    float last = NAN;
    waitUntil(
        [&] {
            // One read may take up to a second, so the whole wait can run past its timeout by
            // about that much.
            if (auto v = controlBus(bus, 1s)) last = *v;
            return last == value;
        },
        timeout);
    return last;
}

size_t LiveServer::countLines(const std::string& line) const
{
    const auto lines = scsynth_->lines();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

bool LiveServer::waitForLines(const std::string& line, size_t count,
                              std::chrono::milliseconds timeout) const
{
    // Lines are never removed, so the count only grows and "at least" cannot miss a moment when it
    // was exact.
    return waitUntil([&] { return countLines(line) >= count; }, timeout);
}

} // namespace vorbel::live
