// The inverse DCT: the SSE2 and AVX2 transforms give the scalar one's samples on every kind of block, flat
// blocks give their level, and the decoder holds dequantised coefficients to the transform's bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "jpeg/JPGCommon.h"
#include "jpeg/JPGIdct.h"
#include "testing/JpegTestSupport.h"

namespace {

constexpr int kStride = 13;          // wider than a block: the bytes beside it must stay as they were
constexpr int32_t kLimit = 1 << 14;  // the decoder holds dequantised coefficients to this bound
constexpr uint8_t kGuard = 0xA5;

using Transform = void (*)(const int32_t*, uint8_t*, int64_t);

std::vector<uint8_t> Samples(Transform transform, const int32_t* coef) {
    std::vector<uint8_t> out(8 * kStride, kGuard);
    transform(coef, out.data(), kStride);
    return out;
}

TEST(InverseDct, FlatBlocksGiveTheirLevelAndLeaveTheBytesBeside) {
    struct Case {
        int32_t dc;
        uint8_t level;
    } const cases[] = {{0, 128},       {320, 138},      {-33, 126},   {31, 128},
                       {-32 * 129, 0}, {32 * 200, 255}, {kLimit, 255}};
    for (const Case& c : cases) {
        int32_t coef[64] = {c.dc};
        const std::vector<uint8_t> out = Samples(jpgInverseDctScalar, coef);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < kStride; ++x)
                ASSERT_EQ(out[y * kStride + x], x < 8 ? c.level : kGuard) << c.dc << " at " << x << "," << y;
        }
    }
}

// Bits of a baseline stream, 1s at the end of the last byte, 0xFF stuffed.
class EntropyBits {
  public:
    void Put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            byte_ = static_cast<uint8_t>(byte_ << 1 | ((value >> i) & 1));
            if (++filled_ == 8) Flush();
        }
    }
    // A coefficient as its 4-bit code (the code of size s is s in both tables below) and value bits.
    void Value(int32_t v) {
        const uint32_t magnitude = static_cast<uint32_t>(v < 0 ? -v : v);
        int size = 0;
        while ((magnitude >> size) != 0) ++size;
        Put(static_cast<uint32_t>(size), 4);
        Put(static_cast<uint32_t>(v < 0 ? v + (1 << size) - 1 : v), size);
    }
    jpegtest::Bytes Finish() {
        while (filled_ != 0) Put(1, 1);
        return bytes_;
    }

  private:
    void Flush() {
        bytes_.push_back(byte_);
        if (byte_ == 0xFF) bytes_.push_back(0);
        byte_ = 0;
        filled_ = 0;
    }
    jpegtest::Bytes bytes_;
    uint8_t byte_ = 0;
    int filled_ = 0;
};

// One 8 x 8 gray block: every quantiser `q`, the DC difference, AC values from zig-zag index 1 on,
// then end of block. DC sizes 0 to 11 and AC symbols 0x00 to 0x0A all have 4-bit codes.
jpegtest::Bytes OneBlockStream(uint8_t q, int32_t dc, const std::vector<int32_t>& ac) {
    jpegtest::Bytes s = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 67, 0x00};
    s.insert(s.end(), 64, q);
    const jpegtest::Bytes frame = {0xFF, 0xC0, 0x00, 11, 8, 0x00, 8, 0x00, 8, 1, 1, 0x11, 0x00};
    s.insert(s.end(), frame.begin(), frame.end());
    for (int table = 0; table < 2; ++table) {
        const int symbols = table == 0 ? 12 : 11;
        const jpegtest::Bytes head = {
            0xFF, 0xC4, 0x00, static_cast<uint8_t>(19 + symbols), static_cast<uint8_t>(table << 4),
            0,    0,    0,    static_cast<uint8_t>(symbols)};
        s.insert(s.end(), head.begin(), head.end());
        s.insert(s.end(), 12, 0);
        for (int v = 0; v < symbols; ++v) s.push_back(static_cast<uint8_t>(v));
    }
    const jpegtest::Bytes scan = {0xFF, 0xDA, 0x00, 8, 1, 1, 0x00, 0, 63, 0};
    s.insert(s.end(), scan.begin(), scan.end());
    EntropyBits bits;
    bits.Value(dc);
    for (int32_t v : ac) bits.Value(v);
    bits.Put(0, 4);  // end of block
    const jpegtest::Bytes data = bits.Finish();
    s.insert(s.end(), data.begin(), data.end());
    s.push_back(0xFF);
    s.push_back(0xD9);
    return s;
}

// Dequantised far beyond the bound (quantiser 255 and the largest values), a coefficient is the
// bound itself, the DC term or any AC term alone; the others stay as they are (0 here).
TEST(InverseDct, DecodedCoefficientsBeyondTheBoundAreHeldToIt) {
    struct Case {
        const char* name;
        int32_t dc;
        std::vector<int32_t> ac;
        int32_t natural[3];  // the dequantised block at natural positions 0, 1 and 8
    } const cases[] = {
        {"DC and AC up", 2047, {1023, 1023}, {kLimit, kLimit, kLimit}},
        {"DC up, AC down", 2047, {-1023}, {kLimit, -kLimit, 0}},
        {"AC alone", 0, {-1023, 1023}, {0, -kLimit, kLimit}},
    };
    for (const Case& c : cases) {
        int result = 0;
        const jpegtest::Image image = jpegtest::DecodeOurs(OneBlockStream(255, c.dc, c.ac), 8, 1, 0, &result);
        ASSERT_EQ(result, 1) << c.name;
        ASSERT_EQ(image.pixels.size(), 64u) << c.name;
        int32_t coef[64] = {};
        coef[0] = c.natural[0];
        coef[1] = c.natural[1];
        coef[8] = c.natural[2];
        std::vector<uint8_t> expected(64);
        jpgInverseDctScalar(coef, expected.data(), 8);
        EXPECT_EQ(std::vector<uint8_t>(image.pixels.begin(), image.pixels.end()), expected) << c.name;
    }
}

#if defined(__SSE2__)
TEST(InverseDct, WideTransformsGiveTheScalarSamples) {
    struct Wide {
        const char* name;
        Transform transform;
        bool present;
    } const wides[] = {
        {"sse2", jpgInverseDctSse2, true},
        {"avx2", jpgInverseDctAvx2, __builtin_cpu_supports("avx2") != 0},
    };
    // Per kind: the positions (natural order) that get random values and their bound.
    struct Kind {
        const char* name;
        int rows, cols;  // the top-left region filled
        int32_t bound;
        bool extreme;  // values only +-bound
    } const kinds[] = {
        {"dense", 8, 8, 2048, false},
        {"low frequencies", 4, 4, 4096, false},
        {"first row", 1, 8, 4096, false},
        {"first column", 8, 1, 4096, false},
        {"at the bound", 8, 8, kLimit, false},
        {"saturating", 8, 8, kLimit, true},
        {"small", 8, 8, 16, false},
    };
    std::mt19937 random(7);
    for (const Kind& kind : kinds) {
        std::uniform_int_distribution<int32_t> value(-kind.bound, kind.bound);
        std::bernoulli_distribution zero(0.3);
        for (int n = 0; n < 2000; ++n) {
            int32_t coef[64] = {};
            for (int y = 0; y < kind.rows; ++y) {
                for (int x = 0; x < kind.cols; ++x) {
                    if (zero(random)) continue;
                    coef[y * 8 + x] =
                        kind.extreme ? (random() & 1 ? kind.bound : -kind.bound) : value(random);
                }
            }
            for (const Wide& w : wides) {
                if (!w.present) continue;
                ASSERT_EQ(Samples(w.transform, coef), Samples(jpgInverseDctScalar, coef))
                    << w.name << " " << kind.name << " block " << n;
            }
        }
    }
}
#endif

// Whole decodes give the same pixels on the AVX2 paths and on the baseline ones: every sampling, 3- and
// 4-byte pixels, the page whole and in bands of 16 lines.
TEST(InverseDct, DecodesAreTheSameOnBothPaths) {
    const struct {
        const char* name;
        int channels, h, v;
    } samplings[] = {
        {"gray", 1, 1, 1}, {"4:2:0", 3, 2, 2}, {"4:2:2", 3, 2, 1}, {"4:4:4", 3, 1, 1}, {"1x2", 3, 1, 2}};
    for (const auto& s : samplings) {
        const jpegtest::Image page = jpegtest::MakePage(131, 75, s.channels, 9);
        const jpegtest::Bytes jpeg = jpegtest::LibjpegEncode(
            page.pixels.data(), 131, 75, s.channels, s.channels == 1 ? JCS_GRAYSCALE : JCS_RGB, 97, s.h, s.v);
        for (const int bits : s.channels == 1 ? std::vector<int>{8} : std::vector<int>{24, 32}) {
            for (const int bands : {0, 16}) {
                int baselineResult = 0, wideResult = 0;
                jpgAllowAvx2(false);
                const jpegtest::Image baseline = jpegtest::DecodeOurs(jpeg, bits, 1, bands, &baselineResult);
                jpgAllowAvx2(true);
                const jpegtest::Image wide = jpegtest::DecodeOurs(jpeg, bits, 1, bands, &wideResult);
                ASSERT_EQ(baselineResult, 1) << s.name;
                ASSERT_EQ(wideResult, 1) << s.name;
                EXPECT_EQ(wide.pixels, baseline.pixels) << s.name << " " << bits << " bits, bands " << bands;
            }
        }
    }
}

}  // namespace
