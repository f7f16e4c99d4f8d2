// Range masks, 1-bit packing both ways against numpy's packbits and unpackbits, and the quadrilateral warp.
#include <gtest/gtest.h>

#include <random>

#include "PythonReference.h"
#include "core/Memory.h"
#include "toolkit/ikToolkit.h"

namespace {

// Checks the range masks, the conversion between 1-bit rows and bytes of 0 or 255, and the
// quadrilateral warp. The masks and conversions share one out-pointer rule: a null out writes over
// the source, a pointer to null receives a new block that the test releases with FreeMemory, and a
// pointer to a buffer fills that buffer. The packing test sends its cases to the reference script
// in one run and reads the answers back in the same order; the other tests carry their expected
// values themselves.
TEST(ToolkitMasks, RangeBoundsAreInclusive) {
    // Gray values 99..201 against bounds; the bit joins the bits already there.
    Bytes gray;
    for (int v = 99; v <= 201; ++v) gray.push_back(uint8_t(v));
    const int32_t n = int32_t(gray.size());
    // The input is 103 consecutive values, so 100..200 takes 101 of them, 201..255 just the last,
    // and a range with low above high takes none.
    struct Case {
        uint8_t low, high;
        int inside;
    } cases[] = {{100, 200, 101}, {0, 255, 103}, {200, 100, 0}, {150, 150, 1}, {201, 255, 1}};
    for (const Case& c : cases) {
        // The mask starts at 0x01, so a pixel in range must read 0x41 and one outside must keep
        // 0x01; overwriting instead of joining would fail both ways.
        Bytes mask(size_t(n), 0x01);
        uint8_t* m = mask.data();
        ASSERT_EQ(ikMaskGrayRange(gray.data(), n, 1, c.low, c.high, 0x40, &m), 0);
        int inside = 0;
        for (int i = 0; i < n; ++i) {
            const bool want = c.low <= gray[size_t(i)] && gray[size_t(i)] <= c.high;
            EXPECT_EQ(mask[size_t(i)], want ? 0x41 : 0x01)
                << int(c.low) << ".." << int(c.high) << " at " << i;
            inside += want;
        }
        EXPECT_EQ(inside, c.inside);
    }
    // In the source's own bytes, and into a new zero-filled mask.
    Bytes own = {10, 20, 30};
    // The range is tested on the gray value before the bit goes in: 20 becomes 21 and 30 becomes
    // 31, while 10 is out of range and stays.
    ASSERT_EQ(ikMaskGrayRange(own.data(), 3, 1, 20, 30, 0x01, nullptr), 0);
    EXPECT_EQ(own, (Bytes{10, 21, 31}));
    uint8_t* fresh = nullptr;
    Bytes rgb = {255, 255, 255, 10, 20, 30, 11, 20, 31, 9, 20, 30};
    ASSERT_EQ(ikMaskLumaRange(rgb.data(), 4, 1, 255, 255, 0x80, &fresh), 0);
    EXPECT_EQ(Bytes(fresh, fresh + 4), (Bytes{0x80, 0, 0, 0}));
    FreeMemory(fresh);
    // Back to null, so that the next call allocates instead of writing into the block just
    // released.
    fresh = nullptr;
    // Bounds come as low and high per channel: red 10..11, green 20..20, blue 30..31. The last
    // pixel (9, 20, 30) misses by its red alone.
    ASSERT_EQ(ikMaskRGBBox(rgb.data(), 4, 1, 10, 11, 20, 20, 30, 31, 0x02, &fresh), 0);
    EXPECT_EQ(Bytes(fresh, fresh + 4), (Bytes{0, 0x02, 0x02, 0}));
    FreeMemory(fresh);
}

TEST(ToolkitMasks, WorkedPacking) {
    for (int32_t polarity : {1, 0}) {
        // 0xA0 is 1010 0000 and the highest bit is the leftmost pixel, so three pixels read 1, 0,
        // 1. Polarity 0 swaps 255 and 0.
        Bytes row = {0xA0};
        uint8_t* out = nullptr;
        ASSERT_EQ(ikBitsToBytes(row.data(), 3, 1, 1, polarity, &out), 0);
        const Bytes want = polarity ? Bytes{255, 0, 255} : Bytes{0, 255, 0};
        EXPECT_EQ(Bytes(out, out + 3), want);
        FreeMemory(out);
        // The buffer needs room for the three expanded bytes; 0x11 and 0x22 are just that room and
        // must not affect the result.
        Bytes inPlace = {0xA0, 0x11, 0x22};
        ASSERT_EQ(ikBitsToBytes(inPlace.data(), 3, 1, 1, polarity, nullptr), 0);
        EXPECT_EQ(inPlace, want);
    }
    const Bytes ten = {255, 0, 255, 0, 255, 0, 255, 0, 255, 255};
    for (int32_t polarity : {1, 0}) {
        Bytes packed(3, 0x77);
        uint8_t* out = packed.data();
        // The temporary copy lives until the call returns, which is enough because the result goes
        // to a separate buffer.
        ASSERT_EQ(ikBytesToBits(const_cast<uint8_t*>(Bytes(ten).data()), 10, 1, polarity, &out), 0);
        // Ten pixels take two bytes and leave six spare bits, which are 0 for polarity 1 (0xC0)
        // and 1 for polarity 0 (0x3F). The third byte must stay untouched.
        EXPECT_EQ(packed, polarity ? (Bytes{0xAA, 0xC0, 0x77}) : (Bytes{0x55, 0x3F, 0x77}));
    }
    // Width 8 writes one byte per row; a byte other than 0 and 255 gives its own bit.
    Bytes eight = {1, 2, 4, 8, 16, 32, 64, 128, 255, 255, 255, 255, 255, 255, 255, 255};
    Bytes packed(3, 0x77);
    uint8_t* out = packed.data();
    // Pixel k supplies bit 7 − k of its byte. Here pixel k of the first row has just bit k set,
    // which never equals 7 − k, so the row packs to 0x00.
    ASSERT_EQ(ikBytesToBits(eight.data(), 8, 2, 1, &out), 0);
    EXPECT_EQ(packed, (Bytes{0x00, 0xFF, 0x77}));
    eight[7] = 1;  // bit 0 of pixel 7
    ASSERT_EQ(ikBytesToBits(eight.data(), 8, 1, 1, &out), 0);
    EXPECT_EQ(packed[0], 0x01);
}

TEST(ToolkitMasks, PackingMatchesNumpy) {
    std::mt19937 rng(109);
    struct Case {
        int32_t w, h, polarity;
        Bytes rows;
    };
    std::vector<Case> cases;
    Bytes in;
    // Widths 1 to 67 cover each remainder modulo 8 several times and pass 64 pixels.
    for (int32_t w = 1; w <= 67; ++w) {
        for (int32_t polarity : {1, 0}) {
            Case c{w, 3, polarity, Bytes(size_t(w * 3))};
            for (uint8_t& v : c.rows) v = (rng() & 1) ? 255 : 0;
            // A record is width, height and polarity, then the rows; the script needs these to
            // know where the next one starts.
            for (int32_t v : {c.w, c.h, c.polarity}) AppendValue(&in, v);
            in.insert(in.end(), c.rows.begin(), c.rows.end());
            cases.push_back(c);
        }
    }
    const Bytes want = RunPythonReference(DEBIAN_PYTHON3, TOOLKIT_REFERENCE, "pack", in);
    size_t at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.w << " polarity " << c.polarity);
        // Rows are padded to whole bytes, so width 9 takes 2 bytes.
        const size_t rowBytes = size_t(c.w + 7) / 8, packedSize = rowBytes * size_t(c.h);
        // Also stops the test when the script gave no answer, before the iterators below leave the
        // vector.
        ASSERT_LE(at + packedSize + c.rows.size(), want.size());
        const Bytes packedWant(want.begin() + long(at), want.begin() + long(at + packedSize));
        const Bytes unpackedWant(want.begin() + long(at + packedSize),
                                 want.begin() + long(at + packedSize + c.rows.size()));
        at += packedSize + c.rows.size();

        // Packing into a separate buffer (with a guard byte), a new one, and in place.
        Bytes source = c.rows, separate(packedSize + 1, 0x5A);
        uint8_t* out = separate.data();
        ASSERT_EQ(ikBytesToBits(source.data(), c.w, c.h, c.polarity, &out), 0);
        EXPECT_EQ(Bytes(separate.begin(), separate.end() - 1), packedWant);
        EXPECT_EQ(separate.back(), 0x5A);
        uint8_t* fresh = nullptr;
        ASSERT_EQ(ikBytesToBits(source.data(), c.w, c.h, c.polarity, &fresh), 0);
        EXPECT_EQ(Bytes(fresh, fresh + packedSize), packedWant);
        FreeMemory(fresh);
        // This comes last of the three because it overwrites the source that the other two read.
        ASSERT_EQ(ikBytesToBits(source.data(), c.w, c.h, c.polarity, nullptr), 0);
        EXPECT_EQ(Bytes(source.begin(), source.begin() + long(packedSize)), packedWant) << "in place";

        // Unpacking numpy's bits: separate, then in place in a buffer of w × h bytes.
        Bytes bits = packedWant, expanded(c.rows.size(), 0);
        out = expanded.data();
        ASSERT_EQ(ikBitsToBytes(bits.data(), c.w, c.h, int32_t(rowBytes), c.polarity, &out), 0);
        EXPECT_EQ(expanded, unpackedWant);
        Bytes room = packedWant;
        // The packed rows sit at the front and the buffer grows to one byte per pixel, the size
        // the expanded rows need.
        room.resize(c.rows.size(), 0x33);
        // An out that points to the source itself is the other way to ask for in-place work,
        // besides a null out.
        uint8_t* self = room.data();
        ASSERT_EQ(ikBitsToBytes(room.data(), c.w, c.h, int32_t(rowBytes), c.polarity, &self), 0);
        EXPECT_EQ(room, unpackedWant) << "in place";
        // Packing and unpacking with one polarity gives the rows back.
        EXPECT_EQ(unpackedWant, c.rows);
    }
    EXPECT_EQ(at, want.size());
}

TEST(ToolkitMasks, PaddedRowsExpandInPlace) {
    // Source rows of 4 bytes, wider than the 3 expanded bytes of a row.
    Bytes rows = {0xA0, 0x01, 0x02, 0x03, 0x40, 0x04, 0x05, 0x06};
    rows.resize(8, 0);
    // Row 1 is written to bytes 3 to 5 and so covers its own source at byte 4; 0x40 has to be read
    // before that byte is replaced.
    ASSERT_EQ(ikBitsToBytes(rows.data(), 3, 2, 4, 1, nullptr), 0);
    EXPECT_EQ(Bytes(rows.begin(), rows.begin() + 6), (Bytes{255, 0, 255, 0, 255, 0}));
}

TEST(ToolkitMasks, RectangleWarpedOntoItself) {
    std::mt19937 rng(9);
    for (int32_t kind : {2, 4}) {
        const int32_t w = 40, h = 30, bytes = kind == 2 ? 1 : 3;
        Bytes image(size_t(w * h * bytes));
        for (uint8_t& v : image) v = uint8_t(rng());
        // Sides are inclusive. The second rectangle touches three image edges and leaves the last
        // row free; the third is three pixels wide.
        struct Rect {
            int32_t left, top, right, bottom;
        } rects[] = {{5, 4, 30, 20}, {0, 0, 39, 28}, {10, 3, 12, 25}};
        for (const Rect& r : rects) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " rect " << r.left << "," << r.top);
            Bytes out(image.size(), 0);
            uint8_t* dst = out.data();
            // Corners go top left, top right, bottom left, bottom right, not round the outline.
            // Both quadrilaterals are the same, so pixels should land where they came from.
            ASSERT_EQ(ikWarpQuadToQuad(image.data(), w, h, kind, 0, r.left, r.top, r.right, r.top, r.left,
                                       r.bottom, r.right, r.bottom, r.left, r.top, r.right, r.top, r.left,
                                       r.bottom, r.right, r.bottom, &dst, w),
                      0);
            EXPECT_EQ(dst, out.data());
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    const bool inside = x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
                    for (int32_t c = 0; c < bytes; ++c) {
                        const size_t i = size_t((y * w + x) * bytes + c);
                        if (inside) {
                            // Inside, a difference of 1 is allowed for rounding in the sampling;
                            // outside, the zero fill must remain exactly.
                            EXPECT_NEAR(out[i], image[i], 1) << x << "," << y;
                        } else {
                            EXPECT_EQ(out[i], 0) << x << "," << y;
                        }
                    }
                }
            }
        }
    }
    // A slanted top side: rounding the segments' first pixels up must not carry them below the bottom side.
    Bytes texture(size_t(30 * 20), 0);
    // Values run from 1 to 250, so a 0 in the result means that the pixel was not written.
    for (size_t i = 0; i < texture.size(); ++i) texture[i] = uint8_t(1 + i % 250);
    Bytes slanted(size_t(21 * 12), 0);
    uint8_t* s = slanted.data();
    ASSERT_EQ(ikWarpQuadToQuad(texture.data(), 30, 20, 2, 0, 0, 0, 20, 3, 0, 10, 20, 10, 0, 0, 20, 3, 0, 10,
                               20, 10, &s, 21),
              0);
    EXPECT_EQ(Bytes(slanted.begin() + 11 * 21, slanted.end()), Bytes(21, 0))
        << "row 11 lies below the quadrilateral";
    // Row 10 is the bottom side itself and must still be drawn.
    EXPECT_NE(slanted[10 * 21 + 5], 0);

    Bytes image(16, 7), out(16, 0xEE);
    uint8_t* dst = out.data();
    // Kind 3 is refused with −4002 before any output byte changes.
    EXPECT_EQ(
        ikWarpQuadToQuad(image.data(), 4, 4, 3, 0, 0, 0, 3, 0, 0, 3, 3, 3, 0, 0, 3, 0, 0, 3, 3, 3, &dst, 4),
        -4002);
    EXPECT_EQ(out, Bytes(16, 0xEE));
}

}  // namespace
