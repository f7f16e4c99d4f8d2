// Automatic colour detection against ImageMagick's mean saturation on 100 synthetic pages (50 colour, 50
// gray with chroma noise and a JPEG round trip), and the blur worker's speed against OpenCV.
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
#include "colour/Colour.h"
#include "filter/FFilter.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kW = 1240, kH = 1754;  // A4 at 150 dpi

struct Page {
    std::vector<uint8_t> rgb = std::vector<uint8_t>(size_t(kW) * kH * 3);
    bool colour = false;
    // Clips the rectangle to the page, so callers may pass one that overhangs an edge. The colour
    // values are cast to bytes without clamping and must already lie in 0..255.
    void Fill(int x0, int y0, int w, int h, int r, int g, int b) {
        for (int y = std::max(0, y0); y < std::min(kH, y0 + h); ++y)
            for (int x = std::max(0, x0); x < std::min(kW, x0 + w); ++x) {
                uint8_t* p = &rgb[(size_t(y) * kW + x) * 3];
                p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b);
            }
    }
};

std::string Tool(const char* path) {
    return path;
}

void WritePpm(const std::vector<uint8_t>& rgb, const std::string& path) {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << kW << " " << kH << "\n255\n";
    f.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
}

std::vector<uint8_t> ReadPpm(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    f >> magic >> w >> h >> maxval;
    // Exactly one whitespace byte separates the maximum value from the pixels. A formatted read
    // here could swallow pixel bytes that happen to look like whitespace.
    f.get();
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    f.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    return rgb;
}

// A text page: paper, text-like strokes, then the page's own colour content; chroma noise and JPEG at q75.
Page MakePage(int index, std::mt19937& rng, const std::string& folder) {
    Page page;
    // Even indices are the colour pages, which gives 50 of each class. All pages draw from one
    // generator, so adding, removing or reordering a draw changes every later page too.
    page.colour = index % 2 == 0;
    // Paper lies in 215..249, with blue up to 3 levels lower, so even gray pages may have a slight
    // tint. The cast to int comes before the arithmetic to keep it signed.
    const int paper = 215 + int(rng() % 35);
    page.Fill(0, 0, kW, kH, paper, paper, paper - int(rng() % 4));
    for (int y = 120; y < kH - 150; y += 34)
        for (int x = 110; x < kW - 110; x += 9 + int(rng() % 5))
            page.Fill(x, y, 3 + int(rng() % 3), 14, 25, 25, 25);
    if (page.colour) {
        // Indices 0, 2, 4, 6, 8 give kinds 0 to 4 and index 10 starts again, so each kind occurs
        // ten times. main repeats this formula to book a miss under the right kind.
        const int kind = (index / 2) % 5;
        const int r = 120 + int(rng() % 130), g = int(rng() % 90), b = int(rng() % 200);
        switch (kind) {
            case 0:  // a stamp 1 cm square (59 px at 150 dpi) or larger
                page.Fill(700, 200, 59 + int(rng() % 60), 59 + int(rng() % 60), r, g, b);
                break;
            case 1:  // a coloured line 2 pixels high
                page.Fill(150, 900, 900, 2, g, b, r);
                break;
            case 2:  // a photo block
                for (int y = 300; y < 900; ++y)
                    for (int x = 200; x < 1000; ++x)
                        page.Fill(x, y, 1, 1, (x * 255) / 1240, (y * 200) / 1754, 255 - (x + y) / 10);
                break;
            case 3:  // a line of coloured text
                // Row 154 is the second text row (120 + 34), so the coloured strokes lie among the
                // black ones already there.
                for (int x = 110; x < 800; x += 11) page.Fill(x, 154, 4, 14, 30, 40, 190);
                break;
            default:  // light coloured paper
                // Repaints the whole page, which wipes out the strokes drawn above; the next line
                // puts dark bars in their place.
                page.Fill(0, 0, kW, kH, 250, 235, 170);
                for (int y = 120; y < kH - 150; y += 34) page.Fill(110, y, kW - 220, 3, 25, 25, 25);
        }
    }
    // Each channel gets its own draw, so a neutral 25, 25, 25 may become 22, 28, 25. That gives
    // gray pages false saturation, which a detector has to tolerate.
    std::normal_distribution<double> chroma(0.0, 3.0);
    for (size_t i = 0; i < page.rgb.size(); ++i)
        page.rgb[i] = uint8_t(std::clamp(page.rgb[i] + chroma(rng), 0.0, 255.0));
    // The names are the same for every page. main measures page.ppm again with ImageMagick, so
    // that has to happen before the next page is made.
    const std::string raw = folder + "/raw.ppm", jpg = folder + "/page.jpg", back = folder + "/page.ppm";
    WritePpm(page.rgb, raw);
    RunCommand(Tool(CJPEG) + " -quality 75 -outfile " + jpg + " " + raw);
    RunCommand(Tool(DJPEG) + " -pnm -outfile " + back + " " + jpg);
    // The page takes the decoded pixels, so AutoColor and ImageMagick judge the same image, JPEG
    // errors included.
    page.rgb = ReadPpm(back);
    return page;
}

// In the HSL colour space the second channel, addressed as g, holds the saturation, so its mean is
// the figure wanted. A mean can't be negative, which leaves -1 free to mark a failed command; that
// ends the program.
double MeanSaturation(const std::string& path) {
    const std::string command =
        Tool(IMAGEMAGICK_CONVERT) + " " + path + " -colorspace HSL -format %[fx:mean.g] info:";
    FILE* p = popen(command.c_str(), "r");
    double value = -1;
    if (p == nullptr || std::fscanf(p, "%lf", &value) != 1) value = -1;
    if (p != nullptr) pclose(p);
    if (value < 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return value;
}

// Accuracy of the best cut "colour when above t" over the values.
double BestCut(const std::vector<std::pair<double, bool>>& values, double* cut) {
    double best = 0;
    // Each measured value is tried as the threshold. With gray pages at 0.1 and 0.2 and colour
    // pages at 0.3 and 0.5, t = 0.2 sorts all four correctly and gives 1.0. On a tie the first cut
    // found stays.
    for (const auto& [t, unused] : values) {
        (void)unused;
        int right = 0;
        for (const auto& [v, colour] : values) right += (v > t) == colour ? 1 : 0;
        const double a = double(right) / values.size();
        if (a > best) best = a, *cut = t;
    }
    return best;
}

}  // namespace

int main() {
    if (std::string(IMAGEMAGICK_CONVERT).empty() || std::string(CJPEG).empty() ||
        std::string(OPENCV_PYTHON).empty()) {
        std::fprintf(stderr, "ImageMagick, cjpeg/djpeg or the OpenCV interpreter is missing\n");
        return 1;
    }
    const std::string folder = std::filesystem::temp_directory_path() / "colour_detection_bench";
    std::filesystem::create_directories(folder);
    // The fixed seed makes the generator deliver the same sequence in every run.
    std::mt19937 rng(38);
    int ours = 0;
    double ourMs = 0;
    std::vector<std::pair<double, bool>> saturation;
    int missed[5] = {}, falseColour = 0;
    for (int i = 0; i < 100; ++i) {
        const Page page = MakePage(i, rng, folder);
        NIDATA ni{};
        ni.InImage.ScanMode = LM_MODE_RGB, ni.InImage.BitsPerPixel = 24, ni.InImage.SamplePerPixel = 3;
        // Rows are packed without padding: 1240 * 3 = 3720 bytes. This has to match the layout
        // that ReadPpm returns.
        ni.InImage.Pixel = kW, ni.InImage.Line = kH, ni.InImage.BytesPerLine = kW * 3;
        ni.InImage.XRes = ni.InImage.YRes = 150;
        long status = 0;
        // Only the detector call lies between the clock readings; making the page and running
        // ImageMagick stay out of the time.
        const auto t0 = Clock::now();
        AutoColor(page.rgb.data(), nullptr, &ni, 37, &status);
        ourMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const bool saidColour = status == SS_COLOR;
        ours += saidColour == page.colour ? 1 : 0;
        if (page.colour && !saidColour) ++missed[(i / 2) % 5];
        if (!page.colour && saidColour) ++falseColour;
        saturation.push_back({MeanSaturation(folder + "/page.ppm"), page.colour});
    }
    double cut = 0;
    const double theirs = BestCut(saturation, &cut);
    std::printf("colour detection, 100 pages (50 colour, 50 gray with chroma noise 3 and JPEG q75):\n");
    std::printf(
        "  AutoColor T 37: accuracy %.2f (colour missed: stamp %d, 2 px line %d, photo %d, coloured text %d, "
        "coloured paper %d; gray called colour %d), %.1f ms a page\n",
        ours / 100.0, missed[0], missed[1], missed[2], missed[3], missed[4], falseColour, ourMs / 100);
    std::printf("  ImageMagick mean HSL saturation at its best cut %.4f: accuracy %.2f\n", cut, theirs);

    // Blur speed: A4 at 300 dpi, radius 3 (7 x 7 taps).
    const int w = 2480, h = 3508;
    std::vector<uint8_t> gray(size_t(w) * h), out(gray.size());
    // Takes bits 24 to 31 of a multiplicative hash as a repeatable, noise-like pattern: i = 1
    // gives 158 and i = 2 gives 60.
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = uint8_t((i * 2654435761u) >> 24);
    // The fastest of five runs counts, which keeps interruptions by other processes out of the
    // figure.
    double best = 1e9;
    for (int k = 0; k < 5; ++k) {
        const auto t0 = Clock::now();
        LMFBlur_8u_C1(gray.data(), out.data(), 0, 8, 1, w, h, w, w, 2, 3, 100);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    {
        // The enclosing block closes the stream, so the image is fully written before the other
        // process opens it.
        std::ofstream f(folder + "/blur.pgm", std::ios::binary);
        f << "P5\n" << w << " " << h << "\n255\n";
        f.write(reinterpret_cast<const char*>(gray.data()), static_cast<std::streamsize>(gray.size()));
    }
    const std::string command = Tool(OPENCV_PYTHON) + " " + OPENCV_PEER + " " + folder + "/blur.pgm 7 5";
    FILE* p = popen(command.c_str(), "r");
    // A peer that can't be run or prints no number leaves -1, and its speed and the ratio are then
    // printed as 0 instead of failing the bench.
    double peer = -1;
    if (p == nullptr || std::fscanf(p, "%lf", &peer) != 1) peer = -1;
    if (p != nullptr) pclose(p);
    // 2480 * 3508 pixels are about 8.7 MPix. The ratio printed below is peer time over own time,
    // so above 1 means that LMFBlur_8u_C1 is faster.
    const double mpix = double(w) * h / 1e6;
    std::printf(
        "blur of an A4 300 dpi gray page, 7 x 7: LMFBlur_8u_C1 %.1f MPix/s, OpenCV GaussianBlur %.1f MPix/s "
        "(one thread), ratio %.3f\n",
        mpix / best, peer > 0 ? mpix / peer : 0.0, peer > 0 ? peer / best : 0.0);
    std::filesystem::remove_all(folder);
    return 0;
}
