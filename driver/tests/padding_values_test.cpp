/*
 * Checks how the six padding bytes, three for the front and then three for the rear, are derived
 * from a background raster or, where none applies, from the gamma tables. Raster and Gamma build
 * inputs whose right answer is known in advance. The table test fills a PaddingInputs for each
 * case and calls CountPaddingValues directly. The last test goes through CountingPaddingValues,
 * which takes its inputs from a scanner record and the scanner behind it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "job/Background.h"

namespace {

using Values = std::array<uint8_t, 6>;

// Raster lines of `pixels` bytes per channel: the middle half of each run holds `middle[k]`, the
// outer quarters 0 or 255, so that a mean over the wrong bytes shows.
std::vector<uint8_t> Raster(uint32_t pixels, std::vector<uint8_t> middle) {
    // Channels follow one another as whole runs, not interleaved by pixel: three values at 8
    // pixels give 24 bytes, with the second channel starting at byte 8.
    std::vector<uint8_t> r;
    for (uint8_t m : middle) {
        for (uint32_t l = 0; l < pixels; ++l) {
            // Integer division sets the quarters: 8 pixels give outer bytes 0, 1, 6 and 7, and 301
            // pixels give 75 on each side of a middle of 151. With m = 100 and 8 pixels, a mean
            // over the whole run would be 113, not 100.
            const bool outer = l < pixels / 4 || l >= pixels - pixels / 4;
            r.push_back(outer ? (l % 2 == 0 ? 0 : 255) : m);
        }
    }
    return r;
}

// Eight tables of `entries` bytes; front table t answers `level` with out[t].
std::vector<uint8_t> Gamma(uint32_t entries, uint32_t level, std::array<uint8_t, 4> out) {
    // The filler 0x77 also covers the four rear tables, so a read at a wrong level or from the
    // rear group gives 119, which no case expects.
    std::vector<uint8_t> g(8 * entries, 0x77);
    for (uint32_t t = 0; t < 4; ++t) g[t * entries + level] = out[t];
    return g;
}

// One row of the table test. method is what the caller asked for and deviceMethod what the device
// runs; they differ when a caller wants one side from a duplex device.
struct Case {
    const char* name;
    uint32_t mode, method, deviceMethod;
    uint16_t compression;
    uint8_t filter;
    uint32_t pixels;
    std::vector<uint8_t> raster;  // empty: none
    std::vector<uint8_t> gamma;
    bool invert;
    Values want;
};

TEST(PaddingValues, FromRasterOrGamma) {
    const std::vector<uint8_t> gamma256 = Gamma(256, 220, {9, 60, 120, 180});
    // Gray here is (100 + 3 x 100 + 2 x 100) / 6 = 100, below 128, while gamma256 gives 130, above
    // it. The binary modes therefore expect opposite values from the two stores.
    const std::vector<uint8_t> dark = Gamma(256, 220, {9, 100, 100, 100});
    std::vector<uint8_t> duplex = Raster(8, {40, 50, 60});
    const std::vector<uint8_t> rear = Raster(8, {70, 80, 90});
    // Both sides share one buffer, front first: 24 bytes each, so the rear begins at byte 24.
    duplex.insert(duplex.end(), rear.begin(), rear.end());
    // With a raster, a simplex caller's rear bytes stay at 220, while values from gamma are
    // written to both sides. A raster of one or zero pixels does not fall back to gamma: all six
    // bytes stay at the default.
    const Case cases[] = {
        {"gray raster: middle half only",
         2,
         1,
         1,
         0,
         0,
         8,
         Raster(8, {100}),
         gamma256,
         false,
         {100, 220, 220, 220, 220, 220}},
        {"odd width of white stays white",
         2,
         1,
         1,
         0,
         0,
         301,
         Raster(301, {255}),
         gamma256,
         false,
         {255, 220, 220, 220, 220, 220}},
        {"colour raster",
         4,
         1,
         1,
         0,
         0,
         12,
         Raster(12, {10, 20, 30}),
         gamma256,
         false,
         {10, 20, 30, 220, 220, 220}},
        {"YCC raster has one channel",
         0x1000004,
         1,
         1,
         0,
         0,
         8,
         Raster(8, {66, 1, 2}),
         gamma256,
         false,
         {66, 220, 220, 220, 220, 220}},
        {"duplex caller: both sides", 4, 4, 4, 0, 0, 8, duplex, gamma256, false, {40, 50, 60, 70, 80, 90}},
        {"rear only on a duplex device",
         4,
         5,
         4,
         0,
         0,
         8,
         Raster(8, {40, 50, 60}),
         gamma256,
         false,
         {40, 50, 60, 40, 50, 60}},
        {"one pixel: defaults kept",
         2,
         1,
         1,
         0,
         0,
         1,
         Raster(1, {7}),
         gamma256,
         false,
         {220, 220, 220, 220, 220, 220}},
        {"zero pixels: defaults kept",
         4,
         1,
         1,
         0,
         0,
         0,
         std::vector<uint8_t>(6, 7),
         gamma256,
         false,
         {220, 220, 220, 220, 220, 220}},
        {"colour raster shorter than three channels",
         4,
         1,
         1,
         0,
         0,
         8,
         Raster(8, {33, 44}),
         gamma256,
         false,
         {33, 44, 220, 220, 220, 220}},
        // (60 + 3 x 120 + 2 x 180) / 6 = 130
        {"gray from gamma, no filter", 2, 1, 1, 0, 0, 8, {}, gamma256, false, {130, 220, 220, 130, 220, 220}},
        {"gray from gamma through blue",
         2,
         1,
         1,
         0,
         3,
         8,
         {},
         gamma256,
         false,
         {180, 220, 220, 180, 220, 220}},
        {"compressed gray ignores the raster",
         2,
         1,
         1,
         0x84,
         2,
         8,
         Raster(8, {5}),
         gamma256,
         false,
         {120, 220, 220, 120, 220, 220}},
        {"colour from gamma", 4, 1, 1, 0, 0, 8, {}, gamma256, false, {60, 120, 180, 60, 120, 180}},
        {"IR from gamma", 6, 1, 1, 0, 1, 8, {}, gamma256, false, {60, 128, 128, 60, 128, 128}},
        {"UV from gamma", 7, 1, 1, 0, 0, 8, {}, gamma256, false, {0, 0, 0, 0, 0, 0}},
        {"lineart on a gray background",
         0,
         1,
         1,
         0,
         0,
         8,
         Raster(8, {5}),
         gamma256,
         false,
         {0, 220, 220, 0, 220, 220}},
        {"lineart, feature 59", 3, 1, 1, 0, 0, 8, {}, gamma256, true, {0xFF, 220, 220, 0xFF, 220, 220}},
        {"halftone on a dark background",
         1,
         1,
         1,
         0,
         0,
         8,
         {},
         dark,
         false,
         {0xFF, 220, 220, 0xFF, 220, 220}},
        {"16-bit tables read at 440",
         2,
         1,
         1,
         0,
         2,
         8,
         {},
         Gamma(512, 440, {0, 0, 99, 0}),
         false,
         {99, 220, 220, 99, 220, 220}},
        {"16-bit colour tables read at 220",
         4,
         1,
         1,
         0,
         0,
         8,
         {},
         Gamma(512, 220, {0, 1, 2, 3}),
         false,
         {1, 2, 3, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PaddingInputs in{};
        in.caller.ScanMode = c.mode;
        in.caller.ScanMethod = static_cast<uint16_t>(c.method);
        in.caller.Compression = c.compression;
        in.caller.ColorFilter = c.filter;
        in.deviceScanMethod = c.deviceMethod;
        // A null raster, not an empty one, is what selects the gamma tables.
        in.raster = c.raster.empty() ? nullptr : c.raster.data();
        // Only method 4 has both sides in the buffer: its 48 bytes make 24 per side. Method 5
        // brings one side even on a duplex device, so its size is not halved.
        in.rasterSizeOneSide = static_cast<uint32_t>(c.method == 4 ? c.raster.size() / 2 : c.raster.size());
        in.rasterPixels = c.pixels;
        in.gammaStore = c.gamma.data();
        // A group is the four tables of one side, half the store: 1024 bytes for 256-byte tables
        // and 2048 for 512-byte ones.
        in.gammaGroupSize = static_cast<uint32_t>(c.gamma.size() / 2);
        in.invertBinary = c.invert;
        Values v;
        // The call leaves some entries untouched, so the array needs its defaults beforehand;
        // otherwise those entries would compare as garbage.
        v.fill(kDefaultPaddingValue);
        CountPaddingValues(in, v.data());
        EXPECT_EQ(v, c.want);
    }
}

TEST(PaddingValues, RecordTakesRasterAndFeature) {
    const Device_Features invert[] = {59, 0};
    std::unique_ptr<CScanner> scanner(new CScanner(invert));
    CScannerManagerScannerItem item{};
    item.pScanner = scanner.get();
    memset(item.byPaddingValue, kDefaultPaddingValue, sizeof item.byPaddingValue);
    // Equal values in tables 1 to 3 keep gray at 200 whatever the weights, and the 0 in table 0
    // would show if that table were read instead.
    std::vector<uint8_t> gamma = Gamma(256, 220, {0, 200, 200, 200});
    item.pGammaStore = gamma.data();
    item.wGammaGroupSize = 1024;
    scanner->APScanParameter.Ver200.ScanMode = 0;
    EXPECT_EQ(CountingPaddingValues(&item), 1);
    EXPECT_EQ(item.byPaddingValue[0], 0xFF);  // 200 is above 128: 0, inverted
    EXPECT_EQ(item.byPaddingValue[3], 0xFF);

    std::vector<uint8_t> raster = Raster(16, {140});
    item.pBackgroundBuffer = raster.data();
    item.dwBackgroundLength = static_cast<uint32_t>(raster.size());
    item.dwBackgroundPixels = 16;
    scanner->APScanParameter.Ver200.ScanMode = 2;
    // The record is not refilled between the two calls, so the rear bytes still hold the 0xFF that
    // the gamma pass wrote.
    EXPECT_EQ(CountingPaddingValues(&item), 1);
    EXPECT_EQ(item.byPaddingValue[0], 140);
    EXPECT_EQ(item.byPaddingValue[3], 0xFF);  // a simplex caller's rear values stay
    // raster is declared after item and so destroyed before it; clearing the pointer keeps the
    // record from outliving the buffer it borrows.
    item.pBackgroundBuffer = nullptr;
}

}  // namespace
