// Polls a condition that another thread makes true.
#pragma once

#include <chrono>
#include <thread>

#include "HangGuard.h"

// Polls `done` every `step` until it holds; false only after the hang guard.
template <typename Done>
bool Eventually(Done done, std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
    const auto until = std::chrono::steady_clock::now() + kHangGuard;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(step);
    }
    return done();
}
