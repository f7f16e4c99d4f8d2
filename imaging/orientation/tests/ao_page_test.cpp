// Whole pages from the page generator through the hook: turned Latin text comes back with the angle that
// rights it, in each mode and depth, and as a region of a wider page; blank and photo pages stay undecided.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "SynthPage.h"
#include "core/Memory.h"
#include "include/Lumetra.h"
#include "orientation/AOContourPositionRecognition.h"
#include "orientation/AOMain.h"

namespace {

struct Scanned {
    std::vector<uint8_t> px;
    long w = 0, h = 0, bytes = 0, bits = 0;
};

Scanned Render(const std::string& keywords) {
    std::vector<std::string> kw;
    for (size_t at = 0; at < keywords.size();) {
        const size_t end = keywords.find(' ', at);
        kw.push_back(keywords.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? keywords.size() : end + 1;
    }
    auto page = synth::Page::FromKeywords(kw);
    Scanned s;
    s.w = page->geometry().width;
    s.h = page->geometry().height;
    s.bytes = static_cast<long>(page->BytesPerRow());
    const synth::Mode m = page->geometry().mode;
    s.bits = m == synth::Mode::Bitonal ? 1 : m == synth::Mode::Gray8 ? 8 : 24;
    s.px.resize(static_cast<size_t>(s.bytes) * s.h);
    page->ReadRows(static_cast<uint32_t>(s.h), s.px.data());
    if (s.bits == 1)
        for (uint8_t& b : s.px) b = static_cast<uint8_t>(~b);  // the scanner's 1-bit pages: 0 = black
    return s;
}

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

// The letter templates cast a few dozen votes on Chinese text, as often for a wrong turn as for the right
// one: an undecided page is left as it is, in the quick and the full-text mode.
TEST(AOPage, ChineseTextTheLetterTemplatesCannotReadStaysUndecided) {
    const char* page =
        "dpi=200 size=a5 doc=a5 offset=0x0 paper=235 text=chinese gamma=0.7 contrast=0.8 mode=gray8";
    struct Case {
        const char* keywords;
        long mode;
    };
    const Case cases[] = {
        {"turn=0 seed=200", 0},
        {"turn=0 seed=200", 1},
        {"turn=90 seed=290", 0},
        {"turn=180 seed=380", 0},
    };
    for (const Case& c : cases) {
        const std::string k = std::string(page) + " " + c.keywords;
        EXPECT_EQ(Detect(Render(k), c.mode, 200), -1) << k << " mode " << c.mode;
    }
}

TEST(AOPage, ARegionOfAWiderPageGetsThePageAngle) {
    const Scanned page = Render("dpi=300 size=a5 doc=a5 text=latin font=DejaVuSans:12 turn=90 mode=gray8");
    Scanned wide = page;
    wide.bytes = page.bytes + 333;
    wide.px.assign(static_cast<size_t>(wide.bytes) * page.h, 0);
    for (long y = 0; y < page.h; ++y)
        std::copy(page.px.begin() + y * page.bytes, page.px.begin() + (y + 1) * page.bytes,
                  wide.px.begin() + y * wide.bytes);
    const long exact = Detect(page, 0, 300, 1);
    EXPECT_EQ(Detect(wide, 0, 300, 1), exact);
    EXPECT_NEAR(exact, 270 * 128, 3 * 128);
    EXPECT_EQ(Detect(wide, 0, 300, 0), 34560);
}

NIDATA Block(const Scanned& s, long dpi, uint8_t rotate) {
    NIDATA ni{};
    NIINIMAGE& in = ni.InImage;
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

// The page turned by quarter turns counter-clockwise on screen (8-bit gray).
std::vector<uint8_t> TurnedCounterClockwise(const Scanned& s, int quarters, long* w, long* h) {
    std::vector<uint8_t> out(s.px.size());
    long cw = s.w, ch = s.h;
    std::vector<uint8_t> cur(s.px);
    for (int q = 0; q < quarters; ++q) {
        std::vector<uint8_t> next(cur.size());
        for (long y = 0; y < ch; ++y)
            for (long x = 0; x < cw; ++x) next[(cw - 1 - x) * ch + y] = cur[y * cw + x];
        cur.swap(next);
        std::swap(cw, ch);
    }
    *w = cw;
    *h = ch;
    return cur;
}

TEST(AOEntry, BeforeInitializeTheHooksAreMissing) {
    const Scanned s = Render("dpi=200 size=4x6 background=200 mode=gray8");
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
    const Case cases[] = {{0, 6, -1019, 0}, {90, 2, -1020, 3}, {180, 2, -1021, 2}, {270, 2, -1022, 1}};
    for (const Case& c : cases) {
        Scanned s = Render("dpi=200 size=a5 doc=a5 text=latin font=DejaVuSans:12 mode=gray8 turn=" +
                           std::to_string(c.turn));
        NIDATA ni = Block(s, 200, c.rotate);
        long status = 0;
        void* out = c.rotate == 6 ? reinterpret_cast<void*>(0x1) : nullptr;
        EXPECT_EQ(AutoOrientation(s.px.data(), &out, &ni, nullptr, &status), 0) << c.turn;
        EXPECT_EQ(status, c.status) << c.turn;
        if (c.rotate == 6) {
            EXPECT_EQ(out, reinterpret_cast<void*>(0x1)) << "*pDes untouched";
            continue;
        }
        long w = 0, h = 0;
        const std::vector<uint8_t> want = TurnedCounterClockwise(s, c.quarters, &w, &h);
        ASSERT_NE(out, nullptr);
        const uint32_t outW = ni.OutImage.ImageWidth, outH = ni.OutImage.ImageHeight;
        EXPECT_EQ(outW, static_cast<uint32_t>(w)) << c.turn;
        EXPECT_EQ(outH, static_cast<uint32_t>(h)) << c.turn;
        EXPECT_EQ(std::memcmp(out, want.data(), want.size()), 0) << c.turn;
        FreeMemory(out);
    }
    TerminateLib();
}

TEST(AOPage, TwoThreadsWithTerminateBetweenAgree) {
    const Scanned page = Render("dpi=200 size=a5 doc=a5 text=latin font=DejaVuSerif:11 turn=180 mode=gray8");
    const long single = Detect(page, 0, 200);
    ASSERT_EQ(single, 23040);
    std::atomic<int> done{0};
    long seen[2][3] = {};
    auto worker = [&](int k) {
        for (long& a : seen[k]) a = Detect(page, 0, 200);
        ++done;
    };
    std::thread a(worker, 0), b(worker, 1);
    while (done.load() < 2) AOContourTemplateTable(1);
    a.join();
    b.join();
    for (const auto& runs : seen)
        for (const long angle : runs) EXPECT_EQ(angle, single);
}

}  // namespace
