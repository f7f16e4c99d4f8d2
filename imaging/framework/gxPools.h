// Image framework: the owner-tracked memory pools, process-wide.
#pragma once

#include <cstdint>

// One block of a pool, kept on the list of its thread and owner.
struct GxPoolBlock {
    uint64_t thread;
    uint64_t owner;
    GxPoolBlock* next;
};

extern GxPoolBlock* gxPoolBlocks;

// Releases every block of every thread and owner.
void gx_FreeAllPools();
