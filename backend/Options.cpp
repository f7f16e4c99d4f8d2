/*
 * Builds the option table of an opened scanner and derives from it the descriptors that frontends
 * see. InitSANEOptions clears the handle's table, then OptionTable fills it group by group through
 * OptionBuilder, using ranges kept in the device record and facts read once from the driver. The
 * working descriptors in s->opt carry the capability bits that the change rules switch;
 * RefreshShownOptions copies them to s->shown with the adjustments of ShownCapabilities, and
 * GetOptionDescriptor hands out pointers into that copy. A change to s->opt therefore becomes
 * visible only after a refresh. String values are heap copies owned by the handle, which
 * FreeOptionValues releases.
 */
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Backend.h"
#include "DriverOps.h"
#include "OptionRules.h"

// Loops over these lists, such as ListIndex, stop at the null entry, so a list without it would be
// read past its end.
#define LIST_END nullptr
const SANE_String_Const gBGProcessModeSettingType1_list[] = {"Auto", "Moire", LIST_END};
// "Auto" is entry 1 here but entry 0 in the list above. ApplyOption therefore compares the text
// under the active process instead of using an index.
const SANE_String_Const gBGProcessModeSettingType2_list[] = {"White", "Auto", LIST_END};
const SANE_String_Const gColorDropout_list[] = {"No color dropout", "Red", "Green", "Blue", LIST_END};
// The order is tied to the kColor table in MultistreamListMode, which turns the position into a
// mode.
const SANE_String_Const gColorMultistream_list[] = {"No Multi-Stream", "Color + Gray", "Color + BW",
                                                    "Color + Gray + BW", LIST_END};
const SANE_String_Const gGrayMultistream_list[] = {"No Multi-Stream", "Gray + BW", LIST_END};

namespace {

const SANE_String_Const gRotate_list[] = {"None", "90", "180", "270", "Auto Orientation", LIST_END};
// Without orientation detection in the device or the image library.
const SANE_String_Const gFixedRotate_list[] = {"None", "90", "180", "270", LIST_END};
const SANE_String_Const gAOMode_list[] = {"Quick", "Full text", "Complexity", LIST_END};
const SANE_String_Const gBgColor_list[] = {"No processing", "Black", "White", LIST_END};
const SANE_String_Const gBGProcessMode_list[] = {"None", "Smooth", "Removal", LIST_END};
const SANE_String_Const gGrayImageMode_list[] = {"Document", "Photo", "Normal", LIST_END};
// The position is the mode number: AddCacheMode writes 2 for its default, "Memory Size".
const SANE_String_Const gCacheMode_list[] = {"None", "Page Number", "Memory Size", LIST_END};
const SANE_String_Const gAutoColorNonColorMode_list[] = {"BW", "Gray", LIST_END};
const SANE_String_Const gAutoColorMode_list[] = {"Normal", "Ignore Paper Color", LIST_END};
const SANE_String_Const gSplitImageMode_list[] = {"None", "Horizontal", "Vertical", LIST_END};
const SANE_String_Const gAutoScanSourceSetting_list[] = {"ADF Duplex", "ADF Front", LIST_END};
// BuildBinarizationList relies on these positions: 0 and 1 are the threshold methods, 2 to 9 the
// eight halftones and 10 the diffusion.
const SANE_String_Const gBinarization_list[] = {
    "Dynamic Threshold", "Fixed Processing", "Halftone 1", "Halftone 2", "Halftone 3", "Halftone 4",
    "Halftone 5",        "Halftone 6",       "Halftone 7", "Halftone 8", "Diffusion",  LIST_END};
// The binarization list of the opened device: a view into gBinarization_list.
SANE_String_Const gDeviceBinarization_list[12] = {};

// The limits are percentages in 16.16 fixed point, with a step of one percent.
const SANE_Range kBrightnessRange = {SANE_FIX(-100), SANE_FIX(100), SANE_FIX(1)};
const SANE_Range kGammaRange = {0, 255, 0};
const SANE_Range kBlankPageRange = {0, 100, 1};
// 25.4 times 65536 is 1664614.4, and the fraction is dropped.
constexpr SANE_Word kInch = 1664614;  // 25.4 mm in fixed point
// Fixed-point ranges take any value between their ends: a step of 655 (about 0.01 mm) or 6553 (about
// 0.1 s) divides none of their spans, and a range must hold its own maximum.
constexpr SANE_Word kAnyStep = 0;
// A black dot alone in its rectangle is a speck: the default removes it (0 would remove nothing).
constexpr SANE_Word kDespeckleDots = 1;

constexpr SANE_Int S = SANE_CAP_SOFT_SELECT;
constexpr SANE_Int D = SANE_CAP_SOFT_DETECT;
constexpr SANE_Int A = SANE_CAP_ADVANCED;
constexpr SANE_Int I = SANE_CAP_INACTIVE;

SANE_Range MakeRange(SANE_Word min, SANE_Word max, SANE_Word quant) {
    return SANE_Range{min, max, quant};
}

// Copies the two threshold entries, as many halftones as the device has and the diffusion entry
// into the shared list. The text pointers are reused, not duplicated.
void BuildBinarizationList(int halftones) {
    int n = 0;
    gDeviceBinarization_list[n++] = gBinarization_list[0];
    gDeviceBinarization_list[n++] = gBinarization_list[1];
    // Clamped to the eight halftones that exist. With 3 the list has 2 + 3 + 1 = 6 entries; with 8
    // it has 11, and the terminator takes the last of the 12 places.
    const int count = halftones < 0 ? 0 : (halftones > 8 ? 8 : halftones);
    for (int i = 0; i < count; ++i) gDeviceBinarization_list[n++] = gBinarization_list[2 + i];
    // Diffusion follows the last halftone offered, so its index depends on the device: 5 with
    // three halftones, 10 with eight.
    gDeviceBinarization_list[n++] = gBinarization_list[10];
    gDeviceBinarization_list[n] = nullptr;
}

// Writes descriptor and starting value for one option number at a time and returns the descriptor,
// so the caller can replace the description or other fields. Names, lists and ranges are stored as
// pointers and must live as long as the table. Fields that a method does not set rely on
// InitSANEOptions having zeroed them.
class OptionBuilder {
  public:
    explicit OptionBuilder(Halvyne_Scanner* s) : s_(s) {}

    // A group is a heading without name or value. The size of 0 and the group type let
    // GetOptionValue return at once without touching the caller's buffer.
    SANE_Option_Descriptor& Group(int i, const char* title, SANE_Int cap) {
        SANE_Option_Descriptor& o = s_->opt[i];
        o.name = nullptr;
        o.title = title;
        o.desc = "";
        o.type = SANE_TYPE_GROUP;
        o.size = 0;
        o.cap = cap;
        o.constraint_type = SANE_CONSTRAINT_NONE;
        return o;
    }

    SANE_Option_Descriptor& Word(int i, const char* name, const char* title, SANE_Value_Type type,
                                 SANE_Unit unit, const SANE_Range* range, SANE_Word value, SANE_Int cap) {
        SANE_Option_Descriptor& o = Named(i, name, title, type, unit, cap);
        o.size = sizeof(SANE_Word);
        // Without a range the option has no constraint, as for booleans, the counters and the
        // option count. With one, only its address is kept, so a later change to the range takes
        // effect without rebuilding the descriptor.
        if (range != nullptr) {
            o.constraint_type = SANE_CONSTRAINT_RANGE;
            o.constraint.range = range;
        }
        s_->val[i].w = value;
        return o;
    }

    SANE_Option_Descriptor& Bool(int i, const char* name, const char* title, SANE_Bool value, SANE_Int cap) {
        return Word(i, name, title, SANE_TYPE_BOOL, SANE_UNIT_NONE, nullptr, value, cap);
    }

    SANE_Option_Descriptor& String(int i, const char* name, const char* title, const SANE_String_Const* list,
                                   const char* value, SANE_Int cap) {
        SANE_Option_Descriptor& o = Named(i, name, title, SANE_TYPE_STRING, SANE_UNIT_NONE, cap);
        // The size has to fit the longest entry, because GetOptionValue writes that many bytes and
        // SetOptionValue allocates by it.
        o.size = static_cast<SANE_Int>(max_string_size(list));
        o.constraint_type = SANE_CONSTRAINT_STRING_LIST;
        o.constraint.string_list = list;
        // The value must be a heap copy, since SetOptionValue and FreeOptionValues free it. A null
        // starting value, such as the first source of an empty list, becomes an empty text.
        s_->val[i].s = strdup(value != nullptr ? value : "");
        return o;
    }

    SANE_Option_Descriptor& Button(int i, const char* name, const char* title, SANE_Int cap) {
        SANE_Option_Descriptor& o = Named(i, name, title, SANE_TYPE_BUTTON, SANE_UNIT_NONE, cap);
        o.size = 0;
        return o;
    }

    SANE_Option_Descriptor& Gamma(int i, const char* name, const char* title, int table, const char* desc) {
        SANE_Option_Descriptor& o = Named(i, name, title, SANE_TYPE_INT, SANE_UNIT_NONE, S | D);
        o.desc = desc;
        o.size = 256 * sizeof(SANE_Word);
        o.constraint_type = SANE_CONSTRAINT_RANGE;
        o.constraint.range = &kGammaRange;
        // The value points at a row of the handle's gamma_table, so setting the option writes
        // straight into the table the handle keeps. The type is integer, not string, so
        // FreeOptionValues does not try to free this memory.
        s_->val[i].wa = s_->gamma_table[table];
        return o;
    }

  private:
    // Sets the fields common to the named options. The description starts as the title, and
    // callers with something longer overwrite it through the returned reference.
    SANE_Option_Descriptor& Named(int i, const char* name, const char* title, SANE_Value_Type type,
                                  SANE_Unit unit, SANE_Int cap) {
        SANE_Option_Descriptor& o = s_->opt[i];
        o.name = name;
        o.title = title;
        o.desc = title;
        o.type = type;
        o.unit = unit;
        o.cap = cap;
        o.constraint_type = SANE_CONSTRAINT_NONE;
        return o;
    }

    Halvyne_Scanner* s_;
};

// source_list and source_list_num run in parallel. The search ends at the null name or after six
// entries, whichever comes first.
bool HasAutomaticSource(const Halvyne_Device* dev) {
    for (int i = 0; i < 6 && dev->source_list[i] != nullptr; ++i) {
        if (dev->source_list_num[i] == HV_AUTOMATIC) return true;
    }
    return false;
}

}  // namespace

DeviceLimits GetDeviceLimits(const Halvyne_Scanner* s) {
    return Driver().Limits(s);
}

// For the automatic source, width and length are each the larger of the two, taken separately. A
// feeder of 2600 by 3300 with a flatbed of 2550 by 4200 gives 2600 by 4200, a size that neither
// has alone.
void SourceMaxSize(const DeviceLimits& d, source_mode source, uint32_t* width, uint32_t* length) {
    if (source == HV_NORMAL) {
        *width = d.flatbedWidth;
        *length = d.flatbedLength;
    } else if (source == HV_AUTOMATIC) {
        *width = d.adfWidth > d.flatbedWidth ? d.adfWidth : d.flatbedWidth;
        *length = d.adfLength > d.flatbedLength ? d.adfLength : d.flatbedLength;
    } else {
        *width = d.adfWidth;
        *length = d.adfLength;
    }
}

SANE_Word LengthToFixedMm(uint32_t length, uint32_t base) {
    // A base of 0 would divide by zero, so it yields a length of 0. Normally 4200 units at base
    // 300 are 355.6 mm, which is 23304601.6 in fixed point and is stored as 23304602.
    if (base == 0) return 0;
    // Rounded: a frontend that rounds the length it shows (355.6 mm) to fixed point asks for this very
    // value, not one above the range.
    return static_cast<SANE_Word>(std::lround(static_cast<double>(length) * 25.4 / base * 65536.0));
}

// The four geometry options point at these two ranges, so their limits follow as soon as the
// ranges are rewritten. The values already chosen are not adjusted here, and source_mode must be
// set before the call.
void InitGeometryRanges(Halvyne_Scanner* s) {
    const DeviceLimits d = GetDeviceLimits(s);
    uint32_t w = 0;
    uint32_t l = 0;
    SourceMaxSize(d, s->source_mode, &w, &l);
    s->hw->x_range = SANE_Range{0, LengthToFixedMm(w, d.base), kAnyStep};
    s->hw->y_range = SANE_Range{0, LengthToFixedMm(l, d.base), kAnyStep};
}

// Free pages times the page size, calculated in 64 bits: 524288 pages of 4096 bytes are 2048 MiB.
SANE_Word AvailableMemoryMiB() {
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure. The floor of 1 keeps the cache size range, which starts at 1,
    // from ending below its start.
    if (pages <= 0 || pageSize <= 0) return 1;
    const long long mib = static_cast<long long>(pages) * pageSize / 1048576;
    if (mib < 1) return 1;
    return mib > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<SANE_Word>(mib);
}

// Only string options own heap memory. The types are read from s->opt, so this has to run before
// the table is cleared, and the pointers are set to null so that a second call frees nothing
// twice.
void FreeOptionValues(Halvyne_Scanner* s) {
    for (int i = 0; i < NUM_OPTIONS; ++i) {
        if (s->opt[i].type == SANE_TYPE_STRING) {
            std::free(s->val[i].s);
            s->val[i].s = nullptr;
        }
    }
}

namespace {

// The option table of an opened scanner: descriptors and starting values group by group in the order of
// the option numbers, then the rules that tie options together at their defaults.
class OptionTable {
  public:
    // The driver's facts are read once here, so the groups below work from the same snapshot. The
    // members are declared in the order they are initialized, and facts_ needs the handle.
    explicit OptionTable(Halvyne_Scanner* s) : s_(s), dev_(s->hw), facts_(Driver().Facts(s)), b_(s) {}

    // The order matters at both ends. Ranges, source and binarization list come first because
    // later groups read their limits, entries or string sizes, and the starting rules come last
    // because they change options that must already exist.
    void Build() {
        SetDeviceRanges();
        StartModeAndSource();
        AddOptionCount();
        AddScanMode();
        AddGeometry();
        AddMultifeedDetection();
        AddPowerManagement();
        AddEnhancement();
        AddScannerInformation();
        AddImageProcessing();
        AddBackground();
        AddDocumentType();
        AddCacheMode();
        AddExtraScanSettings();
        AddFeeding();
        AddMultistream();
        AddAutoColorDetection();
        AddScanSourceSetting();
        AddDeviceStatus();
        ForgetEarlierSession();
        ApplyStartingRules();
    }

  private:
    void SetDeviceRanges() {
        dev_->dpi_range = MakeRange(75, 600, 1);
        dev_->powersavingtime_range = MakeRange(1, 240, 1);
        // An empty range for now; the length option that uses it starts inactive.
        dev_->additional_length_detection_range = MakeRange(0, 0, kAnyStep);
        // A positive adjustment adds pixels, as the descriptions say, also on a device without overscan.
        dev_->crop_adj_top_range = MakeRange(-kInch, std::max(dev_->overscan_top_range.max, kInch), kAnyStep);
        dev_->crop_adj_bottom_range =
            MakeRange(-kInch, std::max(dev_->overscan_bottom_range.max, kInch), kAnyStep);
        dev_->crop_adj_left_range = MakeRange(-kInch, kInch, kAnyStep);
        dev_->crop_adj_right_range = MakeRange(-kInch, kInch, kAnyStep);
        dev_->binarization_setting_1_range = MakeRange(1, 30, 1);
        dev_->despeckle_ratio_range = MakeRange(1, 30, 1);
        // The rectangle has a side of twice the ratio plus one. For the starting ratio of 1 that
        // is 3 by 3, so at most 9 - 1 = 8 dots can be chosen.
        dev_->despeckle_dots_range = MakeRange(0, (2 * 1 + 1) * (2 * 1 + 1) - 1, 1);
        // The upper limit is the memory available when the scanner is opened.
        dev_->cache_mode_setting_2_range = MakeRange(1, AvailableMemoryMiB(), 1);
        // In fixed point these are 0.5 and 5 seconds.
        dev_->prefeed_time_range = MakeRange(32768, 327680, kAnyStep);
        dev_->bg_process_sensitivity_range = MakeRange(0, 4, 1);
        dev_->auto_color_sensitivity_range = MakeRange(1, 99, 1);
    }

    // Colour from the first source, whose sizes bound the geometry.
    void StartModeAndSource() {
        // Has to agree with the "Color" default of the mode option, because the mode handler is
        // not run while the table is built.
        s_->c_mode = HV_TRUECOLOR;
        s_->source_mode = dev_->source_list[0] != nullptr ? dev_->source_list_num[0] : HV_NORMAL;
        // Must follow the choice of source, and must precede AddGeometry, which takes the range
        // maxima as its starting values.
        InitGeometryRanges(s_);
        BuildBinarizationList(static_cast<int>(facts_.halftones));
    }

    void AddOptionCount() {
        // Carries only D: the count can be read but not set, and ShownCapabilities knows it as a
        // value the device side provides.
        b_.Word(OPT_NUM_OPTS, "", "Number of options", SANE_TYPE_INT, SANE_UNIT_NONE, nullptr, NUM_OPTIONS, D)
            .desc = "";
    }

    void AddScanMode() {
        b_.Group(OPT_MODE_GROUP, "Scan mode", 0);
        b_.String(OPT_MODE, "mode", "Scan mode", dev_->color_list, "Color", S | D).desc =
            "Selects the scan mode (e.g., lineart, monochrome, or color).";
        b_.Word(OPT_RESOLUTION, "resolution", "Scan resolution", SANE_TYPE_INT, SANE_UNIT_DPI,
                &dev_->dpi_range, 300, S | D)
            .desc = "Sets the resolution of the scanned image.";
        b_.Bool(OPT_PREVIEW, "preview", "Preview", SANE_FALSE, S | D).desc =
            "Request a preview-quality scan.";
        // The first entry of the list is the default, matching the source_mode that
        // StartModeAndSource has just taken from the same position.
        b_.String(OPT_SOURCE, "source", "Scan source", dev_->source_list, dev_->source_list[0], S | D).desc =
            "Selects the scan source (such as a document-feeder).";
    }

    void AddGeometry() {
        b_.Group(OPT_GEOMETRY_GROUP, "Geometry", 0);
        b_.Word(OPT_TL_X, "tl-x", "Top-left x", SANE_TYPE_FIXED, SANE_UNIT_MM, &dev_->x_range, 0, S | D)
            .desc = "Top-left x position of scan area.";
        b_.Word(OPT_TL_Y, "tl-y", "Top-left y", SANE_TYPE_FIXED, SANE_UNIT_MM, &dev_->y_range, 0, S | D)
            .desc = "Top-left y position of scan area.";
        // The right and bottom edges start at the maximum, so the default area is the full size of
        // the first source.
        b_.Word(OPT_BR_X, "br-x", "Bottom-right x", SANE_TYPE_FIXED, SANE_UNIT_MM, &dev_->x_range,
                dev_->x_range.max, S | D)
            .desc = "Bottom-right x position of scan area.";
        b_.Word(OPT_BR_Y, "br-y", "Bottom-right y", SANE_TYPE_FIXED, SANE_UNIT_MM, &dev_->y_range,
                dev_->y_range.max, S | D)
            .desc = "Bottom-right y position of scan area.";
        b_.Bool(OPT_CENTER_ALIGNMENT, "center-alignment", "Center Alignment", SANE_TRUE, S | D);
        // An unsupported function stays in the table and is only marked inactive, so option
        // numbers are the same for each device.
        b_.Bool(OPT_LONG_PAPER_SCAN, "long-paper-scan", "Enable long paper scan", SANE_FALSE,
                s_->bSupportLongPageScan ? S | D : S | D | I);
    }

    void AddMultifeedDetection() {
        b_.Group(OPT_MULTIFEED_GROUP, "MultiFeed Detection", A);
        b_.String(OPT_ULTRASONIC, "ultrasonic", "Ultrasonic Detection", dev_->ultrasonic_status_list,
                  "Disable", S | D | A)
            .desc = "Use ultrasonic sensor to detect multifeed";
        b_.String(OPT_ADDITIONAL_LENGTH_DETECTION, "additional-length-detection",
                  "Additional Length Detection", dev_->additional_length_detection_status_list, "Disable",
                  S | D | A);
        // Inactive at first, in keeping with the "Disable" default of the detection above.
        b_.Word(OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH, "additional-length-detection-length",
                "Additional Length Detection Length", SANE_TYPE_FIXED, SANE_UNIT_NONE,
                &dev_->additional_length_detection_range, 0, S | D | A | I);
    }

    // The timers the device holds; the power-off range starts at the power-saving time.
    void AddPowerManagement() {
        const uint32_t savingTime = facts_.powerSavingTime;
        const uint32_t offTime = facts_.powerOffTime;
        // A stored time of 0 means the timer is off. The option then shows "Disable", and its time
        // is inactive with a fallback value.
        const bool savingOn = s_->bSupportPowerSaving && savingTime != 0;
        const bool offOn = s_->bSupportPoweroff && offTime != 0;
        b_.Group(OPT_POWERMANAGEMENT_GROUP, "Power Management", 0);
        b_.String(OPT_POWERSAVING, "powersaving", "Power Saving", dev_->powersaving_status_list,
                  savingOn ? "Enable" : "Disable", S | D)
            .desc = "Enable/Disable Power Saving Function";
        b_.Word(OPT_POWERSAVING_TIME, "powersaving-time", "Power Saving Time [minute]", SANE_TYPE_INT,
                SANE_UNIT_NONE, &dev_->powersavingtime_range,
                savingOn ? static_cast<SANE_Word>(savingTime) : 15, savingOn ? S | D : S | D | I)
            .desc = "Power Saving Time";
        // Reads the saving time just stored, so this must come after that option. With the
        // fallback of 15 minutes the power-off time runs from 15 to 480, and a power-off earlier
        // than power saving cannot be chosen.
        dev_->powerofftime_range = MakeRange(s_->val[OPT_POWERSAVING_TIME].w, 480, 1);
        b_.String(OPT_POWEROFF, "poweroff", "Power Off", dev_->poweroff_status_list,
                  offOn ? "Enable" : "Disable", S | D)
            .desc = "Enable/Disable Power Off Function";
        // The fallback of 240 equals the longest selectable saving time, so it lies inside the
        // range whichever saving time is selected.
        b_.Word(OPT_POWEROFF_TIME, "poweroff-time", "Power Off Time [minute]", SANE_TYPE_INT, SANE_UNIT_NONE,
                &dev_->powerofftime_range, offOn ? static_cast<SANE_Word>(offTime) : 240,
                offOn ? S | D : S | D | I)
            .desc = "Power Off Time";
    }

    void AddEnhancement() {
        b_.Group(OPT_ENHANCEMENT_GROUP, "Enhancement", 0);
        b_.Word(OPT_BRIGHTNESS, "brightness", "Brightness", SANE_TYPE_FIXED, SANE_UNIT_PERCENT,
                &kBrightnessRange, 0, S | D)
            .desc = "Controls the brightness of the acquired image.";
        b_.Word(OPT_CONTRAST, "contrast", "Contrast", SANE_TYPE_FIXED, SANE_UNIT_PERCENT, &kBrightnessRange,
                0, S | D)
            .desc = "Controls the contrast of the acquired image.";
        // Row 0 of the gamma table is the common intensity curve; rows 1 to 3 are red, green and
        // blue.
        b_.Gamma(
            OPT_GAMMA_VECTOR, "gamma-table", "Image intensity", 0,
            "Gamma-correction table.  In color mode this option equally affects the red, green, and blue "
            "channels "
            "simultaneously (i.e., it is an intensity gamma table).");
        b_.Gamma(OPT_GAMMA_VECTOR_R, "red-gamma-table", "Red intensity", 1,
                 "Gamma-correction table for the red band.");
        b_.Gamma(OPT_GAMMA_VECTOR_G, "green-gamma-table", "Green intensity", 2,
                 "Gamma-correction table for the green band.");
        b_.Gamma(OPT_GAMMA_VECTOR_B, "blue-gamma-table", "Blue intensity", 3,
                 "Gamma-correction table for the blue band.");
    }

    // The serial number and the counters, each counter with its reset button; a counter the device does
    // not know is inactive.
    void AddScannerInformation() {
        b_.Group(OPT_SCANNER_INFO_GROUP, "Scanner Information", 0);
        char serial[24] = {};
        // At most 23 of the 24 bytes are copied, so the last one stays zero and ends the text even
        // when the serial number fills the field.
        std::memcpy(serial, facts_.serial, 23);
        SANE_Option_Descriptor& sn =
            b_.String(OPT_SCANNER_SN, "serial-number", "Serial Number", nullptr, serial, D);
        // There is no list to measure, so the size is given here and the list constraint that
        // String has set is removed again.
        sn.size = 24;
        sn.constraint_type = SANE_CONSTRAINT_NONE;
        // Pairs a counter with its reset button so that both can be created with the same
        // activity. hvOnly marks counters that exist only where the device reports roller details.
        struct Counter {
            int value, reset;
            const char *name, *title, *resetName, *resetTitle;
            uint32_t count;
            bool hvOnly;
        };
        const Counter counters[] = {
            {OPT_PADSCAN_COUNT, OPT_RESET_PADSCAN_COUNT, "padscan-count", "Pad scan count",
             "reset-padscan-count", "Reset pad scan count", facts_.padScanCount, false},
            {OPT_ROLLER_COUNT, OPT_RESET_ROLLER_COUNT, "roller-count", "Roller count", "reset-roller-count",
             "Reset roller count", facts_.rollerCount, false},
            {OPT_REVERSE_ROLLER_COUNT, OPT_RESET_REVERSE_ROLLER_COUNT, "reverse-roller-count",
             "Reverse roller count", "reset-reverse-roller-count", "Reset reverse roller count",
             facts_.reverseRollerCount, true},
            {OPT_PICKUP_ROLLER_COUNT, OPT_RESET_PICKUP_ROLLER_COUNT, "pickup-roller-count",
             "Pickup roller count", "reset-pickup-roller-count", "Reset pickup roller count",
             facts_.pickupRollerCount, true},
        };
        for (const Counter& c : counters) {
            // A counter needs two things to be active: a device that has it and a count the driver
            // accepts as known. The counter gets no soft-select bit, while its button does.
            const bool known = (facts_.rollerDetail || !c.hvOnly) && Driver().CounterKnown(c.count);
            b_.Word(c.value, c.name, c.title, SANE_TYPE_INT, SANE_UNIT_NONE, nullptr,
                    static_cast<SANE_Word>(c.count), known ? D : D | I);
            b_.Button(c.reset, c.resetName, c.resetTitle, known ? S | D : S | D | I);
        }
    }

    void AddImageProcessing() {
        b_.Group(OPT_IMAGE_PROCESS_GROUP, "Image Processing", A);
        AddCropAndRotation();
        AddPageCleanup();
    }

    void AddCropAndRotation() {
        b_.Bool(OPT_AUTO_CROP_DESKEW, "autocropdeskew", "AutoCropDeskew", SANE_FALSE, S | D | A).desc =
            "Will enable automatic crop and deskew";
        // The four margin adjustments start inactive and not settable, because automatic cropping
        // is off.
        b_.Word(OPT_AUTO_CROP_DESKEW_ADJ_TOP, "crop-adjust-top", "Autocrop adjust top", SANE_TYPE_FIXED,
                SANE_UNIT_MM, &dev_->crop_adj_top_range, 0, D | A | I)
            .desc = "Adjust the autocrop result for the leading edge. A positive value adds more pixels.";
        b_.Word(OPT_AUTO_CROP_DESKEW_ADJ_BOTTOM, "crop-adjust-bottom", "Autocrop adjust bottom",
                SANE_TYPE_FIXED, SANE_UNIT_MM, &dev_->crop_adj_bottom_range, 0, D | A | I)
            .desc = "Adjust the autocrop result for the bottom side. A positive value adds more pixels.";
        b_.Word(OPT_AUTO_CROP_DESKEW_ADJ_LEFT, "crop-adjust-left", "Autocrop adjust left", SANE_TYPE_FIXED,
                SANE_UNIT_MM, &dev_->crop_adj_left_range, 0, D | A | I)
            .desc = "Adjust the autocrop result for the left side. A positive value adds more pixels.";
        b_.Word(OPT_AUTO_CROP_DESKEW_ADJ_RIGHT, "crop-adjust-right", "Autocrop adjust right", SANE_TYPE_FIXED,
                SANE_UNIT_MM, &dev_->crop_adj_right_range, 0, D | A | I)
            .desc = "Adjust the autocrop result for the right side. A positive value adds more pixels.";
        // Either the device or the image library can supply orientation detection. Without both,
        // the shorter list is offered, so "Auto Orientation" fails the value check and cannot be
        // chosen. The library's function pointers must be loaded before the table is built.
        const bool orientation = s_->hw_ability.AutoOrientation || g_Lm.AutoOrientation != nullptr;
        b_.String(OPT_ROTATION, "rotate", "Rotate", orientation ? gRotate_list : gFixedRotate_list, "None",
                  S | D | A)
            .desc = "Will enable rotation.";
        // Becomes active when the rotation option is set to "Auto Orientation"; ApplyOption
        // switches it.
        b_.String(OPT_AUTO_ORIENTATION_MODE, "auto-orientation-mode", "Auto Orientation Mode", gAOMode_list,
                  "Quick", S | D | A | I);
    }

    void AddPageCleanup() {
        b_.Bool(OPT_PUNCH_HOLE_REMOVAL, "punch-hole-removal", "Punch Hole Removal", SANE_FALSE, S | D | A)
            .desc = "Will enable Punch Hole Removal";
        b_.Bool(OPT_BLANKPAGE_REMOVAL, "blank-page-removal", "Blank Page Removal", SANE_FALSE, S | D | A)
            .desc = "Will enable Blank Page Removal";
        b_.Word(OPT_BLANKPAGE_REMOVAL_THRESHOLD, "blank-page-threshold", "Blank Page Threshold",
                SANE_TYPE_INT, SANE_UNIT_PERCENT, &kBlankPageRange, 50, S | D | A)
            .desc = "Used to tune how much data can be seen before a page is considered not blank";
        // Without S the option cannot be set at the start, where the mode is colour. Frontends see
        // it as inactive until a rule adds the bit. The advanced dropout and the despeckle options
        // start in the same way.
        b_.String(OPT_COLORDROPOUT, "color-dropout", "Color Dropout", gColorDropout_list, "No color dropout",
                  D | A)
            .desc = "Select a color to dropout. Only valid for Grayscale and Bitonal output.";
        b_.Bool(OPT_ADV_COLORDROPOUT, "adv-color-dropout", "Advanced Color Dropout", SANE_FALSE, D | A).desc =
            "Will enable Advanced Color Dropout";
        b_.Bool(OPT_DESPECKLE, "despeckle", "Despeckle", SANE_FALSE, D | A).desc =
            "Will enable bitonal image despeckling";
        b_.Word(OPT_DESPECKLE_RATIO, "despeckle-ratio", "Despeckle Rectangle Size", SANE_TYPE_INT,
                SANE_UNIT_NONE, &dev_->despeckle_ratio_range, 1, D | A)
            .desc = "The size of a rectangle used to determine if there is noise";
        // The range allows 0 to 8 dots, matching the starting rectangle size of 1 set just above.
        b_.Word(OPT_DESPECKLE_DOTSNUMBER, "despeckle-dotsnumber", "Despeckle Dot Threshold", SANE_TYPE_INT,
                SANE_UNIT_NONE, &dev_->despeckle_dots_range, kDespeckleDots, D | A)
            .desc = "The threshold to determine if points are noise or not";
        b_.Bool(OPT_INVERT, "invert", "Invert", SANE_FALSE, S | D | A).desc = "Will enable invert image.";
        b_.Bool(OPT_DESCREEN, "descreen", "Descreen", SANE_FALSE, S | D | A).desc =
            "Will enable descreen image.";
        b_.String(OPT_BG_COLOR_SETTING, "bg-color-setting", "Background Color Setting", gBgColor_list,
                  "No processing", S | D | A);
        b_.String(OPT_SPLIT_IMAGE, "split-image", "Split Image", gSplitImageMode_list, "None", S | D | A);
        b_.Bool(OPT_EDGE_CLEANUP, "edge-cleanup", "Edge Cleanup", SANE_FALSE, S | D | A).desc =
            "Will enable edge cleanup image.";
    }

    void AddBackground() {
        b_.Group(OPT_BG_PROCESS_GROUP, "Background setting", A);
        b_.String(OPT_BG_PROCESS, "background-processing", "Background processing", gBGProcessMode_list,
                  "None", S | D | A);
        b_.Word(OPT_BG_PROCESS_SENSITIVITY, "background-processing-sensitivity", "Sensitivity", SANE_TYPE_INT,
                SANE_UNIT_NONE, &dev_->bg_process_sensitivity_range, 0, S | D | A);
        // Starts with the list for smoothing, although the process itself is "None". The starting
        // rules then run the background handler for that default.
        b_.String(OPT_BG_PROCESS_SETTING, "background-processing-setting", "Mode",
                  gBGProcessModeSettingType1_list, "Auto", S | D | A);
    }

    void AddDocumentType() {
        b_.Group(OPT_DOCUMENT_TYPE_GROUP, "Document Type", 0);
        b_.String(OPT_GRAY_TYPE, "gray-doc-type", "Grayscale", gGrayImageMode_list, "Document", D).desc =
            "Select the mode of gray image";
        // Uses the list cut to this device. It has to be filled beforehand, because String
        // measures its entries to find the option's size.
        b_.String(OPT_BINARIZATION, "binarization", "Binarization", gDeviceBinarization_list,
                  "Dynamic Threshold", D)
            .desc = "Select the mode of binarization";
        b_.Word(OPT_BINARIZATION_SETTING_1, "binarization-value", "Sensitivity", SANE_TYPE_INT,
                SANE_UNIT_NONE, &dev_->binarization_setting_1_range, 20, D);
    }

    void AddCacheMode() {
        b_.Group(OPT_CACHE_MODE_GROUP, "Cache Mode", A);
        b_.String(OPT_CACHE_MODE, "cachemode", "Mode", gCacheMode_list, "Memory Size", S | D | A).desc =
            "Select the Cache Mode";
        // The record is set directly to the position of "Memory Size", since the cache mode
        // handler does not run during the build.
        s_->adv_setting.CacheMode.Mode = 2;
        b_.Bool(OPT_CACHE_MODE_SETTING_1, "cachemode-use-default", "Default", SANE_TRUE, S | D | A);
        // Not settable while the default size is in use, which is how the option above it starts.
        b_.Word(OPT_CACHE_MODE_SETTING_2, "cachemode-value", "Memory Size", SANE_TYPE_INT, SANE_UNIT_NONE,
                &dev_->cache_mode_setting_2_range, 1, D | A)
            .desc = "Memory Size (MB)";
    }

    void AddExtraScanSettings() {
        b_.Group(OPT_EXTRA_SCAN_SETTING_GROUP, "Extra Scan Settings", 0);
        // The eject button and the stop-eject switch depend on the same device feature, so they
        // are active or inactive together.
        const bool stopEject = facts_.stopEject;
        b_.Bool(OPT_EJECT_TO_OPPOSITE, "eject-paper-opposite-side", "Eject paper to opposite side",
                SANE_FALSE, facts_.ejectToOpposite ? S | D : S | D | I);
        b_.Bool(OPT_STOP_EJECT_AFTER_SCAN_LENGTH, "stop-eject-after-scan-length",
                "Stop eject paper after scan length", SANE_FALSE, stopEject ? S | D : S | D | I);
        b_.Button(OPT_EJECTPAPER, "eject-paper", "Eject paper", stopEject ? S | D : S | D | I);
    }

    void AddFeeding() {
        b_.Group(OPT_PREFEED_GROUP, "Feeding", 0);
        b_.Bool(OPT_PREFEED, "prefeed", "Pre-Feed", SANE_FALSE, facts_.prefeed ? S | D : S | D | I);
        // The starting 2 seconds lie within the range of 0.5 to 5.
        b_.Word(OPT_PREFEED_TIME, "prefeed-time", "Pre-Feed time (seconds)", SANE_TYPE_FIXED, SANE_UNIT_NONE,
                &dev_->prefeed_time_range, SANE_FIX(2.0), facts_.prefeed ? S | D : S | D | I)
            .desc = "Pre-Feed time";
    }

    void AddMultistream() {
        b_.Group(OPT_MULTISTREAM_GROUP, "Multi-Stream", A);
        b_.String(OPT_MULTISTREAM_LIST, "multistream-list", "Multistream List", gColorMultistream_list,
                  "No Multi-Stream", S | D | A);
        // Type 0 goes with the colour list given above. MultistreamListMode reads this field to
        // decide which list the option's text belongs to, so list and field must change together.
        s_->adv_setting.MultistreamColorType = 0;
        s_->adv_setting.MultistreamListMode = HV_MULTISTREAM_NONE;
    }

    // The front page's three options, then the back page's.
    void AddAutoColorDetection() {
        b_.Group(OPT_AUTO_COLOR_DETECTION_GROUP, "Auto Color Detection", 0);
        // Both pages get the same three options with the same defaults, so the loop needs only the
        // numbers, names and titles from here.
        struct Side {
            int nonColor, sensitivity, mode;
            const char *nonColorName, *nonColorTitle, *sensitivityName, *sensitivityTitle, *modeName,
                *modeTitle;
        };
        const Side sides[] = {
            {OPT_AUTO_COLOR_FRONT_NON_COLOR_OUTMODE, OPT_AUTO_COLOR_FRONT_SENSITIVITY,
             OPT_AUTO_COLOR_FRONT_MODE, "auto-color-front-noncolor-mode", "Front Page Non Color Output Mode",
             "auto-color-front-sensitivity", "Front Page Auto Color Sensitivity", "auto-color-front-mode",
             "Front Page Auto Color Mode"},
            {OPT_AUTO_COLOR_BACK_NON_COLOR_OUTMODE, OPT_AUTO_COLOR_BACK_SENSITIVITY, OPT_AUTO_COLOR_BACK_MODE,
             "auto-color-back-noncolor-mode", "Back Page Non Color Output Mode",
             "auto-color-back-sensitivity", "Back Page Auto Color Sensitivity", "auto-color-back-mode",
             "Back Page Auto Color Mode"},
        };
        for (const Side& side : sides) {
            b_.String(side.nonColor, side.nonColorName, side.nonColorTitle, gAutoColorNonColorMode_list, "BW",
                      D);
            // The sides' options carry only D, so they are shown as inactive until a rule makes
            // them settable.
            b_.Word(side.sensitivity, side.sensitivityName, side.sensitivityTitle, SANE_TYPE_INT,
                    SANE_UNIT_NONE, &dev_->auto_color_sensitivity_range, 37, D);
            b_.String(side.mode, side.modeName, side.modeTitle, gAutoColorMode_list, "Normal", D);
        }
    }

    void AddScanSourceSetting() {
        b_.Group(OPT_ADVANCED_SCAN_SOURCE_SETTING_GROUP, "Advanced Scan Source Setting", 0);
        // Depends on the device's source list: without an automatic source the option is present
        // but inactive.
        b_.String(OPT_AUTO_SCAN_SOURCE_SETTING, "auto-scan-source-setting", "Auto Scan Source Setting",
                  gAutoScanSourceSetting_list, "ADF Duplex", HasAutomaticSource(dev_) ? S | D : S | D | I);
    }

    void AddDeviceStatus() {
        b_.Group(OPT_DEVICE_STATUS_GROUP, "Device Status", A);
        SANE_Option_Descriptor& last =
            b_.String(OPT_LAST_DEVICE_STATUS, "last-device-status", "Last device status", nullptr, "", D | A);
        last.desc = "The driver's code and text of the last device event (read only).";
        // The starting text is empty and there is no list to measure, so the size must be given
        // for the longest status text. GetOptionValue replaces the value on each read.
        last.size = kDeviceStatusSize;
        last.constraint_type = SANE_CONSTRAINT_NONE;
        b_.Bool(OPT_DEVICE_STATUS_CODES, "device-status-codes", "Device status codes", SANE_FALSE, S | D | A)
            .desc = "Return the driver's codes of device events that have no SANE status unchanged.";
    }

    // The device status and the gamma tables a frontend set in an earlier session no longer apply.
    void ForgetEarlierSession() {
        // These flags belong to the process, not to the handle, so without the reset a newly
        // opened scanner would begin with what an earlier one left behind.
        g_bDeviceStatusCodes = 0;
        ClearLastDeviceStatus();
        g_bAPSetGamma = g_bAPSetRGBGamma = 0;
    }

    void ApplyStartingRules() {
        // The automatic-crop rule with option 40 off.
        for (int i = OPT_AUTO_CROP_DESKEW_ADJ_TOP; i <= OPT_AUTO_CROP_DESKEW_ADJ_RIGHT; ++i) {
            // The loop requires the four adjustment options to have consecutive numbers, from top
            // to right.
            SetOptionCap(s_->opt[i], I, true);
            SetOptionCap(s_->opt[i], S, false);
        }
        SetOptionCap(s_->opt[OPT_ADDITIONAL_LENGTH_DETECTION], S, true);
        SetOptionCap(s_->opt[OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH], S, true);
        SetOptionCap(s_->opt[OPT_BG_COLOR_SETTING], S, true);
        // Centering can be set only when the first source is something other than the flatbed. The
        // value stays true either way and is copied to the handle on the next line.
        SetOptionCap(s_->opt[OPT_CENTER_ALIGNMENT], S, s_->source_mode != HV_NORMAL);
        s_->bCenterAlignment = s_->val[OPT_CENTER_ALIGNMENT].w;
        s_->bEnableLongPage = 0;
        // The partners of options that are off at their defaults do not apply yet.
        OnBlankPageRemovalChange(s_);
        // The handlers read the stored values, so they can run only after the groups have been
        // added.
        OnBGProcessChange(s_);
        // Has to be the last step: frontends read s->shown, which would otherwise miss the
        // capability changes made above.
        RefreshShownOptions(s_);
    }

    Halvyne_Scanner* s_;
    Halvyne_Device* dev_;
    const DeviceFacts facts_;
    OptionBuilder b_;
};

}  // namespace

void InitSANEOptions(Halvyne_Scanner* s) {
    // Clears the tables without freeing, so strings from an earlier build must already have been
    // released with FreeOptionValues. The zeroed memory also provides the fields that
    // OptionBuilder leaves untouched.
    std::memset(s->opt, 0, sizeof s->opt);
    std::memset(s->val, 0, sizeof s->val);
    OptionTable(s).Build();
}

namespace {

// Whether the image-library operation an option stands for is missing from the library loaded.
bool ModuleMissing(int option) {
    // With no library loaded nothing counts as missing, and the options keep the capabilities from
    // the table. Only a loaded library that lacks an operation takes its options away.
    if (g_hLumetraLib == nullptr) return false;
    switch (option) {
        case OPT_PUNCH_HOLE_REMOVAL:
            return g_Lm.PunchHoleRemoval == nullptr;
        case OPT_EDGE_CLEANUP:
            return g_Lm.EdgeCleanup == nullptr;
        case OPT_ADV_COLORDROPOUT:
            // Either version of the advanced dropout is enough; the option goes away only when
            // both are absent.
            return g_Lm.AdvColorDrop == nullptr && g_Lm.AdvColorDrop2 == nullptr;
        case OPT_DESPECKLE:
        case OPT_DESPECKLE_RATIO:
        case OPT_DESPECKLE_DOTSNUMBER:
            return g_Lm.DoDespeckle == nullptr;
        case OPT_BG_PROCESS:
        case OPT_BG_PROCESS_SENSITIVITY:
        case OPT_BG_PROCESS_SETTING:
            return g_Lm.BackgroundProcess == nullptr;
        default:
            return false;
    }
}

}  // namespace

SANE_Int ShownCapabilities(const Halvyne_Scanner* s, int option) {
    // Read through the index, not a reference, so that the bounds sanitizer sees an index past the table.
    const SANE_Int cap = s->opt[option].cap;
    // A missing operation wins over the table's bits. Inactive is what makes Control refuse the
    // option; S is added so that it still looks like one a user could set in other circumstances.
    if (ModuleMissing(option)) return cap | S | I;
    const bool deviceSet = option == OPT_NUM_OPTS || option == OPT_SCANNER_SN ||
                           option == OPT_PADSCAN_COUNT || option == OPT_ROLLER_COUNT ||
                           option == OPT_REVERSE_ROLLER_COUNT || option == OPT_PICKUP_ROLLER_COUNT ||
                           option == OPT_LAST_DEVICE_STATUS;
    if (deviceSet || s->opt[option].type == SANE_TYPE_GROUP || (cap & S) != 0) return cap;
    // Not settable now: it does not apply, which frontends know as inactive.
    return cap | S | I;
}

const SANE_Option_Descriptor* GetOptionDescriptor(Halvyne_Scanner* s, SANE_Int option) {
    DBG(2, "=>sane_get_option_descriptor()\n");
    if (s == nullptr || option < 0 || option >= NUM_OPTIONS) {
        DBG(2, "<=sane_get_option_descriptor(), option = 0\n");
        return nullptr;
    }
    DBG(2, "<=sane_get_option_descriptor(), option = %d, name = %s\n", option,
        s->opt[option].name != nullptr ? s->opt[option].name : "(null)");
    // The pointer leads into the handle's own array, so it stays valid while the handle exists,
    // and later refreshes change the descriptor in place.
    return &s->shown[option];
}

void RefreshShownOptions(Halvyne_Scanner* s) {
    for (int i = 0; i < NUM_OPTIONS; ++i) {
        // The whole descriptor is copied, because rules may also replace a title, list or size.
        // The capability is then derived from s->opt rather than from the copy, so repeated
        // refreshes do not build up bits.
        s->shown[i] = s->opt[i];
        s->shown[i].cap = ShownCapabilities(s, i);
    }
}
