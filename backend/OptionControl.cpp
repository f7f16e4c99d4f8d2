// sane_control_option and sane_get_parameters: reading and setting option values, what setting each
// option does, and the page geometry of the options.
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
// The bits are ORed together, so one set can ask the frontend to fetch both the descriptors and
// the scan parameters again.
constexpr SANE_Int kReloadBoth = kReloadOptions | kReloadParams;

// The multistream list mode of option 80's value in the list now offered.
uint8_t MultistreamListMode(const Halvyne_Scanner* s) {
    // With type 1 a single comparison is enough, because the gray list has one entry besides "No
    // Multi-Stream". Other types are looked up in the colour list below.
    if (s->adv_setting.MultistreamColorType == 1) {
        return static_cast<uint8_t>(OptionIs(s, OPT_MULTISTREAM_LIST, "Gray + BW") ? HV_MULTISTREAM_Gray_BW
                                                                                   : HV_MULTISTREAM_NONE);
    }
    // Indexed by position in gColorMultistream_list, so the two must keep the same order: "Color +
    // BW" is entry 2 and gives HV_MULTISTREAM_Color_BW. Text outside the list gives index -1 and
    // means no multistream.
    static const uint8_t kColor[] = {HV_MULTISTREAM_NONE, HV_MULTISTREAM_Color_Gray, HV_MULTISTREAM_Color_BW,
                                     HV_MULTISTREAM_Color_Gray_BW};
    const int i = ListIndex(s, OPT_MULTISTREAM_LIST, gColorMultistream_list);
    return i < 0 ? static_cast<uint8_t>(HV_MULTISTREAM_NONE) : kColor[i];
}

// What setting `option` does once its new value is stored; the info bits it reports.
SANE_Int ApplyOption(Halvyne_Scanner* s, SANE_Int option) {
    // SetOptionValue calls this after storing the value, so the handlers find the new setting in
    // s->val. Device settings and buttons return before this point.
    switch (option) {
        case OPT_MODE:
            DBG(3, "Set OPT_MODE %s\n", s->val[OPT_MODE].s);
            // GetParameters picks frame format and depth from c_mode, not from the option's text,
            // so the two have to change together.
            s->c_mode = match_color_mode(s->hw, s->val[OPT_MODE].s);
            OnColorModeChange(s);
            return kReloadBoth;
        case OPT_RESOLUTION:
            UpdateScanLengthRange(s);
            // The length range is recalculated in both cases, but the frontend is told to reload
            // its descriptors only while long paper scanning is on.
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
            // Moving the top or bottom edge changes the page height. While additional length
            // detection is enabled, the frontend is also asked to reload the options.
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
            // The table itself is already in s->gamma_table, because the option's value points
            // there. The flag records that the frontend supplied one; building a new option table
            // clears it.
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
            // The three handlers run as a chain from colour dropout through advanced dropout to
            // binarization. Setting the advanced option enters the same chain at its second step.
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
            // The record takes the position in the list the option currently offers: "Vertical" in
            // None, Horizontal, Vertical gives 2. Text outside the list gives 0, the same as
            // "None".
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
            OnBGProcessChange(s);
            return kReloadOptions;
        case OPT_BG_PROCESS_SETTING: {
            auto& bg = s->adv_setting.BackgroundProcess;
            // One option serves two record fields, chosen by the current background process. Under
            // smoothing "Auto" gives Mode 0 and "Moire" 1; under removal "White" gives FillColor 0
            // and "Auto" 1. With no processing neither field changes.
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
            // The same number is a sensitivity for binarization 0 and a threshold for binarization
            // 1. For the other kinds the value stays in the option and the record is left alone.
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
        case OPT_DEVICE_STATUS_CODES:
            g_bDeviceStatusCodes = s->val[option].w != 0;
            return 0;
        default:
            return 0;
    }
}

SANE_Status GetOptionValue(Halvyne_Scanner* s, SANE_Int option, void* value) {
    const SANE_Option_Descriptor& o = s->opt[option];
    if (o.type == SANE_TYPE_GROUP || o.type == SANE_TYPE_BUTTON) return SANE_STATUS_GOOD;
    if (value == nullptr) return SANE_STATUS_INVAL;
    if (option == OPT_LAST_DEVICE_STATUS) {
        // The copy is made before the old string is freed, so running out of memory leaves the
        // option with its previous text.
        char* now = strdup(LastDeviceStatus());
        if (now == nullptr) return SANE_STATUS_NO_MEM;
        std::free(s->val[option].s);
        s->val[option].s = now;
    }
    if (o.type == SANE_TYPE_STRING) {
        const char* text = s->val[option].s != nullptr ? s->val[option].s : "";
        // The caller's buffer must hold o.size bytes: strncpy fills it with zeros after a short
        // text, and the last byte is then forced to zero so that a long one is cut but terminated.
        std::strncpy(static_cast<char*>(value), text, static_cast<size_t>(o.size));
        if (o.size > 0) static_cast<char*>(value)[o.size - 1] = '\0';
    } else if (o.size > static_cast<SANE_Int>(sizeof(SANE_Word))) {
        // Options larger than one word are arrays reached through a pointer, such as a gamma table
        // of 256 words.
        std::memcpy(value, s->val[option].wa, static_cast<size_t>(o.size));
    } else {
        *static_cast<SANE_Word*>(value) = s->val[option].w;
    }
    return SANE_STATUS_GOOD;
}

SANE_Status CheckValue(const SANE_Option_Descriptor& o, void* value, SANE_Int* info) {
    DBG(3, "=>sanei_constrain_value()\n");
    // Changes the check makes to the value are collected locally and reach the caller's info only
    // on success, so a refused value reports no adjustment.
    SANE_Word changed = 0;
    const SANE_Status status = sanei_constrain_value(&o, value, &changed);
    DBG(3, "<=sanei_constrain_value(), status = %s\n", get_error_string(status));
    if (status == SANE_STATUS_GOOD && info != nullptr) *info |= changed;
    return status;
}

StatusCode SetOptionValue(Halvyne_Scanner* s, SANE_Int option, void* value, SANE_Int* info) {
    const SANE_Option_Descriptor& o = s->opt[option];
    // This tests the option table's own soft-select bit, the one the change rules switch, not the
    // copy shown to frontends.
    if (!SANE_OPTION_IS_SETTABLE(o.cap)) return SANE_STATUS_INVAL;
    if (o.type == SANE_TYPE_BUTTON)
        return IsDeviceSetting(option) ? ApplyDeviceSetting(s, option, info) : SANE_STATUS_GOOD;
    if (value == nullptr) return SANE_STATUS_INVAL;
    // A device setting the device refuses keeps the value it had.
    const bool device = IsDeviceSetting(option);
    // For a string this keeps the old pointer, which is either put back when the device refuses or
    // freed once the new value stands. Freeing it earlier would leave nothing to restore.
    Option_Value old = s->val[option];
    if (o.type == SANE_TYPE_STRING) {
        // A bounded copy: the frontend's buffer need not be terminated within the option's size.
        char* text = static_cast<char*>(std::calloc(static_cast<size_t>(o.size) + 1, 1));
        if (text == nullptr) return SANE_STATUS_NO_MEM;
        std::memcpy(text, value, strnlen(static_cast<const char*>(value), static_cast<size_t>(o.size)));
        // The check can replace an abbreviated list name with the full entry, so it works on the
        // private buffer, and it is this corrected text that gets stored.
        const SANE_Status status = CheckValue(o, text, info);
        // The same cache mode again changes nothing.
        if (status != SANE_STATUS_GOOD || (option == OPT_CACHE_MODE && OptionIs(s, option, text))) {
            std::free(text);
            return status;
        }
        s->val[option].s = text;
        if (device) {
            const StatusCode written = ApplyDeviceSetting(s, option, info);
            if (written != SANE_STATUS_GOOD) {
                s->val[option] = old;
                std::free(text);
                return written;
            }
        }
        std::free(old.s);
    } else {
        // Words are checked on a copy that then goes back to the frontend, so it sees the value kept.
        const bool array = o.size > static_cast<SANE_Int>(sizeof(SANE_Word));
        // A single word is held inside the value union itself, while an array lives behind its
        // pointer. The size decides which of the two the copy below writes to.
        const size_t bytes = array ? static_cast<size_t>(o.size) : sizeof(SANE_Word);
        std::vector<SANE_Word> words(bytes / sizeof(SANE_Word));
        std::memcpy(words.data(), value, bytes);
        const SANE_Status status = CheckValue(o, words.data(), info);
        if (status != SANE_STATUS_GOOD) return status;
        // The caller's memory is written only when the check changed something, for example by
        // moving a number onto the range's step.
        if (std::memcmp(words.data(), value, bytes) != 0) std::memcpy(value, words.data(), bytes);
        std::memcpy(array ? s->val[option].wa : &s->val[option].w, words.data(), bytes);
        if (device) {
            const StatusCode written = ApplyDeviceSetting(s, option, info);
            if (written != SANE_STATUS_GOOD) {
                s->val[option] = old;
                return written;
            }
        }
    }
    // ApplyDeviceSetting has already updated the options tied to this one and received info
    // itself, so ApplyOption is not run as well.
    if (device) return SANE_STATUS_GOOD;
    const SANE_Int bits = ApplyOption(s, option);
    if (info != nullptr) *info |= bits;
    return SANE_STATUS_GOOD;
}

StatusCode Control(Halvyne_Scanner* s, SANE_Int option, int action, void* value, SANE_Int* info) {
    if (s == nullptr) return SANE_STATUS_INVAL;
    // While a scan runs, sets are accepted and ignored, and nothing can be read.
    if (s->scanning) return action == SANE_ACTION_SET_VALUE ? SANE_STATUS_GOOD : SANE_STATUS_DEVICE_BUSY;
    // An option that does not apply now is inactive to the frontend, for reading as for setting.
    if (option < 0 || option >= NUM_OPTIONS || !SANE_OPTION_IS_ACTIVE(ShownCapabilities(s, option)))
        return SANE_STATUS_INVAL;
    if (action == SANE_ACTION_GET_VALUE) return GetOptionValue(s, option, value);
    if (action == SANE_ACTION_SET_VALUE) return SetOptionValue(s, option, value, info);
    // No option is set automatically: the automatic action changes nothing; other actions do not exist.
    return action == SANE_ACTION_SET_AUTO ? SANE_STATUS_GOOD : SANE_STATUS_INVAL;
}

}  // namespace

StatusCode ControlOption(Halvyne_Scanner* s, SANE_Int option, int action, void* value, SANE_Int* info) {
    // Cleared before anything can fail. The later steps only OR bits in, so they rely on starting
    // from zero.
    if (info != nullptr) *info = 0;
    // The name is looked up for the log before Control has checked the handle and the number, so
    // both are tested here first.
    const char* name = s != nullptr && option >= 0 && option < NUM_OPTIONS && s->opt[option].name != nullptr
                           ? s->opt[option].name
                           : "";
    DBG(2, "=>sane_control_option(), option = %d, name = %s, %s\n", option, name,
        action == SANE_ACTION_GET_VALUE ? "SANE_ACTION_GET_VALUE" : "SANE_ACTION_SET_VALUE");
    const StatusCode status = Control(s, option, action, value, info);
    // Setting one option can change the capabilities of others, so the whole shown table is
    // rebuilt after a set, even one that failed. A plain read skips this.
    if (s != nullptr && action != SANE_ACTION_GET_VALUE) RefreshShownOptions(s);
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
        // Millimetres become whole pixels by truncation: 210 mm at 300 dpi is 2480.3 and gives
        // 2480. Each edge is converted by itself and the size is the difference of the two.
        auto pixels = [res](double mm) { return static_cast<long>(mm * res / 25.4); };
        d.tlx = pixels(OptionMm(s, OPT_TL_X));
        d.tly = pixels(OptionMm(s, OPT_TL_Y));
        d.brx = pixels(OptionMm(s, OPT_BR_X));
        d.bry = pixels(OptionMm(s, OPT_BR_Y));
        // An inverted area has no pixels (the scan start refuses it).
        const long lines = d.bry - d.tly - d.line_difference;
        const long extent = d.brx - d.tlx;
        // The pixel multiple of what the device will scan (a black-and-white page is scanned gray).
        InitMultiStreamInternalMode(s);
        const uint8_t boundary = get_pixel_boundary(s);
        // A boundary of 0 is taken as 1, since the next line divides by it. The width is then
        // rounded down: an extent of 2483 with a boundary of 8 gives 2480.
        const long bound = boundary == 0 ? 1 : boundary;
        const long width = extent > 0 ? extent / bound * bound : 0;
        SANE_Parameters p{};
        // One frame carries the whole page, in colour too, where three interleaved bytes make a
        // pixel.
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
            // With automatic colour detection the result is not known beforehand, so the page is
            // announced as colour.
            case HV_AUTO_DETECTION:
                p.format = SANE_FRAME_RGB;
                p.depth = 8;
                p.bytes_per_line = static_cast<SANE_Int>(3 * width);
                break;
            case HV_THRESHOLDED:
                p.format = SANE_FRAME_GRAY;
                p.depth = 1;
                // Eight pixels share a byte and a partly filled last byte counts in full: 2481
                // pixels take 311 bytes.
                p.bytes_per_line = static_cast<SANE_Int>((width + 7) / 8);
                break;
            default:
                DBG(1, "sane_get_parameters : Invalid Mode = %d\n", s->c_mode);
                status = SANE_STATUS_INVAL;
                break;
        }
        // Reached only for a known mode, so an unknown one keeps the earlier parameters. During a
        // scan this block is skipped and the caller receives params_after_ip as it stands.
        if (status == SANE_STATUS_GOOD) s->params = s->params_after_ip = p;
    }
    if (status == SANE_STATUS_GOOD && out != nullptr) *out = s->params_after_ip;
    DBG(2, "<=sane_get_parameters(), status = %s\n", get_error_string(status));
    return status;
}
