// Writes the template reader's seed corpus (writer output, every layout variant) into the folder given.
#include <fstream>
#include <string>

#include "OMRTemplateFuzz.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    int n = 0;
    for (const std::string& seed : OMRTemplateFuzzSeeds())
        std::ofstream(std::string(argv[1]) + "/seed-" + std::to_string(n++), std::ios::binary) << seed;
    return n > 0 ? 0 : 1;
}
