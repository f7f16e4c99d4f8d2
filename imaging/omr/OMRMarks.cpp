// The printed marks of a scanned sheet: a gray work copy (half size above 200 dpi) with an iterated
// two-class threshold, the dark areas that fill a whole 9 × 9 window, their 8-connected components
// (boxes in source pixels), the area filter and the mark list (box grown by 7 px, centre).
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/Memory.h"
#include "omr/OMR.h"

namespace {

// Side of the window in work-image pixels. Away from the border a dark area loses 4 pixels on each
// side: 20 × 20 shrinks to 12 × 12, and anything narrower than 9 vanishes.
constexpr int32_t kWindow = 9;
// Splits the 0 and 255 that SpreadLight leaves. When that function had no memory, plain gray
// levels are compared with it instead.
constexpr int32_t kDarkLimit = 128;
constexpr int32_t kGrow = 7;
constexpr int32_t kPasses = 5;

// Each pixel 255 when any pixel of the (2h + 1)-square window around it, zero border included, is at or
// above the threshold, else 0. Left unchanged without memory for the padded copy.
void SpreadLight(uint8_t* image, int32_t width, int32_t height, int32_t k, uint8_t threshold) {
    const int32_t h = k >> 1;
    // The padding lets the window run past the image without bounds tests. Reading from this copy
    // also allows the result to be written into image while later windows still need the original
    // values.
    const int64_t pw = int64_t{width} + k, ph = int64_t{height} + k;
    auto* padded =
        static_cast<uint8_t*>(AllocateMemory(nullptr, static_cast<uint64_t>(pw * ph), kAllocZeroFill));
    if (padded == nullptr) return;
    for (int32_t y = 0; y < height; ++y) memcpy(padded + (y + h) * pw + h, image + int64_t{y} * width, width);
    // Column maxima of the window first, then row maxima over them.
    auto* columns = static_cast<uint8_t*>(AllocateMemory(nullptr, static_cast<uint64_t>(pw), 0));
    if (columns == nullptr) {
        FreeMemoryInternal(padded);
        return;
    }
    for (int32_t y = 0; y < height; ++y) {
        // Splitting the window into a vertical and a horizontal pass costs at most 9 + 9 tests per
        // pixel for k = 9 instead of 81. columns[x + h] belongs to image column x.
        for (int64_t x = 0; x < pw; ++x) {
            uint8_t light = 0;
            for (int32_t j = 0; j <= 2 * h && !light; ++j) light = padded[(y + j) * pw + x] >= threshold;
            columns[x] = light;
        }
        uint8_t* row = image + int64_t{y} * width;
        for (int32_t x = 0; x < width; ++x) {
            uint8_t light = 0;
            for (int32_t i = 0; i <= 2 * h && !light; ++i) light = columns[x + i];
            row[x] = light ? 255 : 0;
        }
    }
    FreeMemoryInternal(columns);
    FreeMemoryInternal(padded);
}

// The two-class threshold of a histogram, from the start value; at least 128.
uint8_t IterateThreshold(const int32_t* histogram, float sum, float pixels) {
    int32_t t = static_cast<int32_t>(sum / pixels);
    int32_t next = t;
    for (int32_t pass = 0; pass < kPasses; ++pass) {
        float lowSum = 0.0f, lowCount = 0.0f, highSum = 0.0f, highCount = 0.0f;
        // Level 255 enters neither class, as the loop ends at 254.
        for (int32_t i = 0; i < 255; ++i) {
            const float v = static_cast<float>(histogram[i]);
            if (i < t) {
                lowSum += v * static_cast<float>(i);
                lowCount += v;
            } else {
                highSum += v * static_cast<float>(i);
                highCount += v;
            }
        }
        // The added 1 here and the lower bound of 1 below keep an empty class from dividing by
        // zero.
        const int32_t low = t <= 0 ? 0 : static_cast<int32_t>(lowSum / (1.0f + lowCount));
        const int32_t high =
            t > 254 ? 0 : static_cast<int32_t>(highSum / (highCount > 1.0f ? highCount : 1.0f));
        next = static_cast<int32_t>(static_cast<float>(high + low) * 0.5f);
        // From t = 180, class means of 40 and 220 give next = 130, a move of 50, so another pass
        // runs with t = 130. If the means then stay the same, the move is 0 and the loop ends.
        if (std::abs(t - next) <= 4) break;
        t = next;
    }
    return static_cast<uint8_t>(next < 128 ? 128 : next > 255 ? 255 : next);
}

// Labels components in one scan that remembers a single row of labels. Touching labels are joined
// through the parent field, and each link goes from the higher label to the lower, so chains
// cannot form a cycle. Counts and boxes gather per label until Resolve adds them up. Label 0 means
// no component, so Run returns one more than the highest label used. The row must be zeroed
// beforehand and hold the width plus 2 entries.
class Labeller {
  public:
    Labeller(OMRComponent* records, int32_t capacity, int32_t* row)
        : records_(records), capacity_(capacity), row_(row) {}

    int32_t Run(const uint8_t* image, int32_t dh, int32_t dw, int32_t shift, int32_t darkLimit) {
        for (int32_t y = 0; y < dh; ++y) {
            int32_t ul = 0;
            for (int32_t x = 0; x < dw; ++x) {
                if (image[int64_t{y} * dw + x] >= darkLimit || !Dark(x, y, ul)) {
                    // ul keeps the label above before it is overwritten. Refreshing it on light
                    // pixels alone is enough: Dark reads it only when the left neighbour has no
                    // label.
                    ul = row_[x + 1];
                    row_[x + 1] = 0;
                }
            }
        }
        Resolve(shift);
        return next_;
    }

  private:
    int32_t& P(int32_t label) { return records_[label].parent; }

    // Labels the dark pixel (x, y); false when no label is left (the pixel then counts as light).
    bool Dark(int32_t x, int32_t y, int32_t ul) {
        // Column x sits at row_[x + 1], with a zero entry at either end, so the first and last
        // columns need no special case. Entries to the left already belong to this row, the others
        // still to the row above.
        const int32_t l = row_[x], u = row_[x + 1], ur = row_[x + 2];
        int32_t c = 0;
        bool fresh = false;
        // ul matters only here. It touches both the pixel above and the pixel to the left, so it
        // is already connected when either of those is dark.
        if (l == 0 && u == 0) {
            if (ur == 0 && ul == 0) {
                if (next_ >= capacity_) return false;
                c = next_++;
                records_[c] = OMRComponent{c, 1, x, y, x, y};
                fresh = true;
            } else if (ur == 0) {
                c = ul;
            } else if (ul == 0 || ul >= ur) {
                if (ul > ur) P(ul) = ur;
                c = P(ur);
            } else {
                P(ur) = ul;
                row_[x + 2] = P(ul);
                c = P(P(ul));
            }
        } else if (l == 0) {
            c = u;
            if (ur > u) {
                P(ur) = u;
                row_[x + 2] = P(u);
            }
        } else {
            if (u == 0 || u == l) {
                c = l;
            } else if (u > l) {
                // With 3 on the left and 5 above, 5 gets the parent 3 and the pixel takes the
                // parent of 3.
                P(u) = l;
                c = P(l);
            } else {
                P(l) = u;
                row_[x] = P(u);
                c = u;
            }
            if (ur > c) {
                P(ur) = c;
                row_[x + 2] = P(c);
            } else if (ur > 0 && ur < c) {
                P(c) = ur;
                c = P(ur);
            }
        }
        row_[x + 1] = c;
        if (!fresh) {
            OMRComponent& r = records_[c];
            ++r.count;
            r.minX = x < r.minX ? x : r.minX;
            r.minY = y < r.minY ? y : r.minY;
            r.maxX = x > r.maxX ? x : r.maxX;
            r.maxY = y > r.maxY ? y : r.maxY;
        }
        return true;
    }

    // Boxes back to source pixels; merged labels and edge roots hand their counts and boxes to the root.
    void Resolve(int32_t shift) {
        for (int32_t j = 1; j < next_; ++j) {
            OMRComponent& r = records_[j];
            r.minX <<= shift;
            r.minY <<= shift;
            r.maxX <<= shift;
            r.maxY <<= shift;
            // A root whose box starts at column or row 0 does not stop here: the search finds the
            // root itself, and the last line of the loop clears its own count.
            if (r.parent == j && r.minX != 0 && r.minY != 0) continue;
            int32_t root = j;
            while (records_[root].parent != root && records_[root].parent > 0) root = records_[root].parent;
            // A parent is lower than its child, so the root was visited earlier in this loop and
            // its box is already in source pixels, as is the one merged into it.
            OMRComponent& to = records_[root];
            to.count += r.count;
            to.minX = r.minX < to.minX ? r.minX : to.minX;
            to.minY = r.minY < to.minY ? r.minY : to.minY;
            to.maxX = r.maxX > to.maxX ? r.maxX : to.maxX;
            to.maxY = r.maxY > to.maxY ? r.maxY : to.maxY;
            r.count = 0;
        }
    }

    OMRComponent* records_;
    int32_t capacity_;
    int32_t* row_;
    int32_t next_ = 1;
};

}  // namespace

// Sizes the record area in AllocateOutput and limits the labels in OMRFindMarks, so the two cannot
// drift apart: 500 × 400 gives 25000.
int64_t OMRRecordCapacity(int32_t dw, int32_t dh) {
    return int64_t{dw} * dh / 8;
}

long OMRMakeWorkImage(const uint8_t* source, int32_t width, int32_t height, int32_t bytesPerLine,
                      int32_t samplesPerPixel, int32_t direction, int32_t half, uint8_t* work, int32_t* dw,
                      int32_t* dh, uint8_t* threshold) {
    OMRLog(__FILE__, __LINE__,
           "In - pixel=%d, line=%d, bytes=%d, sampleperpixel=%d, direction=%d, scale=%d\n", width, height,
           bytesPerLine, samplesPerPixel, direction, half);
    const int32_t s = half != 0 ? 1 : 0;
    *dw = width >> s;
    *dh = height >> s;
    int32_t histogram[256] = {};
    float sum = 0.0f;
    const int32_t spp = samplesPerPixel;
    for (int32_t i = 0; i < *dh; ++i) {
        // At half size every second row is read and two neighbouring pixels are averaged across;
        // an odd last row or column is dropped.
        const uint8_t* row = source + (int64_t{i} << s) * bytesPerLine;
        uint8_t* out = work + int64_t{i} * *dw;
        for (int32_t j = 0; j < *dw; ++j) {
            uint32_t v = 0;
            if (s == 0) {
                const uint8_t* p = row + int64_t{j} * spp;
                // Weights 3, 6, 1 over 10: the samples 200, 100, 50 give 1250 / 10 = 125. The
                // result cannot exceed 255, which keeps the histogram index in range.
                v = spp == 3 ? (3u * p[0] + 6u * p[1] + p[2]) / 10u : p[0];
            } else {
                const uint8_t* p = row + int64_t{2 * j} * spp;
                v = spp == 3 ? (3u * (p[0] + p[3]) + 6u * (p[1] + p[4]) + (p[2] + p[5])) / 20u
                             : (p[0] + p[1]) >> 1;
            }
            out[j] = static_cast<uint8_t>(v);
            ++histogram[v];
            sum += static_cast<float>(v);
        }
    }
    const float pixels = static_cast<float>(width) * static_cast<float>(height);
    *threshold = IterateThreshold(histogram, sum, pixels > 0.0f ? pixels : 1.0f);
    OMRLog(__FILE__, __LINE__, "out - des_pixel=%d, des_line=%d\n", *dw, *dh);
    return 0;
}

int32_t OMRLabelComponents(const uint8_t* image, OMRComponent* records, int32_t capacity, int32_t* labelRow,
                           int32_t dh, int32_t dw, int32_t shift, int32_t darkLimit) {
    return Labeller(records, capacity, labelRow).Run(image, dh, dw, shift, darkLimit);
}

int32_t OMRFilterMarksByArea(OMRComponent* records, int32_t count, int32_t minimum) {
    int32_t kept = count;
    int32_t limit = minimum;
    if (minimum == 0) {
        // Sorts by falling count. From here on a record's index no longer equals its label, so
        // parent links must be resolved before this function is called.
        for (int32_t i = 0; i < count; ++i) {
            for (int32_t j = i + 1; j < count; ++j) {
                if (records[j].count > records[i].count) std::swap(records[i], records[j]);
            }
        }
        int32_t k = 0;
        while (k < count && records[k].count > 0) ++k;
        // The middle third sets the limit, so large blobs and specks do not distort it. Nine
        // counts with 400, 390, 380 in the middle give a mean of 390 and a limit of 195. Fewer
        // than three components leave the limit at 0 and nothing is dropped.
        const int32_t t = k / 3;
        limit = 0;
        if (t > 0) {
            int64_t sum = 0;
            for (int32_t i = t; i < 2 * t; ++i) sum += records[i].count;
            limit = static_cast<int32_t>(sum / t) >> 1;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        if (records[i].count < limit) {
            records[i].count = 0;
            --kept;
        }
    }
    OMRLog(__FILE__, __LINE__, "out - return:%d\n", kept);
    return kept > 0 ? kept : 0;
}

int32_t OMRFindMarks(uint8_t* work, int32_t* labelRow, OMRComponent* records, int32_t dw, int32_t dh,
                     uint8_t threshold, int32_t half, OMRMarkNode* head, int32_t minimumSize) {
    OMRLog(__FILE__, __LINE__, "In\n");
    SpreadLight(work, dw, dh, kWindow, threshold);
    const int64_t capacity = OMRRecordCapacity(dw, dh);
    const int32_t room = capacity > INT32_MAX ? INT32_MAX : static_cast<int32_t>(capacity);
    // Record 0 is never written by the labelling but is read by the area filter, so it has to be
    // zero.
    memset(records, 0, static_cast<size_t>(room) * sizeof(OMRComponent));
    memset(labelRow, 0, (static_cast<size_t>(dw) + 2) * sizeof(int32_t));
    const int32_t labels =
        OMRLabelComponents(work, records, room, labelRow, dh, dw, half != 0 ? 1 : 0, kDarkLimit);
    const int32_t kept = OMRFilterMarksByArea(records, labels, minimumSize);
    OMRMarkNode* tail = nullptr;
    for (int32_t i = 0; i < labels; ++i) {
        const OMRComponent& r = records[i];
        if (r.count == 0) continue;
        auto* node = static_cast<OMRMarkNode*>(calloc(1, sizeof(OMRMarkNode)));
        if (node == nullptr) continue;
        // The box 240 to 264 becomes 233 to 271 with centre 252. The grown box is not clipped and
        // can leave the image.
        node->x0 = static_cast<int32_t>(r.minX - kGrow + head->x0);
        node->y0 = static_cast<int32_t>(r.minY - kGrow + head->y0);
        node->x1 = static_cast<int32_t>(r.maxX + kGrow + head->x0);
        node->y1 = static_cast<int32_t>(r.maxY + kGrow + head->y0);
        node->centreX = static_cast<int32_t>(((r.minX + r.maxX) >> 1) + head->x0);
        node->centreY = static_cast<int32_t>(((r.minY + r.maxY) >> 1) + head->y0);
        (tail != nullptr ? tail->next : head->child) = node;
        tail = node;
    }
    OMRLog(__FILE__, __LINE__, "out\n");
    // With a limit of 0 this also counts empty records, so it can be higher than the number of
    // nodes in the list.
    return kept;
}

// For k = 3 the result is built in second and copied back whole. Its outermost rows and columns
// are not computed here, so the caller's content of second decides them. For other k second is not
// touched.
void OMRBinarizeMax(uint8_t* image, uint8_t* second, int32_t width, int32_t height, int32_t k,
                    uint8_t threshold) {
    if (k != 3) {
        SpreadLight(image, width, height, k, threshold);
        return;
    }
    if (width > 2 && height > 2) {
        for (int32_t y = 1; y + 1 < height; ++y) {
            for (int32_t x = 1; x + 1 < width; ++x) {
                bool light = false;
                for (int32_t j = -1; j <= 1 && !light; ++j)
                    for (int32_t i = -1; i <= 1 && !light; ++i)
                        light = image[int64_t{y + j} * width + x + i] >= threshold;
                second[int64_t{y} * width + x] = light ? 255 : 0;
            }
        }
    }
    memcpy(image, second, static_cast<size_t>(int64_t{width} * height));
}
