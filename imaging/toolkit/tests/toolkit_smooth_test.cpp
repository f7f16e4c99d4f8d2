// 3 × 3 smoothing of typed planes: the worked cases, every element type against a numpy model of the border
// rules, and the routing of the passes through the three destination cases.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "PythonReference.h"
#include "core/Memory.h"
#include "toolkit/ikToolkit.h"

namespace {

// Combined with an integer code it selects the unsigned type: 1 is int8_t and kU | 1 is uint8_t.
// The floating-point codes 5 and 6 do not accept it.
constexpr int32_t kU = 0x10000000;

// Smooths a copy in place and returns it, so callers keep their input. The code must describe T,
// because the toolkit only receives an untyped pointer and nothing here compares the two.
template <typename T>
std::vector<T> Smoothed(std::vector<T> plane, int32_t w, int32_t h, int32_t passes, int32_t code) {
    EXPECT_EQ(ikSmoothImage(plane.data(), w, h, passes, code, nullptr), 0);
    return plane;
}

TEST(ToolkitSmooth, WorkedCases) {
    // A centre of 16 spreads into the kernel; -1 rounds down into a 3 × 3 block, +1 vanishes.
    std::vector<uint8_t> centre(25, 0);
    // Index 12 is row 2, column 2, the middle of the 5 × 5 plane. The weights 1 2 1, 2 4 2, 1 2 1
    // sum to 16, so a value of 16 reproduces them exactly.
    centre[12] = 16;
    const std::vector<uint8_t> kernel = {0, 0, 0, 0, 0, 0, 1, 2, 1, 0, 0, 2, 4,
                                         2, 0, 0, 1, 2, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Smoothed(centre, 5, 5, 1, kU | 1), kernel);
    std::vector<int8_t> minus(25, 0), plus(25, 0);
    minus[12] = -1;
    plus[12] = 1;
    // The weighted sums are -4, -2 and -1, and a right shift by 4 takes each to -1. For +1 the
    // sums 4, 2 and 1 all shift to 0.
    const std::vector<int8_t> block = {0,  0, 0, 0,  0,  0,  -1, -1, -1, 0, 0, -1, -1,
                                       -1, 0, 0, -1, -1, -1, 0,  0,  0,  0, 0, 0};
    EXPECT_EQ(Smoothed(minus, 5, 5, 1, 1), block);
    EXPECT_EQ(Smoothed(plus, 5, 5, 1, 1), std::vector<int8_t>(25, 0));
    // -8 in a corner: -32 / 9, -16 / 12 and -8 >> 4.
    std::vector<int8_t> corner(25, 0);
    corner[0] = -8;
    std::vector<int8_t> cornerWant(25, 0);
    // Borders divide by the weights that lie inside the plane, 9 at a corner and 12 along an edge,
    // and truncate toward zero: -32 / 9 gives -3 and -16 / 12 gives -1. Rounding down would give
    // -4 and -2.
    cornerWant[0] = -3;
    cornerWant[1] = cornerWant[5] = -1;
    // This is an interior pixel, so it takes the shift, which rounds -8 / 16 down to -1 where
    // truncation would give 0.
    cornerWant[6] = -1;
    EXPECT_EQ(Smoothed(corner, 5, 5, 1, 1), cornerWant);
    // In a 2 × 2 plane every pixel is a corner with divisor 9: 36 / 9, 18 / 9, 18 / 9 and 9 / 9.
    EXPECT_EQ(Smoothed(std::vector<uint8_t>{9, 0, 0, 0}, 2, 2, 1, kU | 1),
              (std::vector<uint8_t>{4, 2, 2, 1}));
    // Floating-point results come out as whole numbers, cut toward zero for both signs.
    EXPECT_EQ(Smoothed(std::vector<float>(12, 2.7f), 4, 3, 1, 5), std::vector<float>(12, 2.0f));
    EXPECT_EQ(Smoothed(std::vector<float>(12, -2.7f), 4, 3, 1, 5), std::vector<float>(12, -2.0f));
    // Only the low 32 bits of a 64-bit element count, so 2^32 + 5 becomes 5.
    EXPECT_EQ(Smoothed(std::vector<int64_t>(12, (int64_t{1} << 32) + 5), 4, 3, 1, 4),
              std::vector<int64_t>(12, 5));
    // Sixteen times this value does not fit in 32 bits; a sum kept in 32 bits would shift down to
    // 0x0FFFFFFF in the interior.
    EXPECT_EQ(Smoothed(std::vector<uint32_t>(12, 0xFFFFFFFFu), 4, 3, 2, kU | 3),
              std::vector<uint32_t>(12, 0xFFFFFFFFu));
    // One value stays for any number of passes.
    EXPECT_EQ(Smoothed(std::vector<int16_t>(30, -1234), 6, 5, 5, 2), std::vector<int16_t>(30, -1234));
    EXPECT_EQ(Smoothed(std::vector<double>(30, 77.0), 5, 6, 4, 6), std::vector<double>(30, 77.0));
}

TEST(ToolkitSmooth, RefusedArguments) {
    std::vector<uint8_t> plane(16, 7);
    uint8_t* out = nullptr;
    // The cases cover unknown codes, the unsigned flag on floating-point codes, planes only one
    // pixel wide or high, a zero width, a null source and a negative pass count. Zero passes are
    // valid and are tested further down.
    struct Case {
        void* src;
        int32_t w, h, passes, code;
    } cases[] = {
        {plane.data(), 4, 4, 1, 0},      {plane.data(), 4, 4, 1, 7},  {plane.data(), 4, 4, 1, kU | 5},
        {plane.data(), 4, 4, 1, kU | 6}, {plane.data(), 1, 16, 1, 1}, {plane.data(), 16, 1, 1, 1},
        {plane.data(), 0, 4, 1, 1},      {nullptr, 4, 4, 1, 1},       {plane.data(), 4, 4, -1, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(ikSmoothImage(c.src, c.w, c.h, c.passes, c.code, &out), -4003) << c.w << "x" << c.h;
        // With out null, an accepted call would have allocated a buffer, so a refusal must leave
        // the pointer null.
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(plane, std::vector<uint8_t>(16, 7));
}

struct Kind {
    int32_t code;
    size_t size;
};
// Pairs each accepted code with its element size in bytes; RandomPlane and the buffer sizes below
// depend on the two agreeing.
const Kind kKinds[] = {{1, 1},      {kU | 1, 1}, {2, 2},      {kU | 2, 2}, {3, 4},
                       {kU | 3, 4}, {4, 8},      {kU | 4, 8}, {5, 4},      {6, 8}};

// A random plane of `kind`: full range for 8 and 16 bits, magnitudes below 2^26 beyond, high words set on
// the 64-bit integers, fractions on the floating-point ones.
Bytes RandomPlane(std::mt19937& rng, const Kind& kind, size_t n) {
    Bytes plane(n * kind.size);
    std::uniform_int_distribution<int32_t> wide(-(1 << 26), 1 << 26);
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = plane.data() + i * kind.size;
        const int32_t v = wide(rng);
        if (kind.size <= 2) {
            const uint32_t bits = rng();
            std::memcpy(p, &bits, kind.size);
        } else if (kind.code == 5) {
            // A float has 24 significant bits, so the fraction survives only on smaller values;
            // above about 2^23 in magnitude the sum rounds to a whole number.
            const float f = float(v) + 0.75f;
            std::memcpy(p, &f, 4);
        } else if (kind.code == 6) {
            const double d = double(v) - 0.25;
            std::memcpy(p, &d, 8);
        } else if (kind.size == 4) {
            std::memcpy(p, &v, 4);
        } else {
            // The cast to a signed type comes before the subtraction, otherwise a remainder below
            // 4 would wrap. The high part runs from -4 to 4 times 2^32.
            const int64_t high = int64_t(int32_t(rng() % 9) - 4) * (int64_t{1} << 32) + v;
            std::memcpy(p, &high, 8);
        }
    }
    return plane;
}

TEST(ToolkitSmooth, EveryTypeAndRoutingMatchesTheModel) {
    std::mt19937 rng(1813);
    // 2 × 2 has only corners, 2 × 7 and 6 × 2 have borders but no interior, 5 × 3 has a single
    // interior row, and 9 × 8 has a full interior.
    const int32_t sizes[][2] = {{2, 2}, {2, 7}, {6, 2}, {5, 3}, {9, 8}};
    struct Run {
        Kind kind;
        int32_t w, h, passes;
        Bytes plane;
    };
    std::vector<Run> runs;
    Bytes in;
    for (const Kind& kind : kKinds) {
        for (const auto& size : sizes) {
            for (int32_t passes = 0; passes <= 3; ++passes) {
                Run run{kind, size[0], size[1], passes, RandomPlane(rng, kind, size_t(size[0] * size[1]))};
                // The model's result after `passes`, then after the last even pass.
                for (int32_t p : {passes, passes & ~1}) {
                    for (int32_t v : {run.w, run.h, p, kind.code}) AppendValue(&in, v);
                    in.insert(in.end(), run.plane.begin(), run.plane.end());
                }
                runs.push_back(run);
            }
        }
    }
    // All runs go to the model in one call, and its answers come back joined in the order of the
    // requests.
    const Bytes want = RunPythonReference(DEBIAN_PYTHON3, TOOLKIT_REFERENCE, "smooth", in);
    size_t total = 0;
    for (const Run& r : runs) total += 2 * r.plane.size();
    // Checked before any slicing, since the iterators below would otherwise run past the end of a
    // short answer.
    ASSERT_EQ(want.size(), total);
    size_t at = 0;
    for (const Run& r : runs) {
        SCOPED_TRACE(testing::Message()
                     << "code " << r.kind.code << " " << r.w << "x" << r.h << " passes " << r.passes);
        const Bytes result(want.begin() + long(at), want.begin() + long(at + r.plane.size()));
        const Bytes even(want.begin() + long(at + r.plane.size()),
                         want.begin() + long(at + 2 * r.plane.size()));
        at += 2 * r.plane.size();
        Bytes inPlace = r.plane;
        ASSERT_EQ(ikSmoothImage(inPlace.data(), r.w, r.h, r.passes, r.kind.code, nullptr), 0);
        EXPECT_EQ(inPlace, result) << "in place";
        Bytes same = r.plane;
        // An out pointer that holds the source address must behave like the in-place call.
        uint8_t* self = same.data();
        ASSERT_EQ(ikSmoothImage(same.data(), r.w, r.h, r.passes, r.kind.code, &self), 0);
        EXPECT_EQ(same, result) << "out holding the source";
        // The filler makes bytes that were never written show up, also for zero passes, where the
        // plane still has to arrive in the caller's buffer.
        Bytes source = r.plane, caller(r.plane.size(), 0xEE);
        uint8_t* target = caller.data();
        ASSERT_EQ(ikSmoothImage(source.data(), r.w, r.h, r.passes, r.kind.code, &target), 0);
        EXPECT_EQ(caller, result) << "caller's buffer";
        EXPECT_EQ(source, r.plane) << "caller's buffer leaves the source";
        EXPECT_EQ(target, caller.data());
        // This route comes last because it may overwrite the source, which the caller's-buffer
        // call has just left intact.
        uint8_t* fresh = nullptr;
        ASSERT_EQ(ikSmoothImage(source.data(), r.w, r.h, r.passes, r.kind.code, &fresh), 0);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(Bytes(fresh, fresh + r.plane.size()), result) << "new buffer";
        // After 3 passes the source holds the plane after 2. For an even count it equals the
        // result itself.
        EXPECT_EQ(source, even) << "new buffer leaves the source at the last even pass";
        FreeMemory(fresh);
    }
}

}  // namespace
