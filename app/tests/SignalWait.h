// Waiting for a signal that another thread may have emitted already.
#pragma once

#include <QSignalSpy>

#include "HangGuard.h"

// Waits until the spy has caught its signal: at once when it came already (a thread may emit it
// before the wait starts, and QSignalSpy::wait waits for a further one); false after timeoutMs.
inline bool caught(QSignalSpy& spy, int timeoutMs = kHangGuardMs) {
    return !spy.isEmpty() || spy.wait(timeoutMs);
}
