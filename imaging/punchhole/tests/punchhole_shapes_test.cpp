// Shape fits, the classifier's rules and the repair on hand-made masks and images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Memory.h"
#include "punchhole/PHRPunchHole.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Templates {
  public:
    explicit Templates(int32_t w) { EXPECT_EQ(PHRBuildHoleTemplates(&table, w), 0); }
    ~Templates() { PHRFreeHoleTemplates(&table); }
    HoleTemplateTable table{};
};

TEST(PunchHoleTemplates, CountsAnchorsAndOffsets) {
    const int32_t w = 400;
    Templates t(w);
    struct Case {
        int32_t d;
        int kind;
        int32_t count;
    } cases[] = {{20, kRingWhole, 160}, {20, kDiscWhole, 316}, {20, kRingUpper, 80},
                 {20, kDiscUpper, 158}, {90, kRingWhole, 832}, {90, kDiscWhole, 6376}};
    for (const Case& c : cases)
        EXPECT_EQ(t.table.entry[c.d][c.kind].count, c.count) << c.d << " kind " << c.kind;
    int64_t total = 0;
    for (int32_t d = 0; d <= 90; ++d) {
        for (int kind = 0; kind < kTemplateKinds; ++kind) {
            const HoleTemplate& h = t.table.entry[d][kind];
            total += h.count;
            if (d < 20) {
                EXPECT_EQ(h.count, 0);
            }
            const bool low =
                kind == kRingLower || kind == kRingRight || kind == kDiscLower || kind == kDiscRight;
            for (int32_t i = 0; i < h.count; ++i) {
                const int32_t dx = h.points[2 * i], dy = h.points[2 * i + 1];
                EXPECT_EQ(h.offsets[i], dy * w + dx);
                if (low) {
                    EXPECT_LE(dx, 0);
                    EXPECT_LE(dy, 0);
                } else {
                    EXPECT_GE(dx, 0);
                    EXPECT_GE(dy, 0);
                }
            }
        }
    }
    EXPECT_EQ(total, 686059);
    // Odd diameters: the middle row belongs to both halves.
    EXPECT_EQ(t.table.entry[21][kDiscUpper].count + t.table.entry[21][kDiscLower].count -
                  t.table.entry[21][kDiscWhole].count,
              21);
}

// A w × h mask and a flat gray image with rings and slot outlines set in the mask.
struct Board {
    Board(int32_t width, int32_t height)
        : w(width), h(height), mask(size_t(w * h), 0), gray(size_t(w * h), 200), t(w) {}
    PHRImage Image() { return {mask.data(), gray.data(), w, h, &t.table}; }
    // A ring of diameter d at (x, y), the first `share` of its pixels in 1/1000.
    void Ring(int32_t x, int32_t y, int32_t d, int share) {
        const HoleTemplate& ring = t.table.entry[d][kRingWhole];
        for (int32_t i = 0; i < ring.count; ++i)
            if (i * 1000 < share * ring.count) mask[size_t(y * w + x + ring.offsets[i])] |= 1;
    }
    // The outline of a slot over the inclusive box: two half rings of the smaller side and straight sides 3
    // pixels wide.
    void Slot(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        const bool lying = x1 - x0 >= y1 - y0;
        const int32_t d = lying ? y1 - y0 + 1 : x1 - x0 + 1, q = (d + 1) >> 1;
        const HoleTemplate& first = t.table.entry[d][lying ? kRingLeft : kRingUpper];
        const HoleTemplate& second = t.table.entry[d][lying ? kRingRight : kRingLower];
        for (int32_t i = 0; i < first.count; ++i) mask[size_t(y0 * w + x0 + first.offsets[i])] |= 1;
        for (int32_t i = 0; i < second.count; ++i) mask[size_t(y1 * w + x1 + second.offsets[i])] |= 1;
        for (int32_t k = 0; k < 3; ++k) {
            for (int32_t x = x0 + q; lying && x <= x1 - q; ++x)
                mask[size_t((y0 + k) * w + x)] |= 1, mask[size_t((y1 - k) * w + x)] |= 1;
            for (int32_t y = y0 + q; !lying && y <= y1 - q; ++y)
                mask[size_t(y * w + x0 + k)] |= 1, mask[size_t(y * w + x1 - k)] |= 1;
        }
    }
    int32_t w, h;
    Bytes mask, gray;
    Templates t;
};

TEST(PunchHoleShapes, CircleScores) {
    Board b(200, 200);
    b.Ring(50, 50, 40, 1000);
    const PHRImage im = b.Image();
    EXPECT_EQ(PHRCircleScore(50, 50, 40, im, 512, 1024, 1382, 1638), 1382);  // ring full, inside empty
    // Exactly half the ring passes the 512 test; a pixel less does not.
    Board half(200, 200);
    const HoleTemplate& ring = half.t.table.entry[40][kRingWhole];
    for (int32_t i = 0; i < ring.count / 2; ++i) half.mask[size_t(50 * 200 + 50 + ring.offsets[i])] = 1;
    ASSERT_EQ(ring.count % 2, 0);
    EXPECT_GT(PHRCircleScore(50, 50, 40, half.Image(), 512, 1024, 1024, 1024), 0);
    half.mask[size_t(50 * 200 + 50 + ring.offsets[0])] = 0;
    EXPECT_EQ(PHRCircleScore(50, 50, 40, half.Image(), 512, 1024, 1024, 1024), 0);
    // The fit finds the ring's place and diameter from a rough contour box.
    HoleCandidate fit{};
    EXPECT_EQ(PHRFitCircle({52, 48, 88, 91, 0}, 30, 80, im, 1382, 1638, &fit), 1382);
    EXPECT_EQ(std::vector<int32_t>({fit.left, fit.top, fit.right, fit.bottom}),
              std::vector<int32_t>({50, 50, 89, 89}));
    // At the page corner the window is clipped.
    Board corner(200, 200);
    corner.Ring(0, 0, 40, 1000);
    EXPECT_EQ(PHRFitCircle({0, 0, 39, 39, 0}, 30, 80, corner.Image(), 1382, 1638, &fit), 1382);
    EXPECT_EQ(fit.left, 0);
    EXPECT_EQ(fit.top, 0);
}

TEST(PunchHoleHelpers, DrawingMaskBitsAndStraightContours) {
    Templates t(120);
    std::vector<uint8_t> picture(120 * 100 * 3, 0);
    auto painted = [&](uint8_t r, uint8_t g, uint8_t b) {
        int n = 0;
        for (size_t i = 0; i < picture.size(); i += 3)
            n += picture[i] == r && picture[i + 1] == g && picture[i + 2] == b;
        return n;
    };
    PHRDrawCircle(picture.data(), 120, 100, {10, 10, 49, 49, 0}, t.table, 300, -5, 128);
    EXPECT_EQ(painted(255, 0, 128), t.table.entry[40][kRingWhole].count);
    PHRDrawSquare(picture.data(), 120, 100, {60, 10, 99, 39, 0}, 1, 2, 3);
    EXPECT_EQ(painted(1, 2, 3), 40 * 30 - 34 * 24);
    // At the picture's edge the outline is clipped.
    PHRDrawSquare(picture.data(), 120, 100, {100, 80, 129, 109, 0}, 4, 5, 6);
    EXPECT_EQ(painted(4, 5, 6), 20 * 20 - 17 * 17);
    std::fill(picture.begin(), picture.end(), 0);
    const DoubleHoleCandidate pair{10, 10, 49, 49, 10, 35, 49, 74, 0};
    PHRDrawDoublePunch(picture.data(), 120, 100, pair, t.table, 9, 9, 9);
    EXPECT_GT(painted(9, 9, 9), t.table.entry[40][kRingWhole].count);
    EXPECT_EQ(picture[size_t((49 * 120 + 30) * 3)], 0);  // a ring pixel of the first inside the second disc
    PHRDrawEllipse(picture.data(), 120, 100, {60, 50, 109, 79, 0}, t.table, 7, 7, 7);
    EXPECT_EQ(picture[size_t((50 * 120 + 85) * 3)], 7);  // the straight top side
    EXPECT_EQ(picture[size_t((65 * 120 + 85) * 3)], 0);  // the inside

    Bytes mask(120 * 100, 1);
    PHRSetMaskBits(mask.data(), 120, {5, 5, 9, 7, 0}, 6);
    PHRClearMaskBits(mask.data(), 120, {5, 5, 9, 5, 0}, 2);
    EXPECT_EQ(mask[size_t(5 * 120 + 5)], 5);
    EXPECT_EQ(mask[size_t(7 * 120 + 9)], 7);
    EXPECT_EQ(mask[size_t(8 * 120 + 9)], 1);

    std::vector<SCPoint> line, square;
    for (int32_t x = 0; x < 20; ++x) line.push_back({x, 3});
    for (int32_t x = 18; x > 0; --x) line.push_back({x, 3});
    const SCPoint ring[] = {{2, 2}, {3, 2}, {4, 2}, {4, 3}, {4, 4}, {3, 4}, {2, 4}, {2, 3}};
    SCContour c{};
    c.points = line.data();
    c.pointCount = int64_t(line.size());
    EXPECT_TRUE(PHRIsStraightContour(c));
    c.points = const_cast<SCPoint*>(ring);
    c.pointCount = 8;
    EXPECT_FALSE(PHRIsStraightContour(c));  // 3 straight runs of 8 points
}

TEST(PunchHoleShapes, ChecksOnTheGrayImage) {
    Board b(200, 200);
    const PHRImage im = b.Image();
    const HoleCandidate circle{40, 40, 89, 89, 0};
    EXPECT_TRUE(PHRCheckCircle(circle, im));
    // Texture inside: a checkerboard of 0 and 200 in the disc.
    for (int32_t y = 50; y < 80; ++y)
        for (int32_t x = 50; x < 80; ++x) b.gray[size_t(y * 200 + x)] = (x + y) % 2 ? 0 : 200;
    EXPECT_FALSE(PHRCheckCircle(circle, im));
    EXPECT_FALSE(PHRCheckEllipse({40, 40, 89, 139, 0}, im));  // upper cap textured
    Board flat(200, 200);
    EXPECT_TRUE(PHRCheckEllipse({40, 40, 89, 139, 0}, flat.Image()));
    EXPECT_FALSE(PHRCheckCircle({0, 0, 30, 30, 0}, flat.Image()));  // narrower than 32 pixels: no template
    EXPECT_TRUE(PHRCheckCircle({0, 0, 31, 31, 0}, flat.Image()));
    EXPECT_TRUE(PHRCheckSquare({0, 0, 12, 12, 0}));
    EXPECT_FALSE(PHRCheckSquare({0, 0, 11, 40, 0}));
    // The double-punch check leaves the mask as it was.
    const Bytes before = flat.mask;
    EXPECT_TRUE(PHRCheckDoublePunch({40, 40, 89, 89, 40, 70, 89, 119, 0}, flat.Image()));
    EXPECT_EQ(flat.mask, before);
}

TEST(PunchHoleShapes, SquareAndSlotFits) {
    // A 40 × 40 square frame, 3 pixels wide.
    Board b(200, 200);
    for (int32_t y = 60; y < 100; ++y)
        for (int32_t x = 60; x < 100; ++x)
            if (x < 63 || x > 96 || y < 63 || y > 96) b.mask[size_t(y * 200 + x)] = 1;
    HoleCandidate fit{};
    EXPECT_EQ(PHRFitSquare({62, 61, 98, 97, 0}, b.Image(), 1024, 1024, &fit), 1024);
    EXPECT_EQ(std::vector<int32_t>({fit.left, fit.top, fit.right, fit.bottom}),
              std::vector<int32_t>({60, 60, 99, 99}));
    // A lying slot 90 × 44: two half rings and straight sides.
    Board s(300, 200);
    const HoleTemplate& left = s.t.table.entry[44][kRingLeft];
    const HoleTemplate& right = s.t.table.entry[44][kRingRight];
    for (int32_t i = 0; i < left.count; ++i) s.mask[size_t(50 * 300 + 50 + left.offsets[i])] = 1;
    for (int32_t i = 0; i < right.count; ++i) s.mask[size_t(93 * 300 + 139 + right.offsets[i])] = 1;
    for (int32_t x = 72; x <= 117; ++x)
        for (int32_t k = 0; k < 3; ++k)
            s.mask[size_t((50 + k) * 300 + x)] = s.mask[size_t((93 - k) * 300 + x)] = 1;
    const HoleCandidate slot{50, 50, 139, 93, 0};
    EXPECT_GT(PHRSlotScore(slot, s.Image(), 1024, 1024), 900);
    EXPECT_GT(PHRFitEllipse({52, 51, 137, 92, 0}, s.Image(), 1024, 1024, &fit), 900);
    EXPECT_NEAR(fit.left, 50, 1);
    EXPECT_NEAR(fit.right, 139, 1);
    EXPECT_NEAR(fit.top, 50, 1);
    EXPECT_NEAR(fit.bottom, 93, 1);
    EXPECT_EQ(PHRSlotScore(slot, b.Image(), 1024, 1024), 0);  // nothing there
}

TEST(PunchHoleClassifier, PicksTheEllipseOnTies) {
    struct Case {
        int32_t E, D, C, T;
        bool e, d, c;
        PHRSingleKind kind;
    } cases[] = {
        {700, 700, 700, 614, true, true, true, kPHREllipse},
        {700, 700, 700, 614, false, true, true, kPHRDouble},
        {700, 700, 700, 614, false, false, true, kPHRCircle},
        {600, 600, 600, 614, true, true, true, kPHRNone},
        {650, 700, 690, 614, true, true, true, kPHRDouble},
        {0, 0, 0, 0, true, true, true, kPHRNone},
        {1, 0, 0, 0, true, true, true, kPHREllipse},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PHRPickSingle(
                      c.E, c.D, c.C, c.T, [&] { return c.e; }, [&] { return c.d; }, [&] { return c.c; }),
                  c.kind)
            << c.E << " " << c.D << " " << c.C;
    }
}

// A contour set holding boxes only (the classifier reads their boxes).
class Boxes {
  public:
    Boxes() { EXPECT_EQ(SCInitContourSet(&set, 64, 32, 32), 0); }
    ~Boxes() { SCFreeContourSet(&set); }
    void Add(int32_t l, int32_t t, int32_t r, int32_t b) {
        EXPECT_EQ(SCAppendContour(point_, 0, l, r, t, b, kSCOuter, false, &set), 0);
    }
    SCContourSet set{};

  private:
    SCPoint point_[1] = {};
};

struct Lists {
    HoleCandidate circles[128], squares[128], ellipses[128];
    DoubleHoleCandidate doubles[128];
    PHRHoleLists l{circles, 0, squares, 0, doubles, 0, ellipses, 0};
};

TEST(PunchHoleClassifier, SupportOfAlignedCircles) {
    // Rings of diameter 47 down the left edge at x = 70; 248 of their 428 ring pixels (579/1000) score
    // 1382 · 248 / 428 = 800: kept only with two aligned partners (800 + 128 < 1024 ≤ 800 + 2 · 128).
    struct Case {
        const char* name;
        std::vector<int> shares;  // per ring, in 1/1000
        int32_t kept;
    } cases[] = {
        {"full ring alone", {1000}, 1},
        {"partial ring alone", {579}, 0},
        {"partial with one partner", {579, 1000}, 1},
        {"partial with two partners", {579, 1000, 1000}, 3},
        {"four partial rings support one another", {579, 579, 579, 579}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board b(400, 900);
        Boxes contours;
        for (size_t i = 0; i < c.shares.size(); ++i) {
            const int32_t y = 100 + 150 * int32_t(i);
            b.Ring(70, y, 47, c.shares[i]);
            contours.Add(70, y, 116, y + 46);
            HoleCandidate fit{};
            EXPECT_EQ(PHRFitCircle({70, y, 116, y + 46, 0}, 40, 80, b.Image(), 1382, 1638, &fit),
                      c.shares[i] == 1000 ? 1382 : 800);
        }
        Lists lists;
        const PHRImage im = b.Image();
        ASSERT_EQ(PHRDetectHoles(b.gray.data(), b.mask.data(), 400, 900, 230, 50, 150, 750, 150, 250,
                                 &contours.set, im.table, &lists.l),
                  0);
        EXPECT_EQ(lists.l.nCircles, c.kept);
        EXPECT_EQ(lists.l.nEllipses + lists.l.nDoubles + lists.l.nSquares, 0);
    }
}

TEST(PunchHoleClassifier, OverlappingSlotsArePenalised) {
    // Slot outlines on a light backing: two nearly equal slots overlapping along an edge each lose twice the
    // bonus of 128 from their fits' scores. At sensitivity 50 (a hole needs 1024) both stay with the lower
    // score; at 60 (1228) a whole outline (1382) stays alone but not so penalised.
    struct Slot {
        int32_t x0, y0, x1, y1;
    };
    struct Case {
        const char* name;
        std::vector<Slot> slots;
        bool penalised;
    } cases[] = {
        {"one lying slot", {{100, 20, 189, 63}}, false},
        {"two apart along the top", {{100, 20, 189, 63}, {300, 20, 389, 63}}, false},
        {"two overlapping along the top", {{100, 20, 189, 63}, {170, 20, 259, 63}}, true},
        {"overlapping, the second 20 wider", {{100, 20, 189, 63}, {170, 20, 279, 63}}, false},
        {"overlapping, the second 10 lower", {{100, 20, 189, 63}, {170, 30, 259, 73}}, false},
        {"two overlapping down the left edge", {{20, 200, 63, 289}, {20, 270, 63, 359}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board b(600, 700);
        Boxes contours;
        for (const Slot& s : c.slots) {
            b.Slot(s.x0, s.y0, s.x1, s.y1);
            contours.Add(s.x0, s.y0, s.x1, s.y1);
        }
        const Bytes drawn = b.mask;
        for (int32_t sensitivity : {50, 60}) {
            b.mask = drawn;  // without the claims of the last run
            std::vector<int32_t> expected;
            for (const Slot& s : c.slots) {
                HoleCandidate fit{};
                const int32_t score = PHRFitEllipse({s.x0, s.y0, s.x1, s.y1, 0}, b.Image(), 1382, 1638, &fit);
                if (score - (c.penalised ? 256 : 0) >= sensitivity * 1024 / 50)
                    expected.push_back(score - (c.penalised ? 256 : 0));
            }
            EXPECT_EQ(expected.size(), sensitivity == 60 && c.penalised ? 0u : c.slots.size()) << sensitivity;
            Lists lists;
            ASSERT_EQ(PHRDetectHoles(b.gray.data(), b.mask.data(), 600, 700, 230, sensitivity, 150, 550, 150,
                                     450, &contours.set, &b.t.table, &lists.l),
                      0);
            std::vector<int32_t> scores;
            for (int32_t i = 0; i < lists.l.nEllipses; ++i) scores.push_back(lists.l.ellipses[i].score);
            EXPECT_EQ(scores, expected) << sensitivity;
            EXPECT_EQ(lists.l.nCircles + lists.l.nDoubles + lists.l.nSquares, 0);
        }
    }
}

TEST(PunchHoleClassifier, RowsOfHoles) {
    auto row = [](std::vector<int32_t> lefts, int32_t width) {
        std::vector<HoleCandidate> r;
        for (int32_t l : lefts) r.push_back({l, 20, l + width - 1, 20 + width - 1, 0});
        return r;
    };
    // Boxes 40 wide 61 apart unless given otherwise; the row must span 70 % of the page.
    struct Case {
        const char* name;
        std::vector<HoleCandidate> boxes;
        int32_t page;
        bool accepted;
        std::vector<int32_t> lefts;
    } cases[] = {
        {"four boxes", row({100, 200, 300, 400}, 40), 500, false, {}},
        {"five even boxes", row({20, 120, 220, 320, 420}, 40), 500, true, {20, 120, 220, 320, 420}},
        {"a gap is filled",
         row({20, 120, 220, 320, 520, 620}, 40),
         700,
         true,
         {20, 120, 220, 320, 420, 520, 620}},
        {"completed within the page",
         row({160, 260, 360, 460, 560}, 40),
         620,
         true,
         {60, 160, 260, 360, 460, 560}},
        {"the smaller of a duplicate goes",
         row({20, 22, 120, 220, 320, 420}, 40),
         500,
         true,
         {22, 120, 220, 320, 420}},
        {"too short for the page", row({20, 70, 120, 170, 220}, 30), 500, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HoleCandidate> boxes = c.boxes;
        boxes.resize(128);
        int32_t n = int32_t(c.boxes.size());
        ASSERT_EQ(PHRCheckHoleRow(c.page, 300, false, boxes.data(), &n), c.accepted);
        if (!c.accepted) continue;
        std::vector<int32_t> lefts;
        for (int32_t i = 0; i < n; ++i) lefts.push_back(boxes[size_t(i)].left);
        EXPECT_EQ(lefts, c.lefts);
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_GE(boxes[size_t(i)].left, 0);
            EXPECT_LT(boxes[size_t(i)].right, c.page);
        }
        // The same row down a side edge.
        std::vector<HoleCandidate> down;
        for (const HoleCandidate& b : c.boxes) down.push_back({b.top, b.left, b.bottom, b.right, 0});
        down.resize(128);
        int32_t m = int32_t(c.boxes.size());
        ASSERT_TRUE(PHRCheckHoleRow(300, c.page, true, down.data(), &m));
        ASSERT_EQ(m, n);
        for (int32_t i = 0; i < m; ++i) EXPECT_EQ(down[size_t(i)].top, lefts[size_t(i)]);
    }
}

TEST(PunchHoleClassifier, ScratchMissingReportsNoHoles) {
    Board b(400, 400);
    Boxes contours;
    Lists lists;
    lists.l.nCircles = 7;
    // Fails only through the allocator; the counts are cleared first in every case.
    ASSERT_EQ(PHRDetectHoles(b.gray.data(), b.mask.data(), 400, 400, 230, 50, 150, 250, 150, 250,
                             &contours.set, &b.t.table, &lists.l),
              0);
    EXPECT_EQ(lists.l.nCircles, 0);
}

// A gray image with the given rows, and a repair of its square holes.
struct Repair {
    int32_t w, h;
    Bytes image;
    Bytes Run(uint8_t mode, std::vector<HoleCandidate> squares, std::vector<HoleCandidate> circles = {}) {
        Bytes out = image;
        EXPECT_EQ(PHRRepairHoles(out.data(), w, h, 200, mode, 200, circles.data(), int32_t(circles.size()),
                                 squares.data(), int32_t(squares.size()), nullptr, 0, nullptr, 0),
                  0);
        return out;
    }
};

TEST(PunchHoleRepair, Cases) {
    // A circle in flat paper takes the paper value.
    Repair flat{100, 100, Bytes(100 * 100, 210)};
    for (int32_t y = 43; y < 57; ++y)
        for (int32_t x = 43; x < 57; ++x) flat.image[size_t(y * 100 + x)] = 20;
    const Bytes filled = flat.Run(2, {}, {{38, 38, 61, 61, 0}});
    EXPECT_EQ(filled, Bytes(100 * 100, 210));
    // Empty lists change nothing.
    EXPECT_EQ(flat.Run(2, {}), flat.image);

    // Across a boundary (200 left of column 50, 60 right of it) each side fills from its agreeing sources.
    Repair edge{100, 100, Bytes(100 * 100, 0)};
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 100; ++x) edge.image[size_t(y * 100 + x)] = x < 50 ? 200 : 60;
    Bytes holed = edge.image;
    for (int32_t y = 40; y < 60; ++y)
        for (int32_t x = 40; x < 60; ++x) holed[size_t(y * 100 + x)] = 0;
    edge.image = holed;
    const Bytes split = edge.Run(2, {{40, 40, 59, 59, 0}});
    for (int32_t y = 40; y < 60; ++y)
        for (int32_t x = 40; x < 60; ++x)
            EXPECT_EQ(split[size_t(y * 100 + x)], x < 50 ? 200 : 60) << x << "," << y;

    // A square touching the top edge has no up sources in its top rows.
    Repair top{60, 40, Bytes(60 * 40, 180)};
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 20; x < 30; ++x) top.image[size_t(y * 60 + x)] = 0;
    EXPECT_EQ(top.Run(2, {{20, 0, 29, 9, 0}}), Bytes(60 * 40, 180));

    // One row, two sources that disagree: (q·a + p·b) / (p + q).
    Repair line{7, 1, {0, 0, 9, 9, 9, 90, 90}};
    EXPECT_EQ(line.Run(2, {{2, 0, 4, 0, 0}}), (Bytes{0, 0, 22, 45, 67, 90, 90}));
    // One source gives its value; none keeps the pixel.
    Repair one{4, 1, {77, 9, 9, 9}};
    EXPECT_EQ(one.Run(2, {{1, 0, 3, 0, 0}}), (Bytes{77, 77, 77, 77}));
    Repair none{3, 1, {5, 6, 7}};
    EXPECT_EQ(none.Run(2, {{0, 0, 2, 0, 0}}), (Bytes{5, 6, 7}));
    // An area beyond 30 mm (236 pixels at 200 dpi) is skipped.
    Repair big{300, 300, Bytes(300 * 300, 9)};
    EXPECT_EQ(big.Run(2, {{2, 2, 280, 280, 0}}), big.image);
    // Modes other than 2, 4, 8, 16 change nothing.
    EXPECT_EQ(flat.Run(3, {{38, 38, 61, 61, 0}}), flat.image);
}

TEST(PunchHoleRepair, FourByteModesKeepThePad) {
    for (uint8_t mode : {8, 16}) {
        SCOPED_TRACE(int(mode));
        const int32_t w = 40, h = 40;
        Bytes image(size_t(w * h * 4));
        for (size_t i = 0; i < image.size(); i += 4) {
            image[i + (mode == 16 ? 0 : 3)] = 0xA5;
            for (int c = 0; c < 3; ++c) image[i + size_t(mode == 16 ? 1 + c : c)] = uint8_t(100 + 40 * c);
        }
        Bytes holed = image;
        for (int32_t y = 15; y < 25; ++y)
            for (int32_t x = 15; x < 25; ++x)
                for (int c = 0; c < 3; ++c) holed[size_t((y * w + x) * 4 + (mode == 16 ? 1 + c : c))] = 0;
        const HoleCandidate square{15, 15, 24, 24, 0};
        ASSERT_EQ(
            PHRRepairHoles(holed.data(), w, h, 200, mode, 0, nullptr, 0, &square, 1, nullptr, 0, nullptr, 0),
            0);
        EXPECT_EQ(holed, image);
    }
}

TEST(PunchHoleRepair, SlotsAndDoublePunches) {
    // Gray 150 paper; the cut shapes cover the drawn holes and the fill is the paper.
    const int32_t w = 200, h = 200;
    Bytes image(size_t(w * h), 150);
    auto hole = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) image[size_t(y * w + x)] = 10;
    };
    hole(33, 40, 46, 90);    // inside an upright slot 30..49 × 35..95
    hole(100, 30, 160, 40);  // inside a lying slot 95..165 × 25..45
    hole(72, 120, 83, 150);  // inside two discs of 24 at 66..89 × 115..138 and 66..89 × 135..158
    const HoleCandidate slots[] = {{30, 35, 49, 95, 0}, {95, 25, 165, 45, 0}};
    const DoubleHoleCandidate pair{66, 115, 89, 138, 66, 135, 89, 158, 0};
    ASSERT_EQ(PHRRepairHoles(image.data(), w, h, 200, 2, 0, nullptr, 0, nullptr, 0, &pair, 1, slots, 2), 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) EXPECT_EQ(image[size_t(y * w + x)], 150) << x << "," << y;
}

}  // namespace
