// Construction and destruction: buffers, sizes, the command, the calc function.
#include "PluginTestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plugin_test {
namespace {

using vorbel::host::AllocEvent;
using vorbel::host::DefineCall;
using vorbel::host::UnitCommandDefinition;

class UnitLife : public PluginTest {};

TEST_F(UnitLife, MemoryIsOneSecondAtTheUnitsOwnRate)
{
    struct Case {
        double rate;
        int32_t slots;
    } cases[] = {{44100.0, 44100}, {48000.9, 48000}, {689.0625, 689}, {1.0, 1}};
    for (const Case& c : cases) {
        host().clearLogs();
        Vorbel* unit = make({1, 1, c.rate});
        EXPECT_EQ(unit->memorySize, c.slots) << c.rate;
        EXPECT_EQ(unit->stateSize, 100);
        std::vector<AllocEvent> events = host().allocEvents();
        // Exactly two allocations, because an audio-rate input needs no block of its own; the last
        // test of this file covers the input that does.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].kind, AllocEvent::Alloc);
        EXPECT_EQ(events[0].size, size_t(c.slots) * 4) << "memory comes first";
        EXPECT_EQ(events[0].ptr, unit->memory);
        // 100 state values of 4 bytes each.
        EXPECT_EQ(events[1].size, 400u);
        EXPECT_EQ(events[1].ptr, unit->state);
        for (const AllocEvent& event : events) EXPECT_EQ(event.world, unit->unit.mWorld);
    }
}

TEST_F(UnitLife, StartsSilentWithEverythingZeroedFromStalePool)
{
    // The pool hands out blocks full of a pattern; the record is filled too.
    Vorbel* unit = make({1, 1, 48000.0});
    EXPECT_EQ(unit->sampleCount, 0);
    EXPECT_EQ(unit->ready, 0);
    // The calc function is in place from the start, although nothing has been compiled; it is what
    // writes the silence checked below.
    EXPECT_EQ(reinterpret_cast<void*>(unit->unit.mCalcFunc), pluginSymbol("Vorbel_next"));
    // Counts the stale values instead of asserting on each slot, so a failure reports one number
    // and not up to 48100 lines.
    size_t nonZero = 0;
    for (int32_t i = 0; i < unit->memorySize; ++i) nonZero += unit->memory[i] != 0;
    for (int32_t i = 0; i < unit->stateSize; ++i) nonZero += unit->state[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    host().runBlocks(1);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out(unit)[i], 0.0f);
}

// The server's define-unit-command entry allocates and never frees, so
// only the first unit of the process defines "newir".
TEST_F(UnitLife, OnlyTheFirstConstructionDefinesTheCommand)
{
    make();
    std::vector<UnitCommandDefinition> commands = host().unitCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].unitName, "Vorbel");
    EXPECT_EQ(commands[0].commandName, "newir");
    EXPECT_EQ(reinterpret_cast<void*>(commands[0].handler), pluginSymbol("VorbelUnitCmdFunc"));
    // The command is on record by now, so the two further units must not reach any of the server's
    // define entries.
    host().clearLogs();
    make();
    make();
    EXPECT_TRUE(host().defineCalls().empty());
}

TEST_F(UnitLife, DestructionReturnsMemoryThenState)
{
    Vorbel* unit = make();
    // Copied out first, since the unit must not be read once it has been released.
    void* memory = unit->memory;
    void* state = unit->state;
    World* world = unit->unit.mWorld;
    host().clearLogs();
    release(unit);
    std::vector<AllocEvent> events = host().allocEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, AllocEvent::Free);
    EXPECT_EQ(events[0].ptr, memory);
    EXPECT_EQ(events[1].ptr, state);
    EXPECT_EQ(events[0].world, world);
    EXPECT_EQ(events[1].world, world);
}

// A rate of 0.5 would round down to no slots, and 536870912 slots of 4 bytes make 2147483648
// bytes, one more than a signed 32-bit size can hold. NaN is listed because every ordered
// comparison with it is false, so it slips through a check written as "too small or too large".
TEST_F(UnitLife, RateOutsideWhatFitsLeavesTheUnitSilentWithoutAllocating)
{
    const double rates[] = {0.5, 0.0, -48000.0, 536870912.0, 1e12,
                            std::numeric_limits<double>::quiet_NaN()};
    for (double rate : rates) {
        host().clearLogs();
        testing::internal::CaptureStdout();
        Vorbel* unit = make({1, 1, rate});
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("stays silent"), std::string::npos) << rate << ": " << printed;
        // One line per unit, however many reasons there are to refuse the rate.
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        EXPECT_TRUE(host().allocEvents().empty()) << rate;
        EXPECT_NE(sendIr(unit, constantDsp(1.0f)), "") << "the text is refused with a line";
        EXPECT_EQ(out(unit)[0], 0.0f) << rate;
        // The text is turned down before a command is started, so no compile runs for a unit that
        // could not play the result.
        EXPECT_TRUE(host().asyncCommands().empty()) << rate;
    }
}

TEST_F(UnitLife, NoPoolMemoryForTheBuffersLeavesTheUnitSilentForGood)
{
    // Units made so far would still own blocks of the pool that is about to change size. The list
    // is emptied with them, as its pointers are no longer valid.
    for (Vorbel* unit : made) freeVorbel(unit);
    made.clear();
    // 65536 bytes, well below the 192000 that 48000 slots of 4 bytes need.
    ASSERT_TRUE(host().setRealTimePoolSize(64 * 1024));
    testing::internal::CaptureStdout();
    Vorbel* unit = make({1, 1, 48000.0}); // 192000 bytes of memory do not fit
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Vorbel: no real-time memory for the unit's buffers; this unit stays silent\n");
    EXPECT_EQ(sendIr(unit, constantDsp(1.0f)),
              "Vorbel: this unit has no buffers and stays silent; \"newir\" ignored\n");
    host().runBlocks(2);
    EXPECT_EQ(out(unit)[0], 0.0f);
    host().clearLogs();
    release(unit);
    EXPECT_TRUE(host().allocEvents().empty()) << "frees only what it allocated";
    // The host is shared by all tests of the process, so the usual pool size has to be put back.
    ASSERT_TRUE(host().setRealTimePoolSize(vorbel::host::HostSettings{}.realTimePoolBytes));
}

// This input does not run at audio rate, so the unit keeps a third buffer, one float for each of
// the block's 64 samples. It is allocated last and also freed last, after memory and state.
TEST_F(UnitLife, NonAudioInputTakesABlockOfItsOwnAfterTheBuffersAndGivesItBack)
{
    vorbel::host::UnitOptions options;
    options.inputRate = calc_BufRate;
    Vorbel* unit = make(options);
    void* block = unit->inputBlock;
    std::vector<AllocEvent> events = host().allocEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].kind, AllocEvent::Alloc);
    EXPECT_EQ(events[2].size, 64 * sizeof(float));
    EXPECT_EQ(events[2].ptr, unit->inputBlock);
    host().clearLogs();
    release(unit);
    events = host().allocEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].kind, AllocEvent::Free);
    EXPECT_EQ(events[2].ptr, block);
}

} // namespace
} // namespace plugin_test
