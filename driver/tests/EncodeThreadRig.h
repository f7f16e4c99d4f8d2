// The JPEG encode thread between hand-fed pipes, for its tests and its benchmark: a caller's JPEG job
// of one mode and width whose decoded lines come from the stage chain's output pipes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "os/hvos.h"
#include "pipeline/JobThreads.h"
#include "pipeline/JpegThreads.h"
#include "pipeline/PipelinePlan.h"
#include "pipes/CExtPipe.h"
#include "pipes/PipePacket.h"

namespace encoderig {

// Sheet() sizes the payload by header.dwSize, so a packet without data has an empty one.
struct Packet {
    PipePacketHeader header;
    std::vector<uint8_t> payload;
};

// A test builds the rig, puts pages into In() with FeedPage(), calls Start() and takes the result
// from Out() with Sheet(). Changes through Item() and FixedLength() belong before Start(), because
// the thread works on the same record.
class EncodeThreadRig {
  public:
    // `packetSize`: the plan's scan buffer, the largest packet of the stream.
    EncodeThreadRig(uint32_t mode, uint32_t width, bool duplex, uint32_t packetSize) {
        CreateScannerItemLocks(&item_);
        std::vector<Device_Features> features{0};
        scanner_.reset(new CScanner(features.data()));
        item_.pScanner = scanner_.get();
        SCANPARAMETER_UNION caller{};
        SCANPARAMETER_VER200& p = caller.Ver200;
        p.XRes = p.YRes = 200;
        p.PixelNum = width;
        p.ScanMode = mode;
        // Only the low 24 bits of the mode choose the depth: 2 means one byte per pixel,
        // everything else three. A width of 100 gives lines of 100 or 300 bytes.
        p.BitsPerPixel = (mode & 0xFFFFFF) == 2 ? 8 : 24;
        p.BytesPerLine = width * p.BitsPerPixel / 8;
        scanner_->SetAPScanParameter(&caller);
        item_.Job.blJpegDecode = 1;
        item_.Job.blDuplex = duplex ? 1 : 0;
        item_.Job.Plan.dwScanBufferSize = packetSize;
        const PipelineSlot slots[] = {kImageOutputPipe, kJPEGEncodeOutputPipe, kImageOutputPipeRear,
                                      kJPEGEncodeOutputPipeRear};
        // The front pair comes first in slots, so simplex stops after two pipes. Ask In() and
        // Out() for the rear side only in a duplex rig.
        for (size_t i = 0; i < (duplex ? 4u : 2u); ++i) {
            item_.Job.Pipes.PipeCreated[i] = new CExtPipe(2, UINT64_MAX, 0, 64 << 20);
            item_.Job.Pipes.Slot[slots[i]] = item_.Job.Pipes.PipeCreated[i];
        }
    }
    ~EncodeThreadRig() {
        // The thread uses the pipes, the locks and the record, so it must have ended before they
        // are released.
        Join();
        DeletePipelinePipes(&item_.Job.Pipes);
        DestroyScannerItemLocks(&item_);
    }
    // The thread is given the address of item_, and a copy would make a second owner of the same
    // pipes.
    EncodeThreadRig(const EncodeThreadRig&) = delete;
    EncodeThreadRig& operator=(const EncodeThreadRig&) = delete;

    CExtPipe* In(bool rear = false) {
        return item_.Job.Pipes.Slot[rear ? kImageOutputPipeRear : kImageOutputPipe];
    }
    CExtPipe* Out(bool rear = false) {
        return item_.Job.Pipes.Slot[rear ? kJPEGEncodeOutputPipeRear : kJPEGEncodeOutputPipe];
    }

    // Raw lines in strips of `lines`, the page description, the page end and the sheet end.
    bool FeedPage(const std::vector<uint8_t>& page, uint32_t bytesPerLine, uint32_t lines, bool finished,
                  bool rear = false) {
        // Must not be 0, and should not exceed the packetSize given to the constructor. A page of
        // 2500 bytes with 100 per line and lines = 10 goes out as 1000, 1000 and 500 bytes, the
        // last one marked.
        const uint32_t strip = lines * bytesPerLine;
        bool ok = true;
        for (size_t at = 0; at < page.size() && ok; at += strip) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(strip, page.size() - at));
            PipePacketHeader d = MakePipePacket(kPacketImageData);
            d.bADFStatus = 1;
            d.dwSize = d.dwEffectiveSize = n;
            d.blLastImagePacket = at + n == page.size();
            ok = WritePipePacket(In(rear), d, page.data() + at);
        }
        PipeImageInformation info{};
        info.Width = bytesPerLine;
        info.Height = static_cast<uint32_t>(page.size() / bytesPerLine);
        info.BytesPerLine = bytesPerLine;
        info.ImageSize = static_cast<uint32_t>(page.size());
        PipePacketHeader h = MakePipePacket(kPacketImageInfo);
        h.dwSize = sizeof info;
        // The && chain sends nothing more after a failed write. Only the sheet end carries
        // finished; the page end has it false.
        ok = ok && WritePipePacket(In(rear), h, &info) && WriteControl(In(rear), kPacketPageEnd, false) &&
             WriteControl(In(rear), kPacketSheetEnd, finished);
        In(rear)->IncreasePageCount();
        return ok;
    }

    // The caller asks for feeder pages of `lines` lines; the inquiry gives the sides' `background`
    // (front, rear, flatbed RGB).
    void FixedLength(uint32_t lines, const uint8_t (&background)[9]) {
        SCANPARAMETER_UNION caller{};
        // Reading the parameters back first keeps the mode and width set by the constructor.
        scanner_->GetAPScanParameter(&caller);
        caller.Ver200.CtrlMode |= 0x2;
        caller.Ver200.LineNum = lines;
        caller.Ver200.ScanMethod = 1;
        scanner_->SetAPScanParameter(&caller);
        std::vector<uint8_t> inquiry(kInquirySize, 0);
        inquiry[2] = 2;
        // The size is stored high byte first: 300 would become 1 and 44.
        inquiry[3] = static_cast<uint8_t>(kInquirySize >> 8);
        inquiry[4] = static_cast<uint8_t>(kInquirySize & 0xFF);
        // Fills bytes 103 to 111, so kInquirySize must be at least 112.
        std::copy(std::begin(background), std::end(background), inquiry.begin() + 103);
        scanner_->SetInquiryData(inquiry.data());
    }

    bool Start() { return CreateHvThread(&item_.Job.hJpegEncodeThread, JpegEncodeThread, &item_, nullptr); }
    void Join() { JoinHvThread(&item_.Job.hJpegEncodeThread); }

    // The packets of one sheet of `pipe`, up to its sheet end.
    static std::vector<Packet> Sheet(CExtPipe* pipe) {
        std::vector<Packet> packets;
        // Bounds a stream that never brings a sheet end. A failed read also ends the loop, and the
        // packets so far are returned, so a test should check that the last one is
        // kPacketSheetEnd.
        for (int guard = 0; guard < 100000; ++guard) {
            Packet p{};
            if (!ReadPipePacketHeader(pipe, &p.header)) break;
            p.payload.resize(p.header.dwSize);
            if (!ReadPipePacketPayload(pipe, p.header, p.payload.data(), p.payload.size())) break;
            packets.push_back(p);
            if (p.header.dwType == kPacketSheetEnd) break;
        }
        return packets;
    }

    // The data packets' payloads of a sheet, joined.
    static std::vector<uint8_t> Data(const std::vector<Packet>& packets) {
        std::vector<uint8_t> bytes;
        for (const Packet& p : packets) {
            if (p.header.dwType == kPacketImageData)
                bytes.insert(bytes.end(), p.payload.begin(), p.payload.end());
        }
        return bytes;
    }

    CScannerManagerScannerItem& Item() { return item_; }

  private:
    static bool WriteControl(CExtPipe* pipe, uint32_t type, bool finished) {
        PipePacketHeader h = MakePipePacket(type);
        h.bADFStatus = 1;
        h.blJobFinished = finished;
        return WritePipePacket(pipe, h, nullptr);
    }

    CScannerManagerScannerItem item_{};
    std::unique_ptr<CScanner> scanner_;
};

}  // namespace encoderig
