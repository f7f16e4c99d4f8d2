/*
 * Makes the bytes of a page side and deals with the PNM files and hashes that go with them. Fill
 * checks the asked range and cuts it into lines; a line comes from the synthetic source's own rows
 * or from RenderLine, which keeps the last line made in line_ and its number in lineY_. RenderLine
 * gets 8-bit RGB from a line class (GeneratedLine or FileLine) and RenderWith packs it to the
 * page's depth, while a combined page converts the lines of the page it wraps. An encoded page
 * skips all this and copies its stored bytes. PageHash stands apart and takes bytes in pieces of
 * any size.
 */
#include "PageImage.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "SynthSheet.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vscan {

namespace {

// Both limits are checked before the samples are allocated, so a header alone cannot ask for a
// huge buffer.
constexpr uint32_t kMaxPnmSide = 1u << 16;
constexpr uint64_t kMaxPnmSamples = uint64_t{1} << 28;
constexpr uint8_t kWhite = 0xFF;

// The generated pattern along line y; what depends only on the seed and the line is worked out
// once per line.
class GeneratedLine {
  public:
    GeneratedLine(uint32_t seed, uint32_t y)
        : mix_(seed * 0x9E3779B1u ^ y * 0xC2B2AE3Du),
          strokes_((y / 16) % 3 == 0),
          strokePhase_((y / 16) * 13 + seed * 5),
          ramp_(y * 2 + seed * 41) {}

    // The 8-bit samples R, G, B of pixels 0 to count - 1 into rgb (3 * count bytes, and one more that
    // may be overwritten). A pixel is its base ^ its noise (0 to 15): the base of a stroke is 0x20 in
    // each channel (0x20 | noise), else the ramp (x * 3 + ramp + 70 * channel) & 0xFF.
    void Rgb(uint32_t count, uint8_t* rgb) const {
        // The noise has to come first: it overwrites the buffer, and the ramp and strokes are then
        // XORed onto it.
        Noise(count, rgb);
        // The ramp: sample i = 3 * x + c is (ramp + i + 69 * c) & 0xFF, so that 48 samples on (a whole
        // number of pixels) it is 48 more.
        const size_t samples = size_t{count} * 3;
        // Shared by both loops: the vector loop takes whole blocks of 48 samples and the plain
        // loop the rest, so the bytes are the same with or without SSE2.
        size_t i = 0;
#if defined(__SSE2__)
        alignas(16) uint8_t first[48];
        for (size_t k = 0; k < 48; ++k) first[k] = RampSample(k);
        __m128i ramp[3];
        for (int k = 0; k < 3; ++k)
            ramp[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(first + 16 * k));
        // The byte-wise add wraps at 256 just as the cast in RampSample does.
        const __m128i on = _mm_set1_epi8(48);
        for (; i + 48 <= samples; i += 48) {
            for (int k = 0; k < 3; ++k) {
                auto* at = reinterpret_cast<__m128i*>(rgb + i + 16 * k);
                _mm_storeu_si128(at, _mm_xor_si128(_mm_loadu_si128(at), ramp[k]));
                ramp[k] = _mm_add_epi8(ramp[k], on);
            }
        }
#endif
        for (; i < samples; ++i) rgb[i] ^= RampSample(i);
        if (!strokes_) return;
        // Text-like rows of dark strokes on every third band of 16 lines: (x * 7 + phase) % 23 < 9,
        // stepped along the line while x * 7 + phase stays within 32 bits.
        const bool stepped = uint64_t{strokePhase_} + 7ull * count < (1ull << 32);
        // Since 7 is less than 23, one subtraction brings the remainder back into range. Where x *
        // 7 + strokePhase_ would wrap at 32 bits, the stepped remainder would part from the
        // wrapped sum's, so the formula is then worked out for each pixel.
        uint32_t strokeAt = strokePhase_ % 23;
        for (uint32_t x = 0; x < count; ++x) {
            if ((stepped ? strokeAt : (x * 7 + strokePhase_) % 23) < 9) {
                uint8_t* p = rgb + size_t{x} * 3;
                // XORing the same ramp sample a second time cancels it and leaves noise ^ 0x20,
                // which equals 0x20 | noise because the noise stays below 16.
                for (size_t c = 0; c < 3; ++c)
                    p[c] ^= static_cast<uint8_t>(RampSample(size_t{x} * 3 + c) ^ 0x20);
            }
            strokeAt += 7;
            if (strokeAt >= 23) strokeAt -= 23;
        }
    }

  private:
    static constexpr uint32_t kMixStep = 0x85EBCA77u, kChannelStep = 0x27D4EB2Fu;

    // For pixel 2, channel 1 the index is 7, and 7 + 69 = 76 = 2 * 3 + 70.
    uint8_t RampSample(size_t i) const {
        return static_cast<uint8_t>(ramp_ + i + 69 * (i % 3));
    }

    // The low four bits of the finishing mix h ^= h >> 15, h *= 0x2C1B3C6D, h ^= h >> 12: they depend
    // only on the low 16 bits of the product, so a 16-bit multiply gives them.
    static uint32_t Finish(uint32_t h) {
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        // Brings bits 12 to 15 of the product down onto bits 0 to 3, the only ones the mask keeps;
        // this is why the vector version needs no more than 16 bits.
        h ^= h >> 12;
        return h & 0x0F;
    }

    // The noise of the three channels of pixels 0 to count - 1 into n, three bytes a pixel (and one
    // more that may be overwritten); pixel x mixes mix_ ^ x * kMixStep, channel c that ^ c * kChannelStep.
    void Noise(uint32_t count, uint8_t* n) const {
        uint32_t x = 0;
#if defined(__SSE2__)
        const __m128i mix = _mm_set1_epi32(static_cast<int>(mix_));
        const __m128i channel1 = _mm_set1_epi32(static_cast<int>(kChannelStep));
        const __m128i channel2 = _mm_set1_epi32(static_cast<int>(2 * kChannelStep));
        const __m128i factor = _mm_set1_epi32(0x2C1B3C6D);
        const __m128i low4 = _mm_set1_epi32(0x0F);
        // Moves each of the four lanes on by four pixels; the products wrap modulo 2^32 as x *
        // kMixStep does in the plain loop.
        const __m128i step = _mm_set1_epi32(static_cast<int>(4 * kMixStep));
        __m128i steps = _mm_setr_epi32(0, static_cast<int>(kMixStep), static_cast<int>(2 * kMixStep),
                                       static_cast<int>(3 * kMixStep));
        auto finish = [&](__m128i h) {
            h = _mm_xor_si128(h, _mm_srli_epi32(h, 15));
            h = _mm_mullo_epi16(h, factor);  // the low half of each lane is the product's low 16 bits
            return _mm_and_si128(_mm_xor_si128(h, _mm_srli_epi32(h, 12)), low4);
        };
        alignas(16) uint32_t pixels[4];
        for (; x + 4 <= count; x += 4, n += 12) {
            const __m128i h = _mm_xor_si128(mix, steps);
            // Each lane: the three channels' bytes in its low three bytes.
            const __m128i lanes =
                _mm_or_si128(finish(h), _mm_or_si128(_mm_slli_epi32(finish(_mm_xor_si128(h, channel1)), 8),
                                                     _mm_slli_epi32(finish(_mm_xor_si128(h, channel2)), 16)));
            _mm_store_si128(reinterpret_cast<__m128i*>(pixels), lanes);
            // Pixels must be stored in rising order, as each four-byte copy spills into the next
            // pixel's first byte. The last copy of a block ends 13 bytes after its start, which is
            // what the buffer's spare byte is for.
            for (int i = 0; i < 4; ++i)
                std::memcpy(n + 3 * i, &pixels[i], 4);  // the fourth byte is overwritten
            steps = _mm_add_epi32(steps, step);
        }
#endif
        // Takes the last pixels, up to three with SSE2, or the whole line without it.
        for (; x < count; ++x, n += 3) {
            const uint32_t h = mix_ ^ (x * kMixStep);
            n[0] = static_cast<uint8_t>(Finish(h));
            n[1] = static_cast<uint8_t>(Finish(h ^ kChannelStep));
            n[2] = static_cast<uint8_t>(Finish(h ^ (2 * kChannelStep)));
        }
    }

    uint32_t mix_;
    bool strokes_;
    uint32_t strokePhase_;
    uint32_t ramp_;
};

}  // namespace

uint32_t FileRow(const PageGeometry& g, uint32_t y) {
    if (g.dpi <= 0 || g.ydpi <= 0 || g.dpi == g.ydpi) return y;
    return static_cast<uint32_t>(std::min((y + 0.5) * g.dpi / g.ydpi, double(UINT32_MAX)));
}

// Rounds up so that a partly covered last line counts: 100 rows at dpi 300 and ydpi 200 make 66.7,
// so 67 lines.
uint32_t FileLines(const PageGeometry& g, uint32_t rows) {
    if (g.dpi <= 0 || g.ydpi <= 0 || g.dpi == g.ydpi) return rows;
    return static_cast<uint32_t>(std::min(std::ceil(rows * g.ydpi / g.dpi), double(UINT32_MAX)));
}

namespace {

// Line y of a file's image; white outside it.
class FileLine {
  public:
    // Keeps a bare pointer into the file's samples, so the image must outlive this object. A line
    // below the file gets a null row, which Rgb turns into white; the 64-bit product keeps the row
    // offset from overflowing.
    FileLine(const PnmImage& file, uint32_t y)
        : row_(y < file.height ? file.samples.data() + uint64_t{y} * file.width * file.channels : nullptr),
          width_(file.width),
          channels_(file.channels) {}

    // As GeneratedLine::Rgb.
    void Rgb(uint32_t count, uint8_t* rgb) const {
        for (uint32_t x = 0; x < count; ++x, rgb += 3) {
            if (!row_ || x >= width_) {
                rgb[0] = rgb[1] = rgb[2] = kWhite;
            } else {
                const uint8_t* p = row_ + size_t{x} * channels_;
                // A gray file has one sample per pixel, repeated here for all three channels.
                for (uint32_t c = 0; c < 3; ++c) rgb[c] = p[channels_ == 3 ? c : 0];
            }
        }
    }

  private:
    const uint8_t* row_;
    uint32_t width_;
    uint32_t channels_;
};

// One line of `bitsPerPixel` into out (zeroed, `size` bytes) from the pixels of `line`; rgb is room for
// the line's samples.
template <typename Line>
void RenderWith(const Line& line, const PageGeometry& g, uint8_t* out, size_t size, Bytes& rgb) {
    const uint32_t bitsPerPixel = g.bitsPerPixel;
    // 8-bit gray and depths other than these: one gray byte per byte of the line.
    const bool byPixel = bitsPerPixel == 1 || bitsPerPixel == 16 || bitsPerPixel == 24 || bitsPerPixel == 48;
    // At 8 bits this equals the pixel count. At 12 bits, 100 pixels make a line of 150 bytes, so
    // 150 samples are drawn to fill each of them.
    const uint32_t count = byPixel ? g.pixels : static_cast<uint32_t>(size);
    // The extra byte is the one GeneratedLine::Rgb may overwrite.
    rgb.resize(size_t{count} * 3 + 1);
    line.Rgb(count, rgb.data());
    const uint8_t* p = rgb.data();
    switch (bitsPerPixel) {
        case 24:
            std::memcpy(out, p, size_t{count} * 3);
            break;
        case 1:
            for (uint32_t x = 0; x < count; ++x, p += 3)
                if (GrayOf(p, g.dropout) < 128) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            break;
        case 16:
            // Both bytes of a sample are equal (0x12 becomes 0x1212), so full white becomes 0xFFFF
            // and byte order does not matter.
            for (uint32_t x = 0; x < count; ++x, p += 3) out[2 * x] = out[2 * x + 1] = GrayOf(p, g.dropout);
            break;
        case 48:
            for (uint32_t x = 0; x < count; ++x, p += 3)
                for (uint32_t c = 0; c < 3; ++c) out[6 * x + 2 * c] = out[6 * x + 2 * c + 1] = p[c];
            break;
        default:
            for (uint32_t x = 0; x < count; ++x, p += 3) out[x] = GrayOf(p, g.dropout);
            break;
    }
}

// The next header field of a PNM file: a number, after blanks and comments.
uint32_t HeaderNumber(std::istream& in, const std::string& path) {
    int c = in.get();
    // A comment runs to the end of its line, and several may follow each other. EOF is tested
    // first, so isspace sees only byte values.
    while (c != EOF && (std::isspace(c) || c == '#')) {
        if (c == '#')
            while (c != EOF && c != '\n') c = in.get();
        c = in.get();
    }
    uint64_t v = 0;
    bool digits = false;
    while (c != EOF && std::isdigit(c)) {
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Checking after each digit keeps v within 32 bits, so the next multiplication by 10
        // cannot overflow 64 bits.
        if (v > std::numeric_limits<uint32_t>::max())
            throw std::runtime_error(path + ": PNM header number too large");
        digits = true;
        c = in.get();
    }
    // Exactly one blank after the number is consumed. After maxval this leaves the stream at the
    // first sample byte, even if that byte looks like a blank.
    if (!digits || c == EOF || !std::isspace(c)) throw std::runtime_error(path + ": bad PNM header");
    return static_cast<uint32_t>(v);
}

}  // namespace

uint8_t GrayOf(const uint8_t rgb[3]) {
    // The weights add up to 100, so equal channels keep their value and white stays 255; pure red
    // gives 7650 / 100 = 76.
    return static_cast<uint8_t>((30u * rgb[0] + 59u * rgb[1] + 11u * rgb[2]) / 100u);
}

uint8_t GrayOf(const uint8_t rgb[3], uint8_t dropout) {
    // Values 1 to 3 pick channel 0 to 2; 0 and anything above 3 fall back to the weighted gray.
    return dropout >= 1 && dropout <= 3 ? rgb[dropout - 1] : GrayOf(rgb);
}

PnmImage ReadPnm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot open image file");
    char magic[2] = {};
    in.read(magic, 2);
    if (!in || magic[0] != 'P' || (magic[1] != '5' && magic[1] != '6'))
        throw std::runtime_error(path + ": not a binary PGM (P5) or PPM (P6) file");
    PnmImage img;
    img.channels = magic[1] == '6' ? 3 : 1;
    // The calls must keep this order, since each one reads on from where the last stopped.
    img.width = HeaderNumber(in, path);
    img.height = HeaderNumber(in, path);
    uint32_t maxval = HeaderNumber(in, path);
    if (img.width == 0 || img.height == 0 || img.width > kMaxPnmSide || img.height > kMaxPnmSide)
        throw std::runtime_error(path + ": image size out of range");
    if (maxval != 255) throw std::runtime_error(path + ": only 8-bit images (maxval 255) are read");
    const uint64_t size = uint64_t{img.width} * img.height * img.channels;
    if (size > kMaxPnmSamples)
        throw std::runtime_error(path + ": image larger than " + std::to_string(kMaxPnmSamples) + " samples");
    img.samples.resize(size);
    in.read(reinterpret_cast<char*>(img.samples.data()), static_cast<std::streamsize>(size));
    // A short file is refused; bytes after the last sample are not looked at.
    if (static_cast<uint64_t>(in.gcount()) != size) throw std::runtime_error(path + ": image data cut short");
    return img;
}

std::string PnmHeader(const PageGeometry& g) {
    const char* magic = nullptr;
    uint32_t maxval = 0;
    switch (g.bitsPerPixel) {
        case 1:
            // P4 has no maxval field, so this head ends after the size.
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

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull, kPrime2 = 0xC2B2AE3D27D4EB4Full,
                   kPrime3 = 0x165667B19E3779F9ull, kPrime4 = 0x85EBCA77C2B2AE63ull,
                   kPrime5 = 0x27D4EB2F165667C5ull;

// r must be 1 to 63, because a shift by 64 is undefined.
uint64_t Rotl(uint64_t v, int r) {
    return (v << r) | (v >> (64 - r));
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the words of the hash are little-endian");

// Copying the bytes allows any alignment; the value is in native order, hence the assertion above.
uint64_t Word64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint64_t Round(uint64_t lane, uint64_t word) {
    return Rotl(lane + word * kPrime2, 31) * kPrime1;
}

// Reads 32 bytes per stripe, one word for each lane; with no stripes the lanes stay as they are.
void Stripes(uint64_t lanes[4], const uint8_t* data, size_t stripes) {
    uint64_t a = lanes[0], b = lanes[1], c = lanes[2], d = lanes[3];
    for (size_t i = 0; i < stripes; ++i, data += 32) {
        a = Round(a, Word64(data));
        b = Round(b, Word64(data + 8));
        c = Round(c, Word64(data + 16));
        d = Round(d, Word64(data + 24));
    }
    lanes[0] = a, lanes[1] = b, lanes[2] = c, lanes[3] = d;
}

}  // namespace

// Between calls fewer than 32 bytes are held. Adding 20 and then 50 bytes holds 20, completes that
// stripe with 12, hashes one whole stripe of the remaining 38 and holds the last 6.
void PageHash::Add(const uint8_t* data, size_t size) {
    total_ += size;
    if (heldSize_ > 0) {
        const size_t n = std::min(size, kStripe - heldSize_);
        std::copy_n(data, n, held_ + heldSize_);
        heldSize_ += n;
        data += n;
        size -= n;
        // The input ran out before the stripe was full, so the bytes wait for the next call.
        if (heldSize_ < kStripe) return;
        Stripes(lanes_, held_, 1);
        heldSize_ = 0;
    }
    const size_t whole = size / kStripe;
    Stripes(lanes_, data, whole);
    heldSize_ = size - whole * kStripe;
    std::copy_n(data + whole * kStripe, heldSize_, held_);
}

// Works on copies and changes no member, so more bytes can be added after a value was taken.
uint64_t PageHash::Value() const {
    uint64_t h;
    // Below 32 bytes in total no stripe has reached the lanes, so the hash starts from a constant
    // instead.
    if (total_ >= kStripe) {
        h = Rotl(lanes_[0], 1) + Rotl(lanes_[1], 7) + Rotl(lanes_[2], 12) + Rotl(lanes_[3], 18);
        for (uint64_t lane : lanes_) h = (h ^ Round(0, lane)) * kPrime1 + kPrime4;
    } else {
        h = kPrime5;
    }
    h += total_;
    const uint8_t* p = held_;
    size_t left = heldSize_;
    // The held bytes go in as words of 8, then at most one of 4, then single bytes: 15 bytes make
    // one, one and three steps.
    for (; left >= 8; left -= 8, p += 8) h = Rotl(h ^ Round(0, Word64(p)), 27) * kPrime1 + kPrime4;
    if (left >= 4) {
        const uint64_t word =
            uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 24;
        h = Rotl(h ^ (word * kPrime1), 23) * kPrime2 + kPrime3;
        left -= 4;
        p += 4;
    }
    for (; left > 0; --left, ++p) h = Rotl(h ^ (*p * kPrime5), 11) * kPrime1;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    return h ^ (h >> 32);
}

std::string PageHash::Text() const {
    // Sixteen digits, leading zeros included, and the terminating null.
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, Value());
    return text;
}

std::string PageHash::Of(const Bytes& data) {
    PageHash h;
    h.Add(data.data(), data.size());
    return h.Text();
}

PageImage PageImage::Generated(uint32_t seed, const PageGeometry& g) {
    return PageImage(seed, nullptr, nullptr, g);
}

PageImage PageImage::FromFile(std::shared_ptr<const PnmImage> file, const PageGeometry& g) {
    return PageImage(0, std::move(file), nullptr, g);
}

PageImage PageImage::Synthetic(std::shared_ptr<SynthSource> source) {
    // The geometry has to be read before source is moved from.
    const PageGeometry g = source->Geometry();
    return PageImage(0, nullptr, std::move(source), g);
}

PageImage PageImage::Combined(const PageImage& normal) {
    PageImage p(0, nullptr, nullptr, normal.Geometry());
    // The page keeps its own copy of the normal page, so the two do not share a line cache.
    p.normal_ = std::make_shared<const PageImage>(normal);
    return p;
}

// Size and Fill go by the encoded bytes, while Geometry still describes the lines.
PageImage PageImage::Encoded(std::shared_ptr<const Bytes> bytes, const PageImage& lines) {
    PageImage p(0, nullptr, nullptr, lines.Geometry());
    p.normal_ = std::make_shared<const PageImage>(lines);
    p.encoded_ = std::move(bytes);
    return p;
}

std::string PageImage::Truth() const {
    // Wrapped pages pass the question on to the page they were made from.
    if (normal_) return normal_->Truth();
    return synth_ ? synth_->Truth() : std::string();
}

void PageImage::RenderLine(uint32_t y) const {
    // Every depth but 1 bit writes each byte of the line.
    line_.resize(static_cast<size_t>(geometry_.LineBytes()));
    // RenderWith only sets bits at this depth, so dark pixels of the line made before would
    // otherwise remain.
    if (geometry_.bitsPerPixel == 1) std::fill(line_.begin(), line_.end(), 0);
    if (normal_) {
        normal_->Fill(y * geometry_.LineBytes(), line_.data(), line_.size());
        for (size_t i = 0; i + 3 <= line_.size(); i += 3) {
            // The samples are copied out first because the pixel is rewritten in place: 200, 100,
            // 50 becomes 0, 124, 55.
            const uint8_t rgb[3] = {line_[i], line_[i + 1], line_[i + 2]};
            line_[i] = 0;
            line_[i + 1] = GrayOf(rgb);
            line_[i + 2] = static_cast<uint8_t>(255 - rgb[0]);
        }
    } else if (file_)
        RenderWith(FileLine(*file_, FileRow(geometry_, y)), geometry_, line_.data(), line_.size(), rgb_);
    else
        RenderWith(GeneratedLine(seed_, y), geometry_, line_.data(), line_.size(), rgb_);
    lineY_ = y;
}

void PageImage::Fill(uint64_t offset, uint8_t* out, size_t size) const {
    if (encoded_) {
        // Compared by subtraction, since offset + size could wrap around and pass.
        if (offset > encoded_->size() || size > encoded_->size() - offset)
            throw std::out_of_range("page range outside the page");
        std::copy_n(encoded_->begin() + static_cast<std::ptrdiff_t>(offset), size, out);
        return;
    }
    const uint64_t lineBytes = geometry_.LineBytes();
    // A zero line length must be caught here, before the divisions below.
    if (lineBytes == 0 || offset > Size() || size > Size() - offset)
        throw std::out_of_range("page range outside the page");
    while (size > 0) {
        const uint32_t y = static_cast<uint32_t>(offset / lineBytes);
        const uint64_t in = offset % lineBytes;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, lineBytes - in));
        if (synth_) {
            std::copy_n(synth_->Row(y) + in, n, out);
        } else {
            // Reading in small blocks from start to end thus renders each line once. The initial
            // UINT32_MAX matches no line, as y stays below the 32-bit line count.
            if (lineY_ != y) RenderLine(y);
            std::copy_n(line_.begin() + static_cast<std::ptrdiff_t>(in), n, out);
        }
        out += n;
        offset += n;
        size -= n;
    }
}

Bytes PageImage::All() const {
    Bytes b(Size());
    Fill(0, b.data(), b.size());
    return b;
}

}  // namespace vscan
