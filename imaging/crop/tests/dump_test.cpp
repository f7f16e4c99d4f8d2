// The engine's TIFF dumps of the working images and the edge map.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DebugWord.h"
#include "TempDir.h"
#include "TiffRead.h"
#include "crop/CDCFindBoundary.h"
#include "crop/CDCInfoSettings.h"

namespace {

TEST(CropDumps, WorkingImagesAndEdgeMapPassTiffinfo) {
    TempDir dir;
    // The edge map has a frame of 16 pixels on each side, so a row takes 130 + 32 = 162 bytes and
    // pixel (0, 0) lies at byte 16 * 162 + 16 = 2608 of the buffer.
    const int64_t w = 130, h = 170, step = w + 32;
    std::vector<uint8_t> org(static_cast<size_t>(w * h)), lum(org.size()), chr(org.size());
    for (size_t i = 0; i < org.size(); ++i) {
        // The three multipliers differ so that swapped images show up: pixel 130, the first of row
        // 1, is 142 in org, 150 in lum and 154 in chr.
        org[i] = static_cast<uint8_t>(i * 7);
        lum[i] = static_cast<uint8_t>(i * 11);
        chr[i] = static_cast<uint8_t>(i * 13);
    }
    std::vector<uint8_t> edge(static_cast<size_t>(step * (h + 32)), 0);
    CDCInfo info{};
    info.SampleWidth = w;
    info.SampleHeight = h;
    info.SampleResolution = 100;
    info.EdgeWidthStep = step;
    info.pEdgeOrigin = edge.data() + 16 * step + 16;
    info.pSmpImageOrg = org.data();
    info.pSmpImageLum = lum.data();
    for (int64_t x = 20; x < 110; ++x) info.pEdgeOrigin[30 * step + x] = 0x40;
    {
        // Both calls must run while the dump bit is in the debug word, and the mark in row 30 must
        // be set before them, because the files are read back below.
        ScopedDebugWord on(kDebugImageDump | 5, dir.path().c_str());
        cdcDumpSampleImages(&info, chr.data());
        cdcFindInitPositions(&info);
    }
    for (const char* name : {"LMCDC_ScaledImage_Org.tif", "LMCDC_ScaledImage_Lum.tif",
                             "LMCDC_ScaledImage_Chr.tif", "LMCDC_edge.tif"}) {
        const std::string path = dir.file(name);
        ASSERT_TRUE(std::filesystem::exists(path)) << name;
        std::string report;
        EXPECT_TRUE(TiffinfoAccepts(path, &report)) << report;
        const TiffImage back = ReadTiff(path);
        ASSERT_TRUE(back.ok) << name;
        EXPECT_EQ(back.width, static_cast<uint32_t>(w)) << name;
        EXPECT_EQ(back.height, static_cast<uint32_t>(h)) << name;
        EXPECT_EQ(back.bits, 8) << name;
        EXPECT_FLOAT_EQ(back.xRes, 100.f) << name;
    }
    const TiffImage map = ReadTiff(dir.file("LMCDC_edge.tif"));
    ASSERT_EQ(map.rows.size(), static_cast<size_t>(h));
    // A dump that began at the start of the buffer instead of pEdgeOrigin would show this mark at
    // row 46, column 36.
    EXPECT_EQ(map.rows[30][20], 0x40) << "the map's own rows, not the frame";
    EXPECT_EQ(map.rows[29][20], 0);
    const TiffImage lumBack = ReadTiff(dir.file("LMCDC_ScaledImage_Lum.tif"));
    EXPECT_EQ(lumBack.rows[1][0], lum[static_cast<size_t>(w)]);
}

TEST(CropDumps, NothingWithoutTheDumpBit) {
    TempDir dir;
    std::vector<uint8_t> img(100 * 100, 9);
    CDCInfo info{};
    info.SampleWidth = info.SampleHeight = 100;
    info.pSmpImageOrg = info.pSmpImageLum = img.data();
    {
        // The word keeps the 5 of the test above and lacks only kDebugImageDump, so it is the
        // missing bit that must keep the directory empty.
        ScopedDebugWord on(5, dir.path().c_str());
        cdcDumpSampleImages(&info, nullptr);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
