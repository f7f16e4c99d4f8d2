// One row of the generated page table read through the application's road (page in with straightening,
// ds_recognize, the counting and filling calls) and measured against the page's truth: the turn the
// engine found, the lines found, the character error rate beside tesseract's on the same page file and
// the character boxes on their glyphs. Shared by the page-table check and the reading benchmark.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "DSEngine.h"
#include "OcrTestPages.h"
#include "PageMatch.h"
#include "ReadingSupport.h"
#include "TempDir.h"

namespace table {

enum class Input { Gray, Colour, Jpeg };

struct Row {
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
// them); a page below its threshold keeps its turn. Radians.
inline double ExpectedTurn(const Row& row) {
    const double angle = row.degrees * kPi / 180.0;
    return std::fabs(angle) > (row.input == Input::Jpeg ? 0.02 : 0.01) ? angle : 0.0;
}

// The benchmarks' sweep: script x size x turn; the other columns vary along it so that each of their
// values meets every size.
inline std::vector<Row> Sweep() {
    const int sizes[] = {8, 11, 14, 20, 28, 48, 72};
    const double turns[] = {0, 1, -1, 3, -3, 5, -5, 0.5, -2, 2};
    const int dpis[] = {200, 300, 600};
    const double widths[] = {4.0, 6.0, 8.5};
    const Input inputs[] = {Input::Gray, Input::Jpeg, Input::Colour};
    std::vector<Row> rows;
    int i = 0;
    for (bool chinese : {false, true}) {
        for (int points : sizes) {
            for (double degrees : turns) {
                const int dpi = dpis[i % 3];
                const double width = widths[(i / 3) % 3];
                const bool two_columns = points <= 20 && width >= 6.0 && i % 4 == 1;
                const bool title = points <= 28 && i % 3 == 2;
                const double line_inches = points * 1.7 / 72.0;
                // Pages of a few megapixels: fewer lines of large type and at high resolution.
                int lines = std::max(2, std::min(8, static_cast<int>(9000.0 / (width * dpi * line_inches))));
                if (two_columns) lines = std::max(lines, 4);
                const double height =
                    1.2 + line_inches * (lines + 1 + (title ? 2 : 0)) / (two_columns ? 2 : 1);
                rows.push_back(Row{chinese, points, title, two_columns ? 2 : 1, dpi, degrees, width,
                                   std::ceil(height * 10) / 10, lines, inputs[(i / 2) % 3]});
                ++i;
            }
        }
    }
    return rows;
}

inline std::string Keywords(const Row& r, int seed) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "dpi=%d size=%.2fx%.2f doc=%.2fx%.2f offset=0.2x0.2 margin=0.4 background=255 angle=%.1f "
                  "text=%s font=%s:%d title=%d columns=%d lines=%d mode=%s seed=%d",
                  r.dpi, r.width, r.height, r.width - 0.4, r.height - 0.4, r.degrees,
                  r.chinese ? "chinese" : "latin", r.chinese ? "WenQuanYiZenHei" : "DejaVuSans", r.points,
                  r.title ? 1 : 0, r.columns, r.lines, r.input == Input::Colour ? "rgb8" : "gray8", seed);
    return text;
}

struct Page {
    std::string keywords;
    std::string failure;         // empty when the page was read
    std::string pnm, file;       // the rendered page, and the file the engine and tesseract read
    double turn = 0, want = 0;   // radians: found by the engine, expected
    long width = 0, height = 0;  // of the page handed in
    size_t truth_lines = 0;
    double recall = 0;
    std::string listing;    // the found lines, for a failure message
    std::string missed;     // the truth lines not found
    std::string off_glyph;  // the boxes off their glyph: code, box and the nearest glyph of its code
    double error_rate = 0, tesseract_rate = -1;  // percent; -1: tesseract not run
    size_t chars = 0;                            // normalised truth characters
    size_t boxes = 0, on_glyph = 0;
    double seconds = 0, tesseract_seconds = 0;  // page in and ds_recognize; the tesseract command
};

inline double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Share of the non-space boxes of each matched line at IoU >= 0.5 with a glyph of the same code (folded
// as the error rate reads it) of its truth line.
inline void CountBoxes(const std::vector<std::vector<pages::Glyph>>& glyphs, const pages::Matched& m,
                       const std::vector<std::vector<OCR_CHAR>>& chars, Page* page) {
    for (size_t k = 0; k < chars.size(); ++k) {
        if (m.truth_of[k] < 0) continue;
        for (const OCR_CHAR& ch : chars[k]) {
            if (ch.code == ' ' || ch.code == 0x3000) continue;
            ++page->boxes;
            const pages::Box box{double(ch.left), double(ch.top), double(ch.right), double(ch.bottom)};
            double best = 0.0;
            pages::Box nearest{0, 0, 0, 0};
            for (const pages::Glyph& g : glyphs[static_cast<size_t>(m.truth_of[k])]) {
                if (reading::Fold(g.code) != reading::Fold(ch.code) || pages::IoU(box, g.box) <= best)
                    continue;
                best = pages::IoU(box, g.box);
                nearest = g.box;
            }
            page->on_glyph += best >= 0.5;
            if (best >= 0.5) continue;
            char text[160];
            std::snprintf(text, sizeof text,
                          "  U+%04X box %ld,%ld,%ld,%ld glyph %.0f,%.0f,%.0f,%.0f IoU %.2f\n",
                          static_cast<unsigned>(ch.code), ch.left, ch.top, ch.right, ch.bottom, nearest.x0,
                          nearest.y0, nearest.x1, nearest.y1, best);
            page->off_glyph += text;
        }
    }
}

// Renders the row's page in dir and hands it to the started engine (straightened at intake): the turn
// found and the one expected; truth gets the page's truth lines.
inline Page TakeRow(const Row& row, int seed, const TempDir& dir, std::vector<reading::Line>* truth) {
    Page page;
    page.keywords = Keywords(row, seed);
    page.pnm = dir.file("page.pnm");
    const PnmImage image = reading::RenderPage(page.keywords, page.pnm, truth);
    if (image.width <= 0 || truth->empty()) return page.failure = "no page rendered", page;
    page.truth_lines = truth->size();
    page.file = page.pnm;
    if (row.input == Input::Jpeg) {
        page.file = dir.file("page.jpg");
        if (!RunTool("cjpeg -quality 90 '" + page.pnm + "' > '" + page.file + "'"))
            return page.failure = "cjpeg failed", page;
    }
    const int bits = row.input == Input::Colour ? 24 : 8;
    const long line_bytes = (image.RowBytes() + 3) / 4 * 4;
    const std::vector<unsigned char> rows =
        row.input == Input::Jpeg ? std::vector<unsigned char>() : CallerRows(image, line_bytes);

    const auto start = std::chrono::steady_clock::now();
    const int in = row.input == Input::Jpeg ? ds_load_image_file(page.file.c_str(), 1)
                                            : ds_set_image_data(rows.data(), static_cast<int>(image.width),
                                                                static_cast<int>(image.height), bits,
                                                                static_cast<int>(line_bytes), 1);
    page.seconds = Since(start);
    if (in != 0) return page.failure = "page refused", page;
    page.turn = ds_get_skew_angle();
    page.want = ExpectedTurn(row);
    page.width = image.width;
    page.height = image.height;
    return page;
}

// TakeRow, then the page read; with `tesseract` also reads the same page file with the tesseract command
// (its words, so that its lines may run across both columns of a page).
inline Page ReadRow(const Row& row, int seed, const TempDir& dir, bool tesseract) {
    std::vector<reading::Line> truth;
    Page page = TakeRow(row, seed, dir, &truth);
    if (!page.failure.empty()) return page;
    const auto start = std::chrono::steady_clock::now();
    if (ds_recognize() != 0) return page.failure = "ds_recognize failed", page;
    // The application's calls: each line, then its characters counted and filled.
    std::vector<pages::FoundLine> ours;
    std::vector<std::vector<OCR_CHAR>> chars;
    for (int i = 0; i < ds_get_lines_num(); ++i) {
        long box[4] = {0, 0, 0, 0};
        const char* text = ds_get_line_info(i, box[0], box[1], box[2], box[3]);
        int count = 0;
        if (!text || !ds_get_line_info_ex(i, nullptr, count)) return page.failure = "line refused", page;
        chars.emplace_back(static_cast<size_t>(count));
        if (!ds_get_line_info_ex(i, chars.back().data(), count)) return page.failure = "boxes refused", page;
        // On the caller's page, as the application places them.
        for (OCR_CHAR& c : chars.back()) c = pages::OnCallerPage(c, page.turn, page.width, page.height);
        ours.push_back(
            pages::FoundLine{{double(box[0]), double(box[1]), double(box[2]), double(box[3])}, text});
    }
    page.seconds += Since(start);

    const pages::Matched m = pages::Match(truth, ours, row.chinese);
    page.recall = m.recall;
    page.listing = pages::Listing(ours, m);
    page.missed = pages::MissedLines(truth, ours);
    CountBoxes(pages::TruthGlyphs(ReadFile(page.pnm + ".json")), m, chars, &page);
    std::string all;
    for (const reading::Line& l : truth) all += l.text;
    page.chars = reading::Normal(all, row.chinese).size();
    page.error_rate = pages::ErrorRateByTruthLine(truth, ours, row.chinese);
    if (tesseract) {
        const std::string tsv = dir.file("tess");
        const auto t0 = std::chrono::steady_clock::now();
        if (!RunTool("tesseract '" + page.file + "' '" + tsv +
                     "' -l chi_sim+eng --psm 3 tsv > /dev/null 2>&1"))
            return page.failure = "tesseract failed", page;
        page.tesseract_seconds = Since(t0);
        page.tesseract_rate =
            pages::ErrorRateByTruthLine(truth, pages::TesseractWords(ReadFile(tsv + ".tsv")), row.chinese);
    }
    return page;
}

inline std::string Summary(const Page& p) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "  turn %+.3f (truth %+.3f) degrees; %zu truth lines, recall %.1f %%; error rate %.2f %% "
                  "(tesseract %.2f %%); %zu of %zu boxes on their glyph",
                  p.turn * 180.0 / kPi, p.want * 180.0 / kPi, p.truth_lines, 100 * p.recall, p.error_rate,
                  p.tesseract_rate, p.on_glyph, p.boxes);
    return p.keywords + "\n" + text;
}

// Errors and characters summed over pages, ours and tesseract's.
struct Tally {
    size_t errors = 0, chars = 0, tess_errors = 0;
    void Add(const Page& p) {
        chars += p.chars;
        errors += static_cast<size_t>(std::lround(p.error_rate * static_cast<double>(p.chars) / 100.0));
        tess_errors +=
            static_cast<size_t>(std::lround(p.tesseract_rate * static_cast<double>(p.chars) / 100.0));
    }
    double Rate() const {
        return chars == 0 ? 0.0 : 100.0 * static_cast<double>(errors) / static_cast<double>(chars);
    }
    double TesseractRate() const {
        return chars == 0 ? 0.0 : 100.0 * static_cast<double>(tess_errors) / static_cast<double>(chars);
    }
};

}  // namespace table
