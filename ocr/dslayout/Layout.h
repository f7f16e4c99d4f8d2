// Page layout analyser: connected components become blocks, blocks are classified, merged, linked to
// their neighbours and chained into text lines. One object serves one run of AutoLayout.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "DSEngine.h"

namespace dslay {

// A RECT that starts as all zeros and converts from a plain RECT, so the helpers here take either
// kind. Sides are plain differences with no +1: left 3 and right 10 give a width of 7.
struct DSRect : RECT {
    DSRect() : RECT{0, 0, 0, 0} {}
    DSRect(long l, long t, long r, long b) : RECT{l, t, r, b} {}
    DSRect(const RECT& r) : RECT(r) {}  // NOLINT(google-explicit-constructor)
    DSRect& operator=(const RECT& r) {
        CopyRect(r);
        return *this;
    }
    long Width() const { return right - left; }
    long Height() const { return bottom - top; }
    // Inverted boxes count as empty too. {5, 5, 5, 9} is empty here but not null below.
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    void SetRect(long l, long t, long r, long b) { left = l, top = t, right = r, bottom = b; }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void CopyRect(const RECT& r) { SetRect(r.left, r.top, r.right, r.bottom); }
    bool IntersectRect(const RECT& a, const RECT& b);
    // Callers pass the target itself as a, as in r.UnionRect(r, x), so both inputs must be read
    // before a field is written.
    void UnionRect(const RECT& a, const RECT& b);
    bool operator==(const RECT& r) const {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
};

// Directions: 0 left, 1 up, 2 right, 3 down. Gaps, offsets and indices are 32-bit.
struct ET_NEIGHBOR_INFO {
    // Position in _blks; a negative value means no neighbour on that side.
    int32_t nIndex;
    int32_t nSep;
    int32_t nOffset;
    double fNNCS;
};

struct ET_BLOCK_INFO {
    DSRect rc;
    int32_t nPixel;
    // 0 marks a block for removal, 2 a rule line, and 8 and 9 are the strokes DeleteLine chains up
    // and down or sideways. MergeBlockPairs works on values above 3.
    uint8_t nAttr;
    // MergePass asks for at least 60, and GetLineScore divides the mean by 100.
    int32_t confidence;
    ET_NEIGHBOR_INFO neighbor[4];
};

struct DS_CAND_LINE {
    DSRect rc;
    std::vector<int32_t> blks;  // holds every block of the line
    // Loops over blks stop at the smaller of this count and blks.size().
    int32_t nCount;
    // confidence is -1.0 until GetLineScore has run. nAverSep and nAverOff are fractions of
    // nAverSize, not pixels.
    double nRatio, nAverSize, nAverSep, nAverOff, nTDSize, confidence;
};

// Holds copies of the rectangles rather than block indices, because MergeLine empties _blks once
// the lines are built.
struct TextLineInfo {
    RECT rc;
    uint8_t iAttribute;
    std::vector<RECT> vecBlock;
    double fConfidence;
};

struct DS_CHAR_CLASS_INFO {
    int32_t nTotal;
    int32_t nCount;
};

// One edge of a block, in a list sorted along an axis. MergePass walks back over end edges and
// forward over start edges, so it depends on that order.
struct CSort {
    int32_t nIndex;
    int32_t nValue;
    int16_t nType;  // 0 start edge, 1 end edge
};

int Opposite(int direction);
long GetSep(int direction, const RECT& p, const RECT& q);
long GetOffset(int direction, const RECT& p, const RECT& q);
bool SimpleCompare(const CSort& a, const CSort& b);
bool InCandLine(const DS_CAND_LINE& line, int32_t k);
int WhichClass(const std::vector<DS_CHAR_CLASS_INFO>& classes, long size);
size_t AddIndexArray(std::vector<int32_t>& list, int32_t n);
void RemoveIndexArray(std::vector<int32_t>& list, int32_t n);

class Layout {
  public:
    Layout() = default;
    virtual ~Layout() = default;

    // 0 done; 1 … 8 the step that failed.
    int AutoLayout(uint8_t* const* rows, int width, int height, const RECT& region);

    bool GetCCNS(uint8_t* const* rows, int width, int height, const RECT& region);
    void DeleteBlocks(int attr);
    bool EstimageCharParams();
    bool EstimateCharAttr();
    void SetBloackAttrEx(ET_BLOCK_INFO& b) const;
    void SetBlockAttr(ET_BLOCK_INFO& b) const;
    float GetBlockScore(long w, long h) const;
    void GetBlocksScore();
    bool GetNearNeighbor(bool bMerge);
    void CheckNeighbor();
    bool GetCNNCScore();

    bool MergeBlocks();
    bool MergeBlock1();
    bool MergeBlock2();
    // Kept leaves the pair alone, Merged goes on with the grown block, and MergedStop ends this
    // block's turn until the next pass.
    enum class MergeStep { Kept, Merged, MergedStop };
    // The body stands in LayoutLines.cpp, so a call from another source file would not link.
    template <typename Past, typename Step>
    void MergeBlockPairs(Past past, Step step);
    bool DeleteLine();
    void MergeShortLine(int direction, int attr, DSRect& rect, int32_t block, size_t& count,
                        std::vector<int32_t>& indices) const;
    bool HorMergeBlocks(int cN, int nb, const std::vector<int32_t>& list, int32_t block);
    bool VerMergeBlocks(int cN, int nb, const std::vector<int32_t>& list, int32_t block);
    bool MergeLine();
    bool BlocksToLine();
    bool GenerateCandLines();
    bool ClusterAllNeighbors(int32_t seed, std::vector<int32_t>& list, bool vertical);
    int AddCandLine(std::vector<DS_CAND_LINE>& lines, const std::vector<int32_t>& list);
    DSRect CalcBoundRect(const std::vector<int32_t>& list) const;
    void MergeSingleBlock();
    bool ProcessConfusedLine();
    void GetLineScore(DS_CAND_LINE& line, bool vertical) const;
    int GetCandLineAttr(long nS1, long nS2, int def) const;

    int32_t _score = 0;
    // The store that every neighbour link, candidate line and flag array refers to by position.
    // Removing an entry makes those indices stale.
    std::vector<ET_BLOCK_INFO> _blks;
    std::vector<DS_CAND_LINE> _hor_candlines;
    std::vector<TextLineInfo> _vecTextLines;
    std::vector<int32_t> _array_char_size;
    int32_t _min_char_size = 0, _max_char_size = 0, _ave_char_size = 0;
    bool bDetectForm = false;
    // One byte per block, sized by MergeLine before the line builders index them. A nonzero byte
    // means the block already belongs to a line.
    std::vector<uint8_t> _array_hor_flag, _array_ver_flag;

  private:
    void MakeKeys(std::vector<CSort>& hor, std::vector<CSort>& ver) const;
    void LinkNeighbors(const std::vector<CSort>& hor, const std::vector<CSort>& ver);
    void MergePass(const std::vector<CSort>& hor, const std::vector<CSort>& ver);
    void ResetLinks();
    bool AxisMergeBlocks(bool vertical, int cN, int nb, const std::vector<int32_t>& list, int32_t block);
    // The longer side stands for the character size, so a narrow 3 x 20 stroke counts as 20 and
    // falls in the class of its full-width neighbours.
    long BlockSizeOf(int32_t k) const {
        return std::max(_blks[static_cast<size_t>(k)].rc.Width(), _blks[static_cast<size_t>(k)].rc.Height());
    }
};

}  // namespace dslay
