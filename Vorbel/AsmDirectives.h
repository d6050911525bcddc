// Assembler directives that repeat or reserve (.rept 2147483647, .fill,
// .space, ...) or read files (.incbin) make the JIT's assembler grow without
// bound; module asm and inline asm may not use them.
#pragma once

#include "ModuleRules.h"

namespace vorbel {

std::optional<RuleBreak> checkAsmDirectives(const llvm::Module& fresh, const TextNames& names);

} // namespace vorbel
