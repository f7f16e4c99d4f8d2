// Steps of the detection core around sampling and clustering: mask erosion, the mode filter, copying the
// colours out largest first and writing their labels into a full-resolution ROI mask.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "colour/BGPSteps.h"
#include "colour/BGPWork.h"
#include "core/Memory.h"
#include "core/debug.h"

namespace {

constexpr uint32_t kLevelTrace = 0x80000005;
constexpr int kBorder = 8;

// Copies row by row because the two strides may differ, so bytes past width in each destination
// row keep their value. The 64-bit y keeps y * stride from overflowing on large planes.
void CopyRows(const uint8_t* src, int64_t srcStride, uint8_t* dst, int64_t dstStride, int32_t width,
              int32_t height) {
    for (int64_t y = 0; y < height; ++y)
        std::memmove(dst + y * dstStride, src + y * srcStride, static_cast<size_t>(width));
}

// Keeps a pixel only when it is not fill and its four direct neighbours equal value; the output
// holds nothing but value and fill. The outer rows and columns become fill, so a 5 x 5 plane full
// of value shrinks to a 3 x 3 block. src and dst must be separate planes, because neighbours are
// read again after their own results are stored.
void ErodeOnce(const uint8_t* src, int64_t srcStride, uint8_t* dst, int64_t dstStride, int32_t width,
               int32_t height, uint8_t fill, uint8_t value) {
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* s = src + y * srcStride;
        uint8_t* d = dst + y * dstStride;
        const bool edgeRow = y == 0 || y == height - 1;
        for (int32_t x = 0; x < width; ++x) {
            // The edge tests come first so that the neighbour reads never leave the plane. The
            // centre only has to differ from fill, so another value enclosed by value turns into
            // value.
            const bool keep = !edgeRow && x != 0 && x != width - 1 && s[x] != fill && s[x - 1] == value &&
                              s[x + 1] == value && s[x - srcStride] == value && s[x + srcStride] == value;
            d[x] = keep ? value : fill;
        }
    }
}

// True means the pixel leaves the mask. Modes 4, 5 and 6 keep a pixel whose R, G or B lies more
// than range away from both other channels: in mode 4 with range 30, (200, 100, 90) stays, while
// (200, 180, 20) goes because R and G differ by only 20. Mode 7 drops near-grey pixels, the
// default those with all three channels at or below range.
bool Outside(int32_t mode, int32_t r, int32_t g, int32_t b, int32_t range) {
    switch (mode) {
        case 4:
            return std::abs(r - g) <= range || std::abs(r - b) <= range;
        case 5:
            return std::abs(g - b) <= range || std::abs(g - r) <= range;
        case 6:
            return std::abs(b - r) <= range || std::abs(b - g) <= range;
        case 7:
            return std::abs(r - g) <= range && std::abs(g - b) <= range && std::abs(b - r) <= range;
        default:
            return r <= range && g <= range && b <= range;
    }
}

}  // namespace

int32_t bgpPatternErosion(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                          int32_t sourceStride, int32_t destinationStride, uint8_t fill, uint8_t value,
                          int32_t passes) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (source == nullptr || destination == nullptr || height <= 0 || width <= 0 || sourceStride <= 0 ||
        destinationStride <= 0)
        return bgpOut(kLevelTrace, LM_HERE, bgpWrongParameters(LM_HERE));
    // Without a pass the plane is copied as it is, so values other than fill and value survive; a
    // single pass would reduce it to those two.
    if (passes <= 0) {
        if (source != destination)
            CopyRows(source, sourceStride, destination, destinationStride, width, height);
        return bgpOut(kLevelTrace, LM_HERE, 1);
    }
    if (passes == 1 && source != destination) {
        ErodeOnce(source, sourceStride, destination, destinationStride, width, height, fill, value);
        return bgpOut(kLevelTrace, LM_HERE, 1);
    }
    // Eroding in place or more than once needs a second plane to read from, as ErodeOnce cannot
    // work on its own output.
    BGPPlaneBlock work(width, height, 1);
    if (!work.ok()) return bgpOut(kLevelTrace, LM_HERE, bgpNoMemory(LM_HERE, work.bytes()));
    work.Fill(fill);
    CopyRows(source, sourceStride, work.origin(), work.stride(), width, height);
    for (int32_t pass = 0; pass < passes; ++pass) {
        // The first pass reads the copy of source, each later one the result the previous pass
        // left in destination.
        if (pass > 0) CopyRows(destination, destinationStride, work.origin(), work.stride(), width, height);
        ErodeOnce(work.origin(), work.stride(), destination, destinationStride, width, height, fill, value);
    }
    return bgpOut(kLevelTrace, LM_HERE, 1);
}

int32_t bgpCheckImageCOI(const uint8_t* page, uint8_t* mask, int32_t bits, int32_t channels, uint32_t order,
                         int32_t width, int32_t height, int32_t bytesPerLine, int32_t maskWidth,
                         int32_t maskHeight, int32_t maskStride, int32_t mode, uint8_t fill,
                         uint8_t /*scratch*/, int32_t range) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (page == nullptr || mask == nullptr || bits != 8 ||
        (channels != 1 && channels != 3 && channels != 4) || order > 5 || width <= 0 || height <= 0 ||
        bytesPerLine <= 0 || maskWidth <= 0 || maskHeight <= 0 || maskStride <= 0 || mode < 3 || mode > 8)
        return bgpOut(kLevelTrace, LM_HERE, bgpWrongParameters(LM_HERE));
    // Mode 3 keeps every pixel and never reads the range.
    if (mode == 3) return bgpOut(kLevelTrace, LM_HERE, 1);
    if (range < 0 || range > 255) return bgpOut(kLevelTrace, LM_HERE, bgpWrongParameters(LM_HERE));
    int32_t seq[4] = {0, 0, 0, 0};
    bgpGetRGBChannelSequence(channels, order, seq);
    // A grey pixel has one byte, so G and B must not use offsets that reach into the next pixels.
    if (channels == 1) seq[1] = seq[2] = 0;
    // Only the area common to page and mask is tested; mask pixels beyond the page keep their
    // value.
    const int32_t w = std::min(width, maskWidth), h = std::min(height, maskHeight);
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* row = page + y * bytesPerLine;
        uint8_t* m = mask + y * maskStride;
        for (int32_t x = 0; x < w; ++x) {
            if (m[x] == fill) continue;
            const uint8_t* p = row + int64_t{x} * channels;
            if (Outside(mode, p[seq[0]], p[seq[1]], p[seq[2]], range)) m[x] = fill;
        }
    }
    return bgpOut(kLevelTrace, LM_HERE, 1);
}

// The two colour differences are stored with an offset of 128, so 128 in both gives grey. (100,
// 148, 158) yields c1 = 20 and c2 = 30, hence R 100, G 140, B 60. Results can leave 0..255, so the
// caller has to clamp them, as bgpSetColor does.
void bgpLCCToRGB(const int32_t* lcc, int32_t* rgb) {
    const int32_t l = lcc[0], c1 = lcc[1] - 128, c2 = lcc[2] - 128;
    rgb[0] = l + c1 - (2 * c2) / 3;
    rgb[1] = l + (4 * c2) / 3;
    rgb[2] = l - c1 - (2 * c2) / 3;
}

int32_t bgpSetColor(int32_t found, int32_t* count, int32_t limit, const BGP_COLORINFO* table,
                    BGP_COLORINFO* out) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (table == nullptr || count == nullptr || out == nullptr) {
        if (count != nullptr) *count = 0;
        return bgpOut(kLevelTrace, LM_HERE, bgpWrongParameters(LM_HERE));
    }
    bool picked[17] = {};
    // Slot 0 holds no colour, which lets pick == 0 mean that nothing is left; the clamp keeps k
    // within picked and the 17-slot table.
    const int32_t slots = std::clamp(found, 0, 16);
    int32_t written = 0;
    while (written < limit) {
        int32_t pick = 0;
        // The strict comparison gives ties to the lower slot: ratios 10, 40, 40 in slots 1 to 3
        // come out as slots 2, 3, 1. The output starts at index 0, and each record keeps its
        // lIndex, which still ties it to its label.
        for (int32_t k = 1; k <= slots; ++k)
            if (!picked[k] && (pick == 0 || table[k].lRegionSizeRatio > table[pick].lRegionSizeRatio))
                pick = k;
        if (pick == 0) break;
        picked[pick] = true;
        BGP_COLORINFO& o = out[written++];
        o = table[pick];
        int32_t rgb[3];
        bgpLCCToRGB(o.lLCC, rgb);
        for (int c = 0; c < 3; ++c) o.lRGB[c] = std::clamp(rgb[c], 0, 255);
    }
    *count = written;
    return bgpOut(kLevelTrace, LM_HERE, 1);
}

int32_t bgpMarkROIColor(int32_t colourCount, const uint8_t* label, int32_t sw, int32_t sh,
                        int32_t labelStride, int32_t detectResolution, uint8_t* roi, int32_t width,
                        int32_t height, int32_t roiStride, int32_t xResolution, int32_t yResolution) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (colourCount <= 0) return bgpOut(kLevelTrace, LM_HERE, 1);
    if (roi == nullptr || label == nullptr || sw < 1 || sh < 1 || detectResolution < 1 || labelStride < 1 ||
        width < 1 || height < 1 || xResolution < 1 || yResolution < 1 || roiStride < 1)
        return bgpOut(kLevelTrace, LM_HERE, bgpWrongParameters(LM_HERE));
    const uint64_t entries = uint64_t(width) + uint64_t(height) + 32;
    auto* maps = static_cast<int32_t*>(AllocateMemoryInternal(nullptr, entries * sizeof(int32_t), 0));
    if (maps == nullptr) return bgpOut(kLevelTrace, LM_HERE, bgpNoMemory(LM_HERE, entries * sizeof(int32_t)));
    // Both maps share one block of width + height + 32 entries, with 8 spare entries before and
    // after each. For width 100, columns starts at entry 8 and rows at entry 124.
    int32_t* columns = maps + kBorder;
    int32_t* rows = columns + width + 2 * kBorder;
    bgpGetPosition(columns, xResolution, detectResolution, width, sw, kBorder, 12);
    bgpGetPosition(rows, yResolution, detectResolution, height, sh, kBorder, 12);
    for (int64_t y = 0; y < height; ++y) {
        uint8_t* r = roi + y * roiStride;
        const uint8_t* l = label + int64_t{rows[y]} * labelStride;
        for (int32_t x = 0; x < width; ++x) {
            // A pixel already 0 stays 0, and a label of 0 leaves the ROI value alone, so labels
            // are written only inside the existing region.
            if (r[x] == 0) continue;
            const uint8_t v = l[columns[x]];
            if (v != 0) r[x] = v;
        }
    }
    FreeMemoryInternal(maps);
    return bgpOut(kLevelTrace, LM_HERE, 1);
}
