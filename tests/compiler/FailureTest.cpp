// Texts that must fail: each prints one report, yields no function and
// leaves the module and the JIT as they were before it.
#include "CompilerTestSupport.h"

#include <llvm/IR/Module.h>

namespace {

// Sends a text that must be refused and returns what was printed, so that callers can look for
// their own message in it. It uses EXPECT because gtest's ASSERT macros need a function returning
// void.
std::string failureOf(LLVMCompiler& compiler, const std::string& text)
{
    Outcome outcome = send(compiler, text);
    EXPECT_EQ(outcome.dsp, nullptr) << text;
    // With a start position of 0, rfind can match only at index 0, so this asks whether the output
    // begins with the report's header.
    EXPECT_EQ(outcome.printed.rfind("failure in llvm\nSuperCollider: <string>", 0), 0u)
        << outcome.printed;
    return outcome.printed;
}

void expectHelperCanBeDefinedAgain(LLVMCompiler& compiler)
{
    Outcome again = send(compiler, "define float @helper() { ret float 8.0 }\n@g = global float 1.0\n" +
                                       dspWriting("  %h = call float @helper()\n"
                                                  "  %l = load float, ptr @g\n"
                                                  "  %v = fadd float %h, %l"));
    ASSERT_NE(again.dsp, nullptr) << again.printed;
    EXPECT_EQ(firstSample(again.dsp), 9.0f);
}

// One refused text and a part of the report it must cause. The name becomes the end of the gtest
// test name, so it has to be unique and made of letters and digits.
struct BrokenText {
    const char* name;
    std::string text;
    std::string says;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of the type.
// Without it a failing test would show the raw bytes of the struct.
void PrintTo(const BrokenText& broken, std::ostream* os) { *os << broken.name; }

// Each of these defines @helper and @g before it breaks.
const std::string kPrefix = "define float @helper() { ret float 1.0 }\n@g = global float 0.0\n";
const BrokenText kBroken[] = {
    {"SyntaxErrorAfterTheDefinitions", kPrefix + "define void @my_dsp( {\n",
     "error: expected type"},
    {"UnresolvedFunction",
     kPrefix + "declare float @no_such_function_anywhere(float)\n" +
         dspWriting("  %v = call float @no_such_function_anywhere(float 1.0)"),
     "<string>:3:15: error: '@no_such_function_anywhere' cannot be resolved: no text defines it "
     "and the process has no symbol of that name"},
    {"UnresolvedGlobal",
     kPrefix + "@no_such_global_anywhere = external global float\n" +
         dspWriting("  %v = load float, ptr @no_such_global_anywhere"),
     "'@no_such_global_anywhere' cannot be resolved"},
    {"UnresolvedInALibraryText",
     kPrefix + "declare void @no_such_function_anywhere()\n"
               "define void @uses() {\n  call void @no_such_function_anywhere()\n  ret void\n}\n",
     "'@no_such_function_anywhere' cannot be resolved"},
    {"RejectedByTheVerifier",
     kPrefix + "define void @my_dsp() {\nentry:\n  br label %b\na:\n  %x = add i32 1, 2\n"
               "  ret void\nb:\n  %y = add i32 %x, 1\n  ret void\n}\n",
     "SuperCollider: <string>: error: invalid IR: Instruction does not dominate all uses!"},
    {"BadSignature", kPrefix + "define void @my_dsp(float %n) {\n  ret void\n}\n",
     "parameter 1 of '@my_dsp' is 'float'"},
    {"DspDeclaredOnly", kPrefix + "declare void @my_dsp(i32)\n",
     "'@my_dsp' cannot be resolved"},
    {"InlineAsmThatDoesNotAssemble",
     kPrefix + "define void @my_dsp() {\n  call void asm sideeffect \"bogusinstr\", \"\"()\n"
               "  ret void\n}\n",
     "invalid instruction mnemonic 'bogusinstr'"},
    {"ThreadLocalGlobal", kPrefix + "@t = thread_local global i32 0\n",
     "<string>:3:1: error: '@t' is thread_local; this JIT has no thread-local storage"},
};

class BrokenTexts : public testing::TestWithParam<BrokenText> {};

TEST_P(BrokenTexts, FailCleanlyAndLeaveNothingBehind)
{
    LLVMCompiler compiler;
    std::string printed = failureOf(compiler, GetParam().text);
    EXPECT_NE(printed.find(GetParam().says), std::string::npos) << printed;
    // These lookups must come before the helper call below, which defines both names again.
    // getNamedValue finds functions and variables alike, so one kind of lookup serves for @helper
    // and @g.
    EXPECT_EQ(compiler.persistentModule().getNamedValue("helper"), nullptr);
    EXPECT_EQ(compiler.persistentModule().getNamedValue("g"), nullptr);
    expectHelperCanBeDefinedAgain(compiler);
}

// The lambda turns each row's name into the last part of the test name, as in
// Failures/BrokenTexts.FailCleanlyAndLeaveNothingBehind/BadSignature.
INSTANTIATE_TEST_SUITE_P(
    Failures, BrokenTexts, testing::ValuesIn(kBroken),
    [](const testing::TestParamInfo<BrokenText>& info) { return info.param.name; });

// A text that fails to parse still removes the "my_dsp" sent before it. Going back to the state
// before the text does not bring that function back.
TEST(Failure, TheEarlierDspStaysOut)
{
    LLVMCompiler compiler;
    ASSERT_NE(send(compiler, dspWriting("  %v = fadd float 1.0, 0.0")).dsp, nullptr);
    failureOf(compiler, "define void @my_dsp( {\n");
    EXPECT_EQ(compiler.persistentModule().getFunction("my_dsp"), nullptr);
}

// A function head without its body, and the message expected for it. The test adds the braces and
// a return that suits the result type.
struct Signature {
    const char* name;
    const char* head;
    const char* says; // null: accepted
};
void PrintTo(const Signature& signature, std::ostream* os) { *os << signature.name; }

// Heads may stop early in the parameter list, but each parameter they do name must have the
// contract's type at that position. Positions in the messages count from one, so the i32 in place
// of the i64 count is parameter 4. The older spelling with float* is accepted like ptr.
const Signature kSignatures[] = {
    {"FullContract", DSP_HEAD, nullptr},
    {"PrefixOfTheContract", "define void @my_dsp(i32 %n, ptr %in, ptr %out)", nullptr},
    {"NoParameters", "define void @my_dsp()", nullptr},
    {"TypedPointerSpelling",
     "define void @my_dsp(i32 %n, float* %in, float* %out, i64 %c, i32* %m, i32 %ms, float* %s, "
     "i32 %ss)",
     nullptr},
    {"ScalarResult", "define i32 @my_dsp(i32 %n)", nullptr},
    {"TooManyParameters", "define void @my_dsp(i32, ptr, ptr, i64, ptr, i32, ptr, i32, i32)",
     "'@my_dsp' takes 9 parameters; the calc function passes 8"},
    {"WrongTypeAtAPosition", "define void @my_dsp(i32 %n, ptr %in, ptr %out, i32 %count)",
     "parameter 4 of '@my_dsp' is 'i32' but the calc function passes sampleCount as 'i64'"},
    {"ByVal", "define void @my_dsp(i32 %n, ptr byval(i32) %in)", "has 'byval'"},
    {"StructRet", "define void @my_dsp(i32 %n, ptr sret(i32) %in)", "has 'sret'"},
    {"InReg", "define void @my_dsp(i32 inreg %n)", "has 'inreg'"},
    {"OtherCallingConvention", "define fastcc void @my_dsp(i32 %n)", "C calling convention"},
    {"VarArgs", "define void @my_dsp(i32 %n, ...)", "variable arguments"},
    {"AggregateResult", "define { i32, i32 } @my_dsp(i32 %n)", "it must return void, an integer"},
    {"DoubleResult", "define double @my_dsp(i32 %n)", nullptr},
    {"PointerResult", "define ptr @my_dsp(i32 %n)", nullptr},
    // Returned through memory the calc function never provides.
    {"WideVectorResult", "define <1024 x float> @my_dsp(i32 %n)",
     "'@my_dsp' returns '<1024 x float>'"},
    {"WideIntegerResult", "define i1024 @my_dsp(i32 %n)", "'@my_dsp' returns 'i1024'"},
    // Left on the x87 stack, one register per call.
    {"X87Result", "define x86_fp80 @my_dsp(i32 %n)", "'@my_dsp' returns 'x86_fp80'"},
    {"Nest", "define void @my_dsp(i32 %n, ptr nest %in)", "has 'nest'"},
    {"SwiftSelf", "define void @my_dsp(i32 %n, ptr swiftself %in)", "has 'swiftself'"},
    {"SwiftAsync", "define void @my_dsp(i32 %n, ptr swiftasync %in)", "has 'swiftasync'"},
    {"SwiftError", "define void @my_dsp(i32 %n, ptr swifterror %in)", "has 'swifterror'"},
    {"NoCalleeSavedRegisters", "define void @my_dsp(i32 %n) \"no_callee_saved_registers\"",
     "'@my_dsp' has \"no_callee_saved_registers\""},
};

class DspSignatures : public testing::TestWithParam<Signature> {};

// Builds a minimal function around each head. Accepted ones are compiled but not called here, so
// the rows cover what the compiler admits and not what the code does.
TEST_P(DspSignatures, UnsafeOnesAreRefused)
{
    const Signature& signature = GetParam();
    std::string head = signature.head;
    // Cuts out what stands between "define " (seven characters) and " @my_dsp". For "define i32
    // @my_dsp(i32 %n)" the name is found at 10, so three characters from index 7 give "i32".
    std::string result = head.substr(7, head.find(" @my_dsp") - 7);
    // A calling convention is not part of the type: "fastcc void" has to become "void", or the
    // return statement below would be a syntax error and hide the message under test.
    if (result.rfind("fastcc ", 0) == 0) result = result.substr(7);
    // zeroinitializer is valid for integers, floats, pointers, vectors and structs alike, so one
    // spelling serves each result type in the table.
    std::string ret = result == "void" ? "ret void" : "ret " + result + " zeroinitializer";
    LLVMCompiler compiler;
    Outcome outcome = send(compiler, head + " {\n  " + ret + "\n}\n");
    if (!signature.says) {
        EXPECT_NE(outcome.dsp, nullptr) << outcome.printed;
        EXPECT_EQ(outcome.printed, "");
    } else {
        EXPECT_EQ(outcome.dsp, nullptr);
        EXPECT_NE(outcome.printed.find(signature.says), std::string::npos) << outcome.printed;
        EXPECT_NE(outcome.printed.find("<string>:1:"), std::string::npos) << outcome.printed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Contract, DspSignatures, testing::ValuesIn(kSignatures),
    [](const testing::TestParamInfo<Signature>& info) { return info.param.name; });

TEST(Failure, AGlobalNamedMyDspIsRefused)
{
    LLVMCompiler compiler;
    std::string printed = failureOf(compiler, "@my_dsp = global i32 0\n");
    EXPECT_NE(printed.find("'@my_dsp' must be a function"), std::string::npos) << printed;
    // The refused variable must not keep the name, or this function could not be defined.
    EXPECT_NE(send(compiler, dspWriting("  %v = fadd float 1.0, 0.0")).dsp, nullptr);
}

// Wraps an i8 in `depth` arrays of one element: depth 2 gives "[1 x [1 x i8]]". The global stays
// one byte in size at any depth, so nesting is the one thing that grows apart from the length of
// the text.
std::string nestedType(int depth)
{
    std::string text = "%t = type ";
    for (int i = 0; i < depth; ++i) text += "[1 x ";
    text += "i8";
    for (int i = 0; i < depth; ++i) text += "]";
    return text + "\n@deep = global %t zeroinitializer\n";
}

TEST(Failure, TextNestedTooDeeplyIsRefusedBeforeParsing)
{
    LLVMCompiler compiler;
    // Parsing nested types recursively takes stack for each level, so 300000 levels have to be
    // caught before the parser starts.
    std::string printed = failureOf(compiler, nestedType(300000));
    EXPECT_NE(printed.find("nested too deeply"), std::string::npos) << printed;
    // Moderate nesting still passes. The text reuses %t and @deep, the names from the refused one.
    EXPECT_EQ(send(compiler, nestedType(100)).printed, "");
}

TEST(Failure, ForeignArchitectureIsRefusedAtItsTripleLine)
{
    LLVMCompiler compiler;
    std::string printed =
        failureOf(compiler, "; a text for another machine\ntarget triple = \"aarch64-unknown-linux-gnu\"\n" +
                                dspWriting("  %v = fadd float 1.0, 0.0"));
    EXPECT_NE(printed.find("<string>:2:8: error: target triple 'aarch64-unknown-linux-gnu' names "
                           "another machine"),
              std::string::npos)
        << printed;
}

// The text's data layout and triple name macOS, but the architecture is x86-64, so the text is
// accepted and its code runs here.
TEST(Failure, SameArchitectureOfAnotherSystemCompilesForThisOne)
{
    LLVMCompiler compiler;
    Outcome outcome = send(compiler, "target datalayout = \"e-m:o-i64:64-i128:128-n32:64-S128\"\n"
                                     "target triple = \"x86_64-apple-macosx14.0.0\"\n" +
                                         dspWriting("  %v = fadd float 1.5, 0.0"));
    ASSERT_NE(outcome.dsp, nullptr) << outcome.printed;
    EXPECT_EQ(firstSample(outcome.dsp), 1.5f);
}

TEST(Failure, CpuNamesOfTheTextAreReplacedByThisMachines)
{
    LLVMCompiler compiler;
    for (const char* cpu : {"x86-28", "i386", "pentium4", "no-such-cpu"}) {
        std::string text = dspWriting("  %v = fadd float 2.5, 0.0");
        // The first ") {" is the end of the function's head, so "#0" lands where function
        // attributes belong. The group itself may follow later in the text, as IR allows use
        // before definition.
        text.replace(text.find(") {"), 3, ") #0 {");
        text += std::string("attributes #0 = { \"target-cpu\"=\"") + cpu +
                "\" \"tune-cpu\"=\"" + cpu + "\" }\n";
        Outcome compiled = send(compiler, text);
        ASSERT_NE(compiled.dsp, nullptr) << cpu << "\n" << compiled.printed;
        EXPECT_EQ(firstSample(compiled.dsp), 2.5f) << cpu;
    }
}

// Unlike a plain declaration, which is refused when nothing defines it, an extern_weak one gets
// the address null. The comparison is then true, and uitofp turns that i1 into 1.0; sitofp would
// read the single bit as -1.
TEST(Failure, WeakDeclarationOfAMissingSymbolIsNull)
{
    LLVMCompiler compiler;
    Outcome outcome = send(compiler, "declare extern_weak void @no_such_weak_symbol()\n" +
                                         dspWriting("  %missing = icmp eq ptr @no_such_weak_symbol, null\n"
                                                    "  %v = uitofp i1 %missing to float"));
    ASSERT_NE(outcome.dsp, nullptr) << outcome.printed;
    EXPECT_EQ(firstSample(outcome.dsp), 1.0f);
}

} // namespace
