// The image stages against outside programs doing the same job (netpbm, ImageMagick, Pillow).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "Pnm.h"
#include "StageRun.h"
#include "TempDir.h"
#include "stages/StageParameters.h"

namespace {

std::string Tool(const char* path) {
    // A missing tool fails the test instead of skipping it. The failure isn't fatal, so the caller
    // goes on with an empty path.
    if (path[0] == '\0') ADD_FAILURE() << "tool missing: run scripts/install-deps";
    return path;
}

// Runs a command line built from fixed tool paths and temporary file names.
int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    // A command that was killed by a signal or couldn't be started gives -1, which no caller takes
    // for success. For a pipeline the shell reports the status of its last command only.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A page with smooth runs, edges and noise.
PnmImage TestPage(char kind, long width, long height, uint32_t seed) {
    PnmImage image;
    image.kind = kind;
    image.width = width;
    image.height = height;
    // The index used below relies on RowBytes being width * channels, as it is for the 8-bit kinds
    // '5' and '6'.
    image.data.resize(static_cast<size_t>(image.RowBytes() * height));
    std::mt19937 rng(seed);
    const long channels = kind == '6' ? 3 : 1;
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
            for (long c = 0; c < channels; ++c) {
                int v = static_cast<int>((x * 3 + y * 5 + c * 70) % 256);
                // Tiles of 7 by 5 pixels whose indexes add up to a multiple of 4 hold noise, the
                // others the wrapping ramp. At x = 7, y = 15 the sum is 1 + 3 = 4, so noise.
                // mt19937's numbers are fixed by the standard, so a seed gives the same page
                // everywhere.
                if ((x / 7 + y / 5) % 4 == 0) v = static_cast<int>(rng() % 256);
                image.data[static_cast<size_t>((y * width + x) * channels + c)] = static_cast<uint8_t>(v);
            }
    return image;
}

// The stage over the page in random blocks of lines.
Bytes RunCut(uint32_t id, const Bytes& record, const Bytes& page, uint32_t lineBytes, uint32_t lines,
             uint32_t seed) {
    // The cut has a seed of its own, so it can change without changing the page.
    std::mt19937 rng(seed);
    const StageResult r = RunStage(id, record, page, lineBytes, RandomBlocks(rng, lines));
    EXPECT_TRUE(r.initialized) << r.error;
    EXPECT_EQ(r.error, 0);
    return r.output;
}

// The page run through `command` (a filter from standard input to standard output), or an empty image.
PnmImage Filtered(const TempDir& dir, const PnmImage& page, const std::string& command) {
    // The two file names are the same for each call, so a later call with the same folder
    // overwrites them. Checks here aren't fatal: after a failure the caller compares with whatever
    // was read.
    PnmImage result;
    EXPECT_TRUE(WritePnm(dir.file("in.pnm"), page));
    EXPECT_EQ(RunCommand(command + " < " + dir.file("in.pnm") + " > " + dir.file("out.pnm")), 0);
    EXPECT_TRUE(ReadPnm(dir.file("out.pnm"), &result));
    return result;
}

TEST(StageTools, HighQualityScaleUpByThreeIsPamenlarge) {
    TempDir dir;
    for (char kind : {'5', '6'}) {
        SCOPED_TRACE(kind);
        const PnmImage page = TestPage(kind, 100, 37, 1);
        // The tool's factor 3 has to agree with the sizes below: 100 by 37 becomes 300 by 111. The
        // bytes must match exactly.
        const PnmImage expected = Filtered(dir, page, Tool(PAMENLARGE) + " 3");
        CImageProcess_Parameter_Scale p{};
        p.dwSrcWidth = 100;
        p.dwDestWidth = 300;
        p.dwSrcLength = 37;
        p.dwDestLength = 111;
        p.dwBitsPerPixel = kind == '6' ? 24 : 8;
        const Bytes out = RunCut(kStageHighQualityScaleUp, RecordBytes(p), page.data,
                                 static_cast<uint32_t>(page.RowBytes()), 37, 2);
        EXPECT_EQ(out, expected.data);
    }
}

// Largest difference between two byte runs of the same size.
int MaxDifference(const Bytes& a, const Bytes& b) {
    EXPECT_EQ(a.size(), b.size());
    int most = 0;
    // The bytes are widened to int before the subtraction, so the difference may go below zero
    // without wrapping. Runs of different length fail above and are then compared over the shorter
    // one.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

TEST(StageTools, C24ToG8IsImageMagickRec709Luma) {
    TempDir dir;
    const PnmImage page = TestPage('6', 123, 41, 3);
    ASSERT_TRUE(WritePnm(dir.file("in.ppm"), page));
    ASSERT_EQ(RunCommand(Tool(IMAGEMAGICK_CONVERT) + " " + dir.file("in.ppm") +
                         " -grayscale Rec709Luma pgm:" + dir.file("out.pgm")),
              0);
    PnmImage expected;
    ASSERT_TRUE(ReadPnm(dir.file("out.pgm"), &expected));
    const CImageProcess_Parameter_ColorToGray p{123, 0.212671, 0.71516, 0.072169, 0};
    const Bytes out = RunCut(kStageC24ToG8, RecordBytes(p), page.data, 3 * 123, 41, 4);
    // One grey level of difference is allowed, which leaves room for different rounding.
    EXPECT_LE(MaxDifference(out, expected.data), 1);
}

TEST(StageTools, C24ToT5YCCLumaIsPillowYCbCr) {
    TempDir dir;
    // Both sides are even because the stage packs 2x2 pixels into a group.
    const long w = 124, h = 40;
    const PnmImage page = TestPage('6', w, h, 5);
    ASSERT_TRUE(WritePnm(dir.file("in.ppm"), page));
    // The script stands between double quotes on the shell's command line, so it may use only
    // single quotes itself.
    const std::string script =
        "import sys; from PIL import Image; "
        "Image.open(sys.argv[1]).convert('YCbCr').getchannel(0).save(sys.argv[2])";
    ASSERT_EQ(RunCommand(Tool(DEBIAN_PYTHON3) + " -c \"" + script + "\" " + dir.file("in.ppm") + " " +
                         dir.file("y.pgm")),
              0);
    PnmImage luma;
    ASSERT_TRUE(ReadPnm(dir.file("y.pgm"), &luma));
    ASSERT_EQ(luma.data.size(), static_cast<size_t>(w * h));
    const CImageProcess_Parameter_C24ToT5YCC p{static_cast<uint32_t>(w), 0.299, 0.587, 0.114};
    std::mt19937 rng(6);
    std::vector<uint32_t> blocks;
    // Cuts are drawn in pairs of lines and doubled, so no block ends between the two rows of a
    // group.
    for (uint32_t b : RandomBlocks(rng, h / 2)) blocks.push_back(2 * b);
    const StageResult r = RunStage(kStageC24ToT5YCC, RecordBytes(p), page.data, 3 * w, blocks);
    ASSERT_EQ(r.output.size(), static_cast<size_t>(3 * w * h / 2));
    // Groups: top-left, bottom-left, top-right, bottom-right lumas, then the chroma pair.
    Bytes ours(luma.data.size());
    for (long pair = 0; pair < h / 2; ++pair)
        for (long x = 0; x < w; x += 2) {
            // A pair of rows takes 3 * w bytes and a group 6, so x, which goes up by 2, counts 3
            // bytes per step of 1. For pair 1 and x = 2 the group starts at 372 + 6 = 378 and
            // fills rows 2 and 3, columns 2 and 3. Its last two bytes, the chroma, aren't
            // compared.
            const uint8_t* g = r.output.data() + pair * 3 * w + x * 3;
            ours[2 * pair * w + x] = g[0];
            ours[(2 * pair + 1) * w + x] = g[1];
            ours[2 * pair * w + x + 1] = g[2];
            ours[(2 * pair + 1) * w + x + 1] = g[3];
        }
    EXPECT_LE(MaxDifference(ours, luma.data), 1);
}

TEST(StageTools, HorizontalMirrorIsPnmflipLr) {
    TempDir dir;
    for (char kind : {'5', '6'}) {
        SCOPED_TRACE(kind);
        const PnmImage page = TestPage(kind, 97, 23, 7);
        const PnmImage expected = Filtered(dir, page, Tool(PNMFLIP) + " -lr");
        const CImageProcess_Parameter_HorizontalMirror p{97, kind == '6' ? 3u : 1u};
        EXPECT_EQ(RunCut(kStageHorizontalMirror, RecordBytes(p), page.data,
                         static_cast<uint32_t>(page.RowBytes()), 23, 8),
                  expected.data);
    }
}

// Black pixels of the 32x32 tile at (tx, ty) of a packed one-bit page, as a fraction.
double BlackFraction(const Bytes& bits, long rowBytes, long tx, long ty) {
    // The leftmost pixel is the highest bit of its byte, and 1 means black as in PBM. The tile
    // must lie wholly inside the page.
    int black = 0;
    for (long y = ty * 32; y < ty * 32 + 32; ++y)
        for (long x = tx * 32; x < tx * 32 + 32; ++x)
            black += (bits[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
    return black / 1024.0;
}

TEST(StageTools, ErrorDiffusionTilesMatchPamditherbwFs) {
    TempDir dir;
    // Both sides are multiples of 32, so 16 by 8 tiles cover the page, and a packed row is exactly
    // 64 bytes.
    const long w = 512, h = 256;
    const std::string ramp = dir.file("ramp.pgm"), fs = dir.file("fs.pbm");
    ASSERT_EQ(
        RunCommand(Tool(PGMRAMP) + " -lr " + std::to_string(w) + " " + std::to_string(h) + " > " + ramp), 0);
    // pamditherbw takes its input as BT.709-encoded and dithers linear light; the stage dithers the values
    // as they are. Encoding the ramp first makes both dither the same levels.
    ASSERT_EQ(RunCommand(Tool(PNMGAMMA) + " -lineartobt709 " + ramp + " | " + Tool(PAMDITHERBW) + " -fs | " +
                         Tool(PAMTOPNM) + " > " + fs),
              0);
    PnmImage page, reference;
    ASSERT_TRUE(ReadPnm(ramp, &page));
    ASSERT_TRUE(ReadPnm(fs, &reference));
    // Kind '4' is the packed form, which BlackFraction and the size check below rely on.
    ASSERT_EQ(reference.kind, '4');
    const Bytes out =
        RunCut(kStageG8ToErrorDiffusion, RecordBytes(CImageProcess_Parameter_Pixel{static_cast<uint32_t>(w)}),
               page.data, static_cast<uint32_t>(w), static_cast<uint32_t>(h), 9);
    ASSERT_EQ(out.size(), reference.data.size());
    // Two ditherers needn't set the same dots, so the tiles are compared by tone: 0.03 of 1024
    // pixels lets the counts differ by up to 30.
    for (long ty = 0; ty < h / 32; ++ty)
        for (long tx = 0; tx < w / 32; ++tx)
            EXPECT_NEAR(BlackFraction(out, w / 8, tx, ty), BlackFraction(reference.data, w / 8, tx, ty), 0.03)
                << "tile " << tx << "," << ty;
}

}  // namespace
