// The frontend's request to end the running job early, and the wake of every wait of the page road. A
// request may come from any thread or from a signal handler: it only stores a flag and posts a semaphore
// (both async-signal-safe); the waiting call sees it and ends the job itself.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <chrono>

class JobCancel {
  public:
    using Clock = std::chrono::steady_clock;

    JobCancel();
    ~JobCancel();
    JobCancel(const JobCancel&) = delete;
    JobCancel& operator=(const JobCancel&) = delete;

    // Async-signal-safe: the flag, then a wake.
    void Request();
    // Async-signal-safe: wakes one wait without asking it to end.
    void Wake();
    bool Requested() const;
    // The request is carried out: the flag and the wakes still counted go.
    void Clear();
    // Sleeps until a wake, for one slice at the most; false once `deadline` has come. A true answer asks
    // the caller to look again at what it waits for.
    bool WaitWake(Clock::time_point deadline);
    // Sleeps for `span` unless a request comes; false when one came.
    bool Pause(Clock::duration span);

  private:
    static constexpr std::chrono::milliseconds kSlice{250};
    std::atomic<bool> requested_{false};
    sem_t wake_;
};

// The request of the one scanner the backend has open.
JobCancel& TheJobCancel();
