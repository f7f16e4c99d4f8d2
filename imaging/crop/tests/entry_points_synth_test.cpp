// The crop entry points on generated pages: colour modes, turns, the engine after failures, the layer's
// numbers from the block and the keys, the fixed edge margins and the ID-card checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "ContStep.h"
#include "CropBlock.h"
#include "CropRun.h"
#include "TempDir.h"
#include "core/Config.h"
#include "core/Memory.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCInfoSettings.h"
#include "entries/CDCCropDeskewInfo.h"
#include "entries/Interface_INTCrop.h"
#include "include/Lumetra.h"

namespace {

RenderedPage Page(bool colour, double angle) {
    char a[32];
    std::snprintf(a, sizeof a, "angle=%.2f", angle);
    RenderedPage p;
    const bool ok = Render({"dpi=200", "size=5x6", colour ? "mode=rgb8" : "mode=gray8", "background=20",
                            "paper=235", "doc=3x4", "offset=1x1", a, "text=latin", "lines=8", "seed=5"},
                           &p);
    EXPECT_TRUE(ok);
    return p;
}

NIDATA Block(const RenderedPage& p, uint8_t mode, int bits) {
    return CropBlock(p.width, p.height, p.dpi, mode, bits);
}

// The page as 4-byte pixels: RGBX for mode 8, XRGB for mode 16.
std::vector<uint8_t> FourBytes(const RenderedPage& p, bool xFirst) {
    std::vector<uint8_t> out(static_cast<size_t>(p.width * p.height * 4), 0);
    for (int64_t i = 0; i < p.width * p.height; ++i)
        std::memcpy(&out[static_cast<size_t>(i * 4 + (xFirst ? 1 : 0))], &p.px[static_cast<size_t>(i * 3)],
                    3);
    return out;
}

class EntryPoints : public ::testing::Test {
  protected:
    EntryPoints() { cdcResetCDC(); }
    ~EntryPoints() override { cdcResetCDC(); }
};

// Gray, RGB, RGBX and XRGB pages give the same document: same size, the negated angle, the same pixels.
TEST_F(EntryPoints, EveryColourModeCropsTheSameDocument) {
    const double angle = 2.0;
    RenderedPage gray = Page(false, angle), colour = Page(true, angle);
    const Cropped g = Crop(gray.px.data(), Block(gray, 2, 8), 8);
    ASSERT_EQ(g.result, 0);
    EXPECT_EQ(g.status, 0);
    // The document's 3 x 4 in at 200 dpi, to its edges.
    EXPECT_NEAR(g.width, 600, 2);
    EXPECT_NEAR(g.height, 800, 2);
    // The page turns counter-clockwise by `angle`; the record holds the negated angle of the engine's.
    EXPECT_NEAR(g.angle, -angle, 0.2);
    const Cropped rgb = Crop(colour.px.data(), Block(colour, 4, 24), 24);
    ASSERT_EQ(rgb.result, 0);
    EXPECT_EQ(rgb.width, g.width);
    EXPECT_EQ(rgb.height, g.height);
    EXPECT_FLOAT_EQ(rgb.angle, g.angle);
    std::vector<uint8_t> rgbx = FourBytes(colour, false), xrgb = FourBytes(colour, true);
    const Cropped m8 = Crop(rgbx.data(), Block(colour, 8, 32), 32);
    const Cropped m16 = Crop(xrgb.data(), Block(colour, 16, 32), 32);
    for (const Cropped* c : {&m8, &m16}) {
        ASSERT_EQ(c->result, 0);
        ASSERT_EQ(c->width, rgb.width);
        ASSERT_EQ(c->height, rgb.height);
    }
    int bad = 0;
    for (size_t i = 0; i < static_cast<size_t>(rgb.width) * rgb.height; ++i)
        for (int k = 0; k < 3; ++k) {
            bad += m8.px[i * 4 + k] != rgb.px[i * 3 + k];
            bad += m16.px[i * 4 + 1 + k] != rgb.px[i * 3 + k];
        }
    EXPECT_EQ(bad, 0);
}

// Rotate 3, 4 and 5 give the deskewed page turned clockwise, counter-clockwise and by 180 degrees.
TEST_F(EntryPoints, TurnsEqualTheTurnedUnturnedResult) {
    RenderedPage gray = Page(false, -1.5);
    const Cropped up = Crop(gray.px.data(), Block(gray, 2, 8), 8);
    ASSERT_EQ(up.result, 0);
    const int64_t W = up.width, H = up.height;
    for (uint8_t rotate : {3, 4, 5}) {
        SCOPED_TRACE(static_cast<int>(rotate));
        NIDATA ni = Block(gray, 2, 8);
        ni.OutImage.Rotate = rotate;
        const Cropped t = Crop(gray.px.data(), ni, 8);
        ASSERT_EQ(t.result, 0);
        const bool quarter = rotate != 5;
        ASSERT_EQ(t.width, quarter ? H : W);
        ASSERT_EQ(t.height, quarter ? W : H);
        int bad = 0;
        for (int64_t y = 0; y < t.height; ++y)
            for (int64_t x = 0; x < t.width; ++x) {
                // pnmflip -cw: output (x, y) shows input (y, H - 1 - x); -ccw: (W - 1 - y, x); -r180.
                int64_t sx = W - 1 - x, sy = H - 1 - y;
                if (rotate == 3) sx = y, sy = H - 1 - x;
                if (rotate == 4) sx = W - 1 - y, sy = x;
                bad += t.px[static_cast<size_t>(y * t.width + x)] != up.px[static_cast<size_t>(sy * W + sx)];
            }
        EXPECT_EQ(bad, 0);
    }
}

// Failing calls answer their codes, leave the engine idle and reset, and keep nothing allocated.
TEST_F(EntryPoints, FailuresLeaveTheEngineIdleAndNothingBehind) {
    RenderedPage gray = Page(false, 0.5);
    struct FailCase {
        const char* name;
        void (*change)(NIDATA& ni);
        bool nullSource;
        long result, status;
        int calls;  // the one that runs the analysis first is slow
    };
    const FailCase cases[] = {
        {"no source", [](NIDATA&) {}, true, -4007, -1018, 100},
        {"black and white", [](NIDATA& ni) { ni.InImage.ScanMode = 1; }, false, -4003, -1006, 100},
        {"scan type 5", [](NIDATA& ni) { ni.InImage.ScanType = 5; }, false, -4002, -1007, 100},
        {"16-bit samples", [](NIDATA& ni) { ni.InImage.BitsPerPixel = 16; }, false, -4002, -1006, 100},
        {"flatbed, light background",
         [](NIDATA& ni) {
             ni.InImage.ScanType = 0;
             ni.InImage.BackgroundColor = 0x80;
         },
         false, -4002, -1007, 100},
    };
    // One good page first, so that the engine's kept state does not count as a leak.
    ASSERT_EQ(Crop(gray.px.data(), Block(gray, 2, 8), 8).result, 0);
    const uint32_t before = MemoryUsage_Current();
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.calls; ++i) {
            NIDATA ni = Block(gray, 2, 8);
            c.change(ni);
            void* out = nullptr;
            long status = 0;
            const long r = DeskewCrop(c.nullSource ? nullptr : gray.px.data(), &out, &ni, nullptr, &status);
            ASSERT_EQ(r, c.result);
            ASSERT_EQ(status, c.status);
            ASSERT_EQ(out, nullptr);
            ASSERT_FALSE(cdcIsRunning());
            ASSERT_EQ(cdcGetPageMode(), 0);
            ASSERT_EQ(cdcGetOutputInfo()->OutWidth, 0);
        }
        EXPECT_EQ(MemoryUsage_Current(), before);
    }
    // The next page after the failures crops as before.
    EXPECT_EQ(Crop(gray.px.data(), Block(gray, 2, 8), 8).result, 0);
}

// The layer's numbers: image numbers and sides of a duplex job, the crop adjustment and the edge fill in
// 300-dpi pixels with the model's keys.
TEST_F(EntryPoints, LayerNumbersFromTheBlockAndTheKeys) {
    TempDir dir;
    {
        std::ofstream ini(dir.file("Lumetra.ini"));
        ini << "[0A1B04C5]\nExtraAdjCrop_Top=5\nEdgeCleanup_Top=7\nEdgeCleanup_Right=9\n";
    }
    SetLibraryPathCache(dir.path().c_str());
    RenderedPage gray = Page(false, 0.0);
    struct SideCase {
        uint16_t page;
        int imageNum, rear;
    };
    for (const SideCase& s : {SideCase{1, 1, 0}, SideCase{2, 2, 1}, SideCase{3, 3, 0}, SideCase{4, 4, 1}}) {
        SCOPED_TRACE(s.page);
        NIDATA ni = Block(gray, 2, 8);
        ni.InImage.ScanType = 2;
        ni.InImage.CurPages = s.page;
        ni.OutImage.AdjCrop.Top = -10;
        ni.OutImage.Edge.Left = 20;
        ASSERT_EQ(Crop(gray.px.data(), ni, 8).result, 0);
        const CropPassArgs& p = IntLastCropPass();
        EXPECT_EQ(p.imageNum, s.imageNum);
        EXPECT_EQ(p.rear, s.rear);
        EXPECT_EQ(p.extraT, 5 - 15);
        EXPECT_EQ(p.fillL, 30);
        EXPECT_EQ(p.fillT, 0);
        EXPECT_EQ(p.fillR, 0);
        EXPECT_EQ(p.cropReferFront, 1);
    }
    // Without Edge the keys give the fill.
    NIDATA ni = Block(gray, 2, 8);
    ASSERT_EQ(Crop(gray.px.data(), ni, 8).result, 0);
    EXPECT_EQ(IntLastCropPass().fillT, 7);
    EXPECT_EQ(IntLastCropPass().fillR, 9);
    EXPECT_EQ(IntLastCropPass().extraT, 5);
    // Keys stay for the process until a model sets them again: back to 0 for the tests after this one.
    {
        std::ofstream ini(dir.file("Lumetra.ini"));
        ini << "[0A1B04C5]\nExtraAdjCrop_Top=0\nEdgeCleanup_Top=0\nEdgeCleanup_Right=0\n";
    }
    ASSERT_EQ(Crop(gray.px.data(), Block(gray, 2, 8), 8).result, 0);
    EXPECT_EQ(IntLastCropPass().extraT, 0);
    SetLibraryPathCache(nullptr);
}

// A 2 mm crop adjustment (15 px at 200 dpi) on each side, inward and outward, changes the width or height
// by 2 mm within 2 px (the engine moves borders in whole 100 dpi pixels); inward as much as outward.
TEST_F(EntryPoints, CropAdjustmentOnEverySideBothWays) {
    RenderedPage gray = Page(false, 2.5);
    const Cropped plain = Crop(gray.px.data(), Block(gray, 2, 8), 8);
    ASSERT_EQ(plain.result, 0);
    struct AdjustCase {
        const char* side;
        void (*set)(NIDATA& ni, int16_t px);  // the block is packed: no member pointers
        bool height;
    };
    const AdjustCase cases[] = {
        {"top", [](NIDATA& ni, int16_t px) { ni.OutImage.AdjCrop.Top = px; }, true},
        {"bottom", [](NIDATA& ni, int16_t px) { ni.OutImage.AdjCrop.Bottom = px; }, true},
        {"left", [](NIDATA& ni, int16_t px) { ni.OutImage.AdjCrop.Left = px; }, false},
        {"right", [](NIDATA& ni, int16_t px) { ni.OutImage.AdjCrop.Right = px; }, false}};
    const double mm2 = 2.0 / 25.4 * gray.dpi;
    for (const AdjustCase& c : cases)
        for (int16_t px : {-15, 15}) {
            SCOPED_TRACE(std::string(c.side) + " " + std::to_string(px));
            NIDATA ni = Block(gray, 2, 8);
            c.set(ni, px);
            const Cropped adjusted = Crop(gray.px.data(), ni, 8);
            ASSERT_EQ(adjusted.result, 0);
            const double change = c.height ? static_cast<double>(adjusted.height) - plain.height
                                           : static_cast<double>(adjusted.width) - plain.width;
            EXPECT_NEAR(change, px < 0 ? -mm2 : mm2, 2.0);
        }
}

// A long scan of three documents, one strip each through DeskewCropCont and GetDeskewCropContImage with the
// lines it asks for: every document comes out as DeskewCrop gives it alone, within 3 px.
TEST_F(EntryPoints, LongScanOfThreeDocumentsStripByStrip) {
    RenderedPage p;
    ASSERT_TRUE(Render({"dpi=200", "size=8.5x24", "mode=gray8", "background=20", "noise=3", "paper=235",
                        "doc=4x5,5x6,3.5x4.5", "gap=0.5,2", "offset=1.5x1", "angle=0.8,-1,1.2", "text=latin",
                        "lines=10", "seed=3"},
                       &p));
    const std::vector<int64_t> rows = DocumentStrips(p);
    ASSERT_EQ(rows.size(), 4u);
    struct Size {
        uint32_t width, height;
    };
    Size cont[3] = {};
    for (int d = 0; d < 3; ++d) {
        SCOPED_TRACE("strip " + std::to_string(d));
        const RenderedPage strip = Rows(p, rows[d], rows[d + 1] - rows[d]);
        NIDATA ni = Block(strip, 2, 8);
        ni.InImage.CurPages = static_cast<uint16_t>(d + 1);
        void* out = nullptr;
        DeskewCropDocInfo info{};
        long status = 0, request = 0;
        ASSERT_EQ(DeskewCropCont(const_cast<uint8_t*>(strip.px.data()), &out, &ni, &info, &status, &request),
                  0);
        const int64_t lines = std::min<int64_t>(std::max<long>(request, 0), p.height - rows[d + 1]);
        void* next = lines > 0 ? p.px.data() + rows[d + 1] * p.stride() : nullptr;
        ASSERT_EQ(
            GetDeskewCropContImage(const_cast<uint8_t*>(strip.px.data()), &out, &ni, next, &status, lines),
            0);
        ASSERT_NE(out, nullptr);
        FreeMemory(out);
        cont[d] = {ni.OutImage.ImageWidth, ni.OutImage.ImageHeight};
        EXPECT_FALSE(cdcIsRunning());
    }
    for (int d = 0; d < 3; ++d) {
        SCOPED_TRACE("document " + std::to_string(d));
        cdcResetCDC();
        RenderedPage alone = Rows(p, rows[d], rows[d + 1] - rows[d]);
        const Cropped c = Crop(alone.px.data(), Block(alone, 2, 8), 8);
        ASSERT_EQ(c.result, 0);
        std::printf("document %d: strip by strip %u x %u, alone %u x %u\n", d, cont[d].width, cont[d].height,
                    c.width, c.height);
        EXPECT_NEAR(static_cast<double>(cont[d].width), c.width, 3.0);
        EXPECT_NEAR(static_cast<double>(cont[d].height), c.height, 3.0);
    }
}

// The detection-only call: the record of the document, its checks, and the engine's defaults restored.
TEST_F(EntryPoints, DetectOnlyFillsTheRecordAndRestoresTheDefaults) {
    const double angle = 2.0;
    RenderedPage gray = Page(false, angle);
    const Cropped crop = Crop(gray.px.data(), Block(gray, 2, 8), 8);
    ASSERT_EQ(crop.result, 0);
    DetectAngleResult records[2] = {};
    void* des = records;
    long max = 2, status = 0;
    NIDATA ni = Block(gray, 2, 8);
    ASSERT_EQ(DeskewCropOnlyDetectAngle(gray.px.data(), &des, &ni, &max, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(records[0].DocIndex, 0);
    EXPECT_EQ(records[0].Width, crop.width);
    EXPECT_EQ(records[0].Height, crop.height);
    // The engine's angle (the negated one of DeskewCrop's record) x -128.
    EXPECT_EQ(records[0].Angle, -static_cast<int64_t>(-crop.angle * 128.0f));
    EXPECT_GT(records[0].StartX, 0);
    EXPECT_GT(records[0].StartY, 0);
    EXPECT_EQ(records[1].Width, 0);
    EXPECT_FALSE(cdcIsRunning());
    EXPECT_EQ(cdcDefaultBackgroundLumDiff(0, 8, 0), 18);
    int enabled = -1;
    cdcDefaultBackgroundColor(0, 8, 0, 0, &enabled);
    EXPECT_EQ(enabled, 0);
    // Checks of the call and of the engine's wrapper.
    max = 0;
    EXPECT_EQ(DeskewCropOnlyDetectAngle(gray.px.data(), &des, &ni, &max, &status), -4007);
    EXPECT_EQ(status, -1018);
    max = 1;
    ni.InImage.ScanMode = 1;
    EXPECT_EQ(DeskewCropOnlyDetectAngle(gray.px.data(), &des, &ni, &max, &status), -4003);
    EXPECT_EQ(status, -1006);
    float a = 0;
    int64_t x = 0, y = 0, w = 0, h = 0, st = 0, corners = 77;
    EXPECT_EQ(cdcCropDeskewInfo(0, 1, 0, 24, 0, gray.px.data(), 8, 3, 0, 10, 10, 30, 200, 200, nullptr,
                                nullptr, &a, &x, &y, &w, &h, &corners, &st),
              -4002);
    EXPECT_EQ(st, -1008);
    EXPECT_EQ(corners, 77);
    EXPECT_EQ(cdcCropDeskewInfo(0, 0, 300, 0, 0, gray.px.data(), 8, 1, 0, gray.width, gray.height, gray.width,
                                200, 200, nullptr, nullptr, &a, &x, &y, &w, &h, &corners, &st),
              0);
    EXPECT_EQ(corners, 77);
    EXPECT_EQ(cdcDefaultBackgroundLumDiff(0, 8, 0), 18);
}

struct EdgeCase {
    const char* name;
    int bits;
    uint8_t fill;
    NIEDGE edge;
    uint8_t cleanup;
    int64_t rowBytes;
    // Expected byte of the cleaned page at (row byte x, row y) for an input of all `start`.
    uint8_t start;
    uint8_t (*expected)(int64_t x, int64_t y, int64_t W, int64_t H);
};

// Fixed margins: whole bytes and bit rules of 1-bit rows, gray rows, no margins, and 0x03 (only the
// margins, the automatic step skipped).
TEST(EdgeCleanupFixed, MarginsAndBitRules) {
    const EdgeCase cases[] = {
        {"1-bit L 3 white",
         1,
         255,
         {3, 0, 0, 0},
         0x01,
         4,
         0x00,
         [](int64_t x, int64_t, int64_t, int64_t) -> uint8_t { return x == 0 ? 0xE0 : 0x00; }},
        {"1-bit R 10 black",
         1,
         0,
         {0, 0, 10, 0},
         0x01,
         4,
         0xFF,
         [](int64_t x, int64_t, int64_t, int64_t) -> uint8_t {
             return x == 3 ? 0x00 : x == 2 ? 0xFC : 0xFF;
         }},
        {"1-bit T 2 B 1 white",
         1,
         255,
         {0, 2, 0, 1},
         0x01,
         4,
         0x00,
         [](int64_t, int64_t y, int64_t, int64_t H) -> uint8_t { return y < 2 || y == H - 1 ? 0xFF : 0x00; }},
        {"gray all four",
         8,
         250,
         {2, 1, 3, 2},
         0x01,
         16,
         40,
         [](int64_t x, int64_t y, int64_t W, int64_t H) -> uint8_t {
             return y < 1 || y >= H - 2 || x < 2 || x >= W - 3 ? 250 : 40;
         }},
        {"gray without margins",
         8,
         250,
         {0, 0, 0, 0},
         0x01,
         16,
         40,
         [](int64_t, int64_t, int64_t, int64_t) -> uint8_t { return 40; }},
        {"fixed with automatic",
         8,
         255,
         {1, 1, 1, 1},
         0x03,
         16,
         40,
         [](int64_t x, int64_t y, int64_t W, int64_t H) -> uint8_t {
             return y < 1 || y >= H - 1 || x < 1 || x >= W - 1 ? 255 : 40;
         }},
    };
    const int64_t H = 6;
    for (const EdgeCase& c : cases)
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (inPlace ? ", in place" : ""));
            std::vector<uint8_t> src(static_cast<size_t>(c.rowBytes * H), c.start);
            std::vector<uint8_t> dst(src.size(), 0x5A);
            NIDATA ni;
            std::memset(&ni, 0, sizeof ni);
            ni.InImage.ScanType = 1;
            ni.InImage.ScanMode = c.bits == 1 ? 1 : 2;
            ni.InImage.BitsPerPixel = static_cast<uint8_t>(c.bits);
            ni.InImage.SamplePerPixel = 1;
            ni.InImage.Pixel = static_cast<uint32_t>(c.rowBytes * 8 / c.bits);
            ni.InImage.Line = H;
            ni.InImage.BytesPerLine = static_cast<uint32_t>(c.rowBytes);
            ni.InImage.XRes = ni.InImage.YRes = 300;
            ni.OutImage.EdgeCleanup = c.cleanup;
            ni.OutImage.Edge = c.edge;
            ni.OutImage.BW.BackgroundColor = c.fill;
            ni.OutImage.Gray.BackgroundColor = c.fill;
            void* out = inPlace ? src.data() : dst.data();
            long status = 1;
            ASSERT_EQ(EdgeCleanup(src.data(), &out, &ni, nullptr, &status), 0);
            EXPECT_EQ(status, 0);
            const uint32_t width = ni.OutImage.ImageWidth, height = ni.OutImage.ImageHeight,
                           pixel = ni.InImage.Pixel;
            EXPECT_EQ(width, pixel);
            EXPECT_EQ(height, H);
            const uint8_t* got = static_cast<uint8_t*>(out);
            for (int64_t y = 0; y < H; ++y)
                for (int64_t x = 0; x < c.rowBytes; ++x)
                    ASSERT_EQ(got[y * c.rowBytes + x], c.expected(x, y, c.rowBytes, H)) << x << ", " << y;
        }
    // The fixed step alone writes into the caller's block: none given.
    std::vector<uint8_t> src(16 * H, 1);
    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.Pixel = 16;
    ni.InImage.Line = H;
    ni.InImage.BytesPerLine = 16;
    ni.OutImage.EdgeCleanup = EDGE_FIXMODE;
    ni.OutImage.Edge.Top = 1;
    void* out = nullptr;
    long status = 0;
    EXPECT_EQ(EdgeCleanup(src.data(), &out, &ni, nullptr, &status), -4001);
    EXPECT_EQ(status, -1013);
    EXPECT_EQ(out, nullptr);
    // Margins wider than the page reach no further than it.
    ni.OutImage.Edge = NIEDGE{40, 4, 40, 9};
    out = src.data();
    EXPECT_EQ(EdgeCleanup(src.data(), &out, &ni, nullptr, &status), 0);
}

TEST(TaiwanIDCardChecks, RefusedBuffersAndModesAllocateNothing) {
    uint8_t page[64] = {};
    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    ni.InImage.ScanType = 2;
    ni.InImage.ScanMode = 2;
    void* a = nullptr;
    void* b = nullptr;
    struct IdCase {
        const char* name;
        void* src1;
        void* src2;
        void** des1;
        void** des2;
        uint8_t scanType, merge;
        long result, status;
    };
    const IdCase cases[] = {
        {"no source", nullptr, nullptr, &a, &b, 2, 0, -4007, -1018},
        {"first source without output", page, nullptr, nullptr, &b, 2, 0, -4007, -1018},
        {"second source without output", page, page, &a, nullptr, 2, 0, -4007, -1018},
        {"flatbed", page, nullptr, &a, nullptr, 0, 0, -4002, -1014},
        {"simplex with both sides", page, page, &a, &b, 1, 0, -4003, -1013},
        {"merge", page, nullptr, &a, nullptr, 2, 1, -4002, -1007},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.name);
        ni.InImage.ScanType = c.scanType;
        ni.OutImage.Merge2Side = c.merge;
        long status = 0;
        EXPECT_EQ(TaiwanIDCard(c.src1, c.src2, c.des1, c.des2, &ni, nullptr, &status), c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b, nullptr);
    }
    long status = 0;
    EXPECT_EQ(TaiwanIDCard(page, nullptr, &a, nullptr, nullptr, nullptr, &status), -4003);
    EXPECT_EQ(status, -1013);
}

}  // namespace
