// Pixel-format and colour stages: widening, colour to gray, one-bit output and lookup tables.
#include <cmath>
#include <cstring>
#include <new>

#include "driver/stages/CImageProcess.h"
#include "driver/stages/HalftoneTable.h"
#include "driver/stages/StageSupport.h"

using namespace stages;

namespace {

// Set up once by InitColorToGray and read for each pixel by GrayOf. blWeighted decides which
// fields count: dwChannel when it is 0, lWeight and lDivisor otherwise.
struct ColorToGrayState {
    uint8_t blWeighted;
    uint32_t dwChannel;
    int64_t lDivisor;
    // Fixed point: the coefficient times lDivisor, so 0.25 is held as 2500.
    int64_t lWeight[3];
};

// Keeps the pattern's vertical position between blocks, so a page delivered in several pieces gets
// one unbroken halftone.
struct HalftoneState {
    uint32_t dwLineCounter;
    uint8_t bPattern[64];
};

struct DiffusionState {
    uint32_t dwLineCounter;
    // Owned here: allocated by InitG8ToErrorDiffusion, freed by TerminateG8ToErrorDiffusion. The
    // entries are signed because a pixel printed black leaves a negative error.
    int16_t* pRows;  // [-1 slot][row 0][row 1][slack]
};

// Every input byte written twice.
void DoubleBytes(CImageProcess_StageInformation* stage, uint64_t bytesPerLine) {
    const uint64_t n = Lines(stage, bytesPerLine) * bytesPerLine;
    uint8_t* out = Output(stage, 2 * n);
    if (out == nullptr) return;
    for (uint64_t i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = stage->pInput[i];
}

// Zero is refused because the Do methods derive their line length from Pixel. Returns true when
// the stage was refused.
bool RefuseNoPixel(CImageProcess_StageInformation* stage) {
    if (Parameter<CImageProcess_Parameter_Pixel>(stage).Pixel != 0) return false;
    Refuse(stage);
    return true;
}

// With weights 0.5, 0.25 and 0.25, the pixel (200, 100, 40) sums to 1000000 + 250000 + 100000 =
// 1350000, and dividing by 10000 gives 135. The division drops the fraction, and the clamp catches
// coefficients that are negative or add up to more than 1.
uint8_t GrayOf(const ColorToGrayState& s, const uint8_t* rgb) {
    if (!s.blWeighted) return rgb[s.dwChannel];
    const int64_t sum = rgb[0] * s.lWeight[0] + rgb[1] * s.lWeight[1] + rgb[2] * s.lWeight[2];
    return Clamp255(sum / s.lDivisor);
}

// Gray to gray (1 or 2 bytes per sample).
void ColorToGray(CImageProcess_StageInformation* stage, uint32_t bytesPerGray) {
    const auto& s = *Private<ColorToGrayState>(stage);
    const uint64_t line = 3ull * Parameter<CImageProcess_Parameter_ColorToGray>(stage).Pixel;
    const uint64_t pixels = Lines(stage, line) * line / 3;
    uint8_t* out = Output(stage, pixels * bytesPerGray);
    if (out == nullptr) return;
    for (uint64_t i = 0; i < pixels; ++i) {
        const uint8_t g = GrayOf(s, stage->pInput + 3 * i);
        // For 16-bit gray the same value fills both bytes, so 0xFF becomes 0xFFFF and full white
        // stays full white in either byte order.
        for (uint32_t b = 0; b < bytesPerGray; ++b) out[i * bytesPerGray + b] = g;
    }
}

// Output for `pixels` one-bit pixels: all black, the partial last byte included.
uint8_t* BitOutput(CImageProcess_StageInformation* stage, uint64_t pixels) {
    uint8_t* out = Output(stage, pixels / 8);
    if (out != nullptr) memset(out, 0xFF, (pixels + 7) / 8);
    return out;
}

// Can only clear bits, so the buffer must first have been filled with ones by BitOutput. The
// leftmost pixel is the highest bit: pixel 10 clears mask 0x20 in byte 1.
inline void SetWhite(uint8_t* out, uint64_t pixel) {
    out[pixel / 8] &= static_cast<uint8_t>(~(0x80u >> (pixel % 8)));
}

}  // namespace

void CImageProcess::InitC24ToC48(CImageProcess_StageInformation* stage) {
    RefuseNoPixel(stage);
}
void CImageProcess::ResetC24ToC48(CImageProcess_StageInformation* stage) {
    Nothing(stage);
}
void CImageProcess::DoC24ToC48(CImageProcess_StageInformation* stage) {
    DoubleBytes(stage, 3ull * Parameter<CImageProcess_Parameter_Pixel>(stage).Pixel);
}

void CImageProcess::InitG8ToG16(CImageProcess_StageInformation* stage) {
    RefuseNoPixel(stage);
}
void CImageProcess::ResetG8ToG16(CImageProcess_StageInformation* stage) {
    Nothing(stage);
}
void CImageProcess::DoG8ToG16(CImageProcess_StageInformation* stage) {
    DoubleBytes(stage, Parameter<CImageProcess_Parameter_Pixel>(stage).Pixel);
}

// Shared set-up of C24ToG8 and C24ToG16.
static void InitColorToGray(CImageProcess_StageInformation* stage) {
    const auto& p = Parameter<CImageProcess_Parameter_ColorToGray>(stage);
    // GrayOf indexes the three bytes of a pixel with ColorFilter - 1, so 3 is the largest filter
    // that stays inside it.
    if (p.Pixel == 0 || p.ColorFilter > 3) return Refuse(stage);
    auto* s = AllocatePrivate<ColorToGrayState>(stage);
    if (s == nullptr) return;
    s->blWeighted = p.ColorFilter == 0;
    s->dwChannel = p.ColorFilter == 0 ? 0 : p.ColorFilter - 1u;
    s->lDivisor = 10000;
    const double weights[3] = {p.CofficientR, p.CofficientG, p.CofficientB};
    for (int c = 0; c < 3; ++c) {
        // Bounded before the conversion; such weights give black or white anyway.
        const double w = std::isnan(weights[c]) ? 0.0 : std::fmax(-1e6, std::fmin(1e6, weights[c]));
        // Keeps four decimals and cuts off the rest. With the bound of 1e6 a weight is at most
        // 1e10, so three products with 255 stay far below the int64_t limit.
        s->lWeight[c] = static_cast<int64_t>(w * 10000);
    }
}

void CImageProcess::InitC24ToG16(CImageProcess_StageInformation* stage) {
    InitColorToGray(stage);
}
void CImageProcess::ResetC24ToG16(CImageProcess_StageInformation* stage) {
    Nothing(stage);
}
void CImageProcess::DoC24ToG16(CImageProcess_StageInformation* stage) {
    ColorToGray(stage, 2);
}

void CImageProcess::InitC24ToG8(CImageProcess_StageInformation* stage) {
    InitColorToGray(stage);
}
void CImageProcess::ResetC24ToG8(CImageProcess_StageInformation* stage) {
    Nothing(stage);
}
void CImageProcess::DoC24ToG8(CImageProcess_StageInformation* stage) {
    ColorToGray(stage, 1);
}

void CImageProcess::InitG8ToLineart(CImageProcess_StageInformation* stage) {
    if (Parameter<CImageProcess_Parameter_G8ToLineart>(stage).Pixel == 0) Refuse(stage);
}
void CImageProcess::ResetG8ToLineart(CImageProcess_StageInformation* stage) {
    Nothing(stage);
}
void CImageProcess::DoG8ToLineart(CImageProcess_StageInformation* stage) {
    const auto& p = Parameter<CImageProcess_Parameter_G8ToLineart>(stage);
    const uint64_t pixels = Lines(stage, p.Pixel) * p.Pixel;
    uint8_t* out = BitOutput(stage, pixels);
    if (out == nullptr) return;
    // The pixel index runs through the whole block and the bits are packed without a gap between
    // lines: at a width of 12, the second line starts at bit 12, in the middle of byte 1. The
    // comparison is strict, so a pixel equal to the threshold stays black.
    for (uint64_t i = 0; i < pixels; ++i)
        if (stage->pInput[i] > p.bThreshold) SetWhite(out, i);
}

void CImageProcess::InitG8ToHalftone(CImageProcess_StageInformation* stage) {
    const auto& p = Parameter<CImageProcess_Parameter_G8ToHalftone>(stage);
    if (p.Pixel == 0) return Refuse(stage);
    auto* s = AllocatePrivate<HalftoneState>(stage);
    if (s == nullptr) return;
    // An index above 15 falls back to pattern 0 instead of refusing the stage. The chosen pattern
    // is copied into the state, so DoG8ToHalftone need not know where it came from.
    const uint8_t* pattern = p.blCustomHalftoneTable
                                 ? p.CustomHalftoneTable
                                 : CImageProcess_HalftoneTable[p.bTableIndex > 15 ? 0 : p.bTableIndex];
    memcpy(s->bPattern, pattern, sizeof s->bPattern);
}
void CImageProcess::ResetG8ToHalftone(CImageProcess_StageInformation* stage) {
    Private<HalftoneState>(stage)->dwLineCounter = 0;
}
void CImageProcess::DoG8ToHalftone(CImageProcess_StageInformation* stage) {
    const uint32_t width = Parameter<CImageProcess_Parameter_G8ToHalftone>(stage).Pixel;
    auto* s = Private<HalftoneState>(stage);
    const uint64_t lines = Lines(stage, width);
    uint8_t* out = BitOutput(stage, lines * width);
    if (out == nullptr) return;
    uint64_t i = 0;
    for (uint64_t k = 0; k < lines; ++k) {
        const uint8_t* row = s->bPattern + (s->dwLineCounter + k) % 8 * 8;
        for (uint32_t x = 0; x < width; ++x, ++i)
            if (stage->pInput[i] > row[i % 8]) SetWhite(out, i);
    }
    // May wrap at 2^32 without disturbing the pattern, since that is a multiple of 8.
    s->dwLineCounter += static_cast<uint32_t>(lines);
}

void CImageProcess::InitG8ToErrorDiffusion(CImageProcess_StageInformation* stage) {
    const uint32_t width = Parameter<CImageProcess_Parameter_Pixel>(stage).Pixel;
    if (width == 0) return Refuse(stage);
    auto* s = AllocatePrivate<DiffusionState>(stage);
    if (s == nullptr) return;
    // Room for the slot in front, two rows of `width` errors and 7 spare entries. The values are
    // left unset here; DoG8ToErrorDiffusion fills them when it finds the line counter at 0.
    s->pRows = new (std::nothrow) int16_t[2ull * width + 8];
    if (s->pRows == nullptr) stage->lError = kNoMemory;
}
void CImageProcess::ResetG8ToErrorDiffusion(CImageProcess_StageInformation* stage) {
    // This is enough to start a new page, because a counter of 0 makes the next Do call refill
    // both rows with -1.
    Private<DiffusionState>(stage)->dwLineCounter = 0;
}
void CImageProcess::TerminateG8ToErrorDiffusion(CImageProcess_StageInformation* stage) {
    auto* s = Private<DiffusionState>(stage);
    if (s == nullptr) return;
    delete[] s->pRows;
    // Cleared so that a second call deletes a null pointer, which does nothing.
    s->pRows = nullptr;
}

// Floyd-Steinberg gathered from the neighbours, switched off across edges. The rows sit one after
// the other behind a slot of -1, so the left neighbour of an even line's first pixel is the last
// pixel of the line before, and an odd line's is -1.
void CImageProcess::DoG8ToErrorDiffusion(CImageProcess_StageInformation* stage) {
    const uint32_t width = Parameter<CImageProcess_Parameter_Pixel>(stage).Pixel;
    auto* s = Private<DiffusionState>(stage);
    const uint64_t lines = Lines(stage, width);
    uint8_t* out = BitOutput(stage, lines * width);
    if (out == nullptr) return;
    if (s->dwLineCounter == 0)
        for (uint64_t i = 0; i < 2ull * width + 8; ++i) s->pRows[i] = -1;
    int16_t* const row0 = s->pRows + 1;
    int16_t* const row1 = row0 + width;
    uint64_t bit = 0;
    for (uint64_t k = 0; k < lines; ++k) {
        const bool even = (s->dwLineCounter + k) % 2 == 0;
        int16_t* cur = even ? row1 : row0;
        const int16_t* prev = even ? row0 : row1;
        const uint8_t* line = stage->pInput + k * width;
        // The last line of a block has no successor at hand and is compared with itself, so only
        // its horizontal differences count towards the edge test.
        const uint8_t* next = k + 1 < lines ? line + width : line;
        for (uint32_t x = 0; x < width; ++x, ++bit) {
            // Works on darkness, the inverse of the gray value: 0 is white and 255 is black.
            const int32_t d = 255 - line[x];
            const int32_t below = 255 - next[x];
            const bool last = x + 1 == width;
            int32_t edge;
            int32_t up, upRight;
            if (last) {
                // The last column has no right neighbour, so its vertical difference counts twice
                // to stand in for the missing one, and the error up and to the left also serves as
                // the two upper ones.
                edge = 2 * std::abs(d - below);
                up = upRight = prev[static_cast<int32_t>(x) - 1];
            } else {
                const int32_t right = 255 - line[x + 1];
                const int32_t belowRight = 255 - next[x + 1];
                // Sums the four sides of the 2x2 square that starts at this pixel. A vertical step
                // of 40 between two flat areas gives 40 + 40 = 80, above the limit of 70, so no
                // error is taken in there; a step of 30 gives 60 and diffusion goes on.
                edge = std::abs(d - below) + std::abs(belowRight - right) + std::abs(belowRight - below) +
                       std::abs(d - right);
                up = prev[x];
                upRight = prev[x + 1];
            }
            const int32_t x0 = static_cast<int32_t>(x);
            const int32_t gathered =
                edge > 70 ? 0 : (7 * cur[x0 - 1] + prev[x0 - 1] + 5 * up + 3 * upRight) / 16;
            const int32_t v = d + gathered;
            int32_t error;
            // Decides at 128 and stores what the printed dot leaves over, always within -127 to
            // 127. Example: v = 200 prints black and leaves -55; the next pixel, if also 200 with
            // its other neighbours at 0, gathers 7 * -55 / 16 = -24 and becomes 176. Values
            // outside 0 to 255 leave no error, so it cannot build up.
            if (v > 255) {
                error = 0;
            } else if (v >= 128) {
                error = v - 255;
            } else {
                error = v < 0 ? 0 : v;
                SetWhite(out, bit);
            }
            cur[x] = static_cast<int16_t>(error);
        }
    }
    s->dwLineCounter += static_cast<uint32_t>(lines);
}

void CImageProcess::InitSWGamma(CImageProcess_StageInformation* stage) {
    const auto& p = Parameter<CImageProcess_Parameter_SWGamma>(stage);
    // GammaTable has three tables, which sets the upper limit; a zero in either field would make
    // the line length zero.
    if (p.dwBytePerPixel < 1 || p.dwBytePerPixel > 3 || p.dwPixelPerLine == 0) Refuse(stage);
}
void CImageProcess::ResetSWGamma(CImageProcess_StageInformation* stage) {
    Nothing(stage);
}
void CImageProcess::DoSWGamma(CImageProcess_StageInformation* stage) {
    const auto& p = Parameter<CImageProcess_Parameter_SWGamma>(stage);
    const uint64_t line = static_cast<uint64_t>(p.dwBytePerPixel) * p.dwPixelPerLine;
    const uint64_t n = Lines(stage, line) * line;
    uint8_t* out = Output(stage, n);
    if (out == nullptr) return;
    // The lines hold whole pixels, so the byte index modulo the pixel size names the channel: with
    // 3 bytes, byte 4 uses table 1.
    for (uint64_t i = 0; i < n; ++i) out[i] = p.GammaTable[i % p.dwBytePerPixel][stage->pInput[i]];
}
