// The object passes and the post passes of form-line removal on work images with known objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "TempDir.h"
#include "core/debug.h"
#include "flr/flrDriver.h"
#include "flr/flrPasses.h"
#include "flrWork.h"
#include "framework/gxPools.h"

namespace {

constexpr uint64_t kOwner = 0x70617373;

struct Pass {
    FLR_PARAMS params = flr_MakeParams(300);
    FLR_OPTIONS options{3, -1};
    FLR_LINE_LIST lines;
    Pass() { flr_InitLineList(&lines, kOwner, GX_MODE_POOL); }
    ~Pass() { gx_FreeOwner(GX_POOL_FLR, kOwner); }
    int Run(FlrWork& w) { return flr_WholeImagePass(&w.image, &params, &options, &lines); }
};

TEST(FlrPasses, SmallObjectsAndThinStrokes) {
    struct Case {
        const char* name;
        int32_t x0, y0, x1, y1;
        int32_t recorded;
        uint8_t mark;
    } cases[] = {
        {"10 mm blob", 100, 100, 217, 217, 0, kFlrKept},
        {"3 mm thin stroke", 100, 100, 102, 134, 0, kFlrKept},
        // Below 14 mm both ways an object is small before it is thin.
        {"5 mm thin stroke", 100, 100, 102, 158, 0, kFlrKept},
        // A hairline longer than 8 mm through the thin-line pass, recorded for the grouping.
        {"15 mm thin stroke", 100, 100, 102, 276, 1, kFlrLineRemoved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlrWork w(400, 400);
        w.box(c.x0, c.y0, c.x1, c.y1, kFlrInk);
        Pass pass;
        ASSERT_EQ(pass.Run(w), 0);
        const int32_t area = (c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1);
        EXPECT_EQ(w.count(c.x0, c.y0, c.x1, c.y1, c.mark), area);
        EXPECT_EQ(pass.lines.count, c.recorded);
        if (c.recorded == 1 && pass.lines.head != nullptr) {
            EXPECT_EQ(pass.lines.head->seedX, c.x0);
            EXPECT_EQ(pass.lines.head->seedY, c.y0);
            EXPECT_EQ(pass.lines.head->bottom, c.y1);
        }
        EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, GX_OWNER_ALL), pass.lines.first.next != nullptr ? 2 : 0);
    }
}

TEST(FlrPasses, CarrierWithFiveLinesIsLoggedAndStaysBlack) {
    TempDir dir;
    const uint32_t savedLevel = nDebugLevel;
    char savedPath[kDebugPathSize];
    std::memcpy(savedPath, DebugPath, sizeof savedPath);
    nDebugLevel = 1;
    std::snprintf(DebugPath, sizeof DebugPath, "%s/", dir.path().c_str());
    // Five rules 3 pixels thick and 25 mm long, 18 pixels apart, joined by a stroke at their left.
    FlrWork w(500, 200);
    for (int32_t k = 0; k < 5; ++k) w.box(50, 40 + 18 * k, 345, 42 + 18 * k, kFlrInk);
    w.box(50, 40, 52, 114, kFlrInk);
    Pass pass;
    const int status = pass.Run(w);
    nDebugLevel = savedLevel;
    std::memcpy(DebugPath, savedPath, sizeof savedPath);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(w.count(0, 0, 499, 199, kFlrLineRemoved), 0);
    EXPECT_EQ(w.count(50, 40, 345, 42, kFlrObject), 296 * 3);  // still labelled: packed black
    std::ifstream log(dir.file("DebugLog.Log"));
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("iNumOfCandidateLines_ProjectToVerAxis  = 5"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Return ERROR = -4000"), std::string::npos);
}

TEST(FlrPasses, OnlyVerticalLinesLeaveASingleHorizontalCarrier) {
    // A 30 mm rule with a letter hanging from it: one candidate; not asked for, it is relabelled kept.
    FlrWork w(500, 200);
    w.box(50, 100, 403, 102, kFlrInk);
    w.box(200, 103, 205, 140, kFlrInk);
    w.box(200, 140, 260, 145, kFlrInk);
    Pass pass;
    pass.options = {kFlrKindVertical, -1};
    ASSERT_EQ(pass.Run(w), 0);
    EXPECT_EQ(pass.lines.count, 0);
    EXPECT_EQ(w.count(50, 100, 403, 102, kFlrKept), 354 * 3);
}

TEST(FlrPasses, GridLosesItsRules) {
    // A 3 x 3 grid of 3-pixel rules, 40 mm cells at 300 dpi, a word in one cell touching a rule.
    FlrWork w(1500, 1500);
    for (int32_t k = 0; k <= 3; ++k) {
        w.box(50, 50 + 472 * k, 1466, 52 + 472 * k, kFlrInk);
        w.box(50 + 472 * k, 50, 52 + 472 * k, 1468, kFlrInk);
    }
    for (int32_t x = 100; x < 300; x += 25) w.box(x, 490, x + 14, 522, kFlrInk);  // letters on a rule
    Pass pass;
    ASSERT_EQ(pass.Run(w), 0);
    int32_t rule = 0, removed = 0;
    for (int32_t k = 0; k <= 3; ++k) {
        rule += 2 * 1417 * 3;
        removed += w.count(50, 50 + 472 * k, 1466, 52 + 472 * k, kFlrLineRemoved);
        removed += w.count(50 + 472 * k, 50, 52 + 472 * k, 1468, kFlrLineRemoved);
    }
    EXPECT_GE(removed, rule * 95 / 100) << removed << " of " << rule;
    // The letters above and below the rule stay.
    for (int32_t x = 100; x < 300; x += 25) {
        EXPECT_EQ(w.count(x, 490, x + 14, 521, kFlrLineRemoved), 0) << x;
    }
}

TEST(FlrPostPasses, TooManyLinesFormNoGroup) {
    FLR_LINE_LIST lines;
    flr_InitLineList(&lines, kOwner, GX_MODE_POOL);
    // Stacked short rules: every pair overlaps along the other.
    auto add = [&](int32_t k) {
        FLR_LINE* l = flr_AddLine(GX_POOL_FLR, &lines, 2, 100, nullptr);
        ASSERT_NE(l, nullptr);
        *l = FLR_LINE{0, 30, 10, 10 + 6 * k, 10, 100, 10 + 6 * k, 12 + 6 * k, nullptr};
        l->next = nullptr;
    };
    for (int32_t k = 0; k < 150; ++k) add(k);
    FLR_LIST_HEAD groups;
    flr_InitListHead(&groups, kOwner, GX_MODE_POOL);
    ASSERT_EQ(flr_GroupLines(&lines, &groups), 0);
    ASSERT_NE(groups.first, nullptr);
    const auto* g = static_cast<const FLR_LINE_GROUP*>(groups.first);
    EXPECT_EQ(g->next, nullptr);
    EXPECT_EQ(g->lines.count, 150);
    // Every line once, in one group.
    add(150);
    FLR_LIST_HEAD none;
    flr_InitListHead(&none, kOwner, GX_MODE_POOL);
    ASSERT_EQ(flr_GroupLines(&lines, &none), 0);
    EXPECT_EQ(none.first, nullptr);
    gx_FreeOwner(GX_POOL_FLR, kOwner);
}

TEST(FlrPostPasses, PulseRanges) {
    // 25 pulses 3 wide, 5 apart, then a wide block that ends the series.
    std::vector<int32_t> profile(300, 0);
    for (int32_t k = 0; k < 25; ++k)
        for (int32_t i = 0; i < 3; ++i) profile[size_t(10 + 8 * k + i)] = 50;
    for (int32_t i = 240; i < 290; ++i) profile[size_t(i)] = 50;
    FLR_POINT_LIST ranges;
    flr_InitPointList(&ranges, kOwner, GX_MODE_POOL);
    ASSERT_EQ(flr_FindPulseRanges(profile.data(), 300, 1, 17, 17, 20, &ranges), 0);
    ASSERT_EQ(ranges.count, 1);
    EXPECT_EQ(ranges.head->first, 10);
    EXPECT_EQ(ranges.head->last, 10 + 8 * 24 + 2);
    // 19 pulses are not enough.
    FLR_POINT_LIST few;
    flr_InitPointList(&few, kOwner, GX_MODE_POOL);
    ASSERT_EQ(flr_FindPulseRanges(profile.data(), 160, 1, 17, 17, 20, &few), 0);
    EXPECT_EQ(few.count, 0);
}

}  // namespace

namespace {

TEST(FlrPasses, SlantedHairRuleThroughFittedEdges) {
    // 100 mm long, 3 pixels thick, 2 degrees: its box is high, every column of it thin.
    for (double degrees : {2.0, -1.5}) {
        SCOPED_TRACE(degrees);
        FlrWork w(1300, 200);
        const double slope = std::tan(degrees * M_PI / 180);
        for (int32_t x = 0; x < 1181; ++x) {
            const int32_t y = 80 + static_cast<int32_t>(std::lround(x * slope));
            w.box(50 + x, y, 50 + x, y + 2, kFlrInk);
        }
        Pass pass;
        ASSERT_EQ(pass.Run(w), 0);
        EXPECT_GE(w.count(0, 0, 1299, 199, kFlrLineRemoved), 1181 * 3 * 95 / 100);
        EXPECT_EQ(w.count(0, 0, 1299, 199, kFlrInk), 0);
    }
}

}  // namespace
