// Repair of punch holes in the full-resolution page: each hole's shape (disc, rectangle, two discs or a
// slot) is cut out of its local area (at most 30 mm square) and every hole pixel gets the inverse-distance
// mix of the nearest page pixels up, down, left and right whose values agree (within 19 per channel).
#include <cstdlib>
#include <cstring>

#include "core/Memory.h"
#include "core/debug.h"
#include "punchhole/PHRPunchHole.h"

namespace {

constexpr uint32_t kLevelError = 0x80000001;

// Points into the page image itself, so it is valid as long as the image is; distance is in pixels
// from the hole pixel being filled, with 0 meaning no source.
struct Source {
    const uint8_t* pixel;
    uint32_t distance;
};

// (q·a + p·b) / (p + q) and its three- and four-source forms: each value weighs the product of the other
// distances; four weights are halved (rounding up) while any exceeds 0xFFFF.
uint8_t Mix(const Source* s, int n, int channel) {
    uint64_t weight[4];
    for (int i = 0; i < n; ++i) {
        uint64_t w = 1;
        for (int j = 0; j < n; ++j)
            if (j != i) w *= s[j].distance;
        weight[i] = w;
    }
    if (n == 4) {
        auto tooLarge = [&] {
            for (int i = 0; i < 4; ++i)
                if (weight[i] > 0xFFFF) return true;
            return false;
        };
        // All four weights are halved together so their ratios stay nearly the same, and rounding
        // up keeps a small weight from dropping to 0. Four distances of 100 give weights of
        // 1000000, which four halvings bring to 62500.
        while (tooLarge())
            for (uint64_t& w : weight) w = (w + 1) >> 1;
    }
    uint64_t sum = 0, total = 0;
    for (int i = 0; i < n; ++i) {
        sum += weight[i] * s[i].pixel[channel];
        total += weight[i];
    }
    return total == 0 ? s[0].pixel[channel] : static_cast<uint8_t>(sum / total);
}

// Works on one hole at a time: SetArea first, then one or more cuts, then Fill. The scratch
// buffers belong to the caller and are reused from hole to hole: shape needs side * side bytes and
// distances four times as many uint32_t cells. In the shape map 1 marks page and 0 marks hole.
class HoleFiller {
  public:
    HoleFiller(uint8_t* image, int32_t width, int32_t height, int32_t bytes, int32_t firstChannel,
               int32_t side, uint8_t* shape, uint32_t* distances)
        : image_(image),
          width_(width),
          height_(height),
          bytes_(bytes),
          first_(firstChannel),
          side_(side),
          shape_(shape),
          maps_(distances) {}

    // The area of a box grown by `grow`, clipped; false (logged) when it is larger than the scratch.
    bool SetArea(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        x0_ = left < 0 ? 0 : left;
        y0_ = top < 0 ? 0 : top;
        x1_ = right >= width_ ? width_ - 1 : right;
        y1_ = bottom >= height_ ? height_ - 1 : bottom;
        // A box lying entirely off the page ends here without a log line. After a false return the
        // area must not be cut or filled.
        if (x1_ < x0_ || y1_ < y0_) return false;
        if (x1_ - x0_ + 1 > side_ || y1_ - y0_ + 1 > side_) {
            MDBG(kLevelError, "", "", "[%s:%d] Warning! Hole area %dx%d larger than %d, skipped.\n",
                 "PHRHoleRepair", __LINE__, x1_ - x0_ + 1, y1_ - y0_ + 1, side_);
            return false;
        }
        // Marks the area as page again, wiping the previous hole's cuts. Rows are side_ cells
        // apart even when the area is narrower.
        for (int32_t y = y0_; y <= y1_; ++y)
            std::memset(shape_ + int64_t{y - y0_} * side_, 1, size_t(x1_ - x0_ + 1));
        return true;
    }

    // Cuts a disc of diameter `diameter` centred on the doubled centre (cx2, cy2).
    void CutDisc(int64_t cx2, int64_t cy2, int64_t diameter) {
        for (int32_t y = y0_; y <= y1_; ++y)
            for (int32_t x = x0_; x <= x1_; ++x) {
                const int64_t dx = 2 * int64_t{x} - cx2, dy = 2 * int64_t{y} - cy2;
                if (dx * dx + dy * dy <= diameter * diameter) Shape(x, y) = 0;
            }
    }

    // Edges are inclusive; a rectangle whose right is below its left, or bottom above its top,
    // cuts nothing.
    void CutRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        for (int32_t y = y0_; y <= y1_; ++y)
            for (int32_t x = x0_; x <= x1_; ++x)
                if (x >= left && x <= right && y >= top && y <= bottom) Shape(x, y) = 0;
    }

    // Clearing has to come before Measure, because Scan leaves untouched the cells it finds no
    // source for, and an old distance there would be taken as valid. Sources are page cells of the
    // shape map, so pixels just filled never feed others of the same hole and the fill order does
    // not matter.
    void Fill() {
        // Only the area's cells of the four maps are read, so only they are cleared.
        for (int direction = 0; direction < 4; ++direction)
            for (int32_t y = y0_; y <= y1_; ++y)
                std::memset(&Distance(direction, x0_, y), 0, size_t(x1_ - x0_ + 1) * 4);
        Measure();
        for (int32_t y = y0_; y <= y1_; ++y)
            for (int32_t x = x0_; x <= x1_; ++x)
                if (Shape(x, y) == 0) FillPixel(x, y);
    }

  private:
    enum { kUp, kDown, kLeft, kRight };

    uint8_t& Shape(int32_t x, int32_t y) { return shape_[int64_t{y - y0_} * side_ + (x - x0_)]; }
    uint32_t& Distance(int direction, int32_t x, int32_t y) {
        return maps_[int64_t{direction} * side_ * side_ + int64_t{y - y0_} * side_ + (x - x0_)];
    }
    // Skips first_ leading bytes, so the result points at the first channel to be mixed; rows are
    // assumed to be packed at width_ * bytes_.
    uint8_t* Pixel(int32_t x, int32_t y) { return image_ + (int64_t{y} * width_ + x) * bytes_ + first_; }

    // Walks one line and numbers the hole cells by their distance to the last page cell passed.
    // For page, hole, hole, hole, page the walk to the right writes 1, 2, 3 and the walk back 3,
    // 2, 1. Hole cells met before the first page cell keep 0, as happens where a hole touches the
    // page border.
    void Scan(int direction, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t length) {
        uint32_t counter = 0;
        for (int32_t k = 0; k < length; ++k, x += dx, y += dy) {
            if (Shape(x, y) != 0) {
                counter = 1;
            } else if (counter != 0) {
                Distance(direction, x, y) = counter++;
            }
        }
    }

    void Measure() {
        const int32_t w = x1_ - x0_ + 1, h = y1_ - y0_ + 1;
        for (int32_t y = y0_; y <= y1_; ++y) {
            // The direction names where the source lies, not the way the walk goes: distances to
            // the left neighbour come from walking right.
            Scan(kLeft, x0_, y, 1, 0, w);
            Scan(kRight, x1_, y, -1, 0, w);
        }
        for (int32_t x = x0_; x <= x1_; ++x) {
            Scan(kUp, x, y0_, 0, 1, h);
            Scan(kDown, x, y1_, 0, -1, h);
        }
    }

    // A difference of 19 still agrees, 20 does not, and one channel out of range is enough to
    // refuse. In four-byte pixels the remaining byte is neither compared nor written.
    bool Agree(const uint8_t* a, const uint8_t* b) const {
        const int channels = bytes_ == 1 ? 1 : 3;
        for (int c = 0; c < channels; ++c)
            if (std::abs(int(a[c]) - int(b[c])) > 19) return false;
        return true;
    }

    void FillPixel(int32_t x, int32_t y) {
        Source all[4];
        bool available[4];
        const uint32_t d[4] = {Distance(kUp, x, y), Distance(kDown, x, y), Distance(kLeft, x, y),
                               Distance(kRight, x, y)};
        const int32_t dx[4] = {0, 0, -1, 1}, dy[4] = {-1, 1, 0, 0};
        for (int k = 0; k < 4; ++k) {
            available[k] = d[k] != 0;
            // A missing source gets a null pixel, which is never read because both selections
            // below depend on available.
            all[k] = {available[k] ? Pixel(x + dx[k] * int32_t(d[k]), y + dy[k] * int32_t(d[k])) : nullptr,
                      d[k]};
        }
        bool taken[4] = {false, false, false, false};
        bool anyPair = false;
        static const int kPairs[6][2] = {{kUp, kDown},   {kUp, kLeft},    {kUp, kRight},
                                         {kDown, kLeft}, {kDown, kRight}, {kLeft, kRight}};
        // Every source that agrees with at least one other is kept, and agreement need not be
        // mutual among all: greys 100, 115 and 130 are all taken through 115, although 100 and 130
        // differ by 30. A lone outlier is dropped, such as 40 beside two values of 200.
        for (const auto& p : kPairs) {
            if (available[p[0]] && available[p[1]] && Agree(all[p[0]].pixel, all[p[1]].pixel)) {
                taken[p[0]] = taken[p[1]] = true;
                anyPair = true;
            }
        }
        Source chosen[4];
        int n = 0;
        // If no pair agrees, all available sources are mixed instead. A single source can
        // therefore occur just when the other three directions have none, and it is copied as it
        // is.
        for (int k = 0; k < 4; ++k)
            if (anyPair ? taken[k] : available[k]) chosen[n++] = all[k];
        if (n == 0) return;  // no source in the area: the pixel stays
        uint8_t* target = Pixel(x, y);
        const int channels = bytes_ == 1 ? 1 : 3;
        for (int c = 0; c < channels; ++c) target[c] = n == 1 ? chosen[0].pixel[c] : Mix(chosen, n, c);
    }

    uint8_t* image_;
    int32_t width_, height_, bytes_, first_, side_;
    uint8_t* shape_;
    uint32_t* maps_;
    int32_t x0_ = 0, y0_ = 0, x1_ = -1, y1_ = -1;
};

// The sum of two inclusive edges is twice their midpoint: 10 and 19 give 29, that is 14.5, with no
// rounding.
int64_t Doubled(int32_t a, int32_t b) {
    return int64_t{a} + b;
}

}  // namespace

// Changes the image in place. Holes are handled one after another with the same scratch, so a
// later hole can draw on pixels repaired for an earlier one. An unhandled colour mode or a
// resolution too small for the scratch returns 0 with the image untouched; a failed allocation
// returns -4001.
int16_t PHRRepairHoles(uint8_t* image, int32_t width, int32_t height, uint16_t resolution, uint8_t colourMode,
                       uint8_t /*backgroundLuma*/, const HoleCandidate* circles, int32_t nCircles,
                       const HoleCandidate* squares, int32_t nSquares, const DoubleHoleCandidate* doubles,
                       int32_t nDoubles, const HoleCandidate* ellipses, int32_t nEllipses) {
    int32_t bytes = 0, first = 0;
    switch (colourMode) {
        case 2:
            bytes = 1;
            break;
        case 4:
            bytes = 3;
            break;
        case 8:
            bytes = 4;
            break;
        case 16:
            // The colour channels start at the second byte here, and the first byte of each pixel
            // is left alone.
            bytes = 4, first = 1;
            break;
        default:
            return 0;
    }
    // Converts 30 mm to pixels at 25.4 mm per inch, truncated: 300 dpi gives 354. This limit
    // includes the margin added around each box below.
    const int32_t side = static_cast<int32_t>(resolution * 30 / 25.4);
    if (side <= 0) return 0;
    const uint64_t cells = uint64_t(side) * uint64_t(side);
    auto* shape = static_cast<uint8_t*>(AllocateMemory(nullptr, cells, 0));
    auto* maps = static_cast<uint32_t*>(AllocateMemory(nullptr, cells * 4 * sizeof(uint32_t), 0));
    if (shape == nullptr || maps == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] Error! Allocate memory fail.\n", "PHRHoleRepair", __LINE__);
        FreeMemory(shape);
        FreeMemory(maps);
        return -4001;
    }
    HoleFiller filler(image, width, height, bytes, first, side, shape, maps);
    for (int32_t i = 0; i < nCircles; ++i) {
        const HoleCandidate& b = circles[i];
        // The margin of two pixels puts page pixels around the hole for the scans to start from;
        // without it the straight sides of a rectangle would have no source. Clipping affects the
        // area alone, since the cuts use the unclipped box and so keep their true centre.
        if (!filler.SetArea(b.left - 2, b.top - 2, b.right + 2, b.bottom + 2)) continue;
        filler.CutDisc(Doubled(b.left, b.right), Doubled(b.top, b.bottom), b.right - b.left + 1);
        filler.Fill();
    }
    for (int32_t i = 0; i < nSquares; ++i) {
        const HoleCandidate& b = squares[i];
        if (!filler.SetArea(b.left - 2, b.top - 2, b.right + 2, b.bottom + 2)) continue;
        filler.CutRect(b.left, b.top, b.right, b.bottom);
        filler.Fill();
    }
    for (int32_t i = 0; i < nDoubles; ++i) {
        const DoubleHoleCandidate& p = doubles[i];
        // Takes the left edge from the hole further left and the right edge from the other, which
        // spans both as long as the two are equally wide; top and bottom work likewise. Lefts 10
        // and 18 with width 10 give 8..29.
        const int32_t l = p.left1 < p.left2 ? p.left1 - 2 : p.left2 - 2,
                      r = p.left1 < p.left2 ? p.right2 + 2 : p.right1 + 2;
        const int32_t t = p.top1 < p.top2 ? p.top1 - 2 : p.top2 - 2,
                      b = p.top1 < p.top2 ? p.bottom2 + 2 : p.bottom1 + 2;
        if (!filler.SetArea(l, t, r, b)) continue;
        const int64_t diameter = p.right1 - p.left1 + 1;
        // Both discs are cut before the single Fill, so neither hole takes its sources from inside
        // the other.
        filler.CutDisc(Doubled(p.left1, p.right1), Doubled(p.top1, p.bottom1), diameter);
        filler.CutDisc(Doubled(p.left2, p.right2), Doubled(p.top2, p.bottom2), diameter);
        filler.Fill();
    }
    for (int32_t i = 0; i < nEllipses; ++i) {
        const HoleCandidate& b = ellipses[i];
        if (!filler.SetArea(b.left - 2, b.top - 2, b.right + 2, b.bottom + 2)) continue;
        const int32_t w = b.right - b.left + 1, h = b.bottom - b.top + 1;
        // A slot is a rectangle with a disc at either end, each as wide as the shorter side. For w
        // = 10 and rows 0..29, r = 5: the rectangle covers rows 5..24 and the doubled disc centres
        // are 9 and 49, that is rows 4.5 and 24.5.
        if (w < h) {
            const int32_t r = (w + 1) >> 1;
            filler.CutRect(b.left, b.top + r, b.right, b.bottom - r);
            filler.CutDisc(Doubled(b.left, b.right), 2 * int64_t{b.top} + w - 1, w);
            filler.CutDisc(Doubled(b.left, b.right), 2 * int64_t{b.bottom} + 1 - w, w);
        } else {
            // Equal sides also come here: the rectangle is then empty and the two discs coincide,
            // so the result is a plain disc.
            const int32_t r = (h + 1) >> 1;
            filler.CutRect(b.left + r, b.top, b.right - r, b.bottom);
            filler.CutDisc(2 * int64_t{b.left} + h - 1, Doubled(b.top, b.bottom), h);
            filler.CutDisc(2 * int64_t{b.right} + 1 - h, Doubled(b.top, b.bottom), h);
        }
        filler.Fill();
    }
    FreeMemory(shape);
    FreeMemory(maps);
    return 0;
}
