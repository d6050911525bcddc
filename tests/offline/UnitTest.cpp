// The unit in the real server, offline: when texts take over, what it
// prints, what persists across texts, its rate, a pool too small for it,
// and first inputs that are not audio rate.
#include "OfflineSupport.h"

namespace offline_test {
namespace {

using vorbel::scclient::nrtTicksForBlock;
using vorbel::scclient::nrtTicksPerBlock;
using vorbel::scclient::OscMessage;
using vorbel::scclient::Rate;
using vorbel::scclient::Score;
using vorbel::scclient::SynthDef;
using vorbel::scclient::UGenInput;

// Checks the unit sample by sample in server renders, which take one of two routes. renderTexts
// behaves as vorbel-render does, so a text for block 0 is heard from sample 0. runScore plays a
// SynthDef from unitOn with a score from scoreFor, which sends the text for block 1, so there the
// first 64 samples come before any text and are silent. What the plug-in prints is compared whole,
// so an extra line fails a test as well.
const std::string kBanner = "Vorbel Tresk \nhooray for LLVM\n";

// With blocks of 64 and a swap at block 7, sample 447 must still be 0.25 and sample 448 already
// 0.5. The render runs two blocks from the swap on, so the new text is also seen to stay.
TEST(OfflineUnit, ATextTakesOverAtTheFirstSampleOfItsBlock) {
    struct Case {
        int32_t block;
        uint64_t swapAt;
        int32_t rate;
    };
    // Late swaps too: the server's clock counts whole ticks per block.
    for (const Case c :
         {Case{64, 7, 48000}, Case{1, 300, 44100}, Case{1024, 3, 96000}, Case{64, 1000, 44100}}) {
        // The fields are filled by position: texts, input (empty, so silence), blocks, rate, block
        // size.
        const Rendered r = renderTexts({{{0, constantText(0.25f)}, {c.swapAt, constantText(0.5f)}},
                                        {},
                                        c.swapAt + 2,
                                        c.rate,
                                        c.block});
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.samples.size(), (c.swapAt + 2) * uint64_t(c.block));
        for (size_t t = 0; t < r.samples.size(); ++t)
            ASSERT_EQ(r.samples[t], t < c.swapAt * c.block ? 0.25f : 0.5f)
                << "block size " << c.block << ", sample " << t;
    }
}

// The broken text does not leave the earlier one playing: samples 192 to 383 are silent. The unit
// recovers with the next good text, at block 6.
TEST(OfflineUnit, ABrokenTextPrintsTheFailureLinesAndSilencesTheUnit) {
    const Rendered r =
        renderTexts({{{0, constantText(0.25f)}, {3, "garbage\n"}, {6, constantText(0.5f)}}, {}, 8});
    ASSERT_TRUE(r.ok) << r.error;
    // The banner comes once and the good text at block 6 adds no line. The parser's message quotes
    // the offending line with a caret under the error.
    EXPECT_EQ(r.out, kBanner + "failure in llvm\n"
                               "SuperCollider: <string>:1:1: error: expected top-level entity\n"
                               "garbage\n"
                               "^\n"
                               "failure in llvm, dsp offline!!!!!!\n");
    ASSERT_EQ(r.samples.size(), 8u * 64);
    for (size_t t = 0; t < r.samples.size(); ++t)
        ASSERT_EQ(r.samples[t], t < 3 * 64 ? 0.25f : t < 6 * 64 ? 0.0f : 0.5f) << t;
}

// Each text keeps a running value that would fall back to its start if the swap reset anything:
// count follows the sample counter, while tally uses state and the last slot of memory, which also
// shows that memorySize - 1 is a usable index.
TEST(OfflineUnit, CountMemoryAndStateCarryOverToTheNextText) {
    // y = sampleCount + i
    const std::string count = textWriting("  %wide = sext i32 %i to i64\n"
                                          "  %t = add i64 %count, %wide\n"
                                          "  %y = sitofp i64 %t to float\n");
    // state[0] += 1 and memory[memorySize - 1] += 2, then y = their sum.
    const std::string tally = textWriting("  %s = load float, ptr %state\n"
                                          "  %s1 = fadd float %s, 1.0\n"
                                          "  store float %s1, ptr %state\n"
                                          "  %last = add i32 %memorySize, -1\n"
                                          "  %mslot = getelementptr float, ptr %memory, i32 %last\n"
                                          "  %m = load float, ptr %mslot\n"
                                          "  %m1 = fadd float %m, 2.0\n"
                                          "  store float %m1, ptr %mslot\n"
                                          "  %y = fadd float %s1, %m1\n");
    for (const std::string& text : {count, tally}) {
        // Blocks 2 and 3 run no function (a broken text): they do not count.
        const Rendered r = renderTexts({{{0, text}, {2, "broken"}, {4, text}}, {}, 6});
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.samples.size(), 6u * 64);
        // count rises by 1 a sample from 0. tally adds 1 to state and 2 to memory before it writes
        // their sum, so it rises by 3 and its first sample is already 3.
        const float step = text == count ? 1.0f : 3.0f;
        const float first = text == count ? 0.0f : 3.0f;
        for (size_t t = 0; t < r.samples.size(); ++t) {
            // The 128 silent samples are taken off: at sample 256, ran is 128, so count gives 128
            // and tally 3 + 3 * 128 = 387. After a reset they would give 0 and 3.
            const size_t ran = t < 128 ? t : t - 128; // samples run before
            ASSERT_EQ(r.samples[t], t >= 128 && t < 256 ? 0.0f : first + step * float(ran)) << t;
        }
    }
}

// The memory holds one second of samples, so its size must follow the rate of the render. Integers
// of this size are exact in float, so equality holds.
TEST(OfflineUnit, MemorySizeIsTheServersRate) {
    const std::string size = textWriting("  %y = sitofp i32 %memorySize to float\n");
    for (int32_t rate : {44100, 48000, 96000}) {
        const Rendered r = renderTexts({{{0, size}}, {}, 2, rate});
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.samples.size(), 128u);
        for (float y : r.samples)
            ASSERT_EQ(y, float(rate));
    }
}

// A synth `name` of one Vorbel unit on `input`, written to bus 0.
SynthDef unitOn(const std::string& name, bool controlInput, float constant, int& unitIndex) {
    SynthDef def(name);
    UGenInput input = UGenInput::constant(constant);
    // The control replaces the constant, which is then unused. It starts at 0.5 and can be set by
    // the name "level" while the synth plays.
    if (controlInput) input = UGenInput::of(def.addControls(Rate::Control, {{"level", 0.5f}}));
    // The index goes back to the caller because scoreFor needs it to address the text to this
    // unit.
    unitIndex = def.add("Vorbel", Rate::Audio, {input});
    def.add("Out", Rate::Audio, {UGenInput::constant(0), UGenInput::of(unitIndex)}, 0);
    return def;
}

// Both runs play the same SynthDef and score and differ only in the pool size. With too little
// memory the render must still finish: the unit outputs silence and says so, then reports the text
// it ignores.
TEST(OfflineUnit, APoolTooSmallForTheBuffersLeavesTheUnitSilent) {
    int unit;
    const SynthDef def = unitOn("small-pool", false, 0.75f, unit);
    struct Case {
        int poolKiB;
        std::string out;
        float level;
    };
    // One second at 48 kHz is 187.5 KiB.
    const Case cases[] = {
        {64,
         kBanner + "Vorbel: no real-time memory for the unit's buffers; this unit stays silent\n"
                   "Vorbel: this unit has no buffers and stays silent; \"newir\" ignored\n",
         0.0f},
        {1024, kBanner, 0.75f},
    };
    for (const Case& c : cases) {
        vorbel::scclient::NrtRun run;
        run.realTimeMemoryKiB = c.poolKiB;
        const Rendered r = runScore(def, scoreFor(def.name(), unit, passThrough(), 4), run);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.out, c.out) << "-m " << c.poolKiB;
        ASSERT_EQ(r.samples.size(), 4u * 64);
        // Starts at sample 64 because the text arrives with block 1. From there passThrough gives
        // the constant input, 0.75, if the unit has its buffers.
        for (size_t t = 64; t < r.samples.size(); ++t)
            ASSERT_EQ(r.samples[t], c.level) << "-m " << c.poolKiB << ", sample " << t;
    }
}

// The server keeps a constant input as a single float, while passThrough reads in[0] to in[63].
// Only a block filled with the value gives 0.75 in all 64 samples.
TEST(OfflineUnit, AConstantFirstInputArrivesAsABlockOfItsValue) {
    int unit;
    const SynthDef def = unitOn("constant-input", false, 0.75f, unit);
    const Rendered r = runScore(def, scoreFor(def.name(), unit, passThrough(), 4), {});
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.samples.size(), 4u * 64);
    for (size_t t = 0; t < r.samples.size(); ++t)
        ASSERT_EQ(r.samples[t], t < 64 ? 0.0f : 0.75f) << t;
}

// As with a constant, the server holds one float for a control-rate input, but here it can change
// from block to block, so the block must be filled again with the current value.
TEST(OfflineUnit, AControlRateFirstInputArrivesAsABlockOfItsCurrentValue) {
    int unit;
    const SynthDef def = unitOn("control-input", true, 0.0f, unit);
    std::vector<std::pair<uint64_t, OscMessage>> set;
    // Node 1000 is the synth that scoreFor starts, and "level" is the control made by unitOn.
    set.emplace_back(3, std::move(OscMessage("/n_set").add(1000).add("level").add(0.25f)));
    const Rendered r =
        runScore(def, scoreFor(def.name(), unit, passThrough(), 5, std::move(set)), {});
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.samples.size(), 5u * 64);
    // Sample 191 is still 0.5 and sample 192, the first of block 3, is already 0.25: the value
    // steps at the block's edge, and a ramp between the two would fail.
    for (size_t t = 0; t < r.samples.size(); ++t)
        ASSERT_EQ(r.samples[t], t < 64 ? 0.0f : t < 3 * 64 ? 0.5f : 0.25f) << t;
}

} // namespace
} // namespace offline_test
