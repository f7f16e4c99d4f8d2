// Folded documents in carrier sheets through the continuous crop entry points in merge mode: the front
// waits (-1003, no size), the rear delivers both halves in one image, laid out as the two sides turned and
// placed side by side or stacked; compared with the halves cut from the generated pages at their truth.
// Sides that arrive in strips are gathered by the JPEG crop layer (JpegCropCont) and reach the carrier
// road whole.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ContStep.h"
#include "CropBlock.h"
#include "DebugWord.h"
#include "TempDir.h"
#include "TestImage.h"
#include "TestRegex.h"
#include "carriersheet/CDCSMergeTwoSides.h"
#include "core/Config.h"
#include "core/Memory.h"
#include "crop/CDCCropDeskewCont.h"
#include "jpeg/JPGLMJpegCrop.h"

namespace {

using Gray = Img;

// The first document's corners TL, TR, BR, BL of the truth.
std::vector<double> Corners(const std::string& truth) {
    const size_t at = truth.find("\"corners\":", truth.find("\"documents\""));
    return orlix_test::RegexNumbers(truth, at + 10, 8);
}

// The document cut upright out of the page at its truth corners (bilinear).
Gray Upright(const RenderedPage& p) {
    const std::vector<double> c = Corners(p.truth);
    const double ux = c[2] - c[0], uy = c[3] - c[1], vx = c[6] - c[0], vy = c[7] - c[1];
    Gray g;
    g.w = int(std::lround(std::hypot(ux, uy)));
    g.h = int(std::lround(std::hypot(vx, vy)));
    g.px.resize(size_t(g.w) * size_t(g.h));
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
            const double s = (x + 0.5) / g.w, t = (y + 0.5) / g.h;
            const double X = c[0] + s * ux + t * vx - 0.5, Y = c[1] + s * uy + t * vy - 0.5;
            const int x0 = std::clamp(int(std::floor(X)), 0, int(p.width) - 2);
            const int y0 = std::clamp(int(std::floor(Y)), 0, int(p.height) - 2);
            const double fx = X - x0, fy = Y - y0;
            auto px = [&](int xx, int yy) { return double(p.px[size_t(yy) * size_t(p.width) + size_t(xx)]); };
            *g.at(x, y) = uint8_t(std::lround((1 - fy) * ((1 - fx) * px(x0, y0) + fx * px(x0 + 1, y0)) +
                                              fy * ((1 - fx) * px(x0, y0 + 1) + fx * px(x0 + 1, y0 + 1))));
        }
    return g;
}

// The two turned halves side by side or stacked, the uncovered part of a band in `fill`.
Gray Compose(const Gray& a, const Gray& b, bool vertical, uint8_t fill) {
    Gray c;
    c.w = vertical ? std::max(a.w, b.w) : a.w + b.w;
    c.h = vertical ? a.h + b.h : std::max(a.h, b.h);
    c.px.assign(size_t(c.w) * size_t(c.h), fill);
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) *c.at(x, y) = *a.at(x, y);
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x) {
            const int X = vertical ? x : a.w + x, Y = vertical ? a.h + y : y;
            *c.at(X, Y) = *b.at(x, y);
        }
    return c;
}

// Mean absolute difference of the 4 x 4 block means over the common part of two images of nearly the
// same size (a pixel or two of offset between the crops does not count, a misplaced half does).
double MeanDifference(const Gray& a, const Gray& b) {
    const int w = std::min(a.w, b.w) / 4, h = std::min(a.h, b.h) / 4;
    auto block = [](const Gray& g, int X, int Y) {
        int sum = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) sum += *g.at(4 * X + x, 4 * Y + y);
        return sum / 16.0;
    };
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) sum += std::fabs(block(a, x, y) - block(b, x, y));
    return sum / (double(w) * h);
}

// One side handed to JpegCropCont as JFIF strips of `strip` rows (pDes null), then the output call.
struct SideOut {
    long ret = 1, status = 1;
    Gray image;
    bool none = true;     // no image came back
    bool idHeld = false;  // a crop id still taken after the side
};
SideOut SideInStrips(const RenderedPage& p, NIDATA ni, int64_t strip) {
    SideOut r;
    ni.InImage.ScanMode = LM_MODE_GRAY | LM_MODE_JPEG;
    ni.OutImage.OutMode = LM_MODE_GRAY;
    for (int64_t y = 0; y < p.height; y += strip) {
        const int64_t rows = std::min(strip, p.height - y);
        NIDATA e{};
        e.InImage.ScanMode = LM_MODE_GRAY;
        e.InImage.BitsPerPixel = 8;
        e.InImage.Pixel = uint32_t(p.width);
        e.InImage.Line = uint32_t(rows);
        e.InImage.BytesPerLine = uint32_t(p.width);
        e.InImage.XRes = e.InImage.YRes = uint16_t(p.dpi);
        e.OutImage.Gray.Compression = 2;
        e.OutImage.Gray.JPEGQuality = 0x0B;
        void* jfif = nullptr;
        unsigned long size = 0;
        long status = 0;
        if (JpegEncoder(const_cast<uint8_t*>(p.px.data() + y * p.stride()), &jfif, &e, &size, &status) != 0)
            return r;
        ni.InImage.Line = uint32_t(rows);
        r.ret = JpegCropCont(jfif, nullptr, &ni, nullptr, &r.status, size, nullptr, 0, 0, nullptr);
        FreeMemory(jfif);
        if (r.ret != 0 || r.status != 0) return r;
    }
    void* out = nullptr;
    long lines = 0;
    r.ret = JpegCropCont(nullptr, &out, &ni, nullptr, &r.status, 0, nullptr, 0, 0, &lines);
    r.none = out == nullptr;
    for (int id = 1; id <= kJpgMaxCropId; ++id) r.idHeld = r.idHeld || jpgCropIdBusy(id);
    r.image = {int(ni.OutImage.ImageWidth), int(ni.OutImage.ImageHeight), 1, {}};
    if (out != nullptr) {
        r.image.px.assign(static_cast<uint8_t*>(out),
                          static_cast<uint8_t*>(out) + size_t(r.image.w) * size_t(r.image.h));
        FreeMemory(out);
    }
    return r;
}

// The carrier-sheet types on through a "Lumetra.ini" of the test's library folder, for its lifetime.
class CarrierTypesOn {
  public:
    CarrierTypesOn() {
        std::ofstream(dir_.file("Lumetra.ini")) << "[Lumetra]\nCarrierSheetType=63\n";
        SetLibraryPathCache(dir_.path().c_str());
    }
    ~CarrierTypesOn() {
        SetLibraryPathCache(nullptr);
        m2sResetM2S();
    }

  private:
    TempDir dir_;
};

// A folded document in a T6 sheet (3.5 x 5.8 in) at 100 dpi (or `dpi`), gray (or `mode`), front and rear, at
// an angle with one block.
bool RenderFolded(const char* angle, const char* block, RenderedPage* front, RenderedPage* rear,
                  const char* dpi = "dpi=100", const char* mode = "mode=gray8") {
    std::vector<std::string> k = {dpi,           "size=4.5x6.8", "carrier=t6", "offset=0.5x0.4", angle,
                                  "doc=2.6x3.6", "at=0.45x0.35", "fold=v",     "text=latin",     "lines=10",
                                  "paper=235",   block,          mode,         "side=front"};
    if (!Render(k, front)) return false;
    k.back() = "side=rear";
    return Render(k, rear);
}

TEST(CarrierMerge, FoldedDocumentsThroughTheContinuousEntryPoints) {
    CarrierTypesOn types;
    // Small sides, one rendering for the whole table.
    RenderedPage front, rear;
    ASSERT_TRUE(RenderFolded("angle=2", "block=0.2x0.3,0.9x1.2,60", &front, &rear));
    const Gray halfA = Upright(front), halfB = Upright(rear);
    struct Case {
        int rotate;  // Rotate 1 (none), 3 (90), 5 (180), 4 (270); a turn comes with Merge2Side bit 5
        bool vertical, invert, noFlip;  // noFlip: Merge2Side bit 6
        int64_t strip;                  // rows per JFIF strip through JpegCropCont; 0: the whole page
    };
    std::vector<Case> cases;
    for (int rotate : {1, 3, 5, 4})
        for (int vertical = 0; vertical < 2; ++vertical)
            for (int invert = 0; invert < 2; ++invert)
                for (int noFlip = 0; noFlip < 2; ++noFlip)
                    cases.push_back({rotate, vertical != 0, invert != 0, noFlip != 0, 0});
    // Sides in strips (after the whole pages of the same layout, to compare with them).
    for (const Case& c : std::vector<Case>{{1, false, false, false, 64},
                                           {3, true, true, false, 200},
                                           {5, false, true, true, 64},
                                           {4, true, false, true, 200}})
        cases.push_back(c);
    std::map<int, Gray> whole;  // merged image of each layout from whole pages
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "rotate " << c.rotate << (c.vertical ? " stacked" : " side by side")
                     << (c.invert ? " rear first" : "") << (c.noFlip ? " no flip" : "") << " strips of "
                     << c.strip);
        const int layout = c.rotate * 8 + c.vertical * 4 + c.invert * 2 + c.noFlip;
        const int turn = c.rotate == 3 ? 90 : c.rotate == 4 ? 270 : c.rotate == 5 ? 180 : 0;
        m2sResetM2S();
        cdcResetCDC();
        uint8_t merge =
            0x01 | (c.rotate != 1 ? 0x20 : 0) | (c.vertical ? 0x80 : 0) | (c.invert ? 0x18 : 0x08);
        if (c.noFlip) merge |= 0x40;
        const bool noFlip = c.vertical && ((merge & 0x20) || (merge & 0x40));
        RenderedPage* sides[2] = {&front, &rear};
        NIDATA ni{};
        for (int side = 0; side < 2; ++side) {
            ni = CropBlock(front.width, front.height, front.dpi, 2, 8);
            ni.InImage.ScanType = 2;
            ni.InImage.CurPages = uint16_t(side + 1);
            ni.OutImage.AutoCrop = 0x01;
            ni.OutImage.Rotate = uint8_t(c.rotate);
            ni.OutImage.Merge2Side = merge;
            Gray merged;
            if (c.strip > 0) {
                const SideOut o = SideInStrips(*sides[side], ni, c.strip);
                ASSERT_EQ(o.ret, 0) << side;
                EXPECT_FALSE(o.idHeld) << side;
                if (side == 0) {
                    EXPECT_EQ(o.status, -1003) << "the front waits for the rear";
                    EXPECT_TRUE(o.none);
                    EXPECT_EQ(o.image.w, 0);
                    EXPECT_EQ(o.image.h, 0);
                    continue;
                }
                EXPECT_EQ(o.status, 0);
                ASSERT_FALSE(o.none);
                merged = o.image;
            } else {
                void* out = nullptr;
                DeskewCropDocInfo info{};
                long status = 1, request = 0;
                ASSERT_EQ(DeskewCropCont(sides[side]->px.data(), &out, &ni, &info, &status, &request), 0)
                    << side;
                if (side == 0) {
                    EXPECT_EQ(status, -1003) << "the front waits for the rear";
                    const uint32_t w0 = ni.OutImage.ImageWidth, h0 = ni.OutImage.ImageHeight;  // packed block
                    EXPECT_EQ(w0, 0u);
                    EXPECT_EQ(h0, 0u);
                    ASSERT_EQ(GetDeskewCropContImage(sides[side]->px.data(), &out, &ni, nullptr, &status, 0),
                              0);
                    EXPECT_EQ(status, -1003);
                    EXPECT_EQ(out, nullptr);
                    continue;
                }
                ASSERT_EQ(GetDeskewCropContImage(sides[side]->px.data(), &out, &ni, nullptr, &status, 0), 0);
                ASSERT_NE(out, nullptr);
                merged = {int(ni.OutImage.ImageWidth), int(ni.OutImage.ImageHeight), 1, {}};
                merged.px.assign(static_cast<uint8_t*>(out),
                                 static_cast<uint8_t*>(out) + size_t(merged.w) * size_t(merged.h));
                FreeMemory(out);
                whole[layout] = merged;
            }
            if (c.strip > 0) {
                // The same sheet from whole pages: the same layout, the JPEG strips' losses apart.
                ASSERT_EQ(whole.count(layout), 1u);
                const Gray& w = whole[layout];
                EXPECT_NEAR(merged.w, w.w, 2);
                EXPECT_NEAR(merged.h, w.h, 2);
                EXPECT_LT(MeanDifference(merged, w), 3.0);
            }
            const Gray& first = c.invert ? halfB : halfA;
            const Gray& second = c.invert ? halfA : halfB;
            const int t1 = (turn + (c.vertical && !noFlip ? 180 : 0)) % 360;
            const Gray want = Compose(Turn(first, t1), Turn(second, turn), c.vertical, 255);
            EXPECT_NEAR(merged.w, want.w, 4);
            EXPECT_NEAR(merged.h, want.h, 4);
            const double mad = MeanDifference(merged, want);
            EXPECT_LT(mad, 8.0);
            // The first half upside down is told apart.
            const Gray wrong = Compose(Turn(first, (t1 + 180) % 360), Turn(second, turn), c.vertical, 255);
            EXPECT_GT(MeanDifference(merged, wrong), 2 * mad);
            std::printf("%d x %d, the halves' composition %d x %d, mean difference %.1f\n", merged.w,
                        merged.h, want.w, want.h, mad);
        }
    }
}

// The block of a two-side merge of sheets like `page` (gray or colour; Merge2Side bits `merge`), the merge
// state and the crop engine reset.
NIDATA MergeBlock(const RenderedPage& page, uint8_t merge) {
    const bool colour = page.channels == 3;
    NIDATA ni =
        CropBlock(page.width, page.height, page.dpi, colour ? LM_MODE_RGB : LM_MODE_GRAY, colour ? 24 : 8);
    ni.InImage.ScanType = 2;
    ni.OutImage.AutoCrop = 0x01;
    ni.OutImage.Rotate = 1;
    ni.OutImage.Merge2Side = merge;
    m2sResetM2S();
    cdcResetCDC();
    return ni;
}

// Merge2Side on the whole front and rear of the same sheets gives the continuous road's merged image.
TEST(CarrierMerge, Merge2SideEqualsTheContinuousRoad) {
    CarrierTypesOn types;
    RenderedPage front, rear;
    ASSERT_TRUE(RenderFolded("angle=-1.5", "block=0.3x0.4,0.8x1.0,60", &front, &rear));
    // Merge2Side bits: 0x08 side recognition off, 0x10 rear first, 0x80 stacked, 0x40 the front not flipped
    // (stacked without it, Merge2Side turns both halves half a turn more than the continuous road does).
    for (uint8_t merge : {uint8_t(0x19), uint8_t(0xC9)}) {
        SCOPED_TRACE(int(merge));
        NIDATA ni = MergeBlock(front, merge);
        Gray road;
        RenderedPage* sides[2] = {&front, &rear};
        for (int side = 0; side < 2; ++side) {
            ni.InImage.CurPages = uint16_t(side + 1);
            void* out = nullptr;
            DeskewCropDocInfo info{};
            long status = 1, request = 0;
            ASSERT_EQ(DeskewCropCont(sides[side]->px.data(), &out, &ni, &info, &status, &request), 0);
            ASSERT_EQ(GetDeskewCropContImage(sides[side]->px.data(), &out, &ni, nullptr, &status, 0), 0);
            if (side == 0) continue;
            ASSERT_NE(out, nullptr);
            road = {int(ni.OutImage.ImageWidth), int(ni.OutImage.ImageHeight), 1, {}};
            road.px.assign(static_cast<uint8_t*>(out),
                           static_cast<uint8_t*>(out) + size_t(road.w) * size_t(road.h));
            FreeMemory(out);
        }
        m2sResetM2S();
        cdcResetCDC();
        ni.InImage.CurPages = 2;
        ni.OutImage.ImageWidth = ni.OutImage.ImageHeight = 0;
        void* out = nullptr;
        long status = 1;
        ASSERT_EQ(Merge2Side(front.px.data(), &out, &ni, rear.px.data(), &status), 0);
        EXPECT_EQ(status, 0);
        ASSERT_NE(out, nullptr);
        Gray merged{int(ni.OutImage.ImageWidth), int(ni.OutImage.ImageHeight), 1, {}};
        merged.px.assign(static_cast<uint8_t*>(out),
                         static_cast<uint8_t*>(out) + size_t(merged.w) * size_t(merged.h));
        FreeMemory(out);
        EXPECT_EQ(merged.w, road.w);
        EXPECT_EQ(merged.h, road.h);
        EXPECT_EQ(merged.px, road.px);
        // Without the rear: refused, and nothing is handed back.
        out = nullptr;
        EXPECT_EQ(Merge2Side(front.px.data(), &out, &ni, nullptr, &status), -4007);
        EXPECT_EQ(status, -1018);
        EXPECT_EQ(out, nullptr);
        EXPECT_FALSE(cdcIsRunning());
    }
}

// Merge2Side's own blocks (the merged output among them) stay within three times a side's page at their
// peak, as the library's allocator counts them, side by side and stacked: each side keeps only its document
// and the margin the merge may take back, the crop engine's sampled original goes before its edge map is
// copied and its luminance before the side is read. Gray from 150 dpi, colour from 100 dpi: below, the
// engine's 100-dpi working images alone (luminance, edge map and its copy) near three pages.
TEST(CarrierMerge, Merge2SidePeakStaysWithinThreePages) {
    CarrierTypesOn types;
    const struct {
        const char *dpi, *mode;
    } kPages[] = {{"dpi=300", "mode=gray8"},
                  {"dpi=150", "mode=gray8"},
                  {"dpi=300", "mode=rgb8"},
                  {"dpi=150", "mode=rgb8"},
                  {"dpi=100", "mode=rgb8"}};
    for (const auto& p : kPages) {
        RenderedPage front, rear;
        ASSERT_TRUE(RenderFolded("angle=-1.5", "block=0.3x0.4,0.8x1.0,60", &front, &rear, p.dpi, p.mode));
        const uint64_t page = front.px.size();
        for (uint8_t merge : {uint8_t(0x09), uint8_t(0x89), uint8_t(0xC9)}) {
            SCOPED_TRACE(std::string(p.dpi) + " " + p.mode + " merge " + std::to_string(merge));
            NIDATA ni = MergeBlock(front, merge);
            ni.InImage.CurPages = 2;
            void* out = nullptr;
            long status = 1;
            uint32_t peak = 0;
            {
                ScopedDebugWord word(kDebugMemoryAccounting);
                MemoryUsage_Reset();
                ASSERT_EQ(Merge2Side(front.px.data(), &out, &ni, rear.px.data(), &status), 0);
                peak = MemoryUsage_Max();
                FreeMemory(out);
                MemoryUsage_Reset();
            }
            ASSERT_NE(out, nullptr);
            const uint64_t merged =
                uint64_t(ni.OutImage.ImageWidth) * ni.OutImage.ImageHeight * front.channels;
            EXPECT_GE(uint64_t{peak}, merged);  // the output is counted
            EXPECT_LE(uint64_t{peak}, 3 * page) << "page " << page << ", merged " << merged;
        }
    }
}

// One AutoCrop byte, one meaning on both roads: bit 4 set leaves the carrier-sheet road (no sheet is
// recognised: the sheet-fed front is cut and handed out at once, Merge2Side merges the whole sheets);
// bit 3 (the A5 option) leaves it on.
TEST(CarrierMerge, OneAutoCropByteOnBothRoads) {
    CarrierTypesOn types;
    RenderedPage front, rear;
    ASSERT_TRUE(RenderFolded("angle=1", "block=0.3x0.4,0.8x1.0,60", &front, &rear));
    const int halves = Upright(front).w + Upright(rear).w;
    const struct {
        uint8_t autoCrop;
        bool carrier;
    } rows[] = {{0x01, true}, {0x09, true}, {0x11, false}, {0x19, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "AutoCrop 0x" << std::hex << int(row.autoCrop));
        NIDATA ni = CropBlock(front.width, front.height, front.dpi, 2, 8);
        ni.InImage.ScanType = 2;
        ni.InImage.CurPages = 1;
        ni.OutImage.AutoCrop = row.autoCrop;
        ni.OutImage.Rotate = 1;
        ni.OutImage.Merge2Side = 0x09;
        m2sResetM2S();
        cdcResetCDC();
        void* out = nullptr;
        DeskewCropDocInfo info{};
        long status = 1, request = 0;
        ASSERT_EQ(DeskewCropCont(front.px.data(), &out, &ni, &info, &status, &request), 0);
        EXPECT_EQ(status == -1003, row.carrier) << "sheet-fed road, status " << status;
        ASSERT_EQ(GetDeskewCropContImage(front.px.data(), &out, &ni, nullptr, &status, 0), 0);
        if (out != nullptr) FreeMemory(out);
        m2sResetM2S();
        cdcResetCDC();
        ni.InImage.CurPages = 2;
        ni.OutImage.ImageWidth = ni.OutImage.ImageHeight = 0;
        out = nullptr;
        ASSERT_EQ(Merge2Side(front.px.data(), &out, &ni, rear.px.data(), &status), 0);
        ASSERT_NE(out, nullptr);
        FreeMemory(out);
        const int merged = int(ni.OutImage.ImageWidth);
        EXPECT_EQ(std::abs(merged - halves) <= 8, row.carrier)
            << "Merge2Side, " << merged << " wide for halves of " << halves;
        EXPECT_FALSE(cdcIsRunning());
    }
}

}  // namespace
