// Scan-line runs of a strip: black runs of 1-bit scan lines, dark valleys of gray profiles, and their
// hand-over to the strip's run graph.
#include <algorithm>
#include <new>
#include <vector>

#include "FormHelpers.h"
#include "RawLine.h"

namespace dsline {

namespace {

// w is the length of a stored row in bytes, not the page width in pixels. A set bit is black.
inline bool BitAt(const BYTE* p, int w, int h, int x, int y) {
    return (p[static_cast<size_t>(FrameRow(h, y)) * static_cast<size_t>(w) + static_cast<size_t>(x >> 3)] &
            mask1[x & 7]) != 0;
}

// A 1-bit run has sharp ends, so its outer and inner spans are both s to e, inclusive. x stays 0
// until BuildConnTree fills in the scan line.
LineValley BlackRun(int s, int e) {
    return LineValley{0, s, e, s, e, 255, 0};
}

// The valley machine on samples q = level (dark valleys) or 255 - level (bright stretches).
int Valleys(const int* p, int start, int end, LineValley* valley, int* s, int Depth, int MaxLen,
            bool bright) {
    if (start > end) return 0;
    const auto q = [&](int i) { return bright ? 255 - p[i - start] : p[i - start]; };
    const auto level = [bright](int v) { return static_cast<BYTE>(bright ? 255 - v : v); };
    // vs is the level of the shoulder where the current fall began, and vsp is its position. While
    // inValley holds, s[k] is the sample at vsp + k. sp returns to 0 at each close, so s needs
    // room for no more than end - start + 1 entries.
    int vs = q(start), nadir = q(start), vsp = start, sp = 0, count = 0;
    bool descending = false, inValley = false;
    const auto close = [&](int e, int L, bool last) {
        LineValley& v = valley[count++];
        v.x = 0;
        v.ys = vsp;
        v.ye = e;
        // The inner end lies where the samples are Depth below the higher shoulder. With shoulders
        // 200 and 180 and Depth 30, t is 170, and the walk goes back from the right until a sample
        // is at or below 170.
        const int t = std::max(vs, L) - Depth;
        int k = sp - 2, above = 0;
        while (k > 0 && s[k] > t) {
            ++above;
            // A long tail above t is cut from ye in whole steps of MaxLen: 12 such samples with
            // MaxLen 5 move ye back by 10. A valley closed by the end of the range keeps its ye.
            if (!last && MaxLen > 0 && above % MaxLen == 0) v.ye -= MaxLen;
            --k;
        }
        v.yve = vsp + std::max(k, 0);
        // The inner start is measured against the left shoulder alone: the first sample at or
        // below vs - Depth, or else the last stored one.
        int f = 0;
        while (f < sp - 1 && s[f] > vs - Depth) ++f;
        v.yvs = vsp + f;
        if (bright) {
            // Both branches report the lighter shoulder as a real gray level. On inverted samples
            // that is the smaller value, so the maximum is taken after the conversion.
            v.EdgeGray = std::max(level(vs), level(L));
            v.gray = level(nadir);
        } else {
            v.EdgeGray = level(std::max(vs, L));
            v.gray = level(nadir);
        }
    };
    for (int i = start; i <= end; ++i) {
        const int cur = q(i);
        const int prev = i == start ? q(start) : q(i - 1);
        if (inValley && i > start) s[sp++] = cur;
        // Depth is tested only where a fall turns upward, so a profile that falls right up to end
        // gives no valley. Equal neighbours do not end a fall.
        if (descending && cur > prev) {
            nadir = std::min(nadir, prev);
            descending = false;
            if (!inValley && vs - prev > Depth) {
                for (int k = vsp; k <= i; ++k) s[sp++] = q(k);
                inValley = true;
            }
        } else if (descending) {
            // A fall longer than MaxLen that has dropped less than Depth is treated as slow
            // shading: the shoulder moves to the previous sample, and the earlier drift no longer
            // counts towards the depth.
            if (!inValley && i - vsp > MaxLen && vs - cur < Depth) {
                vsp = i - 1;
                nadir = cur;
                vs = prev;
            }
        } else if (cur < prev) {
            // A new fall starts from a new shoulder only if it begins at least two thirds of the
            // way up from nadir to vs. With nadir 60 and vs 210, thr is 160: a bump to 150 stays
            // inside the valley, while one to 170 closes it and becomes the left shoulder of the
            // next.
            const int thr = (nadir + 2 * vs) / 3;
            descending = true;
            if (!inValley) {
                if (prev >= thr) {
                    vsp = i - 1;
                    nadir = cur;
                    vs = prev;
                }
            } else if (prev >= thr) {
                close(i - 1, prev, false);
                nadir = cur;
                vs = prev;
                vsp = i - 1;
                sp = 0;
                inValley = false;
            }
        }
    }
    if (inValley) close(end, q(end), true);
    return count;
}

}  // namespace

namespace {
// Sample of one pixel as a gray level: 1 bit black 0 / white 255, 8 bit the byte, 24 bit one channel.
inline int Sample(const BYTE* row, int x, int ImgType, int Channel) {
    if (ImgType == 1) return (row[x >> 3] & mask1[x & 7]) != 0 ? 0 : 255;
    if (ImgType == 8) return row[x];
    return row[3 * x + Channel];
}
}  // namespace

// Reads down column n, the way a horizontal line is crossed; buf[0] receives row start. An
// unsupported ImgType returns -1 and leaves buf untouched.
int RawLine::AquireHorLineData(const BYTE* p, int w, int h, int n, int start, int end, int* buf, int ImgType,
                               int Channel) {
    if (ImgType != 1 && ImgType != 8 && ImgType != 24) return -1;
    for (int y = start; y <= end; ++y)
        buf[y - start] =
            Sample(p + static_cast<size_t>(FrameRow(h, y)) * static_cast<size_t>(w), n, ImgType, Channel);
    return 0;
}

int RawLine::AquireVerLineData(const BYTE* p, int w, int h, int n, int start, int end, int* buf, int ImgType,
                               int Channel) {
    if (ImgType != 1 && ImgType != 8 && ImgType != 24) return -1;
    const BYTE* row = p + static_cast<size_t>(FrameRow(h, n)) * static_cast<size_t>(w);
    for (int x = start; x <= end; ++x) buf[x - start] = Sample(row, x, ImgType, Channel);
    return 0;
}

int RawLine::ValleyDetect(const int* p, int start, int end, LineValley* valley, int* s, int Depth,
                          int MaxLen) {
    return Valleys(p, start, end, valley, s, Depth, MaxLen, false);
}

int RawLine::ValleyDetectReverse(const int* p, int start, int end, LineValley* valley, int* s, int Depth,
                                 int MaxLen) {
    return Valleys(p, start, end, valley, s, Depth, MaxLen, true);
}

// Runs come out in rising order with inclusive ends and at least one white pixel between them.
// valley needs room for half the positions, rounded up: 5 rows can hold 3 runs.
int RawLine::GetColumnRunLength(const BYTE* p, int w, int h, int column, int start, int end,
                                LineValley* valley) {
    int n = 0, runStart = -1;
    const size_t byte = static_cast<size_t>(column >> 3);
    const BYTE bit = mask1[column & 7];
    for (int y = start; y <= end; ++y) {
        const bool black =
            (p[static_cast<size_t>(FrameRow(h, y)) * static_cast<size_t>(w) + byte] & bit) != 0;
        if (black && runStart < 0) runStart = y;
        if (!black && runStart >= 0) {
            valley[n++] = BlackRun(runStart, y - 1);
            runStart = -1;
        }
    }
    if (runStart >= 0) valley[n++] = BlackRun(runStart, end);
    return n;
}

int RawLine::GetRowRunLength(const BYTE* p, int w, int h, int row, int start, int end, LineValley* valley) {
    int n = 0, runStart = -1;
    const BYTE* r = p + static_cast<size_t>(FrameRow(h, row)) * static_cast<size_t>(w);
    BYTE cur = 0;
    for (int x = start; x <= end; ++x) {
        // The byte is fetched at each multiple of 8 and also at start, which may lie in the middle
        // of a byte.
        if (x == start || (x & 7) == 0) cur = r[x >> 3];
        const bool black = (cur & mask1[x & 7]) != 0;
        if (black && runStart < 0) runStart = x;
        if (!black && runStart >= 0) {
            valley[n++] = BlackRun(runStart, x - 1);
            runStart = -1;
        }
    }
    if (runStart >= 0) valley[n++] = BlackRun(runStart, end);
    return n;
}

namespace {
int SmoothRuns(BYTE* p, int wb, int h, int line, LineValley* v, int& count, bool column) {
    for (int i = 0; i + 1 < count;) {
        LineValley& cur = v[i];
        const LineValley& next = v[i + 1];
        // d is one more than the number of white pixels between the runs. Gaps of up to 3 white
        // pixels are closed, or up to 5 when both runs span at least 22 pixels. Runs 10-12 and
        // 15-18 give d = 3 and become 10-18.
        const int d = next.ys - cur.ye;
        if (d < 4 || (d <= 6 && cur.ye - cur.ys > 20 && next.ye - next.ys > 20)) {
            if (column)
                for (int y = cur.ye + 1; y < next.ys; ++y)
                    p[static_cast<size_t>(FrameRow(h, y)) * static_cast<size_t>(wb) +
                      static_cast<size_t>(line >> 3)] |= mask1[line & 7];
            // i does not advance after a join, so the grown run is compared with its new neighbour
            // and may now pass the length test that its parts failed.
            cur.ye = next.ye;
            cur.yve = next.yve;
            std::copy(v + i + 2, v + count, v + i + 1);
            --count;
        } else {
            ++i;
        }
    }
    return 0;
}
}  // namespace

int RawLine::ColRunLenSmooth(BYTE* p, int wb, int h, int col, LineValley* valley, int& Valleys) {
    return SmoothRuns(p, wb, h, col, valley, Valleys, true);
}

int RawLine::RowRunLenSmooth(BYTE* p, int wb, int h, int row, LineValley* valley, int& Valleys) {
    return SmoothRuns(p, wb, h, row, valley, Valleys, false);
}

// Returns -2 for an unsupported bit depth, -3 for a strip not wholly inside the page, and -1 when
// the tree, the image or memory fails.
int RawLine::BuildConnTree(MDIB& image, RECT strip) {
    const int bits = image.m_nBitCount;
    if (bits != 1 && bits != 8 && bits != 24) return -2;
    const int W = image.m_nWidth, H = image.m_nHeight;
    if (strip.top < 0 || strip.top > strip.bottom || strip.bottom >= H || strip.left < 0 ||
        strip.left > strip.right || strip.right >= W)
        return -3;
    ConnLink& g = Tree();
    if (!g.Initialize(strip)) return -1;
    if (image.IsEmpty() || image.m_nLineLength < 1) return -1;
    const bool hor = m_bIsHorLine != FALSE;
    const int top = static_cast<int>(strip.top), bottom = static_cast<int>(strip.bottom);
    const int left = static_cast<int>(strip.left), right = static_cast<int>(strip.right);
    const int start = hor ? top : left, end = hor ? bottom : right;
    const int positions = end - start + 1;
    std::vector<int> samples, profile;
    std::vector<LineValley> runs;
    try {
        samples.resize(static_cast<size_t>(positions) + 4);
        profile.resize(static_cast<size_t>(positions) + 4);
        runs.resize(2 * static_cast<size_t>(positions));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    BYTE* p = image.m_lpBuf;
    const int wb = image.m_nLineLength;
    const int first = hor ? left : top, last = hor ? right - 1 : bottom - 1;
    for (int x = first; x <= last; ++x) {
        int n;
        if (bits != 1) {
            if (hor)
                AquireHorLineData(p, wb, H, x, start, end, profile.data(), bits, 0);
            else
                AquireVerLineData(p, wb, H, x, start, end, profile.data(), bits, 0);
            n = ValleyDetect(profile.data(), start, end, runs.data(), samples.data(), m_Param.ValleyGrayDepth,
                             m_Param.MaxLineWidth);
        } else {
            n = hor ? GetColumnRunLength(p, wb, H, x, start, end, runs.data())
                    : GetRowRunLength(p, wb, H, x, start, end, runs.data());
            if (m_Param.RLS) {
                if (hor)
                    ColRunLenSmooth(p, wb, H, x, runs.data(), n);
                else
                    RowRunLenSmooth(p, wb, H, x, runs.data(), n);
            }
        }
        for (int k = 0; k < n; ++k) runs[static_cast<size_t>(k)].x = x;
        if (bits == 1) {
            const int limit = hor ? H - 1 : W - 1;
            const auto black = [&](int pos) {
                return hor ? BitAt(p, wb, H, x, pos) : BitAt(p, wb, H, pos, x);
            };
            for (int k = 0; k < n; ++k) {
                LineValley& v = runs[static_cast<size_t>(k)];
                // A run touching the strip's edge is followed into the page beyond it, but only
                // its outer span grows. With a strip of rows 100 to 140, a run 130-140 whose ink
                // continues to row 150 gets ye = 150 while yve stays 140.
                if (v.ye == end)
                    while (v.ye < limit && black(v.ye + 1)) ++v.ye;
                if (v.ys == start && v.ys >= 1)
                    while (v.ys > 0 && black(v.ys - 1)) --v.ys;
            }
        }
        // The tree receives the scan lines in rising order, including those without a run.
        g.AddNewCol(runs.data(), n, x);
    }
    return 0;
}

}  // namespace dsline
