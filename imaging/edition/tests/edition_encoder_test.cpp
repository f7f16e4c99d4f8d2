// The edition's JPEG encoder and its EXIF entry points: djpeg decodes what JpegEncoder writes to the
// image it was given within the bound of its quality; exiftool reads the texts JpegEncoderEXIF wrote and
// JpegDecoderEXIF reads them back; no dump file at the image-dump level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LumetraEdition.h"
#include "TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A page of soft gradients with a few sharp bars, `channels` bytes a pixel.
Bytes Page(int width, int height, int channels) {
    Bytes p(static_cast<size_t>(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const int bar = (x / 24) % 2 == 0 ? 40 : 0;
                p[(static_cast<size_t>(y) * width + x) * channels + c] =
                    static_cast<uint8_t>(std::min(255, x * 2 + y + c * 30 + bar));
            }
    return p;
}

double Psnr(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

// A shell command's standard output.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

void Write(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The pixel bytes djpeg gives for a JPEG file (empty when it fails).
Bytes Djpeg(const std::string& path) {
    const std::string pnm = Shell("djpeg -pnm " + path + " 2>/dev/null");
    size_t at = 0;
    for (int fields = 0; fields < 4 && at < pnm.size(); ++fields) {
        while (at < pnm.size() && isspace(static_cast<unsigned char>(pnm[at]))) ++at;
        while (at < pnm.size() && !isspace(static_cast<unsigned char>(pnm[at]))) ++at;
    }
    return at + 1 <= pnm.size() ? Bytes(pnm.begin() + static_cast<std::ptrdiff_t>(at + 1), pnm.end())
                                : Bytes{};
}

NIDATA Described(int width, int height, int channels, uint8_t quality) {
    NIDATA ni{};
    ni.InImage.ScanMode = channels == 3 ? LM_MODE_RGB : LM_MODE_GRAY;
    ni.InImage.BitsPerPixel = static_cast<uint16_t>(8 * channels);
    ni.InImage.Pixel = static_cast<uint32_t>(width);
    ni.InImage.Line = static_cast<uint32_t>(height);
    ni.InImage.BytesPerLine = static_cast<uint32_t>(width * channels);
    ni.InImage.XRes = ni.InImage.YRes = 300;
    if (channels == 3) {
        ni.OutImage.Color.Compression = 2;
        ni.OutImage.Color.JPEGQuality = quality;
    } else {
        ni.OutImage.Gray.Compression = 2;
        ni.OutImage.Gray.JPEGQuality = quality;
    }
    return ni;
}

// JpegEncoder (or, with `info`, JpegEncoderEXIF) of a page; the stream.
Bytes Encode(const Bytes& page, NIDATA ni, const EXIFImageInfo* info = nullptr) {
    void* out = nullptr;
    unsigned long size = 0;
    long status = 0;
    const long r = info == nullptr ? JpegEncoder(const_cast<uint8_t*>(page.data()), &out, &ni, &size, &status)
                                   : JpegEncoderEXIF(const_cast<uint8_t*>(page.data()), &out, &ni,
                                                     const_cast<EXIFImageInfo*>(info), &size, &status);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(status, 0);
    Bytes stream;
    if (r == 0 && out != nullptr)
        stream.assign(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size);
    FreeMemory(out);
    return stream;
}

}  // namespace

TEST(EditionEncoder, DjpegDecodesThePageWithinItsQualitysBound) {
    const struct {
        const char* name;
        int channels;
        uint8_t quality;
        double psnr;
    } rows[] = {{"gray, quality 11", 1, 0x0B, 50},
                {"gray, quality 3", 1, 0x03, 44},
                {"colour, quality 11", 3, 0x0B, 42},
                {"colour, quality 3", 3, 0x03, 38}};
    // Measured: 55.4, 48.6, 46.6 and 41.8 dB; the lower quality stays below the higher one.
    double last = 0;
    TempDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes page = Page(120, 80, row.channels);
        const Bytes stream = Encode(page, Described(120, 80, row.channels, row.quality));
        ASSERT_GT(stream.size(), 4u);
        const std::string file =
            dir.file(std::string(row.name).substr(0, 1) + std::to_string(row.quality) + ".jpg");
        Write(file, stream);
        const Bytes decoded = Djpeg(file);
        ASSERT_EQ(decoded.size(), page.size());
        const double psnr = Psnr(decoded, page);
        EXPECT_GE(psnr, row.psnr);
        if (row.quality == 0x03) {
            EXPECT_LT(psnr, last);
        }
        last = psnr;
    }
}

// JpegEncoderEXIF writes the Software and Artist texts, which exiftool reads and JpegDecoderEXIF gives
// back beside the decoded page; the image-dump level leaves only the edition's log in the debug folder.
TEST(EditionEncoder, ExifTextsReadBackAndNoDumps) {
    TempDir dir;
    std::string folder = dir.path().string();
    ASSERT_EQ(SetDebugMode(0x40000000u | 0xFFu, folder.data()), 0);
    EXIFImageInfo info{};
    strcpy(info.Software, "OrlixScan edition test");
    strcpy(info.Artist, "Scanner operator");
    const Bytes page = Page(64, 48, 3);
    const Bytes stream = Encode(page, Described(64, 48, 3, 0x0B), &info);
    ASSERT_GT(stream.size(), 4u);
    std::string none;
    SetDebugMode(0, none.data());
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string(), "LMJPGDebugLog.Log");
    const std::string file = dir.file("exif.jpg");
    Write(file, stream);
    EXPECT_EQ(Shell("exiftool -T -Software -Artist " + file), "OrlixScan edition test\tScanner operator\n");
    NIDATA ni{};
    EXIFImageInfo back{};
    void* out = nullptr;
    unsigned long size = stream.size();
    long status = 0;
    EXPECT_EQ(JpegDecoderEXIF(const_cast<uint8_t*>(stream.data()), &out, &ni, &back, &size, &status), 0);
    EXPECT_STREQ(back.Software, info.Software);
    EXPECT_STREQ(back.Artist, info.Artist);
    EXPECT_EQ(ni.InImage.Pixel, 64u);
    EXPECT_EQ(ni.InImage.Line, 48u);
    FreeMemory(out);
    EXPECT_EQ(JpegDecoder(nullptr, nullptr, &ni, nullptr, &status), 0);
}
