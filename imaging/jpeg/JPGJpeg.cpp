#include "JPGJpeg.h"

#include <cstring>

#include "ImageSize.h"
#include "JPGCommon.h"
#include "JPGEncoder.h"
#include "JPGJpegLib.h"
#include "JPGMarkerWriter.h"
#include "debug.h"

namespace {

constexpr uint32_t kLevelError = 0x80000001;
constexpr uint32_t kLevelIn = 0x80000002;
constexpr uint32_t kLevelReset = 0x80000006;
constexpr int kQualityInvalidBit = 0x40;

// Sampling code of each selector.
constexpr int kSamplingOfSelector[4] = {kJpgSamplingH2, 0, kJpgSamplingV2, kJpgSamplingH2 | kJpgSamplingV2};

// Ends a call of `function`: writes the status and logs the result.
long FinishAt(long result, long status, long* pStatus, int line, const char* function) {
    if (pStatus != nullptr) *pStatus = status;
    MDBG(kLevelIn, "", "", "[%s:%d] %s Out: *pStatus=%ld\n", __FILE_NAME__, line, function, status);
    MDBG(kLevelIn, "", "", "[%s:%d] %s MSGOut: %ld\n", __FILE_NAME__, line, function, result);
    return result;
}
#define Finish(result, status, pStatus) FinishAt(result, status, pStatus, __LINE__, __func__)

void Put(long* out, long value) {
    if (out != nullptr) *out = value;
}

long Mapped(int codec, long* status) {
    return jpgGetLMMessage(codec, status);
}

// Copies a text of at most one field into a zeroed field.
void CopyText(char* field, const char* text) {
    memset(field, 0, sizeof(EXIFImageInfo::Software));
    memcpy(field, text, strnlen(text, sizeof(EXIFImageInfo::Software)));
}

}  // namespace

bool jpgDecodeQualityByte(long byte, int* quality, int* sampling) {
    if (byte < 0 || byte > 0xFF || (byte & kQualityInvalidBit) != 0) return false;
    *quality = static_cast<int>((byte & 0x0F) * 78 / 15 + 20);
    *sampling = kSamplingOfSelector[(byte >> 4) & 3];
    return true;
}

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
        if (codec < 0) memset(v, 0, sizeof v);
    }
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
    for (long* o : outs) Put(o, 0);
    const int byteId = pbyImageId != nullptr ? *pbyImageId : 0;
    if (pbyImageId == nullptr || pImage == nullptr || pJFIF == nullptr || plWidth == nullptr ||
        plBitsPerPixel == nullptr || plBytesPerLine == nullptr || plHeight == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!ID=%d, Bad value: pJFIF=%p, pImage=%p\n", LM_HERE,
             byteId, static_cast<const void*>(pJFIF), static_cast<void*>(pImage));
        return Finish(ERR_BADVALUE, SS_BADARGUMENT, pStatus);
    }
    if (lPosY < 0 || ulJFIFSize == 0 || lStripLines < 0) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!ID=%d, Bad value: ulJFIFSize=%d, lPosY=%d\n", LM_HERE,
             byteId, static_cast<int>(ulJFIFSize), static_cast<int>(lPosY));
        return Finish(ERR_BADVALUE, SS_ILLEGALDATA, pStatus);
    }

    int32_t id = *pbyImageId;
    long status = 0;
    long result = 0;
    uint64_t bits = 0, width = 0, height = 0, xRes = 0, yRes = 0;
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
        bytesPerLine = static_cast<long>((static_cast<uint64_t>(outBits) * width + 7) / 8);
        if ((bits != 8 && bits != 24 && bits != 32) || width < 1 || width > 65535 || height < 1 ||
            height > 65535) {
            result = ERR_ILLEGALDATA;
            status = SS_UNKNOWN;
        }
    }
    const long imageHeight = static_cast<long>(height);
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
        if (result == 0 && *pImage == nullptr) {
            const uint64_t size = static_cast<uint64_t>(band) * static_cast<uint64_t>(bytesPerLine);
            *pImage = jpgAllocateRetryExt(size, false);
            if (*pImage == nullptr) {
                MDBG(kLevelError, "", "", "[%s:%d] %s Error!!ID=%d, MSGOut: %d, Allocate size: %d\n", LM_HERE,
                     id, JPGMsg_LowMemory, static_cast<int>(size));
                result = ERR_LOWMEMORY;
                status = SS_LOWMEMORY;
            }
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
            if (lPosY + band >= imageHeight) LMJPGResetJpeg(&id);
        }
    }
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
    if (codec >= 0) codec = LMJPGWriteImage(&id, static_cast<const uint8_t*>(pImage), lBytesPerLine, &size);
    long result = Mapped(codec, &status);
    if (result == 0 && size == 0) {
        result = ERR_UNKNOWN;
        status = SS_ILLEGALDATA;
    }
    if (result == 0) {
        bool allocated = false;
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
            if (result != 0 && allocated) {
                jpgFree(*pJFIF);
                *pJFIF = nullptr;
            }
        }
    }
    if (result != 0) size = 0;
    *pulJFIFSize = static_cast<unsigned long>(size);
    LMJPGResetJpeg(&id);
    MDBG(kLevelIn, "", "", "[%s:%d] %s Out: *pulJFIFSize=%lu\n", LM_HERE, static_cast<unsigned long>(size));
    return Finish(result, status, pStatus);
}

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
