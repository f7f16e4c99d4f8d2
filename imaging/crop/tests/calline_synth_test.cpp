// The calibration stripe of a dark background on strips from the synthetic page generator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SynthPage.h"
#include "crop/CDCResizeImage.h"

namespace {

struct Strip {
    int64_t w = 0, h = 0;
    std::vector<uint8_t> px;
};

// A 4 in wide strip at 300 dpi on background 20 with a stripe, and a document from row 60 on
// (below the 0.12 in of the background estimate).
Strip Render(const std::string& stripe, const char* height, double docHeight) {
    std::vector<std::string> kw = {"dpi=300",
                                   std::string("size=4x") + height,
                                   "background=20",
                                   "noise=1",
                                   "stripe=" + stripe,
                                   "paper=200",
                                   "seed=4"};
    if (docHeight > 0) {
        kw.push_back("doc=3.6x" + std::to_string(docHeight));
        kw.push_back("offset=0.2x0.2");
    }
    auto page = synth::Page::FromKeywords(kw);
    Strip s;
    s.w = page->geometry().width;
    s.h = page->geometry().height;
    s.px.resize(page->BytesPerRow() * s.h);
    page->ReadRows(static_cast<uint32_t>(s.h), s.px.data());
    return s;
}

struct Pair {
    std::vector<uint8_t> flags;
    std::vector<uint16_t> map;
    std::vector<uint8_t> rowMarks, colLevels;
    Pair(int64_t w, int64_t h)
        : flags(static_cast<size_t>(w), 0xFF), map(flags.size()), rowMarks(h), colLevels(w) {
        for (size_t x = 0; x < map.size(); ++x) map[x] = static_cast<uint16_t>(x);
    }
    std::vector<int64_t> Unusable() const {
        std::vector<int64_t> out;
        for (size_t x = 0; x < flags.size(); ++x)
            if (flags[x] != 0xFF) out.push_back(static_cast<int64_t>(x));
        return out;
    }
};

void Detect(const Strip& s, Pair& p, int fill) {
    cdcDetectBGCalibrationLine(fill, nullptr, s.px.data(), p.flags.data(), p.map.data(), p.rowMarks.data(),
                               p.colLevels.data(), 8, 1, 0, s.w, s.h, 0, s.w, 300, 300, 20, 10);
}

std::vector<int64_t> Range(int64_t a, int64_t b) {
    std::vector<int64_t> out;
    for (int64_t x = a; x <= b; ++x) out.push_back(x);
    return out;
}

TEST(CalibrationLineSynth, ANarrowCentredStripeIsFlaggedWithItsMargin) {
    // Centre column 600; a stripe from 1.95 in, 0.1 in wide: columns 585 .. 614, flagged +- 3.
    struct Case {
        const char* what;
        std::string stripe;
        std::vector<int64_t> unusable;
    } cases[] = {
        {"0.1 in, centred", "1.95,0.1", Range(582, 617)},
        {"0.3 in wide", "1.85,0.3", {}},
        {"0.5 in off centre", "2.45,0.1", {}},
    };
    for (const auto& c : cases) {
        const Strip s = Render(c.stripe, "1", 0);
        Pair p(s.w, s.h);
        Detect(s, p, 1);
        EXPECT_EQ(p.Unusable(), c.unusable) << c.what;
        if (c.unusable.empty()) continue;
        EXPECT_EQ(p.map[582], 581) << c.what;
        EXPECT_EQ(p.map[599], 581) << "the nearer usable column, on the left" << c.what;
        EXPECT_EQ(p.map[600], 618) << "at equal distance... the right one at 18" << c.what;
        EXPECT_EQ(p.map[617], 618) << c.what;
        for (uint8_t m : p.rowMarks) ASSERT_EQ(m, 0) << "no uniform rows on the bare background";
    }
}

TEST(CalibrationLineSynth, UniformRowsWhereTheStripeShowsThroughTheDocument) {
    // The stripe 12 levels brighter through the paper: level 4 with 80 % uniform rows or more, one step
    // weaker (5) below, and the columns round it taper by one level per 3 columns up to 7.
    struct Case {
        const char* what;
        const char* height;
        double doc;
        bool allRows;
        int level;
    } cases[] = {{"90 % uniform", "2", 1.8, true, 4}, {"60 % uniform", "3.3333", 2.0, false, 5}};
    for (const auto& c : cases) {
        Strip s = Render("1.95,0.1", c.height, c.doc);
        const int64_t top = 60, bottom = top + static_cast<int64_t>(c.doc * 300);
        for (int64_t y = top; y < bottom; ++y)
            for (int64_t x = 585; x < 615; ++x) s.px[static_cast<size_t>(y * s.w + x)] += 12;
        Pair p(s.w, s.h);
        Detect(s, p, 1);
        EXPECT_EQ(p.Unusable(), Range(582, 617)) << c.what;
        EXPECT_EQ(p.colLevels[600], c.level) << c.what;
        EXPECT_EQ(p.colLevels[588], c.level) << c.what;
        EXPECT_EQ(p.colLevels[587], c.level + 1) << c.what;
        EXPECT_EQ(p.colLevels[612], c.level + 1) << c.what;
        EXPECT_EQ(p.colLevels[584], c.level + 2) << c.what;
        EXPECT_EQ(p.colLevels[570], 0) << c.what;
        if (c.allRows) {
            for (int64_t y = 0; y < s.h; ++y)
                ASSERT_EQ(p.rowMarks[static_cast<size_t>(y)], 0x80) << c.what << " " << y;
            continue;
        }
        // Uniform document rows, grown by 3 rows and faded over 1.
        EXPECT_EQ(p.rowMarks[static_cast<size_t>(top + 10)], 0x80);
        EXPECT_EQ(p.rowMarks[static_cast<size_t>(top - 3)], 0x80);
        EXPECT_EQ(p.rowMarks[static_cast<size_t>(top - 4)], 0x81);
        EXPECT_EQ(p.rowMarks[static_cast<size_t>(top - 5)], 0);
        EXPECT_EQ(p.rowMarks[static_cast<size_t>(bottom + 2)], 0x80);
        EXPECT_EQ(p.rowMarks[static_cast<size_t>(bottom + 3)], 0x81);
        EXPECT_EQ(p.rowMarks[static_cast<size_t>(bottom + 4)], 0);
    }
    // Without the fill switch the stripe is still flagged; no marks, no levels.
    Strip s = Render("1.95,0.1", "2", 1.8);
    Pair p(s.w, s.h);
    Detect(s, p, 0);
    EXPECT_EQ(p.Unusable(), Range(582, 617));
    EXPECT_EQ(p.colLevels[600], 0);
    EXPECT_EQ(p.rowMarks[100], 0);
}

}  // namespace
