// Colour drop by projection: each pixel's distance, along the keep colour's direction, from the lines that
// join the background to the drop colours, mapped to gray by a ramp from the distance histogram.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "colour/AcdInternal.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "core/dump.h"
#include "threshold/DynamicThreshold.h"

namespace {

constexpr uint32_t kLevel = 1;
constexpr const char* kFile = "AutoColorDropout";
constexpr const char* kName = "DoDropColor";
constexpr int kSlots = 6;
// Bounds the histogram and the distances together: cap_ starts at kBins - 1, so a distance used as
// an index cannot pass the end of bin.
constexpr int kBins = 500;

struct Vec3 {
    double r, g, b;
};
double Dot(const Vec3& a, const Vec3& b) {
    return a.r * b.r + a.g * b.g + a.b * b.b;
}

// Integer normals and offsets of the drop lines in use; slots without a direction are left out.
class DropLines {
  public:
    // For each slot, u runs from the background to the drop colour and k to the keep colour.
    // Taking from k its part along u leaves w, the direction in which keep differs from that line.
    // With white paper, drop (255, 0, 0) and keep (0, 0, 0), t is 1, w is (-255, 0, 0) and n
    // becomes (-1024, 0, 0).
    DropLines(const int slots[kSlots][3], int used, const int bg[3], const int keep[3]) {
        const Vec3 k{double(keep[0] - bg[0]), double(keep[1] - bg[1]), double(keep[2] - bg[2])};
        for (int i = 0; i < used; ++i) {
            const Vec3 u{double(slots[i][0] - bg[0]), double(slots[i][1] - bg[1]),
                         double(slots[i][2] - bg[2])};
            const double uu = Dot(u, u);
            // A slot equal to the background gives a zero u, which would make t a division by
            // zero.
            if (uu == 0) continue;
            const double t = Dot(k, u) / uu;
            const Vec3 w{k.r - t * u.r, k.g - t * u.g, k.b - t * u.b};
            const double len = std::sqrt(Dot(w, w));
            if (len == 0) continue;  // drop direction parallel to the keep direction
            Line& l = lines_[count_++];
            l.n[0] = static_cast<int32_t>(std::trunc(1024 * w.r / len));
            l.n[1] = static_cast<int32_t>(std::trunc(1024 * w.g / len));
            l.n[2] = static_cast<int32_t>(std::trunc(1024 * w.b / len));
            // Projection of the background onto the normal, so that the background itself is at
            // distance 0. In the white and red case o is -261120, and (255, 40, 40) gives the same
            // product: the whole line from paper to red measures 0.
            l.o = l.n[0] * bg[0] + l.n[1] * bg[1] + l.n[2] * bg[2];
        }
        // The cap is the smallest scaled offset among the lines, and 499 at most. Distance starts
        // from it, so it is also the largest value a pixel can get.
        cap_ = kBins - 1;
        for (int i = 0; i < count_; ++i) cap_ = std::min(cap_, AcdShift10(lines_[i].o));
    }
    int count() const { return count_; }
    int32_t cap() const { return cap_; }
    // Expects p at the red byte, with green and blue after it. Taking the minimum over the lines
    // means that being close to one drop line is enough to count as dropped. The products stay far
    // inside 32 bits, as a normal component is at most 1024 and a channel at most 255.
    int32_t Distance(const uint8_t* p) const {
        const int32_t r = p[0], g = p[1], b = p[2];
        int32_t v = cap_;
        for (int i = 0; i < count_; ++i) {
            const Line& l = lines_[i];
            v = std::min(v, AcdShift10(l.n[0] * r + l.n[1] * g + l.n[2] * b - l.o));
        }
        return v;
    }

  private:
    struct Line {
        int32_t n[3];
        int32_t o;
    };
    Line lines_[kSlots] = {};
    int count_ = 0;
    int32_t cap_ = 0;
};

// High and low points of the distance histogram and the ramp between them.
struct Ramp {
    // A distance from H up turns black and one up to L white; L keeps 11 when no usable valley is
    // found. f is the slope between them in 1/1024 gray levels per unit of distance.
    int32_t H = 0, L = 11;
    int32_t f = 0;
    bool white = false;  // every distance 0: nothing off the drop lines

    // The tests on H and L come first, so the formula sees only distances strictly between them.
    // If H is not above L, f stays 0 and the two tests cover every distance. With H 211 and L 11,
    // f is 1305, and distance 111 gives 255 - 127 = 128.
    uint8_t Gray(int32_t v) const {
        if (white) return 255;
        if (v >= H) return 0;
        if (v <= L) return 255;
        return static_cast<uint8_t>(255 - (((v - L) * f) >> 10));
    }
    // Mirrors the distance between L and H without stretching it to the full range: with H 211 and
    // L 11, distance 0 gives 222, 11 gives 211 and 211 gives 11.
    uint8_t Inverted(int32_t v) const {
        return white ? 255 : static_cast<uint8_t>(std::clamp(H + L - v, 0, 255));
    }
};

// One pass counts from both ends. H is the distance at which the count from the top first exceeds
// 0.1% of the pixels, so a few stray pixels do not set it. L is the first valley from the bottom,
// if it lies low enough. c is the cap of the distances and picks the range scanned.
Ramp AnalyseHistogram(const uint32_t* bin, uint64_t total, int32_t c) {
    Ramp r;
    if (bin[0] == total) {
        r.white = true;
        return r;
    }
    const uint64_t p1 = static_cast<uint64_t>(0.001 * double(total));
    const uint64_t p60 = static_cast<uint64_t>(0.6 * double(total));
    const int top = c > 255 ? c - 1 : 255;
    const int limit = c > 255 ? c : 256;
    // Keeps i + 3 inside the scanned range, as the valley test looks three bins ahead; i > 2 does
    // the same for the three bins behind.
    const int valleyLimit = c > 255 ? c - 4 : 252;
    uint64_t fromTop = 0, fromBottom = 0;
    bool highFound = false, overP60 = false;
    int valley = -1;
    for (int i = 0; i < limit; ++i) {
        fromTop += bin[top - i];
        if (!highFound && fromTop > p1) {
            r.H = top - i;
            highFound = true;
        }
        fromBottom += bin[i];
        if (fromBottom > p60) overP60 = true;
        if (valley < 0 && i > 2 && i < valleyLimit && bin[i - 3] > bin[i - 2] && bin[i - 2] > bin[i - 1] &&
            bin[i - 1] > bin[i]) {
            // After three falling steps, a bin is a valley if the next one is no lower and over
            // 60% of the pixels are already counted. Bins 900, 600, 400, 300, 310 out of 3000
            // pixels qualify at 3, since 2200 exceeds 1800.
            const bool rising = fromBottom > p60 && bin[i + 1] >= bin[i];
            // The other way to qualify is a tail that goes on falling for three steps of at most
            // 999 pixels. The comparisons must precede the subtractions, because the counts are
            // unsigned and would wrap on a rise.
            const bool falling = bin[i] > bin[i + 1] && bin[i + 1] > bin[i + 2] && bin[i + 2] > bin[i + 3] &&
                                 bin[i] - bin[i + 1] <= 999 && bin[i + 1] - bin[i + 2] <= 999 &&
                                 bin[i + 2] - bin[i + 3] <= 999;
            if (rising || falling) valley = i;
        }
        if (highFound && overP60 && valley >= 0) break;
    }
    // A valley beyond about three quarters of H would leave too short a ramp, so 11 is used
    // instead. For H 211 the limit is 3 * 52 = 156.
    r.L = valley < 0 || valley > 3 * (r.H >> 2) ? 11 : valley;
    // The cap bin also collects distances cut down to it, so an H that falls there moves down
    // four. This applies when c is 255 or less; above that the scan starts at c - 1.
    if (r.H == c) r.H = c - 4;
    if (r.H > r.L) r.f = static_cast<int32_t>(255.0 / (r.H - r.L) * 1024);
    return r;
}

// Dark writing is never a drop colour: a pixel whose value (largest channel, 0..100) lies below 40, or
// below two fifths of the lightest given colour's value when the caller names its colours, and whose
// saturation is below 80 keeps its green as a protected pixel does. Navy (20, 20, 60, saturation 66) lies on
// the line from paper to the blue table's (8, 30, 80, saturation 90), which still goes. A pixel within 12
// levels (distance in RGB) of a drop colour of a fixed table is that colour's print, even a dark one such as
// the green table's (30, 100, 35); navy lies 25 levels from (8, 30, 80). Detected colours do not count: the
// detection can take the writing's own colour.
class DarkWriting {
  public:
    // Expects the list after background colours have been removed. In mode 4 a lightest channel of
    // 200 gives 200 * 40 / 255 = 31, so writing must then be darker than 31; lighter lists cannot
    // raise the bound above 40.
    DarkWriting(const ACD_COLOR* colours, int count, int mode) {
        for (int i = 0; i < count; ++i)
            if (InFixedTable(colours[i]) && print_ < kSlots) printed_[print_++] = colours[i];
        int bound = 40;
        if (mode == 4) {
            int lightest = 0;
            for (int i = 0; i < count; ++i)
                lightest = std::max({lightest, int(colours[i].R), int(colours[i].G), int(colours[i].B)});
            bound = std::min(bound, lightest * 40 / 255);
        }
        // Value below the bound: largest channel x 100 / 255 < bound, that is x x 100 < bound x 255.
        level_ = bound * 255;
    }
    // Integer forms of value and saturation, without division. For navy (20, 20, 60), 6000 is
    // below 10200 and 40 * 100 is below 80 * 60, so it counts as writing; for (8, 30, 80), 7200 is
    // not below 6400.
    bool Is(const uint8_t* p) const {
        const int mx = std::max(p[0], std::max(p[1], p[2]));
        if (mx * 100 >= level_) return false;
        const int mn = std::min(p[0], std::min(p[1], p[2]));
        return (mx - mn) * 100 < kSat * mx && !NearDropColour(p);
    }

  private:
    static bool InFixedTable(const ACD_COLOR& c) {
        // Walks the families by number, so the constants from kAcdRed to kAcdBlue must stay
        // consecutive, and each table must hold at least five rows. Only an exact match counts.
        for (int family = kAcdRed; family <= kAcdBlue; ++family) {
            const uint8_t(*table)[3] = AcdFixedTable(family);
            for (int i = 0; i < 5; ++i)
                if (c.R == table[i][0] && c.G == table[i][1] && c.B == table[i][2]) return true;
        }
        return false;
    }
    // Compares squared distances, so no root is needed. Navy against (8, 30, 80) gives 144 + 100 +
    // 400 = 644, above 144, and stays writing.
    bool NearDropColour(const uint8_t* p) const {
        for (int i = 0; i < print_; ++i) {
            const int r = p[0] - printed_[i].R, g = p[1] - printed_[i].G, b = p[2] - printed_[i].B;
            if (r * r + g * g + b * b <= kNear * kNear) return true;
        }
        return false;
    }

    static constexpr int kSat = 80;
    static constexpr int kNear = 12;
    ACD_COLOR printed_[kSlots] = {};
    int print_ = 0;
    int level_ = 0;
};

// Lowers every byte that is neither 255 nor at most 2l + 1 by 2l + 1.
void Darken(uint8_t* page, uint64_t count, unsigned level) {
    // At level 10 the step is 21: 22 becomes 1 and 254 becomes 233, while 21 and below stay, so
    // the subtraction cannot wrap. White paper at 255 is left alone.
    const unsigned step = 2 * level + 1;
    for (uint64_t i = 0; i < count; ++i)
        if (page[i] != 255 && page[i] > step) page[i] = static_cast<uint8_t>(page[i] - step);
}

}  // namespace

// Gives the bytes per pixel and the offset of the red byte, which is 1 when a filler byte leads.
// Zero bytes marks a mode that DoDropColor rejects.
AcdLayout AcdLayoutOf(uint8_t scanMode) {
    switch (scanMode & LM_MODE_MASK) {
        case LM_MODE_RGB:
            return {3, 0};
        case LM_MODE_RGBX:
            return {4, 0};
        case LM_MODE_XRGB:
            return {4, 1};
        default:
            return {0, 0};
    }
}

// Measures all distances first, because the ramp needs the whole histogram before any pixel can be
// mapped. The source is read as one run of pixels without padding between rows. Returns 1, with no
// output written, when no drop line remains.
long DoDropColor(const AcdDropColorArgs& a) {
    MDBG(kLevel, "", "", "[%s:%d] %s in: \n", kFile, __LINE__, kName);
    MDBG(kLevel, "", "", "[%s:%d] %s in: Keep_R=%d , Keep_G=%d, Keep_B=%d \n", kFile, __LINE__, kName,
         a.keepR, a.keepG, a.keepB);
    MDBG(kLevel, "", "", "[%s:%d] %s in: BackGround_R=%d , BackGround_G=%d, BackGround_B=%d \n", kFile,
         __LINE__, kName, a.bgR, a.bgG, a.bgB);
    if (a.count < 1 || a.count > kSlots || a.colours == nullptr) return ERR_NOTSUPPORT;
    int count = a.count;
    NIDATA& ni = *a.pNi;
    const AcdLayout layout = AcdLayoutOf(ni.InImage.ScanMode);
    if (layout.bytes == 0 || a.width < 1 || a.height < 1 || (a.mode == 5 && a.labels == nullptr))
        return ERR_NOTSUPPORT;
    const uint64_t total = uint64_t(a.width) * uint64_t(a.height);
    // Distances lie below kBins: two bytes a pixel hold them between the passes.
    auto* distance = static_cast<uint16_t*>(AllocateMemory(nullptr, total * 2, 0));
    if (distance == nullptr) return ERR_LOWMEMORY;

    // Colours equal to the background leave the caller's list.
    for (int i = 0; i < count;) {
        if (a.colours[i].R == a.bgR && a.colours[i].G == a.bgG && a.colours[i].B == a.bgB) {
            // Shifts the later colours down in the caller's own array. The caller's count is not
            // updated, so entries at the end may repeat. i stays put to test the colour that moved
            // in.
            for (int j = i; j + 1 < count; ++j) {
                a.colours[j].R = a.colours[j + 1].R;
                a.colours[j].G = a.colours[j + 1].G;
                a.colours[j].B = a.colours[j + 1].B;
            }
            --count;
        } else {
            ++i;
        }
    }
    int slots[kSlots][3] = {};
    for (int i = 0; i < count; ++i)
        slots[i][0] = a.colours[i].R, slots[i][1] = a.colours[i].G, slots[i][2] = a.colours[i].B;
    auto empty = [&](int i) { return slots[i][0] == 0 && slots[i][1] == 0 && slots[i][2] == 0; };
    int used = 1;
    while (used < kSlots && !empty(used)) ++used;
    // A black slot counts as empty. A colour found after such a gap brings all six slots into use,
    // and each black one then gives a line towards black unless that is parallel to the keep
    // direction.
    for (int i = used; i < kSlots; ++i)
        if (!empty(i)) used = kSlots;
    const int bg[3] = {a.bgR, a.bgG, a.bgB}, keep[3] = {a.keepR, a.keepG, a.keepB};
    const DropLines lines(slots, used, bg, keep);
    // The count needs its own test: with no colours left, used is still 1 and the zeroed first
    // slot could form a line towards black.
    if (count == 0 || lines.count() == 0) {
        FreeMemory(distance);
        return 1;
    }

    uint32_t bin[kBins] = {};
    const uint8_t* p = a.src + layout.first;
    for (uint64_t i = 0; i < total; ++i, p += layout.bytes) {
        const int32_t v = lines.Distance(p);
        distance[i] = static_cast<uint16_t>(v);
        // v is bounded above by the cap; the index also relies on AcdShift10 giving no negative
        // value.
        ++bin[v];
    }
    const Ramp ramp = AnalyseHistogram(bin, total, lines.cap());

    ni.OutImage.Gray.Mode = 2;
    const bool grayOut = ni.OutImage.OutMode == 2;
    const bool automatic = a.mode == 5;
    const uint8_t* green = a.src + layout.first + 1;
    const DarkWriting writing(a.colours, count, a.mode);
    // Such a pixel takes its green byte as gray, or black in mode 5, whatever its distance. The
    // labels hold one byte per pixel, in the order of the page.
    auto isProtected = [&](uint64_t i) {
        return (a.labels != nullptr && a.labels[i] == a.labelValue) ||
               writing.Is(a.src + layout.first + i * layout.bytes);
    };
    long result = 0;
    if (grayOut) {
        uint8_t* out = *a.dst;
        // This branch uses distances alone: neither protected pixels nor darkening affect the
        // inverted page.
        if ((ni.OutImage.Gray.AdvDrop & 0x20) != 0) {
            for (uint64_t i = 0; i < total; ++i) out[i] = ramp.Inverted(distance[i]);
        } else {
            // In place is safe: pixel i's source is read before byte i is written.
            for (uint64_t i = 0; i < total; ++i)
                out[i] = isProtected(i) ? green[i * layout.bytes] : ramp.Gray(distance[i]);
            if (ni.OutImage.Gray.DropThreshold != 10) Darken(out, total, a.darkening);
        }
    } else {
        // The black and white step reads a gray page while writing to the destination, so the page
        // gets its own buffer here.
        auto* temp = static_cast<uint8_t*>(AllocateMemory(nullptr, total, 0));
        if (temp == nullptr) {
            FreeMemory(distance);
            return ERR_LOWMEMORY;
        }
        for (uint64_t i = 0; i < total; ++i) {
            const int32_t v = distance[i];
            // Mode 5 decides black or white itself. With H 211 and L 11, t passes 55 from distance
            // 55 on; a pixel with a non-zero label turns black already from distance 12. Reading
            // labels is allowed because mode 5 without them was rejected at the start.
            if (automatic) {
                bool black = isProtected(i) || (!ramp.white && v >= ramp.H);
                if (!black && !ramp.white && v > ramp.L) {
                    const int32_t t = ((v - ramp.L) * ramp.f) >> 10;
                    black = t > 55 || (t > 0 && a.labels[i] != 0);
                }
                temp[i] = black ? 0 : 255;
            } else {
                temp[i] = isProtected(i) ? green[i * layout.bytes] : ramp.Gray(v);
            }
        }
        if (!automatic && a.labels == nullptr)
            MDBG(kLevel, "", "", "[%s:%d] %s in: \n", kFile, __LINE__, "9-1");
        if (!automatic)
            MDBG_IMG(0, temp, a.width, a.height, a.width, 2, a.resolution, a.resolution, "ACD_test.tif");
        if (!automatic && a.labels == nullptr)
            MDBG(kLevel, "", "", "[%s:%d] %s in: \n", kFile, __LINE__, "9-2");
        // Must follow the mapping loop, since the call rewrites the input format in NIDATA. Its
        // result is returned only after both buffers are freed.
        result = AcdBlackAndWhite(*a.dst, temp, a.width, a.pNi, a.plStatus);
        if (!automatic && a.labels == nullptr)
            MDBG(kLevel, "", "", "[%s:%d] %s in: \n", kFile, __LINE__, "9-3");
        FreeMemory(temp);
    }
    FreeMemory(distance);
    return result;
}

// Packs the arguments for the version above. The colours go through as a pointer, so the caller's
// list is edited in place here too.
long DoDropColor(const uint8_t* src, int width, int height, uint16_t resolution, int mode,
                 const uint8_t* labels, int labelValue, ACD_COLOR* colours, int count, int bgR, int bgG,
                 int bgB, int keepR, int keepG, int keepB, unsigned darkening, uint8_t** dst,
                 uint32_t* outWidth, uint32_t* outHeight, NIDATA* pNi, long* plStatus) {
    AcdDropColorArgs a{};
    a.src = src;
    a.width = width;
    a.height = height;
    a.resolution = resolution;
    a.mode = mode;
    a.labels = labels;
    a.labelValue = labelValue;
    a.colours = colours;
    a.count = count;
    a.bgR = bgR;
    a.bgG = bgG;
    a.bgB = bgB;
    a.keepR = keepR;
    a.keepG = keepG;
    a.keepB = keepB;
    a.darkening = darkening;
    a.dst = dst;
    a.outWidth = outWidth;
    a.outHeight = outHeight;
    a.pNi = pNi;
    a.plStatus = plStatus;
    return DoDropColor(a);
}

// Describes the gray page in NIDATA before thresholding, and leaves those fields changed on
// return; a caller must set them again before passing the colour page with the same structure. The
// number of rows comes from InImage.Line, which must match the page.
long AcdBlackAndWhite(uint8_t* dst, const uint8_t* gray, int width, NIDATA* pNi, long* plStatus) {
    NIDATA& ni = *pNi;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.ScanMode = LM_MODE_GRAY;
    ni.InImage.SamplePerPixel = 1;
    ni.OutImage.BW.Mode = 1;
    ni.InImage.BytesPerLine = static_cast<uint32_t>(width);
    // One bit per pixel, counted in whole bytes: a width of 1000 gives 125.
    ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>(width >> 3);
    return DoScanEye(dst, gray, pNi, ni.InImage.Line, plStatus, 0);
}
