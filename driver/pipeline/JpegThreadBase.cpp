// The steps both JPEG threads take alike: the opening of a data packet and the sheet end.
#include "device/CScannerManager.h"
#include "log/dbg.h"
#include "os/hvos.h"
#include "pipeline/JpegThreads.h"
#include "pipes/CExtPipe.h"
#include "pipes/PipePacket.h"

// Starts on the front pipes with sheet 1. job_ refers into the item, which therefore has to
// outlive the thread object.
JpegThreadBase::JpegThreadBase(CScannerManagerScannerItem* item, const JpegThreadPipes& pipes,
                               const char* logName)
    : item_(item),
      job_(item->Job),
      pipes_(pipes),
      logName_(logName),
      in_(item->Job.Pipes.Slot[pipes.inFront]),
      out_(item->Job.Pipes.Slot[pipes.outFront]) {}

void JpegThreadBase::BeginDataPacket(const PipePacketHeader& h) {
    if (!firstData_) {
        firstData_ = true;
        // In duplex each side counts as a sheet: 1 and 3 are fronts with ScanType 1, 2 and 4 are
        // rears with 3. Simplex keeps the type it was set up with.
        if (job_.blDuplex) ni_.InImage.ScanType = sheet_ % 2 == 1 ? 1 : 3;
    }
    DbgPrintf(1, "%s: Get Image Packet size=%d", logName_, static_cast<int>(h.dwSize));
    DbgPrintf(1, "%s: Effective size=%d", logName_, static_cast<int>(h.dwEffectiveSize));
    DbgPrintf(1, "%s: Is Last Image Packet=%d", logName_, h.blLastImagePacket);
}

bool JpegThreadBase::PassSheetEnd(const PipePacketHeader& h) {
    PipePacketHeader end = h;
    // The payload is read off and not passed on, so the forwarded header announces none.
    end.dwSize = end.dwEffectiveSize = 0;
    ReadPipePacketPayload(in_, h, nullptr, 0);
    const bool odd = sheet_ % 2 == 1;
    // Counted as it becomes readable, so that the next stage's decrease is never lost.
    if ((job_.blDuplex && odd) || !h.blJobFinished) {
        WritePipePacketCountingPage(out_, end, nullptr);
    } else {
        WritePipePacket(out_, end, nullptr);
    }
    {
        // Read once per sheet under the lock, after the sheet end has gone out.
        HvCriticalSectionLock lock(&item_->csPipeline);
        cancelled_ = item_->blCancelFlag;
    }
    ++sheet_;
    if (job_.blDuplex && odd) {
        // The count belongs to the pipe just read, so it is lowered before in_ moves to the rear.
        in_->DecreasePageCount();
        in_ = job_.Pipes.Slot[pipes_.inRear];
        out_ = job_.Pipes.Slot[pipes_.outRear];
        return true;
    }
    // The job's last sheet end was not counted by its writer, so nothing is taken off here.
    if (h.blJobFinished) return false;
    in_->DecreasePageCount();
    if (job_.blDuplex) {
        in_ = job_.Pipes.Slot[pipes_.inFront];
        out_ = job_.Pipes.Slot[pipes_.outFront];
    }
    return true;
}

void JpegThreadBase::WriteOutputData(const void* data, uint32_t size, int32_t* message) {
    PipePacketHeader d = MakePipePacket(kPacketImageData);
    d.bADFStatus = 1;
    d.dwSize = d.dwEffectiveSize = size;
    d.lMessageStatusLong = *message;
    *message = 0;
    WritePipePacket(out_, d, data);
}

// Duplex goes by the side in work and ignores `scanMethod`; simplex takes the flatbed background
// for 0, the rear one for 5 and the front one otherwise.
uint32_t JpegThreadBase::PaddingType(uint32_t scanMethod) const {
    if (job_.blDuplex) return sheet_ % 2 == 1 ? kPaddingFrontAdf : kPaddingRearAdf;
    switch (scanMethod) {
        case 0:
            return kPaddingFlatbed;
        case 5:
            return kPaddingRearAdf;
        default:
            return kPaddingFrontAdf;
    }
}
