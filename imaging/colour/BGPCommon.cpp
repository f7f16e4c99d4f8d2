// LCC colour space of the background modules, channel orders and nearest-sample position tables
// (input index = (half + i * step) >> f, step = 2^f * input resolution / output resolution).
#include "colour/BGP.h"
#include "core/debug.h"

namespace {
constexpr uint32_t kLevelError = 0x80000001;
constexpr uint32_t kLevelHelper = 0x80000006;

}  // namespace

// Hands back -2 so that a caller can log and leave in one return statement. LM_HERE supplies the
// file, line and function arguments.
int32_t bgpWrongParameters(const char* file, int line, const char* func) {
    MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", file, line, func);
    return -2;
}

// Returns -9. The size is cut to 32 bits to fit the %u of the message, so a request of 4 GB or
// more is logged too small.
int32_t bgpNoMemory(const char* file, int line, const char* func, uint64_t size) {
    MDBG(kLevelError, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", file, line, func,
         static_cast<unsigned>(size));
    return -9;
}

// Logs the result and passes it through unchanged.
int32_t bgpOut(uint32_t level, const char* file, int line, const char* func, int32_t result) {
    MDBG(level, "", "", "[%s:%d] %s MSGOut: %d\n", file, line, func, result);
    return result;
}

// Mean lightness and two colour differences centred on 128, so any gray gives 128 for both. RGB
// 200, 120, 40 becomes 120, 208, 128. For inputs 0..255 the results stay within 0..255, since the
// shifts round down to -128 at the lowest.
void bgpRGBToLCC(const int32_t* rgb, int32_t* lcc) {
    const int32_t r = rgb[0], g = rgb[1], b = rgb[2];
    lcc[0] = (r + g + b) / 3;
    lcc[1] = ((r - b) >> 1) + 128;
    lcc[2] = ((2 * g - r - b) >> 2) + 128;
}

void bgpRGBToLCCPixel(const uint8_t* rgb, uint8_t* lcc) {
    const int32_t in[3] = {rgb[0], rgb[1], rgb[2]};
    int32_t out[3];
    bgpRGBToLCC(in, out);
    for (int i = 0; i < 3; ++i) lcc[i] = static_cast<uint8_t>(out[i]);
}

// Gives the byte offsets of R, G and B. Order 3, for instance, yields 2, 1, 0.
int32_t bgpGetRGBChannelSequence(int32_t channels, uint32_t order, int32_t* out) {
    MDBG(kLevelHelper, "", "", "[%s:%d] %s In\n", LM_HERE);
    if ((channels != 1 && channels != 3 && channels != 4) || order > 5 || out == nullptr)
        return bgpWrongParameters(LM_HERE);
    // Gray writes the first entry alone; the caller's other entries keep their values.
    if (channels == 1) {
        out[0] = 0;
    } else {
        static const int32_t kTable[6][4] = {{0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 3},
                                             {2, 1, 0, 0}, {2, 1, 0, 3}, {1, 2, 3, 0}};
        for (int i = 0; i < 4; ++i) out[i] = kTable[order][i];
    }
    MDBG(kLevelHelper, "", "", "[%s:%d] %s Out\n", LM_HERE);
    return 1;
}

// The table pointer must have margin entries free before it and after its n entries.
int32_t bgpGetPosition(int32_t* table, int32_t outputRes, int32_t inputRes, int32_t n, int32_t bound,
                       int32_t margin, int32_t fractionBits) {
    MDBG(kLevelHelper, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (table == nullptr || outputRes < 1 || n < 1 || inputRes < 1 || bound < 1 || margin < 0 ||
        fractionBits < 0 || fractionBits > 30)
        return bgpWrongParameters(LM_HERE);
    const int64_t half = (int64_t{1} << fractionBits) >> 1;
    const int64_t step = (int64_t{1} << fractionBits) * inputRes / outputRes;
    for (int32_t i = 0; i < n; ++i) {
        // At 300 dpi output from 100 dpi input with 12 bits, step is 1365: pixels 0 and 1 read
        // sample 0, pixels 2 to 4 sample 1. The upper clamp covers an output that reaches past the
        // input.
        const int64_t v = (half + i * step) >> fractionBits;
        table[i] = static_cast<int32_t>(v < bound - 1 ? v : bound - 1);
    }
    // Repeats the end positions, so reads slightly outside the page get the border sample.
    for (int32_t k = 1; k <= margin; ++k) {
        table[-k] = table[0];
        table[n - 1 + k] = table[n - 1];
    }
    MDBG(kLevelHelper, "", "", "[%s:%d] %s Out\n", LM_HERE);
    return 1;
}
