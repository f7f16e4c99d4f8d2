#include "com/COMProject.h"

#include "Memory.h"

void* comAllocateMemory(void* previous, uint64_t size) {
    return AllocateMemory(previous, size, 0);
}

void* comAllocateMemoryInternal(void* previous, uint64_t size) {
    return AllocateMemoryInternal(previous, size, 0);
}
