/*
 * Checks the node list, which hands out zeroed nodes in linked order, first from ten inside the
 * list object and then from allocated chunks. A list has to be initialised with a key and a mode
 * before nodes are added, and the mode decides whether chunks come from the pool or the heap.
 * Clearing keeps the chunks for reuse, while reinitialising releases them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/gxNodeList.h"
#include "framework/gxPools.h"

namespace {

constexpr uint64_t kKey = 0x1106;

class NodeLists : public ::testing::Test {
  protected:
    void TearDown() override { gx_FreeAllPools(); }
};

// The values of the list from head to tail.
std::vector<int32_t> Walk(const GX_NODELIST& list) {
    std::vector<int32_t> xs;
    for (const GX_NODE* n = list.head; n != nullptr; n = n->next) xs.push_back(n->x);
    return xs;
}

TEST_F(NodeLists, GrowClearAndReuse) {
    for (int32_t mode : {GX_MODE_POOL, GX_MODE_HEAP}) {
        GX_NODELIST list;
        gx_InitNodeList(&list, kKey, mode);
        std::vector<int32_t> expected;
        for (int32_t i = 0; i < 11; ++i) {
            int status = 1;
            GX_NODE* node = gx_AddNode(GX_POOL_FLR, &list, 2, 0, &status);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(node->x, 0);
            EXPECT_EQ(node->next, nullptr);
            node->x = i * 3;
            node->y = i;
            expected.push_back(i * 3);
            // The first ten nodes lie inside the list object, so a copy of the struct would still
            // link into the original.
            EXPECT_EQ(i < 10, node >= list.inlineNodes && node < list.inlineNodes + 10) << i;
        }
        EXPECT_EQ(list.count, 11);
        EXPECT_EQ(Walk(list), expected) << "the eleventh node comes from a chunk of 10, all linked in order";
        ASSERT_NE(list.first.next, nullptr);
        EXPECT_EQ(list.first.next->capacity, 10u);
        // One chunk accounts for two pool blocks. Heap chunks do not show in the count.
        EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, kKey), mode == GX_MODE_POOL ? 2 : 0);

        gx_ClearNodeList(&list);
        EXPECT_EQ(list.head, nullptr);
        EXPECT_EQ(list.count, 0);
        // Ten inline nodes and the kept chunk of 10 cover exactly 20.
        for (int32_t i = 0; i < 20; ++i) {
            GX_NODE* node = gx_AddNode(GX_POOL_FLR, &list, 2, 0, nullptr);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->x, 0) << "reused nodes come back zeroed";
            EXPECT_EQ(node->y, 0);
        }
        EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, kKey), mode == GX_MODE_POOL ? 2 : 0)
            << "twenty nodes: no new chunk";
        EXPECT_EQ(list.count, 20);
        gx_ReinitNodeList(GX_POOL_FLR, &list, kKey, mode);
        EXPECT_EQ(list.first.next, nullptr);
        EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, kKey), 0);
    }
}

TEST_F(NodeLists, Refusals) {
    GX_NODELIST list{};
    int status = 0;
    EXPECT_EQ(gx_AddNode(GX_POOL_FLR, &list, 2, 0, &status), nullptr);
    EXPECT_EQ(status, GX_ERR_STATE);

    // The unknown mode 7 goes unnoticed at first, because the ten inline nodes need no memory.
    gx_InitNodeList(&list, kKey, 7);
    for (int i = 0; i < 10; ++i) ASSERT_NE(gx_AddNode(GX_POOL_FLR, &list, 2, 0, nullptr), nullptr);
    // Selector 1 takes the growth count from the next argument. The 0 is reported ahead of the bad
    // mode, which surfaces with selector 2.
    EXPECT_EQ(gx_AddNode(GX_POOL_FLR, &list, 1, 0, &status), nullptr);
    EXPECT_EQ(status, GX_ERR_ARGUMENT);
    EXPECT_EQ(gx_AddNode(GX_POOL_FLR, &list, 2, 0, &status), nullptr);
    EXPECT_EQ(status, GX_ERR_UNSUITABLE);
    EXPECT_EQ(list.count, 10) << "the nodes handed out stay";

    gx_InitNodeList(&list, kKey, GX_MODE_POOL);
    for (int i = 0; i < 10; ++i) ASSERT_NE(gx_AddNode(GX_POOL_FLR, &list, 1, 3, nullptr), nullptr);
    ASSERT_NE(gx_AddNode(GX_POOL_FLR, &list, 1, 3, nullptr), nullptr);
    EXPECT_EQ(list.first.next->capacity, 3u) << "growth count of another selector";
}

}  // namespace
