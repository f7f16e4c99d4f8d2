// The pixel layout of merging two pages and splitting one.
#pragma once

#include "PageEdits.h"

namespace MergeSplit {

// Mode 1 side by side, 2 one above the other, laid out at 24 bits on white and given back at the
// pages' own depth when both share it; the first page's dots per metre. Null for another mode.
BitmapPtr merge(FIBITMAP* first, FIBITMAP* second, int mode);
// Mode 1 cuts at row `position` (top, bottom), mode 2 at column `position` (left, right).
struct Parts {
    BitmapPtr first, second;
};
Parts split(FIBITMAP* page, int position, int mode);

}  // namespace MergeSplit
