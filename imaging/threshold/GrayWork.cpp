// Gray work image and page statistics of the region-classifying threshold: the padded 8-bit page, the
// f x f block-mean thumbnail (one colour channel when one clearly differs), the paper histogram with its
// modes, and the one-level threshold absBlack. Levels 0 black .. 255 white.
#include <algorithm>
#include <cstring>

#include "threshold/ScanEye2.h"

namespace {

constexpr int kModes = 8;

// Gray of one pixel: the chosen channel (1..3) or (3 b0 + 6 b1 + b2) / 10.
struct PixelReader {
    int bytes;
    int skip;
    int channel;
    int operator()(const uint8_t* p) const {
        if (bytes == 1) return p[0];
        const uint8_t* c = p + skip;
        if (channel >= 1 && channel <= 3) return c[channel - 1];
        return (3 * c[0] + 6 * c[1] + c[2]) / 10;
    }
};

// Level of a channel: its first peak, raised to each later peak at or above it whose mode spans 16 bins.
int ChannelLevel(const int* peaks, const int* valleys, int n) {
    int level = peaks[0];
    for (int i = 0; i < n; ++i) {
        if (peaks[i] >= level && valleys[i] - peaks[i] >= 16) level = peaks[i];
    }
    return level;
}

// Channel 1..3 that differs from the other two by more than 20 while those agree, else 0.
int ChooseChannel(const uint8_t* src, const NIDATA& ni, const ScanEye2Geometry& g, const PaperArea& a) {
    const NIINIMAGE& in = ni.InImage;
    const int bytes = in.BitsPerPixel / 8;
    const int skip = bytes == 4 && (in.ScanMode & 0x10) != 0 ? 1 : 0;
    uint64_t h[3][258] = {};
    for (int64_t y = a.top; y < a.bottom; y += 4) {
        const uint8_t* row = src + static_cast<uint64_t>(y) * in.BytesPerLine;
        for (int64_t x = a.left; x < a.right; x += 2) {
            const uint8_t* p = row + x * bytes + skip;
            for (int c = 0; c < 3; ++c) ++h[c][p[c]];
        }
    }
    (void)g;
    int peaks[3][10];
    int valleys[3][11];
    int level[3];
    for (int c = 0; c < 3; ++c) {
        uint64_t count = 0;
        for (int b = 0; b < 256; ++b) count += h[c][b];
        const int n = FindGrayModes(h[c], count, peaks[c], valleys[c], 9, true, (a.right - a.left) / 2);
        if (n > 2) return 0;
        level[c] = ChannelLevel(peaks[c], valleys[c], n);
    }
    auto agree = [&](int u, int v) {
        return std::abs(peaks[u][0] - peaks[v][0]) <= 15 && std::abs(peaks[u][1] - peaks[v][1]) <= 15;
    };
    for (int c = 0; c < 3; ++c) {
        const int u = (c + 1) % 3;
        const int v = (c + 2) % 3;
        const int lo = std::min(u, v);
        const int hi = std::max(u, v);
        if ((level[c] > level[lo] + 20 || level[c] > level[hi] + 20) && agree(lo, hi)) return c + 1;
    }
    return 0;
}

// Padded rows and thumbnail rows from the page rows.
void FillWorkImages(uint8_t* buffer, const uint8_t* src, uint8_t* thumb, const NIDATA& ni,
                    const ScanEye2Geometry& g, const PixelReader& read) {
    const uint64_t m = static_cast<uint64_t>(g.margin);
    const uint64_t f = static_cast<uint64_t>(g.factor);
    const uint64_t bpl = ni.InImage.BytesPerLine;
    const uint64_t cells = g.w0 / f;
    for (uint64_t y = 0; y < g.h0; ++y) {
        const uint8_t* row = src + y * bpl;
        uint8_t* out = buffer + (y + m) * g.width;
        for (uint64_t x = 0; x < g.w0; ++x) out[m + x] = static_cast<uint8_t>(read(row + x * read.bytes));
        std::memset(out, out[m], m);
        std::memset(out + m + g.w0, out[m + g.w0 - 1], m);
    }
    for (uint64_t r = 0; r < g.h0 / f; ++r) {
        uint8_t* out = thumb + (r + m) * g.thumbWidth;
        for (uint64_t c = 0; c < cells; ++c) {
            uint64_t sum = 0;
            for (uint64_t dy = 0; dy < f; ++dy) {
                const uint8_t* p = buffer + (r * f + dy + m) * g.width + m + c * f;
                for (uint64_t dx = 0; dx < f; ++dx) sum += p[dx];
            }
            out[m + c] = static_cast<uint8_t>(sum / (f * f));
        }
        if (cells > 0) {
            std::memset(out, out[m], m);
            std::memset(out + m + cells, out[m + cells - 1], m);
        }
    }
}

// Paper histogram of the rows and columns of the area, the backing runs at both row ends left out.
void PaperHistogram(const uint8_t* buffer, const ScanEye2Geometry& g, const PaperArea& a, int lo, int hi,
                    uint64_t* h, uint64_t* count, uint64_t* sum) {
    const int64_t m = g.margin;
    const int64_t lastRow = std::min<int64_t>(a.bottom, static_cast<int64_t>(g.h0) - 1);
    const int64_t lastCol = std::min<int64_t>(a.right, static_cast<int64_t>(g.w0) - 1);
    auto inBand = [&](int v) { return lo <= v && v <= hi; };
    for (int64_t y = a.top; y <= lastRow; ++y) {
        const uint8_t* row = buffer + (y + m) * static_cast<int64_t>(g.width) + m;
        int64_t x0 = a.left;
        int64_t x1 = lastCol;
        while (x0 <= x1 && inBand(row[x0])) ++x0;
        while (x1 >= x0 && inBand(row[x1])) --x1;
        for (int64_t x = x0; x <= x1; ++x) {
            ++h[row[x]];
            ++*count;
            *sum += row[x];
        }
    }
}

int64_t Bin(const uint64_t* h, int b) {
    return static_cast<int64_t>(h[b]);
}

}  // namespace

namespace {

// The mode finder: from each start bin a peak rising above `rise`, the valley after it, and modes too
// shallow against the previous valley merged into the previous mode.
class GrayModeFinder {
  public:
    GrayModeFinder(const uint64_t* h, uint64_t count, int* peaks, int* valleys, int maxModes, bool channel,
                   int64_t channelWidth)
        : h_(h),
          peaks_(peaks),
          valleys_(valleys),
          maxModes_(maxModes),
          channel_(channel),
          g_(channel ? channelWidth : static_cast<int64_t>(count / 1000)),
          q_(channel ? g_ / 2 : static_cast<int64_t>(count / 2000)) {}

    int Run() {
        for (int k = 0; k < 10; ++k) peaks_[k] = 0;
        valleys_[0] = 1;
        while (i_ < maxModes_) {
            const int s = i_ == 0 && p_ == -2 ? 0 : (p_ + 2 < w_ ? w_ + 1 : p_ + 2);
            if (s > 255) {
                peaks_[i_] = valleys_[i_] = 256;
                break;
            }
            FindMode(s);
            peaks_[i_] = peak_;
            valleys_[i_] = l_;
            if (i_ > 0 && DropsIntoPrevious()) {
                MergeIntoPrevious();
                if (peak_ >= 255) break;
                continue;
            }
            if (i_ + 1 < 11) valleys_[i_ + 1] = valleys_[i_];
            p_ = w_ = valleys_[i_];
            if (peak_ >= 255) break;  // the mode that ends the finder is not counted
            ++n_;
            ++i_;
        }
        return n_;
    }

  private:
    int64_t B(int b) const { return Bin(h_, b); }

    // The peak from bin s and the valley after it into peak_ and l_.
    void FindMode(int s) {
        peak_ = s;
        start_ = s;
        rise_ = channel_ ? B(std::min(valleys_[i_], 257)) : std::max(B(std::min(valleys_[i_], 257)), g_);
        l_ = 256;
        k_ = s;
        for (int guard = 0; guard < 1024; ++guard) {
            if (!Pass()) return;
        }
    }

    // One scan pass from start_; false when the mode is settled.
    bool Pass() {
        const int candidate = ScanForPeak();
        int from;
        if (candidate < 0) {
            peak_ = 256;
            if (!(k_ + 1 <= 257 && h_[std::min(k_, 257)] < h_[std::min(k_ + 1, 257)] && k_ + 3 <= 255)) {
                l_ = 256;
                return false;
            }
            k_ += 2;
            start_ = k_;
            from = k_ + 3;
        } else {
            if (B(candidate) > B(peak_) || peak_ == 256) peak_ = candidate;
            from = candidate + 1;
        }
        const int64_t j = B(std::min(peak_, 257));
        const int64_t d = std::min(q_, j / 4);
        l_ = NextValley(from);
        if (l_ > 255) {
            l_ = 256;
            return false;
        }
        if (j < d + B(l_)) {
            start_ = l_;
            return true;
        }
        if (l_ <= peak_ + 2 && j < d + B(l_ + 1)) {
            start_ = l_ + 1;
            rise_ = B(l_) > g_ ? B(l_) / 2 : std::max(std::min(2 * B(l_), (B(l_) + B(l_ + 1)) / 2), g_);
            return true;
        }
        return false;
    }

    // The first bin from start_ at or above rise_ higher than its next two, or -1; bins falling below the
    // floor move the valley w_ and the rise with them.
    int ScanForPeak() {
        int64_t floor = B(w_) - 2 * g_;
        for (int b = start_; b <= 255; ++b) {
            if (B(b) >= rise_ && B(b + 1) < B(b) && B(b + 2) < B(b) && h_[b + 1] != 0) return b;
            if (B(b) < floor) {
                w_ = b;
                if (B(w_) > 2 * g_) floor = std::max(floor, B(w_) - 2 * g_);
                rise_ = B(w_) + 2 * g_;
            }
        }
        return -1;
    }

    // The first empty bin from `from`, or one below its next two; 256 and above when none.
    int NextValley(int from) const {
        int l = from;
        while (l <= 255 && !(h_[l] == 0 || (h_[l] < h_[l + 1] && h_[l] < h_[l + 2]))) ++l;
        return l;
    }

    bool DropsIntoPrevious() const {
        const int prevEnd = valleys_[i_ - 1];
        const int64_t hp = B(std::min(peak_, 257));
        const int64_t hv = B(std::min(prevEnd, 257));
        if (channel_) return hp < g_ + hv;
        return (hp < q_ + hv && prevEnd + 15 >= peak_) ||
               (hp < B(std::min(peaks_[i_ - 1], 257)) && prevEnd + 4 >= peak_);
    }

    void MergeIntoPrevious() {
        const int64_t hv = B(std::min(valleys_[i_ - 1], 257));
        if (l_ <= 255 && B(l_) < hv) {
            valleys_[i_ - 1] = l_;
            p_ = l_;
        } else {
            p_ = peak_;
        }
        w_ = valleys_[i_ - 1];
        peaks_[i_] = 0;
    }

    const uint64_t* h_;
    int* peaks_;
    int* valleys_;
    const int maxModes_;
    const bool channel_;
    const int64_t g_, q_;
    int p_ = -2;
    int w_ = 0;
    int n_ = 0;
    int i_ = 0;
    int peak_ = 0, start_ = 0, l_ = 0, k_ = 0;
    int64_t rise_ = 0;
};

}  // namespace

int FindGrayModes(const uint64_t* h, uint64_t count, int* peaks, int* valleys, int maxModes, bool channel,
                  int64_t channelWidth) {
    return GrayModeFinder(h, count, peaks, valleys, maxModes, channel, channelWidth).Run();
}

namespace {

// The dark end (absBlack), the black level (valleys[8]) and the mid level (valleys[9]) from the modes.
class GrayLevelFinder {
  public:
    GrayLevelFinder(const uint64_t* h, uint64_t count, int n, int background, PageStats* st)
        : h_(h),
          count_(count),
          n_(n),
          background_(background),
          st_(st),
          peaks_(st->peaks),
          valleys_(st->valleys),
          t_(g_nDyThreshold),
          th_(g_nHalfDyThreshold),
          e_(std::min<int>(st->meanOut, 128)) {}

    void Run() {
        FindTopMode();
        absBlack_ = valleys_[0];
        valleys_[8] = valleys_[1];
        if ((top_ == 0 && valleys_[1] > 255) || absBlack_ >= 128 || (top_ == 1 && peaks_[1] > 128))
            FindDarkEnd();
        const bool skipLight = SetMidLevel();
        const bool light = background_ >= 128;
        if (!skipLight && light && top_ == 0 && peaks_[0] > 127) {
            absBlack_ = valleys_[8] = peaks_[0] < 158 ? peaks_[0] - 30 : 127;
            if (valleys_[0] < e_ + th_) st_->meanOut = static_cast<uint8_t>(std::clamp(absBlack_, 0, 255));
        }
        if (absBlack_ <= 126 && valleys_[8] > 255) valleys_[8] = 127;
        if (light && valleys_[8] > 127 && background_ < valleys_[8] + t_)
            valleys_[8] = std::max(absBlack_, valleys_[8] - t_);
        if (2 * peaks_[0] < absBlack_ && absBlack_ - peaks_[0] > 30) absBlack_ = (peaks_[0] + absBlack_) / 2;
        st_->absBlack = std::clamp(absBlack_, 0, 255);
    }

  private:
    int64_t Hb(int b) const { return b < 0 || b > 257 ? int64_t{0} : Bin(h_, b); }

    void FindTopMode() {
        for (int i = 1; i < n_ && peaks_[i] <= 255; ++i) {
            if (Hb(peaks_[i]) > Hb(peaks_[top_])) top_ = i;
        }
    }

    // No dark mode apart: a valley below the first peak, else low quantiles of the histogram.
    void FindDarkEnd() {
        bool hit = false;
        const int u = DarkValley(&hit);
        if (hit) valleys_[8] = absBlack_ = u;
        const bool closePeaks = peaks_[0] >= 128 && peaks_[1] - peaks_[0] <= 29;
        if (closePeaks) {
            const int b = FirstAbove(u, count_ / 20);
            if (b >= 0) absBlack_ = b;
        }
        if (n_ <= 2 && absBlack_ >= 128) {
            const uint64_t d = closePeaks ? count_ / 20 : count_;
            const int b = FirstAbove(127, d / 16);
            if (b >= 0) absBlack_ = e_ = b;
        }
    }

    // Downwards from the first peak, the first bin below both lower neighbours (by count / 1000 on the
    // second pass); *hit false when none is found.
    int DarkValley(bool* hit) const {
        int u = std::min(peaks_[0], 255);
        for (int pass = 0; pass < 2 && !*hit; ++pass) {
            const int64_t v = pass == 0 ? 0 : std::max<int64_t>(1, static_cast<int64_t>(count_ / 1000));
            for (u = std::min(peaks_[0], 255); u > 15; --u) {
                if (Hb(u) < v + Hb(u - 1) && Hb(u) < v + Hb(u - 2)) {
                    *hit = true;
                    break;
                }
            }
        }
        return u;
    }

    // The first bin below `end` where the running sum passes `limit`, or -1.
    int FirstAbove(int end, uint64_t limit) const {
        uint64_t sum = 0;
        for (int b = 0; b < end; ++b) {
            sum += h_[b];
            if (sum > limit) return b;
        }
        return -1;
    }

    // valleys[9]; true when the light-background rule is to be skipped.
    bool SetMidLevel() {
        if (top_ > 0) {
            valleys_[9] = (valleys_[top_ - 1] + peaks_[top_]) / 2;
            if (top_ == 1 && valleys_[2] > 255) {
                valleys_[8] = valleys_[8] < e_ ? absBlack_ : e_;
                return true;
            }
            return false;
        }
        int k = peaks_[1];
        for (int i = 2; i < n_ && peaks_[i] <= 255; ++i) {
            if (Hb(peaks_[i]) > Hb(k)) k = peaks_[i];
        }
        if (k >= 129) {
            valleys_[9] = 128;
        } else {
            valleys_[9] = peaks_[1] == 256 ? absBlack_ : (peaks_[1] + absBlack_) / 2;
        }
        return false;
    }

    const uint64_t* h_;
    const uint64_t count_;
    const int n_, background_;
    PageStats* st_;
    int* peaks_;
    int* valleys_;
    const int t_, th_;
    int e_;
    int top_ = 0;
    int absBlack_ = 0;
};

}  // namespace

void GrayLevels(const uint64_t* h, uint64_t count, int n, int background, PageStats* st) {
    GrayLevelFinder(h, count, n, background, st).Run();
}

uint32_t BuildGrayWork(uint8_t* buffer, const uint8_t* src, uint8_t* thumbnail, NIDATA* pNi,
                       const ScanEye2Geometry& g, const PaperArea& area, PageStats* st) {
    const NIINIMAGE& in = pNi->InImage;
    const int bytes = std::max(1, in.BitsPerPixel / 8);
    int channel = pNi->OutImage.BW.ColorFilter <= 3 ? pNi->OutImage.BW.ColorFilter : 0;
    if (bytes >= 3 && channel == 0) {
        channel = ChooseChannel(src, *pNi, g, area);
        if (channel != 0) g_nDyThreshold += 5;
    }
    const PixelReader read{bytes, bytes == 4 && (in.ScanMode & 0x10) != 0 ? 1 : 0, channel};
    FillWorkImages(buffer, src, thumbnail, *pNi, g, read);

    int lo;
    int hi;
    if (bkmax != 0) {
        lo = bkmin < 10 ? 0 : bkmin - 10;
        hi = bkmax >= 246 ? 255 : bkmax + 10;
    } else {
        const int b = in.BackgroundColor;
        lo = b < 10 ? 0 : b - 10;
        hi = b > 245 ? 255 : b + 10;
    }
    uint64_t h[258] = {};
    uint64_t count = 0;
    uint64_t sum = 0;
    PaperHistogram(buffer, g, area, lo, hi, h, &count, &sum);
    st->meanOut = count == 0 ? 0 : static_cast<uint8_t>(sum / count);
    st->counted = static_cast<uint32_t>(count);
    const int n = FindGrayModes(h, count, st->peaks, st->valleys, kModes, false, 0);
    GrayLevels(h, count, n, in.BackgroundColor, st);
    return 0x80000000u;
}
