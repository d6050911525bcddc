// What a later text may declare, define and use, given what earlier texts
// left in the persistent module.
#include "CompilerTestSupport.h"

namespace {

// One case: a fresh compiler takes the `earlier` texts in order, then `later` is judged by its
// report or by the sample its DSP function writes. Rows that expect an error leave `value` at 0,
// where it is not read.
struct Row {
    const char* name;
    // An empty list makes `later` the first text the compiler sees.
    std::vector<std::string> earlier;
    std::string later;
    // Empty: accepted, and its "my_dsp" (when it has one) writes `value`.
    std::string error;
    // Compared for exact equality, so the rows use numbers a float holds exactly, such as 0.5 and
    // 6.5.
    float value = 0.0f;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the raw
// bytes of the struct.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }


// The rows pair what an earlier text left behind with a later text that uses, declares or defines
// the same name. Positions in the expected errors are line and column counted from 1: in
// UsesEarlierFunctionWithAnotherType, 2:17 is the `@` of `@helper` on the call's line, after two
// spaces and `%r = call i32 `. Where a value is expected it tells which definition was reached:
// TextLocalNamesAreEachTextsOwn has 1.0 in its first text and 2.0 in its second, so 2.0 means that
// the later text's own `@step` and `@phase` ran.
const Row kRows[] = {
    {"DspAgainWithAnotherType",
     {dspWriting("  %v = fadd float 1.0, 0.0")},
     "define void @my_dsp(i32 %n, ptr %in, ptr %out) {\n  store float 2.0, ptr %out\n"
     "  ret void\n}\n",
     "",
     2.0f},
    {"UsesEarlierFunctionWithoutDeclaring",
     {kHelper},
     dspWriting("  %v = call float @helper(float 2.0)"),
     "",
     6.0f},
    {"UsesEarlierGlobalWithoutDeclaring",
     {"@gain = global float 0.5\n"},
     dspWriting("  %v = load float, ptr @gain"),
     "",
     0.5f},
    {"UsesEarlierFunctionWithAnotherType",
     {kHelper},
     std::string(DSP_HEAD) + " {\n  %r = call i32 @helper(i32 2)\n  ret void\n}\n",
     "<string>:2:17: error: '@helper' has type 'float (float)' from an earlier text but is "
     "called as 'i32 (i32)'"},
    {"CallsEarlierGlobalVariable",
     {"@gain = global float 0.5\n"},
     std::string(DSP_HEAD) + " {\n  call void @gain()\n  ret void\n}\n",
     "'@gain' is a global variable of an earlier text, not a function"},
    {"DeclaresAgainWithOtherHints",
     {"declare float @sinf(float) nounwind\n" + dspWriting("  %v = call float @sinf(float 0.0)")},
     "declare float @sinf(float noundef) memory(none) \"frame-pointer\"=\"all\"\n" +
         dspWriting("  %v = call float @sinf(float 0.0)"),
     "",
     0.0f},
    {"DeclaresAgainPassingDifferently",
     {"declare i32 @abs(i32 signext)\n"},
     "declare i32 @abs(i32 zeroext)\n",
     "<string>:1:13: error: function '@abs' passes its arguments or result differently"},
    {"DeclaresAgainWithAnotherType",
     {"declare float @sinf(float)\n"},
     "declare double @sinf(double)\n",
     "function '@sinf' has type 'float (float)' from an earlier text; this text gives it "
     "'double (double)'"},
    {"DefinesWhatAnEarlierTextOnlyDeclared",
     {"declare float @later(float)\n"},
     "define float @later(float %x) {\n  ret float %x\n}\n" +
         dspWriting("  %v = call float @later(float 9.0)"),
     "",
     9.0f},
    {"DefinesAnEarlierFunctionAgain",
     {kHelper},
     kHelper,
     "<string>:1:14: error: invalid redefinition of function '@helper'"},
    {"DefinesUnderTheNameOfAnEarlierFunctionWithAnotherType",
     {kHelper},
     "define i32 @helper(i32 %x) {\n  ret i32 %x\n}\n",
     "invalid redefinition of function '@helper'"},
    {"DefinesAnEarlierGlobalAgain",
     {"@gain = global float 0.5\n"},
     "@gain = global float 0.5\n",
     "<string>:1:1: error: redefinition of global '@gain'"},
    {"DeclaresAnEarlierGlobalAgain",
     {"@gain = global float 0.5\n"},
     "@gain = external global float\n",
     "redefinition of global '@gain'"},
    {"GlobalUnderTheNameOfAnEarlierFunction",
     {kHelper},
     "@helper = global i32 0\n",
     "redefinition of '@helper': an earlier text made it a function"},
    {"SameNamedTypeAgain",
     {"%pair = type { float, i32 }\n@p = global %pair zeroinitializer\n"},
     "%pair = type { float, i32 }\n" + dspWriting("  %v = fadd float 5.0, 0.0"),
     "",
     5.0f},
    {"SameNamedTypeInAnEarlierFunctionsType",
     {"%pair = type { float, i32 }\ndefine float @first(%pair %p) {\n"
      "  %f = extractvalue %pair %p, 0\n  ret float %f\n}\n"},
     "%pair = type { float, i32 }\ndeclare float @first(%pair)\n" +
         dspWriting("  %p = insertvalue %pair zeroinitializer, float 6.5, 0\n"
                    "  %v = call float @first(%pair %p)"),
     "",
     6.5f},
    {"NamedTypeWithAnotherBody",
     {"%pair = type { float, i32 }\n@p = global %pair zeroinitializer\n"},
     "%pair = type { i32, i32 }\n",
     "<string>:1:1: error: type '%pair' was defined as '%pair = type { float, i32 }'"},
    {"UsesANameNobodyHolds",
     {},
     dspWriting("  %v = call float @nowhere(float 1.0)"),
     "use of undefined value '@nowhere'"},
    {"TextLocalNamesAreEachTextsOwn",
     {"@phase = internal global float 1.0\ndefine internal float @step() { ret float 1.0 }\n" +
      dspWriting("  %v = call float @step()")},
     "@phase = internal global float 2.0\ndefine internal float @step() {\n"
     "  %p = load float, ptr @phase\n  ret float %p\n}\n" +
         dspWriting("  %v = call float @step()"),
     "",
     2.0f},
};

class LaterText : public testing::TestWithParam<Row> {};

TEST_P(LaterText, FollowsTheRow)
{
    const Row& row = GetParam();
    // Local to the test, so names left by one row cannot reach another.
    LLVMCompiler compiler;
    sendAll(compiler, row.earlier);
    Outcome outcome = send(compiler, row.later);
    if (row.error.empty()) {
        EXPECT_EQ(outcome.printed, "");
        // An accepted text without a DSP function has nothing to run, so an empty report is the
        // whole check for it.
        if (row.later.find("@my_dsp") != std::string::npos) {
            // A failed ASSERT leaves the test here, before a null function could be handed to
            // `firstSample`.
            ASSERT_NE(outcome.dsp, nullptr);
            EXPECT_EQ(firstSample(outcome.dsp), row.value);
        }
    } else {
        EXPECT_EQ(outcome.dsp, nullptr);
        // Searching backwards from position 0 can match only at the very start, so this tests the
        // prefix without scanning the rest of the report.
        EXPECT_EQ(outcome.printed.rfind("failure in llvm\nSuperCollider: ", 0), 0u)
            << outcome.printed;
        // A substring match lets a row give the full position, as with `<string>:1:13: error:`, or
        // just the part of the message it cares about.
        EXPECT_NE(outcome.printed.find(row.error), std::string::npos) << outcome.printed;
    }
}

// The row names become part of the test names, so they have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, LaterText, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

// A definition given to a name an earlier text only declared reaches later
// texts too, not just the one that defined it.
TEST(LaterText, DefinitionOfAnEarlierDeclarationServesLaterTexts)
{
    LLVMCompiler compiler;
    // The first text only declares `@shape` and the second defines it. Neither has a DSP function,
    // so the definition is used for the first time by a third text.
    sendAll(compiler, {"declare float @shape(float)\n",
                       "define float @shape(float %x) {\n  %y = fadd float %x, 1.0\n"
                       "  ret float %y\n}\n"});
    // Calls `@shape` without declaring it, so the name must come from the earlier texts; 1.0 goes
    // in and 1.0 + 1.0 = 2.0 comes out.
    Outcome outcome = send(compiler, dspWriting("  %v = call float @shape(float 1.0)"));
    ASSERT_NE(outcome.dsp, nullptr) << outcome.printed;
    EXPECT_EQ(firstSample(outcome.dsp), 2.0f);
}

} // namespace
