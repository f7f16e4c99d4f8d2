// Block binarisation: a 7 x 7 smoothing (weights scaled to 2^15, or the 25 even taps to 2^14) gives each
// 8 x 8 block its darkest and lightest value; blocks with more than 40 levels of contrast get the mid
// value as threshold, the thresholds are smoothed and spread into blocks without contrast (128 where
// none arrives), and a 3 x 3 blur of each pixel (weights 1 2 1 / 2 4 2 / 1 2 1) is compared with 16 times
// its block's threshold.
#include "MBlockBinary.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Rows of the kernel for column offsets 0 to 3; columns 4 to 6 mirror 2 to 0.
constexpr int kHalf[7][4] = {{23, 117, 211, 234},     {117, 540, 915, 1056},  {211, 915, 1549, 1807},
                             {234, 1056, 1807, 2113}, {211, 915, 1549, 1807}, {117, 540, 915, 1056},
                             {23, 117, 211, 234}};

constexpr int K(int r, int c) {
    return kHalf[r][c <= 3 ? c : 6 - c];
}

// One page through the steps: its gray rows copied at their padded width, the 8 x 8 block grid with each
// block's range and threshold planes, and the bit rows written last.
class BlockBinarisation {
  public:
    BlockBinarisation(int width, int height, uint8_t** grayLines, uint8_t** bitLines)
        : w_(width),
          h_(height),
          grayLines_(grayLines),
          bitLines_(bitLines),
          grayRow_((static_cast<size_t>(width) + 3) / 4 * 4),
          bitRow_((static_cast<size_t>(width) + 31) / 32 * 4),
          wide_(static_cast<size_t>(width)),
          tw_((width + 7) / 8),
          th_((height + 7) / 8),
          blocks_(static_cast<size_t>(tw_) * th_) {}

    void Run() {
        if (w_ <= 7 || h_ <= 7) {
            CompareWithFixedThreshold();
            return;
        }
        CopyGray();
        FindBlockRanges();
        ThresholdContrastBlocks();
        if (!SmoothEveryBlock()) FillEmptyBlocks();
        GiveEmptyBlocksTheMidLevel();
        CompareBlurWithThresholds();
        WriteRows();
    }

  private:
    // Pages below 8 pixels across or down: black below 128.
    void CompareWithFixedThreshold() {
        for (int y = 0; y < h_; ++y) {
            uint8_t* out = bitLines_[y];
            std::memset(out, 0, bitRow_);
            for (int x = 0; x < w_; ++x) {
                if (grayLines_[y][x] < 128)
                    out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | (0x80 >> (x & 7)));
            }
        }
    }

    void CopyGray() {
        gray_.resize(grayRow_ * h_);
        for (int y = 0; y < h_; ++y) std::memcpy(&gray_[y * grayRow_], grayLines_[y], grayRow_);
    }

    int Gray(int x, int y) const { return static_cast<int>(gray_[static_cast<size_t>(y) * grayRow_ + x]); }

    // The darkest and lightest 7 x 7 smoothed value of every block. Interior columns take the 25 even
    // taps. Kernel row r takes the columns c of r's parity and rows 4 to 6 mirror 2 to 0, so each gray row
    // gives its four horizontal sums once (a ring of the last seven rows) and an output row adds seven of
    // them.
    void FindBlockRanges() {
        lo_.assign(blocks_, 255);
        hi_.assign(blocks_, 0);
        ring_.assign(7 * 4 * wide_, 0);
        seenRow_.assign(static_cast<size_t>(th_), false);
        for (int y = 0; y < 6 && y < h_; ++y) SumRow(y);
        for (int t = 0; t + 7 <= h_; ++t) {
            SumRow(t + 6);
            seenRow_[static_cast<size_t>(t / 8)] = true;
            RangeOfSmoothedRow(t);
        }
    }

    int* Sums(int y, int k) { return &ring_[(static_cast<size_t>(y % 7) * 4 + k) * wide_]; }

    void SumRow(int y) {
        constexpr int a0 = K(0, 0), b0 = K(0, 2), a1 = K(1, 1), b1 = K(1, 3), a2 = K(2, 0), b2 = K(2, 2),
                      a3 = K(3, 1), b3 = K(3, 3);
        const uint8_t* p = &gray_[static_cast<size_t>(y) * grayRow_];
        int *s0 = Sums(y, 0), *s1 = Sums(y, 1), *s2 = Sums(y, 2), *s3 = Sums(y, 3);
        for (int x = 3; x <= w_ - 4; ++x) {
            const int outer = p[x - 3] + p[x + 3], inner = p[x - 1] + p[x + 1], odd = p[x - 2] + p[x + 2];
            s0[x] = a0 * outer + b0 * inner;
            s1[x] = a1 * odd + b1 * p[x];
            s2[x] = a2 * outer + b2 * inner;
            s3[x] = a3 * odd + b3 * p[x];
        }
    }

    // The smoothed row whose window starts at gray row t, into the ranges of block row t / 8.
    void RangeOfSmoothedRow(int t) {
        const size_t blockRow = static_cast<size_t>(t / 8) * tw_;
        const int *r0 = Sums(t, 0), *r1 = Sums(t + 1, 1), *r2 = Sums(t + 2, 2), *r3 = Sums(t + 3, 3),
                  *r4 = Sums(t + 4, 2), *r5 = Sums(t + 5, 1), *r6 = Sums(t + 6, 0);
        for (int x = 0; x < w_; ++x) {
            const int s = x < 3 || x > w_ - 4 ? EdgeSmoothed(x, t)
                                              : (r0[x] + r1[x] + r2[x] + r3[x] + r4[x] + r5[x] + r6[x]) >> 14;
            const size_t b = blockRow + static_cast<size_t>(x / 8);
            const auto v = static_cast<uint8_t>(std::clamp(s, 0, 255));
            lo_[b] = std::min(lo_[b], v);
            hi_[b] = std::max(hi_[b], v);
        }
    }

    // The whole kernel, columns outside the page taking the edge column.
    int EdgeSmoothed(int x, int t) const {
        long sum = 0;
        for (int r = 0; r < 7; ++r) {
            for (int c = 0; c < 7; ++c) {
                const int col = std::clamp(x - 3 + c, 0, w_ - 1);
                sum += static_cast<long>(K(r, c)) * Gray(col, t + r);
            }
        }
        return static_cast<int>(sum >> 15);
    }

    // Blocks with more than 40 levels of contrast take their mid value, the others 0 (none yet).
    void ThresholdContrastBlocks() {
        planeA_.resize(blocks_);
        planeB_.resize(blocks_);
        for (size_t b = 0; b < blocks_; ++b) {
            const bool seen = seenRow_[b / static_cast<size_t>(tw_)];
            const int mn = seen ? lo_[b] : 0, mx = seen ? hi_[b] : 0;
            planeA_[b] = mx - mn <= 40 ? 0 : static_cast<uint8_t>((mx + mn) >> 1);
        }
    }

    // A block's smoothed value: the rounded mean of the non-zero values of it and its neighbours, when
    // there are at least two.
    bool Smoothed(const std::vector<uint8_t>& plane, size_t b, uint8_t* out) const {
        const int by = static_cast<int>(b / static_cast<size_t>(tw_)),
                  bx = static_cast<int>(b % static_cast<size_t>(tw_));
        int k = 0, sum = 0;
        for (int ny = std::max(by - 1, 0); ny <= std::min(by + 1, th_ - 1); ++ny) {
            for (int nx = std::max(bx - 1, 0); nx <= std::min(bx + 1, tw_ - 1); ++nx) {
                const uint8_t v = plane[static_cast<size_t>(ny) * tw_ + nx];
                if (v) {
                    ++k;
                    sum += v;
                }
            }
        }
        if (k < 2) return false;
        *out = static_cast<uint8_t>((sum + k / 2) / k);
        return true;
    }

    // Passes 1 and 2 smooth every block, each from the plane before its pass; true when a pass changed
    // none.
    bool SmoothEveryBlock() {
        bool settled = false;
        for (int pass = 1; pass <= 2 && !settled; ++pass) {
            settled = true;
            for (size_t b = 0; b < blocks_; ++b) {
                planeB_[b] = planeA_[b];
                if (Smoothed(planeA_, b, &planeB_[b])) settled = false;
            }
            planeA_.swap(planeB_);
        }
        return settled;
    }

    // Passes 3 to 100 fill only blocks still at 0 (a filled block is never 0 again), each from the plane
    // before its pass, until a pass fills none. A block's count of non-zero neighbours grows only when one
    // of them is filled: after pass 3 only the empty neighbours of the blocks filled in the pass before
    // are looked at.
    void FillEmptyBlocks() {
        for (size_t b = 0; b < blocks_; ++b) {
            if (planeA_[b] == 0) candidates_.push_back(b);
        }
        queued_.assign(blocks_, false);
        bool settled = false;
        for (int pass = 3; pass <= 100 && !settled; ++pass) {
            FillCandidates();
            QueueEmptyNeighboursOfFilled();
            settled = filled_.empty();
        }
    }

    void FillCandidates() {
        filled_.clear();
        for (const size_t b : candidates_) {
            uint8_t v = 0;
            queued_[b] = false;
            if (Smoothed(planeA_, b, &v)) filled_.emplace_back(b, v);
        }
        for (const auto& [b, v] : filled_) planeA_[b] = v;
    }

    void QueueEmptyNeighboursOfFilled() {
        candidates_.clear();
        for (const auto& [b, v] : filled_) {
            const int by = static_cast<int>(b / static_cast<size_t>(tw_)),
                      bx = static_cast<int>(b % static_cast<size_t>(tw_));
            for (int ny = std::max(by - 1, 0); ny <= std::min(by + 1, th_ - 1); ++ny) {
                for (int nx = std::max(bx - 1, 0); nx <= std::min(bx + 1, tw_ - 1); ++nx) {
                    const size_t n = static_cast<size_t>(ny) * tw_ + nx;
                    if (planeA_[n] == 0 && !queued_[n]) {
                        queued_[n] = true;
                        candidates_.push_back(n);
                    }
                }
            }
        }
    }

    // Blocks no threshold reached.
    void GiveEmptyBlocksTheMidLevel() {
        for (auto& v : planeA_) {
            if (v == 0) v = 128;
        }
    }

    // Rows 1 to h - 2; the first and last rows stay white.
    void CompareBlurWithThresholds() {
        bits_.assign(bitRow_ * h_, 0);
        column_.resize(wide_);
        for (int y = 1; y + 1 < h_; ++y) MarkDarkPixelsOfRow(y);
    }

    // The 3 x 3 blur as column sums (1 2 1 down) added across (1 2 1); the edge columns take their own
    // column and its neighbour twice.
    void MarkDarkPixelsOfRow(int y) {
        uint8_t* out = &bits_[static_cast<size_t>(y) * bitRow_];
        const size_t blockRow = static_cast<size_t>(y / 8) * tw_;
        const uint8_t *up = &gray_[static_cast<size_t>(y - 1) * grayRow_], *mid = up + grayRow_,
                      *down = mid + grayRow_;
        for (int x = 0; x < w_; ++x) column_[static_cast<size_t>(x)] = up[x] + 2 * mid[x] + down[x];
        for (int x = 0; x < w_; ++x) {
            int b;
            if (x == 0 || x == w_ - 1) {
                const int c0 = x == 0 ? 0 : w_ - 2;
                b = 2 * (column_[static_cast<size_t>(c0)] + column_[static_cast<size_t>(c0) + 1]);
            } else {
                b = column_[static_cast<size_t>(x) - 1] + 2 * column_[static_cast<size_t>(x)] +
                    column_[static_cast<size_t>(x) + 1];
            }
            if (b < 16 * planeA_[blockRow + static_cast<size_t>(x / 8)]) {
                out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | (0x80 >> (x & 7)));
            }
        }
    }

    void WriteRows() {
        for (int y = 0; y < h_; ++y)
            std::memcpy(bitLines_[y], &bits_[static_cast<size_t>(y) * bitRow_], bitRow_);
    }

    const int w_, h_;
    uint8_t** const grayLines_;
    uint8_t** const bitLines_;
    const size_t grayRow_, bitRow_, wide_;
    const int tw_, th_;
    const size_t blocks_;
    std::vector<uint8_t> gray_, bits_;
    std::vector<int> ring_, column_;
    std::vector<uint8_t> lo_, hi_;
    std::vector<bool> seenRow_;
    // planeA_ holds the thresholds; planeB_ is the plane a smoothing pass writes.
    std::vector<uint8_t> planeA_, planeB_;
    std::vector<size_t> candidates_;
    std::vector<bool> queued_;
    std::vector<std::pair<size_t, uint8_t>> filled_;
};

}  // namespace

void MBlockBinary::SetGrayImgBuf(int width, int height, uint8_t** lines) {
    m_nWidth = width;
    m_nHeight = height;
    m_lpGrayLine = lines;
}

void MBlockBinary::SetBzImgBuf(int width, int height, uint8_t** lines) {
    m_nWidth = width;
    m_nHeight = height;
    m_lpBzLine = lines;
}

bool MBlockBinary::Binarize() {
    if (m_nWidth <= 0 || m_nHeight <= 0 || !m_lpGrayLine || !m_lpBzLine) return true;
    BlockBinarisation(m_nWidth, m_nHeight, m_lpGrayLine, m_lpBzLine).Run();
    return true;
}
