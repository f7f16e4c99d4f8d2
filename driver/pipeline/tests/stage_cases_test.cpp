// Worked examples of the image stages, one table row each.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "StageRun.h"
#include "stages/HalftoneTable.h"
#include "stages/StageParameters.h"

namespace {

// Runs image stages and compares their output with bytes worked out by hand. Small builders fill a
// stage's parameter struct, RecordBytes turns it into a byte record, and RunStage passes record
// and page to the stage and returns the output, the init result and the output size per block. The
// table test runs its rows on the whole page and, where a row allows it, again line by line.
// Further tests cover refused records, buffers too large to allocate, output that depends on how
// the page is cut into blocks, and the halftone table.
constexpr double kR = 0.212671, kG = 0.71516, kB = 0.072169;

CImageProcess_Parameter_ColorToGray Gray(uint32_t pixel, double r, double g, double b, uint8_t filter = 0) {
    CImageProcess_Parameter_ColorToGray p{};
    p.Pixel = pixel;
    p.CofficientR = r;
    p.CofficientG = g;
    p.CofficientB = b;
    p.ColorFilter = filter;
    return p;
}

// A negative custom keeps the built-in pattern at index; otherwise all thresholds get the one
// value custom. Gray above the threshold is white (0), gray equal to it is black (1): with 100,
// the grays 101, 100, 0, 255 give the bits 0110, so eight pixels make 0x66.
CImageProcess_Parameter_G8ToHalftone Halftone(uint32_t pixel, uint8_t index, int custom = -1) {
    CImageProcess_Parameter_G8ToHalftone p{};
    p.Pixel = pixel;
    p.bTableIndex = index;
    if (custom >= 0) {
        p.blCustomHalftoneTable = 1;
        // memset stores only the low byte, so custom must stay within 0 to 255; 256 would fill the
        // table with 0.
        memset(p.CustomHalftoneTable, custom, sizeof p.CustomHalftoneTable);
    }
    return p;
}

// The record describes lines of two 3-byte pixels, so a row using it needs 6 input bytes per line.
CImageProcess_Parameter_SWGamma Gamma() {
    CImageProcess_Parameter_SWGamma p{};
    p.dwBytePerPixel = 3;
    p.dwPixelPerLine = 2;
    // Each channel adds a different amount, so a mixed-up table shows in the output. The cast
    // wraps at 256: 254 in channel 1 gives 256, stored as 0, and 255 in channel 2 gives 258,
    // stored as 2.
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) p.GammaTable[c][v] = static_cast<uint8_t>(v + c + 1);
    return p;
}

// Widths count pixels, not bytes: four 24 bit pixels are 12 input bytes per line. Output lines of
// 1 bit pixels end on a full byte, so 6 pixels still take one byte.
CImageProcess_Parameter_Scale Scale(uint32_t srcWidth, uint32_t srcLength, uint32_t destWidth,
                                    uint32_t destLength, uint32_t bits) {
    CImageProcess_Parameter_Scale p{};
    p.dwSrcWidth = srcWidth;
    p.dwSrcLength = srcLength;
    p.dwDestWidth = destWidth;
    p.dwDestLength = destLength;
    p.dwBitsPerPixel = bits;
    return p;
}

CImageProcess_Parameter_Scale Rate(uint32_t width, uint32_t numerator, uint32_t denominator, uint32_t bits) {
    CImageProcess_Parameter_Scale p = Scale(width, 0, width, 0, bits);
    // The flag makes the zero lengths acceptable; NearestScale refuses a destination length of 0
    // without it.
    p.blYRateFraction = 1;
    p.dwYRateFraction[0] = numerator;
    p.dwYRateFraction[1] = denominator;
    return p;
}

// Joins the parts in list order. Bytes(12, 0xFF) with parentheses is a run of twelve equal bytes,
// while a braced part such as {0xF0} lists its bytes one by one.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& b : parts) all.insert(all.end(), b.begin(), b.end());
    return all;
}

CImageProcess_Parameter_T5YCCToC24 YccToColor(uint32_t pixel, bool invertGamma = false) {
    CImageProcess_Parameter_T5YCCToC24 p{};
    p.Pixel = pixel;
    p.fYCCRPart = 0.299;
    p.fYCCGPart = 0.587;
    p.fYCCBPart = 0.114;
    p.blApplyGamma = invertGamma;
    // Table 0 is all zeros and tables 1 to 3 invert, so a channel sent through table 0 would show
    // as 0: the expected 0, 135, 0 becomes 255, 120, 255. The tables are filled even with the flag
    // off, so a stage that applies them regardless fails its row.
    for (int t = 0; t < 4; ++t)
        for (int v = 0; v < 256; ++v) p.GammaTable[t][v] = static_cast<uint8_t>(t == 0 ? 0 : 255 - v);
    return p;
}

// One input line of 4 x pixel bytes carries two image lines: two rows of luma, then the chroma.
// The gray output is the first half, so for two pixels the bytes 1 to 8 give 1 to 4.
CImageProcess_Parameter_TolvaYCC422ToTrueGray Luma(uint32_t pixel, bool doubling) {
    CImageProcess_Parameter_TolvaYCC422ToTrueGray p{};
    p.Pixel = pixel;
    p.blApplyGamma = doubling;
    // Doubling wraps from 128 on, as 2 x 128 = 256 is stored as 0; the row that uses it stays at
    // lumas 1 to 4.
    for (int v = 0; v < 256; ++v) p.GammaTable[v] = static_cast<uint8_t>(2 * v);
    return p;
}

CImageProcess_Parameter_CutImage Cut(bool colour, bool delay, uint32_t pixel, uint32_t left, uint32_t right,
                                     uint32_t top) {
    CImageProcess_Parameter_CutImage p{};
    p.blColor = colour;
    p.blDelayCutTop = delay;
    p.Pixel = pixel;
    p.dwCutLeft = left;
    p.dwCutRight = right;
    p.dwCutTop = top;
    return p;
}

// Lines of `width` bytes, byte x of line y being 10 y + x.
Bytes Numbered(uint32_t lines, uint32_t width) {
    Bytes b;
    for (uint32_t y = 0; y < lines; ++y)
        for (uint32_t x = 0; x < width; ++x) b.push_back(static_cast<uint8_t>(10 * y + x));
    return b;
}

// Bytes x0..x1 (exclusive) of the lines y0..y1 (exclusive) of Numbered.
Bytes NumberedPart(uint32_t y0, uint32_t y1, uint32_t x0, uint32_t x1) {
    // The values are computed again from the formula, not sliced from a page, so nothing checks
    // the ranges against the page size. An empty range adds no bytes.
    Bytes b;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) b.push_back(static_cast<uint8_t>(10 * y + x));
    return b;
}

// Line i of a one-pixel colour page: R i, G 100 + i, B 200 + i.
Bytes Channels(uint32_t lines) {
    Bytes b;
    for (uint32_t i = 0; i < lines; ++i) b.insert(b.end(), {uint8_t(i), uint8_t(100 + i), uint8_t(200 + i)});
    return b;
}

// The raw line interleaves three segments of 860 pixels, 2580 in all, so 2000 + 581 is refused.
// Pixel i of segment s is byte 3 i + s: a left of 859 reads byte 2577, the last of segment 0, then
// bytes 1 and 4 of segment 1.
CImageProcess_Parameter_TolvaCisPack Tolva(uint32_t left, uint32_t pixels, bool reverse) {
    CImageProcess_Parameter_TolvaCisPack p{};
    p.dwResolution = 300;
    p.dwPixelSize = 1;
    p.dwLeft = left;
    p.dwPixels = pixels;
    p.blReverse = reverse;
    return p;
}

Bytes TolvaLine() {
    Bytes b(2580);
    // The pattern repeats every 251 bytes, which is neither 256 nor the segment length, so a read
    // displaced by one of these shows up: byte 860 holds 107, not 0.
    for (size_t j = 0; j < b.size(); ++j) b[j] = static_cast<uint8_t>(j % 251);
    return b;
}

// Four sections are interleaved byte by byte, so a raw line has 4 x n x bpp bytes. With n = 2,
// byte 4 p + s is pixel p of section s, and 10 to 17 come out as 10, 14, 11, 15, 12, 16, 13, 17.
// Pixels asked for beyond the sections are expected as 0xFF.
CImageProcess_Parameter_ModelCIRgbCisPack ModelCI(uint32_t n, uint32_t bpp, uint32_t pixels) {
    CImageProcess_Parameter_ModelCIRgbCisPack p{};
    p.dwPixelsPerSection = n;
    p.dwBytesPerPixel = bpp;
    p.dwPixels = pixels;
    // Both flags are negative: 1 switches the step off. A row about cutting or reordering has to
    // set its flag to 0 and fill in the cuts or the order, which are zero here.
    p.blNotCutUnUsedPixels = 1;
    p.blNotReorderSection = 1;
    return p;
}

// Each stage may have its own parameter struct, so the record is held as plain bytes and one table
// can serve them all. The input must be whole lines, because the line by line run gets its line
// count from input size / lineBytes.
struct Case {
    const char* name;
    uint32_t id;
    Bytes record;
    uint32_t lineBytes;  // input bytes per line, for the block cut
    Bytes input;
    Bytes expected;
    bool lineByLine = true;  // the same bytes when the page comes line by line
};

// The table is built on the first call and kept until the program ends, so the returned reference
// stays valid. A row that leaves out the last field gets lineByLine = true.
const std::vector<Case>& Cases() {
    // In 1 bit output the first pixel is the top bit and a set bit is black. With threshold 128,
    // the grays 128, 129, 0, 255, 128, 129, 200, 100 give 10101001, which is 0xA9. Halving the
    // width of a 1 bit line takes every second bit: the 12 bits of 0x0F 0xFF give 001111, and two
    // clear bits fill the byte to 0x3C.
    static const std::vector<Case> cases = {
        {"C24ToC48 doubles every byte",
         kStageC24ToC48,
         RecordBytes(CImageProcess_Parameter_Pixel{1}),
         3,
         {1, 2, 3, 250, 251, 252},
         {1, 1, 2, 2, 3, 3, 250, 250, 251, 251, 252, 252}},
        {"G8ToG16 doubles every byte",
         kStageG8ToG16,
         RecordBytes(CImageProcess_Parameter_Pixel{2}),
         2,
         {0x12, 0xFF, 0, 7},
         {0x12, 0x12, 0xFF, 0xFF, 0, 0, 7, 7}},
        {"C24ToG8 turns white into 254",
         kStageC24ToG8,
         RecordBytes(Gray(2, kR, kG, kB)),
         6,
         {255, 255, 255, 255, 0, 0},
         {254, 54}},
        {"C24ToG8 clamps instead of wrapping",
         kStageC24ToG8,
         RecordBytes(Gray(1, 1, 1, 1)),
         3,
         {200, 200, 200},
         {255}},
        {"C24ToG8 takes the green channel",
         kStageC24ToG8,
         RecordBytes(Gray(2, kR, kG, kB, 2)),
         6,
         {10, 20, 30, 40, 50, 60},
         {20, 50}},
        {"C24ToG8 clamps negative sums at 0",
         kStageC24ToG8,
         RecordBytes(Gray(1, -1, 0, 0)),
         3,
         {200, 0, 0},
         {0}},
        {"C24ToG16 writes the gray twice",
         kStageC24ToG16,
         RecordBytes(Gray(2, kR, kG, kB)),
         6,
         {255, 255, 255, 0, 0, 255},
         {254, 254, 18, 18}},
        {"G8ToLineart keeps the threshold black",
         kStageG8ToLineart,
         RecordBytes(CImageProcess_Parameter_G8ToLineart{8, 128}),
         8,
         {128, 129, 0, 255, 128, 129, 200, 100},
         {0xA9}},
        {"G8ToHalftone pattern 0 on gray 128",
         kStageG8ToHalftone,
         RecordBytes(Halftone(8, 0)),
         8,
         Bytes(16, 128),
         {0x70, 0x0F}},
        {"G8ToHalftone pattern 16 is pattern 0",
         kStageG8ToHalftone,
         RecordBytes(Halftone(8, 16)),
         8,
         Bytes(16, 128),
         {0x70, 0x0F}},
        {"G8ToHalftone custom pattern",
         kStageG8ToHalftone,
         RecordBytes(Halftone(16, 3, 100)),
         16,
         {101, 100, 0, 255, 101, 100, 0, 255, 101, 100, 0, 255, 101, 100, 0, 255},
         {0x66, 0x66}},
        {"G8ToErrorDiffusion all white", kStageG8ToErrorDiffusion,
         RecordBytes(CImageProcess_Parameter_Pixel{16}), 16, Bytes(64, 255), Bytes(8, 0x00)},
        {"G8ToErrorDiffusion all black", kStageG8ToErrorDiffusion,
         RecordBytes(CImageProcess_Parameter_Pixel{16}), 16, Bytes(64, 0), Bytes(8, 0xFF)},
        {"G8ToErrorDiffusion one line of 128",
         kStageG8ToErrorDiffusion,
         RecordBytes(CImageProcess_Parameter_Pixel{8}),
         8,
         Bytes(8, 128),
         {0x55}},
        {"SWGamma one table per byte",
         kStageSWGamma,
         RecordBytes(Gamma()),
         6,
         {10, 20, 30, 0, 254, 255},
         {11, 22, 33, 1, 0, 2}},
        {"NearestScale 1 bit 200 to 100 pixels", kStageNearestScale, RecordBytes(Scale(200, 2, 100, 2, 1)),
         25, Concat({Bytes(25, 0xAA), Bytes(25, 0x55)}), Concat({Bytes(12, 0xFF), {0xF0}, Bytes(13, 0x00)}),
         false},
        {"NearestScale 1 bit ends lines on a byte, bits past the width white",
         kStageNearestScale,
         RecordBytes(Scale(12, 2, 6, 2, 1)),
         2,
         {0xFF, 0xF0, 0x0F, 0xFF},
         {0xFC, 0x3C},
         false},
        {"NearestScale repeats lines when enlarging by 2",
         kStageNearestScale,
         RecordBytes(Scale(2, 3, 2, 6, 8)),
         2,
         {1, 2, 3, 4, 5, 6},
         {1, 2, 1, 2, 3, 4, 3, 4, 5, 6, 5, 6},
         false},
        {"NearestScale 24 bit halves the width",
         kStageNearestScale,
         RecordBytes(Scale(4, 1, 2, 1, 24)),
         12,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {1, 2, 3, 7, 8, 9},
         false},
        {"NearestScale by rate halves the lines",
         kStageNearestScale,
         RecordBytes(Rate(1, 1, 2, 8)),
         1,
         {1, 2, 3, 4},
         {1, 3},
         false},
        {"BiLinearScale at equal sizes reproduces the input",
         kStageBiLinearScale,
         RecordBytes(Scale(2, 3, 2, 3, 24)),
         6,
         {0, 1, 2, 3, 4, 5, 250, 251, 252, 253, 254, 255, 9, 8, 7, 6, 5, 4},
         {0, 1, 2, 3, 4, 5, 250, 251, 252, 253, 254, 255, 9, 8, 7, 6, 5, 4}},
        {"BiLinearScale enlarging ends on the last source pixel",
         kStageBiLinearScale,
         RecordBytes(Scale(2, 2, 5, 2, 8)),
         2,
         {10, 20, 30, 40},
         {10, 13, 17, 20, 20, 30, 33, 37, 40, 40},
         false},
        {"BiLinearScale halves three lines to two",
         kStageBiLinearScale,
         RecordBytes(Scale(1, 3, 1, 2, 8)),
         1,
         {10, 20, 30},
         {10, 30},
         false},
        {"HighQualityScaleUp repeats pixels and lines",
         kStageHighQualityScaleUp,
         RecordBytes(Scale(2, 1, 6, 3, 8)),
         2,
         {7, 9},
         {7, 7, 7, 9, 9, 9, 7, 7, 7, 9, 9, 9, 7, 7, 7, 9, 9, 9}},
        {"T5YCCToC24 white group",
         kStageT5YCCToC24,
         RecordBytes(YccToColor(2)),
         6,
         {255, 255, 255, 255, 128, 128},
         Bytes(12, 255),
         false},
        {"T5YCCToC24 clamps red instead of wrapping",
         kStageT5YCCToC24,
         RecordBytes(YccToColor(2)),
         6,
         {255, 255, 255, 255, 255, 128},
         {255, 164, 255, 255, 164, 255, 255, 164, 255, 255, 164, 255},
         false},
        {"T5YCCToC24 places the four lumas",
         kStageT5YCCToC24,
         RecordBytes(YccToColor(2)),
         6,
         {10, 20, 30, 40, 128, 128},
         {10, 10, 10, 30, 30, 30, 20, 20, 20, 40, 40, 40},
         false},
        {"C24ToT5YCC pure blue",
         kStageC24ToT5YCC,
         RecordBytes(CImageProcess_Parameter_C24ToT5YCC{2, 0.299, 0.587, 0.114}),
         6,
         {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255},
         {29, 29, 29, 29, 107, 255},
         false},
        {"C24ToT5YCC leaves an odd last line",
         kStageC24ToT5YCC,
         RecordBytes(CImageProcess_Parameter_C24ToT5YCC{2, 0.299, 0.587, 0.114}),
         6,
         Concat({{10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40}, Bytes(6, 200)}),
         {10, 30, 20, 40, 128, 128},
         false},
        {"TolvaYCC422ToC24 dark with negative chroma",
         kStageTolvaYCC422ToC24,
         RecordBytes(YccToColor(1)),
         4,
         {0, 0, 0, 0},
         {0, 135, 0, 0, 135, 0},
         false},
        {"TolvaYCC422ToC24 through the gamma tables",
         kStageTolvaYCC422ToC24,
         RecordBytes(YccToColor(1, true)),
         4,
         {0, 0, 0, 0},
         {255, 120, 255, 255, 120, 255},
         false},
        {"TolvaYCC422ToC24 neutral chroma keeps the luma",
         kStageTolvaYCC422ToC24,
         RecordBytes(YccToColor(2)),
         8,
         {10, 20, 30, 40, 128, 128, 128, 128},
         {10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40},
         false},
        {"TolvaYCC422ToTrueGray keeps the luma rows",
         kStageTolvaYCC422ToTrueGray,
         RecordBytes(Luma(2, false)),
         8,
         {1, 2, 3, 4, 5, 6, 7, 8},
         {1, 2, 3, 4},
         false},
        {"TolvaYCC422ToTrueGray through its gamma",
         kStageTolvaYCC422ToTrueGray,
         RecordBytes(Luma(2, true)),
         8,
         {1, 2, 3, 4, 5, 6, 7, 8},
         {2, 4, 6, 8},
         false},
        {"CutImage cuts top, left and right", kStageCutImage, RecordBytes(Cut(false, false, 4, 1, 1, 3)), 4,
         Numbered(6, 4), NumberedPart(3, 6, 1, 3)},
        {"CutImage colour cuts whole pixels", kStageCutImage, RecordBytes(Cut(true, false, 3, 1, 1, 0)), 9,
         Numbered(2, 9), NumberedPart(0, 2, 3, 6)},
        {"CutImage with the delay ring emits lines 0 to 6 of 10", kStageCutImage,
         RecordBytes(Cut(false, true, 4, 0, 2, 3)), 4, Numbered(10, 4), NumberedPart(0, 7, 0, 2)},
        {"LineDifference skips 0, 4, 8", kStageLineDifference,
         RecordBytes(CImageProcess_Parameter_LineDifference{1, {0, 4, 8}}), 3, Channels(12),
         {0, 104, 208, 1, 105, 209, 2, 106, 210, 3, 107, 211}},
        {"LineDifference without skips passes every line", kStageLineDifference,
         RecordBytes(CImageProcess_Parameter_LineDifference{1, {0, 0, 0}}), 3, Channels(3), Channels(3)},
        {"LineDifference delays blue most when red lags most", kStageLineDifference,
         RecordBytes(CImageProcess_Parameter_LineDifference{1, {2, 1, 0}}), 3, Channels(4),
         {2, 101, 200, 3, 102, 201}},
        {"HorizontalMirror keeps the bytes of a pixel", kStageHorizontalMirror,
         RecordBytes(CImageProcess_Parameter_HorizontalMirror{3, 2}), 6,
         {1, 2, 3, 4, 5, 6},
         {5, 6, 3, 4, 1, 2}},
        {"LeftRightPadding", kStageLeftRightPadding, RecordBytes(CImageProcess_Parameter_LeftRightPadding{2, 1, 2, 9}),
         2, {1, 2, 3, 4},
         {9, 1, 2, 9, 9, 9, 3, 4, 9, 9}},
        {"ModifyWidth with equal lengths copies", kStageModifyWidth,
         RecordBytes(CImageProcess_Parameter_ModifyWidth{3, 3, 7}), 3, Numbered(2, 3), Numbered(2, 3)},
        {"ModifyWidth pads", kStageModifyWidth, RecordBytes(CImageProcess_Parameter_ModifyWidth{2, 4, 0xFF}), 2,
         {1, 2, 3, 4},
         {1, 2, 0xFF, 0xFF, 3, 4, 0xFF, 0xFF}},
        {"ModifyWidth cuts", kStageModifyWidth, RecordBytes(CImageProcess_Parameter_ModifyWidth{3, 1, 0}), 3,
         {1, 2, 3, 4, 5, 6},
         {1, 4}},
        {"QX417ColorPack interleaves the rows", kStageQX417ColorPack, RecordBytes(CImageProcess_Parameter_Pixel{2}), 6,
         {1, 2, 11, 12, 21, 22},
         {1, 11, 21, 2, 12, 22}},
        {"BackgroundColorUnpack makes rows", kStageBackgroundColorUnpack,
         RecordBytes(CImageProcess_Parameter_Pixel{2}), 6,
         {1, 11, 21, 2, 12, 22},
         {1, 2, 11, 12, 21, 22}},
        {"TolvaCisPack reversed starts with the last segment's last pixel", kStageTolvaCisPack,
         RecordBytes(Tolva(0, 3, true)), 2580, TolvaLine(),
         {2579 % 251, 2576 % 251, 2573 % 251}},
        {"TolvaCisPack crosses from segment 0 to 1", kStageTolvaCisPack, RecordBytes(Tolva(859, 3, false)), 2580,
         TolvaLine(),
         {2577 % 251, 1, 4}},
        {"ModelCIRgbCisPack fills past the sections with 0xFF", kStageModelCIRgbCisPack,
         RecordBytes(ModelCI(2, 1, 10)), 8,
         {10, 11, 12, 13, 14, 15, 16, 17},
         {10, 14, 11, 15, 12, 16, 13, 17, 0xFF, 0xFF}},
        {"ModelCIRgbCisPack reorders the sections",
         kStageModelCIRgbCisPack,
         [] {
             auto p = ModelCI(2, 1, 8);
             p.blNotReorderSection = 0;
             // Raw section 3 holds 13 and 17, so with this order these two come first.
             const uint8_t order[4] = {3, 2, 1, 0};
             memcpy(p.bSectionOrder, order, 4);
             return RecordBytes(p);
         }(),
         8,
         {10, 11, 12, 13, 14, 15, 16, 17},
         {13, 17, 12, 16, 11, 15, 10, 14}},
        {"ModelCIRgbCisPack takes one byte per plane, reversed", kStageModelCIRgbCisPack,
         [] {
             // With one pixel per section and two planes, bytes 10 to 13 are plane 0 and 20 to 23
             // plane 1. Pixel 3 is therefore 13, 23; reversing turns the order of the pixels but
             // not of the bytes inside one.
             auto p = ModelCI(1, 2, 4);
             p.blReverse = 1;
             return RecordBytes(p);
         }(),
         8,
         {10, 11, 12, 13, 20, 21, 22, 23},
         {13, 23, 12, 22, 11, 21, 10, 20}},
        {"ModelCIRgbCisPack cuts the unused pixels", kStageModelCIRgbCisPack,
         [] {
             auto p = ModelCI(4, 1, 8);
             p.blNotCutUnUsedPixels = 0;
             // Of the four pixels in each section the cuts leave the middle two: section 0 keeps
             // bytes 4 and 8, section 1 keeps 5 and 9.
             p.bCutSection0Left = p.bCutSection1Left = p.bCutSection2Left = p.bCutSection3Left = 1;
             p.bCutSection0Right = p.bCutSection1Right = p.bCutSection2Right = p.bCutSection3Right = 1;
             // The left offset counts in the line joined after the cuts: 4, 8, 5, 9, 6, 10, 7, 11
             // loses its 4. Seven pixels remain for the eight requested, so the last is 0xFF.
             p.dwLeft = 1;
             return RecordBytes(p);
         }(),
         16, Numbered(1, 16),
         {8, 5, 9, 6, 10, 7, 11, 0xFF}},
        {"NoProcessing copies",
         kStageNoProcessing,
         RecordBytes(CImageProcess_Parameter_Pixel{3}),
         3,
         {5, 6, 7},
         {5, 6, 7}},
    };
    return cases;
}

TEST(StageCases, WorkedExamples) {
    for (const Case& c : Cases()) {
        // All rows fail on the same source lines, so the trace is what names the row.
        SCOPED_TRACE(c.name);
        const StageResult whole = RunStage(c.id, c.record, c.input, c.lineBytes);
        // ASSERT leaves the whole test, so a failed init also keeps the later rows from running.
        // The EXPECT checks only record a mismatch and let the loop go on.
        ASSERT_TRUE(whole.initialized) << whole.error;
        EXPECT_EQ(whole.output, c.expected);
        if (!c.lineByLine) continue;
        // Line by line, with an empty block in front: the same bytes.
        std::vector<uint32_t> single(1, 0);
        // The list starts with one block of 0 lines and gains one block of 1 line per input line:
        // 6 bytes at 3 per line give 0, 1, 1.
        single.insert(single.end(), c.input.size() / c.lineBytes, 1);
        EXPECT_EQ(RunStage(c.id, c.record, c.input, c.lineBytes, single).output, c.expected);
    }
}

// Shared by two tests that differ in the error expected: -2005 for values a stage cannot use,
// -2006 for sizes it cannot allocate.
struct Refusal {
    const char* name;
    uint32_t id;
    Bytes record;
};

TEST(StageCases, InitRefusesUnusableRecords) {
    // Some rows sit just past a limit: 2000 + 581 is one pixel more than the 2580 of the raw line,
    // and 4 x 8193 x 2 = 65544 is above 65535, the largest 16 bit value.
    const Refusal refusals[] = {
        {"C24ToC48 without pixels", kStageC24ToC48, RecordBytes(CImageProcess_Parameter_Pixel{0})},
        {"G8ToG16 without pixels", kStageG8ToG16, RecordBytes(CImageProcess_Parameter_Pixel{0})},
        {"C24ToG8 without pixels", kStageC24ToG8, RecordBytes(Gray(0, kR, kG, kB))},
        {"C24ToG16 colour filter 4", kStageC24ToG16, RecordBytes(Gray(8, kR, kG, kB, 4))},
        {"G8ToLineart without pixels", kStageG8ToLineart,
         RecordBytes(CImageProcess_Parameter_G8ToLineart{0, 1})},
        {"G8ToHalftone without pixels", kStageG8ToHalftone, RecordBytes(Halftone(0, 0))},
        {"G8ToErrorDiffusion without pixels", kStageG8ToErrorDiffusion,
         RecordBytes(CImageProcess_Parameter_Pixel{0})},
        {"SWGamma four bytes per pixel", kStageSWGamma,
         [] {
             auto p = Gamma();
             // Only this field differs from the record that the worked example accepts, so the
             // refusal must come from it.
             p.dwBytePerPixel = 4;
             return RecordBytes(p);
         }()},
        {"NearestScale width 0", kStageNearestScale, RecordBytes(Scale(0, 10, 10, 10, 8))},
        {"NearestScale destination length 0", kStageNearestScale, RecordBytes(Scale(10, 10, 10, 0, 8))},
        {"NearestScale rate 1/0", kStageNearestScale, RecordBytes(Rate(10, 1, 0, 8))},
        {"NearestScale 16 bits", kStageNearestScale, RecordBytes(Scale(10, 10, 10, 10, 16))},
        {"BiLinearScale one output line", kStageBiLinearScale, RecordBytes(Scale(10, 10, 10, 1, 8))},
        {"BiLinearScale 1 bit", kStageBiLinearScale, RecordBytes(Scale(10, 10, 10, 10, 1))},
        {"BiLinearScale source length 0", kStageBiLinearScale, RecordBytes(Scale(10, 0, 10, 10, 8))},
        {"HighQualityScaleUp destination width 0", kStageHighQualityScaleUp,
         RecordBytes(Scale(10, 10, 0, 10, 8))},
        {"T5YCCToC24 odd width", kStageT5YCCToC24, RecordBytes(YccToColor(3))},
        {"TolvaYCC422ToC24 without pixels", kStageTolvaYCC422ToC24, RecordBytes(YccToColor(0))},
        {"TolvaYCC422ToC24 green weight 0", kStageTolvaYCC422ToC24,
         [] {
             auto p = YccToColor(4);
             // Solving the luma equation for green divides by this weight, so it cannot be 0.
             p.fYCCGPart = 0;
             return RecordBytes(p);
         }()},
        {"C24ToT5YCC red weight 1", kStageC24ToT5YCC,
         RecordBytes(CImageProcess_Parameter_C24ToT5YCC{2, 1.0, 0.0, 0.0})},
        {"C24ToT5YCC odd width", kStageC24ToT5YCC,
         RecordBytes(CImageProcess_Parameter_C24ToT5YCC{3, 0.299, 0.587, 0.114})},
        {"TolvaYCC422ToTrueGray without pixels", kStageTolvaYCC422ToTrueGray, RecordBytes(Luma(0, false))},
        {"CutImage cuts of the whole line", kStageCutImage, RecordBytes(Cut(false, false, 4, 2, 2, 0))},
        {"CutImage without pixels", kStageCutImage, RecordBytes(Cut(true, true, 0, 0, 0, 1))},
        {"LineDifference without pixels", kStageLineDifference,
         RecordBytes(CImageProcess_Parameter_LineDifference{0, {0, 1, 2}})},
        {"HorizontalMirror without bytes per pixel", kStageHorizontalMirror,
         RecordBytes(CImageProcess_Parameter_HorizontalMirror{4, 0})},
        {"LeftRightPadding without a source line", kStageLeftRightPadding,
         RecordBytes(CImageProcess_Parameter_LeftRightPadding{0, 1, 1, 0})},
        {"ModifyWidth without a source line", kStageModifyWidth,
         RecordBytes(CImageProcess_Parameter_ModifyWidth{0, 4, 0})},
        {"QX417ColorPack without pixels", kStageQX417ColorPack,
         RecordBytes(CImageProcess_Parameter_Pixel{0})},
        {"TolvaCisPack past the raw line", kStageTolvaCisPack, RecordBytes(Tolva(2000, 581, false))},
        {"TolvaCisPack entries above 16 bits", kStageTolvaCisPack,
         [] {
             auto p = Tolva(0, 10, false);
             // 26 x 2580 = 67080 no longer fits in 16 bits, while 25 x 2580 = 64500 still would.
             p.dwPixelSize = 26;
             return RecordBytes(p);
         }()},
        {"ModelCIRgbCisPack section 4", kStageModelCIRgbCisPack,
         [] {
             auto p = ModelCI(2, 1, 8);
             // Reordering is switched on so that the order matters; sections run from 0 to 3,
             // which makes 4 the first index out of range.
             p.blNotReorderSection = 0;
             p.bSectionOrder[2] = 4;
             return RecordBytes(p);
         }()},
        {"ModelCIRgbCisPack entries above 16 bits", kStageModelCIRgbCisPack,
         RecordBytes(ModelCI(8193, 2, 8))},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        // The page is empty, so the refusal has to come from the record alone.
        const StageResult result = RunStage(r.id, r.record, {}, 1);
        EXPECT_FALSE(result.initialized);
        EXPECT_EQ(result.error, -2005);
    }
}

// The first block yields a line even before the ratio gives one; the page's total stays 3 of 10.
TEST(StageCases, NearestScaleMakesTheFirstLineUpLater) {
    // The casts give both elements the same type, which the loop needs to deduce the type of the
    // braced list.
    for (uint32_t id :
         {static_cast<uint32_t>(kStageNearestScale), static_cast<uint32_t>(kStageBiLinearScale)}) {
        SCOPED_TRACE(id);
        Bytes page(10);
        for (int i = 0; i < 10; ++i) page[i] = static_cast<uint8_t>(10 * i);
        const StageResult r =
            RunStage(id, RecordBytes(Scale(1, 10, 1, 3, 8)), page, 1, std::vector<uint32_t>(10, 1));
        EXPECT_EQ(r.blockSizes, (std::vector<uint32_t>{1, 0, 0, 0, 0, 0, 1, 0, 0, 1}));
        EXPECT_EQ(r.output.size(), 3u);
        EXPECT_EQ(r.output[0], 0);
        // A block without lines after the made-up line adds none.
        const StageResult empty = RunStage(id, RecordBytes(Scale(1, 10, 1, 3, 8)), page, 1, {1, 0, 0, 9});
        // Sizes are in bytes, which equal lines here as a line is one byte wide. One of the three
        // lines is out after block 1, so the last nine input lines yield the remaining two.
        EXPECT_EQ(empty.blockSizes, (std::vector<uint32_t>{1, 0, 0, 2}));
    }
}

// Sizes no allocation can meet fail in Init with -2006.
TEST(StageCases, InitReportsMemoryExhaustion) {
    // The factors also catch sizes computed in 32 bits, where UINT32_MAX x UINT32_MAX would wrap
    // to 1 and the allocation would succeed. INT32_MAX / 3 + 1 pixels of 3 bytes come to
    // 2147483649, just above INT32_MAX.
    const Refusal refusals[] = {
        {"CutImage delay ring", kStageCutImage, RecordBytes(Cut(true, true, UINT32_MAX, 0, 0, UINT32_MAX))},
        {"LineDifference rings", kStageLineDifference,
         RecordBytes(CImageProcess_Parameter_LineDifference{UINT32_MAX, {0, 0, UINT32_MAX}})},
        {"BiLinearScale history", kStageBiLinearScale, RecordBytes(Scale(10, UINT32_MAX, 10, 2, 8))},
        {"BiLinearScale taps", kStageBiLinearScale, RecordBytes(Scale(10, 10, UINT32_MAX / 2, 10, 24))},
        {"NearestScale map", kStageNearestScale, RecordBytes(Scale(10, 10, INT32_MAX / 3 + 1, 10, 24))},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        const StageResult result = RunStage(r.id, r.record, {}, 1);
        EXPECT_FALSE(result.initialized);
        EXPECT_EQ(result.error, -2006);
    }
}

// By rate the phase carried over can place a block's first output line before the block: it is made
// from the history, the previous block's last line, as when the page length is known.
TEST(StageCases, BiLinearScaleByRateReadsTheHistory) {
    const Bytes page{10, 20, 30, 40, 50, 60};
    for (bool byRate : {true, false}) {
        SCOPED_TRACE(byRate ? "by rate 1/2" : "6 to 3 lines");
        // Both records halve the page, but with different steps: the rate gives 2 / 1 = 2, the
        // lengths give (6 - 1) / (3 - 1) = 2.5, which puts the last output line on the last source
        // line.
        const CImageProcess_Parameter_Scale p = byRate ? Rate(1, 1, 2, 8) : Scale(1, 6, 1, 3, 8);
        const StageResult r = RunStage(kStageBiLinearScale, RecordBytes(p), page, 1, {3, 3});
        ASSERT_TRUE(r.initialized) << r.error;
        // Step 2 (by rate) or 2.5: block 2's first output line lies at source line 2 or 2.5, before
        // its own first line 3; the page run whole gives the same lines.
        EXPECT_EQ(r.output, byRate ? (Bytes{10, 30}) : (Bytes{10, 35, 60}));
        // By rate, each block of 3 lines gives 3 / 2 rounded down, one line, so the expected count
        // belongs to this cut into blocks. The comparison with the whole page is made for known
        // lengths only.
        if (!byRate) {
            EXPECT_EQ(RunStage(kStageBiLinearScale, RecordBytes(p), page, 1).output, r.output);
        }
    }
}

TEST(StageCases, CutImageDropsTheTopAcrossBlocks) {
    const StageResult r =
        RunStage(kStageCutImage, RecordBytes(Cut(false, false, 4, 1, 0, 3)), Numbered(5, 4), 4, {2, 3});
    EXPECT_EQ(r.blockSizes, (std::vector<uint32_t>{0, 6}));
    EXPECT_EQ(r.output, NumberedPart(3, 5, 1, 4));
}

TEST(StageCases, HalftoneTableRepeatsItsPatterns) {
    // Each pair is a pattern and the earlier pattern whose 64 thresholds it must equal.
    const int repeats[][2] = {{8, 3}, {9, 4}, {10, 5}, {11, 6}, {12, 0}};
    for (const auto& r : repeats)
        EXPECT_EQ(memcmp(CImageProcess_HalftoneTable[r[0]], CImageProcess_HalftoneTable[r[1]], 64), 0)
            << r[0];
    // The comparisons above would also pass on a table filled with one value, so single thresholds
    // are pinned too. The 127 here is why gray 128 leaves the first pixel of pattern 0 white, the
    // clear top bit of 0x70.
    EXPECT_EQ(CImageProcess_HalftoneTable[0][0], 127);
    EXPECT_EQ(CImageProcess_HalftoneTable[15][63], 82);
    EXPECT_EQ(CImageProcess_HalftoneTable[7][8], 194);
}

}  // namespace
