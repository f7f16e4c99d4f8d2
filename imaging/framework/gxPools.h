// Image framework: work memory filed per pool, calling thread and owner key, so that one
// gx_FreeOwnerRet at a function's exit releases everything the function allocated.
#pragma once

#include <cstdint>

#include "framework/gxTypes.h"

// A block of `size` bytes filed under (pool, calling thread, owner), or null. `old` re-allocates a block
// of the same pool, thread and owner. Owner key 2 is a plain AllocateMemory call. `line` and `file`
// name the caller and are not used.
void* gx_Alloc(int pool, void* old, uint32_t size, uint32_t flags, uint64_t owner, int line,
               const char* file);
#define GX_ALLOC(pool, old, size, flags, owner) \
    gx_Alloc(pool, old, size, flags, owner, __LINE__, __FILE_NAME__)

// How many gx_Alloc calls of the calling thread have failed for want of memory (it only grows): a caller
// that gives up quietly on a failure can tell one from a refusal by comparing it before and after.
uint32_t gx_FailedAllocations();

// Unlinks and frees one block of the calling thread; a block not found is left alone. Returns 0.
int gx_FreeBlock(int pool, void* payload);
// Key 0: the whole pool; key 1: every block of the calling thread; other keys: that owner's blocks of
// the calling thread. Returns 0.
int gx_FreeOwner(int pool, uint64_t owner);
// gx_FreeOwner, then `status`: the exit of every framework function.
int gx_FreeOwnerRet(int pool, int status, uint64_t owner);
// Releases every block of every thread in the three pools. Returns 0.
int gx_FreeAllPools();
int gx_UsableSize(const void* block);

// Blocks the calling thread holds under `owner` in `pool` (key 0: every block of the pool).
int gx_CountBlocks(int pool, uint64_t owner);
// Whether the pool holds no thread entry.
bool gx_PoolEmpty(int pool);

// Mode 1 allocates, mode 2 re-allocates *destination to `length` bytes (zero-filled), then copies
// `length` bytes of `source` into it. -4 for another mode, -2 when memory fails (*destination null).
int gx_CopyToBuffer(int pool, const void* source, uint32_t length, void** destination, int mode,
                    uint64_t owner);

// Makes `target` a copy of `source`, keeping the target's pixel pointer, owner key and mode; its pixel
// block is re-allocated to height x bytes per line. -2 when memory fails.
int gx_CopyImage(int pool, const GX_IMAGE* source, GX_IMAGE* target);

// Fixed-element free list: one doubly linked sequence of elements, those before the cursor in use.
struct GX_FREELIST {
    uint32_t capacity;
    uint32_t inUse;
    uint32_t elementSize;
    int32_t linkOffset;  // -1: elements are taken and released one at a time
    void* head;
    void* tail;
    void* cursor;
    void* chunks;
};

GX_FREELIST* gx_CreateFreeList(int pool, uint32_t n, uint32_t elementSize, int32_t linkOffset);
int gx_GrowFreeList(int pool, GX_FREELIST* list, uint32_t n);
// Takes `count` elements from the cursor (growing by `step` or the shortfall); their payloads are
// chained through the word at the link offset. Returns the first payload, null on a failed growth.
void* gx_TakeElements(int pool, GX_FREELIST* list, uint32_t count, uint32_t step, uint32_t* taken);
// Gives back `count` chained elements (-1: to the end of the chain); -4 for a shorter chain.
int gx_ReleaseElements(GX_FREELIST* list, void* first, int32_t count, uint32_t* released);
int gx_DestroyFreeList(int pool, GX_FREELIST* list);
