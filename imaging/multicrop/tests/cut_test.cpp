// The cut of a document as it lies: rectangles, pixel sizes and empty ranges.
#include <gtest/gtest.h>

#include <vector>

#include "multicrop/MCDCropOnly.h"

namespace {

TEST(MCDCropOnly, RectanglesByPixelSize) {
    // A 5 x 4 page whose pixel (x, y) holds 10 y + x in each of its bytes.
    const struct {
        const char* what;
        int pixelSize;
        int left, top, right, bottom;
        std::vector<unsigned char> expected;
    } cases[] = {
        {"gray 2 x 2 inside", 1, 1, 1, 3, 3, {11, 12, 21, 22}},
        {"gray whole last row", 1, 0, 3, 5, 4, {30, 31, 32, 33, 34}},
        {"colour one column", 3, 4, 0, 5, 2, {4, 4, 4, 14, 14, 14}},
        {"right at left copies nothing", 1, 2, 0, 2, 4, {0, 0, 0, 0}},
        {"bottom above top copies nothing", 3, 0, 3, 2, 1, {0, 0, 0, 0}},
        {"pixel size 4 copies nothing", 4, 0, 0, 1, 1, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const int bpp = c.pixelSize == 3 ? 3 : 1;
        std::vector<unsigned char> page(5 * 4 * bpp);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                for (int k = 0; k < bpp; ++k)
                    page[(y * 5 + x) * bpp + k] = static_cast<unsigned char>(10 * y + x);
        std::vector<unsigned char> out(c.expected.size(), 0);
        EXPECT_EQ(
            MCDCropOnly(page.data(), 5, 4, c.left, c.top, c.right, c.bottom, 1, out.data(), 0, c.pixelSize),
            0);
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

}  // namespace
