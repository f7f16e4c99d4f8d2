/*
 * Runs four threads against one pool, each under its own key and byte pattern, to show that their
 * blocks stay apart. A thread reports by returning a text, empty on success, which lands in its
 * own slot of the results. The pools are emptied after the joins, and the first failure in thread
 * order is returned.
 */
#include "pool_threads.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/gxPools.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 200;
constexpr int kBlocks = 12;

// One thread's work: blocks of its own pattern, grown, partly freed one by one, released by key.
std::string Work(int index) {
    const uint64_t key = 0x1000 + static_cast<uint64_t>(index);
    const auto pattern = static_cast<uint8_t>(0x11 * (index + 1));
    for (int round = 0; round < kRounds; ++round) {
        std::vector<uint8_t*> blocks;
        std::vector<uint32_t> sizes;
        for (int i = 0; i < kBlocks; ++i) {
            // Sizes run from 8 to 207 and change with the round, so blocks of mixed sizes are in
            // play.
            const uint32_t size = 8 + static_cast<uint32_t>((round * 7 + i * 13) % 200);
            auto* block = static_cast<uint8_t*>(GX_ALLOC(GX_POOL_FLR, nullptr, size, 0, key));
            if (block == nullptr) return "allocation failed";
            memset(block, pattern, size);
            blocks.push_back(block);
            sizes.push_back(size);
        }
        for (int i = 0; i < kBlocks; i += 3) {
            const uint32_t grown = sizes[i] * 4 + 100;
            auto* block = static_cast<uint8_t*>(GX_ALLOC(GX_POOL_FLR, blocks[i], grown, 0, key));
            if (block == nullptr) return "re-allocation failed";
            // Only the added tail is filled, so the check below also proves that the old contents
            // survived the growth.
            memset(block + sizes[i], pattern, grown - sizes[i]);
            blocks[i] = block;
            sizes[i] = grown;
        }
        for (int i = 0; i < kBlocks; ++i) {
            for (uint32_t b = 0; b < sizes[i]; ++b) {
                if (blocks[i][b] != pattern) return "another thread's data in a block";
            }
        }
        for (int i = 1; i < kBlocks; i += 4) gx_FreeBlock(GX_POOL_FLR, blocks[i]);
        // Indexes 1, 5 and 9 were freed, leaving 12 - 3 = 9. Another kBlocks can break the
        // formula: 14 would free four, but 14 / 4 is 3.
        if (gx_CountBlocks(GX_POOL_FLR, key) != kBlocks - kBlocks / 4) return "block count after frees";
        if (gx_FreeOwnerRet(GX_POOL_FLR, -2, key) != -2) return "exit status";
        if (gx_CountBlocks(GX_POOL_FLR, key) != 0) return "blocks left after the exit";
    }
    return "";
}

}  // namespace

std::string RunPoolThreads() {
    std::vector<std::string> results(kThreads);
    std::vector<std::thread> threads;
    // The vector has its full size beforehand and each thread writes one element, so no lock is
    // needed. i is captured by value because the loop goes on changing it.
    for (int i = 0; i < kThreads; ++i) threads.emplace_back([&results, i] { results[i] = Work(i); });
    for (std::thread& t : threads) t.join();
    // This has to wait for the joins, as it would free blocks that running threads still use. It
    // also clears what a thread left behind on an early return.
    gx_FreeAllPools();
    for (int i = 0; i < kThreads; ++i) {
        if (!results[i].empty()) return "thread " + std::to_string(i) + ": " + results[i];
    }
    if (!gx_PoolEmpty(GX_POOL_FLR)) return "pool not empty after gx_FreeAllPools";
    return "";
}
