#include "crop/CDCCropping.h"

#include <algorithm>
#include <cstring>

#include "Memory.h"
#include "crop/CDCCommon.h"
#include "debug.h"

namespace {

// The mean luminance at each offset k = -lead .. ahead - 1 inward from the border line, and its
// differences; d[first] holds mean[first].
struct Profile {
    int32_t* buffer = nullptr;
    int32_t* sums = nullptr;
    int32_t* counts = nullptr;
    int32_t* d = nullptr;
    int lead = 0, ahead = 0, first = 0;
    int32_t mean(int k) const { return counts[k + lead] ? sums[k + lead] / counts[k + lead] : 0; }
    int32_t diff(int k) const { return d[k + lead]; }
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
    if (width != nullptr) *width = 0;
    if (lum == nullptr || width == nullptr || W < 1 || H < 1 || stride < 1) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Wrong parameters\n", LM_HERE);
        return kCdcWrongParam;
    }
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
    int first = ahead;
    for (int k = -lead; k < ahead; ++k)
        if (pr.counts[k + lead] > 0) {
            first = k;
            break;
        }
    if (first > 0) {
        MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! No shadow.\n", LM_HERE);
        return kCdcNoShadow;
    }
    pr.first = first;
    pr.d[first + lead] = pr.mean(first);
    for (int k = first + 1; k < ahead; ++k) pr.d[k + lead] = pr.mean(k) - pr.mean(k - 1);
    return kCdcOk;
}

enum class State { Normal, Drop, BigDrop };

// The first difference beyond k outside (-step, step): a rise ends before it, a fall at it.
int LookAhead(const Profile& pr, int k, int step) {
    for (int m = k + 1; m < pr.ahead; ++m) {
        if (pr.diff(m) >= step) return m - 1;
        if (pr.diff(m) <= -step) return m;
    }
    return k;
}

int ShadowTB(const Profile& pr, int back, int stopFlat, int minRun, int maxRun, int strongSum, int weakSum,
             int step, int bigStep, int smallStep) {
    const int limit = std::max(pr.ahead - back, back);
    State state = State::Normal;
    int s = 0, n = 0, f = 0;
    bool seen = false;
    for (int k = pr.first + 1; k < pr.ahead; ++k) {
        const int v = pr.diff(k), p = pr.diff(k - 1);
        if (k < limit) {
            if (v <= -bigStep) {
                if (p > smallStep) return k;
                s = n = 0;
                state = State::BigDrop;
                continue;
            }
            if (v <= -step && state != State::BigDrop) {
                if (p > smallStep) return k;
                s = n = 0;
                state = State::Drop;
                continue;
            }
            if (v >= step) return k;
        }
        if (v >= smallStep && v < step) {
            ++n;
            s += v;
            if (k <= 0) seen = true;
            if (k > 0 && !seen) {
                if (f >= stopFlat) return k;
                f = 0;
            }
        } else {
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
        if (state == State::BigDrop) return k;
        if (state == State::Drop) return LookAhead(pr, k, step);
        if (s >= weakSum && n >= minRun) return std::max(0, k - std::max(0, n - minRun));
        if (n >= maxRun && k > 0) return 0;
        state = State::Normal;
    }
    return 0;
}

int ShadowLR(const Profile& pr, bool corner, int back, int run, int darkRun, int weakSum, int step,
             int bigStep) {
    const int limit = std::max(pr.ahead - back, back);
    State state = State::Normal;
    int s = 0, n = 0, dc = 0;
    int64_t ds = 0;
    int k = pr.first + 1;
    int p = 0;
    bool flag = false;
    auto dark = [&](bool resetRun) {
        ++dc;
        ds += pr.mean(k);
        if (resetRun) n = s = 0;
    };
    auto finalFlag = [&] { return dc > 0 && n == 0; };
    enum class End { None, Accept, Finish, DarkEnds, Ahead } end = End::None;
    for (; k < pr.ahead && end == End::None; ++k) {
        const int v = pr.diff(k);
        if (k < limit) {
            if (v <= -bigStep) {
                s = n = 0;
                state = State::BigDrop;
                continue;
            }
            if (v <= -step && state != State::BigDrop) {
                s = n = 0;
                state = State::Drop;
                continue;
            }
            if (v >= step) {
                end = End::Finish;
                break;
            }
        }
        if (v > -step && v < 0) {
            ++n;
            if (s + v >= weakSum && n >= run) {
                end = End::Accept;
                break;
            }
            dark(true);
        } else if (v <= -step) {
            dark(true);
        } else if (v >= step) {
            if (dc >= darkRun) {
                flag = dc > 0;
                end = End::DarkEnds;
                break;
            }
            ds = dc = s = n = 0;
        } else if (v > 0) {
            ++n;
            s += v;
            if (dc >= darkRun) {
                flag = false;
                end = End::DarkEnds;
                break;
            }
            ds = dc = 0;
        } else {
            ++n;
            if (n >= run) {
                ds = dc = 0;
            } else {
                dark(false);
            }
        }
        if (state == State::BigDrop) {
            end = End::Finish;
            break;
        }
        if (state == State::Drop) {
            end = End::Ahead;
            break;
        }
        if (s >= weakSum && n >= run) {
            end = End::Accept;
            break;
        }
        state = State::Normal;
    }
    switch (end) {
        case End::Accept:
            p = corner ? 0 : std::max(0, k - n);
            flag = finalFlag();
            break;
        case End::Finish:
            p = corner || k < 0 ? 0 : k;
            flag = finalFlag();
            break;
        case End::DarkEnds: {
            const int64_t a = dc ? ds / dc : ds;
            p = (k > 1 && (corner || (a <= 105 && dc > 0))) ? k - 1 : 0;
            break;
        }
        case End::Ahead:
            p = corner ? 0 : LookAhead(pr, k, step);
            flag = finalFlag();
            break;
        case End::None:
            p = 0;
            k = pr.ahead;
            flag = finalFlag();
            break;
    }
    if (flag && ((!corner && ds / dc <= 105) || (corner && k == pr.ahead))) p = k;
    return p;
}

}  // namespace

int cdcDetectShadowTB(int direction, int* width, const uint8_t* lum, int64_t W, int64_t H, int64_t stride,
                      int m, int j, const int* columns, const int* skew, int use, int back, int ahead,
                      int lead, int stopFlat, int minRun, int maxRun, int strongSum, int weakSum, int step,
                      int bigStep, int smallStep) {
    MDBG(0x80000007, "", "", "[%s:%d] %s In:\n", LM_HERE);
    Profile pr;
    const int dir = direction < 0 ? -1 : 1;
    int result = BuildProfile(pr, width, lum, W, H, stride, m, columns, skew, use, lead, ahead,
                              [&](int x, int k, int64_t* px, int64_t* py) {
                                  if (x < 0 || x >= W) return false;
                                  *px = x;
                                  *py = static_cast<int64_t>(j) + skew[x] + static_cast<int64_t>(k) * dir;
                                  return true;
                              });
    if (result == kCdcOk) {
        const int p =
            ShadowTB(pr, back, stopFlat, minRun, maxRun, strongSum, weakSum, step, bigStep, smallStep);
        *width = p >= 0 ? -p : 0;
    }
    MDBG(0x80000007, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

int cdcDetectShadowLR(int direction, int mode, int* width, const uint8_t* lum, int64_t W, int64_t H,
                      int64_t stride, int m, int c, const int* rows, const int* skew, int back, int use,
                      int ahead, int lead, int run, int darkRun, int weakSum, int step, int bigStep) {
    MDBG(0x80000007, "", "", "[%s:%d] %s In:\n", LM_HERE);
    Profile pr;
    const int dir = direction < 0 ? -1 : 1;
    int result = BuildProfile(pr, width, lum, W, H, stride, m, rows, skew, use, lead, ahead,
                              [&](int y, int k, int64_t* px, int64_t* py) {
                                  if (y < 0 || y >= H) return false;
                                  *py = y;
                                  *px = static_cast<int64_t>(c) - skew[y] + static_cast<int64_t>(k) * dir;
                                  return true;
                              });
    if (result == kCdcOk) {
        const int p = ShadowLR(pr, mode == 1, back, run, darkRun, weakSum, step, bigStep);
        *width = p >= 0 ? -p : 0;
    }
    MDBG(0x80000007, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}
