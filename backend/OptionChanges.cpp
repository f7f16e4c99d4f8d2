// sane_control_option and sane_get_parameters: reading and setting options, the rules that tie options
// together and the derived settings they keep in adv_setting.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Backend.h"
#include "OptionRules.h"
#include "ScanRecords.h"
#include "sanei/sanei_constrain_value.h"

namespace {

constexpr SANE_Int kReloadOptions = SANE_INFO_RELOAD_OPTIONS;
constexpr SANE_Int kReloadParams = SANE_INFO_RELOAD_PARAMS;
constexpr SANE_Int kReloadBoth = kReloadOptions | kReloadParams;

void Settable(Halvyne_Scanner* s, int option, bool on) {
    SetOptionCap(s->opt[option], SANE_CAP_SOFT_SELECT, on);
}
void Active(Halvyne_Scanner* s, int option, bool on) {
    SetOptionCap(s->opt[option], SANE_CAP_INACTIVE, !on);
}
bool IsSettable(const Halvyne_Scanner* s, int option) {
    return (s->opt[option].cap & SANE_CAP_SOFT_SELECT) != 0;
}

void StoreString(Halvyne_Scanner* s, int option, const char* text) {
    char* copy = strdup(text);
    if (copy == nullptr) return;
    std::free(s->val[option].s);
    s->val[option].s = copy;
}

void UseStringList(Halvyne_Scanner* s, int option, const SANE_String_Const* list) {
    s->opt[option].constraint.string_list = list;
    s->opt[option].size = static_cast<SANE_Int>(max_string_size(list));
}

void SetTitle(Halvyne_Scanner* s, int option, const char* title, const char* desc) {
    s->opt[option].title = title;
    s->opt[option].desc = desc;
}

// Index of the option's string in a list; -1 when it is none of them.
int ListIndex(const Halvyne_Scanner* s, int option, const SANE_String_Const* list) {
    for (int i = 0; list[i] != nullptr; ++i) {
        if (OptionIs(s, option, list[i])) return i;
    }
    return -1;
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
            front = true;
            back = OptionIs(s, OPT_AUTO_SCAN_SOURCE_SETTING, "ADF Duplex");
            break;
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

// The long-page table entry for resolution `res`: the first entry of at least that resolution in a rising
// table, else the last; the first when every entry is above it.
int LongPageEntry(const LONGPAGELENGTHINDEX* table, int count, int res) {
    int choice = -1;
    for (int k = 0; k < count; ++k) {
        const int e = table[k].ResDivideTen * 10;
        if (e == res) {
            choice = k;
        } else if (e < res) {
            choice = k + 1 < count ? k + 1 : k;
        }
    }
    return choice < 0 ? 0 : choice;
}

}  // namespace

color_mode match_color_mode(Halvyne_Device* dev, const char* name) {
    for (int i = 0; i < 4 && dev->color_list[i] != nullptr; ++i) {
        if (name != nullptr && std::strcmp(dev->color_list[i], name) == 0) {
            DBG(3, "match_color_mode: found at %d mode: %d\n", i, dev->color_list_num[i]);
            return dev->color_list_num[i];
        }
    }
    DBG(3, "match_color_mode: source mode invalid\n");
    return HV_GRAYSCALE;
}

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
        StoreString(s, OPT_COLORDROPOUT, "No color dropout");
        Settable(s, OPT_COLORDROPOUT, false);
        Settable(s, OPT_ADV_COLORDROPOUT, false);
        s->val[OPT_ADV_COLORDROPOUT].w = SANE_FALSE;
    }
    Settable(s, OPT_DESPECKLE, bw);
    const bool despeckle = bw && OptionOn(s, OPT_DESPECKLE);
    Settable(s, OPT_DESPECKLE_RATIO, despeckle);
    Settable(s, OPT_DESPECKLE_DOTSNUMBER, despeckle);
    Settable(s, OPT_GRAY_TYPE, gray);
    OnBinarizationChange(s);
    OnBGProcessChange(s);
    UpdateMultistreamInfo(s);
    Settable(s, OPT_MULTISTREAM_LIST, s->c_mode != HV_AUTO_DETECTION);
    ApplyAutoColorRule(s);
}

void OnSourceModeChange(Halvyne_Scanner* s) {
    Settable(s, OPT_AUTO_SCAN_SOURCE_SETTING, s->source_mode == HV_AUTOMATIC);
    InitGeometryRanges(s);
    if (s->val[OPT_BR_X].w > s->hw->x_range.max) s->val[OPT_BR_X].w = s->hw->x_range.max;
    if (s->val[OPT_BR_Y].w > s->hw->y_range.max) s->val[OPT_BR_Y].w = s->hw->y_range.max;
    const bool feeder = s->source_mode != HV_NORMAL;
    Settable(s, OPT_CACHE_MODE, feeder);
    Settable(s, OPT_CACHE_MODE_SETTING_1, feeder);
    Settable(
        s, OPT_CACHE_MODE_SETTING_2,
        feeder && !(!OptionIs(s, OPT_CACHE_MODE, "Page Number") && OptionOn(s, OPT_CACHE_MODE_SETTING_1)));
    Settable(s, OPT_CENTER_ALIGNMENT, feeder);
    Settable(s, OPT_LONG_PAPER_SCAN, feeder);
    ApplyAutoColorRule(s);
    UpdateScanLengthRange(s);
}

void UpdateScanLengthRange(Halvyne_Scanner* s) {
    Halvyne_Device* dev = s->hw;
    if (OptionOn(s, OPT_LONG_PAPER_SCAN) && IsSettable(s, OPT_LONG_PAPER_SCAN)) {
        bool found = false;
        SANE_Word max = 0;
        if (g_bNewHvApi) {
            const int count = s->newAbility.LongPageLengthIndex;
            if (s->pLongPageIndex != nullptr && count > 0) {
                const int res = s->val[OPT_RESOLUTION].w;
                const int k = LongPageEntry(s->pLongPageIndex, count, res);
                const LONGPAGELENGTHINDEX& entry = s->pLongPageIndex[k];
                DBG(3, "targetRes = %d, s->pLongPageIndex[targetIndex].Length = %u\n", res, entry.Length);
                if (entry.ResDivideTen != 0) {
                    max = FixedMm(entry.Length * 25.4 / (entry.ResDivideTen * 10));
                    found = true;
                }
            }
        } else {
            max = FixedMm(s->dwLongPageLength * 25.4 / 300);
            found = true;
        }
        if (found) {
            dev->y_range.max = max;
            s->val[OPT_BR_Y].w = max;
            s->bEnableLongPage = 1;
            return;
        }
    }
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

void OnScanSizeChange(Halvyne_Scanner* s) {
    if (OptionIs(s, OPT_ADDITIONAL_LENGTH_DETECTION, "Disable")) return;
    const DeviceLimits d = GetDeviceLimits(s);
    if (d.base == 0) return;
    const double top = OptionMm(s, OPT_TL_Y);
    const double bottom = OptionMm(s, OPT_BR_Y);
    const double height =
        static_cast<double>(static_cast<long long>(bottom * d.base / 25.4 - top * d.base / 25.4));
    const double inches = (static_cast<double>(d.adfLength) / d.base - height / d.base) * 65536.0;
    // An area longer than the feeder (long paper) leaves no extra length, not a negative one.
    const SANE_Word max =
        inches <= 0 ? 0 : (inches >= 2147483647.0 ? 2147483647 : static_cast<SANE_Word>(inches));
    s->hw->additional_length_detection_range.max = max;
    if (s->val[OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH].w > max)
        s->val[OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH].w = max;
}

void OnAdditionalLengthDetectionChange(Halvyne_Scanner* s) {
    if (OptionIs(s, OPT_ADDITIONAL_LENGTH_DETECTION, "Disable")) {
        Active(s, OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH, false);
    } else {
        Active(s, OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH, true);
        OnScanSizeChange(s);
    }
}

void OnCenterAlignmentChange(Halvyne_Scanner* s) {
    s->bCenterAlignment = OptionOn(s, OPT_CENTER_ALIGNMENT) ? 1 : 0;
}

void OnAutoCropDeskewChange(Halvyne_Scanner* s) {
    const bool on = OptionOn(s, OPT_AUTO_CROP_DESKEW);
    for (int i = OPT_AUTO_CROP_DESKEW_ADJ_TOP; i <= OPT_AUTO_CROP_DESKEW_ADJ_RIGHT; ++i) {
        Active(s, i, on);
        Settable(s, i, on);
    }
    Settable(s, OPT_CENTER_ALIGNMENT, !on && s->source_mode != HV_NORMAL);
    Settable(s, OPT_ADDITIONAL_LENGTH_DETECTION, !on);
    Settable(s, OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH, !on);
    Settable(s, OPT_BG_COLOR_SETTING, !on);
}

void OnBlankPageRemovalChange(Halvyne_Scanner* s) {
    Settable(s, OPT_BLANKPAGE_REMOVAL_THRESHOLD, OptionOn(s, OPT_BLANKPAGE_REMOVAL));
}

void OnColorDropoutChange(Halvyne_Scanner* s) {
    if (!NoColorDropout(s)) {
        Settable(s, OPT_ADV_COLORDROPOUT, true);
    } else {
        Settable(s, OPT_ADV_COLORDROPOUT, false);
        s->val[OPT_ADV_COLORDROPOUT].w = SANE_FALSE;
    }
}

void OnAdvColorDropoutChange(Halvyne_Scanner* s) {
    if (!IsBW(s)) return;
    const bool adv = OptionOn(s, OPT_ADV_COLORDROPOUT);
    Settable(s, OPT_BINARIZATION, !adv);
    Settable(s, OPT_BINARIZATION_SETTING_1, !adv);
}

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
    uint8_t method = 0;
    for (const auto& m : kMethods) {
        if (OptionIs(s, OPT_BINARIZATION, m.name)) method = m.method;
    }
    auto& bw = s->adv_setting.BW;
    bw.Binarization = method;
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

void OnDespeckleModeChange(Halvyne_Scanner* s) {
    const bool on = OptionOn(s, OPT_DESPECKLE);
    Settable(s, OPT_DESPECKLE_RATIO, on);
    Settable(s, OPT_DESPECKLE_DOTSNUMBER, on);
}

void OnDespeckleRatioChange(Halvyne_Scanner* s) {
    const SANE_Word r = s->val[OPT_DESPECKLE_RATIO].w;
    s->hw->despeckle_dots_range = SANE_Range{0, (2 * r + 1) * (2 * r + 1) - 1, 1};
}

void OnBGProcessChange(Halvyne_Scanner* s) {
    if (IsColor(s) || IsGray(s)) {
        Settable(s, OPT_BG_PROCESS, true);
        const bool on = !OptionIs(s, OPT_BG_PROCESS, "None");
        Active(s, OPT_BG_PROCESS_SENSITIVITY, on);
        Active(s, OPT_BG_PROCESS_SETTING, on);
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
        s->val[OPT_CACHE_MODE_SETTING_1].w = SANE_FALSE;
        s->val[OPT_CACHE_MODE_SETTING_2].w = 3;
        cache.Mode = 1;
    } else {
        SetTitle(s, OPT_CACHE_MODE_SETTING_1, "Default", "Default");
        SetTitle(s, OPT_CACHE_MODE_SETTING_2, "Memory Size", "Memory Size (MB)");
        dev->cache_mode_setting_2_range = SANE_Range{1, AvailableMemoryMiB(), 1};
        s->val[OPT_CACHE_MODE_SETTING_1].w = SANE_TRUE;
        s->val[OPT_CACHE_MODE_SETTING_2].w = 1;
        cache.Mode = 2;
    }
}

void OnCacheModeChange(Halvyne_Scanner* s) {
    UpdateCacheModeInfo(s);
    if (s->adv_setting.CacheMode.Mode == 1) {
        Active(s, OPT_CACHE_MODE_SETTING_1, false);
        Settable(s, OPT_CACHE_MODE_SETTING_2, true);
    } else {
        Active(s, OPT_CACHE_MODE_SETTING_1, true);
        OnCacheModeSetting1Change(s);
    }
}

void OnCacheModeSetting1Change(Halvyne_Scanner* s) {
    Settable(s, OPT_CACHE_MODE_SETTING_2, !OptionOn(s, OPT_CACHE_MODE_SETTING_1));
}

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
    ApplyAutoColorRule(s);
}

namespace {

// The multistream list mode of option 80's value in the list now offered.
uint8_t MultistreamListMode(const Halvyne_Scanner* s) {
    if (s->adv_setting.MultistreamColorType == 1) {
        return static_cast<uint8_t>(OptionIs(s, OPT_MULTISTREAM_LIST, "Gray + BW") ? HV_MULTISTREAM_Gray_BW
                                                                                   : HV_MULTISTREAM_NONE);
    }
    static const uint8_t kColor[] = {HV_MULTISTREAM_NONE, HV_MULTISTREAM_Color_Gray, HV_MULTISTREAM_Color_BW,
                                     HV_MULTISTREAM_Color_Gray_BW};
    const int i = ListIndex(s, OPT_MULTISTREAM_LIST, gColorMultistream_list);
    return i < 0 ? static_cast<uint8_t>(HV_MULTISTREAM_NONE) : kColor[i];
}

// What setting `option` does once its new value is stored; the info bits it reports.
SANE_Int ApplyOption(Halvyne_Scanner* s, SANE_Int option) {
    switch (option) {
        case OPT_MODE:
            DBG(3, "Set OPT_MODE %s\n", s->val[OPT_MODE].s);
            s->c_mode = match_color_mode(s->hw, s->val[OPT_MODE].s);
            OnColorModeChange(s);
            return kReloadBoth;
        case OPT_RESOLUTION:
            UpdateScanLengthRange(s);
            return OptionOn(s, OPT_LONG_PAPER_SCAN) ? kReloadBoth : kReloadParams;
        case OPT_PREVIEW:
        case OPT_TL_X:
        case OPT_BR_X:
            return kReloadParams;
        case OPT_SOURCE:
            DBG(3, "Set OPT_SOURCE %s\n", s->val[OPT_SOURCE].s);
            s->source_mode = match_source_mode(s->hw, s->val[OPT_SOURCE].s);
            OnSourceModeChange(s);
            return kReloadBoth;
        case OPT_TL_Y:
        case OPT_BR_Y:
            OnScanSizeChange(s);
            return OptionIs(s, OPT_ADDITIONAL_LENGTH_DETECTION, "Disable") ? kReloadParams : kReloadBoth;
        case OPT_CENTER_ALIGNMENT:
            OnCenterAlignmentChange(s);
            return 0;
        case OPT_LONG_PAPER_SCAN:
            UpdateScanLengthRange(s);
            return kReloadBoth;
        case OPT_ADDITIONAL_LENGTH_DETECTION:
            OnAdditionalLengthDetectionChange(s);
            return kReloadOptions;
        case OPT_GAMMA_VECTOR:
            g_bAPSetGamma = 1;
            DBG(3, "AP Set gamma\n");
            return 0;
        case OPT_GAMMA_VECTOR_R:
        case OPT_GAMMA_VECTOR_G:
        case OPT_GAMMA_VECTOR_B:
            g_bAPSetRGBGamma = 1;
            return 0;
        case OPT_AUTO_CROP_DESKEW:
            OnAutoCropDeskewChange(s);
            return kReloadOptions;
        case OPT_ROTATION:
            Active(s, OPT_AUTO_ORIENTATION_MODE, OptionIs(s, OPT_ROTATION, "Auto Orientation"));
            return kReloadOptions;
        case OPT_BLANKPAGE_REMOVAL:
            OnBlankPageRemovalChange(s);
            return kReloadOptions;
        case OPT_COLORDROPOUT:
            OnColorDropoutChange(s);
            OnAdvColorDropoutChange(s);
            OnBinarizationChange(s);
            return kReloadOptions;
        case OPT_ADV_COLORDROPOUT:
            OnAdvColorDropoutChange(s);
            OnBinarizationChange(s);
            return kReloadOptions;
        case OPT_DESPECKLE:
            OnDespeckleModeChange(s);
            return kReloadOptions;
        case OPT_DESPECKLE_RATIO:
            OnDespeckleRatioChange(s);
            return kReloadOptions;
        case OPT_SPLIT_IMAGE: {
            const int i = ListIndex(s, OPT_SPLIT_IMAGE, s->opt[OPT_SPLIT_IMAGE].constraint.string_list);
            s->adv_setting.SplitImage = static_cast<uint8_t>(i < 0 ? 0 : i);
            return 0;
        }
        case OPT_BG_PROCESS:
            OnBGProcessChange(s);
            UpdateBGProcessInfo(s);
            return kReloadOptions;
        case OPT_BG_PROCESS_SENSITIVITY:
            s->adv_setting.BackgroundProcess.Sensitivity = static_cast<uint8_t>(s->val[option].w);
            return 0;
        case OPT_BG_PROCESS_SETTING: {
            auto& bg = s->adv_setting.BackgroundProcess;
            if (bg.BGProcess == HV_BG_PROCESS_MODE_SMOOTH) bg.Mode = OptionIs(s, option, "Auto") ? 0 : 1;
            if (bg.BGProcess == HV_BG_PROCESS_MODE_REMOVAL)
                bg.FillColor = OptionIs(s, option, "White") ? 0 : 1;
            return 0;
        }
        case OPT_GRAY_TYPE: {
            const int i = ListIndex(s, OPT_GRAY_TYPE, s->opt[OPT_GRAY_TYPE].constraint.string_list);
            s->adv_setting.Gray.GrayQuality = static_cast<uint8_t>(i < 0 ? 0 : i);
            return 0;
        }
        case OPT_BINARIZATION:
            OnBinarizationChange(s);
            UpdateBinarizationInfo(s);
            return kReloadOptions;
        case OPT_BINARIZATION_SETTING_1: {
            auto& bw = s->adv_setting.BW;
            if (bw.Binarization == 0) bw.Sensitivity = static_cast<uint8_t>(s->val[option].w);
            if (bw.Binarization == 1) bw.Threshold = static_cast<uint8_t>(s->val[option].w);
            return 0;
        }
        case OPT_CACHE_MODE:
            OnCacheModeChange(s);
            return kReloadOptions;
        case OPT_CACHE_MODE_SETTING_1:
            OnCacheModeSetting1Change(s);
            return kReloadOptions;
        case OPT_MULTISTREAM_LIST:
            s->adv_setting.MultistreamListMode = MultistreamListMode(s);
            return kReloadOptions;
        case OPT_AUTO_SCAN_SOURCE_SETTING:
            OnAutoScanSourceSettingChange(s);
            return kReloadOptions;
        default:
            return 0;
    }
}

SANE_Status GetOptionValue(Halvyne_Scanner* s, SANE_Int option, void* value) {
    const SANE_Option_Descriptor& o = s->opt[option];
    if (o.type == SANE_TYPE_GROUP || o.type == SANE_TYPE_BUTTON) return SANE_STATUS_GOOD;
    if (value == nullptr) return SANE_STATUS_INVAL;
    if (o.type == SANE_TYPE_STRING) {
        const char* text = s->val[option].s != nullptr ? s->val[option].s : "";
        std::strncpy(static_cast<char*>(value), text, static_cast<size_t>(o.size));
        if (o.size > 0) static_cast<char*>(value)[o.size - 1] = '\0';
    } else if (o.size > static_cast<SANE_Int>(sizeof(SANE_Word))) {
        std::memcpy(value, s->val[option].wa, static_cast<size_t>(o.size));
    } else {
        *static_cast<SANE_Word*>(value) = s->val[option].w;
    }
    return SANE_STATUS_GOOD;
}

SANE_Status CheckValue(const SANE_Option_Descriptor& o, void* value, SANE_Int* info) {
    DBG(3, "=>sanei_constrain_value()\n");
    SANE_Word changed = 0;
    const SANE_Status status = sanei_constrain_value(&o, value, &changed);
    DBG(3, "<=sanei_constrain_value(), status = %s\n", get_error_string(status));
    if (status == SANE_STATUS_GOOD && info != nullptr) *info |= changed;
    return status;
}

SANE_Status SetOptionValue(Halvyne_Scanner* s, SANE_Int option, void* value, SANE_Int* info) {
    const SANE_Option_Descriptor& o = s->opt[option];
    if (!SANE_OPTION_IS_SETTABLE(o.cap)) return SANE_STATUS_INVAL;
    if (o.type == SANE_TYPE_BUTTON) return SANE_STATUS_GOOD;
    if (value == nullptr) return SANE_STATUS_INVAL;
    if (o.type == SANE_TYPE_STRING) {
        // A bounded copy: the frontend's buffer need not be terminated within the option's size.
        char* text = static_cast<char*>(std::calloc(static_cast<size_t>(o.size) + 1, 1));
        if (text == nullptr) return SANE_STATUS_NO_MEM;
        std::memcpy(text, value, strnlen(static_cast<const char*>(value), static_cast<size_t>(o.size)));
        const SANE_Status status = CheckValue(o, text, info);
        // The serial number is shown, never set; the same cache mode again changes nothing.
        if (status != SANE_STATUS_GOOD || option == OPT_SCANNER_SN ||
            (option == OPT_CACHE_MODE && OptionIs(s, option, text))) {
            std::free(text);
            return status;
        }
        std::free(s->val[option].s);
        s->val[option].s = text;
    } else {
        // Words are checked on a copy that then goes back to the frontend, so it sees the value kept.
        const bool array = o.size > static_cast<SANE_Int>(sizeof(SANE_Word));
        const size_t bytes = array ? static_cast<size_t>(o.size) : sizeof(SANE_Word);
        std::vector<SANE_Word> words(bytes / sizeof(SANE_Word));
        std::memcpy(words.data(), value, bytes);
        const SANE_Status status = CheckValue(o, words.data(), info);
        if (status != SANE_STATUS_GOOD) return status;
        if (std::memcmp(words.data(), value, bytes) != 0) std::memcpy(value, words.data(), bytes);
        std::memcpy(array ? s->val[option].wa : &s->val[option].w, words.data(), bytes);
    }
    const SANE_Int bits = ApplyOption(s, option);
    if (info != nullptr) *info |= bits;
    return SANE_STATUS_GOOD;
}

SANE_Status Control(Halvyne_Scanner* s, SANE_Int option, int action, void* value, SANE_Int* info) {
    if (s == nullptr) return SANE_STATUS_INVAL;
    // While a scan runs, sets are accepted and ignored, and nothing can be read.
    if (s->scanning) return action == SANE_ACTION_SET_VALUE ? SANE_STATUS_GOOD : SANE_STATUS_DEVICE_BUSY;
    if (option < 0 || option >= NUM_OPTIONS || !SANE_OPTION_IS_ACTIVE(s->opt[option].cap))
        return SANE_STATUS_INVAL;
    if (action == SANE_ACTION_GET_VALUE) return GetOptionValue(s, option, value);
    if (action == SANE_ACTION_SET_VALUE) return SetOptionValue(s, option, value, info);
    // No option is set automatically: the automatic action changes nothing; other actions do not exist.
    return action == SANE_ACTION_SET_AUTO ? SANE_STATUS_GOOD : SANE_STATUS_INVAL;
}

}  // namespace

SANE_Status ControlOption(Halvyne_Scanner* s, SANE_Int option, int action, void* value, SANE_Int* info) {
    if (info != nullptr) *info = 0;
    const char* name = s != nullptr && option >= 0 && option < NUM_OPTIONS && s->opt[option].name != nullptr
                           ? s->opt[option].name
                           : "";
    DBG(2, "=>sane_control_option(), option = %d, name = %s, %s\n", option, name,
        action == SANE_ACTION_GET_VALUE ? "SANE_ACTION_GET_VALUE" : "SANE_ACTION_SET_VALUE");
    const SANE_Status status = Control(s, option, action, value, info);
    DBG(2, "<=sane_control_option(), status = %s\n", get_error_string(status));
    return status;
}

SANE_Status GetParameters(Halvyne_Scanner* s, SANE_Parameters* out) {
    DBG(2, "=>sane_get_parameters()\n");
    SANE_Status status = SANE_STATUS_GOOD;
    if (s == nullptr) {
        status = SANE_STATUS_INVAL;
    } else if (!s->scanning) {
        const int res = s->val[OPT_RESOLUTION].w;
        Halvyne_Dimensions& d = s->avdimen;
        d.xres = d.yres = res;
        auto pixels = [res](double mm) { return static_cast<long>(mm * res / 25.4); };
        d.tlx = pixels(OptionMm(s, OPT_TL_X));
        d.tly = pixels(OptionMm(s, OPT_TL_Y));
        d.brx = pixels(OptionMm(s, OPT_BR_X));
        d.bry = pixels(OptionMm(s, OPT_BR_Y));
        // An inverted area has no pixels (the scan start refuses it).
        const long lines = d.bry - d.tly - d.line_difference;
        const long extent = d.brx - d.tlx;
        const uint8_t boundary = get_pixel_boundary(s);
        const long bound = boundary == 0 ? 1 : boundary;
        const long width = extent > 0 ? extent / bound * bound : 0;
        SANE_Parameters p{};
        p.last_frame = SANE_TRUE;
        p.lines = static_cast<SANE_Int>(lines > 0 ? lines : 0);
        p.pixels_per_line = static_cast<SANE_Int>(width);
        switch (s->c_mode) {
            case HV_GRAYSCALE:
                p.format = SANE_FRAME_GRAY;
                p.depth = 8;
                p.bytes_per_line = static_cast<SANE_Int>(width);
                break;
            case HV_TRUECOLOR:
            case HV_AUTO_DETECTION:
                p.format = SANE_FRAME_RGB;
                p.depth = 8;
                p.bytes_per_line = static_cast<SANE_Int>(3 * width);
                break;
            case HV_THRESHOLDED:
                p.format = SANE_FRAME_GRAY;
                p.depth = 1;
                p.bytes_per_line = static_cast<SANE_Int>((width + 7) / 8);
                break;
            default:
                DBG(1, "sane_get_parameters : Invalid Mode = %d\n", s->c_mode);
                status = SANE_STATUS_INVAL;
                break;
        }
        if (status == SANE_STATUS_GOOD) s->params = s->params_after_ip = p;
    }
    if (status == SANE_STATUS_GOOD && out != nullptr) *out = s->params_after_ip;
    DBG(2, "<=sane_get_parameters(), status = %s\n", get_error_string(status));
    return status;
}
