// How long a test waits for the event it checks before it calls itself hung. Only a hang comes near
// it: a loaded machine running a sanitizer build takes many times what an idle one takes.
#pragma once

#include <chrono>

inline constexpr std::chrono::minutes kHangGuard{5};
inline constexpr int kHangGuardMs = static_cast<int>(std::chrono::milliseconds(kHangGuard).count());
