#include "crop/CDCFindBoundary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "core/dump.h"
#include "crop/CDCCommon.h"
#include "crop/CDCEdgeProcessing.h"
#include "crop/CDCGetBackground.h"
#include "crop/CDCInfoSettings.h"
#include "crop/CDCResizeImage.h"

namespace {

constexpr uint32_t kLevelCdcDump = 5;

struct Hit {
    int64_t x, y;
};

}  // namespace

int cdcFindInitPositions(CDCInfo* pInfo) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In:\n", LM_HERE);
    const int64_t W = pInfo->SampleWidth, H = pInfo->SampleHeight, stride = pInfo->EdgeWidthStep;
    const int64_t R = pInfo->SampleResolution;
    const uint8_t* map = pInfo->pEdgeOrigin;
    auto edge = [&](int64_t x, int64_t y) { return map[y * stride + x] >= 16; };
    auto columnCount = [&](int64_t x) {
        int64_t n = 0;
        if (x >= 0 && x < W)
            for (int64_t y = 0; y < H; ++y) n += edge(x, y);
        return n;
    };
    int64_t top = 1, left = 1, right = W - 1, bottom = H - 1;
    const int64_t per = R * 20 / 100;
    int64_t step = std::max<int64_t>(1, per > 0 ? W / per : 1);
    int result = kCdcOk;
    uint64_t bytes = 0;
    Hit* hits = nullptr;
    if (MulSize(static_cast<uint64_t>(std::max(W, H)) + 2, sizeof(Hit), &bytes))
        hits = static_cast<Hit*>(cdcAllocateMemoryInternal(nullptr, bytes));
    if (hits == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
             static_cast<unsigned>(std::min<uint64_t>(bytes, 0xFFFFFFFFu)));
        result = kCdcNoMemory;
    } else {
        int64_t n = 0;
        auto scan = [&](int64_t from, int64_t to, int64_t by) {
            n = 0;
            for (int64_t x = from; x < to; x += by)
                for (int64_t y = 0; y < H; ++y)
                    if (edge(x, y)) {
                        hits[n++] = {x, y};
                        break;
                    }
        };
        scan(0, W, step);
        if (n > 0 && n < 3) {
            const int64_t first = hits[0].x, last = hits[n - 1].x;
            const int64_t step2 = std::max<int64_t>(1, (last - first) / 20);
            if (first < last) {
                scan(first, last, step2);
                step = step2;
            }
        }
        if (n < 3) {
            MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! No edge.\n", LM_HERE);
            result = kCdcNoEdge;
        } else {
            int64_t begin = 0, end = n;
            bool leftConfirmed = false;
            while (end - begin > 1) {
                if (columnCount(hits[begin].x + 8) > 3) {
                    leftConfirmed = true;
                    break;
                }
                ++begin;
            }
            if (leftConfirmed)
                while (end - begin > 1 && columnCount(hits[end - 1].x - 8) <= 3) --end;
            int64_t topCount = 0;
            for (int64_t y = 0; y < std::min<int64_t>(10, H); ++y)
                for (int64_t x = 0; x < W; ++x) topCount += edge(x, y);
            int64_t sum = 0;
            std::vector<int64_t> rows;
            for (int64_t i = begin; i < end; ++i) {
                sum += hits[i].y;
                rows.push_back(hits[i].y);
            }
            if (sum / (end - begin) > 49 || topCount < 51) {
                std::sort(rows.begin(), rows.end());
                const auto above = std::find_if(rows.begin(), rows.end(), [](int64_t y) { return y > 10; });
                if (above != rows.end()) top = std::max<int64_t>(0, *above - 50);
            }
            left = std::max<int64_t>(0, hits[begin].x - step);
            right = std::min(W, hits[end - 1].x + step);
            int64_t previous = 0;
            for (int64_t y = H; y > 0; y -= 10) {
                int64_t count = 0;
                for (int64_t r = std::min(y, H - 1); r >= std::max<int64_t>(0, y - 10); --r)
                    for (int64_t x = 0; x < W; ++x) count += edge(x, r);
                if (count > previous + 50) {
                    bottom = y + 10;
                    break;
                }
                previous = count;
            }
            bottom = std::min(bottom, H);
        }
        MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-pnEdgePos=%p\n", LM_HERE,
             static_cast<void*>(hits));
        FreeMemoryInternal(hits);
    }
    if (static_cast<double>(bottom - top) / static_cast<double>(R) < static_cast<double>(0.8f)) {
        top = 1;
        bottom = H - 1;
    }
    if (static_cast<double>(right - left) / static_cast<double>(R) < static_cast<double>(0.8f)) {
        left = 1;
        right = W - 1;
    }
    pInfo->nDocPos_Top = static_cast<int>(top);
    pInfo->nDocPos_Left = static_cast<int>(left);
    pInfo->nDocPos_Right = static_cast<int>(right);
    pInfo->nDocPos_Bottom = static_cast<int>(bottom);
    MDBG_IMG(kLevelCdcDump, map, static_cast<long>(W), static_cast<long>(H), static_cast<long>(stride), 2,
             static_cast<long>(R), static_cast<long>(R), "LMCDC_edge.tif");
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

void cdcDumpSampleImages(const CDCInfo* pInfo, const uint8_t* pChr) {
    const long w = static_cast<long>(pInfo->SampleWidth), h = static_cast<long>(pInfo->SampleHeight);
    MDBG_IMG(kLevelCdcDump, pInfo->pSmpImageOrg, w, h, w, 2, 100, 100, "LMCDC_ScaledImage_Org.tif");
    MDBG_IMG(kLevelCdcDump, pInfo->pSmpImageLum, w, h, w, 2, 100, 100, "LMCDC_ScaledImage_Lum.tif");
    if (pChr != nullptr) MDBG_IMG(kLevelCdcDump, pChr, w, h, w, 2, 100, 100, "LMCDC_ScaledImage_Chr.tif");
}

int64_t cdcCarriedRows(int64_t n, double angle) {
    if (n <= 0) return 0;
    const double f = 0.6 + 0.4 * std::fabs(std::tan(0.01745329 * angle));
    return std::min(n, static_cast<int64_t>(static_cast<double>(n) * f + 0.5));
}

namespace {

// Replaces a side's kept rows by a copy of `lines` rows from src (none when src is null or lines <= 0).
void Keep(uint8_t*& kept, int64_t& keptLines, const char* name, const uint8_t* src, int64_t lines,
          int64_t step) {
    uint8_t* block = nullptr;
    int64_t n = 0;
    uint64_t bytes = 0;
    if (src != nullptr && lines > 0 && step > 0 &&
        MulSize(static_cast<uint64_t>(lines), static_cast<uint64_t>(step), &bytes)) {
        block = static_cast<uint8_t*>(cdcAllocateMemoryInternal(nullptr, bytes));
        if (block != nullptr) {
            std::memcpy(block, src, static_cast<size_t>(bytes));
            n = lines;
        } else {
            MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
                 static_cast<unsigned>(std::min<uint64_t>(bytes, 0xFFFFFFFFu)));
        }
    }
    if (kept != nullptr) {
        MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-pIn->%s=%p\n", LM_HERE, name,
             static_cast<void*>(kept));
        FreeMemoryInternal(kept);
    }
    kept = block;
    keptLines = n;
}

}  // namespace

void cdcSetTopExImageNext(CDCInputInfo* pIn, const uint8_t* pbySrc, int64_t nWidth, int64_t nLines,
                          int64_t nWidthStep) {
    MDBG(0x80000004, "", "", "[%s:%d] %s In:\n", LM_HERE);
    const bool carry = pbySrc != nullptr && !pIn->IsPageMode && nLines > 0;
    const int64_t n =
        carry ? std::min(nLines, static_cast<int64_t>(static_cast<double>(nWidth) * 0.5 * 0.5)) : 0;
    const uint8_t* from = carry ? pbySrc + (nLines - n) * nWidthStep : nullptr;
    if (pIn->IsRearSide)
        Keep(pIn->pTopExImageBNext, pIn->nTopExImageBNextLines, "pTopExImageBNext", from, n, nWidthStep);
    else
        Keep(pIn->pTopExImageANext, pIn->nTopExImageANextLines, "pTopExImageANext", from, n, nWidthStep);
}

void cdcSetTopImageNext(CDCInputInfo* pIn, const uint8_t* pbySrc, int64_t nLines, int64_t nWidthStep) {
    MDBG(0x80000004, "", "", "[%s:%d] %s In:\n", LM_HERE);
    const uint8_t* from = pIn->IsPageMode ? nullptr : pbySrc;
    if (pIn->IsRearSide)
        Keep(pIn->pTopImageBNext, pIn->nTopImageBNextLines, "pTopImageBNext", from, nLines, nWidthStep);
    else
        Keep(pIn->pTopImageANext, pIn->nTopImageANextLines, "pTopImageANext", from, nLines, nWidthStep);
}

namespace {

int64_t RoundHalf(double v) {
    return static_cast<int64_t>(v + 0.5);
}

template <typename T>
void Drop(T*& p, const char* name) {
    if (p == nullptr) return;
    MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-%s=%p\n", LM_HERE, name, static_cast<void*>(p));
    FreeMemoryInternal(p);
    p = nullptr;
}

// A flag array (bytes) and a column map (16 bits), both with nPad margins, in one block.
struct ColumnPair {
    uint8_t* block = nullptr;
    uint8_t* flags = nullptr;  // column 0
    uint16_t* map = nullptr;
    bool Make(int64_t nWidth, int64_t nPad) {
        if (nWidth <= 0 || nPad < 0) return false;
        const int64_t n = nWidth + 2 * nPad;
        const int64_t mapOffset = (n + 1) & ~int64_t{1};  // keeps the map 16-bit aligned
        block = static_cast<uint8_t*>(cdcAllocateZeroed(static_cast<uint64_t>(mapOffset + 2 * n), 1));
        if (block == nullptr) return false;
        flags = block + nPad;
        std::memset(flags, 0xFF, static_cast<size_t>(nWidth));
        uint16_t* m = reinterpret_cast<uint16_t*>(block + mapOffset);
        for (int64_t i = 0; i < n; ++i)
            m[i] = static_cast<uint16_t>(i < nPad ? 0 : i < nPad + nWidth ? i - nPad : nWidth - 1);
        map = m + nPad;
        return true;
    }
};

// The current side's background fields.
struct BgSide {
    int DoGetBackground, DoDetectHorizontal, DoDetectSideDiff, IsLinePair;
    int32_t* pBgPixelComp;
    int32_t* pBgLine;
    int32_t* pBgLineCopy;
    int BackgroundVal, BackgroundLumDiff, BackgroundLumVDiff, WBCbStep, WBCrStep, BackgroundChrDiff;
    int BackgroundValL, BackgroundValR;
};

BgSide SideOf(const CDCBackgroundInfo* b, int rear) {
    if (rear)
        return {b->DoGetBackgroundB,    b->DoDetectHorizontalB, b->DoDetectSideDiffB,
                b->IsLinePairB,         b->pBgPixelCompB,       b->pBgLineB,
                b->pBgLineCopyB,        b->BackgroundValB,      b->BackgroundLumDiffB,
                b->BackgroundLumVDiffB, b->backgroundWBCbStepB, b->backgroundWBCrStepB,
                b->BackgroundChrDiffB,  b->BackgroundValLB,     b->BackgroundValRB};
    return {b->DoGetBackgroundA,    b->DoDetectHorizontalA, b->DoDetectSideDiffA,
            b->IsLinePairA,         b->pBgPixelCompA,       b->pBgLineA,
            b->pBgLineCopyA,        b->BackgroundValA,      b->BackgroundLumDiffA,
            b->BackgroundLumVDiffA, b->backgroundWBCbStepA, b->backgroundWBCrStepA,
            b->BackgroundChrDiffA,  b->BackgroundValLA,     b->BackgroundValRA};
}

void ReleaseAnalysis(CDCInfo* pInfo) {
    Drop(pInfo->pnSmpLineBg, "pInfo->pnSmpLineBg");
    Drop(pInfo->pnSmpLineComBg, "pInfo->pnSmpLineComBg");
    Drop(pInfo->pSmpImageOrg, "pInfo->pSmpImageOrg");
    Drop(pInfo->pSmpImageLum, "pInfo->pSmpImageLum");
    Drop(pInfo->pEdge, "pInfo->pEdge");
    pInfo->pEdgeOrigin = nullptr;
}

}  // namespace

int cdcLastEdgeRows(const CDCInputInfo* pIn, const CDCInfo* pInfo, double angle, int64_t* pnLeftRow,
                    int64_t* pnRow, double* pdMargin) {
    if (pIn->IsFirstStrip) return 0;
    int64_t base = 0;
    double r = 0;
    if (pIn->IsPageMode) {
        base = pInfo->nSmpTopExLines - RoundHalf(0.6 * static_cast<double>(pInfo->SampleResolution));
        r = angle > -1 && angle < 1 ? 0 : 0.15;
    } else {
        if (pIn->nTopExLines < 1) return 0;
        base = pInfo->nSmpTopExLines;
        r = 0.33;
    }
    const bool rear = pIn->IsRearSide != 0;
    const float fy = pInfo->fSampleScaleY;
    const float left =
        static_cast<float>(rear ? pInfo->nLastImageBottomLeftPosB : pInfo->nLastImageBottomLeftPosA);
    const float low = static_cast<float>(rear ? pInfo->nLastImageBottomPosB : pInfo->nLastImageBottomPosA);
    *pnLeftRow = base + static_cast<int64_t>(left / fy + 0.5f);
    *pnRow = base + static_cast<int64_t>(low / fy + 0.5f);
    *pdMargin = r;
    return 1;
}

int cdcPreprocessing(int* pResult, CDCBackgroundInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo,
                     int nAdaptiveMode, uint8_t byRegionThr, double dDetectSideRange, const uint8_t* pbySrc,
                     int nDepth, int nChannels, int nChannelSeq, int64_t nWidth, int64_t nHeight,
                     int64_t nWidthStep) {
    MDBG(0x80000004, "", "", "[%s:%d] %s In:\n", LM_HERE);
    const int rear = pIn->IsRearSide != 0;
    const double theta = rear ? pInfo->dSkewAngleB : pInfo->dSkewAngleA;
    int& failed = rear ? pInfo->IsFailedB : pInfo->IsFailedA;
    const int X = pIn->XResolution, Y = pIn->YResolution;
    Drop(pIn->pCalLLOI, "pIn->pCalLLOI");
    pIn->pbyCalLOIRow = pIn->pbyCalLOICol = nullptr;
    Drop(pIn->pPOI, "pIn->pPOI");
    pIn->pbyPOI = nullptr;
    pIn->pnPOIPos = nullptr;
    ReleaseAnalysis(pInfo);
    Drop(pInfo->pROI, "pInfo->pROI");
    pInfo->pROIOrigin = nullptr;
    pInfo->fSampleScaleX = pInfo->fSampleScaleY = 1.0f;
    if (pbySrc == nullptr || X <= 0 || Y <= 0 || static_cast<float>(nWidth) / static_cast<float>(X) < 0.8f ||
        static_cast<float>(nHeight) / static_cast<float>(Y) < 0.8f) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Warning!! Too small document.\n", LM_HERE);
        MDBG(0x80000004, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, kCdcTooSmall);
        return kCdcTooSmall;
    }
    if (nHeight > 65535 || nWidth > 65535 || nDepth != 8 ||
        (nChannels != 1 && nChannels != 3 && nChannels != 4) || nWidthStep < nChannels * nWidth) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        MDBG(0x80000004, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, kCdcUnsupported);
        return kCdcUnsupported;
    }
    const BgSide bg = SideOf(pBg, rear);
    const int64_t nPad = std::max<int64_t>(8, RoundHalf(X));
    int result = kCdcOk;
    int32_t* zeroComp = nullptr;
    uint8_t* chr = nullptr;
    ColumnPair bgPoi;
    const int32_t* comp = bg.pBgPixelComp;
    const uint8_t* carried = nullptr;
    int64_t W = 0, H = 0, origin = 0, E = 0;
    const float fx = static_cast<float>(X) / 100.0f, fy = static_cast<float>(Y) / 100.0f;
    auto noMemory = [&]() {
        failed = 1;
        result = kCdcNoMemory;
    };
    do {
        if (comp == nullptr) {
            zeroComp = static_cast<int32_t*>(
                cdcAllocateZeroed(static_cast<uint64_t>(nWidth + 2 * nPad), sizeof(int32_t)));
            if (zeroComp == nullptr) {
                noMemory();
                break;
            }
            comp = zeroComp + nPad;
        }
        pIn->nTopExLines = 0;
        const uint8_t* ex = rear ? pIn->pTopExImageB : pIn->pTopExImageA;
        const int64_t exLines = rear ? pIn->nTopExImageBLines : pIn->nTopExImageALines;
        if (ex != nullptr && exLines > 0) {
            pIn->nTopExLines = cdcCarriedRows(exLines, theta);
            carried = ex + (exLines - pIn->nTopExLines) * nWidthStep;
        }
        const int64_t T = pIn->nTopExLines;
        const int64_t calSpan = std::max<int64_t>(nWidth, RoundHalf(20.0 * Y));
        pIn->pCalLLOI = static_cast<uint8_t*>(
            cdcAllocateZeroed(static_cast<uint64_t>(T + nWidth + nHeight + 2 * nPad + calSpan), 1));
        if (pIn->pCalLLOI == nullptr) {
            noMemory();
            break;
        }
        pIn->pbyCalLOIRow = pIn->pCalLLOI + T;
        pIn->pbyCalLOICol = pIn->pCalLLOI + T + nPad + calSpan + nHeight;
        ColumnPair poi;
        if (!poi.Make(nWidth, nPad)) {
            noMemory();
            break;
        }
        pIn->pPOI = poi.block;
        pIn->pbyPOI = poi.flags;
        pIn->pnPOIPos = poi.map;
        pIn->nPOIWidth = nWidth;
        if (!bgPoi.Make(nWidth, nPad)) {
            noMemory();
            break;
        }
        if (bg.IsLinePair && bg.pBgLine != nullptr && bg.pBgLineCopy != nullptr) {
            MDBG(0x80000005, "", "", "[%s:%d] %s cdcCompensateLinePairBackground\n", LM_HERE);
            const int r = cdcCompensateLinePairsBg(
                bg.pBgLine, bg.pBgLineCopy, pbySrc, nDepth, nChannels, nChannelSeq, nWidth, nHeight,
                nWidthStep, X, Y, RoundHalf(0.08 * Y), std::max(11, bg.BackgroundLumVDiff + 4));
            if (r < 1 || r == kCdcNoBackground)
                MDBG(0x80000001, "", "", "[%s:%d] %s Do calibration failed!! But still continue following.\n",
                     LM_HERE);
        }
        if (bg.DoGetBackground && bg.DoDetectHorizontal && bg.BackgroundVal <= 63 && !bg.IsLinePair) {
            MDBG(0x80000005, "", "", "[%s:%d] %s cdcDetectBGCalibrationLine\n", LM_HERE);
            cdcDetectBGCalibrationLine(pInfo->DoFillCalibrationLine, carried, pbySrc, bgPoi.flags, bgPoi.map,
                                       pIn->pbyCalLOIRow, pIn->pbyCalLOICol, nDepth, nChannels, nChannelSeq,
                                       nWidth, nHeight, T, nWidthStep, X, Y, bg.BackgroundVal,
                                       bg.BackgroundLumDiff);
        }
        if (!bg.IsLinePair && !pInfo->DisableDetectBadPixels) {
            MDBG(0x80000005, "", "", "[%s:%d] %s cdcGetBadPixels_8u\n", LM_HERE);
            int count = 0;
            const int nWin = std::max(7, std::min(bg.BackgroundLumVDiff, 14) - 2);
            const int r = cdcGetBadPixels_8u(nAdaptiveMode, byRegionThr, &count, pIn->IsPageMode,
                                             bg.DoDetectSideDiff, RoundHalf(X * dDetectSideRange), pbySrc,
                                             pIn->pbyPOI, pIn->pnPOIPos, nDepth, nChannels, nChannelSeq,
                                             nWidth, nHeight, nWidthStep, X, Y, nWin, RoundHalf(X));
            if (r < 1) {
                failed = 1;
                result = r;
                break;
            }
            if (pResult != nullptr) pResult[1] = std::max(0, count);
        }
        for (int64_t c = 0; c < nWidth; ++c)
            if (pIn->pbyPOI[c] == 0 && bgPoi.flags[c] != 0) {
                bgPoi.flags[c] = 0;
                bgPoi.map[c] = pIn->pnPOIPos[c];
            }
        int r = cdcGetResizeInfo(nWidth, nHeight + T, T, &W, &H, &origin, fx, fy);
        if (r < 1) {
            failed = 1;
            result = r;
            break;
        }
        if (bg.IsLinePair) {
            pInfo->pnSmpLineBg =
                static_cast<int32_t*>(cdcAllocateZeroed(static_cast<uint64_t>(W), sizeof(int32_t)));
            pInfo->pnSmpLineComBg =
                static_cast<int32_t*>(cdcAllocateZeroed(static_cast<uint64_t>(W), sizeof(int32_t)));
            if (pInfo->pnSmpLineBg == nullptr || pInfo->pnSmpLineComBg == nullptr) {
                noMemory();
                break;
            }
        }
        E = W >> 1;
        // Zero-filled, the extra rows as well: nothing later reads unset bytes.
        const uint64_t imageBytes = static_cast<uint64_t>(W) * static_cast<uint64_t>(H + E);
        pInfo->pSmpImageOrg = static_cast<uint8_t*>(cdcAllocateZeroed(imageBytes, 1));
        pInfo->pSmpImageLum =
            pInfo->pSmpImageOrg ? static_cast<uint8_t*>(cdcAllocateZeroed(imageBytes, 1)) : nullptr;
        if (pInfo->pSmpImageLum == nullptr) {
            noMemory();
            break;
        }
        const int useChr = nChannels != 1 && pBg->DoUseBackgroundChr;
        if (useChr && (chr = static_cast<uint8_t*>(cdcAllocateZeroed(imageBytes, 1))) == nullptr) {
            noMemory();
            break;
        }
        MDBG(0x80000005, "", "", "[%s:%d] %s cdcResizeFromTwoInputs\n", LM_HERE);
        CDCResizeInputs a{};
        a.DoChroma = pBg->DoUseBackgroundChr;
        a.pPrev = carried;
        a.pStrip = pbySrc;
        a.pnMap = bgPoi.map;
        a.pOrg = pInfo->pSmpImageOrg;
        a.pLum = pInfo->pSmpImageLum;
        a.fx = fx;
        a.fy = fy;
        a.pChr = chr;
        a.pnPixelComp = comp;
        a.IsLinePair = bg.IsLinePair;
        a.pnBgLine = bg.pBgLine;
        a.pnSmpLine = pInfo->pnSmpLineBg;
        a.pnBgLineCom = bg.pBgLineCopy;
        a.pnSmpLineCom = pInfo->pnSmpLineComBg;
        a.nWBCbStep = bg.WBCbStep;
        a.nWBCrStep = bg.WBCrStep;
        a.nBits = nDepth;
        a.nBytes = nChannels;
        a.nChannelSeq = nChannelSeq;
        a.nSrcWidth = nWidth;
        a.nPrevRows = T;
        a.nStripHeight = nHeight;
        a.nSrcStep = nWidthStep;
        a.nDstWidth = W;
        a.nDstHeight = H;
        a.nDstStep = W;
        a.nDpi = 100;
        r = cdcResizeFromTwoInputs(a);
        if (r < 1) {
            failed = 1;
            result = r;
            break;
        }
        pInfo->fSampleScaleX = fx;
        pInfo->fSampleScaleY = fy;
        pInfo->IsNotFirstStrip = pIn->IsFirstStrip ? 0 : 1;
        pInfo->SampleWidth = W;
        pInfo->SampleHeight = H;
        pInfo->SmpHeightExtra = E;
        pInfo->nScaleOriginPos = origin;
        pInfo->SampleResolution = 100;
        pInfo->SampleWidthStep = W;
        pInfo->nSmpTopExLines = static_cast<int64_t>(static_cast<float>(T) / fy + 0.5f);
        pInfo->EdgeWidthStep = W + 32;
        pInfo->EdgeOriginOffset = (W + 33) * 16;
        pInfo->EdgeBufferSize = (W + 32) * (H + E + 32);
        cdcDumpSampleImages(pInfo, chr);
        pInfo->pEdge =
            static_cast<uint8_t*>(cdcAllocateZeroed(static_cast<uint64_t>(pInfo->EdgeBufferSize), 1));
        if (pInfo->pEdge == nullptr) {
            noMemory();
            break;
        }
        pInfo->pEdgeOrigin = pInfo->pEdge + pInfo->EdgeOriginOffset;
        MDBG(0x80000005, "", "", "[%s:%d] %s pInfo->pEdgeOrigin=%p\n", LM_HERE,
             static_cast<void*>(pInfo->pEdgeOrigin));
        const int64_t ES = pInfo->EdgeWidthStep;
        if (pInfo->IsSwitchBackgroundOn) {
            pInfo->ROIWidthStep = ES;
            pInfo->pROI =
                static_cast<uint8_t*>(cdcAllocateZeroed(static_cast<uint64_t>(pInfo->EdgeBufferSize), 1));
            if (pInfo->pROI == nullptr) {
                noMemory();
                break;
            }
            pInfo->pROIOrigin = pInfo->pROI + pInfo->EdgeOriginOffset;
            for (int64_t y = 0; y < H; ++y)
                std::memset(pInfo->pROIOrigin + y * ES, 0xFF, static_cast<size_t>(W));
        }
        uint8_t* edge = pInfo->pEdgeOrigin;
        CDCDocEdgesArgs edges{};
        edges.DoUseBackgroundLum = pBg->DoUseBackgroundLum;
        edges.DoDetectHorizontal = bg.DoDetectHorizontal;
        edges.nSideConsistent = bg.DoDetectSideDiff;
        edges.nSideBand = static_cast<int>(RoundHalf(100 * dDetectSideRange));
        edges.src = pInfo->pSmpImageLum;
        edges.nSrcWidth = W;
        edges.nSrcHeight = H;
        edges.nSrcStep = W;
        edges.dst = edge;
        edges.W = W;
        edges.H = H;
        edges.nDstStep = ES;
        edges.IsBgFound = bg.DoGetBackground;
        edges.BackgroundVal = bg.BackgroundVal;
        edges.BackgroundLumDiff = bg.BackgroundLumDiff;
        edges.BackgroundLumVDiff = bg.BackgroundLumVDiff;
        edges.BackgroundValL = bg.BackgroundValL;
        edges.BackgroundValR = bg.BackgroundValR;
        edges.IsLinePair = bg.IsLinePair;
        edges.pnSmpLineBg = pInfo->pnSmpLineBg;
        edges.pnSmpLineComBg = pInfo->pnSmpLineComBg;
        if (bg.DoDetectHorizontal || pBg->DoUseBackgroundLum)
            r = cdcGetDocEdges(edges);
        else
            r = cdcGetDocEdgesV(pInfo->pSmpImageLum, W, H, W, edge, W, H, ES, bg.DoGetBackground,
                                bg.BackgroundVal, bg.BackgroundLumDiff, bg.IsLinePair);
        if (r == kCdcOk && pBg->doGetBackgroundRegionEdge)
            r = cdcGetDocBGRegionEdgesOnly(50, 8, 50, 8, W, H, 0.7, 0.7, edge, ES, edge, ES);
        if (r == kCdcOk && useChr)
            r = cdcGetDocEdgesChrominance(chr, W, H, W, edge, W, H, ES, bg.BackgroundChrDiff);
        if (r != kCdcOk) {
            failed = 1;
            result = r;
            break;
        }
        int64_t leftRow = 0, row = 0;
        double margin = 0;
        if (cdcLastEdgeRows(pIn, pInfo, theta, &leftRow, &row, &margin)) {
            MDBG(0x80000005, "", "", "[%s:%d] %s cdcRemoveLastEdgeBottom\n", LM_HERE);
            cdcRemoveLastEdgeBottom(edge, W, H, ES, static_cast<int>(pInfo->SampleResolution), leftRow, theta,
                                    margin, row);
        }
        result = cdcFindInitPositions(pInfo);
    } while (false);
    Drop(zeroComp, "pnBgPixelComp");
    Drop(chr, "pScaledImageChr");
    Drop(bgPoi.block, "pBGPOI");
    if (result == -3 || result == kCdcNoMemory) {
        ReleaseAnalysis(pInfo);
        pInfo->SampleWidth = pInfo->SampleHeight = pInfo->SmpHeightExtra = pInfo->nScaleOriginPos = 0;
        pInfo->SampleWidthStep = pInfo->EdgeWidthStep = pInfo->EdgeOriginOffset = pInfo->EdgeBufferSize = 0;
        pInfo->IsNotFirstStrip = 0;
        pInfo->nSmpTopExLines = 0;
    }
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: SampleWidth=%d\n", LM_HERE,
         static_cast<int>(pInfo->SampleWidth));
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: SampleHeight=%d\n", LM_HERE,
         static_cast<int>(pInfo->SampleHeight));
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: SmpHeightExtra=%d\n", LM_HERE,
         static_cast<int>(pInfo->SmpHeightExtra));
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: nScaleOriginPos=%d\n", LM_HERE,
         static_cast<int>(pInfo->nScaleOriginPos));
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: SampleResolution=%d\n", LM_HERE,
         static_cast<int>(pInfo->SampleResolution));
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: EdgeOriginX=%d\n", LM_HERE, 16);
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: EdgeOriginY=%d\n", LM_HERE, 16);
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: Info->nDocPos_Top=%d\n", LM_HERE, pInfo->nDocPos_Top);
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: Info->nDocPos_Left=%d\n", LM_HERE, pInfo->nDocPos_Left);
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: Info->nDocPos_Right=%d\n", LM_HERE, pInfo->nDocPos_Right);
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: Info->nDocPos_Bottom=%d\n", LM_HERE, pInfo->nDocPos_Bottom);
    MDBG(0x80000004, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}
