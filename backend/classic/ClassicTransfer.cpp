// Moving a started page from the driver into the page buffer with the classic interface: the frontend's
// thread pulls it with read calls, block by block.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "DriverOps.h"
#include "JobCancel.h"
#include "ScanRoad.h"

namespace {

// Bytes of one classic read, rounded down to whole lines.
constexpr uint32_t kClassicBlockBytes = 10485760;

// While the frontend's thread waits in the driver's read, a frontend's cancel (a flag a signal handler
// may set) reaches the driver's DoCancel from this thread, so that the driver ends the page within it.
class CancelForwarder {
  public:
    CancelForwarder() : thread_([this] { Run(); }) {}
    ~CancelForwarder() {
        done_.store(true);
        TheJobCancel().Wake();
        thread_.join();
    }
    CancelForwarder(const CancelForwarder&) = delete;
    CancelForwarder& operator=(const CancelForwarder&) = delete;

  private:
    void Run() {
        while (!done_.load()) {
            if (TheJobCancel().Requested()) {
                if (g_Lld.DoCancel != nullptr) g_Lld.DoCancel();
                return;
            }
            TheJobCancel().WaitWake(JobCancel::Clock::now() + std::chrono::seconds(1));
        }
    }

    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace

StatusCode ClassicTransfer(Halvyne_Scanner* s, Image_Info* info) {
    if (info->BytesPerLine == 0) return SANE_STATUS_INVAL;
    const uint32_t lines = std::max<uint32_t>(kClassicBlockBytes / info->BytesPerLine, 1);
    DBG(3, "dwReadLines = %u\n", lines);
    const bool knownLength = s->source_mode == HV_NORMAL || !s->val[OPT_AUTO_CROP_DESKEW].w;
    if (knownLength ? g_Lld.ReadScan == nullptr : g_Lld.ReadScanEx == nullptr) return SANE_STATUS_UNSUPPORTED;
    // The reads may leave lines unwritten: they are zero, never an earlier page's bytes.
    std::memset(s->driver_buffer.pBuffer, 0, s->driver_buffer.dwBufferSize);
    uint8_t* position = s->driver_buffer.pBuffer;
    uint64_t left = s->driver_buffer.dwBufferSize;
    uint64_t effective = 0;
    const CancelForwarder forwarder;
    for (;;) {
        const auto ask =
            static_cast<uint32_t>(std::min<uint64_t>(uint64_t{lines} * info->BytesPerLine, left));
        if (ask == 0) break;
        if (TheJobCancel().Requested()) return SANE_STATUS_CANCELLED;
        if (knownLength) {
            if (!g_Lld.ReadScan(nullptr, position, ask)) return GetSaneStatus(ERR_TYPE_API, nullptr);
        } else {
            IO_STATUS io{};
            io.pBuffer = position;
            io.dwRequestedBytes = ask;
            if (!g_Lld.ReadScanEx(&io)) return GetSaneStatus(ERR_TYPE_API, nullptr);
            effective += io.dwEffectiveLines;
            if (io.dwEffectiveLines < lines) {
                DBG(3, "EOP\n");
                break;
            }
        }
        position += ask;
        left -= ask;
    }
    if (effective != 0) info->Height = static_cast<uint32_t>(std::min<uint64_t>(effective, UINT32_MAX));
    s->driver_buffer.pData = s->driver_buffer.pBuffer;
    return SANE_STATUS_GOOD;
}
