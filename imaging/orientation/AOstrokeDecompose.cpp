// Stroke decomposition by anticlockwise tracing: every unvisited 0xFF pixel of a stroke plane (raster
// order) starts a trace that keeps the direction of its last step, never moves upward and stops where the
// region plane changes value; the piece is filed as a new stroke or appended to an earlier stroke whose
// last point it touches. x is the row, y the column; planes below 256 rows and columns.
#include <algorithm>
#include <cstdlib>

#include "orientation/AOstrokeLog.h"
#include "orientation/AOstrokeTools.h"

using aostroke::Box;
using aostroke::LogIn;
using aostroke::Points;

namespace {

// Turns a stroke plane into stroke records, using the plane itself as the map of visited pixels.
// StrokeDecomposeMaxDist hands each pixel still at kFree to strokeConnectByUnClockEx, which runs a
// short-lived AnticlockwiseTrace on the record strokes[n]. Run traces into that record, then
// either appends the points to one of the records before it and returns 0, or measures the record
// and returns 1. The scan advances n only on 1, so a joined or empty piece leaves its record to be
// overwritten. The marks written into the plane are all nonzero, which is how TryJoin notices
// earlier strokes.
constexpr uint8_t kFree = 0xFF, kTaken = 128, kStarted = 60, kDead = 20;
constexpr int kLimit = 255;
constexpr int kPenWidth = 100;

class AnticlockwiseTrace {
  public:
    // start must point at pixel (x, y) of the plane, because the plane's origin is found by
    // stepping back x rows and y columns from it. The earlier records must lie directly before
    // stroke in the same array, since TryJoin reaches them as s_[-back].
    AnticlockwiseTrace(const uint8_t* region, uint8_t* start, int x, int y, int width, int height, int stride,
                       AOStroke* stroke, int earlier, AOWord* word)
        : region_(region),
          plane_(start - static_cast<long>(x) * stride - y),
          sx_(x),
          sy_(y),
          width_(width),
          height_(height),
          stride_(stride),
          s_(stroke),
          earlier_(earlier),
          word_(word) {}

    int Run() {
        int y = sy_;
        // If the run goes on to the right and a pixel below left is free too, the trace starts at
        // the right end of the run. With columns 5 to 8 free, and column 4 free one row down, it
        // starts at 8, goes left to 5 and on to 4. Starting at 5 it would step straight to 4 and
        // leave 6 to 8 behind.
        if (Holds(sx_ + 1, sy_ - 1) && sy_ < width_ && Holds(sx_, sy_ + 1))
            while (y + 1 < width_ && Holds(sx_, y + 1)) ++y;
        InitialStroke(s_, 200);
        s_->list_x[0] = static_cast<uint8_t>(sx_);
        s_->list_y[0] = static_cast<uint8_t>(y);
        r0_ = Region(sx_, y);
        box_.Cover(sx_, y);
        At(sx_, y) = kStarted;
        Trace();
        // No step was possible, so the pixel is retired and no stroke is filed. This holds for
        // every start in row 0, where Trace returns at once.
        if (i_ == 0) {
            At(sx_, y) = kDead;
            return 0;
        }
        if (TryJoin()) return 0;
        MeasureStroke(s_, box_.maxX, box_.maxY, box_.minX, box_.minY, i_ + 1, 0, word_, width_, kPenWidth);
        MDBG(1, "", "", "[%s:%d] %s out\n", aostroke::kFile, 2248, "strokeConnectByUnClockEx");
        return 1;
    }

  private:
    const uint8_t* region_;
    uint8_t* plane_;
    int sx_, sy_, width_, height_, stride_;
    AOStroke* s_;
    int earlier_;
    AOWord* word_;
    int r0_ = 0;
    int i_ = 0;
    Box box_;

    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < height_ && y < width_; }
    uint8_t& At(int x, int y) const { return plane_[static_cast<long>(x) * stride_ + y]; }
    int Plane(int x, int y) const { return Inside(x, y) ? At(x, y) : 0; }
    bool Holds(int x, int y) const { return Inside(x, y) && At(x, y) == kFree; }
    int Region(int x, int y) const { return region_[static_cast<long>(x) * stride_ + y]; }
    int X(int i) const { return s_->list_x[i]; }
    int Y(int i) const { return s_->list_y[i]; }

    // Step 4: continuation of the last step, else the anticlockwise order.
    void Trace() {
        static constexpr int kOrder[5][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}};
        while (i_ + 1 < kAOStrokePoints) {
            const int x = X(i_), y = Y(i_);
            // A piece may end in column 0 but is not continued from there.
            if (y >= width_ || x >= height_ || y <= 0 || x <= 0) return;
            int nx = -1, ny = -1;
            if (i_ > 0) {
                const int dx = x - X(i_ - 1), dy = y - Y(i_ - 1);
                // A step to the left needs no case here, since left comes first in kOrder. A step
                // to the right does, because the three downward directions would otherwise be
                // tried before it.
                if ((dx == 0 && dy == 1) || dx == 1) {
                    if (Holds(x + dx, y + dy)) nx = x + dx, ny = y + dy;
                }
            }
            for (int k = 0; k < 5 && nx < 0; ++k)
                if (Holds(x + kOrder[k][0], y + kOrder[k][1])) nx = x + kOrder[k][0], ny = y + kOrder[k][1];
            if (nx < 0) return;
            // The first step is exempt from the region tests. Later, a change of region or a
            // diagonal step within region 0 ends the piece and leaves the refused pixel at kFree,
            // so the scan can still start there if it lies ahead.
            if (i_ > 0) {
                const int r = Region(nx, ny);
                if (r != r0_) return;
                if (nx != x && ny != y && r == 0) return;
            }
            ++i_;
            s_->list_x[i_] = static_cast<uint8_t>(nx);
            s_->list_y[i_] = static_cast<uint8_t>(ny);
            At(nx, ny) = kTaken;
            box_.Cover(nx, ny);
        }
    }

    // Point k of the new piece, or of a candidate within its count; -1 when absent.
    int PieceX(int k) const { return k <= i_ ? X(k) : -1; }
    int PieceY(int k) const { return k <= i_ ? Y(k) : -1; }

    // Needs Y(i_) to differ from Y(0), which DirectionJoins checks first, as dy is a divisor. Both
    // strokes are measured over the same i_ steps, in eighths: a piece going 4 rows down and 8
    // columns left gives a = 4, a candidate going 5 down and 5 left gives b = 8, and the gap of 4
    // is within 9.
    bool SlopeJoins(const AOStroke& p) const {
        if (i_ >= Points(p)) return false;
        const int dx = X(i_) - X(0), dy = Y(i_) - Y(0);
        const int pdx = p.list_x[i_] - p.list_x[0], pdy = p.list_y[i_] - p.list_y[0];
        int a = std::abs(8 * dx / dy), b = 0;
        // Integer division leaves little resolution at 1 to 3, so those slopes are compared the
        // other way round: 2 rows and 8 columns give 2 at first, then 32. dx cannot be 0 in that
        // branch, since a would have been 0.
        if (a == 0 || a > 3) {
            b = pdy == 0 ? 1000 : std::abs(8 * pdx / pdy);
        } else {
            a = std::abs(8 * dy / dx);
            b = pdx == 0 ? 1000 : std::abs(8 * pdy / pdx);
        }
        if (a == 0 && b == 0) return true;
        if (a == 1000 && b == 1000) return true;
        return a != 0 && a != 1000 && b != 0 && b != 1000 && std::abs(a - b) <= 9;
    }

    bool DirectionJoins(const AOStroke& p) const {
        switch (p.ori) {
            case 1:
                return X(1) == X(0) || X(1) == PieceX(2);
            case 2:
                return Y(1) == Y(0) || Y(1) == PieceY(2);
            case 4:
                return Y(i_) < Y(0) && SlopeJoins(p);
            case 8:
                return Y(i_) > Y(0) && SlopeJoins(p);
            default:
                return false;
        }
    }

    bool Passes(const AOStroke& p) const {
        const int n = Points(p);
        // Both point lists must fit into one record, because TryJoin copies without checking
        // again.
        if (n < 1 || n + i_ + 1 > kAOStrokePoints) return false;
        if (std::abs(p.list_x[n - 1] - X(0)) > 1 || std::abs(p.list_y[n - 1] - Y(0)) > 1) return false;
        if (n <= 1) return true;
        // For a piece of at most 5 points or a candidate of at most 4, boxes elongated the same
        // way are enough. A mismatch is no refusal yet; it leaves the decision to DirectionJoins.
        if (i_ <= 4 || n <= 4) {
            const bool pWide = p.maxX - p.minX < p.maxY - p.minY;
            const bool wide = box_.maxX - box_.minX < box_.maxY - box_.minY;
            if (pWide == wide) return true;
        }
        return DirectionJoins(p);
    }

    // Step 6: the most recent earlier stroke that passes takes the piece.
    bool TryJoin() {
        if (earlier_ <= 0) return false;
        if (Plane(sx_, sy_ - 1) == 0 && Plane(sx_ - 1, sy_ - 1) == 0 && Plane(sx_ - 1, sy_) == 0 &&
            Plane(sx_ - 1, sy_ + 1) == 0)
            return false;
        for (int back = 1; back <= earlier_; ++back) {
            AOStroke& p = s_[-back];
            if (!Passes(p)) continue;
            const int n = Points(p);
            for (int k = 0; k <= i_; ++k) {
                p.list_x[n + k] = s_->list_x[k];
                p.list_y[n + k] = s_->list_y[k];
            }
            p.count = n + i_ + 1;
            At(sx_, sy_) = kTaken;
            // The box passed on is the union of both boxes, and the whole stroke is measured again
            // with its new count.
            MeasureStroke(&p, std::max<int>(p.maxX, box_.maxX), std::max<int>(p.maxY, box_.maxY),
                          std::min<int>(p.minX, box_.minX), std::min<int>(p.minY, box_.minY), p.count, 0,
                          word_, width_, kPenWidth);
            return true;
        }
        return false;
    }
};

}  // namespace

int strokeConnectByUnClockEx(const uint8_t* regionPlane, uint8_t* startPixel, int x, int y, int width,
                             int height, int stride, AOStroke* stroke, int earlierCount, AOWord* word) {
    LogIn(1, 1857, "strokeConnectByUnClockEx");
    // Coordinates are stored as uint8_t, so this limit keeps the highest row and column at 254.
    width = std::min(width, std::min(stride, kLimit));
    height = std::min(height, kLimit);
    if (regionPlane == nullptr || startPixel == nullptr || stroke == nullptr || word == nullptr || x < 0 ||
        y < 0 || x >= height || y >= width)
        return 0;
    AnticlockwiseTrace trace(regionPlane, startPixel, x, y, width, height, stride, stroke,
                             std::clamp(earlierCount, 0, kAOStrokeCapacity - 1), word);
    return trace.Run();
}

void StrokeDecomposeMaxDist(const uint8_t* regionPlane, uint8_t* strokePlane, AOStroke* strokes,
                            int32_t* strokeCount, AOWord* word, int width, int height, int stride) {
    LogIn(1, 2600, "StrokeDecomposeMaxDist");
    InitialAOWord(word);
    width = std::min(width, std::min(stride, kLimit));
    height = std::min(height, kLimit);
    int n = 0;
    for (int x = 0; x < height; ++x)
        for (int y = 0; y < width; ++y) {
            uint8_t* p = strokePlane + static_cast<long>(x) * stride + y;
            if (*p != kFree) continue;
            strokes[n].index = n;
            if (strokeConnectByUnClockEx(regionPlane, p, x, y, width, height, stride, strokes + n, n, word) ==
                    1 &&
                strokes[n].count > 1)
                ++n;
            // Stops before strokes[n] would lie past the array, which must hold kAOStrokeCapacity
            // records. Pixels not reached by then stay kFree.
            if (n == kAOStrokeCapacity) {
                *strokeCount = n;
                return;
            }
        }
    *strokeCount = n;
    MDBG(1, "", "", "[%s:%d] %s out \n", aostroke::kFile, 2798, "StrokeDecomposeMaxDist");
}
