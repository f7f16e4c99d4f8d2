// The output renderer and the read path on hand-made records: window copies and rotations, fills outside
// the rows, in place, the margin, cut corners, channel-order conversion and the wrapper's codes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Memory.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCCropDeskewContLib.h"
#include "crop/CDCInfoSettings.h"
#include "crop/CDCReadImage.h"
#include "crop/CDCRender.h"

namespace {

constexpr int64_t kW = 64, kH = 48;

// A source whose every byte tells its row, column and channel apart.
std::vector<uint8_t> Pattern(int channels) {
    std::vector<uint8_t> p(static_cast<size_t>(kW * kH * channels));
    for (int64_t y = 0; y < kH; ++y)
        for (int64_t x = 0; x < kW; ++x)
            for (int c = 0; c < channels; ++c)
                p[static_cast<size_t>((y * kW + x) * channels + c)] =
                    static_cast<uint8_t>(y * 5 + x * 3 + c * 71);
    return p;
}

class Records : public ::testing::Test {
  protected:
    Records() {
        cdcResetCDC();
        cdcGetInputInfo()->XResolution = 300;
        cdcGetInputInfo()->YResolution = 300;
        cdcGetBackgroundInfo()->DoPadColor = 1;
        cdcGetBackgroundInfo()->PaddedColorR = 255;
        cdcGetBackgroundInfo()->PaddedColorG = 255;
        cdcGetBackgroundInfo()->PaddedColorB = 255;
    }
    ~Records() override { cdcResetCDC(); }

    // A window of w x h deskewed pixels from (x, y), turned by `rotate`.
    static void Window(int64_t x, int64_t y, int64_t w, int64_t h, int rotate, double angle = 0) {
        CDCOutputInfo* o = cdcGetOutputInfo();
        o->nOutRotate = rotate;
        const bool turned = rotate == 90 || rotate == 270;
        o->OutWidth = turned ? h : w;
        o->OutHeight = turned ? w : h;
        o->CropPosX_Beg = x;
        o->CropPosX_End = x + w;
        o->CropPosY_Beg = y;
        o->CropPosY_End = y + h;
        o->dOutAngleA = angle;
        cdcGetDocInfo()->dDocAngle = angle;
    }

    static int Render(const uint8_t* src, uint8_t* dst, int ch, int seq, int dch, int dseq, int64_t dbpl) {
        const CDCRenderArgs a{cdcGetBackgroundInfo(),
                              cdcGetInputInfo(),
                              cdcGetCDCInfo(),
                              cdcGetDocInfo(),
                              cdcGetOutputInfo(),
                              src,
                              dst,
                              8,
                              ch,
                              seq,
                              dch,
                              dseq,
                              kW,
                              kH,
                              kW * ch,
                              dbpl};
        return cdcGetOutputImage(a);
    }
};

struct RotationCase {
    int rotate;
    // Output column and row of deskewed pixel (dk, di) in an output of w x h.
    int64_t (*col)(int64_t dk, int64_t di, int64_t w, int64_t h);
    int64_t (*row)(int64_t dk, int64_t di, int64_t w, int64_t h);
};

const RotationCase kRotations[] = {
    {0, [](int64_t dk, int64_t, int64_t, int64_t) { return dk; },
     [](int64_t, int64_t di, int64_t, int64_t) { return di; }},
    {90, [](int64_t, int64_t di, int64_t w, int64_t) { return w - 1 - di; },
     [](int64_t dk, int64_t, int64_t, int64_t) { return dk; }},
    {180, [](int64_t dk, int64_t, int64_t w, int64_t) { return w - 1 - dk; },
     [](int64_t, int64_t di, int64_t, int64_t h) { return h - 1 - di; }},
    {270, [](int64_t, int64_t di, int64_t, int64_t) { return di; },
     [](int64_t dk, int64_t, int64_t, int64_t h) { return h - 1 - dk; }},
};

struct FormatCase {
    const char* name;
    int ch, seq, dch, dseq;
    int map[3];  // output byte of source channel 0, 1, 2 (R, G, B of the source order)
};

const FormatCase kFormats[] = {
    {"gray", 1, 0, 1, 0, {0, 0, 0}},         {"RGB to RGB", 3, 1, 3, 1, {0, 1, 2}},
    {"RGB to BGR", 3, 1, 3, 3, {2, 1, 0}},   {"RGB to RGBX", 3, 1, 4, 2, {0, 1, 2}},
    {"BGRX to XRGB", 4, 4, 4, 5, {1, 2, 3}},
};

// At angle 0 every output pixel is the source pixel of its window position, in every rotation and
// channel order; the filler byte of a 4-byte output is 0.
TEST_F(Records, StraightWindowCopiesTheSourceInEveryRotationAndOrder) {
    for (const FormatCase& f : kFormats)
        for (const RotationCase& r : kRotations) {
            SCOPED_TRACE(std::string(f.name) + ", rotation " + std::to_string(r.rotate));
            cdcResetCDC();
            cdcGetInputInfo()->XResolution = cdcGetInputInfo()->YResolution = 300;
            const int64_t x0 = 5, y0 = 7, w = 40, h = 30;
            Window(x0, y0, w, h, r.rotate);
            const std::vector<uint8_t> src = Pattern(f.ch);
            const int64_t ow = cdcGetOutputInfo()->OutWidth, oh = cdcGetOutputInfo()->OutHeight;
            std::vector<uint8_t> out(static_cast<size_t>(ow * oh * f.dch), 0xEE);
            ASSERT_EQ(Render(src.data(), out.data(), f.ch, f.seq, f.dch, f.dseq, ow * f.dch), 1);
            int bad = 0;
            for (int64_t di = 0; di < h; ++di)
                for (int64_t dk = 0; dk < w; ++dk) {
                    const uint8_t* s = &src[static_cast<size_t>(((y0 + di) * kW + x0 + dk) * f.ch)];
                    const uint8_t* d = &out[static_cast<size_t>(
                        (r.row(dk, di, ow, oh) * ow + r.col(dk, di, ow, oh)) * f.dch)];
                    // Source channel c is at byte c of RGB and at 2 - c of BGR(X) sources.
                    for (int c = 0; c < (f.ch == 1 ? 1 : 3); ++c) {
                        const int sc = f.seq == 4 ? 2 - c : c;
                        bad += d[f.map[c]] != s[sc];
                    }
                    if (f.dch == 4) bad += d[f.dseq == 5 ? 0 : 3] != 0;
                }
            EXPECT_EQ(bad, 0);
        }
}

// Pixels whose source lies above the strip (no carried rows) or left of column 0 get the fill and leave
// the mask at 0; the rest is marked 255.
TEST_F(Records, OutsideTheRowsIsFilledAndUnmarked) {
    CDCBackgroundInfo* bg = cdcGetBackgroundInfo();
    bg->DoPadColor = 2;
    bg->PaddedColorR = bg->PaddedColorG = bg->PaddedColorB = 99;
    Window(-4, -6, 20, 16, 0);
    const std::vector<uint8_t> src = Pattern(1);
    std::vector<uint8_t> out(20 * 16, 0);
    ASSERT_EQ(Render(src.data(), out.data(), 1, 0, 1, 0, 20), 1);
    const CDCOutputInfo* o = cdcGetOutputInfo();
    ASSERT_NE(o->pbyOutMaskROI, nullptr);
    for (int64_t y = 0; y < 16; ++y)
        for (int64_t x = 0; x < 20; ++x) {
            const bool outside = x < 4 || y < 6;
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            EXPECT_EQ(o->pbyOutMaskROI[y * o->nOutMaskROIStep + x], outside ? 0 : 255);
            EXPECT_EQ(out[static_cast<size_t>(y * 20 + x)],
                      outside ? 99 : src[static_cast<size_t>((y - 6) * kW + x - 4)]);
        }
}

// Drawing into the source buffer gives the image separate buffers give, at an angle.
TEST_F(Records, InPlaceEqualsSeparateBuffers) {
    for (int ch : {1, 3}) {
        SCOPED_TRACE(ch);
        Window(6, 4, 50, 36, 0, 3.0);
        const std::vector<uint8_t> src = Pattern(ch);
        std::vector<uint8_t> apart(static_cast<size_t>(50 * 36 * ch));
        ASSERT_EQ(Render(src.data(), apart.data(), ch, ch == 1 ? 0 : 1, ch, ch == 1 ? 0 : 1, 50 * ch), 1);
        std::vector<uint8_t> same = src;
        ASSERT_EQ(Render(same.data(), same.data(), ch, ch == 1 ? 0 : 1, ch, ch == 1 ? 0 : 1, kW * ch), 1);
        for (int64_t y = 0; y < 36; ++y)
            ASSERT_EQ(std::memcmp(&same[static_cast<size_t>(y * kW * ch)],
                                  &apart[static_cast<size_t>(y * 50 * ch)], static_cast<size_t>(50 * ch)),
                      0)
                << "row " << y;
    }
}

TEST_F(Records, RenderRefusesWhatItCannotDraw) {
    const std::vector<uint8_t> src = Pattern(1);
    std::vector<uint8_t> out(kW * kH);
    Window(0, 0, 10, 10, 0);
    cdcGetCDCInfo()->IsNoOutput = 1;
    EXPECT_EQ(Render(src.data(), out.data(), 1, 0, 1, 0, 10), -102);
    cdcGetCDCInfo()->IsNoOutput = 0;
    EXPECT_EQ(Render(src.data(), nullptr, 1, 0, 1, 0, 10), -2);
    EXPECT_EQ(Render(src.data(), out.data(), 1, 0, 1, 0, 0), -2);
    cdcGetOutputInfo()->OutWidth = 0;
    EXPECT_EQ(Render(src.data(), out.data(), 1, 0, 1, 0, 10), -7);
    EXPECT_EQ(cdcGetCDCInfo()->IsFailedA, 1);
}

// A failed working allocation fails the drawing with -9 and leaks nothing.
TEST_F(Records, RenderAllocationFailuresAreMemoryFailures) {
    const std::vector<uint8_t> src = Pattern(3);
    std::vector<uint8_t> out(static_cast<size_t>(kW * kH * 3));
    for (int nth = 1; nth <= 2; ++nth) {
        SCOPED_TRACE(nth);
        Window(0, 0, 30, 20, 0);
        cdcFailInternalAllocation(nth);
        EXPECT_EQ(Render(src.data(), out.data(), 3, 1, 3, 1, 90), -9);
        cdcFailInternalAllocation(0);
    }
}

// A margin of 0.1 in at 300 dpi takes 30 pixels off every side.
TEST_F(Records, ReadTakesTheMarginOff) {
    Window(2, 3, 100, 80, 0);
    cdcGetCDCInfo()->dOutMarginA = 0.1;
    std::vector<uint8_t> src(static_cast<size_t>(120 * 100));
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + i / 120);
    std::vector<uint8_t> out(100 * 80);
    int64_t w = 0, h = 0, type = -1, corners = -1;
    ASSERT_EQ(LMReadCDCImage(src.data(), nullptr, out.data(), 8, 1, 0, 0, 120, 100, 0, 120, 100, &type, &w,
                             &h, &corners),
              1);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 20);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(corners, 0);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            ASSERT_EQ(out[static_cast<size_t>(y * 100 + x)],
                      src[static_cast<size_t>((y + 33) * 120 + x + 32)]);
    // The page's records are gone.
    EXPECT_EQ(cdcGetOutputInfo()->OutWidth, 0);
}

// At 300 dpi the corner triangles have legs of 188 pixels and 11345 outside pixels set the flag.
TEST(CutCorners, ThresholdOf11345OutsidePixelsInAnyCorner) {
    const int64_t W = 400, H = 300;
    for (int corner = 0; corner < 4; ++corner)
        for (int64_t count : {11345, 11344}) {
            SCOPED_TRACE(std::to_string(corner) + ": " + std::to_string(count));
            std::vector<uint8_t> mask(static_cast<size_t>(W * H), 255);
            // Outside pixels row by row from the corner's row, each row as wide as the triangle allows.
            int64_t left = count;
            for (int64_t j = 0; j < 188 && left > 0; ++j) {
                const int64_t width = std::min<int64_t>(188 - j, left);
                const int64_t y = corner >= 2 ? H - 1 - j : j;
                for (int64_t i = 0; i < width; ++i) {
                    const int64_t x = corner % 2 == 1 ? W - 1 - i : i;
                    mask[static_cast<size_t>(y * W + x)] = (i % 2) ? 0 : 128;
                }
                left -= width;
            }
            ASSERT_EQ(left, 0);
            int flag = -1;
            EXPECT_EQ(cdcDetectOutOfDocumentCorners(&flag, mask.data(), W, H, W, 171, 0.8, 171), 1);
            EXPECT_EQ(flag, count == 11345 ? 1 : 0);
        }
    int flag = 7;
    EXPECT_EQ(cdcDetectOutOfDocumentCorners(&flag, nullptr, W, H, W, 171, 0.8, 171), -2);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(cdcDetectOutOfDocumentCorners(nullptr, nullptr, W, H, W, 171, 0.8, 171), -2);
}

struct ResetPageCase {
    const char* name;
    int ch, srcSeq, dstSeq, dstCh;
    uint8_t in[4];
    uint8_t out[4];
};

// Channel orders converted by the pass-through, separate and in place.
TEST(ResetPage, ConvertsChannelOrders) {
    const ResetPageCase cases[] = {
        {"BGR to BGRX keeps blue as the fourth byte", 3, 3, 4, 4, {10, 20, 30, 0}, {10, 20, 30, 10}},
        {"RGB to BGR", 3, 1, 3, 3, {10, 20, 30, 0}, {30, 20, 10, 0}},
        {"RGBX to RGB", 4, 2, 1, 3, {10, 20, 30, 40}, {10, 20, 30, 0}},
        {"gray copies", 1, 0, 3, 1, {77, 0, 0, 0}, {77, 0, 0, 0}},
    };
    const int64_t w = 5, h = 3;
    for (const ResetPageCase& c : cases)
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (inPlace ? ", in place" : ""));
            cdcResetCDC();
            const int64_t sbpl = w * c.ch, dbpl = w * c.dstCh;
            std::vector<uint8_t> src(static_cast<size_t>(std::max(sbpl, dbpl) * h), 0);
            for (int64_t y = 0; y < h; ++y)
                for (int64_t x = 0; x < w; ++x)
                    std::memcpy(&src[static_cast<size_t>(y * sbpl + x * c.ch)], c.in, c.ch);
            std::vector<uint8_t> other(static_cast<size_t>(dbpl * h), 0xEE);
            uint8_t* dst = inPlace ? src.data() : other.data();
            ASSERT_EQ(cdcResetCDCPage(src.data(), dst, 8, c.ch, c.srcSeq, c.dstSeq, w, h, sbpl, dbpl), 1);
            for (int64_t y = 0; y < h; ++y)
                for (int64_t x = 0; x < w; ++x)
                    ASSERT_EQ(std::memcmp(dst + y * dbpl + x * c.dstCh, c.out, c.dstCh), 0) << x << ", " << y;
        }
    uint8_t b[4] = {};
    EXPECT_EQ(cdcResetCDCPage(b, nullptr, 8, 1, 0, 0, 1, 1, 1, 1), -2);
    EXPECT_EQ(cdcResetCDCPage(b, b, 16, 1, 0, 0, 1, 1, 1, 1), -4);
    EXPECT_EQ(cdcResetCDCPage(b, b, 8, 2, 0, 0, 1, 1, 1, 1), -2);
    EXPECT_EQ(cdcResetCDCPage(b, b, 8, 3, 1, 0, 1, 1, 3, 3), -4);
}

// The wrapper's codes: a refused output order, nothing to draw, and who owns the output afterwards.
TEST_F(Records, WrapperCodesAndOutputOwnership) {
    const std::vector<uint8_t> src = Pattern(3);
    int64_t status = 0, type = 0, w = 0, h = 0;
    // Colour to an 8-bit output: the core refuses it and the engine is reset.
    Window(0, 0, 20, 10, 0);
    cdcSetDstSize(20, 10);
    cdcSetPageMode(1);
    uint8_t* out = nullptr;
    EXPECT_EQ(cdcReadImage(src.data(), nullptr, &out, 24, 1, 0, kW, kH, 0, kW * 3, 300, 300, &type, &w, &h,
                           &status),
              -4002);
    EXPECT_EQ(status, -1014);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(cdcGetOutputInfo()->OutWidth, 0);
    EXPECT_EQ(cdcGetPageMode(), 0);
    // Nothing analysed (no output size) before drawing: -4005 / -1015; a caller's block stays.
    cdcSetDstSize(20, 10);
    std::vector<uint8_t> mine(20 * 10 * 3);
    out = mine.data();
    EXPECT_EQ(cdcReadImage(src.data(), nullptr, &out, 24, 1, 1, kW, kH, 0, kW * 3, 300, 300, &type, &w, &h,
                           &status),
              -4005);
    EXPECT_EQ(status, -1015);
    EXPECT_EQ(out, mine.data());
    EXPECT_EQ(w, 0);
    // A drawn window larger than the reported size would overrun the block: refused.
    Window(0, 0, 30, 10, 0);
    cdcSetDstSize(20, 10);
    out = nullptr;
    EXPECT_EQ(cdcReadImage(src.data(), nullptr, &out, 24, 1, 1, kW, kH, 0, kW * 3, 300, 300, &type, &w, &h,
                           &status),
              -4003);
    EXPECT_EQ(status, -1007);
    EXPECT_EQ(out, nullptr);
    // A 24-bit source to a 32-bit output, rows packed to the final width.
    Window(2, 2, 20, 10, 0);
    cdcSetDstSize(20, 10);
    out = nullptr;
    ASSERT_EQ(cdcReadImage(src.data(), nullptr, &out, 24, 1, 2, kW, kH, 0, kW * 3, 300, 300, &type, &w, &h,
                           &status),
              0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(out[(9 * 20 + 19) * 4], src[static_cast<size_t>((11 * kW + 21) * 3)]);
    EXPECT_EQ(out[(9 * 20 + 19) * 4 + 3], 0);
    FreeMemory(out);
    EXPECT_EQ(cdcReadImage(src.data(), nullptr, &out, 24, 1, 2, kW, kH, 0, kW * 3, 300, 300, &type, &w, &h,
                           nullptr),
              -4003);
}

}  // namespace
