// Carrier sheets on generated sides (every type, -3/0/+3 degrees, 200 and 300 dpi) and pages without a
// sheet: recognition rate, false positives, the cut document's size error and the inner document's corner
// error against the truth (pixels at 300 dpi: median / P95 / max) for the core and for an OpenCV recipe
// (Otsu and minAreaRect below the header) on the same sides, and milliseconds per side of the carrier
// road, of the plain crop and of the recipe.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CarrierPage.h"
#include "CropBenchImage.h"
#include "carriersheet/CDCSCarrierSheet.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewCont.h"

namespace {

double Ms(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
}

// Takes the values by copy, so the sort leaves the caller's order alone. The index is the nearest
// rank: for 54 values and q = 0.95 it is 0.95 * 53 + 0.5 = 50.85, cut to 50, the 51st smallest; q
// = 1 gives the maximum. An empty list yields 0, so a run without recognised sides still prints.
double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

// The side through the road with `type` admitted: recognised or not, the read size, the document's
// corners TL, TR, BR, BL (source pixels), milliseconds.
struct Side {
    bool sheet = false;
    // Stay 0 when the run returned an error, because the size is read only after a return value of
    // 0.
    int64_t w = 0, h = 0;
    double corners[8] = {};
    double ms = 0;
};

// The rectangle's corners from the midpoints of its sides T, L, R, B that the crop keeps on instance 1.
void CornersOfInstance1(double out[8]) {
    // The selected instance is global state. It goes back to 0 as soon as the eight positions are
    // copied, so later calls don't work on instance 1 by accident.
    cdcSelectInstance(1);
    const CDCInfo* p = cdcGetCDCInfo();
    const double T[2] = {double(p->nBorderPos_T_X), double(p->nBorderPos_T_Y)},
                 L[2] = {double(p->nBorderPos_L_X), double(p->nBorderPos_L_Y)},
                 R[2] = {double(p->nBorderPos_R_X), double(p->nBorderPos_R_Y)},
                 B[2] = {double(p->nBorderPos_B_X), double(p->nBorderPos_B_Y)};
    cdcSelectInstance(0);
    for (int k = 0; k < 2; ++k) {
        // c is the rectangle's centre, so a corner is the sum of its two adjacent side midpoints
        // minus c, at any rotation. For a 10 x 4 box at the origin T = (5,0), L = (0,2), R =
        // (10,2) and c = (5,2), which gives TL = (0,0) and TR = (10,0).
        const double c = (L[k] + R[k]) / 2;
        out[0 + k] = T[k] + L[k] - c;
        out[2 + k] = T[k] + R[k] - c;
        out[4 + k] = B[k] + R[k] - c;
        out[6 + k] = B[k] + L[k] - c;
    }
}

// The truth's first document corners TL, TR, BR, BL.
bool TruthCorners(const std::string& truth, double out[8]) {
    // The inner search skips any "corners" key that stands before "documents". If either key is
    // missing, the position ends up as npos and the function returns false.
    const size_t at = truth.find("\"corners\":", truth.find("\"documents\""));
    if (at == std::string::npos) return false;
    std::regex number("-?[0-9]+(\\.[0-9]+)?");
    int n = 0;
    // The key with its quotes and colon is 10 characters long, so the scan begins right behind it.
    // It takes the first eight numbers whatever brackets lie between them. The iterator refers to
    // the regex, which therefore has to be a named object that outlives the loop.
    for (auto it = std::sregex_iterator(truth.begin() + long(at + 10), truth.end(), number);
         it != std::sregex_iterator() && n < 8; ++it)
        out[n++] = std::stod(it->str());
    return n == 8;
}

// The four corner distances, scaled to 300 dpi.
void CornerErrors(const double a[8], const double b[8], double k, std::vector<double>* errors) {
    // Both arrays must list the corners in the same order. With k = 300 / dpi, a distance of 2
    // pixels on a 200 dpi side counts as 3. Each call appends four values, and the report divides
    // by four to get back to sides.
    for (int i = 0; i < 4; ++i)
        errors->push_back(std::hypot(a[2 * i] - b[2 * i], a[2 * i + 1] - b[2 * i + 1]) * k);
}

// Writes one byte per pixel under a P5 header, so the page must have a single channel; main checks
// that before the call.
bool WriteGray(const std::string& path, const RenderedPage& p) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::fprintf(f, "P5 %lld %lld 255\n", static_cast<long long>(p.width), static_cast<long long>(p.height));
    const bool ok = std::fwrite(p.px.data(), 1, p.px.size(), f) == p.px.size();
    // The close comes first in the expression so that the file is closed even after a short write,
    // and an error that shows up only at the close also counts as failure.
    return std::fclose(f) == 0 && ok;
}

// Runs one side from a reset state with the given type mask. The clock starts after the reset and
// the type setting and covers the run, the sheet query, the corners and the reading of the result.
Side Through(const RenderedPage& p, int type) {
    m2sResetM2S();
    m2sSetCarrierSheetType(1, unsigned(type));
    const auto t0 = std::chrono::steady_clock::now();
    const CarrierResult r = RunCarrierSide(p, CarrierJob{}, 0);
    Side s;
    // Describes the run just made, so it has to be asked after RunCarrierSide and before the next
    // reset. Without a sheet the corners stay zero, and main leaves them out of the errors.
    s.sheet = cdcsIsCarrierSheet() != 0;
    if (s.sheet) CornersOfInstance1(s.corners);
    if (r.ret == 0) {
        const ReadImage img = ReadCarrierSide(p, false);
        s.w = img.width;
        s.h = img.height;
    }
    s.ms = Ms(t0);
    return s;
}

}  // namespace

int main() {
    // Nine kinds at three angles and two resolutions make 54 sides.
    const char* kinds[] = {"carrier=t12",      "carrier=t5",       "carrier=t6",
                           "carrier=t6,black", "carrier=t34",      "carrier=t12,clear",
                           "carrier=t5,clear", "carrier=t6,clear", "carrier=t34,clear"};
    const char* plain[][2] = {{"doc=5x7", "text=latin"},
                              {"doc=7x9", "form=table"},
                              {"doc=6x8", "photo=page"},
                              {"doc=6x8", "bands=0.3"}};
    int sheets = 0, found = 0, pages = 0, falsePositives = 0;
    std::vector<double> sizeError, coreCorner, cvCorner, carrierMs, plainMs, cvMs;
    struct Truth {
        double corners[8], k;
        std::string name;
    };
    std::vector<Truth> truths;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "carrier-sheet-bench";
    std::filesystem::create_directories(dir);
    std::ostringstream list;
    std::regex size("\"size\": *\\[([0-9.]+), *([0-9.]+)\\]");
    for (const char* kind : kinds) {
        // The t6 kinds are rendered on a smaller page than the others, and t34 gets a different
        // background value.
        const bool t6 = std::string(kind).find("t6") != std::string::npos;
        const bool t34 = std::string(kind).find("t34") != std::string::npos;
        for (int angle : {-3, 0, 3})
            for (int dpi : {200, 300}) {
                const std::string a = "angle=" + std::to_string(angle), d = "dpi=" + std::to_string(dpi);
                RenderedPage p;
                if (!Render({d, t6 ? "size=4.6x6.8" : "size=10x12.6", kind, a, "offset=0.5x0.4", "doc=2.5x2",
                             "at=0.5x0.4", "text=latin", "lines=4", "noise=3",
                             t34 ? "background=50" : "background=20"},
                            &p))
                    return 1;
                const Side s = Through(p, 63);
                ++sheets;
                found += s.sheet;
                carrierMs.push_back(s.ms);
                // The same page with no type admitted gives the baseline time, so both medians
                // rest on identical input.
                plainMs.push_back(Through(p, 0).ms);
                std::smatch m;
                // The match keeps iterators into the searched string, so the tail is held in a
                // named variable while m is read. Cutting at "documents" keeps an earlier "size"
                // entry from matching.
                const std::string docs = p.truth.substr(p.truth.find("\"documents\""));
                if (s.sheet && std::regex_search(docs, m, size)) {
                    const double k = 300.0 / dpi;
                    // The larger of the width and height errors stands for the side. Being off by
                    // 2 and 3 pixels at 200 dpi gives 3 * 1.5 = 4.5.
                    sizeError.push_back(std::max(std::fabs(double(s.w) - std::stod(m[1])),
                                                 std::fabs(double(s.h) - std::stod(m[2]))) *
                                        k);
                }
                Truth t{{}, 300.0 / dpi, std::string(kind) + " " + a + " " + d};
                if (!TruthCorners(p.truth, t.corners)) return 1;
                if (s.sheet) CornerErrors(s.corners, t.corners, t.k, &coreCorner);
                // The number is taken before the push, so side N belongs to truths[N], and the
                // list file keeps the same order. The recipe's output is matched to the truths by
                // that order alone.
                const std::string file = (dir / ("side" + std::to_string(truths.size()) + ".pgm")).string();
                if (p.channels != 1 || !WriteGray(file, p)) return 1;
                list << file << " " << dpi << "\n";
                truths.push_back(t);
                std::printf("%-18s %+d deg %d dpi: %s, %lld x %lld, %.0f ms (plain %.0f ms)\n", kind, angle,
                            dpi, s.sheet ? "recognised" : "NOT recognised", static_cast<long long>(s.w),
                            static_cast<long long>(s.h), s.ms, plainMs.back());
            }
    }
    for (const auto& k : plain)
        for (int angle : {-2, 2}) {
            RenderedPage p;
            if (!Render({"dpi=200", "size=8.5x11", k[0], k[1], "offset=0.8x0.8",
                         "angle=" + std::to_string(angle)},
                        &p))
                return 1;
            ++pages;
            // Every type is admitted here as well, so a sheet reported on one of these pages is a
            // false positive.
            falsePositives += Through(p, 63).sheet;
        }
    const std::string listPath = (dir / "sides.txt").string();
    if (FILE* f = std::fopen(listPath.c_str(), "w")) {
        std::fputs(list.str().c_str(), f);
        std::fclose(f);
    }
    std::string cv;
    const bool haveCv =
        cropbench::Output(std::string(DEBIAN_PYTHON3) + " " + OPENCV_RECIPE + " " + listPath, &cv);
    int cvFound = 0;
    if (haveCv) {
        std::istringstream lines(cv);
        std::string line;
        // Output line i is taken as the answer for truths[i]; the loop ends when the output runs
        // out of lines.
        for (const Truth& t : truths) {
            if (!std::getline(lines, line)) break;
            std::istringstream in(line);
            double ms = 0, box[8];
            in >> ms;
            // The time counts even when no box follows it on the line.
            cvMs.push_back(ms);
            int n = 0;
            while (n < 8 && in >> box[n]) ++n;
            // Fewer than eight numbers means that the recipe found no box; the unfilled part of
            // the array is never read.
            if (n < 8) continue;
            ++cvFound;
            std::vector<double> e;
            CornerErrors(box, t.corners, t.k, &e);
            std::printf("OpenCV %-32s largest corner error %.1f px at 300 dpi, %.1f ms\n", t.name.c_str(),
                        *std::max_element(e.begin(), e.end()), ms);
            cvCorner.insert(cvCorner.end(), e.begin(), e.end());
        }
    }
    // The recipe reads the side files, so they can go only after it has run.
    std::filesystem::remove_all(dir);
    const double c = Quantile(carrierMs, 0.5), q = Quantile(plainMs, 0.5);
    std::printf("recognised %d of %d carrier-sheet sides; %d false positives on %d pages without a sheet\n",
                found, sheets, falsePositives, pages);
    std::printf("document size error at 300 dpi (%zu sides; median / P95 / max px): %.1f / %.1f / %.1f\n",
                sizeError.size(), Quantile(sizeError, 0.5), Quantile(sizeError, 0.95),
                Quantile(sizeError, 1.0));
    // The quantiles run over single corners, not sides; four errors per recognised side explain
    // the division.
    std::printf(
        "inner-document corner error at 300 dpi (median / P95 / max px): core %.1f / %.1f / %.1f "
        "(%zu sides)",
        Quantile(coreCorner, 0.5), Quantile(coreCorner, 0.95), Quantile(coreCorner, 1.0),
        coreCorner.size() / 4);
    if (haveCv)
        std::printf(", OpenCV Otsu + minAreaRect below the header %.1f / %.1f / %.1f (%d of %zu sides)\n",
                    Quantile(cvCorner, 0.5), Quantile(cvCorner, 0.95), Quantile(cvCorner, 1.0), cvFound,
                    truths.size());
    else
        std::printf(", OpenCV recipe not run (%s)\n", DEBIAN_PYTHON3);
    std::printf("ms per side (median): carrier road %.0f, plain crop %.0f, ratio %.2f", c, q,
                q > 0 ? c / q : 0);
    if (haveCv)
        std::printf("; OpenCV recipe %.1f, carrier road / OpenCV %.1f", Quantile(cvMs, 0.5),
                    Quantile(cvMs, 0.5) > 0 ? c / Quantile(cvMs, 0.5) : 0);
    std::printf("\n");
    return 0;
}
