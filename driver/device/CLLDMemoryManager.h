// The blocks handed to the caller: every one is kept in a table, so that blocks the caller never
// gives back are freed when the driver ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/hvos.h"

class CLLDMemoryManager {
  public:
    CLLDMemoryManager();
    ~CLLDMemoryManager();
    CLLDMemoryManager(const CLLDMemoryManager&) = delete;
    CLLDMemoryManager& operator=(const CLLDMemoryManager&) = delete;

    // An uninitialised block of `size` bytes, or null.
    void* NewMem(size_t size);
    // Frees a block of the table; null and unknown blocks are ignored.
    void DeleteMem(void* block);

    uint32_t Capacity() const { return m_dwCapacity; }
    uint32_t Used() const { return m_dwUsed; }
    // The table slot holding `block`, or -1.
    int SlotOf(const void* block);
    // The size `block` was taken with, or 0 when the table does not hold it.
    size_t BlockSize(const void* block);

    static constexpr uint32_t kGrowth = 10;

  private:
    struct Entry {
        uint32_t inUse;
        void* block;
        size_t size;
    };
    bool Grow();

    HvMutex m_Lock;
    Entry* m_pTable = nullptr;
    uint32_t m_dwCapacity = 0;
    uint32_t m_dwUsed = 0;
};

extern CLLDMemoryManager* pMemManager;
