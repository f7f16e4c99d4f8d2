// Block binarisation: its defined cases, and the ink of synthetic pages against their truth mask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MBlockBinary.h"
#include "MImage.h"
#include "OcrTestPages.h"
#include "TempDir.h"

namespace {

// Binarises a gray page given by value(x, y) and returns its bits as black (true) per pixel.
template <typename F>
std::vector<std::vector<bool>> Binarize(int w, int h, F value) {
    MImage gray;
    EXPECT_TRUE(gray.Init(w, h, 8, 300));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) gray.m_lpLine[y][x] = static_cast<uint8_t>(value(x, y));
    }
    MImage bin;
    EXPECT_TRUE(gray.GrayToBinary(&bin, 6));
    std::vector<std::vector<bool>> black(h, std::vector<bool>(w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) black[y][x] = (bin.m_lpLine[y][x >> 3] >> (7 - (x & 7))) & 1;
    }
    return black;
}

int CountBlack(const std::vector<std::vector<bool>>& black) {
    int n = 0;
    for (const auto& row : black) {
        for (bool b : row) n += b;
    }
    return n;
}

TEST(BlockBinary, SmallPagesUseAFixedThreshold) {
    for (auto [w, h] : {std::pair{7, 30}, std::pair{30, 7}, std::pair{1, 1}}) {
        const auto black = Binarize(w, h, [](int x, int y) { return (x + y) % 2 ? 127 : 128; });
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) EXPECT_EQ(black[y][x], (x + y) % 2 == 1) << x << "," << y;
        }
    }
}

TEST(BlockBinary, UniformPages) {
    struct Case {
        int level;
        bool inner_black;
    };
    for (const Case& c : {Case{200, false}, Case{100, true}, Case{127, true}, Case{128, false}}) {
        SCOPED_TRACE(c.level);
        const int w = 45, h = 33;
        const auto black = Binarize(w, h, [&](int, int) { return c.level; });
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool edge_row = y == 0 || y == h - 1;
                ASSERT_EQ(black[y][x], c.inner_black && !edge_row) << x << "," << y;
            }
        }
    }
}

// A page of one level with a square of another: whether the square's block gets a threshold of its own
// depends on the contrast its smoothed values reach.
TEST(BlockBinary, ContrastOfFortyLevelsGivesNoThreshold) {
    // A 16 x 16 page in four blocks; the bottom right block dark. Smoothed over 7 x 7, the contrast of the
    // blocks next to the edge is below the step itself.
    auto page = [](int step) { return [step](int x, int y) { return x >= 8 && y >= 8 ? 200 - step : 200; }; };
    // A small step: no block has contrast, all thresholds 128: the 160-level block stays white.
    EXPECT_EQ(CountBlack(Binarize(16, 16, page(40))), 0);
    // A strong step: the dark block's pixels fall below the thresholds spread from the contrast blocks.
    EXPECT_GT(CountBlack(Binarize(16, 16, page(150))), 0);
}

TEST(BlockBinary, SingleContrastBlockKeepsItsThresholdAndOthersTake128) {
    // One dot of ink at (20, 20) in a page of 190: only the blocks whose windows see it get contrast.
    const int w = 64, h = 64;
    const auto black =
        Binarize(w, h, [](int x, int y) { return (x >= 19 && x <= 21 && y >= 19 && y <= 21) ? 0 : 190; });
    EXPECT_TRUE(black[20][20]);
    // Far from the dot the paper (190 > 128) is white everywhere.
    for (int y = 40; y < 63; ++y) {
        for (int x = 40; x < 64; ++x) ASSERT_FALSE(black[y][x]) << x << "," << y;
    }
}

// Ink F-measure of the binarised page against the truth's ink mask (pixels more than half ink).
double InkFMeasure(const std::string& keywords) {
    TempDir dir;
    const std::string pnm = dir.file("page.pnm");
    EXPECT_TRUE(SynthPage(keywords, pnm));
    PnmImage page, ink;
    EXPECT_TRUE(ReadPnm(pnm, &page));
    EXPECT_TRUE(ReadPnm(dir.file("page.ink.pgm"), &ink));
    MImage gray;
    EXPECT_TRUE(gray.Init(static_cast<int>(page.width), static_cast<int>(page.height), 8, 300));
    for (long y = 0; y < page.height; ++y)
        std::copy_n(&page.data[y * page.width], page.width, gray.m_lpLine[y]);
    MImage bin;
    EXPECT_TRUE(gray.GrayToBinary(&bin, 6));
    long both = 0, found = 0, truth = 0;
    for (long y = 1; y + 1 < page.height; ++y) {
        for (long x = 0; x < page.width; ++x) {
            const bool b = (bin.m_lpLine[y][x >> 3] >> (7 - (x & 7))) & 1;
            const bool t = ink.data[y * ink.width + x] > 127;
            both += b && t;
            found += b;
            truth += t;
        }
    }
    if (found == 0 || truth == 0) return 0;
    const double precision = double(both) / found, recall = double(both) / truth;
    return 2 * precision * recall / (precision + recall);
}

TEST(BlockBinary, InkOfSyntheticPagesMatchesTheTruth) {
    struct Case {
        const char* keywords;
        double least;
    };
    const std::vector<Case> cases = {
        {"dpi=300 size=4x2 mode=gray8 doc=4x2 offset=0x0 margin=0.3 text=latin font=DejaVuSans:11 lines=6",
         0.9},
        {"dpi=300 size=4x2 mode=gray8 doc=4x2 offset=0x0 margin=0.3 text=chinese font=WenQuanYiZenHei:12 "
         "lines=5",
         0.9},
        {"dpi=300 size=4x2 mode=gray8 doc=4x2 offset=0x0 margin=0.3 text=latin lines=6 shade=250,150 "
         "papernoise=6",
         0.8},
        {"dpi=300 size=4x2 mode=gray8 doc=4x2 offset=0x0 margin=0.3 text=latin lines=6 papernoise=10 jpeg=60",
         0.85},
    };
    for (const Case& c : cases) {
        const double f = InkFMeasure(c.keywords);
        EXPECT_GE(f, c.least) << c.keywords;
        std::printf("ink F-measure %.3f: %s\n", f, c.keywords);
    }
}

}  // namespace
