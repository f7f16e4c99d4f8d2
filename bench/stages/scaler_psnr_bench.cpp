// PSNR of the two 300 to 200 dpi scalers, the driver's BiLinearScale stage and the backend's
// AlterImageResolution, over 20 generated A4 colour pages against the same pages rendered at 200 dpi
// (1653 x 2338), with vips' linear resize and ImageMagick's Triangle -resize of the same pages beside
// them: per page, then the median, the 5th and 95th percentiles and the lowest of each.
#include <vips/vips.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchCommand.h"
#include "Pnm.h"
#include "StageBench.h"

namespace {

using namespace stagebench;

constexpr int kPages = 20;

// Page k: content of one of four kinds, placed at one of five angles, seeded by k.
std::string Keywords(int k) {
    static const char* const kContent[] = {
        "sines=0.5x0.5,7.2x10.6",
        "text=latin lines=40 photo=1x6,3x2.5",
        "sines=0.5x0.5,3.5x4 photo=4.2x0.5,3.3x4 text=latin lines=16 form=table formbox=0.6x5.2,7x5",
        "photo=page logo=1 stamp=1",
    };
    static const char* const kAngle[] = {"0", "0.7", "-1.5", "3", "-0.3"};
    return std::string("size=a4 background=20 doc=a4 offset=0.1x0.1 paper=235 marks=1 ") + kContent[k % 4] +
           " angle=" + kAngle[(k / 4) % 5] + " seed=" + std::to_string(k + 1);
}

// Nearest-rank percentile p (0 to 100) of `values`.
double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t rank = static_cast<size_t>(std::max(1.0, std::ceil(p / 100 * double(values.size()))));
    return values[std::min(rank, values.size()) - 1];
}

}  // namespace

int main(int, char** argv) {
    const std::string folder = Start(argv[0], "scaler-psnr-bench");
    if (folder.empty()) return 1;
    const std::string convert = IMAGEMAGICK_CONVERT;
    const std::string in = folder + "/page.ppm", out = folder + "/im.ppm";
    const char* const names[] = {"BiLinearScale", "AlterImageResolution", "vips linear", "IM Triangle"};
    std::vector<double> psnr[4];
    std::printf("PSNR (dB) against the page rendered at 200 dpi, A4 colour %ux%u -> %ux%u\n", kSrcW, kSrcH,
                kDstW, kDstH);
    std::printf("%4s %14s %21s %12s %12s   keywords\n", "page", names[0], names[1], names[2], names[3]);
    for (int k = 0; k < kPages; ++k) {
        const std::string keywords = Keywords(k);
        const Bytes page = Render(keywords, 300, kSrcW, kSrcH, synth::Mode::Rgb8);
        const Bytes truth = Render(keywords, 200, kDstW, kDstH, synth::Mode::Rgb8);
        Bytes scaled[4];
        if (!Bilinear(page, 24, &scaled[0]) || !AlterTo200(page, 24, &scaled[1]) ||
            !VipsLinear(page, &scaled[2])) {
            std::fprintf(stderr, "page %d: a scaler failed\n", k);
            return 1;
        }
        if (!convert.empty()) {
            PnmImage im;
            if (!WritePnm(in, PnmImage{'6', kSrcW, kSrcH, page})) return 1;
            RunCommand(convert + " " + in + " -filter Triangle -resize " + std::to_string(kDstW) + "x" +
                       std::to_string(kDstH) + "! " + out);
            if (!ReadPnm(out, &im) || im.kind != '6') return 1;
            scaled[3] = im.data;
        }
        std::printf("%4d", k + 1);
        for (int s = 0; s < 4; ++s) {
            if (scaled[s].size() != truth.size()) {
                if (s == 3 && scaled[s].empty()) continue;
                std::fprintf(stderr, "page %d: %s gave %zu bytes, not %zu\n", k, names[s], scaled[s].size(),
                             truth.size());
                return 1;
            }
            psnr[s].push_back(Psnr(scaled[s], truth));
            std::printf(" %*.2f", s == 1 ? 21 : s == 0 ? 14 : 12, psnr[s].back());
        }
        std::printf("   %s\n", keywords.c_str());
    }
    std::printf("\n%-21s %8s %8s %8s %8s\n", "over 20 pages", "median", "P5", "P95", "lowest");
    for (int s = 0; s < 4; ++s) {
        if (psnr[s].empty()) continue;
        std::printf("%-21s %8.2f %8.2f %8.2f %8.2f\n", names[s], Percentile(psnr[s], 50),
                    Percentile(psnr[s], 5), Percentile(psnr[s], 95), Percentile(psnr[s], 0));
    }
    std::printf("P5: 95 %% of the pages reach it or more; P95: 5 %% of the pages reach it or more\n");
    std::filesystem::remove_all(folder);
    vips_shutdown();
    return 0;
}
