#include "CodePlacement.h"

#include <llvm/IR/Function.h>

#include <string>

namespace vorbel {
namespace {
constexpr uint64_t kLineBytes = 64;
constexpr uint64_t kLinesPerPage = 4096 / kLineBytes;
constexpr const char* kPrefixAttribute = "patchable-function-prefix";
} // namespace

void staggerEntryPoint(llvm::Function& entry, uint64_t sequence)
{
    if (entry.hasFnAttribute(kPrefixAttribute)) return;
    const uint64_t offset = (sequence % kLinesPerPage) * kLineBytes;
    if (offset != 0) entry.addFnAttr(kPrefixAttribute, std::to_string(offset));
}

} // namespace vorbel
