/*
 * Checks the allocator's rules for reuse, growth, shrinking and refusal, and then the count of
 * memory in use that is kept while the accounting bit is set. The count and its maximum are shared
 * by the whole process, so the Accounting fixture resets them before and after each of its tests.
 * An accounted block adds its size plus 24 bytes, which explains the odd totals below.
 */
#include "core/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DebugWord.h"

namespace {

class Accounting : public ::testing::Test {
  protected:
    void SetUp() override { MemoryUsage_Reset(); }
    void TearDown() override { MemoryUsage_Reset(); }
    // As a member it is set before SetUp and undone after TearDown, so both resets run with
    // accounting switched on.
    ScopedDebugWord word_{kDebugMemoryAccounting};
};

TEST(Allocator, ReusesLargeEnoughBlockAndKeepsOrClearsContents) {
    auto* block = static_cast<unsigned char*>(AllocateMemory(nullptr, 64, 0));
    ASSERT_NE(block, nullptr);
    memset(block, 0xAB, 64);

    // A block that is already large enough is returned as it is, and without the zero-fill flag no
    // byte is touched.
    EXPECT_EQ(AllocateMemory(block, 32, 0), block);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], 0xAB) << i;

    EXPECT_EQ(AllocateMemory(block, 32, kAllocZeroFill), block);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(block[i], 0) << i;
    // Zero fill clears the 32 bytes asked for, not the 64 the block really has.
    EXPECT_EQ(block[32], 0xAB);
    FreeMemory(block);
}

TEST(Allocator, GrowingWithZeroFillClearsWholeRequest) {
    auto* block = static_cast<unsigned char*>(AllocateMemory(nullptr, 16, 0));
    ASSERT_NE(block, nullptr);
    memset(block, 0xCD, 16);
    block = static_cast<unsigned char*>(AllocateMemory(block, 4096, kAllocZeroFill));
    ASSERT_NE(block, nullptr);
    // Growing with zero fill does not keep the old 16 bytes; the whole request reads as zero.
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(block[i], 0) << i;
    FreeMemory(block);
}

TEST(Allocator, RefusesRequestsOf4GiBAndMore) {
    EXPECT_EQ(AllocateMemory(nullptr, 0x100000000ull, 0), nullptr);
    // Cut to 32 bits this size would be 16, and the caller would get a block far smaller than
    // asked for.
    EXPECT_EQ(AllocateMemoryInternal(nullptr, 0x100000010ull, kAllocZeroFill), nullptr);
    auto* block = AllocateMemory(nullptr, 8, 0);
    EXPECT_EQ(AllocateMemory(block, 0x100000000ull, 0), nullptr);
    FreeMemory(block);  // still owned by the caller after the failed growth
}

TEST(Allocator, FreeNullReturnsZero) {
    EXPECT_EQ(FreeMemory(nullptr), 0);
    EXPECT_EQ(FreeMemoryInternal(nullptr), nullptr);
}

TEST_F(Accounting, GrowShrinkAndRelease) {
    void* block = AllocateMemory(nullptr, 100, 0);
    EXPECT_EQ(MemoryUsage_Current(), 124u);
    block = AllocateMemory(block, 200, 0);
    EXPECT_EQ(MemoryUsage_Current(), 224u);
    block = AllocateMemory(block, 50, 0);
    // Asking for 50 reuses the block of 200, so the count stays at 200 + 24. Only ShrinkMemory
    // gives memory back.
    EXPECT_EQ(MemoryUsage_Current(), 224u);
    EXPECT_EQ(MemoryUsage_Max(), 224u);
    FreeMemory(block);
    EXPECT_EQ(MemoryUsage_Current(), 0u);
    EXPECT_EQ(MemoryUsage_Max(), 224u);
}

// Shrinking gives the tail back and keeps the head; the account follows the new size.
TEST_F(Accounting, ShrinkingKeepsTheHeadAndLowersTheCount) {
    auto* block = static_cast<unsigned char*>(AllocateMemory(nullptr, 1 << 20, 0));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 1 << 20; ++i) block[i] = static_cast<unsigned char>(i * 7);
    EXPECT_EQ(MemoryUsage_Current(), (1u << 20) + 24u);
    block = static_cast<unsigned char*>(ShrinkMemory(block, 1000));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(block[i], static_cast<unsigned char>(i * 7)) << i;
    // 1000 + 24 = 1024. The maximum checked at the end still shows the size before shrinking.
    EXPECT_EQ(MemoryUsage_Current(), 1024u);
    EXPECT_EQ(ShrinkMemory(block, 4000), block);  // not larger
    EXPECT_EQ(MemoryUsage_Current(), 1024u);
    FreeMemory(block);
    EXPECT_EQ(MemoryUsage_Current(), 0u);
    EXPECT_EQ(MemoryUsage_Max(), (1u << 20) + 24u);
}

TEST_F(Accounting, ReallocatingAMiddleBlockKeepsLaterRecords) {
    std::vector<void*> blocks;
    for (int i = 0; i < 3; ++i) blocks.push_back(AllocateMemoryInternal(nullptr, 10, 0));
    EXPECT_EQ(MemoryUsage_Current(), 3 * 34u);
    // This growth is large enough that the block will probably move. Its own record must follow
    // it, and the record of the block allocated after it must still be found when that one is
    // freed.
    blocks[1] = AllocateMemoryInternal(blocks[1], 1 << 20, 0);
    EXPECT_EQ(MemoryUsage_Current(), 2 * 34u + (1u << 20) + 24u);
    FreeMemoryInternal(blocks[2]);
    EXPECT_EQ(MemoryUsage_Current(), 34u + (1u << 20) + 24u);
    FreeMemoryInternal(blocks[0]);
    FreeMemoryInternal(blocks[1]);
    EXPECT_EQ(MemoryUsage_Current(), 0u);
}

TEST_F(Accounting, UnaccountedBlocksChangeNothing) {
    void* unaccounted;
    {
        ScopedDebugWord off{0};
        unaccounted = AllocateMemory(nullptr, 100, 0);
    }
    void* accounted = AllocateMemory(nullptr, 100, 0);
    EXPECT_EQ(MemoryUsage_Current(), 124u);
    // This block was never added to the count, so freeing it must not subtract anything, even
    // though accounting is on by now.
    FreeMemory(unaccounted);
    EXPECT_EQ(MemoryUsage_Current(), 124u);
    EXPECT_EQ(MemoryUsage_Max(), 124u);
    FreeMemory(accounted);
}

}  // namespace
