// Band steps of the dynamic threshold: the full-size gray image, the f x f block means with their
// histogram, and the dark level; a dim page is lifted by a gamma curve that puts its paper at 165.
#include <cmath>
#include <cstring>

#include "core/debug.h"
#include "core/dump.h"
#include "threshold/DynamicThreshold.h"

namespace {

// Turns the source image into one gray byte per pixel, averages that gray in f x f blocks, and
// reads a dark level off the histogram of the block means. The public functions differ only in f
// and the logged name; RunBand does the work for all of them. The value behind darkLevel travels
// both ways: on entry it is the paper level that selects and shapes the gamma curve, on return it
// is the new dark level. Because the means are taken from the finished gray image, the reduced
// image and the dark level include the gamma.
constexpr uint32_t kLevel = 1;
constexpr int kGammaPaper = 165;

struct Source {
    const uint8_t* data;
    uint64_t stride;
    uint32_t bytes;   // per pixel
    uint32_t offset;  // of the first colour byte
    uint8_t filter;
};

Source Describe(const uint8_t* src, const NIDATA& ni) {
    const NIINIMAGE& in = ni.InImage;
    Source s{src, in.BytesPerLine, 1, 0, ni.OutImage.BW.ColorFilter};
    if (in.BitsPerPixel == 24) {
        s.bytes = 3;
    } else if (in.BitsPerPixel > 24) {
        s.bytes = 4;
        // Four-byte pixels may carry their unused byte first; the offset then moves all three
        // colour reads past it.
        s.offset = (in.ScanMode & 0x10) != 0 ? 1 : 0;
    }
    return s;
}

inline uint8_t GrayOf(const uint8_t* p, const Source& s) {
    if (s.bytes == 1) return p[0];
    const uint8_t* c = p + s.offset;
    switch (s.filter) {
        case 0:
            // The weights add up to 10, so the result cannot exceed 255: 200, 100 and 50 give (600
            // + 600 + 50) / 10 = 125.
            return static_cast<uint8_t>((3 * c[0] + 6 * c[1] + c[2]) / 10);
        case 1:
            return c[0];
        case 2:
            return c[1];
        default:
            return c[2];
    }
}

inline uint8_t BlockMean(uint64_t sum, int f) {
    switch (f) {
        case 2:
            // The shifts equal division by f * f, and every case drops the fraction: a sum of 1019
            // gives 254.
            return static_cast<uint8_t>(sum >> 2);
        case 3:
            return static_cast<uint8_t>(sum / 9);
        case 4:
            return static_cast<uint8_t>(sum >> 4);
        default:
            return static_cast<uint8_t>(static_cast<double>(sum) / (static_cast<double>(f) * f));
    }
}

void RunBand(const char* name, int f, uint8_t* grayWork, const uint8_t* src, uint8_t* reduced,
             const NIDATA* pNi, uint8_t* darkLevel, int darkShare, int forceGamma) {
    MDBG(kLevel, "", "", "%d:[%s:%d] %s in\n", 0, "lThreshold", __LINE__, name);
    const NIDATA& ni = *pNi;
    const uint64_t w = ni.InImage.Pixel;
    const uint64_t h = ni.InImage.Line;
    const Source s = Describe(src, ni);
    // Must be read before the end of the function, where the same location receives the dark
    // level.
    const uint8_t paper = *darkLevel;
    // Only the low byte of forceGamma counts; the table is filled, and may be read, only when this
    // is true.
    const bool gamma = (forceGamma & 0xFF) != 0 || paper <= kGammaPaper;
    uint8_t table[256];
    if (gamma) MakeDynamicGamma(paper, table);
    for (uint64_t y = 0; y < h; ++y) {
        const uint8_t* row = s.data + y * s.stride;
        uint8_t* out = grayWork + y * w;
        // Gray input without a curve needs no work per pixel, so whole rows are copied; the stride
        // may exceed w, the output has no padding.
        if (s.bytes == 1 && !gamma) {
            std::memcpy(out, row, w);
            continue;
        }
        for (uint64_t x = 0; x < w; ++x) {
            const uint8_t v = GrayOf(row + x * s.bytes, s);
            out[x] = gamma ? table[v] : v;
        }
    }
    uint32_t histogram[256] = {};
    // Rounds down, so right and bottom pixels that fill no whole block are in the gray image but
    // in neither the means nor the histogram.
    const uint64_t rw = w / static_cast<uint64_t>(f);
    const uint64_t rh = h / static_cast<uint64_t>(f);
    for (uint64_t by = 0; by < rh; ++by) {
        for (uint64_t bx = 0; bx < rw; ++bx) {
            uint64_t sum = 0;
            const uint8_t* block = grayWork + by * f * w + bx * f;
            for (int i = 0; i < f; ++i) {
                for (int j = 0; j < f; ++j) sum += block[i * w + j];
            }
            const uint8_t mean = BlockMean(sum, f);
            reduced[by * rw + bx] = mean;
            ++histogram[mean];
        }
    }
    const uint64_t pixels = w * h;
    uint64_t limit;
    if (gamma || s.bytes != 1) {
        // darkShare counts ten-thousandths of the full-size pixels, while the histogram counts
        // blocks. For 1000 x 1000 pixels, f = 2 and a share of 100, the limit is 10000 of 250000
        // blocks.
        limit = static_cast<uint64_t>(static_cast<int64_t>(darkShare) * static_cast<int64_t>(pixels) / 10000);
    } else {
        limit = histogram[0] != 0 ? pixels / 200 : pixels / 100;
    }
    // Stays 1 if the running total never passes the limit, as with an image too small for one
    // block.
    uint8_t level = 1;
    double total = 0;
    for (int i = 0; i < 256; ++i) {
        total += histogram[i];
        if (total > static_cast<double>(limit)) {
            level = static_cast<uint8_t>(i < 255 ? i + 1 : 255);  // saturates: a level of 255 stays 255
            break;
        }
    }
    *darkLevel = level;
    if (f > 4 && gamma && s.bytes == 1 && h >= static_cast<uint64_t>(f)) {
        MDBG_IMG(0, grayWork, static_cast<long>(w), static_cast<long>(h), static_cast<long>(w), 2,
                 ni.InImage.XRes, ni.InImage.YRes, "dynamic_gray1.tif");
    }
    MDBG(kLevel, "", "", "%d:[%s:%d] %s out\n", 0, "lThreshold", __LINE__, name);
}

}  // namespace

void MakeDynamicGamma(uint8_t paperLevel, uint8_t* table) {
    // The constant is ln(165 / 255), so the curve sends paperLevel to 165. A level of 165 gives
    // exponent 1 and changes nothing, a lower one brightens, a higher one darkens; level 0 gives
    // exponent 0 and fills the table with 255.
    const double e = -0.4353180712578455 / std::log(static_cast<double>(paperLevel) / 255.0);
    for (int i = 0; i < 256; ++i) {
        const double x = static_cast<double>(static_cast<float>(i) / 255.0f);
        const double v = std::pow(x, e) * 255.0 + 0.5;
        // A paper level of 255 gives an infinite exponent: every entry below 255 becomes 0.
        table[i] = std::isfinite(v) && v < 256.0 ? static_cast<uint8_t>(static_cast<int>(v)) : 0;
    }
}

void Convert200dpiGamma(uint8_t* grayWork, const uint8_t* src, uint8_t* reduced, const NIDATA* pNi,
                        uint8_t* darkLevel, int darkShare, int forceGamma) {
    RunBand("Convert200dpiGamma", 2, grayWork, src, reduced, pNi, darkLevel, darkShare, forceGamma);
}

void Convert300dpiGamma(uint8_t* grayWork, const uint8_t* src, uint8_t* reduced, const NIDATA* pNi,
                        uint8_t* darkLevel, int darkShare, int forceGamma) {
    RunBand("Convert300dpiGamma", 3, grayWork, src, reduced, pNi, darkLevel, darkShare, forceGamma);
}

void Convert600dpiGamma(uint8_t* grayWork, const uint8_t* src, uint8_t* reduced, const NIDATA* pNi,
                        uint8_t* darkLevel, int darkShare, int forceGamma) {
    RunBand("Convert600dpiGamma", 4, grayWork, src, reduced, pNi, darkLevel, darkShare, forceGamma);
}

void ConvertNdpiGamma(uint8_t* grayWork, const uint8_t* src, uint8_t* reduced, const NIDATA* pNi,
                      uint8_t* darkLevel, int darkShare, int n, int forceGamma) {
    // A block size below 1 would divide by zero in RunBand, so it is raised to 1, where each block
    // is a single pixel.
    RunBand("ConvertNdpiGamma", n < 1 ? 1 : n, grayWork, src, reduced, pNi, darkLevel, darkShare, forceGamma);
}
