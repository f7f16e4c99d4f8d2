// Line-pair backgrounds from the synthetic page generator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SynthPage.h"
#include "crop/CDCGetBackground.h"

namespace {

// Passes the size and the bytes per pixel back through the pointers. The tests use w * bytes as
// the row step, so the rows must come without padding.
std::vector<uint8_t> Render(const std::vector<std::string>& keywords, int64_t* w, int64_t* h, int* bytes) {
    auto page = synth::Page::FromKeywords(keywords);
    const auto& g = page->geometry();
    *w = g.width;
    *h = g.height;
    *bytes = g.mode == synth::Mode::Rgb8 ? 3 : 1;
    std::vector<uint8_t> px(page->BytesPerRow() * g.height);
    page->ReadRows(g.height, px.data());
    return px;
}

TEST(LinePairSynth, DensePairsAreFoundAndMeasured) {
    // Pairs every 4 pixels, 2 apart: dark columns x = 0 and 2 mod 4 across the page.
    std::string pairs = "linepairs=";
    // The 150 entries from 0 to 596 cover the 600 columns that 2 in give at 300 dpi; only the
    // first goes without a comma.
    for (int x = 0; x < 600; x += 4) pairs += (x ? "," : "") + std::to_string(x) + "px";
    for (const char* mode : {"gray8", "rgb8"}) {
        int64_t w = 0, h = 0;
        int bytes = 0;
        const auto px = Render(
            {"dpi=300", "size=2x0.3", std::string("mode=") + mode, "background=200", pairs, "pairgap=2"}, &w,
            &h, &bytes);
        int flag = 0;
        ASSERT_EQ(cdcIsLinePairsBGImage(px.data(), 8, bytes, 0, w, h, w * bytes, 300, 300, &flag), 1) << mode;
        EXPECT_EQ(flag, 1) << mode;
        // Zeroed because the measuring call adds into the line.
        std::vector<int32_t> line(static_cast<size_t>(w), 0);
        ASSERT_EQ(
            cdcGetLinePairsBackground(line.data(), w, px.data(), 8, bytes, 0, h, w * bytes, 300, 300, 0, h),
            1);
        // Even columns carry the dark lines at 5, odd ones the background of 200.
        for (int64_t x = 0; x < 40; ++x)
            EXPECT_EQ(line[static_cast<size_t>(x)], x % 2 ? 200 : 5) << mode << " " << x;
        // The plain background of the same page is no line pair.
        const auto plain =
            Render({"dpi=300", "size=2x0.3", std::string("mode=") + mode, "background=200", "noise=3"}, &w,
                   &h, &bytes);
        // The flag still holds 1 from the dense page, so a 0 afterwards is this call's own answer.
        // The result 1 says only that the check ran.
        ASSERT_EQ(cdcIsLinePairsBGImage(plain.data(), 8, bytes, 0, w, h, w * bytes, 300, 300, &flag), 1);
        EXPECT_EQ(flag, 0) << mode;
    }
}

}  // namespace
