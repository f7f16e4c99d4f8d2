/*
 * Checks the signal routines against answers worked out in the tests themselves: FFTW, a plain
 * loop transform, a block filter built on FFTW, and small cases that can be followed by hand.
 * Input vectors are wrapped in descriptors that only borrow their storage, while outputs start as
 * empty descriptors that the called routine fills. Comparisons with FFTW allow a small tolerance,
 * but the plain loop has to match bit for bit, so its order of arithmetic is part of the
 * expectation. Pool blocks are freed after each test, and block counts check that scratch memory
 * does not outlive a call.
 */
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "core/Memory.h"
#include "framework/gxPools.h"
#include "framework/gxRadixTwo.h"
#include "framework/gxSignal.h"

namespace {

// Owner key given to the buffers the library allocates here, so that gx_CountBlocks can count them
// by key as well as under GX_OWNER_THREAD.
constexpr uint64_t kKey = 0x5161;

class Signals : public ::testing::Test {
  protected:
    // A block still held by a finished test would be counted by the next test's gx_CountBlocks
    // checks, so the pools are emptied in between.
    void TearDown() override { gx_FreeAllPools(); }
};

// The descriptor points into the vector and owns nothing, so the vector has to outlive it and must
// not be resized meanwhile. The size is in bytes and the count in doubles: four values give 32 and
// 4.
GX_SIGNAL SignalOf(std::vector<double>& values) {
    return GX_SIGNAL{{values.data(), int32_t(values.size() * 8), int32_t(values.size()), 0, 0}, 1.0, 0, 0, 5};
}

const double* Doubles(const GX_BUF& b) {
    return static_cast<const double*>(b.cpBuf);
}

// Copies the results out, because tests reuse one buffer for several calls and a pointer into it
// would show the later values.
std::vector<double> Values(const GX_BUF& b) {
    const auto* p = static_cast<const double*>(b.cpBuf);
    return std::vector<double>(p, p + b.iDataNumber);
}

// FFTW's transform of n complex values (interleaved) in the given sign, divided by sqrt(n).
std::vector<double> Reference(const std::vector<double>& in, int n, int sign) {
    std::vector<double> out(2 * size_t(n));
    auto* a = reinterpret_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * n));
    auto* b = reinterpret_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * n));
    // The plan is made before the input is copied in. FFTW_ESTIMATE leaves the arrays alone, but
    // planning with a measuring flag overwrites them, so this order has to stay if the flag
    // changes.
    fftw_plan plan = fftw_plan_dft_1d(n, a, b, sign, FFTW_ESTIMATE);
    for (int i = 0; i < n; ++i) {
        a[i][0] = in[2 * i];
        a[i][1] = in[2 * i + 1];
    }
    fftw_execute(plan);
    for (int i = 0; i < n; ++i) {
        // FFTW does no scaling, so a forward and a backward pass together multiply by n. Dividing
        // by sqrt(n) in each direction makes the pair an identity. For four ones, bin 0 is 4 / 2 =
        // 2.
        out[2 * i] = b[i][0] / std::sqrt(double(n));
        out[2 * i + 1] = b[i][1] / std::sqrt(double(n));
    }
    fftw_destroy_plan(plan);
    fftw_free(a);
    fftw_free(b);
    return out;
}

// Sizes 1 to 1024 are run with real input (kind 1) and interleaved complex input (kind 2), each
// compared with FFTW and then transformed back to the samples. The same two output buffers serve
// every size, so growth and reuse of their storage are exercised too.
TEST_F(Signals, TransformAgainstFftwBothKindsAndDirections) {
    std::mt19937 random(1024);
    std::uniform_real_distribution<double> value(-100, 100);
    GX_BUF out{nullptr, 0, 0, kKey, GX_MODE_POOL};
    GX_BUF back{nullptr, 0, 0, kKey, GX_MODE_HEAP};
    for (int exponent = 0; exponent <= 10; ++exponent) {
        const int n = 1 << exponent;
        for (int kind : {1, 2}) {
            std::vector<double> input(size_t(kind) * n);
            for (double& v : input) v = value(random);
            std::vector<double> complexInput(2 * size_t(n), 0);
            for (int i = 0; i < n; ++i) {
                // Real samples are widened to pairs with a zero imaginary part, so that one
                // reference and one round trip check serve both kinds.
                complexInput[2 * i] = kind == 1 ? input[i] : input[2 * i];
                complexInput[2 * i + 1] = kind == 1 ? 0 : input[2 * i + 1];
            }
            GX_SIGNAL source = SignalOf(input);
            for (int direction : {1, 2}) {
                ASSERT_EQ(
                    gx_FFT(GX_POOL_AO, &source, &out, exponent, direction, kind, nullptr, nullptr, nullptr),
                    0);
                const auto expected =
                    Reference(complexInput, n, direction == 1 ? FFTW_FORWARD : FFTW_BACKWARD);
                const auto got = Values(out);
                ASSERT_EQ(got.size(), expected.size());
                for (size_t i = 0; i < got.size(); ++i) {
                    ASSERT_NEAR(got[i], expected[i], 1e-9)
                        << n << " kind " << kind << " direction " << direction;
                }
                // And back again.
                GX_SIGNAL spectrum{out, 1.0, 0, 0, 5};
                // 3 - direction swaps 1 and 2, which gives the inverse. The kind is 2 even after
                // real input, because a spectrum is complex. The source descriptor is a copy of
                // out that shares its storage, so out must not be refilled before this call.
                ASSERT_EQ(gx_FFT(GX_POOL_AO, &spectrum, &back, exponent, 3 - direction, 2, nullptr, nullptr,
                                 nullptr),
                          0);
                const auto again = Values(back);
                for (size_t i = 0; i < again.size(); ++i) ASSERT_NEAR(again[i], complexInput[i], 1e-9) << n;
            }
        }
    }
    // The storage of back is on the heap and does not enter this pool's count. The one block left
    // belongs to out, however many sizes went through it.
    EXPECT_EQ(gx_CountBlocks(GX_POOL_AO, GX_OWNER_THREAD), 1)
        << "only the output; the scratch tables are gone";
    FreeMemory(back.cpBuf);
}

// The transform as a textbook loop: tables by a summed angle, butterflies by decimation in frequency, the
// bit-reversed order scaled by 1/sqrt(N). gx_FFT must give its bits exactly, tables included.
void TextbookTransform(const double* in, double* out, int exponent, int direction, int kind, double* cosines,
                       double* sines, double* work) {
    const uint32_t n = 1u << exponent;
    for (uint32_t k = 0; k < n; ++k) {
        work[2 * k] = kind == 1 ? in[k] : in[2 * k];
        work[2 * k + 1] = kind == 1 ? 0 : in[2 * k + 1];
    }
    // The angle is summed step by step instead of being computed as k * 2 * pi / n. Rounding
    // errors pile up along the table and gx_FFT has to show the same ones, so a more exact formula
    // here would break the bit comparison.
    double angle = 0;
    for (uint32_t k = 0; k < n; ++k) {
        cosines[k] = std::cos(angle);
        sines[k] = direction == 1 ? -std::sin(angle) : std::sin(angle);
        angle += 2 * M_PI / n;
    }
    for (int s = 0; s < exponent; ++s) {
        // Stage s works on groups of 2 * half complex values and walks the tables in steps of 1 <<
        // s. For n = 8 the halves are 4, 2 and 1, using table entries 0 1 2 3, then 0 2, then 0.
        const uint32_t half = n >> (s + 1);
        for (uint32_t b = 0; b < n; b += 2 * half) {
            for (uint32_t k = 0; k < half; ++k) {
                double* a = &work[2 * (b + k)];
                double* c = &work[2 * (b + k + half)];
                // The difference is taken before a is overwritten with the sum; the other way
                // round, the sum would leak into c.
                const double dr = a[0] - c[0], di = a[1] - c[1];
                a[0] += c[0];
                a[1] += c[1];
                const double wr = cosines[k << s], wi = sines[k << s];
                c[0] = dr * wr - di * wi;
                c[1] = dr * wi + di * wr;
            }
        }
    }
    // Multiplying by the rounded reciprocal can differ in the last bit from dividing by sqrt(n),
    // so this form is fixed by the bit comparison as well.
    const double norm = 1 / std::sqrt(double(n));
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t j = 0;
        // Reverses the lowest exponent bits of i, since the stages above leave the results in that
        // order. With exponent 3, i = 3 (binary 011) reads from j = 6 (110). With exponent 0 the
        // loop does not run and j stays 0.
        for (int b = 0; b < exponent; ++b) j |= ((i >> b) & 1u) << (exponent - 1 - b);
        out[2 * i] = work[2 * j] * norm;
        out[2 * i + 1] = work[2 * j + 1] * norm;
    }
}

// Compares memory rather than values, so 0.0 and -0.0 count as different here although == calls
// them equal.
bool SameBits(const double* a, const double* b, size_t count) {
    return std::memcmp(a, b, count * sizeof(double)) == 0;
}

// Exponents 0 to 14 (past the kept plans), both kinds and directions, random samples with signed zeros and
// a pulse; the given tables and work buffer, and a second call on the same buffers.
void ExpectTextbookBits(int first, int last, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-1000, 1000);
    // Both ends of the exponent range are included. A failing ASSERT leaves only this function, so
    // the calling test still goes on to its next step.
    for (int exponent = first; exponent <= last; ++exponent) {
        const size_t n = size_t{1} << exponent;
        for (int kind : {1, 2}) {
            for (int pattern = 0; pattern < 2; ++pattern) {
                std::vector<double> input(size_t(kind) * n);
                // Pattern 0 puts -0.0 at indexes 3, 10, 17 and so on, with random values between
                // them. Pattern 1 is 1 at index 0 and zero elsewhere.
                for (size_t i = 0; i < input.size(); ++i)
                    input[i] = pattern == 0 ? (i % 7 == 3 ? -0.0 : value(random)) : double(i == 0);
                std::vector<double> cos(n), sin(n), work(2 * n), expected(2 * n);
                GX_SIGNAL source = SignalOf(input);
                for (int direction : {1, 2}) {
                    // The reference is run once per direction because the sign of the sine table
                    // depends on it. The tables it leaves in cos and sin are then the expected
                    // contents of c and s.
                    TextbookTransform(input.data(), expected.data(), exponent, direction, kind, cos.data(),
                                      sin.data(), work.data());
                    GX_BUF out{nullptr, 0, 0, kKey, GX_MODE_HEAP}, c{nullptr, 0, 0, kKey, GX_MODE_HEAP},
                        s{nullptr, 0, 0, kKey, GX_MODE_HEAP}, w{nullptr, 0, 0, kKey, GX_MODE_HEAP};
                    // On the second call c, s and w still hold what the first one wrote, and the
                    // result must not depend on those leftovers.
                    for (int call = 0; call < 2; ++call) {
                        ASSERT_EQ(gx_FFT(GX_POOL_AO, &source, &out, exponent, direction, kind, &c, &s, &w),
                                  0);
                        EXPECT_TRUE(SameBits(Doubles(out), expected.data(), 2 * n))
                            << "N " << n << " kind " << kind << " direction " << direction << " call "
                            << call;
                        EXPECT_TRUE(SameBits(Doubles(c), cos.data(), n)) << "cosines, N " << n;
                        EXPECT_TRUE(SameBits(Doubles(s), sin.data(), n)) << "sines, N " << n;
                    }
                    for (GX_BUF* b : {&out, &c, &s, &w}) FreeMemory(b->cpBuf);
                }
            }
        }
    }
}

// Both paths: AVX2 where the processor has it, and SSE2.
TEST_F(Signals, TransformBitEqualToTextbookLoop) {
    for (bool wide : {true, false}) {
        gx::RadixTwoAllowWide(wide);
        ExpectTextbookBits(0, 14, 77);
    }
    // The switch keeps its setting after the test, so it is turned back on here; otherwise later
    // tests would stay on the narrow path.
    gx::RadixTwoAllowWide(true);
}

// Four threads making the kept plans at once each get the textbook's bits.
TEST_F(Signals, TransformPlansMadeByThreadsAtOnce) {
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while the threads are already running. It
    // gives them seeds 100 to 103, and so different samples for the same sizes.
    for (uint32_t t = 0; t < 4; ++t) threads.emplace_back([t] { ExpectTextbookBits(0, 13, 100 + t); });
    // Each thread has to be joined before the vector is destroyed, since destroying a joinable
    // std::thread ends the program.
    for (std::thread& thread : threads) thread.join();
}

TEST_F(Signals, TransformCasesAndArguments) {
    std::vector<double> ones{1, 1, 1, 1}, pulse{1, 0, 0, 0};
    GX_BUF out{nullptr, 0, 0, kKey, GX_MODE_POOL};
    GX_BUF c{nullptr, 0, 0, kKey, GX_MODE_POOL}, s{nullptr, 0, 0, kKey, GX_MODE_POOL},
        w{nullptr, 0, 0, kKey, 2};
    GX_SIGNAL a = SignalOf(ones), b = SignalOf(pulse);
    // Four ones add up to 4 in bin 0, and 4 / sqrt(4) = 2. The pulse further down spreads 1 /
    // sqrt(4) = 0.5 over the four bins. Vector equality takes -0.0 for 0, so the signs of zeros do
    // not matter in these two checks.
    ASSERT_EQ(gx_FFT(GX_POOL_AO, &a, &out, 2, 1, 1, &c, &s, &w), 0);
    EXPECT_EQ(Values(out), (std::vector<double>{2, 0, 0, 0, 0, 0, 0, 0}));
    // Exponent 2 means N = 4: each table holds N doubles, and the work buffer holds N complex
    // values, which is 8 doubles.
    EXPECT_EQ(c.iDataNumber, 4);
    EXPECT_EQ(s.iDataNumber, 4);
    EXPECT_EQ(w.iDataNumber, 8);
    ASSERT_EQ(gx_FFT(GX_POOL_AO, &b, &out, 2, 1, 1, &c, &s, &w), 0);
    EXPECT_EQ(Values(out), (std::vector<double>{0.5, 0, 0.5, 0, 0.5, 0, 0.5, 0}));
    // One argument is spoilt at a time: the exponent, the direction, the kind, the output. In the
    // last case the arguments are in range but the signal has 4 samples where exponent 3 needs 8,
    // and that has a status of its own.
    EXPECT_EQ(gx_FFT(GX_POOL_AO, &a, &out, -1, 1, 1, nullptr, nullptr, nullptr), GX_ERR_ARGUMENT);
    EXPECT_EQ(gx_FFT(GX_POOL_AO, &a, &out, 2, 3, 1, nullptr, nullptr, nullptr), GX_ERR_ARGUMENT);
    EXPECT_EQ(gx_FFT(GX_POOL_AO, &a, &out, 2, 1, 3, nullptr, nullptr, nullptr), GX_ERR_ARGUMENT);
    EXPECT_EQ(gx_FFT(GX_POOL_AO, &a, nullptr, 2, 1, 1, nullptr, nullptr, nullptr), GX_ERR_ARGUMENT);
    EXPECT_EQ(gx_FFT(GX_POOL_AO, &a, &out, 3, 1, 1, nullptr, nullptr, nullptr), GX_ERR_UNSUITABLE)
        << "4 of 8";
    FreeMemory(w.cpBuf);

    // The plain-array transform and the direct one (direction 1 turning by +2pi/N and dividing by N,
    // direction 2 turning by -2pi/N) agree with the fast one.
    const std::vector<double> x{3, -1, 4, 1, -5, 9, 2, -6};
    double* fast[2] = {nullptr, nullptr};
    double* direct[2] = {nullptr, nullptr};
    for (int direction : {1, 2}) {
        // The size is passed differently to the two routines: gx_FFTArrays takes the exponent 3,
        // gx_DFT the count 8. The slots start as null and receive the result arrays.
        ASSERT_EQ(gx_FFTArrays(GX_POOL_AO, x.data(), &fast[direction - 1], 3, direction, 1, nullptr, nullptr,
                               nullptr, kKey),
                  0);
        ASSERT_EQ(gx_DFT(GX_POOL_AO, x.data(), &direct[direction - 1], 8, direction, 1, kKey), 0);
    }
    // The two routines number their directions the opposite way, hence the crossed indexes. Direct
    // direction 2 is an unscaled sum, so dividing by sqrt(8) gives the fast result. Direct
    // direction 1 was already divided by 8, and multiplying by sqrt(8) leaves the factor 1 /
    // sqrt(8) of the fast one. The 16 doubles are 8 complex bins.
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(direct[1][i] / std::sqrt(8.0), fast[0][i], 1e-9) << i;
        EXPECT_NEAR(direct[0][i] * std::sqrt(8.0), fast[1][i], 1e-9) << i;
    }
}

// The block filter computed with FFTW: each block's spectrum outside the kept bins cleared; the results
// before truncation.
std::vector<double> ReferenceFilter(const std::vector<int32_t>& original, int n, int kept) {
    // e bins are cleared at the low end and the remaining n - kept - e at the high end. For n = 64
    // and kept = 62, e = 3 / 2 = 1, so bins 1 to 62 stay while 0 and 63 go. An odd number to clear
    // takes one more from the low end: n = 8 and kept = 5 give e = 2 and keep bins 2 to 6.
    const int64_t length = int64_t(original.size()), e = (n - kept + 1) / 2;
    auto* a = reinterpret_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * n));
    fftw_plan forward = fftw_plan_dft_1d(n, a, a, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_plan inverse = fftw_plan_dft_1d(n, a, a, FFTW_BACKWARD, FFTW_ESTIMATE);
    std::vector<double> values(original.begin(), original.end());
    // Filters the n samples starting at from, but stores only count results, beginning skip places
    // into the block. It reads original and writes values, so overlapping blocks all see
    // unfiltered samples and the order of the calls makes no difference.
    auto filter = [&](int64_t from, int64_t skip, int64_t count) {
        for (int64_t i = 0; i < n; ++i) {
            // The zeros are needed only when the signal is shorter than one block; otherwise each
            // block lies wholly inside it.
            a[i][0] = from + i < length ? original[from + i] : 0;
            a[i][1] = 0;
        }
        fftw_execute(forward);
        for (int64_t k = 0; k < n; ++k) {
            if (k < e || k >= kept + e) a[k][0] = a[k][1] = 0;
        }
        fftw_execute(inverse);
        // Only the real part is stored. If the kept bins are not symmetric, as with 62 of 64 where
        // bin 1 stays and its mirror 63 goes, the inverse is complex and its imaginary part is
        // dropped. Dividing by n undoes the gain of FFTW's two unscaled passes.
        for (int64_t i = skip; i < skip + count; ++i) values[from + i] = a[i][0] / n;
    };
    if (length < n) {
        filter(0, 0, length);
    } else if (length % n) {
        // A ragged tail is filtered in a full block that ends at the last sample. For length 100
        // and n = 64 the block starts at 36, skips 28 results and stores 36, at positions 64 to
        // 99. The loop below covers 0 to 63.
        filter(length - n, n - length % n, length % n);
    }
    for (int64_t k = 0; k < length / n; ++k) filter(k * n, 0, n);
    fftw_destroy_plan(forward);
    fftw_destroy_plan(inverse);
    fftw_free(a);
    return values;
}

// Random signals of 1 to 300 samples take the five shapes in turn, twelve rounds each.
// gx_BlockFilter works in place on the integers, so the reference and a copy for the plain-array
// twin are made before it is called.
TEST_F(Signals, BlockFilterAgainstFftw) {
    std::mt19937 random(62);
    const std::pair<int, int> shapes[] = {{6, 62}, {6, 40}, {3, 5}, {0, 1}, {4, 16}};
    for (int round = 0; round < 60; ++round) {
        const auto [exponent, kept] = shapes[round % 5];
        std::vector<int32_t> values(1 + random() % 300);
        for (int32_t& v : values) v = int32_t(random() % 2000) - 300;
        const auto expected = ReferenceFilter(values, 1 << exponent, kept);
        const std::vector<int32_t> original = values;
        GX_BUF signal{values.data(), int32_t(values.size() * 4), int32_t(values.size()), 0, 0};
        GX_BUF block{nullptr, 0, 0, kKey, GX_MODE_POOL};
        ASSERT_EQ(
            gx_BlockFilter(GX_POOL_FLR, &signal, exponent, kept, &block, nullptr, nullptr, nullptr, nullptr),
            0);
        for (size_t i = 0; i < values.size(); ++i) {
            // Truncation of a value a rounding error away from a whole number may fall on either side.
            const double d = expected[i];
            // Conversion to int32_t cuts towards zero: 2.7 becomes 2 and -2.7 becomes -2. Close to
            // a whole number a tiny error changes the outcome, 5.0000000001 giving 5 but
            // 4.9999999999 giving 4, so a difference of 1 is accepted there.
            if (std::fabs(d - std::round(d)) > 1e-6) {
                ASSERT_EQ(values[i], int32_t(d)) << i << " of " << values.size() << ", exponent " << exponent;
            } else {
                ASSERT_LE(std::fabs(values[i] - std::round(d)), 1) << i;
            }
        }
        // The plain-array twin on the same input, with scratch and caller arrays.
        std::vector<int32_t> twin(original);
        std::vector<double> spectrumArray(2 << exponent);
        double* spectrumSlot = spectrumArray.data();
        int32_t spectrumCapacity = int32_t(spectrumArray.size() * 8);
        double* none[4] = {nullptr, nullptr, nullptr, nullptr};
        int32_t zero[4] = {0, 0, 0, 0};
        // The last member is the mode of each slot. The second slot offers the caller's own array
        // (mode 2) with its capacity in bytes. The third (mode 1) comes back holding a pool block
        // that the test has to free. The others (mode 8) start empty and leave no block behind, as
        // the counts below confirm.
        const GX_DOUBLEARRAY arrays[5] = {{&none[0], &zero[0], 8},
                                          {&spectrumSlot, &spectrumCapacity, 2},
                                          {&none[1], &zero[1], 1},
                                          {&none[2], &zero[2], 8},
                                          {&none[3], &zero[3], 8}};
        if (exponent > 0) {
            ASSERT_EQ(gx_BlockFilterArrays(GX_POOL_FLR, twin.data(), int32_t(twin.size()), exponent, kept,
                                           arrays, kKey),
                      0);
            // No tolerance is given here: the twins must agree even where the comparison with FFTW
            // leaves a choice.
            EXPECT_EQ(twin, values);
            gx_FreeBlock(GX_POOL_FLR, none[1]);
        }
        // The block under kKey is counted under GX_OWNER_THREAD too, so 1 in both counts means
        // that nothing else is left. It is freed in each round because the next round starts from
        // an empty descriptor.
        EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, kKey), 1) << "the given block buffer stays";
        EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, GX_OWNER_THREAD), 1) << "the scratch buffers are gone";
        gx_FreeBlock(GX_POOL_FLR, block.cpBuf);
    }

    std::vector<int32_t> constant(64, 500), shortSignal{5, 9, 2, 7, 1, 3, 8, 6, 4, 0};
    GX_BUF c{constant.data(), 256, 64, 0, 0};
    // A constant has nothing outside bin 0, and keeping 62 of 64 bins clears that one, so 500
    // becomes 0 everywhere.
    ASSERT_EQ(gx_BlockFilter(GX_POOL_FLR, &c, 6, 62, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    for (int32_t v : constant) ASSERT_EQ(v, 0);
    // The reference has to come first, since the filter overwrites shortSignal. The ten samples
    // are padded with 54 zeros to fill a block of 64, and only ten results are written back.
    const auto reference = ReferenceFilter(shortSignal, 64, 62);
    std::vector<int32_t> padded;
    for (double d : reference) padded.push_back(int32_t(d));
    GX_BUF s{shortSignal.data(), 40, 10, 0, 0};
    ASSERT_EQ(gx_BlockFilter(GX_POOL_FLR, &s, 6, 62, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(shortSignal, padded);
    // The cause decides the status: a block buffer of mode 4 without storage and an empty signal
    // are unsuitable, while a negative number of kept bins is a bad argument.
    GX_BUF odd{nullptr, 0, 0, kKey, 4};
    EXPECT_EQ(gx_BlockFilter(GX_POOL_FLR, &s, 6, 62, &odd, nullptr, nullptr, nullptr, nullptr),
              GX_ERR_UNSUITABLE);
    EXPECT_EQ(gx_BlockFilter(GX_POOL_FLR, &s, 6, -1, nullptr, nullptr, nullptr, nullptr, nullptr),
              GX_ERR_ARGUMENT);
    GX_BUF empty{nullptr, 0, 0, 0, 0};
    EXPECT_EQ(gx_BlockFilter(GX_POOL_FLR, &empty, 6, 62, nullptr, nullptr, nullptr, nullptr, nullptr),
              GX_ERR_UNSUITABLE);
}

// The last argument of gx_ResampleSignal picks the scaling: 4 brings the largest value to upper, 2
// maps the value range onto lower to upper, 1 converts by the two scales, and 8 multiplies by the
// number of bins. After success with 4 or 2 the destination's state holds that number.
TEST_F(Signals, Resampling) {
    std::vector<double> four{1, 2, 3, 4};
    GX_SIGNAL source = SignalOf(four);
    GX_SIGNAL bins{{nullptr, 0, 8, kKey, GX_MODE_POOL}, 1.0, 0.0, 8.0, 5};
    // Eight bins over four samples step by half a sample: 1, 1.5, 2, 2.5, 3, 3.5, 4 and then 2.5,
    // halfway from 4 back to the first value 1. Bringing the largest value, 4, to the upper limit
    // 8 doubles them all.
    ASSERT_EQ(gx_ResampleSignal(GX_POOL_AO, &bins, &source, 4), 0);
    EXPECT_EQ(Values(bins.data), (std::vector<double>{2, 3, 4, 5, 6, 7, 8, 5}));
    EXPECT_EQ(bins.state, 4);
    EXPECT_EQ(gx_ResampleSignal(GX_POOL_AO, &bins, &source, 4), GX_ERR_UNSUITABLE) << "state 4 lacks bit 0";
    // The earlier success left state 4 behind, so it is set back to 5 by hand; the bad scaling
    // argument is then the only reason to refuse.
    bins.state = 5;
    EXPECT_EQ(gx_ResampleSignal(GX_POOL_AO, &bins, &source, 0), GX_ERR_ARGUMENT);
    EXPECT_EQ(gx_ResampleSignal(GX_POOL_AO, &bins, &source, 6), GX_ERR_ARGUMENT);

    // Range scaling, and a constant signal: every bin lower, -12, the state kept.
    bins.lower = -1;
    bins.upper = 1;
    ASSERT_EQ(gx_ResampleSignal(GX_POOL_AO, &bins, &source, 2), 0);
    // The smallest sample, 1, falls on bin 0 and maps to lower; the largest, 4, falls on bin 6 and
    // maps to upper.
    EXPECT_EQ(Values(bins.data).front(), -1);
    EXPECT_EQ(Values(bins.data)[6], 1);
    EXPECT_EQ(bins.state, 2);
    bins.state = 5;
    std::vector<double> flat{3, 3, 3};
    GX_SIGNAL constant = SignalOf(flat);
    EXPECT_EQ(gx_ResampleSignal(GX_POOL_AO, &bins, &constant, 2), GX_ERR_CONSTANT);
    EXPECT_EQ(Values(bins.data), std::vector<double>(8, -1.0));
    EXPECT_EQ(bins.state, 5);
    std::vector<double> zeros{0, 0};
    GX_SIGNAL zero = SignalOf(zeros);
    // There is no largest value to scale by, so the call fails, yet the interpolated zeros have
    // already replaced the -1 values of the previous case.
    EXPECT_EQ(gx_ResampleSignal(GX_POOL_AO, &bins, &zero, 4), GX_ERR_CONSTANT);
    EXPECT_EQ(Values(bins.data), std::vector<double>(8, 0.0)) << "largest value 0 leaves the bins";

    // Unit conversion: N times the value times destination scale over (N times source scale).
    GX_SIGNAL same{{nullptr, 0, 4, kKey, GX_MODE_HEAP}, 3.0, 0, 0, 5};
    source.scale = 2.0;
    // Both sides have 4 bins, so nothing is interpolated: 1 * 3.0 / 2.0 = 1.5, and so on up to 4
    // giving 6.
    ASSERT_EQ(gx_ResampleSignal(GX_POOL_AO, &same, &source, 1), 0);
    EXPECT_EQ(Values(same.data), (std::vector<double>{1.5, 3, 4.5, 6}));
    FreeMemory(same.data.cpBuf);

    // The integer and plain-array twins.
    std::vector<int32_t> ints{1, 2, 3, 4};
    GX_ISIGNAL isource{{ints.data(), 16, 4, 0, 0}, 1, 0, 0, 5};
    GX_ISIGNAL ibins{{nullptr, 0, 8, kKey, GX_MODE_POOL}, 1, 0, 8, 5};
    // Integers must give the same bins as doubles. Bin 1 is 1.5 * 2 = 3; cutting 1.5 down to 1
    // before scaling would give 2.
    ASSERT_EQ(gx_ResampleISignal(GX_POOL_AO, &ibins, &isource, 4), 0);
    const auto* iv = static_cast<const int32_t*>(ibins.data.cpBuf);
    EXPECT_EQ(std::vector<int32_t>(iv, iv + 8), (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8, 5}));
    EXPECT_EQ(ibins.state, 4);
    ibins.state = 5;
    ibins.lower = 10;
    ibins.upper = 20;
    ASSERT_EQ(gx_ResampleISignal(GX_POOL_AO, &ibins, &isource, 2), 0);
    // iv was taken before the second call, so reading through it relies on the storage staying in
    // place while the number of bins is still 8.
    EXPECT_EQ(iv[0], 10);
    EXPECT_EQ(iv[6], 20);
    double plain[8];
    ASSERT_EQ(gx_ResampleArray(plain, 8, 8, four.data(), 4), 0);
    EXPECT_EQ(std::vector<double>(plain, plain + 8), (std::vector<double>{2, 3, 4, 5, 6, 7, 8, 5}));
    EXPECT_EQ(gx_ResampleArray(plain, 0, 8, four.data(), 4), GX_ERR_ARGUMENT);

    // Shrinking and stretching on random signals: N times the linear interpolation at i * M / N, the
    // last stretched bins closing the signal towards its first value.
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        std::vector<double> s(1 + random() % 40);
        for (double& v : s) v = double(random() % 1000) / 10;
        const int64_t m = int64_t(s.size()), n = 1 + int64_t(random() % 40);
        GX_SIGNAL from = SignalOf(s);
        GX_SIGNAL to{{nullptr, 0, int32_t(n), kKey, GX_MODE_POOL}, 1.0, 0, 0, 5};
        ASSERT_EQ(gx_ResampleSignal(GX_POOL_AO, &to, &from, 8), 0);
        const auto got = Values(to.data);
        for (int64_t i = 0; i < n; ++i) {
            // Bin i lies at i * m / n in the source. For m = 4 and n = 8, bin 7 is at 3.5, so e =
            // 3 and f = 0.5 mix s[3] with s[0]. A signal of one sample wraps to itself. Shrinking
            // reads the same line at wider steps and does not average.
            const double position = double(i) * m / n;
            const int64_t e = int64_t(position);
            const double f = position - e;
            const double next = e + 1 < m ? s[e + 1] : s[0];
            ASSERT_NEAR(got[i], n * ((1 - f) * s[e] + f * next), 1e-6) << m << " -> " << n << " bin " << i;
        }
    }
}

TEST_F(Signals, DescriptorsAndPointMeasures) {
    std::vector<double> spectrum{2, 0, 3, 4, 0, -1};
    GX_BUF source{spectrum.data(), 48, 6, 0, 0};
    GX_BUF out{nullptr, 0, 0, kKey, GX_MODE_POOL};
    // The three complex values have magnitudes 2, 5 and 1, and bringing the first to 10000
    // multiplies each by 5000. If the first is 0 there is no such factor, and the call fails after
    // the magnitudes have been stored.
    ASSERT_EQ(gx_FourierDescriptor(GX_POOL_AO, &source, &out, 10000), 0);
    EXPECT_EQ(Values(out), (std::vector<double>{10000, 25000, 5000}));
    spectrum[0] = 0;
    EXPECT_EQ(gx_FourierDescriptor(GX_POOL_AO, &source, &out, 10000), GX_ERR_ZERO_COEFFICIENT);
    EXPECT_EQ(Values(out), (std::vector<double>{0, 5, 1})) << "the plain magnitudes stay";

    const GX_POINT points[] = {{0, 0}, {4, 0}, {4, 3}, {0, 3}};
    // The 128 is the factor for the integer form of the centre: y = 1.5 gives scaledY = 192.
    GX_CENTROID centroid{0, 128, 0, 0, 0, 0};
    ASSERT_EQ(gx_GetCentroid(points, 4, &centroid), 0);
    EXPECT_EQ(centroid.valid, 1u);
    EXPECT_DOUBLE_EQ(centroid.x, 2);
    EXPECT_DOUBLE_EQ(centroid.y, 1.5);
    EXPECT_EQ(centroid.scaledY, 192);
    // The refusal also clears valid, which the successful call had set to 1.
    EXPECT_EQ(gx_GetCentroid(points, 0, &centroid), GX_ERR_ARGUMENT);
    EXPECT_EQ(centroid.valid, 0u);

    GX_SIGNAL distances{{nullptr, 0, 0, kKey, GX_MODE_POOL}, 1.0, 0, 0, 5};
    // Each corner is 2 across and 1.5 up or down from the centre, and sqrt(4 + 2.25) = 2.5. The
    // signal's scale multiplies the distances, so a scale of 2.0 gives 5.
    ASSERT_EQ(gx_GetCentroidDistances(GX_POOL_AO, points, 4, &centroid, &distances), 0);
    EXPECT_EQ(Values(distances.data), std::vector<double>(4, 2.5));
    distances.scale = 2.0;
    ASSERT_EQ(gx_GetCentroidDistances(GX_POOL_AO, points, 4, &centroid, &distances), 0);
    EXPECT_EQ(Values(distances.data), std::vector<double>(4, 5.0));
    EXPECT_EQ(gx_GetCentroidDistances(GX_POOL_AO, points, 0, &centroid, &distances), GX_ERR_NOT_FOUND);
    // Eight distances need more room than four. The count can stay the same only if the old block
    // is given up when the new one is taken.
    const int before = gx_CountBlocks(GX_POOL_AO, kKey);
    const GX_POINT many[8] = {{0, 0}, {2, 0}, {0, 2}, {2, 2}, {1, 0}, {0, 1}, {2, 1}, {1, 2}};
    ASSERT_EQ(gx_GetCentroidDistances(GX_POOL_AO, many, 8, &centroid, &distances), 0);
    EXPECT_EQ(gx_CountBlocks(GX_POOL_AO, kKey), before) << "the old storage is released at once";

    GX_ISIGNAL ints{{nullptr, 0, 0, kKey, GX_MODE_POOL}, 10, 0, 0, 5};
    GX_CENTROID fresh{0, 0, 0, 0, 0, 0};
    // The centre passed in is not valid and reads (0, 0), so it has to be worked out from the
    // points. Point (4, 3) is then 2.5 away, and times 10 that is 25; measured from the origin it
    // would be 50.
    ASSERT_EQ(gx_GetCentroidDistancesInt(GX_POOL_AO, points, 4, &fresh, &ints), 0);
    EXPECT_EQ(static_cast<int32_t*>(ints.data.cpBuf)[2], 25);

    double* rotated = nullptr;
    const GX_POINT unit[] = {{1, 0}, {0, 2}};
    // Results come back as x, y pairs: a quarter turn takes (1, 0) to (0, 1) and (0, 2) to (-2,
    // 0). The tolerance is needed because the cosine of 90 degrees is not exactly 0 in doubles.
    ASSERT_EQ(gx_RotatePoints(GX_POOL_AO, unit, 2, &rotated, kKey, 90), 0);
    EXPECT_NEAR(rotated[0], 0, 1e-12);
    EXPECT_NEAR(rotated[1], 1, 1e-12);
    EXPECT_NEAR(rotated[2], -2, 1e-12);
    EXPECT_NEAR(rotated[3], 0, 1e-12);
    EXPECT_EQ(gx_RotatePoints(GX_POOL_AO, unit, 0, &rotated, kKey, 90), GX_ERR_NOT_FOUND);

    double moments[4];
    // The moments are sums about the centre, not means: four times 2 * 2 is 16 in x, four times
    // 1.5 * 1.5 is 9 in y, and the mixed products 3, -3, 3, -3 cancel.
    ASSERT_EQ(gx_GetSecondMoments(points, 4, nullptr, moments), 0);
    EXPECT_DOUBLE_EQ(moments[0], 16);
    EXPECT_DOUBLE_EQ(moments[1], 0);
    EXPECT_DOUBLE_EQ(moments[3], 9);
    // The nodes are declared from last to first so that each can point to one that already exists.
    GX_NODE third{4, 3, nullptr}, second{4, 0, &third}, first{0, 0, &second};
    GX_CENTROID listCentre{0, 1, 0, 0, 0, 0};
    EXPECT_EQ(gx_GetListCentroid(&first, &listCentre), 3);
    EXPECT_NEAR(listCentre.x, 8.0 / 3, 1e-12);
    GX_NODE d4{0, 3, nullptr}, d3{4, 3, &d4}, d2{4, 0, &d3}, d1{0, 0, &d2};
    double listCentreXY[2] = {0, -1.0};
    int32_t listCount = 0;
    double* listDistances = nullptr;
    // The -1.0 goes in as a mark that the centre is not known; the call replaces it with 1.5 and
    // counts the four nodes itself.
    ASSERT_EQ(gx_GetListDistances(GX_POOL_AO, &d1, listCentreXY, &listCount, &listDistances, kKey), 0);
    EXPECT_EQ(listCount, 4);
    EXPECT_DOUBLE_EQ(listCentreXY[1], 1.5);
    EXPECT_DOUBLE_EQ(listDistances[2], 2.5);
    listCount = 0;
    listCentreXY[1] = 0;
    // With no negative coordinate in the centre the nodes are not counted, so a count of 0 yields
    // no distances. The status is still 0, and only the null pointer tells the caller.
    ASSERT_EQ(gx_GetListDistances(GX_POOL_AO, &d1, listCentreXY, &listCount, &listDistances, kKey), 0);
    EXPECT_EQ(listDistances, nullptr);
    double centre[2] = {-1.0, 0};
    double* fromCentre = nullptr;
    // Here the negative mark is in x instead of y, and the centre is worked out just the same.
    ASSERT_EQ(gx_GetPointDistances(GX_POOL_AO, points, 4, centre, &fromCentre, kKey), 0);
    EXPECT_DOUBLE_EQ(centre[0], 2);
    EXPECT_DOUBLE_EQ(fromCentre[3], 2.5);
}

}  // namespace
