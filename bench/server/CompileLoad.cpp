// The audio thread under compile load: scsynth's own peak CPU (/status)
// and JACK's xruns with 8 units playing, with 200 texts compiling for them
// and without. The two alternate in sixths, so drift weighs on both.
#include "ServerBench.h"

#include "LevelSynthDefs.h"
#include "LiveServer.h"
#include "LiveTexts.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace vorbel::serverbench {

namespace {
using namespace std::chrono_literals;
using live::Clock;

constexpr int kUnits = 8;
constexpr int kTexts = 200;

// Cycles in which scsynth did not finish in time, as jackd reports them.
size_t xruns(live::ChildProcess& jack)
{
    size_t count = 0;
    for (const std::string& line : jack.lines())
        count += line.rfind("JackEngine::XRun: client = SuperCollider", 0) == 0;
    return count;
}

struct Stretch {
    double peakCpu = 0;
    size_t xruns = 0;
    int statusReplies = 0;
};

// `seconds` of playing, polling /status every half second; with `texts`,
// sends them evenly over the stretch, round the units.
void play(live::LiveServer& server, double seconds, const std::vector<std::string>& texts,
          size_t& nextText, size_t textsHere, Stretch& into)
{
    const size_t xrunsBefore = xruns(server.jack());
    const auto begin = Clock::now();
    const auto length = std::chrono::duration<double>(seconds);
    auto nextStatus = begin;
    size_t sent = 0;
    while (Clock::now() - begin < length) {
        const auto now = Clock::now();
        if (sent < textsHere && now - begin >= length * (double(sent) / double(textsHere))) {
            const int unit = static_cast<int>(nextText % kUnits);
            server.osc().send(live::newir(100 + unit, texts[nextText % texts.size()]));
            ++nextText, ++sent;
        }
        if (now >= nextStatus) {
            if (auto status = server.status(1s)) {
                into.peakCpu = std::max(into.peakCpu, status->peakCpu);
                ++into.statusReplies;
            }
            nextStatus += 500ms;
        }
        std::this_thread::sleep_for(5ms);
    }
    into.xruns += xruns(server.jack()) - xrunsBefore;
}
void compareUnderLoad(const Setup& setup, bool realtime, std::vector<Row>& rows)
{
    const char* const scheduling = realtime ? "JACK real-time" : "JACK not real-time";
    std::fprintf(stderr, "playing 8 units live (%s), %.0f s with compiles and %.0f s without\n",
                 scheduling, setup.minute, setup.minute);
    live::LiveServer::Options options;
    options.plugin = setup.plugin;
    options.realtime = realtime;
    live::LiveServer server(options);
    server.prepareLevelSynths();
    const std::vector<std::string> texts = {readFile(setup.examples + "/echo.ll"),
                                            readFile(setup.examples + "/filter.ll"),
                                            readFile(setup.examples + "/sine.ll")};
    for (int unit = 0; unit < kUnits; ++unit) {
        server.osc().send(live::newLevelSynth(live::kLevelDef, 100 + unit, unit));
        server.osc().send(live::newir(100 + unit, texts[2]));
    }
    if (!server.sync(10s)) throw std::runtime_error("the server did not take the first texts");
    std::this_thread::sleep_for(500ms);

    Stretch quiet, loaded;
    size_t nextText = 0;
    constexpr int kParts = 6;
    for (int part = 0; part < kParts; ++part) {
        play(server, setup.minute / kParts, texts, nextText, 0, quiet);
        play(server, setup.minute / kParts, texts, nextText, kTexts / kParts + (part < kTexts % kParts), loaded);
    }
    if (!server.status(2s) || server.countLines("failure in llvm") > 0)
        throw std::runtime_error("the server failed under load:\n" + server.scsynth().transcript());

    char figure[160], measured[96], ratio[32];
    std::snprintf(figure, sizeof figure,
                  "audio thread (%s): scsynth peak CPU, %d units, %d compiles / none (%.0f s each)",
                  scheduling, kUnits, kTexts, setup.minute);
    std::snprintf(measured, sizeof measured, "%.2f %% / %.2f %% (%d / %d replies)", loaded.peakCpu,
                  quiet.peakCpu, loaded.statusReplies, quiet.statusReplies);
    const double peakRatio = quiet.peakCpu > 0 ? loaded.peakCpu / quiet.peakCpu : 0;
    std::snprintf(ratio, sizeof ratio, "%.3fx", peakRatio);
    rows.push_back({figure, measured, "<= 1.50x", ratio, quiet.peakCpu > 0 && peakRatio <= 1.5});

    std::snprintf(figure, sizeof figure, "audio thread (%s): JACK xruns, %d compiles / none",
                  scheduling, kTexts);
    std::snprintf(measured, sizeof measured, "%zu / %zu", loaded.xruns, quiet.xruns);
    std::snprintf(ratio, sizeof ratio, "%+lld", (long long)loaded.xruns - (long long)quiet.xruns);
    rows.push_back({figure, measured, "no more", ratio, loaded.xruns <= quiet.xruns});
}

} // namespace

// Without real-time priority the audio thread competes with every other
// thread of the machine; with it, only what the plug-in itself does can
// make it late.
void audioThreadUnderCompileLoad(const Setup& setup, std::vector<Row>& rows)
{
    compareUnderLoad(setup, false, rows);
    compareUnderLoad(setup, true, rows);
}

} // namespace vorbel::serverbench
