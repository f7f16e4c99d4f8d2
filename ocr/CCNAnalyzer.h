// 8-connected components of a 1-bit page inside a bound, found in one pass over the runs of ink.
#pragma once

#include <cstdint>
#include <vector>

#include "DSEngine.h"

enum BLOCK_TYPE {
    BLOCK_UNKNOW = 0,
    BLOCK_GRAPH = 1,
    BLOCK_SEPLINE = 2,
    BLOCK_FORM = 3,
    BLOCK_HORZTEXT = 4,
    BLOCK_VERTTEXT = 5,
    BLOCK_ALONETEXT = 6,
    BLOCK_SMALL = 7,
};

// One component: right and bottom one past its last column and row; the seed is its first run's start.
struct BlockConnect {
    RECT rc;
    int32_t nPixel;
    uint8_t nAttr;
    int32_t nSeedX;
    int32_t nSeedY;
};

// The labelling pass alone: appends every component of the bound, merged-away ones marked BLOCK_SMALL.
void LabelComponents(uint8_t* const* rows, const RECT& bound, std::vector<BlockConnect>& blocks);

class CCCNAnalyzer {
  public:
    CCCNAnalyzer() = default;
    virtual ~CCCNAnalyzer() = default;

    // Appends the components inside bound (rows top <= y < bottom, columns left <= x < right), then drops
    // merged ones and those under 2 x 2. False for a bit count other than 1 or no rows.
    bool Analyse(uint8_t* const* rows, int width, int height, int bitcount, const RECT& bound);
    // Keeps the records whose attribute differs and that are at least 2 wide and 2 high.
    void RemoveBlock(int attr);

    std::vector<BlockConnect> m_vecBlock;
};
