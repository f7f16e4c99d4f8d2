// Character boxes from the recogniser's page into the stored page. The engine straightens a page by
// angle θ (radians) into an image of the same W × H, where pixel (x, y) takes the stored page's point
// xs = c(x − cx) + s(y − cy) + hx + 0.5, ys = −s(x − cx) + c(y − cy) + hy + 0.5 (c = cos θ, s = sin θ,
// cx = (W − 1)/2, hx = (W − 1) div 2, likewise for y); a box's corners go through that map. The frame
// among θ, −θ and none whose boxes cover the most ink pixels of the stored page is taken.
#include "StoredPageBoxes.h"

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

StoredPageBoxes::StoredPageBoxes(FIBITMAP* page, double skew)
    : m_width(static_cast<int>(FreeImage_GetWidth(page))),
      m_height(static_cast<int>(FreeImage_GetHeight(page))),
      m_skew(skew) {
    if (skew == 0.0) return;
    FIBITMAP* grey = FreeImage_ConvertToGreyscale(page);
    if (!grey) return;
    m_ink.assign(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), 0);
    for (int j = 0; j < m_height; ++j) {
        const BYTE* row = FreeImage_GetScanLine(grey, m_height - 1 - j);
        unsigned char* out = m_ink.data() + static_cast<size_t>(j) * static_cast<size_t>(m_width);
        for (int i = 0; i < m_width; ++i) out[i] = row[i] < 128;
    }
    FreeImage_Unload(grey);
}

PixelBox StoredPageBoxes::unturned(const OCR_CHAR& ch, double angle) const {
    if (angle == 0.0)
        return {static_cast<double>(std::min(ch.left, ch.right)),
                static_cast<double>(std::min(ch.top, ch.bottom)),
                static_cast<double>(std::max(ch.left, ch.right)),
                static_cast<double>(std::max(ch.top, ch.bottom))};
    const DSCallerBox b =
        DSEngineBoxToCallerPage(RECT{ch.left, ch.top, ch.right, ch.bottom}, angle, m_width, m_height);
    return {b.left, b.top, b.right, b.bottom};
}

std::optional<PixelBox> StoredPageBoxes::clipped(PixelBox b) const {
    b = {std::max(0.0, b.left), std::max(0.0, b.top), std::min<double>(m_width, b.right),
         std::min<double>(m_height, b.bottom)};
    if (!(b.right > b.left) || !(b.bottom > b.top)) return std::nullopt;
    return b;
}

long StoredPageBoxes::inkIn(const PixelBox& b) const {
    long n = 0;
    const int x0 = static_cast<int>(b.left), x1 = static_cast<int>(std::ceil(b.right));
    const int y0 = static_cast<int>(b.top), y1 = static_cast<int>(std::ceil(b.bottom));
    for (int y = y0; y < y1; ++y) {
        const unsigned char* row = m_ink.data() + static_cast<size_t>(y) * static_cast<size_t>(m_width);
        for (int x = x0; x < x1; ++x) n += row[x];
    }
    return n;
}

std::vector<std::optional<PixelBox>> StoredPageBoxes::map(const std::vector<OCR_CHAR>& chars) const {
    std::vector<std::optional<PixelBox>> best;
    long bestInk = -1;
    for (double angle : {0.0, m_skew, -m_skew}) {
        std::vector<std::optional<PixelBox>> boxes;
        boxes.reserve(chars.size());
        long ink = 0;
        for (const OCR_CHAR& ch : chars) {
            boxes.push_back(clipped(unturned(ch, angle)));
            if (boxes.back() && !m_ink.empty()) ink += inkIn(*boxes.back());
        }
        if (ink > bestInk) {
            best = std::move(boxes);
            bestInk = ink;
        }
        if (m_ink.empty()) break;
    }
    return best;
}
