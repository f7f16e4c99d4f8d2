// Helpers of the JPEG crop tests: cjpeg strips with a resolution, the crop ids released after each test,
// stored strips read back, and ImageMagick's PSNR.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CodecFixture.h"
#include "JpegTestSupport.h"
#include "jpeg/JPGLMJpegCrop.h"

namespace croptest {

using jpegtest::Bytes;
using jpegtest::Image;
using jpegtest::Rows;

inline Image Stack(const std::vector<Image>& parts) {
    Image out{parts.at(0).width, 0, parts.at(0).channels, {}};
    for (const Image& p : parts) {
        out.height += p.height;
        out.pixels.insert(out.pixels.end(), p.pixels.begin(), p.pixels.end());
    }
    return out;
}

// The stored strips of a crop id, each as its bytes.
inline std::vector<Bytes> StoredStrips(int id) {
    std::vector<Bytes> out;
    for (const JpgCropStrip* s = jpgCropRecordOf(id)->pFirst; s != nullptr; s = s->next)
        out.emplace_back(s->buffer, s->buffer + s->used);
    return out;
}

// PSNR in dB that ImageMagick's compare reports for two files (-1 when it did not run).
inline double MagickPsnr(const std::string& a, const std::string& b, const std::string& folder) {
    const std::string out = folder + "/psnr.txt";
    const std::string command = "compare -metric PSNR '" + a + "' '" + b + "' null: 2>'" + out + "'";
    const int status = std::system(command.c_str());
    if (status != 0 && status != 256) return -1;
    FILE* f = fopen(out.c_str(), "r");
    if (f == nullptr) return -1;
    double value = -1;
    char word[32] = {};
    if (fscanf(f, "%lf", &value) != 1 && fscanf(f, "%31s", word) == 1 && std::string(word) == "inf")
        value = 99;
    fclose(f);
    return value;
}

class CropFixture : public CodecFixture {
  protected:
    void TearDown() override {
        jpgLMReset(nullptr, 1);
        CodecFixture::TearDown();
    }
    // A cjpeg strip of the page rows [from, from + lines) at 300 dpi.
    Bytes Strip(const Image& page, int from, int lines,
                const std::vector<std::string>& options = {"-sample", "1x1"}) {
        Bytes jpeg = jpegtest::Cjpeg(jpegtest::Rows(page, from, lines), options, dir_.path().string());
        EXPECT_TRUE(jpegtest::SetDensity(&jpeg, 300));
        return jpeg;
    }
    std::string folder() const { return dir_.path().string(); }
};

}  // namespace croptest
