#include "AsmDirectives.h"

#include <llvm/IR/InlineAsm.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Module.h>

#include <cctype>

namespace vorbel {

namespace {
constexpr const char* kUnboundedDirectives[] = {
    ".rept", ".irp", ".irpc", ".macro", ".fill", ".space", ".skip", ".zero", ".ds",
    ".incbin", ".include", ".org", ".align", ".balign", ".balignw", ".balignl",
    ".p2align", ".p2alignw", ".p2alignl", ".comm", ".lcomm", ".zerofill", ".bss",
};

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

// The first unbounded directive in `assembly`, or null.
const char* unboundedDirectiveIn(llvm::StringRef assembly)
{
    for (size_t at = assembly.find('.'); at != llvm::StringRef::npos; at = assembly.find('.', at + 1)) {
        if (at > 0 && isWordChar(assembly[at - 1])) continue;
        size_t end = at + 1;
        while (end < assembly.size() && isWordChar(assembly[end])) ++end;
        const llvm::StringRef word = assembly.slice(at, end);
        for (const char* directive : kUnboundedDirectives)
            if (word.equals_insensitive(directive)) return directive;
    }
    return nullptr;
}
} // namespace

std::optional<RuleBreak> checkAsmDirectives(const llvm::Module& fresh, const TextNames& names)
{
    if (const char* directive = unboundedDirectiveIn(fresh.getModuleInlineAsm()))
        return RuleBreak{llvm::SMLoc(), std::string("module asm uses '") + directive +
                                            "', which may make the assembler grow without bound"};
    for (const llvm::Function& function : fresh)
        for (const llvm::BasicBlock& block : function)
            for (const llvm::Instruction& instruction : block) {
                const auto* call = llvm::dyn_cast<llvm::CallBase>(&instruction);
                const auto* assembly =
                    call ? llvm::dyn_cast<llvm::InlineAsm>(call->getCalledOperand()) : nullptr;
                if (!assembly) continue;
                if (const char* directive = unboundedDirectiveIn(assembly->getAsmString()))
                    return RuleBreak{names.siteOf(function.getName()),
                                     "inline asm in '@" + function.getName().str() + "' uses '" +
                                         directive +
                                         "', which may make the assembler grow without bound"};
            }
    return std::nullopt;
}

} // namespace vorbel
