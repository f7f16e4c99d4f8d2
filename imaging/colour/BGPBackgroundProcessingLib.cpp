// The library-wide automatic document threshold: one gray level between a page's content and its paper,
// from a 100-per-inch sample grid of the luminance.
#include "colour/BGP.h"
#include "debug.h"

namespace {
constexpr uint32_t kLevelError = 0x80000001;
constexpr uint32_t kLevelTrace = 0x80000003;
constexpr uint32_t kLevelDetail = 0x80000004;
}  // namespace

int32_t LMBGPAutoThreshold(const uint8_t* image, int32_t bits, int32_t channels, uint32_t order,
                           int32_t width, int32_t height, int32_t bytesPerLine, int32_t xRes, int32_t yRes,
                           int32_t ignoreDark, int32_t ignoreLevel, int32_t* found, int32_t* threshold) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    int32_t result = 1;
    if (threshold == nullptr || found == nullptr || image == nullptr || xRes <= 0 || yRes <= 0) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        result = -2;
    } else if (bits != 8 || (channels != 1 && channels != 3 && channels != 4) || xRes < 50 || yRes < 50 ||
               order > 5) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Not support mode.\n", LM_HERE);
        result = -4;
    } else if (height < 1 || width < 1 || ((int64_t{channels} * 8 * width) >> 3) > bytesPerLine ||
               (ignoreDark != 0 && (ignoreLevel < 0 || ignoreLevel > 255))) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        result = -2;
    } else if (width < static_cast<int>(static_cast<float>(xRes) + 0.5f) ||
               height < static_cast<int>(static_cast<float>(yRes) + 0.5f) || width > 65535 ||
               height > 65535) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Too small document.\n", LM_HERE);
        result = 2;
    } else {
        int32_t got = 0;
        uint8_t level = 127;
        result =
            bgpDetectDocThreshold(ignoreDark, ignoreLevel, image, bits, channels, order, 0.2, width, height,
                                  bytesPerLine, xRes, yRes, 100, 127, 256, 0, 0, 0, &got, &level);
        if (result == 1) {
            *found = got != 0 ? 1 : 0;
            MDBG(kLevelDetail, "", "", "[%s:%d] %s Do get threshold: %d\n", LM_HERE, *found);
            *threshold = level;
            MDBG(kLevelDetail, "", "", "[%s:%d] %s Threshold: %d\n", LM_HERE, *threshold);
        }
    }
    MDBG(kLevelTrace, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}
