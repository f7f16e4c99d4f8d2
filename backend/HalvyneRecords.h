/* The backend's handle and device records, the enumerations they use and the process-wide values. */
#ifndef ORLIX_HALVYNE_RECORDS_H
#define ORLIX_HALVYNE_RECORDS_H

#include <pthread.h>
#include <sane/sane.h>

#include <cstdint>

#include "ClassicInterface.h"
#include "HVInterface.h"
#include "ServeTone.h"

/* HV_AUTO_DETECTION asks for the same images as HV_TRUECOLOR in InitMultiStreamInternalMode.
   HV_COLOR_MODE_LAST is no mode: it stays last so that its value, 4, is the number of modes. */
enum color_mode { HV_THRESHOLDED = 0, HV_GRAYSCALE, HV_TRUECOLOR, HV_AUTO_DETECTION, HV_COLOR_MODE_LAST };

/* HV_AUTOMATIC is a choice still to be made: GetActualSourceMode turns it into HV_NORMAL, HV_ADF
   or HV_ADF_DUPLEX. InitMultiStreamInternalMode takes everything but HV_ADF_REAR and HV_ADF_DUPLEX
   as front only. */
enum source_mode {
    HV_NORMAL = 0,
    HV_TRANSPARENT,
    HV_ADF,
    HV_ADF_REAR,
    HV_ADF_DUPLEX,
    HV_AUTOMATIC,
    HV_SOURCE_MODE_LAST
};

enum { HV_ROTATE_NONE = 0, HV_ROTATE_90, HV_ROTATE_180, HV_ROTATE_270, HV_ROTATE_AUTO };
enum { HV_AO_MODE_QUICK = 0, HV_AO_MODE_FULL_TEXT, HV_AO_MODE_COMPLEXITY };
enum { HV_BG_COLOR_NONE = 0, HV_BG_COLOR_BLACK, HV_BG_COLOR_WHITE };
enum { HV_BG_PROCESS_MODE_NONE = 0, HV_BG_PROCESS_MODE_SMOOTH, HV_BG_PROCESS_MODE_REMOVAL };
/* A list mode counts only with a matching colour mode: HV_MULTISTREAM_Gray_BW with grayscale, the
   Color ones with true colour or detection. Other pairs fall back to the one image of the colour
   mode. */
enum {
    HV_MULTISTREAM_NONE = 0,
    HV_MULTISTREAM_Gray_BW,
    HV_MULTISTREAM_Color_Gray,
    HV_MULTISTREAM_Color_BW,
    HV_MULTISTREAM_Color_Gray_BW
};
enum { HV_AUTOCOLOR_NON_COLOR_BW = 0, HV_AUTOCOLOR_NON_COLOR_GRAY };
enum { HV_AUTOCOLOR_MODE_NORMAL = 0, HV_AUTOCOLOR_MODE_IGNORE_PAPER_COLOR };
enum { HV_SPLIT_IMAGE_NO = 0, HV_SPLIT_IMAGE_HORIZONTAL, HV_SPLIT_IMAGE_VERTICAL };
enum { HV_AUTO_SCAN_SOURCE_DUPLEX = 0, HV_AUTO_SCAN_SOURCE_FRONT };

/* The value is at once the SANE option number and the index into opt, shown and val of
   Halvyne_Scanner, and the _GROUP headings take up numbers too. An entry put in the middle shifts
   the numbers after it, so tables laid out in this order have to change with it. OPT_NUM_OPTS
   stays 0, where SANE expects the option count. */
enum Halvyne_Option {
    OPT_NUM_OPTS = 0,
    OPT_MODE_GROUP,
    OPT_MODE,
    OPT_RESOLUTION,
    OPT_PREVIEW,
    OPT_SOURCE,
    OPT_GEOMETRY_GROUP,
    OPT_TL_X,
    OPT_TL_Y,
    OPT_BR_X,
    OPT_BR_Y,
    OPT_CENTER_ALIGNMENT,
    OPT_LONG_PAPER_SCAN,
    OPT_MULTIFEED_GROUP,
    OPT_ULTRASONIC,
    OPT_ADDITIONAL_LENGTH_DETECTION,
    OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH,
    OPT_POWERMANAGEMENT_GROUP,
    OPT_POWERSAVING,
    OPT_POWERSAVING_TIME,
    OPT_POWEROFF,
    OPT_POWEROFF_TIME,
    OPT_ENHANCEMENT_GROUP,
    OPT_BRIGHTNESS,
    OPT_CONTRAST,
    OPT_GAMMA_VECTOR,
    OPT_GAMMA_VECTOR_R,
    OPT_GAMMA_VECTOR_G,
    OPT_GAMMA_VECTOR_B,
    OPT_SCANNER_INFO_GROUP,
    OPT_SCANNER_SN,
    OPT_PADSCAN_COUNT,
    OPT_RESET_PADSCAN_COUNT,
    OPT_ROLLER_COUNT,
    OPT_RESET_ROLLER_COUNT,
    OPT_REVERSE_ROLLER_COUNT,
    OPT_RESET_REVERSE_ROLLER_COUNT,
    OPT_PICKUP_ROLLER_COUNT,
    OPT_RESET_PICKUP_ROLLER_COUNT,
    OPT_IMAGE_PROCESS_GROUP,
    OPT_AUTO_CROP_DESKEW,
    OPT_AUTO_CROP_DESKEW_ADJ_TOP,
    OPT_AUTO_CROP_DESKEW_ADJ_BOTTOM,
    OPT_AUTO_CROP_DESKEW_ADJ_LEFT,
    OPT_AUTO_CROP_DESKEW_ADJ_RIGHT,
    OPT_ROTATION,
    OPT_AUTO_ORIENTATION_MODE,
    OPT_PUNCH_HOLE_REMOVAL,
    OPT_BLANKPAGE_REMOVAL,
    OPT_BLANKPAGE_REMOVAL_THRESHOLD,
    OPT_COLORDROPOUT,
    OPT_ADV_COLORDROPOUT,
    OPT_DESPECKLE,
    OPT_DESPECKLE_RATIO,
    OPT_DESPECKLE_DOTSNUMBER,
    OPT_INVERT,
    OPT_DESCREEN,
    OPT_BG_COLOR_SETTING,
    OPT_SPLIT_IMAGE,
    OPT_EDGE_CLEANUP,
    OPT_BG_PROCESS_GROUP,
    OPT_BG_PROCESS,
    OPT_BG_PROCESS_SENSITIVITY,
    OPT_BG_PROCESS_SETTING,
    OPT_DOCUMENT_TYPE_GROUP,
    OPT_GRAY_TYPE,
    OPT_BINARIZATION,
    OPT_BINARIZATION_SETTING_1,
    OPT_CACHE_MODE_GROUP,
    OPT_CACHE_MODE,
    OPT_CACHE_MODE_SETTING_1,
    OPT_CACHE_MODE_SETTING_2,
    OPT_EXTRA_SCAN_SETTING_GROUP,
    OPT_EJECT_TO_OPPOSITE,
    OPT_STOP_EJECT_AFTER_SCAN_LENGTH,
    OPT_EJECTPAPER,
    OPT_PREFEED_GROUP,
    OPT_PREFEED,
    OPT_PREFEED_TIME,
    OPT_MULTISTREAM_GROUP,
    OPT_MULTISTREAM_LIST,
    OPT_AUTO_COLOR_DETECTION_GROUP,
    OPT_AUTO_COLOR_FRONT_NON_COLOR_OUTMODE,
    OPT_AUTO_COLOR_FRONT_SENSITIVITY,
    OPT_AUTO_COLOR_FRONT_MODE,
    OPT_AUTO_COLOR_BACK_NON_COLOR_OUTMODE,
    OPT_AUTO_COLOR_BACK_SENSITIVITY,
    OPT_AUTO_COLOR_BACK_MODE,
    OPT_ADVANCED_SCAN_SOURCE_SETTING_GROUP,
    OPT_AUTO_SCAN_SOURCE_SETTING,
    OPT_DEVICE_STATUS_GROUP,
    OPT_LAST_DEVICE_STATUS,
    OPT_DEVICE_STATUS_CODES,
    NUM_OPTIONS
};
/* Stops the build when an entry is added or removed without a look at this count. It does not
   notice two entries that swap places. */
static_assert(NUM_OPTIONS == 93, "the option table has 93 entries");

/* What a device offers, as ranges and string lists. SANE descriptors point at their constraint and
   do not copy it, so a record whose members are used that way has to outlive them; OrlixAdvExit
   closes the handles before it frees the current record. */
struct Halvyne_Device {
    SANE_Device sane;
    SANE_Range dpi_range;
    SANE_Range x_range, y_range;
    SANE_Range powersavingtime_range;
    SANE_Range powerofftime_range;
    /* One slot longer than color_list_num: four names and the null that ends a SANE string list. */
    SANE_String_Const color_list[5];
    color_mode color_list_num[4];
    /* Six names and the closing null, against six codes in source_list_num. HV_SOURCE_MODE_LAST is
       6 as well, so a new source needs both arrays enlarged. */
    SANE_String_Const source_list[7];
    source_mode source_list_num[6];
    SANE_String_Const ultrasonic_status_list[3];
    SANE_String_Const additional_length_detection_status_list[3];
    SANE_String_Const poweroff_status_list[3];
    SANE_String_Const powersaving_status_list[3];
    SANE_Range overscan_top_range, overscan_bottom_range, overscan_left_range, overscan_right_range;
    SANE_Range crop_adj_top_range, crop_adj_bottom_range, crop_adj_left_range, crop_adj_right_range;
    SANE_Range binarization_setting_1_range, despeckle_ratio_range, despeckle_dots_range,
        cache_mode_setting_2_range, prefeed_time_range, bg_process_sensitivity_range,
        additional_length_detection_range, auto_color_sensitivity_range;
};

struct Halvyne_Dimensions {
    int xres, yres;
    long tlx, tly, brx, bry;
    int line_difference;
    SANE_Bool interlaced_duplex;
};

struct BUFFER {
    uint8_t* pBuffer;
    uint32_t dwBufferSize;
    uint8_t* pData;
    uint32_t dwDataSize;
};

struct Image_Info {
    uint32_t Width, Height, BytesPerLine;
    uint16_t BitsPerPixel, Resolution;
};

struct HW_Ability {
    int AutoColor, AutoColor_TwoSidesDiff, AutoColor_NonColor_Gray, AutoColor_NonColor_BW;
    int RemoveBackground, RemoveBackground_TwoSidesDiff, BlankPageDetection, BlankPageDetection_TwoSidesDiff;
    int Horz_Magnification_Correction, Horz_Magnification_Correction_TwoSidesDiff;
    int Vert_Magnification_Correction, Vert_Magnification_Correction_TwoSidesDiff;
    int Watermark, Watermark_TwoSidesDiff, ImageMode, ImageMode_TwoSidesDiff;
    int AutoOrientation, AutoOrientation_TwoSidesDiff, AutoCrop, AutoCrop_TwoSidesDiff;
    int AutoDeskew, AutoDeskew_TwoSidesDiff, Rotate, Rotate_TwoSidesDiff, Resize, Resize_TwoSidesDiff;
};

struct Halvyne_AdvancedSetting {
    uint8_t Multistream;
    /* Bit mask of the images a job takes, set by InitMultiStreamInternalMode: front 0x01 black and
       white, 0x04 gray, 0x10 colour, and the rear image of each one bit higher. Duplex with colour
       and gray is 0x14 | 0x28 = 0x3C. */
    uint8_t MultistreamInternal;
    uint8_t MultistreamColorType;
    uint8_t MultistreamListMode;
    int FrontAutoColorDetection, BackAutoColorDetection;
    uint8_t SplitImage;
    struct {
        uint8_t JpegScan, DoJpegDecode, NeedMergeJpeg, JpegTransfer, Quality;
        uint32_t OutJpegFileSize;
    } JpegTransferInfo;
    struct {
        uint8_t Binarization, Sensitivity, Threshold, Invert, ColorDropOut, AdvanceDrop;
    } BW;
    struct {
        uint8_t GrayQuality;
        uint16_t Resolution;
        uint8_t Invert, ColorDropOut, AdvanceDrop;
    } Gray;
    struct {
        uint8_t ColorMatch;
        uint16_t Resolution;
        uint8_t Invert;
    } Color;
    struct AutoColorSide {
        uint8_t ColorMatch;
        uint16_t Resolution;
        uint8_t Invert, ColorDetectionOutMode, Sensitivity, Mode;
    };
    struct {
        AutoColorSide Front, Back;
    } AutoColor;
    struct {
        uint8_t Mode;
        uint32_t ImageCount, PageNumber, MemorySize;
    } CacheMode;
    struct {
        uint8_t BGProcess, Sensitivity, Mode, FillColor;
    } BackgroundProcess;
};

/* Starts with each flag false, as OrlixAdvInit takes it zeroed from calloc, and lives until
   OrlixAdvExit. */
struct InitStatusStuff {
    SANE_Bool loadLLD_success;
    SANE_Bool loadLM_success;
    SANE_Bool init_LM_success;
    SANE_Bool init_driver_success;
    SANE_Bool init_device_success;
    SANE_Bool loadCM_success;
};

/* Carries no tag: the type in the option's descriptor tells which member is valid. b and w hold
   the value itself, wa and s only point at it, so copying the union copies the pointer and both
   copies then share the storage. */
union Option_Value {
    SANE_Bool b;
    SANE_Word w;
    SANE_Word* wa;
    SANE_String s;
};

/* What a SANE_Handle points to once it is cast back in the entry points. The option arrays are
   indexed by Halvyne_Option, so the number, descriptor and value of an option share one index. */
struct Halvyne_Scanner {
    Halvyne_Device* hw;
    SANE_Option_Descriptor opt[NUM_OPTIONS];
    /* The descriptors as frontends get them (GetOptionDescriptor). */
    SANE_Option_Descriptor shown[NUM_OPTIONS];
    Option_Value val[NUM_OPTIONS];
    /* Full SANE words, the element type of a SANE gamma vector, so an entry may lie outside 0 to
       255; BuildAPIGammaTable clamps the entries it is given. */
    SANE_Int gamma_table[4][256];
    uint8_t GammaTable_bak[4][256];
    SANE_Bool start_scan_job, start_scan, scanning, first_page_scan;
    SANE_Parameters params;
    SANE_Parameters params_after_ip;
    Halvyne_Dimensions avdimen;
    /* Together with source_mode and the list mode this decides the image mask, so a change of one
       calls for a new run of InitMultiStreamInternalMode. */
    color_mode c_mode;
    ::source_mode source_mode;
    int pipe;
    uint32_t page, page_mode_count;
    SCANNERABILITY ability;
    SCANNERABILITYEX ability_ex;
    NVMDATA nvmdata;
    SCANPARAMETER scanParam;
    BUFFER driver_buffer, ip_buffer;
    uint32_t window_remain_size;
    int bSupportPoweroff, bSupportPowerSaving, bSupportVertOverScan, bSupportHorzOverScan;
    DEVICEABILITY_VER200 newAbility;
    SCANPARAMETER_VER200 newScanParam;
    uint32_t nJpegRecvSize;
    uint32_t dwNewWidth, dwNewHeight, dwNewBytesPerLine;
    uint16_t nRealRes;
    NVMDATA_VER200 newNvmdata200;
    Halvyne_AdvancedSetting adv_setting;
    int bFrontScan;
    uint8_t bRemainOutputMode;
    Image_Info raw_info;
    int bCenterAlignment;
    int bSupportLongPageScan;
    LONGPAGELENGTHINDEX* pLongPageIndex;
    uint32_t dwLongPageLength;
    int bEnableLongPage;
    char szModelName[128];
    HW_Ability hw_ability;
    int bIsSplitImage_FirstPart;
    Image_Info splitImageInfo;  /* the half being served */
    Image_Info splitSecondInfo; /* the second half, served by the next start */
    /* Where the second half starts: bytes from the image's start (horizontal) or a line's (vertical). */
    uint32_t splitSecondOffset;
    uint8_t* pSplitImageHead;
    uint32_t dwOriginBytesPerLine, dwRemainBytesInALine;
    ServeTone serveTone; /* gamma and inversion of the image in ip_buffer, applied as it is read */
    /* A fault reported with a page delivered whole, which was kept: a later start answers it. */
    int afterPageStatus;
};

/* The fixed application identifier passed first to every HV call. */
constexpr DWORD kHalvyneAppId = 0x4F524C58u;

/* Where the backend finds its files; the test build points these into the build tree. */
struct BackendPaths {
    /* The closing slash lets a file name be appended as it is, and the null ends the walk, so no
       count is kept. */
    const char* const* configDirs; /* null-terminated, each ending in "/" */
    const char* const* libraryDirs;
};
const BackendPaths& GetBackendPaths();

#endif
