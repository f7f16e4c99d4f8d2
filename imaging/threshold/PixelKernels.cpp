// Pixel threshold kernels of the block passes: a local level from the edge marks around a block and
// the two-class level of its 6 x 6 pixel window.
#include "threshold/DynamicThreshold.h"

namespace {

// Mark at block offset (dy, dx) in row-major order; outside the plane it is unmarked.
inline uint8_t MarkAt(const BlockView& b, int dy, int dx) {
    const int64_t i = b.markIndex + dy * b.a + dx;
    return i < 0 || i >= b.markCount ? 0 : b.marks[i];
}

// Blackens the pixels of rows [r0, r1) and columns [c0, c1) around the block at G <= t.
void BlackenRegion(const BlockView& b, int r0, int r1, int c0, int c1, uint8_t t) {
    // Offsets count from the block's first pixel and may be negative, so the image must reach as
    // far around the block as the region does. Pixels are only ever set to 0, so overlapping
    // regions add up.
    for (int i = r0; i < r1; ++i) {
        const uint8_t* g = b.gray + i * b.pixel;
        uint8_t* o = b.out + i * b.pixel;
        for (int j = c0; j < c1; ++j) {
            if (g[j] <= t) o[j] = 0;
        }
    }
}

void Fill(LevelSlots* slots, uint8_t t) {
    slots->left = slots->right = slots->up = slots->down = slots->centre = t;
}

// Leaves the block itself and a few far marks out of the 7 x 7 neighbourhood; MarkCluster with
// side 0 looks at 43 of the 49.
bool Looked(KernelKind kind, int side, int dy, int dx) {
    if (dy == 0 && dx == 0) return false;
    if (kind == KernelKind::MarkCluster && dx == 0 && (dy == -3 || dy == 3)) return false;
    if (side == 0 && dy == -3 && dx < 0) return false;
    if (side == 1 && dy == 3 && dx > 0) return false;
    return true;
}

}  // namespace

uint8_t ReducedCrossMean(const BlockView& b) {
    const uint8_t* r = b.reduced;
    const int sum = r[0] + r[-1] + r[1] + r[-b.a] + r[b.a];
    return static_cast<uint8_t>(sum / 5);
}

void BlackenCross(const BlockView& b, const LevelSlots& slots) {
    const int n = b.n;
    BlackenRegion(b, -n, 0, 0, n, slots.up);
    BlackenRegion(b, n, 2 * n, 0, n, slots.down);
    BlackenRegion(b, 0, n, -n, 0, slots.left);
    BlackenRegion(b, 0, n, 0, n, slots.centre);
    BlackenRegion(b, 0, n, n, 2 * n, slots.right);
}

// Starts at the cross mean and moves, at most three times, to the middle between the mean of the
// pixels at or below the level and the mean of those above. With 12 pixels at 40, 24 at 200 and a
// start of 150, the first step gives 120 and the second repeats it, so 120 fills the slots. On a
// return of 0 they may hold intermediate values.
int GetWindowLevel(const BlockView& b, LevelSlots* slots) {
    int t = ReducedCrossMean(b);
    slots->centre = static_cast<uint8_t>(t);
    int values[36];
    int k = 0;
    int total = 0;
    for (int i = -2; i <= 3; ++i) {
        for (int j = -2; j <= 3; ++j) {
            values[k] = b.gray[i * b.pixel + j];
            total += values[k++];
        }
    }
    auto below = [&](int level, int* sum) {
        int count = 0;
        *sum = 0;
        for (int v : values) {
            if (v <= level) {
                ++count;
                *sum += v;
            }
        }
        return count;
    };
    int sum = 0;
    int count = below(t, &sum);
    if (count == 0 || count == 36) return 0;
    int level = 0;
    for (int iteration = 0; iteration < 3; ++iteration) {
        // mid is at least low and below high, so both classes keep a pixel and neither division
        // meets zero.
        if (iteration > 0) count = below(t, &sum);
        const int low = sum / count;
        slots->left = static_cast<uint8_t>(low);
        const int high = (total - sum) / (36 - count);
        slots->right = static_cast<uint8_t>(high);
        if (high - low < 6 || low == 0) return 0;
        const int mid = (low + high) >> 1;
        slots->up = static_cast<uint8_t>(mid);
        level = mid;
        if (mid - t <= 4 && t - mid <= 4) break;
        t = mid;
        slots->centre = static_cast<uint8_t>(t);
    }
    Fill(slots, static_cast<uint8_t>(level));
    return 1;
}

// A strong mark on the block itself leads straight to the cross mean. Otherwise a strong mark
// nearby, or enough weaker ones for the kind, is needed before the window level is tried; without
// them slots and output stay untouched.
void ThresholdKernel(KernelKind kind, const BlockView& b, LevelSlots* slots, int side) {
    const int n = b.n;
    if ((b.marks[b.markIndex] & EDGE_STRONG) != 0) {
        Fill(slots, ReducedCrossMean(b));
        BlackenCross(b, *slots);
        return;
    }
    bool strong = false;
    int marked = 0;
    for (int dy = -3; dy <= 3 && !strong; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            if (!Looked(kind, side, dy, dx)) continue;
            const uint8_t m = MarkAt(b, dy, dx);
            if ((m & EDGE_STRONG) != 0) {
                strong = true;
                break;
            }
            if (m != 0) ++marked;
        }
    }
    if (!strong) {
        if (kind == KernelKind::StrongMark) return;
        if (marked < (kind == KernelKind::MarkPair ? 2 : 5)) return;
    }
    if (GetWindowLevel(b, slots) == 0) return;
    if (kind == KernelKind::MarkPair) {
        // MarkPair covers the full square of 3n x 3n pixels; the cross leaves the corners out.
        BlackenRegion(b, -n, 2 * n, -n, 2 * n, slots->centre);
    } else {
        BlackenCross(b, *slots);
    }
}
