// Boundary following on hand-made eroded marks: outline length, holes, border slivers, fusion of pieces,
// the single-document union, adjustments and the minimum size.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "multicrop/MCDBoundaryFollowingAlgorithm.h"

namespace {

// Feeds hand-made marks to the boundary following and checks which regions become documents and
// with what ranges. Mark keeps three pictures of the same scene in step: the eroded mark, the
// analysis image and the gray page at three times its size. A test fills regions, changes single
// settings in the input block, calls Run and reads the lists. The gaps and sizes in the cases
// follow from the 300 dpi gray page, where one label pixel is 3 gray pixels or 0.254 mm.
struct Rect {
    int x0, y0, x1, y1;  // label pixels, inclusive
};

// An eroded mark of w x h label pixels (frame 0) over a 300-dpi gray page analysed at 100 dpi.
class Mark {
  public:
    // The label image has a frame one pixel wide on every side, so the analysis image is w - 2 by
    // h - 2 and the gray page three times that. The input block points into this object's own
    // vectors and counters, so a Mark must not be copied or its vectors resized.
    Mark(int w, int h)
        : w_(w),
          h_(h),
          eroded_(size_t(w) * h, 0),
          label_(eroded_.size()),
          scale_(size_t(w - 2) * (h - 2), 10) {
        gray_.assign(size_t(w - 2) * 3 * (h - 2) * 3, 0);
        in.eroded = eroded_.data();
        in.label_width = uint64_t(w);
        in.label_height = uint64_t(h);
        in.ScaleRatio_X = in.ScaleRatio_Y = 3.0;
        in.label_image = label_.data();
        in.resolution_X = in.resolution_Y = 300;
        in.gray_image = gray_.data();
        in.xsize = uint64_t(w - 2) * 3;
        in.ysize = uint64_t(h - 2) * 3;
        in.scale_image = scale_.data();
        in.scale_Width = uint64_t(w - 2);
        in.scale_Height = uint64_t(h - 2);
        in.memory_size = &memory;
        in.max_memory_size = &maxMemory;
    }
    // A region, bright in the analysis and gray images unless `dark`.
    void Fill(const Rect& r, unsigned char value = 255, bool dark = false) {
        // Regions must stay off the frame: a label pixel maps to analysis pixel (x - 1, y - 1),
        // and column or row 0 would fall outside the image.
        const size_t gw = size_t(w_ - 2) * 3;
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x) {
                eroded_[size_t(y) * w_ + x] = value;
                // A bright region gets 200 and a dark one 10, though both are marked 255 in the
                // eroded image. A hole (value 0) becomes 0 in the gray page and returns to the
                // background level 10 in the analysis image.
                const unsigned char level = value == 255 && !dark ? 200 : value == 255 ? 10 : 0;
                scale_[size_t(y - 1) * (w_ - 2) + x - 1] = level == 0 ? 10 : level;
                // Label pixel x covers gray columns 3 (x - 1) to 3 (x - 1) + 2.
                for (size_t gy = size_t(y - 1) * 3; gy < size_t(y) * 3; ++gy)
                    std::fill_n(gray_.begin() + long(gy * gw + size_t(x - 1) * 3), 3, level);
            }
    }
    // Changes the mark alone; both images keep their level at this pixel.
    void Clear(int x, int y) { eroded_[size_t(y) * w_ + x] = 0; }
    int Run() {
        // Set back to -1 so that a run which leaves the count alone can be told from one that
        // reports 0.
        count = -1;
        const int result = MCDBoundaryFollowingAlgorithm(in, &docs, &count);
        return result;
    }
    ~Mark() { docs.Free(); }

    MCDBoundaryInput in;
    MCDDocumentLists docs;
    int count = -1;
    int64_t memory = 0, maxMemory = 0;

  private:
    int w_, h_;
    std::vector<unsigned char> eroded_, label_, scale_, gray_;
};

TEST(MCDBoundaryFollowing, OutlineLengthAgainstTheMinimum) {
    // A filled w x h rectangle has an outline of 2 (w - 1) + 2 (h - 1) steps: 126 x 126 gives 500
    // and 9 x 8 gives 30. Clearing a corner replaces two steps by one diagonal, so 127 x 126 gives
    // 502 - 1 = 501 and 10 x 8 gives 32 - 1 = 31. Each pair sits on both sides of its limit.
    const struct {
        const char* what;
        int singleDoc;
        Rect r;
        bool cutCorner;
        bool kept;
    } cases[] = {
        {"126 x 126 square: 500 steps at 100 dpi", 0, {10, 10, 135, 135}, false, false},
        {"127 x 126 less a corner: 501 steps", 0, {10, 10, 136, 135}, true, true},
        {"9 x 8 in single-document mode: 30 steps", 1, {10, 10, 18, 17}, false, false},
        {"10 x 8 less a corner: 31 steps", 1, {10, 10, 19, 17}, true, true},
    };
    for (const auto& c : cases) {
        Mark m(200, 200);
        m.Fill(c.r);
        if (c.cutCorner) m.Clear(c.r.x1, c.r.y0);
        // The small single-document shapes run at 60 dpi, where 10 x 8 label pixels, 30 x 24 gray
        // ones, measure 12.7 x 10.2 mm. At 300 dpi they would be about 2.5 mm wide and fall to the
        // size limit instead.
        m.in.IsSingleDoc = c.singleDoc;
        // The minimum size of 10 mm is not the point here.
        m.in.resolution_X = m.in.resolution_Y = c.singleDoc ? 60 : 300;
        const int result = m.Run();
        EXPECT_EQ(result, c.kept ? kMCDBoundaryFound : kMCDBoundaryNone) << c.what;
        if (!c.kept) {
            EXPECT_EQ(m.docs.min_x, nullptr) << c.what;
            continue;
        }
        ASSERT_EQ(m.count, 1) << c.what;
    }
}

TEST(MCDBoundaryFollowing, BoxInGrayPixelsAxisParallel) {
    Mark m(300, 300);
    m.Fill({20, 30, 200, 150});
    ASSERT_EQ(m.Run(), kMCDBoundaryFound);
    ASSERT_EQ(m.count, 1);
    // Label column 20 is analysis column 19, gray columns 57 to 59; column 200 ends at gray 599.
    EXPECT_EQ(m.docs.min_x[0], 57);
    EXPECT_EQ(m.docs.max_x[0], 599);
    // Rows work like columns: label row 30 starts at gray 29 * 3 = 87, and row 150 ends at 149 * 3
    // + 2 = 449.
    EXPECT_EQ(m.docs.min_y[0], 87);
    EXPECT_EQ(m.docs.max_y[0], 449);
    EXPECT_EQ(m.docs.str_x[0], 57);
    // The box maximum is inclusive and the range end exclusive, so the ends are 599 + 1 and 449 +
    // 1.
    EXPECT_EQ(m.docs.end_x[0], 600);
    EXPECT_EQ(m.docs.end_y[0], 450);
    EXPECT_EQ(m.docs.theta[0], 0.0);
    EXPECT_EQ(m.docs.point_x[0], 57);
    EXPECT_EQ(m.docs.point_y[0], 87);
    EXPECT_GT(m.maxMemory, 0);
}

TEST(MCDBoundaryFollowing, RegionsDroppedOrKept) {
    // Gaps count the empty pixels between regions: rows 149 and 182 leave 32, or 96 gray pixels,
    // 8.1 mm; rows 149 and 210 leave 60, or 15.2 mm. The two-part card has a gap of 11.9 mm and is
    // still joined at a distance of 5.0, so the distance alone does not decide.
    const struct {
        const char* what;
        std::vector<Rect> regions;
        std::vector<Rect> holes;
        bool darkFirst;
        double distanceMm;
        int count;
        // The strip is 57 gray pixels wide, 4.8 mm. Widened by 60 a side and stopped at the page
        // edge, it covers 0 to 120, or 10.2 mm.
        int adjust = 0;  // left and right, so that a strip in the band passes the minimum size
    } cases[] = {
        {"a dark photo in a card: its outline lies inside",
         {{20, 20, 180, 120}},
         {{60, 40, 140, 100}},
         false,
         12.7,
         1},
        {"a dark strip in the left border band",
         {{2, 5, 20, 290}, {60, 20, 200, 150}},
         {},
         true,
         12.7,
         1,
         60},
        {"a bright strip in the left border band",
         {{2, 5, 20, 290}, {60, 20, 200, 150}},
         {},
         false,
         12.7,
         2,
         60},
        {"one above the other, 8 mm apart", {{40, 20, 189, 149}, {40, 182, 189, 311}}, {}, false, 12.7, 1},
        {"one above the other, 15 mm apart", {{40, 20, 189, 149}, {40, 210, 189, 339}}, {}, false, 12.7, 2},
        {"8 mm apart, distance 0.0", {{40, 20, 189, 149}, {40, 182, 189, 311}}, {}, false, 0.0, 2},
        {"side by side, 8 mm apart", {{20, 40, 149, 189}, {182, 40, 311, 189}}, {}, false, 12.7, 1},
        {"a card in two parts, 12 mm apart", {{20, 20, 354, 39}, {20, 87, 354, 228}}, {}, false, 5.0, 1},
    };
    for (const auto& c : cases) {
        Mark m(400, 400);
        for (size_t i = 0; i < c.regions.size(); ++i) m.Fill(c.regions[i], 255, c.darkFirst && i == 0);
        // Holes come after the regions because they overwrite them.
        for (const Rect& h : c.holes) m.Fill(h, 0);
        m.in.between_two_doc_dist_mm = c.distanceMm;
        m.in.AdjCrop_Left = m.in.AdjCrop_Right = c.adjust;
        ASSERT_EQ(m.Run(), kMCDBoundaryFound) << c.what;
        EXPECT_EQ(m.count, c.count) << c.what;
    }
}

TEST(MCDBoundaryFollowing, OneDocumentCoversItsPieces) {
    const struct {
        const char* what;
        std::vector<Rect> regions;
        int singleDoc;
        double distanceMm;
        // Starts are (20 - 1) * 3 = 57. Ends are exclusive, so label column 354 gives 354 * 3 =
        // 1062.
        Rect range;  // str_x, str_y, end_x, end_y
    } cases[] = {
        {"a card in two parts", {{20, 20, 354, 39}, {20, 87, 354, 228}}, 0, 5.0, {57, 57, 354 * 3, 228 * 3}},
        {"single-document mode unites apart documents",
         {{20, 20, 150, 150}, {250, 200, 380, 380}},
         1,
         12.7,
         {57, 57, 380 * 3, 380 * 3}},
    };
    for (const auto& c : cases) {
        Mark m(400, 400);
        for (const Rect& r : c.regions) m.Fill(r);
        m.in.IsSingleDoc = c.singleDoc;
        m.in.between_two_doc_dist_mm = c.distanceMm;
        ASSERT_EQ(m.Run(), kMCDBoundaryFound) << c.what;
        ASSERT_EQ(m.count, 1) << c.what;
        EXPECT_EQ(m.docs.str_x[0], c.range.x0) << c.what;
        EXPECT_EQ(m.docs.str_y[0], c.range.y0) << c.what;
        EXPECT_EQ(m.docs.end_x[0], c.range.x1) << c.what;
        EXPECT_EQ(m.docs.end_y[0], c.range.y1) << c.what;
        EXPECT_EQ(m.docs.point_x[0], c.range.x0) << c.what;
        EXPECT_EQ(m.docs.point_y[0], c.range.y0) << c.what;
    }
}

TEST(MCDBoundaryFollowing, CropAdjustmentsAndMinimumSize) {
    // A positive adjustment widens the range and a negative one narrows it. Inward, 57 + 30 = 87;
    // outward, 3 - 30 is held at 0. Columns 20 to 65 are 138 gray pixels, and taking off 40 would
    // leave 98, or 8.3 mm, so the start stays at 57. Columns 20 to 58 are 117 pixels, 9.9 mm, and
    // are dropped.
    const struct {
        const char* what;
        Rect r;
        int adjust;  // every side, gray pixels
        int count;
        int strX;
    } cases[] = {
        {"an adjustment inward", {20, 20, 150, 150}, -30, 1, 87},
        {"an adjustment outward, kept inside the page", {2, 20, 150, 150}, 30, 1, 0},
        {"an adjustment that leaves 10 mm is not applied", {20, 20, 65, 250}, -20, 1, 57},
        {"a range of 10 mm goes", {20, 20, 58, 250}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Mark m(300, 300);
        m.Fill(c.r);
        m.in.AdjCrop_Top = m.in.AdjCrop_Bottom = m.in.AdjCrop_Left = m.in.AdjCrop_Right = c.adjust;
        const int result = m.Run();
        if (c.count == 0) {
            EXPECT_EQ(result, kMCDBoundaryNone) << c.what;
            continue;
        }
        ASSERT_EQ(result, kMCDBoundaryFound) << c.what;
        ASSERT_EQ(m.count, c.count) << c.what;
        EXPECT_EQ(m.docs.str_x[0], c.strX) << c.what;
    }
}

TEST(MCDBoundaryFollowing, NothingBrightFindsNothing) {
    Mark m(50, 40);
    EXPECT_EQ(m.Run(), kMCDBoundaryNone);
    // With no document found, the count keeps the value Run gave it and the lists stay null.
    EXPECT_EQ(m.count, -1);
    EXPECT_EQ(m.docs.area_color, nullptr);
}

}  // namespace
