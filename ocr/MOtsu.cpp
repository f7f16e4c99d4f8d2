/*
 * Chooses one threshold from the page's gray histogram and blackens the pixels below it. Null row
 * tables end the call with nothing written.
 */
#include "MOtsu.h"

int MOtsu::Otsu(const uint64_t* histogram) {
    double total = 0, levels = 0;
    for (int k = 0; k < 256; ++k) {
        total += static_cast<double>(histogram[k]);
        levels += static_cast<double>(k) * static_cast<double>(histogram[k]);
    }
    double v[256];
    double w0 = 0, s0 = 0;
    for (int k = 0; k < 256; ++k) {
        w0 += static_cast<double>(histogram[k]);
        s0 += static_cast<double>(k) * static_cast<double>(histogram[k]);
        const double w1 = total - w0;
        const double m0 = w0 > 0 ? s0 / w0 : 0.0, m1 = w1 > 0 ? (levels - s0) / w1 : 0.0;
        v[k] = w0 * w1 * (m0 - m1) * (m0 - m1);
    }
    // Replacement needs a strictly larger variance, so a page of one level, where all variances
    // are 0, keeps 128: level 200 turns white, level 50 black.
    int best = 128;
    for (int k = 0; k < 256; ++k)
        if (v[k] > v[best]) best = k;
    return best;
}

bool MOtsu::Binarize() {
    if (!m_lpGrayLine || !m_lpBzLine) return true;
    uint64_t histogram[256] = {};
    for (int y = 0; y < m_nHeight; ++y)
        for (int x = 0; x < m_nWidth; ++x) ++histogram[m_lpGrayLine[y][x]];
    const int t = Otsu(histogram);
    for (int y = 0; y < m_nHeight; ++y)
        for (int x = 0; x < m_nWidth; ++x) ds::SetBit(m_lpBzLine[y], x, m_lpGrayLine[y][x] < t);
    return true;
}
