// Lengths in the option ranges' fixed point and the paper sensors that the scan record tests share.
#pragma once

#include "ScanRecords.h"

// Fixed-point values that survive the option ranges' step of 655.
constexpr SANE_Word kMm4_3176 = 282960;      // 4.3176 mm, rounded 4.318: 51 pixels at 300 dpi (50 unrounded)
constexpr SANE_Word kMm0_72 = 47160;         // 0.7196 mm, rounded 0.720
constexpr SANE_Word kMm199_89 = 13100000;    // 199.890 mm
constexpr SANE_Word kMm269_85 = 17685000;    // 269.852 mm
constexpr SANE_Word kMm84_924 = 8497 * 655;  // 1003 pixels at 300 dpi
constexpr SANE_Word kMm149_918 = 9825000;    // 1770 lines at 300 dpi
constexpr SANE_Word kMm10 = 655 * 1000;      // 9.995 mm: 118 pixels at 300 dpi
constexpr SANE_Word kMm1_999 = 655 * 200;

// The paper sensor the automatic source asks.
inline long gSensorResult = 0;
inline BYTE gSensorByte = 0;
inline long FakeSensorStatus(DWORD, DWORD*, long*, BYTE* status, int) {
    *status = gSensorByte;
    return gSensorResult;
}
inline CL_BOOL gAdfResult = 0;
inline CL_BOOL FakeAdfStatus(uint8_t* status) {
    *status = gSensorByte;
    return gAdfResult;
}
