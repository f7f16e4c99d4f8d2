// Answer sheets (omr=): marks and cells on the pixels where the truth puts them, filled as it says, the
// template's marks those of the truth, and the keywords' errors.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "SynthTestHelpers.h"

namespace {

using synth_test::JsonNumbers;
using synth_test::Keywords;

// Checks answer sheets by rendering a page from keywords and holding three accounts of it against
// each other: the truth text, the template data and the pixels. The truth's marks and cells are
// cut out of the JSON by plain text search into entries, whose image centres then say where to
// sample the rendered bytes. Further tests cover the two extreme fill shares, a page without a
// sheet, and keywords that must be refused.
struct OmrEntry {
    std::vector<double> templateBox, templateCentre, box, centre;
    bool filled;
};

// The "marks" or "cells" of the first document's "omr" in a truth text.
std::vector<OmrEntry> OmrEntries(const std::string& json, const std::string& list) {
    std::vector<OmrEntry> out;
    // The list is looked up from the "omr" object onward. With "omr":null the inner find gives
    // npos, the outer one then fails too, and the result is empty.
    const size_t at = json.find("\"" + list + "\":[", json.find("\"omr\":{"));
    if (at == std::string::npos) return out;
    // Finds the list's closing bracket: the first "}]" ends the last item, and from that item's
    // "filled" the next ']' is taken. This counts on the last item having a "filled" key.
    const size_t end = json.find(']', json.rfind("\"filled\"", json.find("}]", at)));
    for (size_t p = json.find('{', at); p != std::string::npos && p < end; p = json.find('{', p + 1)) {
        // An item ends at its first '}', so items must stay flat; a nested object would cut one
        // short and be taken as an item itself.
        const std::string item = json.substr(p, json.find('}', p) - p + 1);
        out.push_back({JsonNumbers(item, "template_box"), JsonNumbers(item, "template_centre"),
                       JsonNumbers(item, "box"), JsonNumbers(item, "centre"),
                       item.find("\"filled\":true") != std::string::npos});
    }
    return out;
}

// The gray level of a rendered page at image point (x, y).
double Level(const std::vector<uint8_t>& pixels, uint32_t width, int channels, double x, double y) {
    // Samples are interleaved row by row: with width 100 and 3 channels, (2.7, 1.2) gives (100 +
    // 2) * 3 = 306. There is no bounds check, so the point must lie inside the image.
    const size_t i = (size_t(std::floor(y)) * width + size_t(std::floor(x))) * size_t(channels);
    double sum = 0;
    for (int c = 0; c < channels; ++c) sum += pixels[i + size_t(c)];
    // The mean over the channels lets the same thresholds serve gray and colour pages.
    return sum / channels;
}

TEST(SynthOmr, MarksAndCellsWhereTheTruthSays) {
    const struct {
        const char* name;
        Keywords keywords;
        int channels;
        double angle;
        size_t marksPerEdge;
        bool listed;
    } cases[] = {
        {"upright gray",
         {"dpi=150", "size=70x50mm", "doc=70x50mm", "offset=0x0", "omr=5x4", "omrmarks=3"},
         1,
         0,
         3,
         false},
        {"turned colour",
         {"dpi=150", "size=80x60mm", "doc=70x50mm", "offset=5x5mm", "angle=2", "mode=rgb8", "background=200",
          "omr=5x4", "omrmarks=3"},
         3,
         2,
         3,
         false},
        {"listed, larger cells and marks",
         {"dpi=200", "size=70x50mm", "doc=70x50mm", "offset=0x0", "omr=4x3", "omrcell=8x5", "omrmarksize=5",
          "omrmarks=2", "filled=0,5,11"},
         1,
         0,
         2,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = synth::Page::FromKeywords(c.keywords);
        const std::string truth = page->TruthJson();
        const synth::OmrTemplateData t = page->OmrTemplate();
        const std::vector<uint8_t> pixels = synth_test::Render(*page, 64);
        const uint32_t width = page->geometry().width;
        const std::vector<OmrEntry> marks = OmrEntries(truth, "marks"), cells = OmrEntries(truth, "cells");
        const double dpi = page->geometry().dpi;
        // Three marks per edge make 10 in all, two make 8. The assertion also guards the indexing
        // below.
        ASSERT_EQ(marks.size(), 4 + 2 * c.marksPerEdge);
        // The template has the document's size, not the page's: 70 mm at 150 dpi is 413.4, so 413
        // pixels, even on the 80 mm wide page.
        EXPECT_EQ(t.width, std::lround(70 / 25.4 * dpi));
        EXPECT_EQ(t.height, std::lround(50 / 25.4 * dpi));
        ASSERT_EQ(t.centres.size(), marks.size());
        for (size_t i = 0; i < marks.size(); ++i) {
            const OmrEntry& m = marks[i];
            ASSERT_EQ(m.templateBox.size(), 4u);
            // Compared exactly, so the numbers in the truth text must read back to the very same
            // doubles.
            EXPECT_EQ(t.centres[i][0], m.templateCentre[0]) << "mark " << i;
            EXPECT_EQ(t.centres[i][1], m.templateCentre[1]) << "mark " << i;
            EXPECT_EQ(t.marks[i][0], m.templateBox[0]) << "mark " << i;
            EXPECT_LT(Level(pixels, width, c.channels, m.centre[0], m.centre[1]), 40) << "mark " << i;
            // Paper 2 px beyond the mark's side, half its size off its centre.
            const double half = (m.templateBox[2] - m.templateBox[0] + 1) / 2;
            EXPECT_GT(Level(pixels, width, c.channels, m.centre[0] + half + 2, m.centre[1]), 200)
                << "mark " << i;
        }
        std::set<size_t> filled;
        for (size_t i = 0; i < cells.size(); ++i) {
            const OmrEntry& cell = cells[i];
            if (cell.filled) filled.insert(i);
            const double at = Level(pixels, width, c.channels, cell.centre[0], cell.centre[1]);
            // Comparing the two truth values catches both a filled cell left light and a blank one
            // printed dark.
            EXPECT_EQ(at < 128, cell.filled) << "cell " << i << " level " << at;
            // Upright pages only: half a pixel in hits the outline's column there, whereas a
            // turned edge runs across columns.
            if (c.angle == 0 && !cell.filled) {
                // The outline along the box's left side.
                EXPECT_NEAR(Level(pixels, width, c.channels, cell.box[0] + 0.5, cell.centre[1]), 140, 2)
                    << "cell " << i;
            }
        }
        // The listed numbers are zero-based positions in the truth's cell order, so 11 is the last
        // of 4 x 3.
        if (c.listed) {
            ASSERT_EQ(cells.size(), 12u);
            EXPECT_EQ(filled, (std::set<size_t>{0, 5, 11}));
        } else {
            ASSERT_EQ(cells.size(), 20u);
            // About 8 cells are expected; only the extremes are ruled out, so another random draw
            // can still pass.
            EXPECT_GT(filled.size(), 0u);  // the default share 0.4 of 20 cells
            EXPECT_LT(filled.size(), 20u);
        }
    }
}

// A lone number after "filled=" is a share, so "filled=1" fills every cell rather than cell 1. A
// width of 0 in the template is how a page without a sheet shows.
TEST(SynthOmr, ShareZeroAndOneAndNoSheetWithoutCells) {
    const Keywords base = {"dpi=100", "size=70x50mm", "doc=70x50mm", "offset=0x0", "omr=5x4"};
    for (const char* share : {"filled=0", "filled=1"}) {
        Keywords k = base;
        k.push_back(share);
        const std::vector<OmrEntry> cells = OmrEntries(synth::Page::FromKeywords(k)->TruthJson(), "cells");
        ASSERT_EQ(cells.size(), 20u);
        // Index 7 is the character just after "filled=", the share's digit.
        for (const OmrEntry& cell : cells) EXPECT_EQ(cell.filled, share[7] == '1');
    }
    auto plain = synth::Page::FromKeywords({"dpi=100", "size=70x50mm", "doc=70x50mm"});
    EXPECT_EQ(plain->OmrTemplate().width, 0);
    EXPECT_NE(plain->TruthJson().find("\"omr\":null"), std::string::npos);
}

// Each set must be refused with an error naming the given keyword. In the last, 40 columns over 70
// mm leave under 1.75 mm a cell.
TEST(SynthOmr, ErrorsNameTheKeyword) {
    const struct {
        Keywords keywords;
        const char* name;
    } cases[] = {
        {{"omr=0x3"}, "omr"},
        {{"omr=5"}, "omr"},
        {{"omrcell=0x4"}, "omrcell"},
        {{"omrmarksize=0"}, "omrmarksize"},
        {{"omrmarks=1.5"}, "omrmarks"},
        {{"filled=2"}, "filled"},
        {{"filled=1,x"}, "filled"},
        {{"dpi=100", "size=70x50mm", "doc=70x50mm", "omr=40x30"}, "omr"},  // the cells do not fit
    };
    for (const auto& c : cases) synth_test::ExpectRefused(c.keywords, c.name);
}

}  // namespace
