// Whole-page results against the truth of synthetic pages: line boxes matched at IoU >= 0.5, the error
// rate of the matched lines, tesseract's TSV lines and the truth's glyph boxes.
#pragma once

#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ReadingSupport.h"

namespace pages {

struct Box {
    double x0, y0, x1, y1;
};

inline double IoU(const Box& a, const Box& b) {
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

// The rows of tesseract's TSV output after its head, split at tabs; rows of fewer than 11 fields left out.
inline std::vector<std::vector<std::string>> TsvRows(const std::string& tsv) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(tsv);
    std::string row;
    std::getline(in, row);
    while (std::getline(in, row)) {
        std::vector<std::string> f;
        std::stringstream cells(row);
        for (std::string cell; std::getline(cells, cell, '\t');) f.push_back(cell);
        if (f.size() >= 11) rows.push_back(f);
    }
    return rows;
}

inline Box TsvBox(const std::vector<std::string>& f) {
    const double l = std::stod(f[6]), t = std::stod(f[7]), w = std::stod(f[8]), h = std::stod(f[9]);
    return Box{l, t, l + w, t + h};
}

// Tesseract's TSV lines (level 4) with the text of their words.
inline std::vector<FoundLine> TesseractLines(const std::string& tsv) {
    std::vector<FoundLine> lines;
    for (const std::vector<std::string>& f : TsvRows(tsv)) {
        const int level = std::stoi(f[0]);
        if (level == 4) {
            lines.push_back(FoundLine{TsvBox(f), ""});
        } else if (level == 5 && !lines.empty() && f.size() >= 12) {
            if (!lines.back().text.empty()) lines.back().text += " ";
            lines.back().text += f[11];
        }
    }
    return lines;
}

// Tesseract's TSV words (level 5) with their boxes.
inline std::vector<FoundLine> TesseractWords(const std::string& tsv) {
    std::vector<FoundLine> words;
    for (const std::vector<std::string>& f : TsvRows(tsv))
        if (f[0] == "5" && f.size() >= 12) words.push_back(FoundLine{TsvBox(f), f[11]});
    return words;
}

struct Matched {
    double recall;              // share of truth lines with a found line at IoU >= 0.5
    double error_rate;          // over the matched lines, percent of their truth characters
    std::vector<int> truth_of;  // per found line, its truth line or -1
};

// The found line with the largest IoU with the truth line t (the last of equals), -1 when none overlaps it.
inline int Nearest(const reading::Line& t, const std::vector<FoundLine>& found, double* best_iou) {
    const Box tb{t.box[0], t.box[1], t.box[2], t.box[3]};
    int best = -1;
    *best_iou = 0.0;
    for (size_t k = 0; k < found.size(); ++k) {
        const double iou = IoU(tb, found[k].box);
        if (iou > 0.0 && iou >= *best_iou) best = static_cast<int>(k), *best_iou = iou;
    }
    return best;
}

inline Matched Match(const std::vector<reading::Line>& truth, const std::vector<FoundLine>& found,
                     bool chinese) {
    Matched m{0.0, 0.0, std::vector<int>(found.size(), -1)};
    size_t hits = 0, errors = 0, chars = 0;
    for (size_t t = 0; t < truth.size(); ++t) {
        double best_iou = 0.0;
        const int best = Nearest(truth[t], found, &best_iou);
        if (best < 0 || best_iou < 0.5) continue;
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

// Error rate of a page read in pieces (lines or words) that does not depend on how the reader cut its
// lines: each piece goes to the truth line whose ink box holds the piece's centre (the nearest in height
// when several do; pieces outside every truth line are left out), a truth line's pieces are read left to
// right, and every truth character counts, also those of lines that got no piece. In percent of the
// truth's characters.
inline double ErrorRateByTruthLine(const std::vector<reading::Line>& truth,
                                   const std::vector<FoundLine>& found, bool chinese) {
    std::vector<std::vector<const FoundLine*>> pieces(truth.size());
    for (const FoundLine& f : found) {
        const double cx = 0.5 * (f.box.x0 + f.box.x1), cy = 0.5 * (f.box.y0 + f.box.y1);
        int best = -1;
        double nearest = 0;
        for (size_t t = 0; t < truth.size(); ++t) {
            const double* b = truth[t].box;
            if (cx < b[0] || cx > b[2] || cy < b[1] || cy > b[3]) continue;
            const double d = std::abs(cy - 0.5 * (b[1] + b[3]));
            if (best < 0 || d < nearest) best = static_cast<int>(t), nearest = d;
        }
        if (best >= 0) pieces[static_cast<size_t>(best)].push_back(&f);
    }
    size_t errors = 0, chars = 0;
    for (size_t t = 0; t < truth.size(); ++t) {
        std::vector<const FoundLine*>& p = pieces[t];
        std::stable_sort(p.begin(), p.end(),
                         [](const FoundLine* a, const FoundLine* b) { return a->box.x0 < b->box.x0; });
        std::string read;
        for (const FoundLine* f : p) read += (read.empty() ? "" : " ") + f->text;
        const std::u32string a = reading::Normal(truth[t].text, chinese), b = reading::Normal(read, chinese);
        errors += reading::Distance(a, b);
        chars += a.size();
    }
    return chars == 0 ? 100.0 : 100.0 * static_cast<double>(errors) / static_cast<double>(chars);
}

// The found lines, one a row: the truth line each matched (-1: none), its box and its text.
inline std::string Listing(const std::vector<FoundLine>& found, const Matched& m) {
    std::string listing;
    for (size_t k = 0; k < found.size(); ++k) {
        char head[96];
        std::snprintf(head, sizeof head, "[%d] %.0f,%.0f,%.0f,%.0f ", m.truth_of[k], found[k].box.x0,
                      found[k].box.y0, found[k].box.x1, found[k].box.y1);
        listing += head + found[k].text + "\n";
    }
    return listing;
}

// The truth lines without a found line at IoU >= 0.5, one a row: the truth line, its box, the found line
// that overlaps it most (-1: none) with that IoU, and its text.
inline std::string MissedLines(const std::vector<reading::Line>& truth, const std::vector<FoundLine>& found) {
    std::string missed;
    for (size_t t = 0; t < truth.size(); ++t) {
        double best_iou = 0.0;
        const int best = Nearest(truth[t], found, &best_iou);
        if (best_iou >= 0.5) continue;
        const double* b = truth[t].box;
        char head[128];
        std::snprintf(head, sizeof head, "missed truth %zu %.0f,%.0f,%.0f,%.0f nearest [%d] IoU %.2f: ", t,
                      b[0], b[1], b[2], b[3], best, best_iou);
        missed += head + truth[t].text + "\n";
    }
    return missed;
}

struct Glyph {
    char32_t code;
    Box box;
};

// A character box as the engine hands it out (in its page, straightened by ds_get_skew_angle) on the
// caller's page of width x height, as the application maps it.
inline OCR_CHAR OnCallerPage(const OCR_CHAR& c, double angle, long width, long height) {
    const RECT r = DSEngineToCallerPage(RECT{c.left, c.top, c.right, c.bottom}, angle, width, height);
    return OCR_CHAR{r.left, r.top, r.right, r.bottom, c.code};
}

// A box of the caller's page w x h in the engine's page straightened by angle: the box of its corners
// taken through the inverse of the engine's sampling map.
inline Box OnStraightenedPage(const Box& b, double angle, long w, long h) {
    const double c = std::cos(angle), s = std::sin(angle);
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
    const double hx = static_cast<double>((w - 1) / 2) + 0.5, hy = static_cast<double>((h - 1) / 2) + 0.5;
    Box out{1e18, 1e18, -1e18, -1e18};
    for (const double x : {b.x0, b.x1})
        for (const double y : {b.y0, b.y1}) {
            const double u = x - hx, v = y - hy;
            const double X = c * u - s * v + cx, Y = s * u + c * v + cy;
            out = Box{std::min(out.x0, X), std::min(out.y0, Y), std::max(out.x1, X), std::max(out.y1, Y)};
        }
    return out;
}

// The ink boxes of every truth line's inked characters.
inline std::vector<std::vector<Glyph>> TruthGlyphs(const std::string& json) {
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

struct CharBox {
    char32_t code;
    Box box;
};

// Character boxes of a hOCR text written with hocr_char_boxes=1 (the ocrx_cinfo spans).
inline std::vector<CharBox> HocrChars(const std::string& hocr) {
    std::vector<CharBox> out;
    const std::string mark = "x_bboxes ";
    for (size_t at = hocr.find("ocrx_cinfo"); at != std::string::npos; at = hocr.find("ocrx_cinfo", at + 1)) {
        const size_t b = hocr.find(mark, at);
        const size_t open = hocr.find('>', at), close = hocr.find("</span>", at);
        if (b == std::string::npos || open == std::string::npos || close == std::string::npos || b > open)
            continue;
        Box box{};
        std::istringstream(hocr.substr(b + mark.size())) >> box.x0 >> box.y0 >> box.x1 >> box.y1;
        std::string text = hocr.substr(open + 1, close - open - 1);
        const char* entities[][2] = {
            {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}};
        for (const auto& e : entities) {
            for (size_t k = text.find(e[0]); k != std::string::npos; k = text.find(e[0], k + 1))
                text.replace(k, std::string(e[0]).size(), e[1]);
        }
        const std::u32string code = reading::CodePoints(text);
        if (!code.empty()) out.push_back(CharBox{code[0], box});
    }
    return out;
}

// Share of the non-space boxes at IoU >= 0.5 with the ink box of a glyph of the same code on the page.
inline double GlyphShare(const std::vector<CharBox>& chars, const std::vector<std::vector<Glyph>>& glyphs,
                         size_t* counted = nullptr) {
    size_t boxes = 0, good = 0;
    for (const CharBox& c : chars) {
        if (c.code == ' ' || c.code == 0x3000) continue;
        ++boxes;
        double best = 0.0;
        for (const std::vector<Glyph>& line : glyphs) {
            for (const Glyph& g : line) {
                if (g.code == c.code) best = std::max(best, IoU(c.box, g.box));
            }
        }
        good += best >= 0.5;
    }
    if (counted) *counted = boxes;
    return boxes == 0 ? 0.0 : static_cast<double>(good) / static_cast<double>(boxes);
}

}  // namespace pages
