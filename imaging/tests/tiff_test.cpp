/*
 * Checks the TIFF writer at byte level and through independent readers. A file is saved from a
 * known pixel pattern, its header and directory are decoded by hand with U16, U32 and Directory,
 * and the rows are compared with the source; then a second reader opens the same file. Further
 * tests cover refused arguments, the choice of depth by mode, and file handling: failed creation,
 * symbolic links, older files, permissions and a write that is cut short.
 */
#include "core/tiff.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CaseName.h"
#include "DebugWord.h"
#include "TempDir.h"
#include "TiffRead.h"
#include "include/Lumetra.h"

namespace {

// One 12-byte directory entry without its tag. The value field holds either the value itself or,
// when the data needs more than four bytes, its offset in the file.
struct Entry {
    uint16_t type;
    uint32_t count;
    uint32_t value;
};

// Copies in the machine's own byte order, which agrees with the file's "II" order on a
// little-endian machine. There is no bounds check, so the test asserts the file size before it
// reads.
uint16_t U16(const std::string& s, size_t at) {
    uint16_t v;
    memcpy(&v, s.data() + at, 2);
    return v;
}
uint32_t U32(const std::string& s, size_t at) {
    uint32_t v;
    memcpy(&v, s.data() + at, 4);
    return v;
}

// The directory of a file written by the library, read without any TIFF library.
std::map<uint16_t, Entry> Directory(const std::string& file) {
    // Keyed by tag, so a repeated tag would shrink the map; a count of 11 in the file and 11
    // entries here together prove that the tags differ.
    std::map<uint16_t, Entry> entries;
    const uint32_t at = U32(file, 4);
    const uint16_t n = U16(file, at);
    for (uint16_t i = 0; i < n; ++i) {
        // After the two-byte count the entries follow at 12 bytes each: with the directory at 8,
        // entry 1 starts at 8 + 2 + 12 = 22.
        const size_t e = at + 2 + 12u * i;
        entries[U16(file, e)] = {U16(file, e + 2), U32(file, e + 4), U32(file, e + 8)};
    }
    return entries;
}

// 37 is odd, so any 256 bytes in a row are all different, and a row that is shifted or taken from
// the wrong place doesn't compare equal.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 37 + 11);
    return v;
}

// The last two fields are what the file should hold; they differ from the input when the stride is
// too short for the width or has padding.
struct LayoutCase {
    const char* name;
    long width, height, stride, bits, samples, res;
    uint32_t widthWritten, rowBytes;
};

class TiffLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TiffLayout, HeaderDirectoryAndRows) {
    const LayoutCase& c = GetParam();
    TempDir dir;
    const std::vector<uint8_t> pixels = Pattern(static_cast<size_t>(c.stride * c.height));
    const std::string path = dir.file("out.tif");
    ASSERT_EQ(SaveTiffImage(pixels.data(), c.width, c.height, c.stride, c.bits, c.samples, c.res, c.res,
                            path.c_str()),
              0);

    const std::string file = ReadFile(path);
    // 168 is the sum of the fixed parts: 8 for the header, 2 + 11 * 12 + 4 for the directory, 16
    // for two resolutions and 6 for the RGB depths. The Rgb case adds 2 rows of 30 bytes, which
    // makes 228, so the stride's padding is not written.
    ASSERT_EQ(file.size(), 168u + c.rowBytes * c.height);
    EXPECT_EQ(file.substr(0, 2), "II");
    EXPECT_EQ(U16(file, 2), 42);
    EXPECT_EQ(U32(file, 4), 8u);
    EXPECT_EQ(U16(file, 8), 11);
    // The link to a next directory follows the 11 entries at 8 + 2 + 132 = 142; zero ends the
    // chain.
    EXPECT_EQ(U32(file, 142), 0u);

    const auto dirEntries = Directory(file);
    ASSERT_EQ(dirEntries.size(), 11u);
    EXPECT_EQ(dirEntries.at(256).value, c.widthWritten);
    EXPECT_EQ(dirEntries.at(257).value, static_cast<uint32_t>(c.height));
    EXPECT_EQ(dirEntries.at(273).value, 168u);
    EXPECT_EQ(dirEntries.at(279).value, c.rowBytes * c.height);
    EXPECT_EQ(dirEntries.at(259).value, 1u);
    EXPECT_EQ(dirEntries.at(262).value, c.bits == 24 ? 2u : 1u);
    EXPECT_EQ(dirEntries.at(277).value, static_cast<uint32_t>(c.samples));
    if (c.bits == 24) {
        // Three 16-bit depths take six bytes and don't fit the four-byte value field, so the entry
        // points to offset 162.
        EXPECT_EQ(dirEntries.at(258).count, 3u);
        EXPECT_EQ(dirEntries.at(258).value, 162u);
        EXPECT_EQ(U16(file, 162), 8);
        EXPECT_EQ(U16(file, 166), 8);
    } else {
        EXPECT_EQ(dirEntries.at(258).count, 1u);
        EXPECT_EQ(dirEntries.at(258).value, static_cast<uint32_t>(c.bits));
    }
    // A resolution is a fraction of two 32-bit numbers: the horizontal one at 146 and 150 with
    // denominator 1, the vertical one from 154.
    EXPECT_EQ(dirEntries.at(282).value, 146u);
    EXPECT_EQ(U32(file, 146), static_cast<uint32_t>(c.res));
    EXPECT_EQ(U32(file, 150), 1u);
    EXPECT_EQ(U32(file, 154), static_cast<uint32_t>(c.res));
    for (long r = 0; r < c.height; ++r) {
        // The file advances by the written row length and the source by its stride; mixing them up
        // would already fail at the second row.
        EXPECT_EQ(0, memcmp(file.data() + 168 + r * c.rowBytes, pixels.data() + r * c.stride, c.rowBytes))
            << r;
    }

    std::string report;
    EXPECT_TRUE(TiffinfoAccepts(path, &report)) << report;
    const TiffImage back = ReadTiff(path);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.width, c.widthWritten);
    EXPECT_FLOAT_EQ(back.xRes, static_cast<float>(c.res));
}

// A short stride narrows the image to whole pixels: 31 bytes hold 10 RGB pixels, which is 30
// bytes, and 2 bytes hold 16 of the 20 black-and-white pixels. Bw13 keeps its width of 13, since
// 13 bits fit in 2 bytes.
INSTANTIATE_TEST_SUITE_P(Writer, TiffLayout,
                         ::testing::Values(LayoutCase{"Rgb", 10, 2, 32, 24, 3, 300, 10, 30},
                                           LayoutCase{"GrayShortStride", 8, 3, 5, 8, 1, 200, 5, 5},
                                           LayoutCase{"Bw13", 13, 4, 2, 1, 1, 600, 13, 2},
                                           LayoutCase{"BwShortStride", 20, 2, 2, 1, 1, 300, 16, 2},
                                           LayoutCase{"RgbShortStride", 11, 2, 31, 24, 3, 150, 10, 30}),
                         CaseName());

struct RefusalCase {
    const char* name;
    bool nullData;
    long width, height, stride, bits, samples;
    long result;
};

class TiffRefusal : public ::testing::TestWithParam<RefusalCase> {};

// The empty folder shows that the arguments are checked before a file is created.
TEST_P(TiffRefusal, ReturnsCodeAndWritesNoFile) {
    const RefusalCase& c = GetParam();
    TempDir dir;
    const uint8_t pixels[64] = {};
    EXPECT_EQ(SaveTiffImage(c.nullData ? nullptr : pixels, c.width, c.height, c.stride, c.bits, c.samples,
                            300, 300, dir.file("x.tif").c_str()),
              c.result);
    EXPECT_TRUE(dir.empty());
}

// In the last row 70000 * 70000 is 4900000000, more than the 4294967295 that a 32-bit strip length
// can hold. The 64-byte buffer is far smaller than that row claims, so the refusal must come
// before pixels are read. A stride of 2 can't hold one 3-byte pixel.
INSTANTIATE_TEST_SUITE_P(
    Writer, TiffRefusal,
    ::testing::Values(RefusalCase{"NullData", true, 4, 4, 4, 8, 1, ERR_BADVALUE},
                      RefusalCase{"ZeroHeight", false, 4, 0, 4, 8, 1, ERR_BADVALUE},
                      RefusalCase{"NegativeWidth", false, -4, 4, 4, 8, 1, ERR_BADVALUE},
                      RefusalCase{"ZeroStride", false, 4, 4, 0, 8, 1, ERR_BADVALUE},
                      RefusalCase{"StrideBelowOnePixel", false, 4, 4, 2, 24, 3, ERR_BADVALUE},
                      RefusalCase{"TwoSamples", false, 4, 4, 4, 8, 2, ERR_NOTSUPPORT},
                      RefusalCase{"SixteenBits", false, 4, 4, 8, 16, 1, ERR_NOTSUPPORT},
                      RefusalCase{"StripOver4GiB", false, 70000, 70000, 70000, 8, 1, ERR_BADVALUE}),
    CaseName());

TEST(TiffByMode, ModesGiveDepthAndOneResolution) {
    TempDir dir;
    // A stride of 12 fits four RGB pixels, the widest case, and four such rows need 48 of the 64
    // bytes.
    const std::vector<uint8_t> pixels = Pattern(64);
    struct {
        long mode;
        uint16_t bits, samples;
    } cases[] = {{1, 1, 1}, {2, 8, 1}, {4, 8, 3}};
    for (const auto& c : cases) {
        const std::string path = dir.file("m" + std::to_string(c.mode) + ".tif");
        ASSERT_EQ(SaveTiffImageByMode(pixels.data(), 4, 4, 12, c.mode, 240, path.c_str()), 0) << c.mode;
        const TiffImage back = ReadTiff(path);
        ASSERT_TRUE(back.ok) << c.mode;
        EXPECT_EQ(back.bits, c.bits);
        EXPECT_EQ(back.samples, c.samples);
        EXPECT_FLOAT_EQ(back.xRes, 240.f);
        EXPECT_FLOAT_EQ(back.yRes, 240.f);
    }
    // 3 would be modes 1 and 2 together; the mode is matched as a single value and not as a set of
    // bits.
    for (long mode : {0l, 3l, 8l, 16l}) {
        EXPECT_EQ(SaveTiffImageByMode(pixels.data(), 4, 4, 12, mode, 240, dir.file("bad.tif").c_str()),
                  ERR_BADVALUE);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.tif")));
}

TEST(TiffFile, FailureToCreateIsReportedAndLogged) {
    TempDir dir;
    // Turns logging on with this folder as its target, so the message can be read back.
    ScopedDebugWord word(1, dir.path().c_str());
    const uint8_t pixels[16] = {};
    const std::string missing = dir.file("no-such-folder/x.tif");
    EXPECT_EQ(SaveTiffImage(pixels, 4, 4, 4, 8, 1, 300, 300, missing.c_str()), ERR_ILLEGALDATA);
    EXPECT_EQ(SaveTiffBuffer(pixels, 4, 4, 4, 8, 1, 300, 300, missing.c_str()), ERR_ILLEGALDATA);
    const std::string log = ReadFile(dir.file("DebugLog.Log"));
    EXPECT_NE(log.find("] Save tiff file \"" + missing + "\" failed.\n"), std::string::npos) << log;
}

// The link points to a name that does not exist; following it would create that file, so its
// absence proves the refusal.
TEST(TiffFile, SymbolicLinkIsNotFollowed) {
    TempDir dir;
    const std::string target = dir.file("target");
    ASSERT_EQ(symlink(target.c_str(), dir.file("link.tif").c_str()), 0);
    const uint8_t pixels[16] = {};
    EXPECT_EQ(SaveTiffImage(pixels, 4, 4, 4, 8, 1, 300, 300, dir.file("link.tif").c_str()), ERR_ILLEGALDATA);
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(TiffFile, ReplacesAnOlderFileAndKeepsItPrivate) {
    TempDir dir;
    const std::string path = dir.file("x.tif");
    {
        // The older file is longer than the new one, 4096 against 184 bytes, so leftovers of it
        // would show in the size.
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(std::string(4096, 'q').c_str(), f);
        fclose(f);
    }
    const uint8_t pixels[16] = {};
    ASSERT_EQ(SaveTiffImage(pixels, 4, 4, 4, 8, 1, 300, 300, path.c_str()), 0);
    EXPECT_EQ(std::filesystem::file_size(path), 168u + 16u);
    // The mode is checked on a file that the library itself creates; the one above was made by
    // fopen and may carry other permissions.
    TempDir fresh;
    ASSERT_EQ(SaveTiffImage(pixels, 4, 4, 4, 8, 1, 300, 300, fresh.file("y.tif").c_str()), 0);
    struct stat st {};
    ASSERT_EQ(stat(fresh.file("y.tif").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Runs in a child whose file size limit stops the write after 1000 bytes.
[[noreturn]] void SaveUnderSizeLimit(const std::string& path) {
    // Going over the limit raises a signal that would end the process; when it is ignored, the
    // write fails with an error that the saver can report.
    signal(SIGXFSZ, SIG_IGN);
    // The limit holds for the whole process, which is why this runs in a child. The image needs
    // 168 + 10000 bytes, so the write stops in the pixel rows.
    const rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::vector<uint8_t> pixels(100 * 100);
    const long result = SaveTiffImage(pixels.data(), 100, 100, 100, 8, 1, 300, 300, path.c_str());
    // The exit code carries both findings to the parent: the error was returned, and the partial
    // file of 1000 bytes is still there.
    exit(result == ERR_ILLEGALDATA && std::filesystem::file_size(path) == 1000 ? 0 : 1);
}

TEST(TiffFile, ShortWriteIsReported) {
    TempDir dir;
    EXPECT_EXIT(SaveUnderSizeLimit(dir.file("big.tif")), ::testing::ExitedWithCode(0), "");
}

}  // namespace
