// The continuous-form core on drawn webs at 200 dpi (11-in pages, 22 holes: spacing 100 rows, hole edge
// 24, hole runs of 16 to 51 rows) and its lifecycle per side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "DebugWord.h"
#include "FormRun.h"
#include "TempDir.h"

namespace {

// Feeds drawn webs to the continuous-form core and checks the pages it cuts: their count, heights,
// widths and bytes. Most tests go through RunForm, which passes strips until the web is used up
// and then asks for the remaining pages; the others call the core directly to look at single
// calls, refusals and the stored side state. That state is global and outlives a call, so the
// fixture empties both sides after each test. Expected heights are worked out from the web's
// geometry at this resolution.
constexpr int kRes = 200;

class CfpCore : public ::testing::Test {
  protected:
    // Some tests end with a form still buffered, and a failed assertion can leave a test early;
    // the destructor runs in both cases, so the next test starts with empty sides.
    ~CfpCore() override {
        LMCFPReset(0);
        LMCFPReset(1);
    }
};

// The paper's top is found up to the window half-width (4 rows) early; pages end within 0.05 in.
constexpr int kTolerance = 10;

TEST_F(CfpCore, PagesOfTwoFormsEndAtTheirBoundaries) {
    FormWeb web;
    const auto img = web.Draw();
    // The web has 60 + 4400 + 60 = 4520 rows, so strips of 300 give fifteen full ones and a last
    // one of 20 rows with the finished flag.
    const CutRun run = RunForm(web, img, FormInfo(0, 2200, 22, 0, 0), kRes, {300});
    ASSERT_EQ(run.pages.size(), 2u);
    EXPECT_EQ(run.worst, 1);
    // Without overlaps the pages adjoin, so adding up their heights from this row must land on
    // each boundary: 56 + 2204 = 2260 for the first.
    int row = web.leadRows - 4;  // the first page's first row
    for (int p = 0; p < 2; ++p) {
        const CutPage& page = run.pages[p];
        row += page.height;
        EXPECT_NEAR(row, web.Boundary(p + 1), kTolerance) << "page " << p;
        // Allows four columns too many on each side and one more.
        EXPECT_NEAR(page.width, web.paperWidth, 2 * 4 + 1);
        EXPECT_EQ(page.stride, page.width);
    }
    // Once the run has ended, nothing may remain buffered on the side.
    EXPECT_EQ(LMCFPCheckImage(0), 0);
}

TEST_F(CfpCore, OverlapsAddRowsAboveAndBelowEachPage) {
    FormWeb web;
    // The first page starts about row 156, so 100 rows of overlap exist above it; the default
    // lead-in of 60 would be too short.
    web.leadRows = 160;
    const auto img = web.Draw();
    const CutRun plain = RunForm(web, img, FormInfo(0, 2200, 22, 0, 0), kRes, {250, 700});
    const CutRun over = RunForm(web, img, FormInfo(0, 2200, 22, 100, 60), kRes, {250, 700});
    ASSERT_EQ(plain.pages.size(), 2u);
    ASSERT_EQ(over.pages.size(), 2u);
    // The first page takes the 100 rows above the paper's top; the last one ends with the web's tail.
    EXPECT_EQ(over.pages[0].height, plain.pages[0].height + 100 + 60);
    // The plain last page is taken to end 4 rows into the 60-row tail, which leaves 56 rows for
    // the bottom overlap instead of 60.
    EXPECT_EQ(over.pages[1].height, plain.pages[1].height + 100 + std::min(60, web.tailRows - 4));
    // The overlap rows above the second page are the first page's last rows.
    const CutPage& a = over.pages[0];
    const CutPage& b = over.pages[1];
    // Row of the first page at which the second page's own part begins. The second page starts 100
    // rows above it, so its first 160 rows, 100 of top and 60 of bottom overlap, occur in both
    // pages.
    const int cut = a.height - 60;
    for (int i = 0; i < 160; ++i)
        ASSERT_EQ(0, std::memcmp(a.bytes.data() + size_t(cut - 100 + i) * a.stride,
                                 b.bytes.data() + size_t(i) * b.stride, size_t(a.stride)))
            << "row " << i;
}

// One hole length or hole count with the first page height it must lead to; the height shows
// whether the holes or the paper length placed the cut.
struct HoleCase {
    const char* name;
    int holeRows;
    int holesNum;
    int height;  // of the first page, from 4 rows above the paper: 2200 + 4 + 30 at the shifted holes, else
                 // 2200
};

TEST_F(CfpCore, HoleRunsFrom16To51RowsPlaceTheCut) {
    const HoleCase cases[] = {
        {"15 rows: too short", 15, 22, 2200},
        {"16 rows", 16, 22, 2234},
        {"31 rows", 31, 22, 2234},
        {"51 rows", 51, 22, 2234},
        {"52 rows: too long", 52, 22, 2200},
        {"4 holes: hole detection off", 31, 4, 2200},
    };
    for (const HoleCase& c : cases) {
        SCOPED_TRACE(c.name);
        FormWeb web;
        web.holeRows = c.holeRows;
        // Moves the holes away from the paper-length boundary so the two ways of cutting differ.
        // Holes 22 and 23 are centred 2180 and 2280 rows below the paper's top, their midpoint is
        // 2230, and the 4 rows above the paper make 2234.
        web.holeShift = 30;
        const auto img = web.Draw();
        const CutRun run = RunForm(web, img, FormInfo(0, 2200, c.holesNum, 0, 0), kRes, {400});
        ASSERT_GE(run.pages.size(), 1u);
        EXPECT_NEAR(run.pages[0].height, c.height, 2);
    }
}

TEST_F(CfpCore, TheCutMovesToABlankRowUnlessCuttingIsDisabled) {
    FormWeb web;
    web.bars = {{2195, 2215}};  // content across the hole boundary at 2200
    const auto img = web.Draw();
    for (unsigned disable : {0u, 1u}) {
        SCOPED_TRACE(disable);
        CFPInfo info = FormInfo(0, 2200, 22, 0, 0);
        info.nDisableCutting = disable;
        const CutRun run = RunForm(web, img, info, kRes, {500});
        ASSERT_GE(run.pages.size(), 1u);
        const int cut = run.pages[0].height - 4;  // rows from the paper's top
        if (disable) {
            EXPECT_NEAR(cut, 2200, 2);
        } else {
            // The cut has to lie above the content that starts at 2195, but at most 10 rows above
            // it, so little of the page is given up.
            EXPECT_LE(cut, 2195);
            EXPECT_GE(cut, 2185);
        }
    }
}

TEST_F(CfpCore, PaperOverTheWholeWidthFromTheFirstRow) {
    FormWeb web;
    web.leadRows = 0;
    web.paperLeft = 0;
    web.paperWidth = web.width;
    const auto img = web.Draw();
    // Uses side 1, so the last check can show that side 0 keeps its own state.
    CFPInfo info = FormInfo(1, 2200, 22, 0, 0);
    uint8_t* des = nullptr;
    int got = 0, w = 0, h = 0, s = 0;
    EXPECT_EQ(LMCFPContFormPaper(&info, img.data(), 8, 1, 0, web.width, 2900, web.width, kRes, kRes, 0, &got,
                                 &des, &w, &h, &s),
              1);
    EXPECT_EQ(cfpSideStates[1].TopFound, 1);
    ASSERT_EQ(got, 1);
    EXPECT_EQ(w, web.width);
    // Paper starts at row 0, so there are no earlier rows to include and the height is 2200, not
    // 2204.
    EXPECT_NEAR(h, 2200, 2);
    EXPECT_EQ(0, std::memcmp(des, img.data(), size_t(web.width) * 10));  // from row 0
    FreeMemory(des);
    EXPECT_EQ(LMCFPCheckImage(0), 0);  // the front side is untouched
}

TEST_F(CfpCore, AShortStripHoldsRowsAndTheFinishedCallResets) {
    FormWeb web;
    const auto img = web.Draw();
    CFPInfo info = FormInfo(0, 3300, 22, 400, 0);
    uint8_t* des = nullptr;
    // Nonzero presets show that a call without a page clears the outputs itself.
    int got = 7, w = 7, h = 7, s = 7;
    EXPECT_EQ(LMCFPContFormPaper(&info, img.data(), 8, 1, 0, web.width, 100, web.width, 300, 300, 0, &got,
                                 &des, &w, &h, &s),
              1);
    EXPECT_EQ(info.nOverlappedT, 300);  // clamped to one inch
    EXPECT_EQ(got, 0);
    EXPECT_EQ(w + h + s, 0);
    EXPECT_EQ(des, nullptr);
    EXPECT_EQ(LMCFPCheckImage(0), 1);
    EXPECT_EQ(cfpSideStates[0].StoredRows, 100);
    // The finished call brings no rows. The 100 stored rows are too few for a page, so it yields
    // none and releases the buffer.
    info.nIsFinished = 1;
    EXPECT_EQ(LMCFPContFormPaper(&info, nullptr, 8, 1, 0, web.width, 0, web.width, 300, 300, 0, &got, &des,
                                 &w, &h, &s),
              1);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(LMCFPCheckImage(0), 0);
    EXPECT_EQ(cfpSideStates[0].Buffer, nullptr);
}

TEST_F(CfpCore, AColourPageInAnotherChannelOrder) {
    // Source sequence 1 (R, G, B), destination 5 (pad, R, G, B): the pad takes the source's R.
    FormWeb web;
    web.channels = 3;
    web.pages = 1;
    // Draw gives the three channels of a pixel the same value, so the loop recolours paper pixels
    // to 235, 200, 180 to make a swapped channel visible. Background and holes keep their gray.
    auto img = web.Draw();
    for (size_t i = 0; i + 2 < img.size(); i += 3)
        if (img[i] == web.paper) img[i + 1] = 200, img[i + 2] = 180;
    const CutRun run = RunForm(web, img, FormInfo(0, 2200, 22, 0, 0), kRes, {600}, 1, 5);
    ASSERT_EQ(run.pages.size(), 1u);
    const CutPage& p = run.pages[0];
    EXPECT_EQ(p.stride, p.width * 4);
    // The middle of the page is plain paper, as the holes lie near the edges and no bars are
    // drawn.
    const uint8_t* px = p.bytes.data() + size_t(p.height / 2) * p.stride + size_t(p.width / 2) * 4;
    EXPECT_EQ(px[0], 235);
    EXPECT_EQ(px[1], 235);
    EXPECT_EQ(px[2], 200);
    EXPECT_EQ(px[3], 180);
}

TEST_F(CfpCore, HoleCountsOutsideFiveToFiftyTurnHoleDetectionOff) {
    FormWeb web;
    web.pages = 1;
    const auto img = web.Draw();
    for (int holes : {4, 5, 50, 51}) {
        SCOPED_TRACE(holes);
        // A new directory for each count keeps the messages of one run out of the search of
        // another.
        TempDir dir;
        {
            // The inner block ends the debug word's scope before the log is read.
            ScopedDebugWord word(0x0FFFFFFF, dir.path().c_str());
            RunForm(web, img, FormInfo(0, 2200, holes, 0, 0), kRes, {3000});
        }
        std::ifstream in(dir.file("DebugLog.Log"));
        std::stringstream text;
        text << in.rdbuf();
        const bool off = text.str().find("Disable hole detection, pInfo->nHolesNum=" +
                                         std::to_string(holes)) != std::string::npos;
        EXPECT_EQ(off, holes < 5 || holes > 50);
    }
}

// One call the core must refuse, with its result. The paper length is in rows, so at 200 dpi the
// limits are 200 and 14 * 200 = 2800.
struct RefusedCase {
    const char* name;
    int depth, channels;
    unsigned seq, seqDes;
    int width, height, step, res, paper, result;
};

TEST_F(CfpCore, RefusedCallsResetTheSide) {
    const RefusedCase cases[] = {
        {"depth 16", 16, 1, 0, 0, 400, 10, 400, 200, 2200, -4},
        {"two channels", 8, 2, 0, 0, 400, 10, 800, 200, 2200, -4},
        {"gray to colour", 8, 3, 0, 1, 400, 10, 1200, 200, 2200, -4},
        {"sequence 6", 8, 3, 6, 6, 400, 10, 1200, 200, 2200, -4},
        {"resolution 49", 8, 1, 0, 0, 400, 10, 400, 49, 2200, -4},
        {"short row step", 8, 3, 1, 1, 400, 10, 1199, 200, 2200, -4},
        {"paper below an inch", 8, 1, 0, 0, 400, 10, 400, 200, 199, -2},
        {"paper above 14 in", 8, 1, 0, 0, 400, 10, 400, 200, 2801, -2},
        {"negative height", 8, 1, 0, 0, 400, -1, 400, 200, 2200, -2},
    };
    std::vector<uint8_t> rows(size_t(1200) * 10, 200);
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFPInfo info = FormInfo(0, 2200, 22, 0, 0);
        int got = 0, w = 0, h = 0, s = 0;
        uint8_t* des = nullptr;
        // A valid strip comes first so that the refused call has a buffered form to discard;
        // otherwise the empty side afterwards would prove nothing.
        ASSERT_EQ(LMCFPContFormPaper(&info, rows.data(), 8, 1, 0, 400, 10, 400, 200, 200, 0, &got, &des, &w,
                                     &h, &s),
                  1);
        ASSERT_EQ(LMCFPCheckImage(0), 1);
        info.nPaperLength = c.paper;
        EXPECT_EQ(LMCFPContFormPaper(&info, rows.data(), c.depth, c.channels, c.seq, c.width, c.height,
                                     c.step, c.res, c.res, c.seqDes, &got, &des, &w, &h, &s),
                  c.result);
        EXPECT_EQ(got, 0);
        EXPECT_EQ(des, nullptr);
        EXPECT_EQ(LMCFPCheckImage(0), 0);
    }
    CFPInfo info = FormInfo(0, 2200, 22, 0, 0);
    int got = 0, w = 0, h = 0, s = 0;
    uint8_t* des = nullptr;
    // A form narrower than an inch is refused at its first strip.
    EXPECT_EQ(
        LMCFPContFormPaper(&info, rows.data(), 8, 1, 0, 199, 10, 400, 200, 200, 0, &got, &des, &w, &h, &s),
        -2);
    EXPECT_EQ(LMCFPCheckImage(0), 0);
    info.nSide = 2;
    EXPECT_EQ(
        LMCFPContFormPaper(&info, rows.data(), 8, 1, 0, 400, 10, 400, 200, 200, 0, &got, &des, &w, &h, &s),
        -2);
    EXPECT_EQ(
        LMCFPContFormPaper(&info, rows.data(), 8, 1, 0, 400, 10, 400, 200, 200, 0, nullptr, &des, &w, &h, &s),
        -2);
    // For a side that does not exist, the reset reports bad values, while the image check just
    // answers 0.
    EXPECT_EQ(LMCFPReset(2), -2);
    EXPECT_EQ(LMCFPCheckImage(2), 0);
}

TEST_F(CfpCore, StripsOfAnySizeGiveTheSamePages) {
    FormWeb web;
    web.bars = {{1000, 1030}, {2600, 2630}};
    const auto img = web.Draw();
    const CutRun whole = RunForm(web, img, FormInfo(0, 2200, 22, 40, 40), kRes, {web.Height()});
    srand(72);
    std::vector<int> strips(64);
    // Heights of 50 to 700 rows; the fixed seed repeats the same strips on one platform.
    for (int& s : strips) s = 50 + rand() % 651;
    const CutRun random = RunForm(web, img, FormInfo(0, 2200, 22, 40, 40), kRes, strips);
    ASSERT_EQ(whole.pages.size(), 2u);
    ASSERT_EQ(random.pages.size(), 2u);
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(random.pages[p].height, whole.pages[p].height);
        // Bytes are compared as well as heights, so a page shifted by a row would fail even at the
        // right size.
        EXPECT_EQ(random.pages[p].bytes, whole.pages[p].bytes);
    }
}

}  // namespace
