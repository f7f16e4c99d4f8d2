// The background mark's level search, thresholds and cleaning, and the two morphology steps, on
// hand-made reduced images.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "multicrop/MCDMarkBackground.h"
#include "multicrop/MCDMorphology.h"

namespace {

struct Reduced {
    uint64_t w, h;
    std::vector<unsigned char> pixels;
    Reduced(uint64_t width, uint64_t height, unsigned char level)
        : w(width), h(height), pixels(width * height, level) {}
    void Fill(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1, unsigned char level) {
        for (uint64_t y = y0; y < y1; ++y)
            for (uint64_t x = x0; x < x1; ++x) pixels[y * w + x] = level;
    }
};

struct MarkResult {
    long result = -1;
    int level = -7, upper = -7, lower = -7;
    std::vector<unsigned char> mark;
    unsigned char At(uint64_t w, uint64_t x, uint64_t y) const { return mark[(y + 1) * (w + 2) + x + 1]; }
};

MarkResult Mark(const Reduced& r, uint8_t background, int detectOnly) {
    NIDATA ni{};
    ni.InImage.BackgroundColor = background;
    MarkResult m;
    m.mark.assign((r.w + 2) * (r.h + 2), 0);
    m.result = MCDMarkBackground(r.pixels.data(), r.w, r.h, m.mark.data(), 0, detectOnly, &m.level, &ni,
                                 &m.upper, &m.lower);
    return m;
}

// Black background at 10 (3100 pixels), a darker patch at 5, a document at 220 and 6 x 6 blocks at 24 and 26.
Reduced BlackPage() {
    Reduced r(60, 60, 10);
    r.Fill(0, 0, 10, 10, 5);
    r.Fill(20, 20, 40, 40, 220);
    r.Fill(45, 45, 51, 51, 24);
    r.Fill(45, 10, 51, 16, 26);
    return r;
}

TEST(MCDMarkBackground, BlackBackgroundThresholds) {
    const struct {
        const char* what;
        int detectOnly;
        int level;
        bool mark26;
    } cases[] = {
        // Peak at 10: background_avg 15, V 20, the most frequent level below 20 (10) gives V 25.
        {"threshold above the most frequent dark level", 0, 25, true},
        // Detect only: halfway between 15 and 128.
        {"detect only halfway to 128", 1, 71, false},
    };
    const Reduced r = BlackPage();
    for (const auto& c : cases) {
        const MarkResult m = Mark(r, 0, c.detectOnly);
        ASSERT_EQ(m.result, 0) << c.what;
        EXPECT_EQ(m.level, c.level) << c.what;
        EXPECT_EQ(m.upper, -7) << c.what << ": no range on a black background";
        EXPECT_EQ(m.At(r.w, 30, 30), 255) << c.what;
        EXPECT_EQ(m.At(r.w, 47, 12), c.mark26 ? 255 : 0) << c.what;
        EXPECT_EQ(m.At(r.w, 47, 47), 0) << c.what;
        EXPECT_EQ(m.At(r.w, 5, 5), 0) << c.what;
    }
}

TEST(MCDMarkBackground, NoDarkBackgroundRefused) {
    const struct {
        const char* what;
        uint64_t w, h;
        unsigned char level;
    } cases[] = {
        {"first peak at 70", 60, 60, 70},
        {"peak of only 1599 pixels", 40, 40, 10},
    };
    for (const auto& c : cases) {
        const Reduced r(c.w, c.h, c.level);
        const MarkResult m = Mark(r, 0, 0);
        EXPECT_EQ(m.result, 1) << c.what;
        EXPECT_EQ(m.level, -7) << c.what;
        EXPECT_EQ(m.mark, std::vector<unsigned char>(m.mark.size(), 0)) << c.what;
    }
    const Reduced fine(60, 60, 69);
    EXPECT_EQ(Mark(fine, 0, 0).result, 0) << "a peak at 69 is a dark background";
}

TEST(MCDMarkBackground, GrayBackgroundEdgePassesOfTwentyOneSamples) {
    // Background 90 above, 120 beside and 110 below a document at 220, 30 columns wide: the column passes
    // take 21 samples (90 from above, 110 from below); the row passes take one per document row.
    const struct {
        const char* what;
        uint64_t docRows;
        int level;
    } cases[] = {
        {"20 rows: only the column passes count, (21*90 + 21*110) / 40 + 10", 20, 115},
        {"21 rows: all four count, (21*90 + 21*110 + 42*120) / 80 + 10", 21, 125},
    };
    for (const auto& c : cases) {
        Reduced r(60, 64, 120);
        r.Fill(0, 0, 60, 20, 90);
        r.Fill(0, 20 + c.docRows, 60, 64, 110);
        r.Fill(15, 20, 45, 20 + c.docRows, 220);
        const MarkResult m = Mark(r, 100, 1);
        ASSERT_EQ(m.result, 0) << c.what;
        EXPECT_EQ(m.level, c.level) << c.what;
        EXPECT_EQ(m.At(r.w, 30, 25), 255) << c.what;
        EXPECT_LT(m.lower, m.upper) << c.what;
    }
}

TEST(MCDMarkBackground, LoneMarksClearedButNotOnTheFirstRowOrColumn) {
    Reduced r = BlackPage();
    r.Fill(30, 50, 31, 51, 220);  // alone in the background
    r.Fill(0, 50, 1, 51, 220);    // alone, on framed column 1
    r.Fill(50, 0, 51, 1, 220);    // alone, on framed row 1
    const MarkResult m = Mark(r, 0, 0);
    ASSERT_EQ(m.result, 0);
    EXPECT_EQ(m.At(r.w, 30, 50), 0);
    EXPECT_EQ(m.At(r.w, 0, 50), 255);
    EXPECT_EQ(m.At(r.w, 50, 0), 255);
    // A document corner has five zero neighbours and goes; its right neighbour then counts four (the
    // cleared corner among them) and stays.
    EXPECT_EQ(m.At(r.w, 20, 20), 0);
    EXPECT_EQ(m.At(r.w, 21, 20), 255);
}

struct Framed {
    uint64_t w = 12, h = 10;
    std::vector<unsigned char> pixels = std::vector<unsigned char>(120, 0);
    void Set(uint64_t x, uint64_t y) { pixels[y * w + x] = 255; }
    std::vector<uint64_t> Marked(const std::vector<unsigned char>& image) const {
        std::vector<uint64_t> at;
        for (uint64_t i = 0; i < image.size(); ++i)
            if (image[i] == 255) at.push_back(i);
        return at;
    }
};

TEST(MCDMorphology, DilationGrowsLeftAndUpErosionShrinksRuns) {
    Framed f;
    f.Set(5, 5);
    std::vector<unsigned char> out(f.pixels.size(), 7);
    ASSERT_EQ(MCDDilation(f.pixels.data(), f.w, f.h, out.data()), 0);
    EXPECT_EQ(f.Marked(out), (std::vector<uint64_t>{4 * 12 + 5, 5 * 12 + 4, 5 * 12 + 5}));

    // At the inner area's edge: (2, 2) grows nowhere, (1, 1) outside keeps its value only.
    Framed edge;
    edge.Set(2, 2);
    edge.Set(1, 5);
    MCDDilation(edge.pixels.data(), edge.w, edge.h, out.data());
    EXPECT_EQ(edge.Marked(out), (std::vector<uint64_t>{2 * 12 + 2, 5 * 12 + 1}));

    Framed run;
    for (uint64_t x = 3; x <= 8; ++x) run.Set(x, 4);
    run.Set(9, 6);  // the last inner column: its right neighbour lies outside and is 0
    ASSERT_EQ(MCDErosion(run.pixels.data(), run.w, run.h, out.data()), 0);
    std::vector<uint64_t> expected;
    for (uint64_t x = 3; x <= 7; ++x) expected.push_back(4 * 12 + x);
    EXPECT_EQ(run.Marked(out), expected);
}

}  // namespace
