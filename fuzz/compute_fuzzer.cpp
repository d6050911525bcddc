// libFuzzer target: any text given to LLVMCompiler::compute must end in a
// compiled entry point or a clean failure report, never a crash or a leak.
#include "LLVMCompiler.h"

#include <llvm/Support/TargetSelect.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {
// The persistent module grows with every accepted text; a fresh compiler
// now and then keeps memory bounded while still fuzzing texts that meet
// what earlier texts left behind.
constexpr int kInputsPerCompiler = 300;

std::unique_ptr<LLVMCompiler> compiler;
int inputsSinceFresh = 0;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    llvm::InitializeNativeTarget();
    llvm::InitializeNativeTargetAsmPrinter();
    // compute prints a report for every refused text.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!compiler || inputsSinceFresh >= kInputsPerCompiler) {
        compiler.reset(); // the old one goes first: both at once doubles the peak
        compiler = std::make_unique<LLVMCompiler>();
        inputsSinceFresh = 0;
    }
    ++inputsSinceFresh;
    std::vector<char> text(data, data + size);
    text.push_back('\0'); // compute reads up to the first zero
    compiler->compute(text.data());
    return 0;
}
