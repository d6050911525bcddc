// The fixed pool behind the real-time allocator.
#include "RealTimePool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using vorbel::host::RealTimePool;

namespace {

// Differs from the 0 written into a block below, so old contents can be told from a fresh fill.
constexpr unsigned char kFill = 0xC3;

TEST(RealTimePool, ExhaustionGivesNullAndFreeingGivesTheSpaceBack) {
    RealTimePool pool(4096);
    std::vector<void*> blocks;
    while (void* p = pool.allocate(100, kFill))
        blocks.push_back(p);
    // 4096 / 100 would be about 40 blocks. The low bound leaves room for whatever the pool spends
    // on each block.
    ASSERT_GT(blocks.size(), 10u);
    // Uses up the gaps too small for 100 bytes, so that the pool is really full when the next
    // request is checked.
    while (void* p = pool.allocate(1, kFill))
        blocks.push_back(p);
    EXPECT_EQ(pool.allocate(1, kFill), nullptr);
    EXPECT_EQ(pool.allocate(8192, kFill), nullptr);
    // Failed requests must not be counted as live blocks.
    EXPECT_EQ(pool.liveBlocks(), blocks.size());

    // Free out of order, so merging has to work from both sides.
    for (size_t i = 0; i < blocks.size(); i += 2)
        EXPECT_TRUE(pool.release(blocks[i], nullptr));
    for (size_t i = 1; i < blocks.size(); i += 2)
        EXPECT_TRUE(pool.release(blocks[i], nullptr));
    EXPECT_EQ(pool.bytesInUse(), 0u);
    // 4000 of 4096 bytes can only come from one nearly whole piece, which the small freed blocks
    // form only when joined.
    EXPECT_NE(pool.allocate(4000, kFill), nullptr) << "freed neighbours were not merged";
}

TEST(RealTimePool, BlocksAreAlignedFilledAndDisjoint) {
    RealTimePool pool(1 << 16);
    std::vector<std::pair<unsigned char*, size_t>> blocks;
    // Size 0 must still give a usable, non-null pointer. 16 and 17 lie on either side of the
    // alignment step.
    for (size_t size : {0u, 1u, 3u, 16u, 17u, 400u, 1000u}) {
        auto* p = static_cast<unsigned char*>(pool.allocate(size, kFill));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        for (size_t i = 0; i < size; ++i)
            ASSERT_EQ(p[i], kFill) << "size " << size << " byte " << i;
        blocks.emplace_back(p, size);
    }
    for (size_t a = 0; a < blocks.size(); ++a)
        for (size_t b = a + 1; b < blocks.size(); ++b) {
            // Ranges exclude their end, so blocks that touch count as apart.
            bool apart = blocks[a].first + blocks[a].second <= blocks[b].first ||
                         blocks[b].first + blocks[b].second <= blocks[a].first;
            EXPECT_TRUE(apart) << a << " overlaps " << b;
        }

    // A block reused after a free shows the fill again, not stale contents.
    blocks[5].first[0] = 0;
    size_t requested = 0;
    ASSERT_TRUE(pool.release(blocks[5].first, &requested));
    // Index 5 is the 400-byte block. release reports the size asked for, not a rounded one.
    EXPECT_EQ(requested, 400u);
    auto* again = static_cast<unsigned char*>(pool.allocate(400, kFill));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[0], kFill);
}

TEST(RealTimePool, RefusesPointersThatAreNotLiveBlocks) {
    RealTimePool pool(4096);
    auto* p = static_cast<char*>(pool.allocate(64, kFill));
    int onStack = 0;
    EXPECT_FALSE(pool.release(&onStack, nullptr));
    // 16 bytes in is aligned and inside a live block, but it is not the block's start, so a check
    // on range and alignment alone would accept it.
    EXPECT_FALSE(pool.release(p + 16, nullptr));
    EXPECT_TRUE(pool.release(p, nullptr));
    EXPECT_FALSE(pool.release(p, nullptr)) << "double free accepted";
    EXPECT_EQ(pool.liveBlocks(), 0u);
}

TEST(RealTimePool, ResizesOnlyWhenEmpty) {
    RealTimePool pool(1024);
    void* p = pool.allocate(16, kFill);
    // Refused while p is live. The release that follows is what lets the same call succeed.
    EXPECT_FALSE(pool.resize(1 << 20));
    pool.release(p, nullptr);
    EXPECT_TRUE(pool.resize(1 << 20));
    // 1 << 19 is 524288 bytes, far more than the first 1024, so this shows that the new size is in
    // use.
    EXPECT_NE(pool.allocate(1 << 19, kFill), nullptr);
    // A pool of size 0 can be built, and answers even the smallest request with null.
    EXPECT_TRUE(RealTimePool(0).allocate(1, kFill) == nullptr);
}

} // namespace
