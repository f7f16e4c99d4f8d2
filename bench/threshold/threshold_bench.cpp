// The dynamic threshold (BW.Mode 1) and the region-classifying threshold (BW.Mode 10) against
// ImageMagick's fixed 50 % threshold, Leptonica's Sauvola binarisation and OpenCV's adaptive threshold:
// Tesseract's character error rate (median and P95) on 50 synthetic colour text pages at 300 dpi (DejaVu 8
// to 12 pt, uneven light, gray ink on coloured paper, noise 3 to 8, a JPEG round trip at quality 75) and
// on 20 pages of text over tinted blocks and bands, against their known text; on 9 pages of text over
// shaded cells (120 to 200) and tinted blocks, with ImageMagick's local adaptive threshold (-lat) too, the
// false ink inside the cells and the ink kept (on their masks) and Tesseract's error on the tinted ones;
// and ms per A4 300 dpi colour page of the binarisations with the time ratios, in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BenchCommand.h"
#include "PnmFiles.h"
#include "RatioReporter.h"
#include "ShadedPages.h"
#include "TextError.h"
#include "include/Lumetra.h"
#include "sauvola.h"

namespace {

constexpr int kDpi = 300;
constexpr int kPages = 50;
constexpr int kTintedPages = 20;
// Leptonica takes this as a half-width, so the statistics cover 51 x 51 pixels.
constexpr int kSauvolaWindow = 25;
constexpr float kSauvolaFactor = 0.34f;

// An RGB page as interleaved bytes, top row first and without row padding. OurThreshold and
// SauvolaPage both rely on that tight layout.
struct Page {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// Reads a binary PPM with 8-bit samples. The fgetc takes the single whitespace byte after the
// maximum value; skipping more could swallow pixel bytes that look like spaces. A header with a
// comment line, a short pixel block or a maximum other than 255 gives false.
bool ReadPpm(const std::string& path, Page* p) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    int maxval = 0;
    const bool ok =
        std::fscanf(f, "P6 %d %d %d", &p->width, &p->height, &maxval) == 3 && std::fgetc(f) != EOF;
    p->rgb.resize(size_t(p->width) * size_t(p->height) * 3);
    const bool read = ok && std::fread(p->rgb.data(), 1, p->rgb.size(), f) == p->rgb.size();
    std::fclose(f);
    return read && maxval == 255;
}

// A file that cannot be opened gives an empty string, not an error.
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command and collects its standard output. The exit status is not looked at, so a
// command that fails without printing gives an empty string, the same as a pipe that could not be
// opened.
std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::string TruthText(const std::string& json) {
    return texterror::TruthText(Slurp(json));
}

// lThreshold with BW.Mode `mode` on the colour page into rows of (w + 7) / 8 bytes, bit 1 = black.
bool OurThreshold(const Page& p, std::vector<uint8_t>* bits, uint8_t mode = 1) {
    NIDATA ni{};
    ni.InImage.ScanMode = LM_MODE_RGB;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplePerPixel = 3;
    ni.InImage.Pixel = uint32_t(p.width);
    ni.InImage.Line = uint32_t(p.height);
    ni.InImage.BytesPerLine = uint32_t(p.width) * 3;
    ni.InImage.XRes = ni.InImage.YRes = kDpi;
    ni.OutImage.OutMode = 1;
    ni.OutImage.BW.Mode = mode;
    ni.OutImage.BW.DyThreshold = 20;
    // Rounds up to whole bytes: 2480 pixels take 310 bytes and 2481 take 311. The field below is
    // 16 bits wide, so the row must stay under 65,536 bytes.
    const uint32_t rowBytes = uint32_t(p.width + 7) / 8;
    ni.OutImage.BW.BytesPerLine = uint16_t(rowBytes);
    // Sizes the buffer before its address is taken; resizing it later could move the storage away
    // from the pointer passed to the library.
    bits->assign(size_t(rowBytes) * size_t(p.height), 0);
    void* out = bits->data();
    long status = 0;
    if (lThreshold(const_cast<uint8_t*>(p.rgb.data()), &out, &ni, nullptr, &status) != 0) return false;
    // Inverting brings the result to the bit 1 = black form that WriteBitsPng and SauvolaPage use.
    // The padding bits flip too, which does no harm because WriteBitsPng looks at the first w
    // pixels of a row.
    for (uint8_t& b : *bits) b = uint8_t(~b);  // the library's bit 1 is white
    return true;
}

// The error rates of one binarisation, one value a page. At returns the value at the nearest rank
// of a sorted copy, without interpolating. With 50 values a share of 0.95 gives 0.95 * 49 + 0.5 =
// 47.05, so index 47, and 0.5 gives index 25. There must be at least one value, since the size
// minus one would wrap on an empty list.
struct Rates {
    std::vector<double> v;
    double At(double share) const {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        const size_t i = std::min(s.size() - 1, size_t(share * double(s.size() - 1) + 0.5));
        return s[i];
    }
};

// OpenCV's adaptive threshold of the page file `in` into the PGM `out` with a window of `block` pixels,
// the fastest of `repeat` runs; its ms.
double OpenCvAdaptive(int block, int repeat, const std::string& in, const std::string& out) {
    // The script's standard output goes to a log next to the result, and the time is read back
    // from that log. The paths enter the shell command unquoted, so they must not contain spaces.
    const std::string log = out + ".ms";
    RunCommand(std::string(OPENCV_PYTHON) + " " + OPENCV_ADAPTIVE + " " + std::to_string(block) + " " +
               std::to_string(repeat) + " " + in + " " + out + " > " + log);
    return PeerMillis(log);
}

// One page to render. The ink is kept as text because it is handed to the renderer in that form,
// and the tinted flag decides whether the page also gets a character error rate.
struct ShadedCase {
    const char* name;
    int dpi;
    std::vector<shaded::Block> blocks;
    const char* ink;
    bool tinted;  // text over tinted blocks, read by Tesseract
};

// Every cell level from 120 to 200 in steps of 20 at 200 and 300 dpi, under black and faint gray text, and
// blocks tinted in red, green and blue.
const ShadedCase kShaded[] = {
    {"cells 120 140 160, 200 dpi", 200, shaded::kDarkCells, "0", false},
    {"cells 120 140 160, faint, 300 dpi", 300, shaded::kDarkCells, "110", false},
    {"cells 120 140 160, ink 20, 300 dpi", 300, shaded::kDarkCells, "20", false},
    {"cells 180 200, 200 dpi", 200, shaded::kLightCells, "0", false},
    {"cells 180 200, faint, 300 dpi", 300, shaded::kLightCells, "120", false},
    {"tinted blocks, 300 dpi", 300, shaded::kTintedBlocks, "0", true},
    {"tinted blocks, faint, 200 dpi", 200, shaded::kTintedBlocks, "110", true},
    {"cell 150, blue tint, faint, 200 dpi", 200, shaded::kCellAndTint, "110", true},
    {"cell 150, blue tint, 300 dpi", 300, shaded::kCellAndTint, "0", true},
};

// One binarisation over the shaded pages.
struct ShadedTally {
    // The first two lists get a value for each page, but cer gets one for tinted pages alone. The
    // lists therefore differ in length and cannot be matched by index.
    std::vector<double> falseInk, kept, cer;
    void Add(const shaded::Figures& f) { falseInk.push_back(f.falseInk), kept.push_back(f.kept); }
};

// Like Max and Min below, returns 0 for an empty list, so the summary prints a number instead of
// dividing by zero or reading past the end.
double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}
double Max(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}
double Min(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// The shaded pages through the four binarisations; false when one fails.
bool ShadedSection(const std::filesystem::path& dir) {
    // The order must match the initialiser of the bits array below: the tallies are indexed the
    // same way, and the verdict takes 0 as the library, 1 as Sauvola and 2 as -lat.
    const char* names[4] = {"lThreshold", "Sauvola", "ImageMagick -lat", "OpenCV adaptive"};
    ShadedTally tally[4];
    int falseInkMet = 0, cerMet = 0, tintedPages = 0;
    std::printf(
        "Text over shaded cells and tinted blocks: false ink in the cells / ink kept, %% (CER %%):\n");
    for (const ShadedCase& c : kShaded) {
        const shaded::Page p = shaded::Render(c.dpi, c.blocks, c.ink);
        // A width of 0 is how a failed render shows itself.
        if (p.w == 0) return false;
        const std::string in = (dir / "shaded.pgm").string(), out = (dir / "shaded-cv.pgm").string();
        shaded::WriteGray(p, in);
        // Has to run before the array below is filled, because its last element reads the file
        // written here. One run is enough, as the time is not used.
        OpenCvAdaptive(shaded::Window(p.dpi), 1, in, out);
        const shaded::Bits bits[4] = {shaded::Ours(p), shaded::Sauvola(p),
                                      shaded::Lat(p, dir.string(), IMAGEMAGICK_CONVERT),
                                      shaded::ReadBits(p, out)};
        std::printf("  %-36s", c.name);
        for (int k = 0; k < 4; ++k) {
            // An empty result marks a failed binarisation. It ends the whole section, so the means
            // are not taken over different sets of pages.
            if (bits[k].empty()) {
                std::fprintf(stderr, "%s failed on %s\n", names[k], c.name);
                return false;
            }
            tally[k].Add(shaded::Measure(p, bits[k]));
            std::printf("  %5.2f / %5.1f", tally[k].falseInk.back(), tally[k].kept.back());
            if (c.tinted) {
                // ReadError gives a fraction, and the table and the 0.5 margin below are in
                // percent.
                tally[k].cer.push_back(100 * shaded::ReadError(p, bits[k], dir.string(), TESSERACT));
                std::printf(" (%5.2f)", tally[k].cer.back());
            }
        }
        std::printf("\n");
        // Adds 1 when the library's false ink is at most half a percentage point above the lower
        // of Sauvola and -lat. With 1.2 against 0.9 and 3.0 the limit is 1.4, so the page counts.
        // OpenCV is printed but takes no part in this.
        falseInkMet +=
            tally[0].falseInk.back() <= std::min(tally[1].falseInk.back(), tally[2].falseInk.back()) + 0.5;
        if (c.tinted) {
            ++tintedPages;
            // The same margin applied to the error rate. The last elements belong to this page
            // because the loop above has just added them.
            cerMet += tally[0].cer.back() <= std::min(tally[1].cer.back(), tally[2].cer.back()) + 0.5;
        }
    }
    std::printf("  (columns: %s, %s, %s, %s)\n", names[0], names[1], names[2], names[3]);
    std::printf("  %-18s %14s %14s %12s %14s %14s\n", "", "false ink mean", "false ink max", "kept min",
                "CER tinted mean", "CER tinted max");
    // Each figure is summarised by its bad end: the largest false ink and error, but the smallest
    // share of ink kept.
    for (int k = 0; k < 4; ++k)
        std::printf("  %-18s %14.2f %14.2f %12.1f %14.2f %14.2f\n", names[k], Mean(tally[k].falseInk),
                    Max(tally[k].falseInk), Min(tally[k].kept), Mean(tally[k].cer), Max(tally[k].cer));
    std::printf(
        "  lThreshold within 0.5 points of the better of Sauvola and -lat: false ink on %d of %zu pages, CER "
        "on %d of %d tinted pages\n\n",
        falseInkMet, std::size(kShaded), cerMet, tintedPages);
    return true;
}

// Filled in main before the benchmarks start; the three timed functions below all work on it.
Page g_a4;

// The time covers all of OurThreshold, so clearing the output and inverting its bits count along
// with the library call. The vector lives outside the loop, so its storage is allocated once and
// then reused.
void BM_lThreshold(benchmark::State& state) {
    std::vector<uint8_t> bits;
    for (auto _ : state) {
        if (!OurThreshold(g_a4, &bits)) state.SkipWithError("lThreshold failed");
        benchmark::DoNotOptimize(bits.data());
    }
}

// The same measurement as BM_lThreshold with the mode changed to 10, so the two times can be
// compared directly.
void BM_lThresholdMode10(benchmark::State& state) {
    std::vector<uint8_t> bits;
    for (auto _ : state) {
        if (!OurThreshold(g_a4, &bits, 10)) state.SkipWithError("lThreshold mode 10 failed");
        benchmark::DoNotOptimize(bits.data());
    }
}

// SauvolaPage writes into a buffer it does not size, so the full size is set here. The time
// includes packing the page into a PIX, the reduction to gray and copying the bits out, not just
// pixSauvolaBinarize.
void BM_Sauvola(benchmark::State& state) {
    std::vector<uint8_t> bits(size_t((g_a4.width + 7) / 8) * size_t(g_a4.height));
    for (auto _ : state) {
        if (SauvolaPage(g_a4.rgb.data(), g_a4.width, g_a4.height, 3, kSauvolaWindow, kSauvolaFactor,
                        bits.data()) != 0) {
            state.SkipWithError("pixSauvolaBinarize failed");
        }
        benchmark::DoNotOptimize(bits.data());
    }
}

// The statistic gets one value from each of the three repetitions, and each value is the mean of
// three iterations. The registrations below use the same settings to keep the ratios fair. Main
// looks the results up by function name, so a renamed function needs its string there changed too.
BENCHMARK(BM_lThreshold)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_lThresholdMode10)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_Sauvola)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ComputeStatistics("min", Fastest);

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "threshold-bench";
    std::filesystem::create_directories(dir);
    // The fixed seed makes the draws repeat from run to run. They come from one sequence, so an
    // added or removed draw changes the pages that follow it.
    std::mt19937 gen(36);
    const char* fonts[] = {"DejaVuSans", "DejaVuSerif"};
    Rates ours, region, magick, sauvola, opencv;
    Rates tintOurs, tintRegion, tintMagick, tintSauvola, tintOpencv;
    // Indexes 0 to 49 are the plain pages and 50 to 69 the tinted ones, and the two groups go to
    // separate tallies. The size cycles through 8 to 12 points.
    for (int i = 0; i < kPages + kTintedPages; ++i) {
        const bool tinted = i >= kPages;
        const int pt = 8 + i % 5;
        // Even pages: light falling off down the page, the paper from about 215 at the top to 100 at the
        // foot; odd pages: coloured paper. Gray ink on both.
        const int ink = 30 + int(gen() % 51);
        std::string paper;
        // The ranges are 190 to 240 at the top and 80 to 120 at the foot for shaded pages, and 150
        // to 239 a channel for coloured paper. Tinted pages draw these values too and then replace
        // the string, but the draws still move the generator on.
        if (i % 2 == 0) {
            paper =
                "shade=" + std::to_string(190 + int(gen() % 51)) + "," + std::to_string(80 + int(gen() % 41));
        } else {
            paper = "paper=" + std::to_string(150 + int(gen() % 90)) + "," +
                    std::to_string(150 + int(gen() % 90)) + "," + std::to_string(150 + int(gen() % 90));
        }
        const std::string page = (dir / ("p" + std::to_string(i) + ".ppm")).string();
        // Overwrites the paper chosen above. The width of the first block is put together as text:
        // "1." and a digit from 5 to 9 give 1.5 to 1.9.
        if (tinted) {
            // Black text over two tinted blocks and a band on white paper.
            paper = "block=0.2x0.3,1." + std::to_string(5 + int(gen() % 5)) + "x0.8," +
                    std::to_string(150 + int(gen() % 60)) + " block=2.2x1.2,1.5x0.9," +
                    std::to_string(160 + int(gen() % 60)) +
                    " tintband=" + std::to_string(gen() % 2 == 0 ? 0.6 : 1.6) + ",0.5," +
                    std::to_string(170 + int(gen() % 50)) + "," + std::to_string(170 + int(gen() % 50)) +
                    "," + std::to_string(200 + int(gen() % 40));
        }
        // The font changes after each pair of pages, so both fonts meet the even and the odd kind
        // of paper: pages 0 and 1 are sans, 2 and 3 serif. The noise is 3 to 8, and the seed
        // differs for each page.
        const std::string kw = "dpi=300 size=4x2.5 doc=4x2.5 offset=0x0 text=latin lines=8 margin=0.3 font=" +
                               std::string(fonts[(i / 2) % 2]) + ":" + std::to_string(pt) + " " + paper +
                               " ink=" + std::to_string(ink) + " noise=" + std::to_string(3 + gen() % 6) +
                               " jpeg=75 mode=rgb8 seed=" + std::to_string(i + 1);
        // The generator's messages are discarded, so a page that was not written shows up when
        // ReadPpm tries to open it.
        RunCommand(std::string(SYNTH_PAGE) + " " + kw + " --out " + page + " >/dev/null 2>&1");
        Page p;
        if (!ReadPpm(page, &p)) {
            std::fprintf(stderr, "cannot read %s\n", page.c_str());
            return 1;
        }
        // The known text lies beside the page under the same name with .json added.
        const std::string truth = TruthText(page + ".json");
        // The variable is set for this one command and holds Tesseract to a single thread. The
        // lone dash in the tail sends the text to standard output, where Output collects it, and
        // --psm 6 treats the page as one uniform block of text.
        const std::string tess = std::string("OMP_THREAD_LIMIT=1 ") + TESSERACT + " ";
        const std::string tail = " - --psm 6 2>/dev/null";
        std::vector<uint8_t> bits;
        const std::string ourPng = (dir / "ours.png").string();
        const std::string regionPng = (dir / "region.png").string();
        const std::string sauvolaPng = (dir / "sauvola.png").string();
        const std::string magickPng = (dir / "magick.png").string();
        const std::string opencvPgm = (dir / "opencv.pgm").string();
        // The bits buffer is shared by the next three binarisations, so each result has to be
        // saved as a PNG before the next one overwrites it.
        if (!OurThreshold(p, &bits) ||
            WriteBitsPng(bits.data(), p.width, p.height, (p.width + 7) / 8, ourPng.c_str()) != 0) {
            std::fprintf(stderr, "lThreshold failed on %s\n", page.c_str());
            return 1;
        }
        if (!OurThreshold(p, &bits, 10) ||
            WriteBitsPng(bits.data(), p.width, p.height, (p.width + 7) / 8, regionPng.c_str()) != 0) {
            std::fprintf(stderr, "lThreshold mode 10 failed on %s\n", page.c_str());
            return 1;
        }
        // SauvolaPage needs a buffer that already has the right size. The OurThreshold calls
        // before it left one, with the same row length and height.
        if (SauvolaPage(p.rgb.data(), p.width, p.height, 3, kSauvolaWindow, kSauvolaFactor, bits.data()) !=
                0 ||
            WriteBitsPng(bits.data(), p.width, p.height, (p.width + 7) / 8, sauvolaPng.c_str()) != 0) {
            std::fprintf(stderr, "Sauvola failed on %s\n", page.c_str());
            return 1;
        }
        RunCommand(std::string(IMAGEMAGICK_CONVERT) + " " + page + " -colorspace gray -threshold 50% " +
                   magickPng);
        OpenCvAdaptive(shaded::Window(kDpi), 1, page, opencvPgm);
        // The references pick the tally for this page's group, so the code below is the same for
        // plain and tinted pages.
        Rates& o = tinted ? tintOurs : ours;
        Rates& r = tinted ? tintRegion : region;
        Rates& s = tinted ? tintSauvola : sauvola;
        Rates& m = tinted ? tintMagick : magick;
        Rates& c = tinted ? tintOpencv : opencv;
        // All five outputs are read with the same Tesseract options and compared with the same
        // text, so a difference in error comes from the binarisation.
        o.v.push_back(texterror::ErrorRate(Output(tess + ourPng + tail), truth));
        r.v.push_back(texterror::ErrorRate(Output(tess + regionPng + tail), truth));
        s.v.push_back(texterror::ErrorRate(Output(tess + sauvolaPng + tail), truth));
        m.v.push_back(texterror::ErrorRate(Output(tess + magickPng + tail), truth));
        c.v.push_back(texterror::ErrorRate(Output(tess + opencvPgm + tail), truth));
        std::printf(
            "page %2d %s%s %2d pt, %zu characters: CER lThreshold %.4f  mode 10 %.4f  -threshold 50%% %.4f  "
            "Sauvola %.4f  OpenCV %.4f\n",
            i + 1, tinted ? "tinted " : "", fonts[(i / 2) % 2], pt, truth.size(), o.v.back(), r.v.back(),
            m.v.back(), s.v.back(), c.v.back());
    }
    std::printf("\nTesseract character error rate on %d pages of text over tinted blocks (median / P95):\n",
                kTintedPages);
    std::printf("  lThreshold (dynamic threshold)  %.4f / %.4f\n", tintOurs.At(0.5), tintOurs.At(0.95));
    std::printf("  lThreshold BW.Mode 10           %.4f / %.4f\n", tintRegion.At(0.5), tintRegion.At(0.95));
    std::printf("  ImageMagick -threshold 50%%      %.4f / %.4f\n", tintMagick.At(0.5), tintMagick.At(0.95));
    std::printf("  Leptonica pixSauvolaBinarize    %.4f / %.4f\n", tintSauvola.At(0.5), tintSauvola.At(0.95));
    std::printf("  OpenCV adaptiveThreshold        %.4f / %.4f\n", tintOpencv.At(0.5), tintOpencv.At(0.95));
    std::printf("\nTesseract character error rate on %d pages (median / P95):\n", kPages);
    std::printf("  lThreshold (dynamic threshold)  %.4f / %.4f\n", ours.At(0.5), ours.At(0.95));
    std::printf("  lThreshold BW.Mode 10           %.4f / %.4f\n", region.At(0.5), region.At(0.95));
    std::printf("  ImageMagick -threshold 50%%      %.4f / %.4f\n", magick.At(0.5), magick.At(0.95));
    std::printf("  Leptonica pixSauvolaBinarize    %.4f / %.4f\n", sauvola.At(0.5), sauvola.At(0.95));
    std::printf("  OpenCV adaptiveThreshold        %.4f / %.4f\n\n", opencv.At(0.5), opencv.At(0.95));
    // This early return, like the ones above, leaves the working folder in place with its last
    // pages.
    if (!ShadedSection(dir)) return 1;

    // The timed page is made and loaded before the benchmarks run, so rendering and file reading
    // stay out of their times.
    const std::string a4 = (dir / "a4.ppm").string();
    RunCommand(std::string(SYNTH_PAGE) +
               " dpi=300 size=a4 doc=a4 offset=0x0 text=latin lines=60 margin=0.8 "
               "paper=235,225,200 shade=225,185 noise=4 jpeg=75 mode=rgb8 seed=7 --out " +
               a4 + " >/dev/null 2>&1");
    if (!ReadPpm(a4, &g_a4)) return 1;
    // The peer is timed in its own process, as the fastest of nine single runs. The library's own
    // figures are means of three iterations, so the two are not taken in quite the same way.
    const double opencvMs = OpenCvAdaptive(shaded::Window(kDpi), 9, a4, (dir / "a4.pgm").string());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The times are found by the registered names. The checks for a value above 0 below print a
    // ratio of 0.00 when a peer has no time, instead of dividing by zero.
    const double ourMs = reporter.Time("BM_lThreshold");
    const double regionMs = reporter.Time("BM_lThresholdMode10");
    const double theirMs = reporter.Time("BM_Sauvola");
    std::printf(
        "\nA4 300 dpi colour page: lThreshold %.1f ms, BW.Mode 10 %.1f ms, pixSauvolaBinarize %.1f ms, "
        "ratios %.2f and %.2f; OpenCV adaptiveThreshold (gray conversion included) %.1f ms, ratios %.2f and "
        "%.2f\n",
        ourMs, regionMs, theirMs, theirMs > 0 ? ourMs / theirMs : 0.0, theirMs > 0 ? regionMs / theirMs : 0.0,
        opencvMs, opencvMs > 0 ? ourMs / opencvMs : 0.0, opencvMs > 0 ? regionMs / opencvMs : 0.0);
    std::filesystem::remove_all(dir);
    return 0;
}
