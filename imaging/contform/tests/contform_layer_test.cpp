// The continuous-form layer: its checks in order with their codes, inches to rows, the destination it
// provides and hands back only with a page, the mapping of the core's results, and the reset.
#include <gtest/gtest.h>

#include "FormRun.h"
#include "contform/CFPContFormPaper.h"

namespace {

// Drives the layer above the core with calls that start out valid and are changed in one or a few
// fields, and checks return code, status, page outputs and what stays buffered. Run presets the
// outputs, so a test can tell a value the layer wrote from one it left alone. Buffered forms live
// outside the fixture, per side, and are therefore dropped when a test ends. The tests go from
// refusals through complete pages and result mapping to a page larger than the block first
// provided.
class CfpLayer : public ::testing::Test {
  public:
    ~CfpLayer() override {
        cfpReset(0, nullptr);
        cfpReset(1, nullptr);
    }
    // The defaults describe a valid gray strip, 400 pixels wide, which is 2 in at the 200 dpi Run
    // passes. Lengths and overlaps are in inches, step in bytes.
    struct Call {
        int64_t side = 0, finished = 0, bits = 8, seq = 0, seqDes = 0, width = 400, height = 10, step = 400;
        float length = 11, top = 0, bottom = 0;
        int64_t holes = 22;
        bool withStatus = true;
    };
    long Run(const Call& c, const uint8_t* src, uint8_t** dst) {
        // -1 and 1 are values no test expects from the layer here, so outputs left untouched stay
        // recognisable.
        got_ = width_ = height_ = stride_ = -1;
        status_ = 1;
        return cfpContFormPaper(c.side, c.finished, 1, 0, src, dst, c.bits, c.seq, c.seqDes, c.width,
                                c.height, c.step, 200, 200, &got_, &width_, &height_, &stride_, c.length,
                                c.holes, c.top, c.bottom, c.withStatus ? &status_ : nullptr);
    }
    // Holds ten rows of 1200 bytes, enough for the 24-bit cases of 400 pixels; gray cases use the
    // front of it.
    std::vector<uint8_t> rows_ = std::vector<uint8_t>(size_t(1200) * 10, 200);
    int64_t got_ = 0, width_ = 0, height_ = 0, stride_ = 0, status_ = 0;
};

// One change to a valid call and the codes it must give. The change is a plain function pointer,
// so the lambdas cannot capture anything.
struct LayerCase {
    const char* name;
    void (*change)(CfpLayer::Call&);
    long ret;
    int64_t status;
};

TEST_F(CfpLayer, ChecksAndTheirCodes) {
    // The cases sit on both sides of the limits. The clamped bottom leaves 11 + 0.5 + 1 = 12.5 in,
    // which passes, while 15 + 1 + 1 = 17 in is refused. The layer takes 5 to 49 holes, whereas
    // the core's hole detection still accepts 50.
    const LayerCase cases[] = {
        {"gray", [](CfpLayer::Call&) {}, 0, 0},
        {"11 + 0.5 + 4.5 in: the bottom clamped to 1",
         [](CfpLayer::Call& c) { c.top = 0.5f, c.bottom = 4.5f; }, 0, 0},
        {"15 + 1 + 1 in", [](CfpLayer::Call& c) { c.length = 15, c.top = 1, c.bottom = 1; }, -4003, -1007},
        {"no paper length", [](CfpLayer::Call& c) { c.length = 0; }, -4003, -1007},
        {"4 holes", [](CfpLayer::Call& c) { c.holes = 4; }, -4003, -1007},
        {"5 holes", [](CfpLayer::Call& c) { c.holes = 5; }, 0, 0},
        {"49 holes", [](CfpLayer::Call& c) { c.holes = 49; }, 0, 0},
        {"50 holes", [](CfpLayer::Call& c) { c.holes = 50; }, -4003, -1007},
        {"side 2", [](CfpLayer::Call& c) { c.side = 2; }, -4003, -1013},
        {"16 bits", [](CfpLayer::Call& c) { c.bits = 16; }, -4002, -1014},
        {"24 bits, sequence 1 to 0", [](CfpLayer::Call& c) { c.bits = 24, c.seq = 1, c.step = 1200; }, -4002,
         -1014},
        {"24 bits, sequence 1 to 2",
         [](CfpLayer::Call& c) { c.bits = 24, c.seq = 1, c.seqDes = 2, c.step = 1200; }, 0, 0},
        {"sequence 6", [](CfpLayer::Call& c) { c.seq = 6, c.seqDes = 6; }, -4002, -1014},
        {"row shorter than the width", [](CfpLayer::Call& c) { c.step = 399; }, -4003, -1007},
        {"negative height", [](CfpLayer::Call& c) { c.height = -1; }, -4003, -1007},
        {"no width", [](CfpLayer::Call& c) { c.width = 0; }, -4003, -1007},
        {"narrower than an inch (the core)", [](CfpLayer::Call& c) { c.width = 150; }, -4003, -1007},
    };
    for (const LayerCase& t : cases) {
        SCOPED_TRACE(t.name);
        Call c;
        t.change(c);
        uint8_t* dst = nullptr;
        EXPECT_EQ(Run(c, rows_.data(), &dst), t.ret);
        EXPECT_EQ(status_, t.status);
        EXPECT_EQ(got_, 0);
        EXPECT_EQ(dst, nullptr);  // no page: nothing handed back, nothing left allocated
        // The three sizes still hold their preset -1: without a page the layer writes only the
        // page flag and the status.
        EXPECT_EQ(width_ + height_ + stride_, -3);
        // An accepted strip stays buffered as the start of a form; a refused call leaves the side
        // empty.
        EXPECT_EQ(cfpCheckImage(int32_t(c.side)), t.ret == 0 ? 1 : 0);
        // Accepted cases leave rows behind, which would otherwise count towards the form of the
        // next case.
        cfpReset(0, nullptr);
    }
}

TEST_F(CfpLayer, WithoutAStatusPointerNothingHappens) {
    Call c;
    uint8_t* dst = nullptr;
    ASSERT_EQ(Run(c, rows_.data(), &dst), 0);
    ASSERT_EQ(cfpCheckImage(0), 1);
    c.withStatus = false;
    c.side = 7;
    EXPECT_EQ(Run(c, rows_.data(), &dst), -4003);
    c.side = 0;
    // A finished call would normally end the form on side 0. That the form is still buffered
    // afterwards shows that the call stopped before reaching the core.
    c.finished = 1;
    EXPECT_EQ(Run(c, nullptr, &dst), -4003);
    EXPECT_EQ(cfpCheckImage(0), 1);
    // A missing destination pointer is reported with the status also used for a bad side, not the
    // one for bad values.
    EXPECT_EQ(Run(Call{}, rows_.data(), nullptr), -4003);
    EXPECT_EQ(status_, -1013);
}

TEST_F(CfpLayer, PagesComeBackWithTheirSizes) {
    FormWeb web;
    const auto img = web.Draw();
    Call c;
    // The whole web arrives in one finished call, so the later pages must be asked for without
    // rows. At 200 dpi the overlaps are 0.2 * 200 = 40 and 0.1 * 200 = 20 rows, and the page has
    // 2264.
    c.width = web.width, c.step = web.width, c.height = web.Height(), c.finished = 1, c.top = 0.2f,
    c.bottom = 0.1f;
    uint8_t* dst = nullptr;
    ASSERT_EQ(Run(c, img.data(), &dst), 0);
    ASSERT_EQ(got_, 1);
    ASSERT_NE(dst, nullptr);
    EXPECT_NEAR(width_, web.paperWidth, 9);
    EXPECT_EQ(stride_, width_);
    EXPECT_NEAR(height_, 2204 + 40 + 20, 2);
    // The caller's block is used again for the next page.
    c.height = 0;
    ASSERT_EQ(Run(c, nullptr, &dst), 0);
    ASSERT_EQ(got_, 1);
    EXPECT_NEAR(height_, 2204 + 40 + 20, 2);
    // The third call finds no page left and ends the form. The block passed in is not freed, so
    // the test still has to free it.
    ASSERT_EQ(Run(c, nullptr, &dst), 0);
    EXPECT_EQ(got_, 0);
    EXPECT_NE(dst, nullptr);  // the caller's block stays the caller's
    FreeMemory(dst);
    EXPECT_EQ(cfpCheckImage(0), 0);
}

TEST_F(CfpLayer, CoreResultsAsCodes) {
    // The core's results with the code and status the layer turns them into. Result 2 counts as
    // success but carries a status of its own; 0 and -5 stand for values without an entry and
    // share the general failure.
    const struct {
        int core;
        long ret;
        int64_t status;
    } cases[] = {{1, 0, 0},          {3, 0, 0},          {2, 0, -1024},      {-2, -4003, -1007},
                 {-3, -4004, -1015}, {-4, -4002, -1014}, {-9, -4001, -1012}, {-10, -4003, -1013},
                 {0, -4000, -1007},  {-5, -4000, -1007}};
    for (const auto& c : cases) {
        // No case expects 1, so the presets show that both outputs are written for every result.
        long ret = 1;
        int64_t status = 1;
        cfpMapResult(c.core, &ret, &status);
        EXPECT_EQ(ret, c.ret) << c.core;
        EXPECT_EQ(status, c.status) << c.core;
    }
}

TEST_F(CfpLayer, ResetAndImageStatusPerSide) {
    Call c;
    c.side = 1;
    uint8_t* dst = nullptr;
    ASSERT_EQ(Run(c, rows_.data(), &dst), 0);
    EXPECT_EQ(cfpCheckImage(1), 1);
    EXPECT_EQ(cfpCheckImage(0), 0);
    EXPECT_EQ(cfpCheckImage(2), 0);
    int64_t status = 1;
    EXPECT_EQ(cfpReset(2, &status), -4003);
    EXPECT_EQ(status, -1013);
    EXPECT_EQ(cfpReset(1, &status), 0);
    // The reset writes 0 over the preset status, so success is reported there as well as in the
    // return code.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cfpCheckImage(1), 0);
}

}  // namespace

namespace {

// A 14-in form with 1-in overlaps whose holes lie 0.4 in lower than the paper length says: the page (1 +
// 14.4 + 1 in) outgrows the 16 in and 32 rows the layer provides; the core takes a block that holds it.
TEST_F(CfpLayer, APageLongerThanTheProvidedBlockGetsABlockThatHoldsIt) {
    FormWeb web;
    web.width = 500, web.paperLeft = 25, web.paperWidth = 450, web.holeInset = 25, web.holeRows = 16;
    web.holeCols = 16;
    // At 100 dpi the spacing is 1400 / 28 = 50 rows. Holes 28 and 29 are centred at 1415 and 1465,
    // so the cut falls at 1440, and the 4 rows above the paper make 1444.
    web.pageRows = 1400, web.holes = 28, web.holeShift = 40, web.leadRows = 120, web.tailRows = 110;
    web.pages = 2;
    const auto img = web.Draw();
    Call c;
    c.width = web.width, c.step = web.width, c.length = 14, c.holes = 28, c.top = 1, c.bottom = 1;
    std::vector<int64_t> heights;
    uint8_t* dst = nullptr;
    for (int y = 0; y < web.Height(); y += 333) {
        c.height = std::min(333, web.Height() - y);
        // The web has 120 + 2800 + 110 = 3030 rows: nine strips of 333 and a last one of 33, which
        // alone carries the finished flag.
        c.finished = y + c.height == web.Height();
        // Cleared for each strip so that the layer provides the block itself, and each page is
        // freed before the next strip.
        dst = nullptr;
        ASSERT_EQ(cfpContFormPaper(c.side, c.finished, 1, 0, img.data() + size_t(y) * web.width, &dst, 8, 0,
                                   0, c.width, c.height, c.step, 100, 100, &got_, &width_, &height_, &stride_,
                                   c.length, c.holes, c.top, c.bottom, &status_),
                  0);
        if (got_ == 1) {
            heights.push_back(height_);
            // The page's last row is its bottom overlap: paper on the first page, the tail on the last (under
            // ASan: inside its block).
            const uint8_t* last = dst + size_t(height_ - 1) * size_t(stride_);
            EXPECT_EQ(last[stride_ / 2], heights.size() == 1 ? web.paper : web.background);
            FreeMemory(dst);
        }
        EXPECT_EQ(got_ == 1, dst != nullptr && got_ == 1);
    }
    ASSERT_EQ(heights.size(), 2u);
    // 16 in at 100 dpi plus 32 rows is 1632, less than the 100 + 1444 + 100 = 1644 rows of this
    // page, so the provided block cannot hold it.
    EXPECT_GT(heights[0], 1600 + 32);
    EXPECT_NEAR(heights[0], 100 + 1444 + 100, 3);
}

}  // namespace
