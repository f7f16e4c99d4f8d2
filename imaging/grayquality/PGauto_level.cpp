// Level stretch of the photo tone table from the histogram, with its range options.
#include <algorithm>

#include "core/debug.h"
#include "grayquality/GrayQuality.h"

namespace {

constexpr const char* kPrefix = "      ";
constexpr int kWindow = 35;  // width of the end windows, in levels, less one

uint64_t Sum(const uint64_t* nr, int from, int to) {
    uint64_t s = 0;
    for (int i = std::max(from, 0); i <= std::min(to, 255); ++i) s += nr[i];
    return s;
}

void Exit(int tag) {
    MDBG(3, "", kPrefix, "<-[%s:%d] %s out (tag=%d)\n\n", __FILE_NAME__, __LINE__, "auto_level", tag);
}

// One stretch: the histogram's occupied range, the range trimmed of thin tails, the stretch bounds, then
// the table and histogram mapped through them. Levels 0-255, counts in pixels of the working copy.
class AutoLevel {
  public:
    AutoLevel(uint64_t size, uint8_t* table, uint64_t* nr, uint8_t OriTop, uint8_t OriTopHigh, uint8_t top,
              uint8_t top_highlight, int option, int displacement)
        : size_(size),
          table_(table),
          nr_(nr),
          OriTop_(OriTop),
          OriTopHigh_(OriTopHigh),
          top_(top),
          top_highlight_(top_highlight),
          option_(option),
          S_(2 * displacement >= 64 ? 0 : size >> (2 * displacement)),
          U_(static_cast<double>(S_) * 0.0001),
          Uf_(static_cast<uint64_t>(U_)),
          G_(std::max<uint64_t>(Uf_ / 5, 10)),
          extra_(option < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(option)) : 0),
          effective_(option) {}

    void Run() {
        FindOccupiedRange();
        begin_ = OriBeg_;
        end_ = OriEnd_;
        if (option_ == 0 || option_ == 2) {
            TrimBegin();
            TrimEnd();
        }
        MDBG(9, "", kPrefix, "[%s:%d] begin = %d%26send= %d\n", __FILE_NAME__, __LINE__, begin_, kPrefix,
             end_);
        AdjustBegin_ = begin_;
        AdjustEnd_ = end_;
        if (!ChooseStretch()) {
            Exit(1);
            return;
        }
        if (adjust_) FindStretchBounds();
        MDBG(9, "", kPrefix, "[%s:%d] option=%ld, AdjustBegin=%ld, AdjustEnd=%ld\n", __FILE_NAME__, __LINE__,
             static_cast<long>(effective_), static_cast<long>(AdjustBegin_), static_cast<long>(AdjustEnd_));
        StretchTable();
        RemapHistogram();
        Exit(0);
    }

  private:
    // First level after an empty one (0 when a dark page starts at 0) and the last occupied level.
    void FindOccupiedRange() {
        for (int v = 1; v <= 255; ++v) {
            if (nr_[v - 1] == 0 && nr_[v] != 0) {
                OriBeg_ = v;
                break;
            }
        }
        if (OriBeg_ > 128 && nr_[0] != 0) OriBeg_ = 0;
        for (int v = 255; v >= 0; --v) {
            if (nr_[v] != 0) {
                OriEnd_ = v;
                break;
            }
        }
        MDBG(9, "", kPrefix, "[%s:%d] OriBeg= %d%26sOriEnd= %d\n", __FILE_NAME__, __LINE__, OriBeg_, kPrefix,
             OriEnd_);
    }

    // Begin moves to the first level of G pixels, then past a sparse or light window to the first of 100.
    void TrimBegin() {
        if (Uf_ != 0) {
            begin_ = 0;
            for (int i = OriBeg_; i <= 255; ++i) {
                if (nr_[i] >= G_) {
                    begin_ = i;
                    break;
                }
            }
        }
        const int top_of_window = std::min(begin_ + kWindow, 255);
        const uint64_t W = Sum(nr_, begin_, top_of_window);
        int k = 0;
        for (int i = begin_; i <= top_of_window; ++i) k += nr_[i] < 51 ? 1 : 0;
        if (k < 20 && static_cast<double>(W) >= U_) return;
        for (int i = begin_ + 1; i <= 255; ++i) {
            if (nr_[i] > 100) {
                begin_ = i;
                break;
            }
        }
    }

    // End likewise from the top, with sparse bins below 11 pixels.
    void TrimEnd() {
        if (Uf_ != 0 && OriEnd_ != 0) {
            end_ = 0;
            for (int i = OriEnd_; i >= 1; --i) {
                if (nr_[i] >= G_) {
                    end_ = i;
                    break;
                }
            }
        }
        uint64_t W = 0;
        int k = 0;
        if (end_ >= kWindow) {
            W = Sum(nr_, end_ - kWindow, end_);
            for (int i = end_ - kWindow; i <= end_; ++i) k += nr_[i] < 11 ? 1 : 0;
        }
        if (k < 20 && static_cast<double>(W) >= U_) return;
        for (int i = end_ - 1; i >= 0; --i) {
            if (nr_[i] > 100) {
                end_ = i;
                break;
            }
        }
    }

    // Whether the option stretches at all, and how: adjust_ searches the bounds, full_ maps E to 255.
    bool ChooseStretch() {
        if (option_ == 0) return WideEnoughBothEnds();
        if (option_ == 1) return ChooseLightRange();
        if (option_ == 2) {
            adjust_ = full_ = true;
            return true;
        }
        if (option_ < 0) {
            adjust_ = true;
            return true;
        }
        return false;
    }

    // Option 0: both end windows hold half a percent over a wide range, or one holds a tenth over a wider.
    bool WideEnoughBothEnds() {
        uint64_t up = 0;
        uint64_t down = 0;
        const bool useLower = 3 * nr_[255] >= 2 * nr_[top_];
        for (int i = begin_; i <= std::min(begin_ + kWindow, 255); ++i) {
            up += nr_[i];
            if (i <= end_) {
                const int j = begin_ + end_ - i;
                down += j == 255 && useLower ? nr_[254] : nr_[j];
            }
        }
        const int d = end_ - begin_;
        const bool pass =
            (200 * up >= S_ && 200 * down >= S_ && d > 99) || (d > 169 && (10 * up >= S_ || 10 * down >= S_));
        if (pass) adjust_ = full_ = true;
        return pass;
    }

    // Option 1: a wide enough occupied range, its top lowered under a highlight peak; a very wide one with
    // full end windows is stretched as option 0.
    bool ChooseLightRange() {
        const uint64_t light = nr_[250] + nr_[251] + nr_[252] + nr_[253] + nr_[254] + 2 * nr_[255];
        const int d0 = OriEnd_ - OriBeg_;
        const bool pass = static_cast<double>(light) >= 0.8 * static_cast<double>(size_) ? d0 > 83 : d0 > 62;
        if (!pass) return false;
        const int lowered = LoweredEnd();
        AdjustBegin_ = OriBeg_;
        AdjustEnd_ = lowered;
        if (lowered - OriBeg_ <= 169) return true;
        AdjustEnd_ = OriEnd_;
        const uint64_t up = Sum(nr_, OriBeg_, OriBeg_ + kWindow);
        const uint64_t down = Sum(nr_, OriEnd_ - OriBeg_ - kWindow, OriEnd_ - OriBeg_);
        const double limit = static_cast<double>(S_) * 0.005;
        if (static_cast<double>(up) >= limit && static_cast<double>(down) >= limit) {
            effective_ = 0;
            begin_ = OriBeg_;
            end_ = OriEnd_;
            adjust_ = full_ = true;
        }
        return true;
    }

    // Below a highlight peak apart from the main one, the top level holding an eighth of level 254 or less.
    int LoweredEnd() const {
        if (top_highlight_ != top_ || OriTop_ == OriTopHigh_) return OriEnd_;
        const uint64_t limit = nr_[254] / 8;
        for (int i = 254; i >= 0; --i) {
            if (nr_[i] <= limit) return i;
        }
        return OriEnd_;
    }

    // Bounds where the end windows first reach half a percent of the page.
    void FindStretchBounds() {
        uint64_t running = extra_ + nr_[begin_];
        AdjustBegin_ = begin_;
        if (200 * running < size_) {
            bool found = false;
            for (int i = begin_ + 1; i <= std::min(begin_ + kWindow, 255); ++i) {
                running += nr_[i];
                if (200 * running >= size_) {
                    AdjustBegin_ = i;
                    found = true;
                    break;
                }
            }
            // A window cut at 255 ends like a full one.
            if (!found) AdjustBegin_ = running != 0 ? std::min(begin_ + kWindow, 255) : begin_;
        }
        AdjustEnd_ = end_;
        if (end_ < kWindow) return;
        running = 0;
        for (int i = end_; i >= end_ - kWindow; --i) {
            running += nr_[i];
            if (200 * running >= size_ && i > AdjustBegin_) {
                AdjustEnd_ = i;
                break;
            }
        }
    }

    // The table through [B, E]; from its first 255 on, every entry 255.
    void StretchTable() {
        const int B = AdjustBegin_;
        const int E = AdjustEnd_;
        for (int k = 0; k < 256; ++k) {
            const int v = table_[k];
            int out;
            if (full_) {
                out = v <= B ? 0 : v >= E ? 255 : (v - B) * 255 / (E - B);
            } else {
                out = v >= E ? v : v <= B ? 0 : (v - B) * E / (E - B);
            }
            table_[k] = static_cast<uint8_t>(out);
        }
        int first = 255;
        for (int i = 1; i < 256; ++i) {
            if (table_[i] == 255) {
                first = i;
                break;
            }
        }
        for (int i = first; i < 256; ++i) table_[i] = 255;
    }

    // The histogram as the stretched table maps it, the tails beyond B and E folded into their ends.
    void RemapHistogram() {
        const int B = AdjustBegin_;
        const int E = AdjustEnd_;
        uint64_t old[256];
        std::copy(nr_, nr_ + 256, old);
        std::fill(nr_, nr_ + 256, 0);
        if (E < B) return;
        for (int v = B; v <= E; ++v) {
            if (v == B) {
                nr_[table_[B]] = Sum(old, 0, B);
            } else if (v == E) {
                nr_[table_[E]] = Sum(old, E, 255);
            } else {
                nr_[table_[v]] = old[v];
            }
        }
    }

    const uint64_t size_;
    uint8_t* const table_;
    uint64_t* const nr_;
    const uint8_t OriTop_, OriTopHigh_, top_, top_highlight_;
    const int option_;
    const uint64_t S_;   // pixels at full resolution
    const double U_;     // a ten-thousandth of S_
    const uint64_t Uf_;  // U_ whole
    const uint64_t G_;   // pixels a level needs to count as occupied
    const uint64_t extra_;
    int OriBeg_ = 0, OriEnd_ = 255;
    int begin_ = 0, end_ = 255;
    int AdjustBegin_ = 0, AdjustEnd_ = 255;
    bool adjust_ = false, full_ = false;
    int effective_;
};

}  // namespace

void auto_level(uint64_t size, uint8_t* table, uint64_t* nr, uint8_t OriTop, uint8_t OriTopHigh, uint8_t top,
                uint8_t top_highlight, int option, int displacement) {
    MDBG(3, "", kPrefix, "->[%s:%d] %s in\n", LM_HERE);
    MDBG(
        6, "", kPrefix,
        "[%s:%d] size= %ld\n%26stable[128]=%d\n%26snr[128]=%d\n%26sOriTop=%d\n\t%18sOriTopHigh= %d\n%26stop= "
        "%d\n%26stop_highlight= %d\n%26sdisplacement= %d\n\t%18soption= %d\n",
        __FILE_NAME__, __LINE__, static_cast<long>(size), kPrefix, table[128], kPrefix,
        static_cast<int>(nr[128]), kPrefix, OriTop, kPrefix, OriTopHigh, kPrefix, top, kPrefix, top_highlight,
        kPrefix, displacement, kPrefix, option);
    if (top <= 10) {
        MDBG(9, "", kPrefix, "[%s:%d] top <= 10\n", __FILE_NAME__, __LINE__);
        MDBG(3, "", kPrefix, "<-[%s:%d] %s out\n", LM_HERE);
        return;
    }
    AutoLevel(size, table, nr, OriTop, OriTopHigh, top, top_highlight, option, displacement).Run();
}
