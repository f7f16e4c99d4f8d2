// Generated Chinese pages through the block helper into AOChineseProc: the largest of the four bins is
// the bin of the turn that rights the page (a page turned by synth-page's turn t is righted by 360 - t).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "AOChinesePage.h"

namespace {

int Largest(const int32_t* bins) {
    int best = 0;
    for (int a : {90, 180, 270})
        if (bins[a] > bins[best]) best = a;
    return best;
}

TEST(AOChinesePage, LargestBinIsTheTurnThatRightsThePage) {
    struct Case {
        const char* face;
        int pt, turn;
        const char* extra;
    };
    const Case cases[] = {
        {"WenQuanYi_Zen_Hei", 12, 0, ""},
        {"WenQuanYi_Zen_Hei", 16, 180, ""},
        {"WenQuanYi_Zen_Hei", 14, 270, " mode=bitonal"},
        {"AR_PL_UMing_CN", 16, 0, ""},
        {"AR_PL_UMing_CN", 12, 180, " mode=rgb8"},
        {"AR_PL_UMing_CN", 14, 90, ""},
    };
    for (const Case& c : cases) {
        const std::string kw = std::string("dpi=300 size=4x3 doc=4x3 text=chinese font=") + c.face + ":" +
                               std::to_string(c.pt) + " turn=" + std::to_string(c.turn) + c.extra;
        AOScannedPage s = AORenderPage(kw + (std::string(c.extra).empty() ? " mode=gray8" : ""));
        int32_t bins[360] = {};
        AOChineseOnPage(s, 0, bins);
        EXPECT_EQ(Largest(bins), (360 - c.turn) % 360)
            << kw << ": 0:" << bins[0] << " 90:" << bins[90] << " 180:" << bins[180] << " 270:" << bins[270];
    }
}

// Pages skewed by 2 degrees, the skew handed over as 2: the truth still wins.
TEST(AOChinesePage, SkewedPagesAreTurnedBack) {
    for (const char* face : {"WenQuanYi_Zen_Hei", "AR_PL_UMing_CN"})
        for (int turn : {0, 180}) {
            const std::string kw = std::string("dpi=300 size=4x3 doc=4x3 text=chinese font=") + face +
                                   ":14 angle=2 mode=gray8 turn=" + std::to_string(turn);
            AOScannedPage s = AORenderPage(kw);
            int32_t bins[360] = {};
            AOChineseOnPage(s, 2, bins);
            EXPECT_EQ(Largest(bins), (360 - turn) % 360) << kw << ": 0:" << bins[0] << " 90:" << bins[90]
                                                         << " 180:" << bins[180] << " 270:" << bins[270];
        }
}

// A skew of -2 handed over as 358 is reduced to 88: the characters are cut a quarter turn round and the
// votes move by 90 (the design turns truly only for reduced skews of 0 to 90).
TEST(AOChinesePage, SkewOf358IsUsedAs88AndMovesTheVotesAQuarter) {
    AOScannedPage s =
        AORenderPage("dpi=300 size=4x3 doc=4x3 text=chinese font=WenQuanYi_Zen_Hei:14 angle=-2 mode=gray8");
    int32_t bins[360] = {};
    AOChineseOnPage(s, 358, bins);
    EXPECT_EQ(Largest(bins), 90) << "0:" << bins[0] << " 90:" << bins[90] << " 180:" << bins[180]
                                 << " 270:" << bins[270];
}

}  // namespace
