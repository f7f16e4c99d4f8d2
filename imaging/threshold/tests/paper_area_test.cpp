// The paper area and paper level of synthetic pages on light and gray backings that the edge scan
// tells from the paper (a backing band clear of the paper level).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Config.h"
#include "DynamicThreshold.h"
#include "Pnm.h"
#include "TempDir.h"
#include "ThresholdBlock.h"

namespace {

// A document of 3 x 2 inch at (0.5, 0.5) inch on a page of 4 x 3 inch: the area within 2 samples of its
// box, the paper level within 1 of the paper.
TEST(PaperArea, FoundOnLightAndGrayBackings) {
    const struct {
        int dpi;
        const char* keywords;
        int paper;
    } cases[] = {
        {200, "background=180 noise=3 paper=240", 240},  {300, "background=250 noise=5 paper=200", 200},
        {600, "background=250 noise=4 paper=205", 205},  {300, "background=180 noise=4 paper=240", 240},
        {1200, "background=245 noise=6 paper=190", 190},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string page = dir.file("page.pnm");
        const std::string command = std::string(SYNTH_PAGE) + " dpi=" + std::to_string(c.dpi) +
                                    " size=4x3 doc=3x2 offset=0.5x0.5 seed=36 mode=gray8 " + c.keywords +
                                    " --out " + page + " > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        PnmImage image;
        ASSERT_TRUE(ReadPnm(page, &image));
        NIDATA ni = ThresholdBlock(static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height),
                                   static_cast<uint16_t>(c.dpi));
        const int factor = c.dpi < 250 ? 2 : c.dpi < 450 ? 3 : 4;
        const int s = 2 * factor;
        std::vector<uint8_t> buffer((image.height / factor + 1) * (image.width / factor + 1));
        PaperArea area{};
        int peaks[10], valleys[11];
        g_nDyThreshold = 20;
        ASSERT_EQ(DetectPaperEdge(image.data.data(), buffer.data(), &ni, image.width, image.height, factor,
                                  &area, 0, peaks, valleys),
                  0);
        const int64_t x0 = c.dpi / 2, y0 = c.dpi / 2, x1 = c.dpi * 7 / 2, y1 = c.dpi * 5 / 2;
        EXPECT_LE(std::llabs(area.left - x0), 2 * s) << c.keywords << " left " << area.left;
        EXPECT_LE(std::llabs(area.top - y0), 2 * s) << c.keywords << " top " << area.top;
        EXPECT_LE(std::llabs(area.right - x1), 2 * s) << c.keywords << " right " << area.right;
        EXPECT_LE(std::llabs(area.bottom - y1), 2 * s) << c.keywords << " bottom " << area.bottom;
        uint8_t paper = 0, few = 0;
        ni = ThresholdBlock(static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height),
                            static_cast<uint16_t>(c.dpi));
        ASSERT_EQ(GetMean(image.data.data(), ni.InImage.Pixel, ni.InImage.Line, ni.InImage.Pixel, &paper,
                          &few, &ni),
                  0);
        EXPECT_LE(std::abs(paper - c.paper), 1) << c.keywords << " paper level " << int{paper};
        EXPECT_EQ(few, 1);
    }
}

}  // namespace
