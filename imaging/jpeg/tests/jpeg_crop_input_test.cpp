// The crop layer's input side: crop ids, JFIF strips joined without decoding (restart markers, DRI and
// height), the closing rules of a strip, refused strips, and raw rows kept or turned into JFIF pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CropSupport.h"
#include "EncodeSupport.h"
#include "JpegTestSupport.h"
#include "jpeg/JPGJpeg.h"
#include "jpeg/JPGLMJpegCrop.h"

using namespace jpegtest;
using namespace croptest;

namespace {

// The id goes in by pointer because the library writes to it: an accepted call keeps it, a refused
// one sets it to 0, and the refusal tests read that back.
class CropInput : public CropFixture {
  protected:
    // Status starts at 1, so finding 0 proves that the call wrote it. The checks are EXPECT
    // because gtest's ASSERT macros need a function returning void, so a failure here does not
    // stop the calling test.
    uint8_t Take() {
        uint8_t id = 0;
        long status = 1;
        EXPECT_EQ(jpgLMAssignedImageId(&id, &status), 0);
        EXPECT_EQ(status, 0);
        return id;
    }
    // Width, height, depth, row step and resolution are all passed as 0, so a JFIF strip has to
    // supply them from its own headers.
    long AddJfif(uint8_t* id, const Bytes& jpeg, long* status) {
        return jpgLMSetInput(id, 0, 1, 0, 0, 0, 0, jpeg.data(), jpeg.size(), 0, 0, 0, 0, 0, 0, 0, status);
    }
    // Rows are packed without padding, so the step is width * channels: 2550 colour pixels give
    // 7650 bytes. The byte count is passed as 0, which leaves step and height to describe the
    // buffer.
    long AddRaw(uint8_t* id, const Image& rows, long* status, long compact = 0, int yRes = 300) {
        const long bits = rows.channels * 8;
        return jpgLMSetInput(id, 0, 0, 0, compact, 0, 0, rows.pixels.data(), 0, bits,
                             rows.channels == 1 ? 0 : 1, rows.width, rows.height, rows.width * rows.channels,
                             300, yRes, status);
    }
};

// Offsets of every marker 0xFF 0xD0..0xD7 in a stream, in order.
std::vector<std::pair<size_t, int>> RestartMarkers(const Bytes& jpeg) {
    // A plain byte scan works on entropy-coded data because JPEG follows a data byte 0xFF with
    // 0x00, so 0xFF with 0xD0..0xD7 there is a real marker. Header segments have no such stuffing,
    // yet they are scanned as well.
    std::vector<std::pair<size_t, int>> out;
    // The bound is written as i + 1 < size because size - 1 would wrap around for an empty stream.
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7)
            out.emplace_back(i, jpeg[i + 1] - 0xD0);
    }
    return out;
}

// JPEG stores its 16-bit fields high byte first: 0x13 0x60 reads as 19 * 256 + 96 = 4960. The
// caller must make sure that at + 1 lies inside the stream.
int Word(const Bytes& b, size_t at) {
    return (b[at] << 8) | b[at + 1];
}

// Each strip is decoded on its own first, and those pixels are the reference for the joined
// stream. Exact equality is possible because joining moves entropy-coded data without encoding it
// again, and a restart marker resets the DC predictors just as a new file does.
TEST_F(CropInput, FiveStripsJoinIntoOneStreamThatDecodesLikeTheStripsStacked) {
    const Image page = MakePage(2480, 640, 3, 5);
    const uint8_t before = 0;
    uint8_t id = Take();
    ASSERT_NE(id, before);
    std::vector<Image> decoded;
    for (int k = 0; k < 5; ++k) {
        const Bytes strip = Strip(page, 128 * k, 128);
        // The strips carry no DRI of their own, so the one found later must come from the join.
        ASSERT_EQ(FindMarker(strip, 0xDD), -1);
        decoded.push_back(Djpeg(strip, folder()));
        long status = 1;
        ASSERT_EQ(AddJfif(&id, strip, &status), 0);
        EXPECT_EQ(status, 0);
    }
    const JpgCropRecord* r = jpgCropRecordOf(id);
    EXPECT_EQ(r->nImageStripNum, 1);
    EXPECT_EQ(r->nImageHeight, 640);
    const std::vector<Bytes> strips = StoredStrips(id);
    ASSERT_EQ(strips.size(), 1u);
    const Bytes& joined = strips[0];
    const long dri = FindMarker(joined, 0xDD);
    ASSERT_GT(dri, 0);
    // Four bytes skip the marker and the segment length. The interval is one strip in MCUs: 2480 /
    // 8 = 310 blocks across times 128 / 8 = 16 block rows gives 4960.
    EXPECT_EQ(Word(joined, dri + 4), 4960);
    const long sof = FindMarker(joined, 0xC0);
    ASSERT_GT(sof, 0);
    // The height follows the marker, the length and the precision byte, hence offset 5. It must
    // have grown from 128 to the sum of all strips.
    EXPECT_EQ(Word(joined, sof + 5), 640);
    const auto markers = RestartMarkers(joined);
    // Five strips have four seams, and the markers must count up from RST0, since a decoder
    // expects them in that sequence.
    ASSERT_EQ(markers.size(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(markers[k].second, k);

    const std::string file = folder() + "/joined.jpg";
    WriteBytes(file, joined);
    EXPECT_EQ(RunProgram({JPEGINFO_PROGRAM, "-c", file}), 0);
    const Image whole = Djpeg(joined, folder());
    const Image stacked = Stack(decoded);
    ASSERT_EQ(whole.height, 640);
    EXPECT_TRUE(whole.pixels == stacked.pixels);
}

// Heights of the strips handed in, and the strips that hold them afterwards.
struct ClosingCase {
    const char* name;
    std::vector<int> heights;
    std::vector<int> stripLines;  // lines of each stored strip
};

TEST_F(CropInput, StripsCloseByTheHeightOfTheirPieces) {
    // A piece shorter than the ones before it still joins but ends the strip: 5 * 128 + 64 = 704,
    // and the next 128 lines open a second one. A taller piece does not join at all, so 128 + 128
    // stays at 256 and 160 starts anew.
    const ClosingCase cases[] = {
        {"short strip closes", {128, 128, 128, 128, 128, 64}, {704}},
        {"after a closed strip", {128, 128, 128, 128, 128, 64, 128}, {704, 128}},
        {"taller strip starts anew", {128, 128, 160}, {256, 160}},
        {"equal heights join", {160, 160, 160}, {480}},
    };
    const Image page = MakePage(200, 1024, 1, 2);
    for (const ClosingCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t id = Take();
        // Each piece is cut from row 0 of the page, so the pieces repeat the same picture; only
        // their heights matter to this test.
        for (int lines : c.heights) {
            long status = 0;
            ASSERT_EQ(AddJfif(&id, Strip(page, 0, lines), &status), 0);
        }
        const JpgCropRecord* r = jpgCropRecordOf(id);
        std::vector<int> lines;
        // The list runs from the first strip to the newest, so the order of the line counts is
        // checked along with their values.
        for (const JpgCropStrip* s = r->pFirst; s != nullptr; s = s->next) lines.push_back(s->lines);
        EXPECT_EQ(lines, c.stripLines);
        EXPECT_EQ(r->nImageStripNum, static_cast<int>(c.stripLines.size()));
        for (const Bytes& s : StoredStrips(id)) {
            const std::string file = folder() + "/strip.jpg";
            WriteBytes(file, s);
            EXPECT_EQ(RunProgram({JPEGINFO_PROGRAM, "-c", file}), 0);
        }
        jpgLMReset(&id, 0);
    }
}

// Fifteen pieces make 61,440 lines; a sixteenth would make 65,536, which is above the limit and no
// longer fits the 16-bit height field of the frame header. The page height still counts both
// strips.
TEST_F(CropInput, AStripThatWouldPass65520LinesStartsANewOne) {
    const Bytes strip = Strip(MakePage(64, 4096, 1, 3), 0, 4096);
    uint8_t id = Take();
    for (int k = 0; k < 16; ++k) {
        long status = 0;
        ASSERT_EQ(AddJfif(&id, strip, &status), 0) << k;
    }
    const JpgCropRecord* r = jpgCropRecordOf(id);
    EXPECT_EQ(r->nImageStripNum, 2);
    EXPECT_EQ(r->pFirst->lines, 15 * 4096);
    EXPECT_EQ(r->nImageHeight, 16 * 4096);
}

// An APP segment whose data holds FF C0 bytes before the frame header: the height patched is SOF0's.
TEST_F(CropInput, TheFrameHeightIsFoundBySegmentsNotByBytes) {
    const Image page = MakePage(96, 256, 1, 4);
    Bytes first = Strip(page, 0, 128);
    // The length 0x000A covers its own two bytes and eight bytes of data. That data imitates a
    // frame header with height 1, so a search for the bytes FF C0 would patch the wrong place and
    // leave the real height at 128.
    const Bytes app = {0xFF, 0xE5, 0x00, 0x0A, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x01, 0x00};
    // The segment goes in front of the first quantization table and therefore ahead of the real
    // frame header, where a byte search would meet it first.
    first = Insert(first, static_cast<size_t>(FindMarker(first, 0xDB)), app);
    uint8_t id = Take();
    long status = 0;
    ASSERT_EQ(AddJfif(&id, first, &status), 0);
    ASSERT_EQ(AddJfif(&id, Strip(page, 128, 128), &status), 0);
    const Bytes joined = StoredStrips(id).at(0);
    const Image whole = Djpeg(joined, folder());
    EXPECT_EQ(whole.height, 256);
    EXPECT_EQ(whole.width, 96);
}

struct RefusedCase {
    const char* name;
    long result;
    long status;
};

TEST_F(CropInput, RefusedStripsReleaseTheId) {
    const Image page = MakePage(128, 128, 1, 6);
    Bytes noResolution = Cjpeg(page, {}, folder());
    {
        const long app0 = FindMarker(noResolution, 0xE0);
        // The two fours cancel, so the index is app0 + k. Bytes 11 to 15 of a JFIF APP0 segment,
        // counted from its marker, are the density unit and the two 16-bit densities.
        for (int k = 11; k <= 15; ++k) noResolution[app0 + 4 + k - 4] = 0;
    }
    Bytes good = Strip(page, 0, 128);
    const Bytes tiny(good.begin(), good.begin() + 200);
    Bytes badLength = good;
    // Only the high byte of the table segment's length changes, which makes the length at least
    // 0xFF00 = 65,280.
    badLength[static_cast<size_t>(FindMarker(badLength, 0xDB)) + 2] = 0xFF;  // runs past the strip
    Bytes noSos = good;
    const long sos = FindMarker(noSos, 0xDA);
    noSos[static_cast<size_t>(sos) + 1] = 0xFE;  // a comment that runs to the end
    noSos[static_cast<size_t>(sos) + 2] = 0xFF;
    noSos[static_cast<size_t>(sos) + 3] = 0xF0;
    const struct {
        RefusedCase c;
        const Bytes* data;
    } cases[] = {
        {{"200 bytes", ERR_BADVALUE, SS_ILLEGALDATA}, &tiny},
        {{"no resolution", ERR_BADVALUE, SS_ILLEGALDATA}, &noResolution},
        {{"segment past the end", ERR_ILLEGALDATA, SS_ILLEGALDATA}, &badLength},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.c.name);
        uint8_t id = Take();
        // The call clears id when it refuses, so the number is kept here to ask afterwards whether
        // the slot was given back.
        const uint8_t taken = id;
        long status = 0;
        EXPECT_EQ(AddJfif(&id, *k.data, &status), k.c.result);
        EXPECT_EQ(status, k.c.status);
        EXPECT_EQ(id, 0);
        EXPECT_FALSE(jpgCropIdBusy(taken));
    }
    // Parsed by the header reader, but the strip's own segments do not lead to SOS.
    uint8_t id = Take();
    long status = 0;
    const long result = AddJfif(&id, noSos, &status);
    // Only a nonzero result and a cleared id are required here; the exact code and status are left
    // open.
    EXPECT_NE(result, 0);
    EXPECT_EQ(id, 0);
}

// Ids are handed out from 1 upwards, so ids[3] holds 4. Once that one is reset, the next request
// must get 4 again, while the failed request before it has to leave the caller's id at 0.
TEST_F(CropInput, ANinthPageWaitsForNoIdAndFails) {
    std::vector<uint8_t> ids;
    for (int k = 0; k < kJpgMaxCropId; ++k) ids.push_back(Take());
    for (int k = 1; k <= kJpgMaxCropId; ++k) EXPECT_TRUE(jpgCropIdBusy(k));
    uint8_t ninth = 0;
    long status = 0;
    EXPECT_EQ(jpgLMAssignedImageId(&ninth, &status), ERR_UNKNOWN);
    EXPECT_EQ(status, SS_UNKNOWN);
    EXPECT_EQ(ninth, 0);
    jpgLMReset(&ids[3], 0);
    EXPECT_EQ(jpgLMAssignedImageId(&ninth, &status), 0);
    EXPECT_EQ(ninth, 4);
    EXPECT_EQ(jpgLMAssignedImageId(nullptr, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_BADARGUMENT);
}

// Raw 24-bit strips at 300 dpi stay raw below 32 inches; the strip that reaches 9,600 lines turns the page
// into JFIF pieces of whole MCU rows, the earlier rows included, and the rest waits for the finish.
TEST_F(CropInput, RawStripsBecomeJfifAt32Inches) {
    const int width = 2550;
    const Image page = MakePage(width, 9600, 3, 7);
    uint8_t id = Take();
    const JpgCropRecord* r = jpgCropRecordOf(id);
    for (int k = 0; k < 8; ++k) {
        long status = 0;
        ASSERT_EQ(AddRaw(&id, Rows(page, 1200 * k, 1200), &status), 0);
        if (k < 7) {
            EXPECT_EQ(r->storedJpeg, 0) << k;
            EXPECT_EQ(r->nImageHeight, 1200 * (k + 1));
        }
    }
    EXPECT_EQ(r->storedJpeg, 1);
    EXPECT_EQ(r->chunkLines, 1632);
    EXPECT_EQ(r->chunkLines % 16, 0);
    ASSERT_NE(r->pending, nullptr);
    // Five pieces of 1,632 lines take 8,160 of the 9,600 lines, so 1,440 stay pending until
    // jpgLMFinishInput stores them and clears the buffer.
    EXPECT_EQ(r->pendingLines, 9600 % 1632);
    long status = 0;
    ASSERT_EQ(jpgLMFinishInput(&id, 0, 0, 0, &status), 0);
    EXPECT_EQ(r->pending, nullptr);
    EXPECT_EQ(r->nImageHeight, 9600);
    std::vector<Image> parts;
    for (const Bytes& s : StoredStrips(id)) parts.push_back(Djpeg(s, folder()));
    const Image whole = Stack(parts);
    ASSERT_EQ(whole.height, 9600);
    // The pieces went through lossy encoding, so the comparison uses a PSNR limit instead of equal
    // bytes.
    EXPECT_GT(Compare(whole, page).psnr, 30.0);
}

// The page is one inch high, far below the 32-inch limit, so only the compact flag can cause the
// conversion. Inputs of 150 lines are no multiple of 8 or 16, so rows must carry over from one
// call to the next to give one stream of 300 lines.
TEST_F(CropInput, CompactModeStoresRawRowsAsPieces) {
    const Image page = MakePage(640, 300, 1, 8);
    uint8_t id = Take();
    long status = 0;
    ASSERT_EQ(AddRaw(&id, Rows(page, 0, 150), &status, 1), 0);
    ASSERT_EQ(AddRaw(&id, Rows(page, 150, 150), &status, 1), 0);
    ASSERT_EQ(jpgLMFinishInput(&id, 0, 0, 0, &status), 0);
    const JpgCropRecord* r = jpgCropRecordOf(id);
    EXPECT_EQ(r->storedJpeg, 1);
    EXPECT_EQ(r->nImageHeight, 300);
    const Image whole = Djpeg(StoredStrips(id).at(0), folder());
    EXPECT_EQ(whole.height, 300);
    EXPECT_GT(Compare(whole, page).psnr, 30.0);
}

TEST_F(CropInput, RawInputChecks) {
    const Image page = MakePage(64, 32, 3, 9);
    struct Case {
        const char* name;
        long bits, seq, width, height, step, yRes;
        long result, status;
    } cases[] = {
        {"bits 16", 16, 1, 64, 32, 192, 300, ERR_NOTSUPPORT, SS_NOTSUPPORT},
        {"no width", 24, 1, 0, 32, 192, 300, ERR_BADVALUE, SS_ILLEGALDATA},
        {"short rows", 24, 1, 64, 32, 100, 300, ERR_BADVALUE, SS_ILLEGALDATA},
        {"no resolution", 24, 1, 64, 32, 192, 0, ERR_BADVALUE, SS_ILLEGALDATA},
        {"order 5 in 24 bits", 24, 5, 64, 32, 192, 300, ERR_BADVALUE, SS_ILLEGALDATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal clears the id, so each case has to take a new one.
        uint8_t id = Take();
        long status = 0;
        EXPECT_EQ(jpgLMSetInput(&id, 0, 0, 0, 0, 0, 0, page.pixels.data(), 0, c.bits, c.seq, c.width,
                                c.height, c.step, 300, c.yRes, &status),
                  c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(id, 0);
    }
    // Id 9 lies above the range that is handed out. The call must fail on the id although all its
    // other arguments are valid.
    uint8_t bad = 9;
    long status = 0;
    EXPECT_EQ(
        jpgLMSetInput(&bad, 0, 0, 0, 0, 0, 0, page.pixels.data(), 0, 24, 1, 64, 32, 192, 300, 300, &status),
        ERR_UNKNOWN);
    EXPECT_EQ(status, SS_UNKNOWN);
    uint8_t id = Take();
    EXPECT_EQ(jpgLMSetInput(&id, 0, 0, 0, 0, 0, 0, nullptr, 0, 24, 1, 64, 32, 192, 300, 300, &status),
              ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
}

}  // namespace
