// Asynchronous commands: stage order, threads, skipping, scheduling modes
// and the hooks that hold the non-real-time queue.
#include "ProbePlugin.h"
#include "StandInHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vorbel::host;

namespace {

// What one command's stages do and what they saw.
struct Script {
    // Zero makes the stage return false, which ends the command's normal course; other values let
    // it go on.
    int stage2Result = 1;
    int stage3Result = 1;
    int stage4Result = 1;
    int stage2SleepMs = 0;
    const std::atomic<bool>* stage2Gate = nullptr; // stage 2 waits until it is true
    probe::ProbeUnit* levelTarget = nullptr;       // stage 3 sets its level to 1
    // Slots 0 to 3 belong to stage 2, stage 3, stage 4 and cleanup. A slot that is still null
    // means that function did not run.
    World* seenWorld[4] = {};
    void* seenData[4] = {};
    // Set together with `mostActive` or not at all: stage 2 tests only this pointer before it uses
    // both.
    std::atomic<int>* active = nullptr; // stage 2s running at once
    std::atomic<int>* mostActive = nullptr;
};

// The command's data pointer is the test's own Script, so a Script must outlive the command
// started over it.
Script* script(void* data) {
    return static_cast<Script*>(data);
}

// Counts itself in before it sleeps or waits at the gate and out afterwards, so two stage 2s that
// overlap are seen as 2.
bool stage2(World* w, void* d) {
    Script* s = script(d);
    s->seenWorld[0] = w;
    s->seenData[0] = d;
    if (s->active) {
        int now = ++*s->active;
        int most = s->mostActive->load();
        // Raises the recorded maximum without losing a higher one from another thread. A failed
        // exchange reloads `most`, and the loop ends once that is at least `now`.
        while (now > most && !s->mostActive->compare_exchange_weak(most, now)) {
        }
    }
    if (s->stage2SleepMs) std::this_thread::sleep_for(std::chrono::milliseconds(s->stage2SleepMs));
    while (s->stage2Gate && !s->stage2Gate->load())
        std::this_thread::yield();
    if (s->active) --*s->active;
    return s->stage2Result != 0;
}
bool stage3(World* w, void* d) {
    script(d)->seenWorld[1] = w;
    script(d)->seenData[1] = d;
    // Writes through a plain pointer, so a test that sets `levelTarget` has to keep that unit
    // alive until stage 3 has run.
    if (script(d)->levelTarget) script(d)->levelTarget->level = 1.0f;
    return script(d)->stage3Result != 0;
}
bool stage4(World* w, void* d) {
    script(d)->seenWorld[2] = w;
    script(d)->seenData[2] = d;
    return script(d)->stage4Result != 0;
}
// Only records the call; the Script belongs to the test, so there is nothing to free.
void cleanup(World* w, void* d) {
    script(d)->seenWorld[3] = w;
    script(d)->seenData[3] = d;
}

// The functions a command is started with. A test sets one to nullptr to start a command that
// lacks that stage.
struct Stages {
    AsyncStageFn s2 = stage2, s3 = stage3, s4 = stage4;
    AsyncFreeFn clean = cleanup;
};

// Gives each test its own host with one "Probe" unit. Tests start commands through that unit's
// "start" command and then compare the host's event log with what the Scripts saw.
class AsyncCommands : public ::testing::Test {
protected:
    explicit AsyncCommands(HostSettings settings = {}) : host(settings) {}
    void SetUp() override {
        probe::onStart = nullptr;
        // Loading comes before `makeUnit` because it is the plug-in that defines "Probe".
        ASSERT_TRUE(host.loadPlugin(probe::load, "probe"));
        unit = host.makeUnit("Probe");
    }
    void TearDown() override {
        // Released before finishing because a test may end with the queue still held, as
        // HeldQueueIsReleasedStepByStep does.
        host.releaseNonRealTime();
        host.finishCommands();
        probe::onStart = nullptr;
    }

    // Makes the next "start" start a command over `s`; returns what
    // doAsyncCommand returned.
    int start(Script& s, Stages stages = {}, const char* name = "", void* reply = nullptr) {
        int result = 0;
        // The hook refers to this function's locals, so it is cleared again before `start`
        // returns. `sendUnitCommand` has to run it in between for `result` to be filled in.
        probe::onStart = [&](Unit* u, sc_msg_iter*) {
            result = probe::table()->fDoAsynchronousCommand(u->mWorld, reply, name, &s, stages.s2, stages.s3,
                                                    stages.s4, stages.clean, 0, nullptr);
        };
        host.sendUnitCommand(unit, "start", Message::typed());
        probe::onStart = nullptr;
        return result;
    }

    // Picks one command's events out of the shared log and keeps their order. Ids count from 1 in
    // the order commands were started.
    std::vector<Stage> stagesOf(uint64_t id) const {
        std::vector<Stage> out;
        for (auto& e : host.stageEvents())
            if (e.commandId == id) out.push_back(e.stage);
        return out;
    }

    StandInHost host;
    Unit* unit = nullptr;
};

TEST_F(AsyncCommands, StagesRunInOrderOnTheirThreadsWithTheArgumentsGiven) {
    Script s;
    // The five characters of "/done" are padded with zeros to 8 bytes, as OSC pads strings to a
    // multiple of four.
    const char completion[8] = {'/', 'd', 'o', 'n', 'e', 0, 0, 0};
    std::vector<char> delivered;
    host.setCompletionMessageHandler(
        [&](const char* data, int size) { delivered.assign(data, data + size); });
    int reply = 0;
    // Calls the table directly because `start` passes no completion message.
    probe::onStart = [&](Unit* u, sc_msg_iter*) {
        probe::table()->fDoAsynchronousCommand(u->mWorld, &reply, "cmd", &s, stage2, stage3, stage4, cleanup,
                                       8, const_cast<char*>(completion));
    };
    host.sendUnitCommand(unit, "start", Message::typed());
    host.runBlocks(1);

    auto events = host.stageEvents();
    // The completion message goes out after stage 3 and before stage 4.
    const Stage order[] = {Stage::Stage2, Stage::Stage3, Stage::CompletionMessage, Stage::Stage4,
                           Stage::Cleanup};
    // Has to be an ASSERT, since the loop below indexes five events.
    ASSERT_EQ(events.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(events[i].stage, order[i]) << i;
        EXPECT_EQ(events[i].commandId, 1u);
        bool nrt = i == 0;
        EXPECT_EQ(events[i].thread, nrt ? ThreadRole::NonRealTime : ThreadRole::RealTime) << i;
        // In the default mode real-time work is done on the thread that calls `runBlocks`, here
        // the test's own.
        EXPECT_EQ(events[i].threadId,
                  nrt ? host.nonRealTimeThreadId() : std::this_thread::get_id());
    }
    EXPECT_NE(host.nonRealTimeThreadId(), std::this_thread::get_id());
    // Four and not five: the completion message is handled by the host and calls none of the
    // Script's functions.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.seenWorld[i], host.world()) << i;
        EXPECT_EQ(s.seenData[i], &s) << i;
    }
    EXPECT_EQ(delivered, std::vector<char>(completion, completion + 8));

    auto records = host.asyncCommands();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].replyAddr, &reply);
    EXPECT_EQ(records[0].commandName, "cmd");
    EXPECT_FALSE(records[0].commandNameIsNull);
    EXPECT_EQ(records[0].stage4, stage4);
    EXPECT_EQ(records[0].completionMsgSize, 8);
    EXPECT_EQ(records[0].completionMsg, delivered);
    EXPECT_EQ(records[0].startedOn, ThreadRole::RealTime);
}

TEST_F(AsyncCommands, TellsAnEmptyCommandNameFromNone) {
    Script a, b;
    start(a, {}, "");
    start(b, {}, nullptr);
    host.runBlocks(1);
    auto records = host.asyncCommands();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0].commandNameIsNull);
    EXPECT_EQ(records[0].commandName, "");
    EXPECT_TRUE(records[1].commandNameIsNull);
    EXPECT_EQ(records[0].completionMsgSize, 0);
    EXPECT_TRUE(records[0].completionMsg.empty());
}

// `expected` is the full list of stages the log should hold for the command, so an extra stage
// fails the test as much as a missing one.
struct SkipCase {
    const char* name;
    Stages stages;
    int stage2Result, stage3Result;
    std::vector<Stage> expected;
};

void PrintTo(const SkipCase& c, std::ostream* os) {
    *os << c.name;
}

// `AsyncCommands` already derives from `testing::Test`, so only the parameter interface is added;
// `TestWithParam` would bring in a second `Test` base.
class StageSkipping : public AsyncCommands, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(StageSkipping, RunsOnlyWhatTheStagesAllow) {
    const SkipCase& c = GetParam();
    Script s;
    s.stage2Result = c.stage2Result;
    s.stage3Result = c.stage3Result;
    start(s, c.stages);
    host.runBlocks(1);
    EXPECT_EQ(stagesOf(1), c.expected);
    EXPECT_EQ(host.commandsInFlight(), 0u);
}

// A stage that returns false skips straight to cleanup, while a stage that is absent counts as
// passed. NoStage2 shows the difference: its `stage2Result` is 0, yet stages 3 and 4 run because
// no function was there to return it.
INSTANTIATE_TEST_SUITE_P(
    Cases, StageSkipping,
    ::testing::Values(
        SkipCase{
            "AllGoOn", {}, 1, 1, {Stage::Stage2, Stage::Stage3, Stage::Stage4, Stage::Cleanup}},
        SkipCase{"Stage2Stops", {}, 0, 1, {Stage::Stage2, Stage::Cleanup}},
        SkipCase{"Stage3Stops", {}, 1, 0, {Stage::Stage2, Stage::Stage3, Stage::Cleanup}},
        SkipCase{"NoStage2",
                 {nullptr, stage3, stage4, cleanup},
                 0,
                 1,
                 {Stage::Stage3, Stage::Stage4, Stage::Cleanup}},
        SkipCase{"NoStage3",
                 {stage2, nullptr, stage4, cleanup},
                 1,
                 1,
                 {Stage::Stage2, Stage::Stage4, Stage::Cleanup}},
        SkipCase{"OnlyCleanup", {nullptr, nullptr, nullptr, cleanup}, 1, 1, {Stage::Cleanup}},
        SkipCase{
            "NoCleanup", {stage2, stage3, nullptr, nullptr}, 1, 1, {Stage::Stage2, Stage::Stage3}}),
    [](const ::testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.name); });

TEST_F(AsyncCommands, RunsStage2OneAtATimeInStartOrder) {
    std::atomic<int> active{0}, mostActive{0};
    Script scripts[5];
    for (auto& s : scripts) {
        // The short sleep keeps each stage 2 running long enough for an overlap to raise
        // `mostActive` to 2.
        s.stage2SleepMs = 2;
        s.active = &active;
        s.mostActive = &mostActive;
        start(s);
    }
    host.runBlocks(1);
    EXPECT_EQ(mostActive.load(), 1);
    std::vector<uint64_t> stage2Order;
    for (auto& e : host.stageEvents())
        if (e.stage == Stage::Stage2) stage2Order.push_back(e.commandId);
    EXPECT_EQ(stage2Order, (std::vector<uint64_t>{1, 2, 3, 4, 5}));
}

TEST_F(AsyncCommands, DeterministicModeRunsStage2OnlyWhenTheHostRuns) {
    Script s;
    start(s);
    // Gives a stage 2 that wrongly ran in the background time to show itself in `seenData`.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(host.commandsAwaitingStage2(), 1u);
    EXPECT_EQ(s.seenData[0], nullptr) << "stage 2 ran beside the caller";
    host.finishCommands();
    // Stages 2, 3 and 4 and cleanup; `start` sends no completion message, so there is no fifth
    // event.
    EXPECT_EQ(stagesOf(1).size(), 4u);
}

TEST_F(AsyncCommands, DeterministicModeFinishesACommandBeforeTheNextBlock) {
    Script s;
    // Longer than a block, which lasts 64 / 48000 s or about 1.3 ms, so a host that did not wait
    // would apply the level some blocks late.
    s.stage2SleepMs = 5;
    s.levelTarget = reinterpret_cast<probe::ProbeUnit*>(unit);
    // Unlike in `start`, the hook stays set, because the scheduled command reaches it only during
    // `runBlocks`.
    probe::onStart = [&](Unit* u, sc_msg_iter*) {
        probe::table()->fDoAsynchronousCommand(u->mWorld, nullptr, "", &s, stage2, stage3, nullptr, nullptr,
                                       0, nullptr);
    };
    ASSERT_TRUE(host.scheduleUnitCommand(5, unit, "start", Message::typed()));
    // Starts at -1, a value the unit does not write, so a block whose hook did not run would stand
    // out.
    std::vector<float> firstSample(10, -1.0f);
    const float* out = host.outputBuffer(unit, 0);
    host.setBlockHooks(nullptr, [&](uint64_t block) { firstSample[block] = out[0]; });
    host.runBlocks(10);
    // The command is due at block 5 and its stage 3 is done before that block is computed, so
    // index 5 already holds 1.
    EXPECT_EQ(firstSample, (std::vector<float>{0, 0, 0, 0, 0, 1, 1, 1, 1, 1}));
}

TEST_F(AsyncCommands, HeldQueueIsReleasedStepByStep) {
    host.holdNonRealTime();
    Script a, b;
    start(a);
    start(b);
    host.runBlocks(1);
    EXPECT_TRUE(host.stageEvents().empty());
    EXPECT_EQ(host.commandsAwaitingStage2(), 2u);

    // Returns how many commands were let through. Stage 2 of the first has then run, but its stage
    // 3 waits for a completion point such as the next block.
    EXPECT_EQ(host.releaseStage2(1), 1u);
    EXPECT_EQ(stagesOf(1), std::vector<Stage>{Stage::Stage2});
    EXPECT_TRUE(stagesOf(2).empty());
    EXPECT_EQ(host.commandsInFlight(), 2u) << "stage 3 ran before a completion point";

    host.runBlocks(1);
    EXPECT_EQ(stagesOf(1).size(), 4u);
    EXPECT_TRUE(stagesOf(2).empty());

    EXPECT_EQ(host.releaseStage2(5), 1u) << "only one command was left to release";
    EXPECT_EQ(host.runCompletions(), 1u);
    EXPECT_EQ(host.commandsInFlight(), 0u);
    EXPECT_EQ(host.releaseStage2(1), 0u);
}

TEST_F(AsyncCommands, ReproducesAUnitFreedWhileItsCommandIsInFlight) {
    // This record is global and counts across tests, so it is cleared before the one destructor
    // call is counted.
    probe::destructorSeen = {};
    host.holdNonRealTime();
    // No `levelTarget` is set, so stage 3 does not touch the unit that is gone by then.
    Script s;
    start(s);
    host.freeUnit(unit);
    EXPECT_EQ(probe::destructorSeen.calls, 1);
    EXPECT_TRUE(host.stageEvents().empty()) << "stage 2 ran before the unit was freed";
    host.releaseNonRealTime();
    host.finishCommands();
    EXPECT_EQ(stagesOf(1).size(), 4u);
}

TEST_F(AsyncCommands, HeldCompletionsWaitForRunCompletions) {
    host.holdCompletions();
    Script s;
    start(s);
    host.runBlocks(1);
    EXPECT_EQ(stagesOf(1), std::vector<Stage>{Stage::Stage2});
    EXPECT_EQ(host.runCompletions(), 1u);
    EXPECT_EQ(stagesOf(1).size(), 4u);
    // TearDown releases the non-real-time queue but not held completions, so the test has to do
    // it.
    host.releaseCompletions();
}

class SmallCommandPool : public AsyncCommands {
protected:
    // Static because it is called in the constructor's initialiser list, before the base class
    // exists.
    static HostSettings settings() {
        HostSettings s;
        s.maxCommandsInFlight = 2;
        return s;
    }
    SmallCommandPool() : AsyncCommands(settings()) {}
};

TEST_F(SmallCommandPool, RefusesACommandWithNoRoomAndRunsNothingOfIt) {
    // Holding the queue keeps `a` and `b` in flight, so they fill the pool of 2 when `c` arrives.
    host.holdNonRealTime();
    Script a, b, c;
    EXPECT_EQ(start(a), 0);
    EXPECT_EQ(start(b), 0);
    EXPECT_NE(start(c), 0); // as the server: an error, and the data stays the caller's
    host.releaseNonRealTime();
    host.finishCommands();
    EXPECT_TRUE(stagesOf(3).empty());
    for (void* seen : c.seenData) EXPECT_EQ(seen, nullptr);
    host.releaseNonRealTime();
    host.finishCommands(); // the scripts die with this scope
}

class LiveMode : public AsyncCommands {
protected:
    static HostSettings settings() {
        HostSettings s;
        s.mode = SchedulingMode::Live;
        return s;
    }
    LiveMode() : AsyncCommands(settings()) {}
};

TEST_F(LiveMode, BlocksGoOnWhileStage2IsBusy) {
    std::atomic<bool> open{false};
    Script s;
    s.stage2Gate = &open;
    start(s);
    host.runBlocks(5); // would never return if the loop waited for stage 2
    EXPECT_EQ(host.commandsAwaitingStage2(), 1u);
    open = true;
    // Waits until stage 2 is over; the block run after this is the completion point for the
    // remaining stages.
    while (host.commandsAwaitingStage2() != 0)
        std::this_thread::yield();

    host.runBlocks(1);
    auto events = host.stageEvents();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].stage, Stage::Stage3);
    EXPECT_EQ(events[1].thread, ThreadRole::RealTime);
    EXPECT_NE(events[1].threadId, std::this_thread::get_id())
        << "live blocks run on their own thread";
    EXPECT_NE(events[1].threadId, host.nonRealTimeThreadId());
}

TEST_F(LiveMode, PacesBlocksAtTheirDuration) {
    const auto begin = std::chrono::steady_clock::now();
    host.runBlocks(30); // 30 * 64 samples at 48 kHz = 40 ms
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    // One millisecond below the 40 ms due, as a small tolerance; the test sets no upper limit, so
    // a slow machine does not fail it.
    EXPECT_GE(elapsed, std::chrono::milliseconds(39));
    EXPECT_EQ(reinterpret_cast<probe::ProbeUnit*>(unit)->calcCalls, 30);
}

} // namespace
