#include "VirtualScanner.h"

#include <algorithm>

namespace vscan {

namespace {
constexpr uint8_t kReqGetStatus = 0, kReqClearFeature = 1, kReqGetDescriptor = 6, kReqGetConfiguration = 8,
                  kReqSetConfiguration = 9, kReqGetInterface = 10, kReqSetInterface = 11;
constexpr uint8_t kVendorCommandRequest = 4;
constexpr size_t kCdbLength = 12;

TransferOutcome Outcome(TransferResult r) {
    TransferOutcome o;
    o.result = r;
    return o;
}

TransferOutcome InData(Bytes data, size_t maxLength) {
    TransferOutcome o;
    if (data.size() > maxLength) data.resize(maxLength);
    o.data = std::move(data);
    return o;
}
}  // namespace

VirtualScanner::VirtualScanner(Scenario scenario)
    : scenario_(std::move(scenario)), descriptors_(scenario_), configuration_(scenario_.configuration) {
    if (scenario_.personality == "hv") {
        hv_ = std::make_unique<HvDevice>(scenario_, journal_);
        commands_ = hv_.get();
    } else if (scenario_.personality == "classic") {
        classic_ = std::make_unique<ClassicDevice>(scenario_, journal_);
        commands_ = classic_.get();
    }
}

Bytes VirtualScanner::SysfsDescriptors() const {
    Bytes b = descriptors_.Device();
    b.insert(b.end(), descriptors_.Configuration().begin(), descriptors_.Configuration().end());
    return b;
}

bool& VirtualScanner::Halted(uint8_t endpoint) {
    return endpoint == usb::kEndpointBulkIn    ? haltIn_
           : endpoint == usb::kEndpointBulkOut ? haltOut_
                                               : haltInterrupt_;
}

TransferOutcome VirtualScanner::Control(const SetupPacket& setup, const Bytes& data) {
    if (unplugged_) return Outcome(TransferResult::NoDevice);
    if ((setup.bmRequestType & 0x60) == 0) return StandardRequest(setup);
    if (setup.bmRequestType == 0x40 && setup.bRequest == kVendorCommandRequest)
        return VendorCommand(setup, data);
    return Outcome(TransferResult::Stall);
}

TransferOutcome VirtualScanner::StandardRequest(const SetupPacket& s) {
    const uint8_t recipient = s.bmRequestType & 0x1F;
    const bool in = (s.bmRequestType & 0x80) != 0;
    if (in && s.bRequest == kReqGetDescriptor && recipient == 0) {
        auto d = descriptors_.Descriptor(s.wValue, s.wIndex);
        return d ? InData(*d, s.wLength) : Outcome(TransferResult::Stall);
    }
    if (in && s.bRequest == kReqGetStatus) {
        Bytes status = {0, 0};
        if (recipient == 0) {
            status[0] = 1;  // self-powered
        } else if (recipient == 2) {
            uint8_t ep = static_cast<uint8_t>(s.wIndex);
            if (!descriptors_.HasEndpoint(ep)) return Outcome(TransferResult::Stall);
            status[0] = Halted(ep) ? 1 : 0;
        } else if (recipient != 1 || s.wIndex != 0) {
            return Outcome(TransferResult::Stall);
        }
        return InData(status, s.wLength);
    }
    if (in && s.bRequest == kReqGetConfiguration && recipient == 0)
        return InData({configuration_}, s.wLength);
    if (in && s.bRequest == kReqGetInterface && recipient == 1 && s.wIndex == 0)
        return InData({0}, s.wLength);
    if (!in && s.bRequest == kReqSetConfiguration && recipient == 0)
        return Outcome(SetConfiguration(s.wValue) ? TransferResult::Done : TransferResult::Stall);
    if (!in && s.bRequest == kReqSetInterface && recipient == 1)
        return Outcome(s.wIndex == 0 && s.wValue == 0 ? TransferResult::Done : TransferResult::Stall);
    if (!in && s.bRequest == kReqClearFeature && recipient == 2 && s.wValue == 0)
        return Outcome(ClearHalt(static_cast<uint8_t>(s.wIndex)) ? TransferResult::Done
                                                                 : TransferResult::Stall);
    return Outcome(TransferResult::Stall);
}

TransferOutcome VirtualScanner::VendorCommand(const SetupPacket& setup, const Bytes& data) {
    if (!hv_ || setup.wLength != kCdbLength || data.size() != kCdbLength)
        return Outcome(TransferResult::Stall);
    Cdb cdb;
    std::copy(data.begin(), data.end(), cdb.begin());
    return BeginCommand(cdb, kCdbLength);
}

// A classic command block is one bulk-out transfer of 10 bytes while no data phase is open.
TransferOutcome VirtualScanner::ClassicCommand(const uint8_t* data, size_t size) {
    if (size != classic::kCdbLength) return Outcome(TransferResult::Stall);
    Cdb cdb{};
    std::copy(data, data + size, cdb.begin());
    return BeginCommand(cdb, size);
}

TransferOutcome VirtualScanner::BeginCommand(const Cdb& cdb, size_t accepted) {
    // A new command ends whatever the previous one left unread.
    bulkIn_.clear();
    outExpected_ = 0;
    outData_.clear();
    outUnplugAfter_.reset();

    CommandPlan plan = commands_->Begin(cdb);
    if (plan.unplugAtCommand) {
        FaultUnplug();
        return Outcome(TransferResult::NoDevice);
    }
    if (plan.stallCommand) return Outcome(TransferResult::Stall);
    TransferOutcome done;
    done.accepted = accepted;
    if (plan.stallDataOut) {
        haltOut_ = true;
        return done;
    }
    if (plan.dataOutLength > 0) {
        outExpected_ = plan.dataOutLength;
        outUnplugAfter_ = plan.unplugAfterOut;
        return done;
    }
    QueueResponse(commands_->Finish({}));
    return done;
}

void VirtualScanner::QueueResponse(Response&& r) {
    using Kind = InMessage::Kind;
    if (r.stallData) {
        bulkIn_.push_back({Kind::Stall, {}, 0});
        return;
    }
    if (r.unplugAfterIn) {
        if (*r.unplugAfterIn > 0) {
            r.data.resize(*r.unplugAfterIn);
            bulkIn_.push_back({Kind::Data, std::move(r.data), 0});
        }
        bulkIn_.push_back({Kind::Unplug, {}, 0});
        return;
    }
    if (!r.data.empty()) bulkIn_.push_back({Kind::Data, std::move(r.data), 0});
    if (r.stallStatus)
        bulkIn_.push_back({Kind::Stall, {}, 0});
    else if (!r.status.empty())
        bulkIn_.push_back({Kind::Data, std::move(r.status), 0});
}

TransferOutcome VirtualScanner::BulkOut(uint8_t endpoint, const uint8_t* data, size_t size) {
    if (unplugged_) return Outcome(TransferResult::NoDevice);
    if (endpoint != usb::kEndpointBulkOut || haltOut_) return Outcome(TransferResult::Stall);
    if (outExpected_ == 0) return classic_ ? ClassicCommand(data, size) : Outcome(TransferResult::Stall);
    size_t room = outExpected_ - outData_.size();
    size_t take = std::min(size, room);
    if (outUnplugAfter_) {
        size_t left = *outUnplugAfter_ > outData_.size() ? *outUnplugAfter_ - outData_.size() : 0;
        if (take >= left) {
            FaultUnplug();
            return Outcome(TransferResult::NoDevice);
        }
    }
    outData_.insert(outData_.end(), data, data + take);
    TransferOutcome o;
    o.accepted = take;
    if (outData_.size() == outExpected_) {
        outExpected_ = 0;
        Bytes payload = std::move(outData_);
        outData_.clear();
        QueueResponse(commands_->Finish(payload));
    }
    return o;
}

bool VirtualScanner::InReady(uint8_t endpoint) const {
    if (unplugged_) return true;
    if (endpoint == usb::kEndpointBulkIn) return haltIn_ || !bulkIn_.empty();
    if (endpoint == usb::kEndpointInterruptIn)
        return haltInterrupt_ || !scenario_.interruptEndpoint ||
               (commands_ && commands_->InterruptReportPending());
    return true;
}

TransferOutcome VirtualScanner::BulkIn(uint8_t endpoint, size_t maxLength) {
    if (unplugged_) return Outcome(TransferResult::NoDevice);
    if (endpoint != usb::kEndpointBulkIn || haltIn_) return Outcome(TransferResult::Stall);
    if (bulkIn_.empty()) return Outcome(TransferResult::Nak);
    InMessage& m = bulkIn_.front();
    if (m.kind == InMessage::Kind::Stall) {
        haltIn_ = true;
        bulkIn_.clear();
        return Outcome(TransferResult::Stall);
    }
    if (m.kind == InMessage::Kind::Unplug) {
        FaultUnplug();
        return Outcome(TransferResult::NoDevice);
    }
    // One transfer never spans two messages: the end of a message is a short packet.
    size_t n = std::min(maxLength, m.data.size() - m.offset);
    TransferOutcome o;
    if (m.offset == 0 && n == m.data.size()) {
        o.data = std::move(m.data);
        bulkIn_.pop_front();
        return o;
    }
    o.data.assign(m.data.begin() + static_cast<std::ptrdiff_t>(m.offset),
                  m.data.begin() + static_cast<std::ptrdiff_t>(m.offset + n));
    m.offset += n;
    if (m.offset == m.data.size()) bulkIn_.pop_front();
    return o;
}

TransferOutcome VirtualScanner::InterruptIn(uint8_t endpoint, size_t maxLength) {
    if (unplugged_) return Outcome(TransferResult::NoDevice);
    if (endpoint != usb::kEndpointInterruptIn || !scenario_.interruptEndpoint || haltInterrupt_)
        return Outcome(TransferResult::Stall);
    std::optional<Bytes> report = commands_ ? commands_->NextInterruptReport() : std::nullopt;
    if (!report) return Outcome(TransferResult::Nak);
    return InData(*report, maxLength);
}

bool VirtualScanner::SetConfiguration(int value) {
    if (value != 0 && value != usb::kConfigurationValue) return false;
    configuration_ = static_cast<uint8_t>(value);
    return true;
}

bool VirtualScanner::ClearHalt(uint8_t endpoint) {
    if (!descriptors_.HasEndpoint(endpoint)) return false;
    Halted(endpoint) = false;
    return true;
}

void VirtualScanner::QueueInterruptReport(const Bytes& report) {
    if (commands_) commands_->QueueInterruptReport(report);
}

void VirtualScanner::Unplug() {
    unplugged_ = true;
    bulkIn_.clear();
}

void VirtualScanner::FaultUnplug() {
    Unplug();
    if (unplugListener_) unplugListener_();
}

}  // namespace vscan
