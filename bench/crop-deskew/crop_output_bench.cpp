// The cropped, straightened page of DeskewCrop on generated pages: 60 pages (angles uniform in +-10 degrees,
// 200 and 300 dpi, gray and colour, backgrounds 20 and 200); per page the output size against the document
// 0.02 in inside its edge (where the engine places its borders) and the residual skew of the output as
// lept-skew measures it (median / P95); then seconds per A4 300 dpi colour page of DeskewCrop beside
// lept-skew (finding the angle alone) and ImageMagick's -deskew 40% -trim (turn and trim) on the same page.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "CropBenchImage.h"
#include "CropBlock.h"
#include "Memory.h"
#include "SynthPage.h"
#include "include/Lumetra.h"

namespace {

using cropbench::At;
using cropbench::Image;
using cropbench::Output;
using cropbench::WritePnm;

bool LeptAngle(const std::string& pnm, double* angle) {
    return cropbench::LeptAngle(LEPT_SKEW, pnm, angle);
}

constexpr int kPages = 60;

bool Render(const std::vector<std::string>& keywords, Image* im) {
    auto page = synth::Page::FromKeywords(keywords);
    const auto& g = page->geometry();
    im->width = g.width;
    im->height = g.height;
    im->channels = g.mode == synth::Mode::Rgb8 ? 3 : 1;
    im->px.resize(static_cast<size_t>(im->width * im->height * im->channels));
    return page->ReadRows(static_cast<uint32_t>(im->height), im->px.data());
}

NIDATA Block(const Image& im, int dpi) {
    return CropBlock(im.width, im.height, dpi, im.channels == 3 ? 4 : 2, static_cast<int>(8 * im.channels));
}

// DeskewCrop's output; false when the call fails.
bool Crop(Image& in, int dpi, Image* out) {
    NIDATA ni = Block(in, dpi);
    void* dst = nullptr;
    DeskewCropDocInfo info{};
    long status = 0;
    const long r = DeskewCrop(in.px.data(), &dst, &ni, &info, &status);
    if (r != 0 || dst == nullptr) {
        if (dst != nullptr) FreeMemory(dst);
        return false;
    }
    out->width = ni.OutImage.ImageWidth;
    out->height = ni.OutImage.ImageHeight;
    out->channels = in.channels;
    const uint8_t* b = static_cast<uint8_t*>(dst);
    out->px.assign(b, b + static_cast<size_t>(out->width * out->height * out->channels));
    FreeMemory(dst);
    return true;
}

template <class F>
double SecondsPerRun(int runs, F f) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < runs; ++k)
        if (!f()) return NAN;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
}

}  // namespace

int main() {
    if (*IMAGEMAGICK_CONVERT == 0) {
        std::fprintf(stderr, "convert missing\n");
        return 1;
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "crop-output-bench";
    std::filesystem::create_directories(dir);
    std::mt19937 gen(35);
    std::vector<double> sizeError, skew;
    int failed = 0, noAngle = 0;
    const double docW = 3.5, docH = 4.5, inset = 0.02;
    for (int i = 0; i < kPages; ++i) {
        const double truth = std::round(-1000.0 + 2000.0 * (gen() / 4294967296.0)) / 100.0;
        const int dpi = i % 2 ? 200 : 300;
        const bool colour = (i / 2) % 2 == 1;
        const int background = (i / 4) % 2 ? 200 : 20;
        char angle[32];
        std::snprintf(angle, sizeof angle, "angle=%.2f", truth);
        Image page, out;
        if (!Render({"dpi=" + std::to_string(dpi), "size=5x6.5",
                     std::string("mode=") + (colour ? "rgb8" : "gray8"),
                     "background=" + std::to_string(background), "noise=3",
                     std::string("paper=") + (background > 100 ? "252" : "235"), "doc=3.5x4.5",
                     "offset=0.75x1", angle, "text=latin", "lines=10", "seed=" + std::to_string(i + 1)},
                    &page)) {
            std::fprintf(stderr, "page %d: cannot render\n", i);
            return 1;
        }
        if (!Crop(page, dpi, &out)) {
            ++failed;
            std::printf("page %2d: %+6.2f deg %d dpi %s bg %3d: DeskewCrop failed\n", i, truth, dpi,
                        colour ? "colour" : "gray  ", background);
            continue;
        }
        const double ew = static_cast<double>(out.width) - (docW - 2 * inset) * dpi,
                     eh = static_cast<double>(out.height) - (docH - 2 * inset) * dpi;
        sizeError.push_back(std::abs(ew));
        sizeError.push_back(std::abs(eh));
        const std::string pnm = (dir / ("o" + std::to_string(i) + ".pnm")).string();
        double left = NAN;
        const bool okL = WritePnm(pnm, out) && LeptAngle(pnm, &left);
        if (okL)
            skew.push_back(std::abs(left));
        else
            ++noAngle;
        std::filesystem::remove(pnm);
        std::printf(
            "page %2d: %+6.2f deg %d dpi %s bg %3d: %lld x %lld (%+.1f, %+.1f px), residual %+.3f deg\n", i,
            truth, dpi, colour ? "colour" : "gray  ", background, static_cast<long long>(out.width),
            static_cast<long long>(out.height), ew, eh, okL ? left : NAN);
        std::fflush(stdout);
    }
    std::printf(
        "\nDeskewCrop on %d pages: failed %d; |size error| against the document 0.02 in inside its edge "
        "(%zu sides; median / P95 / max px): %.1f / %.1f / %.1f; residual |skew| of the output (%zu pages; "
        "lept-skew found none on %d): %.3f / %.3f / %.3f deg\n",
        kPages, failed, sizeError.size(), At(sizeError, 0.5), At(sizeError, 0.95), At(sizeError, 1.0),
        skew.size(), noAngle, At(skew, 0.5), At(skew, 0.95), At(skew, 1.0));

    Image a4;
    if (!Render({"dpi=300", "size=9.5x13", "mode=rgb8", "background=200", "noise=3", "paper=252", "doc=a4",
                 "offset=0.6x0.6", "angle=3", "text=latin", "lines=30", "seed=9"},
                &a4))
        return 1;
    const std::string a4pnm = (dir / "a4.pnm").string(), a4out = (dir / "a4-out.pnm").string();
    if (!WritePnm(a4pnm, a4)) return 1;
    const int runs = 3;
    Image cropped;
    const double ours = SecondsPerRun(runs, [&] { return Crop(a4, 300, &cropped); });
    double angle = 0;
    const double lept = SecondsPerRun(runs, [&] { return LeptAngle(a4pnm, &angle); });
    std::string ignored;
    const double magick = SecondsPerRun(runs, [&] {
        return Output(std::string(IMAGEMAGICK_CONVERT) + " " + a4pnm + " -deskew 40% -trim +repage " + a4out +
                          " 2>/dev/null",
                      &ignored);
    });
    std::printf(
        "A4 300 dpi colour page (%lld x %lld), seconds per page: DeskewCrop %.3f (output %lld x %lld); "
        "lept-skew, angle only, as a process %.3f; ImageMagick -deskew 40%% -trim, as a process %.3f\n",
        static_cast<long long>(a4.width), static_cast<long long>(a4.height), ours,
        static_cast<long long>(cropped.width), static_cast<long long>(cropped.height), lept, magick);
    std::filesystem::remove(a4pnm);
    std::filesystem::remove(a4out);
    return failed == 0 ? 0 : 1;
}
