#include "FitToJit.h"

#include "ModuleRules.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalValue.h>
#include <llvm/IR/Module.h>

namespace vorbel {

void fitToJit(llvm::Module& fresh)
{
    for (llvm::GlobalValue& value : fresh.global_values()) {
        if (value.isDeclaration()) {
            // A -fno-pic text marks process symbols dso_local; the JIT's code
            // can lie more than 2 GiB from them. JITLink relaxes the GOT
            // access again when the target is near.
            if (const auto* fn = llvm::dyn_cast<llvm::Function>(&value); fn && fn->isIntrinsic())
                continue;
            value.setVisibility(llvm::GlobalValue::DefaultVisibility);
            value.setDSOLocal(false);
        } else if (!value.hasName()) {
            // ORC would expect no symbol for it and find the code generator's
            // __unnamed_N.
            value.setLinkage(llvm::GlobalValue::InternalLinkage);
        }
    }
    if (llvm::Function* dsp = fresh.getFunction(kDspName))
        if (!dsp->isDeclaration() && dsp->hasLocalLinkage())
            dsp->setLinkage(llvm::GlobalValue::ExternalLinkage);
}

} // namespace vorbel
