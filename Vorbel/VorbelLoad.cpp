#include "LLVMCompiler.h"
#include "PluginState.h"
#include "Vorbel.h"

#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/Threading.h>

#include <cstdio>

#include <SC_PlugIn.h> // last: its shorthand macros are for this file only

InterfaceTable* ft = nullptr;
// Stays null until load has built it; stage 2 tests for that and gives a null result.
LLVMCompiler* compiler_ = nullptr;

// The thread that loads the plug-in, once.
PluginLoad(Vorbel)
{
    if (ft) { // a second load must not make a second compiler
        std::puts("Vorbel: already loaded");
        return;
    }
    ft = inTable;
    DefineUnit("Vorbel", sizeof(Vorbel), &Vorbel_Ctor, &Vorbel_Dtor,
               kUnitDef_CantAliasInputsToOutputs);
    std::puts("Vorbel Tresk ");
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
