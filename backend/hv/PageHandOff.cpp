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

PageHandOff gHvPageHandOff;

}  // namespace

void PageHandOff::Reset() {
    Hold hold(&mutex_);
    done_ = false;
    status_ = 0;
}

void PageHandOff::Rearm() {
    Hold hold(&mutex_);
    done_ = false;
}

void PageHandOff::Post(long status) {
    Hold hold(&mutex_);
    status_ = status;
    done_ = true;
    pthread_cond_signal(&posted_);
}

long PageHandOff::Wait() {
    Hold hold(&mutex_);
    while (!done_) pthread_cond_wait(&posted_, &mutex_);
    if (status_ == 0) done_ = false;
    return status_;
}

long PageHandOff::Status() const {
    Hold hold(&mutex_);
    return status_;
}

bool PageHandOff::Posted() const {
    Hold hold(&mutex_);
    return done_;
}

PageHandOff& HvPageHandOff() {
    return gHvPageHandOff;
}
