// The library allocator: every block the library takes for images and working data.
// Blocks that leave the library come from the public pair and are released with FreeMemory.
#pragma once

#include <cstddef>
#include <cstdint>

// Bit of the flags argument: zero-fill the first `size` bytes of the result.
constexpr uint32_t kAllocZeroFill = 0x40;

// Requests of 2^32 bytes or more fail (null); sizes are never cut.
void* AllocateMemory(void* old, uint64_t size, uint32_t flags);
void* AllocateMemoryInternal(void* old, uint64_t size, uint32_t flags);
// The block cut to its first `size` bytes (which keep their content); the block itself when it cannot be.
void* ShrinkMemory(void* block, uint64_t size);
extern "C" long FreeMemory(void* block);
void* FreeMemoryInternal(void* block);

// Usage account, kept while the debug word carries kDebugMemoryAccounting.
void MemoryUsage_Add(void* old, void* block, uint64_t size);
void MemoryUsage_Sub(void* block);
void MemoryUsage_Reset();
uint32_t MemoryUsage_Current();
uint32_t MemoryUsage_Max();
