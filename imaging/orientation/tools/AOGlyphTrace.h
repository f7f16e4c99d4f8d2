// A glyph rendered by FreeType into a 600 x 600 work image (ink 255, tilted and thresholded as asked) and
// traced with the orientation tracer: the outer contour of its largest shape (work-image pixels, closed by
// its start point) and the inner contours inside that contour's box.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/gxTypes.h"
#include "orientation/AOPreprocess.h"

namespace ao_tools {

// The code points of a UTF-8 text.
inline std::vector<uint32_t> CodePoints(const char* s) {
    std::vector<uint32_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p != 0) {
        uint32_t c = *p;
        int32_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
        ++p;
        for (; extra > 0 && *p != 0; --extra, ++p) c = (c << 6) | (*p & 0x3F);
        out.push_back(c);
    }
    return out;
}

// One rendering: em size in work pixels, tilt (degrees counter-clockwise on the page), ink threshold.
struct Rendering {
    int32_t em, tilt, threshold;
};

// The traced outer contour of the largest shape of one rendering and its hole count.
struct Sample {
    bool ok = false, described = false;
    int32_t holes = 0;
    int32_t truth = 0;  // page angle that rights the rendering
    int32_t descriptor[16] = {};
    std::vector<GX_POINT> points;
};

class Tracer {
  public:
    Tracer()
        : image_(kAOWorkPixels),
          visited_(kAOWorkPixels),
          store_(kAOPointCapacity),
          outer_(kAOContourCapacity),
          inner_(kAOContourCapacity) {}

    Sample Trace(FT_Face face, uint32_t code, const Rendering& r) {
        Sample s;
        std::fill(image_.begin(), image_.end(), 0);
        std::fill(visited_.begin(), visited_.end(), 0);
        const double a = r.tilt * M_PI / 180;
        FT_Matrix m{static_cast<FT_Fixed>(std::cos(a) * 65536), static_cast<FT_Fixed>(-std::sin(a) * 65536),
                    static_cast<FT_Fixed>(std::sin(a) * 65536), static_cast<FT_Fixed>(std::cos(a) * 65536)};
        FT_Set_Transform(face, &m, nullptr);
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(r.em)) != 0 ||
            FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0)
            return s;
        const FT_Bitmap& bm = face->glyph->bitmap;
        const int32_t ox = 300 - static_cast<int32_t>(bm.width) / 2,
                      oy = 300 - static_cast<int32_t>(bm.rows) / 2;
        for (uint32_t y = 0; y < bm.rows; ++y)
            for (uint32_t x = 0; x < bm.width; ++x) {
                const int32_t X = ox + static_cast<int32_t>(x), Y = oy + static_cast<int32_t>(y);
                if (bm.buffer[y * bm.pitch + x] >= r.threshold && X > 2 && Y > 2 && X < 597 && Y < 597)
                    image_[Y * kAOWorkSide + X] = 255;
            }
        AOPList pts{store_.data(), 0, kAOPointCapacity}, outer{outer_.data(), 0, kAOContourCapacity},
            inner{inner_.data(), 0, kAOContourCapacity};
        AOTraceBlockContours(image_.data(), visited_.data(), kAONeighbourOffsets, &pts, &outer, &inner);
        int32_t best = -1, bestArea = 0;
        for (int32_t i = 0; i < outer.iCount; ++i) {
            const int32_t area = outer_[i].iWidth * outer_[i].iHeight;
            if (area > bestArea) bestArea = area, best = i;
        }
        if (best < 0 || outer_[best].iPointCount < 32) return s;
        const AOContour& c = outer_[best];
        for (int32_t i = 0; i < inner.iCount; ++i) {
            const AOContour& h = inner_[i];
            if (h.iMinX >= c.iMinX && h.iMaxX <= c.iMaxX && h.iMinY >= c.iMinY && h.iMaxY <= c.iMaxY)
                ++s.holes;
        }
        s.points.assign(reinterpret_cast<const GX_POINT*>(c.pPoints),
                        reinterpret_cast<const GX_POINT*>(c.pPoints) + c.iPointCount);
        s.ok = true;
        return s;
    }

  private:
    std::vector<uint8_t> image_, visited_;
    std::vector<AOPoint> store_;
    std::vector<AOContour> outer_, inner_;
};

}  // namespace ao_tools
