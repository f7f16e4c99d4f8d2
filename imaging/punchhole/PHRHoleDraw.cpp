// Helpers of the punch-hole module that no entry point calls: bits set or cleared over a box of a byte mask,
// candidate outlines painted in one colour (channels clamped to 0..255) on a 3-byte picture of the working
// size, and the straight-contour test.
#include "punchhole/PHRPunchHole.h"

namespace {

// Holds one colour and a borrowed picture for the length of one drawing call; every write ends in
// Put, which does the clipping, so the drawing functions may pass coordinates that lie off the
// picture.
class Painter {
  public:
    Painter(uint8_t* picture, int32_t w, int32_t h, int32_t r, int32_t g, int32_t b)
        : picture_(picture), w_(w), h_(h), rgb_{Clamp(r), Clamp(g), Clamp(b)} {}

    // Points outside the picture are dropped silently. The 64-bit coordinates keep the byte offset
    // (y * w_ + x) * 3 from overflowing; rows are packed with no padding, so with w_ = 100 the
    // point (2, 1) starts at byte 306.
    void Put(int64_t x, int64_t y) {
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
        uint8_t* p = picture_ + (y * w_ + x) * 3;
        p[0] = rgb_[0];
        p[1] = rgb_[1];
        p[2] = rgb_[2];
    }

    // The points of a template anchored at (x, y), skipping those `skip` rejects.
    template <typename Skip>
    void Points(const HoleTemplate& t, int32_t x, int32_t y, Skip skip) {
        // Template points are x, y pairs stored as offsets from the anchor; skip gets absolute
        // picture coordinates, not offsets.
        for (int32_t i = 0; i < t.count; ++i) {
            const int64_t px = x + t.points[2 * i], py = y + t.points[2 * i + 1];
            if (!skip(px, py)) Put(px, py);
        }
    }

    void Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) Put(x, y);
    }

  private:
    static uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

    uint8_t* picture_;
    int32_t w_, h_;
    uint8_t rgb_[3];
};

// A diameter outside 0..kPHRMaxDiameter yields an empty template, so Points then loops zero times
// and no ring is painted. The empty one is static because a reference to it is returned.
const HoleTemplate& Entry(const HoleTemplateTable& table, int32_t d, int kind) {
    static const HoleTemplate kEmpty{nullptr, nullptr, 0};
    return d < 0 || d > kPHRMaxDiameter ? kEmpty : table.entry[d][kind];
}

// Works in doubled coordinates so that the centre of an even diameter, which falls between pixels,
// stays an integer. With d = 4 and left = top = 0, pixel (0, 0) gives 9 + 9 = 18 > 16 and is
// outside, while (1, 0) gives 1 + 9 = 10 and is inside.
bool InDisc(int64_t x, int64_t y, int32_t left, int32_t top, int32_t d) {
    const int64_t ex = 2 * (x - left) - d + 1, ey = 2 * (y - top) - d + 1;
    return ex * ex + ey * ey <= int64_t{d} * d;
}

}  // namespace

// Both edges of the box are inclusive and nothing is clipped, so the caller must pass a box that
// lies wholly within the mask. Bits not named in `bits` keep their value.
void PHRSetMaskBits(uint8_t* mask, int32_t w, const HoleCandidate& box, uint8_t bits) {
    for (int32_t y = box.top; y <= box.bottom; ++y)
        for (int32_t x = box.left; x <= box.right; ++x) mask[int64_t{y} * w + x] |= bits;
}

void PHRClearMaskBits(uint8_t* mask, int32_t w, const HoleCandidate& box, uint8_t bits) {
    for (int32_t y = box.top; y <= box.bottom; ++y)
        for (int32_t x = box.left; x <= box.right; ++x)
            mask[int64_t{y} * w + x] &= static_cast<uint8_t>(~bits);
}

// The diameter is taken from the box's width alone; its height plays no part.
void PHRDrawCircle(uint8_t* picture, int32_t w, int32_t h, const HoleCandidate& box,
                   const HoleTemplateTable& table, int32_t r, int32_t g, int32_t b) {
    Painter paint(picture, w, h, r, g, b);
    paint.Points(Entry(table, box.right - box.left + 1, kRingWhole), box.left, box.top,
                 [](int64_t, int64_t) { return false; });
}

// The frame is three pixels thick and drawn inside the box. The side strips leave out the rows
// already covered by the top and bottom bands: for rows 10..20 the bands take 10..12 and 18..20,
// the sides 13..17.
void PHRDrawSquare(uint8_t* picture, int32_t w, int32_t h, const HoleCandidate& box, int32_t r, int32_t g,
                   int32_t b) {
    Painter paint(picture, w, h, r, g, b);
    paint.Rect(box.left, box.top, box.right, box.top + 2);
    paint.Rect(box.left, box.bottom - 2, box.right, box.bottom);
    paint.Rect(box.left, box.top + 3, box.left + 2, box.bottom - 3);
    paint.Rect(box.right - 2, box.top + 3, box.right, box.bottom - 3);
}

void PHRDrawEllipse(uint8_t* picture, int32_t w, int32_t h, const HoleCandidate& box,
                    const HoleTemplateTable& table, int32_t r, int32_t g, int32_t b) {
    Painter paint(picture, w, h, r, g, b);
    const int32_t bw = box.right - box.left + 1, bh = box.bottom - box.top + 1;
    const bool lying = bw >= bh;
    // The shorter side is the diameter of the round ends, and q is half of it rounded up, which is
    // where the straight edges begin. A box 40 wide and 21 high has q = 11, so its edges run from
    // left + 11 to right - 11. With equal sides these runs are empty and just the two half rings
    // remain.
    const int32_t d = lying ? bh : bw, q = (d + 1) >> 1;
    auto none = [](int64_t, int64_t) { return false; };
    paint.Points(Entry(table, d, lying ? kRingLeft : kRingUpper), box.left, box.top, none);
    // This half is anchored at the bottom right corner and the other at the top left, so a longer
    // box simply moves the halves apart.
    paint.Points(Entry(table, d, lying ? kRingRight : kRingLower), box.right, box.bottom, none);
    if (lying) {
        paint.Rect(box.left + q, box.top, box.right - q, box.top + 2);
        paint.Rect(box.left + q, box.bottom - 2, box.right - q, box.bottom);
    } else {
        paint.Rect(box.left, box.top + q, box.left + 2, box.bottom - q);
        paint.Rect(box.right - 2, box.top + q, box.right, box.bottom - q);
    }
}

void PHRDrawDoublePunch(uint8_t* picture, int32_t w, int32_t h, const DoubleHoleCandidate& pair,
                        const HoleTemplateTable& table, int32_t r, int32_t g, int32_t b) {
    Painter paint(picture, w, h, r, g, b);
    // The first hole's width serves as the diameter of both.
    const int32_t d = pair.right1 - pair.left1 + 1;
    const HoleTemplate& ring = Entry(table, d, kRingWhole);
    // Each ring omits its points that fall inside the other disc, which leaves the outer outline
    // of the two overlapping holes without the arcs in between.
    paint.Points(ring, pair.left1, pair.top1,
                 [&](int64_t x, int64_t y) { return InDisc(x, y, pair.left2, pair.top2, d); });
    paint.Points(ring, pair.left2, pair.top2,
                 [&](int64_t x, int64_t y) { return InDisc(x, y, pair.left1, pair.top1, d); });
}

// Counts runs of three successive points that advance two pixels along one column or row, and asks
// for more than half as many runs as points. Ten points in a column give 8 runs, and 16 > 10
// passes. n points have at most n - 2 runs, so fewer than five never pass. The contour is not
// closed: no run spans its end and its start.
bool PHRIsStraightContour(const SCContour& c) {
    int64_t straight = 0;
    for (int64_t i = 2; i < c.pointCount; ++i) {
        const SCPoint& a = c.points[i - 2];
        const SCPoint& m = c.points[i - 1];
        const SCPoint& e = c.points[i];
        const bool down = a.x == m.x && m.x == e.x && (e.y - a.y == 2 || a.y - e.y == 2);
        const bool across = a.y == m.y && m.y == e.y && (e.x - a.x == 2 || a.x - e.x == 2);
        straight += down || across ? 1 : 0;
    }
    return 2 * straight > c.pointCount;
}
