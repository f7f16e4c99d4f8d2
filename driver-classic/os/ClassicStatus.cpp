/*
 * Translates the long status code kept by HVObj into the short code and the text handed to
 * callers. One constant table holds the mapping, and a linear search serves both the code and the
 * text, so the two come from the same row. Device paper jams carry a jam number inside the long
 * code and have a range test of their own, which the object's methods apply before they search the
 * table. A code without a row yields a fixed fallback instead of an error.
 */
#include "driver-classic/os/ClassicStatus.h"

namespace classic {

// The search stops at the first match, so order matters if two rows share a long code. Several
// long codes may map to one short code, as the endorser and ADF jams both give 103. The last row
// must stay last: its short code 65535 ends the search. The size 63 counts that end row and is
// repeated in the header, so a new row needs both places changed.
const ClassicErrorTableRow HVObj::ErrorTable[63] = {
    {ZEPH_SUCCESS, HV_SUCCESS, "OK"},
    {ZEPH_DRIVER_BUSY, HV_DRIVER_BUSY, "Driver Busy"},
    {ZEPH_SCANNER_BUSY, HV_SCANNER_BUSY, "Scanner Busy"},
    {ZEPH_PORT_BUSY, HV_SCANNER_BUSY, "IO Port busy"},
    {ZEPH_HANDSHAKE_TIMEOUT, HV_SCSI_TIME_OUT, "HandShake Time Out"},
    {ZEPH_SCANNER_CONNECT_FAILED, HV_SCANNER_CONNECT_FAILED, "Scanner Connect Failed"},
    {ZEPH_PARAMETER_CHECK_ERROR, HV_PARAMETER_CHECK_ERROR, "Parameter Check Error"},
    {ZEPH_ALLOCATE_MEMORY_FAILED, HV_SCSI_MEMORY_NOT_ENOUGH, "Allocate Memory Failed"},
    {ZEPH_LAMP_ERROR, HV_LAMP_ERROR, "Lamp Error"},
    {ZEPH_LOCK_ERROR, HV_LOCK_ERROR, "Scanner locked"},
    {ZEPH_SCANNER_WARM_UP, HV_SCANNER_WARM_UP, "Scanner Warm up"},
    {ZEPH_READ_ABORT, HV_READ_ABORT, "Read Abort"},
    {ZEPH_REGISTER_RW_FAILED, HV_LM9800_RWTEST_FAILED, "Register R/W Verify Failed"},
    {ZEPH_MEMORY_RW_FAILED, HV_LM9800_RWTEST_FAILED, "Memory RW Verify Failed"},
    {ZEPH_PAPER_JAM, HV_SCSI_PAPERJAM, "Paper Jam"},
    {ZEPH_ADF_COVER_OPEN, HV_SCSI_ADF_OPEN, "ADF Cover Open"},
    {ZEPH_NO_PAPER_IN_ADF, HV_SCSI_NO_PAPER, "No paper in ADF"},
    {ZEPH_NOT_FOUND_XPA_KIT, HV_SCSI_NO_TRANSPARENCY_KIT, "no Transparancy kit"},
    {ZEPH_XPA_KIT_POWER_OFF, 108, "Transparancy Kit power off"},
    {ZEPH_NOT_FOUNT_WINASPI, HV_SCSI_NOSCSI_ASPI, "not find winaspi"},
    {ZEPH_NOT_FOUND_SCANNER, HV_SCANNER_NOT_CONNECTED, "not find scanner"},
    {ZEPH_CALIBRATION_ERROR, HV_CALIBRATION_ERROR, "calibration fail"},
    {ZEPH_HOME_SENSOR_ERROR, HV_HOME_SENSOR_ERROR, "Back to Home Position Failed"},
    {ZEPH_END_OF_PAGE, HV_END_OF_PAGE, "end of page"},
    {ZEPH_WRITE_NVM_ERROR, HV_SCSI_INTERNAL_FAILURE, "Write NVRAM error"},
    {ZEPH_SYSTEM_ERROR, HV_SYSTEM_ERROR, "System error"},
    {ZEPH_UNKNOW_ERROR, HV_SCSI_UNKNOWN_REASON, "unknow error"},
    {ZEPH_ADF_DRAM_ERR, HV_RING_RAM_TEST_FAILED, "RAM error"},
    {ZEPH_END_OF_PAGE_MULTI_FEED, HV_END_OF_PAGE_WITH_MULTI_FEED, "EOP+Multifeed"},
    {HV_READ_DATA_TIMEOUT, HV_READ_DATA_TIMEOUT, "Read data time out"},
    {HV_SEND_DATA_TIMEOUT, HV_SEND_DATA_TIMEOUT, "Send data time out"},
    {ZEPH_ENDORSER_ADF_COVER_OPEN, HV_SCSI_ADF_OPEN, "Endorser ADF Cover Open"},
    {ZEPH_ENDORSER_PAPER_JAM, HV_SCSI_PAPERJAM, "Endorser Paper Jam"},
    {ZEPH_SKEW_ERROR, HV_SKEW_ERROR, "Occur skew"},
    {ZEPH_ULTRASONIC_ERROR, HV_SCANNER_ERROR, "Ultrasonic error"},
    {ZEPH_AFE_RW_TEST_ERROR, HV_SCANNER_ERROR, "AFE R/W test error"},
    {ZEPH_FB_HOME_SENSOR_ERR, HV_FB_HOME_SENSOR_ERR, "Flatbed Home Sensor Error"},
    {ZEPH_ADF_HOME_SENSOR_ERR, HV_ADF_HOME_SENSOR_ERR, "ADF Home Sensor Error"},
    {ZEPH_FB_DRAM_ERR, HV_FB_DRAM_ERR, "Flatbed DRAM Error"},
    {ZEPH_FB_LAMP_ERR, HV_FB_LAMP_ERR, "Flatbed Lamp Error"},
    {ZEPH_ADF_LAMP_ERR, HV_ADF_LAMP_ERR, "ADF Lamp Error"},
    {ZEPH_ADF_REAR_LAMP_ERR, HV_ADF_LAMP_ERR, "ADF Rear Lamp Error"},
    {HV_FB_COVER_OPEN, HV_FB_COVER_OPEN, "Flatbed cover open"},
    {ZEPH_MULTI_FEED, HV_MULTI_FEED, "Multiple feed"},
    {ZEPH_MANUAL_CALIBRATION_FAIL, HV_CALIBRATION_ERROR, "Manual Calibration Fail"},
    {ZEPH_MANUAL_CALIBRATION_FAIL_LEAD_EDGE_FAIL, HV_CALIBRATION_ERROR, "Manual Cali. Fail-Lead Edge"},
    {ZEPH_MANUAL_CALIBRATION_FAIL_SIDE_EDGE_FAIL, HV_CALIBRATION_ERROR, "Manual Cali. Fail-Side Edge"},
    {ZEPH_MANUAL_CALIBRATION_FAIL_SHADING_TARGET_FAIL, HV_CALIBRATION_ERROR, "Manual Cali. Fail-Shading"},
    {ZEPH_PAPER_JAM2, HV_SCSI_PAPERJAM, "Paper Jam 2"},
    {ZEPH_PAPER_JAM3, HV_SCSI_PAPERJAM, "Paper Jam 3"},
    {ZEPH_PAPER_JAM4, HV_SCSI_PAPERJAM, "Paper Jam 4"},
    {ZEPH_PICK_UP_ROLLER_ERROR, HV_SCAN_ERROR, "Pick Up Roller"},
    {ZEPH_ADF_NEXT_PAGE_MISS_FEED, HV_SCSI_PAPERJAM, "Next page miss feed"},
    {ZEPH_ADF_NEXT_PAGE_GAP_ERR, HV_SCSI_PAPERJAM, "Next page too close"},
    {ZEPH_IP_FORMAT_INCORRECT, HV_IP_FORMAT_INCORRECT, "IP format incorrect"},
    {ZEPH_IP_GETWAY_INVALID, HV_IP_GETWAY_INVALID, "Invalid IP getway"},
    {ZEPH_IP_MASK_INVALID, HV_IP_MASK_INVALID, "Invalid IP mask"},
    {ZEPH_IP_INVALID, HV_IP_INVALID, "Invalid IP"},
    {ZEPH_IP_DISCONTINUEOUS, HV_IP_DISCONTINUEOUS, "Discontinuous mask"},
    {ZEPH_INTERNAL_SOP, HV_DRIVER_ERROR, "Start of page"},
    {ZEPH_INTERNAL_MULTI_EOPSOP, HV_DRIVER_ERROR, "Multiple SOP and EOP"},
    {ZEPH_INTERNAL_MULTI_EOP, HV_DRIVER_ERROR, "Multiple EOP"},
    {0, kClassicErrorTableEnd, ""},
};

namespace {

const ClassicErrorTableRow* FindRow(uint32_t code) {
    // The end mark is tested before the long code is compared, so the 0 in the end row's long
    // column is never taken for a match.
    for (const ClassicErrorTableRow* row = HVObj::ErrorTable; row->dwShortStatus != kClassicErrorTableEnd;
         ++row) {
        if (row->dwLongStatus == code) return row;
    }
    return nullptr;
}

bool IsDevicePaperJam(uint32_t code) {
    // Both bounds are exclusive: 3301 and 3399 are jams, while 3300 and 3400 go to the table
    // search.
    return code > kLongPaperJamBase && code < kLongPaperJamBase + 100;
}

}  // namespace

uint32_t HVObj::GetShortStatusFromLong(uint32_t code) {
    // Only the table is consulted here. The jam range is tested in GetStatus, so a raw code such
    // as 3305 passed to this function is looked up like any other code.
    const ClassicErrorTableRow* row = FindRow(code);
    return row != nullptr ? row->dwShortStatus : HV_SCSI_UNKNOWN_REASON;
}

uint32_t HVObj::GetStatus() const {
    // The range test comes first, so 3305 gives 103 without a search, and the jam number is lost
    // in the short code.
    return IsDevicePaperJam(m_dwLongStatus) ? HV_SCSI_PAPERJAM : GetShortStatusFromLong(m_dwLongStatus);
}

const char* HVObj::GetDescription() const {
    // Same test and order as in GetStatus, which keeps text and short code in step for jams. The
    // returned pointer is a string constant in each case, so it is not null and the caller must
    // not free it.
    if (IsDevicePaperJam(m_dwLongStatus)) return "Paper Jam";
    const ClassicErrorTableRow* row = FindRow(m_dwLongStatus);
    return row != nullptr ? row->szDescription : "Unknown";
}

}  // namespace classic
