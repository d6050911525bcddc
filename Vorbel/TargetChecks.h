// What this machine's code generator can make: texts may ask for no
// feature the host lacks, and may use intrinsics of x86 only, each with the
// features it needs. LLVM ends the process ("Cannot select") otherwise.
#pragma once

#include "ModuleRules.h"

#include <llvm/ADT/StringMap.h>

namespace vorbel {

// The host's features as LLVM names them (true: present).
using FeatureSet = llvm::StringMap<bool>;
const FeatureSet& hostFeatures();

// A function's "target-features" may only repeat what the host has (+) or
// lacks (-), so every function is compiled for exactly this machine.
std::optional<RuleBreak> checkTargetFeatures(const llvm::Module& fresh, const TextNames& names,
                                             const FeatureSet& host);

// Intrinsics: only x86's, and of those only families whose features the
// host has.
std::optional<RuleBreak> checkTargetIntrinsics(const llvm::Module& fresh, const TextNames& names,
                                               const FeatureSet& host);

// Code for which LLVM would need a library call that does not exist
// ("Unsupported library call operation!"): saturating and constrained
// conversions between floating point and integers of more than 128 bits,
// fixed-point divisions whose width and scale exceed 128 bits, and
// truncations of fp128 or x86_fp80 to bfloat.
std::optional<RuleBreak> checkMissingLibraryCalls(const llvm::Module& fresh,
                                                  const TextNames& names);

// A naked function has no prologue: reading its arguments reads garbage,
// and code generation crashes on some of those reads.
std::optional<RuleBreak> checkNakedFunctions(const llvm::Module& fresh, const TextNames& names);

} // namespace vorbel
