// Where a text's entry point lands in memory.
#pragma once

#include <cstdint>

namespace llvm {
class Function;
}

namespace vorbel {

// The JIT starts each text's code on a page of its own, so entry points all
// at one page offset share one set of the instruction cache, and a few dozen
// units running texts of their own evict each other's code every block.
// The nth entry point starts n cache lines into its page (nops before it),
// unless its text places it itself.
void staggerEntryPoint(llvm::Function& entry, uint64_t sequence);

} // namespace vorbel
