/*
 * Checks that the image and raw dump calls write the right file into the debug folder, or nothing
 * at all. Each test makes a temporary folder, points the debug word and folder at it for the
 * length of the test, calls the dump functions and then looks at what is on disk. The word has to
 * be set before the first dump, since it decides whether a call writes. Image dumps are read back
 * and compared with a generated source, while raw dumps are compared byte for byte. The remaining
 * tests cover bad arguments, file names, links and permissions.
 */
#include "core/dump.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CaseName.h"
#include "DebugWord.h"
#include "TempDir.h"
#include "TiffRead.h"
#include "core/debug.h"

namespace {

// The dump bit with level 5; the tests using it dump at level 1, so the gate is open and only the
// arguments decide.
constexpr uint32_t kDumpsOn = kDebugImageDump | 5;

// A source image with distinct bytes and some padding after each row.
struct Source {
    // `bytes` covers stride times height, padding included, so a stride shorter than the row
    // simply gives a smaller buffer.
    long width, height, stride, mode;
    std::vector<uint8_t> bytes;
    Source(long w, long h, long s, long m)
        : width(w), height(h), stride(s), mode(m), bytes(static_cast<size_t>(s * h)) {
        // Neighbouring bytes differ (the first two are 7 and 138), and the shifted index varies
        // the sequence further, so a row read from the wrong offset shows up.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 131 + 7) ^ (i >> 3));
    }
    // The table points into `bytes`, so it is valid only while the source lives and its vector is
    // not resized.
    std::vector<uint8_t*> RowTable() {
        std::vector<uint8_t*> rows;
        for (long r = 0; r < height; ++r) rows.push_back(bytes.data() + r * stride);
        return rows;
    }
};

// `widthWritten` is the width expected in the file. It is below `width` when the stride is too
// short for a full row.
struct DumpCase {
    const char* name;
    long width, height, stride, mode;
    uint32_t widthWritten;
    uint16_t bits, samples;
};

class ImageDump : public ::testing::TestWithParam<DumpCase> {};

// Each dump is accepted by tiffinfo and reads back as the source's first row bytes.
void ExpectDumpEqualsSource(const std::string& path, const DumpCase& c, const Source& src) {
    std::string report;
    // A failed ASSERT leaves this helper only; the calling test carries on with its next dump.
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(TiffinfoAccepts(path, &report)) << report;
    const TiffImage back = ReadTiff(path);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.width, c.widthWritten);
    EXPECT_EQ(back.height, static_cast<uint32_t>(c.height));
    EXPECT_EQ(back.bits, c.bits);
    EXPECT_EQ(back.samples, c.samples);
    // The two resolutions differ so that swapping them would be noticed.
    EXPECT_FLOAT_EQ(back.xRes, 300.f);
    EXPECT_FLOAT_EQ(back.yRes, 150.f);
    // Rounds up to whole bytes: 21 one-bit pixels give (21 + 7) / 8 = 3, and 5 RGB pixels give 15.
    const size_t rowBytes = (c.widthWritten * c.bits * c.samples + 7) / 8;
    ASSERT_EQ(back.rows.size(), static_cast<size_t>(c.height));
    for (long r = 0; r < c.height; ++r) {
        // Guards the comparison below against reading past a short row.
        ASSERT_GE(back.rows[r].size(), rowBytes);
        EXPECT_EQ(0, memcmp(back.rows[r].data(), src.bytes.data() + r * c.stride, rowBytes)) << "row " << r;
    }
}

TEST_P(ImageDump, OneBufferAndRowTableDumpsReadBackAsSource) {
    const DumpCase& c = GetParam();
    TempDir dir;
    ScopedDebugWord word(kDumpsOn, dir.path().c_str());
    Source src(c.width, c.height, c.stride, c.mode);
    // The top bit of the level is set on purpose: image dumps ignore it and treat this as level 1.
    MDBG_IMG(0x80000001, src.bytes.data(), c.width, c.height, c.stride, c.mode, 300, 150, "flat.tif");
    ExpectDumpEqualsSource(dir.file("flat.tif"), c, src);

    std::vector<uint8_t*> rows = src.RowTable();
    MDBG_IMG2D(1, rows.data(), c.width, c.height, c.stride, c.mode, 300, 150, "rows.tif");
    ExpectDumpEqualsSource(dir.file("rows.tif"), c, src);
    // Both ways of passing the pixels must give the same file, header included.
    EXPECT_EQ(ReadFile(dir.file("flat.tif")), ReadFile(dir.file("rows.tif")));
}

// In the short-stride cases the width is cut to the whole pixels that fit: 2 bytes hold 16 one-bit
// pixels, 6 bytes hold 6 gray ones, and 17 bytes hold 17 / 3 = 5 RGB ones.
INSTANTIATE_TEST_SUITE_P(Dumps, ImageDump,
                         ::testing::Values(DumpCase{"Bw", 21, 5, 4, 1, 21, 1, 1},
                                           DumpCase{"BwShortStride", 21, 5, 2, 1, 16, 1, 1},
                                           DumpCase{"Gray", 9, 4, 12, 2, 9, 8, 1},
                                           DumpCase{"GrayShortStride", 9, 4, 6, 2, 6, 8, 1},
                                           DumpCase{"Rgb", 7, 3, 24, 4, 7, 8, 3},
                                           DumpCase{"RgbShortStride", 7, 3, 17, 4, 5, 8, 3}),
                         CaseName());

struct GateCase {
    const char* name;
    uint32_t word;
    uint32_t level;
    long mode;
    bool written;
};

class DumpGate : public ::testing::TestWithParam<GateCase> {};

// Both image calls go through the same gate, so each case expects the two files to appear or stay
// away together.
TEST_P(DumpGate, WritesOnlyWithDumpBitLowLevelAndKnownMode) {
    const GateCase& c = GetParam();
    TempDir dir;
    ScopedDebugWord word(c.word, dir.path().c_str());
    // A stride of 32 bytes gives 4 bytes for each of the 8 pixels, so a refused mode is not
    // refused for want of room.
    Source src(8, 2, 32, c.mode);
    std::vector<uint8_t*> rows = src.RowTable();
    MDBG_IMG(c.level, src.bytes.data(), 8, 2, 32, c.mode, 300, 300, "a.tif");
    MDBG_IMG2D(c.level, rows.data(), 8, 2, 32, c.mode, 300, 300, "b.tif");
    EXPECT_EQ(std::filesystem::exists(dir.file("a.tif")), c.written);
    EXPECT_EQ(std::filesystem::exists(dir.file("b.tif")), c.written);
    if (!c.written) {
        EXPECT_TRUE(dir.empty());
    }
}

// A dump needs the dump bit in the word, a level no higher than the word's, and mode 1, 2 or 4.
// Only the low part of the level counts: 0x0FFF0005 passes as 5, while 6 is above 5 and fails. A
// mode with the 0x80 flag is refused, although 2 alone is accepted.
INSTANTIATE_TEST_SUITE_P(Dumps, DumpGate,
                         ::testing::Values(GateCase{"WordZero", 0, 0, 2, false},
                                           GateCase{"NoDumpBit", 0x8000FFFF, 1, 2, false},
                                           GateCase{"LowBitsOfLevel", 0x40000005, 0x80000001, 2, true},
                                           GateCase{"LevelAboveWord", 0x40000005, 6, 2, false},
                                           GateCase{"HighLevelBitsIgnored", 0x40000005, 0x0FFF0005, 4, true},
                                           GateCase{"ModeThree", kDumpsOn, 1, 3, false},
                                           GateCase{"ModeEight", kDumpsOn, 1, 8, false},
                                           GateCase{"ModeSixteen", kDumpsOn, 1, 16, false},
                                           GateCase{"JpegFlag", kDumpsOn, 1, 0x82, false}),
                         CaseName());

// Each call spoils one argument: the name, the pixels, the width, the stride, the row table or the
// height. An empty folder at the end shows that none of them left even an empty file.
TEST(ImageDumpArgs, EmptyNameOrSizeWritesNothing) {
    TempDir dir;
    ScopedDebugWord word(kDumpsOn, dir.path().c_str());
    Source src(8, 2, 8, 2);
    std::vector<uint8_t*> rows = src.RowTable();
    MDBG_IMG(1, src.bytes.data(), 8, 2, 8, 2, 300, 300, "");
    MDBG_IMG(1, nullptr, 8, 2, 8, 2, 300, 300, "n.tif");
    MDBG_IMG(1, src.bytes.data(), 0, 2, 8, 2, 300, 300, "w.tif");
    MDBG_IMG(1, src.bytes.data(), 8, 2, -1, 2, 300, 300, "s.tif");
    MDBG_IMG2D(1, nullptr, 8, 2, 8, 2, 300, 300, "t.tif");
    MDBG_IMG2D(1, rows.data(), 8, 0, 8, 2, 300, 300, "h.tif");
    EXPECT_TRUE(dir.empty());
}

TEST(ImageDumpArgs, SubfoldersAreMadePrivateAndNeverThroughLinks) {
    TempDir dir, elsewhere;
    ScopedDebugWord word(kDumpsOn, dir.path().c_str());
    Source src(8, 2, 8, 2);
    MDBG_IMG(1, src.bytes.data(), 8, 2, 8, 2, 300, 300, "Sketch/Deep/a.tif");
    ASSERT_TRUE(std::filesystem::exists(dir.file("Sketch/Deep/a.tif")));
    for (const char* folder : {"Sketch", "Sketch/Deep"}) {
        struct stat st {};
        ASSERT_EQ(stat(dir.file(folder).c_str(), &st), 0);
        // Folders made on the way to the file are open to their owner only, at each depth.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    // A link in place of the subfolder, a name climbing out, an empty part: nothing is written.
    std::filesystem::create_directory_symlink(elsewhere.path(), dir.file("Linked"));
    for (const char* name :
         {"Linked/b.tif", "../c.tif", "Sketch/../d.tif", "Sketch//e.tif", "/f.tif", "Sketch/"})
        MDBG_IMG(1, src.bytes.data(), 8, 2, 8, 2, 300, 300, name);
    EXPECT_TRUE(elsewhere.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "c.tif"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("d.tif")));
    // `Deep` is the one entry allowed here, so neither the name with the empty part nor the one
    // ending in a slash left anything behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("Sketch")),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(ImageDumpArgs, FolderWithTrailingSlashAndReplacement) {
    TempDir dir;
    const std::string folder = dir.path().string() + "/";
    ScopedDebugWord word(kDumpsOn, folder.c_str());
    Source big(16, 16, 16, 2);
    Source small(4, 4, 4, 2);
    MDBG_IMG(1, big.bytes.data(), 16, 16, 16, 2, 300, 300, "same.tif");
    MDBG_IMG(1, small.bytes.data(), 4, 4, 4, 2, 300, 300, "same.tif");
    // The first dump held 256 pixel bytes and the second 16. A size of 168 + 16 shows that the
    // older file's tail is gone; 168 is what the file takes besides its pixels.
    EXPECT_EQ(std::filesystem::file_size(dir.file("same.tif")), 168u + 16u);
}

struct RawCase {
    const char* name;
    uint32_t word;
    uint32_t level;
    bool written;
};

class RawDump : public ::testing::TestWithParam<RawCase> {};

// Unlike image dumps, raw dumps compare the level unmasked. 0x80000001 is therefore far above 5
// and is not written, even when the word has its own top bit set.
TEST_P(RawDump, WholeLevelDecides) {
    const RawCase& c = GetParam();
    TempDir dir;
    ScopedDebugWord word(c.word, dir.path().c_str());
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end. Zero bytes have to reach the file unchanged.
    const std::string data("\x00\x01raw\xff\x00tail", 10);
    MDBG_RAWLv(c.level, data.data(), data.size(), "raw.jpg");
    if (c.written) {
        EXPECT_EQ(ReadFile(dir.file("raw.jpg")), data);
    } else {
        EXPECT_TRUE(dir.empty());
    }
}

// The word's top bits do not count towards its level: 0xC0000005 still admits level 2.
INSTANTIATE_TEST_SUITE_P(Dumps, RawDump,
                         ::testing::Values(RawCase{"Written", 0x40000005, 5, true},
                                           RawCase{"LevelAbove", 0x40000005, 6, false},
                                           RawCase{"NoDumpBit", 0x0000000F, 1, false},
                                           RawCase{"TimeStampedLevelNever", 0xC0000005, 0x80000001, false},
                                           RawCase{"TimeStampedWord", 0xC0000005, 2, true},
                                           RawCase{"WordZero", 0, 0, false}),
                         CaseName());

TEST(RawDumpFile, ReplacesOlderContentsAndRefusesLinks) {
    TempDir dir;
    ScopedDebugWord word(kDumpsOn, dir.path().c_str());
    // The first write is much longer than the second, so leftover bytes would show if the file
    // were not cut.
    const std::string longer(1000, 'L');
    MDBG_RAWLv(1, longer.data(), longer.size(), "r.bin");
    MDBG_RAWLv(1, "short", 5, "r.bin");
    EXPECT_EQ(ReadFile(dir.file("r.bin")), "short");
    // A size of zero and null data each leave no file, not an empty one.
    MDBG_RAWLv(1, "x", 0, "empty.bin");
    MDBG_RAWLv(1, nullptr, 4, "null.bin");
    MDBG_RAWLv(1, "x", 1, "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.bin")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("null.bin")));

    // The link points to a file that does not exist, so following it would create the target and
    // give the write away.
    const std::string target = dir.file("target");
    ASSERT_EQ(symlink(target.c_str(), dir.file("link.bin").c_str()), 0);
    MDBG_RAWLv(1, "x", 1, "link.bin");
    EXPECT_FALSE(std::filesystem::exists(target));
    struct stat st {};
    ASSERT_EQ(stat(dir.file("r.bin").c_str(), &st), 0);
    // Raw dump files can be read and written by their owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
