// Border bands along the edges of the photo working copy, and the page's main and border gray values.
#include <cstdlib>

#include "core/Array2D.h"
#include "core/debug.h"
#include "grayquality/GrayQuality.h"

namespace {

// Looks for a border band on each side of the image by reducing every row and column in the outer
// quarters to its most frequent gray class. LineClass makes these profiles, and Jump finds the
// first abrupt change on the way inward. CheckEdge then combines the four sides into one main gray
// value and drops bands that are too close to it.
constexpr const char* kPrefix = "        ";

// The class (value / 10) holding most of the n pixels from p, `step` apart; the lowest on a tie.
uint8_t LineClass(const uint8_t* p, uint64_t n, uint64_t step) {
    // 255 / 10 is 25, so 26 counters cover every pixel value.
    uint64_t count[26] = {};
    for (uint64_t i = 0; i < n; ++i) ++count[p[i * step] / 10];
    int best = 0;
    for (int c = 1; c < 26; ++c)
        if (count[c] > count[best]) best = c;
    return static_cast<uint8_t>(best);
}

// shift is the number of lines outside the jump. outer and inner are gray values, ten times the
// class on either side of it; outer has meaning only while hasOuter is set.
struct Side {
    uint64_t shift = 0;
    bool hasOuter = false;
    int outer = 0;
    int inner = 0;
};

Side Jump(const uint8_t* a, uint64_t L) {
    Side side;
    for (uint64_t k = 3; k + 2 <= L; ++k) {
        if (std::abs(int{a[k]} - int{a[k + 1]}) > 2) {
            side.shift = k + 1;
            side.hasOuter = true;
            side.outer = 10 * a[k];
            side.inner = 10 * a[k + 1];
            return side;
        }
    }
    // An empty side (fewer than 4 lines) has the inner value 0.
    side.inner = L == 0 ? 0 : 10 * a[L - 1];
    return side;
}

}  // namespace

void CheckEdge(const uint8_t* image, uint64_t h, uint64_t w, uint64_t* ShiftPixelTop,
               uint64_t* ShiftPixelDown, uint64_t* ShiftPixelLeft, uint64_t* ShiftPixelRight,
               uint8_t* MainColor, uint8_t* MarkedColor) {
    MDBG(4, "", kPrefix, "->[%s:%d] %s in\n", LM_HERE);
    MDBG(7, "", kPrefix, "[%s:%d] _input[128]=%d\n%27sh=%ld\n%27sw=%ld \n", __FILE_NAME__, __LINE__,
         h * w > 128 ? image[128] : 0, kPrefix, static_cast<long>(h), kPrefix, static_cast<long>(w));
    const uint64_t qh = h / 4;
    const uint64_t qw = w / 4;
    char* area = nullptr;
    // On this exit none of the outputs is written, so the caller must give them usable values
    // beforehand.
    if (Alloc1D_Char(2 * (qh + qw), &area) == 0) {
        MDBG(4, "", kPrefix, "[%s:%d] no work area, edge check skipped\n", __FILE_NAME__, __LINE__);
        MDBG(4, "", kPrefix, "<-[%s:%d] %s out\n", LM_HERE);
        return;
    }
    // One allocation holds four profiles, in the order top, left, bottom, right, with lengths qh,
    // qw, qh, qw.
    auto* top = reinterpret_cast<uint8_t*>(area);
    uint8_t* left = top + qh;
    uint8_t* bottom = left + qw;
    uint8_t* right = bottom + qh;
    // The outermost three lines are left out, matching the start index in Jump. Bottom and right
    // are stored from their edge inward, so Jump reads all sides alike.
    for (uint64_t k = 3; k < qh; ++k) {
        top[k] = LineClass(image + k * w, w, 1);
        bottom[k] = LineClass(image + (h - 1 - k) * w, w, 1);
    }
    for (uint64_t k = 3; k < qw; ++k) {
        left[k] = LineClass(image + k, h, w);
        right[k] = LineClass(image + (w - 1 - k), h, w);
    }
    Side sides[4] = {Jump(top, qh), Jump(bottom, qh), Jump(left, qw), Jump(right, qw)};
    int main = sides[0].inner;
    // Equal sides are handled apart because hi and lo would then be the same index and three
    // values would be summed. Otherwise exactly two remain: 240, 240, 250 and 30 drop 250 and 30
    // and give 240.
    if (!(sides[1].inner == main && sides[2].inner == main && sides[3].inner == main)) {
        int hi = 0;
        int lo = 0;
        for (int i = 1; i < 4; ++i) {
            if (sides[i].inner > sides[hi].inner) hi = i;
            if (sides[i].inner < sides[lo].inner) lo = i;
        }
        int sum = 0;
        for (int i = 0; i < 4; ++i)
            if (i != hi && i != lo) sum += sides[i].inner;
        main = sum / 2;
    }
    int marked = 0;
    int count = 0;
    for (Side& s : sides) {
        // A band close to the main value is not a border. With main 240, outer values from 200 to
        // 270 are dismissed, while 190 stays.
        if (s.hasOuter && main - 40 <= s.outer && s.outer <= main + 30) {
            s.hasOuter = false;
            s.shift = 0;
        }
        if (s.hasOuter) {
            marked += s.outer;
            ++count;
        }
    }
    *ShiftPixelTop = sides[0].shift;
    *ShiftPixelDown = sides[1].shift;
    *ShiftPixelLeft = sides[2].shift;
    *ShiftPixelRight = sides[3].shift;
    *MainColor = static_cast<uint8_t>(main);
    *MarkedColor = static_cast<uint8_t>(count == 0 ? main : marked / count);
    Free1D_Char(&area);
    MDBG(10, "", kPrefix,
         "[%s:%d] ShiftPixelTop=%ld\n%28sShiftPixelDown=%ld\n%28sShiftPixelLeft=%ld\n%24s    "
         "ShiftPixelRight=%ld\n%28sMainColor=%d\n%28sMarkedColor=%d \n",
         __FILE_NAME__, __LINE__, static_cast<long>(*ShiftPixelTop), kPrefix,
         static_cast<long>(*ShiftPixelDown), kPrefix, static_cast<long>(*ShiftPixelLeft), kPrefix,
         static_cast<long>(*ShiftPixelRight), kPrefix, *MainColor, kPrefix, *MarkedColor);
    MDBG(4, "", kPrefix, "<-[%s:%d] %s out\n", LM_HERE);
}
