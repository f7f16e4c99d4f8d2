/*
 * Compresses packed pixels in memory through the libjpeg API, row by row, and returns the stream
 * as Bytes. LibjpegEncode is a thin layer that sets quality and luma sampling through the
 * configure hook of LibjpegEncodeWith.
 */
#include "LibjpegEncode.h"

#include <cstdlib>

namespace jpegtest {

Bytes LibjpegEncodeWith(const uint8_t* pixels, int width, int height, int components, int colorSpace,
                        const std::function<void(jpeg_compress_struct&)>& configure) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    // The standard handler ends the process on a fatal error, so no failure is returned to the
    // caller.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = static_cast<J_COLOR_SPACE>(colorSpace);
    jpeg_set_defaults(&cinfo);
    // Must come after the defaults, which would overwrite its settings, and before the start,
    // which fixes them.
    configure(cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(components);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(pixels + cinfo.next_scanline * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // libjpeg sets buffer and size for good when compression finishes; the memory comes from
    // malloc and is the caller's to free.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

Bytes LibjpegEncode(const uint8_t* pixels, int width, int height, int components, int colorSpace, int quality,
                    int lumaH, int lumaV) {
    return LibjpegEncodeWith(pixels, width, height, components, colorSpace, [&](jpeg_compress_struct& c) {
        jpeg_set_quality(&c, quality, TRUE);
        // Zero keeps the library's default factor.
        if (lumaH != 0) c.comp_info[0].h_samp_factor = lumaH;
        if (lumaV != 0) c.comp_info[0].v_samp_factor = lumaV;
    });
}

}  // namespace jpegtest
