// Automatic colour detection of a 24-bit page: HSV of every pixel, the page's dominant colour, and a sum of
// runs of pixels that look coloured together with their neighbours against a limit from the threshold T.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "blankpage/BPstatistics.h"
#include "colour/Colour.h"
#include "core/Config.h"
#include "core/Convert.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "core/dump.h"
#include "grayquality/GrayQuality.h"
#include "threshold/DynamicThreshold.h"

namespace {

constexpr uint32_t kLevel = 1;
constexpr const char* kFile = "AutoColor";

// The index of the largest 3-bin sum over k in [from, to]; `start` wins ties against later bins.
int LargestSum(const int64_t* hist, int from, int to, int start) {
    // The scan reads one bin past each end of [from, to]: 1 to 358 covers hue bins 0 to 359, and 1
    // to 98 covers bins 0 to 99, so the last bin of each histogram stays out of the scan.
    int best = start;
    int64_t bestSum = hist[best - 1] + hist[best] + hist[best + 1];
    for (int k = from; k <= to; ++k) {
        const int64_t s = hist[k - 1] + hist[k] + hist[k + 1];
        // The strict comparison keeps the earlier bin on a tie and returns `start` when the
        // histogram is empty.
        if (s > bestSum) best = k, bestSum = s;
    }
    return best;
}

// The buffers of one call, released when the owner leaves.
struct AutoColorBuffers {
    // One row of run values is enough, because run[x] still holds the previous row's value when
    // the next row reaches column x.
    uint16_t* run = nullptr;
    uint8_t* debugCopy = nullptr;
    uint16_t* hsv = nullptr;
    ~AutoColorBuffers() {
        FreeMemory(run);
        FreeMemory(debugCopy);
        FreeMemory(hsv);
    }
};

// Codes the 1-bit page in `dst` as G4 and puts the stream back into `dst` when it fits the page's bytes.
long CodeInPlace(uint8_t* dst, NIDATA* pNi) {
    NIDATA& ni = *pNi;
    NIOUTIMAGE& out = ni.OutImage;
    // The output row size is multiplied by the input line count, so both must describe the page
    // that is already in `dst`.
    const uint64_t pageBytes = uint64_t{out.BW.BytesPerLine} * ni.InImage.Line;
    void* page = AllocateMemory(nullptr, pageBytes, 0);
    if (page == nullptr) return ERR_LOWMEMORY;
    std::memcpy(page, dst, pageBytes);
    uint32_t width = out.ImageWidth, height = out.ImageHeight;
    // The coder gets the page and also the address of its pointer; the stream is then read from,
    // and the block freed through, whatever `page` points to afterwards.
    long result = SaveBWToG4Tiff(static_cast<unsigned char*>(page), &width, &height, out.BW.BytesPerLine,
                                 ni.InImage.XRes, ni.InImage.YRes, pNi, &page);
    if (result == 0) {
        // The coded size is spread over three bytes: 1, 2 and 3 give 65536 + 512 + 3 = 66051.
        const uint64_t coded = (uint64_t{out.BW.G4SizeHighByte} << 16) |
                               (uint64_t{out.BW.G4SizeMedianByte} << 8) | out.BW.G4SizeLowByte;
        // `dst` is known to hold only pageBytes. A longer stream is reported as an error and
        // leaves the uncoded page in place.
        if (coded <= pageBytes) {
            std::memcpy(dst, page, coded);
        } else {
            result = ERR_UNKNOWN;
        }
    }
    FreeMemory(page);
    return result;
}

// The conversion of a page that is not in colour: gray quality, or black and white by the dynamic or a
// fixed threshold with optional G4 coding.
long Convert(const uint8_t* src, uint8_t* dst, NIDATA* pNi, long* plStatus) {
    NIDATA& ni = *pNi;
    const NIINIMAGE& in = ni.InImage;
    NIOUTIMAGE& out = ni.OutImage;
    long result = 0;
    long status = 0;
    // OutMode is tested bit by bit, so gray wins when both bits are set.
    if ((out.OutMode & 2) != 0) {
        void* des = dst;
        result = GrayQualityPage(const_cast<uint8_t*>(src), &des, pNi, &status,
                                 {GrayDocument, PhotoGray, DoAdvColorDrop});
        out.ImageWidth = in.Pixel;
    } else if ((out.OutMode & 1) != 0) {
        if (out.BW.Mode != 0) {
            result = DoScanEye(dst, src, pNi, in.Line, &status, 0);
        } else {
            result = Color2BW(dst, src, in.Line, in.BytesPerLine, out.BW.BytesPerLine, out.BW.BWThreshold,
                              out.BW.BackgroundColor, out.BW.ColorFilter);
            // The width follows from the row size and is therefore a multiple of 8: 213 bytes give
            // 1704. It must be set before CodeInPlace, which hands it to the coder.
            out.ImageWidth = uint32_t{out.BW.BytesPerLine} * 8;
            out.ImageHeight = in.Line;
        }
        if (result == 0 && (out.BW.Compression == 1 || out.BW.Compression == 2))
            result = CodeInPlace(dst, pNi);
        // This covers a failed threshold as well as a failed coding, and replaces the status
        // either step left.
        if (result != 0) status = SS_THRESHOLDFAIL;
        out.ImageWidth = uint32_t{out.BW.BytesPerLine} * 8;
    } else {
        // With neither bit set nothing is converted, and *plStatus keeps the SS_NOTCOLOR that
        // AutoColor stored before the call.
        return 0;
    }
    out.ImageHeight = in.Line;
    // Only a non-zero status of the conversion reaches the caller; zero becomes SS_NOTCOLOR.
    if (plStatus != nullptr) *plStatus = status != 0 ? status : long{SS_NOTCOLOR};
    return result;
}

}  // namespace

// Decides whether one HSV pixel looks coloured. A pixel within w of the page's dominant hue p is
// held to limits derived from the page itself, so that tinted paper does not count as colour;
// other hues mainly have to exceed m in both saturation and value.
bool ColourRule::Like(const uint16_t* hsv, bool roundCircle) const {
    const int h = hsv[0], s = hsv[1], v = hsv[2];
    bool match = std::abs(p - h) <= w;
    // Hue is an angle, so the distance is also taken across 0/360: p = 5 and h = 358 differ by 353
    // directly but by 7 around the circle.
    if (roundCircle) match = match || std::abs(p - h + 360) <= w || std::abs(p - h - 360) <= w;
    if (match) return (v > Vc && s > Sq) || (s > Sb && v > Vr);
    return (v > m && s > m) || (v > Vc && s > Sq);
}

// Turns the threshold T and the dominant hue p, saturation q and value r into the limits that Like
// compares against. A higher T generally widens the hue window and raises the limits, so fewer
// pixels count.
ColourRule MakeColourRule(int T, int p, int q, int r, uint16_t outMode) {
    ColourRule c{};
    c.p = p;
    const int th = T / 2;
    // Bright, pale pages use the fixed limits even when the 0x4000 bit is set: r = 85 with q = 9
    // is fixed, while q = 10 is adaptive.
    const bool adaptive = (outMode & 0x4000) != 0 && !(r >= 70 && (q < 7 || (r >= 80 && q <= 9)));
    if (adaptive) {
        // Both formulas meet their lower bound at T = 22, so there is no jump; T = 37 gives w = 20
        // and m = 25.
        c.w = T <= 21 ? 5 : T - 17;
        c.m = T <= 21 ? 10 : T - 12;
        const int qm = std::max(q, 15), rm = std::max(r, 20);
        // A sum of exactly 15 needs q <= 15 and T <= 1; 16 then keeps Sb above Sq, which is 15 in
        // that case.
        c.Sb = qm + th == 15 ? 16 : std::min(qm + th, 100);
        c.Sq = std::min(std::max(qm - th, 15), 100);
        // Values end at 100, so a limit capped to 100 switches off the v > Vc tests. With r = 90
        // and T = 37, Vc is 100 and Vr is 72.
        c.Vc = std::min(rm + th, 100);
        c.Vr = std::min(std::max(rm - th, 15), 100);
    } else {
        // A zero window means only pixels with exactly the dominant hue get the page-based limits.
        c.w = 0;
        c.m = T < 22 ? 10 : T - 12;
        c.Vc = c.Sb = T >= 88 ? 100 : T + 13;
        if (r < 61)
            c.Sq = c.Vr = T > 26 ? T - 17 : 10;
        else
            c.Sq = c.Vr = T > 31 ? T - 22 : 10;
    }
    return c;
}

// Fills `hsv` with three values per pixel, without row padding, and counts a histogram of each
// channel. The fullest 3-bin groups give the dominant hue and saturation; the value r is then
// looked for among pixels that have exactly that hue and saturation.
void AutoColorHSV(const uint8_t* src, uint16_t* hsv, const NIDATA* pNi, int* p, int* q, int* r, int step) {
    const NIINIMAGE& in = pNi->InImage;
    int64_t hue[361] = {}, sat[101] = {}, val[101] = {};
    uint16_t* o = hsv;
    for (uint64_t y = 0; y < in.Line; ++y) {
        const uint8_t* row = src + y * in.BytesPerLine;
        for (uint64_t x = 0; x < in.Pixel; ++x, o += 3) {
            const uint8_t* px = row + x * static_cast<uint64_t>(step);
            const HSV c = RGBToHSV(px[0], px[1], px[2]);
            o[0] = static_cast<uint16_t>(c.h), o[1] = static_cast<uint16_t>(c.s),
            o[2] = static_cast<uint16_t>(c.v);
            // The HSV values index the histograms directly, so hue must stay within 0 to 360 and
            // the other two within 0 to 100.
            ++hue[c.h], ++sat[c.s], ++val[c.v];
        }
    }
    *p = LargestSum(hue, 1, 358, 1);
    *q = LargestSum(sat, 1, 98, 1);
    *r = 1;
    // On a nearly gray page r stays 1, whatever its real brightness, and MakeColourRule sees that
    // 1.
    if (*q <= 5) return;
    const uint64_t pixels = uint64_t{in.Pixel} * in.Line;
    int run = 0;
    // Looks for four matching pixels in a row in packed order, which may run over a line end. A
    // matching pixel of value 20 or less neither counts nor breaks the run.
    for (uint64_t i = 0; i < pixels && run < 4; ++i) {
        const uint16_t* c = hsv + 3 * i;
        if (c[0] != *p || c[1] != *q) {
            run = 0;
        } else if (c[2] > 20) {
            ++run;
            *r = c[2];
        }
    }
    if (run >= 4) {
        // Moves r to a more frequent value nearby. The upper bound follows r: from 80 the loop
        // starts at 70, and if 75 is more frequent it then ends at 84.
        for (int v = std::max(*r - 10, 0); v < *r + 10 && v <= 100; ++v)
            if (val[v] > val[*r]) *r = v;
    } else {
        *r = LargestSum(val, 1, 98, *r);
    }
}

// Decides between colour and not colour, and converts a page that is not in colour when `dst` is
// given. A colour page leaves `dst` untouched and reports SS_COLOR.
long AutoColor(const uint8_t* src, uint8_t* dst, NIDATA* pNi, int colorthreshold, long* plStatus) {
    NIDATA& ni = *pNi;
    const NIINIMAGE& in = ni.InImage;
    MDBG(kLevel, "", "", "%d:[%s:%d] AutoColor In - colorthreshold=%d, pNi->OutImage.OutMode=%X", 0, kFile,
         __LINE__, colorthreshold, ni.OutImage.OutMode);
    MDBG_IMG(0, src, in.Pixel, in.Line, in.BytesPerLine, 4, in.XRes, in.YRes, "autocolor_in.tif");
    if (uint64_t{in.BytesPerLine} < uint64_t{in.Pixel} * 3) {
        if (plStatus != nullptr) *plStatus = SS_ILLEGALDATA;
        return ERR_BADVALUE;
    }
    int T = colorthreshold;
    // A threshold outside 1 to 99 asks for the product setting; 37 stands if the call leaves the
    // variable unchanged.
    if (T < 1 || T > 99) {
        uint64_t setting = 37;
        GetProductSetting(nullptr, nullptr, 8, &setting);
        T = static_cast<int>(std::min<uint64_t>(setting, 117));
    }
    const uint64_t pixels = uint64_t{in.Pixel} * in.Line;
    // T = 37 asks for a sum of 2368, but a page of 8000 pixels needs only 2000, so small pages can
    // still reach the limit.
    const uint64_t limit = std::min<uint64_t>(pixels / 4, uint64_t(T) * 64);
    AutoColorBuffers b;
    // Zero fill matters: the first scanned row already reads run[x], and run[0] is never written,
    // so each row starts from zero.
    b.run = static_cast<uint16_t*>(AllocateMemory(nullptr, uint64_t{in.Pixel} * 2, kAllocZeroFill));
    if (nDebugLevel != 0) {
        b.debugCopy = static_cast<uint8_t*>(AllocateMemory(nullptr, uint64_t{in.BytesPerLine} * in.Line, 0));
        if (b.debugCopy != nullptr) std::memcpy(b.debugCopy, src, uint64_t{in.BytesPerLine} * in.Line);
    }
    b.hsv = static_cast<uint16_t*>(AllocateMemory(nullptr, pixels * 3 * sizeof(uint16_t), 0));
    if (b.hsv == nullptr || b.run == nullptr) {
        if (plStatus != nullptr) *plStatus = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
    }
    int p = 0, q = 0, r = 0;
    AutoColorHSV(src, b.hsv, pNi, &p, &q, &r, 3);
    const ColourRule rule = MakeColourRule(T, p, q, r, ni.OutImage.OutMode);
    const int64_t w = in.Pixel;
    auto at = [&](int64_t x, int64_t y) { return b.hsv + 3 * (y * w + x); };
    // Bright neighbours pass whatever their colour, so thin coloured strokes on white paper still
    // count, while a pixel beside black does not.
    auto neighbourOk = [&](int64_t x, int64_t y) {
        const uint16_t* c = at(x, y);
        return c[2] >= 71 || rule.Like(c, false);
    };
    uint64_t sum = 0;
    // The neighbour tests reach two rows up and down and one column to each side; smaller pages
    // are not scanned and end as not coloured.
    const bool scan = in.Line > 4 && in.Pixel > 2;
    for (int64_t y = 2; scan && y <= int64_t{in.Line} - 3; ++y) {
        for (int64_t x = 1; x <= w - 2; ++x) {
            const bool counted = rule.Like(at(x, y), true) && neighbourOk(x, y + 1) &&
                                 neighbourOk(x, y + 2) && neighbourOk(x, y - 1) && neighbourOk(x, y - 2) &&
                                 neighbourOk(x + 1, y) && neighbourOk(x - 1, y);
            if (!counted) {
                b.run[x] = 0;
                continue;
            }
            // Half the value from the row above is added, so solid areas grow quickly: three
            // counted pixels give 1, 2, 3 in the first row and 1, 3, 5 in the second. Runs of 1
            // add nothing, which ignores isolated specks.
            b.run[x] = static_cast<uint16_t>(b.run[x - 1] + 1 + b.run[x] / 2);
            if (b.run[x] > 1) {
                sum += b.run[x];
                if (b.debugCopy != nullptr) {
                    uint8_t* px = b.debugCopy + y * in.BytesPerLine + x * 3;
                    px[0] = 0, px[1] = 255, px[2] = 0;
                }
            }
        }
        // The sum never falls, so the scan can stop after the first row that reaches the limit.
        if (sum >= limit) {
            ni.OutImage.ImageWidth = in.Pixel;
            ni.OutImage.ImageHeight = in.Line;
            if (plStatus != nullptr) *plStatus = SS_COLOR;
            if (b.debugCopy != nullptr)
                MDBG_IMG(0, b.debugCopy, in.Pixel, in.Line, in.BytesPerLine, 4, in.XRes, in.YRes,
                         "autocolor_out.tif");
            MDBG(kLevel, "", "", "%d:[%s:%d] AutoColor out - Color", 0, kFile, __LINE__);
            return 0;
        }
    }
    if (nDebugLevel != 0) {
        ni.OutImage.ImageWidth = in.Pixel;
        ni.OutImage.ImageHeight = in.Line;
        if (b.debugCopy != nullptr)
            MDBG_IMG(0, b.debugCopy, in.Pixel, in.Line, in.BytesPerLine, 4, in.XRes, in.YRes,
                     "autocolor_out.tif");
    }
    if (plStatus != nullptr) *plStatus = SS_NOTCOLOR;
    // Without an output buffer the call only detects.
    if (dst == nullptr) return 0;
    const long result = Convert(src, dst, pNi, plStatus);
    MDBG(kLevel, "", "", "%d:[%s:%d] AutoColor out - BW", 0, kFile, __LINE__);
    return result;
}
