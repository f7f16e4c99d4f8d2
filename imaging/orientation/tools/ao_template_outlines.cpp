// Writes the outline centres of the contour template table as C++ source (stdout): the digit and letter
// glyphs of Liberation Sans and Liberation Serif rendered by FreeType, the MICR digits from hand-drawn
// polygons; each traced with the orientation tracer from its leftmost top pixel (clockwise on the page),
// scaled per axis to 0..99 and sampled at 20 points evenly spaced along the outline.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "orientation/AOContourPositionRecognition.h"
#include "orientation/AOPreprocess.h"

namespace {

using Image = std::vector<uint8_t>;

// One source for one output record. The face value decides which other field counts: 0 and 1 use
// ch with the matching font, 2 uses micr with the polygons, and the unused field stays 0.
struct Glyph {
    // Copied unchanged into the generated record; it has no effect on rendering or sampling.
    int32_t weight;
    const char* name;
    char ch;       // rendered character, 0 for a polygon
    int32_t face;  // 0 Sans, 1 Serif, 2 polygon
    int32_t micr;  // MICR digit
};

// E-13B digits on a 7 x 9 unit grid (x right, y down), even-odd filled; the counters make the holes.
struct Polygon {
    // Each ring is a flat list of x, y pairs and closes by itself, because the fill joins the last
    // pair to the first. The start point is not repeated.
    std::vector<std::vector<int32_t>> rings;  // x0 y0 x1 y1 ...
};

// Every value without a case of its own gets the shape of 9. The first ring is the outer outline
// and later rings are counters; ring direction doesn't matter to the even-odd fill.
Polygon MicrDigit(int32_t d) {
    switch (d) {
        case 1:
            return {{{1, 0, 4, 0, 4, 6, 6, 6, 6, 9, 1, 9, 1, 6, 3, 6, 3, 2, 1, 2}}};
        case 2:
            return {{{0, 0, 6, 0, 6, 5, 2, 5, 2, 7, 6, 7, 6, 9, 0, 9, 0, 4, 4, 4, 4, 2, 0, 2}}};
        case 3:
            return {{{0, 0, 5, 0, 5, 3, 7, 3, 7, 9, 0, 9, 0, 7, 5, 7, 5, 5, 2, 5, 2, 4, 3, 4, 3, 2, 0, 2}}};
        case 4:
            return {{{0, 0, 2, 0, 2, 5, 4, 5, 4, 3, 6, 3, 6, 5, 7, 5, 7, 7, 6, 7, 6, 9, 4, 9, 4, 7, 0, 7}}};
        case 5:
            return {{{0, 0, 6, 0, 6, 2, 2, 2, 2, 4, 6, 4, 6, 9, 0, 9, 0, 7, 4, 7, 4, 6, 0, 6}}};
        case 6:
            return {{{0, 0, 3, 0, 3, 4, 6, 4, 6, 9, 0, 9}, {2, 6, 4, 6, 4, 7, 2, 7}}};
        case 7:
            return {{{0, 0, 6, 0, 6, 3, 5, 3, 5, 9, 3, 9, 3, 3, 2, 3, 2, 4, 0, 4}}};
        case 8:
            return {{{1, 0, 6, 0, 6, 4, 7, 4, 7, 9, 0, 9, 0, 4, 1, 4},
                     {3, 1, 4, 1, 4, 3, 3, 3},
                     {2, 6, 5, 6, 5, 7, 2, 7}}};
        default:
            return {{{0, 0, 6, 0, 6, 9, 3, 9, 3, 5, 0, 5}, {2, 2, 4, 2, 4, 3, 2, 3}}};
    }
}

// Tests each pixel of the work image against all the rings and only ever adds ink, so the image
// must come in zeroed. One grid unit becomes scale pixels, and ox, oy is where grid point 0, 0
// lands.
void FillPolygon(const Polygon& p, int32_t scale, int32_t ox, int32_t oy, Image* img) {
    for (int32_t y = 0; y < kAOWorkSide; ++y) {
        // The half pixel tests pixel centres. With whole-number corners and scale 40 a centre
        // never falls on a grid line: the first row inside gives 0.5 / 40 = 0.0125.
        const double sy = (y - oy + 0.5) / scale;
        for (int32_t x = 0; x < kAOWorkSide; ++x) {
            const double sx = (x - ox + 0.5) / scale;
            bool inside = false;
            for (const auto& r : p.rings) {
                const size_t n = r.size() / 2;
                for (size_t i = 0, j = n - 1; i < n; j = i++) {
                    const double xi = r[2 * i], yi = r[2 * i + 1], xj = r[2 * j], yj = r[2 * j + 1];
                    // Counts the edges crossed by a ray going right. The first test also skips
                    // horizontal edges, so yj - yi is not zero in the division. In digit 6 the
                    // point 3, 6.5 crosses the outer edge at x = 6 and the counter edge at x = 4;
                    // two flips leave it outside, which makes the hole.
                    if ((yi > sy) != (yj > sy) && sx < (xj - xi) * (sy - yi) / (yj - yi) + xi)
                        inside = !inside;
                }
            }
            if (inside) (*img)[y * kAOWorkSide + x] = 255;
        }
    }
}

// Puts the bitmap's top left corner at 100, 100, ignoring the baseline, since the outline is later
// scaled to its own box. Like the polygon fill it only adds ink. False means that FreeType could
// not set the size or load the glyph.
bool RenderChar(FT_Face face, char ch, Image* img) {
    if (FT_Set_Pixel_Sizes(face, 0, 300) != 0 ||
        FT_Load_Char(face, static_cast<FT_ULong>(ch), FT_LOAD_RENDER) != 0)
        return false;
    // Refers to the face's glyph slot, which the next load into the same face overwrites, so the
    // pixels are copied out before returning.
    const FT_Bitmap& bm = face->glyph->bitmap;
    const int32_t ox = 100, oy = 100;
    for (uint32_t y = 0; y < bm.rows; ++y)
        for (uint32_t x = 0; x < bm.width; ++x)
            if (bm.buffer[y * bm.pitch + x] >= 128 && oy + y < 560 && ox + x < 560)
                (*img)[(oy + y) * kAOWorkSide + ox + x] = 255;
    return true;
}

// The 20 centres of the outer outline of the topmost shape in the image.
bool Sample(const Image& img, uint8_t* cx, uint8_t* cy) {
    std::vector<uint8_t> visited(kAOWorkPixels, 0);
    std::vector<AOPoint> store(kAOPointCapacity);
    AOPList list{store.data(), 0, kAOPointCapacity};
    int32_t n = 0;
    // Scans row by row, so the first ink pixel is the leftmost of the top row, and this fixes
    // where the 20 samples begin. The first and last rows are skipped to keep a start pixel's
    // neighbours above and below inside the image. The scan ends at the first trace that returns
    // points.
    for (int32_t p = kAOWorkSide; p < kAOWorkPixels - kAOWorkSide && n == 0; ++p)
        if (img[p] != 0)
            n = AOTraceContour(p % kAOWorkSide, p / kAOWorkSide, img.data(), 0, kAONeighbourOffsets,
                               visited.data(), &list);
    // Forty points leave 39 after the closing one is dropped, enough for 20 different indices: 0,
    // 1, 3, 5 and so on.
    if (n < 40) return false;
    --n;  // the start point closes the list
    AOContour box{};
    AOGetContourBox(store.data(), n, &box);
    const int32_t w = box.iMaxX - box.iMinX, h = box.iMaxY - box.iMinY;
    for (int32_t i = 0; i < kAOTemplatePoints; ++i) {
        // Spacing goes by position in the point list, not by measured length. With n = 1000,
        // sample 7 is point 350.
        const AOPoint& q = store[static_cast<size_t>(i) * n / kAOTemplatePoints];
        // The box minimum maps to 0 and the maximum to 99, rounding down: an offset of 50 in a
        // width of 200 gives 24. The outline must span more than one column and one row, as w and
        // h are divisors.
        cx[i] = static_cast<uint8_t>((q.x - box.iMinX) * 99 / w);
        cy[i] = static_cast<uint8_t>((q.y - box.iMinY) * 99 / h);
    }
    return true;
}

// The order here is the order of the generated table. Entry 0 must stay the Sans 2, because main
// fills that index from the fixed centres below instead of rendering it.
const Glyph kGlyphs[kAOTemplateCount] = {
    {15, "NUM_2_ARIAL", '2', 0, 0},
    {15, "NUM_3_ARIAL", '3', 0, 0},
    {20, "NUM_4_ARIAL", '4', 0, 0},
    {5, "NUM_5_ARIAL", '5', 0, 0},
    {5, "NUM_7_ARIAL", '7', 0, 0},
    {15, "NUM_2_TIMESNEWROMAN", '2', 1, 0},
    {15, "NUM_3_TIMESNEWROMAN", '3', 1, 0},
    {20, "NUM_4_TIMESNEWROMAN", '4', 1, 0},
    {5, "NUM_5_TIMESNEWROMAN", '5', 1, 0},
    {5, "NUM_7_TIMESNEWROMAN", '7', 1, 0},
    {10, "NUM_1_MICR", 0, 2, 1},
    {0, "NUM_2_MICR", 0, 2, 2},
    {15, "NUM_3_MICR", 0, 2, 3},
    {15, "NUM_4_MICR", 0, 2, 4},
    {0, "NUM_5_MICR", 0, 2, 5},
    {10, "NUM_6_MICR", 0, 2, 6},
    {20, "NUM_7_MICR", 0, 2, 7},
    {0, "NUM_8_MICR", 0, 2, 8},
    {10, "NUM_9_MICR", 0, 2, 9},
    {15, "ENG_A_ARIAL", 'A', 0, 0},
    {15, "ENG_C_ARIAL", 'C', 0, 0},
    {0, "ENG_E_ARIAL", 'E', 0, 0},
    {15, "ENG_F_ARIAL", 'F', 0, 0},
    {15, "ENG_G_ARIAL", 'G', 0, 0},
    {0, "ENG_J_ARIAL", 'J', 0, 0},
    {0, "ENG_K_ARIAL", 'K', 0, 0},
    {5, "ENG_L_ARIAL", 'L', 0, 0},
    {15, "ENG_M_ARIAL", 'M', 0, 0},
    {15, "ENG_R_ARIAL", 'R', 0, 0},
    {5, "ENG_T_ARIAL", 'T', 0, 0},
    {15, "ENG_W_ARIAL", 'W', 0, 0},
    {15, "ENG_A_TIMESNEWROMAN", 'A', 1, 0},
    {15, "ENG_C_TIMESNEWROMAN", 'C', 1, 0},
    {10, "ENG_E_TIMESNEWROMAN", 'E', 1, 0},
    {15, "ENG_F_TIMESNEWROMAN", 'F', 1, 0},
    {15, "ENG_G_TIMESNEWROMAN", 'G', 1, 0},
    {15, "ENG_J_TIMESNEWROMAN", 'J', 1, 0},
    {0, "ENG_K_TIMESNEWROMAN", 'K', 1, 0},
    {5, "ENG_L_TIMESNEWROMAN", 'L', 1, 0},
    {15, "ENG_M_TIMESNEWROMAN", 'M', 1, 0},
    {15, "ENG_R_TIMESNEWROMAN", 'R', 1, 0},
    {5, "ENG_T_TIMESNEWROMAN", 'T', 1, 0},
    {15, "ENG_W_TIMESNEWROMAN", 'W', 1, 0},
    {15, "ENG_a_ARIAL", 'a', 0, 0},
    {10, "ENG_e_ARIAL", 'e', 0, 0},
    {15, "ENG_f_ARIAL", 'f', 0, 0},
    {15, "ENG_h_ARIAL", 'h', 0, 0},
    {15, "ENG_k_ARIAL", 'k', 0, 0},
    {15, "ENG_m_ARIAL", 'm', 0, 0},
    {15, "ENG_r_ARIAL", 'r', 0, 0},
    {15, "ENG_t_ARIAL", 't', 0, 0},
    {15, "ENG_y_ARIAL", 'y', 0, 0},
    {15, "ENG_a_TIMESNEWROMAN", 'a', 1, 0},
    {10, "ENG_e_TIMESNEWROMAN", 'e', 1, 0},
    {15, "ENG_f_TIMESNEWROMAN", 'f', 1, 0},
    {15, "ENG_h_TIMESNEWROMAN", 'h', 1, 0},
    {15, "ENG_k_TIMESNEWROMAN", 'k', 1, 0},
    {15, "ENG_m_TIMESNEWROMAN", 'm', 1, 0},
    {15, "ENG_r_TIMESNEWROMAN", 'r', 1, 0},
    {15, "ENG_t_TIMESNEWROMAN", 't', 1, 0},
    {15, "ENG_y_TIMESNEWROMAN", 'y', 1, 0},
};

// The one record whose centres are given rather than rendered.
const uint8_t kTwoSansX[20] = {38, 66, 93, 90, 66, 38, 37, 65, 93, 89, 61, 33, 5, 9, 36, 64, 76, 50, 23, 2};
// Pairs with kTwoSansX by index on the same 0 to 99 scale, starting at the top with 38, 0 and then
// 66, 1.
const uint8_t kTwoSansY[20] = {0, 1, 15, 42, 60, 77, 87, 87, 87, 99, 99, 99, 99, 80, 62, 46, 21, 10, 19, 25};

// The label follows the closing brace, so the caller uses it both to separate the x row from the y
// row and to close the record.
void Row(const char* label, const uint8_t* v) {
    std::printf("     {");
    for (int32_t i = 0; i < kAOTemplatePoints; ++i) std::printf(i == 0 ? "%d" : ", %d", v[i]);
    std::printf("}%s\n", label);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SANS.ttf SERIF.ttf\n", argv[0]);
        return 2;
    }
    FT_Library lib;
    // The index matches the face field of Glyph, so the Sans file must come first on the command
    // line.
    FT_Face faces[2];
    if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, argv[1], 0, &faces[0]) != 0 ||
        FT_New_Face(lib, argv[2], 0, &faces[1]) != 0) {
        std::fprintf(stderr, "cannot open the fonts\n");
        return 1;
    }
    // Output starts before any glyph is rendered. A later failure leaves an incomplete table on
    // stdout, and only the exit status and the message tell it apart.
    std::printf(
        "// Generated by imaging/orientation/tools/ao_template_outlines from Liberation Sans and Serif and\n"
        "// the MICR polygons; the test ao_template_outlines_rebuild reruns it and compares.\n"
        "#include \"orientation/AOContourPositionRecognition.h\"\n\n"
        "const AOTemplateOutline kAOTemplateOutlines[kAOTemplateCount] = {\n");
    for (int32_t i = 0; i < kAOTemplateCount; ++i) {
        const Glyph& g = kGlyphs[i];
        uint8_t x[20], y[20];
        if (i == 0) {
            std::memcpy(x, kTwoSansX, 20);
            std::memcpy(y, kTwoSansY, 20);
        } else {
            // A fresh blank image for each glyph; ink left from the previous one could become the
            // first pixel found and be traced instead.
            Image img(kAOWorkPixels, 0);
            // Value 2 has to be handled before faces is indexed, since that array holds two
            // entries. At scale 40 the 7 x 9 grid takes 280 x 360 pixels from 150, 100, well
            // inside the work image.
            if (g.face == 2)
                FillPolygon(MicrDigit(g.micr), 40, 150, 100, &img);
            else if (!RenderChar(faces[g.face], g.ch, &img))
                return 1;
            if (!Sample(img, x, y)) {
                std::fprintf(stderr, "no outline for %s\n", g.name);
                return 1;
            }
        }
        std::printf("    {%d,\n     \"%s\",\n", g.weight, g.name);
        Row(",", x);
        Row("},", y);
    }
    std::printf("};\n");
    // Faces go before the library, because FT_Done_FreeType destroys the faces it still owns.
    FT_Done_Face(faces[0]);
    FT_Done_Face(faces[1]);
    FT_Done_FreeType(lib);
    return 0;
}
