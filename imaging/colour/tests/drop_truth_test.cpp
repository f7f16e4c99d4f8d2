// Colour drop-out on generated forms measured on their truth masks: the share of form pixels removed and
// of ink pixels kept, for the three roads (AdvColorDrop, AdvColorDrop2 fast and quality), gray and
// black-and-white output, red, green and blue forms at three lightnesses and four writing inks.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "DropTruthPages.h"

namespace {

using namespace droptruth;

struct Case {
    const char* name;
    Road road;
    Out out;
    int filter;  // 1 red, 2 green, 3 blue
    Rgb form;
    Rgb ink;
    int dpi;
    bool tint;
};

// Every form colour, ink, resolution, output and road occurs; under the blue filter every road meets the
// blue-black and navy inks, and the channel road pencil.
const Case kCases[] = {
    {"red dark, black, channel gray", Road::Channel, Out::Gray, 1, {170, 30, 30}, kBlack, 200, false},
    {"red mid, pencil, fast bw", Road::Fast, Out::BW, 1, {225, 70, 60}, kPencil, 300, true},
    {"red light, blue-black, quality gray",
     Road::Quality,
     Out::Gray,
     1,
     {245, 160, 150},
     kBlueBlack,
     200,
     true},
    {"red mid, navy, fast gray", Road::Fast, Out::Gray, 1, {225, 70, 60}, kNavy, 200, false},
    {"green dark, navy, fast gray", Road::Fast, Out::Gray, 2, {30, 120, 50}, kNavy, 300, false},
    {"green mid, black, quality bw", Road::Quality, Out::BW, 2, {60, 170, 80}, kBlack, 200, true},
    // A colour of the green table as dark as writing: it is the form's print, not writing.
    {"green table dark, black, fast gray", Road::Fast, Out::Gray, 2, {30, 100, 35}, kBlack, 200, false},
    {"green table dark, pencil, quality bw", Road::Quality, Out::BW, 2, {30, 100, 35}, kPencil, 200, true},
    {"green light, pencil, channel bw", Road::Channel, Out::BW, 2, {150, 215, 150}, kPencil, 300, true},
    {"blue dark, navy, channel gray", Road::Channel, Out::Gray, 3, {30, 70, 170}, kNavy, 300, false},
    {"blue mid, blue-black, channel bw", Road::Channel, Out::BW, 3, {60, 110, 210}, kBlueBlack, 200, true},
    // Pencil under the blue filter: its colour noise and its soft edge are gray writing.
    {"blue mid, pencil, channel bw", Road::Channel, Out::BW, 3, {60, 110, 210}, kPencil, 300, true},
    {"blue mid, pencil, channel gray", Road::Channel, Out::Gray, 3, {60, 110, 210}, kPencil, 300, true},
    {"blue pale, pencil, channel bw", Road::Channel, Out::BW, 3, {150, 185, 240}, kPencil, 300, false},
    {"blue mid, navy, fast gray", Road::Fast, Out::Gray, 3, {60, 110, 210}, kNavy, 200, false},
    {"blue light, blue-black, fast bw", Road::Fast, Out::BW, 3, {80, 140, 230}, kBlueBlack, 300, true},
    {"blue light, navy, quality gray", Road::Quality, Out::Gray, 3, {150, 185, 240}, kNavy, 200, true},
    // Pale blue rules without tint beside navy writing: the page's own form colour is read from the print,
    // not pulled towards the ink where the writing crosses the rules.
    {"blue pale, navy, fast gray", Road::Fast, Out::Gray, 3, {150, 185, 240}, kNavy, 200, false},
    {"blue pale, navy, quality gray", Road::Quality, Out::Gray, 3, {150, 185, 240}, kNavy, 200, false},
    {"blue mid, blue-black, quality bw", Road::Quality, Out::BW, 3, {60, 110, 210}, kBlueBlack, 300, false},
};

TEST(DropTruth, FormRemovedInkKept) {
    for (const Case& c : kCases) {
        const Page p = Render(c.form, c.ink, c.dpi, c.tint);
        ASSERT_GT(p.w, 0) << c.name;
        const std::vector<uint8_t> out = Drop(p, c.road, c.out, c.filter);
        ASSERT_FALSE(out.empty()) << c.name;
        const Score s = Measure(p, out, c.out);
        std::printf("%-40s removed %5.1f %%  kept %5.1f %%\n", c.name, 100 * s.removed, 100 * s.kept);
        EXPECT_GE(s.removed, 0.95) << c.name;
        EXPECT_GE(s.kept, 0.97) << c.name;
    }
}

}  // namespace
