// Held-out glyphs: DejaVu Sans and Serif renderings (9 to 14 pt at 300 dpi) of every template glyph, upright
// and half-turned, through the tracer and the matcher: they vote the right bin far more often than the
// wrong one.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "orientation/AOContourPositionRecognition.h"
#include "orientation/AOanalysis.h"

namespace {

struct Votes {
    int right = 0, wrong = 0;
};

// Renders `ch` at `px` pixels per em into a work image, upright or half-turned.
bool Render(FT_Face face, char ch, int px, bool turned, std::vector<uint8_t>* img) {
    img->assign(kAOWorkPixels, 0);
    if (FT_Set_Pixel_Sizes(face, 0, px) != 0 ||
        FT_Load_Char(face, static_cast<FT_ULong>(ch), FT_LOAD_RENDER) != 0)
        return false;
    const FT_Bitmap& bm = face->glyph->bitmap;
    for (unsigned y = 0; y < bm.rows; ++y)
        for (unsigned x = 0; x < bm.width; ++x) {
            if (bm.buffer[y * bm.pitch + x] < 128) continue;
            const unsigned tx = turned ? bm.width - 1 - x : x, ty = turned ? bm.rows - 1 - y : y;
            (*img)[(100 + ty) * kAOWorkSide + 100 + tx] = 255;
        }
    return true;
}

// One glyph through the tracer and the matcher with line angle 0: +1 right bin, -1 wrong bin, 0 none.
int Vote(const std::vector<uint8_t>& img, bool turned) {
    static std::vector<uint8_t> visited(kAOWorkPixels);
    static std::vector<AOPoint> pts(kAOPointCapacity);
    static std::vector<AOContour> outer(kAOContourCapacity), inner(kAOContourCapacity);
    static std::vector<int32_t> wx(kAOResampleCapacity), wy(kAOResampleCapacity), rx(1000), ry(1000);
    std::fill(visited.begin(), visited.end(), 0);
    AOPList p{pts.data(), 0, kAOPointCapacity}, o{outer.data(), 0, kAOContourCapacity},
        in{inner.data(), 0, kAOContourCapacity};
    AOTraceBlockContours(img.data(), visited.data(), kAONeighbourOffsets, &p, &o, &in);
    if (o.iCount == 0) return 0;
    const AOContour& c = outer[0];
    AOGlyphCandidate g{&c,      in.iCount, c.iWidth, c.iHeight,  c.iMinX,
                       c.iMaxX, c.iMinY,   c.iMaxY,  c.iCenterX, c.iCenterY};
    int32_t votes[360] = {};
    AOMatchContourTemplates(0, 0, 180, &g, 1, 60, wx.data(), wy.data(), rx.data(), ry.data(),
                            AOContourTemplateTable(0), votes);
    const int up = votes[0] > 0, down = votes[180] > 0;
    return turned ? down - up : up - down;
}

TEST(AOGlyphs, HeldOutRenderingsVoteTheRightBin) {
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    const char* fonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"};
    const char glyphs[] = "23457ACEFGJKLMRTWaefhkmrty";
    Votes total;
    for (const char* path : fonts) {
        FT_Face face;
        ASSERT_EQ(FT_New_Face(lib, path, 0, &face), 0) << path;
        for (const char* ch = glyphs; *ch != 0; ++ch) {
            for (int pt = 9; pt <= 14; ++pt) {
                const int px = pt * 300 / 72;
                for (const bool turned : {false, true}) {
                    std::vector<uint8_t> img;
                    ASSERT_TRUE(Render(face, *ch, px, turned, &img));
                    const int v = Vote(img, turned);
                    total.right += v > 0;
                    total.wrong += v < 0;
                }
            }
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    std::printf("right %d, wrong %d of %d renderings\n", total.right, total.wrong, 2 * 26 * 6 * 2);
    EXPECT_GT(total.right, 20 * total.wrong);
    EXPECT_GT(total.right, 2 * 26 * 6);
}

}  // namespace
