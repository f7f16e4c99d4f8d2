// Carrier-sheet merged image: two side images (pixels, rows top-down) turned clockwise by their rotation
// and the orientation (degrees, 0/90/180/270), laid side by side or stacked, copied into one picture.
#include "carriersheet/CDCSReadData.h"

#include <algorithm>

#include "carriersheet/CDCSCarrierSheet.h"
#include "com/COMCodes.h"
#include "core/debug.h"

namespace {

// Draws two side images into one picture in two steps: cdcsGetCSSize works out the layout and
// cdcsGetCSMergeImage copies the pixels by it. The layout is composed upright first and its
// rectangles are then turned by the orientation. Each side ends up with a band of the output, the
// part of that band its image covers, and a source start with two byte steps. The copy loop
// follows those steps and handles no angle itself. Both calls need the same state and sides,
// because the steps are built from BytesPerPixel and nBytesPerLine.
struct Rect {
    int x0, y0, x1, y1;  // [x0, x1) x [y0, y1)
};

// A rectangle of the composition (cw x ch) after the composition is turned clockwise by o.
Rect Turn(const Rect& r, int o, int cw, int ch) {
    switch (o) {
        case 90:
            // Old rows become new columns counted from the right: with ch 200, rows 0 to 150
            // become columns 50 to 200. The corners trade places so that x0 < x1 and y0 < y1 still
            // hold.
            return {ch - r.y1, r.x0, ch - r.y0, r.x1};
        case 180:
            return {cw - r.x1, ch - r.y1, cw - r.x0, ch - r.y0};
        case 270:
            return {r.y0, cw - r.x1, r.y1, cw - r.x0};
        default:
            return r;
    }
}

// Source start and steps of a side read turned clockwise by t.
void Steps(int t, const CSSideImage& s, int bpp, CSRegion* r) {
    // The braced values below are evaluated before the assignment, so the fields read back from *r
    // survive while the source start and steps are replaced.
    const int w = s.nWidth, h = s.nHeight, bpl = s.nBytesPerLine;
    switch (t) {
        // The first output pixel is the source's bottom left one. A step right in the output goes
        // up one source row, a step down goes one pixel right.
        case 90:
            *r = {r->X, r->Y,  r->FirstCol, r->FirstRow, r->EndCol, r->EndRow,
                  0,    h - 1, -bpl,        bpp,         r->Width,  r->Height};
            break;
        case 180:
            *r = {r->X,  r->Y,  r->FirstCol, r->FirstRow, r->EndCol, r->EndRow,
                  w - 1, h - 1, -bpp,        -bpl,        r->Width,  r->Height};
            break;
        // Reading starts at the source's top right: a step right goes down one source row, a step
        // down goes one pixel left.
        case 270:
            *r = {r->X,  r->Y, r->FirstCol, r->FirstRow, r->EndCol, r->EndRow,
                  w - 1, 0,    bpl,         -bpp,        r->Width,  r->Height};
            break;
        default:
            *r = {r->X, r->Y, r->FirstCol, r->FirstRow, r->EndCol, r->EndRow,
                  0,    0,    bpp,         bpl,         r->Width,  r->Height};
            break;
    }
}

// True for the turns that swap width and height.
bool Quarter(int t) {
    return t == 90 || t == 270;
}

}  // namespace

int cdcsGetCSSize(const CSState* st, const CSSideImage* first, const CSSideImage* second, CSMergeLayout* lay,
                  int vertical) {
    *lay = CSMergeLayout{};
    // The layout has been reset by now, so no failure below leaves figures of an earlier call in
    // it.
    if (!first->nIsReady || !second->nIsReady) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Warning!! Wait rear side.\n", LM_HERE);
        return 104;
    }
    if (first->nWidth < 1 || first->nHeight < 1 || second->nWidth < 1 || second->nHeight < 1) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return -7;
    }
    const int o = st->OrientationAngle;
    if (o != 0 && o != 90 && o != 180 && o != 270) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong oriented angle.\n", LM_HERE);
        return -7;
    }
    // With IsCSInvert set the first image is the rear side, so the two angles change places.
    int t[2] = {st->IsCSInvert ? st->RearRotateAngle : st->FrontRotateAngle,
                st->IsCSInvert ? st->FrontRotateAngle : st->RearRotateAngle};
    // Stacking turns the first image by a further half turn unless the state forbids it; the
    // modulo keeps the sum in range, 270 becoming 90.
    if (vertical && st->FrontVerticalNoFlip == 0) t[0] = (t[0] + 180) % 360;
    const CSSideImage* side[2] = {first, second};
    int w[2], h[2];
    // Sizes after each side's own rotation, before the orientation of the whole picture.
    for (int k = 0; k < 2; ++k) {
        w[k] = Quarter(t[k]) ? side[k]->nHeight : side[k]->nWidth;
        h[k] = Quarter(t[k]) ? side[k]->nWidth : side[k]->nHeight;
    }
    // A band is a side's share of the picture, its cover the part the image fills. Side by side
    // with heights 200 and 150, both bands are 200 rows high but the second cover has 150.
    Rect band[2], cover[2];
    int cw = 0, ch = 0;
    if (!vertical) {
        cw = w[0] + w[1];
        ch = std::max(h[0], h[1]);
        band[0] = {0, 0, w[0], ch};
        band[1] = {w[0], 0, cw, ch};
        cover[0] = {0, 0, w[0], h[0]};
        cover[1] = {w[0], 0, cw, h[1]};
    } else {
        cw = std::max(w[0], w[1]);
        ch = h[0] + h[1];
        band[0] = {0, 0, cw, h[0]};
        band[1] = {0, h[0], cw, ch};
        cover[0] = {0, 0, w[0], h[0]};
        cover[1] = {0, h[0], w[1], ch};
    }
    lay->nWidth = Quarter(o) ? ch : cw;
    lay->nHeight = Quarter(o) ? cw : ch;
    for (int k = 0; k < 2; ++k) {
        const Rect b = Turn(band[k], o, cw, ch), c = Turn(cover[k], o, cw, ch);
        CSRegion& r = lay->Region[k];
        r.X = b.x0;
        r.Y = b.y0;
        r.Width = b.x1 - b.x0;
        r.Height = b.y1 - b.y0;
        // Cover positions are relative to the band, and the end values are inclusive, hence the
        // -1. At orientation 180 a 150-row cover in a 200-row band moves to the bottom: FirstRow
        // 50, EndRow 199.
        r.FirstCol = c.x0 - b.x0;
        r.FirstRow = c.y0 - b.y0;
        r.EndCol = c.x1 - b.x0 - 1;
        r.EndRow = c.y1 - b.y0 - 1;
        // Rotation and orientation add up to one turn, so the pixels are read once: 270 and 180
        // give 450, that is 90.
        Steps((t[k] + o) % 360, *side[k], st->BytesPerPixel, &r);
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s Out: ImageOut->nWidth=%d\n", LM_HERE, lay->nWidth);
    MDBG(0x80000005, "", "", "[%s:%d] %s Out: ImageOut->nHeight=%d\n", LM_HERE, lay->nHeight);
    if (lay->nWidth < 1 || lay->nHeight < 1) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! No output image.\n", LM_HERE);
        lay->nWidth = lay->nHeight = 0;
        return -102;
    }
    return 1;
}

int cdcsGetCSMergeImage(uint8_t* pDst, int K, int dstSeq, int64_t dstBpl, const CSState* st,
                        const CSSideImage* first, const CSSideImage* second, const CSMergeLayout* lay) {
    if ((K != 1 && K != 3 && K != 4) || pDst == nullptr ||
        dstBpl < (8 * static_cast<int64_t>(lay->nWidth) * K + 7) >> 3) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return -2;
    }
    const int bpp = st->BytesPerPixel;
    int src[4] = {0, 0, 0, 0}, dst[4] = {0, 0, 0, 0};
    // Gray to gray copies bytes without the channel tables, so no channel order other than 0 is
    // accepted.
    if (K == 1 && bpp == 1) {
        if (dstSeq != 0) {
            MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
            return -4;
        }
    } else {
        int r = cdcGetRGBChannelSequence(bpp, st->ChannelSeq, src);
        if (r < 1) return r;
        r = cdcGetRGBChannelSequence(K, dstSeq, dst);
        if (r < 1) return r;
    }
    const CSSideImage* side[2] = {first, second};
    for (int k = 0; k < 2; ++k) {
        const CSSideImage& s = *side[k];
        // The band of a side that is not ready keeps whatever pDst held, and the result is still
        // 1.
        if (!s.nIsReady) continue;
        const CSRegion& r = lay->Region[k];
        // The first image is the rear side when inverted, the second when not; this picks whose
        // background value pads the band.
        const bool rear = (k == 0) == (st->IsCSInvert != 0);
        const bool bgFound = rear ? st->IsBgFoundB : st->IsBgFoundA;
        const int bg = rear ? st->BgValueB : st->BgValueA;
        uint8_t fill[3];
        // The side's own background gray is used only when it was found and the padding mode is 0;
        // otherwise the configured colour is.
        if (st->PaddedColorMode == 0 && bgFound) {
            fill[0] = fill[1] = fill[2] = static_cast<uint8_t>(bg);
        } else {
            fill[0] = static_cast<uint8_t>(st->FillR);
            fill[1] = static_cast<uint8_t>(st->FillG);
            fill[2] = static_cast<uint8_t>(st->FillB);
        }
        for (int row = 0; row < r.Height; ++row) {
            uint8_t* out = pDst + static_cast<int64_t>(r.Y + row) * dstBpl + static_cast<int64_t>(r.X) * K;
            const bool rowIn = row >= r.FirstRow && row <= r.EndRow;
            for (int m = 0; m < r.Width; ++m, out += K) {
                if (rowIn && m >= r.FirstCol && m <= r.EndCol) {
                    // Offsets count from the first covered pixel. The steps may be negative, since
                    // turned sides start at another corner of the source.
                    const uint8_t* px = s.pData + static_cast<int64_t>(r.SrcX) * bpp +
                                        static_cast<int64_t>(r.SrcY) * s.nBytesPerLine +
                                        static_cast<int64_t>(m - r.FirstCol) * r.ColStep +
                                        static_cast<int64_t>(row - r.FirstRow) * r.RowStep;
                    if (K == 1 && bpp == 1) {
                        out[0] = px[0];
                    } else if (K == 1) {
                        // A colour source gives its channel at table index 1, the index that
                        // carries FillG on the output side.
                        out[0] = px[src[1]];
                    } else {
                        for (int c = 0; c < 3; ++c) out[dst[c]] = px[bpp == 1 ? 0 : src[c]];
                        if (K == 4) out[dst[3]] = px[bpp == 1 ? 0 : src[3]];
                    }
                } else if (K == 1) {
                    // A one-channel output pads with the first fill value, which is FillR when no
                    // background gray is used.
                    out[0] = fill[0];
                } else {
                    for (int c = 0; c < 3; ++c) out[dst[c]] = fill[c];
                    if (K == 4) out[dst[3]] = 0;
                }
            }
        }
    }
    return 1;
}
