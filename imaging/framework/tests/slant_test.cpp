/*
 * Checks that projection profiles and sheared copies taken at a slant agree with pixel counts and
 * source pixels read directly. An angle in thousandths of a degree becomes a table of shifts, one
 * per row or column, and the tests read that table back beside the profile or copy it belongs to.
 * Buffers are reused from round to round in the random tests, so leftovers of an earlier call
 * would show up as wrong results. The last test runs the same input through the descriptor
 * routines and their plain-array twins and requires equal tables and pixels.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "core/Memory.h"
#include "framework/gxPools.h"
#include "framework/gxSlant.h"

namespace {

constexpr uint64_t kKey = 0x5151;

std::vector<int32_t> Entries(const GX_BUF& b) {
    const auto* p = static_cast<const int32_t*>(b.cpBuf);
    return std::vector<int32_t>(p, p + b.iDataNumber);
}

class Slant : public ::testing::Test {
  protected:
    void TearDown() override { gx_FreeAllPools(); }
    // Projects the rectangle; true when the status was 0.
    bool Project(const GX_IMAGE& image, const GX_REGION& rect, int32_t angle, int which) {
        return gx_SlantProjection(GX_POOL_FLR, &image, &rect, angle, 0x80, 1, &h_, &hs_, &v_, &vs_, which) ==
               0;
    }
    // The buffers last for one test, so each call after the first meets the storage and counts of
    // the one before. Between them they cover pool, heap and mode 7.
    GX_BUF h_{nullptr, 0, 0, kKey, GX_MODE_POOL}, hs_{nullptr, 0, 0, kKey, GX_MODE_POOL};
    GX_BUF v_{nullptr, 0, 0, kKey, GX_MODE_HEAP}, vs_{nullptr, 0, 0, kKey, 7};
};

// Results lie in 0 to 179999, because a line turned by 180 degrees is the same line: -1 becomes
// 179999 and 270000 becomes 90000.
TEST_F(Slant, AngleNormalisation) {
    const std::pair<int32_t, int32_t> cases[] = {{0, 0},          {179999, 179999}, {180000, 0},
                                                 {-90000, 90000}, {270000, 90000},  {-180000, 0},
                                                 {-360000, 0},    {-1, 179999},     {45000, 45000}};
    for (auto [in, out] : cases) EXPECT_EQ(gx_NormalizeAngle(in), out) << in;
}

TEST_F(Slant, ProfileTables) {
    std::vector<uint8_t> pixels(8 * 8, 0x80);
    GX_IMAGE image{pixels.data(), 8, 8, 300, 300, 8, 8, 0, 0, {}};

    // A region lists left, right, top, bottom with the bounds included, so this one is 3 wide and
    // 2 high. Without slant each of the 3 columns counts 2 pixels and each of the 2 rows counts 3.
    // The table hs_ has one shift per row and vs_ one per column.
    ASSERT_TRUE(Project(image, GX_REGION{1, 3, 2, 3, 0, 0, 0}, 0, 3));
    EXPECT_EQ(Entries(h_), (std::vector<int32_t>{2, 2, 2}));
    EXPECT_EQ(Entries(hs_), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(Entries(v_), (std::vector<int32_t>{3, 3}));
    EXPECT_EQ(Entries(vs_), (std::vector<int32_t>{0, 0, 0}));

    const GX_REGION tall{0, 2, 0, 3, 0, 0, 0};  // W = 3, R = 4
    // At 120 degrees row y moves by y * tan(30 degrees), rounded: 0, 0.58, 1.15 and 1.73 become 0,
    // 1, 1 and 2. Three columns and a largest shift of 2 need 5 bins.
    ASSERT_TRUE(Project(image, tall, 120000, 1));
    EXPECT_EQ(Entries(hs_), (std::vector<int32_t>{0, 1, 1, 2}));
    EXPECT_EQ(h_.iDataNumber, 5);
    // Rows shifted by 0, 1, 1, 2: bins 0..4 see 1, 3, 4, 3, 1 pixels.
    EXPECT_EQ(Entries(h_), (std::vector<int32_t>{1, 3, 4, 3, 1}));
    // On both diagonals the shift changes by a whole pixel per row, and its smallest value is 1,
    // not 0. A largest shift of 4 on 3 columns takes 7 bins, the first of which stays empty.
    for (int32_t angle : {45000, 135000}) {
        ASSERT_TRUE(Project(image, tall, angle, 1));
        EXPECT_EQ(Entries(hs_), (std::vector<int32_t>{4, 3, 2, 1})) << angle;
        EXPECT_EQ(h_.iDataNumber, 3 + 4) << angle;
    }
    ASSERT_TRUE(Project(image, tall, 90000, 3));
    const auto h90 = Entries(h_), v90 = Entries(v_), vs90 = Entries(vs_);
    // Both angles normalise to 90000, so the profiles and the shifts must repeat those just taken.
    for (int32_t angle : {-90000, 270000}) {
        ASSERT_TRUE(Project(image, tall, angle, 3));
        EXPECT_EQ(Entries(h_), h90) << angle;
        EXPECT_EQ(Entries(v_), v90) << angle;
        EXPECT_EQ(Entries(vs_), vs90) << angle;
    }
    EXPECT_EQ(gx_SlantProjection(GX_POOL_FLR, &image, &tall, 0, 0x80, 1, nullptr, nullptr, &v_, &vs_, 2), 0)
        << "the buffers of a profile not asked for may be absent";
    // The right bound is included, so column 8 is already outside an image whose last column is 7.
    const GX_REGION outside{0, 8, 0, 3, 0, 0, 0};
    EXPECT_EQ(gx_SlantProjection(GX_POOL_FLR, &image, &outside, 0, 0x80, 1, &h_, &hs_, &v_, &vs_, 3),
              GX_ERR_ARGUMENT);
}

// Random rectangles and angles: every profile holds each counted pixel once, stale counts cleared.
TEST_F(Slant, RandomProfilesSumToTheCountedPixels) {
    std::mt19937 random(133);
    for (int round = 0; round < 200; ++round) {
        const int32_t width = 1 + int32_t(random() % 60), height = 1 + int32_t(random() % 60);
        const int32_t stride = width + int32_t(random() % 3);
        std::vector<uint8_t> pixels(size_t(stride) * height);
        // 0x20 meets the mask 0x30 and 0x01 does not, so mode 1 counts about a third of the pixels
        // and mode 2 the rest.
        for (uint8_t& p : pixels) p = static_cast<uint8_t>(random() % 3 == 0 ? 0x20 : 0x01);
        GX_IMAGE image{pixels.data(), width, height, 300, 300, 8, stride, 0, 0, {}};
        const int32_t left = int32_t(random() % width), top = int32_t(random() % height);
        // The remainder is less than width - left, so right is at most width - 1 and the rectangle
        // holds at least one pixel. The divisor cannot be 0, because left is below width; the same
        // goes for top and height.
        const GX_REGION rect{left, left + int32_t(random() % (width - left)),
                             top,  top + int32_t(random() % (height - top)),
                             0,    0,
                             0};
        const int32_t angle = int32_t(random() % 720000) - 360000;
        const int mode = 1 + int(random() % 2);
        ASSERT_EQ(gx_SlantProjection(GX_POOL_FLR, &image, &rect, angle, 0x30, mode, &h_, &hs_, &v_, &vs_, 3),
                  0);
        int counted = 0;
        for (int32_t y = rect.top; y <= rect.bottom; ++y) {
            for (int32_t x = rect.left; x <= rect.right; ++x) {
                const bool set = (pixels[y * stride + x] & 0x30) != 0;
                counted += mode == 1 ? set : !set;
            }
        }
        const auto h = Entries(h_), v = Entries(v_);
        // Shifting moves pixels between bins but must not lose or repeat one, so each profile adds
        // up to the directly counted number at every angle. A count left over from an earlier
        // round would make the sum too large.
        ASSERT_EQ(std::accumulate(h.begin(), h.end(), 0), counted) << angle;
        ASSERT_EQ(std::accumulate(v.begin(), v.end(), 0), counted) << angle;
        EXPECT_EQ(hs_.iDataNumber, rect.bottom - rect.top + 1);
        EXPECT_EQ(vs_.iDataNumber, rect.right - rect.left + 1);
    }
}

// Random rectangles and angles: shifting the sheared copy back by its table gives the rectangle, and every
// byte no source pixel reached holds the fill.
TEST_F(Slant, ShearCopyShiftsBackToTheRectangle) {
    std::mt19937 random(1133);
    // The target is kept across the rounds, so a large copy is followed by smaller ones in the
    // same storage, and old pixels must not show through where the fill belongs.
    GX_IMAGE target{nullptr, 0, 0, 0, 0, 0, 0, kKey, GX_MODE_POOL, {nullptr, 0, 0, kKey, GX_MODE_POOL}};
    for (int round = 0; round < 200; ++round) {
        const int32_t width = 1 + int32_t(random() % 50), height = 1 + int32_t(random() % 50);
        std::vector<uint8_t> pixels(size_t(width) * height);
        for (uint8_t& p : pixels) p = static_cast<uint8_t>(random() % 128);  // never the fill
        GX_IMAGE source{pixels.data(), width, height, 300, 200, 8, width, 0, 0, {}};
        const int32_t left = int32_t(random() % width), top = int32_t(random() % height);
        const GX_REGION rect{left, left + int32_t(random() % (width - left)),
                             top,  top + int32_t(random() % (height - top)),
                             0,    0,
                             0};
        // Round 0 forces angle 0, which a random draw would hardly hit, so that the exact copy
        // check further down runs at least once.
        const int32_t angle = round == 0 ? 0 : int32_t(random() % 360000) - 180000;
        GX_BUF shifts{nullptr, 0, 0, kKey, GX_MODE_HEAP};
        ASSERT_EQ(gx_ShearCopy(GX_POOL_FLR, &source, &rect, angle, &target, &shifts, 128), 0);
        const int32_t w = rect.right - rect.left + 1, r = rect.bottom - rect.top + 1;
        const int32_t a = gx_NormalizeAngle(angle);
        // From 45 up to but not including 135 degrees whole rows slide sideways by offsets[y], so
        // the table has one entry per row. At other angles whole columns slide down by offsets[x],
        // with one entry per column.
        const bool vertical = a >= 45000 && a < 135000;
        const auto* offsets = static_cast<const int32_t*>(shifts.cpBuf);
        ASSERT_EQ(shifts.iDataNumber, vertical ? r : w);
        EXPECT_EQ(target.xRes, 300);
        EXPECT_EQ(target.yRes, 200);
        std::vector<bool> reached(size_t(target.width) * target.height, false);
        for (int32_t y = 0; y < r; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const int32_t tx = vertical ? x + offsets[y] : x, ty = vertical ? y : y + offsets[x];
                ASSERT_LT(tx, target.width);
                ASSERT_LT(ty, target.height);
                ASSERT_EQ(target.pixels[ty * target.bytesPerLine + tx],
                          pixels[(rect.top + y) * width + rect.left + x])
                    << angle;
                reached[ty * target.width + tx] = true;
            }
        }
        // A running index into the target's pixels matches the width-based index used for reached
        // only while the target's rows are packed without padding.
        for (size_t i = 0; i < reached.size(); ++i) {
            if (!reached[i]) {
                ASSERT_EQ(target.pixels[i], 128) << angle;
            }
        }
        // Neither angle shifts anything, so the copy must not gain a row or column.
        if (a == 0 || a == 90000) {
            EXPECT_EQ(target.width * target.height, w * r) << "exact copy";
        }
        // The heap table is new in each round and is freed here. The target keeps its pool
        // storage, which is the one block counted after the loop.
        FreeMemory(shifts.cpBuf);
    }
    EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, kKey), 1) << "only the target's storage, no scratch table";
}

TEST_F(Slant, ShearCopyRefusals) {
    uint8_t pixels[4] = {};
    GX_IMAGE source{pixels, 2, 2, 300, 300, 1, 2, 0, 0, {}};
    const GX_REGION rect{0, 1, 0, 1, 0, 0, 0};
    GX_IMAGE target{nullptr, 0, 0, 0, 0, 0, 0, kKey, 0, {nullptr, 0, 0, kKey, 5}};
    // The missing target is reported although the source still has 1 bit per pixel, which alone
    // gives GX_ERR_STATE, so this check comes before the one on depth.
    EXPECT_EQ(gx_ShearCopy(GX_POOL_FLR, &source, &rect, 0, nullptr, nullptr, 128), GX_ERR_ARGUMENT);
    for (uint8_t bits : {1, 24}) {
        source.bits = bits;
        EXPECT_EQ(gx_ShearCopy(GX_POOL_FLR, &source, &rect, 0, &target, nullptr, 128), GX_ERR_STATE)
            << int(bits);
    }
    // With the depth valid again, the next two refusals come from the buffers: mode 9 for the
    // shift table, then mode 5 for a target without storage.
    source.bits = 8;
    GX_BUF odd{nullptr, 0, 0, kKey, 9};
    EXPECT_EQ(gx_ShearCopy(GX_POOL_FLR, &source, &rect, 0, &target, &odd, 128), GX_ERR_ARGUMENT);
    EXPECT_EQ(gx_ShearCopy(GX_POOL_FLR, &source, &rect, 0, &target, nullptr, 128), GX_ERR_ARGUMENT)
        << "storage of mode 5 cannot grow";
    EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, GX_OWNER_THREAD), 0) << "scratch released on the failure path";
}

}  // namespace

namespace {

// The plain-raster twins give what the work-image operations give.
TEST_F(Slant, ByteRasterTwinsMatch) {
    std::mt19937 random(2133);
    for (int round = 0; round < 60; ++round) {
        const int32_t width = 1 + int32_t(random() % 40), height = 1 + int32_t(random() % 40);
        std::vector<uint8_t> pixels(size_t(width) * height);
        for (uint8_t& p : pixels) p = random() % 2 ? 0x80 : 0;
        GX_IMAGE image{pixels.data(), width, height, 300, 300, 8, width, 0, 0, {}};
        const GX_REGION rect{0, width - 1, 0, height - 1, 0, 0, 0};
        const int32_t angle = int32_t(random() % 180000);
        // Project applies the same mask 0x80 and mode 1 as the plain-array call below, which makes
        // the two runs comparable.
        ASSERT_TRUE(Project(image, rect, angle, 3));

        int32_t* arrays[4] = {nullptr, nullptr, nullptr, nullptr};
        int32_t capacities[4] = {0, 0, 0, 0}, counts[4] = {0, 0, 0, 0};
        GX_ARRAYOUT outputs[4];
        // Each slot starts as null with capacity 0 and mode 1, so the routine provides the array
        // itself and reports the number of entries through counts.
        for (int i = 0; i < 4; ++i) outputs[i] = GX_ARRAYOUT{&arrays[i], &capacities[i], 1, &counts[i]};
        ASSERT_EQ(gx_SlantProjectionBytes(GX_POOL_FLR, pixels.data(), width, &rect, angle, 0x80, 1, outputs,
                                          3, kKey),
                  0);
        const GX_BUF* expected[4] = {&h_, &hs_, &v_, &vs_};
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(std::vector<int32_t>(arrays[i], arrays[i] + counts[i]), Entries(*expected[i])) << i;
        }

        GX_IMAGE target{nullptr, 0, 0, 0, 0, 0, 0, kKey, GX_MODE_POOL, {nullptr, 0, 0, kKey, GX_MODE_POOL}};
        GX_BUF shifts{nullptr, 0, 0, kKey, GX_MODE_POOL};
        ASSERT_EQ(gx_ShearCopy(GX_POOL_FLR, &image, &rect, angle, &target, &shifts, 128), 0);
        uint8_t* copy = nullptr;
        int32_t* table = nullptr;
        int32_t length = 0, tableCapacity = 0, w = 0, h = 0;
        ASSERT_EQ(gx_ShearCopyBytes(GX_POOL_FLR, pixels.data(), width, height, angle, &copy, &length, 1, &w,
                                    &h, &table, &tableCapacity, 1, 128, kKey),
                  0);
        ASSERT_EQ(w, target.width);
        ASSERT_EQ(h, target.height);
        ASSERT_EQ(std::vector<uint8_t>(copy, copy + w * h),
                  std::vector<uint8_t>(target.pixels, target.pixels + w * h));
        // The plain-array routine gives back the table's capacity but no entry count, so the
        // length is taken from the descriptor run.
        ASSERT_EQ(std::vector<int32_t>(table, table + shifts.iDataNumber), Entries(shifts));
        // One call releases the pool blocks of this round that carry kKey, arrays and tables
        // included.
        gx_FreeOwner(GX_POOL_FLR, kKey);
        // Descriptors still pointing at released blocks must not enter the next round, so they are
        // emptied; only the mode is carried over.
        for (GX_BUF* b : {&h_, &hs_, &v_, &vs_}) *b = GX_BUF{nullptr, 0, 0, kKey, b->mode};
    }
    uint8_t small[4] = {};
    int32_t length = 3, w = 0, h = 0;
    uint8_t* slot = small;
    // A 2 by 2 copy at angle 0 needs 4 bytes. Mode 2 takes the caller's block at its stated length
    // of 3 and fails instead of growing it, while mode 3 is refused as an argument.
    EXPECT_EQ(gx_ShearCopyBytes(GX_POOL_FLR, small, 2, 2, 0, &slot, &length, 2, &w, &h, nullptr, nullptr, 8,
                                128, kKey),
              GX_ERR_MEMORY)
        << "the caller's block is one byte short";
    EXPECT_EQ(gx_ShearCopyBytes(GX_POOL_FLR, small, 2, 2, 0, &slot, &length, 3, &w, &h, nullptr, nullptr, 8,
                                128, kKey),
              GX_ERR_ARGUMENT);
    EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, GX_OWNER_THREAD), 0) << "scratch tables released";
}

}  // namespace
