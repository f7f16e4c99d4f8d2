// The orientation hook: the library's page operations ask it for a page's orientation. The angle comes
// back in 1/128 degree (11520 = 90): turning the page that much counter-clockwise rights it; -1 undecided.
#pragma once

#include <cstdint>

typedef long (*DetectAngleFunc)(const uint8_t* pSrc, long* Angle, long bitsPerPixel, long iWidth,
                                long iHeight, long bytes, long XRes, long* pResultWidth, long* pResultHeight,
                                long AOAngleType, long AOMode, long AreaLeft, long AreaTop, long AreaRight,
                                long AreaBottom);
typedef long (*AOHookStubFunc)();

// Null until InitializeLib installs them.
extern DetectAngleFunc g_pfnDetectAngle;
extern AOHookStubFunc g_pfnAOHookStub;

long DetectAngle(const uint8_t* pSrc, long* Angle, long bitsPerPixel, long iWidth, long iHeight, long bytes,
                 long XRes, long* pResultWidth, long* pResultHeight, long AOAngleType, long AOMode,
                 long AreaLeft, long AreaTop, long AreaRight, long AreaBottom);
long AOHookStub();
// Stores DetectAngle and AOHookStub in the hooks.
void AOInstallHooks();

// The driver's mode word and areas for a caller's orientation mode (search area, then excluded area).
struct AOModeMapping {
    int32_t mode;
    int32_t search[4];
    int32_t exclude[4];
};
AOModeMapping AOMapMode(long aoMode, long width, long height, long left, long top, long right, long bottom);
// The hook's angle in 1/128 degree from the driver's degrees; angle type 0 gives quarter turns.
long AOAngleFromDegree(double degree, long angleType);
