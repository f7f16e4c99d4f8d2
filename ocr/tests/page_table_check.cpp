// Generated pages through the application's road (page in with straightening, ds_recognize, the counting
// and filling calls) over one table in which every value occurs: script, type size, headings and columns,
// resolution, turn, page width, memory rows or JPEG file. Every truth line is found, the boxes lie on
// their glyphs in the caller's page, the skew is the truth's, and the error rate is no worse than
// tesseract's on the same pages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "DSEngine.h"
#include "EngineTestSupport.h"
#include "OcrTestPages.h"
#include "PageMatch.h"
#include "ReadingSupport.h"

namespace {

using pages::Box;
using pages::FoundLine;
using pages::Glyph;

enum class Input { Gray, Colour, Jpeg };

struct TableRow {
    bool chinese;
    int points;
    bool title;
    int columns;
    int dpi;
    double degrees;  // counter-clockwise, as the generator turns
    double width;    // page width in inches
    double height;
    int lines;
    Input input;
};

constexpr double kPi = 3.14159265358979323846;
// The engine straightens caller rows above 0.01 radian and JPEG files above 0.02 (as the interface gives
// them); a page below its threshold keeps its turn.
double ExpectedTurn(const TableRow& row) {
    const double angle = row.degrees * kPi / 180.0;
    return std::fabs(angle) > (row.input == Input::Jpeg ? 0.02 : 0.01) ? angle : 0.0;
}

std::string Keywords(const TableRow& r, int seed) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "dpi=%d size=%.2fx%.2f doc=%.2fx%.2f offset=0.2x0.2 margin=0.4 background=255 angle=%.1f "
                  "text=%s font=%s:%d title=%d columns=%d lines=%d mode=%s seed=%d",
                  r.dpi, r.width, r.height, r.width - 0.4, r.height - 0.4, r.degrees,
                  r.chinese ? "chinese" : "latin", r.chinese ? "WenQuanYiZenHei" : "DejaVuSans", r.points,
                  r.title ? 1 : 0, r.columns, r.lines, r.input == Input::Colour ? "rgb8" : "gray8", seed);
    return text;
}

struct Tally {
    size_t errors = 0, chars = 0, tess_errors = 0, tess_chars = 0;
};

TEST(PageTableCheck, EveryLineFoundBoxesOnGlyphsSkewMeasured) {
    // Every value of each column occurs: Latin and Chinese; 8 to 72 pt; headings and two columns;
    // 200, 300 and 600 dpi; level and turned 1, 3 and 5 degrees both ways; 4-, 6- and 8.5-inch pages;
    // gray and colour rows and JPEG files.
    const std::vector<TableRow> table = {
        {false, 11, true, 1, 300, 0.0, 8.5, 2.6, 6, Input::Gray},
        {false, 8, false, 1, 600, 1.0, 4.0, 1.6, 6, Input::Colour},
        {false, 28, false, 1, 200, -3.0, 6.0, 2.4, 4, Input::Jpeg},
        {false, 72, false, 1, 200, 0.0, 8.5, 3.6, 2, Input::Jpeg},
        {false, 14, false, 2, 300, 5.0, 6.0, 2.2, 8, Input::Gray},
        {false, 20, true, 1, 300, -5.0, 8.5, 2.6, 4, Input::Jpeg},
        {false, 48, false, 1, 300, 3.0, 8.5, 3.0, 3, Input::Colour},
        {false, 11, false, 2, 200, -1.0, 8.5, 2.0, 8, Input::Jpeg},
        {true, 11, false, 2, 300, 0.0, 6.0, 2.0, 8, Input::Gray},
        {true, 14, true, 1, 200, -1.0, 8.5, 2.6, 5, Input::Jpeg},
        {true, 28, true, 1, 300, 3.0, 6.0, 3.0, 3, Input::Colour},
        {true, 8, false, 1, 600, -3.0, 4.0, 1.6, 6, Input::Gray},
        {true, 20, false, 2, 200, 5.0, 8.5, 2.2, 6, Input::Jpeg},
        {true, 48, false, 1, 200, -5.0, 6.0, 3.2, 3, Input::Gray},
        {true, 14, false, 1, 600, 1.0, 6.0, 1.6, 3, Input::Colour},
    };
    CaptureStdout([] { ASSERT_EQ(ds_init_engine_ex(ORLIX_OCR_STAGE, nullptr, nullptr), 0); });
    TempDir dir;
    Tally latin, chinese;
    size_t boxes = 0, on_glyph = 0;
    int seed = 40;
    for (const TableRow& row : table) {
        const std::string keywords = Keywords(row, ++seed);
        SCOPED_TRACE(keywords);
        const std::string pnm = dir.file("page.pnm");
        std::vector<reading::Line> truth;
        const PnmImage image = reading::RenderPage(keywords, pnm, &truth);
        ASSERT_GT(image.width, 0);
        ASSERT_GE(truth.size(), 1u);
        std::string page_file = pnm;
        if (row.input == Input::Jpeg) {
            page_file = dir.file("page.jpg");
            ASSERT_TRUE(RunTool("cjpeg -quality 90 '" + pnm + "' > '" + page_file + "'"));
            ASSERT_EQ(ds_load_image_file(page_file.c_str(), 1), 0);
        } else {
            const int bits = row.input == Input::Colour ? 24 : 8;
            const long line_bytes = (image.RowBytes() + 3) / 4 * 4;
            const std::vector<unsigned char> rows = CallerRows(image, line_bytes);
            ASSERT_EQ(
                ds_set_image_data(rows.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                                  bits, static_cast<int>(line_bytes), 1),
                0);
        }
        const double turn = ds_get_skew_angle(), want = ExpectedTurn(row);
        if (want == 0.0) {
            EXPECT_EQ(turn, 0.0) << "a page below the threshold is not turned";
        } else {
            EXPECT_NEAR(turn * 180.0 / kPi, want * 180.0 / kPi, 0.1);
        }

        ASSERT_EQ(ds_recognize(), 0);
        // The application's calls: each line, then its characters counted and filled.
        std::vector<FoundLine> ours;
        std::vector<std::vector<OCR_CHAR>> chars;
        for (int i = 0; i < ds_get_lines_num(); ++i) {
            long box[4] = {0, 0, 0, 0};
            const char* text = ds_get_line_info(i, box[0], box[1], box[2], box[3]);
            int count = 0;
            ASSERT_TRUE(text && ds_get_line_info_ex(i, nullptr, count));
            chars.emplace_back(static_cast<size_t>(count));
            ASSERT_TRUE(ds_get_line_info_ex(i, chars.back().data(), count));
            ours.push_back(FoundLine{{double(box[0]), double(box[1]), double(box[2]), double(box[3])}, text});
        }
        const pages::Matched m = pages::Match(truth, ours, row.chinese);
        const std::string listing = pages::Listing(ours, m);
        EXPECT_EQ(m.recall, 1.0) << listing;

        // Boxes on the glyphs of the page as the caller gave it.
        const std::vector<std::vector<Glyph>> glyphs = pages::TruthGlyphs(ReadFile(pnm + ".json"));
        size_t row_boxes = 0, row_good = 0;
        for (size_t k = 0; k < ours.size(); ++k) {
            if (m.truth_of[k] < 0) continue;
            for (const OCR_CHAR& ch : chars[k]) {
                if (ch.code == ' ' || ch.code == 0x3000) continue;
                ++row_boxes;
                const Box box{double(ch.left), double(ch.top), double(ch.right), double(ch.bottom)};
                double best = 0.0;
                for (const Glyph& g : glyphs[static_cast<size_t>(m.truth_of[k])])
                    // Codes as the error rate reads them: full-width punctuation folded.
                    if (reading::Fold(g.code) == reading::Fold(ch.code))
                        best = std::max(best, pages::IoU(box, g.box));
                row_good += best >= 0.5;
            }
        }
        boxes += row_boxes;
        on_glyph += row_good;

        const std::string tsv = dir.file("tess");
        ASSERT_TRUE(RunTool("tesseract '" + page_file + "' '" + tsv +
                            "' -l chi_sim+eng --psm 3 tsv > /dev/null 2>&1"));
        // Tesseract's words: its lines may run across both columns of a page.
        const std::vector<FoundLine> theirs = pages::TesseractWords(ReadFile(tsv + ".tsv"));
        std::string all;
        for (const reading::Line& l : truth) all += l.text;
        const size_t n = reading::Normal(all, row.chinese).size();
        const double ours_rate = pages::ErrorRateByTruthLine(truth, ours, row.chinese),
                     their_rate = pages::ErrorRateByTruthLine(truth, theirs, row.chinese);
        Tally& tally = row.chinese ? chinese : latin;
        tally.chars += n;
        tally.errors += static_cast<size_t>(std::lround(ours_rate * static_cast<double>(n) / 100.0));
        tally.tess_chars += n;
        tally.tess_errors += static_cast<size_t>(std::lround(their_rate * static_cast<double>(n) / 100.0));
        std::printf(
            "%s\n  turn %+.3f (truth %+.3f) degrees; %zu truth lines, recall %.1f %%; error rate %.2f %% "
            "(tesseract %.2f %%); %zu of %zu boxes on their glyph\n",
            keywords.c_str(), turn * 180.0 / kPi, want * 180.0 / kPi, truth.size(), 100 * m.recall, ours_rate,
            their_rate, row_good, row_boxes);
    }
    ds_uninit_engine();
    for (const Tally* t : {&latin, &chinese}) {
        const double ours = 100.0 * static_cast<double>(t->errors) / static_cast<double>(t->chars),
                     theirs =
                         100.0 * static_cast<double>(t->tess_errors) / static_cast<double>(t->tess_chars);
        std::printf("%s: error rate %.2f %%, tesseract %.2f %%\n", t == &latin ? "Latin" : "Chinese", ours,
                    theirs);
        EXPECT_LE(ours, theirs) << (t == &latin ? "Latin" : "Chinese");
    }
    const double share = boxes == 0 ? 0.0 : static_cast<double>(on_glyph) / static_cast<double>(boxes);
    std::printf("%zu of %zu boxes (%.1f %%) at IoU >= 0.5 with their glyph\n", on_glyph, boxes, 100 * share);
    EXPECT_GE(share, 0.97);
}

}  // namespace
