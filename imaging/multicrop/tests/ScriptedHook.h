// The scripted orientation hook of the multi-document tests: the orientation it reports (1/128 degree;
// -2 leaves the caller's value), and the modes it was asked in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "orientation/AOMain.h"

inline long gScriptedOrientation = 0;
inline std::vector<long> gModes;

inline long ScriptedHook(const uint8_t*, long* angle, long, long, long, long, long, long*, long*, long,
                         long mode, long, long, long, long) {
    gModes.push_back(mode);
    if (gScriptedOrientation != -2) *angle = gScriptedOrientation;
    return 0;
}

// Puts the scripted hook in place for one test and restores the library's own after it.
class Hooked : public ::testing::Test {
  protected:
    Hooked() : saved_(g_pfnDetectAngle) {
        g_pfnDetectAngle = ScriptedHook;
        gScriptedOrientation = 0;
        gModes.clear();
    }
    ~Hooked() override { g_pfnDetectAngle = saved_; }
    DetectAngleFunc saved_;
};
