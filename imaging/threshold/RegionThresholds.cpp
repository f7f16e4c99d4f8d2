// Connected-region thresholds on the half grid: 8-connected regions of level cells and 4-connected
// background runs are labelled in one raster pass, holes are background components other than the main
// one, and every large region's gray histogram (from the block values) gives its threshold by the rules.
#include <algorithm>
#include <cstring>

#include "threshold/ScanEye2.h"

namespace {

constexpr uint8_t kBack = 128;
constexpr uint8_t kFlat = 254;
constexpr int kHistogramCells = 37;
constexpr int kGateCells = 144;
constexpr int kScanEnd = 163;

struct RegionRecord {
    int32_t parent;
    int32_t count;
    int32_t holeRef;
    int32_t holeCount;  // in the padding of the 32-byte record
    uint32_t* hist;
    uint8_t level;
    uint8_t pad[7];
};
static_assert(sizeof(RegionRecord) == 32, "region record");

struct BlankRecord {
    int32_t parent;
    int32_t count;
    int32_t above;
};
static_assert(sizeof(BlankRecord) == 12, "background record");

template <typename R>
int32_t Root(R* records, int32_t label) {
    while (records[label - 1].parent != 0) label = records[label - 1].parent;
    return label;
}

template <typename R>
int32_t Join(R* records, int32_t a, int32_t b) {
    a = Root(records, a);
    b = Root(records, b);
    if (a == b) return a;
    if (a > b) std::swap(a, b);
    records[b - 1].parent = a;
    return a;
}

bool RegionCell(int v) {
    return v != kBack && v != kFlat;
}

// Histogram sum of bins 0 .. end - 1 taken from `start`; true when it falls to 0 or below.
bool Exhausts(const int64_t* h, int end, int64_t start) {
    int64_t left = start;
    for (int b = 0; b < end && b < 256; ++b) left -= h[b];
    return left <= 0;
}

}  // namespace

int RegionLevel(const uint32_t* raw, int c, int cells, int holes, int t, int th, int t2) {
    int64_t h[258] = {};
    h[0] = 2 * int64_t{raw[0]} + raw[1];
    for (int b = 1; b <= 254; ++b) h[b] = int64_t{raw[b - 1]} + raw[b] + raw[b + 1];
    h[255] = h[254] + 2 * int64_t{raw[255]};
    int topBin = 0;
    for (int b = 1; b <= 254; ++b) {
        if (h[b] > h[topBin]) topBin = b;
    }
    int64_t mass = 0;
    int64_t nonZero = 0;
    for (int b = 1; b <= kScanEnd; ++b) {
        if (h[b] != 0) {
            mass += h[b];
            ++nonZero;
        }
    }
    const int64_t meanH = nonZero == 0 ? 0 : mass / nonZero;
    const int64_t w100 = mass / 100;
    if (!(meanH >= 3 || cells <= kGateCells)) return -1;
    const int64_t minPeak =
        std::max<int64_t>(1, std::min({std::min<int64_t>(w100 / 2, 36), h[topBin] / 14, meanH + 1}));
    const int64_t meanH1 = nonZero == 0 ? 2 : meanH + 1;
    int64_t budget = w100 > meanH1 ? w100 : meanH1 + 1;

    // Modes up to bin 163.
    int P[11] = {};
    int V[11] = {};
    int z = 0;
    int dark = 0;
    int64_t dropLimit = 0;
    bool seekingValley = false;
    for (int b = 1; b <= kScanEnd && z < 10; ++b) {
        if (dark == 0) {
            budget -= h[b];
            if (budget < 0) dark = b - 1;
        }
        if (!seekingValley) {
            if (z > 0 && h[b] < h[V[z - 1]]) V[z - 1] = b;
            if (h[b] >= minPeak && h[b] > h[b + 1] && h[b] > h[b + 2] &&
                (z == 0 || h[b] >= minPeak + h[V[z - 1]])) {
                P[z] = b;
                dropLimit = std::min(minPeak, h[b] / 4);
                seekingValley = true;
            }
            continue;
        }
        const int p = P[z];
        if (h[b] > h[p]) {
            seekingValley = false;
            continue;
        }
        const bool candidate = (h[b] < h[b + 1] && h[b + 1] <= h[b + 2]) || (h[b] == 0 && h[b + 1] == 0);
        if (!candidate) continue;
        if (dark > 0 && h[p] <= h[b] + dropLimit && h[b + 1] > h[p]) {
            seekingValley = false;
            continue;
        }
        if (p + 3 < b && h[p] >= h[b] + minPeak - 1) {
            if (z > 0 && V[z - 1] + 2 >= p && V[z - 1] >= 1 && h[V[z - 1] + 1] < h[V[z - 1] - 1]) {
                V[z - 1] = b;
                P[z] = 0;
            } else {
                V[z] = b;
                ++z;
            }
            seekingValley = false;
        }
    }
    if (z < 10 && P[z] != 0 && V[z] == 0) {
        P[z] = 0;
        z = std::max(0, z - 1);
    }
    int hi = 0;
    if (z >= 2) {
        for (int i = 1; i < z; ++i) {
            if (h[P[i]] > h[P[hi]]) hi = i;
        }
    }
    const int p0 = P[0], p1 = P[1], v0 = V[0], v1 = V[1];
    const int tq = t - t / 4;
    auto ruleQ = [&] { return dark <= 16 && c < p0 && hi == 0 ? std::min(c, dark + t) : v0; };
    auto ruleR = [&] {
        if (dark + t >= p0 && v0 - p0 < tq) return std::min({v0 + t, v1, std::max(v0, c)});
        return ruleQ();
    };
    auto ruleD = [&] {
        if (h[p0] > 2 * h[p1] && z == 2 && p1 < p0 + t && v1 < p1 + t && v0 < p0 + th)
            return std::max(v1, dark + t);
        return std::min(v0, dark + t);
    };
    auto ruleE = [&] {
        if (hi == 0 && dark >= 17) return ruleR();
        if (hi == 0 && p0 >= 17 && c >= 17) return ruleR();
        return ruleD();
    };
    int level;
    bool limited = true;
    if (p1 != 0) {
        if (hi == 0 && z <= 2) {
            level = dark >= 17 && p0 >= 17 ? ruleR() : ruleE();
        } else if (p0 < dark + th) {
            if (dark >= 17 && p0 >= 17) {
                level = hi == 0 ? ruleR() : (p1 - p0 < tq ? ruleR() : ruleQ());
            } else {
                level = ruleE();
            }
        } else if (dark <= 16) {
            level = ruleE();
        } else {
            const int mid = (p0 + p1) / 2;
            if (c >= mid && holes >= minPeak && c < v0 + t && c != 127) {
                if (c > p1 + t2) {
                    level = p1 + t;
                } else {
                    level = Exhausts(h, p0, 8 * w100) ? std::min({v0, c, p0 + t2}) : std::min(v0, p0 + t2);
                }
            } else if (c >= mid && c == 127) {
                level = hi == 0 && z >= 3 ? (p0 + p1) / 2 : (v0 >= 128 ? 127 : v0);
            } else if (c >= mid) {
                if (z >= 3) {
                    level = v0;
                } else if (v0 <= dark) {
                    level = t + dark;
                } else if (v0 >= dark + t2 && dark + t < p0) {
                    level = t + dark;
                } else if (c <= t + 45 && c > p1 && p1 < p0 + th + th / 2) {
                    level = std::min(c, t + p1);
                } else {
                    level = v0;
                }
            } else if (minPeak < holes || c < p0) {
                level = Exhausts(h, c, 4 * w100) || (p0 >= dark + t && p0 >= c + t)
                            ? std::min({v0, p0 + t2, c})
                            : std::min(v0, p0 + t2);
            } else {
                level = h[v0] == 0 && c < 20 ? v1 : (dark + t >= p0 ? v0 : dark);
            }
        }
    } else if (v0 != 0) {
        if (c == 127) {
            if (dark + t < p0) {
                level = dark;
            } else if (holes < 2) {
                level = std::min(126, v0 + th);
            } else {
                level = dark + 30 < v0 ? v0 : std::min(126, v0 + t);
            }
        } else if (p0 <= 16) {
            level = p0 + th;
        } else if (dark + t < p0 || dark <= 16) {
            if (p0 >= dark + t2) {
                level = dark;
            } else if (dark <= 16 && c < p0 && dark + t < c) {
                level = p0 >= dark + th ? dark + t : std::min(v0, p0 + t);
            } else {
                level = c >= dark + t2 && c > p0 && c < v0 ? dark + t : std::min({v0, c, p0 + t});
            }
        } else if (holes < 2) {
            level = dark + th < p0 ? std::min(c, v0) : v0;
        } else if (p0 >= dark + th) {
            level = Exhausts(h, p0, 8 * minPeak) ? std::min(c, v0) : v0;
        } else {
            level = z == 1 ? p0 + t : std::max(v0, std::min(c, v0 + t2));
        }
    } else if (holes >= 2) {
        level = 16;
        limited = false;
    } else {
        level = p0 <= c + t2 ? std::min(t, std::max(p0 + th, c)) : c;
    }
    if (limited) level = std::clamp(level, 16, 116);
    return level;
}

bool RegionThresholds(const uint8_t* levelMap, const uint8_t* backgroundMap, uint8_t* region,
                      const ScanEye2Geometry& g, const RegionAreas& a, int t, int th, int t2) {
    const int64_t w = static_cast<int64_t>(g.halfWidth);
    const int64_t rows = static_cast<int64_t>(g.halfHeight);
    auto* regions = reinterpret_cast<RegionRecord*>(a.text);
    auto* blanks = reinterpret_cast<BlankRecord*>(a.blank);
    auto* cellLabels = reinterpret_cast<int32_t*>(a.blood);
    auto* line = reinterpret_cast<int32_t*>(a.line);
    auto* blankLine = reinterpret_cast<int32_t*>(a.blankLine);
    const int64_t regionMax = static_cast<int64_t>(std::min(a.regionLimit, a.labelLimit));
    const int64_t blankMax = static_cast<int64_t>(a.labelLimit);
    std::memset(line, 0, 4 * (g.halfWidth + 2));
    std::memset(blankLine, 0, 4 * (g.halfWidth + 2));
    int32_t regionCount = 0;
    int32_t blankCount = 0;
    // Labelling; entry j + 1 of the row buffers holds column j of the previous row.
    for (int64_t y = 0; y < rows; ++y) {
        int32_t left = 0;
        int32_t leftBlank = 0;
        int32_t upLeft = 0;
        int32_t upLeftBlank = 0;
        for (int64_t x = 0; x < w; ++x) {
            const int v = levelMap[y * w + x];
            const int32_t up = line[x + 1];
            const int32_t upRight = line[x + 2];
            const int32_t upBlank = blankLine[x + 1];
            const int32_t upRightBlank = blankLine[x + 2];
            int32_t label = 0;
            int32_t blank = 0;
            if (RegionCell(v)) {
                for (int32_t n : {left, upLeft, up, upRight}) {
                    if (n != 0) label = label == 0 ? Root(regions, n) : Join(regions, label, n);
                }
                if (label == 0) {
                    if (regionCount >= regionMax) return false;
                    label = ++regionCount;
                    regions[label - 1] = RegionRecord{};
                    regions[label - 1].level = static_cast<uint8_t>(v);
                }
                RegionRecord& r = regions[label - 1];
                ++r.count;
                r.level = std::min<uint8_t>(r.level, static_cast<uint8_t>(v));
            } else {
                for (int32_t n : {leftBlank, upBlank, upRightBlank}) {
                    if (n != 0) blank = blank == 0 ? Root(blanks, n) : Join(blanks, blank, n);
                }
                if (blank == 0) {
                    if (blankCount >= blankMax) return false;
                    blank = ++blankCount;
                    blanks[blank - 1] = BlankRecord{0, 0, y > 0 ? up : 0};
                }
                ++blanks[blank - 1].count;
            }
            cellLabels[2 * (y * w + x)] = label;
            cellLabels[2 * (y * w + x) + 1] = blank;
            upLeft = up;
            upLeftBlank = upBlank;
            line[x + 1] = label;
            blankLine[x + 1] = blank;
            left = label;
            leftBlank = blank;
        }
        (void)upLeftBlank;
    }
    // Resolution: totals and minimum levels at the roots.
    for (int32_t k = regionCount; k >= 1; --k) {
        RegionRecord& r = regions[k - 1];
        if (r.parent == 0) continue;
        RegionRecord& root = regions[Root(regions, k) - 1];
        root.count += r.count;
        root.level = std::min(root.level, r.level);
        r.count = 0;
    }
    int32_t main = 0;
    for (int32_t k = blankCount; k >= 1; --k) {
        BlankRecord& b = blanks[k - 1];
        if (b.parent == 0) continue;
        blanks[Root(blanks, k) - 1].count += b.count;
        b.count = 0;
    }
    for (int32_t k = 1; k <= blankCount; ++k) {
        if (blanks[k - 1].parent == 0 && (main == 0 || blanks[k - 1].count > blanks[main - 1].count))
            main = k;
    }
    auto* histograms = reinterpret_cast<uint32_t*>(a.histogram);
    uint64_t histogramCount = 0;
    for (int32_t k = 1; k <= regionCount; ++k) {
        RegionRecord& r = regions[k - 1];
        if (r.parent == 0 && r.count >= kHistogramCells && histogramCount < a.regionLimit) {
            r.hist = histograms + 256 * histogramCount++;
            std::memset(r.hist, 0, 1024);
        }
    }
    // Holes: background components other than the main one below a region.
    for (int32_t k = 1; k <= blankCount; ++k) {
        const int32_t comp = Root(blanks, k);
        const int32_t above = blanks[k - 1].above;
        if (comp == main || above == 0) continue;
        RegionRecord& r = regions[Root(regions, above) - 1];
        if (r.holeRef == comp) continue;
        r.holeRef = comp;
        r.holeCount += blanks[comp - 1].count;
    }
    for (int64_t c = 0; c < rows * w; ++c) {
        const int32_t label = cellLabels[2 * c];
        if (label == 0) continue;
        RegionRecord& r = regions[Root(regions, label) - 1];
        if (r.hist != nullptr) ++r.hist[backgroundMap[c]];
    }
    for (int32_t k = 1; k <= regionCount; ++k) {
        RegionRecord& r = regions[k - 1];
        if (r.parent != 0 || r.hist == nullptr) continue;
        const int level = RegionLevel(r.hist, r.level, r.count, r.holeCount, t, th, t2);
        if (level >= 0) r.level = static_cast<uint8_t>(level);
    }
    // Region map: each half-grid cell into its 2 x 2 thumbnail block.
    const int64_t tw = static_cast<int64_t>(g.thumbWidth);
    const int64_t m = g.margin;
    for (int64_t y = 0; y < rows; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            const int32_t label = cellLabels[2 * (y * w + x)];
            const int v = levelMap[y * w + x];
            const uint8_t out =
                label != 0 ? regions[Root(regions, label) - 1].level : (v == kBack ? kBack : 255);
            uint8_t* p = region + (m + 2 * y) * tw + m + 2 * x;
            p[0] = p[1] = p[tw] = p[tw + 1] = out;
        }
    }
    return true;
}
