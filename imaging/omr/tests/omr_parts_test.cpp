// The correction's refusals, the grid and anchors, the mark search and the cell resampler on small
// fixtures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "OMRSheet.h"
#include "TempDir.h"
#include "core/Memory.h"
#include "include/Lumetra.h"
#include "omr/OMR.h"

namespace {

// A template of the given full size and sort points (one pos entry per point).
void WriteSortTemplate(const std::string& path, int32_t w, int32_t h, std::vector<OMRPoint> sort) {
    // The first four sort points get no node of their own, and at least one node is made: 4 or 5
    // points give one node, 7 give three. The vector has its full size before the links are set,
    // so the addresses stay valid.
    std::vector<OMRMarkNode> pos(sort.size() > 4 ? sort.size() - 4 : 1);
    for (size_t i = 1; i < pos.size(); ++i) pos[i - 1].next = &pos[i];
    OMRMarkNode range{0, 0, w, h, 0, 0, nullptr, pos.data()};
    ASSERT_EQ(OMRWriteTemplate(path.c_str(), w, h, &range, nullptr, sort.data(), int32_t(sort.size())), 0);
}

// One call of OMRCorrect that must be refused. The sheet is 80 lines high in each case; fullWidth
// goes into the template, while width and bytesPerLine describe the sheet. outputTouched tells
// whether the refusal comes after the call has set the output pointer to null.
struct RefusalCase {
    const char* name;
    std::vector<OMRPoint> sort;  // empty: no template file
    int32_t fullWidth, width, bytesPerLine;
    long result, status;
    bool outputTouched;
    // Null by default, so the rows that leave it out keep their whole template.
    const char* cutAfter = nullptr;  // the template file cut after the first such text
};

// Each case must give both its own result and its own status, as several causes share a result:
// -4002 comes with -1024 for bad sort points but with -4003 for a bad line length.
TEST(OMRCorrect, Refusals) {
    const std::vector<OMRPoint> frame = {{10, 10}, {90, 10}, {10, 70}, {90, 70}};
    const std::vector<RefusalCase> cases = {
        {"sort points 0 and 1 share x",
         {{10, 10}, {10, 12}, {10, 70}, {90, 70}},
         100,
         100,
         100,
         -4002,
         -1024,
         false},
        {"sort points 0 and 2 share y",
         {{10, 10}, {90, 12}, {30, 10}, {90, 70}},
         100,
         100,
         100,
         -4002,
         -1024,
         false},
        {"fewer than four sort points", {{10, 10}, {90, 10}}, 100, 100, 100, -4002, -1024, false},
        {"width above bytes per line", frame, 100, 100, 99, -4002, -4003, false},
        {"no template file", {}, 100, 100, 100, -4008, -1040, false},
        {"a full size of 0", frame, 0, 100, 100, -4003, -1007, false},
        {"a sort point far outside the output",
         {{10, 10}, {90, 10}, {10, 70}, {90, 70}, {2000000000, 5}},
         100,
         100,
         100,
         -4003,
         -1007,
         false},
        {"a white sheet: no anchors", frame, 100, 100, 100, -4005, -1009, true},
        {"a template cut inside a sort value", frame, 100, 100, 100, -4008, -1040, false, "{\"x\":\"9"},
    };
    TempDir dir;
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".omr");
        // With no sort points nothing is written, and the path then names a file that does not
        // exist.
        if (!c.sort.empty()) WriteSortTemplate(path, c.fullWidth, 80, c.sort);
        if (c.cutAfter != nullptr) {
            std::string text = ReadFile(path);
            const size_t at = text.find(c.cutAfter);
            ASSERT_NE(at, std::string::npos);
            // The search text itself is kept and all after it goes, so the file ends in the middle
            // of a value that starts with 9, as the frame's x of 90 does.
            text.resize(at + strlen(c.cutAfter));
            FILE* f = fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(fwrite(text.data(), 1, text.size(), f), text.size());
            ASSERT_EQ(fclose(f), 0);
        }
        // The buffer follows bytesPerLine, not width. In the case of width 100 and 99 bytes per
        // line it holds 7920 bytes, fewer than 100 x 80 pixels, so that refusal has to come before
        // the pixels are read.
        std::vector<uint8_t> sheet(size_t(c.bytesPerLine) * 80, 230);
        uint8_t marker = 0;
        // The output pointer starts at a real address, so the test can tell a pointer left alone
        // from one set to null.
        uint8_t* out = &marker;
        int32_t fw = -1, fh = -1;
        // None of the cases expects 5, so a status that was not written fails the check.
        long status = 5;
        EXPECT_EQ(OMRCorrect(sheet.data(), 200, 0, c.width, 80, c.bytesPerLine, &out, &fw, &fh, path.c_str(),
                             &status),
                  c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out, c.outputTouched ? nullptr : &marker);
    }
}

// The first half shows how a single mark fills all four anchors, the second that a sheet in this
// state is refused.
TEST(OMRCorrect, OneMarkGivesFourEqualAnchorsAndIsRefused) {
    OMRMarkNode mark{0, 0, 0, 0, 40, 30, nullptr, nullptr};
    OMRMarkNode head{0, 0, 100, 80, 0, 0, nullptr, &mark};
    OMRPoint points[5];
    // The answer counts the four anchors and then the marks, here 4 + 1. The only mark is the
    // nearest one to each corner of the box, so all five entries hold (40, 30).
    ASSERT_EQ(OMRFindCornerMarks(&head, points, 5, 3), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(points[i].x, 40);
        EXPECT_EQ(points[i].y, 30);
    }
    SheetSpec spec;
    // With no further marks and no cells, the corner marks are the dark areas left to find.
    spec.marks = 0;
    spec.cols = spec.rows = 0;
    Sheet sheet(spec);
    // Only the top-left corner mark stays.
    for (size_t m = 1; m < 4; ++m)
        for (int32_t y = sheet.marks[m].y0; y <= sheet.marks[m].y1; ++y)
            memset(sheet.pixels.data() + size_t(y) * sheet.width + sheet.marks[m].x0, sheet.paper,
                   size_t(sheet.marks[m].x1 - sheet.marks[m].x0 + 1));
    TempDir dir;
    ASSERT_EQ(sheet.WriteTemplate(dir.file("t")), 0);
    uint8_t* out = nullptr;
    int32_t fw = 0, fh = 0;
    long status = 0;
    // The codes are those of the white sheet in Refusals: four anchors on one point count as no
    // anchors, and the output is null.
    EXPECT_EQ(OMRCorrect(sheet.pixels.data(), 200, 0, sheet.width, sheet.height, sheet.width, &out, &fw, &fh,
                         dir.file("t").c_str(), &status),
              -4005);
    EXPECT_EQ(status, -1009);
    EXPECT_EQ(out, nullptr);
}

// Checks both parts of the result: entries 0 to 3 are the anchors, and the entries from 4 on are
// the distinct marks sorted by rows.
TEST(OMRCorrect, AnchorsAreTheMarksNearestTheBoxCorners) {
    // Centres listed out of order; (52, 48) is a duplicate of (50, 50).
    std::vector<OMRMarkNode> nodes = {
        {0, 0, 0, 0, 500, 400, nullptr, nullptr}, {0, 0, 0, 0, 20, 30, nullptr, nullptr},
        {0, 0, 0, 0, 50, 50, nullptr, nullptr},   {0, 0, 0, 0, 480, 25, nullptr, nullptr},
        {0, 0, 0, 0, 52, 48, nullptr, nullptr},   {0, 0, 0, 0, 30, 390, nullptr, nullptr}};
    // The links give the shuffled order in which the search meets the marks, so the expected order
    // has to come from the function.
    for (size_t i = 1; i < nodes.size(); ++i) nodes[i - 1].next = &nodes[i];
    OMRMarkNode head{0, 0, 600, 500, 0, 0, nullptr, nodes.data()};
    OMRPoint points[10];
    // Six centres go in and five remain, since (52, 48) lies 2 from (50, 50) on both axes and 3 is
    // passed as the last argument. With the four anchors that makes 9 entries, and the array has
    // room for 10.
    ASSERT_EQ(OMRFindCornerMarks(&head, points, 10, 3), 9);
    // Anchor order is top left, top right, bottom left, bottom right.
    const OMRPoint expected[4] = {{20, 30}, {480, 25}, {30, 390}, {500, 400}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(points[i].x, expected[i].x) << "anchor " << i;
        EXPECT_EQ(points[i].y, expected[i].y) << "anchor " << i;
    }
    // Rows: the two top points, then (50, 50), then the bottom two.
    const OMRPoint sorted[5] = {{20, 30}, {480, 25}, {50, 50}, {30, 390}, {500, 400}};
    // A row allows for some slope: (20, 30) comes before (480, 25) although its y is larger,
    // because a difference of 5 still counts as one row and x then decides. (50, 50) is 20 below
    // and starts a row of its own.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(points[4 + i].x, sorted[i].x) << "entry " << 4 + i;
        EXPECT_EQ(points[4 + i].y, sorted[i].y) << "entry " << 4 + i;
    }
    // A null head gives 0 entries instead of a failure.
    EXPECT_EQ(OMRFindCornerMarks(nullptr, points, 10, 3), 0);
}

// sort holds the template's points and mapped the marks found on the sheet, in template
// coordinates. columns and rows are the grid lines expected from the two.
struct GridCase {
    const char* name;
    std::vector<OMRPoint> sort;
    std::vector<OMRPoint> mapped;
    std::vector<int32_t> columns, rows;
};

// A sort point adds its x as a column and its y as a row when a mapped mark lies near it. The
// lines take the template's own coordinates: a mark at (115, 65) yields 100 and 50. The borders 0
// and 800, 0 and 600 are there even with no match.
TEST(OMRBuildGrid, LinesFromMatchedSortPoints) {
    const std::vector<OMRPoint> anchors = {{100, 50}, {700, 50}, {100, 500}, {700, 500}};
    // The four extra points lie on the top and left edges of the frame, so they add the columns
    // 300 and 500 and the rows 200 and 350.
    std::vector<OMRPoint> withMore = anchors;
    for (const OMRPoint& p : std::vector<OMRPoint>{{300, 50}, {500, 50}, {100, 200}, {100, 350}})
        withMore.push_back(p);
    // In the case of x 10 apart, (110, 300) adds no column because 100 is too close, yet it still
    // adds row 300. In the last case row 50 has to come from the mark that is 15 away, as the
    // other mark near that row is 16 away.
    const std::vector<GridCase> cases = {
        {"anchors only: at most 4 x 4 crossings", withMore, anchors, {0, 100, 700, 800}, {0, 50, 500, 600}},
        {"no match: the four corners", withMore, {{5, 5}, {900, 900}}, {0, 800}, {0, 600}},
        {"every mark matched", withMore, withMore, {0, 100, 300, 500, 700, 800}, {0, 50, 200, 350, 500, 600}},
        {"x 10 apart: one line",
         {{100, 50}, {700, 50}, {100, 500}, {700, 500}, {110, 300}},
         {{100, 50}, {700, 50}, {100, 500}, {700, 500}, {110, 300}},
         {0, 100, 700, 800},
         {0, 50, 300, 500, 600}},
        {"a mark 15 away matches, 16 does not",
         {{100, 50}, {700, 50}, {100, 500}, {700, 500}},
         {{115, 65}, {716, 50}, {100, 500}, {700, 500}},
         {0, 100, 700, 800},
         {0, 50, 500, 600}},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> mx, my;
        for (const OMRPoint& p : c.mapped) {
            mx.push_back(p.x);
            my.push_back(p.y);
        }
        // The test owns this list and frees it after the call. The grid is allocated by
        // OMRBuildGrid and is also the caller's to free.
        auto* sort = static_cast<OMRPoint*>(AllocateMemory(nullptr, c.sort.size() * sizeof(OMRPoint), 0));
        std::memcpy(sort, c.sort.data(), c.sort.size() * sizeof(OMRPoint));
        const int32_t count = int32_t(c.sort.size());
        OMRMarkNode head{};
        OMRPoint* grid = nullptr;
        int32_t gridCount = 0;
        const int32_t n = OMRBuildGrid(800, 600, &head, mx.data(), my.data(), int32_t(mx.size()), &sort,
                                       &count, &grid, &gridCount);
        // This has to stop the test on a wrong count, since the loops below index the grid by the
        // expected size.
        ASSERT_EQ(n, int32_t(c.columns.size() * c.rows.size()));
        EXPECT_EQ(gridCount, n);
        for (size_t r = 0; r < c.rows.size(); ++r) {
            for (size_t k = 0; k < c.columns.size(); ++k) {
                // The crossings are stored row by row: with 4 columns, row 1 and column 2 is entry
                // 6.
                EXPECT_EQ(grid[r * c.columns.size() + k].x, c.columns[k]) << r << "," << k;
                EXPECT_EQ(grid[r * c.columns.size() + k].y, c.rows[r]) << r << "," << k;
            }
        }
        FreeMemoryInternal(grid);
        FreeMemoryInternal(sort);
    }
}

// Each of the 1200 points matches itself and lies 20 from the next on both axes, too far to share
// a line, so without a limit there would be 1200 lines and more each way.
TEST(OMRBuildGrid, FiveHundredLinesAtMost) {
    std::vector<OMRPoint> sort;
    std::vector<double> mx, my;
    for (int32_t i = 0; i < 1200; ++i) {
        sort.push_back({100 + 20 * i, 100 + 20 * i});
        mx.push_back(100 + 20 * i);
        my.push_back(100 + 20 * i);
    }
    OMRPoint* s = sort.data();
    const int32_t count = int32_t(sort.size());
    OMRMarkNode head{};
    OMRPoint* grid = nullptr;
    int32_t gridCount = 0;
    EXPECT_EQ(OMRBuildGrid(30000, 30000, &head, mx.data(), my.data(), count, &s, &count, &grid, &gridCount),
              500 * 500);
    // Entry 499 is the last column of the first row. It is still the full width, so the limit
    // drops inner lines and keeps the border.
    EXPECT_EQ(grid[499].x, 30000);
    FreeMemoryInternal(grid);
}

// A white 40 x 30 work image with dark squares.
struct Squares {
    int32_t w = 40, h = 30;
    // The size repeats w and h and has to change with them.
    std::vector<uint8_t> image = std::vector<uint8_t>(size_t(40) * 30, 250);
    // The square must lie inside the image, as nothing is clipped here.
    void Dark(int32_t x, int32_t y, int32_t side) {
        for (int32_t j = y; j < y + side; ++j) memset(image.data() + size_t(j) * w + x, 10, size_t(side));
    }
    // Runs the mark search with threshold 128, which parts the squares at 10 from the ground at
    // 250, and returns copies of the marks found. half is passed on as the scale of the work
    // image.
    std::vector<OMRMarkNode> Marks(int32_t half) {
        std::vector<int32_t> row(size_t(w) + 2);
        std::vector<OMRComponent> records(size_t(OMRRecordCapacity(w, h)));
        OMRMarkNode head{0, 0, w, h, 0, 0, nullptr, nullptr};
        OMRFindMarks(image.data(), row.data(), records.data(), w, h, 128, half, &head, 0);
        std::vector<OMRMarkNode> found;
        // The copies outlive the list, but their next pointers lead to nodes that are freed below,
        // so use their coordinates and do not follow the links.
        for (const OMRMarkNode* m = head.child; m != nullptr; m = m->next) found.push_back(*m);
        OMRFreeMarks(head.child);
        return found;
    }
};

// A square from 10 to 18 across and 8 to 16 down has its centre at (14, 12), and the box reaches 7
// to each side of it. With a side of 8 no mark is found.
TEST(OMRFindMarks, OnlyAreasFillingANineSquare) {
    Squares nine;
    nine.Dark(10, 8, 9);
    std::vector<OMRMarkNode> found = nine.Marks(0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].centreX, 14);
    EXPECT_EQ(found[0].centreY, 12);
    EXPECT_EQ(found[0].x0, 14 - 7);
    EXPECT_EQ(found[0].y0, 12 - 7);
    EXPECT_EQ(found[0].x1, 14 + 7);
    EXPECT_EQ(found[0].y1, 12 + 7);
    // Drawn again so that the second search has the full square, whatever the first one left in
    // the buffer.
    nine.Dark(10, 8, 9);
    found = nine.Marks(1);  // half size: work coordinates doubled before growing
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].centreX, 28);
    // The box grows after the doubling: 28 - 7 is 21, while growing first would give 2 x 7, or 14.
    EXPECT_EQ(found[0].x0, 28 - 7);
    Squares eight;
    eight.Dark(10, 8, 8);
    EXPECT_TRUE(eight.Marks(0).empty());
}

TEST(OMRMakeWorkImage, GrayValuesAndThreshold) {
    const std::vector<uint8_t> grey(size_t(8) * 4 * 3, 200);
    std::vector<uint8_t> work(32);
    int32_t dw = 0, dh = 0;
    uint8_t threshold = 0;
    // Three equal channels of 200 have to come out as a gray value of 200, at full size.
    OMRMakeWorkImage(grey.data(), 8, 4, 24, 3, 0, 0, work.data(), &dw, &dh, &threshold);
    EXPECT_EQ(dw, 8);
    EXPECT_EQ(work[5], 200);
    const std::vector<uint8_t> white(size_t(64) * 64, 255);
    std::vector<uint8_t> half(32 * 32);
    OMRMakeWorkImage(white.data(), 64, 64, 64, 1, 0, 1, half.data(), &dw, &dh, &threshold);
    EXPECT_EQ(dw, 32);
    EXPECT_EQ(dh, 32);
    // Even an all-white image gets a threshold of at least 128.
    EXPECT_GE(threshold, 128);
    std::vector<uint8_t> mixed(size_t(4) * 2, 0);
    mixed[0] = 100;
    mixed[1] = 200;  // half size, one sample: the mean of pixels 0 and 1
    std::vector<uint8_t> out(2);
    OMRMakeWorkImage(mixed.data(), 4, 2, 4, 1, 0, 1, out.data(), &dw, &dh, &threshold);
    // The second line is 0 and does not enter the mean; with all four pixels the result would be
    // 75.
    EXPECT_EQ(out[0], 150);
}

// A minimum of 0 selects the adaptive rule, any other value here is the limit itself. kept is the
// value returned.
struct FilterCase {
    const char* name;
    std::vector<int32_t> counts;
    int32_t minimum;
    int32_t kept;
    std::vector<int32_t> left;  // counts after filtering, in record order
};

// With a fixed minimum the records keep their places and those below it get a count of 0: 29 goes,
// 30 stays. The adaptive rule sorts by falling count, keeps 100, 90 and 80 and clears the rest
// from 20 down. With two areas, 50 and 7, it clears none and still returns 3, so the result is not
// a count of filled records.
TEST(OMRFilterMarksByArea, FixedAndAdaptiveMinimum) {
    const std::vector<FilterCase> cases = {
        {"minimum 30", {0, 29, 30, 31}, 30, 2, {0, 0, 30, 31}},
        {"adaptive: 100, 90, 80, 20, 10, 5", {0, 20, 100, 5, 90, 10, 80}, 0, 3, {100, 90, 80, 0, 0, 0, 0}},
        {"adaptive, fewer than three: nothing dropped", {0, 7, 50}, 0, 3, {50, 7, 0}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<OMRComponent> records;
        for (int32_t v : c.counts) records.push_back(OMRComponent{0, v, 0, 0, 0, 0});
        EXPECT_EQ(OMRFilterMarksByArea(records.data(), int32_t(records.size()), c.minimum), c.kept);
        for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].count, c.left[i]) << i;
    }
}

// Pixels that touch at a corner belong together: the left arm runs through (0, 0), (1, 1) and (2,
// 2), the right arm through (4, 0) and (3, 1).
TEST(OMRLabelComponents, ALeftEdgeRootKeepsOnlyWhatMergesIntoIt) {
    // A V: two arms meet at the bottom row; the left arm starts at column 0.
    const int32_t w = 6, h = 3;
    const uint8_t image[h][w] = {
        {0, 255, 255, 255, 0, 255}, {255, 0, 255, 0, 255, 255}, {255, 255, 0, 255, 255, 255}};
    std::vector<int32_t> row(w + 2);
    std::vector<OMRComponent> records(8);
    const int32_t next = OMRLabelComponents(&image[0][0], records.data(), 8, row.data(), h, w, 0, 128);
    // The return value is the next free label. Labels start at 1, so two arms give 3.
    ASSERT_EQ(next, 3);
    EXPECT_EQ(records[1].parent, 1);
    EXPECT_EQ(records[1].count, 2);  // its own 3 pixels lost, label 2's 2 pixels added
    EXPECT_EQ(records[2].count, 0);
    EXPECT_EQ(records[1].maxX, 4);
    // Out of labels: the labeller stops making them.
    const uint8_t dots[1][6] = {{0, 255, 0, 255, 0, 255}};
    // Room for 3 records leaves labels 1 and 2, so the third dot gets none and the answer stays at
    // 3, the capacity.
    EXPECT_EQ(OMRLabelComponents(&dots[0][0], records.data(), 3, row.data(), 1, 6, 0, 128), 3);
}

// The corners are given in the order top left, top right, bottom left, bottom right, in the source
// and in the output alike.
struct CellCase {
    const char* name;
    OMRPoint src[4], dst[4];
    int32_t x, y;      // output pixel checked
    int32_t expected;  // -1: untouched
};

// The fixed-point and the floating-point version run the same cases and have to give the same
// pixel.
TEST(OMRWarpCell, Cases) {
    // Source 8 x 6: column 2 is 100, column 3 is 200, the rest 50 except the last row (90).
    std::vector<uint8_t> src(48, 50);
    for (int32_t y = 0; y < 6; ++y) {
        src[size_t(y) * 8 + 2] = 100;
        src[size_t(y) * 8 + 3] = 200;
    }
    // Set after the columns, so the last row is 90 in columns 2 and 3 too.
    for (int32_t x = 0; x < 8; ++x) src[40 + size_t(x)] = 90;
    const std::vector<CellCase> cases = {
        {"identity copies", {{0, 0}, {7, 0}, {0, 4}, {7, 4}}, {{0, 0}, {7, 0}, {0, 4}, {7, 4}}, 3, 2, 200},
        {"identity, column 2", {{0, 0}, {7, 0}, {0, 4}, {7, 4}}, {{0, 0}, {7, 0}, {0, 4}, {7, 4}}, 2, 1, 100},
        // Output 0..14 on source 0..7: output x 5 samples source x 2.5.
        {"a half fraction: 150",
         {{0, 0}, {7, 0}, {0, 4}, {7, 4}},
         {{0, 0}, {14, 0}, {0, 4}, {14, 4}},
         5,
         1,
         150},
        {"TL.x > TR.x draws nothing",
         {{0, 0}, {7, 0}, {0, 4}, {7, 4}},
         {{7, 0}, {0, 0}, {7, 1}, {0, 1}},
         3,
         0,
         -1},
        {"the last source row stays untouched",
         {{0, 0}, {7, 0}, {0, 5}, {7, 5}},
         {{0, 0}, {7, 0}, {0, 5}, {7, 5}},
         3,
         5,
         -1},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool fixed : {true, false}) {
            // 7 does not occur in the source, so a pixel that still holds it was not drawn.
            std::vector<uint8_t> out(size_t(16) * 8, 7);
            uint8_t* p = out.data();
            const long r =
                fixed ? OMRWarpCell(src.data(), 8, 6, 2, 0, c.src[0], c.src[1], c.src[2], c.src[3], c.dst[0],
                                    c.dst[1], c.dst[2], c.dst[3], &p, 16, 8)
                      : OMRWarpCellFloat(src.data(), 8, 6, 2, 0, c.src[0], c.src[1], c.src[2], c.src[3],
                                         c.dst[0], c.dst[1], c.dst[2], c.dst[3], &p, 16, 8);
            // A cell that draws nothing is no error: the answer is 0 there as well.
            EXPECT_EQ(r, 0);
            EXPECT_EQ(out[size_t(c.y) * 16 + c.x], c.expected < 0 ? 7 : c.expected)
                << (fixed ? "fixed" : "float");
        }
    }
    std::vector<uint8_t> out(16 * 8, 7);
    uint8_t* p = out.data();
    const OMRPoint a{0, 0}, b{7, 0}, d{0, 4}, e{7, 4};
    // The same kind of call with 8 in place of the 2 is refused, and the output keeps its fill.
    EXPECT_EQ(OMRWarpCell(src.data(), 8, 6, 8, 0, a, b, d, e, a, b, d, e, &p, 16, 8), -4002);
    EXPECT_EQ(out[0], 7);
}

}  // namespace
