// The sheet correction: marks found on the scan, the four nearest the corners of their bounding box taken
// as anchors, all marks carried into template coordinates by the perspective that puts the anchors on the
// template's first four sort points, the sort points hit by a mark kept as grid lines, and every grid cell
// of the scan resampled into its rectangle of an output of the template's full size (pixels, y downward).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/Memory.h"
#include "include/Lumetra.h"
#include "omr/OMR.h"
#include "toolkit/ikToolkit.h"

namespace {

// Pixel tolerance shared by the merging of grid lines, the match of mapped marks to sort points,
// the dropping of duplicate marks and the row search in DrawCells, so a change here moves all
// four.
constexpr int32_t kNear = 15;
// Exactly 200 dpi stays at full size. AllocateOutput and SearchMarks both apply this test and must
// agree, or the label row and records could fall outside the space reserved for them.
constexpr int32_t kHalfAbove = 200;
constexpr int32_t kUnset = -1;

uint64_t Align8(uint64_t v) {
    return (v + 7) & ~uint64_t{7};
}

// Truncation to int32 of a mapped coordinate; values that are not finite go far outside any image.
int32_t Truncate(double v) {
    // Negated so that NaN, for which every comparison is false, leaves here as INT32_MIN and never
    // reaches the cast, which is undefined for values outside the int32 range.
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// The open bounds at 16 limit the truncated difference to 15: 15.9 passes, 16.0 does not. NaN
// fails and so matches nothing.
bool Within(double d) {
    return d > -(kNear + 1.0) && d < kNear + 1.0;  // |trunc(d)| <= 15
}

int64_t Distance(const OMRPoint& p, int64_t x, int64_t y) {
    const int64_t dx = p.x - x, dy = p.y - y;
    return dx * dx + dy * dy;
}

// Merges a line at v into a sorted list of at most `cap` lines (first entry 0).
void MergeLine(int32_t* list, int32_t* size, int32_t cap, int32_t v) {
    int32_t i = 1;
    while (i < *size && !(int64_t{list[i]} > int64_t{v} + kNear)) ++i;
    if (i < *size) {
        // The line before may already cover v: next to a line at 100, a v of 110 is dropped and
        // 100 keeps its place. A full list drops v as well.
        if (int64_t{list[i - 1]} + kNear >= v || *size >= cap) return;
        memmove(list + i + 1, list + i, static_cast<size_t>(*size - i) * sizeof(int32_t));
        list[i] = v;
        ++*size;
        return;
    }
    int32_t& last = list[*size - 1];
    if (int64_t{last} + kNear - 1 < v) {
        if (*size < cap) list[(*size)++] = v;
    } else {
        // A v close to the last line pulls that line to the midpoint: 300 and 290 give 295. From
        // 15 beyond the line onward v is appended instead, since 300 + 14 < 315.
        last = static_cast<int32_t>((int64_t{last} + v) >> 1);
    }
}

// The correction of one sheet; the destructor releases everything but a delivered output.
class SheetCorrection {
  public:
    SheetCorrection(const uint8_t* source, int32_t resolution, int32_t width, int32_t height,
                    int32_t bytesPerLine, uint8_t** output, long* status)
        : source_(source),
          resolution_(resolution),
          width_(width),
          height_(height),
          bpl_(bytesPerLine),
          output_(output),
          status_(status) {}
    ~SheetCorrection();

    long Run(int32_t* fullWidth, int32_t* fullHeight, const char* path);

  private:
    long Fail(long result, long status) {
        *status_ = status;
        return result;
    }
    long ReadTemplate(int32_t* fullWidth, int32_t* fullHeight, const char* path);
    bool AllocateOutput(int32_t fullWidth, int32_t fullHeight);
    bool PackSource();
    int32_t SearchMarks();
    bool Anchors(int32_t marks);
    bool AllocateCoordinates(int32_t count);
    void DrawCells(int32_t fullWidth, int32_t fullHeight);

    const uint8_t* source_;
    int32_t resolution_, width_, height_, bpl_;
    uint8_t** output_;
    long* status_;
    int32_t channels_ = 1;
    uint64_t scratch_ = 0;
    // One block with two uses: scratch space for the mark search first, the output image
    // afterwards. As long as it is not null, the destructor owns it.
    uint8_t* buffer_ = nullptr;
    uint8_t* packed_ = nullptr;
    // Stands for the whole scan and is no heap node itself; the marks found hang below it as its
    // child list.
    OMRMarkNode head_{};
    OMRPoint* sort_ = nullptr;
    int32_t sortCount_ = 0;
    int32_t smallest_ = 0;
    // Anchors in entries 0 to 3, then the marks row by row; pointCount_ counts both.
    OMRPoint* points_ = nullptr;
    int32_t pointCount_ = 0;
    // x and y before mapping in 0 and 1, after mapping in 2 and 3. Run fills them twice: with
    // marks going to the template, then with grid points going back to the scan.
    double* coords_[4] = {};
    OMRPoint* grid_ = nullptr;
    int32_t gridCount_ = 0;
};

SheetCorrection::~SheetCorrection() {
    // A buffer still held here was not delivered, so the caller's pointer is cleared with it and
    // cannot dangle. Run sets buffer_ to null on success to skip this.
    if (buffer_ != nullptr) {
        FreeMemoryInternal(buffer_);
        *output_ = nullptr;
    }
    if (packed_ != nullptr) FreeMemoryInternal(packed_);
    if (sort_ != nullptr) FreeMemoryInternal(sort_);
    if (points_ != nullptr) FreeMemoryInternal(points_);
    for (double* c : coords_)
        if (c != nullptr) FreeMemoryInternal(c);
    if (grid_ != nullptr) FreeMemoryInternal(grid_);
    // Mark nodes come from calloc and are returned with free inside OMRFreeMarks, so they must not
    // go through FreeMemoryInternal like the blocks above.
    OMRFreeMarks(head_.child);
}

long SheetCorrection::ReadTemplate(int32_t* fullWidth, int32_t* fullHeight, const char* path) {
    const long r = OMRReadTemplate(path, fullWidth, fullHeight, nullptr, nullptr, nullptr, nullptr, &sort_,
                                   &sortCount_, &smallest_);
    if (r == kOMRTemplateFile) return Fail(r, SS_TEMPLATEFILE);
    if (r == ERR_LOWMEMORY) return Fail(r, SS_LOWMEMORY);
    // A template that does not parse (cut short, damaged) cannot be read either.
    if (r != 0) return Fail(kOMRTemplateFile, SS_TEMPLATEFILE);
    if (sort_ == nullptr || sortCount_ < 4) return Fail(ERR_NOTSUPPORT, SS_NOTHINGDONE);
    const OMRPoint* s = sort_;
    // The first four sort points pair with the anchors in the order left top, right top, left
    // bottom, right bottom. The two points of a horizontal side must differ in x and those of a
    // vertical side in y, since a collapsed side gives no usable perspective.
    if (s[0].x == s[1].x || s[2].x == s[3].x || s[0].y == s[2].y || s[1].y == s[3].y)
        return Fail(ERR_NOTSUPPORT, SS_NOTHINGDONE);
    return 0;
}

bool SheetCorrection::AllocateOutput(int32_t fullWidth, int32_t fullHeight) {
    const uint64_t w = static_cast<uint64_t>(width_), h = static_cast<uint64_t>(height_);
    const int32_t dw = width_ >> (resolution_ > kHalfAbove ? 1 : 0),
                  dh = height_ >> (resolution_ > kHalfAbove ? 1 : 0);
    // Work image, label row and records follow one another, the latter two starting at multiples
    // of 8. A 1000 × 800 scan at 300 dpi needs 500 × 400 = 200000 bytes of image and 4 × 502 =
    // 2008 bytes of label row, so the records start at 202008. SearchMarks computes the same
    // offsets and has to change together with this.
    const uint64_t records = Align8(Align8(uint64_t(dw) * dh) + 4 * (uint64_t(dw) + 2));
    scratch_ = records + static_cast<uint64_t>(OMRRecordCapacity(dw, dh)) * sizeof(OMRComponent);
    uint64_t size = h * static_cast<uint64_t>(bpl_);
    const uint64_t part = 6 * w * h + 8 * (w > h ? w : h);
    size = part > size ? part : size;
    size = scratch_ > size ? scratch_ : size;
    const uint64_t out = uint64_t(fullWidth) * uint64_t(fullHeight) * uint64_t(channels_);
    // The largest need wins because the same block later becomes the output; channels_ must
    // therefore be set before this method runs.
    size = out > size ? out : size;
    buffer_ = static_cast<uint8_t*>(AllocateMemory(nullptr, size, kAllocZeroFill));
    *output_ = buffer_;
    return buffer_ != nullptr;
}

// Rows padded beyond width × channels are resampled from a packed copy.
bool SheetCorrection::PackSource() {
    const int64_t row = int64_t{width_} * channels_;
    if (row == bpl_) return true;
    packed_ = static_cast<uint8_t*>(AllocateMemory(nullptr, static_cast<uint64_t>(row * height_), 0));
    if (packed_ == nullptr) return false;
    for (int32_t y = 0; y < height_; ++y)
        memcpy(packed_ + y * row, source_ + int64_t{y} * bpl_, static_cast<size_t>(row));
    return true;
}

int32_t SheetCorrection::SearchMarks() {
    const int32_t spp = bpl_ / width_ > 0 ? bpl_ / width_ : 1;
    const int32_t half = resolution_ > kHalfAbove ? 1 : 0;
    int32_t dw = 0, dh = 0;
    uint8_t threshold = 0;
    OMRMakeWorkImage(source_, width_, height_, bpl_, spp, 0, half, buffer_, &dw, &dh, &threshold);
    const uint64_t rowAt = Align8(uint64_t(dw) * dh);
    auto* labelRow = reinterpret_cast<int32_t*>(buffer_ + rowAt);
    auto* records = reinterpret_cast<OMRComponent*>(buffer_ + Align8(rowAt + 4 * (uint64_t(dw) + 2)));
    return OMRFindMarks(buffer_, labelRow, records, dw, dh, threshold, half, &head_, smallest_);
}

// The anchors in points 0 to 3; false unless four distinct ones were found.
bool SheetCorrection::Anchors(int32_t marks) {
    // Four anchor slots plus one place per mark. The count from the search may exceed the number
    // of mark nodes but is not below it, so the room suffices.
    const int32_t room = marks + 4;
    points_ =
        static_cast<OMRPoint*>(AllocateMemory(nullptr, uint64_t(room) * sizeof(OMRPoint), kAllocZeroFill));
    // False reports only a failed allocation; whether the four anchors are distinct is decided in
    // Run.
    if (points_ == nullptr) return false;
    pointCount_ = OMRFindCornerMarks(&head_, points_, room, 3);
    return true;
}

bool SheetCorrection::AllocateCoordinates(int32_t count) {
    for (double*& c : coords_) {
        // c changes only once a block has come back, so a failure leaves the destructor its
        // pointer. Run refills the inputs after each call and relies on no earlier content.
        void* block = AllocateMemory(c, uint64_t(count > 0 ? count : 1) * sizeof(double), kAllocZeroFill);
        if (block == nullptr) return false;
        c = static_cast<double*>(block);
    }
    return true;
}

void SheetCorrection::DrawCells(int32_t fullWidth, int32_t fullHeight) {
    // The grid lies row by row with one y per row, so the first jump of more than 15 gives the
    // points per row: y values 0, 0, 0, 0, 50 give a = 4.
    int32_t a = 1;
    while (a < gridCount_ && !(int64_t{grid_[a].y} > int64_t{grid_[a - 1].y} + kNear)) ++a;
    const uint8_t* src = packed_ != nullptr ? packed_ : source_;
    const int32_t layout = channels_ > 1 ? kIKRGB : kIKGray;
    auto corner = [this](int32_t i) { return OMRPoint{Truncate(coords_[2][i]), Truncate(coords_[3][i])}; };
    for (int32_t c = 0; c + 1 < a; ++c) {
        // With 4 × 3 grid points the last cell has c = 2 and r = 1, so t = 6 and its lower right
        // point is 6 + 4 + 1 = 11, the last index.
        for (int64_t r = 0; c + (r + 1) * a < gridCount_; ++r) {
            const auto t = static_cast<int32_t>(r * a + c);
            if (int64_t{t} + a + 1 >= gridCount_) break;
            OMRWarpCell(src, width_, height_, layout, 0, corner(t), corner(t + 1), corner(t + a),
                        corner(t + a + 1), grid_[t], grid_[t + 1], grid_[t + a], grid_[t + a + 1], &buffer_,
                        fullWidth, fullHeight);
        }
    }
}

long SheetCorrection::Run(int32_t* fullWidth, int32_t* fullHeight, const char* path) {
    if (width_ > bpl_) return Fail(ERR_NOTSUPPORT, ERR_BADVALUE);
    *status_ = 0;
    const long read = ReadTemplate(fullWidth, fullHeight, path);
    if (read != 0) return read;
    // Has to come before the division by width_ that follows.
    if (width_ <= 0 || height_ <= 0) return Fail(ERR_BADVALUE, SS_ILLEGALDATA);
    const int32_t spp = bpl_ / width_;
    if (spp == 2) return Fail(ERR_NOTSUPPORT, SS_NOTSUPPORT);
    channels_ = spp > 1 ? 3 : 1;
    const int32_t fw = *fullWidth, fh = *fullHeight;
    if (fw <= 0 || fh <= 0 || uint64_t(fw) * uint64_t(fh) * uint64_t(channels_) >= (uint64_t{1} << 32))
        return Fail(ERR_BADVALUE, SS_ILLEGALDATA);
    // Grid lines far outside the output would make the cell walks run over billions of positions.
    for (int32_t i = 0; i < sortCount_; ++i) {
        const OMRPoint& p = sort_[i];
        if (p.x < -int64_t{fw} || p.x > 2 * int64_t{fw} || p.y < -int64_t{fh} || p.y > 2 * int64_t{fh})
            return Fail(ERR_BADVALUE, SS_ILLEGALDATA);
    }
    // The corner 0, 0 matters: OMRFindMarks adds it to each box and centre, so the marks come out
    // in plain scan coordinates.
    head_ = OMRMarkNode{0, 0, width_, height_, 0, 0, nullptr, nullptr};
    if (!AllocateOutput(fw, fh) || !PackSource()) return Fail(ERR_LOWMEMORY, SS_LOWMEMORY);
    const int32_t marks = SearchMarks();
    if (!Anchors(marks)) return Fail(ERR_LOWMEMORY, SS_LOWMEMORY);
    const OMRPoint* p = points_;
    const bool distinct = pointCount_ >= 5 && p[0].x != kUnset;
    // One mark can be nearest to several corners, for instance when fewer than four were found.
    // The perspective needs four different points, so an equal pair ends the run.
    for (int i = 0; i < 4 && distinct; ++i)
        for (int j = i + 1; j < 4; ++j)
            if (p[i].x == p[j].x && p[i].y == p[j].y) return Fail(ERR_ILLEGALDATA, SS_NOIMAGE);
    if (!distinct) return Fail(ERR_ILLEGALDATA, SS_NOIMAGE);
    const int32_t n = pointCount_;
    if (!AllocateCoordinates(n + 8 > sortCount_ ? n + 8 : sortCount_))
        return Fail(ERR_LOWMEMORY, SS_LOWMEMORY);
    for (int32_t i = 0; i < n; ++i) {
        coords_[0][i] = points_[i].x;
        coords_[1][i] = points_[i].y;
    }
    // Scan to template: the anchors are the source, the first four sort points the target.
    OMRMapPoints(sort_, points_, coords_[0], coords_[1], coords_[2], coords_[3], n);
    OMRBuildGrid(fw, fh, &head_, coords_[2], coords_[3], n, &sort_, &sortCount_, &grid_, &gridCount_);
    if (grid_ == nullptr) return Fail(ERR_LOWMEMORY, SS_LOWMEMORY);
    if (gridCount_ < 4) return Fail(ERR_ILLEGALDATA, SS_NOIMAGE);
    if (!AllocateCoordinates(gridCount_)) return Fail(ERR_LOWMEMORY, SS_LOWMEMORY);
    for (int32_t i = 0; i < gridCount_; ++i) {
        coords_[0][i] = grid_[i].x;
        coords_[1][i] = grid_[i].y;
    }
    // The same mapping with the roles exchanged, template to scan, so each grid point learns where
    // it lies on the scan. The mapped marks are overwritten, which is fine once the grid is built.
    OMRMapPoints(points_, sort_, coords_[0], coords_[1], coords_[2], coords_[3], gridCount_);
    // The block still holds the work image and the records; uncleared, they would show wherever no
    // cell is drawn.
    memset(buffer_, 0, static_cast<size_t>(uint64_t(fw) * uint64_t(fh) * uint64_t(channels_)));
    DrawCells(fw, fh);
    buffer_ = nullptr;  // delivered
    OMRLog(__FILE__, __LINE__, "out\n");
    return 0;
}

}  // namespace

// The flag bit of value 2 gathers the mark centres behind four slots; the bit of value 1 then puts
// the marks nearest the corners into those slots. Without the first step used stays 4 and the
// second is skipped. The result counts the slots too, so 4 means no mark.
int32_t OMRFindCornerMarks(const OMRMarkNode* head, OMRPoint* points, int32_t capacity, int32_t flags) {
    if (head == nullptr || capacity < 4) return 0;
    int32_t used = 4;
    if ((flags & 2) != 0) {
        for (int32_t i = 0; i < capacity; ++i) points[i] = OMRPoint{kUnset, kUnset};
        for (const OMRMarkNode* m = head->child; m != nullptr; m = m->next) {
            const int64_t cx = m->centreX, cy = m->centreY;
            int32_t at = 4;
            // Finds the place that keeps rows from top to bottom and x ascending inside a row: the
            // first loop passes points more than 15 above the mark, the second passes points of
            // its row more than 15 to its left.
            if (used > 4) {
                while (at < used && !(int64_t{points[at].y} + kNear >= cy)) ++at;
                while (at < used && int64_t{points[at].x} + kNear < cx && points[at].y <= cy + kNear - 1)
                    ++at;
            }
            if (at < used && points[at].x != kUnset && std::llabs(points[at].x - cx) <= kNear &&
                std::llabs(points[at].y - cy) <= kNear)
                continue;
            if (used >= capacity) continue;
            memmove(points + at + 1, points + at, static_cast<size_t>(used - at) * sizeof(OMRPoint));
            const OMRPoint c{m->centreX, m->centreY};
            points[at] = c;
            ++used;
            // For now the slots track the leftmost, topmost, rightmost and lowest mark; the second
            // step reads the bounding box from them.
            if (points[0].x == kUnset || points[0].x > cx) points[0] = c;
            if (points[1].x == kUnset || points[1].y > cy) points[1] = c;
            if (points[2].x == kUnset || points[2].x < cx) points[2] = c;
            if (points[3].x == kUnset || points[3].y < cy) points[3] = c;
        }
    }
    if ((flags & 1) != 0 && used > 4) {
        // Centres (50,60), (950,40), (40,1400) and (960,1390) give the box 40, 40, 960, 1400. For
        // its left top corner (50,60) wins with 10² + 20² = 500. On a tie the earlier point stays.
        const int64_t left = points[0].x, top = points[1].y, right = points[2].x, bottom = points[3].y;
        const int64_t cornerX[4] = {left, right, left, right}, cornerY[4] = {top, top, bottom, bottom};
        static const char* const kNames[4] = {"distLT", "distRT", "distLB", "distRB"};
        OMRPoint slot[4] = {points[4], points[4], points[4], points[4]};
        for (int32_t j = 5; j < used; ++j) {
            for (int k = 0; k < 4; ++k) {
                const int64_t d = Distance(points[j], cornerX[k], cornerY[k]);
                const int64_t current = Distance(slot[k], cornerX[k], cornerY[k]);
                if (d < current) {
                    slot[k] = points[j];
                } else if (d == current) {
                    OMRLog(__FILE__, __LINE__, "*************** %s ***************n", kNames[k]);
                }
            }
        }
        for (int k = 0; k < 4; ++k) points[k] = slot[k];
    }
    return used;
}

// Four point pairs fix the perspective, so source and target need at least four entries each,
// whatever n is.
long OMRMapPoints(const OMRPoint* target, const OMRPoint* source, const double* xs, const double* ys,
                  double* mappedXs, double* mappedYs, int32_t n) {
    IKPerspective t{};
    ikPerspectiveFromPoints(source[0].x, source[0].y, source[1].x, source[1].y, source[2].x, source[2].y,
                            source[3].x, source[3].y, target[0].x, target[0].y, target[1].x, target[1].y,
                            target[2].x, target[2].y, target[3].x, target[3].y, &t);
    for (int32_t i = 0; i < n; ++i) ikPerspectiveApply(t, xs[i], ys[i], &mappedXs[i], &mappedYs[i]);
    return 0;
}

int32_t OMRBuildGrid(int32_t fullWidth, int32_t fullHeight, const OMRMarkNode* marks, const double* mappedXs,
                     const double* mappedYs, int32_t n, OMRPoint** sortPoints, const int32_t* sortCount,
                     OMRPoint** grid, int32_t* gridCount) {
    OMRLog(__FILE__, __LINE__, "In - marknum=%d, Transnum=%d\n", *sortCount, *gridCount);
    if (marks == nullptr || sortPoints == nullptr || *sortPoints == nullptr) return 0;
    int32_t xs[kOMRMaxLines] = {0}, ys[kOMRMaxLines] = {0};
    int32_t nx = 1, ny = 1;
    const OMRPoint* sort = *sortPoints;
    for (int32_t s = 0; s < *sortCount; ++s) {
        for (int32_t j = 0; j < n; ++j) {
            if (!Within(mappedXs[j] - sort[s].x) || !Within(mappedYs[j] - sort[s].y)) continue;
            // The coordinate comes from the sort point, not from the mark. The limit is one below
            // the array size, which keeps a place for the full width or height added after the
            // loops.
            MergeLine(xs, &nx, kOMRMaxLines - 1, sort[s].x);
            MergeLine(ys, &ny, kOMRMaxLines - 1, sort[s].y);
            break;
        }
    }
    xs[nx++] = fullWidth;
    ys[ny++] = fullHeight;
    const int32_t count = nx * ny;
    auto* points =
        static_cast<OMRPoint*>(AllocateMemory(*grid, uint64_t(count) * sizeof(OMRPoint), kAllocZeroFill));
    if (points == nullptr) return 0;
    *grid = points;
    for (int32_t r = 0; r < ny; ++r)
        for (int32_t c = 0; c < nx; ++c) points[r * nx + c] = OMRPoint{xs[c], ys[r]};
    *gridCount = count;
    OMRLog(__FILE__, __LINE__, "out - match marknum=%d, match count=%d\n", *sortCount, count);
    return count;
}

long OMRCorrect(const uint8_t* source, int32_t resolution, int32_t direction, int32_t width, int32_t height,
                int32_t bytesPerLine, uint8_t** output, int32_t* fullWidth, int32_t* fullHeight,
                const char* path, long* status) {
    OMRLog(__FILE__, __LINE__, "In \n");
    OMRLog(__FILE__, __LINE__, "direction:%d, pixel:%d, line:%d, bytesperline:%d\n", direction, width, height,
           bytesPerLine);
    // The temporary dies at the end of this statement, so the scratch data is released, and
    // *output cleared after a failure, before the caller gets the result. The direction only
    // reaches the log.
    return SheetCorrection(source, resolution, width, height, bytesPerLine, output, status)
        .Run(fullWidth, fullHeight, path);
}
