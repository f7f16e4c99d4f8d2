// Acceptance tests of a shape match (angle profile and turned extent) and their profile helpers. Angles of
// the profile are radians: clockwise from up at turn 0, summed along the contour so that the profile of a
// closed outline around its centre spans one full turn. Ratios are width / height * 10000.
#include "orientation/shape/AOShapeChecks.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/ImageUtil.h"
#include "core/Memory.h"
#include "framework/gxGeometry.h"
#include "framework/gxPools.h"
#include "framework/gxSignal.h"
#include "framework/gxSupport.h"

namespace {

// Decides whether a contour fits a shape template, by two separate tests that answer 1 or 0. For
// the angle test, ProfileTrials takes a profile from AOGetAngleProfile, restarts it with
// AORotateAngleProfile, reduces it to 64 bytes with AOQuantizeProfile and scores them against the
// template; AOAngleProfileNeed runs the same trials to report the best score. The extent test
// turns the contour in TurnedExtent and compares width with height. Scratch memory comes from the
// AO pool under one key per test and is released before the test returns.
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2 * kPi;
constexpr double kSevenQuarterPi = 5.497787143782138;
constexpr double kFifteenQuarterPi = 11.780972450961723;

double* Values(const GX_BUF* b) {
    return static_cast<double*>(b->cpBuf);
}

double Acos(double v) {
    // Rounding can push a cosine just past 1 or -1, where acos would give NaN.
    return std::acos(std::clamp(v, -1.0, 1.0));
}

void EnsureCentroid(const GX_POINT* P, int32_t n, GX_CENTROID* c) {
    // A record marked valid is used as it is, which lets callers pass a shifted centre. The status
    // of gx_GetCentroid is not looked at here, so callers test valid afterwards.
    if (c->valid != 0) return;
    c->scale = 128;
    gx_GetCentroid(P, n, c);
}

}  // namespace

bool AOGrowDoubles(GX_BUF* buffer, int32_t count) {
    // A negative count would become a huge size in the unsigned conversion below.
    if (count < 0) return false;
    if (GrowBuffer(GX_POOL_AO, buffer, uint64_t(count) * sizeof(double), 0x40) != Growth::kOk) return false;
    buffer->iDataNumber = count;
    return true;
}

int AOGetAngleProfile(double angle, const GX_POINT* P, int32_t n, GX_CENTROID* R, GX_BUF* profile, int32_t k,
                      int32_t flag) {
    if (P == nullptr || R == nullptr || profile == nullptr || n < 0) return GX_ERR_ARGUMENT;
    if (n == 0) return GX_ERR_NOT_FOUND;
    if (k < 0 || k >= n) return GX_ERR_ARGUMENT;
    const double c = CosDeg(angle), s = SinDeg(angle);
    EnsureCentroid(P, n, R);
    if (R->valid == 0) return GX_ERR_ARGUMENT;
    if (!AOGrowDoubles(profile, n)) return GX_ERR_MEMORY;
    double* out = Values(profile);
    // A point on the reference has no direction: it carries the previous angle.
    auto theta = [&](int32_t i, double previous) {
        const double dx = P[i].x - R->x, dy = P[i].y - R->y, r = std::sqrt(dx * dx + dy * dy);
        if (r == 0) return previous;
        // acos covers half a turn, so the side of the zero direction picks the other half: at
        // angle 0 a point straight left gives pi/2 and becomes 3 pi/2.
        const double a = Acos(-(s * dx + c * dy) / r);
        return dx * c < dy * s ? kTwoPi - a : a;
    };
    double previous = theta(k, 0);
    if (previous >= kSevenQuarterPi) previous -= kTwoPi;
    // The profile starts at 0 or pi whatever the true direction of P[k]. After that it sums
    // differences, so turning the whole contour leaves it unchanged apart from rounding.
    double sum = flag == 1 ? 0 : kPi;
    out[0] = sum;
    for (int32_t j = 1; j < n; ++j) {
        const double next = theta((k + j) % n, previous);
        const double d = next - previous;
        // A step longer than half a turn is read as crossing the zero direction: from 350 to 5
        // degrees the raw difference is -345, which becomes +15.
        sum += d > kPi ? d - kTwoPi : d < -kPi ? d + kTwoPi : d;
        out[j] = sum;
        previous = next;
    }
    return GX_SUCCESS;
}

// Entries from s on move by delta, so the new start takes the old start value; those before s are
// appended with d. out must not be the same buffer as profile, because the copy would overwrite
// values still to be read.
int AORotateAngleProfile(const GX_BUF* profile, int32_t s, GX_BUF* out) {
    if (out == nullptr || profile == nullptr || profile->cpBuf == nullptr) return GX_ERR_ARGUMENT;
    const int32_t n = profile->iDataNumber;
    if (n < 1 || s < 0 || s >= n) return GX_ERR_ARGUMENT;
    if (!AOGrowDoubles(out, n)) return GX_ERR_MEMORY;
    const double* q = Values(profile);
    double* o = Values(out);
    const double a = q[0], z = q[n - 1], delta = a - q[s], quarter = kPi / 4;
    double d = delta;
    // One turn is applied if it brings the higher end below the lower end plus pi/4, otherwise two
    // are tried. For {0, 1.57, 3.14, 4.71} and s = 1, delta is -1.57 and d is 4.71, which gives 0,
    // 1.57, 3.14, 4.71 again.
    if (a > z + quarter) {
        d = a - kTwoPi < z + quarter       ? delta - kTwoPi
            : a - 2 * kTwoPi < z + quarter ? delta - 2 * kTwoPi
                                           : delta;
    } else if (z > a + quarter) {
        d = z - kTwoPi < a + quarter       ? delta + kTwoPi
            : z - 2 * kTwoPi < a + quarter ? delta + 2 * kTwoPi
                                           : delta;
    }
    int32_t j = 0;
    o[j++] = a;
    for (int32_t i = s + 1; i < n; ++i) o[j++] = q[i] + delta;
    for (int32_t i = 0; i < s; ++i) o[j++] = q[i] + d;
    return GX_SUCCESS;
}

int AOQuantizeProfile(uint8_t* out, int32_t m, double rangePos, double scalePos, double rangeNeg,
                      double scaleNeg, const GX_BUF* profile) {
    if (profile == nullptr || profile->cpBuf == nullptr || out == nullptr || m == 0) return GX_ERR_ARGUMENT;
    const int32_t L = profile->iDataNumber;
    if (L < 1 || m < 0) return GX_ERR_ARGUMENT;
    const double* r = Values(profile);
    // The low byte is two's complement, read back as signed in Need. With range 4 pi and scale
    // 127, pi gives 31.75 + 0.5 and is stored as 32; magnitudes beyond the range can wrap.
    auto byte = [&](double v, bool positive) {
        const double q = positive ? scalePos * v / rangePos + 0.5 : scaleNeg * v / rangeNeg + 0.5;
        return static_cast<uint8_t>(static_cast<int64_t>(q) & 0xFF);
    };
    if (L == m) {
        for (int32_t i = 0; i < m; ++i) out[i] = byte(r[i], r[i] >= 0);
        return GX_SUCCESS;
    }
    const bool positive = r[0] >= 0;
    const int64_t K = int64_t(m) * (L - 1) / L;
    for (int32_t i = 0; i < m; ++i) {
        // Sample i lies at i * L / m, split into index l and remainder o. For L = 100, m = 64, i =
        // 10 this is 1000 / 64, so l = 15, o = 40 and the blend is (24 * r[15] + 40 * r[16]) / 64.
        const int64_t l = int64_t(i) * L / m, o = (int64_t(i) * L) % m;
        const int64_t next = L < m && i > K ? 0 : l + 1;
        const double a = r[l], b = next < L ? r[next] : r[0];
        const double delta = a - b;
        double v;
        // The last and first values are neighbours on the contour but can lie a turn apart.
        // Raising b by that turn makes the midpoint of 6.2 and 0 come out as 6.24, not 3.1.
        if (delta > kSevenQuarterPi) {
            v = ((m - o) * a + o * (b + (delta >= kFifteenQuarterPi ? 2 * kTwoPi : kTwoPi))) / m;
            if (v >= 2 * kTwoPi) v -= 2 * kTwoPi;
        } else if (delta < -kSevenQuarterPi) {
            v = ((m - o) * a + o * b - (delta <= -kFifteenQuarterPi ? 2 * kTwoPi : kTwoPi)) / m;
            if (v < -2 * kTwoPi) v += 2 * kTwoPi;
        } else {
            v = ((m - o) * a + o * b) / m;
        }
        out[i] = byte(v, positive);
    }
    return GX_SUCCESS;
}

namespace {

// The seven restarts of a profile around its start against the template, for three references.
class ProfileTrials {
  public:
    ProfileTrials(const GX_POINT* P, int32_t n, GX_CENTROID* c, int32_t B, const int8_t* tpl, int32_t flag)
        : P_(P), n_(n), c_(c), B_(B), tpl_(tpl), flag_(flag) {}

    // The smallest accepting limit, stopping at the first trial that `stop` accepts.
    int32_t Run(int32_t stop) {
        const uint64_t key = GX_KEY(AOCheckAngleProfile);
        GX_BUF profile{nullptr, 0, 0, key, GX_MODE_POOL}, turned{nullptr, 0, 0, key, GX_MODE_POOL};
        // This value stays when no trial is scored: index out of range, no centroid, P[B] on the
        // centre, or a failure in the first trial.
        int32_t best = INT32_MAX;
        if (n_ >= 1 && B_ >= 0 && B_ < n_) {
            EnsureCentroid(P_, n_, c_);
            GX_CENTROID refs[3];
            const int32_t count = c_->valid != 0 ? References(refs) : 0;
            for (int32_t r = 0; r < count && best > stop; ++r) {
                if (AOGetAngleProfile(0, P_, n_, &refs[r], &profile, B_, flag_) != GX_SUCCESS) break;
                // The profile starts at B, so these values of s stand for B - 3 to B + 3. The
                // double modulo keeps the index in range when n is 1 or 2 and s is negative.
                for (int32_t s = n_ - 3; s <= n_ + 3 && best > stop; ++s) {
                    if (AORotateAngleProfile(&profile, ((s % n_) + n_) % n_, &turned) != GX_SUCCESS) {
                        // This ends the outer loop too; the best score so far is still returned.
                        r = count;
                        break;
                    }
                    uint8_t q[64];
                    AOQuantizeProfile(q, 64, 2 * kTwoPi, 127, 2 * kTwoPi, 127, &turned);
                    best = std::min(best, Need(q));
                }
            }
        }
        gx_FreeOwnerRet(GX_POOL_AO, GX_SUCCESS, key);
        return best;
    }

  private:
    int32_t References(GX_CENTROID* refs) const {
        const double cx = c_->x, cy = c_->y, dX = P_[B_].x - cx, dY = P_[B_].y - cy;
        refs[0] = *c_;
        if (dX == 0 && dY == 0) return 0;
        const bool wide = std::fabs(dX) >= std::fabs(dY);
        for (int32_t side = 0; side < 2; ++side) {
            const double u = side == 0 ? -1 : 1;
            GX_CENTROID& r = refs[1 + side];
            // The copied valid flag stops AOGetAngleProfile from computing the centroid again over
            // the shifted x and y.
            r = *c_;
            // Dividing by the larger component rules out a zero divisor. For dX = 4, dY = 2 the
            // references are (cx - 1, cy - 0.5) and (cx + 1, cy + 0.5).
            r.x = wide ? cx + u : cx + u * dX / dY;
            r.y = wide ? cy + u * dY / dX : cy + u;
        }
        return 3;
    }
    int32_t Need(const uint8_t* q) const {
        int32_t e[4] = {};
        for (int32_t i = 0; i < 64; ++i) {
            const int32_t d = int32_t(tpl_[i]) - int32_t(static_cast<int8_t>(q[i]));
            e[i / 16] += d * d;
        }
        std::sort(e, e + 4);
        const int32_t total = e[0] + e[1] + e[2] + e[3], top = e[2] + e[3];
        // Error gathered in two quarters costs more than the same error spread evenly. Quarter
        // errors 10, 20, 30, 40 give max(101, 142) = 142; a perfect fit gives 2.
        return std::max(total + 1, 2 * top + 2);
    }

    const GX_POINT* P_;
    int32_t n_;
    GX_CENTROID* c_;
    int32_t B_;
    const int8_t* tpl_;
    int32_t flag_;
};

}  // namespace

int32_t AOAngleProfileNeed(const GX_POINT* P, int32_t n, GX_CENTROID* centroid, int32_t B,
                           const int8_t* profile, int32_t flag) {
    if (P == nullptr || centroid == nullptr || profile == nullptr) return INT32_MAX;
    // Need returns at least 2, so a stop of 0 never ends the search early.
    return ProfileTrials(P, n, centroid, B, profile, flag).Run(0);
}

int32_t AOCheckAngleProfile(const GX_POINT* P, int32_t n, GX_CENTROID* centroid, int32_t B,
                            const AOShapeTemplate& t) {
    if (P == nullptr || centroid == nullptr) return 0;
    const int32_t limit = t.iProfileLimit;
    // Stopping at the limit cannot change the answer, since further trials could only lower the
    // best score.
    return ProfileTrials(P, n, centroid, B, t.acProfile, t.bOrientation).Run(limit) <= limit ? 1 : 0;
}

namespace {

enum class Turn { kOk, kNoDirection, kFailed };

// Width and height of the contour turned by -alpha, alpha the clockwise angle from down of the ray to T.
Turn TurnedExtent(const GX_POINT* P, int32_t n, double cx, double cy, int32_t T, double* W, double* H) {
    const uint64_t key = GX_KEY(AOCheckRotatedExtent);
    const double dx = P[T].x - cx, dy = P[T].y - cy, r = std::sqrt(dx * dx + dy * dy);
    if (r == 0) return Turn::kNoDirection;
    double alpha = Acos(dy / r) * 45 / 0.7853981633974483;
    // A point to the right is past half a turn clockwise from down: (5, 0) gives 90 and becomes
    // 270.
    if (dx > 0) alpha = 360 - alpha;
    double* turned = nullptr;
    double minY = 0, maxY = 0, minX = 0, maxX = 0;
    const bool ok = gx_RotatePoints(GX_POOL_AO, P, n, &turned, key, -alpha) == GX_SUCCESS &&
                    gx_GetPointsRange(reinterpret_cast<const GX_DPOINT*>(turned), n, &minY, &maxY, &minX,
                                      &maxX) == GX_SUCCESS;
    gx_FreeOwnerRet(GX_POOL_AO, GX_SUCCESS, key);
    *W = maxX - minX, *H = maxY - minY;
    return ok ? Turn::kOk : Turn::kFailed;
}

}  // namespace

bool AORotatedRatio(const GX_POINT* P, int32_t n, double cx, double cy, int32_t T, double* ratio) {
    double W = 0, H = 0;
    if (P == nullptr || T < 0 || T >= n || TurnedExtent(P, n, cx, cy, T, &W, &H) != Turn::kOk) return false;
    if (W < 2 || H < 2) return false;
    *ratio = 10000 * W / H;
    return true;
}

int32_t AOCheckRotatedExtent(const GX_POINT* P, int32_t n, double cx, double cy, int32_t B,
                             const AOShapeTemplate& t) {
    if (P == nullptr || n < 1) return 0;
    // A -1 in either coordinate asks for the centroid to be computed here, replacing both.
    if (cx == -1 || cy == -1) {
        Centroid c{};
        if (GetPointArrayCentroid(reinterpret_cast<const int32_t*>(P), n, &c) < 1) return 0;
        cx = c.x, cy = c.y;
    }
    for (const int32_t o : {0, -1, 1, -2, 2, -3, 3}) {
        double W = 0, H = 0;
        const Turn turn = TurnedExtent(P, n, cx, cy, (((B + o) % n) + n) % n, &W, &H);
        // A failed call ends the test, while a point on the centre only passes the turn to the
        // next neighbour.
        if (turn == Turn::kFailed) return 0;
        if (turn == Turn::kNoDirection) continue;
        // Multiplying by H avoids a division, and both bounds are inclusive: W = 30, H = 20 with
        // bounds 14000 and 16000 gives 280000 <= 300000 <= 320000.
        if (W >= 2 && H >= 2 && t.iRatioLow * H <= 10000 * W && 10000 * W <= t.iRatioHigh * H) return 1;
    }
    return 0;
}
