// The duplex splitter: units of alternating sides, the short last unit of modes 2 and 3, and reads
// that do not hold whole unit pairs; and the thread between hand-fed pipes.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "CallerSideFixture.h"
#include "device/CScannerManager.h"
#include "os/hvos.h"
#include "pipeline/Splitters.h"
#include "pipes/CExtPipe.h"
#include "pipes/PipePacket.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Byte i holds from + i modulo 256, since the counter is one byte wide and wraps after 255.
Bytes Counting(size_t n, uint8_t from = 0) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), from);
    return b;
}
// The range is half open: Range(b, 0, 100) gives bytes 0 to 99. Nothing checks the bounds, so to
// must not exceed the size.
Bytes Range(const Bytes& b, size_t from, size_t to) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

// A last packet with 100 valid bytes a side and a unit of 256.
TEST(DuplexSplitter, ShortLastUnit) {
    // In mode 3 the front's last 100 bytes are padded to the unit of 256, so the rear starts at
    // 256 and the packet is 256 + 100 = 356 long. In mode 2 the rear follows at once, at 100.
    struct Case {
        uint32_t mode;
        size_t rearFrom;
    } cases[] = {{3, 256}, {2, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const Bytes data = Counting(356);
        DuplexSplitter s(c.mode, 256);
        Bytes front, rear;
        // 356 is the size of the packet and 200 its valid bytes for both sides together, which
        // gives 100 a side. In mode 2 the bytes after the first 200 are not used.
        s.Take(data.data(), 356, 200, true, &front, &rear);
        EXPECT_EQ(front, Range(data, 0, 100));
        EXPECT_EQ(rear, Range(data, c.rearFrom, c.rearFrom + 100));
    }
}

// A page of whole pairs and a short tail, fed in reads of every size: the sides come out the same.
TEST(DuplexSplitter, AnyReadSizeLosesNoByte) {
    constexpr uint32_t kUnit = 64;
    // 5 * 128 + 60 = 700 bytes.
    const Bytes page = Counting(5 * 2 * kUnit + 2 * 30, 1);  // mode 2: five pairs, then 30 + 30
    Bytes wantFront, wantRear;
    // Pair p starts at p * 128, front first: pair 1 has its front at 128 to 191 and its rear at
    // 192 to 255.
    for (size_t p = 0; p < 5; ++p) {
        const Bytes f = Range(page, p * 2 * kUnit, p * 2 * kUnit + kUnit);
        const Bytes r = Range(page, p * 2 * kUnit + kUnit, (p + 1) * 2 * kUnit);
        wantFront.insert(wantFront.end(), f.begin(), f.end());
        wantRear.insert(wantRear.end(), r.begin(), r.end());
    }
    // The tail starts after 640 bytes of whole pairs and is split in the middle, 30 bytes a side.
    const Bytes tf = Range(page, 640, 670), tr = Range(page, 670, 700);
    wantFront.insert(wantFront.end(), tf.begin(), tf.end());
    wantRear.insert(wantRear.end(), tr.begin(), tr.end());
    // The sizes cut inside a unit (1, 7), at one side's unit (64), at a whole pair (128), across
    // pairs (100, 333) and not at all (700).
    for (uint32_t read : {1u, 7u, 64u, 100u, 128u, 333u, 700u}) {
        SCOPED_TRACE(read);
        // One splitter serves all reads of a page, because it has to carry an incomplete pair from
        // one read to the next; each read size starts with a new one.
        DuplexSplitter s(2, kUnit);
        Bytes front, rear, f, r;
        for (size_t at = 0; at < page.size(); at += read) {
            // The last read takes what is left: with 333 the reads are 333, 333 and 34 bytes.
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(read, page.size() - at));
            // Only the last read is flagged as last. Until then the splitter cannot know that the
            // remaining 60 bytes are a short tail and not the start of a pair.
            s.Take(page.data() + at, n, n, at + n == page.size(), &f, &r);
            // Both sides grow by the same amount in every call, even when a read ends inside a
            // unit. The outputs are appended to front and rear, so each call must replace what f
            // and r held before.
            EXPECT_EQ(f.size(), r.size());
            front.insert(front.end(), f.begin(), f.end());
            rear.insert(rear.end(), r.begin(), r.end());
        }
        EXPECT_EQ(front, wantFront);
        EXPECT_EQ(rear, wantRear);
    }
}

// A packet as read back from an output pipe; the payload is sized from the header's dwSize before
// it is read.
struct Packet {
    PipePacketHeader header;
    Bytes payload;
};

// Two pages through the thread: front packets and page ends in the front pipe, rear bytes beside. The page
// end counts as a page whether it follows the last data or the image information after it.
TEST(DuplexSplitterThread, SplitsPagesAndForwardsControlPackets) {
    for (bool info : {false, true}) {
        SCOPED_TRACE(info ? "image information before the page end" : "page end after the data");
        CScannerManagerScannerItem item{};
        CreateScannerItemLocks(&item);
        ScanJobRecord& job = item.Job;
        job.DuplexModeThisJob = 3;
        job.dwDeDuplexInterlaceSize = 256;
        const PipelineSlot slots[] = {kIOPipe, kDeDuplexOutputPipe, kDeDuplexOutputPipeRear};
        for (size_t i = 0; i < 3; ++i) {
            // The pipes have to hold everything: the input is written before the thread starts,
            // and the output is read only after it has ended.
            job.Pipes.PipeCreated[i] = new CExtPipe(2, callertest::kNoHardLimit, 0, 16 << 20);
            job.Pipes.Slot[slots[i]] = job.Pipes.PipeCreated[i];
        }
        CExtPipe* in = job.Pipes.Slot[kIOPipe];
        // 868 bytes: a pair of 512, then 100 bytes of front, 156 of padding and 100 of rear.
        const Bytes page = Counting(2 * 256 + 356);  // one pair, then 100 + pad + 100
        for (int sheet = 0; sheet < 2; ++sheet) {
            callertest::WriteData(in, page.data(), 512);
            PipePacketHeader h = MakePipePacket(kPacketImageData);
            h.dwSize = 356;
            // The packet is 356 bytes long, but only 200 are image data; the difference is the
            // padding of the front's tail.
            h.dwEffectiveSize = 200;
            h.blLastImagePacket = 1;
            ASSERT_TRUE(WritePipePacket(in, h, page.data() + 512));
            if (info) callertest::WriteInfo(in, 356, 1, 356, kModeGray8);
            callertest::WriteControl(in, kPacketPageEnd);
            // The writer counts each page in the input pipe. The thread has to take it off there
            // and count it in the output, which the last checks look at.
            in->IncreasePageCount();
            // Only the second sheet end carries the job's end, which is what lets the thread stop
            // and the join below return.
            callertest::WriteControl(in, kPacketSheetEnd, 0, 0, sheet == 1);
        }
        HvThread thread;
        ASSERT_TRUE(CreateHvThread(&thread, DeDuplexThread, &item, nullptr));
        JoinHvThread(&thread);
        Bytes front;
        std::string types;
        CExtPipe* out = job.Pipes.Slot[kDeDuplexOutputPipe];
        // The guard bounds the loop if the packet with the job's end never comes; ten packets are
        // the most expected here.
        for (int guard = 0; guard < 20; ++guard) {
            Packet p{};
            if (!ReadPipePacketHeader(out, &p.header)) break;
            p.payload.resize(p.header.dwSize);
            ASSERT_TRUE(ReadPipePacketPayload(out, p.header, p.payload.data(), p.payload.size()));
            types += static_cast<char>('0' + p.header.dwType);
            if (p.header.dwType == kPacketImageData)
                front.insert(front.end(), p.payload.begin(), p.payload.end());
            if (p.header.dwType == kPacketSheetEnd && p.header.blJobFinished) break;
        }
        // One digit per packet type in order: two data packets, the image information (6) if there
        // was one, the page end (3) and the sheet end (4), for each of the two sheets.
        EXPECT_EQ(types, info ? "0063400634" : "00340034");
        // The front is 256 bytes of the pair and 100 of the tail, 356 a page, without the padding.
        Bytes wantSide = Range(page, 0, 256);
        const Bytes tail = Range(page, 512, 612);
        wantSide.insert(wantSide.end(), tail.begin(), tail.end());
        Bytes twice = wantSide;
        twice.insert(twice.end(), wantSide.begin(), wantSide.end());
        EXPECT_EQ(front, twice);
        // The rear pipe carries bare bytes without packet headers, so both pages are read in one
        // piece of 712 bytes.
        Bytes rear(2 * 356);
        ASSERT_TRUE(job.Pipes.Slot[kDeDuplexOutputPipeRear]->Read(static_cast<unsigned int>(rear.size()),
                                                                  rear.data()));
        Bytes wantRear = Range(page, 256, 512);
        // The rear's tail begins one whole unit after the front's, at 512 + 256 = 768.
        const Bytes rearTail = Range(page, 768, 868);
        wantRear.insert(wantRear.end(), rearTail.begin(), rearTail.end());
        EXPECT_EQ(Range(rear, 0, 356), wantRear);
        EXPECT_EQ(Range(rear, 356, 712), wantRear);
        // Both pages have moved from the input's count to the output's.
        EXPECT_EQ(out->CurrentPageCount(), 2u);
        EXPECT_EQ(in->CurrentPageCount(), 0u);
        DeletePipelinePipes(&job.Pipes);
        DestroyScannerItemLocks(&item);
    }
}

}  // namespace

namespace {

// 3 x P x n + 5 bytes give n lines of IR (byte 1) and UV (byte 2); byte 0 and the rest are dropped.
TEST(IRUVSplitter, PlanesOfWholeLines) {
    constexpr uint32_t kPixels = 4, kLines = 3;
    // 3 * 4 * 3 + 5 = 41 bytes: three whole lines of 12 and 5 bytes that do not make a fourth.
    Bytes combined(3 * kPixels * kLines + 5);
    // The hundreds tell the plane and the rest the pixel: byte 4 is plane 1 of pixel 1 and holds
    // 101. The largest value is 213, so nothing wraps.
    for (size_t i = 0; i < combined.size(); ++i) combined[i] = static_cast<uint8_t>(i % 3 * 100 + i / 3);
    // Eight bytes more than the 12 each plane needs, filled with 0xEE to show a write past the
    // last whole line.
    Bytes ir(kPixels * kLines + 8, 0xEE), uv(kPixels * kLines + 8, 0xEE);
    EXPECT_EQ(
        SplitIRUV(combined.data(), static_cast<uint32_t>(combined.size()), kPixels, ir.data(), uv.data()),
        kLines);
    for (uint32_t i = 0; i < kPixels * kLines; ++i) {
        EXPECT_EQ(ir[i], 100 + i);
        EXPECT_EQ(uv[i], 200 + i);
    }
    EXPECT_EQ(ir[kPixels * kLines], 0xEE);
}

// Two paper sheets as four device sheets (normal, combined, normal, combined): normal, IR, UV, twice.
TEST(IRUVSplitterThread, NormalThenIRThenUVPerSheet) {
    constexpr uint32_t kPixels = 8, kLines = 2;
    CScannerManagerScannerItem item{};
    CreateScannerItemLocks(&item);
    ScanJobRecord& job = item.Job;
    // The thread is given no other width before it starts, and the image information comes only
    // after the data.
    job.DeviceScanParameter.Ver200.PixelNum = kPixels;
    const PipelineSlot slots[] = {kIOPipe, kDeIRUVOutputPipe, kDeIRUVOutputPipeIR, kDeIRUVOutputPipeUV};
    for (size_t i = 0; i < 4; ++i) {
        job.Pipes.PipeCreated[i] = new CExtPipe(2, callertest::kNoHardLimit, 0, 16 << 20);
        job.Pipes.Slot[slots[i]] = job.Pipes.PipeCreated[i];
    }
    CExtPipe* in = job.Pipes.Slot[kIOPipe];
    const Bytes normal(kPixels * kLines * 3, 7);
    Bytes combined(kPixels * kLines * 3);
    // Every pixel is 0, 11, 22, so a plane can be recognised by any one of its bytes.
    for (size_t i = 0; i < combined.size(); ++i)
        combined[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 11 : 22);
    // Even rounds write the normal image and odd ones the combined image, each as a complete sheet
    // with its own page end. Only the last one ends the job.
    for (int half = 0; half < 4; ++half) {
        const Bytes& image = half % 2 == 0 ? normal : combined;
        callertest::WriteData(in, image.data(), static_cast<uint32_t>(image.size()), 0, true);
        callertest::WriteInfo(in, kPixels, kLines, kPixels * 3, kModeColor24);
        callertest::WriteControl(in, kPacketPageEnd);
        in->IncreasePageCount();
        callertest::WriteControl(in, kPacketSheetEnd, 0, 0, half == 3, 0);
    }
    HvThread thread;
    ASSERT_TRUE(CreateHvThread(&thread, DeIRUVThread, &item, nullptr));
    JoinHvThread(&thread);
    std::string order;
    CExtPipe* out = job.Pipes.Slot[kDeIRUVOutputPipe];
    uint8_t firstByte = 0;
    for (int guard = 0; guard < 40; ++guard) {
        Packet p{};
        if (!ReadPipePacketHeader(out, &p.header)) break;
        p.payload.resize(p.header.dwSize);
        ASSERT_TRUE(ReadPipePacketPayload(out, p.header, p.payload.data(), p.payload.size()));
        // The image information follows its data in the pipe, so the data's first byte is kept
        // until the information tells which image it belonged to.
        if (p.header.dwType == kPacketImageData) firstByte = p.payload.at(0);
        if (p.header.dwType == kPacketImageInfo) {
            PipeImageInformation info{};
            memcpy(&info, p.payload.data(), sizeof info);
            const uint32_t bits = info.ScanModeBits;
            const uint32_t bytesPerLine = info.BytesPerLine;
            order += bits == kModeIR ? "IR" : bits == kModeUV ? "UV" : "N";
            // A normal line keeps its 24 bytes, while a line of a split plane has one byte per
            // pixel, 8.
            EXPECT_EQ(bytesPerLine, bits == kModeColor24 ? kPixels * 3 : kPixels);
            EXPECT_EQ(firstByte, bits == kModeIR ? 11 : bits == kModeUV ? 22 : 7);
        }
        if (p.header.dwType == kPacketSheetEnd) {
            order += p.header.blJobFinished ? "!" : ".";
            if (p.header.blJobFinished) break;
        }
    }
    // Four sheets in give six out, as each combined one becomes an IR and a UV sheet with a sheet
    // end each. The job's end must be on the last UV sheet only; on the IR sheet before it, a
    // reader would stop too early.
    EXPECT_EQ(order, "N.IR.UV.N.IR.UV!");
    DeletePipelinePipes(&job.Pipes);
    DestroyScannerItemLocks(&item);
}

}  // namespace
