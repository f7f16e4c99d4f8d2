// Scripted USB transfers for the transport: records every transfer and answers bulk-in reads from
// a queue of chunks, so the command exchange can be checked byte for byte without a device.
#pragma once

#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "transport/UsbIOLibUsb_10.h"

using Bytes = std::vector<uint8_t>;

struct Transfer {
    enum Kind { kControlOut, kBulkOut, kBulkIn, kInterruptIn } kind;
    Bytes data;          // what went out, or what came in
    uint32_t requested;  // the length asked for
    unsigned timeoutMs;
};

// An answer to one bulk-in or interrupt-in transfer: bytes, then a libusb result.
struct Chunk {
    Bytes data;
    int result = 0;
};

struct FakeUsbScript {
    std::vector<Transfer> transfers;
    std::deque<Chunk> in;         // bulk-in answers, in order
    std::deque<Chunk> interrupt;  // interrupt-in answers
    int controlResult = 0;        // libusb result of command transfers
    int controlAccepted = -1;     // bytes the device accepts of a command (-1: all)
    int bulkOutResult = 0;

    // The status phase of one exchange.
    void Status(uint16_t controlId, uint8_t status) {
        in.push_back({{static_cast<uint8_t>(controlId >> 8), static_cast<uint8_t>(controlId), status}, 0});
    }
    void Data(Bytes bytes) { in.push_back({std::move(bytes), 0}); }

    std::vector<Bytes> Commands() const {
        std::vector<Bytes> commands;
        for (const Transfer& t : transfers) {
            if (t.kind == Transfer::kControlOut) commands.push_back(t.data);
        }
        return commands;
    }
};

class FakeUsbPipes : public UsbPipes {
  public:
    explicit FakeUsbPipes(FakeUsbScript* script) : script_(script) {}

    int ControlOut(uint8_t* data, uint16_t length, int* transferred) override {
        script_->transfers.push_back({Transfer::kControlOut, Bytes(data, data + length), length, 0});
        *transferred = script_->controlAccepted < 0 ? length : script_->controlAccepted;
        return script_->controlResult;
    }
    int BulkOut(uint8_t* data, uint32_t length, int* transferred, unsigned timeoutMs) override {
        script_->transfers.push_back({Transfer::kBulkOut, Bytes(data, data + length), length, timeoutMs});
        *transferred = script_->bulkOutResult == 0 ? static_cast<int>(length) : 0;
        return script_->bulkOutResult;
    }
    int BulkIn(uint8_t* data, uint32_t length, int* transferred, unsigned timeoutMs) override {
        return Answer(&script_->in, Transfer::kBulkIn, data, length, transferred, timeoutMs);
    }
    int InterruptIn(uint8_t* data, uint32_t length, int* transferred, unsigned timeoutMs) override {
        return Answer(&script_->interrupt, Transfer::kInterruptIn, data, length, transferred, timeoutMs);
    }

  private:
    // A chunk longer than the transfer leaves its rest for the next one, as a device's queue would.
    int Answer(std::deque<Chunk>* queue, Transfer::Kind kind, uint8_t* data, uint32_t length,
               int* transferred, unsigned timeoutMs) {
        Chunk chunk = queue->empty() ? Chunk{{}, LIBUSB_ERROR_TIMEOUT} : queue->front();
        size_t n = std::min<size_t>(chunk.data.size(), length);
        std::copy(chunk.data.begin(), chunk.data.begin() + static_cast<long>(n), data);
        if (!queue->empty()) {
            if (n < chunk.data.size()) {
                queue->front().data.erase(queue->front().data.begin(),
                                          queue->front().data.begin() + static_cast<long>(n));
            } else {
                queue->pop_front();
            }
        } else if (++idleTimeouts_ > 8) {
            chunk.result = LIBUSB_ERROR_NO_DEVICE;  // a script that ran dry ends like an unplugged device
        }
        *transferred = static_cast<int>(n);
        script_->transfers.push_back({kind, Bytes(data, data + n), length, timeoutMs});
        return chunk.result;
    }

    FakeUsbScript* script_;
    int idleTimeouts_ = 0;
};

// A transport whose open device is the script.
inline std::unique_ptr<CUsbIO> MakeScriptedTransport(FakeUsbScript* script) {
    std::unique_ptr<CUsbIO> transport(new CUsbIO());
    transport->AttachDevice(std::unique_ptr<UsbPipes>(new FakeUsbPipes(script)), false);
    return transport;
}
