// An answer sheet on every document as the omr keywords give it: lengths in inches.
#pragma once

#include <vector>

namespace synth {

struct OmrSpec {
    int cols = 0, rows = 0;  // answer cells; 0: no sheet
    double cellW = 6 / 25.4, cellH = 4 / 25.4;
    int marks = 6;  // reference marks along the top and along the left edge, besides the four corners
    double markSize = 4 / 25.4;
    double filledShare = 0.4;      // share of cells filled, drawn by the seed
    std::vector<int> filledCells;  // with `listed`: the filled cells, row by row from 0
    bool listed = false;
};

}  // namespace synth
