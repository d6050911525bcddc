// Building, running and freeing units, and the real-time allocator as a
// plug-in sees it through the table.
#include "ProbePlugin.h"
#include "StandInHost.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vorbel::host;
using probe::ProbeUnit;

namespace {

ProbeUnit* asProbe(Unit* u) {
    return reinterpret_cast<ProbeUnit*>(u);
}

class UnitHosting : public ::testing::Test {
protected:
    void SetUp() override {
        // Both are globals that outlive a test's host, so a count or handler from the test before
        // would otherwise leak into this one.
        probe::onStart = nullptr;
        probe::destructorSeen = {};
        ASSERT_TRUE(host.loadPlugin(probe::load, "probe"));
    }
    // Handlers capture a test's locals by reference, and those are gone by now. The host is
    // destroyed only after this, so it cannot reach a dangling handler.
    void TearDown() override { probe::onStart = nullptr; }

    StandInHost host;
};

TEST_F(UnitHosting, RecordsEveryDefineCallInOrder) {
    host.makeUnit("Probe");
    host.makeUnit("Probe");
    auto calls = host.defineCalls();
    // Loading leaves entries 0 and 1, and building two units adds two entries each: 2 + 2 * 2 = 6.
    // Entries 2 and 4 are therefore the same definition, made once per Probe built.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].kind, DefineCall::kUnit);
    EXPECT_EQ(calls[0].unitName, "Probe");
    EXPECT_EQ(calls[0].recordSize, sizeof(ProbeUnit));
    EXPECT_EQ(calls[0].flags, 1u);
    EXPECT_EQ(calls[0].thread, ThreadRole::Other);
    EXPECT_EQ(calls[1].unitName, "Shared");
    EXPECT_EQ(calls[1].flags, 0u);
    for (size_t i : {2u, 4u}) {
        EXPECT_EQ(calls[i].kind, DefineCall::kUnitCommand);
        EXPECT_EQ(calls[i].unitName, "Probe");
        EXPECT_EQ(calls[i].commandName, "start");
        EXPECT_EQ(calls[i].thread, ThreadRole::RealTime);
        EXPECT_EQ(calls[i].result, 0);
    }
    EXPECT_EQ(host.units().size(), 2u);
    EXPECT_EQ(host.unitCommands().size(), 2u) << "a repeated definition must replace, not add";
}

TEST_F(UnitHosting, RefusesCommandsForUnknownUnitsAndBadUnits) {
    struct Loader {
        static void load(InterfaceTable* table) {
            table->fDefineUnitCmd("Nobody", "x", [](Unit*, sc_msg_iter*) {});
            table->fDefineUnit(
                "Tiny", 1, [](Unit*) {}, nullptr, 0);
        }
    };
    // The load succeeds although both definitions in it are refused: a refusal shows only in the
    // result of its own call.
    ASSERT_TRUE(host.loadPlugin(Loader::load, "loader"));
    auto calls = host.defineCalls();
    // Entries 0 and 1 belong to the probes loaded in SetUp, so this loader's two calls are 2 and
    // 3.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_NE(calls[2].result, 0);
    EXPECT_NE(calls[3].result, 0) << "a record smaller than the header was accepted";
    EXPECT_EQ(host.makeUnit("Tiny"), nullptr);
    EXPECT_NE(host.lastError().find("Tiny"), std::string::npos);
}

TEST_F(UnitHosting, BuildsTheRecordBeforeTheConstructorRuns) {
    // 48000.9 would show a rate cut to a whole number, and 689.0625 is 44100 / 64, the rate of
    // whole blocks instead of samples.
    for (double rate : {44100.0, 48000.9, 689.0625}) {
        UnitOptions options;
        options.numInputs = 2;
        options.numOutputs = 3;
        options.sampleRate = rate;
        Unit* u = host.makeUnit("Probe", options);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->mRate->mSampleRate, rate);
        EXPECT_EQ(u->mRate->mBufLength, 64);
        EXPECT_EQ(u->mWorld, host.world());
        EXPECT_EQ(u->mNumInputs, 2u);
        EXPECT_EQ(u->mNumOutputs, 3u);
        EXPECT_TRUE(asProbe(u)->recordFilledAtCtor);
        EXPECT_TRUE(asProbe(u)->calcFuncEmptyAtCtor);
        EXPECT_TRUE(asProbe(u)->ctorOnRealTime);
        // The constructor does not touch these bytes, so they still show what the host wrote
        // before it ran.
        for (unsigned char byte : asProbe(u)->tail)
            EXPECT_EQ(byte, kUnitRecordFill);
    }
    EXPECT_EQ(host.makeUnit("Probe")->mRate->mSampleRate, 48000.0) << "the host rate is the default";
}

TEST_F(UnitHosting, KeepsInputsApartFromOutputsOnlyWhenTheFlagSaysSo) {
    UnitOptions two{2, 2, {}};
    Unit* apart = host.makeUnit("Probe", two);
    Unit* shared = host.makeUnit("Shared", two);
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t o = 0; o < 2; ++o) {
            // Two 64-sample buffers are disjoint when one ends at or before the start of the
            // other. All four pairs are tried, as a single overlap would let an output overwrite
            // an input not yet read.
            const float* in = apart->mInBuf[i];
            const float* out = apart->mOutBuf[o];
            EXPECT_TRUE(in + 64 <= out || out + 64 <= in) << "input " << i << " output " << o;
        }
    EXPECT_EQ(shared->mOutBuf[0], shared->mInBuf[0]);

    float fill;
    // The fill is a byte value, so the float to compare with is built from the same bytes. The
    // equality below can hold only while that pattern is not a NaN.
    std::memset(&fill, kOutputBufferFill, sizeof fill);
    // The last sample of the last buffer is looked at, to show that the filling reaches the end:
    // outputs start with the pattern, inputs with silence.
    EXPECT_EQ(apart->mOutBuf[1][63], fill);
    EXPECT_EQ(apart->mInBuf[1][63], 0.0f);
}

TEST_F(UnitHosting, RunsBlocksInCreationOrderWithTheGivenLength) {
    // Set before the unit is built, so that its buffers hold 128 samples and sample 64 can be read
    // after a block of only 64.
    host.setBlockSize(128);
    Unit* u = host.makeUnit("Probe");
    asProbe(u)->level = 0.5f;
    host.inputBuffer(u, 0)[3] = 1.0f;
    host.runBlocks(1, 64);
    // Input 1.0 plus level 0.5 gives 1.5. Sample 63 has silent input, so it holds the level alone.
    EXPECT_EQ(host.outputBuffer(u, 0)[3], 1.5f);
    EXPECT_EQ(host.outputBuffer(u, 0)[63], 0.5f);
    float fill;
    std::memset(&fill, kOutputBufferFill, sizeof fill);
    EXPECT_EQ(host.outputBuffer(u, 0)[64], fill) << "wrote past the block length";

    // A block of length 0 still calls the calc function, so the count goes from 1 to 3.
    host.runBlocks(2, 0);
    EXPECT_EQ(asProbe(u)->calcCalls, 3);
    EXPECT_EQ(asProbe(u)->lastBlockLength, 0);
    EXPECT_EQ(host.blocksRun(), 3u);
    // The block size is the upper limit for a given length: 129 is one more than 128.
    EXPECT_THROW(host.runBlocks(1, 129), std::invalid_argument);
}

TEST_F(UnitHosting, AllowsUnitsWithoutInputsOrOutputs) {
    Unit* u = host.makeUnit("Probe", UnitOptions{0, 0, {}});
    ASSERT_NE(u, nullptr);
    // The pointer arrays exist even when they have no entries; only asking for a buffer by index
    // is an error.
    EXPECT_NE(u->mInBuf, nullptr);
    EXPECT_NE(u->mOutBuf, nullptr);
    host.runBlocks(1);
    EXPECT_EQ(asProbe(u)->calcCalls, 1);
    EXPECT_THROW(host.inputBuffer(u, 0), std::out_of_range);
}

TEST_F(UnitHosting, FreeingRunsTheDestructorOnTheIntactRecord) {
    Unit* u = host.makeUnit("Probe");
    Unit* other = host.makeUnit("Probe");
    // Written after construction, so finding 0.25 in the destructor proves that it saw the live
    // record and not a refilled or cleared one.
    asProbe(u)->level = 0.25f;
    host.freeUnit(u);
    EXPECT_EQ(probe::destructorSeen.calls, 1);
    EXPECT_EQ(probe::destructorSeen.lastLevel, 0.25f);
    EXPECT_TRUE(probe::destructorSeen.onRealTime);
    host.runBlocks(1);
    EXPECT_EQ(asProbe(other)->calcCalls, 1);
    // The host no longer knows this unit, so a second free throws, whereas an unknown unit name
    // only gives null.
    EXPECT_THROW(host.freeUnit(u), std::invalid_argument);
    EXPECT_EQ(host.makeUnit("Nothing"), nullptr);
}

TEST_F(UnitHosting, UnitCommandsSeeTypedAndOldStyleMessages) {
    Unit* u = host.makeUnit("Probe");
    std::vector<std::string> got;
    std::vector<bool> typed;
    // The handler has finished when sendUnitCommand returns, which is why the test reads these
    // vectors without a lock.
    probe::onStart = [&](Unit* unit, sc_msg_iter* args) {
        EXPECT_EQ(unit, u);
        EXPECT_TRUE(host.isRealTimeThread());
        // An old-style message carries no type tags, and the null pointer is how a handler can
        // tell.
        typed.push_back(args->tags != nullptr);
        const char* s = args->gets();
        got.push_back(s ? s : "(none)");
    };
    EXPECT_TRUE(host.sendUnitCommand(u, "start", Message::typed().addString("one")));
    EXPECT_TRUE(host.sendUnitCommand(u, "start", Message::untyped().addString("two")));
    // The argument is an int, so gets() finds no string and returns null, recorded as "(none)".
    EXPECT_TRUE(host.sendUnitCommand(u, "start", Message::typed().addInt(1)));
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "(none)"}));
    EXPECT_EQ(typed, (std::vector<bool>{true, false, true}));
    EXPECT_FALSE(host.sendUnitCommand(u, "stop", Message::typed()));
    EXPECT_FALSE(host.isRealTimeThread());
}

TEST_F(UnitHosting, RealTimeAllocatorLogsAndRunsDry) {
    // With 4096 bytes, the blocks of 1000 and 3 fit and the request for 8192 cannot.
    ASSERT_TRUE(host.setRealTimePoolSize(4096));
    Unit* u = host.makeUnit("Probe");
    const InterfaceTable* t = probe::table();
    std::vector<void*> got;
    std::vector<unsigned char> handedOut;
    probe::onStart = [&](Unit* unit, sc_msg_iter*) {
        got.push_back(t->fRTAlloc(unit->mWorld, 1000));
        got.push_back(t->fRTAlloc(unit->mWorld, 8192)); // more than the pool
        got.push_back(t->fRTAlloc(unit->mWorld, 3));
        // The bytes are copied before the free below, after which the block must not be read.
        handedOut.assign(static_cast<unsigned char*>(got[2]),
                         static_cast<unsigned char*>(got[2]) + 3);
        t->fRTFree(unit->mWorld, got[0]);
        t->fRTFree(unit->mWorld, got[2]);
    };
    host.sendUnitCommand(u, "start", Message::typed());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NE(got[0], nullptr);
    EXPECT_EQ(got[1], nullptr);
    EXPECT_EQ(handedOut, std::vector<unsigned char>(3, kRealTimeBlockFill));

    auto events = host.allocEvents();
    // Three allocations and two frees: the refused one is logged too, with a null pointer, and
    // building the unit adds nothing. A free reports the size of its block, though fRTFree is not
    // given one.
    ASSERT_EQ(events.size(), 5u);
    const AllocEvent::Kind kinds[] = {AllocEvent::Alloc, AllocEvent::Alloc, AllocEvent::Alloc,
                                      AllocEvent::Free, AllocEvent::Free};
    const size_t sizes[] = {1000, 8192, 3, 1000, 3};
    const void* ptrs[] = {got[0], nullptr, got[2], got[0], got[2]};
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, kinds[i]) << i;
        EXPECT_EQ(events[i].size, sizes[i]) << i;
        EXPECT_EQ(events[i].ptr, ptrs[i]) << i;
        EXPECT_EQ(events[i].world, host.world()) << i;
        if (i) {
            EXPECT_LT(events[i - 1].sequence, events[i].sequence);
        }
    }
    EXPECT_EQ(host.liveBlockCount(), 0u);
    EXPECT_EQ(host.realTimeThreadViolations(), 0u);
}

TEST_F(UnitHosting, AllocatorRefusesCallsOffTheRealTimeThread) {
    const InterfaceTable& t = StandInHost::interfaceTable();
    // The test body runs outside the real-time role, so each of the three calls counts as one
    // violation, even the free of a null pointer. None of them reaches the allocation log.
    EXPECT_EQ(t.fRTAlloc(host.world(), 16), nullptr);
    t.fRTFree(host.world(), nullptr);
    EXPECT_EQ(t.fDoAsynchronousCommand(host.world(), nullptr, "", nullptr, nullptr, nullptr, nullptr,
                               nullptr, 0, nullptr),
              -1);
    EXPECT_EQ(host.realTimeThreadViolations(), 3u);
    EXPECT_TRUE(host.allocEvents().empty());
}

TEST_F(UnitHosting, CountsFreesOfForeignPointers) {
    Unit* u = host.makeUnit("Probe");
    int local = 0;
    // The address of a local never came from the pool, so the host must count this free and leave
    // the memory alone.
    probe::onStart = [&](Unit* unit, sc_msg_iter*) { probe::table()->fRTFree(unit->mWorld, &local); };
    host.sendUnitCommand(u, "start", Message::typed());
    EXPECT_EQ(host.invalidFrees(), 1u);
}

} // namespace
