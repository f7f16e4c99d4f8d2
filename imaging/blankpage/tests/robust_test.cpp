// The entry points and the G4 output on random small pages and an A3 page at 600 dpi, and with each
// allocation of a call failing in turn: the failure is reported and nothing stays allocated.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>
#include <vector>

#include "BWPages.h"
#include "DebugWord.h"
#include "GrayPages.h"
#include "TempDir.h"
#include "blankpage/BPstatistics.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "include/Lumetra.h"

// Every allocation of the library passes here (the test links with --wrap); allocation number
// nFailAt of a call fails.
namespace {
// Zero disarms the failure: the counter is raised before the comparison, so the first allocation
// is number 1 and no call matches 0. nAllocations also counts while disarmed, so a test sets it
// back to 0 before it arms nFailAt.
int nFailAt = 0;
int nAllocations = 0;
}  // namespace

// The linker's --wrap prefixes the symbol name, which for a C++ function is the mangled one, hence
// __real_ and __wrap_ in front of _Z14AllocateMemoryPvmj. extern "C" keeps the compiler from
// mangling these names again.
extern "C" void* __real__Z14AllocateMemoryPvmj(void* old, uint64_t size, uint32_t flags);
extern "C" void* __wrap__Z14AllocateMemoryPvmj(void* old, uint64_t size, uint32_t flags) {
    // A failing call never reaches the real allocator, so `old` stays as it was. Counting goes on
    // afterwards, so exactly one allocation of a run fails and the later ones succeed.
    if (++nAllocations == nFailAt) return nullptr;
    return __real__Z14AllocateMemoryPvmj(old, size, flags);
}

// The program's operator new: when nNewFailAt is set, call number nNewFailAt throws (the library's
// working vectors). Every form goes to malloc and free, so the sanitizer sees one pairing.
namespace {
// Unlike nAllocations, nNews moves only while nNewFailAt is set, so what the test framework
// allocates between runs is not counted.
int nNewFailAt = 0;
int nNews = 0;

void* NewOrThrow(std::size_t size) {
    if (nNewFailAt != 0 && ++nNews == nNewFailAt) throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhausted memory, while operator new has to
    // return a usable pointer for size 0; one byte is asked for instead.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) {
    return NewOrThrow(size);
}
void* operator new[](std::size_t size) {
    return NewOrThrow(size);
}
// The non-throwing forms share the counter of the throwing ones, so an injected failure reaches
// their caller as a null pointer and not as an exception.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return NewOrThrow(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

// A zeroed block with only the fields these tests need; rows are packed to whole bytes without
// further padding, and callers override the threshold, noise ratio or reference size afterwards.
NIDATA Block(uint8_t mode, uint8_t bits, uint32_t w, uint32_t h, uint16_t dpi) {
    NIDATA ni{};
    ni.InImage.ScanMode = mode;
    ni.InImage.BitsPerPixel = bits;
    ni.InImage.Pixel = w;
    ni.InImage.Line = h;
    // Rounds the row up to whole bytes: 13 pixels of 1 bit give (13 + 7) / 8 = 2 bytes, 400 pixels
    // of 24 bits give 1200. The product is formed in 64 bits so that it cannot wrap before the
    // division.
    ni.InImage.BytesPerLine = static_cast<uint32_t>((uint64_t{w} * bits + 7) / 8);
    ni.InImage.XRes = ni.InImage.YRes = dpi;
    ni.InImage.BackgroundColor = 255;
    ni.OutImage.BlankThreshold = 50;
    ni.OutImage.Noise.isZeroBlack = 1;
    ni.OutImage.Noise.ratio = 1;
    ni.OutImage.Noise.dotsNumber = 2;
    return ni;
}

struct Mode {
    uint8_t scanMode, bits;
};
// The random test picks an entry with gen() % 5, so that number has to follow the length of this
// table.
constexpr Mode kModes[] = {
    {LM_MODE_BW, 1}, {LM_MODE_GRAY, 8}, {LM_MODE_RGB, 24}, {LM_MODE_RGBX, 32}, {LM_MODE_XRGB, 32}};

TEST(RandomPages, EveryEntryOnSmallPages) {
    // The seed is fixed, so every run sees the same 400 pages and a failure can be repeated.
    std::mt19937 gen(27);
    for (int round = 0; round < 400; ++round) {
        const uint32_t w = 1 + gen() % 64, h = 1 + gen() % 64;
        const Mode m = kModes[gen() % 5];
        // The range is 50 to 649 dpi; 49 is refused outright, as BlankPageDetectionChecksAndResult
        // shows.
        const auto dpi = static_cast<uint16_t>(50 + gen() % 600);
        NIDATA ni = Block(m.scanMode, m.bits, w, h, dpi);
        ni.OutImage.BlankThreshold = static_cast<uint8_t>(gen() % 101);
        const unsigned kind = gen() % 3;
        // Half of the buffers have one byte beyond the last row. It belongs to the comparison with
        // `before`, so a stray write there is noticed as well.
        std::vector<uint8_t> page(size_t{ni.InImage.BytesPerLine} * h + (gen() % 2));
        // Kind 0 is all white, kind 1 is pure noise, kind 2 is near-white with about one byte in
        // nine set to 0.
        for (auto& b : page)
            b = kind == 0 ? 255 : kind == 1 ? static_cast<uint8_t>(gen()) : (gen() % 9 == 0 ? 0 : 250);
        const std::vector<uint8_t> before = page;
        long status = 1;
        // Reference size 0 takes the analysis road, any other value the road that compares an
        // estimated size with it. Both judge the same page with the same block.
        for (uint32_t ref : {0u, 1u + static_cast<uint32_t>(gen() % 600)}) {
            ni.OutImage.RefBlankSize = ref;
            const long r = BlankPageDetection(page.data(), nullptr, &ni, nullptr, &status);
            // Either a verdict, or a refusal that leaves status at 0, so a page that could not be
            // judged is never reported as blank.
            EXPECT_TRUE((r == 0 && (status == 0 || status == SS_BLANKPAGE)) ||
                        (r == ERR_UNKNOWN && status == 0))
                << w << "x" << h << " mode " << int(m.scanMode) << " ref " << ref << ": " << r << "/"
                << status;
            EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, w);
            EXPECT_EQ(page, before);
        }
        if (m.bits == 1) {
            ni.OutImage.Noise.ratio = static_cast<uint8_t>(gen() % 6);
            void* des = nullptr;
            EXPECT_EQ(DoDespeckle(page.data(), &des, &ni, nullptr, &status), 0);
            FreeMemory(des);
            // The G4 writer may replace the caller's block through its last argument, so the
            // pixels go into a block of the library's allocator; the vector's own storage could
            // not be handed over.
            void* block = AllocateMemory(nullptr, page.size(), 0);
            std::memcpy(block, page.data(), page.size());
            ni.OutImage.BW.Compression = static_cast<uint8_t>(1 + gen() % 2);
            // The width handed over covers the whole row, padding bits included: a page 13 pixels
            // wide has 2 bytes per line and is written 16 wide.
            const uint32_t width8 = 8 * ni.InImage.BytesPerLine;
            EXPECT_EQ(SaveBWToG4Tiff(static_cast<unsigned char*>(block), &width8, &h, ni.InImage.BytesPerLine,
                                     dpi, dpi, &ni, &block),
                      0);
            FreeMemory(block);
        } else {
            // Gray and colour pages must be refused. `des` points into the vector here, so it is
            // not passed to FreeMemory afterwards.
            void* des = page.data();
            EXPECT_EQ(DoDespeckle(page.data(), &des, &ni, nullptr, &status), ERR_BADVALUE);
        }
    }
}

TEST(LargePages, A3At600Dpi) {
    // 297 x 420 mm at 600 dpi is about 7016 x 9921 pixels, close to 70 million bytes of gray and
    // the same size as the bilevel page below.
    GrayPage gray = Paper(297, 420, 600, 228, 2, 0, 5);
    NIDATA ni =
        Block(LM_MODE_GRAY, 8, static_cast<uint32_t>(gray.width), static_cast<uint32_t>(gray.height), 600);
    long status = 1;
    // Blank on both roads; a white A3 page at 600 dpi is estimated at about 1430 bytes.
    EXPECT_EQ(BlankPageDetection(gray.pixels.data(), nullptr, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, SS_BLANKPAGE);
    // The estimate of about 1430 bytes lies below 2000, so the reference road also answers blank.
    ni.OutImage.RefBlankSize = 2000;
    EXPECT_EQ(BlankPageDetection(gray.pixels.data(), nullptr, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, SS_BLANKPAGE);
    // Two lines of words: content on both roads.
    Word(&gray, 60, 80, 16, 30);
    Word(&gray, 60, 84, 16, 30);
    EXPECT_EQ(BlankPageDetection(gray.pixels.data(), nullptr, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    // The reference size was still 2000 for the call before; clearing it sends the same words
    // through the analysis road.
    ni.OutImage.RefBlankSize = 0;
    EXPECT_EQ(BlankPageDetection(gray.pixels.data(), nullptr, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 0);

    BWPage bw = TextPage(7016, 9921, 6);
    void* block = AllocateMemory(nullptr, bw.bytes.size(), 0);
    std::memcpy(block, bw.bytes.data(), bw.bytes.size());
    NIDATA out{};
    out.OutImage.BW.Compression = 2;
    const uint32_t w = bw.width, h = bw.height;
    EXPECT_EQ(
        SaveBWToG4Tiff(static_cast<unsigned char*>(block), &w, &h, bw.rowBytes(), 600, 600, &out, &block), 0);
    FreeMemory(block);
}

// Runs `call` with allocation 1, 2, ... failing until a run passes without a failure; each failing run must
// give `failure` and leave the library's account where it was.
template <typename Call>
void FailEachAllocation(Call call, long failure) {
    // The directory is declared before the debug word that holds its path, because locals are
    // destroyed in reverse order and the word has to go first.
    TempDir dir;
    ScopedDebugWord word(kDebugMemoryAccounting, (dir.path().string() + "/").c_str());
    // With a call that makes 3 allocations, runs 1 to 3 each lose one, and run 4 arms a number
    // that is never reached, succeeds and ends the loop.
    for (int k = 1;; ++k) {
        const uint32_t usage = MemoryUsage_Current();
        nAllocations = 0;
        nFailAt = k;
        void* kept = nullptr;
        const long r = call(&kept);
        nFailAt = 0;
        const bool hit = nAllocations >= k;
        // The call's output is released before the account is compared, otherwise the successful
        // run would look like a leak.
        FreeMemory(kept);
        EXPECT_EQ(MemoryUsage_Current(), usage) << "allocation " << k;
        if (!hit) {
            EXPECT_EQ(r, 0);
            // Ending at k = 1 would mean the call made no counted allocation and the test had
            // proved nothing.
            EXPECT_GT(k, 1);
            return;
        }
        EXPECT_EQ(r, failure) << "allocation " << k;
        // Stops a call whose allocations never run out. ASSERT_LT returns from the function, which
        // is why this helper has to be void.
        ASSERT_LT(k, 100);
    }
}

TEST(AllocationFailures, BlankPageAnalysisRoad) {
    GrayPage p = Paper(148, 105, 200, 238, 2, 0, 3);
    Word(&p, 30, 30, 5, 40);
    FailEachAllocation(
        [&](void**) {
            NIDATA ni =
                Block(LM_MODE_GRAY, 8, static_cast<uint32_t>(p.width), static_cast<uint32_t>(p.height), 200);
            long status = 1;
            const long r = BlankPageDetection(p.pixels.data(), nullptr, &ni, nullptr, &status);
            // The page carries a word, so 0 is the right status for the good run and the failing
            // ones alike: lack of memory must not turn it into a blank page.
            EXPECT_EQ(status, 0);
            return r;
        },
        ERR_UNKNOWN);
}

// A working vector of the analysis that cannot be had (each in turn) keeps the page with the low-memory
// answer; nothing of the library's stays allocated.
TEST(AllocationFailures, BlankPageWorkingVectors) {
    GrayPage p = Paper(148, 105, 200, 238, 2, 0, 3);
    Word(&p, 30, 30, 5, 40);
    NIDATA ni = Block(LM_MODE_GRAY, 8, static_cast<uint32_t>(p.width), static_cast<uint32_t>(p.height), 200);
    // This loop repeats the scheme of FailEachAllocation by hand, because that helper arms only
    // the library's allocator and not operator new.
    for (int k = 1;; ++k) {
        const uint32_t usage = MemoryUsage_Current();
        long status = 1;
        nNews = 0;
        nNewFailAt = k;
        const long r = BlankPageDetection(p.pixels.data(), nullptr, &ni, nullptr, &status);
        // Disarmed before the checks: the test framework uses the same operator new and would
        // otherwise be counted, or hit by the failure itself.
        nNewFailAt = 0;
        EXPECT_EQ(MemoryUsage_Current(), usage) << "new " << k;
        EXPECT_EQ(status, 0) << "new " << k;
        if (nNews < k) {
            EXPECT_EQ(r, 0);
            EXPECT_GT(k, 1) << "the analysis used no working vector";
            return;
        }
        EXPECT_NE(r, 0) << "new " << k;
        ASSERT_LT(k, 400);
    }
}

TEST(AllocationFailures, BlankPageReferenceRoad) {
    std::vector<uint8_t> rgb(size_t{400} * 300 * 3, 250);
    FailEachAllocation(
        [&](void**) {
            NIDATA ni = Block(LM_MODE_RGB, 24, 400, 300, 200);
            ni.OutImage.RefBlankSize = 5000;
            long status = 1;
            const long r = BlankPageDetection(rgb.data(), nullptr, &ni, nullptr, &status);
            // This page is blank, so the good run reports it as such, while a failing run must
            // give 0 and thereby keep the page.
            EXPECT_EQ(status, r == 0 ? SS_BLANKPAGE : 0);
            return r;
        },
        ERR_LOWMEMORY);
}

TEST(AllocationFailures, G4Output) {
    const BWPage page = RandomPage(512, 400, 4);
    FailEachAllocation(
        [&](void** kept) {
            // The caller's block does not count among the call's allocations.
            void* block = __real__Z14AllocateMemoryPvmj(nullptr, page.bytes.size(), 0);
            std::memcpy(block, page.bytes.data(), page.bytes.size());
            // The call can overwrite `block`, so the old pointer is kept to prove that after a
            // failure the caller still owns the same block with its pixels untouched.
            void* const original = block;
            NIDATA ni{};
            ni.OutImage.BW.Compression = 1;
            const uint32_t w = page.width, h = page.height;
            const long r = SaveBWToG4Tiff(static_cast<unsigned char*>(block), &w, &h, page.rowBytes(), 200,
                                          200, &ni, &block);
            if (r != 0) {
                EXPECT_EQ(block, original);
                EXPECT_EQ(0, std::memcmp(block, page.bytes.data(), page.bytes.size()));
            }
            *kept = block;
            return r;
        },
        ERR_LOWMEMORY);
}

TEST(AllocationFailures, Despeckle) {
    BWPage page = TextPage(300, 200, 8);
    FailEachAllocation(
        [&](void** kept) {
            NIDATA ni = Block(LM_MODE_BW, 1, page.width, page.height, 200);
            long status = 1;
            const long r = DoDespeckle(page.bytes.data(), kept, &ni, nullptr, &status);
            // Despeckling reports the shortage in the status as well as in the return value,
            // whereas blank page detection leaves the status at 0.
            EXPECT_EQ(status, r == 0 ? 0 : SS_LOWMEMORY);
            if (r != 0) {
                EXPECT_EQ(*kept, nullptr);
            }
            return r;
        },
        ERR_LOWMEMORY);
}

TEST(Entry, BlankPageDetectionChecksAndResult) {
    GrayPage p = Paper(148, 210, 200, 238, 2, 0, 9);
    NIDATA ni = Block(LM_MODE_GRAY, 8, static_cast<uint32_t>(p.width), static_cast<uint32_t>(p.height), 200);
    long status = 1;
    EXPECT_EQ(BlankPageDetection(p.pixels.data(), nullptr, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, SS_BLANKPAGE);
    EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, static_cast<uint32_t>(p.width));
    EXPECT_EQ(uint32_t{ni.OutImage.ImageHeight}, static_cast<uint32_t>(p.height));
    EXPECT_EQ(BlankPageDetection(nullptr, nullptr, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
    EXPECT_EQ(BlankPageDetection(p.pixels.data(), nullptr, nullptr, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    // Only the horizontal resolution drops below the limit of 50. The status still holds the
    // previous error here, so the 0 expected next has to be written by the call.
    ni.InImage.XRes = 49;
    EXPECT_EQ(BlankPageDetection(p.pixels.data(), nullptr, &ni, nullptr, &status), ERR_UNKNOWN);
    EXPECT_EQ(status, 0);
}

// A blank verdict dumps the input only when the caller's word asks for image dumps; the word stays.
TEST(Entry, BlankInputDumpFollowsTheDebugWord) {
    GrayPage p = Paper(148, 210, 200, 238, 2, 0, 9);
    // The two words differ in a single bit, so a difference in the dumps can come from nothing
    // else.
    for (uint32_t word : {0x00000001u, 0x40000001u}) {
        // Each word gets a fresh directory, so a dump from one pass cannot be taken for one of the
        // other.
        TempDir dir;
        ScopedDebugWord scoped(word, (dir.path().string() + "/").c_str());
        NIDATA ni =
            Block(LM_MODE_GRAY, 8, static_cast<uint32_t>(p.width), static_cast<uint32_t>(p.height), 200);
        long status = 0;
        EXPECT_EQ(BlankPageDetection(p.pixels.data(), nullptr, &ni, nullptr, &status), 0);
        EXPECT_EQ(status, SS_BLANKPAGE);
        EXPECT_EQ(nDebugLevel, word);
        bool dumped = false;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            // rfind with start position 0 can match only at the beginning, which makes this a
            // prefix test; the rest of the file name is left open.
            if (entry.path().filename().string().rfind("BPInput_blank_", 0) == 0) dumped = true;
        }
        EXPECT_EQ(dumped, (word & kDebugImageDump) != 0) << std::hex << word;
    }
}

}  // namespace
