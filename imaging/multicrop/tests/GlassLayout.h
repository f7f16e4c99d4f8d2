// Places generated documents on a glass page at a chosen nearest distance from each other: the corners of
// a document turned about its centre (synth-page's convention: inches, angles in degrees counter-clockwise
// on screen, y down) and the nearest distance between two such documents.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

struct PlacedDoc {
    double x = 0, y = 0;  // top-left of the upright box, inches
    double w = 0, h = 0;  // upright size, inches
    double angle = 0;     // degrees
};

struct Pt {
    double x, y;
};

inline std::array<Pt, 4> CornersOf(const PlacedDoc& d) {
    const double a = d.angle * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const double cx = d.x + d.w / 2, cy = d.y + d.h / 2;
    const double dx[4] = {-d.w / 2, d.w / 2, d.w / 2, -d.w / 2},
                 dy[4] = {-d.h / 2, -d.h / 2, d.h / 2, d.h / 2};
    std::array<Pt, 4> out{};
    for (int k = 0; k < 4; ++k) out[size_t(k)] = {cx + dx[k] * c + dy[k] * s, cy - dx[k] * s + dy[k] * c};
    return out;
}

inline double SegmentDistance(Pt p, Pt a, Pt b) {
    const double vx = b.x - a.x, vy = b.y - a.y;
    const double t = std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    return std::hypot(p.x - a.x - t * vx, p.y - a.y - t * vy);
}

// Nearest distance between the outlines of two documents that do not overlap, inches.
inline double Distance(const PlacedDoc& a, const PlacedDoc& b) {
    const auto ca = CornersOf(a), cb = CornersOf(b);
    double best = 1e9;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) {
            best = std::min(best, SegmentDistance(ca[size_t(i)], cb[size_t(k)], cb[size_t((k + 1) % 4)]));
            best = std::min(best, SegmentDistance(cb[size_t(i)], ca[size_t(k)], ca[size_t((k + 1) % 4)]));
        }
    return best;
}

// Puts b on the far side of a along x (alongX) or y, at `gap` inches between their outlines: b comes from
// far away toward a until the first contact at that distance.
inline PlacedDoc PlaceAt(const PlacedDoc& a, PlacedDoc b, double gap, bool alongX) {
    double& at = alongX ? b.x : b.y;
    const double start = at;
    double near = 20;
    for (at = start + near; near > 0 && Distance(a, b) >= gap; at = start + near) near -= 0.01;
    double lo = near, hi = near + 0.01;
    for (int i = 0; i < 40; ++i) {
        at = start + (lo + hi) / 2;
        (Distance(a, b) < gap ? lo : hi) = (lo + hi) / 2;
    }
    at = start + hi;
    return b;
}
