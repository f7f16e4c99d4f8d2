// Generated carrier-sheet sides through the carrier-sheet interface: render, run side by side in strips,
// read the side or the merged image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../../crop/tests/ContStep.h"
#include "carriersheet/CDCSMergeTwoSides.h"
#include "core/Memory.h"

// A job's switches.
struct CarrierJob {
    int duplex = 0, merge = 0, vertical = 0, noSides = 0, sideInvert = 0, noFlip = 0, pageMode = 1;
    int frontRotate = 0, rearRotate = 0, orientation = 0, crop = 1, deskew = 1, firstDoc = 1;
    int detectDocType = 0;  // the document-type detection (1: ID cards)
    int a5 = 1, keepShadow = 0;
    int64_t shadow[4] = {0, 0, 0, 0};  // top, bottom, left, right in 1/300 in
    int64_t strip = 0;                 // rows a call; 0: the whole side
};

struct CarrierResult {
    long ret = 1;
    int64_t status = 1, width = 0, height = 0, request = 0;
    float angle = 0;
};

// One side through m2sCarrierSheet, strip by strip (the request lines of a strip arrive with the next).
inline CarrierResult RunCarrierSide(const RenderedPage& p, const CarrierJob& j, int rear) {
    CarrierResult r;
    const int64_t strip = j.strip > 0 ? j.strip : p.height;
    for (int64_t row = 0; row < p.height; row += strip) {
        const int64_t rows = std::min(strip, p.height - row);
        int64_t bad = 0;
        cdcRun();
        r.ret = m2sCarrierSheet(
            0, 0, p.px.data() + row * p.stride(), j.duplex, rear, 1, 0, j.firstDoc && row == 0 && rear == 0,
            j.crop, 0, 0, 0, 0, j.deskew, 0, j.keepShadow, 0, 1, 0, 0, j.detectDocType, j.pageMode, 0, 0, 1,
            1, j.a5, j.merge, j.vertical, j.noSides, j.sideInvert, 0, j.frontRotate, j.rearRotate, j.noFlip,
            8 * p.channels, p.channels == 1 ? 0 : 1, p.width, rows, p.stride(), p.dpi, p.dpi, 300, 0, 0, 0, 0,
            j.shadow[0], j.shadow[1], j.shadow[2], j.shadow[3], 0, 0, 0, 0, 0, j.orientation, 255, 255, 255,
            &bad, &r.angle, &r.request, &r.width, &r.height, &r.status);
        cdcEndRun();
        if (r.ret != 0 || r.width > 0) break;
    }
    return r;
}

// The finished side (or merged sheet) into an image of `channels` bytes a pixel.
struct ReadImage {
    long ret = 1;
    int64_t status = 1, width = 0, height = 0, docType = -1;
    std::vector<uint8_t> px;
};

inline ReadImage ReadCarrierSide(const RenderedPage& p, bool merged) {
    ReadImage out;
    uint8_t* dst = nullptr;
    cdcRun();
    if (merged)
        out.ret = m2sCSReadMergedImage(&dst, 8 * p.channels, p.channels == 1 ? 0 : 1, &out.width, &out.height,
                                       &out.status);
    else
        out.ret = m2sCSReadImage(p.px.data(), nullptr, &dst, 8 * p.channels, p.channels == 1 ? 0 : 1,
                                 p.channels == 1 ? 0 : 1, p.width, p.height, 0, p.stride(), p.dpi, p.dpi,
                                 &out.docType, &out.width, &out.height, &out.status);
    cdcEndRun();
    if (dst != nullptr) {
        out.px.assign(dst, dst + out.width * out.height * p.channels);
        FreeMemory(dst);
    }
    return out;
}
