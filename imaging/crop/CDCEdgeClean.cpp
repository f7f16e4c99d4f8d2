// Automatic edge clean-up: the wrapper checks the image, makes or fills the destination in its channel
// order and runs the dark-border erosion on all four sides of it, margins in inches (0.02 .. 0.5).
#include "crop/CDCEdgeClean.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCErodeDarkBorder.h"

// Limits the margins, checks the image and packs everything into one CDCErodeArgs for
// cdcErodeDarkBorder, whose result is returned unchanged. The margins come in the order top, left,
// right, bottom, while cdcEdgeClean takes top, bottom, left, right. All are plain doubles, so a
// swapped pair would still compile.
int LMEdgeClean(int adaptive, int strong, uint8_t* image, int bits, int bpp, int order, double top,
                double left, double right, double bottom, long width, long height, long bpl, long xRes,
                long yRes) {
    MDBG(0x80000001, "", "", "[%s:%d] %s In: adaptive=%d, strong=%d, image=%p\n", LM_HERE, adaptive, strong,
         static_cast<void*>(image));
    // Out-of-range margins are pulled in, not refused: 0.0 becomes 0.02 and 2.0 becomes 0.5, so a
    // margin of zero does not switch a side off.
    auto clampMargin = [](double m) { return std::clamp(m, 0.02, 0.5); };
    top = clampMargin(top);
    left = clampMargin(left);
    right = clampMargin(right);
    bottom = clampMargin(bottom);
    // Where long has 64 bits these values could lose their upper half in the int casts below, so
    // larger ones are refused first.
    const bool fits =
        width <= INT_MAX && height <= INT_MAX && bpl <= INT_MAX && xRes <= INT_MAX && yRes <= INT_MAX;
    if (image == nullptr || width < 1 || height < 1 || bpl < 1 || !fits) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return kCdcWrongParam;
    }
    // These limits give a different code from the check above. cdcEdgeClean accepts resolutions
    // from 1 upwards, so values of 1 to 49 are turned down only here, after the pixels have been
    // copied.
    if (bits != 8 || order < 0 || order > 5 || (bpp != 1 && bpp != 3 && bpp != 4) || xRes < 50 || yRes < 50) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return kCdcUnsupported;
    }
    // The argument block holds just a pointer to this array, so it has to stay alive until
    // cdcErodeDarkBorder has returned.
    const int sides[4] = {1, 1, 1, 1};
    CDCErodeArgs erode{};
    erode.adaptive = adaptive;
    erode.strong = strong;
    erode.sides = sides;
    erode.useMask = 0;
    erode.useFill = 0;
    erode.fill = nullptr;
    erode.top = top;
    erode.left = left;
    erode.right = right;
    erode.bottom = bottom;
    erode.image = image;
    erode.mask = nullptr;
    erode.bits = bits;
    erode.bpp = bpp;
    erode.order = order;
    erode.width = static_cast<int>(width);
    erode.height = static_cast<int>(height);
    erode.bpl = static_cast<int>(bpl);
    erode.maskBpl = 0;
    erode.xRes = static_cast<int>(xRes);
    erode.yRes = static_cast<int>(yRes);
    erode.bgKnown = 0;
    erode.bgLuma = 0;
    erode.useThreshold = 0;
    erode.threshold = 0;
    const int r = cdcErodeDarkBorder(erode);
    MDBG(0x80000001, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, r);
    return r;
}

// Checks the arguments, copies the source into the destination with conversion of pixel size and
// channel order, then lets LMEdgeClean work on that copy. A block passed in through *pDst must
// hold stride times lHeight bytes, because its real size is not known here.
long cdcEdgeClean(long lAdaptiveMode, long lDoStrongDetect, const uint8_t* pSrc, void** pDst,
                  long lSrcBitsPerPixel, long lSrcChannelSeq, double dEdgeFill_Top, double dEdgeFill_Bottom,
                  double dEdgeFill_Left, double dEdgeFill_Right, long lDstChannelSeq, long lWidth,
                  long lHeight, long lSrcBytesPerLine, long lDoSetDstBytesPerLine, long lSetDstBytesPerLine,
                  long lResolutionX, long lResolutionY, long* plStatus) {
    MDBG(0x80000001, "", "",
         "[%s:%d] %s In: lAdaptiveMode=%ld, lDoStrongDetect=%ld, pSrc=%p, lSrcBitsPerPixel=%ld, "
         "lSrcChannelSeq=%ld, dEdgeFill_Top=%f, dEdgeFill_Bottom=%f, dEdgeFill_Left=%f, dEdgeFill_Right=%f, "
         "lDstChannelSeq=%ld, lWidth=%ld, lHeight=%ld, lSrcBytesPerLine=%ld, lDoSetDstBytesPerLine=%ld, "
         "lSetDstBytesPerLine=%ld, lResolutionX=%ld, lResolutionY=%ld\n",
         LM_HERE, lAdaptiveMode, lDoStrongDetect, static_cast<const void*>(pSrc), lSrcBitsPerPixel,
         lSrcChannelSeq, dEdgeFill_Top, dEdgeFill_Bottom, dEdgeFill_Left, dEdgeFill_Right, lDstChannelSeq,
         lWidth, lHeight, lSrcBytesPerLine, lDoSetDstBytesPerLine, lSetDstBytesPerLine, lResolutionX,
         lResolutionY);
    // With no place to store a status there is nothing cdcRefuse could fill in, so the code is
    // returned directly.
    if (plStatus == nullptr) return -4003;
    *plStatus = 0;
    if (pSrc == nullptr || pDst == nullptr) return cdcRefuse(plStatus, -4003, -1013);
    const long bits = lSrcBitsPerPixel;
    // A colour source needs a colour order (code 0 is the gray one).
    if ((bits != 8 && bits != 24 && bits != 32) || lSrcChannelSeq < 0 || lSrcChannelSeq > 5 ||
        (bits != 8 && lSrcChannelSeq == 0))
        return cdcRefuse(plStatus, -4002, -1006);
    const int64_t srcRow = (static_cast<int64_t>(lWidth) * bits + 7) / 8;
    // A pixel takes at most 4 bytes, so a width up to INT_MAX / 4 keeps an unpadded row within
    // int, which LMEdgeClean requires of its stride.
    if (lWidth < 1 || lHeight < 1 || lResolutionX < 1 || lResolutionY < 1 || lSrcBytesPerLine < srcRow ||
        lWidth > INT_MAX / 4 || lHeight > INT_MAX)
        return cdcRefuse(plStatus, -4003, -1007);
    const long dstBits = cdcOutputBits(bits, lDstChannelSeq);
    const int64_t dstRow = static_cast<int64_t>(lWidth) * dstBits / 8;
    if (lDoSetDstBytesPerLine && lSetDstBytesPerLine < dstRow) return cdcRefuse(plStatus, -4003, -1007);
    // Zero from cdcOutputBits ends the call here, before the stride and the bytes per pixel are
    // worked out from it.
    if (dstBits == 0) return cdcRefuse(plStatus, -4002, -1006);
    // Without a stride from the caller the rows are packed with no padding: 1001 pixels of 24 bits
    // give 3003 bytes.
    const int64_t stride = lDoSetDstBytesPerLine ? lSetDstBytesPerLine : dstRow;
    const int srcBpp = static_cast<int>(bits / 8), dstBpp = static_cast<int>(dstBits / 8);
    // In place, a larger pixel or row would overwrite source pixels not yet read.
    if (*pDst != nullptr && cdcCopyOverwritesSource(pSrc, static_cast<const uint8_t*>(*pDst), srcBpp, dstBpp,
                                                    lWidth, lHeight, lSrcBytesPerLine, stride)) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! The destination is larger than the source in place.\n",
             LM_HERE);
        return cdcRefuse(plStatus, -4002, -1006);
    }
    uint64_t size = 0;
    if (!MulSize(static_cast<uint64_t>(stride), static_cast<uint64_t>(lHeight), &size))
        return cdcRefuse(plStatus, -4003, -1007);
    // Remembers who made the block, because only one allocated in this call may be freed on
    // failure.
    bool owned = false;
    if (*pDst == nullptr) {
        *pDst = cdcAllocateOutput(size);
        if (*pDst == nullptr) {
            *plStatus = -1012;
            return -4001;
        }
        owned = true;
    }
    uint8_t* dst = static_cast<uint8_t*>(*pDst);
    long ret = 0;
    int64_t status = 0;
    if (cdcCopyPixels(pSrc, dst, srcBpp, static_cast<int>(lSrcChannelSeq), dstBpp,
                      static_cast<int>(lDstChannelSeq), lWidth, lHeight, lSrcBytesPerLine,
                      stride) != kCdcOk) {
        ret = -4003;
        status = -1007;
    } else {
        // The copy is cleaned in its new layout, hence dstBpp and the destination order. Left and
        // right go before bottom in this call.
        const int r = LMEdgeClean(static_cast<int>(lAdaptiveMode), static_cast<int>(lDoStrongDetect), dst, 8,
                                  dstBpp, static_cast<int>(lDstChannelSeq), dEdgeFill_Top, dEdgeFill_Left,
                                  dEdgeFill_Right, dEdgeFill_Bottom, lWidth, lHeight,
                                  static_cast<long>(stride), lResolutionX, lResolutionY);
        // For these two results ret stays 0 and only the status changes, so the caller gets a
        // success code and keeps the copied image.
        if (r == 102 || r == -102) {
            status = -1024;
        } else {
            cdcMapResult(r, &ret, &status);
        }
    }
    // After a failure *pDst goes back to null, so no pointer to freed memory is handed out. A
    // buffer supplied by the caller stays, though its pixels may already have been overwritten.
    if (ret != 0 && owned) {
        FreeMemory(*pDst);
        *pDst = nullptr;
        MDBG(0x80000001, "", "", "[%s:%d] %s Out: *pDst=%p\n", LM_HERE, *pDst);
    }
    *plStatus = status;
    MDBG(0x80000001, "", "", "[%s:%d] %s MSGOut: %ld, status=%ld\n", LM_HERE, ret, static_cast<long>(status));
    return ret;
}
