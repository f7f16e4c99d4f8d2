// The flatbed road of the library's crop entry points driven as a caller drives it: DeskewCrop, then
// GetMultipleImage until the last document, and where a document lies on its glass page.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "GlassPage.h"
#include "core/Memory.h"

struct CutDocument {
    uint64_t w = 0, h = 0;
    std::vector<unsigned char> px;
    float angle = -99;  // the extra record's
};

// DeskewCrop on the flatbed, then GetMultipleImage until nothing is left; the statuses in order, ending with
// the return and status of one more GetMultipleImage.
inline std::vector<CutDocument> CropAll(const GlassPage& g, int autoCrop, int rotate,
                                        std::vector<long>* statuses, uint8_t backgroundCode = 0) {
    NIDATA ni = g.Block();
    ni.InImage.BackgroundColor = backgroundCode;
    ni.OutImage.AutoCrop = uint8_t(autoCrop);
    ni.OutImage.Rotate = uint8_t(rotate);
    ni.OutImage.Gray.BackgroundColor = 255;
    std::vector<CutDocument> docs;
    void* out = nullptr;
    long status = 0;
    DeskewCropDocInfo info{};
    long r = DeskewCrop(const_cast<unsigned char*>(g.px.data()), &out, &ni, &info, &status);
    statuses->push_back(r == 0 ? status : r);
    while (r == 0) {
        CutDocument d;
        d.w = ni.OutImage.ImageWidth;
        d.h = ni.OutImage.ImageHeight;
        d.angle = info.SkewAngle;
        const unsigned char* p = static_cast<unsigned char*>(out);
        d.px.assign(p, p + d.w * d.h * uint64_t(g.bpp));
        docs.push_back(d);
        if (status == 0) break;
        r = GetMultipleImage(nullptr, &out, &ni, &info, &status);
        statuses->push_back(r == 0 ? status : r);
    }
    FreeMemory(out);
    out = nullptr;
    r = GetMultipleImage(nullptr, &out, &ni, nullptr, &status);
    statuses->push_back(r);
    statuses->push_back(status);
    EXPECT_EQ(out, nullptr) << "nothing is held any more";
    return docs;
}

// Whether the document equals the page at an offset within `slack` of (x0, y0).
inline bool OnPage(const GlassPage& g, const CutDocument& d, double x0, double y0, int slack) {
    const uint64_t row = d.w * uint64_t(g.bpp);
    for (int dy = -slack; dy <= slack; ++dy)
        for (int dx = -slack; dx <= slack; ++dx) {
            const long x = std::lround(x0) + dx, y = std::lround(y0) + dy;
            if (x < 0 || y < 0 || uint64_t(x) + d.w > g.w || uint64_t(y) + d.h > g.h) continue;
            bool same = true;
            for (uint64_t r = 0; r < d.h && same; ++r)
                same = std::equal(
                    d.px.begin() + long(r * row), d.px.begin() + long((r + 1) * row),
                    g.px.begin() + long(((uint64_t(y) + r) * g.w + uint64_t(x)) * uint64_t(g.bpp)));
            if (same) return true;
        }
    return false;
}
