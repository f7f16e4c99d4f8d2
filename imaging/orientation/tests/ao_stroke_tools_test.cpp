// The stroke module's own tools on small fixtures: the connection tracer and its point check, integration
// and class typing, assignment and copying, the decomposition tracer, section measures and shape tests,
// the window helpers; StrokeAnalysis against numpy, the debug images through tiffinfo and Pillow, and
// RotateWindowBilinear against OpenCV.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DebugWord.h"
#include "Pnm.h"
#include "TempDir.h"
#include "TiffRead.h"
#include "core/Memory.h"
#include "orientation/AOstrokeTools.h"

namespace {

using Points = std::vector<std::pair<int, int>>;

// A zero-filled stroke record (large: on the heap).
std::unique_ptr<AOStroke> MakeStroke(const Points& pts, int index = 0) {
    // Value-initialised and then cleared byte by byte, so ori, slant and the running totals are 0
    // unless a test sets them.
    auto s = std::make_unique<AOStroke>();
    std::memset(s.get(), 0, sizeof(AOStroke));
    // Starting the minimum at 255 and the maximum at 0 lets the first point set both. An empty
    // list keeps this inverted box, which is how MakeStroke({}) serves as a blank output record.
    int minX = 255, minY = 255, maxX = 0, maxY = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        s->list_x[i] = static_cast<uint8_t>(pts[i].first);
        s->list_y[i] = static_cast<uint8_t>(pts[i].second);
        minX = std::min(minX, pts[i].first);
        maxX = std::max(maxX, pts[i].first);
        minY = std::min(minY, pts[i].second);
        maxY = std::max(maxY, pts[i].second);
    }
    s->count = static_cast<int>(pts.size());
    s->minX = static_cast<uint8_t>(minX);
    s->maxX = static_cast<uint8_t>(maxX);
    s->minY = static_cast<uint8_t>(minY);
    s->maxY = static_cast<uint8_t>(maxY);
    s->index = index;
    return s;
}

// Walks from (x0, y0) in steps of (dx, dy), x being the row: Line(26, 10, -1, 1, 6) rises from
// (26,10) to (21,15).
Points Line(int x0, int y0, int dx, int dy, int n) {
    Points p;
    for (int i = 0; i < n; ++i) p.push_back({x0 + i * dx, y0 + i * dy});
    return p;
}

// Keeps the order, which matters because a stroke's points are a path; a shared point would appear
// twice, so callers start the second part one step on.
Points Join(Points a, const Points& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A byte plane with a margin: Plane(r, c) is row r, column c.
struct Plane {
    // Rows are stored without padding, so cols is also the stride that the tests pass on.
    int rows, cols;
    std::vector<uint8_t> px;
    Plane(int r, int c, uint8_t v = 0) : rows(r), cols(c), px(static_cast<size_t>(r * c), v) {}
    uint8_t& operator()(int r, int c) { return px[static_cast<size_t>(r * cols + c)]; }
    uint8_t* at(int r, int c) { return &(*this)(r, c); }
    // There is no bounds check; the points have to lie inside the plane.
    void Paint(const Points& pts, uint8_t v = 255) {
        for (auto [r, c] : pts) (*this)(r, c) = v;
    }
};

// ---- Connection by direction ----

TEST(StrokeConnect, WalksOfTheCases) {
    // An L of 18 points: column 2 from row 2 to 9, then row 9 from column 3 to 12. The corner is
    // point 7.
    const Points l = Join(Line(2, 2, 1, 0, 8), Line(9, 3, 0, 1, 10));
    struct Case {
        const char* name;
        Points ink;
        int x0, y0;
        int result, count, ori;
        // Groups of pixels with the value they must hold after the walk.
        std::vector<std::pair<Points, uint8_t>> after;
    };
    // The L shows the cut at a corner: 7 points, rows 2 to 8 of column 2, are kept, while the
    // corner and the foot still hold 255. A start that yields no stroke is marked 20, and a
    // neighbour beside it stays 255. In the straight runs the start becomes 60 and the walked rest
    // 128.
    const Case cases[] = {
        {"single pixel", {{3, 3}}, 3, 3, 0, 0, 0, {{{{3, 3}}, 20}}},
        {"two pixels", {{3, 3}, {3, 4}}, 3, 3, 0, 0, 0, {{{{3, 3}}, 20}, {{{3, 4}}, 255}}},
        {"L shape",
         l,
         2,
         2,
         2,
         7,
         2,
         {{{{2, 2}}, 60}, {Line(3, 2, 1, 0, 6), 128}, {Join({{9, 2}}, Line(9, 3, 0, 1, 10)), 255}}},
        {"horizontal run", Line(3, 2, 0, 1, 8), 3, 2, 2, 8, 1, {{{{3, 2}}, 60}, {Line(3, 3, 0, 1, 7), 128}}},
        {"vertical run", Line(2, 3, 1, 0, 8), 2, 3, 2, 8, 2, {{{{2, 3}}, 60}, {Line(3, 3, 1, 0, 7), 128}}},
        {"falling diagonal", Line(2, 2, 1, 1, 5), 2, 2, 1, 5, 8, {{Line(3, 3, 1, 1, 4), 128}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plane p(20, 20);
        p.Paint(c.ink);
        auto s = MakeStroke({});
        // 18 and 18 are the last column and row the walk may use, in a plane of stride 20.
        EXPECT_EQ(strokeConnectByUnClock(p.at(c.x0, c.y0), c.x0, c.y0, 18, 18, 20, s.get()), c.result);
        EXPECT_EQ(s->count, c.count);
        // Without a stroke the class means nothing, so it is compared only when points were kept.
        if (c.count > 0) {
            EXPECT_EQ(s->ori, c.ori);
        }
        // The ink lists are written in walking order, so the kept points must equal the first
        // count entries.
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(s->list_x[i], c.ink[static_cast<size_t>(i)].first) << i;
            EXPECT_EQ(s->list_y[i], c.ink[static_cast<size_t>(i)].second) << i;
        }
        for (const auto& [pts, v] : c.after)
            for (auto [r, col] : pts) EXPECT_EQ(p(r, col), v) << r << "," << col;
    }
}

TEST(StrokeConnect, CutBeforeTheLastTwoPointsIsWithdrawn) {
    // A top row walked from its right end, then two points down its left column: the row split keeps the
    // row, but the stroke runs on through the first point after it.
    Plane p(12, 12);
    // Seven points in row 2 and two below its left end, nine together.
    p.Paint(Join(Line(2, 2, 0, 1, 7), {{3, 2}, {4, 2}}));
    auto s = MakeStroke({});
    EXPECT_EQ(strokeConnectByUnClock(p.at(2, 8), 2, 8, 10, 10, 12, s.get()), 2);
    // All nine points are counted although maxX stays at 2, the row of the first seven; the count
    // and the box describe different stretches here.
    EXPECT_EQ(s->count, 9);
    EXPECT_EQ(s->maxX, 2);  // the box of the points up to the cut
    EXPECT_EQ(s->minY, 2);
    EXPECT_EQ(s->maxY, 8);
    EXPECT_EQ(s->ori, 1);
    // Both points after the cut are marked as walked, so they belong to this stroke and are not
    // left as ink for another.
    EXPECT_EQ(p(3, 2), 128);
    EXPECT_EQ(p(4, 2), 128);
}

TEST(StrokeConnect, StartMovesAlongItsRunAndComesBack) {
    // Run (3,3)..(3,6) with free ink below-left of its start: the walk starts at (3,6) and walks left.
    Plane p(12, 12);
    p.Paint(Join(Line(3, 3, 0, 1, 4), {{4, 2}}));
    auto s = MakeStroke({});
    EXPECT_NE(strokeConnectByUnClock(p.at(3, 3), 3, 3, 10, 10, 12, s.get()), 0);
    ASSERT_GE(s->count, 2);
    // The pixel handed in was (3,3), but the first recorded point, which also carries the start
    // mark 60, is the other end of the run.
    EXPECT_EQ(s->list_y[0], 6);
    EXPECT_EQ(p(3, 6), 60);
    EXPECT_EQ(s->list_y[1], 5);
}

TEST(StrokeConnect, PointCheckEndsAndBreak) {
    const Points l = Join(Line(2, 2, 1, 0, 8), Line(9, 3, 0, 1, 10));
    auto s = MakeStroke(l);
    // The first two and the last two of the 18 points pass, with no corner near enough to matter.
    for (int k : {0, 1, 16, 17}) EXPECT_EQ(strokePointCheck(s.get(), k), 1) << k;
    EXPECT_EQ(strokePointCheck(s.get(), 7), 0);  // the corner of the L
    // Last point less than two rows below the first: every point runs on.
    auto flat = MakeStroke(Join(Line(2, 2, 0, 1, 6), Line(3, 8, 0, 1, 6)));
    for (int k = 0; k < flat->count; ++k) EXPECT_EQ(strokePointCheck(flat.get(), k), 1) << k;
}

// ---- Integration and class typing ----

struct IntegrationFixture {
    std::vector<std::unique_ptr<AOStroke>> owned;
    std::vector<AOStroke> strokes;
    // The index is the record's position in the vector, as the integration expects. Growing the
    // vector moves the records, so pointers to them may be taken only after the last Add.
    void Add(const Points& pts, int ori, double slant = 0) {
        auto s = MakeStroke(pts, static_cast<int>(strokes.size()));
        s->ori = static_cast<uint8_t>(ori);
        s->slant = slant;
        strokes.push_back(*s);
    }
    // The rising stroke of the joint fixtures: vertical runs of 3 above, single steps below, slant -1.
    void AddRising() {
        Add({{2, 10},
             {3, 10},
             {4, 10},
             {5, 9},
             {6, 9},
             {7, 9},
             {8, 8},
             {9, 7},
             {10, 6},
             {11, 5},
             {12, 4},
             {13, 3}},
            4, -1.0);
    }
    // n goes in as the number of strokes and must come back unchanged; count starts at -1, so a
    // call that never sets it shows up. Only the weighted variant is used where weights are
    // compared, and the other one runs here without an image.
    int Run(std::vector<AOStrokeCode>* codes, int height, bool weighted) {
        // The extra element is for the closing entry, whose state is 0xFF.
        codes->assign(strokes.size() + 1, AOStrokeCode{});
        int n = static_cast<int>(strokes.size()), count = -1;
        if (weighted)
            OnlyStrokeIntegrate(strokes.data(), &n, codes->data(), &count, 40, height);
        else
            StrokeIntegrate(nullptr, strokes.data(), &n, codes->data(), &count, 40, height);
        EXPECT_EQ(n, static_cast<int>(strokes.size()));
        return count;
    }
};

TEST(StrokeIntegration, EntriesOfTheCases) {
    struct Case {
        // The vertical partner runs from vTop to vBottom in column vCol and is joined with the
        // fixed rising stroke.
        const char* name;
        int vTop, vBottom, vCol;
        int entries, code, weight;
    };
    // Joined box from column 3, rows 2 to vBottom on a cell of height 40.
    const Case cases[] = {
        {"spans 34 rows", 5, 35, 6, 1, 0x66, 50},
        {"spans 33 rows", 5, 34, 6, 1, 0x66, 40},
        {"spans 30 rows", 5, 31, 6, 1, 0x66, 30},
        {"partner starts next to the end", 12, 35, 4, 0, 0, 0},
    };
    // The joined box starts at row 2, so bottom row 35 gives 34 of 40 rows and weight 50. One row
    // less gives 40, which pins the step between 33 and 34 rows, and 30 rows give 30. In the last
    // case the partner starts on (12,4), the rising stroke's next to last point, and no entry is
    // made.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntegrationFixture f;
        f.AddRising();
        // Slant 1000 stands for a vertical line, whose row-to-column ratio is infinite.
        f.Add(Line(c.vTop, c.vCol, 1, 0, c.vBottom - c.vTop + 1), 2, 1000);
        std::vector<AOStrokeCode> codes;
        ASSERT_EQ(f.Run(&codes, 40, true), c.entries);
        // With no entry the first element is already the closing one.
        if (c.entries == 0) {
            EXPECT_EQ(codes[0].state, 0xFF);
            continue;
        }
        EXPECT_EQ(codes[0].code, c.code);
        EXPECT_EQ(codes[0].state, 0);
        EXPECT_EQ(codes[0].pointValid, 1);
        EXPECT_EQ(codes[0].x, 7);
        EXPECT_EQ(codes[0].y, c.vCol);
        EXPECT_EQ(codes[0].weight, c.weight);
        // The entry's box is the union of both strokes: the left edge, column 3, comes from the
        // rising stroke and the bottom row from the vertical one.
        EXPECT_EQ(codes[0].minY, 3);
        EXPECT_EQ(codes[0].maxX, c.vBottom);
        // One entry was made, so the list is closed at position 1.
        EXPECT_EQ(codes[1].state, 0xFF);
        EXPECT_EQ(g_codeOriNested, 0);
    }
}

TEST(StrokeIntegration, NoDiagonalAndEndMeeting) {
    IntegrationFixture plain;
    // A horizontal and a vertical stroke cross, but neither is of class 4 or 8, so there is
    // nothing to pair.
    plain.Add(Line(5, 2, 0, 1, 20), 1);
    plain.Add(Line(2, 10, 1, 0, 20), 2);
    std::vector<AOStrokeCode> codes;
    EXPECT_EQ(plain.Run(&codes, 40, false), 0);
    EXPECT_EQ(codes[0].state, 0xFF);

    // A falling stroke in the lower half ending one row below and one column left of a stroke that runs
    // down and to the left.
    IntegrationFixture meet;
    // The falling stroke ends at (25,15) and its partner at (24,16). The falling one starts in row
    // 20, exactly half of the height 40, which still counts as the lower half.
    meet.Add(Line(20, 10, 1, 1, 6), 8);
    meet.Add(Line(14, 26, 1, -1, 11), 4);
    ASSERT_EQ(meet.Run(&codes, 40, false), 1);
    EXPECT_EQ(codes[0].code, 0xD0);
    EXPECT_EQ(codes[0].x, 0);
    EXPECT_EQ(codes[0].y, 0);
    EXPECT_EQ(codes[0].pointValid, 0);
    // This kind of entry is counted but keeps state 0xFF, the value that also closes the list. The
    // count, not the state, tells that it exists.
    EXPECT_EQ(codes[0].state, 0xFF);
    const AOStroke* partner = nullptr;
    EXPECT_EQ(FindClassType(&meet.strokes[0], meet.strokes.data(), 2, &partner), 5);
    // The partner comes back as a pointer into the caller's array, not as a copy.
    EXPECT_EQ(partner, &meet.strokes[1]);
    // Starting in the upper half it makes no entry.
    IntegrationFixture high;
    // The same two strokes moved up by ten rows: the ends still meet in the same way, but the
    // start is now in row 10, above the half.
    high.Add(Line(10, 10, 1, 1, 6), 8);
    high.Add(Line(4, 26, 1, -1, 11), 4);
    EXPECT_EQ(high.Run(&codes, 40, false), 0);
}

TEST(StrokeIntegration, CodesTemplateAndOverlap) {
    // Above a rising stroke's box, inside a vertical partner's rows.
    AOStrokeCode e{};
    e.state = 0xFF;
    // The box is passed as maxX, maxY, minX, minY. Both calls work on one entry, the first with
    // the state of an empty one and the second with that of one in use, and 0x64 is the code after
    // both.
    AssignCodeOri(8, 6, 20, 15, 10, 5, &e, 4);
    e.state = 0;
    AssignCodeOri(8, 6, 25, 6, 5, 6, &e, 2);
    EXPECT_EQ(e.code, 0x64);
    EXPECT_EQ(g_codeOriNested, 0);
    struct Bits {
        int x, y, type, code;
    };
    // The box spans rows 10 to 20 and columns 5 to 15. Type 1 goes by the column: 5 on the left
    // edge gives 0x01, 15 on the right edge 0x10 and 10 between them 0x11. Types 2 and 8 go by the
    // row: 20 on the lower edge gives 0x04, 25 below it 0x08 and 15 inside 0x88. Type 3 is no
    // class and sets nothing.
    for (const Bits& b :
         {Bits{5, 5, 1, 0x01}, Bits{5, 15, 1, 0x10}, Bits{5, 10, 1, 0x11}, Bits{20, 6, 2, 0x04},
          Bits{25, 6, 8, 0x08}, Bits{15, 6, 8, 0x88}, Bits{5, 6, 3, 0}}) {
        AOStrokeCode one{};
        one.code = 0;
        one.state = 0xFF;
        AssignCodeOri(b.x, b.y, 20, 15, 10, 5, &one, b.type);
        EXPECT_EQ(one.code, b.code) << b.x << "," << b.y << " type " << b.type;
    }

    std::vector<AOStrokeCode> codes(3);
    codes[0].code = 0x62;
    codes[0].weight = 40;
    codes[1].code = 0x62;
    codes[1].weight = 50;
    int32_t votes[4] = {};
    // Both entries carry the code that matches, yet the vote is 40 and not 90, so one entry votes
    // and the weights are not added.
    EXPECT_EQ(CrossTemplate(codes.data(), 2, 2, votes), 1);
    EXPECT_EQ(votes[2], 40);
    codes[0].code = codes[1].code = 0x64;
    EXPECT_EQ(CrossTemplate(codes.data(), 2, 2, votes), 0);
    // Without a match the earlier vote stays as it was; the function adds to the array and does
    // not clear it.
    EXPECT_EQ(votes[2], 40);

    auto a = MakeStroke({{0, 0}, {5, 5}}), b = MakeStroke({{5, 5}, {9, 9}}), c = MakeStroke({{6, 6}, {9, 9}});
    // The boxes share just the corner (5,5), which counts as overlap because box limits are
    // inclusive; starting at (6,6) they are apart.
    EXPECT_EQ(CheckOverlap(a.get(), b.get()), 1);
    EXPECT_EQ(CheckOverlap(a.get(), c.get()), 0);
}

TEST(StrokeIntegration, TakeCheckAtHalfWidth) {
    IntegrationFixture f;
    f.AddRising();
    // At width 40 both conditions hold: the middle column 6 is left of 20, and the line meets row
    // 0 at column 16, inside the width.
    EXPECT_EQ(TakePStrokeCheck(&f.strokes[0], 40, 40), 1);
    // Middle column (3 + 10) / 2 = 6 is half of width 12.
    EXPECT_EQ(TakePStrokeCheck(&f.strokes[0], 12, 40), 0);
    // Width 14: the line through the middle point meets row 0 at column 16, beyond the width.
    EXPECT_EQ(TakePStrokeCheck(&f.strokes[0], 14, 40), 0);
    // The geometry is unchanged and only the class differs, so the refusal comes from the class.
    f.strokes[0].ori = 8;
    EXPECT_EQ(TakePStrokeCheck(&f.strokes[0], 40, 40), 0);
}

// ---- Assignment and copying ----

TEST(StrokeAssign, SlantsAndClasses) {
    struct Case {
        const char* name;
        Points pts;
        double slant;
        int ori;
    };
    // The slant is rows over columns between two reference points. Three points use the first and
    // last, so (0,0) to (22,125) gives 22/125 = 0.176. Six points use the second and the last but
    // one, here (1,4) and (4,4), whose shared column gives 1000 although the ends differ. The
    // middle points of the other cases decide the class: passing close to the first row or column
    // can turn a diagonal into 1 or 2.
    const Case cases[] = {
        {"three in one column", {{0, 4}, {1, 4}, {2, 4}}, 1000, 2},
        {"six, reference points share a column", {{0, 9}, {1, 4}, {2, 6}, {3, 5}, {4, 4}, {6, 1}}, 1000, 2},
        {"0.176", {{0, 0}, {100, 200}, {22, 125}}, 0.176, 8},
        {"-0.176", {{22, 0}, {100, 50}, {0, 125}}, -0.176, 4},
        {"0.5 beside the first row", {{0, 0}, {1, 7}, {5, 10}}, 0.5, 1},
        {"1 beside the first row", {{0, 0}, {1, 5}, {10, 10}}, 1, 1},
        {"1 beside the first column", {{0, 0}, {5, 1}, {10, 10}}, 1, 2},
        {"1 far from both", {{0, 0}, {5, 5}, {10, 10}}, 1, 8},
        {"-1 beside the first row", {{10, 0}, {9, 20}, {0, 10}}, -1, 1},
        {"-1 beside the first column only", {{10, 0}, {5, 1}, {0, 10}}, -1, 4},
        {"-2 beside the first column", {{20, 0}, {5, 1}, {0, 10}}, -2, 2},
        {"flat", {{3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = MakeStroke(c.pts);
        s->ori = 0;
        AssignStroke(s.get(), 200, 201, 1, 2, static_cast<int>(c.pts.size()), 0);
        // The box is stored as handed over, in the order maxX, maxY, minX, minY; these values do
        // not fit the points, so a recomputed box would fail.
        EXPECT_EQ(s->maxX, 200);
        EXPECT_EQ(s->maxY, 201);
        EXPECT_EQ(s->minX, 1);
        EXPECT_EQ(s->minY, 2);
        EXPECT_DOUBLE_EQ(s->slant, c.slant);
        EXPECT_EQ(s->ori, c.ori);
    }
    // The class limits for slants that byte points cannot give exactly.
    auto far = MakeStroke({{0, 0}, {50, 100}, {100, 200}});
    struct Limit {
        double slant;
        int ori;
    };
    // The middle point (50,100) is far from the first row and column, so the slant alone decides.
    // Steep slants of either sign give 2 from 5.67 on, flat ones give 1 up to 0.175, and between
    // them the sign chooses 8 for positive and 4 for negative.
    for (const Limit& l : {Limit{5.67, 2}, Limit{-5.67, 2}, Limit{5.66, 8}, Limit{-5.66, 4}, Limit{1000, 2},
                           Limit{0.175, 1}, Limit{-0.175, 1}, Limit{0.176, 8}, Limit{-0.176, 4}})
        EXPECT_EQ(AOStrokeOriOfSlant(far.get(), l.slant), l.ori) << l.slant;
}

TEST(StrokeAssign, CopiesWholeAndStretch) {
    const Points pts = {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {3, 6}, {3, 7}, {3, 8}, {3, 9}, {4, 9}, {5, 9}};
    auto src = MakeStroke(pts);
    src->ori = 2;
    src->slant = 7.5;
    auto dst = MakeStroke({});
    // The index names the destination's own place, so neither copy may overwrite it; it is
    // compared after the second one.
    dst->index = 77;
    // Both ends are included: points 3 to 7 are the five points of row 3, columns 5 to 9.
    CopyStrokeEx(dst.get(), src.get(), 3, 7);
    EXPECT_EQ(dst->count, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(dst->list_x[i], 3);
        EXPECT_EQ(dst->list_y[i], 5 + i);
    }
    EXPECT_EQ(dst->minX, 3);
    EXPECT_EQ(dst->maxX, 3);
    EXPECT_EQ(dst->minY, 5);
    EXPECT_EQ(dst->maxY, 9);
    // The source has class 2, but the stretch is horizontal, so its box and class are worked out
    // afresh and not copied.
    EXPECT_EQ(dst->ori, 1);
    CopyStroke(dst.get(), src.get());
    // The whole copy takes class and slant over as they stand, even the 7.5 that does not follow
    // from the points.
    EXPECT_EQ(dst->count, 10);
    EXPECT_EQ(dst->ori, 2);
    EXPECT_EQ(dst->slant, 7.5);
    EXPECT_EQ(dst->maxY, 9);
    EXPECT_EQ(dst->list_x[9], 5);
    EXPECT_EQ(dst->index, 77);
}

// ---- Decomposition ----

struct Decomposition {
    // region is 1 everywhere, so it puts no obstacle in a stroke's way; strokes is the plane that
    // is traced and marked.
    Plane region, strokes;
    // Sized to the module's capacity because StrokeDecomposeMaxDist may fill up to that many
    // records.
    std::vector<AOStroke> records = std::vector<AOStroke>(kAOStrokeCapacity);
    AOWord word{};
    int32_t count = -1;
    Decomposition(int rows, int cols) : region(rows, cols, 1), strokes(rows, cols) {
        std::memset(records.data(), 0, sizeof(AOStroke) * records.size());
    }
    void Run() {
        // The sizes go in as width, height and stride; the width and the stride are equal because
        // Plane has no padding.
        StrokeDecomposeMaxDist(region.px.data(), strokes.px.data(), records.data(), &count, &word,
                               strokes.cols, strokes.rows, strokes.cols);
    }
};

TEST(StrokeDecompose, TracesOfTheCases) {
    struct Case {
        const char* name;
        Points ink;
        int strokes;
        std::vector<std::pair<Points, uint8_t>> after;
    };
    // A pair of touching pixels makes a stroke here, while strokeConnectByUnClock refuses one and
    // marks its start 20. Ink that begins in row 0 or column 0 gives no stroke, and both of its
    // pixels end as 20.
    const Case cases[] = {
        {"isolated pixel", {{3, 3}}, 0, {{{{3, 3}}, 20}}},
        {"row 0", {{0, 3}, {1, 3}}, 0, {{{{0, 3}, {1, 3}}, 20}}},
        {"column 0", {{3, 0}, {4, 0}}, 0, {{{{3, 0}, {4, 0}}, 20}}},
        {"two points", {{3, 3}, {3, 4}}, 1, {{{{3, 3}}, 60}, {{{3, 4}}, 128}}},
        {"run with ink below-left", Join(Line(3, 3, 0, 1, 4), {{4, 2}}), 1, {{{{3, 6}}, 60}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decomposition d(10, 10);
        d.strokes.Paint(c.ink);
        d.Run();
        EXPECT_EQ(d.count, c.strokes);
        for (const auto& [pts, v] : c.after)
            for (auto [r, col] : pts) EXPECT_EQ(d.strokes(r, col), v) << r << "," << col;
    }
    Decomposition run(10, 10);
    run.strokes.Paint(Join(Line(3, 3, 0, 1, 4), {{4, 2}}));
    run.Run();
    ASSERT_EQ(run.count, 1);
    // Scanning meets (3,3) first, but the walk begins at the run's other end, so the row comes out
    // from right to left and continues into (4,2).
    const Points want = {{3, 6}, {3, 5}, {3, 4}, {3, 3}, {4, 2}};
    ASSERT_EQ(run.records[0].count, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(run.records[0].list_x[i], want[static_cast<size_t>(i)].first);
        EXPECT_EQ(run.records[0].list_y[i], want[static_cast<size_t>(i)].second);
    }
}

TEST(StrokeDecompose, StopsAtTheThousandthStroke) {
    // The pairs lie in 20 odd rows, 84 to a row, with a free column and a free row between them:
    // 1680 separate strokes, more than the capacity.
    Decomposition d(40, 254);
    for (int r = 1; r < 40; r += 2)
        for (int c = 1; c + 1 < 254; c += 3) d.strokes.Paint({{r, c}, {r, c + 1}});
    d.Run();
    // Tracing ends as soon as the records are full, so the count is the capacity and nothing is
    // written beyond it.
    EXPECT_EQ(d.count, kAOStrokeCapacity);
    const AOStroke& last = d.records[kAOStrokeCapacity - 1];
    ASSERT_EQ(last.count, 2);
    // The next stroke's pixels are untouched.
    const int nextRow = last.list_x[0], nextCol = last.list_y[0] + 3;
    EXPECT_EQ(d.strokes(nextRow, nextCol), 255);
}

// Piece (5,5)-(5,6) with ink left of its scanned pixel; earlier records hold strokes ending at (4,4).
struct JoinFixture {
    Plane region{12, 12, 1}, plane{12, 12};
    std::vector<AOStroke> records = std::vector<AOStroke>(4);
    AOWord word{};
    JoinFixture() {
        std::memset(records.data(), 0, sizeof(AOStroke) * records.size());
        // Pixel (5,4) carries the mark of walked ink. It lies beside the scanned pixel (5,5) and
        // is what allows the piece to be tried against earlier strokes.
        plane(5, 4) = 128;
        plane.Paint({{5, 5}, {5, 6}});
        InitialAOWord(&word);
    }
    // Fills slot i; the record and its index must agree.
    void Earlier(int i, const Points& pts, int ori) {
        auto s = MakeStroke(pts, i);
        s->ori = static_cast<uint8_t>(ori);
        records[static_cast<size_t>(i)] = *s;
    }
    // `earlier` is both the number of finished strokes and the slot for the new piece, so slots 0
    // to earlier - 1 have to be filled first. The result is 0 when the piece was joined to one of
    // them and 1 when it became a stroke of its own.
    int Trace(int earlier) {
        records[static_cast<size_t>(earlier)].index = earlier;
        return strokeConnectByUnClockEx(region.px.data(), plane.at(5, 5), 5, 5, 12, 12, 12,
                                        &records[static_cast<size_t>(earlier)], earlier, &word);
    }
};

TEST(StrokeDecompose, JoinsTheNewerCandidate) {
    JoinFixture f;
    // Both candidates have the same points and end at (4,4), diagonally next to the piece, so only
    // their order can decide between them.
    f.Earlier(0, {{4, 2}, {4, 3}, {4, 4}}, 0);
    f.Earlier(1, {{4, 2}, {4, 3}, {4, 4}}, 0);
    EXPECT_EQ(f.Trace(2), 0);
    EXPECT_EQ(f.records[0].count, 3);
    // Three points plus the piece's two, added at the end in walking order; the older record keeps
    // its three.
    ASSERT_EQ(f.records[1].count, 5);
    EXPECT_EQ(f.records[1].list_y[3], 5);
    EXPECT_EQ(f.records[1].list_y[4], 6);
    // A joined piece begins no stroke, so its first pixel carries the walked mark 128 and not the
    // start mark 60.
    EXPECT_EQ(f.plane(5, 5), 128);
}

TEST(StrokeDecompose, VerticalCandidateJoinsByFirstStep) {
    struct Case {
        const char* name;
        Points piece;
        bool inkBefore;
        bool joined;
    };
    // The candidate fills column 4 from row 0 to 5, and the piece starts diagonally below its end
    // at (6,5). A first step straight down continues a vertical stroke, one that also changes
    // column does not.
    const Case cases[] = {
        {"straight down", Line(6, 5, 1, 0, 6), true, true},
        {"changing column", Line(6, 5, 1, 1, 6), true, false},
        {"only background before", Line(6, 5, 1, 0, 6), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plane region(16, 16, 1), plane(16, 16);
        std::vector<AOStroke> records(2);
        std::memset(records.data(), 0, sizeof(AOStroke) * 2);
        records[0] = *MakeStroke(Line(0, 4, 1, 0, 6), 0);
        records[0].ori = 2;
        // Only the pixels differ between the first and third case, not the record: with background
        // before the piece, no candidate is looked at.
        if (c.inkBefore) plane.Paint(Line(0, 4, 1, 0, 6), 128);
        plane.Paint(c.piece);
        records[1].index = 1;
        AOWord word{};
        InitialAOWord(&word);
        const int r = strokeConnectByUnClockEx(region.px.data(), plane.at(6, 5), 6, 5, 16, 16, 16,
                                               &records[1], 1, &word);
        EXPECT_EQ(r, c.joined ? 0 : 1);
        EXPECT_EQ(records[0].count, c.joined ? 12 : 6);
        // The joined points move: 6 + 6 in the candidate, and the piece's own record is left
        // empty.
        EXPECT_EQ(records[1].count, c.joined ? 0 : 6);
    }
}

TEST(StrokeDecompose, PointsBeyondAPieceCountAsAbsent) {
    // A horizontal candidate, wide, against a vertical two-point piece: only the row of point 2 could
    // join, and the piece has none, whatever bytes the record holds there.
    JoinFixture f;
    // Turns the fixture's piece into the vertical pair (5,5), (6,5).
    f.plane(5, 6) = 0;
    f.plane(6, 5) = 255;
    f.Earlier(0, {{4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}}, 1);
    // Stale coordinates behind the piece's two points, placed where reading them would make the
    // join succeed.
    f.records[1].list_x[2] = 6;
    f.records[1].list_y[2] = 7;
    EXPECT_EQ(f.Trace(1), 1);
    EXPECT_EQ(f.records[0].count, 5);
    EXPECT_EQ(f.records[1].count, 2);
}

// ---- Section measures and shape tests ----

TEST(StrokeMeasures, FarthestPoints) {
    auto straight = MakeStroke(Line(2, 2, 1, 1, 8));
    int32_t far = -7;
    // On a straight line no point stands out: the result is 0, and the output keeps the caller's
    // value.
    EXPECT_EQ(strokeAnalysis(straight.get(), &far), 0);
    EXPECT_EQ(far, -7);
    // Raw 30 for both inner points; the second lies on the box (row 10) and is raised by a fifth.
    auto raised = MakeStroke({{0, 0}, {2, 5}, {10, 7}, {10, 10}});
    EXPECT_EQ(strokeAnalysis(raised.get(), &far), 1);
    // The raise lifts point 2 from 30 to 36, above the 30 of point 1.
    EXPECT_EQ(far, 2);
    // Moving the box edge to row 11 takes the raise away. Both points are then at 30, and on a tie
    // the first one is kept.
    raised->maxX = 11;
    EXPECT_EQ(strokeAnalysis(raised.get(), &far), 1);
    EXPECT_EQ(far, 1);
    EXPECT_EQ(strokeAnalysisEx(raised.get(), &far, 2), 0);
    // Two points are just the ends, with nothing between them to measure.
    auto two = MakeStroke({{0, 0}, {5, 5}});
    EXPECT_EQ(strokeAnalysis(two.get(), &far), 0);
}

TEST(StrokeMeasures, SectionMovesRunningTotals) {
    // Start 0 leaves the points in place; start 1 moves them down by one slot and has to take the
    // skipped part out of the totals.
    for (int start : {0, 1}) {
        SCOPED_TRACE(start);
        auto s = MakeStroke({{0, 0}, {1, 1}, {2, 3}, {3, 3}, {4, 4}, {5, 5}});
        s->ori = 2;
        for (int i = 0; i < 6; ++i) {
            // Different slopes and offsets for each array, so mixing two of them up cannot give
            // the expected numbers.
            s->leftArea[i] = 10 * i + 5;
            s->rightArea[i] = 7 * i + 1;
            s->stepsDownLeft[i] = i;
            s->stepsDownRight[i] = 2 * i + 3;
            s->stepsStraight[i] = 3 * i;
            s->inkRight[i] = 100 + i;
        }
        // The section is cut out in place, so the comparison needs a copy of the record from
        // before the call.
        auto before = std::make_unique<AOStroke>(*s);
        AOWord w{};
        InitialAOWord(&w);
        // Points `start` to 4, followed by the section's box as maxX, maxY, minX, minY and its
        // number of points; point 5 is cut off.
        MeasureStrokeSection(s.get(), start, 4, 4, 4, start, start, 5 - start, &w);
        const int shift = start;
        for (int j = 0; j <= 4 - start; ++j) {
            const int from = j + shift;
            // A running total includes all earlier points, so the value just before the section is
            // subtracted. leftArea begins 5, 15, 25: with start 1 the first slot becomes 15 - 5 =
            // 10, while with start 0 nothing is subtracted and 5 stays.
            const auto base = [&](const int32_t* a) { return shift ? a[shift - 1] : 0; };
            EXPECT_EQ(s->list_x[j], before->list_x[from]);
            EXPECT_EQ(s->list_y[j], before->list_y[from]);
            EXPECT_EQ(s->leftArea[j], before->leftArea[from] - base(before->leftArea));
            EXPECT_EQ(s->rightArea[j], before->rightArea[from] - base(before->rightArea));
            EXPECT_EQ(s->stepsDownLeft[j], before->stepsDownLeft[from] - base(before->stepsDownLeft));
            EXPECT_EQ(s->stepsDownRight[j], before->stepsDownRight[from] - base(before->stepsDownRight));
            EXPECT_EQ(s->stepsStraight[j], before->stepsStraight[from] - base(before->stepsStraight));
            // This array is moved but not reduced, as it holds a value per point and not a running
            // total.
            EXPECT_EQ(s->inkRight[j], before->inkRight[from]);
        }
        EXPECT_EQ(s->count, 5 - start);
        EXPECT_EQ(s->peakX, 2);
        EXPECT_EQ(s->peakY, 3);
        // The peak index counts from the section's start, so the same point (2,3) is 2 or 1.
        EXPECT_EQ(s->peakIndex, 2 - start);
        EXPECT_EQ(w.longestV, 0);
        EXPECT_EQ(w.longest, 0);
    }
    // Ends in one row: no column offset.
    auto row = MakeStroke({{3, 0}, {2, 2}, {3, 4}});
    AOWord w{};
    InitialAOWord(&w);
    MeasureStrokeSection(row.get(), 0, 2, 3, 4, 2, 0, 3, &w);
    EXPECT_EQ(row->bulgeOffset, 0.0);
    // Point (2,2) lies one row off a chord of four columns: twice the triangle's area, 4, over the
    // chord's length, 4.
    EXPECT_DOUBLE_EQ(row->bulge, 4.0 / 4.0);
}

TEST(StrokeMeasures, FitsAndDirections) {
    // With one x for all points the line has no finite slope: the result is 90, the slope 1000,
    // and the intercept is reset from 5 to 0.
    const uint8_t xs[4] = {7, 7, 7, 7}, ys[4] = {1, 2, 3, 4};
    double slope = 0, intercept = 5;
    EXPECT_EQ(FitStrokeSectionLine(xs, ys, 0, 3, 1, 4, &slope, &intercept), 90);
    EXPECT_EQ(slope, 1000.0);
    EXPECT_EQ(intercept, 0.0);
    // These points lie on y = 2x + 1, so the fit must return exactly slope 2 and intercept 1.
    const uint8_t rx[4] = {1, 2, 3, 4}, ry[4] = {3, 5, 7, 9};
    EXPECT_EQ(FitStrokeSectionLine(rx, ry, 0, 3, 1, 4, &slope, &intercept), 0);
    EXPECT_DOUBLE_EQ(slope, 2.0);
    EXPECT_DOUBLE_EQ(intercept, 1.0);
    // A range whose end lies before its start holds no points and is answered like the vertical
    // case.
    EXPECT_EQ(FitStrokeSectionLine(rx, ry, 3, 0, 1, 4, &slope, &intercept), 90);

    struct Segments {
        int x1, y1, x2, y2, x3, y3, x4, y4, result;
    };
    // (0,0)-(2,3) and (5,5)-(9,11) have the directions (2,3) and (4,6), which are parallel, and
    // swapping the ends of the second does not change that. Direction (3,2) is not parallel, and a
    // segment without length has no direction and gives 0. The tolerance 1.0 sits between y3 and
    // x4 in the argument list.
    for (const Segments& s : {Segments{0, 0, 2, 3, 5, 5, 9, 11, 1}, Segments{0, 0, 2, 3, 9, 11, 5, 5, 1},
                              Segments{0, 0, 2, 3, 0, 0, 3, 2, 0}, Segments{0, 0, 0, 0, 0, 0, 3, 2, 0}})
        EXPECT_EQ(FirstCheckConnectOri(s.x1, s.y1, s.x2, s.y2, s.x3, s.y3, 1.0, s.x4, s.y4), s.result)
            << s.x2 << "," << s.y2 << " " << s.x4 << "," << s.y4;

    auto a = MakeStroke(Line(1, 1, 1, 2, 6)), b = MakeStroke(Line(20, 1, -2, 1, 6));
    EXPECT_EQ(IsStrokeParallel(a.get(), a.get()), 1);
    EXPECT_EQ(IsStrokeParallel(a.get(), b.get()), 0);
    // A right angle with sides 4 and 3 gives 12, not 6, because the area is not halved; three
    // points on one line give 0.
    EXPECT_EQ(TwiceTriangleArea(0, 0, 4, 0, 0, 3), 12);
    EXPECT_EQ(TwiceTriangleArea(0, 0, 2, 2, 4, 4), 0);
}

TEST(StrokeMeasures, DiagonalSetsTailsAndJoints) {
    std::vector<AOStroke> a(2), b(2);
    std::memset(a.data(), 0, sizeof(AOStroke) * 2);
    std::memset(b.data(), 0, sizeof(AOStroke) * 2);
    // Class 1 strokes do not count, however long they are. With no diagonal on either side the
    // second set wins, then the first with 10 points against none, then the second again with 11
    // against 10.
    a[0].ori = b[0].ori = 1;
    a[0].count = b[0].count = 50;
    EXPECT_EQ(PickLongerDiagonalSet(a.data(), 2, b.data(), 2), b.data());
    a[1].ori = 4;
    a[1].count = 10;
    EXPECT_EQ(PickLongerDiagonalSet(a.data(), 2, b.data(), 2), a.data());
    b[1].ori = 8;
    b[1].count = 11;
    EXPECT_EQ(PickLongerDiagonalSet(a.data(), 2, b.data(), 2), b.data());

    // Row 5, columns 1..10; ink up to column 5.
    auto s = MakeStroke(Line(5, 1, 0, 1, 10));
    Plane ink(8, 14, 255), tail(8, 14);
    // Point i of the stroke lies in column i + 1. Index 2 is column 3, still on the 0 pixels, and
    // gives no split; index 5 is column 6, the first 255 pixel, and from there columns 6 to 10 go
    // to the tail plane.
    for (int c = 0; c <= 5; ++c) ink(5, c) = 0;
    int32_t index = 2;
    EXPECT_EQ(SplitStrokeTail(ink.px.data(), tail.px.data(), s.get(), 14, &index), 0);
    index = 5;
    EXPECT_EQ(SplitStrokeTail(ink.px.data(), tail.px.data(), s.get(), 14, &index), 2);
    EXPECT_EQ(index, 5);
    for (int c = 0; c < 14; ++c) EXPECT_EQ(tail(5, c), c >= 6 && c <= 10 ? 255 : 0) << c;
    // Near the end fewer than five positions exist; the missing ones count as unset.
    index = 8;
    EXPECT_EQ(SplitStrokeTail(ink.px.data(), tail.px.data(), s.get(), 14, &index), 0);

    std::vector<AOStroke> strokes(3);
    std::memset(strokes.data(), 0, sizeof(AOStroke) * 3);
    AOWord w{};
    InitialAOWord(&w);
    // The vertical stroke stands in column 10, rows 10 to 17; the rising one starts beside it at
    // (12,8).
    strokes[0] = *MakeStroke(Line(10, 10, 1, 0, 8), 0);
    strokes[0].ori = 2;
    strokes[1] = *MakeStroke(Line(12, 8, 1, -1, 5), 1);
    strokes[1].ori = 4;
    EXPECT_EQ(FindVerticalRisingJoint(strokes.data(), &w, 2), 0);
    // The search goes through the word's lists and not through all the records, so the same two
    // strokes are found only once index 1 has been entered.
    w.risingOther[w.risingOtherCount++] = 1;
    EXPECT_EQ(FindVerticalRisingJoint(strokes.data(), &w, 2), -1);
    // Three columns from the vertical stroke instead of two is too far for a joint.
    strokes[1].list_y[0] = 7;
    EXPECT_EQ(FindVerticalRisingJoint(strokes.data(), &w, 2), 0);
    AOStrokeNothing();
    EXPECT_EQ(AOStrokeZero(), 0);
}

// ---- Window helpers ----

TEST(StrokeWindow, RowMargins) {
    struct Case {
        const char* name;
        int bits;
        std::vector<uint8_t> row, want;
    };
    // Each row is filled from both ends up to the first pixel that has the value, and completely
    // if there is none. At 24 bits just the first byte of a pixel is compared, so 9, 0, 0 stops
    // the fill while 1, 9, 9 does not.
    const Case cases[] = {
        {"without the value", 8, {1, 2, 3, 4}, {9, 9, 9, 9}},
        {"up to the value", 8, {1, 9, 3, 9, 4}, {9, 9, 3, 9, 9}},
        {"24-bit first byte", 24, {1, 1, 1, 9, 0, 0, 2, 2, 2}, {9, 9, 9, 9, 0, 0, 9, 9, 9}},
        {"24-bit other bytes", 24, {1, 9, 9, 2, 2, 2}, {9, 9, 9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> img = c.row;
        // The row is stored twice, so a fill that ran across the row end or stopped after one row
        // would show.
        img.insert(img.end(), c.row.begin(), c.row.end());
        // The width is in pixels, so the byte count is divided by 3 at 24 bits.
        const int64_t width = static_cast<int64_t>(c.row.size()) / (c.bits / 8);
        EXPECT_EQ(FillRowMargins(img.data(), c.bits, width, 2, 9), 0);
        EXPECT_EQ(std::vector<uint8_t>(img.begin(), img.begin() + static_cast<long>(c.row.size())), c.want);
        EXPECT_EQ(std::vector<uint8_t>(img.begin() + static_cast<long>(c.row.size()), img.end()), c.want);
    }
    std::vector<uint8_t> img{1, 2};
    // An unsupported depth is refused before any byte is changed.
    EXPECT_EQ(FillRowMargins(img.data(), 16, 1, 1, 9), -1);
    EXPECT_EQ(img, (std::vector<uint8_t>{1, 2}));
}

TEST(StrokeWindow, AllocatesAndTurnsAtZero) {
    uint8_t* image = nullptr;
    int64_t w = -1, h = -1;
    // An empty window, first without columns and then without rows, has its own code -1002,
    // distinct from the -1001 of a failed allocation.
    EXPECT_EQ(AllocWindowImage(&image, &w, &h, 8, 0, 5, 3, 3), -1002);
    EXPECT_EQ(AllocWindowImage(&image, &w, &h, 8, 5, 5, 3, 4), -1002);
    EXPECT_EQ(image, nullptr);
    ASSERT_EQ(AllocWindowImage(&image, &w, &h, 24, 2, 6, 1, 8), 0);
    // End minus start: columns 1 to 7 and rows 2 to 5. The image comes zeroed, and its 7 * 3 * 4
    // bytes have no row padding.
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 4);
    for (int i = 0; i < 7 * 3 * 4; ++i) EXPECT_EQ(image[i], 0);
    FreeMemory(image);

    for (int bits : {8, 24}) {
        SCOPED_TRACE(bits);
        const int bpp = bits / 8, width = 9, height = 7;
        std::vector<uint8_t> src(static_cast<size_t>(width * height * bpp));
        // The largest buffer has 189 bytes and the factor 37 is odd, so no value repeats within it
        // and a pixel taken from the wrong place is noticed.
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 + 11);
        // Rows -2..6, columns -1..8: fill left of and above the source and over its last row and column.
        const int r0 = -2, r1 = 7, c0 = -1, c1 = 9;
        std::vector<uint8_t> out(static_cast<size_t>((r1 - r0) * (c1 - c0) * bpp), 0);
        ASSERT_EQ(RotateWindowBilinear(src.data(), out.data(), bits, width, height, r0, 0.0, r1, c0, c1, 77),
                  0);
        for (int r = r0; r < r1; ++r)
            for (int q = c0; q < c1; ++q)
                for (int b = 0; b < bpp; ++b) {
                    const uint8_t got = out[static_cast<size_t>(((r - r0) * (c1 - c0) + (q - c0)) * bpp + b)];
                    // Interpolation needs the neighbour to the right and the one below, so the
                    // last source row and column have no full 2 x 2 block and get the fill value.
                    // Elsewhere a turn by 0 degrees has no fractions and must reproduce the source
                    // byte exactly.
                    const bool inside = r >= 0 && q >= 0 && r <= height - 2 && q <= width - 2;
                    EXPECT_EQ(got, inside ? src[static_cast<size_t>((r * width + q) * bpp + b)] : 77)
                        << r << "," << q;
                }
    }
    std::vector<uint8_t> src(16, 1), out(16, 0);
    EXPECT_EQ(RotateWindowBilinear(src.data(), out.data(), 16, 4, 4, 0, 0.0, 4, 0, 4, 0), -1);
    // Further below 0 than the tables reach (max(rowEnd, colEnd) = 2).
    EXPECT_EQ(RotateWindowBilinear(src.data(), out.data(), 8, 4, 4, -3, 0.0, 1, 0, 2, 0), -1);
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0));
}

// ---- Against outside tools ----

std::string RunCommand(const std::string& command, int* status) {
    // Collects standard output and errors together so that a failing test can print them. The
    // status is what pclose reports, 0 for a command that ended successfully, or -1 if it could
    // not be started.
    std::string text;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return text;
    }
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    *status = pclose(pipe);
    return text;
}

// Kind '5' is binary greyscale, one byte per pixel without row padding, which is how Plane stores
// it. A failed ASSERT ends this helper but not the calling test.
void WritePgm(const std::string& path, const Plane& p) {
    PnmImage img;
    img.kind = '5';
    img.width = p.cols;
    img.height = p.rows;
    img.data = p.px;
    ASSERT_TRUE(WritePnm(path, img));
}

TEST(StrokeRuns, CasesOfThePart) {
    Plane img(30, 30), out(30, 30);
    // Column 1 differs from row to row because part of a run is expected to take the byte found
    // there in its own row.
    for (int r = 0; r < 30; ++r) out(r, 1) = static_cast<uint8_t>(200 + r % 7);
    img.Paint(Line(3, 4, 1, 0, 20));    // vertical bar of 20
    img.Paint(Line(5, 10, 0, 1, 12));   // horizontal bar of 12
    img.Paint(Line(8, 18, 0, 1, 12));   // reaches the last column
    img.Paint(Line(26, 10, -1, 1, 6));  // rising diagonal of 6, drawn from its lower end
    std::vector<uint8_t> before = out.px;
    StrokeAnalysis(img.px.data(), out.px.data(), 30, 30, 30);
    // Along the vertical bar, counted from the top, pixels 1 to 3 stay as they were, 4 to 8 take
    // column 1 of their row, and from the 9th on the value is 30.
    for (int k = 1; k <= 20; ++k) {
        const int r = 2 + k;
        const uint8_t want = k >= 9 ? 30 : k >= 4 ? out(r, 1) : before[static_cast<size_t>(r * 30 + 4)];
        EXPECT_EQ(out(r, 4), want) << "bar pixel " << k;
    }
    // In a horizontal bar each pixel gets 60, the first ones included.
    for (int c = 10; c < 22; ++c) EXPECT_EQ(out(5, c), 60) << c;
    // This bar is just as long, but it touches the last column and is left out as a whole.
    for (int c = 18; c < 30; ++c) EXPECT_EQ(out(8, c), before[static_cast<size_t>(8 * 30 + c)]) << c;
    for (int k = 1; k <= 6; ++k) {  // counted from the top pixel (21, 15)
        const int r = 20 + k, c = 16 - k;
        // A diagonal follows the same pattern with an earlier limit: the 4th pixel takes column 1
        // and the value 90 starts at the 5th.
        const uint8_t want = k >= 5 ? 90 : k == 4 ? out(r, 1) : before[static_cast<size_t>(r * 30 + c)];
        EXPECT_EQ(out(r, c), want) << "diagonal pixel " << k;
    }
    // Two rows: nothing changes.
    Plane thin(2, 30, 255), thinOut(2, 30, 5);
    StrokeAnalysis(thin.px.data(), thinOut.px.data(), 30, 2, 30);
    EXPECT_EQ(thinOut.px, std::vector<uint8_t>(60, 5));
}

TEST(StrokeRuns, EqualsNumpyOnGeneratedBarsAndDiagonals) {
    TempDir dir;
    uint32_t seed = 12345;
    // Unsigned arithmetic wraps, so the sequence is the same on each platform. The lowest bits of
    // such a generator repeat quickly, hence the shift before the remainder.
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    for (int round = 0; round < 3; ++round) {
        Plane img(48, 64), out(48, 64);
        for (auto& v : out.px) v = static_cast<uint8_t>(next(200));
        for (int k = 0; k < 14; ++k) {
            const int kind = next(4), len = 3 + next(22);
            const int r = next(48), c = next(64);
            // Down, right, up to the right and down to the right.
            static constexpr int kDir[4][2] = {{1, 0}, {0, 1}, {-1, 1}, {1, 1}};
            for (int i = 0; i < len; ++i) {
                const int rr = r + i * kDir[kind][0], cc = c + i * kDir[kind][1];
                // Parts outside are dropped, so some runs end at the border and exercise its
                // exclusion too.
                if (rr >= 0 && rr < 48 && cc >= 0 && cc < 64) img(rr, cc) = 255;
            }
        }
        const std::string a = dir.file("image.pgm"), b = dir.file("before.pgm"), c = dir.file("after.pgm");
        WritePgm(a, img);
        // Has to be written before the call, which changes `out` in place; the script compares
        // both states.
        WritePgm(b, out);
        StrokeAnalysis(img.px.data(), out.px.data(), 64, 48, 64);
        WritePgm(c, out);
        int status = 0;
        const std::string text =
            RunCommand(std::string(PYTHON3) + " " + STROKE_RUNS_NUMPY + " " + a + " " + b + " " + c, &status);
        EXPECT_EQ(status, 0) << text;
    }
}

// NothingWrittenWithDumpsOff uses the same 5 without the flag, so the flag alone makes the
// difference between images and none.
constexpr uint32_t kDumpsOn = kDebugImageDump | 5;

// info is the text the script prints: mode, width, height and the two resolutions.
struct ReadBack {
    std::string info;
    PnmImage rgb;
};

ReadBack ReadWithPillow(const TempDir& dir, const std::string& tif) {
    ReadBack r;
    int status = 0;
    // One name for all calls: each read replaces the file, and the pixels live on in the returned
    // value.
    const std::string ppm = dir.file("back.ppm");
    r.info = RunCommand(std::string(PYTHON3) + " " + SKETCH_PIL + " " + tif + " " + ppm, &status);
    EXPECT_EQ(status, 0) << r.info;
    EXPECT_TRUE(ReadPnm(ppm, &r.rgb));
    return r;
}

void ExpectPixel(const PnmImage& img, int r, int c, std::array<uint8_t, 3> rgb) {
    const size_t at = static_cast<size_t>((r * img.width + c) * 3);
    // Guards the three reads below against leaving the data. It does not check the column, so a c
    // beyond the width would land in the next row.
    ASSERT_LT(at + 2, img.data.size());
    EXPECT_EQ(img.data[at], rgb[0]) << r << "," << c;
    EXPECT_EQ(img.data[at + 1], rgb[1]) << r << "," << c;
    EXPECT_EQ(img.data[at + 2], rgb[2]) << r << "," << c;
}

TEST(StrokeDebugImages, SketchesInTheirFolders) {
    TempDir dir;
    ScopedDebugWord word(kDumpsOn, dir.path().c_str());
    Plane gray(20, 24, 100);
    // A ramp in row 0 shows whether the grey image is copied to the right columns; the rest is an
    // even 100.
    for (int c = 0; c < 24; ++c) gray(0, c) = static_cast<uint8_t>(c);
    std::vector<AOStroke> strokes(5);
    std::memset(strokes.data(), 0, sizeof(AOStroke) * strokes.size());
    const int oris[5] = {1, 2, 4, 8, 0};
    // One stroke per class in rows 2, 5, 8, 11 and 14, columns 2 to 5; class 0 stands for a stroke
    // without one.
    for (int i = 0; i < 5; ++i) {
        strokes[static_cast<size_t>(i)] = *MakeStroke(Line(2 + 3 * i, 2, 0, 1, 4), i);
        strokes[static_cast<size_t>(i)].ori = static_cast<uint8_t>(oris[i]);
    }
    strokes[4].list_x[3] = 250;  // beyond the canvas: not drawn
    // In the order of `oris`; the last colour is that of class 0.
    const std::array<uint8_t, 3> colours[5] = {
        {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 0, 255}};
    // The mode chooses the folder, SketchS for 2 and Sketch for 0, while the picture is the same.
    for (int mode : {2, 0}) {
        SCOPED_TRACE(mode);
        // Width 20 of stride 24: columns 20..23 stay white.
        DrawStrokeSketch(gray.px.data(), strokes.data(), 5, 20, 20, 24, 7, mode);
        const std::string tif = dir.file(mode == 2 ? "SketchS/7stoke.tif" : "Sketch/7stoke.tif");
        ASSERT_TRUE(std::filesystem::exists(tif));
        struct stat st {};
        ASSERT_EQ(stat(std::filesystem::path(tif).parent_path().c_str(), &st), 0);
        // The folder is created by the call and must be open to its owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        std::string report;
        EXPECT_TRUE(TiffinfoAccepts(tif, &report)) << report;
        // The canvas is as wide as the stride, 24, and not as the image, 20.
        EXPECT_NE(report.find("Image Width: 24 Image Length: 20"), std::string::npos) << report;
        EXPECT_NE(report.find("Bits/Sample: 8"), std::string::npos) << report;
        EXPECT_NE(report.find("Samples/Pixel: 3"), std::string::npos) << report;
        EXPECT_NE(report.find("Resolution: 200, 200"), std::string::npos) << report;
        const ReadBack back = ReadWithPillow(dir, tif);
        EXPECT_EQ(back.info, "RGB 24 20 200 200\n");
        for (int i = 0; i < 5; ++i)
            for (int k = 0; k < (i == 4 ? 3 : 4); ++k) ExpectPixel(back.rgb, 2 + 3 * i, 2 + k, colours[i]);
        ExpectPixel(back.rgb, 0, 9, {9, 9, 9});
        ExpectPixel(back.rgb, 1, 1, {100, 100, 100});
        ExpectPixel(back.rgb, 1, 21, {255, 255, 255});
    }
    // The images go into their folders and not beside them.
    EXPECT_FALSE(std::filesystem::exists(dir.file("7stoke.tif")));
}

TEST(StrokeDebugImages, ReleaseWritesNothingAndStartsAnew) {
    TempDir dir;
    ScopedDebugWord word(kDumpsOn, dir.path().c_str());
    std::vector<AOStroke> strokes(1);
    std::memset(strokes.data(), 0, sizeof(AOStroke));
    strokes[0] = *MakeStroke(Line(1, 1, 1, 0, 3));
    // Class 0xFF is drawn in middle grey, 128, as the pixel check at (2,1) shows.
    strokes[0].ori = 0xFF;
    Plane big(30, 30, 40), small(10, 12, 60);
    DrawStrokeSketch(big.px.data(), strokes.data(), 1, 30, 30, 30, 1, 0);
    ASSERT_TRUE(std::filesystem::exists(dir.file("Sketch/1stoke.tif")));
    // With the folder gone, an empty directory after the next calls proves that a release neither
    // writes an image nor creates the folder.
    std::filesystem::remove_all(dir.file("Sketch"));
    DrawStrokeSketch(nullptr, nullptr, 0, 0, 0, 0, 1, 1);
    EXPECT_TRUE(dir.empty());
    // A second release finds nothing to free and must do nothing.
    DrawStrokeSketch(nullptr, nullptr, 0, 0, 0, 0, 2, 1);
    EXPECT_TRUE(dir.empty());
    DrawStrokeSketch(small.px.data(), strokes.data(), 1, 12, 10, 12, 3, 0);
    const ReadBack back = ReadWithPillow(dir, dir.file("Sketch/3stoke.tif"));
    // The file has the size of the small image, and its last pixel is 60, so nothing of the 30 x
    // 30 canvas or its 40 remains.
    EXPECT_EQ(back.info, "RGB 12 10 200 200\n");
    ExpectPixel(back.rgb, 2, 1, {128, 128, 128});
    ExpectPixel(back.rgb, 9, 11, {60, 60, 60});
    DrawStrokeSketch(nullptr, nullptr, 0, 0, 0, 0, 3, 1);
}

TEST(StrokeDebugImages, MatchBoxesCollectOnOneImage) {
    TempDir dir;
    ScopedDebugWord word(kDumpsOn, dir.path().c_str());
    Plane first(16, 20, 90), second(16, 20, 10);
    // Rows 2 to 6 and columns 3 to 9, given as top, left, bottom, right, then width 18, height 16
    // and stride 20.
    DrawMatchBox(first.px.data(), 2, 3, 6, 9, 18, 16, 20, 0, 1);
    DrawMatchBox(second.px.data(), 8, 1, 8, 30, 18, 16, 20, 0, 4);  // one row, clipped at the canvas
    // Mode 0 only collects; the file appears with the mode 1 call.
    EXPECT_FALSE(std::filesystem::exists(dir.file("match.tif")));
    DrawMatchBox(second.px.data(), 0, 0, 0, 0, 18, 16, 20, 1, 0);
    const std::string tif = dir.file("match.tif");
    std::string report;
    EXPECT_TRUE(TiffinfoAccepts(tif, &report)) << report;
    const ReadBack back = ReadWithPillow(dir, tif);
    EXPECT_EQ(back.info, "RGB 20 16 200 200\n");
    for (int c = 3; c <= 9; ++c) {
        ExpectPixel(back.rgb, 2, c, {255, 0, 0});
        ExpectPixel(back.rgb, 6, c, {255, 0, 0});
    }
    for (int r = 3; r <= 5; ++r) {
        ExpectPixel(back.rgb, r, 3, {255, 0, 0});
        ExpectPixel(back.rgb, r, 9, {255, 0, 0});
        // Only the outline is drawn, so the image shows through inside the box.
        ExpectPixel(back.rgb, r, 5, {90, 90, 90});
    }
    // The box reaches column 19 although the image is 18 wide: it is clipped at the canvas, whose
    // width is the stride.
    for (int c = 1; c < 20; ++c) ExpectPixel(back.rgb, 8, c, {255, 255, 0});
    // The background is still the 90 of the first call; the image passed with later boxes is not
    // copied.
    ExpectPixel(back.rgb, 8, 0, {90, 90, 90});
    ExpectPixel(back.rgb, 12, 19, {0, 0, 0});  // right of the image's width
}

TEST(StrokeDebugImages, NothingWrittenWithDumpsOff) {
    TempDir dir;
    ScopedDebugWord word(5, dir.path().c_str());
    Plane gray(10, 10, 50);
    std::vector<AOStroke> strokes(1);
    std::memset(strokes.data(), 0, sizeof(AOStroke));
    DrawStrokeSketch(gray.px.data(), strokes.data(), 1, 10, 10, 10, 4, 2);
    DrawStrokeSketch(gray.px.data(), strokes.data(), 1, 10, 10, 10, 4, 0);
    DrawStrokeSketch(nullptr, nullptr, 0, 0, 0, 0, 4, 1);
    DrawMatchBox(gray.px.data(), 1, 1, 3, 3, 10, 10, 10, 0, 2);
    DrawMatchBox(gray.px.data(), 1, 1, 3, 3, 10, 10, 10, 1, 2);
    DrawStrokeSection(gray.px.data(), gray.px.data(), 10, 10, 10);
    // Directories fail this check too, so not even an empty Sketch folder may be left. Other
    // regular files are allowed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        EXPECT_TRUE(entry.is_regular_file() && entry.path().extension() != ".tif") << entry.path();
}

TEST(StrokeDebugImages, SectionImageShowsTheCharacter) {
    TempDir dir;
    ScopedDebugWord word(kDumpsOn, dir.path().c_str());
    Plane gray(12, 14, 0);
    for (int c = 0; c < 14; ++c) gray(3, c) = static_cast<uint8_t>(10 * c);
    IntegrationFixture f;
    f.AddRising();
    // One stroke plus the closing entry.
    std::vector<AOStrokeCode> codes(2);
    int n = 1, count = -1;
    StrokeIntegrate(gray.px.data(), f.strokes.data(), &n, codes.data(), &count, 14, 12);
    // A single stroke has no partner and gives no entry, yet the image is still written.
    EXPECT_EQ(count, 0);
    const ReadBack back = ReadWithPillow(dir, dir.file("strokeSection.tif"));
    EXPECT_EQ(back.info, "RGB 14 12 200 200\n");
    for (int c = 0; c < 14; ++c) {
        const auto g = static_cast<uint8_t>(10 * c);
        // The rising stroke passes through (3,10), and that pixel is the plain grey 100, so the
        // image shows the character without the strokes on it.
        ExpectPixel(back.rgb, 3, c, {g, g, g});
    }
}

TEST(StrokeWindow, TurnsLikeOpenCv) {
    TempDir dir;
    for (int bits : {8, 24})
        for (double angle : {7.0, 33.0}) {
            SCOPED_TRACE(std::to_string(bits) + " bits at " + std::to_string(angle));
            const int bpp = bits / 8, w = 61, h = 47;
            PnmImage src;
            src.kind = bits == 8 ? '5' : '6';
            src.width = w;
            src.height = h;
            // The pattern stays between 48 and 228, so no value wraps in the byte, and it changes
            // smoothly, with another period and offset for each channel so that swapped channels
            // show.
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    for (int b = 0; b < bpp; ++b)
                        src.data.push_back(static_cast<uint8_t>(
                            128 + 80 * std::sin(c / (6.0 + b)) * std::cos(r / (5.0 + 2 * b)) + 10 * b));
            // The window goes beyond the source on all four sides, so the comparison covers the
            // fill as well as the turned pixels. Its start at -10 is within the reach of 70.
            const int r0 = -10, r1 = 50, c0 = -5, c1 = 70;
            PnmImage ours;
            ours.kind = src.kind;
            ours.width = c1 - c0;
            ours.height = r1 - r0;
            ours.data.assign(static_cast<size_t>(ours.width * ours.height * bpp), 0);
            ASSERT_EQ(
                RotateWindowBilinear(src.data.data(), ours.data.data(), bits, w, h, r0, angle, r1, c0, c1, 3),
                0);
            const std::string a = dir.file("src.pnm"), b = dir.file("ours.pnm");
            ASSERT_TRUE(WritePnm(a, src));
            ASSERT_TRUE(WritePnm(b, ours));
            int status = 0;
            // The script repeats the turn from these arguments, so the angle, the window's first
            // row and column and the fill value 3 must be those of the call above.
            const std::string text = RunCommand(std::string(PYTHON3) + " " + ROTATE_WINDOW_OPENCV + " " + a +
                                                    " " + b + " " + std::to_string(angle) + " " +
                                                    std::to_string(r0) + " " + std::to_string(c0) + " 3",
                                                &status);
            EXPECT_EQ(status, 0) << text;
        }
}

}  // namespace
