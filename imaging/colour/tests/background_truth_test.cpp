// Background smoothing through BackgroundProcess on generated pages of textured paper with text and a
// photo: the mean change of the photo's pixels and of the text's ink pixels at every sensitivity, with the
// settings the backend gives it (with and without hatch removal), and the paper evened out.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "BackgroundTruthPages.h"

namespace {

using namespace backgroundtruth;

struct Case {
    const char* name;
    const char* mode;
    int dpi;
    const char* paper;
    int texture;
};

const Case kCases[] = {
    {"gray textured 215, 200 dpi", "gray8", 200, "215", 6},
    {"gray deeply textured 215, 200 dpi", "gray8", 200, "215", 9},
    {"colour textured cream, 300 dpi", "rgb8", 300, "240,230,200", 5},
};

TEST(BackgroundTruth, PhotoAndTextUnchanged) {
    for (const Case& c : kCases) {
        const Page p = Render(c.mode, c.dpi, c.paper, c.texture);
        ASSERT_GT(p.w, 0) << c.name;
        for (int s = 0; s <= 4; ++s) {
            for (bool hatch : {false, true}) {
                const std::vector<uint8_t> out = Smooth(p, s, hatch);
                ASSERT_FALSE(out.empty()) << c.name << " " << s;
                const Change d = Measure(p, out);
                const double paper = PaperDeviation(p, out);
                std::printf("%-32s sensitivity %d hatch %d: photo %5.2f text %5.2f paper %5.2f -> %5.2f\n",
                            c.name, s, int(hatch), d.photo, d.text, PaperDeviation(p, p.px), paper);
                EXPECT_LE(d.text, 2.0) << c.name << " " << s << " " << hatch;
                EXPECT_LE(d.photo, 2.0) << c.name << " " << s << " " << hatch;
                EXPECT_LE(2 * paper, PaperDeviation(p, p.px)) << c.name << " " << s << " " << hatch;
            }
        }
    }
}

}  // namespace
