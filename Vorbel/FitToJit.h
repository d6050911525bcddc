// What changes in a parsed text before the JIT sees it, so that valid texts
// mean in the JIT what they mean in a linked program.
#pragma once

namespace llvm {
class Module;
}

namespace vorbel {

// Unnamed definitions (@0, @1) become the text's own, like internal names; a
// "my_dsp" of any linkage becomes the text's entry point; declarations are
// reached through the GOT, since what they name may sit anywhere.
void fitToJit(llvm::Module& fresh);

} // namespace vorbel
