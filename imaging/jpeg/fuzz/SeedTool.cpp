// Writes the seed corpus of the JPEG fuzz entry into a folder: jpeg_fuzz_seeds FOLDER
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "FuzzSeeds.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // The result is ignored, so an existing folder is reused; missing parent folders are not made.
    mkdir(folder.c_str(), 0700);
    // A name of its own keeps cjpeg's intermediate pictures from landing among the seeds.
    const std::string work = folder + "-work";
    mkdir(work.c_str(), 0700);
    const auto seeds = jpegtest::MakeSeedCorpus(work);
    if (seeds.empty()) {
        fprintf(stderr, "jpeg_fuzz_seeds: cjpeg did not run\n");
        return 1;
    }
    // Seeds of the same name from an earlier run are overwritten.
    for (const auto& seed : seeds) jpegtest::WriteBytes(folder + "/" + seed.name + ".jpg", seed.bytes);
    printf("%zu seeds in %s\n", seeds.size(), folder.c_str());
    return 0;
}
