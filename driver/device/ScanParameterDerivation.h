// The derivation of the device scan parameters from the caller's: the steps shared by the model
// classes, each class choosing its variant.
#pragma once

#include <cstdint>

class CScanner;

// Which resolutions a model scans at.
enum class ResolutionRule : uint8_t {
    Keep200300600,      // 200, 300, 600; below 200: 200; 201-299: 300; else 600
    Y200At300,          // 300, 600; up to 200: 300 x 200; 201-299: 300; else 600
    Always200,          // 300, 600; up to 200: 200 (a change even at 200); 201-299: 300; else 600
    Keep300600,         // 300, 600; up to 299: 300; else 600
    Keep300600And1200,  // 300, 600, 1200; up to 200: 300 x 200; 201-299: 300; 301-599: 600; else 1200
};

enum class CutSide : uint8_t { Right, Left, LeftUnlessFlatbed };

struct DerivationVariant {
    ResolutionRule resolution;
    bool deviceJpeg;  // colour and gray requests may become device JPEG
    bool roundDown;   // pixel counts rounded down to the pixel multiple instead of up
    CutSide cut;
    bool callerModeAlign;  // the pixel multiple follows the caller's mode and depth
    bool irUvAsColour;     // IR and UV requests are scanned as colour with IR/UV planes
};

namespace derive {
constexpr DerivationVariant kVariantA{
    ResolutionRule::Keep200300600, true, false, CutSide::Right, false, false};
constexpr DerivationVariant kVariantB{ResolutionRule::Y200At300, true, false, CutSide::Right, false, false};
constexpr DerivationVariant kVariantG{ResolutionRule::Always200, true, false, CutSide::Right, false, false};
constexpr DerivationVariant kVariantW{ResolutionRule::Keep300600, true, false, CutSide::Left, false, false};
constexpr DerivationVariant kVariantU{ResolutionRule::Keep300600, false, false, CutSide::Right, true, true};
constexpr DerivationVariant kVariantS{ResolutionRule::Keep300600, false, true, CutSide::Right, false, false};
constexpr DerivationVariant kVariantZ{ResolutionRule::Keep300600, false, false, CutSide::Right, false, false};
constexpr DerivationVariant kVariantAA{ResolutionRule::Keep300600And1200, true,  false,
                                       CutSide::LeftUnlessFlatbed,        false, false};
// CModelAA without the 1200-dpi step (the builds whose rules leave it out).
constexpr DerivationVariant kVariantAAWithout1200{ResolutionRule::Y200At300,  true,  false,
                                                  CutSide::LeftUnlessFlatbed, false, false};

constexpr uint32_t kUnknownLength = 0xFFFFFFFF;

// The pixel multiple of a scan mode (by its low 24 bits) from the inquiry block; 0 counts as 1.
// Inquiry offset of the pixel multiple of a scan mode, or -1 for a mode without one.
int PixelMultipleOffset(uint32_t mode, uint8_t bitsPerPixel);
uint32_t PixelMultiple(const uint8_t* inquiry, uint32_t scanMode, uint8_t bitsPerPixel);
// value x resolution / 300, saturated to 32 bits.
uint32_t AtResolution(uint32_t value300, uint32_t resolution);
}  // namespace derive

// Runs the variant's steps on the model object.
void DeriveNewScanParameter(CScanner* scanner, const DerivationVariant& variant);
