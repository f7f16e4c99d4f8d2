// Gray rendering with each allocation of a call failing in turn.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FailingAllocations.h"
#include "core/Memory.h"
#include "grayquality/GrayQuality.h"

namespace {

// A page that takes the word check (a text-like page on paper with a bottom band).
std::vector<uint8_t> TextPage(uint32_t w, uint32_t h) {
    std::vector<uint8_t> page(uint64_t{w} * h, 235);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if ((y / 6) % 3 == 0 && (x / 4) % 2 == 0) page[uint64_t{y} * w + x] = 30;
    return page;
}

TEST(PhotoGrayRobust, EachAllocationFailingInTurn) {
    const uint32_t w = 1200, h = 900;
    const std::vector<uint8_t> page = TextPage(w, h);
    int failures = 0;
    for (nFailAt = 1;; ++nFailAt) {
        std::vector<uint8_t> in = page;
        std::vector<uint8_t> out(in.size(), 7);
        nAllocations = 0;
        nLive = 0;
        const int result = PhotoGray(in.data(), out.data(), w, h);
        EXPECT_EQ(nLive, 0) << "allocation " << nFailAt;
        EXPECT_EQ(in, page) << "allocation " << nFailAt;
        if (nAllocations < nFailAt) break;
        ++failures;
        if (result == 1) {
            EXPECT_EQ(out, page) << "allocation " << nFailAt;
        } else {
            // Only the edge check may fail without a result: it is skipped.
            EXPECT_EQ(result, 0) << "allocation " << nFailAt;
        }
    }
    EXPECT_GE(failures, 3);  // working copy, edge area, word check's buffers
}

TEST(GrayDocumentRobust, ColourWorkCopyFails) {
    NIDATA ni{};
    ni.InImage.ScanMode = LM_MODE_RGB;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.Pixel = 40;
    ni.InImage.Line = 30;
    std::vector<uint8_t> src(40 * 30 * 3, 200);
    std::vector<uint8_t> dst(40 * 30, 9);
    nAllocations = 0;
    nLive = 0;
    nFailAt = 1;
    EXPECT_EQ(GrayDocument(src.data(), dst.data(), &ni, 100, 100, 100, 100), -4001);
    EXPECT_EQ(nLive, 0);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 0u);
    for (uint8_t b : dst) ASSERT_EQ(b, 9);
    nFailAt = 0;
}

}  // namespace
