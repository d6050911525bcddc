// With LLVM_VERIFY_MACHINEINSTRS naming a file, LLVM's machine verifier
// checks the code of every text: what it finds is appended to that file, and a
// text whose code fails is refused instead of ending the process.
#include "CompilerTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// A high-byte register the argument's REX register cannot be moved into:
// the verifier finds it; without the verifier LLVM ends the process when it
// encodes the instruction.
const std::string kHighByteDsp = "define void @my_dsp(i32 %n, ptr %in, ptr %out) {\n"
                                 "  %b = trunc i32 %n to i8\n"
                                 "  %r = call i8 asm sideeffect \"\", \"={ah},{ah}\"(i8 %b)\n"
                                 "  %f = uitofp i8 %r to float\n"
                                 "  store float %f, ptr %out\n"
                                 "  ret void\n"
                                 "}\n";

// Points the variable at a report file before each test makes its own compiler, and clears both
// away afterwards. The file starts with a known line, so a test can tell from report() whether the
// verifier added something, and that it did not overwrite what was there.
class MachineVerifier : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time from sharing a file.
        reportFile = testing::TempDir() + "vorbel-machine-verifier-" + std::to_string(getpid());
        // The temporary stream closes at the end of the statement, so the line is in the file
        // before a compiler can append to it. Opening also empties any leftover file of that name.
        std::ofstream(reportFile) << "written before\n";
        setenv("LLVM_VERIFY_MACHINEINSTRS", reportFile.c_str(), 1);
    }
    void TearDown() override
    {
        // The environment belongs to the whole process; left set, the variable would reach the
        // tests that run later.
        unsetenv("LLVM_VERIFY_MACHINEINSTRS");
        std::remove(reportFile.c_str());
    }
    std::string report() const
    {
        // Opens the file anew on each call, so it sees what was appended since. A file that cannot
        // be opened gives an empty string.
        std::ifstream file(reportFile);
        std::stringstream contents;
        contents << file.rdbuf();
        return contents.str();
    }

    std::string reportFile;
};

TEST_F(MachineVerifier, ValidTextsCompileAsBeforeAndAddNothing)
{
    LLVMCompiler compiler;
    sendAll(compiler, {kHelper});
    Outcome outcome =
        send(compiler, std::string(DSP_HEAD) +
                           " {\nentry:\n  br label %loop\nloop:\n"
                           "  %i = phi i32 [0, %entry], [%next, %loop]\n"
                           "  %x = sitofp i32 %i to float\n"
                           "  %y = call float @helper(float %x)\n"
                           "  %p = getelementptr float, ptr %out, i32 %i\n"
                           "  store float %y, ptr %p\n"
                           "  %next = add i32 %i, 1\n"
                           "  %more = icmp slt i32 %next, %n\n"
                           "  br i1 %more, label %loop, label %done\ndone:\n  ret void\n}\n");
    ASSERT_NE(outcome.dsp, nullptr) << outcome.printed;
    // The sizes match the counts passed below. With n = 4 the loop runs for i = 0 to 3 and the
    // expected output is three times i. It tests its condition at the end, so it needs n to be at
    // least 1.
    std::vector<float> in(4), out(4), memory(4), state(100);
    outcome.dsp(4, in.data(), out.data(), 0, memory.data(), 4, state.data(), 100);
    EXPECT_EQ(out, (std::vector<float>{0.0f, 3.0f, 6.0f, 9.0f}));
    EXPECT_EQ(report(), "written before\n");
}

TEST_F(MachineVerifier, FailingCodeIsRefusedAndItsReportAppended)
{
    LLVMCompiler compiler;
    Outcome outcome = send(compiler, kHighByteDsp);
    EXPECT_EQ(outcome.dsp, nullptr);
    // The error points at the function's name: "define void " takes 12 columns, so @ is in column
    // 13 and the caret follows 12 spaces. The quoted source line is cut from the text at its first
    // newline.
    EXPECT_EQ(outcome.printed,
              "failure in llvm\nSuperCollider: <string>:1:13: error: the machine code of "
              "'@my_dsp' fails LLVM's machine verifier; its report is appended to '" +
                  reportFile + "'\n" + kHighByteDsp.substr(0, kHighByteDsp.find('\n')) +
                  "\n            ^\n");
    std::string findings = report();
    EXPECT_EQ(findings.rfind("written before\n", 0), 0u);
    EXPECT_NE(findings.find("*** Bad machine code: Illegal physical register for instruction ***"),
              std::string::npos)
        << findings;

    // The same compiler must still work after the refusal, with the verifier switched on.
    Outcome next = send(compiler, dspWriting("  %v = fadd float 7.0, 0.0"));
    ASSERT_NE(next.dsp, nullptr) << next.printed;
    EXPECT_EQ(firstSample(next.dsp), 7.0f);
}

TEST_F(MachineVerifier, AFileThatCannotBeOpenedIsNamedInTheFailure)
{
    // Replaces the path from SetUp; TearDown still removes the file made there.
    setenv("LLVM_VERIFY_MACHINEINSTRS", "/nonexistent-directory/report", 1);
    LLVMCompiler compiler;
    testing::internal::CaptureStderr(); // the verifier's report
    Outcome outcome = send(compiler, kHighByteDsp);
    // Capturing ends before the checks, so their own failure messages are not swallowed.
    std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome.dsp, nullptr);
    // The reason after the last colon is left unchecked.
    EXPECT_NE(outcome.printed.find("its report went to standard error: "
                                   "'/nonexistent-directory/report' cannot be opened: "),
              std::string::npos)
        << outcome.printed;
    EXPECT_NE(stderrText.find("Bad machine code"), std::string::npos);
}

} // namespace
