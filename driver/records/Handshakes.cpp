/*
 * Lets threads wait for, stop and release one another through flags kept under a lock. The
 * background event stays set once reached, the delivery stop is a flag to poll, and the page
 * handshake parks a thread in Wait until Release or EndJob frees it. Waiters test their flags
 * under the lock before sleeping, so a wake that comes early is not lost. Create comes before any
 * other call and Destroy after the last.
 */
#include "driver/records/Handshakes.h"

#include <unistd.h>

namespace {

constexpr unsigned kReleasePollMicroseconds = 100000;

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
    HvMutexLock lock(&mutex_);
    complete_ = waiting_ = false;
}

// complete_ stays true until Reset, so a Wait that starts later returns at once.
void BackgroundEvent::Set() {
    HvMutexLock lock(&mutex_);
    complete_ = true;
    if (waiting_) {
        waiting_ = false;
        SignalHvCondition(&set_);
    }
}

void BackgroundEvent::Wait() {
    HvMutexLock lock(&mutex_);
    while (!complete_) {
        waiting_ = true;
        WaitHvCondition(&set_, &mutex_);
    }
}

bool BackgroundEvent::IsSet() {
    HvMutexLock lock(&mutex_);
    return complete_;
}

bool BackgroundEvent::HasWaiter() {
    HvMutexLock lock(&mutex_);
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
    // Reset locks mutex_, so it must follow the creation.
    Reset(false);
}

void PageModeHandshake::Destroy() {
    DestroyHvCondition(&wake_);
    DestroyHvMutex(&mutex_);
}

void PageModeHandshake::Reset(bool waitsForPages) {
    HvMutexLock lock(&mutex_);
    firstSheetPassed_ = waiting_ = woken_ = finished_ = false;
    released_ = jobEnding_ = false;
    waitsForPages_ = waitsForPages;
}

// Leaves released_ and jobEnding_ alone, so a wake already requested still reaches the next Wait.
void PageModeHandshake::ClearMarks() {
    HvMutexLock lock(&mutex_);
    firstSheetPassed_ = waiting_ = woken_ = finished_ = false;
}

void PageModeHandshake::MarkFirstSheetPassed() {
    HvMutexLock lock(&mutex_);
    firstSheetPassed_ = true;
}

bool PageModeHandshake::WaitsForPages() {
    return Locked(waitsForPages_);
}

bool PageModeHandshake::PassFirstSheet() {
    HvMutexLock lock(&mutex_);
    const bool passed = firstSheetPassed_;
    firstSheetPassed_ = true;
    return passed;
}

bool PageModeHandshake::Wait() {
    HvMutexLock lock(&mutex_);
    waiting_ = true;
    while (!released_ && !jobEnding_) WaitHvCondition(&wake_, &mutex_);
    // One Wait uses up a release, while jobEnding_ stays set and makes later calls return true at
    // once.
    released_ = false;
    waiting_ = false;
    woken_ = true;
    return jobEnding_;
}

void PageModeHandshake::Finish() {
    HvMutexLock lock(&mutex_);
    finished_ = true;
}

bool PageModeHandshake::Armed() {
    return Locked(firstSheetPassed_);
}

bool PageModeHandshake::Finished() {
    return Locked(finished_);
}

bool PageModeHandshake::Pending() {
    HvMutexLock lock(&mutex_);
    return released_ || jobEnding_;
}

bool PageModeHandshake::Waiting() {
    return Locked(waiting_);
}

bool PageModeHandshake::Woken() {
    return Locked(woken_);
}

void PageModeHandshake::Release(bool running) {
    {
        HvMutexLock lock(&mutex_);
        if (!waitsForPages_ || !running) return;
        released_ = true;
    }
    for (;;) {
        {
            HvMutexLock lock(&mutex_);
            // woken_ is the answer from Wait; finished_ ends the loop when the thread is done and
            // will not answer. Clearing released_ keeps an unused release from freeing a later
            // Wait.
            if (woken_ || finished_) {
                woken_ = false;
                released_ = false;
                return;
            }
            SignalHvCondition(&wake_);
        }
        // Sleeps with the lock dropped, since Wait needs it to wake and set woken_.
        usleep(kReleasePollMicroseconds);
    }
}

bool PageModeHandshake::EndJob(bool running) {
    HvMutexLock lock(&mutex_);
    const bool waits = waitsForPages_ && running && !finished_;
    if (waits) {
        jobEnding_ = true;
        SignalHvCondition(&wake_);
    }
    return waits;
}

// Taken by reference so that the flag is read under the lock; a value would be copied before it.
bool PageModeHandshake::Locked(const bool& flag) {
    HvMutexLock lock(&mutex_);
    return flag;
}
