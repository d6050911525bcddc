// Caller and callee must agree on the calling convention: with guaranteed
// tail calls a fastcc callee pops its own stack arguments, and a caller that
// expects the C convention then returns into garbage.
#pragma once

#include "ModuleRules.h"

#include <string>

namespace vorbel {

// The convention as the assembly text spells it.
std::string callingConventionName(unsigned convention);

// Every direct call in `fresh` uses its callee's convention.
std::optional<RuleBreak> checkCallingConventions(const llvm::Module& fresh, const TextNames& names);

} // namespace vorbel
