// Operating-system layer of the driver: byte order of device data, thin POSIX thread wrappers, and
// the return of a buffer's memory pages.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cstdint>

// The scanner sends multi-byte values most significant byte first; these reverse unconditionally.
uint32_t DeviceToHostDWORD(uint32_t value);
uint16_t DeviceToHostWORD(uint16_t value);
void DeviceToHostDWORDPtr(uint32_t* value);
void DeviceToHostWORDPtr(uint16_t* value);
uint64_t DeviceToHostQWORDPtr(void* eightBytes);

// Big-endian reads and writes of device data at a byte position.
uint16_t ReadBE16(const uint8_t* p);
uint32_t ReadBE32(const uint8_t* p);
void WriteBE16(uint8_t* p, uint16_t value);
void WriteBE32(uint8_t* p, uint32_t value);

// Gives the whole memory pages within [p, p + size) back to the system while the block stays
// allocated: they read as zeros until they are written again.
void ReleaseHvMemoryPages(void* p, uint64_t size);

// 0 means "no thread".
typedef unsigned long HvThread;
typedef pthread_mutex_t HvMutex;
typedef pthread_mutex_t HvCriticalSection;
typedef pthread_cond_t HvCondition;

bool CreateHvThread(HvThread* handle, void* (*start)(void*), void* argument, unsigned long* threadId);
bool WaitHvThread(HvThread* handle);
bool DestroyHvThread(HvThread* handle);
// Waits for the thread and clears its handle; nothing when none runs.
void JoinHvThread(HvThread* handle);
[[noreturn]] void ExitHvThread();
void InitialInvalidHvThread(HvThread* handle);
bool IsValidHvThread(const HvThread* handle);
unsigned long GetCurrentHvThreadId();
pid_t GetCurrentHvProcessId();

bool CreateHvMutex(HvMutex* mutex);
bool DestroyHvMutex(HvMutex* mutex);
int LockHvMutex(HvMutex* mutex);
int UnlockHvMutex(HvMutex* mutex);
void InitialInvalidHvMutex(HvMutex* mutex);
bool IsValidHvMutex(const HvMutex* mutex);

bool CreateHvCriticalSection(HvCriticalSection* section);
bool DestroyHvCriticalSection(HvCriticalSection* section);
int EnterHvCriticalSection(HvCriticalSection* section);
int LeaveHvCriticalSection(HvCriticalSection* section);
void InitialInvalidHvCriticalSection(HvCriticalSection* section);
bool IsValidHvCriticalSection(const HvCriticalSection* section);

bool CreateHvCondition(HvCondition* condition);
bool DestroyHvCondition(HvCondition* condition);
int SignalHvCondition(HvCondition* condition);
int WaitHvCondition(HvCondition* condition, HvMutex* mutex);
void InitialInvalidHvCondition(HvCondition* condition);
bool IsValidHvCondition(const HvCondition* condition);

// Holds a mutex for one scope.
class HvMutexLock {
  public:
    explicit HvMutexLock(HvMutex* mutex) : mutex_(mutex) { LockHvMutex(mutex_); }
    ~HvMutexLock() { UnlockHvMutex(mutex_); }
    HvMutexLock(const HvMutexLock&) = delete;
    HvMutexLock& operator=(const HvMutexLock&) = delete;

  private:
    HvMutex* mutex_;
};

// Holds a critical section for one scope.
class HvCriticalSectionLock {
  public:
    explicit HvCriticalSectionLock(HvCriticalSection* section) : section_(section) {
        EnterHvCriticalSection(section_);
    }
    ~HvCriticalSectionLock() { LeaveHvCriticalSection(section_); }
    HvCriticalSectionLock(const HvCriticalSectionLock&) = delete;
    HvCriticalSectionLock& operator=(const HvCriticalSectionLock&) = delete;

  private:
    HvCriticalSection* section_;
};
