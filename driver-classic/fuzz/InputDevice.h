// A classic device for the fuzz entries that answers every exchange from the input.
#pragma once

#include <cstring>

#include "driver-classic/transport/IoObject.h"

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
