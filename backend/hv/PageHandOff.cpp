/*
 * Passes page statuses between two threads through one flag and two values kept under a mutex,
 * while the job's cancel object does the sleeping and waking. Post stores under the lock and wakes
 * after letting it go. Wait checks the flag, then the cancel, then the deadline, so a status
 * already posted wins over a cancel request.
 */
#include "hv/PageHandOff.h"

namespace {

// Holds the hand-off's lock for one scope.
class Hold {
  public:
    explicit Hold(pthread_mutex_t* mutex) : mutex_(mutex) { pthread_mutex_lock(mutex_); }
    ~Hold() { pthread_mutex_unlock(mutex_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

  private:
    pthread_mutex_t* mutex_;
};

}  // namespace

void PageHandOff::Reset() {
    Hold hold(&mutex_);
    done_ = false;
    status_ = 0;
    after_ = 0;
}

void PageHandOff::Rearm() {
    Hold hold(&mutex_);
    done_ = false;
}

void PageHandOff::Post(long status, long after) {
    {
        Hold hold(&mutex_);
        status_ = status;
        // A later post without a fault leaves the held one alone; only Reset clears it.
        if (after != 0) after_ = after;
        done_ = true;
    }
    cancel_.Wake();
}

long PageHandOff::Wait(std::chrono::milliseconds quiet) {
    // Fixed once for the whole wait, so a wake that brings no post does not lengthen it.
    const auto deadline = JobCancel::Clock::now() + quiet;
    for (;;) {
        {
            Hold hold(&mutex_);
            if (done_) {
                if (status_ == 0) done_ = false;
                return status_;
            }
        }
        if (cancel_.Requested()) return kCancelled;
        if (!cancel_.WaitWake(deadline)) {
            // A post that came with the deadline still counts.
            Hold hold(&mutex_);
            if (!done_) return kTimedOut;
        }
    }
}

long PageHandOff::Status() const {
    Hold hold(&mutex_);
    return status_;
}

bool PageHandOff::Posted() const {
    Hold hold(&mutex_);
    return done_;
}

long PageHandOff::After() const {
    Hold hold(&mutex_);
    return after_;
}

PageHandOff& HvPageHandOff() {
    static PageHandOff handOff(TheJobCancel());
    return handOff;
}
