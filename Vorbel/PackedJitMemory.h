// Memory for the JIT's code and data, packed text after text.
//
// LLVM's own manager gives every text pages of its own: units running texts
// of their own then run code spread over as many pages (and, at one offset
// of those pages, over one set of the instruction cache), and with a few
// hundred units the server's audio thread spends more time fetching code
// than running it. Here code goes into one region mapped twice, writable
// where the JIT links and executable where the audio thread runs, so a new
// text is written beside running code without ever making a running page
// unexecutable. Data goes into plain read-write memory, also packed.
// Compiled code is never reused or moved: memory given out stays given out
// until the manager goes.
#pragma once

#include <llvm/ExecutionEngine/JITLink/JITLinkMemoryManager.h>
#include <llvm/Support/Error.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace vorbel {

class PackedJitMemory : public llvm::jitlink::JITLinkMemoryManager {
public:
    PackedJitMemory() = default; // maps nothing until the first allocation
    ~PackedJitMemory() override;

    void allocate(const llvm::jitlink::JITLinkDylib* dylib, llvm::jitlink::LinkGraph& graph,
                  OnAllocatedFunction onAllocated) override;
    void deallocate(std::vector<FinalizedAlloc> allocations,
                    OnDeallocatedFunction onDeallocated) override;
    using JITLinkMemoryManager::allocate;
    using JITLinkMemoryManager::deallocate;

private:
    // One stretch of memory handed out front to back.
    struct Region {
        char* run = nullptr;   // where the memory is used (executed, or read and written)
        char* write = nullptr; // where the JIT writes it: `run` itself for data
        size_t size = 0;
        size_t used = 0;
    };

    llvm::Expected<Region> mapRegion(size_t bytes, bool code);
    // `bytes` at `alignment` from the regions of one kind, mapping another
    // region when the last is full.
    llvm::Expected<Region*> take(std::vector<Region>& regions, size_t bytes, size_t alignment,
                                 bool code, size_t& offset);

    std::mutex lock; // the JIT may link from more than one thread
    std::vector<Region> codeRegions;
    std::vector<Region> dataRegions;
};

} // namespace vorbel
