/*
 * Turns signals and point sets into arrays of doubles or int32 values: Fourier transforms,
 * coefficient magnitudes, block filtering, resampling to another length, and the centres,
 * distances, moments and rotations of points. The struct-based entry points grow GX_BUF storage,
 * while the array variants fill caller slots filed under an owner key. The transform and filter
 * functions that need temporary arrays file them under a key of their own and release that key on
 * the way out, so results under the caller's key survive. The power-of-two transforms and the
 * block filter share gx::RadixTwoTransform; gx_DFT sums directly for other lengths. A centroid
 * record carries state between calls: a centre marked valid is reused by the distance functions,
 * not computed again.
 */
#include "framework/gxSignal.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/ImageUtil.h"
#include "core/Memory.h"
#include "framework/gxPools.h"
#include "framework/gxRadixTwo.h"
#include "framework/gxSupport.h"

namespace {

// Largest exponent whose 2N doubles a block can hold.
constexpr int kMaxExponent = 26;

double* Doubles(GX_BUF* buffer) {
    return static_cast<double*>(buffer->cpBuf);
}

// Grows a buffer to `count` doubles: mode 1 in the pool, any other mode on the heap.
bool GrowDoubles(int pool, GX_BUF* buffer, uint64_t count, uint32_t flags) {
    // The growth runs on a copy so that the caller's mode field is never rewritten and a failed
    // growth leaves the buffer's fields as they were. The new count is in doubles, not bytes.
    GX_BUF grown = *buffer;
    if (grown.mode != GX_MODE_POOL) grown.mode = GX_MODE_HEAP;
    if (GrowBuffer(pool, &grown, count * sizeof(double), flags) != Growth::kOk) return false;
    buffer->cpBuf = grown.cpBuf;
    buffer->capacity = grown.capacity;
    buffer->iDataNumber = static_cast<int32_t>(count);
    return true;
}

// The upper limit keeps byte sizes within int32: at exponent 26 the 2N doubles take 2^27 * 8 =
// 2^30 bytes, while exponent 27 would need 2^31, one more than int32 holds.
bool ValidTransform(int exponent, int direction, int kind) {
    return exponent >= 0 && exponent <= kMaxExponent && (direction == 1 || direction == 2) &&
           (kind == 1 || kind == 2);
}

// A work buffer of the caller, or scratch under the operation's key.
GX_BUF* BufferOr(GX_BUF* given, GX_BUF* scratch) {
    return given != nullptr ? given : scratch;
}

// The slot is both input and output: an existing block may be replaced, so callers must use the
// returned pointer or reread the slot. The count is 64-bit so that the byte size is formed without
// wrapping.
double* SlotDoubles(int pool, double** slot, uint64_t count, uint64_t owner) {
    return static_cast<double*>(
        SlotBlock(pool, reinterpret_cast<void**>(slot), count * sizeof(double), kAllocZeroFill, owner));
}

}  // namespace

// Runs the radix-2 transform with buffers the caller may supply to keep the tables and work
// values; a null one is replaced by scratch. Buffers grow one after another, so a memory failure
// can leave the earlier ones already enlarged.
int gx_FFT(int pool, const GX_SIGNAL* source, GX_BUF* destination, int exponent, int direction, int kind,
           GX_BUF* cosines, GX_BUF* sines, GX_BUF* work) {
    const uint64_t self = GX_KEY(gx_FFT);
    if (source == nullptr || destination == nullptr || !ValidTransform(exponent, direction, kind)) {
        return GX_ERR_ARGUMENT;
    }
    const uint64_t n = uint64_t{1} << exponent;
    // The data number counts doubles, so a complex source needs two per value: exponent 3 asks for
    // 8 doubles of real input or 16 of interleaved input.
    if (source->data.cpBuf == nullptr || source->data.iDataNumber < 0 ||
        uint64_t(source->data.iDataNumber) < (kind == 1 ? n : 2 * n)) {
        return GX_ERR_UNSUITABLE;
    }
    // Scratch carries this function's own key, which is what lets the exit release it without
    // touching buffers the caller passed in.
    GX_BUF scratch[3] = {{nullptr, 0, 0, self, GX_MODE_POOL},
                         {nullptr, 0, 0, self, GX_MODE_POOL},
                         {nullptr, 0, 0, self, GX_MODE_POOL}};
    GX_BUF* c = BufferOr(cosines, &scratch[0]);
    GX_BUF* s = BufferOr(sines, &scratch[1]);
    GX_BUF* w = BufferOr(work, &scratch[2]);
    const bool grown = GrowDoubles(pool, c, n, kAllocZeroFill) && GrowDoubles(pool, s, n, kAllocZeroFill) &&
                       GrowDoubles(pool, w, 2 * n, kAllocZeroFill) &&
                       GrowDoubles(pool, destination, 2 * n, kAllocZeroFill);
    if (grown) {
        gx::RadixTwoTransform(static_cast<const double*>(source->data.cpBuf), Doubles(destination), exponent,
                              direction, kind, Doubles(c), Doubles(s), Doubles(w));
    }
    const int status = grown ? GX_SUCCESS : GX_ERR_MEMORY;
    // With all three buffers supplied no scratch was used, so there is nothing to release under
    // this key.
    if (cosines != nullptr && sines != nullptr && work != nullptr) return status;
    return gx_FreeOwnerRet(pool, status, self);
}

// The same transform on bare arrays. No length comes with `input`, so the caller must guarantee
// 2^exponent doubles for kind 1 and twice that for kind 2.
int gx_FFTArrays(int pool, const double* input, double** output, int exponent, int direction, int kind,
                 double** cosines, double** sines, double** work, uint64_t owner) {
    const uint64_t self = GX_KEY(gx_FFTArrays);
    if (input == nullptr || output == nullptr || !ValidTransform(exponent, direction, kind))
        return GX_ERR_ARGUMENT;
    const uint64_t n = uint64_t{1} << exponent;
    double* scratch[3] = {nullptr, nullptr, nullptr};
    double** slots[3] = {cosines != nullptr ? cosines : &scratch[0], sines != nullptr ? sines : &scratch[1],
                         work != nullptr ? work : &scratch[2]};
    // Each slot is paired with the key its block is filed under: the caller's for a slot it gave,
    // this function's for a scratch slot. Swapping them would free a table the caller wants to
    // keep, or leave scratch behind.
    const uint64_t keys[3] = {cosines != nullptr ? owner : self, sines != nullptr ? owner : self,
                              work != nullptr ? owner : self};
    double* out = SlotDoubles(pool, output, 2 * n, owner);
    double* c = SlotDoubles(pool, slots[0], n, keys[0]);
    double* s = SlotDoubles(pool, slots[1], n, keys[1]);
    double* w = SlotDoubles(pool, slots[2], 2 * n, keys[2]);
    const bool ready = out != nullptr && c != nullptr && s != nullptr && w != nullptr;
    if (ready) gx::RadixTwoTransform(input, out, exponent, direction, kind, c, s, w);
    // On a memory failure only the scratch goes; blocks already placed in the caller's slots stay
    // filed under `owner`.
    return gx_FreeOwnerRet(pool, ready ? GX_SUCCESS : GX_ERR_MEMORY, self);
}

// Direct O(n^2) sum for a length that need not be a power of two. Its conventions differ from
// gx_FFT: direction 1 uses +sin and divides by n, direction 2 uses -sin unscaled, whereas gx_FFT
// uses -sin for direction 1 and scales both ways by 1/sqrt(N). Results of the two are therefore
// not interchangeable.
int gx_DFT(int pool, const double* input, double** output, int32_t n, int direction, int kind,
           uint64_t owner) {
    const uint64_t self = GX_KEY(gx_DFT);
    if (input == nullptr || output == nullptr || n < 1) return GX_ERR_ARGUMENT;
    double* out = SlotDoubles(pool, output, 2 * uint64_t(n), owner);
    double* cosines = nullptr;
    double* sines = nullptr;
    if (out == nullptr || SlotDoubles(pool, &cosines, uint64_t(n), self) == nullptr ||
        SlotDoubles(pool, &sines, uint64_t(n), self) == nullptr) {
        return gx_FreeOwnerRet(pool, GX_ERR_MEMORY, self);
    }
    // The output is cleared before any input is read, so the two arrays must not overlap. A
    // direction other than 1 or 2 ends here with zeros and a success status.
    memset(out, 0, 2 * uint64_t(n) * sizeof(double));
    if (direction != 1 && direction != 2) return gx_FreeOwnerRet(pool, GX_SUCCESS, self);
    double angle = 0;
    for (int32_t k = 0; k < n; ++k) {
        cosines[k] = std::cos(angle);
        sines[k] = direction == 1 ? std::sin(angle) : -std::sin(angle);
        angle += 2 * M_PI / n;
    }
    for (int32_t k = 0; k < n; ++k) {
        double re = 0, im = 0;
        for (int32_t j = 0; j < n; ++j) {
            // The angle repeats every n steps, so the table index is j * k modulo n: with n = 5, j
            // = 3 and k = 4 the product 12 gives entry 2. The product is taken in 64 bits because
            // it can exceed int32 for large n.
            const int64_t t = (int64_t(j) * k) % n;
            const double xr = kind == 1 ? input[j] : input[2 * j];
            const double xi = kind == 1 ? 0 : input[2 * j + 1];
            re += xr * cosines[t] - xi * sines[t];
            im += xr * sines[t] + xi * cosines[t];
        }
        out[2 * k] = direction == 1 ? re / n : re;
        out[2 * k + 1] = direction == 1 ? im / n : im;
    }
    return gx_FreeOwnerRet(pool, GX_SUCCESS, self);
}

// Reduces interleaved pairs to their absolute values, so 8 doubles give 4 results and an odd
// trailing double is ignored.
int gx_Magnitudes(int pool, const GX_BUF* source, GX_BUF* destination) {
    if (source == nullptr || destination == nullptr || source->iDataNumber < 0) return GX_ERR_ARGUMENT;
    const int32_t count = source->iDataNumber / 2;
    if (!GrowDoubles(pool, destination, uint64_t(count), kAllocZeroFill)) return GX_ERR_MEMORY;
    const auto* values = static_cast<const double*>(source->cpBuf);
    double* out = Doubles(destination);
    for (int32_t k = 0; k < count; ++k) out[k] = std::hypot(values[2 * k], values[2 * k + 1]);
    return GX_SUCCESS;
}

// Scales the magnitudes so that the first becomes `value`, which removes the overall size from the
// rest: 4, 2, 1 with value 100 become 100, 50, 25. When the first is zero the unscaled magnitudes
// remain in the destination alongside the error.
int gx_FourierDescriptor(int pool, const GX_BUF* source, GX_BUF* destination, double value) {
    const int status = gx_Magnitudes(pool, source, destination);
    if (status != GX_SUCCESS) return status;
    if (destination->iDataNumber < 1) return GX_ERR_ZERO_COEFFICIENT;
    double* out = Doubles(destination);
    // The first magnitude is saved because the next assignment overwrites it while the loop still
    // divides by it.
    const double first = out[0];
    if (first <= 0) return GX_ERR_ZERO_COEFFICIENT;
    out[0] = value;
    for (int32_t k = 1; k < destination->iDataNumber; ++k) out[k] = value / first * out[k];
    return GX_SUCCESS;
}

namespace {

// Filters the int32 values in place in blocks of 2^exponent; arrays: block, spectrum (2N doubles each),
// cosines, sines (N), work (2N).
void FilterBlocks(int32_t* values, int64_t length, int exponent, int32_t kept, double* samples, double* bins,
                  double* cosines, double* sines, double* work) {
    const int64_t n = int64_t{1} << exponent;
    // The kept bins are e to e + kept - 1, centred on bin n/2, the highest frequency; bin 0, the
    // mean, is cleared unless nearly all bins are kept. For n = 8 and kept = 3, e is 3 and bins 3,
    // 4, 5 survive. With kept = 0 every bin is cleared, and with kept >= n none is.
    const int64_t e = (n - kept + 1) / 2;
    // Filters n samples from `from` (zeros past the signal) and writes back `count` results from `skip` on.
    auto filter = [&](int64_t from, int64_t skip, int64_t count) {
        for (int64_t i = 0; i < n; ++i) {
            // The zero padding matters only when the whole signal is shorter than one block; the
            // tail block is placed so that it ends exactly at the signal's end.
            samples[2 * i] = from + i < length ? values[from + i] : 0;
            samples[2 * i + 1] = 0;
        }
        gx::RadixTwoTransform(samples, bins, exponent, 1, 2, cosines, sines, work);
        for (int64_t k = 0; k < n; ++k) {
            if (k < e || k >= kept + e) bins[2 * k] = bins[2 * k + 1] = 0;
        }
        // Both directions scale by 1/sqrt(N), so the round trip needs no further factor. The real
        // parts are then cut towards zero on conversion to int32, and the imaginary parts are
        // dropped.
        gx::RadixTwoTransform(bins, samples, exponent, 2, 2, cosines, sines, work);
        for (int64_t i = skip; i < skip + count; ++i) values[from + i] = static_cast<int32_t>(samples[2 * i]);
    };
    const int64_t rest = length % n;
    if (length < n) {
        filter(0, 0, length);
    } else if (rest != 0) {
        // The tail's samples are read before any block is written back.
        filter(length - n, n - rest, rest);
    }
    for (int64_t k = 0; k < length / n; ++k) filter(k * n, 0, n);
}

}  // namespace

// Filters `signal` in place; the five optional buffers only expose the intermediate arrays. After
// several blocks they hold the values of the last block filtered, not of the whole signal.
int gx_BlockFilter(int pool, GX_BUF* signal, int exponent, int32_t kept, GX_BUF* block, GX_BUF* spectrum,
                   GX_BUF* cosines, GX_BUF* sines, GX_BUF* work) {
    const uint64_t self = GX_KEY(gx_BlockFilter);
    if (signal == nullptr || exponent < 0 || exponent > kMaxExponent || kept < 0) return GX_ERR_ARGUMENT;
    if (signal->iDataNumber < 1 || signal->cpBuf == nullptr) return GX_ERR_UNSUITABLE;
    const int64_t n = int64_t{1} << exponent;
    GX_BUF scratch[5] = {};
    for (GX_BUF& b : scratch) b = GX_BUF{nullptr, 0, 0, self, GX_MODE_POOL};
    GX_BUF* buffers[5] = {BufferOr(block, &scratch[0]), BufferOr(spectrum, &scratch[1]),
                          BufferOr(cosines, &scratch[2]), BufferOr(sines, &scratch[3]),
                          BufferOr(work, &scratch[4])};
    // The sizes must stay in the order of `buffers`: block, spectrum, cosines, sines, work. No
    // zero fill is requested because the filter writes each array before reading it.
    const int64_t sizes[5] = {2 * n, 2 * n, n, n, 2 * n};
    for (int i = 0; i < 5; ++i) {
        const int status = GrowthStatus(GrowBuffer(pool, buffers[i], uint64_t(sizes[i]) * sizeof(double), 0),
                                        GX_ERR_UNSUITABLE);
        if (status != GX_SUCCESS) return gx_FreeOwnerRet(pool, status, self);
        buffers[i]->iDataNumber = static_cast<int32_t>(sizes[i]);
    }
    FilterBlocks(static_cast<int32_t*>(signal->cpBuf), signal->iDataNumber, exponent, kept,
                 Doubles(buffers[0]), Doubles(buffers[1]), Doubles(buffers[2]), Doubles(buffers[3]),
                 Doubles(buffers[4]));
    return gx_FreeOwnerRet(pool, GX_SUCCESS, self);
}

// The filter on bare arrays. Unlike gx_BlockFilter it refuses exponent 0, and an array's capacity
// and mode travel with its slot; the five entries follow the same order as the sizes below.
int gx_BlockFilterArrays(int pool, int32_t* values, int32_t count, int exponent, int32_t kept,
                         const GX_DOUBLEARRAY arrays[5], uint64_t owner) {
    const uint64_t self = GX_KEY(gx_BlockFilterArrays);
    if (values == nullptr || count == 0 || count < 0 || exponent <= 0 || exponent > kMaxExponent ||
        kept < 0 || arrays == nullptr) {
        return GX_ERR_ARGUMENT;
    }
    const int64_t n = int64_t{1} << exponent;
    const int64_t sizes[5] = {2 * n, 2 * n, n, n, 2 * n};
    double* ready[5] = {};
    for (int i = 0; i < 5; ++i) {
        void* block = nullptr;
        const int status =
            PlainArray(pool, reinterpret_cast<void**>(arrays[i].slot), arrays[i].capacity, arrays[i].mode,
                       uint64_t(sizes[i]) * sizeof(double), owner, self, GX_ERR_BUFFER_SMALL, &block);
        if (status != GX_SUCCESS) return gx_FreeOwnerRet(pool, status, self);
        ready[i] = static_cast<double*>(block);
    }
    FilterBlocks(values, count, exponent, kept, ready[0], ready[1], ready[2], ready[3], ready[4]);
    return gx_FreeOwnerRet(pool, GX_SUCCESS, self);
}

namespace {

// N times the linear interpolation of `s` (M values) at the positions i * M / N, the signal closed
// (the last bins interpolate towards the first value) when stretching.
template <typename In, typename Out>
void Interpolate(const In* s, int64_t m, Out* out, int64_t n) {
    // The factor n is applied even for equal lengths, so callers can treat each result alike and
    // divide it out, or let it cancel, in their own scaling.
    if (m == n) {
        for (int64_t i = 0; i < n; ++i) out[i] = Out(s[i]) * Out(n);
        return;
    }
    // Computes n times the value at position e + f/n as (n - f) * s[e] + f * next, which needs no
    // division and so stays exact for integers. The conversion to Out comes before the product, so
    // int32 samples are multiplied in 64 bits.
    auto bin = [&](int64_t e, int64_t f, In next) {
        return f == 0 ? Out(n) * Out(s[e]) : Out(n - f) * Out(s[e]) + Out(f) * Out(next);
    };
    if (m > n) {
        // The position i * m / n is carried as a whole part e and a remainder f. Starting one step
        // back makes the first pass land on 0. For m = 7 and n = 3, (e, f) runs (0, 0), (2, 1),
        // (4, 2), and since m > n the index e + 1 stays inside the source.
        const int64_t q = m / n, r = m % n;
        int64_t e = -q, f = -r;
        for (int64_t i = 0; i < n; ++i) {
            f += r;
            if (f < n) {
                e += q;
            } else {
                e += q + 1;
                f -= n;
            }
            out[i] = bin(e, f, f == 0 ? In(0) : s[e + 1]);
        }
        return;
    }
    // h is the last output index whose position does not pass the final sample; beyond it the
    // neighbour is s[0]. For m = 2, n = 4 and samples 10, 20, h is 2 and the results are 40, 60,
    // 80, 60, the last one halfway back to 10.
    const int64_t h = n * (m - 1) / m;
    int64_t e = 0, f = -m;
    for (int64_t i = 0; i < n; ++i) {
        f += m;
        if (f >= n) {
            ++e;
            f -= n;
        }
        out[i] = bin(e, f, f == 0 ? In(0) : (i <= h ? s[e + 1] : s[0]));
    }
}

// At most one of the three low bits may be set, so 3, 5, 6 and 7 are refused. A mode such as 8
// passes with no scaling chosen, and the bins then keep their factor n.
bool ValidResampleMode(int mode) {
    const int low = mode & 7;
    return mode != 0 && (low == 0 || low == 1 || low == 2 || low == 4);
}

// The destination must carry bit 1 together with bit 2 or 4. A successful scaling stores 1, 2 or 4
// alone, which fails this test, so the caller has to set the state again before resampling into
// the same destination.
bool ResampleReady(int32_t m, int32_t n, const void* source, int32_t state) {
    return m >= 1 && n >= 1 && source != nullptr && (state & 1) != 0 && (state & 6) != 0;
}

// Modes 4 and 2 divide by a value that also contains the factor n, so it cancels; mode 1 has to
// divide by n explicitly. The state changes only on success.
int ScaleBins(GX_SIGNAL* destination, const GX_SIGNAL* source, int mode, double* v, int64_t n) {
    if (mode & 4) {
        double largest = v[0];
        for (int64_t i = 1; i < n; ++i) largest = v[i] > largest ? v[i] : largest;
        if (largest == 0) return GX_ERR_CONSTANT;
        for (int64_t i = 0; i < n; ++i) v[i] = v[i] * destination->upper / largest;
        destination->state = 4;
    } else if (mode & 2) {
        double least = v[0], largest = v[0];
        for (int64_t i = 1; i < n; ++i) {
            least = v[i] < least ? v[i] : least;
            largest = v[i] > largest ? v[i] : largest;
        }
        // A flat signal has no span to divide by. The bins are still filled with the lower bound,
        // so the data is usable although the status is GX_ERR_CONSTANT.
        if (least == largest) {
            for (int64_t i = 0; i < n; ++i) v[i] = destination->lower;
            return GX_ERR_CONSTANT;
        }
        const double span = destination->upper - destination->lower;
        for (int64_t i = 0; i < n; ++i) v[i] = (v[i] - least) * span / (largest - least) + destination->lower;
        destination->state = 2;
    } else if (mode & 1) {
        for (int64_t i = 0; i < n; ++i) {
            // The fraction is dropped while the factor n is still in place: for n = 4, a value of
            // 2.6 is held as 10.4, becomes 10, and gives 2.5 when both scales are 1.
            v[i] = double(static_cast<int64_t>(v[i])) * destination->scale / (double(n) * source->scale);
        }
        destination->state = 1;
    }
    return GX_SUCCESS;
}

}  // namespace

// The wanted length is taken from the destination's own data number, which the caller sets
// beforehand.
int gx_ResampleSignal(int pool, GX_SIGNAL* destination, const GX_SIGNAL* source, int mode) {
    if (destination == nullptr || source == nullptr || !ValidResampleMode(mode)) return GX_ERR_ARGUMENT;
    const int32_t m = source->data.iDataNumber, n = destination->data.iDataNumber;
    if (!ResampleReady(m, n, source->data.cpBuf, destination->state)) return GX_ERR_UNSUITABLE;
    if (!GrowDoubles(pool, &destination->data, uint64_t(n), kAllocZeroFill)) return GX_ERR_MEMORY;
    double* v = Doubles(&destination->data);
    Interpolate(static_cast<const double*>(source->data.cpBuf), m, v, n);
    return ScaleBins(destination, source, mode & 7, v, n);
}

int gx_ResampleISignal(int pool, GX_ISIGNAL* destination, const GX_ISIGNAL* source, int mode) {
    if (destination == nullptr || source == nullptr || !ValidResampleMode(mode)) return GX_ERR_ARGUMENT;
    const int32_t m = source->data.iDataNumber, n = destination->data.iDataNumber;
    if (!ResampleReady(m, n, source->data.cpBuf, destination->state)) return GX_ERR_UNSUITABLE;
    GX_BUF grown = destination->data;
    if (grown.mode != GX_MODE_POOL) grown.mode = GX_MODE_HEAP;
    if (GrowBuffer(pool, &grown, uint64_t(n) * 4, kAllocZeroFill) != Growth::kOk) return GX_ERR_MEMORY;
    destination->data.cpBuf = grown.cpBuf;
    destination->data.capacity = grown.capacity;
    // The bins carry the factor n and can exceed int32, so they are held in 64 bits until the
    // scaling has brought them down.
    std::vector<int64_t> bins(size_t(n), 0);
    Interpolate(static_cast<const int32_t*>(source->data.cpBuf), m, bins.data(), n);
    auto* out = static_cast<int32_t*>(destination->data.cpBuf);
    int64_t least = bins[0], largest = bins[0];
    for (int64_t v : bins) {
        least = v < least ? v : least;
        largest = v > largest ? v : largest;
    }
    const int low = mode & 7;
    // These are the two cases whose divisor would be zero. Mode 2 stores the lower bound
    // throughout, mode 4 stores the bins unscaled, and the state is left alone.
    if ((low == 4 && largest == 0) || (low == 2 && largest == least)) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = low == 2 ? destination->lower : static_cast<int32_t>(bins[size_t(i)]);
        return GX_ERR_CONSTANT;
    }
    for (int32_t i = 0; i < n; ++i) {
        int64_t v = bins[size_t(i)];
        if (low == 4) {
            v = int64_t(destination->upper) * v / largest;
        } else if (low == 2) {
            // Maps least to lower and largest to upper with truncating division: bins from 10 to
            // 30 with bounds 0 and 100 turn 20 into 100 * 10 / 20 = 50. Multiplying before
            // dividing keeps the precision.
            v = destination->lower +
                int64_t(destination->upper - destination->lower) * (v - least) / (largest - least);
        } else if (low == 1) {
            const int64_t divisor = int64_t(source->scale) * n;
            v = divisor != 0 ? int64_t(destination->scale) * v / divisor : v;
        }
        out[i] = static_cast<int32_t>(v);
    }
    if (low != 0) destination->state = low;
    return GX_SUCCESS;
}

// Resamples and then stretches the result so that its largest value equals `peak`. Equal lengths
// are copied with memcpy, so the arrays must not overlap. A largest value of 0 skips the scaling
// and still counts as success.
int gx_ResampleArray(double* destination, int32_t n, double peak, const double* source, int32_t m) {
    if (destination == nullptr || source == nullptr || n < 1 || m < 1) return GX_ERR_ARGUMENT;
    if (n == m) {
        memcpy(destination, source, size_t(n) * sizeof(double));
    } else {
        Interpolate(source, m, destination, n);
        for (int32_t i = 0; i < n; ++i) destination[i] /= n;
    }
    double largest = destination[0];
    for (int32_t i = 1; i < n; ++i) largest = destination[i] > largest ? destination[i] : largest;
    if (largest != 0) {
        for (int32_t i = 0; i < n; ++i) destination[i] = destination[i] * peak / largest;
    }
    return GX_SUCCESS;
}

namespace {

// Stores a centre found by `find` (a count, or a negative code) in the record; returns find's result.
template <typename Find>
int StoreCentre(GX_CENTROID* centroid, Find find) {
    // Validity is withdrawn before the search, so after a failure the old coordinates remain but
    // are not taken for a current centre.
    centroid->valid = 0;
    Centroid centre{};
    const int result = find(&centre);
    if (result < 0) return result;
    centroid->x = centre.x;
    centroid->y = centre.y;
    centroid->scaledX = static_cast<int32_t>(centre.x * centroid->scale);
    centroid->scaledY = static_cast<int32_t>(centre.y * centroid->scale);
    centroid->valid = 1;
    return result;
}

}  // namespace

// The cast relies on GX_POINT being laid out as consecutive int32 coordinates.
int gx_GetCentroid(const GX_POINT* points, int32_t count, GX_CENTROID* centroid) {
    if (centroid == nullptr) return GX_ERR_ARGUMENT;
    const int result = StoreCentre(centroid, [&](Centroid* c) {
        return GetPointArrayCentroid(reinterpret_cast<const int32_t*>(points), count, c);
    });
    return result < 0 ? GX_ERR_ARGUMENT : GX_SUCCESS;
}

namespace {

// New zero-filled storage of `bytes` for a distance signal; the old block is released at once.
bool FreshStorage(int pool, GX_BUF* buffer, uint64_t bytes) {
    // A large enough block is kept without being cleared, which suits the callers because they
    // write every element they count.
    if (buffer->capacity >= 0 && uint64_t(buffer->capacity) >= bytes && buffer->cpBuf != nullptr) return true;
    if (bytes > uint64_t(INT32_MAX)) return false;
    void* old = buffer->cpBuf;
    void* block = buffer->mode == GX_MODE_POOL
                      ? GX_ALLOC(pool, nullptr, static_cast<uint32_t>(bytes), kAllocZeroFill, buffer->owner)
                      : AllocateMemory(nullptr, bytes, kAllocZeroFill);
    // The old block is released only once the new one exists, so a failure leaves the buffer
    // intact. Its contents are not carried over.
    if (block == nullptr) return false;
    if (buffer->mode == GX_MODE_POOL) {
        gx_FreeBlock(pool, old);
    } else if (buffer->mode == GX_MODE_HEAP) {
        FreeMemory(old);
    }
    buffer->cpBuf = block;
    buffer->capacity = static_cast<int32_t>(bytes);
    return true;
}

}  // namespace

int gx_GetCentroidDistances(int pool, const GX_POINT* points, int32_t count, GX_CENTROID* centroid,
                            GX_SIGNAL* signal) {
    if (signal == nullptr || count < 0 || centroid == nullptr) return GX_ERR_ARGUMENT;
    if (count == 0) return GX_ERR_NOT_FOUND;
    if (points == nullptr) return GX_ERR_ARGUMENT;
    // A valid centre is trusted as given, so a caller that changes the points must clear the flag
    // to have it computed again.
    if (centroid->valid == 0) gx_GetCentroid(points, count, centroid);
    if (!FreshStorage(pool, &signal->data, uint64_t(count) * sizeof(double))) return GX_ERR_MEMORY;
    signal->data.iDataNumber = count;
    double* out = Doubles(&signal->data);
    for (int32_t i = 0; i < count; ++i) {
        double dx = points[i].x - centroid->x, dy = points[i].y - centroid->y;
        if (signal->scale != 1.0) {
            dx *= signal->scale;
            dy *= signal->scale;
        }
        out[i] = std::sqrt(dx * dx + dy * dy);
    }
    return GX_SUCCESS;
}

int gx_GetCentroidDistancesInt(int pool, const GX_POINT* points, int32_t count, GX_CENTROID* centroid,
                               GX_ISIGNAL* signal) {
    if (signal == nullptr || count < 0 || centroid == nullptr) return GX_ERR_ARGUMENT;
    if (count == 0) return GX_ERR_NOT_FOUND;
    if (points == nullptr) return GX_ERR_ARGUMENT;
    if (centroid->valid == 0) {
        centroid->scale = signal->scale;
        gx_GetCentroid(points, count, centroid);
    }
    const int64_t s = signal->scale;
    int64_t cx = centroid->scaledX, cy = centroid->scaledY;
    // Brings a centre stored at another scale to the signal's: 250 at scale 100 becomes 10 * 250 /
    // 100 = 25 at scale 10. The zero test prevents a division by zero.
    if (centroid->scale != signal->scale && centroid->scale != 0) {
        cx = s * cx / centroid->scale;
        cy = s * cy / centroid->scale;
    }
    if (!FreshStorage(pool, &signal->data, uint64_t(count) * sizeof(int32_t))) return GX_ERR_MEMORY;
    signal->data.iDataNumber = count;
    auto* out = static_cast<int32_t*>(signal->data.cpBuf);
    for (int32_t i = 0; i < count; ++i) {
        // Scaling before subtracting keeps the centre's fraction: at scale 100, a point at 3 and a
        // centre of 2.5 give 300 - 250 = 50.
        const int64_t dx = s * points[i].x - cx, dy = s * points[i].y - cy;
        out[i] = static_cast<int32_t>(std::sqrt(double(dx * dx + dy * dy)));
    }
    return GX_SUCCESS;
}

int gx_GetPointDistances(int pool, const GX_POINT* points, int32_t count, double* centre, double** slot,
                         uint64_t owner) {
    if (slot == nullptr || count < 0 || centre == nullptr) return GX_ERR_ARGUMENT;
    if (count == 0) return GX_ERR_NOT_FOUND;
    if (points == nullptr) return GX_ERR_ARGUMENT;
    // A coordinate of exactly -1 in either place asks for the centre to be computed, and the
    // result is written back for the caller to reuse. A real centre with such a coordinate is
    // therefore replaced too.
    if (centre[0] == -1.0 || centre[1] == -1.0) {
        Centroid c{};
        if (GetPointArrayCentroid(reinterpret_cast<const int32_t*>(points), count, &c) < 0)
            return GX_ERR_ARGUMENT;
        centre[0] = c.x;
        centre[1] = c.y;
    }
    double* out = SlotDoubles(pool, slot, uint64_t(count), owner);
    if (out == nullptr) return GX_ERR_MEMORY;
    for (int32_t i = 0; i < count; ++i) out[i] = std::hypot(points[i].x - centre[0], points[i].y - centre[1]);
    return GX_SUCCESS;
}

// `count` is an output when the centre is computed here, but an input when the centre is given:
// the caller must then supply the number of nodes, which sizes the result.
int gx_GetListDistances(int pool, const GX_NODE* list, double* centre, int32_t* count, double** slot,
                        uint64_t owner) {
    if (slot == nullptr || count == nullptr || centre == nullptr) return GX_ERR_ARGUMENT;
    if (centre[0] == -1.0 || centre[1] == -1.0) {
        Centroid c{};
        const int nodes = GetNodeListCentroid(list, &c);
        if (nodes < 0) return GX_ERR_ARGUMENT;
        centre[0] = c.x;
        centre[1] = c.y;
        *count = nodes;
    }
    if (*count <= 0) {
        *slot = nullptr;
        return GX_SUCCESS;
    }
    double* out = SlotDoubles(pool, slot, uint64_t(*count), owner);
    if (out == nullptr) return GX_ERR_MEMORY;
    int32_t i = 0;
    // Both tests are needed: the count protects the output array when the list is longer, the null
    // test ends a shorter list.
    for (const GX_NODE* node = list; node != nullptr && i < *count; node = node->next, ++i) {
        out[i] = std::hypot(node->x - centre[0], node->y - centre[1]);
    }
    return GX_SUCCESS;
}

int gx_GetListCentroid(const GX_NODE* list, GX_CENTROID* centroid) {
    if (centroid == nullptr) return GX_ERR_ARGUMENT;
    // Passes on the finder's own result, so success is a count here and not GX_SUCCESS as in
    // gx_GetCentroid.
    return StoreCentre(centroid, [&](Centroid* c) { return GetNodeListCentroid(list, c); });
}

// Writes the symmetric 2 x 2 matrix of summed products about the centre, not divided by the count:
// points (0, 0) and (2, 0) about (1, 0) give 2, 0, 0, 0.
int gx_GetSecondMoments(const GX_POINT* points, int32_t count, const double* centre, double* moments) {
    if (points == nullptr || count < 1 || moments == nullptr) return GX_ERR_ARGUMENT;
    Centroid c{};
    if (centre != nullptr) {
        c = Centroid{centre[0], centre[1]};
    } else {
        GetPointArrayCentroid(reinterpret_cast<const int32_t*>(points), count, &c);
    }
    double xx = 0, xy = 0, yy = 0;
    for (int32_t i = 0; i < count; ++i) {
        const double dx = points[i].x - c.x, dy = points[i].y - c.y;
        xx += dx * dx;
        xy += dx * dy;
        yy += dy * dy;
    }
    moments[0] = xx;
    moments[1] = xy;
    moments[2] = xy;
    moments[3] = yy;
    return GX_SUCCESS;
}

// Rotates about the origin, not the points' centre, and writes x, y pairs of doubles. With c = 0
// and s = 1, the point (3, 1) becomes (-1, 3).
int gx_RotatePoints(int pool, const GX_POINT* points, int32_t count, double** slot, uint64_t owner,
                    double degrees) {
    if (slot == nullptr || count < 0) return GX_ERR_ARGUMENT;
    if (count == 0) return GX_ERR_NOT_FOUND;
    if (points == nullptr) return GX_ERR_ARGUMENT;
    double* out = SlotDoubles(pool, slot, 2 * uint64_t(count), owner);
    if (out == nullptr) return GX_ERR_MEMORY;
    const double c = CosDeg(degrees), s = SinDeg(degrees);
    for (int32_t i = 0; i < count; ++i) {
        out[2 * i] = points[i].x * c - points[i].y * s;
        out[2 * i + 1] = points[i].x * s + points[i].y * c;
    }
    return GX_SUCCESS;
}
