/*
 * The byte-order functions turn the scanner's big-endian values into host values and back, either
 * by swapping a loaded integer or by assembling single bytes. The rest wraps POSIX threads,
 * mutexes and conditions, turning most error numbers into a bool, while lock, unlock, signal and
 * wait pass them on with 0 for success. A thread handle goes through create, wait and destroy in
 * that order, and critical sections are plain mutexes.
 */
#include "driver/os/hvos.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

uint32_t DeviceToHostDWORD(uint32_t value) {
    return __builtin_bswap32(value);
}
uint16_t DeviceToHostWORD(uint16_t value) {
    return __builtin_bswap16(value);
}
void DeviceToHostDWORDPtr(uint32_t* value) {
    *value = __builtin_bswap32(*value);
}
void DeviceToHostWORDPtr(uint16_t* value) {
    *value = __builtin_bswap16(*value);
}

// Swaps the eight bytes in place and also returns the result. Copying through a local lets the
// pointer have any alignment.
uint64_t DeviceToHostQWORDPtr(void* eightBytes) {
    uint64_t value;
    memcpy(&value, eightBytes, sizeof value);
    value = __builtin_bswap64(value);
    memcpy(eightBytes, &value, sizeof value);
    return value;
}

void ReleaseHvMemoryPages(void* p, uint64_t size) {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (p == nullptr || page <= 0) return;
    const uint64_t unit = static_cast<uint64_t>(page);
    const uint64_t at = reinterpret_cast<uintptr_t>(p);
    // The start rounds up and the end down, so bytes outside the block that share its edge pages
    // survive. With 4096-byte pages, a block at 5000 of 10000 bytes gives 8192 to 12288; one of
    // 3000 bytes gives 4096 as the end, below the start, and nothing is released.
    const uint64_t begin = (at + unit - 1) / unit * unit;
    const uint64_t end = (at + size) / unit * unit;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

uint16_t ReadBE16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t ReadBE32(const uint8_t* p) {
    // The casts come before the shifts because a byte promotes to signed int, where a top byte of
    // 0x80 or more would reach the sign bit.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
void WriteBE16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}
void WriteBE32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

// `*handle` is written only on success, so the caller should set it to 0 beforehand if it will
// test it later. `threadId` receives 0, not the new thread's id.
bool CreateHvThread(HvThread* handle, void* (*start)(void*), void* argument, unsigned long* threadId) {
    if (threadId != nullptr) *threadId = 0;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, start, argument) != 0) return false;
    *handle = thread;
    return true;
}

bool WaitHvThread(HvThread* handle) {
    return pthread_join(*handle, nullptr) == 0;
}

// Only forgets the handle; the thread itself is neither stopped nor joined, so wait first.
bool DestroyHvThread(HvThread* handle) {
    *handle = 0;
    return true;
}

// Clearing the handle after the join makes a repeated call return at once instead of joining the
// same thread twice.
void JoinHvThread(HvThread* handle) {
    if (!IsValidHvThread(handle)) return;
    WaitHvThread(handle);
    DestroyHvThread(handle);
}

void ExitHvThread() {
    pthread_exit(nullptr);
}
void InitialInvalidHvThread(HvThread* handle) {
    *handle = 0;
}
bool IsValidHvThread(const HvThread* handle) {
    return *handle != 0;
}
unsigned long GetCurrentHvThreadId() {
    return pthread_self();
}
pid_t GetCurrentHvProcessId() {
    return getpid();
}

bool CreateHvMutex(HvMutex* mutex) {
    // Null attributes give a non-recursive mutex: a thread must not lock it again while holding
    // it.
    return pthread_mutex_init(mutex, nullptr) == 0;
}
bool DestroyHvMutex(HvMutex* mutex) {
    return pthread_mutex_destroy(mutex) == 0;
}
int LockHvMutex(HvMutex* mutex) {
    return pthread_mutex_lock(mutex);
}
int UnlockHvMutex(HvMutex* mutex) {
    return pthread_mutex_unlock(mutex);
}
void InitialInvalidHvMutex(HvMutex*) {}
bool IsValidHvMutex(const HvMutex*) {
    return true;
}

bool CreateHvCriticalSection(HvCriticalSection* section) {
    return CreateHvMutex(section);
}
bool DestroyHvCriticalSection(HvCriticalSection* section) {
    return DestroyHvMutex(section);
}
int EnterHvCriticalSection(HvCriticalSection* section) {
    return LockHvMutex(section);
}
int LeaveHvCriticalSection(HvCriticalSection* section) {
    return UnlockHvMutex(section);
}
void InitialInvalidHvCriticalSection(HvCriticalSection*) {}
bool IsValidHvCriticalSection(const HvCriticalSection*) {
    return true;
}

bool CreateHvCondition(HvCondition* condition) {
    return pthread_cond_init(condition, nullptr) == 0;
}
bool DestroyHvCondition(HvCondition* condition) {
    return pthread_cond_destroy(condition) == 0;
}
int SignalHvCondition(HvCondition* condition) {
    return pthread_cond_signal(condition);
}
// The caller must hold `mutex`; it is released during the wait and held again on return. Wakeups
// can be spurious, so the awaited state needs testing in a loop.
int WaitHvCondition(HvCondition* condition, HvMutex* mutex) {
    return pthread_cond_wait(condition, mutex);
}
void InitialInvalidHvCondition(HvCondition*) {}
bool IsValidHvCondition(const HvCondition*) {
    return true;
}
