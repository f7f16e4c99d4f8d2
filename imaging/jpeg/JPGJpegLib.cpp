/*
 * Keeps decoded-header states in a table of numbered slots so that a caller can decode one JPEG
 * stream over several calls while holding a small integer id. LMJPGWriteJFIF parses the stream,
 * reports its geometry and, unless asked for information alone, binds the state to a free id.
 * LMJPGJpegDecoderStrip then looks the state up, checks the band and decodes it, and releases the
 * id on an error or once the last image line is reached. LMJPGResetJpeg ends a stream early. The
 * remaining functions read EXIF text without an id and map codec results to the library's return
 * and status codes.
 */
#include "jpeg/JPGJpegLib.h"

#include <algorithm>

#include "core/debug.h"
#include "include/Lumetra.h"
#include "jpeg/JPGCommon.h"
#include "jpeg/JPGDecoder.h"

namespace {

// Passes over the id table before jpgAssignImageId gives up with JPGMsg_Busy.
constexpr int kAssignScans = 1000;

// Process-wide, unlocked: callers serialise assignment and release.
JpgCodecState* jpegId[kJpgMaxImageId + 1] = {};
// In-use flags, 0 meaning free. They are separate from jpegId because an id is taken before its
// state is bound, so a null pointer there does not mean the slot is free.
int32_t pnJpegId[kJpgMaxImageId + 1] = {};

// The reset needs the block still allocated, so it comes before the free. Null is accepted, which
// lets callers pass empty slots or a pointer they have already handed over.
void FreeState(JpgCodecState* state) {
    if (state == nullptr) return;
    jpgResetJpeg(state);
    jpgFree(state);
}

// Destinations for FillOutputs, any of which may be null. They are initialised by position, so the
// member order must match the brace lists in LMJPGWriteJFIF and LMJPGGetJFIFInfo.
struct HeaderOutputs {
    uint64_t* bitsPerPixel;
    uint64_t* width;
    uint64_t* height;
    uint64_t* xResolution;
    uint64_t* yResolution;
    uint64_t* mcuCount;
    uint64_t* stripCount;
    uint64_t* stripMcuCount;
    uint64_t* mcuWidth;
    uint64_t* mcuHeight;
};

// Skips a null destination. A negative value becomes 0, since a plain cast would turn -1 into
// 18446744073709551615.
void Put(uint64_t* out, int64_t value) {
    if (out != nullptr) *out = value < 0 ? 0 : static_cast<uint64_t>(value);
}

// Needs a state whose header was read successfully, because the MCU sizes are used as divisors.
void FillOutputs(const JpgCodecState* s, const HeaderOutputs& o) {
    Put(o.bitsPerPixel, static_cast<int64_t>(s->precision) * s->componentCount);
    Put(o.width, s->width);
    Put(o.height, s->height);
    Put(o.xResolution, s->xResolution);
    Put(o.yResolution, s->yResolution);
    // Rounds up so that a partly filled MCU at the right or bottom edge counts. With 16 by 16
    // MCUs, a 100 by 50 image gives (100 + 15) / 16 = 7 across and (50 + 15) / 16 = 4 down, so 28
    // MCUs.
    const int64_t across = (static_cast<int64_t>(s->width) + s->mcuWidth - 1) / s->mcuWidth;
    const int64_t down = (static_cast<int64_t>(s->height) + s->mcuHeight - 1) / s->mcuHeight;
    Put(o.mcuCount, across * down);
    Put(o.stripCount, s->segmentCount);
    Put(o.stripMcuCount, s->restartInterval);
    Put(o.mcuWidth, s->mcuWidth);
    Put(o.mcuHeight, s->mcuHeight);
}

// Passes the result through unchanged, so a return statement can log it on the way out.
int Out(int result) {
    MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

}  // namespace

// Ids outside 1 to 64, including the 0 left after a release, give null. The table keeps ownership
// of the returned state.
JpgCodecState* jpgStateOfId(int32_t id) {
    return id >= 1 && id <= kJpgMaxImageId ? jpegId[id] : nullptr;
}

// Stores just the pointer: the in-use flag is not set and a state already in the slot is not
// freed. The id must therefore come from jpgAssignImageId first, or a later assignment could hand
// out the same slot and free this state.
void jpgBindState(int32_t id, JpgCodecState* state) {
    if (id >= 1 && id <= kJpgMaxImageId) jpegId[id] = state;
}

void jpgDecoderRun() {}
void jpgDecoderStop() {}
void jpgEncoderRun() {}
void jpgEncoderStop() {}

int LMJPGResetJpeg(int32_t* pnJPGImageId) {
    MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s In: pnJPGImageId=%p\n", LM_HERE,
         static_cast<void*>(pnJPGImageId));
    if (pnJPGImageId == nullptr) {
        MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s Message: null image Id pointer.\n", LM_HERE);
        return Out(JPGMsg_Ok);
    }
    const int32_t id = *pnJPGImageId;
    for (int i = 0; i <= kJpgMaxImageId; ++i) {
        // An id of -1 matches every slot, while one outside the table, such as 70, matches none.
        // Slot 0 is never assigned, so releasing an id that is already 0 does no harm.
        if (id != -1 && id != i) continue;
        FreeState(jpegId[i]);
        jpegId[i] = nullptr;
        pnJpegId[i] = 0;
    }
    *pnJPGImageId = 0;
    return Out(JPGMsg_Ok);
}

// Releases whatever id the caller's variable holds before taking the lowest free one, so the
// variable must be initialised: a stale number would end another stream, and -1 would end all of
// them.
int jpgAssignImageId(int32_t* pnJPGImageId) {
    if (pnJPGImageId == nullptr) return JPGMsg_BadParameter;
    LMJPGResetJpeg(pnJPGImageId);
    for (int scan = 0; scan < kAssignScans; ++scan) {
        for (int i = 1; i <= kJpgMaxImageId; ++i) {
            if (pnJpegId[i] != 0) continue;
            pnJpegId[i] = 1;
            *pnJPGImageId = i;
            // A state may have been bound to this slot without its flag being set; it is freed
            // here so that the new owner starts with an empty slot.
            FreeState(jpegId[i]);
            jpegId[i] = nullptr;
            return JPGMsg_Ok;
        }
    }
    MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!Busy...MSGOut: %d\n", LM_HERE, JPGMsg_Busy);
    return JPGMsg_Busy;
}

int LMJPGWriteJFIF(int32_t* pnJPGImageId, const uint8_t* pJFIF, uint64_t ulJFIFSize, int nDoReadInfoOnly,
                   uint64_t* bitsPerPixel, uint64_t* width, uint64_t* height, uint64_t* xResolution,
                   uint64_t* yResolution, uint64_t* lMCUCount, uint64_t* lStripCount,
                   uint64_t* lStripMCUCount, uint64_t* lMCUWidth, uint64_t* lMCUHeight) {
    MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    MDBG(kJpgLevelTrace, "", "",
         "[%s:%d] %s In: pnJPGImageId=%p, pJFIF=%p, ulJFIFSize=%lu, nDoReadInfoOnly=%d\n", LM_HERE,
         static_cast<void*>(pnJPGImageId), static_cast<const void*>(pJFIF),
         static_cast<unsigned long>(ulJFIFSize), nDoReadInfoOnly);
    // A null id pointer is acceptable when only information is wanted, since no id is assigned
    // then.
    if (!nDoReadInfoOnly && pnJPGImageId == nullptr) {
        LMJPGResetJpeg(pnJPGImageId);
        return Out(JPGMsg_BadParameter);
    }
    int result = JPGMsg_BadParameter;
    if (pJFIF != nullptr && ulJFIFSize != 0) {
        auto* state = static_cast<JpgCodecState*>(jpgAllocateRetry(sizeof(JpgCodecState), true));
        if (state == nullptr) {
            result = JPGMsg_LowMemory;
            MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!ID=%d, MSGOut: %d, Allocate size: %d\n", LM_HERE,
                 pnJPGImageId != nullptr ? *pnJPGImageId : 0, result,
                 static_cast<int>(sizeof(JpgCodecState)));
        } else {
            // Puts the new state in its reset condition before the header reader fills it.
            jpgResetJpeg(state);
            result = jpgReadJFIFInfo(state, pJFIF, ulJFIFSize, nDoReadInfoOnly);
            if (result >= 0) {
                FillOutputs(state, {bitsPerPixel, width, height, xResolution, yResolution, lMCUCount,
                                    lStripCount, lStripMCUCount, lMCUWidth, lMCUHeight});
            }
            // The id is taken after the header has been parsed, so a bad stream does not occupy a
            // slot. The outputs are already filled by now, even if no id turns out to be free.
            if (result >= 0 && !nDoReadInfoOnly) result = jpgAssignImageId(pnJPGImageId);
            if (result >= 0 && !nDoReadInfoOnly) {
                state->currentSegment = state->firstSegment;
                // Binding has to follow the assignment, which clears the slot. Ownership moves to
                // the table here, and nulling the local pointer keeps the FreeState below from
                // freeing the bound state. On the other paths that call frees it.
                jpegId[*pnJPGImageId] = state;
                state = nullptr;
            }
            FreeState(state);
        }
    }
    if (result < 0) {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!ID=%d, MSGOut: %d\n", LM_HERE,
             pnJPGImageId != nullptr ? *pnJPGImageId : 0, result);
        // A failed load also releases the id the caller came in with. An information-only call
        // leaves that id alone.
        if (!nDoReadInfoOnly) LMJPGResetJpeg(pnJPGImageId);
    }
    return Out(result);
}

int LMJPGGetJFIFInfo(int32_t* pnJPGImageId, uint64_t* bitsPerPixel, uint64_t* width, uint64_t* height,
                     uint64_t* xResolution, uint64_t* yResolution, uint64_t* lMCUCount, uint64_t* lStripCount,
                     uint64_t* lStripMCUCount, uint64_t* lMCUWidth, uint64_t* lMCUHeight) {
    MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s In: pnJPGImageId=%p\n", LM_HERE,
         static_cast<void*>(pnJPGImageId));
    // An id out of range is JPGMsg_WrongSequence, whereas one in range with no state bound is
    // JPGMsg_BadParameter. Bit depth, width and height must have destinations; the other outputs
    // may be null.
    if (pnJPGImageId == nullptr) return Out(JPGMsg_BadParameter);
    if (*pnJPGImageId < 1 || *pnJPGImageId > kJpgMaxImageId) return Out(JPGMsg_WrongSequence);
    if (bitsPerPixel == nullptr || width == nullptr || height == nullptr) return Out(JPGMsg_BadParameter);
    const JpgCodecState* state = jpegId[*pnJPGImageId];
    if (state == nullptr) return Out(JPGMsg_BadParameter);
    FillOutputs(state, {bitsPerPixel, width, height, xResolution, yResolution, lMCUCount, lStripCount,
                        lStripMCUCount, lMCUWidth, lMCUHeight});
    return Out(JPGMsg_Ok);
}

namespace {

// Validates one band request and records the output format in the state for the decoder. The order
// matters: the state is checked before its fields are used, and lines is bounded by the height
// before it is added to posY.
int CheckBand(JpgCodecState* state, uint8_t* buffer, int64_t bitsPerPixel, int64_t channelSeq, int64_t posY,
              int64_t lines, int64_t bytesPerLine) {
    if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return JPGMsg_BadParameter;
    if (channelSeq < 0 || channelSeq > 5) return JPGMsg_BadParameter;
    // Order 5 puts blue in a fourth byte.
    if (bitsPerPixel == 24 && channelSeq == 5) return JPGMsg_BadParameter;
    if (state == nullptr || state->segmentIndex == nullptr || state->segmentCount < 1)
        return JPGMsg_WrongSequence;
    state->outBytesPerPixel = static_cast<int32_t>(bitsPerPixel / 8);
    state->channelOrder = static_cast<int32_t>(channelSeq);
    if (buffer == nullptr) return JPGMsg_BadParameter;
    // The stride may include padding but not fall short of a row: 100 pixels at 24 bits need at
    // least 300 bytes.
    if (bytesPerLine < static_cast<int64_t>(state->outBytesPerPixel) * state->width)
        return JPGMsg_BadParameter;
    if (posY < 0 || posY >= state->height) return JPGMsg_BadParameter;
    if (lines < 0 || lines > state->height) return JPGMsg_BadParameter;
    // A band that ends above the last line must be a multiple of 16 lines. For a height of 100, 20
    // lines from 0 are refused, while 4 lines from 96 pass because they end at 100. Zero lines
    // pass too.
    if (lines % 16 != 0 && posY + lines < state->height) return JPGMsg_BadParameter;
    // Bands start on MCU rows; a band elsewhere would write past its rows.
    if (posY % state->mcuHeight != 0) return JPGMsg_BadParameter;
    return JPGMsg_Ok;
}

}  // namespace

// Any failure, even a wrong argument such as a short stride, releases the stream and zeroes the
// caller's id, so a corrected retry must load the JPEG again. The band touching the last line
// releases it as well, so that band has to be requested last. A request for zero lines decodes
// nothing and keeps the stream.
int LMJPGJpegDecoderStrip(int32_t* pnJPGImageId, uint8_t* pBuffer, int64_t lImgBitsPerPixel,
                          int64_t lImgChannelSeq, int64_t lPosY, int64_t lLinesNum, int64_t lBytesPerLine) {
    MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s In: pnJPGImageId=%p, pBuffer=%p\n", LM_HERE,
         static_cast<void*>(pnJPGImageId), static_cast<void*>(pBuffer));
    MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s In: lImgBitsPerPixel=%ld, lImgChannelSeq=%ld\n", LM_HERE,
         static_cast<long>(lImgBitsPerPixel), static_cast<long>(lImgChannelSeq));
    MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s In: lPosY=%ld, lLinesNum=%ld, lBytesPerLine=%ld\n", LM_HERE,
         static_cast<long>(lPosY), static_cast<long>(lLinesNum), static_cast<long>(lBytesPerLine));
    if (pnJPGImageId == nullptr) {
        LMJPGResetJpeg(pnJPGImageId);
        return Out(JPGMsg_BadParameter);
    }
    const int32_t id = *pnJPGImageId;
    JpgCodecState* state = jpgStateOfId(id);
    int result = CheckBand(state, pBuffer, lImgBitsPerPixel, lImgChannelSeq, lPosY, lLinesNum, lBytesPerLine);
    bool reachedBottom = false;
    if (result == JPGMsg_Ok && lLinesNum > 0) {
        // Checked above: 0 <= lPosY < height and lLinesNum <= height.
        const int64_t end = std::min<int64_t>(lPosY + lLinesNum, state->height);
        result = jpgDecodeBand(state, pBuffer, lBytesPerLine, static_cast<int>(lPosY), static_cast<int>(end));
        reachedBottom = end == state->height;
    }
    if (result < 0) {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!ID=%d, MSGOut: %d\n", LM_HERE, id, result);
        LMJPGResetJpeg(pnJPGImageId);
    } else if (reachedBottom) {
        LMJPGResetJpeg(pnJPGImageId);
    }
    return Out(result);
}

int LMJPGReadEXIFImageInfo(EXIFImageInfo* pEXIFImageInfo, const uint8_t* pJFIF, uint64_t ulJFIFSize) {
    MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s In: pEXIFImageInfo=%p\n", LM_HERE,
         static_cast<void*>(pEXIFImageInfo));
    MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s In: pJFIF=%p, ulJFIFSize=%lu\n", LM_HERE,
         static_cast<const void*>(pJFIF), static_cast<unsigned long>(ulJFIFSize));
    if (pEXIFImageInfo == nullptr || pJFIF == nullptr || ulJFIFSize == 0) return Out(JPGMsg_BadParameter);
    // Works straight from the caller's buffer, with no image id taken or released.
    return Out(jpgReadEXIFText(pEXIFImageInfo, pJFIF, ulJFIFSize));
}

// A null status pointer yields ERR_BADVALUE even when the codec result was a success.
long jpgGetLMMessage(int result, long* status) {
    if (status == nullptr) return ERR_BADVALUE;
    struct Row {
        int result;
        long code;
        long status;
    };
    // Consulted for negative results alone. The damaged-data row pairs return code 0 with
    // SS_ILLEGALDATA, so callers must look at the status as well as the return code.
    static constexpr Row kRows[] = {
        {JPGMsg_BadParameter, ERR_BADVALUE, SS_ILLEGALDATA},
        {JPGMsg_ModuleFail, ERR_MODULEFAIL, SS_UNKNOWN},
        {JPGMsg_NotSupported, ERR_NOTSUPPORT, SS_ILLEGALDATA},
        {JPGMsg_WrongSequence, ERR_ILLEGALDATA, SS_UNKNOWN},
        {JPGMsg_LowMemory, ERR_LOWMEMORY, SS_LOWMEMORY},
        {JPGMsg_NullPointer, ERR_BADVALUE, SS_BADARGUMENT},
        {JPGMsg_DamagedData, 0, SS_ILLEGALDATA},
        {JPGMsg_DamagedHeader, ERR_ILLEGALDATA, SS_ILLEGALDATA},
    };
    if (result >= 0) {
        *status = 0;
        return 0;
    }
    for (const Row& row : kRows) {
        if (row.result == result) {
            *status = row.status;
            return row.code;
        }
    }
    *status = SS_ILLEGALDATA;
    // A negative result without a row ends here, so a new codec error needs its own row to be told
    // apart.
    return ERR_UNKNOWN;
}
