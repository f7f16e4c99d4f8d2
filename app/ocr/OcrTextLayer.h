// The invisible text layer of a double-layer OFD page: the page recognised through the binding, one
// text object per recognised character over its place in the image, its box taken into the stored
// page's frame and clipped to the page (a box with nothing in the page gives no object).
#pragma once

struct FIBITMAP;
struct _OFD_LAYER;
class DSOcrEngine;

// Rows top-down with FreeImage's pitch; a two-level page whose palette index 1 is the lighter is
// inverted, so that a set bit is ink as the engine reads it.
void addOcrTextLayer(DSOcrEngine& engine, _OFD_LAYER* layer, FIBITMAP* page, float widthMm, float heightMm);
