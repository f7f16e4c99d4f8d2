// YCC conversion stages between the devices' luma/chroma formats and 24-bit colour.
#include <cmath>
#include <cstring>

#include "driver/stages/CImageProcess.h"
#include "driver/stages/StageSupport.h"

using namespace stages;

namespace {

using YccToColor = CImageProcess_Parameter_T5YCCToC24;

// Fixed-point factor: Coefficient() stores the weights times 2000 and ToColor() divides the sum by
// it. With fYCCRPart 0.25, lCrToR is (2 - 0.5) * 2000 = 3000, so luma 100 and centred Cr 100 give
// (300000 + 200000) / 2000 = 250 for red.
constexpr int32_t kScale = 2000;
// Range of results with a table entry of their own, 1024 per channel. ToColor() moves values
// outside it to the nearer end, whose entry already stands for 0 or 255, so nothing is lost.
constexpr int32_t kClampLow = -384, kClampHigh = 639;

struct YccState {
    int32_t lCrToR, lCrToG, lCbToG, lCbToB;
    uint8_t bClamp[3][kClampHigh - kClampLow + 1];  // R, G, B
};

// A coefficient for the integer arithmetic, or false when the weights make none.
bool Coefficient(double value, int32_t* out) {
    // The limit keeps ToColor() within 32 bits: two products of at most 1e6 * 128 plus 2000 * 255
    // stay near 2.6e8. NaN must be refused before the cast, which is undefined for it.
    if (!std::isfinite(value) || std::fabs(value) > 1e6) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

bool Finite(double r, double g, double b) {
    return std::isfinite(r) && std::isfinite(g) && std::isfinite(b);
}

// Integer coefficients and clamp tables (gamma-mapped when asked) of stages 16 and 29.
void InitYccToColor(CImageProcess_StageInformation* stage) {
    const YccToColor& p = Parameter<YccToColor>(stage);
    const double kr = p.fYCCRPart, kg = p.fYCCGPart, kb = p.fYCCBPart;
    // Pixel is a divisor in the Do methods and kg in the green coefficients, so zero is refused
    // for both.
    if (p.Pixel == 0 || !Finite(kr, kg, kb) || kg == 0) return Refuse(stage);
    auto* s = AllocatePrivate<YccState>(stage);
    if (s == nullptr) return;
    if (!Coefficient((2 - 2 * kr) * kScale, &s->lCrToR) ||
        !Coefficient((kr - kr * kr) * -2 / kg * kScale, &s->lCrToG) ||
        !Coefficient((kb - kb * kb) * -2 / kg * kScale, &s->lCbToG) ||
        !Coefficient((2 - 2 * kb) * kScale, &s->lCbToB))
        return Refuse(stage);
    for (int c = 0; c < 3; ++c)
        for (int32_t i = kClampLow; i <= kClampHigh; ++i) {
            // Clamping comes first because the gamma tables are indexed by a byte. For i = 300 the
            // entry at 684 gets 255, or GammaTable[c + 1][255] with gamma; table 0 is not used
            // here.
            const uint8_t v = Clamp255(i);
            s->bClamp[c][i - kClampLow] = p.blApplyGamma ? p.GammaTable[c + 1][v] : v;
        }
}

// One pixel from luma and centred chroma.
inline void ToColor(const YccState& s, int32_t y, int32_t cb, int32_t cr, uint8_t* rgb) {
    const int32_t v[3] = {(s.lCrToR * cr + kScale * y) / kScale,
                          (s.lCbToG * cb + s.lCrToG * cr + kScale * y) / kScale,
                          (s.lCbToB * cb + kScale * y) / kScale};
    for (int c = 0; c < 3; ++c) {
        const int32_t i = v[c] < kClampLow ? kClampLow : v[c] > kClampHigh ? kClampHigh : v[c];
        rgb[c] = s.bClamp[c][i - kClampLow];
    }
}

}  // namespace

// T5YCCToC24: groups Y(top-left), Y(bottom-left), Y(top-right), Y(bottom-right), Cr, Cb.

void CImageProcess::InitT5YCCToC24(CImageProcess_StageInformation* stage) {
    // A group covers two columns, so an odd width has no whole number of groups. Zero passes this
    // test and is refused in InitYccToColor().
    if (Parameter<YccToColor>(stage).Pixel % 2 != 0) return Refuse(stage);
    InitYccToColor(stage);
}
void CImageProcess::ResetT5YCCToC24(CImageProcess_StageInformation* stage) {
    // The Do method only reads the tables built by Init, so no state has to be cleared between
    // runs.
    Nothing(stage);
}
void CImageProcess::DoT5YCCToC24(CImageProcess_StageInformation* stage) {
    const uint64_t width = Parameter<YccToColor>(stage).Pixel;
    const auto& s = *Private<YccState>(stage);
    // Two lines take width / 2 groups of 6 bytes, 3 * width in all, and become 6 * width bytes of
    // colour. With width 4, 30 input bytes make 2 pairs and 48 output bytes; the 6 left over are
    // not converted.
    const uint64_t pairs = stage->dwInputSize / (3 * width);
    uint8_t* out = Output(stage, pairs * 6 * width);
    if (out == nullptr) return;
    const uint8_t* in = stage->pInput;
    for (uint64_t pair = 0; pair < pairs; ++pair) {
        uint8_t* top = out + pair * 6 * width;
        uint8_t* bottom = top + 3 * width;
        for (uint64_t g = 0; g < width / 2; ++g, in += 6, top += 6, bottom += 6) {
            // All four pixels of the group share this chroma, moved from 0..255 to -128..127. Cr
            // comes first in the group, but ToColor() takes Cb first.
            const int32_t cr = in[4] - 128, cb = in[5] - 128;
            ToColor(s, in[0], cb, cr, top);
            ToColor(s, in[1], cb, cr, bottom);
            ToColor(s, in[2], cb, cr, top + 3);
            ToColor(s, in[3], cb, cr, bottom + 3);
        }
    }
}

// TolvaYCC422ToC24: per line pair the rows Y1, Y2, Cb, Cr.

void CImageProcess::InitTolvaYCC422ToC24(CImageProcess_StageInformation* stage) {
    // Odd widths are accepted here, since each column has its own Cb and Cr byte and only the two
    // lines share them.
    InitYccToColor(stage);
}
void CImageProcess::ResetTolvaYCC422ToC24(CImageProcess_StageInformation* stage) {
    Nothing(stage);
}
void CImageProcess::DoTolvaYCC422ToC24(CImageProcess_StageInformation* stage) {
    const uint64_t width = Parameter<YccToColor>(stage).Pixel;
    const auto& s = *Private<YccState>(stage);
    const uint64_t pairs = stage->dwInputSize / (4 * width);
    uint8_t* out = Output(stage, pairs * 6 * width);
    if (out == nullptr) return;
    for (uint64_t pair = 0; pair < pairs; ++pair) {
        const uint8_t* y1 = stage->pInput + pair * 4 * width;
        const uint8_t* y2 = y1 + width;
        const uint8_t* cb = y2 + width;
        const uint8_t* cr = cb + width;
        uint8_t* first = out + pair * 6 * width;
        uint8_t* second = first + 3 * width;
        for (uint64_t x = 0; x < width; ++x) {
            ToColor(s, y1[x], cb[x] - 128, cr[x] - 128, first + 3 * x);
            ToColor(s, y2[x], cb[x] - 128, cr[x] - 128, second + 3 * x);
        }
    }
}

// TolvaYCC422ToTrueGray: the luma rows alone.

void CImageProcess::InitTolvaYCC422ToTrueGray(CImageProcess_StageInformation* stage) {
    if (Parameter<CImageProcess_Parameter_TolvaYCC422ToTrueGray>(stage).Pixel == 0) Refuse(stage);
}
void CImageProcess::ResetTolvaYCC422ToTrueGray(CImageProcess_StageInformation* stage) {
    Nothing(stage);
}
void CImageProcess::DoTolvaYCC422ToTrueGray(CImageProcess_StageInformation* stage) {
    const auto& p = Parameter<CImageProcess_Parameter_TolvaYCC422ToTrueGray>(stage);
    const uint64_t width = p.Pixel;
    const uint64_t pairs = stage->dwInputSize / (4 * width);
    uint8_t* out = Output(stage, pairs * 2 * width);
    if (out == nullptr) return;
    for (uint64_t pair = 0; pair < pairs; ++pair) {
        const uint8_t* luma = stage->pInput + pair * 4 * width;
        uint8_t* to = out + pair * 2 * width;
        // Both luma rows lie next to each other, so one loop over 2 * width takes them; the input
        // step of 4 * width passes over the chroma rows.
        for (uint64_t i = 0; i < 2 * width; ++i) to[i] = p.blApplyGamma ? p.GammaTable[luma[i]] : luma[i];
    }
}

// C24ToT5YCC: pairs of lines to groups; an odd last line stays unconverted.

void CImageProcess::InitC24ToT5YCC(CImageProcess_StageInformation* stage) {
    const auto& p = Parameter<CImageProcess_Parameter_C24ToT5YCC>(stage);
    // The Do method divides by 2 - 2 * kr and 2 - 2 * kb, which are zero for a part of 1. The
    // green part is no divisor in this direction and may be zero.
    if (p.Pixel == 0 || p.Pixel % 2 != 0 || !Finite(p.fYCCRPart, p.fYCCGPart, p.fYCCBPart) ||
        p.fYCCRPart == 1 || p.fYCCBPart == 1)
        Refuse(stage);
}
void CImageProcess::ResetC24ToT5YCC(CImageProcess_StageInformation* stage) {
    Nothing(stage);
}
void CImageProcess::DoC24ToT5YCC(CImageProcess_StageInformation* stage) {
    const auto& p = Parameter<CImageProcess_Parameter_C24ToT5YCC>(stage);
    const uint64_t width = p.Pixel;
    const uint64_t pairs = stage->dwInputSize / (6 * width);
    uint8_t* out = Output(stage, pairs * 3 * width);
    if (out == nullptr) return;
    const double kr = p.fYCCRPart, kg = p.fYCCGPart, kb = p.fYCCBPart;
    for (uint64_t pair = 0; pair < pairs; ++pair) {
        const uint8_t* top = stage->pInput + pair * 6 * width;
        const uint8_t* bottom = top + 3 * width;
        uint8_t* group = out + pair * 3 * width;
        for (uint64_t x = 0; x < width; x += 2, group += 6) {
            // Top-left, bottom-left, top-right, bottom-right.
            const uint8_t* pixels[4] = {top + 3 * x, bottom + 3 * x, top + 3 * x + 3, bottom + 3 * x + 3};
            int32_t cr = 0, cb = 0;
            for (int i = 0; i < 4; ++i) {
                const uint8_t* rgb = pixels[i];
                // Example with parts 0.25, 0.5, 0.25 and the pixel 200, 100, 100: y = 125, Cr = 75
                // / 1.5 + 128 = 178, and Cb = -25 / 1.5 + 128, cut to 111.
                const double y = kr * rgb[0] + kg * rgb[1] + kb * rgb[2];
                group[i] = y > 255 ? 255 : y < 0 ? 0 : static_cast<uint8_t>(y);
                // The quotient can be huge when kr is near 1, so it is bounded before the cast,
                // which is undefined for a double out of range. -1 and 256 lie just outside a byte
                // and end as 0 and 255.
                cr += Clamp255(
                    static_cast<int64_t>(std::fmax(-1, std::fmin(256, (rgb[0] - y) / (2 - 2 * kr) + 128.0))));
                cb += Clamp255(
                    static_cast<int64_t>(std::fmax(-1, std::fmin(256, (rgb[2] - y) / (2 - 2 * kb) + 128.0))));
            }
            group[4] = static_cast<uint8_t>(cr / 4);
            group[5] = static_cast<uint8_t>(cb / 4);
        }
    }
}
