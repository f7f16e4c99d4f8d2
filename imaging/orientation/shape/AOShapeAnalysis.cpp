// The contour shape analysis: for each shape entry (outer contour in work-image pixels and its hole
// count) the 128-sample centroid-distance signature and its 16-value Fourier descriptor are compared with
// the model's templates of each script class (residual, then L1 distance), the signature is aligned to
// the template's reference point, the match is accepted by the angle profile and turned extent, and the
// page angle in whole degrees follows from the reference angle and the line angle. Matches are logged per
// class and turned into votes of 15 (Latin matches only confirm angles another class made strong).
#include "orientation/shape/AOShapeAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framework/gxPools.h"
#include "framework/gxSignal.h"
#include "orientation/shape/AOShapeChecks.h"
#include "orientation/shape/AOShapeShift.h"

// ShapeMatcher::Entry reinterprets a contour's point array as GX_POINT, so both types must have
// the same stride.
static_assert(sizeof(AOPoint) == sizeof(GX_POINT), "contour points are framework points");

namespace {

// The threshold argument doubles as a mode. This value logs matches for AOApplyShapeVotes,
// kNoEarlyStop votes at once, and other values record nothing. It is also the vote count an angle
// must exceed to become strong.
constexpr int32_t kOrdinary = 60;
constexpr int32_t kNoEarlyStop = 10000000;
constexpr int32_t kVote = 15;

}  // namespace

AOShapeSignature::AOShapeSignature(uint64_t owner) {
    centroid = GX_CENTROID{0, 128, 0, 0, 0, 0};
    distances = GX_SIGNAL{{nullptr, 0, 0, owner, GX_MODE_POOL}, 1.0, 0, 128.0, 5};
    resampled_ = GX_SIGNAL{{nullptr, 0, 128, owner, GX_MODE_POOL}, 1.0, 0, 128.0, 5};
    for (GX_BUF* b : {&fft_, &cosines_, &sines_, &work_, &descriptor_})
        *b = GX_BUF{nullptr, 0, 0, owner, GX_MODE_POOL};
}

// Runs centroid, distances, resampling, transform and descriptor in turn, each step feeding the
// next. The distances keep their original sampling because AOAcceptShape later refines the shift
// on them. False means c may be partly filled.
bool AOShapeSignature::Compute(const GX_POINT* P, int32_t n, AOShapeTemplate* c) {
    centroid.valid = 0;
    centroid.scale = 128;
    if (gx_GetCentroid(P, n, &centroid) != GX_SUCCESS) return false;
    if (gx_GetCentroidDistances(GX_POOL_AO, P, n, &centroid, &distances) != GX_SUCCESS) return false;
    // The object is reused for every entry of a call, so length and state are set again before
    // each resampling.
    resampled_.data.iDataNumber = 128;
    resampled_.state = 5;
    if (gx_ResampleSignal(GX_POOL_AO, &resampled_, &distances, 4) != GX_SUCCESS) return false;
    const auto* r = static_cast<const double*>(resampled_.data.cpBuf);
    for (int32_t i = 0; i < 128; ++i) c->abSignature[i] = static_cast<uint8_t>(static_cast<int32_t>(r[i]));
    if (gx_FFT(GX_POOL_AO, &resampled_, &fft_, 7, 1, 1, &cosines_, &sines_, &work_) != GX_SUCCESS)
        return false;
    if (gx_FourierDescriptor(GX_POOL_AO, &fft_, &descriptor_, 10000) != GX_SUCCESS) return false;
    if (descriptor_.iDataNumber < 16) return false;
    const auto* d = static_cast<const double*>(descriptor_.cpBuf);
    for (int32_t k = 0; k < 16; ++k) c->aiDescriptor[k] = static_cast<int32_t>(d[k]);
    return true;
}

// Gives degrees from 0 to 360. With flag 1, a point straight above the centroid (smaller y) is 0
// and one to its right is 90; otherwise a point straight below is 0 and one to the left is 90. A
// point on the centroid has no direction, so the result is false and angle stays untouched.
bool AOReferenceAngle(GX_POINT p, double cx, double cy, int32_t flag, double* angle) {
    const double dx = p.x - cx, dy = p.y - cy, r = std::sqrt(dx * dx + dy * dy);
    if (r == 0) return false;
    // Rounding can push the ratio slightly past 1, where acos would return NaN, hence the clamp.
    // The factor 45 / 0.785... turns radians into degrees.
    double C = std::acos(std::clamp((flag == 1 ? -dy : dy) / r, -1.0, 1.0)) * 45 / 0.7853981633974483;
    if (flag == 1 ? p.x < cx : p.x > cx) C = 360 - C;
    *angle = C;
    return true;
}

// A line angle of -1 means none is known, and everything passes. Otherwise the sum must lie near a
// multiple of 180, or of 90 for classes other than Latin. C = 92 and D = 3 give 95, which Latin
// refuses and the others accept.
bool AOShapeInLine(double C, double D, int32_t cls) {
    if (D == -1) return true;
    const int64_t E = std::llabs(static_cast<int64_t>(D + C));
    const bool offLine = E % 180 >= 13 && E % 180 <= 167;
    const bool offQuarter = E % 90 >= 13 && E % 90 <= 77;
    return !(offLine && (cls == kAOLatin || offQuarter));
}

// With a known line angle, the reference angle merely chooses the quarter turn and the line
// supplies the exact value. C = 92 and D = 3 give J = 95, base 450, then 447 and finally 87. The
// result serves as an index into the votes.
int32_t AOShapePageAngle(double C, double D) {
    if (D == -1) return static_cast<int32_t>(static_cast<int64_t>(C + 0.5) % 360);
    const int64_t J = static_cast<int64_t>(C + D + 720) % 360;
    const int32_t base = J >= 45 && J <= 134    ? 450
                         : J >= 135 && J <= 224 ? 540
                         : J >= 225 && J <= 314 ? 630
                                                : 360;
    return static_cast<int32_t>(((static_cast<int64_t>(base + 0.5 - D) % 360) + 360) % 360);
}

// Finds the template with the smallest residual; ties keep the earlier one, and index is -1 if
// none is found.
int32_t AOBestShapeByResidual(const AOShapeTemplate* t, int32_t count, const AOShapeTemplate& c,
                              int32_t* index, double* residual) {
    uint32_t N = 0;
    for (int32_t k = 0; k < 16; ++k) N += static_cast<uint32_t>(c.aiDescriptor[k] * c.aiDescriptor[k]);
    int32_t best = -1;
    double least = 1e11;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t d = 0;
        for (int32_t k = 0; k < 16; ++k)
            d += static_cast<uint32_t>(t[i].aiDescriptor[k]) * static_cast<uint32_t>(c.aiDescriptor[k]);
        // If dSumSquares is the template's own sum of squares, this is what remains after the
        // candidate is scaled to fit it best, so size hardly matters. Template (3, 4) and
        // candidate (6, 8) give 25 - 50 * 50 / 100 = 0. An all-zero candidate would divide by
        // zero.
        const double r = N == 0 ? t[i].dSumSquares : t[i].dSumSquares - double(d) * double(d) / N;
        if (r < least) least = r, best = i;
    }
    if (index != nullptr) *index = best;
    if (residual != nullptr) *residual = least;
    return best;
}

// Keeps the k smallest distances in ascending order by insertion; equal distances stay in template
// order. With k = 3 and 5, 9, 12 held, a new 7 goes in second and 12 drops out.
int32_t AOSelectNearestShapes(const AOShapeTemplate* t, int32_t count, const AOShapeTemplate& c,
                              AOShapeDistance* out, int32_t k, int32_t* length) {
    int32_t m = 0;
    for (int32_t i = 0; i < count && k > 0; ++i) {
        uint32_t d = 0;
        for (int32_t j = 0; j < 16; ++j)
            d += static_cast<uint32_t>(std::abs(t[i].aiDescriptor[j] - c.aiDescriptor[j]));
        int32_t at = m;
        while (at > 0 && out[at - 1].distance > d) --at;
        if (at >= k) continue;
        // Entries move from the back so none is overwritten before it is copied; in a full list
        // the last one is lost.
        for (int32_t j = std::min(m, k - 1); j > at; --j) out[j] = out[j - 1];
        out[at] = {i, d};
        m = std::min(m + 1, k);
    }
    if (length != nullptr) *length = m;
    return m > 0 ? out[0].index : -1;
}

// Tries all 128 circular shifts and keeps the first with the largest sum of products. A result of
// i means candidate sample i lies on template sample 0. The sum is at most 128 * 255 * 255, which
// fits int32_t.
int32_t AOBestSignatureShift(const AOShapeTemplate& t, const AOShapeTemplate& c) {
    int32_t best = 0, bestScore = 0;
    for (int32_t i = 0; i < 128; ++i) {
        int32_t score = 0;
        for (int32_t m = 0; m < 128; ++m) score += t.abSignature[m] * c.abSignature[(m + i) & 127];
        if (score > bestScore) bestScore = score, best = i;
    }
    return best;
}

int32_t AORefineSignatureShift(const GX_SIGNAL* signal, const AOShapeTemplate& t, int32_t a) {
    if (signal == nullptr) return a;
    return AORefineShift(static_cast<const double*>(signal->data.cpBuf), signal->data.iDataNumber, t, a);
}

bool AOAcceptShape(const GX_POINT* P, int32_t n, AOShapeSignature* sig, const AOShapeTemplate& candidate,
                   const AOShapeTemplate& t, int32_t cls, double line, int32_t* angle) {
    const int32_t s = AOBestSignatureShift(t, candidate);
    // The shift counts 128ths of the contour and is scaled to a point index: s = 32 with n = 400
    // starts the refinement at point 100. The product is formed in 64 bits.
    int32_t B = AORefineSignatureShift(&sig->distances, t, static_cast<int32_t>(int64_t(s) * n / 128));
    const double cx = sig->centroid.x, cy = sig->centroid.y;
    double C = 0;
    bool found = false;
    // The refined point is tried first, then its neighbours, since one step can bring the angle
    // into line. Adding n wraps index -1 to n - 1. The point that passes is also the one used by
    // both checks below.
    for (const int32_t o : {0, -1, 1}) {
        const int32_t b = (B + o + n) % n;
        double a = 0;
        if (!AOReferenceAngle(P[b], cx, cy, t.bOrientation, &a)) return false;
        if (AOShapeInLine(a, line, cls)) {
            B = b, C = a, found = true;
            break;
        }
    }
    if (!found) return false;
    if (AOCheckAngleProfile(P, n, &sig->centroid, B, t) != 1) return false;
    if (AOCheckRotatedExtent(P, n, cx, cy, B, t) != 1) return false;
    *angle = AOShapePageAngle(C, line);
    return true;
}

namespace {

// One call of the matching over a block's entries.
class ShapeMatcher {
  public:
    // The signature's buffers carry the key that AOMatchShapeTemplates frees at its end. The
    // failure counter is read here so that OutOfMemory sees just the failures since this call
    // began.
    ShapeMatcher(AOShapeClass* model, double line, int32_t* votes, int32_t threshold)
        : model_(model),
          line_(line),
          votes_(votes),
          threshold_(threshold),
          signature_(GX_KEY(AOMatchShapeTemplates)),
          failures_(gx_FailedAllocations()) {}

    // False when a full class log or a failed allocation ends the call.
    bool Entry(const AOShapeEntry& e, int32_t maxHoles, int32_t minPoints) {
        const AOContour& c = *e.pOuter;
        // Unsuitable entries return true because they are skipped, not errors.
        // AOMatchShapeTemplates has already tested pOuter.
        if (e.iHoles > maxHoles || c.iPointCount < minPoints || c.pPoints == nullptr) return true;
        P_ = reinterpret_cast<const GX_POINT*>(c.pPoints);
        n_ = c.iPointCount;
        std::memset(&candidate_, 0, sizeof candidate_);
        // A contour that cannot be analysed is passed over, but a failed allocation ends the whole
        // call.
        if (!signature_.Compute(P_, n_, &candidate_)) return !OutOfMemory();
        // Templates are grouped by hole count, and counts of 11 and above share the last group.
        const int32_t h = std::min(e.iHoles, 11);
        for (int32_t cls = 0; cls < kAOShapeClasses; ++cls) {
            AOShapeClass& k = model_[cls];
            if (k.aiCounts[h] <= 0 || k.pLists[h] == nullptr) continue;
            // Tested before Class so that Record has a free slot, and again afterwards so that the
            // call ends as soon as a log fills up.
            if (Ordinary() && k.iLogCount >= kAOShapeLogCapacity) return false;
            Class(cls, k.pLists[h], k.aiCounts[h]);
            if (OutOfMemory()) return false;
            if (Ordinary() && k.iLogCount >= kAOShapeLogCapacity) return false;
        }
        return true;
    }

    // Whether an allocation failed since the call began (a check that could not run rejects its match).
    bool OutOfMemory() const { return gx_FailedAllocations() != failures_; }

  private:
    bool Ordinary() const { return threshold_ == kOrdinary; }
    // Adds at most one match per entry and class. The best residual decides whether the class is
    // considered at all; then up to three nearest templates are tried in order, and the first
    // accepted one wins.
    void Class(int32_t cls, const AOShapeTemplate* list, int32_t count) {
        int32_t best = -1;
        double residual = 0;
        AOBestShapeByResidual(list, count, candidate_, &best, &residual);
        if (best < 0 || !(residual < list[best].dResidualLimit)) return;
        AOShapeDistance near[3];
        int32_t m = 0;
        AOSelectNearestShapes(list, count, candidate_, near, 3, &m);
        for (int32_t i = 0; i < m; ++i) {
            const AOShapeTemplate& t = list[near[i].index];
            // The limit belongs to each template, so a farther one may still pass after a nearer
            // one has failed.
            if (!(near[i].distance < t.iL1Limit)) continue;
            int32_t angle = 0;
            if (!Accept(cls, t, &angle)) continue;
            Record(cls, t, angle);
            return;
        }
    }
    bool Accept(int32_t cls, const AOShapeTemplate& t, int32_t* angle) {
        return AOAcceptShape(P_, n_, &signature_, candidate_, t, cls, line_, angle);
    }
    void Record(int32_t cls, const AOShapeTemplate& t, int32_t angle) {
        if (threshold_ == kNoEarlyStop) {
            // The angle is 0 to 359, so the caller's votes array needs at least 360 entries.
            votes_[angle] += kVote;
            return;
        }
        if (!Ordinary()) return;
        AOShapeClass& k = model_[cls];
        const int32_t i = k.iLogCount++;
        k.aiAngles[i] = angle;
        k.aiCodePoints[i] = static_cast<int32_t>(t.iCodePoint);
        std::memcpy(k.aszLabels[i], t.szLabel, sizeof k.aszLabels[i]);
        // Ends the label even if the template's text fills the whole field.
        k.aszLabels[i][15] = '\0';
    }

    AOShapeClass* model_;
    double line_;
    int32_t* votes_;
    int32_t threshold_;
    AOShapeSignature signature_;
    uint32_t failures_;
    AOShapeTemplate candidate_{};
    const GX_POINT* P_ = nullptr;
    int32_t n_ = 0;
};

}  // namespace

// Returns -4001 if an allocation failed, yet matches recorded before that remain. A full log also
// stops the loop but returns 0, as do null arguments. Pool memory is released on every path.
int32_t AOMatchShapeTemplates(AOShapeClass* model, const AOShapeEntry* entries, int32_t count,
                              int32_t maxHoles, double lineAngle, int32_t minPoints, int32_t* votes,
                              int32_t threshold) {
    int32_t result = 0;
    if (model != nullptr && entries != nullptr && votes != nullptr) {
        ShapeMatcher m(model, lineAngle, votes, threshold);
        for (int32_t i = 0; i < count; ++i)
            if (entries[i].pOuter != nullptr && !m.Entry(entries[i], maxHoles, minPoints)) break;
        if (m.OutOfMemory()) result = -4001;
    }
    gx_FreeOwnerRet(GX_POOL_AO, GX_SUCCESS, GX_KEY(AOMatchShapeTemplates));
    return result;
}

// Handles just the log entries between iConsumed and iLogCount, so repeated calls do not count a
// match twice.
void AOApplyShapeVotes(AOShapeClass* model, int32_t* votes) {
    int32_t strong[16];
    int32_t nStrong = 0;
    auto isStrong = [&](int32_t a) { return std::find(strong, strong + nStrong, a) != strong + nStrong; };
    auto take = [&](AOShapeClass& k) {
        for (int32_t i = k.iConsumed; i < k.iLogCount; ++i) {
            const int32_t a = k.aiAngles[i];
            votes[a] += kVote;
            // From zero, four matches give 60, which is not enough; the fifth gives 75 and makes
            // the angle strong. The list is local to this call, so an angle needs a new match here
            // to enter it, even if its votes were already high.
            if (votes[a] > kOrdinary && !isStrong(a) && nStrong < 16) strong[nStrong++] = a;
        }
        k.iConsumed = k.iLogCount;
    };
    // These classes must come before Latin, because they build the strong list against which Latin
    // is checked.
    for (const int32_t cls : {kAOHan, kAOKana, kAOHangul, kAODigit}) take(model[cls]);
    AOShapeClass& latin = model[kAOLatin];
    if (latin.iConsumed >= latin.iLogCount) return;
    // With no strong angle to confirm, Latin matches count in their own right.
    if (nStrong == 0) {
        take(latin);
        return;
    }
    for (int32_t i = latin.iConsumed; i < latin.iLogCount; ++i)
        if (isStrong(latin.aiAngles[i])) votes[latin.aiAngles[i]] += kVote;
    // Latin matches that confirmed nothing are consumed as well, so they cannot vote in a later
    // call.
    latin.iConsumed = latin.iLogCount;
}

int AOAnalyzeShapes(double lineAngle, const AOShapeEntry* entries, int32_t count, int32_t* votes,
                    int32_t threshold) {
    const int32_t r =
        AOMatchShapeTemplates(AOShapeModel, entries, count, 10, lineAngle, 32, votes, threshold);
    // Leaves before voting, so matches logged before the failure stay unconsumed.
    if (r != 0) return gx_FreeOwnerRet(GX_POOL_AO, r, GX_KEY(AOAnalyzeShapes));
    if (threshold == kOrdinary) AOApplyShapeVotes(AOShapeModel, votes);
    return gx_FreeOwnerRet(GX_POOL_AO, GX_SUCCESS, GX_KEY(AOAnalyzeShapes));
}

// Both counters must be reset together: an iConsumed left above iLogCount would hide new matches
// from voting. A log left full would end ordinary matching as soon as its class is reached.
void AOClearShapeHits() {
    for (AOShapeClass& k : AOShapeModel) {
        k.iLogCount = k.iConsumed = 0;
        std::memset(k.aiCodePoints, 0, sizeof k.aiCodePoints);
        std::memset(k.aszLabels, 0, sizeof k.aszLabels);
        std::memset(k.aiAngles, 0, sizeof k.aiAngles);
    }
}
