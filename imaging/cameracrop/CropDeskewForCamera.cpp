// Camera pictures turned upright, straightened and cropped: the page angle from the orientation driver,
// the residual skew (whole degrees, or 0.2-degree steps in the second entry) and the page bounds on a
// working copy min(iW, iH) / 300 (or / 600) times smaller, then one bilinear turn of the full picture.
// Working pixels, x right, y down; the picture is turned by -angle (radians), so a source point (x, y)
// lands at (x c + y s, -x s + y c) minus the extent's shift.
#include "cameracrop/CropDeskewForCamera.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cameracrop/CDFCWork.h"
#include "core/Convert.h"
#include "core/ImageUtil.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "core/dump.h"
#include "orientation/AOPreprocess.h"

using cdfc::Block;
using cdfc::Dump;
using cdfc::Extent;
using cdfc::kUnit;
using cdfc::LogLowMemory;
using cdfc::PageRowBlack;
using cdfc::Projections;
using cdfc::Radians;
using cdfc::TurnedExtent;

// RunEntry checks the arguments, takes the coarse angle from the orientation driver, builds the
// reduced gray copy in an EntryStart and passes that to a step class. FindArea makes a two-level
// picture, tries 21 turns and crops by the counts of the best one; FindArea2 first cuts out the
// busy area, scores 49 finer turns and turns the area once more to find its bounds. Both scale the
// bounds up by the reduction ratio and let CDFCDeskewOnly turn the full picture. The steps depend
// on their order, since each reads what earlier ones left and some release buffers.
int CDFCMinFirst(int32_t* v) {
    int at = 0;
    // v must hold four values. The first of equal minima is taken and those before it move up by
    // one: {5, 3, 8, 3} becomes {3, 5, 8, 3}.
    for (int i = 1; i < 4; ++i)
        if (v[i] < v[at]) at = i;
    const int32_t m = v[at];
    for (int i = at; i > 0; --i) v[i] = v[i - 1];
    v[0] = m;
    return 0;
}

namespace {

// Bytes of an output pixel of a colour turn by the low bits of OutImage.OutMode: 3, 4, or 0 (none).
int OutPixelBytes(const NIDATA* p) {
    // A result of 0 keeps the row loop of CDFCDeskewOnly from running at all.
    const int mode = p->OutImage.OutMode & LM_MODE_MASK;
    return mode == LM_MODE_RGB ? 3 : (mode == LM_MODE_RGBX || mode == LM_MODE_XRGB) ? 4 : 0;
}

// The bilinear value at 11-bit source position (xs, ys) of channel `c` of pixels `bytes` long.
inline int Sample(const uint8_t* src, int64_t stride, int bytes, int c, int32_t xs, int32_t ys) {
    // Positions count 1/2048 of a pixel: xs = 3072 is pixel 1 with fx = 1024, halfway to pixel 2.
    const int32_t fx = xs & 2047, fy = ys & 2047;
    const uint8_t* a = src + int64_t(ys >> 11) * stride + int64_t(xs >> 11) * bytes + c;
    // The four weights add up to 2048 x 2048 = 2 to the 22nd, which the final shift removes; 255
    // times that still fits 32 bits. The right neighbour is read even when fx is 0, so the caller
    // must keep xs >> 11 at width - 2 or less.
    uint32_t sum = uint32_t(a[0]) * uint32_t((2048 - fx) * (2048 - fy)) +
                   uint32_t(a[bytes]) * uint32_t(fx * (2048 - fy));
    if (fy != 0) {
        const uint8_t* b = a + stride;
        sum += uint32_t(b[0]) * uint32_t((2048 - fx) * fy) + uint32_t(b[bytes]) * uint32_t(fx * fy);
    }
    return int(sum >> 22);
}

}  // namespace

// Goes over the output and maps each pixel back into the source, so the result has no holes: with
// X and Y in the turned frame the source point is (X c - Y s, X s + Y c). Pixels that map outside
// keep what dst held, so the caller chooses the background by filling dst first. type 3 means
// three bytes a pixel, other values one byte. The result is 0 throughout.
int CDFCDeskewOnly(const uint8_t* src, int srcW, int srcH, int x0, int y0, int x1, double angle, int y1,
                   uint8_t* dst, int type, int shiftX, int shiftY, NIDATA* pNIDATA) {
    MDBG(1, "", "", "[%s:%d] %s in: \n", CDFC_HERE, "CDFCDeskewOnly");
    const double c = std::cos(angle), s = std::sin(angle);
    // Sine and cosine become whole numbers of 1/2048, cut toward zero: one degree gives S = 35.
    const int32_t C = static_cast<int32_t>(2048 * c), S = static_cast<int32_t>(2048 * s);
    if ((pNIDATA->OutImage.OutMode & LM_MODE_MASK) == 0)
        pNIDATA->OutImage.OutMode = pNIDATA->InImage.ScanMode;
    const int inBytes = type == 3 ? 3 : 1;
    const int outBytes = type == 3 ? OutPixelBytes(pNIDATA) : 1;
    const int outW = x1 - x0, outH = y1 - y0;
    // The plain copy also keeps the last row and column, which the loop below leaves out because
    // they lack a neighbour.
    if (shiftX == 0 && shiftY == 0 && angle == 0 && outW == srcW && outH == srcH) {
        memcpy(dst, src, size_t(srcW) * size_t(srcH) * size_t(inBytes));
        MDBG(1, "", "", "[%s:%d] %s out(Success): \n", CDFC_HERE, "CDFCDeskewOnly");
        return 0;
    }
    const int64_t stride = int64_t(srcW) * inBytes;
    const int mode = pNIDATA->OutImage.OutMode & LM_MODE_MASK;
    const int lead = mode == LM_MODE_XRGB ? 1 : 0;  // the filler byte before the channels
    for (int r = 0; r < outH && outBytes != 0; ++r) {
        const int64_t Y = int64_t(y0) + shiftY + r;
        // The row's start is worked out in 64 bits; positions shrink to 32 bits after the range
        // test has passed.
        int64_t xs = (int64_t(x0) + shiftX) * C - Y * S, ys = (int64_t(x0) + shiftX) * S + Y * C;
        uint8_t* out = dst + int64_t(r) * outW * outBytes;
        // One output column moves the source point by (C, S), so the inner loop needs no
        // multiplication for the position.
        for (int k = 0; k < outW; ++k, xs += C, ys += S, out += outBytes) {
            // The sign needs its own test, since division cuts toward zero and -100 / 2048 would
            // pass as 0. The limit of size - 2 leaves room for the neighbours that Sample reads.
            if (xs < 0 || ys < 0 || xs / 2048 > srcW - 2 || ys / 2048 > srcH - 2) continue;
            if (type != 3) {
                out[0] = uint8_t(Sample(src, stride, 1, 0, int32_t(xs), int32_t(ys)));
                continue;
            }
            for (int ch = 0; ch < 3; ++ch)
                out[lead + ch] = uint8_t(Sample(src, stride, 3, ch, int32_t(xs), int32_t(ys)));
            if (outBytes == 4) out[lead == 1 ? 0 : 3] = 0;
        }
    }
    MDBG(1, "", "", "[%s:%d] %s out(Success): \n", CDFC_HERE, "CDFCDeskewOnly");
    return 0;
}

// src holds three bytes a pixel without row padding and dst one byte a pixel, both for the size in
// InImage; a caller with a scaled picture must set that size first.
long CDFCColor2Gray(uint8_t* dst, const uint8_t* src, int w0, int w1, int w2, NIDATA* pNIDATA) {
    // Eight-bit input, a colour filter or the weights 3, 6, 1 go to the shared Color2Gray, and the
    // given weights then play no part beyond this test.
    const bool common = pNIDATA->InImage.BitsPerPixel == 8 || pNIDATA->OutImage.Gray.ColorFilter != 0 ||
                        (w0 == 3 && w1 == 6 && w2 == 1);
    if (common) return Color2Gray(dst, src, pNIDATA);
    MDBG(1, "", "", "[%s:%d] %s In: filter=%d, lines=%u, pixels=%u\n", CDFC_HERE, "CDFCColor2Gray",
         pNIDATA->OutImage.Gray.ColorFilter, pNIDATA->InImage.Line, pNIDATA->InImage.Pixel);
    const uint64_t n = uint64_t(pNIDATA->InImage.Pixel) * pNIDATA->InImage.Line;
    const int sum = w0 + w1 + w2;
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* q = src + 3 * i;
        int v;
        if (w0 == 1 && w1 == 0 && w2 == 0) {
            v = q[0];
        } else if (w0 == 0 && w1 == 1 && w2 == 0) {
            v = q[0] == 255 ? 255 : q[0] + 1;
        } else if (w0 == 0 && w1 == 0 && w2 == 1) {
            v = q[0] > 253 ? 255 : q[0] + 2;
        } else {
            // The weighted mean is cut to an integer: weights 1, 1, 2 on 10, 20, 40 give 110 / 4 =
            // 27. Weights that add up to 0 give black instead of a division by zero.
            v = sum != 0 ? (w0 * q[0] + w1 * q[1] + w2 * q[2]) / sum : 0;
        }
        dst[i] = uint8_t(v);
    }
    pNIDATA->OutImage.ImageHeight = pNIDATA->InImage.Line;
    pNIDATA->OutImage.ImageWidth = pNIDATA->InImage.Pixel;
    MDBG(1, "", "", "[%s:%d] %s Out: Success\n", CDFC_HERE, "CDFCColor2Gray");
    return 0;
}

namespace {

constexpr const char* kFindArea = "CropDeskewForCameraFindArea";
constexpr const char* kFindArea2 = "CropDeskewForCameraFindArea2";

// The two clocks of an entry function and its time-stamped lines.
class Clocks {
  public:
    Clocks() {
        MGetTickCount(&segment_);
        total_ = segment_;
    }
    void Segment(const char* what) {
        // Starting from the old mark means that a clock call which writes nothing would log 0 ms.
        uint64_t now = segment_;
        MGetTickCount(&now);
        MDBG(kLevelTiming, "", "", "[%s:%d] Time[%s]= %ld ms \n", CDFC_HERE, what, long(now - segment_));
        segment_ = now;
    }
    void Total() {
        uint64_t now = total_;
        MGetTickCount(&now);
        MDBG(kLevelTiming, "", "", "[%s:%d] Time[Total]= %ld ms \n", CDFC_HERE, long(now - total_));
    }

  private:
    uint64_t segment_ = 0, total_ = 0;
};

// Steps common to both entry functions: the size check, the orientation and the working copy.
struct EntryStart {
    // src and p are borrowed and must outlive this object; the gray copy is its own.
    EntryStart(const char* n, const uint8_t* s, int w0, int h0, uint16_t r, NIDATA* pn)
        : name(n), src(s), iW(w0), iH(h0), usR(r), p(pn) {}
    const char* name;
    const uint8_t* src;
    int iW, iH;
    uint16_t usR;
    NIDATA* p;
    // Degrees, filled by Orientation; both step classes add their trial offsets to it.
    double aoDegree = 0;
    // ratio is kept to bring bounds found on the w x h copy back to full pixels.
    int ratio = 1, w = 0, h = 0;
    Block gray;

    // 0 or the result to return. pixelCode: the orientation driver's code of the picture.
    long Orientation(int pixelCode, Clocks& clocks) {
        MDBG(1, "", "", "[%s:%d] iH=%d iW=%d usR=%d \n", CDFC_HERE, iH, iW, usR);
        const int64_t r =
            AOPProc(src, iW, iH, usR, pixelCode, iW / 8, 0, 1, 0, 0, iW - 1, iH - 1, 0, 0, 0, 0, &aoDegree);
        MDBG(1, "", "", "[%s:%d] AODegree=%d \n", CDFC_HERE, int(aoDegree));
        if (r != 0) {
            MDBG(1, "", "", "[%s:%d] %s out(AOP_Main fail! Error:%d): \n", CDFC_HERE, kUnit, int(r));
            return long(r);
        }
        clocks.Segment("AOP_Main");
        return 0;
    }

    long WorkingCopy(int divisor) {
        // For 4000 x 3000, divisor 300 gives ratio 10 and a copy of 400 x 300, divisor 600 gives
        // ratio 5 and 800 x 600.
        ratio = cdfc::ScaleRatioOf(iW, iH, divisor);
        w = iW / ratio;
        h = iH / ratio;
        MDBG(1, "", "", "[%s:%d] ScaleRatio=%d \n i50dpiW=%d\n i50dpiH=%d\n", CDFC_HERE, ratio, w, h);
        if (!gray.Allocate(uint64_t(w) * h)) {
            MDBG(1, "", "",
                 "\n<=Out %s <CropDeskewForCamera>(Low memory!-Allocate(ucp50dpiGrayImg) fail!)\n[%s:%d]  \n",
                 name, CDFC_HERE);
            return -4001;
        }
        return cdfc::ReduceToGray(
            src, iW, iH, usR, w, h, p, name,
            {"CropDeskewCamera_50dpi_Scaling_Raw.tif", "CropDeskewCamera_50dpi_Raw.tif"}, gray, nullptr);
    }
};

// Bounds of a turned picture, top, bottom, left, right inclusive.
struct Bounds {
    int upper = 0, lower = 0, left = 0, right = 0;
    void Whole(int W, int H) { *this = {0, H - 1, 0, W - 1}; }
    // The corrections of empty or crossed bounds.
    void Correct(int W, int H) {
        // The edge search of the first entry reports a missing upper edge as H - 1 and a missing
        // lower edge as 0, and these lines turn both into the full extent.
        if (upper == H - 1) upper = 0;
        if (lower == 0) lower = H - 1;
        if (left == W - 1) left = 0;
        if (right == 0) right = W - 1;
        // Bounds that still meet or cross describe no area, so that axis goes back to its full
        // length while the other is kept.
        if (upper >= lower) {
            upper = 0;
            lower = H - 1;
        }
        if (left >= right) {
            left = 0;
            right = W - 1;
        }
    }
};

// A line equal to the threshold breaks the run. The index goes nine lines past `from`, so callers
// test for room first.
bool BelowRun(const int32_t* v, int from, int step, int threshold) {
    for (int k = 1; k <= 9; ++k)
        if (v[from + step * k] >= threshold) return false;
    return true;
}

// One edge of the first entry: scanning from `from` by `step` over [0, n), the last line above the
// threshold, or the one whose nine following lines lie below it; `none` without a line above.
int EdgeLastCandidate(const int32_t* v, int n, int from, int step, int threshold, int none) {
    int found = none;
    for (int i = from; i >= 0 && i < n; i += step) {
        if (v[i] <= threshold) continue;
        found = i;
        const bool room = step < 0 ? i > 9 : i < n - 11;
        if (room && BelowRun(v, i, step, threshold)) break;
    }
    return found;
}

// One edge of the second entry: the first line above the threshold whose nine following lines lie below
// it, else `none`.
int EdgeFirstIsolated(const int32_t* v, int n, int from, int step, int threshold, int none) {
    for (int i = from; i >= 0 && i < n; i += step) {
        // Room is tested before BelowRun, which would otherwise read outside v. A line above the
        // threshold without nine low lines after it is passed over, so here, unlike in
        // EdgeLastCandidate, the search can end with `none` although such lines exist.
        const bool room = step < 0 ? i > 9 : i < n - 11;
        if (v[i] > threshold && room && BelowRun(v, i, step, threshold)) return i;
    }
    return none;
}

void LogBounds(const Bounds& b, uint32_t W, uint32_t H, int sx, int sy) {
    MDBG(1, "", "",
         "[%s:%d] UpperBound=%d\n LowerBound=%d\n LeftBound=%d\n RightBound=%d\n *dwpDesW=%d\n *dwpDesH=%d\n "
         "shift_x=%d\n shift_y=%d\n",
         CDFC_HERE, b.upper, b.lower, b.left, b.right, int(W), int(H), sx, sy);
}

// The first entry function, step by step.
class FindArea {
  public:
    explicit FindArea(EntryStart& e) : e_(e) {}

    // Turn relies on the counts kept by SearchAngle, which in turn needs the two-level picture of
    // Binarise.
    long Run(uint8_t** ppDes, uint32_t* pW, uint32_t* pH, Clocks& clocks) {
        long r = Binarise(clocks);
        if (r != 0) return r;
        r = SearchAngle(clocks);
        if (r != 0) return r;
        return Turn(ppDes, pW, pH);
    }

  private:
    // Step 6 and 7: the threshold of the central band and the two-level picture, white on the mode's side.
    long Binarise(Clocks& clocks) {
        const int w = e_.w, h = e_.h;
        int32_t hist[256] = {};
        // Just the middle quarter of rows and of columns is counted, so the border of the picture
        // has no say in the threshold.
        for (int y = 3 * (h / 8); y < 5 * (h / 8); ++y)
            for (int x = 3 * (w / 8); x < 5 * (w / 8); ++x) ++hist[e_.gray.get()[int64_t(y) * w + x]];
        int mode = 0;
        for (int v = 0, best = 0; v < 256; ++v) {
            // The strict comparison keeps the darkest of equally frequent values.
            if (hist[v] > best) {
                best = hist[v];
                mode = v;
            }
        }
        // The threshold lies 20 from the mode toward the middle and is halved toward 128 when
        // above it: mode 200 gives l = 180 and th = 154, mode 60 gives l = 80 and th = 128, mode
        // 120 gives l = 140 and th = 134.
        const int l = mode >= 128 ? mode - 20 : mode + 20;
        const int th = l <= 128 ? 128 : (l + 128) / 2;
        MDBG(1, "", "", "[%s:%d] TH=%d \n", CDFC_HERE, th);
        if (!bw_.Allocate(uint64_t(w) * h)) {
            LogLowMemory(kFindArea, __LINE__);
            return -4001;
        }
        const uint8_t* g = e_.gray.get();
        for (int64_t i = 0; i < int64_t(w) * h; ++i) {
            // Whatever lies on the mode's side becomes white, so a picture with a dark centre
            // comes out inverted and the later steps can look for white in both cases.
            const bool white = mode > 128 ? g[i] > th : g[i] <= th;
            bw_.get()[i] = white ? 255 : 0;
        }
        Dump(bw_.get(), w, h, w, LM_MODE_GRAY, e_.usR, "CropDeskewCamera_50dpi_BW.tif");
        // The rest of this entry works on bw_, so the gray copy can go.
        e_.gray.Reset();
        clocks.Segment("Preprocess");
        return 0;
    }

    struct Try {
        // score is the densest middle row of page black, 0 while no try has scored; m is the
        // offset in whole degrees.
        int score = 0, m = 0;
        Extent x;
        int32_t rowMax = 0, colMax = 0;
        Block rows, cols;  // white counts
    };

    // The counts are copied because the next try overwrites the projections. rows and cols must
    // hold the largest extent of the search; a negative size copies nothing.
    static void Keep(Try& t, const Extent& x, const Projections& pr, int32_t rowMax, int32_t colMax) {
        t.x = x;
        t.rowMax = rowMax;
        t.colMax = colMax;
        memcpy(t.rows.get(), pr.rowWhite(), size_t(std::max(x.H, 0)) * 4);
        memcpy(t.cols.get(), pr.colWhite(), size_t(std::max(x.W, 0)) * 4);
    }

    // Step 8 and 9: 21 tries of whole degrees round the page angle. A try scores the densest middle row of
    // the page's own black (PageRowBlack): the shares of rows by density that the log lists count the desk
    // and the turn's fill, which take at least half of the densest row in every row when the desk shows
    // beside the page, and then no try would score. The densest score wins, equal scores the smaller |m|.
    long SearchAngle(Clocks& clocks) {
        const int w = e_.w, h = e_.h;
        std::vector<double> offsets;
        for (int m = -10; m <= 10; ++m) offsets.push_back(m);
        int32_t maxW = 0, maxH = 0;
        // The extent changes with the angle, so the buffers are sized once for the largest of the
        // 21 tries.
        const uint64_t largest = cdfc::LargestTurnedArea(w, h, e_.aoDegree, offsets, false, &maxW, &maxH);
        const Extent first = TurnedExtent(0, 0, w - 1, h - 1, Radians(-10 + e_.aoDegree), false);
        Block turned, pageBlack;
        Projections pr;
        const uint64_t firstArea = 2 * uint64_t(std::max(first.W, 0)) * uint64_t(std::max(first.H, 0));
        if (!turned.Allocate(std::max(firstArea, largest)) ||
            !pr.Allocate(std::max(2 * first.H, maxH), std::max(2 * first.W, maxW)) ||
            !pageBlack.Allocate(uint64_t(std::max(maxH, 1)), 4) ||
            !zero_.rows.Allocate(uint64_t(std::max(maxH, 1)), 4) ||
            !zero_.cols.Allocate(uint64_t(std::max(maxW, 1)), 4) ||
            !best_.rows.Allocate(uint64_t(std::max(maxH, 1)), 4) ||
            !best_.cols.Allocate(uint64_t(std::max(maxW, 1)), 4)) {
            LogLowMemory(kFindArea, __LINE__);
            return -4001;
        }
        for (int m = -10; m <= 10; ++m) {
            const double angle = Radians(m + e_.aoDegree);
            const Extent x = TurnedExtent(0, 0, w - 1, h - 1, angle, false);
            MDBG(1, "", "", "[%s:%d] i50dpi_deskew_W=%d\n i50dpi_deskew_H=%d\n", CDFC_HERE, x.W, x.H);
            // The extent's minima are passed as shift, so the turned picture starts at output
            // pixel (0, 0).
            CDFCDeskewOnly(bw_.get(), w, h, 0, 0, x.W, angle, x.H, turned.get(), 1, x.minX, x.minY, e_.p);
            Dump(turned.get(), x.W, x.H, x.W, LM_MODE_GRAY, e_.usR,
                 "CropDeskewForCamera_ucp50dpiBWImg_Deskew.tif");
            pr.Count(turned.get(), x.W, x.H);
            PageRowBlack(turned.get(), x.W, x.H, pageBlack.ints());
            const int32_t rowMax = cdfc::BandMax(pr.rowWhite(), x.H / 4, 3 * (x.H / 4));
            const int32_t D = cdfc::BandMax(pr.rowBlack(), x.H / 4, 3 * (x.H / 4));
            const int32_t colMax = cdfc::BandMax(pr.colWhite(), x.W / 4, 3 * (x.W / 4));
            int count[5] = {};
            for (int r = 0; r < x.H; ++r) {
                const int32_t k = pr.rowBlack()[r];
                // These shares go to the log and do not influence the choice of angle.
                const int cls = k >= 3 * (D / 4) ? 0 : k >= D / 2 ? 1 : k >= D / 4 ? 2 : k == 0 ? 4 : 3;
                ++count[cls];
                // The bars for the dump are painted after both counts were taken; painted earlier
                // they would change the score, since 128 counts as black.
                if (k > D / 2 && k <= x.W && ImageDumpsOn(0))
                    memset(turned.get() + int64_t(r) * x.W, 128, size_t(k));
            }
            int pc[5];
            for (int i = 0; i < 5; ++i) pc[i] = x.H > 0 ? count[i] * 100 / x.H : 0;
            MDBG(1, "", "",
                 "[%s:%d] m=%d :\n percentage[0]=%d\n percentage[1]=%d\n percentage[2]=%d\n "
                 "percentage[3]=%d\n "
                 "percentage[4]=%d\n ProjectToVer_Hist_max_Black=%d\n",
                 CDFC_HERE, m, pc[0], pc[1], pc[2], pc[3], pc[4], D);
            Dump(turned.get(), x.W, x.H, x.W, LM_MODE_GRAY, e_.usR,
                 "CropDeskewForCamera_ucp50dpiBWImg_Deskew_VHist.tif");
            // The try without offset is kept as the fallback for Turn when no row of any try
            // scored.
            if (m == 0) Keep(zero_, x, pr, rowMax, colMax);
            const int score = cdfc::BandMax(pageBlack.ints(), x.H / 4, 3 * (x.H / 4));
            // A score of 0 cannot win. If -10 scores 40, -3 scores 55 and 2 scores 55, the last
            // one is chosen for its smaller offset; a later 3 with 55 would not replace -3.
            const bool better = score != 0 && (score > best_.score ||
                                               (score == best_.score && std::abs(m) < std::abs(best_.m)));
            if (better) {
                best_.score = score;
                best_.m = m;
                Keep(best_, x, pr, rowMax, colMax);
            }
            // The turn leaves pixels outside the source unwritten, so remains of this try would be
            // counted in the next one.
            turned.Clear();
        }
        MDBG(1, "", "",
             "[%s:%d] tempMax=%d :\n temp_m=%d\n i50dpi_deskew_H_final=%d\n i50dpi_deskew_W_final=%d\n "
             "i50dpi_deskew_H_AngleZero=%d\n i50dpi_deskew_W_AngleZero=%d\n",
             CDFC_HERE, best_.score, best_.m, best_.x.H, best_.x.W, zero_.x.H, zero_.x.W);
        bw_.Reset();
        clocks.Segment("Project");
        return 0;
    }

    // Steps 10 to 13: the chosen try's bounds and the turn of the full picture.
    long Turn(uint8_t** ppDes, uint32_t* pW, uint32_t* pH) {
        const bool useBest = best_.score != 0;
        const Try& t = useBest ? best_ : zero_;
        // The angle must be the one the kept counts were taken at, or the bounds would not fit the
        // turned picture.
        const double angle = Radians((useBest ? best_.m : 0) + e_.aoDegree);
        const int W = t.x.W, H = t.x.H;
        Bounds b;
        NIDATA* p = e_.p;
        // The bounds are searched unless AutoCrop is 0 and Rotate is set; in that case the whole
        // turned extent is kept.
        if (p->OutImage.AutoCrop != 0 || p->OutImage.Rotate == 0) {
            // A line belongs to the page above a tenth of the densest middle line: rowMax = 255
            // gives a threshold of 25.
            const int I = int(0.1 * t.rowMax), J = int(0.1 * t.colMax);
            // The searches start at 3/8 and 5/8 of the extent and move outward, so bright lines in
            // the middle cannot end them early. The values for a missing edge are the opposite
            // ends, which Correct recognises.
            b.upper = EdgeLastCandidate(t.rows.ints(), H, 3 * (H / 8), -1, I, H - 1);
            b.lower = EdgeLastCandidate(t.rows.ints(), H, 5 * (H / 8), 1, I, 0);
            b.left = EdgeLastCandidate(t.cols.ints(), W, 3 * (W / 8), -1, J, W - 1);
            b.right = EdgeLastCandidate(t.cols.ints(), W, 5 * (W / 8), 1, J, 0);
            b.Correct(W, H);
        } else {
            b.Whole(W, H);
        }
        const int ratio = e_.ratio;
        // The size is the distance between the bounds: left 20 and right 320 at ratio 8 give 2400
        // pixels. Crossed bounds cannot pass a negative size on.
        const uint32_t outW = uint32_t(std::max(ratio * (b.right - b.left), 0));
        const uint32_t outH = uint32_t(std::max(ratio * (b.lower - b.upper), 0));
        // Bounds count from the corner of the turned extent, so its minimum is added before
        // scaling: left 20 with minX = -35 at ratio 8 gives a shift of -120.
        const int sx = ratio * (b.left + t.x.minX), sy = ratio * (b.upper + t.x.minY);
        *pW = outW;
        *pH = outH;
        LogBounds(b, outW, outH, sx, sy);
        // The caller's old buffer is freed and the pointer cleared before the allocation, so a
        // failure below leaves null and not a stale address. *ppDes must therefore be null or come
        // from the library allocator.
        if (*ppDes != nullptr) FreeMemory(*ppDes);
        *ppDes = nullptr;
        const bool colour = p->InImage.BitsPerPixel == 24;
        // The mode has to be settled before OutPixelBytes reads it, as the size of the result
        // depends on it.
        if ((p->OutImage.OutMode & LM_MODE_MASK) == 0) p->OutImage.OutMode = p->InImage.ScanMode;
        const int bytes = colour ? (OutPixelBytes(p) == 4 ? 4 : 3) : 1;
        Block result;
        if (!result.Allocate(uint64_t(outW) * outH, uint64_t(bytes))) {
            LogLowMemory(kFindArea, __LINE__);
            return -4001;
        }
        // Pixels of the result that map outside the source stay as filled here, white.
        result.Fill(255);
        CDFCDeskewOnly(e_.src, e_.iW, e_.iH, 0, 0, int(outW), angle, int(outH), result.get(), colour ? 3 : 1,
                       sx, sy, p);
        p->OutImage.OutMode = colour ? uint16_t(LM_MODE_RGB) : uint16_t(p->InImage.ScanMode);
        p->OutImage.ImageWidth = outW;
        p->OutImage.ImageHeight = outH;
        Dump(result.get(), int(outW), int(outH), int(outW) * bytes, colour ? LM_MODE_RGB : LM_MODE_GRAY,
             e_.usR, "CropDeskewForCamera_ucppDesImg.tif");
        *ppDes = result.Release();
        return 0;
    }

    EntryStart& e_;
    Block bw_;
    Try zero_, best_;
};

}  // namespace

namespace {

// A 256-bin histogram of the gray copy over rows [y0, y1) and columns [x0, x1).
void Histogram(const uint8_t* g, int w, int x0, int x1, int y0, int y1, int32_t* hist) {
    // Adds to hist without clearing it. A negative start is clipped, but x1 and y1 must lie within
    // the picture.
    for (int y = std::max(y0, 0); y < y1; ++y)
        for (int x = std::max(x0, 0); x < x1; ++x) ++hist[g[int64_t(y) * w + x]];
}

// Equal neighbours are allowed, so a flat top counts as a peak. Each side can be switched off
// where i plus or minus reach would leave the array.
bool AtLeastAround(const int32_t* c, int i, int reach, bool below, bool above) {
    for (int k = 1; k <= reach; ++k) {
        if (below && c[i] < c[i - k]) return false;
        if (above && c[i] < c[i + k]) return false;
    }
    return true;
}

// The second entry function, step by step.
class FindArea2 {
  public:
    explicit FindArea2(EntryStart& e) : e_(e) {}

    // A failing step stops the chain and its code is returned. Every step reads members set by the
    // ones before it.
    long Run(uint8_t** ppDes, uint32_t* pW, uint32_t* pH, Clocks& clocks) {
        long r = Area();
        if (r == 0) r = AreaPicture(clocks);
        if (r == 0) r = SearchSkew(clocks);
        if (r == 0) r = FinalBounds();
        if (r == 0) r = Turn(ppDes, pW, pH);
        return r;
    }

  private:
    // Step 4 to 8: the fallback level, the full two-level picture and the area round its busiest lines.
    long Area() {
        const int w = e_.w, h = e_.h;
        const uint8_t* g = e_.gray.get();
        int32_t hist[256] = {};
        Histogram(g, w, 0, w, 0, h, hist);
        // Smoothing twice comes before the peak search, which compares single bins and would
        // otherwise stop at small ripples.
        SmoothHistogram256(hist);
        SmoothHistogram256(hist);
        fallbackLevel_ = -20;
        fallbackCount_ = 0;
        // Takes the brightest peak, a bin above 200 counts and strictly above three bins on either
        // side; a peak at 210 gives level 190. Without one, -20 and 0 remain. AreaPicture uses the
        // pair when its own search finds no peak.
        for (int i = 250; i >= 5; --i) {
            bool peak = hist[i] > 200;
            for (int k = 1; k <= 3 && peak; ++k) peak = hist[i] > hist[i - k] && hist[i] > hist[i + k];
            if (peak) {
                fallbackLevel_ = i - 20;
                fallbackCount_ = hist[i];
                break;
            }
        }
        Block full;
        Projections pr;
        if (!full.Allocate(uint64_t(w) * h)) {
            LogLowMemory(kFindArea2, __LINE__);
            return -4001;
        }
        // A fixed level of 90 serves to find the area; the threshold for the text follows from the
        // area itself in AreaPicture.
        for (int64_t i = 0; i < int64_t(w) * h; ++i) full.get()[i] = g[i] >= 90 ? 255 : 0;
        Dump(full.get(), w, h, w, LM_MODE_GRAY, e_.usR, "CropDeskewCamera_ucp50dpiBWFULLImg.tif");
        if (!pr.Allocate(h, w)) {
            LogLowMemory(kFindArea2, __LINE__);
            return -4001;
        }
        pr.Count(full.get(), w, h);
        const cdfc::Area area = cdfc::FindArea(pr.rowWhite(), pr.colWhite(), w, h);
        top_ = area.top;
        bottom_ = area.bottom;
        left_ = area.left;
        right_ = area.right;
        // full is local and its counts are already taken, so this blackening shows in the dump
        // below and nowhere else.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (y < top_ || y > bottom_ || x < left_ || x > right_) full.get()[int64_t(y) * w + x] = 0;
        Dump(full.get(), w, h, w, LM_MODE_GRAY, e_.usR, "CropDeskewCamera_ucp50dpiBWFULLImg_Filled.tif");
        return 0;
    }

    // Step 9 and 10: the area's threshold and its two two-level copies.
    long AreaPicture(Clocks& clocks) {
        const int w = e_.w, h = e_.h;
        // The bounds are inclusive, hence the 1.
        aw_ = right_ - left_ + 1;
        ah_ = bottom_ - top_ + 1;
        const uint8_t* g = e_.gray.get();
        int32_t hist[256] = {};
        // For the whole picture the histogram leaves out a margin of at least 10 pixels; for a
        // found area it takes the middle, with aw_ = 400 the columns 150 to 249 of the area.
        if (top_ == 0 && left_ == 0 && right_ == w - 1 && bottom_ == h - 1) {
            Histogram(g, w, 10, w - 11, 10, h - 11, hist);
        } else {
            Histogram(g, w, left_ + 3 * (aw_ / 8), left_ + 5 * (aw_ / 8), top_ + 3 * (ah_ / 8),
                      top_ + 5 * (ah_ / 8), hist);
        }
        // Taken before the smoothing lowers the maximum; a peak must then exceed a quarter of the
        // raw maximum.
        const int32_t q = *std::max_element(hist, hist + 256) / 4;
        SmoothHistogram256(hist);
        SmoothHistogram256(hist);
        int M = fallbackLevel_, L = fallbackCount_;
        for (int i = 255; i >= 5; --i) {
            // The search runs from the bright end, so the brightest peak is taken as M. The upper
            // neighbours are compared only up to bin 250, which keeps the index inside the array.
            if (hist[i] > q && AtLeastAround(hist, i, 3, true, i <= 250)) {
                M = i;
                L = hist[i];
                break;
            }
        }
        int valley = 0;
        // Looks below the peak for the first of three bins in a row at no more than a quarter of
        // its height, the top one strictly less. M > 4 also keeps a negative fallback level from
        // being used as an index.
        for (int k = M; M > 4 && k >= 5; --k) {
            if (hist[k] < L / 4 && hist[k - 1] <= L / 4 && hist[k - 2] <= L / 4) {
                valley = k;
                break;
            }
        }
        // M = 200 gives 140, M = 100 with a valley at 70 gives 40, and M = 60 or less, including
        // the fallback -20, gives 60.
        const int T = M > 128 ? M - 60 : M > 60 ? valley - 30 : 60;
        // area_ serves the skew search and is freed after it; areaCopy_ stays for the final turn
        // in FinalBounds.
        if (!area_.Allocate(uint64_t(aw_) * ah_) || !areaCopy_.Allocate(uint64_t(aw_) * ah_)) {
            LogLowMemory(kFindArea2, __LINE__);
            return -4001;
        }
        for (int y = 0; y < ah_; ++y) {
            for (int x = 0; x < aw_; ++x) {
                const uint8_t v = g[int64_t(y + top_) * w + x + left_] > T ? 255 : 0;
                area_.get()[int64_t(y) * aw_ + x] = v;
                areaCopy_.get()[int64_t(y) * aw_ + x] = v;
            }
        }
        Dump(area_.get(), aw_, ah_, aw_, LM_MODE_GRAY, e_.usR, "CropDeskewForCamera_ucp50dpiBWImg.tif");
        Dump(areaCopy_.get(), aw_, ah_, aw_, LM_MODE_GRAY, e_.usR, "CropDeskewForCamera_ucpTempImage.tif");
        Dump(area_.get(), aw_, ah_, aw_, LM_MODE_GRAY, e_.usR,
             "CropDeskewForCamera_ucp50dpiBWImg_Erosion_Dilation.tif");
        e_.gray.Reset();
        clocks.Segment("Preprocess");
        return 0;
    }

    // Step 11 and 12: 49 offsets of 0.2 degrees, the smallest limit, the smaller offset on a tie.
    long SearchSkew(Clocks& clocks) {
        // The offsets run 0, 0.2, -0.2 and on to 4.8 and -4.8. As their size does not fall along
        // the list, the earlier try keeps the lead when limits are equal.
        std::vector<double> offsets{0};
        for (int k = 1; k <= 24; ++k) {
            offsets.push_back(0.2 * k);
            offsets.push_back(-0.2 * k);
        }
        int32_t maxW = 0, maxH = 0;
        const uint64_t largest = cdfc::LargestTurnedArea(aw_, ah_, e_.aoDegree, offsets, true, &maxW, &maxH);
        const Extent first = TurnedExtent(0, 0, aw_ - 1, ah_ - 1, Radians(e_.aoDegree), true);
        // Both buffers stay allocated after the search, because FinalBounds turns the area at one
        // of these angles again.
        if (!turned_.Allocate(std::max(2 * uint64_t(first.W) * uint64_t(first.H), largest)) ||
            !pr_.Allocate(std::max(2 * first.H, maxH), std::max(2 * first.W, maxW))) {
            LogLowMemory(kFindArea2, __LINE__);
            return -4001;
        }
        // These sizes are only logged; FinalBounds works out the extent of the chosen angle anew.
        int zeroW = 0, zeroH = 0, bestW = 0, bestH = 0;
        for (double z : offsets) {
            if (std::fabs(z) < 1e-10) z = 0;
            const double angle = Radians(z + e_.aoDegree);
            const Extent x = TurnedExtent(0, 0, aw_ - 1, ah_ - 1, angle, true);
            MDBG(1, "", "", "[%s:%d] i50dpi_deskew_W=%d\n i50dpi_deskew_H=%d\n", CDFC_HERE, x.W, x.H);
            // Without the clearing, pixels that this turn does not write would keep values of the
            // previous try.
            turned_.Clear();
            CDFCDeskewOnly(area_.get(), aw_, ah_, 0, 0, x.W, angle, x.H, turned_.get(), 1, x.minX, x.minY,
                           e_.p);
            Dump(turned_.get(), x.W, x.H, x.W, LM_MODE_GRAY, e_.usR,
                 "CropDeskewForCamera_ucp50dpiBWImg_Deskew.tif");
            pr_.Count(turned_.get(), x.W, x.H);
            const int32_t* S = pr_.rowBlack();
            int32_t D = 0;
            int w5 = 0, w6 = 0, w7 = 0;
            // Try updates the state that Consider compares against, so the two must be called in
            // this order for each offset.
            const int limit = score_.Try(S, x.H, &D, &w5, &w6, &w7);
            // Painting starts after Try has read the counts, so it changes the dump and not the
            // score.
            if (ImageDumpsOn(0)) {
                for (int r = 3 * (x.H / 8); r <= x.H - 3 * (x.H / 8) - 1; ++r)
                    if (S[r] >= 1 && S[r] <= x.W) memset(turned_.get() + int64_t(r) * x.W, 128, size_t(S[r]));
            }
            const int32_t* bw = score_.bandWidth;
            MDBG(1, "", "",
                 "[%s:%d]\n d=%f : \n limit=%d \n band_width[0]=%d\n band_width[1]=%d\n band_width[2]=%d\n "
                 "band_width[3]=%d\n band_width[4]=%d\n band_width[5]=%d\n ProjectToVer_Hist_max_Black=%d\n",
                 CDFC_HERE, z, limit, bw[0], bw[1], bw[2], bw[3], bw[4], bw[5], D);
            MDBG(1, "", "", "[%s:%d]\n band_width_5_8=%d\n band_width_6_8=%d\n band_width_7_8=%d\n ",
                 CDFC_HERE, w5, w6, w7);
            Dump(turned_.get(), x.W, x.H, x.W, LM_MODE_GRAY, e_.usR,
                 "CropDeskewForCamera_ucp50dpiBWImg_Deskew_VHist.tif");
            if (z == 0) {
                zeroW = x.W;
                zeroH = x.H;
            }
            if (score_.Consider(z, limit)) {
                bestW = x.W;
                bestH = x.H;
            }
        }
        MDBG(1, "", "",
             "[%s:%d] \n tempMax=%d :\n temp_d=%f\n i50dpi_deskew_H_final=%d\n i50dpi_deskew_W_final=%d\n "
             "i50dpi_deskew_H_AngleZero=%d\n i50dpi_deskew_W_AngleZero=%d\n",
             CDFC_HERE, score_.bestLimit, score_.bestZ, bestH, bestW, zeroH, zeroW);
        area_.Reset();
        clocks.Segment("Project");
        return 0;
    }

    // Step 13 to 15: the area turned at the chosen angle, its 6 % bounds and the output geometry.
    long FinalBounds() {
        angle_ = Radians(e_.aoDegree + score_.bestZ);
        // c is the extent of the area at its place in the working picture and supplies the shift
        // for the full turn; x is the same box moved to (0, 0) and supplies the size for turning
        // the cut-out copy.
        const Extent c = TurnedExtent(left_, top_, right_, bottom_, angle_, false);
        const Extent x = TurnedExtent(0, 0, aw_ - 1, ah_ - 1, angle_, true);
        turned_.Clear();
        CDFCDeskewOnly(areaCopy_.get(), aw_, ah_, 0, 0, x.W, angle_, x.H, turned_.get(), 1, x.minX, x.minY,
                       e_.p);
        Dump(turned_.get(), x.W, x.H, x.W, LM_MODE_GRAY, e_.usR,
             "CropDeskewForCamera_ucpTempImage_Deskew.tif");
        pr_.Count(turned_.get(), x.W, x.H);
        const int W = x.W, H = x.H;
        Bounds b;
        NIDATA* p = e_.p;
        if (p->OutImage.AutoCrop != 0 || p->OutImage.Rotate == 0) {
            // The threshold is 6 % of the densest middle line: 410 white pixels give 24.
            const int I = int(0.06 * cdfc::BandMax(pr_.rowWhite(), H / 4, 3 * (H / 4)));
            const int J = int(0.06 * cdfc::BandMax(pr_.colWhite(), W / 4, 3 * (W / 4)));
            // A missing edge is reported as the picture's own end, so that side is simply not
            // cropped.
            b.upper = EdgeFirstIsolated(pr_.rowWhite(), H, 3 * (H / 8), -1, I, 0);
            b.lower = EdgeFirstIsolated(pr_.rowWhite(), H, 5 * (H / 8), 1, I, H - 1);
            b.left = EdgeFirstIsolated(pr_.colWhite(), W, 3 * (W / 8), -1, J, 0);
            b.right = EdgeFirstIsolated(pr_.colWhite(), W, 5 * (W / 8), 1, J, W - 1);
            b.Correct(W, H);
        } else {
            b.Whole(W, H);
        }
        const int ratio = e_.ratio;
        // Bounds are inclusive here: 20 to 319 at ratio 5 give 1500 pixels, where the first entry
        // would take the bare distance.
        outW_ = uint32_t(ratio * (b.right - b.left + 1));
        outH_ = uint32_t(ratio * (b.lower - b.upper + 1));
        // The bound counts from the corner of the turned area, and c.minX places that corner
        // relative to the full picture.
        shiftX_ = ratio * (b.left + c.minX);
        shiftY_ = ratio * (b.upper + c.minY);
        // With an offset under one degree and both sizes within 9 pixels of the source, the source
        // size is used: 3995 x 2995 becomes 4000 x 3000. The shift is not changed.
        if (int(score_.bestZ) == 0 && std::abs(int64_t(outW_) - e_.iW) <= 9 &&
            std::abs(int64_t(outH_) - e_.iH) <= 9) {
            outW_ = uint32_t(e_.iW);
            outH_ = uint32_t(e_.iH);
        }
        LogBounds(b, outW_, outH_, shiftX_, shiftY_);
        turned_.Reset();
        areaCopy_.Reset();
        return 0;
    }

    // Step 16: the full picture turned (white where it maps outside the source) and trimmed.
    long Turn(uint8_t** ppDes, uint32_t* pW, uint32_t* pH) {
        NIDATA* p = e_.p;
        const bool colour = p->InImage.BitsPerPixel == 24;
        const int bytes = colour ? 3 : 1;
        // The mode is fixed before the turn, because CDFCDeskewOnly takes the bytes of a colour
        // pixel from it and the buffers here have 3.
        if (colour)
            p->OutImage.OutMode = LM_MODE_RGB;
        else
            p->OutImage.OutMode = p->InImage.ScanMode;
        Block turned, result;
        if (!turned.Allocate(uint64_t(outW_) * outH_, uint64_t(bytes))) {
            LogLowMemory(kFindArea2, __LINE__);
            return -4001;
        }
        // The old picture is freed before the second allocation, so from here on a failure leaves
        // *ppDes null.
        if (*ppDes != nullptr) FreeMemory(*ppDes);
        *ppDes = nullptr;
        if (!result.Allocate(uint64_t(outW_) * outH_, uint64_t(bytes))) {
            LogLowMemory(kFindArea2, __LINE__);
            return -4001;
        }
        result.Fill(255);
        // The turn writes only what maps into the source, so the rest of the picture stays white.
        turned.Fill(255);
        CDFCDeskewOnly(e_.src, e_.iW, e_.iH, 0, 0, int(outW_), angle_, int(outH_), turned.get(),
                       colour ? 3 : 1, shiftX_, shiftY_, p);
        p->OutImage.ImageWidth = outW_;
        p->OutImage.ImageHeight = outH_;
        Dump(turned.get(), int(outW_), int(outH_), int(outW_) * bytes, colour ? LM_MODE_RGB : LM_MODE_GRAY,
             e_.usR, "CropDeskewForCamera_ucppDesImg_Crop.tif");
        // From here p describes the turned picture handed to CDFCFillEdge and no longer the
        // source; the values stay that way after the return.
        p->InImage.Line = outH_;
        p->InImage.Pixel = outW_;
        p->InImage.BytesPerLine = outW_ * uint32_t(bytes);
        *pW = outW_;
        *pH = outH_;
        // out lends the address while result remains the owner, so the error return below frees
        // both blocks.
        uint8_t* out = result.get();
        const long r = CDFCFillEdge(turned.get(), int(outW_), int(outH_), e_.usR, &out, pW, pH, p);
        if (r != 0) return r;
        // *pW and *pH may differ from outW_ and outH_ after CDFCFillEdge, so the sizes are
        // reported again.
        p->OutImage.ImageWidth = *pW;
        p->OutImage.ImageHeight = *pH;
        p->OutImage.OutMode = p->InImage.ScanMode;
        Dump(result.get(), int(*pW), int(*pH), int(*pW) * bytes, colour ? LM_MODE_RGB : LM_MODE_GRAY, e_.usR,
             "CropDeskewForCamera_ucppDesImg.tif");
        *ppDes = result.Release();
        return 0;
    }

    EntryStart& e_;
    int fallbackLevel_ = -20, fallbackCount_ = 0;
    // Inclusive bounds of the area in pixels of the working copy, and its width and height.
    int top_ = 0, bottom_ = 0, left_ = 0, right_ = 0, aw_ = 0, ah_ = 0;
    Block area_, areaCopy_, turned_;
    Projections pr_;
    cdfc::SkewScore score_;
    double angle_ = 0;
    // Sizes and shifts in full-picture pixels, already multiplied by the ratio.
    uint32_t outW_ = 0, outH_ = 0;
    int shiftX_ = 0, shiftY_ = 0;
};

// Entry log, size check, orientation and working copy of both entries; then the entry's own steps.
template <class Steps>
long RunEntry(const char* name, int divisor, bool undecidedAsZero, const uint8_t* src, int iW, int iH,
              uint16_t usR, uint8_t** ppDes, uint32_t* pW, uint32_t* pH, NIDATA* p) {
    // Steps needs a constructor taking EntryStart& and a Run with these arguments. Null pointers
    // are refused before p is read, and the first nonzero result of a stage ends the call.
    Clocks clocks;
    MDBG(1, "", "", "[%s:%d] %s in: \n", CDFC_HERE, kUnit);
    if (src == nullptr || ppDes == nullptr || pW == nullptr || pH == nullptr || p == nullptr) {
        MDBG(1, "", "", "[%s:%d] %s out(Argument Error!): \n", CDFC_HERE, kUnit);
        return -4003;
    }
    if (iW == 0 || iH == 0) {
        MDBG(1, "", "", "[%s:%d] %s out(W or H value Error!): \n", CDFC_HERE, kUnit);
        return -4003;
    }
    const int bits = p->InImage.BitsPerPixel;
    // The driver reads 3 bytes a pixel of any depth but 8: a shallower picture would be overrun.
    if (bits != 8 && bits < 24) {
        MDBG(1, "", "", "\n<=Out %s <CropDeskewForCamera>(Input mode is not support!)\n[%s:%d]  \n", name,
             CDFC_HERE);
        return -4002;
    }
    // Negative sizes are refused after the depth, so a picture wrong in both respects returns
    // -4002.
    if (iW < 0 || iH < 0) {
        MDBG(1, "", "", "[%s:%d] %s out(W or H value Error!): \n", CDFC_HERE, kUnit);
        return -4003;
    }
    EntryStart e(name, src, iW, iH, usR, p);
    long r = e.Orientation(bits == 8 ? 2 : 4, clocks);
    if (r != 0) return r;
    // Only the second entry asks for this replacement; in the first one -1 stays and is used as an
    // angle of minus one degree.
    if (undecidedAsZero && e.aoDegree == -1) e.aoDegree = 0;
    r = e.WorkingCopy(divisor);
    if (r != 0) return r;
    // steps keeps a reference to e, so both live in this scope until the run is over.
    Steps steps(e);
    r = steps.Run(ppDes, pW, pH, clocks);
    if (r != 0) return r;
    clocks.Segment("Rotate");
    clocks.Total();
    MDBG(1, "", "", "[%s:%d] %s out(Success): \n", CDFC_HERE, kUnit);
    return 0;
}

}  // namespace

// Takes the smaller copy and whole-degree offsets. On success *ppDes holds a new buffer that the
// caller frees.
long CropDeskewForCameraFindArea(const uint8_t* src, int iW, int iH, uint16_t usR, uint8_t** ppDes,
                                 uint32_t* dwpDesW, uint32_t* dwpDesH, NIDATA* pNIDATA) {
    return RunEntry<FindArea>(kFindArea, 300, false, src, iW, iH, usR, ppDes, dwpDesW, dwpDesH, pNIDATA);
}

// The larger copy suits the 0.2-degree steps. A successful call also leaves the size of the turned
// picture in InImage, so refill it before using the same NIDATA on the source again.
long CropDeskewForCameraFindArea2(const uint8_t* src, int iW, int iH, uint16_t usR, uint8_t** ppDes,
                                  uint32_t* dwpDesW, uint32_t* dwpDesH, NIDATA* pNIDATA) {
    return RunEntry<FindArea2>(kFindArea2, 600, true, src, iW, iH, usR, ppDes, dwpDesW, dwpDesH, pNIDATA);
}
