// The umockdev testbed that holds the virtual scanners' sysfs entries and device nodes.
// Used from the main thread only.
#pragma once

#include <umockdev.h>

#include <map>
#include <string>

#include "UsbdevfsDevice.h"

namespace vscan {

class Testbed {
  public:
    Testbed();  // also points $UMOCKDEV_DIR at the testbed for the child
    ~Testbed();
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // Adds the sysfs entry, the descriptors, the device node and the ioctl handler of a device,
    // and announces it (uevent "add").
    bool Attach(UsbdevfsDevice& device, std::string* error);
    // Announces the removal (uevent "remove") and removes the device's sysfs entry and node.
    void Detach(UsbdevfsDevice& device);

  private:
    UMockdevTestbed* testbed_;
    std::string root_;
    std::map<const UsbdevfsDevice*, std::string> syspaths_;
};

}  // namespace vscan
