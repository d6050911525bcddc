// Without the native target initialised no JIT can be made: the compiler
// still stands, and each text gets a report instead of a crash.
#include "CompilerTestSupport.h"

namespace {

TEST(NoEngine, ComputeReportsWhyInsteadOfCompiling)
{
    LLVMCompiler compiler;
    EXPECT_FALSE(compiler.hasEngine());
    Outcome outcome = send(compiler, dspWriting("  %v = fadd float 1.0, 0.0"));
    EXPECT_EQ(outcome.dsp, nullptr);
    EXPECT_EQ(outcome.printed.rfind("failure in llvm\nSuperCollider: <string>: error: no JIT is "
                                    "available: ",
                                    0),
              0u)
        << outcome.printed;
    EXPECT_EQ(send(compiler, "").printed.find("failure in llvm"), 0u) << "every text";
}

} // namespace
