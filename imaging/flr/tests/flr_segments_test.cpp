// Segment analysis and decisions of form-line removal on small work images with known lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "flr/flrCandidates.h"
#include "flr/flrDecisions.h"
#include "flr/flrSegments.h"
#include "flrWork.h"
#include "framework/gxPools.h"

namespace {

constexpr uint64_t kOwner = 0x7365676D;

using Work = FlrWork;

// One object of a work image with flat offset profiles, its segment work and the parameters.
struct Line {
    FLR_OBJECT object;
    FLR_SEGMENT_WORK work;
    FLR_PARAMS params = flr_MakeParams(300);
    FLR_OPTIONS options{3, -1};
    std::vector<int32_t> cols, rows;
    Line(int32_t left, int32_t right, int32_t top, int32_t bottom) {
        flr_InitObject(&object, kOwner, GX_MODE_POOL);
        flr_InitSegmentWork(&work, kOwner, GX_MODE_POOL);
        object.left = left, object.right = right, object.top = top, object.bottom = bottom;
        object.width = right - left + 1;
        object.height = bottom - top + 1;
        cols.assign(size_t(object.width), 0);
        rows.assign(size_t(object.height), 0);
        object.colOffsets = {cols.data(), int32_t(cols.size() * 4), object.width, 0, 0};
        object.rowOffsets = {rows.data(), int32_t(rows.size() * 4), object.height, 0, 0};
    }
    ~Line() { gx_FreeOwner(GX_POOL_FLR, kOwner); }
    // Measures the window (relative to the object) and runs the analysis; the ranges' status.
    int Run(Work& w, int32_t w0, int32_t w1, int orientation) {
        flr_SetBorderFlags(&w.image, &object);
        EXPECT_EQ(flr_MeasureThickness(&w.image, &object, &work, &params, w0, w1, kFlrObject, orientation),
                  0);
        const int status = flr_ThicknessRanges(w.image.xRes, &work, &params);
        if (status != 0) return status;
        EXPECT_EQ(flr_ClassifyPositions(&object, &work, &params, orientation), 0);
        EXPECT_EQ(flr_ExtractSegments(&w.image, &object, &work, &params, &options, kFlrObject, orientation),
                  0);
        return 0;
    }
    int32_t Thickness(int32_t i) const { return work.firstLast[work.length + i] - work.firstLast[i] + 1; }
    std::vector<const FLR_SEGMENT*> Segments() const {
        std::vector<const FLR_SEGMENT*> out;
        for (const FLR_SEGMENT_PAGE* p = &work.page; p != nullptr; p = p->next)
            for (int32_t k = 0; k < p->used; ++k) out.push_back(&p->nodes[k]);
        return out;
    }
};

TEST(FlrSegments, CleanLineIsOneRemovedSegment) {
    // 30 mm at 300 dpi, 3 pixels thick.
    Work w(420, 100);
    w.box(20, 50, 373, 52);
    Line line(20, 373, 50, 52);
    ASSERT_EQ(line.Run(w, 0, 2, 1), 0);
    for (int32_t i = 0; i < line.work.length; ++i) ASSERT_EQ(line.Thickness(i), 3) << i;
    EXPECT_EQ(line.params.iMainThickLower, 3);
    EXPECT_EQ(line.params.iMainThickUpper, 3);
    EXPECT_EQ(line.params.iSecondThickLower, -1);
    const auto segments = line.Segments();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0]->cls, kFlrPosMain);
    EXPECT_EQ(segments[0]->length, 354);
    EXPECT_NE(segments[0]->flags & kFlrSegRemove, 0);
    EXPECT_EQ(segments[0]->upperMean, 3);
    EXPECT_EQ(w.count(20, 50, 373, 52, kFlrLineRemoved), 354 * 3);
    EXPECT_EQ(line.object.recoloured, 354 * 3);
}

TEST(FlrSegments, OptionsDecideKeptLines) {
    struct Case {
        uint8_t kinds;
        int32_t minLength;
        uint16_t flag;
        uint8_t mark;
    } cases[] = {
        {3, -1, kFlrSegRemove, kFlrLineRemoved},
        {3, 400, kFlrSegShort, kFlrLineKept},
        {2, -1, kFlrSegNotSelected, kFlrLineKept},
        {1, 300, kFlrSegRemove, kFlrLineRemoved},
    };
    for (const Case& c : cases) {
        Work w(420, 100);
        w.box(20, 50, 373, 52);
        Line line(20, 373, 50, 52);
        line.options = {c.kinds, c.minLength};
        ASSERT_EQ(line.Run(w, 0, 2, 1), 0);
        const auto segments = line.Segments();
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments[0]->flags & kFlrSegDecided, c.flag) << int(c.kinds) << " " << c.minLength;
        EXPECT_EQ(w.at(100, 51), c.mark);
    }
}

TEST(FlrSegments, VerticalLine) {
    Work w(100, 420);
    w.box(40, 30, 43, 400);
    Line line(40, 43, 30, 400);
    ASSERT_EQ(line.Run(w, 0, 3, 2), 0);
    EXPECT_EQ(line.params.iMainThickLower, 4);
    EXPECT_EQ(w.count(40, 30, 43, 400, kFlrLineRemoved), 4 * 371);
}

TEST(FlrSegments, CrossingLetterSplitsAndRemovalSpreadsPastIt) {
    // A line with a letter stroke across it; the piece beyond the letter is shorter than 8 mm.
    Work w(420, 120);
    w.box(20, 50, 300, 52);
    w.box(220, 30, 223, 80);  // the letter
    Line line(20, 300, 30, 80);
    ASSERT_EQ(line.Run(w, 20, 22, 1), 0);
    const auto segments = line.Segments();
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0]->cls, kFlrPosMain);
    EXPECT_EQ(segments[1]->cls, kFlrPosThicker);
    EXPECT_EQ(segments[1]->start, 220);
    EXPECT_EQ(segments[1]->end, 223);
    EXPECT_EQ(segments[2]->cls, kFlrPosMain);
    EXPECT_LT(segments[2]->length, line.params.iLen8mm);
    EXPECT_NE(segments[2]->flags & kFlrSegRemove, 0);
    // The rule is gone on both sides, the letter stays whole.
    EXPECT_EQ(w.count(20, 50, 219, 52, kFlrLineRemoved), 200 * 3);
    EXPECT_EQ(w.count(224, 50, 300, 52, kFlrLineRemoved), 77 * 3);
    EXPECT_EQ(w.count(220, 30, 223, 80, kFlrObject), 4 * 51);
}

TEST(FlrSegments, TwoStrokesPaintTheirSpan) {
    Work w(420, 100);
    w.box(20, 50, 373, 52);
    w.at(100, 54) = kFlrObject;  // a dot below the line inside the window
    Line line(20, 373, 50, 54);
    ASSERT_EQ(line.Run(w, 0, 4, 1), 0);
    EXPECT_NE(line.work.classes[100 - 20] & kFlrPosSeveral, 0);
    EXPECT_EQ(line.Thickness(100 - 20), 4);
    EXPECT_EQ(w.at(100, 53), kFlrWhite);  // inside first .. first + t - 1, background stays
    EXPECT_EQ(w.at(100, 52), kFlrLineRemoved);
    EXPECT_EQ(w.at(100, 54), kFlrObject);
}

TEST(FlrSegments, LongStrokeAcrossStopsAt79) {
    Work w(200, 300);
    w.box(10, 100, 150, 102);
    w.box(80, 0, 82, 250);
    Line line(10, 150, 0, 250);
    flr_MeasureThickness(&w.image, &line.object, &line.work, &line.params, 100, 102, kFlrObject, 1);
    EXPECT_EQ(line.Thickness(80 - 10), 79);
    EXPECT_EQ(line.work.histogram[79], 3);
    EXPECT_EQ(line.object.histogram[3], 141 - 3);
}

TEST(FlrSegments, ThicknessRangesOfTwoPeaks) {
    FLR_SEGMENT_WORK work;
    flr_InitSegmentWork(&work, kOwner, GX_MODE_POOL);
    FLR_PARAMS p = flr_MakeParams(300);
    work.histogram[3] = 50;
    work.histogram[4] = 60;
    work.histogram[8] = 30;
    work.histogram[9] = 40;
    ASSERT_EQ(flr_ThicknessRanges(300, &work, &p), 0);
    EXPECT_EQ(p.iMainThickLower, 3);
    EXPECT_EQ(p.iMainThickUpper, 4);
    EXPECT_EQ(p.iSecondThickLower, 8);
    EXPECT_EQ(p.iSecondThickUpper, 9);
    EXPECT_EQ(p.iMinMainLower, 3);
    EXPECT_EQ(p.iMaxSecondUpper, 9);
    // Equal pair sums: the first pair stays the main peak.
    FLR_SEGMENT_WORK even;
    flr_InitSegmentWork(&even, kOwner, GX_MODE_POOL);
    even.histogram[2] = 10;
    even.histogram[3] = 10;
    even.histogram[4] = 10;
    FLR_PARAMS q = flr_MakeParams(300);
    ASSERT_EQ(flr_ThicknessRanges(300, &even, &q), 0);
    EXPECT_EQ(q.iMainThickLower, 2);
    EXPECT_EQ(q.iMainThickUpper, 4);
    // Below 39 dpi 2 mm is under 4 pixels.
    EXPECT_EQ(flr_ThicknessRanges(30, &even, &q), -10);
}

TEST(FlrSegments, ShortSegmentsHaveNoAngles) {
    FLR_SEGMENT_WORK work;
    flr_InitSegmentWork(&work, kOwner, GX_MODE_POOL);
    std::vector<uint8_t> classes(7, kFlrPosMain);
    std::vector<int32_t> table(14, 5);
    work.classes = classes.data();
    work.firstLast = table.data();
    work.length = 7;
    FLR_SEGMENT s{};
    s.start = 0;
    s.end = 6;
    s.length = 7;
    flr_FitSegmentEdges(&work, &s);
    EXPECT_EQ(s.firstAngle, kFlrNoAngle);
    EXPECT_EQ(s.lastQuality, 0);
}

TEST(FlrSegments, SortLongestFirstEqualsReversed) {
    FLR_SEGMENT n[4]{};
    const int32_t lengths[] = {5, 9, 5, 7};
    FLR_SEGMENT_LIST list{&n[0], &n[3]};
    for (int i = 0; i < 4; ++i) {
        n[i].length = lengths[i];
        n[i].listNext = i < 3 ? &n[i + 1] : nullptr;
    }
    FLR_SEGMENT* first = nullptr;
    ASSERT_EQ(flr_SortSegmentsByLength(&list, &first), 0);
    std::vector<const FLR_SEGMENT*> order;
    for (const FLR_SEGMENT* s = first; s != nullptr; s = s->listNext) order.push_back(s);
    EXPECT_EQ(order, (std::vector<const FLR_SEGMENT*>{&n[1], &n[3], &n[2], &n[0]}));
    EXPECT_EQ(list.tail, &n[0]);
    FLR_SEGMENT_LIST empty{};
    EXPECT_EQ(flr_SortSegmentsByLength(&empty, &first), GX_ERR_NOT_FOUND);
}

TEST(FlrSegments, ManySegmentsSpillIntoNewPages) {
    // A dashed line of 150 dashes: 150 segments, two pages chained in creation order.
    Work w(1300, 40);
    for (int32_t k = 0; k < 150; ++k) w.box(10 + 8 * k, 20, 13 + 8 * k, 21);
    Line line(10, 10 + 8 * 149 + 3, 20, 21);
    ASSERT_EQ(line.Run(w, 0, 1, 1), 0);
    const auto segments = line.Segments();
    ASSERT_EQ(segments.size(), 150u);
    ASSERT_NE(line.work.page.next, nullptr);
    EXPECT_EQ(line.work.page.nodes[99].next, &line.work.page.next->nodes[0]);
    for (size_t k = 0; k < segments.size(); ++k) EXPECT_EQ(segments[k]->start, 10 + 8 * int32_t(k));
    // The short dashes never touch one another and stay undecided.
    EXPECT_EQ(w.count(0, 0, 1299, 39, kFlrLineRemoved), 0);
}

TEST(FlrDecisions, LineCoverageWithdrawsRemoval) {
    FLR_SEGMENT_WORK work{};
    work.axisStart = 0;
    work.axisEnd = 299;
    FLR_SEGMENT a{}, b{};
    a.start = 0, a.end = 99, a.length = 100, a.flags = kFlrSegRemove;
    b.start = 100, b.end = 139, b.length = 40, b.flags = kFlrSegShort;
    work.a = {&a, &b};
    a.listNext = &b;
    flr_CheckLineCoverage(&work);  // 140 of 300, ends before the last third
    EXPECT_EQ(a.flags, 0);
    EXPECT_EQ(b.flags, kFlrSegShort);
    a.flags = kFlrSegRemove;
    b.end = 250, b.length = 151;
    flr_CheckLineCoverage(&work);
    EXPECT_EQ(a.flags, kFlrSegRemove);
}

TEST(FlrDecisions, BandReachAndBorder) {
    // A vertical line crossing the band's anchor; 4 mm at 300 dpi is 47 pixels.
    Work w(200, 200);
    FLR_PARAMS p = flr_MakeParams(300);
    w.box(100, 40, 102, 160, kFlrLineRemoved);
    FLR_BAND band;
    flr_InitBand(&band, kOwner, GX_MODE_POOL);
    band.anchorX = 101, band.anchorY = 100, band.direction = 2, band.angle = 90000;
    ASSERT_EQ(flr_BuildBand(&w.image, p.iLen8mm, p.iLen8mm, &band, 2), 0);
    EXPECT_EQ(band.firstAlong, 100 - (p.iLen8mm - 1));
    EXPECT_EQ(flr_BandReach(&w.image, &p, &band, 111), 1);
    // Near the border the band is cut short and the mark reaches less than 4 mm inside it.
    Work edge(200, 200);
    edge.box(100, 0, 102, 30, kFlrLineRemoved);
    band.anchorX = 101, band.anchorY = 10;
    ASSERT_EQ(flr_BuildBand(&edge.image, p.iLen8mm, p.iLen8mm, &band, 2), 0);
    EXPECT_EQ(band.firstAlong, 1);  // the walk back takes before - 1 steps
    EXPECT_EQ(flr_BandReach(&edge.image, &p, &band, 111), 0);
    band.valid = 0;
    EXPECT_EQ(flr_BuildBand(&edge.image, 10, 10, &band, 2), GX_ERR_UNSUITABLE);
    gx_FreeOwner(GX_POOL_FLR, kOwner);
}

TEST(FlrDecisions, SegmentsOverlap) {
    struct Case {
        GX_POINT p, q, r, s;
        int expected;
    } cases[] = {
        {{0, 10}, {100, 10}, {0, 20}, {100, 20}, 1},    // stacked rules
        {{0, 10}, {100, 10}, {200, 20}, {300, 20}, 0},  // side by side
        {{0, 10}, {100, 10}, {0, 20}, {40, 20}, 0},     // lengths too different
        {{0, 10}, {100, 10}, {70, 20}, {170, 20}, 0},   // overlap too short
    };
    for (const Case& c : cases) {
        int status = 1;
        EXPECT_EQ(flr_SegmentsOverlap(c.p, c.q, c.r, c.s, 1, 1, &status), c.expected) << c.r.x;
        EXPECT_EQ(status, 0);
    }
    int status = 0;
    EXPECT_EQ(flr_SegmentsOverlap({0, 0}, {1, 0}, {0, 1}, {1, 1}, 3, 1, &status), 0);
    EXPECT_EQ(status, GX_ERR_UNSUITABLE);
}

}  // namespace

namespace {

TEST(FlrSegments, RuleThroughRunningTextIsRemovedBetweenLetters) {
    // Strokes 4 px wide across a 3 px rule: gaps of 10 px are fitted pieces, gaps of 5 and 3 px are too short
    // for an edge fit and go by their thickness; strokes every 20 px along the whole rule leave no bare piece
    // of 2 mm to start the chain.
    struct Case {
        int32_t pitch, from, to;
    } cases[] = {{14, 300, 650}, {9, 300, 650}, {7, 300, 650}, {20, 24, 1010}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " from " << c.from);
        Work w(1100, 200);
        w.box(20, 100, 1019, 102);
        for (int32_t x = c.from; x < c.to; x += c.pitch) w.box(x, 80, x + 3, 120);
        Line line(20, 1019, 80, 120);
        ASSERT_EQ(line.Run(w, 20, 22, 1), 0);
        int32_t kept = 0;
        for (int32_t x = c.from; x < c.to; x += c.pitch)
            kept += w.count(x + 4, 100, std::min(x + c.pitch - 1, 1019), 102, kFlrObject);
        EXPECT_EQ(kept, 0);
        EXPECT_EQ(w.count(20, 100, c.from - 1, 102, kFlrLineRemoved), (c.from - 20) * 3);
        for (int32_t x = c.from; x < c.to; x += c.pitch)
            ASSERT_EQ(w.count(x, 80, x + 3, 120, kFlrObject), 4 * 41) << x;
    }
}

}  // namespace
