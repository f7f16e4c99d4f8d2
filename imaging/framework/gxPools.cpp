#include "framework/gxPools.h"

#include "Memory.h"

GxPoolBlock* gxPoolBlocks = nullptr;

void gx_FreeAllPools() {
    while (gxPoolBlocks != nullptr) {
        GxPoolBlock* next = gxPoolBlocks->next;
        FreeMemoryInternal(gxPoolBlocks);
        gxPoolBlocks = next;
    }
}
