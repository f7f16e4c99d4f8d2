// cfpContFormPaper: checks the flat arguments of a continuous-form call, converts the paper length and
// overlaps from inches to rows at lYResolution, provides the destination when the caller has none, runs
// the core and maps its result to the library's return code and status.
#include "contform/CFPContFormPaper.h"

#include <algorithm>
#include <cmath>

#include "contform/CFPContFormPaperLib.h"
#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/debug.h"

namespace {

constexpr uint32_t kLevelTrace = 0x80000002;
constexpr uint32_t kLevelError = 0x80000001;

void WrongParameters() {
    MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
}

int DestinationBits(int64_t seq) {
    return seq == 2 || seq == 4 || seq == 5 ? 32 : seq == 1 || seq == 3 ? 24 : 8;
}

int32_t Rows(float inches, int64_t resolution) {
    return int32_t(inches * float(resolution) + 0.5f);
}

}  // namespace

void cfpMapResult(int r, long* ret, int64_t* status) {
    *ret = 0;
    *status = 0;
    if (r == 2) {
        *status = -1024;
    } else if (r > 0) {
        *status = 0;
    } else if (r == -2) {
        *ret = -4003, *status = -1007;
    } else if (r == -3) {
        *ret = -4004, *status = -1015;
    } else if (r == -4) {
        *ret = -4002, *status = -1014;
    } else if (r == -9) {
        *ret = -4001, *status = -1012;
    } else if (r == -10) {
        *ret = -4003, *status = -1013;
    } else {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Unknown.\n", LM_HERE);
        *ret = -4000, *status = -1007;
    }
}

long cfpContFormPaper(int64_t lSide, int64_t lDoFinished, int64_t lDoCrop, int64_t lDisableCutting,
                      const uint8_t* pSrc, uint8_t** pDst, int64_t lBitsPerPixel, int64_t lChannelSeq,
                      int64_t lDstChannelSeq, int64_t lWidth, int64_t lHeight, int64_t lBytesPerLine,
                      int64_t lXResolution, int64_t lYResolution, int64_t* plDoGetDstImage,
                      int64_t* plDstWidth, int64_t* plDstHeight, int64_t* plDstBytesPerLine,
                      float fPaperLength, int64_t lHolesNum, float fOverlappedT, float fOverlappedB,
                      int64_t* pStatus) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In: lSide=%ld, lDoFinished=%ld, lDoCrop=%ld, lDisableCutting=%ld\n",
         LM_HERE, long(lSide), long(lDoFinished), long(lDoCrop), long(lDisableCutting));
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In: pSrc=%p, pDst=%p\n", LM_HERE, static_cast<const void*>(pSrc),
         static_cast<void*>(pDst));
    if (plDoGetDstImage != nullptr) *plDoGetDstImage = 0;
    CFPInfo info{};
    long ret = -4002;
    int64_t status = -1014;
    auto finish = [&]() {
        *pStatus = status;
        MDBG(kLevelTrace, "", "", "[%s:%d] %s Out: *pStatus=%d\n", LM_HERE, int(status));
        MDBG(kLevelTrace, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, int(ret));
        return ret;
    };
    auto refuse = [&](long r, int64_t st) {
        WrongParameters();
        ret = r;
        status = st;
        return finish();
    };
    if (pStatus == nullptr) return -4003;
    if (lSide < 0 || lSide > 1 || pDst == nullptr) return refuse(-4003, -1013);
    if (lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32) return refuse(-4002, -1014);
    if (lChannelSeq < 0 || lChannelSeq > 5 || lDstChannelSeq < 0 || lDstChannelSeq > 5 ||
        !((lChannelSeq != 0 && lDstChannelSeq != 0) || lChannelSeq == lDstChannelSeq))
        return refuse(-4002, -1014);
    status = -1006;
    // Sizes the core holds in 32 bits.
    if (lHeight < 0 || lWidth <= 0 || lBytesPerLine < (lBitsPerPixel * lWidth + 7) / 8 ||
        lWidth > INT32_MAX / 4 || lHeight > INT32_MAX || lBytesPerLine > INT32_MAX ||
        lXResolution > INT32_MAX || lYResolution > INT32_MAX)
        return refuse(-4003, -1007);
    const float top = std::clamp(fOverlappedT, 0.0f, 1.0f), bottom = std::clamp(fOverlappedB, 0.0f, 1.0f);
    if (!(fPaperLength > 0) || fPaperLength + top + bottom > 16.0f || lHolesNum < 5 || lHolesNum > 49)
        return refuse(-4003, -1007);
    bool allocated = false;
    if (*pDst == nullptr) {
        const int64_t r16 = int64_t(16.0f * float(lYResolution) + 0.5f);
        uint64_t bytes = 0;
        const uint64_t row = uint64_t(lWidth) * uint64_t(DestinationBits(lDstChannelSeq)) / 8;
        void* block = nullptr;
        if (r16 >= 0 && MulSize(row, uint64_t(r16 + 32), &bytes)) block = AllocateMemory(nullptr, bytes, 0);
        if (block == nullptr) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Error!! - Memory retry allocated. AllocatedSize=%d\n",
                 LM_HERE, int(bytes));
            // The strip is lost: the side's run ends rather than go on without it.
            LMCFPReset(unsigned(lSide));
            ret = -4001;
            status = -1012;
            return finish();
        }
        *pDst = static_cast<uint8_t*>(block);
        allocated = true;
    }
    info.nSide = uint32_t(lSide);
    info.nIsFinished = lDoFinished != 0 ? 1 : 0;
    info.nPaperLength = Rows(fPaperLength, lYResolution);
    info.nHolesNum = int32_t(lHolesNum);
    info.nOverlappedT = Rows(top, lYResolution);
    info.nOverlappedB = Rows(bottom, lYResolution);
    info.nDoCrop = lDoCrop != 0 ? 1 : 0;
    info.nDisableCutting = lDisableCutting != 0 ? 1 : 0;
    int got = 0, width = 0, height = 0, stride = 0;
    const int r =
        LMCFPContFormPaper(&info, pSrc, 8, int(lBitsPerPixel / 8), unsigned(lChannelSeq), int(lWidth),
                           int(lHeight), int(lBytesPerLine), int(lXResolution), int(lYResolution),
                           unsigned(lDstChannelSeq), &got, pDst, &width, &height, &stride);
    cfpMapResult(r, &ret, &status);
    if (!got) {
        if (allocated) FreeMemory(*pDst);
        // A caller's block stays the caller's.
        if (allocated) *pDst = nullptr;
        MDBG(kLevelTrace, "", "", "[%s:%d] %s Out: *pDst=%p\n", LM_HERE, static_cast<void*>(*pDst));
    } else if (*pDst != nullptr && width > 0 && height > 0 && stride > 0) {
        if (plDoGetDstImage != nullptr) *plDoGetDstImage = 1;
        if (plDstWidth != nullptr) *plDstWidth = width;
        if (plDstHeight != nullptr) *plDstHeight = height;
        if (plDstBytesPerLine != nullptr) *plDstBytesPerLine = stride;
        MDBG(kLevelTrace, "", "", "[%s:%d] %s Out: *pDst=%p, Width=%d, Height=%d, WidthStep=%d\n", LM_HERE,
             static_cast<void*>(*pDst), width, height, stride);
    }
    return finish();
}

long cfpCheckImage(int32_t lSide) {
    const long out = lSide == 0 || lSide == 1 ? LMCFPCheckImage(unsigned(lSide)) : 0;
    MDBG(kLevelTrace, "", "", "[%s:%d] %s CFPCheckImage: Side=%d, Out=%ld\n", LM_HERE, lSide, out);
    return out;
}

long cfpReset(int64_t lSide, int64_t* pStatus) {
    MDBG(0x80000006, "", "", "[%s:%d] %s In\n", LM_HERE);
    long ret = 0;
    int64_t status = 0;
    if (lSide < 0 || lSide > 1) {
        WrongParameters();
        ret = -4003;
        status = -1013;
    } else {
        cfpMapResult(LMCFPReset(unsigned(lSide)), &ret, &status);
    }
    if (pStatus != nullptr) *pStatus = status;
    MDBG(0x80000006, "", "", "[%s:%d] %s Out: *pStatus=%d\n", LM_HERE, int(status));
    MDBG(0x80000006, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, int(ret));
    return ret;
}
