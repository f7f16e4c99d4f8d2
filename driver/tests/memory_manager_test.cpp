/*
 * Checks the table of live blocks that CLLDMemoryManager keeps: its growth, the reuse of freed
 * entries, frees it must ignore, and its destruction with blocks still held.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/CLLDMemoryManager.h"

TEST(MemoryManager, TheEleventhBlockGrowsTheTableAndEarlierBlocksStayValid) {
    CLLDMemoryManager manager;
    EXPECT_EQ(manager.Capacity(), 0u);
    std::vector<void*> blocks;
    for (int i = 0; i < 10; ++i) {
        blocks.push_back(manager.NewMem(16));
        ASSERT_NE(blocks.back(), nullptr);
        memset(blocks.back(), i, 16);
    }
    EXPECT_EQ(manager.Capacity(), 10u);
    blocks.push_back(manager.NewMem(16));
    ASSERT_NE(blocks.back(), nullptr);
    EXPECT_EQ(manager.Capacity(), 20u);
    EXPECT_EQ(manager.Used(), 11u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(manager.SlotOf(blocks[i]), i);
        // Byte 15 is the last of the block, so contents lost or cut short while the table grew
        // would show here.
        EXPECT_EQ(static_cast<unsigned char*>(blocks[i])[15], i);
    }
    for (void* block : blocks) manager.DeleteMem(block);
    EXPECT_EQ(manager.Used(), 0u);
    EXPECT_EQ(manager.Capacity(), 20u);  // it never shrinks
}

TEST(MemoryManager, AFreedEntryIsTheNextOneTaken) {
    CLLDMemoryManager manager;
    void* a = manager.NewMem(8);
    void* b = manager.NewMem(8);
    void* c = manager.NewMem(8);
    ASSERT_EQ(manager.SlotOf(b), 1);
    manager.DeleteMem(b);
    // The freed pointer serves only as a lookup key and is not dereferenced; -1 means no entry
    // holds it.
    EXPECT_EQ(manager.SlotOf(b), -1);
    // Asking for 32 bytes instead of 8 shows that the reused entry takes the new size.
    void* d = manager.NewMem(32);
    EXPECT_EQ(manager.SlotOf(d), 1);
    EXPECT_EQ(manager.BlockSize(d), 32u);
    EXPECT_EQ(manager.Used(), 3u);
    manager.DeleteMem(a);
    manager.DeleteMem(c);
    manager.DeleteMem(d);
}

TEST(MemoryManager, UnknownNullAndTwiceFreedBlocksAreIgnored) {
    CLLDMemoryManager manager;
    void* a = manager.NewMem(8);
    int outside = 0;
    manager.DeleteMem(nullptr);
    manager.DeleteMem(&outside);
    EXPECT_EQ(manager.Used(), 1u);
    manager.DeleteMem(a);
    manager.DeleteMem(a);
    EXPECT_EQ(manager.Used(), 0u);
}

TEST(MemoryManager, BlocksNeverReleasedGoWithTheManager) {
    // Under LeakSanitizer a block left behind by the destructor fails the test run.
    auto* manager = new CLLDMemoryManager();
    // 25 blocks exceed the 20 entries reached after the second growth, so the destructor has a
    // table grown again to release.
    for (int i = 0; i < 25; ++i) ASSERT_NE(manager->NewMem(100), nullptr);
    delete manager;
}
