// Small generated pages, each the smallest found to lose a line (or hand back a piece of one as a line
// of its own), through the application's road (page in with straightening, ds_recognize, the counting
// and filling calls): every truth line is found, and every line found is one of the truth's.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "EngineTestSupport.h"
#include "PageTable.h"

namespace {

TEST(LineRecallCheck, EveryLineFoundWhole) {
    using table::Input;
    const struct {
        const char* cause;
        table::Row row;
        int seed;
    } cases[] = {
        {"large ideographs that single-line reading reads as nothing",
         {true, 48, false, 1, 200, 0.0, 4.0, 2.4, 1, Input::Gray},
         33},
        {"a line of the page's own text size above the fixed height limit, its blocks flat strokes (三)",
         {true, 28, false, 1, 300, 0.0, 4.0, 2.2, 1, Input::Gray},
         34},
        {"the wide gap beside 上 taken for a column gutter, the colon's dots counted as a second row",
         {true, 28, false, 1, 300, 0.0, 4.0, 2.2, 1, Input::Gray},
         1},
        {"a flat stroke (一) left out of its row on a straightened page",
         {true, 28, false, 1, 300, -2.0, 4.0, 3.2, 2, Input::Gray},
         619},
        {"the big-line search's band across both columns of the first row",
         {true, 28, false, 2, 300, 0.0, 6.4, 3.5, 8, Input::Gray},
         339},
    };
    CaptureStdout([] { ASSERT_EQ(ds_init_engine_ex(ORLIX_OCR_STAGE, nullptr, nullptr), 0); });
    TempDir dir;
    for (const auto& c : cases) {
        const table::Page page = table::ReadRow(c.row, c.seed, dir, false);
        SCOPED_TRACE(std::string(c.cause) + ": " + page.keywords);
        ASSERT_EQ(page.failure, "");
        EXPECT_EQ(page.recall, 1.0) << page.listing << page.missed;
        EXPECT_EQ(page.listing.find("[-1]"), std::string::npos) << "a piece read as a line\n" << page.listing;
    }
    ds_uninit_engine();
}

}  // namespace
