// Carrier-sheet type recognition on engine instance 1's sampled luminance image and edge map (pixels at
// the sampled resolution R dpi): the header edge line fixes the header's top and scale, two rows of
// 1/8-inch cells (1/4096-pixel fixed-point steps along the skew) are matched against the type templates;
// T3T4 finds a dark sample bar by column projection. Angles in degrees, lengths in inches.
#include "carriersheet/CDCSRecognition.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewCont.h"

// Finds out which carrier sheet lies on a scanned side and where its header starts and ends. A
// template recogniser reads the engine's shared info into a Geometry, looks for the header's edge
// line, takes a brightness threshold from a band in the header, turns two rows into light and dark
// cells and slides its template over them. Pass 0 expects the line below the top border; pass 1,
// run on request, takes it as the header's top. T3T4 looks for a long dark bar instead. A hit
// moves the shared top border, which later calls read.
const char* const cdcsTemplateT5First =
    "0-0---+---0----0------------+---------------------+--------------0-0";
const char* const cdcsTemplateT5Second =
    "0-----0-----0++-0+++-----------------------------------------0-----0";
const char* const cdcsTemplateT12First =
    "------+----------------------+----------------------+--------00+++++";
const char* const cdcsTemplateT12Second =
    "------------------------------------------------------------0+00----";
// Both T6 rows have 24 cells with 3 and 2 neutral ones, so a perfect match correlates to 43; the
// recogniser asks for 35.
const char* const cdcsTemplateT6First = "-----+---------0+++0+++0";
const char* const cdcsTemplateT6Second = "---------------0+++++++0";

namespace {

// Degrees to radians with the sign turned, so a positive skew angle gives a negative sine and
// slope.
constexpr double kDeg = -0.01745329;

// Rounds to the nearest integer for values from zero up. The cast cuts towards zero, so a negative
// value such as -2.7 gives -2.
int R5(double v) {
    return static_cast<int>(v + 0.5);
}

// A template cell that should be light and is scored on its own; weight 2 counts double in Score.
struct Mark {
    int cell, row, weight;
};

// What distinguishes one template recogniser from another.
struct Kind {
    const char* name;
    int type;  // 32, 17 or the T1T2 type
    const char* first;
    const char* second;
    // Number of template cells; both strings are indexed up to N - 1, so neither may be shorter.
    int N;
    // edgeK times the resolution is the edge pixel count a header line must exceed. The others are
    // depths in inches below the header's top: the brightness band, then the two cell rows.
    double edgeK, boxDepth, d1, d2;
    int thrAdd;
    bool meanLimit;
    bool pairAround;  // x-1, x+1 (else x, x+1)
    bool strictLeft;  // column range 0 < x (else 0 <= x)
    // Limits on the light cells and transitions of both rows together; outside them no template
    // position is tried.
    int lightMin, lightMax, transMax;
    // A position is accepted when its mark score exceeds a and it beats the best correlation, or
    // when the score exceeds b and the correlation is at most g below the best.
    int a, b, g;
    int finalCorr;
    bool finalAbove;  // corr > final - 2u (else corr >= final)
    // Inches added to the right end of the template to get the reported right corner; negative for
    // T6.
    double delta;
    bool refine;
    // The invert value reported for an unmirrored match; a mirrored one reports the opposite.
    int invertStored;
    int spare;  // cells per row beyond the nominal count
    const Mark* marks;
    int nMarks;
    bool t6;
};

const Mark kT5Marks[] = {{6, 0, 2}, {28, 0, 2}, {50, 0, 2}, {14, 1, 2}, {17, 1, 1}, {18, 1, 1}, {19, 1, 1}};
const Mark kT12Marks[] = {{6, 0, 2},  {29, 0, 2}, {52, 0, 2}, {63, 0, 2},
                          {64, 0, 2}, {65, 0, 1}, {66, 0, 1}, {67, 0, 1}};
const Mark kT6Marks[] = {{5, 0, 2}, {17, 0, 2}, {20, 0, 1}, {21, 0, 1}, {22, 0, 2}};

// The initialisers here and in the next two functions are positional, so a field added to or moved
// in Kind has to be matched in all three.
Kind T6Kind() {
    return {"T6",
            32,
            cdcsTemplateT6First,
            cdcsTemplateT6Second,
            24,
            1.4565,
            0.471,
            0.335,
            0.551,
            28,
            false,
            false,
            false,
            6,
            28,
            12,
            7,
            9,
            1,
            35,
            false,
            -0.08700000000000019,
            true,
            0,
            52,
            kT6Marks,
            5,
            true};
}
Kind T5Kind() {
    return {"T5",
            17,
            cdcsTemplateT5First,
            cdcsTemplateT5Second,
            68,
            2,
            0.392,
            0.236,
            0.472,
            24,
            true,
            true,
            true,
            6,
            27,
            15,
            9,
            11,
            6,
            101,
            false,
            0.09299999999999997,
            false,
            1,
            96,
            kT5Marks,
            7,
            false};
}
Kind T12Kind(int type) {
    return {"T1T2",
            type,
            cdcsTemplateT12First,
            cdcsTemplateT12Second,
            68,
            2,
            0.61,
            0.345,
            0.69,
            28,
            true,
            false,
            false,
            6,
            27,
            15,
            7,
            9,
            6,
            101,
            true,
            0.09299999999999997,
            true,
            0,
            96,
            kT12Marks,
            8,
            false};
}

// Light cells count +1, dark ones -1, and 0 makes a cell neutral in the correlation. CellRow uses
// the same values for what it measures.
int Cell(char c) {
    return c == '+' ? 1 : c == '-' ? -1 : 0;
}

// The outputs of one recogniser call; null pointers are skipped.
struct Outputs {
    int *type, *invert, *black, *lx, *ly, *rx, *ry;
    double* ptn;
    void Write(int t, int inv, int blk, int a, int b, int c, int d) const {
        if (type != nullptr) *type = t;
        if (invert != nullptr) *invert = inv;
        if (black != nullptr) *black = blk;
        if (lx != nullptr) *lx = a;
        if (ly != nullptr) *ly = b;
        if (rx != nullptr) *rx = c;
        if (ry != nullptr) *ry = d;
        MDBG(0x80000005, "", "", "[%s:%d] %s CS Recognition - IsCarrierSheet: %d\n", LM_HERE, t);
        MDBG(0x80000005, "", "", "[%s:%d] %s CS Recognition - IsCSInvert: %d\n", LM_HERE, inv);
        MDBG(0x80000005, "", "", "[%s:%d] %s CS Recognition - CSLeftX: %d\n", LM_HERE, a);
        MDBG(0x80000005, "", "", "[%s:%d] %s CS Recognition - CSLeftY: %d\n", LM_HERE, b);
        MDBG(0x80000005, "", "", "[%s:%d] %s CS Recognition - CSRightX: %d\n", LM_HERE, c);
        MDBG(0x80000005, "", "", "[%s:%d] %s CS Recognition - CSRightY: %d\n", LM_HERE, d);
    }
    // Kept apart from Write because the height is also reported when no sheet is recognised.
    void Height(double h) const {
        if (ptn != nullptr) *ptn = h;
        MDBG(0x80000005, "", "", "[%s:%d] %s CS Recognition - CSPtnHeight: %lf\n", LM_HERE, h);
    }
};

// The side's geometry on the sampled images.
struct Geometry {
    const uint8_t* lum;
    const uint8_t* edge;
    int64_t ls, es;
    int W, H, R;
    double s, c, t;
    int p, x0, y0, topY;
    bool failed;
    int bgFound, bgVal;

    explicit Geometry(int rear) {
        CDCInfo* info = cdcGetCDCInfo();
        const CDCBackgroundInfo* bg = cdcGetBackgroundInfo();
        lum = info->pSmpImageLum;
        edge = info->pEdgeOrigin;
        ls = info->SampleWidthStep;
        es = info->EdgeWidthStep;
        W = int(info->SampleWidth);
        H = int(info->SampleHeight);
        R = int(info->SampleResolution);
        const double a = rear ? info->dSkewAngleB : info->dSkewAngleA;
        s = std::sin(a * kDeg);
        c = std::cos(a * kDeg);
        t = s / c;
        x0 = info->nBorderPos_T_X;
        y0 = info->nBorderPos_T_Y;
        // The pivot column, about which the skew is applied; the middle of the image replaces it
        // when it falls outside.
        p = (info->nBorderPos_L_X + info->nBorderPos_R_X) >> 2;
        if (p < 0 || p >= W) p = W >> 1;
        // The top border is known at x0; following the slope from there gives its row at the
        // pivot.
        topY = int((p - x0) * t + 0.5) + y0;
        // Callers test this before using the images: it covers missing buffers, a side marked as
        // failed and sizes too small to sample.
        failed = (rear ? info->IsFailedB : info->IsFailedA) != 0 || lum == nullptr || edge == nullptr ||
                 W < 2 || H < 2 || R < 1;
        bgFound = rear ? bg->DoGetBackgroundB : bg->DoGetBackgroundA;
        bgVal = rear ? bg->BackgroundValB : bg->BackgroundValA;
    }
    // Inverse of the topY step: carries the header's top from the pivot back to x0 and stores it
    // in the shared info, so a Geometry built later starts from the new top.
    void MoveTop(int Y0) const {
        CDCInfo* info = cdcGetCDCInfo();
        info->nBorderPos_T_Y = Y0 + int((x0 - p) * t + 0.5);
        MDBG(0x80000005, "", "", "[%s:%d] %s CS Recognition - New PosY of Top: %d\n", LM_HERE,
             info->nBorderPos_T_Y);
    }
    // Edge pixels along the skewed line through row y at the pivot.
    int EdgeCount(int y, const int* shift) const {
        int k = 0;
        for (int j = 0; j < W; ++j) {
            const int yy = y + shift[j];
            // Columns whose skewed row leaves the image are not counted, so a line near the border
            // needs more edge pixels in the rest.
            if (yy >= 0 && yy < H && edge[yy * es + j] >= 64) ++k;
        }
        return k;
    }
    // The first row in [from, to) whose count exceeds need, or -1.
    int FirstEdgeRow(int from, int to, int need, const int* shift) const {
        for (int y = from; y < to; ++y)
            if (EdgeCount(y, shift) > need) return y;
        return -1;
    }
    // Row offsets in 1/4096 pixel, with 2048 added to round. With slope 0.02, T is 82, and 100
    // columns right of the pivot (8200 + 2048) >> 12 gives 2 rows.
    void Shifts(int* shift) const {
        const int T = int(t * 4096 + 0.5);
        for (int j = 0; j < W; ++j) shift[j] = (j * T - p * T + 2048) >> 12;
    }
};

// One template recogniser's pass.
class TemplatePass {
  public:
    TemplatePass(const Kind& k, int pass, int rear, int duplex, const Outputs& out)
        : k_(k), pass_(pass), rear_(rear), duplex_(duplex), out_(out), g_(rear) {}

    // 1 or -9; *again asks for pass 1.
    int Run(bool* again);

  private:
    bool Band(double depth, double* mean) const;
    void CellRow(double d, int* row, int* light, int* trans) const;
    int Score(const int* rows[2], int o, bool mirrored, int* M) const;
    void Refine(bool mirrored, int* lx, int* ly, int* rx, int* ry) const;

    // Held by reference, so the Kind must outlive the pass.
    const Kind& k_;
    int pass_, rear_, duplex_;
    Outputs out_;
    Geometry g_;
    // Vertical stretch of the header, measured in pass 0 from the distance between top and edge
    // line; it stays 1 when there is no line and in pass 1.
    double sigma_ = 1;
    // Row of the header's top at the pivot, threshold between dark and light, and first template
    // cell compared.
    int Y0_ = 0, tau_ = 0, u_ = 0;
    bool inverted_ = false;
};

// The cell threshold from the band mean: T6 turns to the inverted mode above 95; false when T5 and T1T2
// reach 181 (not recognised).
bool BandThreshold(const Kind& k, int mean, int* tau, bool* inverted) {
    *inverted = k.t6 && mean > 95;
    *tau = *inverted ? 283 - mean : mean + k.thrAdd;
    return !(k.meanLimit && *tau >= 181);
}

// Mean brightness of a patch 0.4 inch wide and 0.08 inch high, D inches below the header's top and
// moved sideways with the skew. Clipping to the image may leave nothing, which returns false with
// *mean untouched.
bool TemplatePass::Band(double D, double* mean) const {
    const int r = R5(0.2 * g_.R);
    const int cx = g_.p - R5(sigma_ * D * g_.s * g_.R);
    const int ry = Y0_ + R5(sigma_ * D * g_.c * g_.R);
    const int xa = std::max(0, cx - r), xb = std::min(g_.W, cx + r);
    const int ya = std::max(0, ry), yb = std::min(g_.H, ry + R5(sigma_ * 0.08 * g_.R));
    if (xa >= xb || ya >= yb) return false;
    int64_t sum = 0;
    for (int y = ya; y < yb; ++y)
        for (int x = xa; x < xb; ++x) sum += g_.lum[y * g_.ls + x];
    *mean = double(sum / (int64_t(xb - xa) * (yb - ya)));
    return true;
}

void TemplatePass::CellRow(double d, int* row, int* light, int* trans) const {
    // Cell pitch in 1/4096 pixel: at 100 dpi without skew a cell is 12.5 pixels, so P is 51200.
    // The fraction is carried along the row instead of piling up as rounding error.
    const int P = int(g_.R * g_.c * 0.125 * 4096 + 0.5);
    const int n = int((int64_t(g_.W) * 4096 + ~int64_t(P)) / P);
    // Starts at the centre of the first cell; the 2048 rounds the later shift by 12.
    int64_t X = P / 2 + 2048 - int64_t(d * sigma_ * g_.s * g_.R * 4096 + 0.5);
    int run = 0, longRun = 0, prev = 0, rowLight = 0;
    const int lo = k_.strictLeft ? 1 : 0;
    for (int m = 0; m < n; ++m, X += P) {
        const int x = int(X >> 12);
        if (x < lo || x >= g_.W - 1) continue;
        const int y = int(g_.c * d * sigma_ * g_.R + 0.5) + Y0_ +
                      int(((int64_t(x) - g_.p) * int(g_.t * 4096 + 0.5) + 2048) >> 12);
        // The second sample lies four rows lower, so rows too close to the bottom are left out.
        if (y < 0 || y >= g_.H - 4) continue;
        const int xa = k_.pairAround ? x - 1 : x, xb = x + 1;
        const uint8_t* r0 = g_.lum + y * g_.ls;
        const uint8_t* r4 = g_.lum + (y + 4) * g_.ls;
        // Each sample averages two pixels, and the lighter of the two rows decides, so a cell is
        // light if either sample is.
        int va = (r0[xa] + r0[xb]) >> 1, vb = (r4[xa] + r4[xb]) >> 1;
        if (inverted_) {
            va = 255 - va;
            vb = 255 - vb;
        }
        const int v = std::max(va, vb);
        if (v > tau_) {
            row[m] = 1;
            ++rowLight;
            ++run;
            // A light cell after one that is not light counts as a transition. At m 0 this reads
            // row[-1], which lies in the guard cells before the row.
            if (row[m - 1] != 1) ++*trans;
        } else {
            // Two neighbouring dark readings more than 20 apart are not trusted as dark: the
            // earlier cell turns neutral, the present one is not written, and the change counts as
            // a transition.
            if (row[m - 1] == -1 && std::abs(v - prev) > 20) {
                row[m - 1] = 0;
                ++*trans;
            } else {
                row[m] = -1;
            }
            if (run > 4) longRun += run;
            run = 0;
        }
        prev = v;
    }
    if (run > 4) longRun += run;
    // Light cells in runs longer than 4 count for at most 8 in total, so a wide bright area does
    // not exceed the light limit by itself: a run of 12 counts as 8.
    if (longRun > 8) rowLight -= longRun - 8;
    *light += rowLight;
}

int TemplatePass::Score(const int* rows[2], int o, bool mirrored, int* M) const {
    const char* tpl[2] = {k_.first, k_.second};
    int corr = 0;
    for (int j = u_; j < k_.N; ++j) {
        // A mirrored template is read from the right: cell 0 lies at o + N and cell N - 1 at o +
        // 1. Positions before the row's start fall in the guard cells.
        const int at = mirrored ? o + k_.N - j : o + j;
        corr += Cell(tpl[0][j]) * rows[0][at] + Cell(tpl[1][j]) * rows[1][at];
    }
    int m = 0;
    for (int i = 0; i < k_.nMarks; ++i) {
        const Mark& mk = k_.marks[i];
        if (mk.cell < u_) continue;
        const int at = mirrored ? o + k_.N - mk.cell : o + mk.cell;
        const int* row = rows[mk.row];
        const int v = row[at];
        // A light neighbour softens a miss, allowing for a print shifted by about one cell: a
        // neutral cell then earns full marks and a dark one still earns 1 instead of losing
        // points.
        const bool nb = row[at - 1] == 1 || row[at + 1] == 1;
        const bool w2 = mk.weight == 2;
        if (v == 1)
            m += w2 ? 2 : 1;
        else if (v == 0)
            m += nb ? (w2 ? 2 : 1) : (w2 ? 1 : 0);
        else
            m += nb ? 1 : (w2 ? -2 : -1);
    }
    *M = m;
    return corr;
}

// Corrects the sideways position by a vertical light-dark edge half an inch below one header end,
// the left one when mirrored, else the right. Without such an edge the corners stay as they are.
void TemplatePass::Refine(bool mirrored, int* lx, int* ly, int* rx, int* ry) const {
    const int ex = mirrored ? *lx : *rx, ey = mirrored ? *ly : *ry;
    const int xE = ex - R5(g_.s * sigma_ * 0.5 * g_.R);
    const int yE = ey + R5(g_.c * sigma_ * 0.5 * g_.R);
    if (yE < 0 || yE >= g_.H) return;
    // At 100 dpi the search goes up to 18 pixels either way and compares windows of 3 pixels.
    const int Q = R5(g_.R * 0.1875), w = R5(g_.R * 0.03);
    if (Q < 1 || w < 1) return;
    const uint8_t* row = g_.lum + yE * g_.ls;
    auto mean = [&](int from) {
        int sum = 0;
        for (int i = 0; i < w; ++i) sum += row[from + i];
        const int v = (sum + (w >> 1)) / w;
        return inverted_ ? 255 - v : v;
    };
    int best = 16, off = 0;
    bool found = false;
    for (int k = 0; k < Q; ++k) {
        for (int sgn = -1; sgn <= 1; sgn += 2) {
            const int q = xE + sgn * k;
            if (q - w < 0 || q + w >= g_.W) continue;
            const int Lm = mean(q - w), Rm = mean(q + 1);
            // The two windows must lie on opposite sides of the threshold and differ by at least
            // 16. On equal contrast the later, more distant position wins.
            if ((Lm > tau_) != (Rm > tau_) && std::abs(Lm - Rm) >= best) {
                best = std::abs(Lm - Rm);
                off = q - xE;
                found = true;
            }
        }
    }
    if (!found) return;
    // Moves the found edge 0.04 inch outwards, left when mirrored and right otherwise; both
    // corners then shift together along the slope.
    off += (mirrored ? -1 : 1) * R5(g_.R * 0.04);
    *lx += off;
    *rx += off;
    *ly += R5(off * g_.t);
    *ry += R5(off * g_.t);
}

int TemplatePass::Run(bool* again) {
    *again = false;
    const double h = 0.835 / g_.c;
    const int R = g_.R;
    std::vector<int> shift(size_t(std::max(g_.W, 1)));
    g_.Shifts(shift.data());
    int from, to;
    // Pass 0 looks around 0.835 inch below the top border, pass 1 around the border itself. At 100
    // dpi without skew the windows are rows 42 to 125 and -41 to 67 relative to topY, the end row
    // excluded.
    if (pass_ == 0) {
        from = g_.topY + R5((0.835 - h / 2) / g_.c * R);
        to = g_.topY + R5((0.835 + h / 2) / g_.c * R);
    } else {
        from = g_.topY + int((-h / 2) / g_.c * R + 0.5);
        to = g_.topY + R5(0.668 / g_.c * R);
    }
    const int y = from < to ? g_.FirstEdgeRow(from, to, R5(k_.edgeK * R), shift.data()) : -1;
    const bool edgeFound = y >= 0;
    if (edgeFound && pass_ == 0) {
        sigma_ = (y - g_.topY) / (h * R);
        Y0_ = y - R5(sigma_ * 0.835 / g_.c * R);
    } else if (edgeFound) {
        Y0_ = y;
    } else {
        Y0_ = g_.topY;
    }
    bool recognised = false, matched = false, mirroredBest = false;
    int bestO = 0;
    double mean = 0;
    bool box = from < to && Band(k_.boxDepth, &mean);
    // On a dark background with a dark band the stretch is dropped and the line kept: the top is
    // set 0.835 inch above it. In the example above that puts it 6 rows below topY, and the band
    // has to be measured again there.
    if (box && pass_ == 0 && edgeFound && g_.bgFound && g_.bgVal < 25 && mean <= 24) {
        Y0_ += R5(sigma_ * 0.835 / g_.c * R) - R5(0.835 / g_.c * R);
        sigma_ = 1;
        box = Band(k_.boxDepth, &mean);
    }
    if (box) {
        if (BandThreshold(k_, int(mean), &tau_, &inverted_)) {
            // Width of the side in cells, which bounds the template positions tried below.
            const int e = R5(g_.W / double(R) / g_.c * 8);
            const int P = int(R * g_.c * 0.125 * 4096 + 0.5);
            const int n = P > 0 ? int((int64_t(g_.W) * 4096 + ~int64_t(P)) / P) : 0;
            // Room for a template that runs past the right end of the row, as positions go up to e
            // - 1.
            const int cells = std::max(e + k_.spare, n + k_.N + 14);
            CdcBlock<int> mem(uint64_t(2) * (12 + cells) + 4, "pTemplateMemory");
            if (mem.p == nullptr) {
                out_.Write(0, 0, 0, 0, 0, 0, 0);
                *again = true;
                // A failed allocation in pass 0 is tried again in pass 1, because the repeat
                // request takes precedence over this code in RunTemplate.
                return -9;
            }
            // 12 spare cells precede each row, since templates start at -8 and the neighbour tests
            // reach one cell further.
            int* rows[2] = {mem.p + 12, mem.p + 12 + 12 + cells};
            int light = 0, trans = 0;
            CellRow(k_.d1, rows[0], &light, &trans);
            CellRow(k_.d2, rows[1], &light, &trans);
            if (light >= k_.lightMin && light <= k_.lightMax && trans <= k_.transMax) {
                matched = true;
                // Type 2 leaves out the first template cell, and the final limit drops by 2 to
                // match: above 99 instead of above 101.
                u_ = (!k_.t6 && k_.type == 2 && k_.N == 68 && k_.first == cdcsTemplateT12First) ? 1 : 0;
                const int* rr[2] = {rows[0], rows[1]};
                int bestCorr = 0, bestCand = 0;
                // Starts left of the image so that a header cut off at the edge can still match.
                for (int o = -8; o <= e - 1; ++o) {
                    for (int mir = 0; mir < 2; ++mir) {
                        // In inverted mode the template is tried in one direction only.
                        if (mir && inverted_) continue;
                        int M = 0;
                        const int corr = Score(rr, o, mir != 0, &M);
                        const bool accept =
                            (M > k_.a && corr > bestCorr) || (M > k_.b && corr >= bestCorr - k_.g);
                        // The mark score weighs three times in the ranking. bestCorr follows the
                        // winner and may fall, as the second arm of the test admits a slightly
                        // lower correlation.
                        if (accept && 3 * M + corr > bestCand) {
                            bestCand = 3 * M + corr;
                            bestCorr = corr;
                            bestO = o;
                            mirroredBest = mir != 0;
                        }
                    }
                }
                recognised = k_.finalAbove ? bestCorr > k_.finalCorr - 2 * u_ : bestCorr >= k_.finalCorr;
            }
        }
    }
    if (recognised) {
        const double c = g_.c;
        // For type 2 the end where the skipped cell lies moves inwards by 0.197 inch, left
        // normally and right when mirrored.
        const double oL = u_ && !mirroredBest ? 0.197 * c : 0, oR = u_ && mirroredBest ? -0.197 * c : 0;
        // At 100 dpi without skew, a T1 match at cell 2 puts the left corner at column 31 and the
        // right one at 884, from (70 * 0.125 + 0.093) * 100.
        int lx = int(((bestO + 0.5) * 0.125 * c + oL) * R + 0.5);
        int rx = int((((bestO + k_.N) * 0.125 + k_.delta) * c + oR) * R + 0.5);
        int ly = Y0_ + int((lx - g_.p) * g_.t + 0.5);
        int ry = Y0_ + int((rx - g_.p) * g_.t + 0.5);
        if (k_.refine) Refine(mirroredBest, &lx, &ly, &rx, &ry);
        const int inv = mirroredBest ? 1 - k_.invertStored : k_.invertStored;
        out_.Write(k_.type, inv, inverted_ ? 1 : 0, lx, ly, rx, ry);
        if (k_.t6)
            MDBG(0x80000005, "", "", "[%s:%d] %s CS Recognition - CheckIsBlackSheet: %d\n", LM_HERE,
                 inverted_ ? 1 : 0);
        out_.Height(sigma_ * 0.835);
        g_.MoveTop(Y0_);
    } else {
        out_.Write(0, 0, 0, 0, 0, 0, 0);
        out_.Height(sigma_ * 0.835);
    }
    if (pass_ == 0) {
        // T6 and the rear side in duplex want a second pass even after a match if the edge line
        // was missing; other cases repeat only when nothing was recognised.
        const bool rearDuplex = rear_ && duplex_;
        if (k_.t6 || rearDuplex)
            *again = !recognised || !matched || !edgeFound;
        else
            *again = !recognised;
    }
    return 1;
}

// Runs pass 0 and, when it asks for it, pass 1 (whose outputs replace pass 0's).
int RunTemplate(const Kind& k, int pass, int rear, int duplex, const Outputs& out, bool skip) {
    MDBG(0x80000004, "", "", "[%s:%d] %s In\n", LM_HERE);
    int result = 1;
    // A skipped pass 0 also asks for pass 1, which is skipped in turn and returns 1 with the
    // outputs untouched.
    bool again = pass == 0;
    if (!skip) {
        TemplatePass tp(k, pass, rear, duplex, out);
        result = tp.Run(&again);
        again = again && pass == 0;
    }
    MDBG(0x80000004, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    // -1000 tells the public function to call itself with pass 1. It can only arise in pass 0, so
    // the recursion ends there and the code does not reach callers.
    return again ? -1000 : result;
}

}  // namespace

// Exposes the threshold rule by type number: 32 is T6, 17 is T5, anything else T1T2. Returns 0
// when the band is too bright to go on.
int cdcsBandThreshold(int nType, int nMean, int* pThreshold, int* pInverted) {
    const Kind k = nType == 32 ? T6Kind() : nType == 17 ? T5Kind() : T12Kind(nType);
    bool inverted = false;
    const bool go = BandThreshold(k, nMean, pThreshold, &inverted);
    *pInverted = inverted ? 1 : 0;
    return go ? 1 : 0;
}

int cdcsCSRecognition_T6(int nPass, int nIsRearSide, int nIsDuplex, int nTypeMask, int* pIsCarrierSheet,
                         int* pIsCSInvert, double dSheetWidth, double dSheetHeight, int* pCheckIsBlackSheet,
                         int* pCSLeftX, int* pCSLeftY, int* pCSRightX, int* pCSRightY, double* pCSPtnHeight) {
    // Serves the checks here; the pass builds its own Geometry, so pass 1 also sees a top border
    // moved by pass 0.
    const Geometry g(nIsRearSide);
    bool skip = g.failed;
    if (!skip && !(nTypeMask & 0x20)) {
        MDBG(0x80000005, "", "", "[%s:%d] %s Skip the recognition of Type 6 of Carrier sheet.\n", LM_HERE);
        skip = true;
    }
    // T6 is tried only on small sheets of known size; zero or negative dimensions skip it.
    if (!skip && !(dSheetWidth > 0 && dSheetWidth < 3.713 && dSheetHeight > 0 && dSheetHeight < 6.073))
        skip = true;
    const Outputs out{pIsCarrierSheet, pIsCSInvert, pCheckIsBlackSheet, pCSLeftX,
                      pCSLeftY,        pCSRightX,   pCSRightY,          pCSPtnHeight};
    const Kind k = T6Kind();
    const int r = RunTemplate(k, nPass, nIsRearSide, nIsDuplex, out, skip);
    if (r != -1000) return r;
    return cdcsCSRecognition_T6(1, nIsRearSide, nIsDuplex, nTypeMask, pIsCarrierSheet, pIsCSInvert,
                                dSheetWidth, dSheetHeight, pCheckIsBlackSheet, pCSLeftX, pCSLeftY, pCSRightX,
                                pCSRightY, pCSPtnHeight);
}

int cdcsCSRecognition_T5(int nPass, int nIsRearSide, int nIsDuplex, int nTypeMask, int* pIsCarrierSheet,
                         int* pIsCSInvert, int* pCSLeftX, int* pCSLeftY, int* pCSRightX, int* pCSRightY,
                         double* pCSPtnHeight) {
    const Geometry g(nIsRearSide);
    bool skip = g.failed;
    // T5 needs both bits, 0x10 and 0x01, in the mask.
    if (!skip && (nTypeMask & 0x11) != 0x11) {
        MDBG(0x80000005, "", "", "[%s:%d] %s Skip the recognition of Type 5 of Carrier sheet.\n", LM_HERE);
        skip = true;
    }
    // On a duplex rear side a type value of 0 on entry means there is nothing to look for, so
    // *pIsCarrierSheet is an input as well here.
    if (!skip && nIsRearSide && nIsDuplex && pIsCarrierSheet != nullptr && *pIsCarrierSheet == 0) skip = true;
    const Outputs out{pIsCarrierSheet, pIsCSInvert, nullptr,   pCSLeftX,
                      pCSLeftY,        pCSRightX,   pCSRightY, pCSPtnHeight};
    const Kind k = T5Kind();
    const int r = RunTemplate(k, nPass, nIsRearSide, nIsDuplex, out, skip);
    if (r != -1000) return r;
    return cdcsCSRecognition_T5(1, nIsRearSide, nIsDuplex, nTypeMask, pIsCarrierSheet, pIsCSInvert, pCSLeftX,
                                pCSLeftY, pCSRightX, pCSRightY, pCSPtnHeight);
}

int cdcsCSRecognition_T1T2(int nPass, int nIsRearSide, int nIsDuplex, int nSelector, int* pIsCarrierSheet,
                           int* pIsCSInvert, int* pCSLeftX, int* pCSLeftY, int* pCSRightX, int* pCSRightY,
                           double* pCSPtnHeight) {
    const Geometry g(nIsRearSide);
    const int sel = nSelector == 0 ? 1 : nSelector;
    bool skip = g.failed;
    if (!skip && !(sel & 3)) {
        MDBG(0x80000005, "", "", "[%s:%d] %s Skip the recognition of Type 1 & 2 of Carrier sheet.\n",
             LM_HERE);
        skip = true;
    }
    if (!skip && nIsRearSide && nIsDuplex && pIsCarrierSheet != nullptr && *pIsCarrierSheet == 0) skip = true;
    const Outputs out{pIsCarrierSheet, pIsCSInvert, nullptr,   pCSLeftX,
                      pCSLeftY,        pCSRightX,   pCSRightY, pCSPtnHeight};
    // With both bits set, type 1 wins; a selector of 0 also means type 1.
    const Kind k = T12Kind((sel & 1) ? 1 : 2);
    const int r = RunTemplate(k, nPass, nIsRearSide, nIsDuplex, out, skip);
    if (r != -1000) return r;
    return cdcsCSRecognition_T1T2(1, nIsRearSide, nIsDuplex, nSelector, pIsCarrierSheet, pIsCSInvert,
                                  pCSLeftX, pCSLeftY, pCSRightX, pCSRightY, pCSPtnHeight);
}

int cdcsCSRecognition_T3T4(int nIsRearSide, int nIsDuplex, int nTypeMask, int* pIsCarrierSheet,
                           int* pIsCSInvert, int* pCSLeftX, int* pCSLeftY, int* pCSRightX, int* pCSRightY,
                           double* pCSPtnHeight) {
    MDBG(0x80000004, "", "", "[%s:%d] %s In\n", LM_HERE);
    Geometry g(nIsRearSide);
    const Outputs out{pIsCarrierSheet, pIsCSInvert, nullptr,   pCSLeftX,
                      pCSLeftY,        pCSRightX,   pCSRightY, pCSPtnHeight};
    bool skip = g.failed;
    if (!skip && (nTypeMask & 5) != 5 && !(nTypeMask & 8)) {
        MDBG(0x80000005, "", "", "[%s:%d] %s Skip the recognition of Type 3 & 4 of Carrier sheet.\n",
             LM_HERE);
        skip = true;
    }
    if (!skip && nIsRearSide && nIsDuplex && pIsCarrierSheet != nullptr && *pIsCarrierSheet == 0) skip = true;
    int result = 1;
    if (!skip) {
        // Expected length of the bar in inches; a mask with bits 1 and 4 both set takes precedence
        // over bit 8.
        const double Lin = (nTypeMask & 5) == 5 ? 8.593 : 8.396;
        const int R = g.R, W = g.W, H = g.H;
        CdcBlock<int> shiftMem(uint64_t(W), "pnPosShiftT");
        if (shiftMem.p == nullptr) {
            out.Write(0, 0, 0, 0, 0, 0, 0);
            result = -9;
        } else {
            int* shift = shiftMem.p;
            g.Shifts(shift);
            MDBG(0x80000006, "", "", "[%s:%d] %s Get the sample bar positions of Carrier sheet patterns.\n",
                 LM_HERE);
            const int y = g.FirstEdgeRow(g.topY + R5(0.435 / g.c * R), g.topY + R5(0.515 / g.c * R),
                                         R5(2.0 * R), shift);
            // The line is taken to lie 0.475 inch below the top, so the top is moved to fit it;
            // without a line the stored border is used.
            if (y >= 0) g.topY = y - R5(0.475 / g.c * R);
            int best = 0, bestB = 0;
            bool found = false;
            const int L = R5(Lin * g.c * R);
            // Images no wider than 6 inches are not searched and count as not found.
            if (R5(g.c * 6 * R) < W) {
                MDBG(0x80000006, "", "", "[%s:%d] %s Get sample projection.\n", LM_HERE);
                CdcBlock<int> proj(uint64_t(W) + 16, "pTemplateMemory");
                if (proj.p == nullptr) {
                    out.Write(0, 0, 0, 0, 0, 0, 0);
                    result = -9;
                } else {
                    const int y1 = g.topY + R5(g.c * 0.06 * R), y2 = g.topY + R5(g.c * 0.415 * R);
                    int full = 0;
                    for (int yy = y1; yy < y2; ++yy) {
                        // Slanted rows also shift sideways with depth, so this limits the columns
                        // to those inside the image.
                        const int f = -R5((yy - g.topY) * g.t);
                        int count = 0;
                        for (int x = std::max(0, f); x < std::min(W, f + W); ++x) {
                            const int ry = yy + shift[x];
                            if (ry < 0 || ry >= H) continue;
                            // Counts dark pixels both by column, for the bar's ends, and by row,
                            // to check that the bar is there at all.
                            if (g.lum[ry * g.ls + x] <= 33) {
                                ++proj.p[8 + x];
                                ++count;
                            }
                        }
                        if (count > R5(L * 0.9)) ++full;
                    }
                    // 85 percent of the rows must be dark over more than 0.9 of the bar's length;
                    // of 36 rows that is 31. The same figure decides below whether a column is
                    // dark.
                    const int need = R5((y2 - y1) * 0.85);
                    if (full >= need && y2 > y1) {
                        for (int x = 0; x < W; ++x) proj.p[8 + x] = proj.p[8 + x] >= need ? 1 : -1;
                        MDBG(0x80000006, "", "", "[%s:%d] %s Compare.\n", LM_HERE);
                        const int Smin = R5(L * 0.95);
                        auto at = [&](int x) { return x >= 0 && x < W ? proj.p[8 + x] : 0; };
                        // Scores a window of length L plus the 8 columns on either side, where
                        // dark columns count against it, so the best place is where the bar ends
                        // on both sides. Columns outside the image count 0, and ties keep the
                        // leftmost window.
                        for (int b = -8; b < W + 8 - Smin; ++b) {
                            int score = 0;
                            for (int x = b; x < b + L; ++x) score += at(x);
                            for (int x = b - 8; x < b; ++x) score -= at(x);
                            for (int x = b + L; x < b + L + 8; ++x) score -= at(x);
                            if (score > best) {
                                best = score;
                                bestB = b;
                            }
                        }
                        // At 100 dpi without skew and a bar of 8.593 inches, L is 859 and the
                        // score must exceed 816.
                        found = best > Smin;
                    }
                }
            }
            if (result == 1) {
                if (found) {
                    // The reported type is the mask reduced to bits 1, 4 and 8, so a mask of 5
                    // reports 5. Inversion is not determined here and is written as 0.
                    out.Write(nTypeMask & 13, 0, 0, bestB, g.topY + int((bestB - g.p) * g.t + 0.5), bestB + L,
                              g.topY + int((bestB + L - g.p) * g.t + 0.5));
                    g.MoveTop(g.topY);
                } else {
                    out.Write(0, 0, 0, 0, 0, 0, 0);
                }
                // The fixed height is written whether or not a bar was found, but not after a
                // failed allocation.
                out.Height(0.475);
            }
        }
    }
    MDBG(0x80000004, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}
