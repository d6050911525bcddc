// Named types stay for later texts: a text that uses one an earlier text
// defined, without defining it itself, is given that definition, spelled as
// text in front of it, so the parser sees the type sized and whole.
#pragma once

#include "TextScan.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/StringMap.h>

#include <string>

namespace llvm {
class StructType;
struct SlotMapping;
} // namespace llvm

namespace vorbel {

class NamedTypeImport {
public:
    // Type definitions, one a line, of the earlier types `names` mentions and
    // does not define, and of the named types they are built from. Empty
    // when there are none. `earlierTypes`: each name's first definition.
    std::string definitionsFor(const TextNames& names,
                               const llvm::StringMap<llvm::StructType*>& earlierTypes) const;

    // Notes what an accepted text called each of its named types.
    void record(const llvm::SlotMapping& slots);

private:
    // Several texts' copies of one type share its name.
    llvm::DenseMap<llvm::StructType*, std::string> nameOf;
};

} // namespace vorbel
