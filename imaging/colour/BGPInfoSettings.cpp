// Detection planes sampled from a page through position tables, the foreground mask from the dynamic
// threshold, the document threshold from histogram peaks and the two-value mask of a threshold.
// Luminance of a colour pixel: (R + 2G + B) >> 2.
#include <algorithm>
#include <cstring>

#include "colour/BGP.h"
#include "colour/BGPWork.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "filter/FFilter.h"
#include "threshold/DynamicThreshold.h"

namespace {

constexpr uint32_t kLevelError = 0x80000001;
constexpr uint32_t kLevelTrace = 0x80000004;
constexpr uint32_t kLevelDetail = 0x80000005;
// Spare entries kept at both ends of each position table. The tables are addressed from
// -kTableMargin to length - 1 + kTableMargin, so a neighbour search can step past the first or
// last sample without leaving the table.
constexpr int kTableMargin = 8;
constexpr int kHistMargin = 32;
// One histogram's room in the work block: 256 levels plus 32 spare bins on either side, 320
// entries in all.
constexpr int kHistSpan = 256 + 2 * kHistMargin;

// The order is limited for gray images too, although gray paths never use the channel sequence it
// selects.
bool Shape(int32_t channels, uint32_t order) {
    return (channels == 1 || channels == 3 || channels == 4) && order <= 5;
}

}  // namespace

// Builds small colour, lcc and label planes: each destination sample picks one source pixel
// through position tables, optionally moved to a nearby place where the mask is 255, and the
// planes are then blurred in place. The label plane receives the mask's own value, whatever pixel
// was picked. Returns 1 on success.
int32_t bgpScaleToRGBLCC(const BGPScaleArgs& args) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    // Zeroed before any check, and set again only at the very end, so whichever failure ends the
    // call the caller reads 0 samples.
    if (args.sampleCount != nullptr) *args.sampleCount = 0;
    if (args.src == nullptr || args.mask == nullptr || args.rgb == nullptr || args.lcc == nullptr ||
        args.label == nullptr || args.sampleCount == nullptr)
        return bgpWrongParameters(LM_HERE);
    for (int i = 0; i < 3; ++i)
        if (args.rgb->plane[i] == nullptr || args.lcc->plane[i] == nullptr)
            return bgpWrongParameters(LM_HERE);
    if (args.bits != 8 || args.order < 0 || !Shape(args.channels, static_cast<uint32_t>(args.order)) ||
        args.width < 1 || args.height < 1 || args.stride < 1 || args.xRes < 1 || args.yRes < 1 ||
        int64_t{args.stride} < int64_t{args.width} * args.channels)
        return bgpWrongParameters(LM_HERE);
    if (args.maskWidth < 1 || args.maskHeight < 1 || args.maskStride < args.maskWidth || args.maskRes < 50)
        return bgpWrongParameters(LM_HERE);
    if (args.dstWidth < 1 || args.dstHeight < 1 || args.planeStride < args.dstWidth ||
        args.labelStride < args.dstWidth || args.dstRes < 50)
        return bgpWrongParameters(LM_HERE);
    // Room for four tables, two of dstWidth and two of dstHeight, each with 2 * 8 spare entries.
    // For a 400 x 500 destination that is (400 + 500 + 32) * 2 = 1864 entries, which equals 2 *
    // 416 + 2 * 516. Adding a table or widening the margin means changing the 32 or the factor
    // with it.
    const int64_t per = int64_t{args.dstWidth} + args.dstHeight + 32;
    BGPWorkBlock tables((static_cast<uint64_t>(per) * 2) * sizeof(int32_t));
    if (tables.get() == nullptr) return bgpNoMemory(LM_HERE, tables.bytes());
    int32_t* sx = tables.as<int32_t>() + kTableMargin;
    int32_t* mx = sx + args.dstWidth + 2 * kTableMargin;
    int32_t* sy = mx + args.dstWidth + 2 * kTableMargin;
    int32_t* my = sy + args.dstHeight + 2 * kTableMargin;
    // sx and sy lead from a destination sample to the source image, mx and my from the same sample
    // to the mask. Source and mask may differ in resolution, so a pixel and its mask value must be
    // looked up with the same i and j.
    bgpGetPosition(sx, args.dstRes, args.xRes, args.dstWidth, args.width, kTableMargin, 12);
    bgpGetPosition(mx, args.dstRes, args.maskRes, args.dstWidth, args.maskWidth, kTableMargin, 12);
    bgpGetPosition(sy, args.dstRes, args.yRes, args.dstHeight, args.height, kTableMargin, 12);
    bgpGetPosition(my, args.dstRes, args.maskRes, args.dstHeight, args.maskHeight, kTableMargin, 12);
    int32_t seq[4] = {0, 1, 2, 0};
    bgpGetRGBChannelSequence(args.channels, static_cast<uint32_t>(args.order), seq);
    // Last valid table indexes, margin included; the search below clamps to them on the right and
    // at the bottom.
    const int lastI = args.dstWidth - 1 + kTableMargin, lastJ = args.dstHeight - 1 + kTableMargin;
    int32_t count = 0;
    for (int32_t j = 0; j < args.dstHeight; ++j) {
        for (int32_t i = 0; i < args.dstWidth; ++i) {
            const uint8_t m = args.mask[int64_t{my[j]} * args.maskStride + mx[i]];
            // The sample's own pixel is the default. It stays when replacement is off, when the
            // mask is already 255 here, or when the search finds nothing within args.steps.
            int64_t pickX = sx[i], pickY = sy[j];
            if (args.replace != 0 && m != 255) {
                // Looks outward in a cross, one step further per round, and takes the first 255 it
                // meets. The nearest distance therefore wins, and at equal distance the order is
                // left, right, up, down. Diagonal neighbours are not tried.
                for (int32_t k = 1; k <= args.steps; ++k) {
                    // Beyond the margin the index sticks at its end: with i = 2 and k = 12, i - k
                    // is -10 and becomes -8. Large step counts then only look at the same entry
                    // again. The margin entries are used as real positions, so they must be filled
                    // like the others.
                    const int li = std::max(i - k, -kTableMargin), ri = std::min(i + k, lastI);
                    const int aj = std::max(j - k, -kTableMargin), bj = std::min(j + k, lastJ);
                    // Each candidate is mask row, mask column, source row, source column. The
                    // first two are tested and the last two are what gets picked, so both pairs
                    // must come from the same table index.
                    const int32_t cand[4][4] = {{my[j], mx[li], sy[j], sx[li]},
                                                {my[j], mx[ri], sy[j], sx[ri]},
                                                {my[aj], mx[i], sy[aj], sx[i]},
                                                {my[bj], mx[i], sy[bj], sx[i]}};
                    bool hit = false;
                    for (const auto& c : cand) {
                        if (args.mask[int64_t{c[0]} * args.maskStride + c[1]] == 255) {
                            pickY = c[2], pickX = c[3], hit = true;
                            break;
                        }
                    }
                    if (hit) break;
                }
            }
            const uint8_t* p = args.src + pickY * args.stride + pickX * args.channels;
            const int64_t at = int64_t{j} * args.planeStride + i;
            if (args.channels == 1) {
                args.rgb->plane[0][at] = p[0];
                args.lcc->plane[0][at] = p[0];
            } else {
                // The sequence puts the channels into R, G, B order whatever the source layout, so
                // the conversion and the planes don't depend on args.order.
                const uint8_t px[3] = {p[seq[0]], p[seq[1]], p[seq[2]]};
                uint8_t l[3];
                bgpRGBToLCCPixel(px, l);
                for (int c = 0; c < 3; ++c) {
                    args.rgb->plane[c][at] = px[c];
                    args.lcc->plane[c][at] = l[c];
                }
            }
            // The label keeps the sample's own mask value even if its colour came from a
            // neighbour, and the count includes only samples whose own value is 255, not the
            // replaced ones.
            args.label[int64_t{j} * args.labelStride + i] = m;
            if (m == 255) ++count;
        }
    }
    // Each plane is both source and destination of the blur. A result of 0 or less is handed to
    // the caller as it is; by then the planes and labels are written, but sampleCount is still 0.
    if (args.blurStrength > 0) {
        // For gray input only plane 0 holds data at this point, so the other two are left out.
        for (int c = 0; c < (args.channels == 1 ? 1 : 3); ++c) {
            for (uint8_t* plane : {args.rgb->plane[c], args.lcc->plane[c]}) {
                const int r =
                    LMFBlur_8u_C1(plane, plane, 0, 8, 1, args.dstWidth, args.dstHeight, args.planeStride,
                                  args.planeStride, args.blurKind, args.blurSize, args.blurStrength);
                if (r <= 0) return bgpOut(kLevelTrace, LM_HERE, r);
            }
        }
    }
    // Done after the blur so that the copies carry the blurred values. The two remaining lcc
    // planes get the constant 128. Only dstWidth bytes of a row are written, and padding up to
    // planeStride is left alone.
    if (args.channels == 1) {
        for (int32_t j = 0; j < args.dstHeight; ++j) {
            const int64_t at = int64_t{j} * args.planeStride;
            std::memcpy(args.rgb->plane[1] + at, args.rgb->plane[0] + at, static_cast<size_t>(args.dstWidth));
            std::memcpy(args.rgb->plane[2] + at, args.rgb->plane[0] + at, static_cast<size_t>(args.dstWidth));
            std::memset(args.lcc->plane[1] + at, 128, static_cast<size_t>(args.dstWidth));
            std::memset(args.lcc->plane[2] + at, 128, static_cast<size_t>(args.dstWidth));
        }
    }
    *args.sampleCount = count;
    return bgpOut(kLevelTrace, LM_HERE, 1);
}

// Same operation for callers with separate arguments. The structure starts zeroed, and many
// neighbouring parameters share the type int32_t, so a swapped pair would still compile.
int32_t bgpScaleToRGBLCC(const uint8_t* src, const uint8_t* mask, const BGPPlanes* rgb, const BGPPlanes* lcc,
                         uint8_t* label, int32_t* sampleCount, int32_t bits, int32_t channels, int32_t order,
                         int32_t width, int32_t height, int32_t stride, int32_t xRes, int32_t yRes,
                         int32_t maskWidth, int32_t maskHeight, int32_t maskStride, int32_t maskRes,
                         int32_t dstWidth, int32_t dstHeight, int32_t planeStride, int32_t labelStride,
                         int32_t dstRes, int32_t replace, int32_t steps, int32_t blurKind, int32_t blurSize,
                         int32_t blurStrength) {
    BGPScaleArgs a{};
    a.src = src;
    a.mask = mask;
    a.rgb = rgb;
    a.lcc = lcc;
    a.label = label;
    a.sampleCount = sampleCount;
    a.bits = bits;
    a.channels = channels;
    a.order = order;
    a.width = width;
    a.height = height;
    a.stride = stride;
    a.xRes = xRes;
    a.yRes = yRes;
    a.maskWidth = maskWidth;
    a.maskHeight = maskHeight;
    a.maskStride = maskStride;
    a.maskRes = maskRes;
    a.dstWidth = dstWidth;
    a.dstHeight = dstHeight;
    a.planeStride = planeStride;
    a.labelStride = labelStride;
    a.dstRes = dstRes;
    a.replace = replace;
    a.steps = steps;
    a.blurKind = blurKind;
    a.blurSize = blurSize;
    a.blurStrength = blurStrength;
    return bgpScaleToRGBLCC(a);
}

// Thresholds the page with DoScanEye into a temporary 1-bit image of the same size, then lets
// bgpThreshold resample that image to the mask's size and write the light and dark values. Returns
// 1 on success, -4 for an unsupported format, -9 when memory runs out and -7 when the thresholding
// fails.
int32_t bgpExtractForegroundDT(const uint8_t* image, uint8_t* mask, int32_t bits, int32_t channels,
                               int32_t order, int32_t width, int32_t height, int32_t bytesPerLine,
                               int32_t xRes, int32_t yRes, int32_t maskWidth, int32_t maskHeight,
                               int32_t maskStride, int32_t maskRes, uint8_t light, uint8_t dark,
                               uint8_t sensitivity, uint8_t /*last*/) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (mask == nullptr || image == nullptr) return bgpWrongParameters(LM_HERE);
    if (bits != 8 || order < 0 || !Shape(channels, static_cast<uint32_t>(order)))
        return bgpWrongParameters(LM_HERE);
    // The upper limit of 65535 keeps the width within the 16-bit ScanTypeMaxWidth set below.
    if (height < 1 || width < 1 || bytesPerLine < 1 || xRes < 50 || yRes < 50 || width > 65535 ||
        height > 65535)
        return bgpWrongParameters(LM_HERE);
    // The mask's stride only has to be positive here; bgpThreshold later refuses one that is
    // shorter than maskWidth.
    if (maskWidth < 1 || maskHeight < 1 || maskRes < 50 || maskStride < 1) return bgpWrongParameters(LM_HERE);
    if (xRes != yRes) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return bgpOut(kLevelTrace, LM_HERE, -4);
    }
    // Rows must be packed without padding: a 1000-pixel RGB image needs exactly 3000 bytes per
    // line, and an image aligned to a larger stride is refused with -4.
    if (int64_t{bytesPerLine} != int64_t{width} * channels) {
        MDBG(kLevelError, "", "",
             "[%s:%d] %s Error!! Wrong parameters. Dynamice Threshold must run on BytesPerLine = Width x "
             "nChannels.\n",
             LM_HERE);
        return bgpOut(kLevelTrace, LM_HERE, -4);
    }
    NIDATA ni{};
    NIINIMAGE& in = ni.InImage;
    // Gray passes with any order that Shape allows. Colour is accepted only for orders 1, 2 and 5;
    // the others have no scan mode here and end with -4.
    if (channels == 1) {
        in.ScanMode = LM_MODE_GRAY;
    } else if (order == 1) {
        in.ScanMode = LM_MODE_RGB;
    } else if (order == 2) {
        in.ScanMode = LM_MODE_RGBX;
    } else if (order == 5) {
        in.ScanMode = LM_MODE_XRGB;
    } else {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Not support image format.\n", LM_HERE);
        return bgpOut(kLevelTrace, LM_HERE, -4);
    }
    // Rounded up to whole bytes, while the row length given to DoScanEye below is rounded down.
    // For a width of 1003 these are 126 and 125 bytes, which is why rows may have to be spread
    // afterwards.
    const int32_t stride = (width + 7) >> 3;
    const uint64_t pageBytes = uint64_t(stride) * uint64_t(height);
    // Owned by this function. From here on errors set result rather than return, so that the
    // single release at the end is reached.
    auto* page = static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, pageBytes, kAllocZeroFill));
    if (page == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Allocate memory failed.\n", LM_HERE);
        return bgpOut(kLevelTrace, LM_HERE, -9);
    }
    in.BitsPerPixel = static_cast<uint8_t>(8 * channels);
    in.SamplePerPixel = static_cast<uint8_t>(channels);
    in.Pixel = static_cast<uint32_t>(width);
    in.Line = static_cast<uint32_t>(height);
    in.ScanTypeMaxWidth = static_cast<uint16_t>(width);
    in.XRes = static_cast<uint16_t>(std::min(xRes, 65535));
    in.YRes = static_cast<uint16_t>(std::min(yRes, 65535));
    in.BytesPerLine = static_cast<uint32_t>(bytesPerLine);
    ni.OutImage.OutMode = 1;
    ni.OutImage.BW.Mode = 1;
    ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>(width >> 3);
    ni.OutImage.BW.DyThreshold = sensitivity;
    long status = 0;
    const long thresholded = DoScanEye(page, image, &ni, in.Line, &status, 0);
    int32_t result = 0;
    if (thresholded < 0 || status < 0) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Unknown.\n", LM_HERE);
        result = -7;
    } else {
        // Read back from the structure after the call, since the rows are laid out by the length
        // found there and not necessarily by the page's stride.
        const uint32_t rowBytes = ni.OutImage.BW.BytesPerLine;
        if ((ni.OutImage.ImageWidth != static_cast<uint32_t>(width) ||
             rowBytes != static_cast<uint32_t>(stride)) &&
            rowBytes <= static_cast<uint32_t>(stride)) {
            // Rows of the threshold's length spread to the page's stride; the bytes after them are white.
            const uint32_t made = ni.OutImage.ImageHeight;
            // Limited to the page's height so that the loop stays inside the buffer.
            const uint32_t rows = std::min(made, static_cast<uint32_t>(height));
            // From the last row up, because rows move to higher addresses. With 125 bytes spread
            // to 126, row 1 would land on bytes 126 to 250 and overwrite the start of row 2 at 250
            // if it went first. A row can also overlap its own old place, hence memmove.
            for (uint32_t y = rows; y-- > 0;) {
                uint8_t* row = page + uint64_t(y) * uint64_t(stride);
                std::memmove(row, page + uint64_t(y) * rowBytes, rowBytes);
                std::memset(row + rowBytes, 0xFF, static_cast<size_t>(stride) - rowBytes);
            }
        }
        // The page is now a 1-bit, one-channel image in which a set bit means light, so the 0xFF
        // filling counts as light. The final threshold argument is not used for 1-bit input.
        result = bgpThreshold(page, mask, 1, 1, 0, width, height, stride, xRes, yRes, maskWidth, maskHeight,
                              maskStride, maskRes, light, dark, 0);
    }
    FreeMemoryInternal(page);
    return bgpOut(kLevelTrace, LM_HERE, result);
}

// Resamples a 1-bit, gray or colour image to the mask's size by picking one pixel per mask sample,
// without averaging, and writes light or dark for it. A value equal to the threshold is light, so
// a threshold of 0 makes all 8-bit input light.
int32_t bgpThreshold(const uint8_t* src, uint8_t* mask, int32_t bits, int32_t channels, uint32_t order,
                     int32_t width, int32_t height, int32_t bytesPerLine, int32_t xRes, int32_t yRes,
                     int32_t maskWidth, int32_t maskHeight, int32_t maskStride, int32_t maskRes,
                     uint8_t light, uint8_t dark, uint8_t threshold) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (mask == nullptr || src == nullptr) return bgpWrongParameters(LM_HERE);
    if ((bits != 8 && bits != 1) || !Shape(channels, order)) return bgpWrongParameters(LM_HERE);
    if (height < 1 || width < 1 || bytesPerLine < 1 || xRes < 50 || yRes < 50)
        return bgpWrongParameters(LM_HERE);
    if (maskWidth < 1 || maskHeight < 1 || maskStride < maskWidth || maskRes < 50)
        return bgpWrongParameters(LM_HERE);
    const int64_t need = bits == 1 ? (int64_t{width} + 7) / 8 : int64_t{width} * channels;
    // Rows shorter than the width are tolerated only for 1-bit input at the mask's own resolution,
    // where the column is clamped to the row's last bit below.
    if (bytesPerLine < need && !(bits == 1 && xRes == maskRes)) return bgpWrongParameters(LM_HERE);
    BGPWorkBlock tables((static_cast<uint64_t>(maskWidth) + maskHeight + 32) * sizeof(int32_t));
    if (tables.get() == nullptr) return bgpNoMemory(LM_HERE, tables.bytes());
    int32_t* colTable = tables.as<int32_t>() + kTableMargin;
    int32_t* rowTable = colTable + maskWidth + 2 * kTableMargin;
    // In this case mask columns are used directly as image columns and colTable stays unfilled, so
    // it must not be read.
    const bool sameColumns = bits == 1 && xRes == maskRes;
    if (!sameColumns) bgpGetPosition(colTable, maskRes, xRes, maskWidth, width, kTableMargin, 12);
    bgpGetPosition(rowTable, maskRes, yRes, maskHeight, height, kTableMargin, 12);
    int32_t seq[4] = {0, 1, 2, 0};
    if (channels != 1) bgpGetRGBChannelSequence(channels, order, seq);
    const int64_t bitColumns = int64_t{bytesPerLine} * 8;
    for (int32_t y = 0; y < maskHeight; ++y) {
        const uint8_t* row = src + int64_t{rowTable[y]} * bytesPerLine;
        uint8_t* out = mask + int64_t{y} * maskStride;
        for (int32_t x = 0; x < maskWidth; ++x) {
            bool isLight;
            if (bits == 1) {
                // With 125 bytes per line there are 1000 columns, so x = 1002 reads column 999
                // instead of running into the next row.
                const int64_t col = sameColumns ? std::min<int64_t>(x, bitColumns - 1) : colTable[x];
                // The leftmost pixel is the highest bit: column 10 is in byte 1 under the bit 0x80
                // >> 2 = 0x20.
                isLight = (row[col >> 3] & (0x80 >> (col & 7))) != 0;
            } else if (channels == 1) {
                isLight = row[colTable[x]] >= threshold;
            } else {
                const uint8_t* p = row + int64_t{colTable[x]} * channels;
                // The luminance (R + 2G + B) / 4 is compared without dividing. R, G, B = 200, 100,
                // 50 gives 450, which is light for threshold 112 (448) and dark for 113 (452).
                isLight = p[seq[0]] + p[seq[2]] + 2 * p[seq[1]] >= 4 * threshold;
            }
            out[x] = isLight ? light : dark;
        }
    }
    return bgpOut(kLevelTrace, LM_HERE, 1);
}

// Finds a threshold just below the page's light peaks: it builds a luminance histogram of the page
// sampled at histRes, smooths it, then takes out one peak after another and keeps the lowest left
// foot among the accepted ones. A return of 1 only means that the search ran; found tells whether
// a peak was accepted. On an early error return, found and threshold are left untouched.
int32_t bgpDetectDocThreshold(const BGPDocThresholdArgs& args) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (args.found == nullptr || args.threshold == nullptr || args.image == nullptr)
        return bgpWrongParameters(LM_HERE);
    if (args.bits != 8 || !Shape(args.channels, args.order)) return bgpWrongParameters(LM_HERE);
    if (args.height < 1 || args.width < 1 || args.bytesPerLine < 1 || args.xRes < 50 || args.yRes < 50 ||
        args.histRes < 50 || int64_t{args.bytesPerLine} < int64_t{args.width} * args.channels)
        return bgpWrongParameters(LM_HERE);
    const int64_t h = args.histRes;
    // The limits scale with histRes squared, the samples in one square inch, so they mean the same
    // area at any sampling resolution. At histRes 100, a ratio of 0.5 gives 5000 samples, peakMin
    // is 300 and floor is 50.
    const int64_t minArea = static_cast<int64_t>(args.ratio * static_cast<double>(h * h) + 0.5);
    const int32_t peakMin = static_cast<int32_t>(0.03 * static_cast<double>(h * h) + 0.5);
    const int32_t floor = static_cast<int32_t>(0.005 * static_cast<double>(h * h) + 0.5);
    const int32_t cols = static_cast<int32_t>(static_cast<double>(h * args.width) / args.xRes);
    const int32_t rows = static_cast<int32_t>(static_cast<double>(h * args.height) / args.yRes);
    // A very small image can round down to no samples: 5 pixels at 600 dpi and histRes 100 give
    // 0.83, hence 0. The check also keeps total, a divisor below, above zero.
    if (cols < 1 || rows < 1) return bgpWrongParameters(LM_HERE);
    // 672 is 4 * 8 spare entries for the two position tables plus two histograms of 320 bins.
    BGPWorkBlock block((static_cast<uint64_t>(cols) + static_cast<uint64_t>(rows) + 672) * sizeof(int32_t));
    if (block.get() == nullptr) return bgpNoMemory(LM_HERE, block.bytes());
    int32_t* colTable = block.as<int32_t>() + kTableMargin;
    int32_t* rowTable = colTable + cols + 2 * kTableMargin;
    // Skips the row table's end margin and then the histogram's own lower margin, so that hist[0]
    // is level 0. Nothing here clears the bins, so the counting relies on the block starting out
    // as zeros.
    int32_t* hist = rowTable + rows + kTableMargin + kHistMargin;
    int32_t* smooth = hist + kHistSpan;
    bgpGetPosition(colTable, args.histRes, args.xRes, cols, args.width, kTableMargin, 12);
    bgpGetPosition(rowTable, args.histRes, args.yRes, rows, args.height, kTableMargin, 12);
    int32_t seq[4] = {0, 1, 2, 0};
    if (args.channels != 1) bgpGetRGBChannelSequence(args.channels, args.order, seq);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = args.image + int64_t{rowTable[y]} * args.bytesPerLine;
        for (int32_t x = 0; x < cols; ++x) {
            const uint8_t* p = row + int64_t{colTable[x]} * args.channels;
            // The weights add up to 4, so the result stays within 0 to 255 and can index the
            // histogram unclamped.
            const int v = args.channels == 1 ? p[0] : (p[seq[0]] + 2 * p[seq[1]] + p[seq[2]]) >> 2;
            if (args.ignoreDark == 0 || v > args.ignoreLevel) ++hist[v];
        }
    }
    int32_t result = bgpGaussianBlur(hist, smooth, 256, kHistMargin, 8, 1, 0);
    if (result <= 0) return bgpOut(kLevelTrace, LM_HERE, result);
    // Counts all samples, including those left out by ignoreLevel, so leaving out dark samples
    // slows the growth of the covered percentage.
    const int64_t total = int64_t{cols} * rows;
    // The fallback is only a starting value: the first accepted peak replaces it even when its
    // foot is higher.
    int best = args.fallback;
    int32_t gotIt = 0;
    int accepted = 0;
    int64_t removed = 0;
    // Each pass removes at least the peak's own bin, so 256 passes empty the histogram.
    for (int pass = 0; pass < 256; ++pass) {
        BGPCOIResult coi;
        result = bgpGetCOIInfo(smooth, 256, peakMin, floor,
                               static_cast<int32_t>(std::min<int64_t>(minArea, INT32_MAX)), 15, 0, 0, 0,
                               false, &coi);
        if (result <= 0) return bgpOut(kLevelTrace, LM_HERE, result);
        // No peak is left that meets the limits. If this happens before any was accepted, found is
        // 0 and the fallback is returned.
        if (coi.found == 0) break;
        const int p = coi.position, l = coi.leftWidth, r = coi.rightWidth;
        // The left foot is removed and the right end is not: a peak at 230 with widths 12 and 10
        // clears levels 218 to 239. The zeroed bins let the next pass find another peak.
        for (int b = std::max(0, p - l); b < std::min(256, p + r); ++b) {
            removed += smooth[b];
            smooth[b] = 0;
        }
        const int64_t covered = removed * 100 / total;
        // Since a pass that ends at 60 percent or more leaves the loop, this applies when one peak
        // lifts the coverage from below 60 to 90 or more. That peak is then not judged, provided
        // an earlier one was accepted.
        if (covered >= 90 && accepted > 0) break;
        // The peak must lie from lower up to but not including upper, and its left foot must reach
        // both footA and footB.
        if (p < args.upper && p >= args.lower && p - l >= args.footA && p - l >= args.footB) {
            const int t = std::clamp(p - l, 0, 255);
            // The lowest foot wins: a peak at 235 with left width 15 gives 220, and a later one at
            // 200 with width 20 lowers the threshold to 180.
            if (accepted == 0 || t < best) {
                best = t;
                gotIt = 1;
            }
            ++accepted;
        }
        // Ends the search once the removed peaks cover 60 percent of the samples, whether or not
        // this one was accepted.
        if (covered >= 60) break;
    }
    *args.found = gotIt;
    *args.threshold = static_cast<uint8_t>(gotIt != 0 ? best : args.fallback);
    MDBG(kLevelDetail, "", "", "[%s:%d] %s Do get threshold: %d\n", LM_HERE, gotIt);
    MDBG(kLevelDetail, "", "", "[%s:%d] %s Threshold: %d\n", LM_HERE, *args.threshold);
    return bgpOut(kLevelTrace, LM_HERE, 1);
}

// Forwards separate arguments to the version above; found and threshold are passed as pointers, so
// results go straight to the caller's variables.
int32_t bgpDetectDocThreshold(int32_t ignoreDark, int32_t ignoreLevel, const uint8_t* image, int32_t bits,
                              int32_t channels, uint32_t order, double ratio, int32_t width, int32_t height,
                              int32_t bytesPerLine, int32_t xRes, int32_t yRes, int32_t histRes,
                              uint8_t fallback, int32_t upper, int32_t lower, int32_t footA, int32_t footB,
                              int32_t* found, uint8_t* threshold) {
    BGPDocThresholdArgs a{};
    a.ignoreDark = ignoreDark;
    a.ignoreLevel = ignoreLevel;
    a.image = image;
    a.bits = bits;
    a.channels = channels;
    a.order = order;
    a.ratio = ratio;
    a.width = width;
    a.height = height;
    a.bytesPerLine = bytesPerLine;
    a.xRes = xRes;
    a.yRes = yRes;
    a.histRes = histRes;
    a.fallback = fallback;
    a.upper = upper;
    a.lower = lower;
    a.footA = footA;
    a.footB = footB;
    a.found = found;
    a.threshold = threshold;
    return bgpDetectDocThreshold(a);
}
