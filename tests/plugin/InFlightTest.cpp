// Compiles still in flight when their unit is freed or gets another text.
#include "PluginTestSupport.h"

#include <random>

namespace plugin_test {
namespace {

class InFlight : public PluginTest {};

TEST_F(InFlight, UnitFreedBeforeItsCompileFinishes)
{
    // The first pass frees the unit while its compile has not begun, the second when stage 2 is
    // done but stage 3 is still to come.
    for (int freedAfterStage2 = 0; freedAfterStage2 < 2; ++freedAfterStage2) {
        Vorbel* unit = make();
        host().holdNonRealTime();
        ASSERT_TRUE(host().sendUnitCommand(&unit->unit, "newir", irMessage(constantDsp(1.0f))));
        if (freedAfterStage2) {
            ASSERT_EQ(host().releaseStage2(1), 1u);
        }
        release(unit);
        // A new unit may well get the freed record; the old command must not
        // make it ready.
        Vorbel* next = make();
        // The command now runs the rest of its stages, although the unit it was sent to is gone.
        host().releaseNonRealTime();
        host().finishCommands();
        host().runBlocks(1);
        EXPECT_EQ(next->ready, 0);
        EXPECT_EQ(out(next)[0], 0.0f);
        // The orphaned command must still run to its end; otherwise its real-time memory would
        // never come back.
        EXPECT_EQ(host().commandsInFlight(), 0u);
        release(next);
    }
}

TEST_F(InFlight, TheLatestTextDecides)
{
    // Each case is one order of events between two texts sent to the same unit. The second text
    // decides in all of them, even when it fails to compile, so the expected value is its 2.0, or
    // 0.0 for silence.
    struct Case {
        const char* name;
        size_t stage2BeforeSecondText; // of the first text
        bool completeBetween;          // run the first's stage 3 before the second's stage 2
        bool secondFails;
        float expected;
    } cases[] = {
        {"both compiled, then both completed", 0, false, false, 2.0f},
        {"first completed before second compiled", 0, true, false, 2.0f},
        {"first compiled before second arrived", 1, false, false, 2.0f},
        {"second fails", 0, true, true, 0.0f},
    };
    const std::string broken = "define void @my_dsp( {\n";
    for (const Case& c : cases) {
        Vorbel* unit = make();
        // Holding the compile stage and the completions separately lets the test choose how far
        // the first text gets before the second one arrives.
        host().holdNonRealTime();
        host().holdCompletions();
        ASSERT_TRUE(host().sendUnitCommand(&unit->unit, "newir", irMessage(constantDsp(1.0f))));
        host().releaseStage2(c.stage2BeforeSecondText);
        ASSERT_TRUE(host().sendUnitCommand(&unit->unit, "newir",
                                           irMessage(c.secondFails ? broken : constantDsp(2.0f))));
        if (c.completeBetween) {
            // If no stage 2 was released above, exactly one is released here, so the first text
            // compiles and completes while the second still waits. Stage 3 of the first then has
            // to see that a newer text has arrived.
            host().releaseStage2(c.stage2BeforeSecondText ? 0 : 1);
            host().runCompletions();
            EXPECT_EQ(unit->ready, 0) << c.name << ": the first text is superseded";
            host().runBlocks(1);
            EXPECT_EQ(out(unit)[0], 0.0f) << c.name;
        }
        // The broken text reports its failure only once the holds are lifted, so the capture
        // begins here. Lifting them also leaves the next case with nothing held.
        testing::internal::CaptureStdout();
        host().releaseNonRealTime();
        host().releaseCompletions();
        host().finishCommands();
        host().runBlocks(1);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out(unit)[0], c.expected) << c.name;
        EXPECT_EQ(unit->ready, c.secondFails ? 0 : 1) << c.name;
        if (c.secondFails) {
            EXPECT_NE(printed.find("failure in llvm, dsp offline!!!!!!"), std::string::npos);
        }
        release(unit);
    }
}

// Many units, texts and frees, with the compile thread working alongside
// the paced real-time loop.
TEST_F(InFlight, LiveStress)
{
    host().setMode(vorbel::host::SchedulingMode::Live);
    // The fixed seed makes the choice of units, delays and victims the same in every run. Only the
    // timing between the threads varies.
    std::mt19937 random(7);
    std::vector<Vorbel*> units;
    for (int i = 0; i < 8; ++i) units.push_back(make());
    testing::internal::CaptureStdout();
    int texts = 0;
    for (int round = 0; round < 30; ++round) {
        for (int i = 0; i < 10; ++i, ++texts) {
            Vorbel* unit = units[random() % units.size()];
            // One text in 17 is broken, 18 of the 300, so failures mix with the constants 0 to 4.
            std::string text = (texts % 17 == 5) ? "define void @my_dsp( {\n"
                                                 : constantDsp(float(texts % 5));
            // The delay is 0 to 3 blocks, within the four blocks run below, so the texts are due
            // before a unit of this round is freed.
            ASSERT_TRUE(host().scheduleUnitCommand(host().blocksRun() + random() % 4, &unit->unit,
                                                   "newir", irMessage(text)));
        }
        host().runBlocks(4);
        // Free a unit with its compiles most likely still in flight.
        size_t victim = random() % units.size();
        release(units[victim]);
        // The slot is filled again at once, so there are eight live units to pick from in each
        // round.
        units[victim] = make();
    }
    host().finishCommands();
    host().runBlocks(2);
    testing::internal::GetCapturedStdout();
    EXPECT_GE(texts, 300);
    // Which text a unit ends with depends on the random picks, so only the form of the flag is
    // checked. The leaks, bad frees and thread errors that this test is after are counted in
    // TearDown.
    for (Vorbel* unit : units) EXPECT_TRUE(unit->ready == 0 || unit->ready == 1);
}

} // namespace
} // namespace plugin_test
