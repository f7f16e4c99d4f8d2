// The memory a process holds above a start point, at its peak: under AddressSanitizer the bytes its
// heap has handed out and not taken back (every allocation and free counted, so the peak is exact;
// resident memory there holds the sanitizer's quarantine of freed blocks), otherwise its resident
// memory sampled by a thread.
#pragma once

#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator interface (GCC ships no header of it).
extern "C" {
size_t __sanitizer_get_current_allocated_bytes();
size_t __sanitizer_get_allocated_size(const volatile void* p);
int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                              void (*onFree)(const volatile void*));
}
#define ORLIX_HEAP_COUNTED 1
#endif

// Resident memory of the process in bytes, from /proc.
inline int64_t residentBytes() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

class PeakMemory {
  public:
    // What is measured, for the test's output.
    static const char* measure() {
#ifdef ORLIX_HEAP_COUNTED
        return "heap bytes in use";
#else
        return "resident bytes";
#endif
    }

    PeakMemory() {
#ifdef ORLIX_HEAP_COUNTED
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree) != 0;
        (void)installed;
        live().store(static_cast<int64_t>(__sanitizer_get_current_allocated_bytes()));
        m_start = live().load();
        peak().store(m_start);
        counting().store(true);
#else
        m_start = residentBytes();
        peak().store(m_start);
        m_sampler = std::thread([this] {
            while (!m_done.load()) {
                raise(residentBytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
#endif
    }
    ~PeakMemory() {
        stop();
    }

    // Ends the measurement; the peak above the start in bytes.
    int64_t stop() {
#ifdef ORLIX_HEAP_COUNTED
        counting().store(false);
#else
        if (m_sampler.joinable()) {
            m_done.store(true);
            m_sampler.join();
            raise(residentBytes());
        }
#endif
        return peak().load() - m_start;
    }
    // The peak above the start so far.
    int64_t peakSoFar() const {
        return peak().load() - m_start;
    }
    // What the process holds above the start now.
    int64_t held() const {
#ifdef ORLIX_HEAP_COUNTED
        return live().load() - m_start;
#else
        return residentBytes() - m_start;
#endif
    }

  private:
    static std::atomic<int64_t>& peak() {
        static std::atomic<int64_t> p{0};
        return p;
    }
    static void raise(int64_t now) {
        int64_t seen = peak().load();
        while (now > seen && !peak().compare_exchange_weak(seen, now)) {
        }
    }
#ifdef ORLIX_HEAP_COUNTED
    static std::atomic<int64_t>& live() {
        static std::atomic<int64_t> l{0};
        return l;
    }
    static std::atomic<bool>& counting() {
        static std::atomic<bool> c{false};
        return c;
    }
    static void onMalloc(const volatile void*, size_t size) {
        if (counting().load()) raise(live() += static_cast<int64_t>(size));
    }
    static void onFree(const volatile void* p) {
        if (counting().load() && p) live() -= static_cast<int64_t>(__sanitizer_get_allocated_size(p));
    }
#else
    std::thread m_sampler;
    std::atomic<bool> m_done{false};
#endif
    int64_t m_start = 0;
};
