// Every allocation of the library passes through here when a test links with
// -Wl,--wrap=_Z14AllocateMemoryPvmj -Wl,--wrap=FreeMemory: allocation number nFailAt of a call fails, and
// nLive counts the blocks still held. Include it in one source of the test.
#pragma once

#include <cstdint>

namespace {
int nFailAt = 0;
int nAllocations = 0;
int nLive = 0;
}  // namespace

extern "C" void* __real__Z14AllocateMemoryPvmj(void* old, uint64_t size, uint32_t flags);
extern "C" void* __wrap__Z14AllocateMemoryPvmj(void* old, uint64_t size, uint32_t flags) {
    if (++nAllocations == nFailAt) return nullptr;
    void* block = __real__Z14AllocateMemoryPvmj(old, size, flags);
    if (block != nullptr && old == nullptr) ++nLive;
    return block;
}
extern "C" long __real_FreeMemory(void* block);
extern "C" long __wrap_FreeMemory(void* block) {
    if (block != nullptr) --nLive;
    return __real_FreeMemory(block);
}
