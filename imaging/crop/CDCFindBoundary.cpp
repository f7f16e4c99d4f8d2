#include "crop/CDCFindBoundary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ImageSize.h"
#include "Memory.h"
#include "crop/CDCCommon.h"
#include "crop/CDCInfoSettings.h"
#include "debug.h"
#include "dump.h"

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
