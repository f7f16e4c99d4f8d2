// Frame-line detection on generated A4 form pages at 300 dpi: seconds per page of both detectors beside
// OpenCV's morphological line extraction (opening with 40 x 1 and 1 x 40 kernels, then HoughLinesP) on the
// same page, the line F1 of both against the truth rules, and the form pages through ds_recognize
// (character error rate and line recall) beside tesseract's: the baseline frame-line erasure must improve.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchCommand.h"
#include "DSEngine.h"
#include "FormlineSupport.h"
#include "ReadingSupport.h"
#include "TempDir.h"

namespace {

using formline_test::Found;
using formline_test::Rule;

// A segment lies on a rule when both its ends are within 3 px of the rule's course and it runs along it.
bool OnRule(const Rule& r, double x0, double y0, double x1, double y1) {
    // The cross product divided by the rule's length is the distance to the rule's infinite line,
    // so the rule needs a length above 0. For a rule from (0,100) to (1000,100) the point
    // (500,102) gives 2 * 1000 / 1000 = 2 px, within the limit. A segment running past the rule's
    // ends still passes; F1 deals with extent separately.
    const double dx = r.x1 - r.x0, dy = r.y1 - r.y0, len = std::hypot(dx, dy);
    const auto across = [&](double x, double y) {
        return std::fabs((x - r.x0) * dy - (y - r.y0) * dx) / len;
    };
    // Without this test a short stroke across the rule, with both ends within 3 px, would count as
    // lying on it. A segment at exactly 45 degrees fails for either direction.
    const bool along =
        r.horizontal ? std::fabs(x1 - x0) > std::fabs(y1 - y0) : std::fabs(y1 - y0) > std::fabs(x1 - x0);
    return along && across(x0, y0) <= 3 && across(x1, y1) <= 3;
}

// Ends in page pixels, with 0.5 added by main so that they refer to pixel centres.
struct Segment {
    double x0, y0, x1, y1;
};

// F1 of segments against the rules: a segment is right when it lies on a rule; a rule is found when the
// segments on it cover 90 % of its length.
double F1(const std::vector<Rule>& rules, const std::vector<Segment>& found) {
    // Precision counts segments and recall counts rules, so a rule found in several pieces costs
    // no precision. With 9 of 10 segments right and 6 of 10 rules covered, p = 0.9, r = 0.6 and
    // the result is 1.08 / 1.5 = 0.72.
    int right = 0, covered = 0;
    for (const Segment& s : found) {
        bool on = false;
        // A segment near two rules still counts as one right segment.
        for (const Rule& r : rules) on = on || OnRule(r, s.x0, s.y0, s.x1, s.y1);
        right += on ? 1 : 0;
    }
    for (const Rule& r : rules) {
        const bool h = r.horizontal;
        // The rule's extent along its main axis; min and max allow its ends to come in either
        // order.
        const double a0 = std::min(h ? r.x0 : r.y0, h ? r.x1 : r.y1),
                     a1 = std::max(h ? r.x0 : r.y0, h ? r.x1 : r.y1);
        // One flag per pixel step including both ends: a rule from 100 to 300 gets 201 flags, of
        // which at least 181 must be set to reach 90 %.
        std::vector<bool> cover(static_cast<size_t>(a1 - a0) + 1);
        for (const Segment& s : found) {
            if (!OnRule(r, s.x0, s.y0, s.x1, s.y1)) continue;
            const double lo = std::min(h ? s.x0 : s.y0, h ? s.x1 : s.y1),
                         hi = std::max(h ? s.x0 : s.y0, h ? s.x1 : s.y1);
            // The 1 px of slack at each end closes small gaps between pieces: segments ending at
            // 200 and starting at 203 leave no flag unset between them. Overlapping segments set
            // the same flag, so nothing is counted twice.
            for (size_t k = 0; k < cover.size(); ++k)
                if (a0 + k >= lo - 1 && a0 + k <= hi + 1) cover[k] = true;
        }
        covered += std::count(cover.begin(), cover.end(), true) >= 0.9 * cover.size() ? 1 : 0;
    }
    // With no segments or no rules the share is 0 instead of a division by zero, and F1 is then 0
    // as well.
    const double p = found.empty() ? 0 : static_cast<double>(right) / found.size();
    const double r = rules.empty() ? 0 : static_cast<double>(covered) / rules.size();
    return p + r > 0 ? 2 * p * r / (p + r) : 0;
}

// Intersection over union, with a as left, top, right, bottom. Boxes (0,0,10,10) and (5,0,15,10)
// share 50 of 150, giving 0.33.
double IoU(const double a[4], double l, double t, double r, double b) {
    const double w = std::min(a[2], r) - std::max(a[0], l), h = std::min(a[3], b) - std::max(a[1], t);
    // Has to come before the product: boxes apart on both axes give two negative sides, whose
    // product would look like an overlap.
    if (w <= 0 || h <= 0) return 0;
    return w * h / ((a[2] - a[0]) * (a[3] - a[1]) + (r - l) * (b - t) - w * h);
}

// Common form for the engine's and tesseract's lines, so that Reading scores both in the same way.
struct Boxed {
    double l, t, r, b;
    std::string text;
};

// Lines (level 4) of tesseract's TSV with their words' text.
std::vector<Boxed> TesseractLines(const std::string& tsv) {
    std::vector<Boxed> lines;
    std::istringstream in(tsv);
    std::string row;
    // Drops the header row, whose column names std::stod could not convert.
    std::getline(in, row);
    while (std::getline(in, row)) {
        std::vector<std::string> f;
        std::stringstream cells(row);
        for (std::string cell; std::getline(cells, cell, '\t');) f.push_back(cell);
        // Rows above word level have an empty text column, and getline yields no cell after a
        // trailing tab, so they arrive with 11 cells. Only words need the twelfth, checked below.
        if (f.size() < 11) continue;
        const double l = std::stod(f[6]), t = std::stod(f[7]), w = std::stod(f[8]), h = std::stod(f[9]);
        if (f[0] == "4") lines.push_back(Boxed{l, t, l + w, t + h, ""});
        // Words follow their line's row in the TSV, so each belongs to the last line pushed; words
        // are joined by single spaces.
        if (f[0] == "5" && !lines.empty() && f.size() >= 12)
            lines.back().text += (lines.back().text.empty() ? "" : " ") + f[11];
    }
    return lines;
}

// Share of truth lines matched at IoU 0.5 and the error rate over the matched lines' characters.
void Reading(const std::vector<reading::Line>& truth, const std::vector<Boxed>& lines, double* recall,
             double* cer) {
    // Errors and characters are summed over the page, not averaged per line, so long lines weigh
    // more.
    size_t hits = 0, errors = 0, chars = 0;
    for (const reading::Line& t : truth) {
        const Boxed* best = nullptr;
        // Starting at 0.5 with >= lets an overlap of exactly 0.5 match, and a later box wins a
        // tie. Boxes are not used up: one found line may serve several truth lines.
        double bestIoU = 0.5;
        for (const Boxed& b : lines) {
            const double v = IoU(t.box, b.l, b.t, b.r, b.b);
            if (v >= bestIoU) best = &b, bestIoU = v;
        }
        const std::u32string a = reading::Normal(t.text, false);
        chars += a.size();
        if (best == nullptr) {
            // A missed line counts as wholly wrong. With two truth lines of 40 characters, one
            // missed and the other with 4 errors, the rate is 44 / 80 = 55 %.
            errors += a.size();
            continue;
        }
        ++hits;
        errors += reading::Distance(a, reading::Normal(best->text, false));
    }
    *recall = truth.empty() ? 0 : static_cast<double>(hits) / truth.size();
    *cer = chars == 0 ? 0 : 100.0 * errors / chars;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string page = "dpi=300 size=a4 doc=a4 offset=0x0 paper=255 background=255 text=latin ";
    const std::vector<std::string> forms = {
        "form=table formrows=8 formcols=3 rule=2px slant=0 seed=1",
        "form=table formrows=10 formcols=4 rule=1px slant=1 seed=2",
        "form=table formrows=6 formcols=2 rule=3px slant=-1.5 seed=3",
        "form=list formrows=8 formcols=3 rule=2px slant=0.5 seed=4",
        "form=writing rule=2px lines=24 seed=5",
        "form=free formrows=12 rule=4px slant=-2 seed=6",
        "form=table formrows=8 formcols=3 rule=2px rulestyle=broken slant=0.7 seed=7",
        "form=table formrows=8 formcols=3 rule=2px rulestyle=dashed seed=8",
    };
    if (ds_init_engine_ex(ORLIX_OCR_STAGE, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "the engine does not start from %s\n", ORLIX_OCR_STAGE);
        return 1;
    }
    TempDir dir;
    double oursSeconds = 0, cvSeconds = 0, oursF1 = 0, cvF1 = 0;
    double dsRecall = 0, dsCer = 0, tRecall = 0, tCer = 0;
    for (const std::string& f : forms) {
        auto formPage = formline_test::Render(page + f, false);
        if (formPage == nullptr) return 1;
        // One measurement covers both directions, as DetectLines returns the horizontal and
        // vertical lines together.
        const auto t0 = std::chrono::steady_clock::now();
        const formline_test::Detection d = formline_test::DetectLines(formPage->image);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::vector<Segment> ours;
        // Horizontal lines first, then vertical. Pixel 10 becomes 10.5, its centre; OpenCV's
        // segments get the same shift below, so neither side gains from the 3 px tolerance.
        for (const bool h : {true, false})
            for (const Found& l : h ? d.hor : d.ver)
                ours.push_back(Segment{l.x0 + 0.5, l.y0 + 0.5, l.x1 + 0.5, l.y1 + 0.5});

        const std::string pnm = dir.file("form.pbm");
        std::vector<reading::Line> truth;
        // The bitonal file feeds both OpenCV and tesseract, and this call also fills the truth
        // lines for both readings.
        const PnmImage image = reading::RenderPage(page + f + " mode=bitonal", pnm, &truth);
        const std::string out = dir.file("cv.txt");
        RunCommand(std::string(SYSTEM_PYTHON3) + " '" + std::string(FORMLINE_OPENCV) + "' '" + pnm + "' > '" +
                   out + "'");
        std::ifstream cv(out);
        double cvTime = 0;
        // The script prints its time first and then four numbers a segment, so the time must be
        // taken off before the loop. An incomplete last group ends the loop and is dropped.
        cv >> cvTime;
        std::vector<Segment> theirs;
        for (Segment s{}; cv >> s.x0 >> s.y0 >> s.x1 >> s.y1;)
            theirs.push_back(Segment{s.x0 + 0.5, s.y0 + 0.5, s.x1 + 0.5, s.y1 + 0.5});

        // The form page through ds_recognize (its 8-bit version as caller rows) and tesseract.
        auto grayPage = formline_test::Render(page + f, true);
        if (grayPage == nullptr) return 1;
        // The row pointers are copied into one block, top row first and without padding, which is
        // why the call below passes the width as bytes per row. The copied width and image.width
        // must agree, or the rows would shear; both renderings use the same size keywords.
        std::vector<unsigned char> rows;
        for (int y = 0; y < grayPage->height; ++y)
            rows.insert(rows.end(), grayPage->image.m_lpLine[y],
                        grayPage->image.m_lpLine[y] + grayPage->width);
        std::vector<Boxed> dsLines;
        // Recognition runs only if the page was accepted. After a failure dsLines stays empty, so
        // every truth line counts as missed.
        if (ds_set_image_data(rows.data(), static_cast<int>(image.width), static_cast<int>(image.height), 8,
                              static_cast<int>(image.width), 0) == 0 &&
            ds_recognize() == 0) {
            for (int i = 0; i < ds_get_lines_num(); ++i) {
                long l = 0, t = 0, r = 0, b = 0;
                const char* text = ds_get_line_info(i, l, t, r, b);
                dsLines.push_back(Boxed{double(l), double(t), double(r), double(b), text ? text : ""});
            }
        }
        const std::string tsv = dir.file("tess");
        RunCommand("tesseract '" + pnm + "' '" + tsv + "' -l eng --psm 3 tsv > /dev/null 2>&1");
        double r1, c1, r2, c2;
        Reading(truth, dsLines, &r1, &c1);
        Reading(truth, TesseractLines(ReadFile(tsv + ".tsv")), &r2, &c2);

        // Both sides are compared with the rules of the page as drawn, with the same tolerance.
        const double f1 = F1(formPage->rules, ours), f2 = F1(formPage->rules, theirs);
        std::printf(
            "%s: detectors %.3f s F1 %.3f (%zu lines) | opencv %.3f s F1 %.3f (%zu segments) | "
            "ds_recognize recall %.2f CER %.1f | tesseract recall %.2f CER %.1f\n",
            f.c_str(), seconds, f1, ours.size(), cvTime, f2, theirs.size(), r1, c1, r2, c2);
        oursSeconds += seconds, cvSeconds += cvTime, oursF1 += f1, cvF1 += f2;
        dsRecall += r1, dsCer += c1, tRecall += r2, tCer += c2;
    }
    // The means weigh every page alike: the F1 printed is the average of the page values, not one
    // F1 over all segments.
    const double n = static_cast<double>(forms.size());
    std::printf("mean over %zu A4 pages: detectors %.3f s, F1 %.3f; opencv %.3f s, F1 %.3f\n", forms.size(),
                oursSeconds / n, oursF1 / n, cvSeconds / n, cvF1 / n);
    std::printf("mean reading: ds_recognize line recall %.2f CER %.1f; tesseract line recall %.2f CER %.1f\n",
                dsRecall / n, dsCer / n, tRecall / n, tCer / n);
    ds_uninit_engine();
    return 0;
}
