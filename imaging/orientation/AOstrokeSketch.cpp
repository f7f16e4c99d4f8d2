// Debug images of the stroke module: stroke sketches (points in their direction's colour over the gray
// character), match boxes collected on one canvas until written, and the section image. Canvases are
// 24-bit, 3 * stride bytes per row; points and rectangles outside a canvas are not drawn.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/Array2D.h"
#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/dump.h"
#include "orientation/AOstrokeLog.h"
#include "orientation/AOstrokeTools.h"

namespace {

// Draws debug pictures in 24-bit colour and hands them to the image dump. Sketches and match boxes
// use two separate module-wide canvases, made on demand and used under their lock; the section
// picture builds and frees its own buffer. A sketch is redrawn and written in one call, whereas
// match boxes gather over several calls until one with mode 1 writes the canvas and frees it.
// Drawing on a canvas goes through Set, which clips point by point.
struct Rgb {
    uint8_t r, g, b;
};

// A module-wide canvas made for `capacity` pixels and drawn with the layout of the call that uses it
// (`stride` by `height` pixels, 3 * stride bytes per row); its users hold `lock`.
class Canvas {
  public:
    std::mutex lock;

    bool held() const { return pixels_ != nullptr; }
    // Tested against the size the canvas was made with, each dimension alone, not against the
    // layout now in use.
    bool Fits(int stride, int height) const { return stride <= madeStride_ && height <= madeHeight_; }

    // A new zero-filled canvas laid out as made; false (and none held) when it cannot be made.
    bool Make(int stride, int height) {
        Release();
        uint64_t row = 0, size = 0;
        if (stride <= 0 || height <= 0 || !MulSize(static_cast<uint64_t>(stride), 3, &row) ||
            !MulSize(row, static_cast<uint64_t>(height), &size))
            return false;
        pixels_ = static_cast<uint8_t*>(AllocateMemory(nullptr, size, kAllocZeroFill));
        if (pixels_ == nullptr) return false;
        madeStride_ = stride_ = stride;
        madeHeight_ = height_ = height;
        return true;
    }
    void Release() {
        if (pixels_ != nullptr) FreeMemory(pixels_);
        pixels_ = nullptr;
        madeStride_ = madeHeight_ = stride_ = height_ = 0;
    }
    // A layout within the made size.
    void Use(int stride, int height) {
        // Fill and Set bound themselves by this layout, not by the made size, so a layout larger
        // than the buffer would let them write past it.
        stride_ = stride;
        height_ = height;
    }
    int stride() const { return stride_; }
    int height() const { return height_; }
    void Fill(uint8_t v) { std::memset(pixels_, v, static_cast<size_t>(stride_) * 3 * height_); }
    // The gray image in all three channels, `width` columns of `rows` rows.
    void CopyGray(const uint8_t* image, int width, int rows, int stride) {
        width = std::min(width, stride_);
        rows = std::min(rows, height_);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < width; ++c) {
                const uint8_t g = image[static_cast<size_t>(r) * stride + c];
                Set(r, c, {g, g, g});
            }
    }
    void Set(int r, int c, Rgb colour) {
        if (r < 0 || c < 0 || r >= height_ || c >= stride_) return;
        // Rows are packed at three bytes per layout column: with stride 100, row 2 and column 5
        // begin at byte 615.
        uint8_t* p = pixels_ + (static_cast<size_t>(r) * stride_ + c) * 3;
        p[0] = colour.r;
        p[1] = colour.g;
        p[2] = colour.b;
    }
    void Dump(const char* name) const {
        MDBG_IMG(0, pixels_, stride_, height_, 3L * stride_, 4, 200, 200, name);
    }

  private:
    uint8_t* pixels_ = nullptr;
    int madeStride_ = 0, madeHeight_ = 0;
    int stride_ = 0, height_ = 0;
};

// Built on first use and kept for the life of the program; one lock per canvas lets sketches and
// match boxes go on independently.
Canvas& SketchCanvas() {
    static Canvas canvas;
    return canvas;
}
Canvas& MatchCanvas() {
    static Canvas canvas;
    return canvas;
}

Rgb SketchColour(int ori) {
    switch (ori) {
        case 1:
            return {255, 0, 0};
        case 2:
            return {0, 255, 0};
        case 4:
            return {0, 0, 255};
        case 8:
            return {255, 255, 0};
        case 0xFF:
            return {128, 128, 128};
        default:
            return {255, 0, 255};
    }
}

// Not the table of SketchColour: 4 is yellow here and blue there, and unlisted codes are blue.
Rgb BoxColour(int code) {
    switch (code) {
        case 1:
            return {255, 0, 0};
        case 2:
            return {0, 255, 0};
        case 4:
            return {255, 255, 0};
        default:
            return {0, 0, 255};
    }
}

}  // namespace

void DrawStrokeSketch(const uint8_t* image, const AOStroke* strokes, int strokeCount, int width, int height,
                      int stride, int number, int mode) {
    Canvas& canvas = SketchCanvas();
    std::lock_guard<std::mutex> hold(canvas.lock);
    // Mode 1 frees the canvas and draws nothing; the next drawing call makes a new one.
    if (mode == 1) {
        canvas.Release();
        return;
    }
    char name[64];
    snprintf(name, sizeof name, mode == 2 ? "SketchS/%dstoke.tif" : "Sketch/%dstoke.tif", number);
    if (image == nullptr || stride <= 0 || height <= 0) return;
    // A canvas made 100 by 50 serves a call of 80 by 40 again, but 120 by 40 replaces it with one
    // of exactly that size.
    if ((!canvas.held() || !canvas.Fits(stride, height)) && !canvas.Make(stride, height)) return;
    canvas.Use(stride, height);
    // A reused canvas still shows the previous sketch, and CopyGray leaves the columns from width
    // to stride alone, so the fill must come first.
    canvas.Fill(255);
    canvas.CopyGray(image, std::min(width, stride), height, stride);
    for (int i = 0; i < std::max(strokeCount, 0); ++i) {
        const AOStroke& s = strokes[i];
        const Rgb colour = SketchColour(s.ori);
        for (int k = 0; k < aostroke::Points(s); ++k) canvas.Set(s.list_x[k], s.list_y[k], colour);
    }
    canvas.Dump(name);
}

void DrawMatchBox(const uint8_t* image, int top, int left, int bottom, int right, int width, int height,
                  int stride, int mode, int colour) {
    Canvas& canvas = MatchCanvas();
    std::lock_guard<std::mutex> hold(canvas.lock);
    // The image is read only while no canvas is held. Later boxes land on that first picture,
    // whatever image and size they pass, until mode 1 releases it.
    if (!canvas.held()) {
        if (image == nullptr || !canvas.Make(stride, height)) return;
        canvas.CopyGray(image, std::min(width, stride), height, stride);
    }
    if (mode == 0 && bottom >= top) {
        const Rgb c = BoxColour(colour);
        const int from = std::max(left, 0), to = std::min(right, canvas.stride() - 1);
        for (int y = from; y <= to; ++y) {
            canvas.Set(top, y, c);
            canvas.Set(bottom, y, c);
        }
        // The rows strictly between top and bottom; the corners belong to the horizontal sides
        // above.
        for (int x = std::max(top + 1, 0); x < std::min(bottom, canvas.height()); ++x) {
            canvas.Set(x, left, c);
            canvas.Set(x, right, c);
        }
    } else if (mode == 1) {
        canvas.Dump("match.tif");
        canvas.Release();
    }
}

void DrawStrokeSection(const uint8_t* gray, const uint8_t* marks, int width, int height, int stride) {
    aostroke::LogIn(1, __LINE__, "DrawStrokeSection");
    uint64_t row = 0, size = 0;
    char* colour = nullptr;
    if (gray != nullptr && marks != nullptr && width > 0 && height > 0 && width <= stride &&
        MulSize(static_cast<uint64_t>(stride), 3, &row) &&
        MulSize(row, static_cast<uint64_t>(height), &size) && Alloc1D_Char(size, &colour)) {
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) {
                const size_t at = static_cast<size_t>(r) * stride + c;
                // Rows keep the full stride in the buffer, while width columns are filled and
                // passed to the dump.
                uint8_t* p = reinterpret_cast<uint8_t*>(colour) + static_cast<size_t>(r) * row + 3 * c;
                if (marks[at] != 0) {
                    p[0] = 255;
                    p[1] = p[2] = 0;
                } else {
                    p[0] = p[1] = p[2] = gray[at];
                }
            }
        MDBG_IMG(0, colour, width, height, static_cast<long>(row), 4, 200, 200, "strokeSection.tif");
        Free1D_Char(&colour);
    }
    aostroke::LogOut(1, __LINE__, "DrawStrokeSection");
}
