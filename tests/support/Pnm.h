// Binary PBM (P4), PGM (P5) and PPM (P6) files with maxval 255, for exchanging images with netpbm and other
// tools.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

struct PnmImage {
    char kind = 0;  // '4', '5' or '6'
    long width = 0;
    long height = 0;
    std::vector<uint8_t> data;  // packed rows: (w + 7) / 8, w or 3 w bytes

    long RowBytes() const { return kind == '4' ? (width + 7) / 8 : kind == '5' ? width : 3 * width; }
};

inline bool WritePnm(const std::string& path, const PnmImage& image) {
    std::ofstream out(path, std::ios::binary);
    out << 'P' << image.kind << '\n' << image.width << ' ' << image.height << '\n';
    if (image.kind != '4') out << "255\n";
    out.write(reinterpret_cast<const char*>(image.data.data()),
              static_cast<std::streamsize>(image.data.size()));
    return static_cast<bool>(out);
}

// Returns false for anything but a well-formed binary file of the three kinds.
inline bool ReadPnm(const std::string& path, PnmImage* image) {
    std::string bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
    fclose(file);
    size_t pos = 0;
    auto skip = [&] {
        while (pos < bytes.size()) {
            if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            } else if (isspace(static_cast<unsigned char>(bytes[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
    };
    auto number = [&](long* value) {
        skip();
        if (pos >= bytes.size() || !isdigit(static_cast<unsigned char>(bytes[pos]))) return false;
        *value = 0;
        while (pos < bytes.size() && isdigit(static_cast<unsigned char>(bytes[pos]))) {
            *value = *value * 10 + (bytes[pos++] - '0');
            if (*value > 1000000) return false;
        }
        return true;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '4' && bytes[1] != '5' && bytes[1] != '6'))
        return false;
    image->kind = bytes[1];
    pos = 2;
    long maxval = 255;
    if (!number(&image->width) || !number(&image->height)) return false;
    if (image->kind != '4' && (!number(&maxval) || maxval != 255)) return false;
    ++pos;  // the one whitespace character before the raster
    const size_t size = static_cast<size_t>(image->RowBytes() * image->height);
    if (bytes.size() < pos + size) return false;
    // Byte pointers, so that the copy is one memmove also unoptimised.
    const auto* raster = reinterpret_cast<const uint8_t*>(bytes.data()) + pos;
    image->data.assign(raster, raster + size);
    return true;
}
