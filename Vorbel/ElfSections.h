// What the ELF objects the JIT links can hold of a text's sections.
#pragma once

#include "ModuleRules.h"

namespace vorbel {

// Sections the JIT's linker reads as the object's own structure: a text's
// data placed there is parsed as symbol tables, relocations or unwind
// tables (".symtab" ends the process inside JITLink).
std::optional<RuleBreak> checkReservedSections(const llvm::Module& fresh, const TextNames& names);

// ELF section groups know only the comdat kinds any and nodeduplicate;
// LLVM ends the process on the others.
std::optional<RuleBreak> checkComdats(const llvm::Module& fresh, const TextNames& names);

} // namespace vorbel
