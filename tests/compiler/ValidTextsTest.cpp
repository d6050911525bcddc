// Valid texts of the kinds clang writes (struct arguments, named types,
// unnamed globals, aliases, -fno-pic declarations) and how each compiles
// after the texts before it; also the constructs the JIT refuses plainly.
#include "CompilerTestSupport.h"

// Process data the JIT's code lies far from: the executable's, not a
// library's mapped beside the JIT.
extern "C" {
// `extern "C"` keeps the name unmangled, so the IR in NonPicDeclarationOfProcessData can refer to
// it as `@vorbel_test_process_gain`. That row expects the 0.75 set here.
__attribute__((visibility("default"))) float vorbel_test_process_gain = 0.75f;
}

namespace {

// NoFunction is an accepted text, with nothing printed, that yields no DSP function. Refused also
// yields none but must print a report.
enum class Expect { Writes, NoFunction, Refused };

// One case: `earlier` goes first, `text` is judged by `expect`, and which of the last two fields
// is read depends on that.
struct ValidText {
    const char* name;
    std::vector<std::string> earlier;
    std::string text;
    Expect expect;
    float value = 0.0f;  // Writes: what its "my_dsp" writes
    // Comes after `value` in the aggregate, so a Refused row has to spell out 0.0f to reach it.
    std::string says{};  // Refused: part of the report
};

void PrintTo(const ValidText& row, std::ostream* os) { *os << row.name; }

// Five i32 fields take 20 bytes. The code below writes and reads field 4, at byte offset 16, so a
// copy that stopped short of the end would show. This string and the ones after it must stay above
// `kTexts`, which is built from them: within a file such objects are initialised in the order they
// are defined.
const std::string kBig = "%struct.Big = type { i32, i32, i32, i32, i32 }\n";
// Holds only the body, so it needs a signature in front that names the struct pointer `%b`. It
// loads the last field and converts it, turning the integer 20 into 20.0.
const std::string kSumBody = " {\n  %p = getelementptr inbounds %struct.Big, ptr %b, i32 0, i32 4\n"
                             "  %x = load i32, ptr %p\n  %f = sitofp i32 %x to float\n"
                             "  ret float %f\n}\n";
// Gives the same byval type and alignment as the definition below, so the two can be split between
// texts in either order.
const std::string kSumDeclaration = "declare float @sum(ptr byval(%struct.Big) align 4)\n";
const std::string kSumDefinition =
    "define float @sum(ptr byval(%struct.Big) align 4 %b)" + kSumBody;
// Fills only field 4 of its local struct, which is enough because `@sum` reads no other field.
const std::string kCallsSum =
    dspWriting("  %b = alloca %struct.Big\n"
               "  %p = getelementptr inbounds %struct.Big, ptr %b, i32 0, i32 4\n"
               "  store i32 20, ptr %p\n"
               "  %v = call float @sum(ptr byval(%struct.Big) align 4 %b)");
// Returns its struct through the caller's memory: `%x` is stored in field 4 behind the sret
// pointer. With 30 passed in, SretStructDeclaredAgain loads that field again and expects 30.0.
const std::string kMake = "define void @make(ptr sret(%struct.Big) align 4 %r, i32 %x) {\n"
                          "  %p = getelementptr inbounds %struct.Big, ptr %r, i32 0, i32 4\n"
                          "  store i32 %x, ptr %p\n  ret void\n}\n";
const std::string kDspHead = DSP_HEAD;

// Builds a DSP function that writes 1.25 and has the given linkage. Replacing zero characters
// inserts the word in front of `void`, so the head must contain `void`; otherwise `find` gives
// npos and `replace` throws. With `available_externally`, 20 letters and a space push `@my_dsp`
// from column 13 to 34, the column that row expects in its error.
std::string dspWithLinkage(const std::string& linkage)
{
    std::string head = kDspHead;
    head.replace(head.find("void"), 0, linkage + " ");
    return head + " {\n  store float 1.25, ptr %out\n  ret void\n}\n";
}

// The values are chosen to show which object was reached. In UnnamedGlobalsBelongToTheirText both
// texts have an `@0`, 3.5 and then 4.5, so 4.5 means the later text read its own. In
// NumberedTypeInsideAnEarlierNamedType the indices 0, 1, 1 step into the nested struct and pick
// its second float, 6.0. In DefinitionTakesOverAProcessSymbol the sine of 0 would be 0, so 42 can
// only come from the definition in the second text.
const ValidText kTexts[] = {
    {"ByvalStructDeclaredAgain", {kBig + kSumDefinition}, kBig + kSumDeclaration + kCallsSum,
     Expect::Writes, 20.0f},
    {"ByvalStructDefinedAfterItsDeclaration", {kBig + kSumDeclaration},
     kBig + kSumDefinition + kCallsSum, Expect::Writes, 20.0f},
    {"ByvalStructOfAnotherShape", {kBig + kSumDefinition},
     "%struct.Small = type { i32 }\ndeclare float @sum(ptr byval(%struct.Small) align 4)\n",
     Expect::Refused, 0.0f,
     "<string>:2:15: error: function '@sum' passes its arguments or result differently"},
    {"SretStructDeclaredAgain", {kBig + kMake},
     kBig + "declare void @make(ptr sret(%struct.Big) align 4, i32)\n" +
         dspWriting("  %b = alloca %struct.Big\n"
                    "  call void @make(ptr sret(%struct.Big) align 4 %b, i32 30)\n"
                    "  %p = getelementptr inbounds %struct.Big, ptr %b, i32 0, i32 4\n"
                    "  %x = load i32, ptr %p\n  %v = sitofp i32 %x to float"),
     Expect::Writes, 30.0f},
    {"NamedTypeOfAnEarlierText",
     {"%pair = type { float, i32 }\n"
      "@pairs = global [2 x %pair] [%pair { float 1.5, i32 1 }, %pair { float 2.5, i32 2 }]\n"},
     dspWriting("  %p = getelementptr %pair, ptr @pairs, i32 1, i32 0\n"
                "  %v = load float, ptr %p"),
     Expect::Writes, 2.5f},
    {"NestedNamedTypesOfEarlierTexts",
     {"%inner = type { float, float }\n",
      "%outer = type { i32, %inner }\n@o = global %outer { i32 1, %inner { float 3.0, float 4.0 } }\n"},
     dspWriting("  %i = getelementptr %outer, ptr @o, i32 0, i32 1\n"
                "  %w = load %inner, ptr %i\n  %v = extractvalue %inner %w, 1"),
     Expect::Writes, 4.0f},
    {"NumberedTypeInsideAnEarlierNamedType",
     {"%0 = type { float, float }\n%wrap = type { i32, %0 }\n"
      "@w = global %wrap { i32 1, %0 { float 5.0, float 6.0 } }\n"},
     dspWriting("  %p = getelementptr %wrap, ptr @w, i32 0, i32 1, i32 1\n"
                "  %v = load float, ptr %p"),
     Expect::Writes, 6.0f},
    {"EarlierNamedTypeInATextThatDoesNotParse",
     {"%pair = type { float, i32 }\n"},
     "@p = global %pair zeroinitializer\n@q = global %pair oops\n", Expect::Refused, 0.0f,
     "<string>:2:19: error: expected value token\n@q = global %pair oops\n                  ^"},
    {"UnnamedGlobalsBelongToTheirText",
     {"@0 = global float 3.5\n" + dspWriting("  %v = load float, ptr @0")},
     "@0 = global float 4.5\ndefine float @1() {\n  %x = load float, ptr @0\n  ret float %x\n}\n" +
         dspWriting("  %v = call float @1()"),
     Expect::Writes, 4.5f},
    {"InternalDsp", {}, dspWithLinkage("internal"), Expect::Writes, 1.25f},
    {"PrivateDsp", {}, dspWithLinkage("private"), Expect::Writes, 1.25f},
    {"LinkonceOdrDsp", {}, dspWithLinkage("linkonce_odr"), Expect::Writes, 1.25f},
    {"AvailableExternallyDsp", {}, dspWithLinkage("available_externally"), Expect::Refused, 0.0f,
     "<string>:1:34: error: '@my_dsp' is available_externally: the text gives it no code of its "
     "own"},
    {"CallThroughAnEarlierAlias", {kHelper + "@triple = alias float (float), ptr @helper\n"},
     dspWriting("  %v = call float @triple(float 2.0)"), Expect::Writes, 6.0f},
    {"DeclaresAnEarlierAliasAgain", {kHelper + "@triple = alias float (float), ptr @helper\n"},
     "declare float @triple(float)\n" + dspWriting("  %v = call float @triple(float 3.0)"),
     Expect::Writes, 9.0f},
    {"NonPicDeclarationOfProcessData", {},
     "@vorbel_test_process_gain = external dso_local global float\n" +
         dspWriting("  %v = load float, ptr @vorbel_test_process_gain"),
     Expect::Writes, 0.75f},
    {"ModuleAsmWithoutSymbols", {}, "module asm \".text\"\n" + dspWriting("  %v = fadd float 0.5, 0.0"),
     Expect::Writes, 0.5f},
    {"ModuleAsmDefiningASymbol", {},
     "module asm \".globl vorbel_asm_symbol\"\nmodule asm \"vorbel_asm_symbol: ret\"\n" +
         dspWriting("  %v = fadd float 0.5, 0.0"),
     Expect::Refused, 0.0f,
     "<string>: error: module-level asm that defines a symbol ('vorbel_asm_symbol') is not "
     "supported"},
    {"IFunc", {},
     "define ptr @resolve() {\n  ret ptr @helper\n}\n" + kHelper +
         "@pick = ifunc float (float), ptr @resolve\n",
     Expect::Refused, 0.0f, "<string>:8:1: error: '@pick' is an ifunc, which is not supported"},
    {"AppendingGlobal", {}, "@list = appending global [1 x i32] [i32 1]\n", Expect::Refused, 0.0f,
     "<string>:1:1: error: '@list' has appending linkage, which is not supported"},
    {"LLVMsOwnAppendingGlobals", {},
     kHelper + "@llvm.used = appending global [1 x ptr] [ptr @helper], section \"llvm.metadata\"\n" +
         dspWriting("  %v = call float @helper(float 0.5)"),
     Expect::Writes, 1.5f},
    {"WeakDeclarationOfDsp", {}, "declare extern_weak void @my_dsp(i32)\n", Expect::NoFunction},
    {"DefinitionTakesOverAProcessSymbol",
     {"declare float @sinf(float)\n" + dspWriting("  %v = call float @sinf(float 0.0)"),
      "define float @sinf(float %x) {\n  ret float 42.0\n}\n"},
     dspWriting("  %v = call float @sinf(float 0.0)"), Expect::Writes, 42.0f},
};

class ValidTexts : public testing::TestWithParam<ValidText> {};

// Judges the row's text, then sends one more plain text to the same compiler to see that the row
// left it working.
TEST_P(ValidTexts, CompileAsWrittenAndLeaveTheModuleUsable)
{
    const ValidText& row = GetParam();
    LLVMCompiler compiler;
    sendAll(compiler, row.earlier);
    Outcome outcome = send(compiler, row.text);
    switch (row.expect) {
    case Expect::Writes:
        EXPECT_EQ(outcome.printed, "");
        // Stops the test on a null function, before this check or the one at the end would use it.
        ASSERT_NE(outcome.dsp, nullptr);
        EXPECT_EQ(firstSample(outcome.dsp), row.value);
        break;
    case Expect::NoFunction:
        EXPECT_EQ(outcome.printed, "");
        EXPECT_EQ(outcome.dsp, nullptr);
        break;
    case Expect::Refused:
        EXPECT_EQ(outcome.dsp, nullptr);
        // The prefix reaches as far as `<string>`, so the report must name the text as its source;
        // what follows differs from row to row.
        EXPECT_EQ(outcome.printed.rfind("failure in llvm\nSuperCollider: <string>", 0), 0u)
            << outcome.printed;
        EXPECT_NE(outcome.printed.find(row.says), std::string::npos) << outcome.printed;
        break;
    }

    // Sent whatever the row expected, so a refused text must not leave anything behind that blocks
    // the next one. Its 7.0 is a value no row uses.
    Outcome next = send(compiler, dspWriting("  %v = fadd float 7.0, 0.0"));
    ASSERT_NE(next.dsp, nullptr) << next.printed;
    EXPECT_EQ(firstSample(next.dsp), 7.0f);
    // Runs the row's function once more after another `my_dsp` has been compiled. It must still
    // write its own value and not 7.0, so the new function may not replace or release the older
    // one.
    if (row.expect == Expect::Writes) {
        EXPECT_EQ(firstSample(outcome.dsp), row.value);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ValidTexts, testing::ValuesIn(kTexts),
                         [](const testing::TestParamInfo<ValidText>& info) {
                             return info.param.name;
                         });

} // namespace
