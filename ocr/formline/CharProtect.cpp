// Character protection during line erasure: the overlap type of a span from projections parallel to the
// line, and the boxes of the characters touching it from one side, cut from a masked line image and
// marked in InChar.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "FormHelpers.h"
#include "RawLine.h"

namespace dsline {

namespace {

// Extents beyond the line on both sides from a projection P[0..99] (offset i at P[50 + i]): the first
// weak offset below 50 (not below 9) and above 50 (below 90).
void BandExtent(const int* P, int strong, int& low, int& high, int& m) {
    // If the projection is weak on the line itself there is no band: both extents are 0 and m is
    // the first offset above the centre.
    if (P[50] <= strong) {
        low = high = 0;
        m = 51;
        return;
    }
    int n = 49;
    while (n > 9 && P[n] > strong) --n;
    m = 51;
    while (m < 90 && P[m] > strong) ++m;
    // With P[47] to P[53] strong, n stops at 46 and m at 54, so both extents are 4. The loop
    // bounds limit low to 41 and high to 40. m goes back to the caller, which reads the projection
    // near that edge.
    low = 50 - n;
    high = m - 50;
}

// 3 when the band is thin, 0 thickened on the high side only, 2 on the low side only, else 1.
int TypeOf(int low, int high, int sumLimit, double sideLimit) {
    // With limits 19 and 10, extents 8 and 9 add up to 17 and give 3; 5 and 25 give 0; 25 and 5
    // give 2; 15 and 25 give 1, since neither side is within the limit. Equal extents above the
    // sum limit also give 1.
    if (low + high <= sumLimit) return 3;
    if (high > low && low <= sideLimit) return 0;
    if (low > high && high <= sideLimit) return 2;
    return 1;
}

// A 1-bit line image: rows of whole 4-byte words, white.
struct LineImage {
    int width, height, rowBytes;
    // The row pointers lead into this buffer, so it must not be resized after construction, and a
    // copy of the object would still point into the source's bits.
    std::vector<BYTE> bits;
    std::vector<LPBYTE> rows;
    // The row length is rounded up to whole 32-bit words: a width of 33 takes 8 bytes.
    LineImage(int w, int h) : width(w), height(h), rowBytes(((w + 31) / 32) * 4) {
        bits.assign(static_cast<size_t>(rowBytes) * static_cast<size_t>(h), 0);
        rows.resize(static_cast<size_t>(h));
        for (int j = 0; j < h; ++j)
            rows[static_cast<size_t>(j)] = bits.data() + static_cast<size_t>(j) * rowBytes;
    }
    // Points outside the image are ignored, so the mask loops may run past an edge.
    void Clear(int x, int y) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            rows[static_cast<size_t>(y)][x >> 3] &= ~mask1[x & 7];
    }
};

// The first 500 character boxes of a line image (iAttribute 0 horizontal text, 1 vertical).
void Cut(LineImage& li, BYTE attribute, CutBufferSource buffer, std::vector<OCR_CHAR>& boxes) {
    // Runs the cutter over the whole strip. Its return code is not needed here: boxes are added
    // only on success, so a failure looks to the callers like a strip without characters.
    RECOGIMAGE ri;
    ri.nWidth = li.width;
    ri.nHeight = li.height;
    ri.lpLine = li.rows.data();
    // The right and bottom bounds are the last column and row, not one past them.
    ri.rgnRecog.rcBound = RECT{0, 0, li.width - 1, li.height - 1};
    ri.rgnRecog.iAttribute = attribute;
    ri.cRegions = 1;
    CutOneLine(&ri, boxes, buffer);
    if (boxes.size() > 500) boxes.resize(500);
}

// Does no range check; x and y must lie inside the image.
bool ImageBlack(const MDIB& image, int x, int y) {
    return (image.m_lpLine[FrameRow(image.m_nHeight, y)][x >> 3] & mask1[x & 7]) != 0;
}

long Width(const RECT& r) {
    return r.right - r.left;
}
long Height(const RECT& r) {
    return r.bottom - r.top;
}

// Merge pass of the horizontal mask: neighbours closer than gapLimit that overlap vertically enough and
// together are not wider than a character on the line.
void MergeAlong(std::vector<OCR_CHAR>& boxes, double gapLimit, int W) {
    for (size_t i = 0; i + 1 < boxes.size(); ++i) {
        RECT& cur = boxes[i].rcBlock;
        const RECT& next = boxes[i + 1].rcBlock;
        // Overlapping boxes have a negative gap and pass this test.
        if (next.left - cur.right > gapLimit) continue;
        const long ov = std::min(cur.bottom, next.bottom) - std::max(cur.top, next.top);
        // The shared height equals the full height of one box, so that box lies within the other's
        // rows. Otherwise the overlap must exceed a tenth of both heights.
        const bool contained = Height(cur) == ov || Height(next) == ov;
        if (!contained && (ov <= Height(cur) / 10 || ov <= Height(next) / 10)) continue;
        const long top = std::min(cur.top, next.top), bottom = std::max(cur.bottom, next.bottom);
        // The joined height is enlarged by the line's width and 2, for the rows wiped around the
        // line. With W = 3 and a joined height of 20 the limit is 0.9 * 25 = 22.5, so a width of
        // 22 merges and 23 does not.
        if (next.right - cur.left < 0.9 * (W + 2 + bottom - top)) {
            cur = RECT{std::min(cur.left, next.left), top, std::max(cur.right, next.right), bottom};
            // next refers into the vector and is invalid from here on. The loop then moves to the
            // box after the joined one, so a third fragment is compared with its own successor and
            // not with the joined box.
            boxes.erase(boxes.begin() + static_cast<long>(i) + 1);
        }
    }
}

}  // namespace

// Returns null instead of throwing, which CutOneLine turns into ERR_NOMEMORY. Any other buffer
// source must also allocate with new[], because CutOneLine frees the memory with delete[].
BYTE* NewCutBuffer(size_t n) {
    return new (std::nothrow) BYTE[n];
}

// Has one line of text segmented by the recogniser for its direction and appends the character
// boxes, in the coordinates of the image passed in. Boxes already in the vector stay.
ERRCODE CutOneLine(const RECOGIMAGE* image, std::vector<OCR_CHAR>& boxes, CutBufferSource buffer) {
    RECOGREGION region;
    region.nWidth = image->nWidth;
    region.nHeight = image->nHeight;
    region.lpLine = image->lpLine;
    region.rgnRecog = image->rgnRecog;
    region.wRegionProperty = 1;
    region.nNormLineWidth = 38;
    region.nNormBlankWidth = 18;
    region.nAspectRatioU = 7;
    region.nAspectRatioL = 5;
    BYTE* result = buffer(92000);
    if (result == nullptr) return ERR_NOMEMORY;
    region.pRecogResult = result;
    ERRCODE rc = ERR_NONE;
    if (image->rgnRecog.iAttribute == 0)
        rc = HRecogLine(region, nullptr, 0, 1);
    else if (image->rgnRecog.iAttribute == 1)
        rc = VRecogLine(region, nullptr, 0, 1);
    if (rc == ERR_NONE) {
        // Bounded by the reported number and by the entries really present.
        for (int k = 0; k < region.nCharNum && static_cast<size_t>(k) < region.pCharInfo.size(); ++k) {
            const DS_CHARINFO& c = region.pCharInfo[static_cast<size_t>(k)];
            boxes.push_back(OCR_CHAR{0, RECT{c.nSCol, c.nSRow, c.nSCol + c.nWidth, c.nSRow + c.nHeight}});
        }
    }
    // Freed whether or not the recogniser succeeded; the boxes were copied out before.
    delete[] result;
    return rc;
}

int RawLine::GetHorLineOverLapType(const MDIB& image, POINT StPnt, POINT EdPnt, int LineWidth, int& UpHeight,
                                   int& DownHeight) {
    // Offsets that fall outside the image are not measured and stay 0, which BandExtent reads as
    // weak.
    int P[100] = {};
    const int h = image.m_nHeight;
    // The limit of 49 keeps the index 50 + i within 1 to 99.
    const long lo = -std::min(49L, std::min(StPnt.y, EdPnt.y)),
               hi = std::min({49L, h - EdPnt.y, h - 1 - StPnt.y});
    for (long i = lo; i <= hi; ++i)
        P[50 + i] = ExHorLine(image, static_cast<int>(StPnt.x + 5), static_cast<int>(StPnt.y + i),
                              static_cast<int>(EdPnt.x - 5), static_cast<int>(EdPnt.y + i), 1);
    int m = 51;
    BandExtent(P, 14, UpHeight, DownHeight, m);
    const int W = LineWidth;
    // The side limit grows with the line: for W = 4 it is max(8, 6) = 8, for W = 12 it is max(12,
    // 18) = 18.
    const int type = TypeOf(UpHeight, DownHeight, 19, std::max(W / 2 + 6.0, 1.5 * W));
    // Looks at the side that is not thickened. 51 - UpHeight is the last strong offset there, and
    // below, m - 1 is its counterpart on the other side. For types 1 and 3 TouchType keeps its
    // earlier value.
    if (type == 0) TouchType = P[51 - UpHeight] > 59 ? 1 : 0;
    if (type == 2) TouchType = P[m - 1] > 59 ? 1 : 0;
    return type;
}

int RawLine::GetVerLineOverLapType(const MDIB& image, POINT StPnt, POINT EdPnt, int LineWidth, int& LeftWidth,
                                   int& RightWidth) {
    int P[100] = {};
    const int w = image.m_nWidth;
    const long lo = -std::min(49L, std::min(StPnt.x, EdPnt.x)),
               hi = std::min(49L, w - std::max(StPnt.x, EdPnt.x));
    for (long i = lo; i <= hi; ++i)
        P[50 + i] = ExVerLine(image, static_cast<int>(StPnt.x + i), static_cast<int>(StPnt.y + 5),
                              static_cast<int>(EdPnt.x + i), static_cast<int>(EdPnt.y - 5), 1);
    int m = 51;
    BandExtent(P, 9, LeftWidth, RightWidth, m);
    const int W = LineWidth;
    const int type = TypeOf(LeftWidth, RightWidth, 14, std::max(W + 6.0, 1.5 * W));
    // Tests how sharply the projection drops at the side that is not thickened, between two
    // offsets in the band's edge. From 200 it must fall to 4 or less; below 50 the division yields
    // 0, so nothing may remain.
    if (type == 0) TouchType = P[50 - LeftWidth] <= P[52 - LeftWidth] / 50 ? 1 : 0;
    if (type == 2) TouchType = P[m] <= P[m - 2] / 50 ? 1 : 0;
    return type;
}

// m_recogResult is filled with at most 500 boxes. The mask functions call this at several stages,
// and the last call decides what it holds: first strip coordinates, later image coordinates.
void RawLine::KeepBoxes(const std::vector<OCR_CHAR>& boxes) {
    m_nRecog = static_cast<int>(std::min<size_t>(boxes.size(), 500));
    std::copy(boxes.begin(), boxes.begin() + m_nRecog, m_recogResult);
}

// Cuts the strip around a horizontal line, wipes the line and all beyond the measured extents, and
// finds characters in the rest. The result is in InChar, indexed by image column, and in
// m_recogResult; the return value is 0 on every path.
int RawLine::HorLineMask(const MDIB& image, POINT StPnt, POINT EdPnt, int UpHeight, int DownHeight,
                         int LineWidth) {
    m_nRecog = 0;
    if (InChar != nullptr) std::fill(InChar, InChar + m_nInChar, 0);
    const int W = LineWidth;
    // The strip starts and ends on byte boundaries so that rows can be copied as bytes. A line
    // from x = 21 to 100 gives X0 = 16 and N = 96 - 16 = 80.
    const int X0 = 8 * static_cast<int>(StPnt.x / 8);
    const int N = 8 * static_cast<int>((EdPnt.x - 3) / 8) - X0;
    const int R0 = std::max(0L, std::min(StPnt.y, EdPnt.y) - UpHeight - 5);
    const int R1 =
        std::min(static_cast<long>(image.m_nHeight - 1), std::max(StPnt.y, EdPnt.y) + DownHeight + 5);
    // Spans shorter than a mask: erased as without marks.
    if (N <= 0 || R1 < R0 || X0 + N > image.m_nWidth) return 0;
    std::vector<OCR_CHAR> boxes;
    // The line's row at strip column x, relative to R0, which follows a slanted line. From (16,
    // 100) to (116, 110) with X0 = 16 and R0 = 90, column 50 gives 5 + 100 - 90 = 15.
    const auto lineRow = [&](int x) {
        const long dx = EdPnt.x - StPnt.x;
        return static_cast<int>((dx == 0 ? 0 : (X0 + x - StPnt.x) * (EdPnt.y - StPnt.y) / dx) + StPnt.y - R0);
    };
    {
        LineImage li(N, R1 - R0 + 1);
        for (int j = 0; j < li.height; ++j)
            std::memcpy(li.rows[static_cast<size_t>(j)],
                        image.m_lpLine[FrameRow(image.m_nHeight, R0 + j)] + X0 / 8,
                        static_cast<size_t>(N / 8));
        // For W = 3, e is 2 and the rows from yl - 5 to yl + 5 are wiped. What survives are two
        // bands, one on each side of the line, out to the measured extents.
        const int last = R1 - R0, e = (W + 1) / 2;
        for (int x = 0; x < N; ++x) {
            const int yl = lineRow(x);
            for (int y = std::max(0, yl - e - 3); y <= std::min(last, yl + e + 3); ++y) li.Clear(x, y);
            for (int y = 0; y <= std::min(yl - UpHeight, last); ++y) li.Clear(x, y);
            for (int y = std::max(0, std::min(yl + DownHeight, last)); y <= last; ++y) li.Clear(x, y);
        }
        Cut(li, 0, m_cutBuffer, boxes);
    }
    KeepBoxes(boxes);
    if (boxes.empty()) return 0;
    // Slivers no wider than the line plus 2 are dropped at the two ends only. The first pop may
    // empty the list, hence the second test.
    if (Width(boxes.back().rcBlock) <= W + 2) boxes.pop_back();
    if (!boxes.empty() && Width(boxes.front().rcBlock) <= W + 2) boxes.erase(boxes.begin());
    MergeAlong(boxes, 4, W);
    std::vector<OCR_CHAR> kept;
    for (const OCR_CHAR& b : boxes) {
        const RECT& r = b.rcBlock;
        const long yl = lineRow(static_cast<int>(r.left)), w = Width(r), hh = Height(r);
        // A character standing on the line is as tall as its box and the rows cleared round the line.
        const long reach = std::max(r.bottom, yl) - std::min(r.top, yl);
        // Drops boxes too far from the line, too wide for their height, or too small. With W = 3,
        // a box 4 wide and 16 high is dropped because 21 exceeds 20; at 15 high it passes this
        // test.
        if (r.top > yl + W + 6 || r.bottom < yl - W - 6 || w > 1.2 * (W + 2 + reach) ||
            (w <= 4 && W + 2 + hh > 5 * w) || (w <= 6 && W + 2 + hh <= 6))
            continue;
        // Moves the box from the strip to the image and clips it to the image's edges.
        kept.push_back(OCR_CHAR{0, RECT{std::max(0L, r.left + X0), std::max(0L, r.top + R0),
                                        std::min(static_cast<long>(image.m_nWidth - 1), r.right + X0),
                                        std::min(static_cast<long>(image.m_nHeight - 1), r.bottom + R0)}});
    }
    if (kept.empty()) {
        KeepBoxes(kept);
        return 0;
    }
    std::vector<int> widths;
    for (const OCR_CHAR& b : kept) widths.push_back(static_cast<int>(Width(b.rcBlock)));
    // The list is known to hold at least one box here, because of the return above.
    const int mid = GetMidValue(widths.data(), static_cast<int>(widths.size()));
    // The second merge allows gaps up to the middle width plus 2, so pieces of a broken character
    // can still join. mid is not measured again afterwards.
    MergeAlong(kept, mid + 2, W);
    KeepBoxes(kept);
    if (InChar == nullptr) return 0;
    // Both ends are included and clipped to InChar, so boxes at the edge need no extra test.
    const auto mark = [&](long from, long to, BYTE v) {
        for (long x = std::max(0L, from); x <= to && x < m_nInChar; ++x) InChar[x] = v;
    };
    const int h3 = (2 * mid) / 3;
    for (size_t k = 0; k < kept.size(); ++k) {
        const RECT& r = kept[k].rcBlock;
        mark(r.left, r.right, 1);
        const bool hasNext = k + 1 < kept.size();
        // Adjacent characters stay apart.
        if (hasNext && r.right > 0 && r.right >= kept[k + 1].rcBlock.left - 2) mark(r.right - 1, r.right, 0);
        if (Width(r) < h3) {
            // A box under two thirds of the middle width gets 5 more columns if the next is at
            // least 8 away: one ending at 50 also marks 51 to 55 when its neighbour starts at 58
            // or later.
            if (hasNext && kept[k + 1].rcBlock.left >= r.right + 8) mark(r.right + 1, r.right + 5, 1);
            if (k >= 2 && kept[k - 1].rcBlock.right <= r.left - 8) mark(r.left - 5, r.left - 1, 1);
        }
    }
    return 0;
}

// The counterpart for vertical lines. InChar is indexed by image row here, and there is a single
// merge pass. StPnt must be the upper end; a reversed line gives no rows and returns without
// marks.
int RawLine::VerLineMask(const MDIB& image, POINT StPnt, POINT EdPnt, int LeftWidth, int RightWidth,
                         int LineWidth) {
    m_nRecog = 0;
    if (InChar != nullptr) std::fill(InChar, InChar + m_nInChar, 0);
    const int W = LineWidth;
    const int X0 = std::max(0, 8 * static_cast<int>((std::min(StPnt.x, EdPnt.x) - LeftWidth) / 8));
    // The strip may reach past the image's last column, up to the next multiple of 8. The copy
    // loop stops at the real width, so those extra columns stay white.
    const int widthUp = ((image.m_nWidth + 7) / 8) * 8;
    const int X1 =
        std::min(widthUp, static_cast<int>(((std::max(StPnt.x, EdPnt.x) + RightWidth + 7) / 8) * 8));
    const int N = X1 - X0;
    const int rows = static_cast<int>(EdPnt.y - StPnt.y) + 1;
    if (N <= 0 || rows <= 0 || StPnt.y < 0 || EdPnt.y >= image.m_nHeight) return 0;
    // The line's column at strip row y, interpolated between the end points; a line of a single
    // row has dy = 0 and skips the division.
    const auto lineCol = [&](int y) {
        const long dy = EdPnt.y - StPnt.y;
        return static_cast<int>((StPnt.x - X0) + (dy == 0 ? 0 : y * (EdPnt.x - StPnt.x) / dy));
    };
    std::vector<OCR_CHAR> boxes;
    {
        LineImage li(N, rows);
        for (int j = 0; j < rows; ++j)
            for (int x = 0; x < N && X0 + x < image.m_nWidth; ++x)
                if (ImageBlack(image, X0 + x, static_cast<int>(StPnt.y) + j))
                    li.rows[static_cast<size_t>(j)][x >> 3] |= mask1[x & 7];
        for (int y = 0; y < rows; ++y) {
            // Wipes 2 * W + 5 columns centred on the line: for W = 3 they run from xl - 5 to xl +
            // 5, unless the strip's edge cuts them short.
            const int xl = lineCol(y), s = std::max(0, xl - W - 2);
            for (int x = s; x < s + std::min(2 * W + 5, N - s - 1); ++x) li.Clear(x, y);
            for (int x = 0; x <= xl - LeftWidth - 1; ++x) li.Clear(x, y);
            for (int x = std::min(N, xl + RightWidth); x <= N - 2; ++x) li.Clear(x, y);
        }
        Cut(li, 1, m_cutBuffer, boxes);
    }
    KeepBoxes(boxes);
    if (boxes.empty()) return 0;
    // The text runs downwards here, so the slivers at the two ends are judged by height.
    if (Height(boxes.back().rcBlock) <= W + 2) boxes.pop_back();
    if (!boxes.empty() && Height(boxes.front().rcBlock) <= W + 2) boxes.erase(boxes.begin());
    for (size_t i = 0; i + 1 < boxes.size(); ++i) {
        RECT& cur = boxes[i].rcBlock;
        const RECT& next = boxes[i + 1].rcBlock;
        if (next.top - cur.bottom > 4) continue;
        const long ov = std::min(cur.right, next.right) - std::max(cur.left, next.left);
        const bool contained = Width(cur) == ov || Width(next) == ov;
        // Stricter than for horizontal lines: unless one box lies within the other's columns, they
        // must share more than half of both widths.
        if (!contained && (ov <= Width(cur) / 2 || ov <= Width(next) / 2)) continue;
        const long left = std::min(cur.left, next.left), right = std::max(cur.right, next.right);
        // Two boxes join only if the result is clearly taller than wide. With W = 3 and a joined
        // width of 20, 25 must be below 0.9 times the height, so 28 rows merge and 27 do not.
        if (W + right - left + 2 < 0.9 * (next.bottom - cur.top)) {
            cur = RECT{left, std::min(cur.top, next.top), right, std::max(cur.bottom, next.bottom)};
            boxes.erase(boxes.begin() + static_cast<long>(i) + 1);
        }
    }
    std::vector<OCR_CHAR> kept;
    for (const OCR_CHAR& b : boxes) {
        const RECT& r = b.rcBlock;
        const long xl = lineCol(static_cast<int>(r.top)), w = Width(r), hh = Height(r);
        if (r.left > xl + W + 6 || r.right < xl - W - 6 || w > 1.2 * hh || (w <= 4 && hh > 20 * w) ||
            (w <= 6 && hh <= 6))
            continue;
        kept.push_back(
            OCR_CHAR{0, RECT{std::max(0L, r.left + X0), std::max(0L, r.top + StPnt.y),
                             std::min(static_cast<long>(image.m_nWidth - 1), r.right + X0),
                             std::min(static_cast<long>(image.m_nHeight - 1), r.bottom + StPnt.y)}});
    }
    KeepBoxes(kept);
    if (InChar == nullptr) return 0;
    for (const OCR_CHAR& b : kept)
        for (long y = std::max(0L, b.rcBlock.top); y <= b.rcBlock.bottom && y < m_nInChar; ++y) InChar[y] = 1;
    return 0;
}

}  // namespace dsline
