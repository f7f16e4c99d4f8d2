// OMR sheet correction on 100 generated answer sheets (200 and 300 dpi, gray and colour, turned up to 3°,
// keystoned up to 2 %, noise σ 3): the share of answer cells read right (mean level inside the template box
// against the midpoint of paper and ink), the mark-centre error (median and P95, pixels, from the nearest
// connected component of the corrected sheet to each template sort point), and ms per sheet, for OMRCorrect
// and for an OpenCV recipe (four corner marks by connected components, getPerspectiveTransform,
// warpPerspective), with the time ratio in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "OMRSheet.h"
#include "Pnm.h"
#include "TempDir.h"
#include "core/Memory.h"
#include "omr/OMR.h"

namespace {

// Main divides both total times by this count, so each total must cover all the sheets, failed
// ones included.
constexpr int kSheets = 100;

// One sheet from drawing to scoring. The scripts and OMRCorrect exchange images through the files
// named here: flat is the drawn sheet, scan its distorted copy, ours and recipe the two corrected
// results.
struct Job {
    Sheet sheet;
    int32_t dpi;
    std::string flat, scan, ours, recipe, templ;
};

// True only when the script exits with status 0. list is the file it reads and out the file for
// its results.
bool RunScript(const char* mode, const std::string& list, const std::string& out) {
    const std::string command =
        std::string(DEBIAN_PYTHON3) + " " + OPENCV_RECIPE + " " + mode + " '" + list + "' '" + out + "'";
    return std::system(command.c_str()) == 0;
}

// Copies the samples, so the caller may free pixels afterwards. The rows must be packed without
// padding and hold width * height * channels bytes at the sheet's own size.
PnmImage AsPnm(const Sheet& s, const uint8_t* pixels) {
    PnmImage p;
    p.kind = s.channels == 1 ? '5' : '6';
    p.width = s.width;
    p.height = s.height;
    p.data.assign(pixels, pixels + size_t(s.width) * s.height * s.channels);
    return p;
}

// Share of cells read as drawn.
int CellsRight(const Sheet& s, const std::vector<uint8_t>& image) {
    int right = 0;
    // With paper at 240 and ink at 40, for example, the midpoint is 140, and a cell with mean 100
    // reads as filled.
    const double mid = (s.paper + s.ink) / 2.0;
    for (const SheetBox& b : s.cells) {
        double sum = 0;
        for (int32_t y = b.y0; y <= b.y1; ++y)
            for (int32_t x = b.x0; x <= b.x1; ++x)
                for (int32_t k = 0; k < s.channels; ++k)
                    sum += image[(size_t(y) * s.width + x) * s.channels + k];
        // Box edges are inclusive, hence the + 1: x 10 to 19 and y 5 to 9 make 50 pixels, or 150
        // samples in colour. A cell scores when the reading agrees with how it was drawn, whether
        // filled or empty.
        right += (sum / (double(b.x1 - b.x0 + 1) * (b.y1 - b.y0 + 1) * s.channels) < mid) == b.filled;
    }
    return right;
}

// Takes the vector by value, so sorting leaves the caller's order alone. An empty set gives 0.
double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Nearest rank, without interpolation: for 5 values and q 0.95 the index is 3.8 + 0.5, cut to
    // 4, the largest value. For 4 values and q 0.5 it is 2, the upper of the middle pair.
    return v[std::min(v.size() - 1, size_t(q * (v.size() - 1) + 0.5))];
}

struct Score {
    int cells = 0, cellsRight = 0, failed = 0;
    std::vector<double> errors;
};

// Scores one method's output files: the script returns the mark errors, and the cells are read
// here. If the script fails, the score keeps its zero cell count and main prints a share of 0.
void Measure(const std::vector<Job>& jobs, bool ours, const TempDir& dir, Score* score) {
    const std::string list = dir.file(ours ? "measure-ours.txt" : "measure-recipe.txt");
    std::ofstream l(list);
    for (const Job& j : jobs) {
        l << (ours ? j.ours : j.recipe) << ' ' << j.sheet.sort.size();
        for (const OMRPoint& p : j.sheet.sort) l << ' ' << p.x << ' ' << p.y;
        l << '\n';
    }
    // Closing flushes the list to disk before the script opens it.
    l.close();
    const std::string out = list + ".out";
    if (!RunScript("measure", list, out)) return;
    std::ifstream in(out);
    for (const Job& j : jobs) {
        std::string line;
        // Result lines belong to jobs by position, so the script must keep the order of the list.
        // A missing or empty line adds no errors for that sheet.
        std::getline(in, line);
        std::istringstream values(line);
        double d = 0;
        while (values >> d) score->errors.push_back(d);
        PnmImage image;
        // Counted before the image is read, so a sheet without a readable result counts with all
        // its cells wrong.
        score->cells += int(j.sheet.cells.size());
        // CellsRight computes offsets from the sheet's width, so an image of another width would
        // be sampled at the wrong places.
        if (ReadPnm(ours ? j.ours : j.recipe, &image) && image.width == j.sheet.width)
            score->cellsRight += CellsRight(j.sheet, image.data);
    }
}

}  // namespace

int main() {
    TempDir dir;
    // The fixed seed repeats the same distortions on each run, which keeps results comparable.
    std::mt19937 rng(19111);
    std::uniform_real_distribution<double> turn(-3.0, 3.0), keystone(-0.02, 0.02), shift(-8.0, 8.0);
    std::vector<Job> jobs;
    std::ofstream distort(dir.file("distort.txt")), recipe(dir.file("recipe.txt"));
    for (int i = 0; i < kSheets; ++i) {
        SheetSpec spec;
        // Resolution changes every sheet and colour every second one: 200 gray, 300 gray, 200
        // colour, 300 colour, then again, 25 sheets of each.
        spec.dpi = i % 2 ? 300 : 200;
        spec.channels = (i / 2) % 2 ? 3 : 1;
        spec.seed = uint32_t(i + 1);
        Job j{Sheet(spec), spec.dpi, "", "", "", "", ""};
        const std::string stem = dir.file("sheet" + std::to_string(i));
        const char* ext = spec.channels == 1 ? ".pgm" : ".ppm";
        j.flat = stem + "-flat" + ext;
        j.scan = stem + "-scan" + ext;
        j.ours = stem + "-ours" + ext;
        j.recipe = stem + "-recipe" + ext;
        j.templ = stem + ".omr";
        WritePnm(j.flat, AsPnm(j.sheet, j.sheet.pixels.data()));
        j.sheet.WriteTemplate(j.templ);
        distort << j.flat << ' ' << j.scan << ' ' << i << " 3";
        for (double v :
             SheetHomography(j.sheet.width, j.sheet.height, turn(rng), keystone(rng), shift(rng), shift(rng)))
            distort << ' ' << v;
        distort << '\n';
        recipe << j.scan << ' ' << j.recipe << ' ' << j.sheet.width << ' ' << j.sheet.height;
        // The recipe gets the first four sort points as the targets of its corner marks, so a
        // sheet needs at least four.
        for (int k = 0; k < 4; ++k)
            recipe << ' ' << j.sheet.sort[size_t(k)].x << ' ' << j.sheet.sort[size_t(k)].y;
        recipe << '\n';
        jobs.push_back(std::move(j));
    }
    // Both lists must be complete on disk before the scripts run, and the distort step must come
    // first because it makes the scans that both methods read.
    distort.close();
    recipe.close();
    if (!RunScript("distort", dir.file("distort.txt"), dir.file("distort.out"))) {
        std::printf("omr: the OpenCV distortion did not run\n");
        return 1;
    }
    Score ours, opencv;
    double oursSeconds = 0;
    for (Job& j : jobs) {
        PnmImage scan;
        if (!ReadPnm(j.scan, &scan)) return 1;
        uint8_t* out = nullptr;
        int32_t fw = 0, fh = 0;
        long status = 0;
        // Only the OMRCorrect call is timed; reading the scan and writing the result stay outside.
        const auto start = std::chrono::steady_clock::now();
        const long r = OMRCorrect(scan.data.data(), j.dpi, 0, int32_t(scan.width), int32_t(scan.height),
                                  int32_t(scan.RowBytes()), &out, &fw, &fh, j.templ.c_str(), &status);
        oursSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A failed call leaves no result file, so Measure later counts the sheet's cells as wrong.
        // Its time has already been added.
        if (r != 0) {
            ++ours.failed;
            continue;
        }
        WritePnm(j.ours, AsPnm(j.sheet, out));
        // The output buffer is the caller's to release, and AsPnm has copied it by now.
        FreeMemory(out);
    }
    if (!RunScript("recipe", dir.file("recipe.txt"), dir.file("recipe.out"))) {
        std::printf("omr: the OpenCV recipe did not run\n");
        return 1;
    }
    double recipeSeconds = 0;
    // The script reports its own total in seconds. If no number can be read this stays 0, and the
    // ratio below prints as 0.
    std::ifstream(dir.file("recipe.out")) >> recipeSeconds;
    Measure(jobs, true, dir, &ours);
    Measure(jobs, false, dir, &opencv);
    for (const auto& [name, s, seconds] :
         {std::tuple<const char*, const Score&, double>{"OMRCorrect", ours, oursSeconds},
          std::tuple<const char*, const Score&, double>{"OpenCV recipe", opencv, recipeSeconds}}) {
        std::printf(
            "%-14s cells right %.4f (%d of %d), mark error median %.2f px, P95 %.2f px, max %.2f px, "
            "failed %d, %.2f ms per sheet\n",
            name, s.cells ? double(s.cellsRight) / s.cells : 0.0, s.cellsRight, s.cells,
            Quantile(s.errors, 0.5), Quantile(s.errors, 0.95), Quantile(s.errors, 1.0), s.failed,
            1000.0 * seconds / kSheets);
    }
    std::printf("time ratio OMRCorrect / OpenCV recipe: %.2f\n",
                recipeSeconds > 0 ? oursSeconds / recipeSeconds : 0.0);
    return 0;
}
