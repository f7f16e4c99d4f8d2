// Book-scan shadow removal: per-pixel gains (10-bit fixed point, 1024 = ×1) that bring each paper region of
// the gray working image to its paper level (the lighter of its histogram's high peaks), carried from the
// paper across text and edges along the binding direction, enlarged bilinearly (7-bit weights) to the full
// image, smoothed along the binding with a 17-tap kernel of weight 64, and applied to every channel.
#include <algorithm>
#include <cstring>

#include "bookscan/BSCBookScan.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "toolkit/ikPixels.h"

namespace {

constexpr int32_t kUnity = 1024;
constexpr int32_t kDarkPaper = 64;
constexpr int32_t kHistogramPasses = 10;
constexpr int32_t kAlong = 16;  // window depth along the filling direction
constexpr int32_t kAcross = 8;  // window half-width across it
constexpr int32_t kTaps = 8;    // kernel half-length
constexpr int32_t kWeights[kTaps + 1] = {12, 8, 6, 4, 2, 2, 2, 1, 1};

void LogNoMemory(int line) {
    MDBG(0x80000001, "", "", "[%s:%d] %s\n", "BSCShadow", line, "Error! Allocate memory fail.");
}

// Calls visit(x, y) for the border pixels, then for the line's pixels: one per row (steep) or column (flat),
// joined to the previous one so that no 4-connected path crosses the line.
template <typename Visit>
void ForEachBorderAndLinePixel(int32_t w, int32_t h, const IKLine& line, Visit visit) {
    for (int32_t x = 0; x < w; ++x) {
        visit(x, 0);
        visit(x, h - 1);
    }
    for (int32_t y = 0; y < h; ++y) {
        visit(0, y);
        visit(w - 1, y);
    }
    const int32_t n = line.steep ? h : w;
    const int32_t limit = (line.steep ? w : h) - 1;
    int32_t previous = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t at = std::clamp(BSCLineCoordinate(line, i), 0, limit);
        const int32_t from = i == 0 ? at : std::min(previous + (at > previous ? 1 : 0), at);
        const int32_t to = i == 0 ? at : std::max(previous - (at < previous ? 1 : 0), at);
        for (int32_t v = from; v <= to; ++v) line.steep ? visit(v, i) : visit(i, v);
        previous = at;
    }
}

// Mean gain of the unblocked pixels in the window; the window holds at least one of them.
int32_t WindowMean(const int32_t* gain, const uint8_t* mask, int32_t w, int32_t x0, int32_t x1, int32_t y0,
                   int32_t y1) {
    int64_t sum = 0, count = 0;
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            const int64_t i = int64_t{y} * w + x;
            if ((mask[i] & kBSCEdge) != 0) continue;
            sum += gain[i];
            ++count;
        }
    }
    return count > 0 ? static_cast<int32_t>(sum / count) : kUnity;
}

// Growing stack of pixel indices.
class PixelStack {
  public:
    PixelStack() = default;
    ~PixelStack() { FreeMemory(items_); }
    PixelStack(const PixelStack&) = delete;
    PixelStack& operator=(const PixelStack&) = delete;

    bool Push(int32_t p) {
        if (top_ == capacity_) {
            const int64_t grown = std::max<int64_t>(4096, 2 * capacity_);
            void* block = AllocateMemory(items_, uint64_t(grown) * sizeof(int32_t), 0);
            if (block == nullptr) return false;
            items_ = static_cast<int32_t*>(block);
            capacity_ = grown;
        }
        items_[top_++] = p;
        return true;
    }
    bool Empty() const { return top_ == 0; }
    int32_t Pop() { return items_[--top_]; }

  private:
    int32_t* items_ = nullptr;
    int64_t top_ = 0, capacity_ = 0;
};

// Marks the pixels of a region whose gains are written, for the second walk over it.
constexpr uint8_t kAssigned = 0x20;

// The region search, the paper levels and the filling of the blocked pixels on one working image.
class GainMapBuilder {
  public:
    GainMapBuilder(const uint8_t* image, int32_t w, int32_t h, uint8_t* mask, const IKLine& line,
                   int32_t* gain)
        : image_(image), w_(w), h_(h), n_(int64_t{w} * h), mask_(mask), line_(line), gain_(gain) {}

    int32_t Run() {
        std::fill(gain_, gain_ + n_, kUnity);
        BSCMarkBorderAndLine(mask_, w_, h_, line_, kBSCEdge, 1);
        for (int64_t i = 0; i < n_; ++i) {
            if ((mask_[i] & (kBSCEdge | kBSCVisited)) == 0 && !LevelRegion(static_cast<int32_t>(i))) {
                LogNoMemory(__LINE__);
                return kIKNoMemory;
            }
        }
        for (int64_t i = 0; i < n_; ++i) mask_[i] &= static_cast<uint8_t>(~kAssigned);
        BSCMarkBorderAndLine(mask_, w_, h_, line_, kBSCEdge, 0);
        ForEachBorderAndLinePixel(w_, h_, line_,
                                  [&](int32_t x, int32_t y) { gain_[int64_t{y} * w_ + x] = kUnity; });
        FillBlocked();
        return 0;
    }

  private:
    // Takes the 4-connected pixels of `seed` for which inside(p) holds, one row run at a time; take(p) must
    // make inside(p) false. False without memory.
    template <typename Inside, typename Take>
    bool Walk(int32_t seed, Inside inside, Take take) {
        if (!stack_.Push(seed)) return false;
        while (!stack_.Empty()) {
            const int32_t p = stack_.Pop();
            if (!inside(p)) continue;
            const int32_t y = p / w_, row = p - p % w_;
            int32_t x0 = p % w_, x1 = x0;
            while (x0 > 0 && inside(row + x0 - 1)) --x0;
            while (x1 < w_ - 1 && inside(row + x1 + 1)) ++x1;
            for (int32_t x = x0; x <= x1; ++x) take(row + x);
            for (const int32_t ny : {y - 1, y + 1}) {
                if (ny < 0 || ny >= h_) continue;
                bool run = false;
                for (int32_t x = x0; x <= x1; ++x) {
                    const int32_t q = ny * w_ + x;
                    const bool in = inside(q);
                    if (in && !run && !stack_.Push(q)) return false;
                    run = in;
                }
            }
        }
        return true;
    }

    // Collects the 4-connected region of `seed` and gives it its gains in a second walk. False without
    // memory.
    bool LevelRegion(int32_t seed) {
        int32_t histogram[256] = {};
        int64_t size = 0;
        const bool walked = Walk(
            seed, [&](int32_t p) { return (mask_[p] & (kBSCEdge | kBSCVisited)) == 0; },
            [&](int32_t p) {
                mask_[p] |= kBSCVisited;
                ++size;
                ++histogram[image_[p]];
            });
        if (!walked) return false;
        auto again = [&](int32_t p) { return (mask_[p] & (kBSCVisited | kAssigned)) == kBSCVisited; };
        if (size < n_ / 64) return Walk(seed, again, [&](int32_t p) { mask_[p] |= kBSCEdge | kAssigned; });
        const int32_t level = PaperLevel(histogram);
        if (level <= kDarkPaper) return true;
        return Walk(seed, again, [&](int32_t p) {
            mask_[p] |= kAssigned;
            gain_[p] = level * kUnity / (image_[p] + 1);
        });
    }

    static int32_t PaperLevel(int32_t* histogram) {
        ikSmoothHistogram(histogram, kHistogramPasses);
        int32_t peaks[256], count = 0, highest = 0;
        ikHistogramPeaks(histogram, peaks, &count, &highest);
        for (int32_t k = 0; k < count; ++k) {
            if (peaks[k] > highest && 2 * int64_t{histogram[peaks[k]]} > histogram[highest]) return peaks[k];
        }
        return highest;
    }

    bool Blocked(int32_t x, int32_t y) const { return (mask_[int64_t{y} * w_ + x] & kBSCEdge) != 0; }

    // Gains of the blocked pixels from the nearest unblocked ones before and after them along the binding.
    void FillBlocked() {
        for (int32_t y = 0; y < h_; ++y) {
            for (int32_t x = 0; x < w_; ++x) {
                if (Blocked(x, y)) gain_[int64_t{y} * w_ + x] = line_.steep ? Fill(y, x) : Fill(x, y);
            }
        }
    }

    // `along` runs with the binding (rows when steep), `across` over it.
    int32_t Fill(int32_t along, int32_t across) const {
        const bool steep = line_.steep != 0;
        const int32_t n = steep ? h_ : w_, m = steep ? w_ : h_;
        auto blocked = [&](int32_t a) { return steep ? Blocked(across, a) : Blocked(a, across); };
        const int32_t c0 = std::max(across - kAcross, 0), c1 = std::min(across + kAcross, m - 1);
        auto mean = [&](int32_t a0, int32_t a1) {
            return steep ? WindowMean(gain_, mask_, w_, c0, c1, a0, a1)
                         : WindowMean(gain_, mask_, w_, a0, a1, c0, c1);
        };
        int32_t before = along - 1, after = along + 1;
        while (before >= 0 && blocked(before)) --before;
        while (after < n && blocked(after)) ++after;
        const bool hasBefore = before >= 0, hasAfter = after < n;
        const int32_t b = hasBefore ? mean(std::max(before - kAlong, 0), before) : 0;
        const int32_t a = hasAfter ? mean(after, std::min(after + kAlong, n - 1)) : 0;
        return Blend(hasBefore, b, along - before, hasAfter, a, after - along);
    }

    // The nearer side weighs more.
    static int32_t Blend(bool hasA, int32_t a, int64_t da, bool hasB, int32_t b, int64_t db) {
        if (hasA && hasB) return static_cast<int32_t>((db * a + da * b) / (da + db));
        if (hasA) return a;
        if (hasB) return b;
        return kUnity;
    }

    const uint8_t* image_;
    int32_t w_, h_;
    int64_t n_;
    uint8_t* mask_;
    IKLine line_;
    int32_t* gain_;
    PixelStack stack_;
};

}  // namespace

int32_t BSCLineCoordinate(const IKLine& line, int32_t at) {
    const int64_t divisor = line.steep ? line.a : line.b;
    const int64_t other = line.steep ? line.b : line.a;
    if (divisor == 0) return 0;
    return static_cast<int32_t>((-other * at - line.c) / divisor);
}

void BSCMarkBorderAndLine(uint8_t* mask, int32_t w, int32_t h, const IKLine& line, uint8_t bits,
                          int32_t set) {
    ForEachBorderAndLinePixel(w, h, line, [&](int32_t x, int32_t y) {
        uint8_t& m = mask[int64_t{y} * w + x];
        m = set != 0 ? static_cast<uint8_t>(m | bits) : static_cast<uint8_t>(m & ~bits);
    });
}

int32_t BSCBuildRegionMask(const uint8_t* pageMask, int32_t w, int32_t h, uint8_t* regionMask) {
    const int64_t n = int64_t{w} * h;
    for (int64_t i = 0; i < n; ++i) regionMask[i] = pageMask[i] & kBSCEdge;
    int32_t r = ikDilateBitPlane(regionMask, w, h, 1, 1, kBSCEdge, nullptr);
    if (r == 0) r = ikErodeBitPlane(regionMask, w, h, 1, 1, kBSCEdge, nullptr);
    if (r != 0) return r;
    for (int64_t i = 0; i < n; ++i) {
        regionMask[i] = static_cast<uint8_t>((regionMask[i] & kBSCEdge) | (pageMask[i] & kBSCSecondPage));
    }
    return 0;
}

int32_t BSCBuildGainMap(const uint8_t* image, int32_t w, int32_t h, uint8_t* regionMask, const IKLine& line,
                        int32_t** map) {
    if (*map == nullptr) {
        *map = static_cast<int32_t*>(AllocateMemory(nullptr, uint64_t(w) * uint64_t(h) * sizeof(int32_t), 0));
        if (*map == nullptr) {
            LogNoMemory(__LINE__);
            return kIKNoMemory;
        }
    }
    return GainMapBuilder(image, w, h, regionMask, line, *map).Run();
}

namespace {

// One row of the bilinear enlargement (7-bit weights) of a w × h map to width × height.
class MapEnlarger {
  public:
    MapEnlarger(const int32_t* g, int32_t w, int32_t h, int32_t width, int32_t height)
        : g_(g), w_(w), h_(h), width_(width), height_(height) {}
    ~MapEnlarger() {
        FreeMemory(x0s_);
        FreeMemory(x1s_);
        FreeMemory(fxs_);
    }
    MapEnlarger(const MapEnlarger&) = delete;
    MapEnlarger& operator=(const MapEnlarger&) = delete;

    // The column tables. 0 or -4001.
    int32_t Init() {
        auto table = [&] {
            return static_cast<int32_t*>(AllocateMemory(nullptr, uint64_t(width_) * sizeof(int32_t), 0));
        };
        x0s_ = table();
        x1s_ = table();
        fxs_ = table();
        if (x0s_ == nullptr || x1s_ == nullptr || fxs_ == nullptr) return kIKNoMemory;
        for (int32_t x = 0; x < width_; ++x) {
            const int64_t t = int64_t{x} * w_ * 128 / width_;
            x0s_[x] = static_cast<int32_t>(t >> 7);
            x1s_[x] = std::min(x0s_[x] + 1, w_ - 1);
            fxs_[x] = static_cast<int32_t>(t % 128);
        }
        return 0;
    }

    void Row(int32_t y, int32_t* row) const {
        const int64_t t = int64_t{y} * h_ * 128 / height_;
        const int32_t y0 = static_cast<int32_t>(t >> 7), fy = static_cast<int32_t>(t % 128);
        const int32_t y1 = y0 == h_ - 1 ? y0 : y0 + 1;
        const int32_t* r0 = g_ + int64_t{y0} * w_;
        const int32_t* r1 = g_ + int64_t{y1} * w_;
        for (int32_t x = 0; x < width_; ++x) {
            const int64_t fx = fxs_[x];
            const int64_t lower = int64_t{r1[x0s_[x]]} * (128 - fx) + int64_t{r1[x1s_[x]]} * fx;
            const int64_t upper = int64_t{r0[x0s_[x]]} * (128 - fx) + int64_t{r0[x1s_[x]]} * fx;
            row[x] = static_cast<int32_t>((lower * fy + upper * (128 - fy)) >> 14);
        }
    }

  private:
    const int32_t* g_;
    int32_t w_, h_, width_, height_;
    int32_t* x0s_ = nullptr;
    int32_t* x1s_ = nullptr;
    int32_t* fxs_ = nullptr;
};

// The 17-tap mean; at(o) is the value o steps along the binding (o = -8 … 8).
template <typename At>
int32_t Smoothed(At at) {
    int64_t sum = int64_t{kWeights[0]} * at(0);
    for (int32_t o = 1; o <= kTaps; ++o) sum += int64_t{kWeights[o]} * (at(-o) + int64_t{at(o)});
    return static_cast<int32_t>(sum >> 6);
}

// The full-size gain row after row (y = 0, 1, … in turn): enlarged, then smoothed along the binding. Steep,
// the last 17 enlarged rows are kept in a ring; flat, each row is smoothed on its own.
class GainRows {
  public:
    GainRows(const int32_t* g, int32_t w, int32_t h, int32_t width, int32_t height, uint8_t steep)
        : enlarger_(g, w, h, width, height), width_(width), height_(height), steep_(steep != 0) {}
    ~GainRows() { FreeMemory(ring_); }
    GainRows(const GainRows&) = delete;
    GainRows& operator=(const GainRows&) = delete;

    // 0 or -4001.
    int32_t Init() {
        if (int32_t r = enlarger_.Init(); r != 0) return r;
        const int32_t rows = steep_ ? kRing + 1 : 2;
        ring_ = static_cast<int32_t*>(AllocateMemory(nullptr, uint64_t(width_) * rows * sizeof(int32_t), 0));
        return ring_ == nullptr ? kIKNoMemory : 0;
    }

    const int32_t* Row(int32_t y) {
        int32_t* out = ring_ + int64_t{steep_ ? kRing : 1} * width_;
        if (!steep_) {
            enlarger_.Row(y, ring_);
            std::memcpy(out, ring_, uint64_t(width_) * sizeof(int32_t));
            for (int32_t x = kTaps; x < width_ - kTaps; ++x)
                out[x] = Smoothed([&](int32_t o) { return ring_[x + o]; });
            return out;
        }
        for (const int32_t last = std::min(y + kTaps, height_ - 1); done_ <= last; ++done_)
            enlarger_.Row(done_, Slot(done_));
        if (y < kTaps || y >= height_ - kTaps) return Slot(y);
        for (int32_t x = 0; x < width_; ++x) out[x] = Smoothed([&](int32_t o) { return Slot(y + o)[x]; });
        return out;
    }

  private:
    static constexpr int32_t kRing = 2 * kTaps + 1;
    int32_t* Slot(int32_t y) const { return ring_ + int64_t{y % kRing} * width_; }

    MapEnlarger enlarger_;
    int32_t width_, height_;
    bool steep_;
    int32_t* ring_ = nullptr;
    int32_t done_ = 0;  // enlarged rows so far (steep)
};

}  // namespace

int32_t BSCEnlargeGainMap(const int32_t* g, int32_t w, int32_t h, int32_t width, int32_t height,
                          int32_t** out) {
    MapEnlarger enlarger(g, w, h, width, height);
    int32_t* big = static_cast<int32_t*>(AllocateMemory(nullptr, uint64_t(width) * uint64_t(height) * 4, 0));
    if (big == nullptr || enlarger.Init() != 0) {
        FreeMemory(big);
        LogNoMemory(__LINE__);
        return kIKNoMemory;
    }
    for (int32_t y = 0; y < height; ++y) enlarger.Row(y, big + int64_t{y} * width);
    *out = big;
    return 0;
}

int32_t BSCSmoothAlongBinding(int32_t* map, int32_t width, int32_t height, uint8_t steep) {
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * sizeof(int32_t);
    auto* copy = static_cast<int32_t*>(AllocateMemory(nullptr, bytes, 0));
    if (copy == nullptr) {
        LogNoMemory(__LINE__);
        return kIKNoMemory;
    }
    std::memcpy(copy, map, bytes);
    const int64_t step = steep ? width : 1;
    const int32_t along = steep ? height : width, across = steep ? width : height;
    const int64_t acrossStep = steep ? 1 : width;
    for (int32_t a = 0; a < across; ++a) {
        for (int32_t i = kTaps; i < along - kTaps; ++i) {
            const int64_t at = a * acrossStep + i * step;
            map[at] = Smoothed([&](int32_t o) { return copy[at + o * step]; });
        }
    }
    FreeMemory(copy);
    return 0;
}

int32_t BSCApplyWorkingGain(uint8_t* image, int32_t width, int32_t height, int32_t layout, const int32_t* map,
                            int32_t w, int32_t h, uint8_t steep) {
    IKLayout lay{};
    if (!ikLayoutOf(layout, &lay)) return 0;
    GainRows rows(map, w, h, width, height, steep);
    if (rows.Init() != 0) {
        LogNoMemory(__LINE__);
        return kIKNoMemory;
    }
    for (int32_t y = 0; y < height; ++y)
        BSCApplyGain(image + int64_t{y} * width * lay.bytes, width, 1, layout, rows.Row(y));
    return 0;
}

int32_t BSCApplyGain(uint8_t* image, int32_t width, int32_t height, int32_t layout, const int32_t* gain) {
    IKLayout lay{};
    if (!ikLayoutOf(layout, &lay)) return 0;
    const int64_t n = int64_t{width} * height;
    for (int64_t i = 0; i < n; ++i) {
        uint8_t* p = image + i * lay.bytes;
        const int64_t g = gain[i];
        if (layout == kIKGray) {
            p[0] = static_cast<uint8_t>(std::min<int64_t>((p[0] * g) >> 10, 255));
            continue;
        }
        const int64_t top = std::max({p[lay.r], p[lay.g], p[lay.b]});
        int64_t shared = g;
        // Lowered in steps of 8 until the brightest channel stays below 256.
        if (top > 0 && ((top * g) >> 10) >= 256) shared = g - 8 * ((g - (262143 / top) + 7) / 8);
        for (int32_t c : {lay.r, lay.g, lay.b}) p[c] = static_cast<uint8_t>((p[c] * shared) >> 10);
    }
    return 0;
}
