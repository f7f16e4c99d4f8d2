// Open books (book=): the shade mask is the factor on the pixels, the binding line's ends and the
// baselines lie where the pixels show them, flat and curled; the pages' places and angles; the keywords'
// errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "SynthTestHelpers.h"

namespace {

using synth_test::JsonNumbers;
using synth_test::Keywords;

struct Rendered {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels, ink, shade;
    std::string truth;
};

// A gray page with its ink and shade masks.
Rendered RenderBook(const Keywords& k) {
    auto page = synth::Page::FromKeywords(k);
    Rendered r;
    r.width = page->geometry().width;
    r.height = page->geometry().height;
    const size_t n = size_t(r.width) * r.height;
    r.pixels.resize(n);
    r.ink.resize(n);
    r.shade.resize(n);
    std::vector<uint8_t> form(n), rule(n);
    EXPECT_TRUE(
        page->ReadRows(r.height, r.pixels.data(), r.ink.data(), form.data(), rule.data(), r.shade.data()));
    r.truth = page->TruthJson();
    return r;
}

// Two 2.5 x 3.5 in text pages at 100 dpi, 0.25 in from the page's top-left, on a dark background.
Keywords Spread(const char* binding, std::initializer_list<const char*> more) {
    Keywords k = {"dpi=100",
                  "background=20",
                  "paper=230",
                  "doc=2.5x3.5",
                  "offset=0.25x0.25",
                  "text=latin",
                  "lines=10",
                  "font=DejaVuSans:9",
                  "margin=0.3",
                  std::string("book=") + binding,
                  std::string(binding[0] == 'v' ? "size=5.5x4" : "size=3x7.5")};
    k.insert(k.end(), more.begin(), more.end());
    return k;
}

TEST(SynthBook, TheShadeMaskIsTheFactorOnThePixels) {
    const struct {
        const char* name;
        const char* binding;
        const char* curl;
    } cases[] = {{"v flat", "v", "curl=0,1"},
                 {"h flat", "h", "curl=0,1"},
                 {"v curled", "v", "curl=0.3,1"},
                 {"h curled", "h", "curl=0.3,1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rendered shaded = RenderBook(Spread(c.binding, {c.curl, "gutter=1,60"}));
        const Rendered flat = RenderBook(Spread(c.binding, {c.curl}));
        size_t off = 0, darkened = 0;
        for (size_t i = 0; i < flat.pixels.size(); ++i) {
            const double expected = flat.pixels[i] * shaded.shade[i] / 255.0;
            off += std::fabs(shaded.pixels[i] - expected) > 1.5;
            darkened += shaded.shade[i] < 255;
        }
        EXPECT_EQ(off, 0u);
        // The factor at the fold and an inch away: 1 - 60 / 230, then 1; the background is never shaded.
        const bool v = c.binding[0] == 'v';
        const std::vector<double> line = JsonNumbers(shaded.truth, "line");
        ASSERT_EQ(line.size(), 4u);
        const auto fold = uint32_t(std::lround(v ? line[0] : line[1]));
        EXPECT_EQ(fold, v ? 275u : 375u);
        const uint32_t middle = v ? shaded.height / 2 : shaded.width / 2;
        auto at = [&](uint32_t across, uint32_t along) {
            return v ? size_t(along) * shaded.width + across : size_t(across) * shaded.width + along;
        };
        EXPECT_NEAR(shaded.shade[at(fold, middle)], 255 * (1 - 60.0 / 230), 2);
        EXPECT_NEAR(shaded.shade[at(fold - 1, middle)], 255 * (1 - 60.0 / 230), 2);
        EXPECT_EQ(shaded.shade[at(fold + 101, middle)], 255);
        EXPECT_EQ(shaded.shade[at(fold - 101, middle)], 255);
        EXPECT_EQ(shaded.shade[0], 255);
        EXPECT_GT(darkened, size_t(150 * (v ? 350 : 250)));  // most of the inch either side
    }
}

// The lowest ink row within 0.15 in above to 2 px below each baseline point, against the point, as a median.
double BaselineOffset(const Rendered& r, const std::vector<double>& points, double dpi) {
    std::vector<double> offsets;
    for (size_t p = 0; p + 1 < points.size(); p += 2) {
        const double x = points[p], y = points[p + 1];
        double lowest = -1;
        for (auto row = int64_t(std::floor(y - 0.15 * dpi)); row <= int64_t(y) + 2; ++row) {
            for (int64_t col = int64_t(x) - 2; col <= int64_t(x) + 2; ++col) {
                if (row < 0 || col < 0 || row >= int64_t(r.height) || col >= int64_t(r.width)) continue;
                if (r.ink[size_t(row) * r.width + size_t(col)] > 127)
                    lowest = std::max(lowest, double(row) + 1);
            }
        }
        if (lowest >= 0) offsets.push_back(lowest - y);
    }
    if (offsets.size() < 5) return 1e9;
    std::nth_element(offsets.begin(), offsets.begin() + long(offsets.size() / 2), offsets.end());
    return offsets[offsets.size() / 2];
}

TEST(SynthBook, BindingLineAndBaselinesWhereThePixelsShowThem) {
    for (const double lift : {0.0, 0.4}) {
        SCOPED_TRACE(lift);
        const bool curled = lift > 0;
        const std::string curl = "curl=" + std::to_string(lift) + ",1";
        const Rendered r = RenderBook(Spread("v", {curl.c_str()}));
        const std::vector<double> line = JsonNumbers(r.truth, "line");
        ASSERT_EQ(line.size(), 4u);
        // Flat: the spread's top and foot; curled, further out by the lift over 10 in.
        const double scale = 1 + lift / 10, mid = (25 + 375) / 2.0;
        EXPECT_NEAR(line[1], mid - 175 * scale, 1e-3);
        EXPECT_NEAR(line[3], mid + 175 * scale, 1e-3);
        // The column beside the fold turns from background to paper at the line's ends.
        const auto column = size_t(line[0]) - 1;
        uint32_t first = r.height, last = 0;
        for (uint32_t y = 0; y < r.height; ++y) {
            if (r.pixels[size_t(y) * r.width + column] < 125) continue;
            first = std::min(first, y);
            last = y;
        }
        EXPECT_NEAR(first, line[1], 1.5);
        EXPECT_NEAR(last + 1, line[3], 1.5);
        // Each baseline under its line's ink; curled lines bow near the fold.
        size_t lines = 0;
        double bow = 0;
        for (size_t at = r.truth.find("\"baseline\":"); at != std::string::npos;
             at = r.truth.find("\"baseline\":", at + 1)) {
            const std::vector<double> points = JsonNumbers(r.truth.substr(at), "baseline");
            ASSERT_GE(points.size(), 4u);
            EXPECT_NEAR(BaselineOffset(r, points, 100), 0, 1.5) << "line " << lines;
            double lo = 1e9, hi = -1e9;
            for (size_t p = 1; p < points.size(); p += 2) {
                lo = std::min(lo, points[p]);
                hi = std::max(hi, points[p]);
            }
            bow = std::max(bow, hi - lo);
            ++lines;
        }
        EXPECT_EQ(lines, 20u);
        if (curled) {
            EXPECT_GT(bow, 3.0);
        } else {
            EXPECT_EQ(bow, 0.0);
        }
    }
}

TEST(SynthBook, PagesMeetAtTheBindingWithTheirAngles) {
    const std::string truth = synth::Page::FromKeywords(Spread("h", {"pageangle=2,-3"}))->TruthJson();
    const size_t second = truth.find("\"size\":", truth.find("\"size\":", truth.find("\"documents\"")) + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_NEAR(synth_test::JsonNumber(truth, "angle", truth.find("\"documents\"")), 2, 1e-9);
    EXPECT_NEAR(synth_test::JsonNumber(truth, "angle", second), -3, 1e-9);
    const std::vector<double> c0 = JsonNumbers(truth.substr(truth.find("\"documents\"")), "centre");
    const std::vector<double> c1 = JsonNumbers(truth.substr(second), "centre");
    ASSERT_EQ(c0.size(), 2u);
    ASSERT_EQ(c1.size(), 2u);
    EXPECT_NEAR(c0[0], c1[0], 1e-6);
    EXPECT_NEAR(c1[1] - c0[1], 350, 1e-6);  // one page height below
    EXPECT_NEAR(JsonNumbers(truth, "page_angles")[1], -3, 1e-9);
}

TEST(SynthBook, ErrorsNameTheKeyword) {
    const struct {
        Keywords keywords;
        const char* name;
    } cases[] = {
        {{"book=x"}, "book"},
        {{"doc=a5", "curl=0.2,1"}, "book"},
        {{"doc=a5", "gutter=1,60"}, "book"},
        {{"book=v"}, "book"},  // no pages
        {{"book=v", "doc=a5", "ydpi=150"}, "book"},
        {{"book=v", "doc=a5,a5,a5"}, "book"},
        {{"curl=1"}, "curl"},
        {{"curl=0.2,0"}, "curl"},
        {{"gutter=0,60"}, "gutter"},
        {{"gutter=1,300"}, "gutter"},
        {{"pageangle=1"}, "pageangle"},
        {{"pageangle=1,50"}, "pageangle"},
    };
    for (const auto& c : cases) synth_test::ExpectRefused(c.keywords, c.name);
}

}  // namespace
