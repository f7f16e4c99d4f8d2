#include "PageImage.h"

#include <cctype>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace vscan {

namespace {

constexpr uint32_t kMaxPnmSide = 1u << 16;
constexpr uint8_t kWhite = 0xFF;

uint32_t Mix(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    uint32_t h = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ c * 0xC2B2AE3Du ^ d * 0x27D4EB2Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// The next header field of a PNM file: a number, after blanks and comments.
uint32_t HeaderNumber(std::istream& in, const std::string& path)
{
    int c = in.get();
    while (c != EOF && (std::isspace(c) || c == '#')) {
        if (c == '#')
            while (c != EOF && c != '\n')
                c = in.get();
        c = in.get();
    }
    uint64_t v = 0;
    bool digits = false;
    while (c != EOF && std::isdigit(c)) {
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > std::numeric_limits<uint32_t>::max())
            throw std::runtime_error(path + ": PNM header number too large");
        digits = true;
        c = in.get();
    }
    if (!digits || c == EOF || !std::isspace(c))
        throw std::runtime_error(path + ": bad PNM header");
    return static_cast<uint32_t>(v);
}

}  // namespace

PnmImage ReadPnm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path + ": cannot open image file");
    char magic[2] = {};
    in.read(magic, 2);
    if (!in || magic[0] != 'P' || (magic[1] != '5' && magic[1] != '6'))
        throw std::runtime_error(path + ": not a binary PGM (P5) or PPM (P6) file");
    PnmImage img;
    img.channels = magic[1] == '6' ? 3 : 1;
    img.width = HeaderNumber(in, path);
    img.height = HeaderNumber(in, path);
    uint32_t maxval = HeaderNumber(in, path);
    if (img.width == 0 || img.height == 0 || img.width > kMaxPnmSide || img.height > kMaxPnmSide)
        throw std::runtime_error(path + ": image size out of range");
    if (maxval != 255)
        throw std::runtime_error(path + ": only 8-bit images (maxval 255) are read");
    const uint64_t size = uint64_t{img.width} * img.height * img.channels;
    img.samples.resize(size);
    in.read(reinterpret_cast<char*>(img.samples.data()), static_cast<std::streamsize>(size));
    if (static_cast<uint64_t>(in.gcount()) != size)
        throw std::runtime_error(path + ": image data cut short");
    return img;
}

std::string PnmHeader(const PageGeometry& g)
{
    const char* magic = nullptr;
    uint32_t maxval = 0;
    switch (g.bitsPerPixel) {
    case 1:
        return "P4\n" + std::to_string(g.pixels) + " " + std::to_string(g.lines) + "\n";
    case 8:
        magic = "P5";
        maxval = 255;
        break;
    case 16:
        magic = "P5";
        maxval = 65535;
        break;
    case 24:
        magic = "P6";
        maxval = 255;
        break;
    case 48:
        magic = "P6";
        maxval = 65535;
        break;
    default:
        return {};
    }
    return std::string(magic) + "\n" + std::to_string(g.pixels) + " " + std::to_string(g.lines) + "\n" +
           std::to_string(maxval) + "\n";
}

void PageHash::Add(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        value_ ^= data[i];
        value_ *= 0x100000001b3ull;
    }
}

PageImage PageImage::Generated(uint32_t seed, const PageGeometry& g)
{
    return PageImage(seed, nullptr, g);
}

PageImage PageImage::FromFile(std::shared_ptr<const PnmImage> file, const PageGeometry& g)
{
    return PageImage(0, std::move(file), g);
}

uint8_t PageImage::Sample(uint32_t x, uint32_t y, uint32_t c) const
{
    if (file_) {
        if (x >= file_->width || y >= file_->height)
            return kWhite;
        const uint64_t pixel = uint64_t{y} * file_->width + x;
        return file_->samples[pixel * file_->channels + (file_->channels == 3 ? c : 0)];
    }
    const uint32_t noise = Mix(seed_, x, y, c) & 0x0F;
    // Text-like rows of dark strokes on every third band of 16 lines.
    const uint32_t band = y / 16;
    if (band % 3 == 0 && (x * 7 + band * 13 + seed_ * 5) % 23 < 9)
        return static_cast<uint8_t>(0x20 | noise);
    return static_cast<uint8_t>(((x * 3 + y * 2 + seed_ * 41 + c * 70) & 0xFF) ^ noise);
}

uint8_t PageImage::Byte(uint64_t lineByte, uint32_t y) const
{
    auto gray = [&](uint32_t x) {
        return static_cast<uint8_t>((30u * Sample(x, y, 0) + 59u * Sample(x, y, 1) + 11u * Sample(x, y, 2)) / 100u);
    };
    const uint32_t pixels = geometry_.pixels;
    switch (geometry_.bitsPerPixel) {
    case 1: {
        uint8_t b = 0;
        for (uint32_t k = 0; k < 8; ++k) {
            const uint64_t x = lineByte * 8 + k;
            if (x < pixels && gray(static_cast<uint32_t>(x)) < 128)
                b |= static_cast<uint8_t>(0x80 >> k);
        }
        return b;
    }
    case 16:
        return gray(static_cast<uint32_t>(lineByte / 2));
    case 24:
        return Sample(static_cast<uint32_t>(lineByte / 3), y, static_cast<uint32_t>(lineByte % 3));
    case 48:
        return Sample(static_cast<uint32_t>(lineByte / 6), y, static_cast<uint32_t>(lineByte % 6 / 2));
    default:
        return gray(static_cast<uint32_t>(lineByte));
    }
}

void PageImage::Fill(uint64_t offset, uint8_t* out, size_t size) const
{
    const uint64_t lineBytes = geometry_.LineBytes();
    if (lineBytes == 0 || offset > Size() || size > Size() - offset)
        throw std::out_of_range("page range outside the page");
    for (size_t i = 0; i < size; ++i) {
        const uint64_t at = offset + i;
        out[i] = Byte(at % lineBytes, static_cast<uint32_t>(at / lineBytes));
    }
}

Bytes PageImage::All() const
{
    Bytes b(Size());
    Fill(0, b.data(), b.size());
    return b;
}

}  // namespace vscan
