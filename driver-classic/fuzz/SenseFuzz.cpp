#include "SenseFuzz.h"

#include <cstring>
#include <vector>

#include "driver-classic/transport/IoObject.h"

namespace {

// A device that answers every exchange from the input: one status byte (0 good, 2 check condition,
// others undefined), then as many data bytes as the exchange asks (0 once the input runs out).
class InputDevice : public classic::IoObject {
  public:
    InputDevice(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool DoIo(uint8_t* cdb, uint8_t* data, uint32_t in, uint32_t /*out*/) override {
        const uint8_t status = Next();
        for (uint32_t i = 0; i < in; ++i) data[i] = Next();
        if (status == 0) return true;
        if (status == 2) return cdb[0] == classic::kOpRequestSense || RequestSense();
        m_dwLongStatus = ZEPH_SYSTEM_ERROR;
        return false;
    }
    bool GetButtonStatus(uint8_t* status) override {
        memset(status, 0, 7);
        return true;
    }

  private:
    uint8_t Next() { return offset_ < size_ ? data_[offset_++] : 0; }

    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

}  // namespace

int ClassicSenseFuzzOne(const uint8_t* data, size_t size) {
    int ok = classic::DecodeSense(data, size).dwLongStatus == 0 ? 1 : 0;
    InputDevice device(data, size);
    device.blExtendedSense = size > 0 && (data[0] & 1) != 0;
    device.blScanning = size > 1 && (data[1] & 1) != 0;
    // Buffers of exactly the asked length: a write beyond one is a fault the sanitizer reports.
    for (uint32_t length : {5u, 36u, 165u, 166u, 255u}) {
        std::vector<uint8_t> block(length);
        ok += device.Inquiry(block.data(), length, static_cast<uint8_t>(length % 8)) ? 1 : 0;
    }
    ok += device.RequestSense() ? 1 : 0;
    ok += device.ReserveUnit() ? 1 : 0;
    std::vector<uint8_t> media(5);
    ok += device.MediaCheck(0, 5, media.data()) ? 1 : 0;
    return ok;
}
