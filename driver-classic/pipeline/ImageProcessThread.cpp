// The image-processing thread (and, for duplex modes 1 to 3, the splitter of the two sides): takes the
// reading thread's packets from the I/O pipe, runs each image block of whole device lines through the side's
// stage chain and writes the caller's lines to the read pipe; the page and sheet packets pass unchanged, each
// page end resets the chains. A page of known length ends at the caller's lines (the padding lines the device
// added are dropped). After a chain fails, its status goes out once in an image packet and the job's later
// image data is dropped; so is the image data that comes after a cancel (its page ends cancelled).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "driver-classic/device/Scanner.h"
#include "driver-classic/job/JobState.h"
#include "driver-classic/os/ClassicStatus.h"
#include "driver-classic/pipeline/ClassicImageProcess.h"
#include "driver-classic/pipeline/IoPacket.h"
#include "driver-classic/pipeline/ScanPipeline.h"
#include "driver/log/dbg.h"
#include "driver/pipes/CExtPipe.h"
#include "driver/pipes/PipeEnds.h"

namespace classic {

namespace {

class ProcessingThread {
  public:
    void Run();

  private:
    bool Pass(IoPacketHeader& h);
    bool Image(IoPacketHeader& h);
    // Runs one side's bytes through its chain (none: as they are); false when the chain failed.
    bool Run(ImageProcess* chain, std::vector<uint8_t>& raw, uint32_t* size, uint8_t** out);
    // The two sides of an interleaved packet (in block_): units of each side in turn, the rear first
    // when inquiry byte 158 bit 0 says so, the page's last short units with the gap of mode 3.
    void Split(const IoPacketHeader& h);
    bool EvenTheSides(const IoPacketHeader& end);
    // Whether the caller cancelled the page: its further image data is dropped, not processed.
    bool Cancelled() {
        cancelled_ = cancelled_ || gScanning.CancelRequested();
        return cancelled_;
    }

    CExtPipe* in_ = gPipes.jpeg != nullptr ? gPipes.jpeg.get() : gPipes.io.get();
    CExtPipe* inRear_ = gPipes.ioRear.get();
    CExtPipe* out_ = gPipes.proc.get();
    CExtPipe* outRear_ = gPipes.procRear.get();
    ImageProcess* front_ = gPipes.chain[0].get();
    ImageProcess* rear_ = gPipes.chain[1].get();
    std::vector<uint8_t> block_, frontRaw_, rearRaw_;
    std::vector<uint8_t> pending_;  // interleaved bytes of no whole pair of units yet
    bool failed_ = false;
    bool cancelled_ = false;  // the page's data after a cancel is dropped
    const uint64_t pageBytes_ =
        gJob.blUnlimitScanLength || gJob.blContinuousScan
            ? UINT64_MAX
            : (uint64_t{gSaveScanParameter.HiWordLineNum} << 16 | gSaveScanParameter.LineNum) *
                  gJob.dwBytesPerLine;
    uint64_t written_ = 0;      // of the page
    uint64_t rearWritten_ = 0;  // of the page's rear
    bool pageHasRear_ = false;  // the page's packets carried both sides
};

bool ProcessingThread::Run(ImageProcess* chain, std::vector<uint8_t>& raw, uint32_t* size, uint8_t** out) {
    *out = raw.data();
    *size = static_cast<uint32_t>(raw.size());
    if (chain == nullptr || failed_) return true;
    return chain->Process(raw.data(), *size, out, size);
}

void ProcessingThread::Split(const IoPacketHeader& h) {
    const uint64_t unit = gJob.dwDeDuplexInterlaceSize;
    const bool rearFirst = (InquiryData[158] & 0x01) != 0;
    std::vector<uint8_t>& first = rearFirst ? rearRaw_ : frontRaw_;
    std::vector<uint8_t>& second = rearFirst ? frontRaw_ : rearRaw_;
    frontRaw_.clear();
    rearRaw_.clear();
    const uint64_t before = pending_.size();
    pending_.insert(pending_.end(), block_.begin(), block_.end());
    const uint64_t valid = before + std::min(h.effectiveSize, h.size);
    const auto take = [this](std::vector<uint8_t>& side, uint64_t at, uint64_t n) {
        const uint64_t from = std::min<uint64_t>(at, pending_.size());
        const uint64_t to = std::min<uint64_t>(at + n, pending_.size());
        side.insert(side.end(), pending_.begin() + static_cast<long>(from),
                    pending_.begin() + static_cast<long>(to));
    };
    uint64_t at = 0;
    for (; at + 2 * unit <= valid; at += 2 * unit) {
        take(first, at, unit);
        take(second, at + unit, unit);
    }
    if (!h.bLastBlock) {
        // Bytes of no whole pair of units wait for the page's next packet.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(at));
        return;
    }
    // The page's short last units: R bytes a side; mode 3 pads the first to a whole unit (the gap is
    // not in the valid bytes), modes 2 and 1 do not.
    const uint64_t r = (valid - at) / 2;
    const uint64_t gap = gJob.DuplexModeThisJob == 3 && r != 0 ? unit - r : 0;
    take(first, at, r);
    take(second, at + r + gap, r);
    pending_.clear();
}

bool ProcessingThread::Image(IoPacketHeader& h) {
    const bool split = gJob.dwDeDuplexInterlaceSize != 0;
    const bool twoSides = outRear_ != nullptr && (split || inRear_ != nullptr);
    if (split) {
        block_.resize(h.size);
        if (!in_->Read(h.size, block_.data())) return false;
        if (failed_ || Cancelled()) return true;
        Split(h);
    } else {
        frontRaw_.resize(h.size);
        if (!in_->Read(h.size, frontRaw_.data())) return false;
        rearRaw_.resize(inRear_ != nullptr ? h.size : 0);
        if (inRear_ != nullptr && !inRear_->Read(h.size, rearRaw_.data())) return false;
        if (failed_ || Cancelled()) return true;
    }
    uint8_t *front = nullptr, *rear = nullptr;
    uint32_t frontSize = 0, rearSize = 0;
    bool good = Run(front_, frontRaw_, &frontSize, &front);
    if (twoSides) good = Run(rear_, rearRaw_, &rearSize, &rear) && good;
    if (!good) {
        ImageProcess* failing = front_ != nullptr && front_->dwStatusLong != 0 ? front_ : rear_;
        IoPacketHeader e = MakeIoPacket(kPacketImage, h.bADFStatus);
        e.dwStatus = failing != nullptr ? failing->dwStatus : uint32_t{HV_SYSTEM_ERROR};
        e.dwStatusLong = failing != nullptr ? failing->dwStatusLong : uint32_t{ZEPH_SYSTEM_ERROR};
        DbgPrintf(1, "ImageProcesingThread: stage chain failed %d", e.dwStatusLong);
        failed_ = true;
        return WriteIoPacket(out_, e, nullptr);
    }
    frontSize = static_cast<uint32_t>(std::min<uint64_t>(frontSize, pageBytes_ - written_));
    written_ += frontSize;
    if (twoSides) {
        // The rear goes as its chain gives it; the page end evens the two sides out.
        pageHasRear_ = true;
        rearSize = static_cast<uint32_t>(std::min<uint64_t>(rearSize, pageBytes_ - rearWritten_));
        rearWritten_ += rearSize;
        if (rearSize != 0 && !outRear_->Write(rearSize, rear)) return false;
    }
    if (frontSize == 0) return true;
    h.size = h.effectiveSize = frontSize;
    return WriteIoPacket(out_, h, front);
}

bool ProcessingThread::EvenTheSides(const IoPacketHeader& end) {
    if (!pageHasRear_ || written_ == rearWritten_) return true;
    const uint64_t missing = written_ > rearWritten_ ? written_ - rearWritten_ : rearWritten_ - written_;
    std::vector<uint8_t> zeros(static_cast<size_t>(std::min<uint64_t>(missing, 1u << 20)), 0);
    for (uint64_t left = missing; left != 0;) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(left, zeros.size()));
        if (written_ > rearWritten_) {
            if (!outRear_->Write(n, zeros.data())) return false;
        } else {
            IoPacketHeader pad = MakeIoPacket(kPacketImage, end.bADFStatus);
            pad.size = pad.effectiveSize = n;
            if (!WriteIoPacket(out_, pad, zeros.data())) return false;
        }
        left -= n;
    }
    return true;
}

bool ProcessingThread::Pass(IoPacketHeader& h) {
    if (h.type == kPacketImage && h.dwStatusLong == 0 && h.size != 0) return Image(h);
    std::vector<uint8_t> payload(h.size);
    if (h.size != 0 && !in_->Read(h.size, payload.data())) return false;
    if (h.type == kPacketImage && inRear_ != nullptr && h.size != 0) inRear_->Read(h.size, nullptr);
    if (h.type == kPacketEndOfPage) {
        in_->DecreasePageCount();
        // The shorter side of a page ends with zero bytes up to the other's length.
        if (!failed_ && !cancelled_ && !EvenTheSides(h)) return false;
        written_ = rearWritten_ = 0;
        pageHasRear_ = false;
        cancelled_ = false;
        pending_.clear();
        for (ImageProcess* chain : {front_, rear_})
            if (chain != nullptr) chain->Reset();
        return out_->WriteCountingPage(sizeof h, reinterpret_cast<const unsigned char*>(&h));
    }
    return WriteIoPacket(out_, h, h.size != 0 ? payload.data() : nullptr);
}

void ProcessingThread::Run() {
    DbgPrintf(1, "=>ImageProcesingThread");
    if (gJob.dwDeDuplexInterlaceSize != 0 && (InquiryData[158] & 0x01))
        DbgPrintf(1, "DeMuxThread: Exchanging Front and Rear");
    IoPacketHeader h{};
    for (;;) {
        if (!ReadIoPacketHeader(in_, &h)) break;
        const bool last = h.type == kPacketEndOfSheet && h.bEndOfJob;
        if (!Pass(h)) break;
        if (last) {
            DbgPrintf(1, "<=ImageProcesingThread");
            return;
        }
    }
    // The pipes failed: the reader still gets the job's end.
    WriteFailedJobEnd(out_);
    DbgPrintf(1, "<=ImageProcesingThread");
}

}  // namespace

void* ImageProcesingThread(void*) {
    const PipeEnds ends({gPipes.jpeg != nullptr ? gPipes.jpeg.get() : gPipes.io.get(), gPipes.ioRear.get()},
                        {gPipes.proc.get(), gPipes.procRear.get()});
    ProcessingThread().Run();
    return nullptr;
}

}  // namespace classic
