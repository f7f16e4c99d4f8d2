// What the HV and classic scan parameter records share: the helpers declared in ScanGeometry.h and the
// rounding of option values (millimetres to 0.001).
#include <cmath>

#include "ScanGeometry.h"

namespace {

// Record code of a source and its log name; code 0 without a name for any other source.
struct ScanMethodName {
    int code;
    const char* name;
};
ScanMethodName ScanMethodOf(source_mode source) {
    switch (source) {
        case HV_NORMAL:
            return {0, "Flatbed"};
        case HV_ADF:
            return {1, "ADF Front"};
        case HV_TRANSPARENT:
            return {2, "Transparence"};
        case HV_ADF_DUPLEX:
            return {4, "ADF Duplex"};
        case HV_ADF_REAR:
            return {5, "ADF Back"};
        default:
            return {0, nullptr};
    }
}

}  // namespace

namespace scanrecord {

ScanGeometry::Overscan JobOverscan(const Halvyne_Scanner* s) {
    ScanGeometry::Overscan o{0, 0, 0, 0};
    // The amounts are the device's range maxima, not the user's option values, and each direction
    // stays 0 unless its support flag is set.
    if (!OptionOn(s, OPT_AUTO_CROP_DESKEW) || s->source_mode == HV_NORMAL) return o;
    const Halvyne_Device* dev = s->hw;
    if (s->bSupportVertOverScan) {
        o.top = FixedToRounded(dev->overscan_top_range.max);
        o.bottom = FixedToRounded(dev->overscan_bottom_range.max);
    }
    if (s->bSupportHorzOverScan) {
        o.left = FixedToRounded(dev->overscan_left_range.max);
        o.right = FixedToRounded(dev->overscan_right_range.max);
    }
    return o;
}

int OverscanAmount(double mm, uint32_t opticalRes) {
    // The sign is dropped and the fraction cut: 8 mm or -8 mm at 600 dpi gives 188.
    return static_cast<int>(std::fabs(mm) / kMmPerInch * opticalRes);
}

uint16_t TuneWord(double mm, uint32_t opticalRes) {
    // The amount has to stay below 0x8000, since bit 15 carries the direction: 8 mm at 600 dpi
    // gives 0x80BC, -8 mm gives 0x00BC.
    uint16_t word = static_cast<uint16_t>(OverscanAmount(mm, opticalRes));
    if (mm > 0) word |= 0x8000u;
    return word;
}

int RecordScanMethod(source_mode source) {
    const ScanMethodName m = ScanMethodOf(source);
    // Code 0 also means flatbed, so only the missing name shows a source without a code, which
    // then goes unlogged.
    if (m.name != nullptr) DBG(3, "ScanMethod is %s\n", m.name);
    return m.code;
}

int RecordColorFilter(Halvyne_Scanner* s) {
    if (OptionOn(s, OPT_ADV_COLORDROPOUT)) return 0;
    const int mode = GetColorDropoutMode(s);
    // A mode outside red to blue becomes 0, no filter.
    return mode >= HV_DROPOUT_RED && mode <= HV_DROPOUT_BLUE ? mode : 0;
}

bool PaperLengthDetection(const Halvyne_Scanner* s) {
    return s->source_mode != HV_NORMAL && !OptionOn(s, OPT_AUTO_CROP_DESKEW) &&
           !OptionIs(s, OPT_ADDITIONAL_LENGTH_DETECTION, "Disable");
}

int Fail(SANE_Status* status) {
    DBG(3, "<=BuildScanParameter(), ret = %d\n", 0);
    // A caller that needs only the return value may pass a null status.
    if (status != nullptr) *status = SANE_STATUS_INVAL;
    return 0;
}

double ExtraLengthInches(const Halvyne_Scanner* s) {
    return OptionMm(s, OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH);
}

uint32_t OptionHeight(const Halvyne_Scanner* s, uint32_t base) {
    const double v = OptionMm(s, OPT_BR_Y) * base / kMmPerInch - OptionMm(s, OPT_TL_Y) * base / kMmPerInch;
    // Tested before the cast, as a negative double has no defined unsigned value; equal or
    // inverted corners give 0.
    return v <= 0 ? 0u : static_cast<uint32_t>(v);
}

}  // namespace scanrecord

double FloatRound(double number, int resolution) {
    return std::round(number * resolution) / resolution;
}

double FixedToRounded(SANE_Word value) {
    // SANE fixed point has 16 fraction bits, so 215.9 mm is held as 14149222 / 65536 = 215.899994;
    // rounding brings back 215.9.
    return FloatRound(value / 65536.0, 1000);
}
