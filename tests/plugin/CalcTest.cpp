// The calc function: silence or one call per block, and the sample counter.
#include "PluginTestSupport.h"

#include "FloatingPointControl.h"

#include <cmath>
#include <cstring>

namespace plugin_test {
namespace {

// Writes the sampleCount it was given into out[0..1] and counts its calls
// in state[0]; out[2] gets the block length it was given, in[0] in out[3].
const char* kProbe = R"(
define void @my_dsp(i32 %n, ptr %in, ptr %out, i64 %count, ptr %mem, i32 %ms, ptr %st, i32 %ss) {
  store i64 %count, ptr %out
  %calls = load i32, ptr %st
  %calls1 = add i32 %calls, 1
  store i32 %calls1, ptr %st
  %slot2 = getelementptr i32, ptr %out, i32 2
  store i32 %n, ptr %slot2
  %x = load float, ptr %in
  %slot3 = getelementptr float, ptr %out, i32 3
  store float %x, ptr %slot3
  ret void
}
)";

// kProbe stores the 64-bit count over the first two floats of the output. Copying the bytes reads
// it back without treating float memory as an integer.
int64_t countPassed(const float* out)
{
    int64_t count;
    std::memcpy(&count, out, sizeof count);
    return count;
}

// Meaningful only for a unit that runs kProbe, which adds one here per call. The state outlives a
// recompile, so the number goes on across texts.
int32_t calls(const Vorbel* unit) { return static_cast<int32_t>(unit->state[0]); }

class Calc : public PluginTest {};

TEST_F(Calc, CountStartsAtZeroHoweverManySilentBlocksCameFirst)
{
    Vorbel* unit = make();
    // The seven silent blocks add nothing. The first calling block is passed 0, and 64 is added
    // for it, so the counter then stands at 64.
    host().runBlocks(7);
    ASSERT_EQ(sendIr(unit, kProbe), "");
    EXPECT_EQ(countPassed(out(unit)), 0);
    EXPECT_EQ(unit->sampleCount, 64);
}

TEST_F(Calc, CountsOnlyBlocksInWhichAFunctionRan)
{
    Vorbel* unit = make();
    ASSERT_EQ(sendIr(unit, kProbe, 4), ""); // 4 calling blocks
    // The hold keeps the second compile from starting, which makes the length of the silent
    // stretch exactly the five blocks run below.
    host().holdNonRealTime();
    host().sendUnitCommand(&unit->unit, "newir", irMessage(kProbe));
    host().runBlocks(5); // silent while the compile waits
    host().releaseNonRealTime();
    host().runBlocks(6); // 6 more calling blocks; the first passes 4 * 64
    EXPECT_EQ(calls(unit), 10);
    // 4 + 6 calling blocks of 64 samples make 640, and the five silent ones are left out. The last
    // call got the count before its own block was added, 576.
    EXPECT_EQ(unit->sampleCount, 640);
    EXPECT_EQ(countPassed(out(unit)), 640 - 64);
}

TEST_F(Calc, CountCarriesIntoItsUpperHalf)
{
    Vorbel* unit = make();
    ASSERT_EQ(sendIr(unit, kProbe), "");
    // The first block is passed 2^32 - 64 and the second 2^32, whose lower half is all zero. A
    // count cut to 32 bits would arrive as 0.
    unit->sampleCount = (int64_t(1) << 32) - 64;
    host().runBlocks(2);
    EXPECT_EQ(countPassed(out(unit)), int64_t(1) << 32);
    EXPECT_EQ(unit->sampleCount, (int64_t(1) << 32) + 64);
}

TEST_F(Calc, ReadyMustBeExactlyOne)
{
    Vorbel* unit = make();
    ASSERT_EQ(sendIr(unit, constantDsp(1.0f)), "");
    ASSERT_EQ(out(unit)[5], 1.0f);
    // A test for merely non-zero would still call the function here. Calc has to fall silent
    // instead, and the counter stays at the 64 of the one block that ran.
    unit->ready = 2;
    host().runBlocks(1);
    EXPECT_EQ(out(unit)[5], 0.0f);
    EXPECT_EQ(unit->sampleCount, 64);
}

TEST_F(Calc, BlockLengthZeroInBothModes)
{
    // Both units are released at the end of each pass, so none made in one mode is still running
    // in the other.
    for (auto mode : {vorbel::host::SchedulingMode::Deterministic,
                      vorbel::host::SchedulingMode::Live}) {
        host().setMode(mode);
        Vorbel* silent = make();
        Vorbel* calling = make();
        ASSERT_EQ(sendIr(calling, kProbe), "");
        const int64_t before = calling->sampleCount;
        // A marker that neither silence nor the probe would produce, so that any write shows.
        out(silent)[0] = 42.0f;
        host().runBlocks(3, 0);
        EXPECT_EQ(out(silent)[0], 42.0f) << "nothing written in a block of 0";
        // One block from sendIr and three of length 0 make 4 calls. The sample counter grows by
        // the block length, so these three add nothing to it.
        EXPECT_EQ(calls(calling), 4) << "still called, with 0";
        EXPECT_EQ(reinterpret_cast<int32_t*>(out(calling))[2], 0);
        EXPECT_EQ(calling->sampleCount, before);
        release(silent);
        release(calling);
    }
}

TEST_F(Calc, OnlyTheFirstInputAndOutputAreUsed)
{
    Vorbel* unit = make({2, 2, std::nullopt});
    const float untouched = out(unit, 1)[0];
    in(unit, 0)[0] = 0.25f;
    in(unit, 1)[0] = 0.75f;
    // A silent block runs before the text arrives, so the check on the second output covers
    // silence as well as calling.
    host().runBlocks(1);
    ASSERT_EQ(sendIr(unit, kProbe), "");
    EXPECT_EQ(out(unit)[3], 0.25f);
    // Comparing the bytes also works if the fill pattern is a NaN, which would not equal itself as
    // a float.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(std::memcmp(&out(unit, 1)[i], &untouched, 4), 0);
}

TEST_F(Calc, UnitWithoutInputOrOutputNeverCallsTheFunction)
{
    Vorbel* noInput = make({0, 1, std::nullopt});
    Vorbel* noOutput = make({1, 0, std::nullopt});
    // Compiling does not depend on the buffers: both texts succeed without a message, and it is
    // calc that then leaves the function uncalled.
    ASSERT_EQ(sendIr(noInput, kProbe), "");
    ASSERT_EQ(sendIr(noOutput, kProbe, 3), "");
    EXPECT_EQ(calls(noInput), 0);
    EXPECT_EQ(calls(noOutput), 0);
    EXPECT_EQ(out(noInput)[0], 0.0f) << "silence where there is an output";
}

// Copies its input to its output.
const char* kCopyInput = R"(
define void @my_dsp(i32 %n, ptr %in, ptr %out) {
entry:
  %any = icmp sgt i32 %n, 0
  br i1 %any, label %loop, label %done
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  %from = getelementptr float, ptr %in, i32 %i
  %to = getelementptr float, ptr %out, i32 %i
  %x = load float, ptr %from
  store float %x, ptr %to
  %next = add i32 %i, 1
  %more = icmp slt i32 %next, %n
  br i1 %more, label %loop, label %done
done:
  ret void
}
)";

// An audio input is passed on as it is, without a block of the unit's own
// (control-rate and constant inputs are tested in the real server).
TEST_F(Calc, AudioFirstInputIsHandedOverAsItIs)
{
    Vorbel* unit = make();
    ASSERT_EQ(sendIr(unit, kCopyInput, 0), "");
    for (int i = 0; i < 64; ++i) in(unit)[i] = static_cast<float>(i);
    host().runBlocks(1);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out(unit)[i], static_cast<float>(i));
    EXPECT_EQ(unit->inputBlock, nullptr);
}

// A text that changes the floating-point control state must not change it
// for the audio thread: later texts and the server's own units rely on it.
struct ControlChange {
    const char* name;
    const char* text;
};
void PrintTo(const ControlChange& change, std::ostream* os) { *os << change.name; }

class FloatingPointState : public PluginTest, public testing::WithParamInterface<ControlChange> {};

TEST_P(FloatingPointState, IsTheAudioThreadsAgainAfterEachCall)
{
    const FloatingPointControl before = currentFloatingPointControl();
    Vorbel* unit = make();
    ASSERT_EQ(sendIr(unit, GetParam().text, 2), "");
    const FloatingPointControl after = currentFloatingPointControl();
    EXPECT_EQ(after.mxcsr, before.mxcsr);
    EXPECT_EQ(after.x87, before.x87);

    // 0/0 at run time: with exceptions unmasked this would be SIGFPE.
    ASSERT_EQ(sendIr(unit, R"(
define void @my_dsp(i32 %n, ptr %in, ptr %out) {
  %x = load float, ptr %in
  %q = fdiv float %x, %x
  store float %q, ptr %out
  ret void
}
)"),
              "");
    EXPECT_TRUE(std::isnan(out(unit)[0]));
}

INSTANTIATE_TEST_SUITE_P(
    Calc, FloatingPointState,
    testing::Values(
        ControlChange{"RoundingModeSetTowardZero", R"(
declare void @llvm.set.rounding(i32)
define void @my_dsp(i32 %n, ptr %in, ptr %out) {
  call void @llvm.set.rounding(i32 0)
  ret void
}
)"},
        ControlChange{"SseExceptionsUnmasked", R"(
define void @my_dsp(i32 %n, ptr %in, ptr %out) {
  %csr = alloca i32
  store i32 0, ptr %csr
  call void asm sideeffect "ldmxcsr $0", "*m"(ptr elementtype(i32) %csr)
  ret void
}
)"},
        ControlChange{"X87ControlWordChanged", R"(
define void @my_dsp(i32 %n, ptr %in, ptr %out) {
  %cw = alloca i16
  store i16 3072, ptr %cw
  call void asm sideeffect "fldcw $0", "*m"(ptr elementtype(i16) %cw)
  ret void
}
)"}),
    [](const testing::TestParamInfo<ControlChange>& info) { return std::string(info.param.name); });

} // namespace
} // namespace plugin_test
