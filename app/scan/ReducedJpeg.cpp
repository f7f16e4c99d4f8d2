// Decodes a JPEG page file reduced, as FreeImage's reader does with a size in its flags' upper half:
// from the file's bytes to an RGB32 image of ceil(side / n) pixels a side for the scale n in 1, 2, 4
// or 8, with the fast IDCT and plain (not fancy) upsampling, the resolution in dots per metre; the
// file read in 64 KiB blocks.
#include "ReducedJpeg.h"

#include <jpeglib.h>

#include <QFile>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include "PageLoader.h"

namespace {

struct ErrorExit {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void jumpOut(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1);
}

void silent(j_common_ptr, int) {}

// The file fed to libjpeg in blocks far larger than an MCU's coded bytes, which keeps its entropy
// decoder on its fast path without holding the whole file.
constexpr size_t kReadBlock = 64 * 1024;
struct BlockSource {
    jpeg_source_mgr mgr;
    QFile* file;
    JOCTET* block;
};

void noop(j_decompress_ptr) {}

boolean fillBlock(j_decompress_ptr info) {
    auto* src = reinterpret_cast<BlockSource*>(info->src);
    static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
    const qint64 n = src->file->read(reinterpret_cast<char*>(src->block), static_cast<qint64>(kReadBlock));
    if (n <= 0) {
        // A file cut short ends as libjpeg's own readers end it: with an end marker.
        src->mgr.next_input_byte = kEnd;
        src->mgr.bytes_in_buffer = 2;
        return TRUE;
    }
    src->mgr.next_input_byte = src->block;
    src->mgr.bytes_in_buffer = static_cast<size_t>(n);
    return TRUE;
}

void skipBytes(j_decompress_ptr info, long count) {
    jpeg_source_mgr* src = info->src;
    if (count <= 0) return;
    auto left = static_cast<size_t>(count);
    while (left > src->bytes_in_buffer) {
        left -= src->bytes_in_buffer;
        fillBlock(info);
    }
    src->next_input_byte += left;
    src->bytes_in_buffer -= left;
}

// FreeImage's reduction for a longer side of at least `larger`: the largest of 2, 4 and 8 whose
// floored quotient of the longer side still reaches it.
unsigned scaleFor(unsigned longer, int larger) {
    unsigned denom = 1;
    if (larger <= 0) return denom;
    while (denom < 8 && longer / (2 * denom) >= static_cast<unsigned>(larger)) denom *= 2;
    return denom;
}

// FreeImage's dots per metre from the JFIF density.
int dotsPerMetre(int unit, unsigned density) {
    if (unit == 1)
        return static_cast<int>(static_cast<unsigned>(static_cast<float>(density) / 0.0254f + 0.5f));
    if (unit == 2) return static_cast<int>(density * 100);
    return 0;
}

// The decompression steps on `info`, whose source and error exit are set. The image and the row
// buffer are the caller's, made before its setjmp: no object here has a destructor that an error's
// jump would skip.
enum class Outcome { Failed, Refused, Decoded };

Outcome decode(jpeg_decompress_struct& info, int larger, QSize* pageSize, QImage& image,
               std::vector<JSAMPLE>& row) {
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return Outcome::Failed;
    const bool gray = info.num_components == 1 && info.jpeg_color_space == JCS_GRAYSCALE;
    const bool colour =
        info.num_components == 3 && (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB);
    if (!gray && !colour) return Outcome::Failed;
    if (!pageSizeAllowed(info.image_width, info.image_height)) return Outcome::Refused;
    *pageSize = QSize(static_cast<int>(info.image_width), static_cast<int>(info.image_height));
    info.scale_num = 1;
    info.scale_denom = scaleFor(std::max(info.image_width, info.image_height), larger);
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.out_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                   QImage::Format_RGB32);
    if (image.isNull()) return Outcome::Failed;
    row.resize(static_cast<size_t>(info.output_width) * static_cast<size_t>(info.output_components));
    while (info.output_scanline < info.output_height) {
        const int y = static_cast<int>(info.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        if (jpeg_read_scanlines(&info, rows, 1) != 1) return Outcome::Failed;
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        const JSAMPLE* s = row.data();
        for (int x = 0; x < image.width(); ++x, s += info.output_components)
            dst[x] = gray ? qRgb(s[0], s[0], s[0]) : qRgb(s[0], s[1], s[2]);
    }
    jpeg_finish_decompress(&info);
    const int dpmX = dotsPerMetre(info.density_unit, info.X_density);
    const int dpmY = dotsPerMetre(info.density_unit, info.Y_density);
    if (dpmX > 0 && dpmY > 0) {
        image.setDotsPerMeterX(dpmX);
        image.setDotsPerMeterY(dpmY);
    }
    return Outcome::Decoded;
}

}  // namespace

std::optional<QImage> decodeReducedJpeg(const QString& path, int larger, QSize* pageSize) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    std::vector<JOCTET> block(kReadBlock);
    BlockSource source{};
    source.mgr.init_source = noop;
    source.mgr.fill_input_buffer = fillBlock;
    source.mgr.skip_input_data = skipBytes;
    source.mgr.resync_to_restart = jpeg_resync_to_restart;
    source.mgr.term_source = noop;
    source.file = &file;
    source.block = block.data();
    jpeg_decompress_struct info{};
    ErrorExit error{};
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = jumpOut;
    error.mgr.emit_message = silent;
    QImage image;
    std::vector<JSAMPLE> row;
    volatile Outcome outcome = Outcome::Failed;
    if (setjmp(error.jump) == 0) {
        jpeg_create_decompress(&info);
        info.src = &source.mgr;
        outcome = decode(info, larger, pageSize, image, row);
    }
    jpeg_destroy_decompress(&info);
    if (outcome == Outcome::Refused) return QImage();
    if (outcome == Outcome::Failed) return std::nullopt;
    return image;
}
