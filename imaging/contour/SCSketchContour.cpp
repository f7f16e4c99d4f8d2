// Contour tracing of a byte mask into a contour set: points in pixels (x right, y down), outer boundaries
// clockwise on screen from their top-left pixel; directions 0 north-west to 7 west, clockwise. The mask's
// frame is set to 0 during a pass (kept in the marks buffer) and given back unchanged.
#include "contour/SCSketchContour.h"

#include <cstring>

#include "core/Memory.h"
#include "core/MooreFollow.h"
#include "core/debug.h"

namespace {

constexpr int64_t kNoMemory = -4001;
// Tells a full buffer that may not grow from a failed allocation; both are negative, so either one
// stops an unfiltered pass.
constexpr int64_t kFull = -1;
constexpr int64_t kPointGrowth = 65536;
constexpr int64_t kRecordGrowth = 1024;
constexpr uint32_t kLevelError = 0x80000001;
constexpr uint32_t kLevelWarning = 0x80000002;

void LogNoMemory() {
    MDBG(kLevelError, "", "", "[%s:%d] Error! Allocate memory failed.\n", __FILE_NAME__, __LINE__);
}

// Room for one more point at index `at` of the point buffer; grows it (re-pointing every record) when
// allowed.
int64_t EnsurePointRoom(SCContourSet* set, int64_t at, bool growth) {
    // Points are written one after another, so `at` is at most the capacity and a single growth
    // step is enough.
    if (at < set->pointCapacity) return 0;
    if (!growth) {
        MDBG(kLevelWarning, "", "", "[%s:%d] Warning! #3921 Buffer is full.\n", __FILE_NAME__, __LINE__);
        return kFull;
    }
    const int64_t capacity = set->pointCapacity + kPointGrowth;
    auto* points = static_cast<SCPoint*>(AllocateMemory(nullptr, uint64_t(capacity) * sizeof(SCPoint), 0));
    if (points == nullptr) {
        LogNoMemory();
        return kNoMemory;
    }
    // The whole capacity is copied, not just pointsInUse, because the contour being followed has
    // points beyond pointsInUse that are not yet filed.
    if (set->points != nullptr)
        std::memcpy(points, set->points, uint64_t(set->pointCapacity) * sizeof(SCPoint));
    auto repoint = [&](SCContour* records, int64_t count) {
        // Each record keeps its index: points starting at 120 in the old buffer start at 120 in
        // the new one. This needs the old base address, so it must come before set->points is
        // replaced.
        for (int64_t i = 0; i < count; ++i) records[i].points = points + (records[i].points - set->points);
    };
    repoint(set->outer, set->outerCount);
    repoint(set->inner, set->innerCount);
    FreeMemory(set->points);
    set->points = points;
    set->pointCapacity = capacity;
    return 0;
}

// The on/off switches and ranges of the filtered pass.
class ContourFilter {
  public:
    // The 18 limits are nine low/high pairs: point count, outer width and height, inner width and
    // height, rows and columns to keep, rows and columns to drop. The array passed in must hold
    // all 18.
    ContourFilter(int64_t width, int64_t height, const int64_t* limits) {
        std::memcpy(v_, limits, sizeof(v_));
        count_ = On(v_[0], v_[1]);
        outerW_ = On(v_[2], v_[3]);
        outerH_ = On(v_[4], v_[5]);
        innerW_ = On(v_[6], v_[7]);
        innerH_ = On(v_[8], v_[9]);
        keepRows_ = Window(v_[10], v_[11], height);
        keepColumns_ = Window(v_[12], v_[13], width);
        dropRows_ = Window(v_[14], v_[15], height);
        dropColumns_ = Window(v_[16], v_[17], width);
    }

    bool Passes(int64_t count, int64_t left, int64_t right, int64_t top, int64_t bottom, uint8_t kind) const {
        if (count_ && (count < v_[0] || count > v_[1])) return false;
        // The whole box has to lie inside the kept range; a contour that merely overlaps it is
        // rejected. The limits themselves are still inside.
        if (keepColumns_ && (left < v_[12] || right > v_[13])) return false;
        if (keepRows_ && (top < v_[10] || bottom > v_[11])) return false;
        if ((dropRows_ || dropColumns_) && v_[16] <= left && right <= v_[17] && v_[14] <= top &&
            bottom <= v_[15])
            return false;
        const bool outer = kind == kSCOuter;
        const bool widthOn = outer ? outerW_ : innerW_, heightOn = outer ? outerH_ : innerH_;
        const int64_t* w = v_ + (outer ? 2 : 6);
        // Box edges are inclusive, so left 3 and right 5 make a width of 3.
        const int64_t width = right - left + 1, height = bottom - top + 1;
        if (!widthOn) return true;
        if (heightOn) return height >= w[2] && height <= w[3];
        return width >= w[0] && width <= w[1];
    }

  private:
    // A range is off when it is reversed or its upper limit is below 1, so a pair of zeros turns
    // the test off while 0 to 50 leaves it on.
    static bool On(int64_t lo, int64_t hi) { return !(hi < lo || hi < 1); }
    // A window is off when it misses the image or its limits are equal or reversed. For a size of
    // 100, 10 to 99 is on, while 0 to 0 and 100 to 120 are off.
    static bool Window(int64_t lo, int64_t hi, int64_t size) { return !(hi < 0 || lo >= size || lo >= hi); }

    int64_t v_[18];
    bool count_, outerW_, outerH_, innerW_, innerH_, keepRows_, keepColumns_, dropRows_, dropColumns_;
};

// One tracing pass over a mask: frame saved and cleared, pixels visited in memory order, contours followed
// and filed, frame restored.
class TracingPass {
  public:
    TracingPass(uint8_t* mask, int64_t width, int64_t height, bool growth, SCContourSet* set,
                const ContourFilter* filter)
        : mask_(mask), width_(width), height_(height), growth_(growth), set_(set), filter_(filter) {}

    int64_t Run() {
        // After the frame is cleared, a mask this small would have no pixels left to trace, so the
        // set is left as it is.
        if (width_ < 3 || height_ < 3) return 0;
        // The buffer has two uses: inner pixels are marked once a contour has passed through them,
        // and the outermost cells keep the mask's frame. They do not clash, since a cleared frame
        // pixel is neither visited nor written by the walk.
        marks_ = static_cast<uint8_t*>(AllocateMemory(nullptr, uint64_t(width_ * height_), kAllocZeroFill));
        if (marks_ == nullptr) {
            LogNoMemory();
            return kNoMemory;
        }
        // Remembers whether there was less room than one point per pixel; it affects just the
        // message chosen in Stopped.
        startedSmall_ = set_->pointCapacity < width_ * height_;
        // With a zero frame each object pixel has all eight neighbours inside the buffer, so the
        // walk can use plain index offsets without range checks or wrapping into the next row.
        Frame(true);
        // Index steps in the order of the directions, 0 north-west to 7 west. At width 10 they are
        // -11, -10, -9, 1, 11, 10, 9, -1.
        const int64_t offsets[8] = {-width_ - 1, -width_, 1 - width_, 1, width_ + 1, width_, width_ - 1, -1};
        std::memcpy(offsets_, offsets, sizeof(offsets_));
        const int64_t result = Visit();
        // The frame goes back before the marks are freed, and also after a stopped pass, so the
        // caller gets the mask unchanged in both cases.
        Frame(false);
        FreeMemory(marks_);
        return result;
    }

  private:
    // Moves the outermost rows and columns between the mask and the marks buffer.
    void Frame(bool save) {
        auto move = [&](int64_t i) {
            if (save) {
                marks_[i] = mask_[i];
                mask_[i] = 0;
            } else {
                mask_[i] = marks_[i];
            }
        };
        const int64_t last = (height_ - 1) * width_;
        for (int64_t x = 0; x < width_; ++x) move(x);
        for (int64_t x = 0; x < width_; ++x) move(last + x);
        // The corners have been moved with the two rows, so the columns leave them out. Saving a
        // corner twice would replace its kept value with the 0 just written.
        for (int64_t y = 1; y + 1 < height_; ++y) {
            move(y * width_);
            move(y * width_ + width_ - 1);
        }
    }

    int64_t Visit() {
        const int64_t n = width_ * height_;
        // The first row is zero and is skipped. The last row is zero too, so the test below passes
        // over it before mask_[i + width_] could be read past the end.
        for (int64_t i = width_ + 1; i < n; ++i) {
            if (mask_[i] == 0) continue;
            const int64_t x = i % width_, y = i / width_;
            // An unmarked pixel with background above begins a contour not yet followed. In memory
            // order the first such pixel of an outer boundary is its top-left one.
            if (mask_[i - width_] == 0 && marks_[i] == 0) {
                const int64_t r = Trace(x, y, 1);
                if (r < 0) return Stopped(r, x, y, 1);
            }
            // The mark is read again because the trace just made from this pixel may have set it.
            // Background below an unmarked pixel leads to the edge of a hole.
            if (mask_[i + width_] == 0 && marks_[i] == 0) {
                const int64_t r = Trace(x, y, 5);
                if (r < 0) return Stopped(r, x, y, 5);
            }
        }
        return 0;
    }

    // Follows one contour and files it; a negative result stops the pass (failures of the filtered pass's
    // append only lose the contour).
    int64_t Trace(int64_t x, int64_t y, int32_t direction) {
        const int64_t count =
            SCFollowContour(x, y, mask_, width_, marks_, offsets_, direction, growth_, set_);
        if (count < 0) {
            // Lets Stopped tell a failed walk from a failed append.
            appendStopped_ = false;
            return count;
        }
        // Taken after the walk, since growth during it may have moved the point buffer.
        SCPoint* points = set_->points + set_->pointsInUse;
        int64_t left, right, top, bottom;
        SCContourBounds(points, count, &left, &right, &top, &bottom);
        // An outer boundary is met first at its topmost row, so a box that reaches above the start
        // row belongs to a hole met from below. With a start at row 4, top 4 gives an outer
        // contour and top 2 an inner one. Starts towards the south are inner in either case.
        const uint8_t kind = direction == 1 && top == y ? kSCOuter : kSCInner;
        if (filter_ != nullptr) {
            // A rejected contour does not advance pointsInUse, so the next walk writes over its
            // points. Its marks stay, which keeps it from being followed again.
            if (filter_->Passes(count, left, right, top, bottom, kind))
                SCAppendContour(points, count, left, right, top, bottom, kind, growth_, set_);
            return 0;
        }
        const int64_t r = SCAppendContour(points, count, left, right, top, bottom, kind, growth_, set_);
        appendStopped_ = r < 0;
        return r;
    }

    // Logs where the pass ended and hands the result on unchanged. The message number tells the
    // start direction and, without a filter, whether the walk or the append failed.
    int64_t Stopped(int64_t result, int64_t x, int64_t y, int32_t direction) {
        const bool north = direction == 1;
        const char* text;
        if (filter_ != nullptr) {
            text =
                north ? "[%s:%d] Error! #3659 Stop at (%d, %d)\n" : "[%s:%d] Error! #3795 Stop at (%d, %d)\n";
        } else if (!appendStopped_) {
            text =
                north ? "[%s:%d] Error! #3658 Stop at (%d, %d)\n" : "[%s:%d] Error! #4119 Stop at (%d, %d)\n";
        } else if (startedSmall_) {
            text =
                north ? "[%s:%d] Error! #2758 Stop at (%d, %d)\n" : "[%s:%d] Error! #6592 Stop at (%d, %d)\n";
        } else {
            text =
                north ? "[%s:%d] Error! #4866 Stop at (%d, %d)\n" : "[%s:%d] Error! #7281 Stop at (%d, %d)\n";
        }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // The format is picked at run time, so each text above must take the same four arguments:
        // file, line, x and y.
        MDBG(kLevelError, "", "", text, __FILE_NAME__, __LINE__, static_cast<int>(x), static_cast<int>(y));
#pragma GCC diagnostic pop
        return result;
    }

    uint8_t* mask_;
    int64_t width_, height_;
    bool growth_;
    SCContourSet* set_;
    const ContourFilter* filter_;
    uint8_t* marks_ = nullptr;
    int64_t offsets_[8] = {};
    bool startedSmall_ = false;
    bool appendStopped_ = false;
};

}  // namespace

// The set is overwritten without freeing, so it must not own buffers at this point. A capacity of
// 0 or less leaves that buffer null; with growth allowed it is then allocated on first use.
int64_t SCInitContourSet(SCContourSet* set, int64_t pointCapacity, int64_t outerCapacity,
                         int64_t innerCapacity) {
    *set = SCContourSet{};
    if (pointCapacity > 0) {
        set->points =
            static_cast<SCPoint*>(AllocateMemory(nullptr, uint64_t(pointCapacity) * sizeof(SCPoint), 0));
        if (set->points == nullptr) goto failed;
        set->pointCapacity = pointCapacity;
    }
    if (outerCapacity > 0) {
        set->outer =
            static_cast<SCContour*>(AllocateMemory(nullptr, uint64_t(outerCapacity) * sizeof(SCContour), 0));
        if (set->outer == nullptr) goto failed;
        set->outerCapacity = outerCapacity;
    }
    if (innerCapacity > 0) {
        set->inner =
            static_cast<SCContour*>(AllocateMemory(nullptr, uint64_t(innerCapacity) * sizeof(SCContour), 0));
        if (set->inner == nullptr) goto failed;
        set->innerCapacity = innerCapacity;
    }
    return 0;
// The pointers were reset at the start, so those not reached are null and the buffers already
// obtained are freed.
failed:
    LogNoMemory();
    SCFreeContourSet(set);
    return kNoMemory;
}

// Clears the pointers but not the counts and capacities, so the set needs SCInitContourSet before
// it is used again.
int64_t SCFreeContourSet(SCContourSet* set) {
    FreeMemory(set->points);
    FreeMemory(set->outer);
    FreeMemory(set->inner);
    FreeMemory(set->nesting);
    set->points = nullptr;
    set->outer = nullptr;
    set->inner = nullptr;
    set->nesting = nullptr;
    return 0;
}

namespace {

// The walk over a mask with a cleared frame, by linear pixel index; every written pixel is marked.
class SetWalker {
  public:
    // Gives MooreFollow its start, neighbour test, step and output. The new points go behind
    // pointsInUse and are provisional until SCAppendContour files them.
    SetWalker(int64_t start, const uint8_t* mask, int64_t width, uint8_t* marks, const int64_t* offsets,
              bool growth, SCContourSet* set)
        : start_(start),
          mask_(mask),
          width_(width),
          marks_(marks),
          offsets_(offsets),
          growth_(growth),
          set_(set) {}

    int64_t Start() const { return start_; }
    // Reads without a range check, which holds because the frame of the mask is zero and an object
    // pixel is therefore at least one pixel from the border.
    bool Object(int64_t at, int32_t d, bool) const { return mask_[at + offsets_[d]] != 0; }
    int64_t Step(int64_t at, int32_t d) const { return at + offsets_[d]; }
    int64_t Write(int64_t at) {
        // Room is made before the mark is set, so a pixel whose point could not be stored is not
        // marked. The buffer may move here, which is why set_->points is read again below.
        const int64_t r = EnsurePointRoom(set_, set_->pointsInUse + written_, growth_);
        if (r < 0) return r;
        marks_[at] = 1;
        // The index is split back into column and row: at width 10, index 23 is the point (3,2).
        set_->points[set_->pointsInUse + written_] =
            SCPoint{static_cast<int32_t>(at % width_), static_cast<int32_t>(at / width_)};
        ++written_;
        return 0;
    }
    int64_t written() const { return written_; }

  private:
    int64_t start_;
    const uint8_t* mask_;
    int64_t width_;
    uint8_t* marks_;
    const int64_t* offsets_;
    bool growth_;
    SCContourSet* set_;
    int64_t written_ = 0;
};

}  // namespace

// Returns the number of points or a negative failure. The mask needs a zero frame, the marks must
// cover the same size, and the offsets must be made for this width. pointsInUse is not changed, so
// the caller must append the contour before following the next one, or its points are overwritten.
int64_t SCFollowContour(int64_t startX, int64_t startY, const uint8_t* mask, int64_t width, uint8_t* marks,
                        const int64_t* offsets, int32_t startDirection, bool growth, SCContourSet* set) {
    if (startDirection > 7 || startDirection < 0) startDirection = 1;
    SetWalker walker(startY * width + startX, mask, width, marks, offsets, growth, set);
    const int64_t r = MooreFollow(walker, startDirection);
    if (r < 0) return r;
    // The closing return to the start pixel is not counted.
    return r == 1 ? walker.written() - 1 : 1;
}

int64_t SCTraceContours(uint8_t* mask, int64_t width, int64_t height, bool growth, SCContourSet* set) {
    return TracingPass(mask, width, height, growth, set, nullptr).Run();
}

// A low/high pair of zeros turns its test off. Contours that fail a test are followed and marked
// like the others but not filed.
int64_t SCTraceContoursFiltered(uint8_t* mask, int64_t width, int64_t height, bool growth, SCContourSet* set,
                                int64_t minPoints, int64_t maxPoints, int64_t outerMinWidth,
                                int64_t outerMaxWidth, int64_t outerMinHeight, int64_t outerMaxHeight,
                                int64_t innerMinWidth, int64_t innerMaxWidth, int64_t innerMinHeight,
                                int64_t innerMaxHeight, int64_t keepTop, int64_t keepBottom, int64_t keepLeft,
                                int64_t keepRight, int64_t dropTop, int64_t dropBottom, int64_t dropLeft,
                                int64_t dropRight) {
    // The order here must match the indexes used in ContourFilter; swapping two entries would
    // compile and filter by the wrong limits.
    const int64_t limits[18] = {minPoints,      maxPoints,     outerMinWidth, outerMaxWidth,  outerMinHeight,
                                outerMaxHeight, innerMinWidth, innerMaxWidth, innerMinHeight, innerMaxHeight,
                                keepTop,        keepBottom,    keepLeft,      keepRight,      dropTop,
                                dropBottom,     dropLeft,      dropRight};
    const ContourFilter filter(width, height, limits);
    return TracingPass(mask, width, height, growth, set, &filter).Run();
}

int64_t SCAppendContour(SCPoint* points, int64_t pointCount, int64_t left, int64_t right, int64_t top,
                        int64_t bottom, uint8_t kind, bool growth, SCContourSet* set) {
    const bool outer = kind == kSCOuter;
    // References to the set's own fields, so growth and counting below change the set directly for
    // either kind.
    SCContour*& records = outer ? set->outer : set->inner;
    int64_t& count = outer ? set->outerCount : set->innerCount;
    int64_t& capacity = outer ? set->outerCapacity : set->innerCapacity;
    if (count == capacity) {
        if (!growth) {
            if (outer) {
                MDBG(2, "", "", "[%s:%d] Warning! #3145 Buffer is full.\n", __FILE_NAME__, __LINE__);
            } else {
                MDBG(2, "", "", "[%s:%d] Warning! #3146 Buffer is full.\n", __FILE_NAME__, __LINE__);
            }
            return kFull;
        }
        auto* grown = static_cast<SCContour*>(
            AllocateMemory(nullptr, uint64_t(capacity + kRecordGrowth) * sizeof(SCContour), 0));
        if (grown == nullptr) {
            LogNoMemory();
            return kNoMemory;
        }
        // The records move to a new block here, so pointers to contours of this kind taken
        // earlier, including nesting entries, are no longer valid.
        if (count > 0) std::memcpy(grown, records, uint64_t(count) * sizeof(SCContour));
        FreeMemory(records);
        records = grown;
        capacity += kRecordGrowth;
    }
    SCContour& c = records[count++];
    // The memory may hold an older record or be uninitialised, so it is reset first; this also
    // leaves the nesting slices empty.
    c = SCContour{};
    c.kind = outer ? kSCOuter : kSCInner;
    c.points = points;
    c.pointCount = pointCount;
    c.left = left;
    c.right = right;
    c.top = top;
    c.bottom = bottom;
    // The shift rounds down, so edges 3 and 6 have their centre at 4. The centre row stays between
    // top and bottom, which the nesting search relies on.
    c.centreX = (left + right) >> 1;
    c.centreY = (top + bottom) >> 1;
    c.width = right - left + 1;
    c.height = bottom - top + 1;
    // This makes the points permanent: the next walk starts writing behind them.
    set->pointsInUse += pointCount;
    return 0;
}

// The last record fills the gap, so the order changes: removing 1 of 4 records puts record 3 at
// index 1. A forward loop has to look at the same index again. The points of the removed contour
// stay in the point buffer.
int64_t SCRemoveContour(uint8_t kind, int64_t index, SCContour* contour, SCContourSet* set) {
    SCContour* records = kind == kSCOuter ? set->outer : set->inner;
    int64_t& count = kind == kSCOuter ? set->outerCount : set->innerCount;
    if (count == 0) return 0;
    // A given pointer wins over the index and must point into the array of the given kind, since
    // the position is found by subtraction.
    const int64_t at = contour != nullptr ? contour - records : index;
    --count;
    if (at != count) records[at] = records[count];
    return 0;
}

void SCContourBounds(const SCPoint* points, int64_t pointCount, int64_t* left, int64_t* right, int64_t* top,
                     int64_t* bottom) {
    // The first point sets the starting values, so the list needs at least one point. The
    // resulting edges are inclusive.
    int64_t l = points[0].x, r = points[0].x, t = points[0].y, b = points[0].y;
    for (int64_t i = 1; i < pointCount; ++i) {
        if (points[i].x < l) l = points[i].x;
        if (points[i].x > r) r = points[i].x;
        if (points[i].y < t) t = points[i].y;
        if (points[i].y > b) b = points[i].y;
    }
    *left = l;
    *right = r;
    *top = t;
    *bottom = b;
}
