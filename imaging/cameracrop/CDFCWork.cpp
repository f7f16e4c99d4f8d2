// Shared steps of the camera-picture module: working blocks, scale, angles in degrees to radians, turned
// extents in working pixels, the reduced gray copy and the black and white projections.
#include "cameracrop/CDFCWork.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cameracrop/CropDeskewForCamera.h"
#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/Resize.h"
#include "core/debug.h"
#include "core/dump.h"

namespace cdfc {

// Supplies the steps that the entry functions chain on a reduced picture. A Block owns each
// buffer, the extent of a turn gives buffer sizes and the shift of the turn, ReduceToGray fills
// the gray copy and Projections turns a two-level picture into line counts. Those counts feed
// FindArea for the page area and SkewScore for the choice of angle. Projections needs a successful
// Allocate before Count, and SkewScore carries band widths, darkest row and best offset from one
// try to the next.
bool Block::Allocate(uint64_t count, uint64_t size) {
    // The old buffer goes first, so a failed request leaves the block empty.
    Reset();
    uint64_t bytes = 0;
    if (!MulSize(count, size, &bytes)) return false;
    // With at least one byte requested, a null pointer means failure and not an empty request.
    bytes = std::max<uint64_t>(bytes, 1);
    p_ = static_cast<uint8_t*>(AllocateMemory(nullptr, bytes, kAllocZeroFill));
    n_ = p_ != nullptr ? bytes : 0;
    return p_ != nullptr;
}

void Block::Reset() {
    if (p_ != nullptr) FreeMemory(p_);
    p_ = nullptr;
    n_ = 0;
}

void Block::Clear() {
    Fill(0);
}

void Block::Fill(uint8_t v) {
    if (p_ != nullptr) memset(p_, v, n_);
}

// Emptying the members keeps the destructor from freeing a buffer that now belongs to the caller,
// who gives it back with FreeMemory.
uint8_t* Block::Release() {
    uint8_t* p = p_;
    p_ = nullptr;
    n_ = 0;
    return p;
}

// A picture of 3264 x 2448 with divisor 300 gives 8. The upper limit is a jump: 20 stays 20, but
// 21 becomes 10.
int ScaleRatioOf(int w, int h, int divisor) {
    const int r = std::min(w, h) / divisor;
    return r < 1 ? 1 : r > 20 ? 10 : r;
}

// One correction is enough for sums near the circle: -5 becomes 355 and 370 becomes 10, while 720
// or more stays out of range.
double Radians(double degrees) {
    if (degrees >= 360) {
        degrees -= 360;
    } else if (degrees < 0) {
        degrees += 360;
    }
    return degrees * 0.017453292519943295;
}

// A 300 x 400 picture at 90 degrees has u from 0 to 399 and v from -299 to 0, so minY = -299 and
// the size is 399 x 299, or 400 x 300 with plusOne. Subtracting the minima is what moves the
// turned picture to the origin.
Extent TurnedExtent(double left, double top, double right, double bottom, double angle, bool plusOne) {
    const double c = std::cos(angle), s = std::sin(angle);
    const double xs[4] = {left, right, left, right}, ys[4] = {top, top, bottom, bottom};
    int32_t u[4], v[4];
    for (int i = 0; i < 4; ++i) {
        u[i] = static_cast<int32_t>(xs[i] * c + ys[i] * s);
        v[i] = static_cast<int32_t>(-xs[i] * s + ys[i] * c);
    }
    // With the minimum in front, the maximum need only be sought in the other three.
    CDFCMinFirst(u);
    CDFCMinFirst(v);
    Extent e;
    e.minX = u[0];
    e.minY = v[0];
    e.W = std::max({u[1], u[2], u[3]}) - u[0] + (plusOne ? 1 : 0);
    e.H = std::max({v[1], v[2], v[3]}) - v[0] + (plusOne ? 1 : 0);
    return e;
}

// The three maxima may come from different offsets. The area sizes one pixel block that serves
// every try, the separate width and height size the line counts.
uint64_t LargestTurnedArea(int w, int h, double baseDegrees, const std::vector<double>& offsets, bool plusOne,
                           int32_t* maxW, int32_t* maxH) {
    uint64_t area = 0;
    *maxW = 0;
    *maxH = 0;
    for (double z : offsets) {
        const Extent e = TurnedExtent(0, 0, w - 1, h - 1, Radians(z + baseDegrees), plusOne);
        // Negative sizes become 0 before the cast, which would otherwise turn them into huge
        // unsigned numbers.
        area = std::max(area, uint64_t(std::max(e.W, 0)) * uint64_t(std::max(e.H, 0)));
        *maxW = std::max(*maxW, e.W);
        *maxH = std::max(*maxH, e.H);
    }
    return area;
}

// gray must already hold w x h bytes. Eight-bit input is scaled straight into it and leaves colour
// alone; 24-bit input is scaled in colour first and then converted.
long ReduceToGray(const uint8_t* src, int W, int H, uint16_t usR, int w, int h, NIDATA* p, const char* name,
                  const ReduceDumps& dumps, Block& gray, Block* colour) {
    const int bits = p->InImage.BitsPerPixel;
    uint8_t* g = gray.get();
    if (bits == 8) {
        const long r = ResizeImage(src, W, H, W, LM_MODE_GRAY, &g, w, h, w, LM_MODE_GRAY, 8, 3);
        if (r != 0) {
            MDBG(1, "", "", "[%s:%d] %s out(LMScaling fail! Error:%ld): \n", CDFC_HERE, name, r);
            return r;
        }
        Dump(g, w, h, w, LM_MODE_GRAY, usR, dumps.gray);
        return 0;
    }
    if (bits != 24) {
        MDBG(1, "", "", "\n<=Out %s <CropDeskewForCamera>(Input mode is not support!)\n[%s:%d]  \n", name,
             CDFC_HERE);
        return -4002;
    }
    // Without a colour block from the caller the scaled copy lives in own and is freed on return.
    Block own;
    Block& c = colour != nullptr ? *colour : own;
    if (!c.Allocate(uint64_t(w) * h, 3)) {
        MDBG(1, "", "",
             "\n<=Out %s <CropDeskewForCamera>(Low memory!-Allocate(ucp50dpiColorImg) fail!)\n[%s:%d]  \n",
             name, CDFC_HERE);
        return -4001;
    }
    uint8_t* cp = c.get();
    const long r = ResizeImage(src, W, H, 3L * W, LM_MODE_RGB, &cp, w, h, 3L * w, LM_MODE_RGB, 24, 3);
    if (r != 0) {
        MDBG(1, "", "", "[%s:%d] %s out(LMScaling fail! Error:%ld): \n", CDFC_HERE, name, r);
        return r;
    }
    Dump(cp, w, h, 3 * w, LM_MODE_RGB, usR, dumps.scaled);
    // CDFCColor2Gray takes its pixel count from InImage, so the reduced size stands there during
    // the call. It is put back before the result is checked, so that a failure leaves the
    // picture's own size too.
    const uint32_t pixel = p->InImage.Pixel, line = p->InImage.Line;
    p->InImage.Pixel = uint32_t(w);
    p->InImage.Line = uint32_t(h);
    const long g2 = CDFCColor2Gray(g, cp, 1, 0, 0, p);
    p->InImage.Pixel = pixel;
    p->InImage.Line = line;
    if (g2 != 0) {
        MDBG(1, "", "", "[%s:%d] %s out(CDFCColor2Gray fail! Error:%ld): \n", CDFC_HERE, name, g2);
        return g2;
    }
    Dump(g, w, h, w, LM_MODE_GRAY, usR, dumps.gray);
    return 0;
}

bool Projections::Allocate(int maxRows, int maxCols) {
    maxRows_ = std::max(maxRows, 1);
    maxCols_ = std::max(maxCols, 1);
    return rowBlack_.Allocate(uint64_t(maxRows_), 4) && rowWhite_.Allocate(uint64_t(maxRows_), 4) &&
           colWhite_.Allocate(uint64_t(maxCols_), 4);
}

// The blocks are cleared whole, so lines beyond h or w read 0. The interpolation of a turn leaves
// values between black and white, and those from 129 to 254 count for neither side.
void Projections::Count(const uint8_t* img, int w, int h) {
    rowBlack_.Clear();
    rowWhite_.Clear();
    colWhite_.Clear();
    int32_t *rb = rowBlack(), *rw = rowWhite(), *cw = colWhite();
    const int rows = std::min(h, maxRows_), cols = std::min(w, maxCols_);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* row = img + int64_t(y) * w;
        int32_t black = 0, white = 0;
        for (int x = 0; x < cols; ++x) {
            const uint8_t v = row[x];
            if (v <= 128) {
                ++black;
            } else if (v == 255) {
                ++white;
                ++cw[x];
            }
        }
        rb[y] = black;
        rw[y] = white;
    }
}

// The row 0 0 255 0 100 255 0 gives a = 2, b = 5 and a count of 2. Without white a passes b and
// the sum is empty.
void PageRowBlack(const uint8_t* img, int w, int h, int32_t* out) {
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = img + int64_t(y) * w;
        int a = 0, b = w - 1;
        while (a <= b && row[a] != 255) ++a;
        while (b > a && row[b] != 255) --b;
        int32_t k = 0;
        for (int x = a; x <= b; ++x) k += row[x] <= 128;
        out[y] = k;
    }
}

int32_t BandMax(const int32_t* v, int first, int last) {
    int32_t m = 0;
    for (int i = first + 1; i < last; ++i) m = std::max(m, v[i]);
    return m;
}

namespace {

// Counts of the lines first..last below 10; lines outside the picture count as empty.
bool Sparse(const int32_t* v, int n, int first, int last) {
    for (int i = first; i <= last; ++i)
        if (i >= 0 && i < n && v[i] >= 10) return false;
    return true;
}

// One axis of the area: lo and hi round the busiest line t of the middle half (the middle line when both
// neighbours of t are sparse); the far bound moves out by 6 only before n - farMargin.
void AreaAxis(const int32_t* v, int n, int farMargin, int* lo, int* hi) {
    // t keeps the first of equal maxima and stays 0 when the middle half has no white.
    int t = 0;
    for (int i = n / 4 + 1, best = 0; i < 3 * (n / 4); ++i) {
        if (v[i] > best) {
            best = v[i];
            t = i;
        }
    }
    if (Sparse(v, n, t - 1, t - 1) && Sparse(v, n, t + 1, t + 1)) t = n / 2;
    *hi = n - 1;
    // The bound is sought from t outwards at the first five sparse lines. With n = 400 and
    // farMargin 8, a run starting at 300 gives 306, one starting at 393 gives 399.
    for (int j = t; j < n - 4; ++j) {
        if (!Sparse(v, n, j, j + 4)) continue;
        *hi = j == 0 ? n - 1 : j < n - farMargin ? j + 6 : n - 1;
        break;
    }
    *lo = 0;
    for (int j = t; j > 3; --j) {
        if (!Sparse(v, n, j - 4, j)) continue;
        *lo = j >= 7 ? j - 6 : 0;
        break;
    }
}

}  // namespace

// Each axis is settled alone, so one may fall back to its full length while the other keeps its
// bounds.
Area FindArea(const int32_t* rowWhite, const int32_t* colWhite, int w, int h) {
    Area a;
    AreaAxis(rowWhite, h, 8, &a.top, &a.bottom);
    AreaAxis(colWhite, w, 7, &a.left, &a.right);
    if (a.right < a.left || a.right - a.left < 100) {
        a.left = 0;
        a.right = w - 1;
    }
    if (a.bottom < a.top || a.bottom - a.top < 100) {
        a.top = 0;
        a.bottom = h - 1;
    }
    return a;
}

// With H2 = 400 the rows run from 150 to 249, and D = 80 gives the levels 70, 60, 50, 40 and 30. A
// run counts once a row at or below the level ends it, no later than row mid. The widths are
// maxima over all tries so far, so they never shrink.
void SkewScore::BandWidths(const int32_t* S, int H2, int32_t D) {
    const int lo = 3 * (H2 / 8), hi = H2 - 3 * (H2 / 8) - 1, mid = 5 * (H2 / 8);
    for (int l = 0; l < 5; ++l) {
        const int32_t level = D - (l + 1) * (D / 8);
        int run = 0;
        for (int r = lo; r <= hi + 1 && r < H2; ++r) {
            if (r <= hi && S[r] > level) {
                ++run;
                continue;
            }
            if (run > 0 && S[r] <= level && r <= mid) bandWidth[l] = std::max(bandWidth[l], run);
            run = 0;
        }
    }
    for (int l = 1; l <= 4; ++l) {
        if (bandWidth[l] > 10 && bandWidth[l] < 9 * (H2 / 8) &&
            std::abs(bandWidth[l] - bandWidth[l - 1]) <= 9) {
            bandWidth[5] = bandWidth[l];
            break;
        }
    }
}

// The three counts are nested, w5 >= w6 >= w7, so the limit equals 2 (w5 - w7): 12, 9 and 5 give 4
// + 3 + 7 = 14. A band with steep flanks has nearly equal counts and scores low.
int SkewScore::Try(const int32_t* S, int H2, int32_t* D, int* w5, int* w6, int* w7) {
    *D = 0;
    *w5 = *w6 = *w7 = 0;
    if (H2 <= 0) return 0;
    for (int r = 3 * (H2 / 8) + 1; r < 5 * (H2 / 8); ++r) {
        if (S[r] > *D) {
            *D = S[r];
            V = r;
        }
    }
    BandWidths(S, H2, *D);
    bool equal = true;
    for (int l = 0; l < 4; ++l) equal = equal && bandWidth[l] <= 9 && bandWidth[l] == bandWidth[0];
    if (*D > 7 * (*D / 8) && equal) {
        bestLimit = 0;
        return 0;
    }
    // V may come from an earlier, taller try.
    const int v = std::min(V, H2 - 1);
    const int32_t half = S[v] / 2;
    // Returns false at the first row under half of the reference, which ends the loops below;
    // these do their work in the condition and cover one unbroken band round v.
    auto count = [&](int r) {
        if (S[r] < half) return false;
        ++*w5;
        if (S[r] >= half + 40) ++*w6;
        if (S[r] >= half + 80) ++*w7;
        return true;
    };
    for (int r = v; r >= 1 && count(r); --r) {
    }
    for (int r = v + 1; r < H2 && count(r); ++r) {
    }
    return std::abs(*w6 - *w7) + std::abs(*w5 - *w6) + std::abs(*w5 - *w7);
}

// On equal limits the smaller offset wins, so a turn is not enlarged without gain.
bool SkewScore::Consider(double z, int limit) {
    if (!(limit < bestLimit || (limit == bestLimit && std::fabs(z) < std::fabs(bestZ)))) return false;
    bestLimit = limit;
    bestZ = z;
    return true;
}

void LogLowMemory(const char* name, int line) {
    MDBG(1, "", "", "\n<=Out %s <CropDeskewForCamera>(Low memory!)\n[%s:%d]  \n", name, kUnit, line);
}

void Dump(const void* px, int w, int h, int bytesPerLine, int mode, uint16_t usR, const char* file) {
    if (ImageDumpsOn(0)) MDBG_IMG(0, px, w, h, bytesPerLine, mode, usR, usR, file);
}

}  // namespace cdfc
