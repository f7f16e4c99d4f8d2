// The stage chains built from the caller's and the device's parameters, and the gamma adjustment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "device/models/ModelClasses.h"
#include "os/hvos.h"
#include "stages/StageParameters.h"

namespace {

// Used as dwLineCount for a page whose length is not known beforehand; ScaleRecordsByLength then
// expects zero lengths and a ratio of resolutions instead.
constexpr uint32_t kUnknown = 0xFFFFFFFF;

// Scan settings of one side. Each case pairs two of these: first what the caller wants, then what
// the device delivers.
struct Params {
    uint32_t mode;
    uint8_t bits;
    uint32_t pixels;
    uint16_t res;
    uint32_t bytesPerLine;  // 0: bits x pixels / 8
};

// Values that Params does not carry are fixed here, so a test that needs another LineNum or
// ColorFilter has to set it after Prepare.
void Fill(SCANPARAMETER_VER200& p, const Params& v) {
    p.ScanMode = v.mode;
    p.BitsPerPixel = v.bits;
    p.PixelNum = v.pixels;
    p.XRes = p.YRes = v.res;
    // Multiplying before dividing gives 213 bytes for 1704 pixels at 1 bit. The division rounds
    // down, so bits that do not fill a whole byte would be lost. A nonzero bytesPerLine is taken
    // as it is, as with 2552 bytes for 2550 gray pixels.
    p.BytesPerLine = v.bytesPerLine != 0 ? v.bytesPerLine : v.pixels * v.bits / 8;
    p.LineNum = 3300;
    p.ColorFilter = 2;
    p.byBackgroundLines = 4;
}

// The unique_ptr owns the scanner, while item holds only a plain pointer to the same object, so
// item must not be used once s has been reset.
struct ChainRig {
    std::unique_ptr<CScanner> s;
    CScannerManagerScannerItem item{};
};

// A model whose device and caller parameters are set directly, with pixel multiples of 8 and the
// halftone list at 0x80: 3 patterns 7, 20, 9.
void Prepare(ChainRig& t, CScanner* s, const Params& ap, const Params& dev) {
    // Takes ownership, so callers pass a fresh object from a create function and must not delete
    // it themselves.
    t.s.reset(s);
    t.item.pScanner = s;
    // These weights are exact in binary, which lets the YCC coefficient checks use EXPECT_EQ
    // without a tolerance.
    t.item.dGrayWeight[0] = 0.25;
    t.item.dGrayWeight[1] = 0.5;
    t.item.dGrayWeight[2] = 0.125;
    for (int i = 0x46; i <= 0x4B; ++i) s->byInquiry[i] = 8;
    // The word at 0x42 is the big-endian offset of the halftone list, so it has to agree with the
    // 0x80 at which the pattern count and the patterns are written below.
    WriteBE16(s->byInquiry + 0x42, 0x80);
    s->byInquiry[0x80] = 3;
    s->byInquiry[0x81] = 7;
    s->byInquiry[0x82] = 20;
    s->byInquiry[0x83] = 9;
    Fill(s->APScanParameter.Ver200, ap);
    Fill(s->NewScanParameter.Ver200, dev);
    // Equals the LineNum set by Fill, so the page length counts as known unless a test overwrites
    // it afterwards.
    s->dwLineCount = 3300;
}

// Keeps the ids in list order, so a comparison checks the sequence of the stages as well as their
// presence. With a count of 0 the list pointer is not read.
std::vector<uint32_t> Ids(uint32_t count, const CImageProcess_InitializeParameter* list) {
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i) ids.push_back(list[i].dwStageId);
    return ids;
}

template <class T>
const T& Record(const CImageProcess_InitializeParameter* list, uint32_t index) {
    // The cast is unchecked: T must be the record type of the stage at this index, and the index
    // must lie below the chain's count.
    return *static_cast<const T*>(list[index].pParameter);
}

// The object from create passes to Prepare, and extra then adjusts it before the chains are built.
// In page and background an empty list means that no stage is expected.
struct ChainCase {
    const char* name;
    std::function<CScanner*()> create;
    Params ap;
    Params dev;
    std::function<void(CScanner&)> extra;
    std::vector<uint32_t> page;
    std::vector<uint32_t> background;
};

const Device_Features kNone[] = {0};
auto Plain = [] { return new CScanner(kNone); };
auto Nothing = [](CScanner&) {};

// In the first row the device delivers 2552 colour pixels and a right cut of 2 leaves the caller's
// 2550, so the page needs a cut and a gray conversion. The background gets a nearest scale in
// place of the cut. The second row wants 2552 bytes for those 2550 pixels, which adds a width
// change at the end of the page chain only.
const std::vector<ChainCase>& Cases() {
    static const std::vector<ChainCase> cases = {
        {"ColourForGrayWithCut",
         CModelAC::Create,
         {2, 8, 2550, 300, 0},
         {4, 24, 2552, 300, 0},
         [](CScanner& s) { s.dwRightCut = 2; },
         {kStageCutImage, kStageC24ToG8},
         {kStageNearestScale, kStageC24ToG8}},
        {"ColourForGrayWiderLines",
         CModelAC::Create,
         {2, 8, 2550, 300, 2552},
         {4, 24, 2552, 300, 0},
         [](CScanner& s) { s.dwRightCut = 2; },
         {kStageCutImage, kStageC24ToG8, kStageModifyWidth},
         {kStageNearestScale, kStageC24ToG8}},
        {"GrayForLineartResized",
         CModelAC::Create,
         {0, 1, 1704, 200, 0},
         {2, 8, 2552, 300, 0},
         [](CScanner& s) {
             // The page takes the bilinear scale and the background the nearest one. Scaling
             // stands before the lineart conversion, so it works on 8-bit gray samples and not on
             // packed bits.
             s.blSoftwareResize = true;
             // The count includes the padding: 3304 - 4 leaves the 3300 lines of the page.
             s.dwLineCount = 3304;
             s.dwLinePadding = 4;
         },
         {kStageBiLinearScale, kStageG8ToLineart},
         {kStageNearestScale, kStageG8ToLineart}},
        {"GrayForLineartResizedWithoutQuality",
         CModelAC::Create,
         {0, 1, 1704, 200, 0},
         {2, 8, 2552, 300, 0},
         [](CScanner& s) {
             s.blSoftwareResize = true;
             // With quality mode off the page falls back to the nearest scale, which the
             // background uses in either case.
             s.blQualityMode = false;
         },
         {kStageNearestScale, kStageG8ToLineart},
         {kStageNearestScale, kStageG8ToLineart}},
        {"LineartDeviceResizedNearest",
         CModelAC::Create,
         {0, 1, 1704, 200, 0},
         {0, 1, 2552, 300, 0},
         [](CScanner& s) { s.blSoftwareResize = true; },
         {kStageNearestScale},
         {kStageNearestScale}},
        {"HostHalftoneDither3",
         CModelAG::Create,
         {1, 1, 2552, 300, 0},
         {2, 8, 2552, 300, 0},
         Nothing,
         {kStageG8ToHalftone},
         {kStageG8ToHalftone}},
        {"HostHalftoneDither6",
         CModelAG::Create,
         {1, 1, 2552, 300, 0},
         {2, 8, 2552, 300, 0},
         [](CScanner& s) { s.APScanParameter.Ver200.DitherIndex = 6; },
         {},
         {}},
        {"DeviceHalftonePatternAbove15",
         CModelAC::Create,
         {1, 1, 2552, 300, 0},
         {2, 8, 2552, 300, 0},
         [](CScanner& s) { s.APScanParameter.Ver200.DitherIndex = 2; },
         {kStageG8ToHalftone},
         {kStageG8ToHalftone}},
        {"DeviceHalftoneBeyondPatterns",
         CModelAC::Create,
         {1, 1, 2552, 300, 0},
         {2, 8, 2552, 300, 0},
         [](CScanner& s) { s.APScanParameter.Ver200.DitherIndex = 4; },
         {},
         {}},
        {"SameModeNothing", CModelAC::Create, {2, 8, 2552, 300, 0}, {2, 8, 2552, 300, 0}, Nothing, {}, {}},
        {"SameModeOtherLineWidth",
         CModelAC::Create,
         {2, 8, 2552, 300, 2560},
         {2, 8, 2552, 300, 0},
         Nothing,
         {kStageModifyWidth},
         {}},
        {"Ycc422ForGray",
         CModelAH::Create,
         {2, 8, 2552, 300, 0},
         {0x1000004, 16, 2552, 300, 0},
         Nothing,
         {kStageTolvaYCC422ToC24, kStageC24ToG8},
         {kStageNearestScale}},
        {"ColourForGray16",
         CModelAC::Create,
         {2, 16, 2552, 300, 0},
         {4, 24, 2552, 300, 0},
         Nothing,
         {kStageC24ToG16},
         {kStageC24ToG16}},
        {"ColourForT5Ycc",
         CModelAC::Create,
         {0x1000004, 12, 2552, 300, 0},
         {4, 24, 2552, 300, 0},
         [](CScanner& s) { s.APScanParameter.Ver200.Compression = 0x0102; },
         {kStageC24ToT5YCC},
         {kStageC24ToG8}},
        // Same pixel kind: no conversion, whatever the depth.
        {"ColourForColour48",
         CModelAC::Create,
         {4, 48, 2552, 300, 0},
         {4, 24, 2552, 300, 0},
         Nothing,
         {},
         {}},
        {"ColourCaller24",
         CModelAC::Create,
         {4, 24, 2552, 300, 0},
         {4, 24, 2552, 300, 0},
         Nothing,
         {},
         {kStageBackgroundColorUnpack}},
        {"DeviceJpegForGrayWithFeature65",
         CModelAC::Create,
         {2, 8, 2552, 300, 0},
         {0x4000004, 24, 2552, 300, 0},
         Nothing,
         {kStageC24ToG8},
         {kStageNearestScale, kStageC24ToG8}},
        {"DeviceJpegForGrayWithoutFeature65",
         CModelCY::Create,
         {2, 8, 2552, 300, 0},
         {0x4000004, 24, 2552, 300, 0},
         Nothing,
         {},
         {kStageNearestScale, kStageC24ToG8}},
        // The background width of a device JPEG mode is cut to a multiple of 16.
        {"DeviceJpegColourCaller",
         CModelAC::Create,
         {4, 24, 2552, 300, 0},
         {0x4000004, 24, 2552, 300, 0},
         Nothing,
         {},
         {kStageNearestScale, kStageBackgroundColorUnpack}},
        {"DeviceJpegColourCallerAt16",
         CModelAC::Create,
         {4, 24, 2560, 300, 0},
         {0x4000004, 24, 2560, 300, 0},
         Nothing,
         {},
         {kStageBackgroundColorUnpack}},
        {"AdfWidthWithoutFeature19",
         Plain,
         {2, 8, 2552, 300, 0},
         {2, 8, 2552, 300, 0},
         [](CScanner& s) {
             // Read as one big-endian number, the three bytes 00 0A 20 give 2592, 40 more than the
             // 2552 pixels on both sides. The page chain stays empty and only the background is
             // scaled.
             s.byInquiry[0x18] = 0;
             s.byInquiry[0x19] = 0x0A;
             s.byInquiry[0x1A] = 0x20;
         },
         {},
         {kStageNearestScale}},
        {"IRUVGrayFromColour",
         CModelAD::Create,
         {0xA000002, 8, 2560, 300, 0},
         {0xA000004, 24, 2560, 300, 0},
         Nothing,
         {kStageC24ToG8},
         {kStageC24ToG8}},
        {"IRUVResized",
         CModelBG::Create,
         {0x8000002, 8, 1704, 200, 0},
         {0x8000004, 24, 2552, 300, 0},
         [](CScanner& s) { s.blSoftwareResize = true; },
         {kStageBiLinearScale, kStageC24ToG8},
         {kStageNearestScale, kStageC24ToG8}},
        {"IRUVErrorDiffusion",
         CModelAD::Create,
         {5, 1, 2552, 300, 0},
         {2, 8, 2552, 300, 0},
         Nothing,
         {kStageG8ToErrorDiffusion},
         {}},
    };
    return cases;
}

}  // namespace

// Builds both chains on a fresh scanner for each row, so settings from one row cannot leak into
// the next. SCOPED_TRACE puts the row's name into a failure message.
TEST(StageChains, PageAndBackgroundChains) {
    for (const ChainCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        ChainRig t;
        Prepare(t, c.create(), c.ap, c.dev);
        // Has to follow Prepare, which would overwrite values such as dwLineCount or DitherIndex's
        // parameter block, and precede the two Initialize calls, which read the settings.
        c.extra(*t.s);
        t.s->InitializeImageVariables(&t.item);
        t.s->InitializeBackgroundVariables(&t.item);
        uint32_t count;
        CImageProcess_InitializeParameter* list;
        // Selector 0 returns the page chain and selector 2, further down, the background chain.
        // Both calls fill count and list, which hold nothing valid before.
        t.s->GetImageProcessVariable(0, &count, &list);
        EXPECT_EQ(Ids(count, list), c.page);
        t.s->GetImageProcessVariable(2, &count, &list);
        EXPECT_EQ(Ids(count, list), c.background);
    }
}

// Follows the width through three stages: 2552 pixels enter the cut, 2550 reach the gray
// conversion, and the 2550 gray bytes are widened to the caller's 2552 bytes per line.
TEST(StageChains, CutAndConversionRecords) {
    ChainRig t;
    Prepare(t, CModelAC::Create(), {2, 8, 2550, 300, 2552}, {4, 24, 2552, 300, 0});
    t.s->dwRightCut = 2;
    t.s->APScanParameter.Ver200.ColorFilter = 3;
    t.s->InitializeImageVariables(&t.item);
    const CImageProcess_InitializeParameter* list = t.s->ImageProcessVariables;
    const auto& cut = Record<CImageProcess_Parameter_CutImage>(list, 0);
    EXPECT_EQ(cut.blColor, 1);
    // The cut record holds the width before cutting, whereas the gray record after it holds the
    // width that remains.
    EXPECT_EQ(cut.Pixel, 2552u);
    EXPECT_EQ(cut.dwCutLeft, 0u);
    EXPECT_EQ(cut.dwCutRight, 2u);
    const auto& gray = Record<CImageProcess_Parameter_ColorToGray>(list, 1);
    EXPECT_EQ(gray.Pixel, 2550u);
    // For ColorFilter 3 the record carries these three coefficients, which add up to 1, and not
    // the dGrayWeight values that Prepare put into the item.
    EXPECT_DOUBLE_EQ(gray.CofficientR, 0.212671);
    EXPECT_DOUBLE_EQ(gray.CofficientG, 0.71516);
    EXPECT_DOUBLE_EQ(gray.CofficientB, 0.072169);
    EXPECT_EQ(gray.ColorFilter, 3);
    const auto& width = Record<CImageProcess_Parameter_ModifyWidth>(list, 2);
    EXPECT_EQ(width.dwSrcBytesPerLine, 2550u);
    EXPECT_EQ(width.dwDstBytesPerLine, 2552u);
    // Records of the page and background chains are distinct.
    t.s->InitializeBackgroundVariables(&t.item);
    // Index 1 is the gray conversion in both chains. A shared record would let the background
    // setup change the page's values.
    EXPECT_NE(t.s->BackgroundProcessVariables[1].pParameter, list[1].pParameter);
}

// For 1-bit data the cut record counts bytes: 2560 pixels become 320, and a cut of 8 pixels on
// each side becomes 1. The remaining 2544 pixels match the caller, so no scale follows.
TEST(StageChains, OneBitCutCountsBytes) {
    ChainRig t;
    Prepare(t, CModelAC::Create(), {0, 1, 2544, 300, 0}, {0, 1, 2560, 300, 0});
    t.s->dwLeftCut = 8;
    t.s->dwRightCut = 8;
    t.s->InitializeImageVariables(&t.item);
    ASSERT_EQ(t.s->dwImageProcessCount, 1u);
    const auto& cut = Record<CImageProcess_Parameter_CutImage>(t.s->ImageProcessVariables, 0);
    EXPECT_EQ(cut.blColor, 0);
    EXPECT_EQ(cut.Pixel, 320u);
    EXPECT_EQ(cut.dwCutLeft, 1u);
    EXPECT_EQ(cut.dwCutRight, 1u);
}

// With a known line count the record gives source and destination lengths, and the fraction stays
// 0/0. With an unknown count the lengths are 0 and the fraction is the caller's resolution over
// the device's, 200/300.
TEST(StageChains, ScaleRecordsByLength) {
    struct Row {
        uint32_t lineCount;
        uint32_t padding;
        uint8_t unknown;
        uint32_t srcLength, destLength;
        uint32_t rate[2];
    };
    for (const Row& r : {Row{3304, 4, 0, 3300, 2200, {0, 0}}, Row{kUnknown, 0, 1, 0, 0, {200, 300}}}) {
        ChainRig t;
        Prepare(t, CModelAC::Create(), {2, 8, 1704, 200, 0}, {2, 8, 2552, 300, 0});
        // Replaces the 3300 from Fill, so that the wanted length fits the resolutions: 3300 x 200
        // / 300 = 2200.
        t.s->APScanParameter.Ver200.LineNum = 2200;
        t.s->blSoftwareResize = true;
        t.s->dwRightCut = 2;
        t.s->dwLineCount = r.lineCount;
        t.s->dwLinePadding = r.padding;
        t.s->InitializeImageVariables(&t.item);
        // The right cut comes first, which puts the scale at index 1. ASSERT stops the test here,
        // before Record could read an entry that does not exist.
        ASSERT_EQ(t.s->dwImageProcessCount, 2u);
        const auto& scale = Record<CImageProcess_Parameter_Scale>(t.s->ImageProcessVariables, 1);
        // The scale sees the width after the cut, 2552 - 2. Its destination is the caller's 1704
        // pixels, not the 1700 that 200/300 of 2550 would give.
        EXPECT_EQ(scale.dwSrcWidth, 2550u);
        EXPECT_EQ(scale.dwDestWidth, 1704u);
        EXPECT_EQ(scale.dwBitsPerPixel, 8u);
        EXPECT_EQ(scale.blYRateFraction, r.unknown);
        EXPECT_EQ(scale.dwSrcLength, r.srcLength);
        EXPECT_EQ(scale.dwDestLength, r.destLength);
        EXPECT_EQ(scale.dwYRateFraction[0], r.rate[0]);
        EXPECT_EQ(scale.dwYRateFraction[1], r.rate[1]);
    }
}

// CModelAC looks the dither index up in the list from Prepare, counting from 1: index 1 gives
// pattern 7 and index 3 gives 9. Index 2 finds 20, which is above 15, and yields table 0. CModelAG
// does not use that list, and its index 3 gives table 2.
TEST(StageChains, HalftoneTableIndexAndYccCoefficients) {
    struct Row {
        std::function<CScanner*()> create;
        uint8_t dither;
        uint8_t table;
    };
    for (const Row& r : {Row{CModelAG::Create, 3, 2}, Row{CModelAC::Create, 1, 7},
                         Row{CModelAC::Create, 2, 0}, Row{CModelAC::Create, 3, 9}}) {
        ChainRig t;
        Prepare(t, r.create(), {1, 1, 2552, 300, 0}, {2, 8, 2552, 300, 0});
        t.s->APScanParameter.Ver200.DitherIndex = r.dither;
        t.s->InitializeImageVariables(&t.item);
        ASSERT_EQ(t.s->dwImageProcessCount, 1u);
        const auto& h = Record<CImageProcess_Parameter_G8ToHalftone>(t.s->ImageProcessVariables, 0);
        EXPECT_EQ(h.bTableIndex, r.table) << int(r.dither);
        EXPECT_EQ(h.blCustomHalftoneTable, 0);
        EXPECT_EQ(h.Pixel, 2552u);
    }
    ChainRig t;
    Prepare(t, CModelAH::Create(), {2, 8, 2552, 300, 0}, {0x1000004, 16, 2552, 300, 0});
    t.s->InitializeImageVariables(&t.item);
    const auto& ycc = Record<CImageProcess_Parameter_T5YCCToC24>(t.s->ImageProcessVariables, 0);
    // The YCC stage takes its coefficients from the item's dGrayWeight, in the order red, green,
    // blue.
    EXPECT_EQ(ycc.fYCCRPart, 0.25);
    EXPECT_EQ(ycc.fYCCGPart, 0.5);
    EXPECT_EQ(ycc.fYCCBPart, 0.125);
    EXPECT_EQ(ycc.blApplyGamma, 0);
}

// The line count is known here, yet a CtrlMode of 0x4 still switches the vertical scale to the
// fraction form, and the copied record has to follow the page in that.
TEST(StageChains, IRUVChainCopiesThePageScaleAt8Bits) {
    for (uint16_t ctrl : {uint16_t{0}, uint16_t{0x4}}) {
        ChainRig t;
        Prepare(t, CModelAD::Create(), {0xA000002, 8, 1704, 200, 0}, {0xA000004, 24, 2552, 300, 0});
        t.s->blSoftwareResize = true;
        t.s->NewScanParameter.Ver200.CtrlMode = ctrl;
        t.s->InitializeImageVariables(&t.item);
        uint32_t count;
        CImageProcess_InitializeParameter* list;
        t.s->GetIRUVImageProcessVariable(&count, &list);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(list[0].dwStageId, t.s->ImageProcessVariables[0].dwStageId);
        const auto& page = Record<CImageProcess_Parameter_Scale>(t.s->ImageProcessVariables, 0);
        const auto& irUv = Record<CImageProcess_Parameter_Scale>(list, 0);
        // The copy needs storage of its own, because its depth is set to 8 bits while the page
        // record must stay at 24.
        EXPECT_NE(&page, &irUv);
        EXPECT_EQ(page.dwBitsPerPixel, 24u);
        EXPECT_EQ(irUv.dwBitsPerPixel, 8u);
        EXPECT_EQ(irUv.dwSrcWidth, 2552u);
        EXPECT_EQ(irUv.blYRateFraction, ctrl == 0x4 ? 1 : 0);
        EXPECT_EQ(page.blYRateFraction, irUv.blYRateFraction);
    }
}

namespace {

// Entry i of a stretch with margin 0, low 0 and gamma 1: src[i x 255 / high] below high, src[255]
// from high on, shifted by offset.
uint8_t Stretched(const std::vector<uint8_t>& src, size_t first, size_t step, int i, int offset, int high) {
    // The integer division rounds down: with high 220, entry 110 gives 110 x 255 / 220 = 127. An
    // offset of 30 then makes it 157.
    int m = i < high ? i * 255 / high : 255;
    // Without the clamp an offset could push the index past entry 255 and read outside the table:
    // 250 + 30 is held at 255.
    m = std::clamp(m + offset, 0, 255);
    // Here first and step pick one byte of each pair in a 512-byte table. With first 1 and step 2,
    // m = 10 reads byte 21. The source must be the untouched table, since entries are read from
    // other positions than the one being checked.
    return src[first + static_cast<size_t>(m) * step];
}

// Sets just the mode and the filter, the two parameter fields that differ between the rows of the
// gamma test.
SCANPARAMETER_UNION Device(uint32_t mode, uint8_t filter) {
    SCANPARAMETER_UNION u{};
    u.Ver200.ScanMode = mode;
    u.Ver200.ColorFilter = filter;
    return u;
}

}  // namespace

// The colour drop-out model stretches 256-byte tables or the even bytes of 512-byte ones; CModelBQ
// the odd bytes of 512-byte tables only.
TEST(GammaAdjustment, ColourDropStretchesTheSelectedEntries) {
    enum Model { kNimbrel, kBQ };
    // Where changes is false the table must stay as it was, and offset and high are not used. An
    // offset of 0 with high 255 maps each entry to itself, so that row expects the old contents
    // too.
    struct Row {
        Model model;
        uint32_t mode;
        uint8_t filter;
        uint32_t size;
        bool changes;
        int offset, high;
    };
    const Row rows[] = {
        {kNimbrel, 2, 2, 256, true, 0, 220},  {kNimbrel, 0x6000002, 3, 512, true, 0, 232},
        {kNimbrel, 0, 2, 256, true, 30, 160}, {kNimbrel, 5, 3, 512, true, 30, 168},
        {kNimbrel, 2, 1, 256, false, 0, 0},   {kNimbrel, 4, 2, 256, false, 0, 0},
        {kNimbrel, 2, 2, 300, false, 0, 0},   {kNimbrel, 2, 0, 256, false, 0, 0},
        {kBQ, 2, 2, 512, true, 21, 71},       {kBQ, 2, 3, 512, true, 15, 75},
        {kBQ, 2, 1, 512, true, 31, 105},      {kBQ, 1, 3, 512, true, 0, 255},
        {kBQ, 2, 2, 256, false, 0, 0},        {kBQ, 4, 2, 512, false, 0, 0},
        {kBQ, 0, 0, 512, false, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << (r.model == kBQ ? "CModelBQ " : "CModelAH_NimbrelColorDrop ") << std::hex << r.mode
                     << " filter " << int(r.filter) << std::dec << " size " << r.size);
        std::unique_ptr<CScanner> model(r.model == kBQ ? CModelBQ::Create()
                                                       : CModelAH_NimbrelColorDrop::Create());
        std::vector<uint8_t> table(r.size);
        // As 7 is odd, the 256 values of a short table all differ modulo 256, so a read from a
        // wrong index shows up.
        for (size_t i = 0; i < r.size; ++i) table[i] = static_cast<uint8_t>(i * 7 + 3);
        const std::vector<uint8_t> before = table;
        SCANPARAMETER_UNION dev = Device(r.mode, r.filter);
        model->AdjustSendingGammaTable(table.data(), 0, r.size, &dev);
        if (!r.changes) {
            EXPECT_EQ(table, before);
            continue;
        }
        // The rows of CModelBQ that change all have 512 bytes. With step 1 and first 1 the test i
        // % step == first would never hold, so a changing 256-byte row for that model would need
        // another first.
        const size_t step = r.size == 512 ? 2 : 1;
        const size_t first = r.model == kBQ ? 1 : 0;
        for (size_t i = 0; i < r.size; ++i) {
            if (i % step == first) {
                EXPECT_EQ(table[i],
                          Stretched(before, first, step, static_cast<int>(i / step), r.offset, r.high))
                    << i;
            } else {
                // The other byte of each pair must come through unchanged.
                EXPECT_EQ(table[i], before[i]) << i;
            }
        }
    }
}
