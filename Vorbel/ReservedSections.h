// Sections the JIT's linker reads as the object's own structure: a text's
// data placed there is parsed as symbol tables, relocations or unwind
// tables (".symtab" ends the process inside JITLink).
#pragma once

#include "ModuleRules.h"

namespace vorbel {

std::optional<RuleBreak> checkReservedSections(const llvm::Module& fresh, const TextNames& names);

} // namespace vorbel
