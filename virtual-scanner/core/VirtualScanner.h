// One virtual scanner at the level of its USB endpoints, free of any transport: the runner
// feeds it control, bulk and interrupt transfers; tests may drive it directly.
// Not thread-safe: the caller serialises all calls.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "ClassicDevice.h"
#include "HvDevice.h"
#include "Journal.h"
#include "Personality.h"
#include "Scenario.h"
#include "UsbDescriptors.h"

namespace vscan {

enum class TransferResult { Done, Stall, Nak, NoDevice };

struct TransferOutcome {
    TransferResult result = TransferResult::Done;
    Bytes data;           // data of an IN transfer
    size_t accepted = 0;  // bytes taken from an OUT transfer
};

class VirtualScanner {
  public:
    explicit VirtualScanner(Scenario scenario);

    const Scenario& GetScenario() const { return scenario_; }
    const UsbDescriptors& Descriptors() const { return descriptors_; }
    Journal& GetJournal() { return journal_; }
    // The HV protocol of the device, or none for a device without a command set.
    HvDevice* Hv() { return hv_.get(); }
    // The classic protocol of the device, or none.
    ClassicDevice* Classic() { return classic_.get(); }

    // Device descriptor followed by the configuration descriptor (sysfs "descriptors").
    Bytes SysfsDescriptors() const;

    // `data` holds the data stage of an OUT request.
    TransferOutcome Control(const SetupPacket& setup, const Bytes& data);
    TransferOutcome BulkOut(uint8_t endpoint, const uint8_t* data, size_t size);
    TransferOutcome BulkIn(uint8_t endpoint, size_t maxLength);
    TransferOutcome InterruptIn(uint8_t endpoint, size_t maxLength);
    // Whether an IN transfer on the endpoint would be answered now rather than NAKed.
    bool InReady(uint8_t endpoint) const;

    bool SetConfiguration(int value);
    uint8_t ActiveConfiguration() const { return configuration_; }
    bool ClearHalt(uint8_t endpoint);
    void QueueInterruptReport(const Bytes& report);

    // The device is gone: every transfer fails with NoDevice from now on.
    void Unplug();
    bool Unplugged() const { return unplugged_; }
    // Called when a scenario fault unplugs the device.
    void SetUnplugListener(std::function<void()> listener) { unplugListener_ = std::move(listener); }

  private:
    struct InMessage {
        enum class Kind { Data, Stall, Unplug } kind = Kind::Data;
        Bytes data;
        size_t offset = 0;
    };

    TransferOutcome StandardRequest(const SetupPacket& setup);
    TransferOutcome VendorCommand(const SetupPacket& setup, const Bytes& data);
    // A command block has arrived (`accepted` bytes of its transfer).
    TransferOutcome BeginCommand(const Cdb& cdb, size_t accepted);
    TransferOutcome ClassicCommand(const uint8_t* data, size_t size);
    void QueueResponse(Response&& r);
    void FaultUnplug();
    bool& Halted(uint8_t endpoint);

    Scenario scenario_;
    UsbDescriptors descriptors_;
    Journal journal_;
    std::unique_ptr<HvDevice> hv_;
    std::unique_ptr<ClassicDevice> classic_;
    Personality* commands_ = nullptr;  // the one of the two the device has
    uint8_t configuration_;
    bool unplugged_ = false;
    bool haltIn_ = false, haltOut_ = false, haltInterrupt_ = false;
    std::deque<InMessage> bulkIn_;
    uint32_t outExpected_ = 0;
    Bytes outData_;
    std::optional<uint32_t> outUnplugAfter_;
    std::function<void()> unplugListener_;
};

}  // namespace vscan
