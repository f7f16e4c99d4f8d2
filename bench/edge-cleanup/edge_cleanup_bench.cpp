// The automatic edge clean-up (cdcEdgeClean, fixed threshold) on generated finished pages: 24 pages (gray and
// colour, 200 and 300 dpi, dark rims 0.03 to 0.3 in on all four sides); per position along each side, away
// from the corners, the painted depth (the deepest changed pixel) against the rim's depth, median / P95 of
// the error; the same for ImageMagick flood-filling the rim white from the four corners (-fuzz 20%, "color
// X,Y floodfill"); then seconds per A4 300 dpi colour page for both. Laminated cards of a given size
// (cdcGetLaminatorFixedSize): recognition rate and rectangle error beside ImageMagick's -trim box.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "CropBenchImage.h"
#include "SynthPage.h"
#include "core/Memory.h"
#include "crop/CDCCropDeskewCont.h"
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

// Laminated cards of a given size: 24 generated pages (four card sizes, upright and turned, 200 and 300 dpi,
// gray and colour, dark and light scanner background, 0.05 to 0.28 in of background round the card).
// Recognised: DoGetDoc set and every edge within 2 pixels of the 100-dpi search. Rectangle error: the
// largest edge error in source pixels, median / P95 over the recognised pages; the same error for
// ImageMagick's -fuzz 20% -trim box on every page; seconds per card for both.
bool LaminatedCards(const std::filesystem::path& dir) {
    const double sizes[4][2] = {{3.37, 2.13}, {3.5, 2.0}, {4.0, 3.0}, {3.0, 2.5}};
    const double gaps[6] = {0.05, 0.1, 0.15, 0.2, 0.25, 0.28};
    std::vector<double> ours, magick;
    int recognised = 0, pages = 0;
    double ourSeconds = 0, magickSeconds = 0;
    for (int i = 0; i < 24; ++i) {
        const int dpi = i % 2 ? 200 : 300;
        const bool colour = (i / 2) % 2 == 1, light = (i / 4) % 2 == 1, turned = (i / 8) % 2 == 1;
        const double* sz = sizes[(i + i / 8) % 4];
        const double gx = gaps[i % 6], gy = gaps[(i + 3) % 6];
        const double w = turned ? sz[1] : sz[0], h = turned ? sz[0] : sz[1];
        char size[64], card[64], offset[64];
        std::snprintf(size, sizeof size, "size=%.3fx%.3f", w + gx + 0.3 - gx / 2, h + gy + 0.3 - gy / 2);
        std::snprintf(card, sizeof card, "card=laminated,%.2fx%.2f%s", sz[0], sz[1], turned ? ",90" : "");
        std::snprintf(offset, sizeof offset, "offset=%.3fx%.3f", gx, gy);
        Image page;
        if (!Render({"dpi=" + std::to_string(dpi), size, std::string("mode=") + (colour ? "rgb8" : "gray8"),
                     light ? "background=250" : "background=20", "paper=235", card, offset,
                     "seed=" + std::to_string(i + 1)},
                    &page))
            return false;
        ++pages;
        const double truth[4] = {gx * dpi, gy * dpi, (gx + w) * dpi, (gy + h) * dpi};
        auto error = [&](double x, double y, double sx, double sy) {
            const double e[4] = {x - truth[0], y - truth[1], x + sx - truth[2], y + sy - truth[3]};
            double worst = 0;
            for (double v : e) worst = std::max(worst, std::fabs(v));
            return worst;
        };
        int64_t doc = 0, x = 0, y = 0, sx = 0, sy = 0;
        long status = 0, r = 0;
        ourSeconds += SecondsPerRun(1, [&] {
            r = cdcGetLaminatorFixedSize(
                page.px.data(), 8 * page.channels, page.channels == 3 ? 1 : 0, static_cast<long>(page.width),
                static_cast<long>(page.height), static_cast<long>(page.width * page.channels), &doc, &x, &y,
                &sx, &sy, dpi, dpi, std::max(w, h), std::min(w, h), 0.3, 0.3, 0, 0, &status);
            return true;
        });
        const double ourError = error(static_cast<double>(x), static_cast<double>(y), static_cast<double>(sx),
                                      static_cast<double>(sy));
        const bool found = r == 0 && doc == 1 && ourError <= 2.0 * dpi / 100;
        if (found) {
            ++recognised;
            ours.push_back(ourError);
        }
        const std::string in = (dir / ("card" + std::to_string(i) + ".pnm")).string();
        std::string box;
        if (!WritePnm(in, page)) return false;
        magickSeconds += SecondsPerRun(1, [&] {
            return Output(
                std::string(IMAGEMAGICK_CONVERT) + " " + in + " -fuzz 20% -format %@ info: 2>/dev/null",
                &box);
        });
        long bw = 0, bh = 0, bx = 0, by = 0;
        const bool parsed = std::sscanf(box.c_str(), "%ldx%ld+%ld+%ld", &bw, &bh, &bx, &by) == 4;
        const double theirError = parsed ? error(bx, by, bw, bh) : 1e9;
        magick.push_back(theirError);
        std::printf("card %2d: %d dpi %s %s %s: ours %s, error %.0f px; ImageMagick trim error %.0f px\n", i,
                    dpi, colour ? "colour" : "gray  ", light ? "light" : "dark ", card + 5,
                    found ? "found" : "MISSED", ourError, theirError);
        std::filesystem::remove(in);
    }
    std::printf(
        "\nlaminated cards: recognised %d of %d; largest edge error over the recognised (median / P95 px): "
        "ours "
        "%.1f / %.1f; ImageMagick -trim over all %.1f / %.1f; seconds per card ours %.4f, ImageMagick as a "
        "process %.4f, ratio %.2f\n",
        recognised, pages, At(ours, 0.5), At(ours, 0.95), At(magick, 0.5), At(magick, 0.95),
        ourSeconds / pages, magickSeconds / pages, ourSeconds / magickSeconds);
    return recognised == pages;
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
    const bool cards = LaminatedCards(dir);
    return failed == 0 && cards ? 0 : 1;
}
