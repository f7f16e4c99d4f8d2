// Background processing: the working image, mask growth, remove-all, the padding colours and the snap, and
// the entry over synthetic papers with ink of known position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "DebugWord.h"
#include "TempDir.h"
#include "TiffRead.h"
#include "colour/BGPBackground.h"
#include "colour/BGPSteps.h"
#include "core/Memory.h"
#include "core/debug.h"

namespace {

// In this mask 0 is the value that grows. Growth reaches the four direct neighbours but not the
// diagonals: the single 0 at (1, 2) becomes a plus of five pixels, and (0, 1) stays 255.
TEST(WorkingImage, MaskDilationGrowsOnePixel) {
    // 5 rows of 4: value 0 only at (1, 2).
    std::vector<uint8_t> mask(5 * 6, 255);
    // Rows are 6 bytes apart while the width is 4, so each row ends in two spare bytes that must
    // stay as they are.
    mask[2 * 6 + 1] = 0;
    ASSERT_EQ(bgpMaskDilation(mask.data(), 4, 5, 6, 0), 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool grown = (x == 1 && y >= 1 && y <= 3) || (y == 2 && x <= 2);
            EXPECT_EQ(mask[size_t(y) * 6 + x], grown ? 0 : 255) << x << "," << y;
        }
    EXPECT_EQ(mask[5], 255);  // bytes past the width untouched
    // Refused with -2: a height of two rows, a stride of 3 below the width of 4, and a null mask.
    EXPECT_EQ(bgpMaskDilation(mask.data(), 4, 2, 6, 0), -2);
    EXPECT_EQ(bgpMaskDilation(mask.data(), 4, 5, 3, 0), -2);
    EXPECT_EQ(bgpMaskDilation(nullptr, 4, 5, 6, 0), -2);
}

// The expected value is computed again here, pixel by pixel, so the scaler's rounding is pinned
// exactly. The averaged cases take 3 x 3 samples, 2 pixels apart at 600 dpi and 1 apart at 200
// dpi.
TEST(WorkingImage, ScaleMeansOrNearest) {
    // A 600 dpi gray ramp: value = 3 * column + row (mod 256) on a 64 x 64 page.
    const int w = 64, h = 64;
    std::vector<uint8_t> page(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) page[size_t(y) * w + x] = static_cast<uint8_t>((3 * x + y) & 0xFF);
    // Samples beyond the border repeat the edge pixel. At 600 dpi the mean for output (0, 0) uses
    // columns and rows 0, 0 and 2: the nine values add up to 24, and 24 / 9 truncates to 2.
    auto at = [&](int x, int y) {
        return int{page[size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)]};
    };
    const struct {
        int res, k;
        bool nearest;
    } cases[] = {{600, 2, false}, {200, 1, false}, {600, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.res);
        const int dw = w * 150 / c.res, dh = h * 150 / c.res;
        std::vector<uint8_t> out(size_t(dw) * dh, 7);
        ASSERT_EQ(bgpScaleRGB(page.data(), out.data(), 8, 1, 0, w, h, w, c.res, c.res, 1, 0, dw, dh, dw, 150,
                              c.nearest ? 1 : 0),
                  1);
        // Source positions move in units of 1/4096 pixel and start at 2048, half a pixel. For 200
        // dpi the step is 200 * 4096 / 150 = 5461, so output columns 0, 1, 2, 3 read source
        // columns 0, 1, 3, 4.
        const int step = c.res * 4096 / 150;
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                const int sx = std::min((2048 + x * step) >> 12, w - 1),
                          sy = std::min((2048 + y * step) >> 12, h - 1);
                int want = at(sx, sy);
                if (!c.nearest) {
                    int sum = 0;
                    for (int dy : {-c.k, 0, c.k})
                        for (int dx : {-c.k, 0, c.k}) sum += at(sx + dx, sy + dy);
                    want = sum / 9;
                }
                ASSERT_EQ(out[size_t(y) * dw + x], want) << x << "," << y;
            }
    }
    // Colour in BGR order to R, G, B.
    const uint8_t bgr[3 * 4] = {10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30};
    uint8_t rgb[3] = {};
    ASSERT_EQ(bgpScaleRGB(bgr, rgb, 8, 3, 3, 2, 2, 6, 300, 300, 3, 1, 1, 1, 3, 150, 1), 1);
    EXPECT_EQ(rgb[0], 30);
    EXPECT_EQ(rgb[2], 10);
    EXPECT_EQ(bgpScaleRGB(bgr, rgb, 8, 3, 3, 2, 2, 6, 300, 300, 3, 1, 1, 1, 3, 49, 1), -2);
}

// Page and mask share one size and resolution, so mask pixel (x, y) decides page pixel (x, y): 255
// takes the padding colour, 0 the source colour. The pixel at (2, 1) is number 6 and keeps bytes
// 24, 25 and 26.
TEST(WorkingImage, RemoveAllKeepsContentAndTheFourthByteOfRowZero) {
    const int w = 4, h = 3;
    std::vector<uint8_t> src(size_t(w) * h * 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i);
    // The source's fourth bytes are 3, 7, 11 and so on, none of them 0, so a zeroed destination
    // shows whether that byte was copied.
    std::vector<uint8_t> dst(src.size(), 0);
    std::vector<uint8_t> mask(size_t(w) * h, 255);
    mask[1 * w + 2] = 0;  // content at (2, 1)
    const int32_t pad[3] = {200, 210, 220};
    const BGPPage page{4, 2, w, h, w * 4, 100, 100};
    const BGPGrid grid{mask.data(), 1, w, h, w, 100};
    ASSERT_EQ(bgpRemoveAllRegion(pad, 8, src.data(), dst.data(), page, w * 4, grid), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* d = &dst[(size_t(y) * w + x) * 4];
            const uint8_t* s = &src[(size_t(y) * w + x) * 4];
            if (x == 2 && y == 1) {
                EXPECT_EQ(std::vector<uint8_t>(d, d + 3), std::vector<uint8_t>(s, s + 3));
            } else {
                EXPECT_EQ(d[0], 200);
                EXPECT_EQ(d[1], 210);
                EXPECT_EQ(d[2], 220);
            }
            EXPECT_EQ(d[3], 0) << "fourth byte as in row 0 (zero in dst)";
        }
    EXPECT_EQ(bgpRemoveAllRegion(nullptr, 8, src.data(), dst.data(), page, w * 4, grid), -2);
}

// Builds one table entry for a neutral colour: `L` is both its lightness and its three RGB values,
// and the two chroma values sit at 128. Fields not set here stay 0 from the memset.
BGP_COLORINFO Slot(int index, int group, int ratio, int L, int lo, int hi, int type = 2) {
    BGP_COLORINFO c;
    std::memset(&c, 0, sizeof(c));
    c.lValid = 1, c.lIndex = index, c.lColorIndex = group, c.lRegionSizeRatio = ratio, c.lFeatureType = type;
    c.lLCC[0] = L, c.lLCC[1] = c.lLCC[2] = 128;
    c.lLCCRangeL[0] = lo, c.lLCCRangeH[0] = hi;
    c.lLCCRangeL[1] = c.lLCCRangeL[2] = 122;
    c.lLCCRangeH[1] = c.lLCCRangeH[2] = 135;
    c.lC1C2Ratio = 100;
    for (int i = 0; i < 3; ++i) c.lRGB[i] = L;
    return c;
}

// Slots start at index 1 and t[0] stays empty. The function edits the table, count, step and label
// plane in place, so each block below starts from new copies.
TEST(PaddingColour, DropsDarkChoosesTheDominantGroupAndAdjustsTheStep) {
    const int32_t fill[3] = {255, 254, 253};
    // Limits and changes pair up by position: a group of 95 % passes the first limit, 90, and
    // takes the first change, -4.
    const int32_t limits[3] = {90, 80, 0}, changes[3] = {-4, -2, 0};
    // Label plane 4 x 1 with labels 1..4.
    std::vector<uint8_t> label = {1, 2, 3, 4};
    {
        SCOPED_TRACE("mode 1: two groups of 70 and 20, two dark colours without light partners");
        BGP_COLORINFO t[17] = {};
        t[1] = Slot(1, 1, 70, 230, 220, 240);
        t[2] = Slot(2, 2, 20, 200, 190, 210);
        t[3] = Slot(3, 3, 4, 40, 30, 50);
        t[4] = Slot(4, 3, 3, 50, 40, 60);
        int32_t count = 4, step = 10;
        std::vector<uint8_t> l = label;
        ASSERT_EQ(
            bgpSetPaddingColor(1, 0, 1, 1, 0, fill, &count, t, &step, l.data(), 4, 1, 4, 1, limits, changes),
            1);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(t[1].lIndex, 1);
        EXPECT_EQ(t[1].lColorIndex, 1);
        EXPECT_EQ(t[1].lRGB[0], 255);
        EXPECT_EQ(t[1].lRGB[2], 253);
        // Labels of dropped colours become 255. That includes label 2, whose colour is light but
        // whose group holds 20 % against 70 %.
        EXPECT_EQ(l, (std::vector<uint8_t>{1, 255, 255, 255}));
        EXPECT_EQ(step, 10);  // two groups left after the drop: no adjustment
    }
    {
        SCOPED_TRACE("mode 0: one group of 95 %, lightened, step lowered by 4");
        BGP_COLORINFO t[17] = {};
        t[1] = Slot(1, 1, 95, 200, 190, 210);
        t[1].lRGB[0] = 200, t[1].lRGB[1] = 250, t[1].lRGB[2] = 100;
        int32_t count = 1, step = 10;
        std::vector<uint8_t> l = label;
        ASSERT_EQ(
            bgpSetPaddingColor(0, 0, 1, 1, 0, fill, &count, t, &step, l.data(), 4, 1, 4, 1, limits, changes),
            1);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(step, 6);
        // Each channel grows by a twentieth and stops at 255: 200 becomes 210, 100 becomes 105,
        // and 250 would reach 262.
        EXPECT_EQ(t[1].lRGB[0], 210);
        EXPECT_EQ(t[1].lRGB[1], 255);
        EXPECT_EQ(t[1].lRGB[2], 105);
        EXPECT_EQ(l, label);
    }
    {
        SCOPED_TRACE("mode 1, remove all with the pad flag: every colour takes the dominant group's");
        BGP_COLORINFO t[17] = {};
        t[1] = Slot(1, 1, 30, 230, 220, 240);
        // The larger share is in the second slot, so slot 1 going from 230 to 180 shows that the
        // choice follows the ratio and not the position. A null step is accepted.
        t[2] = Slot(2, 2, 60, 180, 170, 190);
        int32_t count = 2;
        std::vector<uint8_t> l = label;
        ASSERT_EQ(bgpSetPaddingColor(1, 1, 1, 1, 1, fill, &count, t, nullptr, l.data(), 4, 1, 4, 1, limits,
                                     changes),
                  1);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(t[1].lRGB[0], 180);
        EXPECT_EQ(t[2].lRGB[0], 180);
    }
}

// A gray page of one value with one colour slot (L 232, range 225..240) and no content.
struct GraySnap {
    static constexpr int kW = 600, kH = 600;
    std::vector<uint8_t> page = std::vector<uint8_t>(size_t(kW) * kH, 0);
    std::vector<uint8_t> mask = std::vector<uint8_t>(size_t(kW) * kH, 255);
    std::vector<uint8_t> label = std::vector<uint8_t>(size_t(100) * 100, 255);
    BGP_COLORINFO table[17] = {};

    // Fills the page with one value, runs the snap with a single colour slot and returns the
    // output pixel at (x, y). `paint` is the colour written to matching pixels; it is separate
    // from the slot's lightness of 232 and its range, which decide the match.
    int Snap(int value, int x, int y, int count = 1, bool smoothing = false, int paint = 250) {
        std::fill(page.begin(), page.end(), static_cast<uint8_t>(value));
        table[1] = Slot(1, 1, 90, 232, 225, 240);
        table[1].lRGB[0] = table[1].lRGB[1] = table[1].lRGB[2] = paint;
        // The output starts as a copy of the page, so a pixel the snap leaves alone reads back as
        // `value`.
        std::vector<uint8_t> out = page;
        const BGPPage p{1, 0, kW, kH, kW, 300, 300};
        const BGPGrid work{page.data(), 1, kW, kH, kW, 300};
        const BGPGrid m{mask.data(), 1, kW, kH, kW, 300};
        const BGPGrid l{label.data(), 1, 100, 100, 100, 50};
        // The triple starting with 16 is the inner tolerance and the one starting with 24 the
        // tolerance near the border. The expected values below rest on these two numbers.
        BGPSnapSettings s{0.8f, 6, 2, 10, {16, 4, 4}, {24, 4, 4}, 64, 6, smoothing};
        EXPECT_EQ(bgpColorSnap(count, table, page.data(), out.data(), p, kW, work, m, l, s), 1);
        return out[size_t(y) * kW + x];
    }
};

// The accepted lightness starts at 225 - 16 = 209 in the body and at 225 - 24 = 201 near the
// border. The value 205 lies between them, so it is painted at x = 150 and kept at x = 300.
TEST(ColourSnap, GrayInnerAndEdgeTolerances) {
    GraySnap g;
    const struct {
        int value, x, y, count, want;
    } cases[] = {{230, 300, 300, 1, 250},  // body: inside 225 - 16 .. 240 + 16
                 {200, 300, 300, 1, 200},  // 200 < 225 - 16
                 {205, 150, 300, 1, 250},  // half an inch from the border: 225 - 24
                 {205, 300, 300, 1, 205},
                 {230, 300, 300, 0, 230}};  // no colours: unchanged
    for (const auto& c : cases)
        EXPECT_EQ(g.Snap(c.value, c.x, c.y, c.count), c.want) << c.value << " at " << c.x;
}

// Smoothing repaints nothing: a colour (lightness 232, range 225 to 240) painted more than three inner
// tolerances (48) from itself paints nothing.
TEST(ColourSnap, SmoothingStaysNearTheColour) {
    GraySnap g;
    const struct {
        int value, paint, want;
    } cases[] = {{230, 243, 243},   // within 16 of 232, painted 5 % lighter
                 {212, 243, 243},   // inside the range less 16 (209)
                 {205, 243, 205},   // below it
                 {245, 243, 243},   // 13 above 232
                 {230, 190, 190},   // painted 42 below its own: a shade evened out
                 {230, 180, 230}};  // painted 52 below its own
    for (const auto& c : cases)
        EXPECT_EQ(g.Snap(c.value, 300, 300, 1, true, c.paint), c.want) << c.value << " " << c.paint;
}

// A synthetic colour or gray page at 300 dpi: noisy paper, black text strokes, a photo block and a logo.
struct Sheet {
    int w, h, ch;
    std::vector<uint8_t> data;
    std::vector<uint8_t> ink;  // 1 on content pixels

    // The paper is laid down first and text, photo and logo are drawn over it, so ink pixels carry
    // exact values without noise. Noise is drawn separately for three channels, and a gray sheet
    // averages them, which weakens it.
    Sheet(int width, int height, int channels, const int paper[3], int noise, bool shaded = false,
          uint32_t seed = 3)
        : w(width),
          h(height),
          ch(channels),
          data(size_t(width) * height * channels),
          ink(size_t(width) * height, 0) {
        // The fixed seed makes sheets with the same arguments equal. The engine's sequence is set
        // by the C++ standard but the distribution's is not, so compare results with the sheet and
        // not with stored pixel values.
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> n(-noise, noise);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // A shaded sheet darkens from left to right: at width 900 the offset runs from 0
                // to -12 * 899 / 900, which truncates to -11.
                const int shade = shaded ? -12 * x / w : 0;
                int v[3];
                for (int c = 0; c < 3; ++c) v[c] = paper[c] + shade + n(rng);
                Put(x, y, v);
            }
        // Text: strokes 3 px wide in lines of "words".
        for (int line = 0; line < 8; ++line) {
            const int y0 = 120 + line * 60;
            for (int word = 0; word < 6; ++word) {
                const int x0 = 100 + word * 110;
                for (int y = y0; y < y0 + 30 && y < h - 100; ++y)
                    for (int x = x0; x < x0 + 80 && x < w - 100; ++x)
                        if ((x - x0) % 12 < 3 || (y - y0) < 3 || (y - y0) >= 27) Ink(x, y, 15, 15, 15);
            }
        }
        // A photo block (dark gradient) and a red logo.
        for (int y = h - 300; y < h - 150; ++y)
            for (int x = 100; x < 300; ++x) Ink(x, y, 30 + (x - 100) / 3, 60, 90 - (y - h + 300) / 3);
        // The logo is bright in red alone: its weighted sum 200 + 2 * 30 + 30 = 290 is below 4 *
        // 128 = 512, so at threshold 128 it is content like the text.
        for (int y = h - 300; y < h - 200; ++y)
            for (int x = w - 300; x < w - 200; ++x) Ink(x, y, 200, 30, 30);
    }
    // Clamping matters on light paper, where 250 with a noise of 8 can reach 258. A gray sheet
    // clamps after averaging, a colour sheet clamps each channel.
    void Put(int x, int y, const int v[3]) {
        uint8_t* p = &data[(size_t(y) * w + x) * ch];
        if (ch == 1) {
            p[0] = static_cast<uint8_t>(std::clamp((v[0] + v[1] + v[2]) / 3, 0, 255));
        } else {
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::clamp(v[c], 0, 255));
        }
    }
    // Also marks the pixel as content, which Put alone does not. The tests take the pixels that
    // must stay unchanged from these marks.
    void Ink(int x, int y, int r, int g, int b) {
        const int v[3] = {r, g, b};
        Put(x, y, v);
        ink[size_t(y) * w + x] = 1;
    }
    // Pixels more than `d` pixels from any ink pixel.
    std::vector<uint8_t> Far(int d) const {
        // Starts with every pixel marked and clears a square of 2d + 1 pixels a side around each
        // ink pixel, itself included. With d = 2 that is 5 x 5, so diagonal distance counts like
        // straight distance.
        std::vector<uint8_t> far(ink.size(), 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (ink[size_t(y) * w + x] != 0)
                    for (int dy = -d; dy <= d; ++dy)
                        for (int dx = -d; dx <= d; ++dx) {
                            const int xx = x + dx, yy = y + dy;
                            if (xx >= 0 && yy >= 0 && xx < w && yy < h) far[size_t(yy) * w + xx] = 0;
                        }
        return far;
    }
};

struct Processed {
    long ret = 0, status = 0;
    std::vector<uint8_t> out;
};

// The defaults describe a smoothing run (mode 0) that passes the entry's checks, so a test sets
// just the fields it is about.
struct Options {
    long mode = 0, removeAll = 0, pad = 0, hatchOff = 0, perf = 1;
    uint8_t threshold = 128;
    long region = 100;
    uint8_t fg = 10, bg = 10;
    uint8_t fill[3] = {255, 255, 255};
    long xRes = 300, yRes = 300;
    bool inPlace = false;
};

Processed Process(const Sheet& s, const Options& o) {
    Processed r;
    // If the call hands back no block, `out` still equals the sheet. A test for an unchanged page
    // therefore also has to look at `ret` and `status`.
    r.out = s.data;
    // A null destination makes the entry allocate the result, which is copied out below and
    // released with FreeMemory. In place, source and destination are the buffer of `r.out`, which
    // must not be freed.
    void* dst = o.inPlace ? r.out.data() : nullptr;
    const uint8_t* src = o.inPlace ? r.out.data() : s.data.data();
    // 77 is none of the codes the tests expect, so a status left unwritten would show.
    r.status = 77;
    r.ret = bgpBackgroundProcess(src, &dst, 8 * s.ch, s.ch == 1 ? 0 : 1, s.w, s.h, long{s.w} * s.ch, o.xRes,
                                 o.yRes, 0, o.mode, o.removeAll, o.pad, o.hatchOff, o.perf, o.threshold,
                                 o.region, o.fg, o.bg, o.fill[0], o.fill[1], o.fill[2], &r.status);
    if (!o.inPlace && dst != nullptr) {
        std::memcpy(r.out.data(), dst, r.out.size());
        FreeMemory(dst);
    }
    return r;
}

// Standard deviation of the luminance over the pixels marked in `where`.
double Deviation(const Sheet& s, const std::vector<uint8_t>& page, const std::vector<uint8_t>& where) {
    // Each pixel counts as the plain mean of its channels. At least one pixel must be marked,
    // because the sums are divided by the count.
    double sum = 0, sq = 0;
    long n = 0;
    for (size_t i = 0; i < where.size(); ++i) {
        if (where[i] == 0) continue;
        double v = 0;
        for (int c = 0; c < s.ch; ++c) v += page[i * s.ch + c];
        v /= s.ch;
        sum += v, sq += v * v, ++n;
    }
    const double mean = sum / n;
    // On an even page rounding can push the difference slightly below zero, and its square root
    // would be NaN.
    return std::sqrt(std::max(0.0, sq / n - mean * mean));
}

TEST(BackgroundProcess, EntryChecks) {
    const int paper[3] = {240, 235, 200};
    // At 300 dpi 320 pixels are more than an inch, so the page does not take the early return of
    // the 299-pixel page below.
    const Sheet s(320, 320, 3, paper, 3);
    const struct {
        const char* name;
        void (*set)(Options&);
        long ret, status;
    } cases[] = {{"remove-all 3", [](Options& o) { o.removeAll = 3; }, -4003, -1007},
                 {"remove-all 3 in mode 1", [](Options& o) { o.mode = 1, o.removeAll = 3; }, -4003, -1007},
                 {"region 49 in mode 0: the core refuses", [](Options& o) { o.region = 49; }, -4003, -1007},
                 {"region 49 in mode 1", [](Options& o) { o.mode = 1, o.region = 49; }, -4003, -1007},
                 {"mode 2", [](Options& o) { o.mode = 2; }, -4003, -1007},
                 {"performance 3", [](Options& o) { o.perf = 3; }, -4003, -1007},
                 {"background sensitivity 21", [](Options& o) { o.bg = 21; }, -4003, -1007},
                 {"foreground sensitivity 21", [](Options& o) { o.fg = 21; }, -4003, -1007}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options o;
        c.set(o);
        const Processed r = Process(s, o);
        EXPECT_EQ(r.ret, c.ret);
        EXPECT_EQ(r.status, c.status);
    }
    long status = 0;
    void* dst = nullptr;
    // The direct calls each break one argument of a valid call: a null source, 16 bits for colour,
    // a stride of 959 where 320 * 3 = 960 is needed, channel order 6, and a null status.
    EXPECT_EQ(bgpBackgroundProcess(nullptr, &dst, 24, 1, 320, 320, 960, 300, 300, 0, 0, 0, 0, 0, 1, 128, 100,
                                   10, 10, 255, 255, 255, &status),
              -4003);
    EXPECT_EQ(status, -1013);
    EXPECT_EQ(bgpBackgroundProcess(s.data.data(), &dst, 16, 1, 320, 320, 960, 300, 300, 0, 0, 0, 0, 0, 1, 128,
                                   100, 10, 10, 255, 255, 255, &status),
              -4002);
    EXPECT_EQ(status, -1006);
    EXPECT_EQ(bgpBackgroundProcess(s.data.data(), &dst, 24, 1, 320, 320, 959, 300, 300, 0, 0, 0, 0, 0, 1, 128,
                                   100, 10, 10, 255, 255, 255, &status),
              -4003);
    EXPECT_EQ(status, -1007);
    EXPECT_EQ(bgpBackgroundProcess(s.data.data(), &dst, 24, 6, 320, 320, 960, 300, 300, 0, 0, 0, 0, 0, 1, 128,
                                   100, 10, 10, 255, 255, 255, &status),
              -4002);
    EXPECT_EQ(dst, nullptr);  // the block it allocated is released
    EXPECT_EQ(bgpBackgroundProcess(s.data.data(), &dst, 24, 1, 320, 320, 960, 300, 300, 0, 0, 0, 0, 0, 1, 128,
                                   100, 10, 10, 255, 255, 255, nullptr),
              -4003);
    // In place on a page too large for its working copy: no memory, before the page is read.
    std::vector<uint8_t> small(16, 200);
    // The buffer has 16 bytes while the call claims 65535 * 3 * 65535, about 12.9 billion, so
    // reading the page before the allocation fails would run past it.
    void* same = small.data();
    EXPECT_EQ(bgpBackgroundProcess(small.data(), &same, 24, 1, 65535, 65535, 65535 * 3, 300, 300, 0, 0, 0, 0,
                                   0, 1, 128, 100, 10, 10, 255, 255, 255, &status),
              -4001);
    EXPECT_EQ(status, -1012);
    // On failure the pointer stays as it was: an in-place buffer belongs to the caller.
    EXPECT_EQ(same, static_cast<void*>(small.data()));
}

TEST(BackgroundProcess, PagesThatComeBackUnchanged) {
    const int paper[3] = {240, 235, 200};
    {
        SCOPED_TRACE("299 pixels wide at 300 dpi");
        // 299 pixels at 300 dpi are just short of an inch. The call still returns 0, and the -1024
        // in the status tells the caller that the page was not processed.
        const Sheet s(299, 400, 3, paper, 3);
        const Processed r = Process(s, Options{});
        EXPECT_EQ(r.ret, 0);
        EXPECT_EQ(r.status, -1024);
        EXPECT_EQ(r.out, s.data);
    }
    {
        SCOPED_TRACE("no colour: paper all content at a threshold above the paper");
        const Sheet s(400, 400, 3, paper, 3);
        Options o;
        // The paper's luminance is about (240 + 2 * 235 + 200) / 4 = 227, below 255, so the whole
        // page counts as content and no background is left to take a colour from.
        o.threshold = 255;
        const Processed r = Process(s, o);
        EXPECT_EQ(r.ret, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, s.data);
    }
}

TEST(BackgroundProcess, InPlaceModesAndResolutions) {
    const int paper[3] = {245, 235, 190};
    const Sheet s(700, 900, 3, paper, 6);
    Options smooth;
    const Processed apart = Process(s, smooth);
    ASSERT_EQ(apart.ret, 0);
    ASSERT_EQ(apart.status, 0);
    // Guards the comparisons that follow: if smoothing changed nothing, equal outputs would prove
    // nothing.
    EXPECT_NE(apart.out, s.data);
    Options inPlace = smooth;
    inPlace.inPlace = true;
    EXPECT_EQ(Process(s, inPlace).out, apart.out);
    Options removeAllIgnored = smooth;
    removeAllIgnored.removeAll = 1;
    EXPECT_EQ(Process(s, removeAllIgnored).out, apart.out);
    // Resolution 0 is 200 dpi.
    Options at200 = smooth, atZero = smooth;
    at200.xRes = at200.yRes = 200;
    atZero.xRes = atZero.yRes = 0;
    const Processed r200 = Process(s, at200);
    ASSERT_EQ(r200.ret, 0);
    EXPECT_EQ(Process(s, atZero).out, r200.out);
}

TEST(BackgroundProcess, RemoveAllLeavesContentAndItsFourNeighbours) {
    const int paper[3] = {235, 240, 250};
    const Sheet s(600, 700, 3, paper, 4);
    Options o;
    o.mode = 1, o.removeAll = 2;
    o.fill[0] = 250, o.fill[1] = 251, o.fill[2] = 252;
    const Processed r = Process(s, o);
    ASSERT_EQ(r.ret, 0);
    ASSERT_EQ(r.status, 0);
    // Content at the fixed threshold 128 on the luminance (R + 2G + B) / 4.
    auto dark = [&](int x, int y) {
        // Comparing the undivided sum with 4 * 128 = 512 avoids rounding. Text gives 60 and the
        // paper about 965.
        const uint8_t* p = &s.data[(size_t(y) * s.w + x) * 3];
        return p[0] + 2 * p[1] + p[2] < 4 * 128;
    };
    long kept = 0, filled = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const bool near = dark(x, y) || (x > 0 && dark(x - 1, y)) || (x + 1 < s.w && dark(x + 1, y)) ||
                              (y > 0 && dark(x, y - 1)) || (y + 1 < s.h && dark(x, y + 1));
            const size_t i = (size_t(y) * s.w + x) * 3;
            if (near) {
                ASSERT_TRUE(std::equal(&r.out[i], &r.out[i] + 3, &s.data[i])) << x << "," << y;
                ++kept;
            } else {
                ASSERT_EQ(r.out[i], 250) << x << "," << y;
                ASSERT_EQ(r.out[i + 2], 252);
                ++filled;
            }
        }
    // Makes sure that both branches above ran on a large number of pixels.
    EXPECT_GT(kept, 1000);
    EXPECT_GT(filled, 100000);
}

TEST(BackgroundProcess, SmoothingAndRemovalOnPapers) {
    const int yellow[3] = {250, 242, 195}, blue[3] = {215, 228, 250}, gray[3] = {228, 228, 228};
    const struct {
        const char* name;
        const int* paper;
        int channels;
        bool shaded;
    } papers[] = {{"light yellow", yellow, 3, false},
                  {"light blue", blue, 3, false},
                  {"shaded", gray, 3, true},
                  {"gray yellow", yellow, 1, false}};
    for (const auto& p : papers) {
        SCOPED_TRACE(p.name);
        const Sheet s(900, 1100, p.channels, p.paper, 8, p.shaded);
        // Pixels within 2 of ink are left out, because content keeps its direct neighbours, as the
        // remove-all test shows, and they would distort the measure of the paper.
        const std::vector<uint8_t> far = s.Far(2);
        const double before = Deviation(s, s.data, far);
        for (const uint8_t bg : {4, 10, 20}) {
            Options o;
            o.bg = bg;
            const Processed r = Process(s, o);
            ASSERT_EQ(r.ret, 0);
            const double after = Deviation(s, r.out, far);
            // The deviation has to fall to a fifth or less. On the shaded sheet `before` also
            // holds the slope across the page, so smoothing must even that out too.
            EXPECT_LE(after * 5, before) << "sensitivity " << int{bg} << ": " << before << " -> " << after;
            for (size_t i = 0; i < s.ink.size(); ++i) {
                if (s.ink[i] != 0) {
                    ASSERT_TRUE(std::equal(&r.out[i * s.ch], &r.out[i * s.ch] + s.ch, &s.data[i * s.ch]))
                        << i;
                }
            }
        }
        Options white;
        // Removal with the default white fill. A pixel counts when each of its channels is 255,
        // and one far pixel in a hundred may miss.
        white.mode = 1, white.removeAll = 1, white.bg = 20;
        const Processed r = Process(s, white);
        ASSERT_EQ(r.ret, 0);
        long far255 = 0, farAll = 0;
        for (size_t i = 0; i < far.size(); ++i) {
            if (far[i] == 0) continue;
            ++farAll;
            bool all = true;
            for (int c = 0; c < s.ch; ++c) all = all && r.out[i * s.ch + c] == 255;
            far255 += all ? 1 : 0;
        }
        EXPECT_GE(far255 * 100, farAll * 99) << far255 << " of " << farAll;
    }
}

TEST(BackgroundProcess, DebugRunDumpsTheForegroundMask) {
    const int paper[3] = {245, 235, 190};
    const Sheet s(700, 900, 3, paper, 4);
    TempDir dir;
    {
        // The inner block ends the debug word's scope before the dump is read.
        ScopedDebugWord word(kDebugImageDump | 5, dir.path().c_str());
        const Processed r = Process(s, Options{});
        ASSERT_EQ(r.ret, 0);
    }
    const std::string path = (dir.path() / "LMBGP_A_ForeROI.tif").string();
    std::string report;
    ASSERT_TRUE(TiffinfoAccepts(path, &report)) << report;
    const TiffImage mask = ReadTiff(path);
    ASSERT_TRUE(mask.ok);
    EXPECT_EQ(mask.width, 700u);
    ASSERT_EQ(mask.height, 900u);
    EXPECT_EQ(mask.bits, 8);
    // Content 0, paper 255: every ink pixel is content.
    long ink = 0, paperWhite = 0, paperAll = 0;
    const std::vector<uint8_t> far = s.Far(3);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const size_t i = size_t(y) * s.w + x;
            if (s.ink[i] != 0) {
                ASSERT_EQ(mask.rows[y][x], 0) << x << "," << y;
                ++ink;
            } else if (far[i] != 0) {
                ++paperAll;
                paperWhite += mask.rows[y][x] == 255 ? 1 : 0;
            }
        }
    EXPECT_GT(ink, 1000);
    // Ink must be marked without exception, while one paper pixel in twenty may be taken for
    // content. Pixels within 3 of ink are in neither count.
    EXPECT_GE(paperWhite * 100, paperAll * 95);
}

}  // namespace
