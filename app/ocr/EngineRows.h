// A decoded page as the text recogniser takes it: rows top-down with FreeImage's pitch, in FreeImage's
// pixel layout; a two-level page whose palette index 1 is the lighter is inverted, so that a set bit is
// ink as the engine reads it.
#pragma once

#include <vector>

struct FIBITMAP;

struct EngineRows {
    std::vector<unsigned char> rows;  // height x pitch bytes
    int width = 0;
    int height = 0;
    int bpp = 0;
    int pitch = 0;
};

// false for an empty bitmap or one too large to copy.
bool engineRowsOf(FIBITMAP* page, EngineRows& out);
