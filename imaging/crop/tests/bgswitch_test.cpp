// The background-switch renderer on hand-made line-pair records: the neighbour vote along the row and the
// sample and edge rows it adds below the strip from the next rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCCropDeskewContLib.h"
#include "crop/CDCInfoSettings.h"
#include "crop/CDCRender.h"

namespace {

constexpr int kBg = 20, kDoc = 200, kFill = 255;

// A gray 300 dpi side whose background lines are kBg, white fill.
class LinePair : public ::testing::Test {
  protected:
    LinePair() : line_(kW, kBg), copy_(kW, kBg) {
        cdcResetCDC();
        CDCInputInfo* in = cdcGetInputInfo();
        in->XResolution = in->YResolution = 300;
        CDCBackgroundInfo* bg = cdcGetBackgroundInfo();
        bg->DoPadColor = 1;
        bg->PaddedColorR = bg->PaddedColorG = bg->PaddedColorB = kFill;
        bg->IsLinePairA = 1;
        bg->pBgLineA = line_.data();
        bg->pBgLineCopyA = copy_.data();
        bg->BackgroundLumDiffA = 10;
        bg->BackgroundValA = kBg;
        bg->DoGetBackgroundA = 1;
    }
    ~LinePair() override {
        CDCBackgroundInfo* bg = cdcGetBackgroundInfo();
        bg->pBgLineA = bg->pBgLineCopyA = nullptr;
        CDCInfo* info = cdcGetCDCInfo();
        info->pEdgeOrigin = info->pSmpImageOrg = info->pSmpImageLum = nullptr;
        info->pnSmpLineBg = info->pnSmpLineComBg = nullptr;
        cdcGetInputInfo()->pTopImageANext = nullptr;
        cdcResetCDC();
    }

    // The analysis records of a sample grid of sw x (sh + extra) rows over `edge`.
    void Samples(int64_t sw, int64_t sh, int64_t extra, float scale) {
        CDCInfo* info = cdcGetCDCInfo();
        info->fSampleScaleX = info->fSampleScaleY = scale;
        info->SampleWidth = info->SampleWidthStep = sw;
        info->SampleHeight = sh;
        info->SmpHeightExtra = extra;
        info->SampleResolution = 100;
        info->EdgeWidthStep = sw + 32;
        edge_.assign(static_cast<size_t>((sw + 32) * (sh + extra + 32)), 0);
        info->pEdgeOrigin = edge_.data() + (sw + 33) * 16;
        org_.assign(static_cast<size_t>(sw * (sh + extra)), 0);
        lum_ = org_;
        info->pSmpImageOrg = org_.data();
        info->pSmpImageLum = lum_.data();
        smpLine_.assign(static_cast<size_t>(sw), 0);
        smpCopy_ = smpLine_;
        info->pnSmpLineBg = smpLine_.data();
        info->pnSmpLineComBg = smpCopy_.data();
    }

    // Draws source column x, rows y .. y + h - 1 into a 1 x h gray output.
    static int Column(const uint8_t* src, int64_t rows, int64_t x, int64_t y, int64_t h, uint8_t* out) {
        CDCOutputInfo* o = cdcGetOutputInfo();
        o->OutWidth = 1;
        o->OutHeight = h;
        o->CropPosX_Beg = x;
        o->CropPosX_End = x + 1;
        o->CropPosY_Beg = y;
        o->CropPosY_End = y + h;
        const CDCRenderArgs a{cdcGetBackgroundInfo(),
                              cdcGetInputInfo(),
                              cdcGetCDCInfo(),
                              cdcGetDocInfo(),
                              o,
                              src,
                              out,
                              8,
                              1,
                              0,
                              1,
                              0,
                              kW,
                              rows,
                              kW,
                              1};
        return cdcGetOutputImageWithBgSwitch(a);
    }

    static constexpr int64_t kW = 120;
    std::vector<int32_t> line_, copy_;
    std::vector<uint8_t> edge_, org_, lum_;
    std::vector<int32_t> smpLine_, smpCopy_;
};

// At 300 dpi the vote looks at 15 columns 2 apart on each side: 14 background-like on one side, or 27 in
// all, fill a background-like pixel; 12 + 12 (25 in all) keep it. A pixel the edge map marks never votes.
TEST_F(LinePair, NeighbourVoteOfABackgroundLikePixel) {
    struct VoteCase {
        int left, right;
        bool marked;
        bool filled;
    };
    const VoteCase cases[] = {
        {14, 0, false, true},   {0, 14, false, true},  {13, 0, false, false}, {0, 13, false, false},
        {12, 12, false, false}, {13, 13, false, true}, {0, 0, false, false},  {15, 15, true, false},
    };
    constexpr int64_t kRows = 4, kX = 60, kY = 1;
    for (const VoteCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + " left, " + std::to_string(c.right) + " right" +
                     (c.marked ? ", marked" : ""));
        Samples(kW, kRows, 0, 0);
        std::vector<uint8_t> src(static_cast<size_t>(kW * kRows), kDoc);
        uint8_t* row = &src[static_cast<size_t>(kY * kW)];
        row[kX] = kBg;
        for (int k = 1; k <= c.left; ++k) row[kX - 2 * k] = kBg;
        for (int k = 1; k <= c.right; ++k) row[kX + 2 * k] = kBg;
        if (c.marked) cdcGetCDCInfo()->pEdgeOrigin[kY * cdcGetCDCInfo()->EdgeWidthStep + kX] = 0x40;
        uint8_t out = 0;
        ASSERT_EQ(Column(src.data(), kRows, kX, kY, 1, &out), 1);
        EXPECT_EQ(out, c.filled ? kFill : kBg);
    }
}

// Next rows below a 30-row strip: the document's last 15 rows, then 15 rows of background. The extra
// rows add their 100 dpi samples and edge marks below the strip's 10 sample rows, so the background rows
// next to the document's lower edge are drawn (marked) and those further down still get the fill; without
// room for extra rows every background row of them gets the fill. The row-gradient step marks the change
// only; the full step also marks the document rows brighter than the background.
TEST_F(LinePair, ExtraRowsCarryTheEdgeMapBelowTheStrip) {
    constexpr int64_t kStrip = 30, kNext = 30, kSmpW = 40, kSmpH = 10;
    const std::vector<uint8_t> strip(static_cast<size_t>(kW * kStrip), kDoc);
    std::vector<uint8_t> next(static_cast<size_t>(kW * kNext), kBg);
    std::fill(next.begin(), next.begin() + kW * 15, kDoc);
    struct ExtraCase {
        int64_t room;
        int useLum;
        int64_t firstMarked;  // sample rows 10 + firstMarked .. 15 carry marks
    };
    for (const ExtraCase& c : {ExtraCase{20, 0, 4}, ExtraCase{20, 1, 0}, ExtraCase{0, 0, 0}}) {
        SCOPED_TRACE("room for " + std::to_string(c.room) + " sample rows, DoUseBackgroundLum " +
                     std::to_string(c.useLum));
        Samples(kSmpW, kSmpH, c.room, 3.0f);
        cdcGetBackgroundInfo()->DoUseBackgroundLum = c.useLum;
        CDCInputInfo* in = cdcGetInputInfo();
        in->pTopImageANext = next.data();
        in->nTopImageANextLines = kNext;
        std::vector<uint8_t> out(kNext, 0);
        ASSERT_EQ(Column(strip.data(), kStrip, 60, kStrip, kNext, out.data()), 1);
        const CDCInfo* info = cdcGetCDCInfo();
        const bool added = c.room > 0;
        EXPECT_EQ(info->SampleHeight, kSmpH + (added ? 10 : 0));
        EXPECT_EQ(info->SmpHeightExtra, added ? 10 : 0);
        for (int64_t j = 0; added && j < 10; ++j) {
            SCOPED_TRACE("sample row " + std::to_string(kSmpH + j));
            EXPECT_EQ(org_[static_cast<size_t>((kSmpH + j) * kSmpW + 20)], j < 5 ? kDoc : kBg);
            const uint8_t mark = info->pEdgeOrigin[(kSmpH + j) * info->EdgeWidthStep + 20];
            EXPECT_EQ(mark != 0, j >= c.firstMarked && j <= 5);
        }
        for (int64_t v = 0; v < kNext; ++v) {
            SCOPED_TRACE("next row " + std::to_string(v));
            // Source rows 45..47 fall on sample row 15, the marked background row.
            const int want = v < 15 ? kDoc : (added && v < 18) ? kBg : kFill;
            EXPECT_EQ(out[static_cast<size_t>(v)], want);
        }
        in->pTopImageANext = nullptr;
        in->nTopImageANextLines = 0;
    }
}

}  // namespace
