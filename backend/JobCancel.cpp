#include "JobCancel.h"

#include <algorithm>
#include <ctime>

static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler stores the flag");

JobCancel::JobCancel() {
    sem_init(&wake_, 0, 0);
}

JobCancel::~JobCancel() {
    sem_destroy(&wake_);
}

void JobCancel::Request() {
    requested_.store(true);
    sem_post(&wake_);
}

void JobCancel::Wake() {
    sem_post(&wake_);
}

bool JobCancel::Requested() const {
    return requested_.load();
}

void JobCancel::Clear() {
    requested_.store(false);
    while (sem_trywait(&wake_) == 0) {
    }
}

bool JobCancel::WaitWake(Clock::time_point deadline) {
    // sem_timedwait counts on the realtime clock: the steady span left is laid onto it. A sleep lasts one
    // slice at the most, so that a request whose signal the waiting thread only sees after the sleep is
    // still seen within the slice.
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return sem_trywait(&wake_) == 0;
    const auto span = std::min<Clock::duration>(left, kSlice);
    timespec at{};
    clock_gettime(CLOCK_REALTIME, &at);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(span).count();
    at.tv_sec += static_cast<time_t>(ns / 1000000000);
    at.tv_nsec += static_cast<long>(ns % 1000000000);
    if (at.tv_nsec >= 1000000000) {
        at.tv_nsec -= 1000000000;
        ++at.tv_sec;
    }
    if (sem_timedwait(&wake_, &at) == 0) return true;
    // Interrupted, or the slice is over before the deadline: the caller looks again.
    return Clock::now() < deadline;
}

bool JobCancel::Pause(Clock::duration span) {
    const auto deadline = Clock::now() + span;
    while (!Requested()) {
        if (!WaitWake(deadline)) return !Requested();
    }
    return false;
}

JobCancel& TheJobCancel() {
    static JobCancel cancel;
    return cancel;
}
