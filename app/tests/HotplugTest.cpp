/*
 * Checks how the USB watch turns event text into dropping and re-opening the global scanner
 * handle. Most tests call handleEvent directly, so parsing and re-opening are over when the call
 * returns; two tests start the watch thread and feed it injected events instead. A removal has to
 * come before an add, since the add acts on the unplugged state the removal leaves. The last test
 * stands alone and checks which netlink messages are accepted at all.
 */
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSignalSpy>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "AppTestSupport.h"
#include "CTestUSB.h"
#include "Globals.h"
#include "HotplugSane.h"

namespace {

SANE_Handle fakeHandle() {
    // The value is only compared, so any non-null number can stand for an open scanner.
    return reinterpret_cast<SANE_Handle>(static_cast<quintptr>(0x42));
}

class HotplugWatch : public ::testing::Test {
  protected:
    void SetUp() override {
        setSaneApiForTest(&fake);
        current_model = QStringLiteral("M1");
        device = fakeHandle();
        // The second value is the pause in milliseconds between re-open attempts; at 1, a full
        // loop of a hundred failures stays near a tenth of a second.
        watch.setDelaysForTest(0, 1);
        // The probe reads the flag at each call, so a test can change it between two events.
        watch.setDeviceProbeForTest([this] { return makerDeviceAttached; });
    }
    void TearDown() override {
        // These globals outlive the fixture; a handle or model left here would be seen by the next
        // test.
        device = nullptr;
        current_model.clear();
        setSaneApiForTest(nullptr);
    }
    void event(const char* text) { watch.handleEvent(text, std::strlen(text)); }

    // Declared before watch and so destroyed after it: the watch never outlives the SANE it calls.
    HotplugSane fake{{{"orlix_adv:libusb:001:002", "ORLIX", "M1"}}};
    bool makerDeviceAttached = false;
    CTestUSB watch;
};

TEST_F(HotplugWatch, RemovalDropsTheHandleUnlessAMakerDeviceStaysAttached) {
    makerDeviceAttached = true;
    event("remove@/devices/pci0000:00/usb1/1-1");
    EXPECT_EQ(device.load(), fakeHandle());
    EXPECT_FALSE(watch.unplugged());

    makerDeviceAttached = false;
    // The action word counts in upper case as well.
    event("REMOVE@/devices/pci0000:00/usb1/1-1");
    EXPECT_EQ(device.load(), nullptr);
    EXPECT_TRUE(watch.unplugged());
}

TEST_F(HotplugWatch, OnlyTheReceivedLengthIsParsed) {
    // The buffer holds whole words, the received length only their beginnings.
    const char remove[] = "remove@/devices/x";
    // Five bytes give "remov", one letter short of the word, though the rest lies in the buffer.
    watch.handleEvent(remove, 5);
    EXPECT_EQ(device.load(), fakeHandle());
    EXPECT_FALSE(watch.unplugged());

    // A complete removal first, because an add can only show an effect while the watch is
    // unplugged.
    event("remove@/x");
    const char add[] = "add@/devices/x";
    QSignalSpy notices(&watch, &CTestUSB::reOpenMessagebox);
    // Two bytes give "ad" and must do nothing; three give the bare word, which is enough without
    // the "@" and the path.
    watch.handleEvent(add, 2);
    EXPECT_TRUE(watch.unplugged());
    EXPECT_TRUE(fake.opened().isEmpty());
    watch.handleEvent(add, 3);
    EXPECT_FALSE(watch.unplugged());
    EXPECT_EQ(notices.count(), 1);
}

TEST_F(HotplugWatch, ReplugReopensTheSameModelOnceAndOnlyOfTheScannerVendors) {
    // Vendor and model both have to match, and the model exactly: "M1 " with a trailing space is
    // another model.
    struct Case {
        const char* vendor;
        const char* model;
        bool reopened;
    } cases[] = {
        {"ORLIX", "M1", true},  {"Halvyne Corp", "M1", true}, {"DASKORA", "M1", true},
        {"Other", "M1", false}, {"ORLIX", "M2", false},       {"ORLIX", "M1 ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + "/" + c.model);
        fake.setDevices({{"dev:0", c.vendor, c.model}});
        // The fake's log runs on through the cases, so each case counts only what it adds.
        const int before = fake.opened().size();
        device = fakeHandle();
        event("remove@/x");
        QSignalSpy reopened(&watch, &CTestUSB::reopendevice);
        QSignalSpy notices(&watch, &CTestUSB::reOpenMessagebox);
        event("add@/x");
        // One plug can bring several add events; the second must neither open the scanner again
        // nor repeat the notice.
        event("add@/x/1-1:1.0");
        EXPECT_EQ(notices.count(), c.reopened ? 1 : 0);
        EXPECT_EQ(reopened.count(), c.reopened ? 1 : 0);
        EXPECT_EQ(device.load() != nullptr, c.reopened);
        EXPECT_EQ(watch.unplugged(), !c.reopened);
        EXPECT_EQ(fake.opened().size() - before, c.reopened ? 1 : 0);
    }
}

TEST_F(HotplugWatch, FirstOfTwoAlikeScannersIsReopened) {
    // The match follows list order: the first entry has the right model but a foreign vendor, so
    // dev:a is taken before dev:b.
    fake.setDevices({{"dev:other", "Other", "M1"}, {"dev:a", "ORLIX", "M1"}, {"dev:b", "ORLIX", "M1"}});
    event("remove@/x");
    event("add@/x");
    EXPECT_EQ(fake.opened(), QStringList{"dev:a"});
}

TEST_F(HotplugWatch, AFailingOpenIsTriedAHundredTimesAndTheNextAddTriesAgain) {
    fake.failOpens = true;
    event("remove@/x");
    QSignalSpy notices(&watch, &CTestUSB::reOpenMessagebox);
    event("add@/x");
    EXPECT_EQ(fake.opened().size(), 100);
    // Giving up leaves the watch unplugged, and that is what lets the next add start over: the
    // 101st open then succeeds.
    EXPECT_TRUE(watch.unplugged());
    fake.failOpens = false;
    event("add@/x");
    EXPECT_EQ(fake.opened().size(), 101);
    EXPECT_FALSE(watch.unplugged());
    EXPECT_EQ(notices.count(), 1);
}

TEST_F(HotplugWatch, StopEndsTheReopenLoopOfTheWatchThread) {
    fake.failOpens = true;
    watch.setDelaysForTest(0, 500);  // the full loop would take about 50 seconds
    watch.start();
    watch.injectEventForTest("remove@/x");
    watch.injectEventForTest("add@/x");
    // Two logged attempts prove that the loop is under way before it is told to stop.
    ASSERT_TRUE(waitUntil([this] { return fake.opened().size() >= 2; }));
    watch.stop();
    EXPECT_TRUE(watch.wait(kHangGuardMs));
    EXPECT_LT(fake.opened().size(), 100);
}

// The watch thread takes injected events like kernel ones.
TEST_F(HotplugWatch, InjectedEventsReachTheParserInTheWatchThread) {
    std::atomic<int> notices{0};
    // A direct connection runs the lambda in the emitting watch thread, so no event loop is needed
    // here, but the counter has to be atomic.
    QObject::connect(
        &watch, &CTestUSB::reOpenMessagebox, &watch, [&notices] { ++notices; }, Qt::DirectConnection);
    watch.start();
    watch.injectEventForTest("remove@/x");
    watch.injectEventForTest("add@/x");
    ASSERT_TRUE(waitUntil([&notices] { return notices == 1; }));
    EXPECT_EQ(fake.opened(), QStringList{"orlix_adv:libusb:001:002"});
    watch.stop();
    EXPECT_TRUE(watch.wait(kHangGuardMs));
}

TEST(KernelEvents, MessagesOfOtherSendersAreRefused) {
    const int receiver = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    const int sender = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    // A sandbox or container may forbid these sockets; the test is then skipped, not failed.
    if (receiver < 0 || sender < 0) GTEST_SKIP() << "no netlink event sockets here";
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    // A port id of 0 asks the kernel to assign one, so both sockets can bind with the same address
    // and still get different ids.
    ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(bind(sender, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    sockaddr_nl to{};
    socklen_t len = sizeof to;
    // Fetches the id the kernel gave the receiver, which the sender needs as its destination.
    ASSERT_EQ(getsockname(receiver, reinterpret_cast<sockaddr*>(&to), &len), 0);
    const char msg[] = "remove@/devices/forged";
    ASSERT_EQ(sendto(sender, msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(sizeof msg));
    // The forged message is waiting, yet it is not taken as a kernel event.
    char buf[2048];
    // MSG_PEEK leaves the message in the queue. Without this check, the -1 below could simply mean
    // that nothing had arrived.
    ASSERT_EQ(recv(receiver, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT), static_cast<ssize_t>(sizeof msg));
    EXPECT_EQ(receiveKernelEvent(receiver, buf, sizeof buf), -1);
    close(receiver);
    close(sender);
}

}  // namespace
