/*
 * Flood-fills an 8-connected area of a one-byte-per-pixel raster and reports its bounding box and
 * pixel count. The public functions check their input, build a match test and run SeedFill, which
 * works in waves: each listed pair fills its horizontal run, and matching neighbours in the rows
 * above and below go into a second list that becomes the next wave. Filled pixels are recognised
 * by no longer matching, so the fill value must never satisfy the match test.
 */
#include "framework/gxFill.h"

#include <utility>

#include "framework/gxPools.h"
#include "framework/gxSupport.h"

namespace {

// A view of pixels owned elsewhere. The stride may exceed the width, and being 64-bit it makes the
// offset in at() a 64-bit product.
struct Raster {
    uint8_t* pixels;
    int32_t width;
    int32_t height;
    int64_t stride;
    uint8_t* at(int32_t x, int32_t y) const { return pixels + y * stride + x; }
};

// Fetched anew for each access because growing a list may move its block. Pair i has x at 2i and y
// at 2i + 1.
int32_t* Pairs(GX_BUF* list) {
    return static_cast<int32_t*>(list->cpBuf);
}

// Appends (x, y), growing the list by 2W pairs when full. No zero fill: it would clear the pairs already
// in the list.
bool Append(int pool, GX_BUF* list, int32_t width, int32_t x, int32_t y) {
    // The capacity is in bytes and a pair takes 8. For a width of 100 a list starts with 1600
    // bytes, or 200 pairs; the 201st pair makes it grow to 3200 bytes.
    const uint64_t room = uint64_t(list->capacity) / 8;
    if (room < uint64_t(list->iDataNumber) + 1) {
        if (GrowBuffer(pool, list, (room + 2 * uint64_t(width)) * 8, 0) != Growth::kOk) return false;
    }
    Pairs(list)[list->iDataNumber * 2] = x;
    Pairs(list)[list->iDataNumber * 2 + 1] = y;
    ++list->iDataNumber;
    return true;
}

// One fill of one raster. Run drives the waves, Pair fills a run, and Look puts neighbours into
// next_. The raster, region and lists stay the caller's.
template <typename Match>
class SeedFill {
  public:
    SeedFill(int pool, const Raster& raster, Match match, uint8_t value, GX_REGION* region)
        : pool_(pool), r_(raster), match_(match), value_(value), region_(region) {}

    int Run(int32_t x, int32_t y, GX_BUF* current, GX_BUF* next) {
        // Room for 2W pairs of 8 bytes. As the width is at least 1, the seed pair below always
        // fits.
        const uint64_t needed = 16 * uint64_t(r_.width);
        for (GX_BUF* list : {current, next}) {
            list->iDataNumber = 0;
            if (GrowBuffer(pool_, list, needed, 0) != Growth::kOk) return GX_ERR_MEMORY;
        }
        Pairs(current)[0] = x;
        Pairs(current)[1] = y;
        current->iDataNumber = 1;
        *region_ = GX_REGION{x, x, y, y, 0, 0, 0};
        int status = GX_SUCCESS;
        while (status == GX_SUCCESS && current->iDataNumber > 0) {
            // Set again for every wave because the swap below exchanges the lists. Appends go to
            // next_ alone, so `current` does not move while it is being read.
            next_ = next;
            for (int32_t i = 0; i < current->iDataNumber && status == GX_SUCCESS; ++i) {
                status = Pair(Pairs(current)[2 * i], Pairs(current)[2 * i + 1]);
            }
            current->iDataNumber = 0;
            // Swaps just the local pointers; each GX_BUF record keeps its own block, so the
            // caller's two lists are not mixed up.
            std::swap(current, next);
        }
        // Both lists are left empty but keep their capacity for another fill. After a memory
        // failure, the pixels already filled stay changed.
        current->iDataNumber = 0;
        next->iDataNumber = 0;
        // The box is inclusive: left 3 and right 7 make a width of 5.
        region_->width = region_->right - region_->left + 1;
        region_->height = region_->bottom - region_->top + 1;
        return status;
    }

  private:
    bool Matches(int32_t x, int32_t y) const { return match_(*r_.at(x, y)); }

    // Appends (x, y) when it matches; false on a failed growth, *appended tells whether it was.
    bool Look(int32_t x, int32_t y, bool* appended) {
        *appended = false;
        // Only y is checked here; callers must pass a column inside the raster.
        if (y < 0 || y >= r_.height || !Matches(x, y)) return true;
        if (!Append(pool_, next_, r_.width, x, y)) return false;
        *appended = true;
        // The box grows when a pixel is listed, before it is filled. A pixel can be listed several
        // times, which Pair sorts out.
        if (y < region_->top) region_->top = y;
        if (y > region_->bottom) region_->bottom = y;
        return true;
    }

    // Fills (x, y) and looks above and below it.
    bool Fill(int32_t x, int32_t y) {
        *r_.at(x, y) = value_;
        ++region_->count;
        bool appended = false;
        // A failed growth in the first look skips the second and is passed up to Pair.
        return Look(x, y - 1, &appended) && Look(x, y + 1, &appended);
    }

    // The diagonals at column c of a run's end; whether one of them was appended.
    bool Diagonals(int32_t c, int32_t y, bool* any) {
        // Two flags are needed because Look resets the one it is given.
        bool up = false, down = false;
        if (!Look(c, y - 1, &up) || !Look(c, y + 1, &down)) return false;
        *any = up || down;
        return true;
    }

    int Pair(int32_t x, int32_t y) {
        // An earlier pair of this or the previous wave may have filled the pixel already; skipping
        // it keeps the count right.
        if (!Matches(x, y)) return GX_SUCCESS;
        // Leftwards from x itself, then rightwards from x + 1, so x is filled once. With matches
        // in columns 3 to 6 and x = 5, this loop fills 5, 4, 3 and stops at c = 2.
        int32_t c = x;
        for (; c >= 0 && Matches(c, y); --c) {
            if (!Fill(c, y)) return GX_ERR_MEMORY;
        }
        // Stays 0 when the run reached the raster's edge, where there is no diagonal column to
        // look at.
        int32_t left = 0;
        if (c >= 0) {
            bool any = false;
            if (!Diagonals(c, y, &any)) return GX_ERR_MEMORY;
            // In the example, left is 3, or 2 if a diagonal pixel in column 2 was listed.
            left = any ? c : c + 1;
        }
        if (left < region_->left) region_->left = left;

        c = x + 1;
        for (; c < r_.width && Matches(c, y); ++c) {
            if (!Fill(c, y)) return GX_ERR_MEMORY;
        }
        // Mirror of the left side: in the example the loop stops at c = 7, so right is 6, or 7
        // with a diagonal match.
        int32_t right = r_.width - 1;
        if (c < r_.width) {
            bool any = false;
            if (!Diagonals(c, y, &any)) return GX_ERR_MEMORY;
            right = any ? c : c - 1;
        }
        if (right > region_->right) region_->right = right;
        return GX_SUCCESS;
    }

    int pool_;
    Raster r_;
    Match match_;
    uint8_t value_;
    GX_REGION* region_;
    // The list being collected for the next wave; Run sets it before the first call to Pair.
    GX_BUF* next_ = nullptr;
};

// Deduces the type of the lambda, which the callers could not write out as SeedFill's template
// argument.
template <typename Match>
int RunFill(int pool, const Raster& raster, int32_t x, int32_t y, Match match, uint8_t value,
            GX_REGION* region, GX_BUF* a, GX_BUF* b) {
    return SeedFill<Match>(pool, raster, match, value, region).Run(x, y, a, b);
}

// Must pass before the seed pixel is read, since it proves that (x, y) lies inside the raster.
bool ValidImage(const GX_IMAGE* image, int32_t x, int32_t y) {
    return image != nullptr && image->pixels != nullptr && image->width > 0 && image->height > 0 &&
           image->bytesPerLine >= image->width && x >= 0 && y >= 0 && x < image->width && y < image->height;
}

bool ValidListMode(const GX_BUF* list) {
    return list != nullptr && (list->mode == GX_MODE_POOL || list->mode == GX_MODE_HEAP);
}

Raster RasterOf(const GX_IMAGE* image) {
    return Raster{image->pixels, image->width, image->height, image->bytesPerLine};
}

}  // namespace

int gx_FillByMask(int pool, GX_IMAGE* image, int32_t x, int32_t y, uint8_t mask, uint8_t value,
                  GX_REGION* region, GX_BUF* listA, GX_BUF* listB) {
    // A value sharing a bit with the mask would still match once written, and the fill would not
    // end: mask 0x0C refuses 0x04 but accepts 0x10.
    if ((mask & value) != 0) return GX_ERR_UNSUITABLE;
    if (!ValidImage(image, x, y) || region == nullptr) return GX_ERR_ARGUMENT;
    const Raster raster = RasterOf(image);
    if ((*raster.at(x, y) & mask) == 0) return GX_ERR_NO_MATCH;
    if (!ValidListMode(listA) || !ValidListMode(listB)) return GX_ERR_UNSUITABLE;
    return RunFill(
        pool, raster, x, y, [mask](uint8_t v) { return (v & mask) != 0; }, value, region, listA, listB);
}

int gx_FillByValue(int pool, GX_IMAGE* image, int32_t x, int32_t y, uint8_t value, GX_REGION* region,
                   GX_BUF* listA, GX_BUF* listB) {
    if (!ValidImage(image, x, y) || region == nullptr) return GX_ERR_ARGUMENT;
    const Raster raster = RasterOf(image);
    // Read now and captured by value, because the fill overwrites this pixel first.
    const uint8_t seed = *raster.at(x, y);
    if (seed == value) return GX_ERR_NO_MATCH;
    if (!ValidListMode(listA) || !ValidListMode(listB)) return GX_ERR_UNSUITABLE;
    return RunFill(
        pool, raster, x, y, [seed](uint8_t v) { return v == seed; }, value, region, listA, listB);
}

int gx_FillBytesByValue(int pool, uint8_t* pixels, int32_t width, int32_t height, int32_t x, int32_t y,
                        uint8_t value, GX_REGION* region, int32_t** listA, int32_t* capacityA,
                        int32_t** listB, int32_t* capacityB, int listMode, uint64_t owner) {
    const uint64_t self = GX_KEY(gx_FillBytesByValue);
    // Mode 1 works in the caller's arrays and hands them back, possibly grown; mode 8 uses lists
    // of its own, kept under this function's key.
    if (listMode != 1 && listMode != 8) return GX_ERR_ARGUMENT;
    if (listMode == 1 &&
        (listA == nullptr || listB == nullptr || capacityA == nullptr || capacityB == nullptr)) {
        return GX_ERR_ARGUMENT;
    }
    // Wraps the bare bytes as an 8-bit image whose rows follow each other without padding, so the
    // shared checks apply.
    GX_IMAGE image{pixels, width, height, 0, 0, 8, width, 0, 0, {}};
    if (!ValidImage(&image, x, y) || region == nullptr) return GX_ERR_ARGUMENT;
    const Raster raster = RasterOf(&image);
    const uint8_t seed = *raster.at(x, y);
    if (seed == value) return GX_ERR_NOT_FOUND;
    GX_BUF a{nullptr, 0, 0, self, GX_MODE_POOL}, b{nullptr, 0, 0, self, GX_MODE_POOL};
    if (listMode == 1) {
        // The capacities are in bytes. An untracked owner marks the arrays as heap blocks, any
        // other as pool blocks, which tells GrowBuffer how to treat them.
        a = GX_BUF{*listA, *capacityA, 0, owner, owner == GX_OWNER_UNTRACKED ? GX_MODE_HEAP : GX_MODE_POOL};
        b = GX_BUF{*listB, *capacityB, 0, owner, owner == GX_OWNER_UNTRACKED ? GX_MODE_HEAP : GX_MODE_POOL};
    }
    const int status = RunFill(
        pool, raster, x, y, [seed](uint8_t v) { return v == seed; }, value, region, &a, &b);
    // Done after a failure too, because either list may have moved before the growth that failed.
    if (listMode == 1) {
        *listA = static_cast<int32_t*>(a.cpBuf);
        *capacityA = a.capacity;
        *listB = static_cast<int32_t*>(b.cpBuf);
        *capacityB = b.capacity;
    }
    return gx_FreeOwnerRet(pool, status, self);
}
