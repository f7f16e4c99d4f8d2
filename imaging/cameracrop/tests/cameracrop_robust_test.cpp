// Both entries with allocation k failing, for every k: the memory answer (or the orientation driver's),
// nothing held afterwards and no result; the driver's own failure passed on with every buffer released;
// random sizes and contents in both depths: success, and only the result held.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "FailingAllocations.h"
#include "cameracrop/CropDeskewForCamera.h"
#include "core/Memory.h"

namespace {

using Entry = long (*)(const uint8_t*, int, int, uint16_t, uint8_t**, uint32_t*, uint32_t*, NIDATA*);

// A desk of level 40 with a page of 230 carrying dark bars as text lines, gray or colour.
std::vector<uint8_t> Picture(int w, int h, int bytes) {
    std::vector<uint8_t> px(size_t(w) * h * bytes, 40);
    for (int y = h / 8; y < h - h / 8; ++y) {
        for (int x = w / 8; x < w - w / 8; ++x) {
            const bool ink = (y / 4) % 3 == 0 && x > w / 5 && x < w - w / 5 && (x / 7) % 4 != 0;
            for (int b = 0; b < bytes; ++b) px[(size_t(y) * w + x) * bytes + b] = ink ? 20 : 230;
        }
    }
    return px;
}

NIDATA Settings(int bytes) {
    NIDATA ni{};
    ni.InImage.BitsPerPixel = uint8_t(8 * bytes);
    ni.InImage.ScanMode = bytes == 3 ? LM_MODE_RGB : LM_MODE_GRAY;
    ni.OutImage.AutoCrop = 1;
    return ni;
}

TEST(CameraCropRobust, EveryFailedAllocation) {
    const Entry entries[] = {CropDeskewForCameraFindArea, CropDeskewForCameraFindArea2};
    for (int e = 0; e < 2; ++e) {
        for (int bytes : {1, 3}) {
            SCOPED_TRACE("entry " + std::to_string(e + 1) + ", " + std::to_string(bytes) + " bytes");
            const std::vector<uint8_t> px = Picture(160, 120, bytes);
            bool succeeded = false;
            for (int k = 1; k < 2000 && !succeeded; ++k) {
                SCOPED_TRACE(k);
                nFailAt = k;
                nAllocations = 0;
                nLive = 0;
                NIDATA ni = Settings(bytes);
                uint8_t* out = nullptr;
                uint32_t w = 0, h = 0;
                const long r = entries[e](px.data(), 160, 120, 100, &out, &w, &h, &ni);
                succeeded = nAllocations < k;
                // The orientation driver's allocations come first: theirs fail alike.
                EXPECT_TRUE(r == -4001 || (r == 0 && succeeded)) << r;
                EXPECT_EQ(nLive, out != nullptr ? 1 : 0);
                EXPECT_EQ(out != nullptr, r == 0);
                // The colour reduction puts the picture's size back, also when it fails.
                EXPECT_TRUE(e == 1 || ni.InImage.Pixel == 0);
                FreeMemory(out);
            }
            nFailAt = 0;
            EXPECT_TRUE(succeeded);
        }
    }
}

// The first allocation of a call is the orientation driver's: its failure comes back, an earlier result
// block in *ppDes stays the caller's.
TEST(CameraCropRobust, OrientationFailurePassedOn) {
    const std::vector<uint8_t> px = Picture(160, 120, 3);
    for (Entry e : {CropDeskewForCameraFindArea, CropDeskewForCameraFindArea2}) {
        nFailAt = 0;
        uint8_t* earlier = static_cast<uint8_t*>(AllocateMemory(nullptr, 16, kAllocZeroFill));
        nFailAt = 1;
        nAllocations = 0;
        nLive = 0;
        NIDATA ni = Settings(3);
        uint8_t* out = earlier;
        uint32_t w = 7, h = 7;
        EXPECT_EQ(e(px.data(), 160, 120, 100, &out, &w, &h, &ni), -4001);
        EXPECT_EQ(nAllocations, 1);
        EXPECT_EQ(nLive, 0);
        EXPECT_EQ(out, earlier);
        nFailAt = 0;
        FreeMemory(earlier);
    }
}

TEST(CameraCropRobust, RandomSizesAndContents) {
    std::mt19937 rng(78);
    nFailAt = 0;
    const int corners[8][2] = {{1, 1}, {1, 1}, {700, 500}, {700, 500}, {1, 500}, {700, 1}, {2, 3}, {3, 2}};
    for (int round = 0; round < 32; ++round) {
        const int w = round < 8 ? corners[round][0] : 1 + int(rng() % 700);
        const int h = round < 8 ? corners[round][1] : 1 + int(rng() % 500), bytes = round % 2 == 0 ? 1 : 3;
        const bool second = (round / 2) % 2 == 1;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(bytes) +
                     (second ? " second" : " first"));
        std::vector<uint8_t> px = Picture(w, h, bytes);
        // Noise from 10 up, so that the source's darkest value is at least 10.
        for (uint8_t& v : px)
            if (rng() % 16 == 0) v = uint8_t(10 + rng() % 246);
        const uint8_t darkest = *std::min_element(px.begin(), px.end());
        NIDATA ni = Settings(bytes);
        ni.OutImage.AutoCrop = uint8_t(rng() % 2);
        ni.OutImage.Rotate = uint8_t(rng() % 2);
        nLive = 0;
        uint8_t* out = nullptr;
        uint32_t ow = 0, oh = 0;
        const long r = second ? CropDeskewForCameraFindArea2(px.data(), w, h, 150, &out, &ow, &oh, &ni)
                              : CropDeskewForCameraFindArea(px.data(), w, h, 150, &out, &ow, &oh, &ni);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(nLive, 1);
        EXPECT_EQ(int(ni.OutImage.ImageWidth), int(ow));
        EXPECT_EQ(int(ni.OutImage.ImageHeight), int(oh));
        EXPECT_EQ(int(ni.OutImage.OutMode), bytes == 3 ? LM_MODE_RGB : LM_MODE_GRAY);
        // The result lies inside the picture turned by some angle: W^2 + H^2 <= (w + h)^2 for every
        // angle, a pixel of slack a side.
        const double W = std::max(0.0, ow - 2.0), H = std::max(0.0, oh - 2.0);
        EXPECT_LE(W * W + H * H, double(w + h) * (w + h)) << ow << "x" << oh;
        // Each result byte is a blend of source pixels or the white of what maps outside: never darker than
        // the source's darkest value (a pixel left zero or filled black would be). Every byte is read, so
        // ASan checks the block's size.
        uint64_t darker = 0;
        for (uint64_t i = 0; i < uint64_t(ow) * oh * bytes; ++i) darker += out[i] < darkest;
        EXPECT_EQ(darker, 0u) << "of " << uint64_t(ow) * oh * bytes << " bytes, darkest source value "
                              << int(darkest);
        FreeMemory(out);
    }
}

}  // namespace
