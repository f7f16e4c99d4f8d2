// The PatchCode export: its two roads, refused blocks and buffers with their codes, the region and stride of
// the read, the sizes written back, and the busy flag released on every way out.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PatchSheet.h"
#include "include/Lumetra.h"
#include "patchcode/PCRPatchCode.h"

namespace {

// Each row passes real or null pointers as its flags say and checks the return value and the
// status separately, so a refusal that sets only one of them correctly still fails.
TEST(PatchCodeEntry, RefusedCallsKeepTheirCodesAndReleaseTheFlag) {
    struct Case {
        const char* name;
        bool block, source, output, createType;
        long type;
        long ret, status;
    };
    // The type picks the road: a code from -1025 to -1034 draws and needs pDes, while a null type
    // or any other value reads and needs pSrc. In the last row -1035 lies just past the range, so
    // it is the missing source that gets refused.
    const Case cases[] = {
        {"no block", false, true, true, true, PATCH_CODE_6, -4003, -1013},
        {"create -1030 without pDes", true, true, false, true, PATCH_CODE_6, -4007, -1018},
        {"read without pSrc", true, false, true, false, 0, -4007, -1018},
        {"a type outside the codes reads: without pSrc", true, false, true, true, -1035, -4007, -1018},
    };
    std::vector<uint8_t> page(1000 * 1000, 255);
    for (const Case& c : cases) {
        NIDATA ni = Block(LM_MODE_GRAY, 8, 1000, 1000, 200);
        void* des = nullptr;
        // Status starts at 1, which no row expects, so a call that leaves it unwritten is caught.
        long type = c.type, status = 1;
        const long ret = PatchCode(c.source ? page.data() : nullptr, c.output ? &des : nullptr,
                                   c.block ? &ni : nullptr, c.createType ? &type : nullptr, &status);
        EXPECT_EQ(ret, c.ret) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(des, nullptr) << c.name;
        EXPECT_FALSE(pcrBusyFlag().Busy()) << c.name;
    }
    // A sheet too large for the allocator: low memory, no block.
    NIDATA huge = Block(LM_MODE_RGBX, 32, 100000, 100000, 200);
    void* none = nullptr;
    long type = PATCH_CODE_2, status = 1;
    // 100000 x 100000 pixels of 4 bytes come to 40,000,000,000 bytes; the case depends on the
    // allocator refusing that much.
    EXPECT_EQ(PatchCode(nullptr, &none, &huge, &type, &status), -4001);
    EXPECT_EQ(status, -1012);
    EXPECT_EQ(none, nullptr);
    // A null status pointer is tolerated.
    NIDATA ni = Block(LM_MODE_GRAY, 8, 1000, 1000, 200);
    void* des = nullptr;
    EXPECT_EQ(PatchCode(page.data(), &des, &ni, nullptr, nullptr), 0);
}

TEST(PatchCodeEntry, CreateThenReadEachFormat) {
    struct Case {
        uint8_t mode, bits;
        uint16_t dpi;
        long type;
    };
    const Case cases[] = {{LM_MODE_BW, 1, 200, PATCH_CODE_1},
                          {LM_MODE_GRAY, 8, 300, PATCH_CODE_10},
                          {LM_MODE_RGB, 24, 150, PATCH_CODE_3},
                          {LM_MODE_RGBX, 32, 200, PATCH_CODE_7},
                          {LM_MODE_XRGB, 32, 200, PATCH_CODE_5}};
    for (const Case& c : cases) {
        // The width is 3.5 in and three pixels: 703 at 200 dpi, so the 1-bit row takes 88 bytes
        // and its last byte is only partly used.
        const uint32_t w = c.dpi * 7 / 2 + 3, h = c.dpi * 4;
        NIDATA ni = Block(c.mode, c.bits, w, h, c.dpi);
        // A null block pointer makes the library allocate the sheet, which the test must then
        // release with FreeMemory.
        void* des = nullptr;
        long type = c.type, status = 1;
        ASSERT_EQ(PatchCode(nullptr, &des, &ni, &type, &status), 0);
        ASSERT_EQ(status, 0);
        ASSERT_NE(des, nullptr);
        EXPECT_FALSE(pcrBusyFlag().Busy());
        const uint32_t outWidth = ni.OutImage.ImageWidth, outHeight = ni.OutImage.ImageHeight;
        const uint8_t outMode = ni.OutImage.OutMode;
        EXPECT_EQ(outWidth, w);
        EXPECT_EQ(outHeight, h);
        EXPECT_EQ(outMode, c.mode);
        if (c.bits == 1) {
            const uint16_t row = ni.OutImage.BW.BytesPerLine;
            EXPECT_EQ(row, (w + 7) / 8);
        }
        // The read road: no type given.
        NIDATA rd = Block(c.mode, c.bits, w, h, c.dpi);
        long found = 1;
        EXPECT_EQ(PatchCode(des, nullptr, &rd, nullptr, &found), 0);
        EXPECT_EQ(found, c.type) << int(c.mode);
        FreeMemory(des);
    }
}

TEST(PatchCodeEntry, ReadsTheRegionWithItsStride) {
    // A sheet inside a larger page, at an offset, with rows longer than the region.
    const Drawn d = DrawSheet(PATCH_CODE_8, 8, 0, 700, 800, 200, 200);
    ASSERT_EQ(d.status, 0);
    const uint32_t stride = 1000, x = 120, y = 90;
    // The surround is black, so a read that ignored the offset or the stride would meet dark
    // pixels where the sheet has its white margin.
    std::vector<uint8_t> page(stride * 1000, 0);
    // Row 0 of the sheet lands at byte 90 * 1000 + 120 = 90120.
    for (uint32_t r = 0; r < 800; ++r) std::memcpy(&page[(y + r) * stride + x], d.image.Row(r), 700);
    NIDATA ni = Block(LM_MODE_GRAY, 8, 700, 800, 200);
    ni.InImage.x = x;
    ni.InImage.y = y;
    ni.InImage.BytesPerLine = stride;
    // Type 0 is no code, so the call reads even though a type pointer is given.
    long type = 0, status = 1;
    EXPECT_EQ(PatchCode(page.data(), nullptr, &ni, &type, &status), 0);
    EXPECT_EQ(status, PATCH_CODE_8);
    // A caller's block is drawn in place.
    NIDATA cr = Block(LM_MODE_GRAY, 8, 700, 800, 200);
    // The fill of 7 is neither ink (0) nor white (255), so a byte the drawing skipped shows up in
    // the comparison below.
    std::vector<uint8_t> mine(700 * 800, 7);
    void* des = mine.data();
    type = PATCH_CODE_8;
    EXPECT_EQ(PatchCode(nullptr, &des, &cr, &type, &status), 0);
    EXPECT_EQ(des, mine.data());
    EXPECT_EQ(mine, d.image.px);
}

}  // namespace
