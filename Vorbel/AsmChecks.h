// What module asm and inline asm may ask of the JIT's assembler and back end.
#pragma once

#include "ModuleRules.h"

namespace vorbel {

// Directives that repeat or reserve (.rept 2147483647, .fill, .space, ...)
// or read files (.incbin) make the assembler grow without bound; symbol
// assignments (`a=-n-g`, .set, .equ) can end the process in it.
std::optional<RuleBreak> checkAsmDirectives(const llvm::Module& fresh, const TextNames& names);

// Inline asm operands LLVM's x86 back end can lower; it ends the process on
// the rest. Operands may name only registers code can be copied to and from
// (not {eflags}, {fpsw}, segment, control, debug, MMX or its internal x87
// registers such as {fp0}); direct outputs use register constraints only
// (memory is "=*m"), never the x87 stack by "f" or the register pair "A",
// and are not arrays; no operand uses MMX ("y"); inputs are not aggregates,
// "A" takes integers and "p" addresses.
std::optional<RuleBreak> checkAsmOperands(const llvm::Module& fresh, const TextNames& names);

} // namespace vorbel
