// The automatic edge clean-up (cdcEdgeClean, fixed threshold) on generated finished pages: 24 pages (gray and
// colour, 200 and 300 dpi, dark rims 0.03 to 0.3 in on all four sides); per position along each side, away
// from the corners, the painted depth (the deepest changed pixel) against the rim's depth, median / P95 of
// the error; the same for ImageMagick flood-filling the rim white from the four corners (-fuzz 20%, "color
// X,Y floodfill"); then seconds per A4 300 dpi colour page for both.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "CropBenchImage.h"
#include "Memory.h"
#include "SynthPage.h"
#include "crop/CDCEdgeClean.h"

namespace {

using cropbench::At;
using cropbench::Image;
using cropbench::Output;
using cropbench::ReadPnm;
using cropbench::Render;
using cropbench::SecondsPerRun;
using cropbench::WritePnm;

// Painted depth at every middle position of the four sides: the deepest pixel within `reach` that differs.
void Depths(const Image& before, const Image& after, int reach, int skip, std::vector<int>* out) {
    const int64_t W = before.width, H = before.height, c = before.channels;
    auto differs = [&](int64_t x, int64_t y) {
        for (int64_t k = 0; k < c; ++k)
            if (before.px[static_cast<size_t>((y * W + x) * c + k)] !=
                after.px[static_cast<size_t>((y * W + x) * c + k)])
                return true;
        return false;
    };
    for (int side = 0; side < 4; ++side) {
        const int64_t n = side < 2 ? W : H;
        for (int64_t i = skip; i < n - skip; ++i) {
            int depth = 0;
            for (int j = 0; j < reach; ++j) {
                int64_t x = 0, y = 0;
                switch (side) {
                    case 0:
                        x = i, y = j;
                        break;
                    case 1:
                        x = i, y = H - 1 - j;
                        break;
                    case 2:
                        x = j, y = i;
                        break;
                    default:
                        x = W - 1 - j, y = i;
                        break;
                }
                if (differs(x, y)) depth = j + 1;
            }
            out->push_back(depth);
        }
    }
}

bool Clean(const Image& in, int dpi, double margin, Image* out) {
    void* dst = nullptr;
    long status = 0;
    const long seq = in.channels == 3 ? 1 : 0;
    const long r = cdcEdgeClean(0, 0, in.px.data(), &dst, 8 * in.channels, seq, margin, margin, margin,
                                margin, seq, static_cast<long>(in.width), static_cast<long>(in.height),
                                static_cast<long>(in.width * in.channels), 0, 0, dpi, dpi, &status);
    if (r != 0 || dst == nullptr) return false;
    *out = in;
    std::copy(static_cast<uint8_t*>(dst), static_cast<uint8_t*>(dst) + out->px.size(), out->px.begin());
    FreeMemory(dst);
    return true;
}

// Four flood fills from the corners (-fuzz 20%); each fills with a mid-gray marker first, so that a later
// corner inside an earlier fill does not start on white and run over the paper; the marker becomes white
// at the end. The output keeps the page's form (pgm: or ppm:), whatever colours it holds.
std::string FloodCommand(const std::string& in, const std::string& out, const Image& page) {
    const int64_t w = page.width, h = page.height;
    std::string cmd = std::string(IMAGEMAGICK_CONVERT) + " " + in + " -fuzz 20% -fill \"gray(128)\"";
    const int64_t xs[2] = {0, w - 1}, ys[2] = {0, h - 1};
    for (int64_t x : xs)
        for (int64_t y : ys)
            cmd += " -draw \"color " + std::to_string(x) + "," + std::to_string(y) + " floodfill\"";
    cmd += " -fuzz 0 -fill white -opaque \"gray(128)\"";
    return cmd + (page.channels == 3 ? " ppm:" : " pgm:") + out + " 2>/dev/null";
}

}  // namespace

int main() {
    if (*IMAGEMAGICK_CONVERT == 0) {
        std::fprintf(stderr, "convert missing\n");
        return 1;
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "edge-cleanup-bench";
    std::filesystem::create_directories(dir);
    const double rims[6] = {0.03, 0.06, 0.1, 0.15, 0.2, 0.3};
    std::vector<double> ours, magick;
    int failed = 0;
    for (int i = 0; i < 24; ++i) {
        const int dpi = i % 2 ? 200 : 300;
        const bool colour = (i / 2) % 2 == 1;
        const double rim = rims[(i / 4) % 6];
        char rimKey[48];
        std::snprintf(rimKey, sizeof rimKey, "rim=ltrb,%.2f,dark", rim);
        Image page, cleaned, flooded;
        if (!Render({"dpi=" + std::to_string(dpi), "size=4x5",
                     std::string("mode=") + (colour ? "rgb8" : "gray8"), "doc=4x5", "offset=0x0", "paper=235",
                     "rimlevel=50", rimKey, "text=latin", "lines=6", "seed=" + std::to_string(i + 1)},
                    &page)) {
            std::fprintf(stderr, "page %d: cannot render\n", i);
            return 1;
        }
        const int truth = static_cast<int>(rim * dpi + 0.5), reach = dpi * 6 / 10, skip = dpi * 4 / 10;
        const std::string in = (dir / ("p" + std::to_string(i) + ".pnm")).string(),
                          out = (dir / ("f" + std::to_string(i) + ".pnm")).string();
        std::string ignored;
        if (!Clean(page, dpi, rim, &cleaned) || !WritePnm(in, page) ||
            !Output(FloodCommand(in, out, page), &ignored) || !ReadPnm(out, &flooded) ||
            flooded.px.size() != page.px.size()) {
            ++failed;
            continue;
        }
        std::vector<int> a, b;
        Depths(page, cleaned, reach, skip, &a);
        Depths(page, flooded, reach, skip, &b);
        for (int d : a) ours.push_back(std::abs(d - truth));
        for (int d : b) magick.push_back(std::abs(d - truth));
        std::printf(
            "page %2d: %d dpi %s rim %.2f in (%d px): ours median %.0f px, ImageMagick median %.0f px\n", i,
            dpi, colour ? "colour" : "gray  ", rim, truth,
            At(std::vector<double>(a.begin(), a.end()), 0.5) - truth,
            At(std::vector<double>(b.begin(), b.end()), 0.5) - truth);
        std::filesystem::remove(in);
        std::filesystem::remove(out);
    }
    std::printf(
        "\n|painted depth - rim depth| over %zu positions (median / P95 px): ours %.1f / %.1f; "
        "ImageMagick flood fill %.1f / %.1f; failed pages %d\n",
        ours.size(), At(ours, 0.5), At(ours, 0.95), At(magick, 0.5), At(magick, 0.95), failed);

    Image a4, cleaned;
    if (!Render({"dpi=300", "size=a4", "mode=rgb8", "doc=a4", "offset=0x0", "paper=235", "rimlevel=50",
                 "rim=ltrb,0.1,dark", "text=latin", "lines=30", "seed=9"},
                &a4))
        return 1;
    const std::string a4in = (dir / "a4.pnm").string(), a4out = (dir / "a4-out.pnm").string();
    if (!WritePnm(a4in, a4)) return 1;
    const double t = SecondsPerRun(3, [&] { return Clean(a4, 300, 0.1, &cleaned); });
    std::string ignored;
    const double tm = SecondsPerRun(3, [&] { return Output(FloodCommand(a4in, a4out, a4), &ignored); });
    std::printf(
        "A4 300 dpi colour page (%lld x %lld), seconds per page: automatic clean-up %.3f; ImageMagick "
        "flood fill from the corners, as a process %.3f; ratio %.2f\n",
        static_cast<long long>(a4.width), static_cast<long long>(a4.height), t, tm, t / tm);
    std::filesystem::remove(a4in);
    std::filesystem::remove(a4out);
    return failed == 0 ? 0 : 1;
}
