// The stages and the whole crop with every allocation failing in turn, and on random small pages: result 2
// and nothing held, or a clean run whose boxes and images lie inside the page.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "FailingAllocations.h"
#include "Lumetra.h"
#include "StageChain.h"
#include "core/Memory.h"
#include "multicrop/MultiCropDeskew.h"

namespace {

// 4 x 3 inches at 150 dpi: two bright documents on a black background.
std::vector<unsigned char> TwoDocuments(uint64_t* w, uint64_t* h) {
    *w = 600;
    *h = 450;
    // One byte per pixel and no padding between rows, so pixel (x, y) is at y * w + x.
    std::vector<unsigned char> page(*w * *h, 15);
    // Rows 200 to 249 stay dark between the documents, and their columns do not overlap: the first
    // ends at 299, the second starts at 300. The tests below rely on the page giving two
    // documents.
    for (uint64_t y = 40; y < 200; ++y)
        for (uint64_t x = 40; x < 300; ++x) page[y * *w + x] = 230;
    for (uint64_t y = 250; y < 420; ++y)
        for (uint64_t x = 300; x < 560; ++x) page[y * *w + x] = 230;
    return page;
}

// A first run with nothing failing counts the allocations, then one run for each of them lets just
// that one fail. The chain lives in an inner block in both parts, so that its destructor has run
// before the counters are read.
TEST(MCDStagesRobust, EveryAllocationFailingInTurn) {
    uint64_t w = 0, h = 0;
    const std::vector<unsigned char> page = TwoDocuments(&w, &h);
    // 0 switches the failing off; a number k makes the k-th allocation since nAllocations was last
    // zeroed fail.
    nFailAt = 0;
    nAllocations = 0;
    {
        Chain chain;
        std::vector<Box> boxes;
        ASSERT_EQ(chain.Run(page.data(), w, h, 150, 0, &boxes), 0);
        ASSERT_EQ(boxes.size(), 2u);
    }
    const int total = nAllocations;
    // Guards the test itself: if the allocations were not counted, the loop below would have
    // nothing to do and would pass unseen.
    ASSERT_GE(total, 4);
    for (int k = 1; k <= total; ++k) {
        nFailAt = k;
        nAllocations = 0;
        nLive = 0;
        {
            Chain chain;
            std::vector<Box> boxes;
            EXPECT_EQ(chain.Run(page.data(), w, h, 150, 0, &boxes), 2) << "allocation " << k;
            EXPECT_TRUE(boxes.empty()) << "allocation " << k;
        }
        // Read after the block has closed, so memory that the chain gives back only in its
        // destructor is not taken for a leak.
        EXPECT_EQ(nLive, 0) << "allocation " << k;
    }
    // The setting is global and outlives the test; left at the last k it would make an allocation
    // fail in whichever test runs next.
    nFailAt = 0;
}

// The page analysis of a colour page above 600 dpi (the 300-dpi resize on its road), each allocation
// failing in turn: out of memory, nothing held.
TEST(MCDStagesRobust, AnalysisWithEveryAllocationFailingInTurn) {
    // Only the X resolution lies above 600, and by just 1 dpi, which is enough to bring in the
    // resize.
    const uint64_t w = 1202, h = 1050;  // 2 x 1.75 inches at 601 x 600 dpi
    std::vector<unsigned char> page(w * h * 3, 15);
    for (uint64_t y = 150; y < 900; ++y)
        for (uint64_t x = 150; x < 1050; ++x)
            for (int k = 0; k < 3; ++k) page[(y * w + x) * 3 + k] = 230;
    // Block, page and analysis are made anew in each call, so a failed run leaves nothing to the
    // next. The analysis is destroyed on return, before the caller looks at nLive; the count of
    // documents is therefore copied out first.
    auto run = [&](int* found) {
        NIDATA ni{};
        ni.InImage.ScanMode = 4;
        MultiCropPage p;
        p.pSrc = page.data();
        p.xsize = w;
        p.ysize = h;
        p.mode = 4;
        p.resolution_X = 601;
        p.resolution_Y = 600;
        p.option = 2;
        p.IsAutoCrop = 0x81;
        p.pNi = &ni;
        MultiCropAnalysis analysis(p);
        const long result = analysis.Run();
        *found = analysis.Found();
        return result;
    };
    nFailAt = 0;
    nAllocations = 0;
    int found = 0;
    ASSERT_EQ(run(&found), kMCDDocuments);
    ASSERT_EQ(found, 1);
    const int total = nAllocations;
    for (int k = 1; k <= total; ++k) {
        nFailAt = k;
        nAllocations = 0;
        nLive = 0;
        const long result = run(&found);
        // A failed allocation may surface as either of two codes, depending on where it strikes;
        // anything else, success included, is an error.
        EXPECT_TRUE(result == kMCDOutOfMemory || result == -1012) << "allocation " << k << ": " << result;
        // The run before the loop left 1 here, so 0 shows that the failed analysis itself reports
        // no document.
        EXPECT_EQ(found, 0) << "allocation " << k;
        EXPECT_EQ(nLive, 0) << "allocation " << k;
    }
    nFailAt = 0;
}

// The generator starts from a fixed seed and mt19937 is fully defined by the standard, so a
// failure comes back with the same page. One more or one fewer draw anywhere changes all pages
// after it.
TEST(MCDStagesRobust, RandomSmallPages) {
    std::mt19937 random(69);
    const uint16_t resolutions[] = {50, 75, 100, 150, 200, 300, 600};
    int found = 0;
    for (int run = 0; run < 300; ++run) {
        const uint64_t w = 1 + random() % 300, h = 1 + random() % 300;
        const uint16_t dpi = resolutions[random() % 7];
        // The second draw is taken only when the first is odd; it gives codes from 0 to 150.
        const uint8_t code = random() % 2 == 0 ? 0 : uint8_t(random() % 151);
        std::vector<unsigned char> page(w * h, uint8_t(random() % 70));
        for (int r = random() % 4; r > 0; --r) {
            const uint64_t x0 = random() % w, y0 = random() % h;
            // w - x0 is at least 1, so the remainder is defined, and x1 is at most w - 1, which
            // the inclusive loops below need. With w = 10 and x0 = 9 the remainder is 0 and x1 =
            // 9.
            const uint64_t x1 = x0 + random() % (w - x0), y1 = y0 + random() % (h - y0);
            const uint8_t level = uint8_t(random() % 256);
            for (uint64_t y = y0; y <= y1; ++y)
                for (uint64_t x = x0; x <= x1; ++x) page[y * w + x] = level;
        }
        Chain chain;
        std::vector<Box> boxes;
        const long result = chain.Run(page.data(), w, h, dpi, code, &boxes);
        // Result 2 is left out on purpose: no allocation is made to fail here.
        EXPECT_TRUE(result == 0 || result == 1 || result == -1) << w << "x" << h << " at " << dpi;
        for (const Box& b : boxes) {
            EXPECT_GE(b.x, 0);
            EXPECT_GE(b.y, 0);
            // Should the sum be negative, the cast turns it into a huge number and the check still
            // fails.
            EXPECT_LE(uint64_t(b.x + b.w), w);
            EXPECT_LE(uint64_t(b.y + b.h), h);
        }
        found += result == 0 ? 1 : 0;
    }
    // Pages that all drop out early would meet the checks above without testing much; at least one
    // has to go through to the end.
    EXPECT_GT(found, 0) << "no random page reached the boundary stage's end";
}

// Option 0 has to stay first: the failing-allocation test counts the analysis's allocations under
// it. The random test draws from this list with a literal 14, which must follow its length.
const int kOptions[] = {0, 1, 2, 3, 4, 6, 9, 11, 13, 15, 17, 19, 20, 21};

// A gray 150-dpi page of the crop, its block in *ni.
MultiCropPage GrayPage(const std::vector<unsigned char>& page, uint64_t w, uint64_t h, int option,
                       int autoCrop, NIDATA* ni) {
    *ni = NIDATA{};
    ni->InImage.ScanMode = 2;
    MultiCropPage p;
    // The returned page only points to the pixels and to *ni, so both must outlive its use.
    p.pSrc = page.data();
    p.xsize = w;
    p.ysize = h;
    p.mode = 2;
    p.resolution_X = p.resolution_Y = 150;
    p.option = option;
    p.IsAutoCrop = autoCrop;
    p.pNi = ni;
    return p;
}

// One crop of a gray 150-dpi page into `out`.
int Crop(const std::vector<unsigned char>& page, uint64_t w, uint64_t h, int option, int autoCrop,
         MultiCropOutput* out) {
    NIDATA ni;
    return MultiCropDeskew(GrayPage(page, w, h, option, autoCrop, &ni), MCDFill{}, out);
}

// The page's analysis fails in turn at each of its allocations under the first option; the other options
// share it, so there only the allocations of their output groups fail.
TEST(MCDCropRobust, EveryOptionWithEveryAllocationFailingInTurn) {
    uint64_t w = 0, h = 0;
    const std::vector<unsigned char> page = TwoDocuments(&w, &h);
    nFailAt = 0;
    nAllocations = 0;
    {
        NIDATA ni;
        // Runs the analysis alone to learn how many of a crop's allocations belong to it. The
        // other options start their loop at that number, which repeats the analysis's last
        // allocation and leaves no gap before the output's first.
        MultiCropAnalysis analysis(GrayPage(page, w, h, 0, 0x81, &ni));
        ASSERT_EQ(analysis.Run(), kMCDDocuments);
    }
    const int analysisAllocations = nAllocations;
    bool first = true;
    for (int autoCrop : {0x81, 0x21}) {
        for (int option : kOptions) {
            // One document takes other branches only where the whole page goes out.
            const bool single = option == 3 || option == 6 || option == 11 || option == 15 || option == 19;
            // Leaves 14 options with 0x81 and five with 0x21. As 0x81 comes first, the full run
            // from allocation 1 always falls on option 0.
            if (autoCrop == 0x21 && !single) continue;
            SCOPED_TRACE("option " + std::to_string(option) + " AutoCrop " + std::to_string(autoCrop));
            nFailAt = 0;
            nAllocations = 0;
            nLive = 0;
            MultiCropOutput out;
            const int expected = option == 21 ? 1 : 0;
            ASSERT_EQ(Crop(page, w, h, option, autoCrop, &out), expected);
            // The conditional binds more weakly than ||: 1 for option 1, for option 21 and for a
            // single-document crop, otherwise 2, one for each document on the page.
            ASSERT_EQ(out.OutNumber, option == 1 || autoCrop == 0x21 || option == 21 ? 1 : 2);
            // The output owns its images until Free, so nLive can be 0 only after this call.
            out.Free();
            ASSERT_EQ(nLive, 0);
            const int total = nAllocations;
            for (int k = first ? 1 : analysisAllocations; k <= total; ++k) {
                nFailAt = k;
                nAllocations = 0;
                nLive = 0;
                MultiCropOutput failed;
                EXPECT_EQ(Crop(page, w, h, option, autoCrop, &failed), 2) << "allocation " << k;
                // Null arrays are also why the failed output needs no Free: there is nothing in it
                // to give back.
                EXPECT_EQ(failed.pOutImage, nullptr) << "allocation " << k;
                EXPECT_EQ(failed.pAngle, nullptr) << "allocation " << k;
                EXPECT_EQ(nLive, 0) << "allocation " << k;
            }
            nFailAt = 0;
            first = false;
        }
    }
}

TEST(MCDCropRobust, RandomPagesAndOptions) {
    std::mt19937 random(70);
    for (int run = 0; run < 200; ++run) {
        const uint64_t w = 1 + random() % 300, h = 1 + random() % 300;
        std::vector<unsigned char> page(w * h, uint8_t(random() % 70));
        for (int r = random() % 4; r > 0; --r) {
            const uint64_t x0 = random() % w, y0 = random() % h;
            const uint64_t x1 = x0 + random() % (w - x0), y1 = y0 + random() % (h - y0);
            const uint8_t level = uint8_t(random() % 256);
            for (uint64_t y = y0; y <= y1; ++y)
                for (uint64_t x = x0; x <= x1; ++x) page[y * w + x] = level;
        }
        const int option = kOptions[random() % 14], autoCrop = random() % 2 == 0 ? 0x81 : 0x21;
        MultiCropOutput out;
        const int result = Crop(page, w, h, option, autoCrop, &out);
        EXPECT_TRUE(result == 0 || result == 1) << w << "x" << h << " option " << option;
        // Also holds for result 1, which still hands out an image; without this check the loop
        // below could pass over an empty output.
        ASSERT_GE(out.OutNumber, 1);
        for (int i = 0; i < out.OutNumber; ++i) {
            // Turns swap the sides; nothing comes out larger than the page turned inside its box.
            const uint64_t side = w + h;
            // A w x h page turned by a is w cos(a) + h sin(a) wide, never more than w + h: 300 x
            // 200 at 30 degrees needs 360, well under 500.
            EXPECT_LE(out.pOutWidth[i], side);
            EXPECT_LE(out.pOutHeight[i], side);
            // Option 20 gives sizes but no pixels, so the array is tested before its entry is
            // read.
            const bool image = out.pOutImage != nullptr && out.pOutImage[i] != nullptr;
            EXPECT_EQ(image, option != 20) << "option " << option;
        }
        out.Free();
    }
}

// Random pages up to 400 x 400 with turned documents, some over the page edges, at every kind of
// resolution and backing: the measurement on the documents' edges reads nothing outside its images.
TEST(MCDCropRobust, RandomTurnedDocuments) {
    std::mt19937 random(71);
    const uint16_t resolutions[] = {75, 100, 150, 300, 600};
    int measured = 0;
    for (int run = 0; run < 300; ++run) {
        const uint64_t w = 1 + random() % 400, h = 1 + random() % 400;
        std::vector<unsigned char> page(w * h, uint8_t(random() % 60));
        for (int r = 1 + random() % 3; r > 0; --r) {
            // Centres range from 20 px before the page to 19 px past its last size, so documents
            // get cut by the edges or miss the page.
            const double cx = double(random() % (w + 40)) - 20, cy = double(random() % (h + 40)) - 20;
            const double hw = 5 + random() % 150, hh = 5 + random() % 150;
            // Between -0.18 and 0.18 rad, about 10 degrees either way, in steps of 0.00018.
            const double a = (double(random() % 2001) - 1000) / 1000 * 0.18, c = std::cos(a), s = std::sin(a);
            // At least 100 against a backing of at most 59, so a document is always the brighter
            // by 41 levels or more.
            const uint8_t level = uint8_t(100 + random() % 156);
            for (uint64_t y = 0; y < h; ++y)
                for (uint64_t x = 0; x < w; ++x) {
                    const double dx = double(x) - cx, dy = double(y) - cy;
                    // The pixel's offset from the centre is turned back into the document's own
                    // axes, where inside means within half the width and half the height. Testing
                    // all page pixels does away with clipping at the edges.
                    if (std::fabs(dx * c + dy * s) <= hw && std::fabs(dy * c - dx * s) <= hh)
                        page[y * w + x] = level;
                }
        }
        const int options[] = {0, 2, 3, 20};
        const int option = options[random() % 4], autoCrop = random() % 3 == 0 ? 0x21 : 0x81;
        MultiCropPage p;
        p.pSrc = page.data();
        p.xsize = w;
        p.ysize = h;
        p.mode = 2;
        p.resolution_X = p.resolution_Y = resolutions[random() % 5];
        p.option = option;
        p.IsAutoCrop = autoCrop;
        NIDATA ni{};
        ni.InImage.ScanMode = 2;
        ni.InImage.BackgroundColor = random() % 3 == 0 ? uint8_t(random() % 120) : 0;
        // The backing's code goes in twice, in the block and in the page, and both must agree.
        p.background_in = ni.InImage.BackgroundColor;
        p.pNi = &ni;
        MCDFill fill;
        MultiCropOutput out;
        const int result = MultiCropDeskew(p, fill, &out);
        EXPECT_TRUE(result == 0 || result == 1) << w << "x" << h << " option " << option;
        for (int i = 0; i < out.OutNumber; ++i) {
            EXPECT_LE(out.pOutWidth[i], w + h);
            EXPECT_LE(out.pOutHeight[i], w + h);
        }
        measured += result == 0 && out.angleCount > 0 ? 1 : 0;
        out.Free();
    }
    // Makes sure that the edge measurement really ran: a result of 0 with angles must have come up
    // at least once.
    EXPECT_GT(measured, 0) << "no random page had a document measured";
}

// DeskewCrop's flatbed road with each allocation failing in turn: -4001 with status -1012, no image, nothing
// held (the next GetMultipleImage has nothing to hand out).
TEST(MCDCropRobust, DeskewCropWithEveryAllocationFailingInTurn) {
    uint64_t w = 0, h = 0;
    std::vector<unsigned char> page = TwoDocuments(&w, &h);
    // Returns DeskewCrop's code on failure, otherwise 1 if GetMultipleImage had a second document
    // and 0 if not. GetMultipleImage is called after a failure too, so that a document wrongly
    // kept would be fetched.
    auto crop = [&](long* status) {
        NIDATA ni{};
        ni.InImage.ScanType = 0;
        ni.InImage.ScanMode = 2;
        ni.InImage.BitsPerPixel = 8;
        ni.InImage.SamplePerPixel = 1;
        ni.InImage.Pixel = uint32_t(w);
        ni.InImage.Line = uint32_t(h);
        ni.InImage.BytesPerLine = uint32_t(w);
        ni.InImage.XRes = ni.InImage.YRes = 150;
        ni.OutImage.OutMode = 2;
        ni.OutImage.AutoCrop = 0x81;
        void* out = nullptr;
        const long r = DeskewCrop(page.data(), &out, &ni, nullptr, status);
        // Noted before the memory is freed, as it is compared with the result further down.
        const bool image = out != nullptr;
        FreeMemory(out);
        void* next = nullptr;
        long left = 0;
        const long more = GetMultipleImage(nullptr, &next, &ni, nullptr, &left);
        FreeMemory(next);
        EXPECT_EQ(image, r == 0);
        return r == 0 ? (more == 0 ? 1 : 0) : r;  // 1: a second document was held
    };
    nFailAt = 0;
    nAllocations = 0;
    long status = 0;
    ASSERT_EQ(crop(&status), 1);
    ASSERT_EQ(status, 1);
    const int total = nAllocations;
    for (int k = 1; k <= total; ++k) {
        nFailAt = k;
        nAllocations = 0;
        nLive = 0;
        // Cleared so that -1012 must come from this run and not from the one before.
        status = 0;
        const long r = crop(&status);
        // The hand-out allocates nothing: only the crop can fail.
        EXPECT_EQ(r, -4001) << "allocation " << k;
        EXPECT_EQ(status, -1012) << "allocation " << k;
        EXPECT_EQ(nLive, 0) << "allocation " << k;
    }
    nFailAt = 0;
}

}  // namespace
