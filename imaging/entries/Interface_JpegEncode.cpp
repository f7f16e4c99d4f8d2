// The JPEG encoding entry point and the two EXIF entry points, built into the image library and, without
// the input dump, into the drivers' JPEG-only edition (each over its own JpegDecoder and JpegEncoder).
#include "core/ImageSize.h"
#include "core/debug.h"
#include "entries/InterfaceFrame.h"
#include "include/Lumetra.h"
#include "jpeg/JPGJpeg.h"
#include "jpeg/JPGJpegLib.h"

// The hook is the stop function that matches the run function called at the top of an entry point,
// or null where no run function was called.
#define Done(result, status, plStatus, hook) \
    JpegEntryFinish(result, status, plStatus, hook, __LINE__, __func__)

extern "C" {

// Decodes through JpegDecoder and then reads the EXIF fields from the same compressed stream. The
// inner call reports into a local status, so the caller's plStatus is written with the final
// outcome of both steps.
LUMETRA_API long JpegDecoderEXIF(void* pSrc, void** pDes, NIDATA* pNi, EXIFImageInfo* pInfo,
                                 unsigned long* pulJpegSize, long* plStatus) {
    MDBG(kLevelInOut, "", "", "[%s:%d] %s In\n", LM_IF);
    long status = 0;
    long result = JpegDecoder(pSrc, pDes, pNi, pulJpegSize, &status);
    // A reset also returns 0 but has no stream, hence the test of pSrc. When bands are decoded,
    // the fields are read again on each successful call that passes pInfo.
    if (result == 0 && pSrc != nullptr && pulJpegSize != nullptr && pInfo != nullptr) {
        // The EXIF result replaces the decoder's. If it fails, the decoded image is still in *pDes
        // and still belongs to the caller.
        result = jpgReadEXIFImageInfo(static_cast<const uint8_t*>(pSrc), *pulJpegSize, pInfo, &status);
    }
    // No hook here, because JpegDecoder has already passed its own stop function.
    return Done(result, status, plStatus, nullptr);
}

// Encodes the region of the source that pNi describes into one JPEG stream. The checks run from
// the pointers through mode and depth to compression, and nothing is encoded until all have
// passed.
LUMETRA_API long JpegEncoder(void* pSrc, void** pDes, NIDATA* pNi, unsigned long* pulJFIFSize,
                             long* plStatus) {
    MDBG(kLevelInOut, "", "", "[%s:%d] %s In\n", LM_IF);
    // Each return below passes jpgEncoderStop to balance this call, and an added exit must do the
    // same.
    jpgEncoderRun();
    MDBG(kLevelInOut, "", "", "[%s:%d] %s In: pSrc=%p, pDes=%p, pNi=%p, pulJFIFSize=%p\n", LM_IF, pSrc,
         static_cast<void*>(pDes), static_cast<void*>(pNi), static_cast<void*>(pulJFIFSize));
    // Both pointers are needed even for a reset, which reads the size and uses the id byte in pNi.
    if (pulJFIFSize == nullptr || pNi == nullptr) {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Error!!Bad value: pNi=%p, pulJFIFSize=%p\n", LM_IF,
             static_cast<void*>(pNi), static_cast<void*>(pulJFIFSize));
        return Done(ERR_BADVALUE, SS_BADARGUMENT, plStatus, jpgEncoderStop);
    }
    NIDATA& ni = *pNi;
    NIINIMAGE& in = ni.InImage;
#ifndef ORLIX_JPEG_EDITION
    // The JPEG-only edition writes no dumps.
    if (pSrc != nullptr) DumpInput(pSrc, ni, PageDumpName("LMJPGEN_", in.CurPages, "_pSrc.tif").c_str());
#endif
    MDBG(kLevelMembers, "", "", "[%s:%d] %s In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n", LM_IF,
         in.ScanType, in.ScanMode);
    MDBG(kLevelMembers, "", "", "[%s:%d] %s In: pNi->InImage.CurPages=%d\n", LM_IF, in.CurPages);

    if (pSrc == nullptr && pDes == nullptr) {
        MDBG(kLevelReset, "", "", "[%s:%d] %s Reset Jpeg Encoder.\n", LM_IF);
        // The reset happens whatever the size holds; only the answer depends on it. A nonzero size
        // on entry gives 0, a zero size gives ERR_UNKNOWN.
        jpgReset(&ni.OutImage.InternalUse, 0);
        if (*pulJFIFSize != 0) return Done(0, 0, plStatus, jpgEncoderStop);
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Error!!Wrong Jpeg size: pulJFIFSize[0]=0x%d", LM_IF, 0);
        return Done(ERR_UNKNOWN, SS_UNKNOWN, plStatus, jpgEncoderStop);
    }
    // Exactly one pointer is null at this point. Unlike the decoder, the encoder has no query that
    // works without a destination.
    if (pSrc == nullptr || pDes == nullptr) {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", LM_IF, pSrc,
             static_cast<void*>(pDes));
        return Done(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, plStatus, jpgEncoderStop);
    }
    const uint8_t mode = in.ScanMode & LM_MODE_MASK;
    // Refuses the bilevel mode and anything below it, including 0 when no mode is set. The mask
    // has already removed the flag bits, so a flag alone does not pass as a mode.
    if (mode <= LM_MODE_BW) {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Error!!Bad value: pNi->InImage.ScanMode=%d\n", LM_IF,
             in.ScanMode);
        return Done(ERR_BADVALUE, SS_BADMODE, plStatus, jpgEncoderStop);
    }
    *pulJFIFSize = 0;
    // The caller's size is already 0 here, so a refused depth or compression leaves no stale
    // length. The earlier refusals leave the size as it was.
    long quality = 0;
    long channelSeq = LM_SEQ_ONE;
    uint8_t compression = 0;
    // 8 bits takes the Gray settings and keeps the single-channel order. 24 and 32 bits take the
    // Color settings, and the mode decides the order of the channels.
    if (in.BitsPerPixel == 8) {
        compression = ni.OutImage.Gray.Compression;
        quality = ni.OutImage.Gray.JPEGQuality;
    } else if (in.BitsPerPixel == 24 || in.BitsPerPixel == 32) {
        compression = ni.OutImage.Color.Compression;
        quality = ni.OutImage.Color.JPEGQuality;
        channelSeq = ChannelSequence(mode, true);
    } else {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Error!!Not supported: pNi->InImage.BitsPerPixel=%d\n", LM_IF,
             in.BitsPerPixel);
        return Done(ERR_NOTSUPPORT, SS_NOTSUPPORT, plStatus, jpgEncoderStop);
    }
    // The compression is checked only now because the depth decides which of the two settings
    // applies.
    if (compression != kJpegCompression) {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Error!!Bad value: Compression=%d\n", LM_IF, compression);
        return Done(ERR_BADVALUE, SS_BADMODE, plStatus, jpgEncoderStop);
    }

    long status = 0;
    unsigned long size = 0;
    // Start address and stride both come from the same input description, so the encoder can walk
    // a part of a larger image: Pixel wide, Line high, stepping by the stride.
    const uint64_t stride = RegionStride(in);
    long result =
        jpgEncoder(RegionStart(pSrc, in), pDes, (ni.OutImage.OutMode & LM_OUTMODE_COMPACT) != 0 ? 1 : 0,
                   quality, in.BitsPerPixel, channelSeq, static_cast<long>(in.Pixel),
                   static_cast<long>(in.Line), static_cast<long>(stride), in.XRes, in.YRes, &size, &status);
    *pulJFIFSize = size;
    ni.OutImage.ImageWidth = in.Pixel;
    ni.OutImage.ImageHeight = in.Line;
    // The mode bits and the JPEG flag are added to what OutMode already holds, so flags such as
    // compact stay set.
    ni.OutImage.OutMode = static_cast<uint16_t>(ni.OutImage.OutMode | ((in.ScanMode | LM_MODE_JPEG) & 0xFF));
    // Success with an empty stream is turned into an error, so a caller that sees 0 can rely on a
    // nonzero size.
    if (result == 0 && size == 0) {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Error!!Wrong Jpeg size: pulJFIFSize[0]=0x%d", LM_IF, 0);
        result = ERR_UNKNOWN;
        status = SS_UNKNOWN;
    }
    MDBG(kLevelInOut, "", "",
         "[%s:%d] %s Out: OutImage.ImageWidth=%d, OutImage.ImageHeight=%d, ulJFIFSize=%ld\n", LM_IF,
         static_cast<int>(ni.OutImage.ImageWidth), static_cast<int>(ni.OutImage.ImageHeight),
         static_cast<long>(size));
    MDBG(kLevelInOut, "", "", "[%s:%d] %s Out: *pDes=%p\n", LM_IF, *pDes);
    return Done(result, status, plStatus, jpgEncoderStop);
}

// Encodes first and then puts the EXIF fields into the finished stream, so both steps must succeed
// for a 0 result.
LUMETRA_API long JpegEncoderEXIF(void* pSrc, void** pDes, NIDATA* pNi, EXIFImageInfo* pInfo,
                                 unsigned long* pulJFIFSize, long* plStatus) {
    MDBG(kLevelInOut, "", "", "[%s:%d] %s In\n", LM_IF);
    long status = 0;
    long result = JpegEncoder(pSrc, pDes, pNi, pulJFIFSize, &status);
    // A reset reaches this point with a null pDes and has no stream to extend.
    if (result == 0 && pDes != nullptr && pulJFIFSize != nullptr && pInfo != nullptr) {
        // The finished stream is the source and pDes is also the destination, so pointer and
        // length are read before the call and both may be different after it. The caller must take
        // them from pDes and pulJFIFSize again.
        result = jpgWriteEXIFImageInfo(static_cast<const uint8_t*>(*pDes), *pulJFIFSize, pDes, pulJFIFSize,
                                       pInfo, &status);
    }
    // JpegEncoder has already passed its stop function, so there is no hook to give.
    return Done(result, status, plStatus, nullptr);
}

}  // extern "C"
