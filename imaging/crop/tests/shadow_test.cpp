#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "crop/CDCCommon.h"
#include "crop/CDCCropping.h"

namespace {

// An image whose columns carry the given levels from column x0 on (the rest at `rest`), every row alike.
std::vector<uint8_t> Columns(int64_t w, int64_t h, int x0, const std::vector<int>& levels, int rest) {
    std::vector<uint8_t> img(static_cast<size_t>(w * h), static_cast<uint8_t>(rest));
    for (int64_t y = 0; y < h; ++y)
        for (size_t i = 0; i < levels.size(); ++i)
            img[static_cast<size_t>(y * w + x0) + i] = static_cast<uint8_t>(levels[i]);
    return img;
}

int SideWidth(const std::vector<uint8_t>& img, int64_t w, int64_t h, int c, int mode, int* result) {
    std::vector<int> rows, skew(static_cast<size_t>(h), 0);
    for (int y = 0; y < h; ++y) rows.push_back(y);
    int width = 7;
    *result = cdcDetectShadowLR(1, mode, &width, img.data(), w, h, w, static_cast<int>(rows.size()), c,
                                rows.data(), skew.data(), 8, 24, 8, 2, 4, 4, 18, 16, 40);
    return width;
}

TEST(ShadowSide, DarkBandMeanDecides) {
    // Offsets -2 .. 3 fall by 1 from the first level, then a gentle rise ends the dark band at offset 4:
    // the dark offsets -1 .. 3 average 106 (no shadow) or 105 (a shadow up to the rise).
    struct Case {
        int first, width;
    } cases[] = {{109, 0}, {108, -3}, {60, -3}};
    for (const auto& c : cases) {
        std::vector<int> levels;
        for (int k = 0; k < 6; ++k) levels.push_back(c.first - k);
        levels.push_back(c.first - 5 + 6);
        for (int k = 0; k < 4; ++k) levels.push_back(c.first + 4 * k);
        const auto img = Columns(40, 30, 8, levels, 200);
        int result = 0;
        EXPECT_EQ(SideWidth(img, 40, 30, 10, 0, &result), c.width) << c.first;
        EXPECT_EQ(result, 1);
    }
}

// A drop of 20 at the line, then level: the border is looked for ahead of it. A rise of the step or more
// ends the shadow on the offset before it, a fall of the step or more on its own offset; with neither the
// shadow ends where the look began.
TEST(ShadowSide, LookAheadAfterADrop) {
    struct Case {
        const char* name;
        std::vector<int> levels;  // offsets -2 .. 7
        int width;
    } cases[] = {
        {"rise at 4", {200, 200, 180, 180, 180, 180, 220, 220, 220, 220}, -3},
        {"rise of the step at 4", {200, 200, 180, 180, 180, 180, 196, 196, 196, 196}, -3},
        {"rise of one less than the step", {200, 200, 180, 180, 180, 180, 195, 195, 195, 195}, -1},
        {"fall at 4", {200, 200, 180, 180, 180, 180, 150, 150, 150, 150}, -4},
        {"fall of the step at 4", {200, 200, 180, 180, 180, 180, 164, 164, 164, 164}, -4},
        {"fall at 2", {200, 200, 180, 180, 150, 150, 150, 150, 150, 150}, -2},
        {"fall at the last offset", {200, 200, 180, 180, 180, 180, 180, 180, 180, 150}, -7},
        {"rise at the last offset", {200, 200, 180, 180, 180, 180, 180, 180, 180, 220}, -6},
        {"neither", {200, 200, 180, 180, 180, 180, 180, 180, 180, 180}, -1},
    };
    for (const auto& c : cases) {
        const auto img = Columns(40, 30, 8, c.levels, 200);
        int result = 0;
        EXPECT_EQ(SideWidth(img, 40, 30, 10, 0, &result), c.width) << c.name;
        EXPECT_EQ(result, 1) << c.name;
    }
}

TEST(ShadowSide, SharpDropAndCornerProbe) {
    // Background 200, a dark band of 90 from offset 0, paper from offset 3: after the big drop the side
    // border finishes at the next offset; a corner probe gives 0 there.
    const auto img = Columns(40, 30, 10, {90, 90, 90, 240, 240, 240, 240, 240}, 200);
    int result = 0;
    EXPECT_EQ(SideWidth(img, 40, 30, 10, 0, &result), -1);
    EXPECT_EQ(SideWidth(img, 40, 30, 10, 1, &result), 0);
    EXPECT_EQ(result, 1);
}

TEST(ShadowTopBottom, RampOfAShadowEndsAtTheRise) {
    // Rows: background 200 above, from the line a ramp down by 25 a row for 4 rows, then paper.
    const int64_t w = 40, h = 40;
    std::vector<uint8_t> img(static_cast<size_t>(w * h), 200);
    const int ramp[4] = {175, 150, 125, 100};
    for (int64_t x = 0; x < w; ++x) {
        for (int r = 0; r < 4; ++r)
            img[static_cast<size_t>((10 + r) * w + x)] = static_cast<uint8_t>(ramp[r]);
        for (int64_t y = 14; y < h; ++y) img[static_cast<size_t>(y * w + x)] = 240;
    }
    std::vector<int> cols, skew(static_cast<size_t>(w), 0);
    for (int x = 0; x < w; ++x) cols.push_back(x);
    int width = 9;
    ASSERT_EQ(cdcDetectShadowTB(1, &width, img.data(), w, h, w, static_cast<int>(cols.size()), 10,
                                cols.data(), skew.data(), 8, 8, 8, 5, 4, 4, 6, 10, 18, 16, 40, 3),
              1);
    EXPECT_EQ(width, -4);
    // Flat paper right after the line: no shadow.
    std::vector<uint8_t> flat(static_cast<size_t>(w * h), 200);
    for (size_t i = static_cast<size_t>(10 * w); i < flat.size(); ++i) flat[i] = 240;
    ASSERT_EQ(cdcDetectShadowTB(1, &width, flat.data(), w, h, w, static_cast<int>(cols.size()), 10,
                                cols.data(), skew.data(), 8, 8, 8, 5, 4, 4, 6, 10, 18, 16, 40, 3),
              1);
    EXPECT_EQ(width, 0);
    // The bottom border: inward is upward; the picture turned upside down gives the same width.
    std::vector<uint8_t> up(img.rbegin(), img.rend());
    ASSERT_EQ(cdcDetectShadowTB(-1, &width, up.data(), w, h, w, static_cast<int>(cols.size()), 29,
                                cols.data(), skew.data(), 8, 8, 8, 5, 4, 4, 6, 10, 18, 16, 40, 3),
              1);
    EXPECT_EQ(width, -4);
}

// The top border looks ahead after a drop the same way: rows of 200 above the line, 180 from it, then a
// rise or a fall at row offset 4, or neither.
TEST(ShadowTopBottom, LookAheadAfterADrop) {
    const int64_t w = 40, h = 40;
    std::vector<int> cols, skew(static_cast<size_t>(w), 0);
    for (int x = 0; x < w; ++x) cols.push_back(x);
    for (const auto& c :
         {std::pair<int, int>{220, -3}, std::pair<int, int>{150, -4}, std::pair<int, int>{180, -1}}) {
        std::vector<uint8_t> img(static_cast<size_t>(w * h), 200);
        for (int64_t y = 10; y < h; ++y)
            for (int64_t x = 0; x < w; ++x)
                img[static_cast<size_t>(y * w + x)] = y < 14 ? 180 : uint8_t(c.first);
        int width = 9;
        ASSERT_EQ(cdcDetectShadowTB(1, &width, img.data(), w, h, w, static_cast<int>(cols.size()), 10,
                                    cols.data(), skew.data(), 8, 8, 8, 5, 4, 4, 6, 10, 18, 16, 40, 3),
                  1);
        EXPECT_EQ(width, c.second) << "level " << c.first << " from offset 4";
    }
}

TEST(Shadow, WrongArgumentsShortListsAndMemory) {
    std::vector<uint8_t> img(30 * 30, 200);
    std::vector<int> list(30), skew(30, 0);
    for (int i = 0; i < 30; ++i) list[static_cast<size_t>(i)] = i;
    int width = 5;
    EXPECT_EQ(cdcDetectShadowLR(1, 0, &width, img.data(), 30, 30, 30, 23, 5, list.data(), skew.data(), 8, 24,
                                8, 2, 4, 4, 18, 16, 40),
              kCdcNoShadow)
        << "23 rows for a use count of 24";
    EXPECT_EQ(width, 0);
    width = 5;
    EXPECT_EQ(cdcDetectShadowTB(1, &width, img.data(), 30, 30, 30, 7, 5, list.data(), skew.data(), 8, 8, 8, 5,
                                4, 4, 6, 10, 18, 16, 40, 3),
              kCdcNoShadow);
    EXPECT_EQ(width, 0);
    width = 5;
    EXPECT_EQ(cdcDetectShadowTB(1, &width, nullptr, 30, 30, 30, 30, 5, list.data(), skew.data(), 8, 8, 8, 5,
                                4, 4, 6, 10, 18, 16, 40, 3),
              kCdcWrongParam);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(cdcDetectShadowTB(1, nullptr, img.data(), 30, 30, 30, 30, 5, list.data(), skew.data(), 8, 8, 8,
                                5, 4, 4, 6, 10, 18, 16, 40, 3),
              kCdcWrongParam);
    width = 5;
    EXPECT_EQ(cdcDetectShadowTB(1, &width, img.data(), 30, 30, 30, 30, 5, list.data(), nullptr, 8, 8, 8, 5, 4,
                                4, 6, 10, 18, 16, 40, 3),
              kCdcNoShadow);
    // A line on row 0 with lead 5: offsets -5 .. -1 lie above the image; the profile starts at 0.
    EXPECT_EQ(cdcDetectShadowTB(1, &width, img.data(), 30, 30, 30, 30, 0, list.data(), skew.data(), 8, 8, 8,
                                5, 4, 4, 6, 10, 18, 16, 40, 3),
              1);
    // Upward from row 0: no offset at or below 0 inside... none inside at all at row -20.
    EXPECT_EQ(cdcDetectShadowTB(1, &width, img.data(), 30, 30, 30, 30, -20, list.data(), skew.data(), 8, 8, 8,
                                5, 4, 4, 6, 10, 18, 16, 40, 3),
              kCdcNoShadow);
    EXPECT_EQ(cdcDetectShadowTB(1, &width, img.data(), 30, 30, 30, 30, -3, list.data(), skew.data(), 8, 8, 8,
                                5, 4, 4, 6, 10, 18, 16, 40, 3),
              kCdcNoShadow)
        << "the first offset inside is 3";
    width = 5;
    cdcFailInternalAllocation(1);
    EXPECT_EQ(cdcDetectShadowLR(1, 0, &width, img.data(), 30, 30, 30, 30, 5, list.data(), skew.data(), 8, 24,
                                8, 2, 4, 4, 18, 16, 40),
              kCdcNoMemory);
    cdcFailInternalAllocation(0);
    EXPECT_EQ(width, 0);
}

// Random images, lines and skew tables: every access stays inside (ASan/UBSan).
TEST(Shadow, RandomProfiles) {
    std::mt19937 rng(123);
    for (int round = 0; round < 300; ++round) {
        const int64_t w = 1 + rng() % 50, h = 1 + rng() % 50;
        std::vector<uint8_t> img(static_cast<size_t>(w * h));
        for (auto& b : img) b = static_cast<uint8_t>(rng());
        const int m = static_cast<int>(rng() % 40);
        std::vector<int> list(static_cast<size_t>(m)), skewW(static_cast<size_t>(w)),
            skewH(static_cast<size_t>(h));
        for (auto& v : list) v = static_cast<int>(rng() % 60) - 5;
        for (auto& v : skewW) v = static_cast<int>(rng() % 9) - 4;
        for (auto& v : skewH) v = static_cast<int>(rng() % 9) - 4;
        int width = 0;
        const int r1 = cdcDetectShadowTB(
            rng() % 2 ? 1 : -1, &width, img.data(), w, h, w, m, static_cast<int>(rng() % 60) - 5, list.data(),
            skewW.data(), 1 + static_cast<int>(rng() % 10), 8, 8, 5, 4, 4, 6, 10, 18, 16, 40, 3);
        EXPECT_LE(width, 0);
        EXPECT_TRUE(r1 == 1 || r1 == kCdcNoShadow);
        const int r2 =
            cdcDetectShadowLR(rng() % 2 ? 1 : -1, static_cast<int>(rng() % 2), &width, img.data(), w, h, w, m,
                              static_cast<int>(rng() % 60) - 5, list.data(), skewH.data(), 8,
                              1 + static_cast<int>(rng() % 24), 8, 2, 4, 4, 18, 16, 40);
        EXPECT_LE(width, 0);
        EXPECT_TRUE(r2 == 1 || r2 == kCdcNoShadow);
    }
}

}  // namespace
