// A whole bulk transfer as one USB request block on the usbfs file of a device libusb-0.1 opened:
// libusb-0.1 cuts every bulk transfer into 16 KiB requests, each submitted and reaped before the next,
// where libusb-1.0 sends one. Lengths in bytes; results as libusb-0.1 gives them (bytes moved, or a
// negative errno). The transfer waits without limit, as libusb-0.1's with time-out 0 does.
#pragma once

#include <usb.h>

#include <cstdint>

class UsbfsBulk {
  public:
    // The usbfs file behind `handle` (libusb-0.1 keeps it as the first field of its handle), taken
    // only when the file it names is `device`'s node; otherwise the object is not usable.
    UsbfsBulk(usb_dev_handle* handle, const struct usb_device* device);
    bool Usable() const { return fd_ >= 0; }
    // One request of `length` bytes on `endpoint` (bit 7 set: in); -EINVAL when not usable.
    int Transfer(uint8_t endpoint, void* data, int length) const;

  private:
    int fd_ = -1;
};
