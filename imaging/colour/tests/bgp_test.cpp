// The background modules' shared ground: LCC, channel orders, position tables, histogram smoothing and peaks,
// the document threshold and the foreground mask.
#include "colour/BGP.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// The examples fit L = (R + G + B) / 3, then 128 + (R - B) / 2 and 128 + (2G - R - B) / 4, with
// the quotients rounded down. For (0, 1, 1) the quotient -1 / 2 becomes -1, so the second value is
// 127 and not 128.
TEST(LCC, Examples) {
    const struct {
        int32_t rgb[3], lcc[3];
    } cases[] = {{{255, 0, 0}, {85, 255, 64}},
                 {{0, 0, 255}, {85, 0, 64}},
                 {{0, 255, 0}, {85, 128, 255}},
                 {{0, 0, 0}, {0, 128, 128}},
                 {{0, 1, 1}, {0, 127, 128}}};
    for (const auto& c : cases) {
        int32_t v[3] = {c.rgb[0], c.rgb[1], c.rgb[2]};
        bgpRGBToLCC(v, v);
        EXPECT_EQ(std::vector<int32_t>(v, v + 3), std::vector<int32_t>(c.lcc, c.lcc + 3));
        const uint8_t px[3] = {uint8_t(c.rgb[0]), uint8_t(c.rgb[1]), uint8_t(c.rgb[2])};
        uint8_t out[3];
        bgpRGBToLCCPixel(px, out);
        EXPECT_EQ(out[0], c.lcc[0]);
        EXPECT_EQ(out[1], c.lcc[1]);
        EXPECT_EQ(out[2], c.lcc[2]);
    }
}

// Row `order` holds the byte positions of R, G and B, then a fourth entry. Order 3 gives 2, 1, 0,
// so blue comes first in memory; order 5 starts at 1 and leaves byte 0 outside the colour.
TEST(ChannelSequence, Table) {
    const int32_t want[6][4] = {{0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 3},
                                {2, 1, 0, 0}, {2, 1, 0, 3}, {1, 2, 3, 0}};
    for (uint32_t order = 0; order < 6; ++order) {
        int32_t out[4] = {9, 9, 9, 9};
        ASSERT_EQ(bgpGetRGBChannelSequence(3, order, out), 1);
        EXPECT_EQ(std::vector<int32_t>(out, out + 4), std::vector<int32_t>(want[order], want[order] + 4));
    }
    int32_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(bgpGetRGBChannelSequence(1, 3, out), 1);
    EXPECT_EQ(out[0], 0);
    // With one channel just the first entry is written, so the 9 from the initial fill remains.
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(bgpGetRGBChannelSequence(2, 1, out), -2);
    EXPECT_EQ(bgpGetRGBChannelSequence(3, 6, out), -2);
    EXPECT_EQ(bgpGetRGBChannelSequence(3, 1, nullptr), -2);
}

TEST(Position, Examples) {
    // The table needs writable room on both sides of its ten entries: with a margin of 8, t[-8] to
    // t[17] are in use, which is the 26 entries of `room`.
    std::vector<int32_t> room(10 + 16, -1);
    int32_t* t = room.data() + 8;
    // From 300 to 150 dpi each entry steps by two source pixels. The margins repeat the first and
    // last positions, 0 and 18.
    ASSERT_EQ(bgpGetPosition(t, 150, 300, 10, 1000, 8, 12), 1);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(t[i], 2 * i);
    for (int k = 1; k <= 8; ++k) {
        EXPECT_EQ(t[-k], 0);
        EXPECT_EQ(t[9 + k], 18);
    }
    // With 15 source pixels the last valid position is 14, so entries 8 and 9, which would be 16
    // and 18, stop there.
    ASSERT_EQ(bgpGetPosition(t, 150, 300, 10, 15, 8, 12), 1);
    EXPECT_EQ(t[7], 14);
    EXPECT_EQ(t[8], 14);
    EXPECT_EQ(t[9], 14);
    ASSERT_EQ(bgpGetPosition(t, 300, 300, 10, 10, 0, 12), 1);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(t[i], i);
    EXPECT_EQ(bgpGetPosition(t, 0, 300, 10, 10, 8, 12), -2);
    EXPECT_EQ(bgpGetPosition(t, 300, 300, 10, 10, -1, 12), -2);
}

// A 272-entry histogram buffer with its bins at entry 8 (or `margin`).
struct Hist {
    explicit Hist(int margin = 8) : data(256 + 2 * margin, 0), bins(data.data() + margin) {}
    // `bins` is computed from `data`, so `data` has to be declared first. A copied Hist would
    // still point into the original's vector, so build each one in place.
    std::vector<int32_t> data;
    int32_t* bins;
};

TEST(GaussianBlur, KernelsAsListed) {
    const struct {
        int level;
        std::vector<int32_t> weights;
    } cases[] = {{1, {13073, 1769}},
                 {2, {6536, 3964, 73}},
                 {3, {4358, 3489, 1791, 590, 124, 17}},
                 {8, {1634, 1584, 1442, 1233, 991, 748, 531, 353, 221}}};
    for (const auto& c : cases) {
        Hist h, out;
        // A single bin of 16384 = 2^14 cancels the blur's 14-bit scale, so the output bins are the
        // kernel weights themselves, mirrored around bin 100.
        h.bins[100] = 16384;
        ASSERT_EQ(bgpGaussianBlur(h.bins, out.bins, 256, 8, c.level, 1, 0), 1);
        for (size_t j = 0; j < c.weights.size(); ++j) {
            EXPECT_EQ(out.bins[100 + j], c.weights[j]) << c.level << " " << j;
            EXPECT_EQ(out.bins[100 - j], c.weights[j]) << c.level << " " << j;
        }
        // The bin beyond the last listed weight must be 0, which fixes the kernel's reach: level 8
        // has nine weights and so uses the full margin of 8.
        EXPECT_EQ(out.bins[100 + c.weights.size()], 0);
    }
    // In place, with the margin written to zero.
    Hist h;
    h.data[0] = 77;
    h.bins[0] = 16384;
    ASSERT_EQ(bgpGaussianBlur(h.bins, h.bins, 256, 8, 1, 1, 0), 1);
    EXPECT_EQ(h.bins[0], 13073);
    EXPECT_EQ(h.bins[1], 1769);
    EXPECT_EQ(h.data[0], 0);
}

TEST(GaussianBlur, LevelZeroKeepThresholdAndWideCounts) {
    Hist h, out;
    for (int i = 0; i < 256; ++i) h.bins[i] = i % 7;
    ASSERT_EQ(bgpGaussianBlur(h.bins, out.bins, 256, 8, 0, 1, 0), 1);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(out.bins[i], i % 7);
    // Bins at or below the keep threshold keep their counts without smooth-all.
    Hist k, kout;
    k.bins[50] = 3;
    k.bins[51] = 1000;
    // Bin 50 holds 3, which is not above the threshold, so it takes nothing from its neighbour of
    // 1000. It still adds to bin 51: (1000 * 13073 + 3 * 1769 + 8192) >> 14 = 798.
    ASSERT_EQ(bgpGaussianBlur(k.bins, kout.bins, 256, 8, 1, 0, 3), 1);
    EXPECT_EQ(kout.bins[50], 3);
    EXPECT_EQ(kout.bins[51], (1000 * 13073 + 3 * 1769 + 8192) >> 14);
    EXPECT_EQ(kout.bins[52], 0);
    // A page's worth of samples in one bin: the sum needs more than 32 bits.
    Hist w, wout;
    // 200000000 * 13073 is about 2.6 * 10^12, far past the 32-bit limit, though the shifted result
    // fits again.
    w.bins[128] = 200000000;
    ASSERT_EQ(bgpGaussianBlur(w.bins, wout.bins, 256, 8, 1, 1, 0), 1);
    EXPECT_EQ(wout.bins[128], static_cast<int32_t>((int64_t{200000000} * 13073 + 8192) >> 14));
    // Refused: a margin of 2, too small for level 4, and then a level of 9.
    EXPECT_EQ(bgpGaussianBlur(w.bins, wout.bins, 256, 2, 4, 1, 0), -2);
    EXPECT_EQ(bgpGaussianBlur(w.bins, wout.bins, 256, 8, 9, 1, 0), -2);
}

TEST(COIInfo, PeakShapes) {
    {
        // One isolated bin: the peak moves one bin right (equal slopes), valleys at the first bin reaching
        // the floor and the first below it after the peak.
        Hist h;
        h.bins[100] = 1000;
        BGPCOIResult r;
        // The counts sit in bin 100 yet the position is 101, so a reader of the result must allow
        // for one bin on symmetric peaks.
        ASSERT_EQ(bgpGetCOIInfo(h.bins, 256, 300, 50, 100, 15, 0, 0, 1, true, &r), 1);
        EXPECT_EQ(r.peakCount, 1);
        EXPECT_EQ(r.found, 1);
        EXPECT_EQ(r.position, 101);
        // Valleys at 100 and 102; the left tail adds (101 - 100) x 1000 / 1000.
        EXPECT_EQ(r.leftWidth, 2);
        EXPECT_EQ(r.rightWidth, 1);
        EXPECT_EQ(r.valleySum, 1000);
        EXPECT_EQ(r.firstPeak, 101);
        EXPECT_EQ(r.lastPeak, 101);
        EXPECT_EQ(r.runnerUp, 0);
    }
    {
        // A plateau: the peak sits where the count starts to fall.
        Hist h;
        const int32_t shape[] = {100, 400, 600, 600, 600, 400, 100};
        // The flat top spans bins 62 to 64, and the last of them is the reported position.
        for (int i = 0; i < 7; ++i) h.bins[60 + i] = shape[i];
        BGPCOIResult r;
        ASSERT_EQ(bgpGetCOIInfo(h.bins, 256, 300, 50, 100, 15, 0, 0, 0, false, &r), 1);
        EXPECT_EQ(r.peakCount, 1);
        EXPECT_EQ(r.position, 64);
    }
    {
        // Still rising at the last bin: bin 255 is a peak.
        Hist h;
        // The counts climb from 100 at bin 236 to 2000 at bin 255 without a fall, so the end of
        // the histogram has to close the peak.
        for (int i = 0; i < 20; ++i) h.bins[236 + i] = 100 * (i + 1);
        BGPCOIResult r;
        ASSERT_EQ(bgpGetCOIInfo(h.bins, 256, 300, 50, 100, 15, 0, 0, 1, false, &r), 1);
        EXPECT_EQ(r.peakCount, 1);
        EXPECT_EQ(r.position, 255);
        EXPECT_EQ(r.lastPeak, 255);
    }
    {
        // Two peaks of equal area: the later is the best, the earlier the runner-up at 100 %.
        Hist h;
        const int32_t shape[] = {100, 500, 1000, 500, 100};
        // The tops are at bins 42 and 142 and are reported as 43 and 143, with the same shift of
        // one bin as the isolated bin above.
        for (int i = 0; i < 5; ++i) h.bins[40 + i] = h.bins[140 + i] = shape[i];
        BGPCOIResult r;
        ASSERT_EQ(bgpGetCOIInfo(h.bins, 256, 300, 50, 100, 15, 0, 0, 0, true, &r), 1);
        EXPECT_EQ(r.peakCount, 2);
        EXPECT_EQ(r.position, 143);
        EXPECT_EQ(r.runnerUp, 1);
        EXPECT_EQ(r.runnerUpPosition, 43);
        EXPECT_EQ(r.runnerUpRatio, 100);
        // With the find flag the peak holding the bin is reported.
        BGPCOIResult f;
        // Bin 41 lies on the rise of the first peak, so the search returns 43 although 143 is the
        // best peak.
        ASSERT_EQ(bgpGetCOIInfo(h.bins, 256, 300, 50, 100, 15, 1, 41, 0, false, &f), 1);
        EXPECT_EQ(f.found, 1);
        EXPECT_EQ(f.position, 43);
    }
    {
        Hist h;
        BGPCOIResult r;
        // An empty histogram is no error: the call returns 1 with `found` 0, and the first and
        // last peak are -1 and 256, just outside the bins 0 to 255.
        ASSERT_EQ(bgpGetCOIInfo(h.bins, 256, 300, 50, 100, 15, 0, 0, 1, false, &r), 1);
        EXPECT_EQ(r.found, 0);
        EXPECT_EQ(r.firstPeak, -1);
        EXPECT_EQ(r.lastPeak, 256);
    }
}

TEST(COIInfo2D, BelowFloorNothingFound) {
    std::vector<int32_t> joint(272 * 272, 0);
    // The histogram is 256 + 2 * 8 = 272 entries each way, so both indexes are shifted by the
    // margin of 8.
    joint[(100 + 8) * 272 + 120 + 8] = 5000;  // row 100, column 120
    int32_t found = 7, low = 0, high = 0;
    // The two calls differ in their third argument alone, 40 and then 121, and the filled cell is
    // in column 120. Both return 1, so `found` is what tells the outcomes apart.
    ASSERT_EQ(
        bgpGetCOIInfo2D(joint.data(), 1, 40, 100, 2, 1, 30, 0, 300, 50, 100, &found, &low, &high, nullptr),
        1);
    EXPECT_EQ(found, 0);
    ASSERT_EQ(
        bgpGetCOIInfo2D(joint.data(), 1, 121, 100, 2, 1, 30, 0, 300, 50, 100, &found, &low, &high, nullptr),
        1);
    EXPECT_EQ(found, 1);
}

// An 8-bit page at 100 dpi from level runs.
std::vector<uint8_t> Page(int w, int h, uint8_t paper) {
    return std::vector<uint8_t>(static_cast<size_t>(w) * h, paper);
}

TEST(DocThreshold, WhitePageAndBounds) {
    std::vector<uint8_t> page = Page(300, 300, 230);
    int32_t found = -1;
    uint8_t t = 0;
    // With a single level on the page there is no dark peak to separate from. The threshold must
    // then land a little below the paper, between 200 and 230.
    ASSERT_EQ(bgpDetectDocThreshold(0, 0, page.data(), 8, 1, 0, 0.2, 300, 300, 300, 100, 100, 100, 127, 256,
                                    0, 0, 0, &found, &t),
              1);
    EXPECT_EQ(found, 1);
    EXPECT_LT(t, 230);
    EXPECT_GT(t, 200);
    // The only peak at 240 above the upper bound 224 is no candidate: the fallback.
    std::vector<uint8_t> light = Page(300, 300, 240);
    ASSERT_EQ(bgpDetectDocThreshold(0, 0, light.data(), 8, 1, 0, 0.2, 300, 300, 300, 100, 100, 100, 80, 224,
                                    48, 32, 16, &found, &t),
              1);
    EXPECT_EQ(found, 0);
    // The fallback is the 80 passed just before the upper bound. The call still returns 1, so the
    // caller has to check `found` to know that no peak was used.
    EXPECT_EQ(t, 80);
}

TEST(AutoThreshold, PaperOnBlackBacking) {
    // 300 dpi, 1200 x 1500: paper 220 with dark text inside a black backing band.
    const int w = 1200, h = 1500;
    // About one 5 x 7 block in 23 of the paper is dark text at 40, lighter than the backing at 10.
    // The result has to lie between backing and paper.
    std::vector<uint8_t> page(static_cast<size_t>(w) * h, 10);
    for (int y = 200; y < 1300; ++y)
        for (int x = 150; x < 1050; ++x)
            page[static_cast<size_t>(y) * w + x] = (y / 7 + x / 5) % 23 == 0 ? 40 : 220;
    int32_t found = -1, t = -1;
    ASSERT_EQ(LMBGPAutoThreshold(page.data(), 8, 1, 0, w, h, w, 300, 300, 1, 64, &found, &t), 1);
    EXPECT_EQ(found, 1);
    EXPECT_GT(t, 10);
    EXPECT_LT(t, 220);
    // Under one inch: 2 and the outputs unchanged.
    found = 5, t = 6;
    EXPECT_EQ(LMBGPAutoThreshold(page.data(), 8, 1, 0, 299, 1500, w, 300, 300, 0, 0, &found, &t), 2);
    EXPECT_EQ(found, 5);
    EXPECT_EQ(t, 6);
    // Formats that are not handled and a low resolution give -4. Arguments that are out of range
    // or contradict each other give -2, such as a stride of 1200 for 1200 pixels of 3 bytes. A
    // resolution of 49 gives -4, but 0 gives -2.
    const struct {
        const char* name;
        int bits, channels, order, bpl, xres, flag, level, want;
    } refusals[] = {{"bits", 16, 1, 0, w, 300, 0, 0, -4},     {"channels", 8, 2, 0, w, 300, 0, 0, -4},
                    {"order", 8, 3, 6, 3 * w, 300, 0, 0, -4}, {"low dpi", 8, 1, 0, w, 49, 0, 0, -4},
                    {"stride", 8, 3, 1, w, 300, 0, 0, -2},    {"level", 8, 1, 0, w, 300, 1, 256, -2},
                    {"no dpi", 8, 1, 0, w, 0, 0, 0, -2}};
    for (const auto& r : refusals)
        EXPECT_EQ(LMBGPAutoThreshold(page.data(), r.bits, r.channels, uint32_t(r.order), w, h, r.bpl, r.xres,
                                     300, r.flag, r.level, &found, &t),
                  r.want)
            << r.name;
    EXPECT_EQ(LMBGPAutoThreshold(page.data(), 8, 1, 0, w, h, w, 300, 300, 0, 0, nullptr, &t), -2);
}

TEST(Threshold, ColourOneBitAndTables) {
    // (100, 50, 200) at threshold 100: 100 + 200 + 100 = 400 = 4 x 100, light.
    const uint8_t px[3] = {100, 50, 200};
    uint8_t m = 0;
    ASSERT_EQ(bgpThreshold(px, &m, 8, 3, 1, 1, 1, 3, 100, 100, 1, 1, 1, 100, 255, 0, 100), 1);
    EXPECT_EQ(m, 255);
    // At threshold 101 the limit is 404, so the sum of 400 is now dark; equality at threshold 100
    // counted as light.
    ASSERT_EQ(bgpThreshold(px, &m, 8, 3, 1, 1, 1, 3, 100, 100, 1, 1, 1, 100, 255, 0, 101), 1);
    EXPECT_EQ(m, 0);
    // One-bit rows of 11 pixels at the mask's resolution: every mask pixel from its bit.
    const uint8_t bits[4] = {0xA5, 0xC0, 0x0F, 0x20};
    uint8_t mask[2 * 11];
    // Bits are read from the highest down, 1 for a set bit and 2 for a clear one: 0xA5 is 10100101
    // and gives 1, 2, 1, 2, 2, 1, 2, 1. The last three columns come from the top bits of the next
    // byte.
    ASSERT_EQ(bgpThreshold(bits, mask, 1, 1, 0, 11, 2, 2, 200, 200, 11, 2, 11, 200, 1, 2, 0), 1);
    const uint8_t want[22] = {1, 2, 1, 2, 2, 1, 2, 1, 1, 1, 2, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 1};
    EXPECT_EQ(std::vector<uint8_t>(mask, mask + 22), std::vector<uint8_t>(want, want + 22));
}

TEST(ExtractForeground, FormatsAndRespreadRows) {
    std::vector<uint8_t> image(1003 * 300 * 4, 255);
    std::vector<uint8_t> mask(1003 * 300);
    // Four channels give -7. The refusals after it give -4: orders 0, 3 and 4 with three channels,
    // a stride with one spare byte, and unequal resolutions of 300 and 200.
    EXPECT_EQ(bgpExtractForegroundDT(image.data(), mask.data(), 8, 4, 2, 1003, 300, 1003 * 4, 300, 300, 1003,
                                     300, 1003, 300, 255, 0, 20, 127),
              -7);
    for (int order : {0, 3, 4})
        EXPECT_EQ(bgpExtractForegroundDT(image.data(), mask.data(), 8, 3, order, 1003, 300, 1003 * 3, 300,
                                         300, 1003, 300, 1003, 300, 255, 0, 20, 127),
                  -4)
            << order;
    EXPECT_EQ(bgpExtractForegroundDT(image.data(), mask.data(), 8, 3, 1, 1003, 300, 1003 * 3 + 1, 300, 300,
                                     1003, 300, 1003, 300, 255, 0, 20, 127),
              -4);
    EXPECT_EQ(bgpExtractForegroundDT(image.data(), mask.data(), 8, 1, 0, 1003, 300, 1003, 300, 200, 1003, 300,
                                     1003, 300, 255, 0, 20, 127),
              -4);
    // A gray page 1003 wide: the threshold's rows hold 125 bytes, the mask's last three columns read as
    // light. Strokes 6 pixels wide on light paper.
    std::vector<uint8_t> gray(1003 * 300, 240);
    for (int y = 100; y < 140; ++y)
        for (int x = 100; x < 900; x += 20)
            for (int k = 0; k < 6; ++k) gray[static_cast<size_t>(y) * 1003 + x + k] = 20;
    // The pair 0, 255 is swapped against the calls above, so ink is 255 here and paper 0. Column
    // 502 lies in the stroke from 500 to 505, column 512 in the gap after it, and row 20 above the
    // strokes.
    ASSERT_EQ(bgpExtractForegroundDT(gray.data(), mask.data(), 8, 1, 0, 1003, 300, 1003, 300, 300, 1003, 300,
                                     1003, 300, 0, 255, 20, 127),
              1);
    EXPECT_EQ(mask[120 * 1003 + 502], 255);
    EXPECT_EQ(mask[120 * 1003 + 512], 0);
    EXPECT_EQ(mask[20 * 1003 + 500], 0);
    for (int x = 1000; x < 1003; ++x) EXPECT_EQ(mask[120 * 1003 + x], 0) << x;
}

TEST(ScaleToRGBLCC, SamplesReplaceAndGray) {
    // 300 dpi colour page sampled at 100 dpi; a mask at 300 dpi marks the right half as foreground (255).
    const int w = 300, h = 90;
    std::vector<uint8_t> src(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &src[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<uint8_t>(x < 150 ? 200 : 10), p[1] = 100, p[2] = static_cast<uint8_t>(y);
        }
    std::vector<uint8_t> mask(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y) std::memset(&mask[static_cast<size_t>(y) * w + 150], 255, 150);
    // Each plane has a margin of 8 on all four sides, which makes rows of 116 bytes and 46 rows.
    // `at` returns the address of the first real pixel, so pixel (x, y) is at y * ps + x.
    const int dw = 100, dh = 30, ps = dw + 16;
    std::vector<std::vector<uint8_t>> planes(7, std::vector<uint8_t>(static_cast<size_t>(ps) * (dh + 16)));
    auto at = [&](int i) { return planes[static_cast<size_t>(i)].data() + 8 * ps + 8; };
    BGPPlanes rgb{{at(0), at(1), at(2)}}, lcc{{at(3), at(4), at(5)}};
    int32_t count = -1;
    for (int replace : {0, 1}) {
        ASSERT_EQ(bgpScaleToRGBLCC(src.data(), mask.data(), &rgb, &lcc, at(6), &count, 8, 3, 1, w, h, w * 3,
                                   300, 300, w, h, w, 300, dw, dh, ps, ps, 100, replace, 1, 2, 1, 0),
                  1);
        // The mask starts at source column 150, which is output column 50, so 50 of the 100
        // columns in 30 rows are foreground. Replacing changes colours but not this count.
        EXPECT_EQ(count, 50 * 30);
        // Column 49 is background next to foreground column 50: with replace it takes its right neighbour.
        EXPECT_EQ(rgb.plane[0][10 * ps + 49], replace ? 10 : 200) << replace;
        EXPECT_EQ(rgb.plane[0][10 * ps + 20], 200);
        // Output row 10 reads source row 30, and the third channel was set to the row number.
        EXPECT_EQ(rgb.plane[2][10 * ps + 20], 30);
        EXPECT_EQ(at(6)[10 * ps + 49], 0);
        EXPECT_EQ(at(6)[10 * ps + 50], 255);
        const uint8_t px[3] = {200, 100, 30};
        uint8_t l[3];
        bgpRGBToLCCPixel(px, l);
        EXPECT_EQ(lcc.plane[1][10 * ps + 20], l[1]);
    }
    std::vector<uint8_t> gray(static_cast<size_t>(w) * h, 77);
    ASSERT_EQ(bgpScaleToRGBLCC(gray.data(), mask.data(), &rgb, &lcc, at(6), &count, 8, 1, 0, w, h, w, 300,
                               300, w, h, w, 300, dw, dh, ps, ps, 100, 0, 1, 2, 1, 80),
              1);
    // The gray value also reaches the third colour plane, and the chroma is the neutral 128.
    EXPECT_EQ(rgb.plane[2][5 * ps + 5], 77);
    EXPECT_EQ(lcc.plane[2][5 * ps + 5], 128);
    // A mask resolution of 49 dpi is refused, and the count is reset to 0 so that it does not keep
    // the earlier result.
    EXPECT_EQ(bgpScaleToRGBLCC(gray.data(), mask.data(), &rgb, &lcc, at(6), &count, 8, 1, 0, w, h, w, 300,
                               300, w, h, w, 49, dw, dh, ps, ps, 100, 0, 1, 2, 1, 80),
              -2);
    EXPECT_EQ(count, 0);
}

}  // namespace
