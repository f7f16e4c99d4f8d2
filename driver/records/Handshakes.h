// The hand-shakes between the threads of a scan job. Each owns its lock (and condition) and lives
// in the per-device record, which is allocated cleared: Create and Destroy bracket its life.
#pragma once

#include "driver/os/hvos.h"

// The background raster is ready: set by the reading thread, awaited by the padders, cleared at job
// start.
class BackgroundEvent {
  public:
    void Create();
    void Destroy();
    void Reset();
    // Sets the event and wakes a waiter.
    void Set();
    // Returns once the event is set.
    void Wait();
    bool IsSet();
    bool HasWaiter();

  private:
    HvMutex mutex_;
    HvCondition set_;
    bool complete_;
    bool waiting_;
};

// The request that the page delivery thread stop: set by the page end and the job end, read by the
// delivery between its reads.
class DeliveryStop {
  public:
    void Create();
    void Destroy();
    void Set(bool stop);
    bool Requested();

  private:
    HvCriticalSection lock_;
    bool stop_;
};

// Page mode: after its first sheet the reading thread waits between pages until the next page start
// or a cancel releases it, or the job end asks it to finish. The releasing side repeats its signal
// until the thread has woken (the signal may come before the wait begins).
class PageModeHandshake {
  public:
    void Create();
    void Destroy();
    // Job start: back to the start; whether the reading thread waits for pages in this job.
    void Reset(bool waitsForPages);
    // Clears the first-sheet, waiting, woken and finished marks (job start and job end).
    void ClearMarks();
    bool WaitsForPages();

    // Reading thread side.
    void MarkFirstSheetPassed();
    // Marks the first sheet passed and answers whether it was passed before.
    bool PassFirstSheet();
    // Waits for a release or the job end; true when the job ends.
    bool Wait();
    // The reading thread has ended; a releasing side stops waiting for it.
    void Finish();

    // Caller side.
    // The reading thread has passed its first sheet and waits between pages from now on.
    bool Armed();
    bool Finished();
    // Lets a reading thread that waits for pages go on; returns when it has woken or finished.
    // `running`: the reading thread was started.
    void Release(bool running);
    // Asks a reading thread that waits for pages to finish; false when it does not wait or ended.
    bool EndJob(bool running);

    // A release or the job end is pending.
    bool Pending();
    bool Waiting();
    bool Woken();

  private:
    bool Locked(const bool& flag);

    HvMutex mutex_;
    HvCondition wake_;
    bool waitsForPages_;
    bool released_;
    bool jobEnding_;
    bool waiting_;
    bool woken_;
    bool firstSheetPassed_;
    bool finished_;
};
