/*
 * Sets up what the entry points share: keeps the host's table, registers the unit, readies LLVM
 * for this machine, then builds the one compiler.
 */
#include "LLVMCompiler.h"
#include "PluginState.h"
#include "Vorbel.h"

#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/Threading.h>

#include <cstdio>

HostInterfaceTable* ft = nullptr;
// Stays null until load has built it; stage 2 tests for that and gives a null result.
LLVMCompiler* compiler_ = nullptr;

extern "C" void load(HostInterfaceTable* table)
{
    if (ft) { // a second load must not make a second compiler
        std::puts("Vorbel: already loaded");
        return;
    }
    ft = table;
    ft->defineUnit("Vorbel", sizeof(Vorbel), reinterpret_cast<UnitCtorFunc>(&Vorbel_Ctor),
                   reinterpret_cast<UnitDtorFunc>(&Vorbel_Dtor), kUnitFlagInputsApartFromOutputs);
    std::puts("Vorbel Tresk ");
    // LLVM can emit code for this machine only once its native target and assembly printer are
    // registered, so this precedes any compile.
    llvm::InitializeNativeTarget();
    llvm::InitializeNativeTargetAsmPrinter();
    llvm::InitializeNativeTargetAsmParser(); // inline asm in texts
    setTailCallOptimization(true);
    if (!llvm::llvm_is_multithreaded())
        std::puts("Vorbel: this LLVM was built without thread support");
    compiler_ = new LLVMCompiler();
    std::puts("hooray for LLVM");
    std::fflush(stdout);
}
