// Fixed-point shape operations: a decimation-in-frequency radix-2 transform of 128 int32 samples with Q7
// sine and cosine tables (truncating divisions by 128, outputs times 11 in bit-reversed order), the
// descriptor 10000 * |X_k| / |X_0| through an integer divisor, the unwrapped angle profile in 1/1024 radian
// from a centroid record of scale s (points times s against the scaled centre), the integer signature
// alignment, and the two-part shape test (centre line against a direction, point within the centre gap).
#include "orientation/shape/AOShapeInteger.h"

#include <cmath>

#include "core/ImageUtil.h"
#include "framework/gxSignal.h"
#include "framework/gxSupport.h"
#include "orientation/shape/AOShapeShift.h"

namespace {

// Gives integer results for contour matching, passed between steps in the caller's GX_BUF buffers,
// which grow here and carry their own value counts. A signature goes through AOIntegerFFT128, and
// AOIntegerFourierDescriptor then reduces that output to 16 values, so the two run in this order.
// AOGetAngleProfileInt works from the points and a centroid record that it fills when needed.
// AOCheckTwoPartShape stands apart, using no buffers and measuring two centres against a direction
// and a point.
constexpr int32_t kTwoPi = 6434, kPi = 3217, kStartWrap = 5627;

bool GrowInts(GX_BUF* b, int32_t count) {
    if (GrowBuffer(GX_POOL_AO, b, uint64_t(count) * sizeof(int32_t), 0x40) != Growth::kOk) return false;
    b->iDataNumber = count;
    return true;
}

struct Tables {
    int32_t cosine[128], sine[128];
    Tables() {
        for (int32_t k = 0; k < 128; ++k) {
            // The cast truncates toward zero, so the cosine of 45 degrees is stored as 90, from
            // 90.5. The minus sign on the sine makes this the forward transform.
            cosine[k] = static_cast<int32_t>(128 * std::cos(2 * M_PI * k / 128));
            sine[k] = static_cast<int32_t>(-128 * std::sin(2 * M_PI * k / 128));
        }
    }
};

int32_t Reverse7(int32_t i) {
    int32_t r = 0;
    // Bit 0 moves to bit 6 and so on, so 1 becomes 64 and 3 becomes 96.
    for (int32_t b = 0; b < 7; ++b) r |= ((i >> b) & 1) << (6 - b);
    return r;
}

}  // namespace

int AOIntegerFFT128(const GX_BUF* input, GX_BUF* output) {
    if (input == nullptr || output == nullptr) return GX_ERR_ARGUMENT;
    if (input->iDataNumber != 128 || input->cpBuf == nullptr) return GX_ERR_UNSUITABLE;
    // Built once, on the first call that gets this far, and shared by later calls.
    static const Tables tables;
    int64_t re[128], im[128];
    const auto* in = static_cast<const int32_t*>(input->cpBuf);
    for (int32_t i = 0; i < 128; ++i) re[i] = in[i], im[i] = 0;
    for (int32_t h = 64; h >= 1; h /= 2) {
        const int32_t g = 128 / (2 * h);
        for (int32_t j = 0; j < g; ++j) {
            for (int32_t m = 0; m < h; ++m) {
                const int32_t u = j * 2 * h + m, w = u + h, t = m * g;
                // The differences must be taken before the sums overwrite re[u] and im[u], and the
                // sums need re[w] and im[w] before the turned differences replace them.
                const int64_t dr = re[u] - re[w], di = im[u] - im[w];
                re[u] += re[w], im[u] += im[w];
                // Dividing by 128 removes the table scale at each of the seven stages.
                re[w] = (dr * tables.cosine[t] - di * tables.sine[t]) / 128;
                im[w] = (di * tables.cosine[t] + dr * tables.sine[t]) / 128;
            }
        }
    }
    // The samples were copied at the start, so growing the output cannot disturb them.
    if (!GrowInts(output, 256)) return GX_ERR_MEMORY;
    auto* out = static_cast<int32_t*>(output->cpBuf);
    for (int32_t i = 0; i < 128; ++i) {
        const int32_t r = Reverse7(i);
        // A constant signal of 1000 gives X_0 = 11 * 128 * 1000 = 1408000. Results must fit int32,
        // which limits the sum of the samples to about 195 million in magnitude.
        out[2 * i] = static_cast<int32_t>(11 * re[r]);
        out[2 * i + 1] = static_cast<int32_t>(11 * im[r]);
    }
    return GX_SUCCESS;
}

int AOIntegerFourierDescriptor(const GX_BUF* fft, GX_BUF* output) {
    if (fft == nullptr || output == nullptr || fft->cpBuf == nullptr || fft->iDataNumber < 32)
        return GX_ERR_ARGUMENT;
    const auto* x = static_cast<const int32_t*>(fft->cpBuf);
    auto magnitude = [&](int32_t k) {
        return std::sqrt(double(x[2 * k]) * x[2 * k] + double(x[2 * k + 1]) * x[2 * k + 1]);
    };
    const double zero = std::sqrt(double(x[0]) * x[0] + double(x[1]) * x[1] + 0.5);
    // The divisor is truncated before use: |X_0| = 1408000 gives D = 140, and |X_1| = 70400 then
    // gives 502 where the exact ratio is 500.
    const int64_t D = static_cast<int64_t>(zero / 10000);
    if (D == 0) return GX_ERR_ARGUMENT;
    if (!GrowInts(output, 16)) return GX_ERR_MEMORY;
    auto* out = static_cast<int32_t*>(output->cpBuf);
    out[0] = 10000;
    for (int32_t k = 1; k < 16; ++k) out[k] = static_cast<int32_t>(magnitude(k) / D);
    return GX_SUCCESS;
}

int AOGetAngleProfileInt(double angle, const GX_POINT* P, int32_t n, GX_CENTROID* c, GX_BUF* output,
                         int32_t k, int32_t flag) {
    if (P == nullptr || c == nullptr || output == nullptr || n < 0) return GX_ERR_ARGUMENT;
    if (n == 0) return GX_ERR_NOT_FOUND;
    if (k < 0 || k >= n) return GX_ERR_ARGUMENT;
    const int64_t cS = static_cast<int64_t>(128 * SinDeg(angle)),
                  cC = static_cast<int64_t>(128 * CosDeg(angle));
    if (c->valid == 0) {
        c->scale = 128;
        if (gx_GetCentroid(P, n, c) != GX_SUCCESS) return GX_ERR_ARGUMENT;
    }
    if (!GrowInts(output, n)) return GX_ERR_MEMORY;
    auto* out = static_cast<int32_t*>(output->cpBuf);
    // Squares in 64 bits; a point on the centre carries the previous angle.
    auto theta = [&](int32_t i, int32_t previous) {
        // Point and centre are compared at the record's own scale, so a record passed in as valid
        // must hold scaledX and scaledY made with that same scale.
        const int64_t dx = int64_t(c->scale) * P[i].x - c->scaledX,
                      dy = int64_t(c->scale) * P[i].y - c->scaledY;
        const double r = std::sqrt(double(dx * dx + dy * dy));
        if (r == 0) return previous;
        // The 128 cancels the scale of cC and cS, and the limits keep rounding from taking acos
        // out of its domain.
        const double v = std::fmin(1.0, std::fmax(-1.0, -double(cC * dy + cS * dx) / (128 * r)));
        const int32_t a = static_cast<int32_t>(1024 * std::acos(v));
        // At angle 0 a point straight left gives 1608 from acos and becomes 6434 - 1608 = 4826.
        return dx * cC < dy * cS ? kTwoPi - a : a;
    };
    int32_t previous = theta(k, 0);
    if (previous > kStartWrap) previous -= kTwoPi;
    int32_t sum = flag == 1 ? 0 : kPi;
    out[0] = sum;
    for (int32_t j = 1; j < n; ++j) {
        const int32_t next = theta((k + j) % n, previous);
        const int32_t d = next - previous;
        // A step from 6400 to 30 is -6370, more than half a turn back, and counts as +64.
        sum += next > previous + kPi ? d - kTwoPi : next + kPi < previous ? d + kTwoPi : d;
        out[j] = sum;
        previous = next;
    }
    return GX_SUCCESS;
}

int32_t AORefineSignatureShiftInt(const GX_BUF* signal, const AOShapeTemplate& t, int32_t coarse) {
    // Without a signal there is nothing to refine, so the coarse shift stands.
    if (signal == nullptr) return coarse;
    return AORefineShift(static_cast<const int32_t*>(signal->cpBuf), signal->iDataNumber, t, coarse);
}

int32_t AOCheckTwoPartShape(const AOTwoPartShape* shape, double ux, double uy, double px, double py) {
    if (shape == nullptr || shape->iParts != 2 || (ux == 0 && uy == 0)) return 0;
    Centroid a{}, b{};
    const AOShapePart &pa = shape->aParts[0], &pb = shape->aParts[1];
    if (pa.pPoints == nullptr || pb.pPoints == nullptr ||
        GetPointArrayCentroid(reinterpret_cast<const int32_t*>(pa.pPoints), pa.iCount, &a) < 1 ||
        GetPointArrayCentroid(reinterpret_cast<const int32_t*>(pb.pPoints), pb.iCount, &b) < 1)
        return 0;
    // (ux, uy) is not normalised below, so the 0.707 limit means 45 degrees for a unit vector. The
    // absolute value there makes the order of the parts irrelevant.
    const double dx = a.x - b.x, dy = a.y - b.y, L2 = dx * dx + dy * dy;
    if (L2 == 0) return 0;
    const double L = std::sqrt(L2);
    // The whole dot product is divided by L, so the test does not depend on the shape's size.
    if (std::fabs((dx * ux + dy * uy) / L) < 0.707) return 0;
    // The point must lie in both circles of radius L around the centres. With centres (0, 0) and
    // (10, 2), L2 is 104: (5, 1) is 26 from each and passes, while (-3, 0) is 173 from the second
    // and fails.
    const double ax = px - a.x, ay = py - a.y, bx = px - b.x, by = py - b.y;
    return ax * ax + ay * ay <= L2 && bx * bx + by * by <= L2 ? 1 : 0;
}
