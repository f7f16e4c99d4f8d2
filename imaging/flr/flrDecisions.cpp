/*
 * Decides, piece by piece, whether the segments of a found line are removed, kept because their
 * direction is not selected, or marked short, and tests whether crossing lines stand at a line's
 * ends. Segments sit in a work list and are also linked to neighbours along the axis; flags and
 * chainState on them carry decisions from one step to the next, so list order affects the result.
 * Mode 2 judges a segment by its neighbours or by bands across its ends, other modes by chains of
 * touching pieces. A band must be initialised, placed and built, in that order, before its reach
 * is measured.
 */
#include "flr/flrDecisions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/Memory.h"
#include "flr/flrCandidates.h"
#include "framework/gxGeometry.h"
#include "framework/gxPools.h"

namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// Chain states.
constexpr int32_t kStateLong = 2;
// Spread hands a decision to segments in this state. Long and passed segments are stepped over,
// and a chain end stops the walk.
constexpr int32_t kStateChained = 16;
constexpr int32_t kStatePassed = 32;
constexpr int32_t kStateChainEnd = 64;

struct Context {
    const FLR_PARAMS* p;
    const FLR_OPTIONS* options;
    // True when the options ask for lines of the orientation being handled; otherwise accepted
    // segments end up as not selected instead of removed.
    bool selected;
};

// Angles are in thousandths of a degree, so 360000 is a full turn and edges at 1500 and 2100
// differ by 600, or 0.6 degrees.
int32_t EdgeDiff(const FLR_SEGMENT* s) {
    return std::abs(s->firstAngle - s->lastAngle) % 360000;
}

int32_t MeanAngle(const FLR_SEGMENT* s) {
    return static_cast<int32_t>((int64_t{s->firstAngle} + s->lastAngle) / 2);
}

// Minimum length and 8 mm projected at the segment's angle.
int32_t MinLength(const Context& c, const FLR_SEGMENT* s) {
    // A negative minimum length switches the limit off: -1 lies below any real length, so the
    // later "longer than minimum" tests pass.
    return c.options->minLength < 0 ? -1 : flr_ProjectedLength(c.options->minLength, MeanAngle(s));
}

int32_t Len8(const Context& c, const FLR_SEGMENT* s) {
    return flr_ProjectedLength(c.p->iLen8mm, MeanAngle(s));
}

// Both edge fits must reach the quality, and the upper mean may exceed the lower by at most 3: 6
// against 3 passes, 7 against 3 fails.
bool GoodEdges(const FLR_SEGMENT* s, int32_t quality) {
    return s->firstQuality >= quality && s->lastQuality >= quality && s->upperMean <= s->lowerMean + 3;
}

bool WithinMm(const FLR_PARAMS* p, const FLR_SEGMENT* a, const FLR_SEGMENT* b) {
    const int32_t mm = p->iLen1mmB;
    return std::abs(a->upperMean - b->upperMean) < mm && std::abs(a->lowerMean - b->lowerMean) < mm &&
           std::abs(a->mean - b->mean) < mm;
}

// Arguments must be in axis order. Overlap counts as touching, and so does direct adjacency: an
// end at 9 touches a start at 10 but not one at 11.
bool Touches(const FLR_SEGMENT* earlier, const FLR_SEGMENT* later) {
    return earlier->end >= later->start - 1;
}

// Walks both ways from s until a chain end or the end of the links, adding the flag to chained
// segments. s itself is left out, so callers set its decision separately.
void Spread(FLR_SEGMENT* s, uint16_t flag) {
    for (FLR_SEGMENT* n = s->prev; n != nullptr && n->chainState != kStateChainEnd; n = n->prev)
        if (n->chainState == kStateChained) n->flags |= flag;
    for (FLR_SEGMENT* n = s->next; n != nullptr && n->chainState != kStateChainEnd; n = n->next)
        if (n->chainState == kStateChained) n->flags |= flag;
}

// Replaces every flag except the visited one, so provisional and short marks vanish, and so do
// measured properties such as steadiness. Test those before calling this.
void SetDecision(FLR_SEGMENT* s, uint16_t flag) {
    s->flags = static_cast<uint16_t>((s->flags & kFlrSegVisited) | flag);
}

// A short segment's chain of touching neighbours of its class and thickness: its extent E.
int32_t ChainExtent(const Context& c, FLR_SEGMENT* s, bool* connected) {
    // Gaps are measured from the last piece that grew the chain, not from the last one looked at,
    // so rejected pieces in between use up the allowance.
    const int32_t gap = c.p->iLen3p2mm;
    *connected = false;
    // A decided neighbour of matching class and thickness extends the chain whatever its angles
    // and sets connected; an undecided one must also have nearly parallel edges.
    auto grows = [&](FLR_SEGMENT* n) {
        if (n->cls != s->cls || !WithinMm(c.p, n, s)) return false;
        if ((n->flags & kFlrSegDecided) != 0) {
            *connected = true;
            return true;
        }
        return EdgeDiff(n) < c.p->iAngle3600;
    };
    int32_t d = s->start;
    bool back = false;
    const FLR_SEGMENT* last = s;
    for (FLR_SEGMENT* n = s->prev; n != nullptr && n->inUse == 1 && Touches(n, last) && d - n->end < gap;
         last = n, n = n->prev) {
        if (grows(n)) {
            d = n->start;
            back = true;
        }
    }
    int32_t g = s->end;
    bool forward = false;
    last = s;
    for (FLR_SEGMENT* n = s->next; n != nullptr && n->inUse == 1 && Touches(last, n) && n->start - g < gap;
         last = n, n = n->next) {
        if (grows(n)) {
            g = n->end;
            forward = true;
        }
    }
    // Ends are inclusive, hence the added 1: s at 100..119 with accepted pieces 80..99 and
    // 120..139 gives 139 - 80 + 1 = 60.
    if (back && forward) return g - d + 1;
    if (back) return s->end + 1 - d;
    if (forward) return g + 1 - s->start;
    return s->length;
}

// The thickness limit is one-sided: n may be thinner than s by any amount, but each of its means
// must stay less than 1 mm above that of s.
bool Absorbable(const Context& c, const FLR_SEGMENT* n, const FLR_SEGMENT* s) {
    // A piece too short for an edge fit (no angles) is judged by its thickness alone: the stretches of a rule
    // between letters that cross it are such pieces.
    const bool fitted = n->firstAngle != kFlrNoAngle || n->lastAngle != kFlrNoAngle;
    if (fitted ? !GoodEdges(n, c.p->iPercent86) : n->upperMean > n->lowerMean + 3) return false;
    if ((n->flags & kFlrSegSteady) == 0) return false;
    const int32_t mm = c.p->iLen1mmB;
    return n->upperMean < s->upperMean + mm && n->lowerMean < s->lowerMean + mm && n->mean < s->mean + mm;
}

// True when n's mean is below twice the upper mean of s: with an upper mean of 6, 11 passes and 12
// does not.
bool Thin(const FLR_SEGMENT* n, const FLR_SEGMENT* s) {
    return 10 * int64_t{n->mean} < 20 * int64_t{s->upperMean};
}

// Absorbs the neighbours on one side; returns the chain's far coordinate on that side.
int32_t Absorb(const Context& c, FLR_SEGMENT* s, bool backwards) {
    const int32_t gap = c.p->iLen3p2mm;
    const int32_t shortLen = c.p->iShortLine;
    auto step = [backwards](FLR_SEGMENT* n) { return backwards ? n->prev : n->next; };
    // edge is the far end of what was really absorbed and is the result; anchor is where the next
    // gap is measured from and may run ahead of edge.
    int32_t edge = backwards ? s->start : s->end;
    int32_t anchor = edge;
    bool bridged = false;
    FLR_SEGMENT* first = step(s);
    // Going forwards, a visited neighbour ends the walk at once. Going backwards, visited pieces
    // are passed over instead, further down.
    if (!backwards && first != nullptr && (first->flags & kFlrSegVisited) != 0) return edge;
    const FLR_SEGMENT* last = s;
    FLR_SEGMENT* n = first;
    for (; n != nullptr && n->inUse == 1 && (backwards ? Touches(n, last) : Touches(last, n));
         last = n, n = step(n)) {
        if (!backwards && (n->flags & kFlrSegVisited) != 0) return edge;
        if ((n->flags & kFlrSegVisited) != 0 || n->cls != s->cls) {
            // Overwriting the state keeps Spread from giving this piece the chain's decision,
            // while the walk goes on beyond it.
            n->chainState = kStatePassed;
            continue;
        }
        if (!Absorbable(c, n, s)) continue;
        const int32_t distance = backwards ? anchor - n->end : n->start - anchor;
        if (distance >= gap) return edge;
        // One short piece with uneven edges may be bridged per side. It moves anchor but not edge,
        // so it adds length only if a later piece is absorbed: with s ending at 100, a bridge at
        // 101..110 and a good piece at 111..130, edge goes from 100 to 130. The bridge itself
        // stays unmarked.
        if (!bridged && n->length < shortLen && EdgeDiff(n) >= c.p->iAngle3200) {
            bridged = true;
            anchor = backwards ? n->start : n->end;
            continue;
        }
        FLR_SEGMENT* beyond = step(n);
        // A piece that is not thin is taken only when the one beyond it is in use and not thin
        // either, so a lone thick spot does not extend the chain.
        if (Thin(n, s) || (beyond != nullptr && beyond->inUse == 1 && !Thin(beyond, s))) {
            edge = anchor = backwards ? n->start : n->end;
            n->chainState = kStateChained;
            // Marking it visited makes DecideWhole skip it later; its decision then comes through
            // Spread.
            n->flags |= kFlrSegVisited;
        }
    }
    // The walk ran out at a segment that is unused or does not touch, so that one becomes the
    // barrier at which Spread stops.
    if (n != nullptr) n->chainState = kStateChainEnd;
    return edge;
}

// Segments longer than 8 mm are judged on their own edges first; shorter ones must form a long
// enough chain. Either way the neighbours are then absorbed and the total extent settles the
// decision for the whole chain.
void DecideWhole(const Context& c, FLR_SEGMENT_WORK* work) {
    for (FLR_SEGMENT* s = work->cursor; s != nullptr; s = s->listNext) {
        if ((s->flags & kFlrSegVisited) != 0) continue;
        // Set before the tests, so a segment that fails one stays visited but undecided and no
        // later chain absorbs it.
        s->flags |= kFlrSegVisited;
        const int32_t g = MinLength(c, s);
        const int32_t h = Len8(c, s);
        bool provisional = false;
        if (s->length > h) {
            if (!GoodEdges(s, c.p->iPercent86)) continue;
        } else {
            // Straight edges are asked of the piece's fits below, not of a 2 mm stretch: a rule through a
            // line of text may have no bare piece that long.
            if ((s->flags & kFlrSegSteady) == 0) continue;
            if (EdgeDiff(s) >= c.p->iAngle3600 || !GoodEdges(s, c.p->iPercent86)) continue;
            bool connected = false;
            const int32_t e = ChainExtent(c, s, &connected);
            // The chain must also be long for its thickness: if iPercent80 holds 80 and the mean
            // is 5, 10 * e has to exceed 400, so e must be at least 41.
            if (e <= c.p->iShortLine || 10 * int64_t{e} <= int64_t{c.p->iPercent80} * s->mean) continue;
            // Touching an already decided piece settles the matter at once, without absorbing
            // neighbours or spreading.
            if (connected) {
                s->flags |= !c.selected ? kFlrSegNotSelected : e > g ? kFlrSegRemove : kFlrSegShort;
                continue;
            }
            provisional = true;
        }
        // This affects the long segments, since short ones were already tested for steadiness
        // above.
        if ((s->flags & kFlrSegSteady) == 0) continue;
        if (provisional) {
            s->flags |= c.selected ? kFlrSegProvisional : kFlrSegProvisionalKept;
            s->chainState = kStateChained;
        } else if (!c.selected) {
            s->flags |= kFlrSegNotSelected;
            s->chainState = kStateChained;
        } else if (s->length > g) {
            s->flags |= kFlrSegRemove;
            s->chainState = kStateLong;
        } else {
            s->flags |= kFlrSegShort;
            s->chainState = kStateChained;
        }
        FLR_SEGMENT* before = s->prev;
        int32_t chainStart = s->start;
        // The backward side is absorbed first. If the previous segment does not touch, it is made
        // the chain end here, so that Spread cannot run past it.
        if (before != nullptr && before->inUse == 1 && Touches(before, s)) {
            chainStart = Absorb(c, s, true);
        } else if (before != nullptr) {
            before->chainState = kStateChainEnd;
        }
        const int32_t chainEnd = Absorb(c, s, false);
        const int32_t e = chainEnd - chainStart + 1;
        if ((s->flags & kFlrSegProvisional) != 0) {
            // With g at 150 and h at 90, a chain of 160 is removed, one of 120 is marked short,
            // and one of 70 loses its provisional mark and stays undecided.
            if (e >= std::max(g, h)) {
                SetDecision(s, kFlrSegRemove);
                Spread(s, kFlrSegRemove);
            } else if (e >= h) {
                SetDecision(s, kFlrSegShort);
                Spread(s, kFlrSegShort);
            } else {
                s->flags &= uint16_t(~kFlrSegProvisional);
            }
        } else if ((s->flags & kFlrSegProvisionalKept) != 0) {
            if (e >= g) {
                SetDecision(s, kFlrSegNotSelected);
                Spread(s, kFlrSegNotSelected);
            }
        } else if ((s->flags & kFlrSegRemove) != 0) {
            Spread(s, kFlrSegRemove);
        } else if ((s->flags & kFlrSegNotSelected) != 0) {
            Spread(s, kFlrSegNotSelected);
        } else if ((s->flags & kFlrSegShort) != 0) {
            // A segment too short alone is still removed when its chain reaches the minimum: with
            // g at 100, a piece of 70 in a chain of 100 changes from short to remove, along with
            // its chained neighbours.
            if (e < g) {
                Spread(s, kFlrSegShort);
            } else {
                SetDecision(s, kFlrSegRemove);
                Spread(s, kFlrSegRemove);
            }
        }
    }
}

// Bands across a line's two ends: anchors at (along, across) of the line, the line's angle turned by 90
// degrees.
void PlaceBands(FLR_BAND* band1, FLR_BAND* band2, int orientation, int32_t along1, int32_t across1,
                int32_t along2, int32_t across2, int32_t angle) {
    const bool horizontal = orientation == 1;
    band1->anchorX = horizontal ? along1 : across1;
    band1->anchorY = horizontal ? across1 : along1;
    band2->anchorX = horizontal ? along2 : across2;
    band2->anchorY = horizontal ? across2 : along2;
    band1->direction = band2->direction = horizontal ? 2 : 1;
    // Near-horizontal lines give near-vertical bands and the reverse, kept within 0 to 180
    // degrees: 2000 becomes 92000 and 178000 becomes 88000. Angles outside the listed ranges are
    // left unchanged.
    if (horizontal) {
        if (angle < 45001) {
            angle += 90000;
        } else if (angle >= 135001 && angle <= 179999) {
            angle -= 90000;
        }
    } else if (angle >= 45000 && angle <= 89999) {
        angle += 90000;
    } else if (angle >= 90000 && angle < 145000) {
        angle -= 90000;
    }
    band1->angle = band2->angle = angle;
    // flr_BuildBand refuses a band that is not marked valid.
    band1->valid = band2->valid = 1;
}

// Mode 2: a segment framed by lines already found or crossed by lines at both ends.
int DecidePartial(const GX_IMAGE* image, const Context& c, FLR_SEGMENT_WORK* work, int orientation,
                  FLR_BAND* band1, FLR_BAND* band2) {
    const int32_t gap = c.p->iLen3p2mm;
    const int32_t mm = c.p->iLen1mmB;
    // One array holds two tables of work->length entries: first stroke positions, then last ones,
    // both indexed by the axis position minus axisStart.
    const int32_t* firsts = work->firstLast;
    const int32_t* lasts = work->firstLast + work->length;
    for (FLR_SEGMENT* s = work->cursor; s != nullptr; s = s->listNext) {
        if ((s->flags & kFlrSegVisited) != 0) continue;
        s->flags |= kFlrSegVisited;
        const uint16_t need = kFlrSegStraight | kFlrSegSteady | kFlrSegEndsTouch;
        // All three properties are required together, as well as nearly parallel edges; a segment
        // that fails stays visited and undecided.
        if ((s->flags & need) != need || EdgeDiff(s) >= c.p->iAngle3600) continue;
        const int32_t g = MinLength(c, s);
        auto decide = [&]() {
            s->flags |= !c.selected ? kFlrSegNotSelected : g < s->length ? kFlrSegRemove : kFlrSegShort;
        };
        auto lineLike = [&](const FLR_SEGMENT* n) {
            return n != nullptr && n->inUse == 1 &&
                   ((n->flags & kFlrSegRemove) != 0 || EdgeDiff(n) < c.p->iAngle3600);
        };
        // s needs good edges and may not be thicker than its neighbour by 1 mm or more; being
        // thinner does not matter.
        auto framedBy = [&](const FLR_SEGMENT* n) {
            return GoodEdges(s, c.p->iPercent90) && s->upperMean < n->upperMean + mm &&
                   s->lowerMean < n->lowerMean + mm && s->mean < n->mean + mm;
        };
        const FLR_SEGMENT* before = lineLike(s->prev) && s->start - s->prev->end < gap ? s->prev : nullptr;
        const FLR_SEGMENT* after = lineLike(s->next) && s->next->start - s->end < gap ? s->next : nullptr;
        // Once a line-like neighbour lies within the gap, it alone settles the case. The test for
        // crossing lines is not tried, even if the neighbour's thickness does not fit.
        if (before != nullptr || after != nullptr) {
            if (before != nullptr && framedBy(before)) decide();
            if ((s->flags & kFlrSegRemove) == 0 && after != nullptr && framedBy(after)) decide();
            continue;
        }
        const int32_t k0 = s->start - work->axisStart;
        const int32_t k1 = s->end - work->axisStart;
        const int32_t mid0 = (firsts[k0] + lasts[k0]) / 2;
        const int32_t mid1 = (firsts[k1] + lasts[k1]) / 2;
        // The anchors lie half a thickness inside the segment, on the middle of the stroke at its
        // end positions: for 200..300 with a mean of 6 they are at 203 and 297.
        PlaceBands(band1, band2, orientation, s->start + s->mean / 2, mid0, s->end - s->mean / 2, mid1,
                   work->angle);
        int status = GX_SUCCESS;
        // Mask 111 has the bits of kFlrObject, kFlrLineKept and kFlrLineRemoved, but not those of
        // kFlrKept or kFlrWhite.
        if (flr_HasCrossLinesAtEnds(image, c.p, s->mean, band1, band2, 111, &status) == 1) decide();
        if (status != GX_SUCCESS) return status;
    }
    return GX_SUCCESS;
}

}  // namespace

// Clears the interval pointer and capacity too, so call it before the first build, not between
// builds that should reuse the buffer.
void flr_InitBand(FLR_BAND* band, uint64_t owner, int32_t mode) {
    *band = FLR_BAND{};
    band->owner = owner;
    // Selects the allocator in flr_BuildBand: the pool, charged to the owner, for GX_MODE_POOL,
    // and plain memory otherwise.
    band->mode = mode;
    band->valid = 1;
}

int flr_DecideSegments(const GX_IMAGE* image, FLR_SEGMENT_WORK* work, const FLR_PARAMS* p,
                       const FLR_OPTIONS* options, int orientation, FLR_BAND* band1, FLR_BAND* band2) {
    const Context c{p, options,
                    (options->lineKinds & (orientation == 1 ? kFlrKindHorizontal : kFlrKindVertical)) != 0};
    // The bands are used in mode 2 alone. Both paths start at work->cursor, so segments ahead of
    // it in the list get no decision of their own.
    if (work->mode == 2) return DecidePartial(image, c, work, orientation, band1, band2);
    DecideWhole(c, work);
    return GX_SUCCESS;
}

// Withdraws removal from the whole line when the decided pieces cover too little of it. For an
// axis of 0..299 they must total at least 150, begin at 99 or before and end at 199 or after. With
// no decided piece the test fails, but there is nothing to clear.
int flr_CheckLineCoverage(FLR_SEGMENT_WORK* work) {
    int32_t s = INT32_MAX, e = INT32_MIN;
    int64_t total = 0;
    for (const FLR_SEGMENT* n = work->a.head; n != nullptr; n = n->listNext) {
        if ((n->flags & kFlrSegDecided) == 0) continue;
        s = std::min(s, n->start);
        e = std::max(e, n->end);
        total += n->length;
    }
    const int64_t a = work->axisStart, b = work->axisEnd;
    if (total >= (b + 1 - a) / 2 && s <= (b + 2 * a) / 3 && e >= (a + 2 * b) / 3) return GX_SUCCESS;
    for (FLR_SEGMENT* n = work->a.head; n != nullptr; n = n->listNext)
        if ((n->flags & kFlrSegDecided) != 0) n->flags &= uint16_t(~kFlrSegRemove);
    return GX_SUCCESS;
}

// Fills one across-interval per step along the band's main axis, following the slanted centre line
// out from the anchor both ways, and cuts the band short where that line leaves the image.
int flr_BuildBand(const GX_IMAGE* image, int32_t lengthBefore, int32_t lengthAfter, FLR_BAND* band,
                  int32_t halfWidth) {
    if (band->valid != 1) return GX_ERR_UNSUITABLE;
    band->built = 1;
    band->angle %= 180000;
    // The remainder keeps its sign in C++, so -10000 has to be lifted to 170000 for the range
    // tests below.
    if (band->angle < 0) band->angle += 180000;
    const double theta = band->angle / 1000.0 * kDegToRad;
    const bool alongX = band->direction == 1;
    const int32_t x = band->anchorX, y = band->anchorY;
    const int32_t along = alongX ? x : y;
    const int32_t alongSize = alongX ? image->width : image->height;
    const int32_t acrossSize = alongX ? image->height : image->width;
    const double f = alongX ? std::cos(theta) : std::sin(theta);
    int32_t before = std::min(along, std::abs(static_cast<int32_t>(lengthBefore * f)));
    int32_t after = std::abs(static_cast<int32_t>(lengthAfter * f));
    if (along + after >= alongSize) after = alongSize - along - 1;
    before = std::max(before, 0);
    after = std::max(after, 0);
    // Sideways drift per step in hundred-thousandths of a pixel, so the walk needs integers only.
    // At 92000 with direction 2 it is 3489; starting from 50000 for rounding, the sum passes 99999
    // at step 15, and the centre shifts by one pixel.
    const int32_t stepSize =
        std::abs(static_cast<int32_t>((alongX ? std::sin(theta) : std::cos(theta)) * 100000));
    // Sign of the sideways shift when moving forwards along the axis; the backward walk subtracts
    // it.
    const int32_t sense = alongX ? (band->angle < 45001 ? 1 : -1) : (band->angle < 90001 ? 1 : -1);
    const int64_t need = int64_t{before} + after + 1;
    // capacity counts bytes, not intervals. A buffer that is already large enough is used again.
    if (int64_t{band->capacity} < need * int64_t(sizeof(FLR_INTERVAL))) {
        const uint64_t bytes = uint64_t(need) * sizeof(FLR_INTERVAL);
        void* fresh = band->mode == GX_MODE_POOL
                          ? GX_ALLOC(GX_POOL_FLR, nullptr, uint32_t(bytes), kAllocZeroFill, band->owner)
                          : AllocateMemory(nullptr, bytes, kAllocZeroFill);
        if (fresh == nullptr) return GX_ERR_MEMORY;
        band->intervals = static_cast<FLR_INTERVAL*>(fresh);
        band->capacity = static_cast<int32_t>(bytes);
    }
    const int32_t across0 = alongX ? y : x;
    auto interval = [&](int32_t across) {
        return FLR_INTERVAL{std::max(across - halfWidth, 0), std::min(across + halfWidth, acrossSize - 1)};
    };
    FLR_INTERVAL* t = band->intervals;
    // The anchor first goes to index before, leaving room below it for the backward walk, which
    // fills downwards.
    t[before] = interval(across0);
    int32_t lowest = before;
    int32_t across = across0;
    int32_t acc = 50000;
    for (int32_t k = 1; k <= before - 1; ++k) {
        acc += stepSize;
        if (acc > 99999) {
            acc -= 100000;
            across -= sense;
            if (across < 0 || across >= acrossSize) break;
        }
        t[before - k] = interval(across);
        lowest = before - k;
    }
    // Closes the unused room at the front so that index 0 is the first filled interval. With
    // before at 40 and the last fill at step 24, lowest is 16, the anchor moves to index 24 and
    // firstAlong is along - 24. Copying upwards is sound because each target lies at or below its
    // source.
    const int32_t shift = lowest;
    for (int32_t k = lowest; k <= before; ++k) t[k - shift] = t[k];
    band->anchorIndex = before - shift;
    band->firstAlong = along - (before - lowest);
    int32_t last = band->anchorIndex;
    // The forward walk restarts from the anchor with the same rounding start, so both halves
    // mirror each other.
    across = across0;
    acc = 50000;
    for (int32_t k = 1; k <= after - 1; ++k) {
        acc += stepSize;
        if (acc > 99999) {
            acc -= 100000;
            across += sense;
            if (across < 0 || across >= acrossSize) break;
        }
        t[band->anchorIndex + k] = interval(across);
        last = band->anchorIndex + k;
    }
    band->lastIndex = last;
    band->lastAlong = along + (last - band->anchorIndex);
    return GX_SUCCESS;
}

// Counts the unbroken run of intervals around the anchor that hold a masked pixel. The anchor's
// own interval counts untested, and one empty interval ends that side. Pixels equal to kFlrInk are
// 0 and match no mask.
int flr_BandReach(const GX_IMAGE* image, const FLR_PARAMS* p, const FLR_BAND* band, uint8_t mask) {
    if (band->intervals == nullptr) return 0;
    const bool alongX = band->direction == 1;
    auto marked = [&](int32_t index) {
        const FLR_INTERVAL& iv = band->intervals[index];
        const int32_t along = band->firstAlong + index;
        for (int32_t a = iv.lo; a <= iv.hi; ++a) {
            const int32_t px = alongX ? along : a;
            const int32_t py = alongX ? a : along;
            if (px < 0 || py < 0 || px >= image->width || py >= image->height) continue;
            if ((image->pixels[size_t(py) * image->bytesPerLine + px] & mask) != 0) return true;
        }
        return false;
    };
    int32_t lo = band->anchorIndex;
    while (lo - 1 >= 0 && marked(lo - 1)) --lo;
    int32_t hi = band->anchorIndex;
    while (hi + 1 <= band->lastIndex && marked(hi + 1)) ++hi;
    return hi - lo + 1 >= p->iShortLine ? 1 : 0;
}

// Both bands must build and reach; the first failure returns 0 without trying the other. Only a
// memory error goes into status, so any other failure simply reads as "not crossed".
int flr_HasCrossLinesAtEnds(const GX_IMAGE* image, const FLR_PARAMS* p, int32_t halfWidth, FLR_BAND* band1,
                            FLR_BAND* band2, uint8_t mask, int* status) {
    *status = GX_SUCCESS;
    for (FLR_BAND* band : {band1, band2}) {
        const int built = flr_BuildBand(image, p->iLen8mm, p->iLen8mm, band, halfWidth);
        if (built == GX_ERR_MEMORY) *status = built;
        if (built != GX_SUCCESS || flr_BandReach(image, p, band, mask) != 1) return 0;
    }
    return 1;
}

int flr_ObjectEndsCrossed(const GX_IMAGE* image, FLR_OBJECT* o, const FLR_SEGMENT_WORK* work,
                          const FLR_PARAMS* p, uint8_t lineValue, FLR_BAND* band1, FLR_BAND* band2,
                          int orientation, int* status) {
    *status = GX_SUCCESS;
    if (orientation != 1 && orientation != 2) return 0;
    const bool horizontal = orientation == 1;
    const GX_BUF* copy = horizontal ? &o->filtVer : &o->filtHor;
    FLR_CANDIDATE_MAP* map = horizontal ? &o->mapVer : &o->mapHor;
    int found = GX_SUCCESS;
    const int32_t top = gx_BufMax(copy, &found);
    if (found != GX_SUCCESS) return 0;
    // Keeps the positions above nine tenths of the peak, widened by one on each side: for a peak
    // of 50 the count must exceed 45.
    const int marked = flr_MarkCandidates(copy, map, top * 9 / 10, 1, 1);
    if (marked == GX_ERR_MEMORY) *status = marked;
    if (marked != GX_SUCCESS) return 0;
    int32_t c = 0, d = 0;
    // The working copy and its bitmap stand in for the projection of that kind.
    FLR_OBJECT view = *o;
    if (horizontal) {
        view.projVer = *copy;
    } else {
        view.projHor = *copy;
    }
    // Finds the first run, c to d, which serves as the line's position range across its direction;
    // c below zero means there is none.
    flr_NextCandidateRun(&view, 0, &c, &d, horizontal ? 2 : 1);
    if (c < 0) return 0;
    // About half the run's thickness, used to set the bands in from the object's ends: c = 10 and
    // d = 16 give 2.
    const int32_t e = (d - c - 1) / 2;
    auto pixel = [image](int32_t x, int32_t y) { return image->pixels[size_t(y) * image->bytesPerLine + x]; };
    // Middle of the first stroke of the line value met along the column (row) at `at`.
    auto middle = [&](int32_t at) {
        const int32_t size = horizontal ? image->height : image->width;
        int32_t k = 0;
        while (k < size && (horizontal ? pixel(at, k) : pixel(k, at)) != lineValue) ++k;
        // No stroke of this value gives 0, the image border, which is then used as the anchor's
        // across position.
        if (k >= size) return 0;
        int32_t last = k;
        while (last + 1 < size && (horizontal ? pixel(at, last + 1) : pixel(last + 1, at)) == lineValue)
            ++last;
        // A stroke that runs to the image border yields its start rather than its middle;
        // otherwise rows 40..45 give 42.
        if (last + 1 >= size) return k;
        return (k + last) / 2;
    };
    int32_t a1 = horizontal ? o->left + e : o->top + e;
    // If the inset position falls outside the image, the object's own edge is used, because
    // middle() reads pixels there without a bounds check on at.
    if (a1 >= (horizontal ? image->width : image->height)) a1 = horizontal ? o->left : o->top;
    int32_t a2 = horizontal ? o->right - e : o->bottom - e;
    if (a2 < 0) a2 = horizontal ? o->right : o->bottom;
    PlaceBands(band1, band2, orientation, a1, middle(a1), a2, middle(a2), work->angle);
    return flr_HasCrossLinesAtEnds(image, p, d - c + 1, band1, band2, 111, status);
}
