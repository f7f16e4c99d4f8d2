/*
 * Counts pixels along slanted lines into two perpendicular profiles, and copies a rectangle
 * sheared so that lines at a given angle become upright or level. Both jobs reduce the angle to a
 * half turn, class it as near-vertical or near-horizontal, and take one whole-pixel offset per row
 * or column from StepOffsets. The room those offsets need must be known before the bins or the
 * target can be sized, so StepRoom's result comes first, then the arrays, then the pixel loop.
 * Project and Profile serve both projection functions, which differ in how they obtain arrays and
 * which pixels they count; ShearRows serves both copies.
 */
#include "framework/gxSlant.h"

#include <cmath>
#include <cstring>

#include "core/ImageUtil.h"
#include "core/Memory.h"
#include "framework/gxPools.h"
#include "framework/gxSupport.h"

namespace {

// Angles are in thousandths of a degree. A line turned by 180 degrees is the same line, so this is
// the period of all angles here.
constexpr int32_t kHalfTurn = 180000;
constexpr int32_t kQuarterTurn = 90000;

// Expects a normalized angle. The range includes 45000 and excludes 135000, so exactly one of two
// perpendicular directions is near-vertical, and in both classes the drift stays within about one
// pixel per step.
bool NearVertical(int32_t angle) {
    return angle >= 45000 && angle < 135000;
}

// The two axis directions are caught by exact comparison and skip the tangent, which has no finite
// value at 90 degrees.
bool ZeroDrift(bool nearVertical, int32_t angle) {
    return (nearVertical && angle == kQuarterTurn) || (!nearVertical && angle == 0);
}

// The extra room e that a stepping over n steps along the angle needs.
int32_t StepRoom(bool nearVertical, int32_t angle, int32_t n) {
    if (ZeroDrift(nearVertical, angle)) return 0;
    const double tangent = TanDeg(angle / 1000.0);
    const double drift = nearVertical ? n / tangent : n * tangent;
    // Rounds the size of the drift to the nearest pixel, whatever its sign: 2.6 and -2.6 both give
    // 3.
    return static_cast<int32_t>(drift < 0 ? 0.5 - drift : drift + 0.5);
}

// Whole-pixel offsets of `n` steps along the angle: drift along x per row (near-vertical) or along y per
// column (near-horizontal), in steps of 1/100000 pixel rounded half up. Returns the extra room e.
int32_t StepOffsets(bool nearVertical, int32_t angle, int32_t n, int32_t* offsets) {
    const int32_t room = StepRoom(nearVertical, angle, n);
    if (ZeroDrift(nearVertical, angle)) {
        for (int32_t i = 0; i < n; ++i) offsets[i] = 0;
        return 0;
    }
    const double tangent = TanDeg(angle / 1000.0);
    // With y growing downwards, a positive slope moves the line right (or down) at each step, so
    // its offsets must fall from room to 0; a negative slope needs offsets that rise from 0.
    // Either way, pixels on one line end in the same column or row.
    const bool up = (nearVertical ? 1 / tangent : tangent) < 0;
    const double slope = std::fabs(nearVertical ? 1 / tangent : tangent);
    // The slope is at most about 1, so inc does not exceed 100000 and a single carry per step
    // keeps the fraction a below 100000.
    const auto inc = static_cast<int64_t>(100000 * slope);
    int64_t a = 0, c = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0) {
            a += inc;
            if (a > 99999) {
                a -= 100000;
                ++c;
            }
        }
        // With inc 50000 and n = 4, the fraction a runs 0, 50000, 0, 50000 and c runs 0, 0, 1, 1,
        // so q is 0, 1, 1, 2. Room is 2, giving offsets 0, 1, 1, 2 for a negative slope and 2, 1,
        // 1, 0 for a positive one.
        int64_t q = a > 49999 ? c + 1 : c;
        // Callers size their bins and targets by room, so an offset above it would write past the
        // end.
        if (q > room) q = room;
        offsets[i] = static_cast<int32_t>(up ? q : room - q);
    }
    return room;
}

bool ValidRect(const GX_IMAGE* image, const GX_REGION* rect) {
    return image != nullptr && image->pixels != nullptr && rect != nullptr && rect->left >= 0 &&
           rect->top >= 0 && rect->left <= rect->right && rect->top <= rect->bottom &&
           rect->right < image->width && rect->bottom < image->height;
}

// Grows a buffer of int32 entries in the pool, clears it whole and sets its count.
int PrepareCounts(int pool, GX_BUF* buffer, int64_t entries) {
    if (GrowBufferInPool(pool, buffer, uint64_t(entries) * 4, 0) != Growth::kOk) return GX_ERR_MEMORY;
    // Clears the full capacity, not just the requested entries, so a reused larger buffer keeps no
    // old counts behind the new ones.
    memset(buffer->cpBuf, 0, uint64_t(buffer->capacity));
    buffer->iDataNumber = static_cast<int32_t>(entries);
    return GX_SUCCESS;
}

int32_t* Ints(GX_BUF* buffer) {
    return static_cast<int32_t*>(buffer->cpBuf);
}

// Copies r rows of w pixels (`stride` apart) into the target of `targetWidth` bytes per row: each row
// shifted right by its offset (near-vertical) or each column shifted down by its offset.
void ShearRows(const uint8_t* origin, int64_t stride, int32_t w, int32_t r, bool vertical,
               const int32_t* offsets, uint8_t* out, int32_t targetWidth) {
    for (int32_t y = 0; y < r; ++y) {
        const uint8_t* row = origin + y * stride;
        if (vertical) {
            // Near-vertical rows move as a whole, so one memcpy is enough. The largest offset is
            // room, which puts the row's last byte at most on the last column of the target.
            memcpy(out + int64_t(y) * targetWidth + offsets[y], row, size_t(w));
        } else {
            // Here neighbouring pixels of a row may land in different target rows, so each is
            // placed on its own. Target pixels that receive nothing keep the fill value the caller
            // has already written.
            for (int32_t x = 0; x < w; ++x) out[int64_t(y + offsets[x]) * targetWidth + x] = row[x];
        }
    }
}

// One profile (part 0 along the near-vertical direction, one offset per row; part 1 along the
// near-horizontal one, one offset per column). `acquire(part, steps, bins, &offsets, &counts)` gives the
// cleared arrays or a status; each pixel that counts goes into its shifted bin.
template <typename Acquire, typename Counts>
int Profile(const GX_REGION* rect, int part, int32_t direction, Acquire acquire, Counts counts) {
    const bool nearVertical = part == 0;
    const int32_t w = rect->right - rect->left + 1, r = rect->bottom - rect->top + 1;
    const int32_t steps = nearVertical ? r : w;
    const int32_t room = StepRoom(nearVertical, direction, steps);
    int32_t* offset = nullptr;
    int32_t* bins = nullptr;
    // The bins span the rectangle's extent across the direction plus the room: 100 columns and 50
    // rows at 45 degrees give 50 steps and 150 bins.
    const int status = acquire(part, steps, int64_t(nearVertical ? w : r) + room, &offset, &bins);
    if (status != GX_SUCCESS) return status;
    StepOffsets(nearVertical, direction, steps, offset);
    for (int32_t y = 0; y < r; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // The predicate gets image coordinates, while the bins and offsets are indexed
            // relative to the rectangle's corner.
            if (!counts(rect->left + x, rect->top + y)) continue;
            ++bins[nearVertical ? x + offset[y] : y + offset[x]];
        }
    }
    return GX_SUCCESS;
}

// Both profiles that `which` asks for, along the angle and its perpendicular.
template <typename Acquire, typename Counts>
int Project(const GX_REGION* rect, int32_t angle, int which, Acquire acquire, Counts counts) {
    const int32_t a = gx_NormalizeAngle(angle);
    const int32_t other = gx_NormalizeAngle(a + kQuarterTurn);
    // For 30000 the perpendicular is 120000, so p is 120000 and q is 30000; for 150000 it wraps to
    // 60000, so p is 60000 and q is 150000. Part 0 therefore gets the near-vertical direction
    // whichever of the two was passed in.
    const int32_t p = NearVertical(a) ? a : other;
    const int32_t q = NearVertical(a) ? other : a;
    int status = GX_SUCCESS;
    if (which & 1) status = Profile(rect, 0, p, acquire, counts);
    // A failure in the first profile skips the second; a failure in the second leaves the first
    // one filled.
    if (status == GX_SUCCESS && (which & 2)) status = Profile(rect, 1, q, acquire, counts);
    return status;
}

}  // namespace

// The remainder takes the sign of the dividend in C++, so negative angles need the half turn
// added: -30000 becomes 150000. The result lies in 0 to 179999, which NearVertical and ZeroDrift
// rely on.
int32_t gx_NormalizeAngle(int32_t angle) {
    const int32_t rest = angle % kHalfTurn;
    return rest < 0 ? rest + kHalfTurn : rest;
}

int gx_SlantProjection(int pool, const GX_IMAGE* image, const GX_REGION* rect, int32_t angle, uint8_t mask,
                       int countMode, GX_BUF* horizontal, GX_BUF* horizontalShifts, GX_BUF* vertical,
                       GX_BUF* verticalShifts, int which) {
    const uint64_t self = GX_KEY(gx_SlantProjection);
    if (!ValidRect(image, rect)) return gx_FreeOwnerRet(pool, GX_ERR_ARGUMENT, self);
    auto acquire = [&](int part, int64_t steps, int64_t bins, int32_t** offsets, int32_t** counts) {
        GX_BUF* profile = part == 0 ? horizontal : vertical;
        GX_BUF* shifts = part == 0 ? horizontalShifts : verticalShifts;
        // Checked per part, so a caller that asks for one profile may leave the other pair of
        // buffers null.
        if (profile == nullptr || shifts == nullptr) return GX_ERR_ARGUMENT;
        int status = PrepareCounts(pool, shifts, steps);
        if (status == GX_SUCCESS) status = PrepareCounts(pool, profile, bins);
        *offsets = Ints(shifts);
        *counts = Ints(profile);
        return status;
    };
    auto counts = [&](int32_t x, int32_t y) {
        // Only the mask's bits decide: 0x30 under mask 0x0F gives 0, which mode 2 counts and mode
        // 1 does not. Other modes count nothing and leave the bins at zero.
        const uint8_t v = image->pixels[int64_t(y) * image->bytesPerLine + x] & mask;
        return countMode == 1 ? v != 0 : countMode == 2 && v == 0;
    };
    return gx_FreeOwnerRet(pool, Project(rect, angle, which, acquire, counts), self);
}

int gx_SlantProjectionBytes(int pool, const uint8_t* pixels, int32_t bytesPerLine, const GX_REGION* rect,
                            int32_t angle, uint8_t value, int countMode, const GX_ARRAYOUT outputs[4],
                            int which, uint64_t owner) {
    const uint64_t self = GX_KEY(gx_SlantProjectionBytes);
    // The image height is not a parameter, so the caller must guarantee that the pixels reach down
    // to rect->bottom.
    if (pixels == nullptr || rect == nullptr || outputs == nullptr || bytesPerLine <= rect->right ||
        rect->left < 0 || rect->top < 0 || rect->left > rect->right || rect->top > rect->bottom) {
        return GX_ERR_ARGUMENT;
    }
    // Outputs: 0 horizontal-axis profile, 1 its shifts, 2 vertical-axis profile, 3 its shifts.
    auto acquire = [&](int part, int64_t steps, int64_t bins, int32_t** offsets, int32_t** counts) {
        const GX_ARRAYOUT& profile = outputs[2 * part];
        const GX_ARRAYOUT& shifts = outputs[2 * part + 1];
        void* a = nullptr;
        void* b = nullptr;
        int status = PlainArray(pool, reinterpret_cast<void**>(shifts.slot), shifts.capacity, shifts.mode,
                                uint64_t(steps) * 4, owner, self, GX_ERR_BUFFER_SMALL, &a);
        if (status == GX_SUCCESS) {
            status = PlainArray(pool, reinterpret_cast<void**>(profile.slot), profile.capacity, profile.mode,
                                uint64_t(bins) * 4, owner, self, GX_ERR_BUFFER_SMALL, &b);
        }
        if (status != GX_SUCCESS) return status;
        // Clears only the bytes needed for this call; entries of a larger caller array beyond the
        // reported count keep their old content.
        memset(a, 0, uint64_t(steps) * 4);
        memset(b, 0, uint64_t(bins) * 4);
        if (shifts.count != nullptr) *shifts.count = static_cast<int32_t>(steps);
        if (profile.count != nullptr) *profile.count = static_cast<int32_t>(bins);
        *offsets = static_cast<int32_t*>(a);
        *counts = static_cast<int32_t*>(b);
        return GX_SUCCESS;
    };
    auto counts = [&](int32_t x, int32_t y) {
        const uint8_t v = pixels[int64_t(y) * bytesPerLine + x];
        // Compares the whole byte with the value, without the mask that gx_SlantProjection
        // applies.
        return countMode == 1 ? v == value : countMode == 2 && v != value;
    };
    return gx_FreeOwnerRet(pool, Project(rect, angle, which, acquire, counts), self);
}

int gx_ShearCopy(int pool, const GX_IMAGE* source, const GX_REGION* rect, int32_t angle, GX_IMAGE* target,
                 GX_BUF* shifts, uint8_t fill) {
    const uint64_t self = GX_KEY(gx_ShearCopy);
    if (target == nullptr) return GX_ERR_ARGUMENT;
    if (source == nullptr || source->bits != 8) return source == nullptr ? GX_ERR_ARGUMENT : GX_ERR_STATE;
    if (!ValidRect(source, rect)) return GX_ERR_ARGUMENT;
    const int32_t a = gx_NormalizeAngle(angle);
    const bool vertical = NearVertical(a);
    const int32_t w = rect->right - rect->left + 1, r = rect->bottom - rect->top + 1;
    const int32_t steps = vertical ? r : w;

    // Stands in for the offset table when the caller passes none; it carries this function's own
    // key, the one handed to gx_FreeOwnerRet at the exits.
    GX_BUF scratch{nullptr, 0, 0, self, GX_MODE_POOL};
    GX_BUF* table = shifts != nullptr ? shifts : &scratch;
    int status = GrowthStatus(GrowBuffer(pool, table, uint64_t(steps) * 4, kAllocZeroFill), GX_ERR_ARGUMENT);
    if (status != GX_SUCCESS) return gx_FreeOwnerRet(pool, status, self);
    table->iDataNumber = steps;
    int32_t* offsets = Ints(table);
    const int32_t room = StepOffsets(vertical, a, steps, offsets);

    const int32_t targetWidth = vertical ? w + room : w;
    const int32_t targetHeight = vertical ? r : r + room;
    uint64_t size = 0;
    if (!AreaBytes(targetWidth, targetHeight, &size)) return gx_FreeOwnerRet(pool, GX_ERR_MEMORY, self);
    status = GrowthStatus(GrowBuffer(pool, &target->storage, size, kAllocZeroFill), GX_ERR_ARGUMENT);
    if (status != GX_SUCCESS) return gx_FreeOwnerRet(pool, status, self);
    target->storage.iDataNumber = static_cast<int32_t>(size);
    auto* out = static_cast<uint8_t*>(target->storage.cpBuf);
    // The shear leaves uncovered corners, so the fill must come before the copy. It also precedes
    // any read of the source, so source pixels must not lie in the target's storage.
    memset(out, fill, size);
    target->pixels = out;
    target->width = targetWidth;
    target->height = targetHeight;
    // Target rows are packed without padding, matching the row length that ShearRows is given.
    target->bytesPerLine = targetWidth;
    target->bits = 8;
    target->xRes = source->xRes;
    target->yRes = source->yRes;

    const uint8_t* origin = source->pixels + int64_t(rect->top) * source->bytesPerLine + rect->left;
    ShearRows(origin, source->bytesPerLine, w, r, vertical, offsets, out, targetWidth);
    return gx_FreeOwnerRet(pool, GX_SUCCESS, self);
}

int gx_ShearCopyBytes(int pool, const uint8_t* pixels, int32_t width, int32_t height, int32_t angle,
                      uint8_t** target, int32_t* targetLength, int targetMode, int32_t* targetWidth,
                      int32_t* targetHeight, int32_t** shifts, int32_t* shiftCapacity, int shiftMode,
                      uint8_t fill, uint64_t owner) {
    const uint64_t self = GX_KEY(gx_ShearCopyBytes);
    // The shifts and target slots are not tested here but passed on to PlainArray together with
    // their modes.
    if (pixels == nullptr || width < 1 || height < 1 || targetWidth == nullptr || targetHeight == nullptr) {
        return GX_ERR_ARGUMENT;
    }
    const int32_t a = gx_NormalizeAngle(angle);
    const bool vertical = NearVertical(a);
    const int32_t steps = vertical ? height : width;
    void* table = nullptr;
    int status = PlainArray(pool, reinterpret_cast<void**>(shifts), shiftCapacity, shiftMode,
                            uint64_t(steps) * 4, owner, self, GX_ERR_MEMORY, &table);
    if (status != GX_SUCCESS) return gx_FreeOwnerRet(pool, status, self);
    auto* offsets = static_cast<int32_t*>(table);
    const int32_t room = StepOffsets(vertical, a, steps, offsets);
    const int32_t w = vertical ? width + room : width, h = vertical ? height : height + room;
    uint64_t size = 0;
    if (!AreaBytes(w, h, &size)) return gx_FreeOwnerRet(pool, GX_ERR_MEMORY, self);
    void* block = nullptr;
    status = PlainArray(pool, reinterpret_cast<void**>(target), targetLength, targetMode, size, owner, self,
                        GX_ERR_MEMORY, &block);
    if (status != GX_SUCCESS) return gx_FreeOwnerRet(pool, status, self);
    memset(block, fill, size);
    // The source has no separate row stride: its rows must follow each other directly, width bytes
    // apart. The target dimensions are reported only after this copy, so a failed call leaves them
    // unchanged.
    ShearRows(pixels, width, width, height, vertical, offsets, static_cast<uint8_t*>(block), w);
    *targetWidth = w;
    *targetHeight = h;
    return gx_FreeOwnerRet(pool, GX_SUCCESS, self);
}
