// The drop-out-colour gamma shaping (SpecialGamma.h): an integer curve of the input level (signed
// 32-bit arithmetic, truncating division), the exponent in single and double precision, then the
// composition with the table that was about to be sent.
#include "driver-classic/device/models/SpecialGamma.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "driver-classic/device/models/ModelCatalogue.h"

namespace classic {

namespace {

// Also the number of bytes that the source and destination tables must hold.
constexpr int kLevels = 256;

// The stretch of the input range [lo, hi) onto 0..255.
void Stretch(int lo, int hi, int* curve) {
    // The division cannot be by zero, as a level reaches it only when lo <= j < hi. With lo 0 and
    // hi 105, level 52 gives 255 * 52 / 105 = 126, and levels from 105 up give 255.
    for (int j = 0; j < kLevels; ++j) {
        if (j < lo)
            curve[j] = 0;
        else if (j >= hi)
            curve[j] = 255;
        else
            curve[j] = 255 * (j - lo) / (hi - lo);
    }
}

// The offset also lifts black: with 31, level 0 becomes 31, 126 becomes 157 and 240 stops at 255.
void Brighten(int brightness, int* curve) {
    if (brightness == 0) return;
    for (int j = 0; j < kLevels; ++j) curve[j] = std::clamp(curve[j] + brightness, 0, 255);
}

// `gamma` must be above zero, which the caller checks. The ends 0 and 255 stay put; with 1.1,
// level 128 becomes 136.
void ApplyExponent(double gamma, int* curve) {
    const double exponent = 1.0 / gamma;
    for (int j = 0; j < kLevels; ++j) {
        const float x = static_cast<float>(curve[j]) / 255.0f;
        const auto y = static_cast<float>(std::pow(static_cast<double>(x), exponent));
        // Adding 0.5 before the truncating cast rounds to the nearest level. The mix of float and
        // double affects results close to a half, so changing a type can shift table entries.
        const double v = static_cast<double>(y * 255.0f) + 0.5;
        curve[j] = std::clamp(static_cast<int>(v), 0, 255);
    }
}

}  // namespace

void MakeSpecialGamma(const uint8_t* source, uint8_t* dest, double fGamma, int iBrightness, int iContrast,
                      int iHighlight, int iShadow) {
    // Contrast narrows the range from both ends: 20 with shadow 0 and highlight 255 gives a range
    // of 215, lo 20 and hi 235. With contrast and shadow 0, lo is 0 and hi equals the highlight.
    const int range = 255 - 2 * iContrast;
    const int lo = iContrast + (iShadow & 0xFFFF) * range / 255;
    const int hi = 255 - (iContrast + ((255 - iHighlight) & 0xFFFF) * range / 255);
    int curve[kLevels];
    // Keeps the stretch at least one level wide; a highlight at or below the shadow turns it into
    // a hard step.
    Stretch(lo, std::max(hi, lo + 1), curve);
    Brighten(iBrightness, curve);
    // A gamma of zero or less means no exponent, which also keeps the reciprocal from dividing by
    // zero.
    if (fGamma > 0) ApplyExponent(fGamma, curve);
    uint8_t copy[kLevels];
    // The copy lets `source` and `dest` be the same buffer, since entries are read out of order.
    memcpy(copy, source, kLevels);
    // The curve picks the index, not the output value: with highlight 105, brightness 31 and gamma
    // 1, dest[52] is source[157].
    for (int j = 0; j < kLevels; ++j) dest[j] = copy[std::clamp(curve[j], 0, 255)];
}

namespace {

constexpr double kFlat = 1.0;
constexpr double kSteep = 1.1;

// One class group's cells: lineart or halftone then gray, each by drop-out colour 1 to 3; a highlight
// of 0 means no shaping.
struct GammaRow {
    const char* classes[3];
    SpecialGammaEntry cells[2][3];
};

// Cells hold brightness, highlight and gamma. {0, 255, kFlat} is a curve that changes nothing,
// whereas a highlight of 0 makes the lookup return null.
const GammaRow kRows[] = {
    {{"CModelBP", "CModelBU", "CModelCD"},
     {{{0, 255, kFlat}, {0, 255, kFlat}, {0, 255, kFlat}},
      {{31, 105, kFlat}, {21, 71, kFlat}, {15, 75, kFlat}}}},
    {{"CModelCC"},
     {{{47, 255, kFlat}, {13, 127, kFlat}, {16, 127, kFlat}},
      {{31, 105, kFlat}, {21, 71, kFlat}, {15, 75, kFlat}}}},
    {{"CModelBS"},
     {{{35, 205, kFlat}, {15, 83, kSteep}, {20, 82, kFlat}},
      {{35, 205, kFlat}, {17, 73, kSteep}, {20, 82, kFlat}}}},
    {{"CModelBT", "CModelBX", "ModelCF"},
     {{{0, 0, kFlat}, {10, 100, kFlat}, {10, 100, kFlat}},
      {{35, 195, kFlat}, {35, 60, kSteep}, {20, 60, kFlat}}}},
    {{"CModelBW"},
     {{{0, 0, kFlat}, {0, 120, kFlat}, {0, 120, kFlat}},
      {{35, 195, kFlat}, {35, 60, kSteep}, {20, 60, kFlat}}}},
    {{"CModelBV"},
     {{{0, 0, kFlat}, {10, 108, kFlat}, {10, 103, kFlat}},
      {{20, 207, kFlat}, {20, 78, kFlat}, {20, 74, kFlat}}}},
    {{"CModelBY"},
     {{{35, 195, kFlat}, {20, 60, kSteep}, {15, 70, kFlat}},
      {{35, 195, kFlat}, {20, 60, kSteep}, {15, 70, kFlat}}}},
    {{"CModelCA"},
     {{{40, 255, kFlat}, {67, 224, kFlat}, {68, 225, kFlat}},
      {{17, 111, kFlat}, {18, 63, kFlat}, {30, 79, kFlat}}}},
    {{"CModelCB"},
     {{{10, 175, kFlat}, {10, 59, kSteep}, {10, 74, kFlat}},
      {{10, 175, kFlat}, {10, 59, kSteep}, {10, 74, kFlat}}}},
    {{"ModelBR"},
     {{{0, 0, kFlat}, {0, 74, kFlat}, {0, 84, kFlat}}, {{5, 162, kFlat}, {3, 49, kFlat}, {3, 52, kFlat}}}},
};

const GammaRow* RowOf(const char* name) {
    for (const GammaRow& row : kRows)
        for (const char* c : row.classes)
            if (c != nullptr && strcmp(c, name) == 0) return &row;
    return nullptr;
}

}  // namespace

const SpecialGammaEntry* SpecialGammaOf(const ModelClass& model, const SCANPARAMETER& caller) {
    // These limits also keep the cell indexes below in range.
    if (caller.ScanMode > 2 || caller.ColorFilter < 1 || caller.ColorFilter > 3) return nullptr;
    const GammaRow* row = nullptr;
    // Walks from the class to its bases and takes the nearest one that has both the operation bit
    // and a row. A class with the bit but no row falls through to its base.
    for (const ModelClass* m = &model; m != nullptr && row == nullptr; m = BaseOf(*m))
        if (m->dwOperations & kOpAdjustSendingGammaTable) row = RowOf(m->szName);
    if (row == nullptr) return nullptr;
    // Modes 0 and 1 use the first line of cells and mode 2 the second; colours 1 to 3 map to
    // columns 0 to 2.
    const SpecialGammaEntry& e = row->cells[caller.ScanMode == 2 ? 1 : 0][caller.ColorFilter - 1];
    return e.iHighlight == 0 ? nullptr : &e;
}

// Rewrites the 256 entries in place, with the same curve for every channel. A null caller or a
// class without shaping leaves the table as it is.
void CModel::AdjustSendingGammaTable(uint8_t* table, uint8_t /*channel*/, const SCANPARAMETER* caller) {
    const SpecialGammaEntry* e = caller == nullptr ? nullptr : SpecialGammaOf(m_class, *caller);
    if (e == nullptr) return;
    uint8_t source[256];
    memcpy(source, table, sizeof source);
    MakeSpecialGamma(source, table, e->fGamma, e->iBrightness, 0, e->iHighlight, 0);
}

}  // namespace classic
