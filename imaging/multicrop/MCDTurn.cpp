// Quarter turns counter-clockwise (left) and clockwise (right) and half turns of a packed image.
#include "multicrop/MCDTurn.h"

#include <cstring>

// Walks the destination row by row and fetches each pixel from its source position, so a result
// pixel is written exactly once. The two buffers must not overlap, since nothing saves source
// pixels before they are overwritten.
void MCDTurnImage(const unsigned char* source, uint64_t W, uint64_t H, int bpp, MCDTurnKind turn,
                  unsigned char* destination, uint64_t* turnedWidth, uint64_t* turnedHeight) {
    const bool quarter = turn == MCDTurnKind::QuarterLeft || turn == MCDTurnKind::QuarterRight;
    const uint64_t w = quarter ? H : W, h = quarter ? W : H, px = uint64_t(bpp);
    *turnedWidth = w;
    *turnedHeight = h;
    for (uint64_t y = 0; y < h; ++y) {
        for (uint64_t x = 0; x < w; ++x) {
            uint64_t sx = x, sy = y;
            switch (turn) {
                case MCDTurnKind::QuarterLeft:
                    // With W = 3 and H = 2, result (0, 0) comes from source (2, 0): the top right
                    // corner becomes the top left.
                    sx = W - 1 - y, sy = x;
                    break;
                case MCDTurnKind::QuarterRight:
                    sx = y, sy = H - 1 - x;
                    break;
                case MCDTurnKind::Half:
                    sx = W - 1 - x, sy = H - 1 - y;
                    break;
                case MCDTurnKind::None:
                    break;
            }
            std::memcpy(destination + (y * w + x) * px, source + (sy * W + sx) * px, px);
        }
    }
}
