/*
 * Traces the boundaries of nonzero pixels in a byte raster, in one pass over pixel corners, and
 * sorts the closed curves into outer contours and holes. Each corner's 3 by 3 neighbourhood
 * selects table actions that open, lengthen or join boundary pieces; a piece whose two ends meet
 * becomes a record with its points and bounding box. A separate step copies the records that pass
 * size limits into groups, pairing outers with holes by their boxes. The remaining functions stand
 * apart: channel histograms, linked point lists, text formatting with doubled percent signs, and
 * owner tagging of images and buffers.
 */
#include "framework/gxContour.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "core/Memory.h"
#include "framework/gxContourActions.h"
#include "framework/gxPools.h"

namespace {

// Indexed by the nine-bit neighbourhood code, hence 512 rows. A row lists the actions for one
// corner, run in order until GX_ACT_END or the eighth entry.
const unsigned char kActions[512][8] = {
#include "gxContourTable.inc"
};

constexpr int32_t kFirstRecords = 300;
constexpr int32_t kRecordStep = 100;

// An open boundary piece: points reverse(front) + back, its ends 0 (front) and 1 (back).
struct Chain {
    // Index the piece got when it was opened, so a lower value means earlier in scan order. Joins
    // keep the lowest one.
    int32_t identity;
    bool outer;
    std::vector<GX_POINT> front;
    std::vector<GX_POINT> back;
    size_t size() const { return front.size() + back.size(); }
};

// Where a chain end waits: the column slots hold ends going down, one slot the end going right.
struct End {
    // -1 means that no piece waits in this slot.
    int32_t chain = -1;
    int end = 0;
};

// Growing array of finished contours that owns the records and their point arrays until Take hands
// them over.
class Records {
  public:
    ~Records() { Release(); }
    // On success the set owns the record's xs and ys; on false they still belong to the caller.
    bool Add(const GX_CONTOUR& record) {
        if (count_ == capacity_) {
            // Capacity runs 0, 300, 400, 500 and so on.
            const int32_t grown = capacity_ == 0 ? kFirstRecords : capacity_ + kRecordStep;
            auto* more =
                static_cast<GX_CONTOUR*>(AllocateMemory(array_, uint64_t(grown) * sizeof(GX_CONTOUR), 0));
            // array_ and capacity_ change only after the allocation succeeded, so Release still
            // sees a consistent set on failure.
            if (more == nullptr) return false;
            array_ = more;
            capacity_ = grown;
        }
        // Widened before multiplying: a box of 50000 by 50000 has 2,500,000,000 pixels, too many
        // for 32 bits.
        const int64_t area = int64_t(record.width) * record.height;
        // The strict comparison keeps the first of several equally large boxes. The index stays -1
        // while the set is empty.
        if (largest_ < 0 || area > largestArea_) {
            largest_ = count_;
            largestArea_ = area;
        }
        array_[count_++] = record;
        return true;
    }
    // Hands the array over; an empty set still gets its first array.
    bool Take(GX_CONTOUR** array, int32_t* count, int32_t* largest) {
        if (array_ == nullptr) {
            array_ = static_cast<GX_CONTOUR*>(AllocateMemory(nullptr, kFirstRecords * sizeof(GX_CONTOUR), 0));
            if (array_ == nullptr) return false;
            capacity_ = kFirstRecords;
        }
        *array = array_;
        *count = count_;
        if (largest != nullptr) *largest = largest_;
        // Dropping the pointer makes the later destructor call a no-op, so the array now belongs
        // to the caller alone.
        array_ = nullptr;
        count_ = capacity_ = 0;
        return true;
    }
    void Release() {
        gx_FreeContours(array_, count_);
        array_ = nullptr;
        count_ = capacity_ = 0;
    }

  private:
    GX_CONTOUR* array_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    int32_t largest_ = -1;
    int64_t largestArea_ = 0;
};

// Sweep state for the boundary pieces. Corners must arrive row by row and left to right, because a
// piece end is handed on through columns_ to the row below and through right_ to the next corner.
class Tracer {
  public:
    // A row of width pixels has width + 1 corners.
    explicit Tracer(int32_t width) : columns_(size_t(width) + 1) {}

    // Runs the actions of the corner (x, y); false when memory fails.
    bool Corner(int code, int32_t x, int32_t y) {
        // Both incoming ends are copied first, since the slots they come from are overwritten
        // below. The outgoing ends start empty, so a slot that no action fills is cleared.
        const End up = columns_[x], left = right_;
        End down, right;
        const GX_POINT p{x, y};
        for (const unsigned char action : kActions[code]) {
            switch (action) {
                // Passing straight on adds a point as well, so contours hold each corner along the
                // way and not just the turns.
                case GX_ACT_LEFT_RIGHT:
                    Extend(left, p);
                    right = left;
                    break;
                case GX_ACT_UP_RIGHT:
                    Extend(up, p);
                    right = up;
                    break;
                case GX_ACT_UP_DOWN:
                    Extend(up, p);
                    down = up;
                    break;
                case GX_ACT_LEFT_DOWN:
                    Extend(left, p);
                    down = left;
                    break;
                case GX_ACT_OPEN_OUTER:
                case GX_ACT_OPEN_HOLE:
                    Open(p, action == GX_ACT_OPEN_OUTER, &right, &down);
                    break;
                case GX_ACT_JOIN:
                    if (!Join(up, left, p)) return false;
                    break;
                default:
                    break;
            }
            if (action == GX_ACT_END) break;
        }
        // Written after the actions: up and left are used up by now, and a join has changed only
        // the slot of some other waiting end.
        columns_[x] = down;
        right_ = right;
        // Join finds a piece's far end through places_, so each end that moved to a new slot is
        // recorded here.
        Track(down, Slot::kColumn, x);
        Track(right, Slot::kRight, 0);
        return true;
    }

    Records outers;
    Records holes;

  private:
    enum class Slot { kColumn, kRight };
    struct Place {
        Slot slot;
        int32_t column;
    };

    void Extend(const End& e, GX_POINT p) {
        Chain& c = chains_[e.chain];
        (e.end == 0 ? c.front : c.back).push_back(p);
    }

    // The first point is stored once, in back, although both ends start from it. End 1 goes right
    // and end 0 goes down.
    void Open(GX_POINT p, bool outer, End* right, End* down) {
        const auto id = static_cast<int32_t>(chains_.size());
        chains_.push_back(Chain{id, outer, {}, {p}});
        places_.push_back({Place{Slot::kRight, 0}, Place{Slot::kColumn, p.x}});
        *right = End{id, 1};
        *down = End{id, 0};
    }

    void Track(const End& e, Slot slot, int32_t column) {
        if (e.chain >= 0) places_[e.chain][e.end] = Place{slot, column};
    }

    // Turns a recorded place into the live slot, so Join can redirect an end that waits elsewhere
    // in the sweep.
    End& SlotOf(const Place& place) { return place.slot == Slot::kColumn ? columns_[place.column] : right_; }

    // The points of chain c read from end `from` towards its other end.
    static std::vector<GX_POINT> Sequence(const Chain& c, int from) {
        // The front list grows outwards and is therefore read backwards. With front {q1, q2} and
        // back {q0}, reading from end 0 gives q2, q1, q0, and from end 1 gives q0, q1, q2.
        std::vector<GX_POINT> seq(c.front.rbegin(), c.front.rend());
        seq.insert(seq.end(), c.back.begin(), c.back.end());
        if (from == 1) return std::vector<GX_POINT>(seq.rbegin(), seq.rend());
        return seq;
    }

    // Connects two ends at corner p. Two ends of the same piece close the curve, which is stored;
    // otherwise two pieces become one and nothing is stored yet. Only a failed Store makes it
    // return false.
    bool Join(End a, End b, GX_POINT p) {
        if (a.chain == b.chain) {
            Extend(a, p);
            const bool ok = Store(chains_[a.chain]);
            // Drops the points but keeps the element, because chain numbers are vector indices and
            // must not shift while other slots refer to them.
            chains_[a.chain] = Chain{};
            return ok;
        }
        // The longer chain continues and takes the shorter one's points.
        if (chains_[a.chain].size() < chains_[b.chain].size()) std::swap(a, b);
        // The shared corner is added once, to the continuing piece, before the other piece's
        // points follow it.
        Extend(a, p);
        Chain& keep = chains_[a.chain];
        Chain& gone = chains_[b.chain];
        // Reading starts at the end that met p, so the points continue the curve without a jump.
        for (const GX_POINT& q : Sequence(gone, b.end)) (a.end == 0 ? keep.front : keep.back).push_back(q);
        // The kind travels with the identity: the piece opened first in scan order decides whether
        // the whole curve is an outer contour or a hole, however many pieces merge and whichever
        // of them is longer.
        if (gone.identity < keep.identity) {
            keep.identity = gone.identity;
            keep.outer = gone.outer;
        }
        // The shorter chain's far end now is the continuing chain's end.
        const Place far = places_[b.chain][1 - b.end];
        // The slot still names the absorbed piece. It must name the continuing one before the
        // sweep reaches it, and places_ must agree for later joins.
        SlotOf(far) = a;
        places_[a.chain][a.end] = far;
        gone = Chain{};
        return true;
    }

    // Turns a closed piece into a record with separate x and y arrays and files it by kind. The
    // piece has at least its opening point, so points[0] exists.
    bool Store(const Chain& c) {
        const std::vector<GX_POINT> points = Sequence(c, 0);
        GX_CONTOUR record{};
        record.kind = c.outer ? 1 : 0;
        record.count = static_cast<int32_t>(points.size());
        record.xs = static_cast<int32_t*>(AllocateMemory(nullptr, points.size() * 4, 0));
        record.ys = static_cast<int32_t*>(AllocateMemory(nullptr, points.size() * 4, 0));
        if (record.xs == nullptr || record.ys == nullptr) {
            FreeMemory(record.xs);
            FreeMemory(record.ys);
            return false;
        }
        int32_t minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
        for (size_t i = 0; i < points.size(); ++i) {
            record.xs[i] = points[i].x;
            record.ys[i] = points[i].y;
            minX = points[i].x < minX ? points[i].x : minX;
            maxX = points[i].x > maxX ? points[i].x : maxX;
            minY = points[i].y < minY ? points[i].y : minY;
            maxY = points[i].y > maxY ? points[i].y : maxY;
        }
        // Corners run one past the enclosed pixels on the right and at the bottom.
        record.minX = minX;
        record.minY = minY;
        // For corners (3,2), (4,2), (4,3) and (3,3), maxX is 4 - 1 = 3 and width is 3 - 3 + 1 = 1,
        // a single pixel.
        record.maxX = maxX - 1;
        record.maxY = maxY - 1;
        record.width = record.maxX - record.minX + 1;
        record.height = record.maxY - record.minY + 1;
        if ((c.outer ? outers : holes).Add(record)) return true;
        FreeMemory(record.xs);
        FreeMemory(record.ys);
        return false;
    }

    // One slot per corner column, holding the end that runs down into the next row.
    std::vector<End> columns_;
    End right_;
    std::vector<Chain> chains_;
    // Parallel to chains_; the inner index is the end number, 0 or 1.
    std::vector<std::array<Place, 2>> places_;
};

}  // namespace

// Returns both contour sets, which the caller releases with gx_FreeContours. The outputs are
// written only on success. The two largest-index outputs are optional and receive -1 for an empty
// set.
int gx_TraceContours(const uint8_t* raster, int32_t width, int32_t height, GX_CONTOUR** outers,
                     int32_t* outerCount, GX_CONTOUR** holes, int32_t* holeCount, int32_t* largestOuter,
                     int32_t* largestHole) {
    if (raster == nullptr || width < 1 || height < 1 || outers == nullptr || outerCount == nullptr ||
        holes == nullptr || holeCount == nullptr) {
        return GX_ERR_ARGUMENT;
    }
    // Three rows with a blank border column on both sides; the rows above the first and below the last
    // are blank.
    const size_t stride = size_t(width) + 3;
    // The last corner, x = width, reads r[width + 2], so a row needs width + 3 entries.
    std::vector<uint8_t> above(stride, 0), row(stride, 0), below(stride, 0);
    auto load = [&](std::vector<uint8_t>& into, int32_t y) {
        std::fill(into.begin(), into.end(), 0);
        if (y < 0 || y >= height) return;
        const uint8_t* source = raster + int64_t(y) * width;
        // Pixel x lands at index x + 1. Values are reduced to 0 or 1 because each must fill
        // exactly one bit of the code.
        for (int32_t x = 0; x < width; ++x) into[size_t(x) + 1] = source[x] != 0;
    };
    load(below, 0);
    Tracer tracer(width);
    // Runs one row past the raster, since the bottom edges of the last pixel row have their
    // corners at y = height.
    for (int32_t y = 0; y <= height; ++y) {
        // The two swaps move the window down by one row, and the old top buffer is reused for the
        // next row.
        std::swap(above, row);
        std::swap(row, below);
        load(below, y + 1);
        const uint8_t* rows[3] = {above.data(), row.data(), below.data()};
        for (int32_t x = 0; x <= width; ++x) {
            int code = 0;
            // Top row first, left to right, with pixel (x, y) in the middle: if it alone is set,
            // the bits are 000 010 000 and code is 16.
            for (const uint8_t* r : rows) code = (code << 3) | (r[x] << 2) | (r[x + 1] << 1) | r[x + 2];
            if (!tracer.Corner(code, x, y)) return GX_ERR_MEMORY;
        }
    }
    GX_CONTOUR* outerArray = nullptr;
    GX_CONTOUR* holeArray = nullptr;
    int32_t nOuter = 0, nHole = 0, bigOuter = -1, bigHole = -1;
    if (!tracer.outers.Take(&outerArray, &nOuter, &bigOuter)) return GX_ERR_MEMORY;
    if (!tracer.holes.Take(&holeArray, &nHole, &bigHole)) {
        // The outer array has already left the tracer, so its destructor no longer frees it.
        gx_FreeContours(outerArray, nOuter);
        return GX_ERR_MEMORY;
    }
    *outers = outerArray;
    *outerCount = nOuter;
    *holes = holeArray;
    *holeCount = nHole;
    if (largestOuter != nullptr) *largestOuter = bigOuter;
    if (largestHole != nullptr) *largestHole = bigHole;
    return GX_SUCCESS;
}

void gx_FreeContours(GX_CONTOUR* contours, int32_t count) {
    if (contours == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        FreeMemory(contours[i].xs);
        FreeMemory(contours[i].ys);
    }
    FreeMemory(contours);
}

namespace {

// Copies the box and interleaves the points as x0, y0, x1, y1, which takes 8 bytes per point. The
// result shares no memory with the source.
GX_CONTOURCOPY* CopyContour(const GX_CONTOUR& c) {
    auto* copy =
        static_cast<GX_CONTOURCOPY*>(AllocateMemory(nullptr, sizeof(GX_CONTOURCOPY), kAllocZeroFill));
    if (copy == nullptr) return nullptr;
    *copy = GX_CONTOURCOPY{c.minX, c.minY, c.maxX, c.maxY, c.count, nullptr};
    copy->points = static_cast<int32_t*>(AllocateMemory(nullptr, uint64_t(c.count) * 8, 0));
    if (copy->points == nullptr && c.count > 0) {
        FreeMemory(copy);
        return nullptr;
    }
    for (int32_t i = 0; i < c.count; ++i) {
        copy->points[2 * i] = c.xs[i];
        copy->points[2 * i + 1] = c.ys[i];
    }
    return copy;
}

void FreeCopy(GX_CONTOURCOPY* copy) {
    if (copy == nullptr) return;
    FreeMemory(copy->points);
    FreeMemory(copy);
}

// Compares bounding boxes only, with equal edges counting as inside. One hole can therefore match
// several outers.
bool Inside(const GX_CONTOUR& inner, const GX_CONTOUR& outer) {
    return inner.minX >= outer.minX && inner.maxX <= outer.maxX && inner.minY >= outer.minY &&
           inner.maxY <= outer.maxY;
}

}  // namespace

// Builds one group per outer contour within the limits, each with copies of the holes whose boxes
// fit in it. If memory runs out after the group array exists, groups and groupCount describe what
// was built so far, ready for gx_FreeContourGroups.
int gx_GroupContours(int pool, GX_CONTOURGROUP** groups, int32_t* groupCount, const GX_CONTOUR* outers,
                     int32_t outerCount, int32_t maxWidth, int32_t maxHeight, const GX_CONTOUR* holes,
                     int32_t holeCount, int32_t maxHoleWidth, int32_t maxHoleHeight) {
    const uint64_t self = GX_KEY(gx_GroupContours);
    if (groups == nullptr || groupCount == nullptr) return GX_ERR_ARGUMENT;
    if (outers == nullptr || outerCount < 1) return GX_ERR_ARGUMENT;
    // The index lists are scratch memory tagged with this function's key, so the exits from here
    // on go through gx_FreeOwnerRet. The groups come from AllocateMemory and outlive the call.
    auto* outerIndex = static_cast<int32_t*>(GX_ALLOC(pool, nullptr, uint32_t(outerCount) * 4, 0, self));
    auto* holeIndex =
        static_cast<int32_t*>(GX_ALLOC(pool, nullptr, uint32_t(holeCount > 0 ? holeCount : 1) * 4, 0, self));
    if (outerIndex == nullptr || holeIndex == nullptr) return gx_FreeOwnerRet(pool, GX_ERR_MEMORY, self);
    int32_t selected = 0, selectedHoles = 0;
    for (int32_t i = 0; i < outerCount; ++i) {
        // The limit applies to width - 1 and height - 1: with maxWidth 10, a box 11 pixels wide
        // still passes.
        if (outers[i].width - 1 <= maxWidth && outers[i].height - 1 <= maxHeight) outerIndex[selected++] = i;
    }
    for (int32_t i = 0; holes != nullptr && i < holeCount; ++i) {
        if (holes[i].width - 1 <= maxHoleWidth && holes[i].height - 1 <= maxHoleHeight)
            holeIndex[selectedHoles++] = i;
    }
    *groups = nullptr;
    *groupCount = 0;
    // No outer within the limits is a success with a null array and a count of 0.
    if (selected == 0) return gx_FreeOwnerRet(pool, GX_SUCCESS, self);
    auto* made = static_cast<GX_CONTOURGROUP*>(
        AllocateMemory(nullptr, uint64_t(selected) * sizeof(GX_CONTOURGROUP), kAllocZeroFill));
    if (made == nullptr) return gx_FreeOwnerRet(pool, GX_ERR_MEMORY, self);
    *groups = made;
    for (int32_t g = 0; g < selected; ++g) {
        const GX_CONTOUR& outer = outers[outerIndex[g]];
        GX_CONTOURGROUP& group = made[g];
        group.outer = CopyContour(outer);
        if (group.outer == nullptr) return gx_FreeOwnerRet(pool, GX_ERR_MEMORY, self);
        *groupCount = g + 1;
        for (int32_t h = 0; h < selectedHoles; ++h) {
            const GX_CONTOUR& hole = holes[holeIndex[h]];
            if (!Inside(hole, outer)) continue;
            ++group.holesCounted;
            // Once the fixed array is full, further holes are counted but not copied, so
            // holesCounted can exceed holesStored.
            if (group.holesStored == kGxGroupHoles) continue;
            GX_CONTOURCOPY* copy = CopyContour(hole);
            if (copy == nullptr) return gx_FreeOwnerRet(pool, GX_ERR_MEMORY, self);
            group.holes[group.holesStored++] = copy;
        }
    }
    return gx_FreeOwnerRet(pool, GX_SUCCESS, self);
}

// Needs the count that gx_GroupContours reported. Only holesStored entries are freed, as
// holesCounted may run past the array.
void gx_FreeContourGroups(GX_CONTOURGROUP** groups, int32_t count) {
    if (groups == nullptr || *groups == nullptr) return;
    for (int32_t g = 0; g < count; ++g) {
        FreeCopy((*groups)[g].outer);
        for (int32_t h = 0; h < (*groups)[g].holesStored; ++h) FreeCopy((*groups)[g].holes[h]);
    }
    FreeMemory(*groups);
    *groups = nullptr;
}

// Adds to the counts already in the arrays, so the caller clears them for a fresh histogram.
// Depths other than 8 and 24 bits return success and count nothing.
int gx_ChannelHistograms(const GX_IMAGE* image, int32_t* first, int32_t firstLength, int32_t* second,
                         int32_t secondLength, int32_t* third, int32_t thirdLength) {
    if (image == nullptr || image->pixels == nullptr) return GX_ERR_ARGUMENT;
    int32_t* histograms[3] = {first, second, third};
    const int32_t lengths[3] = {firstLength, secondLength, thirdLength};
    for (int i = 0; i < 3; ++i) {
        // Byte samples index up to 255, so each array given must have 256 entries. A null array
        // skips its channel, except that 8-bit images require the first.
        if (histograms[i] != nullptr && lengths[i] < 256) return GX_ERR_BUFFER_SMALL;
    }
    if (image->bits == 8 && first == nullptr) return GX_ERR_ARGUMENT;
    if (image->bits != 8 && image->bits != 24) return GX_SUCCESS;
    const int samples = image->bits / 8;
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t* row = image->pixels + int64_t(y) * image->bytesPerLine;
        for (int32_t x = 0; x < image->width; ++x) {
            for (int s = 0; s < samples; ++s) {
                if (histograms[s] != nullptr) ++histograms[s][row[x * samples + s]];
            }
        }
    }
    return GX_SUCCESS;
}

// Builds a list in input order from count pairs, so pairs must hold 2 * count values. Null means
// bad input or failed memory.
GX_NODE* gx_PointListFromPairs(const int32_t* pairs, int32_t count) {
    if (pairs == nullptr || count < 1) return nullptr;
    GX_NODE* head = nullptr;
    // Points at the pointer to fill next, so the first node needs no special case.
    GX_NODE** link = &head;
    for (int32_t i = 0; i < count; ++i) {
        auto* node = static_cast<GX_NODE*>(AllocateMemory(nullptr, sizeof(GX_NODE), 0));
        if (node == nullptr) {
            // Each linked node ends in a null next, so the partial list can be walked and freed.
            gx_FreePointList(&head);
            return nullptr;
        }
        *node = GX_NODE{pairs[2 * i], pairs[2 * i + 1], nullptr};
        *link = node;
        link = &node->next;
    }
    return head;
}

void gx_FreePointList(GX_NODE** head) {
    if (head == nullptr) return;
    GX_NODE* node = *head;
    while (node != nullptr) {
        // Read before the node is freed, because the node may not be touched afterwards.
        GX_NODE* next = node->next;
        FreeMemory(node);
        node = next;
    }
    *head = nullptr;
}

namespace {

// Copies `text` into `buffer` with each percent sign doubled, while room is left; always terminated.
template <typename Char>
Char* CopyDoublingPercent(Char* buffer, size_t capacity, const Char* text) {
    // Capacity must be at least 1, or capacity - 1 wraps around; both callers reject 0.
    size_t used = 0;
    for (const Char* p = text; *p != 0; ++p) {
        const size_t room = capacity - 1 - used;
        if (*p == '%') {
            // A pair is written whole or not at all. With capacity 4, "a%b" becomes "a%%", while
            // "ab%" becomes "ab".
            if (room < 2) break;
            buffer[used++] = '%';
            buffer[used++] = '%';
        } else {
            if (room < 1) break;
            buffer[used++] = *p;
        }
    }
    buffer[used] = 0;
    return buffer;
}

}  // namespace

// The expanded text is cut to 255 characters before the percent signs are doubled, whatever the
// capacity. The doubled signs let the result pass through a printf-style format again unchanged in
// meaning.
char* gx_Format(char* buffer, size_t capacity, const char* format, ...) {
    if (buffer == nullptr || capacity == 0) return nullptr;
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return CopyDoublingPercent(buffer, capacity, text);
}

wchar_t* gx_FormatWide(wchar_t* buffer, size_t capacity, const wchar_t* format, ...) {
    if (buffer == nullptr || capacity == 0) return nullptr;
    wchar_t text[1024];
    va_list args;
    va_start(args, format);
    // Unlike vsnprintf, vswprintf reports text that does not fit with a negative result, so the
    // terminator is set here.
    if (vswprintf(text, 1024, format, args) < 0) text[1023] = L'\0';
    va_end(args);
    return CopyDoublingPercent(buffer, capacity, text);
}

// Sets owner and mode on the image and on its embedded storage alike, keeping the two in step;
// pixels and dimensions are left alone.
void gx_InitImageOwner(GX_IMAGE* image, uint64_t owner, int32_t mode) {
    if (image == nullptr) return;
    image->owner = owner;
    image->mode = mode;
    image->storage.owner = owner;
    image->storage.mode = mode;
}

void gx_InitBufOwner(GX_BUF* buffer, uint64_t owner, int32_t mode) {
    if (buffer == nullptr) return;
    buffer->owner = owner;
    buffer->mode = mode;
}
