/*
 * Builds new bitmaps for joined and cut pages and leaves the input pages unchanged. merge pastes
 * 24-bit copies of both pages on one white canvas and then converts the canvas; split copies two
 * rectangles that meet at the cut. The mode numbers differ between them: 1 joins left to right in
 * merge but cuts into top and bottom in split.
 */
#include "MergeSplit.h"

#include <algorithm>
#include <cstring>

namespace MergeSplit {

BitmapPtr merge(FIBITMAP* first, FIBITMAP* second, int mode) {
    if (mode != 1 && mode != 2) return nullptr;
    BitmapPtr a(FreeImage_ConvertTo24Bits(first)), b(FreeImage_ConvertTo24Bits(second));
    if (!a || !b) return nullptr;
    const int w1 = static_cast<int>(FreeImage_GetWidth(a.get())),
              h1 = static_cast<int>(FreeImage_GetHeight(a.get()));
    const int w2 = static_cast<int>(FreeImage_GetWidth(b.get())),
              h2 = static_cast<int>(FreeImage_GetHeight(b.get()));
    const int w = mode == 1 ? w1 + w2 : std::max(w1, w2), h = mode == 1 ? std::max(h1, h2) : h1 + h2;
    BitmapPtr out(FreeImage_Allocate(w, h, 24));
    if (!out) return nullptr;
    std::memset(FreeImage_GetBits(out.get()), 255, static_cast<size_t>(FreeImage_GetPitch(out.get())) * h);
    // The shorter page gets floor(d / 2) white rows below and the rest above; the narrower one
    // floor(d / 2) white columns on the left.
    auto above = [](int tall, int s) { return (tall - s) - (tall - s) / 2; };
    bool ok;
    if (mode == 1) {
        const int t = std::max(h1, h2);
        // Beside a page of 10 rows, one of 7 gets 3 - 1 = 2 white rows above and 1 below. The
        // value 256 lies above FreeImage's blending range, so pixels are copied unmixed.
        ok = FreeImage_Paste(out.get(), a.get(), 0, above(t, h1), 256) &&
             FreeImage_Paste(out.get(), b.get(), w1, above(t, h2), 256);
    } else {
        const int wide = std::max(w1, w2);
        ok = FreeImage_Paste(out.get(), a.get(), (wide - w1) / 2, 0, 256) &&
             FreeImage_Paste(out.get(), b.get(), (wide - w2) / 2, h1, 256);
    }
    if (!ok) return nullptr;
    const unsigned bpp = FreeImage_GetBPP(first);
    // Pages of different depths stay at 24 bits. An 8-bit result is grey even when the pages had
    // colour palettes.
    if (bpp == FreeImage_GetBPP(second)) {
        if (bpp == 1)
            out.reset(FreeImage_Threshold(out.get(), 128));
        else if (bpp == 8)
            out.reset(FreeImage_ConvertToGreyscale(out.get()));
        else if (bpp == 32)
            out.reset(FreeImage_ConvertTo32Bits(out.get()));
    }
    if (out) {
        FreeImage_SetDotsPerMeterX(out.get(), FreeImage_GetDotsPerMeterX(first));
        FreeImage_SetDotsPerMeterY(out.get(), FreeImage_GetDotsPerMeterY(first));
    }
    return out;
}

Parts split(FIBITMAP* page, int position, int mode) {
    const int w = static_cast<int>(FreeImage_GetWidth(page)), h = static_cast<int>(FreeImage_GetHeight(page));
    Parts p;
    if (mode == 1) {
        // FreeImage_Copy excludes the right and bottom edges: position 300 puts rows 0 to 299 in
        // the first part and row 300 onward in the second.
        p.first.reset(FreeImage_Copy(page, 0, 0, w, position));
        p.second.reset(FreeImage_Copy(page, 0, position, w, h));
    } else if (mode == 2) {
        p.first.reset(FreeImage_Copy(page, 0, 0, position, h));
        p.second.reset(FreeImage_Copy(page, position, 0, w, h));
    }
    // A part is null after a failed copy or for another mode, so callers must test both.
    for (FIBITMAP* part : {p.first.get(), p.second.get()}) {
        if (!part) continue;
        FreeImage_SetDotsPerMeterX(part, FreeImage_GetDotsPerMeterX(page));
        FreeImage_SetDotsPerMeterY(part, FreeImage_GetDotsPerMeterY(page));
    }
    return p;
}

}  // namespace MergeSplit
