#include "framework/gxSlant.h"

#include <cmath>
#include <cstring>

#include "ImageUtil.h"
#include "Memory.h"
#include "framework/gxPools.h"
#include "framework/gxSupport.h"

namespace {

constexpr int32_t kHalfTurn = 180000;
constexpr int32_t kQuarterTurn = 90000;

bool NearVertical(int32_t angle) {
    return angle >= 45000 && angle < 135000;
}

bool ZeroDrift(bool nearVertical, int32_t angle) {
    return (nearVertical && angle == kQuarterTurn) || (!nearVertical && angle == 0);
}

// The extra room e that a stepping over n steps along the angle needs.
int32_t StepRoom(bool nearVertical, int32_t angle, int32_t n) {
    if (ZeroDrift(nearVertical, angle)) return 0;
    const double tangent = TanDeg(angle / 1000.0);
    const double drift = nearVertical ? n / tangent : n * tangent;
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
    const bool up = (nearVertical ? 1 / tangent : tangent) < 0;
    const double slope = std::fabs(nearVertical ? 1 / tangent : tangent);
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
        int64_t q = a > 49999 ? c + 1 : c;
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
    memset(buffer->cpBuf, 0, uint64_t(buffer->capacity));
    buffer->iDataNumber = static_cast<int32_t>(entries);
    return GX_SUCCESS;
}

int32_t* Ints(GX_BUF* buffer) {
    return static_cast<int32_t*>(buffer->cpBuf);
}

// One profile: `steps` offsets over the stepped axis, each pixel counted into its shifted bin.
template <typename Counts>
int Profile(int pool, const GX_REGION* rect, bool nearVertical, int32_t direction, GX_BUF* profile,
            GX_BUF* shifts, Counts counts) {
    if (profile == nullptr || shifts == nullptr) return GX_ERR_ARGUMENT;
    const int32_t w = rect->right - rect->left + 1, r = rect->bottom - rect->top + 1;
    const int32_t steps = nearVertical ? r : w;
    const int32_t room = StepRoom(nearVertical, direction, steps);
    int status = PrepareCounts(pool, shifts, steps);
    if (status == GX_SUCCESS) status = PrepareCounts(pool, profile, int64_t(nearVertical ? w : r) + room);
    if (status != GX_SUCCESS) return status;
    StepOffsets(nearVertical, direction, steps, Ints(shifts));
    int32_t* bins = Ints(profile);
    const int32_t* offset = Ints(shifts);
    for (int32_t y = 0; y < r; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (!counts(rect->left + x, rect->top + y)) continue;
            ++bins[nearVertical ? x + offset[y] : y + offset[x]];
        }
    }
    return GX_SUCCESS;
}

}  // namespace

int32_t gx_NormalizeAngle(int32_t angle) {
    const int32_t rest = angle % kHalfTurn;
    return rest < 0 ? rest + kHalfTurn : rest;
}

int gx_SlantProjection(int pool, const GX_IMAGE* image, const GX_REGION* rect, int32_t angle, uint8_t mask,
                       int countMode, GX_BUF* horizontal, GX_BUF* horizontalShifts, GX_BUF* vertical,
                       GX_BUF* verticalShifts, int which) {
    const uint64_t self = GX_KEY(gx_SlantProjection);
    if (!ValidRect(image, rect)) return gx_FreeOwnerRet(pool, GX_ERR_ARGUMENT, self);
    const int32_t a = gx_NormalizeAngle(angle);
    const int32_t other = gx_NormalizeAngle(a + kQuarterTurn);
    const int32_t p = NearVertical(a) ? a : other;
    const int32_t q = NearVertical(a) ? other : a;
    auto counts = [&](int32_t x, int32_t y) {
        const uint8_t v = image->pixels[int64_t(y) * image->bytesPerLine + x] & mask;
        return countMode == 1 ? v != 0 : countMode == 2 && v == 0;
    };
    int status = GX_SUCCESS;
    if (which & 1) status = Profile(pool, rect, true, p, horizontal, horizontalShifts, counts);
    if (status == GX_SUCCESS && (which & 2))
        status = Profile(pool, rect, false, q, vertical, verticalShifts, counts);
    return gx_FreeOwnerRet(pool, status, self);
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
    memset(out, fill, size);
    target->pixels = out;
    target->width = targetWidth;
    target->height = targetHeight;
    target->bytesPerLine = targetWidth;
    target->bits = 8;
    target->xRes = source->xRes;
    target->yRes = source->yRes;

    const uint8_t* origin = source->pixels + int64_t(rect->top) * source->bytesPerLine + rect->left;
    if (vertical) {
        for (int32_t y = 0; y < r; ++y) {
            memcpy(out + int64_t(y) * targetWidth + offsets[y], origin + int64_t(y) * source->bytesPerLine,
                   w);
        }
    } else {
        for (int32_t y = 0; y < r; ++y) {
            const uint8_t* row = origin + int64_t(y) * source->bytesPerLine;
            for (int32_t x = 0; x < w; ++x) out[int64_t(y + offsets[x]) * targetWidth + x] = row[x];
        }
    }
    return gx_FreeOwnerRet(pool, GX_SUCCESS, self);
}
