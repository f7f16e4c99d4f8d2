// The paper area and paper level of synthetic pages on light and gray backings that the edge scan
// tells from the paper, and on dark backings that are peeled off the page; the histogram peaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "Pnm.h"
#include "TempDir.h"
#include "ThresholdBlock.h"
#include "core/Config.h"
#include "threshold/DynamicThreshold.h"

namespace {

// What the area of a page is: the document's box, the whole page (a backing that cannot be told, as a
// dark backing with strong noise) or the box of the ink (printed content less than half the paper both
// ways).
enum class Expect { Document, Whole, Ink };

// The box of the ink mask's pixels that are more than half ink.
PaperArea InkBox(const std::string& maskPath) {
    PnmImage mask;
    PaperArea box{INT64_MAX, INT64_MAX, -1, -1};
    if (!ReadPnm(maskPath, &mask)) return box;
    for (long y = 0; y < mask.height; ++y) {
        for (long x = 0; x < mask.width; ++x) {
            if (mask.data[y * mask.width + x] <= 127) continue;
            box.left = std::min<int64_t>(box.left, x);
            box.top = std::min<int64_t>(box.top, y);
            box.right = std::max<int64_t>(box.right, x);
            box.bottom = std::max<int64_t>(box.bottom, y);
        }
    }
    return box;
}

// A document of 3 x 2 inch at (0.5, 0.5) inch on a page of 4 x 3 inch: the area within 2 samples of the
// document (3 of the ink, exactly the whole page), the paper level within 1 of the paper.
TEST(PaperArea, FoundOnLightGrayAndDarkBackings) {
    const struct {
        int dpi;
        const char* keywords;
        int paper;  // -1: not checked (ink on the paper)
        Expect expect;
    } cases[] = {
        {200, "background=180 noise=3 paper=240", 240, Expect::Document},
        {300, "background=250 noise=5 paper=200", 200, Expect::Document},
        {600, "background=250 noise=4 paper=205", 205, Expect::Document},
        {300, "background=180 noise=4 paper=240", 240, Expect::Document},
        {1200, "background=245 noise=6 paper=190", 190, Expect::Document},
        // Dark backings: peeled off row by row and column by column.
        {200, "background=20 noise=3 paper=240", 240, Expect::Document},
        {300, "background=40 noise=5 paper=200", 200, Expect::Document},
        {600, "background=25 noise=4 paper=230", 230, Expect::Document},
        {300, "background=60 noise=5 paper=235", 235, Expect::Document},
        {1200, "background=20 noise=4 paper=210", 210, Expect::Document},
        {300, "background=30 noise=4 paper=225,235,215", 227, Expect::Document},
        {200, "background=20 noise=5 paper=235 text=latin lines=4 margin=0.3 ink=0", -1, Expect::Document},
        {600, "background=35 noise=4 paper=220 text=latin lines=12 margin=0.15 ink=30", -1, Expect::Document},
        // A short text: the area shrinks to the ink.
        {300, "background=30 noise=3 paper=230 text=latin lines=8 ink=0", -1, Expect::Ink},
        {200, "background=25 noise=3 paper=235 text=latin lines=3 margin=0.8 ink=20", -1, Expect::Ink},
        // A band wider than 29 levels: no backing level, so no peeling and the whole page.
        {1200, "background=20 noise=8 paper=210", -1, Expect::Whole},
        {300, "background=30 noise=10 paper=230", -1, Expect::Whole},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string page = dir.file("page.pnm");
        const std::string command = std::string(SYNTH_PAGE) + " dpi=" + std::to_string(c.dpi) +
                                    " size=4x3 doc=3x2 offset=0.5x0.5 seed=36 " +
                                    (std::strchr(c.keywords, ',') != nullptr ? "mode=rgb8 " : "mode=gray8 ") +
                                    c.keywords + " --out " + page + " > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        PnmImage image;
        ASSERT_TRUE(ReadPnm(page, &image));
        const uint8_t bits = image.kind == '6' ? 24 : 8;
        NIDATA ni = ThresholdBlock(static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height),
                                   static_cast<uint16_t>(c.dpi), bits);
        const int factor = c.dpi < 250 ? 2 : c.dpi < 450 ? 3 : 4;
        const int s = 2 * factor;
        std::vector<uint8_t> buffer((image.height / factor + 1) * (image.width / factor + 1));
        PaperArea area{};
        int peaks[10], valleys[11];
        g_nDyThreshold = 20;
        ASSERT_EQ(DetectPaperEdge(image.data.data(), buffer.data(), &ni, image.width, image.height, factor,
                                  &area, 0, peaks, valleys),
                  0);
        PaperArea want{c.dpi / 2, c.dpi / 2, c.dpi * 7 / 2, c.dpi * 5 / 2};
        if (c.expect == Expect::Whole) want = PaperArea{0, 0, image.width, image.height};
        if (c.expect == Expect::Ink) want = InkBox(dir.file("page.ink.pgm"));
        // Strokes thinner than the step may fall between two samples: one sample more for the ink.
        const int64_t slack = c.expect == Expect::Whole ? 0 : c.expect == Expect::Ink ? 3 * s : 2 * s;
        EXPECT_LE(std::llabs(area.left - want.left), slack) << c.keywords << " left " << area.left;
        EXPECT_LE(std::llabs(area.top - want.top), slack) << c.keywords << " top " << area.top;
        EXPECT_LE(std::llabs(area.right - want.right), slack) << c.keywords << " right " << area.right;
        EXPECT_LE(std::llabs(area.bottom - want.bottom), slack) << c.keywords << " bottom " << area.bottom;
        uint8_t paper = 0, few = 0;
        ni = ThresholdBlock(static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height),
                            static_cast<uint16_t>(c.dpi), bits);
        ASSERT_EQ(GetMean(image.data.data(), ni.InImage.Pixel, ni.InImage.Line, ni.InImage.Pixel, &paper,
                          &few, &ni),
                  0);
        if (c.paper >= 0) {
            EXPECT_LE(std::abs(paper - c.paper), 1) << c.keywords << " paper level " << int{paper};
            EXPECT_EQ(few, 1) << c.keywords;
        }
    }
}

// The paper-area cases of plain pages at 200 dpi (step 4), 400 x 300 pixels: 100 x 75 samples.
TEST(PaperArea, PlainPages) {
    constexpr uint32_t w = 400, h = 300;
    auto frame = [](uint32_t x, uint32_t y, uint32_t d) {
        return x < d || x >= w - d || y < d || y >= h - d;
    };
    const struct {
        const char* what;
        std::function<int(uint32_t, uint32_t)> level;
        PaperArea want;
        int paper, fewDark;
    } cases[] = {
        // Backing 0: no peeling, the whole page, the mean of every sample.
        {"black frame",
         [&](uint32_t x, uint32_t y) { return frame(x, y, 20) ? 0 : 240; },
         {0, 0, w, h},
         90 * 65 * 240 / 7500,
         0},
        // Both brighter than 250: every pair is outside [128, 250].
        {"white on white",
         [&](uint32_t x, uint32_t y) { return frame(x, y, 4) ? 255 : 252; },
         {0, 0, 99 * 4, 74 * 4},
         252,
         1},
        // Within the backing band everywhere: all of it is peeled, an empty area.
        {"uniform gray",
         [](uint32_t x, uint32_t y) { return 58 + static_cast<int>((x / 4 + 3 * (y / 4)) % 5); },
         {0, 0, w, h},
         0,
         1},
        // Gray 60 around paper 230 holding a larger block of 62: the main peak lies within 9 of the backing,
        // so the peeling is dropped, with the whole page and the mean of every sample.
        {"peak at the backing level",
         [&](uint32_t x, uint32_t y) {
             if (frame(x, y, 20)) return 60;
             return x >= 60 && x < 340 && y >= 60 && y < 240 ? 62 : 230;
         },
         {0, 0, w, h},
         (1650 * 60 + 2700 * 230 + 3150 * 62) / 7500,
         0},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> src(w * h);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) src[y * w + x] = static_cast<uint8_t>(c.level(x, y));
        }
        NIDATA ni = ThresholdBlock(w, h, 200);
        std::vector<uint8_t> buffer((h / 2 + 1) * (w / 2 + 1));
        PaperArea area{};
        int peaks[10], valleys[11];
        g_nDyThreshold = 20;
        ASSERT_EQ(DetectPaperEdge(src.data(), buffer.data(), &ni, w, h, 2, &area, 0, peaks, valleys), 0)
            << c.what;
        EXPECT_EQ(area.left, c.want.left) << c.what;
        EXPECT_EQ(area.top, c.want.top) << c.what;
        EXPECT_EQ(area.right, c.want.right) << c.what;
        EXPECT_EQ(area.bottom, c.want.bottom) << c.what;
        ni = ThresholdBlock(w, h, 200);
        uint8_t paper = 0, few = 0;
        ASSERT_EQ(GetMean(src.data(), w, h, w, &paper, &few, &ni), 0);
        EXPECT_EQ(paper, c.paper) << c.what;
        EXPECT_EQ(few, c.fewDark) << c.what;
    }
}

// A sample of 128 is kept apart from the backing mark: 127 in the sample plane, the page unchanged.
TEST(PaperArea, SampleOf128) {
    std::vector<uint8_t> src(64 * 32, 128);
    NIDATA ni = ThresholdBlock(64, 32, 150);
    std::vector<uint8_t> buffer(33 * 65, 0);
    PaperArea area{};
    int peaks[10], valleys[11];
    ASSERT_EQ(DetectPaperEdge(src.data(), buffer.data(), &ni, 64, 32, 1, &area, 0, peaks, valleys), 0);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 32 * 16, [](uint8_t v) { return v == 127; }));
    EXPECT_TRUE(std::all_of(src.begin(), src.end(), [](uint8_t v) { return v == 128; }));
}

// Peaks of designed histograms: bumps of the given height and half-width at given levels.
TEST(PaperArea, HistogramPeaks) {
    struct Bump {
        int level;
        uint64_t height;
        int half;
    };
    const struct {
        const char* what;
        std::vector<Bump> bumps;
        std::vector<int> want;  // kept peaks, each within 2 levels
        int main;
    } cases[] = {
        {"ink and paper", {{40, 60, 6}, {200, 900, 8}}, {40, 200}, 1},
        {"three modes", {{30, 500, 5}, {120, 200, 6}, {230, 2000, 4}}, {30, 120, 230}, 2},
        {"one mode", {{128, 400, 10}}, {128}, 0},
        // Fewer than 1000 samples: q = 0, every valley counts.
        {"few samples", {{60, 50, 2}, {180, 30, 2}}, {60, 180}, 0},
        // A peak above 254 ends the search uncounted.
        {"white only", {{255, 1000, 0}}, {}, 0},
        {"empty", {}, {}, 0},
    };
    for (const auto& c : cases) {
        uint64_t histogram[257] = {};
        uint64_t n = 0;
        for (const Bump& b : c.bumps) {
            for (int d = -b.half; d <= b.half; ++d) {
                const int v = b.level + d;
                if (v < 0 || v > 255) continue;
                const uint64_t count = b.height * static_cast<uint64_t>(b.half + 1 - std::abs(d)) /
                                       static_cast<uint64_t>(b.half + 1);
                histogram[v] += count;
                n += count;
            }
        }
        int peaks[10], valleys[11], mainPeak = -1;
        const int k = FindHistogramPeaks(histogram, n, peaks, valleys, &mainPeak);
        ASSERT_EQ(k, static_cast<int>(c.want.size())) << c.what;
        for (int i = 0; i < k; ++i) {
            EXPECT_LE(std::abs(peaks[i] - c.want[i]), 2) << c.what << " peak " << i << " at " << peaks[i];
            EXPECT_GT(valleys[i], peaks[i]) << c.what;
            if (i + 1 < k) {
                EXPECT_LT(valleys[i], peaks[i + 1]) << c.what;
            }
        }
        EXPECT_EQ(mainPeak, c.main) << c.what;
    }
}

}  // namespace
