/*
 * Moves bulk data through the descriptor libusb-0.1 already holds, which is borrowed and never
 * closed here. The constructor accepts it only after its /proc link leads to the device's node;
 * Transfer then submits one request and alternates a non-blocking reap with a short poll until
 * that request completes.
 */
#include "driver/transport/libusb0/UsbfsBulk.h"

#include <linux/usbdevice_fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace {

constexpr int kPollSliceMs = 100;

// The path the open file `fd` names, empty when it cannot be read.
std::string PathOf(int fd) {
    char link[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(proc.c_str(), link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

UsbfsBulk::UsbfsBulk(usb_dev_handle* handle, const struct usb_device* device) {
    if (handle == nullptr || device == nullptr || device->bus == nullptr) return;
    int fd = -1;
    memcpy(&fd, handle, sizeof fd);
    if (fd < 0) return;
    // With dirname 001 and filename 004 this is "/001/004", which matches /dev/bus/usb/001/004
    // under whatever mount prefix. The leading slash stops a match in the middle of a directory
    // name.
    const std::string node = std::string("/") + device->bus->dirname + "/" + device->filename;
    if (EndsWith(PathOf(fd), node)) fd_ = fd;
}

int UsbfsBulk::Transfer(uint8_t endpoint, void* data, int length) const {
    if (fd_ < 0 || length < 0) return -EINVAL;
    usbdevfs_urb urb{};
    urb.type = USBDEVFS_URB_TYPE_BULK;
    urb.endpoint = endpoint;
    urb.buffer = data;
    urb.buffer_length = length;
    if (ioctl(fd_, USBDEVFS_SUBMITURB, &urb) < 0) return -errno;
    for (;;) {
        void* reaped = nullptr;
        if (ioctl(fd_, USBDEVFS_REAPURBNDELAY, &reaped) == 0) {
            // The caller holds the device's I/O lock: no other request is outstanding.
            if (reaped != &urb) continue;
            return urb.status < 0 ? urb.status : urb.actual_length;
        }
        if (errno != EAGAIN && errno != EINTR) {
            const int error = errno;
            ioctl(fd_, USBDEVFS_DISCARDURB, &urb);
            return -error;
        }
        // usbfs signals POLLOUT when a finished request can be reaped. The slice bounds one wait
        // only; the loop then tries the reap again.
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, kPollSliceMs);
    }
}
