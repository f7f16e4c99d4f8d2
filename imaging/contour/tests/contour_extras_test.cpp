// Contour set extras: point-in-contour against OpenCV's pointPolygonTest, nesting of a ring with a dot,
// drawing, the statistics text, clearing, and the single-boundary tracer.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "PythonReference.h"
#include "contour/SCSketchContour.h"
#include "core/Memory.h"

namespace {

// Tests the contour set extras on small drawn masks and on random ones. A Picture is the byte mask
// a test draws into, and a TracedSet traces it at once and frees the set at scope exit, so
// references to its records last only as long as that object. The nesting test carries one traced
// set through nesting, drawing, clearing and a second trace, and each stage relies on the one
// before. The OpenCV comparison collects its queries first and sends them to the Python reference
// in one batch. The boundary tracer needs no set and works on a point list that the test owns.
struct Picture {
    Picture(int64_t width, int64_t height) : w(width), h(height), pixels(size_t(width * height), 0) {}
    // Both corners are inclusive, so Fill(2, 2, 6, 6) sets 5 × 5 pixels. Nothing is clipped: the
    // caller keeps the block inside the picture.
    void Fill(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t v = 255) {
        for (int64_t y = y0; y <= y1; ++y)
            for (int64_t x = x0; x <= x1; ++x) pixels[size_t(y * w + x)] = v;
    }
    int64_t w, h;
    Bytes pixels;
};

// The checks are EXPECT rather than ASSERT because a constructor cannot contain the return that
// ASSERT makes, so a failed trace is recorded and the test goes on.
struct TracedSet {
    explicit TracedSet(Picture& p) {
        EXPECT_EQ(SCInitContourSet(&set, p.w * p.h + 16, 64, 64), 0);
        EXPECT_EQ(SCTraceContours(p.pixels.data(), p.w, p.h, true, &set), 0);
    }
    ~TracedSet() { SCFreeContourSet(&set); }
    SCContourSet set{};
};

TEST(ContourExtras, PointInContourWorkedCases) {
    Picture square(9, 9);
    square.Fill(2, 2, 6, 6);
    TracedSet s(square);
    ASSERT_EQ(s.set.outerCount, 1);
    const SCContour& c = s.set.outer[0];
    EXPECT_EQ(SCPointInContour(4, 4, c.points, c.pointCount), -1);
    EXPECT_EQ(SCPointInContour(1, 4, c.points, c.pointCount), 1);
    EXPECT_EQ(SCPointInContour(8, 8, c.points, c.pointCount), 1);
    for (int64_t k = 0; k < c.pointCount; ++k)
        EXPECT_EQ(SCPointInContour(c.points[k].x, c.points[k].y, c.points, c.pointCount), 0);
    // A contour without points has no inside, so the answer is 1.
    EXPECT_EQ(SCPointInContour(0, 0, c.points, 0), 1);
}

TEST(ContourExtras, PointInContourAgreesWithOpenCV) {
    std::mt19937 gen(108);
    struct Query {
        std::vector<SCPoint> points;
        int32_t left, top, right, bottom;
    };
    std::vector<Query> queries;
    Bytes in;
    for (int i = 0; i < 12; ++i) {
        Picture m(10 + int64_t(gen() % 30), 10 + int64_t(gen() % 25));
        if (i % 2 == 0) {
            // Even rounds are noise with about 45 percent object pixels; odd rounds are six
            // blocks, of which the third and sixth erase and so can cut holes. Both leave the
            // outermost rows and columns empty.
            for (int64_t y = 1; y + 1 < m.h; ++y)
                for (int64_t x = 1; x + 1 < m.w; ++x)
                    if (gen() % 100 < 45) m.pixels[size_t(y * m.w + x)] = 255;
        } else {
            for (int k = 0; k < 6; ++k) {
                const int64_t x0 = 1 + int64_t(gen() % uint64_t(m.w - 2)),
                              y0 = 1 + int64_t(gen() % uint64_t(m.h - 2));
                m.Fill(x0, y0, std::min<int64_t>(m.w - 2, x0 + int64_t(gen() % 12)),
                       std::min<int64_t>(m.h - 2, y0 + int64_t(gen() % 12)), k % 3 == 2 ? 0 : 255);
            }
        }
        TracedSet s(m);
        for (int kind = 0; kind < 2; ++kind) {
            const SCContour* records = kind == 0 ? s.set.outer : s.set.inner;
            const int64_t count = kind == 0 ? s.set.outerCount : s.set.innerCount;
            for (int64_t k = 0; k < count; ++k) {
                const SCContour& c = records[k];
                // Every pixel of the mask.
                Query q{std::vector<SCPoint>(c.points, c.points + c.pointCount), 0, 0, int32_t(m.w - 1),
                        int32_t(m.h - 1)};
                // One query in the request is the point count, the x and y pairs, then left, top,
                // right and bottom, all as 32-bit integers. The reference must read them in this
                // order.
                AppendValue(&in, int32_t(q.points.size()));
                for (const SCPoint& p : q.points) {
                    AppendValue(&in, p.x);
                    AppendValue(&in, p.y);
                }
                for (int32_t v : {q.left, q.top, q.right, q.bottom}) AppendValue(&in, v);
                // The query owns a copy of the points, because the traced set is freed at the end
                // of this round while the comparison runs after the loop.
                queries.push_back(q);
            }
        }
    }
    const Bytes want = RunPythonReference(DEBIAN_PYTHON3, CONTOUR_REFERENCE, "inside", in);
    size_t at = 0, insideSeen = 0;
    for (size_t i = 0; i < queries.size(); ++i) {
        const Query& q = queries[i];
        for (int32_t y = q.top; y <= q.bottom; ++y) {
            for (int32_t x = q.left; x <= q.right; ++x) {
                // The reply holds one signed byte per pixel, row by row in query order. A short
                // reply ends the test here instead of being read past its end.
                ASSERT_LT(at, want.size());
                const int8_t theirs = int8_t(want[at++]);
                const int64_t ours = SCPointInContour(x, y, q.points.data(), int64_t(q.points.size()));
                // OpenCV reports +1 inside and −1 outside, the reverse of SCPointInContour, hence
                // the negation; 0 on the chain is common to both.
                EXPECT_EQ(ours, -theirs) << "contour " << i << " at " << x << "," << y;
                insideSeen += ours < 0;
            }
        }
    }
    EXPECT_EQ(at, want.size());
    // Guards against a run that agrees only because hardly any pixel was inside a contour.
    EXPECT_GT(insideSeen, 50u);
}

// A ring two pixels thick with a dot in its hole, and a separate block.
Picture RingWithDot() {
    Picture p(20, 14);
    p.Fill(2, 2, 11, 11);
    // The order of the fills matters: the 10 × 10 block comes first, this 6 × 6 cut leaves a wall
    // two pixels thick, and the dot is then drawn into the hole.
    p.Fill(4, 4, 9, 9, 0);
    p.Fill(6, 6, 7, 7);
    p.Fill(14, 3, 17, 6);
    return p;
}

// Finds a record by the top left corner of its box, so the tests need not rely on the order of
// records. It gives null when no box matches, which the caller has to check.
const SCContour* WithBox(const SCContour* records, int64_t count, int64_t left, int64_t top) {
    for (int64_t i = 0; i < count; ++i)
        if (records[i].left == left && records[i].top == top) return &records[i];
    return nullptr;
}

TEST(ContourExtras, NestingOfARingWithADot) {
    Picture p = RingWithDot();
    TracedSet s(p);
    ASSERT_EQ(s.set.outerCount, 3);
    ASSERT_EQ(s.set.innerCount, 1);
    ASSERT_EQ(SCBuildContourNesting(&s.set), 0);
    const SCContour* ring = WithBox(s.set.outer, 3, 2, 2);
    const SCContour* dot = WithBox(s.set.outer, 3, 6, 6);
    const SCContour* block = WithBox(s.set.outer, 3, 14, 3);
    const SCContour* hole = &s.set.inner[0];
    ASSERT_TRUE(ring && dot && block);
    // Nesting is not limited to direct children: the dot lies in the hole and is listed under the
    // ring as well. The entries are addresses of the set's own records.
    ASSERT_EQ(ring->outerInsideCount, 1);
    EXPECT_EQ(ring->outerInside[0], dot);
    ASSERT_EQ(ring->innerInsideCount, 1);
    EXPECT_EQ(ring->innerInside[0], hole);
    ASSERT_EQ(hole->outerInsideCount, 1);
    EXPECT_EQ(hole->outerInside[0], dot);
    EXPECT_EQ(hole->innerInsideCount, 0);
    for (const SCContour* c : {dot, block}) EXPECT_EQ(c->outerInsideCount + c->innerInsideCount, 0);
    // Three entries in total: dot in ring, hole in ring, dot in hole.
    EXPECT_EQ(s.set.nestingCount, 3);
    EXPECT_GE(s.set.nestingCapacity, 3);

    // Drawing: inner colour first, outer over it; each first point carries the two counts.
    Bytes rgb(size_t(p.w * p.h * 3), 0);
    const uint8_t outer[3] = {10, 20, 30}, inner[3] = {40, 50, 60}, none[3] = {0, 0, 0};
    SCDrawContours(rgb.data(), p.w, p.h, &s.set, outer, inner);
    // The lambda holds rgb by reference, so after the swap below the same calls read the second
    // image.
    auto pixel = [&](const SCPoint& q) {
        return Bytes(rgb.begin() + (q.y * p.w + q.x) * 3, rgb.begin() + (q.y * p.w + q.x) * 3 + 3);
    };
    // The first point's pixel holds the outer count, the inner count and 255. The ring contains
    // one of each; the hole contains one outer and no inner contour, giving 1, 0, 255. Colours are
    // therefore checked at later points.
    EXPECT_EQ(pixel(ring->points[0]), (Bytes{1, 1, 255}));
    EXPECT_EQ(pixel(hole->points[0]), (Bytes{1, 0, 255}));
    EXPECT_EQ(pixel(dot->points[1]), (Bytes{10, 20, 30}));
    EXPECT_EQ(pixel(hole->points[2]), (Bytes{40, 50, 60}));
    Bytes blank(rgb.size(), 0);
    // An all-zero outer colour leaves the outer contours undrawn, while the inner ones keep their
    // colour and counts.
    SCDrawContours(blank.data(), p.w, p.h, &s.set, none, inner);
    EXPECT_EQ(pixel(ring->points[0]), (Bytes{1, 1, 255}));
    std::swap(blank, rgb);
    EXPECT_EQ(pixel(ring->points[1]), (Bytes{0, 0, 0})) << "outer contours left out";
    EXPECT_EQ(pixel(hole->points[0]), (Bytes{1, 0, 255}));

    // Clearing keeps buffers and capacities, and a set without contours leaves the nesting buffer.
    SCContour** nesting = s.set.nesting;
    EXPECT_EQ(SCClearContourSet(&s.set), 0);
    EXPECT_EQ(s.set.outerCount + s.set.innerCount + s.set.pointsInUse + s.set.nestingCount, 0);
    EXPECT_EQ(s.set.outerCapacity, 64);
    EXPECT_EQ(SCBuildContourNesting(&s.set), 0);
    EXPECT_EQ(s.set.nesting, nesting);
    // A cleared set can be traced into again without another SCInitContourSet.
    EXPECT_EQ(SCTraceContours(p.pixels.data(), p.w, p.h, true, &s.set), 0);
    EXPECT_EQ(s.set.outerCount, 3);
}

TEST(ContourExtras, StatisticsText) {
    SCContourSet set{};
    ASSERT_EQ(SCInitContourSet(&set, 65536, 1024, 1024), 0);
    // A record takes 120 bytes with 64-bit pointers, so 1024 of them are 120 KB; 65536 points of 8
    // bytes are 512 KB, and 120 + 120 + 512 = 752.
    const std::string want =
        "Outer contour size/capacity: 0 / 1024 (120 KB)\n"
        "Inner contour size/capacity: 0 / 1024 (120 KB)\n"
        "Point buffer size/capacity: 0 / 65536 (512 KB)\n"
        "Total structure capacity: 752 KB";
    char text[400];
    EXPECT_EQ(SCFormatContourStats(&set, text, sizeof text), int64_t(want.size()));
    EXPECT_EQ(std::string(text), want);
    std::memset(text, 'x', sizeof text);
    // Size 10 leaves room for 9 characters and the terminator, and the byte after them must stay
    // untouched.
    EXPECT_EQ(SCFormatContourStats(&set, text, 10), 10);
    EXPECT_EQ(std::string(text), want.substr(0, 9));
    EXPECT_EQ(text[10], 'x');
    EXPECT_EQ(SCFormatContourStats(&set, text, int64_t(want.size()) + 1), int64_t(want.size()));
    // One byte too small: the last character is cut, yet the result equals that of the call above,
    // so the return value alone does not reveal this cut.
    EXPECT_EQ(SCFormatContourStats(&set, text, int64_t(want.size())), int64_t(want.size()));
    EXPECT_EQ(std::string(text), want.substr(0, want.size() - 1));
    EXPECT_EQ(SCFormatContourStats(&set, text, 0), int64_t(want.size()));
    SCFreeContourSet(&set);
}

TEST(ContourExtras, TraceBoundary) {
    struct Case {
        const char* name;
        int64_t x0, y0, x1, y1;  // the filled block
        int64_t x, y;            // start
        int32_t direction;
        // A 3 × 3 square has 8 boundary pixels and the closing return makes 9; two pixels give 3;
        // an isolated pixel has no return and gives 1.
        int64_t result;
    } cases[] = {
        {"3 x 3 square", 2, 2, 4, 4, 2, 2, 1, 9},
        {"two pixels", 3, 3, 4, 3, 3, 3, 1, 3},
        {"isolated pixel", 5, 5, 5, 5, 5, 5, 1, 1},
        {"object above the start", 2, 2, 4, 4, 3, 3, 1, -4005},
        {"object below the start", 2, 2, 4, 4, 3, 3, 5, -4005},
        {"background start", 2, 2, 4, 4, 0, 0, 1, 0},
        {"square at the mask's corner", 0, 0, 2, 2, 0, 0, 1, 9},
        {"lower boundary", 0, 0, 2, 2, 0, 2, 5, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture m(8, 8);
        m.Fill(c.x0, c.y0, c.x1, c.y1);
        SCPoint* list = nullptr;
        // The count starts at 77 so that the checks show it being reset on refused and background
        // starts too.
        int64_t count = 77, capacity = 0;
        EXPECT_EQ(
            SCTraceBoundary(c.x, c.y, m.pixels.data(), m.w, m.h, c.direction, &list, &count, &capacity, true),
            c.result);
        // The capacity holds for every row, refused starts included, so there is a list to free
        // each time.
        EXPECT_EQ(capacity, 65536);
        EXPECT_EQ(count, c.result > 0 ? c.result : 0);
        if (c.result > 0) {
            EXPECT_EQ(list[0].x, c.x);
            EXPECT_EQ(list[count - 1].x, c.x);
            EXPECT_EQ(list[count - 1].y, c.y);
        }
        FreeMemory(list);
    }
    // Without growth: a full list keeps the points written; no list at all is full at once.
    Picture m(8, 8);
    m.Fill(2, 2, 4, 4);
    SCPoint small[4];
    SCPoint* list = small;
    int64_t count = 0, capacity = 4;
    // The chain needs 9 places and the list has 4. Growth has to stay off here, since an array on
    // the stack cannot be extended.
    EXPECT_EQ(SCTraceBoundary(2, 2, m.pixels.data(), 8, 8, 1, &list, &count, &capacity, false), -4001);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(list, small);
    EXPECT_EQ(small[1].x, 3);
    SCPoint* none = nullptr;
    capacity = 0;
    EXPECT_EQ(SCTraceBoundary(2, 2, m.pixels.data(), 8, 8, 1, &none, &count, &capacity, false), -4001);
    EXPECT_EQ(count, 0);
    // Growth past a full list keeps the points already there.
    SCPoint* grown = static_cast<SCPoint*>(AllocateMemory(nullptr, 2 * sizeof(SCPoint), 0));
    capacity = 2;
    EXPECT_EQ(SCTraceBoundary(2, 2, m.pixels.data(), 8, 8, 1, &grown, &count, &capacity, true), 9);
    // A single growth step of 65536 is enough for the 9 points, and the point written at index 1
    // before it must survive.
    EXPECT_EQ(capacity, 2 + 65536);
    EXPECT_EQ(grown[1].x, 3);
    FreeMemory(grown);
    EXPECT_EQ(SCTraceBoundary(2, 2, m.pixels.data(), 8, 8, 1, nullptr, &count, &capacity, true), -4003);
    EXPECT_EQ(SCTraceBoundary(2, 2, m.pixels.data(), 8, 8, 1, &list, nullptr, &capacity, true), -4003);
    EXPECT_EQ(SCTraceBoundary(2, 2, m.pixels.data(), 8, 8, 1, &list, &count, nullptr, true), -4003);
}

}  // namespace
