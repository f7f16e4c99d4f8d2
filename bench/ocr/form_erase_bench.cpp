// Frame-line erasure on generated A4 form pages at 300 dpi: seconds per page of DetectFrameLines beside
// OpenCV's morphological line removal (form_erase_opencv.py) on the same page, with the share of rule ink
// removed (rule mask, not under a character) and of text ink kept for both; then the pages through
// ds_recognize (character error rate over the truth lines, median and P95) beside tesseract's on the same
// page and beside the engine's on the page rendered without its rules.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "BenchCommand.h"
#include "DSEngine.h"
#include "FormlineSupport.h"
#include "OcrTestPages.h"
#include "PageMatch.h"
#include "ReadingSupport.h"
#include "TempDir.h"
#include "formline/FormHelpers.h"
#include "formline/LineDetector.h"

namespace {

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * (v.size() - 1) + 0.5)];
}

// Needs a started engine. If the page is refused or recognition fails, lines stays empty and the
// truth is scored against no found lines, so a failed page still yields a rate instead of dropping
// out of the medians.
double EngineErrorRate(const PnmImage& gray, const std::vector<reading::Line>& truth, bool chinese) {
    std::vector<pages::FoundLine> lines;
    if (reading::SetGrayPage(gray, 0) == 0 && ds_recognize() == 0)
        for (int i = 0; i < ds_get_lines_num(); ++i) {
            long l = 0, t = 0, r = 0, b = 0;
            const char* text = ds_get_line_info(i, l, t, r, b);
            // A null text becomes an empty string, because a std::string must not be built from a
            // null pointer.
            lines.push_back(pages::FoundLine{{double(l), double(t), double(r), double(b)}, text ? text : ""});
        }
    return pages::ErrorRateByTruthLine(truth, lines, chinese);
}

}  // namespace

int main() {
    // Line buffering shows each page's result as it is finished, even when stdout goes to a file.
    // It must be set before the first output.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The trailing space matters: each form's keywords are appended directly.
    const std::string page = "dpi=300 size=a4 doc=a4 offset=0x0 paper=255 background=255 ";
    struct Form {
        std::string keywords;
        bool chinese;
    };
    // The chinese flag must agree with the text= keyword of its row, since it goes to the error
    // rate of that page.
    const std::vector<Form> forms = {
        {"text=latin form=table formrows=8 formcols=3 rule=2px seed=1", false},
        {"text=latin form=table formrows=10 formcols=4 rule=1px slant=1 seed=2", false},
        {"text=latin form=table formrows=6 formcols=2 rule=3px slant=-1.5 seed=3", false},
        {"text=latin form=list formrows=8 formcols=3 rule=2px slant=0.5 seed=4", false},
        {"text=latin form=writing rule=2px lines=24 seed=5", false},
        {"text=latin form=table formrows=8 formcols=3 rule=4px slant=-2 seed=6", false},
        {"text=chinese form=table formrows=8 formcols=3 rule=2px seed=7", true},
        {"text=chinese form=table formrows=6 formcols=4 rule=1px slant=-1 seed=8", true},
        {"text=chinese form=list formrows=8 formcols=2 rule=3px slant=1.5 seed=9", true},
        {"text=chinese form=writing rule=2px lines=20 seed=10", true},
    };
    if (ds_init_engine_ex(ORLIX_OCR_STAGE, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "the engine does not start from %s\n", ORLIX_OCR_STAGE);
        return 1;
    }
    TempDir dir;
    std::vector<double> oursSeconds, cvSeconds, oursCer, plainCer, tessCer;
    formline_test::InkShares ours, theirs;
    for (const Form& f : forms) {
        auto form = formline_test::Render(page + f.keywords, false);
        if (form == nullptr) return 1;
        const int W = form->width, H = form->height;
        // Taken before detection: DetectFrameLines works on form->image itself, and both removers
        // are measured against this same earlier ink.
        const std::vector<uint8_t> before = formline_test::InkOf(form->image);

        // OpenCV on the same bilevel page, written as PBM.
        const std::string pbm = dir.file("form.pbm"), cleaned = dir.file("cleaned.pgm"),
                          out = dir.file("cv.txt");
        // Also has to precede DetectFrameLines, or OpenCV would get a page whose rules had already
        // been worked on.
        formline_test::WritePbm(form->image, pbm);
        // The script writes its cleaned page to the second path and its time to stdout, which
        // lands in cv.txt.
        RunCommand(std::string(SYSTEM_PYTHON3) + " '" + FORM_ERASE_OPENCV + "' '" + pbm + "' '" + cleaned +
                   "' 300 > '" + out + "'");
        double cvTime = 0;
        // This is the number the script prints, not the duration of the command. It stays 0 when
        // nothing can be read.
        std::ifstream(out) >> cvTime;
        PnmImage cv;
        // The lambda below indexes cv.data as y * W + x, which holds only for an 8-bit gray page
        // (kind '5') of exactly the form's size. Anything else is scored as a default InkShares.
        const bool cvRead = ReadPnm(cleaned, &cv) && cv.kind == '5' && cv.width == W && cv.height == H;
        const formline_test::InkShares c =
            cvRead ? formline_test::CountInk(
                         *form, before,
                         [&](int x, int y) { return cv.data[static_cast<size_t>(y) * W + x] < 128; })
                   : formline_test::InkShares{};

        dsline::LineDetector det;
        int w = W, h = H;
        float angle = 0;
        // Only the call is timed; building the detector and counting the ink lie outside.
        const auto t0 = std::chrono::steady_clock::now();
        det.DetectFrameLines(form->image.m_lpLine, w, h, angle, true);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const formline_test::InkShares o = formline_test::CountInk(
            *form, before, [&](int x, int y) { return formline_test::Black(form->image, x, y); });

        // Reading: the gray page, its unruled twin, and tesseract on the gray page.
        std::vector<reading::Line> truth, twin;
        const std::string gray = dir.file("form.pgm"), plain = dir.file("plain.pgm");
        // Rendered afresh, because form->image has been through DetectFrameLines by now.
        const PnmImage grayPage = reading::RenderPage(page + f.keywords + " mode=gray8", gray, &truth);
        // Same keywords and seed with the rules switched off. Its rate e2 is scored against the
        // ruled page's truth, so e1 and e2 share one reference and their gap shows what the rules
        // cost.
        const PnmImage plainPage =
            reading::RenderPage(page + f.keywords + " mode=gray8 rules=0", plain, &twin);
        const double e1 = EngineErrorRate(grayPage, truth, f.chinese),
                     e2 = EngineErrorRate(plainPage, truth, f.chinese);
        const std::string tsv = dir.file("tess");
        // tesseract adds .tsv to the output base it is given, hence the suffix when the file is
        // read back. Both scripts are loaded for every page, Latin ones too.
        RunCommand("tesseract '" + gray + "' '" + tsv + "' -l chi_sim+eng --psm 3 tsv > /dev/null 2>&1");
        const double e3 =
            pages::ErrorRateByTruthLine(truth, pages::TesseractWords(ReadFile(tsv + ".tsv")), f.chinese);
        std::printf(
            "%s: DetectFrameLines %.3f s removed %.4f kept %.4f | opencv %.3f s removed %.4f kept %.4f | "
            "CER ruled %.2f %% unruled %.2f %% tesseract %.2f %%\n",
            f.keywords.c_str(), seconds, o.Removed(), o.Kept(), cvTime, c.Removed(), c.Kept(), e1, e2, e3);
        oursSeconds.push_back(seconds), cvSeconds.push_back(cvTime);
        ours.Add(o), theirs.Add(c);
        oursCer.push_back(e1), plainCer.push_back(e2), tessCer.push_back(e3);
    }
    // A ratio above 1 means DetectFrameLines is the slower one: medians of 0.20 s and 0.10 s print
    // 2.00.
    std::printf(
        "%zu A4 pages, seconds median/P95: DetectFrameLines %.3f/%.3f, opencv %.3f/%.3f (ratio of medians "
        "%.2f)\n",
        forms.size(), Percentile(oursSeconds, 0.5), Percentile(oursSeconds, 0.95), Percentile(cvSeconds, 0.5),
        Percentile(cvSeconds, 0.95), Percentile(oursSeconds, 0.5) / Percentile(cvSeconds, 0.5));
    std::printf("rule ink removed / text ink kept: DetectFrameLines %.4f / %.4f, opencv %.4f / %.4f\n",
                ours.Removed(), ours.Kept(), theirs.Removed(), theirs.Kept());
    std::printf(
        "CER median/P95: ds_recognize ruled %.2f/%.2f %%, unruled %.2f/%.2f %%, tesseract %.2f/%.2f %%\n",
        Percentile(oursCer, 0.5), Percentile(oursCer, 0.95), Percentile(plainCer, 0.5),
        Percentile(plainCer, 0.95), Percentile(tessCer, 0.5), Percentile(tessCer, 0.95));
    ds_uninit_engine();
    return 0;
}
