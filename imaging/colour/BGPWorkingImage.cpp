// The working image of background processing and the one-pixel growth of a mask's content.
#include <algorithm>
#include <cstring>

#include "colour/BGPSteps.h"
#include "colour/BGPWork.h"
#include "core/debug.h"

namespace {

// Passed to each MDBG and bgpOut call here, so entry and return are traced at one level.
constexpr uint32_t kLevelTrace = 0x80000004;
// Spare entries on either side of each index table. The sampling step below is at most 8, so a
// column in 0..width-1 shifted by it stays within -8..width+7, the range that idx covers.
constexpr int kMargin = 8;

bool PixelShape(int32_t channels, uint32_t order) {
    return (channels == 1 || channels == 3 || channels == 4) && order <= 5;
}

}  // namespace

int32_t bgpScaleRGB(const uint8_t* src, uint8_t* dst, int32_t bits, int32_t srcChannels, uint32_t srcOrder,
                    int32_t width, int32_t height, int32_t stride, int32_t xRes, int32_t yRes,
                    int32_t dstChannels, uint32_t dstOrder, int32_t dstWidth, int32_t dstHeight,
                    int32_t dstStride, int32_t dstRes, int32_t nearestOnly) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (src == nullptr || dst == nullptr || bits != 8 || !PixelShape(srcChannels, srcOrder) ||
        (dstChannels != 1 && dstChannels != 3) || dstOrder > 1 || width < 1 || height < 1 || stride < 1 ||
        xRes < 1 || yRes < 1 || dstWidth < 1 || dstHeight < 1 || dstStride < 1 || dstRes < 50)
        return bgpOut(kLevelTrace, LM_HERE, bgpWrongParameters(LM_HERE));
    // Mapped columns and rows, then identity tables over the source with clamped ends.
    const uint64_t entries =
        uint64_t(dstWidth) + uint64_t(dstHeight) + uint64_t(width) + uint64_t(height) + 8 * kMargin;
    // Four tables share the block, each with kMargin entries before and after its own range: 4 x
    // 16 = 64 = 8 * kMargin. The pointers start at the entry for position 0, so index -8 is valid.
    BGPWorkBlock tables(entries * sizeof(int32_t));
    if (tables.get() == nullptr) return bgpOut(kLevelTrace, LM_HERE, bgpNoMemory(LM_HERE, tables.bytes()));
    int32_t* cols = tables.as<int32_t>() + kMargin;
    int32_t* rows = cols + dstWidth + 2 * kMargin;
    int32_t* idx = rows + dstHeight + 2 * kMargin;
    int32_t* idy = idx + width + 2 * kMargin;
    bgpGetPosition(cols, dstRes, xRes, dstWidth, width, kMargin, 12);
    bgpGetPosition(rows, dstRes, yRes, dstHeight, height, kMargin, 12);
    for (int32_t i = -kMargin; i < width + kMargin; ++i) idx[i] = std::clamp(i, 0, width - 1);
    for (int32_t i = -kMargin; i < height + kMargin; ++i) idy[i] = std::clamp(i, 0, height - 1);
    // Half the whole-number ratio of the resolutions, taken from xRes for both axes: 600 to 100
    // gives 6 >> 1 = 3, and 300 to 200 gives 0, raised to 1.
    const int32_t k = std::clamp((xRes / dstRes) >> 1, 1, 8);
    int32_t seq[4] = {0, 1, 2, 0};
    bgpGetRGBChannelSequence(srcChannels, srcOrder, seq);
    // A one-channel output takes the first channel of the sequence alone, with no luma; a gray
    // source is repeated into three channels.
    const int32_t taken = dstChannels == 1 ? 1 : 3;
    for (int32_t y = 0; y < dstHeight; ++y) {
        uint8_t* out = dst + int64_t{y} * dstStride;
        for (int32_t x = 0; x < dstWidth; ++x) {
            for (int32_t c = 0; c < taken; ++c) {
                const int32_t at = srcChannels == 1 ? 0 : seq[c];
                int32_t v;
                if (nearestOnly != 0) {
                    v = src[int64_t{rows[y]} * stride + int64_t{cols[x]} * srcChannels + at];
                } else {
                    int32_t sum = 0;
                    for (const int32_t dy : {-k, 0, k})
                        for (const int32_t dx : {-k, 0, k})
                            sum += src[int64_t{idy[rows[y] + dy]} * stride +
                                       int64_t{idx[cols[x] + dx]} * srcChannels + at];
                    // The mean of nine samples spaced k apart, not of the full square; at most
                    // 2295 / 9 = 255, so the cast can't wrap.
                    v = sum / 9;
                }
                out[int64_t{x} * dstChannels + c] = static_cast<uint8_t>(v);
            }
        }
    }
    return bgpOut(kLevelTrace, LM_HERE, 1);
}

// Works in place on the four direct neighbours; diagonal ones don't count. Rows are compared
// through copies, since a pixel just set would otherwise pass the value on and flood the rest of
// its row.
int32_t bgpMaskDilation(uint8_t* mask, int32_t width, int32_t height, int32_t stride, uint8_t value) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (mask == nullptr || height < 3 || width < 1 || stride < width)
        return bgpOut(kLevelTrace, LM_HERE, bgpWrongParameters(LM_HERE));
    const uint64_t rowBytes = uint64_t(stride) + 2;
    BGPWorkBlock rows(rowBytes * 6, false);
    if (rows.get() == nullptr) return bgpOut(kLevelTrace, LM_HERE, bgpNoMemory(LM_HERE, rowBytes * 6));
    // Three unchanged rows (above, current, below), each with one repeated edge sample on either side.
    uint8_t* ring[3] = {rows.get(), rows.get() + rowBytes, rows.get() + 2 * rowBytes};
    // Rows outside the mask repeat the nearest edge row, and a repeated edge sample equals its own
    // pixel, so borders add no growth.
    auto load = [&](uint8_t* buf, int32_t y) {
        const uint8_t* r = mask + int64_t{std::clamp(y, 0, height - 1)} * stride;
        std::memcpy(buf + 1, r, static_cast<size_t>(width));
        buf[0] = r[0];
        buf[width + 1] = r[width - 1];
    };
    load(ring[0], 0);
    load(ring[1], 0);
    load(ring[2], 1);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* up = ring[0] + 1;
        const uint8_t* cur = ring[1] + 1;
        const uint8_t* down = ring[2] + 1;
        uint8_t* out = mask + int64_t{y} * stride;
        for (int32_t x = 0; x < width; ++x)
            if (cur[x] != value &&
                (up[x] == value || down[x] == value || cur[x - 1] == value || cur[x + 1] == value))
                out[x] = value;
        uint8_t* old = ring[0];
        ring[0] = ring[1];
        ring[1] = ring[2];
        ring[2] = old;
        // At y = height - 2 this loads the last row again, before it is changed, as its own lower
        // neighbour. After the last row nothing more is needed.
        if (y + 2 <= height) load(ring[2], y + 2);
    }
    return bgpOut(kLevelTrace, LM_HERE, 1);
}
