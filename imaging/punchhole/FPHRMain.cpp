// The second punch-hole path. From a packed source (1, 8 or 24 bits) it builds a dark map at 100 dpi (working
// column i samples source column (i·u) >> 10, u = xRes·1024 / 100; rows likewise with v = yRes·1024 / 100),
// examines the dark pixels of the 70-pixel edge band as seeds of rectangles and of round holes 17 and 25
// pixels across, maps the found boxes back with u and v and repaints them from their frame.
#include "punchhole/FPHRMain.h"

#include <cstring>
#include <ctime>
#include <random>

#include "core/Memory.h"
#include "core/debug.h"
#include "core/dump.h"

namespace {

constexpr uint32_t kLevelInfo = 0x80000003;
constexpr uint32_t kLevelError = 0x80000001;
// Marks both maps: a dark pixel in the dark map and a pixel of an already filed box in the claimed
// map. Zero, the value of a fresh block, means light and unclaimed.
constexpr uint8_t kDark = 255;
constexpr int32_t kBand = 70;
constexpr int32_t kMaxRecords = 100;
constexpr int32_t kMaxRectangle = 60;
constexpr int32_t kDarkBelow = 130;

#define FPHR_LOG(level, ...) MDBGAt(level, "FPHRMain", __LINE__, __VA_ARGS__)

// The edges are inclusive, so width is right - left + 1; a disc of 17 filed at x = 100 has left 92
// and right 108.
struct Record {
    int32_t left, top, right, bottom, width, height;
};

// A zero-filled block from AllocateMemory, released with the object.
class Block {
  public:
    // A failed allocation is not reported here: get() then returns null, and the code that creates
    // the block has to test it before use.
    explicit Block(uint64_t bytes)
        : p_(static_cast<uint8_t*>(AllocateMemory(nullptr, bytes, kAllocZeroFill))) {}
    ~Block() { FreeMemory(p_); }
    // Copying is disabled because two objects holding one pointer would both release it.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    uint8_t* get() const { return p_; }

  private:
    uint8_t* p_;
};

// Disc templates: offsets row·cw + column over a k × k square, those with dx² + dy² ≤ r² first.
class DiscTemplate {
  public:
    // An offset is added to the index of the centre pixel, so a template fits only maps whose row
    // length is the `cw` given here, and only centres at least `half` pixels from each map edge.
    DiscTemplate(int32_t half, int32_t radiusSquared, int32_t cw)
        : half_(half), block_(uint64_t(2 * half + 1) * uint64_t(2 * half + 1) * sizeof(int32_t)) {
        auto* offsets = reinterpret_cast<int32_t*>(block_.get());
        if (offsets == nullptr) return;
        // The first pass writes the offsets inside the circle and the second those outside it, so
        // one array holds both groups back to back and outside() starts at insideCount_. For half
        // 8 and radius² 64 the 289 offsets split into 197 inside and 92 outside.
        for (int pass = 0; pass < 2; ++pass)
            for (int32_t dy = -half; dy <= half; ++dy)
                for (int32_t dx = -half; dx <= half; ++dx)
                    if ((dx * dx + dy * dy <= radiusSquared) == (pass == 0)) {
                        offsets[insideCount_ + outsideCount_] = dy * cw + dx;
                        ++(pass == 0 ? insideCount_ : outsideCount_);
                    }
    }
    bool ok() const { return block_.get() != nullptr; }
    int32_t half() const { return half_; }
    const int32_t* inside() const { return reinterpret_cast<const int32_t*>(block_.get()); }
    int32_t insideCount() const { return insideCount_; }
    const int32_t* outside() const { return inside() + insideCount_; }
    int32_t outsideCount() const { return outsideCount_; }

  private:
    int32_t half_;
    Block block_;
    int32_t insideCount_ = 0, outsideCount_ = 0;
};

// Up to 100 records; further ones are dropped.
struct RecordList {
    Record items[kMaxRecords];
    int32_t count = 0;
    const Record* begin() const { return items; }
    const Record* end() const { return items + count; }
};

// The dark and claimed maps of the working page and the seed examination on them.
class SeedExaminer {
  public:
    SeedExaminer(uint8_t* dark, uint8_t* claimed, int32_t cw, int32_t ch, const DiscTemplate& small,
                 const DiscTemplate& large)
        : dark_(dark), claimed_(claimed), cw_(cw), ch_(ch), small_(small), large_(large) {}

    void Run() {
        // The margin of 6 keeps the 11 × 11 square of Solid off the outermost pixels and puts the
        // first probe of Extent, 6 pixels away, no further out than the map's frame. A map under
        // 13 pixels in either direction yields no seeds.
        for (int32_t y = 6; y <= ch_ - 7; ++y) {
            for (int32_t x = 6; x <= cw_ - 7; ++x) {
                const bool band = x <= kBand || x >= cw_ - kBand || y <= kBand || y >= ch_ - kBand;
                if (band && Dark(x, y) && claimed_[Index(x, y)] == 0) Examine(x, y);
            }
        }
    }

    RecordList rectangles, smallHoles, largeHoles;

  private:
    int64_t Index(int32_t x, int32_t y) const { return int64_t(y) * cw_ + x; }
    bool Dark(int32_t x, int32_t y) const { return dark_[Index(x, y)] == kDark; }

    // The claimed map is consulted in Run and not between the shape tests, so one seed can file a
    // rectangle and a disc as well; each record is then repainted in turn.
    void Examine(int32_t x, int32_t y) {
        if (!Solid(x, y)) return;
        int32_t up = 0, down = 0, left = 0, right = 0;
        // A false from any direction drops the seed, which excludes dark areas running into the
        // map's frame, such as a scan border. Extents of 0, no light pixel within 40, pass this
        // test.
        if (!Extent(x, y, 0, -1, &up) || !Extent(x, y, 0, 1, &down) || !Extent(x, y, -1, 0, &left) ||
            !Extent(x, y, 1, 0, &right))
            return;
        // An extent of 0 leaves the box without an edge on that side, so the rectangle test needs
        // all four.
        if (up && down && left && right) Rectangle(x, y, up, down, left, right);
        auto in = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
        // The centre of a full disc 17 across has 8 dark pixels each way and its first light one
        // at 9, hence the range 7 to 9. The position limits keep all template offsets on the map:
        // x > 7 allows x - 8 and x <= cw - 9 allows x + 8.
        if (in(up, 7, 9) && in(down, 7, 9) && in(left, 7, 9) && in(right, 7, 9) && x > 7 && y > 7 &&
            x <= cw_ - 9 && y <= ch_ - 9 && Matches(x, y, small_, 0.2, 0.8))
            File(&smallHoles, x, y, small_.half());
        // Taken together, the two conditions hold when at least two of the four extents, whichever
        // they are, lie in 11 to 13. With up = 12 and left = 12 both are true whatever down and
        // right are; with up alone `horizontal` stays false. A large hole with ragged or overgrown
        // sides can thus still reach the template test.
        const bool vertical = in(up, 11, 13) || in(down, 11, 13) || (in(left, 11, 13) && in(right, 11, 13));
        const bool horizontal = (in(up, 11, 13) && in(down, 11, 13)) || in(left, 11, 13) || in(right, 11, 13);
        if (vertical && horizontal && x > 11 && y > 11 && x <= cw_ - 13 && y <= ch_ - 13 &&
            Matches(x, y, large_, 0.3, 0.9))
            File(&largeHoles, x, y, large_.half());
    }

    // The cross of 11 pixels each way is dark, and at most 3 columns of the 11 × 11 square hold a light
    // pixel.
    bool Solid(int32_t x, int32_t y) const {
        for (int32_t d = -5; d <= 5; ++d)
            if (!Dark(x, y + d) || !Dark(x + d, y)) return false;
        // Light pixels are counted by column, not singly: the inner loop stops at the first one,
        // so a column with five light pixels weighs as much as a column with one.
        int32_t lightColumns = 0;
        for (int32_t dx = -5; dx <= 5; ++dx) {
            for (int32_t dy = -5; dy <= 5; ++dy) {
                if (!Dark(x + dx, y + dy)) {
                    ++lightColumns;
                    break;
                }
            }
        }
        return lightColumns <= 3;
    }

    // Distance to the first light pixel 6 to 40 away (0: none); false when that pixel is on the map's frame.
    bool Extent(int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t* extent) const {
        *extent = 0;
        // Solid has already shown the five pixels each way to be dark, so the search begins at the
        // sixth.
        for (int32_t d = 6; d <= 40; ++d) {
            const int32_t px = x + sx * d, py = y + sy * d;
            if (px < 0 || py < 0 || px >= cw_ || py >= ch_) return true;
            if (Dark(px, py)) continue;
            // The map's frame is never set dark when the map is built, so a dark run that reaches
            // the edge ends in a light pixel exactly here.
            if (px == 0 || py == 0 || px == cw_ - 1 || py == ch_ - 1) return false;
            *extent = d;
            return true;
        }
        // All probes up to 40 were dark: the extent stays 0, which callers read as unbounded.
        return true;
    }

    // Counts the dark pixels of the inclusive box, clipped to the map; a box whose end lies before
    // its start counts 0.
    int32_t DarkIn(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
        int32_t n = 0;
        for (int32_t y = y0 < 0 ? 0 : y0; y <= y1 && y < ch_; ++y)
            for (int32_t x = x0 < 0 ? 0 : x0; x <= x1 && x < cw_; ++x) n += Dark(x, y);
        return n;
    }

    void Rectangle(int32_t x, int32_t y, int32_t up, int32_t down, int32_t left, int32_t right) {
        // The extents point at the first light pixels, so the box includes a light outline and the
        // dark body is D - 2 by H - 2. With left = 8 and right = 9, D is 18 and the body is 16
        // wide.
        const int32_t l = x - left, r = x + right, t = y - up, b = y + down;
        const int32_t D = r - l + 1, H = b - t + 1;
        if (D > kMaxRectangle || H > kMaxRectangle) return;
        // Outline rows and columns and the rows and columns just outside them.
        int32_t border = 0;
        for (int32_t row : {t - 1, t, b, b + 1})
            if (row >= 0 && row < ch_) border += DarkIn(l, row, r, row);
        // The columns skip rows t and b, whose pixels were counted with the rows above.
        for (int32_t column : {l - 1, l, r, r + 1})
            if (column >= 0 && column < cw_) border += DarkIn(column, t + 1, column, b - 1);
        // A real edge is mostly light on and just outside the outline. For an 18 × 18 box the
        // limit is 0.4 · 36 = 14.4, so 14 dark pixels pass and 15 reject it.
        if (border >= 0.4 * (D + H)) return;
        const int32_t interior = (D - 2) * (H - 2);
        if (interior <= 0) return;
        const double f = double(DarkIn(l + 1, t + 1, r - 1, b - 1)) / interior;
        const bool square = std::abs(D - H) <= 2;
        // Boxes of the expected sizes get by with a lower fill: squares of 14 to 19 or 22 to 27,
        // and slots of 22 to 27 by 31 to 36 in either direction. An 18 × 18 box has 256 interior
        // pixels and needs 205 of them dark, where an unlisted size with as many would need 231.
        const bool sized = (square && D > 13 && H > 13 && D < 20 && H < 20) ||
                           (square && D > 21 && H > 21 && D <= 27 && H <= 27) ||
                           (D >= 22 && D <= 27 && H > 30 && H <= 36) ||
                           (D > 30 && D <= 36 && H >= 22 && H <= 27);
        if (f > 0.9 || (f > 0.8 && sized)) Claim(&rectangles, Record{l, t, r, b, D, H});
    }

    bool Matches(int32_t x, int32_t y, const DiscTemplate& disc, double outsideShare,
                 double insideShare) const {
        const int64_t centre = Index(x, y);
        int32_t outside = 0, inside = 0;
        // Both shares are strict limits. The small disc passes with at most 18 of its 92 outside
        // pixels dark (0.2 · 92 = 18.4) and at least 158 of its 197 inside pixels dark (0.8 · 197
        // = 157.6). The indices are not checked here; Examine guarantees the distance to the
        // edges.
        for (int32_t k = 0; k < disc.outsideCount(); ++k)
            outside += dark_[centre + disc.outside()[k]] == kDark;
        for (int32_t k = 0; k < disc.insideCount(); ++k) inside += dark_[centre + disc.inside()[k]] == kDark;
        return outside < outsideShare * disc.outsideCount() && inside > insideShare * disc.insideCount();
    }

    void File(RecordList* list, int32_t x, int32_t y, int32_t half) {
        const int32_t k = 2 * half + 1;
        Claim(list, Record{x - half, y - half, x + half, y + half, k, k});
    }

    // Files the record while its list has room, and claims its box.
    void Claim(RecordList* list, const Record& r) {
        // A full list loses the record, but the box is claimed all the same, so its pixels are not
        // examined again as seeds.
        if (list->count < kMaxRecords) list->items[list->count++] = r;
        for (int32_t y = r.top; y < r.top + r.height && y < ch_; ++y)
            for (int32_t x = r.left; x < r.left + r.width && x < cw_; ++x)
                if (x >= 0 && y >= 0) claimed_[Index(x, y)] = kDark;
    }

    uint8_t* dark_;
    uint8_t* claimed_;
    int32_t cw_, ch_;
    const DiscTemplate& small_;
    const DiscTemplate& large_;
};

// Clusters of frame pixels: a pixel joins the first cluster whose first pixel is within 9 in every channel.
class FrameClusters {
  public:
    explicit FrameClusters(int32_t channels) : channels_(channels) {}

    // The comparison is with the first pixel of a cluster, not its running mean, so a cluster
    // cannot drift: one begun at 100 takes 91 to 109 for good. The outcome therefore depends on
    // the order in which pixels arrive.
    void Add(const uint8_t* p) {
        for (int32_t i = 0; i < count_; ++i) {
            Cluster& c = clusters_[i];
            bool near = true;
            for (int32_t k = 0; k < channels_; ++k)
                near &= std::abs(int32_t(p[k]) - int32_t(c.first[k])) <= 9;
            if (near) {
                Count(&c, p);
                return;
            }
        }
        // With 100 clusters in use, a pixel that fits none of them is ignored, while matching
        // pixels still count.
        if (count_ >= kMaxClusters) return;
        Cluster& c = clusters_[count_++];
        // The array is not initialised by the constructor, so each slot is cleared when it is
        // taken.
        c = Cluster{};
        std::memcpy(c.first, p, size_t(channels_));
        Count(&c, p);
    }

    // The mean of the largest cluster (the first on ties); false when there is none.
    bool Dominant(int32_t mean[3]) const {
        const Cluster* best = nullptr;
        for (int32_t i = 0; i < count_; ++i)
            if (best == nullptr || clusters_[i].count > best->count) best = &clusters_[i];
        if (best == nullptr) return false;
        // A cluster is created together with its first counted pixel, so the divisor is at least
        // 1. Entries of `mean` beyond the channel count are left untouched.
        for (int32_t k = 0; k < channels_; ++k) mean[k] = int32_t(best->sum[k] / best->count);
        return true;
    }

  private:
    struct Cluster {
        uint8_t first[3];
        int64_t count;
        int64_t sum[3];
    };
    void Count(Cluster* c, const uint8_t* p) const {
        ++c->count;
        for (int32_t k = 0; k < channels_; ++k) c->sum[k] += p[k];
    }

    static constexpr int32_t kMaxClusters = 100;
    int32_t channels_;
    Cluster clusters_[kMaxClusters];
    int32_t count_ = 0;
};

// The clock is read as time_t, in seconds on common platforms, so runs close together can share a
// seed and its noise.
uint32_t TimeSeed() {
    return uint32_t(std::time(nullptr));
}

}  // namespace

// Works in place in two stages: the ring of 5 pixels around the box is clustered to find the
// dominant colour, then the box is filled with it. Rows must be packed without padding, as `row`
// is derived from the width alone.
int32_t FPHRHoleRepairSeeded(int32_t left, int32_t top, int32_t right, int32_t bottom, const FPHRImage& image,
                             uint32_t seed) {
    if (image.bitsPerPixel != 8 && image.bitsPerPixel != 24) return -1;
    const int32_t channels = image.bitsPerPixel / 8;
    const int64_t row = int64_t(image.width) * channels;
    std::minstd_rand noise(seed);
    FrameClusters clusters(channels);
    auto visit = [&](int32_t x, int32_t y) {
        if (x >= 0 && y >= 0 && x < image.width && y < image.height)
            clusters.Add(image.pixels + y * row + x * channels);
    };
    // The ring is visited above, below, then at the sides with its corners included. This order
    // decides which pixels found clusters and which cluster wins a tie, so changing it can change
    // the colour.
    for (int32_t y = top - 5; y < top; ++y)
        for (int32_t x = left - 5; x <= right + 5; ++x) visit(x, y);
    for (int32_t y = bottom + 1; y <= bottom + 5; ++y)
        for (int32_t x = left - 5; x <= right + 5; ++x) visit(x, y);
    for (int32_t y = top; y <= bottom; ++y) {
        for (int32_t x = left - 5; x < left; ++x) visit(x, y);
        for (int32_t x = right + 1; x <= right + 5; ++x) visit(x, y);
    }
    int32_t mean[3] = {};
    // No cluster exists when the ring lies wholly off the picture, for instance when the box
    // covers all of it; the box is then left as it was.
    if (!clusters.Dominant(mean)) {
        FPHR_LOG(kLevelError, "%s Divide 0.", "FPHRHoleRepair");
        return -1;
    }
    for (int32_t y = top < 0 ? 0 : top; y <= bottom && y < image.height; ++y) {
        for (int32_t x = left < 0 ? 0 : left; x <= right && x < image.width; ++x) {
            // One random value from 0 to 10 serves all channels of a pixel, so the noise varies
            // brightness and not hue. A mean of 253 gives 248 to 258, which is clamped to 255.
            const int32_t r = int32_t(noise() % 11);
            uint8_t* p = image.pixels + y * row + x * channels;
            for (int32_t k = 0; k < channels; ++k) {
                const int32_t v = mean[k] - 5 + r;
                p[k] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return 0;
}

int32_t FPHRHoleRepair(int32_t left, int32_t top, int32_t right, int32_t bottom, const FPHRImage& image) {
    return FPHRHoleRepairSeeded(left, top, right, bottom, image, TimeSeed());
}

int32_t FPHRMainSeeded(const uint8_t* image, int32_t width, int32_t height, int32_t xRes, int32_t yRes,
                       int32_t scanMode, int32_t bgColor, uint8_t** ppDes, uint32_t seed) {
    FPHR_LOG(kLevelInfo, "%s FPHR Start.", "FPHRMain");
    FPHR_LOG(kLevelInfo, "%s ImageWidth=%d", "FPHRMain", width);
    FPHR_LOG(kLevelInfo, "%s ImageHeight=%d", "FPHRMain", height);
    FPHR_LOG(kLevelInfo, "%s XRes=%d, YRes=%d", "FPHRMain", xRes, yRes);
    FPHR_LOG(kLevelInfo, "%s ScanMode=%d", "FPHRMain", scanMode);
    FPHR_LOG(kLevelInfo, "%s BGColor=%d", "FPHRMain", bgColor);
    if (image == nullptr || ppDes == nullptr || width <= 0 || height <= 0 || xRes <= 0 || yRes <= 0)
        return -1;
    const int32_t bits = scanMode == 1 ? 1 : scanMode == 2 ? 8 : 24;
    // The round-up matters for 1-bit rows only: 10 pixels take 2 bytes. For 8 and 24 bits the
    // result equals the row length the repair computes for itself.
    const int64_t rowBytes = (int64_t(width) * bits + 7) / 8;
    MDBG_IMG(kLevelInfo, image, width, height, long(rowBytes),
             scanMode == 1   ? 1
             : scanMode == 2 ? 2
                             : 4,
             xRes, yRes, "FPHRInputImg.tif");
    // All four quotients round down, so the last working column maps to a source column inside the
    // image. A width of 2550 at 300 dpi gives cw = 850 and u = 3072, and column 849 samples source
    // column 2547.
    const int64_t cw = int64_t(width) * 100 / xRes, ch = int64_t(height) * 100 / yRes;
    const int64_t u = int64_t(xRes) * 1024 / 100, v = int64_t(yRes) * 1024 / 100;
    const uint64_t bytes = uint64_t(rowBytes) * uint64_t(height);
    const uint64_t mapBytes = uint64_t(cw) * uint64_t(ch);
    Block dark(mapBytes), claimed(mapBytes);
    // Remembers who supplied the output: a buffer of the caller must hold `bytes` bytes and is
    // never freed here, while one allocated here is released and the pointer reset on failure, and
    // belongs to the caller on success.
    const bool allocated = *ppDes == nullptr;
    if (allocated) *ppDes = static_cast<uint8_t*>(AllocateMemory(nullptr, bytes, kAllocZeroFill));
    const DiscTemplate small(8, 64, int32_t(cw)), large(12, 144, int32_t(cw));
    // An image too small for one working pixel has mapBytes 0; null maps are then no error, since
    // the map stage below is skipped and the plain copy is returned.
    if ((mapBytes > 0 && (dark.get() == nullptr || claimed.get() == nullptr)) || *ppDes == nullptr ||
        !small.ok() || !large.ok()) {
        FPHR_LOG(kLevelError, "%s Memory allocate failed.", "FPHRMain");
        if (allocated) {
            FreeMemory(*ppDes);
            *ppDes = nullptr;
        }
        return -1;
    }
    // A 1-bit source has no colour to repaint with: it comes back copied.
    std::memcpy(*ppDes, image, bytes);
    if (bits != 1 && cw > 0 && ch > 0) {
        const int32_t channels = bits / 8;
        for (int64_t j = 0; j < ch; ++j) {
            const uint8_t* row = image + ((j * v) >> 10) * rowBytes;
            for (int64_t i = 0; i < cw; ++i) {
                const uint8_t* p = row + ((i * u) >> 10) * channels;
                // The weights add up to 32, so the shift by 5 brings the sum back to 0 to 255.
                const int32_t level = channels == 1 ? p[0] : (10 * p[0] + 19 * p[1] + 3 * p[2]) >> 5;
                const bool frame = i == 0 || j == 0 || i == cw - 1 || j == ch - 1;
                // Extent relies on the outermost pixels staying light to recognise dark areas that
                // touch the page edge.
                if (level < kDarkBelow && !frame) dark.get()[j * cw + i] = kDark;
            }
        }
        SeedExaminer examiner(dark.get(), claimed.get(), int32_t(cw), int32_t(ch), small, large);
        examiner.Run();
        const FPHRImage out{*ppDes, width, height, bits};
        // Detection has finished on maps sampled from the source, so painting the copy cannot
        // influence it. A later box may, however, take its colour from pixels that an earlier one
        // repainted.
        for (const RecordList* list : {&examiner.rectangles, &examiner.smallHoles, &examiner.largeHoles}) {
            for (const Record& r : *list) {
                // The box is widened by one working pixel on each side to cover the blurred rim of
                // the hole. At 300 dpi a box from 10 to 26 becomes source columns 27 to 81.
                // Coordinates off the picture are clipped by the repair, and a box whose repair
                // fails keeps its copied pixels.
                FPHRHoleRepairSeeded(int32_t((u * (r.left - 1)) >> 10), int32_t((v * (r.top - 1)) >> 10),
                                     int32_t((u * (r.right + 1)) >> 10), int32_t((v * (r.bottom + 1)) >> 10),
                                     out, seed);
            }
        }
    }
    MDBG_IMG(kLevelInfo, *ppDes, width, height, long(rowBytes),
             scanMode == 1   ? 1
             : scanMode == 2 ? 2
                             : 4,
             xRes, yRes, "FPHROutputImg.tif");
    FPHR_LOG(kLevelInfo, "%s FPHR End.", "FPHRMain");
    return 0;
}

int32_t FPHRMain(const uint8_t* image, int32_t width, int32_t height, int32_t xRes, int32_t yRes,
                 int32_t scanMode, int32_t bgColor, uint8_t** ppDes) {
    return FPHRMainSeeded(image, width, height, xRes, yRes, scanMode, bgColor, ppDes, TimeSeed());
}

// Both edges of the box are drawn by the same loops, so the corners are painted twice with the
// same colour. Clipping happens per pixel, which lets the box lie partly or wholly outside.
void FPHRDrawRectangle(uint8_t* rgb, int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                       int32_t bottom, const uint8_t colour[3]) {
    auto paint = [&](int32_t x, int32_t y) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            std::memcpy(rgb + (int64_t(y) * width + x) * 3, colour, 3);
    };
    for (int32_t x = left; x <= right; ++x) {
        paint(x, top);
        paint(x, bottom);
    }
    for (int32_t y = top; y <= bottom; ++y) {
        paint(left, y);
        paint(right, y);
    }
}
