// Scanner background level: the gray band of the backing seen in the top and bottom sample rows.
#include <algorithm>
#include <cstdlib>

#include "core/debug.h"
#include "threshold/DynamicThreshold.h"

// Takes the darkest and lightest sample of eight segments in the first and last sample rows, lets
// these extremes vote for a common band, and stores one level in the image's BackgroundColor. The
// band limits go to the globals bkmin and bkmax, which each call resets first. The BackgroundColor
// found on entry is an input too: it decides how a wide band is cut and whether the measured
// middle replaces it. For some scan modes the source pixels can still veto the result.
int bkmin = 0;
int bkmax = 0;

namespace {

constexpr uint32_t kLevel = 1;
// Numbers below 5 are fifths of the first row, the others fifths of the last row; the middle
// fifths 2 and 7 are left out.
constexpr int kSegments[] = {0, 1, 3, 4, 5, 6, 8, 9};

// The caller passes its own __LINE__, so the log names the exit taken and not this helper.
void Out(const char* text, int line) {
    MDBG(kLevel, "", "", "%d:[%s:%d] DetectBackgroundColor out - %s\n", 0, "lThreshold", line, text);
}

// More than 5 pixels of the probe run with two bytes more than 15 apart.
bool ColouredProbe(const uint8_t* src, const NIDATA& ni, int j, int64_t e, int margin) {
    const NIINIMAGE& in = ni.InImage;
    const int64_t n = e / 4;
    // Below 24 samples per fifth, n is at most 5 and the count cannot pass 5, so the probe answers
    // false.
    if (n == 0) return false;
    const int64_t bytes = (in.ScanMode & 0x04) != 0 ? 3 : 4;
    const int64_t skip = bytes == 4 && (in.ScanMode & 0x10) != 0 ? 1 : 0;
    int64_t start;
    if (j <= 4) {
        start = (j + 1) * static_cast<int64_t>(in.BytesPerLine) / 5;
    } else {
        start = std::max<int64_t>(0, static_cast<int64_t>(in.Line) - 2 * margin - 1) *
                static_cast<int64_t>(in.BytesPerLine);
    }
    start += e / 2;
    const int64_t size = static_cast<int64_t>(in.Line) * in.BytesPerLine;
    int count = 0;
    for (int64_t k = 0; k < n; ++k) {
        const int64_t p = start + k * bytes + skip;
        if (p + 3 > size) break;
        const int c0 = src[p];
        const int c1 = src[p + 1];
        const int c2 = src[p + 2];
        if (std::abs(c0 - c1) > 15 || std::abs(c0 - c2) > 15 || std::abs(c1 - c2) > 15) ++count;
    }
    return count > 5;
}

}  // namespace

void DetectBackgroundColor(const uint8_t* src, const uint8_t* samples, NIDATA* pNi, int64_t cols,
                           int64_t rows, int /*factor*/, int margin) {
    MDBG(kLevel, "", "", "%d:[%s:%d] DetectBackgroundColor in\n", 0, "lThreshold", __LINE__);
    NIINIMAGE& in = pNi->InImage;
    bkmin = bkmax = 0;
    const int64_t e = cols / 5;
    // Entries 2 and 7 stay 0, so later loops must also go through kSegments or the all-zero test
    // would fire on them.
    int minbk[10] = {};
    int maxbk[10] = {};
    for (int i : kSegments) {
        if (e == 0 || rows <= 0) continue;
        const int64_t row = i < 5 ? 0 : rows - 1;
        const uint8_t* seg = samples + row * cols + (i % 5) * e;
        int lo = 255;
        int hi = 0;
        for (int64_t k = 0; k < e; ++k) {
            lo = std::min<int>(lo, seg[k]);
            hi = std::max<int>(hi, seg[k]);
        }
        minbk[i] = lo;
        maxbk[i] = hi;
    }
    for (int i : kSegments) {
        // Empty samples end here too, since their segments were skipped and still hold 0 and 0.
        if (maxbk[i] == 0 && minbk[i] == 0) {
            in.BackgroundColor = 0;
            Out("((maxbk[0] != 0) || (minbk[0] != 0))", __LINE__);
            return;
        }
    }
    for (int i : kSegments) {
        if (maxbk[i] == 255 && minbk[i] == 255) {
            in.BackgroundColor = 255;
            Out("((maxbk[255] != 0) || (minbk[255] != 0))", __LINE__);
            return;
        }
    }
    int jmax = -1;
    int jmin = -1;
    int bestMax = 0;
    int bestMin = 0;
    for (int j : kSegments) {
        int cmax = 0;
        int cmin = 0;
        for (int k : kSegments) {
            if (k == j) continue;
            if (std::abs(maxbk[k] - maxbk[j]) <= 4) ++cmax;
            if (std::abs(minbk[k] - minbk[j]) <= 4) ++cmin;
        }
        // The strict comparison lets the first segment win a tie; with no two segments within 4
        // levels, the index stays -1.
        if (cmax > bestMax) {
            bestMax = cmax;
            jmax = j;
        }
        if (cmin > bestMin) {
            bestMin = cmin;
            jmin = j;
        }
    }
    if (jmax < 0 || jmin < 0 || (jmax < 5) != (jmin < 5)) {
        in.BackgroundColor = 0;
        Out("array[2]=7", __LINE__);
        return;
    }
    const int bigE = maxbk[jmax];
    const int bigF = minbk[jmin];
    const int t = g_nDyThreshold;
    const int h = g_nHalfDyThreshold;
    int x = in.BackgroundColor;
    // Too wide for one band: a bright previous level keeps the top part, a dark one the bottom.
    // With t = 40, h = 20 and extremes 100 and 230, a previous level of 200 gives 190 to 250.
    if (bigE - bigF > 2 * t) {
        if (x >= 128) {
            bkmin = std::max(bigE - t, 127);
            bkmax = std::max(bkmin + t + h, 0);
        } else {
            bkmax = std::min(bigF + t, 127);
            bkmin = std::max(bkmax - t - h, 0);
        }
    } else {
        for (int k : kSegments) {
            if (std::abs(maxbk[k] - bigE) <= 4 && std::abs(minbk[k] - bigF) <= 4) {
                bkmax = std::max(bigE, maxbk[k]);
                bkmin = std::min(bigF, minbk[k]);
            }
        }
    }
    // This exit clears only BackgroundColor; bkmin and bkmax keep the band just found.
    if ((in.ScanMode & 0x1C) != 0 && ColouredProbe(src, *pNi, std::max(jmax, jmin), e, margin)) {
        in.BackgroundColor = 0;
        Out("(count > 5)", __LINE__);
        return;
    }
    const int g = bkmax;
    const int i = bkmin;
    if (g != 0 && g - i <= 29) {
        // A band of 200 to 220 gives 210 if the previous level is 0, 255 or within reach; a
        // previous level of 100 stays and the band becomes 95 to 105.
        if (x == 0 || x == 255 || (g <= x + 29 && i >= x - 29)) {
            x = (i + g) >> 1;
        } else {
            bkmin = x - 5;
            bkmax = x + 5;
        }
        if (x <= 16) {
            x = 16;
            bkmax = 26;
        }
    } else if (x < 128) {
        x = 0;
    } else if (x != 255) {
        if (g <= x + 4 || g == 0) bkmax = x >= 251 ? 255 : x + 5;
        if (i >= x - 4 || i == 0) bkmin = x < 5 ? 0 : x - 5;
    }
    in.BackgroundColor = static_cast<uint8_t>(x);
    MDBG(kLevel, "", "", "%d:[%s:%d] DetectBackgroundColor out, Background=%d, bkmax=%d, bkmin=%d\n", 0,
         "lThreshold", __LINE__, x, bkmax, bkmin);
}
