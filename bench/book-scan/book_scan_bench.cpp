// Book-scan correction against Leptonica's background normalisation on generated spreads at 300 dpi: the
// binding line's error in working pixels, the gutter band's mean paper deviation from the flat paper before
// and after, and ms per page, with the time ratio of the same run; on curled spreads the straightness of the
// text lines' baselines (the spread of each line's bottom ink rows about its fitted line) before and after
// our dewarping and Leptonica's page dewarp on each page.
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

// Baseline spreads (pixels) of the text lines of columns x0 … x1 of a gray image: lines are bands of rows
// holding ink (1 … 127; 0 is the black a warp leaves outside the pages); the bottom ink row of each word (a
// run of columns holding ink in the band) is fitted by least squares at the word's centre.
void BaselineSpreads(const uint8_t* gray, int32_t w, int32_t h, int32_t x0, int32_t x1,
                     std::vector<double>* out) {
    auto ink = [&](int32_t x, int32_t y) {
        return gray[size_t(y) * w + x] > 0 && gray[size_t(y) * w + x] < 128;
    };
    int32_t y = 0;
    while (y < h) {
        bool any = false;
        for (int32_t x = x0; x < x1 && !any; ++x) any = ink(x, y);
        if (!any) {
            ++y;
            continue;
        }
        const int32_t top = y;
        for (; y < h; ++y) {
            bool row = false;
            for (int32_t x = x0; x < x1 && !row; ++x) row = ink(x, y);
            if (!row) break;
        }
        std::vector<double> xs, ys;
        for (int32_t x = x0; x < x1;) {
            int32_t bottom = -1;
            const int32_t start = x;
            for (; x < x1; ++x) {
                int32_t column = -1;
                for (int32_t r = y - 1; r >= top && column < 0; --r) column = ink(x, r) ? r : -1;
                if (column < 0) break;
                bottom = std::max(bottom, column);
            }
            if (bottom >= 0) {
                xs.push_back(0.5 * (start + x - 1));
                ys.push_back(bottom);
            }
            ++x;
        }
        if (y - top < 5 || xs.size() < 4) continue;
        double mx = 0, my = 0;
        for (size_t i = 0; i < xs.size(); ++i) {
            mx += xs[i];
            my += ys[i];
        }
        mx /= double(xs.size());
        my /= double(xs.size());
        double sxy = 0, sxx = 0;
        for (size_t i = 0; i < xs.size(); ++i) {
            sxy += (xs[i] - mx) * (ys[i] - my);
            sxx += (xs[i] - mx) * (xs[i] - mx);
        }
        const double b = sxx > 0 ? sxy / sxx : 0;
        double ss = 0;
        for (size_t i = 0; i < xs.size(); ++i) {
            const double r = ys[i] - (my + b * (xs[i] - mx));
            ss += r * r;
        }
        out->push_back(std::sqrt(ss / double(xs.size())));
    }
}

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

// Both halves of a gray image (pages left and right).
void PageSpreads(const uint8_t* gray, int32_t w, int32_t h, std::vector<double>* out) {
    BaselineSpreads(gray, w, h, 0, w / 2, out);
    BaselineSpreads(gray, w, h, w / 2, w, out);
}

std::vector<uint8_t> PixBytes(PIX* pix) {
    const int32_t w = int32_t(pixGetWidth(pix)), h = int32_t(pixGetHeight(pix));
    std::vector<uint8_t> bytes(size_t(w) * h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            l_uint32 v = 0;
            pixGetPixel(pix, x, y, &v);
            bytes[size_t(y) * w + x] = uint8_t(v);
        }
    }
    return bytes;
}

// Curled gray spreads (binding top to bottom; ten lifts, each at five gutter depths): straightness before,
// after ours (dewarping alone) and after Leptonica's dewarpSinglePage on each page; ms per spread.
void CurledSpreads() {
    constexpr int kCurled = 50, kLifts = 10;
    std::vector<double> before, ours, lept;
    double oursMs = 0, leptMs = 0;
    int leptFailed = 0;
    for (int i = 0; i < kCurled; ++i) {
        const int32_t lift = kDpi / 8 + (i % kLifts) * kDpi / 40, depth = 40 + 10 * (i / kLifts);
        const BookSpread s = MakeSpread(kDpi, true, false, depth, 0, 0, lift, kDpi);
        PageSpreads(s.pixels.data(), s.width, s.height, &before);
        std::vector<uint8_t> source = s.pixels;
        uint8_t* out = nullptr;
        uint32_t ow = 0, oh = 0;
        const auto t0 = std::chrono::steady_clock::now();
        if (BSCBookScanCorrection(source.data(), s.width, s.height, kIKGray, kIKGray, kDpi, kBSCModeDewarp,
                                  &out, &ow, &oh) == 0) {
            oursMs += Ms(t0);
            PageSpreads(out, int32_t(ow), int32_t(oh), &ours);
        }
        FreeMemory(out);
        PIX* pix = GrayPix(s);
        for (int32_t page = 0; page < 2; ++page) {
            BOX* box = boxCreate(page * s.binding, 0, s.binding, s.height);
            PIX* half = pixClipRectangle(pix, box, nullptr);
            PIX* flat = nullptr;
            L_DEWARPA* dewa = nullptr;
            const auto t1 = std::chrono::steady_clock::now();
            const bool ok = dewarpSinglePage(half, 128, 1, 1, 0, &flat, &dewa, 0) == 0 && flat != nullptr;
            leptMs += Ms(t1);
            if (ok) {
                const std::vector<uint8_t> bytes = PixBytes(flat);
                BaselineSpreads(bytes.data(), int32_t(pixGetWidth(flat)), int32_t(pixGetHeight(flat)), 0,
                                int32_t(pixGetWidth(flat)), &lept);
            } else {
                ++leptFailed;
            }
            pixDestroy(&flat);
            dewarpaDestroy(&dewa);
            pixDestroy(&half);
            boxDestroy(&box);
        }
        pixDestroy(&pix);
    }
    std::printf(
        "curled spreads (%d, lifted %.3f to %.3f in at the binding, gutter 40 to 80 levels), baseline "
        "spread in pixels:\n",
        kCurled, double(kDpi / 8) / kDpi, double(kDpi / 8 + (kLifts - 1) * kDpi / 40) / kDpi);
    for (const auto& [name, v] :
         {std::pair<const char*, const std::vector<double>&>{"before", before},
          std::pair<const char*, const std::vector<double>&>{"after our dewarp", ours},
          std::pair<const char*, const std::vector<double>&>{"after Leptonica's page dewarp", lept}}) {
        std::printf("  %-32s lines %4zu  median %6.2f  P95 %6.2f\n", name, v.size(), Percentile(v, 0.5),
                    Percentile(v, 0.95));
    }
    std::printf(
        "  ms per spread: ours %.1f, Leptonica %.1f (%d pages refused), time ratio %.2f\n"
        "  (Leptonica builds no model with fewer than 15 lines a page and returns such a page unchanged)\n",
        oursMs / kCurled, leptMs / kCurled, leptFailed, leptMs / std::max(oursMs, 1e-9));
}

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
    CurledSpreads();
    return 0;
}
