// Gray image of a colour page: for each pixel the largest channel m; when a channel lies more than 25
// below m and m is at most 39, m + 20 (so dark coloured print stands above a dark background). Levels 0-255.
#include "multicrop/MCDRGBToGray.h"

#include <algorithm>

#include "multicrop/MCDStageLog.h"

namespace {

constexpr int kNeutralSpread = 25;
constexpr int kDarkLimit = 39;
constexpr int kDarkLift = 20;

struct ChannelLayout {
    uint64_t bytesPerPixel;
    uint64_t first;
};

ChannelLayout LayoutOf(const NIDATA* pNi) {
    switch (pNi->InImage.ScanMode & 0x7F) {
        case 8:
            return {4, 0};
        case 16:
            return {4, 1};
        default:
            return {3, 0};
    }
}

}  // namespace

unsigned char MCDGrayOfPixel(unsigned char c0, unsigned char c1, unsigned char c2) {
    const int m = std::max({c0, c1, c2});
    const bool neutral = m - c0 <= kNeutralSpread && m - c1 <= kNeutralSpread && m - c2 <= kNeutralSpread;
    if (neutral || m > kDarkLimit) return static_cast<unsigned char>(m);
    return static_cast<unsigned char>(m + kDarkLift);
}

long MCDRGBToGray(const unsigned char* pSrc, uint64_t width, uint64_t height, unsigned char* pGray,
                  const NIDATA* pNi) {
    const MCDStageLog log(__func__, "MCDRGBToGray", __FILE_NAME__);
    const ChannelLayout layout = LayoutOf(pNi);
    const uint64_t pixels = width * height;
    const unsigned char* p = pSrc + layout.first;
    for (uint64_t i = 0; i < pixels; ++i, p += layout.bytesPerPixel)
        pGray[i] = MCDGrayOfPixel(p[0], p[1], p[2]);
    log.Out();
    return 0;
}
