#include "records/Handshakes.h"

#include <unistd.h>

namespace {

constexpr unsigned kReleasePollMicroseconds = 100000;

// Holds a mutex for one scope.
class MutexLock {
  public:
    explicit MutexLock(HvMutex* mutex) : mutex_(mutex) { LockHvMutex(mutex_); }
    ~MutexLock() { UnlockHvMutex(mutex_); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

  private:
    HvMutex* mutex_;
};

}  // namespace

void BackgroundEvent::Create() {
    CreateHvMutex(&mutex_);
    CreateHvCondition(&set_);
    complete_ = waiting_ = false;
}

void BackgroundEvent::Destroy() {
    DestroyHvCondition(&set_);
    DestroyHvMutex(&mutex_);
}

void BackgroundEvent::Reset() {
    MutexLock lock(&mutex_);
    complete_ = waiting_ = false;
}

void BackgroundEvent::Set() {
    MutexLock lock(&mutex_);
    complete_ = true;
    if (waiting_) {
        waiting_ = false;
        SignalHvCondition(&set_);
    }
}

void BackgroundEvent::Wait() {
    MutexLock lock(&mutex_);
    while (!complete_) {
        waiting_ = true;
        WaitHvCondition(&set_, &mutex_);
    }
}

bool BackgroundEvent::IsSet() {
    MutexLock lock(&mutex_);
    return complete_;
}

bool BackgroundEvent::HasWaiter() {
    MutexLock lock(&mutex_);
    return waiting_;
}

void DeliveryStop::Create() {
    CreateHvCriticalSection(&lock_);
    stop_ = false;
}

void DeliveryStop::Destroy() {
    DestroyHvCriticalSection(&lock_);
}

void DeliveryStop::Set(bool stop) {
    HvCriticalSectionLock lock(&lock_);
    stop_ = stop;
}

bool DeliveryStop::Requested() {
    HvCriticalSectionLock lock(&lock_);
    return stop_;
}

void PageModeHandshake::Create() {
    CreateHvMutex(&mutex_);
    CreateHvCondition(&wake_);
    Reset(false);
}

void PageModeHandshake::Destroy() {
    DestroyHvCondition(&wake_);
    DestroyHvMutex(&mutex_);
}

void PageModeHandshake::Reset(bool waitsForPages) {
    MutexLock lock(&mutex_);
    firstSheetPassed_ = waiting_ = woken_ = finished_ = false;
    released_ = jobEnding_ = false;
    waitsForPages_ = waitsForPages;
}

bool PageModeHandshake::WaitsForPages() {
    return Locked(waitsForPages_);
}

bool PageModeHandshake::PassFirstSheet() {
    MutexLock lock(&mutex_);
    const bool passed = firstSheetPassed_;
    firstSheetPassed_ = true;
    return passed;
}

bool PageModeHandshake::Wait() {
    MutexLock lock(&mutex_);
    waiting_ = true;
    while (!released_ && !jobEnding_) WaitHvCondition(&wake_, &mutex_);
    released_ = false;
    waiting_ = false;
    woken_ = true;
    return jobEnding_;
}

void PageModeHandshake::Finish() {
    MutexLock lock(&mutex_);
    finished_ = true;
}

bool PageModeHandshake::Armed() {
    return Locked(firstSheetPassed_);
}

bool PageModeHandshake::Finished() {
    return Locked(finished_);
}

bool PageModeHandshake::Waiting() {
    return Locked(waiting_);
}

bool PageModeHandshake::Woken() {
    return Locked(woken_);
}

void PageModeHandshake::Release(bool running) {
    {
        MutexLock lock(&mutex_);
        if (!waitsForPages_ || !running) return;
        released_ = true;
    }
    for (;;) {
        {
            MutexLock lock(&mutex_);
            if (woken_ || finished_) {
                woken_ = false;
                released_ = false;
                return;
            }
            SignalHvCondition(&wake_);
        }
        usleep(kReleasePollMicroseconds);
    }
}

bool PageModeHandshake::EndJob(bool running) {
    MutexLock lock(&mutex_);
    const bool waits = waitsForPages_ && running && !finished_;
    if (waits) {
        jobEnding_ = true;
        SignalHvCondition(&wake_);
    }
    return waits;
}

bool PageModeHandshake::Locked(const bool& flag) {
    MutexLock lock(&mutex_);
    return flag;
}
