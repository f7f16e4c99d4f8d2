/*
 * Copies a gray page into rows of its own, derives a background level and a threshold from the
 * histogram, and overwrites the pixels above the threshold with that level. SetGrayImgBuf and
 * SetBzImgBuf both come before SetThreshold, and since both write the shared width and height they
 * need the same size. The levelling works on the copy, so the caller's gray rows stay unchanged.
 */
#include "LevelledGray.h"

#include <algorithm>
#include <cstring>

namespace ds {

void GrayCopy::Set(int width, int height, uint8_t* const* lines) {
    Free();
    if (width <= 0 || height <= 0 || !lines) return;
    // Rounded up to a multiple of 4: width 10 takes 12 bytes, the last two staying zero.
    const size_t row = (static_cast<size_t>(width) + 3) / 4 * 4;
    buffer_.assign(row * static_cast<size_t>(height), 0);
    rows_.resize(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows_[static_cast<size_t>(y)] = buffer_.data() + row * static_cast<size_t>(y);
        std::memcpy(rows_[static_cast<size_t>(y)], lines[y], static_cast<size_t>(width));
    }
}

void GrayCopy::Free() {
    rows_.clear();
    buffer_.clear();
}

uint8_t LevelBackground(uint8_t** rows, int width, int height) {
    int64_t h[256] = {};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) ++h[rows[y][x]];
    const int64_t area = static_cast<int64_t>(width) * height;
    // Character level: the darkest fiftieth from level 100 up.
    int64_t count = 0, sum = 0;
    for (int l = 100; l <= 255 && 50 * count < area; ++l) {
        count += h[l];
        sum += l * h[l];
    }
    // The mean level of those pixels, capped at 180; with 100 pixels or fewer it falls back to
    // 100.
    const int64_t c = count > 100 ? std::min<int64_t>(sum / count, 180) : 100;
    // Background: from the brightest quarter down to half the page.
    int j = 255;
    for (count = 0; j >= 0; --j) {
        count += h[j];
        if (4 * count >= area) break;
    }
    j = std::max(j, 0);
    int i = j;
    count = 0;
    sum = 0;
    for (int l = j; l >= 0; --l) {
        count += h[l];
        sum += l * h[l];
        i = l;
        if (2 * count >= area) break;
    }
    const int64_t b = count > 100 ? sum / count : i - 1;
    int64_t n = 0, spread = 0;
    // Spread is the summed distance from b, so spread / n below is the mean deviation of the
    // background.
    for (int l = std::max(i - 1, 0); l <= j; ++l) {
        n += h[l];
        spread += (l > b ? l - b : b - l) * h[l];
    }
    const int64_t m = 2 * c * b / std::max<int64_t>(c + b, 1);
    // m is the harmonic mean of c and b. An even background (mean deviation up to 4) pulls the
    // threshold closer to b: c = 100 and b = 220 give m = 137 and t = 194, otherwise 179.
    int64_t t = n > 100 && spread / std::max<int64_t>(n, 1) <= 4 ? (m + c + 6 * b) / 8 : (m + c + 3 * b) / 5;
    t = std::min<int64_t>(std::max<int64_t>(t, 128), 255);
    const uint8_t level = static_cast<uint8_t>(std::min<int64_t>(std::max<int64_t>(b, 0), 255));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (rows[y][x] > t) rows[y][x] = level;
    return static_cast<uint8_t>(t);
}

void LevelledGray::SetGrayImgBuf(int width, int height, uint8_t** lines) {
    m_lpGrayBuf.Set(width, height, lines);
    m_lpGrayLine = m_lpGrayBuf.Rows();
    m_nWidth = width;
    m_nHeight = height;
}

void LevelledGray::SetBzImgBuf(int width, int height, uint8_t** lines) {
    m_nWidth = width;
    m_nHeight = height;
    m_lpBzLine = lines;
}

bool LevelledGray::SetThreshold() {
    if (!m_lpGrayLine || !m_lpBzLine) return false;
    m_Threshold = LevelBackground(m_lpGrayLine, m_nWidth, m_nHeight);
    return true;
}

void LevelledGray::FreeBuff() {
    m_lpGrayBuf.Free();
    m_lpGrayLine = nullptr;
}

void SetBit(uint8_t* row, int x, bool black) {
    // The leftmost pixel is the highest bit: x = 10 is bit 0x20 of byte 1.
    const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
    row[x >> 3] = black ? static_cast<uint8_t>(row[x >> 3] | bit) : static_cast<uint8_t>(row[x >> 3] & ~bit);
}

}  // namespace ds
