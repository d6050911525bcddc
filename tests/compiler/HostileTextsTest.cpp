// Texts a hostile client could send. Each must end as one clean report or
// compile, and a good text must still compile and play after it. Every case
// runs in a child process, so a text that ends or stalls the process fails
// its own case instead of taking the test binary down.
#include "CompilerTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {
using namespace std::string_literals;

struct Hostile {
    const char* name;
    std::function<std::string()> text;
    std::string says;                     // part of the report; empty: the text compiles
    std::vector<std::string> before = {}; // accepted texts sent first
};
void PrintTo(const Hostile& hostile, std::ostream* os) { *os << hostile.name; }

std::string repeated(int count, const std::function<std::string(int)>& piece)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += piece(i);
    return text;
}

// %D64 holds 2^64 paths down to %D0.
std::string typeDag()
{
    return "%D0 = type { i32 }\n" + repeated(64, [](int k) {
               return "%D" + std::to_string(k + 1) + " = type { %D" + std::to_string(k) + ", %D" +
                      std::to_string(k) + " }\n";
           }) + "declare void @g(%D64)\n";
}

const std::string kEmptyDsp = "define void @my_dsp(i32 %n, ptr %in, ptr %out) {\n  ret void\n}\n";

std::string dspUsing(const std::string& declarations, const std::string& body)
{
    return declarations + "define void @my_dsp(i32 %n, ptr %in, ptr %out) {\n" + body +
           "  ret void\n}\n";
}

// A fastcc helper that takes stack arguments: the callee pops them.
const std::string kFastHelper =
    "define fastcc i64 @pops(i64 %a, i64 %b, i64 %c, i64 %d, i64 %e, i64 %f, i64 %g, i64 %h) {\n"
    "  ret i64 %h\n}\n";
const std::string kCallPops = "  %r = call i64 @pops(i64 1, i64 2, i64 3, i64 4, i64 5, i64 6, "
                              "i64 7, i64 8)\n  store i64 %r, ptr %out\n";

const Hostile kHostile[] = {
    // Our own type walks used to recurse without end, or take 2^64 steps.
    {"RecursiveTypeSentTwice", [] { return "%rec = type { %rec }\n" + kEmptyDsp; }, "",
     {"%rec = type { %rec }\n" + kEmptyDsp}},
    {"RecursiveTypeInADeclaration",
     [] { return "%rec2 = type { i32, %rec2 }\ndeclare void @f({ i32, %rec2 })\n" + kEmptyDsp; },
     "",
     {"%rec2 = type { i32, %rec2 }\ndeclare void @f({ i32, %rec2 })\n"}},
    {"TypeDagOf64LevelsSentTwice", [] { return typeDag(); }, "", {typeDag()}},
    {"ManyGepsOverAWideStruct",
     [] {
         return "%wide = type { " + repeated(100000, [](int i) { return i ? ", i8" : "i8"; }) +
                " }\n" +
                dspUsing("", repeated(20000, [](int i) {
                             return "  %p" + std::to_string(i) +
                                    " = getelementptr %wide, ptr %in, i64 0, i32 " +
                                    std::to_string(i) + "\n";
                         }));
     },
     ""},

    // Caller and callee disagreeing on who pops the arguments.
    {"RedeclaredWithAnotherCallingConvention",
     [] { return dspUsing("declare i64 @pops(i64, i64, i64, i64, i64, i64, i64, i64)\n", kCallPops); },
     "function '@pops' has the calling convention 'fastcc' from an earlier text; this text "
     "gives it 'ccc'",
     {kFastHelper}},
    {"CalledWithAnotherCallingConvention",
     [] { return kFastHelper + dspUsing("", kCallPops); },
     "a call in '@my_dsp' uses 'ccc' but '@pops' has 'fastcc'"},
    {"EarlierFunctionCalledWithAnotherCallingConvention", [] { return dspUsing("", kCallPops); },
     "a call in '@my_dsp' uses 'ccc' but '@pops' has 'fastcc'", {kFastHelper}},

    // Reports: whole, and bounded.
    {"ReportQuotingANul",
     [] { return "define void @my_dsp() gc \"nul\\00inside\" {\n  ret void\n}\n"; },
     "the garbage collector 'nul\0inside', which LLVM does not have"s},
    {"ReportOfMegabytes",
     [] {
         const std::string name(1 << 20, 'x');
         return dspUsing("declare void @" + name + "()\n", "  call void @" + name + "()\n");
     },
     "more bytes of this report left out]"},
};

// What the child checks; any complaint goes to standard error, which the
// parent shows when the exit code is not 0.
[[noreturn]] void runInChild(const Hostile& hostile)
{
    auto fail = [](const std::string& why) {
        std::fputs(why.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(1);
    };
    LLVMCompiler compiler;
    for (const std::string& earlier : hostile.before) {
        Outcome outcome = send(compiler, earlier);
        if (!outcome.printed.empty()) fail("an earlier text failed:\n" + outcome.printed);
    }
    Outcome outcome = send(compiler, hostile.text());
    if (!hostile.says.empty()) {
        const std::string& says = hostile.says;
        if (outcome.dsp) fail("the text compiled");
        if (outcome.printed.rfind("failure in llvm\nSuperCollider: <string>", 0) != 0 ||
            outcome.printed.find(says) == std::string::npos)
            fail("the report is not the expected one:\n" + outcome.printed.substr(0, 2000));
        if (outcome.printed.size() > LLVMCompiler::kMaxReportBytes + 100)
            fail("a report of " + std::to_string(outcome.printed.size()) + " bytes");
    } else if (!outcome.printed.empty()) {
        fail("the text failed:\n" + outcome.printed.substr(0, 2000));
    }
    Outcome good = send(compiler, dspWriting("  %v = fadd float 1.5, 0.0"));
    if (!good.dsp) fail("a good text failed afterwards:\n" + good.printed);
    if (firstSample(good.dsp) != 1.5f) fail("a good text plays wrongly afterwards");
    std::_Exit(0);
}

class HostileTexts : public testing::TestWithParam<Hostile> {};

TEST_P(HostileTexts, EndCleanlyAndTheCompilerGoesOn)
{
    EXPECT_EXIT(runInChild(GetParam()), testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Compiler, HostileTexts, testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
