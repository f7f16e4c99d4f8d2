// Carrier-sheet side images: an owned copy of a side's rows (pixels, rows, bytes per row).
#include "carriersheet/CDCSInfoSettings.h"

#include <cstring>

#include "carriersheet/CDCSCarrierSheet.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "crop/CDCCommon.h"

// Keeps a private copy of one side's rows in a CSSideImage. Setting first releases what the record
// held, then checks the geometry, allocates, copies, and fills the fields last, so a failed call
// leaves an empty record and not a half-filled one. A null record is skipped by the release and
// refused by the setter.
void cdcsResetCSImage(CSSideImage* pImage) {
    if (pImage == nullptr) return;
    if (pImage->pBuffer != nullptr) {
        MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-pBuffer\n", LM_HERE);
        FreeMemoryInternal(pImage->pBuffer);
    }
    *pImage = CSSideImage{};
}

int cdcsSetCSImage(CSSideImage* pImage, const uint8_t* pSrc, int nBytesPerPixel, int nWidth, int nHeight,
                   int nBytesPerLine) {
    // The old buffer goes before pSrc is read, so pSrc must not point into the image being
    // replaced.
    cdcsResetCSImage(pImage);
    int result = 1;
    if (pImage == nullptr || pSrc == nullptr || nHeight < 1 || nWidth < 1) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! No output image.\n", LM_HERE);
        result = -102;
    } else if (nBytesPerLine < 1 || static_cast<int64_t>(nWidth) * nBytesPerPixel > nBytesPerLine) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        result = -2;
    } else {
        // Both factors are at least 1 here, so the 64-bit product of two ints cannot overflow.
        const uint64_t size = static_cast<uint64_t>(nHeight) * static_cast<uint64_t>(nBytesPerLine);
        auto* buffer = static_cast<uint8_t*>(cdcAllocateMemoryInternal(nullptr, size));
        if (buffer == nullptr) {
            MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
                 static_cast<unsigned>(size));
            result = -9;
        } else {
            const size_t row = static_cast<size_t>(nWidth) * static_cast<size_t>(nBytesPerPixel);
            // Only the pixel bytes of each row are copied; the padding up to nBytesPerLine holds
            // whatever the allocator left there.
            for (int y = 0; y < nHeight; ++y)
                std::memcpy(buffer + static_cast<size_t>(y) * nBytesPerLine,
                            pSrc + static_cast<size_t>(y) * nBytesPerLine, row);
            pImage->pBuffer = pImage->pData = buffer;
            pImage->nWidth = nWidth;
            pImage->nHeight = nHeight;
            pImage->nBytesPerLine = nBytesPerLine;
            pImage->nIsReady = 1;
        }
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s Out: pInImage->nIsReady=%d\n", LM_HERE,
         pImage != nullptr ? pImage->nIsReady : 0);
    return result;
}
