/*
 * Holds the background and scan state that the crop and deskew engine carries between strips and
 * pages. Background sampling measures a side's level, tolerances and line-pair pattern and stores
 * them in the background record; the setup of a strip then clears the working records, takes over
 * the options, applies that background and joins the rows left by the strip before. The model
 * rules read the same background record and adjust switches and tolerances for a device looked up
 * by vendor and product id. Front and rear have separate fields, reached through one set of
 * references so that the logic is written once. Buffers are owned by the records and released
 * here.
 */
#include "crop/CDCInfoSettings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCGetBackground.h"
#include "crop/CDCModelRow.h"
#include "orlix_crop_models.h"

namespace {
// These defaults are shared by the whole process and have no lock. The two setters below change
// them when nSet is non-zero, and a call with nSet 0 only reads them, which is how the rest of the
// code gets the default tolerance.
int gDefaultBackgroundLumDiff = 18;
int gDefaultBackgroundColor = 255;
int gEnableBGColor = 0;

// Takes the pointer by reference and clears it after the free, so a second release of the same
// field does nothing. Reset functions can therefore run repeatedly on one record.
template <typename T>
void Release(T*& p) {
    if (p != nullptr) FreeMemoryInternal(p);
    p = nullptr;
}

// Largest sample value of a depth: 8 gives (1 << 8) - 1 = 255. From 31 up the shift would overflow
// a signed int, so the largest int is returned instead.
int DepthMax(int nDepth) {
    return nDepth >= 31 ? 0x7FFFFFFF : (1 << nDepth) - 1;
}

// The per-side fields of the records (A front, B rear).
struct SideRefs {
    // The members are references into the caller's records, so an assignment through SideRefs
    // changes the record at once. They are valid only as long as those records live.
    int& DoGetBackground;
    int& DoDetectSide;
    int& DoDetectHorizontal;
    int& IsLinePair;
    // One int32 entry per column, owned by the record; nBgPixelCompWidth must change with it,
    // because widening copies that many entries out of it.
    int32_t*& pBgPixelComp;
    int64_t& nBgPixelCompWidth;
    int32_t*& pBgLine;
    // Points into the second half of the pBgLine block, not at a block of its own. It is cleared
    // whenever pBgLine is freed and must not be freed itself.
    int32_t*& pBgLineCopy;
    int& BackgroundVal;
    int& BackgroundLumDiff;
    int& BackgroundLumVDiff;
    int& WBCbStep;
    int& WBCrStep;
    int& BackgroundChrDiff;
    int& DoDetectSideDiff;
    int& BackgroundValL;
    int& BackgroundValR;
    int& IsNewPage;
    uint8_t*& pTopImageNext;
    int64_t& nTopImageNextLines;
    uint8_t*& pTopExImage;
    int64_t& nTopExImageLines;
    uint8_t*& pTopExImageNext;
    int64_t& nTopExImageNextLines;
    double& dSkewAngle;
    // Points at the side's array inside CDCInfo, as an array cannot be bound like the scalar
    // fields; the reset writes entries 0 and 1.
    int* nSideInt;
    double& dOutMargin;
    int& IsFailed;
};

// The initialisers are matched to the SideRefs members by position. Many neighbours share a type,
// so a swapped pair would still compile and quietly write the wrong field; change the struct and
// this list together.
#define CDC_SIDE(S)                                                                               \
    SideRefs {                                                                                    \
        b->DoGetBackground##S, b->DoDetectSide##S, b->DoDetectHorizontal##S, b->IsLinePair##S,    \
            b->pBgPixelComp##S, b->nBgPixelCompWidth##S, b->pBgLine##S, b->pBgLineCopy##S,        \
            b->BackgroundVal##S, b->BackgroundLumDiff##S, b->BackgroundLumVDiff##S,               \
            b->backgroundWBCbStep##S, b->backgroundWBCrStep##S, b->BackgroundChrDiff##S,          \
            b->DoDetectSideDiff##S, b->BackgroundValL##S, b->BackgroundValR##S, in->IsNewPage##S, \
            in->pTopImage##S##Next, in->nTopImage##S##NextLines, in->pTopExImage##S,              \
            in->nTopExImage##S##Lines, in->pTopExImage##S##Next, in->nTopExImage##S##NextLines,   \
            info->dSkewAngle##S, info->nSideInt##S, info->dOutMargin##S, info->IsFailed##S        \
    }

SideRefs Side(int rear, CDCBackgroundInfo* b, CDCInputInfo* in, CDCInfo* info) {
    return rear ? CDC_SIDE(B) : CDC_SIDE(A);
}
#undef CDC_SIDE

// Shared exit for a failed or overflowing allocation: it logs the size, marks the side as failed
// and returns the code for the caller to pass on. The size is clipped to 32 bits because the
// format prints an unsigned int.
int NoMemory(uint64_t size, int& isFailed) {
    MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
         static_cast<unsigned>(std::min<uint64_t>(size, 0xFFFFFFFFu)));
    isFailed = 1;
    return kCdcNoMemory;
}
}  // namespace

// With nSet non-zero, zero or less restores 18, 1 to 8 becomes 8, and anything larger is capped at
// the depth's maximum, so 300 at depth 8 is stored as 255. A larger value with a depth of 0 or
// less leaves the setting as it was. The current value is returned in every case.
int cdcDefaultBackgroundLumDiff(int nSet, int nDepth, int nLumDiff) {
    if (nSet != 0) {
        if (nLumDiff <= 0) {
            gDefaultBackgroundLumDiff = 18;
        } else if (nLumDiff <= 8) {
            gDefaultBackgroundLumDiff = 8;
        } else if (nDepth > 0) {
            gDefaultBackgroundLumDiff = std::min(nLumDiff, DepthMax(nDepth));
        }
    }
    MDBG(0x80000006, "", "", "[%s:%d] %s DefaultBackgroundLumDiff=%d\n", LM_HERE, gDefaultBackgroundLumDiff);
    return gDefaultBackgroundLumDiff;
}

// A negative colour is stored as 0 and others are capped at the depth's maximum. The enable flag
// is updated on each setting call, even when a depth of 0 or less leaves the colour unchanged.
// pnEnable may be null.
int cdcDefaultBackgroundColor(int nSet, int nDepth, int nEnableBGColor, int nBGColor, int* pnEnable) {
    if (nSet != 0) {
        gEnableBGColor = nEnableBGColor != 0;
        if (nBGColor < 0) {
            gDefaultBackgroundColor = 0;
        } else if (nDepth > 0) {
            gDefaultBackgroundColor = std::min(nBGColor, DepthMax(nDepth));
        }
    }
    if (pnEnable != nullptr) *pnEnable = gEnableBGColor;
    MDBG(0x80000006, "", "", "[%s:%d] %s DefaultBackgroundColor=%d\n", LM_HERE, gDefaultBackgroundColor);
    return gDefaultBackgroundColor;
}

// Frees the input buffers of the strip before. The row, column and position pointers beside
// pCalLLOI and pPOI are only cleared, not freed. The carried image is chosen by pIn->IsRearSide as
// it stands on entry, so a caller that moves to the other side must call this before it changes
// that flag.
void cdcDeleteInputInfo(CDCInputInfo* pIn) {
    Release(pIn->pCalLLOI);
    pIn->pbyCalLOIRow = nullptr;
    pIn->pbyCalLOICol = nullptr;
    Release(pIn->pPOI);
    pIn->pbyPOI = nullptr;
    pIn->pnPOIPos = nullptr;
    pIn->nPOIWidth = 0;
    pIn->nTopImageHeight = 0;
    pIn->nScannedHeight = 0;
    if (pIn->IsRearSide) {
        Release(pIn->pTopExImageB);
        pIn->nTopExImageBLines = 0;
    } else {
        Release(pIn->pTopExImageA);
        pIn->nTopExImageALines = 0;
    }
}

void cdcReleaseSampleOriginal(CDCInfo* pInfo) {
    Release(pInfo->pSmpImageOrg);
}

void cdcReleaseSampleImages(CDCInfo* pInfo) {
    cdcReleaseSampleOriginal(pInfo);
    Release(pInfo->pSmpImageLum);
}

void cdcDeleteCDCInfo(CDCInfo* pInfo) {
    // This is a member-by-member copy taken so that per-side values survive the wipe. Its buffer
    // pointers are stale once the releases below have run, so only plain values may be copied back
    // from it, never a pointer.
    CDCInfo kept = *pInfo;
    Release(pInfo->pnSmpLineBg);
    Release(pInfo->pnSmpLineComBg);
    Release(pInfo->pSmpImageOrg);
    Release(pInfo->pSmpImageLum);
    Release(pInfo->pEdge);
    Release(pInfo->pROI);
    *pInfo = CDCInfo{};
    // The resting values of these fields are not zero: a scale of 1 leaves coordinates unscaled,
    // and -1 cannot be mistaken for a position at the image's first row or column.
    pInfo->fSampleScaleX = 1.0f;
    pInfo->fSampleScaleY = 1.0f;
    pInfo->nDocPos_Top = pInfo->nDocPos_Left = pInfo->nDocPos_Right = pInfo->nDocPos_Bottom = -1;
    // Per-side state lives on across strips.
    pInfo->RequestHeightLast = kept.RequestHeightLast;
    pInfo->IsFrontRefInvalid = kept.IsFrontRefInvalid;
    pInfo->nCSTerminateState = kept.nCSTerminateState;
    pInfo->IsFrontAngleKept = kept.IsFrontAngleKept;
    pInfo->dSkewAngleA = kept.dSkewAngleA;
    pInfo->dSkewAngleB = kept.dSkewAngleB;
    pInfo->nLastImageBottomLeftPosA = kept.nLastImageBottomLeftPosA;
    pInfo->nLastImageBottomLeftPosB = kept.nLastImageBottomLeftPosB;
    pInfo->nLastImageBottomPosA = kept.nLastImageBottomPosA;
    pInfo->nLastImageBottomPosB = kept.nLastImageBottomPosB;
    // A new field that has to last from one strip to the next must be added to this list of
    // restored values, or the wipe above clears it at the start of every strip.
    std::memcpy(pInfo->nSideIntA, kept.nSideIntA, sizeof kept.nSideIntA);
    std::memcpy(pInfo->nSideIntB, kept.nSideIntB, sizeof kept.nSideIntB);
    pInfo->nFrontBorderPos_T_X = kept.nFrontBorderPos_T_X;
    pInfo->nFrontBorderPos_L_X = kept.nFrontBorderPos_L_X;
    pInfo->nFrontBorderPos_R_X = kept.nFrontBorderPos_R_X;
    pInfo->nFrontBorderPos_B_X = kept.nFrontBorderPos_B_X;
    pInfo->nFrontBorderPos_T_Y = kept.nFrontBorderPos_T_Y;
    pInfo->nFrontBorderPos_L_Y = kept.nFrontBorderPos_L_Y;
    pInfo->nFrontBorderPos_R_Y = kept.nFrontBorderPos_R_Y;
    pInfo->nFrontBorderPos_B_Y = kept.nFrontBorderPos_B_Y;
    pInfo->dTopOffsetFront = kept.dTopOffsetFront;
    pInfo->dOutMarginA = kept.dOutMarginA;
    pInfo->dOutMarginB = kept.dOutMarginB;
    pInfo->IsFailedA = kept.IsFailedA;
    pInfo->IsFailedB = kept.IsFailedB;
}

void cdcDeleteDocInfo(CDCDocInfo* pDoc) {
    *pDoc = CDCDocInfo{};
}

// Returns the output record to its empty state and frees the mask it owns. The step is cleared
// with the mask so that no stale row length remains beside a null pointer.
void cdcDeleteOutputInfo(CDCOutputInfo* pOut) {
    pOut->nOutRotate = 0;
    pOut->OutWidth = 0;
    pOut->OutHeight = 0;
    pOut->dOutAngleA = 0;
    pOut->dOutAngleB = 0;
    pOut->CropPosY_Beg = pOut->CropPosY_End = pOut->CropPosX_Beg = pOut->CropPosX_End = 0;
    Release(pOut->pbyOutMaskROI);
    pOut->nOutMaskROIStep = 0;
}

// Full reset of one side, stronger than the clearing between strips. The shared working records
// are emptied first, then the side's own background, carried rows and page state are put back to
// their starting values. The other side's background and pending rows are left alone.
void cdcResetInfo(int side, CDCBackgroundInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo, CDCDocInfo* pDoc,
                  CDCOutputInfo* pOut) {
    cdcDeleteInputInfo(pIn);
    cdcDeleteCDCInfo(pInfo);
    cdcDeleteDocInfo(pDoc);
    cdcDeleteOutputInfo(pOut);
    pBg->IsDocBgColorFound = 0;
    pBg->DocBgColorR = pBg->DocBgColorG = pBg->DocBgColorB = 0;
    pIn->IsFirstStrip = 1;
    pIn->XResolution = 0;
    pIn->YResolution = 0;
    // cdcDeleteCDCInfo carries the per-side angle, margin and failure values across its wipe, so
    // they have to be cleared explicitly through these references.
    SideRefs s = Side(side, pBg, pIn, pInfo);
    s.DoGetBackground = s.DoDetectSide = s.IsLinePair = 0;
    s.DoDetectHorizontal = 1;
    Release(s.pBgPixelComp);
    s.nBgPixelCompWidth = 0;
    Release(s.pBgLine);
    s.pBgLineCopy = nullptr;
    s.BackgroundVal = 0;
    // Reads the configured default without changing it, so a side that has been reset follows the
    // last setting instead of a fixed 18.
    s.BackgroundLumDiff = s.BackgroundLumVDiff = cdcDefaultBackgroundLumDiff(0, 0, 0);
    s.WBCbStep = s.WBCrStep = 0;
    s.BackgroundChrDiff = 128;
    s.DoDetectSideDiff = s.BackgroundValL = s.BackgroundValR = 0;
    s.IsNewPage = 1;
    Release(s.pTopExImageNext);
    Release(s.pTopImageNext);
    s.nTopExImageNextLines = s.nTopImageNextLines = 0;
    s.IsFailed = 0;
    s.dSkewAngle = 0;
    s.nSideInt[0] = s.nSideInt[1] = 0;
    s.dOutMargin = 0;
    // The rear side may refer to the front's result, so only a front reset invalidates that
    // reference. Resetting the rear leaves it in place.
    if (!side) {
        pInfo->IsFrontRefInvalid = 1;
        pInfo->nCSTerminateState = 1;
        pInfo->IsFrontAngleKept = 0;
    }
}

// The colour is stored only in mode 1. In other modes the components are ignored and the colour
// from an earlier call stays in the record.
void cdcSetPaddingInfo(CDCBackgroundInfo* pBg, int mode, uint8_t r, uint8_t g, uint8_t b) {
    pBg->DoPadColor = mode;
    if (mode == 1) {
        pBg->PaddedColorR = r;
        pBg->PaddedColorG = g;
        pBg->PaddedColorB = b;
    }
}

// Works on the record returned by cdcGetCDCInfo, not on one passed in. The state is ignored unless
// deskew or crop refers to the front, so those two options must be set before this call.
void cdcSetCSTerminateState(int state) {
    CDCInfo* pInfo = cdcGetCDCInfo();
    if (pInfo->DoDeskewReferFront || pInfo->DoCropReferFront) pInfo->nCSTerminateState = state;
}

namespace {

// One strip's scan records set from the options: the side's background use, the engine's switches and
// lengths, and the rows carried from the strip before.
class ScanInfo {
  public:
    // Binds the side's references once for all three steps. It also keeps a reference to the
    // options, so these must outlive the object. The steps are run in the order background,
    // switches, carriedRows, because each later one builds on or overwrites what the earlier ones
    // stored.
    ScanInfo(const CDCScanOptions& opts, CDCBackgroundInfo* bg, CDCInputInfo* in, CDCInfo* info, int side)
        : o(opts), pBg(bg), pIn(in), pInfo(info), rear(side), s(Side(side, bg, in, info)) {}

    int background();
    void switches();
    int carriedRows();

  private:
    const CDCScanOptions& o;
    CDCBackgroundInfo* pBg;
    CDCInputInfo* pIn;
    CDCInfo* pInfo;
    const int rear;
    SideRefs s;
};

// The background's use on this side, and its compensation line as wide as the strip.
int ScanInfo::background() {
    // Starts from the caller's wish on each strip; the side comparison further down may switch
    // luminance off again for this strip only.
    pBg->DoUseBackgroundLum = o.DoUseBackgroundLum;
    pBg->DoUseBackgroundChr = o.DoUseBackgroundChr;
    pBg->doGetBackgroundRegionEdge = 0;
    if (s.DoGetBackground && pBg->DoUseBackgroundLum)
        pBg->doGetBackgroundRegionEdge = o.doGetBackgroundRegionEdge;
    // One entry per column of this strip: a line found on a narrower window or page is widened with zeros.
    if (s.pBgPixelComp == nullptr || s.nBgPixelCompWidth < o.Width) {
        // For example, a line of 2000 entries and a strip of 2550 columns give a new block of
        // 10200 bytes: the first 2000 entries are copied and the last 550 stay zero. A line
        // already wide enough is kept as it is. The old block is freed only after the copy, so a
        // failed allocation loses nothing.
        uint64_t size = 0;
        if (o.Width < 0 || !MulSize(static_cast<uint64_t>(o.Width), 4, &size))
            return NoMemory(size, s.IsFailed);
        auto* wide = static_cast<int32_t*>(cdcAllocateMemoryInternal(nullptr, size));
        if (wide == nullptr) return NoMemory(size, s.IsFailed);
        std::memset(wide, 0, size);
        if (s.pBgPixelComp != nullptr)
            std::memcpy(wide, s.pBgPixelComp, static_cast<size_t>(s.nBgPixelCompWidth) * sizeof(int32_t));
        Release(s.pBgPixelComp);
        s.pBgPixelComp = wide;
        s.nBgPixelCompWidth = o.Width;
    }
    // Without line pairs, a background that differs too much between the middle and either side
    // cannot serve as one luminance level. With a tolerance of 18 the limit is 29, so a middle of
    // 200 and a left side of 230 differ by 30 and luminance is switched off.
    if (!s.IsLinePair && s.DoGetBackground) {
        const int limit = s.BackgroundLumDiff + 11;
        if (std::abs(s.BackgroundVal - s.BackgroundValL) > limit ||
            std::abs(s.BackgroundVal - s.BackgroundValR) > limit)
            pBg->DoUseBackgroundLum = 0;
    }
    return kCdcOk;
}

// Copies the options into the working records and resolves the ones that depend on each other. It
// needs background() to have run, since it reads the final DoUseBackgroundLum.
void ScanInfo::switches() {
    pIn->IsPageMode = o.IsPageMode;
    pIn->IsRearSide = rear;
    // Page mode has no gap to look for between documents. Otherwise the gap is at least 0.08, so a
    // request of 0.05 becomes 0.08.
    pIn->SzEOPGap = o.IsPageMode ? 0.0 : std::max(0.08, o.SzEOPGap);

    pInfo->AdaptiveMode = o.AdaptiveMode != 0;
    pInfo->DoCrop = o.DoCrop;
    // Deskew takes precedence: cropping within the image is dropped whenever deskewing is on.
    pInfo->nDoCropWithinImage = o.DoDeskew ? 0 : o.nDoCropWithinImage;
    pInfo->DoDeskew = o.DoDeskew;
    pInfo->DoSwitchBackground = o.DoSwitchBackground;
    pInfo->DoKeepShadow = o.DoKeepShadow;
    pInfo->IsNoOutput = o.IsNoOutput;
    pInfo->DoCropReferFront = o.DoCropReferFront;
    pInfo->DoDeskewReferFront = o.DoDeskewReferFront;
    pInfo->DisableDetectBadPixels = o.DisableDetectBadPixels;
    // Filling relies on detection, so a value of exactly 1 for the disable option also turns
    // filling off. Other values pass the fill option through.
    pInfo->DoFillBadPixels = o.DisableDetectBadPixels == 1 ? 0 : o.DoFillBadPixels;
    pInfo->DoFillCalibrationLine = o.DoFillCalibrationLine;
    pInfo->DoErodeDarkBorder = o.DoErodeDarkBorder;
    // Switching the background applies only when a dark one was found on this side, with a level
    // of 64 or less, and luminance is still in use after the comparison in background().
    pInfo->IsSwitchBackgroundOn =
        (pBg->DoUseBackgroundLum && s.DoGetBackground && s.BackgroundVal <= 64) ? o.DoSwitchBackground : 0;
    pInfo->IsNoShadowT = o.IsNoShadowT;
    pInfo->IsNoShadowL = o.IsNoShadowL;
    pInfo->IsNoShadowR = o.IsNoShadowR;
    pInfo->IsNoShadowB = o.IsNoShadowB;
    pInfo->ExtraCropT = o.ExtraCropT;
    pInfo->ExtraCropL = o.ExtraCropL;
    pInfo->ExtraCropR = o.ExtraCropR;
    pInfo->ExtraCropB = o.ExtraCropB;
    pInfo->ShadowT = o.ShadowT;
    pInfo->ShadowL = o.ShadowL;
    pInfo->ShadowR = o.ShadowR;
    pInfo->ShadowB = o.ShadowB;
    pInfo->EdgeFillT = o.EdgeFillT;
    pInfo->EdgeFillL = o.EdgeFillL;
    pInfo->EdgeFillR = o.EdgeFillR;
    pInfo->EdgeFillB = o.EdgeFillB;
    pInfo->DetectDocType = o.DetectDocType;
    pInfo->DetectDocLong = o.DetectDocLong;
    pInfo->DetectDocShort = o.DetectDocShort;
    pInfo->DetectDocBorderL = o.DetectDocBorderL;
    pInfo->DetectDocBorderS = o.DetectDocBorderS;
    pInfo->doDetectDocCutCorners = o.doDetectDocCutCorners;
    // Zero is the answer for a strip without carried rows. carriedRows() runs afterwards and
    // replaces it with the real count.
    pIn->nTopImageHeight = 0;
    pIn->XResolution = o.XResolution;
    pIn->YResolution = o.YResolution;
}

// Moves the rows saved by the strip before into the current strip's leading image and empties the
// two "next" slots. Extra rows come first and the saved top rows follow, in scan order.
// nTopImageHeight counts only the top rows, while nTopExImageLines counts both kinds.
int ScanInfo::carriedRows() {
    // Lines carried over from the strip before, oldest first.
    pIn->IsFirstStrip = s.IsNewPage;
    s.IsNewPage = 0;
    s.dOutMargin = 0;
    // Clears the failure mark of an earlier strip before this strip's own allocation can set it
    // again.
    s.IsFailed = 0;
    Release(s.pTopExImage);
    // Ownership of the block moves here, which is why the source pointer is cleared without a
    // free. The old image has to be released first or it would leak.
    s.pTopExImage = s.pTopExImageNext;
    s.nTopExImageLines = s.nTopExImageNextLines;
    s.pTopExImageNext = nullptr;
    s.nTopExImageNextLines = 0;
    const int64_t h = s.nTopImageNextLines;
    const int64_t g = s.nTopExImageLines;
    if (h < 1 || s.pTopImageNext == nullptr) {
        Release(s.pTopImageNext);
        s.nTopImageNextLines = 0;
        return kCdcOk;
    }
    pIn->nTopImageHeight = h;
    // With no extra rows the saved block is taken over as it is, which avoids an allocation and a
    // copy.
    if (g < 1) {
        Release(s.pTopExImage);
        s.pTopExImage = s.pTopImageNext;
        s.nTopExImageLines = h;
    } else {
        // Both parts are laid out with this strip's WidthStep, so the saved rows must have the
        // same step. With a step of 100, 2 extra and 3 top rows, the block has 500 bytes: 200 for
        // the extra rows and 300 after them. The sums are checked for overflow before anything is
        // allocated.
        uint64_t lines = 0, size = 0, exBytes = 0;
        if (o.WidthStep < 1 || !AddSize(static_cast<uint64_t>(g), static_cast<uint64_t>(h), &lines) ||
            !MulSize(static_cast<uint64_t>(o.WidthStep), lines, &size) ||
            !MulSize(static_cast<uint64_t>(o.WidthStep), static_cast<uint64_t>(g), &exBytes))
            return NoMemory(size, s.IsFailed);
        auto* block = static_cast<uint8_t*>(cdcAllocateMemoryInternal(nullptr, size));
        if (block == nullptr) return NoMemory(size, s.IsFailed);
        std::memcpy(block, s.pTopExImage, exBytes);
        std::memcpy(block + exBytes, s.pTopImageNext, size - exBytes);
        Release(s.pTopExImage);
        Release(s.pTopImageNext);
        s.pTopExImage = block;
        s.nTopExImageLines = static_cast<int64_t>(lines);
    }
    // Cleared without a free, because on the way here the block was either handed over to
    // pTopExImage or already released after the copy.
    s.pTopImageNext = nullptr;
    s.nTopImageNextLines = 0;
    return kCdcOk;
}

}  // namespace

// Prepares the records for one strip. The cleanup comes first, while pIn->IsRearSide still names
// the side of the strip before and thus frees that strip's carried image; switches() then stores
// the new side. A failed background step returns at once, with the switches not yet set.
int cdcSetScanInfo(const CDCScanOptions& o, CDCBackgroundInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo) {
    MDBG(0x80000003, "", "", "[%s:%d] %s In: IsRearSide=%d\n", LM_HERE, o.IsRearSide);
    MDBG(0x80000003, "", "", "[%s:%d] %s In: Width=%lld WidthStep=%lld XResolution=%d YResolution=%d\n",
         LM_HERE, static_cast<long long>(o.Width), static_cast<long long>(o.WidthStep), o.XResolution,
         o.YResolution);
    const int rear = o.IsRearSide != 0;
    cdcDeleteInputInfo(pIn);
    cdcDeleteCDCInfo(pInfo);
    ScanInfo info(o, pBg, pIn, pInfo, rear);
    const int r = info.background();
    if (r != kCdcOk) return r;
    info.switches();
    return info.carriedRows();
}

namespace {
// The table in use is held as a pointer and a count so that it can be replaced; the lookups go
// through this pair and not through the built-in array.
const CDCModelRow* gModels = kCdcModelTable;
int64_t gModelCount = static_cast<int64_t>(sizeof kCdcModelTable / sizeof kCdcModelTable[0]);

// Linear search in which the first match wins. Only the low 16 bits of the ids are compared, and
// rows with both series and group 0 are skipped as if absent. Returns null for an unknown device.
const CDCModelRow* FindModel(int VID, int PID) {
    for (int64_t i = 0; i < gModelCount; ++i) {
        const CDCModelRow& r = gModels[i];
        if ((r.series != 0 || r.group != 0) && r.vid == (VID & 0xFFFF) && r.pid == (PID & 0xFFFF)) return &r;
    }
    return nullptr;
}

int ModelGroup(int VID, int PID) {
    const CDCModelRow* r = FindModel(VID, PID);
    return r != nullptr ? r->group : 0;
}

// Partner B is the vendor of model groups 4 and 5.
bool IsPartnerB(int VID) {
    for (int64_t i = 0; i < gModelCount; ++i) {
        if ((gModels[i].group == 4 || gModels[i].group == 5) && gModels[i].vid == (VID & 0xFFFF)) return true;
    }
    return false;
}

// The current side's background terms.
struct BgTerms {
    bool found;
    int level;
    bool black, dark, mid, bright, chromatic, linePairs, sideDiff;
    int& horizontal;
    int& sideDiffFlag;
    int& lumDiff;
    int& lumVDiff;
};

BgTerms Terms(int rear, CDCBackgroundInfo* b) {
    const bool found = (rear ? b->DoGetBackgroundB : b->DoGetBackgroundA) != 0;
    const int level = rear ? b->BackgroundValB : b->BackgroundValA;
    const int chr = rear ? b->BackgroundChrDiffB : b->BackgroundChrDiffA;
    const bool detectSide = (rear ? b->DoDetectSideB : b->DoDetectSideA) != 0;
    int& sideDiffFlag = rear ? b->DoDetectSideDiffB : b->DoDetectSideDiffA;
    return {found,
            level,
            found && level <= 24,
            found && level <= 64,
            found && level <= 96,
            found && level > 96,
            chr > 48 || !found,
            (rear ? b->IsLinePairB : b->IsLinePairA) != 0,
            detectSide && sideDiffFlag != 0,
            rear ? b->DoDetectHorizontalB : b->DoDetectHorizontalA,
            sideDiffFlag,
            rear ? b->BackgroundLumDiffB : b->BackgroundLumDiffA,
            rear ? b->BackgroundLumVDiffB : b->BackgroundLumVDiffA};
}
}  // namespace

#ifdef LUMETRA_TEST_HOOKS
// The rows are not copied, so the caller's table must stay alive while it is installed. A null
// pointer or a count below 1 brings back the built-in table.
void cdcSetModelTable(const CDCModelRow* rows, int64_t count) {
    if (rows == nullptr || count < 1) {
        gModels = kCdcModelTable;
        gModelCount = static_cast<int64_t>(sizeof kCdcModelTable / sizeof kCdcModelTable[0]);
    } else {
        gModels = rows;
        gModelCount = count;
    }
}
#endif

// Writes 0 for an unknown device, so 0 cannot be told apart from a row that has only a group. A
// null result pointer ends the call without a lookup.
void cdcCheckSeries(int VID, int PID, int* CheckSeries) {
    MDBG(0x80000004, "", "", "[%s:%d] %s In: VID=0x%4x\n", LM_HERE, VID);
    MDBG(0x80000004, "", "", "[%s:%d] %s In: PID=0x%4x\n", LM_HERE, PID);
    if (CheckSeries == nullptr) return;
    *CheckSeries = 0;
    if (const CDCModelRow* r = FindModel(VID, PID)) *CheckSeries = r->series;
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: CheckSeries=%d\n", LM_HERE, *CheckSeries);
}

namespace {

// The switches the side's background asks for: page mode above 400 dpi, the luminance and chrominance
// edges each background can use, the side band of a bright one.
void BackgroundRules(const BgTerms& t, bool horizontal, int ResolutionX, int ResolutionY,
                     CDCModelSwitches* sw) {
    if (ResolutionX > 400 || ResolutionY > 400) sw->IsPageMode = 1;
    if (t.black && horizontal) sw->DoUseBackgroundLum = 1;
    if (t.found && t.level > 24 && t.level <= 96 && t.sideDiff && horizontal) sw->DoUseBackgroundLum = 1;
    if (!horizontal || t.chromatic) sw->DoUseBackgroundChr = 0;
    // Line pairs rule out the chroma edges and the filling of bad pixels. Luminance stays usable
    // on a dark background, and is turned on here even if the horizontal test above did not do so.
    if (t.linePairs) {
        sw->DoUseBackgroundChr = 0;
        sw->DoFillBadPixels = 0;
        if (t.dark) sw->DoUseBackgroundLum = 1;
    }
    if (t.bright && !t.sideDiff) {
        // Side ranges are only ever raised, so a wider range set by the caller survives. The later
        // series rules widen it in the same way.
        sw->DetectSideRange = std::max(sw->DetectSideRange, 0.06);
        if (!horizontal) sw->DoDetectCornerBottom = 1;
    }
}

// The switches of the model's series and group; the horizontal edges some of them force.
void SeriesRules(int ModelSeries, int group, int nDoInternalSettings, int DoRoughCropForCS, BgTerms& t,
                 bool& horizontal, CDCModelSwitches* sw) {
    if ((ModelSeries == 5 || ModelSeries == 10) && !t.dark)
        sw->DetectSideRange = std::max(sw->DetectSideRange, 0.4);
    if ((ModelSeries == 4 || ModelSeries == 5) && !t.linePairs && !t.mid) sw->DoUseBackgroundLum = 0;
    if (ModelSeries == 9) {
        if (t.black && !t.linePairs) {
            // The record and the local flag are set together. The record tells later steps about
            // the forced edges, while the local one steers the remaining rules of this call.
            t.horizontal = 1;
            horizontal = true;
            sw->DoUseBackgroundLum = 1;
        } else if (horizontal) {
            sw->DoUseBackgroundLum = 1;
        }
    }
    if (group == 1) sw->DoDetectCornerTop = 0;
    if (group == 2 && horizontal && t.bright) {
        sw->DetectSideRange = std::max(sw->DetectSideRange, 0.2);
        sw->DoUseBackgroundChr = 1;
    }
    if (group == 4 && DoRoughCropForCS) sw->DoDetectCornerTop = 0;
    if (nDoInternalSettings) {
        if (ModelSeries == 1 && horizontal) sw->DoUseBackgroundLum = 1;
        // Comes last, so the horizontal edges forced here do not trigger the earlier rules of this
        // function. Only the bad-pixel test in cdcCheckModel still sees the change.
        if (group == 3 && !t.linePairs) {
            t.horizontal = 1;
            horizontal = true;
        }
    }
}

}  // namespace

// Adjusts the caller's switches in place, so they must hold the wanted settings on entry. It also
// writes to the background record: the horizontal flag may be forced on and the side-difference
// flag may be cleared.
void cdcCheckModel(int nDoInternalSettings, int VID, int PID, int ModelSeries, int IsFirstDoc, int IsRearSide,
                   CDCBackgroundInfo* pBg, int Depth, int nChannels, int ResolutionX, int ResolutionY,
                   int DoRoughCrop, int DoRoughCropForCS, CDCModelSwitches* sw) {
    MDBG(0x80000004, "", "",
         "[%s:%d] %s In: VID=0x%4x PID=0x%4x ModelSeries=%d IsFirstDoc=%d IsRearSide=%d\n", LM_HERE, VID, PID,
         ModelSeries, IsFirstDoc, IsRearSide);
    MDBG(0x80000004, "", "", "[%s:%d] %s In: Depth=%d nChannels=%d DoRoughCrop=%d DoRoughCropForCS=%d\n",
         LM_HERE, Depth, nChannels, DoRoughCrop, DoRoughCropForCS);
    MDBG(0x80000004, "", "", "[%s:%d] %s In: DoCrop=%d DoDeskew=%d DoKeepShadow=%d DoSwitchBackground=%d\n",
         LM_HERE, sw->DoCrop, sw->DoDeskew, sw->DoKeepShadow, sw->DoSwitchBackground);
    BgTerms t = Terms(IsRearSide != 0, pBg);
    const int group = ModelGroup(VID, PID);
    bool horizontal = t.horizontal != 0;

    BackgroundRules(t, horizontal, ResolutionX, ResolutionY, sw);
    SeriesRules(ModelSeries, group, nDoInternalSettings, DoRoughCropForCS, t, horizontal, sw);
    // Bad pixels are still detected when either horizontal edges or the filling needs them;
    // detection goes off only when neither does.
    if (!horizontal && sw->DoFillBadPixels == 0) sw->DisableDetectBadPixels = 1;
    // The comparison is strict, so the 0.06 set for a bright background does not clear the flag. A
    // wider band does, whether it came from the caller or from a series rule such as 0.2 or 0.4.
    if (sw->DetectSideRange > 0.06) t.sideDiffFlag = 0;
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: DoCrop=%d DoDeskew=%d DoKeepShadow=%d DoSwitchBackground=%d\n",
         LM_HERE, sw->DoCrop, sw->DoDeskew, sw->DoKeepShadow, sw->DoSwitchBackground);
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: DoUseBackgroundLum=%d DoUseBackgroundChr=%d IsPageMode=%d\n",
         LM_HERE, sw->DoUseBackgroundLum, sw->DoUseBackgroundChr, sw->IsPageMode);
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: nDoDetectHorizontal=%d\n", LM_HERE, t.horizontal);
}

// Only turns switches on, and only with internal settings enabled. Either pointer may be null, in
// which case that switch is left out.
void cdcCheckModelBg(int nDoInternalSettings, int VID, int PID, int ModelSeries, int* DoUseBackgroundLum,
                     int* DoUseBackgroundChr) {
    MDBG(0x80000004, "", "", "[%s:%d] %s In: VID=0x%4x PID=0x%4x ModelSeries=%d\n", LM_HERE, VID, PID,
         ModelSeries);
    if (!nDoInternalSettings) return;
    const int group = ModelGroup(VID, PID);
    if (group == 4 && DoUseBackgroundChr != nullptr) *DoUseBackgroundChr = 1;
    if (group == 5 && DoUseBackgroundLum != nullptr) *DoUseBackgroundLum = 1;
}

// Changes the side's stored tolerances directly, so for series 7 a second call on the same record
// lowers them again. The steps run from the model's reduction through the upper cap to the
// rough-crop minimum, and the last one wins where they disagree.
void cdcCheckModelBgAdjust(int IsRearSide, int nDoInternalSettings, int VID, int PID, int ModelSeries,
                           int nDoRoughCrop, int DoRoughCropForCS, CDCBackgroundInfo* pBg) {
    BgTerms t = Terms(IsRearSide != 0, pBg);
    MDBG(0x80000004, "", "", "[%s:%d] %s In: VID=0x%4x PID=0x%4x ModelSeries=%d\n", LM_HERE, VID, PID,
         ModelSeries);
    MDBG(0x80000004, "", "", "[%s:%d] %s In: BackgroundLumDiff=%d BackgroundLumVDiff=%d\n", LM_HERE,
         t.lumDiff, t.lumVDiff);
    const int d = cdcDefaultBackgroundLumDiff(0, 0, 0);
    if (nDoInternalSettings) {
        if (ModelSeries == 7) {
            // The second reduction applies only while the value is still at or above the default.
            // With a default of 18, 24 becomes 21 and then 18, while 20 becomes 17 and stays
            // there.
            t.lumDiff -= 3;
            t.lumVDiff -= 3;
            if (t.lumDiff >= d) t.lumDiff -= 3;
            if (t.lumVDiff >= d) t.lumVDiff -= 3;
        }
        if ((ModelSeries == 5 || ModelSeries == 7) && !t.dark) {
            t.lumDiff = std::min(t.lumDiff, 26);
            t.lumVDiff = std::min(t.lumVDiff, 24);
        }
    }
    // Applied after the cap of 26 and 24, so it raises even a capped value: 26 becomes 32. The
    // vertical tolerance is raised to 35 only when horizontal edges are in use.
    if (nDoRoughCrop || (DoRoughCropForCS && t.black)) {
        t.lumDiff = std::max(t.lumDiff, 32);
        if (t.horizontal) t.lumVDiff = std::max(t.lumVDiff, 35);
    }
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: BackgroundLumDiff=%d BackgroundLumVDiff=%d\n", LM_HERE,
         t.lumDiff, t.lumVDiff);
}

void cdcCheckModelCS(int nDoInternalSettings, int VID, int PID, int ModelSeries, unsigned* CSType,
                     double* CSBlackBgGapMin, double* CSBlackBgGapMax, int* DoBlackBGPassCrop) {
    (void)nDoInternalSettings;
    MDBG(0x80000004, "", "", "[%s:%d] %s In: VID=0x%4x PID=0x%4x ModelSeries=%d\n", LM_HERE, VID, PID,
         ModelSeries);
    if (CSBlackBgGapMin != nullptr && CSBlackBgGapMax != nullptr) {
        MDBG(0x80000004, "", "", "[%s:%d] %s In/Out: CSBlackBgGapMin=%f CSBlackBgGapMax=%f\n", LM_HERE,
             *CSBlackBgGapMin, *CSBlackBgGapMax);
    }
    // The type is unsigned, so below 1 means 0. For this vendor a type outside 1 to 63 is replaced
    // by 25, while a valid one is kept. The gap limits are only logged.
    if (CSType != nullptr && IsPartnerB(VID) && (*CSType < 1 || *CSType > 63)) *CSType = 25;
    if (DoBlackBGPassCrop != nullptr && ModelGroup(VID, PID) == 4) *DoBlackBGPassCrop = 0;
}

// Finds where a uniform area at the bottom of an image begins and returns the number of rows above
// it. The reference is the first pixel of the last row, with a tolerance of 2 per sample. Whenever
// the format is refused, the first row is flat, or no usable boundary is found, the full height is
// written, so the caller has a height except when ScanHeight is null.
int cdcDetectScanArea(const uint8_t* pbySrc, int nDepth, int nChannels, int nChannelSeq, int64_t nWidth,
                      int64_t nHeight, int64_t nWidthStep, int64_t nMinHeight, int64_t* ScanHeight) {
    MDBG(0x80000004, "", "", "[%s:%d] %s In\n", LM_HERE);
    int result = kCdcOk;
    if (ScanHeight == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        result = kCdcWrongParam;
    } else if (nWidth <= 0 || pbySrc == nullptr || nHeight <= 0) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Too small document.\n", LM_HERE);
        *ScanHeight = nHeight;
        result = kCdcNothingDone;
    } else if (nDepth != 8 || (nChannels != 1 && nChannels != 3 && nChannels != 4) || nChannelSeq > 5 ||
               nChannelSeq < 0 || nWidthStep < nWidth * nChannels) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Not support.\n", LM_HERE);
        *ScanHeight = nHeight;
        result = kCdcUnsupported;
    } else {
        const int samples = nChannels == 1 ? 1 : 3;
        // In four-channel data with sequence 5 the first byte of a pixel is skipped; for the other
        // sequences it is the fourth that goes unread. Three samples are compared either way.
        const int first = (nChannels == 4 && nChannelSeq == 5) ? 1 : 0;
        auto px = [&](int64_t y, int64_t x) { return pbySrc + y * nWidthStep + x * nChannels + first; };
        auto match = [&](const uint8_t* a, const uint8_t* b) {
            for (int k = 0; k < samples; ++k)
                if (std::abs(a[k] - b[k]) > 2) return false;
            return true;
        };
        // If every sample of the first row lies within 2 of its channel's rounded mean, the search
        // is skipped and the whole height is kept.
        bool flat = true;
        for (int k = 0; k < samples && flat; ++k) {
            int64_t sum = 0;
            for (int64_t x = 0; x < nWidth; ++x) sum += px(0, x)[k];
            const int64_t mean = (sum + nWidth / 2) / nWidth;
            for (int64_t x = 0; x < nWidth && flat; ++x) flat = std::llabs(px(0, x)[k] - mean) <= 2;
        }
        *ScanHeight = nHeight;
        if (!flat) {
            const uint8_t* ref = px(nHeight - 1, 0);
            auto lineMatches = [&](int64_t y) {
                for (int64_t x = 0; x < nWidth; ++x)
                    if (!match(px(y, x), ref)) return false;
                return true;
            };
            int64_t lo = 0;
            // Cheap first pass over the middle column only: the lowest row whose middle pixel
            // differs from the reference cannot belong to the uniform area, so it bounds the
            // search from above. If no row differs, the search starts at row 0.
            for (int64_t y = nHeight - 1; y >= 0; --y) {
                if (!match(px(y, nWidth / 2), ref)) {
                    lo = y;
                    break;
                }
            }
            int64_t hi = nHeight - 1;
            // When the last row itself is not uniform there is no area to cut off. The bounds are
            // then adjacent, the loop does not run and the result is the full height.
            if (!lineMatches(nHeight - 1)) {
                lo = nHeight - 1;
                hi = nHeight;
            }
            // Row hi matches throughout, or is the height itself, and the boundary is sought above
            // it; this assumes that the uniform area is unbroken. With 100 rows, uniform from 60,
            // and a middle column that differs last in row 40, the tested rows are 69, 54, 61, 57,
            // 59 and 60, and hi ends at 60, the number of rows to keep.
            while (lo + 1 < hi) {
                const int64_t mid = (lo + hi) / 2;
                if (!lineMatches(mid)) {
                    lo = mid;
                } else {
                    hi = mid;
                }
            }
            // A result not above nMinHeight is dropped and the full height stays, rather than
            // being raised to the minimum.
            if (hi > 0 && hi <= nHeight && hi > nMinHeight) *ScanHeight = hi;
        }
        MDBG(0x80000004, "", "", "[%s:%d] %s Out: ScanHeight=%lld\n", LM_HERE,
             static_cast<long long>(*ScanHeight));
    }
    MDBG(0x80000004, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

namespace {
// A negative count is turned into 0 before the cast, which would otherwise make it a huge unsigned
// number. Entries start at zero, and code that gets no compensation line relies on that.
int32_t* NewInts(int64_t count) {
    return static_cast<int32_t*>(
        cdcAllocateZeroed(count > 0 ? static_cast<uint64_t>(count) : 0, sizeof(int32_t)));
}

void FreeLine(int32_t*& p, const char* name) {
    if (p == nullptr) return;
    MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-%s=%p\n", LM_HERE, name, static_cast<void*>(p));
    FreeMemoryInternal(p);
    p = nullptr;
}

int BgOut(int code) {
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, code);
    return code;
}

int NoBackground() {
    MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! No background.\n", LM_HERE);
    return BgOut(kCdcNoBackground);
}
}  // namespace

// Installs a measured background for one side and starts a new page there. The lines are copied,
// so the caller keeps its own; they must not be the record's current lines, since those are freed
// before the copy. pBg and pIn must not be null, because references are bound into them.
int cdcSetBackgroundInfo(const CDCBackgroundSideArgs& a) {
    // The two lists are printed by a common index, so they need the same order and length.
    const int args[] = {a.IsRearSide,         a.DoDetectSide,       a.DoDetectHorizontal,
                        a.DoGetBackground,    a.IsLinePair,         a.BackgroundVal,
                        a.BackgroundLumDiff,  a.BackgroundLumVDiff, a.backgroundWBCbStep,
                        a.backgroundWBCrStep, a.BackgroundChrDiff,  a.BackgroundValL,
                        a.BackgroundValR,     a.DoPadColor,         a.PaddedColorR,
                        a.PaddedColorG,       a.PaddedColorB};
    const char* names[] = {"IsRearSide",         "DoDetectSide",       "DoDetectHorizontal",
                           "DoGetBackground",    "IsLinePair",         "BackgroundVal",
                           "BackgroundLumDiff",  "BackgroundLumVDiff", "backgroundWBCbStep",
                           "backgroundWBCrStep", "BackgroundChrDiff",  "BackgroundValL",
                           "BackgroundValR",     "DoPadColor",         "PaddedColorR",
                           "PaddedColorG",       "PaddedColorB"};
    for (size_t i = 0; i < sizeof(args) / sizeof(args[0]); ++i)
        MDBG(0x80000005, "", "", "[%s:%d] %s In: %s=%d\n", LM_HERE, names[i], args[i]);
    // Side() also needs a CDCInfo to bind to. None of its fields are used here, so a temporary one
    // keeps the real record untouched.
    CDCInfo scratch{};
    SideRefs s = Side(a.IsRearSide != 0, a.pBg, a.pIn, &scratch);
    s.DoGetBackground = a.DoGetBackground;
    s.DoDetectSide = a.DoDetectSide;
    s.DoDetectHorizontal = a.DoDetectHorizontal;
    s.IsNewPage = 1;
    FreeLine(s.pBgPixelComp, "pBgPixelComp");
    FreeLine(s.pBgLine, "pBgLine");
    s.pBgLineCopy = nullptr;
    s.IsLinePair = 0;
    int result = kCdcOk;
    s.pBgPixelComp = NewInts(a.nWidth);
    s.nBgPixelCompWidth = s.pBgPixelComp != nullptr ? a.nWidth : 0;
    if (s.pBgPixelComp == nullptr) {
        result = kCdcNoMemory;
    } else if (a.pBgCompLine != nullptr) {
        std::memcpy(s.pBgPixelComp, a.pBgCompLine, static_cast<size_t>(a.nWidth) * sizeof(int32_t));
    }
    if (result == kCdcOk && a.IsLinePair) {
        // An unusable line-pair pattern is not an error: a warning is logged and the side goes on
        // with IsLinePair 0.
        if (a.pBgLine == nullptr || a.LineSize <= 0) {
            MDBG(
                0x80000001, "", "",
                "[%s:%d] %s Warning!! - Use the wrong line pairs background info, pBgLine=%p, nLineSize=%d\n",
                LM_HERE, static_cast<const void*>(a.pBgLine), static_cast<int>(a.LineSize));
        } else if ((s.pBgLine = NewInts(2 * a.LineSize)) == nullptr) {
            result = kCdcNoMemory;
        } else {
            // The pattern is stored twice in one block, with pBgLineCopy at the start of the
            // second half. For 500 entries the block holds 1000 and the copy begins at entry 500.
            std::memcpy(s.pBgLine, a.pBgLine, static_cast<size_t>(a.LineSize) * sizeof(int32_t));
            std::memcpy(s.pBgLine + a.LineSize, a.pBgLine, static_cast<size_t>(a.LineSize) * sizeof(int32_t));
            s.pBgLineCopy = s.pBgLine + a.LineSize;
            s.IsLinePair = 1;
        }
    }
    if (result != kCdcOk) {
        MDBG(0x80000005, "", "", "[%s:%d] %s Out=%d\n", LM_HERE, result);
        return result;
    }
    s.BackgroundVal = a.BackgroundVal;
    s.BackgroundLumDiff = a.BackgroundLumDiff;
    s.BackgroundLumVDiff = a.BackgroundLumVDiff;
    s.WBCbStep = a.backgroundWBCbStep;
    s.WBCrStep = a.backgroundWBCrStep;
    s.BackgroundChrDiff = a.BackgroundChrDiff;
    s.BackgroundValL = a.BackgroundValL;
    s.BackgroundValR = a.BackgroundValR;
    // Tolerance of 60 percent of the luminance difference, rounded, but at least 16: a difference
    // of 18 gives 11 and so 16, while 40 gives 24. The flag is set only if side detection was
    // asked for and both sides lie within it.
    const int v = std::max(16, static_cast<int>(0.6 * a.BackgroundLumDiff + 0.5));
    s.DoDetectSideDiff = a.DoDetectSide && std::abs(a.BackgroundVal - a.BackgroundValL) <= v &&
                         std::abs(a.BackgroundVal - a.BackgroundValR) <= v;
    cdcSetPaddingInfo(a.pBg, a.DoPadColor, static_cast<uint8_t>(a.PaddedColorR),
                      static_cast<uint8_t>(a.PaddedColorG), static_cast<uint8_t>(a.PaddedColorB));
    // A document colour found against the old background no longer applies, so it is forgotten.
    a.pBg->IsDocBgColorFound = 0;
    a.pBg->DocBgColorR = a.pBg->DocBgColorG = a.pBg->DocBgColorB = 0;
    MDBG(0x80000005, "", "", "[%s:%d] %s Out=%d\n", LM_HERE, result);
    return result;
}

int cdcSetBackgroundInfo(int IsRearSide, int DoDetectSide, int DoDetectHorizontal, int DoGetBackground,
                         const int32_t* pBgCompLine, int64_t nWidth, int IsLinePair, const int32_t* pBgLine,
                         int64_t LineSize, CDCBackgroundInfo* pBg, CDCInputInfo* pIn, int BackgroundVal,
                         int BackgroundLumDiff, int BackgroundLumVDiff, int backgroundWBCbStep,
                         int backgroundWBCrStep, int BackgroundChrDiff, int BackgroundValL,
                         int BackgroundValR, int DoPadColor, int PaddedColorR, int PaddedColorG,
                         int PaddedColorB) {
    CDCBackgroundSideArgs a{};
    a.IsRearSide = IsRearSide;
    a.DoDetectSide = DoDetectSide;
    a.DoDetectHorizontal = DoDetectHorizontal;
    a.DoGetBackground = DoGetBackground;
    a.pBgCompLine = pBgCompLine;
    a.nWidth = nWidth;
    a.IsLinePair = IsLinePair;
    a.pBgLine = pBgLine;
    a.LineSize = LineSize;
    a.pBg = pBg;
    a.pIn = pIn;
    a.BackgroundVal = BackgroundVal;
    a.BackgroundLumDiff = BackgroundLumDiff;
    a.BackgroundLumVDiff = BackgroundLumVDiff;
    a.backgroundWBCbStep = backgroundWBCbStep;
    a.backgroundWBCrStep = backgroundWBCrStep;
    a.BackgroundChrDiff = BackgroundChrDiff;
    a.BackgroundValL = BackgroundValL;
    a.BackgroundValR = BackgroundValR;
    a.DoPadColor = DoPadColor;
    a.PaddedColorR = PaddedColorR;
    a.PaddedColorG = PaddedColorG;
    a.PaddedColorB = PaddedColorB;
    return cdcSetBackgroundInfo(a);
}

// Measures the background from a sample and installs it for one side. The white-balance steps are
// found first, because the level search takes them as input; the sides are then compared, the line
// pairs read if requested, and the result handed to cdcSetBackgroundInfo. Failures before that
// last step leave the stored background as it was.
int cdcFindBackgroundColor(const CDCBackgroundSampleArgs& a) {
    int detectSide = a.DoDetectSide;
    MDBG(0x80000005, "", "", "[%s:%d] %s In:\n", LM_HERE);
    (void)a.IsFullWidth;
    // Starting values for the case that nothing is measured, filled in by position, so they depend
    // on the member order of CDCBgLevel.
    CDCBgLevel lv{
        1, 0, 255, 255, 255, cdcDefaultBackgroundLumDiff(0, 0, 0), cdcDefaultBackgroundLumDiff(0, 0, 0), 128};
    int cb = 0, cr = 0;
    if (a.pSample == nullptr || a.pWindow == nullptr || a.nWidth <= 0 || a.LineSize <= 0 || a.nLines <= 0 ||
        a.nWidthStep < a.nChannels * a.nWidth || a.nSampleStep < a.nChannels * a.LineSize)
        return NoBackground();
    if (a.pBg == nullptr || a.pIn == nullptr || a.pnPadColor == nullptr) return NoBackground();
    if (a.nDepth != 8 || (a.nChannels != 1 && a.nChannels != 3 && a.nChannels != 4) || a.nChannelSeq < 0 ||
        a.nChannelSeq > 5) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return BgOut(kCdcUnsupported);
    }
    int r = cdcGetWBPoint(a.pWindow, a.nDepth, a.nChannels, a.nChannelSeq, a.nWidth, a.nLines, a.nWidthStep,
                          a.nXRes, a.nYRes, &cb, &cr);
    if (r < 1) return BgOut(r);
    int running =
        cdcGetBackgroundValue(a.pSample, a.pWindow, a.nDepth, a.nChannels, a.nChannelSeq, a.LineSize,
                              a.nSampleStep, a.nWidth, a.nWidthStep, a.nLines, a.nXRes, a.nYRes,
                              a.DoUseBackgroundLum, a.DoUseBackgroundChr, detectSide, cb, cr, &lv);
    if (running < 1) return BgOut(running);
    if (lv.DoGetBackground) {
        int found = 0, sL = 0, sR = 0, dL = 0, dR = 0;
        running = cdcGetBackgroundValueSide(a.pWindow, a.nDepth, a.nChannels, a.nChannelSeq, a.nWidth,
                                            a.nWidthStep, a.nLines, a.nXRes, a.nYRes, lv.BackgroundVal,
                                            &found, &sL, &sR, &dL, &dR);
        if (running == kCdcOk && found) {
            // The measured side levels replace the stored ones only if side detection was not
            // requested. The comparison below uses the measured ones in both cases.
            if (!detectSide) {
                lv.BackgroundValL = sL;
                lv.BackgroundValR = sR;
            }
            const int v = std::max(16, static_cast<int>(0.6 * lv.BackgroundLumDiff + 0.5));
            // Two sides close to the middle switch side detection on, but a side whose own
            // difference exceeds the luminance difference switches it off again, and that test
            // comes last. With a level of 200 and a difference of 18, sides of 190 and 210 pass
            // the tolerance of 16; a side difference of 20 still turns it off.
            if (std::abs(lv.BackgroundVal - sL) <= v && std::abs(lv.BackgroundVal - sR) <= v) detectSide = 1;
            if (lv.BackgroundLumDiff < dL || lv.BackgroundLumDiff < dR) detectSide = 0;
        }
    } else {
        // Second chance when no background was found: a check for a black one, which may fill in
        // the levels. Its failure is only logged and does not end the call, so it is kept in r and
        // not in running.
        r = cdcCheckBlackBackground(a.pWindow, a.nDepth, a.nChannels, a.nChannelSeq, a.nWidth, a.nLines,
                                    a.nWidthStep, a.nXRes, a.nYRes, 0.02, 0.6, 24, 9, &lv.DoGetBackground,
                                    &lv.BackgroundVal, &lv.BackgroundValL, &lv.BackgroundValR);
        if (r < 1)
            MDBG(0x80000001, "", "", "[%s:%d] %s Warning!!Check black BG failed!!, MSGOut: %d\n", LM_HERE, r);
    }
    // No per-column correction is measured here, so the new background starts with a line of zeros
    // as wide as the window.
    int32_t* comp = NewInts(a.nWidth);
    if (comp == nullptr) return BgOut(kCdcNoMemory);
    int32_t* line = nullptr;
    if (a.IsLinePair) {
        line = NewInts(a.LineSize);
        if (line == nullptr) {
            FreeLine(comp, "pBgLineComp");
            return BgOut(kCdcNoMemory);
        }
        running = cdcGetLinePairsBackground(line, a.LineSize, a.pSample, a.nDepth, a.nChannels, a.nChannelSeq,
                                            a.nLines, a.nSampleStep, a.nXRes, a.nYRes, 0, a.nLines);
        // The missing-background result is tested by name as well, since it must stop the call
        // even if it is not below 1. Both lines are freed on this path.
        if (running < 1 || running == kCdcNoBackground) {
            FreeLine(comp, "pBgLineComp");
            FreeLine(line, "pBgLine");
            return BgOut(running);
        }
        // With line pairs the horizontal edges are not used, whatever the level search decided.
        lv.DoDetectHorizontal = 0;
    }
    CDCBackgroundSideArgs side{};
    side.IsRearSide = a.IsRearSide;
    side.DoDetectSide = detectSide;
    side.DoDetectHorizontal = lv.DoDetectHorizontal;
    side.DoGetBackground = lv.DoGetBackground;
    side.pBgCompLine = comp;
    side.nWidth = a.nWidth;
    side.IsLinePair = a.IsLinePair;
    side.pBgLine = line;
    side.LineSize = a.LineSize;
    side.pBg = a.pBg;
    side.pIn = a.pIn;
    side.BackgroundVal = lv.BackgroundVal;
    side.BackgroundLumDiff = lv.BackgroundLumDiff;
    side.BackgroundLumVDiff = lv.BackgroundLumVDiff;
    side.backgroundWBCbStep = cb;
    side.backgroundWBCrStep = cr;
    side.BackgroundChrDiff = lv.BackgroundChrDiff;
    side.BackgroundValL = lv.BackgroundValL;
    side.BackgroundValR = lv.BackgroundValR;
    side.DoPadColor = a.DoPadColor;
    // Reads three entries, so pnPadColor must have at least that many whatever the padding mode.
    // Each is cut to its low 8 bits.
    side.PaddedColorR = a.pnPadColor[0] & 0xFF;
    side.PaddedColorG = a.pnPadColor[1] & 0xFF;
    side.PaddedColorB = a.pnPadColor[2] & 0xFF;
    // Only a plain kCdcOk is stored; any other positive result of an earlier step is returned with
    // the record unchanged. Since the lines are copied there, both can be freed right after.
    if (running == kCdcOk) running = cdcSetBackgroundInfo(side);
    FreeLine(comp, "pBgLineComp");
    FreeLine(line, "pBgLine");
    return BgOut(running);
}

int cdcFindBackgroundColor(CDCBackgroundInfo* pBg, CDCInputInfo* pIn, int IsFullWidth, int IsRearSide,
                           int DoUseBackgroundLum, int DoUseBackgroundChr, int DoDetectSide, int IsLinePair,
                           const uint8_t* pWindow, const uint8_t* pSample, int nDepth, int nChannels,
                           int nChannelSeq, int64_t nWidth, int64_t nWidthStep, int64_t LineSize,
                           int64_t nSampleStep, int64_t nLines, int nXRes, int nYRes, int DoPadColor,
                           const int* pnPadColor) {
    CDCBackgroundSampleArgs a{};
    a.pBg = pBg;
    a.pIn = pIn;
    a.IsFullWidth = IsFullWidth;
    a.IsRearSide = IsRearSide;
    a.DoUseBackgroundLum = DoUseBackgroundLum;
    a.DoUseBackgroundChr = DoUseBackgroundChr;
    a.DoDetectSide = DoDetectSide;
    a.IsLinePair = IsLinePair;
    a.pWindow = pWindow;
    a.pSample = pSample;
    a.nDepth = nDepth;
    a.nChannels = nChannels;
    a.nChannelSeq = nChannelSeq;
    a.nWidth = nWidth;
    a.nWidthStep = nWidthStep;
    a.LineSize = LineSize;
    a.nSampleStep = nSampleStep;
    a.nLines = nLines;
    a.nXRes = nXRes;
    a.nYRes = nYRes;
    a.DoPadColor = DoPadColor;
    a.pnPadColor = pnPadColor;
    return cdcFindBackgroundColor(a);
}
