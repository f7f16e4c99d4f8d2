/*
 * Keeps a table of heap blocks so that each can be found by its address, freed, or released when
 * the manager is destroyed. NewMem fills the first free slot and DeleteMem empties it for reuse,
 * with m_Lock guarding the table in every lookup and change. HVMemFree is the exported way back
 * into the table through the global pMemManager.
 */
#include "device/CLLDMemoryManager.h"

#include <cstdlib>
#include <cstring>

#include "HVInterface.h"
#include "log/dbg.h"

CLLDMemoryManager* pMemManager = nullptr;

CLLDMemoryManager::CLLDMemoryManager() {
    CreateHvMutex(&m_Lock);
}

CLLDMemoryManager::~CLLDMemoryManager() {
    for (uint32_t i = 0; i < m_dwCapacity; ++i) {
        if (m_pTable[i].inUse != 0) free(m_pTable[i].block);
    }
    free(m_pTable);
    m_pTable = nullptr;
    m_dwCapacity = m_dwUsed = 0;
    DestroyHvMutex(&m_Lock);
}

// Takes no lock itself, so the caller must hold m_Lock, as NewMem does.
bool CLLDMemoryManager::Grow() {
    const uint32_t capacity = m_dwCapacity + kGrowth;
    // The zeroed memory makes the new slots read as free. The old table is kept until the new one
    // exists, so a failure loses nothing.
    Entry* table = static_cast<Entry*>(calloc(capacity, sizeof(Entry)));
    if (table == nullptr) return false;
    if (m_pTable != nullptr) memcpy(table, m_pTable, m_dwCapacity * sizeof(Entry));
    free(m_pTable);
    m_pTable = table;
    m_dwCapacity = capacity;
    return true;
}

void* CLLDMemoryManager::NewMem(size_t size) {
    HvMutexLock lock(&m_Lock);
    if (m_dwUsed == m_dwCapacity && !Grow()) return nullptr;
    for (uint32_t i = 0; i < m_dwCapacity; ++i) {
        if (m_pTable[i].inUse != 0) continue;
        // A request for 0 bytes still gets a block of its own, while the recorded size stays 0.
        void* block = malloc(size == 0 ? 1 : size);
        if (block == nullptr) return nullptr;
        m_pTable[i].block = block;
        m_pTable[i].size = size;
        m_pTable[i].inUse = 1;
        ++m_dwUsed;
        return block;
    }
    return nullptr;
}

void CLLDMemoryManager::DeleteMem(void* block) {
    if (block == nullptr) return;
    HvMutexLock lock(&m_Lock);
    for (uint32_t i = 0; i < m_dwCapacity; ++i) {
        if (m_pTable[i].inUse != 0 && m_pTable[i].block == block) {
            free(block);
            m_pTable[i].block = nullptr;
            m_pTable[i].size = 0;
            m_pTable[i].inUse = 0;
            --m_dwUsed;
            return;
        }
    }
}

size_t CLLDMemoryManager::BlockSize(const void* block) {
    HvMutexLock lock(&m_Lock);
    for (uint32_t i = 0; i < m_dwCapacity; ++i) {
        if (m_pTable[i].inUse != 0 && m_pTable[i].block == block) return m_pTable[i].size;
    }
    return 0;
}

int CLLDMemoryManager::SlotOf(const void* block) {
    HvMutexLock lock(&m_Lock);
    for (uint32_t i = 0; i < m_dwCapacity; ++i) {
        if (m_pTable[i].inUse != 0 && m_pTable[i].block == block) return static_cast<int>(i);
    }
    return -1;
}

// The result is 0 whether or not the block was known.
extern "C" HV_API long HVMemFree(DWORD /*ctrlId*/, void* block) {
    DbgPrintf(1, "=> HVMemFree");
    if (pMemManager != nullptr) pMemManager->DeleteMem(block);
    DbgPrintf(1, "<= HVMemFree ret=%d", 0);
    return 0;
}
