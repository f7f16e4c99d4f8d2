// The stroke-based orientation of Chinese text step by step: the cut and its threshold, the pen width
// and ink thirds, the tracer on bars and rendered characters, the records' measurement and quarter turn,
// the decision's junction blocks, the vote mapping and the stop past 95.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AOHanziGlyph.h"
#include "TempDir.h"
#include "orientation/AOChineseProc.h"
#include "orientation/AOstroke.h"

namespace {

// A contour list of boxes; each contour's points are its box corners.
struct ContourList {
    std::vector<AOPoint> points;
    std::vector<AOContour> items;
    AOPList list{};
    void Add(int minX, int minY, int maxX, int maxY) {
        AOContour c{};
        c.iMinX = minX;
        c.iMaxX = maxX;
        c.iMinY = minY;
        c.iMaxY = maxY;
        c.iPointCount = 4;
        items.push_back(c);
        for (AOPoint p : {AOPoint{minX, minY}, AOPoint{maxX, minY}, AOPoint{maxX, maxY}, AOPoint{minX, maxY}})
            points.push_back(p);
    }
    AOPList* Get() {
        for (size_t i = 0; i < items.size(); ++i) items[i].pPoints = points.data() + 4 * i;
        list = {items.data(), static_cast<int32_t>(items.size()), static_cast<int32_t>(items.size())};
        return &list;
    }
};

struct Prepared {
    AOChineseBuffers b;
    ~Prepared() { AOChineseRelease(&b); }
};

TEST(AOChineseCut, BoxesAreSkippedOrAnalysedByElongation) {
    struct Case {
        int w, h, expect;
    };
    // 10 x 50 (ratio 5) is skipped; 10 x 40 (100 against 100) and 0 x 0 are analysed.
    const Case cases[] = {{10, 50, -1}, {10, 40, 0}, {0, 0, 0}, {50, 10, -1}, {40, 10, 0}};
    std::vector<uint8_t> page(200 * 200, 255);
    for (const Case& c : cases) {
        ContourList l;
        l.Add(100, 100, 160, 160);  // a large box keeps S and the ramps big enough
        l.Add(20, 20, 20 + c.w, 20 + c.h);
        Prepared p;
        ASSERT_EQ(AOChinesePrepare(200, 200, 200, 8, 0, l.Get(), page.data(), &p.b), 0);
        int cw = 0, ch = 0;
        const int r = AOChineseCutChar(p.b, 0, 0, 0, &l.list, 200, 200, &cw, &ch, 1);
        EXPECT_EQ(r, c.expect) << c.w << "x" << c.h;
        if (r >= 0) {
            EXPECT_EQ(cw, c.w + 3);
            EXPECT_EQ(ch, c.h + 3);
        }
    }
}

TEST(AOChineseCut, AngleZeroFrameIsTheBoxGrownByOneAndThresholdIs128) {
    std::vector<uint8_t> page(100 * 100, 255);
    for (int x = 40; x <= 60; ++x) page[50 * 100 + x] = 127, page[51 * 100 + x] = 128;
    ContourList l;
    l.Add(40, 45, 60, 55);
    Prepared p;
    ASSERT_EQ(AOChinesePrepare(100, 100, 100, 8, 0, l.Get(), page.data(), &p.b), 0);
    int cw = 0, ch = 0;
    ASSERT_EQ(AOChineseCutChar(p.b, 0, 2, 3, &l.list, 100, 100, &cw, &ch, 0), 0);
    EXPECT_EQ(cw, 23);
    EXPECT_EQ(ch, 13);
    // Offsets of 2 rows and 3 columns: page row 50 is frame row 50 - (45 + 2) + 1 = 4.
    const uint8_t* img = p.b.work;
    const int S = static_cast<int>(p.b.S);
    for (int j = 0; j < cw; ++j) {
        const int x = j - 1 + 40 + 3;
        EXPECT_EQ(img[4 * S + j], x >= 40 && x <= 60 ? 0 : 255) << j;
        EXPECT_EQ(img[5 * S + j], 255) << j;
    }
    // The two frame columns and rows beyond the image are paper.
    for (int i = 0; i < ch + 2; ++i) EXPECT_EQ(img[i * S + cw], 255);
    for (int j = 0; j < cw + 2; ++j) EXPECT_EQ(img[(ch + 1) * S + j], 255);
}

// At 90 degrees the ramps step whole pixels: each frame pixel is one page pixel, so the threshold shows.
TEST(AOChineseCut, ThresholdFollowsTheBrightestContourPixel) {
    struct Case {
        uint8_t contourGray;
        int threshold;
    };
    const Case cases[] = {{0, 128}, {255, 159}, {100, (100 + 384) >> 2}};
    for (const Case& c : cases) {
        std::vector<uint8_t> page(100 * 100, 255);
        for (int y = 30; y <= 60; ++y)
            for (int x = 30; x <= 60; ++x)
                page[y * 100 + x] = static_cast<uint8_t>(x < 45 ? c.threshold - 1 : c.threshold);
        ContourList l;
        l.Add(30, 30, 60, 60);
        for (const AOPoint& q : l.points) page[q.y * 100 + q.x] = c.contourGray;
        Prepared p;
        ASSERT_EQ(AOChinesePrepare(100, 100, 100, 8, 90, l.Get(), page.data(), &p.b), 0);
        int cw = 0, ch = 0;
        ASSERT_EQ(AOChineseCutChar(p.b, 90, 0, 0, &l.list, 100, 100, &cw, &ch, 0), 0);
        int ink = 0, paper = 0;
        const int S = static_cast<int>(p.b.S);
        for (int i = 2; i < ch - 2; ++i)
            for (int j = 2; j < cw - 2; ++j) (p.b.work[i * S + j] == 0 ? ink : paper) += 1;
        // Frame (i, j) is page (61 - j, 29 + i): page columns 31..44, below the threshold, are ink.
        EXPECT_EQ(ink, 14 * 29) << int(c.contourGray);
        EXPECT_EQ(paper, 15 * 29) << int(c.contourGray);
    }
}

TEST(AOChineseCut, Angle300IsUsedAs30) {
    std::vector<uint8_t> page(200 * 200, 255);
    for (int y = 60; y < 140; ++y)
        for (int x = 60; x < 140; ++x)
            if ((x / 8 + y / 11) % 3 == 0) page[y * 200 + x] = 0;
    ContourList l;
    l.Add(60, 60, 139, 139);
    Prepared a, b;
    ASSERT_EQ(AOChinesePrepare(200, 200, 200, 8, 300, l.Get(), page.data(), &a.b), 0);
    ASSERT_EQ(AOChinesePrepare(200, 200, 200, 8, 30, l.Get(), page.data(), &b.b), 0);
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    ASSERT_EQ(AOChineseCutChar(a.b, 300, 0, 0, &l.list, 200, 200, &w1, &h1, 0), 0);
    ASSERT_EQ(AOChineseCutChar(b.b, 30, 0, 0, &l.list, 200, 200, &w2, &h2, 0), 0);
    EXPECT_EQ(w1, w2);
    EXPECT_EQ(h1, h2);
    EXPECT_EQ(std::memcmp(a.b.work, b.b.work, static_cast<size_t>(a.b.S) * a.b.S), 0);
    EXPECT_GT(w1, 80 + 3) << "a turned square's frame is wider than its box";
}

void WritePgm(const std::string& path, const uint8_t* px, int w, int h, int stride) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "P5\n%d %d\n255\n", w, h);
    for (int r = 0; r < h; ++r) std::fwrite(px + static_cast<size_t>(r) * stride, 1, w, f);
    std::fclose(f);
}

// The resampler at 0 degrees copies the box; at 7 degrees it matches OpenCV's bilinear warp with the same
// matrix and threshold but on pixels next to an ink edge.
TEST(AORotateChar, AgreesWithABilinearWarp) {
    const int W = 240, H = 200;
    std::vector<uint8_t> page(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double v = 128 + 100 * std::sin(x / 9.0) * std::cos(y / 13.0);
            page[y * W + x] = static_cast<uint8_t>(((x / 17 + y / 23) % 4 == 0) ? 20 : v);
        }
    ContourList l;
    l.Add(40, 30, 180, 170);
    for (const double deg : {0.0, 7.0}) {
        Prepared p;
        ASSERT_EQ(AOChinesePrepare(W, H, W, 8, deg, l.Get(), page.data(), &p.b), 0);
        const int S = static_cast<int>(p.b.S), fw = 120, fh = 110, row0 = 40, col0 = 60, t = 140;
        AORotateChar(p.b.rampSin(), p.b.rampCos(), p.b.rowStart(), p.b.products, page.data(), p.b.work, W, H,
                     S, row0, col0, 0, fh - 1, 0, fw - 1, t);
        if (deg == 0) {
            for (int i = 0; i < fh; ++i)
                for (int j = 0; j < fw; ++j)
                    ASSERT_EQ(p.b.work[i * S + j], page[(row0 + i) * W + col0 + j] < t ? 0 : 255)
                        << i << "," << j;
            continue;
        }
        TempDir dir;
        const std::string src = dir.file("source.pgm"), ours = dir.file("ours.pgm");
        WritePgm(src, page.data(), W, H, W);
        WritePgm(ours, p.b.work, fw, fh, S);
        const double rad = deg * 0.017453292519943295;
        const std::string cmd = std::string(PYTHON3) + " " + ROTATE_OPENCV + " " + src + " " + ours + " " +
                                std::to_string(static_cast<int>(128 * std::cos(rad))) + " " +
                                std::to_string(static_cast<int>(128 * std::sin(rad))) + " " +
                                std::to_string(row0) + " " + std::to_string(col0) + " " + std::to_string(t);
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
}

TEST(AOChineseCut, SourceOnTheLastRowOrColumnIs128) {
    std::vector<uint8_t> page(50 * 50, 0);
    ContourList l;
    l.Add(30, 30, 49, 49);
    l.Add(0, 0, 20, 20);
    Prepared p;
    ASSERT_EQ(AOChinesePrepare(50, 50, 50, 8, 0, l.Get(), page.data(), &p.b), 0);
    int cw = 0, ch = 0;
    ASSERT_EQ(AOChineseCutChar(p.b, 0, 0, 0, &l.list, 50, 50, &cw, &ch, 0), 1);
    const int S = static_cast<int>(p.b.S);
    EXPECT_EQ(p.b.work[1 * S + 1], 0);
    EXPECT_EQ(p.b.work[(ch - 2) * S + 5], 128) << "page row 49";
    EXPECT_EQ(p.b.work[5 * S + cw - 2], 128) << "page column 49";
    EXPECT_EQ(p.b.work[(ch - 3) * S + cw - 3], 0) << "page row and column 48";
}

// A character image of w x h with the given ink rectangles (rows r0..r1, columns c0..c1).
struct CharImage {
    int w, h, S;
    std::vector<uint8_t> px;
    CharImage(int width, int height) : w(width), h(height), S(2 * std::max(width, height) + 4) {
        px.assign(static_cast<size_t>(12) * S * S, 255);
    }
    void Ink(int r0, int c0, int r1, int c1) {
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) px[static_cast<size_t>(r) * S + c] = 0;
    }
};

TEST(AOChineseStrokeWidth, MediansAndCuts) {
    struct Case {
        const char* name;
        int rows, cols, pen;
    };
    // A block of h rows and w columns: horizontal runs of w, vertical runs of h.
    const Case cases[] = {
        {"medians 3 and 6", 6, 3, 6}, {"medians 3 and 9", 9, 3, 3}, {"medians 5 and 5", 5, 5, 5}};
    for (const Case& c : cases) {
        CharImage img(20, 20);
        img.Ink(2, 2, 1 + c.rows, 1 + c.cols);
        AOWord w{};
        EXPECT_EQ(AOChineseStrokeWidth(img.px.data(), img.w, img.h, img.S, &w), c.pen) << c.name;
    }
    AOWord w{};
    CharImage blank(20, 20);
    EXPECT_EQ(AOChineseStrokeWidth(blank.px.data(), 20, 20, blank.S, &w), 30) << "no run: both medians 30";
    // A 9 x 9 square at rows and columns 3..11: thirds of 27 pixels at 5 and 8.
    CharImage sq(20, 20);
    sq.Ink(3, 3, 11, 11);
    AOChineseStrokeWidth(sq.px.data(), 20, 20, sq.S, &w);
    EXPECT_EQ(w.colCut1, 5);
    EXPECT_EQ(w.colCut2, 8);
    EXPECT_EQ(w.rowCut1, 5);
    EXPECT_EQ(w.rowCut2, 8);
    // One row holding all the ink: cuts m and m + 1.
    CharImage line(30, 10);
    line.Ink(4, 2, 4, 25);
    AOChineseStrokeWidth(line.px.data(), 30, 10, line.S, &w);
    EXPECT_EQ(w.rowCut1, 4);
    EXPECT_EQ(w.rowCut2, 5);
    // An ink run of 100 does not fit the histograms: the character is refused.
    CharImage wide(120, 10);
    wide.Ink(4, 5, 4, 104);
    EXPECT_EQ(AOChineseStrokeWidth(wide.px.data(), 120, 10, wide.S, &w), -1);
}

// Strokes of a character image through the tracer with pen width n.
std::vector<AOStroke> Trace(CharImage& img, int n, AOWord* w) {
    std::vector<AOStroke> st(kAOStrokeCapacity);
    std::memset(static_cast<void*>(st.data()), 0, sizeof(AOStroke) * st.size());
    uint32_t count = kAOStrokeCapacity;
    InitialAOWord(w);
    w->rowCut1 = img.h / 3;
    w->rowCut2 = 2 * img.h / 3;
    w->colCut1 = img.w / 3;
    w->colCut2 = 2 * img.w / 3;
    EXPECT_EQ(TraceStrokes(img.px.data(), img.px.data() + 2 * img.S * img.S, st.data(), &count, w, img.w + 2,
                           img.h + 2, img.S, n, 0),
              0);
    st.resize(count);
    return st;
}

int CountOri(const std::vector<AOStroke>& st, int ori) {
    int n = 0;
    for (const AOStroke& s : st) n += s.ori == ori;
    return n;
}

TEST(AOTraceStrokes, BarsGiveOneStrokeOfTheirDirection) {
    AOWord w{};
    CharImage v(30, 60);
    v.Ink(5, 10, 44, 13);  // 40 rows, 4 columns
    std::vector<AOStroke> st = Trace(v, 4, &w);
    ASSERT_EQ(CountOri(st, 2), 1);
    EXPECT_EQ(CountOri(st, 1), 0);
    const AOStroke& bar = st[0];
    EXPECT_EQ(bar.ori, 2);
    EXPECT_EQ(bar.length, 39) << "its height minus 1";
    EXPECT_EQ(bar.minY, 10);
    EXPECT_EQ(bar.maxY, 10);

    CharImage h(60, 30);
    h.Ink(10, 5, 13, 44);
    st = Trace(h, 4, &w);
    ASSERT_EQ(CountOri(st, 1), 1);
    EXPECT_EQ(CountOri(st, 2), 0);
    EXPECT_EQ(st[0].length, 39);
    EXPECT_EQ(st[0].minX, 10);

    CharImage blank(20, 20);
    st = Trace(blank, 3, &w);
    EXPECT_TRUE(st.empty());
    for (auto& zone : w.cellCounts)
        for (auto& col : zone)
            for (uint8_t n : col) EXPECT_EQ(n, 0);
}

TEST(AOTraceStrokes, TraceOfMoreThan200PointsIsCutAt200) {
    AOWord w{};
    CharImage v(20, 230);
    v.Ink(2, 5, 202, 8);  // 201 rows
    std::vector<AOStroke> st = Trace(v, 4, &w);
    for (const AOStroke& s : st) {
        EXPECT_LE(s.count, 199);
        if (s.ori == 2) {
            EXPECT_GE(s.minX, 202) << "the first 200 rows form no stroke";
        }
    }
    // 199 rows fit in one stroke.
    CharImage fit(20, 230);
    fit.Ink(2, 5, 200, 8);
    st = Trace(fit, 4, &w);
    ASSERT_EQ(CountOri(st, 2), 1);
    EXPECT_EQ(st[0].count, 199);
}

TEST(AOStrokeRecords, FitAndMeasure) {
    AOStroke s{};
    AOWord w{};
    InitialAOWord(&w);
    double slope = 0, icpt = 0;
    const uint8_t row[3] = {5, 5, 5}, cols[3] = {1, 2, 3};
    EXPECT_EQ(FitStrokeLine(row, cols, 1, 3, &slope, &icpt), 90);
    EXPECT_EQ(slope, 1000.0) << "all points on one row";
    EXPECT_EQ(FitStrokeLine(cols, row, 1, 3, &slope, &icpt), 0);
    EXPECT_EQ(slope, 0.0) << "all points in one column";
    // A straight falling stroke: bulge 0, peak point 1.
    InitialStroke(&s, 200);
    for (int i = 0; i < 6; ++i) s.list_x[i] = s.list_y[i] = static_cast<uint8_t>(10 + i);
    s.ori = 8;
    MeasureStroke(&s, 15, 15, 10, 10, 6, 0, &w, 30, 3);
    EXPECT_EQ(s.bulge, 0.0);
    EXPECT_EQ(s.peakIndex, 1);
    EXPECT_EQ(s.peakX, 11);
    EXPECT_EQ(s.slant, 1.0);
    EXPECT_EQ(w.fallingOtherCount, 1) << "count 6 is not above 3 x pen width 3: curveType 0";
}

// Two strokes and their word: a falling stroke with end flags, a horizontal one with HLeft and HRight.
struct TurnFixture {
    std::vector<AOStroke> st = std::vector<AOStroke>(4 * 2);
    AOWord words[4] = {};
    TurnFixture() {
        std::memset(static_cast<void*>(st.data()), 0, sizeof(AOStroke) * st.size());
        AOStroke& f = st[0];
        f.ori = 8;
        f.count = 5;
        for (int i = 0; i < 5; ++i)
            f.list_x[i] = static_cast<uint8_t>(3 + i), f.list_y[i] = static_cast<uint8_t>(4 + 2 * i);
        f.minX = 3, f.maxX = 7, f.minY = 4, f.maxY = 12;
        f.startFlags = kAOHLeft | kAOVAbove;
        f.endFlags = kAOVBelow;
        f.slant = 2.0;
        f.bulgeOffset = 1.5;
        AOStroke& h = st[1];
        h.ori = 1;
        h.index = 1;
        h.count = 3;
        for (int i = 0; i < 3; ++i) h.list_x[i] = 9, h.list_y[i] = static_cast<uint8_t>(2 + i);
        h.minX = h.maxX = 9, h.minY = 2, h.maxY = 4;
        h.startFlags = kAOHLeft;
        h.endFlags = kAOHRight;
        InitialAOWord(&words[0]);
        words[0].fallingOther[0] = 0;
        words[0].fallingOtherCount = 1;
        words[0].longestH = 1;
        words[0].longestFalling = 0;
        words[0].longest = 1;
        words[0].cellCounts[0][2][3] = 7;
    }
    AOStroke* copy(int k) { return st.data() + 2 * k; }
};

TEST(AORotateAOWord, QuarterTurns) {
    TurnFixture t;
    const int frameW = 20, frameH = 16;
    RotateAOWord(t.copy(0), t.copy(1), &t.words[0], &t.words[1], 2, 0, frameW);
    const AOStroke& r = t.copy(1)[0];
    EXPECT_EQ(r.ori, 4) << "a falling stroke turned once rises";
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(r.list_x[j], frameW - t.st[0].list_y[4 - j]) << "points in reverse order";
        EXPECT_EQ(r.list_y[j], t.st[0].list_x[4 - j]);
    }
    EXPECT_EQ(r.startFlags, kAOHRight) << "start takes the old end's VBelow, turned";
    EXPECT_EQ(r.endFlags, kAOVBelow | kAOHLeft);
    EXPECT_EQ(r.bulgeOffset, -1.5);
    EXPECT_EQ(r.slant, -0.5);
    EXPECT_EQ(t.copy(1)[1].ori, 2);
    EXPECT_EQ(t.copy(1)[1].startFlags, 0) << "a horizontal stroke's HLeft and HRight are dropped";
    EXPECT_EQ(t.copy(1)[1].endFlags, 0);
    EXPECT_EQ(t.words[1].longestV, 1);
    EXPECT_EQ(t.words[1].risingOtherCount, 1);
    EXPECT_EQ(t.words[1].cellCounts[0][0][2], 7) << "top-right falling becomes top-left rising";
    // Four turns with m alternating give copy 0 back.
    RotateAOWord(t.copy(1), t.copy(2), &t.words[1], &t.words[2], 2, 0, frameH);
    RotateAOWord(t.copy(2), t.copy(3), &t.words[2], &t.words[3], 2, 0, frameW);
    std::vector<AOStroke> back(2);
    AOWord wb{};
    RotateAOWord(t.copy(3), back.data(), &t.words[3], &wb, 2, 0, frameH);
    for (int i = 0; i < 2; ++i) {
        const AOStroke &a = t.st[i], &b = back[i];
        EXPECT_EQ(std::memcmp(a.list_x, b.list_x, a.count), 0) << i;
        EXPECT_EQ(std::memcmp(a.list_y, b.list_y, a.count), 0) << i;
        EXPECT_EQ(a.ori, b.ori) << i;
        EXPECT_EQ(a.minX, b.minX);
        EXPECT_EQ(a.maxX, b.maxX);
        EXPECT_EQ(a.minY, b.minY);
        EXPECT_EQ(a.maxY, b.maxY);
    }
    EXPECT_EQ(back[0].startFlags, t.st[0].startFlags);
    EXPECT_EQ(back[0].endFlags, t.st[0].endFlags);
    EXPECT_EQ(wb.longest, 1);
    EXPECT_EQ(wb.longestH, 1);
    EXPECT_EQ(wb.cellCounts[0][2][3], 7);
}

TEST(AOStrokeProc, VotesIndexByCopyAndAngle) {
    const int table[4][4] = {{0, 3, 2, 1}, {3, 2, 1, 0}, {2, 1, 0, 3}, {1, 0, 3, 2}};
    for (int copy = 0; copy < 4; ++copy)
        for (int d = 0; d < 4; ++d)
            EXPECT_EQ(AOStrokeVotesIndex(copy, 90 * d), table[copy][d]) << copy << " " << d;
}

TEST(AOCheckStrokeEnd, NoEarlierHorizontalOrVerticalGivesNoBits) {
    CharImage img(30, 30);
    img.Ink(5, 5, 20, 8);
    img.Ink(5, 5, 8, 25);
    std::vector<uint8_t> planes(static_cast<size_t>(4) * img.S * img.S, 10);
    std::fill(planes.begin(), planes.begin() + static_cast<long>(img.S) * img.S, 20);  // H5 runs beat D7
    std::vector<uint8_t> grid(64 * 64);
    AOStroke cur{};
    cur.ori = 4;
    cur.count = 3;
    cur.list_x[0] = 10, cur.list_y[0] = 6, cur.list_x[2] = 14, cur.list_y[2] = 3;
    uint8_t flags = 0xFF;
    const size_t pl = static_cast<size_t>(img.S) * img.S;
    CheckStrokeEnd(img.px.data(), planes.data(), planes.data() + pl, planes.data() + 2 * pl,
                   planes.data() + 3 * pl, img.S, 30, 30, nullptr, 0, &cur, 10, 6, 6, 3, 8, 12, &flags,
                   grid.data());
    EXPECT_EQ(flags, 0);
}

// A decision fixture: stroke 0 is the longest (L), then rising and falling strokes as the case needs.
struct Judge {
    std::vector<AOStroke> st = std::vector<AOStroke>(16);
    AOWord w{};
    int n = 0;
    Judge() { std::memset(static_cast<void*>(st.data()), 0, sizeof(AOStroke) * st.size()); }
    AOStroke& Add(int ori, int x0, int y0, int xL, int yL, int length) {
        AOStroke& s = st[n];
        s.index = n;
        s.ori = static_cast<uint8_t>(ori);
        s.count = 5;
        for (int i = 0; i < 5; ++i) {
            s.list_x[i] = static_cast<uint8_t>(x0 + (xL - x0) * i / 4);
            s.list_y[i] = static_cast<uint8_t>(y0 + (yL - y0) * i / 4);
        }
        s.minX = static_cast<uint8_t>(std::min(x0, xL)), s.maxX = static_cast<uint8_t>(std::max(x0, xL));
        s.minY = static_cast<uint8_t>(std::min(y0, yL)), s.maxY = static_cast<uint8_t>(std::max(y0, yL));
        s.length = length;
        ++n;
        return s;
    }
    void List(int32_t* list, int32_t* count, int index) { list[(*count)++] = index; }
    int Decide(int a, int b, int* angle) { return DecideWordOrientation(st.data(), &w, n, a, b, 0, angle); }
};

TEST(AODecideWordOrientation, JunctionBlocks) {
    // Start flags 0x15 exactly go to block A1 (its cell rules decide 0 here); 0x55 to block B1, which with
    // six falling strokes and a horizontal L decides 270 for a start in the lower half.
    for (const uint8_t start : {uint8_t{0x15}, uint8_t{0x55}}) {
        Judge j;
        j.Add(1, 30, 2, 30, 38, 36);
        for (int k = 0; k < 3; ++k) {
            AOStroke& r = j.Add(4, 30 - k, 10, 20 - k, 20, 10);
            if (k == 0) r.startFlags = start;
            j.List(j.w.risingType1, &j.w.risingType1Count, r.index);
        }
        for (int k = 0; k < 6; ++k)
            j.List(j.w.fallingType1, &j.w.fallingType1Count, j.Add(8, 5 + k, 5, 15 + k, 15, 10).index);
        int angle = -1;
        EXPECT_EQ(j.Decide(40, 40, &angle), 1) << int(start);
        EXPECT_EQ(angle, start == 0x15 ? 0 : 270) << int(start);
    }
}

TEST(AODecideWordOrientation, AspectOfTheFrameInCellRulesC2) {
    // A2: a risingOther start 0x15, more falling at the top than at the bottom, a vertical L longer than half
    // the rows whose last row lies above the rising stroke's start.
    for (const int a : {40, 20}) {
        Judge j;
        j.Add(2, 2, 5, 3, 5, 30);
        AOStroke& r = j.Add(4, 10, 20, 30, 5, 20);
        r.startFlags = 0x15;
        j.List(j.w.risingOther, &j.w.risingOtherCount, r.index);
        j.List(j.w.fallingOther, &j.w.fallingOtherCount, j.Add(8, 5, 5, 15, 15, 10).index);
        j.w.cellCounts[0][0][3] = 1;
        int angle = -1;
        EXPECT_EQ(j.Decide(a, 40, &angle), 1);
        EXPECT_EQ(angle, a == 40 ? 90 : 180) << "aspect " << (a == 40 ? 1000 : 500);
    }
}

TEST(AODecideWordOrientation, CopiesWithoutPairsAreUndecided) {
    Judge j;
    int angle = -1;
    EXPECT_EQ(j.Decide(40, 40, &angle), 0) << "no rising stroke";
    EXPECT_EQ(angle, 0);
    j.List(j.w.risingType1, &j.w.risingType1Count, j.Add(4, 30, 5, 10, 20, 10).index);
    j.List(j.w.fallingType1, &j.w.fallingType1Count, j.Add(8, 10, 20, 30, 35, 10).index);
    EXPECT_EQ(j.Decide(40, 40, &angle), 0) << "one type-1 rising and one type-1 falling stroke only";
}

// Rendered characters, WenQuanYi Zen Hei at 48 px: the strokes of at least a third of the glyph's size are
// of the character's own stroke types, and each lies on the glyph's ink.
TEST(AOTraceStrokes, RenderedCharactersGiveTheirStrokes) {
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 0, &face), 0);
    struct Case {
        char32_t ch;
        const char* name;
        int h, v, rise, fall;  // long strokes of each type: at least this many; -1 none
    };
    const Case cases[] = {{U'十', "shi", 1, 1, -1, -1},    {U'三', "san", 3, -1, -1, -1},
                          {U'川', "chuan", -1, 3, -1, -1}, {U'口', "kou", 2, 2, -1, -1},
                          {U'人', "ren", -1, 0, 1, 1},     {U'大', "da", 1, 0, 1, 1},
                          {U'日', "ri", 3, 2, -1, -1},     {U'木', "mu", 1, 1, 1, 1}};
    for (const Case& c : cases) {
        AOGlyphImage g;
        ASSERT_TRUE(AORenderGlyph(face, c.ch, 48, 0, &g));
        CharImage img(g.w, g.h);
        img.S = g.S;
        img.px = g.work;
        AOWord w{};
        const int pen = AOChineseStrokeWidth(img.px.data(), img.w, img.h, img.S, &w);
        ASSERT_GT(pen, 0) << c.name;
        std::vector<AOStroke> st(kAOStrokeCapacity);
        uint32_t count = kAOStrokeCapacity;
        TraceStrokes(img.px.data(), img.px.data() + 2 * img.S * img.S, st.data(), &count, &w, img.w + 2,
                     img.h + 2, img.S, pen, 0);
        const int size = std::max(img.w, img.h) - 4;
        int found[9] = {};
        for (uint32_t i = 0; i < count; ++i) {
            const AOStroke& s = st[i];
            if (s.count < size / 3) continue;
            ++found[s.ori];
            for (int k = 0; k < s.count; ++k) {
                bool near = false;
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc) {
                        const int r = s.list_x[k] + dr, col = s.list_y[k] + dc;
                        near = near || (r >= 0 && col >= 0 && r < img.h && col < img.w &&
                                        img.px[r * img.S + col] == 0);
                    }
                EXPECT_TRUE(near) << c.name << " stroke " << i << " point " << k;
            }
        }
        const int want[9] = {0, c.h, c.v, 0, c.rise, 0, 0, 0, c.fall};
        for (int ori : {1, 2, 4, 8}) {
            if (want[ori] < 0)
                EXPECT_EQ(found[ori], 0) << c.name << " type " << ori;
            else
                EXPECT_GE(found[ori], want[ori]) << c.name << " type " << ori;
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

// Quarter turns of rendered characters: the copy that reads upright moves with the turn (results 1, 4, 3, 2),
// and StrokeProc's votes land only on the index of the character's own turn.
TEST(AOStrokeProc, TurnedCharacterVotesForItsTurn) {
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 0, &face), 0);
    int results[5] = {}, decided[4] = {};
    for (char32_t ch : {U'人', U'大', U'木'})
        for (int q = 0; q < 4; ++q) {
            AOGlyphImage g;
            ASSERT_TRUE(AORenderGlyph(face, ch, 48, q, &g));
            AOWord w{};
            InitialAOWord(&w);
            const int pen = AOChineseStrokeWidth(g.work.data(), g.w, g.h, g.S, &w);
            int32_t votes[4] = {};
            const size_t a = static_cast<size_t>(g.S) * g.S;
            const int r = StrokeProc(g.work.data(), g.work.data() + a, g.work.data() + 2 * a, g.w, g.h, g.S,
                                     pen, g.w + 2, g.h + 2, g.S, &w, votes, 0);
            ++results[r];
            // Turned q quarters counter-clockwise: righted by a turn of 90 q clockwise, page angle 360 - 90
            // q, which is votes index q (votes 0..3 are 0, 270, 180, 90).
            // A character may stay undecided; a decided one votes for its own turn.
            for (int k = 0; k < 4; ++k) {
                if (k == q) continue;
                EXPECT_EQ(votes[k], 0) << int(ch) << " turned " << q << ", index " << k;
            }
            decided[q] += votes[q] > 0;
        }
    for (int q = 0; q < 4; ++q) EXPECT_GT(decided[q], 0) << "turn " << q;
    for (int r = 1; r <= 4; ++r) EXPECT_GT(results[r], 0) << "result " << r;
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

}  // namespace
