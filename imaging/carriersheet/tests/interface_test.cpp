// The carrier-sheet interface and core on plain arguments: the type, refused arguments and their codes,
// the edge-fill adjustment, the flag word, pass-through sides, merge settings, result mapping, reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "carriersheet/CDCSCarrierSheet.h"
#include "carriersheet/CDCSCropDeskew.h"
#include "carriersheet/CDCSMergeTwoSides.h"
#include "carriersheet/CDCSRecognition.h"
#include "core/Memory.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCCropDeskewContLib.h"
#include "crop/CDCInfoSettings.h"

namespace {

// Every type admitted, so that the steps reach the carrier-sheet core.
class CarrierInterface : public ::testing::Test {
  protected:
    // The carrier-sheet type outlives m2sResetM2S, so it is set here after the reset and put back
    // to 0 in TearDown; otherwise a type chosen by one test would reach the next.
    void SetUp() override {
        m2sResetM2S();
        m2sSetCarrierSheetType(1, 63);
    }
    void TearDown() override {
        m2sResetM2S();
        m2sSetCarrierSheetType(1, 0);
    }
};

// The rows share one stored type and depend on their order. 63 is stored first; a first argument
// of 0 or -1 leaves it alone and returns it, so the 5 beside it is ignored. With a first argument
// of 1, the values above 63 (64 and 0xFFFFFFFF) give 0, while 5 is stored and returned.
TEST_F(CarrierInterface, SheetType) {
    m2sSetCarrierSheetType(1, 0);
    struct Case {
        int set;
        unsigned type;
        int want;
    } cases[] = {{1, 63, 63}, {0, 5, 63}, {-1, 5, 63}, {1, 64, 0}, {1, 5, 5}, {1, 0xFFFFFFFFu, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(m2sSetCarrierSheetType(c.set, c.type), c.want) << c.set << " " << c.type;
    // 17 differs from the 63 of SetUp and from 0, so a reset that put either of them back would be
    // noticed.
    m2sSetCarrierSheetType(1, 17);
    m2sResetM2S();
    EXPECT_EQ(m2sSetCarrierSheetType(0, 0), 17) << "the reset leaves the type";
}

// The fill shrinks when a negative extra reaches k times the last argument: 0.04 * 300 = 12, so
// -12 turns 30 into 24 and -11 leaves it at 30. With 0.06 the limit is 18, which -20 passes and
// -17 does not. The cut is 6, but it stops at 6: a fill of 10 gives 6 and not 4, and a fill of 6
// stays as it is.
TEST_F(CarrierInterface, EdgeFillAdjustment) {
    struct Case {
        int64_t fill, extra;
        double k;
        int64_t want;
    } cases[] = {{10, -20, 0.06, 6}, {30, -20, 0.06, 24}, {30, -17, 0.06, 30}, {30, -12, 0.04, 24},
                 {6, -40, 0.06, 6},  {30, 0, 0.06, 30},   {30, -11, 0.04, 30}};
    for (const Case& c : cases)
        EXPECT_EQ(m2sAdjustEdgeFill(c.fill, c.extra, c.k, 300), c.want) << c.fill << " " << c.extra;
}

// Each check either clears the arguments first or adds to those of the check before, so the word
// differs from the base 0x10000200 by the bits of the settings then in force. Not top-aligned, for
// example, adds 0x06000020.
TEST_F(CarrierInterface, FlagWord) {
    M2SCarrierStepArgs a{};
    EXPECT_EQ(m2sCarrierFlags(a), 0x10000200) << "recognition and the calibration-line bit always";
    a.nIsNotTopAlignedDoc = 1;
    EXPECT_EQ(m2sCarrierFlags(a), 0x16000220) << "not top-aligned turns on the background-luminance bit";
    a = {};
    // These three settings must leave the word at its base while merge mode is off. The same
    // struct with merge mode on then gains 0x000E0C00.
    a.nIsVerticalMerge = a.nDisableSideRecognize = a.nDoSideInvert = 1;
    EXPECT_EQ(m2sCarrierFlags(a), 0x10000200) << "merge bits only in merge mode";
    a.nIsMergeMode = 1;
    EXPECT_EQ(m2sCarrierFlags(a), 0x100E0E00);
    a = {};
    a.Step.nDoCropping = 1;
    a.Step.nDoCropWithinImage = 1;
    EXPECT_EQ(m2sCarrierFlags(a), 0x10800201);
    // Cropping adds 0x1 and cropping within the image adds 0x800000. Deskewing adds 0x2 and takes
    // 0x800000 away again, although nDoCropWithinImage is still 1.
    a.Step.nDoDeskewing = 1;
    EXPECT_EQ(m2sCarrierFlags(a), 0x10000203) << "crop within the image only without deskew";
    // Indexed by nDoErodeDarkBorder. Modes 0 and 2 add no bit; mode 3 has the 0x1000 of mode 1
    // plus 0x8000.
    const int64_t erode[6] = {0, 0x1000, 0, 0x9000, 0x401000, 0x20001000};
    for (int e = 0; e < 6; ++e) {
        a = {};
        a.Step.nDoErodeDarkBorder = e;
        EXPECT_EQ(m2sCarrierFlags(a), 0x10000200 | erode[e]) << e;
    }
    // The page mode is set through a call and not through the step arguments, so clearing the
    // struct does not undo it. It goes back to 0 at the end to keep it out of later tests.
    cdcSetPageMode(1);
    a = {};
    EXPECT_EQ(m2sCarrierFlags(a), 0x10000210) << "the one-shot page mode";
    cdcSetPageMode(0);
}

// A gray page of w x h with a dark frame.
std::vector<uint8_t> Page(int w, int h) {
    // Rows are packed, one byte per pixel at level 200, and the first pixel of each row gets 10. A
    // row therefore differs from its mirror image, and a left-right flip shows up when bytes are
    // compared.
    std::vector<uint8_t> px(size_t(w) * h, 200);
    for (int y = 0; y < h; ++y) px[size_t(y) * w] = 10;
    return px;
}

// Builds a gray simplex front step at 100 x 100 resolution. The struct holds pointers into px and
// out, so both must outlive its use. Results land in out by index: 0 bad pixels, 1 requested
// lines, 2 width, 3 height, 4 status.
M2SCarrierStepArgs Step(const std::vector<uint8_t>& px, int w, int h, int64_t* out) {
    M2SCarrierStepArgs a{};
    CDCContStepArgs& s = a.Step;
    s.pSrc = px.data();
    s.lSrcBitsPerPixel = 8;
    s.lSrcWidth = w;
    s.lSrcHeight = h;
    s.lSrcBytesPerLine = w;
    s.lXResolution = s.lYResolution = 100;
    s.lResolutionUnit = 300;
    s.nIsPageMode = 1;
    s.plBadPixelsCount = &out[0];
    s.plSrcRequestLines = &out[1];
    s.plDstWidth = &out[2];
    s.plDstHeight = &out[3];
    s.plStatus = &out[4];
    return a;
}

// The 16-bit row has full lines of 600 bytes, so its refusal comes from the depth and not from the
// length. The 24-bit row needs 300 * 3 = 900 bytes per line and gets 899. A wrong order or depth
// gives -4002 with status -1006; a short line or no source gives -4003 with -1007.
TEST_F(CarrierInterface, RefusedSteps) {
    const std::vector<uint8_t> px = Page(300, 300);
    struct Case {
        const char* name;
        int64_t seq, bits, bpl;
        bool nullSrc;
        long ret;
        int64_t status;
    } cases[] = {{"order 6", 6, 8, 300, false, -4002, -1006},
                 {"order -1", -1, 8, 300, false, -4002, -1006},
                 {"16 bits", 0, 16, 600, false, -4002, -1006},
                 {"row one short", 1, 24, 899, false, -4003, -1007},
                 {"no source", 0, 8, 300, true, -4003, -1007}};
    for (const Case& c : cases) {
        // Starting from -1 proves that a refused step still writes zeros to the requested lines
        // and the size, so a caller does not go on with stale values.
        int64_t out[5] = {-1, -1, -1, -1, -1};
        M2SCarrierStepArgs a = Step(px, 300, 300, out);
        a.Step.lSrcChannelSeq = c.seq;
        a.Step.lSrcBitsPerPixel = c.bits;
        a.Step.lSrcBytesPerLine = c.bpl;
        if (c.nullSrc) a.Step.pSrc = nullptr;
        EXPECT_EQ(m2sCarrierSheet(a), c.ret) << c.name;
        EXPECT_EQ(out[4], c.status) << c.name;
        EXPECT_EQ(out[1], 0) << c.name;
        EXPECT_EQ(out[2], 0) << c.name;
        EXPECT_EQ(out[3], 0) << c.name;
    }
}

// The first pass is a simplex page, complete after one step. The second is a duplex merge, which
// takes a front step, a rear step and then a single read of the pair.
TEST_F(CarrierInterface, PassThroughSides) {
    const int w = 120, h = 90;
    const std::vector<uint8_t> px = Page(w, h);
    for (int merge = 0; merge < 2; ++merge) {
        SCOPED_TRACE(merge);
        m2sResetM2S();
        int64_t out[5] = {};
        M2SCarrierStepArgs a = Step(px, w, h, out);
        a.nIsDuplex = merge;
        a.nIsMergeMode = merge;
        a.Step.nIsFirstDoc = 1;
        ASSERT_EQ(m2sCarrierSheet(a), 0);
        EXPECT_TRUE(cdcsState()->IsPassThrough);
        if (!merge) {
            EXPECT_EQ(out[2], w);
            EXPECT_EQ(out[3], h);
            // With a null dst the read supplies the buffer itself, and the test has to release it
            // with FreeMemory.
            uint8_t* dst = nullptr;
            int64_t rw = 0, rh = 0, st = -1, type = -1;
            EXPECT_EQ(
                m2sCSReadImage(px.data(), nullptr, &dst, 8, 0, 0, w, h, 0, w, 100, 100, &type, &rw, &rh, &st),
                0);
            ASSERT_NE(dst, nullptr);
            EXPECT_EQ(std::vector<uint8_t>(dst, dst + w * h), px) << "the source unchanged";
            FreeMemory(dst);
            continue;
        }
        EXPECT_EQ(out[2], 0) << "the front waits for the rear";
        EXPECT_EQ(out[4], 0);
        EXPECT_EQ(cdcsSide(0)->nIsReady, 1) << "the strip stored unchanged";
        // The rear step reuses the front's arguments with the side switched and the first-document
        // mark cleared. Once it is done the merged size is known: 2 * 120 = 240 by 90.
        a.Step.nIsRearSide = 1;
        a.Step.nIsFirstDoc = 0;
        ASSERT_EQ(m2sCarrierSheet(a), 0);
        EXPECT_EQ(out[2], 2 * w);
        EXPECT_EQ(out[3], h);
        uint8_t* dst = nullptr;
        int64_t mw = 0, mh = 0, st = -1;
        ASSERT_EQ(m2sCSReadMergedImage(&dst, 8, 0, &mw, &mh, &st), 0);
        ASSERT_NE(dst, nullptr);
        // A merged row is 240 bytes, the front's 120 followed by the rear's 120. Both sides were
        // given the same page, so each half is compared with the same source row.
        for (int y = 0; y < h; ++y) {
            EXPECT_EQ(0, std::memcmp(dst + y * 2 * w, px.data() + y * w, w));
            EXPECT_EQ(0, std::memcmp(dst + y * 2 * w + w, px.data() + y * w, w));
        }
        FreeMemory(dst);
        // The successful read used up the stored pair. dst still holds the freed address here and
        // is cleared so that it cannot pass for a buffer of the caller.
        dst = nullptr;
        EXPECT_EQ(m2sCSReadMergedImage(&dst, 8, 0, &mw, &mh, &st), -4005) << "the second read";
        EXPECT_EQ(st, -1015);
    }
}

TEST_F(CarrierInterface, CoreSettingsAndFront) {
    const std::vector<uint8_t> px = Page(120, 90);
    M2SSheetParam sheet{};
    CDCScanParam p{};
    p.ResolutionUnit = 300;
    CDCShadowParam sh{};
    long ready = -1, w = -1, hh = -1;
    // The captures are by reference, so a change to the flags, the sheet or the unit takes effect
    // at the next run() and stays in force: duplex, set for the second case, is still on for the
    // third.
    auto run = [&]() {
        return LMCarrierSheet(&sheet, &p, &sh, px.data(), 120, 90, 120, 8, 1, 0, 100, 100, &ready, nullptr,
                              nullptr, nullptr, nullptr, nullptr, &w, &hh);
    };
    // 0x400 asks for the merge and 0x80 for no output. The merge is refused with -2 while
    // nIsDuplex is 0 and with -4 when 0x80 is set beside it; with duplex on and 0x400 alone it
    // goes ahead.
    p.Flags = 0x400;
    EXPECT_EQ(run(), -2) << "merge of a simplex scan";
    p.Flags = 0x480;
    sheet.nIsDuplex = 1;
    EXPECT_EQ(run(), -4) << "merge in no-output mode";
    p.Flags = 0x400;
    EXPECT_EQ(run(), 104) << "the front in merge mode";
    // A front alone yields no image yet: ready and the width go from -1 to 0, and 104 means that
    // the rear is awaited.
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(cdcSelectedInstance(), 0) << "instance 0 again";
    // Flags and duplex are still the ones accepted above, so this -2 comes from the zero unit.
    p.ResolutionUnit = 0;
    EXPECT_EQ(run(), -2);
    EXPECT_EQ(LMCarrierSheet(&sheet, &p, &sh, px.data(), 120, 90, 120, 8, 1, 0, 100, 100, &ready, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, &hh),
              -2);
}

// Merge mode changes the meaning of 102: status -1024 without it, plain success with it. Core
// result 2 gives -1024 either way while the return is 0, so a caller must look at the status too.
// 0 and -102 end in the same pair as -2: -4003 and -1007.
TEST_F(CarrierInterface, ResultMapping) {
    struct Case {
        int core;
        bool merge;
        long ret;
        int64_t status;
    } cases[] = {{1, false, 0, 0},          {2, false, 0, -1024},       {102, false, 0, -1024},
                 {102, true, 0, 0},         {2, true, 0, -1024},        {104, true, 0, 0},
                 {-2, false, -4003, -1007}, {-3, false, -4004, -1015},  {-4, false, -4002, -1006},
                 {-6, false, -4003, -1007}, {-9, true, -4001, -1012},   {-10, true, -4003, -1013},
                 {0, false, -4003, -1007},  {-102, false, -4003, -1007}};
    for (const Case& c : cases) {
        // Both start at 1, which no row expects, so a result that is not written fails the check.
        long ret = 1;
        int64_t st = 1;
        m2sMapResult(c.core, c.merge, &ret, &st);
        EXPECT_EQ(ret, c.ret) << c.core;
        EXPECT_EQ(st, c.status) << c.core;
    }
}

// Both 120 x 90 sides of `px` merged with crop and deskew off, the source in order 1, into `seq`.
struct PlainMerge {
    // Results of the latest call, read by the tests after it returns. They are not put back
    // between calls, so a reused object can show an older value where a call writes nothing.
    int64_t w = -1, h = -1, bpl = -1, st = 0;
    // px serves as both sides and must hold 90 rows of 120 * bits / 8 bytes, which is 32400 at 24
    // bits.
    long operator()(const std::vector<uint8_t>& px, int64_t bits, int64_t seq, uint8_t** out) {
        return m2sMergeTwoSides(0, 0, px.data(), px.data(), out, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0, 0, bits, 1, seq, 120, 90, 120 * bits / 8, 100, 100, 300, 0, 0, 0, 0, 0, 0,
                                0, 0, 255, 255, 255, nullptr, nullptr, &w, &h, &bpl, &st);
    }
};

TEST_F(CarrierInterface, MergeRefusals) {
    // Sized for 3 bytes per pixel, the deepest case below, so the 8-bit and 16-bit calls stay
    // inside it as well.
    const std::vector<uint8_t> px(3 * 120 * 90, 200);
    uint8_t* dst = nullptr;
    PlainMerge m;
    EXPECT_EQ(m(px, 8, 1, &dst), -4003);
    EXPECT_EQ(m.st, -1007);
    EXPECT_EQ(m(px, 24, 1, nullptr), -4003) << "no destination";
    EXPECT_EQ(m.st, -1007);
    EXPECT_EQ(m(px, 16, 1, &dst), -4002);
    EXPECT_EQ(m.st, -1006);
    // Crop and deskew off: both sides pass through and the 24-bit pair becomes one 32-bit image.
    ASSERT_EQ(m(px, 24, 2, &dst), 0);
    EXPECT_EQ(m.st, 0);
    EXPECT_EQ(m.w, 240);
    EXPECT_EQ(m.h, 90);
    EXPECT_EQ(m.bpl, 4 * 240);
    ASSERT_NE(dst, nullptr);
    // Byte 1 of pixel 200 in the first row. That column lies past the front's 120, so the byte
    // comes from the rear, where the source is 200 throughout.
    EXPECT_EQ(dst[4 * 200 + 1], 200);
    FreeMemory(dst);
    // With the sheet flag cleared the read answers -4000 although the destination is null as well.
    // With a page waiting, a null destination gives -4003, as in MergedReadWithoutDestination.
    cdcsState()->IsSheet = 0;
    dst = nullptr;
    int64_t rw = 0, rh = 0;
    EXPECT_EQ(m2sCSReadMergedImage(nullptr, 24, 1, &rw, &rh, &m.st), -4000) << "nothing stored";
}

// A 24-bit pair merged into each destination order: its depth (3 or 4 bytes; gray is refused for colour
// sides) and byte order, the source pixel red 10, green 20, blue 30.
TEST_F(CarrierInterface, MergedPairInEveryDestinationOrder) {
    std::vector<uint8_t> px(3 * 120 * 90);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(10 * (i % 3 + 1));
    // The length of the pixel is also the expected depth. In the 4-byte orders the extra byte
    // repeats the source's first channel, 10: it stands last in orders 2 and 4 and first in order
    // 5.
    const struct {
        int64_t seq;
        long ret;
        std::vector<uint8_t> pixel;
    } rows[] = {{0, -4002, {}},       {1, 0, {10, 20, 30}},     {2, 0, {10, 20, 30, 10}},
                {3, 0, {30, 20, 10}}, {4, 0, {30, 20, 10, 10}}, {5, 0, {10, 10, 20, 30}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.seq);
        m2sResetM2S();
        uint8_t* dst = nullptr;
        PlainMerge m;
        ASSERT_EQ(m(px, 24, r.seq, &dst), r.ret);
        // A refused merge supplies no buffer and sets the row length to 0, from the -1 of a fresh
        // PlainMerge, so there is nothing to free.
        if (r.ret != 0) {
            EXPECT_EQ(dst, nullptr);
            EXPECT_EQ(m.bpl, 0);
            continue;
        }
        EXPECT_EQ(m.st, 0);
        EXPECT_EQ(m.w, 240);
        EXPECT_EQ(m.h, 90);
        const int64_t bytes = int64_t(r.pixel.size());
        EXPECT_EQ(m.bpl, bytes * 240);
        ASSERT_NE(dst, nullptr);
        // The last pixel of the merged image, in the rear's half.
        const uint8_t* last = dst + 89 * m.bpl + 239 * bytes;
        EXPECT_EQ(std::vector<uint8_t>(last, last + bytes), r.pixel);
        FreeMemory(dst);
    }
}

// A single simplex step leaves a pass-through page waiting. The failed read is not without effect:
// it also drops that waiting state.
TEST_F(CarrierInterface, MergedReadWithoutDestination) {
    const std::vector<uint8_t> px = Page(120, 90);
    int64_t out[5] = {};
    M2SCarrierStepArgs a = Step(px, 120, 90, out);
    a.Step.nIsFirstDoc = 1;
    ASSERT_EQ(m2sCarrierSheet(a), 0);
    ASSERT_EQ(cdcsState()->IsPassThrough, 1);
    int64_t w = 0, h = 0, st = -1;
    EXPECT_EQ(m2sCSReadMergedImage(nullptr, 8, 0, &w, &h, &st), -4003);
    EXPECT_EQ(st, -1013);
    EXPECT_EQ(cdcsState()->IsPassThrough, 0) << "the null destination reset the carrier-sheet state";
}

TEST_F(CarrierInterface, RearTooSmallIsNothingToMerge) {
    // 0.7 in square sides: the engine finds them too small (2), both pass through, the rear's 2 is -1024.
    const std::vector<uint8_t> px = Page(70, 70);
    // Room for both sides, 140 x 70 gray, filled with 0xAB so that a write would show. dst points
    // into this vector, so it must not go to FreeMemory.
    std::vector<uint8_t> buffer(2 * 70 * 70, 0xAB);
    uint8_t* dst = buffer.data();
    int64_t w = -1, h = -1, bpl = -1, st = 0;
    M2SMergeArgs a{};
    a.pSrcA = a.pSrcB = px.data();
    a.pDst = &dst;
    a.nIsFirstScan = 1;
    // Crop, deskew and the sheet check are on, unlike in PlainMerge, so the sides go through the
    // engine's size test.
    a.nDoCrop = a.nDoDeskew = a.nCheckCarrierSheet = 1;
    a.lBitsPerPixel = 8;
    a.lWidth = a.lHeight = a.lBytesPerLine = 70;
    a.lXResolution = a.lYResolution = 100;
    a.lResolutionUnit = 300;
    a.plDstWidth = &w;
    a.plDstHeight = &h;
    a.plDstBytesPerLine = &bpl;
    a.plStatus = &st;
    EXPECT_EQ(m2sMergeTwoSides(a), 0);
    EXPECT_EQ(st, -1024);
    EXPECT_EQ(dst, buffer.data()) << "the caller's buffer stays";
    EXPECT_EQ(buffer, std::vector<uint8_t>(2 * 70 * 70, 0xAB)) << "nothing read into it";
    EXPECT_EQ(cdcsSide(0)->nIsReady, 1) << "both sides stored unread";
    EXPECT_EQ(cdcsSide(1)->nIsReady, 1);
}

// The threshold is the mean plus 28, or plus 24 for type 17, and the band is accepted up to 180:
// 156 + 24 = 180 passes, while 157 gives 181, which is still written but refused. Type 32 switches
// to the inverted level from a mean of 96 on: 255 - 96 = 159, plus 28 is 187, and 180 is no limit
// there.
TEST_F(CarrierInterface, BandMeanThresholds) {
    struct Case {
        int type, mean;
        int go, threshold, inverted;
    } cases[] = {{32, 95, 1, 123, 0},  {32, 96, 1, 187, 1}, {32, 200, 1, 83, 1}, {17, 156, 1, 180, 0},
                 {17, 157, 0, 181, 0}, {1, 152, 1, 180, 0}, {2, 153, 0, 181, 0}, {32, 160, 1, 123, 1}};
    for (const Case& c : cases) {
        int threshold = -1, inverted = -1;
        EXPECT_EQ(cdcsBandThreshold(c.type, c.mean, &threshold, &inverted), c.go) << c.type << " " << c.mean;
        EXPECT_EQ(threshold, c.threshold) << c.type << " " << c.mean;
        EXPECT_EQ(inverted, c.inverted) << c.type << " " << c.mean;
    }
}

// The dark-border cut of the document found inside the sheet (modes 3 and 4, the latter only on the sides
// whose shadow is off) before the corners go to source pixels (x 3): a dark band 30 rows deep inside the
// top gives the largest cut, 12 sampled rows.
TEST_F(CarrierInterface, DarkBorderCutInsideTheSheet) {
    // The top corner starts at sampled row 100, which is 100 * 3 = 300 in source pixels; with the
    // cut it is (100 + 12) * 3 = 336. Mode 3 cuts even with the flag at 0, mode 4 needs it at 1.
    struct Case {
        int mode;
        int topOff;  // the top's shadow-off flag
        int top;     // top corner row, source pixels
    } cases[] = {{0, 1, 300}, {1, 1, 300}, {3, 0, 336}, {4, 1, 336}, {4, 0, 300}};
    std::vector<uint8_t> img(700 * 700, 220);
    // The dark band covers rows 100 to 129 and so begins exactly at the top corner row set below.
    std::memset(img.data() + 100 * 700, 30, 30 * 700);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " top off " << c.topOff);
        cdcsResetCDCS();
        cdcSelectInstance(1);
        CDCInfo* p = cdcGetCDCInfo();
        p->SampleResolution = 100, p->SampleWidth = p->SampleHeight = p->SampleWidthStep = 700;
        p->pSmpImageOrg = img.data();
        p->fSampleScaleX = p->fSampleScaleY = 3;
        p->nBorderPos_T_X = p->nBorderPos_B_X = 350, p->nBorderPos_T_Y = 100, p->nBorderPos_B_Y = 600;
        p->nBorderPos_L_X = 50, p->nBorderPos_R_X = 650, p->nBorderPos_L_Y = p->nBorderPos_R_Y = 350;
        const int off[4] = {c.topOff, 1, 1, 1};
        int req = -1;
        EXPECT_EQ(cdcsSetCSParameters(0, 0, 1, 0, 0, c.mode, off, 2100, 2100, &req), 1);
        EXPECT_EQ(p->nBorderPos_T_Y, c.top);
        EXPECT_EQ(p->nBorderPos_L_X, 150) << "light sides are not cut";
        EXPECT_EQ(p->nBorderPos_R_X, 1950);
        EXPECT_EQ(p->nBorderPos_B_Y, 1800);
        EXPECT_EQ(p->IsFailedA, 0);
        // The pixels belong to this test's vector and the instance outlives it, so the pointer is
        // taken out before the state is reset or used again.
        p->pSmpImageOrg = nullptr;
        cdcSelectInstance(0);
    }
    cdcsResetCDCS();
}

// A duplex rear with crop-refer-front after the front finished: with a sheet it takes the front's corners
// mirrored across the source width (its left is the front's right), the front's gap and failure, widened
// in merge mode; without a sheet its own corners scaled; measured again when the front did not finish last.
TEST_F(CarrierInterface, RearReferringToTheFront) {
    // The source is 850 * 3 = 2550 wide. The front's right corner, 700 * 3 = 2100, becomes the
    // rear's left at 2550 - 2100 = 450 and brings its row, 310 * 3 = 930. A margin of 0.1 is 30
    // pixels at 300 per inch, so left goes to 420, right to 2280, top to 330 and bottom to 2130.
    struct Case {
        const char* what;
        int sheet, terminate;
        double margin;   // merge mode when positive
        int x[4], y[4];  // T, L, R, B in source pixels
    } cases[] = {
        {"mirrored", 1, 0, 0, {1350, 450, 2250, 1335}, {360, 930, 900, 2100}},
        {"mirrored and widened", 1, 0, 0.1, {1350, 420, 2280, 1335}, {330, 930, 900, 2130}},
        {"no sheet: own corners", 0, 0, 0, {150, 60, 690, 150}, {60, 360, 390, 720}},
        {"front not last: measured", 1, 1, 0, {150, 60, 690, 150}, {60, 360, 390, 720}},
    };
    // Sampled pixels, x and then y, each in the order T, L, R, B that the set lambda unpacks.
    const int front[2][4] = {{400, 100, 700, 405}, {120, 300, 310, 700}};
    const int rear[2][4] = {{50, 20, 230, 50}, {20, 120, 130, 240}};
    const int off[4] = {1, 1, 1, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cdcsResetCDCS();
        cdcSelectInstance(1);
        CDCInfo* p = cdcGetCDCInfo();
        auto set = [&](const int(&k)[2][4]) {
            p->nBorderPos_T_X = k[0][0], p->nBorderPos_L_X = k[0][1], p->nBorderPos_R_X = k[0][2];
            p->nBorderPos_B_X = k[0][3], p->nBorderPos_T_Y = k[1][0], p->nBorderPos_L_Y = k[1][1];
            p->nBorderPos_R_Y = k[1][2], p->nBorderPos_B_Y = k[1][3];
        };
        p->SampleResolution = 100, p->SampleWidth = 850, p->SampleHeight = 1100;
        p->fSampleScaleX = p->fSampleScaleY = 3;
        p->nSmpTopExLines = 0;
        p->DoCropReferFront = 1;
        p->dSkewAngleA = p->dSkewAngleB = 0;
        p->dTopOffset = 0.25;
        set(front);
        int req = -1;
        // The front must finish first: this call scales its corners and keeps what the rear refers
        // to. The rear's corners then overwrite the same fields, so the mirrored values cannot
        // come from there.
        EXPECT_EQ(cdcsSetCSParameters(0, 0, 1, 0, 0, 0, off, 2550, 3300, &req), 1);
        EXPECT_EQ(p->nBorderPos_R_X, 2100) << "the front at source pixels";
        p->IsFailedA = 1;  // as a too-small front would leave it
        set(rear);
        p->nCSTerminateState = c.terminate;
        double margin = -1;
        // With the terminate state at 0 the rear relies on the front and returns 1. With 1 it has
        // to be searched, which ends in -6 here, and its own corners are then scaled by the next
        // call.
        EXPECT_EQ(cdcsCSCropDeskew(&margin, 1, 1, 0, 0.06, 0.835, c.margin > 0, 1, 0, 0, 0, 0, 0, 0, 0),
                  c.terminate ? -6 : 1)
            << "the rear is not searched (no edge buffer) when it refers to the front";
        req = -1;
        EXPECT_EQ(cdcsSetCSParameters(c.margin, 1, c.sheet, 0, c.margin > 0, 0, off, 2550, 3300, &req), 1);
        EXPECT_EQ(req, 0);
        const int got[2][4] = {{p->nBorderPos_T_X, p->nBorderPos_L_X, p->nBorderPos_R_X, p->nBorderPos_B_X},
                               {p->nBorderPos_T_Y, p->nBorderPos_L_Y, p->nBorderPos_R_Y, p->nBorderPos_B_Y}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(got[0][i], c.x[i]) << "x of corner " << i;
            EXPECT_EQ(got[1][i], c.y[i]) << "y of corner " << i;
        }
        // The margin comes off the front's top offset too: 0.25 becomes 0.15 in the widened case.
        if (c.sheet && !c.terminate) {
            EXPECT_EQ(p->IsFailedB, 0) << "the front's flag when it finished, not the one set after";
            EXPECT_NEAR(p->dTopOffset, 0.25 - (c.margin > 0 ? 0.1 : 0), 1e-9);
        }
        cdcSelectInstance(0);
    }
    cdcsResetCDCS();
}

}  // namespace
