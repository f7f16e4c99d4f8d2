// The stages from a generated glass page to its document list, against OpenCV's count of the documents
// (Otsu threshold, external contours above one square inch) and their bounding boxes.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Pnm.h"
#include "SynthPage.h"
#include "TempDir.h"
#include "core/Memory.h"
#include "multicrop/MCDBoundaryFollowingAlgorithm.h"
#include "multicrop/MCDMarkBackground.h"
#include "multicrop/MCDMorphology.h"
#include "multicrop/MCDRGBToGray.h"
#include "multicrop/MCDReduceTestArea.h"
#include "multicrop/MCDScaleImage.h"

namespace {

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

    // Returns the documents' boxes in page pixels, or nothing when a stage gives up.
    std::vector<Box> Run(const unsigned char* gray, uint64_t w, uint64_t h, uint16_t dpi,
                         uint8_t background) {
        NIDATA ni{};
        ni.InImage.BackgroundColor = background;
        int64_t memory = 0, peak = 0, sw = 0, sh = 0;
        double rx = 0, ry = 0;
        if (MCDScaleImage(gray, w, h, dpi, dpi, &scale_, &sw, &sh, &rx, &ry, &memory) != 0) return {};
        uint64_t rw = 0, rh = 0;
        double left = 0, up = 0, right = 0, down = 0;
        if (MCDReduceTestArea(scale_, uint64_t(sw), uint64_t(sh), &reduce_, &rw, &rh, 2.0 / ry, 2.0 / ry,
                              2.0 / rx, 2.0 / rx, rx, ry, dpi, dpi, &left, &up, &right, &down, &memory) != 0)
            return {};
        const uint64_t lw = rw + 2, lh = rh + 2;
        std::vector<unsigned char> mark(lw * lh, 0), eroded(lw * lh, 0);
        int level = 0, upper = 0, lower = 0;
        if (MCDMarkBackground(reduce_, rw, rh, mark.data(), 0, 0, &level, &ni, &upper, &lower) != 0)
            return {};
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
        if (MCDBoundaryFollowingAlgorithm(in, &docs_, &count) != kMCDBoundaryFound) return {};
        std::vector<Box> boxes;
        for (int i = 0; i < count; ++i)
            boxes.push_back({docs_.min_x[i], docs_.min_y[i], docs_.max_x[i] - docs_.min_x[i] + 1,
                             docs_.max_y[i] - docs_.min_y[i] + 1});
        return boxes;
    }

  private:
    unsigned char* scale_ = nullptr;
    unsigned char* reduce_ = nullptr;
    MCDDocumentLists docs_;
};

std::vector<Box> OpenCvBoxes(const std::string& pnm, int dpi) {
    const std::string cmd = std::string(PYTHON3) + " " + GLASS_OPENCV + " " + pnm + " " + std::to_string(dpi);
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::vector<Box> boxes;
    if (!pipe) return boxes;
    Box b{};
    while (std::fscanf(pipe.get(), "%d %d %d %d", &b.x, &b.y, &b.w, &b.h) == 4) boxes.push_back(b);
    return boxes;
}

struct GlassCase {
    const char* size;  // of the glass page
    const char* docs;  // doc= sizes, one below the other
    const char* gap;
    int dpi;
    bool colour;
    int background;
    uint8_t backgroundCode;  // InImage.BackgroundColor
};

const GlassCase kGlassCases[] = {
    {"8.5x11.7", "a5", "0.6", 150, false, 20, 0},
    {"5.5x9.5", "3.37x2.13,4x6", "0.6", 300, true, 20, 0},
    {"8.5x11.7", "3.37x2.13,3.37x2.13,4.13x5.83", "0.55", 150, true, 60, 0},
    {"4.5x11", "3.37x2.13,3.37x2.13,3.37x2.13,3.37x2.13", "0.6", 300, false, 60, 0},
    // A gray background (its code not 0): the level comes from samples at the document edges, where
    // the text on the paper must not mislead it.
    {"5.5x7", "4x6", "0.6", 300, false, 100, 100},
    {"8.5x11.7", "3.37x2.13,4x6", "0.6", 150, true, 100, 100},
};

class MCDGlassPages : public ::testing::TestWithParam<GlassCase> {};

TEST_P(MCDGlassPages, DocumentsAsOpenCvFindsThem) {
    const GlassCase& c = GetParam();
    TempDir dir;
    const std::vector<std::string> keywords = {std::string("size=") + c.size,
                                               "dpi=" + std::to_string(c.dpi),
                                               std::string("mode=") + (c.colour ? "rgb8" : "gray8"),
                                               "background=" + std::to_string(c.background),
                                               "noise=2",
                                               std::string("doc=") + c.docs,
                                               "offset=0.6x0.3",
                                               std::string("gap=") + c.gap,
                                               "text=latin"};
    auto page = synth::Page::FromKeywords(keywords);
    const uint64_t w = page->geometry().width, h = page->geometry().height;
    PnmImage pnm;
    pnm.kind = c.colour ? '6' : '5';
    pnm.width = long(w);
    pnm.height = long(h);
    pnm.data.resize(size_t(pnm.RowBytes()) * h);
    ASSERT_TRUE(page->ReadRows(uint32_t(h), pnm.data.data()));
    std::vector<unsigned char> gray(w * h);
    if (c.colour) {
        NIDATA ni{};
        ni.InImage.ScanMode = 4;
        MCDRGBToGray(pnm.data.data(), w, h, gray.data(), &ni);
    } else {
        gray = pnm.data;
    }
    const std::string file = dir.file("glass.pnm");
    ASSERT_TRUE(WritePnm(file, pnm));
    const std::vector<Box> theirs = OpenCvBoxes(file, c.dpi);
    Chain chain;
    const std::vector<Box> ours = chain.Run(gray.data(), w, h, uint16_t(c.dpi), c.backgroundCode);
    std::ostringstream found;
    for (const Box& b : ours) found << " ours " << b.x << "," << b.y << " " << b.w << "x" << b.h;
    for (const Box& b : theirs) found << " OpenCV " << b.x << "," << b.y << " " << b.w << "x" << b.h;
    EXPECT_EQ(ours.size(), theirs.size()) << c.docs << " at " << c.dpi << " dpi:" << found.str();
    if (ours.size() != theirs.size()) return;
    // Boxes measured on the 100-dpi analysis image: within one analysis pixel and two page pixels.
    const int tolerance = c.dpi / 100 + 2;
    for (size_t i = 0; i < ours.size(); ++i) {
        std::ostringstream what;
        what << c.docs << " at " << c.dpi << " dpi, document " << i << ": ours " << ours[i].x << ","
             << ours[i].y << " " << ours[i].w << "x" << ours[i].h << ", OpenCV " << theirs[i].x << ","
             << theirs[i].y << " " << theirs[i].w << "x" << theirs[i].h;
        EXPECT_NEAR(ours[i].x, theirs[i].x, tolerance) << what.str();
        EXPECT_NEAR(ours[i].y, theirs[i].y, tolerance) << what.str();
        EXPECT_NEAR(ours[i].x + ours[i].w, theirs[i].x + theirs[i].w, tolerance) << what.str();
        EXPECT_NEAR(ours[i].y + ours[i].h, theirs[i].y + theirs[i].h, tolerance) << what.str();
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, MCDGlassPages, ::testing::ValuesIn(kGlassCases));

}  // namespace
