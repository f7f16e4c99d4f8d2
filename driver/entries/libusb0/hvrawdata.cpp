// HVReadRawData of the build on libusb-0.1: the raw bytes (data type 0x9A), and line-sequential colour
// turned into interleaved pixels when the kept raw-data request asks for colour (byte 12 = 4) and the
// kept shading reply flags it (bit 15 of its word at byte 6). The width in pixels is the shading
// reply's word at byte 4, the lines the request's byte 14; each group of three lines of `width`
// bytes (first, second, third colour) becomes one line of `width` three-byte pixels in that order.
#include <cstring>
#include <memory>
#include <new>

#include "entries/hvapi.h"
#include "log/dbg.h"
#include "os/hvobj.h"
#include "stages/CImageProcess.h"

namespace {

constexpr uint8_t kColourRequest = 4;
constexpr uint16_t kLineSequentialBit = 0x8000;

class RawColourPacking {
  public:
    explicit RawColourPacking(const CScannerManagerScannerItem* item) {
        uint16_t width = 0, flags = 0;
        memcpy(&width, item->byShadingResult + 4, sizeof width);
        memcpy(&flags, item->byShadingResult + 6, sizeof flags);
        active_ = item->byControlRawData[12] == kColourRequest && (flags & kLineSequentialBit) != 0;
        parameter_.Pixel = width;
        lines_ = item->byControlRawData[14];
    }
    bool Active() const { return active_; }
    // Bytes the packing reads and writes at the start of the buffer.
    uint64_t Bytes() const { return uint64_t{parameter_.Pixel} * lines_ * 3; }

    // The one-stage chain; -2006 when it cannot be made, 1 when it fails to initialise, else 0.
    long Prepare() {
        chain_.reset(new (std::nothrow) CImageProcess());
        if (chain_ == nullptr) return -ZEPH_ALLOCATE_MEMORY_FAILED;
        const CImageProcess_InitializeParameter stage = {kStageQX417ColorPack, &parameter_};
        return chain_->Initialize(1, &stage) ? 0 : 1;
    }
    bool Run(uint8_t* buffer) {
        unsigned char* out = nullptr;
        unsigned int outSize = 0;
        const auto size = static_cast<unsigned int>(Bytes());
        if (!chain_->Process(buffer, size, &out, &outSize) || outSize != size) return false;
        memcpy(buffer, out, size);
        return true;
    }

  private:
    bool active_ = false;
    uint32_t lines_ = 0;
    CImageProcess_Parameter_Pixel parameter_{};
    std::unique_ptr<CImageProcess> chain_;
};

// The item's last status, or -2006 when none is recorded (the chain fails only for memory).
long ChainFailure(CScannerManagerScannerItem* item) {
    const long code = LastStatusOf(item);
    return code != 0 ? code : Refuse(item, -ZEPH_ALLOCATE_MEMORY_FAILED);
}

}  // namespace

extern "C" {

HV_API long HVReadRawData(DWORD /*ctrlId*/, DWORD* handle, void* buffer, DWORD size) {
    EntryLog log("ReadRawData", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    if (buffer == nullptr && size != 0) return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    RawColourPacking packing(item);
    if (packing.Active()) {
        if (packing.Bytes() > size) {
            DbgPrintf(1, "ReadRawData: buffer of %u bytes, packing needs %llu", static_cast<unsigned>(size),
                      static_cast<unsigned long long>(packing.Bytes()));
            return log.result = Refuse(item, -ZEPH_PARAMETER_CHECK_ERROR);
        }
        const long prepared = packing.Prepare();
        if (prepared < 0) return log.result = Refuse(item, prepared);
        if (prepared > 0) return log.result = ChainFailure(item);
    }
    IoBracket bracket(item);
    if (!bracket.Started()) return log.result = LastStatusOf(item);
    const long result = ReadRawDataBlock(item, buffer, size);
    if (result != 0 || !packing.Active() || packing.Bytes() == 0) return log.result = result;
    if (!packing.Run(static_cast<uint8_t*>(buffer))) return log.result = ChainFailure(item);
    return log.result = 0;
}

}  // extern "C"
