/*
 * Gives each virtual scanner the traces by which a Linux client finds a USB device: sysfs
 * attributes, binary descriptors, udev properties and a node under /dev/bus/usb, all inside a
 * umockdev testbed directory. Attach builds them in that order, adds the ioctl handler and
 * announces the device last; when a later step fails it removes the sysfs entry again. The sysfs
 * path is remembered under the device's address, and Detach needs that record to announce the
 * removal and take the entry away.
 */
#include "Testbed.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vscan {

namespace {

// Pads with zeros to four lower-case digits: 0x4c5 gives "04c5".
std::string Hex4(uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04x", v);
    return b;
}

}  // namespace

Testbed::Testbed() : testbed_(umockdev_testbed_new()) {
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    root_ = root;
    g_free(root);
}

Testbed::~Testbed() {
    g_object_unref(testbed_);
}

bool Testbed::Attach(UsbdevfsDevice& device, std::string* error) {
    const Scenario& s = device.Scanner().GetScenario();
    const std::string bus = std::to_string(device.BusNumber());
    const std::string dev = std::to_string(device.DeviceNumber());
    // Device N sits on port N-1 of its bus, so bus 1, device 2 becomes "1-1" with devpath "1".
    const std::string port = bus + "-" + std::to_string(device.DeviceNumber() - 1);
    const std::string node = device.DevNode();
    char busText[8], devText[8];
    std::snprintf(busText, sizeof busText, "%03d", device.BusNumber());
    std::snprintf(devText, sizeof devText, "%03d", device.DeviceNumber());
    const std::string product = Hex4(s.vendorId) + "/" + Hex4(s.productId) + "/" + Hex4(s.bcdDevice);
    // USB device nodes have major 189 and 128 minors per bus: bus 1, device 2 is minor 1, bus 2,
    // device 2 is minor 129.
    const std::string minor = std::to_string((device.BusNumber() - 1) * 128 + device.DeviceNumber() - 1);
    const std::string majorMinor = "189:" + minor + "\n";

    // sysfs values end in a newline as the kernel writes them; libusb warns otherwise.
    auto nl = [](const std::string& v) { return v + "\n"; };
    const std::string attrs[][2] = {
        {"busnum", nl(bus)},
        {"devnum", nl(dev)},
        {"devpath", nl(std::to_string(device.DeviceNumber() - 1))},
        {"idVendor", nl(Hex4(s.vendorId))},
        {"idProduct", nl(Hex4(s.productId))},
        {"bcdDevice", nl(Hex4(s.bcdDevice))},
        {"bDeviceClass", "00\n"},
        {"bDeviceSubClass", "00\n"},
        {"bDeviceProtocol", "00\n"},
        {"bNumConfigurations", "1\n"},
        {"bConfigurationValue", UsbdevfsDevice::ConfigurationText(s.configuration)},
        {"bNumInterfaces", " 1\n"},
        {"bMaxPacketSize0", "64\n"},
        {"speed", "480\n"},
        {"version", " 2.00\n"},
        {"manufacturer", nl(s.manufacturer)},
        {"product", nl(s.product)},
        {"serial", nl(s.serial)},
        {"dev", majorMinor},
    };
    // The returned path is owned here, so each return after this check has to free it.
    gchar* syspath = umockdev_testbed_add_device(testbed_, "usb", ("usb" + bus + "/" + port).c_str(), nullptr,
                                                 nullptr, nullptr);
    if (!syspath) {
        *error = "cannot add the sysfs entry of " + device.Name();
        return false;
    }
    for (const auto& a : attrs) {
        // A string the scenario leaves empty gets no attribute at all, as the kernel makes no file
        // for a string the device lacks.
        if ((a[0] == "manufacturer" && s.manufacturer.empty()) || (a[0] == "product" && s.product.empty()) ||
            (a[0] == "serial" && s.serial.empty()))
            continue;
        umockdev_testbed_set_attribute(testbed_, syspath, a[0].c_str(), a[1].c_str());
    }
    // UsbdevfsDevice::HandleRead serves the same bytes, so a client sees one set of descriptors
    // whether it reads sysfs or the node.
    Bytes descriptors = device.Scanner().SysfsDescriptors();
    umockdev_testbed_set_attribute_binary(testbed_, syspath, "descriptors", descriptors.data(),
                                          descriptors.size());
    const std::string props[][2] = {
        {"DEVNAME", node},    {"DEVTYPE", "usb_device"}, {"DRIVER", "usb"},
        {"PRODUCT", product}, {"TYPE", "0/0/0"},         {"BUSNUM", busText},
        {"DEVNUM", devText},  {"MAJOR", "189"},          {"MINOR", minor},
    };
    for (const auto& p : props) umockdev_testbed_set_property(testbed_, syspath, p[0].c_str(), p[1].c_str());

    // add_device() makes no /dev node; the preload sends libusb's open of it into the testbed.
    const std::string path = root_ + node;
    g_mkdir_with_parents(path.substr(0, path.rfind('/')).c_str(), 0755);
    if (!device.CreateNode(path, error)) {
        umockdev_testbed_remove_device(testbed_, syspath);
        g_free(syspath);
        return false;
    }
    GError* gerror = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed_, node.c_str(), device.Handler(), &gerror)) {
        *error = std::string("attach_ioctl ") + node + ": " + (gerror ? gerror->message : "failed");
        g_clear_error(&gerror);
        umockdev_testbed_remove_device(testbed_, syspath);
        g_free(syspath);
        return false;
    }
    // The host path of the sysfs entry; with it SETCONFIGURATION can rewrite bConfigurationValue.
    device.SetSysfsDir(root_ + syspath);
    // Sent only now, so that a client woken by the event finds the node and its handler in place.
    umockdev_testbed_uevent(testbed_, syspath, "add");
    // The key is the device's address, so the device must stay where it is while attached.
    syspaths_[&device] = syspath;
    g_free(syspath);
    return true;
}

// A device that was not attached, or was detached before, is ignored.
void Testbed::Detach(UsbdevfsDevice& device) {
    auto it = syspaths_.find(&device);
    if (it == syspaths_.end()) return;
    umockdev_testbed_uevent(testbed_, it->second.c_str(), "remove");
    // The ioctl handler stays attached: clients that still hold the node get ENODEV from it.
    umockdev_testbed_remove_device(testbed_, it->second.c_str());
    syspaths_.erase(it);
}

}  // namespace vscan
