// Continuous form paper cut into pages (ContFormPaper) on generated webs: 200 and 300 dpi, pages of 8.5 in
// with 17 holes, 11 in with 22 and 12 in with 24, text on the pages, a noisy black backing, gray and
// colour (colour through a JPEG round trip at 75), paper noise, fed in random strips of 50 to 700 rows. Per
// tool: the error of each boundary between two pages (median, P95, largest, in inches; a missed boundary
// counts as missed), ms per strip (a web's time over its strips) and the time ratio; beside an OpenCV recipe
// that finds the holes with HoughCircles and cuts midway between the n-th and the (n+1)-th hole of each page.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CropBenchImage.h"
#include "core/Memory.h"
#include "include/Lumetra.h"

namespace {

using cropbench::At;
using cropbench::Image;

// One generated web and its truth. The boundaries leave out the paper's first and last edge, so a
// web of three pages has two.
struct Web {
    std::string name;
    int dpi, pages, holes;
    double length, width, leadin;
    Image image;
    std::vector<double> boundaries;  // rows between pages, from the truth
    double top = 0, left = 0;        // the paper's first row and column
};

// Totals of one tool over the webs. errors holds only boundaries that had a cut to compare with;
// the others are counted in missed and do not enter the median or the P95.
struct Figures {
    std::vector<double> errors;  // inches
    int missed = 0, boundaries = 0;
    double ms = 0;
    int strips = 0;
};

double Ms(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Picks one flat number array out of the JSON by text search, without a parser: the key must be
// followed directly by a colon and a bracket, with no space. "boundary_rows":[60,1760] gives 60
// and 1760; a missing key gives an empty list.
std::vector<double> Numbers(const std::string& json, const char* key) {
    std::vector<double> out;
    size_t at = json.find(std::string("\"") + key + "\":[");
    if (at == std::string::npos) return out;
    at = json.find('[', at) + 1;
    const size_t end = json.find(']', at);
    std::istringstream in(json.substr(at, end - at));
    double v;
    char comma;
    while (in >> v) {
        out.push_back(v);
        in >> comma;
    }
    return out;
}

std::vector<Web> Webs() {
    std::vector<Web> webs;
    struct Form {
        int pages;
        double length;
        int holes;
    };
    const Form forms[] = {{3, 8.5, 17}, {2, 11, 22}, {2, 12, 24}};
    int n = 0;
    for (int dpi : {200, 300})
        for (const Form& f : forms)
            for (const char* mode : {"gray8", "rgb8"}) {
                Web w{};
                w.dpi = dpi, w.pages = f.pages, w.holes = f.holes, w.length = f.length, w.width = 3.5;
                // Cycles the lead-in through 0.3, 0.4 and 0.5 in, so the first page does not start
                // at the same height in each web.
                w.leadin = 0.3 + 0.1 * (n % 3);
                // The lead-in, the pages and 0.3 in after them: the first web is 0.3 + 3 x 8.5 +
                // 0.3 = 26.1 in high.
                const double height = w.leadin + f.pages * f.length + 0.3;
                std::vector<std::string> k = {"dpi=" + std::to_string(dpi),
                                              "size=4x" + std::to_string(height),
                                              std::string("mode=") + mode,
                                              "background=0",
                                              "noise=3",
                                              "seed=" + std::to_string(++n),
                                              "contform=" + std::to_string(f.pages) + "," +
                                                  std::to_string(f.length) + "," + std::to_string(f.holes) +
                                                  ",3.5",
                                              "leadin=" + std::to_string(w.leadin),
                                              "paper=235",
                                              "text=latin",
                                              "lines=14",
                                              "margin=0.1",
                                              "font=DejaVuSans:9"};
                std::string docs = "doc=", at = "at=";
                for (int p = 0; p < f.pages; ++p) {
                    // Each page gets one block that starts 0.5 in below the page's top and is 1.5
                    // in shorter than the page, so it stays clear of both cuts. On an 8.5 in page
                    // it runs from 0.5 to 7.5 in.
                    docs += (p ? "," : "") + std::string("2.5x") + std::to_string(f.length - 1.5);
                    at +=
                        (p ? "," : "") + std::string("0.75x") + std::to_string(w.leadin + p * f.length + 0.5);
                }
                k.push_back(docs);
                k.push_back(at);
                k.push_back("papernoise=4");
                if (std::string(mode) == "rgb8") k.push_back("jpeg=75");
                // The truth comes from this page and the pixels from a second rendering below, so
                // both must be given the same finished keyword list; a keyword added between them
                // would part the truth from the image.
                auto page = synth::Page::FromKeywords(k);
                const std::string truth = page->TruthJson();
                // A web that fails to render is left out. n has already advanced, so the later
                // webs keep their seeds and lead-ins.
                if (!cropbench::Render(k, &w.image)) continue;
                const std::vector<double> rows = Numbers(truth, "boundary_rows");
                // The list runs from the paper's top edge to its end. The first entry becomes top,
                // and the first and last are dropped from the boundaries: four rows for three
                // pages leave two.
                w.top = rows.front();
                w.boundaries.assign(rows.begin() + 1, rows.end() - 1);
                w.left = Numbers(truth, "paper_columns").front();
                w.name = std::to_string(dpi) + " dpi " + mode + " " + std::to_string(f.pages) + " x " +
                         std::to_string(f.length);
                webs.push_back(std::move(w));
            }
    return webs;
}

// Where page 1's first rows stand in the web (row, column), searched near the paper's top-left.
bool Locate(const Web& w, const Image& page, int64_t* row) {
    // Compares up to 40 rows byte for byte at 25 x 25 offsets around the true corner and takes the
    // first match. This works only while ContFormPaper hands the pixels on unchanged and
    // unrotated; a page altered in any sample is not found.
    const int64_t c = w.image.channels, stride = w.image.width * c, rows = std::min<int64_t>(page.height, 40);
    for (int64_t dy = -12; dy <= 12; ++dy)
        for (int64_t dx = -12; dx <= 12; ++dx) {
            const int64_t y0 = int64_t(w.top) + dy, x0 = int64_t(w.left) + dx;
            if (y0 < 0 || x0 < 0 || x0 + page.width > w.image.width) continue;
            bool same = true;
            for (int64_t y = 0; y < rows && same; ++y)
                same = std::memcmp(w.image.px.data() + (y0 + y) * stride + x0 * c,
                                   page.px.data() + y * page.width * c, size_t(page.width * c)) == 0;
            if (same) {
                *row = y0;
                return true;
            }
        }
    return false;
}

// Our cut of one web in random strips: the boundary rows between its pages.
std::vector<double> OurCuts(const Web& w, unsigned seed, Figures* f, int* strips) {
    // A seed fixed per web gives the same strip heights on each run of one build, so runs can be
    // compared.
    std::mt19937 random(seed);
    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    const int64_t c = w.image.channels;
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = c == 3 ? LM_MODE_RGB : LM_MODE_GRAY;
    ni.InImage.BitsPerPixel = uint8_t(8 * c);
    ni.InImage.Pixel = uint32_t(w.image.width);
    ni.InImage.BytesPerLine = uint32_t(w.image.width * c);
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(w.dpi);
    ni.OutImage.AutoCrop = 1;
    std::vector<Image> pages;
    // Feeds one strip and keeps the page if one came out; the result tells whether it did. All
    // calls for a web share ni, where only Line changes on the input side, and each call counts as
    // a strip.
    auto call = [&](const uint8_t* src, int64_t rows, long finished) {
        ni.InImage.Line = uint32_t(rows);
        void* des = nullptr;
        void* got = nullptr;
        long status = 0;
        const auto t0 = std::chrono::steady_clock::now();
        ContFormPaper(const_cast<uint8_t*>(src), &des, &ni, &got, &status, finished, float(w.length), w.holes,
                      0, 0);
        // The clock stops before the page is copied and the buffer freed, so neither is charged to
        // the library.
        f->ms += Ms(t0);
        if (got != nullptr) {
            Image p;
            p.width = ni.OutImage.ImageWidth, p.height = ni.OutImage.ImageHeight, p.channels = c;
            // Reads the page as rows of width times channels bytes with no padding between them.
            p.px.assign(static_cast<uint8_t*>(des), static_cast<uint8_t*>(des) + p.width * p.height * c);
            pages.push_back(std::move(p));
        }
        // The copy above must come first, as p.px is filled from this buffer. It is released even
        // when the call reported no page.
        if (des != nullptr) FreeMemory(des);
        ++*strips;
        return got != nullptr;
    };
    const int64_t stride = w.image.width * c;
    for (int64_t y = 0; y < w.image.height;) {
        // The last strip is cut to the rows left, and only that call passes finished as 1. With
        // 5220 rows, y at 5000 and 600 drawn, it sends 220.
        const int64_t rows =
            std::min<int64_t>(std::uniform_int_distribution<int>(50, 700)(random), w.image.height - y);
        call(w.image.px.data() + y * stride, rows, y + rows == w.image.height);
        y += rows;
    }
    // A call hands over at most one page, so some can still be waiting after the last strip. Empty
    // calls fetch them until one returns none; their time and count go into the ms per strip too.
    while (call(nullptr, 0, 1)) {
    }
    std::vector<double> cuts;
    int64_t row = 0;
    // Without a page, or when page 1 is not found in the web, the list stays empty and Score
    // counts each boundary of this web as missed.
    if (pages.empty() || !Locate(w, pages[0], &row)) return cuts;
    // Pages are taken to follow each other without a gap, so each cut is page 1's row plus the
    // heights so far: row 60 with heights 1700, 1701 and 1699 gives 1760 and 3461. The last page's
    // end is no boundary and is left out.
    for (size_t p = 0; p + 1 < pages.size(); ++p) cuts.push_back(double(row += pages[p].height));
    return cuts;
}

// Pairs the k-th cut with the k-th boundary by order, not by distance, so one cut too many or too
// few shifts those after it. Cuts beyond the last boundary are ignored. Three rows off at 300 dpi
// is an error of 0.01 in.
void Score(const Web& w, const std::vector<double>& cuts, Figures* f) {
    f->boundaries += int(w.boundaries.size());
    for (size_t k = 0; k < w.boundaries.size(); ++k) {
        if (k >= cuts.size()) {
            ++f->missed;
            continue;
        }
        f->errors.push_back(std::fabs(cuts[k] - w.boundaries[k]) / w.dpi);
    }
}

// The ratio is this tool's ms per strip over ours, so our own line shows 1.00 and a slower tool
// shows more.
void Print(const char* tool, const Figures& f, double oursMsPerStrip) {
    const double perStrip = f.strips > 0 ? f.ms / f.strips : NAN;
    std::printf(
        "%-38s boundaries %2d of %2d  error median %.3f in  P95 %.3f in  max %.3f in  %7.3f ms/strip"
        "  time ratio %.2f\n",
        tool, f.boundaries - f.missed, f.boundaries, At(f.errors, 0.5), At(f.errors, 0.95), At(f.errors, 1.0),
        perStrip, perStrip / oursMsPerStrip);
}

}  // namespace

int main() {
    InitializeLib(nullptr);
    const std::vector<Web> webs = Webs();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "special-paper-bench";
    std::filesystem::create_directories(dir);
    Figures ours, opencv;
    std::ostringstream list;
    // Kept per web because the recipe's time is later divided by the same strip counts, although
    // it gets each web as one whole file.
    std::vector<int> strips(webs.size());
    for (size_t i = 0; i < webs.size(); ++i) {
        const Web& w = webs[i];
        Score(w, OurCuts(w, unsigned(i + 1), &ours, &strips[i]), &ours);
        ours.strips += strips[i];
        const std::string path =
            (dir / ("web" + std::to_string(i) + (w.image.channels == 3 ? ".ppm" : ".pgm"))).string();
        cropbench::WritePnm(path, w.image);
        list << path << " " << w.dpi << " " << w.holes << " " << w.pages << "\n";
    }
    const std::string listPath = (dir / "webs.txt").string();
    if (FILE* f = std::fopen(listPath.c_str(), "w")) {
        std::fputs(list.str().c_str(), f);
        std::fclose(f);
    }
    std::string cv;
    // If the recipe cannot be run, opencv.strips stays 0 and its line is not printed.
    if (cropbench::Output(std::string(DEBIAN_PYTHON3) + " " + OPENCV_RECIPE + " " + listPath, &cv)) {
        std::istringstream lines(cv);
        std::string line;
        // Results are matched to webs by position, so the recipe must print one line per web in
        // the order of the list.
        for (size_t i = 0; i < webs.size() && std::getline(lines, line); ++i) {
            // Skips the line's first five characters, then reads cuts up to the word "ms" and the
            // time after it.
            std::istringstream words(line.substr(5));
            std::vector<double> cuts;
            std::string word;
            while (words >> word && word != "ms") cuts.push_back(std::stod(word));
            double ms = 0;
            words >> ms;
            Score(webs[i], cuts, &opencv);
            opencv.ms += ms;
            opencv.strips += strips[i];
        }
    }
    std::printf(
        "%zu webs (3.5 in wide; 200 and 300 dpi; 3 x 8.5 in, 2 x 11 in, 2 x 12 in; gray, colour at JPEG 75), "
        "random strips of 50 to 700 rows\n",
        webs.size());
    // max keeps the division defined when no web was rendered.
    const double oursPerStrip = ours.ms / std::max(1, ours.strips);
    Print("libLumetra ContFormPaper", ours, oursPerStrip);
    if (opencv.strips > 0) Print("OpenCV HoughCircles, midway cut", opencv, oursPerStrip);
    std::filesystem::remove_all(dir);
    TerminateLib();
    return 0;
}
