// The histogram plot, read back from its dump: bars, peak and valley crosses, and a black plot without peaks.
#include <gtest/gtest.h>

#include <vector>

#include "DebugWord.h"
#include "TempDir.h"
#include "TiffRead.h"
#include "toolkit/ikToolkit.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

Rgb At(const TiffImage& t, int x, int y) {
    const auto& row = t.rows[size_t(y)];
    return {row[size_t(3 * x)], row[size_t(3 * x + 1)], row[size_t(3 * x + 2)]};
}

TiffImage Plot(const int32_t* histogram) {
    TempDir dir;
    ScopedDebugWord word(kDebugImageDump | 1, dir.path().c_str());
    EXPECT_EQ(ikPlotHistogram(histogram, "plot.tif"), 0);
    return ReadTiff(dir.file("plot.tif"));
}

TEST(ToolkitPlot, BarsAndCrosses) {
    // One peak of 100 at bin 100 falling to 20 at 90 and 110, flat beyond.
    int32_t h[256];
    for (int k = 0; k < 256; ++k) h[k] = 20;
    for (int k = 91; k < 110; ++k) h[k] = 100 - 8 * (k > 100 ? k - 100 : 100 - k);
    const TiffImage t = Plot(h);
    ASSERT_TRUE(t.ok);
    ASSERT_EQ(t.width, 256u);
    ASSERT_EQ(t.height, 256u);
    const Rgb white{255, 255, 255}, black{0, 0, 0}, red{255, 0, 0};
    // Bin 20 of 100 gives a bar 51 high: rows 255 up to 205.
    EXPECT_EQ(At(t, 30, 255), white);
    EXPECT_EQ(At(t, 30, 205), white);
    EXPECT_EQ(At(t, 30, 204), black);
    // The peak's cross at height 256: its vertical arm over rows 253 − 256 to 259 − 256 (0 to 3 shown), its
    // horizontal arm in row 0 over columns 97 to 103.
    EXPECT_EQ(At(t, 100, 0), red);
    EXPECT_EQ(At(t, 97, 0), red);
    EXPECT_EQ(At(t, 103, 0), red);
    EXPECT_EQ(At(t, 100, 3), red);
    // The left valley (green) and the right one (cyan) at height 51, the middles of the flat runs.
    bool green = false, cyan = false;
    for (int x = 0; x < 256; ++x) {
        green |= At(t, x, 256 - 51) == Rgb{0, 255, 0};
        cyan |= At(t, x, 256 - 51) == Rgb{0, 255, 255};
    }
    EXPECT_TRUE(green);
    EXPECT_TRUE(cyan);
}

TEST(ToolkitPlot, WithoutPeaksBlack) {
    int32_t h[256] = {};
    const TiffImage t = Plot(h);
    ASSERT_TRUE(t.ok);
    for (int y = 0; y < 256; y += 15)
        for (int x = 0; x < 256; x += 15) EXPECT_EQ(At(t, x, y), (Rgb{0, 0, 0}));
}

}  // namespace
