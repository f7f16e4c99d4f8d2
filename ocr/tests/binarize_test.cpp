// Block, Otsu, Niblack and Sauvola binarisation: their defined cases, and the ink of synthetic pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "MBlockBinary.h"
#include "MImage.h"
#include "MOtsu.h"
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

namespace {

template <typename F>
std::vector<std::vector<bool>> BinarizeBy(int method, int w, int h, F value) {
    MImage gray;
    EXPECT_TRUE(gray.Init(w, h, 8, 300));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) gray.m_lpLine[y][x] = static_cast<uint8_t>(value(x, y));
    MImage bin;
    EXPECT_TRUE(gray.GrayToBinary(&bin, method));
    std::vector<std::vector<bool>> black(h, std::vector<bool>(w));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) black[y][x] = (bin.m_lpLine[y][x >> 3] >> (7 - (x & 7))) & 1;
    return black;
}

TEST(OtsuNiblack, UniformPagesAndFixedThreshold) {
    // Otsu: no variance anywhere, so t = 128. Niblack: a uniform page has no ink.
    struct Case {
        int method, level, black;
    };
    for (const Case& c : {Case{7, 200, 0}, Case{7, 100, 900}, Case{3, 200, 0}, Case{3, 100, 0}}) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(CountBlack(BinarizeBy(c.method, 30, 30, [&](int, int) { return c.level; })), c.black)
            << c.level;
    }
    // Niblack below 8 rows or columns: 127 black, 128 white.
    for (auto [w, h] : {std::pair{7, 100}, std::pair{100, 7}}) {
        const auto black = BinarizeBy(3, w, h, [](int x, int y) { return (x + y) % 2 ? 127 : 128; });
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(black[y][x], (x + y) % 2 == 1) << x << "," << y;
    }
}

TEST(OtsuNiblack, LevellingKeepsTheThresholdAt128OrMore) {
    // A dark page, a tenth at 140: the threshold is raised to 128 and the 140s take the background 60.
    std::vector<uint8_t> pixels(40 * 40);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 10 == 0 ? 140 : 60;
    std::vector<uint8_t*> rows(40);
    for (int y = 0; y < 40; ++y) rows[static_cast<size_t>(y)] = &pixels[static_cast<size_t>(y) * 40];
    std::vector<uint8_t> out(5 * 40, 0);
    std::vector<uint8_t*> out_rows(40);
    for (int y = 0; y < 40; ++y) out_rows[static_cast<size_t>(y)] = &out[static_cast<size_t>(y) * 5];
    MOtsu otsu;
    EXPECT_FALSE(otsu.SetThreshold()) << "no rows yet";
    otsu.SetGrayImgBuf(40, 40, rows.data());
    otsu.SetBzImgBuf(40, 40, out_rows.data());
    ASSERT_TRUE(otsu.SetThreshold());
    EXPECT_EQ(otsu.m_Threshold, 128);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(otsu.m_lpGrayLine[y][x], 60);
    EXPECT_EQ(pixels[0], 140) << "the caller's rows are copied";
    ASSERT_TRUE(otsu.Binarize());
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xFF)) << "uniform 60: threshold 128, all black";
}

TEST(OtsuNiblack, OtsuIndexAndTies) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, uint64_t>> levels;
        int t;
    };
    const std::vector<Case> cases = {
        {"flat between 50 and 199 takes 128", {{50, 100}, {200, 100}}, 128},
        {"flat between 50 and 99: the first", {{50, 100}, {100, 100}}, 50},
        {"empty", {}, 128},
        // Flat from 30 to 219, 128 included.
        {"plateau through 128", {{20, 300}, {30, 10}, {220, 300}}, 128},
        {"plateau below 128", {{20, 300}, {30, 10}, {100, 300}}, 30},
        {"plateau above 128", {{140, 300}, {150, 10}, {220, 300}}, 150},
    };
    for (const Case& c : cases) {
        uint64_t histogram[256] = {};
        for (auto [level, n] : c.levels) histogram[level] = n;
        EXPECT_EQ(MOtsu::Otsu(histogram), c.t) << c.name;
    }
}

TEST(OtsuNiblack, SmallNiblackPageHasOneThreshold) {
    // 20 x 20: (W - 1)(H - 1) = 361, so every black pixel is darker than every white one.
    const auto value = [](int x, int y) { return (x * 37 + y * 11) % 200 + 20; };
    const auto black = BinarizeBy(3, 20, 20, value);
    int darkest_white = 256, brightest_black = -1;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            if (black[y][x])
                brightest_black = std::max(brightest_black, value(x, y));
            else
                darkest_white = std::min(darkest_white, value(x, y));
        }
    EXPECT_GT(brightest_black, 20);
    EXPECT_LT(brightest_black, darkest_white);
}

TEST(OtsuNiblack, InkOfATwoLevelPageAndRandomSizes) {
    // Dark strokes on light paper: both methods find the strokes.
    const auto value = [](int x, int y) { return (x / 6 + y / 9) % 3 == 0 ? 40 : 210; };
    for (int method : {3, 7}) {
        const auto black = BinarizeBy(method, 90, 60, value);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 90; ++x)
                ASSERT_EQ(black[y][x], value(x, y) == 40) << method << " " << x << "," << y;
    }
    std::mt19937 random(47);
    for (int k = 0; k < 40; ++k) {
        const int w = 1 + static_cast<int>(random() % 70), h = 1 + static_cast<int>(random() % 70);
        for (int method : {3, 7, 8})
            BinarizeBy(method, w, h, [&](int, int) { return static_cast<int>(random() % 256); });
    }
}

TEST(Sauvola, BackgroundStaysWhiteAndInkOnWhiteIsBlack) {
    // Uniform pages are all background.
    for (int level : {0, 90, 255})
        EXPECT_EQ(CountBlack(BinarizeBy(8, 50, 40, [&](int, int) { return level; })), 0);
    // Strokes of 60 and 150 on white: the surface under them is 255, whose threshold is 0.
    for (int ink : {60, 150}) {
        SCOPED_TRACE(ink);
        const auto value = [&](int x, int y) { return x >= 20 && x < 24 && y >= 10 && y < 30 ? ink : 255; };
        const auto black = BinarizeBy(8, 60, 40, value);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) ASSERT_EQ(black[y][x], value(x, y) == ink) << x << "," << y;
    }
    MImage empty;
    MImage bin;
    EXPECT_FALSE(empty.GrayToBinary(&bin, 8));
}

}  // namespace

namespace {

// Otsu's threshold of pages that levelling leaves alone (no level above 128) against scikit-image's.
TEST(OtsuNiblack, ThresholdAsScikitImage) {
    if (!RunTool(std::string(PYTHON3) + " -c 'import skimage' > /dev/null 2>&1"))
        GTEST_SKIP() << "python3-skimage is not installed";
    TempDir dir;
    std::mt19937 random(7);
    for (int page = 0; page < 6; ++page) {
        const int w = 60 + page * 13, h = 50 + page * 7;
        const int dark = 20 + page * 5, light = 100 + page * 4;
        std::vector<uint8_t> pixels(static_cast<size_t>(w * h));
        for (uint8_t& p : pixels) {
            const int centre = random() % 4 == 0 ? dark : light;
            p = static_cast<uint8_t>(std::clamp(centre + static_cast<int>(random() % 25) - 12, 0, 128));
        }
        std::vector<uint8_t*> rows(static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) rows[static_cast<size_t>(y)] = &pixels[static_cast<size_t>(y * w)];
        std::vector<uint8_t> out(static_cast<size_t>((w + 7) / 8 * h));
        std::vector<uint8_t*> out_rows(static_cast<size_t>(h));
        for (int y = 0; y < h; ++y)
            out_rows[static_cast<size_t>(y)] = &out[static_cast<size_t>(y * ((w + 7) / 8))];
        MOtsu otsu;
        otsu.SetGrayImgBuf(w, h, rows.data());
        otsu.SetBzImgBuf(w, h, out_rows.data());
        ASSERT_TRUE(otsu.SetThreshold());
        uint64_t histogram[256] = {};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(otsu.m_lpGrayLine[y][x], rows[static_cast<size_t>(y)][x])
                    << "levelling changed the page";
                ++histogram[rows[static_cast<size_t>(y)][x]];
            }
        const int ours = MOtsu::Otsu(histogram);
        const std::string raw = dir.file("page.raw"), answer = dir.file("answer.txt");
        {
            FILE* f = std::fopen(raw.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(pixels.data(), 1, pixels.size(), f);
            std::fclose(f);
        }
        ASSERT_TRUE(RunTool(std::string(PYTHON3) +
                            " -c 'import sys, numpy; from skimage.filters import threshold_otsu; "
                            "print(threshold_otsu(numpy.fromfile(sys.argv[1], dtype=numpy.uint8)))' '" +
                            raw + "' > '" + answer + "'"));
        const double theirs = std::stod(ReadFile(answer));
        std::printf("page %d: ours %d, scikit-image %.1f\n", page, ours, theirs);
        EXPECT_NEAR(ours, theirs, 1.0);
    }
}

}  // namespace
