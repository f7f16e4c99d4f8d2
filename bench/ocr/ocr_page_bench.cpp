// Whole pages through the text recogniser beside Tesseract on the same synthetic pages:
// - seconds from ds_set_image_data to the end of ds_recognize per A4 page at 300 dpi, beside
//   `tesseract page.png - --psm 3` (a process a page, the fastest of the repetitions);
// - over 50 pages (Latin and Chinese, one and two columns, 9 to 28 pt, titles): the line recall at
//   IoU >= 0.5 against the truth line boxes beside tesseract's TSV lines (level 4), the character error
//   rate of the matched lines (median and P95 per script), and the share of character boxes at
//   IoU >= 0.5 with their glyph's ink box beside tesseract's hOCR character boxes.
// Arguments: --pages=N (default 50), --a4=N (A4 pages timed, default 2), --repeat=N (default 2).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DSEngine.h"
#include "OcrTestPages.h"
#include "PageMatch.h"
#include "ReadingSupport.h"

namespace {

// Here p is in percent, from 0 to 100. The index is rounded to the nearest: with 50 values P95 is
// 46.55 + 0.5, cut to 47, the 48th smallest, and P5 is index 2, the third smallest. The copy is
// sorted, so the caller's vector keeps its page order.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t k = static_cast<size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(k, values.size() - 1)];
}

double Mean(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) sum += v;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Scripts alternate, odd pages being Chinese. The result also serves as an index into Side's
// arrays: 0 for Latin, 1 for Chinese.
bool Chinese(int i) {
    return i % 2 == 1;
}

struct PageKind {
    int pt;
    bool two_columns, title, colour;
};

// Each property cycles at its own pace: size every two pages, so a Latin and a Chinese page share
// it, columns every ten, colour on the last two of every four. Twenty pages cover each script,
// size and column layout together. Page 13 is Chinese, 11 pt, two columns, without a title, gray.
PageKind KindOf(int i) {
    static const int kPoints[] = {9, 11, 14, 20, 28};
    return PageKind{kPoints[(i / 2) % 5], (i / 10) % 2 == 1, i % 7 == 3, i % 4 >= 2};
}

// Depends on i alone, so calling it again for a message names the same page. The font keyword ends
// in a colon, so the point size must be appended last.
std::string PageKeywords(int i) {
    const PageKind kind = KindOf(i);
    std::string k = "dpi=300 size=6x4 doc=6x4 offset=0x0 margin=0.4 lines=14 seed=" + std::to_string(300 + i);
    k += kind.two_columns ? " columns=2" : "";
    k += kind.title ? " title=1" : "";
    k += kind.colour ? " mode=rgb8" : " mode=gray8";
    k += Chinese(i) ? " text=chinese font=WenQuanYiZenHei:" : " text=latin font=DejaVuSans:";
    return k + std::to_string(kind.pt);
}

std::string Describe(int i) {
    const PageKind kind = KindOf(i);
    return std::string(Chinese(i) ? "Chinese " : "Latin ") + std::to_string(kind.pt) + " pt" +
           (kind.two_columns ? ", two columns" : "") + (kind.title ? ", title" : "") +
           (kind.colour ? ", colour" : ", gray");
}

bool SetPage(const PnmImage& image) {
    // Rounds the row length up to a multiple of four bytes: 1801 becomes 1804 and 1800 stays.
    // CallerRows and the engine must be given the same value.
    const long line_bytes = (image.RowBytes() + 3) / 4 * 4;
    const std::vector<unsigned char> rows = CallerRows(image, line_bytes);
    return ds_set_image_data(rows.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                             image.kind == '6' ? 24 : 8, static_cast<int>(line_bytes), 0) == 0;
}

// The recognised lines and the boxes of their characters.
void Results(std::vector<pages::FoundLine>* lines, std::vector<pages::CharBox>* chars) {
    for (int i = 0; i < ds_get_lines_num(); ++i) {
        long l = 0, t = 0, r = 0, b = 0;
        const char* text = ds_get_line_info(i, l, t, r, b);
        lines->push_back(pages::FoundLine{{double(l), double(t), double(r), double(b)}, text ? text : ""});
        int count = 0;
        // The first call, with a null buffer, only fetches the number of characters; the second
        // fills a buffer of that size. A line without characters keeps its text but adds no boxes.
        if (!ds_get_line_info_ex(i, nullptr, count) || count <= 0) continue;
        std::vector<OCR_CHAR> filled(static_cast<size_t>(count));
        ds_get_line_info_ex(i, filled.data(), count);
        for (const OCR_CHAR& c : filled) {
            chars->push_back(
                pages::CharBox{c.code, {double(c.left), double(c.top), double(c.right), double(c.bottom)}});
        }
    }
}

// Totals for one reader over all pages. The two-element arrays are indexed by script, Latin first.
struct Side {
    std::vector<double> recall, error[2];
    size_t boxes[2] = {0, 0};
    double good[2] = {0, 0};
    void Add(const pages::Matched& m, bool chinese, double share, size_t counted) {
        recall.push_back(m.recall);
        // Without a matched line there is no error rate of matched lines.
        if (m.recall > 0) error[chinese].push_back(m.error_rate);
        boxes[chinese] += counted;
        // Turns the page's share back into a number of boxes, so the final share weighs boxes and
        // not pages: 0.9 of 200 boxes adds 180.
        good[chinese] += share * static_cast<double>(counted);
    }
    size_t AllBoxes() const { return boxes[0] + boxes[1]; }
    // A negative script pools both. The result is in percent, and 0 when no boxes were counted.
    double Share(int script) const {
        const size_t n = script < 0 ? AllBoxes() : boxes[script];
        const double g = script < 0 ? good[0] + good[1] : good[script];
        return n ? 100 * g / static_cast<double>(n) : 0.0;
    }
};

void Pages(const TempDir& dir, int count) {
    Side ours, theirs;
    for (int i = 0; i < count; ++i) {
        const std::string pnm = dir.file("page.pnm"), out = dir.file("tess");
        std::vector<reading::Line> truth;
        const PnmImage image = reading::RenderPage(PageKeywords(i), pnm, &truth);
        // The order matters: a page goes to the engine only if it has truth lines, and is
        // recognised only if it was accepted. A page failing here is left out for tesseract too,
        // so both recall lists cover the same pages.
        if (truth.empty() || !SetPage(image) || ds_recognize() != 0) {
            std::printf("page %d: not read (%s)\n", i, PageKeywords(i).c_str());
            continue;
        }
        std::vector<pages::FoundLine> lines;
        std::vector<pages::CharBox> chars;
        Results(&lines, &chars);
        // One run writes both out.tsv, used for lines, and out.hocr, used for character boxes.
        RunTool("tesseract '" + pnm + "' '" + out +
                "' -l chi_sim+eng --psm 3 -c hocr_char_boxes=1 tsv hocr > /dev/null 2>&1");
        // The glyph boxes lie beside the page image under its name, which the next page reuses, so
        // they are read within this round.
        const std::vector<std::vector<pages::Glyph>> glyphs = pages::TruthGlyphs(ReadFile(pnm + ".json"));
        const bool chinese = Chinese(i);
        // Filled in by GlyphShare and passed to Add as the weight of each share.
        size_t our_count = 0, their_count = 0;
        const double our_share = pages::GlyphShare(chars, glyphs, &our_count);
        const double their_share =
            pages::GlyphShare(pages::HocrChars(ReadFile(out + ".hocr")), glyphs, &their_count);
        const pages::Matched m = pages::Match(truth, lines, chinese),
                             t = pages::Match(truth, pages::TesseractLines(ReadFile(out + ".tsv")), chinese);
        ours.Add(m, chinese, our_share, our_count);
        theirs.Add(t, chinese, their_share, their_count);
        std::printf(
            "page %2d (%s): %zu truth lines; recall ours %.0f %%, tesseract %.0f %%; error rate ours %.2f "
            "%%, "
            "tesseract %.2f %%; boxes ours %.0f %%, tesseract %.0f %%\n",
            i, Describe(i).c_str(), truth.size(), 100 * m.recall, 100 * t.recall, m.error_rate, t.error_rate,
            100 * our_share, 100 * their_share);
    }
    // For recall the bad tail is the low one, hence P5 here but P95 for the error rates below.
    std::printf(
        "line recall over %zu pages: ours mean %.1f %% (P5 %.1f %%), tesseract's TSV lines mean %.1f %% (P5 "
        "%.1f %%)\n",
        ours.recall.size(), 100 * Mean(ours.recall), 100 * Percentile(ours.recall, 5),
        100 * Mean(theirs.recall), 100 * Percentile(theirs.recall, 5));
    // The page count printed is that of our list. Tesseract's can differ, since Add leaves out
    // pages on which a side matched no line.
    for (int script = 0; script < 2; ++script) {
        std::printf(
            "character error rate of matched lines, %s, %zu pages (%%): ours median %.2f P95 %.2f; "
            "tesseract median %.2f P95 %.2f\n",
            script ? "Chinese" : "Latin", ours.error[script].size(), Percentile(ours.error[script], 50),
            Percentile(ours.error[script], 95), Percentile(theirs.error[script], 50),
            Percentile(theirs.error[script], 95));
    }
    std::printf(
        "character boxes at IoU >= 0.5 with their glyph: ours %.1f %% of %zu (Latin %.1f %%, Chinese %.1f "
        "%%), "
        "tesseract hOCR %.1f %% of %zu (Latin %.1f %%, Chinese %.1f %%)\n",
        ours.Share(-1), ours.AllBoxes(), ours.Share(0), ours.Share(1), theirs.Share(-1), theirs.AllBoxes(),
        theirs.Share(0), theirs.Share(1));
}

void A4Times(const TempDir& dir, int count, int repeat) {
    for (int i = 0; i < count; ++i) {
        const bool chinese = i % 2 == 1;
        const std::string keywords =
            std::string("dpi=300 size=a4 doc=a4 offset=0x0 margin=0.8 lines=40 mode=gray8 seed=") +
            std::to_string(400 + i) +
            (chinese ? " text=chinese font=WenQuanYiZenHei:12" : " text=latin font=DejaVuSans:11");
        const std::string pnm = dir.file("a4.pnm"), png = dir.file("a4.png");
        const PnmImage image = reading::RenderPage(keywords, pnm, nullptr);
        // Converted before the clock starts, so making the PNG is not charged to tesseract.
        RunTool("convert '" + pnm + "' '" + png + "'");
        const long line_bytes = (image.RowBytes() + 3) / 4 * 4;
        const std::vector<unsigned char> rows = CallerRows(image, line_bytes);
        // Higher than any real run, so the first repetition replaces it. That needs at least one
        // repetition, which main ensures.
        double ours = 1e9, theirs = 1e9;
        int lines = 0;
        // The two readers take turns, and each keeps its fastest run. Ours covers handing over the
        // page and recognising it; tesseract's also includes starting the process and decoding the
        // PNG.
        for (int k = 0; k < repeat; ++k) {
            auto start = std::chrono::steady_clock::now();
            ds_set_image_data(rows.data(), static_cast<int>(image.width), static_cast<int>(image.height), 8,
                              static_cast<int>(line_bytes), 0);
            ds_recognize();
            ours = std::min(ours, Seconds(start));
            lines = ds_get_lines_num();
            start = std::chrono::steady_clock::now();
            RunTool("tesseract '" + png + "' - --psm 3 -l chi_sim+eng > /dev/null 2>&1");
            theirs = std::min(theirs, Seconds(start));
        }
        // The last figure is tesseract's time over ours: 3.0 s against 1.5 s prints 2.00, and
        // below 1 tesseract was faster.
        std::printf(
            "A4 page %ldx%ld %s, %d lines: ds_set_image_data to the end of ds_recognize %.2f s; "
            "tesseract page.png - --psm 3 -l chi_sim+eng %.2f s (%.2f times)\n",
            image.width, image.height, chinese ? "Chinese" : "Latin", lines, ours, theirs, theirs / ours);
    }
}

int Argument(int argc, char** argv, const char* name, int fallback) {
    const size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        // An equal prefix proves the argument has at least n characters, so argv[i][n] is at worst
        // the terminating zero. Requiring '=' there keeps a longer name with the same beginning
        // from matching. The first match wins, and a value that is not a number gives 0.
        if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return std::atoi(argv[i] + n + 1);
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (ds_init_engine_ex(ORLIX_OCR_STAGE, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "the engine does not start from %s\n", ORLIX_OCR_STAGE);
        return 1;
    }
    TempDir dir;
    // A count of 0 simply skips that part, but the repetitions are raised to at least 1, as
    // A4Times takes its minimum over them.
    A4Times(dir, Argument(argc, argv, "--a4", 2), std::max(1, Argument(argc, argv, "--repeat", 2)));
    Pages(dir, Argument(argc, argv, "--pages", 50));
    ds_uninit_engine();
    return 0;
}
