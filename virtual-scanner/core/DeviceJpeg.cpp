/*
 * Compresses a page with libjpeg and converts quantisation tables to and from their 132-byte
 * block. A setup starts with the default tables, can take others through TakeJpegTables, and
 * carries the sampling, tone curves and form that EncodeDeviceJpeg reads. The encoder pulls the
 * page line by line, applies the curves and compresses into memory; for the bare form EntropyData
 * then cuts the headers and end marker away. Errors from libjpeg surface as exceptions.
 */
#include "DeviceJpeg.h"

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace vscan {

namespace {

constexpr uint8_t kAnnexKLuma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                     14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                     18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                     49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint8_t kAnnexKChroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                       24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                       99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                       99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
constexpr size_t kTablesBlock = 132;

// An error_exit handler must not return, because libjpeg would carry on with a broken state.
[[noreturn]] void Throw(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    throw std::runtime_error(std::string("device JPEG: ") + text);
}

// A zero entry becomes 1, since coefficients are divided by it. Scale 100 keeps the values as
// given, and TRUE caps them at 255 for baseline.
void AddTable(jpeg_compress_struct* c, int slot, const std::array<uint8_t, 64>& table) {
    unsigned int values[64];
    for (int i = 0; i < 64; ++i) values[i] = table[i] != 0 ? table[i] : 1;
    jpeg_add_quant_table(c, slot, values, 100, TRUE);
}

// The entropy-coded data of a complete stream: after the scan header, before the end marker.
Bytes EntropyData(const uint8_t* jpeg, size_t size) {
    size_t at = 2;
    while (at + 4 <= size) {
        if (jpeg[at] != 0xFF) throw std::runtime_error("device JPEG: broken marker sequence");
        const uint8_t marker = jpeg[at + 1];
        const size_t length = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
        // The length counts its own two bytes but not the marker: a segment of length 67 at offset
        // 2 puts the next one at 71.
        at += 2 + length;
        if (marker == 0xDA) break;
    }
    size_t end = size;
    // The bound on end keeps the cut from reaching back into the scan header when no data follows
    // it.
    if (end >= at + 2 && jpeg[end - 2] == 0xFF && jpeg[end - 1] == 0xD9) end -= 2;
    return Bytes(jpeg + at, jpeg + end);
}

}  // namespace

JpegSetup DefaultJpegSetup() {
    JpegSetup s;
    std::memcpy(s.luma.data(), kAnnexKLuma, 64);
    std::memcpy(s.chroma.data(), kAnnexKChroma, 64);
    return s;
}

bool TakeJpegTables(const Bytes& block, JpegSetup* setup) {
    // Only the size is checked, not the first four bytes; a short block leaves the setup as it
    // was.
    if (block.size() < kTablesBlock) return false;
    std::memcpy(setup->luma.data(), &block[4], 64);
    std::memcpy(setup->chroma.data(), &block[68], 64);
    return true;
}

Bytes JpegTablesBlock(const JpegSetup& setup) {
    Bytes b(kTablesBlock, 0);
    b[2] = 1;
    b[3] = 0x84;
    std::memcpy(&b[4], setup.luma.data(), 64);
    std::memcpy(&b[68], setup.chroma.data(), 64);
    return b;
}

bool SamplingOfVariant(uint8_t variant, JpegSampling* sampling) {
    switch (variant) {
        case 1:
            *sampling = JpegSampling::S2x2;
            return true;
        case 2:
            *sampling = JpegSampling::S2x1;
            return true;
        case 3:
            *sampling = JpegSampling::S1x1;
            return true;
        case 4:
            *sampling = JpegSampling::Gray;
            return true;
        default:
            // The caller's sampling stays unchanged here.
            return false;
    }
}

Bytes EncodeDeviceJpeg(const PageImage& page, const JpegSetup& setup) {
    const PageGeometry& g = page.Geometry();
    const bool gray = g.bitsPerPixel == 8;
    // JPEG stores width and height in 16 bits each, hence the 65535 limit.
    if ((!gray && g.bitsPerPixel != 24) || g.pixels > 65535 || g.lines == 0 || g.lines > 65535)
        throw std::runtime_error("device JPEG: only 8-bit gray or 24-bit colour pages up to 65535 x 65535");
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    err.error_exit = Throw;
    // Null and 0 make jpeg_mem_dest allocate the output buffer itself and enlarge it as needed.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    Bytes result;
    jpeg_create_compress(&c);
    try {
        jpeg_mem_dest(&c, &out, &outSize);
        c.image_width = g.pixels;
        c.image_height = g.lines;
        c.input_components = gray ? 1 : 3;
        c.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
        // The defaults depend on in_color_space, so that is set first; they also overwrite tables,
        // sampling and density, so those settings must follow.
        jpeg_set_defaults(&c);
        AddTable(&c, 0, setup.luma);
        AddTable(&c, 1, setup.chroma);
        if (!gray) {
            // Gray sampling on a colour page ends up as 1x1, because the page's bits alone decide
            // whether it is encoded as gray.
            const bool h2 = setup.sampling == JpegSampling::S2x2 || setup.sampling == JpegSampling::S2x1;
            c.comp_info[0].h_samp_factor = h2 ? 2 : 1;
            c.comp_info[0].v_samp_factor = setup.sampling == JpegSampling::S2x2 ? 2 : 1;
            for (int k = 1; k < 3; ++k) c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
        }
        c.restart_interval = 0;
        c.write_JFIF_header = setup.form == JpegForm::Jfif ? TRUE : FALSE;
        // Unit 1 means dots per inch; a missing vertical resolution takes the horizontal one.
        c.density_unit = 1;
        c.X_density = static_cast<UINT16>(g.dpi > 0 ? g.dpi : 300);
        c.Y_density = static_cast<UINT16>(g.ydpi > 0 ? g.ydpi : c.X_density);
        jpeg_start_compress(&c, TRUE);
        std::vector<uint8_t> line(static_cast<size_t>(g.LineBytes()));
        const Bytes& grayCurve = !setup.curve[1].empty() ? setup.curve[1] : setup.curve[0];
        for (uint32_t y = 0; y < g.lines; ++y) {
            // The offset needs 64 bits: 65535 colour lines of 196605 bytes come to about 12.9
            // billion bytes.
            page.Fill(uint64_t{y} * line.size(), line.data(), line.size());
            for (size_t i = 0; i < line.size(); ++i) {
                const Bytes& curve = gray ? grayCurve : setup.curve[i % 3];
                // A 512-byte curve holds two bytes per entry and the second is used, so value 10
                // reads byte 21. Curves of other sizes, empty ones included, leave the pixel
                // alone.
                if (curve.size() == 256)
                    line[i] = curve[line[i]];
                else if (curve.size() == 512)
                    line[i] = curve[2 * size_t{line[i]} + 1];
            }
            JSAMPROW row = line.data();
            jpeg_write_scanlines(&c, &row, 1);
        }
        // Finishing flushes the last data and sets the final buffer address and size, so out is
        // read only after this.
        jpeg_finish_compress(&c);
        result = setup.form == JpegForm::Jfif ? Bytes(out, out + outSize) : EntropyData(out, outSize);
    } catch (...) {
        jpeg_destroy_compress(&c);
        std::free(out);
        throw;
    }
    jpeg_destroy_compress(&c);
    // jpeg_destroy_compress does not release the memory destination's buffer; result already holds
    // its own copy.
    std::free(out);
    return result;
}

}  // namespace vscan
