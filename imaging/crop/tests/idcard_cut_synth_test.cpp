// ID cards through the fixed-size cut: EdgeCleanup's card modes (cut to the card, with its border, back to
// the image when the border reaches past it, a gray page unchanged, the rear of a duplex job as large as
// its front), DeskewCrop reporting the side, and TaiwanIDCard's both-sides mode with the front first.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ContStep.h"
#include "CropBlock.h"
#include "CropRun.h"
#include "core/Memory.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewCont.h"
#include "include/Lumetra.h"

namespace {

constexpr double kLong = 3.14, kShort = 1.89;

// A card `margin` inches from each edge of a page cropped close to it (dark background), its box in pixels.
struct CardPage {
    RenderedPage page;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

CardPage Card(bool rear, int turn, int dpi, double margin, const char* mode = "rgb8", double angle = 0,
              double around = 0) {
    CardPage c;
    const bool across = turn == 90 || turn == 270;
    const double w = across ? kShort : kLong, h = across ? kLong : kShort;
    const double at = margin + around;
    char size[64], offset[64], turned[16];
    std::snprintf(size, sizeof size, "size=%.4fx%.4f", w + 2 * at, h + 2 * at);
    std::snprintf(offset, sizeof offset, "offset=%.4fx%.4f", at, at);
    std::snprintf(turned, sizeof turned, "angle=%.2f", angle);
    EXPECT_TRUE(
        Render({"dpi=" + std::to_string(dpi), size, std::string("mode=") + mode, "background=20",
                "paper=235,228,200",
                std::string("card=id,") + (rear ? "rear," : "front,") + std::to_string(turn), offset, turned},
               &c.page));
    c.x0 = at * dpi;
    c.y0 = at * dpi;
    c.x1 = (at + w) * dpi;
    c.y1 = (at + h) * dpi;
    return c;
}

NIDATA CardBlock(const RenderedPage& p, uint8_t edge) {
    NIDATA ni =
        CropBlock(p.width, p.height, p.dpi, p.channels == 3 ? LM_MODE_RGB : LM_MODE_GRAY, 8 * p.channels);
    ni.OutImage.EdgeCleanup = edge;
    return ni;
}

struct Cleaned {
    long result = 1, status = 1;
    int64_t width = 0, height = 0;
    std::vector<uint8_t> px;
};

Cleaned Clean(const RenderedPage& p, NIDATA ni) {
    Cleaned c;
    void* out = nullptr;
    c.result = EdgeCleanup(const_cast<uint8_t*>(p.px.data()), &out, &ni, nullptr, &c.status);
    c.width = ni.OutImage.ImageWidth;
    c.height = ni.OutImage.ImageHeight;
    if (out != nullptr) {
        const auto* b = static_cast<const uint8_t*>(out);
        c.px.assign(b, b + static_cast<size_t>(c.width * c.height * p.channels));
        FreeMemory(out);
    }
    return c;
}

// The output's rows are the page's window at (x, y).
bool IsWindow(const Cleaned& c, const RenderedPage& p, int64_t x, int64_t y) {
    const size_t row = static_cast<size_t>(c.width * p.channels);
    if (x < 0 || y < 0 || x + c.width > p.width || y + c.height > p.height || c.px.size() < row * c.height)
        return false;
    for (int64_t j = 0; j < c.height; ++j)
        if (std::memcmp(&c.px[j * row], &p.px[static_cast<size_t>((y + j) * p.stride() + x * p.channels)],
                        row) != 0)
            return false;
    return true;
}

// Where the output's first row starts in the page: the window whose top-left pixels match.
bool FindWindow(const Cleaned& c, const RenderedPage& p, int64_t reach, int64_t* x, int64_t* y) {
    for (int64_t j = 0; j <= reach; ++j)
        for (int64_t i = 0; i <= reach; ++i)
            if (IsWindow(c, p, i, j)) {
                *x = i;
                *y = j;
                return true;
            }
    return false;
}

class IdCardCut : public ::testing::Test {
  protected:
    IdCardCut() { cdcResetCDC(); }
    ~IdCardCut() override { cdcResetCDC(); }
};

TEST_F(IdCardCut, EdgeCleanupCutsTheCardWithOrWithoutItsBorder) {
    const struct {
        bool rear;
        int turn, dpi;
        bool border;
    } cases[] = {
        {false, 0, 200, false}, {true, 90, 300, false}, {false, 180, 300, true}, {true, 270, 200, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.rear ? "rear" : "front") << " " << c.turn << " " << c.dpi
                                        << (c.border ? " border" : ""));
        const CardPage card = Card(c.rear, c.turn, c.dpi, 0.15);
        const Cleaned out =
            Clean(card.page, CardBlock(card.page, c.border ? EDGE_TAIWANIDCARDBORDER : EDGE_TAIWANIDCARD));
        ASSERT_EQ(out.result, 0);
        EXPECT_EQ(out.status, 0);
        const double m = c.border ? 0.1 * c.dpi : 0;
        int64_t x = -1, y = -1;
        ASSERT_TRUE(FindWindow(out, card.page, static_cast<int64_t>(0.2 * c.dpi), &x, &y));
        EXPECT_NEAR(x, card.x0 - m, 2);
        EXPECT_NEAR(y, card.y0 - m, 2);
        EXPECT_NEAR(x + out.width, card.x1 + m, 2);
        EXPECT_NEAR(y + out.height, card.y1 + m, 2);
    }
}

TEST_F(IdCardCut, PagesTheDetectorDoesNotCutComeOutWhole) {
    // A card 0.05 in from the edges with the border option: the rectangle reaches past the page and is cut
    // back to it. A gray page is not one the detector takes (106): an unchanged copy, status 0.
    const struct {
        const char* name;
        const char* mode;
        double margin;
        uint8_t edge;
    } cases[] = {{"border past the edges", "rgb8", 0.05, EDGE_TAIWANIDCARDBORDER},
                 {"gray page", "gray8", 0.15, EDGE_TAIWANIDCARD}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CardPage card = Card(false, 0, 300, c.margin, c.mode);
        const Cleaned out = Clean(card.page, CardBlock(card.page, c.edge));
        ASSERT_EQ(out.result, 0);
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.width, card.page.width);
        EXPECT_EQ(out.height, card.page.height);
        EXPECT_TRUE(IsWindow(out, card.page, 0, 0));
    }
}

TEST_F(IdCardCut, AFailingLaterStepHandsNothingOut) {
    // The card is cut to 32 bits, which the fixed margins do not paint: the cut's block is released.
    const CardPage card = Card(false, 0, 200, 0.15);
    NIDATA ni = CardBlock(card.page, EDGE_TAIWANIDCARD | EDGE_FIXMODE);
    ni.OutImage.OutMode = LM_MODE_RGBX;
    const uint32_t before = MemoryUsage_Current();
    void* out = nullptr;
    long status = 0;
    EXPECT_EQ(EdgeCleanup(const_cast<uint8_t*>(card.page.px.data()), &out, &ni, nullptr, &status), -4003);
    EXPECT_EQ(status, -1008);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(MemoryUsage_Current(), before);
}

TEST_F(IdCardCut, EveryFailedWorkingAllocationHandsNothingOut) {
    const CardPage card = Card(true, 90, 200, 0.15);
    const uint32_t before = MemoryUsage_Current();
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        cdcFailInternalAllocation(nth);
        const Cleaned out = Clean(card.page, CardBlock(card.page, EDGE_TAIWANIDCARD));
        const bool failed = !cdcFailInternalAllocationPending();
        cdcFailInternalAllocation(0);
        if (!failed) {
            EXPECT_EQ(out.result, 0);
            EXPECT_GT(nth, 2) << "the detector allocates its planes";
            break;
        }
        EXPECT_EQ(out.result, -4001);
        EXPECT_EQ(out.status, -1012);
        EXPECT_TRUE(out.px.empty());
        EXPECT_EQ(MemoryUsage_Current(), before);
    }
}

TEST_F(IdCardCut, ReportOnlyClipsWhenAsked) {
    // With the border option the card 0.05 in from the edges is reported 0.05 in past them; the clip flag
    // cuts the rectangle to the image.
    const CardPage card = Card(false, 0, 300, 0.05);
    const RenderedPage& p = card.page;
    for (long clip : {0L, 1L}) {
        SCOPED_TRACE(clip);
        int64_t doc = -1, x = -1, y = -1, w = -1, h = -1;
        long status = 1;
        ASSERT_EQ(cdcGetLaminatorFixedSize(p.px.data(), 24, 1, static_cast<long>(p.width),
                                           static_cast<long>(p.height), static_cast<long>(p.stride()), &doc,
                                           &x, &y, &w, &h, 300, 300, 0, 0, 0, 0, clip, 3, &status),
                  0);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(doc, 1);
        if (clip) {
            EXPECT_EQ(x, 0);
            EXPECT_EQ(y, 0);
            EXPECT_EQ(w, p.width);
            EXPECT_EQ(h, p.height);
        } else {
            EXPECT_NEAR(x, card.x0 - 30, 2);
            EXPECT_NEAR(x + w, card.x1 + 30, 2);
            EXPECT_LT(x, 0);
        }
    }
}

TEST_F(IdCardCut, DuplexRearIsCutToTheFrontsSize) {
    // The front cut with its border is larger than the rear's own card: the rear takes the front's size,
    // centred on its card, unless bit 0x40 of AutoCrop is set.
    const CardPage front = Card(false, 0, 300, 0.15);
    const CardPage rear = Card(true, 0, 300, 0.15);
    for (bool own : {false, true}) {
        SCOPED_TRACE(own ? "bit 0x40: own size" : "front size");
        NIDATA f = CardBlock(front.page, EDGE_TAIWANIDCARDBORDER);
        f.InImage.ScanType = 2;
        f.InImage.CurPages = 1;
        const Cleaned a = Clean(front.page, f);
        ASSERT_EQ(a.result, 0);
        NIDATA r = CardBlock(rear.page, EDGE_TAIWANIDCARD);
        r.InImage.ScanType = 2;
        r.InImage.CurPages = 2;
        if (own) r.OutImage.AutoCrop |= 0x40;
        const Cleaned b = Clean(rear.page, r);
        ASSERT_EQ(b.result, 0);
        EXPECT_EQ(b.status, 0);
        int64_t x = -1, y = -1;
        ASSERT_TRUE(FindWindow(b, rear.page, 60, &x, &y));
        if (own) {
            EXPECT_NEAR(b.width, rear.x1 - rear.x0, 2);
            EXPECT_NEAR(b.height, rear.y1 - rear.y0, 2);
            EXPECT_LT(b.width, a.width - 40);
        } else {
            EXPECT_EQ(b.width, a.width);
            EXPECT_EQ(b.height, a.height);
            EXPECT_NEAR(x + b.width / 2.0, (rear.x0 + rear.x1) / 2, 2);
            EXPECT_NEAR(y + b.height / 2.0, (rear.y0 + rear.y1) / 2, 2);
        }
    }
    // A simplex page keeps nothing for the next one.
    NIDATA s = CardBlock(rear.page, EDGE_TAIWANIDCARD);
    s.InImage.CurPages = 2;
    const Cleaned c = Clean(rear.page, s);
    ASSERT_EQ(c.result, 0);
    EXPECT_NEAR(c.width, rear.x1 - rear.x0, 2);
}

// A card on a larger page, slightly skewed: the page path crops and straightens, the cut finds the card.
CardPage LooseCard(bool rear) {
    return Card(rear, 0, 300, 0.0, "rgb8", 1.0, 0.4);
}

TEST_F(IdCardCut, DeskewCropReportsTheSide) {
    for (bool rear : {false, true}) {
        SCOPED_TRACE(rear ? "rear" : "front");
        const CardPage card = LooseCard(rear);
        NIDATA ni = CardBlock(card.page, EDGE_TAIWANIDCARD);
        void* out = nullptr;
        long status = 0;
        DeskewCropDocInfo info{};
        ASSERT_EQ(DeskewCrop(const_cast<uint8_t*>(card.page.px.data()), &out, &ni, &info, &status), 0);
        EXPECT_EQ(status, rear ? SS_TAIWANIDCARDREAR : SS_TAIWANIDCARDFRONT);
        EXPECT_NEAR(ni.OutImage.ImageWidth, kLong * 300, 6);
        EXPECT_NEAR(ni.OutImage.ImageHeight, kShort * 300, 6);
        FreeMemory(out);
    }
}

TEST_F(IdCardCut, DeskewCropOfAGrayPageIsNotCut) {
    // The detector does not take gray pages (106): the page comes out as without the card mode.
    const CardPage card = Card(false, 0, 300, 0.0, "gray8", 1.0, 0.4);
    auto* px = const_cast<uint8_t*>(card.page.px.data());
    const Cropped plain = Crop(px, CardBlock(card.page, 0), 8);
    cdcResetCDC();
    const Cropped cut = Crop(px, CardBlock(card.page, EDGE_TAIWANIDCARD), 8);
    EXPECT_EQ(cut.result, 0);
    EXPECT_EQ(cut.status, 0);
    ASSERT_FALSE(plain.px.empty());
    EXPECT_EQ(cut.width, plain.width);
    EXPECT_EQ(cut.height, plain.height);
    EXPECT_EQ(cut.px, plain.px);
}

TEST_F(IdCardCut, BothSidesWithTheFrontFirst) {
    // The first side turns out to be the front: the rear is cut first and the front made again after it;
    // both outputs are there and the final status is 0.
    const CardPage front = LooseCard(false), rear = LooseCard(true);
    NIDATA ni = CardBlock(front.page, EDGE_TAIWANIDCARD);
    ni.InImage.ScanType = 2;
    void* a = nullptr;
    void* b = nullptr;
    long status = 1;
    ASSERT_EQ(TaiwanIDCard(const_cast<uint8_t*>(front.page.px.data()),
                           const_cast<uint8_t*>(rear.page.px.data()), &a, &b, &ni, nullptr, &status),
              0);
    EXPECT_EQ(status, 0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_NEAR(ni.OutImage.ImageWidth, kLong * 300, 6);
    EXPECT_NEAR(ni.OutImage.ImageHeight, kShort * 300, 6);
    FreeMemory(a);
    FreeMemory(b);
}

}  // namespace
