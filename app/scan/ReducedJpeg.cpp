// Decodes a JPEG page file reduced, as FreeImage's reader does with a size in its flags' upper half:
// from the file's bytes to an RGB32 image of ceil(side / n) pixels a side for the scale n in 1, 2, 4
// or 8, with the fast IDCT and plain (not fancy) upsampling, the resolution in dots per metre.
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
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) return std::nullopt;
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
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                     static_cast<unsigned long>(bytes.size()));
        outcome = decode(info, larger, pageSize, image, row);
    }
    jpeg_destroy_decompress(&info);
    if (outcome == Outcome::Refused) return QImage();
    if (outcome == Outcome::Failed) return std::nullopt;
    return image;
}
