/*
 * Stores each input in one temporary file per process and runs OMRReadTemplate on it twice, first
 * with null list arguments and then with mark and pick lists requested. What comes back is checked
 * for internal consistency, and a contradiction calls abort, which libFuzzer records as a crash.
 * The seeds take the opposite path: fixed node graphs go through OMRWriteTemplate and the
 * resulting files are read back as strings. Both directions derive their file name from the same
 * lazily created path.
 */
#include "OMRTemplateFuzz.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Memory.h"
#include "omr/OMR.h"

namespace {

// One file per process, rewritten for each input and removed at exit.
struct InputFile {
    std::string path;
    InputFile() {
        char name[] = "/tmp/omr-template-fuzz-XXXXXX";
        // mkstemp replaces the X characters in place, so the name needs a writable array and is
        // copied into path only afterwards.
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path = name;
    }
    ~InputFile() { std::remove(path.c_str()); }
};

const std::string& InputPath() {
    // Built on the first call and destroyed at normal exit, so the returned reference stays valid
    // between inputs.
    static const InputFile file;
    return file.path;
}

std::string ReadText(const std::string& path) {
    std::string text;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return text;
    char block[4096];
    for (size_t n; (n = fread(block, 1, sizeof block, f)) > 0;) text.append(block, n);
    fclose(f);
    return text;
}

}  // namespace

long OMRTemplateFuzzOne(const unsigned char* data, size_t size) {
    const std::string& path = InputPath();
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    long first = 0;
    for (const bool lists : {false, true}) {
        int32_t width = 0, height = 0, count = -1, smallest = 0;
        OMRMarkNode *mh = nullptr, *mt = nullptr;
        OMRPickPoint *ph = nullptr, *pt = nullptr;
        OMRPoint* sort = nullptr;
        const long r =
            OMRReadTemplate(path.c_str(), &width, &height, lists ? &mh : nullptr, lists ? &mt : nullptr,
                            lists ? &ph : nullptr, lists ? &pt : nullptr, &sort, &count, &smallest);
        if (r != 0 && (sort != nullptr || mh != nullptr || ph != nullptr)) abort();
        int64_t pos = 0;
        for (const OMRMarkNode* m = mh; m != nullptr; m = m->next) {
            if (m->x0 > m->x1 || m->y0 > m->y1) abort();
            for (const OMRMarkNode* p = m->child; p != nullptr; p = p->next) ++pos;
        }
        // Sort points may number at most the child entries of all marks plus four: with 3
        // children, 7 pass and 8 abort. Without lists pos stays 0, so the bound would mean nothing
        // there.
        if (lists && sort != nullptr && count > pos + 4) abort();
        int64_t sum = 0;
        for (int32_t i = 0; sort != nullptr && i < count; ++i)
            sum += sort[i].x + sort[i].y;  // every point readable
        (void)sum;
        OMRFreeMarks(mh);
        OMRFreePickPoints(ph);
        if (sort != nullptr) FreeMemoryInternal(sort);
        if (!lists) first = r;
    }
    return first;
}

std::vector<std::string> OMRTemplateFuzzSeeds() {
    std::vector<std::string> seeds;
    const std::string path = InputPath() + ".seed";
    // These nodes live on the stack and are linked by hand, so they must not reach OMRFreeMarks.
    // The first mark owns pos[0] and pos[1], the second only pos[2].
    OMRMarkNode pos[3] = {{1, 2, 9, 8, 5, 5, nullptr, nullptr},
                          {20, 2, 29, 8, 25, 5, nullptr, nullptr},
                          {1, 20, 9, 28, 5, 24, nullptr, nullptr}};
    pos[0].next = &pos[1];
    OMRMarkNode marks[2] = {{0, 0, 100, 50, 0, 0, nullptr, &pos[0]}, {50, 0, 0, 100, 0, 0, nullptr, &pos[2]}};
    marks[0].next = &marks[1];
    OMRPickPoint picks[2] = {{1, 2, 3, 4, 5, 6, 40, nullptr}, {7, 8, 9, 10, 11, 12, 25, nullptr}};
    picks[0].next = &picks[1];
    const OMRPoint sort[7] = {{5, 5}, {95, 5}, {5, 45}, {95, 45}, {25, 5}, {5, 24}, {-3, 7}};
    for (const bool withPicks : {false, true})
        for (const bool withMarks : {false, true})
            for (const int32_t count : {0, 4, 7}) {
                // Up to 2 × 2 × 3 = 12 seeds, each overwriting the same file; a combination the
                // writer refuses is left out.
                if (OMRWriteTemplate(path.c_str(), 640, 480, withMarks ? marks : nullptr,
                                     withPicks ? picks : nullptr, sort, count) == 0)
                    seeds.push_back(ReadText(path));
            }
    std::remove(path.c_str());
    return seeds;
}
