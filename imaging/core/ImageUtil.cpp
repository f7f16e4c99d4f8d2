/*
 * Numeric helpers for image analysis: centroids, angles in degrees, histogram peaks and 3 x 3
 * morphology. The largest job finds one bright level per byte of 3-byte pixels: it counts three
 * histograms, replaces isolated spikes, smooths, scans for an edge from the bright end, and then
 * corrects the results by a chain of rules. Each rule reads what the ones before it left, so their
 * order matters.
 */
#include "core/ImageUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "include/Lumetra.h"

namespace {

constexpr double kQuarterPi = 0.7853981633974483;

double Radians(double degrees) {
    return degrees * kQuarterPi / 45;
}

// ---- Colour peaks. ----

struct Channel {
    int32_t h[256] = {};
    int first = 0;           // P: highest count among 21..254 while counting
    int32_t firstCount = 0;  // M
    int global = 0;          // G
    int spike = 0;           // S
    bool spiked = false;
    int out = 0;  // O
    bool found = false;
};

// The lowest level in [from, 254] with the highest count above `floor`, or -10000.
void GlobalPeak(Channel* c, int from, int32_t floor) {
    int level = -10000;
    int32_t best = floor;
    for (int k = from; k <= 254; ++k) {
        if (c->h[k] > best) {
            best = c->h[k];
            level = k;
        }
    }
    c->global = level;
    if (level >= 0) c->firstCount = best;
    c->out = level;
}

// Flattens a level that exceeds both neighbours by more than 20000 while they hold at most 19999:
// counts 100, 50000, 300 become 100, 200, 300. Two adjacent levels above 19999 are left alone, and
// of several spikes the last is remembered.
void RemoveSpikes(Channel* c) {
    int32_t* h = c->h;
    for (int k = 1; k <= 254; ++k) {
        if (std::abs(h[k] - h[k - 1]) > 20000 && std::abs(h[k] - h[k + 1]) > 20000 && h[k - 1] <= 19999 &&
            h[k + 1] <= 19999) {
            h[k] = (h[k - 1] + h[k + 1]) >> 1;
            c->spike = k;
            c->spiked = true;
        }
    }
    // Level 255 has no upper neighbour to average with, so it is only noted: its count stays and
    // spiked is not set.
    if (h[255] > 20000) c->spike = 255;
}

// True when the counts climb strictly over the seven levels n - 6 to n. Needs n of at least 6,
// which the caller's n > 6 ensures.
bool Rising7(const int32_t* h, int n) {
    for (int k = n - 6; k < n; ++k) {
        if (!(h[k] < h[k + 1])) return false;
    }
    return true;
}

// ---- Morphology. ----

bool NeighbourIs(const uint8_t* src, int width, int height, int x, int y, uint8_t value) {
    for (int dy = -1; dy <= 1; ++dy) {
        const int ny = y + dy;
        if (ny < 0 || ny >= height) continue;
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx;
            if ((dx == 0 && dy == 0) || nx < 0 || nx >= width) continue;
            if (src[static_cast<size_t>(ny) * width + nx] == value) return true;
        }
    }
    return false;
}

// Pixels equal to `from` next to a `to` pixel become `to`; the rest is copied. Writes the overlap of both
// sizes.
int Morph(const uint8_t* src, int width, int height, uint8_t* dst, int dstWidth, int dstHeight,
          int background, bool erode) {
    if (dstWidth > 0 && dstHeight > 0) {
        // Fills all of dst, so whatever lies beyond the overlap keeps the background. This happens
        // before src is read, so the two buffers must not share memory.
        memset(dst, background, static_cast<size_t>(dstWidth) * static_cast<size_t>(dstHeight));
    }
    if (background != 0 && background != 255) return ERR_NOTSUPPORT;
    const auto f = static_cast<uint8_t>(background);
    const auto other = static_cast<uint8_t>(255 - background);
    // With background 255, erosion turns a 255 pixel that touches a 0 into 0, and dilation turns a
    // 0 pixel that touches a 255 into 255.
    const uint8_t from = erode ? f : other;
    const uint8_t to = erode ? other : f;
    const int w = std::min(width, dstWidth);
    const int h = std::min(height, dstHeight);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t v = src[static_cast<size_t>(y) * width + x];
            dst[static_cast<size_t>(y) * dstWidth + x] =
                v == from && NeighbourIs(src, width, height, x, y, to) ? to : v;
        }
    }
    return 0;
}

}  // namespace

int CompareIntAscending(const void* a, const void* b) {
    return *static_cast<const int32_t*>(a) < *static_cast<const int32_t*>(b) ? -1 : 1;
}

int GetNodeListCentroid(const PointNode* list, Centroid* out) {
    if (list == nullptr || out == nullptr) return SS_BADARGUMENT;
    int64_t sx = 0, sy = 0;
    int count = 0;
    for (const PointNode* n = list; n != nullptr; n = n->next, ++count) {
        sx += n->x;
        sy += n->y;
    }
    out->x = static_cast<double>(sx) / count;
    out->y = static_cast<double>(sy) / count;
    return count;
}

int GetPointArrayCentroid(const int32_t* points, int count, Centroid* out) {
    if (points == nullptr || out == nullptr) return SS_BADARGUMENT;
    if (count < 1) return SS_ILLEGALDATA;
    int64_t sx = 0, sy = 0;
    for (int i = 0; i < count; ++i) {
        sx += points[2 * i];
        sy += points[2 * i + 1];
    }
    out->x = static_cast<double>(sx) / count;
    out->y = static_cast<double>(sy) / count;
    return count;
}

double TanDeg(double degrees) {
    return std::tan(Radians(degrees));
}
double SinDeg(double degrees) {
    return std::sin(Radians(degrees));
}
double CosDeg(double degrees) {
    return std::cos(Radians(degrees));
}

// Finds the main peak in one upward walk, then measures on each side the way to the first level
// whose count is small.
int HistogramPeakSpread(const int32_t* h, int32_t total, int* flag, int* rightSpread, int* leftSpread) {
    *flag = 1;
    int32_t cur = h[0];
    int peak = 0;
    int32_t peakValue = h[0];
    int candidate = 0;
    bool rising = false;
    bool valleySeek = false;
    int falls = 0;
    for (int i = 0; i < 256; ++i) {
        if (valleySeek && h[i] > h[i - 1] && h[i - 1] < cur) {
            candidate = i;
            valleySeek = false;
            rising = true;
            cur = h[i];
        } else if (h[i] > cur) {
            candidate = i;
            rising = true;
            cur = h[i];
        } else if (rising && h[i] < cur) {
            // falls carries on when a higher level replaces the candidate, so the ten lower levels
            // need not be consecutive. The tenth settles the candidate and starts the search for
            // the next valley.
            if (++falls == 10) {
                if (cur > peakValue) {
                    peak = candidate;
                    peakValue = cur;
                }
                falls = 0;
                rising = false;
                valleySeek = true;
                cur = h[i];
            }
        }
    }
    // Counts below 0.27 percent of total end a side: a total of 1,000,000 gives 2700.
    const auto small = static_cast<int32_t>(total * 0.0027);
    if (peak != 255) {
        *rightSpread = 255 - peak;
        for (int k = peak + 1; k <= 255; ++k) {
            if (h[k] < peakValue && h[k] < small) {
                *rightSpread = k - peak;
                break;
            }
        }
    }
    // The left side counts one more than the distance: with the peak at 100, a small level at 90
    // gives 11, while one at 110 gives 10 on the right.
    if (peak != 0) {
        *leftSpread = peak + 1;
        for (int k = peak - 1; k >= 0; --k) {
            if (h[k] < peakValue && h[k] < small) {
                *leftSpread = peak + 1 - k;
                break;
            }
        }
    }
    *flag = std::abs(*rightSpread - *leftSpread) <= 6 ? 1 : 0;
    return 0;
}

// Sums go to a second array because each needs its original neighbours. Neighbours missing at the
// ends count as zero while the divisor stays 16, so a flat histogram of 16 starts 11, 15, 16.
// Counts up to 134217727 keep the sums within 32 bits.
int SmoothHistogram256(int32_t* h) {
    int32_t s[256];
    s[0] = (6 * h[0] + 4 * h[1] + h[2]) >> 4;
    s[1] = (4 * h[0] + 6 * h[1] + 4 * h[2] + h[3]) >> 4;
    for (int i = 2; i <= 253; ++i) s[i] = (h[i - 2] + 4 * h[i - 1] + 6 * h[i] + 4 * h[i + 1] + h[i + 2]) >> 4;
    s[254] = (h[252] + 4 * h[253] + 6 * h[254] + 4 * h[255]) >> 4;
    s[255] = (h[253] + 4 * h[254] + 6 * h[255]) >> 4;
    memcpy(h, s, sizeof s);
    return 0;
}

int GetRGBHistogramPeaks(const uint8_t* pixels, int width, int height, int* level0, int* level1,
                         int* level2) {
    Channel ch[3];
    const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    for (uint64_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            const int v = pixels[3 * i + c];
            const int32_t n = ++ch[c].h[v];
            // The maximum is tracked while counting, so of levels with equal final counts the one
            // that got there first in pixel order wins.
            if (v >= 21 && v <= 254 && n > ch[c].firstCount) {
                ch[c].first = v;
                ch[c].firstCount = n;
            }
        }
    }
    for (Channel& c : ch) c.out = c.first;

    // Spikes go first; smoothing would otherwise spread each one over two levels on either side.
    for (Channel& c : ch) RemoveSpikes(&c);
    for (Channel& c : ch) SmoothHistogram256(c.h);

    const bool anySpike = ch[0].spiked || ch[1].spiked || ch[2].spiked;
    // One spiked channel makes all three search again in the smoothed counts, because a maximum
    // kept while counting may be the spike itself. If all three land below 20, which includes
    // finding nothing, the search repeats from level 40 with a lower floor.
    if (anySpike) {
        for (Channel& c : ch) GlobalPeak(&c, 0, 1000);
        if (ch[0].global < 20 && ch[1].global < 20 && ch[2].global < 20) {
            for (Channel& c : ch) GlobalPeak(&c, 40, 800);
        }
    } else {
        for (Channel& c : ch) c.global = c.first;
    }

    // Edge scan from the top.
    int run[3] = {};
    for (int n = 255; n >= 2; --n) {
        for (int c = 0; c < 3; ++c) {
            const int32_t* h = ch[c].h;
            if (h[n] < h[n - 1]) {
                ++run[c];
            } else if (!(run[c] > 4 || h[n] == h[n - 1])) {
                run[c] = 0;
            }
        }
        for (int c = 0; c < 3; ++c) {
            Channel& k = ch[c];
            if (!k.found && run[c] >= 5 && k.h[n] > k.firstCount / 3 && n > 6 && Rising7(k.h, n)) {
                k.out = n;
                k.found = true;
            }
        }
        if (ch[0].found && ch[1].found && ch[2].found) break;
    }

    auto level = [](const Channel& c, int l) { return l >= 0 && l <= 255 ? c.h[l] : 0; };
    for (Channel& c : ch) {
        if (std::abs(c.out - c.global) > 20 && std::abs(c.spike - c.out) <= 9 && c.spiked) c.out = c.global;
    }
    for (Channel& c : ch) {
        // A darker edge gives way only if its count is both under half the global one and more
        // than 600 lower: against 2000 it must be under 1000, against 1000 under 400.
        if (std::abs(c.out - c.global) > 20 && !c.spiked && c.out < c.global &&
            level(c, c.out) < level(c, c.global) - 600 && level(c, c.out) < (level(c, c.global) >> 1)) {
            c.out = c.global;
        }
    }
    for (Channel& c : ch) {
        if (c.global > 240 && c.out < 240 && c.h[c.global - 3] < c.h[c.global - 2] &&
            c.h[c.global - 2] < c.h[c.global - 1] && c.h[c.global - 1] < c.h[c.global]) {
            c.out = c.global;
        }
    }

    auto all = [&ch](auto test) { return test(ch[0]) && test(ch[1]) && test(ch[2]); };
    const bool allFound = all([](const Channel& c) { return c.found; });
    // The channels switch together: a single one without an edge sends all three to their global
    // peaks.
    if (!allFound || all([](const Channel& c) { return c.out < 128 && c.out < c.global; }) ||
        all([](const Channel& c) { return c.global > 240; })) {
        for (Channel& c : ch) c.out = c.global;
    }
    const bool spikeOrder = ch[0].out < ch[0].spike && ch[1].out != ch[1].spike && ch[2].out != ch[2].spike;
    if (all([](const Channel& c) { return c.out < 70 && std::abs(c.out - c.spike) > 100; }) && spikeOrder) {
        for (Channel& c : ch) c.out = c.spike;
    }
    const double total = static_cast<double>(count) * 3;
    const bool spikeOrder2 = ch[0].out < ch[0].spike && ch[1].out != ch[1].spike && ch[2].out != ch[2].spike;
    // total is three times the pixel count, so 0.1 means 30 percent of the pixels: with 1,000,000
    // of them firstCount must stay under 300,000. The spike's count is the smoothed one.
    if (all([total](const Channel& c) { return c.firstCount / total < 0.1 && c.h[c.spike] > 20000; }) &&
        spikeOrder2) {
        for (Channel& c : ch) c.out = c.spike;
    }
    if (all([](const Channel& c) { return c.out < 40 && c.first > 128; })) {
        for (Channel& c : ch) c.out = c.first;
    }
    *level0 = ch[0].out;
    *level1 = ch[1].out;
    *level2 = ch[2].out;
    return 0;
}

int BinaryErode3x3(const uint8_t* src, int width, int height, uint8_t* dst, int dstWidth, int dstHeight,
                   int background) {
    return Morph(src, width, height, dst, dstWidth, dstHeight, background, true);
}

// Here the background spreads: with background 0, a 255 pixel touching a 0 is lost.
int BinaryDilate3x3(const uint8_t* src, int width, int height, uint8_t* dst, int dstWidth, int dstHeight,
                    int background) {
    return Morph(src, width, height, dst, dstWidth, dstHeight, background, false);
}
