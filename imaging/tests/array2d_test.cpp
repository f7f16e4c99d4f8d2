/*
 * Checks the array allocators, row views, pixel samplers, automatic thresholds and gray converters
 * on small hand-made images whose results can be worked out on paper. The calls that build
 * something return 1 on success and hand back a block through an output pointer, which the test
 * then frees. PackBits supplies the 1-bit images, while the view and threshold cases come from
 * tables named through CaseName. The accounting test uses a counter that outlives it, so it resets
 * that counter before and after.
 */
#include "core/Array2D.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <vector>

#include "CaseName.h"
#include "DebugWord.h"
#include "core/Memory.h"

namespace {

// The row table comes first and the cells follow without gaps. With 8-byte pointers the table
// takes 24 bytes, row r starts at offset 24 + 5r, and the 15 cells end at offset 38.
TEST(Alloc2D, OneZeroBlockWithRowTableAndCells) {
    char** t = nullptr;
    ASSERT_EQ(Alloc2D_Char(3, 5, &t), 1);
    const auto* block = reinterpret_cast<const char*>(t);
    // The allocator may round a block up, so its usable size is only bounded from below.
    EXPECT_GE(malloc_usable_size(t), 3 * sizeof(char*) + 15);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(t[r], block + 3 * sizeof(char*) + 5 * r) << r;
        for (int c = 0; c < 5; ++c) EXPECT_EQ(t[r][c], 0);
    }
    EXPECT_EQ(&t[2][4], block + 3 * sizeof(char*) + 14);
    EXPECT_EQ(Free2D_Char(&t), 1);
}

// The values r * 10 + c differ in each cell, and they are read back only after the last write, so
// rows that overlapped would show up as overwritten cells.
TEST(Alloc2D, WideCellsAreAlignedAndIndependent) {
    int64_t** t = nullptr;
    ASSERT_EQ(Alloc2D_Long(4, 3, &t), 1);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) t[r][c] = r * 10 + c;
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(t[r]) % alignof(int64_t), 0u);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(t[r][c], r * 10 + c);
    }
    Free2D_Long(&t);
}

TEST(ArrayAlloc, RequestsOf4GiBOrOverflowingFailAndLeaveOutUnchanged) {
    // A made-up address that is only compared, never read; a failed call must leave it in place.
    const auto sentinel = reinterpret_cast<uint64_t*>(uintptr_t{0x1234});
    uint64_t* one = sentinel;
    EXPECT_EQ(Alloc1D_ULong(uint64_t{1} << 29, &one), 0);  // exactly 4 GiB
    EXPECT_EQ(one, sentinel);
    // 2^62 cells of 8 bytes are 2^65 bytes, which wraps to 0 in 64 bits, so a check made after the
    // multiplication would see a tiny request.
    EXPECT_EQ(Alloc1D_ULong(uint64_t{1} << 62, &one), 0);  // the byte count overflows 64 bits
    EXPECT_EQ(one, sentinel);

    // Any recognisable non-null value serves as the marker here; the address of `one` is at hand
    // and has the right type.
    uint64_t** two = &one;
    EXPECT_EQ(Alloc2D_ULong(1, uint64_t{1} << 29, &two), 0);
    // Here the cell count itself overflows: 2^33 * 2^33 is 2^66, which also wraps to 0.
    EXPECT_EQ(Alloc2D_ULong(uint64_t{1} << 33, uint64_t{1} << 33, &two), 0);
    // 2^32 cells of 1 byte: the cut 32-bit size would be tiny; it must fail instead.
    char** chars = nullptr;
    EXPECT_EQ(Alloc2D_Char(1, uint64_t{1} << 32, &chars), 0);
    EXPECT_EQ(chars, nullptr);
    EXPECT_EQ(two, &one);
}

TEST(ArrayAlloc, OneDimensionalBlocksAreZeroAndAccounted) {
    MemoryUsage_Reset();
    // The debug word switches the accounting on and stays set until the end of the test, so the
    // allocation and the free are both counted.
    ScopedDebugWord word(kDebugMemoryAccounting);
    int32_t* ints = nullptr;
    ASSERT_EQ(Alloc1D_Int(10, &ints), 1);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ints[i], 0);
    // Ten 4-byte cells make 40 bytes; the block is expected to count 24 more than its cells.
    EXPECT_EQ(MemoryUsage_Current(), 40u + 24u);
    Free1D_Int(&ints);
    EXPECT_NE(ints, nullptr);  // the caller's pointer is not cleared
    EXPECT_EQ(MemoryUsage_Current(), 0u);
    MemoryUsage_Reset();
}

struct ViewCase {
    const char* name;
    // `stride` counts cells, not bytes, and may exceed the width of the view; `top` and `left`
    // give the view's first cell in the image.
    uint64_t imageRows, stride, viewRows, viewCols, top, left;
    bool made;
};

class RowView : public ::testing::TestWithParam<ViewCase> {};

TEST_P(RowView, MadeOnlyInsideTheImage) {
    const ViewCase& c = GetParam();
    std::vector<int32_t> image(c.imageRows * c.stride);
    // Each cell holds its own index, so a value read through the view tells exactly which image
    // cell it came from.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<int32_t>(i);
    int32_t** view = nullptr;
    ASSERT_EQ(
        Make2DView_Int(image.data(), c.imageRows, c.stride, &view, c.viewRows, c.viewCols, c.top, c.left),
        c.made ? 1 : 0);
    // A refused view must leave the pointer null, so there is nothing to free.
    if (!c.made) {
        EXPECT_EQ(view, nullptr);
        return;
    }
    for (uint64_t i = 0; i < c.viewRows; ++i) {
        for (uint64_t j = 0; j < c.viewCols; ++j) {
            // For "Inner" the last cell view[1][2] must be (2 + 1) * 8 + 4 + 2 = 30.
            EXPECT_EQ(view[i][j], static_cast<int32_t>((c.top + i) * c.stride + c.left + j));
        }
    }
    // This releases the block made for the view; the cells belong to the vector.
    FreeMemory(view);
}

// The limits are inclusive: "TouchesBottomRight" ends at row 2 + 3 = 5 of 5 and column 4 + 4 = 8
// of 8. "LeftPushesPastRight" needs 4 + 3 = 7 columns of 6. In "OverflowingTop" the sum UINT64_MAX
// + 2 wraps to 1, which would pass a plain comparison with 4 rows.
INSTANTIATE_TEST_SUITE_P(Views, RowView,
                         ::testing::Values(ViewCase{"Whole", 4, 6, 4, 6, 0, 0, true},
                                           ViewCase{"Inner", 5, 8, 2, 3, 2, 4, true},
                                           ViewCase{"TouchesBottomRight", 5, 8, 3, 4, 2, 4, true},
                                           ViewCase{"TooManyRows", 4, 6, 5, 1, 0, 0, false},
                                           ViewCase{"TopPushesPastBottom", 4, 6, 2, 2, 3, 0, false},
                                           ViewCase{"LeftPushesPastRight", 4, 6, 1, 3, 0, 4, false},
                                           ViewCase{"SmallAreaButOutside", 10, 10, 1, 1, 10, 0, false},
                                           ViewCase{"OverflowingTop", 4, 6, 2, 2, UINT64_MAX, 0, false}),
                         CaseName());

TEST(RowView, ByteAndLongViewsAddressTheirCells) {
    std::vector<unsigned char> bytes(30);
    unsigned char** b = nullptr;
    ASSERT_EQ(Make2DView_UChar(bytes.data(), 3, 10, &b, 2, 2, 1, 8), 1);
    // The view starts at row 1, column 8, so its last cell is 2 * 10 + 9 = 29, the final byte of
    // the image.
    EXPECT_EQ(b[1] + 1, bytes.data() + 29);
    FreeMemory(b);
    std::vector<int64_t> longs(12);
    int64_t** l = nullptr;
    ASSERT_EQ(Make2DView_Long(longs.data(), 3, 4, &l, 1, 4, 2, 0), 1);
    // Row 2 of a 4-cell stride starts at cell 8; the offset counts 8-byte cells.
    EXPECT_EQ(l[0], longs.data() + 8);
    FreeMemory(l);
}

// 1-bit rows from a list of 0/1 pixels per row.
std::vector<unsigned char> PackBits(const std::vector<std::vector<int>>& pixels, size_t stride) {
    // The bytes start at 0, so only set pixels need an OR. The leftmost pixel is the highest bit:
    // x = 9 lands in byte 1 with mask 0x40. `stride` must cover the longest row.
    std::vector<unsigned char> out(pixels.size() * stride);
    for (size_t y = 0; y < pixels.size(); ++y)
        for (size_t x = 0; x < pixels[y].size(); ++x)
            if (pixels[y][x]) out[y * stride + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    return out;
}

TEST(BWTo2DArray, StepOnePutsEachPixelInItsCell) {
    // Ten pixels spill into a second byte, so the step across the byte boundary is tested as well.
    const std::vector<std::vector<int>> px = {{1, 0, 1, 1, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 1, 1, 1, 0, 0, 1}};
    const auto image = PackBits(px, 2);
    unsigned char** cells = nullptr;
    ASSERT_EQ(BWTo2DArray(image.data(), &cells, 10, 2, 1, 1), 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(cells[y][x], px[y][x]) << x << "," << y;
    FreeMemory(cells);
}

TEST(BWTo2DArray, StepsAnchorAtTheBottomRight) {
    // 7 x 5 pixels, steps x 3 and y 2: 2 x 2 cells from pixels x = 6, 3 and y = 4, 2.
    std::vector<std::vector<int>> px(5, std::vector<int>(7, 0));
    px[4][6] = 1;
    px[2][3] = 1;
    px[0][0] = 1;  // not sampled
    const auto image = PackBits(px, 1);
    unsigned char** cells = nullptr;
    // The row step goes before the column step: 2 is for y and 3 for x.
    ASSERT_EQ(BWTo2DArray(image.data(), &cells, 7, 5, 2, 3), 1);
    // Cells keep the image's order although sampling starts at the bottom right: cells[1][1] is
    // pixel (6, 4) and cells[0][0] is pixel (3, 2).
    EXPECT_EQ(cells[1][1], 1);
    EXPECT_EQ(cells[0][0], 1);
    EXPECT_EQ(cells[0][1], 0);
    EXPECT_EQ(cells[1][0], 0);
    FreeMemory(cells);
}

TEST(GrayTo2DArray, ThresholdIsExclusiveAndSamplesFromTopLeft) {
    const std::vector<unsigned char> image = {128, 129, 0, 255, 7, 7, 200, 201, 7, 7};
    unsigned char** cells = nullptr;
    ASSERT_EQ(GrayTo2DArray(image.data(), &cells, 5, 2, 128, 1, 1), 1);
    // 128 equals the threshold and gives 0, while 129 gives 1.
    const int expected[2][5] = {{0, 1, 0, 1, 0}, {0, 1, 1, 0, 0}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 5; ++j) EXPECT_EQ(cells[i][j], expected[i][j]) << i << "," << j;
    FreeMemory(cells);
    // Sampling from the right edge would take columns 4 and 2 instead and swap the two results of
    // the second row.
    ASSERT_EQ(GrayTo2DArray(image.data(), &cells, 5, 2, 128, 1, 2), 1);  // columns 0 and 2
    EXPECT_EQ(cells[0][0], 0);
    EXPECT_EQ(cells[0][1], 0);
    EXPECT_EQ(cells[1][0], 0);
    EXPECT_EQ(cells[1][1], 1);
    FreeMemory(cells);
}

TEST(ColorTo2DArray, AverageOfChannelsAgainstThreshold) {
    // Averages 100, 101 (integer division of 304 / 3), 255.
    const std::vector<unsigned char> image = {100, 100, 100, 100, 100, 104, 255, 255, 255};
    unsigned char** cells = nullptr;
    // The first pixel's average equals the threshold 100 and stays 0; the second, at 101, is just
    // above it.
    ASSERT_EQ(ColorTo2DArray(image.data(), &cells, 3, 1, 100, 1, 1), 1);
    EXPECT_EQ(cells[0][0], 0);
    EXPECT_EQ(cells[0][1], 1);
    EXPECT_EQ(cells[0][2], 1);
    FreeMemory(cells);
}

// Both ends are included: {19, 21, 10} stands for 30 pixels, ten each of levels 19, 20 and 21.
struct LevelRun {
    int from, to, pixelsEach;
};

struct ThresholdCase {
    const char* name;
    std::vector<LevelRun> runs;
    // Gray and colour have separate expectations because the two functions place level 128 in
    // different bands.
    int gray;
    int colour;  // the same levels as colour pixels with r = g = b
};

class AutoThreshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(AutoThreshold, GrayAndColour) {
    const ThresholdCase& c = GetParam();
    std::vector<unsigned char> gray;
    for (const LevelRun& run : c.runs)
        for (int v = run.from; v <= run.to; ++v)
            gray.insert(gray.end(), static_cast<size_t>(run.pixelsEach), static_cast<unsigned char>(v));
    std::vector<unsigned char> rgb;
    for (unsigned char v : gray) rgb.insert(rgb.end(), 3, v);
    // Two rows, sampled every second row: the second row (all 255) must not count.
    const auto width = static_cast<uint32_t>(gray.size());
    // `width` was taken before this row is added, so it remains the length of the first row.
    gray.insert(gray.end(), width, 255);
    rgb.insert(rgb.end(), 3 * size_t{width}, 255);
    EXPECT_EQ(GrayAutoThreshold(gray.data(), width, 2, 2, 1), c.gray);
    EXPECT_EQ(ColorAutoThreshold(rgb.data(), width, 2, 2, 1), c.colour);
}

// "All200" has mean 200, which is full, so the walk goes down to the empty level 199; "AllBlack"
// starts at 0 and goes up to 1. In "Level128" the gray mean is (128 * 30 + 190 * 25) / 55 = 156
// and the colour mean (100 * 20 + 128 * 30) / 50 = 116, both cut to integers and both empty
// levels, so neither walk moves.
INSTANTIATE_TEST_SUITE_P(
    Histogram, AutoThreshold,
    ::testing::Values(
        ThresholdCase{"All200", {{200, 200, 50}}, 199, 199}, ThresholdCase{"AllBlack", {{0, 0, 50}}, 1, 1},
        // Band A wins with mean 20; 20 and 21 are full, 22 is empty.
        ThresholdCase{"DarkAboveMean", {{19, 21, 10}, {200, 200, 5}}, 22, 22},
        // 128 is in band C for gray (C wins, mean 156) and in band B for colour (B wins, mean 116).
        ThresholdCase{"Level128", {{100, 100, 20}, {128, 128, 30}, {190, 190, 25}}, 156, 116},
        // Band B wins: walk down from its mean 70.
        ThresholdCase{"BandB", {{69, 71, 40}, {10, 10, 10}}, 68, 68},
        // No level has a small share: the band's fallback.
        ThresholdCase{"FallbackA", {{0, 63, 20}, {64, 255, 10}}, 64, 64},
        ThresholdCase{"FallbackD", {{0, 191, 10}, {192, 255, 20}}, 191, 191}),
    CaseName());

TEST(AutoThreshold, ZeroThresholdOfTheSamplerIsTheAutomaticOne) {
    // All 200 but one pixel of 250: band D, mean 201, and level 201 is empty, so the automatic level is
    // 201; a literal threshold of 0 would give 1 everywhere.
    std::vector<unsigned char> gray(40, 200);
    // The mean is (39 * 200 + 250) / 40 = 201 after integer division, which puts the threshold
    // between the two levels used.
    gray[3] = 250;
    unsigned char** cells = nullptr;
    ASSERT_EQ(GrayTo2DArray(gray.data(), &cells, 40, 1, 0, 1, 1), 1);
    EXPECT_EQ(cells[0][0], 0);
    EXPECT_EQ(cells[0][3], 1);
    FreeMemory(cells);
}

TEST(BWToByteArray, WidthRoundsDownToWholeBytes) {
    const std::vector<std::vector<int>> px = {{1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1},
                                              {0, 1, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1}};
    // A stride of 3 bytes is one more than 13 pixels need, so the rows are found only if the
    // stride is used and not the width.
    const auto image = PackBits(px, 3);
    unsigned char* out = nullptr;
    uint32_t cols = 0;
    uint32_t rows = 0;
    ASSERT_EQ(BWToByteArray(image.data(), &out, 13, 2, 3, &cols, &rows, 1), 1);
    // 13 pixels hold one whole byte, so columns 8 to 12 are dropped and the output rows are 8
    // cells apart.
    EXPECT_EQ(cols, 8u);
    EXPECT_EQ(rows, 2u);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 8; ++c) EXPECT_EQ(out[r * 8 + c], px[r][c] ? 255 : 0);
    FreeMemory(out);
    // Step 2 halves the 8 usable columns, not the 13 given, and leaves one of the two rows.
    ASSERT_EQ(BWToByteArray(image.data(), &out, 13, 2, 3, &cols, &rows, 2), 1);
    EXPECT_EQ(cols, 4u);
    EXPECT_EQ(rows, 1u);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[3], 0);
    FreeMemory(out);
}

TEST(BWToGrayRows, SetIsBlackAndBeyondTheRowIsWhite) {
    // 0xA0 sets pixels 0 and 2, and 0x01 sets pixel 7. A width of 11 asks for three pixels more
    // than the byte holds, and those must come out as 255 without being taken from the next row.
    const std::vector<unsigned char> image = {0xA0, 0x01};  // one byte per row
    unsigned char* out = nullptr;
    ASSERT_EQ(BWToGrayRows(image.data(), 1, &out, 11, 2), 1);
    const unsigned char first[11] = {0, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(0, memcmp(out, first, 11));
    EXPECT_EQ(out[11 + 7], 0);
    for (int j = 8; j < 11; ++j) EXPECT_EQ(out[11 + j], 255);
    FreeMemory(out);
}

TEST(ColorToGray, LayoutsFromTheBlockAndGrayFormula) {
    NIDATA ni{};
    // 2 x 2 pixels in every layout: (10,20,30) (200,100,50) / (0,0,0) (255,255,255).
    const unsigned char rgb[] = {10, 20, 30, 200, 100, 50, 0, 0, 0, 255, 255, 255};
    // The filler byte 9 belongs to no channel; counting it as one would change the gray values.
    const unsigned char rgbx[] = {10, 20, 30, 9, 200, 100, 50, 9, 0, 0, 0, 9, 255, 255, 255, 9};
    const unsigned char xrgb[] = {9, 10, 20, 30, 9, 200, 100, 50, 9, 0, 0, 0, 9, 255, 255, 255};
    const unsigned char expected[] = {GrayOf(10, 20, 30), GrayOf(200, 100, 50), 0, 255};
    // The sum is 1189480, and shifting by 16 bits gives 18.
    EXPECT_EQ(GrayOf(10, 20, 30), (19595 * 10 + 38470 * 20 + 7471 * 30) >> 16);
    // The three weights add up to 65536, so white stays exactly 255.
    EXPECT_EQ(GrayOf(255, 255, 255), 255);
    const std::pair<uint8_t, const unsigned char*> layouts[] = {{4, rgb}, {8, rgbx}, {16, xrgb}};
    for (const auto& [mode, image] : layouts) {
        ni.InImage.ScanMode = mode;
        unsigned char* out = nullptr;
        uint32_t cols = 0;
        uint32_t rows = 0;
        ASSERT_EQ(ColorToGraySubsample(image, &out, 2, 2, &cols, &rows, 1, &ni), 1) << int(mode);
        EXPECT_EQ(cols, 2u);
        EXPECT_EQ(rows, 2u);
        EXPECT_EQ(0, memcmp(out, expected, 4)) << int(mode);
        FreeMemory(out);
        ASSERT_EQ(ColorToGraySubsample(image, &out, 2, 2, &cols, &rows, 2, &ni), 1);
        EXPECT_EQ(cols, 1u);
        EXPECT_EQ(out[0], 255);  // bottom-right pixel
        FreeMemory(out);
    }
    // A refused mode must leave the outputs alone, hence the starting value 7, which no successful
    // call on this 2 x 2 image would give.
    for (uint8_t mode : {1, 2, 0x84}) {
        ni.InImage.ScanMode = mode;
        unsigned char* out = nullptr;
        uint32_t cols = 7;
        uint32_t rows = 7;
        EXPECT_EQ(ColorToGraySubsample(rgb, &out, 2, 2, &cols, &rows, 1, &ni), ERR_NOTSUPPORT);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(cols, 7u);
    }
    unsigned char* out = nullptr;
    uint32_t cols = 0;
    uint32_t rows = 0;
    // The calls without a block take packed three-byte pixels and must agree with the block's mode
    // 4 result.
    ASSERT_EQ(RGBToGraySubsample(rgb, &out, 2, 2, &cols, &rows, 1), 1);
    EXPECT_EQ(0, memcmp(out, expected, 4));
    FreeMemory(out);
    ASSERT_EQ(RGBLineToGray(rgb, &out, 2, 2), 1);
    EXPECT_EQ(0, memcmp(out, expected, 4));
    FreeMemory(out);
}

TEST(GraySubsample, EveryStepthPixelFromTheBottomRight) {
    // 5 x 3 image, step 2: rows 2, 0 -> 1 row (3 / 2); columns 4, 2 -> 2 columns.
    const unsigned char image[] = {0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24};
    unsigned char* out = nullptr;
    uint32_t rows = 0;
    uint32_t cols = 0;
    // The height goes before the width here, and the row count before the column count, the
    // reverse of the order in ColorToGraySubsample.
    ASSERT_EQ(GraySubsample(image, 3, 5, &out, &rows, &cols, 2), 1);
    EXPECT_EQ(rows, 1u);
    EXPECT_EQ(cols, 2u);
    // The samples come from the bottom row and are stored left to right: column 2 first, then
    // column 4.
    EXPECT_EQ(out[0], 22);
    EXPECT_EQ(out[1], 24);
    FreeMemory(out);
}

}  // namespace
