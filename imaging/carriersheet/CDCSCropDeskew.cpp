// Crop and deskew inside a recognised carrier sheet, on engine instance 1's analysis record: corners in
// pixels of the sampled image (dpi_s) until cdcsSetCSParameters turns them to source pixels; the skew
// angle in degrees (positive counter-clockwise), theta = angle x -0.01745329; lengths in inches.
#include "carriersheet/CDCSCropDeskew.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "carriersheet/CDCSCarrierSheet.h"
#include "core/dump.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskew.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCGetSkewedAngle.h"
#include "crop/CDCInfoSettings.h"
#include "crop/CDCReadData.h"

namespace {

int Round(double v) {
    return static_cast<int>(v + 0.5);
}

// The frame turned with the sheet: u across, v down the sheet (sampled pixels).
struct Frame {
    double s, c;
    explicit Frame(double angle) : s(std::sin(-0.01745329 * angle)), c(std::cos(-0.01745329 * angle)) {}
    double u(double x, double y) const { return c * x + s * y; }
    double v(double x, double y) const { return c * y - s * x; }
    double x(double u, double v) const { return c * u - s * v; }
    double y(double u, double v) const { return s * u + c * v; }
};

// The four corners T, L, R, B (sampled pixels, or source pixels once scaled).
struct Corners {
    double x[4], y[4];
    void Read(const CDCInfo& p) {
        x[0] = p.nBorderPos_T_X, y[0] = p.nBorderPos_T_Y;
        x[1] = p.nBorderPos_L_X, y[1] = p.nBorderPos_L_Y;
        x[2] = p.nBorderPos_R_X, y[2] = p.nBorderPos_R_Y;
        x[3] = p.nBorderPos_B_X, y[3] = p.nBorderPos_B_Y;
    }
    void Write(CDCInfo* p) const {
        int* px[4] = {&p->nBorderPos_T_X, &p->nBorderPos_L_X, &p->nBorderPos_R_X, &p->nBorderPos_B_X};
        int* py[4] = {&p->nBorderPos_T_Y, &p->nBorderPos_L_Y, &p->nBorderPos_R_Y, &p->nBorderPos_B_Y};
        for (int i = 0; i < 4; ++i) {
            *px[i] = int(std::lround(x[i]));
            *py[i] = int(std::lround(y[i]));
        }
    }
};

// Whole-pixel corners for the read-out, which truncates the turned coordinates (v of T and B, u of L and
// R) and reads pixel k of the turned frame at its centre: of the whole pixels within two of each corner
// the one nearest to it whose truncated coordinate starts the cut at the first pixel inside the document
// (T, L) or ends it after the last one (R, B), so that a skewed document shows no column or row of the
// sheet. The first pixel inside may start up to 0.75 px beyond the corner, which its four roundings do
// not always reach (then the cut kept a column of what lies outside).
void WriteInside(const Corners& k, const Frame& f, CDCInfo* p) {
    int* px[4] = {&p->nBorderPos_T_X, &p->nBorderPos_L_X, &p->nBorderPos_R_X, &p->nBorderPos_B_X};
    int* py[4] = {&p->nBorderPos_T_Y, &p->nBorderPos_L_Y, &p->nBorderPos_R_Y, &p->nBorderPos_B_Y};
    for (int i = 0; i < 4; ++i) {
        const bool across = i == 1 || i == 2, begin = i < 2;
        auto along = [&](double x, double y) { return across ? f.u(x, y) : f.v(x, y); };
        const double q = along(k.x[i], k.y[i]);
        const int64_t want = begin ? int64_t(std::ceil(q - 0.25)) : int64_t(std::floor(q + 0.25));
        int bx = int(std::lround(k.x[i])), by = int(std::lround(k.y[i]));
        double best = 1e9;
        for (int dx = -1; dx < 3; ++dx)
            for (int dy = -1; dy < 3; ++dy) {
                const int x = int(std::floor(k.x[i])) + dx, y = int(std::floor(k.y[i])) + dy;
                const int64_t t = static_cast<int64_t>(along(x, y));
                const double miss = double(std::llabs(t - want)) * 4 + std::hypot(x - k.x[i], y - k.y[i]);
                if (miss < best) best = miss, bx = x, by = y;
            }
        *px[i] = bx;
        *py[i] = by;
    }
}

// The inner document's corners before rounding, for the scale to source pixels of the same side.
struct FineCorners {
    bool valid = false;
    int rear = 0;
    Corners at;
};
FineCorners gFine;

// What the front leaves for a rear that refers to it: its corners in source pixels, bottom gap, request
// height, margin below the document and failure flag. Kept apart from the engine's saved front corners,
// which instance 1 reads in sampled pixels.
struct FrontResult {
    int x[4] = {0, 0, 0, 0}, y[4] = {0, 0, 0, 0};
    double gap = 0, margin = 0;
    int request = 0, failed = 0;
};
FrontResult gFront;

// Whether the rear is not measured again but takes the front's result.
bool RefersToFront(const CDCInfo& p, int rear) {
    return rear && p.nCSTerminateState == 0 && p.DoCropReferFront;
}

int* CornerX(CDCInfo* p, int i) {
    int* px[4] = {&p->nBorderPos_T_X, &p->nBorderPos_L_X, &p->nBorderPos_R_X, &p->nBorderPos_B_X};
    return px[i];
}
int* CornerY(CDCInfo* p, int i) {
    int* py[4] = {&p->nBorderPos_T_Y, &p->nBorderPos_L_Y, &p->nBorderPos_R_Y, &p->nBorderPos_B_Y};
    return py[i];
}

// The rear referring to the front: with a sheet the front's source-pixel corners mirrored across the
// source width (its left from the front's right), gap, request and failure the front's; without one its
// own corners scaled. Then the widening by E sampled pixels along the skew, in source pixels.
void TakeFrontResult(CDCInfo* p, int sheet, int E, int srcW, double angle, int* request) {
    int& failed = p->IsFailedB;
    if (sheet) {
        const int from[4] = {0, 2, 1, 3};
        for (int i = 0; i < 4; ++i) {
            *CornerX(p, i) = srcW - gFront.x[from[i]];
            *CornerY(p, i) = gFront.y[from[i]];
        }
        p->dTopOffset = gFront.gap;
        *request = gFront.request;
        failed = gFront.failed;
    } else {
        for (int i = 0; i < 4; ++i) {
            *CornerX(p, i) = Round(*CornerX(p, i) * p->fSampleScaleX);
            *CornerY(p, i) = Round((*CornerY(p, i) - p->nSmpTopExLines) * p->fSampleScaleY);
        }
        *request = 0;
    }
    if (E <= 0) return;
    const double th = angle * -0.01745329, sx = std::sin(th) * p->fSampleScaleX,
                 cx = std::cos(th) * p->fSampleScaleX;
    const int es = Round(E * sx), ec = Round(E * cx);
    p->nBorderPos_T_Y -= ec, p->nBorderPos_T_X += es;
    p->nBorderPos_L_X -= ec, p->nBorderPos_L_Y -= es;
    p->nBorderPos_R_X += ec, p->nBorderPos_R_Y += es;
    p->nBorderPos_B_X -= es, p->nBorderPos_B_Y += ec;
    p->dTopOffset -= ec / (double(p->SampleResolution) * p->fSampleScaleX);
}

// A luminance step across two sampled pixels that marks an edge inside the sheet.
constexpr int kEdgeStep = 36;

// The document inside the sheet: luminance edges projected on the sheet's axes, inside the band
// below the pattern and away from the sheet's own sides.
class InnerDocument {
  public:
    // The band is bounded in the sheet's frame (sheetAngle), the edges projected on the document's.
    InnerDocument(CDCInfo* p, double sheetAngle, double angle)
        : p_(p), g_(sheetAngle), f_(angle), need_(std::max(3, Round(0.3 * double(p->SampleResolution)))) {}

    // The document's box in its frame from the band u0, u1, v0, v1 of the sheet's: its u0, u1, v0, v1;
    // false when no edge run is strong enough.
    bool Find(double u0, double u1, double v0, double v1, double box[4], bool longLines = false) const {
        const int W = int(p_->SampleWidth), H = int(p_->SampleHeight);
        // The band's corners in the document's frame bound the bins.
        double pu0 = u0, pu1 = u1, pv0 = v0, pv1 = v1;
        if (g_.s != f_.s) {
            pu0 = pv0 = 1e18, pu1 = pv1 = -1e18;
            for (const double cu : {u0, u1})
                for (const double cv : {v0, v1}) {
                    const double x = g_.x(cu, cv), y = g_.y(cu, cv);
                    pu0 = std::min(pu0, f_.u(x, y)), pu1 = std::max(pu1, f_.u(x, y));
                    pv0 = std::min(pv0, f_.v(x, y)), pv1 = std::max(pv1, f_.v(x, y));
                }
        }
        const int nu = int(pu1 - pu0) + 1, nv = int(pv1 - pv0) + 1;
        if (u1 - u0 < 1 || v1 - v0 < 1) return false;
        std::vector<int> col(size_t(nu), 0), row(size_t(nv), 0);
        std::vector<double> colAt(size_t(nu), 0), rowAt(size_t(nv), 0);
        const int64_t ls = p_->SampleWidthStep;
        for (int y = 1; y + 1 < H; ++y) {
            const uint8_t* l = p_->pSmpImageLum + int64_t(y) * ls;
            for (int x = 1; x + 1 < W; ++x) {
                const int gx = std::abs(int(l[x + 1]) - int(l[x - 1])),
                          gy = std::abs(int(l[x + ls]) - int(l[x - ls]));
                if (std::max(gx, gy) < kEdgeStep) continue;
                const double su = g_.u(x, y), sv = g_.v(x, y);
                if (su < u0 || su > u1 || sv < v0 || sv > v1) continue;
                const double u = f_.u(x, y) - pu0, v = f_.v(x, y) - pv0;
                ++col[size_t(u)];
                ++row[size_t(v)];
                colAt[size_t(u)] += u;
                rowAt[size_t(v)] += v;
            }
        }
        u0 = pu0, v0 = pv0;
        // Each edge at the centre of its first run of strong bins, from the outside in.
        const double left = Edge(col, colAt, nv, +1, longLines), right = Edge(col, colAt, nv, -1, longLines);
        const double top = Edge(row, rowAt, nu, +1, longLines), bottom = Edge(row, rowAt, nu, -1, longLines);
        if (left < 0 || right <= left || top < 0 || bottom <= top) return false;
        box[0] = u0 + left;
        box[1] = u0 + right;
        box[2] = v0 + top;
        box[3] = v0 + bottom;
        return true;
    }
    // The mean position of the steps in the first run of bins holding at least 0.3 in of edge, searched
    // from the start (step +1) or the end (-1); a line across (almost) the whole band is the sheet's own
    // unless longLines.
    // A step between two pixel centres is the border between the pixels: half a pixel on in the frame
    // whose pixel k covers [k, k + 1), as the corners are read. -1 when there is none.
    double Edge(const std::vector<int>& bins, const std::vector<double>& at, int across, int step,
                bool longLines) const {
        const int n = int(bins.size());
        auto strong = [&](int i) {
            return bins[size_t(i)] >= need_ && (longLines || bins[size_t(i)] < across * 9 / 10);
        };
        int i = step > 0 ? 0 : n - 1;
        while (i >= 0 && i < n && !strong(i)) i += step;
        if (i < 0 || i >= n) return -1;
        double sum = 0, weight = 0;
        for (; i >= 0 && i < n && strong(i); i += step) {
            sum += at[size_t(i)];
            weight += bins[size_t(i)];
        }
        return sum / weight + 0.5;
    }
    // Luminance at quantile q (0 to 1) of the sampled pixels whose frame position lies in the box u0, u1,
    // v0, v1; -1 when none does.
    int Quantile(const double box[4], double q) const {
        const int W = int(p_->SampleWidth), H = int(p_->SampleHeight);
        int64_t hist[256] = {0}, n = 0;
        for (int y = 0; y < H; ++y) {
            const uint8_t* l = p_->pSmpImageLum + int64_t(y) * p_->SampleWidthStep;
            for (int x = 0; x < W; ++x) {
                const double u = f_.u(x, y), v = f_.v(x, y);
                if (u < box[0] || u > box[1] || v < box[2] || v > box[3]) continue;
                ++hist[l[x]];
                ++n;
            }
        }
        if (n == 0) return -1;
        int64_t seen = 0;
        for (int k = 0; k < 256; ++k)
            if ((seen += hist[k]) > int64_t(q * double(n))) return k;
        return 255;
    }
    // The position across the document's frame of pixel (x, y).
    double Across(double x, double y) const { return f_.u(x, y); }
    // Corners T, L, R, B on the box's top, left, right and bottom edges.
    void Place(const double box[4], Corners* k) const {
        const double um = (box[0] + box[1]) / 2, vm = (box[2] + box[3]) / 2;
        const double pts[4][2] = {{um, box[2]}, {box[0], vm}, {box[1], vm}, {um, box[3]}};
        for (int i = 0; i < 4; ++i) {
            k->x[i] = f_.x(pts[i][0], pts[i][1]);
            k->y[i] = f_.y(pts[i][0], pts[i][1]);
        }
    }

  private:
    CDCInfo* p_;
    Frame g_, f_;
    int need_;
};

// On a clear sheet the outline is the document's own border, and a document against the header has its
// top on the pattern's foot: the inset search leaves both out and its first edge from the outside is then
// a text line or rule inside the paper. Searched again from just outside the outline (the top from the
// foot), a side whose extra strip reads like the document's paper (median within 30 levels of the box's
// 90th percentile) takes the outer edge; the strip between a document and an opaque sheet's edge or the
// header is the sheet's body. A side that is not cropped (cropped[0] left, [1] right) takes the outer edge
// whatever lies between. False when no outer edge is found.
bool ReachTheOutline(const InnerDocument& doc, double u0, double u1, double v0, double v1, int R,
                     const bool cropped[2], double box[4]) {
    const double out = Round(0.03 * R);
    double wide[4];
    if (!doc.Find(u0 - out, u1 + out, v0 + Round(0.08 * R), v1 + out, wide, true)) return false;
    const int paper = doc.Quantile(box, 0.9);
    const double near = Round(0.02 * R);
    // A document against the header starts at the pattern's foot (v0, its first edge row, the step 1 to 2
    // rows below).
    wide[2] = v0 + Round(0.02 * R);
    for (int side = 0; side < 4; ++side) {
        const bool low = side % 2 == 0;  // u0 or v0: the outer edge lies below the inner one
        // The same edge, measured whole, or the outline's side.
        if (std::abs(wide[side] - box[side]) <= near || (side < 2 && !cropped[side])) {
            box[side] = wide[side];
            continue;
        }
        if (low ? wide[side] > box[side] : wide[side] < box[side]) continue;
        double strip[4] = {box[0], box[1], box[2], box[3]};
        strip[side ^ 1] = box[side] + (low ? -1 : 1);
        strip[side] = wide[side] + (low ? 1 : -1);
        const int median = doc.Quantile(strip, 0.5);
        if (median >= 0 && median >= paper - 30) box[side] = wide[side];
    }
    return true;
}

// Corner i moved by du across and dv down the sheet (sampled pixels).
void Move(const Frame& f, Corners* k, int i, double du, double dv) {
    const double u = f.u(k->x[i], k->y[i]) + du, v = f.v(k->x[i], k->y[i]) + dv;
    k->x[i] = f.x(u, v);
    k->y[i] = f.y(u, v);
}

// Size check and extra crop along the sheet's axes (positive extra crop grows the document); a too small
// document goes back to its corners at entry. 1, or 2 too small.
int SizeAndExtraCrop(const CDCInfo& p, const Frame& f, int sheet, const Corners& entry, Corners* k,
                     int* failed) {
    const int R = int(p.SampleResolution);
    const float tLR = sheet ? 1.0f : 0.8f, tTB = sheet ? 0.9f : 0.8f;
    const double eT = p.ExtraCropT * R, eB = p.ExtraCropB * R, eL = p.ExtraCropL * R, eR = p.ExtraCropR * R;
    const double hgt = f.v(k->x[3], k->y[3]) - f.v(k->x[0], k->y[0]);
    const double wid = f.u(k->x[2], k->y[2]) - f.u(k->x[1], k->y[1]);
    const bool tbSmall = hgt < int(tTB * R), lrSmall = wid < int(tLR * R);
    if (!tbSmall && hgt + eT + eB >= int(tTB * R)) {
        Move(f, k, 0, 0, -eT);
        Move(f, k, 3, 0, eB);
    }
    if (!lrSmall && wid + eL + eR >= int(tLR * R)) {
        Move(f, k, 1, -eL, 0);
        Move(f, k, 2, eR, 0);
    }
    if (tbSmall || lrSmall) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Warning!! Too small document.\n", LM_HERE);
        *failed = 1;
        *k = entry;
        return 2;
    }
    *failed = 0;
    return 1;
}

// The carrier sheet's own edges cleared from an edge map: lines along the skew in 12-bit fixed point.
class SheetEdgeRemoval {
  public:
    SheetEdgeRemoval(double angle, const uint8_t* lum, uint8_t* edge, int W, int H, int lumStride,
                     int edgeStride, int dpi)
        : lum_(lum),
          edge_(edge),
          W_(W),
          H_(H),
          ls_(lumStride),
          es_(edgeStride),
          rising_(angle > 0),
          D_(Round(std::tan(angle * -0.01745329) * 4096)),
          F_(Round(0.04 * dpi)),
          s008_(Round(0.08 * dpi)),
          s02_(Round(0.2 * dpi)) {}

    // Everything above the line through (T_X, T_Y + F).
    void Top(int tx, int ty) const {
        const int ya = ty + F_;
        ClearRows(0, std::min(Y(tx, ya, 0), Y(tx, ya, W_ - 1)) + 1);
        AlongTheLine(tx, ya, rising_);
    }
    // Everything below the line through (B_X, B_Y - F).
    void Bottom(int bx, int by) const {
        const int ya = by - F_;
        ClearRows(std::max(Y(bx, ya, 0), Y(bx, ya, W_ - 1)) - 1, H_);
        AlongTheLine(bx, ya, !rising_);
    }
    // Everything left of the line along the sheet's side through column k of row ky, or right of it.
    void Side(bool right, int k, int ky, int level, int threshold, bool check) const {
        for (int j = 0; j < H_; ++j) {
            const int limit = k - Shift(j - ky);
            uint8_t* row = edge_ + int64_t(j) * es_;
            const int a = right ? std::max(limit, 0) : 0, b = right ? W_ - 1 : std::min(limit, W_ - 1);
            for (int x = a; x <= b; ++x) row[x] = 0;
            if (!check) continue;
            const int c = right ? W_ / 2 : std::max(limit + 1, 0),
                      d = right ? std::min(limit, W_) - 1 : W_ / 2 - 1;
            const uint8_t* l = lum_ + int64_t(j) * ls_;
            for (int x = c; x <= d; ++x)
                if ((row[x] & 0x30) && std::abs(int(l[x]) - level) < threshold) row[x] &= uint8_t(~0x30);
        }
    }
    // The side's column at the row of its corner: the corner, or the mark's side line when that lies
    // further in; moved in (cropped) or out.
    int SideColumn(bool right, int cx, int cy, int mx, int my, bool cropped) const {
        const int mark = mx - Shift(cy - my);
        const int k = right ? std::min(cx, mark) : std::max(cx, mark);
        const int in = cropped ? s008_ : -s02_;
        return right ? k - in : k + in;
    }

  private:
    int Shift(int dy) const { return int((int64_t(dy) * D_ + 2048) >> 12); }
    int Y(int xa, int ya, int x) const { return ya + Shift(x - xa); }
    void ClearRows(int from, int to) const {
        for (int y = std::max(from, 0); y < std::min(to, H_); ++y)
            std::fill_n(edge_ + int64_t(y) * es_, W_, uint8_t(0));
    }
    // Row y(x) of each column from both ends inward, cleared on the side where the line lies beyond the
    // row: from the row's start to x (toStart), else from x to the row's end.
    void AlongTheLine(int xa, int ya, bool toStart) const {
        for (int x = 0; x < (W_ + 1) / 2; ++x)
            for (const int c : {x, W_ - 1 - x}) {
                const int y = Y(xa, ya, c);
                if (y < 0 || y >= H_) continue;
                uint8_t* row = edge_ + int64_t(y) * es_;
                if (toStart)
                    std::fill(row, row + c + 1, uint8_t(0));
                else
                    std::fill(row + c, row + W_, uint8_t(0));
            }
    }
    const uint8_t* lum_;
    uint8_t* edge_;
    int W_, H_, ls_, es_;
    bool rising_;  // a positive angle: the line climbs to the right
    int D_, F_, s008_, s02_;
};

// Mean luminance of `count` pixels from x0 in direction dir over rows y0 .. y0 + 4 inside the image; -1
// when none lies inside.
int StripMean(const CDCInfo& p, int x0, int y0, int dir, int count) {
    const int W = int(p.SampleWidth), H = int(p.SampleHeight);
    int64_t sum = 0, n = 0;
    for (int y = std::max(y0, 0); y <= y0 + 4 && y < H; ++y) {
        const uint8_t* l = p.pSmpImageLum + int64_t(y) * p.SampleWidthStep;
        for (int i = 0; i < count; ++i) {
            const int x = x0 + dir * i;
            if (x < 0 || x >= W) continue;
            sum += l[x];
            ++n;
        }
    }
    return n > 0 ? int(sum / n) : -1;
}

}  // namespace

void cdcsCheckCSBackground(const CDCInfo* p, int enable, int level, int threshold, int* doLeft, int* doRight,
                           int* doLeftOut, int* doRightOut, int offset, int count) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (enable && p != nullptr && p->pSmpImageLum != nullptr) {
        auto differs = [&](int mean) { return mean >= 0 && std::abs(mean - level) >= threshold; };
        const struct {
            int *in, *out, x, y, dir;
        } sides[2] = {{doLeft, doLeftOut, p->nBorderPos_L_X, p->nBorderPos_L_Y, +1},
                      {doRight, doRightOut, p->nBorderPos_R_X, p->nBorderPos_R_Y, -1}};
        for (const auto& s : sides) {
            if (s.in == nullptr || !*s.in) continue;
            const bool inside = differs(StripMean(*p, s.x + s.dir * offset, s.y, s.dir, count));
            const bool outside = differs(StripMean(*p, s.x - s.dir * offset, s.y, -s.dir, count));
            if (inside) *s.in = 0;
            if (outside && s.out != nullptr) *s.out = 0;
        }
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s Out\n", LM_HERE);
}

void cdcsCSRemoveEdge(double angle, const uint8_t* lum, uint8_t* edge, int W, int H, int lumStride,
                      int edgeStride, int dpi, int doLeft, int doRight, int doBottom, const int* cx,
                      const int* cy, int m1x, int m1y, int m2x, int m2y, int check, int level,
                      int threshold) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In\n", LM_HERE);
    const SheetEdgeRemoval r(angle, lum, edge, W, H, lumStride, edgeStride, dpi);
    r.Top(cx[0], cy[0]);
    r.Side(false, r.SideColumn(false, cx[1], cy[1], m1x, m1y, doLeft != 0), cy[1], level, threshold,
           check != 0);
    r.Side(true, r.SideColumn(true, cx[2], cy[2], m2x, m2y, doRight != 0), cy[2], level, threshold,
           check != 0);
    if (doBottom) r.Bottom(cx[3], cy[3]);
    MDBG(0x80000005, "", "", "[%s:%d] %s Out\n", LM_HERE);
}

void cdcsResetCSCrop() {
    gFront = FrontResult{};
    gFine.valid = false;
}

namespace {

// cdcsCSCropDeskew's steps on the analysis record of the selected instance: corners in sampled pixels
// (dpi_s R), lengths in inches, the skew angle in degrees; the sheet's axes as the frame (u across, v down).
class InsideSheetCrop {
  public:
    struct Args {
        int rear, duplex, a5;
        double ptn;
        int type, black, notTop;
        int mark[4];  // CSLeftX, CSLeftY, CSRightX, CSRightY
        int shiftX;   // CSRearShiftX
    };
    explicit InsideSheetCrop(const Args& a)
        : a_(a),
          p_(cdcGetCDCInfo()),
          bg_(cdcGetBackgroundInfo()),
          failed_(a.rear ? p_->IsFailedB : p_->IsFailedA),
          angle_(a.rear ? p_->dSkewAngleB : p_->dSkewAngleA),
          R_(int(p_->SampleResolution)),
          f_(angle_) {
        entry_.Read(*p_);
    }

    int Run(double* margin) {
        if (!EarlyEnd() && Band()) {
            CropDecisions();
            if (AngleAgain() && Find()) {
                Shadows();
                Place();
            }
        }
        return End(margin);
    }

  private:
    // Step 4: a rear that takes the front's result, a black sheet on a dark backing (kept as the engine
    // found it), no edge map.
    bool EarlyEnd() {
        const int found = a_.rear ? bg_->DoGetBackgroundB : bg_->DoGetBackgroundA;
        const int level = a_.rear ? bg_->BackgroundValB : bg_->BackgroundValA;
        if (RefersToFront(*p_, a_.rear)) {
            margin_ = gFront.margin;
            failed_ = gFront.failed;
            return true;
        }
        if (a_.black && !(a_.type & 0x20) && found && level <= 24) return true;
        if (p_->pEdgeOrigin == nullptr || p_->pEdge == nullptr || R_ < 1) {
            MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - No CDCInfo.pEdge.\n", LM_HERE);
            return Fail(-6);
        }
        return false;
    }
    // Steps 2 and 6: the band below the pattern and the document's length in it: 4.07 in for the T6
    // class, else 12.59, or 6.2 when the sheet ends near 6.2 in below the pattern and the image shows less
    // than 4 in below that line (always 6.2 when it ends before; with the A5 option within 0.2 in of it).
    bool Band() {
        su0_ = f_.u(entry_.x[1], entry_.y[1]), su1_ = f_.u(entry_.x[2], entry_.y[2]);
        sv1_ = f_.v(entry_.x[3], entry_.y[3]);
        top_ = f_.v(entry_.x[0], entry_.y[0]) + Round(R_ * a_.ptn);
        if (sv1_ - top_ < int(1.2f * R_)) return TooSmall();
        const double Lmax = (a_.type & 0x20) && !(a_.type & 0xB) ? 4.07 : 12.59;
        double L = Lmax;
        const double v62 = top_ + Round(6.2 * R_), s02 = Round(0.2 * R_);
        const double y62 = f_.y(f_.u(entry_.x[3], entry_.y[3]), v62);
        if (Lmax > 6.2 && double(p_->SampleHeight - y62) / R_ < 4) {
            if (sv1_ < v62 - s02)
                L = 6.2;
            else if (sv1_ < v62 + s02 && a_.a5)
                L = 6.2;
        }
        bottom_ = std::min(sv1_, top_ + Round(L * R_));
        lower_ = top_ + Round(L * R_) - Round(0.2 * R_);
        return true;
    }
    // Step 14 (found by the document's luminance steps, not by the engine's searches: see the README):
    // the box inside the band 0.08 in in from the sheet's sides, then reaching the outline on a clear
    // sheet.
    bool Find() {
        const double inset = Round(0.08 * R_);
        // The engine's sides lie the configured shadows outside the sheet's.
        const double inL = inset + int(R_ * p_->ShadowL), inR = inset + int(R_ * p_->ShadowR);
        if (!doc_.Find(su0_ + inL, su1_ - inR, top_ + inset, bottom_ - inset, box_) ||
            box_[3] - box_[2] < 0.25 * R_)
            return TooSmall();
        // A side not cropped (step 8) is the outline's, or the engine's unadjusted corner (step 3) when
        // no outer edge is found.
        if (!ReachTheOutline(doc_, su0_, su1_, top_, bottom_, R_, crop_, box_)) {
            if (!crop_[0]) box_[0] = doc_.Across(p_->nSideStageBorderPos_L_X, entry_.y[1]);
            if (!crop_[1]) box_[1] = doc_.Across(p_->nSideStageBorderPos_R_X, entry_.y[2]);
        }
        return true;
    }
    // Step 8: the pattern's end marks (mirrored across the image with CSRearShiftX on a duplex rear):
    // the left is cropped when its corner lies left of the line along the sheet's side through the point
    // 0.5 in inside mark 1 along the top edge, the right likewise at mark 2; a side not cropped stays at
    // the outline.
    void CropDecisions() {
        const int W = int(p_->SampleWidth);
        const int* m = a_.mark;
        if (a_.rear && a_.duplex) {
            m1_[0] = a_.shiftX - m[2] + W, m1_[1] = m[3];
            m2_[0] = a_.shiftX - m[0] + W, m2_[1] = m[1];
        } else {
            m1_[0] = m[0], m1_[1] = m[1], m2_[0] = m[2], m2_[1] = m[3];
        }
        const double c = f_.c, s = f_.s, tan = s / c;
        const int s05 = Round(0.5 * R_), dc = Round(s05 * c), ds = Round(s05 * s);
        // The side corners' x from the engine's unadjusted values (step 3).
        const int lx = p_->nSideStageBorderPos_L_X, ly = int(entry_.y[1]), rx = p_->nSideStageBorderPos_R_X,
                  ry = int(entry_.y[2]);
        crop_[0] = lx < m1_[0] + dc - Round((ly - ds - m1_[1]) * tan);
        crop_[1] = rx >= m2_[0] - dc - Round((ry - (m2_[1] - ds)) * tan);
    }
    // Steps 12 and 13 with IsNotTopAlignedDoc: the sheet's own edges removed from the edge map (the top
    // below the pattern, the sides at the sheet or its marks, the foot when the sheet reaches past the
    // band's lower line), the skew measured again on what is left, and the map restored. The document is then
    // measured in the frame of that angle, which becomes the side's. False on a failing step.
    bool AngleAgain() {
        // Step 2: a black sheet of a type without 0x20 measures the angle again too.
        if (!a_.notTop && !(a_.black && !(a_.type & 0x20))) return true;
        const size_t n = size_t(p_->EdgeBufferSize);
        CdcBlock<uint8_t> backup(n, "pEdgeBackup");
        if (backup.p == nullptr) {
            MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
                 unsigned(n));
            Fail(-9);
            return false;
        }
        std::copy_n(p_->pEdge, n, backup.p);
        for (size_t i = 0; i < n; ++i) p_->pEdge[i] &= 0xF0;
        int cx[4], cy[4];
        for (int i = 0; i < 4; ++i) cx[i] = int(entry_.x[i]), cy[i] = int(entry_.y[i]);
        const int ptn = Round(R_ * a_.ptn);
        cx[0] -= Round(ptn * f_.s), cy[0] += Round(ptn * f_.c);
        // A sheet reaching past the band's lower line (0.2 in short of its end) has its foot there (step 9).
        const int doBottom = sv1_ >= lower_;
        if (doBottom) {
            const double u = f_.u(entry_.x[3], entry_.y[3]);
            cx[3] = int(std::lround(f_.x(u, lower_))), cy[3] = int(std::lround(f_.y(u, lower_)));
        }
        const int W = int(p_->SampleWidth), H = int(p_->SampleHeight);
        cdcsCSRemoveEdge(angle_, p_->pSmpImageLum, p_->pEdgeOrigin, W, H, int(p_->SampleWidthStep),
                         int(p_->EdgeWidthStep), R_, crop_[0], crop_[1], doBottom, cx, cy, m1_[0], m1_[1],
                         m2_[0], m2_[1], 0, 0, 0);
        MDBG_IMG(0x80000005, p_->pEdgeOrigin, W, H, long(p_->EdgeWidthStep), 2, R_, R_,
                 "LMCDC_CDCS_edge.tif");
        const bool tall = double(p_->nDocPos_Bottom - p_->nDocPos_Top) / R_ >= 6.0;
        const int limit = tall ? int(R_ * 1.44f) : int(R_ * 0.96f);
        double a = 0;
        const int r = cdcGetSkewedAngle(0x40, p_, int(R_ * 0.05), &a, 2, 3, 0.1f, limit);
        std::copy_n(backup.p, n, p_->pEdge);
        if (r < 0) {
            Fail(r);
            return false;
        }
        if (r == 1) {
            angle_ = a;
            f_ = Frame(a);
            doc_ = InnerDocument(p_, sheetAngle_, a);
            turned_ = true;
        }
        return true;
    }
    // Step 16.1 and the shadow terms of 16.3: with KeepShadow the configured shadows (Shadow top, left,
    // right, bottom, inches; whole sampled pixels) are kept outside the borders found, a side's also when
    // the sheet's side lies within 4 pixels of the image's edge (no shadow is measured here).
    void Shadows() {
        const bool keep = p_->DoKeepShadow != 0;
        const int W = int(p_->SampleWidth);
        const bool atLeft = entry_.x[1]<4, atRight = entry_.x[2]> W - 1 - 4;
        if (keep) box_[2] -= int(R_ * p_->ShadowT), box_[3] += int(R_ * p_->ShadowB);
        if (keep || atLeft) box_[0] -= int(R_ * p_->ShadowL);
        if (keep || atRight) box_[1] += int(R_ * p_->ShadowR);
    }
    void Place() {
        Corners k;
        doc_.Place(box_, &k);
        k.Write(p_);
        gFine = {true, a_.rear, k};
        margin_ = std::max(0.0, (sv1_ - box_[3]) / R_);
    }
    // Step 17: the corners at entry unless the document was found; the margin kept for a rear that refers
    // to the front.
    int End(double* margin) {
        if (result_ != 1) entry_.Write(p_);
        if (result_ == 1 && turned_) (a_.rear ? p_->dSkewAngleB : p_->dSkewAngleA) = angle_;
        *margin = margin_;
        if (!a_.rear && p_->DoCropReferFront) gFront.margin = margin_;
        MDBG(0x80000005, "", "", "[%s:%d] %s Out: Cropping-Info->nBorderPos_T_X=%d\n", LM_HERE,
             p_->nBorderPos_T_X);
        MDBG(0x80000005, "", "", "[%s:%d] %s Out: Cropping-Info->nBorderPos_T_Y=%d\n", LM_HERE,
             p_->nBorderPos_T_Y);
        MDBG(0x80000005, "", "", "[%s:%d] %s Out: Cropping-Info->nBorderPos_B_Y=%d\n", LM_HERE,
             p_->nBorderPos_B_Y);
        MDBG(0x80000004, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result_);
        return result_;
    }
    bool TooSmall() {
        MDBG(0x80000001, "", "", "[%s:%d] %s Warning!! Too small document.\n", LM_HERE);
        Fail(2);
        return false;
    }
    bool Fail(int r) {
        failed_ = 1;
        result_ = r;
        return true;
    }

    Args a_;
    CDCInfo* p_;
    const CDCBackgroundInfo* bg_;
    int& failed_;
    double angle_;
    int R_;
    Frame f_;
    const double sheetAngle_ = angle_;
    InnerDocument doc_{p_, angle_, angle_};
    Corners entry_;
    bool crop_[2] = {true, true}, turned_ = false;
    int m1_[2] = {0, 0}, m2_[2] = {0, 0};
    int result_ = 1;
    double margin_ = 0, su0_ = 0, su1_ = 0, sv1_ = 0, top_ = 0, bottom_ = 0, lower_ = 0,
           box_[4] = {0, 0, 0, 0};
};

}  // namespace

int cdcsCSCropDeskew(double* pMargin, int rear, int duplex, int a5, double, double ptn, int, int type,
                     int black, int notTop, int leftX, int leftY, int rightX, int rightY, int shiftX) {
    MDBG(0x80000004, "", "", "[%s:%d] %s In\n", LM_HERE);
    gFine.valid = false;
    return InsideSheetCrop(
               {rear, duplex, a5, ptn, type, black, notTop, {leftX, leftY, rightX, rightY}, shiftX})
        .Run(pMargin);
}

int cdcsSetCSParameters(double sideMargin, int rear, int sheet, int, int merge, int erodeMode,
                        const int* pShadowOff, int srcW, int srcH, int* pRequest) {
    MDBG(0x80000004, "", "", "[%s:%d] %s In\n", LM_HERE);
    CDCInfo* p = cdcGetCDCInfo();
    const int R = int(p->SampleResolution);
    const int E = merge ? int(R * sideMargin) : 0;
    const double angle = rear ? p->dSkewAngleB : p->dSkewAngleA;
    const Frame f(angle);
    int& failed = rear ? p->IsFailedB : p->IsFailedA;
    if (RefersToFront(*p, rear)) {
        gFine.valid = false;
        int request = 0;
        TakeFrontResult(p, sheet, E, srcW, angle, &request);
        *pRequest = request;
        MDBG(0x80000005, "", "", "[%s:%d] %s Out: nRequestHeight=%d\n", LM_HERE, request);
        MDBG(0x80000004, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, 1);
        return 1;
    }
    Corners k, entry;
    k.Read(*p);
    if (gFine.valid && gFine.rear == rear) k = gFine.at;
    gFine.valid = false;
    entry = k;
    int result = 1;
    // Dark bands inside the borders (sampled pixels), cut straight off the corners.
    bool cutFailed = false;
    if (erodeMode == 3 || erodeMode == 4) {
        MDBG(0x80000004, "", "", "[%s:%d] %s cdcCutDarkBorder\n", LM_HERE);
        int cut[4] = {0, 0, 0, 0};
        const double gap = p->dTopOffset;
        const int r = cdcCutDarkBorder(erodeMode == 4, p, pShadowOff, cut, 12, angle);
        if (r >= 1) {
            k.y[0] += cut[0];
            k.x[1] += cut[1];
            k.x[2] -= cut[2];
            k.y[3] -= cut[3];
        } else {
            failed = 1;
            p->dTopOffset = gap;
            cutFailed = true;
            result = r;
        }
    }
    if (!cutFailed) result = SizeAndExtraCrop(*p, f, sheet, entry, &k, &failed);
    Corners plain = k;
    if (E > 0) {
        Move(f, &k, 0, 0, -E);
        Move(f, &k, 1, -E, 0);
        Move(f, &k, 2, E, 0);
        Move(f, &k, 3, 0, E);
    }
    for (Corners* c : {&k, &plain})
        for (int i = 0; i < 4; ++i) {
            c->x[i] = c->x[i] * p->fSampleScaleX;
            c->y[i] = (c->y[i] - double(p->nSmpTopExLines)) * p->fSampleScaleY;
        }
    if (sheet)
        WriteInside(k, f, p);
    else
        k.Write(p);
    int request = 0;
    if (!failed) cdcFindBottomCorner(p, &request, srcW, srcH, angle);
    *pRequest = request;
    if (!rear && p->DoCropReferFront) {
        for (int i = 0; i < 4; ++i)
            gFront.x[i] = int(std::lround(plain.x[i])), gFront.y[i] = int(std::lround(plain.y[i]));
        gFront.gap = p->dTopOffset;
        gFront.request = request;
        gFront.failed = failed;
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s Out: Deskewing-Angle=%f\n", LM_HERE, angle);
    MDBG(0x80000005, "", "", "[%s:%d] %s Out: nRequestHeight=%d\n", LM_HERE, request);
    MDBG(0x80000004, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}
