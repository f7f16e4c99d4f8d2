// The blank-page decision's scaled page: one gray byte per cell of step x step source pixels, the darkest
// pixel of the cell, so that a stroke thinner than a cell is never stepped over. Cells are anchored at the
// bottom-right pixel as the subsampling of the image core anchors its samples; colour pixels count by the
// core's gray of red, green and blue.
#include <algorithm>

#include "blankpage/BPstages.h"
#include "core/Array2D.h"
#include "core/Memory.h"

int BPDarkestScale(const unsigned char* image, uint32_t width, uint32_t height, uint32_t pixelBytes,
                   uint32_t first, uint32_t step, unsigned char** out, uint32_t* outCols, uint32_t* outRows) {
    step = std::max<uint32_t>(step, 1);
    const uint64_t rows = height / step;
    const uint64_t cols = width / step;
    auto* cells = static_cast<unsigned char*>(
        AllocateMemory(nullptr, std::max<uint64_t>(rows * cols, 1), kAllocZeroFill));
    if (cells == nullptr) return 0;
    const uint64_t stride = uint64_t{width} * pixelBytes;
    // Source column of each cell's left edge; the cell covers [x0, x0 + step).
    const uint64_t left = width - cols * step;
    const uint64_t top = height - rows * step;
    std::fill(cells, cells + rows * cols, static_cast<unsigned char>(255));
    for (uint64_t y = top; y < height; ++y) {
        unsigned char* row = cells + (y - top) / step * cols;
        const unsigned char* src = image + y * stride;
        for (uint64_t c = 0; c < cols; ++c) {
            unsigned char darkest = row[c];
            const uint64_t x0 = left + c * step;
            for (uint64_t x = x0; x < x0 + step; ++x) {
                const unsigned char* p = src + x * pixelBytes + first;
                const unsigned char v = pixelBytes == 1 ? p[0] : GrayOf(p[0], p[1], p[2]);
                darkest = std::min(darkest, v);
            }
            row[c] = darkest;
        }
    }
    *out = cells;
    *outCols = static_cast<uint32_t>(cols);
    *outRows = static_cast<uint32_t>(rows);
    return 1;
}
