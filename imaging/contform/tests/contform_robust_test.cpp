// Continuous form paper when allocations fail and on random input: every k-th allocation (image blocks and
// working blocks) failing in turn through ContFormPaper on both sides of a duplex form, and random sizes,
// strides, depths, orders and strip heights through the layer under the sanitizers.
#define FAILING_ALLOCATIONS_INTERNAL
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "FailingAllocations.h"
#include "FormRun.h"
#include "contform/CFPContFormPaper.h"
#include "include/Lumetra.h"

// The image blocks too, on the same count.
extern "C" void* __real__Z14AllocateMemoryPvmj(void* old, uint64_t size, uint32_t flags);
// The count is raised before it is compared, so nFailAt = 0 matches no request after a reset to 0,
// and nFailAt = 3 refuses just the third one while later requests go through again.
extern "C" void* __wrap__Z14AllocateMemoryPvmj(void* old, uint64_t size, uint32_t flags) {
    if (++nAllocations == nFailAt) return nullptr;
    void* block = __real__Z14AllocateMemoryPvmj(old, size, flags);
    // A block made from an old one replaces a block already counted, so nLive rises for fresh
    // blocks alone.
    if (block != nullptr && old == nullptr) ++nLive;
    return block;
}
extern "C" long __real_FreeMemory(void* block);
extern "C" long __wrap_FreeMemory(void* block) {
    // Freeing null releases nothing, so it must not lower nLive, or the leak checks below would go
    // out of balance.
    if (block != nullptr) --nLive;
    return __real_FreeMemory(block);
}

namespace {

NIDATA DuplexBlock(const FormWeb& web) {
    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    ni.InImage.ScanType = 2;
    ni.InImage.ScanMode = LM_MODE_GRAY;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.Pixel = uint32_t(web.width);
    ni.InImage.BytesPerLine = uint32_t(web.width);
    ni.InImage.XRes = ni.InImage.YRes = 100;
    ni.OutImage.AutoCrop = 1;
    return ni;
}

struct SideRun {
    int pages = 0;
    std::set<long> codes;  // every call's (return, status)
};

// Both sides of the web in strips of 200 rows, front and rear in turn, then the pages still held.
void RunDuplex(const FormWeb& web, const std::vector<uint8_t>& img, SideRun runs[2]) {
    // One block serves both sides; the call changes just its page side and row count.
    NIDATA ni = DuplexBlock(web);
    auto call = [&](int side, const uint8_t* src, int rows, long finished) {
        ni.InImage.CurPages = uint16_t(side + 1);
        ni.InImage.Line = uint32_t(rows);
        void* des = nullptr;
        void* got = nullptr;
        long status = 1;
        // The status starts at 1, so a call that leaves it unwritten gives a code outside the
        // documented set.
        const long r =
            ContFormPaper(const_cast<uint8_t*>(src), &des, &ni, &got, &status, finished, 11, 22, 0.2f, 0.2f);
        // Return and status are packed into one number: -4001 with status -1012 becomes -40010000
        // - 1012 = -40011012, and 0 with 0 stays 0.
        runs[side].codes.insert(r * 10000 + status);
        if (got != nullptr) ++runs[side].pages;
        if (des != nullptr) FreeMemory(des);
        if (r != 0 && got == nullptr) {
            EXPECT_EQ(cfpCheckImage(side), 0) << "a failed side is reset";
        }
        return got != nullptr;
    };
    for (int y = 0; y < web.Height(); y += 200) {
        const int rows = std::min(200, web.Height() - y);
        for (int side = 0; side < 2; ++side)
            call(side, img.data() + size_t(y) * web.width, rows, y + rows == web.Height());
    }
    // The finished calls carry no rows and ask for the remaining pages until one call gives none;
    // the bound of 4 stops the loop if pages kept coming.
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < 4 && call(side, nullptr, 0, 1); ++k) {
        }
}

TEST(CfpRobust, EveryAllocationFailingInTurn) {
    // 100 dpi: 11-in pages of 1100 rows, 22 holes 50 rows apart.
    FormWeb web;
    // At 100 dpi the 11-inch form length passed by RunDuplex is 1100 rows, which has to agree with
    // pageRows here, and 1100 / 22 holes gives the spacing of 50.
    web.width = 500, web.paperLeft = 25, web.paperWidth = 450, web.holeInset = 25, web.holeRows = 16;
    web.holeCols = 16, web.pageRows = 1100, web.leadRows = 40, web.tailRows = 40;
    web.bars = {{1050, 1055}};
    const auto img = web.Draw();
    const std::set<long> documented = {0, -4001 * 10000 - 1012};
    int total = 0;
    {
        // A first run without failures counts the requests, which sets the range of k for the loop
        // below.
        nFailAt = 0;
        nAllocations = 0;
        SideRun runs[2];
        RunDuplex(web, img, runs);
        total = nAllocations;
        EXPECT_EQ(runs[0].pages, 2);
        EXPECT_EQ(runs[1].pages, 2);
    }
    // A very small total would mean that the wrappers do not see the requests, and the loop would
    // then prove little.
    ASSERT_GT(total, 10);
    for (int k = 1; k <= total; ++k) {
        SCOPED_TRACE(k);
        nFailAt = k;
        nAllocations = 0;
        // The balance is taken before each run, so a block lost at one k is reported under that k.
        const int live = nLive;
        SideRun runs[2];
        RunDuplex(web, img, runs);
        for (const SideRun& r : runs)
            for (long code : r.codes) EXPECT_EQ(documented.count(code), 1u) << code;
        // The caller ends both runs: nothing is held.
        EXPECT_EQ(ContFormPaper(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0), 0);
        EXPECT_EQ(cfpCheckImage(0) + cfpCheckImage(1), 0);
        EXPECT_EQ(nLive, live);
    }
    // The setting is global to the program, so it is put back for the tests that run after this
    // one.
    nFailAt = 0;
}

TEST(CfpRobust, RandomSizesStridesDepthsAndStrips) {
    // The fixed seed lets a failing run be repeated with the same build.
    std::mt19937 random(72);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const int live = nLive;
    for (int run = 0; run < 25; ++run) {
        SCOPED_TRACE(run);
        const int kChannels[3] = {1, 3, 4};
        const int channels = kChannels[pick(0, 2)];
        const int seq = channels == 1 ? 0 : pick(1, channels == 3 ? 3 : 5);
        const int seqDes = channels == 1 ? 0 : pick(1, 5);
        const int res = pick(50, 160);
        const int width = pick(res / 2, 5 * res);
        // Up to 9 spare bytes per row make the stride differ from the packed row size, so code
        // that mixes the two up would read the wrong pixels.
        const int stride = width * channels + pick(0, 9);
        const int height = pick(res, 8 * res);
        std::vector<uint8_t> img(size_t(stride) * height);
        // About three pixels in four are bright at 230 and the rest are random, which gives mostly
        // paper with noise.
        for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(pick(0, 3) ? 230 : pick(0, 255));
        const float length = float(pick(5, 70)) / 5;
        const int64_t holes = pick(3, 52);
        const float top = float(pick(-2, 12)) / 10, bottom = float(pick(-2, 12)) / 10;
        const int64_t side = pick(0, 1);
        for (int y = 0; y <= height;) {
            // A strip may have 0 rows, so empty input in the middle of a form is covered too.
            const int rows = std::min(pick(0, 700), height - y);
            const bool last = y + rows >= height;
            uint8_t* dst = nullptr;
            int64_t got = 0, w = 0, h = 0, s = 0, status = 0;
            const long r = cfpContFormPaper(
                side, last, pick(0, 1), pick(0, 1), img.data() + size_t(y) * stride, &dst, channels * 8, seq,
                seqDes, width, rows, stride, res, res, &got, &w, &h, &s, length, holes, top, bottom, &status);
            EXPECT_TRUE(r == 0 || r == -4001 || r == -4002 || r == -4003 || r == -4004) << r;
            if (got) {
                // The expected bytes per pixel follow from seqDes: 0 gives 1, 1 and 3 give 3, the
                // others give 4.
                EXPECT_EQ(s, w * (seqDes == 0 ? 1 : seqDes == 1 || seqDes == 3 ? 3 : 4));
                EXPECT_GT(h, 0);
                // Reading the last byte of the page lets the sanitizer catch a block shorter than
                // h * s; volatile keeps the read from being dropped.
                volatile uint8_t lastByte = dst[size_t(h) * size_t(s) - 1];
                (void)lastByte;
            }
            if (dst != nullptr) FreeMemory(dst);
            y += rows;
            if (last && !got) break;
            if (last) y = height + 1;
        }
        // The loop ends after the last strip even if more pages are held, so the side is reset
        // before the blocks are counted.
        cfpReset(side, nullptr);
        EXPECT_EQ(nLive, live);
    }
}

}  // namespace
