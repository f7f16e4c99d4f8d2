// The classic command layer: 10-byte command blocks (byte 0 the operation code, byte 9 always 0,
// multi-byte fields big-endian), an optional data phase and a one-byte status per exchange, run by the
// transport's DoIo; REQUEST SENSE data become the long status codes of ClassicStatus.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ClassicInterface.h"
#include "driver-classic/os/ClassicStatus.h"
#include "driver/transport/DeviceInformation.h"

// The caller's imprinter record (its layout comes with the imprinter settings).
struct ImprinterParameter;

namespace classic {

constexpr size_t kCdbSize = 10;
constexpr size_t kSenseBufferSize = 32;
constexpr uint8_t kSenseShortLength = 22;
constexpr uint8_t kSenseExtendedLength = 32;
constexpr uint8_t kInquiryHeaderLength = 5;
constexpr uint32_t kMaxTransferLength = 0xFFFFFF;  // the 24-bit length field of READ, SEND, SET WINDOW
constexpr uint16_t kDefaultReadQualifier = 0x0A0D;

enum ClassicOpcode : uint8_t {
    kOpTestUnitReady = 0x00,
    kOpRequestSense = 0x03,
    kOpMediaCheck = 0x08,
    kOpInquiry = 0x12,
    kOpReserveUnit = 0x16,
    kOpReleaseUnit = 0x17,
    kOpScan = 0x1B,
    kOpSetWindow = 0x24,
    kOpRead = 0x28,
    kOpSend = 0x2A,
    kOpObjectPosition = 0x31,
};

// What REQUEST SENSE data say: the long status (0 = no error) and, for an error, the values the
// reading thread takes from them.
struct SenseResult {
    uint8_t bResponseCode = 0;  // byte 0 without the valid bit
    uint8_t bSenseKey = 0;      // byte 2, low 4 bits
    uint16_t wAscAscq = 0;      // bytes 12 and 13
    uint32_t dwLongStatus = 0;
    uint32_t dwEOPSize = 0;
    uint32_t dwJpegWidth = 0;
    uint32_t dwJpegHeight = 0;
    uint32_t dwJpegSize = 0;
};

// Decodes sense data of `length` bytes (bytes beyond it count as 0).
SenseResult DecodeSense(const uint8_t* sense, size_t length);

// The INQUIRY length to read after the 5-byte header: the header's additional length plus the
// header, never more than the caller's buffer.
uint32_t InquiryLength(const uint8_t* header, uint32_t bufferLength);

class IoObject : public HVObj {
  public:
    IoObject();
    virtual ~IoObject();
    IoObject(const IoObject&) = delete;
    IoObject& operator=(const IoObject&) = delete;

    virtual bool InitializeDevice(HvDrvDeviceInformation* info);
    virtual bool TerminateDevice();
    virtual bool CheckDevice();
    virtual bool TestUnit() { return TestUnit(0); }
    virtual bool TestUnit(uint8_t value);
    virtual bool Inquiry(uint8_t* buffer, uint32_t length) { return Inquiry(buffer, length, 0); }
    virtual bool Inquiry(uint8_t* buffer, uint32_t length, uint8_t page);
    virtual bool RequestSense();
    virtual bool MediaCheck(uint8_t qualifier, uint32_t length, uint8_t* out);
    virtual bool ReleaseUnit(uint8_t value);
    virtual bool ReserveUnit();
    virtual bool StartScan(bool first, bool second);
    virtual bool SetWindow(uint8_t* window, uint32_t length);
    virtual bool Read(uint8_t* buffer, uint32_t length, uint8_t dataType, uint16_t qualifier,
                      uint8_t readType);
    virtual bool Read(uint8_t* buffer, uint32_t length, uint8_t dataType, uint8_t readType) {
        return Read(buffer, length, dataType, kDefaultReadQualifier, readType);
    }
    virtual bool Send(uint8_t* data, uint32_t length, uint8_t dataType, uint16_t qualifier);
    virtual bool ObjectPosition(uint8_t action);
    // One image block of `size` bytes for the front, the rear or both sides (a null buffer is not
    // read); `outSize` the page bytes of the block. The two reads fold into one result: 2022 or 2027
    // at a page end (outSize its valid bytes), 3101, 2010, 64002/64003, or the failing read's code.
    virtual bool ReadImage(uint8_t* front, uint8_t* rear, uint32_t size, uint8_t dataType, uint32_t* outSize);
    virtual bool ProcessSense();
    // The endorser, MICR and imprinter channels: this transport has none of them.
    virtual bool ProcessEndoserData();
    virtual bool EndorserInquiry(uint8_t* buffer, uint32_t length);
    virtual uint8_t GetEndorserStatus() { return 0; }
    virtual bool EndoserDoIo(uint8_t* cdb, uint8_t* data, uint32_t in, uint32_t out);
    virtual bool IsEndorserError() { return false; }
    virtual bool IsMicrOK() { return false; }
    virtual uint8_t GetMicrStatus() { return 0; }
    virtual bool IsMicrReady() { return false; }
    // Zeroes the record's 24 bytes (its character pointer too).
    virtual bool GetMicrData(T_MICR_DATA* record);
    virtual uint8_t GetImprinterStatus() { return 0; }
    virtual bool SetImprinterParameter(const ImprinterParameter* /*record*/, void* /*font*/,
                                       void* /*print*/) {
        return true;
    }
    virtual bool ImprinterDoIo(uint8_t* cdb, uint8_t* data, uint32_t in, uint32_t out);
    virtual bool ImprinterSend(uint8_t dataType, uint32_t length, uint8_t* data) {
        return ImprinterSend(dataType, 0, length, data);
    }
    virtual bool ImprinterSend(uint8_t dataType, uint16_t qualifier, uint32_t length, uint8_t* data);
    // One exchange: `in` bytes from the device or `out` bytes to it (at most one not 0).
    virtual bool DoIo(uint8_t* cdb, uint8_t* data, uint32_t in, uint32_t out) = 0;
    virtual void FilterBeforeIo(uint8_t* cdb, uint8_t* data, uint32_t in, uint32_t out);
    virtual void FilterAfterIo(uint8_t* cdb, uint8_t* data, uint32_t in, uint32_t out, bool* handled);
    // The 7-byte button report.
    virtual bool GetButtonStatus(uint8_t* status) = 0;
    virtual bool PrepareReadImage();
    virtual bool FinishReadImage();
    virtual bool IoLockStart();
    virtual bool IoLockEnd();

    void SetTimeout(uint32_t in, uint32_t out);

    uint32_t m_dwCommandTimeout = 0;
    uint32_t m_dwDataTimeout = 0;
    HvDrvDeviceInformation m_DeviceInformation;
    bool blMultiFeedDetection = false;
    bool blMultiFeedPending = false;
    bool blFirstReadPending = false;
    uint8_t m_Sense[kSenseBufferSize];
    uint32_t dwEOPSize = 0;
    uint32_t dwJpegWidth = 0;
    uint32_t dwJpegHeight = 0;
    uint32_t dwJpegSize = 0;
    // The last ReadImage of both sides failed on its rear read, after its front had come.
    bool blRearReadFailed = false;
    bool blExtendedSense = false;
    bool blScanning = false;
    // The endorser status and the model's read-to-the-end feature 47 (a cancel key then reads on).
    bool blReadAbortGood = false;
    char m_szPortType[16];
    char m_szPortAddress[16];

  protected:
    // The SEND block for a data type, qualifier and length; false (2005) past the 24-bit field.
    bool FillSend(uint8_t dataType, uint16_t qualifier, uint32_t length);

    uint8_t m_TestUnitReady[kCdbSize];
    uint8_t m_RequestSense[kCdbSize];
    uint8_t m_MediaCheck[kCdbSize];
    uint8_t m_Inquiry[kCdbSize];
    uint8_t m_ReserveUnit[kCdbSize];
    uint8_t m_ReleaseUnit[kCdbSize];
    uint8_t m_Scan[kCdbSize];
    uint8_t m_SetWindow[kCdbSize];
    uint8_t m_Read[kCdbSize];
    uint8_t m_Send[kCdbSize];
    uint8_t m_ObjectPosition[kCdbSize];
};

}  // namespace classic
