// The form model: pieces of one frame line joined, the page slant from the lines, the bounded crossing
// of two lines, and detection on a drawn table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formline/DSForm.h"
#include "formline/FormHelpers.h"
#include "formline/LineDetector.h"

namespace {

using namespace dsline;

const double kOneDegree = kPi / 180;

// A line without a chain group (its course is the straight line through its end points).
FORMLINE Line(POINT s, POINT e) {
    FORMLINE l{};
    l.nIndex = -1;
    l.StPnt = s;
    l.EdPnt = e;
    l.Angle = GetAngle(s, e);
    l.Width = 2;
    l.Q = 1;
    return l;
}

// Horizontal from (x, y), len long, at deg degrees (GetAngle's sense: y falls as x grows).
FORMLINE Hor(long x, long y, long len, double deg) {
    return Line(POINT{x, y}, POINT{x + len, y - std::lround(len * std::tan(deg * kOneDegree))});
}

// Vertical from (x, y) upward, len long, deg degrees off vertical (Angle = -pi/2 + deg).
FORMLINE Ver(long x, long y, long len, double deg) {
    return Line(POINT{x, y}, POINT{x + std::lround(len * std::tan(deg * kOneDegree)), y + len});
}

// A blank 1-bit page as a row-pointer array, top row first, with rectangles of ink.
struct Page {
    int w, h, wb;
    std::vector<uint8_t> bits;
    std::vector<LPBYTE> rows;
    Page(int width, int height) : w(width), h(height), wb(((width + 31) / 32) * 4) {
        bits.assign(static_cast<size_t>(wb) * h, 0);
        for (int y = 0; y < h; ++y) rows.push_back(bits.data() + static_cast<size_t>(y) * wb);
    }
    void Fill(int x0, int y0, int fw, int fh, bool ink = true) {
        for (int y = y0; y < y0 + fh; ++y)
            for (int x = x0; x < x0 + fw; ++x) {
                uint8_t& b = rows[static_cast<size_t>(y)][x >> 3];
                b = ink ? (b | mask1[x & 7]) : (b & static_cast<uint8_t>(~mask1[x & 7]));
            }
    }
    bool At(int x, int y) const { return (rows[static_cast<size_t>(y)][x >> 3] & mask1[x & 7]) != 0; }
};

void SetLines(RawLine& det, const std::vector<FORMLINE>& lines) {
    det.m_pLine = lines;
    det.m_nLine = static_cast<int>(lines.size());
}

TEST(DSForm, PiecesOfOneLineAreJoined) {
    struct Case {
        std::string name;
        bool horizontal;  // the pieces' direction
        std::vector<FORMLINE> pieces, crossing;
        int lines;                    // left after merging
        long inkFrom = 0, inkTo = 0;  // ink along the course (across 499 .. 501) on the page
        long hole = -1;               // a position of that stretch left without ink
    };
    const double t3 = std::tan(3 * kOneDegree);
    const std::vector<Case> cases = {
        {"20 px gap", true, {Hor(100, 500, 300, 0), Hor(420, 500, 380, 0)}, {}, 1},
        {"20 px gap, one line crossing it",
         true,
         {Hor(100, 500, 300, 0), Hor(420, 500, 380, 0)},
         {Ver(410, 300, 400, 0)},
         1},
        {"20 px gap, two lines crossing it",
         true,
         {Hor(100, 500, 300, 0), Hor(420, 500, 380, 0)},
         {Ver(405, 300, 400, 0), Ver(415, 300, 400, 0)},
         2},
        {"35 px gap", true, {Hor(100, 500, 300, 0), Hor(435, 500, 380, 0)}, {}, 2},
        {"6 px apart across", true, {Hor(100, 500, 300, 0), Hor(420, 506, 380, 0)}, {}, 2},
        {"overlapping, 3 degrees apart",
         true,
         {Hor(100, 500, 500, 0),
          Line(POINT{300, 500 + std::lround(150 * t3)}, POINT{800, 500 - std::lround(350 * t3)})},
         {},
         2},
        {"overlapping, 1 degree apart", true, {Hor(100, 500, 500, 0), Hor(300, 500, 500, 1)}, {}, 1},
        // A letter wider than the tolerance crossing the rule: the rule goes on under it.
        {"40 px gap with ink along it",
         true,
         {Hor(100, 500, 300, 0), Hor(440, 500, 360, 0)},
         {},
         1,
         395,
         445},
        {"40 px gap with ink but for one position",
         true,
         {Hor(100, 500, 300, 0), Hor(440, 500, 360, 0)},
         {},
         2,
         395,
         445,
         430},
        {"70 px gap with ink along it",
         true,
         {Hor(100, 500, 300, 0), Hor(470, 500, 330, 0)},
         {},
         2,
         395,
         475},
        {"40 px gap with ink, two lines crossing it",
         true,
         {Hor(100, 500, 300, 0), Hor(440, 500, 360, 0)},
         {Ver(415, 300, 400, 0), Ver(425, 300, 400, 0)},
         2,
         395,
         445},
        {"vertical, 20 px gap", false, {Ver(500, 100, 300, 0), Ver(500, 420, 380, 0)}, {}, 1},
        {"vertical, 40 px gap with ink along it",
         false,
         {Ver(500, 100, 300, 0), Ver(500, 440, 360, 0)},
         {},
         1,
         395,
         445},
        {"vertical, overlapping, 3 degrees apart",
         false,
         {Ver(500, 100, 500, 0),
          Line(POINT{500 - std::lround(150 * t3), 300}, POINT{500 + std::lround(350 * t3), 800})},
         {},
         1},
    };
    for (const Case& c : cases) {
        auto form = std::make_unique<DSForm>();
        ASSERT_TRUE(form->m_FormImg.Init(1000, 1000, 1, 300));
        for (long a = c.inkFrom; a < c.inkTo; ++a)
            for (long k = 499; k <= 501 && a != c.hole; ++k) {
                const long x = c.horizontal ? a : k, y = c.horizontal ? k : a;
                form->m_FormImg.m_lpLine[FrameRow(1000, static_cast<int>(y))][x >> 3] |= mask1[x & 7];
            }
        SetLines(c.horizontal ? form->m_HorLine : form->m_VerLine, c.pieces);
        SetLines(c.horizontal ? form->m_VerLine : form->m_HorLine, c.crossing);
        form->m_HorLine.m_bIsHorLine = TRUE;
        form->m_VerLine.m_bIsHorLine = FALSE;
        ASSERT_EQ(form->MergeFrameLine(30), 0);
        const RawLine& det = c.horizontal ? form->m_HorLine : form->m_VerLine;
        ASSERT_EQ(det.m_nLine, c.lines) << c.name;
        if (c.lines == 1) {
            // The joined line keeps the outer ends of both pieces.
            const FORMLINE& l = det.m_pLine[0];
            EXPECT_EQ(c.horizontal ? l.StPnt.x : l.StPnt.y, 100) << c.name;
            EXPECT_EQ(c.horizontal ? l.EdPnt.x : l.EdPnt.y, 800) << c.name;
        }
        EXPECT_EQ((c.horizontal ? form->m_VerLine : form->m_HorLine).m_nLine,
                  static_cast<int>(c.crossing.size()))
            << c.name;
    }
}

TEST(DSForm, SlantFromTheLines) {
    struct Case {
        std::string name;
        std::vector<FORMLINE> hor, ver;
        double aver, median;  // expected slant of the weighted and the median estimate
    };
    const auto many = [](int n, double deg) {
        std::vector<FORMLINE> v;
        for (int i = 0; i < n; ++i) v.push_back(Hor(100, 100 + 40 * i, 1000, deg));
        return v;
    };
    const auto verticals = [](int n, double deg) {
        std::vector<FORMLINE> v;
        for (int i = 0; i < n; ++i) v.push_back(Ver(100 + 200 * i, 100, 1000, deg));
        return v;
    };
    // The drawn 1 degree: 17 px over 1000, the same for both directions.
    const double one = Hor(0, 0, 1000, 1).Angle;
    ASSERT_NEAR(Ver(0, 0, 1000, 1).Angle + kHalfPi, one, 1e-9);
    std::vector<FORMLINE> withOutlier = many(24, 1);
    withOutlier.push_back(Hor(100, 2000, 1000, 8));
    const std::vector<Case> cases = {
        {"25 horizontal at 1, vertical at 2 off ignored", many(25, 1), verticals(3, 2), one, one},
        // With fewer than 20 horizontal lines the weighted estimate needs vertical ones; the median one
        // does not.
        {"5 horizontal at 1, no vertical", many(5, 1), {}, 0, one},
        {"5 horizontal at 1, 5 vertical at 1 off", many(5, 1), verticals(5, 1), one, one},
        {"an 8 degree line outside the window", withOutlier, {}, one, one},
        {"no horizontal line", {}, verticals(3, 1), 0, 0},
    };
    for (const Case& c : cases) {
        for (const bool median : {false, true}) {
            auto form = std::make_unique<DSForm>();
            SetLines(form->m_HorLine, c.hor);
            SetLines(form->m_VerLine, c.ver);
            const double slant = median ? form->GetSlantAngle() : form->GetAverSlantAngle();
            const std::string name = c.name + (median ? " (median)" : " (weighted)");
            EXPECT_NEAR(slant, median ? c.median : c.aver, 1e-9) << name;
            EXPECT_EQ(form->m_dSlantAngle, slant) << name;
            EXPECT_TRUE(form->m_bGetSlantAngle) << name;
            // Every line lies within 10 degrees of the slant.
            for (int i = 0; i < form->m_HorLine.m_nLine; ++i)
                EXPECT_FALSE(form->m_HorLine.m_pLine[i].bSlant) << name << " line " << i;
        }
    }

    // Lines 12 degrees off the slant are flagged; the others are not.
    auto form = std::make_unique<DSForm>();
    std::vector<FORMLINE> hor = many(25, 1);
    hor.push_back(Hor(100, 2000, 1000, 13));
    SetLines(form->m_HorLine, hor);
    SetLines(form->m_VerLine, verticals(2, 13));
    EXPECT_NEAR(form->GetAverSlantAngle(), one, 1e-9);
    for (int i = 0; i < 25; ++i) EXPECT_FALSE(form->m_HorLine.m_pLine[i].bSlant) << i;
    EXPECT_TRUE(form->m_HorLine.m_pLine[25].bSlant);
    EXPECT_TRUE(form->m_VerLine.m_pLine[0].bSlant);
}

TEST(DSForm, BoundedCrossingOfTwoLines) {
    auto form = std::make_unique<DSForm>();
    const FORMLINE h = Hor(100, 500, 700, 0);
    struct Case {
        FORMLINE other;
        int result;
        POINT cross;
    };
    for (const Case& c :
         {Case{Ver(400, 100, 800, 0), 0, POINT{400, 500}}, Case{Ver(820, 100, 800, 0), 0, POINT{820, 500}},
          Case{Ver(900, 100, 800, 0), -2, POINT{900, 500}}, Case{Ver(400, 520, 400, 0), 0, POINT{400, 500}},
          Case{Ver(400, 600, 400, 0), -2, POINT{400, 500}}, Case{Hor(100, 520, 700, 9), -1, POINT{-7, -7}}}) {
        POINT cross{-7, -7};
        EXPECT_EQ(form->GetCrossPoint(h, c.other, cross, 30), c.result)
            << c.other.StPnt.x << "," << c.other.StPnt.y;
        EXPECT_EQ(cross.x, c.cross.x);
        EXPECT_EQ(cross.y, c.cross.y);
    }
    const POINT p = DSForm::GetCrossPoint(POINT{0, 0}, POINT{10, 10}, POINT{0, 10}, POINT{10, 0});
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 5);
    const POINT none = DSForm::GetCrossPoint(POINT{0, 0}, POINT{10, 10}, POINT{0, 5}, POINT{10, 15});
    EXPECT_EQ(none.x, -1);
    EXPECT_EQ(none.y, -1);
}

TEST(DSForm, DetectsAndJoinsTheLinesOfADrawnTable) {
    // A 2 px table of three rows and two columns on a blank page; the middle rule has a 20 px gap.
    const int W = 1200, H = 900;
    Page page(W, H);
    for (const int y : {100, 400, 700}) page.Fill(100, y, 1000, 2);
    for (const int x : {100, 600, 1098}) page.Fill(x, 100, 2, 602);
    // The gap lies inside a cell, away from the middle column.
    page.Fill(300, 400, 20, 2, false);
    const int wb = page.wb;
    std::vector<LPBYTE>& rows = page.rows;

    auto form = std::make_unique<DSForm>();
    EXPECT_EQ(form->DetectFrame(), -1);
    EXPECT_EQ(form->GetFrameLineCount(), -1);
    ASSERT_EQ(form->SetImageInfo(rows.data(), W, H), 0);
    EXPECT_TRUE(form->m_bParamsSet);
    for (int y = 0; y < H; ++y)
        ASSERT_EQ(
            std::memcmp(form->m_FormImg.m_lpLine[y], rows[static_cast<size_t>(y)], static_cast<size_t>(wb)),
            0);
    form->m_rcFormRgn = RECT{5, 5, W - 3, H - 3};
    ASSERT_EQ(form->DetectFrame(), 0);
    EXPECT_TRUE(form->m_bLineDetected);
    EXPECT_TRUE(form->m_bGetSlantAngle);
    EXPECT_NEAR(form->m_dSlantAngle, 0, 0.002);
    ASSERT_EQ(form->m_HorLine.m_nLine, 3);
    ASSERT_EQ(form->m_VerLine.m_nLine, 3);
    EXPECT_EQ(form->GetFrameLineCount(), 6);
    for (int i = 0; i < 3; ++i) {
        const FORMLINE& l = form->m_HorLine.m_pLine[i];
        EXPECT_NEAR(l.StPnt.x, 100, 3) << i;
        EXPECT_NEAR(l.EdPnt.x, 1099, 3) << i;
        EXPECT_FALSE(l.bSlant);
    }
    form->FreeMem();
    EXPECT_EQ(form->GetFrameLineCount(), -1);
    EXPECT_TRUE(form->m_bParamsSet);
    EXPECT_EQ(form->m_HorLine.m_nLine, 0);

    EXPECT_EQ(form->SetImageInfo(nullptr, W, H), -1);
    EXPECT_EQ(form->SetImageInfo(rows.data(), 0, H), -1);
}

// A form model holding the given lines and a measured character size of 20 x 20.
std::unique_ptr<DSForm> FormWith(const std::vector<FORMLINE>& hor, const std::vector<FORMLINE>& ver,
                                 int cw = 20) {
    auto form = std::make_unique<DSForm>();
    form->m_HorLine.m_bIsHorLine = TRUE;
    form->m_VerLine.m_bIsHorLine = FALSE;
    SetLines(form->m_HorLine, hor);
    SetLines(form->m_VerLine, ver);
    form->m_HorLine.m_nCharWidth = cw;
    form->m_HorLine.m_nCharHeight = 20;
    return form;
}

// Pieces of one carrying line (forward segments).
int Pieces(const DSForm& form, int line) {
    int n = 0;
    for (int i = 0; i < form.m_nLineSeg; i += 2)
        n += form.m_pLineSeg[static_cast<size_t>(i)].nIndex == line ? 1 : 0;
    return n;
}

TEST(FormCells, RectangleGivesOneCell) {
    auto form = FormWith({Hor(100, 100, 400, 0), Hor(100, 400, 400, 0)},
                         {Line(POINT{100, 100}, POINT{100, 400}), Line(POINT{500, 100}, POINT{500, 400})});
    ASSERT_EQ(form->GetLineSegs(30), 0);
    ASSERT_EQ(form->m_nLineSeg, 8);
    for (int line = 0; line < 4; ++line) EXPECT_EQ(Pieces(*form, line), 1) << line;
    // Every directed segment closes one of the two ways round: clockwise (a cell) or not (released).
    int cells = 0, released = 0;
    for (int s = 0; s < 8; ++s) {
        std::fill(form->m_pSegFlag.begin(), form->m_pSegFlag.end(), 0);
        FORMCELL cell;
        const int r = form->SearchFormCell(s, cell);
        cells += r == 0 ? 1 : 0;
        released += r == 1 ? 1 : 0;
        if (r == 1) {
            EXPECT_EQ(std::count(form->m_pSegFlag.begin(), form->m_pSegFlag.end(), 0), 8) << s;
        }
    }
    EXPECT_EQ(cells, 4);
    EXPECT_EQ(released, 4);

    auto fresh = FormWith({Hor(100, 100, 400, 0), Hor(100, 400, 400, 0)},
                          {Line(POINT{100, 100}, POINT{100, 400}), Line(POINT{500, 100}, POINT{500, 400})});
    ASSERT_EQ(fresh->GetFormCells(), 0);
    ASSERT_EQ(fresh->GetFrameCellCount(), 1);
    const FORMCELL& c = fresh->m_pCell[0];
    ASSERT_EQ(c.nTotalVertex, 4);
    EXPECT_EQ(c.pVertex[0].x, 100);
    EXPECT_EQ(c.pVertex[0].y, 100);
    const RECT r = DSForm::GetCellRect(c);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.right, 500);
    EXPECT_EQ(r.bottom, 400);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(fresh->m_HorLine.m_pLine[i].nUseType, 1);
        EXPECT_EQ(fresh->m_VerLine.m_pLine[i].nUseType, 1);
    }
    // Once extracted, the cells stay.
    EXPECT_EQ(fresh->GetFormCells(), 0);
    EXPECT_EQ(fresh->m_nCell, 1);
}

TEST(FormCells, CrossingsAndEnds) {
    struct Case {
        std::string name;
        std::vector<FORMLINE> hor, ver;
        int piecesOfFirst;  // pieces of horizontal line 0
    };
    const auto ver = [](long x) { return Line(POINT{x, 100}, POINT{x, 500}); };
    for (const Case& c :
         {Case{"crossings 8 px apart are one point", {Hor(100, 300, 600, 0)}, {ver(400), ver(408)}, 2},
          Case{"crossings 12 px apart stay two", {Hor(100, 300, 600, 0)}, {ver(400), ver(412)}, 3},
          Case{
              "an end 20 px past the crossing of a long line is cut", {Hor(100, 300, 420, 0)}, {ver(500)}, 1},
          Case{
              "an end 20 px past the crossing of an 80 px line stays", {Hor(440, 300, 80, 0)}, {ver(500)}, 2},
          Case{"a line crossing nothing", {Hor(100, 700, 600, 0)}, {ver(400)}, 1}}) {
        auto form = FormWith(c.hor, c.ver);
        ASSERT_EQ(form->GetLineSegs(30), 0) << c.name;
        EXPECT_EQ(Pieces(*form, 0), c.piecesOfFirst) << c.name;
        for (int i = 0; i + 1 < form->m_nLineSeg; i += 2) {
            const LINESEG& f = form->m_pLineSeg[static_cast<size_t>(i)];
            const LINESEG& b = form->m_pLineSeg[static_cast<size_t>(i) + 1];
            EXPECT_TRUE(f.StPnt.x == b.EdPnt.x && f.StPnt.y == b.EdPnt.y && f.EdPnt.x == b.StPnt.x) << c.name;
            EXPECT_NEAR(std::fabs(DSForm::GetSegTurnAngle(b, f)), kPi, 1e-9) << c.name;
        }
    }
}

TEST(FormCells, SmallCellsDeadEndsAndTurns) {
    // Narrower than the character width less 10: no cell, the lines stay free lines.
    auto narrow =
        FormWith({Hor(100, 100, 25, 0), Hor(100, 400, 25, 0)},
                 {Line(POINT{100, 100}, POINT{100, 400}), Line(POINT{125, 100}, POINT{125, 400})}, 40);
    ASSERT_EQ(narrow->GetFormCells(), 0);
    EXPECT_EQ(narrow->m_nCell, 0);
    EXPECT_EQ(narrow->m_HorLine.m_pLine[0].nUseType, 0);

    // A line ending inside the cell: the tracer backs out of it and the cell is kept; the junction on
    // the border gives no corner.
    auto deadEnd = FormWith({Hor(100, 100, 400, 0), Hor(100, 400, 400, 0)},
                            {Line(POINT{100, 100}, POINT{100, 400}), Line(POINT{500, 100}, POINT{500, 400}),
                             Line(POINT{300, 250}, POINT{300, 400})});
    ASSERT_EQ(deadEnd->GetFormCells(), 0);
    ASSERT_EQ(deadEnd->m_nCell, 1);
    EXPECT_EQ(deadEnd->m_pCell[0].nTotalVertex, 4);
    EXPECT_EQ(deadEnd->m_VerLine.m_pLine[2].nUseType, 0);

    // A cell whose lower border climbs in 12 steps (26 corners) keeps its first 20 vertices.
    std::vector<FORMLINE> hor{Hor(100, 1000, 720, 0)}, ver{Line(POINT{100, 400}, POINT{100, 1000})};
    for (long k = 0; k < 12; ++k) {
        hor.push_back(Hor(100 + 60 * k, 400 + 40 * k, 60, 0));
        ver.push_back(
            Line(POINT{160 + 60 * k, 400 + 40 * k}, POINT{160 + 60 * k, k == 11 ? 1000 : 440 + 40 * k}));
    }
    auto stairs = FormWith(hor, ver);
    ASSERT_EQ(stairs->GetFormCells(), 0);
    ASSERT_EQ(stairs->m_nCell, 1);
    EXPECT_EQ(stairs->m_pCell[0].nTotalVertex, 20);
    EXPECT_EQ(stairs->m_pCell[0].pVertex.size(), 20u);
    EXPECT_EQ(stairs->m_pCell[0].pVertex[0].x + stairs->m_pCell[0].pVertex[0].y, 100 + 400);

    // Turns are brought into [-pi, pi).
    const auto seg = [](double a) { return LINESEG{0, POINT{0, 0}, POINT{0, 0}, a}; };
    EXPECT_NEAR(DSForm::GetSegTurnAngle(seg(-kHalfPi), seg(kPi - 0.1)), kHalfPi + 0.1, 1e-9);
    EXPECT_NEAR(DSForm::GetSegTurnAngle(seg(kHalfPi), seg(-kHalfPi)), -kPi, 1e-9);
    EXPECT_NEAR(DSForm::GetSegTurnAngle(seg(0.2), seg(0.1)), 0.1, 1e-9);
}

// A table of two rows and two columns: nine crossings of cell lines.
std::unique_ptr<DSForm> TwoByTwo() {
    return FormWith({Hor(100, 100, 400, 0), Hor(100, 250, 400, 0), Hor(100, 400, 400, 0)},
                    {Line(POINT{100, 100}, POINT{100, 400}), Line(POINT{300, 100}, POINT{300, 400}),
                     Line(POINT{500, 100}, POINT{500, 400})});
}

TEST(FormCells, CornersCellImagesAndTheMembersThatDoNothing) {
    auto form = TwoByTwo();
    EXPECT_EQ(form->ExtractCellImage(), -1) << "before the cells";
    EXPECT_EQ(form->GetSpecialFormCells(), -1);
    ASSERT_EQ(form->GetFormCells(), 0);
    ASSERT_EQ(form->m_nCell, 4);
    EXPECT_EQ(form->ExtractCellImage(), 0);
    EXPECT_EQ(form->GetAllFrameLines(nullptr), 0);
    EXPECT_EQ(form->GetAllFrameCells(nullptr), 0);
    EXPECT_EQ(form->CheckInsideCells(), 0);
    EXPECT_EQ(form->GetSpecialFormCells(), 0);

    // Every cell line of one direction with every one of the other, horizontal lines outer.
    ASSERT_EQ(form->GetCorner(), 0);
    ASSERT_EQ(form->m_nCorner, 9);
    ASSERT_EQ(form->m_pCorner.size(), 9u);
    EXPECT_EQ(form->m_pCorner[1].x, 300);
    EXPECT_EQ(form->m_pCorner[1].y, 100);
    EXPECT_EQ(form->m_pCorner[3].x, 100);
    EXPECT_EQ(form->m_pCorner[3].y, 250);
    // A line bounding no cell gives no corner.
    form->m_VerLine.m_pLine[1].nUseType = 0;
    ASSERT_EQ(form->GetCorner(), 0);
    EXPECT_EQ(form->m_nCorner, 6);
    EXPECT_EQ(form->FreeCorner(), 0);
    EXPECT_EQ(form->m_nCorner, 0);
    EXPECT_TRUE(form->m_pCorner.empty());
    form->GetCorner();
    form->FreeMem();
    EXPECT_EQ(form->m_nCorner, 0);

    form->m_pBlockImg = std::make_unique<MDIB>();
    form->m_pLine.assign(3, nullptr);
    EXPECT_EQ(form->ReleaseBlockImage(), 0);
    EXPECT_EQ(form->m_pBlockImg, nullptr);
    EXPECT_TRUE(form->m_pLine.empty());
}

TEST(FormCells, FreeSegmentsWithTheirVerticalsAndJoinedPieces) {
    // A free rule at y = 700 with a vertical rule rising from its left end, and a short vertical crossing
    // it at x = 300 (no listed segment: shorter than the character height).
    auto form = FormWith({Hor(100, 700, 400, 0)},
                         {Line(POINT{100, 700}, POINT{100, 900}), Line(POINT{300, 690}, POINT{300, 710})});
    form->m_VerLine.m_nCharHeight = 30;
    ASSERT_EQ(form->GetLineSegs(30), 0);
    ASSERT_EQ(Pieces(*form, 0), 2) << "the short vertical cuts the rule";
    std::vector<HORSEG> hor;
    std::vector<int> ver;
    int nHor = -1, nVer = -1;
    ASSERT_EQ(form->GetFreeLineSeg(hor, nHor, ver, nVer), 0);
    // The rule's two pieces joined in each direction; the tall vertical listed both ways round.
    ASSERT_EQ(nHor, 2);
    ASSERT_EQ(nVer, 2);
    const LINESEG& first = form->m_pLineSeg[static_cast<size_t>(hor[0].nIndex)];
    EXPECT_EQ(first.StPnt.x, 100) << "left to right first on equal counts";
    EXPECT_EQ(first.EdPnt.x, 500);
    EXPECT_EQ(hor[0].nVerSegNum, 1);
    EXPECT_EQ(hor[0].nLtVerSeg, ver[0]);
    EXPECT_EQ(hor[0].nRtVerSeg, -1);
    const LINESEG& back = form->m_pLineSeg[static_cast<size_t>(hor[1].nIndex)];
    EXPECT_EQ(back.StPnt.x, 500);
    EXPECT_EQ(back.EdPnt.x, 100);
    EXPECT_EQ(hor[1].nRtVerSeg, ver[0]);
    for (int v : ver) EXPECT_EQ(form->m_pLineSeg[static_cast<size_t>(v)].nIndex, 1);

    // A tall vertical at the meeting point keeps the pieces apart; segments in use are not free.
    auto kept = FormWith({Hor(100, 700, 400, 0)},
                         {Line(POINT{100, 700}, POINT{100, 900}), Line(POINT{300, 600}, POINT{300, 800})});
    kept->m_VerLine.m_nCharHeight = 30;
    ASSERT_EQ(kept->GetLineSegs(30), 0);
    ASSERT_EQ(kept->GetFreeLineSeg(hor, nHor, ver, nVer), 0);
    EXPECT_EQ(nHor, 4);
    EXPECT_EQ(nVer, 6);
    std::fill(kept->m_pSegFlag.begin(), kept->m_pSegFlag.end(), 1);
    ASSERT_EQ(kept->GetFreeLineSeg(hor, nHor, ver, nVer), 0);
    EXPECT_EQ(nHor + nVer, 0);
}

TEST(FormCells, CharacterBoundsInPageCoordinatesAndInkBounds) {
    auto form = FormWith({Hor(100, 100, 400, 0), Hor(100, 400, 400, 0)},
                         {Line(POINT{100, 100}, POINT{100, 400}), Line(POINT{500, 100}, POINT{500, 400})});
    ASSERT_EQ(form->GetFormCells(), 0);
    ASSERT_EQ(form->m_nCell, 1);
    form->m_dSlantAngle = std::atan(0.1);
    form->m_pCell[0].Image.Init(50, 35, 1, 300);
    RECT r{0, 15, 49, 15};
    EXPECT_EQ(form->ConvertCharBound(r, 0), 0);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 110);
    EXPECT_EQ(r.right, 149);
    EXPECT_EQ(r.bottom, 115);
    EXPECT_EQ(form->ConvertCharBound(r, 1), -1);
    EXPECT_EQ(form->ConvertCharBound(r, -1), -1);

    MDIB bits;
    bits.Init(40, 20, 1, 300);
    for (int y = 3; y <= 5; ++y) SetHorLineToBlack(bits.m_lpBuf, bits.m_nLineLength, 20, 10, y, 3);
    RECT b{};
    EXPECT_EQ(DSForm::GetBound(bits, b), 0);
    EXPECT_EQ(b.left, 8);
    EXPECT_EQ(b.right, 16);
    EXPECT_EQ(b.top, 3);
    EXPECT_EQ(b.bottom, 5);
    SetHorLineToBlack(bits.m_lpBuf, bits.m_nLineLength, 20, 36, 12, 1);
    DSForm::GetBound(bits, b);
    EXPECT_EQ(b.right, 39) << "clipped to the image";
    EXPECT_EQ(b.bottom, 12);
    MDIB gray;
    gray.Init(30, 10, 8, 300);
    DSForm::GetBound(gray, b);
    EXPECT_EQ(b.right, 29);
    EXPECT_EQ(b.bottom, 9);
}

TEST(DSForm, PiecesInTheCourseOfAnErasedLineAreErasedToo) {
    // A vertical cell line from y = 100 to 400 and pieces above it (character size 20: pieces of one
    // course lie less than 200 apart); a horizontal free line long and good, and pieces beside it.
    FORMLINE cell = Line(POINT{600, 100}, POINT{600, 400});
    cell.nUseType = 1;
    FORMLINE shortFree = Hor(100, 900, 150, 0), longGood = Hor(300, 900, 400, 0);
    longGood.Q = 0.95;
    const std::vector<FORMLINE> ver = {
        cell,
        Line(POINT{600, 440}, POINT{600, 520}),  // 40 above the cell line: continues it
        Line(POINT{600, 670}, POINT{600, 720}),  // 150 above that piece: continues the course
        Line(POINT{600, 930}, POINT{600, 990}),  // 210 above: another course
        Line(POINT{603, 410}, POINT{603, 430}),  // 3 px beside the course
        Line(POINT{600, 20}, POINT{640, 80}),    // turned away from it
        Line(POINT{900, 100}, POINT{900, 150}),  // free pieces of a course without an erased line
        Line(POINT{900, 170}, POINT{900, 230}),
    };
    auto form = FormWith({shortFree, longGood, Hor(750, 900, 60, 0), Hor(720, 903, 40, 0)}, ver);
    EXPECT_EQ(form->ContinuedLines(false), (std::vector<char>{0, 1, 1, 0, 0, 0, 0, 0}));
    // The long good free line is erased itself; the short one before it and the piece after it continue
    // it; the piece 3 px off its course does not.
    EXPECT_EQ(form->ContinuedLines(true), (std::vector<char>{1, 0, 1, 0}));
}

TEST(LineDetector, NoRowsAndPagesWithoutLines) {
    LineDetector det;
    int w = 800, h = 600;
    float angle = 5;
    EXPECT_EQ(det.DetectFrameLines(nullptr, w, h, angle, true), 0);
    EXPECT_TRUE(det._horlines.empty() && det._verlines.empty() && det._formcells.empty());
    // Text-like blocks and no rule: nothing handed out, the rows come back as they were.
    Page page(w, h);
    for (int k = 0; k < 10; ++k) page.Fill(100 + 50 * k, 200, 30, 30);
    const std::vector<uint8_t> before = page.bits;
    EXPECT_EQ(det.DetectFrameLines(page.rows.data(), w, h, angle, true), 0);
    EXPECT_EQ(angle, 0);
    EXPECT_TRUE(det._horlines.empty() && det._verlines.empty() && det._formcells.empty());
    EXPECT_TRUE(page.bits == before);
}

TEST(LineDetector, TableErasedAndHandedOutTopDown) {
    // A 2 px table of 2 x 2 cells with a block of ink inside each cell.
    int W = 1200, H = 900;
    Page page(W, H);
    for (const int y : {100, 400, 700}) page.Fill(100, y, 1000, 2);
    for (const int x : {100, 600, 1098}) page.Fill(x, 100, 2, 602);
    for (const int x : {300, 800})
        for (const int y : {250, 550}) page.Fill(x, y, 30, 30);
    LineDetector det;
    float angle = 5;
    EXPECT_EQ(det.DetectFrameLines(page.rows.data(), W, H, angle, true), 0);
    EXPECT_NEAR(angle, 0, 0.002);
    ASSERT_EQ(det._horlines.size(), 3u);
    ASSERT_EQ(det._verlines.size(), 3u);
    const int rowsAt[] = {100, 400, 700}, colsAt[] = {100, 600, 1098};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(det._horlines[i].StPnt.y, rowsAt[i], 2) << i;
        EXPECT_NEAR(det._horlines[i].StPnt.x, 100, 3) << i;
        EXPECT_NEAR(det._verlines[i].StPnt.x, colsAt[i], 2) << i;
        EXPECT_NEAR(det._verlines[i].StPnt.y, 100, 3) << i;  // top end first
        EXPECT_NEAR(det._verlines[i].EdPnt.y, 701, 3) << i;
        EXPECT_EQ(det._horlines[i].nUseType, 1) << i;  // every rule bounds a cell
    }
    ASSERT_EQ(det._formcells.size(), 4u);
    for (const RECT& r : det._formcells) {
        EXPECT_TRUE(std::abs(r.left - 100) <= 3 || std::abs(r.left - 600) <= 3) << r.left;
        EXPECT_TRUE(std::abs(r.top - 100) <= 3 || std::abs(r.top - 400) <= 3) << r.top;
        EXPECT_NEAR(r.bottom - r.top, 300, 4);
    }
    int left = 0, rule = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool onRule = ((y >= 100 && y < 102) || (y >= 400 && y < 402) || (y >= 700 && y < 702)) ||
                                ((x >= 100 && x < 102) || (x >= 600 && x < 602) || (x >= 1098 && x < 1100));
            const bool inTable = x >= 100 && x < 1100 && y >= 100 && y < 702;
            if (onRule && inTable) {
                ++rule;
                left += page.At(x, y) ? 1 : 0;
            }
        }
    EXPECT_LT(left, rule / 20) << left << " of " << rule << " rule pixels left";
    for (const int x : {300, 800})
        for (const int y : {250, 550})
            EXPECT_TRUE(page.At(x + 15, y + 15) && page.At(x, y) && page.At(x + 29, y + 29));
}

TEST(LineDetector, ListFormLayout) {
    // Eight cells about 950 px high beside each other, and below them a band 80 px high cut into short
    // cells: nine give the list-form layout, six do not.
    for (const int shortCells : {9, 6}) {
        int W = 1000, H = 1250;
        Page page(W, H);
        for (const int y : {100, 1050, 1130}) page.Fill(100, y, 802, 2);
        for (int k = 0; k <= 8; ++k) page.Fill(100 + 100 * k, 100, 2, k == 0 || k == 8 ? 1032 : 952);
        for (int k = 1; k < shortCells; ++k) page.Fill(100 + 800 * k / shortCells, 1050, 2, 82);
        LineDetector det;
        float angle = 0;
        EXPECT_EQ(det.DetectFrameLines(page.rows.data(), W, H, angle, false), shortCells == 9 ? 256 : 0)
            << shortCells << " short cells, " << det._formcells.size() << " cells";
        EXPECT_EQ(det._formcells.size(), static_cast<size_t>(8 + shortCells));
    }
}

TEST(LineDetector, RandomPagesRunClean) {
    // Random sizes (one row high included), random rules, blocks and noise, erasing: nothing read or
    // written outside the rows, the lines handed out lie on the page.
    std::mt19937 rng(48);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 40; ++round) {
        int W = pick(1, 900), H = round % 8 == 0 ? 1 : pick(1, 700);
        Page page(W, H);
        for (int k = pick(0, 12); k > 0; --k) {
            const bool hor = pick(0, 1) == 1;
            const int x = pick(0, W - 1), y = pick(0, H - 1);
            page.Fill(x, y, hor ? std::min(W - x, pick(1, W)) : std::min(W - x, pick(1, 4)),
                      hor ? std::min(H - y, pick(1, 4)) : std::min(H - y, pick(1, H)));
        }
        for (int k = pick(0, 300); k > 0; --k) page.Fill(pick(0, W - 1), pick(0, H - 1), 1, 1);
        LineDetector det;
        float angle = 0;
        const int r = det.DetectFrameLines(page.rows.data(), W, H, angle, round % 2 == 0);
        EXPECT_TRUE(r == 0 || r == 256) << W << " x " << H;
        for (const auto* list : {&det._horlines, &det._verlines})
            for (const DS_FORMLINE& l : *list) {
                EXPECT_TRUE(l.StPnt.x >= -1 && l.StPnt.x <= W && l.EdPnt.x >= -1 && l.EdPnt.x <= W)
                    << W << " x " << H;
                EXPECT_TRUE(l.StPnt.y >= -1 && l.StPnt.y <= H && l.EdPnt.y >= -1 && l.EdPnt.y <= H)
                    << W << " x " << H;
            }
    }
}

}  // namespace

namespace {

TEST(DSForm, FreeRuleErasedByItsQualityAndErasureRunsOnce) {
    // A table of one cell, and beneath it a long rule bounding no cell, given a quality of 0.95 or 0.9.
    struct Case {
        const char* name;
        double q;
        bool erased;
    };
    for (const Case& c : {Case{"quality 0.95", 0.95, true}, Case{"quality 0.9", 0.9, false}}) {
        SCOPED_TRACE(c.name);
        const int W = 1000, H = 700;
        Page page(W, H);
        for (const int y : {100, 300}) page.Fill(100, y, 600, 2);
        for (const int x : {100, 698}) page.Fill(x, 100, 2, 202);
        page.Fill(100, 550, 800, 2);
        auto form = std::make_unique<DSForm>();
        ASSERT_EQ(form->SetImageInfo(page.rows.data(), W, H), 0);
        form->m_rcFormRgn = RECT{5, 5, W - 3, H - 3};
        ASSERT_EQ(form->DetectFrame(), 0);
        ASSERT_EQ(form->GetFormCells(), 0);
        int freeRule = -1;
        for (int i = 0; i < form->m_HorLine.m_nLine; ++i) {
            FORMLINE& l = form->m_HorLine.m_pLine[static_cast<size_t>(i)];
            if (std::abs(FrameRow(H, static_cast<int>(l.StPnt.y)) - 550) <= 2) freeRule = i, l.Q = c.q;
        }
        ASSERT_GE(freeRule, 0);
        ASSERT_EQ(form->m_HorLine.m_pLine[static_cast<size_t>(freeRule)].nUseType, 0);
        ASSERT_EQ(form->EraseFrameLine(), 0);
        const auto ruleLeft = [&] {
            int left = 0;
            for (int x = 100; x < 900; ++x)
                for (int y = 550; y < 552; ++y)
                    left += (form->m_FormImg.m_lpLine[y][x >> 3] & mask1[x & 7]) != 0 ? 1 : 0;
            return left;
        };
        const int left = ruleLeft();
        if (c.erased)
            EXPECT_LT(left, 1600 / 20) << left;
        else
            EXPECT_EQ(left, 1600);
        // The cell's own rules go in both cases.
        EXPECT_EQ(form->m_FormImg.m_lpLine[200][100 >> 3] & mask1[100 & 7], 0);
        // A second erasure is refused and changes nothing.
        const std::vector<uint8_t> before(
            form->m_FormImg.m_lpBuf,
            form->m_FormImg.m_lpBuf + static_cast<size_t>(form->m_FormImg.m_nLineLength) * H);
        EXPECT_EQ(form->EraseFrameLine(), -1);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), form->m_FormImg.m_lpBuf));
    }
}

}  // namespace

namespace {

TEST(LineDetector, RandomFormsRunCleanAndKeepTheInkAwayFromTheRules) {
    // Random grids (cells down to 3 px, so cell-line spans shorter than a mask), glyph blocks touching
    // and crossing the rules, erasing on: nothing read or written outside the rows (the sanitizers), and
    // the ink more than 8 px from every rule comes back as it was.
    std::mt19937 rng(49);
    size_t cells = 0;
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 24; ++round) {
        const int W = pick(60, 900), H = round % 6 == 0 ? pick(1, 3) : pick(60, 700), width = pick(1, 4);
        Page page(W, H);
        std::vector<int> cols{pick(0, 10)}, rowsAt{pick(0, 10)};
        while (cols.back() < W - 20)
            cols.push_back(cols.back() + (pick(0, 3) == 0 ? pick(3, 12) : pick(13, 200)));
        while (rowsAt.back() < H - 20)
            rowsAt.push_back(rowsAt.back() + (pick(0, 3) == 0 ? pick(3, 12) : pick(13, 150)));
        cols.back() = std::min(cols.back(), W - width);
        rowsAt.back() = std::min(rowsAt.back(), H - width);
        std::vector<bool> nearRule(static_cast<size_t>(W) * H, false);
        const auto rule = [&](int x, int y, int fw, int fh) {
            if (fw <= 0 || fh <= 0 || x < 0 || y < 0) return;
            page.Fill(x, y, std::min(fw, W - x), std::min(fh, H - y));
            for (int v = std::max(0, y - 8); v < std::min(H, y + fh + 8); ++v)
                for (int u = std::max(0, x - 8); u < std::min(W, x + fw + 8); ++u)
                    nearRule[static_cast<size_t>(v) * W + u] = true;
        };
        if (H > width) {
            for (const int y : rowsAt) rule(cols.front(), y, cols.back() - cols.front() + width, width);
            for (const int x : cols) rule(x, rowsAt.front(), width, rowsAt.back() - rowsAt.front() + width);
        }
        for (int k = pick(0, 60); k > 0; --k) {
            const int x = pick(0, W - 1), y = pick(0, H - 1);
            page.Fill(x, y, std::min(W - x, pick(2, 30)), std::min(H - y, pick(2, 40)));
        }
        const std::vector<uint8_t> before = page.bits;
        LineDetector det;
        int w = W, h = H;
        float angle = 0;
        const int r = det.DetectFrameLines(page.rows.data(), w, h, angle, true);
        EXPECT_TRUE(r == 0 || r == 256) << W << " x " << H;
        size_t changed = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const size_t at = static_cast<size_t>(y) * page.wb + (x >> 3);
                const bool was = (before[at] & mask1[x & 7]) != 0;
                if (!nearRule[static_cast<size_t>(y) * W + x] && was != page.At(x, y)) ++changed;
            }
        EXPECT_EQ(changed, 0u) << W << " x " << H << ", " << det._horlines.size() << " + "
                               << det._verlines.size() << " lines";
        cells += det._formcells.size();
    }
    std::printf("%zu cells traced\n", cells);
    EXPECT_GT(cells, 24u);
}

}  // namespace
