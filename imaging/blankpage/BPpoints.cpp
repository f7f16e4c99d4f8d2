// Fill and points stage of the blank-page decision: whitens the scanner background around the paper in
// the scaled page, collects information points (sharp gray steps inside the inner margin), may dismiss
// them as paper texture by the shape of the inner histogram, and builds the level map and its points.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "blankpage/BPstages.h"
#include "core/ImageUtil.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "core/dump.h"

namespace {

// Everything here works on one BlankPage whose page is changed in place: level 255 doubles as the
// mark for whitened backing, so the background fill and the hole step must both run before the
// points are collected. BPCollectPoints sets that order, then fixes the margin, scans for points,
// lets the histogram test withdraw them, and ends with the level map. The level taken as main peak
// while the background is split (nMaxHistIndex) decides later whether a level map is made. Results
// stay in the BlankPage as counts, a point table and maps, and the return value is 0 or
// ERR_LOWMEMORY.
constexpr const char* kIndent = "   ";

// Asks for at least one byte, so an empty page does not look like a failed allocation. Returns
// null on failure; otherwise the caller frees the map or stores it in bp.
unsigned char* NewMap(const BlankPage& bp, unsigned char value) {
    const uint64_t size = uint64_t(bp.W) * uint64_t(bp.H);
    auto* map = static_cast<unsigned char*>(AllocateMemory(nullptr, size == 0 ? 1 : size, kAllocZeroFill));
    if (map != nullptr && value != 0) std::memset(map, value, size);
    return map;
}

void Dump(const BlankPage& bp, const unsigned char* image, int resolution, const char* name) {
    MDBG_IMG(0, image, bp.W, bp.H, bp.W, 2, resolution, resolution, name);
}

// 255 on the paper side of the valley, 0 on the background side.
void BackgroundMap(BlankPage& bp, unsigned char* m) {
    const int v = bp.valleyLevel;
    const bool same = bp.paperLevel == bp.compareLevel;
    for (int y = 0; y < bp.H; ++y) {
        const unsigned char* row = bp.page + int64_t{y} * bp.W;
        unsigned char* out = m + int64_t{y} * bp.W;
        for (int x = 0; x < bp.W; ++x) {
            const bool below = row[x] < v;
            bool paper;
            if (same) {
                paper = !below;
            } else if (bp.backLevel > 180 && bp.paperLevel < bp.backLevel && bp.paperLevel > 180) {
                // Light paper on a still lighter backing: with paper 200, backing 230 and valley
                // 215, a pixel of 205 is paper. The first 20 and the last 19 rows count as
                // background whatever their level.
                paper = below && y >= 20 && y <= bp.H - 20;
            } else if (bp.darkBackground) {
                // Paper lies on whichever side of the valley its peak lies. This branch and the
                // next differ only when both levels are equal: then the upper side is paper here
                // and the lower side there.
                paper = bp.paperLevel < bp.backLevel ? below : !below;
            } else {
                paper = bp.backLevel < bp.paperLevel ? !below : below;
            }
            out[x] = paper ? 255 : 0;
        }
    }
    // LevelMap reads this later. It is set even if the fill is then given up for inner structure,
    // but keeps its earlier value when no fill was wanted.
    bp.nMaxHistIndex = same ? bp.paperLevel : bp.firstPeakLevel;
}

// Counts the changes of value along the middle row and the middle column. One sheet on a backing
// gives at most two (0 to 255 and back to 0); a third change means the map follows content rather
// than the sheet's outline.
bool InnerStructure(const BlankPage& bp, const unsigned char* m) {
    int row = 0, column = 0;
    const unsigned char* mid = m + int64_t{bp.H / 2} * bp.W;
    for (int x = 1; x < bp.W; ++x) row += mid[x] != mid[x - 1] ? 1 : 0;
    for (int y = 1; y < bp.H; ++y) {
        column += m[int64_t{y} * bp.W + bp.W / 2] != m[int64_t{y - 1} * bp.W + bp.W / 2] ? 1 : 0;
    }
    return row > 2 || column > 2;
}

struct MapView {
    const unsigned char* m;
    int W;
    // There is no bounds check, so the loop limits of the callers have to keep x and y inside the
    // map.
    unsigned char at(int x, int y) const { return m[int64_t{y} * W + x]; }
};

// Walks each row from both ends towards the other side and whitens background in the page. It
// reads only the map, never the page, so its own writes cannot influence later decisions.
void RowFill(BlankPage& bp, const MapView& M) {
    const int W = bp.W, H = bp.H;
    unsigned char* p = bp.page;
    auto set = [&](int x, int y) { p[int64_t{y} * W + x] = 255; };
    for (int x = 0; x < W; ++x) {
        set(x, 0);
        set(x, H - 1);
    }
    for (int y = 0; y < H; ++y) {
        set(0, y);
        set(1, y);
        set(W - 2, y);
        set(W - 1, y);
    }
    // The first and last rows are left out because the edge test reads the rows above and below.
    for (int y = 1; y < H - 1; ++y) {
        bool leftStop = false, rightStop = false;
        // These limits keep k + 2 and, for the mirrored column, x - 2 inside the row. Each side
        // stops on its own; a side that meets no stop goes on and also whitens background pairs
        // further in.
        for (int k = 2; k <= W - 3 && !(leftStop && rightStop); ++k) {
            if (!leftStop) {
                if (M.at(k, y) == 0 && M.at(k + 1, y) == 0) {
                    set(k, y);
                } else if (M.at(2, y) == 255) {
                    // The test looks at column 2 only, so it can fire just at the first step: the
                    // row starts with paper and nothing is whitened from this side.
                    leftStop = true;
                } else if (M.at(k - 1, y - 1) == 0 && M.at(k - 1, y) == 0 && M.at(k - 1, y + 1) == 0 &&
                           M.at(k, y) == 0 && M.at(k + 1, y) == 255 &&
                           (M.at(k + 1, y - 1) == 255 || M.at(k + 2, y - 1) == 255 || M.at(k + 2, y) == 255 ||
                            M.at(k + 2, y + 1) == 255 || M.at(k + 1, y + 1) == 255)) {
                    set(k, y);
                    // The last background cell before the paper has been reached. With paper
                    // starting at column 10, columns 2 to 8 pass as pairs, and column 9 is
                    // whitened here if its neighbours confirm the edge.
                    leftStop = true;
                }
            }
            const int x = W - 1 - k;
            if (!rightStop) {
                if (M.at(x, y) == 0 && M.at(x - 1, y) == 0) {
                    set(x, y);
                } else if (M.at(W - 3, y) == 255) {
                    rightStop = true;
                } else if (M.at(x + 1, y - 1) == 0 && M.at(x + 1, y) == 0 && M.at(x + 1, y + 1) == 0 &&
                           M.at(x, y) == 0 && M.at(x - 1, y) == 255 &&
                           (M.at(x - 1, y - 1) == 255 || M.at(x - 2, y - 1) == 255 || M.at(x - 2, y) == 255 ||
                            M.at(x - 2, y + 1) == 255 || M.at(x - 1, y + 1) == 255)) {
                    set(x, y);
                    rightStop = true;
                }
            }
        }
    }
}

// The same walk turned by 90 degrees, from the top and the bottom of each column. It uses the same
// map as RowFill, so the page ends up with the union of both passes.
void ColumnFill(BlankPage& bp, const MapView& M) {
    const int W = bp.W, H = bp.H;
    unsigned char* p = bp.page;
    auto set = [&](int x, int y) { p[int64_t{y} * W + x] = 255; };
    for (int y = 0; y < H; ++y) {
        set(0, y);
        set(W - 1, y);
    }
    for (int x = 0; x < W; ++x) {
        set(x, 0);
        set(x, 1);
        set(x, H - 2);
        set(x, H - 1);
    }
    for (int x = 1; x < W - 1; ++x) {
        bool topStop = false, bottomStop = false;
        // Keeps j + 2 and the mirrored y - 2 inside the column, as the row limits do in RowFill.
        for (int j = 2; j <= H - 3 && !(topStop && bottomStop); ++j) {
            if (!topStop) {
                if (M.at(x, j) == 0 && M.at(x, j + 1) == 0) {
                    set(x, j);
                } else if (M.at(x, 2) == 255) {
                    topStop = true;
                } else if (M.at(x - 1, j - 1) == 0 && M.at(x, j - 1) == 0 && M.at(x + 1, j - 1) == 0 &&
                           M.at(x, j) == 0 && M.at(x, j + 1) == 255 &&
                           (M.at(x + 1, j + 1) == 255 || M.at(x + 1, j + 2) == 255 || M.at(x, j + 2) == 255 ||
                            M.at(x - 1, j + 2) == 255 || M.at(x - 1, j + 1) == 255)) {
                    set(x, j);
                    topStop = true;
                }
            }
            const int y = H - 1 - j;
            if (!bottomStop) {
                if (M.at(x, y) == 0 && M.at(x, y - 1) == 0) {
                    set(x, y);
                } else if (M.at(x, H - 3) == 255) {
                    bottomStop = true;
                } else if (M.at(x - 1, y + 1) == 0 && M.at(x, y + 1) == 0 && M.at(x + 1, y + 1) == 0 &&
                           M.at(x, y) == 0 && M.at(x, y - 1) == 255 &&
                           (M.at(x + 1, y - 1) == 255 || M.at(x + 1, y - 2) == 255 || M.at(x, y - 2) == 255 ||
                            M.at(x - 1, y - 2) == 255 || M.at(x - 1, y - 1) == 255)) {
                    set(x, y);
                    bottomStop = true;
                }
            }
        }
    }
}

// Rows at the top and bottom edges that hold whitened background become white entirely.
void BandFill(BlankPage& bp) {
    const int W = bp.W, H = bp.H;
    // The scan below covers columns 17 to W - 18, which is an empty range up to a width of 34.
    if (W <= 34) return;
    auto holdsWhite = [&](int y) {
        const unsigned char* row = bp.page + int64_t{y} * W;
        // The outer columns are skipped because RowFill whitens the two at each side in every row,
        // which would make every row seem to hold background.
        for (int x = 17; x <= W - 18; ++x) {
            if (row[x] == 255) return true;
        }
        return false;
    };
    int top = 0;
    // Searches upwards from row 16 for the innermost row with white. If that is row 12, rows 0 to
    // 12 are whitened, 13 rows in all.
    for (int y = std::min(16, H - 1); y >= 0; --y) {
        if (holdsWhite(y)) {
            top = y;
            break;
        }
    }
    std::memset(bp.page, 255, static_cast<size_t>(top + 1) * W);
    // Searches the last 15 rows downwards, so the first hit is the innermost one, and everything
    // from it to the bottom becomes white.
    for (int y = std::max(0, H - 15); y < H; ++y) {
        if (holdsWhite(y)) {
            std::memset(bp.page + int64_t{y} * W, 255, static_cast<size_t>(H - y) * W);
            break;
        }
    }
}

int BackgroundFill(BlankPage& bp) {
    // The fill runs only if the measured backing agrees with the scanner's background setting,
    // dark with dark or light with light. Otherwise the page stays untouched, which is no error.
    const bool wanted =
        bp.fillRequest == 0 && ((bp.darkBackground && bp.bgc < 128) || (bp.backLevel > 127 && bp.bgc >= 128));
    if (!wanted) return 0;
    unsigned char* m = NewMap(bp, 0);
    if (m == nullptr) return ERR_LOWMEMORY;
    BackgroundMap(bp, m);
    Dump(bp, m, 50, "blank_BW_by_back.tif");
    if (InnerStructure(bp, m)) {
        FreeMemory(m);
        return 0;
    }
    unsigned char* buffer = NewMap(bp, 0);
    if (buffer == nullptr) {
        FreeMemory(m);
        return ERR_LOWMEMORY;
    }
    // One erosion and three dilations. Each pass needs a target other than its source, and the
    // even number of passes leaves the result in m, so the buffer can be freed.
    BinaryErode3x3(m, bp.W, bp.H, buffer, bp.W, bp.H, 0);
    BinaryDilate3x3(buffer, bp.W, bp.H, m, bp.W, bp.H, 0);
    BinaryDilate3x3(m, bp.W, bp.H, buffer, bp.W, bp.H, 0);
    BinaryDilate3x3(buffer, bp.W, bp.H, m, bp.W, bp.H, 0);
    FreeMemory(buffer);
    const MapView M{m, bp.W};
    // Both fills need the map, so it is freed only after ColumnFill; BandFill looks for the white
    // they left in the page and must follow them.
    RowFill(bp, M);
    Dump(bp, bp.page, 50, "blank_fill.tif");
    ColumnFill(bp, M);
    Dump(bp, bp.page, 50, "blank_fill2.tif");
    FreeMemory(m);
    BandFill(bp);
    Dump(bp, bp.page, 50, "blank_fill3.tif");
    return 0;
}

// Punch holes: a disk 3.5 to 11 mm across (its core whole, the corners of its box free) whose centre lies
// within 20 mm of the sheet's border (the backing around it or the page's edge), paper the sheet's most
// frequent level, and that shows the backing, far darker than any paper (under 80) or brighter
// than the paper by the step threshold, becomes white with a ring of one pixel, as the background fill
// whitens the backing around the paper; in the darkest map it becomes paper with a ring of two.
void WhitenHoles(BlankPage& bp) {
    const int W = bp.W, H = bp.H;
    if (W < 3 || H < 3) return;
    int hist[256] = {};
    const int64_t n = int64_t{W} * H;
    for (int64_t i = 0; i < n; ++i) {
        // Only cells off the backing are counted, so a wide backing cannot pass for the paper
        // level.
        if (BPSheetBorder(bp, int(i % W), int(i / W)) > 0) ++hist[bp.page[i]];
    }
    int paper = 0;
    // Level 255 is left out because it marks whitened cells. On a tie the darker level stays.
    for (int v = 1; v < 255; ++v) {
        if (hist[v] > hist[paper]) paper = v;
    }
    if (bp.fiveMm <= 0) return;
    // Cells per millimetre: fiveMm of 10 gives 2, so a disk 12 cells wide measures 6 mm.
    const double mm = bp.fiveMm / 5.0;
    const int lightStep = std::max(bp.stepThreshold, 8);
    // With paper 200 and a threshold of 20, levels from 221 to 254 count as light backing.
    // Whitened cells at 255 never do, so a hole already filled is not found again.
    auto backing = [&](int v) { return v < 80 || (v > paper + lightStep && v < 255); };
    // Holds 0 for a cell not visited and otherwise the number of its component; the disk test
    // below uses that number to tell this component's cells from others in the same box.
    std::vector<int32_t> seen(static_cast<size_t>(n), 0);
    std::vector<int> cells, stack;
    int32_t label = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const int64_t at = int64_t{y} * W + x;
            if (seen[size_t(at)] || !backing(bp.page[at])) continue;
            const bool dark = bp.page[at] < 80;
            // A component is either dark or light throughout, so a dark spot touching a light one
            // is measured separately.
            auto same = [&](int v) { return dark ? v < 80 : backing(v) && v >= 80; };
            cells.clear();
            stack.assign(1, int(at));
            seen[size_t(at)] = ++label;
            int x0 = x, x1 = x, y0 = y, y1 = y;
            while (!stack.empty()) {
                const int c = stack.back();
                stack.pop_back();
                cells.push_back(c);
                const int cx = c % W, cy = c / W;
                x0 = std::min(x0, cx), x1 = std::max(x1, cx), y0 = std::min(y0, cy), y1 = std::max(y1, cy);
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = cx + dx, ny = cy + dy;
                        if (nx < 0 || ny < 0 || nx >= W || ny >= H) continue;
                        const int64_t k = int64_t{ny} * W + nx;
                        if (seen[size_t(k)] || !same(bp.page[k])) continue;
                        // Marked when pushed, not when popped, so a cell enters the stack only
                        // once.
                        seen[size_t(k)] = label;
                        stack.push_back(int(k));
                    }
                }
            }
            const double w = (x1 - x0 + 1) / mm, h = (y1 - y0 + 1) / mm;
            // BPSheetBorder counts in thirds of a cell, hence the division by 3: at 2 cells per
            // millimetre, a value of 60 is 20 cells or 10 mm.
            const double edge = BPSheetBorder(bp, (x0 + x1) / 2, (y0 + y1) / 2) / 3.0 / mm;
            // A full disk covers about 0.785 of its box, so the limit of 0.65 leaves room for a
            // ragged rim. A filled square passes too and is left to the corner test.
            const double fill = double(cells.size()) / double((x1 - x0 + 1) * (y1 - y0 + 1));
            if (w < 3.5 || h < 3.5 || w > 11 || h > 11 || std::max(w, h) > 1.3 * std::min(w, h) ||
                fill < 0.65 || edge > 20)
                continue;
            // A disk: its core all taken, the corners of its box free (a bold digit has gaps in its core).
            const double rx = (x1 - x0 + 1) / 2.0, ry = (y1 - y0 + 1) / 2.0;
            const double mx = x0 + rx, my = y0 + ry;
            int coreMisses = 0, cornerHits = 0, core = 0, corners = 0;
            for (int y2 = y0; y2 <= y1; ++y2) {
                for (int x2 = x0; x2 <= x1; ++x2) {
                    // Cell centres in units of the radius: 0 is the middle and 1 the side of the
                    // box. Up to 0.6 squared distance is core, from 1.4 on is corner, and the rim
                    // between them is not judged.
                    const double u = (x2 + 0.5 - mx) / rx, v = (y2 + 0.5 - my) / ry;
                    const bool in = seen[size_t(int64_t{y2} * W + x2)] == label;
                    if (u * u + v * v <= 0.6) {
                        ++core;
                        coreMisses += in ? 0 : 1;
                    } else if (u * u + v * v >= 1.4) {
                        ++corners;
                        cornerHits += in ? 1 : 0;
                    }
                }
            }
            // Rejects more than 5 % gaps in the core or more than 20 % taken corners. Of 100 core
            // cells 5 may be missing but not 6; of 20 corner cells 4 may be taken but not 5.
            if (coreMisses * 20 > core || cornerHits * 5 > corners) continue;
            // The darkest map sees the hole a cell further out (a cell holding one backing pixel): its
            // cells become paper there, so no stroke runs through the hole.
            for (int y2 = std::max(0, y0 - 2); y2 <= std::min(H - 1, y1 + 2); ++y2) {
                for (int x2 = std::max(0, x0 - 2); x2 <= std::min(W - 1, x1 + 2); ++x2) {
                    const int64_t k = int64_t{y2} * W + x2;
                    const double u = (x2 + 0.5 - mx) / (rx + 1), v = (y2 + 0.5 - my) / (ry + 1);
                    // The radius grows by one cell for the page and by two for the darkest map,
                    // which is why the loops reach two cells past the box, clipped to the page.
                    if (u * u + v * v <= 1.0) bp.page[k] = 255;
                    const double ud = (x2 + 0.5 - mx) / (rx + 2), vd = (y2 + 0.5 - my) / (ry + 2);
                    if (bp.darkest != nullptr && ud * ud + vd * vd <= 1.0)
                        bp.darkest[k] = static_cast<unsigned char>(bp.darkMode);
                }
            }
        }
    }
}

// numInfo goes on counting once the table is full, and SymmetryTest depends on that to see that
// the capacity was reached. Points beyond it are neither stored nor marked in the map.
void AddPoint(BlankPage& bp, int x, int y, bool mark) {
    const int number = bp.numInfo++;
    if (number > bp.capacity) return;
    bp.points[number][0] = 0;
    bp.points[number][1] = x;
    bp.points[number][2] = y;
    if (mark) bp.pointMap[int64_t{y} * bp.W + x] = 0;
}

// Reads all eight neighbours without a bounds check, so x and y must lie at least one cell inside
// the page.
bool NextToWhite(const BlankPage& bp, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy) {
        const unsigned char* row = bp.page + int64_t{y + dy} * bp.W;
        for (int dx = -1; dx <= 1; ++dx) {
            if ((dx != 0 || dy != 0) && row[x + dx] == 255) return true;
        }
    }
    return false;
}

void InformationPoints(BlankPage& bp, int32_t* hist2, int* mode) {
    const int W = bp.W, H = bp.H, m = bp.margin, step = bp.stepThreshold;
    int best = 0;
    for (int y = m; y < H - m; ++y) {
        const unsigned char* row = bp.page + int64_t{y} * W;
        for (int x = m; x < W - m; ++x) {
            const int v = row[x];
            const int r = row[x + 1];
            const int d = row[x + W];
            // Counts every cell inside the margin, whitened ones included, before any is skipped.
            // The mode is the level that first reaches the highest count.
            if (++hist2[v] > best) {
                best = hist2[v];
                *mode = v;
            }
            // In this mode a cell can give two points, one for the step to the right and one for
            // the step down, and white cells are not excluded.
            if (bp.isAfterGrayQuality) {
                if (std::abs(v - r) > step) AddPoint(bp, x, y, true);
                if (std::abs(v - d) > step) AddPoint(bp, x, y, true);
                continue;
            }
            // The backing the fill left, and the sheet's border on it, are no information either. Black (0)
            // off the sheet is backing (its border lies within 4 thirds of a cell); on the sheet it is ink.
            if (v == 255 || NextToWhite(bp, x, y) || BPSheetBorder(bp, x, y) <= 4) continue;
            // Here a cell gives one point at most: the step down is tried only if the step to the
            // right gave none.
            bool horizontal = false;
            if (r != 255 && std::abs(v - r) > step) {
                AddPoint(bp, x, y, true);
                horizontal = true;
            }
            if (!horizontal && d != 255 && std::abs(v - d) > step) AddPoint(bp, x, y, true);
        }
    }
    if (bp.compareLevel != 0) {
        for (int i = 1; i <= 254; ++i) {
            if (i == bp.compareLevel || i == bp.firstPeakLevel) continue;
            // Flattens single-level spikes that would disturb the peak test: counts of 60, 200, 80
            // become 60, 70, 80. It works upwards in place, so the lower neighbour may already be
            // smoothed. The two known peak levels are spared above.
            if (hist2[i + 1] < hist2[i] && hist2[i - 1] < hist2[i] && hist2[i + 1] > 50 &&
                hist2[i - 1] > 50) {
                hist2[i] = (hist2[i - 1] + hist2[i + 1]) >> 1;
            }
        }
    }
    MDBG(6, "", kIndent, "[%s:%d] NumInfo = %d\n", BP_MAIN, bp.numInfo);
}

// Both ends are inclusive and clipped to 0 to 255; a range that ends before it starts gives 0.
int32_t Sum(const int32_t* h, int from, int to) {
    int32_t s = 0;
    for (int i = std::max(0, from); i <= to && i <= 255; ++i) s += h[i];
    return s;
}

// Bare paper texture: a symmetric main peak with short tails dismisses the points.
void SymmetryTest(BlankPage& bp, const int32_t* hist2, int mode) {
    int symmetric = 0;
    int temp = 0;
    // Only a page with enough points to fill the table is tested. With fewer, the count stands as
    // it is.
    if (bp.numInfo >= bp.capacity && !bp.isAfterGrayQuality && bp.thr <= 60) {
        int right = 0, left = 0;
        HistogramPeakSpread(hist2, bp.numInfo, &symmetric, &right, &left);
        bool flag = false;
        // Light paper by the page's own mode too: noise-free paper is a spike the level stage cut out, and
        // its paper level is then a form's or a photo's.
        if (bp.paperLevel > 128 || mode > 127) {
            const int level = mode > 127 ? mode : bp.paperLevel;
            // The sum takes what lies darker than the peak's left side, with a gap of ten levels.
            // Level 200 and left 30 give d = 170, so levels 0 to 159 are summed; if nothing
            // remains below, the tail counts as empty.
            const int d = level - left;
            if (d <= 0 || d == 10) {
                flag = true;
            } else if (d <= 9) {
                temp = Sum(hist2, 0, d - 1);
            } else {
                temp = Sum(hist2, 0, d - 11);
            }
        } else {
            const int d = mode - right;
            if (d > 255) {
                flag = true;
            } else if (d >= 246) {
                temp = Sum(hist2, d, 255);
            } else {
                temp = Sum(hist2, d + 10, 255);
            }
        }
        if (!flag) flag = temp < 30;
        const bool s = symmetric != 0;
        const bool close = std::abs(right - left) <= 16;
        // Both spreads must be nonzero. Then a symmetric peak needs an empty tail (under 30), or a
        // tail up to 49 with spreads at most 16 apart; an asymmetric one needs both the empty tail
        // and close spreads. So a tail of 40 with spreads 20 and 30 dismisses the points only if
        // the peak is symmetric.
        if (right != 0 && left != 0 &&
            ((flag && s) || (s && !flag && temp <= 49 && close) || (flag && !s && close))) {
            // Only the count is reset; the table entries and the marks in pointMap stay.
            bp.numInfo = 0;
        }
    } else {
        // In this branch the value only feeds the trace below.
        temp = (hist2[253] + hist2[255]) >> 1;
    }
    MDBG(6, "", kIndent, "[%s:%d] IsSymmetry = %d\n", BP_MAIN, symmetric);
    MDBG(6, "", kIndent, "[%s:%d] Temp = %d\n", BP_MAIN, temp);
    MDBG(6, "", kIndent, "[%s:%d] NumInfo = %d\n", BP_MAIN, bp.numInfo);
}

int LevelMap(BlankPage& bp) {
    MDBG(kLevelTiming, "", "", "nMaxHistIndex = %ld\t\n", static_cast<long>(bp.nMaxHistIndex));
    // A level map is made only when the main peak is dark, at 59 or below; otherwise success is
    // reported without one.
    if (bp.nMaxHistIndex > 59) return 0;
    // The defaults follow the formula below for be = 50: 255 / 50 * 1024 is 5222 when truncated.
    // They serve peaks up to 10, where subtracting 10 would leave no positive divisor.
    int be = 50, bM = 5222;
    if (bp.nMaxHistIndex > 10) {
        be = bp.nMaxHistIndex - 10;
        bM = static_cast<int>(255.0 / be * 1024);
    }
    bp.levelMap = NewMap(bp, 0);
    if (bp.levelMap == nullptr) return ERR_LOWMEMORY;
    bp.levelMapMade = true;
    const int64_t n = int64_t{bp.W} * bp.H;
    for (int64_t i = 0; i < n; ++i) {
        const int v = bp.page[i];
        // Stretches 0..be to 0..255 in fixed point and cuts at 221. A peak at 40 gives be = 30 and
        // bM = 8704, a factor of 8.5: level 25 becomes 212 and turns black, level 26 becomes 221
        // and turns white.
        bp.levelMap[i] = v >= be ? 255 : ((v * bM) >> 10) < 221 ? 0 : 255;
    }
    Dump(bp, bp.levelMap, 200, "blank_level.tif");
    const int m = bp.margin;
    for (int y = m; y < bp.H - m; ++y) {
        const unsigned char* row = bp.levelMap + int64_t{y} * bp.W;
        for (int x = m; x < bp.W - m; ++x) {
            if (std::abs(row[x] - row[x + 1]) <= bp.stepThreshold) continue;
            // Counts on past the capacity as AddPoint does. It writes to the same table under its
            // own counter, so it replaces information points stored at the same index.
            const int number = bp.levelCount++;
            if (number > bp.capacity) continue;
            bp.points[number][0] = 0;
            bp.points[number][1] = x;
            bp.points[number][2] = y;
        }
    }
    return 0;
}

}  // namespace

int BPCollectPoints(BlankPage& bp) {
    const int r = BackgroundFill(bp);
    if (r != 0) return r;
    // The hole step is left out after gray quality, where the point scan does not treat 255 as
    // excluded.
    if (!bp.isAfterGrayQuality) WhitenHoles(bp);
    // At most 5 mm: a page number or a line at the foot lies nearer the edge than 4 % of the long side.
    const int part = static_cast<int>(std::max(bp.W, bp.H) / 25.0);
    // A long side of 584 cells gives 23; with fiveMm of 10 the margin becomes 10. Without a known
    // fiveMm the 4 % share is used alone.
    bp.margin = bp.fiveMm > 0 ? std::min(part, bp.fiveMm) : part;
    // Starts all white because AddPoint marks each stored point with 0.
    bp.pointMap = NewMap(bp, 255);
    if (bp.pointMap == nullptr) return ERR_LOWMEMORY;
    int32_t hist2[256] = {};
    int mode = 0;
    InformationPoints(bp, hist2, &mode);
    SymmetryTest(bp, hist2, mode);
    Dump(bp, bp.pointMap, 200, "blank_Info.tif");
    return LevelMap(bp);
}
