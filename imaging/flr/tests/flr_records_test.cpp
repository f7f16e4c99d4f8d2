// Form-line records: thresholds from the resolution, options, chunked line lists, groups and frames.
#include <gtest/gtest.h>

#include <cmath>

#include "flr/flrRecords.h"
#include "framework/gxPools.h"

namespace {

// Checks the records that form-line removal works on: pixel lengths worked out from the
// resolution, the caller's options, line and point lists, group chains and frames. The parameter
// and option tests only compute and compare. The others build lists that start with entries of
// their own and take chunks from GX_POOL_FLR once these run out. Pool blocks are booked under the
// owner value below, which lets a test count them and PoolGuard free them. A list needs its init
// call, with an owner and a mode, before the first entry is added.
constexpr uint64_t kOwner = 0x7265636F7264;

// Frees the test's blocks on leaving, also when a failed ASSERT returns early, so nothing stays
// booked under kOwner for the next test.
struct PoolGuard {
    ~PoolGuard() { gx_FreeOwner(GX_POOL_FLR, kOwner); }
};

// d x mm / 25.4 computed the slow way: floor, or nearest with halves rounded up.
int32_t Mm(int32_t d, double mm, bool round) {
    const double v = d * mm / 25.4;
    // 1 mm at 300 dpi is 11.81; plus 127/254 that is 12.31 and gives 12. Without rounding, 1e-9
    // keeps a whole quotient stored a hair too low from losing one.
    return static_cast<int32_t>(round ? std::floor(v + 127.0 / 254.0) : std::floor(v + 1e-9));
}

TEST(FlrRecords, ParamsFollowMillimetresAtEachResolution) {
    for (int32_t d : {200, 300, 600}) {
        SCOPED_TRACE(d);
        const FLR_PARAMS p = flr_MakeParams(d);
        EXPECT_EQ(p.iSmallObjWidth, Mm(d, 14, false));
        EXPECT_EQ(p.iSmallObjHeight, Mm(d, 14, false));
        EXPECT_EQ(p.iWholeObjMargin, Mm(d, 1.5, false));
        EXPECT_EQ(p.iLen2mmA, Mm(d, 2, false));
        EXPECT_EQ(p.iMaxLineGap, Mm(d, 2, false));
        EXPECT_EQ(p.iLen1mm, Mm(d, 1, true));
        // One and a half times the already rounded millimetre, halves up. At 600 dpi 24 gives 73 /
        // 2 = 36, whereas 1.5 mm taken directly would be 35.4.
        EXPECT_EQ(p.iThinLimit, (3 * Mm(d, 1, true) + 1) / 2);
        EXPECT_EQ(p.iThinLimitPlus2, p.iThinLimit + 2);
        EXPECT_EQ(p.iLen2mmRound, Mm(d, 2, true));
        EXPECT_EQ(p.iShortLine, Mm(d, 4, false));
        EXPECT_EQ(p.iLen8mm, Mm(d, 8, false));
        EXPECT_EQ(p.iLen3p2mm, Mm(d, 3.2, true));
        EXPECT_EQ(p.iLen3mm, Mm(d, 3, false));
        EXPECT_EQ(p.iLineRecordMaxLen, Mm(d, 32, false));
        EXPECT_EQ(p.iLineRecordMaxWidth, Mm(d, 3.6, false));
        EXPECT_EQ(p.iMaxPartCount, 3000);
        EXPECT_EQ(p.iSpeckRadiusMm, 2);
        EXPECT_EQ(p.iPercent86, 86);
        EXPECT_EQ(p.iAngle3600, 3600);
        // Start values of a running minimum and maximum: the first measured range has to replace
        // both.
        EXPECT_EQ(p.iMinMainLower, 80);
        EXPECT_EQ(p.iMaxMainUpper, -1);
    }
    // 300 dpi by hand: 14 mm 165, 1 mm 12 (11.8 rounded), thin limit 18, 8 mm 94.
    const FLR_PARAMS p = flr_MakeParams(300);
    EXPECT_EQ(p.iSmallObjWidth, 165);
    EXPECT_EQ(p.iLen1mm, 12);
    EXPECT_EQ(p.iThinLimit, 18);
    EXPECT_EQ(p.iLen8mm, 94);
}

// The caller's kinds 1, 2 and 3 (both, horizontal, vertical) become the bit sets 3, 1 and 2. The
// length is given for 300 dpi and scaled with the fraction dropped: 100 at 200 dpi is 66.7 and
// gives 66.
TEST(FlrRecords, OptionsMapKindsAndScaleTheLength) {
    struct Case {
        int kinds;
        int16_t length;
        int32_t dpi;
        uint8_t lineKinds;
        int32_t minLength;
    } cases[] = {
        {1, -1, 300, 3, -1},
        {2, 300, 600, 1, 600},
        {3, 100, 200, 2, 66},
        {1, 0, 300, 3, 0},
    };
    for (const Case& c : cases) {
        const FLR_OPTIONS o = flr_MakeOptions(c.kinds, c.length, c.dpi);
        EXPECT_EQ(o.lineKinds, c.lineKinds) << c.kinds;
        EXPECT_EQ(o.minLength, c.minLength) << c.length;
    }
}

TEST(FlrRecords, HundredAndFirstLineComesFromNewChunk) {
    PoolGuard guard;
    FLR_LINE_LIST list;
    flr_InitLineList(&list, kOwner, GX_MODE_POOL);
    const int before = gx_CountBlocks(GX_POOL_FLR, kOwner);
    FLR_LINE* lines[101];
    for (int i = 0; i < 101; ++i) {
        int status = 1;
        lines[i] = flr_AddLine(GX_POOL_FLR, &list, 2, 100, &status);
        ASSERT_NE(lines[i], nullptr);
        ASSERT_EQ(status, 0);
        lines[i]->seedX = i;
        if (i == 99) {
            // The hundredth line still comes from the list record itself, so the pool has not been
            // touched.
            EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, kOwner), before);
        }
    }
    EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, kOwner), before + 2);  // descriptor and entries
    EXPECT_EQ(lines[99], &list.entries[99]);
    // The new chunk does not continue the array, so lines must be walked through next and not by
    // index from entries.
    EXPECT_NE(lines[100], &list.entries[99] + 1);
    ASSERT_NE(list.first.next, nullptr);
    EXPECT_EQ(list.first.next->capacity, 100u);
    EXPECT_EQ(list.count, 101);
    int i = 0;
    for (const FLR_LINE* l = list.head; l != nullptr; l = l->next) EXPECT_EQ(l->seedX, i++);
    EXPECT_EQ(i, 101);
    // Cleared and refilled: the chunks are reused.
    flr_ClearLineList(&list);
    EXPECT_EQ(list.head, nullptr);
    for (int k = 0; k < 101; ++k) ASSERT_NE(flr_AddLine(GX_POOL_FLR, &list, 2, 100, nullptr), nullptr);
    EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, kOwner), before + 2);
}

TEST(FlrRecords, ListRefusals) {
    FLR_LINE_LIST fresh{};
    int status = 0;
    EXPECT_EQ(flr_AddLine(GX_POOL_FLR, &fresh, 2, 100, &status), nullptr);
    EXPECT_EQ(status, GX_ERR_STATE);
    FLR_POINT_LIST points;
    // The unusable mode goes unnoticed while the five built-in points last; the sixth needs a
    // chunk and is refused.
    flr_InitPointList(&points, kOwner, 7);
    for (int i = 0; i < 5; ++i) ASSERT_NE(flr_AddPoint(&points, 2, 5, &status), nullptr);
    EXPECT_EQ(flr_AddPoint(&points, 2, 5, &status), nullptr);
    EXPECT_EQ(status, GX_ERR_UNSUITABLE);
    flr_InitPointList(&points, kOwner, GX_MODE_POOL);
    // Now the mode could allocate, but the last size argument is 0, so the sixth point fails on
    // the argument instead.
    for (int i = 0; i < 5; ++i) ASSERT_NE(flr_AddPoint(&points, 1, 0, &status), nullptr);
    EXPECT_EQ(flr_AddPoint(&points, 1, 0, &status), nullptr);
    EXPECT_EQ(status, GX_ERR_ARGUMENT);
}

TEST(FlrRecords, MergeCopiesInOrder) {
    PoolGuard guard;
    FLR_LINE_LIST a;
    FLR_LINE_LIST b;
    flr_InitLineList(&a, kOwner, GX_MODE_POOL);
    flr_InitLineList(&b, kOwner, GX_MODE_POOL);
    for (int i = 0; i < 60; ++i) flr_AddLine(GX_POOL_FLR, &a, 2, 100, nullptr)->angle = i;
    for (int i = 0; i < 70; ++i) flr_AddLine(GX_POOL_FLR, &b, 2, 100, nullptr)->angle = 100 + i;
    ASSERT_EQ(flr_MergeLineLists(&a, &b), 0);
    ASSERT_EQ(a.count, 130);
    int k = 0;
    for (const FLR_LINE* l = a.head; l != nullptr; l = l->next, ++k) EXPECT_EQ(l->angle, k < 60 ? k : 40 + k);
    EXPECT_EQ(k, 130);
    // The lines are copied, so the source list keeps its own 70.
    EXPECT_EQ(b.count, 70);
}

TEST(FlrRecords, GroupChainUnlinking) {
    PoolGuard guard;
    FLR_LIST_HEAD head;
    flr_InitListHead(&head, kOwner, GX_MODE_POOL);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(flr_AppendGroup(&head), 0);
    // The head stores untyped pointers because it serves chains of groups and chains of frames
    // alike.
    auto* g1 = static_cast<FLR_LINE_GROUP*>(head.first);
    FLR_LINE_GROUP* g2 = g1->next;
    FLR_LINE_GROUP* g3 = g2->next;
    EXPECT_EQ(head.last, g3);
    EXPECT_EQ(g2->lines.ready, 1u);
    ASSERT_EQ(flr_UnlinkGroup(&head, g2), 0);
    EXPECT_EQ(g1->next, g3);
    EXPECT_EQ(g2->next, nullptr);
    // A group already taken out is refused, and the remaining chain must stay as it was.
    EXPECT_EQ(flr_UnlinkGroup(&head, g2), GX_ERR_UNSUITABLE);
    EXPECT_EQ(g1->next, g3);
    // Unlinking the tail has to move head.last back to g1, or the next append would hang on a
    // detached group.
    ASSERT_EQ(flr_UnlinkGroup(&head, g3), 0);
    EXPECT_EQ(head.last, g1);
    ASSERT_EQ(flr_UnlinkGroup(&head, g1), 0);
    EXPECT_EQ(head.first, nullptr);
    EXPECT_EQ(head.last, nullptr);
}

TEST(FlrRecords, FrameLineCopies) {
    PoolGuard guard;
    FLR_LIST_HEAD head;
    flr_InitListHead(&head, kOwner, GX_MODE_POOL);
    FLR_GROUP_FRAME* f = flr_AppendGroupFrame(&head);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ranges.ready, 1u);
    EXPECT_EQ(flr_AppendGroupFrame(&head), f->next);
    ASSERT_NE(flr_ResizeLineCopies(f, 3, kOwner, GX_MODE_POOL), nullptr);
    EXPECT_EQ(f->lineCount, 3);
    f->lines[2].angle = 7;
    FLR_LINE* kept = f->lines;
    // Mode 3 is refused; the old array and its count must survive a failed resize together.
    EXPECT_EQ(flr_ResizeLineCopies(f, 5, kOwner, 3), nullptr);
    EXPECT_EQ(f->lines, kept);
    EXPECT_EQ(f->lineCount, 3);
    ASSERT_NE(flr_ResizeLineCopies(f, 8, kOwner, GX_MODE_POOL), nullptr);
    EXPECT_EQ(f->lines[7].angle, 0);
}

}  // namespace
