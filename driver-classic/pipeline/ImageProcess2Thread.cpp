// The second image-processing thread (JPEG scan modes of a model with feature 67): collects each page's
// device JPEG strips into one record of the classic JFIF writer, completes the file at the page end
// with the width, height and tables of the page's JPEG information packet, and writes the file as the
// page's image packets of C = (dwDefaultIOSize div PixelNum) x PixelNum bytes (at least PixelNum), the
// last shorter one with the last-block flag, then the information packet again and the page end.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "driver-classic/job/JobState.h"
#include "driver-classic/os/ClassicStatus.h"
#include "driver-classic/pipeline/IoPacket.h"
#include "driver-classic/pipeline/JfifWriter.h"
#include "driver-classic/pipeline/ScanPipeline.h"
#include "driver/log/dbg.h"
#include "driver/pipes/CExtPipe.h"

namespace classic {

namespace {

constexpr uint32_t kJpegInfoSize = 140;

class WrappingThread {
  public:
    void Run();

  private:
    bool Image(const IoPacketHeader& h);
    bool Info(const IoPacketHeader& h);
    // The page end: the finished file, the information packet again, then the page end itself.
    bool EndPage(IoPacketHeader h);
    bool Forward(const IoPacketHeader& h);
    void Fail(IoPacketHeader* h) {
        h->size = h->effectiveSize = 0;
        h->dwStatus = HV_READ_ERROR;
        h->dwStatusLong = ZEPH_READ_ABORT;
        failed_ = true;
    }
    void ResetRecord() {
        HVJFIFFree(&jfif_);
        memset(&jfif_, 0, sizeof jfif_);
    }

    const SCANPARAMETER n_ = gNewScanParameter;
    CExtPipe* in_ = gPipes.io.get();
    CExtPipe* out_ = gPipes.wrap.get();
    _JFIF jfif_{};
    IoPacketHeader image_ = MakeIoPacket(kPacketImage, 0);  // the page's last image header
    IoPacketHeader info_ = MakeIoPacket(kPacketJpegInfo, 0);
    uint8_t infoPayload_[kJpegInfoSize] = {};
    std::vector<uint8_t> strip_;
    uint32_t previous_ = kPacketEndOfPage;
    uint32_t page_ = 0;
    bool failed_ = false, cancelled_ = false;
};

bool WrappingThread::Image(const IoPacketHeader& h) {
    if (previous_ != kPacketImage) {
        ++page_;
        if (gdwDebugLevel > 2) {
            char name[32];
            snprintf(name, sizeof name, "IP2RawFront%03u.jpg", page_);
            DeleteDebugRawFile(name);
        }
    }
    DbgPrintf(1, "ImageProcess2Thread: Get Image Packet Size = %d", h.size);
    DbgPrintf(1, "ImageProcess2Thread: Get Image Packet Effective Size = %d", h.effectiveSize);
    // An error packet is dropped: the end-of-sheet packet carries its status.
    if (h.size == 0) return true;
    if (failed_ || cancelled_) return in_->Read(h.size, nullptr);
    image_ = h;
    strip_.resize(h.size);
    if (!in_->Read(h.size, strip_.data())) return false;
    const uint32_t effective = std::min(h.effectiveSize, h.size);
    const int r = HVJFIFWrite(&jfif_, strip_.data(), static_cast<int32_t>(effective), 0);
    if (r == kJfifOk) return true;
    DbgPrintf(1, "ImageProcess2Thread: HVJFIFWrite return = %d", r);
    IoPacketHeader e = h;
    Fail(&e);
    return WriteIoPacket(out_, e, nullptr);
}

bool WrappingThread::Info(const IoPacketHeader& h) {
    std::vector<uint8_t> payload(h.size);
    if (h.size != 0 && !in_->Read(h.size, payload.data())) return false;
    if (h.size == 0) return true;
    info_ = h;
    info_.size = info_.effectiveSize = kJpegInfoSize;
    memset(infoPayload_, 0, sizeof infoPayload_);
    memcpy(infoPayload_, payload.data(), std::min<size_t>(payload.size(), sizeof infoPayload_));
    return true;
}

bool WrappingThread::EndPage(IoPacketHeader h) {
    if (jfif_.length > 0 && !failed_) {
        uint32_t values[3];
        memcpy(values, infoPayload_, sizeof values);
        jfif_.bitsPerPixel = n_.BitsPerPixel;
        jfif_.width = static_cast<int32_t>(std::min<uint32_t>(values[0], 0x7FFFFFFF));
        jfif_.height = static_cast<int32_t>(std::min<uint32_t>(values[1], 0x7FFFFFFF));
        jfif_.resolutionX = n_.XRes;
        jfif_.resolutionY = n_.YRes;
        jfif_.sampling = n_.ScanMode == 7 ? 3 : n_.ScanMode == 8 ? 1 : 0;
        jfif_.lumaTable = infoPayload_ + 12;
        jfif_.chromaTable = infoPayload_ + 12 + 64;
        const int r = HVJFIFWrite(&jfif_, nullptr, 0, 1);
        if (r != kJfifOk) {
            DbgPrintf(1, "ImageProcess2Thread: HVJFIFWrite finish return = %d", r);
            Fail(&h);
        } else {
            const uint32_t length = static_cast<uint32_t>(jfif_.length);
            if (gdwDebugLevel > 2) {
                char name[32];
                snprintf(name, sizeof name, "IP2RawFront%03u.jpg", page_);
                AppendDebugRawFile(name, jfif_.output, length);
            }
            // Whole lines of PixelNum bytes a packet; at least one line, so that the loop moves on.
            const uint32_t line = std::max<uint32_t>(n_.PixelNum, 1);
            const uint32_t chunk = std::max(gJob.dwDefaultIOSize / line * line, line);
            for (uint32_t at = 0; at < length;) {
                const uint32_t n = std::min(chunk, length - at);
                IoPacketHeader p = image_;
                p.size = p.effectiveSize = n;
                p.bLastBlock = n < chunk ? 1 : 0;
                if (!WriteIoPacket(out_, p, jfif_.output + at)) return false;
                at += n;
            }
            if (info_.size != 0 && !WriteIoPacket(out_, info_, infoPayload_)) return false;
        }
    }
    ResetRecord();
    info_.size = 0;
    return Forward(h);
}

bool WrappingThread::Forward(const IoPacketHeader& h) {
    DbgPrintf(1, "ImageProcess2Thread: Forward Packet Type = %d", h.type);
    std::vector<uint8_t> payload(h.size);
    if (h.size != 0 && !in_->Read(h.size, payload.data())) return false;
    if (h.type == kPacketEndOfPage) {
        in_->DecreasePageCount();
        return out_->WriteCountingPage(sizeof h, reinterpret_cast<const unsigned char*>(&h));
    }
    return WriteIoPacket(out_, h, h.size != 0 ? payload.data() : nullptr);
}

void WrappingThread::Run() {
    DbgNewThread(GetCurrentHvThreadId());
    IoPacketHeader h{};
    bool ended = false;
    while (!ended && ReadIoPacketHeader(in_, &h)) {
        bool good = true;
        if (h.type == kPacketImage) {
            good = Image(h);
        } else if (h.type == kPacketJpegInfo) {
            good = Info(h);
        } else if (h.type == kPacketEndOfPage) {
            // The payload of an end of page (normally none) is forwarded by Forward.
            good = EndPage(h);
        } else {
            good = Forward(h);
            if (h.type == kPacketEndOfSheet) {
                cancelled_ = gScanning.CancelRequested();
                ended = h.bEndOfJob != 0;
            }
        }
        previous_ = h.type;
        if (!good) break;
    }
    ResetRecord();
    if (!ended) {
        // The pipes failed: the reader still gets the job's end.
        WriteFailedJobEnd(out_);
    }
    DbgDelThread(GetCurrentHvThreadId());
}

}  // namespace

void* ImageProcess2Thread(void*) {
    WrappingThread().Run();
    return nullptr;
}

}  // namespace classic
