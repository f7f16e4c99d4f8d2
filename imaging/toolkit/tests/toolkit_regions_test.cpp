// Region labelling on its worked cases and against scipy.ndimage.label and OpenCV's connected components
// (8-connected, renumbered by first pixel) on random masks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "PythonReference.h"
#include "toolkit/ikToolkit.h"

namespace {

// Labels connected groups of equal pixels, diagonal neighbours included, and checks the maps in
// three ways: on small masks, against scipy and OpenCV, and by comparing the two labelling
// functions with each other. Pixel labelling fills secondList from index 1; run labelling puts set
// regions in firstList and clear ones in secondList, both from index 0. The holder starts with a
// zeroed map and frees it at the end of its scope, so successive calls can share one map and its
// buffers.
class Labelled {
  public:
    Labelled() = default;
    ~Labelled() { ikFreeRegionMap(&map); }
    IKRegionMap map{};
};

std::vector<int32_t> LabelImage(const IKRegionMap& map) {
    // Copies by the map's current width and height, since a reused label buffer may be larger than
    // the image it now holds.
    return std::vector<int32_t>(map.labels, map.labels + size_t(map.width) * size_t(map.height));
}

TEST(ToolkitRegions, WorkedCases) {
    Labelled l;
    // Nothing equal to the value.
    const Bytes none(20, 7);
    ASSERT_EQ(ikLabelRegions(none.data(), 5, 4, 255, &l.map), 0);
    EXPECT_EQ(l.map.secondCount, 0);
    EXPECT_EQ(LabelImage(l.map), std::vector<int32_t>(20, 0));
    // All equal: one region over the whole image.
    const Bytes all(20, 255);
    ASSERT_EQ(ikLabelRegions(all.data(), 5, 4, 255, &l.map), 0);
    ASSERT_EQ(l.map.secondCount, 1);
    // Labels start at 1 because 0 marks pixels outside the regions, and a region sits at the index
    // of its label.
    const IKRegion& r = l.map.secondList[1];
    // Right and bottom are the last column and row inside the region, so 5 columns give left 0,
    // right 4 and width 5. The seed is the region's first pixel in row order.
    EXPECT_EQ(std::vector<int32_t>({r.label, r.left, r.top, r.right, r.bottom, r.width, r.height,
                                    r.pixelCount, r.seedX, r.seedY}),
              std::vector<int32_t>({1, 0, 0, 4, 3, 5, 4, 20, 0, 0}));
    // A U whose arms meet only at the bottom, beside a pair touching at a corner and a single row.
    const Bytes u = {
        1, 0, 1, 0, 0, 1,  //
        1, 0, 1, 0, 1, 0,  //
        1, 1, 1, 0, 0, 0,  //
    };
    ASSERT_EQ(ikLabelRegions(u.data(), 6, 3, 1, &l.map), 0);
    ASSERT_EQ(l.map.secondCount, 2);
    // Labels follow the first pixel in row order without gaps. Both arms of the U carry 1 although
    // they join only in the last row, and the pair touching at a corner is one region, 2.
    EXPECT_EQ(LabelImage(l.map),
              std::vector<int32_t>({1, 0, 1, 0, 0, 2, 1, 0, 1, 0, 2, 0, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(l.map.secondList[1].pixelCount, 7);
    EXPECT_EQ(l.map.secondList[2].seedX, 5);
    const Bytes row = {9, 9, 0, 9, 0, 0, 9};
    ASSERT_EQ(ikLabelRegions(row.data(), 7, 1, 9, &l.map), 0);
    EXPECT_EQ(LabelImage(l.map), std::vector<int32_t>({1, 1, 0, 2, 0, 0, 3}));
    // A larger image makes the map again; a smaller one reuses it.
    const Bytes big(40 * 30, 9);
    ASSERT_EQ(ikLabelRegions(big.data(), 40, 30, 9, &l.map), 0);
    EXPECT_EQ(l.map.secondCount, 1);
    EXPECT_EQ(l.map.secondList[1].pixelCount, 1200);
    const int32_t* labels = l.map.labels;
    ASSERT_EQ(ikLabelRegions(row.data(), 7, 1, 9, &l.map), 0);
    // The same address shows that the buffer made for 1200 pixels was kept for the 7 of this
    // image.
    EXPECT_EQ(l.map.labels, labels);
    EXPECT_EQ(l.map.secondCount, 3);
}

TEST(ToolkitRegions, AgreesWithScipyAndOpenCV) {
    std::mt19937 gen(3);
    struct Mask {
        int32_t w, h;
        Bytes pixels;
    };
    std::vector<Mask> masks;
    Bytes in;
    for (int i = 0; i < 40; ++i) {
        Mask m{1 + int32_t(gen() % 70), 1 + int32_t(gen() % 50), {}};
        const unsigned density = 20 + gen() % 50;
        m.pixels.resize(size_t(m.w * m.h));
        // Pixels outside the regions vary between 0, 1 and 2, so the labelling must test for
        // equality with 255 and cannot rely on one background value.
        for (uint8_t& v : m.pixels) v = gen() % 100 < density ? 255 : uint8_t(gen() % 3);
        AppendValue(&in, uint32_t(m.w));
        AppendValue(&in, uint32_t(m.h));
        in.insert(in.end(), m.pixels.begin(), m.pixels.end());
        masks.push_back(m);
    }
    const Bytes out = RunPythonReference(DEBIAN_PYTHON3, TOOLKIT_REFERENCE, "label", in);
    ASSERT_FALSE(out.empty()) << "the reference did not run";
    size_t at = 0;
    auto ints = [&](size_t n) {
        std::vector<int32_t> v(n);
        // Past the end of the output the vector stays zero while the position still moves on, so a
        // short output shows up as mismatches and in the final size check.
        if (at + 4 * n <= out.size() && n > 0) std::memcpy(v.data(), out.data() + at, 4 * n);
        at += 4 * n;
        return v;
    };
    Labelled l;
    for (size_t i = 0; i < masks.size(); ++i) {
        const Mask& m = masks[i];
        SCOPED_TRACE(testing::Message() << "mask " << i << ": " << m.w << "×" << m.h);
        const Bytes before = m.pixels;
        ASSERT_EQ(ikLabelRegions(m.pixels.data(), m.w, m.h, 255, &l.map), 0);
        EXPECT_EQ(m.pixels, before);
        const size_t n = size_t(m.w * m.h);
        // The declarations are evaluated in order, so the scipy labels are taken from the stream
        // before the OpenCV ones.
        const std::vector<int32_t> scipy = ints(n), opencv = ints(n);
        EXPECT_EQ(LabelImage(l.map), scipy);
        EXPECT_EQ(LabelImage(l.map), opencv);
        // The number of rows read comes from our own region count. If that were wrong, the later
        // masks would be read from shifted positions, so the first failing mask is the one to look
        // at.
        const std::vector<int32_t> stats = ints(size_t(l.map.secondCount) * 5);
        for (int32_t k = 1; k <= l.map.secondCount; ++k) {
            const IKRegion& r = l.map.secondList[k];
            // Regions count from 1 but the reference rows from 0: region 1 uses integers 0 to 4,
            // region 2 integers 5 to 9.
            const int32_t* s = stats.data() + (k - 1) * 5;
            EXPECT_EQ(std::vector<int32_t>({r.left, r.top, r.width, r.height, r.pixelCount}),
                      std::vector<int32_t>(s, s + 5))
                << "region " << k;
            EXPECT_EQ(r.label, k);
            EXPECT_EQ(r.right, r.left + r.width - 1);
            EXPECT_EQ(r.bottom, r.top + r.height - 1);
            EXPECT_EQ(LabelImage(l.map)[size_t(r.seedY * m.w + r.seedX)], k);
        }
    }
    // Everything the reference wrote must be used up; a rest would mean it found more regions.
    EXPECT_EQ(at, out.size());
}

TEST(ToolkitRunRegions, SquareAndItsFrame) {
    // A set 3 × 3 square in the middle of a 7 × 6 mask: one set region, one clear region around it.
    Bytes mask(42, 0);
    for (int y = 2; y < 5; ++y)
        for (int x = 2; x < 5; ++x) mask[size_t(y * 7 + x)] = 0x81;
    Labelled l;
    ASSERT_EQ(ikLabelRunRegions(mask.data(), 7, 6, 0x10000001, 0x80, &l.map), 0);
    ASSERT_EQ(l.map.firstCount, 1);
    ASSERT_EQ(l.map.secondCount, 1);
    const IKRegion& set = l.map.firstList[0];
    EXPECT_EQ(std::vector<int32_t>({set.left, set.top, set.width, set.height, set.pixelCount}),
              std::vector<int32_t>({2, 2, 3, 3, 9}));
    // The clear region encloses the square, so its box is the whole mask, while its count leaves
    // the square out: 42 − 9 = 33.
    const IKRegion& clear = l.map.secondList[0];
    EXPECT_EQ(std::vector<int32_t>({clear.left, clear.top, clear.width, clear.height, clear.pixelCount}),
              std::vector<int32_t>({0, 0, 7, 6, 33}));
    // Run regions are listed from 0, so the label is read from the region and not taken from its
    // index.
    for (size_t i = 0; i < 42; ++i) EXPECT_EQ(l.map.labels[i], mask[i] ? set.label : clear.label) << i;
    // Only the set kind asked: the clear cells stay 0.
    ASSERT_EQ(ikLabelRunRegions(mask.data(), 7, 6, 1, 0x80, &l.map), 0);
    EXPECT_EQ(l.map.secondCount, 0);
    EXPECT_EQ(l.map.labels[0], 0);
}

// Regions as (left, top, width, height, pixel count), sorted.
std::vector<std::vector<int32_t>> Boxes(const IKRegion* list, int32_t from, int32_t count) {
    std::vector<std::vector<int32_t>> out;
    for (int32_t i = from; i < from + count; ++i)
        out.push_back({list[i].left, list[i].top, list[i].width, list[i].height, list[i].pixelCount});
    // The two functions may number regions differently; sorting by box and count, with the label
    // left out, makes the lists comparable.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ToolkitRunRegions, SameGroupsAsThePixelLabelling) {
    std::mt19937 gen(29);
    for (int i = 0; i < 40; ++i) {
        const int32_t w = 1 + int32_t(gen() % 60), h = 1 + int32_t(gen() % 40);
        Bytes mask(size_t(w * h));
        const unsigned density = 10 + gen() % 80;
        for (uint8_t& v : mask) v = gen() % 100 < density ? 1 : 0;
        SCOPED_TRACE(testing::Message() << "mask " << i << ": " << w << "×" << h);
        Labelled runs, set, clear;
        ASSERT_EQ(ikLabelRunRegions(mask.data(), w, h, 0x40000001, 1, &runs.map), 0);
        ASSERT_EQ(ikLabelRegions(mask.data(), w, h, 1, &set.map), 0);
        // Labelling the value 0 gives the clear regions, the counterpart of the run map's second
        // list.
        ASSERT_EQ(ikLabelRegions(mask.data(), w, h, 0, &clear.map), 0);
        EXPECT_EQ(Boxes(runs.map.firstList, 0, runs.map.firstCount),
                  Boxes(set.map.secondList, 1, set.map.secondCount));
        EXPECT_EQ(Boxes(runs.map.secondList, 0, runs.map.secondCount),
                  Boxes(clear.map.secondList, 1, clear.map.secondCount));
        // The same pixels share a label in both.
        for (size_t p = 0; p < mask.size(); ++p)
            for (size_t q = p + 1; q < mask.size() && q < p + 3 * size_t(w); ++q) {
                // Label numbers may differ between the maps, so only whether two pixels share a
                // label is compared. The inner loop looks less than three rows ahead, which covers
                // all direct neighbours and keeps the number of pairs down.
                const bool sameRuns = runs.map.labels[p] == runs.map.labels[q];
                const int32_t* other = mask[p] ? set.map.labels : clear.map.labels;
                const bool sameKind = mask[p] == mask[q];
                // A set and a clear pixel must have different labels, so the label numbers of the
                // two kinds may not overlap within one run map.
                EXPECT_EQ(sameRuns, sameKind && other[p] == other[q]);
            }
    }
}

}  // namespace
