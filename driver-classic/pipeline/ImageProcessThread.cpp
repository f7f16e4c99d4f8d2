// The image-processing thread: takes the reading thread's packets from the I/O pipe, runs each image
// block of whole device lines through the side's stage chain and writes the caller's lines to the
// read pipe; the page and sheet packets pass unchanged, each page end resets the chains. A page of
// known length ends at the caller's lines (the padding lines the device added are dropped). After a
// chain fails, its status goes out once in an image packet and the job's later image data is dropped.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "driver-classic/job/JobState.h"
#include "driver-classic/os/ClassicStatus.h"
#include "driver-classic/pipeline/ClassicImageProcess.h"
#include "driver-classic/pipeline/IoPacket.h"
#include "driver-classic/pipeline/ScanPipeline.h"
#include "driver/log/dbg.h"
#include "driver/pipes/CExtPipe.h"

namespace classic {

namespace {

class ProcessingThread {
  public:
    void Run();

  private:
    bool Pass(IoPacketHeader& h);
    bool Image(IoPacketHeader& h);
    // Runs `size` bytes of `from` (null: discarded) through `chain` into `to`; false when it failed.
    bool Side(CExtPipe* from, ImageProcess* chain, uint32_t size, uint32_t* outSize, uint8_t** out);

    CExtPipe* in_ = gPipes.io.get();
    CExtPipe* inRear_ = gPipes.ioRear.get();
    CExtPipe* out_ = gPipes.proc.get();
    CExtPipe* outRear_ = gPipes.procRear.get();
    ImageProcess* front_ = gPipes.chain[0].get();
    ImageProcess* rear_ = gPipes.chain[1].get();
    std::vector<uint8_t> block_, rearBlock_;
    bool failed_ = false;
    const uint64_t pageBytes_ =
        gJob.blUnlimitScanLength || gJob.blContinuousScan
            ? UINT64_MAX
            : (uint64_t{gSaveScanParameter.HiWordLineNum} << 16 | gSaveScanParameter.LineNum) *
                  gJob.dwBytesPerLine;
    uint64_t written_ = 0;  // of the page
};

bool ProcessingThread::Side(CExtPipe* from, ImageProcess* chain, uint32_t size, uint32_t* outSize,
                            uint8_t** out) {
    std::vector<uint8_t>& buffer = from == in_ ? block_ : rearBlock_;
    buffer.resize(size);
    if (!from->Read(size, buffer.data())) return false;
    *out = buffer.data();
    *outSize = size;
    if (chain == nullptr || failed_) return true;
    return chain->Process(buffer.data(), size, out, outSize);
}

bool ProcessingThread::Image(IoPacketHeader& h) {
    uint8_t* front = nullptr;
    uint8_t* rear = nullptr;
    uint32_t frontSize = 0, rearSize = 0;
    const bool twoPipes = inRear_ != nullptr && outRear_ != nullptr;
    bool good = Side(in_, front_, h.size, &frontSize, &front);
    if (twoPipes) good = Side(inRear_, rear_, h.size, &rearSize, &rear) && good;
    if (failed_) return true;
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
    if (twoPipes) rearSize = std::min(rearSize, frontSize);
    written_ += frontSize;
    h.size = h.effectiveSize = frontSize;
    if (!WriteIoPacket(out_, h, front)) return false;
    if (twoPipes && rearSize != 0) return outRear_->Write(rearSize, rear);
    return true;
}

bool ProcessingThread::Pass(IoPacketHeader& h) {
    if (h.type == kPacketImage && h.dwStatusLong == 0) return Image(h);
    std::vector<uint8_t> payload(h.size);
    if (h.size != 0 && !in_->Read(h.size, payload.data())) return false;
    if (h.type == kPacketImage && inRear_ != nullptr && h.size != 0) inRear_->Read(h.size, nullptr);
    if (h.type == kPacketEndOfPage) {
        in_->DecreasePageCount();
        written_ = 0;
        for (ImageProcess* chain : {front_, rear_})
            if (chain != nullptr) chain->Reset();
        return out_->WriteCountingPage(sizeof h, reinterpret_cast<const unsigned char*>(&h));
    }
    return WriteIoPacket(out_, h, h.size != 0 ? payload.data() : nullptr);
}

void ProcessingThread::Run() {
    DbgPrintf(1, "=>ImageProcesingThread");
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
    IoPacketHeader end = MakeIoPacket(kPacketEndOfSheet, 0);
    end.bEndOfJob = 1;
    end.dwStatus = HV_SYSTEM_ERROR;
    end.dwStatusLong = ZEPH_SYSTEM_ERROR;
    WriteIoPacket(out_, end, nullptr);
    DbgPrintf(1, "<=ImageProcesingThread");
}

}  // namespace

void* ImageProcesingThread(void*) {
    ProcessingThread().Run();
    return nullptr;
}

}  // namespace classic
