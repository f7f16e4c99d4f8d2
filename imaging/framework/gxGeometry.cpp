/*
 * Collects numeric helpers that report through status codes and out parameters. The line fit
 * gathers coordinate sums in one pass, feeds them to one regression used in both axis directions,
 * and turns the mean squared residual into a quality score. Other functions work on lines, pixel
 * boxes, 2 x 2 matrices and histograms, and most depend only on their arguments. The shared state
 * is the three angle globals, which hold 0 until their init function has run. Eigenvalues have to
 * be computed before the eigenvectors, which take them as inputs.
 */
#include "framework/gxGeometry.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "core/ImageUtil.h"

double gxDegToRad = 0;
double gxRadToDeg = 0;
double gxPi = 0;

namespace {

// The line a x + b y + c = 0 with its mean squared residual. When `determined` is false the
// regression had no solution and the line is the axis-parallel one through the first point, with
// residual 0.
struct Fit {
    double a, b, c, residual;
    bool determined;
};

struct Sums {
    double n, x, y, xy, xx, yy;
};

// Least squares of v on u: v = -k u - c, with the mean squared residual; false when all u are equal.
bool Regress(double n, double su, double sv, double suv, double suu, double svv, double* k, double* c,
             double* residual) {
    // d is n squared times the variance of u, so 0 means that no slope exists. For the points
    // (0,1) and (1,3) with u = x, d = 2 * 1 - 1 * 1 = 1, k = -2 and c = -1, which is y = 2x + 1
    // with residual 0.
    const double d = n * suu - su * su;
    if (d == 0) return false;
    *k = -(n * suv - su * sv) / d;
    *c = -(sv * suu - suv * su) / d;
    *residual = ((2 * suv + *k * suu) * *k + svv + (n * *c + 2 * sv + 2 * *k * su) * *c) / n;
    return true;
}

// y on x: y = -A x - C.
Fit YOnX(const Sums& s, const GX_POINT& first) {
    double k = 0, c = 0, r = 0;
    // With all x equal, the line is x = first.x. Directions 1 and 2 of gx_FitLine use such a
    // fallback as it stands; direction 3 looks at the flag first.
    if (!Regress(s.n, s.x, s.y, s.xy, s.xx, s.yy, &k, &c, &r)) return Fit{1, 0, -double(first.x), 0, false};
    return Fit{k, 1, c, r, true};
}

// x on y: x = -B y - C.
Fit XOnY(const Sums& s, const GX_POINT& first) {
    double k = 0, c = 0, r = 0;
    if (!Regress(s.n, s.y, s.x, s.xy, s.yy, s.xx, &k, &c, &r)) return Fit{0, 1, -double(first.y), 0, false};
    return Fit{1, k, c, r, true};
}

// Each unit of residual costs 5 points and the fraction is cut off: 3.3 gives 100 - 16.5 = 83.5,
// returned as 83. From 20 upwards the score is 0. The absolute value covers a residual that
// rounding has pushed slightly below 0.
int64_t Quality(double residual) {
    const double r = std::fabs(residual);
    if (r >= 20) return 0;
    if (r == 0) return 100;
    return static_cast<int64_t>(100 - 5 * r);
}

bool Matches(uint8_t pixel, uint8_t value, int kind) {
    return kind == 1 ? pixel == value : pixel != value;
}

}  // namespace

int gx_FitLine(const GX_POINT* points, int32_t count, double* a, double* b, double* c, int direction,
               int64_t* quality) {
    if (points == nullptr || count <= 1 || direction < 1 || direction > 3) return -1;
    Sums s{double(count), 0, 0, 0, 0, 0};
    for (int32_t i = 0; i < count; ++i) {
        const double x = points[i].x, y = points[i].y;
        s.x += x;
        s.y += y;
        s.xy += x * y;
        s.xx += x * x;
        s.yy += y * y;
    }
    Fit fit{};
    if (direction == 1) {
        fit = XOnY(s, points[0]);
    } else if (direction == 2) {
        fit = YOnX(s, points[0]);
    } else {
        const Fit yx = YOnX(s, points[0]), xy = XOnY(s, points[0]);
        // All x are equal here. If all y are equal too, the points coincide and no line can be
        // chosen; otherwise the vertical fallback is the exact answer.
        if (!yx.determined) {
            if (!xy.determined) return -1;
            fit = yx;
        } else {
            // An undetermined x-on-y fit means that all y are equal, and its fallback is the exact
            // horizontal line. When both fits are determined the smaller residual wins, and a tie
            // goes to y on x.
            fit = xy.determined && yx.residual <= xy.residual ? yx : xy;
        }
    }
    if (a != nullptr) *a = fit.a;
    if (b != nullptr) *b = fit.b;
    if (c != nullptr) *c = fit.c;
    if (quality != nullptr) *quality = Quality(fit.residual);
    return 0;
}

// The slope of the line is -a / b, so a = 1, b = -1 gives 45 degrees. b = 0 is handled apart
// because the quotient would not exist.
int gx_LineAngle(double* angle, double a, double b) {
    if (angle == nullptr) return GX_ERR_ARGUMENT;
    *angle = b != 0 ? std::atan(-a / b) * 180 / M_PI : 90;
    return GX_SUCCESS;
}

int gx_IntersectLines(GX_DPOINT p, GX_DPOINT d, GX_DPOINT q1, GX_DPOINT q2, GX_DPOINT* out) {
    if (out == nullptr) return GX_ERR_ARGUMENT;
    // The cross product of d and q1 - q2, which is also 0 when d is null or q1 equals q2. For p =
    // (0,0), d = (1,0), q1 = (2,-1), q2 = (2,1) it is -2 and t is 2, so the lines meet at (2,0).
    const double denominator = d.x * (q1.y - q2.y) - d.y * (q1.x - q2.x);
    if (denominator == 0) return GX_ERR_UNSUITABLE;
    const double t = ((q1.y - q2.y) * (q1.x - p.x) + (p.y - q1.y) * (q1.x - q2.x)) / denominator;
    *out = GX_DPOINT{p.x + t * d.x, p.y + t * d.y};
    return GX_SUCCESS;
}

int gx_ProjectPoint(const GX_POINT* source, GX_POINT* out, int32_t millimetres, int32_t angle,
                    int32_t resolution) {
    if (source == nullptr || out == nullptr) return GX_ERR_ARGUMENT;
    const double degrees = angle / 1000.0;
    const double c = CosDeg(degrees), s = SinDeg(degrees);
    // Slope magnitudes repeat every 180 degrees and do not depend on the sign of the angle, so
    // 210000 and -30000 both lead to the same slopes: 30000 and 30000.
    const int32_t reduced = std::abs(angle % 180000);
    // Whole and ten-thousandth parts of the slope magnitudes.
    int64_t hc = 0, lc = 0, ht = 0, lt = 0;
    // Each slope is computed only where it is finite: the cotangent is skipped when `reduced` is 0
    // only through the branch below, and 90 degrees is left out here.
    if (reduced != 90000) {
        const double cot = std::fabs(1 / TanDeg(reduced / 1000.0));
        hc = static_cast<int64_t>(cot);
        lc = static_cast<int64_t>((cot - double(hc)) * 10000);
    }
    if (reduced != 0) {
        const double tan = std::fabs(TanDeg(reduced / 1000.0));
        ht = static_cast<int64_t>(tan);
        lt = static_cast<int64_t>((tan - double(ht)) * 10000);
    }
    // Length in pixels, with the resolution in pixels per 25.4 mm; the factor 10 keeps the
    // division in integers. 25 mm at 300 gives 75000 / 254 = 295.
    const int64_t r = int64_t(millimetres) * 10 * resolution / 254;
    const auto dx = static_cast<int64_t>(c * double(r) + 0.5);
    const auto dy = static_cast<int64_t>(s * double(r) + 0.5);
    // The longer component is used directly and the shorter one follows from the slope in integer
    // arithmetic. A slope of 1.25 is held as 1 and 2500, so a step of 101 yields 101 + 25 = 126.
    // Each output coordinate is written from the same source coordinate, so `out` may be `source`.
    if (std::llabs(dx) < std::llabs(dy)) {
        out->y = static_cast<int32_t>(source->y + dy);
        out->x = static_cast<int32_t>(source->x + hc * dy + lc * dy / 10000);
    } else {
        out->x = static_cast<int32_t>(source->x + dx);
        out->y = static_cast<int32_t>(source->y + ht * dx + lt * dx / 10000);
    }
    return GX_SUCCESS;
}

// The error code is returned in place of the maximum, and a list of negative values can have that
// same number as its maximum. Only *status tells the two apart.
int32_t gx_MaxValue(const int32_t* values, int32_t count, int* status) {
    if (values == nullptr || count < 1) {
        if (status != nullptr) *status = GX_ERR_ARGUMENT;
        return GX_ERR_ARGUMENT;
    }
    int32_t result = values[0];
    for (int32_t i = 1; i < count; ++i) result = values[i] > result ? values[i] : result;
    if (status != nullptr) *status = GX_SUCCESS;
    return result;
}

int32_t gx_BufMax(const GX_BUF* buffer, int* status) {
    if (buffer == nullptr || buffer->cpBuf == nullptr) {
        if (status != nullptr) *status = GX_ERR_ARGUMENT;
        return GX_ERR_ARGUMENT;
    }
    if (buffer->iDataNumber < 1) {
        if (status != nullptr) *status = GX_ERR_UNSUITABLE;
        return GX_ERR_UNSUITABLE;
    }
    // iDataNumber is passed on as a count of int32 values, not of bytes.
    return gx_MaxValue(static_cast<const int32_t*>(buffer->cpBuf), buffer->iDataNumber, status);
}

int gx_ValueBox(const GX_IMAGE* image, const int32_t* search, int32_t* box, uint8_t value, int kind) {
    if (image == nullptr || search == nullptr || box == nullptr || image->bits != 8 ||
        (kind != 1 && kind != 2)) {
        return GX_ERR_ARGUMENT;
    }
    const int32_t left = search[0] < 0 ? 0 : search[0];
    const int32_t right = search[1] >= image->width ? image->width - 1 : search[1];
    const int32_t top = search[2] < 0 ? 0 : search[2];
    const int32_t bottom = search[3] >= image->height ? image->height - 1 : search[3];
    // The box starts inside out, one step beyond the opposite edges, so the first match sets all
    // four sides. If no pixel of a non-empty range matches, r stays below l and `box` is left
    // untouched.
    int32_t l = right + 1, r = left - 1, t = bottom + 1, b = top - 1;
    for (int32_t y = top; y <= bottom; ++y) {
        const uint8_t* row = image->pixels + int64_t(y) * image->bytesPerLine;
        for (int32_t x = left; x <= right; ++x) {
            if (!Matches(row[x], value, kind)) continue;
            l = x < l ? x : l;
            r = x > r ? x : r;
            t = y < t ? y : t;
            b = y > b ? y : b;
        }
    }
    if (r < l) return GX_ERR_NOT_FOUND;
    box[0] = l;
    box[1] = r;
    box[2] = t;
    box[3] = b;
    return GX_SUCCESS;
}

// The globals are written once; concurrent callers wait until that is done and later calls change
// nothing. Code that reads them needs this call before it.
void gx_InitAngleConstants() {
    static std::once_flag once;
    std::call_once(once, [] {
        gxPi = M_PI;
        gxDegToRad = M_PI / 180;
        gxRadToDeg = 180 / M_PI;
    });
}

// The root cannot be negative, so both values are real and *first is the larger or equal one. The
// matrix (2 1; 1 2) has the root 2 and the values 3 and 1. The off-diagonal elements must be
// exactly equal.
int gx_Eigenvalues2x2(const double* m, double* first, double* second) {
    if (m == nullptr || first == nullptr || second == nullptr || m[1] != m[2]) return GX_ERR_ARGUMENT;
    const double e = std::sqrt((m[0] - m[3]) * (m[0] - m[3]) + 4 * m[1] * m[1]);
    *first = (m[0] + m[3] + e) / 2;
    *second = (m[0] + m[3] - e) / 2;
    return GX_SUCCESS;
}

int gx_Eigenvectors2x2(const double* m, double* first, double* second, double l1, double l2) {
    if (m == nullptr || first == nullptr || second == nullptr || m[1] != m[2]) return GX_ERR_ARGUMENT;
    // A diagonal matrix has the axes as eigenvectors. The axis of the larger diagonal element
    // comes first, matching the order of gx_Eigenvalues2x2, and l1 and l2 are not used.
    if (m[1] == 0) {
        const bool xFirst = m[0] >= m[3];
        first[0] = xFirst ? 1 : 0;
        first[1] = xFirst ? 0 : 1;
        second[0] = xFirst ? 0 : 1;
        second[1] = xFirst ? 1 : 0;
        return GX_SUCCESS;
    }
    // (b, l - a) solves the first row of the eigenvector equation, and b is not 0 here, so neither
    // length is 0. For (2 1; 1 2) with 3 and 1 the directions are (1,1) and (1,-1), each scaled to
    // length 1.
    const double n1 = std::hypot(m[1], l1 - m[0]), n2 = std::hypot(m[1], l2 - m[0]);
    first[0] = m[1] / n1;
    first[1] = (l1 - m[0]) / n1;
    second[0] = m[1] / n2;
    second[1] = (l2 - m[0]) / n2;
    return GX_SUCCESS;
}

int gx_ResampleToInts(int32_t* out, int32_t outCount, int32_t peak, const double* in, int32_t inCount,
                      double factor) {
    if (out == nullptr || in == nullptr || outCount < 1 || inCount < 1) return GX_ERR_ARGUMENT;
    int32_t largest = 0;
    for (int32_t i = 0; i < outCount; ++i) {
        // Output i falls at i * inCount / outCount between two inputs, and the last input stands
        // in for its missing successor. {0, 10} resampled to 4 values with factor 1 gives 0, 5,
        // 10, 10; a peak of 100 then makes them 0, 50, 100, 100.
        const double position = double(i) * inCount / outCount;
        const auto e = static_cast<int32_t>(position);
        const double f = position - e;
        const double next = e + 1 < inCount ? in[e + 1] : in[e];
        out[i] = static_cast<int32_t>(((1 - f) * in[e] + f * next) * factor);
        largest = out[i] > largest ? out[i] : largest;
    }
    // Without a positive value there is nothing to scale by, and the values stay as they are.
    if (largest > 0) {
        for (int32_t i = 0; i < outCount; ++i)
            out[i] = static_cast<int32_t>(int64_t(out[i]) * peak / largest);
    }
    return GX_SUCCESS;
}

int gx_HistogramAll(const uint8_t* pixels, int32_t width, int32_t rows, int32_t* histogram, int32_t* count) {
    return gx_HistogramWhereKey(pixels, nullptr, 0, width, rows, histogram, count);
}

int gx_HistogramInRange(const uint8_t* pixels, int32_t width, int32_t rows, int32_t* histogram, int low,
                        int high) {
    if (pixels == nullptr || histogram == nullptr || width < 0 || rows < 0) return GX_ERR_ARGUMENT;
    // Rows follow each other without padding. Counts are added to what `histogram` already holds,
    // so the caller clears it first or gathers several images in it.
    for (int64_t i = 0; i < int64_t(width) * rows; ++i) {
        if (pixels[i] >= low && pixels[i] <= high) ++histogram[pixels[i]];
    }
    return GX_SUCCESS;
}

int gx_HistogramWhereKey(const uint8_t* pixels, const uint8_t* keys, uint8_t key, int32_t width,
                         int32_t height, int32_t* histogram, int32_t* count) {
    if (pixels == nullptr || histogram == nullptr || width < 0 || height < 0) return GX_ERR_ARGUMENT;
    int32_t counted = 0;
    for (int64_t i = 0; i < int64_t(width) * height; ++i) {
        // Null keys let every pixel through, which is how gx_HistogramAll uses this loop. Here too
        // the bins are added to, while *count covers this call alone.
        if (keys != nullptr && keys[i] != key) continue;
        ++histogram[pixels[i]];
        ++counted;
    }
    if (count != nullptr) *count = counted;
    return GX_SUCCESS;
}

// Repeatedly splits the bins at the threshold and moves it to the middle of the two class means,
// until it stays put or the rounds run out. Counts {5, 0, 0, 5} start at 2, move to (0 + 3) / 2 =
// 1 and stay there. The threshold bin itself belongs to the upper class.
int32_t gx_IterativeThreshold(const int32_t* histogram, int32_t n) {
    if (histogram == nullptr || n < 2) return GX_ERR_ARGUMENT;
    int32_t threshold = n / 2;
    for (int round = 0; round < 15; ++round) {
        double lowSum = 0, lowCount = 0, highSum = 0, highCount = 0;
        for (int32_t i = 0; i < n; ++i) {
            (i < threshold ? lowSum : highSum) += double(i) * histogram[i];
            (i < threshold ? lowCount : highCount) += histogram[i];
        }
        // An empty class takes the end of the scale as its mean, 0 or n - 1, which avoids a
        // division by 0.
        const auto low = static_cast<int32_t>(lowCount > 0 ? lowSum / lowCount : 0);
        const auto high = static_cast<int32_t>(highCount > 0 ? std::ceil(highSum / highCount) : n - 1);
        const int32_t next = (low + high) / 2;
        if (next == threshold) break;
        threshold = next;
    }
    return threshold;
}

int gx_GetPointsRange(const GX_DPOINT* points, int32_t count, double* minY, double* maxY, double* minX,
                      double* maxX) {
    if (points == nullptr || count < 1 || minY == nullptr || maxY == nullptr || minX == nullptr ||
        maxX == nullptr) {
        return GX_ERR_ARGUMENT;
    }
    *minY = *maxY = points[0].y;
    *minX = *maxX = points[0].x;
    // fmin and fmax return the other operand when one is NaN, so a NaN in a later point does not
    // displace the range found so far.
    for (int32_t i = 1; i < count; ++i) {
        *minY = std::fmin(*minY, points[i].y);
        *maxY = std::fmax(*maxY, points[i].y);
        *minX = std::fmin(*minX, points[i].x);
        *maxX = std::fmax(*maxX, points[i].x);
    }
    return GX_SUCCESS;
}
