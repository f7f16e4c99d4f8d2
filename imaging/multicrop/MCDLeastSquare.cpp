// Least-squares side fit: from n sample points (analysis pixels, x right, y down) taken along one side of
// a document, the slope m and intercept b of y = m x + b over the samples that follow the most frequent
// direction between neighbouring samples; m = 0 is horizontal, m = 1000 encodes the vertical line x = b.
// The error is the sum of the kept samples' distances from the line (vertical when |m| < 1, horizontal
// otherwise), plus 15 for a fit of 9 samples or fewer.
#include "multicrop/MCDLeastSquare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/debug.h"

namespace {

constexpr int kRoom = 30;
constexpr double kVertical = 1000.0;
constexpr double kVerticalStep = 10000.0;

class SideFit {
  public:
    SideFit(const int* x, const int* y, int n) : x_(x), y_(y), n_(std::clamp(n, 0, kRoom)) {}

    double Run(double* b, double* error) {
        PairAngles();
        DominantAngle();
        KeepPoints();
        Line(b, error);
        AddError(*b, error);
        return m_;
    }

    // Distance of (px, py) from the line, across the line's flatter axis.
    double Distance(double b, int px, int py) const {
        return std::fabs(m_) < 1 ? std::fabs(m_ * px + b - py) : std::fabs((py - b) / m_ - px);
    }

  private:
    void PairAngles() {
        for (int i = 0; i + 1 < n_; ++i) {
            angles_[i] = x_[i + 1] == x_[i]
                             ? kVerticalStep
                             : std::atan(double(y_[i + 1] - y_[i]) / double(x_[i + 1] - x_[i]));
            MDBG(4, "", "\t\t\t\t", "[%s:%d] 1: %d %d %f\n", __FILE_NAME__, __LINE__, x_[i], y_[i],
                 angles_[i]);
        }
    }

    // The value of the longest run of equal angles (the smallest of equally long ones), 0 when none repeats.
    void DominantAngle() {
        double sorted[kRoom] = {};
        std::copy(angles_, angles_ + n_, sorted);
        std::qsort(sorted, size_t(n_), sizeof(double), MCDCompareDouble);
        int run = 1;
        for (int i = 1; i < n_; ++i) {
            run = sorted[i] == sorted[i - 1] ? run + 1 : 1;
            if (run > count_) {
                count_ = run;
                dominant_ = sorted[i];
            }
        }
        MDBG(4, "", "\t\t\t\t", "[%s:%d] 3: %f %d\n", __FILE_NAME__, __LINE__, dominant_, count_);
    }

    void KeepPoints() {
        for (int i = 0; i < n_; ++i) {
            const bool keep = count_ <= 4   ? true
                              : count_ < 12 ? angles_[i] > dominant_ - 0.01 && angles_[i] < dominant_ + 0.01
                                            : angles_[i] == dominant_;
            if (!keep) continue;
            kx_[k_] = x_[i];
            ky_[k_] = y_[i];
            ++k_;
        }
        MDBG(4, "", "\t\t\t\t", "[%s:%d] 4: %d\n", __FILE_NAME__, __LINE__, k_);
    }

    void Line(double* b, double* error) {
        if (dominant_ == 0.0) return Horizontal(b);
        if (k_ == 0) {
            m_ = 0;
            *b = 0;
            *error = 1000;
            return;
        }
        int64_t sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (int i = 0; i < k_; ++i) {
            sx += kx_[i];
            sy += ky_[i];
            sxx += kx_[i] * kx_[i];
            sxy += kx_[i] * ky_[i];
        }
        const int64_t det = k_ * sxx - sx * sx;
        if (det == 0) return k_ * kx_[3] == sx ? Vertical(b) : Horizontal(b);
        m_ = (double(k_) * sxy - double(sx) * sy) / det;
        *b = double(sy / k_) - double(sx / k_) * m_;
        if (std::fabs(m_) >= 160)
            Vertical(b);
        else if (std::fabs(m_) < 0.001)
            Horizontal(b);
        MDBG(4, "", "\t\t\t\t", "[%s:%d] 7: %f %f\n", __FILE_NAME__, __LINE__, m_, *b);
    }

    void Horizontal(double* b) {
        m_ = 0;
        *b = ky_[1];
    }
    void Vertical(double* b) {
        m_ = kVertical;
        *b = kx_[3];
    }

    void AddError(double b, double* error) const {
        for (int i = 0; i < k_; ++i)
            *error += m_ == kVertical ? std::fabs(kx_[i] - b)
                      : m_ == 0.0     ? std::fabs(ky_[i] - b)
                                      : Distance(b, kx_[i], ky_[i]);
        if (k_ <= 9) *error += 15;
        MDBG(4, "", "\t\t\t\t", "[%s:%d] 8: %f\n", __FILE_NAME__, __LINE__, *error);
    }

    const int* x_;
    const int* y_;
    int n_;
    double angles_[kRoom] = {};
    double dominant_ = 0;
    int count_ = 1;
    int kx_[kRoom] = {};
    int ky_[kRoom] = {};
    int k_ = 0;
    double m_ = 0;
};

// Moves (*px, *py) onto (sx, sy) when it lies 1.7 to 10 px off the line and the sample within 1.7.
void Snap(const SideFit& fit, double b, int sx, int sy, int* px, int* py) {
    const double off = fit.Distance(b, *px, *py);
    if (off > 1.7 && off < 10 && fit.Distance(b, sx, sy) < 1.7) {
        *px = sx;
        *py = sy;
    }
}

}  // namespace

int MCDCompareDouble(const void* a, const void* b) {
    const double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
    return x > y ? 1 : x < y ? -1 : 0;
}

double MCDLeastSquare(const int* vec_x, const int* vec_y, int n, double* b, double* error, int* x_start,
                      int* y_start, int* x_end, int* y_end) {
    uint64_t start = 0;
    MGetTickCount(&start);
    MDBG(4, "", "\t\t\t\t", "\n   =>In %s <MCDLS> \n   [%s:%d]  \n", __func__, __FILE_NAME__, __LINE__);
    SideFit fit(vec_x, vec_y, n);
    const double m = fit.Run(b, error);
    const bool ends = *x_start != 0 || *y_start != 0 || *x_end != 0 || *y_end != 0;
    if (ends && n > 0 && std::fabs(m) > 0.0016 && m != kVertical) {
        Snap(fit, *b, vec_x[0], vec_y[0], x_start, y_start);
        Snap(fit, *b, vec_x[n - 1], vec_y[n - 1], x_end, y_end);
    }
    MDBG(4, "", "\t\t\t\t", "\n   <=Out %s <MCDLS> \n   [%s:%d]  \n", __func__, __FILE_NAME__, __LINE__);
    uint64_t end = start;
    MGetTickCount(&end);
    MDBG(kLevelTiming, "", "\t\t\t\t", "\n[%s:%d] Time=%ld ms\n", __FILE_NAME__, __LINE__, long(end - start));
    return m;
}

int MCDPickOfThree(int a, int b, int c, int tol) {
    const int mn = std::min({a, b, c});
    if (std::abs(a - b) < tol && std::abs(b - c) < tol && std::abs(c - a) < tol) return mn;
    int p = b, q = c;
    if (b == mn && a != mn) {
        p = a;
        q = c;
    } else if (c == mn && a != mn && b != mn) {
        p = a;
        q = b;
    }
    return std::abs(p - q) >= tol ? std::max(p, q) : std::min(p, q);
}

int MCDExtremeOfThree(int a, int b, int c, uint64_t /*ignored*/, int mode) {
    return mode == 1 ? std::max({a, b, c}) : std::min({a, b, c});
}
