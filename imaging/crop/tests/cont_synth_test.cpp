// Generated scans through the continuous step: strips of a long scan, duplex sheets, failed allocations,
// repeated pages and random strips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ContStep.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskew.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCInfoSettings.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's count of bytes in use (its header is not installed with GCC 12).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
// Switches on the byte count in AllocatedBytes; without it the test that compares memory use is
// skipped.
#define CROP_HAVE_ALLOCATED_BYTES 1
#endif

namespace {

// Runs three documents as consecutive strips on one engine state, then each alone in page mode,
// and compares angle and size. The first pass must not reset between strips, because the learned
// background and the carried rows are what it tests. The angles stay below 1.5 degrees, so no
// extra lines are asked for.
TEST(ContinuousSynth, StripsOfALongScanMatchPageMode) {
    struct Scan {
        const char* gaps;  // inches between the documents
        double angles[3];
    } scans[] = {
        {"gap=0.5,2", {0.8, -1, 1.2}}, {"gap=2,0.5", {-0.9, 1.4, -1.3}}, {"gap=1.2", {1.1, -0.8, 0.9}}};
    for (const Scan& scan : scans) {
        SCOPED_TRACE(scan.gaps);
        char angles[64];
        std::snprintf(angles, sizeof angles, "angle=%.1f,%.1f,%.1f", scan.angles[0], scan.angles[1],
                      scan.angles[2]);
        RenderedPage p;
        ASSERT_TRUE(Render(
            {"dpi=200", "size=8.5x24", "mode=gray8", "background=200", "noise=3", "paper=250",
             "doc=4x5,5x6,3.5x4.5", scan.gaps, "offset=1.5x1", angles, "text=latin", "lines=10", "seed=3"},
            &p));
        const std::vector<int64_t> rows = DocumentStrips(p);
        // The four entries are strip boundaries: document d runs from rows[d] to rows[d + 1], so
        // with fewer the loop would read past the end.
        ASSERT_EQ(rows.size(), 4u);

        // One strip per document, the background learned on the first only.
        std::vector<StepResult> cont;
        int64_t carriedRows[3] = {0, 0, 0};
        cdcResetCDC();
        for (int d = 0; d < 3; ++d) {
            SCOPED_TRACE(d);
            StepOptions o;
            o.pageMode = 0;
            o.firstDoc = d == 0;
            // Read before the step, which replaces this count with the one for the following
            // strip. The step must then report the same number as the rows analysed above its own.
            const int64_t carried = cdcGetInputInfo()->nTopExImageANextLines;
            carriedRows[d] = carried;
            cont.push_back(RunStep(p, o, rows[d], rows[d + 1] - rows[d]));
            const StepResult& r = cont.back();
            EXPECT_EQ(r.ret, 0);
            EXPECT_EQ(r.status, 0);
            EXPECT_NEAR(cdcGetBackgroundInfo()->BackgroundValA, 200, 4) << "the learned background";
            if (d > 0) {
                EXPECT_GT(carried, 0) << "rows carried from the strip before";
                EXPECT_EQ(cdcGetInputInfo()->nTopExImageALines, carried) << "and analysed above this one";
            }
            EXPECT_EQ(r.request, 0) << "no lines requested below 1.5 degrees";
            EXPECT_NEAR(r.angle, scan.angles[d], 0.15);
        }
        // The same strips alone in page mode, started where the 100-dpi grid of the continuous analysis
        // (carried rows first) has a sample row: one row later moves the grid by half a sample at 200 dpi,
        // and a border by a working pixel.
        for (int d = 0; d < 3; ++d) {
            SCOPED_TRACE(d);
            cdcResetCDC();
            cdcSetPageMode(1);
            // At 200 dpi one 100-dpi sample spans 2 rows, so this is 0 or 1. After 425 carried
            // rows, for example, the page-mode strip starts one row earlier, and its sample rows
            // coincide with those of the continuous pass.
            const int64_t back = carriedRows[d] % (p.dpi / 100);
            const StepResult r =
                RunStep(Rows(p, rows[d] - back, rows[d + 1] - rows[d] + back), StepOptions{});
            std::printf(
                "%s document %d: continuous angle %.2f size %ld x %ld; page mode angle %.2f size %ld x %ld\n",
                scan.gaps, d, static_cast<double>(cont[d].angle), static_cast<long>(cont[d].dstWidth),
                static_cast<long>(cont[d].dstHeight), static_cast<double>(r.angle),
                static_cast<long>(r.dstWidth), static_cast<long>(r.dstHeight));
            EXPECT_NEAR(cont[d].angle, r.angle, 0.05);
            // The tolerance is 2 input pixels, which is one working pixel of the 100-dpi analysis.
            EXPECT_NEAR(static_cast<double>(cont[d].dstWidth), static_cast<double>(r.dstWidth),
                        p.dpi / 100.0);
            EXPECT_NEAR(static_cast<double>(cont[d].dstHeight), static_cast<double>(r.dstHeight),
                        p.dpi / 100.0);
        }
    }
}

// At 3 degrees the lower corner of a strip that ends 10 rows below the bottom border point lies below the
// strip: the step asks for the lines down to it and 2 more.
TEST(ContinuousSynth, ThreeDegreesRequestsTheLinesDownToTheLowerCorner) {
    RenderedPage p;
    ASSERT_TRUE(Render({"dpi=200", "size=7x9", "mode=gray8", "background=200", "noise=3", "paper=250",
                        "doc=4x5", "offset=1.5x1", "angle=3", "text=latin", "lines=8", "seed=4"},
                       &p));
    const std::vector<Point> c = Corners(p.truth);
    ASSERT_EQ(c.size(), 4u);
    double lowest = 0;
    for (const Point& q : c) lowest = std::max(lowest, q.y);
    StepOptions o;
    o.pageMode = 0;
    // Each strip starts at row 0 on a reset engine, so a cut strip cannot use the background or
    // the carried rows of a strip run before it.
    auto strip = [&](int64_t rows) {
        cdcResetCDC();
        return RunStep(p, o, 0, rows);
    };
    // 0.2 in adds 40 rows below the lowest true corner, which leaves nothing to request.
    const StepResult whole = strip(static_cast<int64_t>(lowest + 0.2 * p.dpi));
    EXPECT_EQ(whole.status, 0);
    EXPECT_NEAR(whole.angle, 3.0, 0.15);
    EXPECT_EQ(whole.request, 0) << "the corner lies inside the strip";
    // The bottom point moves along the slanted bottom edge with the strip's end (its column is the middle
    // of the marked columns inside the strip): a few rounds find an end 10 rows below it.
    int64_t rows = cdcGetCDCInfo()->nBorderPos_B_Y + 10, bottom = 0;
    StepResult cut;
    // Each round cuts the strip at the current guess, reads where the bottom point landed and
    // moves the end to 10 rows below it. If a cut at row 1190 gave a bottom point at 1184, the
    // next cut would be at 1194. A distance of 9 to 11 rows ends the search.
    for (int round = 0; round < 8; ++round) {
        cut = strip(rows);
        bottom = cdcGetCDCInfo()->nBorderPos_B_Y;
        if (std::llabs(rows - bottom - 10) <= 1) break;
        rows = bottom + 10;
    }
    int again = -1;
    // Works out the request again from the border points that the last step left in the engine,
    // with that strip's height and angle, so the step's own answer can be compared exactly.
    cdcFindBottomCorner(cdcGetCDCInfo(), &again, static_cast<int>(p.width), static_cast<int>(rows),
                        static_cast<double>(cut.angle));
    std::printf("strip of %ld rows: bottom point %ld, lowest corner %.1f, request %ld\n",
                static_cast<long>(rows), static_cast<long>(bottom), lowest, static_cast<long>(cut.request));
    EXPECT_EQ(cut.status, 0);
    EXPECT_NEAR(cut.angle, 3.0, 0.15);
    EXPECT_NEAR(static_cast<double>(rows - bottom), 10, 1) << "the bottom point 10 rows above the end";
    EXPECT_EQ(cut.request, again) << "the corner of the step's own border lines";
    EXPECT_GE(static_cast<double>(cut.request), lowest - static_cast<double>(rows) + 2)
        << "enough lines to reach the document's corner";
}

// A 600 x 750 colour page with a bright document on a dark ground. Render's result is not passed
// on, so the allocation test checks the page height itself.
RenderedPage SmallPage(int seed, double angle) {
    RenderedPage p;
    char a[32];
    std::snprintf(a, sizeof a, "angle=%.1f", angle);
    Render({"dpi=150", "size=4x5", "mode=rgb8", "background=30", "noise=2", "paper=240", "doc=2.5x3.2",
            "offset=0.7x0.8", a, "text=latin", "lines=4", "seed=" + std::to_string(seed)},
           &p);
    return p;
}

int64_t AllocatedBytes() {
#ifdef CROP_HAVE_ALLOCATED_BYTES
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    return 0;
#endif
}

// Lets allocation 1, then 2 and so on fail in an otherwise identical page step, until the armed
// number is no longer reached; n - 1 is then the number of allocations in a step. Each round must
// end with the out-of-memory codes and an emptied engine, and a normal run afterwards must equal
// the first one exactly.
TEST(FailureSynth, EveryFailedAllocationResetsTheEngine) {
    const RenderedPage p = SmallPage(1, 2.0);
    ASSERT_GT(p.height, 0);
    cdcResetCDC();
    cdcSetPageMode(1);
    const StepResult good = RunStep(p, StepOptions{});
    ASSERT_EQ(good.status, 0);
    int failed = 0, n = 1;
    for (;; ++n) {
        SCOPED_TRACE(n);
        // Each round starts from a reset engine, as buffers left from an earlier page could change
        // which allocation is the nth. The page mode has to be set again because a step clears it.
        cdcResetCDC();
        cdcSetPageMode(1);
        cdcFailInternalAllocation(n);
        const StepResult r = RunStep(p, StepOptions{});
        // Asked before the hook is disarmed: a failure still pending means that the step made
        // fewer than n allocations. Disarming comes before the break, so the normal run after the
        // loop is not hit.
        const bool reached = !cdcFailInternalAllocationPending();
        cdcFailInternalAllocation(0);
        if (!reached) break;
        if (r.ret != 0) ++failed;
        EXPECT_EQ(r.ret, -4001);
        EXPECT_EQ(r.status, -1012);
        EXPECT_EQ(cdcGetBackgroundInfo()->DoGetBackgroundA, 0) << "the engine was reset";
        EXPECT_EQ(cdcGetCDCInfo()->pEdge, nullptr);
        EXPECT_EQ(cdcGetInputInfo()->pTopExImageA, nullptr);
        EXPECT_EQ(r.dstWidth, p.width) << "outputs written after the failure";
    }
    std::printf("%d allocations, %d of them fail the step\n", n - 1, failed);
    EXPECT_GT(n - 1, 10);
    EXPECT_EQ(failed, n - 1) << "a failed allocation the step went on without";
    cdcResetCDC();
    cdcSetPageMode(1);
    const StepResult again = RunStep(p, StepOptions{});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.angle, good.angle);
    EXPECT_EQ(again.dstWidth, good.dstWidth);
    EXPECT_EQ(again.dstHeight, good.dstHeight);
}

TEST(FailureSynth, FiftyPagesLeaveNoMemoryBehind) {
#ifndef CROP_HAVE_ALLOCATED_BYTES
    GTEST_SKIP() << "needs a sanitizer build to count allocated bytes";
#endif
    std::vector<RenderedPage> pages;
    // Five pages with skew angles of -3, -1.5, 0, 1.5 and 3 degrees take turns on one engine.
    // There is no reset between them, so whatever a step fails to release would add up.
    for (int i = 0; i < 5; ++i) pages.push_back(SmallPage(i + 1, -3.0 + 1.5 * i));
    cdcResetCDC();
    int64_t after1 = 0;
    for (int i = 0; i < 50; ++i) {
        StepOptions o;
        o.firstDoc = i == 0;
        cdcSetPageMode(1);
        const StepResult r = RunStep(pages[static_cast<size_t>(i % 5)], o);
        ASSERT_EQ(r.status, 0) << i;
        // By now each of the five pages has passed once. The fiftieth page is pages[4] again (49 %
        // 5 = 4), so both counts are taken after the same input and a difference is growth.
        if (i == 4) after1 = AllocatedBytes();
    }
    std::printf("bytes in use after page 5: %ld, after page 50: %ld\n", static_cast<long>(after1),
                static_cast<long>(AllocatedBytes()));
    EXPECT_GT(after1, 0);
    EXPECT_EQ(AllocatedBytes(), after1) << "the engine's memory grew over 45 pages";
    cdcResetCDC();
}

TEST(FailureSynth, RandomStripsStayInsideTheirBuffers) {
    // The fixed seed repeats the same draws on every run of a build. The engine is not reset
    // between strips, so the records left by one size, resolution and mode meet the next.
    std::mt19937 rng(34);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        RenderedPage p;
        p.width = pick(1, 320);
        p.height = pick(1, 320);
        p.channels = std::vector<int>{1, 3, 4}[static_cast<size_t>(pick(0, 2))];
        p.dpi = std::vector<int>{50, 100, 150, 200, 300}[static_cast<size_t>(pick(0, 4))];
        const int64_t pad = pick(0, 9);
        // The buffer is exactly stride * height bytes long, so a sanitizer build reports a read
        // past the last row.
        const int64_t stride = p.width * p.channels + pad;
        // A bright rectangle with noise on a dark ground, stored with a padded stride.
        std::vector<uint8_t> px(static_cast<size_t>(stride * p.height), 0);
        const int x0 = pick(0, static_cast<int>(p.width)), y0 = pick(0, static_cast<int>(p.height));
        for (int64_t y = 0; y < p.height; ++y)
            for (int64_t x = 0; x < p.width * p.channels; ++x) {
                // x counts bytes, so dividing by the channels gives the pixel. x0 or y0 may equal
                // the width or height, which leaves a strip of background only. The brightest
                // value, 226, still fits a byte.
                const bool in = x / p.channels >= x0 && y >= y0;
                px[static_cast<size_t>(y * stride + x)] = static_cast<uint8_t>((in ? 220 : 25) + pick(0, 6));
            }
        StepOptions o;
        // Codes 0 to 5 pass the step's format check; 6 would be turned down before the strip is
        // analysed.
        o.channelSeq = pick(0, 5);
        o.pageMode = pick(0, 1);
        o.firstDoc = pick(0, 1);
        o.crop = pick(0, 1);
        o.deskew = pick(0, 1);
        o.orientation = pick(0, 3) * 90;
        cdcSetPageMode(o.pageMode);
        int64_t bad = -1, request = -1, w = -1, h = -1, status = 1;
        float angle = -99;
        cdcRun();
        const long ret =
            cdcCropDeskewCont(0, 0, px.data(), 0, 1, 0, o.firstDoc, o.crop, 0, 0, 0, 0, o.deskew, 0, 0, 0, 1,
                              0, 0, 0, o.pageMode, 0, 0, 1, 1, 8 * p.channels, o.channelSeq, p.width,
                              p.height, stride, p.dpi, p.dpi, 0, 300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              o.orientation, 255, 255, 255, &bad, &angle, &request, &w, &h, &status);
        cdcEndRun();
        if (ret == 0) {
            EXPECT_GE(w, 1);
            EXPECT_GE(h, 1);
            EXPECT_GE(request, 0);
        } else {
            EXPECT_NE(status, 0);
        }
        // The one-shot page mode is cleared on success and failure alike, provided the call has a
        // status target, as it has here.
        EXPECT_EQ(cdcGetPageMode(), 0);
    }
    cdcResetCDC();
}

// A duplex sheet: the rear shows the front mirrored, its document moved by `shift` inches to the right.
TEST(DuplexSynth, RearTakesTheFrontsAngleAndCrop) {
    struct Row {
        double shift;
        bool followsRear;  // the measured offset is applied (within 0.4 in)
    };
    // The shifts lie on both sides of the 0.4 in limit: at 200 dpi they are 0, 40 and 120 pixels.
    for (const Row row : {Row{0.0, true}, Row{0.2, true}, Row{0.6, false}}) {
        SCOPED_TRACE(row.shift);
        const std::vector<std::string> common = {"dpi=200",    "size=7x9",  "mode=gray8", "background=200",
                                                 "noise=3",    "paper=250", "doc=5x7",    "angle=2",
                                                 "text=latin", "lines=8",   "seed=11"};
        std::vector<std::string> front = common, rear = common;
        front.push_back("offset=1x1");
        char off[32];
        std::snprintf(off, sizeof off, "offset=%.2fx1", 1.0 - row.shift);  // mirrored: moves right
        rear.push_back(off);
        rear.push_back("side=rear");
        RenderedPage pf, pr;
        ASSERT_TRUE(Render(front, &pf));
        ASSERT_TRUE(Render(rear, &pr));
        cdcResetCDC();
        // Front and rear run without a reset between them, because the rear uses the angle, size
        // and place that the front left in the engine. The page mode is set before each of the
        // two, as a step clears it.
        StepOptions o;
        o.cropReferFront = 1;
        o.deskewReferFront = 1;
        cdcSetPageMode(1);
        const StepResult f = RunStep(pf, o);
        o.rear = 1;
        cdcSetPageMode(1);
        const StepResult r = RunStep(pr, o);
        const CDCDocInfo* doc = cdcGetDocInfo();
        const std::vector<Point> rc = Corners(pr.truth);
        ASSERT_EQ(rc.size(), 4u);
        std::printf(
            "shift %.1f: front angle %.2f size %ld x %ld; rear angle %.2f size %ld x %ld origin %ld,%ld "
            "(rear truth top-left %.1f,%.1f)\n",
            row.shift, static_cast<double>(f.angle), static_cast<long>(f.dstWidth),
            static_cast<long>(f.dstHeight), static_cast<double>(r.angle), static_cast<long>(r.dstWidth),
            static_cast<long>(r.dstHeight), static_cast<long>(doc->nDocOriginX),
            static_cast<long>(doc->nDocOriginY), rc[0].x, rc[0].y);
        EXPECT_EQ(f.status, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_NEAR(f.angle, 2.0, 0.15);
        // An exact comparison, because the rear's angle is derived from the front's and not
        // measured on its own: mirroring turns about 2 degrees into -2.
        EXPECT_EQ(r.angle, -f.angle) << "the rear takes the negated front angle";
        EXPECT_EQ(r.dstWidth, f.dstWidth) << "the rear keeps the front's size";
        EXPECT_EQ(r.dstHeight, f.dstHeight);
        // The window lies on the paper's edge.
        const double ex = rc[0].x;
        // 3 working pixels at 100 dpi, so 6 input pixels here. With the 0.6 in shift the window is
        // expected 120 pixels left of the rear's true corner, where the front's document would lie
        // when mirrored.
        const double tol = 3 * pr.dpi / 100.0;
        if (row.followsRear)
            EXPECT_NEAR(static_cast<double>(doc->nDocOriginX), ex, tol) << "shifted by the measured offset";
        else
            EXPECT_NEAR(static_cast<double>(doc->nDocOriginX), ex - row.shift * pr.dpi, tol)
                << "an offset beyond 0.4 in is dropped: the front's mirrored place";
    }
}

}  // namespace
