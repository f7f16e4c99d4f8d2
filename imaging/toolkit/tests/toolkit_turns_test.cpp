// Quarter and half turns with a layout change: the worked cases, and every accepted layout pair against
// numpy's rot90 of the converted image.
#include <gtest/gtest.h>

#include <random>

#include "PythonReference.h"
#include "core/Memory.h"
#include "toolkit/ikToolkit.h"

namespace {

using TurnOp = int32_t (*)(uint8_t*, int32_t, int32_t, int32_t, int32_t, uint8_t**);

// Bytes per pixel: one for layout 2, three for 4, and four for anything else. It does not check
// that a layout is valid.
int32_t BytesOf(int32_t layout) {
    return layout == 2 ? 1 : layout == 4 ? 3 : 4;
}

Bytes Turned(TurnOp op, Bytes image, int32_t w, int32_t h, int32_t from, int32_t to) {
    // Width times height is the same before and after a quarter turn, so only the target layout
    // decides the size. The filler exposes bytes the turn did not write.
    Bytes out(size_t(w * h * BytesOf(to)), 0xEE);
    uint8_t* target = out.data();
    EXPECT_EQ(op(image.data(), w, h, from, to, &target), 0);
    return out;
}

TEST(ToolkitTurns, WorkedCases) {
    const Bytes ab = {'a', 'b'};
    // The 2 × 1 row becomes a 1 × 2 column: a left turn puts the right-hand pixel on top, a right
    // turn the left-hand one.
    EXPECT_EQ(Turned(ikRotateLeft, ab, 2, 1, 2, 2), (Bytes{'b', 'a'}));
    EXPECT_EQ(Turned(ikRotateRight, ab, 2, 1, 2, 2), (Bytes{'a', 'b'}));
    EXPECT_EQ(Turned(ikRotate180, ab, 2, 1, 2, 2), (Bytes{'b', 'a'}));
    // RGB into layout 16: a zero pad byte first.
    EXPECT_EQ(Turned(ikRotate180, Bytes{1, 2, 3}, 1, 1, 4, 16), (Bytes{0, 1, 2, 3}));

    std::mt19937 rng(118);
    Bytes start(7 * 5 * 4);
    for (uint8_t& v : start) v = uint8_t(rng());
    Bytes image = start;
    // Every quarter turn swaps width and height, so the sizes passed alternate between 7 × 5 and 5
    // × 7. Four left turns restore the image.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(ikRotateLeft(image.data(), i % 2 ? 5 : 7, i % 2 ? 7 : 5, 16, 16, nullptr), 0);
    EXPECT_EQ(image, start);
    ASSERT_EQ(ikRotateRight(image.data(), 7, 5, 8, 8, nullptr), 0);
    // The right turn left a 5 × 7 image, so the way back has to be given the swapped size.
    ASSERT_EQ(ikRotateLeft(image.data(), 5, 7, 8, 8, nullptr), 0);
    EXPECT_EQ(image, start);
    uint8_t* fresh = nullptr;
    ASSERT_EQ(ikRotate180(image.data(), 7, 5, 8, 8, &fresh), 0);
    // A half turn keeps the size, and running the second one in place on the allocated result must
    // restore the start.
    ASSERT_EQ(ikRotate180(fresh, 7, 5, 8, 8, nullptr), 0);
    EXPECT_EQ(Bytes(fresh, fresh + start.size()), start);
    FreeMemory(fresh);
}

TEST(ToolkitTurns, RefusedLayouts) {
    Bytes image(4 * 4 * 4, 9);
    Bytes out(image.size(), 0xEE);
    // Layout 2 cannot become a colour layout, and 0, 3 and 24 are not accepted. In place even 8 to
    // 16 is refused, although both take four bytes a pixel.
    const struct {
        int32_t from, to;
        bool inPlace;
    } cases[] = {{2, 4, false}, {2, 8, false}, {2, 16, false}, {24, 24, false}, {4, 24, false},
                 {3, 2, false}, {0, 2, false}, {4, 8, true},   {8, 16, true}};
    for (const auto& c : cases) {
        for (TurnOp op : {ikRotateLeft, ikRotate180, ikRotateRight}) {
            uint8_t* target = out.data();
            EXPECT_EQ(op(image.data(), 4, 4, c.from, c.to, c.inPlace ? nullptr : &target), -4003)
                << c.from << " -> " << c.to;
        }
    }
    // A refusal must write to neither the destination nor the source, for all three operations.
    EXPECT_EQ(out, Bytes(image.size(), 0xEE));
    EXPECT_EQ(image, Bytes(image.size(), 9));
}

TEST(ToolkitTurns, EveryLayoutPairMatchesRot90) {
    std::mt19937 rng(1118);
    const int32_t layouts[] = {2, 4, 8, 16};
    const TurnOp ops[] = {ikRotateLeft, ikRotate180, ikRotateRight};
    struct Case {
        int32_t w, h, from, to, turn;
        Bytes image;
    };
    std::vector<Case> cases;
    Bytes in;
    for (int32_t from : layouts) {
        for (int32_t to : layouts) {
            // These pairs are refused, as RefusedLayouts checks. That leaves 13 pairs, each with
            // three turns and two sizes, 78 cases in all.
            if (from == 2 && to != 2) continue;
            // Counts quarter turns to the left, as rot90 does, so 3 is the right turn. It also
            // picks the operation as ops[turn - 1].
            for (int32_t turn = 1; turn <= 3; ++turn) {
                // Neither size is square, so a mix-up of width and height cannot go unnoticed.
                for (const auto& size : {std::pair<int32_t, int32_t>{5, 3}, {37, 29}}) {
                    Case c{size.first, size.second, from,
                           to,         turn,        Bytes(size_t(size.first * size.second * BytesOf(from)))};
                    for (uint8_t& v : c.image) v = uint8_t(rng());
                    // Each record is five values followed by the pixels; the answers are read back
                    // in the same order.
                    for (int32_t v : {c.w, c.h, c.from, c.to, c.turn}) AppendValue(&in, v);
                    in.insert(in.end(), c.image.begin(), c.image.end());
                    cases.push_back(c);
                }
            }
        }
    }
    const Bytes want = RunPythonReference(DEBIAN_PYTHON3, TOOLKIT_REFERENCE, "turn", in);
    size_t at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.from << " -> " << c.to << " turn " << c.turn << " " << c.w << "x" << c.h);
        const size_t n = size_t(c.w * c.h * BytesOf(c.to));
        // Guards the slice below against an answer that is too short.
        ASSERT_LE(at + n, want.size());
        const Bytes expected(want.begin() + long(at), want.begin() + long(at + n));
        at += n;
        EXPECT_EQ(Turned(ops[c.turn - 1], c.image, c.w, c.h, c.from, c.to), expected);
        uint8_t* fresh = nullptr;
        Bytes source = c.image;
        ASSERT_EQ(ops[c.turn - 1](source.data(), c.w, c.h, c.from, c.to, &fresh), 0);
        EXPECT_EQ(Bytes(fresh, fresh + n), expected) << "allocated";
        FreeMemory(fresh);
        // The source must be unchanged after the allocating call, which also lets the in-place
        // turn below start from it.
        EXPECT_EQ(source, c.image);
        if (c.from == c.to) {
            ASSERT_EQ(ops[c.turn - 1](source.data(), c.w, c.h, c.from, c.to, nullptr), 0);
            EXPECT_EQ(source, expected) << "in place";
        }
    }
    // Together with the check in the loop this also catches an answer that is longer than
    // expected.
    EXPECT_EQ(at, want.size());
}

}  // namespace
