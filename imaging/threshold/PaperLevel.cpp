// Paper level and paper area: the page is sampled at a step of 2c, the scanner backing is found
// around it, and the mean of what remains is the paper level.
#include <algorithm>
#include <cstring>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "threshold/DynamicThreshold.h"

namespace {

// Measures how bright the paper on a scanned page is and where it lies. GetMean allocates one
// buffer and calls DetectPaperEdge, which samples the page into plane A and leaves a copy in plane
// B, where erased samples are 128. A dark backing is peeled away by rows from the bottom, by rows
// from the top and then by columns; a light one is only scanned for its edges. Peeling keeps the
// histogram in step with plane B, so the histogram peaks must be sought afterwards. The box is in
// samples while peeling and in pixels from RefineArea or ScanEdges on.
constexpr uint32_t kLevel = 1;
// Reserved as the erased mark of plane B, which is why DetectPaperEdge stores a real sample of 128
// as 127.
constexpr uint8_t kBacking = 128;

// The step of 2c pixels keeps the sample density fairly level: an XRes of 200 gives a step of 4
// and an XRes of 300 a step of 6, both 50 samples per XRes pixels.
int SampleFactor(uint16_t xRes) {
    if (xRes < 200) return 1;
    if (xRes < 250) return 2;
    if (xRes < 450) return 3;
    return 4;
}

// Edge scan for a light backing: the first rows and columns from each side that hold two adjacent
// samples outside the backing band.
void ScanEdges(const uint8_t* a, int64_t cols, int64_t rows, int s, int m, int x, PaperArea* area) {
    // The band is fixed for x = 128 or 255, x plus or minus 15 when bkmax is 0, and otherwise
    // bkmin..bkmax widened by 10. With x = 200 and bkmax = 0 it is 185..215; with bkmin = 190 and
    // bkmax = 250 it is 180..255.
    int lo;
    int hi;
    if (x == 128 || x == 255) {
        lo = 128;
        hi = 250;
    } else if (bkmax == 0) {
        lo = x - 15;
        hi = x > 240 ? 255 : x + 15;
    } else {
        lo = bkmin < 10 ? 0 : bkmin - 10;
        hi = bkmax > 245 ? 255 : bkmax + 10;
    }
    // Both samples of a pair must be outside the band, so a single speck in the backing is no
    // edge.
    auto outside = [&](int64_t i, int64_t j) {
        const int u = a[i];
        const int v = a[j];
        return (u < lo || u > hi) && (v < lo || v > hi);
    };
    // Two spans are searched, leaving out m samples at each end and 6m around the middle. With
    // cols = 100 and m = 5, n is 30 and the spans start at 5..34 and 65..94. A plane too narrow
    // for this leaves top and bottom as the caller set them.
    const int64_t half = cols / 2;
    const int64_t n = half - 4 * m;
    if (n > 0) {
        auto rowHits = [&](int64_t r) {
            for (int64_t k = 0; k < n; ++k) {
                const int64_t x0 = m + k;
                const int64_t x1 = 3 * m + half + k;
                if (outside(r * cols + x0, r * cols + x0 + 1)) return true;
                if (outside(r * cols + x1, r * cols + x1 + 1)) return true;
            }
            return false;
        };
        for (int64_t r = 0; r < rows; ++r) {
            if (rowHits(r)) {
                area->top = r * s;
                break;
            }
        }
        for (int64_t r = rows - 1; r >= 1; --r) {
            if (rowHits(r)) {
                area->bottom = r * s;
                break;
            }
        }
    }
    const int64_t halfRows = rows / 2;
    const int64_t nv = halfRows - 4 * m;
    if (nv > 0) {
        auto columnHits = [&](int64_t k) {
            for (int64_t t = 0; t < nv; ++t) {
                const int64_t y0 = m + t;
                const int64_t y1 = 3 * m + halfRows + t;
                if (y0 + 1 < rows && outside(y0 * cols + k, (y0 + 1) * cols + k)) return true;
                if (y1 + 1 < rows && outside(y1 * cols + k, (y1 + 1) * cols + k)) return true;
            }
            return false;
        };
        const int64_t leftEnd = std::min<int64_t>(area->right / 2, cols);
        for (int64_t k = 0; k < leftEnd; ++k) {
            if (columnHits(k)) {
                area->left = k * s;
                break;
            }
        }
        for (int64_t k = cols - 1; k >= cols / 2 + 1; --k) {
            if (columnHits(k)) {
                area->right = k * s;
                break;
            }
        }
    }
}

// Plane B of the peeling: an erased sample becomes 128 and leaves the histogram. Reads outside the
// plane see a backing mark, writes there are dropped; inside it, columns past a row end reach the
// adjacent row.
struct PeelPlane {
    uint8_t* b;
    int64_t cols;
    int64_t size;
    uint64_t* histogram;
    uint64_t* n;
    int lo;
    int hi;

    int At(int64_t y, int64_t x) const {
        const int64_t i = y * cols + x;
        return i < 0 || i >= size ? kBacking : b[i];
    }
    // A sample that is already 128 returns early, so each one leaves the histogram at most once.
    // During the peeling, histogram and n therefore describe exactly the samples still standing.
    void Erase(int64_t y, int64_t x) {
        const int64_t i = y * cols + x;
        if (i < 0 || i >= size || b[i] == kBacking) return;
        --histogram[b[i]];
        --*n;
        b[i] = kBacking;
    }
    bool InBand(int v) const { return lo <= v && v <= hi; }
};

// One direction of the row peeling: `d` is the row of the neighbour tests (+1 the row below from the
// bottom, -1 the row above from the top).
struct RowPeel {
    PeelPlane& p;
    // The left peel stops before lim1 and the right peel at lim2; the 2m samples between them are
    // left to the fill methods.
    int64_t lim1;
    int64_t lim2;
    int m;
    int d;
    bool zeroExempt;
    int hi5;
    int lo5;

    // Three tests must hold for a sample to stay: a vertical neighbour still stands; the value is
    // outside the band or continues the kept row within 10 levels; and it is beyond hi5 or lo5, or
    // its inner neighbour is outside the band, or the row peeled before still stands beside it.
    // With a band of 10..30 and that row erased, 36 stays, while 33 also needs the inner
    // neighbour.
    bool Paper(int64_t r, int64_t x, int v, int dx) const {
        const int near = p.At(r + d, x);
        const int far = p.At(r - d, x);
        const bool dark = v < p.lo && (v != 0 || !zeroExempt);
        return (near != kBacking || far != kBacking) &&
               (v > p.hi || dark || (near != kBacking && std::abs(v - p.At(r + d, x + dx)) <= 10)) &&
               (v > hi5 || v < lo5 || !p.InBand(p.At(r, x + dx)) || near != kBacking);
    }
    // Erases inwards from the border until Paper accepts a sample, and returns that column. lim1
    // means that the left half held no paper, which the passes take as the signal to fill.
    int64_t PeelLeft(int64_t r) {
        p.Erase(r, 0);
        for (int64_t x = 1; x < lim1; ++x) {
            const int v = p.At(r, x);
            if (v == kBacking) continue;
            if (Paper(r, x, v, 1)) return x;
            p.Erase(r, x);
        }
        return lim1;
    }
    // Mirror of PeelLeft, except that the result is one past the kept column, so a row's paper is
    // the half-open range [a, b). lim2 means that nothing was kept.
    int64_t PeelRight(int64_t r) {
        p.Erase(r, p.cols - 1);
        for (int64_t x = p.cols - 2; x >= lim2; --x) {
            const int v = p.At(r, x);
            if (v == kBacking) continue;
            if (Paper(r, x, v, -1)) return x + 1;
            p.Erase(r, x);
        }
        return lim2;
    }
    // Runs after the left half was erased. It clears the 2m middle samples and goes on to the
    // right through the band: with cols = 100 and m = 5 it clears 45..54 and continues at 55. It
    // stops at b or where a value continues the kept neighbouring row.
    int64_t FillFromLeft(int64_t r, int64_t a, int64_t b) {
        for (int64_t k = 0; k < 2 * m; ++k) p.Erase(r, a + k);
        a += 2 * m;
        while (a < b && p.InBand(p.At(r, a))) {
            if (p.At(r + d, a) != kBacking && std::abs(p.At(r, a) - p.At(r + d, a + 1)) <= 10) break;
            p.Erase(r, a);
            ++a;
        }
        return a;
    }
    int64_t FillFromRight(int64_t r, int64_t a, int64_t b) {
        for (int64_t k = 1; k <= 2 * m; ++k) p.Erase(r, b - k);
        b = lim2 - 2 * m;
        while (a < b && p.InBand(p.At(r, b - 1))) {
            if (p.At(r + d, b - 1) != kBacking && std::abs(p.At(r, b - 1) - p.At(r + d, b - 2)) <= 10) break;
            p.Erase(r, b - 1);
            --b;
        }
        return b;
    }
};

// Pass 1, from the bottom row up to the top of the paper; gives the row where it ended.
int64_t PeelFromBottom(PeelPlane& p, PaperArea& box, int64_t rows, int64_t lim1, int64_t lim2, int m, int hi5,
                       int lo5, int* state) {
    RowPeel peel{p, lim1, lim2, m, 1, true, hi5, lo5};
    // These start values make the ending tests fail on the first row, which has no predecessor to
    // compare with.
    int64_t prevA = p.cols;
    int64_t prevB = 0;
    for (int64_t r = rows - 2; r >= 1; --r) {
        int64_t a = peel.PeelLeft(r);
        int64_t b = peel.PeelRight(r);
        box.left = std::min({box.left, a, b});
        box.right = std::max({box.right, a, b});
        if (a != lim1 || b != lim2) {
            if (r < box.top) box.top = r - 1;
            if (r > box.bottom) box.bottom = r + 1;
        }
        // The pass ends where the paper narrows after one side has run empty. With lim1 = 45, lim2
        // = 55 and b = 70 in the row before, a right half without paper is filled back to b = 45
        // or less; both b and lim1 are then below 70, so the pass ends.
        bool end = false;
        if (a == lim1) {
            a = peel.FillFromLeft(r, a, b);
            *state = 1;
        }
        if (b == lim2) {
            b = peel.FillFromRight(r, a, b);
            *state = 2;
            end = b < prevB && lim1 < prevB;
        } else if (a > prevA && *state == 1) {
            end = prevA < lim2;
        } else {
            end = *state == 2 && b < prevB && lim1 < prevB;
        }
        prevA = a;
        prevB = b;
        if (end) return r;
    }
    return rows - 1;
}

// Pass 2, from the top row down to above the row where pass 1 ended.
void PeelFromTop(PeelPlane& p, PaperArea& box, int64_t lastRow, int64_t lim1, int64_t lim2, int m, int hi5,
                 int lo5, int* state) {
    // The row above has been peeled already, so d is -1, and here a sample of 0 counts as dark.
    // Box and state come from pass 1: the box can only grow further, and state still tells which
    // side was filled last.
    RowPeel peel{p, lim1, lim2, m, -1, false, hi5, lo5};
    int64_t prevA = p.cols;
    int64_t prevB = 0;
    for (int64_t r = 1; r <= lastRow - 2; ++r) {
        int64_t a = peel.PeelLeft(r);
        int64_t b = peel.PeelRight(r);
        box.left = std::min({box.left, a, b});
        box.right = std::max({box.right, a, b});
        if (a != lim1 || b != lim2) {
            if (r + 1 < box.top) box.top = r;
            if (r + 1 > box.bottom) box.bottom = r + 1;
        }
        bool end = false;
        if (a == lim1) {
            a = peel.FillFromLeft(r, a, b);
            *state = 1;
        }
        if (b == lim2) {
            b = peel.FillFromRight(r, a, b);
            *state = 2;
            end = b < prevB && lim2 < prevB && lim2 < b;
        } else if (a > prevA && *state == 1) {
            end = prevA < lim1 && a < lim1;
        } else {
            end = *state == 2 && b < prevB && lim2 < prevB && lim2 < b;
        }
        prevA = a;
        prevB = b;
        if (end) return;
    }
}

// Pass 3, column by column from both sides inside the rows of the box.
void PeelColumns(PeelPlane& p, PaperArea& box) {
    const int64_t cols = p.cols;
    if (box.top == 1) box.top = 0;
    for (int64_t y = box.top; y < box.bottom; ++y) {
        // The outermost columns go first because the scans below take a kept outer neighbour as a
        // sign of paper, and column 1 would otherwise stop at once.
        p.Erase(y, 0);
        p.Erase(y, cols - 1);
    }
    auto outside = [&](int v) { return !p.InBand(v); };
    for (int64_t k = 1; k < cols - 1 && box.top < box.bottom; ++k) {
        const int64_t c = cols - 1 - k;
        // An entry is true when its scan stopped on the very first sample. Once all four are true,
        // both columns are flush with the box and the columns further in stay as they are.
        bool first[4] = {};
        for (int64_t y = box.top; y < box.bottom; ++y) {
            const int v = p.At(y, k);
            // Going down, the scan ends beside a kept sample of the outer column, or at a value
            // outside the band whose inner and lower neighbours are outside it too, so a lone
            // speck does not stop it.
            if (p.At(y, k - 1) != kBacking ||
                (outside(v) && outside(p.At(y, k + 1)) && outside(p.At(y + 1, k)))) {
                first[0] = y == box.top;
                break;
            }
            p.Erase(y, k);
        }
        for (int64_t y = box.bottom - 1; y >= box.top; --y) {
            const int v = p.At(y, k);
            const bool beside = p.At(y, k - 1) != kBacking || p.At(y, k + 1) != kBacking;
            const bool leftRun = p.At(y, k - 1) != kBacking && p.At(y, k - 2) != kBacking &&
                                 std::abs(v - p.At(y - 1, k - 1)) <= 10;
            if (beside && (outside(v) || leftRun)) {
                first[1] = y == box.bottom - 1;
                break;
            }
            p.Erase(y, k);
        }
        for (int64_t y = box.top; y < box.bottom; ++y) {
            const int v = p.At(y, c);
            if (p.At(y, c + 1) != kBacking ||
                (outside(v) && outside(p.At(y, c - 1)) && outside(p.At(y + 1, c)))) {
                first[2] = y == box.top;
                break;
            }
            p.Erase(y, c);
        }
        for (int64_t y = box.bottom - 1; y >= box.top; --y) {
            const int v = p.At(y, c);
            const bool rightRun = p.At(y, c + 1) != kBacking && p.At(y, c + 2) != kBacking &&
                                  std::abs(v - p.At(y - 1, c + 1)) <= 10;
            if (outside(v) || rightRun) {
                first[3] = y == box.bottom - 1;
                break;
            }
            p.Erase(y, c);
        }
        if (first[0] && first[1] && first[2] && first[3]) break;
    }
}

}  // namespace

// Finds up to ten modes from dark to light and returns their count; mainPeak gets the index of the
// highest. peaks needs 10 entries and valleys 11, because a finished mode also presets the valley
// of the next slot. The search climbs to a local maximum, then walks down to a valley deep enough
// to close it; a shallow dip sends it back to climbing with the peak remembered.
int FindHistogramPeaks(const uint64_t* histogram, uint64_t n, int* peaks, int* valleys, int* mainPeak) {
    // Two passes of a five-bin running mean, each bin after its already smoothed left neighbours; the
    // bins past 255 stay 0.
    uint64_t h[260] = {};
    for (int i = 0; i < 256; ++i) h[i] = histogram[i];
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 2; i <= 252; ++i) h[i] = (h[i - 2] + h[i - 1] + h[i] + h[i + 1] + h[i + 2]) / 5;
    }
    const uint64_t q = n / 1000;
    for (int k = 0; k < 10; ++k) peaks[k] = 0;
    valleys[0] = 0;
    int k = 0;
    int s = -2;
    int lv = 0;
    bool newSlot = true;
    int candidate = 0;
    int i = 0;
    uint64_t level = 0;
    while (k < 10) {
        if (newSlot) {
            s += 2;
            if (s < lv) s = lv + 1;
            // 256 marks a slot without a mode; k is not raised, so the slot is not counted.
            if (s > 255) {
                peaks[k] = valleys[k] = 256;
                break;
            }
            candidate = s;
            i = s;
            level = h[valleys[k]];
            newSlot = false;
        }
        // Climb to the next local maximum; the floor is fixed where the climb starts or resumes.
        const bool lowFloor = h[lv] < 2 * q;
        // The counts are unsigned, so lowFloor covers the case where this difference would wrap
        // below zero.
        const uint64_t floor = lowFloor ? 0 : h[lv] - 2 * q;
        while (i <= 255) {
            if (h[i] < level) {
                if (lowFloor || h[i] < floor) {
                    lv = i;
                    // A low bin sets the bar at its own height plus 2q. With n = 50000, q is 50,
                    // and a bin of 30 asks for 130 before a maximum counts.
                    level = h[i] + 2 * q;
                }
                ++i;
            } else if (h[i] > h[i + 1] && h[i] > h[i + 2] && h[i + 1] != 0) {
                break;
            } else {
                ++i;
            }
        }
        const bool pastEnd = i > 255;
        if (pastEnd) i = 256;
        const int peak = pastEnd || h[i] > h[candidate] ? i : candidate;
        peaks[k] = peak;
        const uint64_t height = h[peak];
        // A valley closes the mode only this far below the peak. With q = 50 and a peak of 400 the
        // depth is 25: a dip to 380 is passed over, a dip to 370 closes.
        const uint64_t depth = std::min(height / 4, q / 2);
        int reference = i;
        int j = i + 1;
        if (pastEnd && h[s] < h[s + 1]) {
            s += 2;
            reference = s;
            j = s + 1;
        }
        bool resume = false;
        for (; j < 256; ++j) {
            const bool valley = h[j] == 0 || (h[j] < h[j + 1] && h[j] < h[j + 2]);
            if (valley) {
                if (height >= h[j] + depth) break;
                resume = true;
                break;
            }
            if (h[j] > h[reference]) {
                resume = true;
                break;
            }
        }
        if (j > 256) j = 256;
        if (resume) {
            candidate = peaks[k];
            i = j;
            continue;
        }
        valleys[k] = j;
        // A valley within two bins of the peak whose next bin is nearly as high is a notch in the
        // top of the mode. The peak stays the candidate and the climb resumes behind the notch at
        // a lower level.
        if (!pastEnd && j <= peaks[k] + 2 && height < h[j + 1] + depth) {
            candidate = peaks[k];
            i = j + 1;
            if (h[j] > q) {
                level = h[j] / 2;
            } else {
                level = std::max(std::min(2 * h[j], (h[j + 1] + h[j]) / 2), q);
            }
            continue;
        }
        if (peaks[k] > 254) break;
        // A peak less than q above the valley before it is dropped: k stays, and the slot is
        // searched again from its own valley, with the earlier valley as the floor.
        if (k > 0 && h[peaks[k]] < h[valleys[k - 1]] + q) {
            s = valleys[k];
            lv = valleys[k - 1];
            newSlot = true;
            continue;
        }
        valleys[k + 1] = valleys[k];
        s = valleys[k];
        lv = valleys[k];
        ++k;
        newSlot = true;
    }
    // Without a mode the index stays 0, and peaks[0] is then above 254.
    int best = 0;
    for (int j = 1; j < k; ++j) {
        if (h[peaks[j]] > h[peaks[best]]) best = j;
    }
    *mainPeak = best;
    return k;
}

namespace {

// Largest step between horizontally adjacent samples of row y over columns from .. to - 1.
int LargestStep(const PeelPlane& p, int64_t y, int64_t from, int64_t to) {
    int largest = 0;
    for (int64_t x = from; x + 1 < to; ++x)
        largest = std::max(largest, std::abs(p.At(y, x) - p.At(y, x + 1)));
    return largest;
}

// Narrows the peeled box (sample units) to the printed content below level `ap` when that content is
// less than half the box both ways, then brings the box to full resolution. -1003 for an inverted box.
long RefineArea(const uint8_t* planeA, PeelPlane& p, int64_t rows, int s, int m, int64_t w, int64_t h, int ap,
                PaperArea* area) {
    const int64_t cols = p.cols;
    auto sampleA = [&](int64_t y, int64_t x) {
        const int64_t i = y * cols + x;
        return i < 0 || i >= p.size ? 255 : static_cast<int>(planeA[i]);
    };
    const PaperArea box = *area;
    int64_t minX = box.right;
    int64_t maxX = box.left;
    int64_t minY = box.bottom;
    int64_t maxY = box.top;
    bool grown = false;
    for (int64_t y = box.top + m; y < box.bottom - m; ++y) {
        int64_t x0 = box.left + m;
        while (x0 < box.right && p.At(y, x0) == kBacking) ++x0;
        int64_t x1 = box.right - m;
        while (x1 > 2 && p.At(y, x1) == kBacking) --x1;
        if (x0 >= x1) continue;
        // The dark run is sought in plane A, so samples the peeling erased can still count as
        // content.
        int64_t a = x0;
        while (a < box.right && sampleA(y, a) >= ap) ++a;
        if (a >= box.right) continue;
        int64_t b = a;
        for (int64_t x = x1; x > a; --x) {
            if (sampleA(y, x) < ap) {
                b = x;
                break;
            }
        }
        // Near the top or bottom of the box, a dark run close to one side with no step of 6 or
        // more is taken for shading, not print, and does not widen the content.
        if (a + 2 < b && a < x1 && x0 < b && (y <= box.top + 24 || y >= box.bottom - 24)) {
            if (b <= x0 + 24 && LargestStep(p, y, x0, b) < 6) a = b;
            if (x1 <= a + 24 && LargestStep(p, y, a + 1, b) < 6) continue;
        }
        if (a != b) {
            minX = std::min(minX, a);
            maxX = std::max(maxX, b);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
            grown = true;
        }
    }
    // In a box of 400 x 600 samples, content of 150 x 250 narrows it (300 < 400 and 500 < 600),
    // while content 250 wide leaves it alone.
    if (grown && 2 * (maxX - minX) < box.right - box.left && 2 * (maxY - minY) < box.bottom - box.top) {
        for (int64_t y = 0; y < rows; ++y) {
            for (int64_t x = 0; x < cols; ++x) {
                const bool inside = y >= minY && y < maxY && x >= minX && x < maxX;
                // Rebuilding from plane A brings back erased samples inside the content. The
                // histogram is not adjusted, as its peaks have been taken by then.
                p.b[y * cols + x] = inside ? planeA[y * cols + x] : kBacking;
            }
        }
        // The area starts one pixel row past the sample row before minY, which takes in the gap
        // between the two. With s = 6 and minY = 10 the top is 55, sample row 9 being at 54.
        if (minY != 0) area->top = std::max<int64_t>(0, minY * s - s + 1);
        area->left = minX * s;
        area->right = std::min(maxX * s, w);
        area->bottom = maxY == rows ? std::min(s * rows, h) : std::min(maxY * s - s + 1, h);
        if (area->bottom < area->top && area->right < area->left) return SS_BLANKPAGE;
        return 0;
    }
    if (area->top != 0) area->top = std::max<int64_t>(0, area->top * s - s + 1);
    area->left = area->left * s;
    area->right = std::min(s * area->right, w);
    area->bottom = area->bottom == rows ? std::min(s * rows, h) : std::min(area->bottom * s - s + 1, h);
    return 0;
}

}  // namespace

// buffer must hold at least 2 * cols * rows bytes for the two planes. The area is given in pixels;
// the result is 0, ERR_NOTSUPPORT for a depth other than 8, 24 or 32 bits, or SS_BLANKPAGE from
// the refinement.
long DetectPaperEdge(const uint8_t* src, uint8_t* buffer, NIDATA* pNi, int64_t fallbackWidth,
                     int64_t fallbackHeight, int c, PaperArea* area, int m, int* peaks, int* valleys) {
    MDBG(kLevel, "", "", "%d:[%s:%d] DetectPaperEdge in\n", 0, "lThreshold", __LINE__);
    const NIINIMAGE& in = pNi->InImage;
    const int bits = in.BitsPerPixel;
    if (bits != 8 && bits != 24 && bits != 32) return ERR_NOTSUPPORT;
    const int s = 2 * c;
    const int64_t w = static_cast<int64_t>(in.Pixel) - 2 * m;
    const int64_t h = static_cast<int64_t>(in.Line) - 2 * m;
    const int64_t cols = w > 0 ? w / s : 0;
    const int64_t rows = h > 0 ? h / s : 0;
    const int64_t count = cols * rows;
    uint8_t* planeA = buffer;
    uint8_t* planeB = buffer + count;
    uint64_t histogram[257] = {};
    const int bytes = bits / 8;
    const int skip = bits == 32 && (in.ScanMode & 0x10) != 0 ? 1 : 0;
    for (int64_t y = 0; y < rows; ++y) {
        const uint8_t* row = src + static_cast<uint64_t>(y) * s * in.BytesPerLine;
        for (int64_t x = 0; x < cols; ++x) {
            const uint8_t* px = row + x * s * bytes;
            int v = px[0];
            if (bytes > 1) v = (px[skip] + 2 * px[skip + 1] + px[skip + 2]) >> 2;
            if (v == kBacking) v = 127;
            planeA[y * cols + x] = static_cast<uint8_t>(v);
            ++histogram[v];
        }
    }
    DetectBackgroundColor(src, planeA, pNi, cols, rows, c, m);
    const int x = pNi->InImage.BackgroundColor;
    uint64_t n = static_cast<uint64_t>(count);
    PeelPlane plane{planeB, cols, count, histogram, &n, 0, 0};
    if (x >= 1 && x <= 127) {
        // With x = 20, bkmin = 12 and bkmax = 40 the band is 7..45.
        plane.hi = x + 5 < bkmax ? (bkmax > 250 ? 255 : bkmax + 5) : (x > 245 ? 255 : x + 10);
        plane.lo = std::min(x < 10 ? 0 : x - 10, bkmin < 5 ? 0 : bkmin - 5);
        std::memcpy(planeB, planeA, static_cast<size_t>(count));
        // A pass reads the row before its first one as kept paper unless it is erased, so the last
        // row is cleared before pass 1 and the first row before pass 2.
        for (int64_t k = 0; k < cols; ++k) plane.Erase(rows - 1, k);
        *area = PaperArea{cols, rows, 0, 0};
        const int64_t lim1 = cols / 2 - m;
        const int64_t lim2 = cols / 2 + m;
        int state = 0;
        const int64_t lastRow =
            PeelFromBottom(plane, *area, rows, lim1, lim2, m, plane.hi + 5, plane.lo - 5, &state);
        if (area->bottom == rows - 1) area->bottom = rows;
        for (int64_t k = 0; k < cols; ++k) plane.Erase(0, k);
        PeelFromTop(plane, *area, lastRow, lim1, lim2, m, plane.hi + 5, plane.lo - 5, &state);
        PeelColumns(plane, *area);
    }
    int mainPeak = 0;
    FindHistogramPeaks(histogram, n, peaks, valleys, &mainPeak);
    if (x < 128) {
        // Nothing was peeled for x = 0, and a main peak within 9 levels of the backing does not
        // tell paper from backing. Both cases take the whole page and an unpeeled plane B. With x
        // = 20, a main peak at 28 ends here and one at 200 goes on to RefineArea.
        if (x == 0 || std::abs(peaks[mainPeak] - x) <= 9) {
            std::memcpy(planeB, planeA, static_cast<size_t>(count));
            *area = PaperArea{0, 0, w, h};
        } else {
            int ap = 128;
            // Content is darker than halfway between the main peak and the mode below it, capped
            // at 128: peaks at 40 and 180 give 110, peaks at 60 and 210 give 128.
            if (mainPeak > 0) ap = std::min(128, (peaks[mainPeak - 1] + peaks[mainPeak]) / 2);
            if (RefineArea(planeA, plane, rows, s, m, w, h, ap, area) != 0) return SS_BLANKPAGE;
        }
    } else {
        *area = PaperArea{0, 0, w, h};
        ScanEdges(planeA, cols, rows, s, m, x, area);
        std::memcpy(planeB, planeA, static_cast<size_t>(count));
    }
    if (area->left + 2 * m > area->right || area->top + 2 * m > area->bottom) {
        *area = PaperArea{0, 0, fallbackWidth, fallbackHeight};
    }
    MDBG(kLevel, "", "", "%d DetectPaperEdge out: Image area: (%d, %d), (%d, %d), area define by(W/B):%d, \n",
         0, static_cast<int>(area->left), static_cast<int>(area->top), static_cast<int>(area->right),
         static_cast<int>(area->bottom), x < 128 ? 255 : 0);
    return 0;
}

// paperLevel is the mean over the paper area, and fewDark is 1 when at most one sample in a
// hundred is below 96. When DetectPaperEdge gives an error, no sample is counted: paperLevel is 0,
// fewDark is 1 and the return is still 0.
long GetMean(const uint8_t* src, uint32_t pixel, uint32_t line, uint32_t /*bytesPerLine*/,
             uint8_t* paperLevel, uint8_t* fewDark, NIDATA* pNi) {
    MDBG(kLevel, "", "", "%d:[%s:%d] GetMean in\n", 0, "lThreshold", __LINE__);
    const int c = SampleFactor(pNi->InImage.XRes);
    uint64_t size = 0;
    uint8_t* buffer = nullptr;
    // Dividing by c and not by 2c leaves room for both planes: 2400 x 3300 pixels with c = 3 give
    // 801 * 1101 bytes, about four times the 400 * 550 samples of one plane.
    if (MulSize(uint64_t{line} / c + 1, uint64_t{pixel} / c + 1, &size)) {
        buffer = static_cast<uint8_t*>(AllocateMemory(nullptr, size, kAllocZeroFill));
    }
    if (buffer == nullptr) {
        MDBG(kLevel, "", "", "%d:[%s:%d] GetMean out - allocate fail!!\n", 0, "lThreshold", __LINE__);
        return ERR_LOWMEMORY;
    }
    PaperArea area{};
    int peaks[10];
    int valleys[11];
    const long edge = DetectPaperEdge(src, buffer, pNi, pixel, line, c, &area, 0, peaks, valleys);
    const int64_t s = 2 * c;
    // The grid must match the one DetectPaperEdge derives from pNi->InImage, or plane B would be
    // read from the wrong offset; pixel and line therefore have to equal the size held there.
    const int64_t cols = pixel / s;
    const int64_t rows = line / s;
    uint64_t histogram[256] = {};
    uint64_t n = 0;
    uint64_t sum = 0;
    if (edge == 0 && cols > 0) {
        const uint8_t* planeB = buffer + cols * rows;
        const int64_t left = area.left / s;
        const int64_t right = std::min(area.right / s, cols);
        const int64_t top = area.top / s;
        const int64_t bottom = std::min(area.bottom / s, rows);
        for (int64_t y = top; y < bottom; ++y) {
            const uint8_t* row = planeB + y * cols;
            int64_t x0 = left;
            while (x0 < right && row[x0] == kBacking) ++x0;
            if (x0 >= right) continue;
            // The sample at `right` is read in row-major order (the next row's first one at the end).
            int64_t xe = right;
            while (xe > x0 && row[xe] == kBacking) --xe;
            // Backing marks are trimmed at the two ends only; one between them enters the mean as
            // 128.
            for (int64_t xi = x0; xi < xe; ++xi) {
                ++histogram[row[xi]];
                ++n;
                sum += row[xi];
            }
        }
    }
    *paperLevel = n == 0 ? 0 : static_cast<uint8_t>(sum / n);
    uint64_t dark = 0;
    for (int v = 0; v < 96; ++v) dark += histogram[v];
    *fewDark = dark <= n / 100 ? 1 : 0;
    FreeMemory(buffer);
    MDBG(kLevel, "", "", "%d:[%s:%d] GetMean out\n", 0, "lThreshold", __LINE__);
    return 0;
}
