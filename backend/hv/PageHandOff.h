// The hand-off of a page from the driver's delivery thread to the thread that waits for its pieces: the
// delivery posts the status of each piece, the waiter takes it. Statuses are the HV interface's codes:
// 0 more to come, an end of file or of page, or a fault. An end of page may carry a fault that came beside
// it, for after the page. The wait also ends on the job's cancel and when the device has sent nothing for
// longer than it takes to answer.
#pragma once

#include <pthread.h>

#include <chrono>

#include "JobCancel.h"

class PageHandOff {
  public:
    // What a wait answers when it ends without a post: the driver's codes of a read cut short and of
    // a device that did not answer in time.
    static constexpr long kCancelled = -2010;
    static constexpr long kTimedOut = -2003;

    explicit PageHandOff(JobCancel& cancel) : cancel_(cancel) {}
    PageHandOff(const PageHandOff&) = delete;
    PageHandOff& operator=(const PageHandOff&) = delete;

    // A new page: nothing posted, status 0, no fault held.
    void Reset();
    // The next wait waits for a new post; the status stays.
    void Rearm();
    // From the delivery thread: stores the status, and a fault that came beside the end of the page, and
    // wakes the waiter.
    void Post(long status, long after = 0);
    // Waits for a post and returns its status. A status of 0 is taken, so the next wait waits for the next
    // piece; any other status stays posted. A cancel request answers kCancelled, no post within `quiet`
    // kTimedOut.
    long Wait(std::chrono::milliseconds quiet);
    // The last status posted, and whether a post has not been taken.
    long Status() const;
    bool Posted() const;
    // The fault posted beside the end of this page (0: none).
    long After() const;

  private:
    JobCancel& cancel_;
    // Statically initialised, so the process-wide hand-off needs no start-up step.
    mutable pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    bool done_ = false;
    long status_ = 0;
    long after_ = 0;
};

// The hand-off of the HV page callback, which carries no context of its own.
PageHandOff& HvPageHandOff();
