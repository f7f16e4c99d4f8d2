// Layout conversions, resizing, histogram plot and masked fill on their worked cases.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Memory.h"
#include "toolkit/ikToolkit.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Conversion = int32_t (*)(uint8_t*, int32_t, int32_t, uint8_t**);

Bytes Held(uint8_t* block, size_t n) {
    Bytes b(block, block + n);
    FreeMemory(block);
    return b;
}

TEST(ToolkitLayouts, GrayWeights) {
    uint8_t rgb[] = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    uint8_t* out = nullptr;
    ASSERT_EQ(ikRGBToGray(rgb, 4, 1, &out), 0);
    EXPECT_EQ(Held(out, 4), (Bytes{255, 79, 151, 23}));
}

// Two pixels (10, 20, 30) and (40, 50, 60) in each layout, pads 0xA1 and 0xA2.
Bytes InLayout(int32_t code) {
    switch (code) {
        case 2:
            return {17, 47};  // (100 + 380 + 90) >> 5, (400 + 950 + 180) >> 5
        case 4:
            return {10, 20, 30, 40, 50, 60};
        case 8:
            return {10, 20, 30, 0xA1, 40, 50, 60, 0xA2};
        default:
            return {0xA1, 10, 20, 30, 0xA2, 40, 50, 60};
    }
}

TEST(ToolkitLayouts, NineConversionsInEveryOutForm) {
    struct Case {
        Conversion convert;
        int32_t from, to;
        const char* name;
    } cases[] = {
        {ikRGBToGray, 4, 2, "RGBToGray"},    {ikRGBToXRGB, 4, 16, "RGBToXRGB"},
        {ikRGBToRGBX, 4, 8, "RGBToRGBX"},    {ikXRGBToGray, 16, 2, "XRGBToGray"},
        {ikXRGBToRGB, 16, 4, "XRGBToRGB"},   {ikXRGBToRGBX, 16, 8, "XRGBToRGBX"},
        {ikRGBXToGray, 8, 2, "RGBXToGray"},  {ikRGBXToRGB, 8, 4, "RGBXToRGB"},
        {ikRGBXToXRGB, 8, 16, "RGBXToXRGB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes src = InLayout(c.from);
        Bytes expected = InLayout(c.to);
        const bool widening = c.from == 4 && c.to != 2;
        // *out null: allocated, pad 0 for widening.
        Bytes source = src;
        uint8_t* out = nullptr;
        ASSERT_EQ(c.convert(source.data(), 2, 1, &out), 0);
        Bytes fresh = expected;
        if (widening) fresh[c.to == 8 ? 3 : 0] = fresh[c.to == 8 ? 7 : 4] = 0;
        EXPECT_EQ(Held(out, expected.size()), fresh);
        EXPECT_EQ(source, src);
        // A caller's buffer: widening keeps its pad bytes.
        Bytes own(expected.size(), 0xEE);
        out = own.data();
        ASSERT_EQ(c.convert(source.data(), 2, 1, &out), 0);
        Bytes kept = expected;
        if (widening) kept[c.to == 8 ? 3 : 0] = kept[c.to == 8 ? 7 : 4] = 0xEE;
        EXPECT_EQ(own, kept);
        // In place, through a null out and through *out == source.
        for (bool nullOut : {true, false}) {
            Bytes place = src;
            place.resize(8, 0x77);
            uint8_t* same = place.data();
            ASSERT_EQ(c.convert(place.data(), 2, 1, nullOut ? nullptr : &same), 0);
            place.resize(expected.size());
            EXPECT_EQ(place, widening ? fresh : expected);
        }
    }
}

TEST(ToolkitResize, NearestAndBilinear) {
    const Bytes row = {0, 128};
    uint8_t* out = nullptr;
    ASSERT_EQ(ikResizeBilinear(row.data(), 2, 1, 2, 4, 1, 2, &out), 0);
    EXPECT_EQ(Held(out, 4), (Bytes{0, 64, 128, 128}));
    out = nullptr;
    ASSERT_EQ(ikResizeNearest(row.data(), 2, 1, 2, 4, 1, 2, &out), 0);
    EXPECT_EQ(Held(out, 4), (Bytes{0, 0, 128, 128}));

    // The same size gives a copy; a width of 1 repeats its column.
    const Bytes rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (auto resize : {ikResizeNearest, ikResizeBilinear}) {
        out = nullptr;
        ASSERT_EQ(resize(rgb.data(), 2, 2, 4, 2, 2, 4, &out), 0);
        EXPECT_EQ(Held(out, 12), rgb);
        out = nullptr;
        ASSERT_EQ(resize(rgb.data(), 1, 4, 4, 3, 4, 4, &out), 0);
        const Bytes wide = Held(out, 36);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(wide[size_t(y * 9 + x * 3)], rgb[size_t(y * 3)]);
        // Into XRGB the pad byte keeps the zero fill; into a caller's RGBX buffer it keeps its value.
        out = nullptr;
        ASSERT_EQ(resize(rgb.data(), 2, 2, 4, 2, 2, 16, &out), 0);
        EXPECT_EQ(Held(out, 16), (Bytes{0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12}));
        Bytes own(16, 0xEE);
        out = own.data();
        ASSERT_EQ(resize(rgb.data(), 2, 2, 4, 2, 2, 8, &out), 0);
        EXPECT_EQ(own, (Bytes{1, 2, 3, 0xEE, 4, 5, 6, 0xEE, 7, 8, 9, 0xEE, 10, 11, 12, 0xEE}));
    }
    // Colour to gray takes the gray value of the sampled channels.
    const Bytes red = {255, 0, 0, 0};
    out = nullptr;
    ASSERT_EQ(ikResizeNearest(red.data(), 1, 1, 8, 2, 1, 2, &out), 0);
    EXPECT_EQ(Held(out, 2), (Bytes{79, 79}));
}

TEST(ToolkitResize, RefusedLayoutsAllocateNothing) {
    const Bytes src(16, 9);
    struct Case {
        int32_t from, to;
        bool nullOut;
    } cases[] = {{2, 4, false}, {2, 8, false}, {4, 24, false}, {24, 4, false}, {3, 2, false}, {4, 2, true}};
    for (const Case& c : cases) {
        for (auto resize : {ikResizeNearest, ikResizeBilinear}) {
            uint8_t* out = nullptr;
            EXPECT_EQ(resize(src.data(), 2, 2, c.from, 2, 2, c.to, c.nullOut ? nullptr : &out), -4003)
                << c.from << " to " << c.to;
            EXPECT_EQ(out, nullptr);
        }
    }
}

TEST(ToolkitFill, MaskedPixels) {
    // A 5 × 3 gray image with the middle column masked: left 10 and right 70 at equal distances give 40 (the
    // column itself holds no source).
    Bytes image = {10, 10, 99, 70, 70, 10, 10, 99, 70, 70, 10, 10, 99, 70, 70};
    Bytes mask(15, 0);
    mask[2] = mask[7] = mask[12] = 1;
    ASSERT_EQ(ikFillMaskedPixels(image.data(), mask.data(), 5, 3, 2), 0);
    EXPECT_EQ(image, (Bytes{10, 10, 40, 70, 70, 10, 10, 40, 70, 70, 10, 10, 40, 70, 70}));

    // One direction only gives its value; none keeps the pixel.
    Bytes one = {50, 99, 99};
    const Bytes oneMask = {0, 1, 1};
    ASSERT_EQ(ikFillMaskedPixels(one.data(), oneMask.data(), 3, 1, 2), 0);
    EXPECT_EQ(one, (Bytes{50, 50, 50}));
    Bytes none = {7, 8};
    const Bytes all = {1, 1};
    ASSERT_EQ(ikFillMaskedPixels(none.data(), all.data(), 2, 1, 2), 0);
    EXPECT_EQ(none, (Bytes{7, 8}));

    // Nearer sources weigh more: distances 1 (left, 0) and 3 (right, 200) give (3·0 + 1·200) / 4 = 50.
    Bytes near = {0, 9, 9, 9, 200};
    const Bytes nearMask = {0, 1, 1, 1, 0};
    ASSERT_EQ(ikFillMaskedPixels(near.data(), nearMask.data(), 5, 1, 2), 0);
    EXPECT_EQ(near, (Bytes{0, 50, 100, 150, 200}));

    // Colour: code 4 per channel; code 16 leaves the pad byte.
    Bytes rgb = {0, 100, 200, 9, 9, 9, 100, 200, 0};
    const Bytes m3 = {0, 1, 0};
    ASSERT_EQ(ikFillMaskedPixels(rgb.data(), m3.data(), 3, 1, 4), 0);
    EXPECT_EQ(rgb, (Bytes{0, 100, 200, 50, 150, 100, 100, 200, 0}));
    Bytes xrgb = {1, 0, 100, 200, 0xCC, 9, 9, 9, 3, 100, 200, 0};
    ASSERT_EQ(ikFillMaskedPixels(xrgb.data(), m3.data(), 3, 1, 16), 0);
    EXPECT_EQ(xrgb, (Bytes{1, 0, 100, 200, 0xCC, 50, 150, 100, 3, 100, 200, 0}));
    for (int32_t code : {0, 1, 24, 32}) {
        Bytes page = xrgb;
        EXPECT_EQ(ikFillMaskedPixels(page.data(), m3.data(), 3, 1, code), -4003) << code;
        EXPECT_EQ(page, xrgb);
    }
}

}  // namespace
