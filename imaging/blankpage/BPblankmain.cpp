// Blank-page decision. Reference-size road (OutImage.RefBlankSize set): small pages by their minority
// pixels, others by their estimated G4 size. Analysis road: a gray copy at about 50 dpi, its levels and
// information points, clusters of points (Manhattan reach in scaled pixels) tested for content on the
// source (boxes in source pixels) or on the level map.
#include "blankpage/BPblankmain.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "blankpage/BPstages.h"
#include "blankpage/BPstatistics.h"
#include "core/Array2D.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "core/dump.h"

namespace {

constexpr const char* kIndent = "   ";

// Numbers the dumps of the decision; one decision runs at a time.
int nBlankPageCount = 0;

std::string Numbered(const char* prefix) {
    return std::string(prefix) + "_" + std::to_string(nBlankPageCount) + ".tif";
}

void DumpSource(const unsigned char* image, int width, int height, int resolution, uint8_t mode,
                const char* prefix) {
    const int bits = mode == 1 ? 1 : mode == 8 ? 8 : 24;
    const int colour = mode == 1 ? 1 : mode == 8 ? 2 : 4;
    MDBG_IMG(0, image, width, height, static_cast<long>(int64_t{width} * bits / 8), colour, resolution,
             resolution, Numbered(prefix).c_str());
}

int ReferenceRoad(const unsigned char* image, int width, int height, int resolution, uint8_t mode, double thr,
                  const NIDATA* pNi) {
    MDBG(8, "", kIndent, "[%s:%d] Do transitionCount\n", BP_MAIN);
    const auto w = static_cast<uint32_t>(width);
    const auto h = static_cast<uint32_t>(height);
    // A 32-bit page is read through its gray copy like a 24-bit one.
    unsigned char* gray = nullptr;
    if (mode == 32) {
        uint32_t cols = 0, rows = 0;
        if (ColorToGraySubsample(image, &gray, w, h, &cols, &rows, 1, pNi) != 1) {
            MDBG(2, "", kIndent, "<=[%s:%d] %s out(OutofMemory)\n", BP_MAIN, "blank_page2");
            return 2;
        }
        image = gray;
        mode = 8;
    }
    int result = 0;
    if (height <= 99 || width <= 199) {
        const uint64_t pixels = uint64_t{w} * h;
        const uint64_t rthreshold =
            thr == 1.0 ? pixels : static_cast<uint64_t>(2.0 * thr * static_cast<double>(pixels)) / 100;
        MDBG(8, "", kIndent, "[%s:%d] SmallSize: rthreshold=%d\n", BP_MAIN, static_cast<int>(rthreshold));
        unsigned char** cells = nullptr;
        int made = -1;
        if (mode == 1) {
            made = BWTo2DArray(image, &cells, w, h, 1, 1);
        } else if (mode == 8) {
            made = GrayTo2DArray(image, &cells, w, h, 128, 1, 1);
        } else if (mode == 24) {
            made = ColorTo2DArray(image, &cells, w, h, 128, 1, 1);
        }
        if (made == -1) {
            MDBG(2, "", kIndent, "<=[%s:%d] %s out(Mode Err)\n", BP_MAIN, "blank_page2");
            FreeMemory(gray);
            return 3;
        }
        if (made != 1) {
            MDBG(2, "", kIndent, "<=[%s:%d] %s out(OutofMemory)\n", BP_MAIN, "blank_page2");
            FreeMemory(gray);
            return 2;
        }
        MDBG_IMG2D(0, cells, width, height, width, 2, resolution, resolution, Numbered("BPBWGray2").c_str());
        uint64_t count = 0;
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) count += cells[y][x];
        }
        MDBG(8, "", kIndent, "[%s:%d] count=%d\n", BP_MAIN, static_cast<int>(count));
        Free2D_UChar(&cells);
        const uint64_t dark = pixels - count;
        const bool blank = dark < count ? rthreshold >= dark : rthreshold >= count;
        MDBG(2, "", kIndent, blank ? "<=[%s:%d] %s out(Blank Page)\n" : "<=[%s:%d] %s out(Not blank Page)\n",
             BP_MAIN, "blank_page2");
        FreeMemory(gray);
        return blank ? 1 : 0;
    }
    MDBG(8, "", kIndent, "[%s:%d] area=%d\n", BP_MAIN, (resolution * 64 / 300) * (resolution * 128 / 300));
    if (mode == 24) {
        if (RGBLineToGray(image, &gray, w, h) != 1) {
            MDBG(2, "", kIndent, "<=[%s:%d] %s out(OutofMemory)\n", BP_MAIN, "blank_page2");
            return 2;
        }
        MDBG_IMG(0, gray, width, height, width, 2, resolution, resolution, Numbered("BPColor2Gray").c_str());
        result = statistics2(gray, &w, &h, resolution, 24, pNi);
        MDBG(8, "", kIndent, "[%s:%d] statistics: ISblank=%d\n", BP_MAIN, result);
    } else {
        result = statistics2(image, &w, &h, resolution, mode, pNi);
    }
    FreeMemory(gray);
    MDBG(2, "", kIndent, "<=[%s:%d] %s out\n", BP_MAIN, "blank_page2");
    return result == 2 ? 2 : result != 0 ? 1 : 0;
}

}  // namespace

BPTuning BPTuningOf(double thr, int xres, int width, int height, const NIDATA* pNi) {
    BPTuning t{};
    const int64_t area = int64_t{width} * height;
    if (thr <= 1) {
        t = {50, 30, 1, static_cast<int64_t>(static_cast<double>(area) / 900.0), 0, 0, 0, 0, 0, 0, 0};
    } else if (thr == 100) {
        t = {1, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    } else {
        t.stepThreshold = static_cast<int>(50 - 0.5 * thr);
        t.edgeThreshold = std::min(30, std::max(8, t.stepThreshold - 10));
        if (thr <= 30) {
            t.densityFloor = 1;
            t.areaTH =
                static_cast<int64_t>(static_cast<double>(area) * (0.001111111 - (thr - 1) * 3.065134e-5));
        }
    }
    t.densityFactor = xres <= 300   ? 1000
                      : xres <= 450 ? 2500
                      : xres <= 600 ? 4000
                      : xres <= 900 ? 9800
                                    : 17000;
    t.capacity = pNi->InImage.XRes == 600 ? 5000 : 3000;
    t.minWidth = static_cast<int>(xres / 25.4);
    t.width10mm = static_cast<int>(10.0 * xres / 25.4);
    t.width5mm = static_cast<int>(xres / 25.4 * 5.0);
    t.scale = xres / 50;
    const int w1 = width / t.scale;
    const int h1 = height / t.scale;
    t.reach = std::max(w1 >> 4, h1 >> 4);
    return t;
}

namespace {

// Groups the first n points; returns the number of the largest cluster (0 when none).
int ClusterPoints(BlankPage& bp, BPCluster* clusters, int n, int reach, bool speckTest, int* largestCount,
                  int* clusterCount) {
    int count = 0;
    int largest = 0;
    int best = 0;
    unsigned char* map = bp.pointMap;
    const int W = bp.W;
    for (int i = 0; i < n; ++i) {
        const int x = bp.points[i][1];
        const int y = bp.points[i][2];
        if (speckTest) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dx != 0 || dy != 0) sum += map[int64_t{y + dy} * W + x + dx];
                }
            }
            if (sum == 1785 || sum == 1530) {
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) map[int64_t{y + dy} * W + x + dx] = 255;
                }
                continue;
            }
        }
        int k = 0;
        for (int c = 1; c <= count; ++c) {
            if (std::abs(x - clusters[c].seedX) + std::abs(y - clusters[c].seedY) < reach) {
                k = c;
                break;
            }
        }
        if (k == 0) {
            k = ++count;
            clusters[k] = BPCluster{1, x, y, x, y, x, y};
            if (best == 0) {
                best = 1;
                largest = k;
            }
        } else {
            BPCluster& c = clusters[k];
            ++c.count;
            c.minX = std::min(c.minX, x);
            c.minY = std::min(c.minY, y);
            c.maxX = std::max(c.maxX, x);
            c.maxY = std::max(c.maxY, y);
            if (c.count > best) {
                best = c.count;
                largest = k;
            }
        }
        bp.points[i][0] = k;
        if (speckTest) map[int64_t{y} * W + x] = static_cast<unsigned char>((10 * k + 20) % 256);
    }
    *largestCount = best;
    *clusterCount = count;
    return largest;
}

// Strokes: the cells of the darkest map that lie under their local paper (the lightest cell within 1.5 mm)
// by more than half the step threshold (at least 8), 8-connected and not reaching into the 4 mm at the
// sheet's border (the backing or the page's edge) where shadows and dark edges lie, form one trace. Its deep
// cells (under the paper by more than the step threshold, at least 8, and 10 levels) make a stroke where one
// chain of them, each within two cells of the next, spans at least 5 mm and is at least as many cells as
// 5 mm, or is a short word (see Chain). A pencil line or a signature gives few points spread thin; a speck
// is a cell or two; paper texture and bleed-through stay within the step threshold of their local paper, so
// specks that they join into one trace do not make a stroke.
class StrokeFinder {
  public:
    explicit StrokeFinder(const BlankPage& bp)
        : bp_(bp),
          W_(bp.W),
          H_(bp.H),
          border_(std::max(1, bp.fiveMm * 4 / 5)),
          depth_(std::max(8, bp.stepThreshold / 2)),
          deep_(std::max(8, bp.stepThreshold) + 10),
          seen_(static_cast<size_t>(bp.W) * bp.H, 0),
          under_(static_cast<size_t>(bp.W) * bp.H, 0),
          chained_(static_cast<size_t>(bp.W) * bp.H, 0) {
        // The local paper: the lightest cell within 3 cells (1.5 mm), rows then columns.
        std::vector<uint8_t> across(under_.size(), 0);
        for (int y = 0; y < H_; ++y) {
            for (int x = 0; x < W_; ++x) {
                int light = 0;
                for (int k = std::max(0, x - kReach); k <= std::min(W_ - 1, x + kReach); ++k)
                    light = std::max(light, Level(k, y));
                across[size_t(y) * W_ + x] = static_cast<uint8_t>(light);
            }
        }
        for (int y = 0; y < H_; ++y) {
            for (int x = 0; x < W_; ++x) {
                int light = 0;
                for (int k = std::max(0, y - kReach); k <= std::min(H_ - 1, y + kReach); ++k)
                    light = std::max<int>(light, across[size_t(k) * W_ + x]);
                under_[size_t(y) * W_ + x] = static_cast<uint8_t>(light - Level(x, y));
            }
        }
    }

    // True when a stroke lies anywhere on the sheet (a stroke of pure black, 0 in the scaled page, may give
    // no point to start from).
    bool AnyStroke() {
        for (int y = 0; y < H_; ++y) {
            for (int x = 0; x < W_; ++x) {
                if (From(x, y)) return true;
            }
        }
        return false;
    }

  private:
    static constexpr int kReach = 3;
    int Level(int x, int y) const { return bp_.darkest[int64_t{y} * W_ + x]; }
    // How far a cell lies under its local paper.
    int Under(int x, int y) const { return under_[size_t(y) * W_ + x]; }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < W_ && y < H_; }
    bool Dark(int x, int y) const {
        return BPSheetBorder(bp_, x, y) >= 3 * (border_ + 1) && Under(x, y) > depth_;
    }
    bool Deep(int x, int y) const { return Dark(x, y) && Under(x, y) > deep_; }
    // Visits the cells linked to `start` (already taken) through cells `take` accepts within `reach`,
    // marking each in `mark`.
    template <class Take, class Visit>
    void Flood(int start, int reach, std::vector<uint8_t>& mark, Take take, Visit visit) {
        mark[size_t(start)] = 1;
        stack_.assign(1, start);
        while (!stack_.empty()) {
            const int at = stack_.back();
            stack_.pop_back();
            const int px = at % W_, py = at / W_;
            visit(at, px, py);
            for (int dy = -reach; dy <= reach; ++dy) {
                for (int dx = -reach; dx <= reach; ++dx) {
                    const int nx = px + dx, ny = py + dy;
                    if (!Inside(nx, ny) || mark[size_t(ny) * W_ + nx] != 0 || !take(nx, ny)) continue;
                    mark[size_t(ny) * W_ + nx] = 1;
                    stack_.push_back(ny * W_ + nx);
                }
            }
        }
    }
    // The trace through (x, y), each cell followed once per call of the finder: a stroke when one chain
    // of its deep cells (each within two cells of the next) spans 5 mm.
    bool From(int x, int y) {
        if (!Inside(x, y) || seen_[size_t(y) * W_ + x] != 0 || !Dark(x, y)) return false;
        trace_.clear();
        Flood(
            y * W_ + x, 1, seen_, [&](int cx, int cy) { return Dark(cx, cy); },
            [&](int at, int cx, int cy) {
                if (Deep(cx, cy)) trace_.push_back(at);
            });
        for (const int at : trace_) {
            if (chained_[size_t(at)] == 0 && Chain(at)) return true;
        }
        return false;
    }
    // The deep cells linked to `start` across gaps of at most one cell: true when they span 5 mm, or when
    // they are 2 mm both ways and one and a half times as many cells as 5 mm (a short word; a speck of dust
    // stays under 0.6 mm). Specks that bleed-through or texture join into one trace stay chains of a cell or
    // two.
    bool Chain(int start) {
        int x0 = W_, x1 = -1, y0 = H_, y1 = -1, count = 0;
        Flood(
            start, 2, chained_, [&](int cx, int cy) { return Deep(cx, cy); },
            [&](int, int cx, int cy) {
                ++count;
                x0 = std::min(x0, cx), x1 = std::max(x1, cx), y0 = std::min(y0, cy), y1 = std::max(y1, cy);
            });
        const int five = bp_.fiveMm, w = x1 - x0 + 1, h = y1 - y0 + 1;
        if (count >= five && std::max(w, h) >= five) return true;
        // A short word: half as many cells again as 5 mm, 2 mm both ways.
        return 2 * count >= 3 * five && 5 * std::min(w, h) >= 2 * five + 4;
    }

    const BlankPage& bp_;
    const int W_, H_, border_, depth_, deep_;
    std::vector<uint8_t> seen_;
    std::vector<uint8_t> under_;
    std::vector<uint8_t> chained_;
    std::vector<int> stack_, trace_;
};

struct ContentTest {
    const BlankPage& bp;
    const BPTuning& t;
    const BPSource& src;

    int MeanRow(int col, int r) const {
        return (src.S(col, r) + src.S(col, r + 1) + src.S(col, r + 2) + src.S(col, r + 3)) >> 2;
    }
    int MeanCol(int c, int row) const {
        return (src.S(c, row) + src.S(c + 1, row) + src.S(c + 2, row) + src.S(c + 3, row)) >> 2;
    }
    bool EdgeHit(int outer, int inner) const {
        return std::abs(outer - inner) > 10 && std::abs(inner - bp.paperLevel) <= 9;
    }

    // `area`: in for later clusters (the running area), out for the largest.
    bool operator()(const BPCluster& c, int factor, bool largest, int64_t* area) const {
        const int scale = t.scale;
        const int m = bp.margin * scale;
        const int width = src.width, height = src.height;
        const int left = std::max(m, (c.minX + 1) * scale - 5);
        const int top = std::max(m, (c.minY + 1) * scale - 5);
        int right = (c.maxX + 1) * scale + 7;
        if (right >= width - m) right = width - 1 - m;
        int bottom = (c.maxY + 1) * scale + 7;
        if (bottom >= height - m) bottom = height - 1 - m;
        const int boxW = std::abs(left - right), qW = (boxW >> 2) + 1;
        const int boxH = std::abs(top - bottom), qH = (boxH >> 2) + 1;
        const int w10 = t.width10mm, w5 = t.width5mm;

        // Border probes: a line beyond the box against one on the paper side, 4 samples each.
        int kind = 0;
        const int r = top + 2 * qH;
        const int col = left + 2 * qW;
        auto probe = [&](bool applies, bool acrossColumns, int outer, int inner, int newKind) {
            if (!applies) return;
            const int o = acrossColumns ? MeanRow(outer, r) : MeanCol(col, outer);
            const int i = acrossColumns ? MeanRow(inner, r) : MeanCol(col, inner);
            if (EdgeHit(o, i)) kind = newKind;
        };
        const bool tall = boxW < w5 && boxH > w10;
        const bool wide = boxH < w5 && boxW > w10;
        probe(left < w10 && tall, true, std::max(0, left - w5), std::min(right + w10, width - 1), 1);
        probe(right > width - 1 - w10 && tall, true, std::min(right + w5, width - 1), std::max(0, left - w10),
              1);
        probe(top < w10 && wide, false, std::max(0, top - w5), std::min(bottom + w10, height - 1), 2);
        probe(bottom > height - 1 - w10 && wide, false, std::min(bottom + w5, height - 1),
              std::max(0, top - w10), 2);

        // A sample this bright is off the paper; the paper's own noise stays under it.
        const int brightLimit = std::max(241, bp.paperLevel + 26);
        int busyRows = 0;
        for (int y = top; y < bottom; ++y) {
            int places = 0;
            bool bright = false;
            for (int x = left; x < right; ++x) {
                const int s = src.S(x, y);
                if (s >= brightLimit) bright = true;
                if (std::abs(s - src.S(x + 1, y)) > t.edgeThreshold) ++places;
            }
            if (!bright && places >= 4) ++busyRows;
        }
        int busyColumns = 0;
        for (int x = left; x < right; ++x) {
            int places = 0;
            bool bright = false;
            for (int y = top; y < bottom; ++y) {
                const int s = src.S(x, y);
                if (s >= brightLimit) bright = true;
                if (std::abs(s - src.S(x, y + 1)) > t.edgeThreshold) ++places;
            }
            if (!bright && places >= 4) ++busyColumns;
        }
        MDBG(8, "", kIndent, "[%s:%d] box=(%d,%d)-(%d,%d) kind=%d busyRows=%d busyColumns=%d qW=%d qH=%d\n",
             BP_MAIN, left, top, right, bottom, kind, busyRows, busyColumns, qW, qH);
        const bool columns = busyColumns >= qW && qW >= t.minWidth;
        const bool rows = busyRows >= qH && qH >= t.minWidth;
        const int64_t box = int64_t{boxH} * boxW;
        if (largest) {
            *area = 0;
        } else {
            *area += box;
        }
        if (kind == 1) return columns;
        if (kind == 2) return rows;
        if (!columns && !rows) return false;
        const int64_t used = largest ? box : *area;
        if (largest) *area = box;
        if (used <= 0) return false;
        // Unrounded: at 600 dpi a word's cluster of 15 points over its box is 0.74 at the factor 4000.
        const double density = static_cast<double>(c.count) / static_cast<double>(used) * factor;
        return density >= t.densityFloor && used > t.areaTH && density > 0;
    }
};

bool LevelMapContent(const BlankPage& bp, const BPTuning& t, const BPCluster& c) {
    const int m = bp.margin;
    const int left = std::max(m, c.minX - 3);
    const int top = std::max(m, c.minY - 3);
    int right = c.maxX + 3;
    if (right >= bp.W - m) right = bp.W - 1 - m;
    int bottom = c.maxY + 3;
    if (bottom >= bp.H - m) bottom = bp.H - 1 - m;
    auto L = [&](int x, int y) { return static_cast<int>(bp.levelMap[int64_t{y} * bp.W + x]); };
    int busyRows = 0;
    for (int y = top; y < bottom; ++y) {
        int places = 0;
        for (int x = left; x < right; ++x)
            places += std::abs(L(x, y) - L(x + 1, y)) > t.edgeThreshold ? 1 : 0;
        if (places >= 4) ++busyRows;
    }
    int busyColumns = 0;
    for (int x = left; x < right; ++x) {
        int places = 0;
        for (int y = top; y < bottom; ++y)
            places += std::abs(L(x, y) - L(x, y + 1)) > t.edgeThreshold ? 1 : 0;
        if (places >= 4) ++busyColumns;
    }
    return busyColumns >= (std::abs(left - right) >> 2) + 1 || busyRows >= (std::abs(top - bottom) >> 2) + 1;
}

struct Holdings {
    BlankPage bp;
    BPCluster* clusters = nullptr;
    ~Holdings() {
        FreeMemory(bp.points);
        FreeMemory(clusters);
        FreeMemory(bp.page);
        FreeMemory(bp.pointMap);
        FreeMemory(bp.levelMap);
        FreeMemory(bp.darkest);
    }
};

void DumpPointMap(const BlankPage& bp, const char* name) {
    MDBG_IMG(0, bp.pointMap, bp.W, bp.H, bp.W, 2, 200, 200, name);
}

// The verdict from the points: 1 blank, 0 not blank.
}  // namespace

namespace {

int PointVerdict(BlankPage& bp, BPCluster* clusters, const BPTuning& t, const BPSource& src, double thr) {
    const bool levelPath = bp.levelMapMade && bp.levelCount >= bp.numInfo;
    if (levelPath) bp.numInfo = bp.levelCount;
    int largestCount = 0, clusterCount = 0;
    if (!levelPath) {
        MDBG(kLevelTiming, "", "", "NumInfo = %ld\t\n", static_cast<long>(bp.numInfo));
        if (bp.isAfterGrayQuality) {
            const int limit = thr > 30 ? 20 : thr > 10 ? 50 : 100;
            DumpPointMap(bp, "blank_pInfoArea.tif");
            return bp.numInfo <= limit ? 1 : 0;
        }
        if (bp.numInfo <= 14 || bp.numInfo > bp.capacity) {
            DumpPointMap(bp, "blank_pInfoArea.tif");
            return bp.numInfo <= 14 ? 1 : 0;
        }
        const int largest =
            ClusterPoints(bp, clusters, bp.numInfo, t.reach, true, &largestCount, &clusterCount);
        DumpPointMap(bp, "blank_pInfoArea3.tif");
        MDBG(kLevelTiming, "", "", "InfoDataClassNumMax = %ld\t\n", static_cast<long>(largestCount));
        if (largestCount <= 14) return 1;
        const ContentTest content{bp, t, src};
        int64_t area = 0;
        if (content(clusters[largest], t.densityFactor, true, &area)) return 0;
        for (int k = 1; k <= clusterCount; ++k) {
            const BPCluster& c = clusters[k];
            if (c.count <= 9 || c.count == largestCount) continue;
            if (content(c, 100, false, &area)) return 0;
        }
        if (bp.numOfPeak > 3) {
            DumpPointMap(bp, "blank_pInfoArea.tif");
            return 0;
        }
        return 1;
    }
    MDBG(kLevelTiming, "", "", "NumInfo = %ld\t\t\n", static_cast<long>(bp.numInfo));
    if (bp.isAfterGrayQuality) return bp.numInfo <= 20 ? 1 : 0;
    if (bp.numInfo <= 14) return 1;
    if (bp.numInfo > bp.capacity) return 0;
    const int largest = ClusterPoints(bp, clusters, bp.numInfo, t.reach, false, &largestCount, &clusterCount);
    if (largestCount <= 14) return 1;
    if (LevelMapContent(bp, t, clusters[largest])) return 0;
    for (int k = 1; k <= clusterCount; ++k) {
        const BPCluster& c = clusters[k];
        if (c.count <= 19 || c.count == largestCount) continue;
        if (LevelMapContent(bp, t, c)) return 0;
    }
    return 1;
}

}  // namespace

// A blank verdict stands only when the sheet's paper is flat and no point lies on a stroke.
int BPVerdict(BlankPage& bp, BPCluster* clusters, const BPTuning& t, const BPSource& src, double thr) {
    const int verdict = PointVerdict(bp, clusters, t, src, thr);
    if (verdict != 1) return verdict;
    if (!BPFlatPaper(bp, src, t.scale)) return 0;
    if (bp.darkest == nullptr) return verdict;
    StrokeFinder strokes(bp);
    return strokes.AnyStroke() ? 0 : 1;
}

namespace {

// The darkest pixel of every cell of the scaled page, and its most frequent level (the paper on it).
long DarkestMap(const unsigned char* image, BlankPage& bp, uint8_t mode, uint32_t step, const NIDATA* pNi,
                uint32_t cols, uint32_t rows) {
    const uint64_t cells = uint64_t{cols} * rows;
    uint32_t c = 0, r = 0;
    int made = 0;
    const auto w = static_cast<uint32_t>(pNi->InImage.Pixel), h = static_cast<uint32_t>(pNi->InImage.Line);
    const uint8_t layout = pNi->InImage.ScanMode;
    if (mode == 1) {
        bp.darkest = static_cast<unsigned char*>(AllocateMemory(nullptr, std::max<uint64_t>(cells, 1), 0));
        if (bp.darkest != nullptr) std::copy(bp.page, bp.page + cells, bp.darkest);
        made = bp.darkest != nullptr ? 1 : 0;
        c = cols, r = rows;
    } else if (mode == 8) {
        made = BPDarkestScale(image, w, h, 1, 0, step, &bp.darkest, &c, &r);
    } else {
        made = BPDarkestScale(image, w, h, layout == LM_MODE_RGB ? 3 : 4, layout == LM_MODE_XRGB ? 1 : 0,
                              step, &bp.darkest, &c, &r);
    }
    if (made != 1 || c != cols || r != rows) return ERR_LOWMEMORY;
    int hist[256] = {};
    for (uint64_t i = 0; i < cells; ++i) ++hist[bp.darkest[i]];
    bp.darkMode = 1;
    for (int v = 2; v < 255; ++v) {
        if (hist[v] > hist[bp.darkMode]) bp.darkMode = v;
    }
    return 1;
}

int AnalysisRoad(const unsigned char* image, int bytesPerLine, int width, int height, int resolution,
                 uint8_t mode, double thr, const NIDATA* pNi) {
    Holdings hold;
    BlankPage& bp = hold.bp;
    const uint64_t listBytes = uint64_t{kPointRecords} * kPointFields * sizeof(int32_t);
    bp.points = static_cast<int32_t(*)[kPointFields]>(AllocateMemory(nullptr, listBytes, kAllocZeroFill));
    hold.clusters = static_cast<BPCluster*>(AllocateMemory(nullptr, listBytes, kAllocZeroFill));
    if (bp.points == nullptr || hold.clusters == nullptr) return ERR_LOWMEMORY;
    uint64_t start = 0;
    MGetTickCount(&start);
    MDBG(1, "", kIndent, "[%s:%d] %s in , resolution= %d, width= %d, height= %d\n", BP_MAIN, "blank_page2",
         resolution, width, height);
    const BPTuning t = BPTuningOf(thr, resolution, width, height, pNi);
    MDBG(1, "", kIndent, "[%s:%d] MinWidth= %d, Width10mm= %d, AreaTH= %ld\n", BP_MAIN, t.minWidth,
         t.width10mm, static_cast<long>(t.areaTH));
    MDBG(kLevelTiming, "", "", "Blackground Color=%ld \n", static_cast<long>(pNi->InImage.BackgroundColor));
    MDBG(1, "", kIndent, "[%s:%d] scale= %d, new_width1= %d, new_height1= %d\n", BP_MAIN, t.scale,
         width / t.scale, height / t.scale);

    uint32_t cols = 0, rows = 0;
    long made = 0;
    const auto w = static_cast<uint32_t>(width);
    const auto h = static_cast<uint32_t>(height);
    const auto step = static_cast<uint16_t>(std::min(t.scale, 65535));
    if (mode == 1) {
        made = BWToByteArray(image, &bp.page, w, h, static_cast<uint32_t>(bytesPerLine), &cols, &rows, step);
    } else if (mode == 8) {
        made = GraySubsample(image, h, w, &bp.page, &rows, &cols, step);
    } else {
        made = ColorToGraySubsample(image, &bp.page, w, h, &cols, &rows, step, pNi);
    }
    if (made == 1) made = DarkestMap(image, bp, mode, step, pNi, cols, rows);
    if (made != 1) return ERR_LOWMEMORY;
    bp.W = static_cast<int>(cols);
    bp.H = static_cast<int>(rows);
    MDBG_IMG(0, bp.page, width / t.scale, height / t.scale, bp.W, 2, 50, 50, "blank_scale.tif");
    MDBG(1, "", kIndent, "[%s:%d] UL_new_width2= %d, UL_new_height2= %d\n", BP_MAIN, bp.W, bp.H);
    // A page too small for the stages' reads is kept.
    if (bp.W <= 40 || bp.H < 3) return 0;
    bp.bgc = pNi->InImage.BackgroundColor;
    bp.thr = thr;
    bp.stepThreshold = t.stepThreshold;
    bp.capacity = t.capacity;
    bp.fiveMm = std::max(1, static_cast<int>(5.0 * resolution / t.scale / 25.4));

    int r = BPFindLevels(bp);
    if (r == 1 || (r == 0 && bp.H < 3)) return 0;
    if (r != 0) return r;
    BPFindSheet(bp);
    r = BPCollectPoints(bp);
    if (r != 0) return r;
    const BPSource src{image,
                       uint64_t{w} * h *
                           static_cast<uint64_t>(mode == 8    ? 1
                                                 : mode == 24 ? 3
                                                              : 4),
                       width, height,
                       mode == 8    ? 1
                       : mode == 24 ? 3
                                    : 4};
    const int verdict = BPVerdict(bp, hold.clusters, t, src, thr);
    if (verdict == 1 && (nDebugLevel & kDebugImageDump) != 0) {
        DumpSource(image, width, height, resolution, mode, "BPInput_blank");
        MDBG(1, "", kIndent, "[%s:%d] %s out BPInput_blank_%d.tif \n", BP_MAIN, "blank_page",
             nBlankPageCount);
    }
    uint64_t end = 0;
    MGetTickCount(&end);
    MDBG(1, "", kIndent, "[%s:%d] %s out \n", BP_MAIN, "blank_page");
    MDBG(kLevelTiming, "", "", "\t%ld\t%ld\t\n", static_cast<long>(end - start), static_cast<long>(verdict));
    return verdict;
}

}  // namespace

int blank_page2(const unsigned char* image, int bytesPerLine, int width, int height, int resolution,
                uint8_t mode, double threshold, const NIDATA* pNi) {
    MDBG(1, "", kIndent, "[%s:%d] %s in: \n", BP_MAIN, "blank_page2");
    ++nBlankPageCount;
    if (height <= 0 || width <= 0 || resolution <= 49) return ERR_ILLEGALINPUTBUFFER;
    DumpSource(image, width, height, resolution, mode, "BPInput");
    // The stages' working vectors throw when memory runs out; the page is then kept, as for any failure.
    try {
        if (pNi->OutImage.RefBlankSize != 0)
            return ReferenceRoad(image, width, height, resolution, mode, threshold, pNi);
        return AnalysisRoad(image, bytesPerLine, width, height, resolution, mode, threshold, pNi);
    } catch (const std::bad_alloc&) {
        return ERR_LOWMEMORY;
    }
}
