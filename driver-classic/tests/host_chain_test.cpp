// The classic stage chain over the shared engine, and the contact-image-sensor rule: the caller's
// request, the inquiry and the non-volatile block to the device's parameter, the sensor members and the
// two chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ClassicFixtures.h"
#include "driver-classic/pipeline/ChainDump.h"
#include "driver-classic/pipeline/ClassicImageProcess.h"

namespace {

// Four independent checks: the classic table against the shared one, an empty chain, chains
// refused for their stage id, and a chain refused by the stage itself. A new engine is built for
// each attempt, so no status word can be left over from an earlier one.
TEST(ClassicChain, TableAndStatusWords) {
    // Every shared stage but the width stage is a row of the classic table.
    const CImageProcess_FunctionTable* table = classic::ClassicStageTable();
    // Both tables end at a row whose id is kStageTableEnd. The search runs from the shared table
    // to the classic one, so a row that exists in the classic table alone would not show up here.
    for (const CImageProcess_FunctionTable* row = CImageProcess::FunctionTable;
         row->dwStageId != kStageTableEnd; ++row) {
        bool found = false;
        for (const CImageProcess_FunctionTable* c = table; c->dwStageId != kStageTableEnd; ++c)
            found = found || c->dwStageId == row->dwStageId;
        // The comparison works both ways: the width stage must be missing from the classic table
        // just as the other shared stages must be present.
        EXPECT_EQ(found, row->dwStageId != kStageModifyWidth) << row->dwStageId;
    }
    // Count 0 hands the block back as it came.
    classic::ImageProcess empty;
    // With a count of 0 the entry pointer is not needed, so null is accepted.
    ASSERT_TRUE(empty.Initialize(0, nullptr));
    uint8_t block[12] = {1, 2, 3};
    uint8_t* out = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(empty.Process(block, sizeof block, &out, &size));
    // The pointer itself is compared, not the bytes: an empty chain makes no copy, so the result
    // lives exactly as long as the caller's block.
    EXPECT_EQ(out, block);
    EXPECT_EQ(size, sizeof block);
    // The width stage and an unknown stage are refused with the classic words.
    CImageProcess_Parameter_ModifyWidth width{4, 8, 0};
    CImageProcess_Parameter_Pixel pixel{4};
    // The second entry pairs the unknown id 99 with a well-formed record, so the id alone is the
    // reason for the refusal.
    for (CImageProcess_InitializeParameter entry :
         {CImageProcess_InitializeParameter{kStageModifyWidth, &width},
          CImageProcess_InitializeParameter{99, &pixel}}) {
        classic::ImageProcess chain;
        EXPECT_FALSE(chain.Initialize(1, &entry));
        // A refusal sets two words: dwStatus takes the classic HV code and dwStatusLong the ZEPH
        // code. The braces make the constants uint32_t, the type the comparison needs.
        EXPECT_EQ(chain.dwStatus, uint32_t{classic::HV_PARAMETER_CHECK_ERROR}) << entry.dwStageId;
        EXPECT_EQ(chain.dwStatusLong, uint32_t{ZEPH_PARAMETER_CHECK_ERROR}) << entry.dwStageId;
    }
    // A failing stage's status reaches the chain: a cut wider than the line.
    CImageProcess_Parameter_CutImage cut{0, 0, 4, 2, 2, 0};
    // The left cut of 2 and the right cut of 2 take all 4 pixels of the line, so nothing would be
    // left to put out. The stage id is known here, which means the refusal comes from the stage's
    // own check of its record.
    CImageProcess_InitializeParameter entry{kStageCutImage, &cut};
    classic::ImageProcess chain;
    EXPECT_FALSE(chain.Initialize(1, &entry));
    EXPECT_NE(chain.dwStatusLong, 0u);
    EXPECT_NE(chain.dwStatus, 0u);
}

// One case of the sensor table. A row states just its difference from the common request, inquiry
// and non-volatile block, and what must follow from it.
struct SensorRow {
    const char* name;
    const char* model;
    // Runs before the model sees any of the three blocks, so it may overwrite the defaults set by
    // the loop below.
    std::function<void(SCANPARAMETER&, InquiryBlock&, NVMDATA&)> change;
    // Gets the parameter meant for the device and the model itself, which is not const because a
    // check may change a setting and rebuild the chains.
    std::function<void(const SCANPARAMETER&, classic::CModel&)> check;
};

// Each row runs the whole path: edit the inputs, store the inquiry, select the model, hand it the
// non-volatile block and the request, then read back the device's parameter. The checks compare
// that parameter, the model's members and the records its chains point to.
TEST(ContactSensorRule, DeviceParametersAndChains) {
    using classic::CModel;
    const SensorRow rows[] = {
        {"300 dpi colour is the whole 4096-pixel line", "CModelBI",
         [](SCANPARAMETER&, InquiryBlock&, NVMDATA&) {},
         [](const SCANPARAMETER& n, CModel& m) {
             // The caller asked for 600 pixels, but the device is asked for its full sensor line;
             // the pack stage brings the line back to the 600 found in dwPixels below.
             EXPECT_EQ(n.PixelNum, 4096);
             EXPECT_EQ(n.Width, 4096);
             EXPECT_EQ(n.Left, 0);
             EXPECT_FALSE(m.blSoftwareScale);
             EXPECT_EQ(ChainStages(m, 0), std::vector<uint32_t>{kStageModelCIRgbCisPack});
             const auto& r = m.Records.sensor[0];
             // The line is read as four sections: 4096 / 4 = 1024 pixels in each.
             EXPECT_EQ(r.dwPixelsPerSection, 1024u);
             EXPECT_EQ(r.dwBytesPerPixel, 3u);
             EXPECT_EQ(r.dwPixels, 600u);
             EXPECT_EQ(r.blReverse, 0);  // upward path
             // The order used when the inquiry says nothing about sections; the row with
             // re-ordering switched off expects 0, 1, 2, 3 instead.
             const uint8_t order[4] = {3, 0, 1, 2};
             EXPECT_EQ(memcmp(r.bSectionOrder, order, 4), 0);
             EXPECT_EQ(r.bCutSection2Right, 42);
         }},
        {"600 dpi colour asks 8064 pixels and a width of 4032", "CModelBI",
         [](SCANPARAMETER& p, InquiryBlock&, NVMDATA&) {
             // 1200 pixels at 600 dpi are the same 2 inches as the default 600 at 300 dpi.
             p.XRes = p.YRes = 600;
             p.PixelNum = 1200;
             p.LineNum = 600;
         },
         [](const SCANPARAMETER& n, CModel& m) {
             // PixelNum counts pixels at the scan resolution while Width is in 1/300 inch: 8064
             // pixels at 600 dpi are 4032 units. At 300 dpi the two numbers are equal, as in the
             // row above.
             EXPECT_EQ(n.PixelNum, 8064);
             EXPECT_EQ(n.Width, 4032);
             // Cuts are in pixels, so the 42 of 300 dpi doubles to 84 at 600 dpi.
             EXPECT_EQ(m.Records.sensor[0].bCutSection2Right, 84);
             EXPECT_EQ(m.Records.sensor[0].dwPixels, 1200u);
         }},
        {"inquiry sensor sizes", "CModelBI",
         [](SCANPARAMETER&, InquiryBlock& q, NVMDATA&) { q.Word(98, 2048).Word(100, 4000); },
         [](const SCANPARAMETER& n, CModel& m) {
             EXPECT_EQ(n.PixelNum, 2048);
             EXPECT_EQ(m.Records.sensor[0].dwPixelsPerSection, 512u);
         }},
        {"byte 102 = 0x85: re-order off, cut and flatbed mirror on", "CModelBH",
         [](SCANPARAMETER&, InquiryBlock& q, NVMDATA&) {
             // Ten values from byte 102 on: two for the section settings, then eight cuts, left
             // and right for each of the four sections. The distinct numbers 1 to 8 show a swapped
             // or shifted cut: section 0's left must be 1 and section 3's right 8.
             q.Set(102, {0x85, 0x1B, 1, 2, 3, 4, 5, 6, 7, 8});
         },
         [](const SCANPARAMETER&, CModel& m) {
             EXPECT_TRUE(m.blReverseFlatbed);
             EXPECT_FALSE(m.blReorderSection);
             EXPECT_TRUE(m.blCutSection);
             EXPECT_FALSE(m.blReverseUpward);
             EXPECT_FALSE(m.blReverseDownward);
             const auto& r = m.Records.sensor[0];
             // The record's flags are the negation of the model's: blReorderSection false becomes
             // 1 here, and blCutSection true becomes 0 in the next check.
             EXPECT_EQ(r.blNotReorderSection, 1);
             EXPECT_EQ(r.blNotCutUnUsedPixels, 0);
             const uint8_t order[4] = {0, 1, 2, 3};
             EXPECT_EQ(memcmp(r.bSectionOrder, order, 4), 0);
             EXPECT_EQ(r.bCutSection0Left, 1);
             EXPECT_EQ(r.bCutSection3Right, 8);
         }},
        {"200 dpi line art scans 300 dpi gray, packed, scaled, thresholded", "CModelBI",
         [](SCANPARAMETER& p, InquiryBlock&, NVMDATA&) {
             // A 1-bit request at a resolution the device is not asked for directly, so both the
             // mode and the resolution of the device's parameter must differ from the caller's.
             p.ScanMode = 0;
             p.BitsPerPixel = 1;
             p.XRes = p.YRes = 200;
             p.PixelNum = 400;
             p.LineNum = 200;
         },
         [](const SCANPARAMETER& n, CModel& m) {
             EXPECT_EQ(n.XRes, 300);
             // The device is asked for 8-bit gray because scaling works on gray levels; the
             // reduction to 1 bit is the last stage of the chain.
             EXPECT_EQ(n.ScanMode, 2);
             EXPECT_EQ(n.BitsPerPixel, 8);
             EXPECT_EQ(n.PixelNum, 4096);
             EXPECT_TRUE(m.blSoftwareScale);
             // 200 lines at 200 dpi are one inch, hence 300 lines at 300 dpi.
             EXPECT_EQ(n.LineNum, 300);
             // Quality mode on, gray device data: bilinear.
             EXPECT_EQ(ChainStages(m, 0), (std::vector<uint32_t>{kStageModelCIRgbCisPack, kStageBiLinearScale,
                                                                 kStageG8ToLineart}));
             // The scale stage starts from what the pack stage puts out, not from the 4096-pixel
             // sensor line: 400 * 300 / 200 = 600 pixels.
             EXPECT_EQ(m.Records.scale.dwSrcWidth, 600u);
             EXPECT_EQ(m.Records.scale.dwDestWidth, 400u);
             EXPECT_EQ(m.Records.scale.dwSrcLength, 300u);
             EXPECT_EQ(m.Records.scale.dwDestLength, 200u);
         }},
        {"quality mode off: nearest", "CModelBI",
         [](SCANPARAMETER& p, InquiryBlock&, NVMDATA&) {
             p.XRes = p.YRes = 150;
             p.PixelNum = 300;
             p.LineNum = 150;
         },
         [](const SCANPARAMETER&, CModel& m) {
             // The request was already set when the check runs, so the chain has to be built again
             // by InitializeImageVariables before the new mode is looked for in it.
             m.SetQualityMode(false);
             m.InitializeImageVariables();
             EXPECT_EQ(ChainStages(m, 0),
                       (std::vector<uint32_t>{kStageModelCIRgbCisPack, kStageNearestScale}));
         }},
        {"flatbed side edge 60 at 600 dpi: offset 60", "CModelBI",
         [](SCANPARAMETER& p, InquiryBlock&, NVMDATA& v) {
             // Method 0 is the flatbed, which takes its offset from SideEdgeFletbed instead of the
             // feeder's two side edges.
             p.ScanMethod = 0;
             p.XRes = p.YRes = 600;
             p.PixelNum = 1200;
             p.Left = 30;
             v.SideEdgeFletbed = 60;
         },
         [](const SCANPARAMETER&, CModel& m) {
             // Side edges count in 1/600 inch: at 600 dpi the value is taken as it is, while the
             // 300 dpi rows get half of it.
             EXPECT_EQ(m.lFrontSensorOffset, 60);
             // Left is in 1/300 inch, so 30 gives 60 pixels at 600 dpi; the sensor offset adds
             // another 60, which makes 120.
             EXPECT_EQ(m.Records.sensor[0].dwLeft, 60u + 60u);
             EXPECT_EQ(m.Records.sensor[0].blReverse, 1);  // flatbed mirror by default
         }},
        {"negative offsets stop at the line's start", "CModelBI",
         [](SCANPARAMETER&, InquiryBlock&, NVMDATA& v) {
             // The field is unsigned 16-bit, so -100 is stored as 65436 and must be read back as a
             // signed value; at 300 dpi it becomes -50.
             v.SideEdgeADFFrontPage = static_cast<uint16_t>(-100);
         },
         [](const SCANPARAMETER&, CModel& m) {
             EXPECT_EQ(m.lFrontSensorOffset, -50);
             // dwLeft is unsigned. Without the stop at 0, a left edge of 0 plus -50 would wrap to
             // a huge position.
             EXPECT_EQ(m.Records.sensor[0].dwLeft, 0u);
         }},
        {"leading edge 2000: every offset 0", "CModelBI",
         [](SCANPARAMETER&, InquiryBlock&, NVMDATA& v) {
             // This leading edge makes the model disregard the side edges; otherwise the front
             // value of 100 would give an offset of 50 at 300 dpi.
             v.LeadingEdgeADFFrontPage = 2000;
             v.SideEdgeADFFrontPage = 100;
             v.SideEdgeADFRearPage = 200;
         },
         [](const SCANPARAMETER&, CModel& m) {
             EXPECT_EQ(m.lFrontSensorOffset, 0);
             EXPECT_EQ(m.lRearSensorOffset, 0);
             // The side edge in the model's own block is cleared too, not just the offset computed
             // from it.
             EXPECT_EQ(m.NvmData.SideEdgeADFRearPage, 0);
         }},
        {"duplex: the rear chain has its own offset and the downward mirror", "CModelBI",
         [](SCANPARAMETER& p, InquiryBlock& q, NVMDATA& v) {
             // Method 4 scans both sides, so the model needs a second chain with a record of its
             // own.
             p.ScanMethod = 4;
             q.Set(102, {0x96, 0x93});
             v.SideEdgeADFFrontPage = 20;
             v.SideEdgeADFRearPage = 40;
         },
         [](const SCANPARAMETER&, CModel& m) {
             EXPECT_EQ(ChainStages(m, 1), ChainStages(m, 0));
             uint32_t count = 0;
             CImageProcess_InitializeParameter* rear = nullptr;
             m.GetImageProcessVariable(1, &count, &rear);
             ASSERT_EQ(count, 1u);
             // The chain entry points into the model's records and holds no copy, so it can be
             // used only as long as the model exists.
             EXPECT_EQ(rear[0].pParameter, &m.Records.sensor[1]);
             // Half of each side edge at 300 dpi: 20 gives 10 for the front and 40 gives 20 for
             // the rear.
             EXPECT_EQ(m.Records.sensor[0].dwLeft, 10u);
             EXPECT_EQ(m.Records.sensor[1].dwLeft, 20u);
             EXPECT_EQ(m.Records.sensor[0].blReverse, 0);
             EXPECT_EQ(m.Records.sensor[1].blReverse, 1);
         }},
        {"CModelCI keeps one chain and no rear offset", "CModelCI",
         [](SCANPARAMETER& p, InquiryBlock&, NVMDATA& v) {
             p.ScanMethod = 4;
             v.SideEdgeADFRearPage = 40;
         },
         [](const SCANPARAMETER&, CModel& m) {
             EXPECT_EQ(m.lRearSensorOffset, 0);
             uint32_t front = 0, rear = 0;
             CImageProcess_InitializeParameter *a = nullptr, *b = nullptr;
             m.GetImageProcessVariable(0, &front, &a);
             m.GetImageProcessVariable(1, &rear, &b);
             // Asking for side 1 hands back the very same entries as side 0, so both sides of a
             // duplex sheet share one set of stages and records.
             EXPECT_EQ(a, b);
             EXPECT_EQ(front, rear);
         }},
        {"CModelAE at its native 300 dpi keeps the caller's pixels", "CModelAE",
         [](SCANPARAMETER&, InquiryBlock&, NVMDATA&) {},
         [](const SCANPARAMETER& n, CModel& m) {
             EXPECT_EQ(n.PixelNum, 600);
             // With no sensor line to pack and no resolution to change the chain has no stages,
             // and an engine set up with a count of 0 hands blocks through untouched.
             EXPECT_TRUE(ChainStages(m, 0).empty());
         }},
    };
    // The order inside the loop matters: defaults, the row's change, storing the inquiry, and only
    // then the model.
    for (const SensorRow& row : rows) {
        SCOPED_TRACE(row.name);
        SCANPARAMETER p = ColourRequest300();
        InquiryBlock q;
        // Common inquiry bytes from 54 on, set before the row's change so that a row can still
        // override them.
        q.Set(54, {1, 1, 2, 8, 8, 8, 0x43, 0x90, 0x44, 0, 1});
        NVMDATA nvm;
        memset(&nvm, 0, sizeof nvm);
        row.change(p, q, nvm);
        // Stored after the change, so the row's bytes are included, and before the model is
        // selected and set up from them.
        q.Store();
        SelectedModel model(row.model);
        // The cast is unchecked: a model named in the table has to be a CModel or derived from it.
        auto& m = static_cast<CModel&>(*model);
        // The non-volatile block goes in before the request, because the left edge computed for
        // the request includes the sensor offset.
        m.SetNvmData(&nvm);
        m.SetScanParameter(&p);
        SCANPARAMETER n;
        m.GetNewScanParameter(&n);
        row.check(n, m);
    }
}

}  // namespace

namespace {

// A chain's output for a page of `lines` lines of `lineBytes` bytes fed in blocks of the given line
// counts (cycled), the input of each block one byte into its buffer (an unaligned start).
template <typename Engine>
std::vector<uint8_t> RunChain(Engine& engine, const std::vector<CImageProcess_InitializeParameter>& chain,
                              const std::vector<uint8_t>& page, uint32_t lineBytes,
                              const std::vector<uint32_t>& blocks) {
    std::vector<uint8_t> out;
    // A single 0xEE stands for a failed run; it cannot pass for a page, since the expected sizes
    // in the table are far larger than one byte.
    if (!engine.Initialize(static_cast<uint32_t>(chain.size()), chain.data())) return {0xEE};
    const uint32_t lines = static_cast<uint32_t>(page.size() / lineBytes);
    size_t turn = 0;
    for (uint32_t at = 0; at < lines;) {
        // The block sizes repeat until the page is used up and the last block is cut to what
        // remains: 7, 3, 16 over 97 lines ends with a block of 9.
        const uint32_t n = std::min(blocks[turn++ % blocks.size()], lines - at);
        std::vector<uint8_t> buffer(size_t{n} * lineBytes + 1);
        memcpy(buffer.data() + 1, page.data() + size_t{at} * lineBytes, size_t{n} * lineBytes);
        uint8_t* result = nullptr;
        uint32_t size = 0;
        if (!engine.Process(buffer.data() + 1, n * lineBytes, &result, &size)) return {0xEE};
        // The output must be copied here, because an engine may return a pointer into the input
        // buffer, which is gone after this pass. A block may also give no lines at all, for
        // instance while a top cut is still dropping them.
        out.insert(out.end(), result, result + size);
        at += n;
    }
    return out;
}

}  // namespace

// The classic chain over the stages both drivers share: for each chain the classic engine, fed in
// uneven blocks at unaligned starts, gives what the HV engine gives for the same blocks; the page's
// size is as the chain predicts however it is split (a resize by length never drifts), and stages
// that work line by line give the whole page's bytes.
TEST(ClassicChain, SharedStagesAsTheHvEngineGivesThem) {
    const uint32_t width = 40, lines = 97;
    std::vector<uint8_t> page(size_t{width} * lines);
    // Neighbouring pixels differ by 37 and each line adds a further 11, so a shift by a pixel or a
    // line changes the bytes compared.
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>((i * 37 + i / width * 11) & 0xFF);
    // The fraction {0, 0} is unused because the last field, the by-rate flag, is 0: the line count
    // follows from the two lengths, here 97 to 300.
    CImageProcess_Parameter_Scale up{width, lines, 3 * width, 300, {0, 0}, 8, 0};
    CImageProcess_Parameter_Scale down{width, lines, width / 2, 31, {0, 0}, 8, 0};
    // Differs from the next record just in the second field, the delay flag. Both leave (40 - 8) *
    // (97 - 10) = 2784 bytes, so the size cannot tell them apart; the checks after the loop do.
    CImageProcess_Parameter_CutImage delayed{0, 1, width, 4, 4, 10};
    CImageProcess_Parameter_CutImage top{0, 0, width, 4, 4, 10};
    CImageProcess_Parameter_G8ToLineart lineart{width, 128};
    CImageProcess_Parameter_G8ToHalftone halftone16{}, halftone0{};
    halftone16.Pixel = halftone0.Pixel = width;
    halftone16.bTableIndex = 16;
    // After the line art stage a line of 40 pixels is 5 bytes, and the cut counts those bytes: one
    // off each side leaves 3, or 24 pixels.
    CImageProcess_Parameter_CutImage bitCut{0, 0, width / 8, 1, 1, 0};
    struct Row {
        const char* name;
        std::vector<CImageProcess_InitializeParameter> chain;
        size_t bytes;  // of the whole output
        bool scale;    // the lines a block gives depend on where the page is split
    } rows[] = {
        {"nearest up by length", {{kStageNearestScale, &up}}, size_t{3 * width} * 300, true},
        {"nearest down by length", {{kStageNearestScale, &down}}, size_t{width / 2} * 31, true},
        {"bilinear up by length", {{kStageBiLinearScale, &up}}, size_t{3 * width} * 300, true},
        {"delayed top cut", {{kStageCutImage, &delayed}}, size_t{width - 8} * (lines - 10), false},
        {"top cut", {{kStageCutImage, &top}}, size_t{width - 8} * (lines - 10), false},
        {"1-bit output and its cut",
         {{kStageG8ToLineart, &lineart}, {kStageCutImage, &bitCut}},
         size_t{3} * lines,
         false},
        {"halftone index 16", {{kStageG8ToHalftone, &halftone16}}, size_t{width / 8} * lines, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An engine carries its position in the page from block to block, so each run over the
        // page gets a new one.
        CImageProcess hv(CImageProcess::FunctionTable);
        const std::vector<uint8_t> whole = RunChain(hv, row.chain, page, width, {lines});
        EXPECT_EQ(whole.size(), row.bytes);
        for (const std::vector<uint32_t>& blocks : {std::vector<uint32_t>{1}, {7, 3, 16}, {13}}) {
            classic::ImageProcess classicChain;
            const std::vector<uint8_t> got = RunChain(classicChain, row.chain, page, width, blocks);
            CImageProcess hvBlocks(CImageProcess::FunctionTable);
            // Both engines get the same split, which makes the comparison valid for the scaling
            // rows as well.
            EXPECT_TRUE(got == RunChain(hvBlocks, row.chain, page, width, blocks)) << blocks[0];
            // Every split gives the page's size; line-local stages give the whole page's bytes.
            EXPECT_EQ(got.size(), row.bytes) << blocks[0];
            // Scaling rows are held to the size and to the HV engine's bytes for the same split,
            // not to the bytes of the unsplit page.
            if (!row.scale) {
                EXPECT_TRUE(got == whole) << blocks[0];
            }
        }
    }
    // The delayed cut keeps the page's first lines, the other its last ones.
    CImageProcess hv(CImageProcess::FunctionTable);
    const std::vector<uint8_t> kept = RunChain(hv, {{kStageCutImage, &delayed}}, page, width, {lines});
    CImageProcess hv2(CImageProcess::FunctionTable);
    const std::vector<uint8_t> dropped = RunChain(hv2, {{kStageCutImage, &top}}, page, width, {lines});
    ASSERT_EQ(kept.size(), size_t{width - 8} * (lines - 10));
    // The two values differ, so a mix-up would show: page[4] is 4 * 37 = 148, while the pixel ten
    // lines further down is 210.
    EXPECT_EQ(kept[0], page[4]);
    EXPECT_EQ(dropped[0], page[size_t{10} * width + 4]);
    // Pattern 16 is no matrix: the first one's.
    CImageProcess hv3(CImageProcess::FunctionTable), hv4(CImageProcess::FunctionTable);
    // The two records differ in bTableIndex alone, 16 against 0, so equal output shows that 16
    // falls back to the first matrix.
    EXPECT_EQ(RunChain(hv3, {{kStageG8ToHalftone, &halftone16}}, page, width, {lines}),
              RunChain(hv4, {{kStageG8ToHalftone, &halftone0}}, page, width, {lines}));
}

// The log lines of a chain: every stage by its name and index, the fields its record carries; a stage
// without fields (software gamma) gives its name alone, an unknown one "?".
TEST(ChainDump, StagesAndTheirFields) {
    CImageProcess_Parameter_ColorToGray gray{100, 0.299, 0.587, 0.114, 2};
    // The 24 bits are not printed as such; they come out as blLineart 0 and blColor 1.
    CImageProcess_Parameter_Scale scale{100, 200, 50, 100, {1, 2}, 24, 1};
    // The record's order is not the dump's: the colour and delay flags come first here and Pixel
    // third, but Pixel is printed first.
    CImageProcess_Parameter_CutImage cut{1, 0, 300, 4, 5, 6};
    CImageProcess_Parameter_SWGamma gamma{};
    CImageProcess_Parameter_Pixel pixel{77};
    // Zeroed first, then three fields get distinct values, so the dump can be checked at the
    // start, in the middle and at the end of the record.
    CImageProcess_Parameter_ModelCIRgbCisPack pack{};
    pack.dwPixelsPerSection = 864;
    pack.bCutSection3Right = 9;
    pack.bSectionOrder[3] = 2;
    // Id 35 is the unknown one, printed as "?" without fields although it has a record, and 0xFFFE
    // is the stage named "No Processing".
    const CImageProcess_InitializeParameter chain[] = {
        {6, &gray}, {19, &scale}, {22, &cut}, {28, &gamma}, {35, &pixel}, {0xFFFE, &pixel}, {32, &pack}};
    const std::vector<std::string> lines = classic::ImageProcessDumpLines(7, chain);
    const std::vector<std::string> head = {
        "ImageProcess Stage 0 : Color 24 to Gray 8",
        " -> Pixel : 100",
        " -> CofficientR : 0.299",
        " -> CofficientG : 0.587",
        " -> CofficientB : 0.114",
        " -> ColorFilter : 2",
        "ImageProcess Stage 1 : Bilinear Scale",
        " -> dwSrcWidth : 100",
        " -> dwSrcLength : 200",
        " -> dwDestWidth : 50",
        " -> dwDestLength : 100",
        " -> dwYRateFraction : 1/2",
        " -> blLineart : 0",
        " -> blColor : 1",
        " -> blYByRate : 1",
        "ImageProcess Stage 2 : Cut Image",
        " -> Pixel : 300",
        " -> blColor : 1",
        " -> blDelayCutTop : 0",
        " -> dwCutLeft : 4",
        " -> dwCutRight : 5",
        " -> dwCutTop : 6",
        "ImageProcess Stage 3 : Software gamma",
        "ImageProcess Stage 4 : ?",
        "ImageProcess Stage 5 : No Processing",
        " -> Pixel : 77",
        "ImageProcess Stage 6 : ModelCI RGB Cis Pack",
        " -> dwPixelsPerSection : 864",
    };
    // The 28 lines of head stop after the pack record's first field; 18 more follow, the last
    // twelve being four section orders and eight cuts.
    ASSERT_EQ(lines.size(), head.size() + 18);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(head.size())), head);
    EXPECT_EQ(lines[head.size() + 9], " -> bSectionOrder[3] : 2");
    EXPECT_EQ(lines.back(), " -> bCutSection3Right : 9");
    // The count decides, not the pointer: 0 gives no lines even with a filled array.
    EXPECT_TRUE(classic::ImageProcessDumpLines(0, chain).empty());
}
