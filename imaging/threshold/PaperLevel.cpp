// Paper level and paper area: the page is sampled at a step of 2c, the scanner backing is found
// around it, and the mean of what remains is the paper level.
#include <algorithm>
#include <cstring>

#include "DynamicThreshold.h"
#include "ImageSize.h"
#include "Memory.h"
#include "debug.h"

namespace {

constexpr uint32_t kLevel = 1;
constexpr uint8_t kBacking = 128;

int SampleFactor(uint16_t xRes) {
    if (xRes < 200) return 1;
    if (xRes < 250) return 2;
    if (xRes < 450) return 3;
    return 4;
}

// Edge scan for a light backing: the first rows and columns from each side that hold two adjacent
// samples outside the backing band.
void ScanEdges(const uint8_t* a, int64_t cols, int64_t rows, int s, int m, int x, PaperArea* area) {
    int lo;
    int hi;
    if (x == 128 || x == 255) {
        lo = 128;
        hi = 250;
    } else if (bkmax == 0) {
        lo = x - 15;
        hi = x > 240 ? 255 : x + 15;
    } else {
        lo = bkmin < 10 ? 0 : bkmin - 10;
        hi = bkmax > 245 ? 255 : bkmax + 10;
    }
    auto outside = [&](int64_t i, int64_t j) {
        const int u = a[i];
        const int v = a[j];
        return (u < lo || u > hi) && (v < lo || v > hi);
    };
    const int64_t half = cols / 2;
    const int64_t n = half - 4 * m;
    if (n > 0) {
        auto rowHits = [&](int64_t r) {
            for (int64_t k = 0; k < n; ++k) {
                const int64_t x0 = m + k;
                const int64_t x1 = 3 * m + half + k;
                if (outside(r * cols + x0, r * cols + x0 + 1)) return true;
                if (outside(r * cols + x1, r * cols + x1 + 1)) return true;
            }
            return false;
        };
        for (int64_t r = 0; r < rows; ++r) {
            if (rowHits(r)) {
                area->top = r * s;
                break;
            }
        }
        for (int64_t r = rows - 1; r >= 1; --r) {
            if (rowHits(r)) {
                area->bottom = r * s;
                break;
            }
        }
    }
    const int64_t halfRows = rows / 2;
    const int64_t nv = halfRows - 4 * m;
    if (nv > 0) {
        auto columnHits = [&](int64_t k) {
            for (int64_t t = 0; t < nv; ++t) {
                const int64_t y0 = m + t;
                const int64_t y1 = 3 * m + halfRows + t;
                if (y0 + 1 < rows && outside(y0 * cols + k, (y0 + 1) * cols + k)) return true;
                if (y1 + 1 < rows && outside(y1 * cols + k, (y1 + 1) * cols + k)) return true;
            }
            return false;
        };
        const int64_t leftEnd = std::min<int64_t>(area->right / 2, cols);
        for (int64_t k = 0; k < leftEnd; ++k) {
            if (columnHits(k)) {
                area->left = k * s;
                break;
            }
        }
        for (int64_t k = cols - 1; k >= cols / 2 + 1; --k) {
            if (columnHits(k)) {
                area->right = k * s;
                break;
            }
        }
    }
}

}  // namespace

long DetectPaperEdge(const uint8_t* src, uint8_t* buffer, NIDATA* pNi, int64_t fallbackWidth,
                     int64_t fallbackHeight, int c, PaperArea* area, int m, int* peaks, int* valleys) {
    MDBG(kLevel, "", "", "%d:[%s:%d] DetectPaperEdge in\n", 0, "lThreshold", __LINE__);
    const NIINIMAGE& in = pNi->InImage;
    const int bits = in.BitsPerPixel;
    if (bits != 8 && bits != 24 && bits != 32) return ERR_NOTSUPPORT;
    const int s = 2 * c;
    const int64_t w = static_cast<int64_t>(in.Pixel) - 2 * m;
    const int64_t h = static_cast<int64_t>(in.Line) - 2 * m;
    const int64_t cols = w > 0 ? w / s : 0;
    const int64_t rows = h > 0 ? h / s : 0;
    uint8_t* planeA = buffer;
    uint8_t* planeB = buffer + cols * rows;
    const int bytes = bits / 8;
    const int skip = bits == 32 && (in.ScanMode & 0x10) != 0 ? 1 : 0;
    for (int64_t y = 0; y < rows; ++y) {
        const uint8_t* row = src + static_cast<uint64_t>(y) * s * in.BytesPerLine;
        for (int64_t x = 0; x < cols; ++x) {
            const uint8_t* p = row + x * s * bytes;
            int v = p[0];
            if (bytes > 1) v = (p[skip] + 2 * p[skip + 1] + p[skip + 2]) >> 2;
            planeA[y * cols + x] = static_cast<uint8_t>(v == kBacking ? 127 : v);
        }
    }
    for (int k = 0; k < 10; ++k) peaks[k] = 0;
    for (int k = 0; k < 11; ++k) valleys[k] = 0;
    DetectBackgroundColor(src, planeA, pNi, cols, rows, c, m);
    const int x = pNi->InImage.BackgroundColor;
    *area = PaperArea{0, 0, w, h};
    if (x >= 128) ScanEdges(planeA, cols, rows, s, m, x, area);
    std::memcpy(planeB, planeA, static_cast<size_t>(cols * rows));
    if (area->left + 2 * m > area->right || area->top + 2 * m > area->bottom) {
        *area = PaperArea{0, 0, fallbackWidth, fallbackHeight};
    }
    MDBG(kLevel, "", "", "%d DetectPaperEdge out: Image area: (%d, %d), (%d, %d), area define by(W/B):%d, \n",
         0, static_cast<int>(area->left), static_cast<int>(area->top), static_cast<int>(area->right),
         static_cast<int>(area->bottom), x < 128 ? 255 : 0);
    return 0;
}

long GetMean(const uint8_t* src, uint32_t pixel, uint32_t line, uint32_t /*bytesPerLine*/,
             uint8_t* paperLevel, uint8_t* fewDark, NIDATA* pNi) {
    MDBG(kLevel, "", "", "%d:[%s:%d] GetMean in\n", 0, "lThreshold", __LINE__);
    const int c = SampleFactor(pNi->InImage.XRes);
    uint64_t size = 0;
    uint8_t* buffer = nullptr;
    if (MulSize(uint64_t{line} / c + 1, uint64_t{pixel} / c + 1, &size)) {
        buffer = static_cast<uint8_t*>(AllocateMemory(nullptr, size, kAllocZeroFill));
    }
    if (buffer == nullptr) {
        MDBG(kLevel, "", "", "%d:[%s:%d] GetMean out - allocate fail!!\n", 0, "lThreshold", __LINE__);
        return ERR_LOWMEMORY;
    }
    PaperArea area{};
    int peaks[10];
    int valleys[11];
    const long edge = DetectPaperEdge(src, buffer, pNi, pixel, line, c, &area, 0, peaks, valleys);
    const int64_t s = 2 * c;
    const int64_t cols = pixel / s;
    const int64_t rows = line / s;
    uint64_t histogram[256] = {};
    uint64_t n = 0;
    uint64_t sum = 0;
    if (edge == 0 && cols > 0) {
        const uint8_t* planeB = buffer + cols * rows;
        const int64_t left = area.left / s;
        const int64_t right = std::min(area.right / s, cols);
        const int64_t top = area.top / s;
        const int64_t bottom = std::min(area.bottom / s, rows);
        for (int64_t y = top; y < bottom; ++y) {
            const uint8_t* row = planeB + y * cols;
            int64_t x0 = left;
            while (x0 < right && row[x0] == kBacking) ++x0;
            if (x0 >= right) continue;
            // The sample at `right` is read in row-major order (the next row's first one at the end).
            int64_t xe = right;
            while (xe > x0 && row[xe] == kBacking) --xe;
            for (int64_t xi = x0; xi < xe; ++xi) {
                ++histogram[row[xi]];
                ++n;
                sum += row[xi];
            }
        }
    }
    *paperLevel = n == 0 ? 0 : static_cast<uint8_t>(sum / n);
    uint64_t dark = 0;
    for (int v = 0; v < 96; ++v) dark += histogram[v];
    *fewDark = dark <= n / 100 ? 1 : 0;
    FreeMemory(buffer);
    MDBG(kLevel, "", "", "%d:[%s:%d] GetMean out\n", 0, "lThreshold", __LINE__);
    return 0;
}
