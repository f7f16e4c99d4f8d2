// Allocation helpers of the crop-and-deskew common code, also used by the filters.
#pragma once

#include <cstdint>

// AllocateMemory(previous, size, 0): the caller's hooks honoured, not zero-filled.
void* comAllocateMemory(void* previous, uint64_t size);
// AllocateMemoryInternal(previous, size, 0): the C heap only, not zero-filled; released with
// FreeMemoryInternal.
void* comAllocateMemoryInternal(void* previous, uint64_t size);
