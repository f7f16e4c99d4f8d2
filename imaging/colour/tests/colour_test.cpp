// Colour keep and drop-out, automatic colour detection, multistream output with its fetches, and the
// entry points over them.
#include "colour/Colour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BlockRestored.h"
#include "entries/Interface_INT.h"
#include "include/Lumetra.h"
#include "threshold/MultiStream.h"
#include "threshold/MultiStreamList.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// A 24-bit page of w x h filled with `paper`.
struct ColourPage {
    // Rows are packed with no padding, so a row is w * 3 bytes and pixel (x, y) starts at (y * w +
    // x) * 3. Set checks no bounds; a caller must keep x below w, as a larger x runs on into the
    // next row.
    ColourPage(uint32_t width, uint32_t height, Rgb paper)
        : w(width), h(height), data(size_t(width) * height * 3) {
        for (uint32_t i = 0; i < w * h; ++i) Set(i % w, i / w, paper);
    }
    void Set(uint32_t x, uint32_t y, Rgb c) {
        uint8_t* p = &data[(size_t(y) * w + x) * 3];
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
    // The size and stride come from the page, and fields not set here are 0. BackgroundLevel 255
    // leaves gray values as they are in the gray workers (BackgroundLevelTable shows this), so a
    // test that wants no levelling need not set it.
    NIDATA Block(uint16_t outMode, uint16_t dpi = 300) const {
        NIDATA ni{};
        ni.InImage.ScanMode = LM_MODE_RGB;
        ni.InImage.BitsPerPixel = 24;
        ni.InImage.SamplePerPixel = 3;
        ni.InImage.Pixel = w;
        ni.InImage.Line = h;
        ni.InImage.BytesPerLine = w * 3;
        ni.InImage.XRes = ni.InImage.YRes = dpi;
        ni.OutImage.OutMode = outMode;
        ni.OutImage.Gray.BackgroundLevel = 255;
        ni.OutImage.Gray.BackgroundColor = 255;
        ni.OutImage.BW.BWThreshold = 128;
        return ni;
    }
    uint32_t w, h;
    std::vector<uint8_t> data;
};

TEST(HSV, Hues) {
    // The expected values are cut down to whole numbers. (255, 0, 1) has a hue of -60 / 255, which
    // fits a value cut to 0 and then raised by 360, so it reads 360 while pure red reads 0. For
    // (255, 29, 19) the hue is 60 * 10 / 236 = 2.5, giving 2, and the saturation 236 / 255 = 92.5
    // %, giving 92.
    const struct {
        Rgb c;
        int h, s, v;
    } cases[] = {{{255, 0, 1}, 360, 100, 100}, {{255, 0, 0}, 0, 100, 100},  {{0, 255, 0}, 120, 100, 100},
                 {{0, 0, 255}, 240, 100, 100}, {{128, 128, 128}, 0, 0, 50}, {{255, 85, 0}, 20, 100, 100},
                 {{0, 0, 0}, 0, 0, 0},         {{255, 29, 19}, 2, 92, 100}};
    for (const auto& c : cases) {
        const HSV got = RGBToHSV(c.c.r, c.c.g, c.c.b);
        EXPECT_EQ(got.h, c.h) << int(c.c.r) << "," << int(c.c.g) << "," << int(c.c.b);
        EXPECT_EQ(got.s, c.s);
        EXPECT_EQ(got.v, c.v);
    }
}

// Drop red with tolerance 20 (window [340, 380]) on a row of pixels of known hue.
TEST(DropOutGray, RedWindow) {
    // The ends of the window are not alike: hue 340 from (255, 0, 85) is dropped and 339 from
    // (255, 0, 90) stays, while at the upper end hue 18 from (255, 80, 0) is dropped and hue 20
    // from (255, 85, 0) stays. (255, 0, 1) covers the hue of 360.
    const struct {
        Rgb c;
        bool dropped;
    } cases[] = {{{255, 0, 0}, true},
                 {{255, 0, 1}, true},
                 {{255, 80, 0}, true},
                 {{255, 85, 0}, false},
                 {{255, 0, 85}, true},
                 {{255, 0, 90}, false},
                 {{0, 0, 255}, false},
                 // A neutral pixel has hue 0 but no colour: black text stays.
                 {{20, 20, 20}, false}};
    ColourPage page(8, 1, {255, 255, 255});
    for (uint32_t i = 0; i < 8; ++i) page.Set(i, 0, cases[i].c);
    NIDATA ni = page.Block(2);
    // The worker is called directly and is told its number of rows; DoAdvColorDrop and
    // DoAdvColorKeep fill ImageHeight in themselves, as their test checks.
    ni.OutImage.ImageHeight = 1;
    ni.OutImage.Gray.ColorFilter = 4;
    ni.OutImage.Gray.RDropValue = 255;
    ni.OutImage.Gray.DropTolerance = 20;
    ni.OutImage.Gray.BackgroundColor = 250;
    std::vector<uint8_t> out(8);
    ASSERT_EQ(DropOutGray(page.data.data(), out.data(), &ni), 0);
    for (int i = 0; i < 8; ++i) {
        const Rgb c = cases[i].c;
        const int y = (3 * c.r + 6 * c.g + c.b) / 10;
        EXPECT_EQ(out[i], cases[i].dropped ? 250 : y) << i;
    }
}

// With a pure red, green or blue as the drop colour each pixel gives its own byte of that channel:
// (10, 20, 30) becomes 10, 20 or 30. Yellow is no single channel, so pixels outside its window
// give their luma, here (30 + 120 + 30) / 10 = 18.
TEST(DropOutGray, OwnByteOfPurePrimaryAndOtherHues) {
    ColourPage page(3, 1, {255, 255, 255});
    page.Set(0, 0, {10, 20, 30});
    page.Set(1, 0, {255, 0, 0});
    page.Set(2, 0, {0, 0, 255});
    const struct {
        Rgb drop;
        std::vector<uint8_t> want;
    } cases[] = {{{255, 0, 0}, {10, 255, 0}},
                 {{0, 255, 0}, {20, 0, 0}},
                 {{0, 0, 255}, {30, 0, 255}},
                 // (255, 255, 0) is also pure, hue 60: the general rule (its window holds only hue 60).
                 {{255, 255, 0}, {18, 76, 25}}};
    for (const auto& c : cases) {
        NIDATA ni = page.Block(2);
        ni.OutImage.ImageHeight = 1;
        ni.OutImage.Gray.ColorFilter = 4;
        ni.OutImage.Gray.RDropValue = c.drop.r;
        ni.OutImage.Gray.GDropValue = c.drop.g;
        ni.OutImage.Gray.BDropValue = c.drop.b;
        std::vector<uint8_t> out(3, 99);
        ASSERT_EQ(DropOutGray(page.data.data(), out.data(), &ni), 0);
        EXPECT_EQ(out, c.want);
    }
}

// Dark writing with a lead of the filter's colour stays; the form colour itself goes, through the channel
// filter (gray and black and white) and through a drop colour.
TEST(DropWorkers, DarkWritingStays) {
    // Lead is the blue byte less the larger of the other two, 35 - 25 = 10 for the first pen. The
    // set straddles the border: the navy blend at V 39 and the pencil at V 40 stay although they
    // lead by 26 and 15, and the dark print at V 43 with a lead of 69 goes.
    const Rgb pixels[] = {{25, 25, 35},      // blue-black pen: lead 10, V 13
                          {20, 20, 60},      // navy pen: lead 40, V 23
                          {74, 74, 100},     // navy, three quarters over paper: V 39
                          {60, 110, 210},    // light blue print
                          {10, 41, 110},     // dark blue print: V 43
                          {86, 87, 102},     // pencil with colour noise: lead 15, V 40, S 15
                          {124, 124, 135}};  // pencil, three quarters over paper: lead 11, luma 125
    ColourPage page(8, 1, {255, 255, 255});
    for (int i = 0; i < 7; ++i) page.Set(i, 0, pixels[i]);
    auto luma = [](Rgb c) { return uint8_t((3 * c.r + 6 * c.g + c.b) / 10); };
    const std::vector<uint8_t> want = {
        luma(pixels[0]), luma(pixels[1]), luma(pixels[2]), 255, 255, luma(pixels[5]), luma(pixels[6]), 255};
    // Filter 3 is the blue channel filter and filter 4 the same blue given as a drop colour; both
    // have to give the same page. The drop values are set in both rounds, so only ColorFilter
    // differs.
    for (const bool colour : {false, true}) {
        NIDATA ni = page.Block(2);
        ni.OutImage.ImageHeight = 1;
        ni.OutImage.Gray.BackgroundColor = 255;
        ni.OutImage.Gray.DropThreshold = 10;
        ni.OutImage.Gray.ColorFilter = colour ? 4 : 3;
        ni.OutImage.Gray.BDropValue = 255;
        ni.OutImage.Gray.DropTolerance = 20;
        std::vector<uint8_t> out(8);
        ASSERT_EQ(DropOutGray(page.data.data(), out.data(), &ni), 0);
        EXPECT_EQ(out, want) << colour;
    }
    NIDATA ni = page.Block(1);
    ni.OutImage.ImageHeight = 1;
    ni.OutImage.BW.BytesPerLine = 1;
    ni.OutImage.BW.ColorFilter = 3;
    ni.OutImage.BW.DropThreshold = 10;
    ni.OutImage.BW.BWThreshold = 128;
    // Pixel 0 is the top bit and a set bit is white. The eight pixels read 0001 1001, which is
    // 0x19: three black, two prints gone, two black for the pencil, and the paper.
    uint8_t out = 0;
    ASSERT_EQ(DropOutBW(page.data.data(), &out, &ni), 0);
    // Black: both pens, the navy blend and the pencil (its luma under the threshold, its blue over it);
    // white: the prints and the paper.
    EXPECT_EQ(out, 0x19);
}

// Keeping is the opposite of dropping: blue keeps its luma and other colours go to
// BackgroundColor, but dark pixels stay as text. The green stroke would have a luma of (246 + 1224
// + 82) / 10 = 155, so the 255 shows that it was cleared.
TEST(KeepOnGray, BlueWithDarkText) {
    ColourPage page(4, 1, {255, 255, 255});
    page.Set(0, 0, {10, 10, 12});     // black text: V below 20
    page.Set(1, 0, {82, 204, 82});    // light green stroke, V 80 S 60
    page.Set(2, 0, {20, 40, 200});    // blue ink
    page.Set(3, 0, {250, 250, 250});  // paper
    NIDATA ni = page.Block(2);
    ni.OutImage.ImageHeight = 1;
    ni.OutImage.Gray.ColorFilter = 4;
    ni.OutImage.Gray.BDropValue = 255;
    ni.OutImage.Gray.DropTolerance = 20;
    ni.OutImage.Gray.BackgroundColor = 255;
    std::vector<uint8_t> out(4);
    ASSERT_EQ(KeepOnGray(page.data.data(), out.data(), &ni), 0);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2], (3 * 20 + 6 * 40 + 200) / 10);
    EXPECT_EQ(out[3], 255);
}

// Gray values are stretched so that the background level becomes 255: with level 200, 100 gives
// 100 * 255 / 200 = 127, and both 200 and 230 end at 255. Level 0 turns all three white, and 255
// changes nothing. No colour filter is set, so drop and keep must agree.
TEST(GrayWorkers, BackgroundLevelTable) {
    ColourPage page(3, 1, {0, 0, 0});
    page.Set(0, 0, {100, 100, 100});
    page.Set(1, 0, {200, 200, 200});
    page.Set(2, 0, {230, 230, 230});
    for (const auto& [level, want] : std::vector<std::pair<uint8_t, std::vector<uint8_t>>>{
             {200, {127, 255, 255}}, {0, {255, 255, 255}}, {255, {100, 200, 230}}}) {
        NIDATA ni = page.Block(2);
        ni.OutImage.ImageHeight = 1;
        ni.OutImage.Gray.BackgroundLevel = level;
        std::vector<uint8_t> out(3);
        ASSERT_EQ(DropOutGray(page.data.data(), out.data(), &ni), 0);
        EXPECT_EQ(out, want) << int(level);
        ASSERT_EQ(KeepOnGray(page.data.data(), out.data(), &ni), 0);
        EXPECT_EQ(out, want) << int(level);
    }
}

// Rows of 1000 pixels into 1-bit rows of 120 bytes (960 pixels) and 130 bytes (1040, the map padded white).
TEST(BWWorkers, RowLengths) {
    // 1000 black pixels fill 125 bytes. A row of 120 bytes loses the last 40 pixels, and one of
    // 130 gets 5 white bytes after the 125 black ones. The byte after the second row keeps its
    // 0x5A.
    ColourPage page(1000, 2, {0, 0, 0});
    for (uint16_t bpl : {120, 130}) {
        NIDATA ni = page.Block(1);
        ni.OutImage.ImageHeight = 2;
        ni.OutImage.BW.BytesPerLine = bpl;
        std::vector<uint8_t> out(size_t(bpl) * 2 + 4, 0x5A);
        ASSERT_EQ(DropOutBW(page.data.data(), out.data(), &ni), 0);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < bpl; ++x) {
                const uint8_t want = bpl == 120 || x < 125 ? 0x00 : 0xFF;
                ASSERT_EQ(out[size_t(y) * bpl + x], want) << bpl << " " << x;
            }
        }
        EXPECT_EQ(out[size_t(bpl) * 2], 0x5A);
    }
}

TEST(BWWorkers, DropColourBrightnessAndKeep) {
    ColourPage page(8, 1, {255, 255, 255});
    page.Set(0, 0, {140, 10, 10});  // red, V 54: bright enough, white
    page.Set(1, 0, {0, 0, 120});    // blue, V 47: black
    page.Set(2, 0, {120, 0, 0});    // red, V 47, S 100: in the window, white
    page.Set(3, 0, {10, 10, 10});   // black
    NIDATA ni = page.Block(1);
    ni.OutImage.ImageHeight = 1;
    ni.OutImage.BW.BytesPerLine = 1;
    ni.OutImage.BW.ColorFilter = 4;
    ni.OutImage.BW.RDropValue = 255;
    ni.OutImage.BW.DropTolerance = 20;
    // The pixels from left to right are the bits from the top: dropping gives 1010 1111, which is
    // 0xAF, and keeping gives 0100 1111. The second call must overwrite the whole byte, as bits
    // left over from the first would spoil it.
    uint8_t out = 0;
    ASSERT_EQ(DropOutBW(page.data.data(), &out, &ni), 0);
    EXPECT_EQ(out, 0xA0 | 0x0F);
    ASSERT_EQ(KeepOnBW(page.data.data(), &out, &ni), 0);
    // Keep red: the two reds and the black text are black, blue and paper white.
    EXPECT_EQ(out, 0x4F);
}

TEST(DoAdvColorDrop, BranchesAndStatus) {
    // Two bars to look up later: a red rule on rows 100 to 109 and a black one on rows 200 to 203.
    // The probes at (200, 105) and (100, 202) lie inside them, away from edges that the rendering
    // may alter.
    ColourPage page(400, 320, {250, 248, 240});
    for (uint32_t y = 100; y < 110; ++y)
        for (uint32_t x = 20; x < 380; ++x) page.Set(x, y, {255, 29, 19});
    for (uint32_t y = 200; y < 204; ++y)
        for (uint32_t x = 50; x < 300; ++x) page.Set(x, y, {20, 20, 20});
    std::vector<uint8_t> out(400 * 320);
    const struct {
        const char* name;
        uint16_t outMode;
        uint8_t bwMode, grayMode;
        bool keep;
    } cases[] = {{"gray document", 2, 0, 0, false}, {"gray photo", 2, 0, 1, false},
                 {"gray keep", 2, 0, 0, true},      {"bw fixed", 1, 0, 0, false},
                 {"bw dynamic", 1, 1, 0, false},    {"bw dynamic keep", 1, 1, 0, true}};
    for (const auto& c : cases) {
        NIDATA ni = page.Block(c.outMode);
        ni.OutImage.Gray.Mode = c.grayMode;
        ni.OutImage.BW.Mode = c.bwMode;
        for (auto* g : {&ni.OutImage.Gray.AdvDrop, &ni.OutImage.BW.AdvDrop}) *g = 1;
        ni.OutImage.Gray.ColorFilter = ni.OutImage.BW.ColorFilter = 4;
        ni.OutImage.Gray.RDropValue = ni.OutImage.BW.RDropValue = 255;
        ni.OutImage.Gray.DropTolerance = ni.OutImage.BW.DropTolerance = 20;
        ni.OutImage.BW.BytesPerLine = 50;
        const NIDATA before = ni;
        long status = 99;
        const long r = c.keep ? DoAdvColorKeep(page.data.data(), out.data(), &ni, &status)
                              : DoAdvColorDrop(page.data.data(), out.data(), &ni, &status);
        ASSERT_EQ(r, 0) << c.name;
        EXPECT_EQ(status, 0) << c.name;
        ExpectBlockRestored(before, ni);
        // The unary plus hands EXPECT_EQ a copy: the macro takes its arguments by reference, and
        // this keeps it off the field itself. It also widens one-byte fields to int, so that a
        // failure prints a number.
        EXPECT_EQ(+ni.OutImage.ImageHeight, 320u) << c.name;
        EXPECT_EQ(+ni.OutImage.ImageWidth, 400u) << c.name;
        const bool gray = c.outMode == 2;
        // Reads a pixel from either output on one scale, so the checks below serve both: a 1-bit
        // page gives 0 or 255. There x = 100 is in byte 12 of its row, shifted down by 3.
        auto value = [&](uint32_t x, uint32_t y) -> int {
            if (gray) return out[size_t(y) * 400 + x];
            return (out[size_t(y) * 50 + x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        };
        if (c.bwMode == 1) {
            // The dynamic branch: the gray branch's page (drop or keep, document rendering) thresholded.
            NIDATA g = page.Block(2);
            // The expected page is built by hand in the stages the dynamic branch goes through,
            // each from a block of its own, so what the call under test wrote into ni cannot steer
            // them apart from the Gray settings copied here.
            g.OutImage.Gray = ni.OutImage.Gray;
            g.OutImage.Gray.ColorFilter = 4;
            g.OutImage.Gray.RDropValue = 255;
            g.OutImage.Gray.DropTolerance = 20;
            g.OutImage.Gray.AdvDrop = 1;
            std::vector<uint8_t> grayPage(400 * 320);
            ASSERT_EQ(c.keep ? DoAdvColorKeep(page.data.data(), grayPage.data(), &g, &status)
                             : DoAdvColorDrop(page.data.data(), grayPage.data(), &g, &status),
                      0);
            if (c.keep) {
                NIDATA d = page.Block(2);
                d.InImage.ScanMode = LM_MODE_GRAY, d.InImage.BitsPerPixel = 8, d.InImage.SamplePerPixel = 1;
                d.InImage.BytesPerLine = 400;
                // Source and destination are the same buffer: the pass works in place on the 8-bit
                // page, which is why the block is described anew as gray with rows of 400 bytes.
                void* self = grayPage.data();
                ASSERT_EQ(GrayQuality(grayPage.data(), &self, &d, nullptr, &status), 0);
            }
            NIDATA t = page.Block(1);
            t.InImage.ScanMode = LM_MODE_GRAY, t.InImage.BitsPerPixel = 8, t.InImage.SamplePerPixel = 1;
            t.InImage.BytesPerLine = 400;
            t.OutImage.BW.Mode = 1;
            t.OutImage.BW.BytesPerLine = 50;
            std::vector<uint8_t> want(50 * 320);
            void* pDes = want.data();
            ASSERT_EQ(lThreshold(grayPage.data(), &pDes, &t, nullptr, &status), 0);
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 50 * 320), want) << c.name;
            continue;
        }
        // Red rule: gone on drop, kept (dark) on keep; the black rule stays dark either way.
        if (c.keep) {
            EXPECT_LT(value(200, 105), 128) << c.name;
        } else {
            EXPECT_GE(value(200, 105), 245) << c.name;
        }
        EXPECT_LT(value(100, 202), 128) << c.name;
    }
    // OutMode 0 asks for no page and is a success with status 0, yet a null destination is refused
    // even then.
    NIDATA ni = page.Block(0);
    long status = 99;
    EXPECT_EQ(DoAdvColorDrop(page.data.data(), out.data(), &ni, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(DoAdvColorDrop(page.data.data(), nullptr, &ni, &status), ERR_LOWMEMORY);
    EXPECT_EQ(status, ERR_LOWMEMORY);
}

// The backend's wrapper sends BW.Mode 0 with BW.BytesPerLine 0: the row length becomes Pixel / 8.
TEST(DoAdvColorDrop, FixedThresholdDefaultRowLength) {
    // 100 / 8 is cut to 12 bytes, so a row holds 96 pixels and the last 4 are lost. Four rows take
    // 48 bytes, and byte 48 must be untouched. The row length that was worked out stays in the
    // block for the caller to read.
    ColourPage page(100, 4, {0, 0, 0});
    NIDATA ni = page.Block(1);
    std::vector<uint8_t> out(13 * 4, 0x77);
    long status = 1;
    ASSERT_EQ(DoAdvColorDrop(page.data.data(), out.data(), &ni, &status), 0);
    EXPECT_EQ(+ni.OutImage.BW.BytesPerLine, 12);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 96u);
    for (size_t i = 0; i < 48; ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[48], 0x77);
}

// Filter 2 comes back as filter 4 with the colour (0, 255, 0), tolerance 20 and AdvDrop 1. The
// entry writes this into the caller's block, so a caller who reuses the block passes the drop
// colour, not the primary, the next time.
TEST(AdvColorEntries, KeepTurnsPrimaryIntoDropColour) {
    ColourPage page(16, 8, {255, 255, 255});
    NIDATA ni = page.Block(1);
    ni.OutImage.BW.ColorFilter = 2;
    std::vector<uint8_t> out(16);
    void* pDes = out.data();
    long status = 5;
    ASSERT_EQ(AdvColorKeep(page.data.data(), &pDes, &ni, nullptr, &status), 0);
    EXPECT_EQ(+ni.OutImage.BW.ColorFilter, 4);
    EXPECT_EQ(+ni.OutImage.BW.RDropValue, 0);
    EXPECT_EQ(+ni.OutImage.BW.GDropValue, 255);
    EXPECT_EQ(+ni.OutImage.BW.BDropValue, 0);
    EXPECT_EQ(+ni.OutImage.BW.DropTolerance, 20);
    EXPECT_EQ(+ni.OutImage.BW.AdvDrop, 1);
    // Result and status come from different sets of codes, and the two refusals with the same
    // ERR_BADVALUE are told apart by the status alone.
    const struct {
        const char* name;
        uint8_t mode, bits;
        bool nullSrc;
        long result, status;
    } refusals[] = {{"null source", 4, 24, true, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
                    {"gray mode", 2, 8, false, ERR_BADVALUE, SS_NOTCOLORINPUT},
                    {"32 bits", 8, 32, false, ERR_BADVALUE, SS_BITSUNSUPPORTED}};
    for (const auto& r : refusals) {
        NIDATA b = page.Block(1);
        b.InImage.ScanMode = r.mode;
        b.InImage.BitsPerPixel = r.bits;
        for (auto entry : {AdvColorKeep, AdvColorDrop, AutoColorDetection}) {
            status = 0;
            EXPECT_EQ(entry(r.nullSrc ? nullptr : page.data.data(), &pDes, &b, nullptr, &status), r.result)
                << r.name;
            EXPECT_EQ(status, r.status) << r.name;
        }
    }
    status = 0;
    EXPECT_EQ(AutoColorDetection(page.data.data(), &pDes, nullptr, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
}

TEST(AutoColorRule, FixedAndAdaptiveSets) {
    // Without the 0x4000 bit the limits come from a fixed set in which w is 0. Single steps away
    // from the first call: value 70 instead of 50 lowers Sq from 20 to 15, and threshold 90
    // instead of 37 raises Vc from 50 to 100.
    const ColourRule f = MakeColourRule(37, 100, 10, 50, 0);
    EXPECT_EQ(f.w, 0);
    EXPECT_EQ(f.m, 25);
    EXPECT_EQ(f.Vc, 50);
    EXPECT_EQ(f.Sb, 50);
    EXPECT_EQ(f.Sq, 20);
    EXPECT_EQ(f.Vr, 20);
    const ColourRule bright = MakeColourRule(37, 100, 10, 70, 0);
    EXPECT_EQ(bright.Sq, 15);
    const ColourRule high = MakeColourRule(90, 100, 10, 50, 0);
    EXPECT_EQ(high.Vc, 100);
    // With the bit the limits follow the page: Sb 48 lies 18 above the saturation of 30, Vc 68
    // lies 18 above the value of 50 and Vr 32 lies 18 below it.
    const ColourRule a = MakeColourRule(37, 100, 30, 50, 0x4000);
    EXPECT_EQ(a.w, 20);
    EXPECT_EQ(a.m, 25);
    EXPECT_EQ(a.Sb, 48);
    EXPECT_EQ(a.Sq, 15);
    EXPECT_EQ(a.Vc, 68);
    EXPECT_EQ(a.Vr, 32);
    // A bright, pale page keeps the fixed set even with the adaptive bit.
    EXPECT_EQ(MakeColourRule(37, 100, 5, 75, 0x4000).w, 0);
    EXPECT_EQ(MakeColourRule(1, 100, 3, 10, 0x4000).Sb, 16);
}

// A pixel whose hue lies within w of the dominant hue (the bound included; round the circle for the pixel
// itself) needs only S > Sb and V > Vr; any other needs both above m, or V > Vc and S > Sq.
TEST(AutoColorRule, HueWindowIncludesItsBound) {
    const struct {
        int p, h;
        bool round, like;
    } rows[] = {{100, 110, false, true}, {100, 111, false, false}, {100, 90, false, true},
                {100, 89, false, false}, {5, 355, true, true},     {5, 355, false, false},
                {5, 354, true, false},   {355, 5, true, true},     {355, 6, true, false}};
    for (const auto& r : rows) {
        // The saturation and value of 50 pass the test for hues near the dominant one and fail the
        // other, so the answer hangs on the hue alone. Taken straight, 5 and 355 are 350 apart;
        // round the circle they are 10 apart, which is w, and 354 is one too far.
        const ColourRule rule{r.p, 10, 60, 30, 20, 80, 40};
        const uint16_t hsv[3] = {uint16_t(r.h), 50, 50};
        EXPECT_EQ(rule.Like(hsv, r.round), r.like)
            << "p " << r.p << " h " << r.h << (r.round ? " round" : "");
    }
}

// The dominant colour of pages of one colour: the pixel's bytes are red, green, blue; p is the first hue
// from 1 to 358 whose 3-bin sum is the largest (a hue of 360 lies in no sum), q the same of the saturation
// (from 1 to 98; a page not above 5 keeps r at 1), r of the value.
TEST(AutoColorHSV, DominantColourOfUniformPages) {
    const struct {
        Rgb c;
        int h, s, v;  // the pixel's own
        int p, q, r;
    } rows[] = {
        {{204, 136, 102}, 20, 50, 80, 19, 49, 79},    // orange
        {{102, 136, 204}, 220, 50, 80, 219, 49, 79},  // its bytes the other way round: blue
        {{255, 0, 5}, 359, 100, 100, 358, 1, 1},      // the last hue a sum holds
        {{255, 0, 1}, 360, 100, 100, 1, 1, 1},        // beyond every sum
    };
    // A sum at p covers p - 1 to p + 1, so a hue of 20 gives the same sum at 19, 20 and 21 and the
    // first, 19, wins. The highest sum, at 358, still reaches 359. A saturation of 100 is past the
    // sum at 98, so q stays 1, and with that r stays 1.
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.c.r) << "," << int(row.c.g) << "," << int(row.c.b));
        const HSV own = RGBToHSV(row.c.r, row.c.g, row.c.b);
        ASSERT_EQ(own.h, row.h);
        ASSERT_EQ(own.s, row.s);
        ASSERT_EQ(own.v, row.v);
        const ColourPage page(16, 8, row.c);
        const NIDATA ni = page.Block(0);
        std::vector<uint16_t> hsv(16 * 8 * 3);
        int p = 0, q = 0, r = 0;
        AutoColorHSV(page.data.data(), hsv.data(), &ni, &p, &q, &r, 3);
        EXPECT_EQ(hsv[3 * 127], row.h);
        EXPECT_EQ(hsv[3 * 127 + 1], row.s);
        EXPECT_EQ(hsv[3 * 127 + 2], row.v);
        EXPECT_EQ(p, row.p);
        EXPECT_EQ(q, row.q);
        EXPECT_EQ(r, row.r);
    }
}

long Decide(const ColourPage& page, int threshold, uint16_t outMode = 0, uint8_t* dst = nullptr) {
    NIDATA ni = page.Block(outMode);
    long status = 0;
    EXPECT_EQ(AutoColor(page.data.data(), dst, &ni, threshold, &status), 0);
    return status;
}

TEST(AutoColor, Decisions) {
    // 200 x 200 and T 37: limit min(10000, 2368).
    const Rgb red{220, 30, 30};
    ColourPage dot(200, 200, {250, 250, 250});
    dot.Set(100, 100, red);
    EXPECT_EQ(Decide(dot, 37), SS_NOTCOLOR);
    // 30 x 30 pixels are 900, fewer than the limit of 2368, and still decide for colour, at
    // thresholds 0 and 100 as well, while the lone pixel above does not.
    ColourPage stamp(200, 200, {250, 250, 250});
    for (uint32_t y = 60; y < 90; ++y)
        for (uint32_t x = 60; x < 90; ++x) stamp.Set(x, y, red);
    EXPECT_EQ(Decide(stamp, 37), SS_COLOR);
    EXPECT_EQ(Decide(stamp, 0), SS_COLOR);
    EXPECT_EQ(Decide(stamp, 100), SS_COLOR);
    // Five rows: only row 2 is scanned; four rows are never colour.
    ColourPage five(400, 5, red), four(400, 4, red);
    EXPECT_EQ(Decide(five, 37), SS_COLOR);
    EXPECT_EQ(Decide(four, 37), SS_NOTCOLOR);
    // A coloured line one row high: each pixel's vertical neighbours are white, runs of 1 + run.
    ColourPage line(800, 40, {250, 250, 250});
    for (uint32_t x = 10; x < 790; ++x) line.Set(x, 20, red);
    EXPECT_EQ(Decide(line, 37), SS_COLOR);
    ColourPage gray(200, 200, {128, 128, 128});
    EXPECT_EQ(Decide(gray, 37), SS_NOTCOLOR);
}

TEST(AutoColor, ConversionOfNonColourPages) {
    ColourPage page(64, 40, {240, 240, 240});
    for (uint32_t x = 5; x < 60; ++x) page.Set(x, 20, {10, 10, 10});
    std::vector<uint8_t> out(64 * 40, 0x33);
    // OutMode 3: the gray conversion wins.
    NIDATA ni = page.Block(3);
    ni.OutImage.Gray.Mode = 2;
    long status = 0;
    ASSERT_EQ(AutoColor(page.data.data(), out.data(), &ni, 37, &status), 0);
    EXPECT_EQ(status, SS_NOTCOLOR);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 64u);
    EXPECT_EQ(out[20 * 64 + 30], 10);
    EXPECT_EQ(out[0], 240);
    // Black and white by the fixed threshold, G4-coded in place.
    NIDATA bw = page.Block(1);
    // 8 bytes hold the 64 pixels. The black line covers columns 5 to 59, so byte 2 of its row,
    // pixels 16 to 23, is 0, and byte 0 of the page is white paper.
    bw.OutImage.BW.BytesPerLine = 8;
    ASSERT_EQ(AutoColor(page.data.data(), out.data(), &bw, 37, &status), 0);
    EXPECT_EQ(status, SS_NOTCOLOR);
    EXPECT_EQ(+bw.OutImage.ImageWidth, 64u);
    EXPECT_EQ(out[20 * 8 + 2], 0x00);
    EXPECT_EQ(out[0], 0xFF);
    bw.OutImage.BW.Compression = 2;
    ASSERT_EQ(AutoColor(page.data.data(), out.data(), &bw, 37, &status), 0);
    EXPECT_GT(bw.OutImage.BW.G4SizeLowByte + bw.OutImage.BW.G4SizeMedianByte, 0);
    // Without an output only the decision.
    NIDATA none = page.Block(1);
    EXPECT_EQ(AutoColor(page.data.data(), nullptr, &none, 37, &status), 0);
    EXPECT_EQ(status, SS_NOTCOLOR);
    NIDATA narrow = page.Block(1);
    // One byte short of the 192 that 64 pixels need; such a stride is refused.
    narrow.InImage.BytesPerLine = 64 * 3 - 1;
    EXPECT_EQ(AutoColor(page.data.data(), nullptr, &narrow, 37, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
}

TEST(AutoColorDetection, ColourPageIsCopied) {
    ColourPage page(100, 100, {30, 200, 40});
    // A colour page comes out as it went in, so the destination needs room for all 30000 bytes,
    // not just for a converted page.
    std::vector<uint8_t> out(page.data.size());
    void* pDes = out.data();
    NIDATA ni = page.Block(1);
    long status = 0;
    ASSERT_EQ(AutoColorDetection(page.data.data(), &pDes, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, SS_COLOR);
    EXPECT_EQ(out, page.data);
}

// --- multistream

void Fetch(NIDATA& ni, std::vector<uint8_t>* image, long* result, long* status) {
    // Fetches one stream, copies it into `image` and gives the block back, since the caller owns
    // what GetMultipleImage hands out. `ni` is taken by reference because the fetch writes the
    // stream's type and size into it, and the byte count below depends on both.
    void* block = nullptr;
    *result = GetMultipleImage(nullptr, &block, &ni, nullptr, status);
    image->clear();
    if (block != nullptr && *result == 0) {
        // The coded size is spread over three bytes, low, median and high: 0x34, 0x12 and 0 make
        // 0x1234, or 4660 bytes.
        const uint64_t coded = (uint64_t{ni.OutImage.BW.G4SizeHighByte} << 16) |
                               (uint64_t{ni.OutImage.BW.G4SizeMedianByte} << 8) |
                               ni.OutImage.BW.G4SizeLowByte;
        // Must be worked out after the fetch, which replaces OutMode 0 with the type it found. The
        // coded size counts only for a black-and-white stream; otherwise a 320 x 310 page has 320
        // * 310 bytes as gray and 40 * 310 at 1 bit.
        const uint64_t bytes = ni.OutImage.BW.Compression != 0 && ni.OutImage.OutMode == 1
                                   ? coded
                                   : uint64_t{ni.OutImage.ImageWidth / (ni.OutImage.OutMode == 1 ? 8 : 1)} *
                                         ni.OutImage.ImageHeight;
        image->assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + bytes);
    }
    FreeMemory(block);
}

ColourPage FormPage() {
    ColourPage page(320, 310, {245, 243, 238});
    for (uint32_t y = 40; y < 270; y += 23)
        for (uint32_t x = 20; x < 300; ++x) page.Set(x, y, {20, 20, 30});
    return page;
}

// MultiStream's status is the number of streams made, and that of a good fetch the number still
// waiting. OutMode 0 takes whichever comes first, here the gray one.
TEST(MultiStream, FetchOrderAndStatuses) {
    const ColourPage page = FormPage();
    NIDATA ni = page.Block(3);
    ni.OutImage.BW.Mode = 1;
    ni.OutImage.Gray.Mode = 2;
    long status = -1;
    ASSERT_EQ(MultiStream(const_cast<uint8_t*>(page.data.data()), nullptr, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 2);
    std::vector<uint8_t> image;
    long result = 0;
    ni.OutImage.OutMode = 0;
    Fetch(ni, &image, &result, &status);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(+ni.OutImage.OutMode, 2);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 320u);
    EXPECT_EQ(image.size(), 320u * 310u);
    // The first fetch set OutMode to 2 in `ni`, so this asks for gray again. The black-and-white
    // stream is still waiting, and the answer is ERR_BADVALUE.
    Fetch(ni, &image, &result, &status);
    EXPECT_EQ(result, ERR_BADVALUE);
    EXPECT_EQ(status, SS_NOIMAGE);
    ni.OutImage.OutMode = 1;
    Fetch(ni, &image, &result, &status);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 320u);
    EXPECT_EQ(image.size(), 40u * 310u);
    // Now the list is empty, which has a result of its own, ERR_ILLEGALDATA, though the status is
    // SS_NOIMAGE as before.
    Fetch(ni, &image, &result, &status);
    EXPECT_EQ(result, ERR_ILLEGALDATA);
    EXPECT_EQ(status, SS_NOIMAGE);
}

TEST(MultiStream, BlackAndWhiteFirstForOutModeOne) {
    const ColourPage page = FormPage();
    NIDATA ni = page.Block(3);
    long status = 0;
    ASSERT_EQ(MultiStream(const_cast<uint8_t*>(page.data.data()), nullptr, &ni, nullptr, &status), 0);
    ni.OutImage.OutMode = 1;
    std::vector<uint8_t> image;
    long result = 0;
    Fetch(ni, &image, &result, &status);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(image.size(), 40u * 310u);
    // A new call releases the stream left over (ASan reports a leak otherwise).
    ni.OutImage.OutMode = 2;
    ASSERT_EQ(MultiStream(const_cast<uint8_t*>(page.data.data()), nullptr, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(msNodeCount(), 1);
    msFreeMultiStreamList();
}

TEST(MultiStream, StreamCounts) {
    const ColourPage page = FormPage();
    const struct {
        const char* name;
        uint16_t outMode;
        bool gray8;
        long count;
    } cases[] = {{"24-bit gray only", 2, false, 1},
                 {"24-bit none", 0, false, 0},
                 {"8-bit with OutMode 2", 2, true, 1}};
    std::vector<uint8_t> gray(size_t(page.w) * page.h, 200);
    for (const auto& c : cases) {
        NIDATA ni = page.Block(c.outMode);
        if (c.gray8) {
            ni.InImage.ScanMode = LM_MODE_GRAY;
            ni.InImage.BitsPerPixel = 8;
            ni.InImage.SamplePerPixel = 1;
            ni.InImage.BytesPerLine = page.w;
        }
        long status = -1;
        void* src = c.gray8 ? gray.data() : const_cast<uint8_t*>(page.data.data());
        ASSERT_EQ(MultiStream(src, nullptr, &ni, nullptr, &status), 0) << c.name;
        EXPECT_EQ(status, c.count) << c.name;
        EXPECT_EQ(msNodeCount(), c.count) << c.name;
        if (c.gray8) {
            // An 8-bit input gives a black-and-white stream even for OutMode 2, which elsewhere
            // means gray.
            MultiStreamNode* node = msFindNode(0);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->streamType, kStreamBW);
        }
        msFreeMultiStreamList();
    }
    NIDATA bw = page.Block(3);
    bw.InImage.ScanMode = LM_MODE_BW;
    long status = 0;
    EXPECT_EQ(MultiStream(const_cast<uint8_t*>(page.data.data()), nullptr, &bw, nullptr, &status),
              ERR_BADVALUE);
    EXPECT_EQ(status, SS_NOIMAGE);
}

// The gray stream is the page's gray quality; with Compression 2 the black-and-white stream is G4-coded and
// its fetch reports the coded size.
TEST(MultiStream, GrayStreamEqualsGrayQualityAndCodedStream) {
    const ColourPage page = FormPage();
    for (uint8_t grayMode : {0, 1}) {
        NIDATA ni = page.Block(3);
        ni.OutImage.Gray.Mode = grayMode;
        ni.OutImage.Gray.BackgroundLevel = 230;
        ni.OutImage.BW.Compression = 2;
        ni.OutImage.BW.Mode = 1;
        long status = 0;
        ASSERT_EQ(MultiStream(const_cast<uint8_t*>(page.data.data()), nullptr, &ni, nullptr, &status), 0);
        ASSERT_EQ(status, 2);
        std::vector<uint8_t> grayStream, coded;
        long result = 0;
        ni.OutImage.OutMode = 2;
        Fetch(ni, &grayStream, &result, &status);
        ASSERT_EQ(result, 0);
        ni.OutImage.OutMode = 1;
        Fetch(ni, &coded, &result, &status);
        ASSERT_EQ(result, 0);
        EXPECT_GT(coded.size(), 0u);
        EXPECT_LT(coded.size(), 40u * 310u);
        NIDATA q = page.Block(2);
        q.OutImage.Gray.Mode = grayMode;
        q.OutImage.Gray.BackgroundLevel = 230;
        std::vector<uint8_t> want(size_t(page.w) * page.h);
        void* pDes = want.data();
        ASSERT_EQ(GrayQuality(const_cast<uint8_t*>(page.data.data()), &pDes, &q, nullptr, &status), 0);
        EXPECT_EQ(grayStream, want) << int(grayMode);
    }
}

// A neutral page (no colour for the detection) of text strokes on paper, on a mid-gray flat block and on a
// dark band: the region-classifying method (BW.Mode 10) and the dynamic threshold (mode 1) part ways here.
ColourPage NeutralTextPage() {
    ColourPage page(400, 320, {238, 238, 238});
    // The bounds x1 and y1 are exclusive. The order of the calls matters: blocks first, strokes
    // last, so the strokes of 28 lie over all three backgrounds of 238, 150 and 96.
    auto fill = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t v) {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) page.Set(x, y, {v, v, v});
    };
    fill(200, 20, 380, 150, 150);
    fill(20, 190, 380, 280, 96);
    for (uint32_t row = 0; row < 12; ++row) {
        const uint32_t y = 30 + row * 21;
        for (uint32_t x = 30; x < 370; x += 11) fill(x, y, x + 3 + (x / 11 + row) % 5, y + 11, 28);
    }
    return page;
}

// The page as the caller hands it over: 24-bit, or its first channel as an 8-bit gray page (`ni` set so).
std::vector<uint8_t> InputOf(const ColourPage& page, bool gray8, NIDATA* ni) {
    // The first channel stands for the gray value only because such a page has three equal
    // channels. The returned buffer must outlive the call that `ni` goes to.
    std::vector<uint8_t> src = page.data;
    if (gray8) {
        src.resize(size_t(page.w) * page.h);
        for (size_t i = 0; i < src.size(); ++i) src[i] = page.data[i * 3];
        ni->InImage.ScanMode = LM_MODE_GRAY, ni->InImage.BitsPerPixel = 8, ni->InImage.SamplePerPixel = 1;
        ni->InImage.BytesPerLine = page.w;
    }
    return src;
}

// The black-and-white page of `page` from lThreshold with `mode`, as the 8-bit or 24-bit input.
std::vector<uint8_t> Thresholded(const ColourPage& page, uint8_t mode, bool gray8, uint16_t dpi) {
    NIDATA t = page.Block(1, dpi);
    std::vector<uint8_t> src = InputOf(page, gray8, &t);
    t.OutImage.BW.Mode = mode;
    t.OutImage.BW.BytesPerLine = static_cast<uint16_t>(page.w / 8);
    std::vector<uint8_t> out(size_t(page.w / 8) * page.h);
    void* pDes = out.data();
    long status = -1;
    EXPECT_EQ(lThreshold(src.data(), &pDes, &t, nullptr, &status), 0);
    return out;
}

size_t DifferingBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // The sizes are unsigned, so the smaller is taken from the larger. Each missing byte counts as
    // a difference: 10 bytes against 7 give 3 plus the mismatches in the first 7.
    size_t n = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
    return n;
}

// MultiStream's black-and-white stream alone and AutoColorDetection on a page that is not in colour hand
// BW.Mode on to the threshold: their page is lThreshold's of the same page and mode.
TEST(BWModeHandOver, MultiStreamAndAutoColorGiveLThresholdPage) {
    const ColourPage page = NeutralTextPage();
    const size_t bwBytes = size_t(page.w / 8) * page.h;
    const struct {
        const char* name;
        bool autoColor, gray8;
        uint16_t dpi;
    } entries[] = {{"MultiStream 24-bit", false, false, 300},
                   {"MultiStream 24-bit 150 dpi", false, false, 150},
                   {"MultiStream 8-bit", false, true, 300},
                   {"AutoColorDetection", true, false, 300},
                   {"AutoColorDetection 150 dpi", true, false, 150}};
    for (const auto& e : entries) {
        std::vector<uint8_t> got[2];
        const uint8_t modes[2] = {1, 10};
        for (int m = 0; m < 2; ++m) {
            const std::string name = std::string(e.name) + " mode " + std::to_string(modes[m]);
            NIDATA ni = page.Block(1, e.dpi);
            ni.OutImage.BW.Mode = modes[m];
            ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>(page.w / 8);
            long status = -1;
            if (e.autoColor) {
                // Sized for the 24-bit page, since a page judged to be colour would be copied here
                // whole; of this neutral page only the first 50 * 320 bytes are compared.
                std::vector<uint8_t> out(page.data.size(), 0x5A);
                void* pDes = out.data();
                ni.OutImage.ACThreshold = 37;
                void* src = const_cast<uint8_t*>(page.data.data());
                ASSERT_EQ(AutoColorDetection(src, &pDes, &ni, nullptr, &status), 0) << name;
                EXPECT_EQ(status, SS_NOTCOLOR) << name;
                got[m].assign(out.begin(), out.begin() + long(bwBytes));
            } else {
                // InputOf has to come before MultiStream because it rewrites the input format in
                // `ni` for the 8-bit case; `src` stays alive until the stream is fetched.
                std::vector<uint8_t> src = InputOf(page, e.gray8, &ni);
                ASSERT_EQ(MultiStream(src.data(), nullptr, &ni, nullptr, &status), 0) << name;
                EXPECT_EQ(status, 1) << name;
                long result = 0;
                ni.OutImage.OutMode = 1;
                Fetch(ni, &got[m], &result, &status);
                ASSERT_EQ(result, 0) << name;
                EXPECT_EQ(+ni.OutImage.ImageWidth, page.w) << name;
                EXPECT_EQ(+ni.OutImage.ImageHeight, page.h) << name;
                msFreeMultiStreamList();
            }
            EXPECT_EQ(+ni.OutImage.BW.Mode, modes[m]) << name;
            EXPECT_EQ(DifferingBytes(got[m], Thresholded(page, modes[m], e.gray8, e.dpi)), 0u) << name;
        }
        // Equality with lThreshold means something only if the page tells the modes apart: were
        // the pages of mode 1 and mode 10 the same, an entry that ignored BW.Mode would pass the
        // byte comparison above.
        EXPECT_GT(DifferingBytes(got[0], got[1]), 0u) << e.name << ": mode 10 gave the mode-1 page";
    }
}

}  // namespace
