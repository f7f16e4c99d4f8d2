// The duplex splitter: a device stream of alternating front and rear units becomes a front packet
// stream and a headerless rear byte stream.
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

// Separates a duplex stream into its two sides. RunDeDuplex reads packets from the input pipe,
// forwards control packets, and hands image data to Take, which cuts it into front and rear units
// and keeps an incomplete pair in pending_ for the next call. Front data goes on with packet
// headers, rear data as bare bytes. Take adds equally many bytes to both sides, so one is empty
// exactly when the other is.
void DuplexSplitter::Take(const uint8_t* data, uint32_t size, uint32_t effective, bool last,
                          std::vector<uint8_t>* front, std::vector<uint8_t>* rear) {
    front->clear();
    rear->clear();
    const size_t validBefore = pending_.size();
    pending_.insert(pending_.end(), data, data + size);
    // Only the effective bytes of this packet count, while its padding stays in pending_, where
    // the mode 3 tail may need it.
    const size_t valid = validBefore + std::min(effective, size);
    const size_t pair = 2ull * unit_;
    // With a unit of 0 no pairs are cut and the bytes gather until the last packet.
    const size_t pairs = unit_ == 0 ? 0 : valid / pair;
    for (size_t i = 0; i < pairs; ++i) {
        const uint8_t* at = pending_.data() + i * pair;
        front->insert(front->end(), at, at + unit_);
        rear->insert(rear->end(), at + unit_, at + pair);
    }
    if (!last) {
        // Bytes that make no whole pair wait for the next packet of the page.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(pairs * pair));
        return;
    }
    // The rest is shared equally. With unit 4 and 22 valid bytes, two pairs take 16 and leave 6,
    // so 3 per side; the rear part starts at 20 in mode 3 and at 19 otherwise. An odd byte is
    // dropped.
    const size_t tail = valid - pairs * pair;
    const size_t side = tail / 2;
    const size_t start = pairs * pair;
    // Mode 3 pads a short front unit to the full unit before the rear unit; the others do not.
    const size_t rearAt = start + (mode_ == 3 ? unit_ : side);
    // Measured against all bytes held, not just the valid ones, since mode 3 padding moves the
    // rear part further back. If it does not fit, neither side gets a tail.
    if (side != 0 && rearAt + side <= pending_.size()) {
        front->insert(front->end(), pending_.begin() + static_cast<long>(start),
                      pending_.begin() + static_cast<long>(start + side));
        rear->insert(rear->end(), pending_.begin() + static_cast<long>(rearAt),
                     pending_.begin() + static_cast<long>(rearAt + side));
    }
    // The next page has to start on a unit boundary, so nothing is carried over.
    pending_.clear();
}

namespace {

void RunDeDuplex(CScannerManagerScannerItem* item) {
    ScanJobRecord& job = item->Job;
    CExtPipe* in = job.Pipes.Slot[kIOPipe];
    CExtPipe* out = job.Pipes.Slot[kDeDuplexOutputPipe];
    CExtPipe* rearOut = job.Pipes.Slot[kDeDuplexOutputPipeRear];
    DuplexSplitter splitter(static_cast<uint32_t>(job.DuplexModeThisJob), job.dwDeDuplexInterlaceSize);
    std::vector<uint8_t> payload, front, rear;
    uint32_t previous = kPacketPageEnd;
    bool cancelled = false;
    for (;;) {
        PipePacketHeader h{};
        if (!ReadPipePacketHeader(in, &h)) return;
        // An image packet without bytes is forwarded like a control packet, as there is nothing to
        // split.
        if (h.dwType != kPacketImageData || h.dwSize == 0) {
            DbgPrintf(1, "DeMuxThread: Forward Packet (Type=%d)", static_cast<int>(h.dwType));
            payload.resize(std::max<size_t>(payload.size(), 4096));
            // The reading thread puts the image information between the last data and the page end.
            const bool passPage =
                h.dwType == kPacketPageEnd && (previous == kPacketImageData || previous == kPacketImageInfo);
            ForwardPipePacket(in, out, h, payload.data(), payload.size(), passPage);
            // The page leaves the input's count only after its end packet has been forwarded.
            if (passPage) in->DecreasePageCount();
            previous = h.dwType;
            if (h.dwType == kPacketSheetEnd) {
                {
                    HvCriticalSectionLock lock(&item->csPipeline);
                    // Sampled only at a sheet end, so a sheet already under way is split to its
                    // end. After that, image data is dropped but control packets still pass.
                    cancelled = item->blCancelFlag;
                }
                if (h.blJobFinished) return;
            }
            continue;
        }
        previous = h.dwType;
        DbgPrintf(1, "DeMuxThread: Get Image Packet size=%d", static_cast<int>(h.dwSize));
        DbgPrintf(1, "DeMuxThread: Is Last Image Packet=%d", h.blLastImagePacket);
        DbgPrintf(1, "DeMuxThread: Effective size=%d", static_cast<int>(h.dwEffectiveSize));
        if (cancelled) {
            // The payload must still be taken from the pipe, or the next header would be read from
            // the middle of it.
            ReadPipePacketPayload(in, h, nullptr, 0);
            continue;
        }
        payload.resize(h.dwSize);
        if (!ReadPipePacketPayload(in, h, payload.data(), payload.size())) return;
        splitter.Take(payload.data(), h.dwSize, h.dwEffectiveSize, h.blLastImagePacket != 0, &front, &rear);
        // No whole pair yet; the bytes wait in the splitter.
        if (front.empty()) continue;
        PipePacketHeader half = h;
        // The copied header still describes both sides, so its sizes are replaced by those of the
        // front alone.
        half.dwSize = half.dwEffectiveSize = static_cast<uint32_t>(front.size());
        WritePipePacket(out, half, front.data());
        if (rearOut != nullptr) rearOut->Write(static_cast<unsigned int>(rear.size()), rear.data());
    }
}

}  // namespace

void* DeDuplexThread(void* item) {
    DbgPrintf(1, "=> DeMuxThread");
    CExtPipe* const* slot = static_cast<CScannerManagerScannerItem*>(item)->Job.Pipes.Slot;
    // Declared before the run so that it spans every way out of RunDeDuplex.
    const PipeEnds ends({slot[kIOPipe]}, {slot[kDeDuplexOutputPipe], slot[kDeDuplexOutputPipeRear]});
    RunDeDuplex(static_cast<CScannerManagerScannerItem*>(item));
    DbgPrintf(1, "<= DeMuxThread");
    return nullptr;
}
