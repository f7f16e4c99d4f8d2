/*
 * Builds the scanner's command blocks, passes them to DoIo and turns sense data into long status
 * codes. The constructor puts an opcode in each block, and the command methods fill in parameters
 * in those same members before each transfer. When a method returns false, the reason is in
 * m_dwLongStatus, which the next command may overwrite. SetWindow has to come before scanning,
 * because the flags it takes from the window steer RequestSense, Read and ReadImage. A multifeed
 * seen before the first image read is held back by FilterAfterIo and delivered by Read.
 */
#include "driver-classic/transport/IoObject.h"

#include <cstdio>
#include <cstring>

#include "driver/log/dbg.h"
#include "driver/os/hvos.h"

namespace classic {

namespace {

// Stores the length big-endian, so 0x012345 becomes 01 23 45. Bits above the 24th are dropped,
// which is why the callers compare the length with kMaxTransferLength first.
void PutLength24(uint8_t* cdb, uint32_t length) {
    cdb[6] = static_cast<uint8_t>(length >> 16);
    cdb[7] = static_cast<uint8_t>(length >> 8);
    cdb[8] = static_cast<uint8_t>(length);
}

uint32_t Read24(const uint8_t* p) {
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

// The long status of an additional sense code and qualifier; 0 when the word keeps the sense key's.
uint32_t LongStatusOfSenseCode(uint16_t word, uint8_t jamNumber) {
    struct Row {
        uint16_t word;
        uint32_t code;
    };
    // Each word occurs once, so the order of the rows does not matter to the search.
    static const Row kRows[] = {
        {0x1502, ZEPH_FB_HOME_SENSOR_ERR},
        {0x1503, ZEPH_ADF_HOME_SENSOR_ERR},
        {0x1504, ZEPH_LOCK_ERROR},
        {0x1505, ZEPH_ULTRASONIC_ERROR},
        {0x1A00, ZEPH_PARAMETER_CHECK_ERROR},
        {0x2000, ZEPH_PARAMETER_CHECK_ERROR},
        {0x2600, ZEPH_PARAMETER_CHECK_ERROR},
        {0x2601, ZEPH_PARAMETER_CHECK_ERROR},
        {0x2602, ZEPH_PARAMETER_CHECK_ERROR},
        {0x2C02, ZEPH_PARAMETER_CHECK_ERROR},
        {0x3D00, ZEPH_UNKNOW_ERROR},
        {0x4700, ZEPH_UNKNOW_ERROR},
        {0x4401, ZEPH_FB_DRAM_ERR},
        {0x4402, ZEPH_ADF_DRAM_ERR},
        {0x4403, ZEPH_WRITE_NVM_ERROR},
        {0x6000, ZEPH_LAMP_ERROR},
        {0x6001, ZEPH_FB_LAMP_ERR},
        {0x6002, ZEPH_ADF_LAMP_ERR},
        {0x6003, ZEPH_ADF_REAR_LAMP_ERR},
        {0x6200, ZEPH_HOME_SENSOR_ERROR},
        {0x8002, ZEPH_ADF_COVER_OPEN},
        {0x8003, ZEPH_NO_PAPER_IN_ADF},
        {0x8004, ZEPH_END_OF_PAGE},
        {0x8005, ZEPH_MULTI_FEED},
        {0x8007, HV_FB_COVER_OPEN},
        {0x8009, ZEPH_PAPER_JAM},
        {0x800A, ZEPH_INTERNAL_SOP},
        {0x800B, ZEPH_INTERNAL_MULTI_EOPSOP},
        {0x800C, ZEPH_INTERNAL_MULTI_EOP},
        {0x800D, ZEPH_MANUAL_CALIBRATION_FAIL},
        {0x800E, ZEPH_MANUAL_CALIBRATION_FAIL_LEAD_EDGE_FAIL},
        {0x800F, ZEPH_MANUAL_CALIBRATION_FAIL_SIDE_EDGE_FAIL},
        {0x8010, ZEPH_MANUAL_CALIBRATION_FAIL_SHADING_TARGET_FAIL},
        {0x8011, ZEPH_PAPER_JAM2},
        {0x8012, ZEPH_PAPER_JAM3},
        {0x8013, ZEPH_PAPER_JAM4},
        {0x8015, ZEPH_END_OF_PAGE_MULTI_FEED},
        {0x8016, ZEPH_IP_FORMAT_INCORRECT},
        {0x8017, ZEPH_IP_GETWAY_INVALID},
        {0x8018, ZEPH_IP_MASK_INVALID},
        {0x8019, ZEPH_IP_INVALID},
        {0x801A, ZEPH_IP_DISCONTINUEOUS},
        {0x801C, ZEPH_SKEW_ERROR},
        {0x801D, ZEPH_ADF_NEXT_PAGE_MISS_FEED},
        {0x801F, ZEPH_ADF_NEXT_PAGE_GAP_ERR},
        {0x8023, kLongSenseCode8023},
        {0x9000, ZEPH_SCANNER_BUSY},
        {0x9001, ZEPH_SCANNER_BUSY_CURRENT_TASK},
        {0xA001, ZEPH_SCANNER_BUSY},
    };
    // Handled ahead of the table because the status depends on the jam number: 5 gives 3305, while
    // 0 gives the plain paper jam code.
    if (word == 0x8001) return jamNumber != 0 ? kLongPaperJamBase + jamNumber : uint32_t{ZEPH_PAPER_JAM};
    for (const Row& row : kRows) {
        if (row.word == word) return row.code;
    }
    // A nonzero word without a row, such as 0x2400, ends here whatever the sense key was.
    return ZEPH_UNKNOW_ERROR;
}

// Consulted only when the additional sense code and qualifier are both zero. Keys without a case,
// such as 1 and 7, give 0, which ProcessSense reports as success.
uint32_t LongStatusOfSenseKey(uint8_t key) {
    switch (key) {
        case 0:
            return ZEPH_UNKNOW_ERROR;
        case 2:
            return ZEPH_SCANNER_WARM_UP;
        case 3:
        case 4:
        case 6:
        case 9:
            return ZEPH_SCANNER_CONNECT_FAILED;
        case 5:
            return ZEPH_PARAMETER_CHECK_ERROR;
        case 11:
            return ZEPH_READ_ABORT;
        default:
            return 0;
    }
}

}  // namespace

// Works on a zero-filled copy, so an answer shorter than the offsets read below decodes as if its
// missing bytes were 0, and a longer one is cut.
SenseResult DecodeSense(const uint8_t* sense, size_t length) {
    uint8_t bytes[kSenseBufferSize] = {};
    if (length > 0) memcpy(bytes, sense, length < sizeof bytes ? length : sizeof bytes);
    SenseResult result;
    // The top bit is a separate flag, so 0xF0 is treated as 0x70.
    result.bResponseCode = bytes[0] & 0x7F;
    result.bSenseKey = bytes[2] & 0x0F;
    result.wAscAscq = static_cast<uint16_t>((bytes[12] << 8) | bytes[13]);
    // Stays the result for other response codes: 0x72 is returned as status 0x72, and 0 means no
    // error.
    result.dwLongStatus = result.bResponseCode;
    if (result.bResponseCode == 0x70 || result.bResponseCode == 0x7F) {
        result.dwLongStatus = result.wAscAscq == 0 ? LongStatusOfSenseKey(result.bSenseKey)
                                                   : LongStatusOfSenseCode(result.wAscAscq, bytes[3]);
    }
    // The sizes are read for every nonzero status, but bytes 3 to 6 have more than one meaning.
    // For word 0x8001, byte 3 is the jam number, so jam 5 also puts 0x05000000 in dwEOPSize. Use
    // that field only with a page-end status.
    if (result.dwLongStatus != 0) {
        result.dwEOPSize = ReadBE32(bytes + 3);
        result.dwJpegWidth = Read24(bytes + 22);
        result.dwJpegHeight = Read24(bytes + 25);
        result.dwJpegSize = ReadBE32(bytes + 28);
    }
    return result;
}

uint32_t InquiryLength(const uint8_t* header, uint32_t bufferLength) {
    // Byte 4 counts what follows the header. The sum is made in 32 bits, since 251 + 5 would wrap
    // to 0 in eight.
    const uint32_t whole = uint32_t{header[4]} + kInquiryHeaderLength;
    return whole < bufferLength ? whole : bufferLength;
}

IoObject::IoObject() {
    DbgPrintf(1, "=>IoObject::IoObject()");
    snprintf(m_szPortType, sizeof m_szPortType, "%s", "Unknown");
    snprintf(m_szPortAddress, sizeof m_szPortAddress, "%s", "Unknown");
    memset(m_Sense, 0, sizeof m_Sense);
    memset(&m_DeviceInformation, 0, sizeof m_DeviceInformation);
    struct Block {
        uint8_t* cdb;
        uint8_t opcode;
    } blocks[] = {{m_TestUnitReady, kOpTestUnitReady},
                  {m_RequestSense, kOpRequestSense},
                  {m_MediaCheck, kOpMediaCheck},
                  {m_Inquiry, kOpInquiry},
                  {m_ReserveUnit, kOpReserveUnit},
                  {m_ReleaseUnit, kOpReleaseUnit},
                  {m_Scan, kOpScan},
                  {m_SetWindow, kOpSetWindow},
                  {m_Read, kOpRead},
                  {m_Send, kOpSend},
                  {m_ObjectPosition, kOpObjectPosition}};
    // Only the opcode is permanent. Other bytes keep their values from one command to the next, so
    // a method must rewrite each parameter that can vary.
    for (const Block& b : blocks) {
        memset(b.cdb, 0, kCdbSize);
        b.cdb[0] = b.opcode;
    }
    DbgPrintf(1, "<=IoObject::IoObject()");
}

// Derived parts are already destroyed here, so calls reach only this class's versions. A derived
// class must release its own device in its own destructor.
IoObject::~IoObject() {
    DbgPrintf(1, "=>IoObject::~IoObject()");
    IoObject::IoLockEnd();
    IoObject::TerminateDevice();
    DbgPrintf(1, "<=IoObject::~IoObject()");
}

bool IoObject::InitializeDevice(HvDrvDeviceInformation* info) {
    DbgPrintf(1, "=>IoObject::InitializeDevice()");
    // IoLockStart passes this very member when it reopens the device, and memcpy must not be given
    // overlapping memory.
    if (info != &m_DeviceInformation) memcpy(&m_DeviceInformation, info, sizeof m_DeviceInformation);
    DbgPrintf(1, "<=IoObject::InitializeDevice() ret=%d", 1);
    return true;
}

bool IoObject::TerminateDevice() {
    DbgPrintf(1, "=>IoObject::TerminateDevice()");
    IoObject::IoLockEnd();
    DbgPrintf(1, "<=IoObject::TerminateDevice()");
    return true;
}

bool IoObject::CheckDevice() {
    DbgPrintf(1, "=>IoObject::CheckDevice()");
    DbgPrintf(1, "<=IoObject::CheckDevice()");
    return true;
}

void IoObject::SetTimeout(uint32_t in, uint32_t out) {
    m_dwCommandTimeout = in;
    m_dwDataTimeout = out;
    DbgPrintf(1, "  Timeout--> In=%d Out=%d", in, out);
}

bool IoObject::TestUnit(uint8_t value) {
    m_TestUnitReady[5] = value;
    return DoIo(m_TestUnitReady, nullptr, 0, 0);
}

bool IoObject::Inquiry(uint8_t* buffer, uint32_t length, uint8_t page) {
    DbgPrintf(1, "=>IoObject::Inquiry()");
    // The page goes into the top three bits of byte 1, so 7 is the limit (7 * 32 = 224), and the
    // length has to fit the single byte 4.
    if (page > 7 || length == 0 || length > 255) {
        m_dwLongStatus = ZEPH_PARAMETER_CHECK_ERROR;
        return false;
    }
    uint8_t header[kInquiryHeaderLength] = {};
    m_Inquiry[1] = static_cast<uint8_t>(page * 32);
    // Set again on each call, because the previous inquiry left its full length here.
    m_Inquiry[4] = kInquiryHeaderLength;
    if (!DoIo(m_Inquiry, header, kInquiryHeaderLength, 0)) return false;
    // The header tells how much the device has to give, and the second command asks for that much,
    // at most the caller's length. Bytes of the buffer beyond n are not requested.
    const uint32_t n = InquiryLength(header, length);
    m_Inquiry[4] = static_cast<uint8_t>(n);
    if (!DoIo(m_Inquiry, buffer, n, 0)) return false;
    DbgPrintf(1, "Dump Inquiry");
    DbgDump(1, buffer, n);
    DbgPrintf(1, "<=IoObject::Inquiry() Ret=%d", 1);
    return true;
}

bool IoObject::RequestSense() {
    // The longer form is requested only during a scan whose window had 2 or 3 in byte 40.
    // SetWindow and StartScan must have set both flags by then.
    m_RequestSense[4] = blExtendedSense && blScanning ? kSenseExtendedLength : kSenseShortLength;
    if (!DoIo(m_RequestSense, m_Sense, m_RequestSense[4], 0)) return false;
    return ProcessSense();
}

// Replaces the status and all four size fields together, so a result without error also clears
// sizes left by an earlier one.
bool IoObject::ProcessSense() {
    DbgPrintf(1, "=>IoObject::ProcessSense() ");
    const SenseResult result = DecodeSense(m_Sense, sizeof m_Sense);
    m_dwLongStatus = result.dwLongStatus;
    dwEOPSize = result.dwEOPSize;
    dwJpegWidth = result.dwJpegWidth;
    dwJpegHeight = result.dwJpegHeight;
    dwJpegSize = result.dwJpegSize;
    const bool ok = result.dwLongStatus == 0;
    DbgPrintf(1, "Sense data -- ASC & ASCQ=%x sense errorcode=%d long-error=%i", result.wAscAscq,
              result.bSenseKey, static_cast<int>(m_dwLongStatus));
    DbgPrintf(1, "<=IoObject::ProcessSense() Ret=%d", ok);
    return ok;
}

bool IoObject::MediaCheck(uint8_t qualifier, uint32_t length, uint8_t* out) {
    // The length is sent in one byte; a larger value would be truncated there while DoIo still got
    // the full count.
    if (length > 255) {
        m_dwLongStatus = ZEPH_PARAMETER_CHECK_ERROR;
        return false;
    }
    m_MediaCheck[3] = qualifier;
    m_MediaCheck[4] = static_cast<uint8_t>(length);
    return DoIo(m_MediaCheck, out, length, 0);
}

bool IoObject::ReleaseUnit(uint8_t value) {
    m_ReleaseUnit[5] = value;
    // Cleared before the command, so that a RequestSense made for the release itself already uses
    // the short length.
    blScanning = false;
    const bool result = DoIo(m_ReleaseUnit, nullptr, 0, 0);
    // Set even when the release fails, so the next scan again counts as having no image read yet.
    blFirstReadPending = true;
    return result;
}

bool IoObject::ReserveUnit() {
    return DoIo(m_ReserveUnit, nullptr, 0, 0);
}

bool IoObject::StartScan(bool first, bool second) {
    // Both flags together give 0xC0. A failed start also clears blScanning.
    m_Scan[5] = static_cast<uint8_t>((first ? 0x80 : 0) | (second ? 0x40 : 0));
    blScanning = DoIo(m_Scan, nullptr, 0, 0);
    return blScanning;
}

bool IoObject::SetWindow(uint8_t* window, uint32_t length) {
    if (length > kMaxTransferLength) {
        m_dwLongStatus = ZEPH_PARAMETER_CHECK_ERROR;
        return false;
    }
    PutLength24(m_SetWindow, length);
    // A byte is read only when the window holds it.
    blExtendedSense = length > 40 && (window[40] == 2 || window[40] == 3);
    // Both window flags are set before the command is sent and keep their new values even if it
    // fails.
    blMultiFeedDetection = length > 65 && (window[65] & 0x40) != 0;
    const bool result = DoIo(m_SetWindow, window, 0, length);
    blFirstReadPending = true;
    return result;
}

bool IoObject::Read(uint8_t* buffer, uint32_t length, uint8_t dataType, uint16_t qualifier,
                    uint8_t readType) {
    DbgPrintf(1, "=>IoObject::Read, dwSize=%d, bDataType=%d, wDTQ=%d, bReadType=%d", length, dataType,
              qualifier, readType);
    if (length > kMaxTransferLength) {
        m_dwLongStatus = ZEPH_PARAMETER_CHECK_ERROR;
        return false;
    }
    m_Read[2] = dataType;
    m_Read[3] = readType;
    WriteBE16(m_Read + 4, qualifier);
    PutLength24(m_Read, length);
    // Other data types leave the first-read and multifeed state alone; only type 0 counts as an
    // image read.
    if (dataType != 0) return DoIo(m_Read, buffer, length, 0);
    // Must precede DoIo: with the flag still set, FilterAfterIo would store a multifeed reported
    // by this very read instead of letting it through.
    blFirstReadPending = false;
    const bool result = DoIo(m_Read, buffer, length, 0);
    // Delivers a stored multifeed once, on the first successful image read. The buffer has been
    // filled although the result is false. If the read itself fails, its own status stands and the
    // event waits for a later read.
    if (result && blMultiFeedDetection && blMultiFeedPending) {
        blMultiFeedPending = false;
        m_dwLongStatus = ZEPH_MULTI_FEED;
        return false;
    }
    return result;
}

// Shared by Send and ImprinterSend. A refused length leaves the block unchanged, and both callers
// then send nothing.
bool IoObject::FillSend(uint8_t dataType, uint16_t qualifier, uint32_t length) {
    if (length > kMaxTransferLength) {
        m_dwLongStatus = ZEPH_PARAMETER_CHECK_ERROR;
        return false;
    }
    m_Send[2] = dataType;
    m_Send[3] = 0;
    WriteBE16(m_Send + 4, qualifier);
    PutLength24(m_Send, length);
    return true;
}

bool IoObject::Send(uint8_t* data, uint32_t length, uint8_t dataType, uint16_t qualifier) {
    return FillSend(dataType, qualifier, length) && DoIo(m_Send, data, 0, length);
}

bool IoObject::ObjectPosition(uint8_t action) {
    // Only the low three bits are sent, so 9 acts as 1.
    m_ObjectPosition[1] = action & 0x07;
    return DoIo(m_ObjectPosition, nullptr, 0, 0);
}

namespace {

// What one side's read left: good, at the page end (with its valid bytes), multifeed, abort.
struct SideRead {
    // The defaults also describe a side that was not requested: good and with length 0, so it
    // cannot fail a one-sided read.
    bool good = true;
    bool endOfPage = false;
    bool multifeed = false;
    bool abort = false;
    uint32_t length = 0;
    uint32_t kept = 0;     // 64002, 64003, or the failing code
    uint32_t failure = 0;  // the read's long status
};

}  // namespace

// Reads the front, then the rear, and merges both outcomes into one status. True means plain data
// with nothing to report. False can still come with usable data, for example at the page end, so
// callers must look at m_dwLongStatus and *outSize; only a failed read sets the size to 0.
bool IoObject::ReadImage(uint8_t* front, uint8_t* rear, uint32_t size, uint8_t dataType, uint32_t* outSize) {
    DbgPrintf(1, "=>IoObject::ReadImage()");
    DbgPrintf(1, "Front=%p Rear=%p Read type=%d size=%d", static_cast<void*>(front), static_cast<void*>(rear),
              dataType, size);
    const auto readSide = [&](uint8_t* buffer, bool isFront, SideRead& side) {
        side.length = size;
        if (Read(buffer, size, dataType, 0)) return;
        // Taken at once, because reading the rear overwrites m_dwLongStatus.
        const uint32_t code = m_dwLongStatus;
        side.failure = code;
        const auto endOfPage = [&] {
            side.endOfPage = true;
            side.length = dwEOPSize;
            // The device's count may exceed what was asked for; with size 65536, a reported 70000
            // becomes 65536, so callers never go past the buffer.
            if (side.length > size) {
                DbgPrintf(
                    1,
                    "IoObject::ReadImage() detect error : %s EOP size=%d exceed transfer size, change to %d",
                    isFront ? "Front" : "Rear", side.length, size);
                side.length = size;
            }
        };
        switch (code) {
            case ZEPH_END_OF_PAGE:
            case ZEPH_INTERNAL_SOP:
                endOfPage();
                break;
            case ZEPH_END_OF_PAGE_MULTI_FEED:
                side.good = blMultiFeedDetection;
                endOfPage();
                // Only the front marks the multifeed here. If the rear alone reports this code,
                // the merged status is a plain end of page.
                side.multifeed = isFront;
                break;
            case ZEPH_MULTI_FEED:
                side.good = blMultiFeedDetection;
                side.multifeed = true;
                break;
            case ZEPH_INTERNAL_MULTI_EOPSOP:
            case ZEPH_INTERNAL_MULTI_EOP:
                // The side stays good and keeps its full length; the code is passed on only if no
                // page end, multifeed or abort outranks it.
                side.kept = code;
                break;
            case ZEPH_READ_ABORT:
                // A tolerated abort on the front still lets the rear be read. On the rear an abort
                // is a failure.
                if (isFront && blReadAbortGood) {
                    side.abort = true;
                    break;
                }
                side.good = false;
                side.kept = code;
                break;
            default:
                side.good = false;
                side.kept = code;
        }
    };
    SideRead f, r;
    if (front != nullptr) readSide(front, true, f);
    // A failed front skips the rear. With no front buffer, f.good keeps its default and the rear
    // is read.
    if (rear != nullptr && f.good) readSide(rear, false, r);
    // Marks only the case where a front read succeeded and the rear then failed; a failing
    // rear-only read leaves it false.
    blRearReadFailed = front != nullptr && f.good && !r.good;
    *outSize = front != nullptr ? f.length : r.length;
    bool result = false;
    // The order of the branches sets the priority: failure, page end, multifeed, abort, kept code.
    // A front page end of 1000 bytes with a rear multifeed gives ZEPH_END_OF_PAGE_MULTI_FEED and
    // *outSize 1000.
    if (!f.good || !r.good) {
        *outSize = 0;
        DbgPrintf(1, "IoObject::ReadImage() Error Code Front=%d, Rear=%d", f.kept, r.kept);
        m_dwLongStatus = !f.good ? f.failure : r.failure;
    } else if (f.endOfPage || r.endOfPage) {
        // Differences between the sides are only logged; *outSize remains the front's length.
        if (front != nullptr && rear != nullptr) {
            if (f.endOfPage != r.endOfPage)
                DbgPrintf(
                    1, "IoObject::ReadImage() detect error : Front EOP=%d RearEOP=%d, not both page have EOP",
                    f.endOfPage, r.endOfPage);
            else if (f.length != r.length)
                DbgPrintf(
                    1,
                    "IoObject::ReadImage() detect error : Front EOP size=%d RearEOP size=%d, both page does "
                    "different EOP size",
                    f.length, r.length);
        }
        m_dwLongStatus = f.multifeed || r.multifeed ? ZEPH_END_OF_PAGE_MULTI_FEED : ZEPH_END_OF_PAGE;
    } else if (f.multifeed || r.multifeed) {
        m_dwLongStatus = ZEPH_MULTI_FEED;
    } else if (f.abort) {
        m_dwLongStatus = ZEPH_READ_ABORT;
    } else if (f.kept != 0 || r.kept != 0) {
        m_dwLongStatus = f.kept != 0 ? f.kept : r.kept;
        DbgPrintf(1, "IoObject::ReadImage() Error Code Front=%d, Rear=%d", f.kept, r.kept);
    } else {
        m_dwLongStatus = 0;
        result = true;
    }
    DbgPrintf(1, "<=IoObject::ReadImage() ret=%d", result);
    return result;
}

void IoObject::FilterBeforeIo(uint8_t*, uint8_t*, uint32_t, uint32_t) {}

void IoObject::FilterAfterIo(uint8_t*, uint8_t*, uint32_t, uint32_t, bool* handled) {
    // Holds back a multifeed reported before any image read, for instance by StartScan: the status
    // becomes 0 and the event waits for Read. With detection off, or once reading has begun, the
    // error passes unchanged.
    if (blFirstReadPending && blMultiFeedDetection && !*handled && m_dwLongStatus == ZEPH_MULTI_FEED) {
        blMultiFeedPending = true;
        m_dwLongStatus = 0;
        *handled = true;
        DbgPrintf(
            1,
            " IoObject::FilterAfterIo() ==> Multifeed before 1st read image, store multifeed event and reset "
            "error");
    }
}

bool IoObject::ProcessEndoserData() {
    DbgPrintf(1, "=>IoObject::ProcessEndoserData()");
    DbgPrintf(1, "<=IoObject::ProcessEndoserData()");
    return true;
}

bool IoObject::EndorserInquiry(uint8_t* buffer, uint32_t length) {
    memset(buffer, 0, length);
    return true;
}

// Stands in for an endorser by reporting success: requested input is filled with zeros and output
// is ignored. The data pointer is not touched when in is 0.
bool IoObject::EndoserDoIo(uint8_t* /*cdb*/, uint8_t* data, uint32_t in, uint32_t /*out*/) {
    if (in > 0) memset(data, 0, in);
    return true;
}

bool IoObject::GetMicrData(T_MICR_DATA* record) {
    memset(record, 0, sizeof *record);
    return true;
}

bool IoObject::ImprinterDoIo(uint8_t* /*cdb*/, uint8_t* data, uint32_t in, uint32_t /*out*/) {
    if (in > 0) memset(data, 0, in);
    return true;
}

bool IoObject::ImprinterSend(uint8_t dataType, uint16_t qualifier, uint32_t length, uint8_t* data) {
    // The input count is 0, so this class's ImprinterDoIo leaves the data as it is.
    return FillSend(dataType, qualifier, length) && ImprinterDoIo(m_Send, data, 0, length);
}

bool IoObject::PrepareReadImage() {
    DbgPrintf(1, "=>IoObject::PrepareReadImage()");
    DbgPrintf(1, "<=IoObject::PrepareReadImage()");
    return true;
}

bool IoObject::FinishReadImage() {
    DbgPrintf(1, "=>IoObject::FinishReadImage()");
    DbgPrintf(1, "<=IoObject::FinishReadImage()");
    return true;
}

// If CheckDevice fails, closes the device, reopens it from the stored information and starts over
// by calling itself. This repeats until the check passes or InitializeDevice fails. CheckDevice in
// this class returns true, so the reopening path serves overrides.
bool IoObject::IoLockStart() {
    DbgPrintf(1, "=>IoObject::IoLockStart()");
    m_dwLongStatus = 0;
    bool result = CheckDevice();
    if (!result) {
        IoLockEnd();
        TerminateDevice();
        if (!InitializeDevice(&m_DeviceInformation)) {
            IoLockEnd();
        } else if (!(result = IoLockStart())) {
            IoLockEnd();
        }
    }
    DbgPrintf(1, "<=IoObject::IoLockStart()");
    return result;
}

bool IoObject::IoLockEnd() {
    DbgPrintf(1, "=>IoObject::IoLockEnd()");
    DbgPrintf(1, "<=IoObject::IoLockEnd()");
    return true;
}

}  // namespace classic
