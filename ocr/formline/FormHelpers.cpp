// Pixel painters, projections, plane geometry and character cutting of the form-line module.
#include "FormHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace dsline {

// Paints straight runs of pixels, counts ink along nearly level or upright lines, does plane
// geometry on points and cuts a strip of text into character pieces. The painters take frame rows
// and convert them to buffer rows, while HasHProj and HasVProj index the row table they are given.
// The cutter relies on those two to find ink along and across the cut direction. SetLine checks
// bounds before it calls a painter; the painters themselves do not, so direct callers must stay
// inside the buffer.
const BYTE mask1[8] = {128, 64, 32, 16, 8, 4, 2, 1};
const BYTE lmask[8] = {255, 127, 63, 31, 15, 7, 3, 1};
// rmask[k] keeps the first k pixels of a byte and lmask[k] those from k on, so together they trim
// both ends of a run.
const BYTE rmask[8] = {0, 128, 192, 224, 240, 248, 252, 254};

namespace {

inline BYTE* Row(BYTE* p, int wb, int h, int y) {
    return p + static_cast<size_t>(FrameRow(h, y)) * static_cast<size_t>(wb);
}

// Bits x .. x + w - 1 of one row set or cleared byte-wise.
void PaintBits(BYTE* row, int x, int w, bool black) {
    if (w <= 0) return;
    int i = x;
    const int end = x + w;
    while (i < end && (i & 7) != 0) {
        if (black)
            row[i >> 3] |= mask1[i & 7];
        else
            row[i >> 3] &= static_cast<BYTE>(~mask1[i & 7]);
        ++i;
    }
    while (i + 8 <= end) {
        row[i >> 3] = black ? 0xFF : 0x00;
        i += 8;
    }
    while (i < end) {
        if (black)
            row[i >> 3] |= mask1[i & 7];
        else
            row[i >> 3] &= static_cast<BYTE>(~mask1[i & 7]);
        ++i;
    }
}

void PutColour(BYTE* px, uint32_t colour) {
    px[0] = static_cast<BYTE>(colour & 0xFF);
    px[1] = static_cast<BYTE>((colour >> 8) & 0xFF);
    px[2] = static_cast<BYTE>((colour >> 16) & 0xFF);
}

}  // namespace

// Each macro level adds two higher bits to the count n carried in. Entry 7 (binary 0111) is the
// last item of B2(1), which is 1 + 2 = 3.
const BYTE kBitCount[256] = {
#define B2(n) n, n + 1, n + 1, n + 2
#define B4(n) B2(n), B2(n + 1), B2(n + 1), B2(n + 2)
#define B6(n) B4(n), B4(n + 1), B4(n + 1), B4(n + 2)
    B6(0), B6(1), B6(1), B6(2)
#undef B6
#undef B4
#undef B2
};

// With bIsHorLine set, the run starts at column x, row y and steps through rows; otherwise x is
// the row and y the first column. Either way y + Len must stay below the limit: with Height 100
// and y = 90, Len may be at most 9. Gray matters only for type 8, as 24-bit runs are painted
// white. Out-of-range input gives -1, another type -100.
int SetLine(BYTE* p, int WidthInBytes, int Height, int x, int y, int Len, BOOL bIsHorLine, int ImageType,
            BYTE Gray) {
    if (bIsHorLine) {
        if (y < 0 || y + Len >= Height) return -1;
        switch (ImageType) {
            case 1:
                if (x < 0 || x >= WidthInBytes * 8) return -1;
                return SetVerLineToWhite(p, WidthInBytes, Height, x, y, Len);
            case 8:
                if (x < 0 || x >= WidthInBytes) return -1;
                return SetVerLineToGrayscale(p, WidthInBytes, Height, x, y, Len, Gray);
            case 24:
                if (x < 0 || x >= WidthInBytes / 3) return -1;
                return SetVerLineToColor(p, WidthInBytes, Height, x, y, Len, 0xFFFFFF);
            default:
                return -100;
        }
    }
    if (x < 0 || x >= Height) return -1;
    switch (ImageType) {
        case 1:
            if (y < 0 || y + Len >= WidthInBytes * 8) return -1;
            return SetHorLineToWhite(p, WidthInBytes, Height, y, x, Len);
        case 8:
            if (y < 0 || y + Len >= WidthInBytes) return -1;
            return SetHorLineToGrayscale(p, WidthInBytes, Height, y, x, Len, Gray);
        case 24:
            if (y < 0 || y + Len >= WidthInBytes / 3) return -1;
            return SetHorLineToColor(p, WidthInBytes, Height, y, x, Len, 0xFFFFFF);
        default:
            return -100;
    }
}

int SetVerLineToWhite(BYTE* p, int wb, int h, int x, int y, int len) {
    for (int k = 0; k < len; ++k) Row(p, wb, h, y + k)[x >> 3] &= static_cast<BYTE>(~mask1[x & 7]);
    return 0;
}

int SetVerLineToBlack(BYTE* p, int wb, int h, int x, int y, int len) {
    for (int k = 0; k < len; ++k) Row(p, wb, h, y + k)[x >> 3] |= mask1[x & 7];
    return 0;
}

int SetHorLineToWhite(BYTE* p, int wb, int h, int x, int y, int w) {
    PaintBits(Row(p, wb, h, y), x, w, false);
    return 0;
}

int SetHorLineToWhite(BYTE* row, int x, int /*y*/, int w) {
    PaintBits(row, x, w, false);
    return 0;
}

int SetHorLineToBlack(BYTE* p, int wb, int h, int x, int y, int w) {
    PaintBits(Row(p, wb, h, y), x, w, true);
    return 0;
}

int SetVerLineToGrayscale(BYTE* p, int wb, int h, int x, int y, int len, BYTE Gray) {
    for (int k = 0; k < len; ++k) Row(p, wb, h, y + k)[x] = Gray;
    return 0;
}

int SetHorLineToGrayscale(BYTE* p, int wb, int h, int x, int y, int len, BYTE Gray) {
    std::fill_n(Row(p, wb, h, y) + x, len, Gray);
    return 0;
}

int SetVerLineToColor(BYTE* p, int wb, int h, int x, int y, int len, uint32_t colour) {
    for (int k = 0; k < len; ++k) PutColour(Row(p, wb, h, y + k) + 3 * x, colour);
    return 0;
}

int SetHorLineToColor(BYTE* p, int wb, int h, int x, int y, int len, uint32_t colour) {
    BYTE* row = Row(p, wb, h, y);
    for (int k = 0; k < len; ++k) PutColour(row + 3 * (x + k), colour);
    return 0;
}

// Follows the line as a staircase of level runs and counts the columns with ink, leaving out the
// last column xe. From (0, 10) to (100, 13) the step is 33: row 10 holds columns 0 to 32, row 11
// 33 to 65, row 12 66 to 98 and row 13 column 99. Lines steeper than 1 in 5 give -1.
int ExHorLine(const MDIB& image, int xb, int yb, int xe, int ye, int Width) {
    if (xe < xb) {
        std::swap(xb, xe);
        std::swap(yb, ye);
    }
    if (xb < 0 || xe >= image.m_nWidth || image.IsEmpty()) return -1;
    int step = xe - xb;
    const int dy = std::abs(yb - ye);
    if (step < 5 * dy || xb >= xe) return -1;
    if (yb != ye) step = std::max(1, (xe - xb) / dy);
    const int h = image.m_nHeight;
    // Rows are held to 2 .. h - 3 so that the neighbours y - 1 and y + 1 exist. A line that drifts
    // out later ends the loop and returns the count so far.
    if (yb <= 1 || yb > h - 3) return -1;
    const int dir = ye > yb ? 1 : -1;
    int y = yb, count = 0;
    for (int b = xb, k = 0; b < xe; b += step, ++k) {
        if (k > 0) {
            y += dir;
            if (y <= 1 || y >= h - 2) break;
        }
        const int end = std::min(b + step, xe);
        for (int c = b; c < end; ++c) {
            bool ink = BlackPixel(image, c, y);
            if (Width != 1) ink = ink || BlackPixel(image, c, y - 1) || BlackPixel(image, c, y + 1);
            if (ink) ++count;
        }
    }
    return count;
}

// Works like ExHorLine with the axes exchanged, but the last row ye is counted too. The slope test
// also guarantees a step of at least 5 when dx is not 0, so the modulo below never divides by
// zero.
int ExVerLine(const MDIB& image, int xb, int yb, int xe, int ye, int Width) {
    if (ye < yb) {
        std::swap(xb, xe);
        std::swap(yb, ye);
    }
    if (yb < 0 || ye >= image.m_nHeight || image.IsEmpty()) return -1;
    const int dy = ye - yb, dx = std::abs(xb - xe);
    if (dy < 5 * dx || yb >= ye) return -1;
    const int step = xb != xe ? dy / dx : dy;
    if (xb <= 1 || xb >= image.m_nWidth - 3) return -1;
    const int dir = xe >= xb ? 1 : -1;
    int x = xb, count = 0;
    for (int y = yb; y <= ye; ++y) {
        if (y > yb && (y - yb) % step == 0) x += dir;
        bool ink = BlackPixel(image, x, y);
        if (Width != 1) ink = ink || BlackPixel(image, x - 1, y) || BlackPixel(image, x + 1, y);
        if (ink) ++count;
    }
    return count;
}

// The y difference is taken as start minus end, so a line towards smaller y has a positive angle:
// (0, 0) to (10, -10) gives a quarter of pi. Results run from -pi up to but excluding pi, a level
// line to the left gives -pi, and equal points give 0.
double GetAngle(POINT Start, POINT End) {
    if (Start.x == End.x) {
        if (Start.y > End.y) return kHalfPi;
        if (Start.y < End.y) return -kHalfPi;
        return 0;
    }
    const double a = std::atan(static_cast<double>(Start.y - End.y) / static_cast<double>(End.x - Start.x));
    if (Start.x < End.x) return a;
    if (Start.y > End.y) return a + kPi;
    return a - kPi;
}

double GetAngle(int xb, int yb, int xe, int ye) {
    return GetAngle(POINT{xb, yb}, POINT{xe, ye});
}

double GetDistance(double x1, double y1, double x2, double y2) {
    return std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
}

int GetDistance(POINT pnt1, POINT pnt2) {
    const int32_t dx = static_cast<int32_t>(pnt1.x - pnt2.x);
    const int32_t dy = static_cast<int32_t>(pnt1.y - pnt2.y);
    const int32_t s = static_cast<int32_t>(static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy);
    // Adding 0.5 rounds to the nearest pixel: offsets (1, 1) give 1 and (2, 2) give 3.
    return static_cast<int>(std::sqrt(static_cast<float>(s)) + 0.5f);
}

// Foot of the perpendicular from pnt on the endless line, so it may lie beyond either end point.
// For (0, 10) and the line (0, 0) to (10, 10), k = 1 and c = 0 give (5, 5). Upright lines are
// handled first because k would divide by zero; fractions are cut off.
POINT GetCrossPoint(POINT pnt, POINT StPnt, POINT EdPnt) {
    if (StPnt.x == EdPnt.x) return POINT{EdPnt.x, pnt.y};
    if (StPnt.y == EdPnt.y) return POINT{pnt.x, EdPnt.y};
    const double k = static_cast<double>(EdPnt.y - StPnt.y) / static_cast<double>(EdPnt.x - StPnt.x);
    const double c = static_cast<double>(StPnt.y) - k * static_cast<double>(StPnt.x);
    const double fx = (static_cast<double>(pnt.y) * k + static_cast<double>(pnt.x) - k * c) / (k * k + 1);
    return POINT{static_cast<long>(fx), static_cast<long>(k * fx + c)};
}

int GetDistance(POINT pnt, POINT StPnt, POINT EdPnt) {
    if (StPnt.x == EdPnt.x) return static_cast<int>(std::labs(pnt.x - EdPnt.x));
    if (StPnt.y == EdPnt.y) return static_cast<int>(std::labs(pnt.y - EdPnt.y));
    return GetDistance(pnt, GetCrossPoint(pnt, StPnt, EdPnt));
}

bool CrossOfLines(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                  double& X, double& Y) {
    const double A = (y2 - y1) * (x4 - x3), B = (x2 - x1) * (y4 - y3);
    // Equal products mean parallel lines, or a line whose two points coincide; X and Y are then
    // left alone.
    if (A == B) return false;
    if (x2 != x1) {
        X = ((x2 - x1) * (x4 - x3) * (y3 - y1) - x3 * B + x1 * A) / (A - B);
        Y = ((X - x1) * (y2 - y1) + y1 * (x2 - x1)) / (x2 - x1);
    } else {
        // Here B is 0, so A is not, which means x4 differs from x3 and the division is valid.
        X = x1;
        Y = (x1 - x3) * (y4 - y3) / (x4 - x3) + y3;
    }
    return true;
}

int GetCrossPoint(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                  POINT& CrossPnt) {
    double X = 0, Y = 0;
    if (!CrossOfLines(x1, y1, x2, y2, x3, y3, x4, y4, X, Y)) return -1;
    CrossPnt = POINT{static_cast<long>(X + 0.5), static_cast<long>(Y + 0.5)};
    return 0;
}

POINT GetCrossPoint(POINT StPnt1, POINT EdPnt1, POINT StPnt2, POINT EdPnt2) {
    // This value is returned unchanged when the lines are parallel.
    POINT p{-1, -1};
    const auto d = [](long v) { return static_cast<double>(v); };
    GetCrossPoint(d(StPnt1.x), d(StPnt1.y), d(EdPnt1.x), d(EdPnt1.y), d(StPnt2.x), d(StPnt2.y), d(EdPnt2.x),
                  d(EdPnt2.y), p);
    return p;
}

namespace {
// Takes the largest value that has at most n / 2 smaller ones. For {5, 1, 9, 3} the limit is 2,
// and 5 wins because 9 has three below it. The input is not reordered, duplicates do no harm, and
// n = 0 gives 0.
template <typename T>
T MidValue(const T* values, int n) {
    bool found = false;
    T best{};
    for (int i = 0; i < n; ++i) {
        int smaller = 0;
        for (int k = 0; k < n; ++k) smaller += values[k] < values[i] ? 1 : 0;
        if (smaller <= n / 2 && (!found || values[i] > best)) {
            best = values[i];
            found = true;
        }
    }
    return best;
}
}  // namespace

int GetMidValue(const int* values, int n) {
    return MidValue(values, n);
}

double GetMidValue(const double* values, int n) {
    return MidValue(values, n);
}

// Tests columns nStart to nEnd - 1 of one row. For 5 to 18 it checks the last three pixels of byte
// 0, all of byte 1 and the first two of byte 2.
BOOL HasHProj(LPBYTE* rows, int nStart, int nEnd, int nRow) {
    if (nStart >= nEnd || nStart < 0) return FALSE;
    const BYTE* row = rows[nRow];
    const int sb = nStart >> 3, eb = (nEnd - 1) >> 3;
    // When nEnd is a multiple of 8 the last byte is fully inside the range, and rmask[0] would
    // wrongly drop it.
    const BYTE last = (nEnd & 7) != 0 ? rmask[nEnd & 7] : 0xFF;
    if (sb == eb) return (row[sb] & lmask[nStart & 7] & last) != 0 ? TRUE : FALSE;
    if ((row[sb] & lmask[nStart & 7]) != 0) return TRUE;
    for (int b = sb + 1; b < eb; ++b)
        if (row[b] != 0) return TRUE;
    return (row[eb] & last) != 0 ? TRUE : FALSE;
}

BOOL HasVProj(LPBYTE* rows, int nStart, int nEnd, int nCol) {
    if (nStart >= nEnd || nCol < 0) return FALSE;
    for (int r = nStart; r < nEnd; ++r)
        if ((rows[r][nCol >> 3] & mask1[nCol & 7]) != 0) return TRUE;
    return FALSE;
}

namespace {

// One cutter for both directions: `along` scans the cut direction, `across` finds the piece's extent.
template <bool kHorizontal>
ERRCODE CharCut(RECOGREGION& region, RECT area) {
    // Emptied first, so each early return leaves the region without pieces.
    region.pCharInfo.clear();
    region.nCharNum = 0;
    const int a0 = static_cast<int>(kHorizontal ? area.left : area.top);
    const int a1 = static_cast<int>(kHorizontal ? area.right : area.bottom);
    const int c0 = static_cast<int>(kHorizontal ? area.top : area.left);
    const int c1 = static_cast<int>(kHorizontal ? area.bottom : area.right);
    const auto inkAlong = [&](int a) {
        return kHorizontal ? HasVProj(region.lpLine, c0, c1, a) : HasHProj(region.lpLine, c0, c1, a);
    };
    const auto inkAcross = [&](int s, int e, int c) {
        return kHorizontal ? HasHProj(region.lpLine, s, e, c) : HasVProj(region.lpLine, s, e, c);
    };
    std::vector<DS_CHARINFO> work;
    try {
        const int extent = kHorizontal ? region.nWidth : region.nHeight;
        // Pieces are separated by blanks, so this size also leaves a slot past the last piece for
        // the trailing blanks.
        work.assign(static_cast<size_t>(std::max({extent, 500, a1 - a0 + 2})), DS_CHARINFO{});
    } catch (const std::bad_alloc&) {
        return ERR_NOMEMORY;
    }
    // Piece fields along (start, end, size) and across, as seen from the cut direction.
    const auto sAlong = [](DS_CHARINFO& p) -> int& { return kHorizontal ? p.nSCol : p.nSRow; };
    const auto eAlong = [](DS_CHARINFO& p) -> int& { return kHorizontal ? p.nECol : p.nERow; };
    const auto nAlong = [](DS_CHARINFO& p) -> int& { return kHorizontal ? p.nWidth : p.nHeight; };
    const auto sAcross = [](DS_CHARINFO& p) -> int& { return kHorizontal ? p.nSRow : p.nSCol; };
    const auto eAcross = [](DS_CHARINFO& p) -> int& { return kHorizontal ? p.nERow : p.nECol; };
    const auto nAcross = [](DS_CHARINFO& p) -> int& { return kHorizontal ? p.nHeight : p.nWidth; };
    const auto close = [&](DS_CHARINFO& p, int a) {
        eAlong(p) = a;
        nAlong(p) = a - sAlong(p);
        // Trims the piece across the cut direction to its first and last inked line; all ends are
        // stored exclusive.
        int s = c0;
        while (s < c1 && !inkAcross(sAlong(p), a, s)) ++s;
        int e = c1 - 1;
        while (e > c0 && !inkAcross(sAlong(p), a, e)) --e;
        sAcross(p) = s;
        eAcross(p) = e + 1;
        nAcross(p) = eAcross(p) - sAcross(p);
    };
    int n = 0;
    bool open = false;
    for (int a = a0; a < a1; ++a) {
        const bool ink = inkAlong(a) != FALSE;
        if (ink && !open) {
            open = true;
            sAlong(work[n]) = a;
        } else if (!ink && open) {
            close(work[n], a);
            ++n;
            open = false;
        }
        // nBlank is the gap before a piece. Since n has already moved on, the blank that closes
        // one piece counts for the next: the pattern 0 0 1 1 0 1 gives piece 2-4 with gap 2 and
        // piece 5-6 with gap 1.
        if (!ink) ++work[n].nBlank;
    }
    if (open) close(work[n++], a1);
    if (n == 0) return ERR_NONE;

    const int T1 = std::min(region.nNormLineWidth, c1 - c0);
    const int T2 = kHorizontal ? T1 / 2 : T1 / 3;
    const auto small = [&](DS_CHARINFO& p) { return p.nWidth <= T2 && p.nHeight <= T2; };
    int j = 0;
    if (small(work[0])) {
        for (int k = 1; k < n; ++k) {
            // Leading small pieces are dropped up to the last gap wider than T1. This test comes
            // before the size test so that the gap in front of the first larger piece counts too.
            if (work[k].nBlank > T1) j = k;
            if (!small(work[k])) break;
        }
    }
    int end = n;
    // The same from the far end: with T1 = 20, a large piece followed by small ones with gaps 25
    // and 4 keeps only the large one.
    for (int i = n - 1; i >= j && small(work[i]); --i)
        if (i > 0 && work[i].nBlank > T1) end = i;
    if (end <= j) return ERR_NONE;
    std::vector<DS_CHARINFO> out;
    try {
        out.reserve(static_cast<size_t>(std::max(end - j, 500)));
    } catch (const std::bad_alloc&) {
        return ERR_NOMEMORY;
    }
    const auto within = [&](DS_CHARINFO& p, DS_CHARINFO& q) {
        return sAcross(p) >= sAcross(q) && eAcross(p) <= eAcross(q);
    };
    for (int i = j; i < end; ++i) {
        DS_CHARINFO& p = work[i];
        // A speck of at most 2 x 2 pixels, one blank from its neighbour and within its cross
        // extent, is absorbed. A piece 10-15 followed by a speck 16-18 becomes 10-18; the previous
        // piece is tried before the next.
        if (p.nWidth <= 2 && p.nHeight <= 2 && p.nBlank == 1) {
            if (!out.empty() && within(p, out.back())) {
                eAlong(out.back()) = eAlong(p);
                nAlong(out.back()) = eAlong(out.back()) - sAlong(out.back());
                continue;
            }
            if (i + 1 < end && work[i + 1].nBlank == 1 && within(p, work[i + 1])) {
                // Changes the next work entry in place, so the following pass of the loop sees the
                // widened piece.
                sAlong(work[i + 1]) = sAlong(p);
                nAlong(work[i + 1]) = eAlong(work[i + 1]) - sAlong(work[i + 1]);
                continue;
            }
        }
        out.push_back(p);
    }
    region.pCharInfo = std::move(out);
    region.nCharNum = static_cast<int>(region.pCharInfo.size());
    return ERR_NONE;
}

}  // namespace

ERRCODE HCharCut(RECOGREGION& region, RECT area) {
    return CharCut<true>(region, area);
}

ERRCODE VCharCut(RECOGREGION& region, RECT area) {
    return CharCut<false>(region, area);
}

ERRCODE HRecogLine(RECOGREGION& region, void*, int, int) {
    return HCharCut(region, region.rgnRecog.rcBound);
}

ERRCODE VRecogLine(RECOGREGION& region, void*, int, int) {
    return VCharCut(region, region.rgnRecog.rcBound);
}

POINT ShiftPoint(POINT p, int dx, int dy) {
    return POINT{p.x + dx, p.y + dy};
}

// The rectangle is clipped to the buffer, with columns limited by the row's bytes rather than by a
// pixel width.
int GetBlackPixelNum(const BYTE* p, int wb, int h, int left, int top, int w, int hh) {
    int n = 0;
    for (int y = top; y < top + hh; ++y) {
        if (y < 0 || y >= h) continue;
        const BYTE* row = p + static_cast<size_t>(FrameRow(h, y)) * static_cast<size_t>(wb);
        for (int x = std::max(left, 0); x < left + w && x < wb * 8; ++x)
            n += (row[x >> 3] & mask1[x & 7]) ? 1 : 0;
    }
    return n;
}

}  // namespace dsline
