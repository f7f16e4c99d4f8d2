// The model classes' variants of the base derivation of the device's scan parameter: per rule the
// background-line variant, the resolution and mode step, the recount's rounding and scaling test and
// the QX417 step; the steps themselves are the base rule's (DerivationSteps.h). Resolutions in dpi,
// lengths in 1/300 inch, pixels at the device's resolution.
#include "driver-classic/device/models/ScanParameterRules.h"

#include <cstring>

#include "driver-classic/device/DerivationSteps.h"
#include "driver-classic/device/models/ModelCatalogue.h"
#include "driver/log/dbg.h"

namespace classic {

namespace {

// Picks the case of ResolutionAndMode that a rule runs; AZ and BF share one case and part inside
// it.
enum class ResolutionStep : uint8_t { Base, AK, AZ, BiLevel, BC, BF, CG, Dpi1200, InquiryMaximum };

// Bits of ModelRule::flags. The BiLevel step reads kCap300 and kHalftone39 and the Dpi1200 step
// reads kAllColour, so on a rule with another step they do nothing; kOneSheet is read for any
// rule.
enum RuleFlag : uint8_t {
    kCap300 = 1,      // the 100-dpi rule caps XRes at 300
    kHalftone39 = 2,  // the 100-dpi rule's halftone test also with feature 39
    kAllColour = 4,   // the 1200-dpi rule scans binary and gray requests as RGB24
    kOneSheet = 8,    // byTotalpages by the scan method
};

// One row of the table, filled by position, so the field order must match kRules. Unused class
// slots are null; a row may fill all eight, so the list has no guaranteed terminator.
struct ModelRule {
    const char* classes[8];
    BackgroundRule background;
    ResolutionStep step;
    Rounding rounding;
    ScalingTest scaling;
    Qx417Rule qx417;
    uint8_t flags;
};

// The first row naming a class wins, so a class belongs in one row only.
const ModelRule kRules[] = {
    {{"CModelAX"},
     BackgroundRule::A,
     ResolutionStep::Base,
     Rounding::Up,
     ScalingTest::Less,
     Qx417Rule::Base,
     kOneSheet},
    {{"CModelAK", "CModelBP"},
     BackgroundRule::A,
     ResolutionStep::AK,
     Rounding::Up,
     ScalingTest::Less,
     Qx417Rule::Base,
     0},
    {{"CModelAZ"},
     BackgroundRule::B,
     ResolutionStep::AZ,
     Rounding::Up,
     ScalingTest::Less,
     Qx417Rule::NoExemption,
     0},
    {{"CModelAO_600WITH300"},
     BackgroundRule::C,
     ResolutionStep::BiLevel,
     Rounding::Down,
     ScalingTest::NotMore,
     Qx417Rule::None,
     kCap300},
    {{"CModelBD"},
     BackgroundRule::C,
     ResolutionStep::BiLevel,
     Rounding::Down,
     ScalingTest::NotMore,
     Qx417Rule::None,
     kHalftone39},
    {{"CModelBX", "CModelCQ"},
     BackgroundRule::C,
     ResolutionStep::BiLevel,
     Rounding::Down,
     ScalingTest::NotMore,
     Qx417Rule::None,
     0},
    {{"CModelBC", "CModelAO", "CModelAU", "CModelAV", "CModelBW", "CModelBZ", "CModelCD", "CModelCH"},
     BackgroundRule::C,
     ResolutionStep::BC,
     Rounding::Down,
     ScalingTest::NotMore,
     Qx417Rule::Base,
     0},
    {{"CModelBF"},
     BackgroundRule::D,
     ResolutionStep::BF,
     Rounding::Up,
     ScalingTest::NotMore,
     Qx417Rule::Base,
     0},
    {{"CModelCG"},
     BackgroundRule::C,
     ResolutionStep::CG,
     Rounding::Up,
     ScalingTest::Less,
     Qx417Rule::Base,
     0},
    {{"CModelCP"},
     BackgroundRule::C,
     ResolutionStep::Dpi1200,
     Rounding::Up,
     ScalingTest::Less,
     Qx417Rule::Base,
     kAllColour},
    {{"CModelCO"},
     BackgroundRule::C,
     ResolutionStep::Dpi1200,
     Rounding::Up,
     ScalingTest::Less,
     Qx417Rule::Base,
     0},
    {{"CModelBY", "CModelCB"},
     BackgroundRule::C,
     ResolutionStep::InquiryMaximum,
     Rounding::Down,
     ScalingTest::NotMore,
     Qx417Rule::Base,
     0},
};

// Matches the exact class name and does not look at base classes: a derived class needs its own
// entry to get a rule.
const ModelRule* RuleOfClass(const char* name) {
    for (const ModelRule& rule : kRules)
        for (const char* c : rule.classes)
            if (c != nullptr && strcmp(c, name) == 0) return &rule;
    return nullptr;
}

bool IsBinary(const SCANPARAMETER& n) {
    return n.ScanMode == 0 || n.ScanMode == 1;
}

// A binary request scanned gray; the pattern number kept or cleared.
void BinaryToGray(SCANPARAMETER& n, bool keepPattern) {
    // Read before MakeGray so that the caller's pattern can be put back after the conversion.
    const uint8_t pattern = n.HTPatternNo;
    MakeGray(n);
    if (keepPattern) n.HTPatternNo = pattern;
}

// Sets both axes together and marks the image for resizing on the host, since the device no longer
// scans at the asked resolution.
void SetResolution(CScanner& s, uint16_t x, uint16_t y) {
    s.NewScanParameter.XRes = x;
    s.NewScanParameter.YRes = y;
    s.blSoftwareScale = true;
}

// The 75-dpi minimum of YRes alone.
bool MinimumLength(CScanner& s) {
    // Needed after Natives, which looks at XRes alone: a request of 300 x 50 passes there
    // unchanged and gets its 75 here.
    if (s.NewScanParameter.YRes >= 75) return false;
    s.NewScanParameter.YRes = 75;
    s.blSoftwareScale = true;
    return true;
}

// Binary requests at or below 100 dpi: 100 x 100 gray, resized unless asked at exactly 100 x 100.
bool HundredDpi(CScanner& s) {
    SCANPARAMETER& n = s.NewScanParameter;
    // One axis at or below 100 is enough: 300 x 100 is taken and scanned at 100 x 100, while 150 x
    // 150 is left alone.
    if (!IsBinary(n) || (n.XRes > 100 && n.YRes > 100)) return false;
    // Must be read before the next line overwrites both resolutions.
    const bool exact = n.XRes == 100 && n.YRes == 100;
    n.XRes = n.YRes = 100;
    if (!exact) s.blSoftwareScale = true;
    BinaryToGray(n, true);
    return true;
}

// Three native resolutions: `low` and below, up to `mid`, above; the natives stay.
bool Natives(CScanner& s, uint16_t low, uint16_t mid, uint16_t high) {
    const uint16_t x = s.NewScanParameter.XRes;
    if (x == low || x == mid || x == high) return false;
    // With 300, 600 and 1200, an XRes of 200 gives 300, 400 gives 600 and 700 gives 1200. YRes
    // takes the same value whatever was asked.
    const uint16_t to = x < low ? low : x < mid ? mid : high;
    SetResolution(s, to, to);
    return true;
}

struct Maxima {
    uint16_t x, y;
};

// The device's limits from its inquiry data. With bit 0x20 of byte 39 set, each axis has its own
// word, separate for colour; otherwise byte 38 counts hundreds of dpi for both axes, so 6 gives
// 600 x 600.
Maxima InquiryMaxima(bool colour) {
    if (InquiryData[39] & 0x20)
        return colour ? Maxima{InquiryWord(44), InquiryWord(46)} : Maxima{InquiryWord(40), InquiryWord(42)};
    const auto m = static_cast<uint16_t>(InquiryData[38] * 100);
    return {m, m};
}

// One axis over its limit sets both to the limits: with 600 x 600, a request of 1200 x 300 becomes
// 600 x 600.
bool Cap(CScanner& s, Maxima m) {
    SCANPARAMETER& n = s.NewScanParameter;
    if (n.XRes <= m.x && n.YRes <= m.y) return false;
    SetResolution(s, m.x, m.y);
    return true;
}

// Returns true when a step altered the resolution or mode, which is what makes the caller recount.
// A case that alters either without reporting it would leave the counts of the old request.
bool ResolutionAndMode(CScanner& s, const ModelRule& rule) {
    SCANPARAMETER& n = s.NewScanParameter;
    bool changed = false;
    switch (rule.step) {
        case ResolutionStep::Base:
            changed = DeriveMinimumResolution(s);
            // The halftone tests run only for mode 1, and only when the minimum resolution changed
            // nothing.
            if (!changed && n.ScanMode == 1) changed = DeriveHalftoneTests(s, true);
            // The call stands left of the || so that it runs even when `changed` is already true;
            // the other cases order their calls the same way.
            return DeriveFeature44(s) || changed;
        case ResolutionStep::AK:
            // Modes above 4 keep their resolution here.
            if (n.ScanMode <= 4) {
                const uint16_t x = n.XRes;
                if (x != 200 && x != 300 && x != 600) {
                    // 150 becomes 200, 250 becomes 300, and 400 as well as 1200 become 600.
                    const uint16_t to = x < 200 ? 200 : x < 300 ? 300 : 600;
                    SetResolution(s, to, to);
                    changed = true;
                }
            }
            if (IsBinary(n)) {
                BinaryToGray(n, true);
                // No other step here sets this flag; the entry function clears it before each
                // derivation.
                s.blGrayScanForBinary = true;
                changed = true;
            }
            return changed;
        case ResolutionStep::AZ:
        case ResolutionStep::BF:
            // 200 itself is left alone and 300 is included: both 250 and 300 are scanned at 200 x
            // 200.
            if (n.XRes > 200 && n.XRes <= 300) {
                SetResolution(s, 200, 200);
                if (IsBinary(n)) BinaryToGray(n, false);
                changed = true;
            }
            if (rule.step == ResolutionStep::AZ) {
                // Once the 200-dpi reduction has applied, both tests are skipped; otherwise the
                // halftone tests run only if the minimum did nothing.
                if (!changed) changed = DeriveMinimumResolution(s) || DeriveHalftoneTests(s, true);
                return DeriveFeature44(s) || changed;
            }
            // Unlike AZ, the minimum is checked even after the reduction to 200 dpi.
            changed = DeriveMinimumResolution(s) || changed;
            if (n.ScanMode == 1 && s.GetFeature(31)) {
                BinaryToGray(n, false);
                changed = true;
            }
            return changed;
        case ResolutionStep::BiLevel:
            // XRes alone decides, so 400 x 200 becomes 300 x 300. The 100-dpi and minimum tests
            // are then skipped.
            if ((rule.flags & kCap300) && n.XRes > 300) {
                SetResolution(s, 300, 300);
                if (IsBinary(n)) BinaryToGray(n, false);
                changed = true;
            } else {
                changed = HundredDpi(s) || DeriveMinimumResolution(s);
            }
            // Tests the mode as the steps above left it, not as the caller asked for it.
            if (n.ScanMode == 1 && s.GetFeature(31)) {
                BinaryToGray(n, false);
                changed = true;
            } else if (rule.flags & kHalftone39) {
                changed = DeriveHalftoneTests(s, true) || changed;
            }
            return changed;
        case ResolutionStep::BC:
            // Binary requests take the 100-dpi rule or else the halftone tests, modes 2 to 4 take
            // the minimum resolution, and higher modes reach only the feature 44 step.
            if (IsBinary(n))
                changed = HundredDpi(s) || DeriveHalftoneTests(s, true);
            else if (n.ScanMode <= 4)
                changed = DeriveMinimumResolution(s);
            return DeriveFeature44(s) || changed;
        case ResolutionStep::CG:
            // With the middle and the upper value equal, 600 is the ceiling: 400 and 1200 both
            // become 600.
            changed = Natives(s, 300, 600, 600);
            if (IsBinary(n)) {
                BinaryToGray(n, false);
                changed = true;
            }
            return MinimumLength(s) || changed;
        case ResolutionStep::Dpi1200:
            changed = Natives(s, 300, 600, 1200);
            // With kAllColour, binary and 8-bit gray requests become 24-bit colour; without it,
            // only binary ones change, to gray.
            if ((rule.flags & kAllColour) && (IsBinary(n) || (n.ScanMode == 2 && n.BitsPerPixel == 8))) {
                n.ScanMode = 4;
                n.BitsPerPixel = 24;
                n.HTPatternNo = 0;
                changed = true;
            } else if (!(rule.flags & kAllColour) && IsBinary(n)) {
                BinaryToGray(n, false);
                changed = true;
            }
            return MinimumLength(s) || changed;
        case ResolutionStep::InquiryMaximum:
            if (IsBinary(n)) {
                // The results of both calls can be dropped because this branch reports a change in
                // any case.
                HundredDpi(s);
                Cap(s, InquiryMaxima(false));
                if (IsBinary(n)) BinaryToGray(n, false);
                n.HTPatternNo = 0;
                return true;
            }
            changed = DeriveMinimumResolution(s);
            // Gray requests are held to the colour limits too, since everything but binary comes
            // this way.
            return Cap(s, InquiryMaxima(true)) || changed;
    }
    return changed;
}

}  // namespace

// The lookup comes before any write to `s`, so a false return leaves the scanner's parameters as
// they were.
bool RunModelScanParameterRule(CScanner& s, const char* className) {
    const ModelRule* rule = RuleOfClass(className);
    if (rule == nullptr) return false;
    DbgPrintf(1, "=>%s::InitializeNewScanParameter", className);
    const SCANPARAMETER& c = s.SaveScanParameter;
    SCANPARAMETER& n = s.NewScanParameter;
    DeriveStart(s);
    // Both flags are cleared before the steps, because the helpers above only set them; a value
    // from an earlier scan would otherwise persist.
    s.blSoftwareScale = false;
    s.blGrayScanForBinary = false;
    DeriveBackgroundLines(s, rule->background);
    DeriveRearThroughDuplex(s);
    const bool changed = ResolutionAndMode(s, *rule);
    // The boundary comes from the caller's saved request, so a change of mode or resolution in the
    // device parameters does not move it.
    const uint32_t b = Boundary(CallerPixelBoundary(c));
    // An unchanged request keeps its pixel and line counts, while the side margin and the tail run
    // either way.
    if (changed) DeriveRecount(s, b, rule->rounding, rule->scaling);
    DeriveSideMargin(s, b);
    DeriveTail(s, rule->qx417);
    // Two pages for scan method 4, one for any other method.
    if (rule->flags & kOneSheet) n.byTotalpages = n.ScanMethod == 4 ? 2 : 1;
    DbgPrintf(1, "<=%s::InitializeNewScanParameter", className);
    return true;
}

}  // namespace classic
