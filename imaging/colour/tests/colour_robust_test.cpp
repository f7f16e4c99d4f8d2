// Failed allocations and random pages through the colour workers, multistream output and the planes: every
// failure reported, nothing left allocated, the block as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "BlockRestored.h"
#include "FailingAllocations.h"
#include "colour/AutoColorDropout.h"
#include "colour/BGP.h"
#include "colour/Colour.h"
#include "include/Lumetra.h"
#include "threshold/MultiStreamList.h"

namespace {

// Starts from a zeroed block, so an OutImage field that is not set here is 0 until a test sets it;
// a depth other than 24 is described as four-channel RGBX.
NIDATA Block(uint32_t w, uint32_t h, uint32_t stride, uint8_t bits, uint16_t outMode) {
    NIDATA ni{};
    ni.InImage.ScanMode = bits == 24 ? LM_MODE_RGB : LM_MODE_RGBX;
    ni.InImage.BitsPerPixel = bits;
    ni.InImage.SamplePerPixel = static_cast<uint8_t>(bits / 8);
    ni.InImage.Pixel = w;
    ni.InImage.Line = h;
    ni.InImage.BytesPerLine = stride;
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.OutImage.OutMode = outMode;
    ni.OutImage.Gray.BackgroundLevel = 240;
    ni.OutImage.Gray.BackgroundColor = 255;
    ni.OutImage.BW.BWThreshold = 128;
    return ni;
}

// Paper of 235 with one cell in nine along a row, 7 bytes by 5 rows, given random bytes. Seven is
// no multiple of 3 or 4, so cells cut through pixels. The loop covers the stride, so row padding
// holds noise too.
std::vector<uint8_t> Page(uint32_t w, uint32_t h, uint32_t stride, std::mt19937& rng) {
    std::vector<uint8_t> page(size_t(stride) * h, 235);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < stride; ++x)
            if ((x / 7 + y / 5) % 9 == 0) page[size_t(y) * stride + x] = static_cast<uint8_t>(rng() % 256);
    (void)w;
    return page;
}

// Each case is called again with failAt one higher until the call makes fewer allocations than
// that. With three allocations, failAt 1, 2 and 3 each break one of them and failAt 4 runs to the
// end, so the number of allocations need not be known here.
TEST(ColourRobust, EveryFailedAllocationOfTheWorkers) {
    std::mt19937 rng(1);
    const uint32_t w = 320, h = 310;
    const std::vector<uint8_t> page = Page(w, h, w * 3, rng);
    std::vector<uint8_t> out(size_t(w) * h);
    const struct {
        const char* name;
        uint16_t outMode;
        uint8_t bwMode;
        bool keep;
    } cases[] = {{"drop gray", 2, 0, false},
                 {"drop bw", 1, 0, false},
                 {"drop dynamic", 1, 1, false},
                 {"keep dynamic", 1, 1, true},
                 {"keep bw", 1, 0, true}};
    for (const auto& c : cases) {
        for (int failAt = 1;; ++failAt) {
            NIDATA ni = Block(w, h, w * 3, 24, c.outMode);
            ni.OutImage.BW.Mode = c.bwMode;
            ni.OutImage.BW.AdvDrop = ni.OutImage.Gray.AdvDrop = 1;
            // Filter 4 takes its colour from the drop values; green and blue stay 0 from Block, so
            // the colour is pure red.
            ni.OutImage.BW.ColorFilter = ni.OutImage.Gray.ColorFilter = 4;
            ni.OutImage.BW.RDropValue = ni.OutImage.Gray.RDropValue = 255;
            ni.OutImage.BW.DropTolerance = ni.OutImage.Gray.DropTolerance = 20;
            const NIDATA before = ni;
            nAllocations = 0;
            nFailAt = failAt;
            const int live = nLive;
            long status = 0;
            const long r = c.keep ? DoAdvColorKeep(page.data(), out.data(), &ni, &status)
                                  : DoAdvColorDrop(page.data(), out.data(), &ni, &status);
            nFailAt = 0;
            EXPECT_EQ(nLive, live) << c.name << " " << failAt;
            ExpectBlockRestored(before, ni);
            // The failure point was not reached, so this was an undisturbed run: it must succeed,
            // and it ends the loop.
            if (failAt > nAllocations) {
                EXPECT_EQ(r, 0) << c.name;
                break;
            }
            EXPECT_EQ(r, ERR_LOWMEMORY) << c.name << " " << failAt;
            EXPECT_EQ(status, ERR_LOWMEMORY) << c.name << " " << failAt;
        }
    }
}

TEST(ColourRobust, AutoColorAndMultiStreamAllocations) {
    std::mt19937 rng(2);
    const uint32_t w = 300, h = 300;
    const std::vector<uint8_t> page = Page(w, h, w * 3, rng);
    std::vector<uint8_t> out(size_t(w) * h);
    for (int failAt = 1;; ++failAt) {
        NIDATA ni = Block(w, h, w * 3, 24, 2);
        nAllocations = 0;
        nFailAt = failAt;
        const int live = nLive;
        long status = 0;
        const long r = AutoColor(page.data(), out.data(), &ni, 37, &status);
        nFailAt = 0;
        EXPECT_EQ(nLive, live) << failAt;
        if (failAt > nAllocations) break;
        EXPECT_NE(r, 0) << failAt;
    }
    for (int failAt = 1;; ++failAt) {
        // OutMode 3 asks for both a gray and a black-and-white stream; mode 1 and Compression 2
        // bring the dynamic threshold and the G4 coding, with any allocations they make, into the
        // run.
        NIDATA ni = Block(w, h, w * 3, 24, 3);
        ni.OutImage.BW.Mode = 1;
        ni.OutImage.BW.Compression = 2;
        nAllocations = 0;
        nFailAt = failAt;
        const int live = nLive;
        long status = 0;
        const long r = MultiStream(const_cast<uint8_t*>(page.data()), nullptr, &ni, nullptr, &status);
        nFailAt = 0;
        // The count is read before the list is freed, and the list is freed before nLive is
        // compared: finished streams are still allocated when MultiStream returns and would
        // otherwise show as a leak.
        const int held = msNodeCount();
        msFreeMultiStreamList();
        EXPECT_EQ(nLive, live) << failAt;
        if (failAt > nAllocations) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(held, 2);
            break;
        }
        EXPECT_NE(r, 0) << failAt;
        // After a failure the count is the streams completed: the gray one or none.
        EXPECT_LE(held, 1) << failAt;
    }
}

// A fetch hands out a block that it allocates. When this fails the stream must stay in the list,
// so that the same request succeeds once memory can be had again; the second call proves it.
TEST(ColourRobust, FetchKeepsTheStreamWhenNoCopyCanBeHad) {
    std::mt19937 rng(3);
    const std::vector<uint8_t> page = Page(200, 300, 600, rng);
    NIDATA ni = Block(200, 300, 600, 24, 2);
    long status = 0;
    ASSERT_EQ(MultiStream(const_cast<uint8_t*>(page.data()), nullptr, &ni, nullptr, &status), 0);
    void* block = nullptr;
    // The count restarts after MultiStream, whose own allocations would otherwise have taken it
    // past 1 already, so the first allocation of the fetch is the one refused.
    nAllocations = 0;
    nFailAt = 1;
    EXPECT_EQ(GetMultipleImage(nullptr, &block, &ni, nullptr, &status), ERR_LOWMEMORY);
    nFailAt = 0;
    // The fetch reports the failure as an SS_ status beside its ERR_ result; the drop and keep
    // workers above put the ERR_ code in both.
    EXPECT_EQ(status, SS_LOWMEMORY);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(msNodeCount(), 1);
    EXPECT_EQ(GetMultipleImage(nullptr, &block, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    FreeMemory(block);
}

// Random sizes, strides and channel orders through the drop and keep workers, colour detection and the
// planes.
TEST(ColourRobust, RandomPages) {
    // A fixed seed and one generator for everything: a round gives the same page and settings on
    // each run, but adding or removing a draw changes the rounds after it.
    std::mt19937 rng(9);
    for (int round = 0; round < 80; ++round) {
        const uint8_t bits = rng() % 2 ? 24 : 32;
        const uint32_t bpp = bits / 8;
        const uint32_t w = 1 + rng() % 70, h = 1 + rng() % 50;
        const uint32_t stride = w * bpp + rng() % 6;
        const std::vector<uint8_t> page = Page(w, h, stride, rng);
        NIDATA ni = Block(w, h, stride, bits, static_cast<uint16_t>(1 + rng() % 2));
        if (bits == 32 && rng() % 2) ni.InImage.ScanMode = LM_MODE_XRGB;
        // From 0 to 11 bytes: 0 asks for the default row, and the rest may be shorter or longer
        // than the page, whose widest row of 70 pixels takes 9 bytes.
        ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>(rng() % 12);
        ni.OutImage.BW.ColorFilter = ni.OutImage.Gray.ColorFilter = static_cast<uint8_t>(rng() % 6);
        ni.OutImage.BW.AdvDrop = ni.OutImage.Gray.AdvDrop = 1;
        ni.OutImage.Gray.Mode = 2;
        ni.OutImage.BW.RDropValue = ni.OutImage.Gray.RDropValue = static_cast<uint8_t>(rng());
        ni.OutImage.BW.GDropValue = ni.OutImage.Gray.GDropValue = static_cast<uint8_t>(rng());
        ni.OutImage.BW.DropTolerance = ni.OutImage.Gray.DropTolerance = static_cast<uint8_t>(rng() % 40);
        const uint16_t rowBytes =
            ni.OutImage.BW.BytesPerLine != 0 ? ni.OutImage.BW.BytesPerLine : uint16_t(w / 8);
        // Room for the larger of the gray and the 1-bit page, and one guard byte at the end. A
        // page of 5 x 50 needs 250 bytes as gray but 550 with rows of 11 bytes, so the gray size
        // alone would not do.
        std::vector<uint8_t> out(std::max<size_t>(size_t(w) * h, size_t(rowBytes) * h) + 1, 0xC3);
        const NIDATA before = ni;
        long status = 0;
        const long r = rng() % 2 ? DoAdvColorKeep(page.data(), out.data(), &ni, &status)
                                 : DoAdvColorDrop(page.data(), out.data(), &ni, &status);
        EXPECT_EQ(r, 0) << round;
        EXPECT_EQ(out.back(), 0xC3) << round;
        ExpectBlockRestored(before, ni);
        if (bits == 24) {
            NIDATA a = Block(w, h, stride, 24, 0);
            EXPECT_EQ(AutoColor(page.data(), nullptr, &a, static_cast<int>(rng() % 120), &status), 0)
                << round;
        }
        // The planes of the page at a random detection resolution, with a 300 dpi mask of the page's size.
        const int channels = bits == 24 ? 3 : 4, order = bits == 24 ? 1 : 2;
        // From 50 to 349, so the planes are smaller or slightly larger than the page: 70 pixels
        // become 11 or 81. A width of 3 at 50 comes to 0 and is raised to 1.
        const int dres = 50 + static_cast<int>(rng() % 300);
        const int dw = std::max(1, int(w) * dres / 300), dh = std::max(1, int(h) * dres / 300), ps = dw + 16;
        std::vector<std::vector<uint8_t>> planes(7, std::vector<uint8_t>(size_t(ps) * (dh + 16)));
        // A plane has 8 spare pixels on all four sides; the pointer is to the first inner pixel, 8
        // rows down and 8 in, so offsets from -8 to dw + 7 stay inside the row.
        auto at = [&](int i) { return planes[size_t(i)].data() + 8 * ps + 8; };
        BGPPlanes rgb{{at(0), at(1), at(2)}}, lcc{{at(3), at(4), at(5)}};
        std::vector<uint8_t> mask(size_t(w) * h);
        for (auto& m : mask) m = rng() % 2 ? 255 : 0;
        int32_t count = 0;
        EXPECT_EQ(bgpScaleToRGBLCC(page.data(), mask.data(), &rgb, &lcc, at(6), &count, 8, channels, order,
                                   int(w), int(h), int(stride), 300, 300, int(w), int(h), int(w), 300, dw, dh,
                                   ps, ps, dres, 1, int(1 + rng() % 12), 2, 1, 80),
                  1)
            << round;
    }
}

}  // namespace

namespace {

// A red form with black ink on a slightly noisy paper, 24 bits.
std::vector<uint8_t> FormPage(uint32_t w, uint32_t h) {
    std::mt19937 rng(7);
    std::vector<uint8_t> page(size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &page[(size_t(y) * w + x) * 3];
            const bool rule = y % 40 == 5 || y % 40 == 6 || x % 60 == 5;
            const bool ink = y % 40 > 12 && y % 40 < 18 && x % 60 > 10 && x % 60 < 40;
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(243 + rng() % 5);
            if (rule) p[0] = 255, p[1] = 29, p[2] = 19;
            if (ink) p[0] = p[1] = p[2] = 20;
        }
    return page;
}

}  // namespace

// Each allocation of every road failing in turn: no memory (or the red detection's -4005), the destination
// allocated for the call freed and its pointer null, nothing left allocated; then the call succeeds.
TEST(AutoColorDropoutRobust, EveryAllocationFailingInTurn) {
    const uint32_t w = 360, h = 280;
    const std::vector<uint8_t> page = FormPage(w, h);
    // The call is given no count for these triplets; both lists close with a white one, and `none`
    // holds nothing else.
    const uint8_t two[] = {255, 29, 19, 34, 106, 168, 255, 255, 255};
    const uint8_t none[] = {255, 255, 255};
    struct Road {
        const char* name;
        int filter, speed;
        const uint8_t* extra;
    } roads[] = {{"fast red", 1, 2, nullptr},     {"quality red", 1, 0, nullptr},
                 {"quality blue", 3, 0, nullptr}, {"automatic", 5, 2, nullptr},
                 {"given groups", 4, 2, two},     {"threshold path", 4, 2, none}};
    for (const Road& road : roads) {
        for (uint16_t outMode : {2, 1}) {
            bool done = false;
            // The bound only stops the loop when a call does not succeed at any k; `done` then
            // stays false and the check after the loop reports the road.
            for (int k = 1; k < 200 && !done; ++k) {
                NIDATA ni = Block(w, h, w * 3, 24, outMode);
                ni.OutImage.Gray.DropThreshold = ni.OutImage.BW.DropThreshold = 10;
                uint8_t* out = nullptr;
                uint32_t ow = 0, oh = 0;
                long status = 0;
                const int live = nLive;
                nAllocations = 0;
                nFailAt = k;
                const long r = AutoColorDropout(page.data(), int(w), int(h), 300, road.filter, road.speed,
                                                road.extra, &out, &ow, &oh, &ni, &status);
                nFailAt = 0;
                if (r == 0) {
                    ASSERT_NE(out, nullptr) << road.name;
                    FreeMemory(out);
                    EXPECT_EQ(nLive, live) << road.name;
                    // A success at k 1 would mean that the call made no allocation or hid the
                    // failure of its first.
                    EXPECT_GT(k, 1) << road.name;
                    done = true;
                    continue;
                }
                // Only filter 3 at speed 0 may answer a failed allocation with ERR_ILLEGALDATA;
                // the other roads have to say ERR_LOWMEMORY.
                const bool detection = road.filter == 3 && road.speed == 0 && r == ERR_ILLEGALDATA;
                EXPECT_TRUE(r == ERR_LOWMEMORY || detection)
                    << road.name << " " << outMode << " k " << k << ": " << r;
                EXPECT_EQ(out, nullptr) << road.name << " k " << k;
                EXPECT_EQ(nLive, live) << road.name << " " << outMode << " k " << k;
            }
            EXPECT_TRUE(done) << road.name << " " << outMode;
        }
    }
}
