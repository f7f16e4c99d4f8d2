// One DeskewCrop of a page with its block, kept for the crop tests to compare.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/Memory.h"
#include "crop/CDCCropDeskewCont.h"
#include "include/Lumetra.h"

// Codes, output size and pixels (outBits per pixel) and skew angle of one DeskewCrop of src.
struct Cropped {
    long result = 0, status = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> px;
    float angle = 0;
};

inline Cropped Crop(void* src, NIDATA ni, int outBits) {
    Cropped c;
    void* out = nullptr;
    DeskewCropDocInfo info{};
    c.result = DeskewCrop(src, &out, &ni, &info, &c.status);
    c.width = ni.OutImage.ImageWidth;
    c.height = ni.OutImage.ImageHeight;
    c.angle = info.SkewAngle;
    if (out != nullptr) {
        const uint8_t* b = static_cast<uint8_t*>(out);
        c.px.assign(b, b + static_cast<size_t>(c.width) * c.height * outBits / 8);
        FreeMemory(out);
    }
    EXPECT_FALSE(cdcIsRunning());
    return c;
}
