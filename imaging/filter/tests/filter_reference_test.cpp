// The convolution against OpenCV's filter2D (edge replicated, our taps over 4096) and the YCbCr conversion
// against Pillow, on random planes and pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "PythonReference.h"
#include "filter/FFilter.h"

namespace {

// Two kernel types at radii 1 to 7 make 14 cases. They are packed into one buffer so Python runs
// once, and its answer is split up again in the same order.
TEST(FilterReference, ConvolutionWithinOneLevelOfOpenCV) {
    std::mt19937 rng(112);
    struct Case {
        int32_t w, h, k, step, channel;
        std::vector<int32_t> taps;
        Bytes image;  // w × h pixels of `step` bytes
    };
    std::vector<Case> cases;
    Bytes in;
    for (int type = 1; type <= 2; ++type) {
        for (int radius = 1; radius <= 7; ++radius) {
            // Braced initialisers are evaluated left to right, so the seed alone fixes the sizes.
            // The kernel side stays 0 here until the kernel has been fetched.
            Case c{1 + int32_t(rng() % 60), 1 + int32_t(rng() % 45), 0, 1 + int32_t(rng() % 4), 0, {}, {}};
            c.channel = int32_t(rng() % uint32_t(c.step));
            // 225 is 15 x 15, the kernel of radius 7. The vector is cut to the real count below
            // because its size is later passed as the number of taps.
            c.taps.resize(225);
            int32_t kw = 0, kh = 0, n = 0;
            ASSERT_EQ(fGetFixedFilter(c.taps.data(), &kw, &kh, &n, type, radius, 12), 1);
            c.k = kw;
            c.taps.resize(size_t(n));
            c.image.resize(size_t(c.w * c.h * c.step));
            // Noise on half the cases, smooth ramps with noise on the others.
            for (size_t i = 0; i < c.image.size(); ++i)
                c.image[i] = radius % 2 ? uint8_t(rng()) : uint8_t((i / size_t(c.step)) % 200 + rng() % 40);
            // A record is width, height, kernel side, the taps, then one byte per pixel. Only the
            // tested channel is sent, so the reference sees a plain gray plane whatever the pixel
            // step is.
            for (int32_t v : {c.w, c.h, c.k}) AppendValue(&in, v);
            for (int32_t t : c.taps) AppendValue(&in, t);
            for (int32_t i = 0; i < c.w * c.h; ++i) in.push_back(c.image[size_t(i * c.step + c.channel)]);
            cases.push_back(c);
        }
    }
    const Bytes want = RunPythonReference(DEBIAN_PYTHON3, FILTER_REFERENCE, "conv", in);
    size_t at = 0, exact = 0, total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.k << " x " << c.k << " on " << c.w << "x" << c.h << " step " << c.step);
        // Three spare bytes per row keep the stride apart from the row length; mixing the two up
        // would shift the image from the second row on.
        const int32_t stride = c.w * c.step + 3;
        Bytes src(size_t(stride * c.h), 0), dst(size_t(stride * c.h), 0xEE);
        for (int32_t y = 0; y < c.h; ++y)
            std::copy_n(c.image.begin() + y * c.w * c.step, c.w * c.step, src.begin() + y * stride);
        ASSERT_EQ(fConvolveAtCenter_8u(src.data() + c.channel, dst.data() + c.channel, c.taps.data(), c.k,
                                       c.k, int32_t(c.taps.size()), 8, c.step, c.w, c.h, stride, stride, 12),
                  1);
        // A short answer from Python fails here instead of being read past its end below.
        ASSERT_LE(at + size_t(c.w * c.h), want.size());
        for (int32_t y = 0; y < c.h; ++y) {
            for (int32_t x = 0; x < c.w; ++x) {
                const int ours = dst[size_t(y * stride + x * c.step + c.channel)];
                const int theirs = want[at + size_t(y * c.w + x)];
                ASSERT_LE(std::abs(ours - theirs), 1) << x << "," << y;
                exact += ours == theirs;
                ++total;
                // The other bytes of the pixel step stay as they were.
                for (int32_t b = 0; b < c.step; ++b)
                    if (b != c.channel) {
                        ASSERT_EQ(dst[size_t(y * stride + x * c.step + b)], 0xEE);
                    }
            }
        }
        at += size_t(c.w * c.h);
    }
    EXPECT_EQ(at, want.size());
    // The tolerance of one level would let a constant bias through. Over all cases together more
    // than 90 % must match exactly: of 1000 pixels, 900 fail and 901 pass.
    EXPECT_GT(exact * 10, total * 9) << "most levels equal";
}

TEST(FilterReference, YCbCrWithinOneOfPillow) {
    std::mt19937 rng(1112);
    const int32_t w = 97, h = 31;
    Bytes rgb(size_t(w * h * 3));
    for (uint8_t& v : rgb) v = uint8_t(rng());
    // The corners of the cube and the grays among the random pixels.
    const uint8_t corners[8][3] = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                   {255, 255, 0}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    for (int i = 0; i < 8; ++i) std::copy_n(corners[i], 3, rgb.begin() + i * 3);
    // Pixels 8 to 39 turn gray by copying their random third byte into the other two.
    for (int i = 8; i < 40; ++i) rgb[size_t(i * 3)] = rgb[size_t(i * 3 + 1)] = rgb[size_t(i * 3 + 2)];
    Bytes in;
    AppendValue(&in, w);
    AppendValue(&in, h);
    in.insert(in.end(), rgb.begin(), rgb.end());
    const Bytes want = RunPythonReference(DEBIAN_PYTHON3, FILTER_REFERENCE, "ycbcr", in);
    ASSERT_EQ(want.size(), rgb.size());
    // Every channel order of the library: the same pixels laid out by the sequence.
    const struct {
        long seq;
        // Byte offsets of red, green and blue within a pixel. Order 5 has its spare byte first,
        // the other four-byte orders have it last.
        int bytes, r, g, b;
    } orders[] = {{1, 3, 0, 1, 2}, {0, 3, 0, 1, 2}, {2, 4, 0, 1, 2},
                  {3, 3, 2, 1, 0}, {4, 4, 2, 1, 0}, {5, 4, 1, 2, 3}};
    for (const auto& o : orders) {
        SCOPED_TRACE(o.seq);
        Bytes src(size_t(w * h * o.bytes), 0x77), dst(src.size(), 0xEE);
        for (int32_t i = 0; i < w * h; ++i) {
            src[size_t(i * o.bytes + o.r)] = rgb[size_t(i * 3)];
            src[size_t(i * o.bytes + o.g)] = rgb[size_t(i * 3 + 1)];
            src[size_t(i * o.bytes + o.b)] = rgb[size_t(i * 3 + 2)];
        }
        ASSERT_EQ(fConvertRGBToYCbCr_8u_C3(src.data(), dst.data(), o.seq, 8, o.bytes, w, h, w * o.bytes,
                                           w * o.bytes, 16),
                  1);
        int worst = 0;
        for (int32_t i = 0; i < w * h; ++i) {
            // The result is Y, Cb, Cr in bytes 0 to 2 for every order, so the offsets of the
            // source are not applied to it.
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst,
                                 std::abs(int(dst[size_t(i * o.bytes + k)]) - int(want[size_t(i * 3 + k)])));
            if (o.bytes == 4) {
                // This holds for order 5 too, where byte 3 of the source carries blue and byte 0
                // is the spare one.
                ASSERT_EQ(dst[size_t(i * o.bytes + 3)], 0xEE) << "no fourth byte";
            }
        }
        EXPECT_LE(worst, 1);
    }
}

}  // namespace
