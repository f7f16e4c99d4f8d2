// Generated pages through the application's road (page in with straightening, ds_recognize, the counting
// and filling calls) over one table in which every value occurs: script, type size, headings and columns,
// resolution, turn, page width, memory rows or JPEG file. Every truth line is found, the boxes lie on
// their glyphs in the caller's page, the skew is the truth's, and the error rate is no worse than
// tesseract's on the same pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "EngineTestSupport.h"
#include "PageTable.h"

namespace {

TEST(PageTableCheck, EveryLineFoundBoxesOnGlyphsSkewMeasured) {
    // Every value of each column occurs: Latin and Chinese; 8 to 72 pt; headings and two columns;
    // 200, 300 and 600 dpi; level and turned 1, 3 and 5 degrees both ways; 4-, 6- and 8.5-inch pages;
    // gray and colour rows and JPEG files.
    const std::vector<table::Row> table = {
        {false, 11, true, 1, 300, 0.0, 8.5, 2.6, 6, table::Input::Gray},
        {false, 8, false, 1, 600, 1.0, 4.0, 1.6, 6, table::Input::Colour},
        {false, 28, false, 1, 200, -3.0, 6.0, 2.4, 4, table::Input::Jpeg},
        {false, 72, false, 1, 200, 0.0, 8.5, 3.6, 2, table::Input::Jpeg},
        {false, 14, false, 2, 300, 5.0, 6.0, 2.2, 8, table::Input::Gray},
        {false, 20, true, 1, 300, -5.0, 8.5, 2.6, 4, table::Input::Jpeg},
        {false, 48, false, 1, 300, 3.0, 8.5, 3.0, 3, table::Input::Colour},
        {false, 11, false, 2, 200, -1.0, 8.5, 2.0, 8, table::Input::Jpeg},
        {true, 11, false, 2, 300, 0.0, 6.0, 2.0, 8, table::Input::Gray},
        {true, 14, true, 1, 200, -1.0, 8.5, 2.6, 5, table::Input::Jpeg},
        {true, 28, true, 1, 300, 3.0, 6.0, 3.0, 3, table::Input::Colour},
        {true, 8, false, 1, 600, -3.0, 4.0, 1.6, 6, table::Input::Gray},
        {true, 20, false, 2, 200, 5.0, 8.5, 2.2, 6, table::Input::Jpeg},
        {true, 48, false, 1, 200, -5.0, 6.0, 3.2, 3, table::Input::Gray},
        {true, 14, false, 1, 600, 1.0, 6.0, 1.6, 3, table::Input::Colour},
        {true, 72, false, 1, 300, 1.0, 8.5, 4.4, 2, table::Input::Jpeg},
    };
    CaptureStdout([] { ASSERT_EQ(ds_init_engine_ex(ORLIX_OCR_STAGE, nullptr, nullptr), 0); });
    TempDir dir;
    table::Tally latin, chinese;
    size_t boxes = 0, on_glyph = 0;
    int seed = 40;
    for (const table::Row& row : table) {
        const table::Page page = table::ReadRow(row, ++seed, dir, true);
        SCOPED_TRACE(page.keywords);
        ASSERT_EQ(page.failure, "");
        if (page.want == 0.0) {
            EXPECT_EQ(page.turn, 0.0) << "a page below the threshold is not turned";
        } else {
            EXPECT_NEAR(page.turn * 180.0 / table::kPi, page.want * 180.0 / table::kPi, 0.1);
        }
        EXPECT_EQ(page.recall, 1.0) << page.listing;
        boxes += page.boxes;
        on_glyph += page.on_glyph;
        (row.chinese ? chinese : latin).Add(page);
        std::printf("%s\n", table::Summary(page).c_str());
    }
    ds_uninit_engine();
    for (const table::Tally* t : {&latin, &chinese}) {
        const char* script = t == &latin ? "Latin" : "Chinese";
        std::printf("%s: error rate %.2f %%, tesseract %.2f %%\n", script, t->Rate(), t->TesseractRate());
        EXPECT_LE(t->Rate(), t->TesseractRate()) << script;
    }
    const double share = boxes == 0 ? 0.0 : static_cast<double>(on_glyph) / static_cast<double>(boxes);
    std::printf("%zu of %zu boxes (%.1f %%) at IoU >= 0.5 with their glyph\n", on_glyph, boxes, 100 * share);
    EXPECT_GE(share, 0.97);
}

// Large ideographs, a few to a line and without a shared baseline, where the row profile and the box
// fits went wrong by tenths of a degree: a level line of five (turned by -0.81 degree), pages turned by
// 1, 2 and 3 degrees (found 1.55 for 2, -0.79 for -1, -2.17 for -2).
TEST(PageTableCheck, SkewOfFewLargeIdeographs) {
    struct Case {
        table::Row row;
        int seed;
    };
    const std::vector<Case> cases = {
        {{true, 28, false, 1, 300, 0.0, 4.0, 2.2, 1, table::Input::Gray}, 34},
        {{true, 48, false, 1, 200, 2.0, 6.0, 9.2, 6, table::Input::Gray}, 3630},
        {{true, 72, false, 1, 200, -1.0, 8.5, 8.0, 3, table::Input::Gray}, 1633},
        {{true, 28, false, 1, 300, -2.0, 4.0, 7.2, 8, table::Input::Colour}, 1619},
    };
    CaptureStdout([] { ASSERT_EQ(ds_init_engine_ex(ORLIX_OCR_STAGE, nullptr, nullptr), 0); });
    TempDir dir;
    for (const Case& c : cases) {
        std::vector<reading::Line> truth;
        const table::Page page = table::TakeRow(c.row, c.seed, dir, &truth);
        SCOPED_TRACE(page.keywords);
        ASSERT_EQ(page.failure, "");
        EXPECT_NEAR(page.turn * 180.0 / table::kPi, page.want * 180.0 / table::kPi, 0.1);
        if (page.want == 0.0) {
            EXPECT_EQ(page.turn, 0.0) << "a level page is not turned";
        }
    }
    ds_uninit_engine();
}

}  // namespace
