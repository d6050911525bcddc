// The scsynth client library against the real server: a SynthDef it writes
// loads in scsynth -N, takes its parameters and plays built-in units.
#include "NonRealTime.h"
#include "Score.h"
#include "SynthDefWriter.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <stdexcept>

namespace vorbel::scclient {
namespace {

std::vector<float> readMono(const std::string& path, SF_INFO& info) {
    info = SF_INFO{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    std::vector<float> samples(static_cast<size_t>(info.frames));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

// tone(freq, amp): Out.ar(0, SinOsc.ar(freq) * amp), with freq at control
// rate and amp at scalar rate.
SynthDef toneDef() {
    SynthDef def("tone");
    const int freq = def.addControls(Rate::Control, {{"freq", 440.0f}});
    const int amp = def.addControls(Rate::Scalar, {{"amp", 0.5f}});
    const int osc =
        def.add("SinOsc", Rate::Audio, {UGenInput::of(freq), UGenInput::constant(0.0f)});
    const int scaled = def.add("BinaryOpUGen", Rate::Audio,
                               {UGenInput::of(osc), UGenInput::of(amp)}, 1, BinaryOp::Mul);
    def.add("Out", Rate::Audio, {UGenInput::constant(0.0f), UGenInput::of(scaled)}, 0);
    return def;
}

TEST(ScClient, SynthDefPlaysInTheServerWithItsParameters) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string error;
    ASSERT_TRUE(writeSynthDefFile(dir.file("tone.scsyndef"), {toneDef()}, error)) << error;

    // freq is given by name, amp keeps its default.
    const int rate = 48000, block = 64;
    const uint64_t tick = nrtTicksPerBlock(rate, block);
    Score score;
    std::vector<OscMessage> start;
    start.emplace_back("/s_new");
    start.back().add("tone").add(1000).add(0).add(0).add("freq").add(750.0f);
    score.add(0, std::move(start));
    std::vector<OscMessage> end;
    end.emplace_back("/c_set");
    end.back().add(0).add(0.0f);
    score.add(nrtTicksForBlock(99, tick), std::move(end)); // 100 blocks
    ASSERT_TRUE(score.write(dir.file("score.osc"), error)) << error;

    NrtRun run;
    run.synthDefDir = dir.path();
    run.score = dir.file("score.osc");
    run.output = dir.file("out.wav");
    run.sampleRate = rate;
    run.blockSize = block;
    run.stdoutFile = dir.file("stdout");
    const NrtResult result = runNonRealTime(run);
    ASSERT_TRUE(result.succeeded()) << result.error << " exit " << result.exitCode;

    SF_INFO info;
    const std::vector<float> y = readMono(run.output, info);
    EXPECT_EQ(info.samplerate, rate);
    EXPECT_EQ(info.channels, 1);
    ASSERT_EQ(y.size(), 100u * block);
    for (size_t t = 0; t < y.size(); ++t)
        ASSERT_NEAR(y[t], 0.5 * std::sin(2 * M_PI * 750.0 * double(t) / rate), 1e-4) << t;
}

TEST(ScClient, TheServersLinesArriveOneByOne) {
    TempDir dir;
    std::string error;
    Score score;
    std::vector<OscMessage> start;
    start.emplace_back("/s_new");
    start.back().add("no-such-def").add(1000).add(0).add(0);
    score.add(0, std::move(start));
    ASSERT_TRUE(score.write(dir.file("score.osc"), error)) << error;
    NrtRun run;
    run.score = dir.file("score.osc");
    run.output = dir.file("out.wav");
    std::vector<std::string> lines;
    run.onStdoutLine = [&](const std::string& line) { lines.push_back(line); };
    ASSERT_TRUE(runNonRealTime(run).succeeded());
    EXPECT_EQ(lines, (std::vector<std::string>{"*** ERROR: SynthDef no-such-def not found",
                                               "FAILURE IN SERVER /s_new SynthDef not found"}));
}

TEST(ScClient, AServerThatCannotStartIsReported) {
    NrtRun run;
    run.scsynth = "/nonexistent/scsynth";
    const NrtResult result = runNonRealTime(run);
    EXPECT_FALSE(result.succeeded());
    EXPECT_NE(result.error.find("/nonexistent/scsynth"), std::string::npos) << result.error;
}

TEST(ScClient, GraphMistakesAreRefusedWhenMade) {
    SynthDef def("mistakes");
    const int osc =
        def.add("SinOsc", Rate::Audio, {UGenInput::constant(440), UGenInput::constant(0)});
    EXPECT_THROW(def.add("Out", Rate::Audio, {UGenInput::constant(0), UGenInput::of(osc + 1)}, 0),
                 std::invalid_argument);
    EXPECT_THROW(def.add("Out", Rate::Audio, {UGenInput::constant(0), UGenInput::of(osc, 1)}, 0),
                 std::invalid_argument);
    EXPECT_THROW(SynthDef(std::string(256, 'x')), std::invalid_argument);
    Score score;
    score.add(10, {});
    EXPECT_THROW(score.add(9, {}), std::invalid_argument);
}

// The layout scsynth reads, on a def small enough to spell out: constants
// shared, parameters with names, rates, special index, big-endian.
TEST(ScClient, FileLayout) {
    SynthDef def("d");
    const int k = def.addControls(Rate::Control, {{"a", 1.0f}});
    def.add("Out", Rate::Audio,
            {UGenInput::constant(2.0f), UGenInput::of(k), UGenInput::constant(2.0f)}, 0, 7);
    // clang-format off
    const std::vector<uint8_t> expected = {
        'S', 'C', 'g', 'f', 0, 0, 0, 2, 0, 1,    // version 2, one def
        1, 'd',                                  // name
        0, 0, 0, 1, 0x40, 0, 0, 0,               // one constant: 2.0
        0, 0, 0, 1, 0x3f, 0x80, 0, 0,            // one parameter, default 1.0
        0, 0, 0, 1, 1, 'a', 0, 0, 0, 0,          // named "a", index 0
        0, 0, 0, 2,                              // two UGens
        7, 'C', 'o', 'n', 't', 'r', 'o', 'l', 1, // Control, control rate
        0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1,         // no inputs, one output, index 0
        3, 'O', 'u', 't', 2,                     // Out, audio rate
        0, 0, 0, 3, 0, 0, 0, 0, 0, 7,            // 3 inputs, no outputs, special 7
        0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0,      // constant 0
        0, 0, 0, 0, 0, 0, 0, 0,                  // UGen 0, output 0
        0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0,      // constant 0 again
        0, 0};                                   // no variants
    // clang-format on
    EXPECT_EQ(synthDefFileBytes({def}), expected);
}

} // namespace
} // namespace vorbel::scclient
