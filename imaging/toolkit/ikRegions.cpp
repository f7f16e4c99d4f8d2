// Region labelling of a byte mask: the 8-connected groups of pixels equal to one value, numbered 1 to n in
// the raster order of their first pixel, with a label image and per region its inclusive box, pixel count
// and first pixel. Provisional labels per pixel are joined through a parent table, smallest label as root.
#include <cstring>

#include "core/Memory.h"
#include "toolkit/ikPixels.h"
#include "toolkit/ikToolkit.h"

namespace {

// Records a map needs for a width × height image: every region holds a pixel of its own in each row pair.
uint64_t RecordsFor(int32_t width, int32_t height) {
    // A pixel whose left neighbour matches reuses that label, so a row starts at most (width + 1)
    // / 2 new ones. The bound therefore holds for provisional labels as well as regions. The extra
    // record is for label 0, which means no region: a 5 × 3 image needs 3 · 3 + 1 = 10.
    return uint64_t(height) * uint64_t((width + 1) / 2) + 1;
}

// Make one object per labelling: Run does not reset last_ or free earlier work arrays. The steps
// of Run depend on their order, as NumberGroups rewrites parent_ from links into final numbers,
// which Describe then reads.
class RegionLabeller {
  public:
    RegionLabeller(const uint8_t* mask, int32_t width, int32_t height, uint8_t value)
        : mask_(mask), width_(width), height_(height), value_(value) {}

    ~RegionLabeller() {
        FreeMemory(provisional_);
        FreeMemory(parent_);
    }

    int32_t Run(IKRegionMap* map) {
        const uint64_t n = ikPixelCount(width_, height_);
        const uint64_t records = RecordsFor(width_, height_);
        // The zero fill is needed, because Describe takes label 0 as a pixel outside every region.
        provisional_ = static_cast<int32_t*>(AllocateMemory(nullptr, n * 4, kAllocZeroFill));
        parent_ = static_cast<int32_t*>(AllocateMemory(nullptr, records * 4, kAllocZeroFill));
        if (provisional_ == nullptr || parent_ == nullptr) return kIKNoMemory;
        if (!Prepare(map, n, records)) return kIKNoMemory;
        AssignProvisional();
        const int32_t regions = NumberGroups();
        Describe(map, regions);
        return kIKOk;
    }

  private:
    bool Prepare(IKRegionMap* map, uint64_t n, uint64_t records) {
        // A map large enough is used again; otherwise its arrays are freed and replaced. The map
        // must therefore be zeroed or initialised before its first use.
        const bool fits = map->labels != nullptr && map->secondList != nullptr &&
                          ikPixelCount(map->width, map->height) >= n &&
                          uint64_t(map->secondCapacity) >= records;
        if (!fits) {
            ikFreeRegionMap(map);
            if (ikInitRegionMap(map, width_, height_) != kIKOk) return false;
        }
        map->secondCount = 0;
        // The stored size also serves as the label capacity in the test above, so a 100 × 100
        // image after a 50 × 50 one allocates again.
        map->width = width_;
        map->height = height_;
        for (uint64_t r = 1; r < records; ++r) {
            // Records from an earlier labelling must be reset, since Describe recognises a
            // region's first pixel by a count of 0.
            map->secondList[r] = IKRegion{0, width_, height_, 0, 0, 0, 0, 0, -1, -1};
        }
        std::memset(map->labels, 0, n * 4);
        return true;
    }

    // A root is its own parent. The walk ends because every other parent is smaller than its
    // child.
    int32_t Root(int32_t label) const {
        while (parent_[label] != label) label = parent_[label];
        return label;
    }

    // Hanging the larger root under the smaller keeps parents below their children, which
    // NumberGroups relies on. Joining roots 5 and 3 sets parent_[5] to 3.
    void Join(int32_t a, int32_t b) {
        a = Root(a);
        b = Root(b);
        if (a < b) {
            parent_[b] = a;
        } else if (b < a) {
            parent_[a] = b;
        }
    }

    bool Equal(int32_t x, int32_t y) const {
        return mask_[uint64_t(y) * uint64_t(width_) + uint64_t(x)] == value_;
    }

    int32_t& Label(int32_t x, int32_t y) {
        return provisional_[uint64_t(y) * uint64_t(width_) + uint64_t(x)];
    }

    void AssignProvisional() {
        for (int32_t y = 0; y < height_; ++y) {
            for (int32_t x = 0; x < width_; ++x) {
                if (!Equal(x, y)) continue;
                int32_t own = 0;
                // These are the neighbours already labelled in raster order: the three above and
                // the one to the left. The other four look back at this pixel when their turn
                // comes.
                const int32_t dx[4] = {-1, 0, 1, -1}, dy[4] = {-1, -1, -1, 0};
                for (int k = 0; k < 4; ++k) {
                    const int32_t u = x + dx[k], v = y + dy[k];
                    if (u < 0 || v < 0 || u >= width_ || !Equal(u, v)) continue;
                    if (own == 0) {
                        own = Label(u, v);
                    } else {
                        // Two arms can meet late. With a matching pixel at each end of one row and
                        // a full row of three below, the ends get labels 1 and 2, and the middle
                        // pixel below joins them into one region.
                        Join(own, Label(u, v));
                    }
                }
                if (own == 0) {
                    own = ++last_;
                    parent_[own] = own;
                }
                Label(x, y) = own;
            }
        }
    }

    // Roots in increasing order are the groups in the raster order of their first pixel. A parent is never
    // above its child, so each parent already holds its region's number (negated) when the child is reached.
    int32_t NumberGroups() {
        int32_t regions = 0;
        for (int32_t label = 1; label <= last_; ++label) {
            const int32_t p = parent_[label];
            // Parents 1, 1, 3 for labels 1, 2, 3 become -1, -1, -2. Root and Join no longer work
            // on the table after this.
            parent_[label] = p == label ? -(++regions) : parent_[p];
        }
        return regions;
    }

    void Describe(IKRegionMap* map, int32_t regions) {
        for (int32_t y = 0; y < height_; ++y) {
            for (int32_t x = 0; x < width_; ++x) {
                const int32_t label = Label(x, y);
                if (label == 0) continue;
                const int32_t number = -parent_[label];
                map->labels[uint64_t(y) * uint64_t(width_) + uint64_t(x)] = number;
                IKRegion& r = map->secondList[number];
                // The scan runs in raster order, so the first pixel met is the leftmost one of the
                // region's top row.
                if (r.pixelCount == 0) {
                    r.seedX = x;
                    r.seedY = y;
                }
                if (x < r.left) r.left = x;
                if (y < r.top) r.top = y;
                if (x > r.right) r.right = x;
                if (y > r.bottom) r.bottom = y;
                ++r.pixelCount;
            }
        }
        for (int32_t number = 1; number <= regions; ++number) {
            IKRegion& r = map->secondList[number];
            r.label = number;
            // The box limits are inclusive: left 3 and right 7 give a width of 5.
            r.width = r.right - r.left + 1;
            r.height = r.bottom - r.top + 1;
        }
        map->secondCount = regions;
    }

    const uint8_t* mask_;
    int32_t width_, height_;
    uint8_t value_;
    int32_t* provisional_ = nullptr;
    int32_t* parent_ = nullptr;
    int32_t last_ = 0;
};

}  // namespace

// Overwrites the map without freeing what it held, so a map in use goes through ikFreeRegionMap
// first, as in Prepare.
int32_t ikInitRegionMap(IKRegionMap* map, int32_t width, int32_t height) {
    *map = IKRegionMap{};
    const uint64_t records = RecordsFor(width, height);
    map->secondList =
        static_cast<IKRegion*>(AllocateMemory(nullptr, records * sizeof(IKRegion), kAllocZeroFill));
    map->labels =
        static_cast<int32_t*>(AllocateMemory(nullptr, ikPixelCount(width, height) * 4, kAllocZeroFill));
    // The capacity is stored as int32_t, so a larger record count is refused. The cleanup also
    // releases an array that was obtained when the other was not.
    if (map->secondList == nullptr || map->labels == nullptr || records > uint64_t(INT32_MAX)) {
        ikFreeRegionMap(map);
        return kIKNoMemory;
    }
    map->width = width;
    map->height = height;
    map->secondCapacity = static_cast<int32_t>(records);
    map->secondCount = 0;
    return kIKOk;
}

void ikFreeRegionMap(IKRegionMap* map) {
    FreeMemory(map->firstList);
    FreeMemory(map->secondList);
    FreeMemory(map->labels);
    *map = IKRegionMap{};
}

int32_t ikLabelRegions(const uint8_t* mask, int32_t width, int32_t height, uint8_t value, IKRegionMap* map) {
    // Rejecting empty sizes here leaves the map as it was.
    if (width <= 0 || height <= 0) return kIKBadArgument;
    return RegionLabeller(mask, width, height, value).Run(map);
}
