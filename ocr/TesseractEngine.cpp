// Single-character classifier over a little-endian dictionary block: layout 0 raw 288-value templates,
// layout 1 a float projection to 120 values, layout 2 a 16-bit projection (shift 13, clamped to
// +-127) with 8-bit templates indexed by clusters over their first 80 values. Distances are squared
// Euclidean (layout 0: their square root), reported saturated at 0xFFFF.
#include "TesseractEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace ds {

namespace {

constexpr uint16_t kMark = 0xFEFF;
constexpr size_t kHeader = 8;
// Both matrices have one row of 288 coefficients per output value: 120 * 288 * 4 = 138240 bytes as
// floats and 69120 as 16-bit values.
constexpr size_t kFloatMatrix = static_cast<size_t>(kLdaValues) * kFeatureValues * 4;
constexpr size_t kShortMatrix = static_cast<size_t>(kLdaValues) * kFeatureValues * 2;
constexpr int kSlots = 5;
constexpr int kNearClusters = 12;
// Side and row stride of the square work image. Each stage steps by it whatever the width of the
// character, and zoomImage keeps both sides below it.
constexpr int kWork = 100;
constexpr int32_t kFar = std::numeric_limits<int32_t>::max();

// Built from single bytes, so neither the alignment of the block nor the byte order of the host
// matters.
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
int16_t S16(const uint8_t* p) {
    return static_cast<int16_t>(U16(p));
}
float F32(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// The values followed by a 2-byte code: 290 bytes with 8-bit values, 578 with 16-bit ones.
size_t RawRecord(uint16_t featType) {
    return featType == 0 ? kFeatureValues + 2 : 2 * kFeatureValues + 2;
}
size_t LdaRecord(uint16_t featType) {
    return featType == 0 ? kLdaValues + 2 : 2 * kLdaValues + 2;
}

// Template value i of a record (8- or 16-bit signed).
int Value(const uint8_t* record, uint16_t featType, int i) {
    return featType == 0 ? static_cast<int8_t>(record[i]) : S16(record + 2 * i);
}

uint16_t Saturated(int64_t d) {
    return static_cast<uint16_t>(std::min<int64_t>(std::max<int64_t>(d, 0), 0xFFFF));
}

// The five nearest distinct codes, each at the least distance seen for it.
class FiveSlots {
  public:
    FiveSlots() {
        for (KNN_CANDI& s : slots_) s = KNN_CANDI{0xFFFF, kFar};
    }
    // Distance of the fifth slot, above which a template cannot enter. It stays at kFar until five
    // distinct codes have been found, so the first searches run to the end.
    int32_t Bound() const { return slots_[kSlots - 1].dist; }
    // Inserts by distance and keeps each code once. With A 10, B 20, C 30, offering C at 15 gives
    // A 10, C 15, B 20; offering A at 25 changes nothing, because A already stands nearer. On
    // equal distances the later offer goes in front.
    void Offer(uint16_t code, int32_t dist) {
        int p = 0;
        while (p < kSlots && dist > slots_[p].dist) ++p;
        if (p == kSlots) return;
        if (slots_[p].code == code) {
            slots_[p].dist = dist;
            return;
        }
        for (int q = 0; q < p; ++q)
            if (slots_[q].code == code) return;
        // Normally the last slot falls out. If the code already stands further down, its old slot
        // is closed instead, so the code is not listed twice and no other code is lost.
        int from = kSlots - 1;
        for (int q = p + 1; q < kSlots; ++q) {
            if (slots_[q].code == code) {
                from = q;
                break;
            }
        }
        for (int q = from; q > p; --q) slots_[q] = slots_[q - 1];
        slots_[p] = KNN_CANDI{code, dist};
    }
    // Slots without a match are written as code 0xFFFF with distance 0xFFFF.
    void Write(uint16_t* codes, uint16_t* dists) const {
        for (int i = 0; i < kSlots; ++i) {
            codes[i] = slots_[i].code;
            dists[i] = slots_[i].dist == kFar ? 0xFFFF : Saturated(slots_[i].dist);
        }
    }

  private:
    KNN_CANDI slots_[kSlots];
};

// Squared distance of a projected query to a 120-value record, stopping once above bound.
int32_t LdaDistance(const int16_t* query, const uint8_t* record, uint16_t featType, int values,
                    int32_t bound) {
    // 64 bits are needed because a single difference can reach 65535 in layout 1, and its square
    // of about 4.29e9 exceeds 32 bits.
    int64_t sum = 0;
    for (int i = 0; i < values; ++i) {
        const int64_t d = query[i] - Value(record, featType, i);
        sum += d * d;
        // The result is then only a partial sum, good for rejecting the template but not a true
        // distance.
        if (sum > bound) return static_cast<int32_t>(std::min<int64_t>(sum, kFar));
    }
    return static_cast<int32_t>(sum);
}

void fisherTransformEx(const uint8_t* matrix, const uint16_t* f, int16_t* out) {
    for (int k = 0; k < kLdaValues; ++k) {
        const uint8_t* row = matrix + static_cast<size_t>(k) * kFeatureValues * 2;
        int32_t sum = 0;
        for (int i = 0; i < kFeatureValues; ++i)
            sum = static_cast<int32_t>(static_cast<uint32_t>(sum) +
                                       static_cast<uint32_t>(S16(row + 2 * i) * static_cast<int32_t>(f[i])));
        // The shift divides by 8192 and the clamp brings the result into the range of the 8-bit
        // templates: a sum of 50000 gives 6, and 2000000 gives 244, clamped to 127.
        out[k] = static_cast<int16_t>(std::clamp(sum >> 13, -127, 127));
    }
}

void fisherTransform(const uint8_t* matrix, const uint16_t* f, int16_t* out) {
    for (int k = 0; k < kLdaValues; ++k) {
        const uint8_t* row = matrix + static_cast<size_t>(k) * kFeatureValues * 4;
        float sum = 0.0f;
        for (int i = 0; i < kFeatureValues; ++i) sum += F32(row + 4 * i) * static_cast<float>(f[i]);
        const float r = std::round(sum);
        // Clamped before the cast, as converting a float outside the 16-bit range is undefined.
        out[k] = static_cast<int16_t>(std::clamp(r, -32768.0f, 32767.0f));
    }
}

// Searches in two stages: the 12 nearest cluster centres by their first 80 values, then just the
// templates listed under them by all 120. This avoids measuring the whole dictionary; a template
// that is listed only under a farther cluster is not considered.
int classifyKnnFisherEx(const OCRDIC_INFO& dic, const uint16_t* f, uint16_t* codes, uint16_t* dists) {
    int16_t q[kLdaValues];
    fisherTransformEx(dic.lpChnLDA, f, q);
    struct Near {
        int32_t dist;
        int cluster;
    };
    std::vector<Near> near;
    for (int c = 0; c < dic.clusterNum; ++c) {
        // Once 12 clusters are held, the worst of them is the limit for the rest. The list must
        // stay sorted by distance, because both this limit and pop_back rely on the farthest being
        // last.
        const int32_t bound = near.size() == kNearClusters ? near.back().dist : kFar;
        // Centres are stored with all 120 values, so the step is kLdaValues although fewer are
        // compared.
        const int32_t d = LdaDistance(q, dic.lpClusterCenter + static_cast<size_t>(c) * kLdaValues, 0,
                                      kClusterValues, bound);
        if (near.size() == kNearClusters && d > bound) continue;
        auto at = std::find_if(near.begin(), near.end(), [d](const Near& n) { return n.dist >= d; });
        near.insert(at, Near{d, c});
        if (near.size() > kNearClusters) near.pop_back();
    }
    const size_t record = LdaRecord(0);
    FiveSlots slots;
    for (const Near& n : near) {
        // Two neighbouring table entries bound the cluster's stretch of nodeIndex, the second one
        // exclusive: with a table of 0, 3, 7, cluster 1 owns nodes 3 to 6. Equal entries mean an
        // empty cluster. Tesseract_Init has checked that these positions and the template numbers
        // stay inside the block.
        const uint16_t first = U16(dic.tableIndex + 2 * n.cluster);
        const uint16_t end = U16(dic.tableIndex + 2 * (n.cluster + 1));
        for (uint32_t k = first; k < end; ++k) {
            const uint16_t t = U16(dic.nodeIndex + 2 * k);
            const uint8_t* rec = dic.lpTemplateStart + static_cast<size_t>(t) * record;
            // The limit tightens as better templates are found, so visiting the nearest clusters
            // first shortens the later comparisons.
            const int32_t d = LdaDistance(q, rec, 0, kLdaValues, slots.Bound());
            slots.Offer(U16(rec + kLdaValues), d);
        }
    }
    slots.Write(codes, dists);
    return 0;
}

// Measures every template, with no clusters to narrow the search. The code follows the values, so
// its offset depends on their width: 120 bytes or 240.
int classifyKnnFisher(const OCRDIC_INFO& dic, const uint16_t* f, uint16_t* codes, uint16_t* dists) {
    int16_t q[kLdaValues];
    fisherTransform(dic.lpLDA, f, q);
    const size_t record = LdaRecord(dic.featType);
    const size_t code_at = dic.featType == 0 ? kLdaValues : 2 * kLdaValues;
    FiveSlots slots;
    for (uint32_t t = 0; t < dic.dicSize; ++t) {
        const uint8_t* rec = dic.lpTemplateStart + static_cast<size_t>(t) * record;
        slots.Offer(U16(rec + code_at), LdaDistance(q, rec, dic.featType, kLdaValues, slots.Bound()));
    }
    slots.Write(codes, dists);
    return 0;
}

// Keeps one candidate per distinct code, at the distance of its best template, and sorts them at
// the end. The features are compared as they are, without projection.
int classifyKnn(const OCRDIC_INFO& dic, const uint16_t* f, uint16_t* codes, uint16_t* dists) {
    std::vector<KNN_CANDI> candidates(dic.vecCode.size());
    for (size_t i = 0; i < candidates.size(); ++i) candidates[i] = KNN_CANDI{dic.vecCode[i], kFar};
    const size_t record = RawRecord(dic.featType);
    for (uint32_t t = 0; t < dic.dicSize; ++t) {
        const uint8_t* rec = dic.lpTemplateStart + static_cast<size_t>(t) * record;
        KNN_CANDI& cand = candidates[dic.vecCodeIndex[t]];
        int64_t sum = 0;
        // Stops as soon as the sum reaches the best distance of the same code; the distances of
        // other codes play no part here.
        for (int i = 0; i < kFeatureValues && sum < cand.dist; ++i) {
            const int64_t d = static_cast<int64_t>(Value(rec, dic.featType, i)) - f[i];
            sum += d * d;
        }
        if (sum < cand.dist) cand.dist = static_cast<int32_t>(sum);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const KNN_CANDI& a, const KNN_CANDI& b) { return a.dist < b.dist; });
    // With fewer than five distinct codes the remaining entries of codes and dists are not written
    // and keep the caller's values.
    const size_t n = std::min<size_t>(kSlots, candidates.size());
    for (size_t i = 0; i < n; ++i) {
        codes[i] = candidates[i].code;
        // The root is taken after sorting, since it does not change the order. Even kFar gives
        // only 46340, which fits into 16 bits.
        dists[i] = Saturated(static_cast<int64_t>(std::sqrt(static_cast<double>(candidates[i].dist))));
    }
    return 0;
}

// Interpolate by k: (w - 1) k + 1 by (h - 1) k + 1.
void Enlarge(const uint8_t* s, int w, int h, int k, uint8_t* work, int& ow, int& oh) {
    // Source pixels land on every k-th position with k - 1 steps between them: width 10 with k = 4
    // gives 37.
    ow = (w - 1) * k + 1;
    oh = (h - 1) * k + 1;
    for (int y = 0; y < oh; ++y) {
        const int sy = y / k;
        const float fy = static_cast<float>(y % k) / static_cast<float>(k);
        for (int x = 0; x < ow; ++x) {
            const int sx = x / k;
            const float fx = static_cast<float>(x % k) / static_cast<float>(k);
            uint8_t& out = work[y * kWork + x];
            // Points on a source pixel are copied, and so are those in the last column or row,
            // where the neighbour at sx + 1 or sy + 1 would lie outside the source. Between the
            // pixels of the last column the upper one is therefore repeated.
            if ((std::fabs(fx) < 0.00001f && std::fabs(fy) < 0.00001f) || sx == w - 1 || sy == h - 1) {
                out = s[sy * w + sx];
                continue;
            }
            // Bilinear mix of the four surrounding pixels; the weights add up to 1.
            const float v = (1 - fx) * (1 - fy) * s[sy * w + sx] + fx * (1 - fy) * s[sy * w + sx + 1] +
                            (1 - fx) * fy * s[(sy + 1) * w + sx] + fx * fy * s[(sy + 1) * w + sx + 1];
            out = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
        }
    }
}

// Reduce by f to ceil(w / f) by ceil(h / f).
void Reduce(const uint8_t* s, int w, int h, int f, uint8_t* work, int& ow, int& oh) {
    ow = (w + f - 1) / f;
    oh = (h + f - 1) / f;
    for (int y = 0; y < h - 1; y += f) {
        for (int x = 0;; x += f) {
            uint8_t& out = work[(y / f) * kWork + x / f];
            // A full block is averaged only if it ends before the last row and column; otherwise
            // its top left pixel stands for it. With a side of 101 and f = 2 there are 51 cells,
            // but the loop fills 50, and the last keeps the 255 set by zoomImage.
            if (y + f < h - 1 && x + f < w - 1) {
                uint32_t sum = 0;
                for (int v = 0; v < f; ++v)
                    for (int u = 0; u < f; ++u) sum += s[(y + v) * w + x + u];
                out = static_cast<uint8_t>(sum / static_cast<uint32_t>(f * f));
            } else {
                out = s[y * w + x];
            }
            if (x + f >= w - 1) break;
        }
    }
}

// Positions of the 48 output rows (or columns) over n source rows of equal density.
void Mapping(int n, float density, float* pos) {
    // Because all rows weigh the same, the density cancels out and the position comes to n * k /
    // 48 - 1, clamped to 0 and n - 1. For n = 96 the first position is 1 and the last 95; for n =
    // 24 the first would be -0.5 and becomes 0, and the third is 0.5.
    const float total = density * static_cast<float>(n);
    int r = 0;
    float run = density;
    for (int k = 1; k <= kFeatureSide; ++k) {
        const float target = total * static_cast<float>(k) / static_cast<float>(kFeatureSide);
        while (r < n && run <= target) {
            ++r;
            if (r < n) run += density;
        }
        float p;
        if (r >= n) {
            p = static_cast<float>(n - 1);
        } else {
            const float prev = run - density;
            p = static_cast<float>(r - 1) + (target - prev) / density;
        }
        pos[k - 1] = std::clamp(p, 0.0f, static_cast<float>(n - 1));
    }
}

}  // namespace

namespace feature {

// Stretches the contrast in place so that about five percent of the pixels at each end of the
// histogram saturate. If level 0 or level 255 alone already holds more than that share, that end
// stays where it is.
void enhanceImage(uint8_t* image, int width, int height) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    uint32_t hist[256] = {};
    for (size_t i = 0; i < n; ++i) ++hist[image[i]];
    const uint64_t t = static_cast<uint64_t>(0.05 * static_cast<double>(width) * static_cast<double>(height));
    int lo = 0;
    if (hist[0] <= t) {
        uint64_t run = 0;
        // Finds the first level at which the count from the dark end exceeds the share; a 40 by 50
        // image has a share of 100 pixels.
        for (lo = 0; lo < 256; ++lo) {
            run += hist[lo];
            if (run > t) break;
        }
    }
    int hi = 255;
    if (hist[255] <= t) {
        uint64_t run = 0;
        for (hi = 255; hi >= 0; --hi) {
            run += hist[hi];
            if (run > t) break;
        }
    }
    // An image of nearly one level has nothing to stretch and stays unchanged; the test also keeps
    // the divisor below from being zero.
    if (lo >= 255 || hi <= lo) return;
    // With lo = 50 and hi = 200 the scale is 1.7: level 100 becomes 85, levels under 50 become 0
    // and levels from 200 up become 255.
    const float scale = 255.0f / static_cast<float>(hi - lo);
    for (size_t i = 0; i < n; ++i) {
        const int v = image[i];
        if (v < lo)
            image[i] = 0;
        else if (v >= hi)
            image[i] = 255;
        else
            image[i] =
                static_cast<uint8_t>(std::min(255, static_cast<int>(static_cast<float>(v - lo) * scale)));
    }
}

// Brings the character to a workable size in the upper left of the work image. A longer side under
// 30 is enlarged, 30 to 99 is copied, and from 100 on it is reduced: 120 by 80 has f = 2 and
// becomes 60 by 40. Sides reach at most 57 after enlarging and 75 after reducing, so the work
// image is large enough.
void zoomImage(const uint8_t* image, int width, int height, uint8_t* work, int& out_w, int& out_h) {
    // Filled first, because cells outside the character, and those that Reduce skips, must have a
    // defined value.
    std::fill_n(work, kWork * kWork, 255);
    const int m = std::max(width, height);
    if (m < 30) {
        Enlarge(image, width, height, m < 15 ? 4 : m < 20 ? 3 : 2, work, out_w, out_h);
        return;
    }
    const int f = m / 50;
    if (f < 2) {
        for (int y = 0; y < height; ++y)
            std::memcpy(work + y * kWork, image + y * width, static_cast<size_t>(width));
        out_w = width;
        out_h = height;
        return;
    }
    Reduce(image, width, height, f, work, out_w, out_h);
}

// Resamples the work image to 48 by 48 without keeping the proportions, so wide and narrow
// characters both fill the square.
void normalSize(const uint8_t* work, int w, int h, uint8_t* out) {
    float rows[kFeatureSide], cols[kFeatureSide];
    Mapping(h, 10.0f + static_cast<float>(w / 2), rows);
    Mapping(w, 10.0f + static_cast<float>(h / 2), cols);
    for (int j = 0; j < kFeatureSide; ++j) {
        const int r = static_cast<int>(rows[j]);
        const float fr = rows[j] - static_cast<float>(r);
        // Weights are fixed point with 11 bits. A row weight times a column weight scales by 2 to
        // the power 22, which the final shift removes.
        const int64_t b0 = static_cast<int64_t>((1 - fr) * 2048), b1 = static_cast<int64_t>(fr * 2048);
        for (int i = 0; i < kFeatureSide; ++i) {
            const int c = static_cast<int>(cols[i]);
            uint8_t& o = out[j * kFeatureSide + i];
            // The last source row and column have no further neighbour to mix with, so such points
            // become 255. The last output position maps there, which makes the bottom row and
            // right column of the result 255.
            if (r == h - 1 || c == w - 1) {
                o = 255;
                continue;
            }
            const float fc = cols[i] - static_cast<float>(c);
            const int64_t a0 = static_cast<int64_t>((1 - fc) * 2048), a1 = static_cast<int64_t>(fc * 2048);
            const uint8_t* s0 = work + r * kWork + c;
            const uint8_t* s1 = s0 + kWork;
            const int64_t v = ((s0[0] * a0 + s0[1] * a1) * b0 + (s1[0] * a0 + s1[1] * a1) * b1) >> 22;
            o = static_cast<uint8_t>(std::min<int64_t>(255, v));
        }
    }
}

// Replaces each pixel by the strongest of four 1-2-1 averages through it: horizontal, vertical and
// the two diagonals. A stroke is thus smoothed along its own direction and loses less strength
// than in an all-round blur. The last row and column are left as they are.
void blurImage(uint8_t* image) {
    constexpr int side = kFeatureSide + 2;
    // The copy supplies unblurred neighbours and a border of zeros, so edge pixels need no special
    // case. In a uniform image of 100 the corner gives (0 + 200 + 100) / 4 = 75, while the rest of
    // the top edge keeps 100 through its horizontal sum.
    uint8_t copy[side * side] = {};
    for (int y = 0; y < kFeatureSide; ++y)
        std::memcpy(copy + (y + 1) * side + 1, image + y * kFeatureSide, kFeatureSide);
    for (int y = 0; y < kFeatureSide - 1; ++y) {
        for (int x = 0; x < kFeatureSide - 1; ++x) {
            const uint8_t* c = copy + (y + 1) * side + x + 1;
            const int sums[4] = {c[-1] + 2 * c[0] + c[1], c[-side] + 2 * c[0] + c[side],
                                 c[-side - 1] + 2 * c[0] + c[side + 1],
                                 c[-side + 1] + 2 * c[0] + c[side - 1]};
            image[y * kFeatureSide + x] = static_cast<uint8_t>(*std::max_element(sums, sums + 4) / 4);
        }
    }
}

}  // namespace feature

// Turns a character image into the 288 features. The caller's pixels are inverted and stretched in
// place, so a buffer must not be passed a second time in the belief that it still holds the
// original.
int TesseractEngine::extractLBP(uint8_t* image, int width, int height, uint16_t* out) {
    // Tested before anything is changed, so a refused image is left intact.
    if (width < 2 || height < 2) return -1;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i) image[i] = static_cast<uint8_t>(255 - image[i]);
    // Contrast is set on the original pixels, before padding and interpolation add values that
    // would shift the histogram.
    feature::enhanceImage(image, width, height);
    std::vector<uint8_t> work(kWork * kWork);
    int w = 0, h = 0;
    feature::zoomImage(image, width, height, work.data(), w, h);
    std::vector<uint8_t> normal(kFeatureSide * kFeatureSide);
    feature::normalSize(work.data(), w, h, normal.data());
    feature::blurImage(normal.data());
    // The extractor gets pointers into normal, which must therefore stay alive and keep its size
    // until the call is over.
    const uint8_t* rows[kFeatureSide];
    for (int y = 0; y < kFeatureSide; ++y) rows[y] = normal.data() + y * kFeatureSide;
    m_GradientExtractor.extractLBP(rows, kFeatureSide, kFeatureSide, kFeatureDirections, out);
    return 0;
}

// Registers a dictionary under a number after checking that its length fits its layout. The entry
// points into the block and copies no templates, so the caller must keep the block in memory and
// unchanged until Tesseract_UnInit. m_ocrHeader is overwritten even if the block is then refused.
bool TesseractEngine::Tesseract_Init(uint16_t number, const uint8_t* block, uint32_t length) {
    if (!block || length < kHeader) return false;
    m_ocrHeader = OCRDIC_HEADER{U16(block), U16(block + 2), U16(block + 4), U16(block + 6)};
    if (m_ocrHeader.ocrFlag != kMark) return false;
    OCRDIC_INFO dic;
    dic.dicIndex = number;
    dic.ldaFlag = m_ocrHeader.ldaFlag;
    dic.featType = m_ocrHeader.featType;
    const size_t len = length;
    switch (dic.ldaFlag) {
        case 0: {
            if (dic.featType > 1) return false;
            const size_t r = RawRecord(dic.featType);
            // Only whole records are accepted: with 8-bit values, 8 + 3 * 290 = 878 bytes hold
            // three templates, and 879 are refused.
            if ((len - kHeader) % r != 0) return false;
            dic.dicSize = static_cast<uint32_t>((len - kHeader) / r);
            dic.lpTemplateStart = block + kHeader;
            break;
        }
        case 1: {
            if (dic.featType > 1 || len < kHeader + kFloatMatrix) return false;
            const size_t r = LdaRecord(dic.featType);
            if ((len - kHeader - kFloatMatrix) % r != 0) return false;
            dic.dicSize = static_cast<uint32_t>((len - kHeader - kFloatMatrix) / r);
            dic.lpLDA = block + kHeader;
            dic.lpTemplateStart = dic.lpLDA + kFloatMatrix;
            break;
        }
        case 2: {
            // 16-bit templates have no search in this layout.
            if (dic.featType != 0) return false;
            const size_t n = m_ocrHeader.charCount, r = LdaRecord(0);
            // Position of the cluster count, which follows the header, the matrix and n records.
            // The length is tested before the count is read, because the rest of the layout
            // depends on it.
            const size_t at_c = kHeader + kShortMatrix + n * r;
            if (len < at_c + 2) return false;
            const size_t c = U16(block + at_c);
            // The length must match exactly: 1000 templates and 50 clusters give 191128 bytes up
            // to the count, then 2 for it, 6000 for centres, 102 for the table and 2000 for nodes,
            // 199232 in all.
            if (len != at_c + 2 + c * kLdaValues + 2 * (c + 1) + 2 * n) return false;
            dic.dicSize = static_cast<uint32_t>(n);
            dic.lpChnLDA = block + kHeader;
            dic.lpTemplateStart = dic.lpChnLDA + kShortMatrix;
            dic.clusterNum = static_cast<uint16_t>(c);
            dic.lpClusterCenter = block + at_c + 2;
            dic.tableIndex = dic.lpClusterCenter + c * kLdaValues;
            dic.nodeIndex = dic.tableIndex + 2 * (c + 1);
            // The table must not decrease and must end within n, and each node must name an
            // existing template. classifyKnnFisherEx uses these values as offsets without testing
            // them again.
            for (size_t i = 0; i < c; ++i)
                if (U16(dic.tableIndex + 2 * i) > U16(dic.tableIndex + 2 * (i + 1))) return false;
            if (U16(dic.tableIndex + 2 * c) > n) return false;
            for (size_t i = 0; i < n; ++i)
                if (U16(dic.nodeIndex + 2 * i) >= n) return false;
            break;
        }
        default:
            dic.dicSize = 0;
            break;
    }
    if (dic.ldaFlag <= 2) {
        const size_t r = dic.ldaFlag == 0 ? RawRecord(dic.featType) : LdaRecord(dic.featType);
        const size_t code_at = r - 2;
        // Numbers the distinct codes in the order they first appear and notes the position for
        // each template: codes 7, 9, 7 give vecCode 7, 9 and vecCodeIndex 0, 1, 0. classifyKnn
        // relies on this to merge templates of one code.
        std::unordered_map<uint16_t, uint16_t> position;
        dic.vecCodeIndex.reserve(dic.dicSize);
        for (uint32_t t = 0; t < dic.dicSize; ++t) {
            const uint16_t code = U16(dic.lpTemplateStart + static_cast<size_t>(t) * r + code_at);
            auto found = position.find(code);
            if (found == position.end()) {
                found = position.emplace(code, static_cast<uint16_t>(dic.vecCode.size())).first;
                dic.vecCode.push_back(code);
            }
            dic.vecCodeIndex.push_back(found->second);
        }
    }
    // A number can be used once; the dictionary already loaded stays, and the new one is dropped.
    for (const OCRDIC_INFO& d : m_vecDictionaryInfo)
        if (d.dicIndex == number) return false;
    m_vecDictionaryInfo.push_back(std::move(dic));
    return true;
}

// Classifies one character with the dictionary of the given number. codes and dists need room for
// five entries, nearest first. The image is used as a work buffer and comes back changed.
int TesseractEngine::Tesseract_RecognizeChar(uint8_t* image, uint16_t width, uint16_t height, uint16_t* codes,
                                             uint16_t* dists, uint16_t number) {
    if (!image) return -1;
    const OCRDIC_INFO* dic = nullptr;
    for (const OCRDIC_INFO& d : m_vecDictionaryInfo) {
        if (d.dicIndex == number) {
            dic = &d;
            break;
        }
    }
    if (!dic) return -2;
    uint16_t f[kFeatureValues];
    // Reached when the image is less than 2 pixels wide or high; only the first entry is set. The
    // return value is the same as for an unknown number, which leaves both arrays untouched.
    if (extractLBP(image, width, height, f) != 0) {
        codes[0] = 0;
        dists[0] = 255;
        return -2;
    }
    if (dic->ldaFlag == 2) return classifyKnnFisherEx(*dic, f, codes, dists);
    if (dic->ldaFlag == 1) return classifyKnnFisher(*dic, f, codes, dists);
    if (dic->ldaFlag == 0) return classifyKnn(*dic, f, codes, dists);
    return 0;
}

// Drops all dictionaries, whichever number is passed. After this the engine holds no pointers into
// the blocks.
void TesseractEngine::Tesseract_UnInit(uint16_t) {
    m_vecDictionaryInfo.clear();
}

void TesseractEngine::Tesseract_ExtractFeature(uint8_t* image, uint16_t width, uint16_t height,
                                               uint16_t* out) {
    // A null or too small image gives an all-zero vector, so out is filled in either case.
    if (!image || extractLBP(image, width, height, out) != 0) std::fill_n(out, kFeatureValues, 0);
}

}  // namespace ds
