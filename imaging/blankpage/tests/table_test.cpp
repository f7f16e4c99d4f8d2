// The blank-page decision over a table of sheets as a feeder hands them over: A6, A5, A4 and A3 sheets
// filling the window and an A5 sheet lying skewed on the backing of an A4 window, at 150, 200, 300 and
// 600 dpi, gray and colour, each holding one thing a person reads (a lone page number, one short word, a
// signature, a stamp) or only what a scanner adds to an empty sheet (texture, dust specks, bleed-through,
// punch holes). At the backend's default threshold every content sheet is kept and every blank sheet
// dropped; at the ends of the option's scale the marginal sides go as the README says. Paper level, paper
// noise (0, no noise, included), ink (0 and a scanned black) and seed change from row to row.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "BlankSheets.h"

namespace {

struct Size {
    const char* name;
    const char* window;  // the scanned window, inches
    const char* sheet;   // the sheet and its place on the backing
};

const Size kSizes[] = {
    {"a6", "4.13x5.83", "doc=4.13x5.83 offset=0x0"},
    {"a5", "5.83x8.27", "doc=5.83x8.27 offset=0x0"},
    {"a4", "8.27x11.69", "doc=8.27x11.69 offset=0x0"},
    {"a3", "11.69x16.54", "doc=11.69x16.54 offset=0x0"},
    {"a5_in_a4", "8.27x11.69", "doc=5.83x8.27 offset=1.2x2.5 angle=-0.5"},
};
const int kDpis[] = {150, 200, 300, 600};

struct Kind {
    const char* name;
    bool blank;
};
const Kind kKinds[] = {{"number", false}, {"word", false},  {"signature", false}, {"stamp", false},
                       {"texture", true}, {"specks", true}, {"bleed", true},      {"holes", true}};

// The kind's keywords for row n; a hole kind brings its own backing.
std::string KindKeywords(const std::string& kind, int n, bool* ownBacking) {
    const std::string ink = n % 2 == 0 ? "0" : "40";
    *ownBacking = kind == "holes";
    if (kind == "number") return "text=none number=" + std::to_string(1 + n % 97) + " margin=0.4 ink=" + ink;
    if (kind == "word") return "text=latin lines=1 words=1 margin=0.5 ink=" + ink;
    if (kind == "signature") return "signature=1";
    if (kind == "stamp") return "stamp=1";
    if (kind == "texture") return "texture=3";
    if (kind == "specks") return "specks=40";
    if (kind == "bleed") return "bleed=14";
    return std::string("holes=") + (n % 2 == 0 ? "2" : "3") +
           (n % 3 == 0 ? " background=250" : " background=20");
}

struct Row {
    std::string name;
    std::string window;
    std::string keywords;
    int dpi;
    bool colour;
    bool blank;
};

// Every kind at every size, resolution and mode; on A4 and A3, where the size of the page is the point and
// not its content, each resolution and mode holds half the kinds (every kind still meets both sizes at two
// resolutions).
std::vector<Row> Rows() {
    static const int kPapers[] = {200, 220, 235, 245, 250};
    std::vector<Row> rows;
    int n = 0;
    for (const Size& size : kSizes) {
        const bool large = std::string(size.name) == "a4" || std::string(size.name) == "a3";
        for (int d = 0; d < 4; ++d) {
            for (int colour = 0; colour < 2; ++colour) {
                for (int k = 0; k < 8; ++k) {
                    ++n;
                    if (large && (k + d + colour) % 2 != 0) continue;
                    const Kind& kind = kKinds[k];
                    bool ownBacking = false;
                    const std::string what = KindKeywords(kind.name, n, &ownBacking);
                    std::string keywords =
                        std::string(size.sheet) + " paper=" + std::to_string(kPapers[n % 5]) +
                        " papernoise=" + std::to_string(n % 5) + " " + what + " seed=" + std::to_string(n);
                    if (!ownBacking && std::string(size.name) == "a5_in_a4")
                        keywords = "background=30 " + keywords;
                    rows.push_back({std::string(size.name) + "_" + std::to_string(kDpis[d]) +
                                        (colour ? "_colour_" : "_gray_") + kind.name,
                                    size.window, keywords, kDpis[d], colour != 0, kind.blank});
                }
            }
        }
    }
    return rows;
}

void PrintTo(const Row& r, std::ostream* os) {
    *os << r.keywords;
}

blanksheets::Sheet Rendered(const Row& r) {
    blanksheets::Sheet s;
    s.dpi = r.dpi;
    s.colour = r.colour;
    s.blank = r.blank;
    s.keywords = r.keywords;
    const std::string error = blanksheets::Render(&s, r.window);
    EXPECT_EQ(error, "");
    return s;
}

// The library's sensitivity for the option "blank-page-threshold", as the backend passes it.
int Sensitivity(int option) {
    return 100 - option;
}

class SheetTable : public ::testing::TestWithParam<Row> {};

TEST_P(SheetTable, ContentKeptBlanksDroppedAtTheDefault) {
    const Row& r = GetParam();
    const blanksheets::Sheet s = Rendered(r);
    if (HasFailure()) return;
    EXPECT_EQ(blanksheets::Decide(s, Sensitivity(50)), r.blank) << r.keywords;
}

INSTANTIATE_TEST_SUITE_P(Feeder, SheetTable, ::testing::ValuesIn(Rows()),
                         [](const auto& i) { return i.param.name; });

// The ends of the option's scale on marginal sides: at 0 % a side with paper texture is kept (only paper
// without any noise is blank), at 100 % it is dropped, and so is a faint pencil line; what else a person
// reads is kept at both ends.
struct EndCase {
    const char* name;
    const char* window;
    const char* keywords;
    int dpi;
    bool colour;
    bool blank;  // the generator's truth
    bool blankAt0, blankAt100;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.keywords;
}

class ThresholdEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(ThresholdEnds, MarginalSidesAsTheReadmeSays) {
    const EndCase& c = GetParam();
    const blanksheets::Sheet s = Rendered({c.name, c.window, c.keywords, c.dpi, c.colour, c.blank});
    if (HasFailure()) return;
    EXPECT_EQ(blanksheets::Decide(s, Sensitivity(0)), c.blankAt0) << "at 0 %: " << c.keywords;
    EXPECT_EQ(blanksheets::Decide(s, Sensitivity(100)), c.blankAt100) << "at 100 %: " << c.keywords;
}

INSTANTIATE_TEST_SUITE_P(
    Option, ThresholdEnds,
    ::testing::Values(
        EndCase{"texture_a5_300", "5.83x8.27",
                "doc=5.83x8.27 offset=0x0 paper=235 papernoise=2 texture=3 seed=9", 300, false, true, false,
                true},
        EndCase{
            "texture_a5_in_a4_300", "8.27x11.69",
            "background=30 doc=5.83x8.27 offset=1.2x2.5 angle=-0.5 paper=235 papernoise=2 texture=3 seed=9",
            300, false, true, false, true},
        EndCase{"noise_free_paper_a5_in_a4_300", "8.27x11.69",
                "background=30 doc=5.83x8.27 offset=1.2x2.5 angle=-0.5 paper=235 papernoise=0 seed=9", 300,
                false, true, true, true},
        EndCase{"pencil_a5_300", "5.83x8.27",
                "doc=5.83x8.27 offset=0x0 paper=236 papernoise=3 pencil=1 pencildepth=60 seed=7", 300, false,
                false, false, true},
        // Noise-free paper with a band one level lighter across its top (as the device's first rows come
        // at 150 dpi): the paper's spike is no backing below the sheet, the page's foot holds the number.
        EndCase{"number_on_noise_free_paper_with_a_lighter_band_a6_150_colour", "105mmx148mm",
                "doc=105mmx148mm offset=0x0 paper=243 papernoise=0 tintband=0,0.12,244 text=none number=7 "
                "margin=0.4 ink=0 seed=101",
                150, true, false, false, false},
        EndCase{"number_a5_300", "5.83x8.27",
                "doc=5.83x8.27 offset=0x0 paper=235 papernoise=2 text=none number=1 ink=0 seed=5", 300, false,
                false, false, false},
        EndCase{
            "word_a6_600_colour", "4.13x5.83",
            "doc=4.13x5.83 offset=0x0 paper=245 papernoise=3 text=latin lines=1 words=1 margin=0.6 ink=40 "
            "seed=44",
            600, true, false, false, false},
        EndCase{
            "signature_a5_in_a4_200", "8.27x11.69",
            "background=30 doc=5.83x8.27 offset=1.2x2.5 angle=-0.5 paper=250 papernoise=1 signature=1 seed=3",
            200, false, false, false, false}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
