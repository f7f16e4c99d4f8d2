// Helpers of the encoder tests: encoding through the id layer strip by strip, and running the outside
// checkers with their output.
#pragma once

#include <string>
#include <vector>

#include "JpegTestSupport.h"
#include "TempDir.h"
#include "jpeg/JPGEncoder.h"
#include "jpeg/JPGJpegLib.h"

namespace enctest {

using jpegtest::Bytes;
using jpegtest::Image;

// Pixels of `image` widened to `bytesPerPixel` with the channels at the order code's offsets (a
// fourth byte gets 0x5A) and rows `padding` bytes longer than the pixels.
inline Bytes Layout(const Image& image, int bytesPerPixel, const int offsets[3], int padding = 0) {
    const size_t stride = static_cast<size_t>(image.width) * bytesPerPixel + padding;
    Bytes out(stride * image.height, 0x5A);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * image.channels];
            uint8_t* o = &out[y * stride + static_cast<size_t>(x) * bytesPerPixel];
            for (int c = 0; c < image.channels; ++c) o[offsets[c]] = p[c];
        }
    }
    return out;
}

struct EncodeResult {
    int result = 0;  // first negative codec result, else that of the last call
    Bytes stream;
};

// Encodes rows packed `stride` bytes apart in strips of the given heights (empty: one call).
inline EncodeResult EncodeStrips(const Bytes& rows, int width, int height, int bitsPerPixel, int order,
                                 int sampling, int quality, const std::vector<int>& strips, int64_t stride,
                                 int xRes = 0, int yRes = 0) {
    EncodeResult r;
    int32_t id = 0;
    r.result = LMJPGJpegEncoder(&id, 0, sampling, quality, bitsPerPixel, order, width, height, xRes, yRes);
    if (r.result < 0) return r;
    uint64_t size = 0;
    if (strips.empty()) {
        r.result = LMJPGWriteImage(&id, rows.data(), stride, &size);
    } else {
        int y = 0;
        for (int lines : strips) {
            r.result =
                LMJPGWriteStrip(&id, rows.data() + static_cast<size_t>(y) * stride, y, lines, stride, &size);
            if (r.result < 0) return r;
            y += lines;
        }
    }
    if (r.result < 0) return r;
    r.stream.resize(size);
    r.result = LMJPGReadJFIF(&id, r.stream.data(), size);
    if (r.result < 0) r.stream.clear();
    return r;
}

// Runs a program (no shell) with its standard output into a file; the exit status and the output.
inline int RunCapture(const std::vector<std::string>& argv, const std::string& outputFile,
                      std::string* output) {
    const int status = jpegtest::RunProgram(argv, outputFile);
    if (output != nullptr) *output = ReadFile(outputFile);
    return status;
}

}  // namespace enctest
