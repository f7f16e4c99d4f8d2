// Mask morphology on its worked cases and against OpenCV's erode and dilate on random masks, whole and
// in the edge bands.
#include <gtest/gtest.h>

#include <random>

#include "PythonReference.h"
#include "core/Memory.h"
#include "toolkit/ikToolkit.h"

namespace {

using Morphology = int32_t (*)(uint8_t*, int32_t, int32_t, int32_t, int32_t, uint8_t, uint8_t**);

// Checks erosion and dilation on one bit plane of a byte mask, first on small masks with known
// answers, then on 48 random masks against a Python reference. A pixel counts as marked by the
// selector bits, and a null out argument makes the operation overwrite the mask. The random test
// writes every case into one byte stream, runs the reference once and walks its output in the same
// order, so cases and results are matched by position alone.
TEST(ToolkitMorphology, WorkedCases) {
    // One unmarked pixel in a marked 6 × 5 mask: a 3 × 3 block in the middle, 2 × 2 in a corner.
    for (int corner = 0; corner < 2; ++corner) {
        Bytes mask(30, 1);
        // The second pass puts the hole at (5, 4), the last column and row, so its window is
        // clipped to columns 4 and 5 and rows 3 and 4.
        const int x = corner ? 5 : 2, y = corner ? 4 : 2;
        mask[size_t(y * 6 + x)] = 0;
        ASSERT_EQ(ikErodeBitPlane(mask.data(), 6, 5, 1, 1, 1, nullptr), 0);
        int cleared = 0;
        for (int v = 0; v < 5; ++v)
            for (int u = 0; u < 6; ++u) {
                const bool inBlock = std::abs(u - x) <= 1 && std::abs(v - y) <= 1;
                EXPECT_EQ(mask[size_t(v * 6 + u)], inBlock ? 0 : 1) << u << "," << v;
                cleared += inBlock;
            }
        // The counter follows the expected block, not the mask, so this checks the geometry of the
        // case: 3 × 3 = 9 in the middle, 2 × 2 = 4 in the corner.
        EXPECT_EQ(cleared, corner ? 4 : 9);
    }
    // Bits outside the selector stay: 0x81 keeps 0x01; 0x01 counts as unmarked for 0x80.
    Bytes bits = {0x81, 0x81, 0x01};
    // With rx 1 and ry 0 the middle pixel sees the unmarked 0x01 on its right and loses 0x80. The
    // first pixel sees two pixels marked in the input and stays 0x81, although its neighbour is
    // cleared in the result: windows are judged on the input.
    ASSERT_EQ(ikErodeBitPlane(bits.data(), 3, 1, 1, 0, 0x80, nullptr), 0);
    EXPECT_EQ(bits, (Bytes{0x81, 0x01, 0x01}));
    // All marked: erosion changes nothing; nothing marked: dilation changes nothing.
    Bytes full(12, 0xFF), empty(12, 0x7E);
    // Positions outside the mask must not count as unmarked, or the border pixels would be cleared
    // here.
    ASSERT_EQ(ikErodeBitPlane(full.data(), 4, 3, 2, 2, 0x80, nullptr), 0);
    ASSERT_EQ(ikDilateBitPlane(empty.data(), 4, 3, 2, 2, 0x80, nullptr), 0);
    EXPECT_EQ(full, Bytes(12, 0xFF));
    EXPECT_EQ(empty, Bytes(12, 0x7E));
    // A marked bottom-right pixel dilates into its clipped window.
    Bytes last(12, 0);
    last[11] = 1;
    ASSERT_EQ(ikDilateBitPlane(last.data(), 4, 3, 1, 1, 1, nullptr), 0);
    // Index 11 is (3, 2) in a mask 4 wide; columns 2 and 3 of rows 1 and 2 are indices 6, 7, 10
    // and 11.
    EXPECT_EQ(last, (Bytes{0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1}));
}

TEST(ToolkitMorphology, MarginBandsReachIntoTheInterior) {
    // 400 × 400 with 150-pixel bands, rx = 2: an unmarked band pixel at column 149 clears column 151; one in
    // the middle erodes nothing.
    const int32_t n = 400;
    Bytes mask(size_t(n * n), 255);
    mask[size_t(200 * n + 149)] = 0;
    mask[size_t(200 * n + 200)] = 0;
    // The limits go in the order top, bottom, left, right, here 150 and 250 for both axes. Pixel
    // (200, 200) lies between them and so is no source of erosion.
    ASSERT_EQ(ikErodeBitPlaneMargins(mask.data(), n, n, 2, 2, 255, nullptr, 150, n - 150, 150, n - 150), 0);
    EXPECT_EQ(mask[size_t(200 * n + 151)], 0);
    EXPECT_EQ(mask[size_t(200 * n + 152)], 255);
    // A whole-mask erosion would clear this pixel, as it is right above the hole at (200, 200).
    EXPECT_EQ(mask[size_t(199 * n + 200)], 255);
    EXPECT_EQ(mask[size_t(200 * n + 200)], 0);
}

TEST(ToolkitMorphology, OutForms) {
    const Bytes source = {0, 1, 0, 0, 0, 0};
    for (Morphology op : {ikErodeBitPlane, ikDilateBitPlane}) {
        Bytes inPlace = source;
        ASSERT_EQ(op(inPlace.data(), 3, 2, 1, 1, 1, nullptr), 0);
        Bytes mask = source;
        // A null pointer behind the out argument asks the function to allocate the result; the
        // caller then owns it and releases it with FreeMemory.
        uint8_t* out = nullptr;
        ASSERT_EQ(op(mask.data(), 3, 2, 1, 1, 1, &out), 0);
        EXPECT_EQ(Bytes(out, out + 6), inPlace);
        FreeMemory(out);
        Bytes own(6, 0xEE);
        // A pointer that is already set makes the function write into that buffer. The 0xEE fill
        // lets a byte left unwritten show up in the comparison.
        out = own.data();
        ASSERT_EQ(op(mask.data(), 3, 2, 1, 1, 1, &out), 0);
        EXPECT_EQ(own, inPlace);
        EXPECT_EQ(mask, source);
        // Sizes that are not positive are refused and change nothing.
        for (auto [w, h, rx, ry] : {std::tuple{0, 2, 1, 1}, {3, -1, 1, 1}, {3, 2, -1, 1}, {3, 2, 1, -2}}) {
            EXPECT_EQ(op(mask.data(), w, h, rx, ry, 1, nullptr), -4003);
            EXPECT_EQ(mask, source);
        }
    }
}

struct MorphCase {
    int32_t w, h, rx, ry, dilate, bits, banded, top, bottom, left, right;
    Bytes mask;
};

TEST(ToolkitMorphology, AgreesWithOpenCV) {
    std::mt19937 gen(11);
    const uint8_t values[] = {0, 1, 0x80, 0x81, 3, 0xFF, 0x40};
    std::vector<MorphCase> cases;
    Bytes in;
    for (int i = 0; i < 48; ++i) {
        MorphCase c{};
        c.w = 5 + int32_t(gen() % 60);
        c.h = 5 + int32_t(gen() % 50);
        c.rx = int32_t(gen() % 4);
        c.ry = int32_t(gen() % 4);
        c.dilate = i % 2;
        // Dividing by 2 first gives an even and an odd case the same selector, so erosion and
        // dilation both meet it: cases 0 and 1 use 1, cases 2 and 3 use 0x80, cases 4 and 5 use
        // 0x81.
        c.bits = (i / 2) % 3 == 0 ? 1 : ((i / 2) % 3 == 1 ? 0x80 : 0x81);
        c.banded = (i / 6) % 2;
        c.top = int32_t(gen() % 12);
        // On small masks the limits can cross or leave the mask: with h = 5 bottom ranges from 4
        // down to −7 while top may be 11.
        c.bottom = c.h - 1 - int32_t(gen() % 12);
        c.left = int32_t(gen() % 12);
        c.right = c.w - 1 - int32_t(gen() % 12);
        const unsigned density = 1 + gen() % 6;
        c.mask.resize(size_t(c.w * c.h));
        for (uint8_t& v : c.mask) v = gen() % 7 < density ? values[gen() % 7] : 0;
        for (int32_t field :
             {c.w, c.h, c.rx, c.ry, c.dilate, c.bits, c.banded, c.top, c.bottom, c.left, c.right})
            AppendValue(&in, field);
        in.insert(in.end(), c.mask.begin(), c.mask.end());
        cases.push_back(c);
    }
    const Bytes out = RunPythonReference(DEBIAN_PYTHON3, TOOLKIT_REFERENCE, "morph", in);
    ASSERT_FALSE(out.empty()) << "the reference did not run";
    size_t at = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        MorphCase& c = cases[i];
        const uint8_t bits = static_cast<uint8_t>(c.bits);
        int32_t r;
        if (c.banded) {
            auto op = c.dilate ? ikDilateBitPlaneMargins : ikErodeBitPlaneMargins;
            r = op(c.mask.data(), c.w, c.h, c.rx, c.ry, bits, nullptr, c.top, c.bottom, c.left, c.right);
        } else {
            r = (c.dilate ? ikDilateBitPlane : ikErodeBitPlane)(c.mask.data(), c.w, c.h, c.rx, c.ry, bits,
                                                                nullptr);
        }
        ASSERT_EQ(r, 0);
        const size_t n = c.mask.size();
        // Checked before the iterators are formed, so a short reference output fails here and is
        // not read past its end.
        ASSERT_LE(at + n, out.size());
        EXPECT_EQ(c.mask, Bytes(out.begin() + long(at), out.begin() + long(at + n)))
            << "case " << i << ": " << c.w << "×" << c.h << " r " << c.rx << "," << c.ry << " dilate "
            << c.dilate << " banded " << c.banded;
        at += n;
    }
}

}  // namespace
