// The real check: every truth line of a synthetic page read through ds_recognize_line, the page's
// character error rate against the truth beside that of tesseract on the whole page (same languages).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DSEngine.h"
#include "EngineTestSupport.h"
#include "OcrTestPages.h"
#include "ReadingSupport.h"

namespace {

using reading::ErrorRate;

// chinese must agree with the text= keyword: it is handed to ErrorRate for the engine's text and
// for tesseract's alike.
struct PageCase {
    const char* name;
    std::string keywords;
    bool chinese;
    bool jpeg;  // handed over as a JPEG file (ds_load_image_file), else as caller rows
};

// The engine is spared finding the lines: it gets the truth rectangles one by one, while tesseract
// has to find them on the page. The texts are gathered in truth order, so both are compared with
// the same expected text.
TEST(ReadingCheck, LinesReadAboutAsWellAsTesseractReadsThePage) {
    const std::string common = "dpi=300 size=5x2.6 doc=5x2.6 offset=0x0 margin=0.35 lines=6 ";
    const std::vector<PageCase> pages = {
        {"Latin 10 pt gray", common + "mode=gray8 text=latin font=DejaVuSans:10", false, false},
        {"Latin 12 pt colour",
         common + "mode=rgb8 text=latin font=DejaVuSans:12 ink=20,30,110 paper=240,235,215", false, false},
        {"Latin 14 pt JPEG", common + "mode=rgb8 text=latin font=DejaVuSans:14 seed=3", false, true},
        {"Chinese 12 pt gray", common + "mode=gray8 text=chinese font=WenQuanYiZenHei:12", true, false},
        {"Chinese 14 pt colour", common + "mode=rgb8 text=chinese font=WenQuanYiZenHei:14 ink=90,10,10", true,
         false},
        {"Chinese 16 pt JPEG", common + "mode=gray8 text=chinese font=WenQuanYiZenHei:16 seed=5", true, true},
    };
    CaptureStdout([] { ASSERT_EQ(ds_init_engine_ex(ORLIX_OCR_STAGE, nullptr, nullptr), 0); });
    TempDir dir;
    for (const PageCase& c : pages) {
        SCOPED_TRACE(c.name);
        const std::string pnm = dir.file("page.pnm");
        std::vector<reading::Line> lines;
        const PnmImage image = reading::RenderPage(c.keywords, pnm, &lines);
        ASSERT_GT(image.width, 0);
        std::string page_file = pnm;
        if (c.jpeg) {
            // Tesseract is given the same JPEG further down, so both readers see the same
            // compression losses.
            page_file = dir.file("page.jpg");
            ASSERT_TRUE(RunTool("cjpeg -quality 85 '" + pnm + "' > '" + page_file + "'"));
            ASSERT_EQ(ds_load_image_file(page_file.c_str(), 0), 0);
        } else {
            // Rows are padded up to a multiple of four bytes: 1500 stays 1500, 1501 becomes 1504.
            const long line_bytes = (image.RowBytes() + 3) / 4 * 4;
            const std::vector<unsigned char> rows = CallerRows(image, line_bytes);
            ASSERT_EQ(
                ds_set_image_data(rows.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                                  image.kind == '6' ? 24 : 8, static_cast<int>(line_bytes), 0),
                0);
        }
        ASSERT_GE(lines.size(), 3u);
        std::string expected, ours;
        for (const reading::Line& l : lines) {
            long left, top, right, bottom;
            l.Rectangle(&left, &top, &right, &bottom);
            // The returned text is copied within the same turn of the loop, before the next line
            // is read, so nothing depends on the pointer afterwards.
            const char* text = ds_recognize_line(left, top, right, bottom);
            ASSERT_NE(text, nullptr);
            expected += l.text + "\n";
            // A line read as empty still adds its newline, so the two texts stay in step line by
            // line.
            ours += std::string(text) + "\n";
        }
        const std::string out = dir.file("tesseract.txt");
        // The dash sends tesseract's text to standard output, which the shell writes to the file.
        // A non-zero exit ends the test instead of leaving an empty text that would make the bound
        // easy to meet.
        ASSERT_TRUE(RunTool("tesseract '" + page_file + "' - -l chi_sim+eng > '" + out + "' 2>/dev/null"));
        const std::string theirs = ReadFile(out);
        const double rate = ErrorRate(expected, ours, c.chinese),
                     reference = ErrorRate(expected, theirs, c.chinese);
        std::printf("%s: character error rate %.2f %% by line, tesseract %.2f %% on the page\n", c.name, rate,
                    reference);
        // The margin is two percentage points: with tesseract at 0.5 % the engine may reach 2.5 %.
        EXPECT_LE(rate, reference + 2.0) << "ours:\n"
                                         << ours << "tesseract:\n"
                                         << theirs << "truth:\n"
                                         << expected;
    }
    ds_uninit_engine();
}

}  // namespace
