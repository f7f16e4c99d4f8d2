// 1-bit pages for the blank-page and G4 tests, drawn optimised (an A3 page at 600 dpi is 70 million
// pixels): a checker board and lines of word-like blocks placed by a seeded generator.
#include "BWPages.h"

#include "TestEngine.h"

BWPage CheckerPage(uint32_t w, uint32_t h) {
    BWPage p = WhitePage(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) p.set(x, y, (x + y) % 2 == 0);
    }
    return p;
}

BWPage TextPage(uint32_t w, uint32_t h, unsigned seed) {
    BWPage p = WhitePage(w, h);
    TestEngine gen(seed);
    for (uint32_t top = 4; top + 10 < h; top += 14) {
        uint32_t x = 3 + gen() % 8;
        while (x + 4 < w) {
            const uint32_t word = 3 + gen() % 40;
            for (uint32_t c = x; c < x + word && c < w; ++c) {
                if (gen() % 5 == 0) continue;
                const uint32_t y0 = top + gen() % 3;
                const uint32_t y1 = top + 6 + gen() % 4;
                for (uint32_t y = y0; y <= y1 && y < h; ++y) p.set(c, y, false);
            }
            x += word + 2 + gen() % 9;
        }
    }
    return p;
}
