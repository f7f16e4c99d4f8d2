/*
 * Serves, shrinks and frees the library's blocks on top of malloc and keeps an optional account of
 * them. The account is a linked list with one record per block plus a current and a highest total;
 * allocation and release update it only while the debug word has its accounting bit set. Records
 * are found by block address alone.
 */
#include "core/Memory.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "core/debug.h"
#include "include/Lumetra.h"

namespace {

// Size the account charges for its own record of a block.
constexpr uint32_t kRecordSize = 24;
constexpr uint64_t kMaxRequest = 0xFFFFFFFFull;

struct MemoryUsageNode {
    void* block;
    uint32_t size;
    MemoryUsageNode* next;
};

MemoryUsageNode* pFirst = nullptr;
uint32_t unMemoryUsage = 0;
uint32_t unMemoryUsageMax = 0;

bool AccountingOn() {
    return (nDebugLevel & kDebugMemoryAccounting) != 0;
}

}  // namespace

void* AllocateMemory(void* old, uint64_t size, uint32_t flags) {
    return AllocateMemoryInternal(old, size, flags);
}

// Keeps old when its usable size suffices, otherwise lets realloc move it, so callers must go on
// with the returned pointer. On a null result old is untouched and still the caller's. Size 0 with
// an old block returns that block and never reaches realloc.
void* AllocateMemoryInternal(void* old, uint64_t size, uint32_t flags) {
    if (size > kMaxRequest) return nullptr;
    const bool zero = (flags & kAllocZeroFill) != 0;
    void* result;
    if (old == nullptr) {
        result = zero ? calloc(size, 1) : malloc(size);
    } else if (malloc_usable_size(old) >= size) {
        result = old;
        if (zero) memset(result, 0, size);
    } else {
        result = realloc(old, size);
        if (result != nullptr && zero) memset(result, 0, size);
    }
    MemoryUsage_Add(old, result, size);
    return result;
}

void* ShrinkMemory(void* block, uint64_t size) {
    if (block == nullptr || size == 0 || size >= malloc_usable_size(block)) return block;
    const uint64_t had = malloc_usable_size(block);
    // MemoryUsage_Add never lowers a charge, so the record is dropped here and entered anew, with
    // the smaller size or, when realloc fails, the former usable size.
    MemoryUsage_Sub(block);
    void* result = realloc(block, size);
    if (result == nullptr) {
        MemoryUsage_Add(nullptr, block, had);
        return block;
    }
    MemoryUsage_Add(nullptr, result, size);
    return result;
}

extern "C" LUMETRA_API long FreeMemory(void* block) {
    FreeMemoryInternal(block);
    return 0;
}

void* FreeMemoryInternal(void* block) {
    MemoryUsage_Sub(block);
    free(block);
    return nullptr;
}

void MemoryUsage_Add(void* old, void* block, uint64_t size) {
    if (block == nullptr || !AccountingOn()) return;
    MemoryUsageNode* node = nullptr;
    MemoryUsageNode* tail = nullptr;
    for (MemoryUsageNode* n = pFirst; n != nullptr; n = n->next) {
        if (old != nullptr && node == nullptr && n->block == old) node = n;
        tail = n;
    }
    if (node == nullptr) {
        // Taken with calloc because the library allocator would call back into this function. The
        // zeroed size makes the whole first charge count as increase.
        node = static_cast<MemoryUsageNode*>(calloc(1, sizeof(MemoryUsageNode)));
        if (node == nullptr) {
            MDBG(0x80000001, "", "", "[%s:%d] %s Warning!!Memory allocation failed on MemoryUsage.\n",
                 LM_HERE);
            return;
        }
        if (tail == nullptr) {
            pFirst = node;
        } else {
            tail->next = node;
        }
    }
    // Sizes above 32 bits never reach here (the allocator refuses them).
    const uint32_t wanted = static_cast<uint32_t>(size) + kRecordSize;
    // A charge only grows: a new 1000-byte block adds 1024, growing it to 3000 adds 2000, and
    // reusing it for 500 adds nothing.
    const uint32_t increase = wanted > node->size ? wanted - node->size : 0;
    node->size += increase;
    node->block = block;
    unMemoryUsage += increase;
    if (unMemoryUsage > unMemoryUsageMax) unMemoryUsageMax = unMemoryUsage;
}

void MemoryUsage_Sub(void* block) {
    if (block == nullptr || !AccountingOn()) return;
    MemoryUsageNode* prev = nullptr;
    MemoryUsageNode* node = pFirst;
    while (node != nullptr && node->block != block) {
        prev = node;
        node = node->next;
    }
    // Blocks taken while accounting was off have no record and leave the total alone.
    if (node == nullptr) return;
    unMemoryUsage = node->size > unMemoryUsage ? 0 : unMemoryUsage - node->size;
    if (prev == nullptr) {
        pFirst = node->next;
    } else {
        prev->next = node->next;
    }
    free(node);
}

// Drops the records, not the blocks, which stay allocated; freeing one later finds no record and
// changes no total.
void MemoryUsage_Reset() {
    while (pFirst != nullptr) {
        MemoryUsageNode* next = pFirst->next;
        free(pFirst);
        pFirst = next;
    }
    unMemoryUsage = 0;
    unMemoryUsageMax = 0;
}

uint32_t MemoryUsage_Current() {
    return unMemoryUsage;
}
uint32_t MemoryUsage_Max() {
    return unMemoryUsageMax;
}
