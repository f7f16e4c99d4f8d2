/*
 * Puts the image library's calls on top of the LMJPG codec: reading a header, decoding in strips,
 * encoding, reading and writing EXIF texts, and cropping a page to its document. Each call checks
 * its arguments, drives the codec through an integer id and turns the codec's answer into a result
 * and a status. The two crop calls share their parts: a block source supplies rows in blocks of up
 * to 128 lines, an edge finder turns them into a window, and an emitter cuts the window out and
 * encodes or converts it. A crop reads its source twice, once to find the window and once to emit
 * it. The page call does its work in one go, while the strip call returns one piece at a time and
 * keeps its window and position in the caller's record.
 */
#include "jpeg/JPGJpeg.h"

#include <cstring>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "jpeg/JPGCommon.h"
#include "jpeg/JPGEncoder.h"
#include "jpeg/JPGJpegLib.h"
#include "jpeg/JPGLMJpegCrop.h"
#include "jpeg/JPGMarkerWriter.h"

namespace {

constexpr uint32_t kLevelError = 0x80000001;
constexpr uint32_t kLevelIn = 0x80000002;
constexpr uint32_t kLevelReset = 0x80000006;
// A quality byte with this bit set is refused by both quality decoders below.
constexpr int kQualityInvalidBit = 0x40;

// Sampling code of each selector.
constexpr int kSamplingOfSelector[4] = {kJpgSamplingH2, 0, kJpgSamplingV2, kJpgSamplingH2 | kJpgSamplingV2};

// Ends a call of `function`: writes the status and logs the result.
long FinishAt(long result, long status, long* pStatus, int line, const char* function) {
    // A null pStatus is accepted, so a check that runs before the pointer test can still end
    // through here.
    if (pStatus != nullptr) *pStatus = status;
    MDBG(kLevelIn, "", "", "[%s:%d] %s Out: *pStatus=%ld\n", __FILE_NAME__, line, function, status);
    MDBG(kLevelIn, "", "", "[%s:%d] %s MSGOut: %ld\n", __FILE_NAME__, line, function, result);
    return result;
}
// A macro, so that __LINE__ and __func__ are those of the calling function and not of FinishAt.
#define Finish(result, status, pStatus) FinishAt(result, status, pStatus, __LINE__, __func__)

// Lets the caller leave out results it has no use for.
void Put(long* out, long value) {
    if (out != nullptr) *out = value;
}

long Mapped(int codec, long* status) {
    return jpgGetLMMessage(codec, status);
}

// Copies a text of at most one field into a zeroed field.
void CopyText(char* field, const char* text) {
    // The field must have the size of Software. A text that fills it leaves no terminator, and
    // strnlen keeps the read inside the field when the source has none either.
    memset(field, 0, sizeof(EXIFImageInfo::Software));
    memcpy(field, text, strnlen(text, sizeof(EXIFImageInfo::Software)));
}

}  // namespace

// Bits 0 to 3 set the quality, from 20 to 98, and bits 4 and 5 pick the sampling; bit 7 has no
// effect. Byte 44 is 0x2C: 12 * 78 / 15 + 20 = 82, with selector 2. On false the outputs are
// untouched.
bool jpgDecodeQualityByte(long byte, int* quality, int* sampling) {
    if (byte < 0 || byte > 0xFF || (byte & kQualityInvalidBit) != 0) return false;
    *quality = static_cast<int>((byte & 0x0F) * 78 / 15 + 20);
    *sampling = kSamplingOfSelector[(byte >> 4) & 3];
    return true;
}

// A nonzero `all` resets with the id -1 and ignores the caller's id; otherwise just the one id is
// reset. The caller's byte becomes 0 either way, so it no longer names a decode in progress.
void jpgReset(uint8_t* pbyImageId, int all) {
    MDBG(kLevelReset, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (all != 0) {
        int32_t every = -1;
        LMJPGResetJpeg(&every);
    } else if (pbyImageId != nullptr) {
        int32_t id = *pbyImageId;
        LMJPGResetJpeg(&id);
    }
    if (pbyImageId != nullptr) *pbyImageId = 0;
}

// Reads the header without decoding the image. Any of the ten results may be null, but pStatus is
// required, and a failed call writes zeros.
long jpgGetJFIFImageInfo(const uint8_t* pJFIF, uint64_t ulJFIFSize, long* plBitsPerPixel, long* plWidth,
                         long* plHeight, long* plXResolution, long* plYResolution, long* plMCUCount,
                         long* plStripCount, long* plStripMCUCount, long* plMCUWidth, long* plMCUHeight,
                         long* pStatus) {
    MDBG(kLevelIn, "", "", "[%s:%d] %s In\n", LM_HERE);
    MDBG(kLevelIn, "", "", "[%s:%d] %s In: pJFIF=%p, ulJFIFSize=%lu\n", LM_HERE,
         static_cast<const void*>(pJFIF), static_cast<unsigned long>(ulJFIFSize));
    if (pStatus == nullptr) return ERR_BADVALUE;
    long status = 0;
    long result = 0;
    // Starts at zero, so the refusals below have zeros to hand out.
    uint64_t v[10] = {};
    if (pJFIF == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!ID=0, Bad value: pJFIF=%p\n", LM_HERE,
             static_cast<const void*>(pJFIF));
        result = ERR_BADVALUE;
        status = SS_BADARGUMENT;
    } else if (ulJFIFSize == 0) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!ID=0, Bad value: ulJFIFSize=%d\n", LM_HERE, 0);
        result = ERR_BADVALUE;
        status = SS_ILLEGALDATA;
    } else {
        const int codec = LMJPGWriteJFIF(nullptr, pJFIF, ulJFIFSize, 1, &v[0], &v[1], &v[2], &v[3], &v[4],
                                         &v[5], &v[6], &v[7], &v[8], &v[9]);
        result = Mapped(codec, &status);
        // The codec may have filled in some of the values before it failed.
        if (codec < 0) memset(v, 0, sizeof v);
    }
    // Has to keep the order in which the values are passed to the codec above, because the loop
    // pairs them by index.
    long* outs[10] = {plBitsPerPixel, plWidth,      plHeight,        plXResolution, plYResolution,
                      plMCUCount,     plStripCount, plStripMCUCount, plMCUWidth,    plMCUHeight};
    for (int i = 0; i < 10; ++i) Put(outs[i], static_cast<long>(v[i]));
    MDBG(kLevelIn, "", "", "[%s:%d] %s Out: *plBitsPerPixel=%ld, *plWidth=%ld, *plHeight=%ld\n", LM_HERE,
         static_cast<long>(v[0]), static_cast<long>(v[1]), static_cast<long>(v[2]));
    return Finish(result, status, pStatus);
}

namespace {

// Output layout of a decode: bits per pixel and order code.
void DecodeLayout(uint64_t streamBits, long seq, long* bits, long* code) {
    // A grey stream stays at 8 bits whatever order is asked for. Orders 2, 4 and 5 need four bytes
    // per pixel, 3 keeps its code at three bytes, and any other becomes order 1.
    if (streamBits == 8) {
        *bits = 8;
        *code = 0;
    } else if (seq == 2 || seq == 4 || seq == 5) {
        *bits = 32;
        *code = seq;
    } else {
        *bits = 24;
        *code = seq == 3 ? 3 : 1;
    }
}

}  // namespace

long jpgDecoder(uint8_t* pbyImageId, const uint8_t* pJFIF, void** pImage, uint64_t ulJFIFSize, long lPosY,
                long lStripLines, long lRGBChannelSeq, long* plBitsPerPixel, long* plWidth, long* plHeight,
                long* plBytesPerLine, long* plXResolution, long* plYResolution, long* pStatus) {
    MDBG(kLevelIn, "", "", "[%s:%d] %s In\n", LM_HERE);
    MDBG(kLevelIn, "", "", "[%s:%d] %s In: pbyImageId=%p, pJFIF=%p, pImage=%p, ulJFIFSize=%lu\n", LM_HERE,
         static_cast<void*>(pbyImageId), static_cast<const void*>(pJFIF), static_cast<void*>(pImage),
         static_cast<unsigned long>(ulJFIFSize));
    MDBG(kLevelIn, "", "", "[%s:%d] %s In: lPosY=%ld\n", LM_HERE, lPosY);
    MDBG(kLevelIn, "", "", "[%s:%d] %s In: lStripLines=%ld\n", LM_HERE, lStripLines);
    MDBG(kLevelIn, "", "", "[%s:%d] %s In: lRGBChannelSeq=%ld\n", LM_HERE, lRGBChannelSeq);
    if (pStatus == nullptr) return ERR_BADVALUE;
    long* outs[6] = {plBitsPerPixel, plWidth, plHeight, plBytesPerLine, plXResolution, plYResolution};
    // Zeroed ahead of the checks, so that a refused call reports no stale sizes.
    for (long* o : outs) Put(o, 0);
    const int byteId = pbyImageId != nullptr ? *pbyImageId : 0;
    if (pbyImageId == nullptr || pImage == nullptr || pJFIF == nullptr || plWidth == nullptr ||
        plBitsPerPixel == nullptr || plBytesPerLine == nullptr || plHeight == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!ID=%d, Bad value: pJFIF=%p, pImage=%p\n", LM_HERE,
             byteId, static_cast<const void*>(pJFIF), static_cast<void*>(pImage));
        return Finish(ERR_BADVALUE, SS_BADARGUMENT, pStatus);
    }
    // lStripLines may be 0, which asks for the whole image.
    if (lPosY < 0 || ulJFIFSize == 0 || lStripLines < 0) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!ID=%d, Bad value: ulJFIFSize=%d, lPosY=%d\n", LM_HERE,
             byteId, static_cast<int>(ulJFIFSize), static_cast<int>(lPosY));
        return Finish(ERR_BADVALUE, SS_ILLEGALDATA, pStatus);
    }

    int32_t id = *pbyImageId;
    long status = 0;
    long result = 0;
    uint64_t bits = 0, width = 0, height = 0, xRes = 0, yRes = 0;
    // Later strips ask the open decoder for the header values again instead of parsing the stream
    // a second time.
    const int header = lPosY == 0 ? LMJPGWriteJFIF(&id, pJFIF, ulJFIFSize, 0, &bits, &width, &height, &xRes,
                                                   &yRes, nullptr, nullptr, nullptr, nullptr, nullptr)
                                  : LMJPGGetJFIFInfo(&id, &bits, &width, &height, &xRes, &yRes, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr);
    if (header < 0) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!ID=%d, Wrong Jpeg calling sequence.\n", LM_HERE, id);
        result = Mapped(header, &status);
    }
    long outBits = 0, code = 0, bytesPerLine = 0;
    if (result == 0) {
        DecodeLayout(bits, lRGBChannelSeq, &outBits, &code);
        // Rows are packed without padding: 1001 pixels at 24 bits take 3003 bytes.
        bytesPerLine = static_cast<long>((static_cast<uint64_t>(outBits) * width + 7) / 8);
        // JPEG stores width and height in 16 bits, hence the limit of 65535.
        if ((bits != 8 && bits != 24 && bits != 32) || width < 1 || width > 65535 || height < 1 ||
            height > 65535) {
            result = ERR_ILLEGALDATA;
            status = SS_UNKNOWN;
        }
    }
    const long imageHeight = static_cast<long>(height);
    // A position at or below the bottom decodes nothing and still reports the image's properties.
    if (result == 0 && lPosY < imageHeight) {
        long band = imageHeight;
        if (lStripLines > 0 && lStripLines < imageHeight) {
            band = lStripLines;
            if (band % 16 != 0 && lPosY + band < imageHeight) result = ERR_BADVALUE;
        } else if (lPosY != 0) {
            result = ERR_BADVALUE;
        }
        if (result != 0) {
            MDBG(kLevelError, "", "",
                 "[%s:%d] %s Error!!ID=%d, Wrong Jpeg decoding lines: lPosY=%d, lStripLines=%d\n", LM_HERE,
                 id, static_cast<int>(lPosY), static_cast<int>(lStripLines));
            status = SS_ILLEGALDATA;
        }
        bool allocated = false;
        // A null *pImage asks for a block, sized for this band, that the caller then owns. A
        // buffer passed in must hold band * bytesPerLine bytes.
        if (result == 0 && *pImage == nullptr) {
            const uint64_t size = static_cast<uint64_t>(band) * static_cast<uint64_t>(bytesPerLine);
            *pImage = jpgAllocateRetryExt(size, false);
            if (*pImage == nullptr) {
                MDBG(kLevelError, "", "", "[%s:%d] %s Error!!ID=%d, MSGOut: %d, Allocate size: %d\n", LM_HERE,
                     id, JPGMsg_LowMemory, static_cast<int>(size));
                result = ERR_LOWMEMORY;
                status = SS_LOWMEMORY;
            }
            // Remembered so that a failure releases this call's own block and leaves a caller's
            // buffer alone.
            allocated = *pImage != nullptr;
        }
        if (result == 0) {
            const int codec = LMJPGJpegDecoderStrip(&id, static_cast<uint8_t*>(*pImage), outBits, code, lPosY,
                                                    band, bytesPerLine);
            result = Mapped(codec, &status);
            if (result != 0 && allocated) {
                jpgFree(*pImage);
                *pImage = nullptr;
            }
            // The last strip is out, so the decoder is closed. The id goes through a pointer, and
            // its new value is handed back to the caller below.
            if (lPosY + band >= imageHeight) LMJPGResetJpeg(&id);
        }
    }
    // Once the header was read, the sizes are reported even if decoding failed; without a header
    // the zeros from the start remain.
    if (result == 0 || header >= 0) {
        Put(plBitsPerPixel, outBits);
        Put(plWidth, static_cast<long>(width));
        Put(plHeight, imageHeight);
        Put(plBytesPerLine, bytesPerLine);
        Put(plXResolution, static_cast<long>(xRes));
        Put(plYResolution, static_cast<long>(yRes));
    }
    if (result != 0) LMJPGResetJpeg(&id);
    *pbyImageId = static_cast<uint8_t>(id);
    MDBG(kLevelIn, "", "",
         "[%s:%d] %s Out: *plBitsPerPixel=%ld, *plWidth=%ld, *plHeight=%ld, *plBytesPerLine=%ld\n", LM_HERE,
         outBits, static_cast<long>(width), imageHeight, bytesPerLine);
    return Finish(result, status, pStatus);
}

// Encodes one image in a single call: open an encoder, write all rows, fetch the stream, reset. No
// codec id outlives the call.
long jpgEncoder(const void* pImage, void** pJFIF, long lCompactMode, long lQuality, long lBitsPerPixel,
                long lChannelSeq, long lWidth, long lHeight, long lBytesPerLine, long lXResolution,
                long lYResolution, unsigned long* pulJFIFSize, long* pStatus) {
    MDBG(kLevelIn, "", "", "[%s:%d] %s In\n", LM_HERE);
    MDBG(kLevelIn, "", "", "[%s:%d] %s In: pImage=%p, pJFIF=%p, lCompactMode=%ld, lQuality=%ld\n", LM_HERE,
         pImage, static_cast<void*>(pJFIF), lCompactMode, lQuality);
    MDBG(kLevelIn, "", "", "[%s:%d] %s In: lBitsPerPixel=%ld, lChannelSeq=%ld, lWidth=%ld, lHeight=%ld\n",
         LM_HERE, lBitsPerPixel, lChannelSeq, lWidth, lHeight);
    MDBG(kLevelIn, "", "", "[%s:%d] %s In: lBytesPerLine=%ld, lXResolution=%ld, lYResolution=%ld\n", LM_HERE,
         lBytesPerLine, lXResolution, lYResolution);
    // Comes before the test for a null pStatus, which Finish accepts.
    if (lChannelSeq < 0 || lChannelSeq > 5) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Bad value.\n", LM_HERE);
        return Finish(ERR_NOTSUPPORT, SS_BADMODE, pStatus);
    }
    if (pStatus == nullptr || pulJFIFSize == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Bad pointer.\n", LM_HERE);
        return ERR_BADVALUE;
    }
    if (pJFIF == nullptr || pImage == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Bad pointer.\n", LM_HERE);
        return Finish(ERR_BADVALUE, SS_BADARGUMENT, pStatus);
    }
    long rowBits = 0;
    // lBitsPerPixel is not yet limited here, so the product is checked for overflow. 1000 pixels
    // at 24 bits need at least 3000 bytes per line.
    const bool rowFits =
        !__builtin_mul_overflow(lWidth, lBitsPerPixel, &rowBits) && lBytesPerLine >= rowBits / 8;
    if (lHeight <= 0 || lWidth <= 0 || !rowFits) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Bad value: lWidth=%d, lHeight=%d, lBytesPerLine=%d\n",
             LM_HERE, static_cast<int>(lWidth), static_cast<int>(lHeight), static_cast<int>(lBytesPerLine));
        return Finish(ERR_BADVALUE, SS_ILLEGALDATA, pStatus);
    }
    int quality = 0, sampling = 0;
    if (!jpgDecodeQualityByte(lQuality, &quality, &sampling)) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Bad value: lLMJpgSampling=%d, lLMQuality=%d\n", LM_HERE,
             static_cast<int>((lQuality >> 4) & 3), static_cast<int>(lQuality));
        return Finish(ERR_BADVALUE, SS_ILLEGALDATA, pStatus);
    }
    if (lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Bad value: lBitsPerPixel=%d\n", LM_HERE,
             static_cast<int>(lBitsPerPixel));
        return Finish(ERR_NOTSUPPORT, SS_BADMODE, pStatus);
    }

    int32_t id = 0;
    uint64_t size = 0;
    long status = 0;
    int codec = LMJPGJpegEncoder(&id, lCompactMode != 0 ? 1 : 0, sampling, quality, lBitsPerPixel,
                                 lChannelSeq, lWidth, lHeight, lXResolution, lYResolution);
    // Runs only if the encoder opened, so `codec` keeps the first failure.
    if (codec >= 0) codec = LMJPGWriteImage(&id, static_cast<const uint8_t*>(pImage), lBytesPerLine, &size);
    long result = Mapped(codec, &status);
    // An encoder that reports success with no bytes is treated as a failure.
    if (result == 0 && size == 0) {
        result = ERR_UNKNOWN;
        status = SS_ILLEGALDATA;
    }
    if (result == 0) {
        bool allocated = false;
        // A null *pJFIF asks for a block with kJpgExifHeadroom bytes beyond the stream. A buffer
        // passed in has to hold the stream already, as its size is not among the arguments.
        if (*pJFIF == nullptr) {
            *pJFIF = jpgAllocateRetryExt(size + kJpgExifHeadroom, false);
            if (*pJFIF == nullptr) {
                MDBG(kLevelError, "", "", "[%s:%d] %s Error!!MSGOut: %d, Allocate size: %d\n", LM_HERE,
                     JPGMsg_LowMemory, static_cast<int>(size + kJpgExifHeadroom));
                result = ERR_LOWMEMORY;
                status = SS_LOWMEMORY;
            }
            allocated = *pJFIF != nullptr;
        }
        if (result == 0) {
            codec = LMJPGReadJFIF(&id, static_cast<uint8_t*>(*pJFIF), size);
            result = Mapped(codec, &status);
            // Releases just the block allocated above and clears the pointer, so the caller is not
            // left with a freed one.
            if (result != 0 && allocated) {
                jpgFree(*pJFIF);
                *pJFIF = nullptr;
            }
        }
    }
    // Keeps the reported size at 0 for a stream that was not delivered.
    if (result != 0) size = 0;
    *pulJFIFSize = static_cast<unsigned long>(size);
    // Success and failure both come through here, so the encoder is closed on either.
    LMJPGResetJpeg(&id);
    MDBG(kLevelIn, "", "", "[%s:%d] %s Out: *pulJFIFSize=%lu\n", LM_HERE, static_cast<unsigned long>(size));
    return Finish(result, status, pStatus);
}

// Reads into a local block and copies the two texts over only on success, so a failure leaves
// *pInfo as it was.
long jpgReadEXIFImageInfo(const uint8_t* pJFIF, uint64_t ulJFIFSize, EXIFImageInfo* pInfo, long* pStatus) {
    MDBG(kLevelIn, "", "", "[%s:%d] %s In\n", LM_HERE);
    MDBG(kLevelIn, "", "", "[%s:%d] %s In: pJFIF=%p, ulJFIFSize=%lu, pInfo=%p\n", LM_HERE,
         static_cast<const void*>(pJFIF), static_cast<unsigned long>(ulJFIFSize), static_cast<void*>(pInfo));
    if (pStatus == nullptr) return ERR_BADVALUE;
    if (pInfo == nullptr || pJFIF == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Bad pointer.\n", LM_HERE);
        return Finish(ERR_BADVALUE, SS_BADARGUMENT, pStatus);
    }
    if (ulJFIFSize == 0) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Bad value.\n", LM_HERE);
        return Finish(ERR_BADVALUE, SS_ILLEGALDATA, pStatus);
    }
    // Zeroed, so a text that the stream lacks comes back empty.
    JpgExifBlock block{};
    long status = 0;
    const int codec = LMJPGReadEXIFImageInfo(&block.info, pJFIF, ulJFIFSize);
    const long result = Mapped(codec, &status);
    if (codec >= 0) {
        CopyText(pInfo->Software, block.info.Software);
        CopyText(pInfo->Artist, block.info.Artist);
    }
    return Finish(result, status, pStatus);
}

// Writes a copy of the stream with the two texts into *pJFIFDst and leaves the source as it is.
// *pulJFIFSizeDst is set only on success.
long jpgWriteEXIFImageInfo(const uint8_t* pJFIFSrc, uint64_t ulJFIFSizeSrc, void** pJFIFDst,
                           unsigned long* pulJFIFSizeDst, const EXIFImageInfo* pInfo, long* pStatus) {
    MDBG(kLevelIn, "", "", "[%s:%d] %s In\n", LM_HERE);
    MDBG(kLevelIn, "", "", "[%s:%d] %s In: pJFIFSrc=%p, ulJFIFSizeSrc=%lu, pJFIFDst=%p, pInfo=%p\n", LM_HERE,
         static_cast<const void*>(pJFIFSrc), static_cast<unsigned long>(ulJFIFSizeSrc),
         static_cast<void*>(pJFIFDst), static_cast<const void*>(pInfo));
    if (pStatus == nullptr) return ERR_BADVALUE;
    if (pJFIFDst == nullptr || pJFIFSrc == nullptr || pInfo == nullptr || pulJFIFSizeDst == nullptr) {
        MDBG(kLevelError, "", "",
             "[%s:%d] %s Error!!Bad value: pJFIFSrc=%p, pJFIFDst=%p, pulJFIFSizeDst=%p\n", LM_HERE,
             static_cast<const void*>(pJFIFSrc), static_cast<void*>(pJFIFDst),
             static_cast<void*>(pulJFIFSizeDst));
        return Finish(ERR_BADVALUE, SS_BADARGUMENT, pStatus);
    }
    if (ulJFIFSizeSrc == 0) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Bad value.\n", LM_HERE);
        return Finish(ERR_BADVALUE, SS_ILLEGALDATA, pStatus);
    }
    bool allocated = false;
    // The copy grows by the EXIF data, so a block allocated here is the source size plus
    // kJpgExifHeadroom. A buffer passed in must have that growth in it.
    if (*pJFIFDst == nullptr) {
        *pJFIFDst = jpgAllocateRetryExt(ulJFIFSizeSrc + kJpgExifHeadroom, false);
        if (*pJFIFDst == nullptr) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Error!!MSGOut: %d, Allocate size: %d\n", LM_HERE,
                 JPGMsg_LowMemory, static_cast<int>(ulJFIFSizeSrc + kJpgExifHeadroom));
            return Finish(ERR_LOWMEMORY, SS_LOWMEMORY, pStatus);
        }
        allocated = true;
    }
    JpgExifBlock block{};
    // The codec gets its own zero-padded copies, so bytes behind the end of the caller's texts do
    // not reach the stream.
    CopyText(block.info.Software, pInfo->Software);
    CopyText(block.info.Artist, pInfo->Artist);
    uint64_t size = 0;
    long status = 0;
    const int codec = LMJPGWriteEXIFImageInfo(&block.info, pJFIFSrc, ulJFIFSizeSrc,
                                              static_cast<uint8_t*>(*pJFIFDst), &size);
    const long result = Mapped(codec, &status);
    if (codec >= 0) {
        *pulJFIFSizeDst = static_cast<unsigned long>(size);
    } else if (allocated) {
        jpgFree(*pJFIFDst);
        *pJFIFDst = nullptr;
    }
    MDBG(kLevelIn, "", "", "[%s:%d] %s Out: *pulJFIFSizeDst=%lu\n", LM_HERE,
         static_cast<unsigned long>(size));
    return Finish(result, status, pStatus);
}

namespace {

// A multiple of 16, as the decoder wants from a strip that does not reach the bottom.
constexpr int kBlockLines = 128;
constexpr uint32_t kLevelCrop = 0x80000003;
// 32 MiB; AllocateRawStrip shortens a raw strip above this before it tries to allocate.
constexpr uint64_t kMaxRawStrip = 0x2000000;

// 1 gives 16, 16 stays 16 and 100 gives 112.
int RoundUp16(int lines) {
    return (lines + 15) / 16 * 16;
}

// Codec quality and sampling of the workers' quality byte.
bool WorkerQuality(long byte, int* quality, int* sampling) {
    // Same bit layout as jpgDecodeQualityByte but another scale, from 25 to 100: 0x2C gives 12 * 5
    // + 25 = 85 here and 82 there.
    if (byte < 0 || byte > 0xFF || (byte & kQualityInvalidBit) != 0) return false;
    *quality = static_cast<int>((byte & 0x0F) * 5 + 25);
    *sampling = kSamplingOfSelector[(byte >> 4) & 3];
    return true;
}

// Pixel layout of rows: bytes per pixel and the channel offsets of an order code.
struct Layout {
    int bytes = 1;
    int32_t offsets[4] = {};
    int code = 0;
    // False when the order code is unknown for this pixel size, or when a colour would lie outside
    // the pixel, such as offset 3 in a 3-byte pixel. Grey has no colour offsets to check. The
    // fields are overwritten even on false.
    bool Set(int bytesPerPixel, int order) {
        bytes = bytesPerPixel;
        code = order;
        return jpgGetRGBChannelSequence(bytesPerPixel, order, offsets) == JPGMsg_Ok &&
               (bytes == 1 || (offsets[0] < bytes && offsets[1] < bytes && offsets[2] < bytes));
    }
    // Compares where the colours lie and not the order codes, so two codes with the same byte
    // positions count as equal and rows can be copied whole.
    bool SameAs(const Layout& o) const {
        if (bytes != o.bytes) return false;
        if (bytes == 1) return true;
        return offsets[0] == o.offsets[0] && offsets[1] == o.offsets[1] && offsets[2] == o.offsets[2];
    }
};

// One page part read from its top in blocks: a JFIF stream decoded into a buffer, or raw rows.
class BlockSource {
  public:
    ~BlockSource() { Close(); }
    // Runs before each new load as well as at the end, so one source can serve several parts in
    // turn. Raw rows belong to the caller and are not freed.
    void Close() {
        const int32_t was = id_;
        LMJPGResetJpeg(&id_);
        (void)was;
        jpgFree(buffer_);
        buffer_ = nullptr;
    }
    // Borrows the rows, which must stay valid until the last Read.
    void SetRaw(const uint8_t* rows, int64_t stride, int lines) {
        Close();
        raw_ = rows;
        stride_ = stride;
        lines_ = lines;
    }
    // Loads a stream; its header must match the given size and layout.
    long SetJfif(const uint8_t* stream, uint64_t size, int width, int lines, const Layout& layout,
                 long* status) {
        Close();
        // A null raw_ is what makes Read use the decoder.
        raw_ = nullptr;
        uint64_t bits = 0, w = 0, h = 0;
        const int codec = LMJPGWriteJFIF(&id_, stream, size, 0, &bits, &w, &h, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr);
        long result = Mapped(codec, status);
        // This and the returns below leave the codec id open; the next Close, at the latest the
        // one in the destructor, resets it.
        if (result != 0) return result;
        // The walk and the buffer are laid out for the expected size, so a stream of other
        // dimensions, or grey in place of colour, is refused before any decoding.
        if (w != static_cast<uint64_t>(width) || h != static_cast<uint64_t>(lines) ||
            (bits == 8) != (layout.bytes == 1)) {
            *status = SS_NOTSUPPORT;
            return ERR_NOTSUPPORT;
        }
        layout_ = layout;
        lines_ = lines;
        stride_ = static_cast<int64_t>(width) * layout.bytes;
        // Room for one block and 16 lines more: 2480 pixels of 3 bytes take 7440 * 144 = 1071360
        // bytes.
        buffer_ = static_cast<uint8_t*>(
            jpgAllocateRetry(static_cast<uint64_t>(stride_) * (kBlockLines + 16), false));
        if (buffer_ == nullptr) {
            *status = SS_LOWMEMORY;
            return ERR_LOWMEMORY;
        }
        return 0;
    }
    // The block of `lines` lines (a multiple of 16 or up to the end) from line y; blocks come in order.
    long Read(int y, int lines, const uint8_t** rows, long* status) {
        // Raw rows are handed out in place, without a copy and without cutting `lines` at the end
        // of the part; WalkPart does the cutting.
        if (raw_ != nullptr) {
            *rows = raw_ + y * stride_;
            return 0;
        }
        // For a part of 1000 lines, a request of 112 lines at y 896 becomes 104, which ends
        // exactly at the bottom.
        const int n = lines < lines_ - y ? lines : lines_ - y;
        // The next block overwrites buffer_, so the returned rows are good only until then.
        const int codec =
            LMJPGJpegDecoderStrip(&id_, buffer_, layout_.bytes * 8, layout_.code, y, n, stride_);
        const long result = Mapped(codec, status);
        if (result != 0) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Jpeg failed: ImageId=%d, Out=%d, Status=%d\n",
                 LM_HERE, id_, static_cast<int>(result), static_cast<int>(*status));
        }
        *rows = buffer_;
        return result;
    }
    int64_t stride() const { return stride_; }
    int lines() const { return lines_; }

  private:
    int32_t id_ = 0;
    const uint8_t* raw_ = nullptr;
    uint8_t* buffer_ = nullptr;
    int64_t stride_ = 0;
    int lines_ = 0;
    Layout layout_;
};

// Row distance and threshold factor of the edge finder by vertical resolution.
void FinderParameters(long yRes, int* rowDistance, double* factor) {
    // The distance is the row gap that the histogram compares, and the factor times the resolution
    // is the count that Window asks for. At 300 that means 3 rows and 2.4 * 300 = 720. In each
    // branch the factor is 0.8 times the distance.
    if (yRes <= 150) {
        *rowDistance = 1;
        *factor = 0.8;
    } else if (yRes <= 400) {
        *rowDistance = 3;
        *factor = 2.4;
    } else {
        *rowDistance = 5;
        *factor = 4.0;
    }
}

// The edge finder's histograms over a page of `width` x `height`.
class EdgeFinder {
  public:
    // Add and Window both depend on the distance and factor chosen here from the vertical
    // resolution.
    EdgeFinder(int width, int height, long xRes, long yRes)
        : width_(width), height_(height), xRes_(xRes), yRes_(yRes) {
        FinderParameters(yRes, &rowDistance_, &factor_);
    }
    ~EdgeFinder() { jpgFree(buffer_); }
    // Must succeed before Add or Window is called, since the three arrays point into this one
    // block.
    long Allocate(long* status) {
        // The 96 extra values are gaps: 16 before the columns, 32 before the rows, 32 before the
        // reference and 16 at the end. jpgGetPosition reads up to rowDistance_ values, at most 5,
        // beyond each histogram, and the gaps must be 0 so that they add nothing to its sums.
        const uint64_t count =
            uint64_t{static_cast<uint32_t>(height_)} + 2 * uint64_t{static_cast<uint32_t>(width_)} + 96;
        buffer_ = static_cast<int32_t*>(jpgAllocateRetry(count * sizeof(int32_t), true));
        if (buffer_ == nullptr) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Memory allocated failed, size=%u\n", LM_HERE,
                 static_cast<unsigned>(count * sizeof(int32_t)));
            *status = SS_LOWMEMORY;
            return ERR_LOWMEMORY;
        }
        // The order is columns, rows, reference; each offset has to match the gaps counted into
        // the size above.
        columns_ = buffer_ + 16;
        rows_ = columns_ + width_ + 32;
        reference_ = rows_ + height_ + 32;
        return 0;
    }
    void Add(const uint8_t* rows, int64_t stride, const Layout& layout, int start, int lines) {
        // jpgPositionHistogram refuses a band that is not taller than the row distance, so a short
        // last block is left out here.
        if (lines <= rowDistance_) return;
        jpgPositionHistogram(rows, 8, layout.bytes, layout.code, width_, height_, stride,
                             static_cast<double>(xRes_), static_cast<double>(yRes_), start, lines,
                             rowDistance_, columns_, rows_, reference_);
    }
    // The window; false when a search fails.
    bool Window(int* top, int* left, int* right, int* bottom) const {
        // The rounded resolution serves twice: times the factor it is the threshold, 720 at 300,
        // and by itself it is the smallest width or height accepted before the search falls back
        // to the whole page. A resolution of 0 gives a span of 0, which jpgGetPosition refuses, so
        // Window returns false.
        const int rx = static_cast<int>(static_cast<double>(xRes_) + 0.5);
        const int ry = static_cast<int>(static_cast<double>(yRes_) + 0.5);
        const int tx = static_cast<int>(rx * factor_ + 0.5);
        const int ty = static_cast<int>(ry * factor_ + 0.5);
        // Column counts give left and right, row counts give top and bottom; right and bottom are
        // one past the last position.
        const int a = jpgGetPosition(columns_, width_, rowDistance_, tx, rx, left, right);
        const int b = jpgGetPosition(rows_, height_, rowDistance_, ty, ry, top, bottom);
        if (a < 1 || b < 1) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Failed: nMsg=%d\n", LM_HERE, a < 1 ? a : b);
            return false;
        }
        return true;
    }

  private:
    int width_, height_;
    long xRes_, yRes_;
    int rowDistance_ = 1;
    double factor_ = 0.8;
    int32_t* buffer_ = nullptr;
    int32_t* columns_ = nullptr;
    int32_t* rows_ = nullptr;
    int32_t* reference_ = nullptr;
};

// Walks a part from its top in blocks of 128 lines up to `end`; `visit(rows, stride, y, lines)` sees every
// block that reaches below `from` (JFIF blocks above it are decoded and dropped).
template <typename Visit>
long WalkPart(BlockSource& source, bool jpeg, int from, int end, long* status, Visit visit) {
    // `from` and `end` are lines of this part, not of the page. Blocks start at multiples of 128
    // even when `from` does not, so a visitor has to cut off the lines it does not want.
    for (int y = 0; y < end; y += kBlockLines) {
        // The last block is rounded up because `end` may lie in the middle of the part, where the
        // decoder needs a multiple of 16. With end 1000 in a part of 2000 lines, the block at 896
        // has 112 lines and runs to 1008.
        int n = end - y < kBlockLines ? RoundUp16(end - y) : kBlockLines;
        // Raw rows can be skipped, but a JPEG decoder has to pass through the lines above the
        // window in order.
        if (y + n <= from && !jpeg) continue;
        const uint8_t* rows = nullptr;
        const long result = source.Read(y, n, &rows, status);
        if (result != 0) return result;
        if (y + n <= from) continue;
        // Rounding up may reach past the part, so the visitor is told how many lines are really
        // there.
        const int available = source.lines() - y < n ? source.lines() - y : n;
        // A nonzero answer ends the walk and becomes its result; the visitor sets the status
        // itself.
        const long visited = visit(rows, source.stride(), y, available);
        if (visited != 0) return visited;
    }
    return 0;
}

// Takes window lines, cut to columns [left, left + width), and emits them: to the encoder in steps of
// 128 lines for JFIF output, else converted into the output rows.
class Emitter {
  public:
    // Exactly one of StartJpeg and StartRaw has to follow before Put. Both layouts are copied, so
    // they may change afterwards without effect.
    Emitter(const Layout& in, const Layout& out, int left, int width)
        : in_(in), out_(out), left_(left), width_(width) {}
    // Closes the encoder and frees the staging rows, also when the work stopped halfway. Output
    // blocks are not touched here.
    ~Emitter() {
        LMJPGResetJpeg(&encoder_);
        jpgFree(staging_);
    }
    // The encoder takes rows in the input layout, so nothing is converted for JFIF output. `lines`
    // is the height of the finished image and has to match the lines later given to Put.
    long StartJpeg(int quality, int sampling, int lines, long xRes, long yRes, long* status) {
        const int codec = LMJPGJpegEncoder(&encoder_, 0, sampling, quality, in_.bytes * 8, in_.code, width_,
                                           lines, xRes, yRes);
        long result = Mapped(codec, status);
        if (result != 0) return result;
        stagingStride_ = static_cast<int64_t>(width_) * in_.bytes;
        // From here on a non-null staging_ tells Put and Complete that the output is a JFIF
        // stream.
        staging_ = static_cast<uint8_t*>(
            jpgAllocateRetry(static_cast<uint64_t>(stagingStride_) * kBlockLines, false));
        if (staging_ == nullptr) {
            *status = SS_LOWMEMORY;
            return ERR_LOWMEMORY;
        }
        return 0;
    }
    // The rows belong to the caller and must have room for all lines that Put will receive.
    void StartRaw(uint8_t* rows, int64_t stride) {
        output_ = rows;
        outStride_ = stride;
    }
    long Put(const uint8_t* rows, int64_t stride, int lines, long* status) {
        for (int i = 0; i < lines; ++i) {
            // Skips the pixels left of the window: left_ 240 with 3 bytes per pixel starts 720
            // bytes into the row.
            const uint8_t* line = rows + i * stride + static_cast<int64_t>(left_) * in_.bytes;
            if (staging_ != nullptr) {
                // A window that starts inside a block hands over uneven numbers of lines, so they
                // are gathered here until the encoder can be given a full step.
                memcpy(staging_ + staged_ * stagingStride_, line, static_cast<size_t>(stagingStride_));
                if (++staged_ == kBlockLines) {
                    const long result = Flush(status);
                    if (result != 0) return result;
                }
            } else {
                // For raw output emitted_ is the next output row; for JFIF output Flush counts it
                // up instead.
                Convert(line, output_ + static_cast<int64_t>(emitted_) * outStride_);
                ++emitted_;
            }
        }
        return 0;
    }
    // Flushes the last lines; for JFIF output the stream into *pDes.
    long Complete(void** pDes, uint64_t* size, long* status) {
        *size = 0;
        // Raw rows are already in place, and *size stays 0 for them.
        if (staging_ == nullptr) return 0;
        // Hands over the rest, which may be shorter than 128 lines because it ends the image.
        if (staged_ > 0) {
            const long result = Flush(status);
            if (result != 0) return result;
        }
        // No strip has reported a stream size, so there is nothing to fetch.
        if (jpegSize_ == 0) {
            *status = SS_ILLEGALDATA;
            return ERR_UNKNOWN;
        }
        bool allocated = false;
        // Allocated only now, when the length of the stream is known. A buffer passed in must be
        // large enough for it.
        if (*pDes == nullptr) {
            *pDes = jpgAllocateRetryExt(jpegSize_ + kJpgExifHeadroom, false);
            if (*pDes == nullptr) {
                *status = SS_LOWMEMORY;
                return ERR_LOWMEMORY;
            }
            allocated = true;
        }
        const int codec = LMJPGReadJFIF(&encoder_, static_cast<uint8_t*>(*pDes), jpegSize_);
        const long result = Mapped(codec, status);
        // A block allocated here is also released here, so callers need to free just the raw
        // blocks they allocated themselves.
        if (result != 0 && allocated) {
            jpgFree(*pDes);
            *pDes = nullptr;
        }
        if (result == 0) *size = jpegSize_;
        return result;
    }

  private:
    // For 300 lines the strips start at 0, 128 and 256, and the last has 44 lines. The counters
    // move on even when the codec fails, so the caller has to stop at the returned error.
    long Flush(long* status) {
        const int codec = LMJPGWriteStrip(&encoder_, staging_, emitted_, staged_, stagingStride_, &jpegSize_);
        emitted_ += staged_;
        staged_ = 0;
        return Mapped(codec, status);
    }
    void Convert(const uint8_t* in, uint8_t* out) const {
        // Equal layouts need no work per pixel; for four-byte pixels the fourth byte is copied as
        // well.
        if (in_.SameAs(out_)) {
            memcpy(out, in, static_cast<size_t>(width_) * in_.bytes);
            return;
        }
        for (int x = 0; x < width_; ++x, in += in_.bytes, out += out_.bytes) {
            if (in_.bytes == 1) {
                out[out_.offsets[0]] = out[out_.offsets[1]] = out[out_.offsets[2]] = in[0];
            } else if (out_.bytes == 1) {
                out[0] = static_cast<uint8_t>(
                    (in[in_.offsets[0]] + 2 * in[in_.offsets[1]] + in[in_.offsets[2]]) >> 2);
            } else {
                // Moves the three colours to their new places and leaves a fourth output byte as
                // it was in the block.
                for (int c = 0; c < 3; ++c) out[out_.offsets[c]] = in[in_.offsets[c]];
            }
        }
    }

    Layout in_, out_;
    int left_, width_;
    // The codec id of the encoder, 0 until StartJpeg has run.
    int32_t encoder_ = 0;
    uint8_t* staging_ = nullptr;
    int64_t stagingStride_ = 0;
    // Lines waiting in staging_, below 128 between calls.
    int staged_ = 0;
    // The size reported by the latest strip; Complete takes it as the length of the stream.
    uint64_t jpegSize_ = 0;
    uint8_t* output_ = nullptr;
    int64_t outStride_ = 0;
    int emitted_ = 0;
};

// Output channels of an order code.
int OutputBytes(int inputBytes, long code) {
    // A grey page stays grey for any order code. The codes that give four bytes are the same as in
    // DecodeLayout.
    if (inputBytes == 1) return 1;
    if (code == 2 || code == 4 || code == 5) return 4;
    return inputBytes == 1 ? 1 : 3;
}

// Writes through pStatus without a test, so the argument checks have to turn down a null pStatus
// before calling it.
long Failed(long result, long status, long* pStatus) {
    MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Halvyne Jpeg failed: Out=%d, Status=%d\n", LM_HERE,
         static_cast<int>(result), static_cast<int>(status));
    *pStatus = status;
    return result;
}

// One page through JPGHVJpegCrop: the arguments checked, the source copied away from the output when they
// are one block, the pixel layouts read, the crop window found on a first pass, the window emitted on a
// second.
class PageCropper {
  public:
    // Holds a reference to the arguments, which must outlive the object. The window starts as the
    // whole page, so a run without cropping emits everything.
    explicit PageCropper(const JPGCropPageArgs& args)
        : a_(args),
          source_(static_cast<const uint8_t*>(args.pSrc)),
          sourceSize_(args.ulJpegSizeSrc),
          jpeg_(args.lDoInputJpeg != 0),
          width_(static_cast<int>(args.lSrcWidth)),
          height_(static_cast<int>(args.lSrcHeight)),
          right_(width_),
          bottom_(height_) {}

    long Run() {
        // Has to come first: the next test already reads through pDes. The steps below depend on
        // one another in this order, from layouts to window to output.
        long refused = CheckArguments();
        if (refused != 0) return refused;
        if (a_.pSrc == *a_.pDes) {
            refused = TakeSource();
            // Returns without Release, because a refused TakeSource leaves no copy behind.
            if (refused != 0) return refused;
        }
        if (!ReadLayouts()) return Release();
        // Without cropping the window stays at the full page set from the arguments or the header.
        if (a_.lDoCrop != 0 && !FindWindow()) return Release();
        Emit();
        return Release();
    }

  private:
    // 0, or the refusal of a bad argument (its status written).
    long CheckArguments() {
        if (a_.pStatus == nullptr) return ERR_BADVALUE;
        *a_.pStatus = 0;
        // Cleared before the remaining checks, so that any refusal after this reports zero sizes.
        // Put tolerates the pointers that are tested further down.
        for (long* o : {a_.plDesWidth, a_.plDesHeight, a_.plDesBytesPerLine}) Put(o, 0);
        if (a_.pulJpegSizeDes != nullptr) *a_.pulJpegSizeDes = 0;
        if (a_.lNumThreads < 1) return Failed(ERR_BADVALUE, SS_ILLEGALDATA, a_.pStatus);
        if (a_.pDes == nullptr || a_.pSrc == nullptr || a_.plDesWidth == nullptr ||
            a_.pulJpegSizeDes == nullptr || a_.plDesBytesPerLine == nullptr || a_.plDesHeight == nullptr)
            return Failed(ERR_BADVALUE, SS_BADARGUMENT, a_.pStatus);
        if (a_.lDoInputJpeg != 0 && a_.ulJpegSizeSrc == 0)
            return Failed(ERR_BADVALUE, SS_ILLEGALDATA, a_.pStatus);
        // Checked for raw pages only; a JFIF page brings its size and depth in its header, which
        // ReadLayouts checks.
        if (a_.lDoInputJpeg == 0) {
            if (a_.lBitsPerPixel != 8 && a_.lBitsPerPixel != 24 && a_.lBitsPerPixel != 32) {
                MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Halvyne Jpeg unsupported: Out=%d, Status=%d\n",
                     LM_HERE, ERR_NOTSUPPORT, SS_BITSUNSUPPORTED);
                *a_.pStatus = SS_BITSUNSUPPORTED;
                return ERR_NOTSUPPORT;
            }
            // The limits on the width come before the product, which keeps it small. A row of 1000
            // pixels at 24 bits needs at least 3000 bytes.
            if (a_.lSrcHeight < 1 || a_.lSrcWidth < 1 || a_.lSrcWidth > 65535 || a_.lSrcHeight > 65535 ||
                a_.lSrcBytesPerLine < a_.lSrcWidth * a_.lBitsPerPixel / 8)
                return Failed(ERR_BADVALUE, SS_ILLEGALDATA, a_.pStatus);
        }
        // Raw output ignores the quality byte, so a bad one is no reason to refuse it.
        if (a_.lDoOutputJpeg != 0 && !WorkerQuality(a_.lQuality, &quality_, &sampling_))
            return Failed(ERR_BADVALUE, SS_ILLEGALDATA, a_.pStatus);
        if (a_.lChannelSeq < 0 || a_.lChannelSeq > 5 || a_.lDesRGBChannelSeq < 0 ||
            a_.lDesRGBChannelSeq > 5) {
            *a_.pStatus = SS_BADMODE;
            return ERR_NOTSUPPORT;
        }
        return 0;
    }

    // The source is also the output: a copy of it, or of a long raw page its JFIF stream; 0 or the refusal.
    long TakeSource() {
        // A size of 0 after the next lines means that a raw page is too long to copy and goes to
        // the encoder instead. At 300 lines per unit, 9599 lines give 31 and are copied, while
        // 9600 give 32 and are encoded.
        uint64_t size = 0;
        if (jpeg_) {
            size = a_.ulJpegSizeSrc;
        } else if (a_.lSrcHeight / (a_.lYResolution > 0 ? a_.lYResolution : 1) < 32) {
            size = static_cast<uint64_t>(a_.lSrcHeight) * static_cast<uint64_t>(a_.lSrcBytesPerLine);
        }
        // When this allocation fails for a raw page, the smaller JFIF stream below is still tried.
        if (size != 0) copy_ = jpgAllocateRetry(size + (jpeg_ ? kJpgExifHeadroom : 0), false);
        if (copy_ != nullptr) {
            memcpy(copy_, a_.pSrc, size);
            source_ = static_cast<const uint8_t*>(copy_);
            return 0;
        }
        // A stream is already compressed, so there is no smaller form to fall back on.
        if (jpeg_) return Failed(ERR_LOWMEMORY, SS_LOWMEMORY, a_.pStatus);
        MDBG(kLevelCrop, "", "", "[%s:%d] %s Convert RAW image into Jpeg format.\n", LM_HERE);
        unsigned long size32 = 0;
        // Byte 44 means quality 82 by jpgDecodeQualityByte. copy_ is null here, so the encoder
        // allocates it, and Release frees it.
        result_ =
            jpgEncoder(a_.pSrc, &copy_, 1, 44, a_.lBitsPerPixel, a_.lChannelSeq, a_.lSrcWidth, a_.lSrcHeight,
                       a_.lSrcBytesPerLine, a_.lXResolution, a_.lYResolution, &size32, &status_);
        if (result_ != 0) return Failed(result_, status_, a_.pStatus);
        source_ = static_cast<const uint8_t*>(copy_);
        sourceSize_ = size32;
        // From here on the page counts as JFIF input: ReadLayouts takes its size and layout from
        // the stream, and the caller's line length is no longer used.
        jpeg_ = true;
        return 0;
    }

    // The input layout (of the JFIF header or the arguments) and the output layout; false with the refusal.
    bool ReadLayouts() {
        // The header replaces the width and height of the arguments, which need not be set for
        // JFIF input.
        if (jpeg_) {
            uint64_t bits = 0, w = 0, h = 0;
            const int codec = LMJPGWriteJFIF(nullptr, source_, sourceSize_, 1, &bits, &w, &h, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            result_ = Mapped(codec, &status_);
            if (result_ != 0) return false;
            if ((bits != 8 && bits != 24 && bits != 32) || w < 1 || w > 65535 || h < 1 || h > 65535) {
                MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Not supported mode: nBitsPerPixel=%d\n", LM_HERE,
                     static_cast<int>(bits));
                return Refuse(ERR_NOTSUPPORT, SS_NOTSUPPORT);
            }
            width_ = static_cast<int>(w);
            height_ = static_cast<int>(h);
            // The window was set from the arguments and has to follow the page size just read.
            right_ = width_;
            bottom_ = height_;
            // Colour streams are decoded to three bytes in order 1, whatever depth the header
            // reports.
            in_.Set(bits == 8 ? 1 : 3, bits == 8 ? 0 : 1);
        } else if (!in_.Set(static_cast<int>(a_.lBitsPerPixel / 8), static_cast<int>(a_.lChannelSeq))) {
            return Refuse(ERR_NOTSUPPORT, SS_BADMODE);
        }
        // JFIF output keeps the input layout, since the encoder takes the rows as they are; raw
        // output takes the requested order, except that grey stays grey.
        if (!out_.Set(a_.lDoOutputJpeg != 0 ? in_.bytes : OutputBytes(in_.bytes, a_.lDesRGBChannelSeq),
                      a_.lDoOutputJpeg != 0 ? in_.code : (in_.bytes == 1 ? 0 : a_.lDesRGBChannelSeq))) {
            return Refuse(ERR_NOTSUPPORT, SS_BADMODE);
        }
        return true;
    }

    long Load() {
        if (jpeg_) return blocks_.SetJfif(source_, sourceSize_, width_, height_, in_, &status_);
        blocks_.SetRaw(source_, a_.lSrcBytesPerLine, height_);
        return 0;
    }

    // The document's window from every line of the page; false with the failure.
    bool FindWindow() {
        // Uses the resolutions from the arguments, for JFIF input as well.
        EdgeFinder finder(width_, height_, a_.lXResolution, a_.lYResolution);
        result_ = finder.Allocate(&status_);
        if (result_ == 0) result_ = Load();
        if (result_ == 0) {
            result_ = WalkPart(blocks_, jpeg_, 0, height_, &status_,
                               [&](const uint8_t* rows, int64_t stride, int y, int n) {
                                   finder.Add(rows, stride, in_, y, n);
                                   return 0L;
                               });
        }
        // Right and bottom come back exclusive, as Emit expects.
        if (result_ == 0 && !finder.Window(&top_, &left_, &right_, &bottom_)) {
            result_ = ERR_ILLEGALDATA;
            status_ = SS_UNKNOWN;
        }
        return result_ == 0;
    }

    // The window's lines into the output (a JFIF stream or raw rows) and its size into the arguments.
    void Emit() {
        // The window's right and bottom lie one past its last column and line, so the differences
        // are the size.
        const int outWidth = right_ - left_, outHeight = bottom_ - top_;
        MDBG(kLevelCrop, "", "", "[%s:%d] %s Get the output image range, T=%d, L=%d, R=%d, B=%d\n", LM_HERE,
             top_, left_, right_, bottom_);
        Emitter emitter(in_, out_, left_, outWidth);
        bool allocated = false;
        if (a_.lDoOutputJpeg != 0) {
            result_ =
                emitter.StartJpeg(quality_, sampling_, outHeight, a_.lXResolution, a_.lYResolution, &status_);
        } else {
            const int64_t stride = static_cast<int64_t>(outWidth) * out_.bytes;
            // When the output pointer still holds the source, raw output gets a new block instead
            // of overwriting it. Any other block must have room for outHeight packed rows.
            if (*a_.pDes == nullptr || *a_.pDes == a_.pSrc) {
                *a_.pDes = jpgAllocateRetryExt(
                    static_cast<uint64_t>(stride) * static_cast<uint64_t>(outHeight), true);
                allocated = *a_.pDes != nullptr;
                if (*a_.pDes == nullptr) {
                    result_ = ERR_LOWMEMORY;
                    status_ = SS_LOWMEMORY;
                }
            }
            if (result_ == 0) emitter.StartRaw(static_cast<uint8_t*>(*a_.pDes), stride);
        }
        if (result_ == 0) result_ = Load();
        if (result_ == 0) {
            result_ = WalkPart(blocks_, jpeg_, top_, bottom_, &status_,
                               [&](const uint8_t* rows, int64_t stride, int y, int n) {
                                   // Cuts the block to the window. With top_ 200, the block from
                                   // 128 to 256 starts 72 rows in and gives 56 lines.
                                   const int from = top_ > y ? top_ : y;
                                   const int to = bottom_ < y + n ? bottom_ : y + n;
                                   return to > from ? emitter.Put(rows + (from - y) * stride, stride,
                                                                  to - from, &status_)
                                                    : 0L;
                               });
        }
        uint64_t size = 0;
        // Runs before the cleanup because it can still fail; a JFIF block that it allocated it
        // releases itself, so `allocated` stands for raw blocks only.
        if (result_ == 0) result_ = emitter.Complete(a_.pDes, &size, &status_);
        if (result_ != 0 && allocated) {
            FreeMemory(*a_.pDes);
            *a_.pDes = nullptr;
        }
        // The sizes stay at the zeros written by CheckArguments.
        if (result_ != 0) return;
        *a_.plDesWidth = outWidth;
        *a_.plDesHeight = outHeight;
        *a_.plDesBytesPerLine = a_.lDoOutputJpeg != 0 ? 0 : static_cast<long>(outWidth) * out_.bytes;
        *a_.pulJpegSizeDes = static_cast<unsigned long>(size);
    }

    // Returns false so that a caller can record the refusal and leave in one statement.
    bool Refuse(long result, long status) {
        result_ = result;
        status_ = status;
        return false;
    }

    // The copy released; the result, with the status written.
    long Release() {
        // Each path after TakeSource ends here, so the copy is freed on success and on failure.
        if (copy_ != nullptr) FreeMemory(copy_);
        if (result_ != 0) return Failed(result_, status_, a_.pStatus);
        *a_.pStatus = status_;
        return 0;
    }

    const JPGCropPageArgs& a_;
    const uint8_t* source_;
    uint64_t sourceSize_;
    void* copy_ = nullptr;  // the source when it is also the output
    // Can turn true during the run, when TakeSource encodes a raw page.
    bool jpeg_;
    int quality_ = 1, sampling_ = 0;
    int width_, height_;
    Layout in_, out_;
    BlockSource blocks_;
    // right_ and bottom_ are initialised from width_ and height_, so they have to be declared
    // after them.
    int top_ = 0, left_ = 0, right_, bottom_;
    long result_ = 0;
    long status_ = 0;
};

}  // namespace

long JPGHVJpegCrop(const JPGCropPageArgs& args) {
    MDBG(kLevelIn, "", "", "[%s:%d] %s In: lDoCrop=%ld, lDoInputJpeg=%ld, pSrc=%p, lDoOutputJpeg=%ld\n",
         LM_HERE, args.lDoCrop, args.lDoInputJpeg, args.pSrc, args.lDoOutputJpeg);
    return PageCropper(args).Run();
}

// Packs the separate arguments into the struct and calls the other form, so both share one set of
// checks.
long JPGHVJpegCrop(long lNumThreads, long lDoCrop, long lDoInputJpeg, const void* pSrc,
                   uint64_t ulJpegSizeSrc, long lBitsPerPixel, long lChannelSeq, long lSrcWidth,
                   long lSrcHeight, long lSrcBytesPerLine, long lXResolution, long lYResolution,
                   long lDoOutputJpeg, long lQuality, void** pDes, unsigned long* pulJpegSizeDes,
                   long lDesRGBChannelSeq, long* plDesWidth, long* plDesHeight, long* plDesBytesPerLine,
                   long* pStatus) {
    JPGCropPageArgs a{};
    a.lNumThreads = lNumThreads;
    a.lDoCrop = lDoCrop;
    a.lDoInputJpeg = lDoInputJpeg;
    a.pSrc = pSrc;
    a.ulJpegSizeSrc = ulJpegSizeSrc;
    a.lBitsPerPixel = lBitsPerPixel;
    a.lChannelSeq = lChannelSeq;
    a.lSrcWidth = lSrcWidth;
    a.lSrcHeight = lSrcHeight;
    a.lSrcBytesPerLine = lSrcBytesPerLine;
    a.lXResolution = lXResolution;
    a.lYResolution = lYResolution;
    a.lDoOutputJpeg = lDoOutputJpeg;
    a.lQuality = lQuality;
    a.pDes = pDes;
    a.pulJpegSizeDes = pulJpegSizeDes;
    a.lDesRGBChannelSeq = lDesRGBChannelSeq;
    a.plDesWidth = plDesWidth;
    a.plDesHeight = plDesHeight;
    a.plDesBytesPerLine = plDesBytesPerLine;
    a.pStatus = pStatus;
    return JPGHVJpegCrop(a);
}

namespace {

// The stored strip that holds line y, and its first line.
const JpgCropStrip* StripAt(const JpgCropRecord& r, int y, int* start) {
    int first = 0;
    for (const JpgCropStrip* s = r.pFirst; s != nullptr; s = s->next) {
        if (y < first + s->lines) {
            *start = first;
            return s;
        }
        MDBG(kLevelCrop, "", "", "[%s:%d] %s [Output Range]Jump to pJpgImage=%p\n", LM_HERE,
             static_cast<const void*>(s));
        first += s->lines;
    }
    return nullptr;
}

// Makes one stored strip the current part; line numbers in `blocks` then count from the top of
// that strip and not of the page.
long LoadStrip(BlockSource& blocks, const JpgCropRecord& r, const JpgCropStrip& s, bool jpeg,
               const Layout& in, long* status) {
    if (s.buffer == nullptr || s.lines < 1) {
        *status = SS_BADARGUMENT;
        return ERR_BADVALUE;
    }
    // Each stored strip is a JFIF stream of its own, as wide as the page and s.lines high.
    if (jpeg) return blocks.SetJfif(s.buffer, s.used, r.nImageWidth, s.lines, in, status);
    uint64_t need = 0;
    // The multiplication is checked for overflow, and a raw strip that claims more lines than its
    // used bytes can hold is refused.
    if (!MulSize(static_cast<uint64_t>(r.nImageWidthStep), static_cast<uint64_t>(s.lines), &need) ||
        need > s.used) {
        *status = SS_BADARGUMENT;
        return ERR_BADVALUE;
    }
    blocks.SetRaw(s.buffer, r.nImageWidthStep, s.lines);
    return 0;
}

// One output strip of a stored page through JPGHVJpegCropStrip: the arguments checked, on the first call
// the crop window found over every stored strip, then the next window lines of one stored strip emitted.
class StripCropper {
  public:
    StripCropper(long lNumThreads, long lDoCrop, long lDoInputJpeg, JpgCropRecord* pJPGCrop,
                 long lDoOutputJpeg, long lMaxStripHeight, long lQuality, void** pDes,
                 unsigned long* pulJpegSizeDes, long lDesRGBChannelSeq, long* plDesStripHeight,
                 long* plDesWidth, long* plDesHeight, long* plDesBytesPerLine, long* pStatus)
        : threads_(lNumThreads),
          doCrop_(lDoCrop),
          jpeg_(lDoInputJpeg != 0),
          record_(pJPGCrop),
          jpegOut_(lDoOutputJpeg != 0),
          maxLines_(lMaxStripHeight),
          qualityByte_(lQuality),
          pDes_(pDes),
          pJpegSize_(pulJpegSizeDes),
          desSeq_(lDesRGBChannelSeq),
          pStripHeight_(plDesStripHeight),
          pWidth_(plDesWidth),
          pHeight_(plDesHeight),
          pBytesPerLine_(plDesBytesPerLine),
          pStatus_(pStatus) {}

    // Each call gives one output strip, and the caller repeats it while *pStatus is SS_MORESTRIPS.
    // nNowPosOfImage in the record carries the progress: below 1 the page starts, otherwise it is
    // the next page line, and after the last strip it is the page height.
    long Run() {
        long refused = CheckArguments();
        if (refused != 0) return refused;
        JpgCropRecord& r = *record_;
        entry_ = r.nNowPosOfImage;
        // The window is searched on the first call only; later calls find it in the record, since
        // the position is then at least 1.
        if (r.nNowPosOfImage < 1 && !FindWindow()) {
            r.nNowPosOfImage = entry_;
            return Failed(result_, status_, pStatus_);
        }
        MDBG(kLevelCrop, "", "", "[%s:%d] %s Get the output image range, T=%d, L=%d, R=%d, B=%d\n", LM_HERE,
             r.top, r.left, r.right, r.bottom);
        *pWidth_ = r.outWidth;
        *pHeight_ = r.outHeight;
        *pBytesPerLine_ = jpegOut_ ? 0 : static_cast<long>(r.outWidth) * out_.bytes;
        // Called again after the last strip: no lines and status 0, with the strip height left at
        // 0.
        if (r.nNowPosOfImage >= r.bottom) {
            r.nNowPosOfImage = r.nImageHeight;
            return 0;
        }
        if (!PlaceStrip()) {
            r.nNowPosOfImage = entry_;
            return Failed(ERR_BADVALUE, SS_ILLEGALDATA, pStatus_);
        }
        MDBG(kLevelCrop, "", "", "[%s:%d] %s Processing range Y, nPosYNow=%d, nDesStripHeight=%d\n", LM_HERE,
             first_, end_ - first_);
        uint64_t size = 0;
        if (!EmitStrip(&size)) {
            // Puts the position back, so that the same strip can be asked for again.
            r.nNowPosOfImage = entry_;
            return Failed(result_, status_, pStatus_);
        }
        *pStripHeight_ = end_ - first_;
        *pJpegSize_ = static_cast<unsigned long>(size);
        // end_ may have been lowered for lack of memory, so the next call picks up the lines that
        // were left out.
        r.nNowPosOfImage = end_;
        // Lines below the window are not sent; reaching its bottom ends the page.
        if (end_ < r.bottom) {
            *pStatus_ = SS_MORESTRIPS;
        } else {
            r.nNowPosOfImage = r.nImageHeight;
            MDBG(kLevelCrop, "", "", "[%s:%d] %s Send output image finished...nNowPosOfImage=%d\n", LM_HERE,
                 r.nNowPosOfImage);
        }
        return 0;
    }

  private:
    // 0, or the refusal of a bad argument (its status written); the strip limit, quality and layouts.
    long CheckArguments() {
        if (pStatus_ == nullptr) return ERR_BADVALUE;
        *pStatus_ = 0;
        for (long* o : {pStripHeight_, pWidth_, pHeight_, pBytesPerLine_}) Put(o, 0);
        if (pJpegSize_ != nullptr) *pJpegSize_ = 0;
        // For JFIF output 0, a negative or a too large limit becomes 65520, the highest multiple
        // of 16 that fits the 16-bit height of a JPEG. For raw output 0 stays 0, and PlaceStrip
        // takes that as no limit.
        if (jpegOut_) {
            if (maxLines_ < 1 || maxLines_ > 65520) maxLines_ = 65520;
        } else {
            maxLines_ = maxLines_ < 0 ? 0 : (maxLines_ > 65520 ? 65520 : maxLines_);
        }
        if (threads_ < 1) return Failed(ERR_BADVALUE, SS_ILLEGALDATA, pStatus_);
        // The first stored strip has to be there before anything is read from it; LoadStrip checks
        // the others when it gets to them.
        if (record_ == nullptr || record_->pFirst == nullptr || record_->pFirst->buffer == nullptr ||
            pDes_ == nullptr || pStripHeight_ == nullptr || pWidth_ == nullptr || pHeight_ == nullptr ||
            pBytesPerLine_ == nullptr || pJpegSize_ == nullptr)
            return Failed(ERR_BADVALUE, SS_BADARGUMENT, pStatus_);
        return CheckRecord();
    }

    // 0, or the refusal of the stored page's format or of the output asked for.
    long CheckRecord() {
        const JpgCropRecord& r = *record_;
        // Stored streams are decoded to one or three bytes, so a record that says four channels
        // still gives three here.
        const int channels = jpeg_ ? (r.nChannels == 1 ? 1 : 3) : r.nChannels;
        if (!jpeg_ && ((r.nChannels != 1 && r.nChannels != 3 && r.nChannels != 4) || r.nDepth != 8))
            return Failed(ERR_NOTSUPPORT, SS_BITSUNSUPPORTED, pStatus_);
        // The height has no upper limit, because a page may be spread over many strips. The row
        // length matters for raw strips alone.
        if (r.nImageHeight < 1 || r.nImageWidth < 1 || r.nImageWidth > 65535 ||
            (!jpeg_ && r.nImageWidthStep < r.nImageWidth * r.nChannels))
            return Failed(ERR_BADVALUE, SS_ILLEGALDATA, pStatus_);
        if (jpegOut_ && !WorkerQuality(qualityByte_, &quality_, &sampling_))
            return Failed(ERR_BADVALUE, SS_ILLEGALDATA, pStatus_);
        // Same rule as in PageCropper: JFIF output takes the input layout, raw output the
        // requested order. The range test on desSeq_ comes before its use for out_.
        if (!in_.Set(channels, jpeg_ ? (channels == 1 ? 0 : 1) : r.nChannelSeq) || desSeq_ < 0 ||
            desSeq_ > 5 ||
            !out_.Set(jpegOut_ ? in_.bytes : OutputBytes(in_.bytes, desSeq_),
                      jpegOut_ ? in_.code : (in_.bytes == 1 ? 0 : desSeq_))) {
            *pStatus_ = SS_BADMODE;
            return ERR_NOTSUPPORT;
        }
        return 0;
    }

    // The first call of a page: the window is the page, or with cropping the document's window over every
    // stored strip; false with the failure.
    bool FindWindow() {
        JpgCropRecord& r = *record_;
        // The full page goes into the record first, which is the final window when no cropping is
        // asked for.
        r.top = 0;
        r.left = 0;
        r.right = r.nImageWidth;
        r.bottom = r.nImageHeight;
        r.outWidth = r.nImageWidth;
        r.outHeight = r.nImageHeight;
        r.outBytesPerLine = r.nImageWidthStep;
        if (doCrop_ == 0) return true;
        MDBG(kLevelCrop, "", "", "[%s:%d] %s Do cropping...\n", LM_HERE);
        EdgeFinder finder(r.nImageWidth, r.nImageHeight, r.nResolutionX, r.nResolutionY);
        result_ = finder.Allocate(&status_);
        int start = 0;
        for (const JpgCropStrip* s = r.pFirst; s != nullptr && result_ == 0; s = s->next) {
            result_ = LoadStrip(blocks_, r, *s, jpeg_, in_, &status_);
            if (result_ == 0) {
                result_ = WalkPart(blocks_, jpeg_, 0, s->lines, &status_,
                                   [&](const uint8_t* rows, int64_t stride, int y, int n) {
                                       finder.Add(rows, stride, in_, start + y, n);
                                       return 0L;
                                   });
            }
            start += s->lines;
        }
        // Found into locals, so a failed search does not leave half a window in the record.
        int top = 0, left = 0, right = 0, bottom = 0;
        if (result_ == 0 && !finder.Window(&top, &left, &right, &bottom)) {
            result_ = ERR_ILLEGALDATA;
            status_ = SS_UNKNOWN;
        }
        if (result_ != 0) return false;
        r.top = top;
        r.left = left;
        r.right = right;
        r.bottom = bottom;
        r.outWidth = right - left;
        r.outHeight = bottom - top;
        r.outBytesPerLine = r.nChannels * r.outWidth;
        return true;
    }

    // The output strip's lines: from the next window line to the end of its stored strip, the window's
    // bottom or the strip limit.
    bool PlaceStrip() {
        const JpgCropRecord& r = *record_;
        first_ = r.nNowPosOfImage > r.top ? r.nNowPosOfImage : r.top;
        strip_ = StripAt(r, first_, &stripStart_);
        if (strip_ == nullptr) return false;
        end_ = stripStart_ + strip_->lines;
        if (end_ > r.bottom) end_ = r.bottom;
        // The rest of the stored strip comes with the next call.
        if (maxLines_ > 0 && end_ - first_ > maxLines_) end_ = first_ + static_cast<int>(maxLines_);
        return true;
    }

    // A new raw output block; when it does not fit, fewer lines (at least 2048).
    void AllocateRawStrip(uint64_t stride) {
        // Kept to tell whether the strip was shortened.
        const int wanted = end_;
        // Takes 512 lines off at a time until the block is within the limit and the allocation
        // works. Rows of 7440 bytes and 8000 lines come down to 4416 before the first attempt,
        // since 4432 * 7440 is the first size below 32 MiB.
        for (;;) {
            const uint64_t size = (static_cast<uint64_t>(end_ - first_) + 16) * stride;
            // A strip of 2048 lines or fewer is tried whatever its size and is the last attempt,
            // which also ends the loop.
            const bool last = end_ - first_ <= 2048;
            if (size <= kMaxRawStrip || last) *pDes_ = jpgAllocateRetryExt(size, true);
            if (*pDes_ != nullptr || last) break;
            end_ = first_ + ((end_ - first_ - 512) / 16) * 16;
            // Keeps the last step from going below the 2048 lines that are tried in any case.
            if (end_ - first_ < 2048) end_ = first_ + 2048;
        }
        if (*pDes_ == nullptr) {
            result_ = ERR_LOWMEMORY;
            status_ = SS_LOWMEMORY;
            return;
        }
        allocated_ = true;
        if (end_ != wanted) {
            MDBG(kLevelCrop, "", "",
                 "[%s:%d] %s Warning!! Change output image size. Because of memory allocated failed!! "
                 "nDesStripHeight Org=%d, Final=%d\n",
                 LM_HERE, wanted - first_, end_ - first_);
        }
    }

    // The strip's lines into the output (a JFIF stream or raw rows); false with the failure, a block it
    // allocated released.
    bool EmitStrip(uint64_t* size) {
        // Starts from nothing on each call: the stored strip is loaded anew, and for a JFIF strip
        // the lines above first_ are decoded again and dropped.
        const JpgCropRecord& r = *record_;
        Emitter emitter(in_, out_, r.left, r.outWidth);
        result_ = LoadStrip(blocks_, r, *strip_, jpeg_, in_, &status_);
        if (result_ == 0 && jpegOut_) {
            MDBG(kLevelCrop, "", "", "[%s:%d] %s [Output Image]Initialize Jpeg encoder.\n", LM_HERE);
            // Each output strip is a complete JFIF stream, with the height of this strip and not
            // of the window.
            result_ = emitter.StartJpeg(quality_, sampling_, end_ - first_, r.nResolutionX, r.nResolutionY,
                                        &status_);
        } else if (result_ == 0) {
            MDBG(kLevelCrop, "", "", "[%s:%d] %s [Output Image]Initialize output buffer.\n", LM_HERE);
            const uint64_t stride = static_cast<uint64_t>(r.outWidth) * static_cast<uint64_t>(out_.bytes);
            // May lower end_, so the line range for the walk is worked out only after this. A
            // buffer passed in must hold the planned strip.
            if (*pDes_ == nullptr) AllocateRawStrip(stride);
            if (result_ == 0) emitter.StartRaw(static_cast<uint8_t*>(*pDes_), static_cast<int64_t>(stride));
        }
        if (result_ == 0) {
            // Turns page lines into lines of the stored strip, as the block source counts them.
            const int from = first_ - stripStart_, to = end_ - stripStart_;
            result_ = WalkPart(
                blocks_, jpeg_, from, to, &status_, [&](const uint8_t* rows, int64_t stride, int y, int n) {
                    // Leaves out the lines above the strip's start and those that the last block
                    // was rounded up by.
                    const int a = from > y ? from : y;
                    const int b = to < y + n ? to : y + n;
                    return b > a ? emitter.Put(rows + (a - y) * stride, stride, b - a, &status_) : 0L;
                });
        }
        if (result_ == 0) result_ = emitter.Complete(pDes_, size, &status_);
        if (result_ == 0) return true;
        // Set for raw blocks only; the emitter releases a JFIF block of its own.
        if (allocated_) {
            FreeMemory(*pDes_);
            *pDes_ = nullptr;
        }
        return false;
    }

    // The caller's arguments.
    const long threads_;
    const long doCrop_;
    const bool jpeg_;
    JpgCropRecord* const record_;
    const bool jpegOut_;
    // Not const like its neighbours, because CheckArguments brings it into range.
    long maxLines_;
    const long qualityByte_;
    void** const pDes_;
    unsigned long* const pJpegSize_;
    const long desSeq_;
    long* const pStripHeight_;
    long* const pWidth_;
    long* const pHeight_;
    long* const pBytesPerLine_;
    long* const pStatus_;

    int quality_ = 1, sampling_ = 0;
    Layout in_, out_;
    BlockSource blocks_;
    int32_t entry_ = 0;  // the record's position on entry, restored on a failure
    const JpgCropStrip* strip_ = nullptr;
    int stripStart_ = 0;
    // Page lines of this output strip, with end_ one past the last.
    int first_ = 0, end_ = 0;
    bool allocated_ = false;
    long result_ = 0;
    long status_ = 0;
};

}  // namespace

long JPGHVJpegCropStrip(long lNumThreads, long lDoCrop, long lDoInputJpeg, JpgCropRecord* pJPGCrop,
                        long lDoOutputJpeg, long lMaxStripHeight, long lQuality, void** pDes,
                        unsigned long* pulJpegSizeDes, long lDesRGBChannelSeq, long* plDesStripHeight,
                        long* plDesWidth, long* plDesHeight, long* plDesBytesPerLine, long* pStatus) {
    MDBG(kLevelIn, "", "", "[%s:%d] %s In: lDoCrop=%ld, lDoInputJpeg=%ld, pJPGCrop=%p, lDoOutputJpeg=%ld\n",
         LM_HERE, lDoCrop, lDoInputJpeg, static_cast<void*>(pJPGCrop), lDoOutputJpeg);
    // The object lives for one call, so what has to last from strip to strip is kept in *pJPGCrop.
    return StripCropper(lNumThreads, lDoCrop, lDoInputJpeg, pJPGCrop, lDoOutputJpeg, lMaxStripHeight,
                        lQuality, pDes, pulJpegSizeDes, lDesRGBChannelSeq, plDesStripHeight, plDesWidth,
                        plDesHeight, plDesBytesPerLine, pStatus)
        .Run();
}
