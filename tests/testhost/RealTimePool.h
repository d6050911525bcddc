// A fixed pool of memory handed out in blocks, for the real-time side. It
// never grows and never falls back to the ordinary heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorbel::host {

class RealTimePool {
public:
    explicit RealTimePool(size_t bytes);
    ~RealTimePool();
    RealTimePool(const RealTimePool&) = delete;
    RealTimePool& operator=(const RealTimePool&) = delete;

    // Only while no block is handed out.
    bool resize(size_t bytes);

    // A block of at least `size` bytes, 16-byte aligned and filled with
    // `fill`, or NULL when no free stretch is large enough.
    void* allocate(size_t size, unsigned char fill);
    // false if `ptr` is not a block handed out by this pool and not yet
    // returned; `requestedSize` gets the size it was allocated with.
    bool release(void* ptr, size_t* requestedSize);

    size_t capacity() const { return capacity_; }
    size_t bytesInUse() const { return bytesInUse_; }
    size_t liveBlocks() const { return liveBlocks_; }

private:
    struct Chunk;
    void reset(size_t bytes);
    Chunk* chunkOf(void* ptr) const;

    unsigned char* memory_ = nullptr;
    size_t capacity_ = 0;
    Chunk* freeList_ = nullptr; // free chunks in address order
    size_t bytesInUse_ = 0;     // whole chunks, headers included
    size_t liveBlocks_ = 0;
};

} // namespace vorbel::host
