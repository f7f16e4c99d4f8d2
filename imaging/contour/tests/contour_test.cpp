// Contour sets: the worked cases of tracing, filtering and removal, and the outer and inner contours of
// random masks against OpenCV's findContours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "DebugWord.h"
#include "PythonReference.h"
#include "TempDir.h"
#include "contour/SCSketchContour.h"

namespace {

// Tests tracing, filtering, removal and logging on drawn masks, then compares random masks with
// OpenCV. Mask owns the pixels, Set owns an initialised contour set and frees it, and the helper
// Trace joins the two while checking that the mask comes back unchanged. Capacities are chosen to
// the exact point or record, so that a buffer fills at a known contour and the result, the kept
// records and the log can be predicted. The log test handles a bare contour set itself because one
// of its rows expects initialisation to fail.
class Mask {
  public:
    Mask(int64_t w, int64_t h) : w_(w), h_(h), pixels_(size_t(w * h), 0) {}
    void Set(int64_t x, int64_t y, uint8_t v = 255) { pixels_[size_t(y * w_ + x)] = v; }
    void Fill(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t v = 255) {
        for (int64_t y = y0; y <= y1; ++y)
            for (int64_t x = x0; x <= x1; ++x) Set(x, y, v);
    }
    uint8_t* data() { return pixels_.data(); }
    const Bytes& bytes() const { return pixels_; }
    int64_t w() const { return w_; }
    int64_t h() const { return h_; }

  private:
    int64_t w_, h_;
    Bytes pixels_;
};

// The records argument sizes the outer and the inner array alike. Tests that need different sizes
// call SCInitContourSet themselves.
class Set {
  public:
    explicit Set(int64_t points = 4096, int64_t records = 64) {
        EXPECT_EQ(SCInitContourSet(&set, points, records, records), 0);
    }
    ~Set() { SCFreeContourSet(&set); }
    SCContourSet set{};
};

// Traces `mask` and checks it comes back unchanged.
int64_t Trace(Mask& mask, Set& s, bool growth = true) {
    // SCTraceContours takes the mask without const, so a copy made before the pass is what shows
    // that the pixels are as they were.
    const Bytes before = mask.bytes();
    const int64_t r = SCTraceContours(mask.data(), mask.w(), mask.h(), growth, &s.set);
    EXPECT_EQ(mask.bytes(), before);
    return r;
}

TEST(ContourTrace, WorkedCases) {
    // The counts can be worked out by hand. A line of 5 is walked out and back with each end once,
    // 2 · 5 − 2 = 8. The foot under a line of 35 adds one point, 35 + 33 + 1 = 69. Around a 2 × 2
    // hole the chain cuts the four corners of the surrounding 12 pixels, leaving 8. The one-pixel
    // ring encloses a hole but gets no inner record.
    struct Case {
        const char* name;
        int64_t w, h;
        void (*draw)(Mask&);
        std::vector<int64_t> outerCounts, innerCounts;
    } cases[] = {
        {"empty", 8, 6, [](Mask&) {}, {}, {}},
        {"height 2", 8, 2, [](Mask& m) { m.Fill(0, 0, 7, 1); }, {}, {}},
        {"width 1", 1, 8, [](Mask& m) { m.Fill(0, 0, 0, 7); }, {}, {}},
        {"single pixel", 5, 5, [](Mask& m) { m.Set(2, 2); }, {1}, {}},
        {"filled 3 × 3", 7, 7, [](Mask& m) { m.Fill(2, 2, 4, 4); }, {8}, {}},
        {"ring one pixel thick", 9, 9, [](Mask& m) { m.Fill(2, 2, 6, 6), m.Fill(3, 3, 5, 5, 0); }, {16}, {}},
        {"6 × 6 with a 2 × 2 hole",
         10,
         10,
         [](Mask& m) { m.Fill(2, 2, 7, 7), m.Fill(4, 4, 5, 5, 0); },
         {20},
         {8}},
        {"line of 5", 9, 5, [](Mask& m) { m.Fill(2, 2, 6, 2); }, {8}, {}},
        {"touching the edge", 5, 5, [](Mask& m) { m.Fill(0, 0, 4, 4); }, {8}, {}},
        {"line of 35 with a foot", 40, 5, [](Mask& m) { m.Fill(2, 1, 36, 1), m.Set(2, 2); }, {69}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mask mask(c.w, c.h);
        c.draw(mask);
        Set s;
        ASSERT_EQ(Trace(mask, s), 0);
        std::vector<int64_t> outer, inner;
        for (int64_t i = 0; i < s.set.outerCount; ++i) outer.push_back(s.set.outer[i].pointCount);
        for (int64_t i = 0; i < s.set.innerCount; ++i) inner.push_back(s.set.inner[i].pointCount);
        EXPECT_EQ(outer, c.outerCounts);
        EXPECT_EQ(inner, c.innerCounts);
        for (int64_t i = 0; i < s.set.outerCount; ++i) {
            const SCContour& r = s.set.outer[i];
            // Points never lie on the outermost rows or columns. That is why a completely filled 5
            // × 5 mask gives only the 8 boundary points of its middle 3 × 3, and why masks of
            // height 2 or width 1 give nothing.
            for (int64_t k = 0; k < r.pointCount; ++k) {
                EXPECT_GE(r.points[k].x, 1);
                EXPECT_GE(r.points[k].y, 1);
                EXPECT_LT(r.points[k].x, c.w - 1);
                EXPECT_LT(r.points[k].y, c.h - 1);
            }
        }
    }
}

TEST(ContourTrace, StartsAndRecords) {
    Mask square(7, 7);
    square.Fill(2, 2, 4, 4);
    Set s;
    ASSERT_EQ(Trace(square, s), 0);
    const SCContour& c = s.set.outer[0];
    EXPECT_EQ(c.kind, kSCOuter);
    EXPECT_EQ(std::make_pair(c.points[0].x, c.points[0].y), std::make_pair(2, 2));
    EXPECT_EQ(std::make_pair(c.points[1].x, c.points[1].y), std::make_pair(3, 2));  // east along the top row
    // Width and height count pixels, so columns 2 to 4 make 4 − 2 + 1 = 3, and the centre is (2 +
    // 4) / 2 = 3.
    EXPECT_EQ(
        std::vector<int64_t>({c.left, c.right, c.top, c.bottom, c.centreX, c.centreY, c.width, c.height}),
        std::vector<int64_t>({2, 4, 2, 4, 3, 3, 3, 3}));
    // The closing return to the start is not kept in the set: 8 points stay in use, not 9.
    EXPECT_EQ(s.set.pointsInUse, 8);

    Mask holed(10, 10);
    holed.Fill(2, 2, 7, 7);
    holed.Fill(4, 4, 5, 5, 0);
    Set h;
    ASSERT_EQ(Trace(holed, h), 0);
    ASSERT_EQ(h.set.innerCount, 1);
    EXPECT_EQ(h.set.inner[0].kind, kSCInner);
    // An inner contour runs on object pixels around the hole. Its start (4, 3) is the pixel
    // directly above the hole's top left pixel (4, 4).
    EXPECT_EQ(std::make_pair(h.set.inner[0].points[0].x, h.set.inner[0].points[0].y), std::make_pair(4, 3));

    Mask dot(5, 5);
    // The x and y differ so that swapped coordinates would show in the centre.
    dot.Set(2, 3);
    Set d;
    ASSERT_EQ(Trace(dot, d), 0);
    EXPECT_EQ(std::vector<int64_t>({d.set.outer[0].width, d.set.outer[0].height, d.set.outer[0].centreX,
                                    d.set.outer[0].centreY}),
              std::vector<int64_t>({1, 1, 2, 3}));
}

TEST(ContourTrace, FullBuffers) {
    Mask two(20, 8);
    two.Fill(2, 2, 4, 4);
    two.Fill(10, 2, 16, 5);
    // Room for the first contour's 8 points and its closing point only: the second stops the pass.
    Set small(9);
    EXPECT_EQ(Trace(two, small, false), -1);
    // The contour finished before the buffer ran out stays in the set although the pass returns
    // −1.
    EXPECT_EQ(small.set.outerCount, 1);
    // With growth the point buffer grows and the records follow it.
    Set grown(9);
    EXPECT_EQ(Trace(two, grown, true), 0);
    EXPECT_EQ(grown.set.outerCount, 2);
    EXPECT_GE(grown.set.pointCapacity, 9 + 65536);
    // Records point into the shared point buffer, so they must be set again when growth moves it.
    // The second contour begins at 8, directly after the first, in the place its closing point had
    // taken.
    EXPECT_EQ(grown.set.outer[0].points, grown.set.points);
    EXPECT_EQ(grown.set.outer[1].points, grown.set.points + 8);
    // One outer record without growth: the append refuses the second and stops the pass.
    Set oneRecord(4096, 1);
    EXPECT_EQ(Trace(two, oneRecord, false), -1);
    EXPECT_EQ(oneRecord.set.outerCount, 1);
    Set records(4096, 1);
    EXPECT_EQ(Trace(two, records, true), 0);
    EXPECT_EQ(records.set.outerCount, 2);
    // Record arrays grow in steps of 1024: 1 + 1024.
    EXPECT_EQ(records.set.outerCapacity, 1025);
}

// One size range serves width and height of outer and inner contours alike. The drop window is
// ordered top, bottom, left, right, as in the parameter list of SCTraceContoursFiltered.
struct Filter {
    int64_t minPoints, maxPoints, minSize, maxSize, drop[4];
};

std::vector<int64_t> Filtered(Mask& mask, const Filter& f) {
    Set s;
    const Bytes before = mask.bytes();
    // The keep window covers the whole mask and growth is off, so only the point, size and drop
    // limits decide, and the default capacities of Set must suffice.
    const int64_t r = SCTraceContoursFiltered(mask.data(), mask.w(), mask.h(), false, &s.set, f.minPoints,
                                              f.maxPoints, f.minSize, f.maxSize, f.minSize, f.maxSize,
                                              f.minSize, f.maxSize, f.minSize, f.maxSize, 0, mask.h(), 0,
                                              mask.w(), f.drop[0], f.drop[1], f.drop[2], f.drop[3]);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(mask.bytes(), before);
    std::vector<int64_t> counts;
    for (int64_t i = 0; i < s.set.outerCount; ++i) counts.push_back(s.set.outer[i].pointCount);
    return counts;
}

TEST(ContourTrace, FilteredPass) {
    // Lines with a foot: 2n − 1 points (69, 71, 599, 601).
    Mask lines(320, 20);
    const int64_t lengths[] = {35, 36, 300, 301};
    for (int64_t i = 0; i < 4; ++i) {
        // Lines start every 4 rows, which leaves two empty rows below each foot and keeps the
        // objects apart under 8-connectivity.
        lines.Fill(2, 2 + 4 * i, 1 + lengths[i], 2 + 4 * i);
        lines.Set(2, 3 + 4 * i);
    }
    // Limits of 70 and 600 fall just between the lines' counts: 69 and 601 go, 71 and 599 stay.
    const Filter counts{70, 600, 0, 0, {-1, -1, -1, -1}};
    EXPECT_EQ(Filtered(lines, counts), (std::vector<int64_t>{71, 599}));
    // A maximum of 0 switches the whole count test off, the minimum included, so the line with 69
    // points is kept despite the 70.
    const Filter any{70, 0, 0, 0, {-1, -1, -1, -1}};
    EXPECT_EQ(Filtered(lines, any), (std::vector<int64_t>{69, 71, 599, 601}));

    // With both size tests on, the height decides.
    Mask wide(260, 260);
    wide.Fill(5, 5, 204, 54);       // 200 × 50
    wide.Fill(5, 60, 54, 259 - 2);  // 50 × 198
    // The first block is 200 wide, beyond 120, but its height of 50 is in range and it stays. The
    // second has a fitting width of 50 and is dropped for its height of 198.
    const Filter sizes{0, 0, 20, 120, {-1, -1, -1, -1}};
    const std::vector<int64_t> kept = Filtered(wide, sizes);
    EXPECT_EQ(kept, (std::vector<int64_t>{2 * (200 + 50) - 4}));

    // The drop window: wholly inside is dropped; one pixel beyond on any side is kept.
    Mask boxes(60, 60);
    boxes.Fill(20, 20, 25, 25);  // inside 10..40
    boxes.Fill(9, 30, 14, 35);   // one column left of it
    boxes.Fill(35, 36, 40, 41);  // one row below it
    // The window spans rows and columns 10 to 40. The second box begins in column 9 and the third
    // ends in row 41, so each reaches one pixel out and is kept.
    const Filter drop{0, 0, 0, 0, {10, 40, 10, 40}};
    EXPECT_EQ(Filtered(boxes, drop).size(), 2u);
    // Limits of −1 turn the drop window off, and all three boxes remain.
    const Filter noDrop{0, 0, 0, 0, {-1, -1, -1, -1}};
    EXPECT_EQ(Filtered(boxes, noDrop).size(), 3u);
}

TEST(ContourTrace, LogLines) {
    // Two squares (the second starts at 10, 2), or a 6 × 6 square with a 2 × 2 hole (the inner trace starts
    // at 4, 3); capacities that stop the pass, and the lines "[SCSketchContour.cpp:N] Warning! #K Buffer is
    // full." (level 2: only at debug word 2) and then "[SCSketchContour.cpp:N] Error! ..." (level 1).
    struct Capacity {
        // Point capacities of 9 and 21 hold the first contour, 8 or 20 points, and its closing
        // point, so the next trace is the one that fails. The same record overflow appears with a
        // small and a large point buffer because the error number differs between them.
        int64_t points, outer, inner;
    };
    struct Case {
        const char* name;
        bool holed, filtered;
        Capacity capacity;
        uint32_t word;
        const char *warning, *error;
    } cases[] = {
        {"points full, outer", false, false, {9, 4, 4}, 2, "#3921", "#3658 Stop at (10, 2)"},
        {"points full, outer, word 1", false, false, {9, 4, 4}, 1, "#3921", "#3658 Stop at (10, 2)"},
        {"points full, inner", true, false, {21, 4, 4}, 2, "#3921", "#4119 Stop at (4, 3)"},
        {"outer records full, few points", false, false, {100, 1, 1}, 2, "#3145", "#2758 Stop at (10, 2)"},
        {"outer records full", false, false, {4096, 1, 1}, 2, "#3145", "#4866 Stop at (10, 2)"},
        {"outer records full, word 1", false, false, {4096, 1, 1}, 1, "#3145", "#4866 Stop at (10, 2)"},
        {"inner records full, few points", true, false, {99, 4, 0}, 2, "#3146", "#6592 Stop at (4, 3)"},
        {"inner records full", true, false, {4096, 4, 0}, 2, "#3146", "#7281 Stop at (4, 3)"},
        {"filtered, points full, outer", false, true, {9, 4, 4}, 2, "#3921", "#3659 Stop at (10, 2)"},
        {"filtered, points full, inner", true, true, {21, 4, 4}, 2, "#3921", "#3795 Stop at (4, 3)"},
        {"no memory", false, false, {int64_t{1} << 40, 4, 4}, 2, "", "Allocate memory failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Each case logs into a fresh directory, so it reads only its own lines. The word is
        // declared after the directory and is therefore destroyed first, while the directory still
        // exists.
        ScopedDebugWord word(c.word, dir.path().c_str());
        Mask mask(c.holed ? 10 : 20, c.holed ? 10 : 8);
        if (c.holed) {
            mask.Fill(2, 2, 7, 7);
            mask.Fill(4, 4, 5, 5, 0);
        } else {
            mask.Fill(2, 2, 4, 4);
            mask.Fill(10, 2, 16, 5);
        }
        SCContourSet set{};
        const int64_t init = SCInitContourSet(&set, c.capacity.points, c.capacity.outer, c.capacity.inner);
        // Only the "no memory" row exceeds 4096: 2^40 points of 8 bytes are 8 TiB, which the
        // allocation is expected to refuse.
        if (c.capacity.points > 4096) {
            EXPECT_EQ(init, -4001);
            EXPECT_EQ(set.outer, nullptr);
        } else {
            ASSERT_EQ(init, 0);
            const int64_t w = mask.w(), h = mask.h();
            // Zero limits, a keep window over the whole mask and a drop window of −1 disable every
            // filter, so both passes meet the same contours and differ only in the error number.
            const int64_t r = c.filtered
                                  ? SCTraceContoursFiltered(mask.data(), w, h, false, &set, 0, 0, 0, 0, 0, 0,
                                                            0, 0, 0, 0, 0, h, 0, w, -1, -1, -1, -1)
                                  : SCTraceContours(mask.data(), w, h, false, &set);
            EXPECT_EQ(r, -1);
        }
        SCFreeContourSet(&set);
        const std::string log = ReadFile(dir.file("DebugLog.Log"));
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
            // Only the text after the "[SCSketchContour.cpp:N] " prefix is compared, so the N may
            // change freely. If the prefix is found only in a later line, or nowhere, open is not
            // below end and the current line is skipped.
            const size_t open = log.find("[SCSketchContour.cpp:", at);
            const size_t text = open < end ? log.find("] ", open) + 2 : end;
            if (text < end) lines.push_back(log.substr(text, end - text));
        }
        std::vector<std::string> expected;
        // The warning is expected only at word 2, and the row without a warning text expects the
        // error alone.
        if (*c.warning != '\0' && c.word >= 2)
            expected.push_back(std::string("Warning! ") + c.warning + " Buffer is full.");
        expected.push_back(std::string("Error! ") + c.error);
        // Comparing whole lists also catches extra lines and an error logged before its warning.
        EXPECT_EQ(lines, expected) << log;
    }
}

TEST(ContourSet, RemoveAndBounds) {
    Mask three(30, 6);
    three.Fill(2, 2, 3, 3);
    three.Fill(10, 2, 12, 3);
    three.Fill(20, 2, 23, 3);
    Set s;
    ASSERT_EQ(Trace(three, s), 0);
    ASSERT_EQ(s.set.outerCount, 3);
    // A copy, not a reference, because the removals below rewrite the array it comes from.
    const SCContour third = s.set.outer[2];
    EXPECT_EQ(SCRemoveContour(kSCOuter, 0, nullptr, &s.set), 0);
    EXPECT_EQ(s.set.outerCount, 2);
    // Removal fills the gap with the last record, so the order of the remaining contours is not
    // kept.
    EXPECT_EQ(s.set.outer[0].left, third.left);
    // A non-null record takes precedence over the index: index 0 is passed, yet outer[1] goes and
    // outer[0] stays.
    EXPECT_EQ(SCRemoveContour(kSCOuter, 0, &s.set.outer[1], &s.set), 0);
    EXPECT_EQ(s.set.outerCount, 1);
    EXPECT_EQ(s.set.outer[0].left, third.left);
    // Removal frees no points; the chains of all three blocks, 4 + 6 + 8 = 18, still count as in
    // use.
    EXPECT_EQ(s.set.pointsInUse, 4 + 6 + 8);
    EXPECT_EQ(SCRemoveContour(kSCInner, 0, nullptr, &s.set), 0);  // empty: nothing happens
    EXPECT_EQ(s.set.innerCount, 0);

    const SCPoint points[] = {{5, 7}, {2, 9}, {8, 1}};
    int64_t l, r, t, b;
    SCContourBounds(points, 3, &l, &r, &t, &b);
    EXPECT_EQ(std::vector<int64_t>({l, r, t, b}), std::vector<int64_t>({2, 8, 1, 9}));
}

using PointSet = std::set<std::pair<int32_t, int32_t>>;

// Reads a contour count, then for each contour its point count and x and y pairs, all 32-bit, and
// moves the shared position on for the next call. Sets drop order and repeats, so a line walked
// out and back compares by its distinct pixels.
std::vector<PointSet> ReadContours(const Bytes& out, size_t* at) {
    auto next = [&] {
        int32_t v = 0;
        // Past the end the value is 0 but the position still advances, so a short reply shows up
        // in the final size check.
        if (*at + 4 <= out.size()) std::memcpy(&v, out.data() + *at, 4);
        *at += 4;
        return v;
    };
    std::vector<PointSet> list(static_cast<size_t>(next()));
    for (PointSet& s : list) {
        const int32_t n = next();
        for (int32_t k = 0; k < n; ++k) {
            const int32_t x = next();
            s.insert({x, next()});
        }
    }
    return list;
}

TEST(ContourTrace, AgreesWithOpenCV) {
    std::mt19937 gen(17);
    std::vector<Mask> masks;
    Bytes in;
    for (int i = 0; i < 30; ++i) {
        Mask m(8 + int64_t(gen() % 70), 8 + int64_t(gen() % 60));
        // Every third mask is noise of 10 to 69 percent with values from 1 to 255, since any
        // non-zero byte is object; the rest are blocks with every third one erasing. The outermost
        // rows and columns stay empty, because the tracer ignores them.
        if (i % 3 == 0) {
            // Noise.
            const unsigned density = 10 + gen() % 60;
            for (int64_t y = 1; y + 1 < m.h(); ++y)
                for (int64_t x = 1; x + 1 < m.w(); ++x)
                    if (gen() % 100 < density) m.Set(x, y, uint8_t(1 + gen() % 255));
        } else {
            // Blocks with holes cut into them.
            for (int k = 0; k < 6; ++k) {
                const int64_t x0 = 1 + int64_t(gen() % uint64_t(m.w() - 2)),
                              y0 = 1 + int64_t(gen() % uint64_t(m.h() - 2));
                const int64_t x1 = std::min<int64_t>(m.w() - 2, x0 + int64_t(gen() % 20));
                const int64_t y1 = std::min<int64_t>(m.h() - 2, y0 + int64_t(gen() % 20));
                m.Fill(x0, y0, x1, y1, k % 3 == 2 ? 0 : 255);
            }
        }
        AppendValue(&in, uint32_t(m.w()));
        AppendValue(&in, uint32_t(m.h()));
        in.insert(in.end(), m.bytes().begin(), m.bytes().end());
        masks.push_back(m);
    }
    const Bytes out = RunPythonReference(DEBIAN_PYTHON3, CONTOUR_REFERENCE, "contours", in);
    ASSERT_FALSE(out.empty()) << "the reference did not run";
    size_t at = 0;
    int innerSeen = 0;
    for (size_t i = 0; i < masks.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "mask " << i);
        // The two initialisers run from left to right, so the outer contours are read before the
        // holes, as the reply has them.
        const std::vector<PointSet> outer = ReadContours(out, &at), holes = ReadContours(out, &at);
        // Only 16 records are reserved, so masks with more contours also take the growth path.
        Set s(masks[i].w() * masks[i].h(), 16);
        ASSERT_EQ(Trace(masks[i], s), 0);
        // A multiset ignores the order of contours but still compares how many there are.
        std::multiset<PointSet> ours, theirs(outer.begin(), outer.end());
        for (int64_t k = 0; k < s.set.outerCount; ++k) {
            const SCContour& c = s.set.outer[k];
            PointSet p;
            for (int64_t j = 0; j < c.pointCount; ++j) p.insert({c.points[j].x, c.points[j].y});
            ours.insert(p);
        }
        EXPECT_EQ(ours, theirs);
        for (int64_t k = 0; k < s.set.innerCount; ++k) {
            const SCContour& c = s.set.inner[k];
            PointSet p;
            for (int64_t j = 0; j < c.pointCount; ++j) p.insert({c.points[j].x, c.points[j].y});
            // Inner contours are checked one way only: each must be among OpenCV's holes, but a
            // hole without an inner record is accepted, as with the one-pixel ring above.
            EXPECT_NE(std::find(holes.begin(), holes.end(), p), holes.end()) << "inner contour " << k;
            ++innerSeen;
        }
    }
    EXPECT_EQ(at, out.size());
    // Without a minimum, the one-way check would also pass if no inner contour were found.
    EXPECT_GT(innerSeen, 5);
}

}  // namespace
