// Multi-page TIFF from FreeImage bitmaps (rows bottom-up, BGR(A) samples, palettes for 1 to 8 bits): each
// page becomes one directory with the tags FreeImage's multi-page writer gives it (page type, "Page N",
// page number N of 0, resolution in whole dots per inch, msb-to-lsb fill, top-left orientation), rows
// top-down in RGB(A) order, Group 4 for 1-bit pages, LZW for the others (horizontal differencing but
// for palettes); only the strips are of about 64 KiB instead of 8 KiB, and a colour page whose pixels
// are all gray is one 8-bit gray channel.
#include "TiffPages.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "NewFile.h"

namespace {

constexpr uint64_t kStripBytes = 64 * 1024;
constexpr uint32_t kMinRowsPerStrip = 16;

// FreeImage's dots per meter as TIFF's whole dots per inch.
double dotsPerInch(unsigned dotsPerMeter) {
    return static_cast<double>(static_cast<unsigned long>(0.5 + 0.0254 * dotsPerMeter));
}

// The TIFF photometric interpretation of a bitmap of 1 to 8 bits.
uint16_t paletteKind(FIBITMAP* page) {
    switch (FreeImage_GetColorType(page)) {
        case FIC_MINISWHITE:
            return PHOTOMETRIC_MINISWHITE;
        case FIC_MINISBLACK:
            return PHOTOMETRIC_MINISBLACK;
        default:
            return PHOTOMETRIC_PALETTE;
    }
}

// Whether every pixel of a 24-bit bitmap has equal red, green and blue.
bool everyPixelGray(FIBITMAP* page) {
    const uint32_t width = FreeImage_GetWidth(page), height = FreeImage_GetHeight(page);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* p = FreeImage_GetScanLine(page, static_cast<int>(y));
        for (uint32_t x = 0; x < width; ++x, p += 3)
            if (p[0] != p[1] || p[1] != p[2]) return false;
    }
    return true;
}

}  // namespace

uint32_t TiffPages::lzwRowsPerStrip(uint64_t rowBytes, uint32_t height) {
    const uint64_t rows = std::max<uint64_t>(kMinRowsPerStrip, kStripBytes / std::max<uint64_t>(rowBytes, 1));
    return static_cast<uint32_t>(std::max<uint64_t>(1, std::min<uint64_t>(rows, height)));
}

TiffPages::~TiffPages() {
    if (m_tiff) TIFFClose(m_tiff);
}

bool TiffPages::open(const std::string& path) {
    const int fd = NewFile::create(path.c_str());
    m_tiff = fd >= 0 ? TIFFFdOpen(fd, path.c_str(), "w") : nullptr;
    if (fd >= 0 && !m_tiff) ::close(fd);
    m_pages = 0;
    m_failed = false;
    return m_tiff != nullptr;
}

bool TiffPages::add(FIBITMAP* page) {
    if (!m_tiff || !page || FreeImage_GetImageType(page) != FIT_BITMAP) return false;
    const unsigned bpp = FreeImage_GetBPP(page);
    const uint32_t width = FreeImage_GetWidth(page), height = FreeImage_GetHeight(page);
    if (width == 0 || height == 0 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32))
        return false;

    // A colour page of gray pixels only is written as a gray page: the same pixels, a third of the samples.
    const bool gray = bpp == 24 && everyPixelGray(page);
    const uint16_t samples = gray ? 1 : bpp == 24 ? 3 : bpp == 32 ? 4 : 1;
    const uint16_t bitsPerSample = static_cast<uint16_t>(gray ? 8 : bpp / samples);
    const uint16_t photometric = gray       ? PHOTOMETRIC_MINISBLACK
                                 : bpp <= 8 ? paletteKind(page)
                                            : PHOTOMETRIC_RGB;
    const uint16_t compression = bpp == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW;
    const uint64_t rowBytes = (uint64_t{width} * samples * bitsPerSample + 7) / 8;

    TIFFSetField(m_tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(m_tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(m_tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(m_tiff, TIFFTAG_BITSPERSAMPLE, bitsPerSample);
    TIFFSetField(m_tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(m_tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(m_tiff, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(m_tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(m_tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(m_tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(m_tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(m_tiff, TIFFTAG_XRESOLUTION, dotsPerInch(FreeImage_GetDotsPerMeterX(page)));
    TIFFSetField(m_tiff, TIFFTAG_YRESOLUTION, dotsPerInch(FreeImage_GetDotsPerMeterY(page)));
    char name[32];
    std::snprintf(name, sizeof name, "Page %d", m_pages);
    TIFFSetField(m_tiff, TIFFTAG_PAGENAME, name);
    TIFFSetField(m_tiff, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(m_pages), static_cast<uint16_t>(0));
    if (samples == 4) {
        const uint16_t alpha[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(m_tiff, TIFFTAG_EXTRASAMPLES, 1, alpha);
    }
    if (photometric == PHOTOMETRIC_PALETTE) {
        const RGBQUAD* palette = FreeImage_GetPalette(page);
        const unsigned colours = 1u << bpp;
        std::vector<uint16_t> red(colours), green(colours), blue(colours);
        for (unsigned i = 0; i < colours && palette; ++i) {
            red[i] = static_cast<uint16_t>(palette[i].rgbRed * 257);
            green[i] = static_cast<uint16_t>(palette[i].rgbGreen * 257);
            blue[i] = static_cast<uint16_t>(palette[i].rgbBlue * 257);
        }
        TIFFSetField(m_tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    TIFFSetField(m_tiff, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_LZW)
        TIFFSetField(m_tiff, TIFFTAG_PREDICTOR,
                     photometric == PHOTOMETRIC_PALETTE ? PREDICTOR_NONE : PREDICTOR_HORIZONTAL);
    TIFFSetField(m_tiff, TIFFTAG_ROWSPERSTRIP, lzwRowsPerStrip(rowBytes, height));

    if (!writeRows(page, samples) || !TIFFWriteDirectory(m_tiff)) {
        m_failed = true;
        return false;
    }
    ++m_pages;
    return true;
}

bool TiffPages::writeRows(FIBITMAP* page, uint32_t samples) {
    const uint32_t width = FreeImage_GetWidth(page), height = FreeImage_GetHeight(page);
    const unsigned bpp = FreeImage_GetBPP(page);
    const bool grayOfColour = bpp == 24 && samples == 1;
    const size_t rowBytes = grayOfColour ? width : (size_t{width} * bpp + 7) / 8;
    // The encoder may change the row it is given (differencing): always a copy.
    std::vector<uint8_t> row(rowBytes);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* line = FreeImage_GetScanLine(page, static_cast<int>(height - 1 - y));
        if (grayOfColour) {
            for (size_t x = 0; x < width; ++x) row[x] = line[3 * x];
        } else if (samples >= 3) {
            for (size_t x = 0; x < width; ++x) {
                const uint8_t* in = line + x * samples;
                uint8_t* out = row.data() + x * samples;
                out[0] = in[FI_RGBA_RED];
                out[1] = in[FI_RGBA_GREEN];
                out[2] = in[FI_RGBA_BLUE];
                if (samples == 4) out[3] = in[FI_RGBA_ALPHA];
            }
        } else {
            std::copy_n(line, rowBytes, row.data());
        }
        if (TIFFWriteScanline(m_tiff, row.data(), y, 0) < 0) return false;
    }
    return true;
}

bool TiffPages::close() {
    if (!m_tiff) return false;
    TIFFClose(m_tiff);
    m_tiff = nullptr;
    return !m_failed && m_pages > 0;
}
