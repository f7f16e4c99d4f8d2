// The USB hot-plug watch: listens to the kernel's device events, drops the SANE handle when the
// open scanner goes away and re-opens the same model when a device is plugged in again.
#pragma once

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

// True when a USB device of the maker is attached; writes "<backend>:libusb:BBB:DDD" into name
// (32 bytes) and an empty string into second.
bool getDeviceName(char* name, char* second, const char* backend);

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

    std::atomic<bool> m_unplugged{false};
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_wake;
    int m_stopFd = -1;
    std::function<bool()> m_probe;
    int m_settleMs = 1000;
    int m_retryMs = 500;
};
