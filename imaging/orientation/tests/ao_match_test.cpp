// The template table's rows and invariants, the path and landmark tests, and the matcher's limits.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "orientation/AOContourPositionRecognition.h"
#include "orientation/AOanalysis.h"

namespace {

// Command 0 builds the table if there is none and otherwise returns the one in place. The pointer
// holds until command 1 releases the table, so tests fetch it anew instead of keeping it across a
// release.
const AOContourTemplate* Table() {
    return AOContourTemplateTable(0);
}

// Copies a row whole, guard column included, so that a mismatch prints all 22 values.
std::vector<int32_t> Row(const AOContourTemplate& t, int r) {
    return std::vector<int32_t>(t.iBounds[r], t.iBounds[r] + 22);
}

TEST(AOTable, FirstRecordRowsExactly) {
    const AOContourTemplate& t = Table()[0];
    EXPECT_STREQ(t.szName, "NUM_2_ARIAL");
    EXPECT_EQ(t.iWeight, 15);
    struct Case {
        int row;
        std::vector<int32_t> values;
    };
    // The other rows follow from rows 0 and 2, the lower window edges in x and y. Row 4 starts its
    // segments with min(28, 56) - 10 = 18, row 8 mirrors row 0 with 79 - 28 = 51, and row 12
    // repeats the segment rule on row 8: min(51, 23) - 10 = 13.
    const Case cases[] = {
        {0, {28, 56, 83, 80, 56, 28, 27, 55, 83, 79, 51, 23, -5, -1, 26, 54, 66, 40, 13, -8, 28, -1}},
        {2, {-10, -9, 5, 32, 50, 67, 77, 77, 77, 89, 89, 89, 89, 70, 52, 36, 11, 0, 9, 15, -10, -1}},
        {4, {-1, 18, 46, 70, 46, 18, 17, 17, 45, 69, 41, 13, -15, -15, -11, 16, 44, 30, 3, -18, -18, -1}},
        {7,
         {101, 21, 35, 62, 80, 97, 107, 107, 107, 119, 119, 119, 119, 119, 100, 82, 66, 41, 39, 45, 45, 101}},
        {8, {51, 23, -4, -1, 23, 51, 52, 24, -4, 0, 28, 56, 84, 80, 53, 25, 13, 39, 66, 87, 51, 100}},
        {12, {-2, 13, -14, -14, -11, 13, 41, 14, -14, -14, -10, 18, 46, 70, 43, 15, 3, 3, 29, 56, 41, -2}},
    };
    for (const Case& c : cases) EXPECT_EQ(Row(t, c.row), c.values) << "row " << c.row;
    // Odd rows hold the upper edges, 20 above the lower ones. Column 21 is left out because its
    // two edges are equal there.
    for (const int r : {1, 3, 9, 11})
        for (int c = 0; c <= 20; ++c) EXPECT_EQ(t.iBounds[r][c], t.iBounds[r - 1][c] + 20) << r << " " << c;
}

TEST(AOTable, InvariantsOfEveryRecord) {
    // In record order. The matcher tests below lean on records 2 and 16 weighing 20, so a changed
    // order or weight shifts their vote counts too.
    const int weights[kAOTemplateCount] = {15, 15, 20, 5,  5,  15, 15, 20, 5,  5,  10, 0,  15, 15, 0,  10,
                                           20, 0,  10, 15, 15, 0,  15, 15, 0,  0,  5,  15, 15, 5,  15, 15,
                                           15, 10, 15, 15, 15, 0,  5,  15, 15, 5,  15, 15, 10, 15, 15, 15,
                                           15, 15, 15, 15, 15, 10, 15, 15, 15, 15, 15, 15, 15};
    const AOContourTemplate* table = Table();
    for (int i = 0; i < kAOTemplateCount; ++i) {
        const AOContourTemplate& t = table[i];
        EXPECT_EQ(t.iWeight, weights[i]) << t.szName;
        const size_t len = std::strlen(t.szName);
        // The bytes behind the name must be zero as well, since the rebuild test compares whole
        // records byte by byte.
        for (size_t k = len; k < sizeof t.szName; ++k) EXPECT_EQ(t.szName[k], 0) << t.szName;
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 22; ++c) EXPECT_EQ(t.iReserved[r][c], 0);
        EXPECT_EQ(kAOTemplateOutlines[i].y[0], 0) << t.szName << ": P0 on the top edge";
        // Rows 0 to 7 are the upright set and rows 8 to 15 the same glyph turned by half, with the
        // same layout inside each set.
        for (const int b : {0, 8}) {
            const auto& s = t.iBounds;
            for (int c = 0; c <= 20; ++c) {
                EXPECT_EQ(s[b + 1][c] - s[b][c], 20);
                EXPECT_EQ(s[b + 3][c] - s[b + 2][c], 20);
                // Lower edge plus 10 is the window's centre, which has to lie in the 0 to 99 box.
                // The edges themselves may stick out, as the -10 in the first record does.
                EXPECT_GE(s[b][c] + 10, 0);
                EXPECT_LE(s[b][c] + 10, 99);
                EXPECT_GE(s[b + 2][c] + 10, 0);
                EXPECT_LE(s[b + 2][c] + 10, 99);
                if (b == 8) {
                    // A half turn sends centre m to 99 - m. In lower edges that is 79 - s: edge 28
                    // has centre 38, which turns to 61, and its lower edge is 51.
                    EXPECT_EQ(s[8][c], 79 - s[0][c]) << t.szName;
                    EXPECT_EQ(s[10][c], 79 - s[2][c]) << t.szName;
                }
            }
            // The outline is closed, so window 20 repeats window 0.
            for (int r = 0; r < 4; ++r) EXPECT_EQ(s[b + r][20], s[b + r][0]);
            EXPECT_EQ(s[b][21], s[b + 1][21]) << "empty guard window";
            for (int c = 1; c <= 20; ++c) {
                // Segment c runs from window c - 1 to window c. Its bounds span both windows and
                // leave 10 more on each side, which lets an outline bulge a little between two
                // windows.
                EXPECT_EQ(s[b + 4][c], std::min(s[b][c - 1], s[b][c]) - 10);
                EXPECT_EQ(s[b + 5][c], std::max(s[b + 1][c - 1], s[b + 1][c]) + 10);
                EXPECT_EQ(s[b + 6][c], std::min(s[b + 2][c - 1], s[b + 2][c]) - 10);
                EXPECT_EQ(s[b + 7][c], std::max(s[b + 3][c - 1], s[b + 3][c]) + 10);
            }
            // Columns 0 and 21 belong to no segment and get bounds wider than the box. The turned
            // pair is the mirrored upright pair: 99 - 101 = -2 and 99 + 1 = 100.
            const int low = b == 0 ? -1 : -2, high = b == 0 ? 101 : 100;
            for (const int c : {0, 21}) {
                EXPECT_EQ(s[b + 4][c], low);
                EXPECT_EQ(s[b + 5][c], high);
                EXPECT_EQ(s[b + 6][c], low);
                EXPECT_EQ(s[b + 7][c], high);
            }
        }
    }
}

TEST(AOTable, CommandsAndRebuildByteEqual) {
    // An earlier test may have left a table behind. Without this release command 2 would have a
    // table to return, as command 7 does further down.
    AOContourTemplateTable(1);
    EXPECT_EQ(AOContourTemplateTable(2), nullptr) << "no build on another command";
    AOContourTemplate* first = AOContourTemplateTable(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(AOContourTemplateTable(0), first);
    EXPECT_EQ(AOContourTemplateTable(7), first);
    // The bytes are copied before the release because the first table cannot be read after it.
    std::vector<uint8_t> copy(
        reinterpret_cast<uint8_t*>(first),
        reinterpret_cast<uint8_t*>(first) + sizeof(AOContourTemplate) * kAOTemplateCount);
    EXPECT_EQ(AOContourTemplateTable(1), nullptr);
    EXPECT_EQ(AOContourTemplateTable(1), nullptr) << "release without a table";
    AOContourTemplate* again = AOContourTemplateTable(0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::memcmp(again, copy.data(), copy.size()), 0);
}

// The outline that walks through a set's window centres, in unit steps, closed.
void WalkCentres(const int32_t (*set)[22], std::vector<int32_t>* x, std::vector<int32_t>* y) {
    // Rows 0 and 1 give the x edges and rows 2 and 3 the y edges. Column c + 1 reaches 20, the
    // closing window, so the last segment leads back to the start.
    for (int c = 0; c < 20; ++c) {
        const int32_t x0 = (set[0][c] + set[1][c]) >> 1, y0 = (set[2][c] + set[3][c]) >> 1;
        const int32_t x1 = (set[0][c + 1] + set[1][c + 1]) >> 1, y1 = (set[2][c + 1] + set[3][c + 1]) >> 1;
        // The longer axis sets the number of steps, so neither coordinate moves more than 1 at a
        // time. From (38, 0) to (66, 1) it takes 28 steps, and the end point is left to the next
        // segment. Two equal centres give d = 0, which skips the loop and with it the division.
        const int32_t d = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int k = 0; k < d; ++k) {
            x->push_back(x0 + k * (x1 - x0) / d);
            y->push_back(y0 + k * (y1 - y0) / d);
        }
    }
    // Repeats the first point to close the outline. This needs at least one segment of some
    // length, because front() on an empty vector is undefined.
    x->push_back(x->front());
    y->push_back(y->front());
}

TEST(AOPath, CentresFollowTheirOwnSetAndNotOthers) {
    const AOContourTemplate* t = Table();
    int own = 0, foreign = 0;
    for (int i = 0; i < kAOTemplateCount; ++i) {
        std::vector<int32_t> x, y;
        WalkCentres(t[i].iBounds, &x, &y);
        // Each path result is 0 or 1, so the sums count outlines. Passing iBounds + 8 hands over
        // the turned set, which must be followed by fewer than 6 of the upright outlines.
        own += AOFollowTemplatePath(x.data(), y.data(), static_cast<int32_t>(x.size()), t[i].iBounds);
        foreign += AOFollowTemplatePath(x.data(), y.data(), static_cast<int32_t>(x.size()), t[i].iBounds + 8);
    }
    EXPECT_EQ(own, kAOTemplateCount);
    EXPECT_LT(foreign, 6) << "a glyph's upright outline rarely follows its own half-turned set";
}

// A set whose windows are all (lo, hi) on both axes, centre (lo + hi) >> 1, bounds the whole box.
struct WideSet {
    int32_t rows[8][22];
    WideSet(int32_t lo, int32_t hi, int32_t bound = -1) {
        for (int c = 0; c < 22; ++c) {
            // Column 21 gets equal edges like the real table's guard. No point lies strictly
            // between them, so the walk can never enter a window past the last one.
            rows[0][c] = rows[2][c] = c == 21 ? -1 : lo;
            rows[1][c] = rows[3][c] = c == 21 ? -1 : hi;
            // Only the lower segment bound varies between cases. The upper one stays at 101,
            // outside the box, and cannot end a walk.
            rows[4][c] = rows[6][c] = bound;
            rows[5][c] = rows[7][c] = 101;
        }
    }
};

TEST(AOPath, StartDistanceEvenIndexEdgesAndBounds) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> points;  // (x, y), repeated to 30 points
        int32_t lo, hi, bound, result;
    };
    // With edges 0 and 100 the centre is (50, 50): (60, 60) lies at 100 + 100 = 200 and may start,
    // (61, 59) at 121 + 81 = 202 may not. Windows exclude their edges while segment bounds include
    // theirs: 50 on the edge of 50 to 60 never enters, but 5 on a bound of 5 stays inside.
    const Case cases[] = {
        {"start at squared distance 200", {{60, 60}}, 0, 100, -1, 1},
        {"start at squared distance 202", {{61, 59}}, 0, 100, -1, 0},
        {"near points only at odd indexes", {{95, 95}, {50, 50}}, 0, 100, -1, 0},
        {"points on a window edge never enter", {{50, 50}}, 50, 60, -1, 0},
        {"a point on a segment bound stays inside", {{50, 50}, {5, 5}}, 40, 60, 5, 1},
        {"a point past a segment bound ends the walk", {{50, 50}, {4, 4}}, 40, 60, 5, 0},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> x, y;
        // Sixty is a multiple of each list's length, so a two-point list puts its first point on
        // every even index and its second on every odd one. The odd-index case depends on that.
        while (x.size() < 60) {
            for (const auto& p : c.points) x.push_back(p.first), y.push_back(p.second);
        }
        const WideSet set(c.lo, c.hi, c.bound);
        EXPECT_EQ(AOFollowTemplatePath(x.data(), y.data(), static_cast<int32_t>(x.size()), set.rows),
                  c.result)
            << c.what;
    }
    const WideSet set(0, 100);
    // With a count of 0 the answer must be 0 even though the one coordinate behind the pointer
    // sits exactly on the centre.
    const int32_t px[1] = {50};
    EXPECT_EQ(AOFollowTemplatePath(px, px, 0, set.rows), 0) << "no points";
}

TEST(AOLandmarks, Limits) {
    const std::vector<int32_t> one = {50};
    EXPECT_EQ(AOCheckTopLandmarks(one.data(), one.data(), 1), 0);
    // A left-hand square outline: no point with x > 50 and y < 40.
    std::vector<int32_t> x, y;
    // The four loops run along the top, down at x = 40, back along the bottom and up at x = 0,
    // without repeating a corner. That makes 41 + 99 + 40 + 98 = 278 points, and none has x above
    // 40.
    for (int i = 0; i <= 40; ++i) x.push_back(i), y.push_back(0);
    for (int i = 1; i <= 99; ++i) x.push_back(40), y.push_back(i);
    for (int i = 39; i >= 0; --i) x.push_back(i), y.push_back(99);
    for (int i = 98; i >= 1; --i) x.push_back(0), y.push_back(i);
    EXPECT_EQ(AOCheckTopLandmarks(x.data(), y.data(), static_cast<int32_t>(x.size())), 0);
}

// Contours for the matcher: a square outline of n points (unit steps, closed) or a box of given size.
struct Contours {
    // Add can reallocate these vectors, so no pointer into them may be taken until the last
    // outline is in.
    std::vector<AOPoint> points;
    std::vector<AOContour> contours;
    std::vector<AOGlyphCandidate> candidates;
    void Add(std::vector<AOPoint> outline, int32_t holes) {
        const size_t at = points.size();
        points.insert(points.end(), outline.begin(), outline.end());
        AOContour c{};
        c.iPointCount = static_cast<int32_t>(outline.size());
        // Holds the outline's offset in points for now, stored in the pointer field. Ready turns
        // it into an address.
        c.pPoints = reinterpret_cast<AOPoint*>(at);
        contours.push_back(c);
        AOGlyphCandidate g{};
        g.iHoles = holes;
        candidates.push_back(g);
    }
    // Call once, after the last Add. A second call would take real addresses for offsets, and a
    // later Add could move the storage that the candidates point into. The result lives as long as
    // this object.
    const AOGlyphCandidate* Ready() {
        for (size_t i = 0; i < contours.size(); ++i) {
            contours[i].pPoints = points.data() + reinterpret_cast<size_t>(contours[i].pPoints);
            candidates[i].pContour = &contours[i];
        }
        return candidates.data();
    }
};

// The outline of a template's window centres scaled to a 200-pixel box, as a contour.
std::vector<AOPoint> GlyphContour(int record, bool turned, int32_t pad = 0) {
    std::vector<int32_t> x, y;
    WalkCentres(Table()[record].iBounds + (turned ? 8 : 0), &x, &y);
    std::vector<AOPoint> out;
    // Maps the 0 to 99 box to 100 to 298, so centre (38, 0) becomes (176, 100). The offset shows
    // that the matcher does not depend on an outline starting at the origin.
    for (size_t i = 0; i < x.size(); ++i) out.push_back({100 + x[i] * 2, 100 + y[i] * 2});
    // Repeating the last point raises the count without changing the shape, which lets a test hit
    // the point limit exactly. A pad of 0 or less adds nothing.
    for (int32_t i = 0; i < pad; ++i) out.push_back(out.back());
    return out;
}

struct Scratch {
    std::vector<int32_t> wx = std::vector<int32_t>(kAOResampleCapacity), wy = wx;
    std::vector<int32_t> rx = std::vector<int32_t>(1000), ry = rx;
    // Votes add up over calls, so a test that needs fresh counts takes a new Scratch.
    int32_t votes[360] = {};
    // Returns 0 once something was voted and 1 otherwise. With the fixed arguments an upright
    // match adds its weight to bin 0 and a half-turned one to bin 180.
    int32_t Match(const AOGlyphCandidate* c, int32_t n, int32_t threshold = 60) {
        return AOMatchContourTemplates(0, 0, 180, c, n, threshold, wx.data(), wy.data(), rx.data(), ry.data(),
                                       Table(), votes);
    }
};

TEST(AOMatcher, PointLimitAndBoxShape) {
    const std::vector<AOPoint> four = GlyphContour(2, false);
    // The padded cases subtract this size from 1000. A longer outline would make the pad negative,
    // and the limit would no longer be tested.
    ASSERT_LT(four.size(), 1000u);
    struct Case {
        const char* what;
        std::vector<AOPoint> outline;
        int32_t holes, result, up;
    };
    // Two rows of 31 points give a box 30 wide and 9 high, one less than the third of 30 that is
    // required.
    std::vector<AOPoint> flat;
    for (int i = 0; i <= 30; ++i) flat.push_back({i, 0});
    for (int i = 0; i <= 30; ++i) flat.push_back({30 - i, 9});
    // The 20 in bin 0 is the weight of record 2. Exactly 1000 points still match and 1001 do not.
    // A skipped outline leaves bin 0 at zero, and the call answers 1 because nothing else voted.
    const Case cases[] = {
        {"digit 4 upright", four, 1, 0, 20},
        {"digit 4 padded to 1000 points", GlyphContour(2, false, 1000 - static_cast<int32_t>(four.size())), 1,
         0, 20},
        {"digit 4 padded to 1001 points", GlyphContour(2, false, 1001 - static_cast<int32_t>(four.size())), 1,
         1, 0},
        {"digit 4 with 3 holes", four, 3, 1, 0},
        {"box height below W/3", flat, 0, 1, 0},
        {"single point", std::vector<AOPoint>(8, AOPoint{5, 5}), 0, 1, 0},
    };
    for (const Case& c : cases) {
        Contours k;
        k.Add(c.outline, c.holes);
        Scratch s;
        EXPECT_EQ(s.Match(k.Ready(), 1), c.result) << c.what;
        EXPECT_EQ(s.votes[0], c.up) << c.what;
    }
    Scratch none;
    EXPECT_EQ(none.Match(nullptr, 0), 1) << "no candidates";
}

TEST(AOMatcher, TurnedGlyphVotesTheTurnBinAndEarlyStop) {
    Contours k;
    for (int i = 0; i < 5; ++i) k.Add(GlyphContour(2, true), 1);  // digit 4 half-turned, weight 20 each
    const AOGlyphCandidate* c = k.Ready();
    Scratch s;
    // After three votes the bin holds 60, which is not above the threshold of 60. The fourth makes
    // it 80 and the fifth candidate is never counted.
    EXPECT_EQ(s.Match(c, 5), 0);
    EXPECT_EQ(s.votes[180], 80) << "the fourth vote lifts the bin above 60 and ends the call";
    Scratch all;
    // No sum reaches this threshold, so all five vote: 5 * 20 = 100. The call still answers 0, so
    // for these digits the threshold only decides when to stop.
    EXPECT_EQ(all.Match(c, 5, 10000000), 0);
    EXPECT_EQ(all.votes[180], 100);
}

// The box test: a side below a third of the other skips the outline; a third exactly passes.
TEST(AOMatcher, BoxSidesAtAThirdOfEachOther) {
    struct Case {
        int32_t w, h;
        bool kept;
    };
    // A third of 30 is 10, so a side of 9 fails and 10 passes, whichever axis is the short one.
    const Case cases[] = {{30, 9, false}, {30, 10, true}, {9, 30, false}, {10, 30, true}, {30, 30, true}};
    for (const Case& c : cases) {
        std::vector<AOPoint> box;
        // One unit-step ring without a repeated corner, 2 * (w + h) points: 78 for the 30 x 9 box.
        for (int i = 0; i <= c.w; ++i) box.push_back({i, 0});
        for (int i = 1; i <= c.h; ++i) box.push_back({c.w, i});
        for (int i = c.w - 1; i >= 0; --i) box.push_back({i, c.h});
        for (int i = c.h - 1; i >= 1; --i) box.push_back({0, i});
        AOContour k{};
        k.pPoints = box.data();
        k.iPointCount = static_cast<int32_t>(box.size());
        Scratch s;
        AOOutline o;
        // Calls the preparation step directly, since a plain box need not match a template and the
        // matcher's answer could not tell the two rejections apart.
        EXPECT_EQ(AOPrepareOutline(k, 1024, 0, s.rx.data(), s.ry.data(), s.wx.data(), s.wy.data(), &o),
                  c.kept)
            << c.w << " x " << c.h;
    }
}

// MICR digits vote only together: more than three matches whose weights sum above the threshold. Record
// 16 (a MICR digit without holes) weighs 20.
TEST(AOMatcher, MicrMatchesVoteAsAGroup) {
    // The sums below assume 20 per match. If the weight changed, this stops the test before its
    // table gives misleading failures.
    ASSERT_EQ(Table()[16].iWeight, 20);
    struct Case {
        const char* what;
        int upright, turned;
        int32_t threshold, result, up, down;
    };
    // Both conditions are strict: three matches never vote, and 80 passes a threshold of 79 but
    // not one of 80. Upright and turned matches count as one group, so two and two reach four
    // matches and 80 together, yet each side then gets only its own 40. Five matches give 100, so
    // unlike the digit 4 above there is no stop at the fourth.
    const Case cases[] = {
        {"three", 3, 0, 1, 1, 0, 0},
        {"four, 80 above 60", 4, 0, 60, 0, 80, 0},
        {"four, 80 not above 80", 4, 0, 80, 1, 0, 0},
        {"four, 80 above 79", 4, 0, 79, 0, 80, 0},
        {"five", 5, 0, 60, 0, 100, 0},
        {"four half-turned", 0, 4, 60, 0, 0, 80},
        {"two and two: each side its own", 2, 2, 60, 0, 40, 40},
        {"two and one", 2, 1, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        Contours k;
        for (int i = 0; i < c.upright; ++i) k.Add(GlyphContour(16, false), 0);
        for (int i = 0; i < c.turned; ++i) k.Add(GlyphContour(16, true), 0);
        Scratch s;
        EXPECT_EQ(s.Match(k.Ready(), c.upright + c.turned, c.threshold), c.result) << c.what;
        EXPECT_EQ(s.votes[0], c.up) << c.what;
        EXPECT_EQ(s.votes[180], c.down) << c.what;
    }
}

}  // namespace
