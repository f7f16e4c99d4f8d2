// The image-id layer: assignment and release, band rules, header outputs and result translation.
#include <gtest/gtest.h>

#include <vector>

#include "CodecFixture.h"
#include "JpegTestSupport.h"
#include "TempDir.h"
#include "include/Lumetra.h"
#include "jpeg/JPGCommon.h"
#include "jpeg/JPGJpegLib.h"

using namespace jpegtest;

namespace {

// Shared base for the image-id tests. Load hands out an id, each strip call decodes one band under
// it, and the id drops to 0 once the last row is reached, a call is refused or the id is reset.
// Ids come from one table shared by all callers, so a state left loaded affects which number the
// next Load gives.
class IdLayer : public CodecFixture {
  protected:
    // Starts a decode and asks for no header values: the flag 0 requires an id pointer, while the
    // flag 1 used in HeaderOutputs reads the header alone and accepts a null one.
    int Load(int32_t* id, const Bytes& jpeg) {
        return LMJPGWriteJFIF(id, jpeg.data(), jpeg.size(), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr);
    }
};

// Ids are handed out lowest free number first, from 1, so 64 loads into fresh variables give 1 to
// 64 in order and use up the table.
TEST_F(IdLayer, SixtyFourIdsThenBusy) {
    const Bytes jpeg = Make(16, 16, 1, {"-grayscale"});
    std::vector<int32_t> callers(64, 0);
    for (int32_t& id : callers) ASSERT_EQ(Load(&id, jpeg), JPGMsg_Ok);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(callers[static_cast<size_t>(i)], i + 1);

    int32_t stranger = 0;
    // The 65th caller must be turned away with its variable still 0, so that it can't mistake
    // another caller's id for its own.
    EXPECT_EQ(Load(&stranger, jpeg), JPGMsg_Busy);
    EXPECT_EQ(stranger, 0);
    long status = 0;
    EXPECT_EQ(jpgGetLMMessage(JPGMsg_Busy, &status), ERR_UNKNOWN);
    EXPECT_EQ(status, SS_ILLEGALDATA);

    // A caller that holds an id gets one again: its own is released first.
    EXPECT_EQ(Load(&callers[40], jpeg), JPGMsg_Ok);
    // With 1 to 40 and 42 to 64 still taken, 41 is the one free number, which shows that the old
    // state was released before the new one was assigned.
    EXPECT_EQ(callers[40], 41);

    // An id of -1 releases every state at once and is itself set to 0. The next load then starts
    // again at 1, although the variables in `callers` still hold their old numbers.
    int32_t all = -1;
    EXPECT_EQ(LMJPGResetJpeg(&all), JPGMsg_Ok);
    EXPECT_EQ(all, 0);
    for (int i = 0; i <= kJpgMaxImageId; ++i) EXPECT_EQ(jpgStateOfId(i), nullptr);
    EXPECT_EQ(Load(&stranger, jpeg), JPGMsg_Ok);
    EXPECT_EQ(stranger, 1);
}

// 100 rows in bands of 16 take seven calls: six cover rows 0 to 95, and the seventh starts at 96,
// where 4 rows are left. Asking for 16 lines there is allowed, and that call releases the id.
TEST_F(IdLayer, TheBandReachingTheLastRowReleasesTheId) {
    const Bytes jpeg = Make(24, 100, 3);
    int32_t id = 0;
    ASSERT_EQ(Load(&id, jpeg), JPGMsg_Ok);
    std::vector<uint8_t> band(24 * 3 * 16);
    for (int call = 0; call < 7; ++call) {
        ASSERT_EQ(LMJPGJpegDecoderStrip(&id, band.data(), 24, 1, call * 16, 16, 24 * 3), JPGMsg_Ok) << call;
        if (call < 6) {
            EXPECT_NE(id, 0) << "call " << call;
        }
    }
    EXPECT_EQ(id, 0);
}

// Each case loads a fresh 40 x 50 colour stream (MCU 16 x 16), optionally decodes the first band,
// then makes one call that must fail with `expected` and release the id.
struct BandCase {
    const char* name;
    bool firstBand;
    int64_t bits, order, posY, lines, stride;
    bool nullBuffer;
    int32_t forceId;  // 0: the loaded id
    int expected;
};

// The image needs a stride of 40 * 3 = 120 bytes, so 119 is one too few. Twenty lines from row 0
// end at neither an MCU row nor the bottom. After the first band the next position is 16: 24 is
// misaligned and so a bad parameter, while 32 and 0 are aligned but out of turn and so a wrong
// sequence.
const BandCase kBandCases[] = {
    {"twenty lines short of the bottom", false, 24, 1, 0, 20, 120, false, 0, JPGMsg_BadParameter},
    {"16 bits per pixel", false, 16, 1, 0, 16, 120, false, 0, JPGMsg_BadParameter},
    {"order code 6", false, 24, 6, 0, 16, 120, false, 0, JPGMsg_BadParameter},
    {"order code 5 at 24 bits", false, 24, 5, 0, 16, 120, false, 0, JPGMsg_BadParameter},
    {"stride below the row", false, 24, 1, 0, 16, 119, false, 0, JPGMsg_BadParameter},
    {"position at the height", false, 24, 1, 50, 16, 120, false, 0, JPGMsg_BadParameter},
    {"negative position", false, 24, 1, -16, 16, 120, false, 0, JPGMsg_BadParameter},
    {"more lines than the image", false, 24, 1, 0, 64, 120, false, 0, JPGMsg_BadParameter},
    {"no buffer", false, 24, 1, 0, 16, 120, true, 0, JPGMsg_BadParameter},
    {"id 65", false, 24, 1, 0, 16, 120, false, 65, JPGMsg_WrongSequence},
    {"position inside an MCU row", true, 24, 1, 24, 16, 120, false, 0, JPGMsg_BadParameter},
    {"a band skipped", true, 24, 1, 32, 16, 120, false, 0, JPGMsg_WrongSequence},
    {"the first band again", true, 24, 1, 0, 16, 120, false, 0, JPGMsg_WrongSequence},
};

class BandRules : public IdLayer, public ::testing::WithParamInterface<BandCase> {};

TEST_P(BandRules, RefuseAndRelease) {
    const BandCase& c = GetParam();
    const Bytes jpeg = Make(40, 50, 3);
    int32_t id = 0;
    ASSERT_EQ(Load(&id, jpeg), JPGMsg_Ok);
    // Room for 64 lines of 160 bytes, more than the largest request in the table (64 lines of
    // 120), so a case fails on its arguments and not on a short buffer.
    std::vector<uint8_t> band(64 * 160);
    if (c.firstBand) {
        ASSERT_EQ(LMJPGJpegDecoderStrip(&id, band.data(), 24, 1, 0, 16, 120), JPGMsg_Ok);
    }
    // The call gets a copy because it zeroes the variable it is given; `id` keeps the number
    // needed to look up the state afterwards.
    int32_t used = c.forceId != 0 ? c.forceId : id;
    EXPECT_EQ(LMJPGJpegDecoderStrip(&used, c.nullBuffer ? nullptr : band.data(), c.bits, c.order, c.posY,
                                    c.lines, c.stride),
              c.expected);
    EXPECT_EQ(used, 0);
    // With a forced id the call never named the loaded state, so nothing is claimed about that
    // state here.
    if (c.forceId == 0) {
        EXPECT_EQ(jpgStateOfId(id), nullptr);
    }
}

// GoogleTest accepts just letters, digits and underscores in parameter names, and they must be
// unique. "id 65" becomes "id_65", so two cases whose names differ only in punctuation would
// clash.
std::string BandCaseName(const ::testing::TestParamInfo<BandCase>& p) {
    std::string name;
    for (const char* s = p.param.name; *s != '\0'; ++s)
        name += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
    return name;
}
INSTANTIATE_TEST_SUITE_P(Bands, BandRules, ::testing::ValuesIn(kBandCases), BandCaseName);

// The buffer holds 16 bytes, far less than one 120-byte row, and is filled with a pattern, so a
// write by the zero-line call would show. Such a call doesn't count as an error and leaves the id
// usable.
TEST_F(IdLayer, ZeroLinesDecodeNothingAndKeepTheId) {
    const Bytes jpeg = Make(40, 50, 3);
    int32_t id = 0;
    ASSERT_EQ(Load(&id, jpeg), JPGMsg_Ok);
    std::vector<uint8_t> band(16, 0x5A);
    EXPECT_EQ(LMJPGJpegDecoderStrip(&id, band.data(), 24, 1, 0, 0, 120), JPGMsg_Ok);
    EXPECT_NE(id, 0);
    EXPECT_EQ(band, std::vector<uint8_t>(16, 0x5A));
}

// A null id pointer, null data and a zero size are each refused as bad parameters, not as sequence
// errors.
TEST_F(IdLayer, NullIdPointer) {
    uint8_t buffer[4];
    EXPECT_EQ(LMJPGJpegDecoderStrip(nullptr, buffer, 24, 1, 0, 16, 120), JPGMsg_BadParameter);
    const Bytes jpeg = Make(8, 8, 1, {"-grayscale"});
    EXPECT_EQ(Load(nullptr, jpeg), JPGMsg_BadParameter);
    int32_t id = 0;
    EXPECT_EQ(LMJPGWriteJFIF(&id, nullptr, 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
              JPGMsg_BadParameter);
    EXPECT_EQ(LMJPGWriteJFIF(&id, jpeg.data(), 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
              JPGMsg_BadParameter);
}

// The MCU count is the rounded-up columns times rows: 37 x 29 with 16 x 16 MCUs gives 3 * 2 = 6. A
// restart interval of 4 splits those into 2 strips. Without restarts there is one strip and its
// MCU count is given as 0.
struct HeaderCase {
    const char* name;
    int width, height, channels;
    std::vector<std::string> options;
    uint64_t bits, mcuCount, strips, stripMcus, mcuWidth, mcuHeight;
};

TEST_F(IdLayer, HeaderOutputs) {
    const HeaderCase cases[] = {
        {"2x2", 37, 29, 3, {}, 24, 6, 1, 0, 16, 16},
        {"2x2 restart 4", 37, 29, 3, {"-restart", "4B"}, 24, 6, 2, 4, 16, 16},
        {"2x1 restart row", 37, 29, 3, {"-sample", "2x1", "-restart", "1"}, 24, 12, 4, 3, 16, 8},
        {"1x2", 37, 29, 3, {"-sample", "1x2"}, 24, 10, 1, 0, 8, 16},
        {"gray", 29, 37, 1, {"-grayscale"}, 8, 20, 1, 0, 8, 8},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = Make(c.width, c.height, c.channels, c.options);
        uint64_t v[10] = {};
        ASSERT_EQ(LMJPGWriteJFIF(nullptr, jpeg.data(), jpeg.size(), 1, &v[0], &v[1], &v[2], &v[3], &v[4],
                                 &v[5], &v[6], &v[7], &v[8], &v[9]),
                  JPGMsg_Ok);
        const uint64_t want[10] = {c.bits,
                                   static_cast<uint64_t>(c.width),
                                   static_cast<uint64_t>(c.height),
                                   0,
                                   0,
                                   c.mcuCount,
                                   c.strips,
                                   c.stripMcus,
                                   c.mcuWidth,
                                   c.mcuHeight};
        // cjpeg writes a JFIF segment with density 1 x 1 and unit 0.
        for (int i = 0; i < 10; ++i) {
            // Outputs 3 and 4 are the x and y resolution; their zeros in `want` are placeholders.
            // They are still compared between the two header queries below.
            if (i == 3 || i == 4) continue;
            EXPECT_EQ(v[i], want[i]) << "output " << i;
        }
        int32_t id = 0;
        ASSERT_EQ(Load(&id, jpeg), JPGMsg_Ok);
        uint64_t w[10] = {};
        EXPECT_EQ(LMJPGGetJFIFInfo(&id, &w[0], &w[1], &w[2], &w[3], &w[4], &w[5], &w[6], &w[7], &w[8], &w[9]),
                  JPGMsg_Ok);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(w[i], v[i]) << "output " << i;
        // The first output, bits per pixel, can't be left out. Unlike a refused band, this refused
        // query must not release the id.
        EXPECT_EQ(LMJPGGetJFIFInfo(&id, nullptr, &w[1], &w[2], nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr),
                  JPGMsg_BadParameter);
        EXPECT_NE(id, 0) << "header queries keep the id";
        LMJPGResetJpeg(&id);
        // The required outputs are supplied this time, so the failure comes from the id having
        // been reset.
        EXPECT_EQ(LMJPGGetJFIFInfo(&id, &w[0], &w[1], &w[2], nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr),
                  JPGMsg_WrongSequence);
    }
}

// Bands of two streams decoded in turn give what each gives alone.
TEST_F(IdLayer, InterleavedStreamsStayApart) {
    const Bytes a = Make(50, 70, 3, {"-restart", "2B"});
    const Bytes b = Make(70, 50, 1, {"-grayscale"});
    const Image aloneA = DecodeOurs(a, 24, 1, 16);
    const Image aloneB = DecodeOurs(b, 8, 0, 16);
    int32_t idA = 0, idB = 0;
    ASSERT_EQ(Load(&idA, a), JPGMsg_Ok);
    ASSERT_EQ(Load(&idB, b), JPGMsg_Ok);
    std::vector<uint8_t> outA(aloneA.pixels.size()), outB(aloneB.pixels.size());
    // Both streams share `y`, and the loop ends when both ids have been zeroed: after five bands
    // for the 70 rows of A and four for the 50 rows of B. From then on B is skipped while A
    // finishes, so releasing one id must not disturb the other.
    for (int y = 0; idA != 0 || idB != 0; y += 16) {
        if (idA != 0) {
            ASSERT_EQ(LMJPGJpegDecoderStrip(&idA, &outA[static_cast<size_t>(y) * 150], 24, 1, y, 16, 150),
                      JPGMsg_Ok);
        }
        if (idB != 0) {
            ASSERT_EQ(LMJPGJpegDecoderStrip(&idB, &outB[static_cast<size_t>(y) * 70], 8, 0, y, 16, 70),
                      JPGMsg_Ok);
        }
    }
    EXPECT_EQ(outA, aloneA.pixels);
    EXPECT_EQ(outB, aloneB.pixels);
}

// Results 1 and 0 both translate to plain success. Damaged data also gives code 0, so a caller
// learns of it from the status alone. The unlisted -77 checks the fallback, which matches the
// translation of Busy.
TEST(ResultTranslation, EveryCodecResult) {
    struct Row {
        int result;
        long code, status;
    } rows[] = {
        {1, 0, 0},
        {0, 0, 0},
        {JPGMsg_BadParameter, ERR_BADVALUE, SS_ILLEGALDATA},
        {JPGMsg_ModuleFail, ERR_MODULEFAIL, SS_UNKNOWN},
        {JPGMsg_NotSupported, ERR_NOTSUPPORT, SS_ILLEGALDATA},
        {JPGMsg_WrongSequence, ERR_ILLEGALDATA, SS_UNKNOWN},
        {JPGMsg_Busy, ERR_UNKNOWN, SS_ILLEGALDATA},
        {JPGMsg_LowMemory, ERR_LOWMEMORY, SS_LOWMEMORY},
        {JPGMsg_NullPointer, ERR_BADVALUE, SS_BADARGUMENT},
        {JPGMsg_DamagedData, 0, SS_ILLEGALDATA},
        {JPGMsg_DamagedHeader, ERR_ILLEGALDATA, SS_ILLEGALDATA},
        {-77, ERR_UNKNOWN, SS_ILLEGALDATA},
    };
    for (const Row& r : rows) {
        // A value that no row expects, so a status left unwritten fails the check even in the
        // success rows.
        long status = 12345;
        EXPECT_EQ(jpgGetLMMessage(r.result, &status), r.code) << r.result;
        EXPECT_EQ(status, r.status) << r.result;
    }
    // A null status pointer is an error even when the result to translate is a success.
    EXPECT_EQ(jpgGetLMMessage(1, nullptr), ERR_BADVALUE);
}

}  // namespace
