// The automatic edge clean-up on generated finished pages with known rims per side (straight dark rim,
// shadow ramp, torn edge, corner triangle, none): painted depth, painted colour, untouched pixels beyond
// the band, and the wrapper's argument codes, margins, small images and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/Memory.h"
#include "crop/CDCCommon.h"
#include "crop/CDCEdgeClean.h"
#include "crop/CDCErodeDarkBorder.h"
#include "include/Lumetra.h"

namespace {

// Runs the edge clean-up on synthetic pages whose dark depth is known at each edge position, and
// checks the argument codes of the functions it calls. MakePage draws the rims and records their
// depth in truth; Clean or a direct call then runs the library, and the tests compare the result
// with the paper colour and the untouched source. Rims, truth and margins are indexed top, left,
// right, bottom, whereas cdcEdgeClean takes its margins as top, bottom, left, right. Painted
// pixels may carry noise, so they are compared within 8 levels, or exactly once cdcSrand has fixed
// the noise.
enum class Rim { kNone, kStraight, kRamp, kTorn, kCorner };
enum Side { kTop, kLeft, kRight, kBottom };
constexpr uint8_t kDark = 40;

// One rim as MakePage draws it. For kCorner the inches give the depth at position 0, and the
// triangle loses one pixel of depth per position from there; kNone draws nothing.
struct SideRim {
    Rim kind;
    double inches;  // depth of straight rims, ramps and the mean of torn edges
};

// A finished page of paper colour with the rims drawn; truth[s][i]: dark depth at position i of side s.
struct RimPage {
    int W, H, bpp, dpi;
    int paper[3];
    std::vector<uint8_t> px;
    std::vector<int> truth[4];

    // Positions run along a side and depths run inward from it, so the tests can treat the four
    // sides alike. On a 400 by 500 page the left side has length 500 and extent 400.
    int length(int s) const { return s == kTop || s == kBottom ? W : H; }
    int extent(int s) const { return s == kTop || s == kBottom ? H : W; }
    // Byte offset of (position i, depth j) of side s.
    size_t at(int s, int i, int j) const {
        // Depth 0 is the outermost pixel, and positions count from the left or from the top on
        // both opposite sides. With H = 500, depth 3 of the bottom side is row 496. Nothing is
        // clamped here, so i must stay below length(s) and j below extent(s).
        int x = 0, y = 0;
        switch (s) {
            case kTop:
                x = i, y = j;
                break;
            case kBottom:
                x = i, y = H - 1 - j;
                break;
            case kLeft:
                x = j, y = i;
                break;
            default:
                x = W - 1 - j, y = i;
                break;
        }
        return (static_cast<size_t>(y) * W + x) * bpp;
    }
};

// Fixed-point luma with 11 fraction bits; adding 1024 rounds to the nearest level. The weights sum
// to 2047 rather than 2048, but the rounding still brings white to 255 and a gray of 40 to 40.
int Luma(int r, int g, int b) {
    return (r * 612 + g * 1202 + b * 233 + 1024) >> 11;
}

// Draws the rims over the paper; a ramp goes from the dark value to the paper over its depth, and its truth
// is where it turns light for the fixed threshold (136 + 8).
RimPage MakePage(int bpp, int dpi, const int* paper, const SideRim* rims, uint32_t seed) {
    // The page is 2 by 2.5 inches: 400 by 500 pixels at 200 dpi, 600 by 750 at 300. That keeps it
    // above the 0.8-inch minimum under which the clean-up only copies. Rows are packed without
    // padding, which Clean relies on for its row length.
    RimPage p{2 * dpi, 5 * dpi / 2, bpp, dpi, {paper[0], paper[1], paper[2]}, {}, {}};
    p.px.resize(static_cast<size_t>(p.W) * p.H * bpp);
    for (size_t q = 0; q < p.px.size(); q += bpp)
        for (int c = 0; c < bpp; ++c) p.px[q + c] = static_cast<uint8_t>(paper[c]);
    // The generator depends only on the seed, so a case draws the same torn edge each time. The
    // top byte is used because the low bits of such a generator repeat after short periods.
    uint32_t state = seed;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 24;
    };
    for (int s = 0; s < 4; ++s) {
        const int n = p.length(s), d0 = static_cast<int>(rims[s].inches * dpi + 0.5);
        std::vector<int>& t = p.truth[s];
        t.assign(static_cast<size_t>(n), 0);
        int walk = d0;
        for (int i = 0; i < n; ++i) {
            int depth = 0;
            switch (rims[s].kind) {
                case Rim::kNone:
                    break;
                case Rim::kStraight:
                case Rim::kRamp:
                    depth = d0;
                    break;
                case Rim::kTorn:
                    // The torn depth moves by -1, 0 or 1 per position and stays between half and
                    // one and a half times the nominal depth. For 0.1 inch at 200 dpi, d0 is 20
                    // and the walk stays within 10 to 30.
                    walk = std::clamp(walk + static_cast<int>(next() % 3) - 1, d0 / 2, d0 * 3 / 2);
                    depth = walk;
                    break;
                case Rim::kCorner:
                    // The triangle sits at the low end of the side: with d0 = 30 the depth is 30
                    // at position 0, 1 at position 29 and 0 from there on. Corner rims on the top
                    // and left sides therefore meet in the top left corner.
                    depth = std::max(0, d0 - i);
                    break;
            }
            for (int j = 0; j < depth; ++j) {
                uint8_t* q = &p.px[p.at(s, i, j)];
                int v[3];
                for (int c = 0; c < 3; ++c)
                    v[c] = rims[s].kind == Rim::kRamp ? kDark + (paper[c] - kDark) * j / depth : kDark;
                // Gray pages test the single channel, colour pages the luma of all three. For a
                // cream ramp 20 pixels deep, j = 10 gives 140, 136, 124 with luma 136, and j = 11
                // gives 150, 145, 132 with luma 145, which ends the ramp at a truth of 11.
                const int lum = bpp == 1 ? v[0] : Luma(v[0], v[1], v[2]);
                if (rims[s].kind == Rim::kRamp && lum >= 144) break;
                // Taking the minimum keeps the darker value where two sides overlap in a corner,
                // so a later ramp cannot lighten a rim already drawn.
                for (int c = 0; c < bpp; ++c) q[c] = static_cast<uint8_t>(std::min<int>(q[c], v[c]));
                // Truth is a count of pixels, not an index, hence the + 1. It stays 0 where
                // nothing is drawn, which the tests read as a rim-free position.
                t[static_cast<size_t>(i)] = j + 1;
            }
        }
    }
    return p;
}

// The rims follow the order of Side. Gray pages give their level three times because MakePage
// reads all three paper values whatever the pixel size.
struct PageCase {
    const char* name;
    int bpp, dpi;
    int paper[3];
    long mode;  // 0x02 automatic, 0x82 torn edges
    SideRim rims[4];
};

const int kWhite[3] = {255, 255, 255};
const int kCream[3] = {240, 232, 208};

// Keeps the page's own channel order and packed rows, and reorders the margins from Side order to
// the argument order of cdcEdgeClean. Mode 0x82 is passed as a torn-edge flag of 1, and any other
// mode as 0. On success the caller owns the block in out.
long Clean(const RimPage& p, const double* margins, long mode, void** out, long* status) {
    const long seq = p.bpp == 1 ? 0 : 1;
    return cdcEdgeClean(0, mode == 0x82, p.px.data(), out, p.bpp * 8, seq, margins[kTop], margins[kBottom],
                        margins[kLeft], margins[kRight], seq, p.W, p.H, static_cast<long>(p.W) * p.bpp, 0, 0,
                        p.dpi, p.dpi, status);
}

class RimPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(RimPages, PaintsTheRimsWithThePaperAndNothingElse) {
    const PageCase& c = GetParam();
    const RimPage page = MakePage(c.bpp, c.dpi, c.paper, c.rims, 17);
    double margins[4];
    // A side without a rim still gets a margin of 0.1 inch, so the clean-up also searches there
    // and has the chance to paint where it must not.
    for (int s = 0; s < 4; ++s) margins[s] = std::max(c.rims[s].inches, 0.1);
    // Tolerances in pixels: V is 2 at 200 dpi and 3 at 300, while e and x are 24 and 36. V widens
    // the band that may be painted beyond the true rim; e and x keep the checks away from the ends
    // of a side.
    const int V = static_cast<int>(0.01 * c.dpi + 0.5), e = static_cast<int>(0.12 * c.dpi + 0.5),
              x = static_cast<int>(0.12 * c.dpi + 0.5);
    std::vector<uint8_t> first;
    // The second run repeats the call without reseeding, to show that the result stays correct
    // while the noise changes.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        void* out = nullptr;
        // Starting from 1 makes the check for 0 prove that the call wrote the status.
        long status = 1;
        ASSERT_EQ(Clean(page, margins, c.mode, &out, &status), 0);
        EXPECT_EQ(status, 0);
        const uint8_t* o = static_cast<const uint8_t*>(out);
        const std::vector<uint8_t> got(o, o + page.px.size());
        // The block is released as soon as it is copied, because a failing ASSERT below returns
        // from the test at once.
        FreeMemory(out);
        // Positions of a side are checked away from its end zones and from where a neighbour's pass may
        // paint at its deepest (margin, search reach and its rise at the ends).
        auto deepest = [&](int s) { return static_cast<int>(margins[s] * c.dpi + 0.5) + 2 * x + V + 2; };
        // The greater of the deepest true rim with its tolerance and the deepest possible paint.
        // This is how far side s can disturb the positions of the sides next to it.
        auto reach = [&](int s) {
            const int* t = page.truth[s].data();
            return std::max(*std::max_element(t, t + page.length(s)) + V + 3, deepest(s));
        };
        // One flag per pixel, not per byte. The bands of the four sides are merged here before
        // anything is compared, since a pixel near a corner may rightly be painted by either of
        // two sides.
        std::vector<uint8_t> allowed(page.px.size() / page.bpp, 0);
        for (int s = 0; s < 4; ++s) {
            const int n = page.length(s), depthCap = page.extent(s);
            // Each end is shortened by the reach of the side that meets it there. In
            // GrayWhite300Straight the left side reaches 30 + 72 + 3 + 2 = 107 and the right side,
            // 0.3 inch deep, reaches 167, so the top is checked at positions 107 to 432.
            const int lo = std::max(e, s == kTop || s == kBottom ? reach(kLeft) : reach(kTop));
            const int hi = n - std::max(e, s == kTop || s == kBottom ? reach(kRight) : reach(kBottom));
            for (int i = 0; i < n; ++i) {
                const int truth = page.truth[s][static_cast<size_t>(i)];
                const bool checked = i >= lo && i < hi;
                // Rim-free positions stay untouched.
                const int band = std::min(depthCap, !checked ? deepest(s) : truth > 0 ? truth + V + 2 : 0);
                // A checked position with a rim may be painted to its truth plus V + 2: 90 dark
                // pixels at 300 dpi allow 95. An unchecked one may be painted as deep as the pass
                // can go.
                for (int j = 0; j < band; ++j) allowed[page.at(s, i, j) / page.bpp] = 1;
                if (!checked) continue;
                // The dark rim is gone everywhere it was.
                for (int j = 0; j < truth; ++j)
                    for (int ch = 0; ch < page.bpp; ++ch)
                        ASSERT_NEAR(got[page.at(s, i, j) + ch], c.paper[ch], 8)
                            << "side " << s << " position " << i << " depth " << j;
            }
        }
        for (size_t q = 0; q < allowed.size(); ++q)
            for (int ch = 0; ch < page.bpp; ++ch) {
                const size_t b = q * page.bpp + ch;
                // Outside the bands a pixel must be identical to the source. Inside them it may
                // stay as it was, but a changed one must have come close to the paper.
                if (!allowed[q]) {
                    ASSERT_EQ(got[b], page.px[b]) << "pixel " << q % page.W << "," << q / page.W;
                } else if (got[b] != page.px[b]) {
                    ASSERT_NEAR(got[b], c.paper[ch], 8) << "pixel " << q % page.W << "," << q / page.W;
                }
            }
        // The noise can only differ between runs if something was painted, so a page that came
        // back unchanged, as one without rims may, skips the comparison.
        if (run == 0) {
            first = got;
        } else if (first != page.px) {
            EXPECT_NE(first, got) << "the noise is drawn afresh";
        }
    }
}

// Every value occurs in the table (gray, colour; 200, 300 dpi; white, cream; both modes; each rim kind).
const PageCase kPageCases[] = {
    {"GrayWhite300Straight",
     1,
     300,
     {255, 255, 255},
     0x02,
     {{Rim::kStraight, 0.03}, {Rim::kNone, 0}, {Rim::kStraight, 0.3}, {Rim::kNone, 0}}},
    {"ColourCream200Ramp",
     3,
     200,
     {240, 232, 208},
     0x02,
     {{Rim::kRamp, 0.1}, {Rim::kStraight, 0.1}, {Rim::kNone, 0}, {Rim::kRamp, 0.2}}},
    {"GrayCream200Torn",
     1,
     200,
     {228, 228, 228},
     0x82,
     {{Rim::kTorn, 0.1}, {Rim::kNone, 0}, {Rim::kTorn, 0.12}, {Rim::kStraight, 0.05}}},
    {"ColourWhite300Corners",
     3,
     300,
     {255, 255, 255},
     0x02,
     {{Rim::kCorner, 0.1}, {Rim::kCorner, 0.1}, {Rim::kNone, 0}, {Rim::kStraight, 0.15}}},
    {"ColourCream300TornRamp",
     3,
     300,
     {240, 232, 208},
     0x82,
     {{Rim::kNone, 0}, {Rim::kTorn, 0.1}, {Rim::kRamp, 0.15}, {Rim::kTorn, 0.08}}},
    {"GrayWhite200NoRims",
     1,
     200,
     {255, 255, 255},
     0x82,
     {{Rim::kNone, 0}, {Rim::kNone, 0}, {Rim::kNone, 0}, {Rim::kNone, 0}}},
};

// GoogleTest builds the test name from this and accepts only unique alphanumeric names, so the
// names in kPageCases have no spaces, unlike those that only go to SCOPED_TRACE.
std::string PageName(const ::testing::TestParamInfo<PageCase>& i) {
    return i.param.name;
}

INSTANTIATE_TEST_SUITE_P(Generated, RimPages, ::testing::ValuesIn(kPageCases), PageName);

// A clean page made by the builder: one straight rim on every side.
RimPage Framed(int bpp, int dpi, double inches) {
    // Straight rims draw no random numbers, so the seed passed below has no effect on the page.
    const SideRim rims[4] = {{Rim::kStraight, inches},
                             {Rim::kStraight, inches},
                             {Rim::kStraight, inches},
                             {Rim::kStraight, inches}};
    return MakePage(bpp, dpi, bpp == 1 ? kWhite : kCream, rims, 1);
}

TEST(EdgeClean, MarginsOutsideTheRangeActAsItsEnds) {
    const RimPage page = Framed(1, 200, 0.05);
    // Each given margin must act like its partner: 0 and -3 like 0.02 inch, and 1 like 0.5 inch.
    struct Pair {
        double given, same;
    } pairs[] = {{0.0, 0.02}, {1.0, 0.5}, {-3.0, 0.02}};
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.given);
        std::vector<uint8_t> outs[2];
        for (int k = 0; k < 2; ++k) {
            const double m = k == 0 ? p.given : p.same;
            const double margins[4] = {m, m, m, m};
            void* out = nullptr;
            long status = 1;
            // Seeding before each call gives both runs the same noise, without which the outputs
            // could not be compared byte for byte.
            cdcSrand(99);
            ASSERT_EQ(Clean(page, margins, 0x02, &out, &status), 0);
            const uint8_t* o = static_cast<const uint8_t*>(out);
            outs[k].assign(o, o + page.px.size());
            FreeMemory(out);
        }
        EXPECT_EQ(outs[0], outs[1]);
        // Guards the equality above, which two unpainted copies would also satisfy.
        EXPECT_NE(outs[0], page.px) << "the rims were painted";
    }
}

TEST(EdgeClean, SmallImageIsAnUnchangedCopy) {
    // 0.75 in wide at 200 dpi, under the 0.8-in minimum.
    std::vector<uint8_t> src(150 * 300 * 3, kDark);
    void* out = nullptr;
    long status = 0;
    EXPECT_EQ(cdcEdgeClean(0, 0, src.data(), &out, 24, 1, 0.1, 0.1, 0.1, 0.1, 1, 150, 300, 450, 0, 0, 200,
                           200, &status),
              0);
    // The call returns 0 although nothing was cleaned; only the status tells this copy from a
    // painted page.
    EXPECT_EQ(status, -1024);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::memcmp(out, src.data(), src.size()), 0);
    FreeMemory(out);
}

TEST(EdgeClean, RefusedArguments) {
    // Sized for four bytes per pixel, so the buffer covers the largest row length in the table.
    std::vector<uint8_t> src(400 * 400 * 4, 200);
    // Each row breaks one condition of an otherwise valid call. Row lengths are tested one byte
    // short of the limit: 1199 for 400 pixels of 3 bytes, and 1599 for a forced output row of 400
    // pixels of 4 bytes.
    struct Case {
        const char* name;
        long bits, srcSeq, dstSeq, width, bpl, doSet, setBpl, res;
        bool nullSrc;
        long ret, status;
    } cases[] = {
        {"gray to a colour order", 8, 0, 1, 400, 400, 0, 0, 300, false, -4002, -1006},
        {"colour to gray", 24, 1, 0, 400, 1200, 0, 0, 300, false, -4002, -1006},
        {"colour source with the gray order", 24, 0, 1, 400, 1200, 0, 0, 300, false, -4002, -1006},
        {"16 bits", 16, 0, 0, 400, 800, 0, 0, 300, false, -4002, -1006},
        {"order 6", 24, 6, 1, 400, 1200, 0, 0, 300, false, -4002, -1006},
        {"short source rows", 24, 1, 1, 400, 1199, 0, 0, 300, false, -4003, -1007},
        {"short forced rows", 24, 1, 2, 400, 1200, 1, 1599, 300, false, -4003, -1007},
        {"no resolution", 8, 0, 0, 400, 400, 0, 0, 0, false, -4003, -1007},
        {"no width", 8, 0, 0, 0, 400, 0, 0, 300, false, -4003, -1007},
        {"no source", 8, 0, 0, 400, 400, 0, 0, 300, true, -4003, -1013},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* out = nullptr;
        long status = 0;
        EXPECT_EQ(cdcEdgeClean(0, 0, c.nullSrc ? nullptr : src.data(), &out, c.bits, c.srcSeq, 0.1, 0.1, 0.1,
                               0.1, c.dstSeq, c.width, 400, c.bpl, c.doSet, c.setBpl, c.res, c.res, &status),
                  c.ret);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out, nullptr);
    }
    // Without a place for the status the call is refused too, and the return value alone carries
    // the error.
    void* out = nullptr;
    EXPECT_EQ(cdcEdgeClean(0, 0, src.data(), &out, 8, 0, 0.1, 0.1, 0.1, 0.1, 0, 400, 400, 400, 0, 0, 300, 300,
                           nullptr),
              -4003);
    EXPECT_EQ(out, nullptr);
}

TEST(EdgeClean, ChannelOrdersAndInPlaceLayouts) {
    const RimPage page = Framed(3, 200, 0.05);
    const double m[4] = {0.05, 0.05, 0.05, 0.05};
    const long bpl = static_cast<long>(page.W) * 3;
    // 24 bits to code 2: 32 bits, the fourth byte repeating the first; to BGR the bytes turn round.
    {
        void* out = nullptr;
        long status = 1;
        ASSERT_EQ(cdcEdgeClean(0, 0, page.px.data(), &out, 24, 1, m[0], m[3], m[1], m[2], 2, page.W, page.H,
                               bpl, 0, 0, 200, 200, &status),
                  0);
        const uint8_t* o = static_cast<const uint8_t*>(out);
        // The middle pixel lies far inside the 10-pixel rims, so its paper values must come
        // through exactly and show the channel order without noise.
        const size_t mid = (static_cast<size_t>(page.H / 2) * page.W + page.W / 2);
        EXPECT_EQ(o[mid * 4 + 0], 240);
        EXPECT_EQ(o[mid * 4 + 2], 208);
        EXPECT_EQ(o[mid * 4 + 3], o[mid * 4 + 0]);
        EXPECT_NEAR(o[0], 240, 8) << "the corner was painted";
        FreeMemory(out);
    }
    // In place: equal or smaller layouts go forwards, a larger pixel or row is refused, also when the
    // source is a region of the block below its start.
    struct Case {
        const char* name;
        long dstSeq, doSet, setBpl, ret;
        long below;  // source rows skipped at the block's start
    } cases[] = {{"same order", 1, 0, 0, 0, 0},
                 {"to BGR", 3, 0, 0, 0, 0},
                 {"to 32 bits", 2, 0, 0, -4002, 0},
                 {"longer rows", 1, 1, bpl + 8, -4002, 0},
                 {"region to 32 bits", 2, 0, 0, -4002, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> img = page.px;
        void* out = img.data();
        long status = 0;
        // The source start moves down by the skipped rows and the height shrinks by as many, so
        // the region still ends with the block.
        EXPECT_EQ(cdcEdgeClean(0, 0, img.data() + c.below * bpl, &out, 24, 1, m[0], m[3], m[1], m[2],
                               c.dstSeq, page.W, page.H - c.below, bpl, c.doSet, c.setBpl, 200, 200, &status),
                  c.ret);
        EXPECT_EQ(out, static_cast<void*>(img.data())) << "the caller's block stays";
        if (c.ret != 0) {
            // A refusal must come before the first write, so the block still equals the page.
            EXPECT_EQ(status, -1006);
            EXPECT_EQ(img, page.px);
            continue;
        }
        const size_t mid = (static_cast<size_t>(page.H / 2) * page.W + page.W / 2) * 3;
        // Paper is 240, 232, 208 in RGB order, so the first byte of a pixel becomes 208 once the
        // order is BGR.
        EXPECT_EQ(img[mid], c.dstSeq == 3 ? 208 : 240);
        EXPECT_NEAR(img[0], c.dstSeq == 3 ? 208 : 240, 8);
    }
}

TEST(EdgeClean, EveryFailedAllocationGivesNoMemory) {
    const RimPage page = Framed(3, 200, 0.05);
    const double m[4] = {0.05, 0.05, 0.05, 0.05};
    // Fails the first allocation, then the second and so on, until a run finishes before reaching
    // the chosen one. The loop thus covers each allocation without knowing their number.
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        cdcFailInternalAllocation(nth);
        void* out = nullptr;
        long status = 0;
        const long r = Clean(page, m, 0x02, &out, &status);
        // If the armed failure is still pending, the call made fewer than nth allocations and must
        // have succeeded.
        const bool failed = !cdcFailInternalAllocationPending();
        // Disarmed before the checks, so that a leftover failure cannot hit a later allocation.
        cdcFailInternalAllocation(0);
        if (!failed) {
            EXPECT_EQ(r, 0);
            FreeMemory(out);
            EXPECT_GT(nth, 4) << "each side pass allocates";
            break;
        }
        // Whichever allocation fails, the codes are the same and no partly finished block is
        // handed out.
        EXPECT_EQ(r, -4001);
        EXPECT_EQ(status, -1012);
        EXPECT_EQ(out, nullptr);
    }
}

TEST(ErodeDarkBorder, DirectCalls) {
    std::vector<uint8_t> img(400 * 400, kDark);
    const std::vector<uint8_t> before = img;
    const int sides[4] = {1, 1, 1, 1};
    // 1-bit images are not eroded; other depths are refused; a missing colour or side list is wrong.
    EXPECT_EQ(cdcErodeDarkBorder(0, 0, sides, 0, 0, nullptr, 0.1, 0.1, 0.1, 0.1, img.data(), nullptr, 1, 1, 0,
                                 400, 400, 400, 0, 300, 300, 0, 0, 0, 0),
              1);
    EXPECT_EQ(cdcErodeDarkBorder(0, 0, sides, 0, 0, nullptr, 0.1, 0.1, 0.1, 0.1, img.data(), nullptr, 16, 1,
                                 0, 400, 400, 400, 0, 300, 300, 0, 0, 0, 0),
              -4);
    EXPECT_EQ(cdcErodeDarkBorder(0, 0, nullptr, 0, 0, nullptr, 0.1, 0.1, 0.1, 0.1, img.data(), nullptr, 8, 1,
                                 0, 400, 400, 400, 0, 300, 300, 0, 0, 0, 0),
              -2);
    EXPECT_EQ(cdcErodeDarkBorder(0, 0, sides, 0, 1, nullptr, 0.1, 0.1, 0.1, 0.1, img.data(), nullptr, 8, 1, 0,
                                 400, 400, 400, 0, 300, 300, 0, 0, 0, 0),
              -2);
    // None of the four calls may touch the pixels, including the 1-bit call, which returns
    // success.
    EXPECT_EQ(img, before);
}

// A dark page without strong detection: only the mask's outside pixels (and the row after them) are
// painted, with the given colour and no noise.
TEST(ErodeDarkBorder, DarkPagePaintsOnlyOutsideTheMask) {
    const int W = 600, H = 600;
    std::vector<uint8_t> img(W * H, kDark);
    std::vector<uint8_t> mask(W * H, 255);
    // Outside the document: 5 rows at the top and 7 columns at the right.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (y < 5 || x >= W - 7) mask[static_cast<size_t>(y) * W + x] = 0;
    // The four sides are all switched on, although only the top and right have outside pixels; the
    // left and bottom must stay dark.
    const int sides[4] = {1, 1, 1, 1};
    const int fill[4] = {250, 0, 0, 0};
    ASSERT_EQ(cdcErodeDarkBorder(1, 0, sides, 1, 1, fill, 0.1, 0.1, 0.1, 0.1, img.data(), mask.data(), 8, 1,
                                 0, W, H, W, W, 300, 300, 0, 0, 0, 0),
              1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The paint goes two pixels past the mask: 5 masked rows give rows 0 to 6, and 7
            // masked columns give x from 591 on. The exact comparison with 250 also shows that no
            // noise is added.
            const bool outside = y < 7 || x >= W - 9;
            ASSERT_EQ(img[static_cast<size_t>(y) * W + x], outside ? 250 : kDark) << x << "," << y;
        }
}

TEST(ErodeDarkBorder, OutOfImageRuns) {
    // Lines of 4: runs from each start of class 0, and of class 128 (any byte with bit 7 but 255).
    const uint8_t mask[3][4] = {{0, 0, 5, 0}, {128, 200, 255, 128}, {255, 0, 0, 0}};
    int depths[3] = {0, 0, 2};
    ASSERT_EQ(cdcDetectOutOfImage(depths, &mask[0][0], 0, 3, 4, 4, 1, 0), 1);
    EXPECT_EQ(depths[0], 2);
    EXPECT_EQ(depths[1], 0);
    EXPECT_EQ(depths[2], 2) << "the larger of the old value and the run";
    ASSERT_EQ(cdcDetectOutOfImage(depths, &mask[0][0], 0, 3, 4, 4, 1, 128), 1);
    EXPECT_EQ(depths[1], 2);
    // Backwards along the last line.
    int back = 0;
    // With a step of -1 the start is the last pixel of the line, and the three zeros are counted
    // before the 255 at its front.
    ASSERT_EQ(cdcDetectOutOfImage(&back, &mask[2][3], 0, 1, 4, 4, -1, 0), 1);
    EXPECT_EQ(back, 3);
    EXPECT_EQ(cdcDetectOutOfImage(nullptr, &mask[0][0], 0, 3, 4, 4, 1, 0), -2);
    // With no lines to count, missing pointers are accepted; the call above, with three lines, is
    // refused for the missing depths.
    EXPECT_EQ(cdcDetectOutOfImage(nullptr, nullptr, 0, 0, 4, 4, 1, 0), 1) << "nothing to count";
}

}  // namespace

namespace {

// The library's EdgeCleanup in the automatic modes: the block's pixel margins, the output order of OutMode.
TEST(EdgeCleanupAutomatic, BlockPagesArePainted) {
    // outBpp is the pixel size expected for the row's outMode; the colour to 32 bits row reads 3
    // bytes per pixel and expects 4.
    struct Case {
        const char* name;
        int bpp;
        uint8_t scanMode, outMode, cleanup;
        int outBpp;
    } cases[] = {{"gray", 1, 2, 0, EDGE_AUTOMODE, 1},
                 {"colour to 32 bits", 3, 4, 8, EDGE_AUTOMODE | EDGE_AUTOTEARMODE, 4},
                 {"colour", 3, 4, 4, EDGE_AUTOMODE, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RimPage page = Framed(c.bpp, 200, 0.1);
        NIDATA ni;
        // Fields not set below are zero, so the call depends only on the values given here.
        std::memset(&ni, 0, sizeof ni);
        ni.InImage.ScanType = 1;
        ni.InImage.ScanMode = c.scanMode;
        ni.InImage.BitsPerPixel = static_cast<uint8_t>(c.bpp * 8);
        ni.InImage.SamplePerPixel = static_cast<uint8_t>(c.bpp);
        ni.InImage.Pixel = static_cast<uint32_t>(page.W);
        ni.InImage.Line = static_cast<uint32_t>(page.H);
        ni.InImage.BytesPerLine = static_cast<uint32_t>(page.W * c.bpp);
        ni.InImage.XRes = ni.InImage.YRes = 200;
        ni.OutImage.OutMode = c.outMode;
        ni.OutImage.EdgeCleanup = c.cleanup;
        // The block takes its margins in pixels: 20 equals the 0.1-inch rims of the page at 200
        // dpi.
        ni.OutImage.Edge = NIEDGE{20, 20, 20, 20};
        void* out = nullptr;
        long status = 1;
        ASSERT_EQ(EdgeCleanup(const_cast<uint8_t*>(page.px.data()), &out, &ni, nullptr, &status), 0);
        EXPECT_EQ(status, 0);
        ASSERT_NE(out, nullptr);
        const uint8_t* o = static_cast<const uint8_t*>(out);
        auto pixel = [&](int x, int y) { return o + (static_cast<size_t>(y) * page.W + x) * c.outBpp; };
        // Samples both ends of the rim and its middle; 19 is the last dark row or column. Of the
        // 25 points only the centre of the page lies outside the rims, and it must match the paper
        // exactly.
        for (int y : {0, 10, 19, page.H / 2, page.H - 1})
            for (int x : {0, 10, 19, page.W / 2, page.W - 1}) {
                const bool rim = x < 20 || y < 20 || x >= page.W - 20 || y >= page.H - 20;
                // Compares the channels of the source only, so the fourth byte of a 32-bit output
                // is not looked at.
                for (int ch = 0; ch < c.bpp; ++ch) {
                    if (rim)
                        EXPECT_NEAR(pixel(x, y)[ch], page.paper[ch], 8) << x << "," << y;
                    else
                        EXPECT_EQ(pixel(x, y)[ch], page.paper[ch]) << x << "," << y;
                }
            }
        FreeMemory(out);
    }
}

}  // namespace

namespace {

// Random sizes, strides, depths, channel orders, margins and contents: the clean-up reads and writes only
// inside the rows it is given (ASan, UBSan), and a refusal leaves no block behind.
TEST(EdgeClean, RandomLayoutsStayInsideTheirRows) {
    uint32_t state = 12345;
    auto next = [&state](uint32_t n) {
        // Returns a value from 0 to n - 1. The lowest 8 bits are dropped because they repeat
        // quickly in this kind of generator; the fixed start makes a failing round repeatable.
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    const long depths[3] = {8, 24, 32};
    // Channel orders by depth: the first row is gray, the second has 3 bytes per pixel and the
    // third 4.
    const long orders[3][3] = {{0, 0, 0}, {1, 3, 1}, {2, 4, 5}};
    int done = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Resolutions run from 50 to 109 dpi with sides of 1 pixel to 2 inches, so the rounds mix
        // pages under the 0.8-inch minimum with ones large enough to be cleaned, while the buffers
        // stay small.
        const long res = 50 + static_cast<long>(next(60));
        const int d = static_cast<int>(next(3));
        const long bits = depths[d], bpp = bits / 8;
        const long srcSeq = orders[d][next(3)];
        // Gray stays gray and colour goes to 24 or 32 bits, which avoids the gray and colour mixes
        // that RefusedArguments expects to fail.
        const int dd = d == 0 ? 0 : 1 + static_cast<int>(next(2));
        const long dstSeq = orders[dd][next(3)];
        const long w = 1 + static_cast<long>(next(static_cast<uint32_t>(2 * res))),
                   h = 1 + static_cast<long>(next(static_cast<uint32_t>(2 * res)));
        const long srcBpl = w * bpp + static_cast<long>(next(9));
        // Four bytes per pixel is enough for any output order, so a forced row length is never too
        // short.
        const long doSet = static_cast<long>(next(2)), setBpl = w * 4 + static_cast<long>(next(9));
        std::vector<uint8_t> src(static_cast<size_t>(srcBpl * h));
        // About a quarter of the bytes are arbitrary and the rest are dark or light in equal
        // shares, which gives the detection ragged edges to follow. The buffer ends with the last
        // row, so a read past it is visible to ASan.
        for (uint8_t& b : src) b = static_cast<uint8_t>(next(4) == 0 ? next(256) : next(2) ? 30 : 230);
        // Margins from 0 to 0.59 inch go past both ends of the accepted range of 0.02 to 0.5.
        const double m[4] = {next(60) / 100.0, next(60) / 100.0, next(60) / 100.0, next(60) / 100.0};
        void* out = nullptr;
        long status = 7;
        const long r = cdcEdgeClean(static_cast<long>(next(2)), static_cast<long>(next(2)), src.data(), &out,
                                    bits, srcSeq, m[0], m[1], m[2], m[3], dstSeq, w, h, srcBpl, doSet, setBpl,
                                    res, res, &status);
        if (r == 0) {
            EXPECT_NE(out, nullptr);
            // Success covers both a cleaned page and the unchanged copy of a small one.
            EXPECT_TRUE(status == 0 || status == -1024) << status;
            ++done;
        } else {
            EXPECT_EQ(out, nullptr);
        }
        FreeMemory(out);
    }
    // Makes sure the test does not pass merely because nearly all rounds were refused.
    EXPECT_GT(done, 10);
}

}  // namespace
