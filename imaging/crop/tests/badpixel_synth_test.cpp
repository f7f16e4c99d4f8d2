// Stuck sensor columns on strips from the synthetic page generator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SynthPage.h"
#include "crop/CDCCommon.h"
#include "crop/CDCResizeImage.h"

namespace {

// Number of entries before and after the real columns in both arrays.
constexpr int64_t kPad = 16;

// The column pair of a strip: flags and map with kPad margins, all columns usable.
struct Columns {
    int64_t w;
    // 0xFF marks a usable column. The margins stay 0, so they never count as usable.
    std::vector<uint8_t> flags;
    // Maps each column to the one that supplies its pixels, at first itself. Being 16 bits wide,
    // it can only address columns up to 65535. Its size comes from flags, which must be declared
    // first.
    std::vector<uint16_t> map;
    explicit Columns(int64_t w_) : w(w_), flags(static_cast<size_t>(w_ + 2 * kPad), 0), map(flags.size(), 0) {
        for (int64_t x = 0; x < w; ++x) {
            flags[static_cast<size_t>(kPad + x)] = 0xFF;
            map[static_cast<size_t>(kPad + x)] = static_cast<uint16_t>(x);
        }
        // The right margin points to the last column. The left margin needs no loop, because its
        // zeros already point to column 0.
        for (int64_t i = 0; i < kPad; ++i)
            map[static_cast<size_t>(kPad + w + i)] = static_cast<uint16_t>(w - 1);
    }
    // f() and m() point at column 0 behind the margin, so indexes from -kPad to w + kPad - 1 stay
    // inside the arrays.
    uint8_t* f() { return flags.data() + kPad; }
    uint16_t* m() { return map.data() + kPad; }
    std::vector<int64_t> Unusable() {
        std::vector<int64_t> out;
        for (int64_t x = 0; x < w; ++x)
            if (f()[x] != 0xFF) out.push_back(x);
        return out;
    }
};

struct Strip {
    int64_t w = 0, h = 0;
    int bytes = 1;
    std::vector<uint8_t> px;
};

// A 3 x 1.5 in strip at 300 dpi, a document from the left end across most of it, stuck columns at 255.
Strip Render(const std::string& stuck, const char* mode = "gray8", const char* size = "3x1.5") {
    std::vector<std::string> kw = {"dpi=300",
                                   std::string("size=") + size,
                                   std::string("mode=") + mode,
                                   "background=20",
                                   "noise=2",
                                   "doc=2.6x1",
                                   "offset=0x0.25",
                                   "text=latin",
                                   "lines=4",
                                   "seed=9"};
    // Without stuck columns the keyword is left out altogether instead of being passed with no
    // value.
    if (!stuck.empty()) kw.push_back("stuck=" + stuck);
    auto page = synth::Page::FromKeywords(kw);
    Strip s;
    s.w = page->geometry().width;
    s.h = page->geometry().height;
    s.bytes = page->geometry().mode == synth::Mode::Rgb8 ? 3 : 1;
    s.px.resize(page->BytesPerRow() * s.h);
    page->ReadRows(static_cast<uint32_t>(s.h), s.px.data());
    return s;
}

// The count of bad lines; the detector's result in *result.
int Detect(const Strip& s, Columns& c, int64_t sideRange, int nSideBg = 1, int channels = 0,
           int* result = nullptr) {
    // Starting at -1 makes a count of 0 something the detector must have written.
    int count = -1;
    // channels = 0 takes the strip's own channel count. Another value changes only what the
    // detector is told, while pixels and step stay the same.
    const int r =
        cdcGetBadPixels_8u(0, 0, &count, 0, nSideBg, sideRange, s.px.data(), c.f(), c.m(), 8,
                           channels ? channels : s.bytes, 0, s.w, s.h, s.w * s.bytes, 300, 300, 7, 300);
    if (result != nullptr) *result = r;
    return count;
}

// A lone bad column is mapped to its right neighbour, and of an adjacent pair each goes outward to
// the nearest good one: 450 to 449, 451 to 452. Column 44 lies within a side range of 45 but
// outside one of 30, which decides whether it becomes usable again when sideBg is 0.
TEST(BadPixelsSynth, StuckColumns) {
    struct Case {
        const char* what;
        std::string stuck;
        const char* mode;
        int64_t sideRange;
        int sideBg, count;
        std::vector<int64_t> unusable;
        std::vector<std::pair<int64_t, int64_t>> map;  // column, mapped column
    } cases[] = {
        {"one in the middle", "450px", "gray8", 45, 1, 1, {450}, {{450, 451}, {449, 449}}},
        {"one in colour", "450px", "rgb8", 45, 1, 1, {450}, {{450, 451}}},
        {"two adjacent", "450px,451px", "gray8", 45, 1, 1, {450, 451}, {{450, 449}, {451, 452}}},
        {"two apart", "300px,600px", "gray8", 45, 1, 2, {300, 600}, {{300, 301}, {600, 601}}},
        {"0.15 in from the left: not counted", "44px", "gray8", 45, 1, 0, {44}, {{44, 45}}},
        {"usable again within the side range", "44px", "gray8", 45, 0, 0, {}, {{44, 44}}},
        {"a side range too short", "44px", "gray8", 30, 0, 0, {44}, {{44, 45}}},
        {"none", "", "gray8", 45, 1, 0, {}, {{450, 450}}},
    };
    for (const auto& c : cases) {
        const Strip s = Render(c.stuck, c.mode);
        // Fresh arrays for each case, since the detector changes them in place.
        Columns cols(s.w);
        EXPECT_EQ(Detect(s, cols, c.sideRange, c.sideBg), c.count) << c.what;
        EXPECT_EQ(cols.Unusable(), c.unusable) << c.what;
        for (auto [x, to] : c.map) EXPECT_EQ(cols.m()[x], to) << c.what << " column " << x;
    }
}

TEST(BadPixelsSynth, StripsTooSmallOrOfTwoChannels) {
    const Strip low = Render("450px", "gray8", "3x0.1033");  // 31 rows
    ASSERT_EQ(low.h, 31);
    Columns a(low.w);
    EXPECT_EQ(Detect(low, a, 45), 0);
    EXPECT_TRUE(a.Unusable().empty());
    // 0.79 in x 300 dpi gives 237 columns, so the stuck column 100 lies inside the strip and is
    // still not reported.
    const Strip narrow = Render("100px", "gray8", "0.79x1.5");
    Columns b(narrow.w);
    EXPECT_EQ(Detect(narrow, b, 45), 0);
    EXPECT_TRUE(b.Unusable().empty());
    const Strip s = Render("450px");
    Columns c(s.w);
    int result = 0;
    EXPECT_EQ(Detect(s, c, 45, 1, 2, &result), 0) << "two channels";
    EXPECT_EQ(result, 1) << "nothing to detect is no failure";
    EXPECT_TRUE(c.Unusable().empty());
    // Fails the first and then the second allocation. The call must report -9, count nothing and
    // leave the columns as they were.
    for (int nth = 1; nth <= 2; ++nth) {
        Columns d(s.w);
        cdcFailInternalAllocation(nth);
        EXPECT_EQ(Detect(s, d, 45, 1, 0, &result), 0) << nth;
        // Switched off again so that the next round starts with working allocations.
        cdcFailInternalAllocation(0);
        EXPECT_EQ(result, -9) << "a working buffer missing: " << nth;
        EXPECT_TRUE(d.Unusable().empty()) << nth;
    }
}

}  // namespace
