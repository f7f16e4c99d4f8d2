// Automatic colour drop-out: the projection drop, the colour choice, the worker and AdvColorDrop2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "colour/AcdInternal.h"
#include "colour/AutoColorDropout.h"
#include "core/ImageUtil.h"
#include "core/Memory.h"
#include "include/Lumetra.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
};
constexpr Rgb kRed{255, 29, 19};
constexpr Rgb kInk{20, 20, 20};

// A colour page with the pixel kinds it was drawn with: 0 paper, 1 form, 2 ink.
struct Form {
    int w, h;
    uint8_t mode = LM_MODE_RGB;
    // Stays at three bytes a pixel whatever layout a test asks for; Bytes makes the 32-bit forms
    // from it, so expected values can be read here directly.
    std::vector<uint8_t> rgb;  // three bytes a pixel
    std::vector<uint8_t> kind;
    // Every pixel starts as paper of kind 0, so a test that draws nothing has a plain sheet.
    Form(int width, int height, Rgb paper)
        : w(width), h(height), rgb(size_t(width) * height * 3), kind(size_t(width) * height) {
        for (int i = 0; i < w * h; ++i) Put(i, paper, 0);
    }
    // Writes colour and kind together so that the two can't drift apart. It doesn't check i, which
    // must be below w * h; Rect clips before it calls this.
    void Put(int i, Rgb c, uint8_t k) {
        rgb[size_t(i) * 3] = c.r, rgb[size_t(i) * 3 + 1] = c.g, rgb[size_t(i) * 3 + 2] = c.b;
        kind[size_t(i)] = k;
    }
    // x1 and y1 are excluded and the rectangle is cut to the page, so a 2-pixel rule that starts
    // on the last row draws one row. A later rectangle replaces both the colour and the kind of an
    // earlier one.
    void Rect(int x0, int y0, int x1, int y1, Rgb c, uint8_t k) {
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x) Put(y * w + x, c, k);
    }
    // A grid of 2-pixel rules in `c`, a tint of it in every fourth row of cells, and blocks of ink, on a
    // paper with a little noise.
    static Form Drawn(int w, int h, Rgb paper, Rgb c, Rgb ink) {
        Form f(w, h, paper);
        // The seed comes from the size alone, so a page of a given size has the same noise on each
        // run and a failure can be repeated.
        std::mt19937 rng(uint32_t(w * 7919 + h));
        std::uniform_int_distribution<int> noise(-3, 3);
        // The noise goes on before any shape is drawn, so tint, rules and ink keep their exact
        // colours. The clamp keeps a paper of 255 from wrapping to a dark value.
        for (uint8_t& v : f.rgb) v = uint8_t(std::clamp(v + noise(rng), 0, 255));
        // A quarter of the way from paper p to form colour q, with the division cut toward zero.
        // Paper 245 and red (255, 29, 19) give (247, 191, 189).
        const auto tint = [&](uint8_t p, uint8_t q) { return uint8_t(p + (q - p) / 4); };
        const Rgb light{tint(paper.r, c.r), tint(paper.g, c.g), tint(paper.b, c.b)};
        // Only whole 40-pixel rows of cells are tinted, the second, sixth and so on. A page 160
        // high has one band, rows 40 to 79; a page under 80 high has none.
        for (int y = 0; y + 40 <= h; y += 40)
            if ((y / 40) % 4 == 1) f.Rect(0, y, w, y + 40, light, 1);
        // The rules go over the tint and the ink comes last. Ink lies at 12 to 17 down and 10 to
        // 39 across in its cell, clear of the rules at 5 and 6, so no ink pixel touches a rule.
        for (int y = 5; y < h; y += 40) f.Rect(0, y, w, y + 2, c, 1);
        for (int x = 5; x < w; x += 60) f.Rect(x, 0, x + 2, h, c, 1);
        // Blocks that would not fit are left out: a page up to 40 wide or 22 high has no ink at
        // all, and Judge can't be used on it.
        for (int y = 12; y + 10 < h; y += 40)
            for (int x = 10; x + 30 < w; x += 60) f.Rect(x, y, x + 30, y + 6, ink, 2);
        return f;
    }
    // The page in 24 bits or in one of the 32-bit layouts.
    std::vector<uint8_t> Bytes(uint8_t layout) const {
        if (layout == LM_MODE_RGB) return rgb;
        // The fourth byte is 0x5A rather than 0 or 255, so a worker that reads it as colour gives
        // a page that differs from the 24-bit one.
        std::vector<uint8_t> out(size_t(w) * h * 4, 0x5A);
        const int first = layout == LM_MODE_XRGB ? 1 : 0;
        for (size_t i = 0; i < size_t(w) * h; ++i) std::memcpy(&out[i * 4 + first], &rgb[i * 3], 3);
        return out;
    }
    // A block for a page without row padding. The samples stay at 3 for the 32-bit layouts as
    // well, while bits and row length follow the layout. The drop thresholds of both outputs are
    // set, so one block serves gray and black and white.
    NIDATA Block(uint16_t outMode, uint8_t layout = LM_MODE_RGB) const {
        NIDATA ni{};
        ni.InImage.ScanMode = layout;
        ni.InImage.BitsPerPixel = layout == LM_MODE_RGB ? 24 : 32;
        ni.InImage.SamplePerPixel = 3;
        ni.InImage.Pixel = uint32_t(w);
        ni.InImage.Line = uint32_t(h);
        ni.InImage.BytesPerLine = uint32_t(w) * (layout == LM_MODE_RGB ? 3 : 4);
        ni.InImage.XRes = ni.InImage.YRes = 300;
        ni.OutImage.OutMode = outMode;
        ni.OutImage.Gray.DropThreshold = 10;
        ni.OutImage.BW.DropThreshold = 10;
        ni.OutImage.BW.BackgroundColor = 255;
        ni.OutImage.BW.DyThreshold = 20;
        return ni;
    }
};

// Value of pixel i of a gray page, or of a 1-bit page (a set bit is white) of rows of w >> 3 bytes.
int Value(const std::vector<uint8_t>& out, bool bw, int w, int i) {
    if (!bw) return out[size_t(i)];
    const int x = i % w, y = i / w;
    // Columns past the last whole byte have no bit in the page: at width 645 a row has 80 bytes,
    // so columns 640 to 644 give -1, which Judge skips.
    if (x >= (w >> 3) * 8) return -1;
    return (out[size_t(y) * (w >> 3) + x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
}

// White is the share of form pixels at 245 or above, dark the share of ink pixels below 128; both
// are best at 1.
struct Shares {
    double white, dark;
};
// Paper pixels aren't judged. The page needs at least one form and one ink pixel within the whole
// bytes, since 0 / 0 gives NaN and then each EXPECT_GE on the share fails.
Shares Judge(const Form& f, const std::vector<uint8_t>& out, bool bw) {
    int form = 0, white = 0, ink = 0, dark = 0;
    for (int i = 0; i < f.w * f.h; ++i) {
        const int v = Value(out, bw, f.w, i);
        if (v < 0) continue;
        if (f.kind[size_t(i)] == 1) ++form, white += v >= 245;
        if (f.kind[size_t(i)] == 2) ++ink, dark += v < 128;
    }
    return {double(white) / form, double(dark) / ink};
}

// The five colours of a family's fixed table with only R, G and B filled in; the other members
// stay zero, as the vector creates them.
std::vector<ACD_COLOR> Table(int family) {
    std::vector<ACD_COLOR> list(5);
    const uint8_t(*t)[3] = AcdFixedTable(family);
    for (int i = 0; i < 5; ++i)
        list[size_t(i)].R = t[i][0], list[size_t(i)].G = t[i][1], list[size_t(i)].B = t[i][2];
    return list;
}

// Takes the colours by value, so a change the worker makes to its list isn't seen by the caller.
// The result goes into `out`, which has to hold w * h bytes also for black and white. The page
// bytes are made in the layout that ni names, so block and data agree.
long Drop(const Form& f, NIDATA& ni, std::vector<ACD_COLOR> colours, Rgb bg, Rgb keep,
          std::vector<uint8_t>& out, const uint8_t* labels = nullptr, int labelValue = 254,
          unsigned level = 0) {
    const std::vector<uint8_t> src = f.Bytes(ni.InImage.ScanMode);
    uint8_t* p = out.data();
    long status = 0;
    return DoDropColor(src.data(), f.w, f.h, 300, 1, labels, labelValue, colours.data(), int(colours.size()),
                       bg.r, bg.g, bg.b, keep.r, keep.g, keep.b, level, &p, nullptr, nullptr, &ni, &status);
}

TEST(DoDropColor, RefusesCountsAndColoursEqualToTheBackground) {
    const Form f(64, 32, {240, 240, 240});
    // No colours and seven colours are refused with an error. One colour equal to the background
    // is a valid request that leaves nothing to drop, and that is told by the result 1.
    struct Case {
        std::vector<ACD_COLOR> colours;
        long result;
    } cases[] = {
        {{}, ERR_NOTSUPPORT},
        {std::vector<ACD_COLOR>(7, ACD_COLOR{255, 0, 0, 0, 0, {}, 0, 0}), ERR_NOTSUPPORT},
        {{ACD_COLOR{240, 240, 240, 0, 0, {}, 0, 0}}, 1},
    };
    for (const Case& c : cases) {
        NIDATA ni = f.Block(2);
        std::vector<uint8_t> out(size_t(f.w) * f.h, 0x77);
        EXPECT_EQ(Drop(f, ni, c.colours, {240, 240, 240}, {0, 0, 0}, out), c.result) << c.colours.size();
        // In all three cases the buffer keeps its fill value, so a caller that gets a result other
        // than 0 here still has its old bytes.
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0x77; }));
    }
}

TEST(DoDropColor, RemovesColoursEqualToTheBackgroundFromTheList) {
    const Rgb bg{245, 245, 245};
    const Form f = Form::Drawn(240, 160, bg, kRed, kInk);
    // The two background colours come first, so the remaining red has to move from the third place
    // to the front of the list.
    std::vector<ACD_COLOR> colours = {
        {245, 245, 245, 0, 0, {}, 0, 0}, {245, 245, 245, 0, 0, {}, 0, 0}, {255, 29, 19, 0, 0, {}, 0, 0}};
    NIDATA ni = f.Block(2);
    std::vector<uint8_t> out(size_t(f.w) * f.h);
    const std::vector<uint8_t> src = f.Bytes(LM_MODE_RGB);
    uint8_t* p = out.data();
    long status = 0;
    // Called directly rather than through Drop, because the test looks at the caller's own array
    // afterwards and Drop would hand over a copy.
    ASSERT_EQ(DoDropColor(src.data(), f.w, f.h, 300, 1, nullptr, 254, colours.data(), 3, 245, 245, 245, 0, 0,
                          0, 0, &p, nullptr, nullptr, &ni, &status),
              0);
    EXPECT_EQ(colours[0].R, 255);
    EXPECT_EQ(colours[0].G, 29);
    EXPECT_EQ(colours[0].B, 19);
    // The block began with 0 here, so the call itself writes the 2.
    EXPECT_EQ(int(ni.OutImage.Gray.Mode), 2);
    const Shares s = Judge(f, out, false);
    EXPECT_GE(s.white, 0.95);
    EXPECT_GE(s.dark, 0.97);
}

// Each family's table drops a form printed in its own colours, in gray and through the dynamic threshold,
// from each pixel layout; a print as dark and as little saturated as a pen (value below 40, saturation
// below 80: green (30, 100, 35)) keeps its rules as writing does (its tints still go).
TEST(DoDropColor, FamilyTablesDropTheirForms) {
    const Rgb bg{245, 243, 240};
    for (int family = kAcdRed; family <= kAcdBlue; ++family) {
        for (int slot = 0; slot < 5; ++slot) {
            // Every table colour goes, also the green (30, 100, 35) as dark as writing.
            const uint8_t* c = AcdFixedTable(family)[slot];
            for (uint16_t outMode : {2, 1}) {
                for (uint8_t layout : {LM_MODE_RGB, LM_MODE_RGBX, LM_MODE_XRGB}) {
                    const Form f = Form::Drawn(320, 240, bg, {c[0], c[1], c[2]}, kInk);
                    NIDATA ni = f.Block(outMode, layout);
                    // The colour to keep depends on the family, so it is asked for rather than
                    // fixed to black as in the tests that use red only.
                    int keep[3];
                    AcdKeepColour(family, keep);
                    // Sized for gray in both modes; a black-and-white page fills only the first 40
                    // x 240 bytes of it.
                    std::vector<uint8_t> out(size_t(f.w) * f.h, 0);
                    ASSERT_EQ(Drop(f, ni, Table(family), bg,
                                   {uint8_t(keep[0]), uint8_t(keep[1]), uint8_t(keep[2])}, out),
                              0);
                    const Shares s = Judge(f, out, outMode == 1);
                    EXPECT_GE(s.white, 0.95) << family << " " << slot << " " << outMode << " " << int(layout);
                    EXPECT_GE(s.dark, 0.97) << family << " " << slot << " " << outMode << " " << int(layout);
                    // After a black-and-white request the input members describe an 8-bit gray
                    // page instead of the colour source. A caller that uses the block again must
                    // set them anew.
                    if (outMode == 1) {
                        EXPECT_EQ(int(ni.OutImage.BW.BytesPerLine), f.w >> 3);
                        EXPECT_EQ(int(ni.InImage.ScanMode), LM_MODE_GRAY);
                        EXPECT_EQ(int(ni.InImage.BitsPerPixel), 8);
                    }
                }
            }
        }
    }
}

TEST(DoDropColor, OutputRules) {
    const Rgb bg{245, 245, 245};
    Form f = Form::Drawn(240, 160, bg, kRed, {60, 60, 200});
    // The wedge runs from 245 down to 6 over the 240 columns, so it never wraps below 0. It gives
    // the darkening below many levels to work on, and as kind 0 it is left out of the form and ink
    // checks.
    for (int x = 0; x < f.w; ++x) {  // a gray wedge between paper and black
        const uint8_t g = uint8_t(245 - x);
        f.Rect(x, 150, x + 1, 160, {g, g, g}, 0);
    }
    // The page without darkening, labels or inversion, against which the label and darkening runs
    // are compared pixel by pixel.
    std::vector<uint8_t> plain(size_t(f.w) * f.h);
    NIDATA ni = f.Block(2);
    ASSERT_EQ(Drop(f, ni, Table(kAcdRed), bg, {0, 0, 0}, plain), 0);

    // Darkening: every value that is neither 255 nor at most 2l + 1 is lowered by 2l + 1.
    for (unsigned level : {1u, 5u, 12u}) {
        std::vector<uint8_t> dark(plain.size());
        NIDATA d = f.Block(2);
        // These runs use threshold 15 where the plain page used 10, and must still match it but
        // for the lowering.
        d.OutImage.Gray.DropThreshold = 15;
        ASSERT_EQ(Drop(f, d, Table(kAcdRed), bg, {0, 0, 0}, dark, nullptr, 254, level), 0);
        // Level 5 gives a step of 11: 100 becomes 89, while 11 and 255 stay as they are. The bound
        // keeps the subtraction from going below 1.
        const unsigned step = 2 * level + 1;
        int lowered = 0;
        for (size_t i = 0; i < plain.size(); ++i) {
            const unsigned want = plain[i] == 255 || plain[i] <= step ? plain[i] : plain[i] - step;
            ASSERT_EQ(dark[i], want) << i;
            lowered += dark[i] != plain[i];
        }
        // Without this the loop would also pass on a page that holds only white and values too
        // small to lower.
        EXPECT_GT(lowered, 0);
    }

    // Protected pixels keep the source G value; the label value 254 protects nothing.
    std::vector<uint8_t> labels(plain.size(), 0);
    // The labels hold only 0 and 9, so the run with 254 has no matching pixel and must give the
    // plain page everywhere.
    for (size_t i = 0; i < labels.size(); i += 7) labels[i] = 9;
    for (int value : {9, 254}) {
        std::vector<uint8_t> out(plain.size());
        NIDATA p = f.Block(2);
        ASSERT_EQ(Drop(f, p, Table(kAcdRed), bg, {0, 0, 0}, out, labels.data(), value), 0);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], labels[i] == value ? f.rgb[i * 3 + 1] : plain[i]) << value << " " << i;
    }

    // Inverted distance: paper and form (distance 0) share one value, ink lies below it; no darkening.
    std::vector<uint8_t> inv(plain.size());
    NIDATA v = f.Block(2);
    v.OutImage.Gray.AdvDrop = 0x20;
    v.OutImage.Gray.DropThreshold = 15;
    ASSERT_EQ(Drop(f, v, Table(kAcdRed), bg, {0, 0, 0}, inv, nullptr, 254, 5), 0);
    // Pixel 0 is bare paper, outside tint, rules and wedge, so inv[0] serves as the paper's value.
    // Form, tint included, may differ from it by 2, and ink must lie more than 20 below. The wedge
    // has the kind of paper but other values, so kind 0 isn't checked.
    for (size_t i = 0; i < inv.size(); ++i) {
        if (f.kind[i] == 1) {
            ASSERT_LE(std::abs(inv[i] - inv[0]), 2) << i;
        } else if (f.kind[i] == 2) {
            ASSERT_LT(inv[i], inv[0] - 20) << i;
        }
    }
}

TEST(DoDropColor, OpenCases) {
    // A sheet of the background colour only comes out white, in gray and in black and white.
    const Rgb bg{230, 230, 230};
    const Form blank(128, 96, bg);
    for (uint16_t outMode : {2, 1}) {
        NIDATA ni = blank.Block(outMode);
        std::vector<uint8_t> out(size_t(blank.w) * blank.h, 0);
        ASSERT_EQ(Drop(blank, ni, Table(kAcdRed), bg, {0, 0, 0}, out), 0);
        // A black-and-white page is shorter than the buffer: 16 x 96 = 1536 bytes out of 12288.
        // The rest still holds the initial 0 and mustn't be looked at.
        const size_t bytes = outMode == 2 ? out.size() : size_t(blank.w >> 3) * blank.h;
        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + long(bytes), [](uint8_t x) { return x == 255; }))
            << outMode;
    }
    // A keep colour equal to the background gives no direction at all: nothing can be dropped.
    const Form f = Form::Drawn(120, 80, bg, kRed, kInk);
    NIDATA ni = f.Block(2);
    std::vector<uint8_t> out(size_t(f.w) * f.h, 0x33);
    // The same result as for a list of background colours: 1, with the buffer left alone.
    EXPECT_EQ(Drop(f, ni, Table(kAcdRed), bg, bg, out), 1);
    EXPECT_EQ(out[0], 0x33);
    // A drop colour on the line from the background through the keep colour is skipped, the others work.
    std::vector<ACD_COLOR> colours = Table(kAcdRed);
    // (115, 115, 115) lies between the paper 245 and the keep colour 0 at the same share in each
    // channel, so it can't be told from fading ink. With the five of the table it makes six
    // colours, a count that is accepted where seven are refused.
    colours.push_back({115, 115, 115, 0, 0, {}, 0, 0});
    ni = f.Block(2);
    ASSERT_EQ(Drop(f, ni, colours, bg, {0, 0, 0}, out), 0);
    const Shares s = Judge(f, out, false);
    EXPECT_GE(s.white, 0.95);
    EXPECT_GE(s.dark, 0.97);
}

// The expected factors follow the shorter side divided by 300: 2480 gives 8, 599 gives 1, and 299
// gives 0, raised to 1. 6299 gives 20, but at 6300, where the quotient is 21, the factor drops to
// 10.
TEST(AutoColorDropout, WorkingFactor) {
    struct Case {
        int w, h, d;
    } cases[] = {{2480, 3508, 8}, {299, 5000, 1},   {1, 1, 1},
                 {600, 599, 1},   {6300, 7000, 10}, {6299, 9000, 20}};
    for (const Case& c : cases) EXPECT_EQ(AcdWorkingFactor(c.w, c.h), c.d) << c.w << "x" << c.h;
}

// The tests pass a null *dst, so on success the worker supplies the buffer and the caller has to
// release it with FreeMemory. The size is returned through w and h, and it is compared with the
// page for requests other than gray. `extra` is the colour list that filter 4 reads.
long Auto(const Form& f, NIDATA& ni, int filter, int speed, const void* extra, uint8_t** dst,
          uint8_t layout = LM_MODE_RGB) {
    const std::vector<uint8_t> src = f.Bytes(layout);
    uint32_t w = 0, h = 0;
    long status = 0;
    const long r =
        AutoColorDropout(src.data(), f.w, f.h, 300, filter, speed, extra, dst, &w, &h, &ni, &status);
    if (r == 0 && ni.OutImage.OutMode != 2) {
        EXPECT_EQ(w, uint32_t(f.w));
        EXPECT_EQ(h, uint32_t(f.h));
    }
    return r;
}

TEST(AutoColorDropout, DropThresholdSetsTheSensitivity) {
    const Rgb bg{245, 245, 245};
    const Form f = Form::Drawn(320, 240, bg, kRed, kInk);
    // Up to 10 the stored dynamic threshold is 30 - t; above that it falls faster, to 11 at 15 and
    // 1 at 20. A request of 25 is treated as 20 and written back as 20.
    struct Case {
        uint8_t t;
        uint8_t dy, stored;
    } cases[] = {{0, 30, 0}, {5, 25, 5}, {10, 20, 10}, {15, 11, 15}, {20, 1, 20}, {25, 1, 20}};
    for (const Case& c : cases) {
        for (uint16_t outMode : {2, 1}) {
            NIDATA ni = f.Block(outMode);
            (outMode == 2 ? ni.OutImage.Gray.DropThreshold : ni.OutImage.BW.DropThreshold) = c.t;
            uint8_t* out = nullptr;
            ASSERT_EQ(Auto(f, ni, 1, 2, nullptr, &out), 0) << int(c.t);
            // Checked for gray output too: the value is worked out from the drop threshold of the
            // requested output, even when no black-and-white page is made.
            EXPECT_EQ(int(ni.OutImage.BW.DyThreshold), c.dy) << int(c.t);
            EXPECT_EQ(int(outMode == 2 ? ni.OutImage.Gray.DropThreshold : ni.OutImage.BW.DropThreshold),
                      c.stored);
            // Block leaves this member at 0, so 128 is the call's own setting.
            EXPECT_EQ(int(ni.OutImage.BW.BWThreshold), 128);
            FreeMemory(out);
        }
    }
}

TEST(AutoColorDropout, RefusedRequests) {
    const Form f = Form::Drawn(64, 48, {245, 245, 245}, kRed, kInk);
    // Six colours of three bytes and the closing 255, 255, 255. This list is refused at six
    // although DoDropColor itself takes that many.
    const uint8_t six[] = {200, 60, 60, 30, 160, 40,  34, 106, 168, 190, 200,
                           25,  10, 80, 10, 100, 100, 0,  255, 255, 255};
    struct Case {
        const char* name;
        int filter;
        uint16_t outMode;
        const void* extra;
        long result;
    } cases[] = {
        {"filter 0", 0, 2, nullptr, ERR_NOTSUPPORT},        {"filter 6", 6, 2, nullptr, ERR_NOTSUPPORT},
        {"out mode 4", 1, 4, nullptr, ERR_NOTSUPPORT},      {"six given colours", 4, 2, six, ERR_BADVALUE},
        {"six given colours, bw", 4, 1, six, ERR_BADVALUE}, {"no colour list", 4, 2, nullptr, ERR_BADVALUE},
    };
    for (const Case& c : cases) {
        NIDATA ni = f.Block(c.outMode);
        uint8_t* out = nullptr;
        // A refusal must leave the output pointer null, so that the caller has nothing to release.
        EXPECT_EQ(Auto(f, ni, c.filter, 2, c.extra, &out), c.result) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
    }
    Form empty = f;
    // Only the width in the copy changes; the pixel bytes stay, so the source pointer is valid and
    // the zero size alone causes the refusal.
    empty.w = 0;
    NIDATA ni = f.Block(2);
    uint8_t* out = nullptr;
    EXPECT_EQ(Auto(empty, ni, 1, 2, nullptr, &out), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(out, nullptr);
}

// Fast and quality roads of the fixed families, on a white and on a tinted paper, gray and black and white.
TEST(AutoColorDropout, FamiliesFastAndQuality) {
    const Rgb papers[] = {{245, 245, 245}, {240, 236, 226}};
    for (int family = kAcdRed; family <= kAcdBlue; ++family) {
        for (int slot : {0, 2}) {
            const uint8_t* c = AcdFixedTable(family)[slot];
            for (const Rgb& paper : papers) {
                const Form f = Form::Drawn(640, 480, paper, {c[0], c[1], c[2]}, kInk);
                // Speed 2 is the fast road and 0 the quality road; both have to reach the same
                // shares.
                for (int speed : {2, 0}) {
                    for (uint16_t outMode : {2, 1}) {
                        NIDATA ni = f.Block(outMode);
                        uint8_t* out = nullptr;
                        // The filter numbers start at 1 with red, so the family's distance from
                        // kAcdRed plus 1 gives the filter.
                        ASSERT_EQ(Auto(f, ni, family - kAcdRed + 1, speed, nullptr, &out), 0);
                        const size_t bytes = outMode == 2 ? size_t(f.w) * f.h : size_t(f.w >> 3) * f.h;
                        // Copied so that the buffer can be released before the checks; the length
                        // is that of the requested output, since the 1-bit page is much shorter.
                        const std::vector<uint8_t> page(out, out + bytes);
                        FreeMemory(out);
                        const Shares s = Judge(f, page, outMode == 1);
                        EXPECT_GE(s.white, 0.95) << family << " " << slot << " " << speed << " " << outMode;
                        EXPECT_GE(s.dark, 0.97) << family << " " << slot << " " << speed << " " << outMode;
                    }
                }
            }
        }
    }
}

TEST(AutoColorDropout, FastRedOnABackgroundOfTheTable) {
    // A reddish paper close to the form's own tint: a quarter of the way to kRed is (233, 126,
    // 112). The tint counts as form, so it must turn white as well as the full red rules.
    const Rgb bg{226, 158, 143};
    const Form f = Form::Drawn(400, 320, bg, kRed, kInk);
    NIDATA ni = f.Block(2);
    uint8_t* out = nullptr;
    ASSERT_EQ(Auto(f, ni, 1, 2, nullptr, &out), 0);
    const std::vector<uint8_t> page(out, out + size_t(f.w) * f.h);
    FreeMemory(out);
    const Shares s = Judge(f, page, false);
    EXPECT_GE(s.white, 0.95);
    EXPECT_GE(s.dark, 0.97);
}

// The luma of the page through the threshold path: 255 above T = max(background) - 20, a ramp below (the
// background as the histogram peaks of a page under 300 pixels a side give it).
std::vector<uint8_t> ThresholdPath(const Form& f) {
    int bg[3];
    GetRGBHistogramPeaks(f.rgb.data(), f.w, f.h, &bg[0], &bg[1], &bg[2]);
    const int T = std::max({bg[0], bg[1], bg[2]}) - 20;
    std::vector<uint8_t> out(size_t(f.w) * f.h);
    for (size_t i = 0; i < out.size(); ++i) {
        const int g = (3 * f.rgb[i * 3] + 6 * f.rgb[i * 3 + 1] + f.rgb[i * 3 + 2]) / 10;
        // With T = 220 the factor is int(1186.9) = 1186. A luma of 100 gives 120 * 1186 >> 10 =
        // 138 and so 255 - 138 = 117, and a luma of 0 gives 1. Testing T <= 0 first also keeps the
        // division from meeting zero.
        out[i] = T <= 0 || g > T ? 255 : uint8_t(255 - (((T - g) * int(255.0 / T * 1024)) >> 10));
    }
    return out;
}

TEST(AutoColorDropout, GivenColours) {
    const Rgb bg{240, 240, 240};
    Form f = Form::Drawn(320, 240, bg, {200, 60, 60}, kInk);
    // Blue rules between the red ones, so one group of colours isn't enough to clear the form.
    // They start at 20, below the ink that ends at row 17.
    for (int y = 20; y < 240; y += 40) f.Rect(0, y, f.w, y + 2, {34, 106, 168}, 1);
    // A list is a run of R, G, B triples closed by 255, 255, 255; there is no separate count, so
    // the closing triple must be present.
    const uint8_t two[] = {200, 60, 60, 34, 106, 168, 255, 255, 255};
    const uint8_t withNeutral[] = {128, 128, 128, 200, 60, 60, 34, 106, 168, 255, 255, 255};
    const uint8_t terminator[] = {255, 255, 255};
    // A near-gray colour isn't usable for dropping. Alone it leaves the list empty, which leads to
    // the same threshold path as a list with only its end mark.
    const uint8_t neutralOnly[] = {120, 120, 125, 255, 255, 255};
    struct Case {
        const char* name;
        const uint8_t* list;
        bool dropped;  // false: the threshold path
    } cases[] = {
        {"two groups", two, true},
        {"a neutral colour with them", withNeutral, true},
        {"the terminator alone", terminator, false},
        {"a neutral colour alone", neutralOnly, false},
    };
    for (const Case& c : cases) {
        for (uint16_t outMode : {2, 1}) {
            NIDATA ni = f.Block(outMode);
            ni.OutImage.Gray.DropThreshold = 15;
            ni.OutImage.BW.DropThreshold = 15;
            uint8_t* out = nullptr;
            ASSERT_EQ(Auto(f, ni, 4, 2, c.list, &out), 0) << c.name;
            // Filter 4 sets both drop thresholds to 10, whichever output is asked for. The dynamic
            // threshold is still the 11 that belongs to 15, so it has to be derived before that
            // reset.
            EXPECT_EQ(int(ni.OutImage.Gray.DropThreshold), 10);
            EXPECT_EQ(int(ni.OutImage.BW.DropThreshold), 10);
            EXPECT_EQ(int(ni.OutImage.BW.DyThreshold), 11) << "the sensitivity keeps the request's value";
            const size_t bytes = outMode == 2 ? size_t(f.w) * f.h : size_t(f.w >> 3) * f.h;
            const std::vector<uint8_t> page(out, out + bytes);
            FreeMemory(out);
            if (c.dropped) {
                const Shares s = Judge(f, page, outMode == 1);
                EXPECT_GE(s.white, 0.95) << c.name << " " << outMode;
                EXPECT_GE(s.dark, 0.97) << c.name << " " << outMode;
            } else if (outMode == 2) {
                // ThresholdPath gives a gray page, so only gray output can be compared byte for
                // byte.
                EXPECT_EQ(page, ThresholdPath(f)) << c.name;
                EXPECT_EQ(int(ni.OutImage.Gray.ColorFilter), 0);
            }
        }
    }
}

// Dark papers.
TEST(AutoColorDropout, ThresholdPathOfDarkBackgrounds) {
    const uint8_t terminator[] = {255, 255, 255};
    // A small T makes the ramp steep: with T = 10 a luma of 5 already comes out at 128. These
    // levels test the factor where its rounding weighs most.
    for (uint8_t level : {20, 30, 60}) {
        const Form f = Form::Drawn(280, 200, {level, level, level}, {uint8_t(level + 40), 0, 0}, {0, 0, 0});
        NIDATA ni = f.Block(2);
        uint8_t* out = nullptr;
        ASSERT_EQ(Auto(f, ni, 4, 2, terminator, &out), 0);
        const std::vector<uint8_t> page(out, out + size_t(f.w) * f.h);
        FreeMemory(out);
        EXPECT_EQ(page, ThresholdPath(f)) << int(level);
    }
}

// Papers at or below level 20: the background is at most 20, so T = max(background) - 20 <= 0 and every
// pixel of the threshold path is white (the black ink too), in gray and in black and white. Levels 0 to 20
// never make a first peak, which leaves 0 on the smaller pages; on the larger ones the paper is a histogram
// spike (more than 20000 pixels of one level) whose level is taken, at 20 giving T = 0.
TEST(AutoColorDropout, ThresholdPathWithoutRoomBelowThePaper) {
    const uint8_t terminator[] = {255, 255, 255};
    struct Case {
        int w, h;
        uint8_t paper, form;
        // `background` is the largest peak the histogram should give. A 160 x 120 page has 19200
        // pixels, too few for a spike of 20000, so its expected value is 0 whatever the paper.
        int filter, background;
    } cases[] = {{160, 120, 12, 20, 4, 0}, {280, 200, 12, 20, 4, 12}, {280, 200, 20, 5, 4, 20},
                 {200, 150, 0, 8, 4, 0},   {160, 120, 20, 5, 4, 0},   {280, 200, 12, 20, 5, 12},
                 {280, 200, 20, 5, 5, 20}, {160, 120, 15, 0, 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " paper " + std::to_string(c.paper) +
                     " filter " + std::to_string(c.filter));
        // Built without Drawn, because its noise would spread the paper over several levels and a
        // 280 x 200 page would no longer have a spike.
        Form f(c.w, c.h, {c.paper, c.paper, c.paper});
        for (int y = 5; y < c.h; y += 30) f.Rect(0, y, c.w, y + 2, {c.form, 0, 0}, 1);
        for (int y = 15; y + 8 < c.h; y += 30) f.Rect(10, y, c.w - 10, y + 6, {0, 0, 0}, 2);
        int bg[3];
        GetRGBHistogramPeaks(f.rgb.data(), f.w, f.h, &bg[0], &bg[1], &bg[2]);
        // Checks the case itself first: the background must be at most 20, or the white page below
        // would have to be explained some other way.
        ASSERT_EQ(std::max({bg[0], bg[1], bg[2]}), c.background);
        for (uint16_t outMode : {2, 1}) {
            NIDATA ni = f.Block(outMode);
            uint8_t* out = nullptr;
            ASSERT_EQ(Auto(f, ni, c.filter, 2, terminator, &out), 0);
            const size_t bytes = outMode == 2 ? size_t(f.w) * f.h : size_t(f.w >> 3) * f.h;
            // One test serves both outputs, since a byte of eight white pixels is 255, just like a
            // white gray pixel.
            EXPECT_TRUE(std::all_of(out, out + bytes, [](uint8_t v) { return v == 255; }))
                << "out mode " << outMode;
            EXPECT_EQ(int(ni.OutImage.Gray.ColorFilter), 0);
            FreeMemory(out);
        }
    }
}

// The block after each road: the members the worker leaves written, the output mode of a black-and-white
// request back at 1 after its gray passes, the black-and-white row length only for black and white, and
// nothing else changed. The size goes to the output pointers (here not the block's); the block gets it from
// the threshold path, and the 1-bit page's from the dynamic threshold, which also notes the paper level.
TEST(AutoColorDropout, BlockAfterEachRoad) {
    // 645 is not a multiple of 8, so the cut to whole bytes shows in the block: rows of 80 bytes
    // and a width of 640.
    Form f = Form::Drawn(645, 450, {240, 240, 240}, kRed, kInk);
    for (int y = 25; y < f.h; y += 40) f.Rect(0, y, f.w, y + 2, {34, 106, 168}, 1);
    const uint8_t two[] = {255, 29, 19, 34, 106, 168, 255, 255, 255};
    const uint8_t red[] = {255, 29, 19, 255, 255, 255};
    const uint8_t terminator[] = {255, 255, 255};
    struct Case {
        const char* name;
        int filter, speed;
        const uint8_t* extra;
        bool dropped;  // false: the threshold path
    } cases[] = {
        {"fast red", 1, 2, nullptr, true},        {"quality red", 1, 0, nullptr, true},
        {"quality blue", 3, 0, nullptr, true},    {"given, two groups", 4, 2, two, true},
        {"given, one group", 4, 2, red, true},    {"given, terminator only", 4, 2, terminator, false},
        {"automatic, fast", 5, 2, nullptr, true}, {"automatic, quality", 5, 0, nullptr, true},
    };
    for (const Case& c : cases) {
        for (uint16_t outMode : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + (outMode == 1 ? ", black and white" : ", gray"));
            NIDATA before = f.Block(outMode);
            before.OutImage.Gray.DropThreshold = 15;
            before.OutImage.BW.DropThreshold = 15;
            // Values that no road should produce by itself: whether a member was written or left
            // alone can then be told from the result.
            before.OutImage.Gray.ColorFilter = 3;
            before.OutImage.BW.BytesPerLine = 7;
            before.OutImage.ImageWidth = 1;
            before.OutImage.ImageHeight = 2;
            NIDATA ni = before;
            uint8_t* out = nullptr;
            ASSERT_EQ(Auto(f, ni, c.filter, c.speed, c.extra, &out), 0);
            FreeMemory(out);

            // Starts as a copy of the block before the call, and only the members a road may write
            // are changed. Any other write shows up in the comparison of the whole block.
            NIDATA want = before;
            NIOUTIMAGE& o = want.OutImage;
            o.BW.BWThreshold = 128;
            o.BW.DyThreshold = 11;  // drop threshold 15
            // Only the threshold path stores the page size in the block for gray; on a drop road 1
            // and 2 have to survive.
            if (!c.dropped) o.ImageWidth = uint32_t(f.w), o.ImageHeight = uint32_t(f.h);
            if (c.filter == 4) o.Gray.DropThreshold = o.BW.DropThreshold = 10;
            // Written on the drop roads for black-and-white requests too, as those go through a
            // gray page first.
            if (c.dropped) o.Gray.Mode = 2;
            if (!c.dropped) o.Gray.ColorFilter = 0;
            if (outMode == 1) {
                o.BW.BytesPerLine = uint16_t(f.w >> 3);
                o.BW.Mode = 1;
                want.InImage.BitsPerPixel = 8;
                want.InImage.ScanMode = 2;
                want.InImage.SamplePerPixel = 1;
                want.InImage.BytesPerLine = uint32_t(f.w);
                // Overrides the size set above: the 1-bit page covers only whole bytes, 645 >> 3
                // << 3 = 640, while the input row length stays at 645.
                o.ImageWidth = uint32_t(f.w >> 3 << 3);
                o.ImageHeight = uint32_t(f.h);
                // The paper level is taken over from the result, so its value isn't tested here;
                // the other members still are.
                want.InImage.BackgroundColor = ni.InImage.BackgroundColor;
            }
            // These single checks name the member that differs; the comparison below would only
            // tell that something does.
            EXPECT_EQ(int(ni.OutImage.OutMode), int(outMode));
            EXPECT_EQ(int(ni.OutImage.BW.BytesPerLine), int(o.BW.BytesPerLine));
            EXPECT_EQ(int(ni.OutImage.BW.DyThreshold), int(o.BW.DyThreshold));
            EXPECT_EQ(int(ni.OutImage.Gray.Mode), int(o.Gray.Mode));
            EXPECT_EQ(int(ni.OutImage.Gray.ColorFilter), int(o.Gray.ColorFilter));
            EXPECT_EQ(int(ni.InImage.ScanMode), int(want.InImage.ScanMode));
            EXPECT_EQ(int(ni.InImage.BytesPerLine), int(want.InImage.BytesPerLine));
            EXPECT_EQ(std::memcmp(&ni, &want, sizeof ni), 0) << "another member changed";
        }
    }
}

TEST(AutoColorDropout, SingleChannelOutput) {
    Form f(97, 31, {10, 20, 30});
    std::mt19937 rng(5);
    // Random bytes make the three channels differ almost everywhere, so a wrong channel or a wrong
    // offset in a 32-bit layout can't pass.
    for (size_t i = 0; i < f.rgb.size(); ++i) f.rgb[i] = uint8_t(rng());
    struct Case {
        uint8_t adv, filter;
        int channel;
    } cases[] = {{0x4D, 2, 1}, {0x4D, 3, 2}, {0x45, 1, 0}, {0x09, 3, 2}, {0x11, 0, 0}};
    // Filters 1 to 3 of the block give channels 0 to 2, and filter 0 gives channel 0 here. The
    // filter argument of the call is 1 throughout, so the block's setting decides and not the
    // argument.
    for (const Case& c : cases) {
        for (uint8_t layout : {LM_MODE_RGB, LM_MODE_RGBX, LM_MODE_XRGB}) {
            NIDATA ni = f.Block(2, layout);
            ni.OutImage.Gray.AdvDrop = c.adv;
            ni.OutImage.Gray.ColorFilter = c.filter;
            uint8_t* out = nullptr;
            ASSERT_EQ(Auto(f, ni, 1, 2, nullptr, &out, layout), 0);
            for (int i = 0; i < f.w * f.h; ++i)
                ASSERT_EQ(out[i], f.rgb[size_t(i) * 3 + size_t(c.channel)]) << i;
            FreeMemory(out);
            EXPECT_EQ(int(ni.OutImage.OutMode), 2);
            EXPECT_EQ(int(ni.OutImage.ImageWidth), f.w);
            EXPECT_EQ(int(ni.OutImage.ImageHeight), f.h);
        }
    }
}

TEST(AutoColorDropout, MergeKeepsWhatEitherPassDropped) {
    // Six pairs for a 3 x 2 page. The larger value is kept, and 245 or more in either page becomes
    // 255: (245, 10) gives 255, while (244, 200) stays 244 and (100, 120) gives 120.
    const uint8_t a[] = {0, 245, 244, 100, 30, 255};
    const uint8_t b[] = {0, 10, 200, 120, 245, 0};
    const uint8_t want[] = {0, 255, 244, 120, 255, 255};
    uint8_t out[6];
    uint8_t* p = out;
    ASSERT_EQ(MergeDropImages(a, 3, 2, b, &p), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(want, want + 6));
}

// Random sizes and papers: the three layouts give the same page, whichever road.
TEST(AutoColorDropout, RandomSizesAndLayouts) {
    std::mt19937 rng(41);
    std::uniform_int_distribution<int> size(1, 700), level(150, 255);
    for (int round = 0; round < 12; ++round) {
        const int w = size(rng), h = size(rng);
        const Rgb paper{uint8_t(level(rng)), uint8_t(level(rng)), uint8_t(level(rng))};
        const Form f = Form::Drawn(w, h, paper, kRed, kInk);
        // Filters repeat every five rounds and speeds every two, so the first ten rounds meet each
        // pair of filter and speed once.
        const int filter = 1 + round % 5;
        const int speed = round % 2 == 0 ? 2 : 0;
        // Handed over in each round, though it is meant for filter 4, which needs a list.
        const uint8_t given[] = {200, 60, 60, 255, 255, 255};
        for (uint16_t outMode : {2, 1}) {
            std::vector<uint8_t> first;
            for (uint8_t layout : {LM_MODE_RGB, LM_MODE_RGBX, LM_MODE_XRGB}) {
                NIDATA ni = f.Block(outMode, layout);
                uint8_t* out = nullptr;
                const long r = Auto(f, ni, filter, speed, given, &out, layout);
                ASSERT_EQ(r, 0) << w << "x" << h << " filter " << filter << " layout " << int(layout);
                // A black-and-white page under 8 pixels wide has rows of 0 bytes, so its three
                // copies are empty and equal. Shares aren't judged in this test, as a small page
                // may hold no ink or form.
                const size_t bytes = outMode == 2 ? size_t(w) * h : size_t(w >> 3) * h;
                const std::vector<uint8_t> page(out, out + bytes);
                FreeMemory(out);
                if (first.empty()) first = page;
                EXPECT_EQ(page, first) << w << "x" << h << " filter " << filter << " layout " << int(layout);
            }
        }
    }
}

TEST(ColourSelection, GivenColours) {
    struct Case {
        Rgb in;
        int family;
        Rgb out;
    } cases[] = {
        {{200, 60, 60}, kAcdRed, {200, 60, 60}},         {{140, 128, 120}, kAcdRed, {160, 128, 120}},
        {{128, 128, 128}, kAcdNeutral, {128, 128, 128}}, {{30, 160, 40}, kAcdGreen, {30, 160, 40}},
        {{10, 41, 110}, kAcdBlue, {10, 41, 110}},        {{146, 140, 160}, kAcdBlue, {146, 140, 180}},
        {{255, 0, 255}, kAcdOther, {255, 0, 255}},
    };
    const AcdBackground white(250, 250, 250);
    for (const Case& c : cases) {
        ACD_COLOR a = AcdGivenColour(c.in.r, c.in.g, c.in.b);
        AcdClassifyGiven(&a, 1, white);
        EXPECT_EQ(a.family, c.family) << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b);
        EXPECT_EQ(a.R, c.out.r);
        EXPECT_EQ(a.G, c.out.g);
        EXPECT_EQ(a.B, c.out.b);
    }
    const ACD_COLOR m = AcdGivenColour(255, 0, 255);
    // (2 * 0 - 255 - 255) >> 2 is -128, which with the offset of 128 gives 0. The ratio can't be
    // divided by that and is set to 9999.
    EXPECT_EQ(m.C2, 0);
    EXPECT_EQ(m.ratio, 9999);
    const ACD_COLOR g = AcdGivenColour(140, 128, 120);
    // By hand: (140 - 120) >> 1 is 10, so C1 is 138; (256 - 260) >> 2 is -1, so C2 is 127; 13800 /
    // 127 cuts to 108.
    EXPECT_EQ(g.C1, 138);
    EXPECT_EQ(g.C2, 127);
    EXPECT_EQ(g.ratio, 108);
}

// A detected colour with its derived members filled in consistently, so that selection can be
// tested without running a detection. For (200, 60, 60) the luma is 95, the two colour values are
// 198 and 93 and the ratio is 212; each range runs from 6 below to 7 above.
BGP_COLOR Detected(int index, Rgb rgb, int s) {
    BGP_COLOR c{};
    c.lIndex = index;
    c.lRegionSizeRatio = s;
    c.byRGB[0] = rgb.r, c.byRGB[1] = rgb.g, c.byRGB[2] = rgb.b;
    const int c1 = ((rgb.r - rgb.b) >> 1) + 128, c2 = ((2 * rgb.g - rgb.r - rgb.b) >> 2) + 128;
    c.lLCC[0] = (rgb.r + 2 * rgb.g + rgb.b) / 4;
    c.lLCC[1] = c1;
    c.lLCC[2] = c2;
    c.lC1C2Ratio = c2 == 0 ? 9999 : c1 * 100 / c2;
    for (int k = 0; k < 3; ++k) c.lLCCRangeL[k] = c.lLCC[k] - 6, c.lLCCRangeH[k] = c.lLCC[k] + 7;
    return c;
}

TEST(ColourSelection, BackgroundsAndFamilies) {
    EXPECT_EQ(AcdBackground(250, 200, 170).type, 1);
    EXPECT_FALSE(AcdBackground(250, 200, 170).UsesTestA());
    EXPECT_TRUE(AcdBackground(230, 120, 110).UsesTestA());
    EXPECT_EQ(AcdBackground(250, 250, 250).type, 0);
    const AcdBackground tan(250, 200, 170);
    // (250 - 170) >> 1 is 40 and (400 - 420) >> 2 is -5, each added to 128.
    EXPECT_EQ(tan.c1, 168);
    EXPECT_EQ(tan.c2, 123);

    const Rgb red{200, 60, 60}, blue{40, 60, 170};
    struct Case {
        const char* name;
        Rgb bg;
        std::vector<BGP_COLOR> colours;
        int family;
        // Tells which family's colours came first. In the two cases of equal size the order of the
        // list decides, not the index stored in the colour.
        int first;  // R of the first drop colour
    } cases[] = {
        {"red on a light red paper is set aside", {250, 200, 170}, {Detected(1, red, 30)}, kAcdNone, 0},
        {"red on a saturated red paper is dropped", {230, 120, 110}, {Detected(1, red, 30)}, kAcdRed, 200},
        {"equal sizes: red first",
         {250, 250, 250},
         {Detected(1, red, 10), Detected(2, blue, 10)},
         kAcdRed,
         200},
        {"equal sizes: blue first",
         {250, 250, 250},
         {Detected(2, blue, 10), Detected(1, red, 10)},
         kAcdBlue,
         40},
        {"the larger family wins",
         {250, 250, 250},
         {Detected(1, red, 10), Detected(2, blue, 30)},
         kAcdBlue,
         40},
        {"small regions are not visited", {250, 250, 250}, {Detected(1, red, 1)}, kAcdNone, 0},
        {"the background itself", {250, 250, 250}, {Detected(1, {250, 250, 250}, 40)}, kAcdNone, 0},
    };
    for (Case& c : cases) {
        AcdBackground bg(c.bg.r, c.bg.g, c.bg.b);
        const AcdSelection s = AcdSelect(c.colours.data(), int(c.colours.size()), 5, bg);
        EXPECT_EQ(s.family, c.family) << c.name;
        // With no family chosen there may be no entry to look at, so the list is read only after a
        // family was found and its count checked.
        if (c.family != kAcdNone) {
            ASSERT_GT(s.count, 0) << c.name;
            EXPECT_EQ(s.list[0].R, c.first) << c.name;
            EXPECT_TRUE(s.twoPass) << c.name;
        }
    }
    // Mode 1 without a red colour falls back on the table and one pass.
    AcdBackground white(250, 250, 250);
    // Only blue was detected, but mode 1 asks for red: the answer is the red family with five
    // colours that begin with R 255, not the blue one.
    BGP_COLOR only = Detected(1, blue, 30);
    const AcdSelection s = AcdSelect(&only, 1, 1, white);
    EXPECT_EQ(s.family, kAcdRed);
    EXPECT_EQ(s.count, 5);
    EXPECT_EQ(s.list[0].R, 255);
    EXPECT_FALSE(s.twoPass);
}

TEST(AdvColorDrop2, Roads) {
    const Form f = Form::Drawn(640, 400, {245, 245, 245}, kRed, kInk);
    // In `adv`, 0x01 asks for the drop, 0x40 adds the fast road and 0x80 the quality road. 0x40
    // alone is therefore refused, and a filter of 0 leads to the plain drop even with 0x41.
    struct Case {
        const char* name;
        uint8_t adv, filter;
        long result, status;
    } cases[] = {
        {"fast", 0x41, 1, 0, 0},
        {"quality", 0x81, 1, 0, 0},
        {"plain", 0x01, 1, 0, 0},
        {"no filter: plain", 0x41, 0, 0, 0},
        {"no drop bit", 0x40, 1, ERR_NOTSUPPORT, SS_NOTSUPPORT},
        {"no drop", 0x00, 1, ERR_NOTSUPPORT, SS_NOTSUPPORT},
    };
    for (const Case& c : cases) {
        for (uint16_t outMode : {2, 1}) {
            NIDATA ni = f.Block(outMode);
            (outMode == 2 ? ni.OutImage.Gray.AdvDrop : ni.OutImage.BW.AdvDrop) = c.adv;
            (outMode == 2 ? ni.OutImage.Gray.ColorFilter : ni.OutImage.BW.ColorFilter) = c.filter;
            std::vector<uint8_t> src = f.Bytes(LM_MODE_RGB);
            void* out = src.data();  // in place, as the backend asks
            // Starts at a value no case expects, so a call that forgets to write the status fails
            // on success as well.
            long status = 7;
            EXPECT_EQ(AdvColorDrop2(src.data(), &out, &ni, nullptr, &status), c.result) << c.name;
            EXPECT_EQ(status, c.status) << c.name;
            // The result has to land in the source buffer, also on a refusal; a new buffer would
            // have no one to release it here.
            EXPECT_EQ(out, src.data()) << c.name;
            // The plain drop is checked only for its result and status; the shares are asked of
            // the fast and quality roads.
            if (c.result == 0 && c.adv != 0x01 && c.filter != 0) {
                const size_t bytes = outMode == 2 ? size_t(f.w) * f.h : size_t(f.w >> 3) * f.h;
                const Shares s =
                    Judge(f, std::vector<uint8_t>(src.begin(), src.begin() + long(bytes)), outMode == 1);
                EXPECT_GE(s.white, 0.95) << c.name;
                EXPECT_GE(s.dark, 0.97) << c.name;
            }
        }
    }
    NIDATA ni = f.Block(2);
    ni.InImage.BitsPerPixel = 16;
    std::vector<uint8_t> src = f.Bytes(LM_MODE_RGB);
    void* out = src.data();
    long status = 0;
    EXPECT_EQ(AdvColorDrop2(src.data(), &out, &ni, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_BITSUNSUPPORTED);
    // The block still says 16 bits, so this also shows that a null source is reported ahead of the
    // unsupported depth.
    EXPECT_EQ(AdvColorDrop2(nullptr, &out, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
}

}  // namespace
