// The orientation hook DetectAngle: checks the page, maps the caller's mode and area to the driver's mode
// word and areas, runs AOPProc and converts its degrees (0..359, -1) to 1/128 degree.
#include "orientation/AOMain.h"

#include <cmath>
#include <cstdint>

#include "core/debug.h"
#include "orientation/AOPreprocess.h"

// Joins the page operations to the orientation driver through two function pointers that stay null
// until AOInstallHooks fills them. A call logs its arguments, turns the bit depth into a pixel
// code and stops with -4003 when the depth or the page's sizes do not suit the driver. AOMapMode
// then yields the mode word and both rectangles, AOPProc does the measuring, and AOAngleFromDegree
// shapes the answer. A return of 0 means that the run completed, not that an angle was found.
DetectAngleFunc g_pfnDetectAngle = nullptr;
AOHookStubFunc g_pfnAOHookStub = nullptr;

long AOHookStub() {
    return 0;
}

void AOInstallHooks() {
    g_pfnDetectAngle = DetectAngle;
    g_pfnAOHookStub = AOHookStub;
}

AOModeMapping AOMapMode(long aoMode, long w, long h, long l, long t, long r, long b) {
    const int32_t page[4] = {0, 0, static_cast<int32_t>(w - 1), static_cast<int32_t>(h - 1)};
    const int32_t area[4] = {static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r),
                             static_cast<int32_t>(b)};
    AOModeMapping m{};
    const int32_t mode = aoMode >= 1 && aoMode <= 6 ? static_cast<int32_t>(aoMode) : 0;
    // Modes 1 to 5 pass unchanged because they already read as the driver's bits: 3 is 1 + 2,
    // overlapped blocks with a search area, and 5 is 1 + 4, overlapped blocks with an excluded
    // area. Mode 6 would read as 2 + 4, so it becomes 8, the bit for the band sweeps. Values
    // outside 1..6 run as 0.
    m.mode = mode == 6 ? 8 : mode;
    const bool searchArea = mode == 2 || mode == 3, excluded = mode == 4 || mode == 5;
    for (int32_t i = 0; i < 4; ++i) {
        m.search[i] = searchArea ? area[i] : page[i];
        // Four zeros stand for no exclusion; as inclusive bounds they cover just pixel (0, 0).
        m.exclude[i] = excluded ? area[i] : 0;
    }
    return m;
}

long AOAngleFromDegree(double d, long angleType) {
    // A nonzero type keeps whole degrees, so 37 gives 4736, and returns -1 for anything not above
    // 0. Type 0 goes to the nearest quarter turn: 50 gives 11520 and 320 gives 0.
    if (angleType != 0) return d > 0 ? static_cast<long>(d) * 128 : -1;
    if (!(d >= 0 && d < 360)) return -1;
    if (d >= 45 && d < 135) return 11520;
    if (d >= 135 && d < 225) return 23040;
    if (d >= 225 && d < 315) return 34560;
    return 0;
}

namespace {

constexpr uint32_t kAOErrorLevel = 0x80000001;

void LogArguments(const uint8_t* pSrc, const long* Angle, long bitsPerPixel, long iWidth, long iHeight,
                  long bytes, long XRes, const long* pResultWidth, const long* pResultHeight,
                  long AOAngleType, long AOMode, long AreaLeft, long AreaTop, long AreaRight,
                  long AreaBottom) {
    MDBG(1, "", "", "[AO_D] \tpSrc = 0x%p\n", static_cast<const void*>(pSrc));
    MDBG(1, "", "", "[AO_D] \tAngle = 0x%p\n", static_cast<const void*>(Angle));
    MDBG(1, "", "", "[AO_D] \tbitsPerPixel = %d\n", static_cast<int>(bitsPerPixel & 0xFF));
    MDBG(1, "", "", "[AO_D] \tiWidth = %ld\n", iWidth);
    MDBG(1, "", "", "[AO_D] \tiHeight = %ld\n", iHeight);
    MDBG(1, "", "", "[AO_D] \tbytes = %ld\n", bytes);
    MDBG(1, "", "", "[AO_D] \tXRes = %ld\n", XRes);
    MDBG(1, "", "", "[AO_D] \tpResultWidth = 0x%p\n", static_cast<const void*>(pResultWidth));
    MDBG(1, "", "", "[AO_D] \tpResultHeight = 0x%p\n", static_cast<const void*>(pResultHeight));
    MDBG(1, "", "", "[AO_D] \tAOAngleType = %d\n", static_cast<int>(AOAngleType));
    MDBG(1, "", "", "[AO_D] \tAOMode = %d\n", static_cast<int>(AOMode));
    MDBG(1, "", "", "[AO_D] \tAreaLeft = %d\n", static_cast<int>(AreaLeft));
    MDBG(1, "", "", "[AO_D] \tAreaTop = %d\n", static_cast<int>(AreaTop));
    MDBG(1, "", "", "[AO_D] \tAreaRight = %d\n", static_cast<int>(AreaRight));
    MDBG(1, "", "", "[AO_D] \tAreaBottom = %d\n", static_cast<int>(AreaBottom));
}

int32_t PixelCode(long bitsPerPixel) {
    // The low byte alone decides, and 0 tells DetectAngle to refuse the depth.
    switch (bitsPerPixel & 0xFF) {
        case 1:
            return 1;
        case 8:
            return 2;
        case 24:
            return 4;
        case 32:
            return 8;
        default:
            return 0;
    }
}

// The page must be addressable by the driver: pixels present, sizes within int32, rows within their stride.
bool PageFits(const uint8_t* pSrc, int32_t code, long w, long h, long bytes) {
    constexpr long kMax = INT32_MAX;
    if (pSrc == nullptr || w < 0 || h < 0 || bytes < 0 || w > kMax || h > kMax || bytes > kMax) return false;
    // The sizes are bounded before this product is formed. A 1-bit row of 9 pixels needs 2 bytes,
    // a 24-bit row of 100 pixels needs 300. Zero sizes pass here and come back from AOPProc as
    // undecided.
    const long row = code == 1 ? (w + 7) / 8 : w * (code == 2 ? 1 : code == 4 ? 3 : 4);
    return row <= bytes;
}

}  // namespace

long DetectAngle(const uint8_t* pSrc, long* Angle, long bitsPerPixel, long iWidth, long iHeight, long bytes,
                 long XRes, long* pResultWidth, long* pResultHeight, long AOAngleType, long AOMode,
                 long AreaLeft, long AreaTop, long AreaRight, long AreaBottom) {
    double degree = -1.0;
    LogArguments(pSrc, Angle, bitsPerPixel, iWidth, iHeight, bytes, XRes, pResultWidth, pResultHeight,
                 AOAngleType, AOMode, AreaLeft, AreaTop, AreaRight, AreaBottom);
    const int32_t code = PixelCode(bitsPerPixel);
    if (code == 0) {
        MDBG(kAOErrorLevel, "", "", "[%s:%d] Error! Wrong input value of bitsPerPixel: %d\n", "AOMain",
             __LINE__, static_cast<int>(bitsPerPixel & 0xFF));
        return -4003;
    }
    if (!PageFits(pSrc, code, iWidth, iHeight, bytes)) return -4003;
    const AOModeMapping m = AOMapMode(AOMode, iWidth, iHeight, AreaLeft, AreaTop, AreaRight, AreaBottom);
    const long result =
        static_cast<long>(AOPProc(pSrc, static_cast<int32_t>(iWidth), static_cast<int32_t>(iHeight),
                                  static_cast<int32_t>(XRes & 0xFFFF), code, static_cast<int32_t>(bytes), 0,
                                  m.mode, m.search[0], m.search[1], m.search[2], m.search[3], m.exclude[0],
                                  m.exclude[1], m.exclude[2], m.exclude[3], &degree));
    MDBG(1, "", "", "[AO_D] \tReturn Value = %d\n", static_cast<int>(result));
    MDBG(1, "", "", "[AO_D] \tAngle Type = %d\n", static_cast<int>(AOAngleType));
    // After a failure the caller's Angle keeps its old value; an undecided page returns 0 and
    // stores -1.
    if (result == 0 && Angle != nullptr) *Angle = AOAngleFromDegree(degree, AOAngleType);
    MDBG(1, "", "", "[AO_D] \tAODegree = %f\n", degree);
    return result;
}
