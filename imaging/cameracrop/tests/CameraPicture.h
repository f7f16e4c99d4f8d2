// Generated camera pictures of a page: a Latin-text page turned by quarter turns (content turned in a page
// of the other shape) plus a skew, centred
// on a textured desk under a vignette, rendered by the page generator with the truth corners of the page
// (picture pixels, TL, TR, BR, BL of the upright page). Also the geometry of a crop result from the
// module's log (angle and shifts) and the page's IoU with the result.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "SynthPage.h"
#include "TestRegex.h"
#include "cameracrop/CropDeskewForCamera.h"

struct CameraPicture {
    int w = 0, h = 0, bytes = 1;
    double dpi = 0;
    std::vector<uint8_t> px;
    double corners[4][2] = {};  // TL, TR, BR, BL
    std::string keywords;
};

struct CameraCase {
    const char* paper;  // "a4" or "a5"
    bool colour;
    int shortSide;  // pixels
    double skew;    // degrees, counter-clockwise on screen
    int turn;       // 0, 90, 180, 270
    uint32_t seed;
    double fill = 0.8;  // share of the picture's long side that the page's long side takes
};

// Pictures of 3 : 4 in the page's direction.
inline CameraPicture RenderCamera(const CameraCase& c) {
    const double pw = std::string(c.paper) == "a4" ? 8.27 : 5.83,
                 ph = std::string(c.paper) == "a4" ? 11.69 : 8.27;
    const bool across = c.turn == 90 || c.turn == 270;
    const int longSide = c.shortSide * 4 / 3;
    CameraPicture p;
    p.w = across ? longSide : c.shortSide;
    p.h = across ? c.shortSide : longSide;
    p.bytes = c.colour ? 3 : 1;
    p.dpi = std::floor(c.fill * longSide / ph);
    // A quarter-turned page: a page of the other shape whose content is turned.
    const double dw = across ? ph : pw, dh = across ? pw : ph;
    const double ox = (p.w / p.dpi - dw) / 2, oy = (p.h / p.dpi - dh) / 2;
    char k[512];
    snprintf(
        k, sizeof k,
        "size=%dx%dpx dpi=%g mode=%s background=55,60,70 bgtexture=8,0.6 vignette=0.12 doc=%gx%g paper=235 "
        "offset=%.4fx%.4f angle=%g turn=%d text=latin font=DejaVuSerif:%d title=1 margin=0.5 seed=%u",
        p.w, p.h, p.dpi, c.colour ? "rgb8" : "gray8", dw, dh, ox, oy, c.skew, c.turn,
        std::string(c.paper) == "a4" ? 14 : 12, c.seed);
    p.keywords = k;
    std::vector<std::string> kw;
    for (size_t at = 0; at < p.keywords.size();) {
        const size_t end = p.keywords.find(' ', at);
        kw.push_back(p.keywords.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? p.keywords.size() : end + 1;
    }
    auto page = synth::Page::FromKeywords(kw);
    p.px.resize(size_t(p.w) * p.h * p.bytes);
    page->ReadRows(uint32_t(p.h), p.px.data());
    const std::string truth = page->TruthJson();
    const size_t at = truth.find("\"corners\"");
    const std::vector<double> v = orlix_test::RegexNumbers(truth.substr(at, 400), 0, 8);
    for (size_t i = 0; i < v.size(); ++i) p.corners[i / 2][i % 2] = v[i];
    return p;
}

// The last integer or number after `key` in the log text.
inline double LastLogValue(const std::string& log, const std::string& key) {
    const size_t at = log.rfind(key);
    return at == std::string::npos ? NAN : std::atof(log.c_str() + at + key.size());
}

// The skew in degrees of a PNM file as lept-skew measures it; NaN when it finds none.
inline double LeptSkew(const std::string& program, const std::string& pnm) {
    FILE* f = popen((program + " " + pnm + " 2>/dev/null").c_str(), "r");
    double angle = NAN, confidence = 0;
    if (f != nullptr) {
        if (fscanf(f, "angle=%lf confidence=%lf", &angle, &confidence) != 2) angle = NAN;
        pclose(f);
    }
    return angle;
}

// Area of a polygon (shoelace).
inline double PolygonArea(const std::vector<std::array<double, 2>>& p) {
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& u = p[i];
        const auto& v = p[(i + 1) % p.size()];
        a += u[0] * v[1] - v[0] * u[1];
    }
    return std::fabs(a) / 2;
}

// IoU of a convex quadrilateral with the rectangle [0, W] x [0, H].
inline double QuadRectIoU(std::vector<std::array<double, 2>> q, double W, double H) {
    const double quad = PolygonArea(q);
    // Sutherland-Hodgman against the four sides.
    auto clip = [](const std::vector<std::array<double, 2>>& in, int axis, double bound, bool keepBelow) {
        std::vector<std::array<double, 2>> out;
        auto inside = [&](const std::array<double, 2>& p) {
            return keepBelow ? p[axis] <= bound : p[axis] >= bound;
        };
        for (size_t i = 0; i < in.size(); ++i) {
            const auto& a = in[i];
            const auto& b = in[(i + 1) % in.size()];
            if (inside(a)) out.push_back(a);
            if (inside(a) != inside(b)) {
                const double t = (bound - a[axis]) / (b[axis] - a[axis]);
                out.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])});
            }
        }
        return out;
    };
    q = clip(q, 0, 0, false);
    if (!q.empty()) q = clip(q, 0, W, true);
    if (!q.empty()) q = clip(q, 1, 0, false);
    if (!q.empty()) q = clip(q, 1, H, true);
    const double inter = q.size() >= 3 ? PolygonArea(q) : 0;
    return inter / (quad + W * H - inter);
}

// Offset of `part` (pw x ph) inside `whole` (ww x wh), pixels `bytes` long; false when it is not there.
inline bool FindBlock(const uint8_t* whole, int ww, int wh, const uint8_t* part, int pw, int ph, int bytes,
                      int* left, int* top) {
    const size_t row = size_t(pw) * bytes;
    auto same = [&](int l, int t, int y) {
        return memcmp(whole + (size_t(t + y) * ww + l) * bytes, part + size_t(y) * row, row) == 0;
    };
    for (int t = 0; t + ph <= wh; ++t) {
        for (int l = 0; l + pw <= ww; ++l) {
            if (!same(l, t, 0) || !same(l, t, ph / 2) || !same(l, t, ph - 1)) continue;
            bool all = true;
            for (int y = 0; y < ph && all; ++y) all = same(l, t, y);
            if (all) {
                *left = l;
                *top = t;
                return true;
            }
        }
    }
    return false;
}

// Where a result of an entry lies in the picture: the turn (radians) and the shift of the turned frame,
// from the entry's log, and for the second entry the trim's offset inside the turned picture.
struct ResultFrame {
    double degrees = 0, angle = 0, aoDegree = 0;
    int sx = 0, sy = 0, left = 0, top = 0;
    bool found = false;
    // A picture point in result pixels.
    std::array<double, 2> ToResult(double x, double y) const {
        const double c = std::cos(angle), s = std::sin(angle);
        return {x * c + y * s - sx - left, -x * s + y * c - sy - top};
    }
    // A result point in picture pixels.
    std::array<double, 2> ToPicture(double X, double Y) const {
        const double c = std::cos(angle), s = std::sin(angle), u = X + sx + left, v = Y + sy + top;
        return {u * c - v * s, u * s + v * c};
    }
};

inline ResultFrame FrameOf(const std::string& log, int entry, const CameraPicture& p, const uint8_t* out,
                           uint32_t ow, uint32_t oh) {
    ResultFrame f;
    f.aoDegree = LastLogValue(log, "AODegree=");
    f.degrees = entry == 1
                    ? f.aoDegree + (LastLogValue(log, "tempMax=") != 0 ? LastLogValue(log, "temp_m=") : 0)
                    : (f.aoDegree == -1 ? 0 : f.aoDegree) + LastLogValue(log, "temp_d=");
    const double d = f.degrees >= 360 ? f.degrees - 360 : f.degrees < 0 ? f.degrees + 360 : f.degrees;
    f.angle = d * M_PI / 180;
    f.sx = int(LastLogValue(log, "shift_x="));
    f.sy = int(LastLogValue(log, "shift_y="));
    const int tw = int(LastLogValue(log, "*dwpDesW=")), th = int(LastLogValue(log, "*dwpDesH="));
    if (entry == 1) {
        f.found = tw == int(ow) && th == int(oh);
        return f;
    }
    std::vector<uint8_t> turned(size_t(tw) * th * p.bytes, 255);
    NIDATA ni{};
    ni.InImage.ScanMode = p.bytes == 3 ? LM_MODE_RGB : LM_MODE_GRAY;
    ni.OutImage.OutMode = ni.InImage.ScanMode;
    CDFCDeskewOnly(p.px.data(), p.w, p.h, 0, 0, tw, f.angle, th, turned.data(), p.bytes == 3 ? 3 : 1, f.sx,
                   f.sy, &ni);
    f.found = FindBlock(turned.data(), tw, th, out, int(ow), int(oh), p.bytes, &f.left, &f.top);
    return f;
}
