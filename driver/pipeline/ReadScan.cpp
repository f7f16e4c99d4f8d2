/*
 * Turns the packets in the pipes into blocks of the size a caller asks for. ReadScanInternal is
 * the loop: it copies payload while the current packet has some left, and otherwise calls a step
 * function, one for page scans and one for continuous scans, that moves a small stage machine. The
 * place in the packet and the stage live in the job's read state between calls, so a packet may
 * span several blocks. The reset functions load the pipe pointers into that state and so need
 * existing pipes.
 */
#include <algorithm>
#include <cstring>

#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "log/dbg.h"
#include "os/hvobj.h"
#include "pipeline/PageRead.h"
#include "pipes/CExtPipe.h"
#include "pipes/PipePacket.h"

namespace {

constexpr int32_t kMultiFeed = -ZEPH_MULTI_FEED;

bool AdfMethod(uint32_t method) {
    return method == 1 || method == 4 || method == 5;
}

SCANPARAMETER_VER200 CallerParameters(CScannerManagerScannerItem* item) {
    SCANPARAMETER_UNION p;
    item->pScanner->GetAPScanParameter(&p);
    return p.Ver200;
}

// Two-sided jobs whose rear page is read after the front page of the sheet.
bool RearFollows(const ScanJobRecord& job) {
    return job.blDuplex && !job.blTransferDuplexTwoSide;
}

// A header from `pipe`. Blocks on the first read of a call and whenever the caller gave a block
// size; otherwise an empty pipe sets blNotEnoughData. False also when the pipe failed.
bool ReadHeader(CScannerManagerScannerItem* item, CExtPipe* pipe, PipePacketHeader* header,
                const char* side) {
    // ReadScanInternal sets blFirstRead at the start of each call, so without a requested block
    // size only the first header of a call may block.
    PageReadState& r = item->Job.Read;
    const bool wait = r.blFirstRead || r.dwRequestBlockSize != 0;
    r.blFirstRead = false;
    if (pipe == nullptr) {
        item->lStatusLong = -ZEPH_SYSTEM_ERROR;
        return false;
    }
    pipe->blReadNoWait = !wait;
    const bool ok = ReadPipePacketHeader(pipe, header);
    pipe->blReadNoWait = false;
    if (!ok) {
        // An empty pipe is not an error here: lStatusLong stays as it is, and ReadScanInternal
        // turns blNotEnoughData into a successful short block.
        if (!wait && !pipe->IsDiskFailed()) {
            r.Cursor.blNotEnoughData = 1;
        } else {
            item->lStatusLong = -ZEPH_ALLOCATE_MEMORY_FAILED;
        }
        return false;
    }
    DbgPrintf(2, " %s Get Packet type=%u size=%u effective=%u status=%d message=%d adf=%u finished=%u", side,
              header->dwType, header->dwSize, header->dwEffectiveSize, header->lStatusLong,
              header->lMessageStatusLong, header->bADFStatus, header->blJobFinished);
    return true;
}

// The packet's status ends the step; the payload of an error packet is not image data.
int RaiseStatus(CScannerManagerScannerItem* item, CExtPipe* pipe, const PipePacketHeader& header) {
    item->lStatusLong = header.lStatusLong;
    if (header.dwSize != 0) pipe->Read(header.dwSize, nullptr);
    return 0;
}

// The 150-byte page information: the page description's geometry and the two JPEG tables; 1.
int ReadImageInformation(CScannerManagerScannerItem* item, CExtPipe* pipe, const PipePacketHeader& header) {
    PipeImageInformation info{};
    if (!ReadPipePacketPayload(pipe, header, &info, sizeof info) || header.dwSize != sizeof info) {
        DbgPrintf(1, "ReadScanInternal : image information of %u bytes ignored", header.dwSize);
        return 1;
    }
    PageReadState& r = item->Job.Read;
    r.LastPage.Width = info.Width;
    r.LastPage.Height = info.Height;
    r.LastPage.ImageSize = info.ImageSize;
    r.LastPage.JpegRestartInterval = info.JpegRestartInterval;
    r.LastPage.BytesPerLine = info.BytesPerLine;
    r.LastPage.ScanModeBits = info.ScanModeBits;
    memcpy(r.byQuantLuma, info.LumaTable, sizeof r.byQuantLuma);
    memcpy(r.byQuantChroma, info.ChromaTable, sizeof r.byQuantChroma);
    return 1;
}

// Makes a header the current packet. Shifting the old type into dwLastEndType lets
// ReadScanInternal see transitions: image data followed by a page end gives last = image data and
// end = page end, the pair that raises an end flag. Types other than image data leave
// dwPacketRemain 0, so nothing of them is copied.
void TakeType(PageReadState& r, const PipePacketHeader& header) {
    r.Machine.dwPacketSize = header.dwSize;
    r.Cursor.dwPacketRemain = header.dwType == kPacketImageData ? header.dwSize : 0;
    r.Cursor.dwLastEndType = r.Cursor.dwEndType;
    r.Cursor.dwEndType = header.dwType;
    r.Cursor.bCurrentADFStatus = header.bADFStatus;
}

// Parks a multi-feed code found on the front page until RearPageStep delivers the rear. The offset
// is the count of rear bytes to hand out before the code is raised; a second call replaces the
// first.
void Forward(PageReadState& r, bool isMessage, int32_t code, uint32_t offset) {
    r.Machine.blForwardToRear = 1;
    r.Machine.blForwardIsMessage = isMessage;
    r.Machine.lForwardCode = code;
    r.Machine.dwForwardOffset = offset;
    r.Machine.dwForwardStep = 0;
}

// A sheet end inside a page: the sheet closed without a page end. It is kept for the page end and
// ends the delivery with its status, or with a read abort.
int HoldSheetEnd(CScannerManagerScannerItem* item, const PipePacketHeader& header) {
    PageReadState& r = item->Job.Read;
    r.blHeldSheetEnd = true;
    r.HeldSheetEnd = header;
    r.Cursor.bCurrentADFStatus = header.bADFStatus;
    item->lStatusLong = header.lStatusLong != 0 ? header.lStatusLong : -ZEPH_READ_ABORT;
    DbgPrintf(1, "ReadScanInternal : sheet end before page end, status %d", item->lStatusLong);
    return 0;
}

// Stage 0 (front) and the per-side packets of the rear page.
int ReadSidePacket(CScannerManagerScannerItem* item, CExtPipe* pipe, bool rear) {
    ScanJobRecord& job = item->Job;
    PageReadState& r = job.Read;
    PipePacketHeader h;
    if (!ReadHeader(item, pipe, &h, rear ? "(Rear)" : "(Front)")) return 0;
    const bool forwardable = !rear && RearFollows(job);
    if (h.lMessageStatusLong != 0) {
        r.Cursor.blHaveMessage = 1;
        r.Cursor.lPendingReadMessage = h.lMessageStatusLong;
        const uint32_t style = item->pScanner->GetDuplexMultiFeedStyle();
        // Style 2 reports the multi-feed with both pages; style 1 clears it on the front below, so
        // it comes with the rear page alone.
        if (forwardable && h.lMessageStatusLong == kMultiFeed && (style == 1 || style == 2)) {
            DbgPrintf(1, "Get Multi Feed Message: Forward multi feed message to rear");
            // The offset includes the current packet. With three earlier packets of 1000 bytes and
            // this one of 1000, the code is raised after 4000 rear bytes.
            Forward(r, true, kMultiFeed, h.dwSize + r.Machine.dwRearBytes);
            if (style == 1) {
                DbgPrintf(1, " Get Multi Feed Message: Reset front message");
                r.Cursor.blHaveMessage = 0;
                r.Cursor.lPendingReadMessage = 0;
            }
        }
    }
    if (h.lStatusLong != 0) {
        // With style 1 a multi-feed error does not stop the front page: the packet is handled as
        // usual below and the error waits for the rear.
        if (forwardable && h.lStatusLong == kMultiFeed && item->pScanner->GetDuplexMultiFeedStyle() == 1) {
            DbgPrintf(1, " Get Multi Feed error : Forward multi feed error to rear");
            Forward(r, false, kMultiFeed, h.dwSize + r.Machine.dwRearBytes);
        } else {
            return RaiseStatus(item, pipe, h);
        }
    }
    if (h.dwType == kPacketImageInfo) return ReadImageInformation(item, pipe, h);
    if (h.dwType == kPacketSheetEnd) return HoldSheetEnd(item, h);
    // Where the rear pipe carries no headers, the sum of the front packet sizes is what tells
    // RearPageStep how much to read. Page information has returned above and is not counted.
    if (forwardable) r.Machine.dwRearBytes += h.dwSize;
    TakeType(r, h);
    if (h.dwType >= kPacketPageEndEOF && h.dwType <= kPacketPageEnd) {
        pipe->DecreasePageCount();
        r.Machine.dwReadStage = rear ? 5 : 1;
    }
    return 1;
}

// Closes a side and turns on padding, so the rest of the block and later blocks are filled until a
// reset or a new continuous packet clears blEOPPadding.
void EndSide(CScannerManagerScannerItem* item, uint32_t nextStage) {
    PageReadState& r = item->Job.Read;
    r.Cursor.dwPacketRemain = 0;
    r.Cursor.dwLastEndType = 0;
    r.Cursor.dwEndType = kPacketPageEnd;
    r.Cursor.blEOPPadding = 1;
    r.Machine.dwReadStage = nextStage;
}

// Points the cursor at `bytes` headerless bytes of the rear pipe.
void DeliverRear(CScannerManagerScannerItem* item, uint32_t bytes) {
    PageReadState& r = item->Job.Read;
    r.Cursor.pCurrentPipe = item->Job.Pipes.Slot[kReadPipeRear];
    // ReadScanInternal reads pCurrentPipe and pCurrentRearPipe side by side. With the rear pipe in
    // the first place, the second must be null or rear bytes would be consumed twice.
    r.Cursor.pCurrentRearPipe = nullptr;
    r.Cursor.dwPacketRemain = bytes;
}

// Delivers the rear page after the front. A forwarded code takes two steps: for offset 4000 and
// 10000 rear bytes, the first puts 4000 on the cursor, the second the remaining 6000 together with
// the code. Without one, the EOF and alternate duplex modes read rear packets by header, and
// otherwise all counted bytes go out at once.
int RearPageStep(CScannerManagerScannerItem* item) {
    ScanJobRecord& job = item->Job;
    GetBufferStatus& m = job.Read.Machine;
    if (m.blForwardToRear && m.dwForwardStep == 0) {
        DbgPrintf(1, " Raise Forwarded message/status (1st time) : Not send error");
        const uint32_t first = std::min(m.dwForwardOffset, m.dwRearBytes);
        DeliverRear(item, first);
        m.dwRearBytes -= first;
        m.dwForwardStep = 1;
        return 1;
    }
    if (m.blForwardToRear && m.dwForwardStep == 1) {
        DeliverRear(item, m.dwRearBytes);
        m.dwRearBytes = 0;
        m.dwForwardStep = 2;
        m.dwReadStage = 5;
        if (m.blForwardIsMessage) {
            DbgPrintf(1, " Raise forwarded message (2nd time) : set message");
            job.Read.Cursor.blHaveMessage = 1;
            job.Read.Cursor.lPendingReadMessage = m.lForwardCode;
            return 1;
        }
        DbgPrintf(1, " Raise forwarded status (2nd time) : set status");
        item->lStatusLong = m.lForwardCode;
        return 0;
    }
    if (job.blEOFDuplexMode || job.blAlternateDuplexMode)
        return ReadSidePacket(item, job.Pipes.Slot[kReadPipeRear], true);
    DeliverRear(item, m.dwRearBytes);
    m.dwRearBytes = 0;
    m.dwReadStage = 5;
    return 1;
}

// One piece of a line when both sides share the buffer: front bytes up to the line's middle, then as
// many rear bytes (they travel without headers beside the front packets). False when a pipe failed.
bool CopySharedLine(ReadScanStatus& c, uint32_t sideLine, uint8_t* out, uint32_t room, uint32_t* placed,
                    READSCAN_PARAM* p) {
    // dwSideLinePhase is the place in the double line. With 1000 bytes per side, 0 to 999 take
    // front bytes and 1000 to 1999 rear bytes.
    const bool frontPart = c.dwSideLinePhase < sideLine;
    CExtPipe* pipe = frontPart ? c.pCurrentPipe : c.pCurrentRearPipe;
    if (pipe == nullptr) return false;
    const uint32_t lineLeft = frontPart ? sideLine - c.dwSideLinePhase : 2 * sideLine - c.dwSideLinePhase;
    const uint32_t n = std::min({room, lineLeft, frontPart ? c.dwPacketRemain : c.dwRearOwed});
    if (n == 0) {
        c.dwSideLinePhase = 0;  // nothing of the rear is owed: a new line
        return true;
    }
    if (!pipe->Read(n, out)) return false;
    if (frontPart) {
        c.dwPacketRemain -= n;
        c.dwRearOwed += n;
    } else {
        c.dwRearOwed -= n;
    }
    c.dwSideLinePhase += n;
    if (c.dwSideLinePhase == 2 * sideLine) c.dwSideLinePhase = 0;
    *placed += n;
    p->dwEffectiveSize += n;
    return true;
}

// A page that ended inside a line: the rear bytes of that line are dropped, the next page starts a line.
void EndSharedPage(ReadScanStatus& c) {
    // If the page ends after 300 front bytes of a line, 300 rear bytes are owed and are read away
    // here; otherwise they would open the next page.
    if (c.dwRearOwed != 0 && c.pCurrentRearPipe != nullptr) c.pCurrentRearPipe->Read(c.dwRearOwed, nullptr);
    c.dwRearOwed = c.dwSideLinePhase = 0;
}

}  // namespace

// Runs one step of the page machine: 0 reads front packets, 1 closes the front, 4 delivers the
// rear, 5 closes the rear and returns to 0. A result of 1 lets ReadScanInternal go on, 0 ends its
// loop.
int GetImageToBufferPageScan(CScannerManagerScannerItem* item) {
    ScanJobRecord& job = item->Job;
    PageReadState& r = job.Read;
    switch (r.Machine.dwReadStage) {
        case 0:
            return ReadSidePacket(item, r.Cursor.pCurrentPipe, false);
        case 1: {
            const bool rearNext = CallerParameters(item).ScanMethod == 4 && !job.blTransferDuplexTwoSide;
            EndSide(item, rearNext ? 4 : 0);
            return 1;
        }
        case 4:
            return RearPageStep(item);
        case 5:
            EndSide(item, 0);
            return 1;
        default:
            DbgPrintf(1, "ReadScanInternal : unknown read stage %u", r.Machine.dwReadStage);
            item->lStatusLong = -ZEPH_SYSTEM_ERROR;
            return 0;
    }
}

// Handles one packet of a continuous scan. A page end takes stage 0 to 1, and the next packet goes
// to 2, or to 3 with the model feature. Image data takes 2 to 3, any other type takes it to 0, and
// the packet after stage 3 returns to 0.
int GetImageToBufferContinuousScan(CScannerManagerScannerItem* item) {
    ScanJobRecord& job = item->Job;
    PageReadState& r = job.Read;
    DbgPrintf(2, "  Continous mode, entry stage=%u", r.Machine.dwReadStage);
    CExtPipe* pipe = job.Pipes.Slot[kReadPipe];
    PipePacketHeader h;
    if (!ReadHeader(item, pipe, &h, "(Continuous)")) return 0;
    if (h.lMessageStatusLong != 0) {
        r.Cursor.blHaveMessage = 1;
        r.Cursor.lPendingReadMessage = h.lMessageStatusLong;
    }
    if (h.lStatusLong != 0) return RaiseStatus(item, pipe, h);
    // The page information moves the machine like any packet, but the block reads on past it.
    if (h.dwType == kPacketImageInfo) {
        ReadImageInformation(item, pipe, h);
    } else {
        r.Cursor.blEOPPadding = 0;
        TakeType(r, h);
    }
    uint32_t& stage = r.Machine.dwReadStage;
    switch (stage) {
        case 0:
            if (h.dwType == kPacketPageEndSession || h.dwType == kPacketPageEnd) {
                stage = 1;
                // Kept in the job because the reset functions build a fresh cursor and load its
                // status from here.
                job.bLastADFStatus = h.bADFStatus;
                pipe->DecreasePageCount();
            } else if (h.dwType != kPacketImageData && h.dwType != kPacketImageInfo) {
                DbgPrintf(1, "  [Error] Continous image to %u Packet Type", h.dwType);
            }
            break;
        case 1:
            stage = item->pScanner->GetFeature(kFeatureContinuousEndStage3) ? 3 : 2;
            break;
        case 2:
            stage = h.dwType == kPacketImageData ? 3 : 0;
            break;
        default:
            stage = 0;
            break;
    }
    if (h.dwType == kPacketSheetEnd) {
        r.blHeldSheetEnd = true;
        r.HeldSheetEnd = h;
    }
    DbgPrintf(2, "  Continous mode, exit stage=%u", stage);
    return 1;
}

// Fills the end of a block with the padding values. Type 4 with 24 bits per pixel repeats all
// three values, with 48 bits six bytes; other formats use values[0] alone. The offset in the page
// makes the pattern carry on over block borders.
void EOPPadding(CScannerManagerScannerItem* item, uint8_t* buffer, uint32_t length, const uint8_t* values,
                uint64_t pageOffset) {
    const SCANPARAMETER_VER200 caller = CallerParameters(item);
    const uint32_t type = caller.ScanMode & 0xFFFFFF;
    uint8_t pattern[6] = {values[0], values[0], values[0], values[0], values[0], values[0]};
    uint32_t period = 1;
    if (type == 4 && caller.BitsPerPixel == 24) {
        memcpy(pattern, values, 3);
        period = 3;
    } else if (type == 4 && caller.BitsPerPixel == 48) {
        // Each 16-bit sample gets its value in both bytes, so byte order does not matter: 0x80
        // becomes 0x8080.
        const uint8_t wide[6] = {values[0], values[0], values[1], values[1], values[2], values[2]};
        memcpy(pattern, wide, sizeof wide);
        period = 6;
    }
    // At page offset 1000 with period 3 the phase is 1, so the first byte written is values[1].
    uint32_t phase = static_cast<uint32_t>(pageOffset % period);
    for (uint32_t i = 0; i < length; ++i) {
        buffer[i] = pattern[phase];
        if (++phase == period) phase = 0;
    }
}

bool SidesShareCallerBuffer(const CScannerManagerScannerItem* item) {
    return item->Job.blTransferDuplexTwoSide && !item->Job.blScanRearByDuplex;
}

void ReadScanWithdrawBuffer(CScannerManagerScannerItem* item) {
    ScanJobRecord& job = item->Job;
    ReadScanStatus& c = job.Read.Cursor;
    DbgPrintf(1, "Skip pipe : Front=%p Rear=%p Size=%u", static_cast<void*>(c.pCurrentPipe),
              static_cast<void*>(c.pCurrentRearPipe), c.dwPacketRemain);
    if (c.dwPacketRemain != 0 && c.pCurrentPipe != nullptr) c.pCurrentPipe->Read(c.dwPacketRemain, nullptr);
    // The rear pipe lags the front by the owed bytes: with 600 bytes left in the packet and 200
    // owed, 800 rear bytes are dropped.
    const uint32_t rear = c.dwPacketRemain + c.dwRearOwed;
    if (rear != 0 && job.blTransferDuplexTwoSide && c.pCurrentRearPipe != nullptr)
        c.pCurrentRearPipe->Read(rear, nullptr);
    c.dwPacketRemain = c.dwRearOwed = c.dwSideLinePhase = 0;
}

namespace {

// The buffers a request writes: with both sides transferred the rear buffer, and the front one too
// unless only the rear is scanned; without a rear buffer the rear data goes into the front buffer.
struct RequestBuffers {
    uint8_t* front;
    uint8_t* rear;
};

RequestBuffers BuffersOf(const ScanJobRecord& job, const READSCAN_PARAM* p) {
    RequestBuffers b{p->pBuffer, nullptr};
    if (job.blTransferDuplexTwoSide) {
        if (job.blScanRearByDuplex) b.front = nullptr;
        b.rear = p->pBufferRear != nullptr ? p->pBufferRear : p->pBuffer;
    }
    return b;
}

}  // namespace

// Zeroes what ReadScanInternal left unwritten. With 3000 bytes placed and 4096 handed out, 1096
// bytes are cleared and dwPlacedSize becomes 4096, while dwEffectiveSize still tells the image
// bytes.
void ZeroReadScanTail(CScannerManagerScannerItem* item, READSCAN_PARAM* p, uint32_t handedOut) {
    const uint32_t end = std::min(handedOut, p->dwBufferSize);
    if (p->dwPlacedSize >= end) return;
    const RequestBuffers b = BuffersOf(item->Job, p);
    const uint32_t from = p->dwPlacedSize;
    if (b.front != nullptr) memset(b.front + from, 0, end - from);
    if (b.rear != nullptr && b.rear != b.front) memset(b.rear + from, 0, end - from);
    p->dwPlacedSize = end;
}

// Fills one request and reports through p: dwEffectiveSize counts image bytes, dwPlacedSize also
// padding. The result is 0 for an error but also for a message, and data may have been placed in
// both cases.
unsigned ReadScanInternal(CScannerManagerScannerItem* item, READSCAN_PARAM* p) {
    ScanJobRecord& job = item->Job;
    PageReadState& r = job.Read;
    ReadScanStatus& c = r.Cursor;
    DbgPrintf(2, "ReadScanInternal : ->dwBufferSize = %u", p->dwBufferSize);
    p->dwEffectiveSize = p->dwPlacedSize = p->blEOP = p->blEOF = p->blEOS = 0;
    p->lStatusLong = p->lMessageLong = 0;
    r.blFirstRead = true;

    const RequestBuffers buffers = BuffersOf(job, p);
    uint8_t* front = buffers.front;
    uint8_t* rear = buffers.rear;
    // Both sides into the one buffer, line by line.
    const bool shared = front != nullptr && rear == front;
    // At least 1, since with 0 the phase test below would hold on each turn and the loop would not
    // get past it.
    const uint32_t sideLine = std::max<uint32_t>(CallerParameters(item).BytesPerLine, 1);
    const uint32_t size = p->dwBufferSize;
    const uint64_t position = r.qwPagePosition;
    r.qwPagePosition += size;
    // The rest of the block from `from` gets the padding values; zeros are left to the delivery,
    // which knows how much of the block it hands out.
    auto pad = [&](uint32_t from) {
        if (from >= size) return;
        const uint8_t* frontValues = item->byPaddingValue + (job.Read.blScanFromMemory ? 3 : 0);
        if (front != nullptr) EOPPadding(item, front + from, size - from, frontValues, position + from);
        if (rear != nullptr && rear != front)
            EOPPadding(item, rear + from, size - from, item->byPaddingValue + 3, position + from);
    };

    const SCANPARAMETER_VER200 caller = CallerParameters(item);
    // For these methods a clear bit 0 ends reading: the call succeeds with 0 bytes placed, before
    // the pending status is looked at.
    if (AdfMethod(caller.ScanMethod) && (c.bCurrentADFStatus & 1) == 0) {
        DbgPrintf(2, "ReadScanInternal : Do useless data padding to AP buffer size = %u", size);
        return 1;
    }
    if (item->lStatusLong != 0) return 0;

    unsigned ret = 1;
    uint32_t placed = 0;
    while (placed < size) {
        if (c.blEOPPadding) {
            DbgPrintf(2, "ReadScanInternal : EOP padding to AP buffer size = %u", size - placed);
            pad(placed);
            placed = size;
            break;
        }
        // The rear half of a line may be due when the front packet is already used up, so the
        // phase is tested besides the remainder.
        if (shared && (c.dwSideLinePhase >= sideLine || c.dwPacketRemain != 0)) {
            if (!CopySharedLine(c, sideLine, front + placed, size - placed, &placed, p)) {
                item->lStatusLong = -ZEPH_ALLOCATE_MEMORY_FAILED;
                ret = 0;
                break;
            }
            continue;
        }
        if (c.dwPacketRemain != 0) {
            if (c.pCurrentPipe == nullptr) {
                item->lStatusLong = -ZEPH_SYSTEM_ERROR;
                ret = 0;
                break;
            }
            const uint32_t n = std::min(size - placed, c.dwPacketRemain);
            DbgPrintf(2, "ReadScanInternal : Copy from pipe to AP buffer size = %u", n);
            bool ok = c.pCurrentPipe->Read(n, front != nullptr ? front + placed : nullptr);
            // The rear pipe gives as many bytes as the front for each piece, and dwEffectiveSize
            // counts them once; CopySharedLine counts both sides.
            if (ok && c.pCurrentRearPipe != nullptr)
                ok = c.pCurrentRearPipe->Read(n, rear != nullptr ? rear + placed : nullptr);
            if (!ok) {
                item->lStatusLong = -ZEPH_ALLOCATE_MEMORY_FAILED;
                ret = 0;
                break;
            }
            c.dwPacketRemain -= n;
            placed += n;
            p->dwEffectiveSize += n;
            continue;
        }
        DbgPrintf(2, "=>GetImageToBuffer");
        const int step =
            job.blContinuousScan ? GetImageToBufferContinuousScan(item) : GetImageToBufferPageScan(item);
        DbgPrintf(2, "<=GetImageToBuffer Ret=%d", step);
        if (step != 1) {
            ret = 0;
            break;
        }
        // When the packet before was not image data, the block ends here; a payload just announced
        // stays in dwPacketRemain for the next call.
        if (c.dwLastEndType != kPacketImageData) break;
        bool ended = true;
        switch (c.dwEndType) {
            case kPacketImageData:
                ended = false;
                break;
            case kPacketPageEndEOF:
                p->blEOF = 1;
                break;
            case kPacketPageEndSession:
                p->blEOS = 1;
                break;
            case kPacketPageEnd:
                p->blEOP = 1;
                break;
            default:
                break;
        }
        if (!ended) continue;
        if (shared) EndSharedPage(c);
        if (c.dwEndType > kPacketPageEnd) break;
        if (job.blContinuousScan || job.blVariableLength) break;
        // Pages of fixed length are filled up: a 4096-byte block whose data ended at 3000 gets
        // 1096 bytes of padding on the next turn of the loop.
        c.blEOPPadding = 1;
    }
    if (c.blNotEnoughData) {
        DbgPrintf(2, "Not enought data!!");
        c.blNotEnoughData = 0;
        ret = 1;
    }
    p->dwPlacedSize = placed;
    // Moves the message out of the cursor so it is reported once. Coming after the check above, it
    // makes the result 0 even when the pipe merely ran empty.
    if (c.blHaveMessage) {
        DbgPrintf(1, "ReadScanInternal : Have Message = %d", c.lPendingReadMessage);
        c.blHaveMessage = 0;
        item->lMessageStatusLong = p->lMessageLong = c.lPendingReadMessage;
        c.lPendingReadMessage = 0;
        ret = 0;
    }
    p->lStatusLong = item->lStatusLong;
    DbgPrintf(2, "ReadScanInternal : ->dwEffectiveSize = %u", p->dwEffectiveSize);
    DbgPrintf(2, "ReadScanInternal : ->blEOP = %u, blEOF = %u, blEOS = %u, status = %d, message = %d",
              p->blEOP, p->blEOF, p->blEOS, p->lStatusLong, p->lMessageLong);
    return ret;
}

// Copies the pipe slots, so the pipes must exist. The rear pipe is set only when both sides are
// transferred together, which makes ReadScanInternal read the two in parallel.
void ResetFrontPageReadState(CScannerManagerScannerItem* item) {
    ScanJobRecord& job = item->Job;
    PageReadState& r = job.Read;
    r.Cursor = ReadScanStatus{};
    r.Machine = GetBufferStatus{};
    r.Cursor.bCurrentADFStatus = job.bLastADFStatus;
    r.Cursor.pCurrentPipe = job.Pipes.Slot[kReadPipe];
    r.Cursor.pCurrentRearPipe = job.blTransferDuplexTwoSide ? job.Pipes.Slot[kReadPipeRear] : nullptr;
    r.qwPagePosition = 0;
}

// Replaces the cursor but keeps the machine: dwRearBytes and a forwarded code were gathered from
// the front page, and RearPageStep still needs them. For a rear page without headers, DeliverRear
// sets the pipe later.
void ResetRearPageReadState(CScannerManagerScannerItem* item) {
    ScanJobRecord& job = item->Job;
    PageReadState& r = job.Read;
    r.Cursor = ReadScanStatus{};
    r.Cursor.bCurrentADFStatus = job.bLastADFStatus;
    // A rear page with packets of its own is read from the rear pipe like a front page.
    if (job.blEOFDuplexMode || job.blAlternateDuplexMode)
        r.Cursor.pCurrentPipe = job.Pipes.Slot[kReadPipeRear];
    r.Machine.dwReadStage = 4;
    r.qwPagePosition = 0;
}

void ResetContinuousReadState(CScannerManagerScannerItem* item) {
    DbgPrintf(1, "Continuous scan reset variables");
    ResetFrontPageReadState(item);
}
