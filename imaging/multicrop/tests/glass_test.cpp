// The stages from a generated glass page to its document list, against OpenCV's count of the documents
// (Otsu threshold, external contours above one square inch) and their bounding boxes.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Pnm.h"
#include "StageChain.h"
#include "SynthPage.h"
#include "TempDir.h"
#include "multicrop/MCDRGBToGray.h"

namespace {

// Runs the script through a shell and reads four integers per document, in the order the script
// prints them. Reading stops at the first line that doesn't parse, and a pipe that can't be opened
// gives an empty list, so a script that fails to run shows up as a count mismatch in the caller.
std::vector<Box> OpenCvBoxes(const std::string& pnm, int dpi) {
    const std::string cmd = std::string(PYTHON3) + " " + GLASS_OPENCV + " " + pnm + " " + std::to_string(dpi);
    // The deleter closes the pipe on each return path; unique_ptr doesn't call it for a null
    // pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::vector<Box> boxes;
    if (!pipe) return boxes;
    Box b{};
    while (std::fscanf(pipe.get(), "%d %d %d %d", &b.x, &b.y, &b.w, &b.h) == 4) boxes.push_back(b);
    return boxes;
}

struct GlassCase {
    const char* size;  // of the glass page
    const char* docs;  // doc= sizes, one below the other
    const char* gap;
    int dpi;
    bool colour;
    // Gray level the page is rendered with. It is set apart from backgroundCode, which goes to the
    // chain only: the pages at 20 and 60 pass code 0, those at 100 pass 100.
    int background;
    uint8_t backgroundCode;  // InImage.BackgroundColor
};

// gtest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// GlassCase.
void PrintTo(const GlassCase& c, std::ostream* os) {
    *os << c.docs;
}

const GlassCase kGlassCases[] = {
    {"8.5x11.7", "a5", "0.6", 150, false, 20, 0},
    {"5.5x9.5", "3.37x2.13,4x6", "0.6", 300, true, 20, 0},
    {"8.5x11.7", "3.37x2.13,3.37x2.13,4.13x5.83", "0.55", 150, true, 60, 0},
    {"4.5x11", "3.37x2.13,3.37x2.13,3.37x2.13,3.37x2.13", "0.6", 300, false, 60, 0},
    {"4.5x5.6", "3.37x2.13,3.37x2.13", "0.6", 600, true, 20, 0},
    // A gray background (its code not 0): the level comes from samples at the document edges, where
    // the text on the paper must not mislead it.
    {"5.5x7", "4x6", "0.6", 300, false, 100, 100},
    {"8.5x11.7", "3.37x2.13,4x6", "0.6", 150, true, 100, 100},
};

class MCDGlassPages : public ::testing::TestWithParam<GlassCase> {};

TEST_P(MCDGlassPages, DocumentsAsOpenCvFindsThem) {
    const GlassCase& c = GetParam();
    TempDir dir;
    const std::vector<std::string> keywords = {std::string("size=") + c.size,
                                               "dpi=" + std::to_string(c.dpi),
                                               std::string("mode=") + (c.colour ? "rgb8" : "gray8"),
                                               "background=" + std::to_string(c.background),
                                               "noise=2",
                                               std::string("doc=") + c.docs,
                                               "offset=0.6x0.3",
                                               std::string("gap=") + c.gap,
                                               "text=latin"};
    auto page = synth::Page::FromKeywords(keywords);
    const uint64_t w = page->geometry().width, h = page->geometry().height;
    PnmImage pnm;
    // The digit of the PNM magic number: P6 is binary RGB, P5 binary gray.
    pnm.kind = c.colour ? '6' : '5';
    pnm.width = long(w);
    pnm.height = long(h);
    pnm.data.resize(size_t(pnm.RowBytes()) * h);
    ASSERT_TRUE(page->ReadRows(uint32_t(h), pnm.data.data()));
    std::vector<unsigned char> gray(w * h);
    // The chain takes one gray byte per pixel, while OpenCV reads the page in its own colours from
    // the file.
    if (c.colour) {
        NIDATA ni{};
        ni.InImage.ScanMode = 4;
        MCDRGBToGray(pnm.data.data(), w, h, gray.data(), &ni);
    } else {
        // Rows of a P5 page have one byte per pixel and no padding, so the data already has the w
        // * h layout the chain reads.
        gray = pnm.data;
    }
    const std::string file = dir.file("glass.pnm");
    ASSERT_TRUE(WritePnm(file, pnm));
    const std::vector<Box> theirs = OpenCvBoxes(file, c.dpi);
    Chain chain;
    std::vector<Box> ours;
    EXPECT_EQ(chain.Run(gray.data(), w, h, uint16_t(c.dpi), c.backgroundCode, &ours), 0);
    std::ostringstream found;
    for (const Box& b : ours) found << " ours " << b.x << "," << b.y << " " << b.w << "x" << b.h;
    for (const Box& b : theirs) found << " OpenCV " << b.x << "," << b.y << " " << b.w << "x" << b.h;
    EXPECT_EQ(ours.size(), theirs.size()) << c.docs << " at " << c.dpi << " dpi:" << found.str();
    // The loop below indexes both lists with i, so unequal lengths would read past the shorter
    // one.
    if (ours.size() != theirs.size()) return;
    // Boxes measured on the 100-dpi analysis image: within one analysis pixel and two page pixels.
    const int tolerance = c.dpi / 100 + 2;
    // Documents are paired by position, so both lists must come in the same order. The tolerance
    // is 3 px at 150 dpi (1 + 2), 5 at 300 and 8 at 600.
    for (size_t i = 0; i < ours.size(); ++i) {
        std::ostringstream what;
        what << c.docs << " at " << c.dpi << " dpi, document " << i << ": ours " << ours[i].x << ","
             << ours[i].y << " " << ours[i].w << "x" << ours[i].h << ", OpenCV " << theirs[i].x << ","
             << theirs[i].y << " " << theirs[i].w << "x" << theirs[i].h;
        EXPECT_NEAR(ours[i].x, theirs[i].x, tolerance) << what.str();
        EXPECT_NEAR(ours[i].y, theirs[i].y, tolerance) << what.str();
        // Far edges are compared rather than sizes, so each side has its own tolerance: at 150 dpi
        // a box may be 3 px in on both sides, 6 px narrower in all.
        EXPECT_NEAR(ours[i].x + ours[i].w, theirs[i].x + theirs[i].w, tolerance) << what.str();
        EXPECT_NEAR(ours[i].y + ours[i].h, theirs[i].y + theirs[i].h, tolerance) << what.str();
    }
}

// The first case becomes page0_150dpi_gray_background20. The index keeps names unique, and docs
// stays out because gtest rejects commas and dots in names.
std::string CaseName(const ::testing::TestParamInfo<GlassCase>& info) {
    const GlassCase& c = info.param;
    return "page" + std::to_string(info.index) + "_" + std::to_string(c.dpi) + "dpi_" +
           (c.colour ? "colour" : "gray") + "_background" + std::to_string(c.background);
}

INSTANTIATE_TEST_SUITE_P(Pages, MCDGlassPages, ::testing::ValuesIn(kGlassCases), CaseName);

}  // namespace
