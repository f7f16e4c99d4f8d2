/*
 * Separates ink from paper by estimating the paper's brightness under each pixel and asking how
 * much darker the pixel is. Binarize makes a first split with local Sauvola thresholds, fills the
 * foreground places with nearby background levels, and derives from page-wide averages a required
 * darkness for each paper level. Integral images supply the window sums in each of these stages.
 * The setters must have supplied both row tables and the size beforehand.
 */
#include "MSauvolaBinary.h"

#include <algorithm>
#include <cmath>

#include "LevelledGray.h"

namespace {

// Integral image with a zero first row and column: at(y + 1, x + 1) sums rows <= y and columns <= x.
template <typename F>
std::vector<int64_t> Integral(int width, int height, F value) {
    const size_t stride = static_cast<size_t>(width) + 1;
    std::vector<int64_t> sums(stride * (static_cast<size_t>(height) + 1), 0);
    for (int y = 0; y < height; ++y) {
        int64_t row = 0;
        for (int x = 0; x < width; ++x) {
            row += value(x, y);
            const size_t at = (static_cast<size_t>(y) + 1) * stride + static_cast<size_t>(x) + 1;
            sums[at] = sums[at - stride] + row;
        }
    }
    return sums;
}

}  // namespace

// Both setters store the same width and height, so the later call decides the size and the two
// should agree.
void MSauvolaBinary::SetGrayImgBuf(int width, int height, uint8_t** lines) {
    m_nWidth = width;
    m_nHeight = height;
    m_lpGrayLine = lines;
}

void MSauvolaBinary::SetBzImgBuf(int width, int height, uint8_t** lines) {
    m_nWidth = width;
    m_nHeight = height;
    m_lpBzLine = lines;
}

// Values are stored unchecked. Binarize divides by 1 - p1, so p1 must not be 1.
void MSauvolaBinary::SetParams(int window, double k_, double p1_, double p2_, double q_) {
    w = window;
    k = k_;
    p1 = p1_;
    p2 = p2_;
    q = q_;
}

int64_t MSauvolaBinary::BoxIntegral(const std::vector<int64_t>& integral, int width, int x0, int y0, int x1,
                                    int y1) {
    const size_t stride = static_cast<size_t>(width) + 1;
    // The added 1 makes -1 a valid coordinate that reads the zero border: columns 0 to 4 are asked
    // for as x0 = -1, x1 = 4.
    auto at = [&](int x, int y) {
        return integral[(static_cast<size_t>(y) + 1) * stride + static_cast<size_t>(x) + 1];
    };
    return at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0);
}

int64_t MSauvolaBinary::BoxIntegralEx(const std::vector<int64_t>& integral, int width, int height, int x0,
                                      int y0, int x1, int y1) {
    // A box wholly outside the image has both bounds clamped to the same edge, so its sum is 0.
    x0 = std::clamp(x0, -1, width - 1);
    x1 = std::clamp(x1, -1, width - 1);
    y0 = std::clamp(y0, -1, height - 1);
    y1 = std::clamp(y1, -1, height - 1);
    return BoxIntegral(integral, width, x0, y0, x1, y1);
}

bool MSauvolaBinary::Binarize() {
    const int W = m_nWidth, H = m_nHeight;
    if (W <= 0 || H <= 0 || !m_lpGrayLine || !m_lpBzLine) return false;
    uint8_t** I = m_lpGrayLine;
    const int R = w / 2;
    const std::vector<int64_t> sum = Integral(W, H, [&](int x, int y) { return int64_t{I[y][x]}; });
    const std::vector<int64_t> squares =
        Integral(W, H, [&](int x, int y) { return int64_t{I[y][x]} * int64_t{I[y][x]}; });
    // Sauvola pass: background pixels.
    const size_t area = static_cast<size_t>(W) * static_cast<size_t>(H);
    std::vector<uint8_t> background(area, 0);
    for (int y = 0; y < H; ++y) {
        // The lower bound is exclusive, hence the - 1. At the page edge the window is cut and n
        // follows: with R = 20 a corner pixel of a large page has 21 x 21 = 441 pixels.
        const int y0 = std::max(y - R, 0) - 1, y1 = std::min(y + R, H - 1);
        for (int x = 0; x < W; ++x) {
            const int x0 = std::max(x - R, 0) - 1, x1 = std::min(x + R, W - 1);
            const int64_t n = static_cast<int64_t>(y1 - y0) * (x1 - x0);
            const float s = static_cast<float>(BoxIntegral(sum, W, x0, y0, x1, y1));
            const float s2 = static_cast<float>(BoxIntegral(squares, W, x0, y0, x1, y1));
            const float mean = s / static_cast<float>(std::max<int64_t>(n, 1));
            // Rounding in float can make the variance slightly negative, so it is held at 0; a
            // window of one pixel divides by 1 instead of 0.
            const float deviation =
                std::sqrt(std::max(0.0f, (s2 - s * s / static_cast<float>(std::max<int64_t>(n, 1))) /
                                             static_cast<float>(std::max<int64_t>(n - 1, 1))));
            // Low contrast lowers the threshold below the mean: with k = 0.2 and mean 200,
            // deviation 0 gives 160 and deviation 64 gives 180. Flat paper of level 200 thus
            // counts as background.
            const float threshold = static_cast<float>(((deviation / 128.0f - 1.0f) * k + 1.0) * mean);
            background[static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x)] =
                static_cast<float>(I[y][x]) >= threshold;
        }
    }
    auto bg = [&](int x, int y) {
        return background[static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x)] != 0;
    };
    const std::vector<int64_t> bg_sum =
        Integral(W, H, [&](int x, int y) { return bg(x, y) ? int64_t{I[y][x]} : 0; });
    const std::vector<int64_t> bg_count = Integral(W, H, [&](int x, int y) { return int64_t{bg(x, y)}; });
    // Background surface: foreground pixels take the mean of the background near them.
    std::vector<uint8_t> surface(area, 0);
    // Adds up how far the foreground pixels lie below the estimated paper; delta averages it
    // later.
    int64_t distance = 0;
    for (int y = 0; y < H; ++y) {
        const int y1 = std::max(y - R, 0), y2 = std::min(y + R, H - 1);
        for (int x = 0; x < W; ++x) {
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x);
            if (bg(x, y)) {
                surface[at] = I[y][x];
                continue;
            }
            const int x1 = std::max(x - R, 0), x2 = std::min(x + R, W - 1);
            const int64_t count = BoxIntegral(bg_count, W, x1, y1, x2, y2);
            const int64_t total = BoxIntegral(bg_sum, W, x1, y1, x2, y2);
            // A window that yields no background takes 0 rather than dividing by zero.
            surface[at] =
                count > 0 ? static_cast<uint8_t>(static_cast<float>(total) / static_cast<float>(count)) : 0;
            distance += int64_t{surface[at]} - int64_t{I[y][x]};
        }
    }
    // Page statistics over rows and columns from 1 on.
    const int64_t C = BoxIntegral(bg_count, W, 0, 0, W - 1, H - 1);
    const int64_t V = BoxIntegral(bg_sum, W, 0, 0, W - 1, H - 1);
    const double delta = static_cast<double>(distance) /
                         static_cast<double>(std::max<int64_t>(static_cast<int64_t>(area) - C, 1));
    double b = static_cast<double>(V) / static_cast<double>(std::max<int64_t>(C, 1));
    // b divides in the exponent below, so a page mean of zero is replaced by 1.
    if (std::fabs(b) < 1e-8) b = 1.0;
    int table[256] = {};
    for (int i = 0; i < 255; ++i) {
        // An S-shaped curve asks for more contrast on bright paper than on dark. With the default
        // parameters, b = 200 and delta = 100, level 200 has exponent -2, scale 0.976 and entry
        // 68, while level 0 has exponent 6 and entry 56.
        const float exponent = static_cast<float>(-4.0 * i / (b * (1 - p1)) + 2 * (1 + p1) / (1 - p1));
        const float scale = static_cast<float>((1 - p2) / (1 + std::exp(exponent)) + p2);
        table[i] = static_cast<int>(static_cast<float>(scale * q) * static_cast<float>(delta));
    }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int B = surface[static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x)];
            // With an entry of 68 for paper level 200, gray 120 differs by 80 and turns black,
            // while gray 150 differs by 50 and turns white.
            ds::SetBit(m_lpBzLine[y], x, B - int{I[y][x]} > table[B]);
        }
    return true;
}
