// DespeckleBW and DoDespeckle against a window count made with scipy.ndimage, and the Part's cases.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TempDir.h"
#include "core/Memory.h"
#include "despeckle/DespeckleBW.h"
#include "include/Lumetra.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t RowBytes(uint32_t w) {
    return (w + 7) / 8;
}

// Random black dots and blocks on white, bits without a pixel set to `pad`.
Bytes SpeckledPage(uint32_t w, uint32_t h, unsigned seed, int density, uint8_t pad) {
    std::mt19937 gen(seed);
    // Starts all white; clear drops cells outside the page, so a block rolled in the last column
    // or row is cut off at the edge.
    Bytes page(size_t{RowBytes(w)} * h, 0xFF);
    auto clear = [&](uint32_t x, uint32_t y) {
        if (x < w && y < h) page[y * RowBytes(w) + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
    };
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // One roll per cell: below density blackens the cell, 99 blackens a 2 x 2 block, with
            // d = 0 to 3 giving the offsets (0,0), (1,0), (0,1) and (1,1).
            const unsigned roll = gen() % 100;
            if (roll < static_cast<unsigned>(density)) clear(x, y);
            if (roll == 99) {
                for (uint32_t d = 0; d < 4; ++d) clear(x + d % 2, y + d / 2);
            }
        }
    }
    if (w % 8 != 0) {
        // For width 13 the mask is 0xFF >> 5 = 0x07. Filling these bits with ones on some pages
        // and zeros on others shows whether they leak into the counts or the result.
        const auto spare = static_cast<uint8_t>(0xFF >> (w % 8));
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t& last = page[y * RowBytes(w) + RowBytes(w) - 1];
            last = static_cast<uint8_t>((last & ~spare) | (pad & spare));
        }
    }
    return page;
}

Bytes Inverted(Bytes b) {
    for (auto& v : b) v = static_cast<uint8_t>(~v);
    return b;
}

enum class Output { InPlace, Null, Reused };

struct Case {
    uint32_t width, height;
    uint8_t ratio, dots;
    bool zeroBlack;
    Output output;
    Bytes page;  // 0 = black
};

// Builds 201 cases, three for each width from 1 to 67, so that every remainder of a width by 8
// occurs. Ratio, limit, polarity and output run through their values at different periods and so
// meet in changing combinations.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    std::mt19937 gen(2026);
    for (uint32_t w = 1; w <= 67; ++w) {
        for (int k = 0; k < 3; ++k) {
            Case c;
            c.width = w;
            // Heights of 1 to 40 include pages with fewer rows than the window, which reaches 11
            // rows at ratio 5.
            c.height = 1 + gen() % 40;
            c.ratio = static_cast<uint8_t>((w + k) % 6);
            const unsigned side = 2u * c.ratio + 1;
            const unsigned pick = static_cast<unsigned>(gen() % (side * side + 1));
            // The limits sit around the turning points: 0 keeps each black pixel, side * side
            // whitens the whole page, and one less spares only pixels whose window is entirely
            // black. The largest, 121 at ratio 5, fits a byte.
            const unsigned choices[] = {0, 1, 3, 4, side * side - 1, side * side, pick};
            c.dots = static_cast<uint8_t>(std::min(255u, choices[(w * 3 + k) % 7]));
            c.zeroBlack = (w + k) % 2 == 0;
            c.output = static_cast<Output>((w + 2 * k) % 3);
            c.page =
                SpeckledPage(w, c.height, w * 7 + k, 2 + static_cast<int>(gen() % 20), gen() % 2 ? 0xFF : 0);
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

void Append(Bytes* file, uint32_t v) {
    for (int i = 0; i < 4; ++i) file->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Writes one record per case, four 32-bit values and the packed rows, to a file, runs the script
// on it and cuts its output into pages. A failed run or a short output gives an empty list, which
// the caller detects by the count.
std::vector<Bytes> Reference(const std::vector<Case>& cases) {
    TempDir dir;
    Bytes input;
    for (const Case& c : cases) {
        Append(&input, c.width);
        Append(&input, c.height);
        Append(&input, c.ratio);
        Append(&input, c.dots);
        input.insert(input.end(), c.page.begin(), c.page.end());
    }
    FILE* f = fopen(dir.file("in.bin").c_str(), "wb");
    fwrite(input.data(), 1, input.size(), f);
    fclose(f);
    const std::string command = std::string(DEBIAN_PYTHON3) + " " + DESPECKLE_REFERENCE + " '" +
                                dir.file("in.bin") + "' '" + dir.file("out.bin") + "'";
    std::vector<Bytes> expected;
    if (std::system(command.c_str()) != 0) return expected;
    const std::string out = ReadFile(dir.file("out.bin"));
    size_t at = 0;
    for (const Case& c : cases) {
        // The output is read without headers, so the sizes of the cases alone say where a page
        // ends, and its order must match the input.
        const size_t n = size_t{RowBytes(c.width)} * c.height;
        if (at + n > out.size()) return {};
        expected.emplace_back(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + n));
        at += n;
    }
    return expected;
}

TEST(DespeckleBW, EqualsTheWindowCountOfScipy) {
    const std::vector<Case> cases = Cases();
    const std::vector<Bytes> expected = Reference(cases);
    ASSERT_EQ(expected.size(), cases.size()) << "the reference did not run";
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Bytes source = c.zeroBlack ? c.page : Inverted(c.page);
        auto* src = static_cast<unsigned char*>(AllocateMemory(nullptr, source.size() + 1, 0));
        std::memcpy(src, source.data(), source.size());
        unsigned char* out = nullptr;
        if (c.output == Output::InPlace) out = src;
        // One byte, so a larger result has to enlarge the block.
        if (c.output == Output::Reused) out = static_cast<unsigned char*>(AllocateMemory(nullptr, 1, 0));
        const std::string what = "case " + std::to_string(i) + " w=" + std::to_string(c.width) +
                                 " h=" + std::to_string(c.height) + " r=" + std::to_string(c.ratio) +
                                 " dots=" + std::to_string(c.dots) +
                                 " zeroBlack=" + std::to_string(c.zeroBlack) +
                                 " output=" + std::to_string(static_cast<int>(c.output));
        ASSERT_EQ(DespeckleBW(src, &out, c.width, c.height, c.ratio, c.dots, 'b', c.zeroBlack), 0) << what;
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(0, std::memcmp(out, expected[i].data(), expected[i].size())) << what;
        if (c.output != Output::InPlace) {
            // The source is read, not written.
            EXPECT_EQ(0, std::memcmp(src, source.data(), source.size())) << what;
            // In place, out and src are the same block, which the line after the branch frees
            // once.
            FreeMemory(out);
        }
        FreeMemory(src);
    }
}

// One page through DespeckleBW, in place, 0 = black.
Bytes Despeckled(Bytes page, uint32_t w, uint32_t h, uint8_t ratio, uint8_t dots) {
    // The page is a copy, and the same pointer as source and *ppDes makes DespeckleBW write into
    // the vector's own memory without allocating a result.
    unsigned char* p = page.data();
    EXPECT_EQ(DespeckleBW(p, &p, w, h, ratio, dots, 'b', true), 0);
    return page;
}

Bytes Page(uint32_t w, uint32_t h, const std::vector<std::pair<uint32_t, uint32_t>>& black) {
    Bytes page(size_t{RowBytes(w)} * h, 0xFF);
    // Spare bits are 0 as in a result, so whole pages can be compared; width 13 gives 0xFF << 3,
    // cut to 0xF8.
    if (w % 8 != 0) {
        for (uint32_t y = 0; y < h; ++y)
            page[y * RowBytes(w) + RowBytes(w) - 1] = static_cast<uint8_t>(0xFF << (8 - w % 8));
    }
    for (const auto& [x, y] : black)
        page[y * RowBytes(w) + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
    return page;
}

TEST(DespeckleBW, PartCases) {
    const Bytes white = Page(16, 8, {});
    const Bytes lone = Page(16, 8, {{7, 4}});
    const Bytes block = Page(16, 8, {{6, 3}, {7, 3}, {6, 4}, {7, 4}});
    EXPECT_EQ(Despeckled(lone, 16, 8, 1, 0), lone);
    EXPECT_EQ(Despeckled(lone, 16, 8, 1, 1), white);
    // Each of the four pixels sees all four, so a limit of 3 keeps the block and 4 removes it
    // whole, because the counts come from the unfiltered page.
    EXPECT_EQ(Despeckled(block, 16, 8, 1, 3), block);
    EXPECT_EQ(Despeckled(block, 16, 8, 1, 4), white);
    // Ratio 0: the pixel alone.
    const Bytes black(16, 0x00);
    EXPECT_EQ(Despeckled(black, 16, 8, 0, 0), black);
    EXPECT_EQ(Despeckled(black, 16, 8, 0, 1), white);
    // Corners count 4 cells, edges 6 with ratio 1.
    const Bytes corners = Despeckled(black, 16, 8, 1, 4);
    EXPECT_EQ(corners[0] & 0x80, 0x80);
    EXPECT_EQ(corners[1] & 0x01, 0x01);
    // (1, 0) sees 2 rows of 3 cells, and 6 is above 4.
    EXPECT_EQ(corners[0] & 0x40, 0x00);
    // A limit of 6 takes corners and edges; columns 1 to 14 of rows 1 to 6 see 9 cells and stay.
    EXPECT_EQ(Despeckled(black, 16, 8, 1, 6), Page(16, 8, [] {
                  std::vector<std::pair<uint32_t, uint32_t>> inner;
                  for (uint32_t y = 1; y < 7; ++y) {
                      for (uint32_t x = 1; x < 15; ++x) inner.push_back({x, y});
                  }
                  return inner;
              }()));
    EXPECT_EQ(Despeckled(black, 16, 8, 1, 9), white);
    // Width 13: the 3 bits without a pixel are 0 in the result.
    Bytes thirteen = Page(13, 2, {{12, 0}});
    // Sets the spare bits on purpose; pixel 12 stands alone and turns white, so the byte must end
    // as five ones and three zeros.
    thirteen[1] |= 0x07;
    const Bytes result = Despeckled(thirteen, 13, 2, 1, 1);
    EXPECT_EQ(result[1], 0xF8);
    // Fewer rows than the window's side: (4, 1) sees all three, (3, 0) and (3, 3) two each.
    const Bytes four = Page(8, 4, {{3, 0}, {3, 3}, {4, 1}});
    EXPECT_EQ(Despeckled(four, 8, 4, 2, 2), Page(8, 4, {{4, 1}}));
    EXPECT_EQ(Despeckled(four, 8, 4, 2, 3), Page(8, 4, {}));
    // At a limit of 1 the count of 2 keeps (3, 0), so row 0 has bit 0x10 cleared: 0xEF.
    EXPECT_EQ(Despeckled(four, 8, 4, 2, 1)[0], 0xEF);
}

TEST(DespeckleBW, PolarityOfTheSource) {
    // 1 = black in, 0 = black out; written over the source only in place.
    const Bytes lone = Page(16, 2, {{3, 1}});
    const Bytes ones = Inverted(lone);
    Bytes in = ones;
    unsigned char* p = in.data();
    // A limit of 0 removes nothing, so the call changes only the polarity.
    ASSERT_EQ(DespeckleBW(p, &p, 16, 2, 1, 0, 'b', false), 0);
    EXPECT_EQ(in, lone);
    Bytes kept = ones;
    unsigned char* out = nullptr;
    ASSERT_EQ(DespeckleBW(kept.data(), &out, 16, 2, 1, 0, 'b', false), 0);
    EXPECT_EQ(Bytes(out, out + 4), lone);
    EXPECT_EQ(kept, ones);
    FreeMemory(out);
}

TEST(DespeckleBW, NewBlockHasTheExactSize) {
    Bytes page = Page(13, 5, {});
    unsigned char* out = nullptr;
    ASSERT_EQ(DespeckleBW(page.data(), &out, 13, 5, 1, 1, 'b', true), 0);
    ASSERT_NE(out, nullptr);
    // Two bytes a row times 5 rows is 10. The allocator may round the block up, hence only a lower
    // bound.
    EXPECT_GE(malloc_usable_size(out), 10u);
    FreeMemory(out);
}

TEST(DespeckleBW, RefusesOtherKindsAndHugePages) {
    Bytes page = Page(8, 1, {{0, 0}});
    unsigned char* out = nullptr;
    EXPECT_EQ(DespeckleBW(page.data(), &out, 8, 1, 1, 1, 'g', true), -4);
    EXPECT_EQ(out, nullptr);
    // 65536 * 65536 is 2^32 cells. The refusal comes before the source is read, so a page of one
    // byte is enough.
    EXPECT_EQ(DespeckleBW(page.data(), &out, 65536, 65536, 1, 1, 'b', true), -2);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(page, Page(8, 1, {{0, 0}}));
}

NIDATA Block(uint8_t scanMode, uint32_t w, uint32_t h) {
    NIDATA ni{};
    ni.InImage.ScanMode = scanMode;
    ni.InImage.BitsPerPixel = 1;
    ni.InImage.Pixel = w;
    ni.InImage.Line = h;
    ni.OutImage.Noise.isZeroBlack = 1;
    ni.OutImage.Noise.ratio = 1;
    ni.OutImage.Noise.dotsNumber = 1;
    return ni;
}

TEST(DoDespeckle, ChecksAndSizes) {
    struct Row {
        uint8_t scanMode;
        bool source;
        long result, status;
        bool sizes;
    };
    const Row rows[] = {{1, true, 0, 0, true},
                        {0, true, 0, 0, true},
                        {2, true, ERR_BADVALUE, SS_BITSUNSUPPORTED, false},
                        {4, true, ERR_BADVALUE, SS_BITSUNSUPPORTED, false},
                        {0x81, true, ERR_BADVALUE, SS_BITSUNSUPPORTED, false},
                        {1, false, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, false}};
    for (const Row& r : rows) {
        NIDATA ni = Block(r.scanMode, 13, 3);
        const NIDATA before = ni;
        Bytes page = Page(13, 3, {{5, 1}});
        void* src = r.source ? page.data() : nullptr;
        // Passing the source as destination takes the in-place path; status starts at 99 so that a
        // 0 must have been written.
        void* des = src;
        long status = 99;
        EXPECT_EQ(DoDespeckle(src, &des, &ni, nullptr, &status), r.result) << int(r.scanMode);
        EXPECT_EQ(status, r.status) << int(r.scanMode);
        if (r.sizes) {
            EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, 13u);
            EXPECT_EQ(uint32_t{ni.OutImage.ImageHeight}, 3u);
            EXPECT_EQ(uint32_t{ni.OutImage.BW.BytesPerLine}, 2u);
            // The lone pixel has a count of 1, at the limit set in Block, and turns white.
            EXPECT_EQ(page, Page(13, 3, {}));
        } else {
            EXPECT_EQ(0, std::memcmp(&ni, &before, sizeof ni)) << int(r.scanMode);
        }
    }
}

TEST(DoDespeckle, LowMemoryStillWritesTheSizes) {
    NIDATA ni = Block(1, 65536, 65536);
    Bytes page(16, 0xFF);
    void* des = page.data();
    long status = 0;
    EXPECT_EQ(DoDespeckle(page.data(), &des, &ni, nullptr, &status), ERR_LOWMEMORY);
    EXPECT_EQ(status, SS_LOWMEMORY);
    // The sizes are filled in although nothing was filtered; 65536 / 8 gives 8192 bytes a line.
    EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, 65536u);
    EXPECT_EQ(uint32_t{ni.OutImage.ImageHeight}, 65536u);
    EXPECT_EQ(uint32_t{ni.OutImage.BW.BytesPerLine}, 8192u);
}

}  // namespace
