// Blur, sharpen and unsharp mask (fBlur, fSharpen, fUnsharpMask) on generated A4 pages at 300 dpi, gray and
// colour, at levels 1, 8 and 15: PSNR of ours against ImageMagick's -blur, -sharpen and -unsharp at the
// Gaussian matching our kernel, and against OpenCV (filter2D with our taps, GaussianBlur) running our blend
// rule, with the time ratio to each in the same run. ImageMagick's time is its command with the operation
// less the same command without it (reading and writing the page); OpenCV's leaves file access out.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CropBenchImage.h"
#include "PnmFiles.h"
#include "core/Memory.h"
#include "filter/FFilter.h"

namespace {

using cropbench::Image;

constexpr int kLevels[] = {1, 8, 15};
// These names choose the branch in Ours and MagickOperation, where any name other than the first
// two means unsharp mask. They are also part of the peer's timing tags and file names, so a change
// here must be made there too.
constexpr const char* kFilters[] = {"blur", "sharpen", "unsharp"};

// Pools the samples of all channels into one mean squared error against a peak of 255. If every
// sample is off by one, the mean is 1 and the result 48.13 dB.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Pages of different size, or empty ones, give NAN, which shows in the table and keeps the
    // loop within both buffers.
    if (a.size() != b.size() || a.empty()) return NAN;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    // Equal pages would divide by zero below, so they are reported as infinite.
    if (sum == 0) return INFINITY;
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

// Our filter of the page at `level`; its seconds in *seconds (fastest of three).
std::vector<uint8_t> Ours(const Image& page, const std::string& name, int level, double* seconds) {
    // Rows are packed without padding, so the stride is simply width times channels.
    const long bits = long(page.channels) * 8, stride = long(page.width * page.channels);
    std::vector<uint8_t> out(page.px.size());
    *seconds = INFINITY;
    for (int run = 0; run < 3; ++run) {
        // The filter gets the address of a pointer to our own buffer, set anew for each run; the
        // result is taken from that buffer after the last run.
        void* dst = out.data();
        long status = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const long seq = page.channels == 3 ? 1 : 0;
        long r = 0;
        if (name == "blur") {
            r = fBlur(page.px.data(), &dst, bits, seq, long(page.width), long(page.height), stride, 300, 300,
                      uint8_t(level), &status);
        } else if (name == "sharpen") {
            r = fSharpen(page.px.data(), &dst, bits, seq, long(page.width), long(page.height), stride, 300,
                         300, uint8_t(level), &status);
        } else {
            r = fUnsharpMask(page.px.data(), &dst, bits, seq, long(page.width), long(page.height), stride,
                             300, 300, uint8_t(level), &status);
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // A failed filter ends the whole bench, so no row is printed from a partly filled page.
        if (r != 0) {
            std::fprintf(stderr, "%s level %d failed: %ld\n", name.c_str(), level, r);
            std::exit(1);
        }
        *seconds = std::min(*seconds, s);
    }
    return out;
}

// The Gaussian whose variance matches our radius-4 smooth kernel (300 dpi), from its taps.
double MatchingSigma(const std::vector<int32_t>& taps, int side) {
    // Takes the second moment along x only, which stands for both axes as long as the kernel is
    // symmetric. Dividing by the sum removes the scale of the integer taps. For taps 1 2 1 / 2 4 2
    // / 1 2 1 the sum is 16 and the moment 8, so sigma is the root of 0.5, about 0.707.
    double sum = 0, second = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // The centre is found by integer division, so the side must be odd: 9 gives 4, with
            // four taps on either side.
            const double d = x - side / 2;
            sum += taps[size_t(y * side + x)];
            second += taps[size_t(y * side + x)] * d * d;
        }
    return std::sqrt(second / sum);
}

// ImageMagick's operation for our filter at `level` with the matching sigma.
std::string MagickOperation(const std::string& name, int level, double sigma) {
    // Radius 0 leaves the kernel size to ImageMagick, which derives it from sigma. Blur and
    // sharpen ignore the level, so for them only our side changes from row to row.
    char op[128];
    if (name == "blur") {
        std::snprintf(op, sizeof op, "-blur 0x%.3f", sigma);
    } else if (name == "sharpen") {
        std::snprintf(op, sizeof op, "-sharpen 0x%.3f", sigma);
    } else {
        // The threshold is worked out in whole gray steps and divided by 255, as ImageMagick takes
        // a fraction of full range. Integer division makes it 27, 15 and 3 steps at levels 1, 8
        // and 15, or 0.1059, 0.0588 and 0.0118.
        std::snprintf(op, sizeof op, "-unsharp 0x%.3f+0.8+%.4f", sigma, (28 - 5 * level / 3) / 255.0);
    }
    return op;
}

// Takes the faster of two runs of the whole process, file access included; main subtracts the
// plain copy to leave the operation. A failing command ends the bench.
double Seconds(const std::string& command) {
    double best = INFINITY;
    for (int run = 0; run < 2; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        std::string ignored;
        if (!cropbench::Output(command, &ignored)) {
            std::fprintf(stderr, "failed: %s\n", command.c_str());
            std::exit(1);
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Hands back the samples without the dimensions, so a page of another size is noticed only through
// the length check in Psnr.
std::vector<uint8_t> Read(const std::string& path) {
    Image im;
    if (!cropbench::ReadPnm(path, &im)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return im.px;
}

}  // namespace

int main() {
    if (std::string(IMAGEMAGICK_CONVERT).empty() || std::string(DEBIAN_PYTHON3).empty()) {
        std::fprintf(stderr, "ImageMagick or python3 missing\n");
        return 1;
    }
    // The process id keeps runs at the same time out of each other's files and lets the end remove
    // the whole directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("filters_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Room for a kernel of up to 15 x 15 before its size is known; the vector is cut to the
    // reported count afterwards. MatchingSigma then reads side x side taps, so the count must
    // cover that many.
    std::vector<int32_t> taps(225);
    int32_t side = 0, height = 0, count = 0;
    fGetFixedFilter(taps.data(), &side, &height, &count, 2, fFilterRadius(300, 300), 12);
    taps.resize(size_t(count));
    const double sigma = MatchingSigma(taps, side);
    {
        // The side comes first, then the taps row by row, all on one line. The file is closed
        // before the peer starts, since buffered text would not be on disk yet.
        FILE* f = std::fopen((dir / "taps.txt").c_str(), "w");
        std::fprintf(f, "%d", side);
        for (int32_t t : taps) std::fprintf(f, " %d", t);
        std::fclose(f);
    }
    std::printf("kernel %d x %d, matching sigma %.3f\n", side, side, sigma);
    std::printf("%-6s %-8s %5s %9s %9s %9s %9s %9s %9s %9s\n", "page", "filter", "level", "ours ms",
                "PSNR IM", "IM/ours", "PSNR cvT", "cvT/ours", "PSNR cvG", "cvG/ours");
    for (bool colour : {false, true}) {
        Image page;
        // At 300 dpi the size comes to 2480 x 3508 pixels, and a document of the same size at
        // offset 0 covers the whole page.
        const std::vector<std::string> keywords = {"size=8.26667x11.69333",
                                                   "dpi=300",
                                                   colour ? "mode=rgb8" : "mode=gray8",
                                                   "background=0",
                                                   "paper=238",
                                                   "doc=8.26667x11.69333",
                                                   "offset=0x0",
                                                   "text=latin",
                                                   "photo=1x1,3x2.5",
                                                   "papernoise=3",
                                                   "title=1"};
        if (!cropbench::Render(keywords, &page)) return 1;
        const std::string in = (dir / (colour ? "page.ppm" : "page.pgm")).string();
        cropbench::WritePnm(in, page);
        const std::string convert = std::string(IMAGEMAGICK_CONVERT) + " '" + in + "' ";
        // The cost of reading and writing this page, measured once per page and taken off each
        // ImageMagick time below.
        const double copySeconds = Seconds(convert + "'" + (dir / "copy.pnm").string() + "'");
        std::string peer;
        // One peer run covers every filter and level of the page: it prints the timings and leaves
        // its results in the directory. Their names do not tell gray from colour, so the rows of
        // one page must be finished before the peer runs on the next.
        if (!cropbench::Output(std::string(DEBIAN_PYTHON3) + " " + OPENCV_PEER + " '" + in + "' '" +
                                   (dir / "taps.txt").string() + "' " + std::to_string(sigma) + " '" +
                                   dir.string() + "'",
                               &peer)) {
            std::fprintf(stderr, "OpenCV peer failed\n");
            return 1;
        }
        std::map<std::string, double> peerMs = PeerTagMillis(peer);
        for (const char* name : kFilters) {
            for (int level : kLevels) {
                double oursSeconds = 0;
                const std::vector<uint8_t> ours = Ours(page, name, level, &oursSeconds);
                const std::string magickOut = (dir / "magick.pnm").string();
                const double magickSeconds =
                    Seconds(convert + MagickOperation(name, level, sigma) + " '" + magickOut + "'") -
                    copySeconds;
                const std::string base = dir.string() + "/" + name + "-" + std::to_string(level);
                // A tag absent from the peer's output reads as 0 here, because the map's
                // operator[] inserts a zero; the ratio printed is then 0.
                const double cvT = peerMs[std::string(name) + "-" + std::to_string(level) + "-taps"] / 1000;
                const double cvG = peerMs[std::string(name) + "-" + std::to_string(level) + "-gauss"] / 1000;
                // Each ratio is the other program's time over ours, so a value above 1 means ours
                // was faster.
                std::printf("%-6s %-8s %5d %9.1f %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f\n",
                            colour ? "colour" : "gray", name, level, oursSeconds * 1000,
                            Psnr(ours, Read(magickOut)), magickSeconds / oursSeconds,
                            Psnr(ours, Read(base + "-taps.pnm")), cvT / oursSeconds,
                            Psnr(ours, Read(base + "-gauss.pnm")), cvG / oursSeconds);
            }
        }
    }
    std::filesystem::remove_all(dir);
    return 0;
}
