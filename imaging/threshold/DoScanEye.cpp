// The dynamic threshold: paper level, band step, edge marks on the reduced image, the regime choice,
// the block pass of the band and the packing into 1-bit rows.
#include "core/Config.h"
#include "core/Convert.h"
#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "core/dump.h"
#include "threshold/DynamicThreshold.h"
#include "threshold/ScanEye2.h"

// Turns a scanned page into a black-and-white map using levels measured on the page itself.
// DoScanEye passes Mode 10 straight to DoScanEye2; otherwise it measures the paper level, converts
// the source into a gray and a reduced plane, and marks brightness steps on the reduced one. The
// balance of strong and weak marks picks a regime number, which goes to the block pass together
// with the capped global level. MarkEdges reads its threshold from g_nDyThreshold, so that must be
// set first, and calls with different settings must not overlap.
int g_nDyThreshold = 0;
int g_nHalfDyThreshold = 0;
int g_nDoubleDyThreshold = 0;

namespace {

constexpr uint32_t kLevel = 1;
constexpr int kSettingSensitivity = 40;
constexpr int kSettingForceGamma = 41;
constexpr int kDarkShare = 100;

// Lets DoScanEye return early without cleanup of its own: the destructor passes each pointer to
// FreeMemory, including those still null.
struct Planes {
    uint8_t* grayWork = nullptr;
    uint8_t* outMap = nullptr;
    uint8_t* reduced = nullptr;
    uint8_t* marks = nullptr;
    uint8_t* flat = nullptr;
    ~Planes() {
        FreeMemory(grayWork);
        FreeMemory(outMap);
        FreeMemory(reduced);
        FreeMemory(marks);
        FreeMemory(flat);
    }
};

// An empty plane still requests one byte, so nullptr means a failed size product or allocation,
// not a zero dimension. A page 2 pixels wide at factor 3 has a reduced width of 0 and takes this
// path.
uint8_t* Plane(uint64_t w, uint64_t h) {
    uint64_t size = 0;
    if (!MulSize(w, h, &size)) return nullptr;
    return static_cast<uint8_t*>(AllocateMemory(nullptr, size == 0 ? 1 : size, kAllocZeroFill));
}

long LowMemory(long* plStatus) {
    if (plStatus != nullptr) *plStatus = SS_LOWMEMORY;
    return ERR_LOWMEMORY;
}

// One direction's test: d1 the one-pixel step to the near neighbour, d2 the two-pixel step; the marks
// land on the darker pixel (`self`, `near` or `far`).
inline void MarkStep(int d1, int d2, int nearValue, int farValue, int self, uint8_t* here, uint8_t* nearMark,
                     uint8_t* farMark, int t, uint8_t shift) {
    // A positive step means `self` is the darker pixel. With t = 20, self 100 and near 150, d1 =
    // 50 reaches t2 = 40 and `here` gets 0x0E. A gradual edge with d1 = 12 and d2 = 24 enters
    // through the second test, half being 10, and gets 0x08 if both neighbours are at most 191.
    const int t2 = 2 * t;
    const int half = t >> 1;
    if (d1 >= t || (d2 >= t && d1 >= half)) {
        if (d1 >= t2) {
            *here |= static_cast<uint8_t>(0x0E << shift);
        } else if (d2 >= t2 && d1 >= t) {
            *here |= static_cast<uint8_t>(0x0C << shift);
        } else if (nearValue <= 191 && farValue <= 191) {
            *here |= static_cast<uint8_t>((d1 >= t ? 0x0A : 0x08) << shift);
        }
    } else if (d1 <= -t || (d2 <= -t && d1 <= -half)) {
        if (d1 <= -t2) {
            *nearMark |= static_cast<uint8_t>(0x0E << shift);
        } else if (d2 <= -t2 && d1 <= -t) {
            *farMark |= static_cast<uint8_t>(0x0C << shift);
        }
        // Not an else: this adds to the marks above. With t = 20, self 180, near 155 and far 130,
        // the far pixel gets 0x0C above and the near one 0x0A here.
        if (self <= 191) {
            if (d1 <= -t) {
                *nearMark |= static_cast<uint8_t>(0x0A << shift);
            } else {
                *farMark |= static_cast<uint8_t>(0x08 << shift);
            }
        }
    }
}

}  // namespace

void DumpThresholdInput(const uint8_t* src, const NIINIMAGE& in) {
    long row = 0;
    long mode = 0;
    if (in.ScanMode == LM_MODE_GRAY) {
        row = static_cast<long>(in.Pixel);
        mode = 2;
    } else if (in.ScanMode == LM_MODE_RGB) {
        row = 3 * static_cast<long>(in.Pixel);
        mode = 4;
    } else if (in.ScanMode == LM_MODE_BW) {
        row = (static_cast<long>(in.Pixel) + 7) / 8;
        mode = 1;
    }
    if (mode != 0) {
        MDBG_IMG(0, src, static_cast<long>(in.Pixel), static_cast<long>(in.Line), row, mode, in.XRes, in.YRes,
                 "dynamic_in.tif");
    }
}

// Besides dividing the page size, the factor selects the converter and block pass in DoScanEye.
// 300 dpi gives 3, so 2480 pixels become 826.
int BandFactor(uint16_t xRes) {
    if (xRes < 250) return 2;
    if (xRes < 500) return 3;
    if (xRes < 900) return 4;
    return 8;
}

void MarkEdges(const uint8_t* reduced, uint8_t* marks, uint64_t w, uint64_t h) {
    const int t = g_nDyThreshold;
    // Row 2 is the first with two rows above it, so vertical lookups stay inside the plane.
    // Horizontal marks use the high four bits and vertical ones the low four. MarkStep ORs them
    // in, also on pixels already passed, so `marks` has to start zeroed.
    for (uint64_t i = 2; i < h; ++i) {
        for (uint64_t j = 1; j < w; ++j) {
            const uint64_t p = i * w + j;
            const int m = reduced[p];
            const int l = reduced[p - 1];
            const int n = reduced[p - 2];
            MarkStep(l - m, n - m, l, n, m, &marks[p], &marks[p - 1], &marks[p - 2], t, 4);
            const int u = reduced[p - w];
            const int v = reduced[p - 2 * w];
            MarkStep(u - m, v - m, u, v, m, &marks[p], &marks[p - w], &marks[p - 2 * w], t, 0);
        }
    }
}

int ChooseRegime(const uint8_t* marks, uint64_t w, uint64_t h) {
    uint64_t n = 0;
    uint64_t s = 0;
    for (uint64_t i = 2; i < h; ++i) {
        for (uint64_t j = 1; j < w; ++j) {
            const uint8_t m = marks[i * w + j];
            if (m != 0) ++n;
            if ((m & EDGE_STRONG) != 0) ++s;
        }
    }
    // Strong marks divided by the rest. When s equals n the divisor would be 0, so the count
    // itself is used: no marks lead to 30, all strong to 1. Of 100 marks, 30 strong give 0.43 and
    // regime 30, 40 give 0.67 and regime 40, 50 give 1.0 and regime 1.
    const float r = s == n ? static_cast<float>(s) : static_cast<float>(s) / static_cast<float>(n - s);
    if (r < 0.5f) return 30;
    if (r >= 1.0f) return 1;
    return 40;
}

// Takes the midpoint when the dark level is the lower one, then caps at 128: 180 and 60 give 120,
// while 200 and 100 give 150 and so 128.
uint8_t GlobalLevel(uint8_t paperLevel, uint8_t darkLevel) {
    int level = paperLevel;
    if (darkLevel < paperLevel) level = (paperLevel + darkLevel) >> 1;
    return static_cast<uint8_t>(level > 128 ? 128 : level);
}

long DoScanEye(uint8_t* dst, const uint8_t* src, NIDATA* pNi, uint32_t /*lines*/, long* plStatus,
               int reserved) {
    NIDATA& ni = *pNi;
    NIINIMAGE& in = ni.InImage;
    NIBWSETTING& bw = ni.OutImage.BW;
    if (bw.Mode == 10) return DoScanEye2(dst, src, pNi, in.Line, plStatus, reserved);
    if (in.SamplePerPixel > 3) {
        if (plStatus != nullptr) *plStatus = SS_BITSUNSUPPORTED;
        return ERR_NOTSUPPORT;
    }
    MDBG(kLevel, "", "", "\n%d:[%s:%d] DoScanEye In\n", 0, "lThreshold", __LINE__);
    DumpThresholdInput(src, in);
    MDBG(kLevel, "", "",
         "%d:[%s:%d] ScanMode=%d, BitsPerPixel=%d, BytesPerLine=%d, ImageWidth=%d, ImageHeight=%d, "
         "Background=%d\n",
         0, "lThreshold", __LINE__, in.ScanMode, in.BitsPerPixel, static_cast<int>(in.BytesPerLine),
         static_cast<int>(in.Pixel), static_cast<int>(in.Line), in.BackgroundColor);
    // Zero stands for not set. The value found is stored in the caller's settings, so a later call
    // with the same NIDATA can reuse it.
    if (bw.DyThreshold == 0) {
        // The setting comes as a wider word; only the sensitivity byte of the block changes.
        uint64_t sensitivity = 0;
        GetProductSetting(nullptr, nullptr, kSettingSensitivity, &sensitivity);
        bw.DyThreshold = static_cast<uint8_t>(sensitivity);
    }
    // Rounds down: 2551 pixels give 318 bytes, and in packed mode ImageWidth then becomes 2544.
    if (bw.BytesPerLine == 0) bw.BytesPerLine = static_cast<uint16_t>(in.Pixel / 8);
    const int t = bw.DyThreshold;
    g_nDyThreshold = t;

    const uint64_t w = in.Pixel;
    const uint64_t h = in.Line;
    Planes planes;
    planes.grayWork = Plane(w, h);
    if (planes.grayWork == nullptr) return LowMemory(plStatus);
    planes.outMap = Plane(w, h);
    if (planes.outMap == nullptr) return LowMemory(plStatus);
    // 255 lies above the 127 given to Gray2BW, so a pixel the block pass leaves alone keeps the
    // light value.
    for (uint64_t i = 0; i < w * h; ++i) planes.outMap[i] = 255;

    uint8_t paperLevel = 0;
    uint8_t fewDark = 0;
    if (GetMean(src, in.Pixel, in.Line, in.BytesPerLine, &paperLevel, &fewDark, pNi) != 0) {
        return LowMemory(plStatus);
    }
    // Starting at the paper level makes GlobalLevel ignore the dark level unless the converter
    // stores a lower one here.
    uint8_t darkLevel = paperLevel;
    uint8_t forceGamma = 0;
    if (fewDark != 0) GetProductSetting(nullptr, nullptr, kSettingForceGamma, &forceGamma);

    const int f = BandFactor(in.XRes);
    const uint64_t rw = w / f;
    const uint64_t rh = h / f;
    planes.reduced = Plane(rw, rh + 1);
    if (planes.reduced == nullptr) return LowMemory(plStatus);
    planes.marks = Plane(rw, rh + 1);
    if (planes.marks == nullptr) return LowMemory(plStatus);
    planes.flat = Plane(rw, rh + 1);
    if (planes.flat == nullptr) return LowMemory(plStatus);
    switch (f) {
        case 2:
            Convert200dpiGamma(planes.grayWork, src, planes.reduced, pNi, &darkLevel, kDarkShare, forceGamma);
            break;
        case 3:
            Convert300dpiGamma(planes.grayWork, src, planes.reduced, pNi, &darkLevel, kDarkShare, forceGamma);
            break;
        case 4:
            Convert600dpiGamma(planes.grayWork, src, planes.reduced, pNi, &darkLevel, kDarkShare, forceGamma);
            break;
        default:
            ConvertNdpiGamma(planes.grayWork, src, planes.reduced, pNi, &darkLevel, kDarkShare, f,
                             forceGamma);
            break;
    }
    const uint8_t globalLevel = GlobalLevel(paperLevel, darkLevel);
    int edgeRegime = 30;
    // Two rows or fewer leave MarkEdges nothing to compare; the preset 30 is also what
    // ChooseRegime returns without marks.
    if (rh > 2) {
        MarkEdges(planes.reduced, planes.marks, rw, rh);
        edgeRegime = ChooseRegime(planes.marks, rw, rh);
    }
    const auto a = static_cast<int64_t>(rw);
    const auto b = static_cast<int64_t>(rh);
    switch (f) {
        case 2:
            ThresholdBlocks200dpi(planes.reduced, planes.marks, planes.flat, planes.outMap, planes.grayWork,
                                  a, b, pNi, globalLevel, edgeRegime);
            break;
        case 3:
            ThresholdBlocks300dpi(planes.reduced, planes.marks, planes.flat, planes.outMap, planes.grayWork,
                                  a, b, pNi, globalLevel, edgeRegime);
            break;
        case 4:
            ThresholdBlocks600dpi(planes.reduced, planes.marks, planes.flat, planes.outMap, planes.grayWork,
                                  a, b, pNi, globalLevel, edgeRegime);
            break;
        default:
            ThresholdBlocksNdpi(planes.reduced, planes.marks, planes.flat, planes.outMap, planes.grayWork, a,
                                b, pNi, globalLevel, edgeRegime, f);
            break;
    }
    ni.OutImage.ImageHeight = in.Line;
    if ((ni.OutImage.OutMode & 1) != 0) {
        // A failed packing shows in *plStatus alone; the return value stays 0, so callers have to
        // look at both.
        if (Gray2BW(dst, planes.outMap, in.Line, in.Pixel, bw.BytesPerLine, 127, bw.BackgroundColor) != 0) {
            if (plStatus != nullptr) *plStatus = SS_THRESHOLDFAIL;
        }
        ni.OutImage.ImageWidth = uint32_t{bw.BytesPerLine} * 8;
    } else {
        ni.OutImage.ImageWidth = in.Pixel;
    }
    MDBG_IMG(0, dst, static_cast<long>(ni.OutImage.ImageWidth), static_cast<long>(ni.OutImage.ImageHeight),
             static_cast<long>(ni.OutImage.ImageWidth / 8), 1, in.XRes, in.YRes, "dynamic_bw.tif");
    MDBG(kLevel, "", "", "%d:[%s:%d] DoScanEye out \n\n", 0, "lThreshold", __LINE__);
    return 0;
}
