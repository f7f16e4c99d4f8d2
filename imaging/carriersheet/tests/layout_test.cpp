// The merged layout and its copy on hand-made side images, checked against a reference that builds the
// composition of the two turned sides and then turns it; the angle snapping; the side-image set-up.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "TestImage.h"
#include "carriersheet/CDCSCarrierSheet.h"
#include "carriersheet/CDCSInfoSettings.h"
#include "carriersheet/CDCSMergeTwoSides.h"
#include "carriersheet/CDCSReadData.h"
#include "crop/CDCCommon.h"

namespace {

// Neighbouring bytes differ by 7 or 8 modulo 251, and i / 13 keeps the sequence from repeating
// every 251 bytes, so a pixel copied from the wrong place shows. The seed sets the two sides
// apart.
Img Pattern(int w, int h, int ch, int seed) {
    Img m{w, h, ch, std::vector<uint8_t>(size_t(w) * h * ch)};
    for (size_t i = 0; i < m.px.size(); ++i) m.px[i] = uint8_t((i * 7 + seed * 31 + i / 13) % 251);
    return m;
}

// The two turned sides side by side (or stacked), each band's uncovered part in its fill, turned by o.
Img Reference(const Img& a, const Img& b, bool vertical, const std::vector<uint8_t>& fill, int o) {
    // Along the joining direction the sizes add up and across it the larger one counts: 50 x 100
    // beside 80 x 40 gives 130 x 100.
    const int W = vertical ? std::max(a.w, b.w) : a.w + b.w, H = vertical ? a.h + b.h : std::max(a.h, b.h);
    Img c{W, H, a.ch, std::vector<uint8_t>(size_t(W) * H * a.ch)};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool first = vertical ? y < a.h : x < a.w;
            const Img& s = first ? a : b;
            // Converts to the side's own coordinates. Each side sits at the top left of its band,
            // so a shorter one leaves its fill below and a narrower one, when stacked, leaves it
            // on the right.
            const int sx = first || vertical ? x : x - a.w, sy = first || !vertical ? y : y - a.h;
            const bool inside = sx < s.w && sy < s.h;
            for (int k = 0; k < a.ch; ++k) c.at(x, y)[k] = inside ? s.at(sx, sy)[k] : fill[size_t(k % 3)];
        }
    return Turn(c, o);
}

class MergeLayout : public ::testing::Test {
  protected:
    // The side images, the state and the layout are shared by all tests, so they are cleared both
    // before and after each one.
    void SetUp() override { cdcsResetCDCS(); }
    void TearDown() override { cdcsResetCDCS(); }
    // Keeps the side images and the state for the merge.
    void Keep(const Img& front, const Img& rear) {
        // A failed ASSERT here leaves Keep but not the test that called it, so the checks that
        // follow still run.
        ASSERT_EQ(
            cdcsSetCSImage(cdcsSide(0), front.px.data(), front.ch, front.w, front.h, front.w * front.ch), 1);
        ASSERT_EQ(cdcsSetCSImage(cdcsSide(1), rear.px.data(), rear.ch, rear.w, rear.h, rear.w * rear.ch), 1);
        // The merged read needs merge mode and the depth and order of the stored sides: gray goes
        // with order 0, colour is kept in order 1.
        CSState* s = cdcsState();
        s->IsMergeMode = 1;
        s->BytesPerPixel = front.ch;
        s->ChannelSeq = front.ch == 1 ? 0 : 1;
        s->XResolution = s->YResolution = 100;
    }
};

TEST_F(MergeLayout, LayoutsAgreeWithTheTurnedComposition) {
    struct Case {
        const char* name;
        bool vertical;
        int noFlip, frontTurn, rearTurn, orientation, invert, ch;
    } cases[] = {
        {"side by side, front turned 90", false, 0, 90, 0, 0, 0, 3},
        {"stacked, first flipped", true, 0, 0, 0, 0, 0, 1},
        {"stacked, orientation 270, first turned 90", true, 1, 90, 0, 270, 0, 3},
        {"side by side, orientation 180, second turned 270", false, 0, 0, 270, 180, 0, 3},
        {"rear first", false, 0, 0, 90, 90, 1, 1},
        {"stacked, rear first, flipped, orientation 90", true, 0, 270, 180, 90, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cdcsResetCDCS();
        const Img front = Pattern(100, 50, c.ch, 1), rear = Pattern(80, 40, c.ch, 2);
        Keep(front, rear);
        CSState* s = cdcsState();
        s->FrontRotateAngle = c.frontTurn;
        s->RearRotateAngle = c.rearTurn;
        s->OrientationAngle = c.orientation;
        s->FrontVerticalNoFlip = c.noFlip;
        s->IsCSInvert = c.invert;
        s->FillR = 11, s->FillG = 12, s->FillB = 13;
        // Inverting puts the rear (side 1) first. The angles stay with their side and do not
        // follow the place, which is why ta is chosen by c.invert below.
        const CSSideImage *first = cdcsSide(c.invert), *second = cdcsSide(!c.invert);
        ASSERT_EQ(cdcsGetCSSize(s, first, second, cdcsLayout(), c.vertical), 1);
        const Img& a = c.invert ? rear : front;
        const Img& b = c.invert ? front : rear;
        int ta = c.invert ? c.rearTurn : c.frontTurn;
        // Stacking turns the first side by a further 180 unless noFlip is set. In the last case
        // the rear comes first with 180, so it ends at 360 % 360 = 0.
        if (c.vertical && !c.noFlip) ta = (ta + 180) % 360;
        const Img want = Reference(Turn(a, ta), Turn(b, c.invert ? c.frontTurn : c.rearTurn), c.vertical,
                                   {11, 12, 13}, c.orientation);
        ASSERT_EQ(cdcsLayout()->nWidth, want.w);
        ASSERT_EQ(cdcsLayout()->nHeight, want.h);
        // Prefilled with 0xEE, which differs from the fill 11, 12, 13, so a band that the copy
        // leaves unfilled is found.
        Img got{want.w, want.h, c.ch, std::vector<uint8_t>(want.px.size(), 0xEE)};
        ASSERT_EQ(cdcsGetCSMergeImage(got.px.data(), c.ch, c.ch == 1 ? 0 : 1, int64_t(want.w) * c.ch, s,
                                      first, second, cdcsLayout()),
                  1);
        // Finds the first differing byte so that one message gives its column and row, instead of
        // a failure for each byte.
        size_t diff = 0;
        while (diff < want.px.size() && got.px[diff] == want.px[diff]) ++diff;
        EXPECT_EQ(diff, want.px.size())
            << "first difference at pixel " << diff / size_t(c.ch) % size_t(want.w) << ", "
            << diff / size_t(c.ch) / size_t(want.w);
    }
}

TEST_F(MergeLayout, TheWorkedExample) {
    const Img front = Pattern(100, 50, 3, 1), rear = Pattern(80, 40, 3, 2);
    Keep(front, rear);
    cdcsState()->FrontRotateAngle = 90;
    ASSERT_EQ(cdcsGetCSSize(cdcsState(), cdcsSide(0), cdcsSide(1), cdcsLayout(), 0), 1);
    const CSMergeLayout& l = *cdcsLayout();
    EXPECT_EQ(l.nWidth, 130);
    EXPECT_EQ(l.nHeight, 100);
    // Turned by 90, the 100 x 50 front covers 50 x 100. Its top left comes from source column 0,
    // row 49; one column to the right goes up a source row, -300 bytes, and one row down goes to
    // the next pixel, +3.
    const CSRegion r1{0, 0, 0, 0, 49, 99, 0, 49, -300, 3, 50, 100};
    // The rear starts at column 50 unturned, with steps of 3 and 240 bytes. Its pixels end at row
    // 39 while the band is 100 high, so rows 40 to 99 are fill.
    const CSRegion r2{50, 0, 0, 0, 79, 39, 0, 0, 3, 240, 80, 100};
    const CSRegion* want[2] = {&r1, &r2};
    for (int k = 0; k < 2; ++k) {
        const CSRegion& g = l.Region[k];
        const CSRegion& w = *want[k];
        EXPECT_EQ(std::vector<int>({g.X, g.Y, g.FirstCol, g.FirstRow, g.EndCol, g.EndRow, g.SrcX, g.SrcY,
                                    g.ColStep, g.RowStep, g.Width, g.Height}),
                  std::vector<int>({w.X, w.Y, w.FirstCol, w.FirstRow, w.EndCol, w.EndRow, w.SrcX, w.SrcY,
                                    w.ColStep, w.RowStep, w.Width, w.Height}))
            << "region " << k + 1;
    }
}

TEST_F(MergeLayout, FillOfEachRegion) {
    // The rear is the shorter side; its band's rows 10..19 are its fill. Rear first puts it on the left.
    struct Case {
        // In mode 0 the band takes the rear's own level, 200, when one was found and 0 otherwise.
        // In mode 1 the set colour, 9, wins even though a level was found.
        int invert, padded, rearBgFound;
        uint8_t want;
    } cases[] = {{0, 0, 1, 200}, {0, 0, 0, 0}, {0, 1, 1, 9}, {1, 0, 1, 200}, {1, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "invert " << c.invert << " padded " << c.padded << " found " << c.rearBgFound);
        cdcsResetCDCS();
        Keep(Pattern(10, 20, 1, 1), Pattern(10, 10, 1, 2));
        CSState* s = cdcsState();
        s->PaddedColorMode = c.padded;
        if (c.padded == 1) s->FillR = 9;
        s->IsCSInvert = c.invert;
        s->IsBgFoundA = 1;
        s->BgValueA = 77;  // the front's level, never the rear band's fill
        s->IsBgFoundB = c.rearBgFound;
        s->BgValueB = 200;
        const CSSideImage *first = cdcsSide(c.invert), *second = cdcsSide(!c.invert);
        ASSERT_EQ(cdcsGetCSSize(s, first, second, cdcsLayout(), 0), 1);
        std::vector<uint8_t> out(20 * 20, 1);
        ASSERT_EQ(cdcsGetCSMergeImage(out.data(), 1, 0, 20, s, first, second, cdcsLayout()), 1);
        // Row 15 lies below the rear's 10 rows. The rear's band is columns 10 to 19, or 0 to 9
        // when it comes first, hence column 15 or 5.
        EXPECT_EQ(out[15 * 20 + (c.invert ? 5 : 15)], c.want);
    }
}

TEST_F(MergeLayout, ChannelOrders) {
    Img front = Pattern(4, 3, 3, 1), rear = Pattern(4, 2, 3, 2);
    Keep(front, rear);
    CSState* s = cdcsState();
    ASSERT_EQ(cdcsGetCSSize(s, cdcsSide(0), cdcsSide(1), cdcsLayout(), 0), 1);
    std::vector<uint8_t> bgr(8 * 3 * 3), rgba(8 * 3 * 4);
    ASSERT_EQ(cdcsGetCSMergeImage(bgr.data(), 3, 3, 24, s, cdcsSide(0), cdcsSide(1), cdcsLayout()), 1);
    ASSERT_EQ(cdcsGetCSMergeImage(rgba.data(), 4, 2, 32, s, cdcsSide(0), cdcsSide(1), cdcsLayout()), 1);
    // Nothing is turned and the front is on the left, so its pixel (1, 1) is also pixel (1, 1) of
    // the 8 x 3 result.
    const uint8_t* p = front.at(1, 1);
    EXPECT_EQ(bgr[(1 * 8 + 1) * 3 + 0], p[2]);
    EXPECT_EQ(bgr[(1 * 8 + 1) * 3 + 2], p[0]);
    EXPECT_EQ(rgba[(1 * 8 + 1) * 4 + 3], p[0]) << "the fourth byte is the pixel's first";
    // Column 5, row 2 is in the rear's half but below its two rows.
    EXPECT_EQ(rgba[(2 * 8 + 5) * 4 + 3], 0) << "and 0 in the fill";
    // Two bytes per pixel is no valid depth, and in the next call a row of 23 bytes is one short
    // of 8 * 3 = 24.
    EXPECT_EQ(cdcsGetCSMergeImage(bgr.data(), 2, 1, 24, s, cdcsSide(0), cdcsSide(1), cdcsLayout()), -2);
    EXPECT_EQ(cdcsGetCSMergeImage(bgr.data(), 3, 1, 23, s, cdcsSide(0), cdcsSide(1), cdcsLayout()), -2);
}

TEST_F(MergeLayout, RefusedLayouts) {
    Keep(Pattern(4, 3, 1, 1), Pattern(4, 2, 1, 2));
    CSState* s = cdcsState();
    // An angle that is not a quarter turn is refused when the layout is made, so no copy is tried
    // with it.
    s->OrientationAngle = 45;
    EXPECT_EQ(cdcsGetCSSize(s, cdcsSide(0), cdcsSide(1), cdcsLayout(), 0), -7);
    s->OrientationAngle = 0;
    std::vector<uint8_t> out(64);
    ASSERT_EQ(cdcsGetCSSize(s, cdcsSide(0), cdcsSide(1), cdcsLayout(), 0), 1);
    EXPECT_EQ(cdcsGetCSMergeImage(out.data(), 1, 1, 8, s, cdcsSide(0), cdcsSide(1), cdcsLayout()), -4)
        << "gray sides in another order";
    cdcsResetCSImage(cdcsSide(1));
    EXPECT_EQ(cdcsGetCSSize(s, cdcsSide(0), cdcsSide(1), cdcsLayout(), 0), 104) << "the rear is awaited";
}

// The read works on the stored sides and layout, so Keep and cdcsGetCSSize must come first. The
// second read gives -102 because the first one released both sides.
TEST_F(MergeLayout, TheMergedImageReadsOnce) {
    Keep(Pattern(10, 10, 1, 1), Pattern(10, 10, 1, 2));
    ASSERT_EQ(cdcsGetCSSize(cdcsState(), cdcsSide(0), cdcsSide(1), cdcsLayout(), 0), 1);
    std::vector<uint8_t> out(200);
    long w = 0, h = 0;
    EXPECT_EQ(LMReadCDCSMergeImage(out.data(), 0, 20, &w, &h), 1);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(LMReadCDCSMergeImage(out.data(), 0, 20, &w, &h), -102);
    EXPECT_EQ(cdcsSide(0)->pBuffer, nullptr) << "both sides released";
    // The sides are already gone here, yet the codes are not -102: the destination, the order and,
    // further down, merge mode are checked before the missing images.
    EXPECT_EQ(LMReadCDCSMergeImage(nullptr, 0, 20, &w, &h), -2);
    EXPECT_EQ(LMReadCDCSMergeImage(out.data(), 1, 20, &w, &h), -4) << "gray sides need order 0";
    cdcsState()->IsMergeMode = 0;
    EXPECT_EQ(LMReadCDCSMergeImage(out.data(), 0, 20, &w, &h), -6);
}

// Angles are brought into 0 to 359 and rounded to the nearest quarter turn, halves upwards: 44
// gives 0 and 45 gives 90. From 315 on the result wraps to 0, so -405, which is 315 after two full
// turns, gives 0 as well.
TEST(CarrierAngles, Snapping) {
    const int64_t in[] = {-90, 44, 45, 315, 405, 0, 134, 135, 224, 225, 314, 359, -1, -405, 720};
    const int want[] = {270, 0, 90, 0, 90, 0, 90, 180, 180, 270, 270, 0, 0, 0, 0};
    for (size_t i = 0; i < sizeof in / sizeof in[0]; ++i) EXPECT_EQ(cdcsSnapAngle(in[i]), want[i]) << in[i];
}

// Two rows of 3 gray pixels at 6 bytes per row. An empty width gives -102, a zero row length -2
// and a failed allocation -9; after each of them the side must not count as ready.
TEST(CarrierSideImage, SetUpAndFailures) {
    CSSideImage s{};
    const uint8_t px[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(cdcsSetCSImage(&s, px, 1, 0, 2, 6), -102);
    EXPECT_EQ(cdcsSetCSImage(&s, px, 1, 3, 2, 0), -2);
    EXPECT_EQ(s.nIsReady, 0);
    cdcFailInternalAllocation(1);
    EXPECT_EQ(cdcsSetCSImage(&s, px, 1, 3, 2, 6), -9);
    // The forced failure is switched off again, or it would reach the set-up below and later
    // tests.
    cdcFailInternalAllocation(0);
    EXPECT_EQ(s.nIsReady, 0);
    EXPECT_EQ(s.pBuffer, nullptr);
    ASSERT_EQ(cdcsSetCSImage(&s, px, 1, 3, 2, 6), 1);
    // The row length of 6 is kept, so index 6 is the first pixel of the second row, 7.
    EXPECT_EQ(s.pData[6], 7);
    // This side is a local and not one of the shared pair, so the fixture's reset does not cover
    // it and its buffer is released here.
    cdcsResetCSImage(&s);
    EXPECT_EQ(s.pBuffer, nullptr);
}

}  // namespace
