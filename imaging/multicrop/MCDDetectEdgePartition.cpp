// The axis-parallel measurement of a document: its label-image box carried to gray-image pixels (label
// column x covers analysis column x - 1 + left margin, which covers ScaleRatio_X gray columns), angle 0,
// side lines top, right, bottom, left (slope 0: y = intercept; slope 1000: x = intercept), corners in the
// order top-right, bottom-right, bottom-left, top-left, range from the box's start to its end + 1.
#include "multicrop/MCDDetectEdgePartition.h"

#include <algorithm>

namespace {

constexpr double kVertical = 1000.0;

// [first, last] gray pixels of the label pixels [lo, hi] along an axis of `size` gray pixels.
void ToGray(int lo, int hi, double margin, double ratio, uint64_t size, int* first, int* last) {
    const double top = static_cast<double>(size) - 1;
    *first = static_cast<int>(std::clamp((lo - 1 + margin) * ratio, 0.0, top));
    *last = static_cast<int>(std::clamp((hi + margin) * ratio - 1, 0.0, top));
    *last = std::max(*last, *first);
}

}  // namespace

int MCDDetectEdgePartition(const MCDBoundaryInput& in, MCDDocumentLists* docs, int serial_num,
                           int /*modeValue*/) {
    const int i = serial_num;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    ToGray(docs->min_x[i], docs->max_x[i], in.left_reduce_px, in.ScaleRatio_X, in.xsize, &x0, &x1);
    ToGray(docs->min_y[i], docs->max_y[i], in.up_reduce_px, in.ScaleRatio_Y, in.ysize, &y0, &y1);
    docs->min_x[i] = x0;
    docs->max_x[i] = x1;
    docs->min_y[i] = y0;
    docs->max_y[i] = y1;
    docs->theta[i] = 0.0;
    const double slopes[4] = {0.0, kVertical, 0.0, kVertical};
    const double intercepts[4] = {double(y0), double(x1), double(y1), double(x0)};
    const double cx[4] = {double(x1), double(x1), double(x0), double(x0)};
    const double cy[4] = {double(y0), double(y1), double(y1), double(y0)};
    for (int s = 0; s < 4; ++s) {
        docs->slope[4 * i + s] = slopes[s];
        docs->intercept[4 * i + s] = intercepts[s];
        docs->point_x[4 * i + s] = cx[s];
        docs->point_y[4 * i + s] = cy[s];
    }
    docs->str_x[i] = x0;
    docs->str_y[i] = y0;
    docs->end_x[i] = x1 + 1;
    docs->end_y[i] = y1 + 1;
    return 0;
}
