/*
 * Checks the block pools by their ownership rules: a block is allocated under a key and released
 * singly, by key or with all pools, and gx_CountBlocks shows what remains. Copies into buffers and
 * images, a free list of chained elements and the threaded run build on that. The pools outlive a
 * single case, so the Pools fixture empties them before and after each one. PoolUsers instead
 * winds the library's user count down to zero, because the last TerminateLib is what empties the
 * pools.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "DebugWord.h"
#include "IniFixture.h"
#include "core/Memory.h"
#include "entries/Interface_Start.h"
#include "framework/gxPools.h"
#include "include/Lumetra.h"
#include "pool_threads.h"

namespace {

constexpr uint64_t kKeyA = 0xA000;
constexpr uint64_t kKeyB = 0xB000;

class Pools : public ::testing::Test {
  protected:
    void SetUp() override { gx_FreeAllPools(); }
    void TearDown() override { gx_FreeAllPools(); }
};

// The exit idiom: three blocks under one key gone, the status passed through, other keys kept.
TEST_F(Pools, FreeOwnerRetReleasesOneKeyAndReturnsTheStatus) {
    for (uint32_t size : {16u, 300u, 5000u})
        ASSERT_NE(GX_ALLOC(GX_POOL_FLR, nullptr, size, 0, kKeyA), nullptr);
    auto* kept = static_cast<uint8_t*>(GX_ALLOC(GX_POOL_FLR, nullptr, 64, 0, kKeyB));
    ASSERT_NE(kept, nullptr);
    // The pattern lets the loop below detect a release that touched the other key's block.
    memset(kept, 0x5A, 64);
    ASSERT_EQ(gx_CountBlocks(GX_POOL_FLR, kKeyA), 3);

    EXPECT_EQ(gx_FreeOwnerRet(GX_POOL_FLR, GX_ERR_MEMORY, kKeyA), GX_ERR_MEMORY);
    EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, kKeyA), 0);
    EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, kKeyB), 1);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(kept[i], 0x5A);
    EXPECT_EQ(gx_FreeOwnerRet(GX_POOL_FLR, 0, 0x12345), 0) << "a key without entry frees nothing";

    // Key 1 drops every owner of the calling thread.
    ASSERT_NE(GX_ALLOC(GX_POOL_FLR, nullptr, 8, 0, GX_OWNER_THREAD), nullptr);
    EXPECT_EQ(gx_FreeOwner(GX_POOL_FLR, GX_OWNER_THREAD), 0);
    EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, GX_OWNER_THREAD), 0);
    // The block kept under kKeyB went with the thread's other owners, so kept is dangling from
    // here on.
    EXPECT_TRUE(gx_PoolEmpty(GX_POOL_FLR));
}

TEST_F(Pools, ReallocationInPlaceAndMovedKeepsTheChain) {
    // The block to be resized sits between two others of the same key, so a move has to keep both
    // neighbours reachable.
    auto* older = static_cast<uint8_t*>(GX_ALLOC(GX_POOL_AR, nullptr, 32, 0, kKeyA));
    auto* block = static_cast<uint8_t*>(GX_ALLOC(GX_POOL_AR, nullptr, 200, 0, kKeyA));
    auto* newer = static_cast<uint8_t*>(GX_ALLOC(GX_POOL_AR, nullptr, 32, 0, kKeyA));
    ASSERT_TRUE(older && block && newer);
    for (int i = 0; i < 200; ++i) block[i] = static_cast<uint8_t>(i);

    EXPECT_EQ(GX_ALLOC(GX_POOL_AR, block, 100, 0, kKeyA), block) << "shrinking stays in place";
    EXPECT_EQ(gx_CountBlocks(GX_POOL_AR, kKeyA), 3);

    auto* moved = static_cast<uint8_t*>(GX_ALLOC(GX_POOL_AR, block, 1 << 20, 0, kKeyA));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, block);
    // 100 bytes are compared, not 200, because the block was shrunk to 100 before it moved.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(moved[i], i) << "contents move with the block";
    EXPECT_EQ(gx_CountBlocks(GX_POOL_AR, kKeyA), 3);
    // The chain holds the moved block where the old one was: it can be freed singly, the others stay.
    gx_FreeBlock(GX_POOL_AR, moved);
    EXPECT_EQ(gx_CountBlocks(GX_POOL_AR, kKeyA), 2);
    gx_FreeBlock(GX_POOL_AR, older);
    gx_FreeBlock(GX_POOL_AR, newer);
    EXPECT_EQ(gx_CountBlocks(GX_POOL_AR, kKeyA), 0);
}

TEST_F(Pools, ZeroFillReallocationClearsPayloadAndKeepsLink) {
    auto* first = static_cast<uint8_t*>(GX_ALLOC(GX_POOL_AO, nullptr, 40, 0, kKeyA));
    auto* block = static_cast<uint8_t*>(GX_ALLOC(GX_POOL_AO, nullptr, 64, 0, kKeyA));
    ASSERT_TRUE(first && block);
    memset(block, 0xAB, 64);
    // The sizes cover the same length, a shorter one and one far beyond the first 64 bytes.
    for (uint32_t size : {64u, 48u, 4096u}) {
        block = static_cast<uint8_t*>(GX_ALLOC(GX_POOL_AO, block, size, kAllocZeroFill, kKeyA));
        ASSERT_NE(block, nullptr);
        for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << size << " " << i;
        EXPECT_EQ(gx_CountBlocks(GX_POOL_AO, kKeyA), 2) << size;
        // Dirties the block again, so the zeros expected in the next pass cannot be left over from
        // this one.
        memset(block, 0xCD, size);
    }
    // The newest block's link still reaches the older one.
    gx_FreeBlock(GX_POOL_AO, first);
    EXPECT_EQ(gx_CountBlocks(GX_POOL_AO, kKeyA), 1);
}

TEST_F(Pools, UntrackedKeyGivesPlainBlocksThatFreeBlockIgnores) {
    void* plain = GX_ALLOC(GX_POOL_FLR, nullptr, 128, 0, GX_OWNER_UNTRACKED);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(gx_PoolEmpty(GX_POOL_FLR));
    // Freeing a block the pool does not know still returns 0, so the status does not tell whether
    // something was released.
    EXPECT_EQ(gx_FreeBlock(GX_POOL_FLR, plain), 0);
    // With entries of this thread in the pool, the plain block is searched for and left alone.
    ASSERT_NE(GX_ALLOC(GX_POOL_FLR, nullptr, 16, 0, kKeyA), nullptr);
    EXPECT_EQ(gx_FreeBlock(GX_POOL_FLR, plain), 0);
    EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, kKeyA), 1);
    memset(plain, 1, 128);  // still ours: ASan reports a use after free otherwise
    FreeMemory(plain);
}

TEST_F(Pools, FreeAllPoolsThenFreshEntries) {
    // The fixture has just emptied the pools, so this also covers the call with nothing to free.
    EXPECT_EQ(gx_FreeAllPools(), 0);
    for (int pool = 0; pool < GX_POOL_COUNT; ++pool) {
        ASSERT_NE(GX_ALLOC(pool, nullptr, 10, 0, kKeyA), nullptr);
        ASSERT_NE(GX_ALLOC(pool, nullptr, 10, 0, kKeyB), nullptr);
    }
    EXPECT_EQ(gx_FreeAllPools(), 0);
    for (int pool = 0; pool < GX_POOL_COUNT; ++pool) {
        EXPECT_TRUE(gx_PoolEmpty(pool));
        // Allocating again after the release shows that the pools stay usable. The old kKeyB entry
        // must not come back with it.
        EXPECT_NE(GX_ALLOC(pool, nullptr, 10, 0, kKeyA), nullptr);
        EXPECT_EQ(gx_CountBlocks(pool, kKeyA), 1);
        EXPECT_EQ(gx_CountBlocks(pool, kKeyB), 0);
    }
    EXPECT_EQ(GX_ALLOC(3, nullptr, 10, 0, kKeyA), nullptr) << "no fourth pool";
}

TEST_F(Pools, CopyToBufferByMode) {
    const char text[] = "framework";
    void* buffer = nullptr;
    // The unknown mode 3 is refused before the buffer pointer is touched.
    EXPECT_EQ(gx_CopyToBuffer(GX_POOL_FLR, text, sizeof text, &buffer, 3, kKeyA), GX_ERR_ARGUMENT);
    EXPECT_EQ(buffer, nullptr);
    // Mode 1 allocates a new block. sizeof text counts the terminating zero, so the copy can be
    // compared as a string, unlike the 4 bytes copied next.
    ASSERT_EQ(gx_CopyToBuffer(GX_POOL_FLR, text, sizeof text, &buffer, 1, kKeyA), 0);
    EXPECT_STREQ(static_cast<char*>(buffer), text);
    ASSERT_EQ(gx_CopyToBuffer(GX_POOL_FLR, text, 4, &buffer, 2, kKeyA), 0);
    EXPECT_EQ(memcmp(buffer, "fram", 4), 0);
    EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, kKeyA), 1) << "mode 2 re-allocates the same block";
    void* plain = nullptr;
    ASSERT_EQ(gx_CopyToBuffer(GX_POOL_FLR, text, 3, &plain, 1, GX_OWNER_UNTRACKED), 0);
    // The one block counted over all owners is kKeyA's, so the untracked copy is not in the pool.
    EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, GX_OWNER_ALL), 1);
    FreeMemory(plain);
}

TEST_F(Pools, CopyImageKeepsTargetOwnership) {
    uint8_t pixels[3 * 4];
    for (int i = 0; i < 12; ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    // Rows are 4 bytes for 3 pixels, and the comparison over 12 bytes covers the padding as well.
    GX_IMAGE source{pixels, 3, 3, 200, 300, 8, 4, 0, 0, {}};
    for (int32_t mode : {GX_MODE_POOL, GX_MODE_HEAP}) {
        // The target's owner and mode are inputs: they decide where the copy is allocated and must
        // not be overwritten by the source's zeros.
        GX_IMAGE target{nullptr, 0, 0, 0, 0, 0, 0, kKeyB, mode, {}};
        // The pooled copy of the first pass is still there in the second, so the difference is
        // checked and not the total.
        const int before = gx_CountBlocks(GX_POOL_AO, kKeyB);
        ASSERT_EQ(gx_CopyImage(GX_POOL_AO, &source, &target), 0);
        EXPECT_EQ(target.width, 3);
        EXPECT_EQ(target.bytesPerLine, 4);
        EXPECT_EQ(target.xRes, 200);
        EXPECT_EQ(target.yRes, 300);
        EXPECT_EQ(target.owner, kKeyB);
        EXPECT_EQ(target.mode, mode);
        EXPECT_EQ(memcmp(target.pixels, pixels, 12), 0);
        EXPECT_EQ(gx_CountBlocks(GX_POOL_AO, kKeyB) - before, mode == GX_MODE_POOL ? 1 : 0);
        if (mode == GX_MODE_HEAP) FreeMemory(target.pixels);
    }
}

// Payload with a link field of its own. The free list is given the offset of link and chains the
// elements it hands out through it.
struct Item {
    int value;
    void* link;
};

TEST_F(Pools, FreeListTakesGrowsAndReleases) {
    GX_FREELIST* list = gx_CreateFreeList(GX_POOL_FLR, 4, sizeof(Item), offsetof(Item, link));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->capacity, 4u);
    uint32_t taken = 0;
    // Three of the four elements are taken, which leaves one free. The step of 2 is not needed
    // yet.
    auto* first = static_cast<Item*>(gx_TakeElements(GX_POOL_FLR, list, 3, 2, &taken));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(taken, 3u);
    int n = 0;
    for (Item* p = first; p != nullptr; p = static_cast<Item*>(p->link)) p->value = ++n;
    EXPECT_EQ(n, 3) << "the taken payloads are chained";

    // Three more than the one free: the list grows by the shortfall (2) beyond the step of 1.
    auto* more = static_cast<Item*>(gx_TakeElements(GX_POOL_FLR, list, 3, 1, &taken));
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(list->capacity, 6u);
    EXPECT_EQ(list->inUse, 6u);
    // With all six elements in use there is no free one for the cursor to point to.
    EXPECT_EQ(list->cursor, nullptr);

    uint32_t released = 0;
    // Asking for more elements than the chain holds changes nothing, so the same chain can be
    // released afterwards.
    EXPECT_EQ(gx_ReleaseElements(list, first, 4, &released), GX_ERR_ARGUMENT) << "the chain holds 3";
    EXPECT_EQ(list->inUse, 6u);
    EXPECT_EQ(list->cursor, nullptr);
    // A count of -1 releases the whole chain, whatever its length, and reports how many that were.
    EXPECT_EQ(gx_ReleaseElements(list, first, -1, &released), 0);
    EXPECT_EQ(released, 3u);
    EXPECT_EQ(list->inUse, 3u);
    // The released ones are taken again first.
    auto* again = static_cast<Item*>(gx_TakeElements(GX_POOL_FLR, list, 3, 1, &taken));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(list->capacity, 6u) << "no growth: three were free";
    int seen = 0;
    for (Item* p = again; p != nullptr; p = static_cast<Item*>(p->link)) seen += p->value;
    // The values written earlier are still in the payloads, and a sum does not depend on the order
    // in which they return.
    EXPECT_EQ(seen, 1 + 2 + 3);
    // Destroying the list works with six elements still in use, and pointers such as more and
    // again end with it.
    EXPECT_EQ(gx_DestroyFreeList(GX_POOL_FLR, list), 0);
    EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, GX_OWNER_THREAD), 0);
}

TEST_F(Pools, FourThreadsUnderTheirOwnKeys) {
    EXPECT_EQ(RunPoolThreads(), "");
}

// TerminateLib of one user leaves the pools to the others; the last one empties them.
class PoolUsers : public ::testing::Test {
  protected:
    // Users left over from earlier cases would keep the count above zero, and the second
    // TerminateLib in the case would then not be the last.
    PoolUsers() : word_(0, ini_.work().path().c_str()) {
        while (GetInitializeStatus() > 0) TerminateLib();
    }
    ~PoolUsers() override {
        while (GetInitializeStatus() > 0) TerminateLib();
    }
    // ini_ must stay declared before word_: members are built in this order, and word_ is
    // constructed from the path ini_ supplies.
    IniFixture ini_;
    ScopedDebugWord word_;
};

TEST_F(PoolUsers, LastTerminateFreesThePools) {
    ASSERT_EQ(InitializeLib(nullptr), 0);
    ASSERT_EQ(InitializeLib(nullptr), 0);
    uint8_t* block = nullptr;
    // The allocating thread has ended by the time its block is used, so the block's lifetime is
    // tied to the pool and not to the thread.
    std::thread other([&] { block = static_cast<uint8_t*>(GX_ALLOC(GX_POOL_FLR, nullptr, 256, 0, kKeyA)); });
    other.join();
    ASSERT_NE(block, nullptr);

    EXPECT_EQ(TerminateLib(), 0);
    memset(block, 0x77, 256);  // the other user's block is still valid
    EXPECT_FALSE(gx_PoolEmpty(GX_POOL_FLR));

    EXPECT_EQ(TerminateLib(), 0);
    // The pools are empty although the block belonged to another thread, so the last TerminateLib
    // is not limited to the caller's own entries.
    for (int pool = 0; pool < GX_POOL_COUNT; ++pool) EXPECT_TRUE(gx_PoolEmpty(pool));
}

}  // namespace
