// JPEG decoding of the JPEG-only edition: the library's band decoder over the same codec, without a
// configuration lookup and without dumps.
#include <cstring>

#include "LumetraEdition.h"
#include "core/ImageSize.h"
#include "core/debug.h"
#include "jpeg/JPGDecodedImage.h"
#include "jpeg/JPGEntryFrame.h"
#include "jpeg/JPGJpeg.h"

// Decodes a JPEG stream whole or in bands, reads only its header, or resets the decoder, depending
// on which pointers are null. A caller passes the same NIDATA for each band, since its InternalUse
// ties the calls together, and ends with the reset call. The arguments are checked before the
// codec is touched, and calls that use InternalUse take the one edition mutex. Each exit goes
// through the macro below, which hands on the line and function it left from.
#define Done(result, status, plStatus) JpegEntryFinish(result, status, plStatus, nullptr, __LINE__, __func__)

std::mutex& EditionJpegMutex() {
    // Built on the first call, which the language makes thread-safe, so the lock works however
    // early it is first needed.
    static std::mutex mutex;
    return mutex;
}

extern "C" {

LUMETRA_EDITION_API long JpegDecoder(void* pSrc, void** pDes, NIDATA* pNi, unsigned long* pulJpegSize,
                                     long* plStatus) {
    MDBG(kLevelInOut, "", "", "[%s:%d] %s In: pSrc=%p, pDes=%p, pNi=%p, pulJpegSize=%p\n", LM_IF, pSrc,
         static_cast<void*>(pDes), static_cast<void*>(pNi), static_cast<void*>(pulJpegSize));
    // The size may be null only when there is no source, as in the reset call.
    if (pNi == nullptr || (pulJpegSize == nullptr && pSrc != nullptr)) {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Error!!Bad value: pNi=%p, pulJpegSize=%p\n", LM_IF,
             static_cast<void*>(pNi), static_cast<void*>(pulJpegSize));
        return Done(ERR_BADVALUE, SS_BADARGUMENT, plStatus);
    }
    NIDATA& ni = *pNi;
    // Comes before the band and source checks, so a reset works whatever band values are still in
    // the block.
    if (pSrc == nullptr && pDes == nullptr) {
        MDBG(kLevelReset, "", "", "[%s:%d] %s Reset Jpeg Decoder.\n", LM_IF);
        EditionJpegLock lock;
        jpgReset(&ni.OutImage.InternalUse, 0);
        return Done(0, 0, plStatus);
    }
    // Reads the size only with a source, because pulJpegSize may be null without one.
    const uint64_t length = pSrc != nullptr ? *pulJpegSize : 0;
    const long posY = ni.OutImage.Jpeg.JPEGDecodePosY;
    const long lines = ni.OutImage.Jpeg.JPEGDecodeLines;
    // Zero lines means no banding and is accepted only at position 0. So position 16 with 0 lines
    // fails, as does a height of 20 (20 % 16 = 4), while 32 passes.
    if ((posY != 0 && lines == 0) || lines % 16 != 0) {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Error!!Wrong Jpeg decoding lines: Jpeg.JPEGDecodeLines=0x%d\n",
             LM_IF, static_cast<int>(lines));
        return Done(ERR_BADVALUE, SS_ILLEGALDATA, plStatus);
    }
    if (pSrc == nullptr || length == 0) {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Error!!Parameters: pSrc=%p, pulJpegSize=%p\n", LM_IF, pSrc,
             static_cast<void*>(pulJpegSize));
        return Done(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, plStatus);
    }
    long status = 0;
    long result = 0;
    long bits = 0, width = 0, height = 0, bytesPerLine = 0, xRes = 0, yRes = 0;
    const auto* stream = static_cast<const uint8_t*>(pSrc);
    // Without a destination only the header is read; InternalUse is not passed on, so no lock is
    // taken.
    if (pDes == nullptr) {
        result = jpgGetJFIFImageInfo(stream, length, &bits, &width, &height, &xRes, &yRes, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, &status);
        bytesPerLine = static_cast<long>(RowBytes(static_cast<uint32_t>(width), static_cast<uint16_t>(bits)));
    } else {
        // Id claims and releases share one table with the other JPEG thread of the job.
        EditionJpegLock lock;
        // The lock is held for the entire decode, not just the id claim, so decodes on two threads
        // run one after the other.
        result = jpgDecoder(&ni.OutImage.InternalUse, stream, pDes, length, posY, lines,
                            ChannelSequence(ni.OutImage.OutMode & LM_MODE_MASK), &bits, &width, &height,
                            &bytesPerLine, &xRes, &yRes, &status);
    }
    // A negative result skips this, so the dimensions of a failed call are not written to the
    // block.
    if (result >= 0) jpgDescribeDecoded(ni, bits, width, height, bytesPerLine, xRes, yRes);
    MDBG(kLevelInOut, "", "",
         "[%s:%d] %s Out: pNi->InImage.BitsPerPixel=%d, pNi->InImage.Pixel=%d, pNi->InImage.Line=%d\n", LM_IF,
         ni.InImage.BitsPerPixel, static_cast<int>(ni.InImage.Pixel), static_cast<int>(ni.InImage.Line));
    return Done(result, status, plStatus);
}

}  // extern "C"
