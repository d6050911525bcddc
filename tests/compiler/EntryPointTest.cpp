// What compute returns and prints for texts that define "my_dsp", and what
// it keeps from one text to the next.
#include "CompilerTestSupport.h"

#include <llvm/IR/Module.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>

namespace {

// A new compiler must already have an engine and an empty module, so looking up "my_dsp" before
// any text is sent gives null and does not fail.
TEST(CompilerObject, StartsEmpty)
{
    LLVMCompiler compiler;
    EXPECT_TRUE(compiler.hasEngine());
    EXPECT_EQ(compiler.persistentModule().getName(), "JIT");
    EXPECT_TRUE(compiler.persistentModule().empty());
    EXPECT_EQ(compiler.persistentModule().getFunction("my_dsp"), nullptr);
    EXPECT_TRUE(compiler.lastDiagnostic().getMessage().empty());
}

// The second text uses @g and @h without declaring them, so it is accepted only because names from
// the first text stay visible to later ones. Each pass destroys a compiler that holds both a
// global and compiled functions.
TEST(CompilerObject, ManyCanBeMadeAndDestroyedWithCodeInThem)
{
    for (int i = 0; i < 20; ++i) {
        LLVMCompiler compiler;
        sendAll(compiler, {"@g = global float 1.0\ndefine float @h() { ret float 2.0 }\n",
                           dspWriting("  %a = load float, ptr @g\n  %b = call float @h()\n"
                                      "  %v = fadd float %a, %b")});
    }
}

TEST(EntryPoint, CallableAtOnceWithTheEightArguments)
{
    LLVMCompiler compiler;
    // Every argument lands where the contract says: out[i] = in[i] + count +
    // memorySize + stateSize + n, mem[0] and st[0] written back.
    Outcome outcome = send(compiler, DSP_HEAD R"( {
entry:
  %c = sitofp i64 %count to float
  %m = sitofp i32 %ms to float
  %s = sitofp i32 %ss to float
  %k = sitofp i32 %n to float
  %x0 = load float, ptr %in
  %x1 = fadd float %x0, %c
  %x2 = fadd float %x1, %m
  %x3 = fadd float %x2, %s
  %x4 = fadd float %x3, %k
  store float %x4, ptr %out
  store float 7.0, ptr %mem
  store i32 9, ptr %st
  ret void
}
)");
    ASSERT_NE(outcome.dsp, nullptr) << outcome.printed;
    EXPECT_EQ(outcome.printed, "");
    float in = 0.5f, out = 0.0f, memory[4] = {}, state[4] = {};
    // The count is 2^33, which does not fit in 32 bits: cut to an i32 it would arrive as 0. Single
    // floats for `in` and `out` are enough although n is 3, since the text touches just the first
    // sample and uses n as a number. In the same way 100 is passed as the state size while four
    // floats are there, because the text writes st[0] alone.
    outcome.dsp(3, &in, &out, int64_t(1) << 33, memory, 4, state, 100);
    EXPECT_FLOAT_EQ(out, 0.5f + 8589934592.0f + 4 + 100 + 3);
    EXPECT_EQ(memory[0], 7.0f);
    int32_t stateWord;
    // The text stored an i32 into a buffer of floats, so the bytes are copied out. Comparing
    // state[0] as a float would not give 9.
    std::memcpy(&stateWord, state, 4);
    EXPECT_EQ(stateWord, 9);
}

TEST(EntryPoint, EarlierOnesKeepRunningAfterRedefinition)
{
    LLVMCompiler compiler;
    Outcome first = send(compiler, dspWriting("  %v = fadd float 1.0, 0.0"));
    Outcome second = send(compiler, dspWriting("  %v = fadd float 2.0, 0.0"));
    // Another type this time: only a prefix of the contract's parameters.
    Outcome third = send(compiler, "define void @my_dsp(i32 %n, ptr %in, ptr %out) {\n"
                                   "  store float 3.0, ptr %out\n  ret void\n}\n");
    ASSERT_TRUE(first.dsp && second.dsp && third.dsp) << third.printed;
    // A redefinition must get an address of its own. Reusing the first one would change code that
    // a caller may still be running.
    EXPECT_NE(first.dsp, second.dsp);
    EXPECT_EQ(firstSample(first.dsp), 1.0f);
    EXPECT_EQ(firstSample(second.dsp), 2.0f);
    EXPECT_EQ(firstSample(third.dsp), 3.0f);
    // The module holds the newest definition, with three parameters, while the pointers from the
    // two earlier sends still run their own code.
    EXPECT_EQ(compiler.persistentModule().getFunction("my_dsp")->arg_size(), 3u);
}

// Units running texts of their own run one entry point each, every block:
// a page each, all at one offset, would spread the audio thread's code over
// as many pages and one set of the instruction cache.
TEST(EntryPoint, SuccessiveOnesArePackedIntoFewPagesAndManyCacheLines)
{
    LLVMCompiler compiler;
    std::set<uintptr_t> pages, lines;
    for (int i = 0; i < 64; ++i) {
        // Each text returns its own number, so the check below shows that the pointer leads to
        // this round's code and not to a neighbour packed beside it.
        Outcome outcome = send(compiler, dspWriting("  %v = fadd float " + std::to_string(i) + ".0, 0.0"));
        ASSERT_TRUE(outcome.dsp) << outcome.printed;
        EXPECT_EQ(firstSample(outcome.dsp), static_cast<float>(i));
        const auto address = reinterpret_cast<uintptr_t>(outcome.dsp);
        pages.insert(address / 4096);
        lines.insert(address % 4096 / 64);
    }
    EXPECT_LE(pages.size(), 8u);
    EXPECT_GE(lines.size(), 32u);
}

TEST(EntryPoint, TextWithoutDspYieldsNothingAndPrintsNothing)
{
    for (const char* text : {"", "; only a comment\n", "  \n\n", "@lib = global i32 5\n"}) {
        LLVMCompiler compiler;
        // A "my_dsp" is defined first so that its removal can be seen. The texts that follow
        // define none, and even the empty one must take the earlier function out.
        ASSERT_NE(send(compiler, dspWriting("  %v = fadd float 1.0, 0.0")).dsp, nullptr);
        Outcome outcome = send(compiler, text);
        EXPECT_EQ(outcome.dsp, nullptr) << text;
        EXPECT_EQ(outcome.printed, "") << text;
        // The earlier "my_dsp" is out of the module all the same.
        EXPECT_EQ(compiler.persistentModule().getFunction("my_dsp"), nullptr) << text;
    }
}

TEST(EntryPoint, SyntaxErrorPrintsOneReportWithTheParsersDiagnostic)
{
    LLVMCompiler compiler;
    Outcome outcome = send(compiler, "define void @my_dsp() {\n  ret voi\n}\n");
    EXPECT_EQ(outcome.dsp, nullptr);
    // Line and column count from one: in "  ret voi" the bad type begins at column 7, after two
    // spaces, "ret" and one more space. The caret line therefore starts with six spaces.
    EXPECT_EQ(outcome.printed, "failure in llvm\n"
                               "SuperCollider: <string>:2:7: error: expected type\n"
                               "  ret voi\n"
                               "      ^\n");
    EXPECT_EQ(compiler.lastDiagnostic().getLineNo(), 2);

    // The same compiler is used again, since a parse error must not stop later texts from
    // compiling.
    Outcome later = send(compiler, dspWriting("  %v = fadd float 4.0, 0.0"));
    ASSERT_NE(later.dsp, nullptr) << later.printed;
    EXPECT_EQ(firstSample(later.dsp), 4.0f);
}

TEST(EntryPoint, GlobalKeepsTheValueAnEarlierFunctionLeft)
{
    LLVMCompiler compiler;
    Outcome writer = send(compiler, "@level = global float 0.0\n" DSP_HEAD
                                    " {\n  store float 0.75, ptr @level\n  ret void\n}\n");
    ASSERT_NE(writer.dsp, nullptr) << writer.printed;
    // Run for its side effect: this function stores 0.75 in @level and never writes a sample, so
    // the returned value is ignored.
    firstSample(writer.dsp);
    // The reader names @level without declaring it and must reach the storage the writer changed.
    // A fresh copy made from the initializer would read 0.0.
    Outcome reader = send(compiler, dspWriting("  %v = load float, ptr @level"));
    ASSERT_NE(reader.dsp, nullptr) << reader.printed;
    EXPECT_EQ(firstSample(reader.dsp), 0.75f);
}

// No text defines @cosf, so the bare declaration is accepted only if the name is found among the
// symbols of the running process.
TEST(EntryPoint, ReachesFunctionsOfTheProcess)
{
    LLVMCompiler compiler;
    Outcome outcome =
        send(compiler, "declare float @cosf(float)\n" +
                           dspWriting("  %v = call float @cosf(float 0.5)"));
    ASSERT_NE(outcome.dsp, nullptr) << outcome.printed;
    EXPECT_FLOAT_EQ(firstSample(outcome.dsp), std::cos(0.5f));
}

TEST(EntryPoint, InlineAssemblyAssembles)
{
    LLVMCompiler compiler;
    // In LLVM's inline assembly "$$" stands for a literal dollar sign and "$0" for the output
    // operand, so this moves the immediate 7 into the register chosen for %i.
    Outcome outcome = send(compiler, dspWriting("  %i = call i32 asm \"movl $$7, $0\", \"=r\"()\n"
                                                "  %v = sitofp i32 %i to float"));
    ASSERT_NE(outcome.dsp, nullptr) << outcome.printed;
    EXPECT_EQ(firstSample(outcome.dsp), 7.0f);
}

TEST(EntryPoint, FastccTailCallsDoNotGrowTheStack)
{
    setTailCallOptimization(true);
    LLVMCompiler compiler;
    // Ten million frames would overflow any thread's stack. @ping passes
    // more stack arguments than it received, which only a guaranteed tail
    // call can do without a new frame.
    Outcome outcome = send(compiler, R"(
define fastcc float @ping(i32 %left, float %acc) {
  %done = icmp eq i32 %left, 0
  br i1 %done, label %out, label %again
again:
  %r = tail call fastcc float @pong(i32 %left, float %acc, i64 0, i64 0, i64 0, i64 0, i64 0, i64 0, i64 0, i64 0)
  ret float %r
out:
  ret float %acc
}
define fastcc float @pong(i32 %left, float %acc, i64, i64, i64, i64, i64, i64, i64, i64) {
  %next = sub i32 %left, 1
  %acc2 = fadd float %acc, 1.0
  %r = tail call fastcc float @ping(i32 %next, float %acc2)
  ret float %r
}
)" + dspWriting("  %v = call fastcc float @ping(i32 10000000, float 0.0)"));
    ASSERT_NE(outcome.dsp, nullptr) << outcome.printed;
    // @pong adds 1.0 once per round and @ping stops when %left reaches 0, so the sum equals the
    // starting count. Ten million is below 2^24, up to which a float holds each whole number
    // exactly, so no addition is lost to rounding.
    EXPECT_EQ(firstSample(outcome.dsp), 10000000.0f);
}

} // namespace
