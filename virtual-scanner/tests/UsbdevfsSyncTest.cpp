// What libusb-0.1 asks of the device node, straight through usbdevfs under vscan-run (each case under
// its own vscan-run): read() giving the device and configuration descriptors as usbfs does, and the
// synchronous control and bulk transfers, journaled as the URB transfers are.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ControlServer.h"
#include "HangGuard.h"
#include "Journal.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The node of the scenario's one scanner, from VSCAN_DEVICES ("NAME=BBB:DDD").
std::string Node() {
    const std::string devices = Env("VSCAN_DEVICES");
    const size_t at = devices.find('=');
    if (at == std::string::npos) return "";
    const std::string where = devices.substr(at + 1, 7);
    return "/dev/bus/usb/" + where.substr(0, 3) + "/" + where.substr(4, 3);
}

class Usbdevfs : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Env("VSCAN_CONTROL").empty()) << "not running under vscan-run";
        fd_ = ::open(Node().c_str(), O_RDWR);
        ASSERT_GE(fd_, 0) << Node();
    }
    void TearDown() override {
        if (fd_ >= 0) ::close(fd_);
    }
    // A synchronous control transfer; the result of the ioctl.
    int Control(uint8_t type, uint8_t request, uint16_t value, Bytes* data) {
        usbdevfs_ctrltransfer t{};
        t.bRequestType = type;
        t.bRequest = request;
        t.wValue = value;
        t.wLength = static_cast<uint16_t>(data->size());
        t.timeout = kHangGuardMs;
        t.data = data->data();
        return ::ioctl(fd_, USBDEVFS_CONTROL, &t);
    }
    // A synchronous bulk transfer that waits up to timeoutMs; the result of the ioctl.
    int Bulk(unsigned endpoint, Bytes* data, unsigned timeoutMs = kHangGuardMs) {
        usbdevfs_bulktransfer t{};
        t.ep = endpoint;
        t.len = static_cast<unsigned>(data->size());
        t.timeout = timeoutMs;
        t.data = data->data();
        return ::ioctl(fd_, USBDEVFS_BULK, &t);
    }
    int fd_ = -1;
};

TEST_F(Usbdevfs, ReadGivesTheDescriptorsTheDeviceAnswersToo) {
    Bytes device(18), rest(64);
    ASSERT_EQ(::read(fd_, device.data(), device.size()), 18);
    EXPECT_EQ(device[0], 18);
    EXPECT_EQ(device[1], 1);  // device descriptor
    const ssize_t more = ::read(fd_, rest.data(), rest.size());
    ASSERT_GE(more, 9);
    EXPECT_EQ(rest[1], 2);  // configuration descriptor
    const size_t total = rest[2] | rest[3] << 8;
    EXPECT_EQ(static_cast<size_t>(more), total) << "every configuration byte, then the end";
    EXPECT_EQ(::read(fd_, rest.data(), rest.size()), 0);
    Bytes asked(18);
    ASSERT_EQ(Control(0x80, 6, 0x0100, &asked), 18);  // GET_DESCRIPTOR device
    EXPECT_EQ(asked, device);
}

// A command by synchronous control transfer, its data and status by synchronous bulk reads; a bulk
// read with nothing to say times out; after an unplug every transfer fails with ENODEV.
TEST_F(Usbdevfs, SynchronousCommandExchangeIsJournaled) {
    int interface = 0;
    ASSERT_EQ(::ioctl(fd_, USBDEVFS_CLAIMINTERFACE, &interface), 0);
    Bytes inquiry = {0xE2, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 5, 0};
    ASSERT_EQ(Control(0x40, 4, 0, &inquiry), 12);
    Bytes data(5), status(3);
    ASSERT_EQ(Bulk(0x81, &data), 5);
    ASSERT_EQ(Bulk(0x81, &status), 3);
    EXPECT_EQ(status, (Bytes{0x12, 0x34, 0}));
    Bytes nothing(8);
    EXPECT_EQ(Bulk(0x81, &nothing, 1000), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    const std::vector<vscan::JournalEntry> journal =
        vscan::Journal::ReadFile(Env("VSCAN_JOURNAL_DIR") + "/scanner.journal");
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(Bytes(journal[0].cdb.begin(), journal[0].cdb.end()), inquiry);
    EXPECT_EQ(journal[0].data, data);
    ASSERT_EQ(vscan::ControlServer::Request(Env("VSCAN_CONTROL"), "unplug scanner"), "ok");
    EXPECT_EQ(Control(0x40, 4, 0, &inquiry), -1);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(Bulk(0x81, &data), -1);
    EXPECT_EQ(errno, ENODEV);
}

}  // namespace
