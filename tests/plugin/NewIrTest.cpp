// The unit command "newir": receiving the text, the stages, the messages.
#include "PluginTestSupport.h"

#include <cstring>

namespace plugin_test {
namespace {

using vorbel::host::AllocEvent;
using vorbel::host::AsyncCommandRecord;
using vorbel::host::Stage;
using vorbel::host::StageEvent;
using vorbel::host::ThreadRole;

class NewIr : public PluginTest {};

// Follows one swap of functions step by step. Holding the non-real-time thread opens the gap
// between the text's arrival and stage 3, so the silence in between can be seen; the values 1.0,
// 0.0 and 2.0 tell the old function, the gap and the new function apart.
TEST_F(NewIr, SilentUntilStageThreeThenTheNewFunctionFromTheNextBlock)
{
    Vorbel* unit = make();
    ASSERT_EQ(sendIr(unit, constantDsp(1.0f)), "");
    ASSERT_EQ(out(unit)[0], 1.0f);

    host().holdNonRealTime();
    ASSERT_TRUE(host().sendUnitCommand(&unit->unit, "newir", irMessage(constantDsp(2.0f))));
    host().runBlocks(1);
    EXPECT_EQ(out(unit)[0], 0.0f) << "silent from the block after the text arrived";
    // Lets exactly one command through stage 2 and fetches its reply, but completes nothing. Stage
    // 3 is left for the next block, which is why ready must still be 0 here.
    ASSERT_EQ(host().releaseStage2(1), 1u);
    EXPECT_EQ(unit->ready, 0) << "stage 3 has not run yet";
    host().runBlocks(1); // its stage 3 runs before this block's calc
    EXPECT_EQ(out(unit)[0], 2.0f);

    std::vector<StageEvent> stages = host().stageEvents();
    ASSERT_GE(stages.size(), 3u);
    // The first sendIr left its own stages in the log, so the entries are picked from the back:
    // stage 2 is third from last, stage 3 second from last and the clean-up last. With no stage 4
    // and no completion message, nothing comes between the last two.
    const StageEvent* last3 = &stages[stages.size() - 2];
    EXPECT_EQ(last3->stage, Stage::Stage3);
    EXPECT_EQ(last3->thread, ThreadRole::RealTime);
    EXPECT_EQ(stages[stages.size() - 3].stage, Stage::Stage2);
    EXPECT_EQ(stages[stages.size() - 3].thread, ThreadRole::NonRealTime);
    EXPECT_EQ(stages.back().stage, Stage::Cleanup);
    EXPECT_EQ(stages.back().thread, ThreadRole::RealTime);
}

TEST_F(NewIr, StartsTheCommandWithTheseArguments)
{
    Vorbel* unit = make();
    ASSERT_EQ(sendIr(unit, constantDsp(1.0f)), "");
    std::vector<AsyncCommandRecord> commands = host().asyncCommands();
    ASSERT_EQ(commands.size(), 1u);
    const AsyncCommandRecord& command = commands[0];
    EXPECT_EQ(command.world, unit->unit.mWorld);
    EXPECT_EQ(command.replyAddr, nullptr);
    EXPECT_FALSE(command.commandNameIsNull);
    EXPECT_EQ(command.commandName, "");
    // The stage pointers are compared with the symbols looked up in the loaded plug-in, so the
    // command has to be started with those exported functions themselves.
    EXPECT_EQ(reinterpret_cast<void*>(command.stage2), pluginSymbol("cmdStage2"));
    EXPECT_EQ(reinterpret_cast<void*>(command.stage3), pluginSymbol("cmdStage3"));
    EXPECT_EQ(command.stage4, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(command.cleanup), pluginSymbol("cmdCleanup"));
    EXPECT_EQ(command.completionMsgSize, 0);
    EXPECT_EQ(command.completionMsgData, nullptr);
}

// The log is not cleared between the two halves, so it grows from two allocations to four events:
// record, text, text freed, record freed. The record holds the pointer to the text, so it has to
// outlive it.
TEST_F(NewIr, TakesTheRecordThenTheTextAndReturnsTheTextFirst)
{
    Vorbel* unit = make();
    host().clearLogs();
    const std::string text = constantDsp(1.0f);
    // While the thread is held the command cannot finish, which keeps the record and the text
    // alive for the checks that read them through the logged pointers.
    host().holdNonRealTime();
    ASSERT_TRUE(host().sendUnitCommand(&unit->unit, "newir", irMessage(text)));
    std::vector<AllocEvent> taken = host().allocEvents();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].size, sizeof(CmdData));
    // One byte more than the text, for the terminating zero that the memcmp below includes.
    EXPECT_EQ(taken[1].size, text.size() + 1);
    auto* cmd = static_cast<CmdData*>(taken[0].ptr);
    EXPECT_EQ(cmd->kind, 2);
    EXPECT_EQ(cmd->irText, taken[1].ptr);
    EXPECT_EQ(std::memcmp(cmd->irText, text.c_str(), text.size() + 1), 0) << "ends with a zero";

    host().releaseNonRealTime();
    host().finishCommands();
    std::vector<AllocEvent> events = host().allocEvents();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].kind, AllocEvent::Free);
    EXPECT_EQ(events[2].ptr, taken[1].ptr);
    EXPECT_EQ(events[3].ptr, taken[0].ptr);
    for (const AllocEvent& event : events) EXPECT_EQ(event.world, unit->unit.mWorld);
}

TEST_F(NewIr, FailedCompilePrintsOnceAfterTheCompilersReportThenStaysSilent)
{
    Vorbel* unit = make();
    ASSERT_EQ(sendIr(unit, constantDsp(1.0f)), "");
    // Three blocks run after the failure. Since the whole output is compared, a message printed
    // again by each block would fail the test.
    std::string printed = sendIr(unit, "define void @my_dsp( {\n", 3);
    EXPECT_EQ(printed, "failure in llvm\n"
                       "SuperCollider: <string>:2:1: error: expected type\n"
                       "\n"
                       "^\n"
                       "failure in llvm, dsp offline!!!!!!\n");
    // The failed text also takes away the function that played before: the unit does not fall back
    // to 1.0.
    EXPECT_EQ(unit->ready, 0);
    EXPECT_EQ(unit->dspFunction, nullptr);
    EXPECT_EQ(out(unit)[0], 0.0f);
    EXPECT_EQ(sendIr(unit, constantDsp(3.0f)), "");
    EXPECT_EQ(out(unit)[0], 3.0f) << "a later text compiles";
}

// An empty string still counts as an argument: it goes through the compile and ends in the offline
// line, not in the complaint about a missing argument that MessageShapes expects.
TEST_F(NewIr, EmptyTextIsATextLikeAnyOther)
{
    Vorbel* unit = make();
    host().clearLogs();
    EXPECT_EQ(sendIr(unit, ""), "failure in llvm, dsp offline!!!!!!\n");
    // Event 0 is the record and event 1 the text, here a single byte holding only the terminating
    // zero.
    EXPECT_EQ(host().allocEvents()[1].size, 1u);
}

// Each case gets a new unit that already plays 1.0. Afterwards 0.5 means that the message was
// taken and 1.0 that it was turned down without disturbing the unit.
TEST_F(NewIr, MessageShapes)
{
    struct Case {
        const char* name;
        Message message;
        bool compiles;
    };
    const std::string text = constantDsp(0.5f);
    std::vector<Case> cases = {
        {"typed", Message::typed().addString(text), true},
        {"untyped", Message::untyped().addString(text), true},
        {"more arguments after the text", Message::typed().addString(text).addInt(7).addString("x"),
         true},
        {"no argument", Message::typed(), false},
        {"an integer", Message::typed().addInt(3), false},
        {"untyped without argument", Message::untyped(), false},
    };
    for (Case& c : cases) {
        Vorbel* unit = make();
        ASSERT_EQ(sendIr(unit, constantDsp(1.0f)), "");
        // Forgets the allocations of the set-up, so that an empty log below shows the refusal came
        // before any pool memory was taken.
        host().clearLogs();
        testing::internal::CaptureStdout();
        // The send succeeds even for the shapes the plug-in turns down; the refusal shows only in
        // what is printed and in what the unit goes on playing.
        ASSERT_TRUE(host().sendUnitCommand(&unit->unit, "newir", c.message));
        host().finishCommands();
        host().runBlocks(1);
        std::string printed = testing::internal::GetCapturedStdout();
        if (c.compiles) {
            EXPECT_EQ(printed, "") << c.name;
            EXPECT_EQ(out(unit)[0], 0.5f) << c.name;
        } else {
            EXPECT_EQ(printed,
                      "Vorbel: \"newir\" needs one string argument, the IR text; nothing changed\n")
                << c.name;
            EXPECT_EQ(out(unit)[0], 1.0f) << c.name << ": keeps playing";
            EXPECT_TRUE(host().allocEvents().empty()) << c.name;
        }
        release(unit);
    }
}

TEST_F(NewIr, FullPoolForTheTextLeavesTheUnitPlaying)
{
    Vorbel* unit = make();
    ASSERT_EQ(sendIr(unit, constantDsp(1.0f)), "");
    host().clearLogs();
    const size_t before = host().poolBytesInUse();
    // As many characters as the whole pool has bytes. With its terminating zero the text needs one
    // byte more than that, so it cannot fit however empty the pool is.
    std::string huge(vorbel::host::HostSettings{}.realTimePoolBytes, ';');
    EXPECT_EQ(sendIr(unit, huge), "Vorbel: no real-time memory for the IR text; nothing changed\n");
    EXPECT_EQ(out(unit)[0], 1.0f);
    // The record is taken before the text, so an unchanged total means that the record was given
    // back when the text did not fit.
    EXPECT_EQ(host().poolBytesInUse(), before);
    EXPECT_TRUE(host().asyncCommands().empty());
}

// The server refuses a command it has no room for and runs nothing of it:
// the text and the record come back, and the unit plays on as before.
TEST_F(NewIr, RefusedCommandLeavesTheUnitAsItWas)
{
    Vorbel* unit = make();
    ASSERT_EQ(sendIr(unit, constantDsp(0.5f)), "");
    // A second unit uses up the command slots, so the unit under test has no command of its own in
    // flight when it is refused.
    Vorbel* filler = make();
    // Held, the filler's commands cannot finish and hand back their slots while the test counts on
    // there being none left.
    host().holdNonRealTime();
    testing::internal::CaptureStdout();
    const size_t room = vorbel::host::HostSettings{}.maxCommandsInFlight;
    for (size_t i = 0; i < room; ++i)
        ASSERT_TRUE(host().sendUnitCommand(&filler->unit, "newir", irMessage("x")));
    // Measured after the filling, because the waiting commands still keep their records and texts
    // in the pool.
    const size_t before = host().poolBytesInUse();
    ASSERT_TRUE(host().sendUnitCommand(&unit->unit, "newir", irMessage(constantDsp(0.25f))));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Vorbel: the server refused to start the compile; nothing changed\n");
    EXPECT_EQ(host().poolBytesInUse(), before);
    EXPECT_EQ(unit->inFlight, nullptr);
    host().runBlocks(1);
    EXPECT_EQ(out(unit)[0], 0.5f);

    // The filler's texts "x" now reach the compiler and fail. What they print is captured only to
    // be dropped.
    testing::internal::CaptureStdout();
    host().releaseNonRealTime();
    host().finishCommands();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(sendIr(unit, constantDsp(0.25f)), "") << "the next text goes through";
    EXPECT_EQ(out(unit)[0], 0.25f);
}

} // namespace
} // namespace plugin_test
