// Document rendering of gray output: shadow-to-highlight stretch through the document tone curve.
#include <algorithm>
#include <cstring>

#include "core/Convert.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "grayquality/GrayQuality.h"

namespace {

// Turns a gray or colour page into gray output through one 256-entry lookup table built from the
// page's own histogram. A colour page is first reduced to a gray work copy, and the histogram then
// gives a mean, a highlight level and a shadow level. HasPeakValleyPair is asked only about very
// dark pages and helps decide whether such a page is simply filled with black. Every exit after
// the work copy exists goes through Finish, which reports the output size and frees that copy.
constexpr uint32_t kLevel = 1;

// Applied on top of the table from MakeGammaTable, so the stretch and this curve cost one lookup
// per pixel. It needs all 256 entries because any uint8_t may index it.
constexpr uint8_t kDocumentCurve[256] = {
    0,   0,   0,   0,   0,   0,   1,   1,   1,   1,   1,   1,   2,   2,   2,   2,   2,   3,   3,   3,
    3,   3,   4,   4,   4,   4,   5,   5,   5,   6,   6,   6,   7,   7,   7,   8,   8,   8,   9,   9,
    10,  10,  10,  11,  11,  12,  12,  13,  13,  14,  15,  15,  16,  16,  17,  18,  18,  19,  20,  20,
    21,  22,  23,  24,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,
    41,  42,  43,  44,  46,  47,  48,  50,  51,  53,  54,  56,  57,  59,  60,  62,  64,  65,  67,  69,
    70,  72,  74,  76,  78,  80,  82,  84,  85,  87,  89,  91,  94,  96,  98,  100, 102, 104, 106, 108,
    110, 112, 115, 117, 119, 121, 123, 125, 128, 130, 132, 134, 136, 138, 141, 143, 145, 147, 149, 151,
    153, 155, 157, 160, 162, 164, 166, 168, 170, 172, 173, 175, 177, 179, 181, 183, 185, 186, 188, 190,
    192, 193, 195, 196, 198, 199, 201, 202, 204, 205, 207, 208, 209, 211, 212, 213, 214, 215, 217, 218,
    219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230, 230, 231, 232, 233, 233, 234, 235, 236,
    236, 237, 238, 238, 239, 239, 240, 241, 241, 242, 242, 243, 243, 244, 244, 244, 245, 245, 246, 246,
    246, 247, 247, 247, 248, 248, 248, 249, 249, 249, 250, 250, 250, 250, 251, 251, 251, 251, 251, 252,
    252, 252, 252, 252, 253, 253, 253, 253, 253, 254, 254, 254, 254, 254, 254, 255};

// Peak-and-valley search of a dark page: true when at least one complete peak-valley pair is found.
bool HasPeakValleyPair(const uint64_t* hist, uint64_t T) {
    // n counts finished pairs and never falls, so the first stored pair settles the answer; later
    // pairs only steer the scan.
    int peak[10] = {};
    int valley[10] = {};
    int n = 0;
    int i = 1;
    // The limit 163 also bounds the look-ahead, as hist[i + 2] reads level 165 at most. n < 10
    // keeps the two arrays in range.
    while (i <= 163 && n < 10) {
        const uint64_t h = hist[i];
        const bool candidate = h >= T && h > hist[i + 1] && h > hist[i + 2];
        if (!candidate) {
            // While no new peak shows up, the last valley slides to any lower level, so the next
            // peak is measured against the deepest point so far.
            if (n > 0 && h < hist[valley[n - 1]]) valley[n - 1] = i;
            ++i;
            continue;
        }
        // A new peak must rise at least T above the last valley, otherwise it counts as ripple and
        // is passed over.
        if (n > 0 && h < hist[valley[n - 1]] + T) {
            ++i;
            continue;
        }
        peak[n] = i;
        // The tolerance is a quarter of the peak, capped at T. With T = 1000 and a peak of 2400 it
        // is 600, so a dip to 1900 followed by 2500 is too shallow and the peak is given up.
        const uint64_t t = std::min(h / 4, T);
        int j = i + 1;
        bool searching = true;
        while (searching) {
            // A peak still without a valley at the end of the range does not count, but pairs
            // stored earlier do.
            if (j > 163) return n > 0;
            const uint64_t D = hist[j];
            const uint64_t E = hist[j + 1];
            const uint64_t F = hist[j + 2];
            const uint64_t Q = hist[peak[n]];
            const bool valleyCandidate = (D < E && E <= F) || (D == 0 && E == 0);
            if (!valleyCandidate) {
                if (Q < D) searching = false;
                ++j;
                continue;
            }
            if (Q < D || (Q <= D + t && Q < E)) {
                searching = false;
                ++j;
                continue;
            }
            // A valley must lie at least 4 levels past its peak and be deeper by about T: with T =
            // 1000 and a peak of 3000, a count of 2001 is accepted and 2002 is not.
            if (peak[n] + 3 < j && Q + 1 >= D + T) {
                // A peak starting within 2 levels of the previous valley, where the counts were
                // still falling, belongs to the same descent. The old valley is then moved instead
                // of a second pair being added.
                if (n > 0 && valley[n - 1] + 2 >= peak[n] &&
                    hist[valley[n - 1] + 1] < hist[valley[n - 1] - 1]) {
                    valley[n - 1] = j;
                } else {
                    valley[n] = j;
                    ++n;
                }
                searching = false;
            }
            ++j;
        }
        i = j;
    }
    return n > 0;
}

// Needed on the early fills as well as the normal path. work is null for a gray page, which is
// read straight from src.
void Finish(NIDATA* pNi, uint32_t W, uint32_t H, uint8_t* work) {
    pNi->OutImage.ImageWidth = W;
    pNi->OutImage.ImageHeight = H;
    if (work != nullptr) FreeMemory(work);
}

}  // namespace

long GrayDocument(const uint8_t* src, uint8_t* dst, NIDATA* pNi, int percent, int brightness, int contrast,
                  int gamma) {
    MDBG(kLevel, "", " : ", "[%s:%d] GrayDocument in\n", __FILE_NAME__, __LINE__);
    MDBG(kLevel, "", " : ", "[%s:%d] Brightness=%d, Contrast=%d, gamma=%d, percent=%d\n", __FILE_NAME__,
         __LINE__, brightness, contrast, gamma, percent);
    const NIINIMAGE& in = pNi->InImage;
    const uint32_t W = in.Pixel;
    const uint32_t H = in.Line;
    const uint64_t P = uint64_t{W} * H;
    const uint64_t pc = percent == 0 || percent > 9999 ? 100 : static_cast<uint64_t>(percent);
    // Multiplying before dividing keeps precision on small pages. With 1,000,000 pixels and
    // percent 100, u is 10000, v is 5000 and T is 1000. Below 100 pixels u becomes 0, which leaves
    // the highlight at 254 and the shadow at 0.
    const uint64_t u = P * pc / 10000;
    const uint64_t v = P * pc / 20000;
    const uint64_t T = P * pc / 100000;
    // An empty page must leave here, because the mean below divides by P.
    if (P == 0) {
        Finish(pNi, W, H, nullptr);
        return 0;
    }

    const uint8_t* gray = src;
    uint8_t* work = nullptr;
    if (in.BitsPerPixel > 23) {
        work = static_cast<uint8_t*>(AllocateMemory(nullptr, P, kAllocZeroFill));
        if (work == nullptr) return -4001;
        const uint64_t step = in.ScanMode == 4 ? 3 : 4;
        const uint64_t offset = in.ScanMode != 4 && (in.ScanMode & 16) != 0 ? 1 : 0;
        const uint8_t filter = pNi->OutImage.Gray.ColorFilter;
        const uint8_t* p = src + offset;
        for (uint64_t k = 0; k < P; ++k, p += step) {
            switch (filter) {
                case 0:
                    // The weights add up to 10, so the result cannot exceed 255: samples 200, 100
                    // and 50 give 1250 / 10 = 125.
                    work[k] = static_cast<uint8_t>((3 * p[0] + 6 * p[1] + p[2]) / 10);
                    break;
                case 1:
                    work[k] = p[0];
                    break;
                case 2:
                    work[k] = p[1];
                    break;
                default:
                    work[k] = p[2];
            }
        }
        gray = work;
    }
    uint64_t hist[256] = {};
    uint64_t total = 0;
    for (uint64_t k = 0; k < P; ++k) {
        ++hist[gray[k]];
        total += gray[k];
    }
    const int m = static_cast<int>(total / P);

    // Highlight: the level where u pixels below white are reached; a sparse page keeps 254.
    int e = 254;
    bool searched = false;
    // Level 255 is never counted. With u = 10000 and counts of 4000, 3000 and 5000 at levels 254,
    // 253 and 252, the sum reaches 12000 at 252, which becomes e.
    if (hist[254] < u) {
        searched = true;
        uint64_t count = hist[254];
        for (int level = 253; level >= 0; --level) {
            count += hist[level];
            if (count >= u) {
                e = level;
                break;
            }
        }
    }
    // A page whose highlight is 63 or lower and within 14 levels of the mean is uniformly dark.
    // Without a peak-valley pair there is nothing to stretch, so it becomes solid black.
    if (searched && e <= 63 && m - 15 < e && e < m + 15 && !HasPeakValleyPair(hist, T)) {
        std::memset(dst, 0, P);
        Finish(pNi, W, H, work);
        return 0;
    }

    int g = 0;
    int s = 0;
    if (e != 0) {
        uint64_t count = 0;
        for (int level = 0;; ++level) {
            // The loop has no end condition of its own. This test stops it when the counts below e
            // never reach u, and so keeps level inside hist.
            if (level == e) {
                s = e;
                break;
            }
            count += hist[level];
            if (count > v && g == 0) g = level;
            if (count >= u) {
                s = level;
                break;
            }
        }
    }
    if (gamma == 220 && g > 196 && m - 15 < g && g < m + 15) {
        std::memset(dst, 255, P);
        Finish(pNi, W, H, work);
        return 0;
    }
    // The lower level g is used only when it lies more than 5 below s: g = 20 with s = 40 gives
    // 20, but with s = 24 gives 24.
    int shadow = s > 164 ? 0 : g + 5 < s ? g : s;
    const uint8_t background = pNi->OutImage.Gray.BackgroundLevel;
    const int highlight = std::min(e, background != 0 ? int{background} : 230);
    // A narrow range would be stretched too hard, so the shadow is capped at 96. Shadow 150 with
    // highlight 210 leaves 60 levels, and the cap widens that to 114.
    if (shadow > highlight || highlight - shadow <= 71) shadow = std::min(shadow, 96);
    MDBG(kLevel, "", " : ", "[%s:%d] Brightness=%d, Contrast=%d, Highlight=%d, Shadow=%d, gamma=%d\n",
         __FILE_NAME__, __LINE__, brightness, contrast, highlight, shadow, gamma);

    uint8_t table[256];
    MakeGammaTable(table, brightness, contrast, highlight, shadow, static_cast<uint16_t>(gamma), false);
    for (uint8_t& t : table) t = kDocumentCurve[t];
    // The histogram is complete before the first write and each pixel depends only on itself, so
    // dst may be the same buffer as src.
    for (uint64_t k = 0; k < P; ++k) dst[k] = table[gray[k]];
    Finish(pNi, W, H, work);
    MDBG(kLevel, "", " : ", "[%s:%d] GrayDocument out\n", __FILE_NAME__, __LINE__);
    return 0;
}
