// The working images and the boundary stage chained as the multi-document entry chains them, for pages
// at or below 600 dpi, with the stage results.
#pragma once

#include <algorithm>
#include <vector>

#include "core/Memory.h"
#include "multicrop/MCDBoundaryFollowingAlgorithm.h"
#include "multicrop/MCDMarkBackground.h"
#include "multicrop/MCDMorphology.h"
#include "multicrop/MCDReduceTestArea.h"
#include "multicrop/MCDScaleImage.h"

struct Box {
    int x, y, w, h;
};

// The working images and the boundary stage as the entry chains them, for a page at or below 600 dpi.
class Chain {
  public:
    ~Chain() {
        FreeMemory(scale_);
        FreeMemory(reduce_);
        docs_.Free();
    }

    // The first stage result that is not 0 (the boundary stage's as it is); the documents' boxes in page
    // pixels go to *boxes.
    long Run(const unsigned char* gray, uint64_t w, uint64_t h, uint16_t dpi, uint8_t background,
             std::vector<Box>* boxes) {
        NIDATA ni{};
        ni.InImage.BackgroundColor = background;
        int64_t memory = 0, peak = 0, sw = 0, sh = 0;
        double rx = 0, ry = 0;
        long result = MCDScaleImage(gray, w, h, dpi, dpi, &scale_, &sw, &sh, &rx, &ry, &memory);
        if (result != 0) return result;
        uint64_t rw = 0, rh = 0;
        double left = 0, up = 0, right = 0, down = 0;
        result = MCDReduceTestArea(scale_, uint64_t(sw), uint64_t(sh), &reduce_, &rw, &rh, 2.0 / ry, 2.0 / ry,
                                   2.0 / rx, 2.0 / rx, rx, ry, dpi, dpi, &left, &up, &right, &down, &memory);
        if (result != 0) return result;
        const uint64_t lw = rw + 2, lh = rh + 2;
        std::vector<unsigned char> mark(lw * lh, 0), eroded(lw * lh, 0);
        int level = 0, upper = 0, lower = 0;
        result = MCDMarkBackground(reduce_, rw, rh, mark.data(), 0, 0, &level, &ni, &upper, &lower);
        if (result != 0) return result;
        std::fill(reduce_, reduce_ + lw * lh, 0);
        MCDDilation(mark.data(), lw, lh, reduce_);
        MCDErosion(reduce_, lw, lh, eroded.data());
        std::fill(reduce_, reduce_ + lw * lh, 0);
        MCDBoundaryInput in;
        in.eroded = eroded.data();
        in.label_width = lw;
        in.label_height = lh;
        in.ScaleRatio_X = rx;
        in.ScaleRatio_Y = ry;
        in.left_reduce_px = left;
        in.up_reduce_px = up;
        in.right_reduce_px = right;
        in.down_reduce_px = down;
        in.label_image = reduce_;
        in.option = 2;
        in.resolution_X = in.resolution_Y = dpi;
        in.gray_image = gray;
        in.xsize = w;
        in.ysize = h;
        in.memory_size = &memory;
        in.max_memory_size = &peak;
        in.background_in = background;
        in.scale_image = scale_;
        in.scale_Width = uint64_t(sw);
        in.scale_Height = uint64_t(sh);
        in.background_level = level;
        in.pNi = &ni;
        in.mean_background_upper = upper;
        in.mean_background_lower = lower;
        int count = 0;
        result = MCDBoundaryFollowingAlgorithm(in, &docs_, &count);
        if (result != kMCDBoundaryFound) return result;
        for (int i = 0; i < count; ++i)
            boxes->push_back({docs_.min_x[i], docs_.min_y[i], docs_.max_x[i] - docs_.min_x[i] + 1,
                              docs_.max_y[i] - docs_.min_y[i] + 1});
        return 0;
    }

  private:
    unsigned char* scale_ = nullptr;
    unsigned char* reduce_ = nullptr;
    MCDDocumentLists docs_;
};
