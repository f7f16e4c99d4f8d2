/*
 * Builds the scanner's command blocks, sends them through DoIo and turns the device's answers into
 * a status in m_lLongStatus. The constructor prepares one block per command with the control id in
 * it, and the command methods fill in only lengths, types and arguments. When an exchange ends in
 * a check condition, EvaluateStatus fetches the sense data, and ProcessSense translates it and
 * decodes the image size fields. ReadImage builds on Read and merges the results of the two page
 * sides. A multi-feed seen before the first image read can be held back and reported with that
 * read.
 */
#include "driver/transport/IoObject.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "driver/log/dbg.h"
#include "driver/os/hvos.h"
#include "driver/transport/ControlId.h"

uint8_t IoObject::bInquiryCommand[kCommandBlockSize] = {kOpInquiry, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x60, 0};

// The data of these three types is the bare payload. For other types the control id is part of the
// data.
bool DataTypeCarriesControlId(uint16_t dataType) {
    return dataType != kDataTypeImage && dataType != kDataTypeRawData && dataType != kDataTypeBackground;
}

namespace {

struct AscRow {
    // ASC in the high byte and ASCQ in the low byte, as read from sense bytes 7 and 8.
    uint16_t ascAscq;
    int32_t code;
};

// Searched from the top, so the first matching row wins. The codes need 32 bits: -60000 does not
// fit into a 16-bit integer.
constexpr AscRow kAscTable[] = {
    {0x1502, -3001},  {0x1504, -2008}, {0x1505, -2036}, {0x1A00, -2005}, {0x2000, -2005}, {0x2600, -2005},
    {0x2601, -2005},  {0x2602, -2005}, {0x2C02, -2005}, {0x4401, -3003}, {0x4402, -3004}, {0x4403, -2024},
    {0x6001, -3005},  {0x6002, -3006}, {0x6003, -3010}, {0x6200, -2021}, {0x8001, -2013}, {0x8009, -2013},
    {0x8002, -2014},  {0x8003, -2015}, {0x8004, -2022}, {0x8005, -3101}, {0x8007, -3007}, {0x8015, -3208},
    {0x8016, -60000}, {0x801C, -2033}, {0x801D, -3211}, {0x8021, -2039}, {0x8022, -2038}, {0x8023, -2040},
    {0x8024, -2042},  {0x8025, -2044}, {0x8026, -2045}, {0x9000, -2001}, {0xA001, -2001},
};

// The coarse fallback for sense data without a specific code. Keys not listed, 0 among them, count
// as success.
int32_t SenseKeyStatus(uint8_t senseKey) {
    switch (senseKey) {
        case 2:
            return -ZEPH_SCANNER_WARM_UP;
        case 3:
        case 4:
        case 6:
        case 9:
            return -ZEPH_HANDSHAKE_TIMEOUT;
        case 5:
            return -ZEPH_PARAMETER_CHECK_ERROR;
        case 11:
            return -ZEPH_READ_ABORT;
        default:
            return ZEPH_SUCCESS;
    }
}

}  // namespace

// The two codes 0x0000 and 0x0006 leave the decision to the sense key, while others are looked up
// without regard to the key. For example 0x8004 gives -2022 whatever the key is. A code missing
// from the table becomes an error, so an unknown condition is not taken for success.
int32_t SenseToStatus(uint8_t senseKey, uint16_t ascAscq) {
    if (ascAscq == 0x0000 || ascAscq == 0x0006) return SenseKeyStatus(senseKey);
    for (const AscRow& row : kAscTable) {
        if (row.ascAscq == ascAscq) return row.code;
    }
    return -ZEPH_UNKNOW_ERROR;
}

// Stays 0 until ControlId::Set is called, and objects constructed before that carry 0 in their
// commands.
uint16_t ControlId::value_ = 0;

// The control id is fixed here for the object's lifetime. Changing it in ControlId affects only
// objects constructed later.
IoObject::IoObject() : m_wCtrlID(ControlId::Get()) {
    DbgPrintf(1, "=>IoObject::IoObject()");
    memset(&m_DeviceInformation, 0, sizeof m_DeviceInformation);
    DbgPrintf(1, "  IO Timeout--> %d", m_dwIOTimeout);
    BuildCommandBlock(m_byRequestSenseCmd, kOpRequestSense);
    BuildCommandBlock(m_byMediaCheckCmd, kOpMediaCheck);
    BuildCommandBlock(m_byInquiryCmd, kOpInquiry);
    BuildCommandBlock(m_byReserveUnitCmd, kOpReserveUnit);
    BuildCommandBlock(m_byReleaseUnitCmd, kOpReleaseUnit);
    BuildCommandBlock(m_bySetWindowCmd, kOpSetWindow);
    BuildCommandBlock(m_byReadCmd, kOpRead);
    BuildCommandBlock(m_bySendCmd, kOpSend);
    DbgPrintf(1, "<=IoObject::IoObject()");
}

// Virtual calls no longer reach a derived class at this point, so a transport has to close its
// device in its own destructor.
IoObject::~IoObject() {
    DbgPrintf(1, "=>IoObject::~IoObject()");
    IoObject::IoLockEnd();
    IoObject::TerminateDevice();
    DbgPrintf(1, "<=IoObject::~IoObject()");
}

// The block must have room for kCommandBlockSize bytes. With opcode 0xE6 and id 0x0A0B it starts
// E6 0A 0B, and the rest is zero.
void IoObject::BuildCommandBlock(uint8_t* block, uint8_t opcode) const {
    memset(block, 0, kCommandBlockSize);
    block[0] = opcode;
    WriteBE16(block + 1, m_wCtrlID);
}

bool IoObject::InitializeDevice(HvDrvDeviceInformation* info) {
    // IoLockStart passes the object's own record when it reopens a device, and memcpy must not be
    // given the same memory as source and target.
    if (info != &m_DeviceInformation) memcpy(&m_DeviceInformation, info, sizeof m_DeviceInformation);
    return true;
}

bool IoObject::TerminateDevice() {
    IoObject::IoLockEnd();
    return true;
}

// The base version reports the device as present, so IoLockStart reopens only when an override
// returns false.
bool IoObject::CheckDevice() {
    DbgPrintf(1, "=>IoObject::CheckDevice()");
    DbgPrintf(1, "<=IoObject::CheckDevice()");
    return true;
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

void IoObject::SetPortType(const char* text) {
    // Text too long for the field is cut off, and the field always ends in a zero.
    snprintf(m_szPortType, sizeof m_szPortType, "%s", text);
}

// Reads bytes 0 to 11, so the caller must pass a full command block.
void IoObject::LogExchange(const uint8_t* command) {
    DbgPrintf(1,
              "=>CUsbIO::DoIo cmd=0x%02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X",
              command[0], command[1], command[2], command[3], command[4], command[5], command[6], command[7],
              command[8], command[9], command[10], command[11]);
}

// Returns whether the exchange counts as successful. A check condition is not a failure in itself,
// because the sense data may translate to success. An undefined status fails and leaves
// m_lLongStatus as it was.
bool IoObject::EvaluateStatus(const uint8_t* command, uint8_t status, bool* senseEvaluated) {
    if (status == kUsbStatusGood) return true;
    if (status == kUsbStatusCheckCondition) {
        *senseEvaluated = true;
        // A check condition on the sense request itself must not ask for sense again, or the two
        // methods would call each other without end.
        return command[0] == kOpRequestSense || RequestSense(0);
    }
    DbgPrintf(1, "Status return %d, undefined value", status);
    return false;
}

bool IoObject::RequestSense(uint8_t argument) {
    DbgPrintf(1, "=>IoObject::RequestSense()");
    m_byRequestSenseCmd[10] = kSenseDataSize;
    m_byRequestSenseCmd[11] = argument;
    // The sense request uses its own command block and buffer, so the command that caused it stays
    // intact. The sense is evaluated only when its transfer succeeded, since the buffer would
    // otherwise hold old bytes.
    bool result = DoIo(m_byRequestSenseCmd, m_bySenseData, kSenseDataSize, 0) && ProcessSense();
    DbgPrintf(1, "<=IoObject::RequestSense() ret=%d", result);
    return result;
}

void IoObject::ClearImageInformation() {
    dwSenseInfo = dwImageWidth = dwImageHeight = dwImageSize = m_dwSenseValue33 = dwImageScanMode = 0;
    wImageJPEGDRI = 0;
}

// The fields are big-endian at fixed offsets, and the last one ends at byte 40, so the sense
// buffer must hold at least 41 bytes.
void IoObject::DecodeImageInformation() {
    dwSenseInfo = ReadBE32(m_bySenseData + 9);
    dwImageWidth = ReadBE32(m_bySenseData + 19);
    dwImageHeight = ReadBE32(m_bySenseData + 23);
    dwImageSize = ReadBE32(m_bySenseData + 27);
    wImageJPEGDRI = ReadBE16(m_bySenseData + 31);
    m_dwSenseValue33 = ReadBE32(m_bySenseData + 33);
    dwImageScanMode = ReadBE32(m_bySenseData + 37);
}

// Returns true when the status is 0 afterwards. The caller therefore sees failure for page ends
// and multi-feeds too, and has to read m_lLongStatus to tell them from real errors.
bool IoObject::ProcessSense() {
    DbgPrintf(1, "=>IoObject::ProcessSense() ");
    // The top bit is masked off, so 0xF0 is treated like 0x70.
    uint8_t responseCode = m_bySenseData[4] & 0x7F;
    uint16_t ascAscq = ReadBE16(m_bySenseData + 7);
    bool result;
    if (responseCode != 0x70 && responseCode != 0x7F) {
        // With any other response code the sense is not translated, and the status already stored
        // decides the result.
        result = m_lLongStatus == 0;
    } else {
        // Only the low four bits of byte 5 are the sense key.
        m_lLongStatus = SenseToStatus(m_bySenseData[5] & 0x0F, ascAscq);
        result = m_lLongStatus == 0;
    }
    if (result) {
        // Cleared so that sizes from an earlier page end are not taken for current ones.
        ClearImageInformation();
    } else {
        DecodeImageInformation();
    }
    DbgPrintf(1, "FW Sense data -- ASC & ASCQ=%x sense errorcode=%d, LLD long-error=%i", ascAscq,
              m_bySenseData[4], m_lLongStatus);
    if (m_lLongStatus == -ZEPH_END_OF_PAGE || m_lLongStatus == HVSTATUS_END_OF_DATA ||
        m_lLongStatus == HVSTATUS_END_OF_SCAN) {
        DbgPrintf(1, "FW -- dwSenseInfo = %d", dwSenseInfo);
        DbgPrintf(1, "FW -- dwImageSize = %d", dwImageSize);
        DbgPrintf(1, "FW -- dwImageWidth = %d", dwImageWidth);
        DbgPrintf(1, "FW -- dwImageHeight = %d", dwImageHeight);
        DbgPrintf(1, "FW -- wImageJPEGDRI = %d", wImageJPEGDRI);
        DbgPrintf(1, "FW -- dwImageScanMode = 0x%04x", dwImageScanMode);
    }
    DbgPrintf(1, "<=IoObject::ProcessSense() Ret=%d", result);
    return result;
}

bool IoObject::MediaCheck(uint8_t* buffer, uint32_t length, uint8_t mode) {
    DbgPrintf(1, "=>IoObject::MediaCheck()");
    // Mode 2 sends the buffer to the device, and the other modes read into it. The length field is
    // a single byte, so length should stay below 256.
    m_byMediaCheckCmd[9] = mode;
    m_byMediaCheckCmd[10] = static_cast<uint8_t>(length);
    bool result =
        mode == 2 ? DoIo(m_byMediaCheckCmd, buffer, 0, length) : DoIo(m_byMediaCheckCmd, buffer, length, 0);
    DbgPrintf(1, "<=IoObject::MediaCheck() ret=%d", result);
    return result;
}

bool IoObject::Inquiry(uint8_t* buffer, uint32_t length) {
    return Inquiry(buffer, length, 0);
}

bool IoObject::Inquiry(uint8_t* buffer, uint32_t length, uint8_t page) {
    DbgPrintf(1, "=>IoObject::Inquiry()");
    bool result = false;
    // The first step below writes five bytes into the buffer, so a shorter one is refused before
    // anything is sent.
    if (length <= 4) {
        m_lLongStatus = -ZEPH_PARAMETER_CHECK_ERROR;
    } else {
        m_byInquiryCmd[4] = page;
        m_byInquiryCmd[10] = 5;
        if (DoIo(m_byInquiryCmd, buffer, 5, 0)) {
            // Bytes 3 and 4 of the short reply give the full length. If the device announces 96
            // and the caller has 512 bytes, 96 are read; a smaller buffer limits the read instead.
            uint32_t readLength = std::min<uint32_t>(length, ReadBE16(buffer + 3));
            m_byInquiryCmd[10] = static_cast<uint8_t>(readLength);
            result = DoIo(m_byInquiryCmd, buffer, readLength, 0);
            if (result) {
                DbgPrintf(1, "Dump Inquiry  --  Version = %d", buffer[2]);
                DbgDump(1, buffer, readLength);
            }
        }
    }
    DbgPrintf(1, "<=IoObject::Inquiry() ret=%d", result);
    return result;
}

// Reserve and release: the argument in byte 11, no data.
bool IoObject::UnitCommand(uint8_t* block, const char* name, uint8_t argument) {
    DbgPrintf(1, "=>IoObject::%s()", name);
    // Written on every call, so an argument from an earlier call cannot linger in the reused
    // block.
    block[11] = argument;
    bool result = DoIo(block, nullptr, 0, 0);
    DbgPrintf(1, "<=IoObject::%s() ret=%d", name, result);
    return result;
}

bool IoObject::ReserveUnit(uint8_t argument) {
    return UnitCommand(m_byReserveUnitCmd, "ReserveUnit", argument);
}

bool IoObject::ReleaseUnit(uint8_t argument) {
    bool result = UnitCommand(m_byReleaseUnitCmd, "ReleaseUnit", argument);
    // Set even when the command failed, so the next image read counts as a first one again.
    m_blFirstRead = true;
    return result;
}

bool IoObject::SetWindow(uint8_t* window, uint32_t length) {
    DbgPrintf(1, "=>IoObject::SetWindow()");
    // The length takes 24 bits, high byte first: 80 becomes 0, 0, 80.
    m_bySetWindowCmd[8] = static_cast<uint8_t>(length >> 16);
    m_bySetWindowCmd[9] = static_cast<uint8_t>(length >> 8);
    m_bySetWindowCmd[10] = static_cast<uint8_t>(length);
    // Holding back a multi-feed is enabled when bit 3 of window byte 62 is clear. A window of 62
    // bytes or fewer has no such byte and turns it off.
    m_blDeferredMultiFeed = length > 62 && (window[62] & 0x08) == 0;
    bool result = DoIo(m_bySetWindowCmd, window, 0, length);
    m_blFirstRead = true;
    DbgPrintf(1, "<=IoObject::SetWindow() ret=%d", result);
    return result;
}

bool IoObject::Read(uint8_t* buffer, uint32_t length, uint16_t dataType) {
    DbgPrintf(1, "=>IoObject::Read()");
    WriteBE16(m_byReadCmd + 3, dataType);
    // The length fills bytes 7 to 10, high byte first, so 4096 is stored as 0, 0, 0x10, 0.
    WriteBE32(m_byReadCmd + 7, length);
    bool result = DoIo(m_byReadCmd, buffer, length, 0);
    if (dataType == kDataTypeImage) {
        // A multi-feed held back earlier is delivered with the first image read that succeeds. The
        // buffer is already filled by then, although the method returns false. Clearing the flag
        // makes sure the event is reported once.
        if (result && m_blDeferredMultiFeed && m_blStoredMultiFeed) {
            m_blStoredMultiFeed = false;
            m_lLongStatus = -ZEPH_MULTI_FEED;
            result = false;
        }
        // Cleared after a failed image read as well. Reads of other data types leave it alone.
        m_blFirstRead = false;
    }
    DbgPrintf(1, "<=IoObject::Read() ret=%d", result);
    return result;
}

bool IoObject::ReadWithControlLink(uint8_t* buffer, uint32_t length, uint16_t dataType, uint8_t link) {
    m_byReadCmd[11] = link;
    bool result = Read(buffer, length, dataType);
    // The block is reused by plain Read calls, which must not inherit the link byte.
    m_byReadCmd[11] = 0;
    return result;
}

bool IoObject::Send(uint8_t* buffer, uint32_t length, uint16_t dataType) {
    DbgPrintf(1, "=>IoObject::Send()");
    WriteBE16(m_bySendCmd + 3, dataType);
    WriteBE32(m_bySendCmd + 7, length);
    // DoIo takes the length to receive first and the length to send second, so the order here
    // makes this an outgoing transfer.
    bool result = DoIo(m_bySendCmd, buffer, 0, length);
    DbgPrintf(1, "<=IoObject::Send() ret=%d", result);
    return result;
}

// What one page side delivered. It is kept per side because the read of the other side overwrites
// m_lLongStatus and the sense fields. The code stays 0 when the read had no event.
struct IoObject::SideResult {
    bool failed = false;
    int32_t code = 0;
    uint32_t size = 0;
    bool endOfPage = false;
    bool endOfData = false;
    bool endOfScan = false;
    bool multiFeed = false;
};

// One side of ReadImage: a read whose page events count as success.
bool IoObject::ReadSide(uint8_t* buffer, uint32_t length, uint16_t dataType, bool front, SideResult* side) {
    const char* sideName = front ? "Front" : "Rear";
    side->size = length;
    if (Read(buffer, length, dataType)) return true;
    side->code = m_lLongStatus;
    // At a page end the sense data tells how many bytes are valid. With a length of 4096, a report
    // of 1000 is taken as it is, while 5000 is cut to 4096 so the caller never looks past its
    // buffer.
    auto pageEnd = [&](const char* event) {
        side->size = dwSenseInfo;
        if (dwSenseInfo > length) {
            DbgPrintf(1,
                      "IoObject::ReadImage() detect error : %s %s size=%d exceed transfer size, change to %d",
                      sideName, event, dwSenseInfo, length);
            side->size = length;
        }
    };
    switch (side->code) {
        case -ZEPH_END_OF_PAGE:
            pageEnd("EOP");
            side->endOfPage = true;
            return true;
        case HVSTATUS_END_OF_DATA:
            pageEnd("EOF");
            side->endOfData = true;
            return true;
        case HVSTATUS_END_OF_SCAN:
            // The end of the scan is accepted from the front side only. On the rear side it is a
            // failure.
            if (!front) break;
            pageEnd("S_EOS");
            side->endOfScan = true;
            return true;
        case HVSTATUS_EOP_MULTI_FEED:
            pageEnd("EOP");
            side->endOfPage = true;
            side->multiFeed = true;
            // The event is acceptable only when multi-feeds are being held back. Otherwise the
            // side fails and ReadImage returns a size of 0.
            if (m_blDeferredMultiFeed) return true;
            break;
        case -ZEPH_MULTI_FEED:
            side->multiFeed = true;
            // There is no page end here, so the size stays the full requested length.
            if (m_blDeferredMultiFeed) return true;
            break;
        default:
            break;
    }
    side->failed = true;
    return false;
}

// Returns true only for plain image data without an event. Page ends and accepted multi-feeds
// return false, with m_lLongStatus set and a valid size in sizeOut, so callers must check the
// status before discarding the data. Either buffer may be null to skip that side.
bool IoObject::ReadImage(void*, uint8_t* front, uint8_t* rear, uint32_t length, uint16_t dataType,
                         uint32_t* sizeOut) {
    DbgPrintf(1, "=>IoObject::ReadImage()");
    DbgPrintf(1, "Front=%x Rear=%x type=%d Read size=%d", front != nullptr, rear != nullptr, dataType,
              length);
    *sizeOut = length;
    SideResult frontSide, rearSide;
    bool ok = true;
    if (front != nullptr) ok = ReadSide(front, length, dataType, true, &frontSide);
    // The rear side is read only after the front succeeded, so a front failure leaves the rear
    // buffer untouched.
    if (ok && rear != nullptr) ok = ReadSide(rear, length, dataType, false, &rearSide);
    bool result = false;
    if (!ok) {
        *sizeOut = 0;
        DbgPrintf(1, "IoObject::ReadImage() Error Code Front=%d, Rear=%d", frontSide.code, rearSide.code);
        // The second read may have replaced the status, so it is restored from the side that
        // failed.
        m_lLongStatus = frontSide.failed ? frontSide.code : rearSide.code;
    } else {
        *sizeOut = front != nullptr ? frontSide.size : rearSide.size;
        bool both = front != nullptr && rear != nullptr;
        // When the sides report different events, the most final one wins: end of data, then end
        // of scan, then end of page, then a bare multi-feed.
        if (frontSide.endOfData || rearSide.endOfData) {
            m_lLongStatus = HVSTATUS_END_OF_DATA;
        } else if (frontSide.endOfScan) {
            m_lLongStatus = HVSTATUS_END_OF_SCAN;
        } else if (frontSide.endOfPage || rearSide.endOfPage) {
            // A mismatch between the sides is only logged. The page still ends, and the front size
            // is the one returned.
            if (both && frontSide.endOfPage != rearSide.endOfPage) {
                DbgPrintf(
                    1, "IoObject::ReadImage() detect error : Front EOP=%d RearEOP=%d, not both page have EOP",
                    frontSide.endOfPage, rearSide.endOfPage);
            } else if (both && frontSide.size != rearSide.size) {
                DbgPrintf(
                    1,
                    "IoObject::ReadImage() detect error : Front EOP size=%d RearEOP size=%d, both page does "
                    "different EOP size",
                    frontSide.size, rearSide.size);
            }
            // A multi-feed on either side is folded into the page end, so neither event is lost.
            m_lLongStatus =
                frontSide.multiFeed || rearSide.multiFeed ? HVSTATUS_EOP_MULTI_FEED : -ZEPH_END_OF_PAGE;
        } else if (frontSide.multiFeed || rearSide.multiFeed) {
            m_lLongStatus = -ZEPH_MULTI_FEED;
        } else {
            result = true;
        }
    }
    DbgPrintf(1, "<=IoObject::ReadImage() ret=%d", result);
    return result;
}

bool IoObject::DoIoPass(HVUSBIOTYPE, uint8_t*, uint32_t, uint32_t*, uint32_t) {
    return true;
}

void IoObject::FilterBeforeIo(uint8_t*, uint8_t*, uint32_t, uint32_t) {}

// Turns a multi-feed reported before the first image read into success and remembers it for Read
// to deliver. An exchange already marked as handled is left alone, and so is a multi-feed after
// the first image read.
void IoObject::FilterAfterIo(uint8_t*, uint8_t*, uint32_t, uint32_t, bool* handled) {
    if (m_blFirstRead && m_blDeferredMultiFeed && !*handled && m_lLongStatus == -ZEPH_MULTI_FEED) {
        m_blStoredMultiFeed = true;
        m_lLongStatus = 0;
        *handled = true;
        DbgPrintf(1,
                  " IoObject::FilterAfterIo() ==> Multifeed before 1st read image, store multifeed event and "
                  "reset error");
    }
}

bool IoObject::IoLockStart() {
    DbgPrintf(1, "=>IoObject::IoLockStart()");
    // Each locked run starts without an old error, which also matters to ProcessSense when it
    // falls back on the stored status.
    m_lLongStatus = 0;
    bool result = true;
    if (!CheckDevice()) {
        // The lock is released before the device is closed and reopened, and the recursive call
        // below starts over from the check.
        IoLockEnd();
        TerminateDevice();
        // Reopens from the record saved at the first open, so the same ids and serial are used.
        if (!InitializeDevice(&m_DeviceInformation)) {
            IoLockEnd();
            result = false;
        } else {
            result = IoLockStart();
        }
    }
    DbgPrintf(1, "<=IoObject::IoLockStart() ret=%d", result);
    return result;
}

bool IoObject::IoLockEnd() {
    DbgPrintf(1, "=>IoObject::IoLockEnd()");
    DbgPrintf(1, "<=IoObject::IoLockEnd()");
    return true;
}

// Gives the id this object was constructed with, which may differ from the current one in
// ControlId.
bool IoObject::GetCtrlID(uint16_t* id) const {
    *id = m_wCtrlID;
    return true;
}

void IoObject::SetIOTimeout(uint32_t milliseconds) {
    DbgPrintf(1, "=>IoObject::SetIOTimeout()");
    m_dwIOTimeout = milliseconds;
    DbgPrintf(1, "  IO Timeout--> %d", m_dwIOTimeout);
    DbgPrintf(1, "<=IoObject::SetIOTimeout()");
}
