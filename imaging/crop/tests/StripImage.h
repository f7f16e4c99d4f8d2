// Test strips: w x h pixels with `ch` equal samples per pixel from level(x, y), rows 5 bytes longer.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct Strip {
    int64_t w, h, ch, step;
    std::vector<uint8_t> px;
    Strip(int64_t w_, int64_t h_, int64_t ch_, const std::function<int(int64_t, int64_t)>& level)
        : w(w_), h(h_), ch(ch_), step(w_ * ch_ + 5), px(static_cast<size_t>((w_ * ch_ + 5) * h_), 0) {
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x)
                for (int64_t c = 0; c < ch; ++c)
                    px[static_cast<size_t>(y * step + x * ch + c)] = static_cast<uint8_t>(level(x, y));
    }
};
