// The virtual scanners of one vscan-run: one slot per scenario, attached to the testbed,
// unplugged and plugged again on request. Used from the main thread; scenario faults that
// unplug a device hand the removal over to it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Scenario.h"
#include "Testbed.h"
#include "UsbdevfsDevice.h"

namespace vscan {

class Runner {
  public:
    Runner(std::vector<Scenario> scenarios, std::string journalDir, bool verbose);
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Creates the testbed and attaches the scenarios that are attached at start.
    bool Start(std::string* error);
    // NAME=BBB:DDD,... of the attached devices.
    std::string DeviceList() const;
    // One control request (unplug NAME, plug NAME, button NAME HEX, rule NAME STATEMENT);
    // "ok" or "error: ...".
    std::string Handle(const std::string& line);

  private:
    // One scenario's device, and earlier ones that were unplugged (kept: the command may still
    // hold their nodes, which then answer ENODEV).
    struct Slot {
        Scenario scenario;
        std::unique_ptr<UsbdevfsDevice> device;
        std::vector<std::unique_ptr<UsbdevfsDevice>> retired;
    };

    Slot* Find(const std::string& name);
    bool Plug(Slot& slot, std::string* error);
    void Retire(UsbdevfsDevice* device);
    void OnFaultUnplug(UsbdevfsDevice* device);  // umockdev's worker thread
    static int RetirePending(void* self);        // main thread

    std::string journalDir_;
    bool verbose_;
    int nextDevnum_ = 2;
    std::vector<Slot> slots_;
    std::unique_ptr<Testbed> testbed_;
    std::mutex pendingMutex_;
    std::vector<UsbdevfsDevice*> pending_;
    unsigned idleSource_ = 0;
};

// Makes scenario names unique ("name", "name-2", ...): they name journals and control targets.
void MakeNamesUnique(std::vector<Scenario>& scenarios);

}  // namespace vscan
