// AOChineseProc as a whole: the vote mapping and the stop past 95, failing allocations, and random or
// oversized frames and many rendered characters under the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "AOChinesePage.h"
#include "AOHanziGlyph.h"
#include "FailingAllocations.h"
#include "orientation/AOChineseProc.h"

namespace {

struct Font {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    Font() {
        if (FT_Init_FreeType(&lib) == 0)
            FT_New_Face(lib, "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 0, &face);
    }
    ~Font() {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
};

// A gray page (rows `w` bytes apart) with `count` copies of one rendered character in a row.
AOScannedPage CharacterPage(FT_Face face, char32_t ch, int count) {
    AOGlyphImage g;
    AORenderGlyph(face, ch, 48, 0, &g);
    AOScannedPage s;
    s.w = 100 + 80 * count;
    s.h = 160;
    s.bytes = s.w;
    s.bits = 8;
    s.px.assign(static_cast<size_t>(s.w * s.h), 255);
    for (int k = 0; k < count; ++k)
        for (int r = 0; r < g.h; ++r)
            for (int c = 0; c < g.w; ++c)
                if (g.at(r, c) == 0) s.px[static_cast<size_t>(50 + r) * s.w + 50 + 80 * k + c] = 0;
    return s;
}

TEST(AOChineseProc, VotesGoToTheirBinsAndStopPast95) {
    Font f;
    ASSERT_NE(f.face, nullptr);
    AOScannedPage s = CharacterPage(f.face, U'大', 2);
    int32_t fresh[360] = {};
    AOChineseOnPage(s, 0, fresh);
    ASSERT_EQ(fresh[0], 6) << "both characters vote 3 for upright";
    int32_t bins[360];
    for (int32_t& b : bins) b = 7;
    bins[0] = 95;
    const int r = AOChineseOnPage(s, 0, bins);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(bins[0], 98) << "95 + 3, and the second character is not examined";
    for (int a = 1; a < 360; ++a) EXPECT_EQ(bins[a], 7) << a;
}

TEST(AOChineseProc, NoContourLeavesTheBinsUntouched) {
    std::vector<uint8_t> page(64 * 64, 255);
    int32_t bins[360] = {};
    bins[90] = 4;
    AOPList empty{nullptr, 0, 0};
    EXPECT_EQ(AOChineseProc(page.data(), 0, 0, nullptr, &empty, 64, 0, 64, 64, 8, 0, bins), 0);
    // Every contour skipped: a 2 x 40 bar.
    AOPoint pts[4] = {{10, 10}, {12, 10}, {12, 50}, {10, 50}};
    AOContour bar{};
    bar.pPoints = pts;
    bar.iPointCount = 4;
    bar.iMinX = 10, bar.iMaxX = 12, bar.iMinY = 10, bar.iMaxY = 50;
    AOPList one{&bar, 1, 1};
    EXPECT_EQ(AOChineseProc(page.data(), 0, 0, nullptr, &one, 64, 0, 64, 64, 8, 0, bins), 0);
    for (int a = 0; a < 360; ++a) EXPECT_EQ(bins[a], a == 90 ? 4 : 0) << a;
}

// The same character page as 1-bit (rows of 8 bits, 1 = paper) and 24-bit packed rows.
AOScannedPage AsDepth(const AOScannedPage& g, int bits) {
    AOScannedPage s = g;
    s.bits = bits;
    s.bytes = bits == 1 ? (g.w + 7) / 8 : 3 * g.w;
    s.px.assign(static_cast<size_t>(s.bytes * s.h), 0);
    for (long y = 0; y < g.h; ++y)
        for (long x = 0; x < g.w; ++x) {
            const uint8_t v = g.px[y * g.w + x];
            if (bits == 1) {
                if (v >= 128) s.px[y * s.bytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            } else {
                for (int k = 0; k < 3; ++k) s.px[y * s.bytes + 3 * x + k] = v;
            }
        }
    return s;
}

TEST(AOChineseProc, EveryPreparationFailureHoldsNothing) {
    Font f;
    ASSERT_NE(f.face, nullptr);
    const AOScannedPage gray = CharacterPage(f.face, U'木', 1);
    struct Case {
        int bits, failAt, result;
    };
    // Allocation order: ramps, products, the converted page (1- and 24-bit), the work area, then StrokeProc's
    // four stroke arrays.
    const Case cases[] = {{8, 1, -1000},  {8, 2, -2000},  {8, 3, -5000}, {1, 3, -3000}, {1, 4, -5000},
                          {24, 3, -4000}, {24, 4, -5000}, {8, 4, 0},     {8, 7, 0},     {1, 8, 0}};
    for (const Case& c : cases) {
        AOScannedPage s = c.bits == 8 ? gray : AsDepth(gray, c.bits);
        int32_t bins[360] = {};
        nAllocations = 0;
        nFailAt = c.failAt;
        const int live = nLive;
        EXPECT_EQ(AOChineseOnPage(s, 0, bins), c.result) << c.bits << " bits, allocation " << c.failAt;
        nFailAt = 0;
        EXPECT_EQ(nLive, live) << c.bits << " bits, allocation " << c.failAt;
        for (int a = 0; a < 360; ++a) ASSERT_EQ(bins[a], 0) << c.bits << " bits, allocation " << c.failAt;
    }
    // Without failures each depth decides the character upright.
    for (int bits : {1, 8, 24}) {
        AOScannedPage s = bits == 8 ? gray : AsDepth(gray, bits);
        int32_t bins[360] = {};
        EXPECT_EQ(AOChineseOnPage(s, 0, bins), 1) << bits;
        EXPECT_EQ(bins[0], 3) << bits;
    }
}

// A 1-bit page whose width is not a multiple of 8 loses its last columns in the conversion: a character
// reaching into them is skipped, while the same page in gray decides it.
TEST(AOChineseProc, OneBitPageSkipsCharactersInItsLostColumns) {
    Font f;
    ASSERT_NE(f.face, nullptr);
    const AOScannedPage wide = CharacterPage(f.face, U'木', 1);
    long right = 0;
    for (long y = 0; y < wide.h; ++y)
        for (long x = 0; x < wide.w; ++x)
            if (wide.px[y * wide.w + x] == 0) right = std::max(right, x);
    AOScannedPage gray = wide;
    gray.w = (right & ~7L) + 6;  // the lost columns hold the character's last ink columns
    gray.bytes = gray.w;
    gray.px.clear();
    for (long y = 0; y < wide.h; ++y)
        gray.px.insert(gray.px.end(), wide.px.begin() + y * wide.w, wide.px.begin() + y * wide.w + gray.w);
    int32_t bins[360] = {};
    EXPECT_EQ(AOChineseOnPage(gray, 0, bins), 1);
    EXPECT_EQ(bins[0], 3);
    AOScannedPage bits = AsDepth(gray, 1);
    int32_t none[360] = {};
    EXPECT_EQ(AOChineseOnPage(bits, 0, none), 0);
    for (int a = 0; a < 360; ++a) ASSERT_EQ(none[a], 0) << a;
}

// Random boxes of 1 x 1 to 300 x 300 over speckled and solid pages, at random skews.
TEST(AOChineseProc, RandomFramesStayInside) {
    std::mt19937 rng(74);
    const int W = 360, H = 360;
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<uint8_t> page(W * H);
        const int kind = trial % 3;
        for (uint8_t& p : page)
            p = kind == 0 ? (rng() % 3 == 0 ? 0 : 255) : kind == 1 ? 0 : static_cast<uint8_t>(rng());
        std::vector<AOContour> boxes;
        std::vector<AOPoint> pts;
        const int n = 1 + static_cast<int>(rng() % 4);
        pts.reserve(4 * n);
        for (int k = 0; k < n; ++k) {
            const int w = 1 + static_cast<int>(rng() % 300), h = 1 + static_cast<int>(rng() % 300);
            const int x = static_cast<int>(rng() % (W - w)), y = static_cast<int>(rng() % (H - h));
            AOContour c{};
            c.pPoints = pts.data() + pts.size();
            for (AOPoint p : {AOPoint{x, y}, AOPoint{x + w, y}, AOPoint{x + w, y + h}, AOPoint{x, y + h}})
                pts.push_back(p);
            c.iPointCount = 4;
            c.iMinX = x, c.iMaxX = x + w, c.iMinY = y, c.iMaxY = y + h;
            boxes.push_back(c);
        }
        AOPList list{boxes.data(), n, n};
        int32_t bins[360] = {};
        const double angle = (rng() % 4 == 0) ? 0.0 : static_cast<double>(rng() % 3600) / 10;
        const int r = AOChineseProc(page.data(), 0, 0, nullptr, &list, W, angle, H, W, 8, 0, bins);
        EXPECT_GE(r, 0);
        EXPECT_LE(r, 4);
        for (int a = 0; a < 360; ++a) {
            if (a % 90 == 0) continue;
            ASSERT_EQ(bins[a], 0);
        }
    }
}

// A thousand rendered characters of random code points and sizes, turned, through StrokeProc.
// One set of stroke tables serves every character, as on a page; every 50th character is judged again
// on fresh tables and must not differ (nothing of an earlier character may leak into the next).
TEST(AOStrokeProc, ThousandRenderedCharacters) {
    Font f;
    ASSERT_NE(f.face, nullptr);
    std::mt19937 rng(1000);
    const AOStrokeCopies shared;
    ASSERT_TRUE(shared.ok());
    int traced = 0, compared = 0;
    for (int k = 0; k < 1000; ++k) {
        const char32_t ch = 0x4E00 + static_cast<char32_t>(rng() % 0x51A5);
        const int px = 10 + static_cast<int>(rng() % 100);
        AOGlyphImage g;
        if (!AORenderGlyph(f.face, ch, px, static_cast<int>(rng() % 4), &g) || g.w + 2 > 255 || g.h + 2 > 255)
            continue;
        AOWord w{};
        InitialAOWord(&w);
        const int pen = AOChineseStrokeWidth(g.work.data(), g.w, g.h, g.S, &w);
        if (pen < 0) continue;
        const size_t a = static_cast<size_t>(g.S) * g.S;
        const std::vector<uint8_t> image = g.work;
        const AOWord before = w;
        int32_t votes[4] = {};
        const int r = StrokeProcWith(shared, g.work.data(), g.work.data() + 2 * a, pen, g.w + 2, g.h + 2, g.S,
                                     &w, votes, k);
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 4);
        for (int v : votes) ASSERT_TRUE(v % 3 == 0 && v >= 0 && v <= 12);
        if (k % 50 == 0) {
            std::vector<uint8_t> again = image;
            AOWord w2 = before;
            int32_t votes2[4] = {};
            const int r2 = StrokeProc(again.data(), again.data() + a, again.data() + 2 * a, g.w, g.h, g.S,
                                      pen, g.w + 2, g.h + 2, g.S, &w2, votes2, k);
            EXPECT_EQ(r2, r) << "character " << k;
            EXPECT_TRUE(std::equal(votes, votes + 4, votes2)) << "character " << k;
            EXPECT_EQ(std::memcmp(&w, &w2, sizeof w), 0) << "character " << k;
            ++compared;
        }
        ++traced;
    }
    EXPECT_GT(traced, 900);
    EXPECT_GT(compared, 10);
}

}  // namespace
