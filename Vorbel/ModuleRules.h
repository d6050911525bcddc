// The rules a text must keep towards what earlier texts left in the
// persistent module, and towards the calc function that calls "my_dsp".
#pragma once

#include "TextScan.h"

#include <llvm/ADT/StringMap.h>
#include <llvm/ADT/StringSet.h>
#include <llvm/Support/SMLoc.h>

#include <optional>
#include <string>

namespace llvm {
class Function;
class GlobalValue;
class Module;
class StructType;
struct SlotMapping;
} // namespace llvm

namespace vorbel {

inline constexpr const char* kDspName = "my_dsp";

struct RuleBreak {
    llvm::SMLoc site; // may be unset: the report then names only the text
    std::string message;
};

// Names that live in the persistent namespace: named, not local to their
// text, not an intrinsic.
bool isShared(const llvm::GlobalValue& value);

// The rows: what a text may declare, define and use given `earlier`.
// `predeclared` are the names given to `fresh` before parsing.
std::optional<RuleBreak> checkAgainstEarlierTexts(const llvm::Module& fresh,
                                                  const llvm::Module& earlier,
                                                  const TextNames& names,
                                                  const llvm::StringSet<>& predeclared);

// A named type defined again must have the same shape as the first time.
// `slots` maps the text's own type names to what the parser made of them.
std::optional<RuleBreak>
checkNamedTypes(const llvm::SlotMapping& slots, const TextNames& names,
                const llvm::StringMap<llvm::StructType*>& earlierTypes);
void recordNamedTypes(const llvm::SlotMapping& slots, const TextNames& names,
                      llvm::StringMap<llvm::StructType*>& earlierTypes);

// Adds to `into` a declaration of `value` with its type, linkage kind,
// attributes and calling convention.
void declareIn(llvm::Module& into, const llvm::GlobalValue& value);

// What the JIT cannot do, refused before it tries.
std::optional<RuleBreak> checkSupported(const llvm::Module& fresh, const TextNames& names);

// "my_dsp" must be safe to call with the calc function's eight arguments.
std::optional<RuleBreak> checkDspSignature(const llvm::Module& fresh, const TextNames& names);

} // namespace vorbel
