// The image-processing thread: runs the job's stage chains over the lines of each page, between the
// device-side stages and the read pipes, in the form the job's shape asks for.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "log/dbg.h"
#include "os/hvos.h"
#include "pipeline/JobThreads.h"
#include "pipeline/PageRead.h"
#include "pipes/CExtPipe.h"
#include "pipes/PipeEnds.h"
#include "pipes/PipePacket.h"
#include "stages/CImageProcess.h"

namespace {

// Initial value of `previous` in the packet loops, so that a data packet arriving first counts as
// the start of a page.
constexpr uint32_t kNoPacket = 0xFFFFFFFF;

// A page ends by end of file, end of session or end of page; the page reader counts all three.
bool IsPageEnd(uint32_t type) {
    // Relies on the page end types having neighbouring values from kPacketPageEndEOF to
    // kPacketPageEnd; a type inserted between them would count as a page end too.
    return type >= kPacketPageEndEOF && type <= kPacketPageEnd;
}

// The mode bit of the caller's image type and depth (the transfer format is dropped).
uint32_t CallerModeBits(const SCANPARAMETER_VER200& caller) {
    return ScanModeBitOf(caller.ScanMode & 0xFFFFFF, caller.BitsPerPixel);
}

// Holds the state of one job and offers four packet loops, of which the thread runs one. Each loop
// reads a header, forwards control packets with corrected image information and sends data through
// a side's chain. All sides share one work buffer, so a block has to be written out before the
// next is read.
class ImageProcessor {
  public:
    explicit ImageProcessor(CScannerManagerScannerItem* item)
        : item_(item),
          job_(item->Job),
          buffer_(item->Job.Buffers.pImageBuffer),
          capacity_(8ull * item->Job.Plan.dwScanBufferSize),
          piece_(std::max<uint32_t>(item->Job.Plan.dwScanBufferSize, 1)) {
        // The output is described by the caller's scan parameters, not the device's, because the
        // chain may change width, depth and line count.
        SCANPARAMETER_UNION caller{};
        item->pScanner->GetAPScanParameter(&caller);
        caller_ = caller.Ver200;
        FilterSerialForFileName(item->DeviceInformation.szDeviceSerial, serial_, sizeof serial_);
    }

    void Simplex();
    void Duplex();
    void DuplexJpegDecode();
    void SimplexWithIRUV();

  private:
    // One side's pipes and chain; the dump names carry `dumpTag` ("", "Front" or "Rear").
    struct Side {
        CExtPipe* in;
        CExtPipe* out;
        CImageProcess* chain;
        const char* dumpTag;
    };

    // Built from the job record on request; the pointers are borrowed and nothing here deletes
    // them. A null chain is allowed and means that data passes unchanged.
    Side Front() {
        return {job_.Pipes.Slot[kImageInputPipe], job_.Pipes.Slot[kImageOutputPipe], job_.pImageProcessObj,
                ""};
    }
    Side Rear() {
        return {job_.Pipes.Slot[kImageInputPipeRear], job_.Pipes.Slot[kImageOutputPipeRear],
                job_.pImageProcessRearObj, ""};
    }

    static bool Dumping() { return gdwDebugLevel > 2; }

    // Copies the flag under the lock that DoCancel sets it under. It is called at a sheet end, so
    // a cancel takes effect between sheets and not in the middle of one.
    void TakeCancel() {
        HvCriticalSectionLock lock(&item_->csPipeline);
        cancelled_ = item_->blCancelFlag;
    }

    // Data is dropped in this state, but control packets still go through, so the reader sees the
    // page and sheet ends. error_ stays set for the rest of the job, whereas cancelled_ is
    // refreshed at sheet ends.
    bool Discarding() const { return error_ || cancelled_; }

    void LogForward(const PipePacketHeader& h) {
        DbgPrintf(1, "ImageProcessThread: Forward Packet (Type=%d)", static_cast<int>(h.dwType));
    }

    // A page whose end is forwarded now: counted on the output as its end becomes readable there.
    template <typename Rewrite>
    void ForwardPageEnd(const Side& side, const PipePacketHeader& h, Rewrite rewrite) {
        // Forwards first and decreases the input count afterwards, so the page is not missing from
        // both counts in between. page_ moves on at once, so later dumps carry the next number.
        ++page_;
        ForwardControl(side, h, rewrite, true);
        side.in->DecreasePageCount();
    }

    void StageDumpName(char* name, size_t size, const Side& side, uint32_t stage) const {
        // For the front side in duplex, stage 0 of page 1 gives a name ending in
        // "-IPRawFront00-001.raw".
        snprintf(name, size, "%s-IPRaw%s%02u-%03u.raw", serial_, side.dumpTag, stage, page_);
    }

    // The first data packet of a page: a fresh chain and fresh dump files.
    void StartPage(const Side& side) {
        if (side.chain == nullptr) return;
        // Clears what the chain kept from the page before, so that its lines do not run into this
        // one.
        side.chain->Reset();
        if (!Dumping()) return;
        for (uint32_t i = 0; i < side.chain->dwStageCount; ++i) {
            char name[256];
            StageDumpName(name, sizeof name, side, i);
            // DumpStages appends to these files, so leftovers of an earlier job with the same name
            // must go first.
            DeleteDebugRawFile(name);
        }
    }

    void DumpStages(const Side& side) {
        if (!Dumping() || side.chain == nullptr) return;
        for (uint32_t i = 0; i < side.chain->dwStageCount; ++i) {
            unsigned int size = 0;
            unsigned char* data = nullptr;
            // A stage without a result for this block is skipped rather than ending the dump.
            if (!side.chain->GetStageResult(i, &size, &data) || size == 0) continue;
            char name[256];
            StageDumpName(name, sizeof name, side, i);
            AppendDebugRawFile(name, data, size);
        }
    }

    // Runs `size` bytes of the work buffer through the side's chain; a side without a chain passes
    // them unchanged.
    bool Run(const Side& side, uint32_t size, uint8_t** output, uint32_t* outputSize) {
        // Without a chain the output is the work buffer itself, so the caller must write it before
        // reading the next block.
        if (side.chain == nullptr) {
            DbgPrintf(1, "ImageProcessThread : No need process, pass data.");
            *output = buffer_;
            *outputSize = size;
            if (Dumping() && size != 0) {
                char name[256];
                snprintf(name, sizeof name, "%s-IPRawNome-%03u.raw", serial_, page_);
                AppendDebugRawFile(name, buffer_, size);
            }
            return true;
        }
        DbgPrintf(1, "ImageProcessThread : Process start");
        unsigned char* out = nullptr;
        unsigned int outSize = 0;
        const bool ok = side.chain->Process(buffer_, size, &out, &outSize);
        DbgPrintf(1, "ImageProcessThread : Process end");
        if (!ok) return false;
        DumpStages(side);
        *output = out;
        *outputSize = outSize;
        return true;
    }

    // The failure convention: a data packet without payload with the chain's status; image data is
    // discarded from now on.
    void WriteFailure(CExtPipe* out, PipePacketHeader h, const CImageProcess* chain) {
        // `h` is a copy, so the caller's header keeps its size. The payload must be consumed by
        // the caller, since nothing is read here.
        h.dwSize = 0;
        // The chain's own error code takes precedence; without a chain, or with a chain that
        // recorded none, the general parameter error is sent.
        h.lStatusLong = chain != nullptr && chain->lError != 0 ? chain->lError : -ZEPH_PARAMETER_CHECK_ERROR;
        WritePipePacket(out, h, nullptr);
        error_ = true;
    }

    bool ReadPayload(CExtPipe* in, const PipePacketHeader& h) {
        return ReadPipePacketPayload(in, h, buffer_, capacity_);
    }

    // Zeros that even out the two sides, in pieces of at most one transfer block.
    void WriteZeros(CExtPipe* out, uint64_t count) {
        while (count > 0) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, piece_));
            out->Write(n, nullptr);
            count -= n;
        }
    }

    // Forwards a control packet; the image information is rewritten by `rewrite`.
    template <typename Rewrite>
    void ForwardControl(const Side& side, const PipePacketHeader& h, Rewrite rewrite,
                        bool countPage = false) {
        LogForward(h);
        // Image information of an unexpected size is not interpreted but passed on as it came.
        if (h.dwType == kPacketImageInfo && h.dwSize == sizeof(PipeImageInformation)) {
            PipeImageInformation info{};
            side.in->Read(sizeof info, reinterpret_cast<unsigned char*>(&info));
            rewrite(&info);
            WritePipePacket(side.out, h, &info);
        } else {
            ForwardPipePacket(side.in, side.out, h, buffer_, capacity_, countPage);
        }
        // Checked after forwarding, so the sheet end itself still gets out before a cancel begins
        // to discard data.
        if (h.dwType == kPacketSheetEnd) TakeCancel();
    }

    void RewriteSimplexInformation(PipeImageInformation* info) {
        info->Width = caller_.PixelNum;
        info->BytesPerLine = caller_.BytesPerLine;
        // Size and height come from the bytes really written: 744000 bytes at 2480 per line give
        // 300 lines. The sum is then cleared for the next page, so one information packet per page
        // is expected.
        info->ImageSize = static_cast<uint32_t>(produced_);
        info->Height = caller_.BytesPerLine != 0 ? info->ImageSize / caller_.BytesPerLine : 0;
        info->ScanModeBits = CallerModeBits(caller_);
        produced_ = 0;
    }

    // A data packet of the one-side forms through the side's chain.
    void ProcessData(const Side& side, const PipePacketHeader& h, uint32_t previous) {
        DbgPrintf(1, "ImageProcessThread : Get Image Packet size=%d", static_cast<int>(h.dwSize));
        // The payload must be read even when it is dropped, otherwise the next header would be
        // taken from the middle of image data.
        if (Discarding()) {
            side.in->Read(h.dwSize, nullptr);
            return;
        }
        // Data that follows anything but data opens a new page.
        if (previous != kPacketImageData) StartPage(side);
        uint8_t* output = nullptr;
        uint32_t outputSize = 0;
        // The chain runs after a successful read; a failure of either one ends in the same failure
        // packet.
        if (!ReadPayload(side.in, h) || !Run(side, h.dwSize, &output, &outputSize)) {
            WriteFailure(side.out, h, side.chain);
            return;
        }
        PipePacketHeader out = h;
        // The chain can return more or fewer bytes than it got, so the header has to carry the new
        // size.
        out.dwSize = outputSize;
        WritePipePacket(side.out, out, output);
        produced_ += outputSize;
    }

    CScannerManagerScannerItem* item_;
    ScanJobRecord& job_;
    uint8_t* buffer_;
    uint64_t capacity_;
    // At least 1, because WriteZeros would not get any further with pieces of zero bytes.
    uint32_t piece_;
    SCANPARAMETER_VER200 caller_{};
    char serial_[128] = {};
    uint32_t page_ = 1;
    // Bytes written for the current page by the forms that use ProcessData.
    uint64_t produced_ = 0;
    bool error_ = false;
    bool cancelled_ = false;
};

void ImageProcessor::Simplex() {
    const Side side = Front();
    uint32_t previous = kNoPacket;
    PipePacketHeader h;
    while (ReadPipePacketHeader(side.in, &h)) {
        if (IsPipeControlPacket(h)) {
            auto rewrite = [this](PipeImageInformation* info) { RewriteSimplexInformation(info); };
            // A page end counts as one when it directly follows the image information. If a sheet
            // end comes after an end of file, just the first of the two changes the page counts.
            if (IsPageEnd(h.dwType) && previous == kPacketImageInfo) {
                ForwardPageEnd(side, h, rewrite);
            } else {
                ForwardControl(side, h, rewrite);
            }
            // A sheet end without blJobFinished keeps the loop running for the next sheet.
            if (h.dwType == kPacketSheetEnd && h.blJobFinished) return;
        } else {
            ProcessData(side, h, previous);
        }
        previous = h.dwType;
    }
}

// Packet headers travel on the front pipes alone; the rear pipes carry bare bytes. A front data
// header of n bytes announces n bytes on both inputs, and by the page's last packet both outputs
// must have the same length, since the reader has no separate size for the rear.
void ImageProcessor::Duplex() {
    Side front = Front(), rear = Rear();
    front.dumpTag = "Front";
    rear.dumpTag = "Rear";
    uint64_t frontTotal = 0, rearTotal = 0;
    uint32_t previous = kNoPacket;
    PipePacketHeader h;
    while (ReadPipePacketHeader(front.in, &h)) {
        if (IsPipeControlPacket(h)) {
            auto rewrite = [this](PipeImageInformation* info) {
                info->Width = caller_.PixelNum;
                // Height and size are sent as 0 here; the line count is not derived from the
                // totals as it is in the simplex form.
                info->Height = 0;
                info->ImageSize = 0;
                info->BytesPerLine = caller_.BytesPerLine;
                info->ScanModeBits = CallerModeBits(caller_);
            };
            // The reading thread puts the image information between the last data and the page end.
            if (IsPageEnd(h.dwType) && (previous == kPacketImageData || previous == kPacketImageInfo)) {
                ForwardPageEnd(front, h, rewrite);
            } else {
                ForwardControl(front, h, rewrite);
            }
            if (IsPageEnd(h.dwType)) {
                if (front.chain != nullptr) front.chain->Reset();
                if (rear.chain != nullptr) rear.chain->Reset();
                // The totals belong to one page. Left standing, they would cause wrong padding on
                // the next one.
                frontTotal = rearTotal = 0;
            }
            if (h.dwType == kPacketSheetEnd && h.blJobFinished) return;
            previous = h.dwType;
            continue;
        }
        // Taken before `previous` is overwritten, which happens early because several paths below
        // leave through continue.
        const bool firstOfPage = previous != kPacketImageData;
        previous = h.dwType;
        DbgPrintf(1, "ImageProcessThread : Get Image Packet size=%d", static_cast<int>(h.dwSize));
        if (Discarding() || h.dwSize > capacity_) {
            // Both inputs are emptied by the same amount to keep them in step. A block too large
            // for the work buffer gets one failure packet, after which error_ discards the rest
            // silently.
            rear.in->Read(h.dwSize, nullptr);
            front.in->Read(h.dwSize, nullptr);
            if (!Discarding()) WriteFailure(front.out, h, nullptr);
            continue;
        }
        if (firstOfPage) {
            StartPage(front);
            StartPage(rear);
        }
        // The rear block first: its output is written before the front block takes the buffer.
        uint8_t* output = nullptr;
        uint32_t outputSize = 0;
        rear.in->Read(h.dwSize, buffer_);
        if (!Run(rear, h.dwSize, &output, &outputSize)) {
            // The front payload is still waiting in its pipe and must be removed before the next
            // header can be read.
            front.in->Read(h.dwSize, nullptr);
            WriteFailure(front.out, h, rear.chain);
            continue;
        }
        rearTotal += outputSize;
        // Written ahead of the front packet, so a reader that has seen the front header finds
        // these rear bytes already sent.
        if (outputSize != 0) rear.out->Write(outputSize, output);
        front.in->Read(h.dwSize, buffer_);
        if (!Run(front, h.dwSize, &output, &outputSize)) {
            WriteFailure(front.out, h, front.chain);
            continue;
        }
        frontTotal += outputSize;
        PipePacketHeader out = h;
        out.dwSize = outputSize;
        // Chains may hold lines back, so the sides can differ in between; they are compared at the
        // page's last packet.
        if (!h.blLastImagePacket || frontTotal == rearTotal) {
            WritePipePacket(front.out, out, output);
        } else if (frontTotal > rearTotal) {
            WritePipePacket(front.out, out, output);
            // With 100000 bytes on the front and 99000 on the rear, 1000 zeros follow on the rear
            // pipe.
            WriteZeros(rear.out, frontTotal - rearTotal);
            rearTotal = frontTotal;
        } else {
            const uint64_t missing = rearTotal - frontTotal;
            // The front header must announce its padding as well: 8000 bytes of output with 1000
            // missing are sent as 9000. Header, output and zeros are written separately because
            // they do not lie in one block.
            out.dwSize = static_cast<uint32_t>(outputSize + missing);
            front.out->Write(sizeof out, reinterpret_cast<const unsigned char*>(&out));
            if (outputSize != 0) front.out->Write(outputSize, output);
            WriteZeros(front.out, missing);
            frontTotal = rearTotal;
        }
    }
}

// Both sides send full packets here and take turns by sheet end, so the loop reads one side until
// its sheet end and then changes over. One running byte total is enough for both.
void ImageProcessor::DuplexJpegDecode() {
    const bool twoSided = job_.DeviceScanParameter.Ver200.ScanMethod == 4;
    bool onRear = false;
    uint32_t previous = kNoPacket;
    PipePacketHeader h;
    for (;;) {
        // Chosen again for each packet, because the side may have changed at the last sheet end.
        const Side side = onRear ? Rear() : Front();
        if (!ReadPipePacketHeader(side.in, &h)) return;
        if (IsPipeControlPacket(h)) {
            auto rewrite = [this](PipeImageInformation* info) { RewriteSimplexInformation(info); };
            if (h.dwType == kPacketSheetEnd) {
                ForwardPageEnd(side, h, rewrite);
                // In two-sided jobs the finished mark on the front does not end the loop, since
                // the rear side still has to be read.
                if (h.blJobFinished && (onRear || !twoSided)) return;
                if (twoSided) onRear = !onRear;
            } else {
                ForwardControl(side, h, rewrite);
            }
        } else {
            ProcessData(side, h, previous);
        }
        previous = h.dwType;
    }
}

void ImageProcessor::SimplexWithIRUV() {
    const uint32_t mode = caller_.ScanMode & 0xFFFFFF;
    // State 0 selects the normal chain, 1 and 2 the IRUV chain. Modes 6 and 7 therefore stay on
    // the IRUV chain throughout, while other modes cycle 0, 1, 2 and use the normal chain for the
    // first image of each three.
    uint32_t state = mode == 6 ? 1 : mode == 7 ? 2 : 0;
    DbgPrintf(1, "ImageProcessThread : Init image state=%d", static_cast<int>(state));
    const Side front = Front();
    uint32_t bytesPerLine = caller_.BytesPerLine;
    // Depths outside 8 to 15 bits are cut to a third, one plane out of three: 7440 bytes per line
    // at 24 bits become 2480.
    if (caller_.BitsPerPixel < 8 || caller_.BitsPerPixel > 15) bytesPerLine /= 3;
    uint32_t previous = kNoPacket;
    PipePacketHeader h;
    while (ReadPipePacketHeader(front.in, &h)) {
        Side side = front;
        if (state != 0) side.chain = job_.pImageProcessIRUVObj;
        if (IsPipeControlPacket(h)) {
            auto rewrite = [&](PipeImageInformation* info) {
                info->Width = caller_.PixelNum;
                info->ImageSize = static_cast<uint32_t>(produced_);
                // Divides by the pixel count and not by bytesPerLine, so the result is a line
                // count for one byte per pixel.
                info->Height = caller_.PixelNum != 0 ? info->ImageSize / caller_.PixelNum : 0;
                info->BytesPerLine = bytesPerLine;
                info->ScanModeBits = kModeIR;
                produced_ = 0;
            };
            // The sheet end that directly follows a page end closes an image, and with it the
            // state advances. The page end before it is forwarded without changing the counts.
            if (h.dwType == kPacketSheetEnd && IsPageEnd(previous)) {
                ForwardPageEnd(side, h, rewrite);
                if (mode == 6) {
                    state = 2;
                } else if (mode == 7) {
                    state = 1;
                } else {
                    state = (state + 1) % 3;
                }
                DbgPrintf(1, "ImageProcessThread : Set image state=%d", static_cast<int>(state));
            } else {
                ForwardControl(side, h, rewrite);
            }
            if (h.dwType == kPacketSheetEnd && h.blJobFinished) return;
        } else {
            ProcessData(side, h, previous);
        }
        previous = h.dwType;
    }
}

}  // namespace

// The thread's entry; `argument` is the scanner item, whose job record must stay valid until the
// thread has ended.
void* ImageProcesingThread(void* argument) {
    auto* item = static_cast<CScannerManagerScannerItem*>(argument);
    DbgNewThread(GetCurrentHvThreadId());
    {
        CExtPipe* const* slot = item->Job.Pipes.Slot;
        // Declared before the processor, so it is destroyed after it, also when an exception was
        // caught. The inner block makes both go away before ExitHvThread is called.
        const PipeEnds ends({slot[kImageInputPipe], slot[kImageInputPipeRear]},
                            {slot[kImageOutputPipe], slot[kImageOutputPipeRear]});
        ImageProcessor processor(item);
        const ScanJobRecord& job = item->Job;
        try {
            // Checked first, so a job with blIRUV uses the one-pipe form even if blDuplex is set.
            if (job.blIRUV) {
                processor.SimplexWithIRUV();
            } else if (!job.blDuplex) {
                processor.Simplex();
            } else if (!job.blJpegDecode && !job.blEOFDuplexMode && !job.blAlternateDuplexMode) {
                // The paired form needs both sides' bytes block by block; when one of these three
                // flags is set, the sides come as separate packet streams.
                processor.Duplex();
            } else {
                // Sides with packets of their own, after JPEG decoding or from the device itself.
                processor.DuplexJpegDecode();
            }
        } catch (const std::bad_alloc&) {
            DbgPrintf(1, "ImageProcessThread : memory allocation failed");
        }
    }
    DbgDelThread(GetCurrentHvThreadId());
    ExitHvThread();
}
