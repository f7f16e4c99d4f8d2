#include "com/COMProject.h"

#include "core/Memory.h"
#include "core/debug.h"

void* comAllocateMemory(void* previous, uint64_t size) {
    return AllocateMemory(previous, size, 0);
}

void* comAllocateMemoryInternal(void* previous, uint64_t size) {
    return AllocateMemoryInternal(previous, size, 0);
}

void LMCOMFreeMemory(void* ptr) {
    MDBG(0x80000001, "", "", "[%s:%d] %s In: ptr=%p\n", LM_HERE, ptr);
    if (ptr != nullptr) FreeMemoryInternal(ptr);
}

ComBlock::ComBlock(uint64_t size)
    : p_(size > 0 ? static_cast<uint8_t*>(comAllocateMemoryInternal(nullptr, size)) : nullptr) {
    if (p_ == nullptr && size > 0)
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
             static_cast<unsigned>(size < 0xFFFFFFFFu ? size : 0xFFFFFFFFu));
}
