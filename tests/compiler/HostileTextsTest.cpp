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

// One case of the table. runInChild sends the before texts and then text() to a single compiler,
// so a case can depend on what earlier texts left behind, such as a function already defined or a
// type already known. The verdict comes from says.
struct Hostile {
    const char* name;
    // A function rather than a string, so the text is built when the case runs and not while the
    // table is initialized. Some of these texts take megabytes.
    std::function<std::string()> text;
    // When set, the text must give no dsp and the report must contain this string. When empty, the
    // check is that nothing at all is printed.
    std::string says;                     // part of the report; empty: the text compiles
    // Unlike text, these are plain strings built during static initialization, so whatever they
    // use (kEmptyDsp, kFastHelper, typeDag) has to be defined above kHostile. Each must print
    // nothing, or the case fails before its own text is sent.
    std::vector<std::string> before = {}; // accepted texts sent first
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Hostile. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const Hostile& hostile, std::ostream* os) { *os << hostile.name; }

// Joins piece(0) to piece(count - 1) in order. The index lets a piece make names or case values
// that differ from one another; a count of 0 gives an empty string.
std::string repeated(int count, const std::function<std::string(int)>& piece)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += piece(i);
    return text;
}

// %D64 holds 2^64 paths down to %D0.
std::string typeDag()
{
    // Step k defines %D(k+1) from two uses of %Dk: %D1 reaches %D0 by 2 paths, %D2 by 4, and %D64
    // by 2^64, though the text has just 66 lines. A walk finishes only if it remembers the types
    // it has already visited. The declaration of @g puts the top type to use.
    return "%D0 = type { i32 }\n" + repeated(64, [](int k) {
               return "%D" + std::to_string(k + 1) + " = type { %D" + std::to_string(k) + ", %D" +
                      std::to_string(k) + " }\n";
           }) + "declare void @g(%D64)\n";
}

// Added to texts whose point lies outside the function, so that they still define a my_dsp. It
// must stay above kHostile, whose before strings read it during static initialization.
const std::string kEmptyDsp = "define void @my_dsp(i32 %n, ptr %in, ptr %out) {\n  ret void\n}\n";

// The attributes go in as raw IR between the parameter list and the body, so string attributes
// must bring their own quotes.
std::string emptyDspWith(const std::string& attributes)
{
    return "define void @my_dsp(i32 %n, ptr %in, ptr %out) " + attributes + " {\n  ret void\n}\n";
}

std::string dspUsing(const std::string& declarations, const std::string& body)
{
    return declarations + "define void @my_dsp(i32 %n, ptr %in, ptr %out) {\n" + body +
           "  ret void\n}\n";
}

// A fastcc helper that takes stack arguments: the callee pops them.
const std::string kFastHelper =
    "define fastcc i64 @pops(i64 %a, i64 %b, i64 %c, i64 %d, i64 %e, i64 %f, i64 %g, i64 %h) {\n"
    "  ret i64 %h\n}\n";
// A call that names no convention means ccc, while kFastHelper defines @pops as fastcc. Eight i64
// arguments are two more than the six integer registers of the x86-64 System V convention, so some
// travel on the stack, where the disagreement would shift the stack pointer. The cases supply
// @pops in three ways: redeclared, defined in the same text, or left from an earlier one.
const std::string kCallPops = "  %r = call i64 @pops(i64 1, i64 2, i64 3, i64 4, i64 5, i64 6, "
                              "i64 7, i64 8)\n  store i64 %r, ptr %out\n";

const Hostile kHostile[] = {
    // Our own type walks used to recurse without end, or take 2^64 steps.
    {"RecursiveTypeSentTwice", [] { return "%rec = type { %rec }\n" + kEmptyDsp; }, "",
     {"%rec = type { %rec }\n" + kEmptyDsp}},
    {"RecursiveTypeInADeclaration",
     [] { return "%rec2 = type { i32, %rec2 }\ndeclare void @f({ i32, %rec2 })\n" + kEmptyDsp; },
     "'@f' has the type '{ i32, %rec2 }', which holds itself and so has no size"},
    {"TypeDagOf64LevelsSentTwice", [] { return typeDag(); }, "", {typeDag()}},
    // Found by the fuzzer: the parser leaves no type for a name defined as
    // another named struct.
    {"NamedTypeNamingAnother", [] { return "%T = type { i32 }\n%x = type %T\n" + kEmptyDsp; }, ""},
    {"GlobalOfATypeThatHoldsItself",
     [] {
         // The pointer in front gives the struct a member of known size, but the second member is
         // the struct itself, so no total can be computed. Storing the address of @g makes the
         // function use the global.
         return "%rec = type { ptr, %rec }\n@g = external global %rec\n"
                "define void @my_dsp(i32 %n, ptr %in, ptr %out) {\n  store ptr @g, ptr %out\n"
                "  ret void\n}\n";
     },
     "'@g' has the type '%rec', which holds itself and so has no size"},
    {"ManyGepsOverAWideStruct",
     [] {
         // The first field is written without a comma and the others with one, giving a struct of
         // 100000 i8 fields. Finding a field's offset by adding up the fields before it, again for
         // each getelementptr, would be slow here.
         return "%wide = type { " + repeated(100000, [](int i) { return i ? ", i8" : "i8"; }) +
                " }\n" +
                dspUsing("", repeated(12000, [](int i) {
                             const std::string index = std::to_string(i);
                             // Opens a new block at i = 2999, 5999, 8999 and 11999, ending the
                             // previous one with a branch. The largest blocks then hold 3000
                             // getelementptrs and a br, 3001 instructions, which stays below the
                             // limit of 4000 per block that BlockOf200kInstructions runs into.
                             // Without the split this case would be refused for its block size.
                             return (i % 3000 == 2999 ? "  br label %b" + index + "\nb" + index + ":\n"
                                                      : std::string()) +
                                    "  %p" + index + " = getelementptr %wide, ptr %in, i64 0, i32 " +
                                    index + "\n";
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

    // The parser: a label where none belongs frees a block twice; MMX and AMX
    // zeroinitializers crash.
    {"PhiOfLabelNamedLikeABlock",
     [] { return "define void @my_dsp() {\n  br label %61\n60:\n  phi label\n}\n"; },
     "<string>:4:7: error: only br, switch, indirectbr, invoke, callbr, catchswitch, catchret "
     "and cleanupret take labels"},
    {"MmxZeroinitializer",
     [] {
         return dspUsing("declare x86_mmx @llvm.x86.mmx.pxor(x86_mmx, x86_mmx)\n",
                         "  call x86_mmx @llvm.x86.mmx.pxor(x86_mmx zeroinitializer, x86_mmx "
                         "zeroinitializer)\n");
     },
     "the MMX type x86_mmx is not supported"},
    {"AmxTile",
     [] {
         return dspUsing("declare x86_amx @llvm.x86.tileloadd64.internal(i16, i16, ptr, i64)\n",
                         "  %t = call x86_amx @llvm.x86.tileloadd64.internal(i16 8, i16 8, ptr "
                         "%in, i64 64)\n");
     },
     "the AMX tile type x86_amx is not supported"},

    {"TypeOfAnotherMachine",
     [] {
         // Column 15 of the expected report is where target starts, after two spaces and "%a =
         // alloca ".
         return dspUsing("", "  %a = alloca target(\"aarch64.svcount\")\n");
     },
     "<string>:2:15: error: target extension types belong to other machines"},

    // Code generation: what this machine cannot select.
    {"IntrinsicOfAnotherMachine",
     [] {
         return dspUsing("declare i32 @llvm.aarch64.crc32b(i32, i32)\n",
                         "  %c = call i32 @llvm.aarch64.crc32b(i32 1, i32 2)\n");
     },
     "'@llvm.aarch64.crc32b' is an intrinsic of another machine"},
    {"X86IntrinsicOfAMissingFeature",
     [] {
         // The expected report holds on a host without XOP. TargetFeatureTheHostLacks has the same
         // precondition.
         return dspUsing("declare <4 x float> @llvm.x86.xop.vfrcz.ss(<4 x float>)\n",
                         "  %v = call <4 x float> @llvm.x86.xop.vfrcz.ss(<4 x float> "
                         "zeroinitializer)\n");
     },
     "'@llvm.x86.xop.vfrcz.ss' needs the CPU feature 'xop', which this machine lacks"},
    {"X86IntrinsicOfAnUnknownFamily",
     [] { return dspUsing("declare i32 @llvm.x86.xbegin()\n", "  %v = call i32 @llvm.x86.xbegin()\n"); },
     "'@llvm.x86.xbegin' is an x86 intrinsic this JIT does not make code for"},
    {"TargetFeatureTheHostLacks",
     [] { return emptyDspWith("\"target-features\"=\"+xop\""); },
     "'@my_dsp' asks for '+xop', but this machine lacks it"},
    {"TargetFeatureSwitchingOffAMode",
     [] { return emptyDspWith("\"target-features\"=\"-64bit-mode\""); },
     "'@my_dsp' asks for '-64bit-mode', but this machine has no such feature"},
    {"TargetFeaturesClangWritesByDefault",
     [] { return emptyDspWith("\"target-features\"=\"+cx8,+fxsr,+mmx,+sse,+sse2,+x87,-xop\""); },
     ""},
    {"SaturatingConversionToAWideInteger",
     [] {
         // One bit above the limit; ConversionsAtTheLibraryLimit converts to i128 and must
         // compile.
         return dspUsing("declare i129 @llvm.fptosi.sat.i129.f32(float)\n",
                         "  %a = load float, ptr %in\n"
                         "  %r = call i129 @llvm.fptosi.sat.i129.f32(float %a)\n"
                         "  store i129 %r, ptr %out\n");
     },
     "'@llvm.fptosi.sat.i129.f32' converts an integer of more than 128 bits"},
    {"FixedPointDivisionOfWidthAndScaleAbove128Bits",
     [] {
         // Width and scale are added: 127 + 3 = 130 is above 128, although the integer alone would
         // fit.
         return dspUsing("declare i127 @llvm.sdiv.fix.i127(i127, i127, i32)\n",
                         "  %a = load i127, ptr %in\n"
                         "  %r = call i127 @llvm.sdiv.fix.i127(i127 %a, i127 %a, i32 3)\n"
                         "  store i127 %r, ptr %out\n");
     },
     "'@llvm.sdiv.fix.i127' divides more than 128 bits of width and scale"},
    {"ConversionsAtTheLibraryLimit",
     [] {
         // Both calls sit exactly on the limit: i128 for the conversion, and 100 + 28 = 128 for
         // the division. A check that refused 128 itself would fail here.
         return dspUsing("declare i128 @llvm.fptosi.sat.i128.f32(float)\n"
                         "declare i100 @llvm.sdiv.fix.i100(i100, i100, i32)\n",
                         "  %a = load float, ptr %in\n"
                         "  %r = call i128 @llvm.fptosi.sat.i128.f32(float %a)\n"
                         "  %b = load i100, ptr %in\n"
                         "  %d = call i100 @llvm.sdiv.fix.i100(i100 %b, i100 %b, i32 28)\n"
                         "  store i128 %r, ptr %out\n  store i100 %d, ptr %out\n");
     },
     ""},
    {"TruncationToBfloatWithoutALibraryCall",
     [] {
         return dspUsing("", "  %a = load fp128, ptr %in\n  %r = fptrunc fp128 %a to bfloat\n"
                             "  store bfloat %r, ptr %out\n");
     },
     "'@my_dsp' truncates fp128 or x86_fp80 to bfloat"},
    {"PowerPcDoubleDouble",
     [] {
         return dspUsing("", "  %a = load ppc_fp128, ptr %in\n  %r = fptrunc ppc_fp128 %a to bfloat\n"
                             "  store bfloat %r, ptr %out\n");
     },
     "<string>:2:13: error: ppc_fp128 is PowerPC's; x86 cannot compute with it"},
    {"VectorPredication",
     [] {
         return dspUsing("declare <8 x i32> @llvm.vp.ctpop.v8i32(<8 x i32>, <8 x i1>, i32)\n",
                         "  %a = load <8 x i32>, ptr %in\n"
                         "  %r = call <8 x i32> @llvm.vp.ctpop.v8i32(<8 x i32> %a, <8 x i1> "
                         "zeroinitializer, i32 %n)\n  store <8 x i32> %r, ptr %out\n");
     },
     "'@llvm.vp.ctpop.v8i32' is an intrinsic this JIT does not make code for"},
    {"ProfilingIntrinsic",
     [] {
         return "@name = private constant [1 x i8] c\"f\"\n" +
                dspUsing("declare void @llvm.instrprof.increment(ptr, i64, i32, i32)\n",
                         "  call void @llvm.instrprof.increment(ptr @name, i64 0, i32 1, i32 0)\n");
     },
     "'@llvm.instrprof.increment' is an intrinsic this JIT does not make code for"},
    {"NakedFunctionReadingItsArguments",
     [] {
         return "define void @my_dsp(i32 %n, ptr %in, ptr %out) naked {\n  store i32 %n, ptr %out\n"
                "  unreachable\n}\n";
     },
     "the naked function '@my_dsp' uses its arguments"},
    {"WideBoolVector",
     [] { return dspUsing("", "  %v = load <32769 x i1>, ptr %in\n  store <32769 x i1> %v, ptr %out\n"); },
     "'@my_dsp' computes with '<32769 x i1>', which holds a vector of more than 4096 lanes"},
    {"VectorOfFourGigaLanes",
     [] { return dspUsing("", "  %v = load <4294967295 x i8>, ptr %in\n  store <4294967295 x i8> %v, ptr %out\n"); },
     "'<4294967295 x i8>', which holds a vector of more than 4096 lanes"},
    {"VectorInsideAnAggregate",
     [] { return dspUsing("", "  %v = load { <70000 x i8> }, ptr %in\n  store { <70000 x i8> } %v, ptr %out\n"); },
     "'{ <70000 x i8> }', which holds a vector of more than 4096 lanes"},
    {"WideIntegerMultiplication",
     [] { return dspUsing("", "  %a = load i16384, ptr %in\n  %m = mul i16384 %a, %a\n  store i16384 %m, ptr %out\n"); },
     "'@my_dsp' computes with 'i16384', which holds a vector of more than 4096 lanes or an "
     "integer of more than 1024 bits"},
    {"ArrayAsOneValue",
     [] { return dspUsing("", "  %v = load [100000 x float], ptr %in\n  store [100000 x float] %v, ptr %out\n"); },
     "the text asks for too much code generation"},
    {"FrameAddressOfAFarFrame",
     [] {
         // Taken as an unsigned depth, -1 asks for the frame 4294967295 levels up, and walking
         // there takes a load per level.
         return "declare ptr @llvm.frameaddress.p0(i32)\n"
                "define ptr @my_dsp(i32 %n) {\n  %f = call ptr @llvm.frameaddress.p0(i32 -1)\n"
                "  ret ptr %f\n}\n";
     },
     "the text asks for too much code generation"},
    {"IntegersAndVectorsAtTheLimits",
     [] {
         // The largest sizes accepted, 1024 bits and 4096 lanes, used in real arithmetic so that
         // code is made for them. The refusals above must start only beyond these values.
         return dspUsing("", "  %a = load i1024, ptr %in\n  %m = mul i1024 %a, %a\n  store i1024 %m, ptr %out\n"
                             "  %v = load <4096 x float>, ptr %in\n  %w = fadd <4096 x float> %v, %v\n"
                             "  store <4096 x float> %w, ptr %out\n");
     },
     ""},

    // Stalls: quadratic or worse in the size of one construct.
    {"NumberOf300kDigits",
     [] { return dspUsing("", "  %c = add i32 %n, " + std::string(300000, '7') + "\n"); },
     "<string>:2:20: error: a number of more than 400 characters"},
    {"SwitchOf50kCases",
     [] {
         // The index makes the case values distinct, since a switch may not repeat one. All cases
         // and the default go to %d, the block that the ret void of dspUsing completes.
         return dspUsing("", "  switch i32 %n, label %d [" + repeated(50000, [](int i) {
                                 return " i32 " + std::to_string(i) + ", label %d";
                             }) + " ]\nd:\n");
     },
     "the text asks for too much code generation"},
    {"PhiOf100kValues",
     [] {
         // A phi needs one entry per incoming edge, even when the edges come from the same block.
         // The default and 100000 cases all lead from %0 to %j, so the phi lists the first [ 7, %0
         // ] and 100000 more. Entries for one block must agree, hence the same 7 throughout. With
         // any other count the text would be invalid IR and get a different report.
         return dspUsing("", "  switch i32 %n, label %j [" + repeated(100000, [](int i) {
                                 return " i32 " + std::to_string(i) + ", label %j";
                             }) + " ]\nj:\n  %p = phi i32 [ 7, %0 ]" +
                                 repeated(100000, [](int) { return ", [ 7, %0 ]"; }) + "\n");
     },
     "the text asks for too much code generation"},
    {"BlockOf200kInstructions",
     [] {
         // One load, 200000 additions and the ret void of dspUsing make the 200002 instructions in
         // the expected report. Each addition uses the result before it, so the block is one long
         // dependency chain.
         return dspUsing("", "  %x0 = load float, ptr %in\n" + repeated(200000, [](int i) {
                                 return "  %x" + std::to_string(i + 1) + " = fadd float %x" +
                                        std::to_string(i) + ", 1.0\n";
                             }));
     },
     "a block of '@my_dsp' holds 200002 instructions; at most 4000 are allowed"},
    {"TenThousandFunctions",
     [] {
         // Counting from @f0, @f2000 is the 2001st function and so the first one over the limit,
         // which is where the report stops counting.
         return repeated(10000, [](int i) {
                    return "define i32 @f" + std::to_string(i) + "(i32 %x) {\n  ret i32 %x\n}\n";
                }) + kEmptyDsp;
     },
     "the text defines more than 2000 functions, counted up to '@f2000'"},
    {"TwoThousandFunctions",
     [] {
         // 1999 small functions and my_dsp make exactly 2000, the most that is accepted.
         return repeated(1999, [](int i) {
                    return "define i32 @f" + std::to_string(i) + "(i32 %x) {\n  ret i32 %x\n}\n";
                }) + kEmptyDsp;
     },
     ""},
    {"AliasChainInOrder",
     [] {
         // Step i defines @a(i+1) as an alias of @a(i), so each alias refers to a name already
         // defined, back to the real global @a0.
         return "@a0 = global i32 0\n" + repeated(200000, [](int i) {
                    return "@a" + std::to_string(i + 1) + " = alias i32, ptr @a" + std::to_string(i) + "\n";
                }) + kEmptyDsp;
     },
     "the text defines 200000 aliases and ifuncs; at most 1000 are allowed"},
    {"AliasChainInReverseOrder",
     [] {
         // Here each alias points to the next one, so the parser meets forward references all the
         // way until @a150000 is defined as the real global.
         return repeated(150000, [](int i) {
                    return "@a" + std::to_string(i) + " = alias i32, ptr @a" + std::to_string(i + 1) + "\n";
                }) + "@a150000 = global i32 0\n" + kEmptyDsp;
     },
     "the text defines 150000 aliases and ifuncs; at most 1000 are allowed"},
    {"MetadataChainOf8MB",
     [] {
         // The !chain attachment on the ret makes the whole chain reachable from the function.
         std::string text = "define void @my_dsp(i32 %n) {\n  ret void, !chain !0\n}\n";
         int node = 0;
         // Grows the text to about 8 MB, with each node naming the next one before it is defined.
         // The comma puts ++node inside the loop's single statement, so the line just written uses
         // the old number.
         while (text.size() < (8u << 20) - 32)
             text += "!" + std::to_string(node) + " = !{!" + std::to_string(node + 1) + "}\n", ++node;
         // node is now the number the last line referred to but did not define. Defining it as an
         // empty node closes the chain; otherwise the text would fail on an undefined reference.
         return text + "!" + std::to_string(node) + " = !{}\n";
     },
     ""},
    {"DataInTheSymbolTable",
     [] { return "@g = global [16 x i8] zeroinitializer, section \".symtab\"\n" + kEmptyDsp; },
     "'@g' is placed in the section '.symtab', which the JIT's linker reads as the object's own "
     "structure"},

    {"ComdatOfAKindElfLacks",
     [] { return "$c = comdat exactmatch\n@g = global i32 0, comdat($c)\n" + kEmptyDsp; },
     "'@g' is in the comdat '$c', whose kind ELF does not have"},

    // Inline asm operands the x86 back end cannot lower.
    {"AsmOperandInEflags",
     [] { return dspUsing("", "  %r = call i32 asm \"\", \"={eflags}\"()\n  store i32 %r, ptr %out\n"); },
     "inline asm in '@my_dsp' passes a value in '{eflags}', which code cannot be copied to or "
     "from"},
    {"AsmOutputInMemoryDirectly",
     [] { return dspUsing("", "  %r = call i32 asm \"\", \"=m\"()\n  store i32 %r, ptr %out\n"); },
     "inline asm in '@my_dsp' has the output constraint 'm'; outputs go to registers"},
    {"AsmOutputOnTheX87Stack",
     [] { return dspUsing("", "  call void asm \"\", \"=*f\"(ptr elementtype(float) %out)\n"); },
     "inline asm in '@my_dsp' has an output on the x87 stack ('f')"},
    {"AsmReturningAnArray",
     [] { return dspUsing("", "  %r = call [2 x i32] asm \"\", \"=r\"()\n  store [2 x i32] %r, ptr %out\n"); },
     "inline asm in '@my_dsp' returns an array"},
    {"AsmTakingAnAggregate",
     [] {
         return dspUsing("", "  %v = load { i32, i32 }, ptr %in\n"
                             "  call void asm sideeffect \"\", \"m\"({ i32, i32 } %v)\n");
     },
     "inline asm in '@my_dsp' takes an aggregate by value"},
    {"AsmOperandsThatWork",
     [] {
         // The accepted counterparts of the refused operands: an input tied to the output
         // register, a memory output passed indirectly as =*m with its pointer, and a float in xmm
         // registers. In IR asm strings $$ stands for a literal dollar sign, so $$1 is the
         // immediate 1 while $0 and $1 are operands.
         return dspUsing("", "  %v = load i32, ptr %in\n  %r = call i32 asm \"addl $$1, $0\", \"=r,0\"(i32 %v)\n"
                             "  call void asm \"movl $1, $0\", \"=*m,r\"(ptr elementtype(i32) %out, i32 %r)\n"
                             "  %f = load float, ptr %in\n"
                             "  %g = call float asm \"addss $1, $0\", \"={xmm0},x,0\"(float %f, float %f)\n");
     },
     ""},
    {"AssemblerRepeatingForever",
     [] { return "module asm \".rept 2147483647\"\nmodule asm \"nop\"\nmodule asm \".endr\"\n" + kEmptyDsp; },
     "module asm uses '.rept', which may make the assembler grow without bound"},
    // Found by the fuzzer.
    {"AssemblerAssigningASymbol",
     [] { return "module asm \"a=-n-g\"\n" + kEmptyDsp; },
     "module asm uses '=', which assigns a symbol"},
    {"GlobalAlignedTo4GB",
     [] { return "@g = global i8 0, align 4294967296\n" + kEmptyDsp; },
     "'@g' asks for an alignment of 4294967296 bytes; at most 4096 are allowed"},
    {"GlobalOfAGigabyte",
     [] { return "@g = global [1073741824 x i8] zeroinitializer\n" + kEmptyDsp; },
     "the text's globals and function padding need more than 256 MiB, counted up to '@g'"},
    {"FunctionPaddedWithAGigabyteOfNops",
     [] { return emptyDspWith("\"patchable-function-entry\"=\"1073741824\""); },
     "the text's globals and function padding need more than 256 MiB, counted up to '@my_dsp'"},

    // Reports: whole, and bounded.
    {"ReportQuotingANul",
     [] { return "define void @my_dsp() gc \"nul\\00inside\" {\n  ret void\n}\n"; },
     "the garbage collector 'nul\0inside', which LLVM does not have"s},
    {"ReportOfMegabytes",
     [] {
         // The name alone has 1048576 characters, so a report quoting it in full would exceed a
         // megabyte. This case also relies on the size check in runInChild, because the note about
         // left out bytes does not by itself show that the report is short.
         const std::string name(1 << 20, 'x');
         return dspUsing("declare void @" + name + "()\n", "  call void @" + name + "()\n");
     },
     "more bytes of this report left out]"},
};

// What the child checks; any complaint goes to standard error, which the
// parent shows when the exit code is not 0.
[[noreturn]] void runInChild(const Hostile& hostile)
{
    // Never returns, so the checks below may go on to use the outcome without an else. _Exit skips
    // destructors and exit handlers, which keeps the child from running the cleanup of the test
    // program it was started from; stderr is flushed by hand first.
    auto fail = [](const std::string& why) {
        std::fputs(why.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(1);
    };
    // One compiler serves the earlier texts, the hostile one and the good one, as the case is
    // about what each leaves behind for the next.
    LLVMCompiler compiler;
    for (const std::string& earlier : hostile.before) {
        Outcome outcome = send(compiler, earlier);
        if (!outcome.printed.empty()) fail("an earlier text failed:\n" + outcome.printed);
    }
    Outcome outcome = send(compiler, hostile.text());
    if (!hostile.says.empty()) {
        // Both sides are std::strings, so find compares by length and a NUL counts as a character.
        // That is why the entry of ReportQuotingANul has the s suffix: a plain literal would end
        // at the NUL and match less than intended.
        const std::string& says = hostile.says;
        if (outcome.dsp) fail("the text compiled");
        if (outcome.printed.rfind("failure in llvm\nSuperCollider: <string>", 0) != 0 ||
            outcome.printed.find(says) == std::string::npos)
            fail("the report is not the expected one:\n" + outcome.printed.substr(0, 2000));
        // A report may pass the cap by at most 100 bytes.
        if (outcome.printed.size() > LLVMCompiler::kMaxReportBytes + 100)
            fail("a report of " + std::to_string(outcome.printed.size()) + " bytes");
    } else if (!outcome.printed.empty()) {
        fail("the text failed:\n" + outcome.printed.substr(0, 2000));
    }
    // Sent whether the hostile text was refused or compiled. 1.5 + 0.0 is exact in float, so the
    // comparison below needs no tolerance.
    Outcome good = send(compiler, dspWriting("  %v = fadd float 1.5, 0.0"));
    if (!good.dsp) fail("a good text failed afterwards:\n" + good.printed);
    if (firstSample(good.dsp) != 1.5f) fail("a good text plays wrongly afterwards");
    // The one way to exit code 0. A crash ends the child by a signal and a failed check exits with
    // 1, and the parent accepts neither.
    std::_Exit(0);
}

class HostileTexts : public testing::TestWithParam<Hostile> {};

TEST_P(HostileTexts, EndCleanlyAndTheCompilerGoesOn)
{
    // The statement runs in the child, so the compiler and the text never exist in the parent. The
    // empty pattern accepts whatever the child writes to standard error; the exit code alone
    // decides.
    EXPECT_EXIT(runInChild(GetParam()), testing::ExitedWithCode(0), "");
}

// The entry names become test name suffixes, so they must be unique and hold just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Compiler, HostileTexts, testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
