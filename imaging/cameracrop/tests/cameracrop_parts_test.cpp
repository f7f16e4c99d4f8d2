// The camera-picture module's cases: size and depth refusals and where they happen, the working scale,
// the central threshold, tries that all score 0, crop off, the gray conversion; the second entry's area,
// skew score, snap and edge trim; the line fits, warp and tracers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CameraPicture.h"
#include "DebugWord.h"
#include "TempDir.h"
#include "cameracrop/CDFCWork.h"
#include "cameracrop/CropDeskewForCamera.h"
#include "core/Memory.h"

namespace {

using Entry = long (*)(const uint8_t*, int, int, uint16_t, uint8_t**, uint32_t*, uint32_t*, NIDATA*);

NIDATA Settings(int bits) {
    NIDATA ni{};
    ni.InImage.BitsPerPixel = uint8_t(bits);
    ni.InImage.ScanMode = bits == 24 ? LM_MODE_RGB : LM_MODE_GRAY;
    ni.OutImage.AutoCrop = 1;
    return ni;
}

// One entry call with the log on; the log's text.
struct Logged {
    long result = 0;
    uint8_t* out = nullptr;
    uint32_t w = 0, h = 0;
    std::string log;
    ~Logged() { FreeMemory(out); }
};

void RunLogged(Entry entry, const std::vector<uint8_t>& px, int w, int h, NIDATA* ni, Logged* r) {
    TempDir dir;
    {
        ScopedDebugWord word(1, dir.path().c_str());
        r->result = entry(px.data(), w, h, 150, &r->out, &r->w, &r->h, ni);
    }
    std::ifstream in(dir.file("DebugLog.Log"));
    std::stringstream s;
    s << in.rdbuf();
    r->log = s.str();
}

// A desk of level 40 with a paper rectangle of `paper` inside the given margins.
std::vector<uint8_t> Desk(int w, int h, int bytes, int margin, int paper) {
    std::vector<uint8_t> px(size_t(w) * h * bytes, 40);
    for (int y = margin; y < h - margin; ++y)
        for (int x = margin; x < w - margin; ++x)
            for (int b = 0; b < bytes; ++b) px[(size_t(y) * w + x) * bytes + b] = uint8_t(paper);
    return px;
}

TEST(CameraCropEntry, RefusalsAndWhereTheyHappen) {
    struct Case {
        const char* name;
        Entry entry;
        int w, h, bits;
        long result;
        bool oriented;  // the orientation step ran
    } cases[] = {
        {"width 0", CropDeskewForCameraFindArea, 0, 40, 8, -4003, false},
        {"height 0", CropDeskewForCameraFindArea, 40, 0, 24, -4003, false},
        {"height 0, second entry", CropDeskewForCameraFindArea2, 40, 0, 8, -4003, false},
        {"32 bits", CropDeskewForCameraFindArea, 40, 30, 32, -4002, true},
        {"32 bits, second entry", CropDeskewForCameraFindArea2, 40, 30, 32, -4002, true},
        {"16 bits, shallower than the driver reads", CropDeskewForCameraFindArea, 40, 30, 16, -4002, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> px(size_t(std::max(c.w, 1)) * std::max(c.h, 1) * 4, 200);
        NIDATA ni = Settings(c.bits);
        Logged r;
        RunLogged(c.entry, px, c.w, c.h, &ni, &r);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.out, nullptr);
        EXPECT_EQ(r.log.find("AODegree=") != std::string::npos, c.oriented);
        EXPECT_EQ(r.log.find(c.result == -4003 ? "out(W or H value Error!)"
                                               : "(Input mode is not support!)") != std::string::npos,
                  true);
    }
}

// A null picture, output pointer, size pointer or block is refused before anything is read.
TEST(CameraCropEntry, NullArgumentsAreRefused) {
    std::vector<uint8_t> px(40 * 30, 200);
    NIDATA ni = Settings(8);
    uint8_t* out = nullptr;
    uint32_t w = 0, h = 0;
    struct NullCase {
        const char* name;
        const uint8_t* src;
        uint8_t** out;
        uint32_t *w, *h;
        NIDATA* ni;
    };
    const NullCase cases[] = {
        {"picture", nullptr, &out, &w, &h, &ni}, {"output", px.data(), nullptr, &w, &h, &ni},
        {"width", px.data(), &out, nullptr, &h, &ni}, {"height", px.data(), &out, &w, nullptr, &ni},
        {"block", px.data(), &out, &w, &h, nullptr},
    };
    for (const NullCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (Entry e : {CropDeskewForCameraFindArea, CropDeskewForCameraFindArea2})
            EXPECT_EQ(e(c.src, 40, 30, 100, c.out, c.w, c.h, c.ni), -4003);
        EXPECT_EQ(CDFCFillEdge(c.src, 40, 30, 100, c.out, c.w, c.h, c.ni), -4003);
        EXPECT_EQ(out, nullptr);
    }
}

TEST(CameraCropEntry, WorkingScale) {
    struct Case {
        int side, divisor, ratio;
    } cases[] = {{599, 300, 1},    {600, 300, 2},   {6299, 300, 20},
                 {6300, 300, 10},  {6599, 300, 10}, {6600, 300, 22 > 20 ? 10 : 22},
                 {599, 600, 1},    {600, 600, 1},   {1200, 600, 2},
                 {12600, 600, 10}, {1, 300, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(cdfc::ScaleRatioOf(c.side, c.side + 7, c.divisor), c.ratio) << c.side;
    // The entries work at that scale: a shorter side of 600 pixels gives 2 (400 x 300 working pixels) and 1.
    for (Entry e : {CropDeskewForCameraFindArea, CropDeskewForCameraFindArea2}) {
        NIDATA ni = Settings(8);
        Logged r;
        RunLogged(e, Desk(800, 600, 1, 30, 230), 800, 600, &ni, &r);
        EXPECT_EQ(r.result, 0);
        const bool first = e == CropDeskewForCameraFindArea;
        EXPECT_NE(
            r.log.find(first ? "ScaleRatio=2 \n i50dpiW=400\n i50dpiH=300" : "ScaleRatio=1 \n i50dpiW=800\n"),
            std::string::npos);
    }
}

// The central band's mode sets TH; the side of the mode is white.
TEST(CameraCropEntry, CentralThreshold) {
    struct Case {
        int centre, th;
    } cases[] = {{128, 128}, {129, 128}, {60, 128},  {200, 154},
                 {250, 179}, {148, 128}, {149, 128}, {150, 129}};
    for (const Case& c : cases) {
        NIDATA ni = Settings(8);
        Logged r;
        RunLogged(CropDeskewForCameraFindArea, Desk(160, 120, 1, 20, c.centre), 160, 120, &ni, &r);
        EXPECT_EQ(r.result, 0);
        EXPECT_NE(r.log.find("TH=" + std::to_string(c.th) + " \n"), std::string::npos) << c.centre;
    }
}

// A blank page: every try scores 0, the driver stays undecided (-1), which the first entry turns by and the
// second takes as 0; the second snaps its crop to the picture and its trim keeps it whole.
TEST(CameraCropEntry, BlankPictureUndecided) {
    const int w = 1201, h = 1203;
    const std::vector<uint8_t> px(size_t(w) * h, 230);
    NIDATA ni = Settings(8);
    Logged r1;
    RunLogged(CropDeskewForCameraFindArea, px, w, h, &ni, &r1);
    ASSERT_EQ(r1.result, 0);
    EXPECT_NE(r1.log.find("AODegree=-1 \n"), std::string::npos);
    EXPECT_NE(r1.log.find("tempMax=0 :"), std::string::npos);
    // Turned at -1 degrees, used as it stands, at ratio 4 (300 x 300 working pixels): the turned extent is
    // that of 359 degrees (not 299 as at 0); the bounds keep at most the whole turned picture, less the
    // outermost lines where the turned corners leave under a tenth of the white.
    const double a = 359 * M_PI / 180;
    const int ww = w / 4, wh = h / 4;
    auto ext = [&](bool xs) {
        int lo = 1 << 30, hi = -(1 << 30);
        for (int k = 0; k < 4; ++k) {
            const double x = (k & 1) ? ww - 1 : 0, y = (k & 2) ? wh - 1 : 0;
            const int v = int(xs ? x * std::cos(a) + y * std::sin(a) : -x * std::sin(a) + y * std::cos(a));
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        return hi - lo;
    };
    EXPECT_EQ(LastLogValue(r1.log, "i50dpi_deskew_W_AngleZero="), ext(true));
    EXPECT_EQ(LastLogValue(r1.log, "i50dpi_deskew_H_AngleZero="), ext(false));
    EXPECT_GT(ext(true), ww);
    EXPECT_LE(r1.w, uint32_t(4 * (ext(true) - 1)));
    EXPECT_GE(r1.w, uint32_t(4 * (ext(true) - 3)));
    EXPECT_LE(r1.h, uint32_t(4 * (ext(false) - 1)));
    EXPECT_GE(r1.h, uint32_t(4 * (ext(false) - 3)));
    EXPECT_EQ(r1.out[0], 255);  // outside the turned picture
    EXPECT_EQ(r1.out[size_t(r1.h / 2) * r1.w + r1.w / 2], 230);

    NIDATA ni2 = Settings(8);
    Logged r2;
    RunLogged(CropDeskewForCameraFindArea2, px, w, h, &ni2, &r2);
    ASSERT_EQ(r2.result, 0);
    EXPECT_NE(r2.log.find("temp_d=0.000000"), std::string::npos);
    EXPECT_NE(r2.log.find("*dwpDesW=1201\n *dwpDesH=1203"),
              std::string::npos);  // 2 x 600 and 2 x 601, snapped
    ASSERT_EQ(r2.w, uint32_t(w));
    ASSERT_EQ(r2.h, uint32_t(h));
    EXPECT_EQ(memcmp(r2.out, px.data(), px.size()), 0);
    EXPECT_EQ(int(ni2.InImage.Pixel), w);
    EXPECT_EQ(int(ni2.InImage.BytesPerLine), w);
}

// Crop off with the turn asked for: the whole turned picture, larger than the crop.
TEST(CameraCropEntry, CropOffGivesTheWholeTurnedPicture) {
    const std::vector<uint8_t> px = Desk(320, 240, 3, 40, 230);
    NIDATA crop = Settings(24);
    Logged cropped;
    RunLogged(CropDeskewForCameraFindArea, px, 320, 240, &crop, &cropped);
    NIDATA whole = Settings(24);
    whole.OutImage.AutoCrop = 0;
    whole.OutImage.Rotate = 1;
    Logged all;
    RunLogged(CropDeskewForCameraFindArea, px, 320, 240, &whole, &all);
    ASSERT_EQ(all.result, 0);
    ASSERT_EQ(cropped.result, 0);
    const bool best = LastLogValue(all.log, "tempMax=") != 0;
    const int W = int(LastLogValue(all.log, best ? "i50dpi_deskew_W_final=" : "i50dpi_deskew_W_AngleZero="));
    const int H = int(LastLogValue(all.log, best ? "i50dpi_deskew_H_final=" : "i50dpi_deskew_H_AngleZero="));
    EXPECT_EQ(all.w, uint32_t(W - 1));
    EXPECT_EQ(all.h, uint32_t(H - 1));
    EXPECT_LT(cropped.w, all.w - 40);
    EXPECT_LT(cropped.h, all.h - 40);
    EXPECT_EQ(int{whole.OutImage.OutMode}, LM_MODE_RGB);
}

TEST(CameraCropHelpers, Color2Gray) {
    struct Case {
        int filter, w0, w1, w2;
        uint8_t c0, c1, c2, gray;
    } cases[] = {
        {0, 3, 6, 1, 10, 20, 30, 18},   {0, 1, 0, 0, 10, 20, 30, 10},   {0, 0, 1, 0, 10, 20, 30, 11},
        {0, 0, 1, 0, 255, 20, 30, 255}, {0, 0, 1, 0, 254, 20, 30, 255}, {0, 0, 0, 1, 253, 9, 9, 255},
        {0, 0, 0, 1, 252, 9, 9, 254},   {0, 0, 0, 1, 100, 9, 9, 102},   {0, 2, 1, 1, 100, 40, 0, 60},
        {1, 3, 6, 1, 10, 20, 30, 10},   {2, 1, 0, 0, 10, 20, 30, 20},   {3, 1, 0, 0, 10, 20, 30, 30},
        {7, 0, 0, 1, 10, 20, 30, 10},
    };
    for (const Case& c : cases) {
        NIDATA ni = Settings(24);
        ni.OutImage.Gray.ColorFilter = uint8_t(c.filter);
        ni.InImage.Pixel = 2;
        ni.InImage.Line = 1;
        const uint8_t src[6] = {c.c0, c.c1, c.c2, c.c0, c.c1, c.c2};
        uint8_t dst[2] = {};
        EXPECT_EQ(CDFCColor2Gray(dst, src, c.w0, c.w1, c.w2, &ni), 0);
        EXPECT_EQ(dst[0], c.gray) << c.filter << " " << c.w0 << c.w1 << c.w2 << " " << int(c.c0);
        EXPECT_EQ(dst[1], c.gray);
        EXPECT_EQ(int(ni.OutImage.ImageWidth), 2);
    }
    NIDATA ni = Settings(8);
    ni.InImage.Pixel = 5;
    ni.InImage.Line = 3;
    const uint8_t src[15] = {};
    EXPECT_EQ(CDFCColor2Gray(nullptr, src, 1, 0, 0, &ni), 0);
    EXPECT_EQ(int(ni.OutImage.ImageWidth), 5);
    EXPECT_EQ(int(ni.OutImage.ImageHeight), 3);
}

TEST(CameraCropHelpers, MinFirstAndRotation) {
    int32_t v[4] = {5, 3, 9, 3};
    EXPECT_EQ(CDFCMinFirst(v), 0);
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[1], 5);
    EXPECT_EQ(std::max({v[1], v[2], v[3]}), 9);
    // A 4 x 3 gray ramp: unturned copies whole; a quarter turn maps (X, Y) to source (X c - Y s, X s + Y c).
    const uint8_t src[12] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110};
    NIDATA ni = Settings(8);
    uint8_t same[12] = {};
    CDFCDeskewOnly(src, 4, 3, 0, 0, 4, 0, 3, same, 1, 0, 0, &ni);
    EXPECT_EQ(memcmp(same, src, 12), 0);
    uint8_t half[2] = {7, 7};
    // Shift 0.5 pixel to the right by a tiny turn is not possible; a shift of one column: source x + 1.
    CDFCDeskewOnly(src, 4, 3, 0, 0, 2, 0, 1, half, 1, 1, 1, &ni);
    EXPECT_EQ(half[0], 50);
    EXPECT_EQ(half[1], 60);
    // Outside (the last column and row have no right or lower neighbour): kept.
    uint8_t edge[1] = {7};
    CDFCDeskewOnly(src, 4, 3, 0, 0, 1, 0, 1, edge, 1, 3, 0, &ni);
    EXPECT_EQ(edge[0], 7);
    // Colour into the 4-byte layouts: filler first (16) or last (8).
    const uint8_t rgb[2 * 2 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (int mode : {LM_MODE_RGBX, LM_MODE_XRGB, LM_MODE_RGB, LM_MODE_GRAY}) {
        NIDATA c = Settings(24);
        c.OutImage.OutMode = uint16_t(mode);
        uint8_t px[8] = {99, 99, 99, 99, 99, 99, 99, 99};
        CDFCDeskewOnly(rgb, 2, 2, 0, 0, 2, 1e-9, 1, px, 3, 0, 0, &c);
        const std::vector<uint8_t> want =
            mode == LM_MODE_RGBX   ? std::vector<uint8_t>{1, 2, 3, 0, 99, 99, 99, 99}
            : mode == LM_MODE_XRGB ? std::vector<uint8_t>{0, 1, 2, 3, 99, 99, 99, 99}
            : mode == LM_MODE_RGB  ? std::vector<uint8_t>{1, 2, 3, 99, 99, 99, 99, 99}
                                   : std::vector<uint8_t>(8, 99);
        EXPECT_EQ(std::vector<uint8_t>(px, px + 8), want) << mode;
    }
}

// Row white counts of a picture 600 wide: `base` everywhere, with the listed rows set.
std::vector<int32_t> Profile(int n, int32_t base, const std::vector<std::array<int, 3>>& runs) {
    std::vector<int32_t> v(size_t(n), base);
    for (const auto& r : runs)
        for (int i = r[0]; i <= r[1]; ++i) v[size_t(i)] = r[2];
    return v;
}

TEST(CameraCropArea, AroundTheBusiestLines) {
    struct Case {
        const char* name;
        std::vector<int32_t> rows;
        int top, bottom;
    } cases[] = {
        {"gaps above and below the busiest row",
         Profile(400, 20, {{150, 154, 0}, {300, 304, 0}, {200, 200, 90}}), 148, 306},
        {"busiest row alone between sparse rows: searched from the middle",
         Profile(400, 20, {{150, 154, 0}, {300, 304, 0}, {119, 119, 5}, {120, 120, 500}, {121, 121, 5}}), 148,
         306},
        {"no gap: the whole", Profile(400, 20, {{200, 200, 90}}), 0, 399},
        {"an area under 100 high: the whole",
         Profile(400, 20, {{160, 164, 0}, {245, 249, 0}, {200, 200, 90}}), 0, 399},
        {"a gap at 392 of 400 rows: the last row",
         Profile(400, 20, {{150, 154, 0}, {392, 396, 0}, {200, 200, 90}}), 148, 399},
        {"a gap at 391: 6 below it", Profile(400, 20, {{150, 154, 0}, {391, 395, 0}, {200, 200, 90}}), 148,
         397},
    };
    const std::vector<int32_t> cols = Profile(600, 50, {});
    for (const Case& c : cases) {
        const cdfc::Area a = cdfc::FindArea(c.rows.data(), cols.data(), 600, 400);
        EXPECT_EQ(a.top, c.top) << c.name;
        EXPECT_EQ(a.bottom, c.bottom) << c.name;
        EXPECT_EQ(a.left, 0);
        EXPECT_EQ(a.right, 599);
    }
    // Columns move out by 6 up to w - 8, one further than rows.
    const std::vector<int32_t> c1 = Profile(400, 20, {{150, 154, 0}, {392, 396, 0}, {200, 200, 90}});
    const std::vector<int32_t> rows = Profile(400, 20, {});
    const cdfc::Area a = cdfc::FindArea(rows.data(), c1.data(), 400, 400);
    EXPECT_EQ(a.left, 148);
    EXPECT_EQ(a.right, 398);
}

TEST(CameraCropSkew, ScoreAndChoice) {
    // No black row in the middle band: the equal-width test is skipped; the limit from the rows round V.
    {
        cdfc::SkewScore s;
        std::vector<int32_t> S(80, 0);
        for (int r = 0; r < 10; ++r) S[size_t(r)] = 100;  // V stays 0: rows 1 to 9 at S[0] / 2 = 50 or more
        int32_t D = -1;
        int w5 = 0, w6 = 0, w7 = 0;
        const int limit = s.Try(S.data(), 80, &D, &w5, &w6, &w7);
        EXPECT_EQ(D, 0);
        EXPECT_EQ(w5, 9);  // upward nothing below row 1... rows 1 to 9 downward from V + 1
        EXPECT_EQ(w6, 9);
        EXPECT_EQ(w7, 0);
        EXPECT_EQ(limit, 18);
    }
    // One sharp dark band of 5 rows: equal narrow widths give 0 and make 0 the best limit.
    {
        cdfc::SkewScore s;
        std::vector<int32_t> S(80, 0);
        for (int r = 38; r < 43; ++r) S[size_t(r)] = 200;
        int32_t D = 0;
        int w5, w6, w7;
        EXPECT_EQ(s.Try(S.data(), 80, &D, &w5, &w6, &w7), 0);
        EXPECT_EQ(D, 200);
        EXPECT_EQ(s.V, 38);
        EXPECT_EQ(s.bestLimit, 0);
        EXPECT_EQ(s.bandWidth[0], 5);
    }
    // Equal limits: +0.2 beats +0.4 (and 0 found later would beat both), +0.2 found first stays against -0.2.
    cdfc::SkewScore s;
    EXPECT_TRUE(s.Consider(0, 7));
    EXPECT_TRUE(s.Consider(0.2, 3));
    EXPECT_FALSE(s.Consider(-0.2, 3));
    EXPECT_FALSE(s.Consider(0.4, 3));
    EXPECT_FALSE(s.Consider(-0.4, 4));
    EXPECT_DOUBLE_EQ(s.bestZ, 0.2);
    cdfc::SkewScore t;
    EXPECT_TRUE(t.Consider(0.4, 3));
    EXPECT_TRUE(t.Consider(0.2, 3));
    EXPECT_DOUBLE_EQ(t.bestZ, 0.2);
}

// A 240 x 240 gray picture of paper 200 with non-paper (0) columns and rows as listed, through the trim.
TEST(CameraCropFillEdge, BorderRuns) {
    struct Case {
        const char* name;
        int emptyFrom, emptyTo;  // empty columns, and rows (-1: none)
        bool rows;
        int left, top, width, height;
    } cases[] = {
        {"no empty line: whole", -1, -1, false, 0, 0, 240, 240},
        {"five empty columns after 3 paper ones: no move", 3, 7, false, 0, 0, 240, 240},
        {"six: the sixth line is the bound", 3, 8, false, 8, 0, 232, 240},
        {"five at the edge: the first paper line", 0, 4, false, 5, 0, 235, 240},
        {"five empty rows after 3 paper ones: no move", 3, 7, true, 0, 0, 240, 240},
        {"six rows", 3, 8, true, 0, 8, 240, 232},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> px(240 * 240, 200);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 240; ++x)
                if ((c.rows ? y : x) >= c.emptyFrom && (c.rows ? y : x) <= c.emptyTo)
                    px[size_t(y) * 240 + x] = 0;
        NIDATA ni = Settings(8);
        uint8_t* out = nullptr;
        uint32_t w = 0, h = 0;
        ASSERT_EQ(CDFCFillEdge(px.data(), 240, 240, 150, &out, &w, &h, &ni), 0);
        EXPECT_EQ(w, uint32_t(c.width));
        EXPECT_EQ(h, uint32_t(c.height));
        EXPECT_EQ(out[0], px[size_t(c.top) * 240 + c.left]);
        EXPECT_EQ(memcmp(out, px.data() + size_t(c.top) * 240 + c.left, w), 0);
        FreeMemory(out);
    }
    // Paper only in the box 91..149 (colour): every bound stops at the 3/8 or 5/8 line, so the whole
    // picture; the box 85..155 is cut out.
    for (int from : {91, 85}) {
        const int to = from == 91 ? 149 : 155;
        std::vector<uint8_t> px(240 * 240 * 3, 0);
        for (int y = from; y <= to; ++y)
            for (int x = from; x <= to; ++x)
                for (int b = 0; b < 3; ++b) px[(size_t(y) * 240 + x) * 3 + b] = uint8_t(180 + 10 * b);
        NIDATA ni = Settings(24);
        ni.InImage.Pixel = 240;
        ni.InImage.Line = 240;
        uint8_t* out = nullptr;
        uint32_t w = 0, h = 0;
        ASSERT_EQ(CDFCFillEdge(px.data(), 240, 240, 150, &out, &w, &h, &ni), 0);
        EXPECT_EQ(w, from == 91 ? 240u : 71u) << from;
        EXPECT_EQ(h, from == 91 ? 240u : 71u) << from;
        EXPECT_EQ(out[0], from == 85 ? 180 : 0);
        EXPECT_EQ(int(ni.InImage.Pixel), 240);  // put back
        FreeMemory(out);
    }
}

TEST(CameraCropHelpers, LineFits) {
    struct Case {
        const char* name;
        std::vector<int32_t> x, y;
        int type, result;
        double A, B, C;
        int64_t quality;
    } cases[] = {
        {"two equal points, type 3", {4, 4}, {7, 7}, 3, -1, 0, 0, 0, 0},
        {"vertical, type 3", {5, 5, 5}, {1, 2, 9}, 3, 0, 1, 0, -5, 100},
        {"y = 2x + 1 on x", {0, 1, 2, 3}, {1, 3, 5, 7}, 2, 0, -2, 1, -1, 100},
        {"x = 3y - 2 on y", {-2, 1, 4}, {0, 1, 2}, 1, 0, 1, -3, 2, 100},
        {"residual 1: quality 95", {0, 0, 1, 1}, {1, -1, 1, -1}, 2, 0, 0, 1, 0, 95},
        {"residual exactly 20: quality 0", {0, 0, 1, 1}, {2, -2, 6, -6}, 2, 0, 0, 1, 0, 0},
        {"one point", {1}, {1}, 2, -1, 0, 0, 0, 0},
        {"type 4", {0, 1}, {0, 1}, 4, -1, 0, 0, 0, 0},
        {"horizontal, type 3: the fit of y on x", {0, 1, 2}, {4, 4, 4}, 3, 0, 0, 1, -4, 100},
    };
    for (const Case& c : cases) {
        double A = 9, B = 9, C = 9;
        int64_t q = -1;
        EXPECT_EQ(CDFCFitLine(c.x.data(), c.y.data(), int(c.x.size()), &A, &B, &C, c.type, &q), c.result)
            << c.name;
        if (c.result != 0) continue;
        EXPECT_NEAR(A, c.A, 1e-9) << c.name;
        EXPECT_NEAR(B, c.B, 1e-9) << c.name;
        EXPECT_NEAR(C, c.C, 1e-9) << c.name;
        EXPECT_EQ(q, c.quality) << c.name;
    }
    EXPECT_EQ(CDFCFitLine(cases[2].x.data(), cases[2].y.data(), 4, nullptr, nullptr, nullptr, 3, nullptr), 0);

    const int8_t xs[] = {1, 0, 2, 0, 3, 0, 4}, ys[] = {1, 0, 4, 0, 7, 0, 10};
    double slope = 0, intercept = 0;
    EXPECT_EQ(CDFCRegressLine(xs, ys, 2, 4, &slope, &intercept), 0);
    EXPECT_DOUBLE_EQ(slope, 3);
    EXPECT_DOUBLE_EQ(intercept, -2);
    const int8_t same[] = {5, 5, 5};
    EXPECT_EQ(CDFCRegressLine(same, ys, 1, 3, &slope, &intercept), 90);
    EXPECT_EQ(slope, 1000.0);
    EXPECT_EQ(intercept, 0);

    double angle = 0;
    EXPECT_EQ(CDFCLineAngle(&angle, 3, 0), 0);
    EXPECT_EQ(angle, 90.0);
    EXPECT_EQ(CDFCLineAngle(&angle, -2, 2), 0);
    EXPECT_NEAR(angle, 45.0, 1e-12);
    EXPECT_EQ(CDFCLineAngle(nullptr, 1, 1), -4003);
}

TEST(CameraCropHelpers, WarpQuad) {
    // Source 300 x 260, channel 0 = x, channel 1 = y; the rectangle (10, 20) to (244, 250).
    const int sw = 300, sh = 260;
    std::vector<uint8_t> src(size_t(sw) * sh * 3);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            src[(size_t(y) * sw + x) * 3] = uint8_t(std::min(x, 255));
            src[(size_t(y) * sw + x) * 3 + 1] = uint8_t(y);
            src[(size_t(y) * sw + x) * 3 + 2] = 77;
        }
    NIDATA ni = Settings(24);
    ni.InImage.Line = sh;
    const int32_t xs[4] = {10, 244, 10, 244}, ys[4] = {20, 20, 250, 250};
    uint8_t* out = nullptr;
    int32_t ow = 0, oh = 0;
    ASSERT_EQ(CDFCWarpQuad(src.data(), sw, 150, xs, ys, &out, &ow, &oh, &ni), 0);
    EXPECT_EQ(ow, 1172);
    EXPECT_EQ(oh, 1046);
    for (int i = 0; i < 1046; i += 95) {
        for (int j = 0; j < 1172; j += 101) {
            const uint8_t* p = out + (size_t(i) * 1172 + j) * 3;
            // Two truncations: up to 2 below the exact blend.
            EXPECT_NEAR(p[0], 10 + j * 234.0 / 1172 - 1, 1) << j;
            EXPECT_NEAR(p[1], 20 + i * 230.0 / 1046 - 1, 1) << i;
            EXPECT_NEAR(p[2], 76, 1);
        }
    }
    // A corner whose samples leave the source: refused, nothing written; 8 bits: nothing written.
    const int32_t far[4] = {10, 300, 10, 300};
    std::vector<uint8_t> keep(out, out + 1172 * 1046 * 3);
    EXPECT_EQ(CDFCWarpQuad(src.data(), sw, 150, far, ys, &out, &ow, &oh, &ni), -4003);
    EXPECT_EQ(memcmp(out, keep.data(), keep.size()), 0);
    FreeMemory(out);
    out = nullptr;
    NIDATA gray = Settings(8);
    gray.InImage.Line = sh;
    ASSERT_EQ(CDFCWarpQuad(src.data(), sw, 150, xs, ys, &out, &ow, &oh, &gray), 0);
    EXPECT_EQ(std::count(out, out + 1172 * 1046 * 3, 0), 1172 * 1046 * 3);
    FreeMemory(out);
    out = nullptr;
    NIDATA deep = Settings(16);
    EXPECT_EQ(CDFCWarpQuad(src.data(), sw, 150, xs, ys, &out, &ow, &oh, &deep), -4002);
    EXPECT_EQ(out, nullptr);
}

TEST(CameraCropHelpers, Tracers) {
    const int w = 12, h = 9;
    std::vector<uint8_t> img(size_t(w) * h, 0), labels(img.size(), 0);
    img[size_t(4) * w + 6] = 255;  // a one-pixel island
    int contours = 0, steps = 0;
    EXPECT_EQ(CDFCTraceContour(img.data(), w, h, 6, 4, labels.data(), &contours, &steps), 0);
    EXPECT_EQ(contours, 1);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(labels[size_t(4) * w + 6], 1);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), 255), w * h - 1);
    // A 3 x 3 square: its 8 boundary pixels in 8 steps, the centre unlabelled.
    std::fill(img.begin(), img.end(), 0);
    for (int y = 2; y < 5; ++y)
        for (int x = 2; x < 5; ++x) img[size_t(y) * w + x] = 255;
    contours = 0;
    EXPECT_EQ(CDFCTraceContour(img.data(), w, h, 2, 2, labels.data(), &contours, &steps), 0);
    EXPECT_EQ(contours, 1);
    EXPECT_EQ(steps, 8);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), 1), 8);
    EXPECT_EQ(labels[size_t(3) * w + 3], 255);
    // Two white blocks, each with black on its left: two contours, labels 1 and 2.
    std::vector<uint8_t> two(size_t(30) * 12, 0), l2(two.size());
    for (int y = 2; y < 8; ++y)
        for (int x = 0; x < 30; ++x)
            if ((x >= 3 && x < 10) || (x >= 16 && x < 25)) two[size_t(y) * 30 + x] = 255;
    contours = 0;
    EXPECT_EQ(CDFCTraceContours(two.data(), 30, 12, 0, 0, l2.data(), &contours, &steps), 0);
    EXPECT_EQ(contours, 2);
    EXPECT_EQ(l2[size_t(2) * 30 + 3], 1);
    EXPECT_EQ(l2[size_t(2) * 30 + 16], 2);
    EXPECT_EQ(l2[size_t(5) * 30 + 5], 255);  // inside
}

}  // namespace
