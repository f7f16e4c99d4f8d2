// Generated pages with known text read through the application's road (page in with straightening,
// ds_recognize, the counting and filling calls) beside tesseract on the same page file, over a sweep of
// script x type size x turn with resolution, page width, headings, columns and input varied along it (the
// long form of the page-table check). Reports per script: line recall (truth lines with a found line at
// IoU >= 0.5; tesseract's TSV lines), the character error per page (median and P95, ours and
// tesseract's), the boxes on their glyphs, the skew error in degrees (median and P95: the engine's turn
// against the turn the page should get, which is 0 below the straightening threshold; tesseract's layout
// deskew angle and Leptonica's pixFindSkew against the page's turn) and the engine's seconds over
// tesseract's.
// Arguments: words that every page's keywords must hold (for example `font=WenQuanYiZenHei:72`), to run
// a part of the sweep; or --row=SCRIPT,POINTS,TITLE,COLUMNS,DPI,DEGREES,WIDTH,HEIGHT,LINES,INPUT[,SEED]
// (latin|chinese, ..., gray|colour|jpeg) for one page of its own, printed with its lines.
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PageTable.h"

namespace {

using table::Input;
using table::kPi;

double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// Truth lines with a tesseract TSV line at IoU >= 0.5.
size_t TesseractHits(const std::vector<reading::Line>& truth, const std::string& tsv) {
    const std::vector<pages::FoundLine> lines = pages::TesseractLines(tsv);
    size_t hits = 0;
    for (const reading::Line& t : truth) {
        const pages::Box tb{t.box[0], t.box[1], t.box[2], t.box[3]};
        hits += std::any_of(lines.begin(), lines.end(),
                            [&](const pages::FoundLine& l) { return pages::IoU(tb, l.box) >= 0.5; });
    }
    return hits;
}

// Skews in degrees, counter-clockwise positive as the generator turns; NAN when none was found.
struct OutsideSkew {
    double leptonica = NAN, tesseract = NAN;
};

OutsideSkew MeasureOutside(const std::string& file, tesseract::TessBaseAPI* api) {
    OutsideSkew s;
    PIX* pix = pixRead(file.c_str());
    if (!pix) return s;
    PIX* gray = pixConvertTo8(pix, 0);
    PIX* bin = gray ? pixThresholdToBinary(gray, 128) : nullptr;
    l_float32 angle = 0, conf = 0;
    // Leptonica gives the turn of the text, counter-clockwise positive as the generator turns.
    if (bin && pixFindSkew(bin, &angle, &conf) == 0) s.leptonica = conf > 0 ? angle : 0.0;
    api->SetImage(gray ? gray : pix);
    tesseract::PageIterator* it = api->AnalyseLayout();
    if (it) {
        tesseract::Orientation o;
        tesseract::WritingDirection wd;
        tesseract::TextlineOrder order;
        float deskew = 0;
        it->Orientation(&o, &wd, &order, &deskew);
        // The angle that levels the page, counter-clockwise positive: the page's turn is its opposite.
        s.tesseract = -deskew * 180.0 / kPi;
        delete it;
    }
    api->Clear();
    pixDestroy(&bin);
    pixDestroy(&gray);
    pixDestroy(&pix);
    return s;
}

struct Script {
    size_t truth_lines = 0, hits = 0, tesseract_hits = 0, boxes = 0, on_glyph = 0;
    std::vector<double> rates, tesseract_rates;
    std::vector<double> skew, tesseract_skew, leptonica_skew;  // absolute errors in degrees
    size_t no_tesseract_skew = 0, no_leptonica_skew = 0;
    double seconds = 0, tesseract_seconds = 0;
};

void Print(const char* name, const Script& s) {
    if (s.rates.empty()) return;
    std::printf("%s, %zu pages:\n", name, s.rates.size());
    std::printf("  line recall %.1f %% (tesseract %.1f %%) of %zu truth lines\n",
                100.0 * static_cast<double>(s.hits) / static_cast<double>(s.truth_lines),
                100.0 * static_cast<double>(s.tesseract_hits) / static_cast<double>(s.truth_lines),
                s.truth_lines);
    std::printf("  character error per page: median %.2f %%, P95 %.2f %% (tesseract %.2f %%, %.2f %%)\n",
                Quantile(s.rates, 0.5), Quantile(s.rates, 0.95), Quantile(s.tesseract_rates, 0.5),
                Quantile(s.tesseract_rates, 0.95));
    std::printf("  boxes on their glyph: %zu of %zu (%.1f %%)\n", s.on_glyph, s.boxes,
                s.boxes ? 100.0 * static_cast<double>(s.on_glyph) / static_cast<double>(s.boxes) : 0.0);
    std::printf(
        "  skew error: median %.3f, P95 %.3f degrees (tesseract %.3f, %.3f, none on %zu; pixFindSkew %.3f, "
        "%.3f, none on %zu)\n",
        Quantile(s.skew, 0.5), Quantile(s.skew, 0.95), Quantile(s.tesseract_skew, 0.5),
        Quantile(s.tesseract_skew, 0.95), s.no_tesseract_skew, Quantile(s.leptonica_skew, 0.5),
        Quantile(s.leptonica_skew, 0.95), s.no_leptonica_skew);
    std::printf("  seconds: ours %.1f, tesseract %.1f, ratio %.2f\n", s.seconds, s.tesseract_seconds,
                s.tesseract_seconds > 0 ? s.seconds / s.tesseract_seconds : 0.0);
}

}  // namespace

// The row of a --row= argument; false when it does not parse.
bool ParseRow(const std::string& text, table::Row* row, int* seed) {
    char script[16] = "", input[16] = "";
    int title = 0;
    const int n = std::sscanf(text.c_str(), "%15[a-z],%d,%d,%d,%d,%lf,%lf,%lf,%d,%15[a-z],%d", script,
                              &row->points, &title, &row->columns, &row->dpi, &row->degrees, &row->width,
                              &row->height, &row->lines, input, seed);
    if (n < 10) return false;
    row->chinese = std::string(script) == "chinese";
    row->title = title != 0;
    const std::string in = input;
    row->input = in == "jpeg" ? Input::Jpeg : in == "colour" ? Input::Colour : Input::Gray;
    return true;
}

int main(int argc, char** argv) {
    // Linked with tesseract, libgomp read its settings before the program set OMP_THREAD_LIMIT: its threads
    // would spin-wait, many times slower on a loaded machine. Started again with the limit in place.
    if (!std::getenv("ORLIX_TABLE_BENCH_ONE_THREAD")) {
        setenv("ORLIX_TABLE_BENCH_ONE_THREAD", "1", 1);
        setenv("OMP_THREAD_LIMIT", "1", 1);
        execv("/proc/self/exe", argv);
        std::perror("execv");
        return 1;
    }
    std::vector<std::string> wanted(argv + 1, argv + argc);
    std::vector<table::Row> rows = table::Sweep();
    int seed = 500;
    bool listing = false;
    if (!wanted.empty() && wanted[0].rfind("--row=", 0) == 0) {
        table::Row row{};
        if (!ParseRow(wanted[0].substr(6), &row, &seed)) {
            std::fprintf(stderr, "cannot read %s\n", wanted[0].c_str());
            return 2;
        }
        rows.assign(1, row);
        --seed;
        wanted.clear();
        listing = true;
    }
    if (ds_init_engine_ex(ORLIX_OCR_STAGE, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "the engine did not start from %s\n", ORLIX_OCR_STAGE);
        return 1;
    }
    tesseract::TessBaseAPI api;
    if (api.Init(TESSDATA_DIR, "chi_sim+eng") != 0) {
        std::fprintf(stderr, "tesseract did not start\n");
        return 1;
    }
    api.SetPageSegMode(tesseract::PSM_AUTO_OSD);
    TempDir dir;
    Script latin, chinese;
    for (const table::Row& row : rows) {
        ++seed;
        const std::string keywords = table::Keywords(row, seed);
        if (!std::all_of(wanted.begin(), wanted.end(),
                         [&](const std::string& w) { return keywords.find(w) != std::string::npos; }))
            continue;
        const table::Page page = table::ReadRow(row, seed, dir, true);
        if (!page.failure.empty()) {
            std::printf("%s\n  %s\n", keywords.c_str(), page.failure.c_str());
            continue;
        }
        const OutsideSkew outside = MeasureOutside(page.file, &api);
        std::printf("%s\n  outside skew: tesseract %+.3f, pixFindSkew %+.3f degrees\n",
                    table::Summary(page).c_str(), outside.tesseract, outside.leptonica);
        if (listing || page.recall < 1.0) std::printf("%s%s", page.listing.c_str(), page.missed.c_str());
        if (listing) std::printf("%s", page.off_glyph.c_str());
        Script& s = row.chinese ? chinese : latin;
        const std::vector<reading::Line> truth = reading::TruthLines(ReadFile(page.pnm + ".json"));
        s.truth_lines += truth.size();
        s.hits += static_cast<size_t>(std::lround(page.recall * static_cast<double>(truth.size())));
        s.tesseract_hits += TesseractHits(truth, ReadFile(dir.file("tess") + ".tsv"));
        s.boxes += page.boxes;
        s.on_glyph += page.on_glyph;
        s.rates.push_back(page.error_rate);
        s.tesseract_rates.push_back(page.tesseract_rate);
        s.seconds += page.seconds;
        s.tesseract_seconds += page.tesseract_seconds;
        s.skew.push_back(std::fabs(page.turn - page.want) * 180.0 / kPi);
        if (std::isnan(outside.tesseract)) {
            ++s.no_tesseract_skew;
        } else {
            s.tesseract_skew.push_back(std::fabs(outside.tesseract - row.degrees));
        }
        if (std::isnan(outside.leptonica)) {
            ++s.no_leptonica_skew;
        } else {
            s.leptonica_skew.push_back(std::fabs(outside.leptonica - row.degrees));
        }
        std::fflush(stdout);
    }
    api.End();
    ds_uninit_engine();
    Print("Latin", latin);
    Print("Chinese", chinese);
    return 0;
}
