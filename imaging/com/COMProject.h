// Allocation helpers of the crop-and-deskew common code, also used by the filters.
#pragma once

#include <cstdint>

// AllocateMemory(previous, size, 0): the caller's hooks honoured, not zero-filled.
void* comAllocateMemory(void* previous, uint64_t size);
// AllocateMemoryInternal(previous, size, 0): the C heap only, not zero-filled; released with
// FreeMemoryInternal.
void* comAllocateMemoryInternal(void* previous, uint64_t size);
// Logs the pointer and releases a non-null one with FreeMemoryInternal.
void LMCOMFreeMemory(void* ptr);

// A working block from comAllocateMemoryInternal (none for size 0), released on scope exit; logs the size
// asked for when it can't be had.
class ComBlock {
  public:
    explicit ComBlock(uint64_t size);
    ~ComBlock() { LMCOMFreeMemory(p_); }
    ComBlock(const ComBlock&) = delete;
    ComBlock& operator=(const ComBlock&) = delete;
    uint8_t* get() const { return p_; }

  private:
    uint8_t* p_;
};
