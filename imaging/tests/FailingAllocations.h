// Every allocation of the library passes through here when a test links with the --wrap options of the
// wrapped pair: allocation number nFailAt of a call fails, and nLive counts the blocks still held. The public
// pair by default (-Wl,--wrap=_Z14AllocateMemoryPvmj -Wl,--wrap=FreeMemory); with
// FAILING_ALLOCATIONS_INTERNAL defined before the include, the working blocks
// (-Wl,--wrap=_Z22AllocateMemoryInternalPvmj -Wl,--wrap=_Z18FreeMemoryInternalPv). Include it in one source
// of the test.
#pragma once

#include <cstdint>

#ifdef FAILING_ALLOCATIONS_INTERNAL
#define FAILING_ALLOCATE _Z22AllocateMemoryInternalPvmj
#define FAILING_FREE _Z18FreeMemoryInternalPv
using FailingFreeResult = void*;
#else
#define FAILING_ALLOCATE _Z14AllocateMemoryPvmj
#define FAILING_FREE FreeMemory
using FailingFreeResult = long;
#endif
#define FAILING_JOIN2(a, b) a##b
#define FAILING_JOIN(a, b) FAILING_JOIN2(a, b)
#define FAILING_REAL(name) FAILING_JOIN(__real_, name)
#define FAILING_WRAP(name) FAILING_JOIN(__wrap_, name)

namespace {
int nFailAt = 0;
int nAllocations = 0;
int nLive = 0;
}  // namespace

extern "C" void* FAILING_REAL(FAILING_ALLOCATE)(void* old, uint64_t size, uint32_t flags);
extern "C" void* FAILING_WRAP(FAILING_ALLOCATE)(void* old, uint64_t size, uint32_t flags) {
    if (++nAllocations == nFailAt) return nullptr;
    void* block = FAILING_REAL(FAILING_ALLOCATE)(old, size, flags);
    if (block != nullptr && old == nullptr) ++nLive;
    return block;
}
extern "C" FailingFreeResult FAILING_REAL(FAILING_FREE)(void* block);
extern "C" FailingFreeResult FAILING_WRAP(FAILING_FREE)(void* block) {
    if (block != nullptr) --nLive;
    return FAILING_REAL(FAILING_FREE)(block);
}
