/*
 * Watches for the scanner being unplugged and plugged in again, on a thread of its own. run sleeps
 * in select on two descriptors: a netlink socket carrying the kernel's device events and an
 * eventfd that stop and injected messages write to. Either source ends in handleEvent, where a
 * "remove" clears the global device and sets m_unplugged, and a later "add" lets
 * monitor_opendevice look for the same model and open it. Longer sleeps go through pause, which
 * stop cuts short.
 */
#include "CTestUSB.h"

#include <libusb.h>
#include <linux/netlink.h>
#include <orlix_usb_ids.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDebug>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "Globals.h"
#include "SaneApi.h"

namespace {

constexpr std::size_t kEventBufferSize = 2048;
// With the default m_retryMs of 500 there are 99 pauses between 100 attempts, so re-opening gives
// up after roughly 50 seconds plus the time the opens take.
constexpr int kOpenAttempts = 100;
const char* const kScannerVendors[] = {"Halvyne", "Daskora", "ORLIX"};
std::atomic<bool> g_kernelEvents{true};

// Compares only the beginning, so "add@/devices/..." matches "add". The length is tested first
// because text shorter than the word can't match.
bool startsWithNoCase(const char* text, std::size_t len, const char* word) {
    const std::size_t n = std::strlen(word);
    return len >= n && strncasecmp(text, word, n) == 0;
}

bool isScannerVendor(const char* vendor) {
    if (!vendor) return false;
    const std::size_t len = std::strlen(vendor);
    return std::any_of(std::begin(kScannerVendors), std::end(kScannerVendors),
                       [&](const char* v) { return startsWithNoCase(vendor, len, v); });
}

int openEventSocket() {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) return -1;
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_pid = static_cast<__u32>(getpid());
    // The value is a bit mask: bit 0 joins multicast group 1, on which the kernel broadcasts its
    // device events.
    addr.nl_groups = 1;
    const int size = 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        // Another netlink socket of the process holds the process id: let the kernel pick one.
        addr.nl_pid = 0;
        if (errno != EADDRINUSE || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

}  // namespace

ssize_t receiveKernelEvent(int fd, char* buf, std::size_t size) {
    sockaddr_nl from{};
    iovec iov{buf, size};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    const ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT);
    if (n <= 0) return -1;
    // Port id 0 belongs to the kernel; a message from another process carries a different sender
    // id and is dropped here.
    if (msg.msg_namelen != sizeof from || from.nl_family != AF_NETLINK || from.nl_pid != 0) return -1;
    return n;
}

bool getDeviceName(char* name, char* second, const char* backend) {
    libusb_context* ctx = nullptr;
    if (libusb_init(&ctx) != 0) {
        qDebug("libusb_init error");
        return false;
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx, &list);
    bool found = false;
    for (ssize_t i = 0; i < count && !found; ++i) {
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(list[i], &desc) != 0 || desc.idVendor != ORLIX_USB_VENDOR_ID)
            continue;
        libusb_device_handle* handle = nullptr;
        if (libusb_open(list[i], &handle) == 0) libusb_close(handle);
        // For bus 1 and address 4 with "daskora_adv" this gives "daskora_adv:libusb:001:004", 26
        // characters and the terminator, which fits the 32 bytes. A longer backend name would be
        // cut.
        std::snprintf(name, 32, "%s:libusb:%03d:%03d", backend, libusb_get_bus_number(list[i]),
                      libusb_get_device_address(list[i]));
        second[0] = '\0';
        found = true;
    }
    // A negative count means that no list was allocated. The 1 also drops the reference held on
    // each device in it.
    if (count >= 0) libusb_free_device_list(list, 1);
    libusb_exit(ctx);
    return found;
}

CTestUSB::CTestUSB(QObject* parent) : QThread(parent) {
    // An eventfd stays readable until it is read, so a stop or injected event signalled before run
    // reaches select still wakes it.
    m_stopFd = eventfd(0, EFD_CLOEXEC);
    m_probe = [] {
        char name[32] = {};
        char second[32] = {};
        return getDeviceName(name, second, "daskora_adv");
    };
}

CTestUSB::~CTestUSB() {
    stop();
    // run uses m_stopFd and the other members until it returns, so the thread has to end before
    // the descriptor is closed.
    wait();
    if (m_stopFd >= 0) close(m_stopFd);
}

void CTestUSB::stop() {
    {
        // m_stop is atomic, yet it is set under m_lock: otherwise pause could test it as false and
        // miss the notification just before falling asleep.
        std::lock_guard<std::mutex> l(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    signalWait();
}

void CTestUSB::ignoreKernelEventsForTest() {
    g_kernelEvents = false;
}

void CTestUSB::injectEventForTest(const std::string& msg) {
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_injected.push_back(msg);
    }
    signalWait();
}

void CTestUSB::signalWait() {
    if (m_stopFd < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(m_stopFd, &one, sizeof one);
}

bool CTestUSB::pause(int ms) {
    std::unique_lock<std::mutex> l(m_lock);
    return !m_wake.wait_for(l, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

// One read sets the eventfd counter back to zero however many signals were added, so a single wake
// may stand for several messages and the loop empties the whole queue.
void CTestUSB::handleInjected() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(m_stopFd, &count, sizeof count);
    for (;;) {
        std::string msg;
        {
            // The lock ends before handleEvent is called, because pause takes the same
            // non-recursive mutex.
            std::lock_guard<std::mutex> l(m_lock);
            if (m_stop || m_injected.empty()) return;
            msg = std::move(m_injected.front());
            m_injected.pop_front();
        }
        handleEvent(msg.data(), msg.size());
    }
}

void CTestUSB::run() {
    if (m_stopFd < 0) return;
    // Without the event socket the watch gets no kernel events; it still waits for stop.
    const int fd = g_kernelEvents ? openEventSocket() : -1;
    char buf[kEventBufferSize];
    while (!stopping()) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_stopFd, &readable);
        if (fd >= 0) FD_SET(fd, &readable);
        // select overwrites the set, which is why it is rebuilt on each round. An interrupted call
        // returns -1 and leads back to the stop test.
        if (select(std::max(fd, m_stopFd) + 1, &readable, nullptr, nullptr, nullptr) <= 0) continue;
        if (FD_ISSET(m_stopFd, &readable)) handleInjected();
        if (fd < 0 || !FD_ISSET(fd, &readable) || stopping()) continue;
        std::memset(buf, 0, sizeof buf);
        const ssize_t n = receiveKernelEvent(fd, buf, sizeof buf);
        if (n > 0) handleEvent(buf, static_cast<std::size_t>(n));
    }
    if (fd >= 0) close(fd);
}

void CTestUSB::handleEvent(const char* msg, std::size_t len) {
    if (startsWithNoCase(msg, len, "add")) {
        // Plugging in one device can raise several "add" events. The first one that ends in a
        // successful open clears m_unplugged, and the rest return here.
        if (!m_unplugged) return;
        if (!pause(m_settleMs)) return;
        if (monitor_opendevice()) {
            m_unplugged = false;
            emit reOpenMessagebox();
        }
    } else if (startsWithNoCase(msg, len, "remove")) {
        // A "remove" arrives for any device, so while a handle is held the probe decides:
        // unplugging a mouse changes nothing as long as a scanner of the maker is attached.
        // Without a handle the probe isn't asked.
        if (device.load() && m_probe()) return;
        device = nullptr;
        m_unplugged = true;
    }
}

bool CTestUSB::monitor_opendevice() {
    const SANE_Device** list = nullptr;
    if (sane().getDevices(&list, SANE_TRUE) != SANE_STATUS_GOOD || !list || !list[0]) return false;
    const QByteArray model = current_model.toUtf8();
    const SANE_Device* candidate = nullptr;
    for (int i = 0; list[i] && !candidate; ++i) {
        // The model must equal current_model exactly, while the vendor only has to begin with one
        // of the known names in any case. The first match in the list is taken.
        if (isScannerVendor(list[i]->vendor) && list[i]->model && model == list[i]->model)
            candidate = list[i];
    }
    if (!candidate) return false;
    device = nullptr;
    // The list may change with the next sane_get_devices of another thread.
    const QByteArray name(candidate->name ? candidate->name : "");
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        // No pause before the first attempt; a stop during a later one ends the retries at once.
        if (attempt > 0 && !pause(m_retryMs)) return false;
        SANE_Handle handle = nullptr;
        if (sane().open(name.constData(), &handle) == SANE_STATUS_GOOD) {
            device = handle;
            emit reopendevice();
            pause(100);
            return true;
        }
        if (stopping()) return false;
    }
    return false;
}
