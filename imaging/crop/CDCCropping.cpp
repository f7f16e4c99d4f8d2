/*
 * Locates the four borders of a scanned page on an edge map, measures the shadow beside them and
 * fills the background outside them in a region map. The side sweeps and the top and bottom sweeps
 * move a skewed line inward from the frame until its marks pass a threshold, then store the border
 * point in CDCInfo. They share the found and shadow arrays, indexed 0 top, 1 left, 2 right, 3
 * bottom. The left border must be stored before the right, and the top before the bottom, because
 * the later one is checked for distance. The region functions work on the finished borders,
 * setting first and flood filling after.
 */
#include "crop/CDCCropping.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/Memory.h"
#include "core/debug.h"
#include "crop/CDCCommon.h"
#include "crop/CDCInfoSettings.h"

namespace {

// The mean luminance at each offset k = -lead .. ahead - 1 inward from the border line, and its
// differences; d[first] holds mean[first].
struct Profile {
    // One block holds the sums, the counts and the differences in that order, so freeing buffer
    // releases all three. A copied Profile would free it twice, so it is passed by reference.
    int32_t* buffer = nullptr;
    int32_t* sums = nullptr;
    int32_t* counts = nullptr;
    int32_t* d = nullptr;
    // Array index is offset plus lead, so offset -lead sits at index 0. After a successful build
    // first is at most 0 and is the outermost offset that has samples.
    int lead = 0, ahead = 0, first = 0;
    // An offset without samples reads as 0 instead of dividing by zero. The integer division drops
    // the fraction: a sum of 305 over 4 samples gives 76.
    int32_t mean(int k) const { return counts[k + lead] ? sums[k + lead] / counts[k + lead] : 0; }
    int32_t diff(int k) const { return d[k + lead]; }
    // The release is here so that a build that stops after allocating, for example on finding no
    // samples, still returns the block.
    ~Profile() {
        if (buffer != nullptr) {
            MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-pnMemory=%p\n", LM_HERE,
                 static_cast<void*>(buffer));
            FreeMemoryInternal(buffer);
        }
    }
};

// Steps 1 to 6 of both detectors: 1 when the profile is ready, else the result to return.
template <typename Pixel>
int BuildProfile(Profile& pr, int* width, const uint8_t* lum, int64_t W, int64_t H, int64_t stride, int m,
                 const int* list, const int* skew, int use, int lead, int ahead, Pixel pixel) {
    // The width is cleared before the checks, so a caller that passes a valid pointer reads 0 on
    // every failing path.
    if (width != nullptr) *width = 0;
    if (lum == nullptr || width == nullptr || W < 1 || H < 1 || stride < 1) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Wrong parameters\n", LM_HERE);
        return kCdcWrongParam;
    }
    // At least use entries must be listed, because the window chosen below takes exactly use
    // consecutive ones from the list.
    if (m < use || list == nullptr || skew == nullptr || use < 1 || lead < 0 || ahead < 1) {
        MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! No shadow.\n", LM_HERE);
        return kCdcNoShadow;
    }
    const int64_t n = static_cast<int64_t>(lead) + ahead;
    const uint64_t bytes = 3 * static_cast<uint64_t>(n) * sizeof(int32_t);
    pr.buffer = static_cast<int32_t*>(cdcAllocateMemoryInternal(nullptr, bytes));
    if (pr.buffer == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
             static_cast<unsigned>(bytes));
        return kCdcNoMemory;
    }
    std::memset(pr.buffer, 0, static_cast<size_t>(bytes));
    pr.sums = pr.buffer;
    pr.counts = pr.buffer + n;
    pr.d = pr.buffer + 2 * n;
    pr.lead = lead;
    pr.ahead = ahead;
    // Centres the window of use entries in the list. With m 10 and use 4 it covers entries 3 to 6;
    // with use 6 it covers 2 to 7. As use is at most m, both forms stay inside the list.
    const int start = use < m / 2 ? m / 2 - use / 2 : (m - use) / 2;
    for (int i = start; i < start + use; ++i)
        for (int k = -lead; k < ahead; ++k) {
            int64_t x = 0, y = 0;
            if (!pixel(list[i], k, &x, &y)) continue;
            // Positions beyond the image along the list are the caller's; they are not read.
            if (x < 0 || x >= W || y < 0 || y >= H) continue;
            pr.sums[k + lead] += lum[y * stride + x];
            ++pr.counts[k + lead];
        }
    // Starting from ahead makes a profile without samples fail the test below, since ahead is at
    // least 1.
    int first = ahead;
    for (int k = -lead; k < ahead; ++k)
        if (pr.counts[k + lead] > 0) {
            first = k;
            break;
        }
    // A first offset above 0 means that neither the border line nor anything outside it was
    // sampled, so there is no reference from which to measure a change.
    if (first > 0) {
        MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! No shadow.\n", LM_HERE);
        return kCdcNoShadow;
    }
    pr.first = first;
    // The first entry has no predecessor and keeps the mean itself. The walks therefore begin at
    // first + 1.
    pr.d[first + lead] = pr.mean(first);
    for (int k = first + 1; k < ahead; ++k) pr.d[k + lead] = pr.mean(k) - pr.mean(k - 1);
    return kCdcOk;
}

// A drop in brightness only arms a state; the next difference that is not such a drop decides
// where the shadow ends.
enum class State { Normal, Drop, BigDrop };

// The first difference beyond k outside (-step, step): a rise ends before it, a fall at it.
int LookAhead(const Profile& pr, int k, int step) {
    // With step 20, k 5 and differences -3, 4, 25 at 6, 7, 8, the rise at 8 gives 7. Were the
    // value at 8 -25, the result would be 8. If nothing strong follows, k itself is returned.
    for (int m = k + 1; m < pr.ahead; ++m) {
        if (pr.diff(m) >= step) return m - 1;
        if (pr.diff(m) <= -step) return m;
    }
    return k;
}

// Walks the profile inward and returns the offset where the shadow ends, or 0 for none. It may
// return a negative offset when the change lies outside the border line; the caller turns that
// into 0. Strong steps are judged near the border, while runs of weak rises are judged over the
// whole profile.
int ShadowTB(const Profile& pr, int back, int stopFlat, int minRun, int maxRun, int strongSum, int weakSum,
             int step, int bigStep, int smallStep) {
    // Strong drops and rises can end the walk only before this offset. With ahead 20 and back 8 it
    // is 12; from there on a strong step just breaks the run of weak ones.
    const int limit = std::max(pr.ahead - back, back);
    State state = State::Normal;
    int s = 0, n = 0, f = 0;
    bool seen = false;
    for (int k = pr.first + 1; k < pr.ahead; ++k) {
        // At k = first + 1 the previous entry p is a mean and not a difference, so a drop there
        // returns at once if that mean exceeds smallStep.
        const int v = pr.diff(k), p = pr.diff(k - 1);
        if (k < limit) {
            // A drop straight after a rise is taken as the end here. Otherwise the state is armed
            // and the weak run restarts, and further big drops keep extending it.
            if (v <= -bigStep) {
                if (p > smallStep) return k;
                s = n = 0;
                state = State::BigDrop;
                continue;
            }
            // An ordinary drop must not downgrade an armed big drop. It falls through instead, and
            // the BigDrop test below ends the walk at this offset.
            if (v <= -step && state != State::BigDrop) {
                if (p > smallStep) return k;
                s = n = 0;
                state = State::Drop;
                continue;
            }
            if (v >= step) return k;
        }
        // Weak rises collect in n and s. One at or outside the border line sets seen, which turns
        // off the flat counting for the rest of the walk.
        if (v >= smallStep && v < step) {
            ++n;
            s += v;
            if (k <= 0) seen = true;
            // Without an early weak rise, f counts the flat or falling steps so far. A rise after
            // stopFlat of them marks the end; after fewer, the count starts again.
            if (k > 0 && !seen) {
                if (f >= stopFlat) return k;
                f = 0;
            }
        } else {
            // The weak run has just been broken. It counts as the end if it was long with a sum
            // above strongSum, or of any length with a sum above weakSum.
            if ((s > strongSum && n >= minRun) || (s > weakSum && n > 0)) return std::max(k, 0);
            s = n = 0;
            if (!seen) {
                if (v <= 0) {
                    ++f;
                } else {
                    if (f >= stopFlat) return std::max(k, 0);
                    f = 0;
                }
            }
        }
        // Reached with an armed state only when the current difference did not re-arm it. A big
        // drop ends here, and an ordinary one looks ahead for the next strong step.
        if (state == State::BigDrop) return k;
        if (state == State::Drop) return LookAhead(pr, k, step);
        // If the sum is reached only after more than minRun steps, the surplus is taken back. With
        // minRun 3 and n 5 at k 9 the result is 7.
        if (s >= weakSum && n >= minRun) return std::max(0, k - std::max(0, n - minRun));
        // A run this long whose sum has still not reached weakSum is a gentle gradient, and it is
        // reported as no shadow.
        if (n >= maxRun && k > 0) return 0;
        state = State::Normal;
    }
    return 0;
}

// The shadow's width beside a side border: the profile walked outward from the border until a rise, a
// drop or enough weak steps end it; a dark run ending in a rise is the shadow.
class ShadowWalk {
  public:
    // How the walk stopped. width() turns each reason into an offset, and None means that the
    // profile ran out.
    enum class End { None, Accept, Finish, DarkEnds, Ahead };

    ShadowWalk(const Profile& pr, bool corner, int back, int run, int darkRun, int weakSum, int step,
               int bigStep)
        : pr_(pr),
          corner_(corner),
          limit_(std::max(pr.ahead - back, back)),
          run_(run),
          darkRun_(darkRun),
          weakSum_(weakSum),
          step_(step),
          bigStep_(bigStep),
          k_(pr.first + 1) {}

    // Leaves k_ on the offset that ended the walk, which width() depends on; without an end k_
    // equals ahead.
    int run() {
        for (; k_ < pr_.ahead; ++k_)
            if (stepAt(pr_.diff(k_))) break;
        return width();
    }

  private:
    // Counts offset k_ as dark and adds its mean for the later average. A true falling step also
    // clears the weak run, whereas a flat step keeps it.
    void dark(bool resetRun) {
        ++dc_;
        ds_ += pr_.mean(k_);
        if (resetRun) n_ = s_ = 0;
    }
    // The walk ended on dark offsets with no weak or flat steps counted after them. It also
    // guarantees that dc_ is not 0 when width() divides by it.
    bool finalFlag() const { return dc_ > 0 && n_ == 0; }
    bool stop(End e) {
        end_ = e;
        return true;
    }
    bool stepAt(int v);
    bool mark(int v);
    int width();

    const Profile& pr_;
    const bool corner_;
    const int limit_, run_, darkRun_, weakSum_, step_, bigStep_;
    State state_ = State::Normal;
    // s_ and n_ are the sum and length of the current weak run, dc_ the number of dark offsets and
    // ds_ the sum of their means.
    int s_ = 0, n_ = 0, dc_ = 0;
    int64_t ds_ = 0;
    int k_;
    bool flag_ = false;
    End end_ = End::None;
};

// One difference's mark: weak steps counted, dark ones summed; true when it ends the walk.
bool ShadowWalk::mark(int v) {
    // The falling step is weighed against the weak run before dark() clears it. With weakSum 10,
    // run 4 and three steps summing to 14, a step of -2 makes 12 over 4 steps and accepts.
    if (v > -step_ && v < 0) {
        ++n_;
        if (s_ + v >= weakSum_ && n_ >= run_) return stop(End::Accept);
        dark(true);
    } else if (v <= -step_) {
        dark(true);
    } else if (v >= step_) {
        // A strong rise after enough dark offsets is the far edge of the shadow. darkRun may be 0,
        // which stops the walk with dc_ 0, so flag_ needs its own test.
        if (dc_ >= darkRun_) {
            flag_ = dc_ > 0;
            return stop(End::DarkEnds);
        }
        ds_ = dc_ = s_ = n_ = 0;
    } else if (v > 0) {
        ++n_;
        s_ += v;
        // A weak rise also ends a long enough dark run, but leaves flag_ clear, so width() takes
        // k_ - 1 and not k_.
        if (dc_ >= darkRun_) {
            flag_ = false;
            return stop(End::DarkEnds);
        }
        ds_ = dc_ = 0;
    } else {
        // Flat steps extend the dark run until run steps have gathered. From then on the level is
        // a plateau and the dark offsets are forgotten.
        ++n_;
        if (n_ >= run_) {
            ds_ = dc_ = 0;
        } else {
            dark(false);
        }
    }
    return false;
}

// The step at k: near the border a drop arms the state and a rise ends the walk; then the mark, and the
// armed state's end.
bool ShadowWalk::stepAt(int v) {
    if (k_ < limit_) {
        if (v <= -bigStep_) {
            s_ = n_ = 0;
            state_ = State::BigDrop;
            return false;
        }
        // As in the top and bottom walk, a smaller drop does not replace an armed big one. It is
        // marked as dark below and the walk finishes there.
        if (v <= -step_ && state_ != State::BigDrop) {
            s_ = n_ = 0;
            state_ = State::Drop;
            return false;
        }
        if (v >= step_) return stop(End::Finish);
    }
    // The mark comes before the armed state, so an accepted run or a finished dark run decides the
    // width even after a drop.
    if (mark(v)) return true;
    if (state_ == State::BigDrop) return stop(End::Finish);
    if (state_ == State::Drop) return stop(End::Ahead);
    if (s_ >= weakSum_ && n_ >= run_) return stop(End::Accept);
    state_ = State::Normal;
    return false;
}

// Turns the end reason and k_ into an offset. In corner mode only two ends give a width: a
// finished dark run, or dark offsets lasting to the end of the profile.
int ShadowWalk::width() {
    int p = 0;
    switch (end_) {
        case End::Accept:
            p = corner_ ? 0 : std::max(0, k_ - n_);
            flag_ = finalFlag();
            break;
        case End::Finish:
            p = corner_ || k_ < 0 ? 0 : k_;
            flag_ = finalFlag();
            break;
        case End::DarkEnds: {
            // The average brightness of the dark offsets decides beside a side border: above 105
            // the run is too bright to be a shadow. Corner mode skips that test.
            const int64_t a = dc_ ? ds_ / dc_ : ds_;
            p = (k_ > 1 && (corner_ || (a <= 105 && dc_ > 0))) ? k_ - 1 : 0;
            break;
        }
        case End::Ahead:
            p = corner_ ? 0 : LookAhead(pr_, k_, step_);
            flag_ = finalFlag();
            break;
        case End::None:
            // Reached when the whole profile was walked. A dark run that is still open may yet
            // count through the flag test below, and its width is then the full ahead.
            p = 0;
            k_ = pr_.ahead;
            flag_ = finalFlag();
            break;
    }
    // The flag implies dc_ above 0, so the division is defined. For a dark run ended by a strong
    // rise beside a side border this raises the width from k_ - 1 to k_.
    if (flag_ && ((!corner_ && ds_ / dc_ <= 105) || (corner_ && k_ == pr_.ahead))) p = k_;
    return p;
}

int ShadowLR(const Profile& pr, bool corner, int back, int run, int darkRun, int weakSum, int step,
             int bigStep) {
    ShadowWalk walk(pr, corner, back, run, darkRun, weakSum, step, bigStep);
    return walk.run();
}

}  // namespace

// Samples columns along the line j + skew[x] and walks inward, down for direction 0 or more and up
// for a negative one. The width is stored as 0 or a negative number, the form that the cropping
// and region code tests for.
int cdcDetectShadowTB(const CDCShadowTBArgs& a) {
    MDBG(0x80000007, "", "", "[%s:%d] %s In:\n", LM_HERE);
    Profile pr;
    const int dir = a.direction < 0 ? -1 : 1;
    int result = BuildProfile(pr, a.width, a.lum, a.W, a.H, a.stride, a.m, a.columns, a.skew, a.use, a.lead,
                              a.ahead, [&](int x, int k, int64_t* px, int64_t* py) {
                                  // skew is indexed by the listed column, so the range test must
                                  // precede the read. BuildProfile tests the finished position
                                  // only afterwards.
                                  if (x < 0 || x >= a.W) return false;
                                  *px = x;
                                  *py = static_cast<int64_t>(a.j) + a.skew[x] + static_cast<int64_t>(k) * dir;
                                  return true;
                              });
    // The sign flips here: an end at offset 4 is stored as -4. A negative offset, which lies
    // outside the border line, becomes 0.
    if (result == kCdcOk) {
        const int p = ShadowTB(pr, a.back, a.stopFlat, a.minRun, a.maxRun, a.strongSum, a.weakSum, a.step,
                               a.bigStep, a.smallStep);
        *a.width = p >= 0 ? -p : 0;
    }
    MDBG(0x80000007, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

// Packs positional arguments into the record. Here use precedes back, while the LR overload takes
// back before use; both are int, so a swap would compile unnoticed.
int cdcDetectShadowTB(int direction, int* width, const uint8_t* lum, int64_t W, int64_t H, int64_t stride,
                      int m, int j, const int* columns, const int* skew, int use, int back, int ahead,
                      int lead, int stopFlat, int minRun, int maxRun, int strongSum, int weakSum, int step,
                      int bigStep, int smallStep) {
    CDCShadowTBArgs a{};
    a.direction = direction;
    a.width = width;
    a.lum = lum;
    a.W = W;
    a.H = H;
    a.stride = stride;
    a.m = m;
    a.j = j;
    a.columns = columns;
    a.skew = skew;
    a.use = use;
    a.back = back;
    a.ahead = ahead;
    a.lead = lead;
    a.stopFlat = stopFlat;
    a.minRun = minRun;
    a.maxRun = maxRun;
    a.strongSum = strongSum;
    a.weakSum = weakSum;
    a.step = step;
    a.bigStep = bigStep;
    a.smallStep = smallStep;
    return cdcDetectShadowTB(a);
}

// The counterpart for side borders, sampling rows and walking along x. The skew is subtracted here
// and added in the TB form, because a line at right angles to a border of slope tan leans the
// opposite way.
int cdcDetectShadowLR(const CDCShadowLRArgs& a) {
    MDBG(0x80000007, "", "", "[%s:%d] %s In:\n", LM_HERE);
    Profile pr;
    const int dir = a.direction < 0 ? -1 : 1;
    int result = BuildProfile(pr, a.width, a.lum, a.W, a.H, a.stride, a.m, a.rows, a.skew, a.use, a.lead,
                              a.ahead, [&](int y, int k, int64_t* px, int64_t* py) {
                                  // Guards the read of skew[y], as the list may name rows outside
                                  // the image.
                                  if (y < 0 || y >= a.H) return false;
                                  *py = y;
                                  *px = static_cast<int64_t>(a.c) - a.skew[y] + static_cast<int64_t>(k) * dir;
                                  return true;
                              });
    if (result == kCdcOk) {
        // Mode 1 selects corner handling in the walk; every other value is treated as a plain side
        // border.
        const int p = ShadowLR(pr, a.mode == 1, a.back, a.run, a.darkRun, a.weakSum, a.step, a.bigStep);
        *a.width = p >= 0 ? -p : 0;
    }
    MDBG(0x80000007, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

int cdcDetectShadowLR(int direction, int mode, int* width, const uint8_t* lum, int64_t W, int64_t H,
                      int64_t stride, int m, int c, const int* rows, const int* skew, int back, int use,
                      int ahead, int lead, int run, int darkRun, int weakSum, int step, int bigStep) {
    CDCShadowLRArgs a{};
    a.direction = direction;
    a.mode = mode;
    a.width = width;
    a.lum = lum;
    a.W = W;
    a.H = H;
    a.stride = stride;
    a.m = m;
    a.c = c;
    a.rows = rows;
    a.skew = skew;
    a.back = back;
    a.use = use;
    a.ahead = ahead;
    a.lead = lead;
    a.run = run;
    a.darkRun = darkRun;
    a.weakSum = weakSum;
    a.step = step;
    a.bigStep = bigStep;
    return cdcDetectShadowLR(a);
}

// ---------------------------------------------------------------------------------------------------
// Border cropping.

namespace {

// Adds a half and truncates toward zero: 2.5 gives 3, while -2.7 gives -2. The fixed-point slope
// and the corner projections are built on it.
inline int RoundHalf(double v) {
    return static_cast<int>(v + 0.5);
}

using IntBlock = CdcBlock<int>;

// One frame line of the edge map: position p along it, depth d inward.
struct FrameLine {
    const uint8_t* map;
    int64_t stride, W, H;
    int side;  // 0 first row, 1 last row, 2 first column, 3 last column
    // Positions run along x for the first and last row, and along y for the two columns.
    int64_t length() const { return side < 2 ? W : H; }
    uint8_t at(int64_t p, int64_t d) const {
        // Depth 0 is the outermost row or column on every side, so the last row and last column
        // count backwards from the far end.
        switch (side) {
            case 0:
                return map[d * stride + p];
            case 1:
                return map[(H - 1 - d) * stride + p];
            case 2:
                return map[p * stride + d];
            default:
                return map[p * stride + W - 1 - d];
        }
    }
    // The deepest band the image can hold, used to cap the requested depth before the band is
    // read.
    int64_t depthRoom() const { return side < 2 ? H : W; }
};

// Runs along one frame line; the entry at each long run's leading end counts its band's marks.
void CompensateLine(const FrameLine& f, bool fromStart, int* out, int depth, int gap, int minRun) {
    const int64_t N = f.length();
    int64_t p = 0;
    while (p < N) {
        if (f.at(p, 0) == 0) {
            ++p;
            continue;
        }
        // Follows one run and bridges up to gap unmarked pixels. With gap 2 the pattern 1 0 0 1 is
        // one run, and 1 0 0 0 1 splits into two. last stays on the last marked pixel, so trailing
        // zeros are not part of the length.
        int64_t last = p, q = p + 1, zeros = 0;
        for (; q < N; ++q) {
            if (f.at(q, 0) != 0) {
                last = q;
                zeros = 0;
            } else if (++zeros > gap) {
                break;
            }
        }
        const int64_t L = last - p + 1;
        // Short runs leave their entry at 0, which the sweeps read as no compensation at that
        // position.
        if (L > minRun && depth > 0) {
            // The whole count is stored at one end of the run, the end where the tilted page meets
            // the frame first in the sweep. The other positions of the run stay 0.
            const int64_t lead = fromStart ? p : last;
            const int64_t dmax = std::min<int64_t>(depth, f.depthRoom());
            int count = 0;
            for (int64_t i = 0; i < L; ++i) {
                const int64_t pos = fromStart ? lead + i : lead - i;
                // The band count looks at the upper four bits, whereas the run itself was followed
                // on any non-zero value.
                for (int64_t d = 0; d < dmax; ++d)
                    if (f.at(pos, d) & 0xF0) ++count;
            }
            out[lead] = count;
        }
        // q has already passed the zeros behind the run, so the search resumes there without
        // scanning them again.
        p = std::max(last + 1, q);
    }
}

// The fixed-point slope and the arithmetic-shift skew of an offset.
struct Skew {
    // S is the slope times 2 to the power of bits, rounded. For tan 0.05 and 12 bits it is 205,
    // and offset 100 gives (2048 + 20500) >> 12 = 5. bits must be at least 1, because at() shifts
    // by bits - 1.
    int64_t S;
    int bits;
    Skew(double tan, int b) : S(RoundHalf(static_cast<double>(int64_t{1} << b) * tan)), bits(b) {}
    int at(int64_t k) const { return static_cast<int>(((int64_t{1} << (bits - 1)) + k * S) >> bits); }
};

// There is no bounds test here, so callers clip x and y to the image first.
inline bool Marked(const CDCInfo* p, int64_t x, int64_t y, uint8_t mask) {
    return (p->pEdgeOrigin[y * p->EdgeWidthStep + x] & mask) != 0;
}

// Parameters of one side sweep.
using SideSweep = CDCSideCropArgs;

// Left (dir +1) or right (dir -1) border: steps 1 to 8 of the sweep.
class SideBorder {
  public:
    SideBorder(const SideSweep& a, CDCInfo* pInfo, int* found, int* shadow, bool right)
        : a_(a), p_(pInfo), found_(found), shadow_(shadow), right_(right) {}

    int run();

  private:
    // Marks of one column's sweep: edge hits on the line, second-mask marks within reach, the
    // compensation of rows next to the frame and the reach that took it.
    struct Column {
        int hits = 0, alt = 0, comp = 0, corr = 0;
    };

    // n is limited to 64 because the sweep keeps the hits of the last columns in a 64-entry
    // history and sums n - 1 of them.
    bool valid() const {
        return !(a_.shadowRows < 1 || a_.n < 1 || a_.n > 64 || found_ == nullptr || shadow_ == nullptr ||
                 p_ == nullptr || p_->pEdgeOrigin == nullptr || a_.comp == nullptr);
    }
    void window();
    bool touchesFrame();
    void touchingBorder();
    // Pixels looked at from x toward the frame (0 when x lies outside the sweep).
    int64_t reach(int64_t x) const {
        // Keeps every pixel read toward the frame inside the image. With n 8 the left side at x 5
        // reaches 5 pixels, 5 down to 1; the right side at x 95 of 100 also reaches 5, 95 to 99.
        if (right_) return x < L0_ || x >= W_ ? 0 : x >= W_ - a_.n ? W_ - x : a_.n;
        return x < 1 || x >= V_ ? 0 : std::min<int64_t>(x, a_.n);
    }
    uint8_t edge(int64_t x, int64_t y) const { return p_->pEdgeOrigin[y * p_->EdgeWidthStep + x]; }
    Column scan(int64_t c);
    int middleRow(int64_t c);
    int probeShadow(int64_t c);
    int place(int64_t c, int k, int corr, bool* done);
    int sweep();

    const SideSweep& a_;
    CDCInfo* p_;
    int* found_;
    int* shadow_;
    const bool right_;
    // A placeholder until sweep() builds the real slope. A border that touches the frame never
    // needs it.
    Skew sk_{0.0, 1};
    int64_t W_ = 0, H_ = 0;
    int R_ = 0;
    // One block for both tables, listRoom entries for the list and H_ for the skews, released with
    // the object.
    IntBlock mem_{0, "pnMemory"};
    // Rows of the marks found (list_), and each row's skew.
    int* list_ = nullptr;
    int* skew_ = nullptr;
    // The number of valid entries in list_. touchesFrame() and each scan() restart it.
    int64_t m_ = 0;
    // The anchor row, the rows swept, the touching band and the columns swept.
    int64_t A_ = 0, y0_ = 0, y1_ = 0, rows_ = 0, bw_ = 0, bx0_ = 0, V_ = 0, L0_ = 0;
    int dir_ = 1;
    // Point into the left or right border fields of CDCInfo, so the same code stores either side.
    // run() sets them before any other step.
    int* posX_ = nullptr;
    int* posY_ = nullptr;
};

// Step 1: the rows swept, from the anchor corner the skew points to, and the touching band.
void SideBorder::window() {
    // Rows near the lower end are left out. With resolution 100 and endGap and guard of 0.25 each,
    // G is 50, and on an image of 1000 rows the sweep stops before row 950.
    const int G = static_cast<int>((a_.endGap + a_.guard) * R_);
    const bool bottomAnchor = right_ ? a_.angle < 0 : a_.angle > 0;
    if (bottomAnchor) {
        // The anchor is the row where the skew is 0, so a column c in the sweep names the border's
        // x at that row. It follows the tilt, and the mirrored side uses the opposite sign.
        A_ = std::min<int64_t>(p_->nDocPos_Bottom + G, H_ - 1);
        y0_ = p_->nDocPos_Top;
        y1_ = std::min<int64_t>(A_ + 1, std::max<int64_t>(H_ - G, 0));
    } else {
        A_ = std::min<int64_t>(p_->nDocPos_Top, H_ - 1);
        y0_ = std::max<int64_t>(A_, 0);
        y1_ = std::max<int64_t>(H_ - G, 0);
    }
    // The document position may lie outside the image. These clips are what allow later loops to
    // index rows without tests.
    y0_ = std::max<int64_t>(y0_, 0);
    y1_ = std::min<int64_t>(y1_, H_);
    rows_ = std::max<int64_t>(y1_ - y0_, 0);
    bw_ = std::min<int64_t>(a_.bandWidth, W_);
    bx0_ = right_ ? W_ - bw_ : 0;
}

// Step 2: the document touches the frame when the band next to it holds enough marks.
bool SideBorder::touchesFrame() {
    // Counts marks in the band and lists each row having one. touchingBorder() picks its row from
    // that list.
    int64_t count = 0;
    m_ = 0;
    for (int64_t y = y0_; y < y1_; ++y) {
        int hitsRow = 0;
        for (int64_t x = bx0_; x < bx0_ + bw_; ++x) hitsRow += Marked(p_, x, y, a_.mask);
        count += hitsRow;
        if (hitsRow > 0) list_[m_++] = static_cast<int>(y);
    }
    // The threshold is a share of the band's area but never below bandMin. With 400 rows, fill 0.5
    // and width 4 it is 800 marks.
    const int64_t need = std::max<int64_t>(a_.bandMin, static_cast<int64_t>(rows_ * a_.fill * a_.bandWidth));
    return count > need && m_ > 0;
}

// Step 3: the border on the frame, at the first compensated row from the end the skew points to.
void SideBorder::touchingBorder() {
    *posX_ = right_ ? static_cast<int>(W_ - 1) : 0;
    // A clear tilt makes the page touch at one end, so the compensated row nearest that end is
    // taken. A smaller angle uses the middle of the listed rows.
    const double thr = static_cast<double>(a_.angleThr);
    const bool fromBottom = right_ ? a_.angle <= -thr : a_.angle >= thr;
    const bool fromTop = right_ ? a_.angle >= thr : a_.angle <= -thr;
    int y = -1;
    if (fromBottom) {
        for (int64_t r = H_ - 1; r >= 0 && y < 0; --r)
            if (a_.comp[r] > 0) y = static_cast<int>(r);
        // Without a compensated row, the entry three quarters down the list stands in for the
        // lower end; the branch below takes the one a quarter down for the upper end.
        if (y < 0) y = list_[(3 * m_) >> 2];
    } else if (fromTop) {
        for (int64_t r = 0; r < H_ && y < 0; ++r)
            if (a_.comp[r] > 0) y = static_cast<int>(r);
        if (y < 0) y = list_[m_ >> 2];
    } else {
        y = list_[m_ >> 1];
    }
    *posY_ = y;
    *found_ = 1;
}

// Step 4: one column's marks along the skewed line; the rows of its first marks go to the list.
SideBorder::Column SideBorder::scan(int64_t c) {
    // hits counts marks exactly on the skewed line, while a row is listed if a first-mask mark
    // lies anywhere within its reach. Each row is listed at most once, so listRoom of at least H_
    // suffices.
    Column col;
    m_ = 0;
    for (int64_t y = y0_; y < y1_; ++y) {
        const int64_t x = c - skew_[y];
        const int64_t np = reach(x);
        if (np < 1) continue;
        if (Marked(p_, x, y, a_.mask)) ++col.hits;
        bool seen = false;
        for (int64_t i = 0; i < np; ++i) {
            const uint8_t v = edge(x + dir_ * i, y);
            if (!seen && (v & a_.mask)) {
                seen = true;
                list_[m_++] = static_cast<int>(y);
            }
            if (v & a_.mask2) ++col.alt;
        }
        // The compensation applies only if the reach comes within frameCols of the frame, because
        // the counts in comp were taken along the frame itself.
        const bool nearFrame = right_ ? x + a_.n - 1 >= W_ - a_.frameCols : x + 1 - a_.n < a_.frameCols;
        if (seen && nearFrame && a_.comp[y] > 0) {
            col.comp += a_.comp[y];
            // The last such row wins. place() later moves the border outward by this amount.
            col.corr = static_cast<int>(np - 1);
        }
    }
    return col;
}

// Step 5: the list's middle entry; without first-mask rows, those of the second mask, else the page's
// middle row.
int SideBorder::middleRow(int64_t c) {
    // Returns an index into list_, not a row. The list is never empty afterwards, so place() and
    // the shadow probe can use it.
    if (m_ > 0) return static_cast<int>(m_ >> 1);
    for (int64_t y = y0_; y < y1_ && a_.mask2 != 0; ++y) {
        const int64_t x = c - skew_[y];
        const int64_t np = reach(x);
        for (int64_t i = 0; i < np; ++i)
            if (edge(x + dir_ * i, y) & a_.mask2) {
                list_[m_++] = static_cast<int>(y);
                break;
            }
    }
    if (m_ > 0) return static_cast<int>(m_ >> 1);
    // The page's middle row may lie outside the swept rows, so its skew entry is filled here;
    // otherwise the probe and its caller would read an unset value.
    list_[0] = static_cast<int>(H_ / 2);
    m_ = 1;
    skew_[H_ / 2] = sk_.at(H_ / 2 - A_);
    return 0;
}

// Step 6: the shadow beside the column's rows.
int SideBorder::probeShadow(int64_t c) {
    // Uses the same list, skew table and column as the sweep, so the probe samples along the very
    // line that scored. The width goes straight into the caller's shadow value.
    CDCShadowLRArgs probe{};
    probe.direction = right_ ? -1 : 1;
    probe.mode = 0;
    probe.width = shadow_;
    probe.lum = p_->pSmpImageLum;
    probe.W = W_;
    probe.H = H_;
    probe.stride = p_->SampleWidthStep;
    probe.m = static_cast<int>(m_);
    probe.c = static_cast<int>(c);
    probe.rows = list_;
    probe.skew = skew_;
    probe.back = a_.n;
    probe.use = a_.shadowRows;
    probe.ahead = a_.ahead;
    probe.lead = a_.lead;
    probe.run = a_.run;
    probe.darkRun = a_.darkRun;
    probe.weakSum = a_.weakSum;
    probe.step = a_.step;
    probe.bigStep = a_.bigStep;
    return cdcDetectShadowLR(probe);
}

// Step 7: the border point on the column, back along the skew to the anchor row. The right border too
// close to the left one is not taken (*done false).
int SideBorder::place(int64_t c, int k, int corr, bool* done) {
    const int Y = list_[k];
    // The shift between the anchor row and row Y. With A_ 100, Y 300, tan 0.05 and c 40 it is 10,
    // so the left border lies at 30 before the corrections.
    const int t = static_cast<int>(0.5 - static_cast<double>(A_ - Y) * a_.tan);
    *posY_ = Y;
    *done = true;
    if (right_) {
        // corr and colCorr move the border toward the frame, added on the right and subtracted on
        // the left, and the result is clipped to the image.
        int X = static_cast<int>(c) + corr - t + a_.colCorr;
        if (X >= W_) X = static_cast<int>(W_ - 1);
        *posX_ = X;
        // The two borders must be more than 0.8 times the resolution apart, 80 pixels at 100. The
        // left border therefore has to be stored before the right one is swept.
        const float d8 = static_cast<float>(static_cast<int>(0.8f * static_cast<float>(R_)));
        const float dx = static_cast<float>(p_->nBorderPos_R_X - p_->nBorderPos_L_X);
        const float dy = static_cast<float>(p_->nBorderPos_R_Y - p_->nBorderPos_L_Y);
        if (dx * dx + dy * dy > d8 * d8) {
            *found_ = 1;
            return kCdcOk;
        }
        *done = false;  // too close to the left border: fallback
        return kCdcOk;
    }
    *posX_ = std::max(0, static_cast<int>(c) - t - corr - a_.colCorr);
    *found_ = 1;
    return kCdcOk;
}

// Steps 4 to 8: the columns from the frame inward until one scores above the threshold; the
// document's rough side when none does.
int SideBorder::sweep() {
    sk_ = Skew(a_.tan, a_.bits);
    // Entries outside y0_ to y1_ - 1 stay unset, so rows may enter the list only from that range
    // or with their own entry written.
    for (int64_t y = y0_; y < y1_; ++y) skew_[y] = sk_.at(y - A_);
    V_ = std::min<int64_t>(W_, p_->nDocPos_Right);
    L0_ = std::max<int64_t>(p_->nDocPos_Left, 0);
    int result = kCdcOk;
    int hist[64] = {};
    dir_ = right_ ? 1 : -1;  // toward the frame
    const bool any = right_ ? L0_ <= W_ - 1 : V_ > 0;
    // Starts at the frame so that the outermost edge wins over content further inside the page.
    for (int64_t c = right_ ? W_ - 1 : 0; any && (right_ ? c >= L0_ : c < V_); c += right_ ? -1 : 1) {
        const Column col = scan(c);
        // Marks of the second mask count three quarters: 10 of them and 5 hits give 7 + 5 = 12.
        const int score = ((3 * col.alt) >> 2) + col.hits;
        int total = col.comp;
        // Adds the hits of the previous n - 1 columns, so an edge spread over neighbouring columns
        // by a small error in the angle still passes the threshold.
        for (int i = 0; i < a_.n - 1; ++i) total += hist[i];
        for (int i = 63; i > 0; --i) hist[i] = hist[i - 1];
        hist[0] = col.hits;
        if (score + total <= a_.colThr) continue;
        const int k = middleRow(c);
        if (!a_.noShadow) {
            result = probeShadow(c);
            // Results of 0 or less are failures and end the sweep with no border stored. Positive
            // ones go on, and the last is passed to the caller.
            if (result <= 0) return result;
        }
        bool done = false;
        place(c, k, col.corr, &done);
        if (done) return result;
        // A right border too close to the left one ends the search; columns further inward would
        // be closer still.
        break;
    }
    *shadow_ = 0;
    *posX_ = right_ ? p_->nDocPos_Right : p_->nDocPos_Left;
    *posY_ = (p_->nDocPos_Bottom + p_->nDocPos_Top) / 2;
    // found stays 0 on this path although a position was stored, so a caller can tell the rough
    // document side from a measured border.
    return result;
}

int SideBorder::run() {
    if (!valid()) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Wrong parameters.\n", LM_HERE);
        return kCdcWrongParam;
    }
    *found_ = 0;
    *shadow_ = 0;
    W_ = p_->SampleWidth;
    H_ = p_->SampleHeight;
    R_ = static_cast<int>(p_->SampleResolution);
    // The list takes up to one entry per image row, so smaller room is refused before anything is
    // written.
    if (a_.listRoom < H_) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Wrong parameters.\n", LM_HERE);
        return kCdcWrongParam;
    }
    if (!mem_.allocate(static_cast<uint64_t>(a_.listRoom + H_))) return kCdcNoMemory;
    list_ = mem_.p;
    skew_ = mem_.p + a_.listRoom;
    posX_ = right_ ? &p_->nBorderPos_R_X : &p_->nBorderPos_L_X;
    posY_ = right_ ? &p_->nBorderPos_R_Y : &p_->nBorderPos_L_Y;
    // The order matters: window() sets the rows and the band that touchesFrame() counts, and
    // touchingBorder() reads the list this count leaves behind.
    window();
    if (touchesFrame()) {
        touchingBorder();
        return kCdcOk;
    }
    return sweep();
}

int CropSide(const SideSweep& a, CDCInfo* pInfo, int* found, int* shadow, bool right) {
    SideBorder side(a, pInfo, found, shadow, right);
    return side.run();
}

}  // namespace

// Fills four arrays, W entries for top and bottom and H for left and right, that the border sweeps
// take as comp. An entry is non-zero only where a long run along the frame starts or ends,
// depending on the tilt.
int cdcCompensateRotatedBorder(const uint8_t* map, int64_t W, int64_t H, int64_t stride, int* top, int* left,
                               double angle, int* right, int* bottom, int depth, int gap, int minRun) {
    MDBG(0x80000007, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (top == nullptr || left == nullptr || right == nullptr || bottom == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters - Null pointers.\n", LM_HERE);
        return kCdcNullPointer;
    }
    // Cleared before the remaining checks, so after a near-zero angle or a refused map the arrays
    // hold no compensation and not old values.
    std::fill(top, top + std::max<int64_t>(W, 0), 0);
    std::fill(bottom, bottom + std::max<int64_t>(W, 0), 0);
    std::fill(left, left + std::max<int64_t>(H, 0), 0);
    std::fill(right, right + std::max<int64_t>(H, 0), 0);
    // Below 0.1 in either direction no compensation is needed, and the map is not looked at, so it
    // may even be null.
    if (angle > -0.1 && angle < 0.1) {
        MDBG(0x80000007, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, 1);
        return kCdcOk;
    }
    if (W < minRun || H < minRun || map == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters - Bad edge image.\n", LM_HERE);
        return kCdcWrongParam;
    }
    if (gap >= minRun || depth >= minRun) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return kCdcWrongParam;
    }
    // Opposite frame lines take opposite ends of their runs: for a positive angle top and right
    // use the start, bottom and left the end.
    const bool pos = angle > 0;
    CompensateLine({map, stride, W, H, 0}, pos, top, depth, gap, minRun);
    CompensateLine({map, stride, W, H, 1}, !pos, bottom, depth, gap, minRun);
    CompensateLine({map, stride, W, H, 2}, !pos, left, depth, gap, minRun);
    CompensateLine({map, stride, W, H, 3}, pos, right, depth, gap, minRun);
    MDBG(0x80000007, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, 1);
    return kCdcOk;
}

int cdcCroppingSide(const CDCSideCropArgs& args, bool right) {
    MDBG(0x80000007, "", "", "[%s:%d] %s In\n", LM_HERE);
    const int result = CropSide(args, args.pInfo, args.found, args.shadow, right);
    MDBG(0x80000007, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

namespace {
// The two side sweeps' arguments in their record.
CDCSideCropArgs SideCrop(uint8_t mask, uint8_t mask2, CDCInfo* pInfo, int* found, int* shadow, int noShadow,
                         double angle, double tan, float angleThr, double endGap, double guard, double fill,
                         const int* comp, int bits, int listRoom, int bandWidth, int bandMin, int frameCols,
                         int n, int shadowRows, int colCorr, int colThr, int ahead, int lead, int run,
                         int darkRun, int weakSum, int step, int bigStep) {
    CDCSideCropArgs a{};
    a.mask = mask;
    a.mask2 = mask2;
    a.pInfo = pInfo;
    a.found = found;
    a.shadow = shadow;
    a.noShadow = noShadow;
    a.angle = angle;
    a.tan = tan;
    a.angleThr = angleThr;
    a.endGap = endGap;
    a.guard = guard;
    a.fill = fill;
    a.comp = comp;
    a.bits = bits;
    a.listRoom = listRoom;
    a.bandWidth = bandWidth;
    a.bandMin = bandMin;
    a.frameCols = frameCols;
    a.n = n;
    a.shadowRows = shadowRows;
    a.colCorr = colCorr;
    a.colThr = colThr;
    a.ahead = ahead;
    a.lead = lead;
    a.run = run;
    a.darkRun = darkRun;
    a.weakSum = weakSum;
    a.step = step;
    a.bigStep = bigStep;
    return a;
}
}  // namespace

// Most of these arguments share a type, so a swapped pair would compile. SideCrop takes them in
// nearly the same order and both sides go through it.
int cdcCroppingLeft(uint8_t mask, uint8_t mask2, CDCInfo* pInfo, int* found, int* shadow, int noShadow,
                    double angle, double tan, float angleThr, double endGap, double guard, double fill,
                    const int* comp, int bits, int listRoom, int bandWidth, int bandMin, int frameCols, int n,
                    int shadowRows, int colCorr, int colThr, int ahead, int lead, int run, int darkRun,
                    int weakSum, int step, int bigStep) {
    return cdcCroppingSide(
        SideCrop(mask, mask2, pInfo, found, shadow, noShadow, angle, tan, angleThr, endGap, guard, fill, comp,
                 bits, listRoom, bandWidth, bandMin, frameCols, n, shadowRows, colCorr, colThr, ahead, lead,
                 run, darkRun, weakSum, step, bigStep),
        false);
}

int cdcCroppingRight(uint8_t mask, uint8_t mask2, CDCInfo* pInfo, int* found, int* shadow, int noShadow,
                     double angle, double tan, float angleThr, double endGap, double guard, double fill,
                     const int* comp, int bits, int listRoom, int bandWidth, int bandMin, int frameCols,
                     int n, int shadowRows, int colCorr, int colThr, int ahead, int lead, int run,
                     int darkRun, int weakSum, int step, int bigStep) {
    return cdcCroppingSide(
        SideCrop(mask, mask2, pInfo, found, shadow, noShadow, angle, tan, angleThr, endGap, guard, fill, comp,
                 bits, listRoom, bandWidth, bandMin, frameCols, n, shadowRows, colCorr, colThr, ahead, lead,
                 run, darkRun, weakSum, step, bigStep),
        true);
}

namespace {

using TBSweep = CDCTopBottomCropArgs;

// Corner runs along one sweep line.
struct CornerRuns {
    // leftRun grows until it exceeds cw and then freezes, which keeps the start of the first long
    // run as the left corner. curRun goes on for the right corner, whose position is overwritten
    // by later long runs.
    int leftRun = 0, curRun = 0;
    bool leftFixed = false, leftHave = false, rightHave = false;
    int lx = 0, ly = 0, rx = 0, ry = 0;
    void step(int x, int row) {
        if (!leftFixed) {
            if (leftRun == 0) {
                lx = x;
                ly = row;
                leftHave = true;
            }
            leftFixed = ++leftRun > cw;
        }
        ++curRun;
    }
    // The run length to exceed. Resetting the record clears it, so scanRow() sets it again for
    // every row.
    int cw = 0;
};

// Sweeps a skewed row from the top or bottom frame inward, keeps a history of row scores, and
// accepts the first row with enough marks. Accepting a row measures the shadow, stores the border
// point and may move the left and right borders out through the corners seen on that row. It
// therefore expects the side results to be in found and shadow already.
class TopBottom {
  public:
    TopBottom(const TBSweep& a, CDCInfo* p, int* found, int* shadow, bool bottom, int* mem)
        : a_(a),
          p_(p),
          found_(found),
          shadow_(shadow),
          bottom_(bottom),
          W_(p->SampleWidth),
          H_(p->SampleHeight),
          R_(static_cast<int>(p->SampleResolution)),
          sk_(a.tan, a.bits),
          list_(mem),
          skew_(mem + a.listRoom),
          probeSkew_(mem + a.listRoom + W_),
          probeRows_(mem + a.listRoom + W_ + H_) {
        // The skew is taken about the middle column, so a sweep row j is the border's height at W_
        // / 2.
        for (int64_t x = 0; x < W_; ++x) skew_[x] = sk_.at(x - W_ / 2);
    }

    int run() {
        int64_t first = 0, jEnd = 0;
        window(&first, &jEnd);
        bool blocked = !bottom_ && a_.preScan && preScan();
        // h2 is at most 128, so the history of twice that fits the 256 entries.
        const int hn = 2 * a_.h2;
        int hist[256] = {};
        int Rn = 0;
        // The bottom sweep runs downward in j, so an end at or past the start leaves no row to
        // test and the rough document edge is used.
        if (bottom_ ? jEnd >= first : false) return fallback();
        for (int64_t j = first; bottom_ ? j > jEnd : j < jEnd; j += bottom_ ? -1 : 1) {
            const int out = hist[hn - 1];
            const Peak pk = shiftHistory(hist, hn);
            const Row row = scanRow(j);
            // For the top, marks in the middle inch weigh about 0.4 more: 300 hits with 100
            // central ones give 40 + 300 = 340.
            const int score = bottom_ ? row.hits : ((row.central * 1638 + 2048) >> 12) + row.hits;
            Rn = Rn - out + row.hits;
            hist[0] = score;
            int back = pk.back;
            if (back == 0 && row.hits > a_.Hs) back = 1;
            // How many rows back the border is assumed to be when only the long sum triggers: the
            // oldest row above Hs, else the current row if it beats the peak, else the peak.
            const int b = back != 0 ? back : (row.hits > pk.peakVal ? 1 : pk.peak);
            int total = row.comp;
            for (int i = 0; i < std::min(a_.n, hn); ++i) total += hist[i];
            // Marks were already present above the sweep, so rows are ignored until the score
            // falls to Hs. The history is then cleared to keep those marks out of later sums.
            if (blocked) {
                if (total <= a_.Hs) {
                    std::fill(hist, hist + 256, 0);
                    Rn = 0;
                    blocked = false;
                }
                continue;
            }
            // Two triggers: a strong score over the last few rows, or a weaker one gathered in Rn.
            // accept() tells them apart by comparing total with Vt again.
            if (total > a_.Vt || Rn > a_.Ir) return accept(j, total, b, row.corr);
        }
        return fallback();
    }

  private:
    // One skewed row's marks: hits on it (central ones in the middle inch), the compensation of columns
    // next to the frame and the reach that took it.
    struct Row {
        int hits = 0, central = 0, comp = 0, corr = 0;
    };
    // The history's first entry above Hs (back) and its peak within h2 rows.
    struct Peak {
        int back = 0, peak = 0, peakVal = -1;
    };

    // The rows swept (from first toward jEnd), the middle inch and the excluded centre.
    void window(int64_t* first, int64_t* jEnd) {
        const int D8 = static_cast<int>(static_cast<double>(0.8f) * R_);
        // For a document higher than 4 times the resolution the sweep ends relative to the
        // document's far edge; for a shorter one it ends relative to the image.
        const bool longDoc = static_cast<int>(4.0 * R_) < p_->nDocPos_Bottom - p_->nDocPos_Top;
        if (!bottom_) {
            *first = -a_.D0;
            *jEnd = longDoc ? std::min<int64_t>(p_->nDocPos_Bottom, H_) - D8 : H_ - D8;
            if (*jEnd < D8) *jEnd = H_ - 1;
        } else {
            *first = H_ + static_cast<int>((a_.endGap + a_.guard) * R_);
            const int64_t e = longDoc ? std::max<int64_t>(p_->nDocPos_Top + D8, D8) : D8;
            *jEnd = e <= H_ - D8 ? e : 1;
        }
        // The bottom sweep does not look at rows above its end, even where the skew would lead
        // there.
        rowLow_ = bottom_ ? std::max<int64_t>(*jEnd, 0) : 0;
        // The middle inch is as many columns as the resolution. On an image narrower than that,
        // the whole width counts as central.
        const int Rr = static_cast<int>(static_cast<float>(R_) + 0.5f);
        b0_ = (W_ - Rr) >> 1;
        b1_ = b0_ + Rr;
        if (b1_ > W_ || b0_ < 0) {
            b0_ = 0;
            b1_ = W_;
        }
        if (a_.centreExcl) {
            s0_ = std::max<int64_t>(0, W_ / 2 - a_.e);
            s1_ = std::min<int64_t>(W_, W_ / 2 + a_.e);
        }
    }

    // The score history moved on by one row.
    Peak shiftHistory(int* hist, int hn) const {
        Peak pk;
        // Runs from the oldest entry to the newest, so the first score above Hs is the oldest one.
        // A score now at index 3 gives back 4. Entry 0 is left for the caller to fill.
        for (int i = hn - 1; i >= 1; --i) {
            hist[i] = hist[i - 1];
            if (pk.back == 0 && hist[i] > a_.Hs) pk.back = i + 1;
            if (i <= a_.h2 && hist[i] >= pk.peakVal) {
                // the oldest of equal entries: later (newer) ones replace only when greater
                if (hist[i] > pk.peakVal || pk.peak == 0) {
                    pk.peakVal = hist[i];
                    pk.peak = i + 1;
                }
            }
        }
        return pk;
    }

    // Row j's marks along the skew; the columns of its first marks go to the list, the corners tracked.
    Row scanRow(int64_t j) {
        Row row;
        m_ = 0;
        // The corner runs restart with each row, so accept() sees the corners of the accepted row
        // only.
        runs_ = CornerRuns{};
        runs_.cw = a_.Cw;
        for (int64_t x = 0; x < W_; ++x) {
            if (a_.centreExcl && x >= s0_ && x < s1_) continue;
            const int64_t r = j + skew_[x];
            if (r < rowLow_ || r >= H_) continue;
            // The look-out is toward the frame, upward for the top and downward for the bottom,
            // and is cut where the image ends.
            const int64_t np = bottom_ ? (r < H_ - a_.n ? a_.n : H_ - r) : std::min<int64_t>(a_.n, r + 1);
            if (Marked(p_, x, r, a_.mask)) {
                ++row.hits;
                if (x >= b0_ && x < b1_) ++row.central;
            }
            int u = -1;
            for (int64_t i = 0; i < np; ++i)
                if (Marked(p_, x, bottom_ ? r + i : r - i, a_.mask)) {
                    u = static_cast<int>(i);
                    break;
                }
            if (u >= 0) {
                if (m_ < a_.listRoom) list_[m_++] = static_cast<int>(x);
                const bool nearFrame = bottom_ ? r + np - 1 >= H_ - a_.frameRows : r + 1 - np < a_.frameRows;
                if (nearFrame && a_.comp[x] > 0) {
                    row.comp += a_.comp[x];
                    // The sign follows the direction: accept() subtracts corr on both borders,
                    // which moves the top up and the bottom down.
                    row.corr = static_cast<int>(bottom_ ? 1 - np : np - 1);
                }
            }
            // Called also for columns without a mark, because those are what ends a run.
            if (a_.corner) trackCorner(x, r, np, u);
        }
        return row;
    }

    // Tests the lines that start above the image and enter it through the skew. Without skew their
    // rows are all negative and the answer is false.
    bool preScan() {
        const int D = static_cast<int>(0.8f * static_cast<float>(R_));
        int ring[64] = {};
        for (int j = -D; j < 0; ++j) {
            int cnt = 0;
            for (int64_t x = 0; x < W_; ++x) {
                const int64_t r = j + skew_[x];
                if (r >= a_.n && r < H_ && Marked(p_, x, r, a_.mask)) ++cnt;
            }
            int sum = cnt;
            // ring holds the counts of earlier lines, and n - 1 of them are added. Its 64 entries
            // match the upper limit on n.
            for (int i = 0; i < a_.n - 1; ++i) sum += ring[i];
            if (sum > a_.Hs) return true;
            for (int i = 63; i > 0; --i) ring[i] = ring[i - 1];
            ring[0] = cnt;
        }
        return false;
    }

    void trackCorner(int64_t x, int64_t r, int64_t np, int u) {
        int d = -1;
        for (int64_t i = 0; i < np; ++i) {
            const int64_t rr = bottom_ ? r - i : r + i;
            if (rr < (bottom_ ? rowLow_ : 0) || rr >= H_) break;
            if (Marked(p_, x, rr, a_.mask)) {
                d = static_cast<int>(i);
                break;
            }
        }
        const int xi = static_cast<int>(x);
        // Outward and inward marks each advance the runs, so a column with both counts twice
        // toward Cw, and so does a mark on the line itself.
        if (u >= 0) runs_.step(xi, static_cast<int>(bottom_ ? r + u : r - u));
        if (d >= 0) runs_.step(xi, static_cast<int>(bottom_ ? r - d : r + d));
        const int dd = d >= 0 ? d : 0;
        if (u >= 0) {
            if (runs_.curRun > a_.Cw) setRight(xi, static_cast<int>(bottom_ ? r + dd : r - dd));
        } else if (d < 0) {
            // The first empty column after a long run is taken as the right corner. A left run
            // that was still too short is dropped, while a fixed one is kept.
            if (runs_.curRun > a_.Cw) setRight(xi, static_cast<int>(r));
            if (!runs_.leftFixed) runs_.leftRun = 0;
            runs_.curRun = 0;
        }
    }
    void setRight(int x, int y) {
        runs_.rightHave = true;
        runs_.rx = x;
        runs_.ry = y;
    }

    // Bounds-tested, because the trace predicts positions that may leave the image.
    bool at(int64_t x, int64_t y) const {
        return x >= 0 && x < W_ && y >= 0 && y < H_ && Marked(p_, x, y, a_.mask);
    }

    // Follows the border line outward from (cx, cy); returns the corner column and sets *cy.
    int trace(int cx, int* cy, int dir) {
        // tol is the number of empty columns still allowed, refilled at each hit; -2 marks that
        // nothing has been found yet.
        int fx = cx, fy = *cy, tol = a_.Tt, last = -2;
        for (int c = cx + dir; c >= 0 && c < W_; c += dir) {
            // The expected row is carried on from the last accepted point by the skew, so small
            // errors do not add up from the starting corner.
            const int y = fy + sk_.at(c - W_ / 2) - sk_.at(fx - W_ / 2);
            int ny = 0;
            bool cont = at(c, y);
            if (cont) ny = y;
            // Looks up to Tt - 1 columns ahead to bridge a gap. The row stays the predicted one
            // even if the mark is one row off.
            for (int k = 1; !cont && k < a_.Tt; ++k) {
                const int cc = c + dir * k;
                if (cc < 0 || cc >= W_) break;
                for (int dy : {0, 1, -1})
                    if (!cont && at(cc, y + dy)) {
                        cont = true;
                        ny = y;
                    }
            }
            // Otherwise the line may have stepped: rows 2 to h2 - 1 away are tried, the inward one
            // first, and the row found becomes the new base.
            for (int k = 2; !cont && a_.h2 > 2 && k < a_.h2; ++k) {
                const int toward = bottom_ ? -k : k;
                if (at(c, y + toward)) {
                    cont = true;
                    ny = y + toward;
                } else if (at(c, y - toward)) {
                    cont = true;
                    ny = y - toward;
                }
            }
            if (cont) {
                fx = c;
                fy = ny;
                last = c;
                tol = a_.Tt;
            } else if (--tol < 1) {
                break;
            }
        }
        *cy = fy;
        // The corner is one column beyond the last hit. Starting at 50 and going left with the
        // last hit at 30 gives 29; with no hit it is 49.
        if (last == -2) return cx + dir;
        return last + dir;
    }

    // Moves the left (side 1) or right (side 2) border out through a corner at (cx, cy).
    int corner(int side, int cx, int cy) {
        const bool left = side == 1;
        // Tracing is left out when horizontal is set, unless sideDetect is on and sidesAgree is
        // not.
        const bool doTrace = !a_.horizontal || (a_.sideDetect && !a_.sidesAgree);
        if (doTrace) cx = trace(cx, &cy, left ? -1 : 1);
        int* X = left ? &p_->nBorderPos_L_X : &p_->nBorderPos_R_X;
        int* Y = left ? &p_->nBorderPos_L_Y : &p_->nBorderPos_R_Y;
        const int mp = a_.horizontal ? RoundHalf(a_.Cm * a_.cos) : 0;
        // The side border's x at the corner's row. With X 100 at row 200, tan 0.05 and a corner at
        // row 400, it is 100 - 10 = 90.
        const int expected = *X - RoundHalf((cy - *Y) * a_.tan);
        const bool wasFound = found_[side] != 0;
        const bool outside = left ? cx < expected - mp : expected + mp < cx;
        // A border that was found is moved only outward, and by more than the margin mp. This
        // keeps a corner cut or dog-ear from pulling it inward.
        if (wasFound && outside) {
            *X = cx - RoundHalf((*Y - cy) * a_.tan);
        } else if (!wasFound) {
            if (a_.horizontal) {
                *X = cx - RoundHalf((*Y - cy) * a_.tan);
            } else {
                *X = cx;
                *Y = cy;
            }
        } else {
            return kCdcOk;
        }
        // The distance between the corner and the old border with its shadow; shadow is 0 or
        // negative, hence the plus on the left and the minus on the right. A qualifying distance
        // makes the old shadow void.
        const int dd = std::abs(left ? cx + shadow_[side] - expected : cx - shadow_[side] - expected);
        if (dd >= a_.Jd || !wasFound || (a_.Nlo <= dd && dd < a_.Nhi)) {
            shadow_[side] = 0;
            if (a_.horizontal && !a_.noCornerShadow) {
                const int sy = 2 * static_cast<int>(std::fabs(p_->fSampleScaleY + 0.5f));
                bool inside = true;
                // Probe rows lie inward from the corner, beyond the depth already profiled for the
                // top or bottom shadow. If one falls outside the image the probe is skipped and
                // the shadow stays 0.
                for (int i = 0; i < a_.n; ++i) {
                    const int off = a_.borderLead + a_.profDepth + i * sy;
                    const int yi = bottom_ ? cy - off : cy + off;
                    if (yi < 0 || yi >= H_) inside = false;
                    probeRows_[i] = yi;
                }
                if (inside) {
                    // The corner column is folded into the skew, so the probe runs with c 0: x
                    // becomes cx minus the shift of that row.
                    for (int i = 0; i < a_.n; ++i)
                        probeSkew_[probeRows_[i]] = RoundHalf((probeRows_[i] - cy) * a_.tan) - cx;
                    int w = 0;
                    CDCShadowLRArgs probe{};
                    probe.direction = left ? 1 : -1;
                    probe.mode = 1;
                    probe.width = &w;
                    probe.lum = p_->pSmpImageLum;
                    probe.W = W_;
                    probe.H = H_;
                    probe.stride = p_->SampleWidthStep;
                    probe.m = a_.n;
                    probe.c = 0;
                    probe.rows = probeRows_;
                    probe.skew = probeSkew_;
                    probe.back = a_.shadowCols;
                    probe.use = a_.n;
                    probe.ahead = a_.Jd;
                    probe.lead = a_.sideLead;
                    probe.run = a_.q1;
                    probe.darkRun = a_.q3;
                    probe.weakSum = a_.weakSum;
                    probe.step = a_.step;
                    probe.bigStep = a_.bigStep;
                    const int r = cdcDetectShadowLR(probe);
                    if (r <= 0) return r;
                    // Only a shadow at least Nlo wide is kept; narrower ones count as none.
                    if (r == kCdcOk && w <= -a_.Nlo) shadow_[side] = w;
                }
            }
        }
        found_[side] = 1;
        return kCdcOk;
    }

    int accept(int64_t j, int total, int b, int corr) {
        // The long sum can trigger on a row without marks. The middle column then stands in, so
        // the list has an entry to choose from.
        if (m_ == 0) list_[m_++] = static_cast<int>(W_ / 2);
        int result = kCdcOk;
        const int si = bottom_ ? 3 : 0;
        // Probed only for the strong trigger, because with the long sum the border lies b rows
        // further out than row j.
        if (total > a_.Vt && !a_.noBorderShadow) {
            CDCShadowTBArgs probe{};
            probe.direction = bottom_ ? -1 : 1;
            probe.width = &shadow_[si];
            probe.lum = p_->pSmpImageLum;
            probe.W = W_;
            probe.H = H_;
            probe.stride = p_->SampleWidthStep;
            probe.m = static_cast<int>(m_);
            probe.j = static_cast<int>(j);
            probe.columns = list_;
            probe.skew = skew_;
            probe.use = a_.shadowCols;
            probe.back = a_.n;
            probe.ahead = a_.profDepth;
            probe.lead = a_.borderLead;
            // q1 to q3 have different roles per border: the top uses them as minRun, maxRun and
            // stopFlat, the bottom as stopFlat, minRun and maxRun.
            probe.stopFlat = bottom_ ? a_.q1 : a_.q3;
            probe.minRun = bottom_ ? a_.q2 : a_.q1;
            probe.maxRun = bottom_ ? a_.q3 : a_.q2;
            probe.strongSum = a_.strongSum;
            probe.weakSum = a_.weakSum;
            probe.step = a_.step;
            probe.bigStep = a_.bigStep;
            probe.smallStep = a_.smallStep;
            result = cdcDetectShadowTB(probe);
            if (result <= 0) return result;
        }
        // The bottom takes the middle entry of the list. The top replaces it with the listed
        // column nearest the image centre.
        int X = list_[m_ >> 1];
        if (!bottom_)
            for (int64_t i = 0; i < m_; ++i)
                if (std::abs(list_[i] - W_ / 2) < std::abs(X - W_ / 2)) X = list_[i];
        const int t = static_cast<int>(0.5 - static_cast<double>(W_ / 2 - X) * a_.tan);
        const bool rnOnly = total <= a_.Vt;
        if (!bottom_) {
            // With j 120, rowCorr 2, no compensation and X in the middle, the border is at 118. If
            // only the long sum triggered and b is 6, it is at 112.
            int Y = static_cast<int>(j) - a_.rowCorr - corr + t - (rnOnly ? b : 0);
            p_->nBorderPos_T_X = X;
            p_->nBorderPos_T_Y = std::max(Y, 0);
            found_[0] = 1;
        } else {
            int Y = static_cast<int>(j) + a_.rowCorr - corr + t + (rnOnly ? b : 0);
            if (Y >= H_) Y = static_cast<int>(H_ - 1);
            p_->nBorderPos_B_X = X;
            p_->nBorderPos_B_Y = Y;
            // The bottom must be more than 0.8 times the resolution away from the stored top, so
            // the top has to be done first. A closer one is given up for the rough document edge,
            // and the corners are left alone.
            const float d8 = static_cast<float>(static_cast<int>(0.8f * static_cast<float>(R_)));
            const float dx = static_cast<float>(p_->nBorderPos_B_X - p_->nBorderPos_T_X);
            const float dy = static_cast<float>(p_->nBorderPos_B_Y - p_->nBorderPos_T_Y);
            if (!(dx * dx + dy * dy > d8 * d8)) {
                found_[3] = 0;
                fallback();
                return result;
            }
            found_[3] = 1;
        }
        if (!a_.corner) return result;
        // The corners come last, after the border point is stored. A failing probe returns its
        // code, with that point already in place.
        if (runs_.leftFixed) {
            const int r = corner(1, runs_.lx, runs_.ly);
            if (r <= 0) return r;
        }
        if (runs_.rightHave) {
            const int r = corner(2, runs_.rx, runs_.ry);
            if (r <= 0) return r;
        }
        return result;
    }

    // Stores the rough document edge at its middle column and clears the shadow. It returns
    // success, and the found flag, left at 0, is what shows that no border was measured.
    int fallback() {
        const int cx = (p_->nDocPos_Left + p_->nDocPos_Right) / 2;
        if (!bottom_) {
            shadow_[0] = 0;
            p_->nBorderPos_T_Y = p_->nDocPos_Top;
            p_->nBorderPos_T_X = cx;
            // On later strips the top is not set above the nSmpTopExLines line.
            if (p_->IsNotFirstStrip && p_->nSmpTopExLines > p_->nDocPos_Top)
                p_->nBorderPos_T_Y = static_cast<int>(p_->nSmpTopExLines);
        } else {
            shadow_[3] = 0;
            p_->nBorderPos_B_X = cx;
            p_->nBorderPos_B_Y = p_->nDocPos_Bottom;
        }
        return kCdcOk;
    }

    const TBSweep& a_;
    CDCInfo* p_;
    int* found_;
    int* shadow_;
    bool bottom_;
    int64_t W_, H_;
    int R_;
    Skew sk_;
    // Four parts of the caller's block: listRoom columns, W_ skews, H_ probe skews indexed by row,
    // and n probe rows.
    int* list_;
    int* skew_;
    int* probeSkew_;
    int* probeRows_;
    int64_t m_ = 0;
    // Half-open ranges: [b0_, b1_) are the central columns and [s0_, s1_) the excluded ones.
    // rowLow_ is the lowest row index that may be read.
    int64_t b0_ = 0, b1_ = 0, s0_ = 0, s1_ = 0, rowLow_ = 0;
    CornerRuns runs_;
};

int CropTopBottom(const TBSweep& a, CDCInfo* pInfo, int* found, int* shadow, bool bottom) {
    // The limits protect fixed arrays: n fits the 64-entry ring and h2 the 256-entry history.
    // listRoom must cover one entry per column.
    if (a.n < 1 || a.n > 64 || a.shadowCols < 1 || a.h2 < 1 || a.h2 > 128 || a.bits < 1 || a.bits > 24 ||
        pInfo == nullptr || found == nullptr || shadow == nullptr || a.comp == nullptr ||
        pInfo->pEdgeOrigin == nullptr || a.listRoom < pInfo->SampleWidth) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Wrong parameters.\n", LM_HERE);
        return kCdcWrongParam;
    }
    // Only this border's entries are cleared. Entries 1 and 2 hold the side results, which the
    // corner step compares against and may change.
    found[bottom ? 3 : 0] = 0;
    shadow[bottom ? 3 : 0] = 0;
    // The size is the sum of the four parts that the TopBottom constructor carves out, so both
    // must change together.
    IntBlock mem(static_cast<uint64_t>(pInfo->SampleHeight + pInfo->SampleWidth + a.listRoom + a.n),
                 "pnMemory");
    if (mem.p == nullptr) return kCdcNoMemory;
    TopBottom tb(a, pInfo, found, shadow, bottom, mem.p);
    return tb.run();
}

}  // namespace

int cdcCroppingTopBottom(const CDCTopBottomCropArgs& args, bool bottom) {
    MDBG(0x80000007, "", "", "[%s:%d] %s In\n", LM_HERE);
    const int result = CropTopBottom(args, args.pInfo, args.found, args.shadow, bottom);
    MDBG(0x80000007, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

// endGap and guard stay 0 in the record, as only the bottom window reads them.
int cdcCroppingTop(uint8_t mask, CDCInfo* pInfo, int* found, int* shadow, int preScan, int noBorderShadow,
                   double cos, double tan, int noCornerShadow, int corner, int horizontal, int sideDetect,
                   int sidesAgree, int centreExcl, int e, const int* comp, int bits, int listRoom,
                   int frameRows, int D0, int shadowCols, int n, int rowCorr, int Vt, int Cw, int Hs, int h2,
                   int Ir, int Jd, int profDepth, int sideLead, int borderLead, int Tt, int Cm, int Nlo,
                   int Nhi, int q1, int q2, int q3, int strongSum, int weakSum, int step, int bigStep,
                   int smallStep) {
    CDCTopBottomCropArgs a{};
    a.mask = mask;
    a.pInfo = pInfo;
    a.found = found;
    a.shadow = shadow;
    a.preScan = preScan;
    a.noBorderShadow = noBorderShadow;
    a.cos = cos;
    a.tan = tan;
    a.noCornerShadow = noCornerShadow;
    a.corner = corner;
    a.horizontal = horizontal;
    a.sideDetect = sideDetect;
    a.sidesAgree = sidesAgree;
    a.centreExcl = centreExcl;
    a.e = e;
    a.comp = comp;
    a.bits = bits;
    a.listRoom = listRoom;
    a.frameRows = frameRows;
    a.D0 = D0;
    a.shadowCols = shadowCols;
    a.n = n;
    a.rowCorr = rowCorr;
    a.Vt = Vt;
    a.Cw = Cw;
    a.Hs = Hs;
    a.h2 = h2;
    a.Ir = Ir;
    a.Jd = Jd;
    a.profDepth = profDepth;
    a.sideLead = sideLead;
    a.borderLead = borderLead;
    a.Tt = Tt;
    a.Cm = Cm;
    a.Nlo = Nlo;
    a.Nhi = Nhi;
    a.q1 = q1;
    a.q2 = q2;
    a.q3 = q3;
    a.strongSum = strongSum;
    a.weakSum = weakSum;
    a.step = step;
    a.bigStep = bigStep;
    a.smallStep = smallStep;
    return cdcCroppingTopBottom(a, false);
}

// preScan and D0 stay 0 in the record, as only the top sweep reads them.
int cdcCroppingBottom(uint8_t mask, CDCInfo* pInfo, int* found, int* shadow, int noBorderShadow,
                      int noCornerShadow, double cos, double tan, double endGap, double guard, int corner,
                      int horizontal, int sideDetect, int sidesAgree, int centreExcl, int e, const int* comp,
                      int bits, int listRoom, int frameRows, int shadowCols, int n, int rowCorr, int Vt,
                      int Cw, int Hs, int h2, int Ir, int Jd, int profDepth, int sideLead, int borderLead,
                      int Tt, int Cm, int Nlo, int Nhi, int q1, int q2, int q3, int strongSum, int weakSum,
                      int step, int bigStep, int smallStep) {
    CDCTopBottomCropArgs a{};
    a.mask = mask;
    a.pInfo = pInfo;
    a.found = found;
    a.shadow = shadow;
    a.noBorderShadow = noBorderShadow;
    a.noCornerShadow = noCornerShadow;
    a.cos = cos;
    a.tan = tan;
    a.endGap = endGap;
    a.guard = guard;
    a.corner = corner;
    a.horizontal = horizontal;
    a.sideDetect = sideDetect;
    a.sidesAgree = sidesAgree;
    a.centreExcl = centreExcl;
    a.e = e;
    a.comp = comp;
    a.bits = bits;
    a.listRoom = listRoom;
    a.frameRows = frameRows;
    a.shadowCols = shadowCols;
    a.n = n;
    a.rowCorr = rowCorr;
    a.Vt = Vt;
    a.Cw = Cw;
    a.Hs = Hs;
    a.h2 = h2;
    a.Ir = Ir;
    a.Jd = Jd;
    a.profDepth = profDepth;
    a.sideLead = sideLead;
    a.borderLead = borderLead;
    a.Tt = Tt;
    a.Cm = Cm;
    a.Nlo = Nlo;
    a.Nhi = Nhi;
    a.q1 = q1;
    a.q2 = q2;
    a.q3 = q3;
    a.strongSum = strongSum;
    a.weakSum = weakSum;
    a.step = step;
    a.bigStep = bigStep;
    a.smallStep = smallStep;
    return cdcCroppingTopBottom(a, true);
}

// Follows the stored bottom border across the page and moves the left and right borders out to the
// ends of its long runs. The bottom border point must be set first, since the skew is taken about
// its column.
int cdcDetectBottomCorner(uint8_t mask, CDCInfo* pInfo, int* found, const uint8_t* map, int64_t W, int64_t H,
                          double tan, int64_t stride, int bits, int halfHeight, int runLength) {
    MDBG(0x80000007, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (pInfo == nullptr || found == nullptr || map == nullptr || W < 1 || H < 1 || bits < 1 || bits > 24) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Wrong parameters.\n", LM_HERE);
        return kCdcWrongParam;
    }
    int* skew = nullptr;
    {
        IntBlock mem(static_cast<uint64_t>(W), "pnPosShiftB");
        if (mem.p == nullptr) return kCdcNoMemory;
        skew = mem.p;
        const Skew sk(tan, bits);
        for (int64_t x = 0; x < W; ++x) skew[x] = sk.at(x - pInfo->nBorderPos_B_X);
        int leftRun = 0, rightRun = 0;
        bool leftFixed = false, rightHave = false;
        int lx = 0, ly = 0, rx = 0, ry = 0;
        for (int64_t x = 0; x < W; ++x) {
            const int64_t r0 = pInfo->nBorderPos_B_Y + skew[x];
            int64_t y = -1;
            // Searches from halfHeight rows above the line to halfHeight - 1 below it and takes
            // the uppermost mark.
            for (int64_t r = r0 - halfHeight; r < r0 + halfHeight; ++r)
                if (r >= 0 && r < H && (map[r * stride + x] & mask)) {
                    y = r;
                    break;
                }
            if (y >= 0) {
                if (!leftFixed) {
                    if (leftRun == 0) {
                        lx = static_cast<int>(x);
                        ly = static_cast<int>(y);
                    }
                    // The start of the first run longer than runLength becomes the left corner and
                    // is not changed by later runs.
                    leftFixed = ++leftRun > runLength;
                }
                if (++rightRun > runLength) {
                    rightHave = true;
                    rx = static_cast<int>(x);
                    ry = static_cast<int>(y);
                }
            } else {
                // When a long run ends, the right corner moves to the first empty column, on the
                // predicted row. Later long runs overwrite it, so the last one counts.
                if (rightRun > runLength) {
                    rightHave = true;
                    rx = static_cast<int>(x);
                    ry = static_cast<int>(r0);
                }
                if (!leftFixed) leftRun = 0;
                rightRun = 0;
            }
        }
        // The side moves only if the corner lies outside it or no side was found, so the page is
        // never narrowed here.
        if (leftFixed &&
            (lx < pInfo->nBorderPos_L_X - RoundHalf((ly - pInfo->nBorderPos_L_Y) * tan) || found[1] == 0)) {
            // Carries the corner along the side's slope to the row of the stored point. A corner
            // at 50, row 900, with the point at row 500 and tan -0.05 gives 50 - 20 = 30.
            pInfo->nBorderPos_L_X = lx - RoundHalf((pInfo->nBorderPos_L_Y - ly) * tan);
            found[1] = 1;
        }
        if (rightHave &&
            (pInfo->nBorderPos_R_X - RoundHalf((ry - pInfo->nBorderPos_R_Y) * tan) < rx || found[2] == 0)) {
            pInfo->nBorderPos_R_X = rx - RoundHalf((pInfo->nBorderPos_R_Y - ry) * tan);
            found[2] = 1;
        }
    }
    MDBG(0x80000007, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, 1);
    return kCdcOk;
}

// ---------------------------------------------------------------------------------------------------
// Region-of-interest borders.

namespace {

// The edge map with everything outside the image unmarked.
struct EdgeView {
    const uint8_t* map;
    int64_t stride, W, H;
    uint8_t mask;
    bool at(int64_t x, int64_t y) const {
        // Positions outside the image read as unmarked, so neighbour searches need no clipping of
        // their own.
        return x >= 0 && y >= 0 && x < W && y < H && (map[y * stride + x] & mask) != 0;
    }
    // A mark at the pixel or 1 .. nb - 1 pixels to either side along a row (dx 1) or column (dy 1).
    bool near(int64_t x, int64_t y, int nb, int dx, int dy) const {
        // Offsets reach nb - 1 pixels to both sides, so an nb of 1 or less tests the pixel alone.
        if (at(x, y)) return true;
        for (int k = 1; k < nb; ++k)
            if (at(x - k * dx, y - k * dy) || at(x + k * dx, y + k * dy)) return true;
        return false;
    }
};

// Also refuses resolutions under 50. Callers then leave the region map untouched and report that
// nothing was done.
bool TooSmallROI(const uint8_t* roi, int64_t roiStride, int64_t W, int64_t H, int R) {
    if (roiStride < 1 || roi == nullptr || W < 1 || H < 1 || R < 50) {
        MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! - Too small image. Disable function. Msg=%d\n",
             LM_HERE, 2);
        return true;
    }
    return false;
}

// The symmetric skew table T(k), k = -span .. span - 1.
struct SymSkew {
    int* t;
    int64_t span;
    int operator()(int64_t k) const {
        // Offsets beyond the table take its end value, so a border point far outside the image
        // cannot cause a read past it.
        if (k < -span) k = -span;
        if (k >= span) k = span - 1;
        return t[k + span];
    }
};

// Walks of one side: positions p = 0 .. n - 1 across the border (outward toward p = 0 for top/left).
struct ROISide {
    uint8_t* roi;
    int64_t roiStride;
    uint8_t fill;
    const EdgeView& ev;
    int nb;
    bool vertical;  // walk along a column (top, bottom)
    int64_t line;   // the column or row
    uint8_t& cell(int64_t p) const {
        return vertical ? roi[p * roiStride + line] : roi[line * roiStride + p];
    }
    // Looks across the walking direction, sideways for a column and up and down for a row. A walk
    // would otherwise slip through a short break in the edge.
    bool near(int64_t p) const { return vertical ? ev.near(line, p, nb, 1, 0) : ev.near(p, line, nb, 0, 1); }
    // Fills from p0 moving by dir until (and including) the first pixel with a mark near, also when another
    // side filled it already: the walk never crosses an edge.
    void inward(int64_t p0, int dir, int64_t n) const {
        for (int64_t p = p0; p >= 0 && p < n; p += dir) {
            // Filled before the test, so the first pixel near an edge is background too and the
            // fill ends on the edge and not before it.
            cell(p) = fill;
            if (near(p)) break;
        }
    }
};

// p0 is where the measured border crosses this column or row. The walk first backs outward until
// it is clear of edge marks, fills all beyond, then goes inward to the first edge. This corrects a
// border line lying slightly inside the page.
void DrawSide(int side, const ROISide& s, int64_t n, int64_t p0) {
    if (side == 0 || side == 1) {  // top (column) or left (row): outward is toward 0
        if (p0 < 0) {
            s.inward(0, 1, n);
            return;
        }
        if (p0 >= n) p0 = side == 0 ? n - 1 : n;
        // With p0 20 and marks near 18 to 22, k backs out to 17, pixels 0 to 16 are filled, and
        // the inward walk fills 17 and 18 and stops.
        int64_t k = p0;
        while (k >= 0 && k < n && s.near(k)) --k;
        // A left border beyond the row's end leaves that row alone, whereas a top border beyond
        // the end starts from the last row.
        if (side == 1 && k >= n) return;
        // Marks all the way to the frame: the inward walk then fills just the outermost pixel and
        // stops.
        if (k < 0) {
            s.inward(0, 1, n);
            return;
        }
        for (int64_t p = 0; p < k; ++p) s.cell(p) = s.fill;
        s.inward(k, 1, n);
    } else {  // right (row) or bottom (column): outward is toward n - 1
        // The mirrored case for right and bottom. If marks reach the far end, the walk starts at
        // the last pixel.
        if (p0 < 0) p0 = 0;
        int64_t k = p0;
        if (p0 < n) {
            while (k < n && s.near(k)) ++k;
        }
        if (k >= n) {
            k = n - 1;
        } else {
            for (int64_t p = k + 1; p < n; ++p) s.cell(p) = s.fill;
        }
        s.inward(k, -1, n);
    }
}

// Used when there is no edge map: everything outside the straight skewed line is filled. The right
// border's own column is filled, while on the other three sides the border pixel is kept.
void PlainFill(int side, uint8_t* roi, int64_t stride, uint8_t fill, int64_t W, int64_t H, const SymSkew& T,
               const int* X, const int* Y) {
    auto put = [&](int64_t x, int64_t y) {
        if (x >= 0 && y >= 0 && x < W && y < H) roi[y * stride + x] = fill;
    };
    if (side == 0 || side == 3) {
        auto y0 = [&](int64_t x) { return Y[side] + T(x - X[side]); };
        // lim is the line's outermost height at the two image sides, so rows beyond it are filled
        // along their whole length.
        const int64_t lim = side == 0 ? std::min(y0(0), y0(W - 1)) : std::max(y0(0), y0(W - 1));
        for (int64_t x = 0; x < W; ++x) {
            const int64_t y = side == 0 ? y0(x) : std::max<int64_t>(0, y0(x));
            for (int64_t r = 0; r < H; ++r)
                if (side == 0 ? (r < lim || r < y) : (r > lim || r > y)) put(x, r);
        }
    } else {
        // The skew is subtracted for side borders and added for top and bottom, as in the shadow
        // detectors.
        auto x0 = [&](int64_t y) { return X[side] - T(y - Y[side]); };
        const int64_t lim =
            side == 1 ? std::min(x0(0), x0(H - 1)) : std::min<int64_t>(std::max(x0(0), x0(H - 1)), W - 1);
        for (int64_t y = 0; y < H; ++y) {
            const int64_t x = x0(y);
            for (int64_t c = 0; c < W; ++c)
                if (side == 1 ? (c < lim || c < x) : (c >= lim || c >= std::max<int64_t>(0, x))) put(c, y);
        }
    }
}

}  // namespace

int cdcSetROIBorders(uint8_t mask, uint8_t fill, const uint8_t* map, int64_t mapStride, uint8_t* roi,
                     int64_t roiStride, double tan, double band, int64_t W, int64_t H, int R,
                     const int* found, const int* X, const int* Y) {
    MDBG(0x80000007, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (TooSmallROI(roi, roiStride, W, H, R)) return kCdcNothingDone;
    if (found == nullptr || X == nullptr || Y == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return kCdcWrongParam;
    }
    // The table spans twice the longer image side each way, which covers distances from a border
    // point inside or moderately outside the image.
    const int64_t span = 2 * std::max(W, H);
    IntBlock mem(static_cast<uint64_t>(2 * span), "pnPosShiftMem");
    if (mem.p == nullptr) return kCdcNoMemory;
    const Skew sk(tan, 12);
    // The negative half is mirrored rather than computed, because the shift rounds halves upward.
    // With tan 0.5, at(1) is 1 but at(-1) is 0; the table gives -1.
    mem.p[span] = 0;
    for (int64_t k = 1; k <= span; ++k) {
        const int v = sk.at(k);
        // The table ends at span - 1, so the last round writes only the entry for -span.
        if (k < span) mem.p[span + k] = v;
        mem.p[span - k] = -v;
    }
    const SymSkew T{mem.p, span};
    // The neighbour reach is band in inches times the resolution, at most 16 pixels. 0.05 at 200
    // gives 10.
    const int nb = std::min(16, RoundHalf(band * R));
    const EdgeView ev{map, mapStride, W, H, mask};
    const bool edges = map != nullptr && mapStride > 0;
    for (int side = 0; side < 4; ++side) {
        // A side that was not found is left open: nothing is filled from it.
        if (!found[side]) continue;
        if (!edges) {
            PlainFill(side, roi, roiStride, fill, W, H, T, X, Y);
            continue;
        }
        const bool vertical = side == 0 || side == 3;
        const int64_t count = vertical ? W : H, n = vertical ? H : W;
        for (int64_t i = 0; i < count; ++i) {
            const ROISide s{roi, roiStride, fill, ev, nb, vertical, i};
            int64_t p0;
            if (vertical)
                p0 = Y[side] + T(i - X[side]);
            else
                p0 = X[side] - T(i - Y[side]);
            // W itself tells DrawSide() that the left border lies past the row, and the row is
            // then skipped.
            if (side == 1) p0 = std::min<int64_t>(p0, W);
            // Right and bottom share code 2, since both run toward the far end. Whether to walk a
            // column or a row is already recorded in s.
            DrawSide(side == 3 ? 2 : side == 2 ? 2 : side, s, n, p0);
        }
    }
    MDBG(0x80000007, "", "", "[%s:%d] %s MsgOut: %d\n", LM_HERE, 1);
    return kCdcOk;
}

namespace {

// The shadow bands beside the document filled into the region map: from each background pixel next to
// a dark document pixel, up to |w| - 1 dark pixels along each side's direction (w of -2 or less).
void FillShadows(const uint8_t* lum, int64_t lumStride, uint8_t* roi, int64_t roiStride, int64_t W, int64_t H,
                 uint8_t fill, int lumLimit, int top, int left, int right, int bottom) {
    // Filled pixels go to a copy while the tests read the untouched map. Otherwise a fresh pixel
    // would act as background and the band would grow past its width.
    const uint64_t bytes = static_cast<uint64_t>(W) * static_cast<uint64_t>(H);
    uint8_t* copy = static_cast<uint8_t*>(cdcAllocateMemoryInternal(nullptr, bytes));
    if (copy == nullptr) {
        // Shadow filling is optional: without memory the map keeps the borders filled so far and
        // the caller still succeeds.
        MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! Memory allocation failed. Skip shadow filling.\n",
             LM_HERE);
    } else {
        for (int64_t y = 0; y < H; ++y)
            std::memcpy(copy + y * W, roi + y * roiStride, static_cast<size_t>(W));
        auto bg = [&](int64_t x, int64_t y) {
            return roi[y * roiStride + x] == fill && lum[y * lumStride + x] < lumLimit;
        };
        auto dark = [&](int64_t x, int64_t y) {
            return roi[y * roiStride + x] != fill && lum[y * lumStride + x] < lumLimit;
        };
        // From each background pixel next to a dark document pixel, up to |w| - 1 pixels along (dx, dy).
        auto shadowBand = [&](int w, int dx, int dy) {
            // A width of -1 would allow no pixel at all, and 0 means no shadow.
            if (w > -2) return;
            for (int64_t y = 0; y < H; ++y)
                for (int64_t x = 0; x < W; ++x) {
                    const int64_t x1 = x + dx, y1 = y + dy;
                    if (x1 < 0 || y1 < 0 || x1 >= W || y1 >= H) continue;
                    if (!bg(x, y) || !dark(x1, y1)) continue;
                    // A width of -4 fills up to 3 pixels and stops early at the first one that is
                    // bright or already background.
                    for (int k = 1; k <= -w - 1; ++k) {
                        const int64_t px = x + k * dx, py = y + k * dy;
                        if (px < 0 || py < 0 || px >= W || py >= H || !dark(px, py)) break;
                        copy[py * W + px] = fill;
                    }
                }
        };
        // Each direction points inward from its border: down from the top, up from the bottom,
        // right from the left and left from the right.
        shadowBand(top, 0, 1);
        shadowBand(bottom, 0, -1);
        shadowBand(left, 1, 0);
        shadowBand(right, -1, 0);
        for (int64_t y = 0; y < H; ++y)
            std::memcpy(roi + y * roiStride, copy + y * W, static_cast<size_t>(W));
        MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-pROITmpMem=%p\n", LM_HERE,
             static_cast<void*>(copy));
        FreeMemoryInternal(copy);
    }
}

}  // namespace

// Grows the background already in the region map into connected pixels, stopping at edges, then
// optionally adds the shadow bands. It needs seeds, so the borders must have been set before; a
// map without filled pixels stays as it is.
int cdcFillROIBorders(uint8_t mask, uint8_t fill, const uint8_t* lum, int64_t lumStride, const uint8_t* map,
                      int64_t mapStride, double band, uint8_t* roi, int64_t roiStride, int64_t W, int64_t H,
                      int R, int shadowSwitch, int lumLimit, int top, int left, int right, int bottom) {
    MDBG(0x80000007, "", "", "[%s:%d] %s In\n", LM_HERE);
    // Without an edge map nothing would stop the growth, so the region map is left unchanged and
    // the call counts as done.
    if (mapStride < 1 || map == nullptr) {
        MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! - No input image. Disable function.\n", LM_HERE);
        return kCdcOk;
    }
    if (TooSmallROI(roi, roiStride, W, H, R)) return kCdcNothingDone;
    const int t = std::min(16, RoundHalf(band * R));
    // The stack's capacity is 4 times the square of the resolution, 160000 positions at 200, with
    // two ints for each.
    const int64_t C = static_cast<int64_t>(4.0 * R * R + 0.5);
    IntBlock stack(static_cast<uint64_t>(2 * (C + 1)), "pnPosRecorded");
    if (stack.p == nullptr) return kCdcNoMemory;
    const EdgeView ev{map, mapStride, W, H, mask};
    // A pixel joins only if no edge lies on it or within t - 1 pixels in the four directions. With
    // t 5 a break of up to 8 pixels in a straight edge is still closed.
    auto joins = [&](int64_t x, int64_t y) {
        if (x < 0 || y < 0 || x >= W || y >= H) return false;
        if (roi[y * roiStride + x] == fill || ev.at(x, y)) return false;
        for (int k = 1; k < t; ++k)
            if (ev.at(x, y - k) || ev.at(x, y + k) || ev.at(x - k, y) || ev.at(x + k, y)) return false;
        return true;
    };
    static const int kDx[4] = {-1, 1, 0, 0}, kDy[4] = {0, 0, -1, 1};
    for (int64_t y = 0; y < H; ++y)
        for (int64_t x = 0; x < W; ++x) {
            // Every filled pixel off an edge is a seed. Pixels filled by an earlier seed are tried
            // again, which costs little as their neighbours are mostly filled.
            if (roi[y * roiStride + x] != fill || ev.at(x, y)) continue;
            int64_t top1 = 0;
            stack.p[0] = static_cast<int>(x);
            stack.p[1] = static_cast<int>(y);
            while (top1 >= 0) {
                const int64_t cx = stack.p[2 * top1], cy = stack.p[2 * top1 + 1];
                bool grew = false;
                for (int d = 0; d < 4; ++d) {
                    const int64_t nx = cx + kDx[d], ny = cy + kDy[d];
                    if (!joins(nx, ny)) continue;
                    // Filled before it is pushed, so joins() refuses it from then on and no
                    // position enters the stack twice.
                    roi[ny * roiStride + nx] = fill;
                    // When the stack is full the pixel is still filled but not pushed, and the
                    // walk continues from the current position within the block.
                    if (top1 + 1 < C) {
                        ++top1;
                        stack.p[2 * top1] = static_cast<int>(nx);
                        stack.p[2 * top1 + 1] = static_cast<int>(ny);
                    }
                    grew = true;
                    break;
                }
                // The position stays on the stack until none of its four neighbours can join, so
                // the walk goes deep first and returns to finish the others.
                if (!grew) --top1;
            }
        }
    // Detected shadow widths are 0 or negative, so a value below 0 means that a shadow was
    // measured on that side.
    const bool anyWidth = top < 0 || left < 0 || right < 0 || bottom < 0;
    // Runs after the flood fill, because the bands start from background pixels that touch the
    // document. It also needs the luminance image and a limit above 23.
    if (lumLimit > 23 && shadowSwitch && lum != nullptr && lumStride > 0 && anyWidth) {
        FillShadows(lum, lumStride, roi, roiStride, W, H, fill, lumLimit, top, left, right, bottom);
    }
    MDBG(0x80000007, "", "", "[%s:%d] %s MsgOut: %d\n", LM_HERE, 1);
    return kCdcOk;
}
