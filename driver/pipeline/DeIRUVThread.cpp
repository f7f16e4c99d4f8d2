// The IR/UV splitter: per sheet the normal image passes, the combined image after it becomes an IR
// image and a UV image, delivered one after the other in the same stream.
#include <algorithm>
#include <cstring>
#include <vector>

#include "device/CScannerManager.h"
#include "log/dbg.h"
#include "os/hvos.h"
#include "pipeline/Splitters.h"
#include "pipes/CExtPipe.h"
#include "pipes/PipeEnds.h"
#include "pipes/PipePacket.h"

// Turns combined images into separate IR and UV images. Run reads the input pipe and passes image
// data to Data and everything else to Control. Normal images go straight to the output, while the
// planes of a combined one are collected in two holding pipes by SplitIRUV and Write. At the sheet
// end Control drains the IR pipe and then the UV pipe into the output, and switches between normal
// and combined. SplitIRUV itself converts whole lines only and returns their number.
uint32_t SplitIRUV(const uint8_t* combined, uint32_t size, uint32_t pixels, uint8_t* ir, uint8_t* uv) {
    if (pixels == 0) return 0;
    // Three bytes per pixel: with 4 pixels, 30 bytes hold 2 lines of 12 and the last 6 bytes are
    // left out.
    const uint32_t lines = size / (3 * pixels);
    for (uint32_t i = 0; i < lines * pixels; ++i) {
        // Byte 0 of each triplet is not used. Pixel 1 takes its IR value from byte 4 and its UV
        // value from byte 5.
        ir[i] = combined[3 * i + 1];
        uv[i] = combined[3 * i + 2];
    }
    return lines;
}

namespace {

// One thread both fills and empties the holding pipes, so they are read only after their sheet end
// has been written.
class IRUVSplitter {
  public:
    explicit IRUVSplitter(CScannerManagerScannerItem* item)
        : item_(item),
          job_(item->Job),
          in_(item->Job.Pipes.Slot[kIOPipe]),
          out_(item->Job.Pipes.Slot[kDeIRUVOutputPipe]),
          ir_(item->Job.Pipes.Slot[kDeIRUVOutputPipeIR]),
          uv_(item->Job.Pipes.Slot[kDeIRUVOutputPipeUV]),
          pixels_(item->Job.DeviceScanParameter.Ver200.PixelNum) {}

    void Run();

  private:
    void Write(CExtPipe* pipe, const PipePacketHeader& h, const void* payload) {
        WritePipePacket(pipe, h, payload);
    }
    // A sheet end that passes a page is counted on the output as it becomes readable there.
    void WriteSheetEnd(CExtPipe* pipe, const PipePacketHeader& h, bool passPage) {
        if (passPage) {
            WritePipePacketCountingPage(pipe, h, nullptr);
        } else {
            WritePipePacket(pipe, h, nullptr);
        }
    }
    // Moves one holding pipe's image, up to and including its sheet end, into the output.
    void Drain(CExtPipe* holding, bool passPage) {
        for (;;) {
            PipePacketHeader h{};
            if (!ReadPipePacketHeader(holding, &h)) return;
            // At least one byte, so that data() points to a real buffer even for a packet without
            // payload.
            buffer_.resize(std::max<size_t>(h.dwSize, 1));
            ReadPipePacketPayload(holding, h, buffer_.data(), buffer_.size());
            if (h.dwType == kPacketSheetEnd) {
                WriteSheetEnd(out_, h, passPage);
                return;
            }
            Write(out_, h, buffer_.data());
        }
    }
    void Control(const PipePacketHeader& h);
    void Data(const PipePacketHeader& h);

    CScannerManagerScannerItem* item_;
    ScanJobRecord& job_;
    CExtPipe* in_;
    CExtPipe* out_;
    CExtPipe* ir_;
    CExtPipe* uv_;
    uint32_t pixels_;
    // Starts with a normal image and flips at each sheet end that closes a page.
    bool combined_ = false;
    bool cancelled_ = false;
    bool finished_ = false;
    // The start value is not a page end, so a sheet end arriving first counts no page.
    uint32_t previous_ = kPacketSheetEnd;
    std::vector<uint8_t> buffer_, irPlane_, uvPlane_;
};

void IRUVSplitter::Control(const PipePacketHeader& h) {
    DbgPrintf(1, "DeIRUVThread: Forward Packet (Type=%d)", static_cast<int>(h.dwType));
    buffer_.resize(std::max<size_t>(h.dwSize, 1));
    ReadPipePacketPayload(in_, h, buffer_.data(), buffer_.size());
    // Only a sheet end directly after a page end closes an image; others leave the page counts and
    // combined_ alone.
    const bool passPage = h.dwType == kPacketSheetEnd && previous_ == kPacketPageEnd;
    if (!combined_) {
        if (h.dwType == kPacketSheetEnd) {
            WriteSheetEnd(out_, h, passPage);
        } else {
            Write(out_, h, buffer_.data());
        }
    } else if (h.dwType == kPacketImageInfo && h.dwSize == sizeof(PipeImageInformation)) {
        PipeImageInformation info{};
        memcpy(&info, buffer_.data(), sizeof info);
        // Each plane has one byte per pixel instead of three: a line of 3600 bytes becomes 1200.
        // The payload keeps its length, so the header h fits both copies.
        info.ImageSize /= 3;
        info.BytesPerLine /= 3;
        info.ScanModeBits = kModeIR;
        Write(ir_, h, &info);
        info.ScanModeBits = kModeUV;
        Write(uv_, h, &info);
    } else if (h.dwType == kPacketSheetEnd) {
        PipePacketHeader irEnd = h;
        irEnd.bADFStatus = 1;
        // The job must not appear finished between the two images, so only the UV sheet end
        // carries the original flag.
        irEnd.blJobFinished = 0;
        Write(ir_, irEnd, nullptr);
        Write(uv_, h, nullptr);
        // IR is moved completely before UV, as the output must not mix the two. With passPage both
        // drains count a page, so one input page becomes two on the output.
        Drain(ir_, passPage);
        Drain(uv_, passPage);
    } else {
        Write(ir_, h, buffer_.data());
        Write(uv_, h, buffer_.data());
    }
    if (h.dwType == kPacketSheetEnd) {
        {
            HvCriticalSectionLock lock(&item_->csPipeline);
            // Read once per sheet, so a cancel never cuts an image in half; from the next sheet
            // on, Data discards the payloads.
            cancelled_ = item_->blCancelFlag;
        }
        if (passPage) {
            in_->DecreasePageCount();
            // Done last, because the branches above still need the kind of the image that is just
            // ending.
            combined_ = !combined_;
        }
        finished_ = h.blJobFinished != 0;
    }
}

void IRUVSplitter::Data(const PipePacketHeader& h) {
    DbgPrintf(1, "DeIRUVThread: Get Image Packet size=%d", static_cast<int>(h.dwSize));
    DbgPrintf(1, "DeIRUVThread: Effective size=%d", static_cast<int>(h.dwEffectiveSize));
    DbgPrintf(1, "DeIRUVThread: Is Last Image Packet=%d", h.blLastImagePacket);
    if (cancelled_) {
        // The payload is consumed though unwanted, to keep the input at a packet start.
        ReadPipePacketPayload(in_, h, nullptr, 0);
        return;
    }
    buffer_.resize(h.dwSize);
    ReadPipePacketPayload(in_, h, buffer_.data(), buffer_.size());
    if (!combined_) {
        Write(out_, h, buffer_.data());
        return;
    }
    // Lines times pixels never exceeds a third of the packet, so the planes are large enough; the
    // extra byte keeps them from being empty.
    irPlane_.resize(h.dwSize / 3 + 1);
    uvPlane_.resize(h.dwSize / 3 + 1);
    const uint32_t lines = SplitIRUV(buffer_.data(), h.dwSize, pixels_, irPlane_.data(), uvPlane_.data());
    PipePacketHeader plane = h;
    // Counts whole lines only: the 30 bytes at 4 pixels give 8 bytes per plane, not 10.
    plane.dwSize = plane.dwEffectiveSize = lines * pixels_;
    Write(ir_, plane, irPlane_.data());
    Write(uv_, plane, uvPlane_.data());
}

void IRUVSplitter::Run() {
    while (!finished_) {
        PipePacketHeader h{};
        if (!ReadPipePacketHeader(in_, &h)) return;
        DbgPrintf(1, combined_ ? "DeIRUVThread: Image = IR + UV" : "DeIRUVThread: Image = Normal");
        if (h.dwType != kPacketImageData || h.dwSize == 0) {
            Control(h);
        } else {
            Data(h);
        }
        // Updated after the handler, since Control compares the packet with the one before it.
        previous_ = h.dwType;
    }
}

}  // namespace

void* DeIRUVThread(void* item) {
    DbgPrintf(1, "=> DeIRUVThread");
    CExtPipe* const* slot = static_cast<CScannerManagerScannerItem*>(item)->Job.Pipes.Slot;
    // The IR and UV pipes appear on both sides because this thread writes them and reads them
    // back.
    const PipeEnds ends({slot[kIOPipe], slot[kDeIRUVOutputPipeIR], slot[kDeIRUVOutputPipeUV]},
                        {slot[kDeIRUVOutputPipe], slot[kDeIRUVOutputPipeIR], slot[kDeIRUVOutputPipeUV]});
    IRUVSplitter(static_cast<CScannerManagerScannerItem*>(item)).Run();
    DbgPrintf(1, "<= DeIRUVThread");
    return nullptr;
}
