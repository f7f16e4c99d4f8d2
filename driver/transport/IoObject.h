// The scanner's command set: one prebuilt 12-byte command block per operation, handed to the
// transport's DoIo, and the evaluation of the device's sense data into status codes.
#pragma once

#include <cstdint>

#include "driver/os/hvobj.h"
#include "driver/transport/DeviceInformation.h"

// Kind of a pass-through exchange; nothing is passed through in this build.
typedef uint32_t HVUSBIOTYPE;

constexpr int kCommandBlockSize = 12;
constexpr uint32_t kSenseDataSize = 44;

// Opcodes of the command blocks.
constexpr uint8_t kOpInquiry = 0xE2;
constexpr uint8_t kOpRequestSense = 0xE3;
constexpr uint8_t kOpSetWindow = 0xE4;
constexpr uint8_t kOpReserveUnit = 0xE6;
constexpr uint8_t kOpReleaseUnit = 0xE7;
constexpr uint8_t kOpMediaCheck = 0xE8;
constexpr uint8_t kOpRead = 0xA8;
constexpr uint8_t kOpSend = 0xAA;

// The USB transports' side of the protocol: the command's vendor control transfer, the 3-byte status,
// the 8-byte button report of which the caller gets 7 bytes.
constexpr uint8_t kUsbCommandRequestType = 0x40;  // host to device, vendor, device
constexpr uint8_t kUsbCommandRequest = 4;
constexpr uint32_t kUsbStatusSize = 3;
constexpr uint8_t kUsbStatusGood = 0;
constexpr uint8_t kUsbStatusCheckCondition = 2;
constexpr uint32_t kUsbButtonReportSize = 8;
constexpr uint32_t kUsbButtonStatusSize = 7;

// Data types whose read data does not begin with the control id.
constexpr uint16_t kDataTypeImage = 0x00;
constexpr uint16_t kDataTypeRawData = 0x9A;
constexpr uint16_t kDataTypeBackground = 0x9B;
bool DataTypeCarriesControlId(uint16_t dataType);

// The status code of a sense key and ASC/ASCQ pair (0 for no error).
int32_t SenseToStatus(uint8_t senseKey, uint16_t ascAscq);

class IoObject : public HVObj {
  public:
    IoObject();
    virtual ~IoObject();
    IoObject(const IoObject&) = delete;
    IoObject& operator=(const IoObject&) = delete;

    virtual bool InitializeDevice(HvDrvDeviceInformation* info);
    virtual bool TerminateDevice();
    virtual bool CheckDevice();
    virtual bool RequestSense(uint8_t argument);
    virtual bool ProcessSense();
    virtual bool MediaCheck(uint8_t* buffer, uint32_t length, uint8_t mode);
    virtual bool Inquiry(uint8_t* buffer, uint32_t length);
    virtual bool Inquiry(uint8_t* buffer, uint32_t length, uint8_t page);
    virtual bool ReserveUnit(uint8_t argument);
    virtual bool ReleaseUnit(uint8_t argument);
    virtual bool SetWindow(uint8_t* window, uint32_t length);
    virtual bool Read(uint8_t* buffer, uint32_t length, uint16_t dataType);
    virtual bool ReadWithControlLink(uint8_t* buffer, uint32_t length, uint16_t dataType, uint8_t link);
    virtual bool ReadImage(void* unused, uint8_t* front, uint8_t* rear, uint32_t length, uint16_t dataType,
                           uint32_t* sizeOut);
    virtual bool Send(uint8_t* buffer, uint32_t length, uint16_t dataType);
    // One command exchange: the block, then `readLength` bytes into or `writeLength` bytes from `data`.
    virtual bool DoIo(uint8_t* command, uint8_t* data, uint32_t readLength, uint32_t writeLength) = 0;
    virtual bool DoIoPass(HVUSBIOTYPE type, uint8_t* buffer, uint32_t length, uint32_t* transferred,
                          uint32_t timeout);
    virtual void FilterBeforeIo(uint8_t* command, uint8_t* data, uint32_t readLength, uint32_t writeLength);
    virtual void FilterAfterIo(uint8_t* command, uint8_t* data, uint32_t readLength, uint32_t writeLength,
                               bool* handled);
    virtual bool GetButtonStatus(uint8_t* status) = 0;
    virtual bool PrepareReadImage();
    virtual bool FinishReadImage();
    virtual bool IoLockStart();
    virtual bool IoLockEnd();

    bool GetCtrlID(uint16_t* id) const;
    void SetIOTimeout(uint32_t milliseconds);

    // The inquiry block that the driver start fills with the control id.
    static uint8_t bInquiryCommand[kCommandBlockSize];

    HvDrvDeviceInformation m_DeviceInformation;
    bool m_blDeferredMultiFeed = false;
    bool m_blStoredMultiFeed = false;
    bool m_blFirstRead = false;
    uint32_t m_dwIOTimeout = 0;
    uint8_t m_bySenseData[kSenseDataSize] = {};
    uint32_t dwSenseInfo = 0;
    uint32_t dwImageWidth = 0;
    uint32_t dwImageHeight = 0;
    uint32_t dwImageSize = 0;
    uint32_t m_dwSenseValue33 = 0;  // sense bytes 33 to 36
    uint32_t dwImageScanMode = 0;
    uint16_t wImageJPEGDRI = 0;
    char m_szPortType[16] = "Unknown";
    char m_szPortAddress[16] = "Unknown";
    uint16_t m_wCtrlID;

    uint8_t m_byRequestSenseCmd[kCommandBlockSize] = {};
    uint8_t m_byMediaCheckCmd[kCommandBlockSize] = {};
    uint8_t m_byInquiryCmd[kCommandBlockSize] = {};
    uint8_t m_byReserveUnitCmd[kCommandBlockSize] = {};
    uint8_t m_byReleaseUnitCmd[kCommandBlockSize] = {};
    uint8_t m_bySetWindowCmd[kCommandBlockSize] = {};
    uint8_t m_byReadCmd[kCommandBlockSize] = {};
    uint8_t m_bySendCmd[kCommandBlockSize] = {};

  protected:
    void SetPortType(const char* text);
    // Logs the 12 bytes of an exchange's command ("=>CUsbIO::DoIo cmd=0x..").
    static void LogExchange(const uint8_t* command);
    // The status byte of an exchange: good; check condition, which REQUEST SENSE evaluates (unless the
    // command is REQUEST SENSE itself) with *senseEvaluated set; any other value fails.
    bool EvaluateStatus(const uint8_t* command, uint8_t status, bool* senseEvaluated);

  private:
    void BuildCommandBlock(uint8_t* block, uint8_t opcode) const;
    bool UnitCommand(uint8_t* block, const char* name, uint8_t argument);
    void ClearImageInformation();
    void DecodeImageInformation();
    struct SideResult;
    bool ReadSide(uint8_t* buffer, uint32_t length, uint16_t dataType, bool front, SideResult* side);
};
