// The cropped, straightened page of DeskewCrop on generated pages: 60 pages (angles uniform in +-10 degrees,
// 200 and 300 dpi, gray and colour, backgrounds 20 and 200); per page the output size against the document
// and the residual skew of the output as
// lept-skew measures it (median / P95); then seconds per A4 300 dpi colour page of DeskewCrop beside
// lept-skew (finding the angle alone) and ImageMagick's -deskew 40% -trim (turn and trim) on the same page;
// per page the PSNR inside the document against ImageMagick's bilinear -distort SRT of the same window.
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
#include "SynthPage.h"
#include "core/Memory.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCInfoSettings.h"
#include "include/Lumetra.h"

namespace {

using cropbench::At;
using cropbench::Image;
using cropbench::Output;
using cropbench::ReadPnm;
using cropbench::Render;
using cropbench::SecondsPerRun;
using cropbench::WritePnm;

// Fixes the command at LEPT_SKEW, so the residual check and the timing in main run the same tool.
bool LeptAngle(const std::string& pnm, double* angle) {
    return cropbench::LeptAngle(LEPT_SKEW, pnm, angle);
}

constexpr int kPages = 60;

// Shared by Crop and DistortPsnr, so both describe a page to the engine in the same way: 24 bits
// for three channels, 8 for one.
NIDATA Block(const Image& im, int dpi) {
    return CropBlock(im.width, im.height, dpi, im.channels == 3 ? 4 : 2, static_cast<int>(8 * im.channels));
}

// DeskewCrop's output; false when the call fails.
bool Crop(Image& in, int dpi, Image* out) {
    // A fresh block for each call, because DeskewCrop reports the output size through it.
    NIDATA ni = Block(in, dpi);
    void* dst = nullptr;
    DeskewCropDocInfo info{};
    long status = 0;
    const long r = DeskewCrop(in.px.data(), &dst, &ni, &info, &status);
    // A call counts as good only with a zero result and a buffer; a buffer that comes back with an
    // error is still released here.
    if (r != 0 || dst == nullptr) {
        if (dst != nullptr) FreeMemory(dst);
        return false;
    }
    out->width = ni.OutImage.ImageWidth;
    out->height = ni.OutImage.ImageHeight;
    out->channels = in.channels;
    const uint8_t* b = static_cast<uint8_t*>(dst);
    // Copied before the release below, with rows taken as packed: width x height x channels bytes
    // and no padding between lines.
    out->px.assign(b, b + static_cast<size_t>(out->width * out->height * out->channels));
    FreeMemory(dst);
    return true;
}

// PSNR of DeskewCrop's output against ImageMagick's bilinear SRT distortion of the page with the window and
// angle the engine holds between the page-mode DeskewCropCont and GetDeskewCropContImage (the two halves of
// DeskewCrop), over the output 0.1 in inside each side.
bool DistortPsnr(Image& page, int dpi, const Image& ours, const std::string& dir, double* psnr) {
    NIDATA ni = Block(page, dpi);
    DeskewCropDocInfo info{};
    void* dst = nullptr;
    long status = 0, request = 0;
    cdcSetPageMode(1);
    if (DeskewCropCont(page.px.data(), &dst, &ni, &info, &status, &request) < 0) return false;
    // Copied by value, so the second half of the crop cannot change the window and angle used
    // below.
    const CDCOutputInfo o = *cdcGetOutputInfo();
    cdcSetPageMode(1);
    const long r = GetDeskewCropContImage(page.px.data(), &dst, &ni, nullptr, &status, 0);
    // The byte comparison ties the window and angle just read to the image being judged. The sizes
    // are tested first, so memcmp reads no further than a buffer of the same dimensions.
    const bool same = r == 0 && dst != nullptr && ni.OutImage.ImageWidth == ours.width &&
                      ni.OutImage.ImageHeight == ours.height &&
                      std::memcmp(dst, ours.px.data(), ours.px.size()) == 0;
    if (dst != nullptr) FreeMemory(dst);
    if (!same) return false;
    // The renderer's fixed-point steps and the source position of output pixel (0, 0).
    const double t = -0.01745329 * o.dOutAngleA;
    // Truncation moves the angle slightly, so the reference must be built from c and s and not
    // from dOutAngleA. For 3 degrees c is 2045 and s is -107, which is a turn of about 2.995
    // degrees.
    const double c = std::trunc(2048.0 * std::cos(t)), s = std::trunc(2048.0 * std::sin(t));
    const double xb = static_cast<double>(o.CropPosX_Beg), yb = static_cast<double>(o.CropPosY_Beg);
    // Turns the window's corner back into source pixels. With c = 2045, s = -107 and a corner at
    // (100, 200), the source position is about (110.30, 194.48).
    const double x0 = (c * xb - s * yb) / 2048, y0 = (s * xb + c * yb) / 2048;
    // SRT maps source to output, while c and s step from output to source, so the angle is negated
    // here and the scale below is a reciprocal: 2048 / 2047.80, about 1.0001, for the 3 degree
    // case.
    const double angle = -std::atan2(s, c) / 0.017453292519943295;
    // The truncated steps also shrink the source step to |(c, s)| / 2048 of a pixel.
    const double scale = 2048.0 / std::hypot(c, s);
    const std::string in = dir + "/srt-in.pnm", out = dir + "/srt-out.pnm";
    char args[256];
    // Pixel centres: our output pixel (k, i) reads the source at (x0, y0) + R (k, i).
    std::snprintf(args, sizeof args,
                  " -filter point -interpolate bilinear -define distort:viewport=%lldx%lld+0+0 -distort SRT "
                  "'%.4f,%.4f %.7f %.6f 0.5,0.5' +repage %s",
                  static_cast<long long>(ours.width), static_cast<long long>(ours.height), x0 + 0.5, y0 + 0.5,
                  scale, angle, ours.channels == 3 ? "-type TrueColor " : "");
    std::string ignored;
    Image theirs;
    // The command runs only once the input file is written, and the result is read only if the
    // command succeeded.
    const bool ran =
        WritePnm(in, page) &&
        Output(std::string(IMAGEMAGICK_CONVERT) + " " + in + args + out + " 2>/dev/null", &ignored);
    // The loop below uses one index for both images, so width, height and channels must all agree.
    if (!ran || !ReadPnm(out, &theirs) || theirs.width != ours.width || theirs.height != ours.height ||
        theirs.channels != ours.channels) {
        std::fprintf(stderr, "distort: %d, %lld x %lld x %lld\n", ran, static_cast<long long>(theirs.width),
                     static_cast<long long>(theirs.height), static_cast<long long>(theirs.channels));
        return false;
    }
    // 30 pixels at 300 dpi, 20 at 200. The arithmetic is signed, so an output narrower or lower
    // than two margins leaves the loops empty, and the function returns false with NAN.
    const int64_t m = static_cast<int64_t>(0.1 * dpi);
    double sum = 0;
    int64_t n = 0;
    for (int64_t y = m; y < ours.height - m; ++y)
        for (int64_t x = m * ours.channels; x < (ours.width - m) * ours.channels; ++x) {
            // x counts samples, not pixels: a colour row at 300 dpi starts at sample 90, which is
            // pixel 30.
            const size_t at = static_cast<size_t>(y * ours.width * ours.channels + x);
            const double d = static_cast<double>(ours.px[at]) - theirs.px[at];
            // Squared differences are pooled over all channels. A mean of 1 gives 10 log10(65025),
            // about 48.1 dB; identical images are given 99 in place of infinity.
            sum += d * d;
            ++n;
        }
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    *psnr = n == 0 ? NAN : sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
    return n > 0;
}

}  // namespace

int main() {
    // Both the PSNR comparison and the last timing need this command, so the run stops before
    // rendering anything.
    if (*IMAGEMAGICK_CONVERT == 0) {
        std::fprintf(stderr, "convert missing\n");
        return 1;
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "crop-output-bench";
    std::filesystem::create_directories(dir);
    // A fixed seed repeats the same angles on every run. The draws are scaled by hand below
    // because the standard fixes the generator's sequence but not that of its distributions.
    std::mt19937 gen(35);
    std::vector<double> sizeError, skew, psnr;
    int failed = 0, noAngle = 0, noPsnr = 0;
    // In inches; must match the doc= setting passed to Render, since the size error is taken
    // against these.
    const double docW = 3.5, docH = 4.5;
    for (int i = 0; i < kPages; ++i) {
        // Rounded to whole hundredths of a degree, so the two decimals written into the angle
        // setting lose nothing. A draw at three quarters of the range gives 500 hundredths, or
        // +5.00.
        const double truth = std::round(-1000.0 + 2000.0 * (gen() / 4294967296.0)) / 100.0;
        // The three settings change every one, two and four pages, so eight pages in a row cover
        // every combination. Page 5 is 200 dpi, gray, on background 200.
        const int dpi = i % 2 ? 200 : 300;
        const bool colour = (i / 2) % 2 == 1;
        const int background = (i / 4) % 2 ? 200 : 20;
        char angle[32];
        std::snprintf(angle, sizeof angle, "angle=%.2f", truth);
        Image page, out;
        // The paper is 252 on the light background and 235 on the dark one, so it is brighter than
        // its surroundings in both cases. Each page gets its own seed.
        if (!Render({"dpi=" + std::to_string(dpi), "size=5x6.5",
                     std::string("mode=") + (colour ? "rgb8" : "gray8"),
                     "background=" + std::to_string(background), "noise=3",
                     std::string("paper=") + (background > 100 ? "252" : "235"), "doc=3.5x4.5",
                     "offset=0.75x1", angle, "text=latin", "lines=10", "seed=" + std::to_string(i + 1)},
                    &page)) {
            std::fprintf(stderr, "page %d: cannot render\n", i);
            return 1;
        }
        // A failed page adds nothing to the statistics, but it is counted and makes the exit
        // status nonzero.
        if (!Crop(page, dpi, &out)) {
            ++failed;
            std::printf("page %2d: %+6.2f deg %d dpi %s bg %3d: DeskewCrop failed\n", i, truth, dpi,
                        colour ? "colour" : "gray  ", background);
            continue;
        }
        // The sign is kept for the page's own line, where plus means too large. The pooled list
        // takes absolute values, with width and height as separate entries, so 60 good pages give
        // 120.
        const double ew = static_cast<double>(out.width) - docW * dpi,
                     eh = static_cast<double>(out.height) - docH * dpi;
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
        // Stays NAN when the comparison fails, and the page's line then prints it that way.
        double db = NAN;
        if (DistortPsnr(page, dpi, out, dir.string(), &db))
            psnr.push_back(db);
        else
            ++noPsnr;
        std::printf(
            "page %2d: %+6.2f deg %d dpi %s bg %3d: %lld x %lld (%+.1f, %+.1f px), residual %+.3f deg, "
            "PSNR against -distort SRT %.1f dB\n",
            i, truth, dpi, colour ? "colour" : "gray  ", background, static_cast<long long>(out.width),
            static_cast<long long>(out.height), ew, eh, okL ? left : NAN, db);
        // Shows progress page by page even when the output goes to a pipe or file.
        std::fflush(stdout);
    }
    std::printf(
        "\nDeskewCrop on %d pages: failed %d; |size error| against the document "
        "(%zu sides; median / P95 / max px): %.1f / %.1f / %.1f; residual |skew| of the output (%zu pages; "
        "lept-skew found none on %d): %.3f / %.3f / %.3f deg\n",
        kPages, failed, sizeError.size(), At(sizeError, 0.5), At(sizeError, 0.95), At(sizeError, 1.0),
        skew.size(), noAngle, At(skew, 0.5), At(skew, 0.95), At(skew, 1.0));
    // Low values are the bad end for PSNR, so the tail shown is the minimum and P05, where the
    // errors above use P95 and the maximum.
    std::printf(
        "PSNR inside the document against ImageMagick -filter point -interpolate bilinear -distort SRT with "
        "the same window and angle (%zu pages, %d not compared; min / P05 / median dB): %.1f / %.1f / %.1f\n",
        psnr.size(), noPsnr, At(psnr, 0.0), At(psnr, 0.05), At(psnr, 0.5));

    // 9.5 x 13 inches at 300 dpi is 2850 x 3900 pixels, larger than A4, which leaves background
    // around the turned sheet.
    Image a4;
    if (!Render({"dpi=300", "size=9.5x13", "mode=rgb8", "background=200", "noise=3", "paper=252", "doc=a4",
                 "offset=0.6x0.6", "angle=3", "text=latin", "lines=30", "seed=9"},
                &a4))
        return 1;
    const std::string a4pnm = (dir / "a4.pnm").string(), a4out = (dir / "a4-out.pnm").string();
    // Written ahead of the timed runs, so neither tool is charged for creating its input.
    if (!WritePnm(a4pnm, a4)) return 1;
    const int runs = 3;
    Image cropped;
    // Includes Crop's copy of the result and its release, but no file access.
    const double ours = SecondsPerRun(runs, [&] { return Crop(a4, 300, &cropped); });
    double angle = 0;
    const double lept = SecondsPerRun(runs, [&] { return LeptAngle(a4pnm, &angle); });
    std::string ignored;
    // This time also covers starting the process, reading the page and writing the result.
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
    // Pages where lept-skew finds no angle are only reported; a failed crop or a missing PSNR
    // comparison fails the run.
    return failed == 0 && noPsnr == 0 ? 0 : 1;
}
