// Generated carrier sheets: recognition of each type against the truth, pages without a sheet, the
// document cut out of the sheet (an ID card found inside it read whole), the edge map left as it was, and
// refused sheets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CarrierPage.h"
#include "TestRegex.h"
#include "carriersheet/CDCSCarrierSheet.h"
#include "carriersheet/CDCSCropDeskew.h"
#include "carriersheet/CDCSRecognition.h"
#include "crop/CDCCropDeskewContLib.h"

namespace {

// Numbers following "key": in the truth (the first match).
std::vector<double> TruthNumbers(const std::string& truth, const std::string& key, size_t count) {
    const size_t at = truth.find("\"" + key + "\":");
    if (at == std::string::npos) return {};
    return orlix_test::RegexNumbers(truth, at + key.size() + 3, count);
}

struct Recognised {
    int type = -1, invert = -1, black = -1, marks[4] = {0, 0, 0, 0};
    double height = 0;
    double scale = 1;        // source pixels a sampled pixel
    int R = 0;               // sampled dpi
    int topX = 0, topY = 0;  // the engine's top reference after the recognisers moved it (sampled pixels)
    double angle = 0;        // the side's skew, degrees
};

// The engine's analysis of the whole side, in page mode on instance 1 (left selected): 1 when it found
// the sheet, with its size in *w, *h.
int AnalyseOnInstance1(const RenderedPage& p, int rear, int64_t roughForCS, long* w, long* h) {
    cdcSelectInstance(1);
    CDCScanParam sp{};
    sp.DoInternalSettings = 1;
    sp.IsFirstDoc = 1;
    sp.ResolutionUnit = 300;
    sp.EOPGap = 10;
    sp.Flags = 0x10000053;
    sp.DoRoughCropForCS = roughForCS;
    CDCShadowParam sh{};
    sh.IsRearSide = rear;
    long req = 0, ox = 0, oy = 0;
    return LMCropDeskewCont(&sp, &sh, p.px.data(), 8, p.channels, p.channels == 1 ? 0 : 1, long(p.width),
                            long(p.height), long(p.stride()), p.dpi, p.dpi, nullptr, nullptr, &req, &ox, &oy,
                            w, h);
}

// The engine's analysis of the side on instance 1 and the recognisers in the core's order, the side
// scanned alone (a duplex rear would need its front recognised first).
Recognised Recognise(const RenderedPage& p, int rear, int mask) {
    Recognised r;
    cdcsResetCDCS();
    const int64_t rough = ((mask & 1) && (mask & 4)) || (mask & 8);
    long w = 0, h = 0;
    const int e = AnalyseOnInstance1(p, rear, rough, &w, &h);
    const CDCBackgroundInfo* bg = cdcGetBackgroundInfo();
    const int level = rear ? bg->BackgroundValB : bg->BackgroundValA;
    const int found = rear ? bg->DoGetBackgroundB : bg->DoGetBackgroundA;
    const int skip = rough && !(found && level > 33);
    if (e == 1) {
        int type = 0, inv = 0, black = 0, m[4] = {0, 0, 0, 0};
        double ptn = 0.835;
        cdcsCSRecognition_T6(0, rear, 0, mask, &type, &inv, double(w) / p.dpi, double(h) / p.dpi, &black,
                             &m[0], &m[1], &m[2], &m[3], &ptn);
        if (type == 0) cdcsCSRecognition_T5(0, rear, 0, mask, &type, &inv, &m[0], &m[1], &m[2], &m[3], &ptn);
        if (type == 0 && !skip)
            cdcsCSRecognition_T3T4(rear, 0, mask, &type, &inv, &m[0], &m[1], &m[2], &m[3], &ptn);
        if (type == 0 || type == 1 || type == 2)
            cdcsCSRecognition_T1T2(0, rear, 0, mask <= 2 ? mask : 2 - (mask & 1), &type, &inv, &m[0], &m[1],
                                   &m[2], &m[3], &ptn);
        r.type = type;
        r.invert = inv;
        r.black = black;
        std::memcpy(r.marks, m, sizeof m);
        r.height = ptn;
        const CDCInfo* info = cdcGetCDCInfo();
        r.scale = info->fSampleScaleX;
        r.R = int(info->SampleResolution);
        r.topX = info->nBorderPos_T_X;
        r.topY = info->nBorderPos_T_Y;
        r.angle = rear ? info->dSkewAngleB : info->dSkewAngleA;
    }
    cdcsResetCDCS();
    return r;
}

// End points and header in the frame the recognisers define them in. The header's top is the engine's
// top reference, 0.02 in (whole sampled rows) inside the sheet's edge; its foot is the first edge-map row
// of the foot's step, compared as the top reference plus the height against the truth's foot in the same
// column. T5 refines no end, so its ends are the matched cell's centre on the 1/8-in grid that starts at
// the sampled image's first column: up to half a cell from the pattern's. The y of an end adds, to the
// engine's angle, the recognisers' truncations toward zero of (pivot - top) x tan and (end - pivot) x tan:
// a row each where they are negative.
TEST(CarrierRecognition, GeneratedSidesAgainstTheTruth) {
    struct Case {
        const char* kind;
        int mask;
        double angle;
        int dpi;
        bool rear, colour;
        const char* extra;  // noise, JPEG, background
        int type, invert, black;
    } cases[] = {
        {"carrier=t12", 63, 0, 200, false, false, "noise=0", 1, 0, 0},
        {"carrier=t12", 63, 3, 300, true, true, "noise=4", 1, 1, 0},
        {"carrier=t12", 2, -3, 200, false, false, "jpeg=75", 2, 0, 0},
        {"carrier=t5", 63, -3, 200, false, true, "jpeg=75", 17, 1, 0},
        {"carrier=t5", 17, 3, 300, true, false, "noise=4", 17, 0, 0},
        {"carrier=t6", 63, 3, 200, false, false, "noise=4", 32, 0, 0},
        {"carrier=t6", 32, -3, 300, true, true, "noise=0", 32, 1, 0},
        {"carrier=t6,black", 63, 0, 200, false, true, "jpeg=75", 32, 0, 1},
        // Seen from behind the black sheet's pattern is mirrored, which the inverted mode does not match.
        {"carrier=t6,black", 63, -3, 300, true, false, "noise=4", 0, 0, 0},
        {"carrier=t34", 63, 0, 200, false, false, "background=50", 13, 0, 0},
        {"carrier=t34,short", 8, 3, 300, true, true, "background=50", 8, 0, 0},
        {"carrier=t34", 63, -3, 200, false, false, "background=20", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " mask " << c.mask << " angle " << c.angle << " dpi "
                                        << c.dpi << (c.rear ? " rear" : " front") << " " << c.extra);
        const bool t6 = std::strstr(c.kind, "t6") != nullptr, t34 = std::strstr(c.kind, "t34") != nullptr;
        char angle[32], dpi[16];
        std::snprintf(angle, sizeof angle, "angle=%g", c.angle);
        std::snprintf(dpi, sizeof dpi, "dpi=%d", c.dpi);
        RenderedPage p;
        // Short sheets where the type allows: only the header is read. The T1T2 and T5 pattern's right end
        // lies 8.593 in from its first cell, the header's 0.04 in before it: on a 9.5-in sheet the body
        // beyond is wider than the end search (0.22 in), which on 8.5 in finds no end and on 9 in the
        // sheet's edge.
        ASSERT_TRUE(Render({dpi,
                            t6    ? "size=4.5x6.8"
                            : t34 ? "size=10x4.4"
                                  : "size=10.5x4.4",
                            t6    ? "sheet=3.5x5.8"
                            : t34 ? "sheet=9x3.5"
                                  : "sheet=9.5x3.5",
                            c.kind, c.extra, angle, "offset=0.5x0.4", c.rear ? "side=rear" : "side=front",
                            c.colour ? "mode=rgb8" : "mode=gray8", "doc=2x1.5", "text=latin", "lines=4"},
                           &p));
        const Recognised r = Recognise(p, c.rear, c.mask);
        EXPECT_EQ(r.type, c.type);
        if (c.type == 0) continue;
        EXPECT_EQ(r.invert, c.invert);
        if (t6) {
            EXPECT_EQ(r.black, c.black);
        }
        const std::vector<double> ends = TruthNumbers(p.truth, "ends", 4);
        ASSERT_EQ(ends.size(), 4u);
        double e[4];  // the truth's ends on the sheet's top line, sampled pixels
        for (int k = 0; k < 4; ++k) e[k] = ends[size_t(k)] / r.scale;
        const double len = std::hypot(e[2] - e[0], e[3] - e[1]), ax = (e[2] - e[0]) / len,
                     ay = (e[3] - e[1]) / len;
        if (c.type == 2) {  // a type-2 pattern starts 0.197 in further in from its first cell
            const int k = c.rear ? 2 : 0;
            const double d = (c.rear ? -0.197 : 0.197) * r.R;
            e[k] += d * ax;
            e[k + 1] += d * ay;
        }
        const double header = TruthNumbers(p.truth, "header_height", 1).at(0);
        const double inset = t34 ? 0 : int(0.02 * r.R);  // T3T4 takes its top from the bar's foot
        const double xTol = c.type == 17 ? 2 + r.R / 16.0 : 2;
        for (int k = 0; k < 4; k += 2) {
            EXPECT_NEAR(r.marks[k], e[k], xTol) << "end " << k / 2 << " x";
            EXPECT_NEAR(r.marks[k + 1], e[k + 1] + inset, 3) << "end " << k / 2 << " y";
        }
        if (t34) {
            EXPECT_EQ(r.height, 0.475);
            continue;
        }
        // The foot in the top reference's column (pixel centres), rows.
        const double cosA = std::cos(r.angle * 0.01745329);
        const double foot = r.topY + 0.5 + r.height * r.R / cosA;
        const double top = e[1] + (r.topX + 0.5 - e[0]) * ay / ax;
        EXPECT_NEAR(foot, top + header * r.R / ax, 0.02 * r.R) << "height " << r.height;
    }
}

TEST(CarrierRecognition, PagesWithoutASheet) {
    const char* pages[][3] = {{"doc=5x7", "text=latin", "background=20"},
                              {"doc=7x9", "form=table", "background=20"},
                              {"doc=6x8", "photo=page", "background=40"},
                              {"doc=6x8", "bands=0.3", "text=latin"}};
    for (const auto& k : pages) {
        SCOPED_TRACE(k[1]);
        RenderedPage p;
        ASSERT_TRUE(Render({"dpi=200", "size=8.5x11", k[0], k[1], k[2], "offset=0.8x0.8", "angle=2"}, &p));
        EXPECT_EQ(Recognise(p, 0, 63).type, 0);
    }
}

// The merge order: the recognisers' invert (a front fed face down shows the mirrored pattern), replaced
// by the job's side invert when side recognition is off.
TEST(CarrierRecognition, InvertInMergeMode) {
    RenderedPage upright, mirrored;
    const std::vector<std::string> k = {"dpi=100",   "size=9.5x4.6",   "carrier=t12", "sheet=8.5x3.6",
                                        "doc=3x1.5", "offset=0.5x0.4", "text=latin"};
    std::vector<std::string> kk = k;
    kk.push_back("side=front");
    ASSERT_TRUE(Render(kk, &upright));
    kk.back() = "side=rear";
    ASSERT_TRUE(Render(kk, &mirrored));
    struct Case {
        bool mirrored;
        int noSides, sideInvert, want;
    } cases[] = {{false, 0, 0, 0}, {true, 0, 0, 1}, {true, 1, 0, 0}, {false, 1, 1, 1}, {false, 0, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.mirrored ? "mirrored" : "upright") << " no sides " << c.noSides
                                        << " invert " << c.sideInvert);
        m2sResetM2S();
        m2sSetCarrierSheetType(1, 63);
        CarrierJob j;
        j.duplex = j.merge = 1;
        j.noSides = c.noSides;
        j.sideInvert = c.sideInvert;
        const CarrierResult r = RunCarrierSide(c.mirrored ? mirrored : upright, j, 0);
        ASSERT_EQ(r.ret, 0);
        EXPECT_EQ(r.width, 0) << "the front waits for the rear";
        ASSERT_EQ(cdcsIsCarrierSheet(), 1);
        EXPECT_EQ(cdcsState()->IsCSInvert, c.want);
    }
    m2sResetM2S();
    m2sSetCarrierSheetType(1, 0);
}

// The truth's size of document k, pixels.
std::vector<double> DocSize(const RenderedPage& p) {
    return TruthNumbers(p.truth.substr(p.truth.find("\"documents\"")), "size", 2);
}

// The mean of column (or row) k of a gray image.
double LineMean(const ReadImage& img, bool column, int64_t k) {
    double sum = 0;
    const int64_t n = column ? img.height : img.width;
    for (int64_t i = 0; i < n; ++i) sum += img.px[size_t(column ? i * img.width + k : k * img.width + i)];
    return sum / double(n);
}

// Opaque sheets (body 140) and clear ones (the backing seen through, the sheet's foot open), documents
// below or against the header: on a clear sheet the outline is the document's own border, against the
// header the document's top is the pattern's foot.
TEST(CarrierCrop, DocumentsCutOutOfTheSheet) {
    struct Case {
        const char* kind;
        const char* doc;
        const char* at;
        double angle;
    } cases[] = {{"carrier=t12", "doc=3.37x2.13", "at=1x0.5", 3},
                 {"carrier=t12", "doc=5.83x8.27", "at=1.3x0.4", -3},
                 {"carrier=t5", "doc=3x9", "at=4x0.3", 2},
                 {"carrier=t6", "doc=2.1x3.4", "at=0.6x0.5", -2},
                 {"carrier=t34", "doc=4x3", "at=2x2", 3},
                 {"carrier=t6,black", "doc=2x2", "at=0.8x1", 0},
                 // Clear T1 and T5: the sides, 0.5 in or more inside the end marks, are not cropped and
                 // are the outline's outer edge; the engine's unadjusted corners lie inside the document
                 // (cut 500, 870 and 445 px wide).
                 {"carrier=t12,clear", "doc=3.37x2.13", "at=1x0.5", 3},
                 {"carrier=t12,clear", "doc=5.83x8.27", "at=1.3x0.4", -3},
                 {"carrier=t5,clear", "doc=3x9", "at=4x0.3", 2},
                 {"carrier=t6,clear", "doc=2.1x3.4", "at=0.6x0.5", -2},
                 {"carrier=t34,clear", "doc=4x3", "at=2x2", 3},
                 // Against the header.
                 {"carrier=t12", "doc=3.37x2.13", "at=1x0", 3},
                 {"carrier=t12,clear", "doc=5.83x8.27", "at=1.3x0", -3},
                 {"carrier=t6,clear", "doc=2.1x3.4", "at=0.6x0", -2},
                 // The foot within the last 0.2 in of T6's 4.07 in: the band reaches the whole length.
                 {"carrier=t6", "doc=2.1x3.45", "at=0.6x0.5", -2},
                 // Straight: the document's sides are lines across the whole band.
                 {"carrier=t12,clear", "doc=5.83x8.27", "at=1.3x0.4", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.doc << " " << c.at << " angle " << c.angle);
        const bool t6 = std::strstr(c.kind, "t6") != nullptr, t34 = std::strstr(c.kind, "t34") != nullptr;
        char angle[32];
        std::snprintf(angle, sizeof angle, "angle=%g", c.angle);
        RenderedPage p;
        ASSERT_TRUE(Render(
            {"dpi=150", t6 ? "size=4.5x6.8" : "size=9.5x12.6", c.kind, c.doc, c.at, angle,
             t34 ? "background=50" : "background=20", "offset=0.5x0.4", "text=latin", "lines=8", "paper=235"},
            &p));
        m2sResetM2S();
        m2sSetCarrierSheetType(1, 63);
        const CarrierResult r = RunCarrierSide(p, CarrierJob{}, 0);
        ASSERT_EQ(r.ret, 0);
        EXPECT_NE(cdcsIsCarrierSheet(), 0);
        const ReadImage img = ReadCarrierSide(p, false);
        ASSERT_EQ(img.ret, 0);
        const std::vector<double> size = DocSize(p);
        ASSERT_EQ(size.size(), 2u);
        EXPECT_NEAR(double(img.width), size[0], 4);
        EXPECT_NEAR(double(img.height), size[1], 4);
        EXPECT_NEAR(r.angle, c.angle, 0.15);
        // Against the header one end of the top row is the header's foot (left open).
        if (std::string(c.at).substr(std::string(c.at).find('x')) == "x0") continue;
        // The outermost columns and rows are the document's margin, not what lies around it: the sheet
        // (95 levels darker than the paper; 55 of them allowed) or on a clear sheet the backing seen
        // through it (the same share allowed). A skewed document's outer line is partly outside: the
        // measured angle is 0.1 deg off.
        const bool clear = std::strstr(c.kind, "clear") != nullptr;
        const double backing = t34 ? 50 : 20, around = clear ? backing + 0.04 * (255 - backing) : 140;
        auto floorOf = [&](double inner) { return inner - (inner - around) * 55 / 95; };
        for (int column = 0; column < 2; ++column) {
            const int64_t n = column ? img.width : img.height;
            const double first = LineMean(img, column, 0), last = LineMean(img, column, n - 1);
            EXPECT_GT(first, floorOf(LineMean(img, column, 4))) << (column ? "left column" : "top row");
            EXPECT_GT(last, floorOf(LineMean(img, column, n - 5)))
                << (column ? "right column" : "bottom row");
        }
    }
    m2sSetCarrierSheetType(1, 0);
}

// The settings of the crop inside the sheet, each against the same sheet without it (150 dpi; the
// engine's sampled image is at 100 dpi, 1.5 source pixels a sampled one). A sheet that ends 6.27 in below
// its pattern on an image that shows less than 4 in below it is an A5 sheet with the A5 option: its band
// ends 6.0 in below the pattern (6.2 in less 0.2 in), and the foot of a document 6.1 in long is not found;
// a sheet 7.47 in long keeps its band whatever the option. With KeepShadow the configured shadows (1/300
// in) stay outside the document's borders, in whole sampled pixels; without it they do nothing.
TEST(CarrierCrop, EachSettingChangesTheCut) {
    struct Row {
        const char* name;
        const char* sheet;
        int a5, keep;
        int64_t shadow[4];  // top, bottom, left, right
        double dw, dh;      // the size against the document's (source pixels)
        bool shorter;       // the height well under the document's instead
    } rows[] = {
        {"A5 sheet, option off", "sheet=8.5x7.12", 0, 0, {0, 0, 0, 0}, 0, 0, false},
        {"A5 sheet, option on", "sheet=8.5x7.12", 1, 0, {0, 0, 0, 0}, 0, 0, true},
        {"longer sheet, option on", "sheet=8.5x8.3", 1, 0, {0, 0, 0, 0}, 0, 0, false},
        {"shadows kept", "sheet=8.5x8.3", 0, 1, {30, 15, 30, 45}, 15 + 22.5, 15 + 7.5, false},
        {"KeepShadow, no shadows", "sheet=8.5x8.3", 0, 1, {0, 0, 0, 0}, 0, 0, false},
        {"shadows without KeepShadow: the sheet's sides inside the outline they widen",
         "sheet=8.5x8.3",
         0,
         0,
         {30, 15, 30, 45},
         0,
         0,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RenderedPage p;
        ASSERT_TRUE(
            Render({"dpi=150", "size=9.5x9", "carrier=t12", row.sheet, "doc=3x6.17", "at=1x0.1", "angle=1",
                    "offset=0.5x0.4", "background=30", "text=latin", "lines=6", "paper=235"},
                   &p));
        m2sResetM2S();
        m2sSetCarrierSheetType(1, 63);
        CarrierJob job;
        job.a5 = row.a5;
        job.keepShadow = row.keep;
        for (int i = 0; i < 4; ++i) job.shadow[i] = row.shadow[i];
        const CarrierResult r = RunCarrierSide(p, job, 0);
        ASSERT_EQ(r.ret, 0);
        ASSERT_EQ(cdcsIsCarrierSheet(), 1);
        const std::vector<double> size = DocSize(p);
        ASSERT_EQ(size.size(), 2u);
        EXPECT_NEAR(double(r.width), size[0] + row.dw, 4);
        if (row.shorter)
            EXPECT_LT(double(r.height), size[1] - 0.1 * 150);
        else
            EXPECT_NEAR(double(r.height), size[1] + row.dh, 4);
    }
    m2sSetCarrierSheetType(1, 0);
}

// Sheets cut like any page: no type admitted, or T3T4's bar on a backing not above level 33.
TEST(CarrierCrop, UnrecognisedSheetsAreCutToTheSheet) {
    struct Case {
        const char* kind;
        unsigned mask;
        const char* backing;
    } cases[] = {{"carrier=t12", 0, "background=20"}, {"carrier=t34", 63, "background=20"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " mask " << c.mask << " " << c.backing);
        RenderedPage p;
        ASSERT_TRUE(Render(
            {"dpi=150", "size=9.5x12.6", c.kind, "doc=3x2", "angle=2", "offset=0.5x0.4", c.backing}, &p));
        m2sResetM2S();
        m2sSetCarrierSheetType(1, c.mask);
        const CarrierResult r = RunCarrierSide(p, CarrierJob{}, 0);
        ASSERT_EQ(r.ret, 0);
        EXPECT_EQ(cdcsIsCarrierSheet(), 0);
        const std::vector<double> sheet = TruthNumbers(p.truth, "sheet_size_in", 2);
        ASSERT_EQ(sheet.size(), 2u);
        EXPECT_NEAR(double(r.width), sheet[0] * 150, 12);
        EXPECT_NEAR(double(r.height), sheet[1] * 150, 12);
    }
    m2sSetCarrierSheetType(1, 0);
}

TEST(CarrierCrop, TooShortBelowThePatternKeepsTheSheet) {
    RenderedPage p;
    ASSERT_TRUE(Render(
        {"dpi=150", "size=9.5x3", "carrier=t12", "sheet=8.5x1.95", "doc=1x0.5", "offset=0.5x0.4"}, &p));
    m2sResetM2S();
    m2sSetCarrierSheetType(1, 63);
    const CarrierResult r = RunCarrierSide(p, CarrierJob{}, 0);
    ASSERT_EQ(r.ret, 0);
    EXPECT_EQ(cdcsIsCarrierSheet(), 1);
    EXPECT_NEAR(double(r.width), 8.5 * 150, 6) << "1.12 in below the pattern: the sheet stays whole";
    m2sSetCarrierSheetType(1, 0);
}

TEST(CarrierCrop, ReadsOfARecognisedSide) {
    RenderedPage p;
    ASSERT_TRUE(
        Render({"dpi=100", "size=9.5x6", "carrier=t12", "sheet=8.5x5", "doc=3x2", "offset=0.5x0.4"}, &p));
    m2sResetM2S();
    m2sSetCarrierSheetType(1, 63);
    ASSERT_EQ(RunCarrierSide(p, CarrierJob{}, 0).ret, 0);
    ASSERT_EQ(cdcsIsCarrierSheet(), 1);
    int64_t w = 0, h = 0, st = -1, type = 0;
    uint8_t* dst = nullptr;
    EXPECT_EQ(m2sCSReadImage(p.px.data(), nullptr, &dst, 8, 0, 0, p.width, 0, 0, p.stride(), 100, 100, &type,
                             &w, &h, &st),
              0)
        << "no rows: nothing read";
    EXPECT_EQ(st, 0);
    EXPECT_EQ(dst, nullptr);
    EXPECT_EQ(cdcsIsCarrierSheet(), 1) << "and no reset";
    EXPECT_EQ(m2sCSReadImage(p.px.data(), nullptr, &dst, 8, 0, 1, p.width, p.height, 0, p.stride(), 100, 100,
                             &type, &w, &h, &st),
              -4002)
        << "8 bits to colour";
    EXPECT_EQ(st, -1006);
    EXPECT_EQ(cdcsIsCarrierSheet(), 0) << "a refused read resets the carrier-sheet state";
    m2sSetCarrierSheetType(1, 0);
}

// True when the rows of `img` are one window of the page, all of them, the last too.
bool IsWindowOfThePage(const ReadImage& img, const RenderedPage& p) {
    const size_t row = size_t(img.width) * size_t(p.channels);
    if (img.width < 1 || img.height < 1 || img.px.size() < row * size_t(img.height)) return false;
    for (int64_t y = 0; y + img.height <= p.height; ++y) {
        for (int64_t x = 0; x + img.width <= p.width; ++x) {
            const uint8_t* at = p.px.data() + y * p.stride() + x * p.channels;
            int64_t same = 0;
            while (same < img.height &&
                   std::memcmp(img.px.data() + same * row, at + same * p.stride(), row) == 0)
                ++same;
            if (same == img.height) return true;
        }
    }
    return false;
}

// An ID card with its clear rim in a clear sheet, straight, the document-type detection on: the read cuts
// the card out of the rim, narrower than the size the step gave, and its rows are packed to the card's
// width, every one of them.
TEST(CarrierCrop, ACardFoundInsideTheDocumentIsReadWhole) {
    RenderedPage p;
    ASSERT_TRUE(
        Render({"dpi=150", "size=9.5x12.6", "mode=rgb8", "carrier=t12,clear", "card=id,front,0,border",
                "at=1x0.4", "background=20", "offset=0.5x0.4", "paper=235,228,200"},
               &p));
    m2sResetM2S();
    m2sSetCarrierSheetType(1, 63);
    CarrierJob j;
    j.detectDocType = 1;
    const CarrierResult r = RunCarrierSide(p, j, 0);
    ASSERT_EQ(r.ret, 0);
    const ReadImage img = ReadCarrierSide(p, false);
    ASSERT_EQ(img.ret, 0);
    EXPECT_EQ(img.docType, 1);
    // The card, 3.14 x 1.89 in, inside the rim the step measured.
    EXPECT_NEAR(double(img.width), 3.14 * 150, 2);
    EXPECT_NEAR(double(img.height), 1.89 * 150, 2);
    EXPECT_GT(r.width, img.width + 10);
    EXPECT_TRUE(IsWindowOfThePage(img, p));
    m2sSetCarrierSheetType(1, 0);
}

TEST(CarrierCrop, TheEdgeMapIsLeftAsItWas) {
    RenderedPage p;
    ASSERT_TRUE(Render(
        {"dpi=150", "size=9.5x12.6", "carrier=t12", "doc=3x2", "angle=-2", "offset=0.5x0.4", "text=latin"},
        &p));
    const Recognised r = Recognise(p, 0, 63);  // leaves nothing on instance 1
    ASSERT_EQ(r.type, 1);
    // Not top-aligned, the sheet's edges are removed from the map to measure the skew again.
    for (const int notTop : {0, 1}) {
        SCOPED_TRACE(notTop ? "not top-aligned" : "top-aligned");
        long w = 0, h = 0;
        ASSERT_EQ(AnalyseOnInstance1(p, 0, 0, &w, &h), 1);
        const CDCInfo* info = cdcGetCDCInfo();
        const std::vector<uint8_t> before(info->pEdge, info->pEdge + info->EdgeBufferSize);
        double margin = -1;
        EXPECT_EQ(cdcsCSCropDeskew(&margin, 0, 0, 0, 0.06, 0.835, 0, 1, 0, notTop, r.marks[0], r.marks[1],
                                   r.marks[2], r.marks[3], 0),
                  1);
        EXPECT_EQ(std::vector<uint8_t>(info->pEdge, info->pEdge + info->EdgeBufferSize), before);
        EXPECT_GT(margin, 5) << "the sheet below the document, inches";
        cdcsResetCDCS();
    }
}

// The pattern's end marks, CSRearShiftX and IsNotTopAlignedDoc on the crop inside an opaque sheet (100 dpi
// sampled), called on the engine's analysis of the side. A side is cropped when its corner lies left of
// (right of) the line 0.5 in inside mark 1 (mark 2); else it stays at the outline, here the sheet's side.
// On a duplex rear the marks are the front's, mirrored across the image and moved by CSRearShiftX. Not
// top-aligned, the skew is measured again without the sheet's own edges: a document turned 3 degrees
// in a sheet at 1 is cut along its own sides.
TEST(CarrierCrop, TheMarksAndTheAlignmentTakeEffect) {
    enum Marks { AsRecognised, Mark1Out, Mark2Out, FrontsReading };
    struct Row {
        const char* name;
        const char* angle;
        int rear, duplex, notTop;
        Marks marks;
        double shift;  // CSRearShiftX, inches beyond the left corner's distance to mark 1
        bool left, right;
        double skew;  // the side's skew afterwards, degrees
    } rows[] = {
        {"the recognised marks: both sides cropped", "angle=1", 0, 0, 0, AsRecognised, 0, true, true, 1},
        {"mark 1 0.6 in out of the left corner: the left not cropped", "angle=1", 0, 0, 0, Mark1Out, 0, false,
         true, 1},
        {"mark 2 0.6 in out of the right corner: the right not cropped", "angle=1", 0, 0, 0, Mark2Out, 0,
         true, false, 1},
        {"duplex rear, the front's marks mirrored", "angle=1", 1, 1, 0, FrontsReading, 0, true, true, 1},
        {"duplex rear, CSRearShiftX moves mirrored mark 1 out of the left corner", "angle=1", 1, 1, 0,
         FrontsReading, -0.6, false, true, 1},
        {"CSRearShiftX does not move a front's marks", "angle=1", 0, 1, 0, AsRecognised, -0.6, true, true, 1},
        {"a turned document, top-aligned: the sheet's skew", "angle=1,3", 0, 0, 0, AsRecognised, 0, true,
         true, 1},
        {"a turned document, not top-aligned: its own skew", "angle=1,3", 0, 0, 1, AsRecognised, 0, true,
         true, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RenderedPage p;
        ASSERT_TRUE(Render({"dpi=150", "size=9.5x12.6", "carrier=t12", "doc=3x4", "at=1.5x0.5", row.angle,
                            "offset=0.5x0.4", "background=20", "text=latin", "lines=8", "paper=235"},
                           &p));
        const Recognised r = Recognise(p, row.rear, 63);
        ASSERT_EQ(r.type, 1);
        long w = 0, h = 0;
        ASSERT_EQ(AnalyseOnInstance1(p, row.rear, 0, &w, &h), 1);
        CDCInfo* info = cdcGetCDCInfo();
        const int R = r.R, W = int(info->SampleWidth), lx = info->nSideStageBorderPos_L_X,
                  rx = info->nSideStageBorderPos_R_X, ly = info->nBorderPos_L_Y, ry = info->nBorderPos_R_Y;
        int m[4] = {r.marks[0], r.marks[1], r.marks[2], r.marks[3]};
        if (row.marks == Mark1Out) m[0] = lx - int(0.6 * R), m[1] = ly;
        if (row.marks == Mark2Out) m[2] = rx + int(0.6 * R), m[3] = ry;
        if (row.marks == FrontsReading)
            m[0] = W - r.marks[2], m[1] = r.marks[3], m[2] = W - r.marks[0], m[3] = r.marks[1];
        // Mirrored mark 1 lands at shift + the recognised mark 1.
        const int shift = row.shift == 0 ? 0 : (lx - r.marks[0]) + int(row.shift * R);
        double margin = -1;
        ASSERT_EQ(cdcsCSCropDeskew(&margin, row.rear, row.duplex, 0, 0.06, r.height, 0, 1, 0, row.notTop,
                                   m[0], m[1], m[2], m[3], shift),
                  1);
        const double skew = row.rear ? info->dSkewAngleB : info->dSkewAngleA;
        EXPECT_NEAR(skew, row.skew, 0.25) << "measured in steps of 0.1 degree";
        // Cropped: the document's side, 1.5 in inside the sheet's; not cropped: the sheet's, within 0.05 in
        // of the engine's corner.
        const int L = info->nBorderPos_L_X, Rt = info->nBorderPos_R_X;
        if (row.left)
            EXPECT_GT(L, lx + R) << L << " against the sheet's " << lx;
        else
            EXPECT_NEAR(L, lx, 0.05 * R);
        if (row.right)
            EXPECT_LT(Rt, rx - R) << Rt << " against the sheet's " << rx;
        else
            EXPECT_NEAR(Rt, rx, 0.05 * R);
        // The document 3 x 4 in measured along its own sides when the skew is its own.
        const double across = std::hypot(Rt - L, info->nBorderPos_R_Y - info->nBorderPos_L_Y),
                     down = std::hypot(info->nBorderPos_B_X - info->nBorderPos_T_X,
                                       info->nBorderPos_B_Y - info->nBorderPos_T_Y);
        if (row.notTop) {
            EXPECT_NEAR(across, 3 * R, 2);
            EXPECT_NEAR(down, 4 * R, 2);
        }
        cdcsResetCDCS();
    }
}

}  // namespace
