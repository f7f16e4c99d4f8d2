// Driver status codes, their texts, and the status-holding base of the command layer and the models.
#pragma once

#include <cstdint>

// The driver status enumeration. A failure travels negated: ZEPH_SCANNER_BUSY is returned as -2001.
enum ZEPH_STATUS : int32_t {
    ZEPH_SUCCESS = 0,
    ZEPH_DRIVER_BUSY = 2000,
    ZEPH_SCANNER_BUSY = 2001,
    ZEPH_PORT_BUSY = 2002,
    ZEPH_HANDSHAKE_TIMEOUT = 2003,
    ZEPH_SCANNER_CONNECT_FAILED = 2004,
    ZEPH_PARAMETER_CHECK_ERROR = 2005,
    ZEPH_ALLOCATE_MEMORY_FAILED = 2006,
    ZEPH_LAMP_ERROR = 2007,
    ZEPH_LOCK_ERROR = 2008,
    ZEPH_SCANNER_WARM_UP = 2009,
    ZEPH_READ_ABORT = 2010,
    ZEPH_REGISTER_RW_FAILED = 2011,
    ZEPH_MEMORY_RW_FAILED = 2012,
    ZEPH_PAPER_JAM = 2013,
    ZEPH_ADF_COVER_OPEN = 2014,
    ZEPH_NO_PAPER_IN_ADF = 2015,
    ZEPH_NOT_FOUND_XPA_KIT = 2016,
    ZEPH_XPA_KIT_POWER_OFF = 2017,
    ZEPH_NOT_FOUNT_WINASPI = 2018,
    ZEPH_NOT_FOUND_SCANNER = 2019,
    ZEPH_CALIBRATION_ERROR = 2020,
    ZEPH_HOME_SENSOR_ERROR = 2021,
    ZEPH_END_OF_PAGE = 2022,
    ZEPH_SYSTEM_ERROR = 2023,
    ZEPH_WRITE_NVM_ERROR = 2024,
    ZEPH_PAPER_IN_MULTI_TRAY = 2025,
    ZEPH_FRONT_DOOR_OPEN = 2026,
    ZEPH_END_OF_PAGE_MULTI_FEED = 2027,
    ZEPH_ENDORSER_ADF_COVER_OPEN = 2028,
    ZEPH_ENDORSER_PAPER_JAM = 2029,
    ZEPH_ADF_SLIDER_OPEN = 2030,
    ZEPH_NEED_PREPARE_DATA = 2031,
    ZEPH_WAIT_MEDIA = 2032,
    ZEPH_SKEW_ERROR = 2033,
    ZEPH_FUNCTION_SENSOR_ERROR = 2034,
    ZEPH_LOGICAL_UNIT_ERROR = 2035,
    ZEPH_ULTRASONIC_ERROR = 2036,
    ZEPH_AFE_RW_TEST_ERROR = 2037,
    ZEPH_UNKNOW_ERROR = 2999,
    ZEPH_FB_HOME_SENSOR_ERR = 3001,
    ZEPH_ADF_HOME_SENSOR_ERR = 3002,
    ZEPH_FB_DRAM_ERR = 3003,
    ZEPH_ADF_DRAM_ERR = 3004,
    ZEPH_FB_LAMP_ERR = 3005,
    ZEPH_ADF_LAMP_ERR = 3006,
    ZEPH_FB_COVER_OPEN = 3007,
    ZEPH_ACCESSARIES_UNPLUGGED = 3008,
    ZEPH_PREFEEDING = 3009,
    ZEPH_ADF_REAR_LAMP_ERR = 3010,
    ZEPH_NEED_CALIBRATION = 3011,
    ZEPH_SCANNER_BUSY_CURRENT_TASK = 3012,
    ZEPH_MULTI_FEED = 3101,
    ZEPH_MANUAL_CALIBRATION_FAIL = 3201,
    ZEPH_MANUAL_CALIBRATION_FAIL_LEAD_EDGE_FAIL = 3202,
    ZEPH_MANUAL_CALIBRATION_FAIL_SIDE_EDGE_FAIL = 3203,
    ZEPH_MANUAL_CALIBRATION_FAIL_SHADING_TARGET_FAIL = 3204,
    ZEPH_PAPER_JAM2 = 3205,
    ZEPH_PAPER_JAM3 = 3206,
    ZEPH_PAPER_JAM4 = 3207,
    ZEPH_PICK_UP_ROLLER_ERROR = 3208,
    ZEPH_ENDORSER_MODULE_ERR = 3209,
    ZEPH_ENDORSER_HEAD_ERR = 3210,
    ZEPH_ADF_NEXT_PAGE_MISS_FEED = 3211,
    ZEPH_ADF_NEXT_PAGE_GAP_ERR = 3212,
    ZEPH_CUSTOM_PAPER_JAM_MIN = 3301,
    ZEPH_CUSTOM_PAPER_JAM_MAX = 3399,
    ZEPH_CARD_LENGTH_EXCEED = 3400,
    ZEPH_IP_FORMAT_INCORRECT = 3500,
    ZEPH_IP_GETWAY_INVALID = 3501,
    ZEPH_IP_MASK_INVALID = 3502,
    ZEPH_IP_INVALID = 3503,
    ZEPH_IP_DISCONTINUEOUS = 3504,
    ZEPH_INTERNAL_SOP = 64001,
    ZEPH_INTERNAL_MULTI_EOPSOP = 64002,
    ZEPH_INTERNAL_MULTI_EOP = 64003,
    ZEPH_INFO_WARM_UP = -2000,
    ZEPH_INFO_NEED_PREPARE_DATA = -2001,
    ZEPH_BUSY_CALIBRATION = -2002,
};

// Codes the enumeration does not name (from sense data and the light check), as returned.
constexpr int32_t HVSTATUS_END_OF_DATA = -2038;
constexpr int32_t HVSTATUS_BLANK_PAPER = -2039;
constexpr int32_t HVSTATUS_DEVICE_8023 = -2040;
constexpr int32_t HVSTATUS_LAMP_OFF = -2041;
constexpr int32_t HVSTATUS_DEVICE_8024 = -2042;
constexpr int32_t HVSTATUS_STAPLE_DETECTED = -2044;
constexpr int32_t HVSTATUS_END_OF_SCAN = -2045;
constexpr int32_t HVSTATUS_EOP_MULTI_FEED = -60000;
constexpr int32_t HVSTATUS_EOP_BLANK_PAPER = -60001;
// Codes at or below this one stand for a list of codes (MultipleErrorTable).
constexpr int32_t HVSTATUS_COMBINED_LIMIT = -60000;

struct HvErrorTableRow {
    int32_t code;
    char text[32];
};

struct HvMultipleErrorRow {
    int64_t combinedCode;
    int32_t count;
    int64_t codes[6];
};

// Status-holding base of IoObject and CScanner.
class HVObj {
  public:
    HVObj() = default;
    ~HVObj() = default;

    // The text of a status code, or null when the table has no row for it.
    static const char* GetErrorText(int32_t code);
    // The row that a combined code stands for, or null.
    static const HvMultipleErrorRow* FindMultipleError(int64_t combinedCode);

    static const HvErrorTableRow ErrorTable[32];

    int32_t m_lLongStatus = 0;    // 0, or the negative code of the last failure
    int32_t m_lSecondStatus = 0;  // not set by this build
};

extern const HvMultipleErrorRow MultipleErrorTable[3];

// Marks the end of HVObj::ErrorTable.
constexpr int32_t kErrorTableEnd = 65535;
