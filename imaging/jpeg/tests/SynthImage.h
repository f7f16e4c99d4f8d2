// A generated page's rows in memory, for the JPEG crop tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JpegTestSupport.h"
#include "SynthPage.h"

namespace croptest {

inline jpegtest::Image RenderSynth(const std::vector<std::string>& keywords) {
    auto page = synth::Page::FromKeywords(keywords);
    const synth::Geometry& g = page->geometry();
    jpegtest::Image image{
        static_cast<int>(g.width), static_cast<int>(g.height), g.mode == synth::Mode::Rgb8 ? 3 : 1, {}};
    image.pixels.resize(page->BytesPerRow() * g.height);
    EXPECT_TRUE(page->ReadRows(g.height, image.pixels.data()));
    return image;
}

}  // namespace croptest
