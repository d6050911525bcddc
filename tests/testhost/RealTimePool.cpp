/*
 * Divides one aligned allocation into chunks laid end to end, each a header followed by its
 * payload. Allocation takes the first free chunk that is large enough and splits off the rest;
 * release finds the chunk again by walking the headers and merges it with free neighbours. Both
 * depend on the chunk sizes adding up to the whole pool and on the free list staying in address
 * order. There is no locking, so calls must not overlap.
 */
#include "RealTimePool.h"

#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define VORBEL_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORBEL_POOL_ASAN 1
#endif
#endif

#ifdef VORBEL_POOL_ASAN
#include <sanitizer/asan_interface.h>
// Free stretches and the slack behind each block are poisoned, so a plug-in
// that overruns a real-time block is caught even inside the pool.
#define POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POOL_POISON(p, n) ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace vorbel::host {

namespace {
constexpr size_t kAlign = 16;
constexpr uint32_t kLiveMagic = 0x4C495645u; // "LIVE"
constexpr uint32_t kFreeMagic = 0x46524545u; // "FREE"
constexpr unsigned char kReturnedFill = 0xDD;

// Gives 16 for 1, 16 for 16 and 32 for 17. The mask works only because kAlign is a power of two.
constexpr size_t roundUp(size_t n) {
    return (n + kAlign - 1) & ~(kAlign - 1);
}
} // namespace

struct RealTimePool::Chunk {
    uint32_t magic;
    uint32_t reserved;
    size_t size;      // whole chunk, header included
    size_t requested; // live chunks: the size asked for
    Chunk* nextFree;  // free chunks: next in address order
};
namespace {
// Chunk's size, rounded so payloads stay aligned.
constexpr size_t kHeader = roundUp(sizeof(uint32_t) * 2 + sizeof(size_t) * 2 + sizeof(void*));
} // namespace

RealTimePool::RealTimePool(size_t bytes) {
    reset(bytes);
}

RealTimePool::~RealTimePool() {
    if (memory_) {
        POOL_UNPOISON(memory_, capacity_);
        ::operator delete (memory_, std::align_val_t{kAlign});
    }
}

bool RealTimePool::resize(size_t bytes) {
    // Moving the memory would leave handed-out blocks dangling.
    if (liveBlocks_ != 0) return false;
    if (memory_) {
        POOL_UNPOISON(memory_, capacity_);
        ::operator delete (memory_, std::align_val_t{kAlign});
    }
    // reset leaves memory_ alone when the new capacity is 0, so without this the destructor would
    // free the old memory again.
    memory_ = nullptr;
    reset(bytes);
    return true;
}

void RealTimePool::reset(size_t bytes) {
    // Rounded down, so 100 bytes become 96. A pool too small for one header and 16 bytes gets no
    // chunk, and every allocation from it fails.
    capacity_ = bytes & ~(kAlign - 1);
    freeList_ = nullptr;
    bytesInUse_ = 0;
    liveBlocks_ = 0;
    if (capacity_ == 0) return;
    memory_ = static_cast<unsigned char*>(::operator new (capacity_, std::align_val_t{kAlign}));
    if (capacity_ >= kHeader + kAlign) {
        freeList_ = reinterpret_cast<Chunk*>(memory_);
        *freeList_ = Chunk{kFreeMagic, 0, capacity_, 0, nullptr};
        POOL_POISON(memory_ + kHeader, capacity_ - kHeader);
    }
}

void* RealTimePool::allocate(size_t size, unsigned char fill) {
    // Refusing oversized requests first keeps the rounding below from wrapping round to a small
    // number.
    if (size > capacity_) return nullptr;
    const size_t payload = roundUp(size == 0 ? 1 : size);
    // With a 32-byte header, a request for 100 bytes has a payload of 112 and needs 144.
    const size_t needed = kHeader + payload;
    Chunk** link = &freeList_;
    while (*link && (*link)->size < needed)
        link = &(*link)->nextFree;
    Chunk* chunk = *link;
    if (!chunk) return nullptr;

    // Splits only if the remainder can hold a header and 16 bytes. Otherwise the block takes the
    // whole chunk, and chunk->size still covers the excess, so release gives it all back.
    if (chunk->size - needed >= kHeader + kAlign) {
        auto* rest = reinterpret_cast<Chunk*>(reinterpret_cast<unsigned char*>(chunk) + needed);
        // The new header lies in what was poisoned payload, so it must be opened before it is
        // written.
        POOL_UNPOISON(rest, kHeader);
        *rest = Chunk{kFreeMagic, 0, chunk->size - needed, 0, chunk->nextFree};
        chunk->size = needed;
        *link = rest;
    } else {
        *link = chunk->nextFree;
    }
    chunk->magic = kLiveMagic;
    chunk->requested = size;
    chunk->nextFree = nullptr;
    bytesInUse_ += chunk->size;
    ++liveBlocks_;

    unsigned char* data = reinterpret_cast<unsigned char*>(chunk) + kHeader;
    POOL_UNPOISON(data, size);
    std::memset(data, fill, size);
    return data;
}

// A quick test of range, alignment and magic. Payload bytes could happen to match the magic, so
// release confirms the answer by walking.
RealTimePool::Chunk* RealTimePool::chunkOf(void* ptr) const {
    auto* p = static_cast<unsigned char*>(ptr);
    if (!memory_ || p < memory_ + kHeader || p >= memory_ + capacity_) return nullptr;
    if (static_cast<size_t>(p - memory_) % kAlign != 0) return nullptr;
    auto* chunk = reinterpret_cast<Chunk*>(p - kHeader);
    return chunk->magic == kLiveMagic ? chunk : nullptr;
}

bool RealTimePool::release(void* ptr, size_t* requestedSize) {
    // Headers are only ever at chunk starts; walk the chunks so a pointer
    // into the middle of a block is refused rather than trusted.
    Chunk* chunk = nullptr;
    if (chunkOf(ptr)) {
        for (unsigned char* at = memory_; at < memory_ + capacity_;) {
            auto* c = reinterpret_cast<Chunk*>(at);
            if (at + kHeader == ptr) {
                chunk = c->magic == kLiveMagic ? c : nullptr;
                break;
            }
            // Stops once the walk has passed the pointer, or at a size of 0, which would never
            // advance.
            if (at + kHeader > static_cast<unsigned char*>(ptr) || c->size == 0) break;
            at += c->size;
        }
    }
    if (!chunk) return false;
    if (requestedSize) *requestedSize = chunk->requested;

    unsigned char* data = reinterpret_cast<unsigned char*>(chunk) + kHeader;
    POOL_UNPOISON(data, chunk->size - kHeader);
    std::memset(data, kReturnedFill, chunk->size - kHeader);
    bytesInUse_ -= chunk->size;
    --liveBlocks_;
    chunk->magic = kFreeMagic;

    // Insert in address order and merge with free neighbours.
    Chunk* prev = nullptr;
    Chunk* next = freeList_;
    while (next && next < chunk) {
        prev = next;
        next = next->nextFree;
    }
    chunk->nextFree = next;
    // The next chunk is absorbed first, so a merge with the previous one then carries both and
    // three neighbours become one.
    if (next && reinterpret_cast<unsigned char*>(chunk) + chunk->size ==
                    reinterpret_cast<unsigned char*>(next)) {
        chunk->size += next->size;
        chunk->nextFree = next->nextFree;
    }
    if (prev && reinterpret_cast<unsigned char*>(prev) + prev->size ==
                    reinterpret_cast<unsigned char*>(chunk)) {
        prev->size += chunk->size;
        prev->nextFree = chunk->nextFree;
        chunk = prev;
    } else if (prev) {
        prev->nextFree = chunk;
    } else {
        freeList_ = chunk;
    }
    // Starts from the merged chunk, so headers swallowed by the merge are poisoned as well.
    POOL_POISON(reinterpret_cast<unsigned char*>(chunk) + kHeader, chunk->size - kHeader);
    return true;
}

} // namespace vorbel::host
