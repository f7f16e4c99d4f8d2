// The check that a colour call left the argument block as it was, but for its results and the defaults
// it writes back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "include/Lumetra.h"

inline void ExpectBlockRestored(const NIDATA& before, NIDATA after) {
    after.OutImage.ImageWidth = before.OutImage.ImageWidth;
    after.OutImage.ImageHeight = before.OutImage.ImageHeight;
    after.OutImage.BW.BytesPerLine = before.OutImage.BW.BytesPerLine;
    after.OutImage.BW.DyThreshold = before.OutImage.BW.DyThreshold;
    after.InImage.BackgroundColor = before.InImage.BackgroundColor;
    EXPECT_EQ(std::memcmp(&after, &before, sizeof(NIDATA)), 0);
}
