// Test support for the JPEG codec: synthetic pages, the libjpeg-turbo command-line tools as an
// independent encoder and reference decoder, stream patching and comparison.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LibjpegEncode.h"

namespace jpegtest {

using Bytes = std::vector<uint8_t>;

struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 gray, 3 RGB
    Bytes pixels;      // rows packed, top first
};

// A page-like picture: text-like strokes, gradients, a photo block and colour patches.
Image MakePage(int width, int height, int channels, uint32_t seed = 1);

void WritePnm(const std::string& path, const Image& image);
// Reads a binary PGM or PPM; an empty image when the file is not one.
Image ReadPnm(const std::string& path);
Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);

// Runs a program with arguments (no shell), its standard output into `output`; returns its exit status,
// or -1 when it could not run.
int RunProgram(const std::vector<std::string>& argv, const std::string& output = "/dev/null");

// Compresses `image` with cjpeg and the given options; `folder` holds the intermediate files.
Bytes Cjpeg(const Image& image, const std::vector<std::string>& options, const std::string& folder);
// Decodes with `djpeg -dct fast -nosmooth` into gray or RGB.
Image Djpeg(const Bytes& jpeg, const std::string& folder);

// A 4-component (CMYK) baseline stream.
Bytes MakeCmykJpeg(int width, int height);

// Our decoder through the id layer: the whole image in one band (bandLines 0) or in bands of
// bandLines. Output pixels of `bitsPerPixel` in order code `order`, rows `stride` bytes apart
// (0: packed). `result` gets the first negative band result, or 1.
Image DecodeOurs(const Bytes& jpeg, int bitsPerPixel, int order, int bandLines, int* result = nullptr,
                 int64_t stride = 0);

struct Difference {
    int maxAbs = 0;
    double psnr = 0;  // dB; 99 for identical images
};
Difference Compare(const Image& a, const Image& b);

// Rows [from, from + lines) of an image.
Image Rows(const Image& image, int from, int lines);
// Writes `dpi` into the JFIF segment's densities (units: dots per inch); false without that segment.
bool SetDensity(Bytes* jpeg, int dpi);

// Offset of the first marker `code` (the 0xFF byte) in a stream's headers, or -1.
long FindMarker(const Bytes& jpeg, int code);
// Inserts bytes at an offset.
Bytes Insert(const Bytes& jpeg, size_t at, const Bytes& bytes);

// An APP1 EXIF segment with the given IFD0 entries (tag, type, count, value or offset), in "MM" or
// "II" byte order, followed by `tail` (values that offsets point to, counted from the TIFF header).
struct IfdEntry {
    uint16_t tag, type;
    uint32_t count, value;
};
Bytes ExifSegment(bool bigEndian, const std::vector<IfdEntry>& entries, const Bytes& tail);
// Offset within an ExifSegment's TIFF body where `tail` begins, for `entries` entries.
uint32_t ExifTailOffset(size_t entries);

}  // namespace jpegtest
