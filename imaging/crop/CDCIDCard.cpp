// Crop-and-deskew engine: ID-card recognition.
#include "CDCIDCard.h"

#include "CDCCommon.h"

int cdcGetLFSDocSize(int, int*, double*, double*, double*, double*, double, double, double, double) {
    return kCdcUnsupported;
}

int cdcGetDataLine(int32_t*, int, const uint8_t*, int, int, int, int64_t, int64_t, uint8_t) {
    return kCdcUnsupported;
}

int cdcCheckTaiwanIDCardFront(int, int, int, int64_t, int, const uint8_t*, double, double, double, double,
                              const uint8_t*, const int32_t*, const int32_t*, const int32_t*, const int32_t*,
                              uint8_t, uint8_t, int, int, int, int, int, int32_t*, int32_t*, int32_t*,
                              int32_t*, int32_t*) {
    return kCdcUnsupported;
}

int cdcCheckTaiwanIDCardRear(int, int, int, int64_t, int, const uint8_t*, double, double, double, double,
                             const uint8_t*, const int32_t*, const int32_t*, const int32_t*, const int32_t*,
                             uint8_t, uint8_t, int, int, int, int, int, int32_t*, int32_t*, int32_t*,
                             int32_t*, int32_t*) {
    return kCdcUnsupported;
}

int cdcTaiwanIDCard(const uint8_t*, int, int, int64_t, int64_t, int64_t, int, int, int, int32_t*, int32_t*,
                    int32_t*, int32_t*, int32_t*, int32_t*) {
    return kCdcUnsupported;
}
