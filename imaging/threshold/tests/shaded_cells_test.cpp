// lThreshold on generated pages of text over shaded cells and tinted blocks against Leptonica's Sauvola
// binarisation and ImageMagick's local adaptive threshold (-lat) on the same pages: black pixels inside the
// cells where the ink mask has no ink (false ink, per cent of the cells' paper), the text's ink kept, and
// Tesseract's character error on the tinted pages against their known text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ShadedPages.h"

namespace {

using namespace shaded;

struct Case {
    const char* name;
    int dpi;
    std::vector<Block> blocks;
    const char* ink;
    bool tinted;  // text over tinted blocks, read by Tesseract
};

// Shaded cells of every level from 120 to 200 in steps of 20 and text blocks tinted in red, green and blue,
// at 200 and 300 dpi; text in black, in a near black (ink 20) and in a faint gray.
const Case kCases[] = {
    {"cells 120 140 160, 200 dpi", 200, kDarkCells, "0", false},
    {"cells 120 140 160, ink 20, 300 dpi", 300, kDarkCells, "20", false},
    {"cells 120 140 160, faint text, 200 dpi", 200, kDarkCells, "110", false},
    {"cells 180 200, faint text, 300 dpi", 300, kLightCells, "120", false},
    {"tinted blocks, 300 dpi", 300, kTintedBlocks, "0", true},
    {"cells 150, tinted blue, faint text, 200 dpi", 200, kCellAndTint, "110", true},
};

TEST(ShadedCells, FalseInkAgainstSauvolaAndLat) {
    const std::string folder =
        std::filesystem::temp_directory_path() / ("shaded-cells-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (const Case& c : kCases) {
        const Page p = Render(c.dpi, c.blocks, c.ink);
        ASSERT_GT(p.w, 0) << c.name;
        const Bits ours = Ours(p), sauvola = Sauvola(p), lat = Lat(p, folder, IMAGEMAGICK_CONVERT);
        ASSERT_FALSE(ours.empty() || sauvola.empty() || lat.empty()) << c.name;
        const Figures o = Measure(p, ours), s = Measure(p, sauvola), l = Measure(p, lat);
        std::printf(
            "%-44s false ink %5.2f %% (Sauvola %5.2f, -lat %5.2f)  ink kept %5.1f %% (%5.1f, %5.1f)\n",
            c.name, o.falseInk, s.falseInk, l.falseInk, o.kept, s.kept, l.kept);
        EXPECT_LE(o.falseInk, std::min(s.falseInk, l.falseInk) + 0.5) << c.name;
        EXPECT_GE(o.kept, 97.0) << c.name;
    }
    std::filesystem::remove_all(folder);
}

TEST(ShadedCells, TintedTextReadsAsWellAsSauvolaAndLat) {
    const std::string folder =
        std::filesystem::temp_directory_path() / ("tinted-read-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (const Case& c : kCases) {
        if (!c.tinted) continue;
        const Page p = Render(c.dpi, c.blocks, c.ink);
        ASSERT_GT(p.w, 0) << c.name;
        ASSERT_FALSE(p.text.empty()) << c.name;
        const Bits ours = Ours(p), sauvola = Sauvola(p), lat = Lat(p, folder, IMAGEMAGICK_CONVERT);
        ASSERT_FALSE(ours.empty() || sauvola.empty() || lat.empty()) << c.name;
        const double o = ReadError(p, ours, folder, TESSERACT), s = ReadError(p, sauvola, folder, TESSERACT),
                     l = ReadError(p, lat, folder, TESSERACT);
        std::printf("%-44s Tesseract CER %6.2f %% (Sauvola %6.2f, -lat %6.2f)\n", c.name, 100 * o, 100 * s,
                    100 * l);
        EXPECT_LE(o, std::min(s, l) + 0.005) << c.name;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
