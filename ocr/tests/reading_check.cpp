// The real check: every truth line of a synthetic page read through ds_recognize_line, the page's
// character error rate against the truth beside that of tesseract on the whole page (same languages).
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DSEngine.h"
#include "EngineTestSupport.h"
#include "OcrTestPages.h"
#include "StringFormat.h"
#include "SynthPage.h"

namespace {

std::u32string CodePoints(const std::string& utf8) {
    std::vector<wchar_t> wide(utf8.size() + 1, 0);
    ds::StringFormat::utf8towchar(wide.data(), utf8.c_str(), wide.size());
    std::u32string out;
    for (size_t i = 0; wide[i]; ++i) {
        const uint32_t u = static_cast<uint32_t>(wide[i]);
        if (u >= 0xD800 && u <= 0xDBFF && wide[i + 1]) {
            out.push_back(0x10000 + ((u - 0xD800) << 10) + (static_cast<uint32_t>(wide[i + 1]) - 0xDC00));
            ++i;
        } else {
            out.push_back(u);
        }
    }
    return out;
}

// Whitespace collapsed to one space (removed for Chinese), full-width punctuation folded.
std::u32string Normal(const std::string& text, bool chinese) {
    const std::u32string folded_from = U"，。：；！？（）、“”", folded_to = U",.:;!?(),\"\"";
    std::u32string out;
    bool space = false;
    for (char32_t c : CodePoints(text)) {
        const size_t k = folded_from.find(c);
        if (k != std::u32string::npos) c = folded_to[k];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == 0x3000) {
            space = !out.empty();
            continue;
        }
        if (space && !chinese) out.push_back(' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

size_t Distance(const std::u32string& a, const std::u32string& b) {
    std::vector<size_t> previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            current[j] =
                std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] != b[j - 1])});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

double ErrorRate(const std::string& truth, const std::string& read, bool chinese) {
    const std::u32string t = Normal(truth, chinese), r = Normal(read, chinese);
    return t.empty() ? 1.0 : 100.0 * static_cast<double>(Distance(t, r)) / static_cast<double>(t.size());
}

struct Line {
    std::string text;
    double box[4];
};

struct PageCase {
    const char* name;
    std::string keywords;
    bool chinese;
    bool jpeg;  // handed over as a JPEG file (ds_load_image_file), else as caller rows
};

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
        std::vector<std::string> words;
        size_t start = 0;
        while (start < c.keywords.size()) {
            size_t end = c.keywords.find(' ', start);
            if (end == std::string::npos) end = c.keywords.size();
            if (end > start) words.push_back(c.keywords.substr(start, end - start));
            start = end + 1;
        }
        const std::string pnm = dir.file("page.pnm");
        {
            std::unique_ptr<synth::Page> page = synth::Page::FromKeywords(words);
            synth::WritePage(*page, pnm, pnm + ".json");
        }
        PnmImage image;
        ASSERT_TRUE(ReadPnm(pnm, &image));
        std::string page_file = pnm;
        if (c.jpeg) {
            page_file = dir.file("page.jpg");
            ASSERT_TRUE(RunTool("cjpeg -quality 85 '" + pnm + "' > '" + page_file + "'"));
            ASSERT_EQ(ds_load_image_file(page_file.c_str(), 0), 0);
        } else {
            const long line_bytes = (image.RowBytes() + 3) / 4 * 4;
            const std::vector<unsigned char> rows = CallerRows(image, line_bytes);
            ASSERT_EQ(
                ds_set_image_data(rows.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                                  image.kind == '6' ? 24 : 8, static_cast<int>(line_bytes), 0),
                0);
        }
        cJSON* truth = cJSON_Parse(ReadFile(pnm + ".json").c_str());
        ASSERT_NE(truth, nullptr);
        std::vector<Line> lines;
        const cJSON* line = nullptr;
        cJSON_ArrayForEach(
            line, cJSON_GetObjectItemCaseSensitive(
                      cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(truth, "documents"), 0), "lines")) {
            Line l;
            l.text = cJSON_GetObjectItemCaseSensitive(line, "text")->valuestring;
            const cJSON* box = cJSON_GetObjectItemCaseSensitive(line, "box");
            for (int k = 0; k < 4; ++k) l.box[k] = cJSON_GetArrayItem(box, k)->valuedouble;
            lines.push_back(l);
        }
        cJSON_Delete(truth);
        ASSERT_GE(lines.size(), 3u);
        std::string expected, ours;
        for (const Line& l : lines) {
            // The rectangle a layout would give: the ink box and a quarter of its height round it.
            const double pad = 0.25 * (l.box[3] - l.box[1]);
            const char* text = ds_recognize_line(
                static_cast<long>(l.box[0] - pad), static_cast<long>(l.box[1] - pad),
                static_cast<long>(l.box[2] + pad) + 1, static_cast<long>(l.box[3] + pad) + 1);
            ASSERT_NE(text, nullptr);
            expected += l.text + "\n";
            ours += std::string(text) + "\n";
        }
        const std::string out = dir.file("tesseract.txt");
        ASSERT_TRUE(RunTool("tesseract '" + page_file + "' - -l chi_sim+eng > '" + out + "' 2>/dev/null"));
        const std::string theirs = ReadFile(out);
        const double rate = ErrorRate(expected, ours, c.chinese),
                     reference = ErrorRate(expected, theirs, c.chinese);
        std::printf("%s: character error rate %.2f %% by line, tesseract %.2f %% on the page\n", c.name, rate,
                    reference);
        EXPECT_LE(rate, reference + 2.0) << "ours:\n"
                                         << ours << "tesseract:\n"
                                         << theirs << "truth:\n"
                                         << expected;
    }
    ds_uninit_engine();
}

}  // namespace
