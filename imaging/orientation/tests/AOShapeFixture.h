// Small fixtures of the shape analysis: a closed outline, the template of its own signature and
// descriptor with open limits, a model of one class holding it, and shape entries of the outline.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "framework/gxPools.h"
#include "orientation/shape/AOShapeAnalysis.h"

namespace ao_fixture {

// A lopsided closed outline of n points round (200, 200), the last point equal to the first.
inline std::vector<GX_POINT> Outline(int32_t n) {
    std::vector<GX_POINT> p;
    for (int32_t i = 0; i + 1 < n; ++i) {
        const double a = 2 * M_PI * i / (n - 1);
        const double r = 60 + 25 * std::cos(a) + 15 * std::sin(2 * a) + 10 * std::cos(3 * a);
        p.push_back(
            {static_cast<int32_t>(200 + r * std::sin(a)), static_cast<int32_t>(200 - r * std::cos(a))});
    }
    p.push_back(p.front());
    return p;
}

// The template of an outline started at its point 0 (the reference point, flag 1), with open limits.
inline AOShapeTemplate TemplateOf(const std::vector<GX_POINT>& p) {
    AOShapeTemplate t{};
    std::strcpy(t.szLabel, "fixture");
    t.iCodePoint = 0x4E2D;
    AOShapeSignature sig(GX_KEY(TemplateOf));
    sig.Compute(p.data(), static_cast<int32_t>(p.size()), &t);
    for (int32_t k = 0; k < 16; ++k) t.dSumSquares += double(t.aiDescriptor[k]) * t.aiDescriptor[k];
    t.dResidualLimit = 1e9;
    t.iL1Limit = 1u << 30;
    t.iRatioLow = 0;
    t.iRatioHigh = 1 << 30;
    t.iProfileLimit = 10000000;
    t.bOrientation = 1;
    gx_FreeOwner(GX_POOL_AO, GX_KEY(TemplateOf));
    return t;
}

// A model of one class (`cls`) holding the template in its list without holes.
struct Model {
    AOShapeClass classes[kAOShapeClasses] = {};
    AOShapeTemplate t;
    Model(const AOShapeTemplate& tpl, int32_t cls) : t(tpl) {
        classes[cls].pLists[0] = &t;
        classes[cls].aiCounts[0] = 1;
    }
};

struct Entries {
    std::vector<AOPoint> points;
    AOContour contour{};
    std::vector<AOShapeEntry> list;
    Entries(const std::vector<GX_POINT>& p, int32_t copies) {
        for (const GX_POINT& q : p) points.push_back({q.x, q.y});
        contour.pPoints = points.data();
        contour.iPointCount = static_cast<int32_t>(points.size());
        list.assign(static_cast<size_t>(copies), AOShapeEntry{&contour, 0});
    }
};

}  // namespace ao_fixture
