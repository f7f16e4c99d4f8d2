// The A4 300 dpi page (2480 x 3508) of the JPEG benchmarks, gray or RGB, and the PSNR of a JPEG stream
// of it.
#pragma once

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// Builds a repeatable test page in memory and scores how closely a JPEG stream reproduces it.
// RenderJpegPage computes each pixel from its position plus seeded noise, so calls with the same
// channel count return equal bytes. StreamPsnr decodes a stream row by row and compares it with
// such a page. Both must be given the same channel count, since the page is indexed by the decoded
// row length.
constexpr int kJpegPageWidth = 2480, kJpegPageHeight = 3508;

// Paper with a photo block, text lines and colour patches, and a little sensor noise.
inline std::vector<uint8_t> RenderJpegPage(int channels) {
    std::vector<uint8_t> out(static_cast<size_t>(kJpegPageWidth) * kJpegPageHeight * channels);
    uint32_t state = 99;
    for (int py = 0; py < kJpegPageHeight; ++py) {
        for (int px = 0; px < kJpegPageWidth; ++px) {
            // Positions are in inches at 300 dpi, so the block edge at 0.8 falls on pixel 240.
            const double x = px / 300.0, y = py / 300.0;
            double rgb[3] = {242, 240, 235};
            if (x >= 0.8 && x < 4.6 && y >= 0.8 && y < 3.8) {
                const double u = x - 0.8, v = y - 0.8;
                rgb[0] = 128 + 90 * std::sin(2 * M_PI * u / 0.9) * std::cos(2 * M_PI * v / 1.3);
                rgb[1] = 128 + 80 * std::cos(2 * M_PI * (u + v) / 0.7);
                rgb[2] = 60 + 50 * u + 20 * std::sin(2 * M_PI * v / 0.35);
            } else if (y >= 4.2 && y < 10.2 && x >= 0.8 && x < 7.4) {
                const double line = std::fmod(y - 4.2, 0.25);
                // Each text line shifts its word pattern by another 0.37 in, so the gaps between
                // words do not line up down the page.
                const double word = std::fmod(x - 0.8 + 0.37 * std::floor((y - 4.2) / 0.25), 0.9);
                if (line < 0.11 && word < 0.72 && std::fmod(x * 31.0, 1.0) < 0.45)
                    rgb[0] = rgb[1] = rgb[2] = 30;
            } else if (y >= 10.4 && y < 11.0 && x >= 0.8 && x < 7.6) {
                static const double patches[8][3] = {{220, 30, 30},   {30, 180, 40}, {30, 60, 210},
                                                     {240, 220, 30},  {20, 20, 20},  {128, 128, 128},
                                                     {200, 100, 180}, {90, 200, 220}};
                // The patch area is 6.8 in wide, eight patches of 0.85 in; the cap keeps rounding
                // at the right edge inside the table.
                const int i = std::min(7, static_cast<int>((x - 0.8) / 0.85));
                std::copy(patches[i], patches[i] + 3, rgb);
            }
            // The state advances once a pixel whatever the channel count, so gray and RGB pages
            // carry the same noise pattern.
            state = state * 1664525u + 1013904223u;
            // The top three bits give 0 to 7, so the noise runs from -3.5 to 3.5 around zero.
            const double noise = static_cast<double>(state >> 29) - 3.5;
            uint8_t* p = &out[(static_cast<size_t>(py) * kJpegPageWidth + px) * channels];
            if (channels == 1) {
                p[0] = static_cast<uint8_t>(
                    std::clamp(0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2] + noise, 0.0, 255.0));
            } else {
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<uint8_t>(std::clamp(rgb[c] + noise, 0.0, 255.0));
            }
        }
    }
    return out;
}

// A stream decoded by libjpeg-turbo (accurate DCT, fancy upsampling) and compared with the page: dB, 99
// for equal pages.
inline double StreamPsnr(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& page, int channels) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Must be set after the header is read, which fills in defaults, and before decompression
    // starts.
    cinfo.out_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t stride = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
    std::vector<uint8_t> row(stride);
    double sum = 0;
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken before the read, which advances output_scanline.
        const size_t y = cinfo.output_scanline;
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&cinfo, &p, 1);
        for (size_t i = 0; i < stride; ++i) {
            const double d = static_cast<double>(row[i]) - page[y * stride + i];
            sum += d * d;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    const double mse = sum / static_cast<double>(page.size());
    // Equal pages would divide by zero, hence the fixed 99; a mean squared error of 1 gives about
    // 48.1 dB.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}
