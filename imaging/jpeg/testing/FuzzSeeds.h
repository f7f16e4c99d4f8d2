// The seed corpus of the JPEG fuzz entry: cjpeg streams and byte-patched variants, each with the
// load result that the codec must give it.
#pragma once

#include <string>
#include <vector>

#include "JpegTestSupport.h"

namespace jpegtest {

struct Seed {
    std::string name;
    Bytes bytes;
    int load;  // expected result of loading it under an id
    int exif;  // expected result of the EXIF text reader
};

// Makes the corpus; `folder` holds cjpeg's intermediate files. Empty when cjpeg cannot run.
std::vector<Seed> MakeSeedCorpus(const std::string& folder);

}  // namespace jpegtest
