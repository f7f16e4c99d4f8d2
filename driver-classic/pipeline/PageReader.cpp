// Page reading: the caller's read calls take the page's packets out of the read pipe(s), copy the
// image bytes into the caller's buffer, mark page starts and ends in bStatus[0] (0x84 start, 0x82
// end, 0x01 more follows), pad the rest of a page that ended with the padding colour, and hand
// device messages over without failing the data.
#include <algorithm>
#include <cstring>

#include "driver-classic/device/Scanner.h"
#include "driver-classic/job/JobState.h"
#include "driver-classic/job/StatusWords.h"
#include "driver-classic/job/StoredSettings.h"
#include "driver-classic/pipeline/IoPacket.h"
#include "driver-classic/pipeline/ScanPipeline.h"
#include "driver/log/dbg.h"
#include "driver/pipes/CExtPipe.h"

namespace classic {

namespace {

// Serves each read request by looping over one shared state, gRead, which outlives the call: it
// copies what is left of the current image packet, and takes the next header only when nothing is
// left. The two packet takers, one for page mode and one for continuous mode, update the packet
// type and the remaining byte count, and ReadPage finds page starts and ends by comparing the
// previous type with the current one. Side packets are consumed on the way. Each payload must be
// read or discarded in full before the next header, or the pipe loses step.
constexpr uint32_t kJpegInfoSize = 140;

// Fills `length` bytes with the padding colour of the caller's mode; a remainder shorter than one
// pixel or group is left as it was.
void EOPPadding(uint8_t* d, uint32_t length, const uint8_t* colour) {
    // The pattern restarts at `d`, so the colours line up only when `d` lies on a pixel or group
    // boundary. With 24-bit colour and a length of 10, groups go to offsets 0, 3 and 6 and the
    // tenth byte is left alone.
    const SCANPARAMETER& p = gSaveScanParameter;
    const auto groups = [&](const uint8_t* pattern, uint32_t size) {
        for (uint32_t i = 0; i + size <= length; i += size) memcpy(d + i, pattern, size);
    };
    if (p.ScanMode == 2 && p.BitsPerPixel == 16) {
        const uint8_t g[2] = {colour[0], 0};
        groups(g, 2);
    } else if ((p.ScanMode == 3 || p.ScanMode == 4) && p.BitsPerPixel == 24) {
        groups(colour, 3);
    } else if ((p.ScanMode == 3 || p.ScanMode == 4) && p.BitsPerPixel == 48) {
        const uint8_t g[6] = {colour[0], 0, colour[1], 0, colour[2], 0};
        groups(g, 6);
    } else if (p.ScanMode == 6) {
        // One group here is six bytes: the first colour value four times, then the second and the
        // third once each.
        const uint8_t g[6] = {colour[0], colour[0], colour[0], colour[0], colour[1], colour[2]};
        groups(g, 6);
    } else {
        memset(d, colour[0], length);
    }
}

// True when the rear side has to follow the front as a page of its own. Page mode then counts the
// front's bytes and goes through stages 4 and 5 to fetch as many from the rear pipe.
bool IsMethod4() {
    return gNewScanParameter.ScanMethod == 4 && !gJob.blTransferDuplexTwoSide;
}

// A JPEG information packet: width, height and size of the page, then the luminance and chrominance
// tables; a payload shorter than that leaves the rest as it was, a longer one is discarded past it.
void ReadJpegInfo(CExtPipe* pipe, uint32_t size) {
    uint8_t info[kJpegInfoSize];
    // The payload may be any length: 200 bytes give 140 taken and 60 discarded, while 100 bytes
    // update the three sizes but not the tables, which are replaced only as a complete pair.
    const uint32_t taken = std::min<uint32_t>(size, sizeof info);
    if (taken != 0 && !pipe->Read(taken, info)) return;
    if (size > taken) pipe->Read(size - taken, nullptr);
    if (taken < 12) return;
    uint32_t values[3];
    memcpy(values, info, sizeof values);
    gRead.dwJPEGWidth = values[0];
    gRead.dwJPEGHeight = values[1];
    gRead.dwJPEGSize = values[2];
    if (taken == sizeof info) {
        memcpy(bDQT_Y, info + 12, kDqtSize);
        memcpy(bDQT_C, info + 12 + kDqtSize, kDqtSize);
    }
    DbgPrintf(1, " JPEG information width=%d height=%d size=%d", values[0], values[1], values[2]);
}

bool CallerJpegMode() {
    const uint8_t m = gSaveScanParameter.ScanMode;
    return m >= 7 && m <= 11;
}

// Takes the next packet (page mode); false with a status in the status words.
bool GetImageToBufferPageScan() {
    ReadSide& r = gRead;
    // Saved before anything can return, so a packet that leaves the current type alone, or a
    // failure, yields two equal types and ReadPage marks neither a start nor an end.
    r.dwPreviousType = r.dwCurrentType;
    switch (r.dwStage) {
        case 0: {
            IoPacketHeader h;
            if (!ReadIoPacketHeader(r.pFrontPipe, &h)) {
                SetStatusWords(HV_SYSTEM_ERROR, ZEPH_SYSTEM_ERROR);
                return false;
            }
            DbgPrintf(1, " Get Packet type=%d size=%d ADF=%d status=%d message=%d", h.type, h.size,
                      h.bADFStatus, h.dwStatusLong, h.dwMessageStatusLong);
            // Stored before the status check, so a message arriving together with a failing status
            // is still handed over at the end of ReadPage.
            if (h.dwMessageStatusLong != 0) {
                r.blHasMessage = true;
                r.dwMessage = h.dwMessageStatus;
                r.dwMessageLong = h.dwMessageStatusLong;
            }
            if (h.dwStatusLong != 0) {
                SetStatusWords(h.dwStatus, h.dwStatusLong);
                return false;
            }
            if (h.type == kPacketMicr) {
                ReadMicrPacket(r.pFrontPipe, h.size);
                r.dwRemainingBytes = 0;
                return true;
            }
            if (h.type == kPacketJpegInfo) {
                ReadJpegInfo(r.pFrontPipe, h.size);
                r.dwRemainingBytes = 0;
                return true;
            }
            if (h.type == kPacketEndOfSheet) {
                // A sheet that ended without a page end: the page is over.
                r.dwCurrentType = 1;
                r.blEndOfPage = true;
                return true;
            }
            // Adds up the front's image bytes, since the rear is later read as one run without
            // headers: three packets of 1000 bytes make a rear run of 3000.
            if (IsMethod4() && h.type == kPacketImage) r.dwRearBytes += h.size;
            r.dwCurrentType = h.type;
            r.dwRemainingBytes = h.type == kPacketImage ? h.size : 0;
            r.bADFStatus = h.bADFStatus;
            if (h.type == kPacketEndOfPage) {
                r.pFrontPipe->DecreasePageCount();
                r.dwStage = 1;
            }
            return true;
        }
        case 1:
        case 5:
            r.dwRemainingBytes = 0;
            // Forces the 0 to 1 change that ReadPage takes as a page end, whatever type came
            // before.
            r.dwPreviousType = 0;
            r.dwCurrentType = 1;
            r.blEndOfPage = true;
            r.dwStage = r.dwStage == 1 && IsMethod4() ? 4 : 0;
            return true;
        case 4:
            // From here the rear pipe stands in for the front one, so ReadPage's ordinary copy
            // branch delivers the rear image. The count is moved to dwRemainingBytes and cleared,
            // ready for the next page.
            r.pFrontPipe = gPipes.pReadPipeRear;
            r.dwCurrentType = 0;
            r.dwRemainingBytes = r.dwRearBytes;
            r.dwRearBytes = 0;
            r.dwStage = 5;
            return true;
        default:
            r.dwStage = 0;
            return true;
    }
}

// Takes the next packet of the stream (continuous mode): every header is read; a page end takes one
// page off the pipe's count whatever the stage (the stages only follow the device's page marks).
bool GetImageToBufferContinuousScan() {
    ReadSide& r = gRead;
    r.dwPreviousType = r.dwCurrentType;
    DbgPrintf(1, "  Continous mode, entry stage=%d", r.dwStage);
    IoPacketHeader h;
    if (!ReadIoPacketHeader(r.pFrontPipe, &h)) {
        SetStatusWords(HV_SYSTEM_ERROR, ZEPH_SYSTEM_ERROR);
        return false;
    }
    DbgPrintf(1, " Get Packet type=%d size=%d ADF=%d status=%d message=%d", h.type, h.size, h.bADFStatus,
              h.dwStatusLong, h.dwMessageStatusLong);
    if (h.dwMessageStatusLong != 0) {
        r.blHasMessage = true;
        r.dwMessage = h.dwMessageStatus;
        r.dwMessageLong = h.dwMessageStatusLong;
    }
    if (h.dwStatusLong != 0) {
        SetStatusWords(h.dwStatus, h.dwStatusLong);
        return false;
    }
    r.blEndOfPage = false;
    r.dwRemainingBytes = h.type == kPacketImage ? h.size : 0;
    r.dwCurrentType = h.type;
    r.bADFStatus = h.bADFStatus;
    switch (h.type) {
        case kPacketImage:
            break;
        case kPacketEndOfPage:
            // Kept for the next page start, where ReadPage puts its lowest bit into bStatus[0].
            bLastADFStatus = h.bADFStatus;
            r.pFrontPipe->DecreasePageCount();
            break;
        case kPacketJpegInfo:
            ReadJpegInfo(r.pFrontPipe, h.size);
            r.dwRemainingBytes = 0;
            // Restoring the type hides this packet from the page marks: an information packet
            // between a page end and the next image must not break the 1 to 0 change.
            r.dwCurrentType = r.dwPreviousType;
            break;
        case kPacketMicr:
            ReadMicrPacket(r.pFrontPipe, h.size);
            r.dwCurrentType = r.dwPreviousType;
            break;
        default:
            DbgPrintf(1, "  [Error] Continous image to %d Packet Type", h.type);
            // The payload is dropped unread so that the next read starts at a header.
            r.pFrontPipe->Read(h.size, nullptr);
            r.dwCurrentType = r.dwPreviousType;
    }
    // With ModelHas(13) false, a page end sets stage 1, the packet after it stage 2, an image then
    // stage 3, and the following packet returns to 0.
    switch (r.dwStage) {
        case 0:
            if (h.type == kPacketEndOfPage) r.dwStage = 1;
            break;
        case 1:
            r.dwStage = ModelHas(13) ? 3 : 2;
            break;
        case 2:
            r.dwStage = h.type == kPacketImage ? 3 : 0;
            break;
        default:
            r.dwStage = 0;
    }
    DbgPrintf(1, "  Continous mode, exit stage=%d", r.dwStage);
    return true;
}

}  // namespace

// The buffer starts zeroed, so a short packet leaves zeros in the fields and characters it does
// not reach; anything beyond the buffer is discarded.
void ReadMicrPacket(CExtPipe* pipe, uint32_t size) {
    uint8_t payload[sizeof(T_MICR_DATA) + kMicrCharacters] = {};
    const uint32_t taken = std::min<uint32_t>(size, sizeof payload);
    pipe->Read(taken, payload);
    if (size > taken) pipe->Read(size - taken, nullptr);
    memcpy(&PageMicrData, payload, sizeof PageMicrData);
    // A pointer value carried in a packet means nothing to the receiver, so it is cleared after
    // the copy; the characters themselves go to bMicrDataBuffer.
    PageMicrData.pMicrData = nullptr;
    memcpy(bMicrDataBuffer, payload + sizeof(T_MICR_DATA), kMicrCharacters);
    DbgPrintf(1, "AP get micr data ");
    DbgPrintf(1, "RecordNo=%d", static_cast<int>(PageMicrData.RecordNo));
    DbgPrintf(1, "FontType=%d", static_cast<int>(PageMicrData.FontType));
}

// Discards the unread rest of the current image packet, by the same amount on both pipes, so that
// the front pipe stands at a header again and the sides stay in step.
void ReadScanWithdrawBuffer() {
    if (gRead.dwRemainingBytes > 0 && gRead.pFrontPipe != nullptr) {
        DbgPrintf(1, "Skip pipe : Front=%p Rear=%p Size=%d", static_cast<void*>(gRead.pFrontPipe),
                  static_cast<void*>(gRead.pRearPipe), gRead.dwRemainingBytes);
        if (gRead.pRearPipe != nullptr) gRead.pRearPipe->Read(gRead.dwRemainingBytes, nullptr);
        gRead.pFrontPipe->Read(gRead.dwRemainingBytes, nullptr);
    }
    gRead.dwRemainingBytes = 0;
}

namespace {

// Where a read puts each side: the front into pBuffer; in two-side transfer the rear into pBufferRear
// (into pBuffer when that is null, the front then written over it); a rear-only job writes no front
// and puts the rear into pBuffer.
struct Targets {
    uint8_t* front = nullptr;
    uint8_t* rear = nullptr;
    // A side left null is not delivered, but ReadPage still reads its bytes from the pipe and
    // drops them, which keeps both pipes level.
    explicit Targets(const IO_STATUS2& s) {
        const bool rearOnly = gJob.blScanRearByDuplex;
        front = rearOnly ? nullptr : s.pBuffer;
        if (gJob.blTransferDuplexTwoSide)
            rear = rearOnly || s.pBufferRear == nullptr ? s.pBuffer : s.pBufferRear;
    }
    // Zeroes `n` bytes of every target from `at`.
    void Zero(uint32_t at, uint32_t n) const {
        if (rear != nullptr) memset(rear + at, 0, n);
        if (front != nullptr) memset(front + at, 0, n);
    }
};

}  // namespace

// Fills the whole of dwBufferSize whether the data suffices or not, with image bytes, padding
// colour or zeros. A false return can mean a failure or just a waiting message; the status words
// tell which.
bool ReadPage(IO_STATUS2* s) {
    ReadSide& r = gRead;
    memset(s->bStatus, 0, sizeof s->bStatus);
    const Targets to(*s);
    const uint32_t want = s->dwBufferSize;
    const uint8_t m = gSaveScanParameter.ScanMethod;
    // An earlier failure sticks: until dwStatusLong is reset, each call returns zeros and touches
    // no pipe.
    if (dwStatusLong != 0) {
        if (want != 0) to.Zero(0, want);
        s->dwReturnSize = 0;
        return false;
    }
    if (want == 0) return true;
    if (r.pFrontPipe == nullptr) {
        // No page was started.
        to.Zero(0, want);
        s->dwReturnSize = 0;
        SetStatusWords(HV_PARAMETER_CHECK_ERROR, ZEPH_PARAMETER_CHECK_ERROR);
        return false;
    }
    // For these methods a clear lowest ADF bit means nothing more is to come, so the buffer is
    // zeroed instead of waiting on the pipe. The end-of-page test in the loop still goes first.
    bool zeroFill = (m == 1 || m == 4 || m == 5) && (r.bADFStatus & 1) == 0;
    const bool continuous = gJob.blContinuousScan;
    const bool callback = s->status_func != nullptr && (s->dwFlags & 0x80000000u);
    uint32_t total = 0, zeroed = 0, pageOffset = 0, pageSize = 0;
    bool ok = true;
    // bPaddingValues holds two colours of three bytes, front then rear; a read from memory pads
    // pBuffer with the second.
    const uint8_t* frontColour = bPaddingValues + (r.blScanFromMemory ? 3 : 0);
    const uint8_t* rearColour = bPaddingValues + 3;
    // Each pass fills, copies or takes one packet, and a packet pass adds nothing to the total.
    // For 1000 bytes with 600 left and a next packet of 800, it copies 600, takes the header,
    // copies 400 and leaves 400 in dwRemainingBytes for the next call.
    while (total < want) {
        const uint32_t left = want - total;
        uint32_t step = 0;
        if (r.blEndOfPage) {
            DbgPrintf(1, "ReadScanEx2 : EOP padding to AP buffer size = %d", left);
            if (to.rear != nullptr) EOPPadding(to.rear + total, left, rearColour);
            if (to.front != nullptr) EOPPadding(to.front + total, left, frontColour);
            step = left;
        } else if (zeroFill) {
            DbgPrintf(1, "ReadScanEx2 : Do useless data padding to AP buffer size = %d", left);
            to.Zero(total, left);
            // Zeros are counted apart because dwReturnSize leaves them out, whereas padding in the
            // page's colour counts as returned data.
            zeroed += left;
            step = left;
        } else if (r.dwRemainingBytes > 0) {
            step = std::min(r.dwRemainingBytes, left);
            DbgPrintf(1, "ReadScanEx2 : Copy from pipe to AP buffer size = %d", step);
            // The rear first, so that a shared buffer ends holding the front.
            const bool rearRead = r.pRearPipe == nullptr ||
                                  r.pRearPipe->Read(step, to.rear != nullptr ? to.rear + total : nullptr);
            if (!rearRead || !r.pFrontPipe->Read(step, to.front != nullptr ? to.front + total : nullptr)) {
                ok = false;
                SetStatusWords(HV_SYSTEM_ERROR, ZEPH_SYSTEM_ERROR);
                break;
            }
            r.dwRemainingBytes -= step;
            pageSize += step;
        } else {
            DbgPrintf(1, "=>GetImageToBuffer");
            ok = continuous ? GetImageToBufferContinuousScan() : GetImageToBufferPageScan();
            DbgPrintf(1, "<=GetImageToBuffer Ret=%d", ok);
            if (r.dwPreviousType == 1 && r.dwCurrentType == 0) {
                s->bStatus[0] |= 0x84 | (bLastADFStatus & 1);
                pageOffset = total;
                pageSize = 0;
                // With this flag a new page may not share the buffer with earlier data: the rest
                // is zeroed, and the new page's bytes stay in the pipe for the next call.
                if (continuous && (s->dwFlags & 0x20000000u) && total > 0) zeroFill = true;
            } else if (r.dwPreviousType == 0 && r.dwCurrentType == 1) {
                s->bStatus[0] |= 0x82;
                // With the sides delivered one after the other, another side may follow. In
                // continuous mode the ADF bit below has the last word and can clear this again.
                if (gJob.blDuplex && !gJob.blTransferDuplexTwoSide && !r.blScanFromMemory)
                    s->bStatus[0] |= 0x01;
                if (CallerJpegMode()) s->dwResultLength = r.dwJPEGHeight;
                if (!continuous) {
                    r.blEndOfPage = true;
                } else if (r.bADFStatus & 1) {
                    s->bStatus[0] |= 0x01;
                    zeroFill = (s->dwFlags & 0x40000000u) != 0;
                } else {
                    s->bStatus[0] &= static_cast<uint8_t>(~0x01u);
                    zeroFill = true;
                }
            }
            if (!ok) break;
        }
        total += step;
        if (step != 0 && callback) s->status_func(total);
    }
    // This fill is not added to the total, so dwReturnSize covers only what was delivered before
    // the failure.
    if (!ok && total < want) {
        DbgPrintf(1, "ReadScanEx2 : Do useless data padding to AP buffer size = %d", want - total);
        to.Zero(total, want - total);
    }
    // If the last page ends after 3000 of 8000 bytes in continuous mode, the other 5000 are zeros:
    // total is 8000, zeroed 5000 and the result 3000.
    s->dwReturnSize = total - zeroed;
    // Describes the last page begun in this buffer, or the one carried on from the previous call
    // at offset 0. Only bytes from the pipe count, and with none the caller's fields stay as they
    // were.
    if ((s->dwFlags & 0x10000000u) && pageSize != 0) {
        s->dwEffectiveOffset = pageOffset;
        s->dwEffectiveSize = pageSize;
    }
    if (continuous && (s->bStatus[0] & 0x02)) gScanning.SetPage(gScanning.Page() + 1);
    // The buffer, sizes and bStatus are already complete here, so the data is valid despite the
    // false return. Clearing the flag reports the message once, and the next call carries on
    // because dwStatusLong is not set by it.
    if (r.blHasMessage) {
        DbgPrintf(1, "ReadScanEx2 : Have Message = %d", r.dwMessage);
        dwMessageStatus = r.dwMessage;
        dwMessageStatusLong = r.dwMessageLong;
        r.blHasMessage = false;
        return false;
    }
    DbgPrintf(1, "ReadScanEx2 : pStatus->dwReturnsize = %d", s->dwReturnSize);
    DbgPrintf(1, "ReadScanEx2 : pStatus->bStatus[0] = %X", s->bStatus[0]);
    DbgPrintf(1, "ReadScanEx2 : pStatus->dwJPEGResultLength = %X", s->dwResultLength);
    return ok;
}

}  // namespace classic
