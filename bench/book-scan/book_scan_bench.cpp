// Book-scan correction against Leptonica's background normalisation on generated spreads at 300 dpi: the
// binding line's error in working pixels, the gutter band's mean paper deviation from the flat paper before
// and after, and ms per page, with the time ratio of the same run.
#include <leptonica/allheaders.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "BookPage.h"
#include "bookscan/BSCBookScan.h"
#include "core/Memory.h"

namespace {

constexpr int32_t kDpi = 300;
constexpr int kSpreads = 50;

double Ms(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The spread as 8-bit gray for Leptonica (colour by the library's gray weights).
PIX* GrayPix(const BookSpread& s) {
    PIX* pix = pixCreate(s.width, s.height, 8);
    for (int32_t y = 0; y < s.height; ++y) {
        for (int32_t x = 0; x < s.width; ++x)
            pixSetPixel(pix, x, y, GrayAt(s, s.pixels.data(), size_t(y) * s.width + x));
    }
    return pix;
}

struct Tally {
    double before = 0, after = 0, worstAfter = 0, ms = 0;
    void Add(double b, double a, double t) {
        before += b;
        after += a;
        worstAfter = std::max(worstAfter, a);
        ms += t;
    }
};

}  // namespace

int main() {
    Tally ours, lept;
    double bindingError = 0, bindingWorst = 0;
    int found = 0;
    for (int i = 0; i < kSpreads; ++i) {
        const bool vertical = i % 2 == 0, colour = i % 4 >= 2;
        const int32_t depth = 40 + (i * 7) % 41;
        const double a0 = i % 5 == 4 ? 1.5 : 0, a1 = i % 5 == 4 ? -2.5 : 0;
        const BookSpread s = MakeSpread(kDpi, vertical, colour, depth, a0, a1);
        const GutterBand band(s);
        const double before = band.Measure(s.pixels.data()).deviation;
        const int32_t mode = colour ? kIKRGB : kIKGray;

        const int32_t w = s.width * 100 / kDpi, h = s.height * 100 / kDpi;
        uint8_t* work = nullptr;
        IKLine line{};
        if (ikResizeBilinear(s.pixels.data(), s.width, s.height, mode, w, h, kIKGray, &work) == 0 &&
            BSCDetectBindingLine(work, w, h, &line) == 0) {
            const double truth = s.binding * 100.0 / kDpi;
            const double e = std::max(std::abs(BSCLineCoordinate(line, 0) - truth),
                                      std::abs(BSCLineCoordinate(line, (vertical ? h : w) - 1) - truth));
            bindingError += e;
            bindingWorst = std::max(bindingWorst, e);
            ++found;
        }
        FreeMemory(work);

        std::vector<uint8_t> source = s.pixels;
        uint8_t* out = nullptr;
        uint32_t ow = 0, oh = 0;
        const auto t0 = std::chrono::steady_clock::now();
        if (BSCBookScanCorrection(source.data(), s.width, s.height, mode, mode, kDpi, kBSCModeShadowRemoval,
                                  &out, &ow, &oh) != 0) {
            return 1;
        }
        const double oursMs = Ms(t0);
        ours.Add(before, band.Measure(out).deviation, oursMs);
        FreeMemory(out);

        // Leptonica works on gray: its result is compared with the gray of the flat paper.
        BookSpread gray = s;
        PIX* pix = GrayPix(s);
        const auto t1 = std::chrono::steady_clock::now();
        PIX* norm = pixBackgroundNorm(pix, nullptr, nullptr, 10, 15, 60, 40, 200, 2, 1);
        const double leptMs = Ms(t1);
        if (norm == nullptr) return 1;
        gray.bytes = 1;
        gray.pixels.assign(size_t(s.width) * s.height, 0);
        for (int32_t y = 0; y < s.height; ++y) {
            for (int32_t x = 0; x < s.width; ++x) {
                l_uint32 v = 0;
                pixGetPixel(norm, x, y, &v);
                gray.pixels[size_t(y) * s.width + x] = uint8_t(v);
            }
        }
        // pixBackgroundNorm maps the paper to 200: its deviation is taken about that level.
        gray.paper = 200;
        lept.Add(before, GutterBand(gray).Measure(gray.pixels.data()).deviation, leptMs);
        pixDestroy(&norm);
        pixDestroy(&pix);
    }
    std::printf("book-scan correction, %d generated spreads at %d dpi\n", kSpreads, kDpi);
    std::printf("  binding line: found on %d, mean error %.2f, worst %.2f working pixels\n", found,
                bindingError / std::max(found, 1), bindingWorst);
    for (const auto& [name, t] :
         {std::pair<const char*, const Tally&>{"ours (BookScanCorrection worker)", ours},
          std::pair<const char*, const Tally&>{"Leptonica pixBackgroundNorm", lept}}) {
        std::printf(
            "  %-34s gutter paper deviation before %6.2f after %6.2f (worst %6.2f)  %8.1f ms/page  time "
            "ratio %.2f\n",
            name, t.before / kSpreads, t.after / kSpreads, t.worstAfter, t.ms / kSpreads, t.ms / ours.ms);
    }
    return 0;
}
