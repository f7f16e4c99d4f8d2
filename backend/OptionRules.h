// Option values as the option handlers and the record builders read them, and the helpers the option
// table and its change rules share.
#ifndef ORLIX_OPTION_RULES_H
#define ORLIX_OPTION_RULES_H

#include <sane/sane.h>

#include <cstdint>
#include <cstring>

#include "HalvyneRecords.h"

// The backend's fixed string lists (Options.cpp); their order is the order of the values they select.
extern const SANE_String_Const gBGProcessModeSettingType1_list[];
extern const SANE_String_Const gBGProcessModeSettingType2_list[];
extern const SANE_String_Const gColorDropout_list[];
extern const SANE_String_Const gColorMultistream_list[];
extern const SANE_String_Const gGrayMultistream_list[];

inline bool OptionIs(const Halvyne_Scanner* s, int option, const char* text) {
    return s->val[option].s != nullptr && std::strcmp(s->val[option].s, text) == 0;
}
inline bool OptionOn(const Halvyne_Scanner* s, int option) {
    return s->val[option].w != 0;
}

// A fixed-point value (16 fraction bits) as a number rounded to 0.001.
double FixedToRounded(SANE_Word value);
inline double OptionMm(const Halvyne_Scanner* s, int option) {
    return FixedToRounded(s->val[option].w);
}

// The device's maximum sizes in units of 1/base inch: the HV ability with its base resolution, or the
// classic ability in 1/300 inch.
struct DeviceLimits {
    uint32_t flatbedWidth, flatbedLength, adfWidth, adfLength, base;
};
DeviceLimits GetDeviceLimits(const Halvyne_Scanner* s);
// Maximum width and length of a source: the flatbed's, the larger of both for "Automatic", else the feeder's.
void SourceMaxSize(const DeviceLimits& limits, source_mode source, uint32_t* width, uint32_t* length);
// Millimetres in fixed point of a length in units of 1/base inch, rounded to a whole number.
SANE_Word LengthToFixedMm(uint32_t length, uint32_t base);
// Sets x_range and y_range of the device record for the handle's current source.
void InitGeometryRanges(Halvyne_Scanner* s);
// Available physical memory in MiB, at least 1.
SANE_Word AvailableMemoryMiB();

inline void SetOptionCap(SANE_Option_Descriptor& o, SANE_Int bits, bool on) {
    if (on) {
        o.cap |= bits;
    } else {
        o.cap &= ~bits;
    }
}

// The capabilities a frontend sees: an option the rules make not settable is inactive there and keeps
// soft-select, as is one whose image-library operation is missing; only values the device alone sets
// (counters, serial number, status) lack soft-select.
SANE_Int ShownCapabilities(const Halvyne_Scanner* s, int option);
// Brings the frontends' descriptors up to the option table after a change.
void RefreshShownOptions(Halvyne_Scanner* s);

inline void Active(Halvyne_Scanner* s, int option, bool on) {
    SetOptionCap(s->opt[option], SANE_CAP_INACTIVE, !on);
}
// Index of the option's string in a list; -1 when it is none of them.
inline int ListIndex(const Halvyne_Scanner* s, int option, const SANE_String_Const* list) {
    for (int i = 0; list[i] != nullptr; ++i) {
        if (OptionIs(s, option, list[i])) return i;
    }
    return -1;
}

// The colour mode of a colour-mode name; HV_GRAYSCALE for a name not in the list.
color_mode match_color_mode(Halvyne_Device* dev, const char* name);

// The option change handlers and list rebuilders.
void OnColorModeChange(Halvyne_Scanner* s);
void OnSourceModeChange(Halvyne_Scanner* s);
void OnScanSizeChange(Halvyne_Scanner* s);
void OnAdditionalLengthDetectionChange(Halvyne_Scanner* s);
void OnCenterAlignmentChange(Halvyne_Scanner* s);
void OnAutoCropDeskewChange(Halvyne_Scanner* s);
void OnBlankPageRemovalChange(Halvyne_Scanner* s);
void OnColorDropoutChange(Halvyne_Scanner* s);
void OnAdvColorDropoutChange(Halvyne_Scanner* s);
void OnBinarizationChange(Halvyne_Scanner* s);
void OnDespeckleModeChange(Halvyne_Scanner* s);
void OnDespeckleRatioChange(Halvyne_Scanner* s);
void OnBGProcessChange(Halvyne_Scanner* s);
void OnCacheModeChange(Halvyne_Scanner* s);
void OnCacheModeSetting1Change(Halvyne_Scanner* s);
void OnAutoScanSourceSettingChange(Halvyne_Scanner* s);
void UpdateScanLengthRange(Halvyne_Scanner* s);
void UpdateBinarizationInfo(Halvyne_Scanner* s);
void UpdateBGProcessInfo(Halvyne_Scanner* s);
void UpdateCacheModeInfo(Halvyne_Scanner* s);
void UpdateMultistreamInfo(Halvyne_Scanner* s);

// Options that write the device at once (power timers, pre-feed, counter resets, paper eject).
bool IsDeviceSetting(SANE_Int option);
// Writes the device for the option's stored value (or pressed button) and then updates the options it
// ties to; a refused write returns its status and changes no option.
StatusCode ApplyDeviceSetting(Halvyne_Scanner* s, SANE_Int option, SANE_Int* info);

// sane_get_parameters: the page geometry of the options (when no scan runs), stored as `params` and
// `params_after_ip`; `params_after_ip` is copied to `out` when given.
SANE_Status GetParameters(Halvyne_Scanner* s, SANE_Parameters* out);

#endif
