// Generated patch-code sheets on a scanner background read through PatchCode: every label at 1, 8 and 24
// bits and 150, 200 and 300 dpi, with noise, a JPEG round trip, a degree of skew either way and the sheet
// turned by 180 degrees (the bottom bars then lead); and the narrow bar's limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SynthPage.h"
#include "include/Lumetra.h"

namespace {

struct Rendered {
    uint32_t width = 0, height = 0, stride = 0;
    uint8_t bits = 8;
    std::vector<uint8_t> px;
    // 1 is neither a code nor 0, so it marks a truth that names a patch but gives no readable
    // type.
    long truthType = 1;
};

// The page as the library takes it (1-bit: a set bit is white) and the truth's patch-code type.
Rendered Render(const std::vector<std::string>& keywords) {
    Rendered r;
    auto page = synth::Page::FromKeywords(keywords);
    const auto& g = page->geometry();
    r.width = g.width;
    r.height = g.height;
    r.stride = static_cast<uint32_t>(page->BytesPerRow());
    r.bits = g.mode == synth::Mode::Bitonal ? 1 : g.mode == synth::Mode::Rgb8 ? 24 : 8;
    r.px.resize(size_t{r.stride} * r.height);
    page->ReadRows(r.height, r.px.data());
    // The generator sets a bit for black and the library for white, so every byte is inverted,
    // unused bits at the row ends included.
    if (r.bits == 1)
        for (auto& b : r.px) b = static_cast<uint8_t>(~b);
    const std::string truth = page->TruthJson();
    const size_t at = truth.find("\"patch\":{");
    // The search starts at the patch object, so a "type" key earlier in the text is not taken.
    // When there is no such object, it starts at npos and finds nothing either.
    const size_t type = truth.find("\"type\":", at);
    // The key with its quotes and colon is 7 characters long, so the number starts at type + 7;
    // strtol stops at the first character after it.
    if (at != std::string::npos && type != std::string::npos)
        r.truthType = std::strtol(&truth[type + 7], nullptr, 10);
    // No patch object means no sheet, and 0 is also the status of a read that finds no code, so
    // the two compare directly.
    if (at == std::string::npos) r.truthType = 0;
    return r;
}

long ReadPatch(const Rendered& r, uint16_t dpi, long* status) {
    NIDATA ni;
    // Zeroing leaves the region offset at 0, so the read covers the page from its top left corner.
    std::memset(&ni, 0, sizeof ni);
    ni.InImage.ScanMode = r.bits == 1 ? LM_MODE_BW : r.bits == 8 ? LM_MODE_GRAY : LM_MODE_RGB;
    ni.InImage.BitsPerPixel = r.bits;
    ni.InImage.Pixel = r.width;
    ni.InImage.Line = r.height;
    ni.InImage.BytesPerLine = r.stride;
    ni.InImage.XRes = ni.InImage.YRes = dpi;
    return PatchCode(const_cast<uint8_t*>(r.px.data()), nullptr, &ni, nullptr, status);
}

std::vector<std::string> Sheet(int label, const char* mode, int dpi, const std::string& extra) {
    // The sheet of 3.0 x 3.4 in sits 0.2 in from the top left of a 3.4 x 3.8 in page, which leaves
    // a dark border of 0.2 in on all sides. The seed follows label and dpi, for example 3 * 7 +
    // 200 = 221, so each page can be made again.
    std::vector<std::string> k = {"size=3.4x3.8",
                                  "dpi=" + std::to_string(dpi),
                                  std::string("mode=") + mode,
                                  "background=20",
                                  "doc=3.0x3.4",
                                  "offset=0.2x0.2",
                                  "paper=235",
                                  "seed=" + std::to_string(label * 7 + dpi),
                                  "patch=" + std::to_string(label)};
    // Extra keywords are split at single spaces, so "noise=8 papernoise=6" adds two entries; the
    // last one has no space after it and ends the loop.
    if (!extra.empty()) {
        size_t start = 0;
        while (start < extra.size()) {
            const size_t end = extra.find(' ', start);
            k.push_back(extra.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return k;
}

TEST(PatchSynth, EveryLabelDepthAndResolutionReadsItsTruth) {
    const char* const modes[] = {"bitonal", "gray8", "rgb8"};
    const int resolutions[] = {150, 200, 300};
    const char* const faults[] = {"", "noise=8 papernoise=6", "jpeg=75", "angle=1", "angle=-1", "turn=180"};
    // Each label at every depth and, across the labels, every depth at every resolution.
    int n = 0;
    for (int label = 1; label <= 10; ++label) {
        for (int m = 0; m < 3; ++m) {
            const char* mode = modes[m];
            // Label 1 takes 200, 300 and 150 dpi for its three depths and label 2 takes 300, 150
            // and 200, so three labels in a row cover all nine pairs.
            const int dpi = resolutions[(m + label) % 3];
            // The faults run on across labels: label 1 gets none, noise and JPEG, label 2 the two
            // skews and the half turn.
            std::string fault = faults[n++ % 6];
            if (fault == "jpeg=75" && m == 0) fault = "turn=180 angle=1";
            const Rendered r = Render(Sheet(label, mode, dpi, fault));
            // The generator's own truth is checked first, so that a wrong page is not blamed on
            // the reader; label 3 must give -1027.
            ASSERT_EQ(r.truthType, -1024 - label);
            long status = 1;
            EXPECT_EQ(ReadPatch(r, static_cast<uint16_t>(dpi), &status), 0);
            EXPECT_EQ(status, r.truthType)
                << "label " << label << ", " << mode << ", " << dpi << " dpi, " << fault;
        }
    }
}

TEST(PatchSynth, NarrowBarLimits) {
    struct Case {
        const char* bar;
        bool reads;
    };
    // Bars are measured at 200 samples per inch whatever the page's dpi: 0.055 in is 11 samples
    // and 0.07 in is 14, both within the limits of 10 to 15, while 0.085 in is 17 and too wide.
    const Case cases[] = {{"0.055", true}, {"0.07", true}, {"0.085", false}};
    for (const Case& c : cases) {
        for (int dpi : {200, 300}) {
            for (int label : {3, 8}) {
                const Rendered r = Render(Sheet(label, "gray8", dpi, std::string("patchbar=") + c.bar));
                long status = 1;
                EXPECT_EQ(ReadPatch(r, static_cast<uint16_t>(dpi), &status), 0);
                EXPECT_EQ(status, c.reads ? r.truthType : 0)
                    << c.bar << " in at " << dpi << " dpi, label " << label;
            }
        }
    }
    // A page without a sheet reads as none.
    const Rendered plain = Render({"size=3.4x3.8", "dpi=200", "background=20", "doc=3.0x3.4",
                                   "offset=0.2x0.2", "text=latin", "lines=12"});
    EXPECT_EQ(plain.truthType, 0);
    long status = 1;
    EXPECT_EQ(ReadPatch(plain, 200, &status), 0);
    // The status is 0 and not -1024: the page is large enough to be searched, and its text lines
    // must not pass for bars.
    EXPECT_EQ(status, 0);
}

}  // namespace
