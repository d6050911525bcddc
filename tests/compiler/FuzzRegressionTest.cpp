// Regressions found by fuzzing, probing and benchmarking compute.
#include "CompilerTestSupport.h"

#include <llvm/TargetParser/Host.h>
#include <llvm/TargetParser/Triple.h>

namespace {

// Texts LLVM verifies and then ends the process on while making code for
// them: each must be refused cleanly, leaving the compiler usable. Each one
// here used to abort or trap.
struct Fatal {
    const char* name;
    std::string text;
    const char* error; // part of the report
};

const Fatal kFatal[] = {
    // "Invalid size request on a scalable vector."
    {"ScalableVectorLoad",
     "define void @my_dsp(i32 %n, ptr %in, ptr %out) {\n"
     "  %v = load <vscale x 4 x float>, ptr %in\n"
     "  store <vscale x 4 x float> %v, ptr %out\n  ret void\n}\n",
     "'@my_dsp' uses scalable vectors, which this machine does not have"},
    // Only a constant expression sees the scalable type.
    {"ScalableVectorInAConstant",
     "define i64 @my_dsp(i32 %n) {\n"
     "  ret i64 ptrtoint (ptr getelementptr (<vscale x 4 x i32>, ptr null, i64 1) to i64)\n}\n",
     "'@my_dsp' uses scalable vectors"},
    // "Cannot select: ... vscale"
    {"Vscale",
     "declare i64 @llvm.vscale.i64()\n"
     "define i64 @my_dsp(i32 %n) {\n  %r = call i64 @llvm.vscale.i64()\n  ret i64 %r\n}\n",
     "'@llvm.vscale.i64' uses scalable vectors"},
    {"ScalableVectorIndexed",
     "define void @my_dsp(i32 %n, ptr %in, ptr %out) {\n"
     "  %p = getelementptr <vscale x 4 x i32>, ptr %in, i64 1\n"
     "  store ptr %p, ptr %out\n  ret void\n}\n",
     "'@my_dsp' uses scalable vectors"},
    // "Cannot select: intrinsic %llvm.ssa.copy" (found by the fuzzer: the
    // parser declares an unknown llvm.ssa.copy.* itself)
    {"IntrinsicOnlyPassesRemove",
     "define float @my_dsp(i32 %n) {\n  %r = call float @llvm.ssa.copy.sqrt.f32(float 1.0)\n"
     "  ret float %r\n}\n",
     "'@llvm.ssa.copy.f32' is an intrinsic this JIT does not make code for"},
    // A segmentation fault in instruction selection.
    {"IntrinsicOfAnotherMachine",
     "declare ptr @llvm.stackguard()\n"
     "define ptr @my_dsp(i32 %n) {\n  %r = call ptr @llvm.stackguard()\n  ret ptr %r\n}\n",
     "'@llvm.stackguard' is an intrinsic this JIT does not make code for"},
    // "Cannot select: intrinsic %llvm.matrix.multiply"
    {"IntrinsicOfAPassNotRun",
     "declare <4 x float> @llvm.matrix.multiply.v4f32.v4f32.v4f32(<4 x float>, <4 x float>, i32, "
     "i32, i32)\n"
     "define void @my_dsp(i32 %n, ptr %in, ptr %out) {\n  %v = load <4 x float>, ptr %in\n"
     "  %r = call <4 x float> @llvm.matrix.multiply.v4f32.v4f32.v4f32(<4 x float> %v, "
     "<4 x float> %v, i32 2, i32 2, i32 2)\n  store <4 x float> %r, ptr %out\n  ret void\n}\n",
     "'@llvm.matrix.multiply.v4f32.v4f32.v4f32' is an intrinsic this JIT does not make code for"},
    // "Invalid register name global variable"
    {"RegisterByName",
     "declare void @llvm.write_register.i64(metadata, i64)\n!0 = !{!\"rax\"}\n"
     "define void @my_dsp(i32 %n) {\n  call void @llvm.write_register.i64(metadata !0, i64 0)\n"
     "  ret void\n}\n",
     "'@llvm.write_register.i64' is an intrinsic this JIT does not make code for"},
    // "unsupported GC: nonexistent-gc"
    {"UnknownGarbageCollector",
     "define void @my_dsp(i32 %n) gc \"nonexistent-gc\" {\n  ret void\n}\n",
     "'@my_dsp' names the garbage collector 'nonexistent-gc', which LLVM does not have"},
    // A division by zero in x86's stack probing.
    {"StackProbeSizeZero",
     "define void @my_dsp(i32 %n) \"probe-stack\"=\"inline-asm\" \"stack-probe-size\"=\"0\" {\n"
     "  %a = alloca [100000 x i8]\n  store i8 0, ptr %a\n  ret void\n}\n",
     "'@my_dsp' has a stack-probe-size of 0"},
};

class LlvmFatalTexts : public testing::TestWithParam<Fatal> {};

TEST_P(LlvmFatalTexts, AreRefusedAndTheCompilerGoesOn)
{
    if (llvm::Triple(llvm::sys::getProcessTriple()).getArch() != llvm::Triple::x86_64)
        GTEST_SKIP() << "the texts end the process on x86-64";
    LLVMCompiler compiler;
    Outcome refused = send(compiler, GetParam().text);
    EXPECT_EQ(refused.dsp, nullptr);
    EXPECT_NE(refused.printed.find(GetParam().error), std::string::npos) << refused.printed;

    Outcome next = send(compiler, dspWriting("  %v = fadd float 1.5, 0.0"));
    ASSERT_NE(next.dsp, nullptr) << next.printed;
    EXPECT_EQ(firstSample(next.dsp), 1.5f);
}

INSTANTIATE_TEST_SUITE_P(Compiler, LlvmFatalTexts, testing::ValuesIn(kFatal),
                         [](const auto& info) { return std::string(info.param.name); });

// The checks must not refuse the working neighbours of those texts.
TEST(LlvmFatalTexts, NeighboursStillCompile)
{
    LLVMCompiler compiler;
    for (const char* text :
         {"define void @my_dsp(i32 %n, ptr %in, ptr %out) {\n"
          "  %v = load <4 x float>, ptr %in\n  store <4 x float> %v, ptr %out\n  ret void\n}\n",
          "define void @my_dsp(i32 %n) gc \"shadow-stack\" {\n  ret void\n}\n",
          "declare i32 @llvm.expect.i32(i32, i32)\ndeclare i64 @llvm.objectsize.i64.p0(ptr, i1, i1, i1)\n"
          "define i64 @my_dsp(i32 %n, ptr %in) {\n  %e = call i32 @llvm.expect.i32(i32 %n, i32 1)\n"
          "  %s = call i64 @llvm.objectsize.i64.p0(ptr %in, i1 false, i1 true, i1 false)\n"
          "  ret i64 %s\n}\n",
          "define void @my_dsp(i32 %n) \"probe-stack\"=\"inline-asm\" \"stack-probe-size\"=\"4096\" {\n"
          "  %a = alloca [100000 x i8]\n  store i8 0, ptr %a\n  ret void\n}\n"}) {
        Outcome outcome = send(compiler, text);
        EXPECT_NE(outcome.dsp, nullptr) << text << outcome.printed;
    }
}

size_t globalsIn(const LLVMCompiler& compiler)
{
    const llvm::Module& module = compiler.persistentModule();
    return module.size() + module.global_size();
}

// Replacing "my_dsp" drops the text-local globals and functions only it
// reached, through calls, loads and constant expressions, and keeps those an
// earlier shared function still uses.
TEST(ReplacedDsps, TakeTheirTextLocalsAlong)
{
    const std::string library = "define internal float @kept() {\n  ret float 2.0\n}\n"
                                "define float @shared() {\n  %v = call float @kept()\n"
                                "  ret float %v\n}\n";
    const std::string dsp =
        "@table = internal constant [2 x float] [float 0.5, float 1.5]\n"
        "@second = internal constant ptr getelementptr (float, ptr @table, i64 1)\n"
        "define internal float @step() {\n  %p = load ptr, ptr @second\n"
        "  %x = load float, ptr %p\n  ret float %x\n}\n"
        "define internal float @outer() {\n  %x = call float @step()\n  ret float %x\n}\n" +
        dspWriting("  %a = call float @outer()\n  %b = call float @shared()\n"
                   "  %v = fadd float %a, %b");

    LLVMCompiler compiler;
    sendAll(compiler, {library});
    const size_t afterLibrary = globalsIn(compiler);
    sendAll(compiler, {dsp});
    const size_t afterOne = globalsIn(compiler);
    for (int i = 0; i < 20; ++i) {
        Outcome outcome = send(compiler, dsp);
        ASSERT_NE(outcome.dsp, nullptr) << outcome.printed;
        EXPECT_EQ(firstSample(outcome.dsp), 3.5f);
    }
    EXPECT_EQ(globalsIn(compiler), afterOne);

    Outcome plain = send(compiler, dspWriting("  %v = call float @shared()"));
    ASSERT_NE(plain.dsp, nullptr) << plain.printed;
    EXPECT_EQ(firstSample(plain.dsp), 2.0f);
    EXPECT_EQ(globalsIn(compiler), afterLibrary + 1); // the new "my_dsp"
}

} // namespace
