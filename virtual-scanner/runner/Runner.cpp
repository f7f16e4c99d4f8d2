#include "Runner.h"

#include <glib.h>

#include <cstdio>
#include <sstream>

namespace vscan {

namespace {
constexpr int kBus = 1;
}

Runner::Runner(std::vector<Scenario> scenarios, std::string journalDir, bool verbose)
    : journalDir_(std::move(journalDir)), verbose_(verbose) {
    for (auto& s : scenarios) slots_.push_back(Slot{std::move(s), nullptr, {}});
}

Runner::~Runner() {
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        if (idleSource_) g_source_remove(idleSource_);
        idleSource_ = 0;
    }
    testbed_.reset();  // before the devices whose handlers it holds
}

bool Runner::Start(std::string* error) {
    testbed_ = std::make_unique<Testbed>();
    for (Slot& slot : slots_)
        if (slot.scenario.attached && !Plug(slot, error)) return false;
    return true;
}

std::string Runner::DeviceList() const {
    std::string list;
    for (const Slot& slot : slots_) {
        if (!slot.device) continue;
        char ids[16];
        std::snprintf(ids, sizeof ids, "%03d:%03d", slot.device->BusNumber(), slot.device->DeviceNumber());
        list += (list.empty() ? "" : ",") + slot.scenario.name + "=" + ids;
    }
    return list;
}

std::string Runner::Handle(const std::string& line) {
    std::istringstream in(line);
    std::string request, name, rest;
    in >> request >> name;
    std::getline(in, rest);  // the arguments after the name
    std::vector<std::string> args;
    std::istringstream argWords(rest);
    for (std::string a; argWords >> a;) args.push_back(a);
    if (name.empty()) return "error: expected: unplug|plug|button|rule|buffers NAME [...]";
    Slot* slot = Find(name);
    if (!slot) return "error: no device named '" + name + "'";
    const bool attached = slot->device != nullptr;
    if (request == "unplug" && args.empty()) {
        if (!attached) return "error: '" + name + "' is not attached";
        slot->device->Unplug();
        Retire(slot->device.get());
        return "ok";
    }
    if (request == "plug" && args.empty()) {
        if (attached) return "error: '" + name + "' is attached";
        std::string error;
        return Plug(*slot, &error) ? "ok" : "error: " + error;
    }
    if (request == "button" && args.size() == 1) {
        auto report = FromHex(args[0]);
        if (!report || report->size() != 8) return "error: a button report is 8 hex bytes";
        if (!attached) return "error: '" + name + "' is not attached";
        slot->device->QueueInterruptReport(*report);
        return "ok";
    }
    if (request == "rule" && !args.empty()) {
        if (!attached) return "error: '" + name + "' is not attached";
        try {
            if (!slot->device->AddRule(ParseRule(rest, "rule")))
                return "error: '" + name + "' has no command set";
        } catch (const ScenarioError& e) {
            return std::string("error: ") + e.what();
        }
        return "ok";
    }
    if (request == "buffers" && args.empty()) {
        if (!attached) return "error: '" + name + "' is not attached";
        return slot->device->BufferCounts();
    }
    if (request == "transfers" && args.empty()) {
        if (!attached) return "error: '" + name + "' is not attached";
        return slot->device->TransferCounts();
    }
    return "error: unknown request '" + line + "'";
}

Runner::Slot* Runner::Find(const std::string& name) {
    for (Slot& s : slots_)
        if (s.scenario.name == name) return &s;
    return nullptr;
}

bool Runner::Plug(Slot& slot, std::string* error) {
    auto device = std::make_unique<UsbdevfsDevice>(slot.scenario, kBus, nextDevnum_++, verbose_);
    // A device plugged again starts a new journal.
    if (!device->Scanner().GetJournal().OpenFile(journalDir_ + "/" + slot.scenario.name + ".journal", error))
        return false;
    UsbdevfsDevice* raw = device.get();
    device->SetFaultUnplugListener([this, raw] { OnFaultUnplug(raw); });
    if (!testbed_->Attach(*device, error)) return false;
    slot.device = std::move(device);
    return true;
}

void Runner::Retire(UsbdevfsDevice* device) {
    for (Slot& slot : slots_) {
        if (slot.device.get() != device) continue;
        testbed_->Detach(*device);
        slot.retired.push_back(std::move(slot.device));
    }
}

void Runner::OnFaultUnplug(UsbdevfsDevice* device) {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pending_.push_back(device);
    if (!idleSource_) idleSource_ = g_idle_add(reinterpret_cast<GSourceFunc>(&Runner::RetirePending), this);
}

int Runner::RetirePending(void* p) {
    auto* self = static_cast<Runner*>(p);
    std::vector<UsbdevfsDevice*> devices;
    {
        std::lock_guard<std::mutex> lock(self->pendingMutex_);
        devices.swap(self->pending_);
        self->idleSource_ = 0;
    }
    for (UsbdevfsDevice* d : devices) self->Retire(d);
    return G_SOURCE_REMOVE;
}

void MakeNamesUnique(std::vector<Scenario>& scenarios) {
    for (size_t i = 0; i < scenarios.size(); ++i) {
        const std::string base = scenarios[i].name;
        for (int n = 2;; ++n) {
            bool clash = false;
            for (size_t j = 0; j < i; ++j) clash = clash || scenarios[j].name == scenarios[i].name;
            if (!clash) break;
            scenarios[i].name = base + "-" + std::to_string(n);
        }
    }
}

}  // namespace vscan
