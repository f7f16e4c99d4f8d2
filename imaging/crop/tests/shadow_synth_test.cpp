// Shadow bands of known width along the borders of synthetic documents.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "SynthWorkingImage.h"
#include "crop/CDCCropping.h"

namespace {

// One band along one border: side is t, b, l or r, depth goes unchanged into the shadow keyword,
// and dpi is the resolution of the synthetic page, not of the working image.
struct ShadowCase {
    const char* side;
    double width;  // inches
    int depth, dpi;
};

class ShadowSynth : public ::testing::TestWithParam<ShadowCase> {};

// Starts the detector on the band's outer edge and compares the width it reports with the true
// one. Inches are multiplied by 100 whatever the page's dpi, because the working image has 100
// pixels to the inch.
TEST_P(ShadowSynth, WidthWithinAWorkingPixel) {
    const ShadowCase& c = GetParam();
    char shadow[64];
    std::snprintf(shadow, sizeof shadow, "shadow=%s,%.3f,%d", c.side, c.width, c.depth);
    // The document's upright box: 0.5 .. 3.5 in across, 0.7 .. 4.2 in down.
    // Width 0: no shadow, the line on the document's edge.
    std::vector<std::string> keywords = {"dpi=" + std::to_string(c.dpi),
                                         "size=4x5",
                                         "background=200",
                                         "paper=240",
                                         "doc=3x3.5",
                                         "offset=0.5x0.7",
                                         "text=latin",
                                         "lines=6",
                                         "seed=5"};
    if (c.width > 0) keywords.push_back(shadow);
    SynthWorking work;
    ASSERT_TRUE(work.Build(keywords, 200, 6));
    const int64_t W = work.info.SampleWidth, H = work.info.SampleHeight;
    const uint8_t* lum = work.lum.data();
    // 0.06 in gives 6. A plain cast could lose a pixel when the product lands just below a whole
    // number.
    const int want = static_cast<int>(std::lround(c.width * 100));
    int width = 1;
    // Comparing the const char* itself with == would compare addresses, not letters.
    const std::string s = c.side;
    if (s == "t" || s == "b") {
        // The border line on the shadow's outer side, the columns along the middle of the border.
        const int j =
            static_cast<int>(std::lround(s == "t" ? (0.7 - c.width) * 100 : (4.2 + c.width) * 100)) -
            (s == "b" ? 1 : 0);
        // A top band of 0.04 in puts the line on row 66, four above the paper's first row 70. A
        // bottom band of 0.03 in ends at 423, an exclusive bound, so its outermost row is 422. The
        // skew table is indexed by column and stays 0 for an upright page.
        std::vector<int> columns, skew(static_cast<size_t>(W), 0);
        for (int x = 80; x < 320; ++x) columns.push_back(x);
        ASSERT_EQ(cdcDetectShadowTB(s == "t" ? 1 : -1, &width, lum, W, H, W, static_cast<int>(columns.size()),
                                    j, columns.data(), skew.data(), 8, 8, 8, 5, 4, s == "t" ? 4 : 6,
                                    s == "t" ? 6 : 4, 10, 18, 16, 40, 3),
                  1);
    } else {
        const int col =
            static_cast<int>(std::lround(s == "l" ? (0.5 - c.width) * 100 : (3.5 + c.width) * 100)) -
            (s == "r" ? 1 : 0);
        std::vector<int> rows, skew(static_cast<size_t>(H), 0);
        // The paper spans rows 70 to 420, so these rows keep clear of both corners and cross only
        // the side border.
        for (int y = 100; y < 390; ++y) rows.push_back(y);
        ASSERT_EQ(cdcDetectShadowLR(s == "l" ? 1 : -1, 0, &width, lum, W, H, W, static_cast<int>(rows.size()),
                                    col, rows.data(), skew.data(), 8, 24, 8, 2, 4, 4, 18, 16, 40),
                  1);
    }
    std::printf("%s %.2f in depth %d at %d dpi: width %d\n", c.side, c.width, c.depth, c.dpi, -width);
    // The detector gives widths as zero or negative numbers, hence the sign change.
    EXPECT_NEAR(-width, want, 1) << c.side << " " << c.width << " in, depth " << c.depth << " at " << c.dpi;
}

INSTANTIATE_TEST_SUITE_P(Bands, ShadowSynth,
                         ::testing::Values(ShadowCase{"t", 0.02, 60, 300}, ShadowCase{"t", 0.04, 80, 300},
                                           ShadowCase{"t", 0.06, 100, 200}, ShadowCase{"b", 0.03, 80, 300},
                                           ShadowCase{"b", 0.06, 90, 200}, ShadowCase{"l", 0.02, 80, 300},
                                           ShadowCase{"l", 0.05, 100, 300}, ShadowCase{"r", 0.04, 80, 200},
                                           ShadowCase{"r", 0.06, 100, 300}, ShadowCase{"t", 0, 0, 300},
                                           ShadowCase{"l", 0, 0, 200}));

}  // namespace
