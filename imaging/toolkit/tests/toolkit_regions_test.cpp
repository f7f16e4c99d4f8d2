// Region labelling on its worked cases and against scipy.ndimage.label and OpenCV's connected components
// (8-connected, renumbered by first pixel) on random masks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "PythonReference.h"
#include "toolkit/ikToolkit.h"

namespace {

class Labelled {
  public:
    Labelled() = default;
    ~Labelled() { ikFreeRegionMap(&map); }
    IKRegionMap map{};
};

std::vector<int32_t> LabelImage(const IKRegionMap& map) {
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
    const IKRegion& r = l.map.secondList[1];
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
        const std::vector<int32_t> scipy = ints(n), opencv = ints(n);
        EXPECT_EQ(LabelImage(l.map), scipy);
        EXPECT_EQ(LabelImage(l.map), opencv);
        const std::vector<int32_t> stats = ints(size_t(l.map.secondCount) * 5);
        for (int32_t k = 1; k <= l.map.secondCount; ++k) {
            const IKRegion& r = l.map.secondList[k];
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
    EXPECT_EQ(at, out.size());
}

}  // namespace
