#include "CallingConventions.h"

#include <llvm/IR/CallingConv.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Module.h>

namespace vorbel {

std::string callingConventionName(unsigned convention)
{
    switch (convention) {
    case llvm::CallingConv::C: return "ccc";
    case llvm::CallingConv::Fast: return "fastcc";
    case llvm::CallingConv::Cold: return "coldcc";
    case llvm::CallingConv::Tail: return "tailcc";
    case llvm::CallingConv::GHC: return "ghccc";
    case llvm::CallingConv::PreserveMost: return "preserve_mostcc";
    case llvm::CallingConv::PreserveAll: return "preserve_allcc";
    case llvm::CallingConv::PreserveNone: return "preserve_nonecc";
    default: return "cc " + std::to_string(convention);
    }
}

std::optional<RuleBreak> checkCallingConventions(const llvm::Module& fresh, const TextNames& names)
{
    for (const llvm::Function& callee : fresh) {
        if (callee.isIntrinsic()) continue;
        for (const llvm::User* user : callee.users()) {
            const auto* call = llvm::dyn_cast<llvm::CallBase>(user);
            if (!call || call->getCalledOperand() != &callee ||
                call->getCallingConv() == callee.getCallingConv())
                continue;
            const std::string quoted = "'@" + callee.getName().str() + "'";
            return RuleBreak{names.siteOf(callee.getName()),
                             "a call in '@" + call->getFunction()->getName().str() + "' uses '" +
                                 callingConventionName(call->getCallingConv()) + "' but " +
                                 quoted + " has '" +
                                 callingConventionName(callee.getCallingConv()) + "'"};
        }
    }
    return std::nullopt;
}

} // namespace vorbel
