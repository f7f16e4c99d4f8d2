// Further operations on contour sets: the point-in-contour test (crossings along four rays from the point),
// the nesting of contours inside one another, painting into an RGB picture, a text report of the set's sizes,
// clearing for reuse, and a single-boundary tracer into a caller's point list. Pixels: x right, y down.
#include <cstdio>
#include <cstring>
#include <string>

#include "contour/SCSketchContour.h"
#include "core/Memory.h"
#include "core/MooreFollow.h"
#include "core/debug.h"

namespace {

constexpr int64_t kNoMemory = -4001;
constexpr int64_t kNullPointer = -4003;
constexpr int64_t kNotABoundary = -4005;
// Points are added in steps of this many, so a long boundary does not allocate at each write.
constexpr int64_t kPointGrowth = 65536;
constexpr uint32_t kLevelError = 0x80000001;
constexpr uint32_t kLevelWarning = 0x80000002;

void LogNoMemory() {
    MDBG(kLevelError, "", "", "[%s:%d] Error! Allocate memory failed.\n", __FILE_NAME__, __LINE__);
}

// Counts the crossings of the chain with the rays up, down, left and right of a point.
class RayCrossings {
  public:
    RayCrossings(int32_t x, int32_t y, const SCPoint* points, int64_t n) : x_(x), y_(y), p_(points), n_(n) {}

    // Returns 0 when the point lies on the chain, -1 when some ray has an odd number of crossings,
    // and 1 otherwise or for an empty chain. For a square ring from (0,0) to (4,4) and the point
    // (2,2), the top side crosses the upward ray once, so the answer is -1.
    int64_t Answer() {
        if (n_ <= 0) return 1;
        start_ = 0;
        // Starting from a point off both the row and the column keeps a run on either line from
        // being split between the end and the start of the list. If there is no such point, the
        // walk starts at index 0.
        for (int64_t i = 0; i < n_; ++i) {
            if (p_[i].x != x_ && p_[i].y != y_) {
                start_ = i;
                break;
            }
        }
        for (int64_t step = 0; step < n_;) {
            const SCPoint& p = At(step);
            if (p.x == x_ && p.y == y_) return 0;
            if (p.x != x_ && p.y != y_) {
                ++step;
                continue;
            }
            // Run moves step past the whole run, which is at least one point long, so the loop
            // advances.
            if (!Run(&step, p.x == x_)) return 0;
        }
        for (int64_t c : counts_)
            if (c % 2 != 0) return -1;
        return 1;
    }

  private:
    // The chain is closed: an index past the last point wraps to the start.
    const SCPoint& At(int64_t step) const { return p_[(start_ + step) % n_]; }

    // One run of points on the column (or the row) from `*step`; false when it holds the point itself.
    bool Run(int64_t* step, bool column) {
        const int64_t first = *step;
        for (; *step < n_; ++*step) {
            const SCPoint& q = At(*step);
            if (column ? q.x != x_ : q.y != y_) break;
            if (q.x == x_ && q.y == y_) return false;
        }
        // Adding n_ keeps the index from going negative when the run begins at step 0.
        const SCPoint& before = At(first + n_ - 1);
        const SCPoint& after = At(*step);
        const SCPoint& head = At(first);
        if (column) {
            // A run counts once, however long, and just when the chain enters and leaves on
            // different sides. With x_ = 5, neighbours at x 4 and 6 are a crossing; neighbours at
            // 4 and 4 merely touch the column and add nothing.
            if ((before.x < x_) != (after.x < x_)) ++counts_[head.y < y_ ? 0 : 1];
        } else {
            // The head cannot be at x_ itself here, because that would be the tested point and Run
            // would have returned false already.
            if ((before.y < y_) != (after.y < y_)) ++counts_[head.x >= x_ ? 2 : 3];
        }
        return true;
    }

    int32_t x_, y_;
    const SCPoint* p_;
    int64_t n_;
    int64_t start_ = 0;
    int64_t counts_[4] = {};  // above, below, right, left
};

// The box comparison is cheap and rejects most unrelated pairs before the chain is walked. After
// that the first point of p stands for all of p, which relies on contours that do not cross; a
// point on r itself counts as inside.
bool LiesInside(const SCContour& p, const SCContour& r) {
    if (!(r.left <= p.left && p.right <= r.right && r.top <= p.top && p.bottom <= r.bottom)) return false;
    if (p.pointCount < 1) return false;
    return SCPointInContour(p.points[0].x, p.points[0].y, r.points, r.pointCount) <= 0;
}

// Nesting of one set: row buckets of the contours spanning each row, a counting pass, slices of the nesting
// buffer, a filling pass.
class Nesting {
  public:
    explicit Nesting(SCContourSet* set) : set_(set) {}

    // The buckets are working memory and go on success and failure alike; the nesting buffer
    // belongs to the set and stays.
    ~Nesting() {
        FreeMemory(buckets_);
        FreeMemory(bucketCounts_);
    }

    // The first pass finds how many entries each contour needs, the second writes them. Both must
    // apply the same test to unchanged records, or the second would overrun the slices sized by
    // the first.
    int64_t Build() {
        total_ = set_->outerCount + set_->innerCount;
        if (total_ == 0) return 0;
        if (!MakeBuckets()) return Failed();
        Pass(false);
        int64_t entries = 0;
        ForEach([&](SCContour& c) { entries += c.outerInsideCount + c.innerInsideCount; });
        // A buffer that is large enough is used again. A smaller one is freed without copying,
        // since its content is rebuilt anyway.
        if (set_->nestingCapacity < entries) {
            FreeMemory(set_->nesting);
            set_->nestingCapacity = 0;
            set_->nesting =
                static_cast<SCContour**>(AllocateMemory(nullptr, uint64_t(entries) * sizeof(SCContour*), 0));
            if (set_->nesting == nullptr) return Failed();
            set_->nestingCapacity = entries;
        }
        set_->nestingCount = entries;
        SCContour** slice = set_->nesting;
        // The slices lie end to end: if the first contour holds 2 outer and 1 inner, its slices
        // start at 0 and 2 and the next contour starts at 3. The counts go back to 0 because the
        // filling pass uses them as write positions and brings them up to the same values.
        ForEach([&](SCContour& c) {
            c.outerInside = slice;
            slice += c.outerInsideCount;
            c.innerInside = slice;
            slice += c.innerInsideCount;
            c.outerInsideCount = c.innerInsideCount = 0;
        });
        Pass(true);
        return 0;
    }

  private:
    template <typename F>
    void ForEach(F&& f) {
        for (int64_t i = 0; i < set_->outerCount; ++i) f(set_->outer[i]);
        for (int64_t i = 0; i < set_->innerCount; ++i) f(set_->inner[i]);
    }

    bool MakeBuckets() {
        rows_ = 0;
        ForEach([&](SCContour& c) {
            c.outerInsideCount = c.innerInsideCount = 0;
            c.outerInside = c.innerInside = nullptr;
            if (c.bottom + 1 > rows_) rows_ = c.bottom + 1;
        });
        // Each row has room for all contours, so a bucket cannot overflow, but the table grows
        // with the product: 1000 rows and 50 contours need 50000 pointers.
        buckets_ = static_cast<SCContour**>(
            AllocateMemory(nullptr, uint64_t(rows_) * uint64_t(total_) * sizeof(SCContour*), 0));
        bucketCounts_ =
            static_cast<int64_t*>(AllocateMemory(nullptr, uint64_t(rows_) * sizeof(int64_t), kAllocZeroFill));
        if (buckets_ == nullptr || bucketCounts_ == nullptr) return false;
        ForEach([&](SCContour& c) {
            // A contour starting above row 0 is entered from row 0, as there are no buckets for
            // negative rows.
            for (int64_t row = c.top < 0 ? 0 : c.top; row <= c.bottom; ++row)
                buckets_[row * total_ + bucketCounts_[row]++] = &c;
        });
        return true;
    }

    // For every p and every r of p's centre row with p inside r: counts, or (fill) appends, p under r.
    void Pass(bool fill) {
        // A contour whose box encloses p also spans p's centre row, so the bucket of that one row
        // holds every possible parent of p.
        ForEach([&](SCContour& p) {
            const int64_t row = p.centreY;
            if (row < 0 || row >= rows_) return;
            const bool outer = p.kind == kSCOuter;
            for (int64_t k = 0; k < bucketCounts_[row]; ++k) {
                SCContour& r = *buckets_[row * total_ + k];
                if (&r == &p || !LiesInside(p, r)) continue;
                int64_t& count = outer ? r.outerInsideCount : r.innerInsideCount;
                // The entry points into the set's record arrays. Growing an array or removing a
                // contour moves records, so the nesting has to be built again afterwards.
                if (fill) (outer ? r.outerInside : r.innerInside)[count] = &p;
                ++count;
            }
        });
    }

    // Drops the nesting as a whole, so no record is left with a slice into a freed buffer; the
    // contours and their points remain usable.
    int64_t Failed() {
        LogNoMemory();
        FreeMemory(set_->nesting);
        set_->nesting = nullptr;
        set_->nestingCapacity = set_->nestingCount = 0;
        ForEach([&](SCContour& c) {
            c.outerInside = c.innerInside = nullptr;
            c.outerInsideCount = c.innerInsideCount = 0;
        });
        return kNoMemory;
    }

    SCContourSet* set_;
    int64_t total_ = 0, rows_ = 0;
    SCContour** buckets_ = nullptr;
    int64_t* bucketCounts_ = nullptr;
};

// Black means that this kind is not painted. Rows are packed at 3 bytes per pixel, so point (3,2)
// at width 10 goes to byte (2 * 10 + 3) * 3 = 69. There is no range check: the points must lie
// inside the image.
void Paint(uint8_t* image, int64_t width, const SCContour* records, int64_t count, const uint8_t colour[3]) {
    if (colour[0] == 0 && colour[1] == 0 && colour[2] == 0) return;
    for (int64_t i = 0; i < count; ++i) {
        const SCContour& c = records[i];
        for (int64_t k = 0; k < c.pointCount; ++k)
            std::memcpy(image + (int64_t(c.points[k].y) * width + c.points[k].x) * 3, colour, 3);
        if (c.pointCount < 1) continue;
        uint8_t* first = image + (int64_t(c.points[0].y) * width + c.points[0].x) * 3;
        // The first point carries the nesting counts instead of the colour, so nesting must be
        // built earlier for them to mean anything. Only the low byte fits: 300 is stored as 44.
        first[0] = uint8_t(c.outerInsideCount);
        first[1] = uint8_t(c.innerInsideCount);
        first[2] = 255;
    }
}

// The walk over a mask without a frame: neighbours outside count as 0; the points go to the caller's list.
class BoundaryWalker {
  public:
    BoundaryWalker(int64_t x, int64_t y, const uint8_t* mask, int64_t width, int64_t height, SCPoint** list,
                   int64_t* count, int64_t* capacity, bool growth)
        : x_(x),
          y_(y),
          mask_(mask),
          w_(width),
          h_(height),
          list_(list),
          count_(count),
          capacity_(capacity),
          growth_(growth) {}

    struct Position {
        int64_t x, y;
        bool operator==(const Position& o) const { return x == o.x && y == o.y; }
    };

    Position Start() const { return {x_, y_}; }
    bool Object(const Position& p, int32_t d, bool) const { return Pixel(Step(p, d)); }
    Position Step(const Position& p, int32_t d) const { return {p.x + kDx[d], p.y + kDy[d]}; }
    int64_t Write(const Position& p) {
        // Without growth a full list ends the walk, and the points written so far stay in the list
        // with their count.
        if (*count_ == *capacity_) {
            if (!growth_) {
                MDBG(kLevelWarning, "", "", "[%s:%d] Warning! Points buffer is full.\n", __FILE_NAME__,
                     __LINE__);
                return kNoMemory;
            }
            // The old list is released only after the copy, so a failed allocation leaves the
            // caller's list intact. After growth the caller must read the list pointer again.
            const int64_t grown = *capacity_ + kPointGrowth;
            auto* points =
                static_cast<SCPoint*>(AllocateMemory(nullptr, uint64_t(grown) * sizeof(SCPoint), 0));
            if (points == nullptr) {
                LogNoMemory();
                return kNoMemory;
            }
            if (*count_ > 0) std::memcpy(points, *list_, uint64_t(*count_) * sizeof(SCPoint));
            FreeMemory(*list_);
            *list_ = points;
            *capacity_ = grown;
        }
        (*list_)[(*count_)++] = SCPoint{int32_t(p.x), int32_t(p.y)};
        return 0;
    }

    // The range test comes first, so the mask is not read outside its size even when the walk runs
    // along the border.
    bool Pixel(const Position& p) const {
        return p.x >= 0 && p.y >= 0 && p.x < w_ && p.y < h_ && mask_[p.y * w_ + p.x] != 0;
    }

  private:
    // Both tables are indexed by direction, clockwise from north-west: 1 is (0,-1), 3 is (1,0), 5
    // is (0,1).
    static constexpr int64_t kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
    static constexpr int64_t kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

    int64_t x_, y_;
    const uint8_t* mask_;
    int64_t w_, h_;
    SCPoint** list_;
    int64_t* count_;
    int64_t* capacity_;
    bool growth_;
};

}  // namespace

// Buffers and capacities are kept, so the next pass fills the same memory without allocating
// again. Records and points from before must not be used any more, as they will be overwritten.
int64_t SCClearContourSet(SCContourSet* set) {
    set->pointsInUse = 0;
    set->outerCount = 0;
    set->innerCount = 0;
    set->nestingCount = 0;
    return 0;
}

int64_t SCPointInContour(int32_t x, int32_t y, const SCPoint* points, int64_t pointCount) {
    return RayCrossings(x, y, points, pointCount).Answer();
}

int64_t SCBuildContourNesting(SCContourSet* set) {
    return Nesting(set).Build();
}

void SCDrawContours(uint8_t* image, int64_t width, int64_t /*height*/, const SCContourSet* set,
                    const uint8_t outerColour[3], const uint8_t innerColour[3]) {
    // Outer contours last: they win where both meet.
    Paint(image, width, set->inner, set->innerCount, innerColour);
    Paint(image, width, set->outer, set->outerCount, outerColour);
}

// Returns the text length without its terminator when the text fits or no buffer is given. A
// caller can therefore ask with a null text first and then provide length + 1 bytes.
int64_t SCFormatContourStats(const SCContourSet* set, char* text, int64_t size) {
    // Whole kilobytes, rounded down: 2047 bytes show as 1 KB, and 1024 records at 120 bytes show
    // as 120 KB.
    auto kb = [](int64_t bytes) { return int(bytes / 1024); };
    char line[160];
    std::string all;
    std::snprintf(line, sizeof line, "Outer contour size/capacity: %d / %d (%d KB)\n", int(set->outerCount),
                  int(set->outerCapacity), kb(set->outerCapacity * 120));
    all += line;
    std::snprintf(line, sizeof line, "Inner contour size/capacity: %d / %d (%d KB)\n", int(set->innerCount),
                  int(set->innerCapacity), kb(set->innerCapacity * 120));
    all += line;
    std::snprintf(line, sizeof line, "Point buffer size/capacity: %d / %d (%d KB)\n", int(set->pointsInUse),
                  int(set->pointCapacity), kb(set->pointCapacity * 8));
    all += line;
    std::snprintf(line, sizeof line, "Total structure capacity: %d KB",
                  kb((set->outerCapacity + set->innerCapacity) * 120 +
                     (set->nestingCapacity + set->pointCapacity) * 8));
    all += line;
    const int64_t length = int64_t(all.size());
    if (size < 1 || text == nullptr) return length;
    if (length <= size - 1) {
        std::memcpy(text, all.c_str(), all.size() + 1);
        return length;
    }
    // The text is cut to size - 1 characters plus the terminator. The result equals size just in
    // this case, since a text that fits returns at most size - 1, so callers can detect the cut.
    std::memcpy(text, all.data(), size_t(size - 1));
    text[size - 1] = '\0';
    return size;
}

int64_t SCTraceBoundary(int64_t x, int64_t y, const uint8_t* mask, int64_t width, int64_t height,
                        int32_t startDirection, SCPoint** list, int64_t* count, int64_t* capacity,
                        bool growth) {
    if (list == nullptr || count == nullptr || capacity == nullptr || mask == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] Error! NULL buffer pointer.\n", __FILE_NAME__, __LINE__);
        return kNullPointer;
    }
    if (growth && (*list == nullptr || *capacity < 1)) {
        *list = static_cast<SCPoint*>(AllocateMemory(nullptr, uint64_t(kPointGrowth) * sizeof(SCPoint), 0));
        if (*list == nullptr) {
            *capacity = 0;
            LogNoMemory();
            return kNoMemory;
        }
        *capacity = kPointGrowth;
    }
    *count = 0;
    if (startDirection < 0 || startDirection > 7) startDirection = 1;
    BoundaryWalker walker(x, y, mask, width, height, list, count, capacity, growth);
    // A start outside the mask or on a zero pixel is not an error: the list is simply empty.
    if (!walker.Pixel({x, y})) return 0;
    // A walk starting north needs background above the start, and one starting south needs it
    // below. The other directions are not checked.
    if (startDirection == 1 && walker.Pixel({x, y - 1})) return kNotABoundary;
    if (startDirection == 5 && walker.Pixel({x, y + 1})) return kNotABoundary;
    // Each point the walker wrote is counted here, whereas SCFollowContour takes off the closing
    // return to the start.
    const int64_t r = MooreFollow(walker, startDirection);
    return r < 0 ? r : *count;
}
