/*
 * Checks how a vendor and product ID select a series and a group, how these change the detection
 * switches and the background record, and where the uniform tail of a strip is cut. The fixture
 * installs a table of invented rows and keeps a pointer to the shared background record, which the
 * tests fill before a call and read back after it. As the table is set for the whole library, the
 * fixture takes it out again at the end. The scan-area tests use neither table nor record.
 */
#include <gtest/gtest.h>

#include <vector>

#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCInfoSettings.h"
#include "crop/CDCModelRow.h"
#include "orlix_usb_ids.h"

namespace {

// Invented rows: vendor 0x7A01 is the maker, 0x7A02 partner B.
constexpr uint16_t kMaker = 0x7A01, kPartnerB = 0x7A02;
// The values are vendor, product, series and group: product 0x0702, for example, has series 7 and
// group 1.
const CDCModelRow kRows[] = {
    {kMaker, 0x0101, 1, 0},    {kMaker, 0x0102, 1, 3},    {kMaker, 0x0401, 4, 0}, {kMaker, 0x0501, 5, 0},
    {kMaker, 0x0701, 7, 0},    {kMaker, 0x0702, 7, 1},    {kMaker, 0x0901, 9, 0}, {kMaker, 0x1001, 10, 2},
    {kPartnerB, 0x0601, 6, 4}, {kPartnerB, 0x0602, 6, 5},
};

class Model : public ::testing::Test {
  protected:
    // The reset comes first and the pointer is fetched last, so bg_ belongs to the state the test
    // will work on.
    Model() {
        cdcResetCDC();
        cdcSetModelTable(kRows, sizeof kRows / sizeof kRows[0]);
        bg_ = cdcGetBackgroundInfo();
    }
    // Without this the invented rows would stay installed for tests outside the fixture, such as
    // the one on the shipped models.
    ~Model() override {
        cdcSetModelTable(nullptr, 0);
        cdcResetCDC();
    }
    // Sets three fields only; the others keep what the test or an earlier call left in them.
    void Background(int level, bool found = true) {
        bg_->DoGetBackgroundA = found;
        bg_->BackgroundValA = level;
        bg_->BackgroundChrDiffA = 20;
    }
    // A -1 would show that no series was written; unknown IDs must give 0.
    static int Series(int vid, int pid) {
        int s = -1;
        cdcCheckSeries(vid, pid, &s);
        return s;
    }
    // The switches are taken by value, so the caller's own stay as they were and the changed ones
    // are returned, while the record behind bg_ is changed in place.
    CDCModelSwitches Check(uint16_t vid, uint16_t pid, int resX = 300, int resY = 300,
                           CDCModelSwitches sw = {}) {
        int series = 0;
        cdcCheckSeries(vid, pid, &series);
        cdcCheckModel(1, vid, pid, series, 0, 0, bg_, 8, 3, resX, resY, 0, 0, &sw);
        return sw;
    }
    CDCBackgroundInfo* bg_;
};

TEST_F(Model, SeriesOfInventedRowsAndUnknownIds) {
    EXPECT_EQ(Series(kMaker, 0x0701), 7);
    EXPECT_EQ(Series(kMaker, 0x1001), 10);
    EXPECT_EQ(Series(kPartnerB, 0x0602), 6);
    EXPECT_EQ(Series(kMaker, 0x0799), 0);
    // Vendor and product must match together: 0x0701 is a known product, but not under vendor
    // 0x1234.
    EXPECT_EQ(Series(0x1234, 0x0701), 0);
}

TEST(ModelShipped, ShippedModelsCarryNoSeries) {
    for (size_t i = 0; i < ORLIX_USB_MODEL_COUNT; ++i) {
        int s = -1;
        cdcCheckSeries(kOrlixUsbModels[i].vendorId, kOrlixUsbModels[i].productId, &s);
        EXPECT_EQ(s, 0) << kOrlixUsbModels[i].model;
    }
}

// One direction above the limit is enough, and 400 itself does not switch.
TEST_F(Model, ResolutionAbove400SetsPageMode) {
    Background(200);
    EXPECT_EQ(Check(0x1234, 1, 400, 400).IsPageMode, 0);
    EXPECT_EQ(Check(0x1234, 1, 401, 300).IsPageMode, 1);
    EXPECT_EQ(Check(0x1234, 1, 300, 401).IsPageMode, 1);
}

TEST_F(Model, NoBackgroundIsChromaticAndSeriesRulesApply) {
    Background(0, false);
    CDCModelSwitches in{};
    // Both switches start at 1, so a 0 in the result was set by the check.
    in.DoUseBackgroundChr = 1;
    in.DoUseBackgroundLum = 1;
    CDCModelSwitches out = Check(kMaker, 0x0501, 300, 300, in);
    EXPECT_EQ(out.DoUseBackgroundChr, 0);
    EXPECT_EQ(out.DoUseBackgroundLum, 0) << "series 5 without line pairs or mid level";
    EXPECT_DOUBLE_EQ(out.DetectSideRange, 0.4);
    out = Check(0x1234, 0x0501, 300, 300, in);
    EXPECT_EQ(out.DoUseBackgroundLum, 1) << "unknown IDs have no series rule";
    EXPECT_DOUBLE_EQ(out.DetectSideRange, 0.0);
}

TEST_F(Model, SideRangeAbove006ClearsSideDiff) {
    // The limit is strict: 0.06 keeps the side check and 0.061 clears it. The flag is set anew in
    // each turn because the call changes it in the shared record.
    for (double range : {0.06, 0.061}) {
        Background(30);
        bg_->DoDetectSideDiffA = 1;
        CDCModelSwitches in{};
        in.DetectSideRange = range;
        Check(0x1234, 1, 300, 300, in);
        EXPECT_EQ(bg_->DoDetectSideDiffA, range > 0.06 ? 0 : 1) << range;
    }
}

TEST_F(Model, GroupRules) {
    Background(200);
    CDCModelSwitches in{};
    in.DoDetectCornerTop = 1;
    // Both products are of series 7, so the difference comes from the group: 1 clears the corner
    // switch, 0 leaves it.
    EXPECT_EQ(Check(kMaker, 0x0702, 300, 300, in).DoDetectCornerTop, 0);
    EXPECT_EQ(Check(kMaker, 0x0701, 300, 300, in).DoDetectCornerTop, 1);
    CDCModelSwitches g2 = Check(kMaker, 0x1001, 300, 300, in);
    EXPECT_DOUBLE_EQ(g2.DetectSideRange, 0.4) << "series 10 on a bright background";
    EXPECT_EQ(g2.DoUseBackgroundChr, 1);
    bg_->DoDetectHorizontalA = 0;
    Check(kMaker, 0x0102);
    EXPECT_EQ(bg_->DoDetectHorizontalA, 1) << "group 3 without line pairs turns horizontal on";
    int lum = 0, chr = 0;
    cdcCheckModelBg(1, kPartnerB, 0x0601, 6, &lum, &chr);
    EXPECT_EQ(chr, 1);
    EXPECT_EQ(lum, 0);
    // Both variables carry over from the call before, which left lum at 0, so the 1 comes from
    // group 5.
    cdcCheckModelBg(1, kPartnerB, 0x0602, 6, &lum, &chr);
    EXPECT_EQ(lum, 1);
}

struct AdjustCase {
    int level, diff, vdiff;
    int diffOut, vdiffOut;
};

TEST_F(Model, Series7Adjust) {
    const AdjustCase cases[] = {
        {200, 30, 30, 24, 24},
        {200, 20, 20, 17, 17},
        {40, 40, 40, 34, 34},   // dark: no caps
        {200, 40, 40, 26, 24},  // caps
    };
    // On level 200 an input of 40 ends at the caps, 26 and 24. On level 40 it ends at 34 for both,
    // which is above either cap.
    for (const auto& c : cases) {
        Background(c.level);
        bg_->BackgroundLumDiffA = c.diff;
        bg_->BackgroundLumVDiffA = c.vdiff;
        cdcCheckModelBgAdjust(0, 1, kMaker, 0x0701, 7, 0, 0, bg_);
        EXPECT_EQ(bg_->BackgroundLumDiffA, c.diffOut) << c.level << "/" << c.diff;
        EXPECT_EQ(bg_->BackgroundLumVDiffA, c.vdiffOut) << c.level << "/" << c.vdiff;
    }
    Background(200);
    bg_->BackgroundLumDiffA = 10;
    bg_->BackgroundLumVDiffA = 10;
    // Series 1 raises small differences instead of lowering them: 10 and 10 become 32 and 35.
    cdcCheckModelBgAdjust(0, 1, kMaker, 0x0101, 1, 1, 0, bg_);
    EXPECT_EQ(bg_->BackgroundLumDiffA, 32);
    EXPECT_EQ(bg_->BackgroundLumVDiffA, 35);
}

// For partner B the types 0 and 64 become 25 and 63 stays. Product 0x0999 has no row, so the
// vendor alone is enough for that. Among these cases only 0x0601 clears pass.
TEST_F(Model, CarrierSheetTypeOfPartnerB) {
    const struct {
        uint16_t vid, pid;
        unsigned in, out;
        int pass;
    } cases[] = {
        {kPartnerB, 0x0601, 0, 25, 0}, {kPartnerB, 0x0602, 64, 25, 1}, {kPartnerB, 0x0602, 63, 63, 1},
        {kPartnerB, 0x0999, 0, 25, 1}, {kMaker, 0x0701, 0, 0, 1},
    };
    for (const auto& c : cases) {
        unsigned type = c.in;
        double lo = 0.1, hi = 0.2;
        int pass = 1;
        cdcCheckModelCS(1, c.vid, c.pid, 0, &type, &lo, &hi, &pass);
        EXPECT_EQ(type, c.out) << std::hex << c.pid << " " << c.in;
        EXPECT_EQ(pass, c.pass) << std::hex << c.pid;
        EXPECT_DOUBLE_EQ(lo, 0.1);
    }
}

// A strip of 4000 lines, 16 pixels of 3 bytes: a varying first line, uniform lines from `uniformFrom`.
std::vector<uint8_t> Strip(int64_t uniformFrom) {
    std::vector<uint8_t> s(4000 * 48);
    // The varying levels stay below 180 and never meet the 200 of the uniform lines, which puts
    // the border exactly at uniformFrom.
    for (int64_t y = 0; y < 4000; ++y)
        for (int64_t i = 0; i < 48; ++i)
            s[y * 48 + i] = y >= uniformFrom ? 200 : static_cast<uint8_t>((y * 7 + i * 13) % 180);
    return s;
}

TEST(ScanArea, UniformTailIsCut) {
    // The calls pass 600 as the limit: a tail that starts at 500 is not cut and leaves all 4000
    // lines, while one that starts at 601 is cut there. With 4000 there is no uniform line at all.
    const struct { int64_t from, expected; } cases[] = {{3000, 3000}, {500, 4000}, {601, 601}, {4000, 4000}};
    for (const auto& c : cases) {
        std::vector<uint8_t> s = Strip(c.from);
        int64_t h = 0;
        EXPECT_EQ(cdcDetectScanArea(s.data(), 8, 3, 1, 16, 4000, 48, 600, &h), 1);
        EXPECT_EQ(h, c.expected) << c.from;
    }
}

TEST(ScanArea, FlatFirstLineAndBadArguments) {
    std::vector<uint8_t> s(100 * 16, 90);
    // One dark pixel keeps the last line from being uniform, so there is no uniform tail to cut.
    s[99 * 16 + 3] = 0;
    int64_t h = 0;
    EXPECT_EQ(cdcDetectScanArea(s.data(), 8, 1, 0, 16, 100, 16, 10, &h), 1);
    EXPECT_EQ(h, 100);
    EXPECT_EQ(cdcDetectScanArea(nullptr, 8, 1, 0, 16, 100, 16, 10, &h), 2);
    // Zeroed so that the 100 afterwards shows that a refused depth still reports the full height.
    h = 0;
    EXPECT_EQ(cdcDetectScanArea(s.data(), 16, 1, 0, 16, 100, 16, 10, &h), -4);
    EXPECT_EQ(h, 100);
    EXPECT_EQ(cdcDetectScanArea(s.data(), 8, 1, 0, 16, 100, 16, 10, nullptr), -2);
}

}  // namespace
