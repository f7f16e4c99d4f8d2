// The device-JPEG classes' rule (resolution, binary as gray, K7 JPEG modes, recount and per-side cuts),
// their two chains, and the background chains of the base rule, the device-JPEG and the Tolva classes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "ClassicFixtures.h"

namespace {

using classic::CModel;

// The caller's request at `dpi` (pixels and lines follow).
void At(SCANPARAMETER& p, uint16_t dpi) {
    // Width and Length count in 1/300 inch, so a Width of 600 gives 400 pixels at 200 dpi and 1200
    // at 600 dpi; the division drops the remainder. Call it after any change to Width or Length,
    // because the counts are not updated later.
    p.XRes = p.YRes = dpi;
    p.PixelNum = static_cast<uint16_t>(p.Width * dpi / 300);
    p.LineNum = static_cast<uint16_t>(p.Length * dpi / 300);
}

// Sets only mode and depth; resolution and pixel counts stay, so it can come before or after At.
void Gray(SCANPARAMETER& p) {
    p.ScanMode = 2;
    p.BitsPerPixel = 8;
}

// Returns null when the chain has no entry i. Callers here dereference the result directly, so
// they first assert the chain's stages. The entry belongs to the scanner and has to be fetched
// again after the chains are rebuilt.
const CImageProcess_InitializeParameter* Entry(classic::CScanner& s, uint32_t type, uint32_t i) {
    uint32_t count = 0;
    CImageProcess_InitializeParameter* entries = nullptr;
    s.GetImageProcessVariable(type, &count, &entries);
    return i < count ? &entries[i] : nullptr;
}

// change edits the caller's request and the inquiry block before the block is stored; check then
// gets the derived device parameters and the model that holds the cuts, flags and chains.
struct Row {
    const char* name;
    const char* model;
    std::function<void(SCANPARAMETER&, InquiryBlock&)> change;
    std::function<void(const SCANPARAMETER&, CModel&)> check;
};

// Set in inquiry byte 129 by the rows whose rule depends on it; the other rows leave the bit
// unset.
constexpr uint8_t kK7 = 0x08;

TEST(DeviceJpegRule, DeviceParametersCutsAndChains) {
    const Row rows[] = {
        {"CModelAE 200 x 200 colour without K7: 300 x 200 RGB24, scaled back", "CModelAE",
         [](SCANPARAMETER& p, InquiryBlock&) { At(p, 200); },
         [](const SCANPARAMETER& n, CModel& m) {
             // Only the resolution across is raised to 300; the one along stays at 200. The device
             // therefore delivers 600 pixels a line where the caller wants 400, and the lines
             // already match.
             EXPECT_EQ(n.XRes, 300);
             EXPECT_EQ(n.YRes, 200);
             EXPECT_EQ(n.ScanMode, 4);
             EXPECT_EQ(n.PixelNum, 600);
             EXPECT_EQ(n.LineNum, 200);  // 200 x Length / 300
             EXPECT_TRUE(m.blSoftwareScale);
             EXPECT_EQ(ChainStages(m, 0), std::vector<uint32_t>{kStageBiLinearScale});
             EXPECT_EQ(ChainStages(m, 1), std::vector<uint32_t>{kStageBiLinearScale});
             // The scaling record runs from the device's size to the caller's: 600 to 400 across,
             // and 200 to 200 along, which leaves the length as it is.
             EXPECT_EQ(m.Records.scale.dwSrcWidth, 600u);
             EXPECT_EQ(m.Records.scale.dwDestWidth, 400u);
             EXPECT_EQ(m.Records.scale.dwSrcLength, 200u);
             EXPECT_EQ(m.Records.scale.dwDestLength, 200u);
             EXPECT_EQ(m.Records.scale.dwBitsPerPixel, 24u);
         }},
        {"CModelAE 200 x 200 gray with K7: ScanMode 11 at 300 x 200", "CModelAE",
         [](SCANPARAMETER& p, InquiryBlock& q) {
             Gray(p);
             At(p, 200);
             q.Set(129, {kK7});
         },
         [](const SCANPARAMETER& n, CModel& m) {
             EXPECT_EQ(n.XRes, 300);
             EXPECT_EQ(n.YRes, 200);
             // With the K7 bit, gray becomes mode 11 with a compression argument of 128, but the
             // pixels reaching the chain are still 8 bits deep.
             EXPECT_EQ(n.ScanMode, 11);
             EXPECT_EQ(n.CompressionArgument, 128);
             EXPECT_EQ(ChainStages(m, 0), std::vector<uint32_t>{kStageBiLinearScale});
             EXPECT_EQ(m.Records.scale.dwBitsPerPixel, 8u);
         }},
        {"CModelAE 600 dpi stays 600 x 600 with a recount and scaling", "CModelAE",
         [](SCANPARAMETER& p, InquiryBlock& q) {
             At(p, 600);
             q.Set(129, {kK7});
         },
         [](const SCANPARAMETER& n, CModel& m) {
             EXPECT_EQ(n.XRes, 600);
             EXPECT_EQ(n.YRes, 600);
             EXPECT_EQ(n.ScanMode, 8);
             // Width 600 at 600 dpi is 1200 pixels. The scaling flag is set although the device
             // resolution equals the caller's.
             EXPECT_EQ(n.PixelNum, 1200);
             EXPECT_TRUE(m.blSoftwareScale);
         }},
        {"CModelAE 300 dpi gray with K7: ScanMode 11, boundary of byte 55, right cut on both sides",
         "CModelAE",
         [](SCANPARAMETER& p, InquiryBlock& q) {
             Gray(p);
             // 601 pixels with the boundary 8 of byte 55: rounding down gives 600, one boundary
             // more gives 608, and the 7 pixels too many are cut off again.
             p.Width = p.PixelNum = 601;
             q.Set(129, {kK7});
         },
         [](const SCANPARAMETER& n, CModel& m) {
             EXPECT_EQ(n.ScanMode, 11);
             EXPECT_EQ(n.BitsPerPixel, 8);
             EXPECT_EQ(n.CompressionArgument, 128);
             EXPECT_EQ(n.PixelNum, 608);  // 601 is no multiple of 8: one boundary more
             EXPECT_FALSE(m.blSoftwareScale);
             EXPECT_EQ(m.dwFrontCutRight, 7u);
             EXPECT_EQ(m.dwRearCutRight, 7u);
             // The excess is held in the cuts per side; the common right cut stays 0, so it is not
             // applied a second time.
             EXPECT_EQ(m.dwImageCutRight, 0u);
             EXPECT_EQ(ChainStages(m, 0), std::vector<uint32_t>{kStageCutImage});
             EXPECT_EQ(ChainStages(m, 1), std::vector<uint32_t>{kStageCutImage});
             EXPECT_EQ(m.Records.cut.blColor, 0);
             // The cut record takes the device's line of 608 pixels, not the caller's 601, since
             // the cut works on the line before it is shortened.
             EXPECT_EQ(m.Records.cut.Pixel, 608u);
         }},
        {"CModelAE Width a multiple of the boundary: rounded down", "CModelAE",
         [](SCANPARAMETER& p, InquiryBlock& q) {
             Gray(p);
             // Width and PixelNum differ on purpose. The device count follows from Width, and 604
             // is already a multiple of 4, so no boundary is added; the caller's 600 then leaves a
             // cut of 4.
             p.Width = 604;  // n = 604, 604 mod 4 = 0
             p.PixelNum = 600;
             q.Set(55, {4}).Set(129, {kK7});
         },
         [](const SCANPARAMETER& n, CModel& m) {
             EXPECT_EQ(n.PixelNum, 604);
             EXPECT_EQ(m.dwFrontCutRight, 4u);
         }},
        {"CModelAE device JPEG colour with a cut: the cut is colour", "CModelAE",
         [](SCANPARAMETER& p, InquiryBlock& q) {
             p.Width = p.PixelNum = 601;
             // For colour the boundary comes from byte 54, where gray used byte 55, so this row
             // sets that byte to 8 to get the same 608.
             q.Set(54, {8}).Set(129, {kK7});
         },
         [](const SCANPARAMETER& n, CModel& m) {
             EXPECT_EQ(n.ScanMode, 8);
             EXPECT_EQ(n.PixelNum, 608);
             EXPECT_EQ(m.Records.cut.blColor, 1);
         }},
        {"CModelAE line art: gray for binary, thresholded on the host", "CModelAE",
         [](SCANPARAMETER& p, InquiryBlock& q) {
             // Line art is asked for as one bit, but the device scans gray, here as mode 11
             // because of the K7 bit, and the chain makes the threshold afterwards.
             p.ScanMode = 0;
             p.BitsPerPixel = 1;
             q.Set(129, {kK7});
         },
         [](const SCANPARAMETER& n, CModel& m) {
             EXPECT_EQ(n.ScanMode, 11);
             EXPECT_TRUE(m.blGrayScanForBinary);
             EXPECT_EQ(ChainStages(m, 0), std::vector<uint32_t>{kStageG8ToLineart});
         }},
        {"CModelAE halftone: the pattern number is the table index", "CModelAE",
         [](SCANPARAMETER& p, InquiryBlock& q) {
             p.ScanMode = 1;
             p.BitsPerPixel = 1;
             p.HTPatternNo = 3;
             // The device has 4 patterns, so number 3 lies within them. It reaches the table index
             // unchanged, and without the K7 bit the gray scan is the plain mode 2.
             q.Set(63, {4});
         },
         [](const SCANPARAMETER& n, CModel& m) {
             EXPECT_EQ(n.ScanMode, 2);
             EXPECT_EQ(n.HTPatternNo, 3);
             EXPECT_EQ(ChainStages(m, 0), std::vector<uint32_t>{kStageG8ToHalftone});
             EXPECT_EQ(m.Records.halftone.bTableIndex, 3);
         }},
        {"CModelAE YCC keeps its resolution and clears the flags of the last job", "CModelAE",
         [](SCANPARAMETER& p, InquiryBlock&) {
             // The request is at 200 dpi, which the colour and gray rows raise to 300 across; for
             // YCC it stays. Both flags must be false even though a line-art job ran on the same
             // object just before.
             p.ScanMode = 6;
             p.BitsPerPixel = 12;
             At(p, 200);
         },
         [](const SCANPARAMETER& n, CModel& m) {
             EXPECT_EQ(n.XRes, 200);
             EXPECT_FALSE(m.blSoftwareScale);
             EXPECT_FALSE(m.blGrayScanForBinary);
         }},
        {"CModelAC always one boundary more", "CModelAC",
         [](SCANPARAMETER&, InquiryBlock& q) { q.Set(54, {8}); },
         [](const SCANPARAMETER& n, CModel& m) {
             // 600 is already a multiple of 8, yet this class still adds a boundary, which gives
             // 608 and a cut of 8 on both sides.
             EXPECT_EQ(n.PixelNum, 608);
             EXPECT_EQ(m.dwFrontCutRight, 8u);
             EXPECT_EQ(m.dwRearCutRight, 8u);
         }},
        {"CModelAC 250 dpi: 300 x 300", "CModelAC", [](SCANPARAMETER& p, InquiryBlock&) { At(p, 250); },
         [](const SCANPARAMETER& n, CModel& m) {
             // Here both directions are raised, unlike the rows of CModelAE at 200 dpi, which keep
             // the resolution along the page.
             EXPECT_EQ(n.XRes, 300);
             EXPECT_EQ(n.YRes, 300);
             EXPECT_TRUE(m.blSoftwareScale);
         }},
        {"CModelAF 600 dpi line art, gray maxima 300: 300 x 300 gray, scaled", "CModelAF",
         [](SCANPARAMETER& p, InquiryBlock& q) {
             p.ScanMode = 0;
             p.BitsPerPixel = 1;
             At(p, 600);
             // Words 40 and 42 hold the gray maxima and words 44 and 46 the colour ones. They
             // differ so that the result shows which pair was used.
             q.Word(40, 300).Word(42, 300).Word(44, 600).Word(46, 600);
         },
         [](const SCANPARAMETER& n, CModel& m) {
             // Line art is scanned as gray, so the gray maxima of 300 apply and not the 600 of the
             // caller; the chain then has to scale up to 600.
             EXPECT_EQ(n.XRes, 300);
             EXPECT_EQ(n.YRes, 300);
             EXPECT_EQ(n.ScanMode, 2);
             EXPECT_TRUE(m.blSoftwareScale);
             EXPECT_TRUE(m.blGrayScanForBinary);
         }},
        {"CModelAF colour keeps 600 under the colour maxima; its excess is a left cut", "CModelAF",
         [](SCANPARAMETER& p, InquiryBlock& q) {
             p.Width = p.PixelNum = 601;
             q.Word(40, 300).Word(42, 300).Word(44, 600).Word(46, 600).Set(54, {8});
         },
         [](const SCANPARAMETER& n, CModel& m) {
             // The request is at 300 dpi and stays there. 601 pixels go up to 608, and the 7 extra
             // ones are cut on the left, where CModelAE cuts them on the right.
             EXPECT_EQ(n.XRes, 300);
             EXPECT_EQ(n.PixelNum, 608);
             EXPECT_EQ(m.dwFrontCutLeft, 7u);
             EXPECT_EQ(m.dwRearCutLeft, 7u);
             EXPECT_EQ(m.dwFrontCutRight, 0u);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SCANPARAMETER p = ColourRequest300();
        InquiryBlock q;
        // Default for bytes 54 to 59. It is set before change runs, so a row can replace single
        // bytes, as the ones that set byte 54 or 55 do.
        q.Set(54, {1, 8, 2, 8, 8, 8});
        row.change(p, q);
        q.Store();
        // The model is made after the inquiry block is stored, so it works with this row's bytes.
        SelectedModel model(row.model);
        auto& m = static_cast<CModel&>(*model);
        // A line-art job first: its flags must not reach the next job.
        SCANPARAMETER before = ColourRequest300();
        before.ScanMode = 0;
        before.BitsPerPixel = 1;
        At(before, 150);
        // Both jobs go to the same object, one after the other, because only then can a flag, cut
        // or chain of the first survive into the second.
        m.SetScanParameter(&before);
        m.SetScanParameter(&p);
        SCANPARAMETER n;
        // Fills n with the parameters meant for the device, not with the caller's request, which
        // stays in p.
        m.GetNewScanParameter(&n);
        row.check(n, m);
    }
}

// The per-side cuts as the derivation leaves them, through the image variables.
TEST(DeviceJpegRule, SideCutsGoToTheirOwnChain) {
    InquiryBlock q;
    // A colour boundary of 1 in byte 54 divides every width, so the derivation itself leaves no
    // cut and those seen below are the ones set by hand.
    q.Set(54, {1, 1, 2, 8, 8, 8});
    q.Store();
    SelectedModel model("CModelAE");
    auto& m = static_cast<CModel&>(*model);
    SCANPARAMETER p = ColourRequest300();
    p.ScanMethod = 4;
    // This has to come before the cuts are set by hand, because it derives them anew.
    // InitializeImageVariables then builds both chains from whatever the fields hold.
    m.SetScanParameter(&p);
    // A rear cut only: the front chain has no cut, the rear one cuts without delay.
    m.dwRearCutLeft = 5;
    m.InitializeImageVariables();
    EXPECT_TRUE(ChainStages(m, 0).empty());
    ASSERT_EQ(ChainStages(m, 1), std::vector<uint32_t>{kStageCutImage});
    // The rear chain points at a record of its own; with a shared one, front and rear could not
    // have different cuts.
    EXPECT_EQ(Entry(m, 1, 0)->pParameter, &m.Records.cutRear);
    EXPECT_EQ(m.Records.cutRear.blDelayCutTop, 0);
    EXPECT_EQ(m.Records.cutRear.dwCutLeft, 5u);
    // A front top cut of 20 lines is delayed (the page loses its last 20 lines).
    m.dwRearCutLeft = 0;
    // The rear cut was set back to 0 first, so the second build also shows that a stage of the
    // earlier chain does not stay behind.
    m.dwFrontCutTop = 20;
    m.InitializeImageVariables();
    ASSERT_EQ(ChainStages(m, 0), std::vector<uint32_t>{kStageCutImage});
    EXPECT_TRUE(ChainStages(m, 1).empty());
    EXPECT_EQ(m.Records.cut.blDelayCutTop, 1);
    EXPECT_EQ(m.Records.cut.dwCutTop, 20u);
}

// change sets the caller's and the device's parameters separately, chain is expected for front and
// rear alike, and check looks at the records. derived runs after the parameters are in place and
// before the chain is built; it may be null, and so may check.
struct BackgroundRow {
    const char* name;
    const char* model;
    std::function<void(SCANPARAMETER& caller, SCANPARAMETER& device, InquiryBlock&)> change;
    std::vector<uint32_t> chain;
    std::function<void(CModel&)> check;
    // The model's state of its derivation (colour input type, sensor cuts).
    std::function<void(CModel&)> derived = nullptr;
};

// The Tolva sensor's packing record of the background chain.
const CImageProcess_Parameter_TolvaCisPack& TolvaPack(CModel& m) {
    // Gives the first of the packing records only, so the width, left edge and direction compared
    // below are those of that one.
    return m.BackgroundRecords.tolva[0];
}

// A device scan of Tolva YCC 4:2:2 at 300 dpi for a caller at `dpi`, `width` 1/300 inch across.
void TolvaYcc(SCANPARAMETER& c, SCANPARAMETER& n, uint16_t dpi, uint16_t width) {
    // At 300 dpi the device's pixel count equals the width in 1/300 inch: a width of 2550 gives
    // 2550 device pixels and 1700 for a caller at 200 dpi. The caller's mode is left alone, so
    // rows that want gray or YCC set it afterwards.
    c.Width = n.Width = width;
    c.XRes = c.YRes = dpi;
    c.PixelNum = static_cast<uint16_t>(width * dpi / 300);
    n.ScanMode = 12;
    n.BitsPerPixel = 16;
    n.PixelNum = static_cast<uint16_t>(width);
}

TEST(BackgroundVariables, ChainsOfTheBaseTheDeviceJpegAndTheTolvaRules) {
    // Bit 0x40 of byte 94 says that the device packs colour. The rows for other classes set it
    // too, to show that their rules ignore it.
    auto colourPacking = [](InquiryBlock& q) { q.Set(94, {0x40}); };
    // Only PixelNum changes, to 400 against the device's 600, so a width scaling becomes necessary
    // while Width stays the same.
    auto narrow = [](SCANPARAMETER& c) { c.PixelNum = 400; };
    const BackgroundRow rows[] = {
        {"colour, device packs colour, W = D: empty",
         "CModelAT",
         [&](SCANPARAMETER&, SCANPARAMETER&, InquiryBlock& q) { colourPacking(q); },
         {},
         nullptr},
        {"colour, device packs colour, W != D: 18, 20, 26",
         "CModelAT",
         [&](SCANPARAMETER& c, SCANPARAMETER&, InquiryBlock& q) {
             colourPacking(q);
             narrow(c);
         },
         {kStageQX417ColorPack, kStageNearestScale, kStageBackgroundColorUnpack},
         [](CModel& m) {
             // The scaling goes from 600 to 400 pixels on the 2 background lines and comes after
             // the packing, so it works on 24-bit pixels. The unpacking follows it and therefore
             // gets the reduced width of 400.
             EXPECT_EQ(m.BackgroundRecords.scale.dwSrcWidth, 600u);
             EXPECT_EQ(m.BackgroundRecords.scale.dwDestWidth, 400u);
             EXPECT_EQ(m.BackgroundRecords.scale.dwSrcLength, 2u);
             EXPECT_EQ(m.BackgroundRecords.scale.dwBitsPerPixel, 24u);
             EXPECT_EQ(m.BackgroundRecords.unpack.Pixel, 400u);
         }},
        {"colour to colour: 26",
         "CModelAT",
         [](SCANPARAMETER&, SCANPARAMETER&, InquiryBlock&) {},
         {kStageBackgroundColorUnpack},
         nullptr},
        {"colour to gray: 6",
         "CModelAT",
         [](SCANPARAMETER& c, SCANPARAMETER&, InquiryBlock&) { Gray(c); },
         {kStageC24ToG8},
         nullptr},
        {"colour to line art: 6, 13",
         "CModelAT",
         [](SCANPARAMETER& c, SCANPARAMETER&, InquiryBlock&) {
             // The colour data goes to gray first, because the threshold stage takes 8-bit gray.
             c.ScanMode = 0;
             c.BitsPerPixel = 1;
         },
         {kStageC24ToG8, kStageG8ToLineart},
         nullptr},
        {"YCC 4:2:0 uncompressed to colour: 16, 26",
         "CModelAT",
         [](SCANPARAMETER&, SCANPARAMETER& n, InquiryBlock&) {
             // Mode 6 has 12 bits a pixel. It is converted to 24-bit colour before the unpacking
             // that a colour caller gets.
             n.ScanMode = 6;
             n.BitsPerPixel = 12;
         },
         {kStageT5YCCToC24, kStageBackgroundColorUnpack},
         nullptr},
        {"gray to halftone with a device pattern: 14",
         "CModelAT",
         [](SCANPARAMETER& c, SCANPARAMETER& n, InquiryBlock& q) {
             Gray(n);
             c.ScanMode = 1;
             c.BitsPerPixel = 1;
             c.HTPatternNo = 2;
             // Byte 63 gives 3 patterns, so number 2 is one of the device's. The table index is 6
             // and not the pattern number itself, unlike in the image chain of CModelAE, where
             // number 3 stays 3.
             q.Set(63, {3, 0, 5, 7});
         },
         {kStageG8ToHalftone},
         [](CModel& m) { EXPECT_EQ(m.BackgroundRecords.halftone.bTableIndex, 6); }},
        {"halftone beyond the device's patterns: error diffusion",
         "CModelAT",
         [](SCANPARAMETER& c, SCANPARAMETER& n, InquiryBlock& q) {
             Gray(n);
             c.ScanMode = 1;
             c.BitsPerPixel = 1;
             // Number 4 is more than the 3 patterns of byte 63, so the halftone stage is replaced
             // and the job still gets a one-bit result.
             c.HTPatternNo = 4;
             q.Set(63, {3});
         },
         {kStageG8ToErrorDiffusion},
         nullptr},
        {"gray, W != D: 20",
         "CModelAT",
         [&](SCANPARAMETER& c, SCANPARAMETER& n, InquiryBlock&) {
             // Gray on both sides needs neither conversion nor unpacking, so the scaling stands
             // alone and works on 8 bits.
             Gray(c);
             Gray(n);
             narrow(c);
         },
         {kStageNearestScale},
         [](CModel& m) { EXPECT_EQ(m.BackgroundRecords.scale.dwBitsPerPixel, 8u); }},
        {"no feature 20: W from the inquiry's width, 2550 at 200 dpi to 1696",
         "CModelAR",
         [](SCANPARAMETER& c, SCANPARAMETER& n, InquiryBlock& q) {
             Gray(c);
             Gray(n);
             n.XRes = 200;
             // 2550 in 1/300 inch is 1700 pixels at 200 dpi; rounded down to the gray boundary of
             // 8 from byte 55 that is 1696. The device's PixelNum plays no part in this width.
             q.Word(85, 2550).Set(55, {8});
         },
         {kStageNearestScale},
         [](CModel& m) { EXPECT_EQ(m.BackgroundRecords.scale.dwSrcWidth, 1696u); }},
        {"CModelAE: no colour packing stage",
         "CModelAE",
         [&](SCANPARAMETER& c, SCANPARAMETER&, InquiryBlock& q) {
             // The same inquiry bit and widths give CModelAT a packing stage in front; this class
             // has only the last two stages.
             colourPacking(q);
             narrow(c);
         },
         {kStageNearestScale, kStageBackgroundColorUnpack},
         nullptr},
        {"CModelAE with K7: gray JPEG (mode 10) to a colour caller starts from gray",
         "CModelAE",
         [](SCANPARAMETER& c, SCANPARAMETER& n, InquiryBlock& q) {
             q.Set(129, {kK7});
             // With the K7 bit mode 10 carries gray, so the scaling works on 8 bits. The caller
             // still asked for colour, and the unpacking stage remains.
             n.ScanMode = 10;
             n.BitsPerPixel = 8;
             c.PixelNum = 400;
         },
         {kStageNearestScale, kStageBackgroundColorUnpack},
         [](CModel& m) { EXPECT_EQ(m.BackgroundRecords.scale.dwBitsPerPixel, 8u); }},
        {"CModelAE without K7: mode 10 is colour",
         "CModelAE",
         [](SCANPARAMETER& c, SCANPARAMETER& n, InquiryBlock&) {
             // Without the bit the same mode is colour: the stages are equal, and only the depth
             // in the scaling record tells the two cases apart.
             n.ScanMode = 10;
             n.BitsPerPixel = 24;
             c.PixelNum = 400;
         },
         {kStageNearestScale, kStageBackgroundColorUnpack},
         [](CModel& m) { EXPECT_EQ(m.BackgroundRecords.scale.dwBitsPerPixel, 24u); }},
        {"CModelAE with K7: colour JPEG (mode 8) to gray converts from colour",
         "CModelAE",
         [](SCANPARAMETER& c, SCANPARAMETER& n, InquiryBlock& q) {
             q.Set(129, {kK7});
             // Mode 8 stays colour with the K7 bit set, so a gray caller needs the conversion.
             n.ScanMode = 8;
             Gray(c);
         },
         {kStageC24ToG8},
         nullptr},
        {"CModelAL, type 5: sensor-wide YCC 4:2:2 at 300 dpi to a 200-dpi colour caller of 2550",
         "CModelAL",
         [&](SCANPARAMETER& c, SCANPARAMETER& n, InquiryBlock& q) {
             colourPacking(q);  // the Tolva rules never pack colour
             TolvaYcc(c, n, 200, 2550);
             // Has to follow TolvaYcc, which sets the device count to 2550. The wider 2580 stands
             // for the full sensor line, from which the packing stage takes the 2550 asked for.
             n.PixelNum = 2580;
             c.Left = 30;
         },
         {kStageTolvaCisPack, kStageTolvaYCC422ToC24, kStageNearestScale, kStageBackgroundColorUnpack},
         [](CModel& m) {
             // The packing brings 2580 pixels down to 2550, and the stages after it go on with
             // that width until the scaling makes 1700 of it.
             EXPECT_EQ(TolvaPack(m).dwPixels, 2550u);
             EXPECT_EQ(TolvaPack(m).dwPixelSize, 1u);
             // Left is 30 in 1/300 inch, which is 20 at the caller's 200 dpi, although the
             // record's resolution is the device's 300.
             EXPECT_EQ(TolvaPack(m).dwLeft, 20u);  // the caller's Left at the caller's resolution
             EXPECT_EQ(TolvaPack(m).dwResolution, 300u);
             EXPECT_EQ(TolvaPack(m).blReverse, 1);
             EXPECT_EQ(m.BackgroundRecords.tolvaYcc[0].Pixel, 2550u);
             EXPECT_EQ(m.BackgroundRecords.scale.dwSrcWidth, 2550u);
             EXPECT_EQ(m.BackgroundRecords.scale.dwDestWidth, 1700u);
             EXPECT_EQ(m.BackgroundRecords.scale.dwBitsPerPixel, 24u);
             EXPECT_EQ(m.BackgroundRecords.unpack.Pixel, 1700u);
         },
         [](CModel& m) { m.ColorInputDataType_Current = 5; }},
        {"CModelAL, type 4: YCC 4:2:2 at the asked width converts without packing, to gray",
         "CModelAL",
         [](SCANPARAMETER& c, SCANPARAMETER& n, InquiryBlock&) {
             // Device and caller both have 600 pixels, so neither packing nor scaling is needed.
             // Gray comes after TolvaYcc here, and the YCC data passes through colour on its way
             // to gray.
             TolvaYcc(c, n, 300, 600);
             Gray(c);
         },
         {kStageTolvaYCC422ToC24, kStageC24ToG8},
         [](CModel& m) { EXPECT_EQ(m.BackgroundRecords.tolvaYcc[0].Pixel, 600u); },
         [](CModel& m) { m.ColorInputDataType_Current = 4; }},
        {"CModelAL: a 16-bit YCC caller takes the device's YCC as it is",
         "CModelAL",
         [](SCANPARAMETER& c, SCANPARAMETER& n, InquiryBlock&) {
             TolvaYcc(c, n, 300, 600);
             // The caller's mode and depth now equal the device's, so no conversion stage is left
             // and the chain is empty.
             c.ScanMode = 12;
             c.BitsPerPixel = 16;
         },
         {},
         nullptr,
         [](CModel& m) { m.ColorInputDataType_Current = 5; }},
        {"CModelAM, type 3 at 300 dpi with sensor cuts 30 and 50: RGB packing of 2500",
         "CModelAM",
         [](SCANPARAMETER& c, SCANPARAMETER& n, InquiryBlock&) {
             // 2580 device pixels less the sensor cuts of 30 and 50 give the 2500 that the caller
             // asks for, so the packing needs no scaling after it.
             n.PixelNum = 2580;
             c.PixelNum = 2500;
             c.Width = 2500;
         },
         {kStageTolvaCisPack, kStageBackgroundColorUnpack},
         [](CModel& m) {
             EXPECT_EQ(TolvaPack(m).dwPixels, 2500u);
             // RGB has a pixel size of 3 in the packing record, where YCC had 1.
             EXPECT_EQ(TolvaPack(m).dwPixelSize, 3u);
         },
         [](CModel& m) {
             m.ColorInputDataType_Current = 3;
             // These cuts would come from SetScanParameter, which this test does not call, so they
             // are set by hand.
             m.dwFrontSensorCutLeft = 30;
             m.dwFrontSensorCutRight = 50;
         }},
        {"CModelBS, type 3: the packing takes the caller's width, rear scan not reversed",
         "CModelBS",
         [](SCANPARAMETER& c, SCANPARAMETER& n, InquiryBlock&) {
             n.PixelNum = 2580;
             // Scan method 5 is the rear scan; both parameter sets get it, and the packing
             // direction turns to 0, against 1 in the YCC row of CModelAL.
             n.ScanMethod = c.ScanMethod = 5;
             Gray(c);
         },
         {kStageTolvaCisPack, kStageC24ToG8},
         [](CModel& m) {
             // 2580 less the left cut of 30 would be 2550; the expected 600 is the caller's own
             // width.
             EXPECT_EQ(TolvaPack(m).dwPixels, 600u);
             EXPECT_EQ(TolvaPack(m).blReverse, 0);
         },
         [](CModel& m) {
             m.ColorInputDataType_Current = 3;
             m.dwFrontSensorCutLeft = 30;
         }},
        {"CModelCN (of CModelCM), type 3 at 600 dpi: packing then the width change",
         "CModelCN",
         [](SCANPARAMETER& c, SCANPARAMETER& n, InquiryBlock&) {
             n.XRes = n.YRes = 600;
             // The full line is 5160 pixels at 600 dpi. The caller's width of 2550 is 5100 at that
             // resolution and 850 at its own 100 dpi, so the packing goes to 5100 first and the
             // scaling from there to 850.
             n.PixelNum = 5160;
             c.Width = 2550;
             c.PixelNum = 850;
             c.XRes = c.YRes = 100;
         },
         {kStageTolvaCisPack, kStageNearestScale, kStageBackgroundColorUnpack},
         [](CModel& m) {
             EXPECT_EQ(TolvaPack(m).dwPixels, 5100u);
             EXPECT_EQ(m.BackgroundRecords.scale.dwSrcWidth, 5100u);
             EXPECT_EQ(m.BackgroundRecords.scale.dwDestWidth, 850u);
         },
         [](CModel& m) { m.ColorInputDataType_Current = 3; }},
        {"CModelAP (no colour input type): RGB as the base rule without packing",
         "CModelAP",
         [&](SCANPARAMETER& c, SCANPARAMETER&, InquiryBlock& q) {
             // Neither the packing bit nor the Tolva stages have an effect here: without a colour
             // input type, only scaling and unpacking remain.
             colourPacking(q);
             narrow(c);
         },
         {kStageNearestScale, kStageBackgroundColorUnpack},
         nullptr},
    };
    for (const BackgroundRow& row : rows) {
        SCOPED_TRACE(row.name);
        SCANPARAMETER c = ColourRequest300();
        // Set before n is copied from c, so both sides ask for 2 background lines unless a row
        // changes one of them.
        c.byBackgroundLines = 2;
        SCANPARAMETER n = c;
        InquiryBlock q;
        // Colour and gray boundaries are 1 by default, so the widths stay unrounded except where a
        // row sets byte 55.
        q.Set(54, {1, 1, 2, 8, 8, 8});
        row.change(c, n, q);
        q.Store();
        SelectedModel model(row.model);
        auto& m = static_cast<CModel&>(*model);
        // The parameters are written straight into the model, without SetScanParameter, so a row
        // can pair any caller with any device scan. The state that the derivation would leave has
        // to be supplied by derived.
        m.SaveScanParameter = c;
        m.NewScanParameter = n;
        if (row.derived) row.derived(m);
        m.InitializeBackgroundVariables();
        // Types 2 and 3 are the front and rear background chains; for all these rows both must
        // have the same stages.
        EXPECT_EQ(ChainStages(m, 2), row.chain);
        EXPECT_EQ(ChainStages(m, 3), row.chain);
        if (row.check) row.check(m);
    }
}

}  // namespace

namespace {

// CModelCB with feature 44: software gamma in the background chain, front tables from slot c and rear
// tables from slot c + 4 for a gray scan with colour filter c; type 3 is the rear chain.
TEST(BackgroundVariables, CModelCBKeepsARearChainWithTheRearGamma) {
    // Each table is filled with ten times its slot number, so a value read through a record tells
    // its slot: 20 is slot 2 and 60 is slot 6. The largest value is 70, which fits a byte.
    static uint8_t tables[8][256];
    for (int t = 0; t < 8; ++t) memset(tables[t], t * 10, 256);
    InquiryBlock q;
    q.Set(54, {1, 1, 2, 8, 8, 8});
    q.Store();
    SelectedModel model("CModelCB");
    auto& m = static_cast<CModel&>(*model);
    // The model gets only a pointer, so the tables must live as long as it does; being static,
    // they do.
    m.pGammaTables = tables;
    SCANPARAMETER c = ColourRequest300();
    Gray(c);
    c.byBackgroundLines = 2;
    // The filter number picks the slot: 2 gives slot 2 for the front and 2 + 4 = 6 for the rear.
    c.ColorFilter = 2;
    m.SaveScanParameter = c;
    m.NewScanParameter = c;
    m.InitializeBackgroundVariables();
    ASSERT_EQ(ChainStages(m, 2), std::vector<uint32_t>{kStageSWGamma});
    ASSERT_EQ(ChainStages(m, 3), std::vector<uint32_t>{kStageSWGamma});
    const auto* front = static_cast<const CImageProcess_Parameter_SWGamma*>(Entry(m, 2, 0)->pParameter);
    const auto* rear = static_cast<const CImageProcess_Parameter_SWGamma*>(Entry(m, 3, 0)->pParameter);
    // The two records must be distinct, since one shared record could point to the tables of only
    // one side.
    ASSERT_NE(front, rear);
    EXPECT_EQ(front->dwBytePerPixel, 1u);
    EXPECT_EQ(front->dwPixelPerLine, 600u);
    EXPECT_EQ(front->GammaTable[0][7], 20);  // slot 2
    EXPECT_EQ(rear->GammaTable[0][7], 60);   // slot 6
    // Colour: three tables each, slots 1 to 3 and 5 to 7.
    c = ColourRequest300();
    // The fresh colour request has replaced the gray one together with its filter, so the
    // background lines have to be set again.
    c.byBackgroundLines = 2;
    m.SaveScanParameter = m.NewScanParameter = c;
    m.InitializeBackgroundVariables();
    EXPECT_EQ(ChainStages(m, 3), (std::vector<uint32_t>{kStageSWGamma, kStageBackgroundColorUnpack}));
    // The chains were built again for the colour scan, so the entry is fetched anew and not reused
    // from the gray one.
    rear = static_cast<const CImageProcess_Parameter_SWGamma*>(Entry(m, 3, 0)->pParameter);
    EXPECT_EQ(rear->dwBytePerPixel, 3u);
    // The third rear table is slot 7, hence 70; the rear's three slots begin at 5.
    EXPECT_EQ(rear->GammaTable[2][0], 70);
}

}  // namespace
