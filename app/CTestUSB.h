// The USB hot-plug watch: listens to the kernel's device events, drops the SANE handle when the
// open scanner goes away and re-opens the same model when a device is plugged in again.
#pragma once

#include <sys/types.h>

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

// True when a USB device of the maker is attached; writes "<backend>:libusb:BBB:DDD" into name
// (32 bytes) and an empty string into second.
bool getDeviceName(char* name, char* second, const char* backend);

// Receives one waiting message of a netlink socket into buf; its length, or -1 when there was
// none or it did not come from the kernel.
ssize_t receiveKernelEvent(int fd, char* buf, std::size_t size);

class CTestUSB : public QThread {
    Q_OBJECT
  public:
    explicit CTestUSB(QObject* parent = nullptr);
    ~CTestUSB() override;

    // Ends the thread: the event wait and every sleep of a re-open return at once.
    void stop();
    bool unplugged() const { return m_unplugged; }

    // One kernel event of len bytes, as received (the sender already checked).
    void handleEvent(const char* msg, std::size_t len);
    bool monitor_opendevice();

    // Test event source: the message is handled by the watch thread as if the kernel had sent it.
    void injectEventForTest(const std::string& msg);

    // Test switch, set before a watch starts: no watch listens to the kernel, so the machine's own
    // device events cannot reach a test; injected events still come.
    static void ignoreKernelEventsForTest();

    // Test seams: whether a device of the maker is still attached, and the pause before a
    // re-open and between open attempts (milliseconds).
    void setDeviceProbeForTest(std::function<bool()> probe) { m_probe = std::move(probe); }
    void setDelaysForTest(int settleMs, int retryMs) {
        m_settleMs = settleMs;
        m_retryMs = retryMs;
    }

  signals:
    void reopendevice();
    void reOpenMessagebox();

  protected:
    void run() override;

  private:
    // Sleeps ms unless stopped; false once stopped.
    bool pause(int ms);
    bool stopping() const { return m_stop.load(); }
    void signalWait();
    void handleInjected();

    std::atomic<bool> m_unplugged{false};
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_wake;
    int m_stopFd = -1;  // wakes the event wait: stop or an injected event
    std::deque<std::string> m_injected;
    std::function<bool()> m_probe;
    int m_settleMs = 1000;
    int m_retryMs = 500;
};
