// Background colour detection: the validating entry's checks and codes, the core on synthetic pages of
// known colours, and the mask, marking and output steps around the clustering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "colour/BGPColorDetection.h"
#include "colour/BGPSteps.h"

namespace {

// Held as int so that noise can be added before clamping: 254 + 4 gives 258 and is cut to 255,
// where a byte would wrap to 2.
struct Rgb {
    int r, g, b;
};

// A colour page of bands, each band a paper colour over a share of the height, with noise of +-`noise`.
struct BandPage {
    BandPage(int width, int height, int channels, const std::vector<std::pair<Rgb, double>>& bands, int noise,
             uint32_t seed = 7)
        : w(width), h(height), ch(channels), data(size_t(width) * height * channels) {
        // The seed has a fixed default, so repeated runs of a test see the same noise.
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> n(-noise, noise);
        int y0 = 0;
        for (size_t b = 0; b < bands.size(); ++b) {
            // The last band takes the rows that are left, so rounding leaves no row unpainted. Ten
            // rows in three equal shares become 3, 3 and 4; 1500 rows at 0.5, 0.3 and 0.2 become
            // 750, 450 and 300.
            const int y1 =
                b + 1 == bands.size() ? h : y0 + static_cast<int>(std::lround(bands[b].second * h));
            rows.push_back(y1 - y0);
            for (int y = y0; y < y1; ++y)
                for (int x = 0; x < w; ++x) {
                    uint8_t* p = &data[(size_t(y) * w + x) * ch];
                    const int v[3] = {bands[b].first.r, bands[b].first.g, bands[b].first.b};
                    // A one-channel page uses just the r value of the band, so its paper should be
                    // given with three equal values. Noise is drawn separately for each channel.
                    for (int c = 0; c < std::min(ch, 3); ++c)
                        p[c] = static_cast<uint8_t>(std::clamp(v[c] + n(rng), 0, 255));
                    if (ch == 4) p[3] = 0;
                }
            y0 = y1;
        }
    }
    int w, h, ch;
    std::vector<uint8_t> data;
    std::vector<int> rows;
};

// The defaults form a call that passes the entry's checks: 400 x 400 samples at 200 dpi with 400 *
// 3 = 1200 bytes a line. A test changes one or two fields, so the result can be traced to them.
struct EntryCall {
    int64_t maxCount = 16;
    bool nullCount = false, nullColour = false, nullSrc = false, nullStatus = false;
    int64_t bits = 24, seq = 1, width = 400, height = 400, bytesPerLine = 1200, xRes = 200, yRes = 200;
    int32_t detectRes = 100;
    int64_t mode = 0, foregroundOnly = 0, performance = 1;
    uint8_t threshold = 128, sensitivity = 10;
    int32_t range = 0;
    int64_t erosion = 0;
    // Whether a ROI pointer is passed is kept apart from its stride, which allows the case of a
    // null ROI with a stride of 400.
    bool roi = false;
    int64_t roiStride = 0;
};

struct EntryResult {
    int64_t ret, status, count;
    std::vector<BGP_COLOR> colours;
};

EntryResult Call(const EntryCall& c, const std::vector<uint8_t>& page) {
    EntryResult r{};
    // At least one record is allocated, so a capacity of 0 or -3 still comes with a real pointer
    // and the cast to size_t never sees a negative number.
    r.colours.assign(size_t(std::max<int64_t>(c.maxCount, 1)), BGP_COLOR{});
    // The byte 0x5a marks a record that the library has not written. Zero would not do, because
    // clearing is one of the outcomes to tell apart.
    for (BGP_COLOR& k : r.colours) std::memset(&k, 0x5a, sizeof(k));
    // The buffer exists even when null is passed for it. A stride of 0 is raised to 1, giving 400
    // bytes for the default height.
    std::vector<uint8_t> roi(size_t(std::max<int64_t>(c.roiStride, 1)) * size_t(c.height), 255);
    // Neither -1 nor the status 77 below is expected by a case, so an output that the entry fails
    // to write shows up in the comparison.
    r.count = -1;
    r.status = 77;
    r.ret = bgpColorDetection(
        c.nullCount ? nullptr : &r.count, c.maxCount, c.nullColour ? nullptr : r.colours.data(),
        c.nullSrc ? nullptr : page.data(), c.bits, c.seq, c.width, c.height, c.bytesPerLine, c.xRes, c.yRes,
        0, c.detectRes, c.mode, c.foregroundOnly, c.performance, c.threshold, c.sensitivity, c.range,
        c.erosion, c.roi ? roi.data() : nullptr, c.roiStride, c.nullStatus ? nullptr : &r.status);
    return r;
}

// Looks at the raw bytes, padding included, so a single written byte that differs from the fill
// pattern is enough to make this false.
bool Untouched(const BGP_COLOR& k) {
    const auto* b = reinterpret_cast<const uint8_t*>(&k);
    return std::all_of(b, b + sizeof(k), [](uint8_t v) { return v == 0x5a; });
}

// Also works on raw bytes: a record counts as cleared only if its padding is zero too.
bool Cleared(const BGP_COLOR& k) {
    const auto* b = reinterpret_cast<const uint8_t*>(&k);
    return std::all_of(b, b + sizeof(k), [](uint8_t v) { return v == 0; });
}

TEST(ColorDetectionEntry, ChecksAndCodes) {
    // One page serves the whole table. The accepted cases describe at most these 400 x 400
    // samples, for example just the first 150 rows, so the entry stays inside the buffer.
    const BandPage page(400, 400, 3, {{{240, 240, 240}, 1.0}}, 2);
    // Each row holds a change to the default call and the return value and status it must lead to.
    // The lambdas capture nothing, which lets them convert to plain function pointers. Limits are
    // tested on both sides where possible: sensitivity 20 and 21, detection resolution 50 and 49.
    const struct {
        const char* name;
        void (*set)(EntryCall&);
        int64_t ret, status;
        bool colourOut;  // records handed out (cleared or filled) rather than untouched
    } cases[] = {
        {"zero capacity", [](EntryCall& c) { c.maxCount = 0; }, 0, 0, false},
        {"negative capacity", [](EntryCall& c) { c.maxCount = -3; }, 0, 0, false},
        {"null colours", [](EntryCall& c) { c.nullColour = true; }, -4003, -1013, false},
        {"null count", [](EntryCall& c) { c.nullCount = true; }, -4003, -1013, false},
        {"null page", [](EntryCall& c) { c.nullSrc = true; }, -4003, -1013, false},
        {"16 bits", [](EntryCall& c) { c.bits = 16; }, -4002, -1006, false},
        {"short rows", [](EntryCall& c) { c.bytesPerLine = 1199; }, -4003, -1007, false},
        {"negative erosion", [](EntryCall& c) { c.erosion = -1; }, -4003, -1007, false},
        {"mode 6", [](EntryCall& c) { c.mode = 6; }, -4003, -1007, false},
        {"sensitivity 21", [](EntryCall& c) { c.sensitivity = 21; }, -4003, -1007, false},
        {"sensitivity 20", [](EntryCall& c) { c.sensitivity = 20; }, 0, 0, true},
        {"channel order 6", [](EntryCall& c) { c.seq = 6; }, -4002, -1006, false},
        {"performance 3", [](EntryCall& c) { c.performance = 3; }, -4003, -1007, false},
        {"x resolution 0 is 200", [](EntryCall& c) { c.xRes = 0; }, 0, 0, true},
        {"x resolution 40", [](EntryCall& c) { c.xRes = 40; }, -4002, -1014, false},
        {"detection at 49", [](EntryCall& c) { c.detectRes = 49; }, -4003, -1007, false},
        {"detection at 50", [](EntryCall& c) { c.detectRes = 50; }, 0, 0, true},
        {"mode 0 ignores range 300", [](EntryCall& c) { c.range = 300; }, 0, 0, true},
        {"mode 1 with range 300", [](EntryCall& c) { c.mode = 1, c.range = 300; }, -4003, -1007, false},
        {"under one inch high", [](EntryCall& c) { c.height = 150; }, 0, -1024, true},
        {"foreground, no ROI", [](EntryCall& c) { c.foregroundOnly = 1; }, 0, 0, true},
        {"foreground, no ROI with a stride", [](EntryCall& c) { c.foregroundOnly = 1, c.roiStride = 400; },
         -4003, -1007, false},
        {"foreground, ROI too narrow",
         [](EntryCall& c) { c.foregroundOnly = 1, c.roi = true, c.roiStride = 399; }, -4003, -1007, false},
        {"foreground with ROI", [](EntryCall& c) { c.foregroundOnly = 1, c.roi = true, c.roiStride = 400; },
         0, 0, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh call for each row keeps one row's change from leaking into the next.
        EntryCall c;
        k.set(c);
        const EntryResult r = Call(c, page.data);
        EXPECT_EQ(r.ret, k.ret);
        EXPECT_EQ(r.status, k.status);
        // With a null count pointer r.count keeps its -1, so the range checks would fail for no
        // reason.
        if (!c.nullCount) {
            EXPECT_GE(r.count, 0);
            EXPECT_LE(r.count, 16);
        }
        // Three outcomes must report no colours: an error, a capacity of 0 or less, and status
        // -1024. The last comes with return value 0: 150 rows at 200 dpi are 0.75 inch, less than
        // the inch needed.
        if (k.ret != 0 || c.maxCount <= 0 || r.status == -1024) {
            if (!c.nullCount) {
                EXPECT_EQ(r.count, 0);
            }
        }
        // The library was given null instead of this array, so its contents say nothing about the
        // call.
        if (c.nullColour) continue;
        for (int64_t i = 0; i < std::max<int64_t>(c.maxCount, 0); ++i) {
            // A refused call must leave the caller's records alone. An accepted one must zero
            // those from count up to the capacity, also when count is 0. Records below count are
            // not looked at here.
            if (!k.colourOut) {
                EXPECT_TRUE(Untouched(r.colours[size_t(i)])) << i;
            } else if (i >= r.count) {
                EXPECT_TRUE(Cleared(r.colours[size_t(i)])) << i;
            }
        }
    }
    // Kept out of the table because the status cannot be read back here; just the return value is
    // checked.
    EntryCall c;
    c.nullStatus = true;
    EXPECT_EQ(Call(c, page.data).ret, -4003);
}

TEST(ColorDetectionEntry, FortyRecordsClearedAtMostSixteenFilled) {
    // 20 bands of distinct colours, each 2 x 0.3 in at 200 dpi.
    std::vector<std::pair<Rgb, double>> bands;
    // The colours run from 40,250,60 in the first band to 230,79,223 in the last: for i = 19, 19 *
    // 37 = 703, 703 % 180 = 163 and 60 + 163 = 223.
    for (int i = 0; i < 20; ++i) bands.push_back({{40 + 10 * i, 250 - 9 * i, 60 + (i * 37) % 180}, 1.0 / 20});
    const BandPage page(400, 1200, 3, bands, 1);
    EntryCall c;
    // More than the 16 colours that can be reported, so records 16 to 39 show that clearing covers
    // the caller's whole capacity.
    c.maxCount = 40;
    c.width = page.w, c.height = page.h, c.bytesPerLine = page.w * 3;
    const EntryResult r = Call(c, page.data);
    ASSERT_EQ(r.ret, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_GE(r.count, 1);
    EXPECT_LE(r.count, 16);
    // Reported records carry labels from 1 up. The exact number found is left open, since
    // neighbouring bands may end up as one colour.
    for (int64_t i = 0; i < 40; ++i) {
        if (i < r.count) {
            EXPECT_FALSE(Cleared(r.colours[size_t(i)])) << i;
            EXPECT_GE(r.colours[size_t(i)].lIndex, 1);
        } else {
            EXPECT_TRUE(Cleared(r.colours[size_t(i)])) << i;
        }
    }
}

// Detection of the core over a whole page: colours largest first.
struct CoreRun {
    int32_t result = 0, count = 0;
    std::vector<BGP_COLORINFO> colours;
};

// Runs the core with no mask and no ROI, on packed rows and with one resolution for both axes. The
// channel order is 0 for a one-channel page and 1 otherwise. The parameter block is zeroed first,
// so fields not set here are 0.
CoreRun Detect(const BandPage& page, int32_t maxCount = 16, int32_t res = 300, int32_t regionSize = 40) {
    BGP_DETECTPARAM p;
    std::memset(&p, 0, sizeof(p));
    p.lMode = 3;
    p.lRegionSize100In2 = regionSize;
    CoreRun r;
    r.colours.assign(size_t(maxCount), BGP_COLORINFO{});
    r.result = LMBGPColorDetection(&p, &r.count, maxCount, r.colours.data(), page.data.data(), 8, page.ch,
                                   page.ch == 1 ? 0 : 1, page.w, page.h, page.w * page.ch, res, res, 100, 0,
                                   nullptr, 0, 0, nullptr, 0);
    return r;
}

TEST(ColorDetectionCore, ThreeKnownPaperColours) {
    const Rgb truth[3] = {{250, 250, 250}, {250, 240, 190}, {200, 220, 250}};
    const double share[3] = {0.5, 0.3, 0.2};
    // The fourth channel is 0 throughout and must not change the result, so both layouts share the
    // same expectations.
    for (const int channels : {3, 4}) {
        SCOPED_TRACE(channels);
        const BandPage page(900, 1500, channels,
                            {{truth[0], share[0]}, {truth[1], share[1]}, {truth[2], share[2]}}, 4);
        const CoreRun r = Detect(page);
        // Asserted rather than expected, because the loop below reads exactly three records.
        ASSERT_EQ(r.result, 1);
        ASSERT_EQ(r.count, 3);
        // One bit for each known paper: 1, 2 and 4. Three records that together give 7 must each
        // have matched a different paper.
        int seen = 0;
        for (int k = 0; k < 3; ++k) {
            const BGP_COLORINFO& c = r.colours[size_t(k)];
            // A tolerance of 6 cannot match two papers at once: the first two are 60 apart in
            // blue, and the third is 50 from both in red.
            int match = -1;
            for (int t = 0; t < 3; ++t)
                if (std::abs(c.lRGB[0] - truth[t].r) <= 6 && std::abs(c.lRGB[1] - truth[t].g) <= 6 &&
                    std::abs(c.lRGB[2] - truth[t].b) <= 6)
                    match = t;
            ASSERT_GE(match, 0) << "colour " << k << " RGB " << c.lRGB[0] << "," << c.lRGB[1] << ","
                                << c.lRGB[2];
            seen |= 1 << match;
            // Ratios are percentages, so the share 0.3 must come out between 27 and 33.
            EXPECT_NEAR(c.lRegionSizeRatio, share[match] * 100, 3) << k;
            EXPECT_EQ(c.lValid, 1);
            EXPECT_GE(c.lIndex, 1);
        }
        EXPECT_EQ(seen, 7);
        // Largest first.
        EXPECT_GE(r.colours[0].lRegionSizeRatio, r.colours[1].lRegionSizeRatio);
        EXPECT_GE(r.colours[1].lRegionSizeRatio, r.colours[2].lRegionSizeRatio);
    }
}

TEST(ColorDetectionCore, OneFlatColourAndOneChannelPages) {
    // The feature type is 1 for the tinted paper and 2 for the two neutral ones, whether they come
    // as three channels or as one.
    const struct {
        const char* name;
        int channels;
        Rgb paper;
        int featureType;
    } cases[] = {{"flat light yellow", 3, {250, 240, 190}, 1},
                 {"flat gray", 3, {200, 200, 200}, 2},
                 {"one channel", 1, {180, 180, 180}, 2}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const BandPage page(400, 400, k.channels, {{k.paper, 1.0}}, 3);
        const CoreRun r = Detect(page, 16, 200);
        ASSERT_EQ(r.result, 1);
        ASSERT_EQ(r.count, 1);
        const BGP_COLORINFO& c = r.colours[0];
        // A few samples may be lost to noise or at the edges, so the single colour need not reach
        // 100 percent.
        EXPECT_GE(c.lRegionSizeRatio, 97);
        // These checks also hold for the one-channel page, whose gray value must be reported in
        // all three RGB fields.
        EXPECT_NEAR(c.lRGB[0], k.paper.r, 6);
        EXPECT_NEAR(c.lRGB[1], k.paper.g, 6);
        EXPECT_NEAR(c.lRGB[2], k.paper.b, 6);
        EXPECT_EQ(c.lFeatureType, k.featureType);
        // A page without colour information must report the neutral chroma value, 128.
        if (k.channels == 1) {
            EXPECT_EQ(c.lLCC[1], 128);
        }
    }
}

TEST(ColorDetectionCore, ArgumentsAndSmallPages) {
    const BandPage page(400, 400, 3, {{{230, 230, 230}, 1.0}}, 2);
    BGP_DETECTPARAM p;
    // The region size stays 0 here, unlike in Detect, and the plain page must still give its one
    // colour.
    std::memset(&p, 0, sizeof(p));
    p.lMode = 3;
    BGP_COLORINFO out[4];
    int32_t count = -1;
    const uint8_t* src = page.data.data();
    // The expected codes differ by kind: -4 for an unsupported channel count or resolution, -2 for
    // a bad mode or mask, and 2 for a page under an inch, here 199 samples at 200 dpi. Result 2 is
    // not an error code but still comes without colours.
    const struct {
        const char* name;
        int32_t channels, width, height, xRes, mode, hasMask;
        int32_t maskStride;
        int32_t want;
    } cases[] = {
        {"whole page", 3, 400, 400, 200, 3, 0, 0, 1},
        {"two channels", 2, 400, 400, 200, 3, 0, 0, -4},
        {"resolution 49", 3, 400, 400, 49, 3, 0, 0, -4},
        {"mode 2", 3, 400, 400, 200, 2, 0, 0, -2},
        {"mode 9", 3, 400, 400, 200, 9, 0, 0, -2},
        {"narrower than an inch", 3, 199, 400, 200, 3, 0, 0, 2},
        {"null mask with a stride", 3, 400, 400, 200, 3, 1, 400, -2},
        {"null mask without a stride: empty mask", 3, 400, 400, 200, 3, 1, 0, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        p.lMode = k.mode;
        count = -1;
        // Filled with a nonzero pattern so that zeros afterwards prove the core cleared the
        // records.
        std::memset(out, 0x33, sizeof(out));
        const int32_t r =
            LMBGPColorDetection(&p, &count, 4, out, src, 8, k.channels, 1, k.width, k.height, 1200, k.xRes,
                                k.xRes, 100, k.hasMask, nullptr, k.maskStride, 0, nullptr, 0);
        EXPECT_EQ(r, k.want);
        for (const BGP_COLORINFO& o : out) {
            const auto* b = reinterpret_cast<const uint8_t*>(&o);
            // The core zeroes the records even when it refuses the call, unlike the validating
            // entry, which leaves them untouched on an error.
            if (r != 1 || count < 1) {
                EXPECT_TRUE(std::all_of(b, b + sizeof(o), [](uint8_t v) { return v == 0; }));
            }
        }
        // An empty mask is accepted, but with no samples to look at the call succeeds with no
        // colours.
        if (k.hasMask != 0 && r == 1) {
            EXPECT_EQ(count, 0);
        }
        if (k.want == 1 && k.hasMask == 0) {
            EXPECT_EQ(count, 1);
        }
    }
    // A page whose mask cannot be had: no memory, before the page is read.
    count = -1;
    // src holds just 400 x 400 samples, so the call must fail before it reads the page at the
    // claimed size of over four billion samples. p still has mode 3 from the last row of the
    // table; a new last row with another mode would change what this call and those below it test.
    EXPECT_EQ(LMBGPColorDetection(&p, &count, 4, out, src, 8, 3, 1, 65535, 65535, 65535 * 3, 200, 200, 100, 0,
                                  nullptr, 0, 0, nullptr, 0),
              -9);
    EXPECT_EQ(count, 0);
    // Null outputs are refused before anything is cleared.
    EXPECT_EQ(LMBGPColorDetection(&p, &count, 4, nullptr, src, 8, 3, 1, 400, 400, 1200, 200, 200, 100, 0,
                                  nullptr, 0, 0, nullptr, 0),
              -2);
    // The parameter block is required as well, and its absence gives the same code as a missing
    // record array.
    EXPECT_EQ(LMBGPColorDetection(nullptr, &count, 4, out, src, 8, 3, 1, 400, 400, 1200, 200, 200, 100, 0,
                                  nullptr, 0, 0, nullptr, 0),
              -2);
}

TEST(ColorDetectionCore, ForegroundOnlyMarksTheRoiWithLabels) {
    // Light paper with a dark blue block; the fixed threshold makes the block the foreground.
    const int w = 400, h = 400;
    BandPage page(w, h, 3, {{{235, 235, 235}, 1.0}}, 2);
    // The block covers 200 x 200 of 400 x 400 samples, a quarter of the page, and is painted
    // without noise.
    for (int y = 100; y < 300; ++y)
        for (int x = 100; x < 300; ++x) {
            uint8_t* px = &page.data[(size_t(y) * w + x) * 3];
            px[0] = 30, px[1] = 40, px[2] = 160;
        }
    BGP_DETECTPARAM p;
    std::memset(&p, 0, sizeof(p));
    p.lMode = 3;
    p.lPerformanceMode = 1;
    p.byThreshold = 128;
    BGP_COLORINFO out[4];
    int32_t count = 0;
    // The fill value 9 differs from the 0 expected on paper, so the checks below show that the
    // core writes the samples outside the foreground too.
    std::vector<uint8_t> roi(size_t(w) * h, 9);
    ASSERT_EQ(LMBGPColorDetection(&p, &count, 4, out, page.data.data(), 8, 3, 1, w, h, w * 3, 200, 200, 100,
                                  0, nullptr, 0, 1, roi.data(), w),
              1);
    ASSERT_EQ(count, 1);
    EXPECT_NEAR(out[0].lRGB[2], 160, 8);
    // The ratio is measured against the foreground: the block is only 25 percent of the page but
    // nearly all of what was clustered.
    EXPECT_GE(out[0].lRegionSizeRatio, 95);
    EXPECT_EQ(roi[size_t(10) * w + 10], 0);                // paper: not foreground
    // The ROI doubles as an output: its samples carry the same label that the colour record
    // reports in lIndex, which ties the two results together.
    EXPECT_EQ(roi[size_t(200) * w + 200], out[0].lIndex);  // inside the block: its label
    EXPECT_EQ(roi[size_t(50) * w + 350], 0);
}

TEST(DetectionSteps, LCCToRGBAndSetColour) {
    // The result is not clamped to 0..255: the last case gives -43 and -170. A caller that needs
    // bytes has to limit the values itself.
    const struct {
        int32_t lcc[3], rgb[3];
    } cases[] = {
        {{128, 128, 128}, {128, 128, 128}}, {{100, 200, 60}, {217, 10, 73}}, {{0, 0, 0}, {-43, -170, 213}}};
    for (const auto& c : cases) {
        int32_t rgb[3];
        bgpLCCToRGB(c.lcc, rgb);
        EXPECT_EQ(std::vector<int32_t>(rgb, rgb + 3), std::vector<int32_t>(c.rgb, c.rgb + 3));
    }
    // Labels start at 1 and serve as indexes, so 16 colours need 17 entries and entry 0 stays
    // unused.
    BGP_COLORINFO table[17];
    std::memset(table, 0, sizeof(table));
    // Indexed by label as well: label 1 has 20 percent, labels 2 and 3 have 50 each, so the
    // expected output order is 2, 3, 1.
    const int32_t ratios[4] = {0, 20, 50, 50};
    for (int k = 1; k <= 3; ++k) {
        table[k].lValid = 1, table[k].lIndex = k, table[k].lRegionSizeRatio = ratios[k];
        // The same LCC values as in the second conversion case, so the RGB of the output records
        // must begin with 217 and 10.
        table[k].lLCC[0] = 100, table[k].lLCC[1] = 200, table[k].lLCC[2] = 60;
    }
    BGP_COLORINFO out[3];
    int32_t count = -1;
    ASSERT_EQ(bgpSetColor(3, &count, 3, table, out), 1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(out[0].lIndex, 2);  // tie: lower label first
    EXPECT_EQ(out[1].lIndex, 3);
    EXPECT_EQ(out[2].lIndex, 1);
    EXPECT_EQ(out[0].lRGB[0], 217);
    EXPECT_EQ(out[0].lRGB[1], 10);
    // With room for two, the smallest colour is dropped and count reports what was written, not
    // what was found.
    ASSERT_EQ(bgpSetColor(3, &count, 2, table, out), 1);
    EXPECT_EQ(count, 2);
    // A refused call resets count, which still held 2 from the call before.
    EXPECT_EQ(bgpSetColor(3, &count, 2, nullptr, out), -2);
    EXPECT_EQ(count, 0);
}

// A w x h plane with an 8-sample border, addressed at its origin.
struct Plane {
    // The border lets the steps under test look at neighbours beyond the plane without leaving the
    // buffer. data is sized from stride, so stride must stay declared before it.
    Plane(int width, int height, uint8_t v)
        : w(width), h(height), stride(width + 16), data(size_t(stride) * (height + 16), v) {}
    // Coordinates from -8 up to 7 past the last sample are valid. In a plane 20 wide the stride is
    // 36, and at(0, 0) is byte 8 * 36 + 8 = 296.
    uint8_t* at(int x, int y) { return data.data() + (y + 8) * stride + x + 8; }
    int w, h, stride;
    std::vector<uint8_t> data;
};

TEST(DetectionSteps, ErosionShrinksByThePassCount) {
    for (const int passes : {0, 1, 3}) {
        SCOPED_TRACE(passes);
        // dst starts at 7, a value that no result contains, so a sample left unwritten is noticed.
        // The source holds a 10 x 10 square clear of the edges and a strip two samples wide along
        // the left edge.
        Plane src(20, 20, 0), dst(20, 20, 7);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                *src.at(x, y) = (x >= 5 && x < 15 && y >= 5 && y < 15) || x < 2 ? 255 : 0;
        for (const bool inPlace : {false, true}) {
            Plane& out = inPlace ? src : dst;
            Plane keep = src;
            ASSERT_EQ(bgpPatternErosion(keep.at(0, 0), out.at(0, 0), 20, 20, keep.stride, out.stride, 0, 255,
                                        passes),
                      1);
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 20; ++x) {
                    // Each pass takes one sample off every side: the square spans 5 to 14 at
                    // first, 6 to 13 after one pass and 8 to 11 after three.
                    const bool square =
                        x >= 5 + passes && x < 15 - passes && y >= 5 + passes && y < 15 - passes;
                    // The strip is gone after a single pass: column 0 falls in the cleared frame
                    // and column 1 has background next to it.
                    const bool strip = passes == 0 && x < 2;
                    // As many outer rows and columns as there are passes end at the background
                    // value, even where the source was set.
                    const bool frame = x < passes || y < passes || x >= 20 - passes || y >= 20 - passes;
                    const uint8_t want = (square || strip) && !frame ? 255 : 0;
                    ASSERT_EQ(*out.at(x, y), want) << x << "," << y << (inPlace ? " in place" : "");
                }
            if (inPlace) break;
        }
    }
    // A null source and a width of 0 are both refused with -2.
    uint8_t b = 0;
    EXPECT_EQ(bgpPatternErosion(nullptr, &b, 1, 1, 1, 1, 0, 255, 1), -2);
    EXPECT_EQ(bgpPatternErosion(&b, &b, 0, 1, 1, 1, 0, 255, 1), -2);
}

TEST(DetectionSteps, ModeFilter) {
    // stays tells whether a sample set in the mask survives. With range 10, mode 4 keeps
    // 200,100,90, where red leads by 100, and drops 200,195,90, where it leads by 5; mode 6 does
    // the same for blue. Mode 7 drops 120,125,118, whose values lie within 7 of each other. Mode 8
    // with range 40 drops a pixel with no value above 40.
    const struct {
        int mode, range;
        uint8_t px[3];
        bool stays;
    } cases[] = {{8, 40, {30, 20, 10}, false},    {8, 40, {30, 50, 10}, true},
                 {3, 0, {0, 0, 0}, true},         {4, 10, {200, 100, 90}, true},
                 {4, 10, {200, 195, 90}, false},  {5, 10, {100, 200, 90}, true},
                 {6, 10, {90, 100, 200}, true},   {6, 10, {195, 100, 200}, false},
                 {7, 10, {120, 125, 118}, false}, {7, 10, {120, 160, 118}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Both pixels have the same colour, but the second is already out of the mask and must
        // stay out even where the first is kept.
        uint8_t mask[2] = {255, 0};
        const uint8_t page[6] = {c.px[0], c.px[1], c.px[2], c.px[0], c.px[1], c.px[2]};
        ASSERT_EQ(bgpCheckImageCOI(page, mask, 8, 3, 1, 2, 1, 6, 2, 1, 2, c.mode + 0, 0, 255, c.range), 1);
        EXPECT_EQ(mask[0], c.stays ? 255 : 0);
        EXPECT_EQ(mask[1], 0);
    }
    // A one-channel page goes through the same dark test: 30 is under the range of 40, so the
    // sample leaves the mask.
    uint8_t mask = 255;
    const uint8_t gray = 30;
    ASSERT_EQ(bgpCheckImageCOI(&gray, &mask, 8, 1, 0, 1, 1, 1, 1, 1, 1, 8, 0, 255, 40), 1);
    EXPECT_EQ(mask, 0);
    // Mode 9 and a range of 256 lie just past what is accepted.
    EXPECT_EQ(bgpCheckImageCOI(&gray, &mask, 8, 1, 0, 1, 1, 1, 1, 1, 1, 9, 0, 255, 40), -2);
    EXPECT_EQ(bgpCheckImageCOI(&gray, &mask, 8, 1, 0, 1, 1, 1, 1, 1, 1, 4, 0, 255, 256), -2);
}

TEST(DetectionSteps, MarkingMergeAreaAndFill) {
    // Label plane 6 x 4: colour 1 on the left half, samples 255 on the right half.
    Plane label(6, 4, 0), lcc0(6, 4, 0), lcc1(6, 4, 128), lcc2(6, 4, 128);
    // Channel 0 rises by 10 a column from 100 to 150, so columns can be picked by value; the other
    // two channels are 128 throughout.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            *label.at(x, y) = x < 3 ? 1 : 255;
            *lcc0.at(x, y) = static_cast<uint8_t>(100 + 10 * x);
        }
    const BGPPlanes planes{{lcc0.at(0, 0), lcc1.at(0, 0), lcc2.at(0, 0)}};
    // Selector 0 tests channel 0 alone, here from 140 - 5 to 140 + 5. Of the columns labelled 255,
    // at 130, 140 and 150, just the middle one fits, which gives 4 samples over 4 rows.
    BGPBox box{0, {140, 128, 128}, {5, 0, 0}, {5, 0, 0}};
    int32_t count = -1;
    // Copy into a target: columns 4 (value 140) marked 254.
    Plane target(6, 4, 9);
    // With the first argument at 1 the label plane is copied to the target before marking, so the
    // 9s must all be gone. label itself is unchanged and can be used again.
    ASSERT_EQ(bgpMarkTargetColor(1, &planes, label.at(0, 0), target.at(0, 0), 255, &box, 254, 6, 4,
                                 label.stride, label.stride, target.stride, 1, &count),
              1);
    EXPECT_EQ(count, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(*target.at(x, y), x == 4 ? 254 : *label.at(x, y));
    // Too few: undone.
    const Plane before = target;
    // The same 4 samples are found but 5 are required, so the marks are taken back and count is 0.
    // Without a copy, the target must equal its earlier state byte for byte, border included.
    ASSERT_EQ(bgpMarkTargetColor(0, &planes, label.at(0, 0), target.at(0, 0), 255, &box, 7, 6, 4,
                                 label.stride, label.stride, target.stride, 5, &count),
              1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(target.data, before.data);
    // All three channels: channel 1 at 128 lies inside only with a zero-width box at 128.
    box.selector = 3;
    // Widens channel 0 to 120..160, which takes in columns 3 to 5. Column 2, at 120, is on the
    // edge of that range but carries label 1 rather than 255, so it is not counted.
    box.low[0] = box.high[0] = 20;
    // Marks label in place, so its right half holds 2 from here on; the border and fill checks
    // below depend on that.
    ASSERT_EQ(bgpMarkTargetColor(0, &planes, label.at(0, 0), label.at(0, 0), 255, &box, 2, 6, 4, label.stride,
                                 label.stride, label.stride, 1, &count),
              1);
    EXPECT_EQ(count, 12);  // columns 3, 4, 5 (values 130..150)
    // Selectors above 3 are refused.
    box.selector = 4;
    EXPECT_EQ(bgpMarkTargetColor(0, &planes, label.at(0, 0), label.at(0, 0), 255, &box, 2, 6, 4, label.stride,
                                 label.stride, label.stride, 1, &count),
              -2);
    // Colour 2 touches colour 1 along one column: 4 border samples, all touching.
    int32_t touching = -1, border = -1;
    const uint8_t list[1] = {1};
    ASSERT_EQ(bgpColorMergeAreaRatio(2, 1, list, label.at(0, 0), 6, 4, label.stride, &touching, &border), 1);
    // Only column 3 counts as border. The block also reaches the top, bottom and right of the
    // plane, but those sides add nothing.
    EXPECT_EQ(border, 4);
    EXPECT_EQ(touching, 4);
    // No sample has colour 3, so the border of colour 2 stays at 4 while nothing touches.
    const uint8_t other[1] = {3};
    ASSERT_EQ(bgpColorMergeAreaRatio(2, 1, other, label.at(0, 0), 6, 4, label.stride, &touching, &border), 1);
    EXPECT_EQ(border, 4);
    EXPECT_EQ(touching, 0);
    // With an empty list the border is not counted either, so a caller that forms a ratio from the
    // two must expect a 0.
    ASSERT_EQ(bgpColorMergeAreaRatio(2, 0, list, label.at(0, 0), 6, 4, label.stride, &touching, &border), 1);
    EXPECT_EQ(border, 0);
    // Replace colour 2 by 9 in a copy.
    Plane copy = label;
    ASSERT_EQ(bgpMaskFillValue(label.at(0, 0), copy.at(0, 0), 6, 4, label.stride, copy.stride, 2, 9), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(*copy.at(x, y), x < 3 ? 1 : 9);
    // A stride of 5 is shorter than the 6 samples of a row and is refused.
    EXPECT_EQ(bgpMaskFillValue(label.at(0, 0), copy.at(0, 0), 6, 4, 5, copy.stride, 2, 9), -2);
}

TEST(DetectionSteps, RoiMarkingMapsBothResolutions) {
    // Label plane 2 x 2 at 100 dpi over an ROI of 4 x 8 at 200 x 400 dpi.
    Plane label(2, 2, 0);
    *label.at(0, 0) = 1, *label.at(1, 0) = 0, *label.at(0, 1) = 2, *label.at(1, 1) = 255;
    std::vector<uint8_t> roi(4 * 8, 255);
    // One sample outside the ROI; it must stay 0 although the label under it is 1.
    roi[0] = 0;
    const std::vector<uint8_t> untouched = roi;
    // With no colours there is nothing to mark, so the call succeeds and leaves the ROI as it was.
    ASSERT_EQ(bgpMarkROIColor(0, label.at(0, 0), 2, 2, label.stride, 100, roi.data(), 4, 8, 4, 200, 400), 1);
    EXPECT_EQ(roi, untouched);
    ASSERT_EQ(bgpMarkROIColor(2, label.at(0, 0), 2, 2, label.stride, 100, roi.data(), 4, 8, 4, 200, 400), 1);
    // Nearest samples with the half-step offset, capped at the last sample.
    const int column[4] = {0, 1, 1, 1}, row[8] = {0, 0, 1, 1, 1, 1, 1, 1};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint8_t sample = *label.at(column[x], row[y]);
            // A label of 0 leaves the ROI sample at its 255 instead of clearing it.
            const uint8_t want = x == 0 && y == 0 ? 0 : (sample != 0 ? sample : 255);
            EXPECT_EQ(roi[size_t(y) * 4 + x], want) << x << "," << y;
        }
    EXPECT_EQ(bgpMarkROIColor(1, nullptr, 2, 2, label.stride, 100, roi.data(), 4, 8, 4, 200, 400), -2);
}

TEST(DetectionSteps, ClusteringWithoutMinimumRegionFindsNothing) {
    // All 100 samples are unassigned and have the same value, so there would be one obvious
    // cluster; finding none is down to the settings.
    Plane label(10, 10, 255), p(10, 10, 100);
    const BGPPlanes planes{{p.at(0, 0), p.at(0, 0), p.at(0, 0)}};
    BGPClusterSettings s = bgpDetectionSettings(3, 10, 10, 100, 0, 16);
    BGP_COLORINFO table[17];
    std::memset(table, 0, sizeof(table));
    int32_t count = -1, counted = 100;
    // Finding nothing still counts as success, with count set to 0.
    EXPECT_EQ(bgpColorDetect(&planes, &planes, label.at(0, 0), s, &count, table, &counted), 1);
    EXPECT_EQ(count, 0);
    // A nonzero minimum region moves the settings away from the case above, so that the plane
    // count of 2 is what gets refused.
    s.minimumRegion = 1;
    s.planeCount = 2;
    EXPECT_EQ(bgpColorDetect(&planes, &planes, label.at(0, 0), s, &count, table, &counted), -2);
}

}  // namespace
