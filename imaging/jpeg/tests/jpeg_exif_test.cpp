// EXIF texts and the JFIF density as exiftool reads them, texts that fill or overflow their fields,
// a stream whose EXIF segment is replaced, and the in-place headroom.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DebugWord.h"
#include "EncodeSupport.h"
#include "JpegTestSupport.h"
#include "TempDir.h"
#include "core/Memory.h"
#include "include/Lumetra.h"
#include "jpeg/JPGCommon.h"
#include "jpeg/JPGJpeg.h"
#include "jpeg/JPGMarkerWriter.h"

using namespace jpegtest;
using namespace enctest;

namespace {

// Encodes small pages with EXIF texts and reads them back in two ways, through the library and
// through exiftool, so that an error shared by our writer and reader would still show.
class Exif : public ::testing::Test {
  protected:
    // A 48 x 32 colour page at 300 dpi through JpegEncoderEXIF.
    Bytes EncodeWith(const EXIFImageInfo* info, long* result = nullptr) {
        const Image page = MakePage(48, 32, 3);
        NIDATA ni{};
        ni.InImage.ScanMode = LM_MODE_RGB;
        ni.InImage.BitsPerPixel = 24;
        ni.InImage.Pixel = 48;
        ni.InImage.Line = 32;
        ni.InImage.BytesPerLine = 48 * 3;
        ni.InImage.XRes = 300;
        ni.InImage.YRes = 300;
        ni.OutImage.Color.Compression = 2;
        ni.OutImage.Color.JPEGQuality = 0x0B;
        void* out = nullptr;
        unsigned long size = 0;
        long status = 0;
        // info may be null, which encodes without texts. The caller's struct is passed on as it
        // is, so its fields need not be terminated.
        const long r = JpegEncoderEXIF(const_cast<uint8_t*>(page.pixels.data()), &out, &ni,
                                       const_cast<EXIFImageInfo*>(info), &size, &status);
        if (result != nullptr) *result = r;
        Bytes stream;
        // A failed encode gives an empty stream, so a caller that passes no result pointer can
        // test for that instead.
        if (r == 0) stream.assign(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size);
        FreeMemory(out);
        return stream;
    }

    // Tab-separated values of exiftool -T for the tags.
    std::vector<std::string> ExiftoolTags(const Bytes& jpeg, const std::vector<std::string>& tags) {
        // The counter gives every call its own file name, so a later call in the same test does
        // not overwrite an earlier stream.
        const std::string file = dir_.file("exif" + std::to_string(++files_) + ".jpg");
        WriteBytes(file, jpeg);
        std::vector<std::string> argv{EXIFTOOL_PROGRAM, "-T"};
        for (const std::string& t : tags) argv.push_back("-" + t);
        argv.push_back(file);
        std::string output;
        // A failed run returns no values, which the callers' checks on the number of tags then
        // catch.
        if (RunCapture(argv, dir_.file("exiftool.txt"), &output) != 0) return {};
        std::vector<std::string> values;
        size_t start = 0;
        // Splits the first line only: a tab separates two values and a newline ends the list, so
        // "a\tb\n" gives a and b. Without a final newline the last value runs to the end of the
        // text.
        while (output.size() > start) {
            const size_t end = output.find_first_of("\t\n", start);
            values.push_back(output.substr(start, end - start));
            if (end == std::string::npos || output[end] == '\n') break;
            start = end + 1;
        }
        return values;
    }

    EXIFImageInfo ReadBack(const Bytes& jpeg, long* result = nullptr) {
        EXIFImageInfo info;
        // The struct is filled with a non-zero byte so that the reader has to write the texts and
        // their ends itself. In a zeroed struct a missing terminator would go unnoticed.
        memset(&info, 0x33, sizeof info);
        NIDATA ni{};
        unsigned long size = jpeg.size();
        long status = 0;
        const long r =
            JpegDecoderEXIF(const_cast<uint8_t*>(jpeg.data()), nullptr, &ni, &info, &size, &status);
        if (result != nullptr) *result = r;
        return info;
    }

    TempDir dir_;
    int files_ = 0;
};

// The length is capped at 256 because a text that fills its field has no terminator, and an
// unbounded search would run on into the next field.
std::string Field(const char* field) {
    return std::string(field, strnlen(field, 256));
}

TEST_F(Exif, ExiftoolReadsTextsAndDensity) {
    EXIFImageInfo info{};
    strcpy(info.Software, "OrlixScan 1.0");
    strcpy(info.Artist, "Scan desk 3");
    long result = -1;
    const Bytes jpeg = EncodeWith(&info, &result);
    ASSERT_EQ(result, 0);
    const std::vector<std::string> tags = ExiftoolTags(
        jpeg,
        {"EXIF:Software", "EXIF:Artist", "JFIF:XResolution", "JFIF:YResolution", "JFIF:ResolutionUnit"});
    ASSERT_EQ(tags.size(), 5u);
    EXPECT_EQ(tags[0], "OrlixScan 1.0");
    EXPECT_EQ(tags[1], "Scan desk 3");
    EXPECT_EQ(tags[2], "300");
    EXPECT_EQ(tags[3], "300");
    EXPECT_EQ(tags[4], "inches");
    const EXIFImageInfo back = ReadBack(jpeg, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Field(back.Software), "OrlixScan 1.0");
    EXPECT_EQ(Field(back.Artist), "Scan desk 3");
    TempDir dir;
    // An independent decoder still has to accept the stream with the EXIF segment in it.
    EXPECT_EQ(Djpeg(jpeg, dir.path().string()).width, 48);
}

// Texts that fill their field, overflow into the next one, are short enough to sit in the entry, or
// are empty.
TEST_F(Exif, TextLengths) {
    struct Case {
        const char* name;
        std::string block;  // the caller's 512 bytes from the start; the rest zero
        std::string software, artist;
        size_t segmentLength;  // of the APP1 length field; 0: not checked
    } cases[] = {
        {"256 without terminator", std::string(256, 'S') + "Desk", std::string(256, 'S'), "Desk", 0},
        {"300 characters", std::string(300, 'T'), std::string(256, 'T'), std::string(44, 'T'), 0},
        {"short", std::string("ab") + std::string(254, '\0') + "xyz", "ab", "xyz", 22 + 24},
        {"empty", "", "", "", 22},
    };
    for (const Case& c : cases) {
        EXIFImageInfo info{};
        memcpy(&info, c.block.data(), c.block.size());
        long result = -1;
        const Bytes jpeg = EncodeWith(&info, &result);
        ASSERT_EQ(result, 0) << c.name;
        const std::vector<std::string> tags = ExiftoolTags(jpeg, {"EXIF:Software", "EXIF:Artist"});
        ASSERT_EQ(tags.size(), 2u) << c.name;
        EXPECT_EQ(tags[0], c.software.empty() ? "-" : c.software) << c.name;
        EXPECT_EQ(tags[1], c.artist.empty() ? "-" : c.artist) << c.name;
        const EXIFImageInfo back = ReadBack(jpeg, &result);
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(Field(back.Software), c.software) << c.name;
        EXPECT_EQ(Field(back.Artist), c.artist) << c.name;
        const long app1 = FindMarker(jpeg, 0xE1);
        ASSERT_GT(app1, 0) << c.name;
        if (c.segmentLength != 0) {
            // The length field follows the two marker bytes, high byte first.
            EXPECT_EQ((jpeg[static_cast<size_t>(app1) + 2] << 8) | jpeg[static_cast<size_t>(app1) + 3],
                      static_cast<int>(c.segmentLength))
                << c.name;
        }
    }
}

// An Artist of 300 characters that exiftool writes is read back cut to its 256-byte field.
TEST_F(Exif, LongArtistFromExiftool) {
    EXIFImageInfo info{};
    strcpy(info.Software, "OrlixScan");
    const Bytes ours = EncodeWith(&info);
    const std::string file = dir_.file("long.jpg");
    WriteBytes(file, ours);
    const std::string artist(300, 'A');
    ASSERT_EQ(RunCapture({EXIFTOOL_PROGRAM, "-q", "-overwrite_original", "-EXIF:Artist=" + artist, file},
                         dir_.file("write.txt"), nullptr),
              0);
    const Bytes jpeg = ReadBytes(file);
    long result = -1;
    const EXIFImageInfo back = ReadBack(jpeg, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Field(back.Software), "OrlixScan");
    // The field is compared over its full size instead of through Field, which shows that all 256
    // bytes are text and none is spent on a terminator.
    EXPECT_EQ(std::string(back.Artist, sizeof back.Artist), std::string(256, 'A'));
}

// Replacing the EXIF segment of a stream keeps every other segment; a stream without one reads as two
// empty texts.
TEST_F(Exif, ReplaceKeepsOtherSegments) {
    const Bytes plain = Cjpeg(MakePage(32, 16, 3), {}, dir_.path().string());
    ASSERT_FALSE(plain.empty());
    long result = -1;
    const EXIFImageInfo none = ReadBack(plain, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Field(none.Software), "");
    EXPECT_EQ(Field(none.Artist), "");

    // JFIF, then a comment, an XMP segment and an old EXIF segment.
    EXIFImageInfo old{};
    strcpy(old.Software, "old software");
    // The buffer starts at the largest possible size, and the writer moves position from 0 to the
    // end of the segment, to which the buffer is then cut.
    Bytes oldExif(kJpgExifMaxSize);
    uint64_t position = 0;
    ASSERT_EQ(jpgWriteEXIFAPP1(&old, oldExif.data(), &position), JPGMsg_Ok);
    oldExif.resize(position);
    const char xmpId[] = "http://ns.adobe.com/xap/1.0/";
    // This segment has the same APP1 marker as EXIF, so only its identifier tells them apart, and
    // a replacement that went by the marker alone would drop it. The length is 2 + 29 = 31,
    // terminator included.
    Bytes xmp{0xFF, 0xE1, 0, static_cast<uint8_t>(2 + sizeof xmpId)};
    xmp.insert(xmp.end(), xmpId, xmpId + sizeof xmpId);
    const Bytes com{0xFF, 0xFE, 0, 6, 'n', 'o', 't', 'e'};
    Bytes extra = com;
    extra.insert(extra.end(), xmp.begin(), xmp.end());
    extra.insert(extra.end(), oldExif.begin(), oldExif.end());
    const Bytes source = Insert(plain, 20, extra);  // after SOI and the 18-byte JFIF segment

    EXIFImageInfo info{};
    strcpy(info.Software, "new software");
    strcpy(info.Artist, "someone");
    // A null output pointer makes the call allocate the result, which the test then owns and
    // frees.
    void* out = nullptr;
    unsigned long size = 0;
    long status = 0;
    ASSERT_EQ(jpgWriteEXIFImageInfo(source.data(), source.size(), &out, &size, &info, &status), 0);
    const Bytes written(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size);
    FreeMemory(out);

    uint64_t newPosition = 0;
    Bytes newExif(kJpgExifMaxSize);
    ASSERT_EQ(jpgWriteEXIFAPP1(&info, newExif.data(), &newPosition), JPGMsg_Ok);
    newExif.resize(newPosition);
    // The new segment goes directly behind JFIF, ahead of the comment and the XMP segment, which
    // keep their order. The old EXIF segment stood last and must be gone.
    Bytes expected = Insert(plain, 20, newExif);
    Bytes rest = com;
    rest.insert(rest.end(), xmp.begin(), xmp.end());
    expected = Insert(expected, 20 + newExif.size(), rest);
    EXPECT_EQ(written, expected);
    const EXIFImageInfo back = ReadBack(written, &result);
    EXPECT_EQ(Field(back.Software), "new software");
    EXPECT_EQ(Field(back.Artist), "someone");

    // In place: the source buffer with room behind it.
    Bytes inPlace = source;
    // The room has to be there beforehand, since the result is written into the same buffer. The
    // call is given the length of the stream, not of the enlarged buffer, and size returns the new
    // length.
    inPlace.resize(source.size() + kJpgExifMaxSize);
    void* same = inPlace.data();
    ASSERT_EQ(jpgWriteEXIFImageInfo(inPlace.data(), source.size(), &same, &size, &info, &status), 0);
    EXPECT_EQ(same, inPlace.data());
    EXPECT_EQ(Bytes(inPlace.begin(), inPlace.begin() + static_cast<long>(size)), expected);
}

// The encoder's buffer keeps 4,000,000 bytes behind the stream, where the EXIF segment goes in place.
TEST_F(Exif, HeadroomForTheSegment) {
    EXIFImageInfo info{};
    // 255 characters and the terminator fill each 256-byte field exactly, the longest text that
    // strcpy can place there.
    strcpy(info.Software, std::string(255, 'w').c_str());
    strcpy(info.Artist, std::string(255, 'a').c_str());
    MemoryUsage_Reset();
    {
        ScopedDebugWord word(kDebugMemoryAccounting);
        const Image page = MakePage(16, 16, 1);
        NIDATA ni{};
        ni.InImage.ScanMode = LM_MODE_GRAY;
        ni.InImage.BitsPerPixel = 8;
        ni.InImage.Pixel = 16;
        ni.InImage.Line = 16;
        ni.InImage.BytesPerLine = 16;
        ni.OutImage.Gray.Compression = 2;
        void* out = nullptr;
        unsigned long plainSize = 0, size = 0;
        long status = 0;
        // This first encode only measures the stream without EXIF. Its buffer is freed and the
        // pointer cleared before the second call, so the count below covers the second buffer
        // alone.
        ASSERT_EQ(JpegEncoder(const_cast<uint8_t*>(page.pixels.data()), &out, &ni, &plainSize, &status), 0);
        FreeMemory(out);
        out = nullptr;
        ASSERT_EQ(JpegEncoderEXIF(const_cast<uint8_t*>(page.pixels.data()), &out, &ni, &info, &size, &status),
                  0);
        EXPECT_EQ(size, plainSize + jpgExifApp1Size(&info));
        // The total is the same as without EXIF: the segment uses up headroom instead of causing a
        // second or larger allocation.
        EXPECT_EQ(MemoryUsage_Current(), plainSize + kJpgExifHeadroom + 24);
        FreeMemory(out);
    }
    MemoryUsage_Reset();
}

TEST_F(Exif, RefusedArguments) {
    const Bytes jpeg = EncodeWith(nullptr);
    ASSERT_FALSE(jpeg.empty());
    EXIFImageInfo info;
    memset(&info, 0x44, sizeof info);
    long status = 0;
    EXPECT_EQ(jpgReadEXIFImageInfo(jpeg.data(), 0, &info, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    EXPECT_EQ(jpgReadEXIFImageInfo(nullptr, jpeg.size(), &info, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_BADARGUMENT);
    // With no status to write to, the return value is the only report of the refusal.
    EXPECT_EQ(jpgReadEXIFImageInfo(jpeg.data(), jpeg.size(), &info, nullptr), ERR_BADVALUE);
    void* out = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(jpgWriteEXIFImageInfo(jpeg.data(), jpeg.size(), &out, &size, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_BADARGUMENT);
    EXPECT_EQ(out, nullptr);
    // A stream without SOI is damaged; the buffer allocated for it is released again.
    const Bytes junk(64, 0x11);
    EXPECT_EQ(jpgWriteEXIFImageInfo(junk.data(), junk.size(), &out, &size, &info, &status), ERR_ILLEGALDATA);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
