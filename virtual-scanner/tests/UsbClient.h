// A small libusb client of virtual scanners for tests that run under vscan-run: the device list,
// opening a scanner by its serial number, and one command exchange as the driver makes it.
#pragma once

#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ControlServer.h"
#include "HangGuard.h"
#include "HvDevice.h"
#include "Journal.h"
#include "TestHelpers.h"
#include "orlix_usb_ids.h"

namespace vscan::test {

// Bounds each single libusb transfer of Transact, not the exchange as a whole.
inline constexpr unsigned kTimeoutMs = kHangGuardMs;
// OpenUnclaimed matches this entry's vendor and product ids, so a device with other ids shows up
// in List but cannot be opened by its serial.
inline const OrlixUsbModel& kModel = kOrlixUsbModels[0];

// An unset variable reads as an empty string, because a std::string must not be built from a null
// pointer.
inline std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

inline std::string Control(const std::string& request) {
    return ControlServer::Request(Env("VSCAN_CONTROL"), request);
}

inline std::vector<JournalEntry> JournalOf(const std::string& name) {
    return Journal::ReadFile(Env("VSCAN_JOURNAL_DIR") + "/" + name + ".journal");
}

// Owns the libusb context and the handles that OpenUnclaimed puts in open_. A test that closes a
// handle early must do so through Close, or TearDown would close it a second time.
class Usb : public ::testing::Test {
  protected:
    // A failed assertion here skips the test body but TearDown still runs, so ctx_ may be null
    // there.
    void SetUp() override {
        ASSERT_FALSE(Env("VSCAN_CONTROL").empty()) << "not running under vscan-run";
        ASSERT_EQ(libusb_init(&ctx_), 0);
    }

    void TearDown() override {
        for (libusb_device_handle* h : open_) {
            // Releasing an interface that was not claimed only returns an error, which is ignored,
            // so handles of OpenUnclaimed take the same path. The handles must be closed before
            // libusb_exit.
            libusb_release_interface(h, 0);
            libusb_close(h);
        }
        if (ctx_) libusb_exit(ctx_);
    }

    struct Found {
        uint16_t vid, pid;
        uint8_t address;
        std::string serial;
    };

    // The serial stays empty when the device names none, cannot be opened or does not give the
    // string; the device is listed all the same. When libusb returns a negative count the result
    // is empty.
    std::vector<Found> List() {
        std::vector<Found> found;
        libusb_device** list = nullptr;
        ssize_t n = libusb_get_device_list(ctx_, &list);
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device_descriptor d;
            if (libusb_get_device_descriptor(list[i], &d) != 0) continue;
            Found f{d.idVendor, d.idProduct, libusb_get_device_address(list[i]), ""};
            libusb_device_handle* h = nullptr;
            if (d.iSerialNumber && libusb_open(list[i], &h) == 0) {
                unsigned char text[128] = {};
                if (libusb_get_string_descriptor_ascii(h, d.iSerialNumber, text, sizeof text) > 0)
                    f.serial = reinterpret_cast<char*>(text);
                libusb_close(h);
            }
            found.push_back(f);
        }
        libusb_free_device_list(list, 1);
        return found;
    }

    // The scanner with `serial` opened and its interface claimed; null when it is not there or its
    // interface is claimed elsewhere.
    libusb_device_handle* Open(const std::string& serial) {
        libusb_device_handle* h = OpenUnclaimed(serial);
        if (h != nullptr && libusb_claim_interface(h, 0) != 0) {
            Close(h);
            return nullptr;
        }
        return h;
    }

    // The scanner with `serial` opened on a descriptor of its own, nothing claimed.
    libusb_device_handle* OpenUnclaimed(const std::string& serial) {
        libusb_device** list = nullptr;
        ssize_t n = libusb_get_device_list(ctx_, &list);
        libusb_device_handle* taken = nullptr;
        for (ssize_t i = 0; i < n && !taken; ++i) {
            libusb_device_descriptor d;
            libusb_device_handle* h = nullptr;
            // libusb_open stands last in the condition, so a skipped device leaves no handle to
            // close.
            if (libusb_get_device_descriptor(list[i], &d) != 0 || d.idVendor != kModel.vendorId ||
                d.idProduct != kModel.productId || libusb_open(list[i], &h) != 0)
                continue;
            unsigned char text[128] = {};
            // The length must be above zero, so an empty `serial` matches no device, not even one
            // whose serial string is empty.
            if (libusb_get_string_descriptor_ascii(h, d.iSerialNumber, text, sizeof text) > 0 &&
                serial == reinterpret_cast<char*>(text)) {
                taken = h;
                open_.push_back(h);
            } else {
                libusb_close(h);
            }
        }
        // Drops the list's device references; an open handle holds its own, so `taken` stays
        // valid.
        libusb_free_device_list(list, 1);
        return taken;
    }

    // Closes a handle of Open or OpenUnclaimed before the end of the test.
    void Close(libusb_device_handle* h) {
        open_.erase(std::remove(open_.begin(), open_.end(), h), open_.end());
        libusb_close(h);
    }

    // One exchange as the driver makes it; returns the libusb error of the first failing step.
    struct Exchange {
        int error = 0;
        Bytes data;
        Bytes status;
    };

    // Sends the 12-byte command, moves the data, then reads the 3-byte status. A readLength above
    // zero selects a read and `out` is then ignored; with neither, the status follows the command
    // directly.
    static Exchange Transact(libusb_device_handle* h, const Cdb& cdb, uint32_t readLength,
                             const Bytes& out = {}) {
        Exchange x;
        int n = libusb_control_transfer(h, 0x40, 4, 0, 0, const_cast<uint8_t*>(cdb.data()), 12, kTimeoutMs);
        if (n != 12) {
            // A short count is no libusb error by itself, so it is turned into one.
            x.error = n < 0 ? n : LIBUSB_ERROR_IO;
            return x;
        }
        int got = 0;
        if (readLength > 0) {
            x.data.resize(readLength);
            size_t have = 0;
            // A short packet ends a bulk transfer early: of 7 bytes wanted, a read that brings 3
            // is followed by one for the remaining 4.
            while (have < readLength) {
                x.error = libusb_bulk_transfer(h, 0x81, x.data.data() + have,
                                               static_cast<int>(readLength - have), &got, kTimeoutMs);
                if (x.error) return x;
                have += static_cast<size_t>(got);
            }
        } else if (!out.empty()) {
            x.error = libusb_bulk_transfer(h, 0x02, const_cast<uint8_t*>(out.data()),
                                           static_cast<int>(out.size()), &got, kTimeoutMs);
            if (x.error) return x;
        }
        x.status.resize(3);
        x.error = libusb_bulk_transfer(h, 0x81, x.status.data(), 3, &got, kTimeoutMs);
        // Cut to the bytes received, so a test can tell a short status from a full one.
        x.status.resize(static_cast<size_t>(std::max(got, 0)));
        return x;
    }

    libusb_context* ctx_ = nullptr;
    std::vector<libusb_device_handle*> open_;
};

}  // namespace vscan::test
