// Generated pages in every orientation mode (Quick, Full text, Complexity): Latin, Chinese, Japanese and
// Korean text, one line, forms, photos with and without text and blank pages, at 200 and 300 dpi, gray,
// colour and 1 bit, turned 0, 90, 180 and 270 degrees. A page is turned only by the angle that rights it:
// no wrong turn in any mode; undecided pages are counted, not failed (the decided share per kind and the
// larger set beside Tesseract belong to bench/orientation).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "AOSynthPage.h"
#include "orientation/AOMain.h"

namespace {

struct TurnedPage {
    std::string kind, keywords;
    long dpi;
    long truth;  // the quarter AOAngleType 0 gives for the turn that rights the page; -1: leave it as it is
};

// Page i of the set: the kinds in turn, the resolution, depth and turn in cycles of other lengths.
TurnedPage Describe(int i) {
    static const char* const kKinds[12] = {"latin", "one-line", "form",  "chinese",    "japanese", "korean",
                                           "latin", "cjk-line", "photo", "photo-text", "blank",    "digits"};
    static const char* const kDepth[3] = {"gray8", "rgb8", "bitonal"};
    static const char* const kSkew[5] = {"0", "1.5", "-2", "0.7", "-0.5"};
    TurnedPage p;
    p.kind = kKinds[i % 12];
    p.dpi = (i / 12) % 2 == 0 ? 200 : 300;
    const int turn = 90 * ((i / 3 + i / 12) % 4);
    std::string k = "dpi=" + std::to_string(p.dpi) +
                    " size=4.1x5.8 doc=4.1x5.8 offset=0x0 background=20 paper=235 noise=2" +
                    " mode=" + kDepth[i % 3] + " seed=" + std::to_string(i + 7) + " angle=" + kSkew[i % 5] +
                    " turn=" + std::to_string(turn);
    const std::string pt = std::to_string(9 + i % 4);
    if (p.kind == "latin") k += " text=latin lines=10 font=DejaVuSans:" + pt;
    if (p.kind == "one-line") k += " text=latin lines=1 font=DejaVuSerif:" + pt;
    if (p.kind == "form") k += " text=latin lines=6 form=table font=DejaVuSans:" + pt;
    if (p.kind == "chinese") k += " text=chinese lines=8 font=WenQuanYiZenHei:" + pt;
    if (p.kind == "japanese") k += " text=japanese lines=8 font=WenQuanYiZenHei:" + pt;
    if (p.kind == "korean") k += " text=korean lines=8 font=WenQuanYiZenHei:" + pt;
    if (p.kind == "cjk-line") k += " text=chinese lines=1 font=WenQuanYiZenHei:12";
    if (p.kind == "photo") k += " photo=page";
    if (p.kind == "photo-text") k += " photo=0.3x0.3,2.5x1.6 text=latin lines=4 font=DejaVuSans:" + pt;
    if (p.kind == "digits")
        k += " number=" + std::to_string(100 + i) + " text=latin lines=3 font=DejaVuSans:" + pt;
    p.keywords = k;
    static const long kQuarter[4] = {0, 34560, 23040, 11520};  // turn 0, 90, 180, 270 righted
    p.truth = p.kind == "photo" || p.kind == "blank" ? -1 : kQuarter[turn / 90];
    return p;
}

constexpr int kPages = 48;

TEST(AOWrongTurns, NoModeTurnsAPageTheWrongWay) {
    std::vector<AOScannedPage> pages;
    std::vector<TurnedPage> truth;
    for (int i = 0; i < kPages; ++i) {
        truth.push_back(Describe(i));
        pages.push_back(AORenderPage(truth.back().keywords));
    }
    for (long mode : {0L, 1L, 6L}) {
        std::map<std::string, int> decided, seen;
        for (int i = 0; i < kPages; ++i) {
            const TurnedPage& t = truth[size_t(i)];
            const AOScannedPage& s = pages[size_t(i)];
            long angle = 999;
            ASSERT_EQ(DetectAngle(s.px.data(), &angle, s.bits, s.w, s.h, s.bytes, t.dpi, nullptr, nullptr, 0,
                                  mode, 0, 0, 0, 0),
                      0);
            ++seen[t.kind];
            const bool left = angle == -1 || (t.truth == -1 && angle == 0);
            if (!left) ++decided[t.kind];
            EXPECT_TRUE(left || angle == t.truth) << "mode " << mode << ", page " << i << " (" << t.keywords
                                                  << "): turned " << angle << ", truth " << t.truth;
        }
        std::string line;
        for (const auto& [kind, n] : seen)
            line += " " + kind + " " + std::to_string(decided[kind]) + "/" + std::to_string(n);
        std::printf("mode %ld decided:%s\n", mode, line.c_str());
    }
}

}  // namespace
