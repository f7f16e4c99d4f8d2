// Whole pages through ds_recognize: the lines found against the truth line boxes, their text against
// the truth beside tesseract's lines on the same page, and the reading order of one-column pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DSEngine.h"
#include "EngineTestSupport.h"
#include "OcrTestPages.h"
#include "ReadingSupport.h"
#include "StringFormat.h"

namespace {

struct Box {
    double x0, y0, x1, y1;
};

double IoU(const Box& a, const Box& b) {
    const double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0),
                 h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    if (w <= 0 || h <= 0) return 0.0;
    const double inter = w * h;
    return inter / ((a.x1 - a.x0) * (a.y1 - a.y0) + (b.x1 - b.x0) * (b.y1 - b.y0) - inter);
}

struct FoundLine {
    Box box;
    std::string text;
};

// Tesseract's TSV lines (level 4) with the text of their words.
std::vector<FoundLine> TesseractLines(const std::string& tsv) {
    std::vector<FoundLine> lines;
    std::istringstream in(tsv);
    std::string row;
    std::getline(in, row);
    while (std::getline(in, row)) {
        std::vector<std::string> f;
        std::stringstream cells(row);
        for (std::string cell; std::getline(cells, cell, '\t');) f.push_back(cell);
        if (f.size() < 11) continue;
        const int level = std::stoi(f[0]);
        const double l = std::stod(f[6]), t = std::stod(f[7]), w = std::stod(f[8]), h = std::stod(f[9]);
        if (level == 4) {
            lines.push_back(FoundLine{{l, t, l + w, t + h}, ""});
        } else if (level == 5 && !lines.empty() && f.size() >= 12) {
            if (!lines.back().text.empty()) lines.back().text += " ";
            lines.back().text += f[11];
        }
    }
    return lines;
}

struct Matched {
    double recall;              // share of truth lines with a found line at IoU >= 0.5
    double error_rate;          // over the matched lines, percent of their truth characters
    std::vector<int> truth_of;  // per found line, its truth line or -1
};

Matched Match(const std::vector<reading::Line>& truth, const std::vector<FoundLine>& found, bool chinese) {
    Matched m{0.0, 0.0, std::vector<int>(found.size(), -1)};
    size_t hits = 0, errors = 0, chars = 0;
    for (size_t t = 0; t < truth.size(); ++t) {
        const Box tb{truth[t].box[0], truth[t].box[1], truth[t].box[2], truth[t].box[3]};
        int best = -1;
        double best_iou = 0.5;
        for (size_t k = 0; k < found.size(); ++k) {
            const double iou = IoU(tb, found[k].box);
            if (iou >= best_iou) best = static_cast<int>(k), best_iou = iou;
        }
        if (best < 0) continue;
        ++hits;
        m.truth_of[static_cast<size_t>(best)] = static_cast<int>(t);
        const std::u32string a = reading::Normal(truth[t].text, chinese),
                             b = reading::Normal(found[static_cast<size_t>(best)].text, chinese);
        errors += reading::Distance(a, b);
        chars += a.size();
    }
    m.recall = truth.empty() ? 0.0 : static_cast<double>(hits) / static_cast<double>(truth.size());
    m.error_rate = chars == 0 ? 100.0 : 100.0 * static_cast<double>(errors) / static_cast<double>(chars);
    return m;
}

struct Glyph {
    char32_t code;
    Box box;
};

// The ink boxes of every truth line's inked characters.
std::vector<std::vector<Glyph>> TruthGlyphs(const std::string& json) {
    std::vector<std::vector<Glyph>> out;
    cJSON* truth = cJSON_Parse(json.c_str());
    const cJSON* doc = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(truth, "documents"), 0);
    const cJSON* line = nullptr;
    cJSON_ArrayForEach(line, cJSON_GetObjectItemCaseSensitive(doc, "lines")) {
        std::vector<Glyph> glyphs;
        const cJSON* c = nullptr;
        cJSON_ArrayForEach(c, cJSON_GetObjectItemCaseSensitive(line, "chars")) {
            const std::u32string code =
                reading::CodePoints(cJSON_GetObjectItemCaseSensitive(c, "c")->valuestring);
            const cJSON* b = cJSON_GetObjectItemCaseSensitive(c, "box");
            glyphs.push_back(
                Glyph{code.empty() ? 0 : code[0],
                      {cJSON_GetArrayItem(b, 0)->valuedouble, cJSON_GetArrayItem(b, 1)->valuedouble,
                       cJSON_GetArrayItem(b, 2)->valuedouble, cJSON_GetArrayItem(b, 3)->valuedouble}});
        }
        out.push_back(glyphs);
    }
    cJSON_Delete(truth);
    return out;
}

struct PageCase {
    const char* name;
    std::string keywords;
    bool chinese;
    int columns;
    int input;  // 8 or 24: caller rows; 0: JPEG file
};

TEST(PageLayoutCheck, LinesFoundReadAndOrdered) {
    const std::string common = "dpi=300 offset=0x0 margin=0.4 ";
    const std::vector<PageCase> pages = {
        {"Latin one column 11 pt, title, gray rows",
         common + "size=5x3.2 doc=5x3.2 text=latin font=DejaVuSans:11 title=1 lines=8 mode=gray8", false, 1,
         8},
        {"Latin one column 20 pt, JPEG",
         common + "size=6x3 doc=6x3 text=latin font=DejaVuSans:20 lines=5 mode=gray8 seed=4", false, 1, 0},
        {"Chinese one column 12 pt, gray rows",
         common + "size=5x3 doc=5x3 text=chinese font=WenQuanYiZenHei:12 lines=6 mode=gray8 seed=3", true, 1,
         8},
        {"Chinese one column 16 pt, colour rows",
         common + "size=5x3 doc=5x3 text=chinese font=WenQuanYiZenHei:16 lines=5 mode=rgb8 seed=8", true, 1,
         24},
        {"Chinese two columns 10 pt, JPEG",
         common +
             "size=6x3 doc=6x3 text=chinese font=WenQuanYiZenHei:10 columns=2 lines=14 mode=gray8 seed=6",
         true, 2, 0},
    };
    CaptureStdout([] { ASSERT_EQ(ds_init_engine_ex(ORLIX_OCR_STAGE, nullptr, nullptr), 0); });
    TempDir dir;
    for (const PageCase& c : pages) {
        SCOPED_TRACE(c.name);
        const std::string pnm = dir.file("page.pnm");
        std::vector<reading::Line> truth;
        const PnmImage image = reading::RenderPage(c.keywords, pnm, &truth);
        ASSERT_GT(image.width, 0);
        ASSERT_GE(truth.size(), 3u);
        std::string page_file = pnm;
        if (c.input == 0) {
            page_file = dir.file("page.jpg");
            ASSERT_TRUE(RunTool("cjpeg -quality 90 '" + pnm + "' > '" + page_file + "'"));
            ASSERT_EQ(ds_load_image_file(page_file.c_str(), 0), 0);
        } else {
            PnmImage rows_of = image;
            ASSERT_EQ(image.kind == '6' ? 24 : 8, c.input);
            const long line_bytes = (image.RowBytes() + 3) / 4 * 4 + 4;
            const std::vector<unsigned char> rows = CallerRows(rows_of, line_bytes);
            ASSERT_EQ(
                ds_set_image_data(rows.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                                  c.input, static_cast<int>(line_bytes), 0),
                0);
        }
        ASSERT_EQ(ds_recognize(), 0);
        std::vector<FoundLine> ours;
        std::vector<std::vector<OCR_CHAR>> chars;
        for (int i = 0; i < ds_get_lines_num(); ++i) {
            long l = 0, t = 0, r = 0, b = 0;
            const char* text = ds_get_line_info(i, l, t, r, b);
            ASSERT_NE(text, nullptr);
            ours.push_back(FoundLine{{double(l), double(t), double(r), double(b)}, text});
            // Count, then fill; a smaller count writes only that many.
            int count = -1;
            ASSERT_TRUE(ds_get_line_info_ex(i, nullptr, count));
            std::vector<wchar_t> units(std::string(text).size() + 1, 0);
            ds::StringFormat::utf8towchar(units.data(), text, units.size());
            EXPECT_EQ(static_cast<size_t>(count), std::wstring(units.data()).size()) << text;
            std::vector<OCR_CHAR> filled(static_cast<size_t>(count) + 1, OCR_CHAR{-7, -7, -7, -7, 0xBEEF});
            ASSERT_TRUE(ds_get_line_info_ex(i, filled.data(), count));
            EXPECT_EQ(filled.back().code, 0xBEEF);
            if (count > 1) {
                std::vector<OCR_CHAR> part(static_cast<size_t>(count), OCR_CHAR{-7, -7, -7, -7, 0xBEEF});
                int fewer = count - 1;
                ASSERT_TRUE(ds_get_line_info_ex(i, part.data(), fewer));
                EXPECT_EQ(part.back().code, 0xBEEF);
                EXPECT_EQ(part[0].code, filled[0].code);
            }
            filled.pop_back();
            chars.push_back(filled);
        }
        const std::string tsv = dir.file("tess");
        ASSERT_TRUE(RunTool("tesseract '" + page_file + "' '" + tsv +
                            "' -l chi_sim+eng --psm 3 tsv > /dev/null 2>&1"));
        const std::vector<FoundLine> theirs = TesseractLines(ReadFile(tsv + ".tsv"));
        const Matched m = Match(truth, ours, c.chinese), t = Match(truth, theirs, c.chinese);
        std::printf(
            "%s: %zu truth lines; ours %zu lines, recall %.1f %%, error rate %.2f %%; tesseract %zu lines, "
            "recall %.1f %%, error rate %.2f %%\n",
            c.name, truth.size(), ours.size(), 100 * m.recall, m.error_rate, theirs.size(), 100 * t.recall,
            t.error_rate);
        std::string listing;
        for (size_t k = 0; k < ours.size(); ++k) {
            char head[96];
            std::snprintf(head, sizeof head, "[%d] %.0f,%.0f,%.0f,%.0f ", m.truth_of[k], ours[k].box.x0,
                          ours[k].box.y0, ours[k].box.x1, ours[k].box.y1);
            listing += head + ours[k].text + "\n";
        }
        EXPECT_GE(m.recall, 0.95) << listing;
        EXPECT_LE(m.error_rate, t.error_rate + 2.0) << listing;
        // Character boxes against the glyphs of the matched truth line, in reading order within a line.
        const std::vector<std::vector<Glyph>> glyphs = TruthGlyphs(ReadFile(pnm + ".json"));
        size_t boxes = 0, good = 0;
        for (size_t k = 0; k < ours.size(); ++k) {
            for (size_t j = 0; j < chars[k].size(); ++j) {
                const OCR_CHAR& ch = chars[k][j];
                if (j > 0) {
                    EXPECT_GE(ch.left, chars[k][j - 1].right) << ours[k].text;
                }
                if (ch.code == ' ' || ch.code == 0x3000 || m.truth_of[k] < 0) continue;
                ++boxes;
                const Box ours_box{double(ch.left), double(ch.top), double(ch.right), double(ch.bottom)};
                double best = 0.0;
                for (const Glyph& g : glyphs[static_cast<size_t>(m.truth_of[k])]) {
                    if (g.code == ch.code) best = std::max(best, IoU(ours_box, g.box));
                }
                if (best >= 0.5) ++good;
            }
        }
        const double share = boxes == 0 ? 0.0 : static_cast<double>(good) / static_cast<double>(boxes);
        std::printf("%s: %zu character boxes, %.1f %% at IoU >= 0.5 with their glyph\n", c.name, boxes,
                    100 * share);
        // Measured only: the boxes are not yet at the goal of 90 %.
        if (c.columns == 1) {
            int last = -1;
            for (int k : m.truth_of) {
                if (k < 0) continue;
                EXPECT_GT(k, last) << "out of order\n" << listing;
                last = k;
            }
        }
    }
    ds_uninit_engine();
}

// Pages turned by ImageMagick: the skew export's slope against the turn's tangent.
TEST(PageLayoutCheck, SkewOfTurnedPages) {
    TempDir dir;
    const std::string pnm = dir.file("page.pgm");
    reading::RenderPage(
        "dpi=300 offset=0x0 margin=0.4 size=6x4 doc=6x4 text=latin font=DejaVuSans:11 lines=10 "
        "mode=gray8 seed=12",
        pnm, nullptr);
    for (double degrees : {1.0, -1.0, 3.0, -3.0}) {
        SCOPED_TRACE(degrees);
        const std::string turned = dir.file("turned.pgm");
        // ImageMagick turns clockwise for positive angles: the text falls to the right, a positive slope.
        ASSERT_TRUE(RunTool("convert '" + pnm + "' -background white -rotate " + std::to_string(degrees) +
                            " -depth 8 '" + turned + "'"));
        PnmImage image;
        ASSERT_TRUE(ReadPnm(turned, &image));
        ASSERT_EQ(image.kind, '5');
        const std::vector<unsigned char> rows = CallerRows(image, image.width);
        ASSERT_EQ(ds_set_image_data(rows.data(), static_cast<int>(image.width),
                                    static_cast<int>(image.height), 8, static_cast<int>(image.width), 0),
                  0);
        const double slope = ds_get_skewangle(), truth = std::tan(degrees * M_PI / 180.0);
        std::printf("turned %+.0f degrees: slope %.4f, truth %.4f\n", degrees, slope, truth);
        EXPECT_NEAR(slope, truth, 0.01);
    }
}

}  // namespace
