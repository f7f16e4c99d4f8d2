/*
 * Exercises the frame that entry points share: argument checks, output buffer, size write-back,
 * log lines and page dumps. A small entry point that inverts gray pixels runs these steps in their
 * usual order, and several tests call it and then look at the result, the status, the log or the
 * dump files. The other tests call single helpers with tables of values. Log and dump tests set
 * the debug word and a temporary folder before the call, because both outputs depend on them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CaseName.h"
#include "DebugWord.h"
#include "TempDir.h"
#include "TestRegex.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "entries/InterfaceFrame.h"

namespace {

// Packed members are copied before a check binds a reference to them.
template <typename T>
T Value(T v) {
    return v;
}

// An entry point made of the frame: inverts an 8-bit gray image.
long InvertGray(void* pSrc, void** pDes, NIDATA* pNi, void*, long* plStatus) {
    EntryFrame frame(__LINE__, "InvertGray");
    frame.LogIn();
    frame.LogPointers(pSrc, pDes, pNi);
    // The order matters: the block is checked first because the mode and depth checks dereference
    // it. The chain stops at the first failure, so the result and status are those of that check.
    if (frame.CheckBlock(pNi) && frame.CheckBuffers(pSrc, pDes) &&
        frame.CheckScanMode(*pNi, (pNi->InImage.ScanMode & LM_MODE_MASK) == LM_MODE_GRAY) &&
        frame.CheckDepth(*pNi, pNi->InImage.BitsPerPixel == 8, EntryFrame::DepthFailure::NotSupported)) {
        frame.LogMembers(*pNi, true);
        const NIINIMAGE& in = pNi->InImage;
        DumpInput(pSrc, *pNi, PageDumpName("LMT_", in.CurPages, "_pSrc.tif").c_str());
        // The size is multiplied in 64 bits, since a page of 65536 by 65536 would wrap to 0 in 32.
        // A buffer the caller passed in `*pDes` is used as it is; otherwise one is allocated.
        auto* out = static_cast<unsigned char*>(ProvideOutput(pDes, uint64_t{in.Pixel} * in.Line));
        if (out == nullptr) {
            frame.SetResult(ERR_LOWMEMORY, SS_LOWMEMORY);
        } else {
            // Input rows are `BytesPerLine` apart, but output rows are packed to the width, so the
            // two indexes use different strides.
            for (uint32_t r = 0; r < in.Line; ++r)
                for (uint32_t c = 0; c < in.Pixel; ++c)
                    out[r * in.Pixel + c] = static_cast<unsigned char>(
                        255 - static_cast<unsigned char*>(pSrc)[r * in.BytesPerLine + c]);
            WriteBackSize(*pNi, in.Pixel, in.Line, in.BitsPerPixel);
            DefaultOutMode(*pNi);
            DumpOutput(out, *pNi, LM_MODE_GRAY, PageDumpName("LMT_", in.CurPages, "_pDes.tif").c_str());
        }
    }
    // Refusals end here too, so each path logs its exit line and hands the status to the caller.
    return frame.Finish(plStatus, pNi, pDes);
}

// Members not set here stay zero, among them the region origin and the output mode, which the
// entry point then fills from the input mode.
NIDATA GrayBlock(uint32_t width, uint32_t height, uint32_t stride) {
    NIDATA ni{};
    ni.InImage.ScanMode = LM_MODE_GRAY;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.SamplePerPixel = 1;
    ni.InImage.Pixel = width;
    ni.InImage.Line = height;
    ni.InImage.BytesPerLine = stride;
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.InImage.CurPages = 1;
    return ni;
}

// A false `block`, `source` or `destination` passes null for that pointer. `logged` is a regular
// expression for the text after the entry's name, so its brackets are escaped.
struct RefusalCase {
    const char* name;
    bool block, source, destination;
    uint8_t mode, bits;
    long result, status;
    const char* logged;
};

class FrameRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(FrameRefusal, PairAndLogLine) {
    const RefusalCase& c = GetParam();
    TempDir dir;
    ScopedDebugWord word(kDebugTimeStamped | 3, dir.path().c_str());
    unsigned char pixels[16] = {};
    void* out = nullptr;
    NIDATA ni = GrayBlock(4, 4, 4);
    ni.InImage.ScanMode = c.mode;
    ni.InImage.BitsPerPixel = c.bits;
    // Preset to a value that would show if a refusal returned without writing the status.
    long status = 77;
    EXPECT_EQ(InvertGray(c.source ? pixels : nullptr, c.destination ? &out : nullptr, c.block ? &ni : nullptr,
                         nullptr, &status),
              c.result);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, nullptr);
    const std::string log = ReadFile(dir.file("DebugLog.Log"));
    // The error line is matched by pattern because line numbers and addresses vary between runs.
    EXPECT_TRUE(orlix_test::RegexSearch(log, std::string("\\[Interface:\\d+\\] InvertGray ") + c.logged))
        << log;
    // The exit line must repeat the very pair the caller received.
    EXPECT_NE(log.find("] InvertGray Out: Msg=" + std::to_string(c.result) +
                       ", Status=" + std::to_string(c.status) + "\n"),
              std::string::npos)
        << log;
}

// Each case breaks a single condition and keeps the others valid, so the expected pair can come
// from one check only.
INSTANTIATE_TEST_SUITE_P(
    Checks, FrameRefusal,
    ::testing::Values(RefusalCase{"NoBlock", false, true, true, 2, 8, ERR_BADVALUE, SS_BADARGUMENT,
                                  "Error!!Bad value: pNi=\\(nil\\)\n"},
                      RefusalCase{"NoSource", true, false, true, 2, 8, ERR_ILLEGALINPUTBUFFER,
                                  SS_ILLEGALINPUTBUFFER,
                                  "Error!!Illegal input buffer: pSrc=\\(nil\\), pDes=0x[0-9a-f]+\n"},
                      RefusalCase{"NoDestination", true, true, false, 2, 8, ERR_ILLEGALINPUTBUFFER,
                                  SS_ILLEGALINPUTBUFFER,
                                  "Error!!Illegal input buffer: pSrc=0x[0-9a-f]+, pDes=\\(nil\\)\n"},
                      RefusalCase{"Colour", true, true, true, 4, 8, ERR_BADVALUE, SS_BADMODE,
                                  "Error!!Bad value: pNi->InImage.ScanMode=4\n"},
                      RefusalCase{"Depth", true, true, true, 2, 16, ERR_NOTSUPPORT, SS_NOTSUPPORT,
                                  "Error!!Not supported: pNi->InImage.BitsPerPixel=16\n"}),
    CaseName());

// The caller of the depth check chooses how a failure is reported. Here it is a bad value with its
// own status, while the inverting entry asks for "not supported". A passing check leaves the
// result at 0.
TEST(Frame, DepthAsBadValue) {
    EntryFrame frame(1, "x");
    NIDATA ni{};
    ni.InImage.BitsPerPixel = 2;
    EXPECT_TRUE(frame.CheckDepth(ni, true, EntryFrame::DepthFailure::BadValue));
    EXPECT_EQ(frame.result(), 0);
    EXPECT_FALSE(frame.CheckDepth(ni, false, EntryFrame::DepthFailure::BadValue));
    EXPECT_EQ(frame.result(), ERR_BADVALUE);
    EXPECT_EQ(frame.status(), SS_BITSUNSUPPORTED);
}

TEST(Frame, AllocatedOutputIsReleasableAndCanBePassedBack) {
    // The memory count is shared, so it is reset before and after, keeping blocks of other tests
    // out of the sums.
    MemoryUsage_Reset();
    // Accounting stays on from the allocation to the release; otherwise the count could not go up
    // and come back to 0.
    ScopedDebugWord word(kDebugMemoryAccounting);
    std::vector<unsigned char> pixels(6 * 3, 10);
    // Row 1, column 2 lies at 6 + 2 in the input with its stride of 6, and at 5 + 2 in the packed
    // output, where 255 - 200 = 55 is expected.
    pixels[6 + 2] = 200;
    NIDATA ni = GrayBlock(5, 3, 6);
    void* out = nullptr;
    long status = 1;
    ASSERT_EQ(InvertGray(pixels.data(), &out, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(out)[5 + 2], 55);
    EXPECT_EQ(Value(ni.OutImage.ImageWidth), 5u);
    EXPECT_EQ(Value(ni.OutImage.ImageHeight), 3u);
    EXPECT_EQ(Value(ni.OutImage.OutMode), LM_MODE_GRAY);
    // The request was 5 * 3 = 15 bytes; the count carries 24 more for the block.
    EXPECT_EQ(MemoryUsage_Current(), 15u + 24u);

    // The second call gets the first call's buffer and must write into it. The same pointer, and a
    // count of 0 after one release, show that no second block was made.
    void* first = out;
    ni.OutImage.OutMode = LM_MODE_BW;  // an explicit output mode stays
    ASSERT_EQ(InvertGray(pixels.data(), &out, &ni, nullptr, &status), 0);
    EXPECT_EQ(out, first);
    EXPECT_EQ(Value(ni.OutImage.OutMode), LM_MODE_BW);
    EXPECT_EQ(FreeMemory(out), 0);
    EXPECT_EQ(MemoryUsage_Current(), 0u);
    MemoryUsage_Reset();
}

TEST(Frame, SuccessLinesInOrder) {
    TempDir dir;
    ScopedDebugWord word(3, dir.path().c_str());
    unsigned char pixels[4] = {1, 2, 3, 4};
    NIDATA ni = GrayBlock(2, 2, 2);
    void* out = nullptr;
    long status = 0;
    ASSERT_EQ(InvertGray(pixels, &out, &ni, nullptr, &status), 0);
    const std::string log = ReadFile(dir.file("DebugLog.Log"));
    // Entry and exit lines carry the time stamp of their level.
    const std::string head = " *\\d+ => \\[Interface:\\d+\\] InvertGray ";
    // The lines are joined into one pattern that must reach the end of the log, so a missing,
    // extra or swapped line among them fails the test.
    std::string pattern;
    for (const char* line :
         {"In", "In: pSrc=0x[0-9a-f]+, pDes=0x[0-9a-f]+, pNi=0x[0-9a-f]+",
          "In: pNi->InImage.ScanType=0, pNi->InImage.ScanMode=2", "In: pNi->InImage.CurPages=1",
          "In: pNi->OutImage.OutMode=0", "Out: OutImage.ImageWidth=2, OutImage.ImageHeight=2",
          "Out: \\*pDes=0x[0-9a-f]+", "Out: Msg=0, Status=0"}) {
        pattern += head + line + "\n";
    }
    EXPECT_TRUE(orlix_test::RegexSearch(log, pattern + "$")) << log;
    FreeMemory(out);
}

// The same page is run with dumps off and on, and the pixels of the two runs are compared at the
// end.
TEST(Frame, DumpsCarryThePageNumberAndNeverChangeResults) {
    unsigned char pixels[12] = {0, 50, 100, 150, 200, 250, 1, 2, 3, 4, 5, 6};
    struct Run {
        uint32_t word;
        bool dumps;
    };
    std::vector<unsigned char> outputs[2];
    int i = 0;
    for (const Run& run : {Run{0, false}, Run{kDebugImageDump | 1, true}}) {
        TempDir dir;
        ScopedDebugWord word(run.word, dir.path().c_str());
        NIDATA ni = GrayBlock(3, 2, 6);
        // The page number has five digits, but the file name keeps the last four: 12345 becomes
        // 2345.
        ni.InImage.CurPages = 12345;
        void* out = nullptr;
        long status = 9;
        ASSERT_EQ(InvertGray(pixels, &out, &ni, nullptr, &status), 0);
        EXPECT_EQ(status, 0);
        // The pixels are copied out here because the buffer is released at the end of each run.
        outputs[i++].assign(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + 6);
        EXPECT_EQ(std::filesystem::exists(dir.file("LMT_2345_pSrc.tif")), run.dumps);
        EXPECT_EQ(std::filesystem::exists(dir.file("LMT_2345_pDes.tif")), run.dumps);
        if (!run.dumps) {
            EXPECT_TRUE(dir.empty());
        } else {
            // The input stride is 6 but the width is 3, so the dump holds 2 rows of 3 bytes,
            // without the padding.
            EXPECT_EQ(std::filesystem::file_size(dir.file("LMT_2345_pSrc.tif")),
                      168u + 6u);  // rows of the width
            EXPECT_EQ(std::filesystem::file_size(dir.file("LMT_2345_pDes.tif")), 168u + 6u);
        }
        FreeMemory(out);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

// The number is taken modulo 10000 and padded to four digits: 7 gives 0007 and 65535 gives 5535.
// Pages 10000 apart therefore share a name, as 10000 giving 0000 shows.
TEST(Frame, PageDumpNames) {
    EXPECT_EQ(PageDumpName("LMF_", 7, "_pSrc.tif"), "LMF_0007_pSrc.tif");
    EXPECT_EQ(PageDumpName("LMM2S_", 10000, ".tif"), "LMM2S_0000.tif");
    EXPECT_EQ(PageDumpName("LMPCR_", 65535, "_pDes.tif"), "LMPCR_5535_pDes.tif");
}

// The deep flag wins over the mode and gives 1 even for modes 0 and 3. Without it, modes outside
// 4, 8 and 16 give 0. The 0x80 flag is not stripped here, so 0x84 is not treated as 4.
TEST(Frame, ChannelSequenceOfEachMode) {
    const struct {
        uint8_t mode;
        bool deep;
        long code;
    } cases[] = {{1, false, 0}, {2, false, 0}, {4, false, 1}, {8, false, 2},    {16, false, 5},
                 {4, true, 1},  {0, true, 1},  {3, true, 1},  {0x84, false, 0}, {32, false, 0}};
    for (const auto& c : cases) EXPECT_EQ(ChannelSequence(c.mode, c.deep), c.code) << int(c.mode) << c.deep;
}

TEST(Frame, RegionStrideAndStart) {
    // The stride is the larger of the stated one and the packed row, and the offset is y strides
    // plus x pixels in bytes. For 24-bit pixels at (2, 1) with a stride of 40 that is 40 + 2 * 3 =
    // 46.
    const struct {
        uint32_t pixel, bytesPerLine;
        uint8_t bits;
        uint16_t x, y;
        uint64_t stride, offset;
    } cases[] = {
        {10, 0, 24, 0, 0, 30, 0},     // no stated stride: the packed row
        {10, 40, 24, 2, 1, 40, 46},   // stated stride is larger
        {10, 20, 24, 0, 2, 30, 60},   // stated stride too short: the packed row wins
        {13, 4, 1, 9, 3, 4, 12 + 2},  // 1-bit origin rounds up to whole bytes
        {4000000000u, 0, 32, 0, 1, 16000000000ull, 16000000000ull},  // no 32-bit cut
    };
    const unsigned char* base = nullptr;
    for (const auto& c : cases) {
        NIINIMAGE in{};
        in.Pixel = c.pixel;
        in.BytesPerLine = c.bytesPerLine;
        in.BitsPerPixel = c.bits;
        in.x = c.x;
        in.y = c.y;
        EXPECT_EQ(RegionStride(in), c.stride) << c.pixel;
        std::vector<unsigned char> probe(1);
        base = probe.data();
        EXPECT_EQ(static_cast<uint64_t>(RegionStart(base, in) - base), c.offset) << c.pixel;
    }
}

// Thirteen one-bit pixels take (13 + 7) / 8 = 2 bytes. The same block is reused for the 8-bit
// call, so the 2 seen afterwards is the value left by the first one.
TEST(Frame, WriteBackOfOneBitRowLength) {
    NIDATA ni{};
    EXPECT_TRUE(WriteBackSize(ni, 13, 7, 1));
    EXPECT_EQ(Value(ni.OutImage.BW.BytesPerLine), 2);
    EXPECT_EQ(Value(ni.OutImage.ImageWidth), 13u);
    EXPECT_EQ(Value(ni.OutImage.ImageHeight), 7u);
    EXPECT_TRUE(WriteBackSize(ni, 100, 1, 8));
    EXPECT_EQ(Value(ni.OutImage.BW.BytesPerLine), 2);  // only 1-bit outputs report it
    EXPECT_FALSE(WriteBackSize(ni, 600000, 1, 1));     // 75000 bytes do not fit the 16-bit member
}

// 0x84 is mode 4 with the 0x80 flag set; the output mode takes only the 4. A mode that is already
// set is kept, as the pass-back test above shows.
TEST(Frame, OutModeZeroTakesTheInputModeWithoutItsFlag) {
    NIDATA ni{};
    ni.InImage.ScanMode = 0x84;
    DefaultOutMode(ni);
    EXPECT_EQ(Value(ni.OutImage.OutMode), 4);
}

}  // namespace
