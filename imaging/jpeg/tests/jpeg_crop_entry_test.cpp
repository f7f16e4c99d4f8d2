// The JPEG crop entry points: pages whole or strip by strip, their crop ids, the roads of the strip-wise
// output, and the requests that the missing crop functions refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CropSupport.h"
#include "JpegTestSupport.h"
#include "SynthPage.h"
#include "core/Memory.h"
#include "include/Lumetra.h"
#include "jpeg/JPGJpeg.h"
#include "jpeg/JPGLMJpegCrop.h"

using namespace jpegtest;
using namespace croptest;

namespace {

// A block for a page of `channels` channels at `dpi`; raw unless `jpeg`.
NIDATA Block(const Image& page, int dpi, bool jpeg, int lines = -1) {
    // Value-initialised, so OutImage.InternalUse starts at 0, meaning that the block holds no crop
    // id yet. Tests that reuse a block after its id was released rely on this field too.
    NIDATA ni{};
    ni.InImage.ScanType = 1;
    ni.InImage.CurPages = 1;
    // Bit 0x80 on top of the colour mode marks the input as JFIF data instead of raw rows.
    ni.InImage.ScanMode =
        static_cast<uint8_t>((page.channels == 1 ? LM_MODE_GRAY : LM_MODE_RGB) | (jpeg ? 0x80 : 0));
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(page.channels * 8);
    ni.InImage.SamplePerPixel = static_cast<uint8_t>(page.channels);
    ni.InImage.Pixel = static_cast<uint32_t>(page.width);
    ni.InImage.Line = static_cast<uint32_t>(lines < 0 ? page.height : lines);
    // Rows are taken as packed; tests with wider rows or 32-bit pixels overwrite this field and
    // the pixel format afterwards.
    ni.InImage.BytesPerLine = static_cast<uint32_t>(page.width * page.channels);
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(dpi);
    ni.OutImage.OutMode = static_cast<uint16_t>(page.channels == 1 ? LM_MODE_GRAY : LM_MODE_RGB);
    return ni;
}

// Requests JPEG output for gray and colour alike, so callers need not look at the page's mode. The
// high four bits of `quality` hold the sampling selector and the low four the quality step: 0x1C
// is selector 1, step 12.
void AskJpeg(NIDATA* ni, uint8_t quality) {
    ni->OutImage.Gray.Compression = ni->OutImage.Color.Compression = 2;
    ni->OutImage.Gray.JPEGQuality = ni->OutImage.Color.JPEGQuality = quality;
}

// What one output call reported. `size` is the byte count of a JPEG stream and stays 0 for raw
// rows, whose length follows from the image dimensions instead.
struct Output {
    long result = 0, status = 0, lines = 0;
    unsigned long size = 0;
    Bytes data;
};

// One output call; the output copied and released.
Output Take(NIDATA* ni, size_t rawBytes = 0) {
    Output o;
    void* out = nullptr;
    // A null source with a length of 0 asks for output from what was stored earlier. `out` goes in
    // as null, so the library allocates the buffer and it has to be given back with FreeMemory.
    o.result = JpegCrop(nullptr, &out, ni, &o.size, &o.status, 0, &o.lines);
    if (out != nullptr) {
        // Raw output reports no size, so the caller must supply it. With `rawBytes` left at 0 the
        // data of a raw page comes back empty and only the result, status and line count are
        // useful.
        const size_t bytes = o.size != 0 ? o.size : rawBytes;
        o.data.assign(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + bytes);
        FreeMemory(out);
    }
    return o;
}

int BusyIds() {
    int n = 0;
    // Ids run from 1 to kJpgMaxCropId inclusive; 0 stands for no id.
    for (int id = 1; id <= kJpgMaxCropId; ++id) n += jpgCropIdBusy(id) ? 1 : 0;
    return n;
}

class CropEntry : public CropFixture {
  protected:
    // Raw strips of the page in the given heights, pDes null.
    void Feed(NIDATA* ni, const Image& page, const std::vector<int>& heights) {
        int y = 0;
        for (int lines : heights) {
            // This copy dies at the end of each round, so a page that later comes back intact
            // shows that the library stored the rows rather than the pointer.
            const Image rows = Rows(page, y, lines);
            // Each call states its own strip's height. The field keeps the last strip's value
            // after Feed returns.
            ni->InImage.Line = static_cast<uint32_t>(lines);
            long status = 1;
            // A failed ASSERT leaves only this helper; the calling test goes on and reports its
            // own follow-up failures.
            ASSERT_EQ(
                JpegCrop(const_cast<uint8_t*>(rows.pixels.data()), nullptr, ni, nullptr, &status, 0, nullptr),
                0);
            ASSERT_EQ(status, 0);
            y += lines;
        }
    }
    // InImage.Line is not set per strip as in Feed: the direct output test feeds strips of 128 and
    // 64 lines while the block says 448, and the line counts still come out right.
    void FeedJfif(NIDATA* ni, const std::vector<Bytes>& strips) {
        for (const Bytes& s : strips) {
            long status = 1;
            ASSERT_EQ(
                JpegCrop(const_cast<uint8_t*>(s.data()), nullptr, ni, nullptr, &status, s.size(), nullptr),
                0);
            ASSERT_EQ(status, 0);
        }
    }
};

TEST_F(CropEntry, ANullBlockReleasesEveryId) {
    const Image page = MakePage(64, 64, 1, 1);
    // Each block keeps its own crop id in InternalUse, so feeding one strip through each of them
    // takes the whole pool.
    std::vector<NIDATA> blocks(kJpgMaxCropId, Block(page, 300, false));
    for (NIDATA& ni : blocks) Feed(&ni, page, {32});
    EXPECT_EQ(BusyIds(), kJpgMaxCropId);
    NIDATA ninth = Block(page, 300, false);
    long status = 0;
    // With the pool empty a new page has to fail instead of taking over another page's id.
    EXPECT_EQ(
        JpegCrop(const_cast<uint8_t*>(page.pixels.data()), nullptr, &ninth, nullptr, &status, 0, nullptr),
        ERR_UNKNOWN);
    EXPECT_EQ(status, SS_UNKNOWN);
    EXPECT_EQ(JpegCropCont(nullptr, nullptr, nullptr, nullptr, &status, 0, nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(BusyIds(), 0);
    // The blocks still carry the ids they had before the release. Feeding them again takes the
    // whole pool once more, so a released id left in a block does not block its reuse.
    for (NIDATA& ni : blocks) {
        ni.InImage.Line = 32;
        Feed(&ni, page, {32});
    }
    EXPECT_EQ(BusyIds(), kJpgMaxCropId);
    // The same release through the shorter entry point, so both accept a null block.
    EXPECT_EQ(JpegCrop(nullptr, nullptr, nullptr, nullptr, &status, 0, nullptr), 0);
    EXPECT_EQ(BusyIds(), 0);
}

TEST_F(CropEntry, StartAndShutDownReleaseEveryId) {
    const Image page = MakePage(64, 64, 1, 9);
    NIDATA first = Block(page, 300, false), second = Block(page, 300, false);
    Feed(&first, page, {32});
    Feed(&second, page, {32});
    EXPECT_EQ(BusyIds(), 2);
    // Starting the library drops the pages left over from before, here the two half-fed ones.
    ASSERT_EQ(InitializeLib(nullptr), 0);
    EXPECT_EQ(BusyIds(), 0);
    // Clears the released id from the block so that the next strip begins a new page.
    first.OutImage.InternalUse = 0;
    Feed(&first, page, {32});
    EXPECT_EQ(BusyIds(), 1);
    ASSERT_EQ(TerminateLib(), 0);
    EXPECT_EQ(BusyIds(), 0);
}

TEST_F(CropEntry, AWholePageInOneCallReleasesItsId) {
    const Image page = MakePage(320, 240, 3, 2);
    NIDATA ni = Block(page, 300, false);
    // Asks for 32-bit pixels from a 24-bit page, so the output cannot simply be the input rows.
    ni.OutImage.OutMode = LM_MODE_RGBX;
    void* out = nullptr;
    long status = 1, lines = 0;
    // Starts non-zero, like `status` and `info`, so the call does not find cleared variables.
    unsigned long size = 7;
    DeskewCropDocInfo info{1.5f, 3};
    ASSERT_EQ(
        JpegCropEx(const_cast<uint8_t*>(page.pixels.data()), &out, &ni, &info, &size, &status, 0, &lines), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines, 240);
    EXPECT_EQ(static_cast<uint32_t>(ni.OutImage.ImageHeight), 240u);
    // Source and destination were given in the same call, so the page is finished at once and
    // neither the block nor the pool may keep an id.
    EXPECT_EQ(ni.OutImage.InternalUse, 0);
    EXPECT_EQ(BusyIds(), 0);
    ASSERT_NE(out, nullptr);
    const auto* rows = static_cast<const uint8_t*>(out);
    // Samples 78 of the 76,800 pixels. 997 = 3 * 320 + 37, so each step moves to another column as
    // well as further down. The fourth byte of the output pixel is not compared.
    for (int k = 0; k < 320 * 240; k += 997) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(rows[4 * k + c], page.pixels[3 * k + c]) << k;
    }
    FreeMemory(out);
}

// A raw 32-bit page (R, G, B, fill) with OutMode 4 comes back as packed 24-bit rows.
TEST_F(CropEntry, A32BitPageComesBackAs24BitRows) {
    const Image page = MakePage(101, 50, 3, 3);
    // The fill byte 0x77 would show up in the comparison if it slipped into the 24-bit rows.
    Bytes wide(101 * 4 * 50, 0x77);
    for (int k = 0; k < 101 * 50; ++k) memcpy(&wide[4 * k], &page.pixels[3 * k], 3);
    NIDATA ni = Block(page, 300, false);
    ni.InImage.ScanMode = LM_MODE_RGBX;
    ni.InImage.BitsPerPixel = 32;
    ni.InImage.BytesPerLine = 404;
    ni.OutImage.OutMode = LM_MODE_RGB;
    void* out = nullptr;
    long status = 1, lines = 0;
    unsigned long size = 0;
    ASSERT_EQ(JpegCrop(wide.data(), &out, &ni, &size, &status, 0, &lines), 0);
    ASSERT_NE(out, nullptr);
    // Comparing the page as one run also proves that rows are packed: a row is 101 * 3 = 303
    // bytes, and rounding it up to 304 would shift each later row.
    EXPECT_EQ(0, memcmp(out, page.pixels.data(), page.pixels.size()));
    FreeMemory(out);
}

// In place, a narrowing conversion (32 to 24 bits) and a widening one (24 to 32) give the rows that a
// conversion from a copy gives.
TEST_F(CropEntry, InPlaceConversionsEqualConversionsFromACopy) {
    const Image page = MakePage(97, 41, 3, 10);
    Bytes wide(97 * 4 * 41, 0);
    for (int k = 0; k < 97 * 41; ++k) memcpy(&wide[4 * k], &page.pixels[3 * k], 3);
    {
        SCOPED_TRACE("32 to 24 bits");
        Bytes buffer = wide;
        NIDATA ni = Block(page, 300, false);
        ni.InImage.ScanMode = LM_MODE_RGBX;
        ni.InImage.BitsPerPixel = 32;
        ni.InImage.BytesPerLine = 97 * 4;
        ni.OutImage.OutMode = LM_MODE_RGB;
        // A non-null `out` names the destination, here the source buffer itself. Narrowing can run
        // forwards, since pixel k is written at 3k and read at 4k, so no unread pixel is
        // overwritten.
        void* out = buffer.data();
        long status = 1, lines = 0;
        unsigned long size = 0;
        ASSERT_EQ(JpegCrop(buffer.data(), &out, &ni, &size, &status, 0, &lines), 0);
        ASSERT_EQ(out, static_cast<void*>(buffer.data()));
        EXPECT_EQ(0, memcmp(buffer.data(), page.pixels.data(), page.pixels.size()));
    }
    {
        SCOPED_TRACE("24 to 32 bits");
        // Sized for the result, 97 * 4 * 41 = 15,908 bytes, although the page fills only the first
        // 11,931.
        Bytes buffer(wide.size(), 0);
        memcpy(buffer.data(), page.pixels.data(), page.pixels.size());
        NIDATA ni = Block(page, 300, false);
        ni.OutImage.OutMode = LM_MODE_RGBX;
        // Widening in place has the opposite hazard. Writing pixel 0 to bytes 0 to 3 destroys byte
        // 3, the red of pixel 1, so the conversion cannot simply walk forwards from the first
        // pixel.
        void* out = buffer.data();
        long status = 1, lines = 0;
        unsigned long size = 0;
        ASSERT_EQ(JpegCrop(buffer.data(), &out, &ni, &size, &status, 0, &lines), 0);
        // Only R, G and B are compared, because `wide` holds 0 in the fill byte and the library's
        // value is not under test.
        for (int k = 0; k < 97 * 41; ++k) ASSERT_EQ(0, memcmp(&buffer[4 * k], &wide[4 * k], 3)) << k;
    }
}

// Gray and colour pages handed in as raw strips of 7 to 300 lines in compact mode come back as one stream
// at each sampling selector, close to the smooth source.
TEST_F(CropEntry, RawStripsComeBackAsOneStream) {
    // A fixed seed, so a failing set of strip heights comes back on the next run.
    std::mt19937 random(7);
    for (const char* mode : {"gray8", "rgb8"}) {
        auto synthPage =
            synth::Page::FromKeywords({"dpi=100", "size=8.5x11", std::string("mode=") + mode,
                                       "background=235", "doc=8x10.5", "offset=0.25x0.25", "photo=page"});
        const synth::Geometry& g = synthPage->geometry();
        Image page{
            static_cast<int>(g.width), static_cast<int>(g.height), std::string(mode) == "rgb8" ? 3 : 1, {}};
        page.pixels.resize(synthPage->BytesPerRow() * g.height);
        ASSERT_TRUE(synthPage->ReadRows(g.height, page.pixels.data()));
        const std::string source = folder() + "/source.pnm";
        WritePnm(source, page);
        for (int selector = 0; selector < 4; ++selector) {
            for (int step : {12, 15}) {
                SCOPED_TRACE(std::string(mode) + " selector " + std::to_string(selector) + " step " +
                             std::to_string(step));
                // Heights are 7 + (0 to 293), that is 7 to 300 lines. The last strip takes
                // whatever remains and may be shorter than 7.
                std::vector<int> heights;
                for (int y = 0; y < page.height;) {
                    const int n = std::min(7 + static_cast<int>(random() % 294), page.height - y);
                    heights.push_back(n);
                    y += n;
                }
                NIDATA ni = Block(page, 100, false);
                ni.OutImage.OutMode |= LM_OUTMODE_COMPACT;  // rows gathered into JFIF pieces
                // For example selector 2 with step 12 gives 0x2C.
                AskJpeg(&ni, static_cast<uint8_t>(selector << 4 | step));
                Feed(&ni, page, heights);
                const Output o = Take(&ni);
                ASSERT_EQ(o.result, 0);
                EXPECT_EQ(o.status, 0);
                EXPECT_EQ(o.lines, page.height);
                // Bit 0x80 in OutMode tells the caller that the output is JFIF, as the same bit in
                // ScanMode does for input.
                EXPECT_EQ(ni.OutImage.OutMode & 0x80, 0x80);
                const std::string file = folder() + "/out.jpg";
                WriteBytes(file, o.data);
                EXPECT_EQ(Djpeg(o.data, folder()).height, page.height);
                // MagickPsnr returns -1 when compare could not run, so a missing tool fails here
                // instead of passing unnoticed.
                EXPECT_GE(MagickPsnr(source, file, folder()), 35.0);
                EXPECT_EQ(BusyIds(), 0);
            }
        }
    }
}

// JFIF strips with the compact-mode flag and JPEG output are handed out as stored, one strip a call.
TEST_F(CropEntry, DirectOutputHandsOutTheStoredStrips) {
    const Image page = MakePage(256, 448, 1, 4);
    std::vector<Bytes> strips;
    for (int y : {0, 128, 256}) strips.push_back(Strip(page, y, y == 256 ? 64 : 128));
    strips.push_back(Strip(page, 320, 128));
    NIDATA ni = Block(page, 300, true);
    ni.OutImage.OutMode |= LM_OUTMODE_COMPACT;
    AskJpeg(&ni, 0x1C);
    FeedJfif(&ni, strips);
    const uint8_t id = ni.OutImage.InternalUse;
    // Copied before the first output call, so the comparison does not depend on the records still
    // existing once strips have been handed out.
    const std::vector<Bytes> stored = StoredStrips(id);
    ASSERT_EQ(stored.size(), 2u);
    const Output first = Take(&ni);
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(first.status, SS_MORESTRIPS);
    EXPECT_EQ(first.lines, 320);
    EXPECT_TRUE(first.data == stored[0]);
    // The id stays in the block while strips remain, because the next call finds the page through
    // it.
    EXPECT_EQ(ni.OutImage.InternalUse, id);
    const Output second = Take(&ni);
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.lines, 128);
    // Byte equality shows that the stored stream was passed on without being decoded and encoded
    // again.
    EXPECT_TRUE(second.data == stored[1]);
    EXPECT_EQ(BusyIds(), 0);
}

// A 40,000-line page cut by the edge finder strip by strip: -1036 until the last strip.
TEST_F(CropEntry, ALongPageGoesStripByStrip) {
    Image page{600, 40000, 1, Bytes(600u * 40000u, 20)};
    // Paper of level 235 in columns 100 to 499 and rows 1000 to 38,999 on a background of 20, so
    // the right crop is 400 x 38,000 pixels.
    for (int y = 1000; y < 39000; ++y) memset(&page.pixels[static_cast<size_t>(y) * 600 + 100], 235, 400);
    std::vector<Bytes> strips;
    const Bytes tall = Strip(page, 0, 8000), shortStrip = Strip(page, 8000, 4000);
    NIDATA ni = Block(page, 300, true);
    ni.OutImage.AutoCrop = 1;
    AskJpeg(&ni, 0x1C);
    int y = 0;
    // Strips alternate between 8000 and 4000 lines. Six of them cover 36,000 lines, and the
    // seventh is cut from 8000 to the 4000 that remain; `y` then passes the page end and stops the
    // loop.
    for (int k = 0; y < 40000; ++k) {
        const int lines = k % 2 == 0 ? 8000 : 4000;
        const Bytes s = Strip(page, y, std::min(lines, 40000 - y));
        FeedJfif(&ni, {s});
        y += lines;
    }
    const JpgCropRecord* r = jpgCropRecordOf(ni.OutImage.InternalUse);
    // The page has to sit in several stored strips, otherwise the loop below would not show output
    // over several calls.
    ASSERT_GE(r->nImageStripNum, 3);
    int total = 0, calls = 0;
    Output o;
    do {
        o = Take(&ni);
        ASSERT_EQ(o.result, 0);
        ++calls;
        total += static_cast<int>(o.lines);
        const Image strip = Djpeg(o.data, folder());
        // Each call returns a complete stream of its own, whose decoded height must match the line
        // count reported with it.
        EXPECT_EQ(strip.height, o.lines);
        EXPECT_LE(std::abs(strip.width - 400), 8);
    } while (o.status == SS_MORESTRIPS);
    EXPECT_EQ(o.status, 0);
    EXPECT_GT(calls, 2);
    EXPECT_LE(std::abs(total - 38000), 8);
    // After the last strip the block holds the height of the whole cropped page, not that of the
    // final strip.
    EXPECT_EQ(static_cast<int>(ni.OutImage.ImageHeight), total);
    EXPECT_EQ(BusyIds(), 0);
}

// The luminance quantiser of an output stream.
Bytes LumaTable(const Bytes& jpeg) {
    const long dqt = FindMarker(jpeg, 0xDB);
    if (dqt < 0) return {};
    // Two marker bytes, two length bytes and one table byte come before the 64 quantiser values,
    // so they lie at offsets 5 to 68. This takes the first table in the stream to be the luminance
    // one, with 8-bit entries.
    return Bytes(jpeg.begin() + dqt + 5, jpeg.begin() + dqt + 69);
}

// A page of 43 inches in one stored strip is not cropped as a whole: the worker re-encodes it (its own
// quality scale), while a page of 40 inches goes through the whole-page crop.
TEST_F(CropEntry, APageOf42InchesOrMoreSkipsTheWholePageCrop) {
    Bytes workerTable, wholeTable;
    // At 300 dpi these are 40 and 43.3 inches; the limit of 42 inches would be 12,600 lines.
    for (int lines : {12000, 13000}) {
        const Image page = MakePage(256, lines, 1, 5);
        NIDATA ni = Block(page, 300, false);
        AskJpeg(&ni, 0x10);
        ni.OutImage.OutMode |= LM_OUTMODE_COMPACT;  // raw rows become JFIF pieces
        Feed(&ni, page, {lines});
        // Compact mode was needed only to store the rows as JFIF pieces; it is taken out again
        // before the output call.
        ni.OutImage.OutMode &= static_cast<uint16_t>(~LM_OUTMODE_COMPACT);
        // Pieces made at the output quality may be handed out as they are; re-encoding is what tells the
        // roads apart, so the page is marked as one whose pieces must be re-encoded.
        jpgCropRecordOf(ni.OutImage.InternalUse)->directOutput = 0;
        ASSERT_EQ(jpgCropRecordOf(ni.OutImage.InternalUse)->pendingLines, lines);  // one piece at the finish
        const Output o = Take(&ni);
        ASSERT_EQ(o.result, 0);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.lines, lines);
        (lines == 13000 ? workerTable : wholeTable) = LumaTable(o.data);
    }
    // The worker's quality of step 0 is 25, the whole-page encoder's 20.
    const Image small = MakePage(64, 64, 1, 6);
    // A tiny page is enough for the reference, since the quantiser depends on the quality byte and
    // not on the pixels.
    void* out = nullptr;
    unsigned long size = 0;
    long w = 0, h = 0, bpl = 0, status = 0;
    ASSERT_EQ(JPGHVJpegCrop(1, 0, 0, small.pixels.data(), 0, 8, 0, 64, 64, 64, 300, 300, 1, 0x10, &out, &size,
                            0, &w, &h, &bpl, &status),
              0);
    const Bytes reference = LumaTable(Bytes(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size));
    FreeMemory(out);
    EXPECT_TRUE(workerTable == reference);
    // Shows that the two roads really use different tables. If they shared one, the match above
    // would say nothing about which road the long page took.
    EXPECT_FALSE(wholeTable == reference);
}

// An 11,000-line page at 250 dpi (44 inches) is cropped by the worker (no deskew) with status 0, a shorter
// page by the library's crop functions.
TEST_F(CropEntry, ALongWholePageIsCroppedByTheWorker) {
    struct Case {
        int lines;
        long result, status;
        // Allowed height error in lines: 0.08 in at 250 dpi is 20 lines for the short page, while
        // the worker's cut on the long page is held to 8.
        int slack;  // lines; the engine's document edge lies within 0.08 in
    } cases[] = {{11000, 0, 0, 8}, {5000, 0, 0, 20}};
    // At 250 dpi the pages are 44 and 20 inches long, one on each side of the 42-inch limit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Image page{400, c.lines, 1, Bytes(400u * static_cast<size_t>(c.lines), 20)};
        // Paper in columns 50 to 349, with 500 background lines above and below: the expected crop
        // is 300 pixels wide and 1000 lines shorter than the page.
        for (int y = 500; y < c.lines - 500; ++y)
            memset(&page.pixels[static_cast<size_t>(y) * 400 + 50], 235, 300);
        NIDATA ni = Block(page, 250, false);
        ni.OutImage.AutoCrop = 1;
        void* out = nullptr;
        long status = 1, lines = 0;
        unsigned long size = 0;
        // The angle starts at 2 so that the 0 checked below must have been written by the call.
        DeskewCropDocInfo info{2.0f, 0};
        EXPECT_EQ(JpegCropEx(page.pixels.data(), &out, &ni, &info, &size, &status, 0, &lines), c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(BusyIds(), 0);
        if (c.result == 0) {
            EXPECT_EQ(info.SkewAngle, 0.0f);
            EXPECT_LE(std::abs(static_cast<int>(ni.OutImage.ImageWidth) - 300), 8);
            EXPECT_LE(std::abs(lines - (c.lines - 1000)), c.slack);
        }
        FreeMemory(out);
    }
}

// A whole page handed in one call and cropped reads its rows where they lie: raw rows at an origin inside
// wider rows, or JFIF rows whatever row length the caller put in the block, give the output of the same
// page handed packed.
TEST_F(CropEntry, AWholePageIsCroppedFromWhereItsRowsLie) {
    struct Case {
        const char* name;
        bool jpeg;
        // `x` and `y` are the page's origin in pixels inside the wider image. In the raw case the
        // row needs 2 * 4 + 52 * 4 = 216 of its 219 bytes; in the JFIF case 644 is claimed where a
        // packed row has 214 * 3 = 642.
        int width, height, channels, x, y, bytesPerLine;
    } cases[] = {
        {"raw RGBX at (2, 2) in 219-byte rows", false, 52, 273, 4, 2, 2, 219},
        {"JFIF RGB with 644-byte rows asked", true, 214, 78, 3, 0, 0, 644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Noise: no background at the top, so the crop also reads the bottom rows.
        std::mt19937 random(5);
        Image rgb{c.width, c.height, 3, Bytes(static_cast<size_t>(c.width * c.height * 3))};
        for (uint8_t& v : rgb.pixels) v = static_cast<uint8_t>(random());
        Image page{c.width, c.height, c.channels, {}};
        for (size_t i = 0; i < rgb.pixels.size(); i += 3) {
            page.pixels.insert(page.pixels.end(), &rgb.pixels[i], &rgb.pixels[i] + 3);
            // The fill byte of the 32-bit form; the crop is asked for as 24-bit RGB, so it does
            // not appear in the output.
            if (c.channels == 4) page.pixels.push_back(0);
        }
        const size_t row = static_cast<size_t>(c.width * c.channels);
        // The packed page, then the case's: JFIF as is, raw rows copied to (x, y) of a wider image one row
        // taller than the page.
        Bytes packed = c.jpeg ? Cjpeg(rgb, {"-quality", "90"}, folder()) : page.pixels;
        if (c.jpeg) {
            ASSERT_TRUE(SetDensity(&packed, 200));
        }
        Bytes placed = packed;
        if (!c.jpeg) {
            // Zeroed surroundings differ from the noise, so reading from a wrong origin or row
            // length changes the result. The extra row below the page makes the image 2 + 273 + 1
            // = 276 rows high.
            placed.assign(static_cast<size_t>(c.bytesPerLine) * static_cast<size_t>(c.y + c.height + 1), 0);
            for (int y = 0; y < c.height; ++y)
                memcpy(&placed[static_cast<size_t>(c.y + y) * c.bytesPerLine +
                               static_cast<size_t>(c.x * c.channels)],
                       &page.pixels[static_cast<size_t>(y) * row], row);
        }
        auto crop = [&](const Bytes& source, int x, int y, size_t bytesPerLine) {
            // Built from the RGB page in both cases; the 32-bit fields are then patched for the
            // raw one.
            NIDATA ni = Block(rgb, 200, c.jpeg);
            ni.InImage.ScanType = 3;
            if (c.channels == 4) {
                ni.InImage.ScanMode = LM_MODE_RGBX;
                ni.InImage.BitsPerPixel = 32;
                ni.InImage.SamplePerPixel = 4;
            }
            ni.InImage.x = static_cast<uint16_t>(x);
            ni.InImage.y = static_cast<uint16_t>(y);
            ni.InImage.BytesPerLine = static_cast<uint32_t>(bytesPerLine);
            ni.OutImage.AutoCrop = 1;
            Output o;
            void* out = nullptr;
            DeskewCropDocInfo info{2.0f, 0};
            // The entry point takes a writable pointer, so each call works on its own copy and the
            // caller's page stays as it was.
            Bytes src = source;
            o.result = JpegCropContEx(src.data(), &out, &ni, &info, &o.size, &o.status,
                                      c.jpeg ? src.size() : 0, nullptr, 0, 0, &o.lines);
            if (out != nullptr) {
                // The output is raw 24-bit RGB, so its length is computed from the dimensions that
                // the call wrote into the block.
                const size_t bytes = size_t{ni.OutImage.ImageWidth} * 3 * ni.OutImage.ImageHeight;
                o.data.assign(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + bytes);
                FreeMemory(out);
            }
            EXPECT_EQ(BusyIds(), 0);
            return o;
        };
        // The packed page with its true row length sets the expected result, so no cropped size
        // has to be written into the test.
        const Output reference = crop(packed, 0, 0, row);
        const Output o = crop(placed, c.x, c.y, static_cast<size_t>(c.bytesPerLine));
        ASSERT_EQ(reference.result, 0);
        // Two empty outputs would compare equal, so the reference must hold data.
        ASSERT_FALSE(reference.data.empty());
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.status, reference.status);
        EXPECT_EQ(o.lines, reference.lines);
        EXPECT_TRUE(o.data == reference.data);
    }
}

TEST_F(CropEntry, FlatbedMultipleCropIsRefused) {
    const Image page = MakePage(64, 64, 1, 7);
    NIDATA ni = Block(page, 300, false);
    // Takes an id first, so that the refusal below has something to release.
    Feed(&ni, page, {32});
    ASSERT_EQ(BusyIds(), 1);
    ni.InImage.ScanType = 0;
    // The refusal depends on ScanType 0 together with bit 0x80 of AutoCrop: it is sent here as
    // 0x81 and further down as 0x80 alone.
    ni.OutImage.AutoCrop = 0x81;
    long status = 0;
    void* out = nullptr;
    EXPECT_EQ(JpegCropCont(nullptr, &out, &ni, nullptr, &status, 0, nullptr, 0, 0, nullptr), ERR_NOTSUPPORT);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    EXPECT_EQ(BusyIds(), 0);
    NIDATA direct = Block(page, 300, false);
    direct.InImage.ScanType = 0;
    direct.OutImage.AutoCrop = 0x80;
    long lines = 0;
    // The same request made directly to the strip function, with no id taken beforehand, must be
    // refused with the same result and status.
    EXPECT_EQ(jpgLMJpegCropStrip(0, nullptr, 0, 0, &out, nullptr, &lines, &direct, nullptr, &status),
              ERR_NOTSUPPORT);
    EXPECT_EQ(status, SS_ILLEGALDATA);
}

// Every failure releases the crop id: 100 failing calls of each kind leave the eight ids free.
TEST_F(CropEntry, FailingCallsLeaveNoIdBusy) {
    const Image page = MakePage(64, 64, 1, 8);
    // A hundred bytes of 0xFF, which do not form a JPEG stream.
    Bytes tiny(100, 0xFF);
    struct Kind {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture and get the page and the
        // short buffer as arguments. They ignore the results, because this test looks only at the
        // ids.
        void (*call)(const Image&, Bytes&);
    } kinds[] = {
        {"short JFIF strip",
         [](const Image& p, Bytes& t) {
             NIDATA ni = Block(p, 300, true);
             long status = 0;
             JpegCrop(t.data(), nullptr, &ni, nullptr, &status, t.size(), nullptr);
         }},
        {"bits 16",
         [](const Image& p, Bytes&) {
             NIDATA ni = Block(p, 300, false);
             ni.InImage.BitsPerPixel = 16;
             long status = 0;
             JpegCropCont(const_cast<uint8_t*>(p.pixels.data()), nullptr, &ni, nullptr, &status, 0, nullptr,
                          0, 0, nullptr);
         }},
        {"whole page with crop",
         [](const Image& p, Bytes&) {
             NIDATA ni = Block(p, 300, false);
             ni.OutImage.AutoCrop = 1;
             void* out = nullptr;
             long status = 0, lines = 0;
             unsigned long size = 0;
             JpegCropEx(const_cast<uint8_t*>(p.pixels.data()), &out, &ni, nullptr, &size, &status, 0, &lines);
             FreeMemory(out);
         }},
        {"output without height pointer",
         [](const Image& p, Bytes&) {
             NIDATA ni = Block(p, 300, false);
             long status = 0;
             // Stores the page and takes an id, so that the next call, which has nowhere to report
             // the height, is made while the id is held.
             JpegCrop(const_cast<uint8_t*>(p.pixels.data()), nullptr, &ni, nullptr, &status, 0, nullptr);
             void* out = nullptr;
             JpegCrop(nullptr, &out, &ni, nullptr, &status, 0, nullptr);
         }},
        {"JPEG output without size pointer",
         [](const Image& p, Bytes&) {
             NIDATA ni = Block(p, 300, false);
             AskJpeg(&ni, 0x1C);
             long status = 0, lines = 0;
             JpegCrop(const_cast<uint8_t*>(p.pixels.data()), nullptr, &ni, nullptr, &status, 0, nullptr);
             void* out = nullptr;
             // JPEG output was requested, but there is no pointer for the stream's size. The
             // height pointer is supplied, so that it is not the cause of the failure.
             JpegCrop(nullptr, &out, &ni, nullptr, &status, 0, &lines);
         }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        // If each call kept one id, the pool of eight would be used up by the eighth call, so 100
        // calls also cover what happens after that point.
        for (int n = 0; n < 100; ++n) k.call(page, tiny);
        EXPECT_EQ(BusyIds(), 0);
    }
}

// Random widths, strip heights, qualities and output forms: every page either comes back whole, line for
// line, or fails, and no crop id stays taken.
TEST_F(CropEntry, RandomPagesRunClean) {
    // All choices come from this one sequence, so adding or removing a draw changes each page
    // after it.
    std::mt19937 random(28);
    int complete = 0;
    for (int round = 0; round < 40; ++round) {
        const int width = 1 + static_cast<int>(random() % 700);
        const int height = 1 + static_cast<int>(random() % 600);
        const int channels = random() % 2 == 0 ? 1 : 3;
        const Image page = MakePage(width, height, channels, static_cast<uint32_t>(round));
        NIDATA ni = Block(page, 100 + static_cast<int>(random() % 500), false);
        const bool jpegOut = random() % 2 == 0;
        // The full byte range is used, so all sixteen values of both the selector and the step can
        // occur.
        if (jpegOut) AskJpeg(&ni, static_cast<uint8_t>(random() % 256));
        if (random() % 2 == 0) ni.OutImage.OutMode |= LM_OUTMODE_COMPACT;
        // Placed after the quality is chosen, so the trace can show it; for raw output it reads 0.
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(channels) +
                     " quality " + std::to_string(ni.OutImage.Gray.JPEGQuality));
        bool failed = false;
        for (int y = 0; y < height && !failed;) {
            const int lines = std::min(1 + static_cast<int>(random() % 300), height - y);
            const Image rows = Rows(page, y, lines);
            ni.InImage.Line = static_cast<uint32_t>(lines);
            long status = 0;
            failed = JpegCrop(const_cast<uint8_t*>(rows.pixels.data()), nullptr, &ni, nullptr, &status, 0,
                              nullptr) != 0;
            y += lines;
        }
        long total = 0;
        Output o;
        // The bound of 200 calls ends the round even if the status keeps announcing more strips.
        for (int call = 0; call < 200 && !failed; ++call) {
            // No raw size is passed, so a raw page is judged by its line counts alone, while JPEG
            // strips are also decoded.
            o = Take(&ni);
            failed = o.result != 0;
            total += o.lines;
            if (!failed && jpegOut) {
                EXPECT_EQ(Djpeg(o.data, folder()).height, o.lines);
            }
            if (o.status != SS_MORESTRIPS) break;
        }
        if (!failed) {
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(total, height);
            ++complete;
        }
        // Counted before the closing call below, which could otherwise hide an id that the output
        // calls had left taken.
        EXPECT_EQ(BusyIds(), 0);
        long status = 0;
        JpegCrop(nullptr, nullptr, &ni, nullptr, &status, 0, nullptr);
    }
    // Failing pages are tolerated above, so without this floor a library that refused each of the
    // 40 pages would pass.
    EXPECT_GE(complete, 20) << complete;
}

}  // namespace
