// A USB device for the whole-job fuzz entry whose every answer comes from the input: the command
// exchange of CUsbIO (command, data, 3-byte status) runs over it unchanged.
//
// Stream: per data transfer one control byte (bit 7: a length byte follows that cuts the transfer;
// bit 6: the control id of the first chunk left as the input made it; bit 5: the sense byte 4 left
// as made), then the data bytes XORed onto a working device's answer (see WorkingAnswer); per status one byte (low
// nibble 0 good, at the end of an image read an end of page; 1, 2 check condition; 3 the byte
// itself as status; 4 a wrong control id; 5 a stalled endpoint; 6 good even after an image read);
// interrupt reads take their bytes as they come. Once the stream runs out every byte reads 0, and
// after kGoneAfter more transfers the device is unplugged.
#pragma once

#include <libusb-1.0/libusb.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "transport/IoObject.h"
#include "transport/LibUsbDevice.h"
#include "os/hvos.h"

constexpr size_t kAnswerInquirySize = 265;

class AnswerPipes : public UsbPipes {
  public:
    static constexpr uint32_t kGoneAfter = 300;

    AnswerPipes(uint16_t controlId, const uint8_t* inquiry, const uint8_t* stream, size_t size, uint8_t duplexMode)
        : controlId_(controlId), stream_(stream), size_(size), duplexMode_(duplexMode) {
        memcpy(inquiry_, inquiry, sizeof inquiry_);
    }

    int ControlOut(uint8_t* data, uint16_t length, int* transferred) override {
        *transferred = 0;
        if (Unplugged()) return LIBUSB_ERROR_NO_DEVICE;
        memset(command_, 0, sizeof command_);
        memcpy(command_, data, length < sizeof command_ ? length : sizeof command_);
        phase_ = kCommand;
        *transferred = length;
        return 0;
    }
    int BulkOut(uint8_t*, uint32_t length, int* transferred, unsigned) override {
        *transferred = 0;
        if (Unplugged()) return LIBUSB_ERROR_NO_DEVICE;
        *transferred = static_cast<int>(length);
        phase_ = kStatus;
        return 0;
    }
    int BulkIn(uint8_t* data, uint32_t length, int* transferred, unsigned) override {
        *transferred = 0;
        if (Unplugged()) return LIBUSB_ERROR_NO_DEVICE;
        if (phase_ == kCommand && HasReadData()) BeginData(length);
        if (phase_ == kData) return DataChunk(data, length, transferred);
        return Status(data, length, transferred);
    }
    int InterruptIn(uint8_t* data, uint32_t length, int* transferred, unsigned) override {
        *transferred = 0;
        if (Unplugged()) return LIBUSB_ERROR_NO_DEVICE;
        for (uint32_t i = 0; i < length; ++i) data[i] = Take();
        *transferred = static_cast<int>(length);
        return 0;
    }

  private:
    enum Phase { kIdle, kCommand, kData, kStatus };

    uint16_t DataType() const { return ReadBE16(command_ + 3); }
    bool ImageRead() const { return command_[0] == kOpRead && DataType() == kDataTypeImage; }

    bool HasReadData() const {
        switch (command_[0]) {
            case kOpInquiry:
            case kOpRequestSense:
            case kOpRead:
                return true;
            case kOpMediaCheck:
                return command_[9] != 2;
            default:
                return false;
        }
    }

    void BeginData(uint32_t length) {
        phase_ = kData;
        dataLeft_ = dataLength_ = length;
        if (ImageRead()) lastImageLength_ = length;
    }

    int DataChunk(uint8_t* data, uint32_t length, int* transferred) {
        const bool first = dataLeft_ == dataLength_;
        // A chunk asked for as all that is left answers as a working device would, at its own offsets.
        const bool whole = length == dataLeft_;
        const uint8_t control = Take();
        uint32_t n = length < dataLeft_ ? length : dataLeft_;
        if ((control & 0x80) != 0) {
            const uint32_t cut = Take();
            if (cut < n) n = cut;
        }
        if (command_[0] == kOpInquiry && DataType() == 0) {
            for (uint32_t i = 0; i < n; ++i, ++inquiryAt_)
                data[i] = inquiryAt_ < sizeof inquiry_ ? inquiry_[inquiryAt_] : Take();
        } else {
            for (uint32_t i = 0; i < n; ++i)
                data[i] = static_cast<uint8_t>((whole ? WorkingAnswer(i) : 0) ^ Take());
        }
        if (first && n >= 2 && DataTypeCarriesControlId(DataType()) && (control & 0x40) == 0) {
            data[0] = static_cast<uint8_t>(controlId_ >> 8);
            data[1] = static_cast<uint8_t>(controlId_);
        }
        if (first && command_[0] == kOpRequestSense && n > 4 && (control & 0x20) == 0) data[4] = 0x70;
        dataLeft_ -= n;
        if (dataLeft_ == 0) {
            phase_ = kStatus;
            if (command_[0] == kOpInquiry) inquiryAt_ = 0;
        }
        *transferred = static_cast<int>(n);
        return 0;
    }

    int Status(uint8_t* data, uint32_t length, int* transferred) {
        const uint8_t s = Take();
        uint8_t status[3] = {static_cast<uint8_t>(controlId_ >> 8), static_cast<uint8_t>(controlId_), 0};
        const uint8_t kind = s & 0x0F;
        endOfPageSense_ = ImageRead() && kind == 0;
        if (endOfPageSense_) status[2] = kUsbStatusCheckCondition;
        switch (kind) {
            case 1:
            case 2:
                status[2] = kUsbStatusCheckCondition;
                break;
            case 3:
                status[2] = s;
                break;
            case 4:
                status[0] ^= 0xFF;
                break;
            case 5:
                if (!exhausted_) return LIBUSB_ERROR_PIPE;
                break;
            default:
                break;
        }
        const uint32_t n = length < 3 ? length : 3;
        memcpy(data, status, n);
        *transferred = static_cast<int>(n);
        phase_ = kIdle;
        return 0;
    }

    // The first chunk of a device that works: lamp ready, no calibration needed, the duplex mode of
    // the input, a media check that finds paper, and after an image read the sense of its page end.
    uint8_t WorkingAnswer(uint32_t at) const {
        if (command_[0] == kOpMediaCheck) return at == 4 ? 1 : 0;
        if (command_[0] == kOpRequestSense) {
            if (at == 4) return 0x70;
            if (!endOfPageSense_) return 0;
            if (at == 7) return 0x80;
            if (at == 8) return 0x04;
            if (at >= 9 && at <= 12) return static_cast<uint8_t>(lastImageLength_ >> (8 * (12 - at)));
            return 0;
        }
        if (command_[0] != kOpRead) return 0;
        switch (DataType()) {
            case 0xA0:
                return at == 4 ? 1 : 0;
            case 0x60:
                return at == 8 ? 3 : 0;
            case 0xB2:
                return at == 4 ? duplexMode_ : 0;
            default:
                return 0;
        }
    }

    uint8_t Take() {
        if (at_ < size_) return stream_[at_++];
        exhausted_ = true;
        return 0;
    }
    bool Unplugged() { return exhausted_ && ++afterEnd_ > kGoneAfter; }

    const uint16_t controlId_;
    const uint8_t* stream_;
    size_t size_;
    size_t at_ = 0;
    bool exhausted_ = false;
    uint32_t afterEnd_ = 0;
    const uint8_t duplexMode_;
    uint8_t inquiry_[kAnswerInquirySize];
    size_t inquiryAt_ = 0;
    uint8_t command_[kCommandBlockSize] = {};
    Phase phase_ = kIdle;
    uint32_t dataLeft_ = 0;
    uint32_t dataLength_ = 0;
    uint32_t lastImageLength_ = 0;
    bool endOfPageSense_ = false;
};
