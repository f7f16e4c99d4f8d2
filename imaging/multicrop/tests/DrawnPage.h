// A drawn gray page with one document's lists for the measurement stages: shapes in turned frames on a
// level of 10, the box in label pixels equal to gray pixels.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "multicrop/MCDEdgeMeasure.h"

// A rectangle [x0, x1) x [y0, y1) of the frame X = x cos a - y sin a, Y = x sin a + y cos a (a document
// turned counter-clockwise on screen by a), drawn in `value`.
struct Shape {
    double x0, y0, x1, y1, a;
    int value;
};

// One document's lists over a gray page of level 10, the box in label pixels equal to gray pixels.
struct Page {
    int W, H;
    std::vector<unsigned char> gray;
    int minX = 0, maxX = 0, minY = 0, maxY = 0, strX = 0, strY = 0, endX = 0, endY = 0, label = 1;
    double theta = 0, slope[4] = {}, intercept[4] = {}, px[4] = {}, py[4] = {};
    MCDDocumentLists docs;
    MCDBoundaryInput in;
    NIDATA ni{};

    Page(int w, int h, int dpi, const std::vector<Shape>& shapes, double margin)
        : W(w), H(h), gray(size_t(w) * size_t(h), 10) {
        docs = {&label, &minX,  &maxX, &minY,     &maxY, &strX, &strY,  &endX,
                &endY,  &theta, slope, intercept, px,    py,    nullptr};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (const Shape& s : shapes) {
                    const double X = x * std::cos(s.a) - y * std::sin(s.a),
                                 Y = x * std::sin(s.a) + y * std::cos(s.a);
                    if (X >= s.x0 && X < s.x1 && Y >= s.y0 && Y < s.y1)
                        gray[size_t(y) * size_t(w) + size_t(x)] = static_cast<unsigned char>(s.value);
                }
        in.gray_image = gray.data();
        in.xsize = uint64_t(w);
        in.ysize = uint64_t(h);
        in.label_width = uint64_t(w);
        in.label_height = uint64_t(h);
        in.resolution_X = in.resolution_Y = uint16_t(dpi);
        in.ScaleRatio_X = in.ScaleRatio_Y = 1;
        in.left_reduce_px = in.up_reduce_px = in.right_reduce_px = in.down_reduce_px = margin;
        in.background_level = 10;
        in.pNi = &ni;
    }

    // The old rectangle (end exclusive) at angle theta, the box of its corners.
    void Old(const mcd::SideRect& r, double oldTheta) {
        strX = r.strX, strY = r.strY, endX = r.endX, endY = r.endY, theta = oldTheta;
        const double c = std::cos(-theta), s = std::sin(-theta);
        minX = minY = 1 << 30;
        maxX = maxY = -(1 << 30);
        for (const int X : {r.strX, r.endX})
            for (const int Y : {r.strY, r.endY}) {
                const int x = int(X * c + Y * s), y = int(-X * s + Y * c);
                minX = std::min(minX, std::max(0, x)), maxX = std::max(maxX, std::min(W - 1, x));
                minY = std::min(minY, std::max(0, y)), maxY = std::max(maxY, std::min(H - 1, y));
            }
    }
};
