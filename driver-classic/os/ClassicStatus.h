// The classic library's status model: the short codes (HV_), the status table that turns a long code
// (ZEPH_, driver/os/hvobj.h, positive here) into a short code and a text, and HVObj, the status base
// of the command layer. Classes of the classic library live in the namespace classic, so that they
// never meet the HV driver's classes of the same names.
#pragma once

#include <cstdint>

#include "driver/os/hvobj.h"

namespace classic {

// Short status codes.
enum HV_STATUS : uint32_t {
    HV_SUCCESS = 0,
    HV_LM9800_RWTEST_FAILED = 2,
    HV_RING_RAM_TEST_FAILED = 5,
    HV_CALIBRATION_ERROR = 7,
    HV_SCAN_ERROR = 8,
    HV_SCSI_PAPERJAM = 103,
    HV_SCSI_ADF_OPEN = 104,
    HV_SCSI_NO_PAPER = 105,
    HV_SCSI_NO_TRANSPARENCY_KIT = 107,
    HV_SCSI_INTERNAL_FAILURE = 109,
    HV_SCSI_UNKNOWN_REASON = 123,
    HV_SCSI_NOSCSI_ASPI = 125,
    HV_SCSI_MEMORY_NOT_ENOUGH = 127,
    HV_SCANNER_NOT_CONNECTED = 129,
    HV_SCSI_TIME_OUT = 131,
    HV_DRIVER_BUSY = 150,
    HV_PARAMETER_CHECK_ERROR = 151,
    HV_ALLOCATE_MEMORY_FAILED = 152,
    HV_DRIVER_ERROR = 153,
    HV_SCANNER_ERROR = 154,
    HV_SCANNER_CONNECT_FAILED = 155,
    HV_READ_ERROR = 157,
    HV_READ_ABORT = 159,
    HV_SCANNER_BUSY = 162,
    HV_SCANNER_WARM_UP = 164,
    HV_SEND_DATA_TIMEOUT = 172,
    HV_READ_DATA_TIMEOUT = 173,
    HV_HOME_SENSOR_ERROR = 176,
    HV_LAMP_ERROR = 178,
    HV_LOCK_ERROR = 179,
    HV_END_OF_PAGE = 184,
    HV_DISK_FULL = 186,
    HV_MULTI_FEED = 187,
    HV_END_OF_PAGE_WITH_MULTI_FEED = 189,
    HV_FB_HOME_SENSOR_ERR = 190,
    HV_ADF_HOME_SENSOR_ERR = 191,
    HV_FB_DRAM_ERR = 192,
    HV_FB_LAMP_ERR = 194,
    HV_ADF_LAMP_ERR = 195,
    HV_FB_COVER_OPEN = 196,
    HV_IP_FORMAT_INCORRECT = 197,
    HV_IP_GETWAY_INVALID = 198,
    HV_IP_MASK_INVALID = 199,
    HV_IP_INVALID = 200,
    HV_IP_DISCONTINUEOUS = 201,
    HV_SYSTEM_ERROR = 250,
    HV_SKEW_ERROR = 253,
    HV_NEED_CALIBRATION = 254,
};

// Long codes the classic library reports that the long-code enumeration does not name.
constexpr uint32_t kLongSenseCode8023 = 2040;  // sense code 0x80/0x23
constexpr uint32_t kLongPaperJamBase = 3300;   // 3300 + the device's jam number (1 to 99)

struct ClassicErrorTableRow {
    uint32_t dwLongStatus;
    uint32_t dwShortStatus;
    const char* szDescription;
};

// Marks the end of the status table (in its short-code column).
constexpr uint32_t kClassicErrorTableEnd = 65535;

// The status base: one long code (0 = no error).
class HVObj {
  public:
    // The short code of the first table row with this long code; 123 when there is none.
    static uint32_t GetShortStatusFromLong(uint32_t code);
    // The short code of the long status: 103 for a device's paper jam (3301 to 3399).
    uint32_t GetStatus() const;
    // The text of the long status: "Paper Jam" for 3301 to 3399, "Unknown" without a row.
    const char* GetDescription() const;

    static const ClassicErrorTableRow ErrorTable[63];

    uint32_t m_dwLongStatus = 0;
};

}  // namespace classic
