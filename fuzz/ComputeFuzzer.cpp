// libFuzzer target: any text through compute, never run. A crash, a leak or
// undefined behaviour in our code is a finding.
#include "LLVMCompiler.h"

#include <llvm/Support/TargetSelect.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {
std::unique_ptr<LLVMCompiler> compiler;
unsigned inputsSinceFresh = 0;
constexpr unsigned kInputsPerCompiler = 300; // the module only grows
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    llvm::InitializeNativeTarget();
    llvm::InitializeNativeTargetAsmPrinter();
    setTailCallOptimization(true);
    // compute reports on standard output; keep the fuzzer's own output readable.
    int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!compiler || ++inputsSinceFresh >= kInputsPerCompiler) {
        compiler.reset();
        compiler = std::make_unique<LLVMCompiler>();
        inputsSinceFresh = 0;
    }
    std::string text(reinterpret_cast<const char*>(data), size); // adds the terminating zero
    compiler->compute(text.data());
    return 0;
}
