// Valid texts the JIT cannot take, refused with a line that says so instead
// of ORC's internal messages.
#pragma once

#include "ModuleRules.h"

namespace vorbel {

// Module-level asm that defines a symbol, ifuncs, and appending globals other
// than LLVM's own (llvm.used, llvm.global_ctors, ...).
std::optional<RuleBreak> checkJitLimits(const llvm::Module& fresh, const TextNames& names);

} // namespace vorbel
