// The rules that tie options together: what a changed option does to the others, and the derived settings
// they keep in adv_setting.
#include <cstdlib>
#include <cstring>

#include "Backend.h"
#include "DriverOps.h"
#include "OptionRules.h"
#include "ScanRecords.h"

namespace {

// The lowest background sensitivity at which the image library's smoothing tells "Moire" from "Auto".
constexpr SANE_Word kMoireSensitivity = 2;

// Changes only whether the frontend may set the option; its value stays, so rules that read the
// value must allow for a locked option that is still on.
void Settable(Halvyne_Scanner* s, int option, bool on) {
    SetOptionCap(s->opt[option], SANE_CAP_SOFT_SELECT, on);
}
bool IsSettable(const Halvyne_Scanner* s, int option) {
    return (s->opt[option].cap & SANE_CAP_SOFT_SELECT) != 0;
}

// Copies before freeing, so running out of memory keeps the old value and `text` may even be that
// old value.
void StoreString(Halvyne_Scanner* s, int option, const char* text) {
    char* copy = strdup(text);
    if (copy == nullptr) return;
    std::free(s->val[option].s);
    s->val[option].s = copy;
}

// The size has to follow the list, since the new list's longest string may differ in length.
void UseStringList(Halvyne_Scanner* s, int option, const SANE_String_Const* list) {
    s->opt[option].constraint.string_list = list;
    s->opt[option].size = static_cast<SANE_Int>(max_string_size(list));
}

// Keeps the pointers without copying, so the texts must outlive the handle; the callers here pass
// literals.
void SetTitle(Halvyne_Scanner* s, int option, const char* title, const char* desc) {
    s->opt[option].title = title;
    s->opt[option].desc = desc;
}

bool IsColor(Halvyne_Scanner* s) {
    return color_mode_has_color(s, s->c_mode) != 0;
}
bool IsGray(Halvyne_Scanner* s) {
    return color_mode_has_gray(s, s->c_mode) != 0;
}
bool IsBW(Halvyne_Scanner* s) {
    return color_mode_has_bw(s, s->c_mode) != 0;
}
bool NoColorDropout(const Halvyne_Scanner* s) {
    return OptionIs(s, OPT_COLORDROPOUT, "No color dropout");
}

// Automatic colour detection per side in "Auto Detection" mode, with its options settable.
void ApplyAutoColorRule(Halvyne_Scanner* s) {
    // Everything is switched off first, so that a change of mode or source cannot leave a side
    // from the earlier choice on. The loops rely on the front options coming directly before the
    // back ones in the numbering.
    s->adv_setting.FrontAutoColorDetection = 0;
    s->adv_setting.BackAutoColorDetection = 0;
    for (int i = OPT_AUTO_COLOR_FRONT_NON_COLOR_OUTMODE; i <= OPT_AUTO_COLOR_BACK_MODE; ++i)
        Settable(s, i, false);
    if (s->c_mode != HV_AUTO_DETECTION) return;
    bool front = false;
    bool back = false;
    switch (s->source_mode) {
        case HV_NORMAL:
        case HV_ADF:
            front = true;
            break;
        case HV_ADF_REAR:
            back = true;
            break;
        case HV_ADF_DUPLEX:
            front = back = true;
            break;
        case HV_AUTOMATIC:
            // The automatic source gives a front side in any case; a back side comes only when its
            // own setting is "ADF Duplex".
            front = true;
            back = OptionIs(s, OPT_AUTO_SCAN_SOURCE_SETTING, "ADF Duplex");
            break;
        // Other sources, such as the transparency one, get no automatic colour detection.
        default:
            break;
    }
    if (front) {
        for (int i = OPT_AUTO_COLOR_FRONT_NON_COLOR_OUTMODE; i <= OPT_AUTO_COLOR_FRONT_MODE; ++i)
            Settable(s, i, true);
        s->adv_setting.FrontAutoColorDetection = 1;
    }
    if (back) {
        for (int i = OPT_AUTO_COLOR_BACK_NON_COLOR_OUTMODE; i <= OPT_AUTO_COLOR_BACK_MODE; ++i)
            Settable(s, i, true);
        s->adv_setting.BackAutoColorDetection = 1;
    }
}

// A fixed-point millimetre value of a length, bounded to the positive word range.
SANE_Word FixedMm(double mm) {
    const double v = mm * 65536.0;
    if (v >= 2147483647.0) return 2147483647;
    return v <= 0 ? 0 : static_cast<SANE_Word>(v);
}

}  // namespace

color_mode match_color_mode(Halvyne_Device* dev, const char* name) {
    // The list ends at a null entry or after four, so a full list needs no terminator. The two
    // arrays run in parallel: the name at index i has its mode at index i. A null or unknown name
    // falls back to grayscale.
    for (int i = 0; i < 4 && dev->color_list[i] != nullptr; ++i) {
        if (name != nullptr && std::strcmp(dev->color_list[i], name) == 0) {
            DBG(3, "match_color_mode: found at %d mode: %d\n", i, dev->color_list_num[i]);
            return dev->color_list_num[i];
        }
    }
    DBG(3, "match_color_mode: source mode invalid\n");
    return HV_GRAYSCALE;
}

// Expects c_mode to be set already and brings the dependent options in line with it. The order
// matters, as later rules read what earlier steps have settled.
void OnColorModeChange(Halvyne_Scanner* s) {
    const bool color = IsColor(s);
    const bool gray = IsGray(s);
    const bool bw = IsBW(s);
    for (int i = OPT_GAMMA_VECTOR_R; i <= OPT_GAMMA_VECTOR_B; ++i) Active(s, i, color);
    Active(s, OPT_GAMMA_VECTOR, color || gray);
    Settable(s, OPT_BRIGHTNESS, color || gray);
    Settable(s, OPT_CONTRAST, color || gray);
    if (gray || bw) {
        Settable(s, OPT_COLORDROPOUT, true);
        Settable(s, OPT_ADV_COLORDROPOUT, !NoColorDropout(s));
    } else {
        // Pure colour has no dropout, so the choice is reset as well as locked; otherwise a stale
        // advanced dropout would still count in the rules that read its value.
        StoreString(s, OPT_COLORDROPOUT, "No color dropout");
        Settable(s, OPT_COLORDROPOUT, false);
        Settable(s, OPT_ADV_COLORDROPOUT, false);
        s->val[OPT_ADV_COLORDROPOUT].w = SANE_FALSE;
    }
    Settable(s, OPT_DESPECKLE, bw);
    // The despeckle switch may still be on from black and white, so its details need the mode as
    // well as the value.
    const bool despeckle = bw && OptionOn(s, OPT_DESPECKLE);
    Settable(s, OPT_DESPECKLE_RATIO, despeckle);
    Settable(s, OPT_DESPECKLE_DOTSNUMBER, despeckle);
    Settable(s, OPT_GRAY_TYPE, gray);
    // Must follow the dropout steps, because advanced dropout, when on, locks binarization.
    OnBinarizationChange(s);
    OnBGProcessChange(s);
    // Unlocks the stream list for colour and gray, so it has to run before the next step, which
    // locks the list again in "Auto Detection" mode.
    UpdateMultistreamInfo(s);
    // Black and white has no further images to give.
    Settable(s, OPT_MULTISTREAM_LIST, (color || gray) && s->c_mode != HV_AUTO_DETECTION);
    ApplyAutoColorRule(s);
}

// Expects source_mode to be set already. Options that only make sense with a feeder are locked for
// the flatbed, but their values are kept.
void OnSourceModeChange(Halvyne_Scanner* s) {
    Settable(s, OPT_AUTO_SCAN_SOURCE_SETTING, s->source_mode == HV_AUTOMATIC);
    InitGeometryRanges(s);
    // The right and bottom edges chosen for a larger source may lie outside the new ranges, so
    // they are pulled in.
    if (s->val[OPT_BR_X].w > s->hw->x_range.max) s->val[OPT_BR_X].w = s->hw->x_range.max;
    if (s->val[OPT_BR_Y].w > s->hw->y_range.max) s->val[OPT_BR_Y].w = s->hw->y_range.max;
    const bool feeder = s->source_mode != HV_NORMAL;
    Settable(s, OPT_CACHE_MODE, feeder);
    Settable(s, OPT_CACHE_MODE_SETTING_1, feeder);
    // With a feeder, the second cache setting is locked only if the mode is not "Page Number" and
    // the first setting is on. So "None" with its first setting on locks it, while "Page Number"
    // leaves it open.
    Settable(
        s, OPT_CACHE_MODE_SETTING_2,
        feeder && !(!OptionIs(s, OPT_CACHE_MODE, "Page Number") && OptionOn(s, OPT_CACHE_MODE_SETTING_1)));
    Settable(s, OPT_CENTER_ALIGNMENT, feeder);
    Settable(s, OPT_LONG_PAPER_SCAN, feeder);
    ApplyAutoColorRule(s);
    // Comes last because it reads whether the long paper option is settable, which was decided
    // just above, and may replace the y range set earlier.
    UpdateScanLengthRange(s);
}

// Switches the y range between the driver's long page length and the normal maximum of the source,
// with bEnableLongPage recording which one is in force.
void UpdateScanLengthRange(Halvyne_Scanner* s) {
    Halvyne_Device* dev = s->hw;
    // The value alone is not enough: it can stay on after a change to the flatbed, where the
    // option is locked.
    if (OptionOn(s, OPT_LONG_PAPER_SCAN) && IsSettable(s, OPT_LONG_PAPER_SCAN)) {
        bool found = false;
        SANE_Word max = 0;
        double mm = 0;
        // If the driver gives no length, control falls through to the block below, which restores
        // the normal range if a long one was in force.
        if (Driver().LongPageLength(s, &mm)) {
            max = FixedMm(mm);
            found = true;
        }
        if (found) {
            dev->y_range.max = max;
            // The bottom edge moves to the new maximum, replacing the one chosen before.
            s->val[OPT_BR_Y].w = max;
            s->bEnableLongPage = 1;
            return;
        }
    }
    // Restores only when the long range was in force, so that other changes keep the bottom edge
    // that the user chose.
    if (s->bEnableLongPage) {
        const DeviceLimits d = GetDeviceLimits(s);
        uint32_t width = 0;
        uint32_t length = 0;
        SourceMaxSize(d, s->source_mode, &width, &length);
        dev->y_range.max = LengthToFixedMm(length, d.base);
        s->val[OPT_BR_Y].w = dev->y_range.max;
        s->bEnableLongPage = 0;
    }
}

// Works out how much length the feeder has left beyond the scan area, in 16.16 fixed-point inches.
// With a base of 300, a feeder length of 4200 and an area from 0 to 254 mm, the height is 3000
// pixels; 14 minus 10 inches leaves 4, stored as 262144.
void OnScanSizeChange(Halvyne_Scanner* s) {
    if (OptionIs(s, OPT_ADDITIONAL_LENGTH_DETECTION, "Disable")) return;
    const DeviceLimits d = GetDeviceLimits(s);
    // The base is a divisor below; without one the old range stays.
    if (d.base == 0) return;
    const double top = OptionMm(s, OPT_TL_Y);
    const double bottom = OptionMm(s, OPT_BR_Y);
    // The height is cut to whole pixels at the base resolution before it is taken off the feeder
    // length.
    const double height =
        static_cast<double>(static_cast<long long>(bottom * d.base / 25.4 - top * d.base / 25.4));
    const double inches = (static_cast<double>(d.adfLength) / d.base - height / d.base) * 65536.0;
    // An area longer than the feeder (long paper) leaves no extra length, not a negative one.
    const SANE_Word max =
        inches <= 0 ? 0 : (inches >= 2147483647.0 ? 2147483647 : static_cast<SANE_Word>(inches));
    s->hw->additional_length_detection_range.max = max;
    // A stored extra length that no longer fits is lowered to the new maximum; a smaller one is
    // left alone.
    if (s->val[OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH].w > max)
        s->val[OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH].w = max;
}

void OnAdditionalLengthDetectionChange(Halvyne_Scanner* s) {
    if (OptionIs(s, OPT_ADDITIONAL_LENGTH_DETECTION, "Disable")) {
        Active(s, OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH, false);
    } else {
        Active(s, OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH, true);
        // The range is not kept up to date while detection is disabled, so it is worked out afresh
        // here.
        OnScanSizeChange(s);
    }
}

void OnCenterAlignmentChange(Halvyne_Scanner* s) {
    s->bCenterAlignment = OptionOn(s, OPT_CENTER_ALIGNMENT) ? 1 : 0;
}

// The crop margins are open only while auto crop is on, and the options below only while it is
// off. Their values are not changed. The loop relies on the margin options being numbered from top
// to right without a gap.
void OnAutoCropDeskewChange(Halvyne_Scanner* s) {
    const bool on = OptionOn(s, OPT_AUTO_CROP_DESKEW);
    for (int i = OPT_AUTO_CROP_DESKEW_ADJ_TOP; i <= OPT_AUTO_CROP_DESKEW_ADJ_RIGHT; ++i) {
        Active(s, i, on);
        Settable(s, i, on);
    }
    // Turning auto crop off is not enough for this one: it also needs a feeder source.
    Settable(s, OPT_CENTER_ALIGNMENT, !on && s->source_mode != HV_NORMAL);
    Settable(s, OPT_ADDITIONAL_LENGTH_DETECTION, !on);
    Settable(s, OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH, !on);
    Settable(s, OPT_BG_COLOR_SETTING, !on);
}

void OnBlankPageRemovalChange(Halvyne_Scanner* s) {
    Settable(s, OPT_BLANKPAGE_REMOVAL_THRESHOLD, OptionOn(s, OPT_BLANKPAGE_REMOVAL));
}

// Advanced dropout depends on a dropout colour, so without one it is switched off as well as
// locked, and the rules that read its value see it off.
void OnColorDropoutChange(Halvyne_Scanner* s) {
    if (!NoColorDropout(s)) {
        Settable(s, OPT_ADV_COLORDROPOUT, true);
    } else {
        Settable(s, OPT_ADV_COLORDROPOUT, false);
        s->val[OPT_ADV_COLORDROPOUT].w = SANE_FALSE;
    }
}

void OnAdvColorDropoutChange(Halvyne_Scanner* s) {
    // In the other modes OnBinarizationChange keeps both options locked, so there is nothing to
    // switch here.
    if (!IsBW(s)) return;
    const bool adv = OptionOn(s, OPT_ADV_COLORDROPOUT);
    Settable(s, OPT_BINARIZATION, !adv);
    Settable(s, OPT_BINARIZATION_SETTING_1, !adv);
}

// Binarization applies only to black and white without advanced dropout. Its first setting opens
// for just two methods, since the halftones and diffusion take no number from the user.
void OnBinarizationChange(Halvyne_Scanner* s) {
    if (!IsBW(s) || OptionOn(s, OPT_ADV_COLORDROPOUT)) {
        Settable(s, OPT_BINARIZATION, false);
        Settable(s, OPT_BINARIZATION_SETTING_1, false);
        return;
    }
    Settable(s, OPT_BINARIZATION, true);
    Settable(s, OPT_BINARIZATION_SETTING_1,
             OptionIs(s, OPT_BINARIZATION, "Dynamic Threshold") ||
                 OptionIs(s, OPT_BINARIZATION, "Fixed Processing"));
}

void UpdateBinarizationInfo(Halvyne_Scanner* s) {
    static const struct {
        const char* name;
        uint8_t method;
    } kMethods[] = {{"Dynamic Threshold", 0}, {"Fixed Processing", 1}, {"Halftone 1", 2}, {"Halftone 2", 3},
                    {"Halftone 3", 4},        {"Halftone 4", 5},       {"Halftone 5", 6}, {"Halftone 6", 6},
                    {"Halftone 7", 6},        {"Halftone 8", 6},       {"Diffusion", 7}};
    // A name that is not in the table counts as method 0, "Dynamic Threshold". The last four
    // halftones share one number, so "Halftone 3" gives 4 while "Halftone 5" and "Halftone 8" both
    // give 6.
    uint8_t method = 0;
    for (const auto& m : kMethods) {
        if (OptionIs(s, OPT_BINARIZATION, m.name)) method = m.method;
    }
    auto& bw = s->adv_setting.BW;
    bw.Binarization = method;
    // One option serves two meanings: a sensitivity of 1 to 30 for method 0, a threshold of 0 to
    // 255 for the others. As a number from one range means nothing in the other, each call resets
    // it, and the option and adv_setting must be given the same start value.
    if (method == 0) {
        s->hw->binarization_setting_1_range = SANE_Range{1, 30, 1};
        s->val[OPT_BINARIZATION_SETTING_1].w = 20;
        SetTitle(s, OPT_BINARIZATION_SETTING_1, "Sensitivity", "Sensitivity");
        bw.Sensitivity = 20;
    } else {
        s->hw->binarization_setting_1_range = SANE_Range{0, 255, 1};
        s->val[OPT_BINARIZATION_SETTING_1].w = 128;
        SetTitle(s, OPT_BINARIZATION_SETTING_1, "Threshold", "Threshold");
        bw.Threshold = 128;
    }
}

// Does not look at the colour mode: OnColorModeChange leaves the despeckle switch settable only in
// black and white.
void OnDespeckleModeChange(Halvyne_Scanner* s) {
    const bool on = OptionOn(s, OPT_DESPECKLE);
    Settable(s, OPT_DESPECKLE_RATIO, on);
    Settable(s, OPT_DESPECKLE_DOTSNUMBER, on);
}

void OnDespeckleRatioChange(Halvyne_Scanner* s) {
    const SANE_Word r = s->val[OPT_DESPECKLE_RATIO].w;
    // The limit is the number of pixels around the centre of a square window of side 2r+1: ratio 1
    // gives 9 - 1 = 8, ratio 2 gives 25 - 1 = 24.
    s->hw->despeckle_dots_range = SANE_Range{0, (2 * r + 1) * (2 * r + 1) - 1, 1};
}

void OnBGProcessChange(Halvyne_Scanner* s) {
    if (IsColor(s) || IsGray(s)) {
        Settable(s, OPT_BG_PROCESS, true);
        // Each call works out both dependent options anew from the stored choice, which is kept
        // while another colour mode locks it.
        const bool on = !OptionIs(s, OPT_BG_PROCESS, "None");
        Active(s, OPT_BG_PROCESS_SENSITIVITY, on);
        // Smoothing treats "Moire" as "Auto" below sensitivity 2: the choice applies from there on.
        const bool smooth = OptionIs(s, OPT_BG_PROCESS, "Smooth");
        Active(s, OPT_BG_PROCESS_SETTING,
               on && !(smooth && s->val[OPT_BG_PROCESS_SENSITIVITY].w < kMoireSensitivity));
    } else {
        Settable(s, OPT_BG_PROCESS, false);
        Active(s, OPT_BG_PROCESS_SENSITIVITY, false);
        Active(s, OPT_BG_PROCESS_SETTING, false);
    }
}

void UpdateBGProcessInfo(Halvyne_Scanner* s) {
    auto& bg = s->adv_setting.BackgroundProcess;
    if (OptionIs(s, OPT_BG_PROCESS, "None")) {
        bg.BGProcess = HV_BG_PROCESS_MODE_NONE;
    } else if (OptionIs(s, OPT_BG_PROCESS, "Smooth")) {
        bg.BGProcess = HV_BG_PROCESS_MODE_SMOOTH;
        SetTitle(s, OPT_BG_PROCESS_SETTING, "Mode", "Mode");
        UseStringList(s, OPT_BG_PROCESS_SETTING, gBGProcessModeSettingType1_list);
        StoreString(s, OPT_BG_PROCESS_SETTING, gBGProcessModeSettingType1_list[bg.Mode != 0 ? 1 : 0]);
    } else {
        bg.BGProcess = HV_BG_PROCESS_MODE_REMOVAL;
        SetTitle(s, OPT_BG_PROCESS_SETTING, "Fill Color", "Fill Color");
        UseStringList(s, OPT_BG_PROCESS_SETTING, gBGProcessModeSettingType2_list);
        StoreString(s, OPT_BG_PROCESS_SETTING, gBGProcessModeSettingType2_list[bg.FillColor != 0 ? 1 : 0]);
    }
}

// Gives the two cache settings the titles, range and start values of the chosen mode. Numbers
// entered for another mode are overwritten, because an image count, a page number and a memory
// size cannot stand in for one another.
void UpdateCacheModeInfo(Halvyne_Scanner* s) {
    Halvyne_Device* dev = s->hw;
    auto& cache = s->adv_setting.CacheMode;
    if (OptionIs(s, OPT_CACHE_MODE, "None")) {
        SetTitle(s, OPT_CACHE_MODE_SETTING_1, "Infinite", "Infinite");
        SetTitle(s, OPT_CACHE_MODE_SETTING_2, "Image Count", "Image Count");
        dev->cache_mode_setting_2_range = SANE_Range{1, 100, 1};
        s->val[OPT_CACHE_MODE_SETTING_1].w = SANE_TRUE;
        s->val[OPT_CACHE_MODE_SETTING_2].w = 1;
        cache.Mode = 0;
    } else if (OptionIs(s, OPT_CACHE_MODE, "Page Number")) {
        SetTitle(s, OPT_CACHE_MODE_SETTING_2, "Page Number", "Page Number");
        dev->cache_mode_setting_2_range = SANE_Range{1, 25, 1};
        // Kept off because the first setting has no part in this mode, and a true value would lock
        // the second one in OnCacheModeSetting1Change.
        s->val[OPT_CACHE_MODE_SETTING_1].w = SANE_FALSE;
        s->val[OPT_CACHE_MODE_SETTING_2].w = 3;
        cache.Mode = 1;
    } else {
        SetTitle(s, OPT_CACHE_MODE_SETTING_1, "Default", "Default");
        SetTitle(s, OPT_CACHE_MODE_SETTING_2, "Memory Size", "Memory Size (MB)");
        // The upper limit is the memory available at the time of the change, so it can differ from
        // one call to the next.
        dev->cache_mode_setting_2_range = SANE_Range{1, AvailableMemoryMiB(), 1};
        s->val[OPT_CACHE_MODE_SETTING_1].w = SANE_TRUE;
        s->val[OPT_CACHE_MODE_SETTING_2].w = 1;
        cache.Mode = 2;
    }
}

void OnCacheModeChange(Halvyne_Scanner* s) {
    // Has to run first: the test below reads the mode number that it stores.
    UpdateCacheModeInfo(s);
    if (s->adv_setting.CacheMode.Mode == 1) {
        Active(s, OPT_CACHE_MODE_SETTING_1, false);
        Settable(s, OPT_CACHE_MODE_SETTING_2, true);
    } else {
        Active(s, OPT_CACHE_MODE_SETTING_1, true);
        // The first setting was just reset to on, so this locks the second until the user turns
        // the first off.
        OnCacheModeSetting1Change(s);
    }
}

void OnCacheModeSetting1Change(Halvyne_Scanner* s) {
    Settable(s, OPT_CACHE_MODE_SETTING_2, !OptionOn(s, OPT_CACHE_MODE_SETTING_1));
}

// The choice goes back to "No Multi-Stream" on each call in colour or gray, because the colour and
// gray lists differ and the old text may not be in the new one. Black and white only locks the
// option. If a mode counts as both colour and gray, colour wins.
void UpdateMultistreamInfo(Halvyne_Scanner* s) {
    const bool color = IsColor(s);
    if (!color && !IsGray(s)) {
        Settable(s, OPT_MULTISTREAM_LIST, false);
        return;
    }
    UseStringList(s, OPT_MULTISTREAM_LIST, color ? gColorMultistream_list : gGrayMultistream_list);
    StoreString(s, OPT_MULTISTREAM_LIST, "No Multi-Stream");
    Settable(s, OPT_MULTISTREAM_LIST, true);
    s->adv_setting.MultistreamColorType = color ? 0 : 1;
    s->adv_setting.MultistreamListMode = HV_MULTISTREAM_NONE;
}

void OnAutoScanSourceSettingChange(Halvyne_Scanner* s) {
    // In the automatic source this setting decides whether there is a back side, and so whether
    // its colour detection applies.
    ApplyAutoColorRule(s);
}
