// The image stages against outside programs doing the same job (netpbm, ImageMagick, Pillow).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "Pnm.h"
#include "StageRun.h"
#include "TempDir.h"
#include "device/StageParameters.h"

namespace {

std::string Tool(const char* path) {
    if (path[0] == '\0') ADD_FAILURE() << "tool missing: run scripts/install-deps";
    return path;
}

// Runs a command line built from fixed tool paths and temporary file names.
int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A page with smooth runs, edges and noise.
PnmImage TestPage(char kind, long width, long height, uint32_t seed) {
    PnmImage image;
    image.kind = kind;
    image.width = width;
    image.height = height;
    image.data.resize(static_cast<size_t>(image.RowBytes() * height));
    std::mt19937 rng(seed);
    const long channels = kind == '6' ? 3 : 1;
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
            for (long c = 0; c < channels; ++c) {
                int v = static_cast<int>((x * 3 + y * 5 + c * 70) % 256);
                if ((x / 7 + y / 5) % 4 == 0) v = static_cast<int>(rng() % 256);
                image.data[static_cast<size_t>((y * width + x) * channels + c)] = static_cast<uint8_t>(v);
            }
    return image;
}

// The stage over the page in random blocks of lines.
Bytes RunCut(uint32_t id, const Bytes& record, const Bytes& page, uint32_t lineBytes, uint32_t lines,
             uint32_t seed) {
    std::mt19937 rng(seed);
    const StageResult r = RunStage(id, record, page, lineBytes, RandomBlocks(rng, lines));
    EXPECT_TRUE(r.initialized) << r.error;
    EXPECT_EQ(r.error, 0);
    return r.output;
}

TEST(StageTools, HighQualityScaleUpByThreeIsPamenlarge) {
    TempDir dir;
    for (char kind : {'5', '6'}) {
        SCOPED_TRACE(kind);
        const PnmImage page = TestPage(kind, 100, 37, 1);
        ASSERT_TRUE(WritePnm(dir.file("in.pnm"), page));
        ASSERT_EQ(RunCommand(Tool(PAMENLARGE) + " 3 " + dir.file("in.pnm") + " > " + dir.file("out.pnm")), 0);
        PnmImage expected;
        ASSERT_TRUE(ReadPnm(dir.file("out.pnm"), &expected));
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

}  // namespace
