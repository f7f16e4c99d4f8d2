// Facilities of the form-line module that no operation reaches: block copies, edge cuts, white-line tests,
// character bounds, shifts, rescaling, shear slant correction and matrix inversion. Form frame: column x,
// frame row y counted upward from the last buffer row; slopes in rows per column.
#include "FormFacilities.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FormHelpers.h"

namespace dsline {

namespace {

// A raw buffer of one pixel type seen in the form frame.
class FramePixels {
  public:
    // Without an image the width is what a row can hold, padding included: 10 bytes are 80 columns
    // at 1 bit.
    FramePixels(BYTE* p, int wb, int h, int type) : p_(p), wb_(wb), h_(h), type_(type) {}
    explicit FramePixels(const MDIB& image)
        : FramePixels(image.m_lpBuf, image.m_nLineLength, image.m_nHeight, image.m_nBitCount) {
        // Width() still returns the row capacity here, as w_ is -1 until this assignment; the
        // result leaves out padding at the row end.
        if (p_ != nullptr) w_ = std::min(image.m_nWidth, Width());
    }
    bool Valid() const {
        return p_ != nullptr && wb_ > 0 && h_ > 0 && (type_ == 1 || type_ == 8 || type_ == 24);
    }
    int Width() const {
        if (w_ >= 0) return w_;
        return type_ == 1 ? wb_ * 8 : type_ == 8 ? wb_ : wb_ / 3;
    }
    int Height() const { return h_; }
    bool Inside(long x, long y) const { return x >= 0 && y >= 0 && x < Width() && y < h_; }
    // Does no range check, so callers test Inside first. For 1-bit data it gives the byte holding
    // the pixel, and mask1 picks the bit: x = 13 is byte 1, position 5.
    BYTE* Pixel(long x, long y) const {
        BYTE* row = p_ + static_cast<size_t>(FrameRow(h_, static_cast<int>(y))) * static_cast<size_t>(wb_);
        return type_ == 1 ? row + (x >> 3) : row + static_cast<size_t>(x) * static_cast<size_t>(type_ / 8);
    }
    // White is a cleared bit in 1-bit data and 255 in each byte otherwise. Points outside are
    // ignored, so the cutting loops need no clipping of their own.
    void Whiten(long x, long y) const {
        if (!Inside(x, y)) return;
        BYTE* px = Pixel(x, y);
        if (type_ == 1)
            *px = static_cast<BYTE>(*px & ~mask1[x & 7]);
        else
            std::memset(px, 255, static_cast<size_t>(type_ / 8));
    }
    // Ink: a set bit, or a byte (of the channel) below gray.
    bool Ink(long x, long y, BYTE gray, int channel) const {
        // Everything outside the buffer counts as white, so a line may run over the border.
        if (!Inside(x, y)) return false;
        const BYTE* px = Pixel(x, y);
        if (type_ == 1) return (*px & mask1[x & 7]) != 0;
        return px[type_ == 8 ? 0 : std::clamp(channel, 0, 2)] < gray;
    }
    int Type() const { return type_; }

  private:
    BYTE* p_;
    int wb_, h_, type_;
    int w_ = -1;
};

// Halves go up on both sides of zero, 2.5 to 3 and -2.5 to -2, so a sloping edge steps evenly
// where it passes below 0.
long Round(double v) {
    return static_cast<long>(std::floor(v + 0.5));
}

// The straight edge through a and b cut away on one side: stepping along x (the side of smaller or larger
// y) or along y (the side of smaller or larger x).
int CutSide(BYTE* p, int wb, int h, POINT a, POINT b, int type, bool alongX, bool smaller) {
    const FramePixels img(p, wb, h, type);
    if (!img.Valid()) return -1;
    // The two points must differ in the stepping direction, or the slope would divide by zero.
    if (alongX ? a.x == b.x : a.y == b.y) return -1;
    const int steps = alongX ? img.Width() : img.Height(), across = alongX ? img.Height() : img.Width();
    const double slope =
        alongX ? double(b.y - a.y) / double(b.x - a.x) : double(b.x - a.x) / double(b.y - a.y);
    // Runs over the full width or height, so the edge is extended in a straight line beyond a and
    // b.
    for (int s = 0; s < steps; ++s) {
        const long edge = alongX ? Round(double(a.y) + slope * double(s - a.x))
                                 : Round(double(a.x) + slope * double(s - a.y));
        // The edge pixel itself stays: with edge 5 and 10 pixels across, the smaller side clears 0
        // to 4 and the larger 6 to 9. An edge outside the image clears the whole strip or nothing.
        const long from = smaller ? 0 : std::max(0L, edge + 1),
                   to = smaller ? std::min<long>(across, edge) : across;
        for (long t = from; t < to; ++t) alongX ? img.Whiten(s, t) : img.Whiten(t, s);
    }
    return 0;
}

enum class Axis { X, Y, Longer };

// No ink on the digital line from a to b stepping along the axis.
template <typename Ink>
BOOL LineWhite(POINT a, POINT b, Axis axis, Ink ink) {
    const long dx = b.x - a.x, dy = b.y - a.y;
    const bool alongX = axis == Axis::X || (axis == Axis::Longer && std::labs(dx) >= std::labs(dy));
    const long n = alongX ? std::labs(dx) : std::labs(dy);
    // Both end points are tested. From (0,0) to (4,2) the points are (0,0), (1,1), (2,1), (3,2)
    // and (4,2). With n = 0 only a is looked at, and t is set to 0 to avoid a division by zero.
    for (long k = 0; k <= n; ++k) {
        const double t = n == 0 ? 0.0 : double(k) / double(n);
        const long x = alongX ? a.x + (dx < 0 ? -k : k) : Round(double(a.x) + t * double(dx));
        const long y = alongX ? Round(double(a.y) + t * double(dy)) : a.y + (dy < 0 ? -k : k);
        if (ink(x, y)) return FALSE;
    }
    return TRUE;
}

BOOL BitLineWhite(const MDIB& image, POINT a, POINT b, Axis axis) {
    // An empty image or another depth also gives FALSE, so FALSE does not prove that ink was
    // found.
    if (image.IsEmpty() || image.m_nBitCount != 1) return FALSE;
    const FramePixels img(image);
    return LineWhite(a, b, axis, [&](long x, long y) { return img.Ink(x, y, 0, 0); });
}

// Destination index d of n covering source indices [first, last] of m: the OR of the sources it covers.
void Covered(int d, int n, int m, int& first, int& last) {
    // Computed in 64 bits, as the product of index and size could overflow an int.
    first = static_cast<int>(static_cast<long long>(d) * m / n);
    // Neighbouring ranges meet without gap or overlap when shrinking: 10 sources on 4 places give
    // 2 to 4 for d = 1. When enlarging, the range would be empty, and max keeps one source in it.
    last = std::max(first, static_cast<int>(static_cast<long long>(d + 1) * m / n) - 1);
}

// Takes a buffer row, not a frame row, and checks no bounds.
bool Bit(const MDIB& image, int x, int row) {
    return (image.m_lpLine[row][x >> 3] & mask1[x & 7]) != 0;
}

void SetBit(MDIB& image, int x, int row) {
    image.m_lpLine[row][x >> 3] |= mask1[x & 7];
}

// The largest downward move the shear would make, added to every column so that none falls below
// row 0. Width 101 and tangent 0.1 give 10; a negative tangent gives 0.
long Lift(int width, double tangent) {
    return std::max(0L, Round(double(width - 1) * tangent));
}

}  // namespace

// Works in buffer rows and clips pixel by pixel against both buffers, so the block may overlap
// their borders. An unsupported type gives -1; a missing buffer or empty block copies nothing and
// gives 0.
int CopyBlock(const BYTE* src, int xs, int ys, int srcRowLen, int srcHeight, BYTE* dst, int xd, int yd,
              int dstRowLen, int dstHeight, int w, int h, int type) {
    if (type != 1 && type != 8 && type != 24) return -1;
    if (src == nullptr || dst == nullptr || w <= 0 || h <= 0) return 0;
    // This is 0 for 1-bit data; the divisions and copies using it are reached only for the other
    // types.
    const int bytes = type / 8;
    const int srcW = type == 1 ? srcRowLen * 8 : srcRowLen / bytes,
              dstW = type == 1 ? dstRowLen * 8 : dstRowLen / bytes;
    for (int r = 0; r < h; ++r) {
        const int sy = ys + r, dy = yd + r;
        if (sy < 0 || dy < 0 || sy >= srcHeight || dy >= dstHeight) continue;
        const BYTE* s = src + static_cast<size_t>(sy) * static_cast<size_t>(srcRowLen);
        BYTE* d = dst + static_cast<size_t>(dy) * static_cast<size_t>(dstRowLen);
        for (int c = 0; c < w; ++c) {
            const int sx = xs + c, dx = xd + c;
            if (sx < 0 || dx < 0 || sx >= srcW || dx >= dstW) continue;
            if (type == 1) {
                // Source and target may start at different bits of a byte, hence the copy bit by
                // bit. Ink is added and ink already in the target stays, whereas the other types
                // overwrite.
                if (s[sx >> 3] & mask1[sx & 7]) d[dx >> 3] |= mask1[dx & 7];
            } else {
                std::memcpy(d + static_cast<size_t>(dx) * bytes, s + static_cast<size_t>(sx) * bytes,
                            static_cast<size_t>(bytes));
            }
        }
    }
    return 0;
}

// Turns frame rows into buffer rows for CopyBlock: with height 100, ys = 10 and h = 20 the block
// is buffer rows 70 to 89. Both images must have the same depth.
int CopyImageBlock(const MDIB& src, int xs, int ys, MDIB& dst, int xd, int yd, int w, int h) {
    if (src.IsEmpty() || dst.IsEmpty() || src.m_nBitCount != dst.m_nBitCount) return -1;
    // Frame rows ys .. ys + h - 1 are buffer rows from H - ys - h on.
    return CopyBlock(src.m_lpBuf, xs, src.m_nHeight - ys - h, src.m_nLineLength, src.m_nHeight, dst.m_lpBuf,
                     xd, dst.m_nHeight - yd - h, dst.m_nLineLength, dst.m_nHeight, w, h, src.m_nBitCount);
}

int CopyImage(const MDIB& src, int xs, int ys, int w, int h, MDIB& dst) {
    if (src.IsEmpty() || !dst.Init(w, h, src.m_nBitCount, 300)) return -1;
    // Parts of the block that lie outside the source are not copied and keep this white.
    if (src.m_nBitCount != 1)
        for (int r = 0; r < h; ++r) std::memset(dst.m_lpLine[r], 255, static_cast<size_t>(dst.m_nLineLength));
    return CopyImageBlock(src, xs, ys, dst, 0, 0, w, h);
}

// Moves whole bytes, so xs and w must be multiples of 8; anything else is refused. Rows outside
// the source are skipped.
int CopyBinaryBlockByteAllign(const MDIB& src, int xs, int ys, int w, int h, MDIB& dst) {
    if (src.IsEmpty() || src.m_nBitCount != 1 || xs % 8 != 0 || w % 8 != 0 || xs < 0) return -1;
    if (!dst.Init(w, h, 1, 300)) return -1;
    // Stops at the end of the source row: xs = 64, w = 80 and rows of 16 bytes leave min(80, 64) /
    // 8 = 8 bytes. A start beyond the row gives no bytes, and the loop does not run.
    const int bytes = std::min(w, src.m_nLineLength * 8 - xs) / 8;
    for (int r = 0; r < h && bytes > 0; ++r) {
        const int sy = src.m_nHeight - ys - h + r;
        if (sy < 0 || sy >= src.m_nHeight) continue;
        std::memcpy(dst.m_lpLine[r], src.m_lpLine[sy] + xs / 8, static_cast<size_t>(bytes));
    }
    return 0;
}

int CopyImageByteAllign(const MDIB& src, int xs, int ys, int w, int h, MDIB& dst) {
    // Both edges go to the nearest multiple of 8, so the result can be narrower or wider than
    // asked: xs = 13 and w = 20 give columns 16 to 31.
    const int left = (xs + 4) / 8 * 8, right = (xs + w + 4) / 8 * 8;
    return CopyBinaryBlockByteAllign(src, left, ys, right - left, h, dst);
}

// Clears the pixels of smaller frame y than the edge. As y counts up from the last buffer row,
// these are the later rows of the buffer.
int CutImageTop(BYTE* p, int wb, int h, POINT a, POINT b, int type) {
    return CutSide(p, wb, h, a, b, type, true, true);
}
int CutImageBottom(BYTE* p, int wb, int h, POINT a, POINT b, int type) {
    return CutSide(p, wb, h, a, b, type, true, false);
}
// Steps row by row, so the two points must differ in y; pixels of smaller x than the edge are
// cleared.
int CutImageLeft(BYTE* p, int wb, int h, POINT a, POINT b, int type) {
    return CutSide(p, wb, h, a, b, type, false, true);
}
int CutImageRight(BYTE* p, int wb, int h, POINT a, POINT b, int type) {
    return CutSide(p, wb, h, a, b, type, false, false);
}

// Copies the bounding box of the four corners, then whitens what lies outside each of the four
// edges. Returns -1 when the box misses the image or the copy fails.
int CutImage(const MDIB& src, POINT TopL, POINT TopR, POINT BtmL, POINT BtmR, MDIB& dst) {
    if (src.IsEmpty()) return -1;
    const POINT q[4] = {TopL, TopR, BtmL, BtmR};
    long x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
    for (const POINT& c : q)
        x0 = std::min(x0, c.x), x1 = std::max(x1, c.x), y0 = std::min(y0, c.y), y1 = std::max(y1, c.y);
    x0 = std::max(0L, x0), y0 = std::max(0L, y0);
    x1 = std::min<long>(src.m_nWidth - 1, x1), y1 = std::min<long>(src.m_nHeight - 1, y1);
    if (x1 < x0 || y1 < y0) return -1;
    if (CopyImage(src, int(x0), int(y0), int(x1 - x0 + 1), int(y1 - y0 + 1), dst) != 0) return -1;
    // The copy starts at the box corner, so page coordinates are moved by it before cutting.
    const auto local = [&](POINT c) { return POINT{c.x - x0, c.y - y0}; };
    BYTE* p = dst.m_lpBuf;
    const int wb = dst.m_nLineLength, h = dst.m_nHeight, type = dst.m_nBitCount;
    // Each edge cut on the side away from the opposite edge.
    const auto cutRows = [&](POINT a, POINT b, POINT c, POINT d) {
        // The side to clear is found from the corners themselves: the sums of y stand for the edge
        // centres without halving. With sums 20 for this edge and 200 for the opposite one, the
        // smaller y are cleared.
        const bool inside_below = c.y + d.y < a.y + b.y;
        (inside_below ? CutImageBottom : CutImageTop)(p, wb, h, local(a), local(b), type);
    };
    const auto cutColumns = [&](POINT a, POINT b, POINT c, POINT d) {
        const bool inside_left = c.x + d.x < a.x + b.x;
        (inside_left ? CutImageRight : CutImageLeft)(p, wb, h, local(a), local(b), type);
    };
    cutRows(TopL, TopR, BtmL, BtmR);
    cutRows(BtmL, BtmR, TopL, TopR);
    cutColumns(TopL, BtmL, TopR, BtmR);
    cutColumns(TopR, BtmR, TopL, BtmL);
    return 0;
}

// Tests one pixel per column, which suits flat lines; on a steep one rows would be passed over.
BOOL AllHorWhite(const MDIB& image, POINT a, POINT b) {
    return BitLineWhite(image, a, b, Axis::X);
}
// Tests one pixel per row, for steep lines.
BOOL AllVerWhite(const MDIB& image, POINT a, POINT b) {
    return BitLineWhite(image, a, b, Axis::Y);
}
BOOL AllWhite(const MDIB& image, POINT a, POINT b) {
    return BitLineWhite(image, a, b, Axis::Longer);
}
// Ink is a value strictly below gray, so a pixel equal to gray still counts as white.
BOOL GrayAllWhite(const MDIB& image, POINT a, POINT b, BYTE gray) {
    if (image.IsEmpty() || image.m_nBitCount != 8) return FALSE;
    const FramePixels img(image);
    return LineWhite(a, b, Axis::Longer, [&](long x, long y) { return img.Ink(x, y, gray, 0); });
}
// Looks at one byte of each pixel; a channel outside 0 to 2 is taken as the nearest of these.
BOOL ColorAllWhite(const MDIB& image, POINT a, POINT b, int channel, BYTE gray) {
    if (image.IsEmpty() || image.m_nBitCount != 24) return FALSE;
    const FramePixels img(image);
    return LineWhite(a, b, Axis::Longer, [&](long x, long y) { return img.Ink(x, y, gray, channel); });
}

// Moves each edge outward a pixel at a time until it lies on white, by a third of the height or
// width at most. The image must be 1-bit: for others AllWhite is FALSE throughout and every edge
// would go its full limit.
int GetCharBound(const MDIB& image, POINT& TopL, POINT& TopR, POINT& BtmL, POINT& BtmR) {
    // Both sizes are taken before any edge moves, so the limits do not grow with the box.
    const long height = std::labs((TopL.y + TopR.y) - (BtmL.y + BtmR.y)) / 2;
    const long width = std::labs((TopR.x + BtmR.x) - (TopL.x + BtmL.x)) / 2;
    // Pushes the edge a-b away from the opposite edge c-d while ink lies on it.
    const auto push = [&](POINT& a, POINT& b, const POINT& c, const POINT& d, bool rows, long limit) {
        const long away =
            rows ? ((a.y + b.y) >= (c.y + d.y) ? 1 : -1) : ((a.x + b.x) >= (c.x + d.x) ? 1 : -1);
        for (long k = 0; k < limit && !AllWhite(image, a, b); ++k) {
            (rows ? a.y : a.x) += away;
            (rows ? b.y : b.x) += away;
        }
    };
    push(TopL, TopR, BtmL, BtmR, true, height / 3);
    push(BtmL, BtmR, TopL, TopR, true, height / 3);
    // The side edges now run between corners already moved in y, so they are tested over the
    // enlarged height.
    push(TopL, BtmL, TopR, BtmR, false, width / 3);
    push(TopR, BtmR, TopL, BtmL, false, width / 3);
    return 0;
}

// Row r of the result comes from row r - RowShift, so RowShift 3 puts row 2 into row 5; positive
// shifts go to later rows and larger x. What leaves the image is lost, and what enters is blank.
int ShiftImage(const BYTE* src, int w, int h, int wb, BYTE* dst, int RowShift, int ColShift) {
    if (src == nullptr || dst == nullptr || w <= 0 || h <= 0 || wb * 8 < w) return -1;
    // The target is cleared before the source is read, so the two buffers must not overlap.
    std::memset(dst, 0, static_cast<size_t>(wb) * static_cast<size_t>(h));
    for (int r = 0; r < h; ++r) {
        const long sr = long(r) - RowShift;
        if (sr < 0 || sr >= h) continue;
        const BYTE* s = src + static_cast<size_t>(sr) * static_cast<size_t>(wb);
        BYTE* d = dst + static_cast<size_t>(r) * static_cast<size_t>(wb);
        for (int x = 0; x < w; ++x) {
            const long sx = long(x) - ColShift;
            if (sx >= 0 && sx < w && (s[sx >> 3] & mask1[sx & 7])) d[x >> 3] |= mask1[x & 7];
        }
    }
    return 0;
}

// Each new row is the OR of the rows it covers, so thin strokes survive shrinking: from 100 rows
// to 40, row 1 joins rows 2 to 4. The result is built in a separate image, so dst may be src.
int ZoomY(const MDIB& src, MDIB& dst, int height) {
    if (src.IsEmpty() || src.m_nBitCount != 1 || height <= 0) return -1;
    MDIB out;
    if (!out.Init(src.m_nWidth, height, 1, 300)) return -1;
    for (int r = 0; r < height; ++r) {
        int first = 0, last = 0;
        Covered(r, height, src.m_nHeight, first, last);
        for (int s = first; s <= last; ++s)
            for (int i = 0; i < out.m_nLineLength; ++i) out.m_lpLine[r][i] |= src.m_lpLine[s][i];
    }
    dst = out;
    return 0;
}

// Scales the rows first and then the columns of that result, again by OR; ZoomY checks the height
// and the source.
int zoom(const MDIB& src, MDIB& dst, int width, int height) {
    MDIB rows;
    if (width <= 0 || ZoomY(src, rows, height) != 0) return -1;
    MDIB out;
    if (!out.Init(width, height, 1, 300)) return -1;
    for (int x = 0; x < width; ++x) {
        int first = 0, last = 0;
        Covered(x, width, rows.m_nWidth, first, last);
        for (int r = 0; r < height; ++r)
            for (int s = first; s <= last; ++s)
                if (Bit(rows, s, r)) {
                    SetBit(out, x, r);
                    // One ink pixel among the covered columns settles the target pixel.
                    break;
                }
    }
    dst = out;
    return 0;
}

int Rotate(const MDIB&, MDIB&, int) {
    return 0;
}
int BlockCopyBi0(const BYTE*, int, int, int, BYTE*, int, int, int, int, int) {
    return 0;
}
int BlockCopyBi(const BYTE*, int, int, int, BYTE*, int, int, int, int, int) {
    return 0;
}
int StoreProject(const BYTE*, int, int, int*, int) {
    return 0;
}

// Shears the image by moving each column up or down as a whole. For width 101, height 50 and
// tangent 0.1 the result has 60 rows: column 0 rises by 10, column 50 by 5 and column 100 by 0.
int BinaryImageSlantCorrection(const MDIB& src, MDIB& dst, double tangent) {
    if (src.IsEmpty() || src.m_nBitCount != 1) return -1;
    const int W = src.m_nWidth, H = src.m_nHeight;
    const long lift = Lift(W, tangent), grow = std::labs(Round(double(W - 1) * tangent));
    MDIB out;
    if (!out.Init(W, static_cast<int>(H + grow), 1, 300)) return -1;
    const FramePixels from(src), to(out);
    for (int x = 0; x < W; ++x) {
        // Lies between 0 and grow for every column, so no ink is pushed out of the enlarged image.
        const long shift = lift - Round(double(x) * tangent);
        for (int y = 0; y < H; ++y)
            if (from.Ink(x, y, 0, 0) && to.Inside(x, y + shift)) *to.Pixel(x, y + shift) |= mask1[x & 7];
    }
    dst = out;
    return 0;
}

int BinaryImageSlantCorrection(MDIB& image, double tangent) {
    MDIB corrected;
    if (BinaryImageSlantCorrection(image, corrected, tangent) != 0) return -1;
    // Assigned only after success, so a failed correction leaves the image as it was.
    image = corrected;
    return 0;
}

// Undoes the shear for a rectangle and adds the block's offset. width must be that of the image
// before correction, or the lift would differ from the one used there.
void GetOrgCord(int xOffset, int yOffset, int width, int /*height*/, double tangent, RECT& rect) {
    const long lift = Lift(width, tangent);
    long top = 0, bottom = 0;
    bool first = true;
    for (long x : {rect.left, rect.right})
        for (long y : {rect.top, rect.bottom}) {
            // Reverse of the column shift: with width 101 and tangent 0.1, the point (50, 30) goes
            // back to 30 + 5 - 10 = 25. The shear tilts the rectangle, so all four corners are
            // tried and the outermost rows kept.
            const long org = y + Round(double(x) * tangent) - lift;
            top = first ? org : std::min(top, org);
            bottom = first ? org : std::max(bottom, org);
            first = false;
        }
    rect = RECT{rect.left + xOffset, top + yOffset, rect.right + xOffset, bottom + yOffset};
}

// Inverts an n by n matrix, stored row by row, in its own memory by Gauss-Jordan elimination with
// full pivoting. Returns 1, or 0 for bad arguments or a singular matrix; in the singular case a
// may already be partly changed.
int Inv(double* a, int n) {
    if (a == nullptr || n <= 0) return 0;
    std::vector<int> rowOf(static_cast<size_t>(n)), colOf(static_cast<size_t>(n));
    const auto at = [&](int r, int c) -> double& { return a[static_cast<size_t>(r) * n + c]; };
    for (int k = 0; k < n; ++k) {
        double p = 0.0;
        for (int i = k; i < n; ++i)
            for (int j = k; j < n; ++j)
                if (std::fabs(at(i, j)) > p) p = std::fabs(at(i, j)), rowOf[k] = i, colOf[k] = j;
        // The pivot is too small to register beside 1.0. The test is absolute, so a matrix of very
        // tiny values also counts as singular.
        if (p + 1.0 == 1.0) return 0;
        // Brings the largest remaining element to (k, k); rowOf and colOf remember the swaps for
        // the end.
        for (int j = 0; j < n; ++j) std::swap(at(k, j), at(rowOf[k], j));
        for (int i = 0; i < n; ++i) std::swap(at(i, k), at(i, colOf[k]));
        // The inverse replaces the matrix as it goes. The order of the next steps matters: row k
        // is scaled first, the other rows are reduced with the old column k, and only then is that
        // column overwritten.
        at(k, k) = 1.0 / at(k, k);
        for (int j = 0; j < n; ++j)
            if (j != k) at(k, j) *= at(k, k);
        for (int i = 0; i < n; ++i)
            if (i != k)
                for (int j = 0; j < n; ++j)
                    if (j != k) at(i, j) -= at(i, k) * at(k, j);
        for (int i = 0; i < n; ++i)
            if (i != k) at(i, k) = -at(i, k) * at(k, k);
    }
    // Undoes the swaps, last one first, with roles exchanged: a column swap of the matrix is a row
    // swap of its inverse. For rows (0, 2) and (4, 0) the elimination leaves (0.25, 0) and (0,
    // 0.5), and swapping the columns gives (0, 0.25) and (0.5, 0).
    for (int k = n - 1; k >= 0; --k) {
        for (int j = 0; j < n; ++j) std::swap(at(k, j), at(colOf[k], j));
        for (int i = 0; i < n; ++i) std::swap(at(i, k), at(i, rowOf[k]));
    }
    return 1;
}

}  // namespace dsline
