// A test of the codec's id layer: a private folder for the outside tools, cjpeg-made pages, and every
// codec id released after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JpegTestSupport.h"
#include "TempDir.h"
#include "jpeg/JPGJpegLib.h"

class CodecFixture : public ::testing::Test {
  protected:
    void TearDown() override {
        int32_t all = -1;
        LMJPGResetJpeg(&all);
    }
    jpegtest::Bytes Make(int width, int height, int channels, const std::vector<std::string>& options = {}) {
        return jpegtest::Cjpeg(jpegtest::MakePage(width, height, channels), options, dir_.path().string());
    }
    TempDir dir_;
};
