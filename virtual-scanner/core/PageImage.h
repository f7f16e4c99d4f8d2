// The image of one page side as the device sends it: raw lines at the geometry of a window,
// generated from the sheet number, taken from a PGM/PPM file or from the synthetic page generator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Bytes.h"

namespace vscan {

class SynthSource;

struct PageGeometry {
    uint32_t pixels = 0;        // pixels per line
    uint32_t lines = 0;         // lines of the page
    uint32_t bitsPerPixel = 8;  // 1, 8, 16 gray; 24, 48 RGB interleaved; others as bytes
    double dpi = 0;             // resolution across; 0: not known (a synthetic page takes its own)
    double ydpi = 0;            // resolution down the page (of the lines); 0: dpi
    uint8_t dropout = 0;  // gray and bitonal lines leave out 1 red, 2 green, 3 blue (that channel alone)
    uint64_t LineBytes() const { return (uint64_t{pixels} * bitsPerPixel + 7) / 8; }
    uint64_t PageBytes() const { return LineBytes() * lines; }
    // 1 to 2^20 pixels of 1 to 64 bits: a line the device can make.
    bool Valid() const {
        return pixels >= 1 && pixels <= (1u << 20) && bitsPerPixel >= 1 && bitsPerPixel <= 64;
    }
};

// An 8-bit image read from a binary PGM (P5) or PPM (P6) file with maxval 255.
struct PnmImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 1;  // 1 gray, 3 RGB
    Bytes samples;          // height x width x channels
};

// The gray level the device makes of an RGB sample; with a drop-out colour, that channel alone.
uint8_t GrayOf(const uint8_t rgb[3]);
uint8_t GrayOf(const uint8_t rgb[3], uint8_t dropout);

// A file's pixels are the window's across (one to one); down the page the window's lines at `ydpi`
// take the file row under them (file rows at `dpi`, as across): the row of line y, and the lines that
// `rows` file rows make.
uint32_t FileRow(const PageGeometry& g, uint32_t y);
uint32_t FileLines(const PageGeometry& g, uint32_t rows);

// Reads a P5/P6 8-bit file; throws std::runtime_error naming the file.
PnmImage ReadPnm(const std::string& path);
// The PNM head of a page: P4 for 1 bit, P5 for 8/16-bit gray, P6 for 24/48-bit colour; empty
// for a depth PNM cannot hold.
std::string PnmHeader(const PageGeometry& g);

// XXH64 (seed 0) of bytes, in pieces: a page's hash does not depend on its block sizes. Four lanes over
// 32-byte stripes of little-endian 64-bit words, so that a page costs a fraction of a cycle a byte.
class PageHash {
  public:
    void Add(const uint8_t* data, size_t size);
    uint64_t Value() const;
    // 16 hex digits, as journal notes write it.
    std::string Text() const;
    static std::string Of(const Bytes& data);

  private:
    static constexpr size_t kStripe = 32;
    uint64_t lanes_[4] = {0x9E3779B185EBCA87ull + 0xC2B2AE3D27D4EB4Full, 0xC2B2AE3D27D4EB4Full, 0,
                          0 - 0x9E3779B185EBCA87ull};
    uint64_t total_ = 0;
    uint8_t held_[kStripe] = {};  // the bytes of a stripe not complete yet
    size_t heldSize_ = 0;
};

class PageImage {
  public:
    // The generated page of a seed (different for every sheet and side): gradients, stripes and
    // a little noise, so that a shifted or lost block changes the bytes.
    static PageImage Generated(uint32_t seed, const PageGeometry& g);
    // A file's image cut or padded with white to the geometry, turned to its depth.
    static PageImage FromFile(std::shared_ptr<const PnmImage> file, const PageGeometry& g);
    // A page of the synthetic page generator rendered at the geometry, band by band as it is read.
    static PageImage Synthetic(std::shared_ptr<SynthSource> source);
    // The combined IR/UV image of a 24-bit page: per pixel 0, IR (the gray of the pixel), UV (255 minus
    // its red sample).
    static PageImage Combined(const PageImage& normal);
    // A page sent as other bytes than its lines (device JPEG): the geometry and truth of `lines`.
    static PageImage Encoded(std::shared_ptr<const Bytes> bytes, const PageImage& lines);

    const PageGeometry& Geometry() const { return geometry_; }
    uint64_t Size() const { return encoded_ ? encoded_->size() : geometry_.PageBytes(); }
    bool IsEncoded() const { return encoded_ != nullptr; }
    // Bytes [offset, offset + size) of the page; the range must lie inside it. Keeps the last
    // line it made: one page object is used by one thread at a time.
    void Fill(uint64_t offset, uint8_t* out, size_t size) const;
    Bytes All() const;
    // The generated page's truth (JSON on one line); empty for other pages.
    std::string Truth() const;

  private:
    PageImage(uint32_t seed, std::shared_ptr<const PnmImage> file, std::shared_ptr<SynthSource> synth,
              const PageGeometry& g)
        : seed_(seed), file_(std::move(file)), synth_(std::move(synth)), geometry_(g) {}
    void RenderLine(uint32_t y) const;

    uint32_t seed_;
    std::shared_ptr<const PageImage> normal_;  // the lines of a combined IR/UV image or an encoded page
    std::shared_ptr<const Bytes> encoded_;
    std::shared_ptr<const PnmImage> file_;
    std::shared_ptr<SynthSource> synth_;
    PageGeometry geometry_;
    mutable Bytes line_;
    mutable Bytes rgb_;  // the samples of the line being made
    mutable uint32_t lineY_ = UINT32_MAX;
};

}  // namespace vscan
