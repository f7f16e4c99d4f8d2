// A small libusb client, run under vscan-run with the scanners "scanner" (VS0001), "scanner2"
// (VS0002, with scripted faults) and the foreign device "foreign": what it sends and reads must
// be what the device's journal records.
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "CrossProcessMemory.h"
#include "UsbClient.h"

using namespace vscan;
using namespace vscan::test;

namespace {

const Bytes kGood = {kCtrlId >> 8, kCtrlId & 0xFF, 0};

}  // namespace

TEST_F(Usb, TwoScannersOfOneModelAndAForeignDeviceEnumerate) {
    std::vector<std::string> serials;
    int foreign = 0;
    for (const Found& f : List()) {
        if (f.vid == kModel.vendorId && f.pid == kModel.productId)
            serials.push_back(f.serial);
        else if (f.vid == 0x1209 && f.pid == 0x7D01 && f.serial == "FP-77")
            ++foreign;
    }
    std::sort(serials.begin(), serials.end());  // libusb's list order is its own
    EXPECT_EQ(serials, (std::vector<std::string>{"VS0001", "VS0002"}));
    EXPECT_EQ(foreign, 1);
    EXPECT_EQ(Env("VSCAN_DEVICES"), "scanner=001:002,scanner2=001:003,foreign=001:004");
}

// As the kernel: one descriptor at a time holds the interface; the other's claim is busy until the
// holder releases it or closes its descriptor. Another scanner is not affected.
TEST_F(Usb, AClaimedInterfaceIsBusyForEveryOtherDescriptor) {
    libusb_device_handle* first = Open("VS0001");
    ASSERT_NE(first, nullptr);
    libusb_device_handle* second = OpenUnclaimed("VS0001");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(libusb_claim_interface(second, 0), LIBUSB_ERROR_BUSY);
    // The other scanner is free.
    EXPECT_NE(Open("VS0002"), nullptr);
    // The holder still exchanges while the other is refused.
    EXPECT_EQ(Transact(first, Command(hv::kReserveUnit), 0).error, 0);

    ASSERT_EQ(libusb_release_interface(first, 0), 0);
    EXPECT_EQ(libusb_claim_interface(second, 0), 0);
    EXPECT_EQ(libusb_claim_interface(first, 0), LIBUSB_ERROR_BUSY);
    // The runner hears of the close as the kernel would, but after it: the claim waits for that.
    Close(second);
    int claimed = LIBUSB_ERROR_BUSY;
    for (int attempt = 0; attempt < 1000 && claimed == LIBUSB_ERROR_BUSY; ++attempt) {
        claimed = libusb_claim_interface(first, 0);
        if (claimed == LIBUSB_ERROR_BUSY) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(claimed, 0);
}

TEST_F(Usb, ExchangesMatchTheJournalByteForByte) {
    libusb_device_handle* h = Open("VS0001");
    ASSERT_NE(h, nullptr);

    Cdb reserve = Command(hv::kReserveUnit);
    Cdb inquiry = Command(hv::kInquiry);
    inquiry[10] = 5;
    Cdb calibration = ReadCommand(0x60, 10);
    Cdb shading = ReadCommand(0x93, 20, hv::kSend);
    Bytes block(20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(0xC0 + i);

    Exchange r1 = Transact(h, reserve, 0);
    Exchange r2 = Transact(h, inquiry, 5);
    Exchange r3 = Transact(h, calibration, 10);
    Exchange r4 = Transact(h, shading, 0, block);
    for (const Exchange* x : {&r1, &r2, &r3, &r4}) {
        EXPECT_EQ(x->error, 0) << libusb_error_name(x->error);
        EXPECT_EQ(x->status, kGood);
    }
    EXPECT_EQ(r2.data, (Bytes{0, 0, 2, 0x01, 0x09}));  // version 2, 265 bytes
    EXPECT_EQ(r3.data, (Bytes{0x12, 0x34, 1, 2, 3, 4, 5, 6, 7, 8}));

    std::vector<JournalEntry> j = JournalOf("scanner");
    ASSERT_EQ(j.size(), 4u);
    const Cdb* cdbs[] = {&reserve, &inquiry, &calibration, &shading};
    const Bytes* data[] = {&r1.data, &r2.data, &r3.data, &block};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(j[i].seq, i + 1);
        EXPECT_EQ(j[i].cdb, *cdbs[i]) << i;
        EXPECT_EQ(j[i].data, *data[i]) << i;
        EXPECT_EQ(j[i].status, kGood) << i;
        EXPECT_EQ(j[i].fault, "") << i;
    }
    EXPECT_EQ(j[3].direction, DataDirection::Out);
}

// Bulk buffers are read and written in the client's own memory, or with VSCAN_BUFFERS=socket
// resolved through umockdev; the exchanges are the same either way (both modes run these tests).
TEST_F(Usb, TransferBuffersAreReachedAsAsked) {
    libusb_device_handle* h = Open("VS0001");
    ASSERT_NE(h, nullptr);
    Bytes block(300);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
    Exchange send = Transact(h, ReadCommand(0x93, 300, hv::kSend), 0, block);
    Exchange read = Transact(h, ReadCommand(0x60, 10), 10);
    EXPECT_EQ(send.status, kGood);
    EXPECT_EQ(read.data, (Bytes{0x12, 0x34, 1, 2, 3, 4, 5, 6, 7, 8}));
    const std::vector<JournalEntry> j = JournalOf("scanner");
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].data, block);

    unsigned long inPlace = 0, socket = 0;
    const std::string counts = Control("buffers scanner");
    ASSERT_EQ(std::sscanf(counts.c_str(), "in-place %lu socket %lu", &inPlace, &socket), 2) << counts;
    // Data out, status in, data in, status in.
    if (Env("VSCAN_BUFFERS") == "socket" || !CrossProcessReadsAllowed()) {
        EXPECT_EQ(inPlace, 0u);
        EXPECT_GE(socket, 4u);
    } else {
        EXPECT_GE(inPlace, 4u);
        EXPECT_EQ(socket, 0u);
    }
}

namespace {

// A device descriptor read by raw usbdevfs calls into one URB and buffer at fixed addresses, so that
// a forked child's copies sit where its parent's do.
usbdevfs_urb g_forkUrb;
uint8_t g_forkBuffer[64];

// 0 when the descriptor came back into this process's own URB and buffer, else what went wrong.
int ReadDeviceDescriptor(int fd) {
    std::memset(&g_forkUrb, 0, sizeof g_forkUrb);
    std::memset(g_forkBuffer, 0, sizeof g_forkBuffer);
    const uint8_t setup[8] = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 18, 0};
    std::memcpy(g_forkBuffer, setup, sizeof setup);
    g_forkUrb.type = USBDEVFS_URB_TYPE_CONTROL;
    g_forkUrb.buffer = g_forkBuffer;
    g_forkUrb.buffer_length = 8 + 18;
    if (ioctl(fd, USBDEVFS_SUBMITURB, &g_forkUrb) != 0) return 1;
    void* reaped = nullptr;
    for (int i = 0; i < 5000 && ioctl(fd, USBDEVFS_REAPURBNDELAY, &reaped) != 0; ++i) {
        if (errno != EAGAIN) return 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (reaped != &g_forkUrb) return 3;
    if (g_forkUrb.status != 0 || g_forkUrb.actual_length != 18) return 4;
    return g_forkBuffer[8] == 18 && g_forkBuffer[9] == 1 ? 0 : 5;  // bLength, bDescriptorType
}

}  // namespace

// A child forked after its parent's transfers shares the parent's client but not its memory: its
// URB and buffer are its own, and the parent's are left alone.
TEST_F(Usb, AForkedChildsTransferUsesTheChildsMemory) {
    const std::string devices = Env("VSCAN_DEVICES");
    const size_t at = devices.find("foreign=");
    ASSERT_NE(at, std::string::npos) << devices;
    const std::string node = "/dev/bus/usb/" + devices.substr(at + 8, 3) + "/" + devices.substr(at + 12, 3);
    const int fd = open(node.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << node << ": " << std::strerror(errno);
    ASSERT_EQ(ReadDeviceDescriptor(fd), 0);
    ASSERT_EQ(ReadDeviceDescriptor(fd), 0);  // the process is known by now
    std::memset(g_forkBuffer, 0xEE, sizeof g_forkBuffer);
    const usbdevfs_urb before = g_forkUrb;

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(ReadDeviceDescriptor(fd));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 submit, 2 reap, 3 reaped pointer, 4 status, 5 data";
    EXPECT_EQ(std::memcmp(&g_forkUrb, &before, sizeof before), 0) << "the parent's URB was written";
    EXPECT_EQ(g_forkBuffer[8], 0xEE) << "the parent's buffer was written";
    // The parent's own transfers still work afterwards.
    EXPECT_EQ(ReadDeviceDescriptor(fd), 0);
    close(fd);
}

TEST_F(Usb, FaultsShowOnTheWireAndInTheJournal) {
    libusb_device_handle* h = Open("VS0002");
    ASSERT_NE(h, nullptr);

    Exchange wrongId = Transact(h, ReadCommand(0x61, 4), 4);
    EXPECT_EQ(wrongId.error, 0);
    EXPECT_EQ(wrongId.status, (Bytes{0xED, 0xCB, 0}));

    Exchange shortStatus = Transact(h, ReadCommand(0x63, 4), 4);
    EXPECT_EQ(shortStatus.error, 0);
    EXPECT_EQ(shortStatus.status, (Bytes{0x12, 0x34}));

    Exchange stalled = Transact(h, ReadCommand(0x62, 4), 4);
    EXPECT_EQ(stalled.error, LIBUSB_ERROR_PIPE);
    Exchange stillHalted = Transact(h, ReadCommand(0x60, 4), 4);
    EXPECT_EQ(stillHalted.error, LIBUSB_ERROR_PIPE);
    EXPECT_EQ(libusb_clear_halt(h, 0x81), 0);
    Exchange cleared = Transact(h, ReadCommand(0x60, 4), 4);
    EXPECT_EQ(cleared.error, 0);
    EXPECT_EQ(cleared.status, kGood);

    std::vector<JournalEntry> j = JournalOf("scanner2");
    ASSERT_EQ(j.size(), 5u);
    EXPECT_EQ(j[0].fault, "wrong-control-id(status)");
    EXPECT_EQ(j[1].fault, "short-status");
    EXPECT_EQ(j[2].fault, "stall(data)");
}

TEST_F(Usb, UnplugInMidTransferFailsTheTransferPromptly) {
    libusb_device_handle* h = Open("VS0002");
    ASSERT_NE(h, nullptr);
    Cdb image = ReadCommand(0x00, 1 << 20);
    ASSERT_EQ(libusb_control_transfer(h, 0x40, 4, 0, 0, image.data(), 12, kTimeoutMs), 12);
    Bytes buf(1 << 20);
    int got = 0;
    ASSERT_EQ(libusb_bulk_transfer(h, 0x81, buf.data(), static_cast<int>(buf.size()), &got, kTimeoutMs), 0);
    EXPECT_EQ(got, 4096);

    auto start = std::chrono::steady_clock::now();
    int r = libusb_bulk_transfer(h, 0x81, buf.data() + got, static_cast<int>(buf.size()) - got, &got, 0);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r, LIBUSB_ERROR_NO_DEVICE) << libusb_error_name(r);
    std::printf("unplug noticed after %.1f ms\n", ms);
    EXPECT_EQ(libusb_control_transfer(h, 0x40, 4, 0, 0, image.data(), 12, kTimeoutMs),
              LIBUSB_ERROR_NO_DEVICE);

    std::vector<JournalEntry> j = JournalOf("scanner2");
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].fault, "unplug(after=4096)");

    // The device also leaves the bus (the bound only ends a hang).
    bool gone = false;
    const auto until = std::chrono::steady_clock::now() + kHangGuard;
    while (!gone && std::chrono::steady_clock::now() < until) {
        gone = true;
        for (const Found& f : List()) gone = gone && f.serial != "VS0002";
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone);
}

TEST_F(Usb, UnplugAndPlugOnRequest) {
    libusb_device_handle* h = Open("VS0001");
    ASSERT_NE(h, nullptr);
    // Nothing to read: the transfer waits until the device goes away.
    std::thread events([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(Control("unplug scanner"), "ok");
    });
    Bytes buf(512);
    int got = 0;
    int r = libusb_bulk_transfer(h, 0x81, buf.data(), 512, &got, kTimeoutMs);
    events.join();
    EXPECT_EQ(r, LIBUSB_ERROR_NO_DEVICE) << libusb_error_name(r);
    EXPECT_EQ(Control("unplug scanner"), "error: 'scanner' is not attached");

    EXPECT_EQ(Control("plug scanner"), "ok");
    EXPECT_EQ(Control("plug scanner"), "error: 'scanner' is attached");
    EXPECT_EQ(Control("plug nobody"), "error: no device named 'nobody'");
    uint8_t address = 0;
    for (const Found& f : List())
        if (f.serial == "VS0001") address = f.address;
    EXPECT_EQ(address, 5);  // a new device number, as after a real replug
    libusb_device_handle* again = Open("VS0001");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Transact(again, Command(hv::kReleaseUnit), 0).status, kGood);
    EXPECT_EQ(JournalOf("scanner").size(), 1u);
}

TEST_F(Usb, ButtonReportsArriveOnTheInterruptEndpoint) {
    libusb_device_handle* h = Open("VS0001");
    ASSERT_NE(h, nullptr);
    uint8_t report[8] = {};
    int got = 0;
    EXPECT_EQ(libusb_interrupt_transfer(h, 0x83, report, 8, &got, 70), LIBUSB_ERROR_TIMEOUT);
    EXPECT_EQ(Control("button scanner 0102030405060708"), "ok");
    EXPECT_EQ(Control("button scanner 01"), "error: a button report is 8 hex bytes");
    ASSERT_EQ(libusb_interrupt_transfer(h, 0x83, report, 8, &got, kTimeoutMs), 0);
    EXPECT_EQ(got, 8);
    EXPECT_EQ(Bytes(report, report + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(Usb, HotplugEventsFollowUnplugAndPlug) {
    ASSERT_TRUE(libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG));
    struct Events {
        int arrived = 0, left = 0;
    } events;
    auto callback = [](libusb_context*, libusb_device*, libusb_hotplug_event event, void* p) -> int {
        auto* e = static_cast<Events*>(p);
        (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? e->arrived : e->left)++;
        return 0;
    };
    libusb_hotplug_callback_handle handle;
    ASSERT_EQ(libusb_hotplug_register_callback(
                  ctx_,
                  static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                                    LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                  static_cast<libusb_hotplug_flag>(0), kModel.vendorId, kModel.productId,
                  LIBUSB_HOTPLUG_MATCH_ANY, callback, &events, &handle),
              LIBUSB_SUCCESS);
    // Events are handled until the awaited one came; the bound only ends a hang.
    auto waitFor = [this](const int& count) {
        const auto until = std::chrono::steady_clock::now() + kHangGuard;
        while (count == 0 && std::chrono::steady_clock::now() < until) {
            timeval tv{0, 30000};
            libusb_handle_events_timeout_completed(ctx_, &tv, nullptr);
        }
    };
    ASSERT_EQ(Control("unplug scanner2"), "ok");
    waitFor(events.left);
    EXPECT_EQ(events.left, 1);
    EXPECT_EQ(events.arrived, 0);
    ASSERT_EQ(Control("plug scanner2"), "ok");
    waitFor(events.arrived);
    EXPECT_EQ(events.arrived, 1);
    libusb_hotplug_deregister_callback(ctx_, handle);
}

TEST_F(Usb, UnconfiguredDeviceIsConfiguredOnRequest) {
    libusb_device_handle* h = libusb_open_device_with_vid_pid(ctx_, 0x1209, 0x7D01);
    ASSERT_NE(h, nullptr);
    open_.push_back(h);
    int config = -1;
    EXPECT_EQ(libusb_get_configuration(h, &config), 0);
    EXPECT_EQ(config, 0);
    EXPECT_EQ(libusb_set_configuration(h, 1), 0);
    EXPECT_EQ(libusb_get_configuration(h, &config), 0);
    EXPECT_EQ(config, 1);
    EXPECT_EQ(libusb_set_configuration(h, 2), LIBUSB_ERROR_NOT_FOUND);

    libusb_config_descriptor* cfg = nullptr;
    ASSERT_EQ(libusb_get_config_descriptor(libusb_get_device(h), 0, &cfg), 0);
    EXPECT_EQ(cfg->interface[0].altsetting[0].bNumEndpoints, 2);  // no interrupt endpoint
    libusb_free_config_descriptor(cfg);
}

TEST_F(Usb, RulesAddedOnRequestScriptTheNextAnswers) {
    libusb_device_handle* h = Open("VS0001");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Control("rule scanner sense nth=1 key=3 asc=0x80 ascq=0x04 info=77"), "ok");
    EXPECT_EQ(Control("rule scanner stall phase=sometimes"), "error: rule: bad phase 'sometimes'");
    EXPECT_EQ(Control("rule foreign status value=1"), "error: 'foreign' has no command set");

    Cdb read = ReadCommand(0x60, 10);
    Exchange eop = Transact(h, read, 10);
    EXPECT_EQ(eop.status, (Bytes{0x12, 0x34, hv::kStatusCheckCondition}));
    Cdb sense = Command(hv::kRequestSense);
    sense[10] = hv::kSenseLength;
    Exchange s = Transact(h, sense, hv::kSenseLength);
    ASSERT_EQ(s.data.size(), hv::kSenseLength);
    EXPECT_EQ(s.data[5], 3);
    EXPECT_EQ(GetBE(&s.data[7], 2), 0x8004u);
    EXPECT_EQ(GetBE(&s.data[9], 4), 77u);
    EXPECT_EQ(Transact(h, read, 10).status, kGood);
}
