// Drives the continuous-form core over a web in strips, as a caller does: strips until the last one,
// which carries the finished flag, then calls without rows until one gives no page.
#pragma once

#include <cstring>
#include <vector>

#include "FormWeb.h"
#include "contform/CFPContFormPaperLib.h"
#include "core/Memory.h"

struct CutPage {
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> bytes;
};

struct CutRun {
    std::vector<CutPage> pages;
    std::vector<int> results;  // every call's result
    int worst = 1;
};

inline CFPInfo FormInfo(unsigned side, int paperRows, int holes, int topRows, int bottomRows) {
    CFPInfo info{};
    info.nSide = side;
    info.nPaperLength = paperRows;
    info.nHolesNum = holes;
    info.nOverlappedT = topRows;
    info.nOverlappedB = bottomRows;
    info.nDoCrop = 1;
    return info;
}

// strips: heights cycled until the web is used up.
inline CutRun RunForm(const FormWeb& web, const std::vector<uint8_t>& img, CFPInfo info, int res,
                      const std::vector<int>& strips, unsigned seq = 0, unsigned seqDes = 0) {
    CutRun run;
    auto call = [&](const uint8_t* src, int rows, bool finished) {
        info.nIsFinished = finished ? 1 : 0;
        uint8_t* des = nullptr;
        int got = 0, w = 0, h = 0, s = 0;
        const int r = LMCFPContFormPaper(&info, src, 8, web.channels, seq, web.width, rows, web.Stride(), res,
                                         res, seqDes, &got, &des, &w, &h, &s);
        run.results.push_back(r);
        run.worst = std::min(run.worst, r);
        if (got) {
            CutPage p{w, h, s, std::vector<uint8_t>(des, des + size_t(s) * h)};
            run.pages.push_back(std::move(p));
        }
        if (des != nullptr) FreeMemory(des);
        return got != 0 && r >= 1;
    };
    const int height = web.Height();
    size_t k = 0;
    for (int y = 0; y < height;) {
        const int rows = std::min(strips[k++ % strips.size()], height - y);
        const bool last = y + rows == height;
        const bool page = call(img.data() + size_t(y) * web.Stride(), rows, last);
        y += rows;
        if (last && !page) return run;
        if (last) break;
    }
    while (call(nullptr, 0, true)) {
    }
    return run;
}
