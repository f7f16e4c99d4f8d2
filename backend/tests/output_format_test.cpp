// The owed outputs of a processed image: gray and black-and-white conversion, and the steps whose module
// is not in this build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Pnm.h"
#include "RandomBytes.h"
#include "ScanRoad.h"
#include "TempDir.h"
#include "TestHandle.h"
#include "driver/stages/HalftoneTable.h"

namespace {

using Bytes = std::vector<uint8_t>;

// These are bits of one mask, so several outputs can be owed at once.
constexpr uint8_t kColour = 0x04, kGray = 0x02, kBW = 0x01;

// A handle in Lineart (or `mode`) with the image in its processed-image buffer and the image library's
// entry points cleared; both are restored at the end.
class Conversion {
  public:
    // The handle's halftone list has to be filled before Open, and the library table is saved in
    // the initializer list before the body clears it. `hv` selects which of the two ability
    // records gets the list.
    explicit Conversion(bool hv, int halftones = 5,
                        const std::vector<uint8_t>& patterns = {3, 4, 5, 6, 7, 8, 9, 10})
        : h(hv), saved_(g_Lm) {
        // With no entry points, a step that needs the library cannot run. A test that wants a
        // double must install it after constructing this object, or it is wiped here.
        g_Lm = LumetraEntryPoints{};
        auto& a = hv ? h.s->newAbility.HalftoneNum : h.s->ability_ex.HalftoneNum;
        a = static_cast<uint8_t>(halftones);
        // At most eight entries are copied, and a shorter list leaves the remaining ones as they
        // were.
        for (size_t i = 0; i < 8 && i < patterns.size(); ++i) {
            if (hv)
                h.s->newAbility.HalftoneIndex[i] = patterns[i];
            else
                h.s->ability_ex.HalftoneIndex[i] = patterns[i];
        }
        h.Open();
        h.Set(OPT_MODE, "Lineart");
    }
    ~Conversion() {
        g_Lm = saved_;
        // The buffer points into `buffer_`, which is destroyed before `h` because members go in
        // reverse order of declaration. Without this the handle would be torn down while holding a
        // dangling pointer.
        h.s->ip_buffer = BUFFER{};
    }
    // A copy would put back the library table a second time and leave two handles pointing at one
    // vector.
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    // Converts `pixels` (packed lines of `bits` a pixel) to the owed output.
    StatusCode Convert(uint32_t w, uint32_t hgt, uint16_t bits, const Bytes& pixels, uint8_t owed) {
        buffer_ = pixels;
        // The 64 spare bytes make the buffer larger than its data, so dwBufferSize and dwDataSize
        // differ.
        buffer_.resize(pixels.size() + 64, 0xEE);
        BUFFER& ip = h.s->ip_buffer;
        ip.pBuffer = buffer_.data();
        // Left null on purpose: ExpectBits later checks that the conversion has pointed it at the
        // start of the buffer.
        ip.pData = nullptr;
        ip.dwBufferSize = static_cast<uint32_t>(buffer_.size());
        ip.dwDataSize = static_cast<uint32_t>(pixels.size());
        // Lines are padded to whole bytes: 21 pixels of one bit take (21 + 7) / 8 = 3 bytes. The
        // conversion rewrites this description, and the checks read the new one.
        info = Image_Info{w, hgt, (w * bits + 7) / 8, bits, 300};
        return ConvertImageFormat(h.s, &info, owed);
    }

    // Bit (r, c) of the converted one-bit image: 1 is black.
    int Bit(uint32_t r, uint32_t c) const {
        // The leftmost pixel is the highest bit. Column 10 is in byte 1 at shift 7 - 2 = 5.
        return (buffer_[r * info.BytesPerLine + c / 8] >> (7 - c % 8)) & 1;
    }
    const Bytes& Buffer() const { return buffer_; }

    TestHandle h;
    Image_Info info{};

  private:
    LumetraEntryPoints saved_;
    Bytes buffer_;
};

// Checks the one-bit description, then every bit against `black(r, c)`.
template <typename Rule>
void ExpectBits(const Conversion& c, uint32_t w, uint32_t hgt, Rule black) {
    // A failed ASSERT returns from this helper only; the calling test carries on. The line size is
    // settled here before Bit relies on it.
    ASSERT_EQ(c.info.BitsPerPixel, 1u);
    ASSERT_EQ(c.info.Width, w);
    ASSERT_EQ(c.info.BytesPerLine, (w + 7) / 8);
    EXPECT_EQ(c.h.s->ip_buffer.pData, c.h.s->ip_buffer.pBuffer);
    // For 13 x 5 pixels that is 5 lines of 2 bytes, 10 in all; the spare bytes do not count.
    EXPECT_EQ(c.h.s->ip_buffer.dwDataSize, hgt * ((w + 7) / 8));
    for (uint32_t r = 0; r < hgt; ++r)
        for (uint32_t col = 0; col < w; ++col)
            ASSERT_EQ(c.Bit(r, col), black(r, col) ? 1 : 0) << "line " << r << " pixel " << col;
}

// The comparison is strict, so a gray value equal to the threshold stays white. At threshold 0
// nothing is black, and at 255 only pixels of 255 are white.
TEST(OutputFormat, FixedProcessingSetsBlackBelowTheThreshold) {
    const uint32_t w = 13, hgt = 5;
    const Bytes gray = RandomBytes(w * hgt, 7);
    for (int threshold : {0, 1, 128, 129, 255}) {
        SCOPED_TRACE(threshold);
        Conversion c(true);
        c.h.Set(OPT_BINARIZATION, "Fixed Processing");
        c.h.Set(OPT_BINARIZATION_SETTING_1, threshold);
        ASSERT_EQ(c.Convert(w, hgt, 8, gray, kBW), SANE_STATUS_GOOD);
        ExpectBits(c, w, hgt, [&](uint32_t r, uint32_t col) { return gray[r * w + col] < threshold; });
    }
    // 200 is white, 100 black at 128.
    Conversion c(false);
    // No value is set after this, so the result depends on the default threshold of the classic
    // interface.
    c.h.Set(OPT_BINARIZATION, "Fixed Processing");
    ASSERT_EQ(c.Convert(2, 1, 8, {200, 100}, kBW), SANE_STATUS_GOOD);
    EXPECT_EQ(c.Bit(0, 0), 0);
    EXPECT_EQ(c.Bit(0, 1), 1);
}

// Without dropout the three channels are weighted into one gray; with dropout the named channel
// alone is used. A pixel of 200, 50, 30 gives (600 + 300 + 30) / 10 = 93, black at threshold 100.
// With "Red" its value is 200, which is white.
TEST(OutputFormat, ColourIsReducedBeforeThresholding) {
    const uint32_t w = 9, hgt = 4;
    const Bytes rgb = RandomBytes(3 * w * hgt, 11);
    const struct {
        const char* dropout;
        int channel;  // -1: the (3 R + 6 G + B) / 10 gray
    } cases[] = {{"No color dropout", -1}, {"Red", 0}, {"Green", 1}, {"Blue", 2}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.dropout);
        Conversion c(true);
        c.h.Set(OPT_COLORDROPOUT, k.dropout);
        c.h.Set(OPT_BINARIZATION, "Fixed Processing");
        c.h.Set(OPT_BINARIZATION_SETTING_1, 100);
        ASSERT_EQ(c.Convert(w, hgt, 24, rgb, kBW), SANE_STATUS_GOOD);
        ExpectBits(c, w, hgt, [&](uint32_t r, uint32_t col) {
            // Pixels are three interleaved bytes in the order red, green, blue, so the channel
            // number is also the byte offset.
            const uint8_t* p = &rgb[3 * (r * w + col)];
            const int v = k.channel < 0 ? (3 * p[0] + 6 * p[1] + p[2]) / 10 : p[k.channel];
            return v < 100;
        });
    }
}

TEST(OutputFormat, HalftonesUseTheDevicesPatternList) {
    const uint32_t w = 21, hgt = 19;
    const Bytes gray = RandomBytes(w * hgt, 3);
    // Halftone n uses entry n of the device's list, and names above 5 use the fifth. The HV
    // interface takes the entry as the table index: Halftone 4 finds 6 and uses table 6. The
    // classic one takes one less: Halftone 7 falls back to the fifth entry, 7, and uses table 6.
    const struct {
        bool hv;
        int halftones;
        const char* option;
        int pattern;
    } cases[] = {
        {true, 5, "Halftone 1", 3},  {true, 5, "Halftone 4", 6},  {true, 8, "Halftone 5", 7},
        {true, 8, "Halftone 8", 7},  {false, 5, "Halftone 1", 2}, {false, 7, "Halftone 7", 6},
        {false, 8, "Halftone 6", 6},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.option) + (k.hv ? " HV" : " classic"));
        Conversion c(k.hv, k.halftones);
        c.h.Set(OPT_BINARIZATION, k.option);
        ASSERT_EQ(c.Convert(w, hgt, 8, gray, kBW), SANE_STATUS_GOOD);
        const uint8_t* table = CImageProcess_HalftoneTable[k.pattern];
        // The 8 x 8 pattern repeats across the page, and a pixel equal to its cell is black,
        // unlike with the fixed threshold. Both sizes, 21 and 19, are no multiple of 8, so cut-off
        // tiles are covered too.
        ExpectBits(c, w, hgt, [&](uint32_t r, uint32_t col) {
            return gray[r * w + col] <= table[(r % 8) * 8 + col % 8];
        });
    }
}

TEST(OutputFormat, HalftoneOutsideTheDevicesListIsRefused) {
    // In the first case the list has one entry and the second is asked for. In the second case the
    // list is long enough, but the entry itself, 16, is not accepted.
    const struct {
        int halftones;
        uint8_t entry;
    } cases[] = {{1, 4}, {5, 16}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.halftones);
        Conversion c(true, k.halftones, {3, k.entry});
        // Written straight into the settings, past the option and its constraint, so that the
        // conversion's own check has to refuse it.
        c.h.s->adv_setting.BW.Binarization = 3;  // Halftone 2
        const Bytes gray(16, 90);
        EXPECT_EQ(c.Convert(4, 4, 8, gray, kBW), SANE_STATUS_INVAL);
    }
}

// Black pixels of the 32 x 32 tile at (tx, ty) of a packed one-bit page, as a fraction.
double BlackFraction(const uint8_t* bits, long rowBytes, long tx, long ty) {
    // A tile has 32 x 32 = 1024 pixels, the divisor below. The bits are read highest first, with 1
    // as black, as in Conversion::Bit.
    int black = 0;
    for (long y = ty * 32; y < ty * 32 + 32; ++y)
        for (long x = tx * 32; x < tx * 32 + 32; ++x)
            black += (bits[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
    return black / 1024.0;
}

int RunCommand(const std::string& command) {
    // std::system returns a wait status, not the exit code, so it has to be unpacked. A command
    // ended by a signal gives -1. For a pipeline the shell reports the last command only.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OutputFormat, DiffusionTilesMatchPamditherbwFs) {
    // All four tools are needed to make the reference, so if one is missing the test is skipped
    // instead of failing.
    if (PGMRAMP[0] == '\0' || PAMDITHERBW[0] == '\0' || PNMGAMMA[0] == '\0' || PAMTOPNM[0] == '\0')
        GTEST_SKIP() << "netpbm missing: run scripts/install-deps";
    TempDir dir;
    const long w = 256, hgt = 128;
    const std::string ramp = dir.file("ramp.pgm"), fs = dir.file("fs.pbm");
    ASSERT_EQ(RunCommand(std::string(PGMRAMP) + " -lr " + std::to_string(w) + " " + std::to_string(hgt) +
                         " > " + ramp),
              0);
    // pamditherbw dithers linear light of a BT.709-encoded input; encoding the ramp first makes it dither the
    // values as they are.
    ASSERT_EQ(RunCommand(std::string(PNMGAMMA) + " -lineartobt709 " + ramp + " | " + PAMDITHERBW + " -fs | " +
                         PAMTOPNM + " > " + fs),
              0);
    PnmImage page, reference;
    ASSERT_TRUE(ReadPnm(ramp, &page));
    ASSERT_TRUE(ReadPnm(fs, &reference));
    // Kind 4 is the packed form of PBM, with the highest bit first and 1 as black. That is the
    // layout of the converted page, so BlackFraction can read both.
    ASSERT_EQ(reference.kind, '4');
    Conversion c(true);
    c.h.Set(OPT_BINARIZATION, "Diffusion");
    ASSERT_EQ(c.Convert(w, hgt, 8, page.data, kBW), SANE_STATUS_GOOD);
    ASSERT_EQ(c.info.BytesPerLine, w / 8);
    // Two error diffusions may place their dots differently and still show the same tone, so
    // density is compared per tile and not pixel by pixel. The tolerance of 0.03 is about 30 of
    // the 1024 pixels.
    for (long ty = 0; ty < hgt / 32; ++ty)
        for (long tx = 0; tx < w / 32; ++tx)
            EXPECT_NEAR(BlackFraction(c.Buffer().data(), w / 8, tx, ty),
                        BlackFraction(reference.data.data(), w / 8, tx, ty), 0.03)
                << "tile " << tx << "," << ty;
}

// When colour is among the owed outputs the page must stay in colour, even if gray and
// black-and-white are owed as well. A page that already has one bit a pixel has nothing left to
// reduce.
TEST(OutputFormat, ColourAndOneBitImagesStayAsTheyAre) {
    const Bytes rgb = RandomBytes(3 * 4 * 2, 5);
    Conversion colour(true);
    ASSERT_EQ(colour.Convert(4, 2, 24, rgb, kColour | kGray | kBW), SANE_STATUS_GOOD);
    EXPECT_EQ(colour.info.BitsPerPixel, 24u);
    EXPECT_EQ(Bytes(colour.Buffer().begin(), colour.Buffer().begin() + 24), rgb);
    const Bytes bits = {0x5A, 0xC3};
    for (uint8_t owed : {kGray, kBW}) {
        Conversion bw(true);
        ASSERT_EQ(bw.Convert(8, 2, 1, bits, owed), SANE_STATUS_GOOD);
        EXPECT_EQ(Bytes(bw.Buffer().begin(), bw.Buffer().begin() + 2), bits);
    }
}

// Picking one channel needs no library, whereas plain gray from colour does, as
// StepsWithoutTheirModuleAreUnsupported shows. The red bytes 10, 40 and 70 are packed together at
// the start of the same buffer.
TEST(OutputFormat, GrayDropOutKeepsTheChannel) {
    const Bytes rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    Conversion c(true);
    c.h.Set(OPT_MODE, "Gray");
    c.h.Set(OPT_COLORDROPOUT, "Red");
    ASSERT_EQ(c.Convert(3, 1, 24, rgb, kGray), SANE_STATUS_GOOD);
    EXPECT_EQ(c.info.BitsPerPixel, 8u);
    EXPECT_EQ(c.info.BytesPerLine, 3u);
    EXPECT_EQ(c.h.s->ip_buffer.dwDataSize, 3u);
    EXPECT_EQ(Bytes(c.Buffer().begin(), c.Buffer().begin() + 3), (Bytes{10, 40, 70}));
}

// Library doubles: the last call's block, and the answer they give.
long g_fakeResult = 0;
long g_fakeStatus = 0;
NIDATA g_fakeBlock{};
// One function can stand in for several entry points because they share this signature. It never
// touches the image, so whatever the page shows afterwards is the backend's work. Both `ni` and
// `status` are dereferenced unchecked.
long FakeLibrary(void* /*in*/, void** /*out*/, NIDATA* ni, void* /*extra*/, long* status) {
    // Copied by value, so that a test can look at the block after the conversion has returned.
    g_fakeBlock = *ni;
    *status = g_fakeStatus;
    return g_fakeResult;
}

// The library table was cleared by Conversion, so each block picks one step that depends on it.
// The conversion must then report UNSUPPORTED instead of skipping the step.
TEST(OutputFormat, StepsWithoutTheirModuleAreUnsupported) {
    const Bytes rgb = RandomBytes(3 * 8 * 2, 9);
    {
        Conversion c(true);
        c.h.Set(OPT_MODE, "Gray");
        EXPECT_EQ(c.Convert(8, 2, 24, rgb, kGray), SANE_STATUS_UNSUPPORTED);
    }
    {
        // Dynamic threshold, with the stored sensitivity out of range.
        Conversion c(true);
        c.h.s->adv_setting.BW.Binarization = 0;
        c.h.s->adv_setting.BW.Sensitivity = 0;
        EXPECT_EQ(c.Convert(8, 2, 24, rgb, kBW), SANE_STATUS_UNSUPPORTED);
        // The bad sensitivity is replaced by 20 in the handle's settings even though the
        // conversion itself fails afterwards.
        EXPECT_EQ(c.h.s->adv_setting.BW.Sensitivity, 20);
    }
    {
        Conversion c(true);
        c.h.Set(OPT_BINARIZATION, "Fixed Processing");
        // Fixed thresholding works without the library, so the refusal comes from despeckling
        // alone.
        c.h.Set(OPT_DESPECKLE, SANE_TRUE);
        EXPECT_EQ(c.Convert(8, 2, 24, rgb, kBW), SANE_STATUS_UNSUPPORTED);
    }
    for (uint8_t owed : {kGray, kBW}) {
        Conversion c(true);
        c.h.Set(OPT_COLORDROPOUT, "Red");
        c.h.Set(OPT_ADV_COLORDROPOUT, SANE_TRUE);
        EXPECT_EQ(c.Convert(8, 2, 24, rgb, owed), SANE_STATUS_UNSUPPORTED);
    }
}

// Only a result of 0 counts as success; positive and negative results alike end the conversion.
// Each answer is tried on the dynamic threshold and on the advanced colour dropout.
TEST(OutputFormat, LibraryFailuresEndTheConversion) {
    const Bytes gray(16 * 2, 77);
    const struct {
        long result, status;
        bool good;
    } answers[] = {{0, 0, true}, {5, 0, false}, {-1, 0, false}, {1, -1002, false}};
    for (const auto& a : answers) {
        SCOPED_TRACE(std::to_string(a.result) + "/" + std::to_string(a.status));
        g_fakeResult = a.result;
        g_fakeStatus = a.status;
        {
            Conversion c(true);
            c.h.s->adv_setting.BW.Binarization = 0;
            // 31 is out of range, and the block handed to the library must carry the replacement
            // value 20. The check holds for failing answers too, since the block is filled before
            // the call.
            c.h.s->adv_setting.BW.Sensitivity = 31;
            // Has to follow the construction of `c`, which clears the table.
            g_Lm.lThreshold = FakeLibrary;
            const StatusCode status = c.Convert(16, 2, 8, gray, kBW);
            EXPECT_EQ(status == SANE_STATUS_GOOD, a.good) << get_error_string(status);
            EXPECT_EQ(g_fakeBlock.OutImage.BW.DyThreshold, 20);
        }
        {
            Conversion c(true);
            c.h.Set(OPT_COLORDROPOUT, "Green");
            c.h.Set(OPT_ADV_COLORDROPOUT, SANE_TRUE);
            g_Lm.AdvColorDrop2 = FakeLibrary;
            const StatusCode status = c.Convert(16, 2, 8, gray, kBW);
            EXPECT_EQ(status == SANE_STATUS_GOOD, a.good) << get_error_string(status);
        }
    }
    // The doubles' answers are globals, so they are reset for the tests that run later.
    g_fakeResult = g_fakeStatus = 0;
}

// A library step of the image chain that fails leaves the page as it was, and the log names the step.
TEST(OutputFormat, AFailedLibraryStepLeavesThePageAndIsLogged) {
    const struct {
        int option;
        SANE_Word on;
        const char* step;
    } steps[] = {{OPT_EDGE_CLEANUP, SANE_TRUE, "LM_EdgeCleanup"},
                 {OPT_PUNCH_HOLE_REMOVAL, SANE_TRUE, "LM_PunchHoleRemoval"}};
    const Bytes gray = RandomBytes(16 * 4, 5);
    // This test calls DoImageProcess on a handle of its own and does not use Conversion, so it
    // must save and restore the library table itself.
    const LumetraEntryPoints saved = g_Lm;
    const int level = sanei_debug_orlix_adv;
    // The failure message is checked below, so the debug level is raised to let it through and put
    // back at the end.
    sanei_debug_orlix_adv = 1;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        g_Lm = LumetraEntryPoints{};
        // Both entry points get the same double. Which one is called depends on the option set,
        // and the step name in the log tells them apart.
        g_Lm.EdgeCleanup = g_Lm.PunchHoleRemoval = FakeLibrary;
        g_fakeResult = -4005;
        g_fakeStatus = -1002;
        TestHandle h(true);
        h.Open();
        h.Set(OPT_MODE, "Gray");
        h.Set(step.option, step.on);
        Bytes page = gray;
        BUFFER& ip = h.s->ip_buffer;
        ip.pBuffer = ip.pData = page.data();
        ip.dwBufferSize = ip.dwDataSize = static_cast<uint32_t>(page.size());
        Image_Info info{16, 4, 16, 8, 300};
        // Capturing covers just the one call, so that the messages of failed checks are not
        // swallowed.
        testing::internal::CaptureStderr();
        const StatusCode status = DoImageProcess(h.s, &info);
        const std::string log = testing::internal::GetCapturedStderr();
        // `page` is destroyed before `h` at the end of the pass, so the handle must let go of its
        // memory here.
        ip = BUFFER{};
        // A failed step in this chain does not fail the page, whereas in ConvertImageFormat a
        // library failure ends the conversion.
        EXPECT_EQ(status, SANE_STATUS_GOOD);
        EXPECT_EQ(page, gray);
        EXPECT_NE(log.find(std::string(step.step) + " failed (-4005, status -1002)"), std::string::npos)
            << log;
    }
    sanei_debug_orlix_adv = level;
    g_Lm = saved;
    g_fakeResult = g_fakeStatus = 0;
}

// The library's one-bit result is despeckled and inverted like the backend's own.
TEST(OutputFormat, DespeckledResultIsInverted) {
    // At the default threshold of 128 the pixels alternate black and white. With 1 as black that
    // is 10101010, or 0xAA; wrong polarity would give 0x55.
    const Bytes gray = {0, 255, 0, 255, 0, 255, 0, 255};
    Conversion c(true);
    c.h.Set(OPT_BINARIZATION, "Fixed Processing");
    c.h.Set(OPT_DESPECKLE, SANE_TRUE);
    g_fakeResult = g_fakeStatus = 0;
    // The double reports success and leaves the bits alone, so the byte checked below shows only
    // what the backend did around the call.
    g_Lm.DoDespeckle = FakeLibrary;
    ASSERT_EQ(c.Convert(8, 1, 8, gray, kBW), SANE_STATUS_GOOD);
    EXPECT_EQ(c.Buffer()[0], 0xAA);
    // The library was handed one bit a pixel, so despeckling runs after thresholding and not on
    // the gray page.
    EXPECT_EQ(g_fakeBlock.InImage.BitsPerPixel, 1);
}

}  // namespace
