// Generated form pages through the engine: each ruled page beside the same page rendered without its
// rules, read through ds_set_image_data and ds_recognize (line boxes against the truth, error rate
// beside the unruled twin's and tesseract's on the ruled page), and laid out through ds_run_layout_ex.
#include <gtest/gtest.h>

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
using pages::Matched;

struct FormCase {
    const char* name;
    std::string keywords;
    bool chinese;
};

const std::vector<FormCase>& Forms() {
    static const std::string common = "dpi=300 size=5x3.4 doc=5x3.4 offset=0x0 margin=0.3 mode=gray8 ";
    static const std::vector<FormCase> forms = {
        {"Latin table 2 px",
         common + "text=latin font=DejaVuSans:11 form=table formrows=4 formcols=3 rule=2px", false},
        {"Latin table 3 px at 1 degree",
         common + "text=latin font=DejaVuSans:12 form=table formrows=5 formcols=2 rule=3px slant=1 seed=7",
         false},
        {"Latin writing rules", common + "text=latin font=DejaVuSans:12 form=writing rule=2px seed=11",
         false},
        {"Chinese table 2 px",
         common + "text=chinese font=WenQuanYiZenHei:12 form=table formrows=4 formcols=3 rule=2px seed=5",
         true},
        {"Chinese writing rules",
         common + "text=chinese font=WenQuanYiZenHei:12 form=writing rule=2px seed=13", true},
        {"Chinese list 1 px at -1 degree",
         common +
             "text=chinese font=WenQuanYiZenHei:12 form=list formrows=4 formcols=2 rule=1px slant=-1 seed=9",
         true},
        // Mid-gray rules, which block binarisation loses beside dark characters: a rule that text stands
        // on or crosses comes as pieces that bound no cell.
        {"Latin table of mid-gray rules, A4 wide",
         "dpi=300 size=8.27x6 doc=8.27x6 offset=0x0 mode=gray8 text=latin lines=8 form=table "
         "formcolor=150,150,150 "
         "rule=2px seed=15",
         false},
        {"Chinese writing rules, A4",
         "dpi=300 size=a4 doc=a4 offset=0x0 mode=gray8 text=chinese form=writing rule=2px lines=20 seed=10",
         true},
    };
    return forms;
}

// The current page's lines as ds_get_line_info gives them.
std::vector<FoundLine> EngineLines(bool with_text) {
    std::vector<FoundLine> out;
    for (int i = 0; i < ds_get_lines_num(); ++i) {
        long l = 0, t = 0, r = 0, b = 0;
        const char* text = ds_get_line_info(i, l, t, r, b);
        out.push_back(FoundLine{{double(l), double(t), double(r), double(b)},
                                with_text && text != nullptr ? text : ""});
    }
    return out;
}

// Lines read from a gray page handed in as caller rows.
Matched ReadThroughEngine(const PnmImage& image, const std::vector<reading::Line>& truth, bool chinese,
                          std::vector<FoundLine>* lines) {
    EXPECT_EQ(reading::SetGrayPage(image, 0), 0);
    EXPECT_EQ(ds_recognize(), 0);
    *lines = EngineLines(true);
    return pages::Match(truth, *lines, chinese);
}

std::string Listing(const std::vector<FoundLine>& lines) {
    std::string s;
    for (const FoundLine& l : lines) {
        char head[80];
        std::snprintf(head, sizeof head, "%.0f,%.0f,%.0f,%.0f ", l.box.x0, l.box.y0, l.box.x1, l.box.y1);
        s += head + l.text + "\n";
    }
    return s;
}

class FormPagesCheck : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        CaptureStdout([] { ASSERT_EQ(ds_init_engine_ex(ORLIX_OCR_STAGE, nullptr, nullptr), 0); });
    }
    static void TearDownTestSuite() { ds_uninit_engine(); }
    TempDir dir;
};

TEST_F(FormPagesCheck, RuledPagesReadAsTheirUnruledTwins) {
    for (const FormCase& c : Forms()) {
        SCOPED_TRACE(c.name);
        std::vector<reading::Line> truth, twin_truth;
        const std::string ruled_file = dir.file("ruled.pgm"), plain_file = dir.file("plain.pgm");
        const PnmImage ruled = reading::RenderPage(c.keywords, ruled_file, &truth);
        const PnmImage plain = reading::RenderPage(c.keywords + " rules=0", plain_file, &twin_truth);
        ASSERT_GT(ruled.width, 0);
        ASSERT_EQ(truth.size(), twin_truth.size());
        ASSERT_GE(truth.size(), 3u);
        std::vector<FoundLine> ours_ruled, ours_plain;
        const Matched r = ReadThroughEngine(ruled, truth, c.chinese, &ours_ruled);
        const Matched p = ReadThroughEngine(plain, truth, c.chinese, &ours_plain);
        const std::string tsv = dir.file("tess");
        ASSERT_TRUE(RunTool("tesseract '" + ruled_file + "' '" + tsv +
                            "' -l chi_sim+eng --psm 3 tsv > /dev/null 2>&1"));
        const std::string tess = ReadFile(tsv + ".tsv");
        const Matched t = pages::Match(truth, pages::TesseractLines(tess), c.chinese);
        // Beside tesseract by the text each reader puts on the truth lines (our lines, tesseract's words),
        // not by its line boxes: on slanted tables tesseract's lines span two truth lines.
        const double ours_text = pages::ErrorRateByTruthLine(truth, ours_ruled, c.chinese),
                     tess_text = pages::ErrorRateByTruthLine(truth, pages::TesseractWords(tess), c.chinese);
        std::printf(
            "%s: %zu truth lines; ruled recall %.1f %% error rate %.2f %%; unruled recall %.1f %% "
            "error rate %.2f %%; tesseract on the ruled page recall %.1f %% error rate %.2f %%; by truth "
            "line: ours %.2f %%, tesseract %.2f %%\n",
            c.name, truth.size(), 100 * r.recall, r.error_rate, 100 * p.recall, p.error_rate, 100 * t.recall,
            t.error_rate, ours_text, tess_text);
        EXPECT_GE(r.recall, 0.95) << Listing(ours_ruled);
        EXPECT_LE(r.error_rate, p.error_rate + 2.0) << Listing(ours_ruled) << "unruled:\n"
                                                    << Listing(ours_plain);
        EXPECT_LE(ours_text, tess_text + 2.0) << Listing(ours_ruled);
    }
}

// The lines of a gray page binarised at mid gray and handed to ds_run_layout_ex.
std::vector<FoundLine> LayoutEx(const PnmImage& image) {
    int line_bytes = 0;
    const std::vector<unsigned char> rows = Bilevel(image, &line_bytes);
    double angle = 0;
    const int n = ds_run_layout_ex(rows.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                                   1, line_bytes, angle);
    // The layout's lines (ds_get_lines_num counts the last recognition's).
    std::vector<FoundLine> lines;
    for (int i = 0; i < n; ++i) {
        long l = 0, t = 0, r = 0, b = 0;
        int attrib = 0;
        EXPECT_TRUE(ds_get_layoutinfo(i, l, t, r, b, attrib));
        lines.push_back(FoundLine{{double(l), double(t), double(r), double(b)}, ""});
    }
    return lines;
}

// Every truth line has a layout line at IoU >= 0.5 whose top and bottom hold the line's ink to within a
// pixel; the lines found otherwise, one a row.
std::string LinesOffTheirInk(const std::vector<reading::Line>& truth, const std::vector<FoundLine>& lines) {
    std::string off;
    for (size_t t = 0; t < truth.size(); ++t) {
        double iou = 0;
        const int k = pages::Nearest(truth[t], lines, &iou);
        const double* ink = truth[t].box;
        const Box* got = k < 0 ? nullptr : &lines[static_cast<size_t>(k)].box;
        if (got && iou >= 0.5 && got->y0 <= ink[1] + 1 && got->y1 >= ink[3] - 1) continue;
        char row[160];
        std::snprintf(row, sizeof row, "truth %zu ink %.1f..%.1f: %s %.0f..%.0f (IoU %.2f)\n", t, ink[1],
                      ink[3], got ? "line" : "no line", got ? got->y0 : 0.0, got ? got->y1 : 0.0, iou);
        off += row;
    }
    return off;
}

TEST_F(FormPagesCheck, LayoutOfARuledBilevelPageFindsTheUnruledLines) {
    for (const FormCase& c : Forms()) {
        SCOPED_TRACE(c.name);
        std::vector<reading::Line> truth;
        const PnmImage ruled = reading::RenderPage(c.keywords, dir.file("ruled.pgm"), &truth);
        const PnmImage plain = reading::RenderPage(c.keywords + " rules=0", dir.file("plain.pgm"), nullptr);
        ASSERT_GT(ruled.width, 0);
        const std::vector<FoundLine> plain_lines = LayoutEx(plain), ruled_lines = LayoutEx(ruled);
        ASSERT_GE(plain_lines.size(), 3u);
        const std::string plain_off = LinesOffTheirInk(truth, plain_lines),
                          ruled_off = LinesOffTheirInk(truth, ruled_lines);
        EXPECT_TRUE(plain_off.empty()) << plain_off << "unruled:\n" << Listing(plain_lines);
        EXPECT_TRUE(ruled_off.empty()) << ruled_off << "ruled:\n" << Listing(ruled_lines);
        size_t found = 0, wanted = 0;
        const auto inside = [](const Box& a, const Box& b) {
            return &a != &b && a.x0 >= b.x0 && a.x1 <= b.x1 && a.y0 >= b.y0 && a.y1 <= b.y1;
        };
        for (const FoundLine& want : plain_lines) {
            // A lone punctuation mark the layout leaves beside its line is no text line, nor is a piece
            // of a line that the layout also gives inside the whole line.
            if (want.box.y1 - want.box.y0 < 20) continue;
            bool piece = false;
            for (const FoundLine& other : plain_lines) piece = piece || inside(want.box, other.box);
            if (piece) continue;
            ++wanted;
            bool hit = false;
            for (const FoundLine& got : ruled_lines) hit = hit || pages::IoU(want.box, got.box) >= 0.5;
            found += hit ? 1 : 0;
        }
        std::printf(
            "%s: unruled %zu lines (%zu of text), ruled %zu lines, %zu of the text lines found at IoU >= "
            "0.5\n",
            c.name, plain_lines.size(), wanted, ruled_lines.size(), found);
        EXPECT_GE(static_cast<double>(found), 0.95 * static_cast<double>(wanted))
            << "ruled:\n"
            << Listing(ruled_lines) << "unruled:\n"
            << Listing(plain_lines);
    }
}

// Text pages of both scripts at the three resolutions: the layout-only road gives every line the edges of
// its ink, as the recognition road does.
TEST_F(FormPagesCheck, LayoutOfATextPageHoldsEveryLinesInk) {
    struct TextPage {
        const char* name;
        std::string keywords;
    };
    const std::string common = "offset=0x0 margin=0.3 size=4.5x2.4 doc=4.5x2.4 mode=gray8 ";
    const std::vector<TextPage> text_pages = {
        {"Latin 11 pt, 200 dpi", common + "dpi=200 text=latin font=DejaVuSans:11 lines=6 seed=31"},
        {"Latin 11 pt, 300 dpi", common + "dpi=300 text=latin font=DejaVuSans:11 lines=6 seed=32"},
        {"Latin 10 pt, 600 dpi", common + "dpi=600 text=latin font=DejaVuSans:10 lines=6 seed=33"},
        {"Chinese 12 pt, 200 dpi", common + "dpi=200 text=chinese font=WenQuanYiZenHei:12 lines=5 seed=34"},
        {"Chinese 12 pt, 300 dpi", common + "dpi=300 text=chinese font=WenQuanYiZenHei:12 lines=5 seed=35"},
        {"Chinese 14 pt, 600 dpi", common + "dpi=600 text=chinese font=WenQuanYiZenHei:14 lines=5 seed=36"},
    };
    for (const TextPage& c : text_pages) {
        SCOPED_TRACE(c.name);
        std::vector<reading::Line> truth;
        const PnmImage page = reading::RenderPage(c.keywords, dir.file("text.pgm"), &truth);
        ASSERT_GE(truth.size(), 3u);
        const std::vector<FoundLine> lines = LayoutEx(page);
        const std::string off = LinesOffTheirInk(truth, lines);
        EXPECT_TRUE(off.empty()) << off << Listing(lines);
    }
}

}  // namespace
