// Binding-line detection: one gutter candidate on each of 128 sampled columns and 128 sampled rows of a gray
// image (pixels, origin top-left), then the line through the pair of candidates that most candidates lie
// within about three pixels of. Column candidates give a line from the left edge to the right edge (steep 0),
// row candidates one from top to bottom (steep 1).
#include <cmath>
#include <cstdlib>

#include "bookscan/BSCBookScan.h"

namespace {

constexpr int32_t kSamples = 128;
constexpr int32_t kMargin = 8;
constexpr int32_t kMinAgreeing = 8;

struct Sample {
    int32_t x, y;
};

// Reads pixel `i` of one sampled line (a column or a row) of the image.
class SampledLine {
  public:
    SampledLine(const uint8_t* first, int32_t step, int32_t length)
        : first_(first), step_(step), length_(length) {}
    int32_t At(int32_t i) const { return first_[static_cast<int64_t>(i) * step_]; }
    int32_t length() const { return length_; }

  private:
    const uint8_t* first_;
    int32_t step_;
    int32_t length_;
};

// Where the longest run of pixels each strictly darker than the one before ends, walking from `from` to `to`
// by `dir`; -1 without a run.
int32_t DarkeningEnd(const SampledLine& line, int32_t from, int32_t to, int32_t dir) {
    int32_t run = 0, best = 0, at = -1;
    for (int32_t i = from; dir > 0 ? i <= to : i >= to; i += dir) {
        run = line.At(i) < line.At(i - dir) ? run + 1 : 0;
        if (run > best) {
            best = run;
            at = i;
        }
    }
    return at;
}

// The first position of the smallest non-zero value in from … to; -1 when all are 0.
int32_t DarkestPixel(const SampledLine& line, int32_t from, int32_t to) {
    int32_t at = -1, darkest = 256;
    for (int64_t k = from; k <= to; ++k) {
        const auto i = static_cast<int32_t>(k);
        const int32_t v = line.At(i);
        if (v != 0 && v < darkest) {
            darkest = v;
            at = i;
        }
    }
    return at;
}

int32_t Candidate(int32_t k, const SampledLine& line) {
    const int32_t n = line.length();
    switch (k % 3) {
        case 0:
            return DarkeningEnd(line, kMargin, n - kMargin - 1, 1);
        case 1:
            return DarkeningEnd(line, n - kMargin, kMargin + 1, -1);
        default:
            return DarkestPixel(line, kMargin, n - kMargin - 1);
    }
}

int64_t Distance(const IKLine& l, const Sample& s) {
    return std::llabs(int64_t{l.a} * s.x + int64_t{l.b} * s.y + l.c);
}

// Best line through pairs of samples; `rows` fits the row samples (line crossing top and bottom edges).
class PairFit {
  public:
    PairFit(const Sample* samples, bool rows, int32_t w, int32_t h)
        : s_(samples), rows_(rows), w_(w), h_(h) {}

    int32_t Run(IKLine* best) const {
        int32_t bestCount = 0;
        for (int32_t d = 1; d < kSamples; ++d) {
            for (int32_t j = d; j < kSamples; ++j) {
                const Sample& p = s_[j - d];
                const Sample& q = s_[j];
                if ((rows_ ? p.x : p.y) < 0 || (rows_ ? q.x : q.y) < 0) continue;
                IKLine line{};
                ikLineThroughPoints(p.x, p.y, q.x, q.y, &line);
                if (!CrossesEdges(line)) continue;
                const int32_t count = Agreeing(line);
                if (count > bestCount) {
                    bestCount = count;
                    *best = line;
                }
            }
        }
        return bestCount;
    }

  private:
    // Both ends inside the image; a line parallel to the edges it must cross is skipped.
    bool CrossesEdges(const IKLine& l) const {
        const int64_t divisor = rows_ ? l.a : l.b;
        if (divisor == 0) return false;
        const int64_t other = rows_ ? l.b : l.a;
        const int64_t far = (rows_ ? h_ : w_) - 1;
        const int64_t limit = (rows_ ? w_ : h_) - 1;
        const int64_t e0 = -int64_t{l.c} / divisor;
        const int64_t e1 = (-other * far - l.c) / divisor;
        return e0 >= 0 && e0 <= limit && e1 >= 0 && e1 <= limit;
    }

    int32_t Agreeing(const IKLine& l) const {
        const int64_t t = 3 * static_cast<int64_t>(std::sqrt(double(l.a) * l.a + double(l.b) * l.b));
        int32_t count = 0;
        for (int32_t k = 0; k < kSamples; ++k) count += Distance(l, s_[k]) < t ? 1 : 0;
        return count;
    }

    const Sample* s_;
    bool rows_;
    int32_t w_, h_;
};

}  // namespace

int32_t BSCDetectBindingLine(const uint8_t* image, int32_t w, int32_t h, IKLine* line) {
    Sample columns[kSamples], rows[kSamples];
    for (int32_t k = 0; k < kSamples; ++k) {
        const int32_t x = static_cast<int32_t>((int64_t{k} * w) >> 7);
        columns[k] = Sample{x, Candidate(k, SampledLine(image + x, w, h))};
        const int32_t y = static_cast<int32_t>((int64_t{k} * h) >> 7);
        rows[k] = Sample{Candidate(k, SampledLine(image + int64_t{y} * w, 1, w)), y};
    }
    IKLine columnLine{}, rowLine{};
    const int32_t cc = PairFit(columns, false, w, h).Run(&columnLine);
    const int32_t cr = PairFit(rows, true, w, h).Run(&rowLine);
    if (cc < kMinAgreeing && cr < kMinAgreeing) return kBSCNoLine;
    *line = cc > cr ? columnLine : rowLine;
    line->steep = cc > cr ? 0 : 1;
    return 0;
}
