// Pixel work of the page edits on FreeImage bitmaps; rows are told top-down (row 0 is the top).
#pragma once

#include <FreeImage.h>

#include <QString>
#include <memory>

struct BitmapDeleter {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using BitmapPtr = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// Clips the rectangle x, y, w, h to a W x H image; 0 when nothing of it lies in the image.
int correct_slide(int W, int H, int* x, int* y, int* w, int* h);
// Everything outside the rectangle white: a 1-bit image in place; other depths into `to`, a
// bitmap of the same size and depth.
void remove_blackboard(FIBITMAP* bitmap, int x, int y, int w, int h);
void remove_blackboard(FIBITMAP* from, FIBITMAP* to, int x, int y, int w, int h);

namespace PageEdits {

BitmapPtr load(const QString& path);
// Writes in the format of the name with default options, keeping the dots per metre of `like`.
bool save(FIBITMAP* bitmap, const QString& path, FIBITMAP* like = nullptr);
// The same in a given format.
bool saveAs(FIBITMAP* bitmap, const QString& path, FREE_IMAGE_FORMAT fif, FIBITMAP* like = nullptr);
// Quarter turns counter-clockwise by a multiple of 90; free angles clockwise by `degrees` about
// the centre onto a white canvas that holds the whole turned page (1-bit pages through 24 bits,
// thresholded at 37). The dots per metre follow the page.
BitmapPtr rotate(FIBITMAP* page, int degrees);
// Fills the clipped rectangle white; false when nothing of it lies in the image.
bool wipeWhite(FIBITMAP* bitmap, int x, int y, int w, int h);
// The page with everything outside the clipped rectangle white.
BitmapPtr clearOutside(FIBITMAP* page, int x, int y, int w, int h);

}  // namespace PageEdits
