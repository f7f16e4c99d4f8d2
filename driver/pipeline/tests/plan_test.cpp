/*
 * Follows a scan job's set-up from its input to its pipes and buffers. ComputePipelinePlanSizes
 * turns a PipelinePlanInput into a plan number and sizes, and those sizes then feed
 * CreatePipelinePipes and AllocatePipelineBuffers, so a failure in the size tests usually explains
 * later ones. Tables of cases cover limits, rounding, plan layouts and refused allocations. The
 * pipes and buffers made here are released by DeletePipelinePipes and FreePipelineBuffers.
 * Refusing and the log test work through global variables, which have to be set before the call
 * under test.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "A4Plan.h"
#include "TempDir.h"
#include "log/dbg.h"
#include "pipeline/PipelinePlan.h"
#include "pipes/CExtPipe.h"
#include "stages/CImageProcess.h"

namespace {

// Signed 64-bit, so products such as 64 * MiB can be compared with the signed thresholds without
// overflow.
constexpr int64_t MiB = 1024 * 1024;

// Builds a page description whose lines have no padding: 24 bits and 2480 pixels give 24 * 2480 /
// 8 = 7440 bytes per line. The division rounds down, so bits * pixels should be a multiple of 8.
// Fields not set here stay zero.
PipelineScanParameter Page(uint32_t bits, uint32_t pixels, uint32_t lines) {
    PipelineScanParameter p{};
    p.BitsPerPixel = bits;
    p.PixelNum = pixels;
    p.LineNum = lines;
    p.BytesPerLine = bits * pixels / 8;
    p.XRes = p.YRes = 300;
    p.ScanMethod = 1;
    return p;
}

// The A4 page without a stage chain: plan 0.
PipelinePlanInput A4() {
    PipelinePlanInput in = A4PlanInput();
    in.blFrontChain = false;
    return in;
}

// Runs the size computation for an input that must succeed. It uses EXPECT because ASSERT cannot
// be used in a function that returns a value, so after a failure the caller goes on with whatever
// is in s.
PipelinePlanSizes Sizes(const PipelinePlanInput& in) {
    PipelinePlanSizes s{};
    // Starts at 1 so that the check for 0 proves the call wrote the status.
    int32_t status = 1;
    EXPECT_EQ(ComputePipelinePlanSizes(in, &s, &status), 1);
    EXPECT_EQ(status, 0);
    return s;
}

// Works the sizes out for one page of 7440 * 3508 = 26099520 bytes. The rear page is one and a
// half times that. The IO size is the largest whole number of lines within 0x40000 (262144) bytes:
// 35 * 7440 = 260400, as 36 lines would need 267840.
TEST(PipelinePlan, SizesOfABatchScanPage) {
    const PipelinePlanSizes s = Sizes(A4());
    EXPECT_EQ(s.dwPlanNumber, 0u);
    EXPECT_EQ(s.dwPipeMemoryUsageDivider, 2u);
    EXPECT_EQ(s.i64PipeDiskModeHardLimit, 0x8000000u);
    // 127 MiB, which is 1 MiB below the hard limit of 128 MiB.
    EXPECT_EQ(s.i64BatchScanDisableThreshold, 0x7F00000);
    EXPECT_EQ(s.i64FullImageSize, 26099520);
    EXPECT_EQ(s.APPageSize, 26099520);
    EXPECT_EQ(s.RearPageSize, 39149280);
    EXPECT_EQ(s.dwMinTransferSize, 7440u);
    EXPECT_EQ(s.dwDefaultIOSize, 35u * 7440);
    EXPECT_EQ(s.dwScanBufferSize, 0x40000u);
    // 99 is the page size divided by 0x40000, rounded down; 12 more are added before multiplying
    // by 28.
    EXPECT_EQ(s.BMIN, 26099520 + (99 + 12) * 28 + 254);
    // Four pages come to 104411528 bytes, below the threshold of 133169152, so the threshold does
    // not cut BMAX here.
    EXPECT_EQ(s.BMAX, 4 * s.BMIN);
    EXPECT_EQ(s.SMIN, 12 * (0x40000 + 28));
    EXPECT_EQ(s.SMAX, 20 * (0x40000 + 28));
    EXPECT_EQ(s.APBufferSize, 26099520);
    EXPECT_FALSE(s.blAPReadSizeReduced);
}

// With a cache limit below four pages, the first pipe holds the larger of one page and the limit.
TEST(PipelinePlan, CacheLimitBoundsTheBigPipe) {
    // Names which of three values decides BMAX: the threshold, BMIN, or four times BMIN. Together
    // they amount to the threshold clamped between BMIN and 4 * BMIN.
    enum Bound { kThreshold, kOnePage, kFourPages };
    struct Case {
        uint32_t cacheSize;
        bool duplex;
        uint64_t hardLimit;
        int64_t threshold;
        Bound bmax;
    } cases[] = {
        {64 * MiB, false, 64 * MiB, 63 * MiB, kThreshold},
        {64 * MiB, true, 32 * MiB, 31 * MiB, kThreshold},       // halved for two sides
        {20 * MiB, false, 20 * MiB, 19 * MiB, kOnePage},        // below one page
        {0x80000, false, 0x80000, 0x80000, kOnePage},           // at most 1 MiB: the threshold is the limit
        {0x20000001, false, 0x8000000, 0x7F00000, kFourPages},  // out of range: the defaults
    };
    // With BMIN at 26102882 bytes, a threshold of 63 MiB lies between one and four pages and
    // becomes BMAX. A threshold of 19 MiB (19922944) is below one page, so BMAX rises to BMIN.
    // 0x20000001 is one byte above 512 MiB, so the limit falls back to 128 MiB and four pages fit
    // again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cacheSize);
        PipelinePlanInput in = A4();
        in.CacheSize = c.cacheSize;
        in.blDuplex = c.duplex;
        const PipelinePlanSizes s = Sizes(in);
        EXPECT_EQ(s.i64PipeDiskModeHardLimit, c.hardLimit);
        EXPECT_EQ(s.i64BatchScanDisableThreshold, c.threshold);
        // Two sides double the divider, in step with the halved hard limit.
        EXPECT_EQ(s.dwPipeMemoryUsageDivider, c.duplex ? 4u : 2u);
        EXPECT_EQ(s.BMAX, c.bmax == kThreshold ? c.threshold : c.bmax == kOnePage ? s.BMIN : 4 * s.BMIN);
    }
    PipelinePlanInput paged = A4();
    paged.Device.CtrlMode = 1;
    const PipelinePlanSizes s = Sizes(paged);
    // With CtrlMode 1 the first pipe is bounded by the rear page size instead of four pages; here
    // 39149280 is larger than BMIN and wins.
    EXPECT_EQ(s.BMAX, std::max(s.BMIN, s.RearPageSize));
}

// At 8 bits a pixel is a byte, so 5120 * 10240 is exactly 0x3200000 (52428800) and gets reduced,
// while 391 * 134089 = 52428799 does not. The reduced size is cut to whole lines: 52428800 / 5000
// gives 10485 lines, or 52425000 bytes.
TEST(PipelinePlan, CallerPagesOfFiftyMegabytesGetAReducedBuffer) {
    struct Case {
        uint32_t pixels, lines;
        bool reduced;
        uint32_t readSize;
    } cases[] = {
        {5120, 10240, true, 0x3200000},  // exactly 50 MiB
        {391, 134089, false, 0},         // one byte less
        {5000, 20000, true, 0x3200000 / 5000 * 5000},
    };
    for (const Case& c : cases) {
        PipelinePlanInput in = A4();
        in.Device = in.Caller = Page(8, c.pixels, c.lines);
        const PipelinePlanSizes s = Sizes(in);
        EXPECT_EQ(s.blAPReadSizeReduced, c.reduced) << c.pixels;
        EXPECT_EQ(s.dwAPReadSize, c.readSize) << c.pixels;
        // Without a reduction dwAPReadSize stays 0 and the buffer holds the whole page.
        EXPECT_EQ(s.APBufferSize, c.reduced ? c.readSize : s.APPageSize) << c.pixels;
    }
    PipelinePlanInput given = A4();
    // A read size given by the caller is used as it is: 65536 is not a multiple of the 7440-byte
    // line and is still kept.
    given.dwAPReadSize = 65536;
    EXPECT_EQ(Sizes(given).APBufferSize, 65536);
}

// In the first four rows the IO size is the largest multiple of the minimum transfer within
// 0x40000: 8 * 29760 = 238080 fits and 9 would not. Interleaved data counts the interlace twice, 2
// * 74400 = 148800. In duplex mode 3 without feature 48, 18600000 is the smallest common multiple
// of 7440 and 200000, and the scan buffer grows to match; with feature 48 the IO size is just 2 *
// 100000.
TEST(PipelinePlan, TransferAndIOSizes) {
    struct Case {
        const char* name;
        uint32_t format, lineBoundary, scanMethod, duplexMode, interlace;
        bool deMux, feature48;
        uint32_t minTransfer, io, t;
    } cases[] = {
        {"raw", 0, 1, 1, 0, 0, false, false, 7440, 260400, 0x40000},
        {"raw, 4-line boundary", 0, 4, 1, 0, 0, false, false, 29760, 8 * 29760, 0x40000},
        {"YCC", 1, 3, 1, 0, 0, false, false, 7440 * 6, 5 * 44640, 0x40000},
        {"device JPEG", 3, 1, 1, 0, 0, false, false, 512, 0x40000, 0x40000},
        {"duplex mode 3, feature 48", 0, 1, 4, 3, 100000, true, true, 7440, 200000, 0x40000},
        {"duplex mode 3", 0, 1, 4, 3, 100000, true, false, 7440, 18600000, 18600000},
        {"interleaved", 0, 1, 4, 1, 7440 * 10, true, false, 148800, 148800, 0x40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PipelinePlanInput in = A4();
        // The format sits in the top byte of ScanMode; the shift binds tighter than the OR, so the
        // low bits stay 4.
        in.Device.ScanMode = c.format << 24 | 4;
        in.Device.ScanMethod = static_cast<uint8_t>(c.scanMethod);
        in.dwLineBoundary = c.lineBoundary;
        in.dwDuplexMode = c.duplexMode;
        in.dwDeDuplexInterlaceSize = c.interlace;
        in.blDeMuxDuplex = c.deMux;
        // The rows that split interleaved data are also the two-sided ones, so one column drives
        // both flags and the front chain.
        in.blDuplex = c.deMux;
        in.blFeature48 = c.feature48;
        in.blFrontChain = c.deMux;  // plan 7: duplex splitter and image processing
        const PipelinePlanSizes s = Sizes(in);
        EXPECT_EQ(s.dwMinTransferSize, c.minTransfer);
        EXPECT_EQ(s.dwDefaultIOSize, c.io);
        EXPECT_EQ(s.dwScanBufferSize, c.t);
    }
}

// Plan numbers are sums of flag values, and IR/UV (16) with duplex (4) gives 20, which has no
// layout. Refused input returns 0 with a negative status: -2005 for the plan and for a zero line
// boundary, -2006 for a page that is too large.
TEST(PipelinePlan, RefusesPlansWithoutARowAndPagesBeyondTheLimit) {
    PipelinePlanInput in = A4();
    in.blIRUV = true;
    in.blDuplex = true;  // 20: no such plan
    PipelinePlanSizes s{};
    int32_t status = 0;
    EXPECT_EQ(ComputePipelinePlanSizes(in, &s, &status), 0);
    EXPECT_EQ(status, -2005);

    PipelinePlanInput huge = A4();
    // 24 * 65535 / 8 = 196605 bytes per line, times a million lines.
    huge.Caller = Page(24, 65535, 1000000);  // 196.6 GB
    EXPECT_EQ(ComputePipelinePlanSizes(huge, &s, &status), 0);
    EXPECT_EQ(status, -2006);
    // Only the Caller page was made huge; the Device page is still A4, so the same input now
    // passes.
    huge.blContinuousScan = true;  // the page size then comes from the device
    EXPECT_EQ(ComputePipelinePlanSizes(huge, &s, &status), 1);

    PipelinePlanInput zero = A4();
    zero.dwLineBoundary = 0;
    EXPECT_EQ(ComputePipelinePlanSizes(zero, &s, &status), 0);
    EXPECT_EQ(status, -2005);
}

// The minimum and maximum size a pipe is created with, resolved against the computed sizes in
// PipesAndLinksOfEveryPlan: BIG is BMIN to BMAX, SMALL is SMIN to SMAX, REAR is RearPageSize for
// both, and SMALLBIG is SMIN to BMAX.
enum Kind { BIG, SMALL, REAR, SMALLBIG };

struct PlanCase {
    const char* name;
    // Holds only the switches that select the plan; the tests add page and transfer sizes
    // afterwards.
    PipelinePlanInput flags;
    uint32_t plan;
    // Per pipe in creation order: its size kind and the slots it serves.
    std::vector<std::pair<Kind, std::vector<PipelineSlot>>> pipes;
};

// Takes pointers to the bool members to switch on, so a table row lists just the flags that differ
// from an all-false input.
PipelinePlanInput Flags(std::initializer_list<bool PipelinePlanInput::*> set) {
    PipelinePlanInput in{};
    for (auto flag : set) in.*flag = true;
    return in;
}

using P = PipelinePlanInput;

// Expected layouts. The plan number adds up the flags: front chain 1, demux 2, duplex 4, two-side
// transfer 8, IR/UV 16, JPEG decode 32, recompress 64, decode only 128; so duplex, demux and front
// chain give 7. A pipe with two slots joins two stages, one writing and the next reading. Rows 192
// and 196 have the same pipes as 128 and 132, because decode only leaves no encoding stage for the
// recompress flag to add.
std::vector<PlanCase> PlanCases() {
    return {
        {"simplex raw", Flags({}), 0, {{BIG, {kIOPipe, kReadPipe}}}},
        {"simplex processed",
         Flags({&P::blFrontChain}),
         1,
         {{BIG, {kIOPipe, kImageInputPipe}}, {SMALL, {kImageOutputPipe, kReadPipe}}}},
        {"duplex raw",
         Flags({&P::blDuplex}),
         4,
         {{BIG, {kIOPipe, kReadPipe}}, {REAR, {kIOPipeRear, kReadPipeRear}}}},
        {"duplex processed",
         Flags({&P::blDuplex, &P::blFrontChain}),
         5,
         {{BIG, {kIOPipe, kImageInputPipe}},
          {BIG, {kIOPipeRear, kImageInputPipeRear}},
          {SMALL, {kImageOutputPipe, kReadPipe}},
          {REAR, {kImageOutputPipeRear, kReadPipeRear}}}},
        {"interleaved",
         Flags({&P::blDuplex, &P::blDeMuxDuplex}),
         6,
         {{BIG, {kIOPipe}},
          {SMALL, {kDeDuplexOutputPipe, kReadPipe}},
          {REAR, {kDeDuplexOutputPipeRear, kReadPipeRear}}}},
        {"interleaved processed",
         Flags({&P::blDuplex, &P::blDeMuxDuplex, &P::blFrontChain}),
         7,
         {{BIG, {kIOPipe}},
          {SMALL, {kDeDuplexOutputPipe, kImageInputPipe}},
          {SMALL, {kDeDuplexOutputPipeRear, kImageInputPipeRear}},
          {SMALL, {kImageOutputPipe, kReadPipe}},
          {REAR, {kImageOutputPipeRear, kReadPipeRear}}}},
        {"two-sided",
         Flags({&P::blDuplex, &P::blTransferDuplexTwoSide}),
         12,
         {{BIG, {kIOPipe, kReadPipe}}, {BIG, {kIOPipeRear, kReadPipeRear}}}},
        {"two-sided processed",
         Flags({&P::blDuplex, &P::blTransferDuplexTwoSide, &P::blFrontChain}),
         13,
         {{BIG, {kIOPipe, kImageInputPipe}},
          {BIG, {kIOPipeRear, kImageInputPipeRear}},
          {SMALL, {kImageOutputPipe, kReadPipe}},
          {SMALL, {kImageOutputPipeRear, kReadPipeRear}}}},
        {"two-sided interleaved",
         Flags({&P::blDuplex, &P::blTransferDuplexTwoSide, &P::blDeMuxDuplex}),
         14,
         {{BIG, {kIOPipe}},
          {SMALL, {kDeDuplexOutputPipe, kReadPipe}},
          {SMALL, {kDeDuplexOutputPipeRear, kReadPipeRear}}}},
        {"two-sided interleaved processed",
         Flags({&P::blDuplex, &P::blTransferDuplexTwoSide, &P::blDeMuxDuplex, &P::blFrontChain}),
         15,
         {{BIG, {kIOPipe}},
          {SMALL, {kDeDuplexOutputPipe, kImageInputPipe}},
          {SMALL, {kDeDuplexOutputPipeRear, kImageInputPipeRear}},
          {SMALL, {kImageOutputPipe, kReadPipe}},
          {SMALLBIG, {kImageOutputPipeRear, kReadPipeRear}}}},
        {"IR/UV",
         Flags({&P::blIRUV}),
         16,
         {{BIG, {kIOPipe}},
          {BIG, {kDeIRUVOutputPipeIR}},
          {BIG, {kDeIRUVOutputPipeUV}},
          {SMALL, {kDeIRUVOutputPipe, kReadPipe}}}},
        {"IR/UV processed",
         Flags({&P::blIRUV, &P::blFrontChain}),
         17,
         {{BIG, {kIOPipe}},
          {BIG, {kDeIRUVOutputPipeIR}},
          {BIG, {kDeIRUVOutputPipeUV}},
          {SMALL, {kDeIRUVOutputPipe, kImageInputPipe}},
          {SMALL, {kImageOutputPipe, kReadPipe}}}},
        {"JPEG for processing",
         Flags({&P::blJpegDecode, &P::blFrontChain}),
         33,
         {{BIG, {kIOPipe}},
          {SMALL, {kJPEGDecodeOutputPipe, kImageInputPipe}},
          {SMALL, {kImageOutputPipe}},
          {SMALL, {kJPEGEncodeOutputPipe, kReadPipe}}}},
        {"JPEG for processing, two sides",
         Flags({&P::blJpegDecode, &P::blFrontChain, &P::blDuplex}),
         37,
         {{BIG, {kIOPipe}},
          {BIG, {kIOPipeRear}},
          {SMALL, {kJPEGDecodeOutputPipe, kImageInputPipe}},
          {SMALL, {kJPEGDecodeOutputPipeRear, kImageInputPipeRear}},
          {SMALL, {kImageOutputPipe}},
          {SMALL, {kImageOutputPipeRear}},
          {SMALL, {kJPEGEncodeOutputPipe, kReadPipe}},
          {SMALL, {kJPEGEncodeOutputPipeRear, kReadPipeRear}}}},
        {"JPEG recompressed",
         Flags({&P::blJpegRecompress}),
         64,
         {{BIG, {kIOPipe}}, {SMALL, {kJPEGDecodeOutputPipe}}, {SMALL, {kJPEGEncodeOutputPipe, kReadPipe}}}},
        {"JPEG recompressed, two sides",
         Flags({&P::blJpegRecompress, &P::blDuplex}),
         68,
         {{BIG, {kIOPipe}},
          {BIG, {kIOPipeRear}},
          {SMALL, {kJPEGDecodeOutputPipe}},
          {SMALL, {kJPEGDecodeOutputPipeRear}},
          {SMALL, {kJPEGEncodeOutputPipe, kReadPipe}},
          {SMALL, {kJPEGEncodeOutputPipeRear, kReadPipeRear}}}},
        {"JPEG decoded raw",
         Flags({&P::blJpegDecodeOnly}),
         128,
         {{BIG, {kIOPipe}}, {SMALL, {kJPEGDecodeOutputPipe, kReadPipe}}}},
        {"JPEG decoded raw, recompress set",
         Flags({&P::blJpegDecodeOnly, &P::blJpegRecompress}),
         192,
         {{BIG, {kIOPipe}}, {SMALL, {kJPEGDecodeOutputPipe, kReadPipe}}}},
        {"JPEG decoded raw, two sides",
         Flags({&P::blJpegDecodeOnly, &P::blDuplex}),
         132,
         {{BIG, {kIOPipe}},
          {BIG, {kIOPipeRear}},
          {SMALL, {kJPEGDecodeOutputPipe, kReadPipe}},
          {SMALL, {kJPEGDecodeOutputPipeRear, kReadPipeRear}}}},
        {"JPEG decoded raw, two sides, recompress set",
         Flags({&P::blJpegDecodeOnly, &P::blDuplex, &P::blJpegRecompress}),
         196,
         {{BIG, {kIOPipe}},
          {BIG, {kIOPipeRear}},
          {SMALL, {kJPEGDecodeOutputPipe, kReadPipe}},
          {SMALL, {kJPEGDecodeOutputPipeRear, kReadPipeRear}}}},
        {"JPEG decoded raw, processed",
         Flags({&P::blJpegDecodeOnly, &P::blJpegDecode, &P::blFrontChain}),
         161,
         {{BIG, {kIOPipe}},
          {SMALL, {kJPEGDecodeOutputPipe, kImageInputPipe}},
          {SMALL, {kImageOutputPipe, kReadPipe}}}},
        {"JPEG decoded raw, processed, two sides",
         Flags({&P::blJpegDecodeOnly, &P::blJpegDecode, &P::blFrontChain, &P::blDuplex}),
         165,
         {{BIG, {kIOPipe}},
          {BIG, {kIOPipeRear}},
          {SMALL, {kJPEGDecodeOutputPipe, kImageInputPipe}},
          {SMALL, {kJPEGDecodeOutputPipeRear, kImageInputPipeRear}},
          {SMALL, {kImageOutputPipe, kReadPipe}},
          {SMALL, {kImageOutputPipeRear, kReadPipeRear}}}},
    };
}

// Builds the pipes of each table row and compares them in creation order, then checks the slots
// from the other side, so that an extra pipe or a stray link fails as well as a missing one.
TEST(PipelinePlan, PipesAndLinksOfEveryPlan) {
    for (PlanCase& c : PlanCases()) {
        SCOPED_TRACE(c.name);
        PipelinePlanInput in = c.flags;
        // 600 bytes per line and 100 lines make a page of 60000 bytes.
        in.Device = in.Caller = Page(8, 600, 100);  // small pages: the pipes stay small
        in.dwTransferSize = 0x10000;
        in.dwLineBoundary = 1;
        in.dwJPEGSizeBoundary = 512;
        in.dwDeDuplexInterlaceSize = 600;
        const PipelinePlanSizes s = Sizes(in);
        // Stops here on a wrong number, since comparing pipes against another plan's row would
        // only produce misleading failures.
        ASSERT_EQ(s.dwPlanNumber, c.plan);
        PipelinePipes pipes{};
        int32_t status = 1;
        ASSERT_EQ(CreatePipelinePipes(s, 0, 0, &pipes, &status), 1);
        EXPECT_EQ(status, 0);
        const std::map<Kind, std::pair<int64_t, int64_t>> sizes = {{BIG, {s.BMIN, s.BMAX}},
                                                                   {SMALL, {s.SMIN, s.SMAX}},
                                                                   {REAR, {s.RearPageSize, s.RearPageSize}},
                                                                   {SMALLBIG, {s.SMIN, s.BMAX}}};
        // Marks the slots the row names, so the loop below can demand null in the rest.
        std::vector<bool> used(kPipelineSlotCount, false);
        for (size_t i = 0; i < c.pipes.size(); ++i) {
            SCOPED_TRACE(i);
            // An assertion, because the size and slot checks that follow make sense only for a
            // pipe that exists.
            ASSERT_NE(pipes.PipeCreated[i], nullptr);
            EXPECT_EQ(pipes.PipeMinimum[i], sizes.at(c.pipes[i].first).first);
            EXPECT_EQ(pipes.PipeMaximum[i], sizes.at(c.pipes[i].first).second);
            for (PipelineSlot slot : c.pipes[i].second) {
                // Slots hold the same pointer as PipeCreated, not a pipe of their own; that shared
                // pointer is what connects one stage's output to the next stage's input.
                EXPECT_EQ(pipes.Slot[slot], pipes.PipeCreated[i]) << slot;
                used[slot] = true;
            }
        }
        // The entry after the last pipe must be null, but a plan that fills the array has no such
        // entry, and reading it would run past the end.
        if (c.pipes.size() < kMaxPipesPerJob) {
            EXPECT_EQ(pipes.PipeCreated[c.pipes.size()], nullptr);
        }
        for (int slot = 0; slot < kPipelineSlotCount; ++slot) {
            if (!used[slot]) {
                EXPECT_EQ(pipes.Slot[slot], nullptr) << slot;
            }
        }
        // The reading thread always writes the IO pipe and the delivery always reads the read pipe.
        EXPECT_NE(pipes.Slot[kIOPipe], nullptr);
        EXPECT_NE(pipes.Slot[kReadPipe], nullptr);
        DeletePipelinePipes(&pipes);
        EXPECT_EQ(pipes.PipeCreated[0], nullptr);
    }
}

// In cache mode 1 CacheSize counts pages, not bytes: with 3, the IO pipe reports high usage once
// the third page is counted, even though no data has been written.
TEST(PipelinePlan, CacheModeOneLimitsTheIOPipeToCacheSizePages) {
    PipelinePlanInput in{};
    in.Device = in.Caller = Page(8, 600, 100);
    in.dwTransferSize = 0x10000;
    in.dwLineBoundary = 1;
    in.CacheMode = 1;
    in.CacheSize = 3;
    const PipelinePlanSizes s = Sizes(in);
    PipelinePipes pipes{};
    int32_t status = 1;
    ASSERT_EQ(CreatePipelinePipes(s, in.CacheMode, in.CacheSize, &pipes, &status), 1);
    CExtPipe* io = pipes.Slot[kIOPipe];
    // Two pages, one short of the limit, must not trigger it yet.
    for (int page = 0; page < 2; ++page) io->IncreasePageCount();
    EXPECT_FALSE(io->IsHighUsage());
    io->IncreasePageCount();
    EXPECT_TRUE(io->IsHighUsage());
    DeletePipelinePipes(&pipes);
}

}  // namespace

namespace {

// The work area is one block of 16 scan buffers of T bytes: the IO buffer at 0, the rear IO buffer
// at 4 * T and the image buffer at 8 * T. JPEG and IR/UV buffers exist only in plans that use
// them, and decode only leaves out the encode buffer even when recompress is set.
TEST(PipelineBuffers, LayoutFollowsThePlan) {
    struct Case {
        const char* name;
        PipelinePlanInput flags;
        bool decode, encode, iruv;
    } cases[] = {
        {"raw", Flags({}), false, false, false},
        {"JPEG for processing", Flags({&P::blJpegDecode, &P::blFrontChain}), true, true, false},
        {"JPEG decoded raw, recompress set", Flags({&P::blJpegDecodeOnly, &P::blJpegRecompress}), true, false,
         false},
        {"IR/UV", Flags({&P::blIRUV}), false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PipelinePlanInput in = c.flags;
        in.Device = in.Caller = Page(8, 600, 100);
        in.dwTransferSize = 0x10000;
        in.dwLineBoundary = 1;
        in.dwJPEGSizeBoundary = 512;
        const PipelinePlanSizes s = Sizes(in);
        PipelineBuffers b{};
        int32_t status = 1;
        ASSERT_EQ(AllocatePipelineBuffers(in, s, &b, &status), 1);
        EXPECT_EQ(status, 0);
        const uint32_t T = s.dwScanBufferSize;
        EXPECT_EQ(b.pIOBuffer, b.pAllocBuffer);
        EXPECT_EQ(b.pIOBufferRear, b.pAllocBuffer + 4 * T);
        EXPECT_EQ(b.pImageBuffer, b.pAllocBuffer + 8 * T);
        // Writing the last byte would fault, or be caught by a memory checker, if the block were
        // shorter.
        b.pAllocBuffer[16 * T - 1] = 1;  // the whole work area is there
        EXPECT_EQ(b.pJPEGDecodeBuffer != nullptr, c.decode);
        EXPECT_EQ(b.pJPEGEncodeBuffer != nullptr, c.encode);
        EXPECT_EQ(b.pIRUVBufferAlloc != nullptr, c.iruv);
        if (c.iruv) {
            // The IR/UV block is also divided into steps of T, so the entry with index 2 starts at
            // 2 * T.
            EXPECT_EQ(b.pIRUVBuffer[2], b.pIRUVBufferAlloc + 2 * T);
        }
        // The same probe for the caller buffer, which must reach the full APBufferSize when
        // nothing was refused.
        b.pAPBuffer[s.APBufferSize - 1] = 1;
        EXPECT_FALSE(b.blAPReadSizeReduced);
        FreePipelineBuffers(&b);
        EXPECT_EQ(b.pAllocBuffer, nullptr);
    }
}

// An allocator that refuses blocks of one size a given number of times.
uint64_t g_refusedSize = 0;
// Counts down with each refusal. Both variables are global because the allocator is passed as a
// plain function and has no other way to get its settings; a test has to set them before
// allocating.
int g_refusals = 0;
// Only a request of exactly g_refusedSize is refused, so the other buffers are still allocated.
// The nothrow form makes a real shortage return null too, instead of throwing.
uint8_t* Refusing(uint64_t size) {
    if (size == g_refusedSize && g_refusals > 0) {
        --g_refusals;
        return nullptr;
    }
    return new (std::nothrow) uint8_t[static_cast<size_t>(size)];
}

// When the full caller buffer is refused, a smaller one based on the IO size takes its place, cut
// to whole lines for a raw caller: 260400 / 7000 gives 37 lines, or 259000 bytes. With a JPEG
// device and feature 65 the result is 258992, which is 259000 rounded down to a multiple of 16. A
// JPEG caller has no fixed lines and keeps the full 262144.
TEST(PipelineBuffers, CallerBufferFallsBackToTheIOSize) {
    struct Case {
        const char* name;
        uint32_t callerFormat, deviceFormat, bytesPerLine;
        bool feature65;
        uint32_t ioSize, readSize;
    } cases[] = {
        {"raw caller", 0, 0, 7000, false, 260400, 259000},
        {"device JPEG, feature 65", 0, 3, 7000, true, 262144, 258992},
        {"device JPEG", 0, 3, 7000, false, 262144, 259000},
        {"JPEG caller", 3, 3, 7000, true, 262144, 262144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PipelinePlanInput in = A4();
        in.Caller.ScanMode = c.callerFormat << 24 | 4;
        in.Device.ScanMode = c.deviceFormat << 24 | 4;
        in.Caller.BytesPerLine = c.bytesPerLine;
        in.blFeature65 = c.feature65;
        const PipelinePlanSizes s = Sizes(in);
        ASSERT_EQ(s.dwDefaultIOSize, c.ioSize);
        g_refusedSize = static_cast<uint64_t>(s.APBufferSize);
        // One refusal hits the full-size request and lets the smaller one through.
        g_refusals = 1;
        PipelineBuffers b{};
        int32_t status = 1;
        ASSERT_EQ(AllocatePipelineBuffers(in, s, &b, &status, Refusing), 1);
        EXPECT_EQ(b.dwAPReadSize, c.readSize);
        // Tells the user of the buffer that it holds less than was planned, so the page has to be
        // read in parts.
        EXPECT_TRUE(b.blAPReadSizeReduced);
        // Touches the last byte of the fallback buffer to show that it is as large as dwAPReadSize
        // says.
        b.pAPBuffer[c.readSize - 1] = 1;
        FreePipelineBuffers(&b);
    }
}

// A failed allocation must leave no buffer behind. The second case sets the caller buffer to the
// IO size, 260400 bytes; that is already 35 whole lines, so the fallback asks for the same size
// and is refused as well.
TEST(PipelineBuffers, FailuresFreeEverythingAndReportMemory) {
    const PipelinePlanInput in = A4();
    PipelinePlanSizes s = Sizes(in);
    struct Case {
        const char* name;
        int64_t apBufferSize;
        uint64_t refused;
    } cases[] = {
        {"work area", s.APBufferSize, 16ull * s.dwScanBufferSize},
        {"caller buffer and its fallback", s.dwDefaultIOSize, s.dwDefaultIOSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Overwritten in each round; the table took its values beforehand, so the change does not
        // affect the other case.
        s.APBufferSize = c.apBufferSize;
        g_refusedSize = c.refused;
        // More refusals than the call can use up, so a retry cannot succeed.
        g_refusals = 1000;
        PipelineBuffers b{};
        // Starts at the success value, so -2006 must come from the call.
        int32_t status = 0;
        EXPECT_EQ(AllocatePipelineBuffers(in, s, &b, &status, Refusing), 0);
        EXPECT_EQ(status, -2006);
        EXPECT_EQ(b.pAllocBuffer, nullptr);
        EXPECT_EQ(b.pAPBuffer, nullptr);
    }
}

}  // namespace

namespace {

// Logs a chain of three stages to a temporary file and compares the whole text. A stage with a
// known parameter block gets an extra line, one with a null parameter gets only its name, and a
// type without a name, here 40, is written as a question mark.
TEST(PipelinePlan, ChainLogNamesEveryStage) {
    TempDir dir;
    const std::string log = dir.file("HVDrv.txt");
    // The log path and level are global, so they must be set before the first dump and put back
    // afterwards, or later tests would write to a file in a deleted directory.
    snprintf(szLogFile, sizeof szLogFile, "%s", log.c_str());
    gdwDebugLevel = 1;
    CImageProcess_Parameter_Pixel pixel{2480};
    const CImageProcess_InitializeParameter stages[] = {
        {kStageNoProcessing, &pixel}, {6, nullptr}, {40, nullptr}};
    DumpImageProcessVariables(1, 3, stages);
    // Level 2 is above gdwDebugLevel 1; the comparison with the full text proves that this call
    // added nothing.
    DumpImageProcessVariables(2, 1, stages);  // above the level: nothing
    gdwDebugLevel = 0;
    szLogFile[0] = '\0';
    EXPECT_EQ(
        ReadFile(log),
        "ImageProcess Stage 0 : No Processing\n -> Pixel : 2480\nImageProcess Stage 1 : Color 24 to Gray 8\n"
        "ImageProcess Stage 2 : ?\n");
}

}  // namespace
