/*
 * Shares one libusb context among all users in the process, with a mutex guarding both the pointer
 * and the user count.
 */
#include "sanei/sanei_usb.h"

#include <mutex>

namespace {
std::mutex gUsbMutex;
libusb_context* gUsbContext = nullptr;
int gUsbUsers = 0;
}  // namespace

extern "C" void sanei_usb_init(void) {
    std::lock_guard<std::mutex> lock(gUsbMutex);
    // A failed start is not counted, so the next call tries again.
    if (gUsbUsers == 0 && libusb_init(&gUsbContext) != 0) {
        gUsbContext = nullptr;
        return;
    }
    ++gUsbUsers;
}

extern "C" void sanei_usb_exit(void) {
    std::lock_guard<std::mutex> lock(gUsbMutex);
    if (gUsbUsers == 0) return;
    if (--gUsbUsers == 0) {
        libusb_exit(gUsbContext);
        gUsbContext = nullptr;
    }
}

extern "C" libusb_context* sanei_usb_context(void) {
    std::lock_guard<std::mutex> lock(gUsbMutex);
    return gUsbContext;
}
