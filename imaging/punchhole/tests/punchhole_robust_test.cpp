// The punch-hole workers with allocation k failing, for every k: the memory answer, nothing held afterwards
// (beyond arrays a failed detection leaves in the caller's list), an output allocated by the call returned.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "FailingAllocations.h"
#include "HolePage.h"
#include "core/Memory.h"
#include "punchhole/FPHRMain.h"
#include "punchhole/PHRPunchHole.h"

namespace {

// Repeats each worker call with allocation 1, 2, 3 and so on made to fail, until a run needs fewer
// allocations than the number chosen and so completes. The counters nFailAt, nAllocations and
// nLive are shared globals: they are set just before the call, and nFailAt returns to 0 before the
// checks. Detected lists are freed through the helper, which also clears them so that a second
// release finds no old pointers.
void ReleaseList(PunchHoleList* list) {
    FreeMemory(list->pSquareHole);
    FreeMemory(list->pCircleHole);
    FreeMemory(list->pEllipseHole);
    FreeMemory(list->pDoublePunchHole);
    *list = PunchHoleList{};
}

TEST(PunchHoleRobust, EveryFailedAllocation) {
    HolePage drawn(420, 460, 3, 225, 230);
    drawn.Rim(2.5, 110);
    drawn.Add({HoleShape::Round, 94, 120, 47, 47, false});
    drawn.Add({HoleShape::Round, 94, 340, 47, 47, false});
    const std::vector<uint8_t> page = drawn.Render();
    // Zero switches the failures off, so the reference detection runs undisturbed.
    nFailAt = 0;
    PunchHoleList truth{};
    ASSERT_EQ(PHRPunchHoleDetection(page.data(), 420, 460, 200, 4, 230, 230, 230, 50, &truth), 0);
    ASSERT_EQ(truth.nCircleHole, 2);
    // Copies the pointers, not the arrays: found stays usable only until truth is released at the
    // end.
    const PunchHoleList found = truth;

    // One signature for all three workers; each ignores the argument it has no use for.
    struct Run {
        const char* name;
        std::function<int32_t(PunchHoleList*, uint8_t**)> call;
    } runs[] = {
        {"removal",
         [&](PunchHoleList*, uint8_t** out) {
             return PHRPunchHoleRemoval(page.data(), 420, 460, 200, 4, 230, 230, 230, 50, out);
         }},
        {"detection",
         [&](PunchHoleList* list, uint8_t**) {
             return PHRPunchHoleDetection(page.data(), 420, 460, 200, 4, 230, 230, 230, 50, list);
         }},
        {"repair",
         [&](PunchHoleList* list, uint8_t** out) {
             return PHRPunchHoleRepair(page.data(), 420, 460, 200, 4, 230, 230, 230, 50, list, out);
         }},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        for (int k = 1;; ++k) {
            // The repair's list: a copy of the detected one, in blocks of its own.
            PunchHoleList list{};
            // A repair that succeeds consumes its list, so each round needs fresh arrays. The
            // circle array is not zero-filled because the copy below overwrites all 2048 bytes.
            if (std::string(run.name) == "repair") {
                nFailAt = 0;
                list.pSquareHole = static_cast<HoleBox*>(AllocateMemory(nullptr, 2048, kAllocZeroFill));
                list.pCircleHole = static_cast<HoleBox*>(AllocateMemory(nullptr, 2048, 0));
                list.pEllipseHole = static_cast<HoleBox*>(AllocateMemory(nullptr, 2048, kAllocZeroFill));
                list.pDoublePunchHole =
                    static_cast<DoubleHoleBox*>(AllocateMemory(nullptr, 4096, kAllocZeroFill));
                std::memcpy(list.pCircleHole, found.pCircleHole, 2048);
                list.nCircleHole = found.nCircleHole;
            }
            const PunchHoleList before = list;
            // Reset after the list is built, so the repair's own arrays are not counted. Releasing
            // them can take the balance below 0, hence the checks for at most 0.
            nLive = 0;
            nAllocations = 0;
            nFailAt = k;
            uint8_t* out = nullptr;
            const int32_t r = run.call(&list, &out);
            const int used = nAllocations;
            nFailAt = 0;
            // With 10 allocations in a call, k = 1 to 10 each hit one, and k = 11 sees used = 10,
            // meaning that nothing failed and the loop is done.
            if (used < k) {
                EXPECT_EQ(r, 0);
                FreeMemory(out);
                ReleaseList(&list);
                EXPECT_LE(nLive, 0);
                break;
            }
            EXPECT_EQ(r, -4001) << "allocation " << k;
            EXPECT_EQ(out, nullptr) << "allocation " << k;
            if (std::string(run.name) == "repair") {
                // A failed repair leaves the list as it was.
                EXPECT_EQ(std::memcmp(&list, &before, sizeof list), 0);
            } else if (std::string(run.name) == "detection") {
                // Arrays may remain in the list after a failure, but no count may claim holes in
                // them.
                EXPECT_EQ(list.nSquareHole + list.nCircleHole + list.nEllipseHole + list.nDoublePunchHole, 0);
            }
            ReleaseList(&list);
            EXPECT_LE(nLive, 0) << "allocation " << k;
        }
    }
    ReleaseList(&truth);
}

}  // namespace

namespace {

// The same scheme for FPHRMainSeeded, which answers a failed allocation with -1 instead of -4001.
TEST(PunchHoleRobust, SecondPathEveryFailedAllocation) {
    HolePage drawn(300, 300, 1, 230, 20);
    drawn.Add({HoleShape::Round, 40, 60, 16.4, 16.4, false});
    const std::vector<uint8_t> page = drawn.Render();
    for (int k = 1;; ++k) {
        nLive = 0;
        nAllocations = 0;
        nFailAt = k;
        uint8_t* out = nullptr;
        const int32_t r = FPHRMainSeeded(page.data(), 300, 300, 100, 100, 2, 0, &out, 1);
        const int used = nAllocations;
        nFailAt = 0;
        if (used < k) {
            ASSERT_EQ(r, 0);
            // Index 60 · 300 + 40 is the centre of the drawn hole.
            EXPECT_GE(out[60 * 300 + 40], 130) << "the hole is painted over";
            FreeMemory(out);
            EXPECT_LE(nLive, 0);
            // Ending at k = 4 or later means that at least three different allocations were made
            // to fail.
            EXPECT_GT(k, 3);
            break;
        }
        EXPECT_EQ(r, -1) << "allocation " << k;
        EXPECT_EQ(out, nullptr) << "allocation " << k;
        EXPECT_LE(nLive, 0) << "allocation " << k;
    }
}

}  // namespace
