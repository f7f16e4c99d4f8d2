// After rendering: tone (gamma, then contrast about 127.5), chroma noise (gaussian, deviation in levels,
// each channel on its own) and a JPEG round trip (libjpeg, quality 1 to 100, 4:2:0 for colour, integer
// DCT both ways) of each band, each band its own JPEG image. Levels 0 to 255.
#include "Post.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "Random.h"

namespace synth {

namespace {

// The libjpeg default handler ends the process. This one throws instead, and it must not return,
// as libjpeg does not expect to go on after error_exit.
void JpegFailed(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    throw std::runtime_error(std::string("JPEG round trip: ") + text);
}

// Encodes and decodes rows of 8-bit samples (1 or 3 channels) in place.
void RoundTrip(std::vector<uint8_t>& samples, uint32_t width, uint32_t rows, int channels, int quality) {
    // jpeg_mem_dest allocates this buffer and leaves it to the caller, so each way out of the
    // function has to free it; destroying the compressor does not.
    unsigned char* encoded = nullptr;
    unsigned long size = 0;
    jpeg_error_mgr err;
    {
        jpeg_compress_struct c;
        c.err = jpeg_std_error(&err);
        // Set after jpeg_std_error, which fills in the whole handler table and would overwrite it.
        // The same holds for the decompressor below, which uses `err` again.
        err.error_exit = JpegFailed;
        jpeg_create_compress(&c);
        try {
            jpeg_mem_dest(&c, &encoded, &size);
            c.image_width = width;
            c.image_height = rows;
            c.input_components = channels;
            c.in_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
            jpeg_set_defaults(&c);
            jpeg_set_quality(&c, quality, TRUE);
            c.dct_method = JDCT_ISLOW;
            jpeg_start_compress(&c, TRUE);
            while (c.next_scanline < rows) {
                JSAMPROW row = samples.data() + size_t(c.next_scanline) * width * size_t(channels);
                jpeg_write_scanlines(&c, &row, 1);
            }
            jpeg_finish_compress(&c);
        } catch (...) {
            jpeg_destroy_compress(&c);
            free(encoded);
            throw;
        }
        jpeg_destroy_compress(&c);
    }
    jpeg_decompress_struct dc;
    dc.err = jpeg_std_error(&err);
    err.error_exit = JpegFailed;
    jpeg_create_decompress(&dc);
    try {
        jpeg_mem_src(&dc, encoded, size);
        jpeg_read_header(&dc, TRUE);
        dc.dct_method = JDCT_ISLOW;
        // The output settings come after jpeg_read_header, since reading the header resets them to
        // defaults.
        dc.out_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
        jpeg_start_decompress(&dc);
        while (dc.output_scanline < rows) {
            // Decoded rows overwrite the input rows. They fit because the image has the same
            // width, rows and channels as the one just encoded.
            JSAMPROW row = samples.data() + size_t(dc.output_scanline) * width * size_t(channels);
            jpeg_read_scanlines(&dc, &row, 1);
        }
        jpeg_finish_decompress(&dc);
    } catch (...) {
        jpeg_destroy_decompress(&dc);
        free(encoded);
        throw;
    }
    jpeg_destroy_decompress(&dc);
    free(encoded);
}

uint8_t Byte(float v) {
    return uint8_t(RoundLevel(v));
}

}  // namespace

// With gamma 2, level 63.75 becomes 255 * sqrt(0.25) = 127.5, which contrast leaves alone; with
// contrast 1.5 alone, 200 becomes 127.5 + 108.75 = 236.25. The first clamp keeps pow from a
// negative base.
double Tone(const Description& d, double level) {
    double v = std::clamp(level, 0.0, 255.0);
    if (d.gamma != 1) v = 255 * std::pow(v / 255, 1 / d.gamma);
    if (d.contrast != 1) v = 127.5 + d.contrast * (v - 127.5);
    return std::clamp(v, 0.0, 255.0);
}

bool HasPost(const Description& d) {
    return d.gamma != 1 || d.contrast != 1 || d.chroma > 0 || d.jpegQuality > 0;
}

// The steps run in a fixed order: tone, noise, JPEG. Noise can push levels outside 0 to 255, and
// nothing here clamps them unless the JPEG step does through Byte. As each call encodes its own
// JPEG, the same row comes out the same only when `top` and `rows` cut the page the same way.
void PostProcess(const Description& d, const Geometry& g, uint32_t top, uint32_t rows,
                 std::vector<float>& rgb) {
    const size_t pixels = size_t(g.width) * rows;
    if (d.gamma != 1 || d.contrast != 1) {
        for (float& v : rgb) v = float(Tone(d, v));
    }
    if (d.chroma > 0) {
        for (size_t i = 0; i < pixels; ++i) {
            // y counts from the top of the image, not of the band, so the noise of a pixel is
            // independent of how the bands are cut.
            uint64_t x = i % g.width, y = top + i / g.width;
            for (uint64_t c = 0; c < 3; ++c)
                rgb[3 * i + c] += float(d.chroma * Gauss(Hash(d.seed, kChroma, x, y, c)));
        }
    }
    if (d.jpegQuality > 0) {
        const bool colour = g.mode == Mode::Rgb8 || g.mode == Mode::Rgb16;
        const int channels = colour ? 3 : 1;
        std::vector<uint8_t> samples(pixels * size_t(channels));
        for (size_t i = 0; i < pixels; ++i) {
            const float* p = &rgb[3 * i];
            if (colour) {
                for (int c = 0; c < 3; ++c) samples[3 * i + size_t(c)] = Byte(p[c]);
            } else {
                samples[i] = Byte(Luma(p));
            }
        }
        RoundTrip(samples, g.width, rows, channels, d.jpegQuality);
        for (size_t i = 0; i < pixels; ++i) {
            // With one channel the index is just i, so the gray sample is copied to all three
            // floats and the band keeps its width x 3 layout.
            for (int c = 0; c < 3; ++c)
                rgb[3 * i + size_t(c)] = float(samples[i * size_t(channels) + (colour ? size_t(c) : 0)]);
        }
    }
}

}  // namespace synth
