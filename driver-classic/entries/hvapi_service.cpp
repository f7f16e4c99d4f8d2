// The set-up and service functions: lamp, power timers, clock, scan-to-test and learning data,
// calibration state, buttons, raw (shading) data and the flash memory, LED number, scan profiles,
// network values, ultrasonic raw data and the infrared base value. Each device command is one or more
// READ or SEND exchanges of the open device; the bytes are the device's, converted only where said.
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "ClassicInterface.h"
#include "driver-classic/device/DeviceState.h"
#include "driver-classic/device/Scanner.h"
#include "driver-classic/entries/ClassicApi.h"
#include "driver-classic/entries/DeviceCall.h"
#include "driver-classic/entries/LibraryState.h"
#include "driver-classic/entries/ServiceState.h"
#include "driver-classic/pipeline/ClassicImageProcess.h"
#include "driver/log/dbg.h"
#include "driver/os/hvos.h"
#include "driver/stages/StageParameters.h"

using namespace classic;

// Raw-data calls depend on each other through this object. SendRawDataControl stores the record
// and the PRNU choice, which ShadingCalibration and the flash functions read. SendControlRawData
// stores the control block and the format, from which ReadRawData works out its colour packing.
ServiceState classic::gService;

namespace {

constexpr uint8_t kDataTypeLamp = 0xA0;
constexpr uint8_t kDataTypePowerSave = 0xA2;
constexpr uint8_t kDataTypePowerOff = 0xA9;
// 0xA8 and 0xA9 each serve two purposes, told apart by direction: sent, they carry the clock and
// the power-off time; read, they return the scan-to-test answer and its data.
constexpr uint8_t kDataTypeDateTime = 0xA8;
constexpr uint8_t kDataTypeScanToTest = 0xA8;
constexpr uint8_t kDataTypeScanToTestData = 0xA9;
constexpr uint8_t kDataTypeLearning = 0xAA;
constexpr uint8_t kDataTypeCalibrationFile = 0xAD;
constexpr uint8_t kDataTypeLedRead = 0xA1;
constexpr uint8_t kDataTypeLedWrite = 0xA4;
constexpr uint8_t kDataTypeIrBase = 0xA3;
constexpr uint8_t kDataTypeUltrasonicRaw = 0x9C;
constexpr uint8_t kDataTypeProfiles = 0xA6;
constexpr uint8_t kDataTypeNetwork = 0xA7;
constexpr uint8_t kDataTypeFlashWrite = 0x86;
constexpr uint8_t kDataTypeFlashRead = 0x6B;
constexpr uint8_t kDataTypeFlashInfo = 0x6A;
constexpr uint8_t kDataTypeCalibrationFormat = 0x70;
constexpr uint8_t kDataTypeRawControl = 0x93;
constexpr uint8_t kDataTypeRawFormat = 0x99;
constexpr uint8_t kDataTypeRawOffset = 0x88;
constexpr uint8_t kDataTypeRawData = 0x9A;
// The largest flash transfer in one exchange. 100000 bytes go as three pieces of 32768 and one of
// 1696.
constexpr uint32_t kFlashPiece = 32768;
constexpr uint32_t kPrnuFlashSize = 0xAABBCC;
constexpr Device_Features kFeatureDateTime = 59;
constexpr Device_Features kFeatureScanToTest = 60;
constexpr Device_Features kFeaturePrnu = 37;

// The entry and exit lines of a function with a result.
class Logged {
  public:
    explicit Logged(const char* name) : name_(name) { DbgPrintf(1, "=> %s", name_); }
    ~Logged() { DbgPrintf(1, "<= %s ret=%d", name_, result); }
    Logged(const Logged&) = delete;
    Logged& operator=(const Logged&) = delete;
    // The exit line prints this value when the object is destroyed, so each return has to assign
    // it first. A path that forgets to do so is logged as 0.
    bool result = false;

  private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
};

// Passes 0 explicitly as the last argument of Read, whereas ReadDefault omits it and takes
// whatever the declaration of Read supplies. Check that default before exchanging one helper for
// the other.
bool ReadFrom(IoObject& io, void* buffer, uint32_t length, uint8_t dataType, uint16_t qualifier = 0) {
    return io.Read(static_cast<uint8_t*>(buffer), length, dataType, qualifier, 0);
}
bool ReadDefault(IoObject& io, void* buffer, uint32_t length, uint8_t dataType) {
    return io.Read(static_cast<uint8_t*>(buffer), length, dataType, 0);
}

// The lambda refers to the parameters of this call, so it has to run before the function returns.
bool OneRead(void* buffer, uint32_t length, uint8_t dataType, uint16_t qualifier) {
    return RunOnDevice([&](IoObject& io) { return ReadFrom(io, buffer, length, dataType, qualifier); });
}
bool OneSend(const void* data, uint32_t length, uint8_t dataType, uint16_t qualifier) {
    // The transport never writes a sent buffer; the copy keeps the caller's data constant.
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    return RunOnDevice([&](IoObject& io) { return io.Send(copy.data(), length, dataType, qualifier); });
}

// The callers send 1 for on, 0 for off and 5 for dim.
bool Lamp(uint8_t value) {
    return OneSend(&value, 1, kDataTypeLamp, 0);
}

// The device takes the value with the high byte first: 300 goes out as 01 2C.
bool WordSend(uint16_t value, uint8_t dataType) {
    uint8_t be[2];
    WriteBE16(be, value);
    return OneSend(be, sizeof be, dataType, 0);
}

// A command that needs a feature of the model: without it, the skip line and TRUE.
bool Skipped(Device_Features feature, const char* what) {
    // No scanner object counts as a missing feature, and the null test has to come first. TRUE
    // tells the caller to report success at once, so its output buffer stays as it was.
    if (pScanner != nullptr && ModelHas(feature)) return false;
    DbgPrintf(1, "Current scanner can not receieve %s. Skip this command.", what);
    return true;
}

// The value is moved with memcpy because p need not be aligned: callers pass offsets such as 6 and
// 39.
void SwapDword(uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    v = DeviceToHostDWORD(v);
    memcpy(p, &v, 4);
}

// The 32-bit values of network data of a kind, reversed in place within `length` bytes.
void ConvertNetworkValue(uint16_t kind, uint8_t* data, uint32_t length) {
    // A value that does not fit wholly into the data is left unconverted. With kind 15 and 10
    // bytes, the values at 0 and 4 are reversed and the one at 8 is not, as it would end at 12.
    // The sum is taken in 64 bits so that it cannot wrap.
    auto at = [&](uint32_t offset) {
        if (uint64_t{offset} + 4 <= length) SwapDword(data + offset);
    };
    switch (kind) {
        case 6:
        case 7:
        case 8:
        case 10:
        case 11:
        case 12:
        case 13:
            at(0);
            break;
        // The data are records of 51 bytes whose last twelve bytes are three values. With 120
        // bytes, the records at 0 and 51 are converted and the 18 bytes left over are not touched.
        case 14:
            for (uint32_t r = 0; uint64_t{r} + 51 <= length; r += 51) {
                at(r + 39);
                at(r + 43);
                at(r + 47);
            }
            break;
        case 15:
            for (uint32_t k = 0; k < 4; ++k) at(4 * k);
            break;
        // Data of other kinds pass through in both directions unchanged.
        default:
            break;
    }
}

// The one-stage colour packing of the raw data: three colour lines of P bytes each become P
// three-byte pixels, over `lines` line triples at the start of the buffer.
class RawColourPack {
  public:
    RawColourPack(uint32_t pixels, uint32_t lines) : lines_(lines) { parameter_.Pixel = pixels; }
    // The product is formed in 64 bits so that the caller can compare it with its 32-bit buffer
    // length before anything is narrowed. The order is Bytes, Initialize, Run.
    uint64_t Bytes() const { return uint64_t{parameter_.Pixel} * lines_ * 3; }
    bool Initialize() {
        const CImageProcess_InitializeParameter stage = {kStageQX417ColorPack, &parameter_};
        // ChainFailed returns false, so the right-hand side only records the status of a failed
        // set-up and does not rescue the result.
        return chain_.Initialize(1, &stage) || ChainFailed();
    }
    bool Run(uint8_t* buffer) {
        uint8_t* out = nullptr;
        uint32_t size = 0;
        // Narrowing loses nothing here, because ReadRawData has already refused a size above its
        // 32-bit length.
        const auto bytes = static_cast<uint32_t>(Bytes());
        if (!chain_.Process(buffer, bytes, &out, &size)) return ChainFailed();
        // The chain hands back its result through its own pointer, so it is copied over the input.
        // The copy is capped at the size that was checked against the caller's buffer.
        memcpy(buffer, out, size < bytes ? size : bytes);
        return true;
    }

  private:
    bool ChainFailed() {
        // Moves the chain's error into the library's status words, where ReadRawData picks up the
        // long one.
        SetStatusWords(chain_.dwStatus, chain_.dwStatusLong);
        return false;
    }
    uint32_t lines_;
    CImageProcess_Parameter_Pixel parameter_{};
    ImageProcess chain_;
};

}  // namespace

// The functions that only log and return FALSE, and those that only log and return TRUE.
#define CLASSIC_STUB(name, value)                     \
    CLASSIC_API CL_BOOL name() {                      \
        DbgPrintf(1, "=> " #name);                    \
        DbgPrintf(1, "<= " #name " ret=%d", (value)); \
        return (value);                               \
    }
CLASSIC_STUB(GetRawDataInfo, 0)
CLASSIC_STUB(ReadCaliFormat, 0)
CLASSIC_STUB(ReadPRNURaw, 0)
CLASSIC_STUB(DetectFirmwareStatus, 0)
CLASSIC_STUB(DownLoadFirmware, 0)
CLASSIC_STUB(ReadAsicRegister, 0)
CLASSIC_STUB(WriteAsicRegister, 0)
CLASSIC_STUB(DoPaperFeed, 0)
CLASSIC_STUB(LeadingSideEdge, 0)
CLASSIC_STUB(SetConvolution, 0)
CLASSIC_STUB(SetLCD_String, 0)
CLASSIC_STUB(SaveFirmDebug, 0)
CLASSIC_STUB(SendOpticalUnitControl, 0)
CLASSIC_STUB(FlatbedTransLightSwitch, 1)
CLASSIC_STUB(CheckPushButton, 1)
CLASSIC_STUB(ResetPushButton, 1)
CLASSIC_STUB(SendAsicRegister, 1)
#undef CLASSIC_STUB

// The lamp: a failed exchange is FALSE with the status words (not TRUE as if it had worked).
CLASSIC_API CL_BOOL GetLightStatus(uint8_t* state) {
    Logged log("GetLightStatus");
    return log.result =
               RunOnDevice([state](IoObject& io) { return ReadDefault(io, state, 1, kDataTypeLamp); });
}

CLASSIC_API CL_BOOL LampOn(void) {
    Logged log("LampOn");
    return log.result = Lamp(1);
}

CLASSIC_API CL_BOOL LampOff(void) {
    Logged log("LampOff");
    return log.result = Lamp(0);
}

CLASSIC_API CL_BOOL LampDim(void) {
    Logged log("LampDim");
    return log.result = Lamp(5);
}

CLASSIC_API CL_BOOL SetPowerSaveTime(uint16_t time) {
    Logged log("SetPowerSaveTime");
    return log.result = WordSend(time, kDataTypePowerSave);
}

CLASSIC_API CL_BOOL SetPowerSavingTime(uint16_t time) {
    Logged log("SetPowerSavingTime");
    // Goes through the other exported function, so the log shows both pairs of entry and exit
    // lines.
    return log.result = SetPowerSaveTime(time);
}

// With an endorser that keeps the power-off time, the time goes to the endorser.
CLASSIC_API CL_BOOL SendPowerOffTime(uint16_t time) {
    Logged log("SendPowerOffTime");
    if (bEndorserStatus == 1 && (EndorserInquiryData[42] & 0x20) != 0) {
        // A ten-byte SEND command built by hand for the endorser: the data type is in byte 2 and
        // the transfer length of 2 ends in byte 8.
        uint8_t cdb[10] = {0x2A, 0, kDataTypePowerOff, 0, 0, 0, 0, 0, 2, 0};
        uint8_t be[2];
        WriteBE16(be, time);
        return log.result = RunOnDevice([&](IoObject& io) { return io.EndoserDoIo(cdb, be, 0, 2); });
    }
    return log.result = WordSend(time, kDataTypePowerOff);
}

CLASSIC_API CL_BOOL SendDateTime(void) {
    Logged log("SendDateTime");
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    if (Skipped(kFeatureDateTime, "SendDateTime")) return log.result = true;
    uint8_t block[9];
    // The year takes four bytes, high byte first, so 2024 is 00 00 07 E8. tm_year counts from 1900
    // and tm_mon from 0, hence the two additions; the time is local time.
    WriteBE32(block, static_cast<uint32_t>(local.tm_year + 1900));
    block[4] = static_cast<uint8_t>(local.tm_mon + 1);
    block[5] = static_cast<uint8_t>(local.tm_mday);
    block[6] = static_cast<uint8_t>(local.tm_hour);
    block[7] = static_cast<uint8_t>(local.tm_min);
    block[8] = static_cast<uint8_t>(local.tm_sec);
    return log.result = OneSend(block, sizeof block, kDataTypeDateTime, 0);
}

CLASSIC_API CL_BOOL ScanToTestCommand(uint32_t* answer) {
    Logged log("ScanToTestCommand");
    if (Skipped(kFeatureScanToTest, "ScanToTest")) return log.result = true;
    // The length is fixed, so the caller must provide 36 bytes, or nine 32-bit values. Only the
    // first is converted to host order; the other 32 bytes stay as the device sent them.
    log.result = OneRead(answer, 36, kDataTypeScanToTest, 0);
    if (log.result) answer[0] = DeviceToHostDWORD(answer[0]);
    return log.result;
}

CLASSIC_API CL_BOOL ReadScanToTestData(uint32_t length, uint8_t* buffer) {
    Logged log("ReadScanToTestData");
    if (Skipped(kFeatureScanToTest, "ScanToTest")) return log.result = true;
    return log.result = OneRead(buffer, length, kDataTypeScanToTestData, 0);
}

CLASSIC_API CL_BOOL ReadLearningStatus(uint32_t length, uint8_t* buffer) {
    Logged log("ReadLearningStatus");
    return log.result = OneRead(buffer, length, kDataTypeLearning, 0);
}

CLASSIC_API CL_BOOL SendLearningStatus(uint32_t length, uint8_t* data) {
    Logged log("SendLearningStatus");
    return log.result = OneSend(data, length, kDataTypeLearning, 0);
}

CLASSIC_API CL_BOOL IsCalibrationDataFileExist(uint8_t* exists) {
    Logged log("IsCalibrationDataFileExist");
    uint8_t block[64] = {};
    log.result = RunOnDevice(
        [&](IoObject& io) { return ReadDefault(io, block, sizeof block, kDataTypeCalibrationFile); });
    // The caller's byte is written only after a successful read, so on failure it keeps its old
    // value.
    if (log.result) *exists = block[25];
    return log.result;
}

CLASSIC_API CL_BOOL ReadLEDNumber(uint8_t* number) {
    Logged log("ReadLEDNumber");
    uint8_t block[16] = {};
    log.result =
        RunOnDevice([&](IoObject& io) { return ReadDefault(io, block, sizeof block, kDataTypeLedRead); });
    if (log.result) *number = block[6];
    return log.result;
}

CLASSIC_API CL_BOOL SetLEDNumber(uint8_t number) {
    Logged log("SetLEDNumber");
    // Writing differs from reading: another data type, and a block of 8 bytes with the number
    // first, where the read returns 16 bytes with the number at 6.
    const uint8_t block[8] = {number, 0, 0, 0, 0, 0, 0, 0};
    return log.result = OneSend(block, sizeof block, kDataTypeLedWrite, 0);
}

CLASSIC_API CL_BOOL EraseIRBaseValue(void) {
    Logged log("EraseIRBaseValue");
    const uint8_t block[8] = {};
    return log.result = OneSend(block, sizeof block, kDataTypeIrBase, 0);
}

CLASSIC_API CL_BOOL ReadUltraSonicRawData(uint8_t* buffer, uint32_t length) {
    Logged log("ReadUltraSonicRawData");
    // Cleared first, so that bytes the device does not deliver read as zero.
    memset(buffer, 0, length);
    return log.result = RunOnDevice(
               [&](IoObject& io) { return ReadDefault(io, buffer, length, kDataTypeUltrasonicRaw); });
}

CLASSIC_API CL_BOOL InitializeScanProfileList(void) {
    Logged log("InitializeScanProfileList");
    const uint8_t block[8] = {};
    // The qualifier selects the operation on the profile data type: 0 reads the three info values,
    // 1 reads or writes the list, and 2 with eight zero bytes initializes it.
    return log.result = OneSend(block, sizeof block, kDataTypeProfiles, 2);
}

CLASSIC_API CL_BOOL ReadScanProfileListInfo(uint32_t* info) {
    Logged log("ReadScanProfileListInfo");
    // The caller must provide room for three 32-bit values; they are converted only if the read
    // succeeded.
    log.result = OneRead(info, 12, kDataTypeProfiles, 0);
    if (log.result) {
        for (int i = 0; i < 3; ++i) info[i] = DeviceToHostDWORD(info[i]);
    }
    return log.result;
}

CLASSIC_API CL_BOOL ReadScanProfileList(uint8_t* buffer, uint32_t length) {
    Logged log("ReadScanProfileList");
    return log.result = OneRead(buffer, length, kDataTypeProfiles, 1);
}

CLASSIC_API CL_BOOL WriteScanProfileList(uint8_t* data, uint32_t length) {
    Logged log("WriteScanProfileList");
    return log.result = OneSend(data, length, kDataTypeProfiles, 1);
}

// The values go to the device converted in a copy; the caller's data stay as given.
CLASSIC_API CL_BOOL WriteNetworkValue(uint16_t kind, uint32_t length, uint8_t* data) {
    Logged log("WriteNetworkValue");
    std::vector<uint8_t> copy(data, data + length);
    ConvertNetworkValue(kind, copy.data(), length);
    return log.result = OneSend(copy.data(), length, kDataTypeNetwork, kind);
}

CLASSIC_API CL_BOOL ReadNetworkValue(uint16_t kind, uint32_t length, uint8_t* buffer) {
    Logged log("ReadNetworkValue");
    log.result = OneRead(buffer, length, kDataTypeNetwork, kind);
    // The kind serves twice, as the qualifier of the exchange and as the key to the layout. After
    // a failed read the buffer is not converted.
    if (log.result) ConvertNetworkValue(kind, buffer, length);
    return log.result;
}

CLASSIC_API CL_BOOL WriteFlashRAMData(uint8_t* data, uint32_t length, uint8_t qualifier) {
    Logged log("WriteFlashRAMData");
    // All pieces go out within one RunOnDevice call. They carry the same qualifier and no offset,
    // so their order matters. A failure stops the loop, with the earlier pieces already sent.
    return log.result = RunOnDevice([&](IoObject& io) {
               for (uint32_t at = 0; at < length;) {
                   const uint32_t piece = length - at < kFlashPiece ? length - at : kFlashPiece;
                   std::vector<uint8_t> copy(data + at, data + at + piece);
                   if (!io.Send(copy.data(), piece, kDataTypeFlashWrite, qualifier)) return false;
                   at += piece;
               }
               return true;
           });
}

// Declared ahead because ReadFlashRAMData hands over to it before its definition.
CLASSIC_API CL_BOOL ReadRawData(uint8_t* buffer, uint32_t length);

CLASSIC_API CL_BOOL ReadFlashRAMData(uint8_t* buffer, uint32_t length) {
    // The model's type goes with each read as the last argument; without a scanner object it is 0.
    const uint8_t type = pScanner != nullptr ? pScanner->GetFlashRAMCCDType() : 0;
    Logged log("ReadFlashRAMData");
    memset(buffer, 0, length);
    // On a PRNU model the request is answered from a raw-data read. It therefore relies on the
    // control block and format that an earlier SendControlRawData left in gService.
    if (gService.blUsePRNU) return log.result = ReadRawData(buffer, length);
    return log.result = RunOnDevice([&](IoObject& io) {
               // The pieces are read between PrepareReadImage and FinishReadImage, and a failure
               // of the latter makes the whole call FALSE even though the data have arrived.
               if (!io.PrepareReadImage()) return false;
               for (uint32_t at = 0; at < length;) {
                   const uint32_t piece = length - at < kFlashPiece ? length - at : kFlashPiece;
                   DbgPrintf(1, "read 0x6b type %d size=%d", type, piece);
                   if (!io.Read(buffer + at, piece, kDataTypeFlashRead, kDefaultReadQualifier, type))
                       return false;
                   at += piece;
               }
               return io.FinishReadImage();
           });
}

CLASSIC_API CL_BOOL ReadFlashRAMInfo(uint8_t* info) {
    Logged log("ReadFlashRAMInfo");
    // On this path the answer is made up from a constant and the stored state, without a read from
    // the device. The two sizes are put at 6 and 10 in host order, as on the other path.
    if (gService.blUsePRNU) {
        info[0] = 1;
        info[1] |= 0x04;
        const uint32_t flash = kPrnuFlashSize;
        memcpy(info + 6, &flash, 4);
        const uint32_t size = gService.PrnuCalibrationSize();
        memcpy(info + 10, &size, 4);
        if (pIo != nullptr) pIo->IoLockEnd();
        return log.result = true;
    }
    uint8_t format[32] = {};
    log.result = RunOnDevice([&](IoObject& io) {
        // The caller's buffer must hold 40 bytes. The format is asked for only if the first read
        // succeeded.
        return ReadDefault(io, info, 40, kDataTypeFlashInfo) &&
               ReadDefault(io, format, sizeof format, kDataTypeCalibrationFormat);
    });
    if (!log.result) return false;
    // The flash size arrives in device order and is turned in place, so this must happen once, and
    // before the value is logged below.
    SwapDword(info + 6);
    info[1] |= 0x04;
    const uint32_t pixels = ReadBE16(format);
    // The calibration size is the third format byte times 3 times the pixels of a line: 2 bytes
    // and 5000 pixels give 30000. Even the largest values, 255 and 65535, fit into 32 bits.
    const uint32_t size = uint32_t{format[2]} * 3 * pixels;
    memcpy(info + 10, &size, 4);
    info[0] = format[2];
    uint32_t flash;
    memcpy(&flash, info + 6, 4);
    DbgPrintf(1, "flash size[1]=%d [2]=%d", flash, flash);
    DbgPrintf(1, "califormat pixelPerline=%d byteperchannel=%d", pixels, format[2]);
    return true;
}

namespace {

// The control block and the format of a raw-data acquisition: the block's 16-bit value at 0 goes out
// big-endian; the format read back comes in host order, and only a whole exchange writes it.
bool ControlAndFormat(const uint8_t* control, uint8_t* format) {
    // The control block is stored before the exchange, so it is replaced even if the device fails,
    // while the format is not. Bytes 8 and 10, which ReadRawData uses, are not moved by the swap.
    memcpy(gService.struControlRawData, control, 16);
    std::swap(gService.struControlRawData[0], gService.struControlRawData[1]);
    uint8_t read[32] = {};
    const bool ok = RunOnDevice([&](IoObject& io) {
        return io.Send(gService.struControlRawData, 16, kDataTypeRawControl, 0) &&
               ReadDefault(io, read, sizeof read, kDataTypeRawFormat);
    });
    if (!ok) return false;
    // Turns the five 16-bit values at 0, 2, 4, 6 and 8; the bytes from 10 on stay as read.
    for (int at = 0; at <= 8; at += 2) std::swap(read[at], read[at + 1]);
    memcpy(gService.struRawDataFormat, read, sizeof read);
    memcpy(format, read, sizeof read);
    return true;
}

// The offset block: the signed value as sign and magnitude in bytes 2-4.
void OffsetBlock(int32_t value, uint8_t* block) {
    memset(block, 0, 8);
    // For -300 the magnitude is 00012C, so bytes 2-4 become 80 01 2C; for +300 they are 00 01 2C.
    // Negating in 64 bits keeps the lowest 32-bit value from overflowing. Only 23 bits of
    // magnitude fit, so the range is -8388607 to 8388607.
    const uint32_t magnitude =
        value < 0 ? static_cast<uint32_t>(-int64_t{value}) : static_cast<uint32_t>(value);
    block[2] = static_cast<uint8_t>((value < 0 ? 0x80 : 0) | ((magnitude >> 16) & 0x7F));
    block[3] = static_cast<uint8_t>(magnitude >> 8);
    block[4] = static_cast<uint8_t>(magnitude);
}

}  // namespace

CLASSIC_API CL_BOOL SendControlRawData(uint8_t* control, uint8_t* format) {
    Logged log("SendControlRawData");
    return log.result = ControlAndFormat(control, format);
}

CLASSIC_API CL_BOOL ShadingCalibration(uint8_t value) {
    Logged log("ShadingCalibration");
    // Works from the record of the last SendRawDataControl, which therefore has to come first.
    const uint8_t* record = gService.SavedRawDataControl;
    uint8_t block[16] = {};
    memcpy(block, record, 8);
    block[8] = record[16];
    block[9] = value;
    block[10] = 1;
    // Only 0, 1 and 5 are passed on; another value, such as 3, becomes 1.
    block[11] = record[17] == 0 || record[17] == 1 || record[17] == 5 ? record[17] : 1;
    // Must stay ahead of the swap below: SendControlRawData swaps the first two bytes itself, and
    // a second swap would undo the first. This path sends no offset block and keeps the returned
    // format in gService.
    if (gService.blUsePRNU) return log.result = SendControlRawData(block, gService.PrnuRawDataFormat);
    std::swap(block[0], block[1]);
    int32_t offset;
    memcpy(&offset, record + 8, 4);
    uint8_t offsetBlock[8];
    OffsetBlock(offset, offsetBlock);
    return log.result = RunOnDevice([&](IoObject& io) {
               // The control block goes first, and the offset is sent only if the device accepted
               // it.
               return io.Send(block, sizeof block, kDataTypeRawControl, 0) &&
                      io.Send(offsetBlock, sizeof offsetBlock, kDataTypeRawOffset, 0);
           });
}

// Never writes past `length`: a colour packing the buffer cannot hold is refused with 151 / 2005.
CLASSIC_API CL_BOOL ReadRawData(uint8_t* buffer, uint32_t length) {
    Logged log("ReadRawData");
    // Packing needs both a capability bit of the inquiry data and the value 4 in byte 8 of the
    // last control block.
    const bool pack = (InquiryData[94] & 0x40) != 0 && gService.struControlRawData[8] == 4;
    RawColourPack packing(ServiceState::Pixels(gService.struRawDataFormat), gService.struControlRawData[10]);
    // For 5000 pixels and 16 lines the packing covers 240000 bytes. A longer buffer is accepted,
    // and the bytes past that size are left as read.
    if (pack && packing.Bytes() > length) {
        SetStatusWords(HV_PARAMETER_CHECK_ERROR, ZEPH_PARAMETER_CHECK_ERROR);
        return log.result = false;
    }
    // Set up before the device is asked, so a chain that cannot start costs no transfer.
    if (pack && !packing.Initialize()) return log.result = false;
    return log.result = RunOnDevice([&](IoObject& io) {
               uint32_t got = 0;
               if (!io.ReadImage(buffer, nullptr, length, kDataTypeRawData, &got)) return false;
               if (pack && !packing.Run(buffer)) {
                   // Run has already set the shared status words; the long one is copied to the
                   // device object so that both report the same failure.
                   io.m_dwLongStatus = dwStatusLong;
                   return false;
               }
               return true;
           });
}

CLASSIC_API CL_BOOL InitialButton(uint8_t* record) {
    Logged log("InitialButton");
    memset(record, 0, 24);
    uint8_t block[kInquirySize] = {};
    log.result = RunOnDevice([&](IoObject& io) { return io.Inquiry(block, sizeof block); });
    // Without this bit the call still succeeds, and the 24 bytes stay zero. With it, byte 92 of
    // the inquiry is widened to 16 bits and stored at 4.
    if (log.result && (block[50] & 0x40) != 0) {
        const uint32_t kind = 3;
        const uint16_t buttons = block[92];
        memcpy(record, &kind, 4);
        memcpy(record + 4, &buttons, 2);
    }
    return log.result;
}

// During a job the buttons are not asked: 16 zero bytes.
CLASSIC_API CL_BOOL ReadPushButton(uint8_t* state) {
    Logged log("ReadPushButton");
    if (blAPJobWorking) {
        memset(state, 0, 16);
        return log.result = true;
    }
    log.result = RunOnDevice([state](IoObject& io) { return io.GetButtonStatus(state); });
    // The last eight bytes are cleared after the exchange, even a failed one, so the caller must
    // provide 16 bytes.
    memset(state + 8, 0, 8);
    return log.result;
}

CLASSIC_API CL_BOOL SendRawDataControl(const uint8_t* record) {
    DbgPrintf(1, "=> SendRawDataControl");
    // Nothing is sent to the device here. The PRNU choice is made anew on each call and steers
    // ShadingCalibration, ReadFlashRAMData and ReadFlashRAMInfo until the next one.
    gService.blUsePRNU = pScanner != nullptr && ModelHas(kFeaturePrnu);
    memcpy(gService.SavedRawDataControl, record, sizeof gService.SavedRawDataControl);
    DbgPrintf(1, "<= SendRawDataControl");
    return 1;
}

CLASSIC_API CL_BOOL ResetCalibrationData(int16_t* done) {
    *done = 1;
    // Once the success flag is cleared, DoCalibrationData answers FALSE until it is set again.
    gblCalibration_AlreadySendCmdToFW = false;
    gblCalibration_Success = false;
    return 1;
}

CLASSIC_API CL_BOOL DoCalibrationData(void) {
    Logged log("DoCalibrationData");
    // Starts no calibration; it only reports whether one has succeeded, and otherwise sets the
    // status that asks for one.
    if (gblCalibration_Success) return log.result = true;
    SetStatusWords(HV_NEED_CALIBRATION, ZEPH_NEED_CALIBRATION);
    return log.result = false;
}

CLASSIC_API CL_BOOL DetectOtherAccessories(uint8_t* buffer, uint16_t length) {
    Logged log("DetectOtherAccessories");
    memset(buffer, 0, length);
    return log.result = true;
}

CLASSIC_API CL_BOOL GetLCD_String(char* first, char* second) {
    Logged log("GetLCD_String");
    first[0] = '\0';
    second[0] = '\0';
    return log.result = true;
}
