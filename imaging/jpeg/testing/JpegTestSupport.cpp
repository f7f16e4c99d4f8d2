/*
 * Supplies the pictures, streams and measurements for codec tests. MakePage draws a repeatable
 * page, Cjpeg and Djpeg pass it through the command-line tools by way of numbered files in a
 * caller's folder, and DecodeOurs runs the codec under test into the same Image form, so that
 * Compare can set the results side by side. The remaining helpers walk and alter the marker
 * segments of a stream in memory. Failures come back as an empty Image, empty Bytes, -1 or false
 * rather than as exceptions of their own.
 */
#include "JpegTestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "jpeg/JPGJpegLib.h"

// Handed to posix_spawnp so that the child gets this process's environment.
extern char** environ;

namespace jpegtest {

namespace {

uint8_t Clamp(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// A fixed integer generator rather than a library distribution, so that a seed gives the same
// sequence on each platform.
class Random {
  public:
    explicit Random(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    uint32_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        // The lowest bit of the state merely alternates from step to step; without the shift,
        // Next() % 2 would do the same.
        return state_ >> 8;
    }

  private:
    uint32_t state_;
};

// Shared by Cjpeg and Djpeg so that names do not repeat within a process. It starts again at 0 in
// another process, so two running at once need different folders.
int fileCounter = 0;

std::string NextName(const std::string& folder, const char* suffix) {
    return folder + "/f" + std::to_string(++fileCounter) + suffix;
}

void PutWord(Bytes& b, uint16_t v, bool bigEndian) {
    if (bigEndian) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    } else {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    }
}

// The halves follow the byte order too: 0x01020304 becomes 01 02 03 04 or 04 03 02 01.
void PutDWord(Bytes& b, uint32_t v, bool bigEndian) {
    if (bigEndian) {
        PutWord(b, static_cast<uint16_t>(v >> 16), true);
        PutWord(b, static_cast<uint16_t>(v), true);
    } else {
        PutWord(b, static_cast<uint16_t>(v), false);
        PutWord(b, static_cast<uint16_t>(v >> 16), false);
    }
}

}  // namespace

// Pixels are drawn row by row from one random sequence, so the picture depends on the order and
// number of draws as well as on the seed. The stroke width is drawn only where the tests before it
// hold; reordering those tests changes every later noise value.
Image MakePage(int width, int height, int channels, uint32_t seed) {
    Image img;
    img.width = width;
    img.height = height;
    img.channels = channels;
    img.pixels.resize(static_cast<size_t>(width) * height * channels);
    Random random(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int rgb[3];
            // On a 40 x 30 page this covers x 21 to 39 and y 11 to 19.
            const bool photo = x > width / 2 && y > height / 3 && y < 2 * height / 3;
            if (photo) {
                rgb[0] = 128 + static_cast<int>(90 * std::sin(x * 0.05) * std::cos(y * 0.03));
                rgb[1] = 100 + (x * 3 + y) % 120;
                rgb[2] = 60 + static_cast<int>(60 * std::cos((x + y) * 0.02));
            } else {
                // A diagonal ramp from 235 to 250 that repeats every 16 pixels; even with noise of
                // 4 it stays below 255 and is not clamped.
                const int paper = 235 + (x + y) % 16;
                rgb[0] = paper;
                rgb[1] = paper - 4;
                rgb[2] = paper - 10;
                // Strokes of "text": short dark runs on lines 14 pixels apart.
                if (y % 14 < 9 && (x / 5 + y / 14) % 3 != 0 &&
                    (x % 5) < 2 + static_cast<int>(random.Next() % 2)) {
                    // Cells are 5 pixels wide, a third of them blank, and the random bit makes the
                    // run two or three pixels wide in each row.
                    rgb[0] = rgb[1] = rgb[2] = 20;
                }
                // Comes after the strokes so that the patch covers them.
                if (x < width / 4 && y < height / 5) {
                    rgb[0] = 200;
                    rgb[1] = 40;
                    rgb[2] = 40;
                }
            }
            // One value from -4 to 4 for all channels of a pixel, so the noise changes brightness
            // and hardly the colour.
            const int noise = static_cast<int>(random.Next() % 9) - 4;
            uint8_t* p = &img.pixels[(static_cast<size_t>(y) * width + x) * channels];
            if (channels == 1) {
                // Weights of 0.3, 0.6 and 0.1: the patch colour 200, 40, 40 gives 88 before noise.
                p[0] = Clamp((rgb[0] * 3 + rgb[1] * 6 + rgb[2]) / 10 + noise);
            } else {
                for (int c = 0; c < 3; ++c) p[c] = Clamp(rgb[c] + noise);
            }
        }
    }
    return img;
}

// Anything but one channel is written as P6, so the pixels must then hold three bytes each.
void WritePnm(const std::string& path, const Image& image) {
    std::ofstream out(path, std::ios::binary);
    out << (image.channels == 1 ? "P5" : "P6") << "\n" << image.width << " " << image.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(image.pixels.data()),
              static_cast<std::streamsize>(image.pixels.size()));
}

Image ReadPnm(const std::string& path) {
    Image img;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> img.width >> img.height >> maxValue;
    // A header with a comment line fails the number parsing and also ends here.
    if (!in || (magic != "P5" && magic != "P6") || maxValue != 255) return Image{};
    // Takes just the one whitespace byte after 255; skipping more would eat pixels whose values
    // look like white space, such as 0x20 or 0x0A.
    in.get();
    img.channels = magic == "P5" ? 1 : 3;
    img.pixels.resize(static_cast<size_t>(img.width) * img.height * img.channels);
    in.read(reinterpret_cast<char*>(img.pixels.data()), static_cast<std::streamsize>(img.pixels.size()));
    if (!in) return Image{};
    return img;
}

// A file that cannot be opened gives an empty vector, which Cjpeg's callers see as a failed run.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Needs at least the program name in argv, which is looked up along PATH. Standard error is not
// redirected, so the tool's messages stay visible.
int RunProgram(const std::vector<std::string>& argv, const std::string& output) {
    std::vector<char*> args;
    // Borrows the strings of argv, which outlive the call; the list must end in a null pointer.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // A child ended by a signal has no exit status and counts as -1.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Options go before the file names, since cjpeg expects its input file last. The numbered files
// stay in the folder afterwards.
Bytes Cjpeg(const Image& image, const std::vector<std::string>& options, const std::string& folder) {
    const std::string in = NextName(folder, ".pnm");
    const std::string out = NextName(folder, ".jpg");
    WritePnm(in, image);
    std::vector<std::string> argv{"cjpeg"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-outfile", out, in});
    if (RunProgram(argv) != 0) return {};
    return ReadBytes(out);
}

// The flags select the fast integer inverse DCT and plain repetition of chroma samples instead of
// smoothing, so the reference has to be compared with a decoder that works the same way.
Image Djpeg(const Bytes& jpeg, const std::string& folder) {
    const std::string in = NextName(folder, ".jpg");
    const std::string out = NextName(folder, ".pnm");
    WriteBytes(in, jpeg);
    if (RunProgram({"djpeg", "-dct", "fast", "-nosmooth", "-pnm", "-outfile", out, in}) != 0) return Image{};
    return ReadPnm(out);
}

Bytes MakeCmykJpeg(int width, int height) {
    Bytes pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // i / (4 * width) is the row number, which shifts the pattern by one per row: at width 10,
    // sample 40 is 281, stored as 25.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / (4u * width));
    return LibjpegEncode(pixels.data(), width, height, 4, JCS_CMYK, 75);
}

// Loads the stream under an id, decodes band after band into a scratch buffer and copies the rows
// without padding into the image. A failed load gives an empty image; a failed band ends the loop
// but keeps what was copied so far.
Image DecodeOurs(const Bytes& jpeg, int bitsPerPixel, int order, int bandLines, int* result, int64_t stride) {
    int32_t id = 0;
    uint64_t bpp = 0, width = 0, height = 0;
    int r = LMJPGWriteJFIF(&id, jpeg.data(), jpeg.size(), 0, &bpp, &width, &height, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr);
    if (result != nullptr) *result = r;
    if (r < 0) return Image{};
    // A gray stream overrides the pixel size asked for, so callers must read channels from the
    // returned image.
    if (bpp == 8) bitsPerPixel = 8;
    const int pixelBytes = bitsPerPixel / 8;
    const int64_t packed = static_cast<int64_t>(width) * pixelBytes;
    if (stride == 0) stride = packed;
    Image img;
    img.width = static_cast<int>(width);
    img.height = static_cast<int>(height);
    img.channels = pixelBytes;
    img.pixels.assign(static_cast<size_t>(packed) * height, 0);
    // As the stream layer asks: a band no taller than the image.
    const int64_t lines = bandLines == 0 ? static_cast<int64_t>(height)
                                         : std::min<int64_t>(bandLines, static_cast<int64_t>(height));
    // The filler makes bytes that the first band leaves unwritten show up in a comparison; the
    // buffer is not refilled for later bands.
    Bytes band(static_cast<size_t>(stride * lines), 0xA5);
    for (int64_t y = 0; y < static_cast<int64_t>(height); y += lines) {
        r = LMJPGJpegDecoderStrip(&id, band.data(), bitsPerPixel, order, y, lines, stride);
        // The last band may have fewer rows left: with height 29 and bands of 16, the second call
        // still asks for 16 but 13 are copied.
        const int64_t rows = std::min<int64_t>(lines, static_cast<int64_t>(height) - y);
        for (int64_t i = 0; i < rows; ++i) {
            // Copied before the result is checked, so the rows of a failing band reach the image
            // as well.
            memcpy(&img.pixels[static_cast<size_t>((y + i) * packed)], &band[static_cast<size_t>(i * stride)],
                   static_cast<size_t>(packed));
        }
        if (r < 0) {
            if (result != nullptr) *result = r;
            break;
        }
    }
    LMJPGResetJpeg(&id);
    return img;
}

Difference Compare(const Image& a, const Image& b) {
    Difference d;
    if (a.width != b.width || a.height != b.height || a.channels != b.channels ||
        a.pixels.size() != b.pixels.size()) {
        // 256 is larger than any difference of two bytes, so a mismatch in shape fails any limit
        // on maxAbs; psnr stays 0.
        d.maxAbs = 256;
        return d;
    }
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const int diff = std::abs(static_cast<int>(a.pixels[i]) - static_cast<int>(b.pixels[i]));
        d.maxAbs = std::max(d.maxAbs, diff);
        sum += static_cast<double>(diff) * diff;
    }
    const double mse = a.pixels.empty() ? 0 : sum / static_cast<double>(a.pixels.size());
    // An error of 1 in every sample gives about 48.1 dB; the fixed 99 avoids a division by zero
    // for equal images.
    d.psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    return d;
}

// Starts behind SOI and hops from segment to segment. Bytes that are not 0xFF where a marker
// should stand end the search with -1.
long FindMarker(const Bytes& jpeg, int code) {
    size_t p = 2;
    while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF) {
        const int m = jpeg[p + 1];
        if (m == code) return static_cast<long>(p);
        // Tested after the match, so SOS itself can be found; what follows it is entropy-coded
        // data without segment lengths.
        if (m == 0xDA || m == 0xD9) return -1;
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // leads to 20.
        p += 2 + ((static_cast<size_t>(jpeg[p + 2]) << 8) | jpeg[p + 3]);
    }
    return -1;
}

// The offset must not exceed the stream's size.
Bytes Insert(const Bytes& jpeg, size_t at, const Bytes& bytes) {
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<long>(at));
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.insert(out.end(), jpeg.begin() + static_cast<long>(at), jpeg.end());
    return out;
}

uint32_t ExifTailOffset(size_t entries) {
    // TIFF header, entry count, 12 bytes per entry and the link to the next IFD: 26 for one entry.
    // It must match the layout that ExifSegment writes.
    return static_cast<uint32_t>(8 + 2 + 12 * entries + 4);
}

Bytes ExifSegment(bool bigEndian, const std::vector<IfdEntry>& entries, const Bytes& tail) {
    Bytes tiff;
    // Both headers contain a zero byte, so four bytes are copied by count and not as a string.
    const char* header = bigEndian ? "MM\0\x2A" : "II\x2A\0";
    tiff.insert(tiff.end(), header, header + 4);
    PutDWord(tiff, 8, bigEndian);
    PutWord(tiff, static_cast<uint16_t>(entries.size()), bigEndian);
    for (const IfdEntry& e : entries) {
        PutWord(tiff, e.tag, bigEndian);
        PutWord(tiff, e.type, bigEndian);
        PutDWord(tiff, e.count, bigEndian);
        // Written as one 32-bit number, so in "MM" order a 16-bit value kept in the entry itself
        // has to be passed in the upper half.
        PutDWord(tiff, e.value, bigEndian);
    }
    PutDWord(tiff, 0, bigEndian);
    tiff.insert(tiff.end(), tail.begin(), tail.end());
    Bytes segment{0xFF, 0xE1};
    // JPEG lengths are big-endian even when the TIFF body is "II". One entry with 8 tail bytes
    // gives 2 + 6 + 34 = 42; the sum must fit 16 bits.
    PutWord(segment, static_cast<uint16_t>(2 + 6 + tiff.size()), true);
    const char* id = "Exif\0\0";
    segment.insert(segment.end(), id, id + 6);
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    return segment;
}

// The range must lie within the image; from + lines may equal its height.
Image Rows(const Image& image, int from, int lines) {
    Image out{image.width, lines, image.channels, {}};
    const size_t row = static_cast<size_t>(image.width) * static_cast<size_t>(image.channels);
    out.pixels.assign(image.pixels.begin() + static_cast<long>(row * static_cast<size_t>(from)),
                      image.pixels.begin() + static_cast<long>(row * static_cast<size_t>(from + lines)));
    return out;
}

bool SetDensity(Bytes* jpeg, int dpi) {
    const long app0 = FindMarker(*jpeg, 0xE0);
    // Sixteen bytes from the marker reach just past the last density byte, p[11].
    if (app0 < 0 || static_cast<size_t>(app0) + 16 > jpeg->size()) return false;
    uint8_t* p = jpeg->data() + app0 + 4;  // after the length field
    // Behind the five identifier bytes and two version bytes; 1 means dots per inch. A dpi of 300
    // is then stored as 1 and 44 for both directions.
    p[7] = 1;
    p[8] = p[10] = static_cast<uint8_t>(dpi >> 8);
    p[9] = p[11] = static_cast<uint8_t>(dpi);
    return true;
}

}  // namespace jpegtest
