// Gray rendering against ImageMagick on 30 synthetic documents and 30 synthetic photographs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BenchCommand.h"
#include "grayquality/GrayQuality.h"

namespace {

using Clock = std::chrono::steady_clock;

// Gives fractions of a millisecond. The steady clock does not jump when the system time is set, so
// a later point never yields a negative time.
double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Rows lie one after another without padding, so pixel (x, y) is px[y * w + x] and px holds w * h
// bytes. The PGM functions and the generators build on this layout.
struct Gray {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
};

void WritePgm(const Gray& g, const std::string& path) {
    std::ofstream f(path, std::ios::binary);
    // The maximum of 255 tells the reader that samples are one byte wide, so the pixels can follow
    // as they lie in memory.
    f << "P5\n" << g.w << " " << g.h << "\n255\n";
    f.write(reinterpret_cast<const char*>(g.px.data()), static_cast<std::streamsize>(g.px.size()));
}

// Expects a binary PGM with one byte per sample. If the file cannot be opened, the sizes stay 0
// and the result has no pixels.
Gray ReadPgm(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    Gray g;
    f >> magic >> g.w >> g.h >> maxval;
    // The formatted reads stop right after the maximum value. This takes the one whitespace byte
    // that ends the header; without it the picture would shift by one pixel.
    f.get();
    g.px.resize(static_cast<size_t>(g.w) * g.h);
    f.read(reinterpret_cast<char*>(g.px.data()), static_cast<std::streamsize>(g.px.size()));
    return g;
}

// A document: text lines of ink on paper with noise and slow shading; the mask marks ink.
Gray Document(int w, int h, std::mt19937& rng, std::vector<uint8_t>* ink) {
    Gray g{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h)};
    ink->assign(g.px.size(), 0);
    // The draws give ink of 20 to 80, paper of 190 to 240, a noise deviation of 1 to 3 and a shade
    // of 0 to 8. The heading that main prints quotes the first two ranges, so change them
    // together.
    const int inkLevel = 20 + static_cast<int>(rng() % 61);
    const int paper = 190 + static_cast<int>(rng() % 51);
    std::normal_distribution<double> noise(0.0, 1.0 + rng() % 3);
    const double shade = static_cast<double>(rng() % 9);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Text takes 12 of every 36 rows and 15 of every 20 columns, within margins of a tenth
            // of the page. At 1240 x 1754 the first text line covers rows 180 to 191, since 180 /
            // 12 = 15 is divisible by 3.
            const bool text = y > h / 10 && y < h * 9 / 10 && (y / 12) % 3 == 0 && (x / 5) % 4 != 3 &&
                              x > w / 10 && x < w * 9 / 10;
            // Shading darkens the paper from left to right and leaves the ink level alone: with a
            // shade of 8, paper at mid-width is 4 levels darker.
            const double level = (text ? inkLevel : paper - shade * x / w) + noise(rng);
            // Noise can push a level outside 0 to 255, and converting such a double to uint8_t is
            // undefined, so the clamp has to come first.
            g.px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::clamp(level, 0.0, 255.0));
            (*ink)[static_cast<size_t>(y) * w + x] = text ? 1 : 0;
        }
    }
    return g;
}

// Mean absolute error of paper against 255 and of ink against 0.
std::pair<double, double> DocumentError(const Gray& g, const std::vector<uint8_t>& ink) {
    double paper = 0, text = 0;
    size_t np = 0, nt = 0;
    for (size_t k = 0; k < g.px.size(); ++k) {
        if (ink[k]) {
            text += g.px[k];
            ++nt;
        } else {
            paper += 255 - g.px[k];
            ++np;
        }
    }
    return {paper / static_cast<double>(np), text / static_cast<double>(nt)};
}

// A photograph: smooth blobs and gradients over the whole tone range.
Gray Photo(int w, int h, std::mt19937& rng) {
    Gray g{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h)};
    struct Blob {
        double x, y, r, a;
    };
    std::vector<Blob> blobs;
    // At a width of 1240 the radii run from 155 to 567 pixels and the strengths from -100 to 99,
    // so blobs both darken and brighten. Values in braces are evaluated from left to right, which
    // keeps the order of the random draws fixed.
    for (int i = 0; i < 8; ++i)
        blobs.push_back({static_cast<double>(rng() % w), static_cast<double>(rng() % h),
                         static_cast<double>(w / 8 + rng() % (w / 3)),
                         static_cast<double>(rng() % 200) - 100});
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The base tone climbs along the diagonal from 30 at the top left to just under 220 at
            // the bottom right.
            double v = 30 + 190.0 * (x + y) / (w + h);
            for (const Blob& b : blobs) {
                // Squared distance in units of the blob's radius: at a distance of r the blob has
                // fallen to 1/e, about 37 %, of its strength.
                const double d2 = ((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y)) / (b.r * b.r);
                v += b.a * std::exp(-d2);
            }
            g.px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    }
    return g;
}

// The generator's tone change: gamma 0.6 and contrast 60 % around the middle.
Gray ToneChange(const Gray& g) {
    uint8_t table[256];
    for (int v = 0; v < 256; ++v) {
        // The exponent 1 / 0.6 is above 1 and darkens the middle tones: 128 becomes about 80.9,
        // and the contrast step then lifts it to 99.7, stored as 99. Black ends at 51 and white at
        // 204, so several input tones share one output and no method can restore the original
        // exactly.
        const double gamma = 255.0 * std::pow(v / 255.0, 1.0 / 0.6);
        table[v] = static_cast<uint8_t>(std::clamp(128.0 + 0.6 * (gamma - 128.0), 0.0, 255.0));
    }
    Gray out = g;
    for (uint8_t& p : out.px) p = table[p];
    return out;
}

// Both pictures must have the same size, as the loop runs over the first one. A constant
// difference of 5 gives a mean square of 25 and about 34.2 dB. Identical pictures would divide by
// zero, so they get a fixed 99.
double Psnr(const Gray& a, const Gray& b) {
    double se = 0;
    for (size_t k = 0; k < a.px.size(); ++k) {
        const double d = static_cast<double>(a.px[k]) - b.px[k];
        se += d * d;
    }
    const double mse = se / static_cast<double>(a.px.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The two file names are the same for each call, so calls must not overlap; the result is read
// into memory before the next call overwrites it. The op string holds the option together with its
// value.
Gray Convert(const Gray& g, const std::string& dir, const std::string& op) {
    const std::string in = dir + "/in.pgm", out = dir + "/out.pgm";
    WritePgm(g, in);
    RunCommand(std::string(IMAGEMAGICK_CONVERT) + " " + in + " " + op + " " + out);
    return ReadPgm(out);
}

// Takes a copy because it sorts. It picks the nearest value without interpolating: for 30 values,
// 0.5 gives index 15 and 0.95 gives index 28. The vector must not be empty, or size() - 1 wraps
// around.
double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace

int main() {
    const std::string dir = (std::filesystem::temp_directory_path() / "gray-quality-bench").string();
    std::filesystem::create_directories(dir);
    // One generator runs through the documents, the photographs and the timing page in turn.
    // Changing the number of documents therefore changes the photographs too.
    std::mt19937 rng(37);
    const int w = 1240, h = 1754;  // A4 at 150 dpi
    const char* docOps[] = {"-contrast-stretch 1%x1%", "-normalize"};
    // The first index is the method in the order of docNames, the second is 0 for paper and 1 for
    // ink.
    double docErr[3][2] = {};
    for (int i = 0; i < 30; ++i) {
        std::vector<uint8_t> ink;
        const Gray page = Document(w, h, rng, &ink);
        Gray ours = page;
        NIDATA ni{};
        ni.InImage.ScanMode = LM_MODE_GRAY;
        ni.InImage.BitsPerPixel = 8;
        ni.InImage.Pixel = static_cast<uint32_t>(w);
        ni.InImage.Line = static_cast<uint32_t>(h);
        ni.OutImage.Gray.BackgroundLevel = 230;
        GrayDocument(page.px.data(), ours.px.data(), &ni, 100, 100, 100, 100);
        const Gray results[3] = {ours, Convert(page, dir, docOps[0]), Convert(page, dir, docOps[1])};
        for (int k = 0; k < 3; ++k) {
            const auto [paper, text] = DocumentError(results[k], ink);
            // Dividing each page's error by 30 while adding makes the sum a mean, so the 30 must
            // follow the loop count.
            docErr[k][0] += paper / 30;
            docErr[k][1] += text / 30;
        }
    }
    std::printf(
        "GrayDocument on 30 documents (ink 20-80, paper 190-240, noise, shading): mean absolute error\n");
    const char* docNames[] = {"GrayDocument", "-contrast-stretch 1%x1%", "-normalize"};
    for (int k = 0; k < 3; ++k)
        std::printf("  %-24s paper %6.2f  ink %6.2f\n", docNames[k], docErr[k][0], docErr[k][1]);

    const char* photoOps[] = {"-auto-level", "-auto-gamma"};
    // The four lists follow the order of photoNames. The last one scores the changed picture
    // untouched, the baseline that a correction has to beat.
    std::vector<double> psnr[4];
    for (int i = 0; i < 30; ++i) {
        const Gray original = Photo(w, h, rng);
        const Gray changed = ToneChange(original);
        Gray ours = changed;
        PhotoGray(changed.px.data(), ours.px.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h));
        psnr[0].push_back(Psnr(ours, original));
        psnr[1].push_back(Psnr(Convert(changed, dir, photoOps[0]), original));
        psnr[2].push_back(Psnr(Convert(changed, dir, photoOps[1]), original));
        psnr[3].push_back(Psnr(changed, original));
    }
    std::printf(
        "PhotoGray on 30 photographs after gamma 0.6 and contrast 60 %%: PSNR against the original (dB)\n");
    const char* photoNames[] = {"PhotoGray", "-auto-level", "-auto-gamma", "unchanged"};
    // A higher PSNR is better, so P95 shows the upper end of the results, near the best
    // photographs, and not the bad cases.
    for (int k = 0; k < 4; ++k)
        std::printf("  %-12s median %6.2f  P95 %6.2f\n", photoNames[k], Quantile(psnr[k], 0.5),
                    Quantile(psnr[k], 0.95));

    // ms per A4 page at 300 dpi.
    std::vector<uint8_t> ink;
    const Gray a4 = Document(2480, 3508, rng, &ink);
    Gray out = a4;
    NIDATA ni{};
    ni.InImage.ScanMode = LM_MODE_GRAY;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.Pixel = 2480;
    ni.InImage.Line = 3508;
    ni.OutImage.Gray.BackgroundLevel = 230;
    auto t = Clock::now();
    for (int i = 0; i < 5; ++i) GrayDocument(a4.px.data(), out.px.data(), &ni, 100, 100, 100, 100);
    const double docMs = Ms(t, Clock::now()) / 5;
    t = Clock::now();
    // PhotoGray is timed on the document page as well, which gives both functions the same input.
    // Each figure is the mean of five calls on pictures in memory.
    for (int i = 0; i < 5; ++i) PhotoGray(a4.px.data(), out.px.data(), 2480, 3508);
    const double photoMs = Ms(t, Clock::now()) / 5;
    std::printf("ms per A4 page at 300 dpi: GrayDocument %.1f, PhotoGray %.1f", docMs, photoMs);
    for (const char* op : {"-contrast-stretch 1%x1%", "-normalize", "-auto-level", "-auto-gamma"}) {
        t = Clock::now();
        // One run per option, and the time covers writing the page, the command and reading the
        // result back, hence the remark in the output.
        Convert(a4, dir, op);
        std::printf(", convert %s %.1f (with file I/O)", op, Ms(t, Clock::now()));
    }
    std::printf("\n");
    std::filesystem::remove_all(dir);
    return 0;
}
