// Whole pages from the page generator through the hook: turned Latin text comes back with the angle that
// rights it, in each mode and depth, and as a region of a wider page; blank and photo pages stay undecided.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "AOSynthPage.h"
#include "core/Memory.h"
#include "entries/Interface_INTCrop.h"
#include "include/Lumetra.h"
#include "orientation/AOContourPositionRecognition.h"
#include "orientation/AOMain.h"

namespace {

using Scanned = AOScannedPage;

Scanned Render(const std::string& keywords) {
    return AORenderPage(keywords);
}

// Expects the hook to succeed, so an undecided page shows up as -1 and not as an error code. The
// start value 999 is neither an angle used here nor -1.
long Detect(const Scanned& s, long mode, long dpi, long angleType = 0) {
    long angle = 999;
    const long r = DetectAngle(s.px.data(), &angle, s.bits, s.w, s.h, s.bytes, dpi, nullptr, nullptr,
                               angleType, mode, 0, 0, 0, 0);
    EXPECT_EQ(r, 0);
    return angle;
}

TEST(AOPage, TurnedTextComesBackWithTheAngleThatRightsIt) {
    struct Case {
        const char* keywords;
        long dpi, mode, angle;
    };
    // The expected angle completes the turn to 360 degrees, in units of 128: a page turned by 90
    // needs 270 * 128 = 34560. A skew of 2 degrees either way disappears in the quarter answer,
    // and a page with nothing but background gives -1.
    const Case cases[] = {
        {"dpi=300 size=a5 doc=a5 text=latin font=DejaVuSans:11 turn=0 mode=gray8", 300, 0, 0},
        {"dpi=300 size=a5 doc=a5 text=latin font=DejaVuSerif:12 turn=90 mode=rgb8", 300, 1, 34560},
        {"dpi=200 size=a5 doc=a5 text=latin font=DejaVuSans:14 turn=180 mode=bitonal", 200, 6, 23040},
        {"dpi=300 size=a5 doc=a5 text=latin font=DejaVuSerif:10 turn=270 angle=2 mode=gray8", 300, 0, 11520},
        {"dpi=600 size=4x6 doc=4x6 text=latin font=DejaVuSans:9 turn=180 angle=-2 lines=8 mode=gray8", 600, 6,
         23040},
        {"dpi=200 size=a5 background=20", 200, 6, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(Detect(Render(c.keywords), c.mode, c.dpi), c.angle) << c.keywords;
}

// A page of the top half of one page and the bottom half of another of the same size and depth.
Scanned Halves(const Scanned& top, const Scanned& bottom) {
    // Starts as a full copy of the top page and then overwrites every row from h / 2 on. Both
    // pages need the same stride and height, as the byte offset is computed from the top page
    // alone. With an odd height the middle row comes from the bottom page.
    Scanned s = top;
    const size_t half = static_cast<size_t>(top.bytes) * (top.h / 2);
    std::copy(bottom.px.begin() + static_cast<long>(half), bottom.px.end(),
              s.px.begin() + static_cast<long>(half));
    return s;
}

// Han, kana and Hangul shapes turn CJK pages upright, in the faces the shape model never saw (WenQuanYi Zen
// Hei, AR PL UMing), turned and slightly skewed, in the quick and the full-text mode; a page too small to
// settle is left as it is, never turned wrong.
TEST(AOPage, CjkShapesTurnThePageUpright) {
    const std::string a5 = "size=a5 doc=a5 offset=0x0 paper=235 ";
    struct Case {
        std::string keywords;
        long dpi, mode, angle;  // -2: the right angle or undecided
    };
    // The first two rows are the same page in modes 0 and 1, so only the mode can make them
    // differ. The last row has two lines of text on a small page and accepts -1, but no wrong
    // quarter.
    const Case cases[] = {
        {a5 + "dpi=200 text=chinese gamma=0.7 contrast=0.8 mode=gray8 turn=0 seed=200", 200, 0, 0},
        {a5 + "dpi=200 text=chinese gamma=0.7 contrast=0.8 mode=gray8 turn=0 seed=200", 200, 1, 0},
        {a5 + "dpi=200 text=chinese gamma=0.7 contrast=0.8 mode=gray8 turn=90 seed=290", 200, 0, 34560},
        {a5 + "dpi=200 text=chinese gamma=0.7 contrast=0.8 mode=gray8 turn=180 seed=380", 200, 0, 23040},
        {a5 + "dpi=300 text=chinese font=AR_PL_UMing_CN:12 mode=rgb8 turn=270 angle=2 seed=3", 300, 0, 11520},
        {a5 + "dpi=200 text=japanese font=WenQuanYiZenHei:12 mode=bitonal turn=180 angle=-2 seed=4", 200, 0,
         23040},
        {a5 + "dpi=300 text=korean font=WenQuanYiZenHei:12 mode=gray8 turn=90 seed=5", 300, 0, 34560},
        {"size=4x6 doc=4x6 offset=0x0 dpi=200 text=chinese lines=2 font=WenQuanYiZenHei:12 mode=gray8 "
         "turn=90 "
         "seed=6",
         200, 0, -2},
    };
    for (const Case& c : cases) {
        const long got = Detect(Render(c.keywords), c.mode, c.dpi);
        // Reads the number behind the five characters of "turn=", and stol stops at the next
        // space. Every row therefore has to carry the keyword.
        const long turn = std::stol(c.keywords.substr(c.keywords.find("turn=") + 5));
        // The outer remainder keeps an unturned page at 0: (360 - 0) % 360 = 0, where 360 * 128
        // would be no quarter answer.
        const long right = (360 - turn) % 360 * 128;
        if (c.angle == -2)
            EXPECT_TRUE(got == -1 || got == right) << c.keywords << " gave " << got;
        else
            EXPECT_EQ(got, c.angle) << c.keywords << " mode " << c.mode;
    }
    // Chinese lines above Latin lines, turned alike.
    const std::string mixed = a5 + "dpi=300 mode=gray8 turn=270 seed=7 ";
    // The halves are joined after rendering. Both pages carry the same turn of 270, so one answer,
    // 90 * 128 = 11520, rights the whole sheet.
    const Scanned page = Halves(Render(mixed + "text=chinese font=WenQuanYiZenHei:12"),
                                Render(mixed + "text=latin font=DejaVuSans:11"));
    EXPECT_EQ(Detect(page, 0, 300), 11520);
}

TEST(AOPage, ARegionOfAWiderPageGetsThePageAngle) {
    const Scanned page = Render("dpi=300 size=a5 doc=a5 text=latin font=DejaVuSans:12 turn=90 mode=gray8");
    Scanned wide = page;
    // The extra 333 bytes in each row are zero, which is black in gray8. A hook that took the
    // stride for the width would see a dark band beside the text.
    wide.bytes = page.bytes + 333;
    wide.px.assign(static_cast<size_t>(wide.bytes) * page.h, 0);
    // Each row is copied to its new offset, y * wide.bytes, and the bytes behind it stay zero.
    for (long y = 0; y < page.h; ++y)
        std::copy(page.px.begin() + y * page.bytes, page.px.begin() + (y + 1) * page.bytes,
                  wide.px.begin() + y * wide.bytes);
    // The exact type shows small shifts that rounding to quarters would hide, so the comparison of
    // the two layouts is made there first.
    const long exact = Detect(page, 0, 300, 1);
    EXPECT_EQ(Detect(wide, 0, 300, 1), exact);
    // Exact angles come from the text itself, so they get 3 degrees of room: 34560 plus or minus
    // 384.
    EXPECT_NEAR(exact, 270 * 128, 3 * 128);
    EXPECT_EQ(Detect(wide, 0, 300, 0), 34560);
}

NIDATA Block(const Scanned& s, long dpi, uint8_t rotate) {
    // Zeroing the block leaves fields not set below at 0, among them AOMode and OutMode, which
    // individual tests then overwrite.
    NIDATA ni{};
    NIINIMAGE& in = ni.InImage;
    // Any depth other than 1 or 8 is described as RGB. The sample count below gives three samples
    // for 24 bits only.
    in.ScanMode = s.bits == 1 ? LM_MODE_BW : s.bits == 8 ? LM_MODE_GRAY : LM_MODE_RGB;
    in.BitsPerPixel = static_cast<uint8_t>(s.bits);
    in.SamplePerPixel = s.bits == 24 ? 3 : 1;
    in.Pixel = static_cast<uint32_t>(s.w);
    in.Line = static_cast<uint32_t>(s.h);
    in.BytesPerLine = static_cast<uint32_t>(s.bytes);
    in.XRes = in.YRes = static_cast<uint16_t>(dpi);
    in.CurPages = 1;
    ni.OutImage.Rotate = rotate;
    return ni;
}

// The page (8 or 24 bits, packed rows) turned by quarter turns counter-clockwise on screen.
std::vector<uint8_t> TurnedCounterClockwise(const Scanned& s, int quarters, long* w, long* h) {
    // Whole bytes per pixel. A 1-bit page would give 0 and copy nothing, hence the limit to 8 and
    // 24 bits.
    const long n = s.bits / 8;
    long cw = s.w, ch = s.h;
    std::vector<uint8_t> cur(s.px);
    for (int q = 0; q < quarters; ++q) {
        std::vector<uint8_t> next(cur.size());
        // Pixel (x, y) goes to row cw - 1 - x, column y, of an image that is ch wide. In a 3 x 2
        // page the top right pixel (2, 0) lands at (3 - 1 - 2) * 2 + 0 = 0, the top left corner.
        for (long y = 0; y < ch; ++y)
            for (long x = 0; x < cw; ++x)
                std::memcpy(&next[((cw - 1 - x) * ch + y) * n], &cur[(y * cw + x) * n], n);
        cur.swap(next);
        // Width and height trade places after each quarter, so the next round indexes the turned
        // page correctly.
        std::swap(cw, ch);
    }
    *w = cw;
    *h = ch;
    return cur;
}

TEST(AOEntry, BeforeInitializeTheHooksAreMissing) {
    const Scanned s = Render("dpi=200 size=4x6 background=200 mode=gray8");
    // Has to run while the library is not initialized, so it stands before the tests that call
    // InitializeLib. Rotate 2 asks for a turned page, yet no output may appear.
    NIDATA ni = Block(s, 200, 2);
    long status = 0;
    void* out = nullptr;
    EXPECT_EQ(AutoOrientation(const_cast<uint8_t*>(s.px.data()), &out, &ni, nullptr, &status), -4002);
    EXPECT_EQ(status, -1014);
    EXPECT_EQ(out, nullptr);
}

TEST(AOEntry, StatusByAngleAndTheTurnedPage) {
    ASSERT_EQ(InitializeLib(nullptr), 0);
    struct Case {
        int turn;
        uint8_t rotate;
        long status;
        int quarters;  // counter-clockwise turns that right the page
    };
    // Each of the four turns has its own status. The counter-clockwise quarters are (360 - turn) /
    // 90, so a page turned by 90 takes 3 and one turned by 270 takes 1. Rotate 6 is paired with
    // the upright page and delivers a status but no page.
    const Case cases[] = {{0, 6, -1019, 0}, {90, 2, -1020, 3}, {180, 2, -1021, 2}, {270, 2, -1022, 1}};
    for (const Case& c : cases) {
        Scanned s = Render("dpi=200 size=a5 doc=a5 text=latin font=DejaVuSans:12 mode=gray8 turn=" +
                           std::to_string(c.turn));
        NIDATA ni = Block(s, 200, c.rotate);
        long status = 0;
        // A marker address that is never read. If the call wrote any output, even null, the
        // comparison below would notice.
        void* out = c.rotate == 6 ? reinterpret_cast<void*>(0x1) : nullptr;
        EXPECT_EQ(AutoOrientation(s.px.data(), &out, &ni, nullptr, &status), 0) << c.turn;
        EXPECT_EQ(status, c.status) << c.turn;
        // Leaves before the pixel check and FreeMemory, since the marker is not a block that could
        // be compared or freed.
        if (c.rotate == 6) {
            EXPECT_EQ(out, reinterpret_cast<void*>(0x1)) << "*pDes untouched";
            continue;
        }
        long w = 0, h = 0;
        // The expected page is computed by the test's own rotation, and w and h come back swapped
        // for odd quarters.
        const std::vector<uint8_t> want = TurnedCounterClockwise(s, c.quarters, &w, &h);
        // Stops the test here, because memcmp on a null block would crash.
        ASSERT_NE(out, nullptr);
        const uint32_t outW = ni.OutImage.ImageWidth, outH = ni.OutImage.ImageHeight;
        EXPECT_EQ(outW, static_cast<uint32_t>(w)) << c.turn;
        EXPECT_EQ(outH, static_cast<uint32_t>(h)) << c.turn;
        EXPECT_EQ(std::memcmp(out, want.data(), want.size()), 0) << c.turn;
        FreeMemory(out);
    }
    TerminateLib();
}

// INT_DeskewCrop's orientation of small documents on the block the crop delivered: a text card turned
// 90 degrees (or blank) as ni's output, turned upright in place or left as it is.
TEST(AODeskewCropStep, SmallDocumentsTurnedInPlace) {
    ASSERT_EQ(InitializeLib(nullptr), 0);
    // A card of the given size with its text turned 90 degrees.
    auto card = [](const std::string& size, const char* mode) {
        return "dpi=200 size=" + size + " doc=" + size + " offset=0x0 paper=235 mode=" + mode +
               " text=latin font=DejaVuSans:12 lines=5 margin=0.2 turn=90";
    };
    struct Case {
        const char* what;
        std::string keywords;
        uint16_t dpi, ydpi;
        uint16_t outMode;
        uint8_t rotate, aoMode;
        bool wide;     // the block holds 32-bit pixels: the input in colour with OutMode 8
        int quarters;  // -1: left as it is
    };
    // The size limits hold in either direction: 4 x 3 and 3 x 4 inches are both turned, while 5 x
    // 2 is too long and 3.5 x 3.5 too wide. The same 5 x 2 card is turned when YRes is 0. Rotate 2
    // and 6 allow the turn and 0 and 1 do not. Colour blocks are turned under OutMode 0 and gray
    // as well. Where a turn is due it takes three quarters, as the cards lie at 90 degrees.
    const Case cases[] = {
        {"3 x 2 in, Rotate 2", card("3x2", "gray8"), 200, 200, LM_MODE_GRAY, 2, 0, false, 3},
        {"Rotate 6", card("3x2", "gray8"), 200, 200, LM_MODE_GRAY, 6, 3, false, 3},
        {"Rotate 0", card("3x2", "gray8"), 200, 200, LM_MODE_GRAY, 0, 0, false, -1},
        {"Rotate 1", card("3x2", "gray8"), 200, 200, LM_MODE_GRAY, 1, 0, false, -1},
        {"AOMode 6", card("3x2", "gray8"), 200, 200, LM_MODE_GRAY, 2, 6, false, -1},
        {"4 x 3 in", card("4x3", "gray8"), 200, 200, LM_MODE_GRAY, 2, 0, false, 3},
        {"3 x 4 in", card("3x4", "gray8"), 200, 200, LM_MODE_GRAY, 2, 0, false, 3},
        {"5 x 2 in, longer than 4", card("5x2", "gray8"), 200, 200, LM_MODE_GRAY, 2, 0, false, -1},
        {"3.5 x 3.5 in, wider than 3", card("3.5x3.5", "gray8"), 200, 200, LM_MODE_GRAY, 2, 0, false, -1},
        {"5 x 2 in without YRes", card("5x2", "gray8"), 200, 0, LM_MODE_GRAY, 2, 0, false, 3},
        {"colour", card("3x2", "rgb8"), 200, 200, LM_MODE_RGB, 2, 0, false, 3},
        {"colour kept by OutMode 0", card("3x2", "rgb8"), 200, 200, 0, 2, 0, false, 3},
        {"colour kept by OutMode 2", card("3x2", "rgb8"), 200, 200, LM_MODE_GRAY, 2, 0, false, 3},
        {"32-bit output", card("3x2", "rgb8"), 200, 200, LM_MODE_RGBX, 2, 0, true, -1},
        {"blank card", "dpi=200 size=3x2 background=200 mode=gray8", 200, 200, LM_MODE_GRAY, 2, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scanned s = Render(c.keywords);
        NIDATA ni = Block(s, c.dpi, c.rotate);
        ni.InImage.YRes = c.ydpi;
        ni.OutImage.OutMode = c.outMode;
        ni.OutImage.AO.AOMode = c.aoMode;
        // The step works on a page already delivered, so its size is put in the output fields as
        // the crop would leave it. At 200 dpi the 3 x 2 inch card is about 600 x 400 pixels.
        ni.OutImage.ImageWidth = static_cast<uint32_t>(s.w);
        ni.OutImage.ImageHeight = static_cast<uint32_t>(s.h);
        if (c.wide) {
            // Spreads each 3-byte pixel over 4 bytes, with the fourth left at zero. The input
            // fields still say 24 bits, so only OutMode tells the step that the block is wider.
            // This relies on rows without padding.
            std::vector<uint8_t> px(static_cast<size_t>(s.w * s.h * 4));
            for (long i = 0; i < s.w * s.h; ++i) std::memcpy(&px[i * 4], &s.px[i * 3], 3);
            s.px.swap(px);
        }
        // The block is handed over by address and FreeMemory is later called on whatever pointer
        // is there then. It therefore comes from AllocateMemory and not from a vector.
        void* block = AllocateMemory(nullptr, s.px.size(), 0);
        ASSERT_NE(block, nullptr);
        std::memcpy(block, s.px.data(), s.px.size());
        IntOrientSmallDocument(&block, ni);
        long w = s.w, h = s.h;
        // Both 0 (no direction found) and -1 (step not applied) expect the original bytes and
        // size. The 32-bit case is one of these, so the rotation helper never sees 4-byte pixels.
        const std::vector<uint8_t> want =
            c.quarters > 0 ? TurnedCounterClockwise(s, c.quarters, &w, &h) : s.px;
        const uint32_t outW = ni.OutImage.ImageWidth, outH = ni.OutImage.ImageHeight;
        EXPECT_EQ(outW, static_cast<uint32_t>(w));
        EXPECT_EQ(outH, static_cast<uint32_t>(h));
        EXPECT_EQ(std::memcmp(block, want.data(), want.size()), 0);
        FreeMemory(block);
    }
    // Rotate 2 and a size of 100 x 100 ask for a turn, but with no block the pointer and the width
    // must stay as they were.
    NIDATA ni{};
    ni.OutImage.Rotate = 2;
    ni.OutImage.ImageWidth = ni.OutImage.ImageHeight = 100;
    void* none = nullptr;
    IntOrientSmallDocument(&none, ni);
    EXPECT_EQ(none, nullptr);
    const uint32_t keptW = ni.OutImage.ImageWidth;
    EXPECT_EQ(keptW, 100u);
    TerminateLib();
}

TEST(AOPage, TwoThreadsWithTerminateBetweenAgree) {
    const Scanned page = Render("dpi=200 size=a5 doc=a5 text=latin font=DejaVuSerif:11 turn=180 mode=gray8");
    // The reference angle is found before any thread starts. The check on 23040 matters because
    // runs that all came back undecided would agree as well.
    const long single = Detect(page, 0, 200);
    ASSERT_EQ(single, 23040);
    std::atomic<int> done{0};
    // Each worker writes only its own row, so the results need no lock. They are read after both
    // joins.
    long seen[2][3] = {};
    auto worker = [&](int k) {
        for (long& a : seen[k]) a = Detect(page, 0, 200);
        ++done;
    };
    // While the workers run, this thread keeps releasing the template table. Detection has to cope
    // with a table that is dropped during or between its calls and rebuilt on the next request.
    // The loop ends when both workers have counted themselves done after three detections each.
    std::thread a(worker, 0), b(worker, 1);
    while (done.load() < 2) AOContourTemplateTable(1);
    a.join();
    b.join();
    for (const auto& runs : seen)
        for (const long angle : runs) EXPECT_EQ(angle, single);
}

}  // namespace
