// Which colours the automatic drop-out removes: the background match, the families of detected and given
// colours, the family to drop and its drop list.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "colour/AcdInternal.h"

namespace {

constexpr uint8_t kTables[3][5][3] = {
    {{255, 29, 19}, {226, 158, 143}, {162, 44, 31}, {192, 59, 40}, {120, 20, 15}},
    {{10, 80, 10}, {47, 120, 30}, {30, 160, 40}, {30, 100, 35}, {190, 200, 25}},
    {{100, 170, 180}, {10, 41, 110}, {34, 106, 168}, {8, 30, 80}, {19, 70, 140}},
};

bool In(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}

int MaxPairDiff(int r, int g, int b) {
    return std::max({std::abs(r - g), std::abs(g - b), std::abs(b - r)});
}

bool NearNeutral(int c1, int c2, int ratio) {
    return In(c1, 121, 145) && In(c2, 121, 145) && In(ratio, 93, 109);
}

// The window family of a chroma pair, or kAcdNone.
int Window(int c1, int c2, const int rgb[3], bool needLevel) {
    if ((!needLevel || rgb[0] >= 60) && In(c1, 143, 250) && In(c2, 16, 130)) return kAcdRed;
    if ((!needLevel || rgb[1] >= 60) && In(c1, 83, 210) && In(c2, 136, 194)) return kAcdGreen;
    if ((!needLevel || rgb[2] >= 60) && In(c1, 1, 118) && In(c2, 47, 143)) return kAcdBlue;
    return kAcdNone;
}

// A colour seen by the background match, whichever record it lives in.
struct Candidate {
    int rgb[3];
    int c1, c2;
    int darkness;
    bool bgInRange;      // test A's chroma range
    bool bgInWideRange;  // test B's
};

// True when the line from the background through the colour passes within about 30 levels of black.
bool NearBlackLine(const int rgb[3], const AcdBackground& bg) {
    const double b[3] = {double(bg.r), double(bg.g), double(bg.b)};
    const double u[3] = {rgb[0] - b[0], rgb[1] - b[1], rgb[2] - b[2]};
    const double a[3] = {-b[0], -b[1], -b[2]};
    const double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
    const double t = (a[0] * u[0] + a[1] * u[1] + a[2] * u[2]) / uu;
    const double w[3] = {a[0] - t * u[0], a[1] - t * u[1], a[2] - t * u[2]};
    const double len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    if (len == 0) return true;  // pointing straight at black
    int32_t s = 0;
    for (int c = 0; c < 3; ++c) s += static_cast<int32_t>(std::trunc(1024 * w[c] / len)) * int32_t(b[c]);
    return AcdShift10(s) < 30;
}

// The gray value the colour is neutralised with, or -1 when it stays.
int MatchBackground(const Candidate& k, const AcdBackground& bg, bool testA) {
    const int mean = (k.rgb[0] + k.rgb[1] + k.rgb[2]) / 3;
    if (testA) {
        const double h = k.c2 == 128 ? std::abs(k.c1 - 128) : std::fabs(double(k.c1 - 128) / (k.c2 - 128));
        const bool sameHue =
            bg.rho - 2 < h && h < bg.rho + 2 && MaxPairDiff(k.rgb[0], k.rgb[1], k.rgb[2]) <= 49;
        if (k.darkness < 126 && (sameHue || k.bgInRange)) return mean;
    } else if (k.bgInWideRange) {
        return mean;
    }
    if (k.rgb[0] == bg.r && k.rgb[1] == bg.g && k.rgb[2] == bg.b) return (bg.r + bg.g + bg.b) / 3;
    return NearBlackLine(k.rgb, bg) ? mean : -1;
}

void Neutralise(BGP_COLOR& c, int gray) {
    c.byRGB[0] = c.byRGB[1] = c.byRGB[2] = static_cast<uint8_t>(gray);
    c.lLCC[1] = c.lLCC[2] = 128;
    c.lC1C2Ratio = 100;
    c.lFeatureType = kAcdNeutral;
}

void Neutralise(ACD_COLOR& c, int gray) {
    c.R = c.G = c.B = static_cast<uint8_t>(gray);
    c.C1 = c.C2 = 128;
    c.ratio = 100;
    c.family = kAcdNeutral;
}

ACD_COLOR FromRgb(const uint8_t rgb[3]) {
    ACD_COLOR a{};
    a.R = rgb[0], a.G = rgb[1], a.B = rgb[2];
    return a;
}

}  // namespace

AcdBackground::AcdBackground(int red, int green, int blue) : r(red), g(green), b(blue) {
    c1 = ((r - b) >> 1) + 128;
    c2 = ((2 * g - r - b) >> 2) + 128;
    const int den = 2 * g - r - b;
    rho = den == 0 ? std::abs(2 * (r - b)) : std::fabs(2.0 * (r - b) / den);
    type = 0;
    if (Neutral()) return;
    if (r - b > 20 && r - g > 20)
        type = 1;
    else if (g - b > 20 && g - r > 20)
        type = 2;
    else if (b - g > 20 && b - r > 20)
        type = 3;
}

bool AcdBackground::Neutral() const {
    return MaxPairDiff(r, g, b) <= 20;
}

bool AcdBackground::UsesTestA() const {
    const bool rHigh = r >= 150, gHigh = g >= 150;
    if (!rHigh && !gHigh) return true;
    if (rHigh != gHigh) {
        if (b < 150) return true;
        if (!rHigh && std::abs(r - g) > 50 && std::abs(r - b) > 50) return true;
        if (!gHigh && std::abs(g - r) > 50 && std::abs(g - b) > 50) return true;
        return false;
    }
    return b < 150 && std::abs(b - r) > 50 && std::abs(b - g) > 50;
}

ACD_COLOR AcdGivenColour(int r, int g, int b) {
    ACD_COLOR a{};
    a.R = static_cast<uint8_t>(r), a.G = static_cast<uint8_t>(g), a.B = static_cast<uint8_t>(b);
    a.C1 = static_cast<uint8_t>(int((r - b) * 0.5 + 128));
    a.C2 = static_cast<uint8_t>(int((2 * g - r - b) * 0.25 + 128));
    a.ratio = a.C2 == 0 ? 9999 : int(double(a.C1) / a.C2 * 100);
    return a;
}

const uint8_t (*AcdFixedTable(int family))[3] {
    return kTables[std::clamp(family, int(kAcdRed), int(kAcdBlue)) - kAcdRed];
}

void AcdKeepColour(int family, int keep[3]) {
    keep[0] = family == kAcdGreen || family == kAcdBlue ? 10 : 0;
    keep[1] = family == kAcdBlue ? 30 : 0;
    keep[2] = family == kAcdGreen ? 30 : 0;
}

void AcdClassifyGiven(ACD_COLOR* colours, int count, const AcdBackground& bg) {
    const bool testA = bg.UsesTestA();
    for (int i = 0; i < count; ++i) {
        ACD_COLOR& a = colours[i];
        if (!bg.Neutral()) {
            Candidate k{{a.R, a.G, a.B}, a.C1, a.C2, int((a.R + a.G + a.B) / 3.0), false, false};
            k.bgInRange = std::abs(a.C1 - bg.c1) <= 11 && std::abs(a.C2 - bg.c2) <= 11;
            k.bgInWideRange = k.bgInRange;
            const int gray = MatchBackground(k, bg, testA);
            if (gray >= 0) Neutralise(a, gray);
        }
        const int rgb[3] = {a.R, a.G, a.B};
        if (NearNeutral(a.C1, a.C2, a.ratio)) {
            if (MaxPairDiff(a.R, a.G, a.B) < 20) {
                a.family = kAcdNeutral;
                continue;
            }
            const int channel = a.R >= a.G && a.R >= a.B ? 0 : a.G >= a.B ? 1 : 2;
            uint8_t* value = channel == 0 ? &a.R : channel == 1 ? &a.G : &a.B;
            *value = static_cast<uint8_t>(std::min(255, *value + 20));
            a.family = kAcdRed + channel;
            continue;
        }
        const int w = Window(a.C1, a.C2, rgb, false);
        a.family = w == kAcdNone ? kAcdOther : w;
    }
}

namespace {

// The choice over the detected colours: background matches neutralised, each colour's family, the
// page's family, then the drop list of the family to drop.
class ColourSelector {
  public:
    ColourSelector(BGP_COLOR* colours, int count, int mode, AcdBackground& bg)
        : colours_(colours), count_(count), mode_(mode), bg_(bg) {}

    AcdSelection Select() {
        if (!bg_.Neutral()) NeutraliseBackgroundMatches();
        for (int i = 0; i < count_ && colours_[i].lRegionSizeRatio > 1; ++i) Classify(colours_[i]);
        int family = mode_ >= 1 && mode_ <= 3 ? kAcdRed + mode_ - 1 : chosen_;
        if (mode_ == 5 && chosen_ == kAcdOther) {
            PickOtherColour();
            return sel_;
        }
        if (family == kAcdNone) return sel_;
        if (mode_ == 5) family = LargestFamily(family);
        sel_.family = family;
        AcdKeepColour(family, sel_.keep);
        FillDropList(family);
        return sel_;
    }

  private:
    void NeutraliseBackgroundMatches() {
        const bool testA = bg_.UsesTestA();
        for (int i = 0; i < count_; ++i) {
            BGP_COLOR& c = colours_[i];
            Candidate k{{c.byRGB[0], c.byRGB[1], c.byRGB[2]},
                        int(c.lLCC[1]),
                        int(c.lLCC[2]),
                        int(c.lLCC[0]),
                        false,
                        false};
            k.bgInRange = c.lLCCRangeL[1] <= bg_.c1 && bg_.c1 <= c.lLCCRangeH[1] &&
                          c.lLCCRangeL[2] <= bg_.c2 && bg_.c2 <= c.lLCCRangeH[2];
            k.bgInWideRange = c.lLCCRangeL[1] - 2 <= bg_.c1 && bg_.c1 <= c.lLCCRangeH[1] + 2 &&
                              c.lLCCRangeL[2] - 2 <= bg_.c2 && bg_.c2 <= c.lLCCRangeH[2] + 2;
            const int gray = MatchBackground(k, bg_, testA);
            if (gray >= 0) Neutralise(c, gray);
        }
        if (testA) bg_.type = 4;
    }

    // The colour's family written into it, the family sums and the page's chosen family.
    void Classify(BGP_COLOR& c) {
        const int rgb[3] = {c.byRGB[0], c.byRGB[1], c.byRGB[2]};
        const int c1 = int(c.lLCC[1]), c2 = int(c.lLCC[2]);
        const int s = int(c.lRegionSizeRatio);
        int family = kAcdNone;
        bool byWindow = false;
        if (!NearNeutral(c1, c2, int(c.lC1C2Ratio))) {
            family = Window(c1, c2, rgb, true);
            if (family != kAcdNone && family - kAcdRed + 1 == bg_.type) {
                Neutralise(c, (rgb[0] + rgb[1] + rgb[2]) / 3);
                return;
            }
            byWindow = family != kAcdNone;
            if (family == kAcdNone && !(rgb[0] < 60 && rgb[1] < 80 && rgb[2] < 80)) family = kAcdOther;
            c.lFeatureType = family;
        } else {
            family = NearNeutralFamily(c, rgb);
            NoteLightLabel(c, rgb, s);
        }
        if (family >= kAcdRed && family <= kAcdBlue) sums_[family - kAcdRed] += s;
        if (family != kAcdNone) NoteChoice(family, s, byWindow);
    }

    // A nearly neutral colour's family by its leading channel, kAcdNone when gray or dark.
    static int NearNeutralFamily(BGP_COLOR& c, const int rgb[3]) {
        if (MaxPairDiff(rgb[0], rgb[1], rgb[2]) <= 19) {
            if (c.lFeatureType != kAcdNeutral) c.lFeatureType = kAcdNone;
            return kAcdNone;
        }
        int family = kAcdNone;
        if (rgb[0] >= rgb[1] && rgb[0] >= rgb[2] && rgb[0] >= 60) {
            family = kAcdRed;
        } else if (rgb[0] <= rgb[1] && rgb[1] >= rgb[2] && rgb[1] >= 60) {
            family = kAcdGreen;
        } else if (rgb[2] >= rgb[0] && rgb[2] >= rgb[1] && rgb[2] >= 60) {
            family = kAcdBlue;
        }
        c.lFeatureType = family;
        return family;
    }

    // The first small, light, gray colour apart from the background gives the label value.
    void NoteLightLabel(const BGP_COLOR& c, const int rgb[3], int s) {
        if (lightFound_ || s >= 80) return;
        if (std::abs(rgb[0] - bg_.r) <= 19 && std::abs(rgb[1] - bg_.g) <= 19 &&
            std::abs(rgb[2] - bg_.b) <= 19)
            return;
        if (rgb[1] >= 160 && MaxPairDiff(rgb[0], rgb[1], rgb[2]) <= 20) {
            sel_.labelValue = int(c.lIndex);
            lightFound_ = true;
        }
    }

    // The first family seen, unless an "other" is followed by a windowed family about as large.
    void NoteChoice(int family, int s, bool byWindow) {
        if (chosen_ == kAcdNone) {
            chosen_ = family, chosenSize_ = s, chosenByWindow_ = byWindow;
        } else if (chosen_ == kAcdOther && byWindow && family != kAcdOther && s >= chosenSize_ - 4 &&
                   !chosenByWindow_) {
            chosen_ = family, chosenByWindow_ = true;
        }
    }

    void PickOtherColour() {
        for (int i = 0; i < count_; ++i) {
            if (colours_[i].lFeatureType == kAcdOther && colours_[i].lRegionSizeRatio > 1) {
                sel_.list[0] = FromRgb(colours_[i].byRGB);
                sel_.count = 1;
                sel_.family = kAcdOther;
                return;
            }
        }
    }

    // The family whose summed region sizes exceed both others', else `family`.
    int LargestFamily(int family) const {
        for (int f = 0; f < 3; ++f)
            if (sums_[f] > sums_[(f + 1) % 3] && sums_[f] > sums_[(f + 2) % 3]) family = kAcdRed + f;
        return family;
    }

    void Add(const BGP_COLOR& c) {
        if (sel_.count < 5) sel_.list[sel_.count++] = FromRgb(c.byRGB);
    }

    // Bright colours of the family; else its own or dominated colours; else the family's fixed table.
    void FillDropList(int family) {
        const int x = family - kAcdRed;
        for (int i = 0; i < count_; ++i)
            if (colours_[i].lFeatureType == family && colours_[i].byRGB[x] > 79 &&
                colours_[i].lRegionSizeRatio > 1)
                Add(colours_[i]);
        if (sel_.count == 0) {
            for (int i = 0; i < count_; ++i) {
                const BGP_COLOR& c = colours_[i];
                const int v = c.byRGB[x], o1 = c.byRGB[(x + 1) % 3], o2 = c.byRGB[(x + 2) % 3];
                const bool own = c.lFeatureType == family && v > 59 && c.lRegionSizeRatio > 1;
                const bool dominant = v > o1 && v > o2 && (v - o1 > 20 || v - o2 > 20);
                if (own || dominant) Add(c);
            }
        }
        if (sel_.count == 0) {
            const uint8_t(*table)[3] = AcdFixedTable(family);
            for (int i = 0; i < 5; ++i) sel_.list[i] = FromRgb(table[i]);
            sel_.count = 5;
            sel_.twoPass = false;
        }
    }

    BGP_COLOR* colours_;
    const int count_;
    const int mode_;
    AcdBackground& bg_;
    AcdSelection sel_;
    int chosen_ = kAcdNone;
    int chosenSize_ = 0;
    bool chosenByWindow_ = false;
    int64_t sums_[3] = {};
    bool lightFound_ = false;
};

}  // namespace

AcdSelection AcdSelect(BGP_COLOR* colours, int count, int mode, AcdBackground& bg) {
    return ColourSelector(colours, count, mode, bg).Select();
}

namespace {

// Sampled pixels of a family's print: a leading channel by more than 12, not dark writing (value 50 or
// more), saturation 30 or more. Lead() is that channel's lead over the larger other channel, 0 otherwise.
class FamilyPrint {
  public:
    FamilyPrint(int family, AcdLayout layout)
        : x_(std::clamp(family, int(kAcdRed), int(kAcdBlue)) - kAcdRed), layout_(layout) {}
    int Lead(const uint8_t* p) const {
        const int lead = p[x_] - std::max(p[(x_ + 1) % 3], p[(x_ + 2) % 3]);
        if (lead <= 12 || p[x_] * 100 < 50 * 255 ||
            (p[x_] - std::min(p[(x_ + 1) % 3], p[(x_ + 2) % 3])) * 10 < 3 * p[x_])
            return 0;
        return lead;
    }
    // f(pixel, lead) for every qualifying pixel on every `rowStep`-th row; the number of pixels seen.
    template <class F>
    uint64_t Each(const uint8_t* page, int width, int height, int rowStep, F f) const {
        const uint64_t stride = uint64_t(std::max(width, 0)) * uint64_t(layout_.bytes);
        uint64_t seen = 0;
        for (int y = 0; y < height; y += std::max(rowStep, 1)) {
            const uint8_t* row = page + uint64_t(y) * stride + layout_.first;
            for (int i = 0; i < width; ++i, ++seen) {
                const uint8_t* p = row + uint64_t(i) * uint64_t(layout_.bytes);
                const int lead = Lead(p);
                if (lead > 0) f(p, lead);
            }
        }
        return seen;
    }

  private:
    int x_;
    AcdLayout layout_;
};

// The smallest value v with more than `share` of the histogram's counts at or below v.
int Quantile(const uint64_t* hist, uint64_t count, double share) {
    uint64_t sum = 0;
    for (int v = 0; v < 256; ++v)
        if ((sum += hist[v]) > uint64_t(share * double(count))) return v;
    return 255;
}

}  // namespace

bool AcdPageColour(const uint8_t* page, int width, int height, AcdLayout layout, int rowStep, int family,
                   const AcdBackground& bg, ACD_COLOR* out) {
    const FamilyPrint print(family, layout);
    uint64_t leads[256] = {}, count = 0;
    const uint64_t seen =
        print.Each(page, width, height, rowStep, [&](const uint8_t*, int lead) { ++leads[lead], ++count; });
    if (count == 0 || count * 2000 < seen) return false;
    // The full print: leads of at least three quarters of the 90th percentile. Blends with the paper lie on
    // the same line but lead less; blends with writing where it crosses the print are too few to move a
    // median.
    const int least = Quantile(leads, count, 0.9) * 3 / 4;
    uint64_t hist[3][256] = {}, full = 0;
    print.Each(page, width, height, rowStep, [&](const uint8_t* p, int lead) {
        if (lead < least) return;
        for (int c = 0; c < 3; ++c) ++hist[c][p[c]];
        ++full;
    });
    int rgb[3];
    for (int c = 0; c < 3; ++c) rgb[c] = Quantile(hist[c], full, 0.5);
    if (rgb[0] == bg.r && rgb[1] == bg.g && rgb[2] == bg.b) return false;
    *out = ACD_COLOR{};
    out->R = uint8_t(rgb[0]), out->G = uint8_t(rgb[1]), out->B = uint8_t(rgb[2]);
    return true;
}
