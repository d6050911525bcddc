// Code against the server's own units, the same math: scsynth -N renders of
// 200 synths running a text against 200 running the built-in unit.
#include "ServerBench.h"

#include "NonRealTime.h"
#include "Score.h"
#include "SynthDefWriter.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace vorbel::serverbench {

namespace {
using scclient::OscMessage;
using scclient::Rate;
using scclient::SynthDef;
using scclient::UGenInput;

constexpr int kSynths = 200;
constexpr int kNoiseBus = 8; // a private audio bus, past the output
constexpr int kRate = 48000, kBlock = 64;

// The synth kinds compared: each reads the noise bus and adds its result to bus 0.
enum class Unit { Vorbel, OnePole, Times };

SynthDef synthOf(const char* name, Unit unit)
{
    SynthDef def(name);
    // The order of adds is a contract: In is unit 0 and the unit under test is unit 1, the index
    // that the /u_cmd messages in seconds() address. Nothing may be inserted before it.
    const int in = def.add("In", Rate::Audio, {UGenInput::constant(kNoiseBus)});
    int out = 0;
    switch (unit) {
    case Unit::Vorbel: out = def.add("Vorbel", Rate::Audio, {UGenInput::of(in)}); break;
    // y = 0.05 x + 0.95 y[n-1]: examples/filter.ll's one pole.
    case Unit::OnePole:
        out = def.add("OnePole", Rate::Audio, {UGenInput::of(in), UGenInput::constant(0.95f)});
        break;
    case Unit::Times:
        out = def.add("BinaryOpUGen", Rate::Audio, {UGenInput::of(in), UGenInput::constant(0.5f)},
                      1, scclient::BinaryOp::Mul);
        break;
    }
    def.add("Out", Rate::Audio, {UGenInput::constant(0), UGenInput::of(out)}, 0);
    return def;
}

// One folder holds the definitions, score and output, which successive renders overwrite; the
// other holds just the linked plug-in, so it can serve as a plug-in directory. Both are shared by
// the comparisons.
class Renders {
public:
    explicit Renders(const Setup& setup) : setup_(setup)
    {
        std::string error;
        if (!dir_.ok() || !plugins_.ok() || !plugins_.link(setup.plugin, "Vorbel.so", error))
            throw std::runtime_error("no folders for the renders: " + error);
        SynthDef noise("noise");
        const int white = noise.add("WhiteNoise", Rate::Audio, {});
        noise.add("Out", Rate::Audio, {UGenInput::constant(kNoiseBus), UGenInput::of(white)}, 0);
        // The names vorbel, onepole and times are the ones compare() passes on as strings, so they
        // must match here.
        if (!scclient::writeSynthDefFile(dir_.file("bench.scsyndef"),
                                         {noise, synthOf("vorbel", Unit::Vorbel),
                                          synthOf("onepole", Unit::OnePole),
                                          synthOf("times", Unit::Times)},
                                         error))
            throw std::runtime_error(error);
    }

    // Wall seconds of one render of `seconds`; `text` goes to every synth
    // of `def` (a Vorbel synth) just after the block that built them.
    double seconds(const char* def, const std::string& text, double seconds)
    {
        // Builds a score of two or three bundles: synths at time 0, texts one block later if there
        // are any, and a closing one at the requested length. An empty text marks a render of the
        // server's own unit.
        scclient::Score score;
        std::vector<OscMessage> start;
        start.emplace_back("/s_new");
        start.back().add("noise").add(1000).add(0).add(0);
        for (int k = 0; k < kSynths; ++k) {
            start.emplace_back("/s_new");
            // Add action 1 places the synth at the tail of group 0, while the noise went to its
            // head. The noise therefore writes bus 8 earlier in the same block than these synths
            // read it.
            start.back().add(def).add(2000 + k).add(1).add(0); // after the noise
        }
        score.add(0, std::move(start));
        if (!text.empty()) {
            std::vector<OscMessage> texts;
            for (int k = 0; k < kSynths; ++k) {
                texts.emplace_back("/u_cmd");
                texts.back().add(2000 + k).add(1).add("newir").add(text);
            }
            // Block 1 begins 64 / 48,000 s, about 1.33 ms, into the render, when the nodes that
            // the commands name exist.
            score.add(scclient::nrtTicksForBlock(1, scclient::nrtTicksPerBlock(kRate, kBlock)),
                      std::move(texts));
        }
        std::vector<OscMessage> end;
        // A non-real-time render ends at its last bundle, so this command is there for its time
        // stamp; no synth here reads control bus 0, so the sound is unaffected.
        end.emplace_back("/c_set");
        end.back().add(0).add(0.0f);
        score.add(scclient::ticksOfSeconds(seconds), std::move(end));
        std::string error;
        if (!score.write(dir_.file("score.osc"), error)) throw std::runtime_error(error);

        scclient::NrtRun run;
        run.scsynth = "/usr/bin/scsynth";
        run.pluginDirs = {plugins_.path(), scclient::kStandardPluginDir};
        run.synthDefDir = dir_.path();
        run.score = dir_.file("score.osc");
        run.output = dir_.file("out.wav");
        run.sampleRate = kRate;
        run.blockSize = kBlock;
        run.realTimeMemoryKiB = 262144; // 200 units' one-second buffers
        run.stdoutFile = dir_.file("stdout.txt");
        // The clock covers the whole scsynth process, including start-up and compiles, but not the
        // writing of the score.
        const auto begin = std::chrono::steady_clock::now();
        const scclient::NrtResult result = scclient::runNonRealTime(run);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (!result.succeeded())
            throw std::runtime_error(std::string("scsynth -N failed for ") + def + ": " +
                                     result.error + "\n" + readFile(dir_.file("stdout.txt")));
        // scsynth can finish normally although a text was rejected, so its printed output is
        // searched too; otherwise synths without their code would enter the figures.
        if (!text.empty() && readFile(dir_.file("stdout.txt")).find("failure") != std::string::npos)
            throw std::runtime_error("the text did not compile:\n" + readFile(dir_.file("stdout.txt")));
        return wall;
    }

private:
    const Setup& setup_;
    scclient::TempDir dir_{"vorbel-bench-render"};
    scclient::TempDir plugins_{"vorbel-bench-plugins"};
};

// A render of one second holds what is not the minute's work (start-up,
// loading, 200 compiles): the steady figure is the long render less it.
void compare(Renders& renders, const Setup& setup, const std::string& label, const char* vorbelDef,
             const std::string& text, const char* serverDef, std::vector<Row>& rows)
{
    std::vector<double> ours, theirs, oursWhole, theirsWhole;
    for (int rep = 0; rep < 3; ++rep) {
        // With setup.minute at 60 the pair is 61 s and 1 s: if they take 7.0 s and 1.0 s, the
        // steady figure is 6.0 s for 60 s of audio. Ours and theirs take turns, so slow drift of
        // the machine touches both.
        const double oursLong = renders.seconds(vorbelDef, text, 1 + setup.minute);
        const double theirsLong = renders.seconds(serverDef, "", 1 + setup.minute);
        const double oursShort = renders.seconds(vorbelDef, text, 1);
        const double theirsShort = renders.seconds(serverDef, "", 1);
        ours.push_back(oursLong - oursShort);
        theirs.push_back(theirsLong - theirsShort);
        oursWhole.push_back(oursLong);
        theirsWhole.push_back(theirsLong);
    }
    const double a = median(ours), b = median(theirs);
    char measured[160], ratio[32], figure[160];
    std::snprintf(figure, sizeof figure, "code: %s, %d synths, %.0f s of scsynth -N", label.c_str(),
                  kSynths, setup.minute);
    std::snprintf(measured, sizeof measured, "%.2f s / %.2f s (whole renders %.2f s / %.2f s)", a, b,
                  median(oursWhole), median(theirsWhole));
    std::snprintf(ratio, sizeof ratio, "%.3fx", a / b);
    // Lower is better, and the row passes at up to 1.10: medians of 5.4 s and 5.0 s give 1.080x
    // and pass.
    rows.push_back({figure, measured, "<= 1.10x", ratio, a / b <= 1.10});
}
} // namespace

void codeAgainstServerUnits(const Setup& setup, std::vector<Row>& rows)
{
    Renders renders(setup);
    std::fprintf(stderr, "rendering filter.ll against OnePole\n");
    compare(renders, setup, "filter.ll / OnePole.ar", "vorbel", readFile(setup.examples + "/filter.ll"),
            "onepole", rows);
    std::fprintf(stderr, "rendering gain.ll against BinaryOpUGen *\n");
    compare(renders, setup, "gain.ll / BinaryOpUGen *", "vorbel", readFile(setup.benchDir + "/gain.ll"),
            "times", rows);
}

} // namespace vorbel::serverbench
