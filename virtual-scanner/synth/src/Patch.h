// A patch-code sheet's bars in a document's text frame (pixels from the frame's top-left, v down): four bars
// of the label's pattern along each edge, the first nearest the edge; narrow n, wide 2 n, pitch 3 n; the top
// set from 2 n + 0.6 in down, the side sets from 1 + 2 n + 0.6 in down to as far above the foot, every set
// 2 n + 0.6 in inside its edges. The bottom and right sets mirror the top and left ones.
#pragma once

#include <array>
#include <vector>

#include "Description.h"

namespace synth {

struct PatchBar {
    char set;   // 't', 'b', 'l', 'r'
    int index;  // 0 nearest the edge
    bool wide;
    std::array<double, 4> box;  // [u0, v0, u1, v1] in the text frame
};

// Bar pattern of a label 1..10: bit 3 the first bar, 1 wide.
int PatchPattern(int label);
// The status code of a label: -1024 - label.
inline int PatchType(int label) {
    return -1024 - label;
}
std::vector<PatchBar> PatchBars(const Content& c, double frameWidth, double frameHeight, double dpi);

}  // namespace synth
