// Reads a TIFF file back through libtiff and runs tiffinfo on it, for checks of the library's writer.
#pragma once

#include <sys/wait.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct TiffImage {
    bool ok = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 0;
    uint16_t samples = 0;
    uint16_t photometric = 0;
    float xRes = 0;
    float yRes = 0;
    // Packed rows; for 1-bit images a set bit is white whatever the file's photometric value says.
    std::vector<std::vector<uint8_t>> rows;
};

inline TiffImage ReadTiff(const std::string& path) {
    TiffImage image;
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return image;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &image.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &image.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &image.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &image.samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &image.photometric);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &image.xRes);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &image.yRes);
    const tmsize_t rowBytes = TIFFScanlineSize(tif);
    bool ok = rowBytes > 0;
    for (uint32_t r = 0; ok && r < image.height; ++r) {
        std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
        ok = TIFFReadScanline(tif, row.data(), r) == 1;
        if (image.bits == 1 && image.photometric == PHOTOMETRIC_MINISWHITE) {
            for (uint8_t& b : row) b = static_cast<uint8_t>(~b);
        }
        image.rows.push_back(std::move(row));
    }
    TIFFClose(tif);
    image.ok = ok;
    return image;
}

// Runs tiffinfo, reading the image data too; true when it exits 0 without an error or warning.
inline bool TiffinfoAccepts(const std::string& path, std::string* output) {
    const std::string command = std::string(TIFFINFO_PROGRAM) + " -D '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[512];
    output->clear();
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
    const int status = pclose(pipe);
    const bool clean =
        output->find("rror") == std::string::npos && output->find("arning") == std::string::npos;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && clean;
}
