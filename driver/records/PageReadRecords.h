// The caller side's state of a scan job: the read cursor over the read pipes, the page machine and
// the description of the last delivered page.
#pragma once

#include <cstdint>

#include "driver/records/PipePacketRecords.h"

class CExtPipe;

// One read request of the page delivery; the results are written back.
struct READSCAN_PARAM {
    uint8_t* pBuffer;      // front buffer
    uint8_t* pBufferRear;  // rear buffer, may be null
    uint32_t dwBufferSize;
    uint32_t dwEffectiveSize;  // image bytes taken from the pipes
    uint32_t dwPlacedSize;     // bytes written from the block's start: image bytes and padding
    uint32_t blEOP;
    uint32_t blEOF;
    uint32_t blEOS;
    int32_t lStatusLong;
    int32_t lMessageLong;
};

// The read cursor.
struct ReadScanStatus {
    uint32_t dwPacketRemain;  // bytes of the current image packet still in the pipe
    CExtPipe* pCurrentPipe;
    CExtPipe* pCurrentRearPipe;  // only while both sides are read together
    uint8_t bCurrentADFStatus;
    uint32_t blEOPPadding;  // the page has ended: the rest of it is padding
    uint32_t blHaveMessage;
    int32_t lPendingReadMessage;
    uint32_t blNotEnoughData;  // a non-blocking header read found the pipe empty
    uint32_t dwLastEndType;
    uint32_t dwEndType;
    // Both sides in one buffer: rear bytes of the packets read so far still to be copied, and the
    // place in the current line (front line bytes, then the rear line bytes).
    uint32_t dwRearOwed;
    uint32_t dwSideLinePhase;
};

// The page machine.
struct GetBufferStatus {
    uint32_t dwReadStage;
    uint32_t dwPacketSize;
    uint32_t dwRearBytes;  // rear bytes that came in while the front page was read
    uint32_t blForwardToRear;
    uint32_t blForwardIsMessage;
    uint32_t dwForwardOffset;
    int32_t lForwardCode;
    uint32_t dwForwardStep;
};

// What HVRequestImageInfo reports of the last page.
struct PageDescription {
    uint32_t Width;   // pixels
    uint32_t Height;  // lines
    uint32_t ImageSize;
    uint32_t BytesPerLine;
    uint32_t ScanModeBits;  // one of the PipeScanModeBit values
    uint16_t JpegRestartInterval;
};

// Caller-side state of the job record.
struct PageReadState {
    ReadScanStatus Cursor;
    GetBufferStatus Machine;
    uint64_t qwPagePosition;      // bytes placed in the page's buffers so far (padding phase)
    uint32_t dwRequestBlockSize;  // 0: the delivery takes the page as it comes
    bool blFirstRead;             // the next header read of this call may block
    // End-of-file carry-over: a fixed-length page cut short by an end of file.
    bool blEOFCarry;
    uint32_t dwEOFCarryLines;
    uint32_t dwEOFLastLines;
    PageDescription LastPage;
    uint8_t byQuantLuma[64];  // from the last image-information packet
    uint8_t byQuantChroma[64];
    // Page end of a sheet: the rear page follows, and a front-side multiple feed travels to it.
    uint32_t blScanFromMemory;
    uint32_t blStopScanForwardDuplexCode;
    uint32_t blStopScanForwardDuplexMessage;
    int32_t dwStopScanForwardDuplexCodeLong;
    uint32_t blStopScanHasMessage;  // the page stop reports lMessageStatusLong as its result
    // A sheet end that the buffer reader met before the page end; the page end takes it first.
    bool blHeldSheetEnd;
    PipePacketHeader HeldSheetEnd;
    char szAPRawFileNameFront[256];  // page dumps above debug level 2
    char szAPRawFileNameRear[256];
    bool blJobFinishedSeen;  // a sheet end with the job-finished byte reached the caller side
    bool blDeliveryError;    // a status ended the last delivery
};

// No page of the job continues one that an end of file cut short.
inline void ClearEOFCarry(PageReadState& r) {
    r.blEOFCarry = false;
    r.dwEOFCarryLines = r.dwEOFLastLines = 0;
}
