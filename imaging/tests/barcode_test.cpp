// The barcode hand-off: the bitmap it gives an engine (read back by Pillow with a file header put in
// front), the entry point's checks, and what an engine's result block becomes.
#include "core/Barcode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DebugWord.h"
#include "TempDir.h"
#include "TiffRead.h"
#include "core/Memory.h"
#include "core/debug.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Joins the bytes low byte first, so `at` needs no alignment and the host's byte order plays no
// part. The top byte is widened to unsigned before its shift, since 128 or more shifted by 24 does
// not fit in an int.
uint32_t U32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24);
}

// Fields not set here stay zero, and the one `dpi` serves both axes. BytesPerLine is taken as
// given and not derived from the width, so the caller must keep it in step with `bits` and
// `pixels`.
NIDATA Page(uint8_t mode, uint8_t bits, uint32_t pixels, uint32_t lines, uint32_t bytesPerLine,
            uint16_t dpi = 300) {
    NIDATA ni;
    memset(&ni, 0, sizeof ni);
    ni.InImage.ScanMode = mode;
    ni.InImage.BitsPerPixel = bits;
    ni.InImage.Pixel = pixels;
    ni.InImage.Line = lines;
    ni.InImage.BytesPerLine = bytesPerLine;
    ni.InImage.XRes = ni.InImage.YRes = dpi;
    return ni;
}

// Because 37 is odd, 256 consecutive bytes all differ (11, 48, 85, ...; index 7 gives 270, stored
// as 14). A swapped row or a shifted byte therefore changes the comparison.
Bytes Pattern(size_t size) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 37 + 11);
    return b;
}

// Pillow opens the bitmap behind a 14-byte file header; its pixels, as gray (1 and 8 bits) or RGB,
// must equal `expected`.
void ExpectPillowReads(const uint8_t* bitmap, uint64_t size, const Bytes& expected, const char* mode) {
    TempDir dir;
    // The pixel data starts after the file header, the info header and four bytes per colour
    // entry. With the count read at offset 32, that is 1078 for 256 entries, 62 for two and 54 for
    // none.
    const uint32_t offset = 14 + 40 + (U32(bitmap + 32) != 0 ? 4 * U32(bitmap + 32) : 0);
    uint8_t head[14] = {'B', 'M'};
    const uint32_t fileSize = static_cast<uint32_t>(14 + size);
    // Copied in host order, which matches the low-byte-first file format only on a little-endian
    // machine. Bytes 6 to 9 of the header stay zero.
    memcpy(head + 2, &fileSize, 4);
    memcpy(head + 10, &offset, 4);
    {
        // The inner block closes both streams, so their buffers are on disk before the Python
        // process opens the files.
        std::ofstream bmp(dir.file("page.bmp"), std::ios::binary);
        bmp.write(reinterpret_cast<const char*>(head), sizeof head);
        bmp.write(reinterpret_cast<const char*>(bitmap), static_cast<std::streamsize>(size));
        std::ofstream raw(dir.file("expected.raw"), std::ios::binary);
        raw.write(reinterpret_cast<const char*>(expected.data()),
                  static_cast<std::streamsize>(expected.size()));
    }
    // The script exits with 0 only for equal bytes and with 3 for different ones. An exception in
    // Python also gives a nonzero status, so an unreadable bitmap fails the check too.
    const std::string command = std::string("/usr/bin/python3 -c \"import sys; from PIL import Image; ") +
                                "got = Image.open(sys.argv[1]).convert('" + mode + "').tobytes(); " +
                                "sys.exit(0 if got == open(sys.argv[2], 'rb').read() else 3)\" " +
                                dir.file("page.bmp") + " " + dir.file("expected.raw");
    EXPECT_EQ(std::system(command.c_str()), 0) << mode;
}

// The two slots are global function pointers. They are cleared after each test, even one that
// stopped at a failed ASSERT, so an engine installed by one test cannot answer in the next.
class BarcodeHooks : public ::testing::Test {
  protected:
    void TearDown() override {
        pBarcodeScanFunction = nullptr;
        pBarcodeRecognizeFunction = nullptr;
    }
};

TEST(BarcodeBitmap, GrayPageLayoutRowsBottomUpAndResolution) {
    const Bytes src = Pattern(30);
    NIDATA ni = Page(LM_MODE_GRAY, 8, 10, 3, 10);
    uint64_t size = 0;
    uint8_t* bitmap = BuildBarcodeBitmap(src.data(), ni.InImage, &size);
    ASSERT_NE(bitmap, nullptr);
    // 40 bytes of header, 256 colour entries of 4 bytes, and 3 rows of 10 pixels each padded to 12
    // bytes.
    EXPECT_EQ(size, 40u + 1024u + 36u);
    EXPECT_EQ(U32(bitmap), 40u);
    EXPECT_EQ(U32(bitmap + 4), 10u);
    EXPECT_EQ(U32(bitmap + 8), 3u);
    EXPECT_EQ(U32(bitmap + 20), 36u);
    // The resolution is stored per metre: 300 / 0.0254 = 11811.02, kept as 11811.
    EXPECT_EQ(U32(bitmap + 24), 11811u);
    EXPECT_EQ(U32(bitmap + 28), 11811u);
    EXPECT_EQ(U32(bitmap + 32), 256u);
    // Entry 200 of the colour table is gray 200 in all three channels, followed by a zero reserved
    // byte.
    EXPECT_EQ(Bytes(bitmap + 40 + 4 * 200, bitmap + 44 + 4 * 200), (Bytes{200, 200, 200, 0}));
    const uint8_t* rows = bitmap + 40 + 1024;
    // The third stored row begins at 2 * 12 = 24 and must hold the top row of the source.
    EXPECT_EQ(Bytes(rows + 24, rows + 34), Bytes(src.begin(), src.begin() + 10)) << "source row 0 last";
    EXPECT_EQ(Bytes(rows, rows + 10), Bytes(src.begin() + 20, src.end()));
    EXPECT_EQ(Bytes(rows + 10, rows + 12), Bytes(2, 0)) << "row padding";
    FreeMemory(bitmap);
}

TEST(BarcodeBitmap, ColourSwapsRedAndBlueWithoutAColourTable) {
    const Bytes src = {1, 2, 3, 4, 5, 6};
    NIDATA ni = Page(LM_MODE_RGB, 24, 2, 1, 6, 200);
    uint64_t size = 0;
    uint8_t* bitmap = BuildBarcodeBitmap(src.data(), ni.InImage, &size);
    ASSERT_NE(bitmap, nullptr);
    // Two pixels take 6 bytes, padded to a row of 8, which accounts for the two zeros at the end
    // of the expected bytes.
    EXPECT_EQ(size, 40u + 8u);
    EXPECT_EQ(U32(bitmap + 32), 0u);
    EXPECT_EQ(U32(bitmap + 24), 7874u);
    EXPECT_EQ(Bytes(bitmap + 40, bitmap + 48), (Bytes{3, 2, 1, 6, 5, 4, 0, 0}));
    FreeMemory(bitmap);
}

// Pillow reads the bitmap with its file header as the page at 1, 8 and 24 bits.
TEST(BarcodeBitmap, PillowReadsTheSamePixels) {
    // A width of 13 leaves padding at every depth: 2 bytes grow to 4, 13 to 16 and 39 to 40. At 1
    // bit the last source byte also has three unused bits, which must not show up as pixels.
    const uint32_t w = 13, h = 5;
    struct Case {
        uint8_t mode, bits;
        uint32_t bytesPerLine;
        const char* pil;
    };
    const Case cases[] = {
        {LM_MODE_BW, 1, 2, "L"}, {LM_MODE_GRAY, 8, w, "L"}, {LM_MODE_RGB, 24, 3 * w, "RGB"}};
    for (const Case& c : cases) {
        const Bytes src = Pattern(c.bytesPerLine * h);
        Bytes expected;
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* row = src.data() + y * c.bytesPerLine;
            // At 1 bit the loop counts pixels and expands each to 0 or 255, as Pillow's "L" does;
            // at the other depths it counts bytes, which already match Pillow's output.
            for (uint32_t x = 0; x < (c.bits == 1 ? w : c.bytesPerLine); ++x)
                expected.push_back(c.bits == 1 ? ((row[x / 8] >> (7 - x % 8) & 1) != 0 ? 255 : 0) : row[x]);
        }
        NIDATA ni = Page(c.mode, c.bits, w, h, c.bytesPerLine);
        uint64_t size = 0;
        uint8_t* bitmap = BuildBarcodeBitmap(src.data(), ni.InImage, &size);
        ASSERT_NE(bitmap, nullptr);
        if (c.bits == 1) {
            EXPECT_EQ(U32(bitmap + 32), 2u);
            EXPECT_EQ(U32(bitmap + 36), 2u);
        }
        ExpectPillowReads(bitmap, size, expected, c.pil);
        FreeMemory(bitmap);
    }
}

TEST_F(BarcodeHooks, EmptySlotsAnswerNothingAndDumpTheInput) {
    TempDir dir;
    ScopedDebugWord dumps(kDebugImageDump | 5, dir.path().string().c_str());
    const Bytes src = Pattern(30);
    NIDATA ni = Page(LM_MODE_GRAY, 8, 10, 3, 10);
    BarcodeRequest request{0, 0, -1, -1, 1, 0};
    // `results` and `status` start with recognisable values. With no engine installed the call
    // returns 0 yet must leave both alone, so a return of 0 does not promise that `results` was
    // set.
    int sentinel = 0;
    void* results = &sentinel;
    long status = 77;
    EXPECT_EQ(BarcodeRecognize(src.data(), &results, &ni, &request, &status), 0);
    EXPECT_EQ(results, static_cast<void*>(&sentinel));
    EXPECT_EQ(status, 77);
    std::string report;
    EXPECT_TRUE(TiffinfoAccepts(dir.file("barcode_in.tif"), &report)) << report;
}

// A result block as an engine gives it: count, then type, text, corner points.
void* EngineBlock(const std::vector<std::pair<std::string, std::vector<std::pair<float, float>>>>& codes) {
    Bytes b(4);
    const int32_t count = static_cast<int32_t>(codes.size());
    memcpy(b.data(), &count, 4);
    // Fields are appended back to back without alignment padding, and the text has no terminator;
    // its length goes in front instead.
    auto put = [&b](const void* p, size_t n) {
        b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    uint32_t type = 7;
    for (const auto& code : codes) {
        put(&type, 4);
        const int32_t length = static_cast<int32_t>(code.first.size());
        put(&length, 4);
        put(code.first.data(), code.first.size());
        const int32_t points = static_cast<int32_t>(code.second.size());
        put(&points, 4);
        for (const auto& p : code.second) {
            put(&p.first, 4);
            put(&p.second, 4);
        }
        ++type;
    }
    // The caller receives this block from AllocateMemory and nothing in these tests releases it.
    void* block = AllocateMemory(nullptr, b.size(), 0);
    memcpy(block, b.data(), b.size());
    return block;
}

// An engine slot takes a plain function, which cannot capture test variables, so the call count
// and the arguments travel through globals.
long gScanCalls = 0;
long gScanArgs[6] = {};
void* TestEngine(void*, long size, long zero, long left, long top, long right, long bottom, long,
                 long* sizeVariable, long quality, const char*, const char*, const char*, long, const char*) {
    ++gScanCalls;
    const long args[6] = {zero, left, top, right, bottom, quality};
    memcpy(gScanArgs, args, sizeof args);
    EXPECT_EQ(*sizeVariable, size);
    // The first code has a fractional corner and the second has neither text nor points, which
    // covers the smallest entry a block can hold.
    return EngineBlock({{"ABC-123", {{10.7f, 20.2f}, {110.f, 20.f}, {110.f, 70.f}, {10.f, 70.f}}}, {"", {}}});
}

TEST_F(BarcodeHooks, EngineCornersBecomePlaceAndSize) {
    pBarcodeScanFunction = TestEngine;
    const Bytes src = Pattern(30);
    NIDATA ni = Page(LM_MODE_GRAY, 8, 10, 3, 10);
    // The area is 5 by 2 at (2, 1). The engine gets its far edges instead of its size: right 2 + 5
    // = 7 and bottom 1 + 2 = 3.
    BarcodeRequest request{2, 1, 5, 2, 3, 0};
    void* results = nullptr;
    long status = 0;
    ASSERT_EQ(BarcodeRecognize(src.data(), &results, &ni, &request, &status), 0);
    EXPECT_EQ(gScanCalls, 1);
    const long expectedArgs[6] = {0, 2, 1, 7, 3, 240};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(gScanArgs[i], expectedArgs[i]) << i;
    ASSERT_NE(results, nullptr);
    const auto* array = static_cast<const uint8_t*>(results);
    ASSERT_EQ(U32(array), 2u);
    // The entries follow a 4-byte count and may be misaligned for the struct, so they are copied
    // out instead of being read through a cast pointer.
    BarcodeResult r[2];
    memcpy(r, array + 4, sizeof r);
    // The first corner (10.7, 20.2) must give 10 and 20, where rounding would give 11. The size
    // comes from the opposite edges: 110 - 10 = 100 and 70 - 20 = 50.
    EXPECT_EQ(r[0].x, 10);
    EXPECT_EQ(r[0].y, 20);
    EXPECT_EQ(r[0].width, 100);
    EXPECT_EQ(r[0].height, 50);
    EXPECT_EQ(r[0].type, 7);
    EXPECT_STREQ(r[0].text, "ABC-123");
    EXPECT_EQ(r[1].width, 0);
    // A code without text still gets an empty string, since a null pointer would fail this
    // comparison.
    EXPECT_STREQ(r[1].text, "");
    // A second call reuses the array and the texts.
    ASSERT_EQ(BarcodeRecognize(src.data(), &results, &ni, &request, &status), 0);
    // The entries are copied again because the second call may have changed the array or the text
    // pointers, leaving the first copy stale.
    memcpy(r, static_cast<const uint8_t*>(results) + 4, sizeof r);
    EXPECT_STREQ(r[0].text, "ABC-123");
    // The caller owns each text as well as the array, and frees them separately.
    for (BarcodeResult& each : r) FreeMemory(each.text);
    FreeMemory(results);
}

long gRecognized = 0;
// Reads the first word of what it is handed. A value of 40, the info header's size, proves that it
// received the built bitmap and not the raw source pixels.
long TestRecognizer(void* bitmap, void**, NIDATA*, BarcodeRequest*, long* status) {
    gRecognized = static_cast<long>(U32(static_cast<uint8_t*>(bitmap)));
    *status = -1003;
    return 5;
}

TEST_F(BarcodeHooks, RecognizerSlotDecidesWhenTheScanSlotIsEmpty) {
    pBarcodeRecognizeFunction = TestRecognizer;
    const Bytes src = Pattern(30);
    NIDATA ni = Page(LM_MODE_GRAY, 8, 10, 3, 10);
    BarcodeRequest request{0, 0, 10, 3, 1, 0};
    void* results = nullptr;
    long status = 0;
    // The recognizer's return value and status must come back through the entry point unchanged.
    EXPECT_EQ(BarcodeDetection(const_cast<uint8_t*>(src.data()), &results, &ni, &request, &status), 5);
    EXPECT_EQ(status, -1003);
    EXPECT_EQ(gRecognized, 40) << "the bitmap's header";
}

TEST_F(BarcodeHooks, EntryPointChecksSourceAndArea) {
    const Bytes src = Pattern(30);
    NIDATA ni = Page(LM_MODE_GRAY, 8, 10, 3, 10);
    void* results = nullptr;
    // On a page of 10 by 3, an area one pixel too wide or one line too high is refused, while the
    // full page and -1 by -1 pass. `status` starts at 99, so the accepted cases also prove that it
    // is set to 0.
    const struct {
        bool source;
        int32_t pixel, line;
        long result, status;
    } cases[] = {
        {false, 10, 3, -4007, -1018}, {true, 11, 3, -4003, -1007}, {true, 10, 4, -4003, -1007},
        {true, -1, -1, 0, 0},         {true, 10, 3, 0, 0},
    };
    for (const auto& c : cases) {
        BarcodeRequest request{0, 0, c.pixel, c.line, 1, 0};
        long status = 99;
        EXPECT_EQ(BarcodeDetection(c.source ? const_cast<uint8_t*>(src.data()) : nullptr, &results, &ni,
                                   &request, &status),
                  c.result)
            << c.pixel << "x" << c.line;
        EXPECT_EQ(status, c.status) << c.pixel << "x" << c.line;
    }
    EXPECT_EQ(results, nullptr);
}

}  // namespace
