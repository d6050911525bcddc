#include "JitLimits.h"

#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/GlobalIFunc.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Object/ModuleSymbolTable.h>

namespace vorbel {
namespace {

// The first global symbol the module's asm defines, or empty. The asm is read in a
// scratch context: LLVM skips it in a context that has ever seen an error,
// and an asm error must not reach the compiler's own diagnostics.
std::string firstAsmSymbol(const llvm::Module& fresh)
{
    if (fresh.getModuleInlineAsm().empty()) return {};
    llvm::LLVMContext scratch;
    scratch.setDiagnosticHandlerCallBack([](const llvm::DiagnosticInfo*, void*) {});
    llvm::Module probe("asm", scratch);
    probe.setTargetTriple(fresh.getTargetTriple());
    probe.setModuleInlineAsm(fresh.getModuleInlineAsm());
    std::string first;
    llvm::ModuleSymbolTable::CollectAsmSymbols(
        probe, [&](llvm::StringRef name, llvm::object::BasicSymbolRef::Flags flags) {
            if (first.empty() && (flags & llvm::object::BasicSymbolRef::SF_Global) &&
                !(flags & llvm::object::BasicSymbolRef::SF_Undefined))
                first = name.str();
        });
    return first;
}

} // namespace

std::optional<RuleBreak> checkJitLimits(const llvm::Module& fresh, const TextNames& names)
{
    std::string asmSymbol = firstAsmSymbol(fresh);
    if (!asmSymbol.empty())
        return RuleBreak{{}, "module-level asm that defines a symbol ('" + asmSymbol +
                                 "') is not supported: the JIT cannot see what it defines"};
    for (const llvm::GlobalIFunc& ifunc : fresh.ifuncs())
        return RuleBreak{names.siteOf(ifunc.getName()),
                         "'@" + ifunc.getName().str() + "' is an ifunc, which is not supported"};
    for (const llvm::GlobalVariable& variable : fresh.globals())
        if (variable.hasAppendingLinkage() && !variable.getName().starts_with("llvm."))
            return RuleBreak{names.siteOf(variable.getName()),
                             "'@" + variable.getName().str() +
                                 "' has appending linkage, which is not supported"};
    return std::nullopt;
}

} // namespace vorbel
