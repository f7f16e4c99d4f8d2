// Test pages for the engine: synthetic pages from the page generator, outside tools, and the rows a
// caller hands the engine (top-down, padded to a chosen row length; 24 bits in blue, green, red order).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "MDIB.h"
#include "Pnm.h"

inline bool RunTool(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// synth-page KEYWORDS --out path (PBM, PGM or PPM by mode=).
inline bool SynthPage(const std::string& keywords, const std::string& path) {
    return RunTool(std::string(SYNTH_PAGE) + " " + keywords + " --out '" + path + "' > /dev/null 2>&1");
}

// The image's rows with line_bytes bytes apart (filled with `fill` past the pixels); RGB becomes BGR.
inline std::vector<unsigned char> CallerRows(const PnmImage& image, long line_bytes,
                                             unsigned char fill = 0xA5) {
    const long row = image.RowBytes();
    std::vector<unsigned char> rows(static_cast<size_t>(line_bytes * image.height), fill);
    for (long y = 0; y < image.height; ++y) {
        const uint8_t* src = &image.data[static_cast<size_t>(y * row)];
        unsigned char* dst = &rows[static_cast<size_t>(y * line_bytes)];
        if (image.kind == '6') {
            for (long x = 0; x < image.width; ++x) {
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
        } else {
            for (long i = 0; i < row; ++i) dst[i] = src[i];
            // A PBM row's unused low bits are not pixels: leave them as the caller's fill.
        }
    }
    return rows;
}

// Gray of every pixel as an outside conversion would give it: PBM ink 0, paper 255; PPM
// trunc(0.299 R + 0.587 G + 0.114 B).
inline std::vector<uint8_t> GrayOf(const PnmImage& image) {
    std::vector<uint8_t> gray;
    gray.reserve(static_cast<size_t>(image.width * image.height));
    for (long y = 0; y < image.height; ++y) {
        for (long x = 0; x < image.width; ++x) {
            if (image.kind == '4') {
                const uint8_t byte = image.data[static_cast<size_t>(y * image.RowBytes() + x / 8)];
                gray.push_back((byte >> (7 - x % 8)) & 1 ? 0 : 255);
            } else if (image.kind == '5') {
                gray.push_back(image.data[static_cast<size_t>(y * image.width + x)]);
            } else {
                const uint8_t* p = &image.data[static_cast<size_t>(3 * (y * image.width + x))];
                gray.push_back(static_cast<uint8_t>(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]));
            }
        }
    }
    return gray;
}

// The pixels of an 8- or 24-bit engine image in PNM order (24 bits as stored), rows unpadded.
inline std::vector<uint8_t> Pixels(const MDIB& image) {
    std::vector<uint8_t> out;
    const size_t row = static_cast<size_t>(image.m_nWidth) * static_cast<size_t>(image.m_nBitCount / 8);
    for (int y = 0; y < image.m_nHeight; ++y)
        out.insert(out.end(), image.m_lpLine[y], image.m_lpLine[y] + row);
    return out;
}

// 1-bit engine image as PBM rows (set bit = black in both).
inline std::vector<uint8_t> PbmRows(const MDIB& image) {
    std::vector<uint8_t> out;
    const size_t row = (static_cast<size_t>(image.m_nWidth) + 7) / 8;
    for (int y = 0; y < image.m_nHeight; ++y) {
        for (size_t i = 0; i < row; ++i) {
            uint8_t byte = image.m_lpLine[y][i];
            const int used = image.m_nWidth - static_cast<int>(8 * i);
            if (used < 8) byte = static_cast<uint8_t>(byte & (0xFF << (8 - used)));
            out.push_back(byte);
        }
    }
    return out;
}

// A gray page binarised at mid gray as caller rows of the engine's bilevel format (set bit = ink), rows
// padded to 4 bytes.
inline std::vector<unsigned char> Bilevel(const PnmImage& image, int* line_bytes) {
    *line_bytes = static_cast<int>((image.width + 31) / 32 * 4);
    std::vector<unsigned char> rows(static_cast<size_t>(*line_bytes) * static_cast<size_t>(image.height), 0);
    for (long y = 0; y < image.height; ++y)
        for (long x = 0; x < image.width; ++x)
            if (image.data[static_cast<size_t>(y * image.width + x)] < 128)
                rows[static_cast<size_t>(y * *line_bytes + x / 8)] |=
                    static_cast<unsigned char>(0x80 >> (x % 8));
    return rows;
}
