// Image framework: allocation helpers shared by the gx_ modules.
#pragma once

#include <cstdint>

#include "framework/gxTypes.h"

// Statuses of GrowBuffer.
enum class Growth { kOk, kMemory, kBadMode };

// The growth rule of every GX_BUF: a block smaller than `bytes` is re-allocated to exactly `bytes` through
// the buffer's mode (1 pool under its owner key, 2 AllocateMemory), the capacity becomes that size.
Growth GrowBuffer(int pool, GX_BUF* buffer, uint64_t bytes, uint32_t flags);

// 0, -2, or `badMode` for the growth's outcome.
int GrowthStatus(Growth growth, int badMode);

// The same with the pool forced (owner key 2 gives AllocateMemory), whatever the buffer's mode.
Growth GrowBufferInPool(int pool, GX_BUF* buffer, uint64_t bytes, uint32_t flags);

// A block for an output slot: the slot's block when it holds one, else a new one (owner key 2:
// AllocateMemory, else the pool) stored in the slot. Null when memory fails.
void* SlotBlock(int pool, void** slot, uint64_t bytes, uint32_t flags, uint64_t owner);

// width x height with both non-negative, in 64 bits; false when negative or past the allocator's limit.
bool AreaBytes(int64_t width, int64_t height, uint64_t* bytes);

// A plain output array of the facilities: *slot with *capacity bytes. Mode 1 grows it in the pool under
// `owner` (owner key 2: AllocateMemory), zero-filled; modes 2 and 4 take it as it is (`shortStatus` when
// smaller than `bytes`); mode 8 is a zero-filled scratch block under `scratchKey`; another mode -4.
int PlainArray(int pool, void** slot, int32_t* capacity, int mode, uint64_t bytes, uint64_t owner,
               uint64_t scratchKey, int shortStatus, void** out);
