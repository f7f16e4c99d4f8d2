// Dark-border erosion: per side and position the rim depth j (pixels counted inward from the edge) where
// the image stops being dark, cleaned along the side, then painted with the nearby paper colour plus noise
// of -6..6. Luma is (Tr[R] + Tg[G] + Tb[B] + 1024) >> 11 with the tables 612, 1202, 233 (gray: the byte).
#include "crop/CDCErodeDarkBorder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "colour/BGP.h"
#include "colour/BGPColorDetection.h"
#include "core/dump.h"
#include "crop/CDCCommon.h"
#include "crop/CDCInfoSettings.h"

namespace {

// Adds a half and truncates, which rounds halves up for the non-negative lengths and levels used
// here: 1.5 gives 2.
int Round(double v) {
    return static_cast<int>(v + 0.5);
}

// Read access to a side: pixel (i, j), luma and neutrality.
class SideView {
  public:
    explicit SideView(const CdcErodeSide& s) : s_(s) {}
    // i runs along the side and j inward from the edge. The sign in dir lets one set of steps
    // serve opposite sides: for the bottom, edge is the last row and dir is -1, so j = 1 is the
    // row above it. There is no bounds check, so callers keep i below n and j below t.
    uint8_t* at(int i, int j) const {
        return s_.edge + i * s_.along + static_cast<int64_t>(s_.dir) * j * s_.inward;
    }
    int channel(int i, int j, int c) const { return at(i, j)[s_.offs[c]]; }
    // The three weights add up to 2047, so white gives (2047 * 255 + 1024) >> 11 = 255 and the
    // result fits a byte. Each table entry already holds value times weight.
    int luma(int i, int j) const {
        const uint8_t* p = at(i, j);
        if (s_.bpp == 1) return p[0];
        return (s_.luma[0][p[s_.offs[0]]] + s_.luma[1][p[s_.offs[1]]] + s_.luma[2][p[s_.offs[2]]] + 1024) >>
               11;
    }
    // Colour samples: all pairwise channel differences within 39 (dark) or 55.
    static bool Neutral(const int* rgb, int lum) {
        // Dark pixels get the tighter limit, so a smaller channel difference already makes them
        // count as coloured.
        const int lim = lum < 64 ? 39 : 55;
        return std::abs(rgb[0] - rgb[1]) <= lim && std::abs(rgb[1] - rgb[2]) <= lim &&
               std::abs(rgb[0] - rgb[2]) <= lim;
    }
    // Unlike luma(), this takes the colour in R, G, B order, not in the image's byte order; gray
    // is read from slot 0.
    int lumaOf(const int* rgb) const {
        if (s_.bpp == 1) return rgb[0];
        return (s_.luma[0][rgb[0]] + s_.luma[1][rgb[1]] + s_.luma[2][rgb[2]] + 1024) >> 11;
    }
    // Only a reference is held, so the side description must outlive the view.
    const CdcErodeSide& s_;
};

// A depth array of one side; reads past the ends repeat the first and the last entry.
struct Line {
    int* p = nullptr;
    int n = 0;
    // Clamping lets the window tests run over both ends of the side without special cases. It
    // needs n of at least 1.
    int operator()(int i) const { return p[std::clamp(i, 0, n - 1)]; }
    // Unclamped access for writing: the index must lie in 0..n-1.
    int& operator[](int i) const { return p[i]; }
    void copyFrom(const Line& o) const { std::copy(o.p, o.p + n, p); }
};

// The paper's colour beyond a dark band: up to two clusters of light pixels (each within 47 a channel of
// the last pixel it took), and the dark neutral pixels of the position's own line.
class PaperClusters {
  public:
    PaperClusters(int ch, int w) : ch_(ch), w_(w) {}

    // Sorts one sample into the dark sum, a cluster or nothing. The caller passes the position's
    // own line first, so the first cluster is seeded from there when that line has a usable pixel.
    void add(const int* rgb, int lum, bool own) {
        // Counts every sample, including those dropped later, because colour() measures the fifth
        // against all pixels read. Many dark or stray samples therefore make it harder for a
        // cluster to win.
        ++read_;
        // A dark but coloured pixel passes this test and may still join a cluster, so dark
        // coloured paper can be found. Dark neutral pixels of neighbouring lines are dropped.
        if (lum < w_ && (ch_ == 1 || SideView::Neutral(rgb, lum))) {
            if (own) {
                ++ownDark_;
                for (int c = 0; c < ch_; ++c) darkSum_[c] += rgb[c];
            }
            return;
        }
        const int target = clusterOf(rgb);
        if (target < 0) return;
        clusters_ = std::max(clusters_, target + 1);
        Cluster& k = cl_[target];
        for (int c = 0; c < ch_; ++c) {
            // The reference moves to the newest member while the sum keeps the whole cluster. A
            // gradual shade stays together this way: grays 180, 220 and 250 join one cluster
            // although the ends are 70 apart.
            k.ref[c] = rgb[c];
            k.sum[c] += rgb[c];
        }
        ++k.count;
    }

    // The colour of a cluster holding a fifth of the pixels read, else of the own dark pixels when they
    // may be taken; false when neither.
    bool colour(bool ownDarkTaken, int* colour) const {
        // At least 1, so an empty cluster can't qualify and mean() never divides by zero. With 60
        // samples read, 12 are needed.
        const int need = std::max(1, 20 * read_ / 100);
        if (cl_[0].count >= need) {
            // Once the first cluster qualifies, the larger one wins and a tie keeps the first. If
            // it falls short, the second is tried alone: with 60 read and counts 5 and 20, the
            // second supplies the colour.
            const Cluster& k = cl_[1].count > cl_[0].count ? cl_[1] : cl_[0];
            mean(k.sum, k.count, colour);
        } else if (cl_[1].count >= need) {
            mean(cl_[1].sum, cl_[1].count, colour);
        } else if (ownDark_ > 0 && ownDarkTaken) {
            mean(darkSum_, ownDark_, colour);
        } else {
            return false;
        }
        return true;
    }

  private:
    struct Cluster {
        int ref[3] = {0, 0, 0};
        int64_t sum[3] = {0, 0, 0};
        int count = 0;
    };

    bool near(const int* rgb, const Cluster& k) const {
        for (int c = 0; c < ch_; ++c)
            if (std::abs(rgb[c] - k.ref[c]) > 47) return false;
        return true;
    }
    // The cluster the pixel joins (-1: none); a second one opens only for a neutral colour.
    int clusterOf(const int* rgb) const {
        // The first cluster takes whatever colour arrives first, without a neutrality test. The
        // first cluster is also tried before the second, so a pixel near both goes to the first.
        if (clusters_ == 0 || near(rgb, cl_[0])) return 0;
        // With one cluster open, a pixel too far from it starts the second unless its three
        // channel differences add up to 80 or more. Gray samples skip that test.
        if (clusters_ == 1) {
            if (ch_ == 3 &&
                std::abs(rgb[0] - rgb[1]) + std::abs(rgb[1] - rgb[2]) + std::abs(rgb[0] - rgb[2]) >= 80)
                return -1;
            return 1;
        }
        return near(rgb, cl_[1]) ? 1 : -1;
    }
    void mean(const int64_t* sum, int cnt, int* colour) const {
        // Rounds to nearest in integers: sum 5 over 2 pixels gives (10 + 2) / 4 = 3.
        for (int c = 0; c < ch_; ++c) colour[c] = static_cast<int>((sum[c] * 2 + cnt) / (2 * cnt));
    }

    const int ch_, w_;
    Cluster cl_[2];
    int clusters_ = 0, read_ = 0, ownDark_ = 0;
    int64_t darkSum_[3] = {0, 0, 0};
};

// One pass over one side. Depths are measured into md_, cleaned there, combined into fin_ and
// painted last. It keeps references to the side and the lengths, so both must live until run()
// returns.
class SidePass {
  public:
    SidePass(int strong, int useFill, const int* fill, int horizontal, const int* ood, int darkPage,
             const CdcErodeSide& s, const CdcErodeLengths& l, int w)
        : strong_(strong),
          useFill_(useFill),
          fill_(fill),
          horiz_(horizontal),
          ood_(ood),
          dark_(darkPage),
          s_(s),
          view_(s),
          l_(l),
          w_(w),
          n_(s.n),
          t_(s.t) {}

    // The order matters: limits() feeds measure(), the corner runs are taken before the cleaning
    // can remove them, and all final depths must exist before paint() looks at neighbours. Strong
    // mode keeps the measured depths and skips the cleaning steps.
    int run() {
        if (!allocate()) return kCdcNoMemory;
        limits();
        // On a page judged dark, luma can't separate border from page, so the scan runs there only
        // in strong mode.
        if (dark_ == 0 || strong_) measure();
        if (horiz_) flattenEnds();
        cornerRuns();
        if (!strong_) {
            unstable();
            bumps();
        }
        // measure() adds V beyond the stopping point, so a depth can exceed the scan's reach; this
        // brings it back to lim + x.
        for (int i = 0; i < n_; ++i) md_[i] = std::min(md_[i], lim_[i] + l_.x);
        // A snapshot before smoothing. smooth() averages from it, and finalDepth() takes it for
        // positions whose valid_ flag was cleared, so the later steps don't alter those positions.
        after7_.copyFrom(md_);
        if (!strong_ && l_.R >= 1) smooth();
        if (!strong_) {
            pullBack();
            dropShort();
        }
        finalDepth();
        paint();
        return kCdcOk;
    }

  private:
    // A null array means no mask was used, and each position then counts as having no pixels
    // outside the image.
    int ood(int i) const { return ood_ != nullptr ? ood_[i] : 0; }

    bool allocate() {
        const uint64_t n = static_cast<uint64_t>(n_);
        // The integer block holds six depth lines of n, three colour values per position (3n) and
        // a smoothing window of 2R + 1 entries. The byte block holds two flags per position.
        // Changing a line count means changing these offsets too.
        if (!ints_.allocate(n * 9 + 2 * static_cast<uint64_t>(l_.R) + 1) || !bytes_.allocate(n * 2))
            return false;
        Line* lines[] = {&lim_, &md_, &cr_, &fin_, &after7_, &scratch_};
        for (size_t q = 0; q < 6; ++q) *lines[q] = Line{ints_.p + q * n, n_};
        paintedColour_ = ints_.p + 6 * n;
        window_ = ints_.p + 9 * n;
        valid_ = bytes_.p;
        paintedFlag_ = bytes_.p + n;
        // All positions start valid; unstable() and bumps() clear the flag where they replace a
        // depth for good.
        std::fill(valid_, valid_ + n, uint8_t{0xFF});
        return true;
    }

    // Sets the accepted depth for each position. On the left and right sides the limit rises
    // towards the corners, one pixel per position: with u = 10 and x = 18 it is 28 at i = 0, 11 at
    // i = 17 and 10 from i = 18 on. It never exceeds the image depth t.
    void limits() {
        for (int i = 0; i < n_; ++i) {
            int d = l_.u;
            if (!horiz_) {
                if (i < l_.e && l_.x - i > 0)
                    d = l_.u + l_.x - i;
                else if (i >= n_ - l_.e && l_.x - (n_ - i) > 0)
                    d = l_.u + l_.x - (n_ - i);
            }
            lim_[i] = std::min(d, t_);
        }
    }

    // A very bright pixel is light on its own; otherwise it must clear the threshold by 8 and so
    // must the pixel V deeper, which keeps a thin grey speck from ending the border. The scans
    // stop at t - V so that the deeper read stays inside.
    bool lightAt(int i, int j) const {
        const int p = view_.luma(i, j);
        return p > 191 || (p >= w_ + 8 && view_.luma(i, j + l_.V) >= w_ + 8);
    }

    // Three-channel average test of step 3: the rim is coloured here.
    bool coloured(int i, int j) const {
        // Both neighbours are clamped to the side. They are read at depth j and the position
        // itself at j + V with double weight, so a single coloured pixel is damped.
        const int a = std::max(i - 1, 0), b = std::min(i + 1, n_ - 1);
        int s[3];
        for (int c = 0; c < 3; ++c)
            s[c] = (view_.channel(a, j, c) + view_.channel(b, j, c) + 2 * view_.channel(i, j + l_.V, c)) / 4;
        const int d0 = std::abs(s[0] - s[1]), d1 = std::abs(s[1] - s[2]), d2 = std::abs(s[0] - s[2]);
        const int sum = d0 + d1 + d2, mx = std::max({d0, d1, d2});
        const int lum = view_.luma(i, j);
        // Dark pixels must pass both limits, lighter ones just one. Averages 100, 60, 80 differ by
        // 40, 20 and 20: the sum of 80 and maximum of 40 pass in either case.
        if (lum < 64) return sum > 63 && mx > 39;
        return sum > 79 || mx > 55;
    }

    // Depth at which the scan of position i stops, or -1 when it never stops.
    int scanGray(int i, int reach) const {
        // counted holds the light segments that began after a dark pixel, and segStart the start
        // of the current one, or -1 in the dark. A light segment at the very edge isn't counted,
        // as no dark pixel came before it.
        int counted = 0, segStart = -1;
        bool prevDark = false;
        for (int j = 0; j < reach && j < t_ - l_.V; ++j) {
            if (!lightAt(i, j)) {
                prevDark = true;
                segStart = -1;
                continue;
            }
            if (segStart < 0) {
                segStart = j;
                if (prevDark) ++counted;
            }
            prevDark = false;
            // A second light segment after dark ends the border even if each is short, and so does
            // one longer than c.
            if (counted > 1 || j - segStart > l_.c) return j;
            // Looks ahead at the plain threshold w, without the margin of 8. With c = 2, three
            // such pixels in a row starting at j end the border at j; a shorter run is taken as a
            // speck and the scan goes on.
            int run = 0;
            while (j + run < t_ && view_.luma(i, j + run) >= w_ && run <= l_.c) ++run;
            if (run > l_.c) return j;
        }
        return -1;
    }

    int scanColour(int i, int reach) const {
        // One light pixel with dark behind it is let through once. Light at j = 1 with a dark far
        // sample is tolerated, and light again at j = 2 stops there; a dark pixel in between
        // resets the allowance.
        bool tolerated = false;
        for (int j = 0; j < reach && j < t_ - l_.V; ++j) {
            if (lightAt(i, j)) {
                const int far = j + l_.V + l_.c;
                // A sample beyond the far edge counts as light.
                if (tolerated || far >= t_ || view_.luma(i, far) >= w_) return j;
                tolerated = true;
            } else if (j >= 1) {
                tolerated = false;
            }
            // Colour ends the border even in dark pixels, so dark coloured page content isn't
            // taken for scanner background.
            if (coloured(i, j)) return j;
        }
        return -1;
    }

    // Turns the scan's stopping point into a depth. A stop at j = 0 means no border and gives 0;
    // otherwise V is added to cover the blurred transition. A scan that never stops gives its full
    // reach plus V, cut to t.
    void measure() {
        for (int i = 0; i < n_; ++i) {
            const int reach = lim_[i] + l_.x;
            const int j = s_.bpp == 1 ? scanGray(i, reach) : scanColour(i, reach);
            if (j < 0)
                md_[i] = std::min(reach + l_.V, t_);
            else
                md_[i] = j == 0 ? 0 : std::min(j + l_.V, t_);
        }
    }

    // Works on the ends of the top and bottom sides, where the border of the adjoining side makes
    // the scan run deep. From each end it follows the depths while they don't rise and gives the
    // whole stretch the last value: with u = 10, depths 30, 28, 15, 9, 12 become 9, 9, 9, 9, 12.
    void flattenEnds() {
        const int L = std::min({n_, l_.v, l_.e});
        if (L <= 1) return;
        auto flatten = [&](int from, int step) {
            auto at = [&](int q) -> int& { return md_[from + step * q]; };
            // Nothing is changed when the end is no deeper than the margin or the depth rises at
            // once.
            if (at(0) <= l_.u || at(1) > at(0)) return;
            int q = 1;
            while (q + 1 <= L - 1 && at(q + 1) <= at(q)) ++q;
            for (int p = 0; p < q; ++p) at(p) = at(q);
        };
        flatten(0, 1);
        flatten(n_ - 1, -1);
    }

    // Collects the border that runs on unbroken from each corner into cr_, which finalDepth() uses
    // as a lower bound. So the cleaning steps can't remove a border joined to a corner.
    void cornerRuns() {
        auto runFrom = [&](int from, int step) {
            if (md_[from] <= 0) return;
            const Line& run = scratch_;
            run[0] = md_[from];
            int q = 1;
            for (; q < n_; ++q) {
                const int i = from + step * q, prev = run[q - 1];
                // A depth that doesn't rise continues the run. A rise of up to W is replaced by
                // the out-of-image depth of the position before it, and a larger rise, or a
                // resulting depth of 0, ends the run.
                int d = 0;
                if (md_[i] <= prev)
                    d = md_[i];
                else if (md_[i] - prev <= l_.W)
                    d = ood(i - step);
                if (d <= 0) break;
                run[q] = d;
            }
            // A run that ends before the far corner is levelled to its last depth on the top and
            // bottom: 12, 9, 9 followed by 0 becomes 9, 9, 9. A run over the whole side keeps its
            // shape.
            if (q < n_ && horiz_) std::fill(run.p, run.p + q, run[q - 1]);
            for (int p = 0; p < q; ++p) {
                int& c = cr_[from + step * p];
                // The runs from both corners may overlap, and the deeper value is kept.
                c = std::max(c, run[p]);
            }
        };
        runFrom(0, 1);
        runFrom(n_ - 1, -1);
    }

    // Replaces stretches of restless depth by the shallowest depth in and around them, so a jagged
    // edge doesn't cause painting into the page. Results go to scratch_, which keeps a replaced
    // stretch from changing the test of the positions after it.
    void unstable() {
        const Line& out = scratch_;
        out.copyFrom(md_);
        int i = 0;
        // Spread between the deepest and shallowest entry within N - 1 positions on either side.
        auto range = [&](int p) {
            int lo = md_(p), hi = lo;
            for (int q = p - l_.N + 1; q <= p + l_.N - 1; ++q) {
                lo = std::min(lo, md_(q));
                hi = std::max(hi, md_(q));
            }
            return hi - lo;
        };
        while (i < n_) {
            if (range(i) < l_.P) {
                ++i;
                continue;
            }
            const int s = i;
            while (i < n_ && range(i) >= l_.P) ++i;
            const int e = i - 1;
            // Short restless stretches are left to bumps() and smooth().
            if (e - s + 1 < l_.O) continue;
            int m = md_(s - l_.k + 1);
            for (int q = s - l_.k + 1; q <= e + l_.k; ++q) m = std::min(m, md_(q));
            for (int q = s; q <= e; ++q) {
                out[q] = m;
                // Marks the depth as settled, so it is left out of the averages and survives the
                // later steps.
                valid_[q] = 0;
            }
        }
        md_.copyFrom(out);
    }

    int roundedMean(int from, int to) const {
        // An empty range gives 0. Indexes beyond the ends are allowed, because the clamped read
        // repeats the end entries.
        if (to < from) return 0;
        int64_t sum = 0;
        for (int q = from; q <= to; ++q) sum += md_(q);
        const int64_t cnt = to - from + 1;
        return static_cast<int>((sum + cnt / 2) / cnt);
    }

    // Looks for raised stretches: a rise of P or more over k positions at s, then a fall of P or
    // more at i. Short ones are bridged and long, too deep ones are cleared. It reads md_ and
    // writes scratch_, so one correction can't trigger another.
    void bumps() {
        const Line& out = scratch_;
        out.copyFrom(md_);
        const int k = l_.k, P = l_.P;
        for (int s = 0; s < n_; ++s) {
            if (md_(s) - md_(s - k) < P) continue;
            int i = s;
            while (i < n_ && !(md_(i) >= P && md_(i) - md_(i + k) >= P)) ++i;
            // Without a fall the raised part reaches the end of the side, so it isn't a bump and
            // the search is over.
            if (i >= n_) break;
            const int len = i - s + 1;
            // Bumps that touch the corner zones stay as they are.
            if (s >= l_.e && i < n_ - l_.e) {
                if (len < l_.O) {
                    // The mean of the bump must exceed the mean of Q positions on both sides by P,
                    // so a plain step or a single spike on a slope isn't bridged.
                    const int mean = roundedMean(s, i);
                    if (mean - roundedMean(s - l_.Q, s - 1) >= P &&
                        mean - roundedMean(i + 1, i + l_.Q) >= P) {
                        const int a = md_(s - k), b = md_(i + k);
                        // A straight line that equals a at s - 1 and b at i + 1. With a = 4, b =
                        // 10 and len = 5 the entries from s to i become 5, 6, 7, 8, 9. For k above
                        // 1 the flanks are overwritten on the same line.
                        for (int p = std::max(s - k + 1, 0); p <= std::min(i + k - 1, n_ - 1); ++p)
                            out[p] = a + (p - s + 1) * (b - a) / (len + 1);
                    }
                } else {
                    bool deep = true;
                    // The first and last k positions are left out, since they belong to the
                    // slopes. If all between lie at u + x + P or deeper, the dark area is taken
                    // for page content and no depth is kept.
                    for (int q = s + k; q <= i - k; ++q) deep = deep && md_(q) >= l_.u + l_.x + P;
                    if (deep) {
                        for (int q = s; q <= i; ++q) {
                            out[q] = 0;
                            valid_[q] = 0;
                        }
                    }
                }
            }
            // Continues after the fall, so a stretch is handled once.
            s = i;
        }
        md_.copyFrom(out);
    }

    // Replaces each non-zero valid depth by the larger of the mean and the median within R
    // positions. Zero positions stay zero, so a border doesn't spread sideways, but their zeros do
    // count in the averages of neighbours.
    void smooth() {
        const Line& out = scratch_;
        out.copyFrom(md_);
        for (int i = 0; i < n_; ++i) {
            if (!valid_[i] || after7_[i] <= 0) continue;
            int cnt = 0;
            int64_t sum = 0;
            for (int q = std::max(i - l_.R, 0); q <= std::min(i + l_.R, n_ - 1); ++q) {
                if (!valid_[q]) continue;
                window_[cnt++] = after7_[q];
                sum += after7_[q];
            }
            // The position itself is valid and always in the window, so cnt is at least 1. For
            // depths 4, 5, 5, 6, 20 the mean is (40 + 2) / 5 = 8 and the median 5, so 8 is taken.
            const int mean = static_cast<int>((sum + cnt / 2) / cnt);
            std::sort(window_, window_ + cnt);
            // With an even count this is the lower of the two middle values.
            const int median = window_[(cnt - 1) / 2];
            if (mean > 0 || median > 0) out[i] = std::max(mean, median);
        }
        md_.copyFrom(out);
    }

    // Finds maximal runs of positions that meet inRun and changes those shorter than maxLen. Mode
    // 0 sets them to zero; the other mode draws a line between the neighbouring depths, capped at
    // the limit. Runs at either end can be spared through the two switches.
    template <typename In>
    void runs(In inRun, int maxLen, bool skipAtStart, bool keepOpen, int fillMode) {
        int i = 0;
        while (i < n_) {
            if (!inRun(i)) {
                ++i;
                continue;
            }
            const int s = i;
            while (i < n_ && inRun(i)) ++i;
            const int e = i - 1, len = e - s + 1;
            if (len >= maxLen || (skipAtStart && s == 0)) continue;
            const bool open = i >= n_;
            if (fillMode == 0) {
                if (open && keepOpen) continue;
                for (int p = s; p <= e; ++p) md_[p] = 0;
                continue;
            }
            // Both neighbours are read before the loop overwrites the run. With a = 2, b = 6 and
            // four positions the depths become 2, 3, 4, 5. A run open at the far end has no second
            // neighbour and takes a throughout.
            const int a = md_(s - 1), b = md_(e + 1);
            for (int p = s; p <= e; ++p)
                md_[p] = std::min(lim_[p], open ? a : a + (len / 2 + (p - s) * (b - a)) / len);
        }
    }

    // Brings depths beyond the limit back when the run is shorter than S. A longer run is believed
    // and stays deep.
    void pullBack() {
        runs([&](int p) { return md_[p] > lim_[p]; }, l_.S, false, false, 1);
    }
    // Removes isolated borders shorter than U that touch neither end of the side. It must follow
    // pullBack(), which can bring more positions under the limit and so lengthen a run.
    void dropShort() {
        runs([&](int p) { return md_[p] >= 1 && md_[p] <= lim_[p]; }, l_.U, true, true, 0);
    }

    // The corner runs and the out-of-image depths act as lower bounds, each with one pixel extra.
    // paint() covers one row more: an out-of-image depth of 5 gives 6 here and 7 painted rows.
    void finalDepth() {
        for (int i = 0; i < n_; ++i) {
            int f = valid_[i] ? md_[i] : after7_[i];
            if (cr_[i] > 0) f = std::max(f, cr_[i] + 1);
            if (ood(i) > 0) f = std::max(f, ood(i) + 1);
            fin_[i] = f;
        }
    }

    // Paper colour at position i from the pixels beyond the band; false when none is found.
    bool estimate(int i, int F, int* colour) {
        const int ch = s_.bpp == 1 ? 1 : 3;
        // Sampling starts V past the painted band, clear of the blurred transition, and is held
        // inside the image. Up to W + 1 pixels are read on each line.
        const int j0 = std::min(F + 1 + l_.V, t_ - 1), band = std::min(F + 1, t_);
        PaperClusters pc(ch, w_);
        auto sample = [&](int p, int j, bool own) {
            int rgb[3];
            for (int c = 0; c < 3; ++c) rgb[c] = c < ch ? view_.channel(p, j, c) : rgb[0];
            pc.add(rgb, view_.lumaOf(rgb), own);
        };
        for (int q = 0; q <= l_.W && j0 + q < t_; ++q) sample(i, j0 + q, true);
        // Neighbouring lines add samples after the own line. A neighbour with a deeper border
        // starts later: with F = 5 and V = 2 sampling begins at 8, but for a neighbour of depth 10
        // at 12, past its rows 0..10 that may already be painted. A border too deep for the window
        // drops the neighbour.
        for (int d = -(l_.N - 1); d <= l_.N - 1; ++d) {
            const int p = i + d;
            if (d == 0 || p < 0 || p >= n_) continue;
            const int off = std::max(0, fin_[p] - band);
            if (off > l_.W) continue;
            for (int j = j0 + off; j <= j0 + l_.W && j < t_; ++j) sample(p, j, false);
        }
        // The position's own dark pixels count as paper only at the first position or where the
        // mask shows pixels outside the image. Elsewhere they may be leftover border.
        if (pc.colour(i == 0 || ood(i) > 0, colour)) return true;
        if (i > 0 && fin_[i - 1] > 0) return paintedBefore(i, colour);
        return false;
    }

    // The colour painted just before position i (gray: the lightest within X before it); false when it is
    // dark and neutral or none was painted.
    bool paintedBefore(int i, int* colour) const {
        if (s_.bpp == 1) {
            int best = 0;
            // The range is cut at the start of the side, so p never becomes negative. Taking the
            // lightest colour lets gray bridge a few unpainted positions, while colour needs the
            // position directly before.
            for (int p = i - std::min(i, l_.X); p < i; ++p)
                if (paintedFlag_[p]) best = std::max(best, paintedColour_[p * 3]);
            if (best < w_) return false;
            colour[0] = best;
            return true;
        }
        if (!paintedFlag_[i - 1]) return false;
        for (int c = 0; c < 3; ++c) colour[c] = paintedColour_[(i - 1) * 3 + c];
        const int lum = view_.lumaOf(colour);
        return !(lum < w_ && SideView::Neutral(colour, lum));
    }

    // Paints in rising order, since a position without usable samples may borrow the colour of an
    // earlier one. fin_ must be complete before the start, because estimate() also reads the
    // depths of later positions.
    void paint() {
        const int ch = s_.bpp == 1 ? 1 : 3;
        for (int i = 0; i < n_; ++i) {
            const int F = fin_[i];
            if (F < 1) continue;
            int colour[3] = {0, 0, 0};
            int rows = std::min(F + 1, t_);
            bool noise = true;
            if (useFill_) {
                for (int c = 0; c < ch; ++c) colour[c] = fill_[c];
                noise = false;
            } else {
                if (!estimate(i, F, colour)) continue;
                if (ch == 1) colour[1] = colour[2] = colour[0];
                // A dark estimate isn't trusted as paper: only the rows the mask puts outside the
                // image are painted, and none without a mask.
                if (view_.lumaOf(colour) < w_) rows = std::min(ood(i), t_);
            }
            for (int j = 0; j < rows; ++j) {
                // One noise value serves all channels of a pixel, so the brightness varies but the
                // hue doesn't. A given fill colour is painted flat.
                const int r = noise ? cdcRand() % 13 - 6 : 0;
                uint8_t* px = view_.at(i, j);
                // Clamping keeps the noise from wrapping around near black and white. In a 4-byte
                // image the fourth byte isn't written.
                for (int c = 0; c < ch; ++c)
                    px[ch == 1 ? 0 : s_.offs[c]] = static_cast<uint8_t>(std::clamp(colour[c] + r, 0, 255));
            }
            // The colour is kept without noise, so borrowing it repeatedly doesn't let it drift.
            // Positions with no rows painted stay unflagged and can't be borrowed from.
            if (rows > 0) {
                paintedFlag_[i] = 1;
                for (int c = 0; c < 3; ++c) paintedColour_[i * 3 + c] = colour[c];
            }
        }
    }

    int strong_, useFill_;
    const int* fill_;
    int horiz_;
    const int* ood_;
    int dark_;
    const CdcErodeSide& s_;
    SideView view_;
    const CdcErodeLengths& l_;
    int w_, n_, t_;
    CdcBlock<int> ints_{0, "pnDPadLineMem"};
    CdcBlock<uint8_t> bytes_{0, "pbyPLOIMem"};
    Line lim_, md_, cr_, fin_, after7_, scratch_;
    int* paintedColour_ = nullptr;
    int* window_ = nullptr;
    uint8_t* valid_ = nullptr;
    uint8_t* paintedFlag_ = nullptr;
};

// Step 6 of the erosion: the dark-page flag and the threshold from the page's colours.
class AdaptiveThreshold {
  public:
    AdaptiveThreshold(const uint8_t* image, int bpp, int order, int width, int height, int bpl, int xRes,
                      int yRes)
        : img_(image), bpp_(bpp), order_(order), w_(width), h_(height), bpl_(bpl), xr_(xRes), yr_(yRes) {}

    // Judges the page by its main colours and writes darkPage even when the caller gave a
    // threshold; w is then left alone. If the colour detection fails, both outputs keep their
    // values.
    void apply(bool given, int* w, int* darkPage) const {
        BGP_DETECTPARAM param{};
        param.lMode = 3;
        param.lRegionSize100In2 = 40;
        BGP_COLORINFO colours[16] = {};
        int32_t count = 0;
        BGPDetectionCoreArgs detect{};
        detect.pParam = &param;
        detect.plColorCount = &count;
        detect.MaxColorCount = 16;
        detect.pColorInfo = colours;
        detect.pSrc = img_;
        detect.lBitsPerChannel = 8;
        detect.lChannels = bpp_;
        detect.lChannelSeq = static_cast<uint32_t>(order_);
        detect.lWidth = w_;
        detect.lHeight = h_;
        detect.lBytesPerLine = bpl_;
        detect.lXResolution = xr_;
        detect.lYResolution = yr_;
        // The detection covers the whole page, without a foreground mask or a region mask.
        detect.DetectResolution = 100;
        detect.lHasForegroundMask = 0;
        detect.pForegroundMask = nullptr;
        detect.lForegroundBytesPerLine = 0;
        detect.lDetectForegroundOnly = 0;
        detect.pMaskROI = nullptr;
        detect.lROIBytesPerLine = 0;
        const int32_t r = LMBGPColorDetection(detect);
        if (r < 1) {
            MDBG(0x80000001, "", "",
                 "[%s:%d] %s Warning!! LMBGPColorDetection failed!! Using the fixed threshold, Msg=%d.\n",
                 LM_HERE, r);
            return;
        }
        // Bounds the count to the array, as it drives the loop over the colours.
        count = std::clamp<int32_t>(count, 0, 16);
        int darkShare = 0, darkCount = 0, veryDark = 0, chroma = 0, chromaCount = 0;
        for (int32_t q = 0; q < count; ++q) {
            const BGP_COLORINFO& c = colours[q];
            // The weights add up to 1024, so the shift gives a luma of 0..255.
            const int lum = (306 * c.lRGB[0] + 601 * c.lRGB[1] + 117 * c.lRGB[2]) >> 10;
            if (lum < 96) {
                darkShare += c.lRegionSizeRatio;
                ++darkCount;
            }
            if (lum < 64) veryDark += c.lRegionSizeRatio;
            // Colours whose ratio is outside 89..111 count towards the coloured share, separately
            // from the dark share, so one colour may add to both.
            if (c.lC1C2Ratio < 89 || c.lC1C2Ratio > 111) {
                chroma += c.lRegionSizeRatio;
                ++chromaCount;
            }
        }
        // A dark share spread over four or more colours halves the very dark share needed. With 70
        // dark in four colours, 35 very dark is enough; in three colours it takes 60.
        const bool first = darkShare >= 60 && darkCount >= 4;
        if ((first && veryDark >= 30) || (!first && veryDark >= 60) || (chroma >= 50 && chromaCount >= 6))
            *darkPage = 1;
        else
            *darkPage = chromaCount >= 4 && chroma + darkShare >= 70;
        // Without any colour there is nothing to derive a threshold from, so the earlier value
        // stays.
        if (given || count < 1) return;
        // Turns the first colour from one lightness and two colour differences, stored with an
        // offset of 128, back into R, G and B. R - B equals 2 * c1, and neutral values of 128 give
        // R = G = B = L.
        const int32_t* lcc = colours[0].lLCCRangeL;
        const int L = lcc[0], c1 = lcc[1] - 128, c2 = lcc[2] - 128;
        const int R = L + c1 + (-2 * c2) / 3, G = L + (4 * c2) / 3, B = L - c1 + (-2 * c2) / 3;
        const int g = std::clamp((306 * R + 601 * G + 117 * B) >> 10, 0, 255);
        // A light enough page sets the threshold just below its own luma, capped at 160: 120 gives
        // 114, and 200 gives 160 instead of 190.
        if (g > 96) {
            set(w, std::min(Round(0.95 * g), 160));
            return;
        }
        // For a darker first colour the automatic threshold is tried with two settings, and the
        // first result above 104 is used. It is raised by 20 and capped: 105 gives 125, and 140 or
        // more gives 160. If both attempts fail, w keeps its value.
        for (int pass = 0; pass < 2; ++pass) {
            int32_t found = 0, t = 0;
            LMBGPAutoThreshold(img_, 8, bpp_, static_cast<uint32_t>(order_), w_, h_, bpl_, xr_, yr_,
                               pass == 0 ? 1 : 0, pass == 0 ? 64 : 0, &found, &t);
            t = std::clamp<int32_t>(t, 0, 255);
            if (found && t > 104) {
                set(w, std::min(t + 20, 160));
                return;
            }
        }
    }

  private:
    static void set(int* w, int value) {
        *w = value;
        MDBG(0x80000003, "", "",
             "[%s:%d] %s Set background threshold of cdcErodeDarkBorder, BGThreshold=%d.\n", LM_HERE, value);
    }
    const uint8_t* img_;
    int bpp_, order_, w_, h_, bpl_, xr_, yr_;
};

}  // namespace

// Converts inch distances to pixels: m is the margin in inches, D the resolution across the side
// and A the one along it. With D = A = 200 and m = 0.1, u is 20, x is 24, O is 28, P is 8 and c is
// 2.
CdcErodeLengths cdcErodeLengths(double m, int D, int A) {
    CdcErodeLengths l{};
    l.u = Round(D * m);
    l.v = Round(A * m);
    l.c = Round(0.01 * D);
    l.e = Round(0.12 * A);
    l.x = Round(0.12 * D);
    l.O = Round(0.14 * D);
    // At least 1, so the rise and fall tests in bumps() compare two different positions.
    l.k = std::max(1, Round(0.008 * A));
    l.P = Round(0.04 * A);
    l.Q = Round(0.03 * D);
    l.R = Round(0.02 * A);
    l.S = Round(0.6 * A);
    l.U = Round(static_cast<double>(A));
    l.V = Round(0.01 * D);
    l.W = Round(0.04 * D);
    l.N = Round(0.04 * A);
    l.X = Round(0.02 * A);
    return l;
}

int cdcErodeDarkBorderIndep(int strong, int useFill, const int* fill, int horizontal, const int* ood,
                            int darkPage, const CdcErodeSide& side, const CdcErodeLengths& l, int w) {
    // A side too shallow for the scan and its margins is left untouched and reported as success,
    // before any pointer is checked. With the lengths for 200 dpi and a margin of 0.1 inch, t must
    // reach 2 + 20 + 24 + 8 = 54.
    if (l.u < 1 || side.n < 1 || side.t < l.c + l.u + l.x + l.P) return kCdcOk;
    if (side.edge == nullptr || side.offs == nullptr ||
        (side.bpp > 1 && (side.luma[0] == nullptr || side.luma[1] == nullptr || side.luma[2] == nullptr))) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong arg.\n", LM_HERE);
        return kCdcWrongParam;
    }
    return SidePass(strong, useFill, fill, horizontal, ood, darkPage, side, l, w).run();
}

// Counts, for each position, the mask bytes of class cls in an unbroken run from the edge.
// Negative steps let it walk in from the bottom or right edge. The depths are only ever raised, so
// calls for different classes can share one array.
int cdcDetectOutOfImage(int* depths, const uint8_t* mask, int, int count, int limit, int64_t lineStep,
                        int64_t inwardStep, uint8_t cls) {
    if (count < 1 || limit < 1) return kCdcOk;
    if (depths == nullptr || mask == nullptr) return kCdcWrongParam;
    // Classes 0 and 255 must match exactly. Any other class is tested as bits, and 255 is excluded
    // because it would contain them all.
    auto member = [cls](uint8_t b) {
        if (cls == 0 || cls == 255) return b == cls;
        return b != 255 && (b & cls) == cls;
    };
    for (int l = 0; l < count; ++l) {
        const uint8_t* p = mask + l * lineStep;
        int run = 0;
        while (run < limit && member(p[run * inwardStep])) ++run;
        // Keeps the larger run; runs of different classes aren't chained. Bytes 0, 0, 128 give 2
        // for class 0 and 0 for class 128, so the depth is 2.
        depths[l] = std::max(depths[l], run);
    }
    return kCdcOk;
}

namespace {

// The dark border eroded along the sides asked for: the luminance tables and the threshold (adaptive to
// the page when asked), the depths outside the image from the mask, then one pass a side.
class DarkBorderErosion {
  public:
    // Without a given threshold it starts from 136, which lumaTables() may replace. The arguments
    // are held by reference and must outlive the object.
    explicit DarkBorderErosion(const CDCErodeArgs& a) : a_(a), w_(a.useThreshold ? a.threshold : 136) {}
    int run();

  private:
    static constexpr int kRuns = 0;  // no result code
    // The order of the tests decides the result: a 1-bit image is passed over as a success even
    // when other arguments are missing.
    int refusal();
    void lumaTables();
    int outOfImageDepths();
    int erodeSides();

    const CDCErodeArgs& a_;
    int w_;
    int offs_[4] = {0, 0, 0, 0};
    long mode_ = 0;
    int tables_[3 * 256];
    int darkPage_ = 0;
    // Out-of-image depths: top, bottom (width each), left, right (height each).
    CdcBlock<int> depths_{0, "pnBoderMem"};
    int* oodT_ = nullptr;
    int* oodB_ = nullptr;
    int* oodL_ = nullptr;
    int* oodR_ = nullptr;
};

// The images and arguments the erosion leaves alone or refuses (kRuns when it runs), and the channel
// offsets of a colour image.
int DarkBorderErosion::refusal() {
    const CDCErodeArgs& a = a_;
    if (a.bits == 1) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Warning!! Don't support BW image.\n", LM_HERE);
        return kCdcOk;
    }
    if (a.bits != 8) return kCdcUnsupported;
    if (a.sides == nullptr || (a.useFill && a.fill == nullptr)) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong arg.\n", LM_HERE);
        return kCdcWrongParam;
    }
    // Both sides must measure at least 0.8 inch, which is 160 pixels at 200 dpi.
    if (a.image == nullptr || a.width < static_cast<int>(0.8f * static_cast<float>(a.xRes) + 0.5f) ||
        a.height < static_cast<int>(0.8f * static_cast<float>(a.yRes) + 0.5f)) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Warning!! Too small document.\n", LM_HERE);
        return kCdcNothingDone;
    }
    if (a.bpp != 1) {
        const int r = cdcGetRGBChannelSequence(a.bpp, a.order, offs_);
        if (r != kCdcOk) return r;
    }
    return kRuns;
}

// Luminance parts of each channel's value (gray counts whole), the threshold adapted to the page.
void DarkBorderErosion::lumaTables() {
    // Must run before outOfImageDepths(), which compares the background with the final threshold.
    const CDCErodeArgs& a = a_;
    const int weights[3] = {612, 1202, 233};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) tables_[c * 256 + i] = i * (a.bpp == 1 ? 681 : weights[c]);
    if (a.adaptive)
        AdaptiveThreshold(a.image, a.bpp, a.order, a.width, a.height, a.bpl, a.xRes, a.yRes)
            .apply(a.useThreshold != 0, &w_, &darkPage_);
}

// How deep the mask's outside reaches in from each side (a second pass for the strong mode's dark
// background class).
int DarkBorderErosion::outOfImageDepths() {
    const CDCErodeArgs& a = a_;
    if (!depths_.allocate(2 * static_cast<uint64_t>(a.width) + 2 * static_cast<uint64_t>(a.height)))
        return kCdcNoMemory;
    // One block is cut into four arrays, two of the width and then two of the height. Without a
    // usable mask the pointers stay null and the depths count as 0.
    oodT_ = depths_.p;
    oodB_ = oodT_ + a.width;
    oodL_ = oodB_ + a.width;
    oodR_ = oodL_ + a.height;
    // A known background darker than the threshold can be mistaken for the dark border, so strong
    // mode also counts mask class 128 as outside.
    const bool second = a.strong && a.bgKnown && a.bgLuma < w_;
    const int64_t mb = a.maskBpl;
    for (int pass = 0; pass < (second ? 2 : 1); ++pass) {
        const uint8_t cls = pass == 0 ? 0 : 128;
        const uint8_t* last = a.mask + (a.height - 1) * mb;
        int r = cdcDetectOutOfImage(oodT_, a.mask, 0, a.width, a.height, 1, mb, cls);
        // The bottom starts at the last mask row and walks up with a negative step; the right side
        // does the same from the last column.
        if (r == kCdcOk) r = cdcDetectOutOfImage(oodB_, last, 0, a.width, a.height, 1, -mb, cls);
        if (r == kCdcOk) r = cdcDetectOutOfImage(oodL_, a.mask, 0, a.height, a.width, mb, 1, cls);
        if (r == kCdcOk)
            r = cdcDetectOutOfImage(oodR_, a.mask + a.width - 1, 0, a.height, a.width, mb, -1, cls);
        if (r != kCdcOk) return r;
    }
    return kCdcOk;
}

// The passes of the top, bottom, left and right sides asked for.
int DarkBorderErosion::erodeSides() {
    const CDCErodeArgs& a = a_;
    const int* luma[3] = {tables_, tables_ + 256, tables_ + 512};
    uint8_t* lastRow = a.image + static_cast<int64_t>(a.height - 1) * a.bpl;
    uint8_t* lastCol = a.image + static_cast<int64_t>(a.width - 1) * a.bpp;
    // Each entry describes a side for the shared pass: start pixel, steps along and inward, length
    // and depth. The left and right entries swap the step sizes and the two resolutions.
    struct Pass {
        int flag;
        double margin;
        CdcErodeSide side;
        const int* ood;
        int D, A, horizontal;
    } passes[4] = {{a.sides[0],
                    a.top,
                    {a.image, a.bpp, offs_, a.width, a.bpp, 1, a.bpl, a.height, {}},
                    oodT_,
                    a.yRes,
                    a.xRes,
                    1},
                   {a.sides[3],
                    a.bottom,
                    {lastRow, a.bpp, offs_, a.width, a.bpp, -1, a.bpl, a.height, {}},
                    oodB_,
                    a.yRes,
                    a.xRes,
                    1},
                   {a.sides[1],
                    a.left,
                    {a.image, a.bpp, offs_, a.height, a.bpl, 1, a.bpp, a.width, {}},
                    oodL_,
                    a.xRes,
                    a.yRes,
                    0},
                   {a.sides[2],
                    a.right,
                    {lastCol, a.bpp, offs_, a.height, a.bpl, -1, a.bpp, a.width, {}},
                    oodR_,
                    a.xRes,
                    a.yRes,
                    0}};
    int result = kCdcOk;
    // Top and bottom are painted before left and right, so the later passes read corners that may
    // already carry paper colour.
    for (int p = 0; p < 4; ++p) {
        if (p == 2)
            MDBG_IMG(0x80000005, a.image, a.width, a.height, a.bpl, mode_, a.xRes, a.yRes,
                     "LMCDC_cdcErodeDarkBorder-TB.tif");
        Pass& s = passes[p];
        if (!s.flag) continue;
        // The table pointers are filled in here because the entries start with null ones, which
        // the pass refuses for colour images.
        std::copy(luma, luma + 3, s.side.luma);
        // Margins are held to 0.02..0.5 inch, which is 4 to 100 pixels at 200 dpi, so a margin of
        // 0 still erodes a thin strip.
        const CdcErodeLengths l = cdcErodeLengths(std::clamp(s.margin, 0.02, 0.5), s.D, s.A);
        result = cdcErodeDarkBorderIndep(a.strong, a.useFill, a.fill, s.horizontal, s.ood, darkPage_, s.side,
                                         l, w_);
        // Stops at the first failure; sides already painted stay changed, as the work is done in
        // place.
        if (result < 1) return result;
    }
    return result;
}

int DarkBorderErosion::run() {
    const CDCErodeArgs& a = a_;
    MDBG(0x80000001, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (const int r = refusal(); r != kRuns) return r;
    mode_ = a.bpp == 1 ? 2 : 4;
    MDBG_IMG(0x80000005, a.image, a.width, a.height, a.bpl, mode_, a.xRes, a.yRes,
             "LMCDC_cdcErodeDarkBorder-In.tif");
    lumaTables();
    // A request for the mask without a mask pointer is treated as no mask, not as an error.
    if (a.useMask && a.mask != nullptr) {
        const int r = outOfImageDepths();
        if (r != kCdcOk) return r;
    }
    const int result = erodeSides();
    if (result < 1) return result;
    MDBG_IMG(0x80000005, a.image, a.width, a.height, a.bpl, mode_, a.xRes, a.yRes,
             "LMCDC_cdcErodeDarkBorder-Out.tif");
    MDBG(0x80000001, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

}  // namespace

int cdcErodeDarkBorder(const CDCErodeArgs& a) {
    DarkBorderErosion erosion(a);
    return erosion.run();
}

// Packs the positional arguments and forwards them. The pointers are passed on without copying the
// arrays; sides is ordered top, left, right, bottom, like the margins.
int cdcErodeDarkBorder(int adaptive, int strong, const int* sides, int useMask, int useFill, const int* fill,
                       double top, double left, double right, double bottom, uint8_t* image,
                       const uint8_t* mask, int bits, int bpp, int order, int width, int height, int bpl,
                       int maskBpl, int xRes, int yRes, int bgKnown, uint8_t bgLuma, int useThreshold,
                       uint8_t threshold) {
    CDCErodeArgs a{};
    a.adaptive = adaptive;
    a.strong = strong;
    a.sides = sides;
    a.useMask = useMask;
    a.useFill = useFill;
    a.fill = fill;
    a.top = top;
    a.left = left;
    a.right = right;
    a.bottom = bottom;
    a.image = image;
    a.mask = mask;
    a.bits = bits;
    a.bpp = bpp;
    a.order = order;
    a.width = width;
    a.height = height;
    a.bpl = bpl;
    a.maskBpl = maskBpl;
    a.xRes = xRes;
    a.yRes = yRes;
    a.bgKnown = bgKnown;
    a.bgLuma = bgLuma;
    a.useThreshold = useThreshold;
    a.threshold = threshold;
    return cdcErodeDarkBorder(a);
}

int cdcErodeReadPage(const CDCBackgroundInfo* pBg, const CDCInputInfo* pIn, const CDCInfo* pInfo, bool rear,
                     uint8_t* image, int outCh, int dstSeq, int64_t width, int64_t height, int64_t bpl,
                     const uint8_t* mask, int64_t maskStep) {
    // The sizes are narrowed to int further down, so larger values are refused first.
    if (width > INT_MAX || height > INT_MAX || bpl > INT_MAX || maskStep > INT_MAX) return kCdcWrongParam;
    // All sides are eroded by default. In mode 2 the flags in pInfo choose them, in the order top,
    // left, right, bottom.
    int sides[4] = {1, 1, 1, 1};
    if (pInfo->DoErodeDarkBorder == 2) {
        sides[0] = pInfo->IsNoShadowT;
        sides[1] = pInfo->IsNoShadowL;
        sides[2] = pInfo->IsNoShadowR;
        sides[3] = pInfo->IsNoShadowB;
    }
    int threshold = 0;
    bool valid = false;
    if (pBg->IsDocBgColorFound) {
        const int y = (306 * pBg->DocBgColorR + 601 * pBg->DocBgColorG + 117 * pBg->DocBgColorB) >> 10;
        // Only a mid-tone document colour sets a threshold, at 65 percent of its luma: 97 gives 63
        // and 160 gives 104. Outside this range no threshold is given, so the default or the
        // adaptive one applies.
        if (y >= 97 && y <= 160) {
            threshold = static_cast<int>(y * 0.65 + 0.5) & 0xFF;
            valid = true;
            MDBG(0x80000003, "", "",
                 "[%s:%d] %s Set background threshold of cdcErodeDarkBorder, BGThreshold=%d.\n", LM_HERE,
                 threshold);
        }
    }
    int fill[4] = {pBg->PaddedColorR, pBg->PaddedColorG, pBg->PaddedColorB, 0};
    if (outCh == 1) {
        const int g = std::clamp(Round(0.299 * fill[0] + 0.587 * fill[1] + 0.114 * fill[2]), 0, 255);
        fill[0] = fill[1] = fill[2] = g;
    }
    if (mask == nullptr) {
        MDBG(0x80000003, "", "", "[%s:%d] %s cdcErodeDarkBorder wo pbyOutMaskROI\n", LM_HERE);
        maskStep = 0;
    }
    MDBG(0x80000003, "", "", "[%s:%d] %s cdcErodeDarkBorder\n", LM_HERE);
    CDCErodeArgs erode{};
    erode.adaptive = pInfo->AdaptiveMode;
    erode.strong = pInfo->DoErodeDarkBorder == 5;
    erode.sides = sides;
    // The mask is consulted only in this padding mode; otherwise no out-of-image depths are
    // measured.
    erode.useMask = pBg->DoPadColor == 2;
    erode.useFill = 0;
    erode.fill = fill;
    erode.top = pInfo->EdgeFillT;
    erode.left = pInfo->EdgeFillL;
    erode.right = pInfo->EdgeFillR;
    erode.bottom = pInfo->EdgeFillB;
    erode.image = image;
    erode.mask = mask;
    erode.bits = 8;
    erode.bpp = outCh;
    erode.order = dstSeq;
    erode.width = static_cast<int>(width);
    erode.height = static_cast<int>(height);
    erode.bpl = static_cast<int>(bpl);
    erode.maskBpl = static_cast<int>(maskStep);
    erode.xRes = pIn->XResolution;
    erode.yRes = pIn->YResolution;
    // Front and rear have separate background values. They matter only in strong mode with a mask,
    // where they decide on the second mask pass.
    erode.bgKnown = rear ? pBg->DoGetBackgroundB : pBg->DoGetBackgroundA;
    erode.bgLuma = static_cast<uint8_t>(rear ? pBg->BackgroundValB : pBg->BackgroundValA);
    // A given threshold keeps the adaptive step from changing it, though that step can still mark
    // the page as dark.
    erode.useThreshold = valid;
    erode.threshold = static_cast<uint8_t>(threshold);
    return cdcErodeDarkBorder(erode);
}
