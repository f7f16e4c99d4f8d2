// The model classes' own rules: the drop-out-colour gamma shaping by class, mode and colour, and the
// scan-parameter rules as one table of class, request and inquiry against device parameters.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ClassicFixtures.h"
#include "TempDir.h"
#include "driver-classic/device/models/ModelCatalogue.h"
#include "driver-classic/device/models/SpecialGamma.h"
#include "driver/log/dbg.h"

using classic::CModel;
using classic::FactoryOf;

namespace {

std::unique_ptr<CModel> Make(const char* name) {
    return std::unique_ptr<CModel>(static_cast<CModel*>(FactoryOf(name)()));
}

struct Table {
    uint8_t v[256];
    static Table Identity() {
        Table t{};
        for (int i = 0; i < 256; ++i) t.v[i] = static_cast<uint8_t>(i);
        return t;
    }
};

SCANPARAMETER Caller(uint8_t mode, uint8_t filter) {
    SCANPARAMETER p{};
    p.ScanMode = mode;
    p.BitsPerPixel = mode == 4 ? 24 : mode == 2 ? 8 : 1;
    p.ColorFilter = filter;
    return p;
}

}  // namespace

// The curve on the identity table: stretch to the highlight, brightness that saturates before it,
// the exponent in single precision; the curve indexes the table it is composed with.
TEST(ClassicSpecialGamma, CurvesOnTheIdentityTable) {
    struct Row {
        double gamma;
        int brightness, highlight;
        std::initializer_list<std::pair<int, int>> entries;
        int saturatedFrom;  // first entry of 255 with every later one 255
    } rows[] = {
        {1.0, 31, 105, {{0, 31}, {52, 157}, {92, 254}}, 93},
        {1.0, 0, 120, {{0, 0}, {60, 127}, {119, 252}}, 120},
        {1.1, 10, 59, {{0, 13}, {1, 18}, {56, 252}}, 57},
        {1.0, 0, 255, {{0, 0}, {128, 128}, {254, 254}}, 255},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.brightness) + "/" + std::to_string(row.highlight));
        const Table source = Table::Identity();
        Table out{};
        classic::MakeSpecialGamma(source.v, out.v, row.gamma, row.brightness, 0, row.highlight, 0);
        for (const auto& [at, value] : row.entries) EXPECT_EQ(out.v[at], value) << "entry " << at;
        for (int j = row.saturatedFrom; j < 256; ++j) EXPECT_EQ(out.v[j], 255) << "entry " << j;
        EXPECT_LT(out.v[row.saturatedFrom - 1], 255);
        // Composed with a reversed table: dest[j] = source[curve[j]].
        Table reversed{};
        for (int i = 0; i < 256; ++i) reversed.v[i] = static_cast<uint8_t>(255 - i);
        Table composed{};
        classic::MakeSpecialGamma(reversed.v, composed.v, row.gamma, row.brightness, 0, row.highlight, 0);
        for (int j = 0; j < 256; ++j) EXPECT_EQ(composed.v[j], 255 - out.v[j]) << "entry " << j;
    }
    // Out-of-range parameters never index outside the table.
    const Table source = Table::Identity();
    Table out{};
    classic::MakeSpecialGamma(source.v, out.v, 1.0, -300, 200, 0, -5);
    classic::MakeSpecialGamma(source.v, out.v, 0.0, 300, 0, 300, 0);
    EXPECT_EQ(out.v[0], 255);
}

// The hook by class, caller mode and drop-out colour: only the classes that replace it shape, only
// monochrome scans with a drop-out colour, each with its cell.
TEST(ClassicSpecialGamma, ShapingByClassModeAndColour) {
    struct Row {
        const char* name;
        uint8_t mode, filter;
        int brightness, highlight;  // highlight 0: the table is sent as it is
        double gamma;
    } rows[] = {
        {"CModelBP", 2, 1, 31, 105, 1.0}, {"CModelBU", 2, 2, 21, 71, 1.0},  {"CModelCD", 0, 3, 0, 255, 1.0},
        {"CModelCC", 0, 1, 47, 255, 1.0}, {"CModelCC", 1, 2, 13, 127, 1.0}, {"CModelBS", 1, 2, 15, 83, 1.1},
        {"CModelBS", 2, 2, 17, 73, 1.1},  {"CModelBT", 0, 1, 0, 0, 1.0},    {"CModelBX", 0, 2, 10, 100, 1.0},
        {"ModelCF", 2, 2, 35, 60, 1.1},   {"CModelBW", 1, 3, 0, 120, 1.0},  {"CModelBW", 2, 3, 20, 60, 1.0},
        {"CModelBV", 0, 3, 10, 103, 1.0}, {"CModelBV", 2, 1, 20, 207, 1.0}, {"CModelBY", 0, 2, 20, 60, 1.1},
        {"CModelCA", 1, 3, 68, 225, 1.0}, {"CModelCA", 2, 1, 17, 111, 1.0}, {"CModelCB", 2, 2, 10, 59, 1.1},
        {"ModelBR", 0, 1, 0, 0, 1.0},     {"ModelBR", 2, 3, 3, 52, 1.0},    {"CModelBP", 4, 1, 0, 0, 1.0},
        {"CModelCA", 2, 0, 0, 0, 1.0},    {"CModelCB", 2, 4, 0, 0, 1.0},    {"CModelBY", 3, 1, 0, 0, 1.0},
        {"CModelAK", 2, 1, 0, 0, 1.0},    {"CModelBI", 2, 1, 0, 0, 1.0},    {"CModelAE", 2, 2, 0, 0, 1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " mode " + std::to_string(row.mode) + " filter " +
                     std::to_string(row.filter));
        auto model = Make(row.name);
        const SCANPARAMETER caller = Caller(row.mode, row.filter);
        Table table{};
        for (int i = 0; i < 256; ++i) table.v[i] = static_cast<uint8_t>(i / 2 + 64);
        const Table before = table;
        model->AdjustSendingGammaTable(table.v, 1, &caller);
        Table expected = before;
        if (row.highlight != 0)
            classic::MakeSpecialGamma(before.v, expected.v, row.gamma, row.brightness, 0, row.highlight, 0);
        EXPECT_EQ(memcmp(table.v, expected.v, 256), 0);
        const classic::SpecialGammaEntry* e = classic::SpecialGammaOf(model->Class(), caller);
        ASSERT_EQ(e != nullptr, row.highlight != 0);
        if (e != nullptr) {
            EXPECT_EQ(e->iBrightness, row.brightness);
            EXPECT_EQ(e->iHighlight, row.highlight);
            EXPECT_EQ(e->fGamma, row.gamma);
        }
    }
    // The classes that shape are exactly those that replace the hook: every one shapes gray with a
    // drop-out colour.
    for (size_t i = 0; i < classic::kModelClassCount; ++i) {
        const classic::ModelClass& m = classic::kModelClasses[i];
        SCOPED_TRACE(m.szName);
        const bool hook = (m.dwOperations & classic::kOpAdjustSendingGammaTable) != 0;
        EXPECT_EQ(classic::SpecialGammaOf(m, Caller(2, 1)) != nullptr, hook);
        EXPECT_EQ(classic::SpecialGammaOf(m, Caller(4, 1)), nullptr);
    }
}

namespace {

// A caller's request of 2 x 1 inches; pixels as asked unless the row gives them.
SCANPARAMETER Request(uint8_t mode, uint16_t x, uint16_t y, uint8_t method, uint8_t pattern,
                      uint16_t pixels) {
    SCANPARAMETER p{};
    p.ScanMode = mode;
    p.BitsPerPixel = mode == 4 ? 24 : mode == 2 ? 8 : mode == 6 ? 12 : 1;
    p.XRes = x;
    p.YRes = y;
    p.Width = 600;
    p.Length = 300;
    p.PixelNum = pixels != 0 ? pixels : static_cast<uint16_t>(x * 2);
    p.LineNum = y;
    p.ScanMethod = method;
    p.HTPatternNo = pattern;
    return p;
}

// Boundaries 8 for gray and colour, 32 for binary; four patterns; 600-dpi maxima from byte 38; feeder
// background lines allowed.
InquiryBlock RuleInquiry() {
    InquiryBlock q;
    q.Set(38, {6}).Set(54, {8, 8, 8, 32, 32, 32}).Set(63, {4, 0}).Set(95, {0x04});
    return q;
}

}  // namespace

// The rules that vary the base derivation, one row per case: the device's resolution, mode, pattern
// and pixels, the resize and binary-as-gray flags, the right cut and the background lines.
TEST(ClassicModelRules, DeviceParametersByClass) {
    struct Row {
        const char* name;
        uint8_t mode;
        uint16_t x, y;
        uint8_t method, pattern;
        uint16_t pixels;  // 0: as asked
        // expected
        uint8_t dMode;
        uint16_t dX, dY;
        uint8_t dPattern;
        uint16_t dPixels;
        bool scale, grayForBinary;
        uint32_t cutRight;
        uint8_t background;
    } rows[] = {
        // 201 to 300 dpi scans 200 x 200 (side margin of feature 33); 199 dpi stays; flatbed: no lines.
        {"CModelAZ", 2, 300, 300, 1, 0, 0, 2, 200, 200, 0, 416, true, false, 8, 1},
        {"CModelAZ", 2, 199, 199, 0, 0, 0, 2, 199, 199, 0, 398, false, false, 0, 0},
        {"CModelAZ", 0, 250, 250, 1, 3, 0, 2, 200, 200, 0, 480, true, false, 32, 1},
        // Gray at 400 dpi scans RGB24 at 600.
        {"CModelCP", 2, 400, 400, 1, 0, 0, 4, 600, 600, 0, 1200, true, false, 0, 1},
        // Line art at 100 x 100 scans gray without resizing (pattern kept); 100 x 150 resizes.
        {"CModelBD", 0, 100, 100, 1, 3, 190, 2, 100, 100, 3, 192, false, false, 2, 1},
        {"CModelBD", 0, 100, 150, 1, 3, 0, 2, 100, 100, 3, 192, true, false, 0, 1},
        {"CModelBD", 2, 300, 300, 0, 0, 0, 2, 300, 300, 0, 600, false, false, 0, 1},
        // Binary as gray with the pattern kept; 201 to 299 dpi to 300.
        {"CModelAK", 0, 300, 300, 1, 3, 0, 2, 300, 300, 3, 608, false, true, 8, 1},
        {"CModelBP", 2, 250, 250, 1, 0, 0, 2, 300, 300, 0, 600, true, false, 0, 1},
        {"CModelAK", 4, 150, 150, 1, 0, 0, 4, 200, 200, 0, 400, true, false, 0, 1},
        // R-down and S-not-more: a recount equal to the caller's pixels resizes, a larger one cuts.
        {"CModelCB", 0, 300, 300, 1, 0, 576, 2, 300, 300, 0, 576, true, false, 0, 1},
        {"CModelCB", 0, 300, 300, 1, 0, 570, 2, 300, 300, 0, 576, false, false, 6, 1},
        // 1200-dpi rule: 301 to 599 to 600, above 600 to 1200, 1200 stays.
        {"CModelCO", 0, 400, 400, 1, 0, 0, 2, 600, 600, 0, 1216, true, false, 0, 0},
        {"CModelCO", 2, 1200, 1200, 1, 0, 0, 2, 1200, 1200, 0, 2400, false, false, 0, 0},
        {"CModelCO", 4, 600, 600, 1, 0, 0, 4, 600, 600, 0, 1200, false, false, 0, 0},
        {"CModelCO", 2, 700, 700, 1, 0, 0, 2, 1200, 1200, 0, 2400, true, false, 0, 0},
        // CModelCG: below 300 to 300, binary always gray, then the minimum length resolution.
        {"CModelCG", 0, 150, 150, 1, 0, 0, 2, 300, 300, 0, 608, true, false, 0, 0},
        {"CModelCG", 2, 300, 50, 1, 0, 0, 2, 300, 75, 0, 600, true, false, 0, 0},
        // 100-dpi rule capped at 300.
        {"CModelAO_600WITH300", 2, 600, 600, 1, 0, 0, 2, 300, 300, 0, 600, true, false, 0, 1},
        {"CModelAO_600WITH300", 0, 600, 600, 1, 3, 0, 2, 300, 300, 0, 576, true, false, 0, 1},
        // CModelBF: 201 to 300 to 200 gray.
        {"CModelBF", 1, 250, 250, 1, 3, 0, 2, 200, 200, 0, 416, true, false, 0, 1},
        // CModelBC rule: a missing pattern (feature 39) scans gray; gray below 75 dpi to 75.
        {"CModelCD", 1, 150, 150, 1, 5, 0, 2, 150, 150, 0, 288, true, false, 0, 1},
        {"CModelBC", 2, 50, 50, 1, 0, 0, 2, 75, 75, 0, 144, true, false, 0, 1},
        // Base rule.
        {"CModelAR", 0, 50, 50, 1, 0, 0, 2, 75, 75, 0, 160, true, false, 0, 1},
        {"CModelAX", 2, 300, 300, 1, 0, 0, 2, 300, 300, 0, 600, false, false, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " mode " + std::to_string(row.mode) + " " +
                     std::to_string(row.x) + "x" + std::to_string(row.y));
        RuleInquiry().Store();
        SelectedModel model(row.name);
        const SCANPARAMETER caller = Request(row.mode, row.x, row.y, row.method, row.pattern, row.pixels);
        model->SetScanParameter(&caller);
        const SCANPARAMETER& n = model->NewScanParameter;
        EXPECT_EQ(+n.ScanMode, row.dMode);
        EXPECT_EQ(+n.XRes, row.dX);
        EXPECT_EQ(+n.YRes, row.dY);
        EXPECT_EQ(+n.HTPatternNo, row.dPattern);
        EXPECT_EQ(+n.PixelNum, row.dPixels);
        EXPECT_EQ(model->blSoftwareScale, row.scale);
        EXPECT_EQ(model->blGrayScanForBinary, row.grayForBinary);
        EXPECT_EQ(model->dwImageCutRight, row.cutRight);
        EXPECT_EQ(+n.byBackgroundLines, row.background);
    }
}

// Rules whose case needs more than one request or another inquiry block.
TEST(ClassicModelRules, SequencesAndInquiryMaxima) {
    RuleInquiry().Store();
    {
        // A YCC job after a line-art job starts with neither flag.
        SelectedModel model("CModelAK");
        const SCANPARAMETER lineart = Request(0, 300, 300, 1, 0, 0);
        model->SetScanParameter(&lineart);
        EXPECT_TRUE(model->blGrayScanForBinary);
        const SCANPARAMETER ycc = Request(6, 300, 300, 1, 0, 0);
        model->SetScanParameter(&ycc);
        EXPECT_FALSE(model->blGrayScanForBinary);
        EXPECT_FALSE(model->blSoftwareScale);
        // Without the colour-transfer features the device scans it as RGB24.
        EXPECT_EQ(+model->NewScanParameter.ScanMode, 4);
        EXPECT_EQ(+model->NewScanParameter.XRes, 300);
    }
    {
        // One sheet per job: two pages in duplex, one otherwise.
        SelectedModel model("CModelAX");
        SCANPARAMETER p = Request(2, 300, 300, 4, 0, 0);
        p.byTotalpages = 9;
        model->SetScanParameter(&p);
        EXPECT_EQ(+model->NewScanParameter.byTotalpages, 2);
        p.ScanMethod = 1;
        model->SetScanParameter(&p);
        EXPECT_EQ(+model->NewScanParameter.byTotalpages, 1);
    }
    {
        // Maxima from the inquiry's words when byte 39 has bit 5: colour 400 x 400, gray 300 x 200.
        InquiryBlock q = RuleInquiry();
        q.Set(39, {0x20}).Word(40, 300).Word(42, 200).Word(44, 400).Word(46, 400).Store();
        SelectedModel model("CModelBY");
        const SCANPARAMETER colour = Request(4, 600, 600, 1, 0, 0);
        model->SetScanParameter(&colour);
        EXPECT_EQ(+model->NewScanParameter.XRes, 400);
        EXPECT_EQ(+model->NewScanParameter.YRes, 400);
        EXPECT_EQ(+model->NewScanParameter.PixelNum, 800);
        EXPECT_TRUE(model->blSoftwareScale);
        const SCANPARAMETER lineart = Request(0, 300, 300, 1, 3, 0);
        model->SetScanParameter(&lineart);
        EXPECT_EQ(+model->NewScanParameter.XRes, 300);
        EXPECT_EQ(+model->NewScanParameter.YRes, 200);
        EXPECT_EQ(+model->NewScanParameter.ScanMode, 2);
        EXPECT_EQ(+model->NewScanParameter.HTPatternNo, 0);
        EXPECT_TRUE(model->blSoftwareScale);
        // Without bit 5 every maximum is byte 38 x 100.
        RuleInquiry().Set(38, {3}).Store();
        model->SetScanParameter(&colour);
        EXPECT_EQ(+model->NewScanParameter.XRes, 300);
        EXPECT_EQ(+model->NewScanParameter.YRes, 300);
    }
}

// The rear-aligned classes: the non-volatile offsets widen and lengthen a duplex scan, each side's
// cuts take the excess back; binary is scanned gray, the CModelAQ group scans 600-dpi gray as colour
// with the colour line offset.
TEST(ClassicModelRules, RearAlignedSidesAndOffsets) {
    struct Row {
        const char* name;
        uint8_t mode;
        uint16_t x;
        uint8_t method;
        int16_t frontSide, rearSide, frontLead, rearLead;  // non-volatile, 1/600 inch
        // expected
        uint8_t dMode;
        uint16_t dX, dPixels, dWidth;
        uint32_t frontLeft, frontRight, rearLeft, rearRight, top, lineDifference;
        bool scale;
    } rows[] = {
        // Rear side edge 40, front 10 at 300 dpi: 15 pixels wider, cut at the front's right and the
        // rear's left; one more pixel to the boundary of 8 at both rights; half an inch more length.
        {"CModelAI", 2, 300, 4, 10, 40, 0, 0, 2, 300, 616, 615, 0, 16, 15, 1, 150, 0, false},
        {"CModelAI", 2, 300, 4, 40, 10, 0, 0, 2, 300, 616, 615, 15, 1, 0, 16, 150, 0, false},
        // A side edge of 700 is not trusted: no offset, the default half inch still added.
        {"CModelAJ", 2, 300, 4, 700, 40, 0, 0, 2, 300, 600, 600, 0, 0, 0, 0, 150, 0, false},
        // Simplex: no alignment.
        {"CModelAI", 2, 300, 1, 10, 40, 0, 0, 2, 300, 600, 600, 0, 0, 0, 0, 0, 0, false},
        // No 300 dpi: 200 x 200 with resizing, recount to the next boundary above.
        {"CModelCU", 2, 300, 1, 0, 0, 0, 0, 2, 200, 408, 600, 0, 0, 0, 0, 0, 0, true},
        {"ModelCR", 0, 250, 1, 0, 0, 0, 0, 2, 200, 408, 600, 0, 0, 0, 0, 0, 0, true},
        {"CModelAI", 0, 250, 1, 0, 0, 0, 0, 2, 300, 608, 600, 0, 0, 0, 0, 0, 0, true},
        // 600-dpi gray as colour: the recount's excess at both rights, 12 lines of line offset.
        {"CModelAW", 2, 600, 4, 0, 0, 0, 0, 4, 600, 1208, 600, 0, 8, 0, 8, 300, 12, false},
        // Gray at 300 dpi without a drop-out colour: the rear's leading edge shifted by 48 (CModelBB
        // by -48), so a rear edge 48 later (earlier) leaves the default half inch.
        {"CModelAW", 2, 300, 4, 0, 0, 0, 48, 2, 300, 600, 600, 0, 0, 0, 0, 150, 6, false},
        {"CModelBB", 2, 300, 4, 0, 0, 0, -48, 2, 300, 600, 600, 0, 0, 0, 0, 150, 6, false},
        {"CModelBM", 2, 300, 4, 0, 0, 0, 48, 2, 200, 408, 600, 0, 0, 0, 0, 100, 4, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " mode " + std::to_string(row.mode) + " " +
                     std::to_string(row.x) + " method " + std::to_string(row.method));
        RuleInquiry().Store();
        SelectedModel selected(row.name);
        auto& model = static_cast<CModel&>(*selected);
        model.NvmData.SideEdgeADFFrontPage = static_cast<uint16_t>(row.frontSide);
        model.NvmData.SideEdgeADFRearPage = static_cast<uint16_t>(row.rearSide);
        model.NvmData.LeadingEdgeADFFrontPage = static_cast<uint16_t>(row.frontLead);
        model.NvmData.LeadingEdgeADFRearPage = static_cast<uint16_t>(row.rearLead);
        const SCANPARAMETER caller = Request(row.mode, row.x, row.x, row.method, 0, 0);
        model.SetScanParameter(&caller);
        const SCANPARAMETER& n = model.NewScanParameter;
        EXPECT_EQ(+n.ScanMode, row.dMode);
        EXPECT_EQ(+n.XRes, row.dX);
        EXPECT_EQ(+n.PixelNum, row.dPixels);
        EXPECT_EQ(+n.Width, row.dWidth);
        EXPECT_EQ(model.dwFrontCutLeft, row.frontLeft);
        EXPECT_EQ(model.dwFrontCutRight, row.frontRight);
        EXPECT_EQ(model.dwRearCutLeft, row.rearLeft);
        EXPECT_EQ(model.dwRearCutRight, row.rearRight);
        EXPECT_EQ(model.dwFrontCutTop, row.top);
        EXPECT_EQ(model.dwRearCutTop, row.top);
        EXPECT_EQ(model.dwLineDifferenceLines, row.lineDifference);
        EXPECT_EQ(model.blSoftwareScale, row.scale);
        EXPECT_EQ(model.blGrayScanForBinary, row.mode <= 1);
        if (row.frontSide == 700) {
            EXPECT_EQ(model.NvmData.SideEdgeADFRearPage, 0);
        }
    }
}

namespace {

template <typename Record>
const Record& StageRecord(classic::CScanner& s, uint32_t type, uint32_t at) {
    uint32_t count = 0;
    CImageProcess_InitializeParameter* stages = nullptr;
    s.GetImageProcessVariable(type, &count, &stages);
    return *static_cast<const Record*>(stages[at].pParameter);
}

}  // namespace

// The rear-aligned classes' two chains: the colour line offset first and reversed on the rear, the
// front's top cut delayed, the rear's not; the scale by the quality mode; halftone pattern n as matrix n.
TEST(ClassicModelRules, RearAlignedChains) {
    RuleInquiry().Store();
    {
        SelectedModel model("CModelAW");
        const SCANPARAMETER caller = Request(2, 600, 600, 4, 0, 0);
        model->SetScanParameter(&caller);
        const std::vector<uint32_t> sides = {kStageLineDifference, kStageCutImage, kStageC24ToG8};
        EXPECT_EQ(ChainStages(*model, 0), sides);
        EXPECT_EQ(ChainStages(*model, 1), sides);
        const auto& front = StageRecord<CImageProcess_Parameter_LineDifference>(*model, 0, 0);
        const auto& rear = StageRecord<CImageProcess_Parameter_LineDifference>(*model, 1, 0);
        EXPECT_EQ(front.Pixel, 1208u);
        EXPECT_EQ(front.dwSkipLines[1], 12u);
        EXPECT_EQ(front.dwSkipLines[2], 24u);
        EXPECT_EQ(rear.dwSkipLines[0], 24u);
        EXPECT_EQ(rear.dwSkipLines[2], 0u);
        const auto& frontCut = StageRecord<CImageProcess_Parameter_CutImage>(*model, 0, 1);
        const auto& rearCut = StageRecord<CImageProcess_Parameter_CutImage>(*model, 1, 1);
        EXPECT_EQ(frontCut.blDelayCutTop, 1);
        EXPECT_EQ(rearCut.blDelayCutTop, 0);
        EXPECT_EQ(frontCut.dwCutTop, 300u);
        EXPECT_EQ(frontCut.blColor, 1);
        EXPECT_EQ(frontCut.dwCutRight, 8u);
    }
    for (bool quality : {true, false}) {
        SCOPED_TRACE(quality ? "quality" : "speed");
        SelectedModel model("CModelAI");
        model->SetQualityMode(quality);
        const SCANPARAMETER caller = Request(2, 50, 50, 4, 0, 0);
        model->SetScanParameter(&caller);
        const uint32_t scale = quality ? kStageBiLinearScale : kStageNearestScale;
        EXPECT_EQ(ChainStages(*model, 0).back(), scale);
        EXPECT_EQ(ChainStages(*model, 1).back(), scale);
    }
    for (uint8_t patterns : {uint8_t{16}, uint8_t{4}}) {
        SCOPED_TRACE(patterns);
        RuleInquiry().Set(63, {patterns}).Store();
        SelectedModel model("CModelAI");
        const SCANPARAMETER caller = Request(1, 300, 300, 1, 16, 0);
        model->SetScanParameter(&caller);
        const std::vector<uint32_t> ids = ChainStages(*model, 0);
        ASSERT_FALSE(ids.empty());
        if (patterns == 16) {
            ASSERT_EQ(ids.back(), kStageG8ToHalftone);
            EXPECT_EQ(StageRecord<CImageProcess_Parameter_G8ToHalftone>(*model, 0, uint32_t(ids.size() - 1))
                          .bTableIndex,
                      16);
        } else {
            EXPECT_EQ(ids.back(), kStageG8ToErrorDiffusion);
        }
    }
}

namespace {

// The debug configuration holding `text` for the length of a scope.
class ConfigurationFile {
  public:
    explicit ConfigurationFile(const std::string& text) {
        const std::string path = dir_.file("Debug.conf");
        FILE* f = fopen(path.c_str(), "w");
        if (f != nullptr) {
            fputs(text.c_str(), f);
            fclose(f);
        }
        DbgSetConfigurationPath(path.c_str());
    }
    ~ConfigurationFile() { DbgSetConfigurationPath(nullptr); }

  private:
    TempDir dir_;
};

}  // namespace

// The Tolva-sensor classes: resolution and mode, the colour input type by resolution or the debug
// configuration, the whole sensor width with the window moved into the sensor cuts, each side's
// alignment by its edge (limited so that no cut goes negative by it).
TEST(ClassicModelRules, TolvaColourInputAndSensorCuts) {
    struct Row {
        const char* name;
        const char* config;
        uint8_t mode, filter;
        uint16_t x, y, left, width, pixels;
        int16_t frontSide;
        // expected
        uint8_t dMode;
        uint16_t dX, dY, dPixels, dWidth;
        uint32_t type;
        int32_t cutLeft, cutRight;
        bool scale;
    } rows[] = {
        // Colour at 300 dpi: type 3 over the whole sensor, the window's left and right in the cuts,
        // both shifted by the edge offset of 33 (16 pixels).
        {"CModelAM", "", 4, 0, 300, 300, 30, 600, 600, 0, 4, 300, 300, 2580, 2580, 3, 46, 1934, false},
        // 0x0504: type 4 at 300 dpi (YCC at the asked width), type 5 at 600 (YCC over the sensor).
        {"CModelAM", "TolvaColorTransferType 1284\n", 4, 0, 300, 300, 0, 600, 600, 0, 12, 300, 300, 600, 600,
         4, 0, 0, false},
        {"CModelAM", "TolvaColorTransferType 1284\n", 4, 0, 600, 600, 0, 600, 1200, 0, 12, 600, 600, 5160,
         2580, 5, 33, 3927, false},
        // 9 is no type: the default.
        {"CModelBS", "TolvaColorTransferType 9\n", 4, 0, 300, 300, 0, 600, 600, 0, 4, 300, 300, 2580, 2580, 3,
         16, 1964, false},
        // Gray without a drop-out colour is scanned RGB24; the same resolution and count: no resize.
        {"CModelAM", "", 2, 0, 300, 300, 0, 600, 600, 0, 4, 300, 300, 2580, 2580, 3, 16, 1964, false},
        // 6000 pixels at 600 dpi: 5160 and resized (type 1 at 600: as asked).
        {"CModelAM", "", 4, 0, 600, 600, 0, 3000, 6000, 0, 4, 600, 600, 5160, 3000, 1, 0, 0, true},
        // 400 x 300 gray with a drop-out colour: 600 x 400.
        {"CModelCM", "", 2, 1, 400, 300, 0, 600, 800, 0, 2, 600, 400, 1200, 600, 0, 0, 0, true},
        // Cuts 10 and 4 with a shift of 6: the shift is limited to 4.
        {"CModelAM", "", 4, 0, 300, 300, 10, 2566, 2566, -21, 4, 300, 300, 2580, 2580, 3, 14, 0, false},
        // The CModelAL family: a type of 0 is 1, binary scanned gray, colour below 300 to 300 x 200.
        {"CModelAL", "", 4, 0, 200, 200, 0, 600, 400, 0, 4, 300, 200, 600, 600, 1, 0, 0, true},
        {"CModelBT", "", 0, 0, 300, 300, 0, 600, 600, 0, 2, 300, 300, 576, 600, 0, 0, 0, true},
        // CModelAP: 600 colour resized, never a whole-sensor type.
        {"CModelAP", "", 4, 0, 600, 600, 0, 600, 1200, 0, 4, 600, 600, 1200, 600, 0, 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " mode " + std::to_string(row.mode) + " " +
                     std::to_string(row.x) + " " + row.config);
        ConfigurationFile config(row.config);
        RuleInquiry().Store();
        SelectedModel selected(row.name);
        auto& model = static_cast<CModel&>(*selected);
        model.NvmData.SideEdgeADFFrontPage = static_cast<uint16_t>(row.frontSide);
        SCANPARAMETER caller = Request(row.mode, row.x, row.y, 1, 0, row.pixels);
        caller.Left = row.left;
        caller.Width = row.width;
        caller.ColorFilter = row.filter;
        model.SetScanParameter(&caller);
        const SCANPARAMETER& n = model.NewScanParameter;
        EXPECT_EQ(+n.ScanMode, row.dMode);
        EXPECT_EQ(+n.XRes, row.dX);
        EXPECT_EQ(+n.YRes, row.dY);
        EXPECT_EQ(+n.PixelNum, row.dPixels);
        EXPECT_EQ(+n.Width, row.dWidth);
        if (row.type != 0) {
            EXPECT_EQ(model.ColorInputDataType_Current, row.type);
        }
        EXPECT_EQ(model.dwFrontSensorCutLeft, row.cutLeft);
        EXPECT_EQ(model.dwFrontSensorCutRight, row.cutRight);
        EXPECT_EQ(model.blSoftwareScale, row.scale);
    }
}

// The Tolva chains: the sensor's segments (3 bytes a pixel for RGB, 1 for YCC), YCC to gray for a
// gray caller without the line offset, the colour line offset after RGB.
TEST(ClassicModelRules, TolvaChains) {
    RuleInquiry().Store();
    {
        ConfigurationFile config("TolvaColorTransferType 5\n");
        SelectedModel model("CModelAM");
        const SCANPARAMETER caller = Request(2, 300, 300, 1, 0, 0);
        model->SetScanParameter(&caller);
        const std::vector<uint32_t> ids = {kStageTolvaCisPack, kStageTolvaYCC422ToTrueGray};
        EXPECT_EQ(ChainStages(*model, 0), ids);
        EXPECT_EQ(ChainStages(*model, 1), ids);
        EXPECT_EQ((StageRecord<CImageProcess_Parameter_TolvaCisPack>(*model, 0, 0).dwPixelSize), 1u);
        EXPECT_EQ((StageRecord<CImageProcess_Parameter_TolvaCisPack>(*model, 0, 0).dwPixels), 600u);
    }
    {
        ConfigurationFile config("");
        SelectedModel model("CModelAM");
        const SCANPARAMETER caller = Request(4, 300, 300, 1, 0, 0);
        model->SetScanParameter(&caller);
        const std::vector<uint32_t> ids = {kStageTolvaCisPack, kStageLineDifference};
        EXPECT_EQ(ChainStages(*model, 0), ids);
        EXPECT_EQ(ChainStages(*model, 1), ids);
        const auto& front = StageRecord<CImageProcess_Parameter_TolvaCisPack>(*model, 0, 0);
        const auto& rear = StageRecord<CImageProcess_Parameter_TolvaCisPack>(*model, 1, 0);
        EXPECT_EQ(front.dwPixelSize, 3u);
        EXPECT_EQ(front.dwLeft, 16u);
        EXPECT_EQ(front.dwPixels, 600u);
        EXPECT_EQ(front.blReverse, 1);
        EXPECT_EQ(rear.blReverse, 0);
        EXPECT_EQ((StageRecord<CImageProcess_Parameter_LineDifference>(*model, 0, 1).dwSkipLines[0]), 1u);
    }
}

// Two chains of the classes without their own side cuts: CModelAK cuts both sides by the base
// members; CModelCB runs the job's front tables on the front and its rear tables on the rear.
TEST(ClassicModelRules, BaseCutAndGammaPerSideChains) {
    RuleInquiry().Store();
    {
        SelectedModel model("CModelBP");
        const SCANPARAMETER caller = Request(0, 300, 300, 4, 0, 0);
        model->SetScanParameter(&caller);
        const std::vector<uint32_t> ids = {kStageCutImage, kStageG8ToLineart};
        EXPECT_EQ(ChainStages(*model, 0), ids);
        EXPECT_EQ(ChainStages(*model, 1), ids);
        EXPECT_EQ((StageRecord<CImageProcess_Parameter_CutImage>(*model, 1, 0).dwCutRight), 8u);
        EXPECT_EQ((StageRecord<CImageProcess_Parameter_CutImage>(*model, 1, 0).blDelayCutTop), 0);
    }
    uint8_t tables[8][256];
    for (int t = 0; t < 8; ++t) memset(tables[t], 10 * t, 256);
    struct Row {
        uint8_t mode, filter;
        int front, rear;  // the table slot of the first channel
    } rows[] = {{2, 2, 2, 6}, {4, 0, 1, 5}, {2, 0, 1, 5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.mode) + " filter " + std::to_string(row.filter));
        SelectedModel model("CModelCB");
        model->pGammaTables = tables;
        SCANPARAMETER caller = Request(row.mode, 300, 300, 4, 0, 0);
        caller.ColorFilter = row.filter;
        model->SetScanParameter(&caller);
        ASSERT_EQ(ChainStages(*model, 0).front(), kStageSWGamma);
        ASSERT_EQ(ChainStages(*model, 1).front(), kStageSWGamma);
        EXPECT_EQ((StageRecord<CImageProcess_Parameter_SWGamma>(*model, 0, 0).GammaTable[0][0]),
                  10 * row.front);
        EXPECT_EQ((StageRecord<CImageProcess_Parameter_SWGamma>(*model, 1, 0).GammaTable[0][0]),
                  10 * row.rear);
    }
}
