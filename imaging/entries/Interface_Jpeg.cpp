// The JPEG decode and encode entry points, band by band for the decoder, with or without EXIF texts, and
// the JPEG crop entry points over the crop layer.
#include <cstring>

#include "core/ImageSize.h"
#include "core/debug.h"
#include "core/dump.h"
#include "entries/InterfaceFrame.h"
#include "entries/Interface_INTCrop.h"
#include "include/Lumetra.h"
#include "jpeg/JPGDecodedImage.h"
#include "jpeg/JPGJpeg.h"
#include "jpeg/JPGJpegLib.h"
#include "jpeg/JPGLMJpegCrop.h"

// A macro rather than a function, so that __LINE__ and __func__ expand at the return that uses it
// and name that exit to JpegEntryFinish.
#define Done(result, status, plStatus, hook) \
    JpegEntryFinish(result, status, plStatus, hook, __LINE__, __func__)

namespace {

// The decoder's raw dumps are numbered by page, or go on from the last number used.
uint16_t nDecoderDumpNumber = 0;

// A nonzero page restarts the numbering at that page, and page 0 takes the next number in
// sequence. A stream with page 3 is dumped as 3, and one with page 0 right after it as 4.
void DumpCompressedInput(const void* pSrc, uint64_t length, uint16_t page) {
    if (page != 0) nDecoderDumpNumber = page;
    const std::string name = PageDumpName("LMJpegDecoder_", nDecoderDumpNumber, "_pSrc.jpg");
    ++nDecoderDumpNumber;
    MDBG_RAWLv(kLevelFrameDump, pSrc, length, name.c_str());
}

// Input calls made for each crop id since it was taken, per entry point.
long lIsFirstDocEx[kJpgMaxCropId + 1] = {};
// A separate array, because JpegCropCommon tells a one-call page from a page fed in strips by a
// count of exactly 1. Calls made through the other pair of entry points must not disturb that
// count.
long lIsFirstDocContEx[kJpgMaxCropId + 1] = {};

// The request strip of the continuous variant.
struct CropRequest {
    // These three travel together and go unchanged to the crop layer, on the one-call path and on
    // the strip path alike.
    void* pSrcRequest;
    unsigned long ulSrcRequestJFIFSize;
    long lSrcRequestLines;
};

// Ends a page: the count must be back at 0 before the id is taken again, or the first call of the
// next page would not be seen as the first. The count is cleared before the reset, which receives
// the address of the id byte.
void ReleaseCropId(NIDATA& ni, long* counts, int line, const char* function) {
    MDBG(kLevelInOut, "", "", "[%s:%d] %s Function resets. LMJPGImageId=%d\n", "Interface", line, function,
         ni.OutImage.InternalUse);
    // InternalUse is a byte in the caller's block and can hold anything up to 255, so it is
    // checked against the array's last index before it is used as one.
    if (ni.OutImage.InternalUse <= kJpgMaxCropId) counts[ni.OutImage.InternalUse] = 0;
    jpgLMReset(&ni.OutImage.InternalUse, 0);
}

// JpegCropEx and JpegCropContEx (`request` given).
long JpegCropCommon(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo,
                    unsigned long* pulDesJFIFSize, long* plStatus, unsigned long ulJFIFSize,
                    const CropRequest* request, long* plDesStripHeight, long* counts, int line,
                    const char* function) {
    // One function serves three kinds of call, told apart by which pointers are null. A null pNi
    // resets everything, null pSrc and pDes together release one page's id, and the other
    // combinations feed input, fetch output, or do both. Whether `request` is given selects the
    // continuous variant, even when the request's own pSrcRequest is null.
    const bool cont = request != nullptr;
    if (cont) {
        MDBG(kLevelInOut, "", "",
             "[%s:%d] %s In: pSrc=%p, pSrcRequest=%p, pDes=%p, pNi=%p, pulDesJFIFSize=%p, "
             "plDesStripHeight=%p\n",
             "Interface", line, function, pSrc, request->pSrcRequest, static_cast<void*>(pDes),
             static_cast<void*>(pNi), static_cast<void*>(pulDesJFIFSize),
             static_cast<void*>(plDesStripHeight));
    } else {
        MDBG(kLevelInOut, "", "",
             "[%s:%d] %s In: pSrc=%p, pDes=%p, pNi=%p, pulDesJFIFSize=%p, plDesStripHeight=%p\n", "Interface",
             line, function, pSrc, static_cast<void*>(pDes), static_cast<void*>(pNi),
             static_cast<void*>(pulDesJFIFSize), static_cast<void*>(plDesStripHeight));
    }
    long result = 0;
    long status = 0;
    // Each exit goes through here, so that *plStatus is written and the Out line logged once.
    // Result and status are captured by reference, so both must be set before the call.
    auto finish = [&]() {
        if (plStatus != nullptr) *plStatus = status;
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Out: Msg=%d, Status=%d\n", "Interface", line, function,
             static_cast<int>(result), static_cast<int>(status));
        return result;
    };
    // Without an argument block there is no id byte to release, so the whole count array is
    // cleared and the crop layer is called with a null id and 1. This test has to come before `ni`
    // is bound to *pNi.
    if (pNi == nullptr) {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Reset all.\n", "Interface", line, function);
        for (int id = 0; id <= kJpgMaxCropId; ++id) counts[id] = 0;
        jpgLMReset(nullptr, 1);
        return finish();
    }
    NIDATA& ni = *pNi;
    NIINIMAGE& in = ni.InImage;
    MDBG(kLevelMembers, "", "", "[%s:%d] %s In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n",
         "Interface", line, function, in.ScanType, in.ScanMode);
    MDBG(kLevelMembers, "", "", "[%s:%d] %s In: pNi->InImage.CurPages=%d\n", "Interface", line, function,
         in.CurPages);
    MDBG(kLevelMembers, "", "", "[%s:%d] %s In: pNi->OutImage.OutMode=%d\n", "Interface", line, function,
         ni.OutImage.OutMode);
    // A failure also gives up the page's id and its count. Strips already fed under that id cannot
    // be continued; the caller starts the page again from its first strip.
    auto fail = [&](long r, long s) {
        result = r;
        status = s;
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Error!! Out=%d, Status=%d\n", "Interface", line, function,
             static_cast<int>(r), static_cast<int>(s));
        ReleaseCropId(ni, counts, line, function);
        return finish();
    };
    const bool feeder = in.ScanType == 1 || in.ScanType == 2 || in.ScanType == 3;
    // Scan type 3 is rear on every page, while type 2 alternates: with CurPages 3 this gives 0,
    // with CurPages 4 it gives 1. Type 1 and the non-feeder types give 0.
    const long rear = in.ScanType == 3 || (in.ScanType == 2 && in.CurPages % 2 == 0) ? 1 : 0;
    // The 0x80 bit of AutoCrop is accepted only for the three feeder scan types. The refusal comes
    // before a new id is taken.
    if (!feeder && (ni.OutImage.AutoCrop & 0x80) != 0) return fail(ERR_NOTSUPPORT, SS_ILLEGALDATA);
    const uint8_t depth = in.BitsPerPixel;
    const bool jpegIn = (in.ScanMode & LM_MODE_JPEG) != 0;
    const uint8_t mode = in.ScanMode & LM_MODE_MASK;
    // The depth decides whether the Gray or the Color settings are read: 8 bits uses Gray, 24 and
    // 32 use Color. Any other depth, or a compression other than JPEG, leaves raw output and
    // quality 0.
    uint8_t quality = 0;
    bool jpegOut = false;
    if (depth == 8 && ni.OutImage.Gray.Compression == kJpegCompression) {
        jpegOut = true;
        quality = ni.OutImage.Gray.JPEGQuality;
    } else if ((depth == 24 || depth == 32) && ni.OutImage.Color.Compression == kJpegCompression) {
        jpegOut = true;
        quality = ni.OutImage.Color.JPEGQuality;
    }
    // Cleared up front, so that a call that only feeds input, or one that fails further down, does
    // not leave the length or strip height of an earlier call behind.
    if (pulDesJFIFSize != nullptr) *pulDesJFIFSize = 0;
    if (plDesStripHeight != nullptr) *plDesStripHeight = 0;
    // Null source and destination abandon the page in progress. This is tested before an id is
    // assigned, otherwise the release would first take a fresh one.
    if (pSrc == nullptr && pDes == nullptr) {
        ReleaseCropId(ni, counts, line, function);
        return finish();
    }
    // A reference into the caller's block: the id has to survive from one strip call to the next,
    // so the caller passes the same InternalUse byte back each time.
    uint8_t& id = ni.OutImage.InternalUse;
    // A byte that holds no taken id (also one left from before a reset) takes a new one.
    if (!jpgCropIdBusy(id)) {
        id = 0;
        result = jpgLMAssignedImageId(&id, &status);
        if (result != 0) return fail(result, status);
    }
    MDBG(kLevelInOut, "", "", "[%s:%d] %s LMJPGImageId, ptr=%p, Id=%d\n", "Interface", line, function,
         static_cast<void*>(&id), id);
    const bool compact = (ni.OutImage.OutMode & LM_OUTMODE_COMPACT) != 0;
    if (pSrc != nullptr) {
        // Counts input calls only; a call that merely fetches output leaves the number alone. That
        // lets the test further down recognise a page that arrived whole.
        ++counts[id];
        // A first call that brings both source and destination is a whole page, which
        // jpgLMJpegCrop takes straight from pSrc, so nothing is stored. Any other input is queued.
        // If two calls bring only pSrc and a third brings both, the third has count 3 and its
        // strip is queued before the output is made.
        if (!(counts[id] == 1 && pDes != nullptr)) {
            const uint8_t* data = static_cast<const uint8_t*>(pSrc);
            long bits = depth;
            long seq = 0;
            if (jpegIn) {
                // In a JPEG stream a gray mode counts as 8 bits whatever BitsPerPixel says. The
                // channel order follows from that: 0 for one channel, 1 for colour.
                bits = mode == LM_MODE_GRAY ? 8 : depth;
                seq = bits == 8 ? 0 : 1;
            } else {
                // Raw input can start inside a larger image, so the pointer moves down y rows and
                // right x pixels. The cast makes the row product 64 bits wide, which a large y
                // times BytesPerLine may need. A compressed stream has no such fixed offsets and
                // is passed from its first byte.
                data += uint64_t{in.y} * in.BytesPerLine + RowBytes(in.x, depth);
                seq = depth == 8 ? 0 : ChannelSequence(mode, true);
            }
            result =
                jpgLMSetInput(&id, rear, jpegIn ? 1 : 0, 0, compact ? 1 : 0, jpegOut ? 1 : 0, quality, data,
                              ulJFIFSize, bits, seq, static_cast<long>(in.Pixel), static_cast<long>(in.Line),
                              static_cast<long>(in.BytesPerLine), in.XRes, in.YRes, &status);
            if (result != 0) return fail(result, status);
        }
    }
    if (pDes != nullptr) {
        if (id >= 1 && id <= kJpgMaxCropId) {
            // Runs ahead of both output paths and on each call that has a destination, so it is
            // also reached when the caller comes back for a further strip without new input.
            result = jpgLMFinishInput(&id, rear, jpegOut ? 1 : 0, quality, &status);
            if (result != 0) return fail(result, status);
        }
        // The same condition that skipped jpgLMSetInput above. The two tests must stay in step: if
        // only one changed, a page would be either cropped without its input or stored and then
        // not used.
        if (counts[id] == 1 && pSrc != nullptr) {
            // Set only when compact output is asked for and both the source and the result are
            // JPEG; one raw side is enough to clear it.
            const long direct = compact && jpegOut && jpegIn ? 1 : 0;
            result =
                jpgLMJpegCrop(cont ? 1 : 0, direct, pSrc, ulJFIFSize, cont ? request->pSrcRequest : nullptr,
                              cont ? request->ulSrcRequestJFIFSize : 0, cont ? request->lSrcRequestLines : 0,
                              pDes, pulDesJFIFSize, pNi, pDocInfo, &status);
            if (result != 0) return fail(result, status);
            // The whole page comes out in this one call, so the strip height is the full image
            // height.
            if (plDesStripHeight != nullptr) *plDesStripHeight = ni.OutImage.ImageHeight;
            // The page is complete, so its id is freed here and the next page begins with count 0.
            ReleaseCropId(ni, counts, line, function);
            return finish();
        }
        result =
            jpgLMJpegCropStrip(cont ? 1 : 0, cont ? request->pSrcRequest : nullptr,
                               cont ? request->ulSrcRequestJFIFSize : 0, cont ? request->lSrcRequestLines : 0,
                               pDes, pulDesJFIFSize, plDesStripHeight, pNi, pDocInfo, &status);
        if (result != 0) return fail(result, status);
        // Status 0 and kJpgHeldForMerge end the page and free its id. With any other status the id
        // and count stay, and the caller's next call goes on with the same page.
        if (status == 0 || status == kJpgHeldForMerge) ReleaseCropId(ni, counts, line, function);
        return finish();
    }
    // Only input was given. The status left by jpgLMSetInput is dropped, so accepted input answers
    // 0 and 0.
    status = 0;
    return finish();
}

// The JPEG crop layer's calls into the crop engine, registered when the library is loaded (the crop
// layer reaches this file's JpegDecoder, so a static link carries the registration too).
const struct CropCallsRegistration {
    CropCallsRegistration() {
        // The braces fill the parameter by position, so the order of the four functions has to
        // match the order of its members.
        jpgRegisterCropCalls(
            {INT_DeskewCrop, INT_DeskewCropCont, INT_GetDeskewCropContImage, INT_EdgeCleanup});
    }
} kCropCallsRegistration;

}  // namespace

extern "C" {

// Works in one of three ways. Null pSrc and pDes reset the decoder, a source without pDes only
// reads the header into pNi, and a source with pDes decodes the image or one band of it.
LUMETRA_API long JpegDecoder(void* pSrc, void** pDes, NIDATA* pNi, unsigned long* pulJpegSize,
                             long* plStatus) {
    MDBG(kLevelInOut, "", "", "[%s:%d] %s In\n", LM_IF);
    // Paired with jpgDecoderStop, which each return of this function passes to JpegEntryFinish. A
    // new early return needs the same hook.
    jpgDecoderRun();
    MDBG(kLevelInOut, "", "", "[%s:%d] %s In: pSrc=%p, pDes=%p, pNi=%p, pulJpegSize=%p\n", LM_IF, pSrc,
         static_cast<void*>(pDes), static_cast<void*>(pNi), static_cast<void*>(pulJpegSize));
    // A null pulJpegSize is accepted only when there is no source, which lets a reset omit it.
    if (pNi == nullptr || (pulJpegSize == nullptr && pSrc != nullptr)) {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Error!!Bad value: pNi=%p, pulJpegSize=%p\n", LM_IF,
             static_cast<void*>(pNi), static_cast<void*>(pulJpegSize));
        return Done(ERR_BADVALUE, SS_BADARGUMENT, plStatus, jpgDecoderStop);
    }
    NIDATA& ni = *pNi;
    const uint64_t length = pSrc != nullptr && pulJpegSize != nullptr ? *pulJpegSize : 0;
    const long posY = ni.OutImage.Jpeg.JPEGDecodePosY;
    const long lines = ni.OutImage.Jpeg.JPEGDecodeLines;
    // Only a call at position 0 dumps the stream; further bands of the page pass the same
    // compressed data again.
    if (length != 0 && posY == 0) DumpCompressedInput(pSrc, length, ni.InImage.CurPages);

    if (pSrc == nullptr && pDes == nullptr) {
        MDBG(kLevelReset, "", "", "[%s:%d] %s Reset Jpeg Decoder.\n", LM_IF);
        jpgReset(&ni.OutImage.InternalUse, 0);
        return Done(0, 0, plStatus, jpgDecoderStop);
    }
    // Zero lines means no band and is allowed only from position 0. A band height must divide by
    // 16: position 64 with 32 lines passes, while 40 lines fail because 40 % 16 is 8.
    if ((posY != 0 && lines == 0) || lines % 16 != 0) {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Error!!Wrong Jpeg decoding lines: Jpeg.JPEGDecodeLines=0x%d\n",
             LM_IF, static_cast<int>(lines));
        return Done(ERR_BADVALUE, SS_ILLEGALDATA, plStatus, jpgDecoderStop);
    }
    // The reset has already returned, so a null source here means a destination was given with
    // nothing to decode.
    if (pSrc == nullptr || length == 0) {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Error!!Parameters: pSrc=%p, pulJpegSize=%p\n", LM_IF, pSrc,
             static_cast<void*>(pulJpegSize));
        return Done(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, plStatus, jpgDecoderStop);
    }

    long status = 0;
    long result = 0;
    long bits = 0, width = 0, height = 0, bytesPerLine = 0, xRes = 0, yRes = 0;
    const auto* stream = static_cast<const uint8_t*>(pSrc);
    // A header query lets the caller learn size, depth and resolution before any pixels are
    // decoded. The header call returns no row length, so it is worked out from width and depth.
    if (pDes == nullptr) {
        result = jpgGetJFIFImageInfo(stream, length, &bits, &width, &height, &xRes, &yRes, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, &status);
        bytesPerLine = static_cast<long>(RowBytes(static_cast<uint32_t>(width), static_cast<uint16_t>(bits)));
    } else {
        // The id byte passed here is the one the reset above passes to jpgReset, so it has to stay
        // unchanged in pNi between the bands of an image.
        result = jpgDecoder(&ni.OutImage.InternalUse, stream, pDes, length, posY, lines,
                            ChannelSequence(ni.OutImage.OutMode & LM_MODE_MASK), &bits, &width, &height,
                            &bytesPerLine, &xRes, &yRes, &status);
    }
    // Only a negative result leaves the description in pNi untouched; a positive one still carries
    // valid dimensions.
    if (result >= 0) jpgDescribeDecoded(ni, bits, width, height, bytesPerLine, xRes, yRes);
    MDBG(kLevelInOut, "", "",
         "[%s:%d] %s Out: pNi->InImage.BitsPerPixel=%d, pNi->InImage.Pixel=%d, pNi->InImage.Line=%d\n", LM_IF,
         ni.InImage.BitsPerPixel, static_cast<int>(ni.InImage.Pixel), static_cast<int>(ni.InImage.Line));
    if (pDes != nullptr) {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Out: *pDes=%p\n", LM_IF, *pDes);
        // Bands are not dumped: the dump is given the size of the whole image, so it needs a
        // complete decode.
        if (lines == 0 && result == 0) {
            const std::string name = PageDumpName("LMJPGDE_", ni.InImage.CurPages, "_pDes.tif");
            MDBG_IMG(kLevelFrameDump, *pDes, width, height, bytesPerLine, ni.InImage.ScanMode & LM_MODE_MASK,
                     ni.InImage.XRes, ni.InImage.YRes, name.c_str());
        }
    }
    return Done(result, status, plStatus, jpgDecoderStop);
}

// The null request selects the plain variant. __LINE__ and __func__ are taken here, so the shared
// code logs under this entry point's name.
LUMETRA_API long JpegCropEx(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo,
                            unsigned long* pulDesJFIFSize, long* plStatus, unsigned long ulJFIFSize,
                            long* plDesStripHeight) {
    MDBG(kLevelInOut, "", "", "[%s:%d] %s In\n", LM_IF);
    return JpegCropCommon(pSrc, pDes, pNi, pDocInfo, pulDesJFIFSize, plStatus, ulJFIFSize, nullptr,
                          plDesStripHeight, lIsFirstDocEx, __LINE__, __func__);
}

// Runs through JpegCropEx and therefore shares its counts; a page may be started with one of the
// two and continued with the other.
LUMETRA_API long JpegCrop(void* pSrc, void** pDes, NIDATA* pNi, unsigned long* pulDesJFIFSize, long* plStatus,
                          unsigned long ulJFIFSize, long* plDesStripHeight) {
    return JpegCropEx(pSrc, pDes, pNi, nullptr, pulDesJFIFSize, plStatus, ulJFIFSize, plDesStripHeight);
}

// The request lives on this function's stack and is valid only until JpegCropCommon returns. Its
// address is never null, so the continuous variant is chosen even without request data.
LUMETRA_API long JpegCropContEx(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo,
                                unsigned long* pulDesJFIFSize, long* plStatus, unsigned long ulJFIFSize,
                                void* pSrcRequest, unsigned long ulSrcRequestJFIFSize, long lSrcRequestLines,
                                long* plDesStripHeight) {
    MDBG(kLevelInOut, "", "", "[%s:%d] %s In\n", LM_IF);
    const CropRequest request{pSrcRequest, ulSrcRequestJFIFSize, lSrcRequestLines};
    return JpegCropCommon(pSrc, pDes, pNi, pDocInfo, pulDesJFIFSize, plStatus, ulJFIFSize, &request,
                          plDesStripHeight, lIsFirstDocContEx, __LINE__, __func__);
}

// Passes no document info and uses the counts of JpegCropContEx.
LUMETRA_API long JpegCropCont(void* pSrc, void** pDes, NIDATA* pNi, unsigned long* pulDesJFIFSize,
                              long* plStatus, unsigned long ulJFIFSize, void* pSrcRequest,
                              unsigned long ulSrcRequestJFIFSize, long lSrcRequestLines,
                              long* plDesStripHeight) {
    return JpegCropContEx(pSrc, pDes, pNi, nullptr, pulDesJFIFSize, plStatus, ulJFIFSize, pSrcRequest,
                          ulSrcRequestJFIFSize, lSrcRequestLines, plDesStripHeight);
}

}  // extern "C"
