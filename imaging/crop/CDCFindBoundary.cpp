/*
 * Finds roughly where a document lies in a scanned strip by working on a 100 dpi copy of it, and
 * keeps rows of one strip for the analysis of the next. The analysis frees the results of the
 * strip before, prepares column maps and background data, shrinks the carried rows and the strip
 * into one working image, draws an edge map from it and runs the box search on that map. Steps
 * share state through pIn and pInfo, which hold the resulting blocks after the call. A failing
 * step stores its code and ends the sequence, after which the temporary blocks are freed.
 */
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

// A sampled column and the row of the first edge met going down it. scan() walks left to right, so
// the entries stay in ascending x and box() can trim them from both ends.
struct Hit {
    int64_t x, y;
};

}  // namespace

namespace {

// The rough box of the document on the edge map (working pixels): the first edge down sampled columns,
// the side columns confirmed by edges beside them, the top below the border rows, the bottom where the
// edge count rises from below; a box under 0.8 in a side takes the whole map that way.
class InitPositions {
  public:
    explicit InitPositions(CDCInfo* pInfo)
        : p_(pInfo),
          W_(pInfo->SampleWidth),
          H_(pInfo->SampleHeight),
          stride_(pInfo->EdgeWidthStep),
          R_(pInfo->SampleResolution),
          map_(pInfo->pEdgeOrigin),
          right_(W_ - 1),
          bottom_(H_ - 1) {}

    int run();

  private:
    // Map values below 16 count as no edge. The coordinates are not checked here, so callers must
    // stay inside W_ by H_.
    bool edge(int64_t x, int64_t y) const { return map_[y * stride_ + x] >= 16; }
    // A column outside the map counts as empty, so box() may probe 8 pixels beside a hit near the
    // border; such a hit just stays unconfirmed.
    int64_t columnCount(int64_t x) const {
        int64_t n = 0;
        if (x >= 0 && x < W_)
            for (int64_t y = 0; y < H_; ++y) n += edge(x, y);
        return n;
    }
    void scan(int64_t from, int64_t to, int64_t by);
    void firstEdges();
    void box();
    void bottomRow();
    void keepLargeEnough();

    CDCInfo* p_;
    const int64_t W_, H_, stride_, R_;
    const uint8_t* map_;
    // The box reported when the search finds nothing better: the map less its outermost pixels.
    // right_ and bottom_ get theirs in the constructor from W_ and H_, which are declared, and so
    // initialised, before them.
    int64_t top_ = 1, left_ = 1, right_, bottom_;
    // Spacing of the columns that produced the current hits; box() widens the sides by it.
    int64_t step_ = 1;
    Hit* hits_ = nullptr;
    int64_t n_ = 0;
};

// The first edge down every by-th column of [from, to).
void InitPositions::scan(int64_t from, int64_t to, int64_t by) {
    // A second scan replaces the hits of the first. A column without edges leaves no entry, so n_
    // can be smaller than the number of columns visited.
    n_ = 0;
    for (int64_t x = from; x < to; x += by)
        for (int64_t y = 0; y < H_; ++y)
            if (edge(x, y)) {
                hits_[n_++] = {x, y};
                // One hit per column keeps the count within the W_ entries that run() provides
                // for.
                break;
            }
}

// Columns 0.2 in apart; fewer than three hits are looked for again 20 times closer between them.
void InitPositions::firstEdges() {
    // At 100 dpi per is 20, so a map 850 pixels wide gets a step of 850 / 20 = 42 and is sampled
    // at columns 0, 42, 84 and so on up to 840.
    const int64_t per = R_ * 20 / 100;
    step_ = std::max<int64_t>(1, per > 0 ? W_ / per : 1);
    scan(0, W_, step_);
    // Two hits at columns 100 and 500 give a step of 20 and a new scan of columns 100 to 480, the
    // end being exclusive. A single hit spans nothing to search between, so n_ stays at 1 and
    // run() reports no edge.
    if (n_ > 0 && n_ < 3) {
        const int64_t first = hits_[0].x, last = hits_[n_ - 1].x;
        const int64_t step2 = std::max<int64_t>(1, (last - first) / 20);
        if (first < last) {
            scan(first, last, step2);
            step_ = step2;
        }
    }
}

// The sides: the outer hits whose column 8 pixels inward holds edges; the top: 50 rows above the first
// hit below row 10, when the hits lie low or the top rows hold few edges.
void InitPositions::box() {
    // Needs at least one hit, which run() ensures by asking for three. The trimming loops stop at
    // one remaining hit, so [begin, end) is never empty and the mean below never divides by zero.
    int64_t begin = 0, end = n_;
    bool leftConfirmed = false;
    while (end - begin > 1) {
        // At least four edge pixels must stand in the column 8 pixels further in; a lone speck at
        // the side fails this and is passed over.
        if (columnCount(hits_[begin].x + 8) > 3) {
            leftConfirmed = true;
            break;
        }
        ++begin;
    }
    // When no left side was confirmed, begin has already moved up to the last hit, and there is
    // nothing left to trim on the right.
    if (leftConfirmed)
        while (end - begin > 1 && columnCount(hits_[end - 1].x - 8) <= 3) --end;
    int64_t topCount = 0;
    for (int64_t y = 0; y < std::min<int64_t>(10, H_); ++y)
        for (int64_t x = 0; x < W_; ++x) topCount += edge(x, y);
    int64_t sum = 0;
    std::vector<int64_t> rows;
    for (int64_t i = begin; i < end; ++i) {
        sum += hits_[i].y;
        rows.push_back(hits_[i].y);
    }
    // Hits at rows 70, 80 and 95 have a mean of 81, above 49, so the top becomes 70 - 50 = 20.
    // With hits at 5, 12 and 20 the mean is 12 and the top rows decide: under 51 edge pixels
    // there, row 12 is chosen and the top is clamped to 0. Otherwise top_ keeps its default.
    if (sum / (end - begin) > 49 || topCount < 51) {
        std::sort(rows.begin(), rows.end());
        const auto above = std::find_if(rows.begin(), rows.end(), [](int64_t y) { return y > 10; });
        if (above != rows.end()) top_ = std::max<int64_t>(0, *above - 50);
    }
    // The real side may lie between two sampled columns, so the box grows by one sampling step
    // each way. right_ can reach W_, one past the last column, while its default is W_ - 1.
    left_ = std::max<int64_t>(0, hits_[begin].x - step_);
    right_ = std::min(W_, hits_[end - 1].x + step_);
}

// The bottom: bands of 10 rows from below until one holds 50 edges more than the band under it.
void InitPositions::bottomRow() {
    int64_t previous = 0;
    for (int64_t y = H_; y > 0; y -= 10) {
        int64_t count = 0;
        // The first band starts at H_, which is no row, hence the clamp. Both ends are inclusive,
        // so neighbouring bands share a row: y = 1000 covers 990 to 1000 and y = 990 covers 980 to
        // 990.
        for (int64_t r = std::min(y, H_ - 1); r >= std::max<int64_t>(0, y - 10); --r)
            for (int64_t x = 0; x < W_; ++x) count += edge(x, r);
        // With 20 edges in the band at y = 990 and 80 in the one at y = 980, 80 exceeds 20 + 50
        // and the bottom becomes 990. The comparison is with the band just below, so a count that
        // climbs by 50 or less per band never triggers it.
        if (count > previous + 50) {
            bottom_ = y + 10;
            break;
        }
        previous = count;
    }
    // A rise found in the lowest band would put the bottom at H_ + 10.
    bottom_ = std::min(bottom_, H_);
}

// Height and width are judged separately. The float constant becomes slightly more than 0.8 as a
// double, so at 100 dpi an extent of exactly 80 pixels is still replaced, while 81 is kept.
void InitPositions::keepLargeEnough() {
    if (static_cast<double>(bottom_ - top_) / static_cast<double>(R_) < static_cast<double>(0.8f)) {
        top_ = 1;
        bottom_ = H_ - 1;
    }
    if (static_cast<double>(right_ - left_) / static_cast<double>(R_) < static_cast<double>(0.8f)) {
        left_ = 1;
        right_ = W_ - 1;
    }
}

int InitPositions::run() {
    MDBG(0x80000005, "", "", "[%s:%d] %s In:\n", LM_HERE);
    int result = kCdcOk;
    uint64_t bytes = 0;
    // Room for one hit per column; a size that overflows leaves hits_ null and is reported as lack
    // of memory.
    if (MulSize(static_cast<uint64_t>(std::max(W_, H_)) + 2, sizeof(Hit), &bytes))
        hits_ = static_cast<Hit*>(cdcAllocateMemoryInternal(nullptr, bytes));
    if (hits_ == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
             static_cast<unsigned>(std::min<uint64_t>(bytes, 0xFFFFFFFFu)));
        result = kCdcNoMemory;
    } else {
        firstEdges();
        // box() relies on this check, as it reads the first and last hit without testing n_.
        if (n_ < 3) {
            MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! No edge.\n", LM_HERE);
            result = kCdcNoEdge;
        } else {
            box();
            bottomRow();
        }
        MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-pnEdgePos=%p\n", LM_HERE,
             static_cast<void*>(hits_));
        FreeMemoryInternal(hits_);
    }
    // Runs after a failure too, so the four positions are written whatever the result; without
    // usable hits they describe nearly the whole map.
    keepLargeEnough();
    p_->nDocPos_Top = static_cast<int>(top_);
    p_->nDocPos_Left = static_cast<int>(left_);
    p_->nDocPos_Right = static_cast<int>(right_);
    p_->nDocPos_Bottom = static_cast<int>(bottom_);
    MDBG_IMG(kLevelCdcDump, map_, static_cast<long>(W_), static_cast<long>(H_), static_cast<long>(stride_), 2,
             static_cast<long>(R_), static_cast<long>(R_), "LMCDC_edge.tif");
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

}  // namespace

// The record must already hold the edge map, its row step, the working size and the resolution.
// The box goes back into the nDocPos fields, and the result is kCdcOk, kCdcNoEdge or kCdcNoMemory.
int cdcFindInitPositions(CDCInfo* pInfo) {
    InitPositions find(pInfo);
    return find.run();
}

// The width doubles as the row step because the working images have no padding between rows. pChr
// is null when no chrominance image was made.
void cdcDumpSampleImages(const CDCInfo* pInfo, const uint8_t* pChr) {
    const long w = static_cast<long>(pInfo->SampleWidth), h = static_cast<long>(pInfo->SampleHeight);
    MDBG_IMG(kLevelCdcDump, pInfo->pSmpImageOrg, w, h, w, 2, 100, 100, "LMCDC_ScaledImage_Org.tif");
    MDBG_IMG(kLevelCdcDump, pInfo->pSmpImageLum, w, h, w, 2, 100, 100, "LMCDC_ScaledImage_Lum.tif");
    if (pChr != nullptr) MDBG_IMG(kLevelCdcDump, pChr, w, h, w, 2, 100, 100, "LMCDC_ScaledImage_Chr.tif");
}

// The share of kept rows grows with the skew in either direction: of 100 rows, 60 are used at 0
// degrees, 67 at 10 degrees and 100 at 45. Steeper angles would ask for more than there are, hence
// the cap at n; zero or negative counts give 0.
int64_t cdcCarriedRows(int64_t n, double angle) {
    if (n <= 0) return 0;
    const double f = 0.6 + 0.4 * std::fabs(std::tan(0.01745329 * angle));
    return std::min(n, static_cast<int64_t>(static_cast<double>(n) * f + 0.5));
}

namespace {

// Replaces a side's kept rows by a copy of `lines` rows from src (none when src is null or lines <= 0).
void Keep(uint8_t*& kept, int64_t& keptLines, const char* name, const uint8_t* src, int64_t lines,
          int64_t step) {
    // The copy is made before the old block is freed, so src may even point into the rows being
    // replaced. If the size overflows or the allocation fails, the old rows go as well and the
    // count is 0; pointer and count thus always agree.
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

// Keeps the tail of the strip, the rows that adjoin the next one. In page mode, or without rows to
// keep, it still calls Keep with null so that rows stored earlier are released.
void cdcSetTopExImageNext(CDCInputInfo* pIn, const uint8_t* pbySrc, int64_t nWidth, int64_t nLines,
                          int64_t nWidthStep) {
    MDBG(0x80000004, "", "", "[%s:%d] %s In:\n", LM_HERE);
    const bool carry = pbySrc != nullptr && !pIn->IsPageMode && nLines > 0;
    // At most a quarter of the width: a strip 2550 pixels wide keeps its last 637 rows, or the
    // whole strip if it is shorter.
    const int64_t n =
        carry ? std::min(nLines, static_cast<int64_t>(static_cast<double>(nWidth) * 0.5 * 0.5)) : 0;
    const uint8_t* from = carry ? pbySrc + (nLines - n) * nWidthStep : nullptr;
    if (pIn->IsRearSide)
        Keep(pIn->pTopExImageBNext, pIn->nTopExImageBNextLines, "pTopExImageBNext", from, n, nWidthStep);
    else
        Keep(pIn->pTopExImageANext, pIn->nTopExImageANextLines, "pTopExImageANext", from, n, nWidthStep);
}

// Unlike the call above, this keeps the given rows from their start and in full, so nLines must
// not exceed what pbySrc holds. Page mode releases the stored rows instead.
void cdcSetTopImageNext(CDCInputInfo* pIn, const uint8_t* pbySrc, int64_t nLines, int64_t nWidthStep) {
    MDBG(0x80000004, "", "", "[%s:%d] %s In:\n", LM_HERE);
    const uint8_t* from = pIn->IsPageMode ? nullptr : pbySrc;
    if (pIn->IsRearSide)
        Keep(pIn->pTopImageBNext, pIn->nTopImageBNextLines, "pTopImageBNext", from, nLines, nWidthStep);
    else
        Keep(pIn->pTopImageANext, pIn->nTopImageANextLines, "pTopImageANext", from, nLines, nWidthStep);
}

namespace {

// Rounds to nearest for values from zero up. The cast cuts toward zero, so negative input is not
// rounded the same way: -2.6 gives -2.
int64_t RoundHalf(double v) {
    return static_cast<int64_t>(v + 0.5);
}

// Takes the pointer by reference and clears it, so a second call on the same field does nothing.
// It must be given the start of a block, not a pointer into it.
template <typename T>
void Drop(T*& p, const char* name) {
    if (p == nullptr) return;
    MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-%s=%p\n", LM_HERE, name, static_cast<void*>(p));
    FreeMemoryInternal(p);
    p = nullptr;
}

// A flag array (bytes) and a column map (16 bits), both with nPad margins, in one block.
struct ColumnPair {
    // The sole owner of the memory, with no destructor: whoever calls Make must free block or hand
    // it on. flags and map point into it, at column 0 behind the left margin.
    uint8_t* block = nullptr;
    uint8_t* flags = nullptr;  // column 0
    uint16_t* map = nullptr;
    bool Make(int64_t nWidth, int64_t nPad) {
        // For nWidth 5 and nPad 2, n is 9 and the map starts at byte 10. The map reads 0 0, 0 1 2
        // 3 4, 4 4, so an index in a margin leads to the nearest real column. Flags are 0xFF
        // inside and 0 in the margins. Column numbers must fit 16 bits, which refusal() ensures by
        // its limit of 65535.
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
    // The numbers are copied when the side is chosen, the pointers are borrowed from the
    // background record and must not be freed through this struct.
    int DoGetBackground, DoDetectHorizontal, DoDetectSideDiff, IsLinePair;
    int32_t* pBgPixelComp;
    int32_t* pBgLine;
    int32_t* pBgLineCopy;
    int BackgroundVal, BackgroundLumDiff, BackgroundLumVDiff, WBCbStep, WBCrStep, BackgroundChrDiff;
    int BackgroundValL, BackgroundValR;
};

// The initialisers are matched to the fields by position, so a field added to or moved in BgSide
// must change in both lists below.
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
    // It pointed into pEdge, which has just been freed.
    pInfo->pEdgeOrigin = nullptr;
}

}  // namespace

// Turns the last image's bottom positions into rows of the working image; the three outputs are
// written only when 1 is returned. It reads the sample scale and the carried row counts, so
// calibrationRows() and recordSample() must have run. With 300 dpi input the scale is 3, so a
// position of 90 lies 30 rows below the base.
int cdcLastEdgeRows(const CDCInputInfo* pIn, const CDCInfo* pInfo, double angle, int64_t* pnLeftRow,
                    int64_t* pnRow, double* pdMargin) {
    if (pIn->IsFirstStrip) return 0;
    int64_t base = 0;
    double r = 0;
    if (pIn->IsPageMode) {
        // At 100 dpi this moves the base 60 rows up from the end of the carried rows. The margin
        // is 0 for a skew strictly between -1 and 1 degrees.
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

namespace {

// The strip's analysis: its working copies at 100 dpi, the bad columns, the edge map and the first
// positions of the document. The steps run in order; one that fails sets the code and ends the run.
class Preprocessing {
  public:
    Preprocessing(int* pResult, CDCBackgroundInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo, int adaptive,
                  uint8_t regionThr, double sideRange, const uint8_t* src, int depth, int channels, int seq,
                  int64_t width, int64_t height, int64_t step)
        : pResult_(pResult),
          pBg_(pBg),
          pIn_(pIn),
          pInfo_(pInfo),
          adaptive_(adaptive),
          regionThr_(regionThr),
          sideRange_(sideRange),
          src_(src),
          depth_(depth),
          channels_(channels),
          seq_(seq),
          width_(width),
          height_(height),
          step_(step),
          rear_(pIn->IsRearSide != 0),
          theta_(rear_ ? pInfo->dSkewAngleB : pInfo->dSkewAngleA),
          X_(pIn->XResolution),
          Y_(pIn->YResolution) {}

    int run();

  private:
    // The failure flag of the current side. Only fail() sets it here, so a refused strip or a
    // search without edges returns its code and leaves the flag alone.
    int& failed() const { return rear_ ? pInfo_->IsFailedB : pInfo_->IsFailedA; }
    // Returns false so that a step can record its code and leave in one statement, which makes
    // analyse() stop.
    bool fail(int r) {
        failed() = 1;
        result_ = r;
        return false;
    }
    void releasePrevious();
    int refusal() const;
    void analyse();
    bool pixelCompensation();
    bool calibrationRows();
    bool columnMaps();
    void compensateBackground();
    bool badPixels();
    bool sampleSize();
    bool sampleImages();
    void recordSample();
    bool edgeMaps();
    bool documentEdges();
    void releaseWork();
    void logOut() const;

    int* pResult_;
    CDCBackgroundInfo* pBg_;
    CDCInputInfo* pIn_;
    CDCInfo* pInfo_;
    const int adaptive_;
    const uint8_t regionThr_;
    const double sideRange_;
    const uint8_t* src_;
    const int depth_, channels_, seq_;
    const int64_t width_, height_, step_;
    // Must stay declared before theta_, whose initialiser uses it to pick the side's skew angle.
    const int rear_;
    const double theta_;
    const int X_, Y_;
    BgSide bg_{};
    int64_t nPad_ = 0;
    float fx_ = 0, fy_ = 0;
    int result_ = kCdcOk;
    // Working blocks of the call: zero compensation, chrominance copy, background column maps.
    int32_t* zeroComp_ = nullptr;
    uint8_t* chr_ = nullptr;
    ColumnPair bgPoi_;
    const int32_t* comp_ = nullptr;
    // Rows carried from the strip before (T_ of them), and the working image's size.
    const uint8_t* carried_ = nullptr;
    int64_t T_ = 0, W_ = 0, H_ = 0, origin_ = 0, E_ = 0;
    int useChr_ = 0;
};

// The analysis of the strip before, released.
void Preprocessing::releasePrevious() {
    // These blocks outlive the call that made them, since the caller reads them through the
    // records. The pointers into them are cleared along with them, so a strip refused afterwards
    // leaves no dangling ones.
    Drop(pIn_->pCalLLOI, "pIn->pCalLLOI");
    pIn_->pbyCalLOIRow = pIn_->pbyCalLOICol = nullptr;
    Drop(pIn_->pPOI, "pIn->pPOI");
    pIn_->pbyPOI = nullptr;
    pIn_->pnPOIPos = nullptr;
    ReleaseAnalysis(pInfo_);
    Drop(pInfo_->pROI, "pInfo->pROI");
    pInfo_->pROIOrigin = nullptr;
    pInfo_->fSampleScaleX = pInfo_->fSampleScaleY = 1.0f;
}

// A strip smaller than 0.8 in, or one of a form the analysis does not take: its code, else 0.
int Preprocessing::refusal() const {
    // The null and resolution tests come first, so the divisions never see zero. At 300 dpi a side
    // of 240 pixels is accepted and 239 is refused.
    if (src_ == nullptr || X_ <= 0 || Y_ <= 0 || static_cast<float>(width_) / static_cast<float>(X_) < 0.8f ||
        static_cast<float>(height_) / static_cast<float>(Y_) < 0.8f) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Warning!! Too small document.\n", LM_HERE);
        return kCdcTooSmall;
    }
    // The column maps store 16-bit column numbers, hence the size limit. The row step is in bytes
    // and must cover a full row of pixels.
    if (height_ > 65535 || width_ > 65535 || depth_ != 8 ||
        (channels_ != 1 && channels_ != 3 && channels_ != 4) || step_ < channels_ * width_) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return kCdcUnsupported;
    }
    return 0;
}

// No background compensation measured: a zero one.
bool Preprocessing::pixelCompensation() {
    // A measured compensation is borrowed. The substitute has nPad_ zero entries on either side,
    // and comp_ points behind the left ones, so it is zeroComp_ that has to be freed.
    comp_ = bg_.pBgPixelComp;
    if (comp_ != nullptr) return true;
    zeroComp_ =
        static_cast<int32_t*>(cdcAllocateZeroed(static_cast<uint64_t>(width_ + 2 * nPad_), sizeof(int32_t)));
    if (zeroComp_ == nullptr) return fail(kCdcNoMemory);
    comp_ = zeroComp_ + nPad_;
    return true;
}

// The rows carried from the strip before, and the row and column marks of the calibration stripes.
bool Preprocessing::calibrationRows() {
    pIn_->nTopExLines = 0;
    const uint8_t* ex = rear_ ? pIn_->pTopExImageB : pIn_->pTopExImageA;
    const int64_t exLines = rear_ ? pIn_->nTopExImageBLines : pIn_->nTopExImageALines;
    if (ex != nullptr && exLines > 0) {
        // Uses the last rows of the carried block, those next to the strip. They are addressed
        // with this strip's row step, so they must have been stored with the same one.
        pIn_->nTopExLines = cdcCarriedRows(exLines, theta_);
        carried_ = ex + (exLines - pIn_->nTopExLines) * step_;
    }
    T_ = pIn_->nTopExLines;
    // The block holds T_ carried rows, the strip's rows and calSpan spare bytes, then the column
    // marks with nPad_ on both sides. With T_ 60, width 2550, height 3300 and 300 dpi, calSpan is
    // 6000 and column 0 sits at 9660; 2550 columns and 300 of margin end exactly at the size of
    // 12510. Row marks of carried rows have negative indices.
    const int64_t calSpan = std::max<int64_t>(width_, RoundHalf(20.0 * Y_));
    pIn_->pCalLLOI = static_cast<uint8_t*>(
        cdcAllocateZeroed(static_cast<uint64_t>(T_ + width_ + height_ + 2 * nPad_ + calSpan), 1));
    if (pIn_->pCalLLOI == nullptr) return fail(kCdcNoMemory);
    pIn_->pbyCalLOIRow = pIn_->pCalLLOI + T_;
    pIn_->pbyCalLOICol = pIn_->pCalLLOI + T_ + nPad_ + calSpan + height_;
    return true;
}

// The bad-column flags and map of the strip (kept in the input record) and of the background.
bool Preprocessing::columnMaps() {
    ColumnPair poi;
    if (!poi.Make(width_, nPad_)) return fail(kCdcNoMemory);
    // Handed to the input record before the second allocation, so if that fails the next call's
    // releasePrevious() still frees this one. bgPoi_ belongs to this call and goes in
    // releaseWork().
    pIn_->pPOI = poi.block;
    pIn_->pbyPOI = poi.flags;
    pIn_->pnPOIPos = poi.map;
    pIn_->nPOIWidth = width_;
    if (!bgPoi_.Make(width_, nPad_)) return fail(kCdcNoMemory);
    return true;
}

// The line-pair background compensated, and the calibration stripe on a dark background found.
void Preprocessing::compensateBackground() {
    // Neither of the two measures here stops the analysis: a failed compensation is logged, and
    // the result of the stripe search is not used. The stripe search may mark columns in bgPoi_,
    // so it comes before badPixels() merges its own finds.
    if (bg_.IsLinePair && bg_.pBgLine != nullptr && bg_.pBgLineCopy != nullptr) {
        MDBG(0x80000005, "", "", "[%s:%d] %s cdcCompensateLinePairBackground\n", LM_HERE);
        const int r = cdcCompensateLinePairsBg(bg_.pBgLine, bg_.pBgLineCopy, src_, depth_, channels_, seq_,
                                               width_, height_, step_, X_, Y_, RoundHalf(0.08 * Y_),
                                               std::max(11, bg_.BackgroundLumVDiff + 4));
        if (r < 1 || r == kCdcNoBackground)
            MDBG(0x80000001, "", "", "[%s:%d] %s Do calibration failed!! But still continue following.\n",
                 LM_HERE);
    }
    if (bg_.DoGetBackground && bg_.DoDetectHorizontal && bg_.BackgroundVal <= 63 && !bg_.IsLinePair) {
        MDBG(0x80000005, "", "", "[%s:%d] %s cdcDetectBGCalibrationLine\n", LM_HERE);
        cdcDetectBGCalibrationLine(pInfo_->DoFillCalibrationLine, carried_, src_, bgPoi_.flags, bgPoi_.map,
                                   pIn_->pbyCalLOIRow, pIn_->pbyCalLOICol, depth_, channels_, seq_, width_,
                                   height_, T_, step_, X_, Y_, bg_.BackgroundVal, bg_.BackgroundLumDiff);
    }
}

// The stuck columns (their count in pResult[1]), then taken into the background's column map.
bool Preprocessing::badPixels() {
    if (!bg_.IsLinePair && !pInfo_->DisableDetectBadPixels) {
        MDBG(0x80000005, "", "", "[%s:%d] %s cdcGetBadPixels_8u\n", LM_HERE);
        int count = 0;
        // Stays between 7 and 12: a vertical difference of 5 gives 7, 12 gives 10, and 20 gives
        // 12.
        const int nWin = std::max(7, std::min(bg_.BackgroundLumVDiff, 14) - 2);
        const int r =
            cdcGetBadPixels_8u(adaptive_, regionThr_, &count, pIn_->IsPageMode, bg_.DoDetectSideDiff,
                               RoundHalf(X_ * sideRange_), src_, pIn_->pbyPOI, pIn_->pnPOIPos, depth_,
                               channels_, seq_, width_, height_, step_, X_, Y_, nWin, RoundHalf(X_));
        if (r < 1) return fail(r);
        // Written only after a search that succeeded, so the caller's array needs two entries and
        // should be preset if the search may be skipped.
        if (pResult_ != nullptr) pResult_[1] = std::max(0, count);
    }
    // A flag of 0 marks a bad column. One already marked by the stripe search keeps the
    // replacement chosen there; the others take the strip's. When the search was skipped, the
    // strip's flags are still 0xFF and nothing changes.
    for (int64_t c = 0; c < width_; ++c)
        if (pIn_->pbyPOI[c] == 0 && bgPoi_.flags[c] != 0) {
            bgPoi_.flags[c] = 0;
            bgPoi_.map[c] = pIn_->pnPOIPos[c];
        }
    return true;
}

// The working image's size at 100 dpi (with the carried rows), and its line-pair background rows.
bool Preprocessing::sampleSize() {
    // The height includes the carried rows, so rows of the working image count from the first
    // carried row and not from the strip's top.
    const int r = cdcGetResizeInfo(width_, height_ + T_, T_, &W_, &H_, &origin_, fx_, fy_);
    if (r < 1) return fail(r);
    if (bg_.IsLinePair) {
        pInfo_->pnSmpLineBg =
            static_cast<int32_t*>(cdcAllocateZeroed(static_cast<uint64_t>(W_), sizeof(int32_t)));
        pInfo_->pnSmpLineComBg =
            static_cast<int32_t*>(cdcAllocateZeroed(static_cast<uint64_t>(W_), sizeof(int32_t)));
        if (pInfo_->pnSmpLineBg == nullptr || pInfo_->pnSmpLineComBg == nullptr) return fail(kCdcNoMemory);
    }
    // Half the width in extra rows, which the image and edge buffers add below the H_ rows in use.
    E_ = W_ >> 1;
    return true;
}

// The working images (original, luminance, chrominance) resized from the carried rows and the strip.
bool Preprocessing::sampleImages() {
    // Zero-filled, the extra rows as well: nothing later reads unset bytes.
    const uint64_t imageBytes = static_cast<uint64_t>(W_) * static_cast<uint64_t>(H_ + E_);
    pInfo_->pSmpImageOrg = static_cast<uint8_t*>(cdcAllocateZeroed(imageBytes, 1));
    pInfo_->pSmpImageLum =
        pInfo_->pSmpImageOrg ? static_cast<uint8_t*>(cdcAllocateZeroed(imageBytes, 1)) : nullptr;
    if (pInfo_->pSmpImageLum == nullptr) return fail(kCdcNoMemory);
    // A one-channel strip has no chrominance, so the setting is ignored for it and chr_ stays
    // null.
    useChr_ = channels_ != 1 && pBg_->DoUseBackgroundChr;
    if (useChr_ && (chr_ = static_cast<uint8_t*>(cdcAllocateZeroed(imageBytes, 1))) == nullptr)
        return fail(kCdcNoMemory);
    MDBG(0x80000005, "", "", "[%s:%d] %s cdcResizeFromTwoInputs\n", LM_HERE);
    CDCResizeInputs a{};
    a.DoChroma = pBg_->DoUseBackgroundChr;
    a.pPrev = carried_;
    a.pStrip = src_;
    // The merged background map, so columns marked by either search are replaced while resizing.
    a.pnMap = bgPoi_.map;
    a.pOrg = pInfo_->pSmpImageOrg;
    a.pLum = pInfo_->pSmpImageLum;
    a.fx = fx_;
    a.fy = fy_;
    a.pChr = chr_;
    a.pnPixelComp = comp_;
    a.IsLinePair = bg_.IsLinePair;
    a.pnBgLine = bg_.pBgLine;
    a.pnSmpLine = pInfo_->pnSmpLineBg;
    a.pnBgLineCom = bg_.pBgLineCopy;
    a.pnSmpLineCom = pInfo_->pnSmpLineComBg;
    a.nWBCbStep = bg_.WBCbStep;
    a.nWBCrStep = bg_.WBCrStep;
    a.nBits = depth_;
    a.nBytes = channels_;
    a.nChannelSeq = seq_;
    a.nSrcWidth = width_;
    a.nPrevRows = T_;
    a.nStripHeight = height_;
    a.nSrcStep = step_;
    a.nDstWidth = W_;
    a.nDstHeight = H_;
    a.nDstStep = W_;
    a.nDpi = 100;
    const int r = cdcResizeFromTwoInputs(a);
    if (r < 1) return fail(r);
    return true;
}

// The working image's scale, size and edge-map layout in the analysis record.
void Preprocessing::recordSample() {
    // Written after the resize has succeeded; the edge passes, cdcLastEdgeRows() and the box
    // search take their layout from here.
    CDCInfo* p = pInfo_;
    p->fSampleScaleX = fx_;
    p->fSampleScaleY = fy_;
    p->IsNotFirstStrip = pIn_->IsFirstStrip ? 0 : 1;
    p->SampleWidth = W_;
    p->SampleHeight = H_;
    p->SmpHeightExtra = E_;
    p->nScaleOriginPos = origin_;
    p->SampleResolution = 100;
    p->SampleWidthStep = W_;
    // At 300 dpi, 180 carried rows become 60 working rows.
    p->nSmpTopExLines = static_cast<int64_t>(static_cast<float>(T_) / fy_ + 0.5f);
    p->EdgeWidthStep = W_ + 32;
    // Leaves a border of 16 pixels around the map: for a width of 850 the step is 882 and the
    // origin 883 * 16 = 14128, which is 16 rows plus 16 pixels. Step, offset and buffer size must
    // change together.
    p->EdgeOriginOffset = (W_ + 33) * 16;
    p->EdgeBufferSize = (W_ + 32) * (H_ + E_ + 32);
    cdcDumpSampleImages(p, chr_);
}

// The edge map, and the region map of a switched background (inside rows set).
bool Preprocessing::edgeMaps() {
    CDCInfo* p = pInfo_;
    p->pEdge = static_cast<uint8_t*>(cdcAllocateZeroed(static_cast<uint64_t>(p->EdgeBufferSize), 1));
    if (p->pEdge == nullptr) return fail(kCdcNoMemory);
    p->pEdgeOrigin = p->pEdge + p->EdgeOriginOffset;
    MDBG(0x80000005, "", "", "[%s:%d] %s pInfo->pEdgeOrigin=%p\n", LM_HERE,
         static_cast<void*>(p->pEdgeOrigin));
    if (!p->IsSwitchBackgroundOn) return true;
    const int64_t ES = p->EdgeWidthStep;
    // The region map shares the edge map's layout, so one offset addresses the same pixel in both.
    // Its border and extra rows stay 0.
    p->ROIWidthStep = ES;
    p->pROI = static_cast<uint8_t*>(cdcAllocateZeroed(static_cast<uint64_t>(p->EdgeBufferSize), 1));
    if (p->pROI == nullptr) return fail(kCdcNoMemory);
    p->pROIOrigin = p->pROI + p->EdgeOriginOffset;
    for (int64_t y = 0; y < H_; ++y) std::memset(p->pROIOrigin + y * ES, 0xFF, static_cast<size_t>(W_));
    return true;
}

// The document's edges on the luminance (both ways or vertical only), the background region's and
// the chrominance's.
bool Preprocessing::documentEdges() {
    CDCInfo* p = pInfo_;
    uint8_t* edge = p->pEdgeOrigin;
    const int64_t ES = p->EdgeWidthStep;
    CDCDocEdgesArgs edges{};
    edges.DoUseBackgroundLum = pBg_->DoUseBackgroundLum;
    edges.DoDetectHorizontal = bg_.DoDetectHorizontal;
    edges.nSideConsistent = bg_.DoDetectSideDiff;
    // The same side range as in badPixels(), here in working pixels: 0.25 becomes 25, against 75
    // source pixels at 300 dpi.
    edges.nSideBand = static_cast<int>(RoundHalf(100 * sideRange_));
    edges.src = p->pSmpImageLum;
    edges.nSrcWidth = W_;
    edges.nSrcHeight = H_;
    edges.nSrcStep = W_;
    edges.dst = edge;
    edges.W = W_;
    edges.H = H_;
    edges.nDstStep = ES;
    edges.IsBgFound = bg_.DoGetBackground;
    edges.BackgroundVal = bg_.BackgroundVal;
    edges.BackgroundLumDiff = bg_.BackgroundLumDiff;
    edges.BackgroundLumVDiff = bg_.BackgroundLumVDiff;
    edges.BackgroundValL = bg_.BackgroundValL;
    edges.BackgroundValR = bg_.BackgroundValR;
    edges.IsLinePair = bg_.IsLinePair;
    edges.pnSmpLineBg = p->pnSmpLineBg;
    edges.pnSmpLineComBg = p->pnSmpLineComBg;
    int r;
    // The full pass also serves when luminance use is set without horizontal detection; otherwise
    // vertical edges alone are looked for.
    if (bg_.DoDetectHorizontal || pBg_->DoUseBackgroundLum)
        r = cdcGetDocEdges(edges);
    else
        r = cdcGetDocEdgesV(p->pSmpImageLum, W_, H_, W_, edge, W_, H_, ES, bg_.DoGetBackground,
                            bg_.BackgroundVal, bg_.BackgroundLumDiff, bg_.IsLinePair);
    // Works in place on the map just drawn, so it has to follow the luminance pass. The
    // chrominance pass comes last and writes to the same map; any result but kCdcOk skips what
    // remains.
    if (r == kCdcOk && pBg_->doGetBackgroundRegionEdge)
        r = cdcGetDocBGRegionEdgesOnly(50, 8, 50, 8, W_, H_, 0.7, 0.7, edge, ES, edge, ES);
    if (r == kCdcOk && useChr_)
        r = cdcGetDocEdgesChrominance(chr_, W_, H_, W_, edge, W_, H_, ES, bg_.BackgroundChrDiff);
    if (r != kCdcOk) return fail(r);
    return true;
}

void Preprocessing::analyse() {
    if (!pixelCompensation() || !calibrationRows() || !columnMaps()) return;
    compensateBackground();
    if (!badPixels() || !sampleSize() || !sampleImages()) return;
    recordSample();
    if (!edgeMaps() || !documentEdges()) return;
    int64_t leftRow = 0, row = 0;
    double margin = 0;
    // Has to happen before the box search, which takes the first edge down a column and could
    // otherwise stop at the last image's bottom edge in the carried rows.
    if (cdcLastEdgeRows(pIn_, pInfo_, theta_, &leftRow, &row, &margin)) {
        MDBG(0x80000005, "", "", "[%s:%d] %s cdcRemoveLastEdgeBottom\n", LM_HERE);
        cdcRemoveLastEdgeBottom(pInfo_->pEdgeOrigin, W_, H_, pInfo_->EdgeWidthStep,
                                static_cast<int>(pInfo_->SampleResolution), leftRow, theta_, margin, row);
    }
    // Assigned directly, not through fail(): a strip without edges is reported but not marked as
    // failed.
    result_ = cdcFindInitPositions(pInfo_);
}

// The call's working blocks freed; a strip whose analysis ran out of memory keeps none of it.
void Preprocessing::releaseWork() {
    // Reached after success and failure alike; blocks never allocated are null and skipped. comp_
    // may point into zeroComp_ and must not be used from here on.
    Drop(zeroComp_, "pnBgPixelComp");
    Drop(chr_, "pScaledImageChr");
    Drop(bgPoi_.block, "pBGPOI");
    if (result_ == -3 || result_ == kCdcNoMemory) {
        CDCInfo* p = pInfo_;
        ReleaseAnalysis(p);
        // Sizes go to 0 together with the buffers, so that no reader takes them for a map that is
        // gone. After other failures the analysis stays in the record until the next call.
        p->SampleWidth = p->SampleHeight = p->SmpHeightExtra = p->nScaleOriginPos = 0;
        p->SampleWidthStep = p->EdgeWidthStep = p->EdgeOriginOffset = p->EdgeBufferSize = 0;
        p->IsNotFirstStrip = 0;
        p->nSmpTopExLines = 0;
    }
}

void Preprocessing::logOut() const {
    const CDCInfo* p = pInfo_;
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: SampleWidth=%d\n", LM_HERE, static_cast<int>(p->SampleWidth));
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: SampleHeight=%d\n", LM_HERE, static_cast<int>(p->SampleHeight));
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: SmpHeightExtra=%d\n", LM_HERE,
         static_cast<int>(p->SmpHeightExtra));
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: nScaleOriginPos=%d\n", LM_HERE,
         static_cast<int>(p->nScaleOriginPos));
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: SampleResolution=%d\n", LM_HERE,
         static_cast<int>(p->SampleResolution));
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: EdgeOriginX=%d\n", LM_HERE, 16);
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: EdgeOriginY=%d\n", LM_HERE, 16);
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: Info->nDocPos_Top=%d\n", LM_HERE, p->nDocPos_Top);
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: Info->nDocPos_Left=%d\n", LM_HERE, p->nDocPos_Left);
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: Info->nDocPos_Right=%d\n", LM_HERE, p->nDocPos_Right);
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: Info->nDocPos_Bottom=%d\n", LM_HERE, p->nDocPos_Bottom);
    MDBG(0x80000004, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result_);
}

int Preprocessing::run() {
    MDBG(0x80000004, "", "", "[%s:%d] %s In:\n", LM_HERE);
    // Comes before the refusal test, so a refused strip does not leave the results of the strip
    // before in the records.
    releasePrevious();
    if (const int r = refusal()) {
        MDBG(0x80000004, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, r);
        return r;
    }
    bg_ = SideOf(pBg_, rear_);
    // One inch of margin columns, but at least 8; columnMaps() and the other padded blocks need it
    // set first.
    nPad_ = std::max<int64_t>(8, RoundHalf(X_));
    // Source pixels per working pixel: 3.0 at 300 dpi.
    fx_ = static_cast<float>(X_) / 100.0f;
    fy_ = static_cast<float>(Y_) / 100.0f;
    analyse();
    releaseWork();
    // Logged after the release, so after running out of memory the sizes appear as 0.
    logOut();
    return result_;
}

}  // namespace

// The records must not be null, as the constructor reads them at once; pResult may be. On return
// pIn and pInfo own the blocks made here, and the next call with the same records frees them.
int cdcPreprocessing(int* pResult, CDCBackgroundInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo,
                     int nAdaptiveMode, uint8_t byRegionThr, double dDetectSideRange, const uint8_t* pbySrc,
                     int nDepth, int nChannels, int nChannelSeq, int64_t nWidth, int64_t nHeight,
                     int64_t nWidthStep) {
    Preprocessing run(pResult, pBg, pIn, pInfo, nAdaptiveMode, byRegionThr, dDetectSideRange, pbySrc, nDepth,
                      nChannels, nChannelSeq, nWidth, nHeight, nWidthStep);
    return run.run();
}
