// Limits on how much work one text may ask of LLVM. Past each, LLVM's time
// or memory grows faster than the text (quadratically, or per lane, bit or
// byte); each limit sits far above what real DSP texts use. The figures
// behind them are in the README.
#pragma once

#include "ModuleRules.h"

#include <llvm/ADT/StringRef.h>

#include <cstdint>

namespace vorbel {

// Decimal literals are converted in quadratic time, by the lexer already.
inline constexpr size_t kMaxNumberLength = 400;
// Functions with bodies: the JIT's unwind-table handling grows with the
// square of their number.
inline constexpr size_t kMaxFunctions = 2000;
// Chains of aliases resolve in quadratic time in the assembler.
inline constexpr size_t kMaxAliases = 1000;
// Scheduling a block is quadratic in its length.
inline constexpr size_t kMaxBlockInstructions = 4000;
// Code generation work of one text, in units of a plain instruction operand;
// wide integers, vectors and aggregates weigh more, and each frame that
// llvm.frameaddress or llvm.returnaddress walks counts one.
inline constexpr uint64_t kMaxTextWork = 60000;
// Vectors of more lanes end the process inside LLVM from 32769 lanes on.
inline constexpr uint64_t kMaxVectorLanes = 4096;
// Wider integers make code generation take seconds per instruction.
inline constexpr unsigned kMaxIntegerBits = 1024;
// Globals: their storage and alignment padding are allocated at once, as
// are a function's prefix and prologue data and patchable nops.
inline constexpr uint64_t kMaxGlobalAlignment = 4096;
inline constexpr uint64_t kMaxGlobalBytes = 256ull << 20;

// Where the text holds a number literal longer than kMaxNumberLength, or
// null. Looks at the raw text: the lexer itself is what is slow.
const char* findOverlongNumber(llvm::StringRef text);

// The limits above that the parsed text must keep.
std::optional<RuleBreak> checkSizes(const llvm::Module& fresh, const TextNames& names);

} // namespace vorbel
