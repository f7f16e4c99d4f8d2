// Candidate bitmaps, runs, gaps, extents and the neighbourhood tests of form-line removal.
#include <gtest/gtest.h>

#include <vector>

#include "flr/flrCandidates.h"
#include "flrWork.h"
#include "framework/gxPools.h"

namespace {

// Tests the candidate stage of form-line removal on small inputs with results worked out by hand.
// Projections are thresholded into bitmaps of one byte per position, and the run, gap, strength
// and fill functions then read or change those bitmaps. Coverage, border flags and the
// neighbourhood tests take an object box, with a work image beside it. Kind 1 selects the Hor
// projection and bitmap of the object, kind 2 the Ver ones.
constexpr uint64_t kOwner = 0x63616E64;

// The object borrows its projections from the two vectors, which therefore live beside it, while
// its own blocks come from the FLR pool under kOwner and are released by owner in the destructor.
struct Fixture {
    FLR_OBJECT object;
    std::vector<int32_t> horizontal, vertical;
    Fixture() { flr_InitObject(&object, kOwner, GX_MODE_POOL); }
    ~Fixture() { gx_FreeOwner(GX_POOL_FLR, kOwner); }
    // The buffer is pointed at the vector again after the move, since the move replaces the
    // vector's storage. iDataNumber counts values but capacity counts bytes: two values give 2 and
    // 8.
    void SetProjection(int kind, std::vector<int32_t> values) {
        std::vector<int32_t>& store = kind == 1 ? horizontal : vertical;
        store = std::move(values);
        GX_BUF& b = kind == 1 ? object.projHor : object.projVer;
        b.cpBuf = store.data();
        b.iDataNumber = static_cast<int32_t>(store.size());
        b.capacity = static_cast<int32_t>(store.size() * 4);
    }
    // Bitmap of the kind set directly.
    void SetBitmap(int kind, const std::vector<uint8_t>& bits) {
        // With threshold 0 and no widening, a 1 lies above the threshold and a 0 does not, so the
        // bitmap comes out equal to the input.
        std::vector<int32_t> values(bits.begin(), bits.end());
        SetProjection(kind, values);
        FLR_CANDIDATE_MAP& m = kind == 1 ? object.mapHor : object.mapVer;
        ASSERT_EQ(flr_MarkCandidates(kind == 1 ? &object.projHor : &object.projVer, &m, 0, 0, 0), 0);
    }
    std::vector<uint8_t> Bits(int kind) const {
        const GX_BUF& b = kind == 1 ? object.mapHor.gx_s_Buf : object.mapVer.gx_s_Buf;
        const auto* p = static_cast<const uint8_t*>(b.cpBuf);
        return std::vector<uint8_t>(p, p + b.iDataNumber);
    }
};

using Work = FlrWork;

// A position above the threshold also marks `before` positions ahead of it and `after` behind it,
// clipped at the ends. In the first case the 5 at index 1 marks 0 to 2, and the 9 at index 5 marks
// 4 and 5, which leaves index 3 clear.
TEST(FlrCandidates, MarkCandidates) {
    struct Case {
        std::vector<int32_t> projection;
        int32_t threshold, before, after;
        std::vector<uint8_t> bits;
    } cases[] = {
        {{0, 5, 0, 0, 0, 9}, 4, 1, 1, {1, 1, 1, 0, 1, 1}},
        {{0, 9, 0}, 4, 1, 1, {1, 1, 1}},        // before + after + 1 >= n: the whole bitmap
        {{4, 4, 4, 4}, 4, 1, 1, {0, 0, 0, 0}},  // equal to the threshold is no candidate
        {{0, 0, 0, 7, 0, 0, 0}, 4, 0, 2, {0, 0, 0, 1, 1, 1, 0}},
        {{0, 0, 0, 7, 0, 0, 0}, 4, 3, 0, {1, 1, 1, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.SetProjection(2, c.projection);
        ASSERT_EQ(flr_MarkCandidates(&f.object.projVer, &f.object.mapVer, c.threshold, c.before, c.after), 0);
        EXPECT_EQ(f.Bits(2), c.bits);
    }
    Fixture f;
    f.SetProjection(2, {1, 2});
    EXPECT_EQ(flr_MarkCandidates(&f.object.projVer, nullptr, 0, 1, 1), GX_ERR_ARGUMENT);
    EXPECT_EQ(flr_MarkCandidates(&f.object.projVer, &f.object.mapVer, 0, -1, 1), GX_ERR_ARGUMENT);
    f.object.projVer.iDataNumber = 0;
    EXPECT_EQ(flr_MarkCandidates(&f.object.projVer, &f.object.mapVer, 0, 1, 1), GX_ERR_NOT_FOUND);
    f.object.mapVer.gx_s_Buf.mode = 5;
    // The count goes back to 2 so that the empty-projection result cannot hide the refusal of the
    // bitmap buffer's mode.
    f.object.projVer.iDataNumber = 2;
    EXPECT_EQ(flr_MarkCandidates(&f.object.projVer, &f.object.mapVer, 0, 1, 1), GX_ERR_UNSUITABLE);
}

TEST(FlrCandidates, RunsAndGaps) {
    Fixture f;
    f.SetBitmap(1, {0, 1, 1, 0, 0, 1, 0});
    int32_t s = 0, e = 0;
    // The search starts at the given position and returns inclusive ends, so passing e + 1 steps
    // to the next run. Both ends become -1 when no run is left.
    flr_NextCandidateRun(&f.object, 0, &s, &e, 1);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(e, 2);
    flr_NextCandidateRun(&f.object, e + 1, &s, &e, 1);
    EXPECT_EQ(s, 5);
    EXPECT_EQ(e, 5);
    flr_NextCandidateRun(&f.object, e + 1, &s, &e, 1);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(e, -1);
    // The one inner gap is 2 long, so the minimum of 1 shows that zeros at the border count as
    // gaps too.
    flr_CandidateGaps(&f.object, 1);
    EXPECT_EQ(f.object.minGapHor, 1);
    EXPECT_EQ(f.object.maxGapHor, 2);

    // This run reaches the last position and must still be closed there, at 3.
    f.SetBitmap(2, {0, 0, 1, 1});
    flr_NextCandidateRun(&f.object, 0, &s, &e, 2);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(e, 3);
    f.SetBitmap(2, {0, 0, 0});
    flr_NextCandidateRun(&f.object, 0, &s, &e, 2);
    EXPECT_EQ(s, -1);
    // A bitmap without candidates gives a maximum gap of 0 here, whereas flr_RunGapStats reports
    // its full length.
    flr_CandidateGaps(&f.object, 2);
    EXPECT_EQ(f.object.maxGapVer, 0);
}

TEST(FlrCandidates, FillRangeRefusesPastTheEnd) {
    Fixture f;
    f.SetBitmap(2, {1, 1, 1, 1});
    // Both ends of the range are inclusive: 1 to 2 clears two positions.
    EXPECT_EQ(flr_FillCandidateRange(&f.object.mapVer, 1, 2, 0), 0);
    EXPECT_EQ(f.Bits(2), (std::vector<uint8_t>{1, 0, 0, 1}));
    EXPECT_EQ(flr_FillCandidateRange(&f.object.mapVer, 2, 4, 0), GX_ERR_UNSUITABLE);
    EXPECT_EQ(flr_FillCandidateRange(&f.object.mapVer, 3, 2, 0), GX_ERR_UNSUITABLE);
    EXPECT_EQ(flr_FillCandidateRange(nullptr, 0, 0, 0), GX_ERR_ARGUMENT);
    // The refused range 2 to 4 began inside the bitmap; position 3 still being set shows that
    // nothing was filled before the refusal.
    EXPECT_EQ(f.Bits(2), (std::vector<uint8_t>{1, 0, 0, 1}));
}

TEST(FlrCandidates, StrongRunsAndTheLastRun) {
    Fixture f;
    // Vertical-line candidates against the object's height: 90 % of 20 is 18.
    f.object.extentY = 20;
    // Three runs of one position: 19 reaches the 18 needed to be strong, 10 does not.
    f.SetProjection(1, {0, 19, 0, 10, 0, 20});
    ASSERT_EQ(flr_MarkCandidates(&f.object.projHor, &f.object.mapHor, 5, 0, 0), 0);
    flr_CountCandidateRuns(&f.object, 1);
    EXPECT_EQ(f.object.iNumOfCandidateLines_ProjectToHorAxis, 3);
    EXPECT_EQ(f.object.strongHor, 1);  // the run at the very end counts, never strong
}

TEST(FlrCandidates, ProjectedExtentBridgesOneZero) {
    // Angles are in thousandths of a degree. Ten positions at 60 degrees give 10 / sin 60 = 11.55,
    // rounded to 12; at 179 degrees the 3 positions stay undivided. A single zero is bridged, so
    // {0, 5, 0, 5, 0} spans 3, but two zeros end the extent at 1.
    struct Case {
        std::vector<int32_t> values;
        int32_t angle;
        int32_t extent;
    } cases[] = {
        {{0, 5, 0, 5, 0}, 0, 3},      {{5, 0, 0, 5}, 0, 1}, {{5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 60000, 12},
        {{0, 1, 1, 1, 0}, 179000, 3}, {{5, 0}, 0, 1},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.SetProjection(1, c.values);
        EXPECT_EQ(flr_ProjectedExtent(&f.object, 1, c.angle), c.extent) << c.angle;
        EXPECT_EQ(f.object.extentX, c.extent);
    }
}

TEST(FlrCandidates, ProjectedLength) {
    EXPECT_EQ(flr_ProjectedLength(100, 1000), 100);
    EXPECT_EQ(flr_ProjectedLength(100, 179000), 99);
    EXPECT_EQ(flr_ProjectedLength(100, 90000), 100);
    // 100 x cos 30 is 86.6, rounded to 87. At 90 degrees the cosine would give zero, yet the
    // length is expected back unchanged.
    EXPECT_EQ(flr_ProjectedLength(100, 30000), 87);
}

TEST(FlrCandidates, RunGapStats) {
    FLR_CANDIDATE_MAP map{};
    // The map points into the by-value vector just for the duration of the call, so the figures
    // are copied out before returning, runs first, then gaps. Means are rounded: gaps of 1 and 4
    // average 2.5 and give 3.
    auto stats = [&map](std::vector<uint8_t> bits) {
        map.gx_s_Buf.cpBuf = bits.data();
        map.gx_s_Buf.iDataNumber = map.gx_s_Buf.capacity = int32_t(bits.size());
        FLR_STATS runs{}, gaps{};
        flr_RunGapStats(&map, &runs, &gaps);
        return std::vector<int32_t>{runs.minimum, runs.mean, runs.maximum,
                                    gaps.minimum, gaps.mean, gaps.maximum};
    };
    // Three runs (2, 1, 3), inner gaps 1 and 4.
    EXPECT_EQ(stats({1, 1, 0, 1, 0, 0, 0, 0, 1, 1, 1}), (std::vector<int32_t>{1, 2, 3, 1, 3, 4}));
    // Two runs: leading 2, inner 1, trailing 3.
    EXPECT_EQ(stats({0, 0, 1, 0, 1, 1, 0, 0, 0}), (std::vector<int32_t>{1, 2, 2, 1, 6, 3}));
    // Without a run the whole bitmap is one gap of 3, and the run figures are zero.
    EXPECT_EQ(stats({0, 0, 0}), (std::vector<int32_t>{0, 0, 0, 3, 3, 3}));
}

TEST(FlrCandidates, ConcentratedProjection) {
    std::vector<int32_t> v = {0, 0, 50, 50, 1, 0};
    GX_BUF b{v.data(), 24, 6, 0, 0};
    EXPECT_EQ(flr_IsConcentrated(&b, 2), 1);
    // b still points at v's storage; the new list has six values as well, so the vector has no
    // need to reallocate. Two positions now hold 100 of 121 instead of 100 of 101, which is too
    // little, while a width of 6 takes in everything.
    v = {20, 0, 50, 50, 1, 0};
    EXPECT_EQ(flr_IsConcentrated(&b, 2), 0);
    EXPECT_EQ(flr_IsConcentrated(&b, 6), 1);
}

TEST(FlrCandidates, CoverageNeedsLongCoveredStretches) {
    // A vertical line 100 rows long at column 12 of an object at (10, 0); 8 mm at 300 dpi is 94.
    Work w(40, 120);
    FLR_PARAMS p = flr_MakeParams(300);
    Fixture f;
    f.object.left = 10;
    f.object.top = 0;
    std::vector<int32_t> shifts(120, 0);
    GX_BUF offsets{shifts.data(), 480, 120, 0, 0};
    // Candidate positions count from the object's left edge, so the run 1 to 3 covers columns 11
    // to 13 and includes this line.
    for (int32_t y = 0; y < 100; ++y) w.at(12, y) = kFlrObject;
    EXPECT_EQ(flr_CandidateCoverage(&w.image, &f.object, 1, 3, 0, 1, &offsets, 1, &p), 1);
    // Cut into stretches of 50: none is longer than 94.
    w.at(12, 50) = kFlrWhite;
    EXPECT_EQ(flr_CandidateCoverage(&w.image, &f.object, 1, 3, 0, 1, &offsets, 1, &p), 0);
    // Shifted rows follow the profile.
    w.at(12, 50) = kFlrObject;
    for (int32_t y = 0; y < 100; ++y) {
        // White goes first because for y below 40 both writes hit the same pixel. The line then
        // steps through columns 12, 13 and 14 in stretches of 40, 40 and 20 rows, each shorter
        // than 94; the negative shifts bring them back together on column 12.
        w.at(12, y) = kFlrWhite;
        w.at(12 + y / 40, y) = kFlrObject;
        shifts[size_t(y)] = -(y / 40);
    }
    EXPECT_EQ(flr_CandidateCoverage(&w.image, &f.object, 2, 2, 0, 1, &offsets, 1, &p), 1);
    EXPECT_EQ(flr_CandidateCoverage(&w.image, &f.object, 2, 2, 0, 1, &offsets, 3, &p), 0);
}

TEST(FlrCandidates, BorderFlags) {
    Work w(50, 50);
    Fixture f;
    std::vector<int32_t> cols = {2, 0}, rows = {0, 3};
    f.object.colOffsets = {cols.data(), 8, 2, 0, 0};
    f.object.rowOffsets = {rows.data(), 8, 2, 0, 0};
    f.object.left = 5, f.object.right = 47, f.object.top = 1, f.object.bottom = 20;
    flr_SetBorderFlags(&w.image, &f.object);
    EXPECT_EQ(f.object.borderFlags, 2 | 4 | 16 | 128);
    // The box is unchanged, so the move from bits 2 and 128 to bits 1 and 64 comes from dropping
    // the offset profiles alone.
    f.object.colOffsets = {};
    f.object.rowOffsets = {};
    flr_SetBorderFlags(&w.image, &f.object);
    EXPECT_EQ(f.object.borderFlags, 1 | 4 | 16 | 64);
}

TEST(FlrCandidates, NeighbourhoodTests) {
    Work w(30, 30, 254);  // 2 mm is 20 pixels
    // Nothing near a corner: only the sides inside are examined, without reading outside.
    EXPECT_EQ(flr_HasMarkNearby(&w.image, 0, 0, 2, 1, kFlrKept, 1), 0);
    w.at(29, 29) = kFlrKept;
    EXPECT_EQ(flr_HasMarkNearby(&w.image, 0, 0, 2, 1, kFlrKept, 1), 0);  // 29 rings away
    // This pixel is 15 rings from the corner, within the reach of 20, and holds ink instead of the
    // wanted mark, so the last argument alone decides the next two results.
    w.at(15, 15) = 0;
    EXPECT_EQ(flr_HasMarkNearby(&w.image, 0, 0, 2, 1, kFlrKept, 1), 1);  // ink in mode 1
    EXPECT_EQ(flr_HasMarkNearby(&w.image, 0, 0, 2, 1, kFlrKept, 0), 0);
    EXPECT_EQ(flr_HasMarkNearby(&w.image, 29, 29, 2, 1, kFlrKept, 0), 0);  // the centre is never examined

    Fixture f;
    f.object.left = 10, f.object.right = 11, f.object.top = 10, f.object.bottom = 10;
    w.at(10, 10) = w.at(11, 10) = kFlrObject;
    EXPECT_EQ(flr_DominantNeighbourMark(&w.image, &f.object, kFlrObject, 112), kFlrWhite);
    // One removed neighbour against two kept ones: the more frequent mark is returned.
    w.at(9, 10) = kFlrLineRemoved;
    w.at(10, 9) = kFlrLineKept;
    w.at(11, 9) = kFlrLineKept;
    EXPECT_EQ(flr_DominantNeighbourMark(&w.image, &f.object, kFlrObject, 112), kFlrLineKept);

    f.object.left = 5, f.object.right = 8, f.object.top = 5, f.object.bottom = 6;
    w.at(5, 6) = kFlrLineRemoved;
    EXPECT_EQ(flr_EndsTouchRemoved(&w.image, &f.object, 1), 0);
    // The marks now sit in opposite corners of the box, so the left and right columns each hold
    // one, and so do the top and bottom rows. That satisfies orientations 1 and 2; with the first
    // mark alone one end was missing.
    w.at(8, 5) = kFlrLineRemoved;
    EXPECT_EQ(flr_EndsTouchRemoved(&w.image, &f.object, 1), 1);
    EXPECT_EQ(flr_EndsTouchRemoved(&w.image, &f.object, 2), 1);
    EXPECT_EQ(flr_EndsTouchRemoved(&w.image, &f.object, 3), 0);

    // The bounds run left, right, top, bottom, unlike box, which takes x and y in pairs. Pixels of
    // another mark inside the bounds keep their value.
    EXPECT_EQ(flr_RecolourBox(&w.image, 9, 11, 9, 10, kFlrObject, kFlrKept), 0);
    EXPECT_EQ(w.at(10, 10), kFlrKept);
    EXPECT_EQ(w.at(10, 9), kFlrLineKept);
    // Bounds are inclusive, so column 30 is already outside an image 30 wide.
    EXPECT_EQ(flr_RecolourBox(&w.image, 0, 30, 0, 0, 1, 16), GX_ERR_ARGUMENT);
}

}  // namespace
