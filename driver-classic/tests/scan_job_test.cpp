// The scan job in one process: the parameter check and the base derivation as tables, the
// calibration gains against an independent computation, the YCC matrix words, and whole jobs
// against the virtual scanner's classic personality (pages, padding, duplex, limits, faults, cancel).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "ClassicFixtures.h"
#include "ClassicInterface.h"
#include "FolderEntries.h"
#include "ScriptedIo.h"
#include "SheetFeeder.h"
#include "VscanIo.h"
#include "driver-classic/device/DeviceRegistry.h"
#include "driver-classic/device/DeviceState.h"
#include "driver-classic/job/JobState.h"
#include "driver-classic/job/JobSteps.h"
#include "driver-classic/job/StatusWords.h"
#include "driver-classic/pipeline/BackgroundRaster.h"
#include "driver-classic/pipeline/ClassicImageProcess.h"
#include "driver-classic/pipeline/ScanPipeline.h"
#include "driver/log/dbg.h"
#include "driver/pipes/CExtPipe.h"

namespace {

// A gray 100 dpi request of the feeder's front: 200 pixels, 300 lines (2 x 3 inch).
SCANPARAMETER Request() {
    SCANPARAMETER p;
    memset(&p, 0, sizeof p);
    p.Width = 600;
    p.Length = 900;
    p.PixelNum = 200;
    p.LineNum = 300;
    p.ScanMode = 2;
    p.ScanMethod = 1;
    p.BitsPerPixel = 8;
    p.XRes = p.YRes = 100;
    p.EnableBatchScan = 1;
    return p;
}

// The INQUIRY of the scenarios below: 600 dpi, gray and colour of 8 bits, feeder front and duplex.
InquiryBlock Inquiry() {
    InquiryBlock b;
    b.Set(38, {6}).Set(54, {1, 1, 2, 8, 8, 8, 0x43, 0x10, 0x44, 0, 1});
    return b;
}

struct CheckRow {
    const char* name;
    std::function<void(SCANPARAMETER&, InquiryBlock&)> change;
    const char* reason;  // null: accepted
};

TEST(ScanParameterCheck, RefusesWhatTheDeviceCannotScan) {
    const CheckRow rows[] = {
        {"plain gray", [](SCANPARAMETER&, InquiryBlock&) {}, nullptr},
        {"mode 5", [](SCANPARAMETER& p, InquiryBlock&) { p.ScanMode = 5; }, "Unknown scan mode"},
        {"mode 12", [](SCANPARAMETER& p, InquiryBlock&) { p.ScanMode = 12; }, "Unknown scan mode"},
        {"colour of 8 bits",
         [](SCANPARAMETER& p, InquiryBlock&) {
             p.ScanMode = 4;
             p.BitsPerPixel = 8;
         },
         "Device does not support this scan mode or bit per pixel."},
        {"colour of 24 bits",
         [](SCANPARAMETER& p, InquiryBlock&) {
             p.ScanMode = 4;
             p.BitsPerPixel = 24;
         },
         nullptr},
        {"no gray and colour bit", [](SCANPARAMETER&, InquiryBlock& b) { b.Set(60, {0x03}); },
         "Device does not support this scan mode or bit per pixel."},
        {"16-bit gray not offered", [](SCANPARAMETER& p, InquiryBlock&) { p.BitsPerPixel = 16; },
         "Device does not support this scan mode or bit per pixel."},
        {"YCC with 12 bits, no 4-bit flag",
         [](SCANPARAMETER& p, InquiryBlock& b) {
             p.ScanMode = 6;
             p.BitsPerPixel = 12;
             p.LineNum = 300;
             b.Set(128, {0x40});
         },
         nullptr},
        {"YCC compression argument",
         [](SCANPARAMETER& p, InquiryBlock& b) {
             p.ScanMode = 6;
             p.BitsPerPixel = 12;
             p.CompressionArgument = 1;
             b.Set(128, {0x40});
         },
         "Not support T5 YCC compression argument"},
        {"YCC odd pixels",
         [](SCANPARAMETER& p, InquiryBlock& b) {
             p.ScanMode = 6;
             p.BitsPerPixel = 12;
             p.PixelNum = 201;
             b.Set(128, {0x40});
         },
         "Pixel boundary is error"},
        {"YCC odd lines",
         [](SCANPARAMETER& p, InquiryBlock& b) {
             p.ScanMode = 6;
             p.BitsPerPixel = 12;
             p.LineNum = 301;
             b.Set(128, {0x40});
         },
         "Line boundary is error"},
        {"JPEG argument 128",
         [](SCANPARAMETER& p, InquiryBlock& b) {
             p.ScanMode = 7;
             p.BitsPerPixel = 24;
             p.CompressionArgument = 128;
             b.Set(129, {0x08});
         },
         nullptr},
        {"JPEG argument 101",
         [](SCANPARAMETER& p, InquiryBlock& b) {
             p.ScanMode = 7;
             p.BitsPerPixel = 24;
             p.CompressionArgument = 101;
             b.Set(129, {0x08});
         },
         "Not support K7 Jpeg compression argument"},
        {"JPEG argument 132",
         [](SCANPARAMETER& p, InquiryBlock& b) {
             p.ScanMode = 7;
             p.BitsPerPixel = 24;
             p.CompressionArgument = 132;
             b.Set(129, {0x08});
         },
         "Not support K7 Jpeg compression argument"},
        {"no device JPEG", [](SCANPARAMETER& p, InquiryBlock&) { p.ScanMode = 11; }, "Not support K7 JPEG"},
        {"flatbed on a feeder-only device", [](SCANPARAMETER& p, InquiryBlock&) { p.ScanMethod = 0; },
         "Device does not support this scan method"},
        {"method 6", [](SCANPARAMETER& p, InquiryBlock&) { p.ScanMethod = 6; },
         "Device does not support this scan method"},
        {"duplex", [](SCANPARAMETER& p, InquiryBlock&) { p.ScanMethod = 4; }, nullptr},
        {"above 600 dpi", [](SCANPARAMETER& p, InquiryBlock&) { p.XRes = p.YRes = 700; },
         "Resolution exceed device's resolution"},
        {"300 x 600 dpi", [](SCANPARAMETER& p, InquiryBlock&) { p.XRes = 300, p.YRes = 600; },
         "Device does not support X/Y resolution different"},
        {"300 x 600 dpi with byte 50 bit 0",
         [](SCANPARAMETER& p, InquiryBlock& b) {
             p.XRes = 300;
             p.YRes = 600;
             b.Set(50, {1});
         },
         nullptr},
        {"lineart depth not offered",
         [](SCANPARAMETER& p, InquiryBlock&) { p.ScanMode = 0, p.BitsPerPixel = 1; },
         "Device does not support this scan mode or bit per pixel."},
        {"gray boundary byte 0 counts as 1",
         [](SCANPARAMETER& p, InquiryBlock& b) { p.PixelNum = 201, b.Set(55, {0}); }, nullptr},
        {"colour pixels off a boundary of 8",
         [](SCANPARAMETER& p, InquiryBlock& b) {
             p.ScanMode = 4;
             p.BitsPerPixel = 24;
             p.PixelNum = 201;
             b.Set(54, {8});
         },
         "Pixel boundary is error"},
        {"continue and stop on multifeed", [](SCANPARAMETER& p, InquiryBlock&) { p.ExtScanParam = 0x0408; },
         "Set Continue Scan and Stop Scan if multi feed. Logic Error"},
        {"intelligent multifeed unsupported",
         [](SCANPARAMETER& p, InquiryBlock&) { p.IntelligentMultiFeedStyle = 1; },
         "Firmware does not support intelligent multi feed but AP set it."},
    };
    SelectedModel model("CModelBI");
    for (const CheckRow& row : rows) {
        SCANPARAMETER p = Request();
        InquiryBlock b = Inquiry();
        row.change(p, b);
        b.Store();
        const char* reason = classic::CheckScanParameter(p);
        if (row.reason == nullptr)
            EXPECT_EQ(reason, nullptr) << row.name << ": " << reason;
        else
            EXPECT_STREQ(reason == nullptr ? "(accepted)" : reason, row.reason) << row.name;
    }
}

struct DerivationRow {
    const char* name;
    std::vector<classic::Device_Features> features;
    std::function<void(SCANPARAMETER&, InquiryBlock&)> change;
    std::function<void(const SCANPARAMETER&, const classic::CScanner&)> expect;
    bool qualityOff = false;
};

TEST(NewScanParameter, BaseRuleBendsTheRequestToTheDevice) {
    using classic::CScanner;
    const DerivationRow rows[] = {
        {"plain gray is kept",
         {},
         [](SCANPARAMETER&, InquiryBlock&) {},
         [](const SCANPARAMETER& n, const CScanner& s) {
             EXPECT_EQ(uint32_t(n.PixelNum), 200);
             EXPECT_EQ(uint32_t(n.LineNum), 300);
             EXPECT_FALSE(s.blSoftwareScale);
             EXPECT_EQ(s.dwPaddingLines, 0u);
         }},
        {"50 dpi lineart scans 75 dpi gray",
         {},
         [](SCANPARAMETER& p, InquiryBlock&) {
             p.ScanMode = 0;
             p.BitsPerPixel = 1;
             p.XRes = p.YRes = 50;
             p.PixelNum = 96;
             p.LineNum = 150;
         },
         [](const SCANPARAMETER& n, const CScanner& s) {
             EXPECT_EQ(uint32_t(n.ScanMode), 2);
             EXPECT_EQ(uint32_t(n.BitsPerPixel), 8);
             EXPECT_EQ(uint32_t(n.XRes), 75);
             EXPECT_EQ(uint32_t(n.PixelNum), 152);  // 75 * 600 / 300 = 150, up to the lineart boundary 8
             EXPECT_EQ(uint32_t(n.LineNum), 225);   // 75 * 900 / 300
             EXPECT_TRUE(s.blSoftwareScale);
         }},
        {"halftone pattern beyond the device's, feature 39",
         {39},
         [](SCANPARAMETER& p, InquiryBlock& b) {
             p.ScanMode = 1;
             p.BitsPerPixel = 1;
             p.HTPatternNo = 5;
             b.Set(63, {4});
         },
         [](const SCANPARAMETER& n, const CScanner&) { EXPECT_EQ(uint32_t(n.ScanMode), 2); }},
        {"halftone pattern within the device's, feature 39",
         {39},
         [](SCANPARAMETER& p, InquiryBlock& b) {
             p.ScanMode = 1;
             p.BitsPerPixel = 1;
             p.HTPatternNo = 3;
             b.Set(63, {4});
         },
         [](const SCANPARAMETER& n, const CScanner&) { EXPECT_EQ(uint32_t(n.ScanMode), 1); }},
        {"rear only through duplex, feature 15",
         {15},
         [](SCANPARAMETER& p, InquiryBlock&) { p.ScanMethod = 5; },
         [](const SCANPARAMETER& n, const CScanner&) {
             EXPECT_EQ(uint32_t(n.ScanMethod), 4);
             EXPECT_EQ(n.ExtScanParam & 0x0800, 0x0800);
         }},
        {"colour 300 dpi, feature 3, quality on stays RGB",
         {3},
         [](SCANPARAMETER& p, InquiryBlock&) {
             p.ScanMode = 4;
             p.BitsPerPixel = 24;
             p.XRes = p.YRes = 300;
         },
         [](const SCANPARAMETER& n, const CScanner&) { EXPECT_EQ(uint32_t(n.ScanMode), 4); }},
        {"colour 300 dpi, feature 3, quality off becomes YCC with even lines",
         {3},
         [](SCANPARAMETER& p, InquiryBlock&) {
             p.ScanMode = 4;
             p.BitsPerPixel = 24;
             p.XRes = p.YRes = 300;
             p.LineNum = 901;
             p.byBackgroundLines = 3;
         },
         [](const SCANPARAMETER& n, const CScanner& s) {
             EXPECT_EQ(uint32_t(n.ScanMode), 6);
             EXPECT_EQ(uint32_t(n.BitsPerPixel), 12);
             EXPECT_EQ(uint32_t(n.LineNum), 902);
             EXPECT_EQ(s.dwPaddingLines, 1u);
             EXPECT_EQ(uint32_t(n.byBackgroundLines), 4);
         },
         true},
        {"YCC at 200 dpi without features 5 and 2 goes back to RGB",
         {},
         [](SCANPARAMETER& p, InquiryBlock&) {
             p.ScanMode = 6;
             p.BitsPerPixel = 12;
             p.XRes = p.YRes = 200;
         },
         [](const SCANPARAMETER& n, const CScanner&) {
             EXPECT_EQ(uint32_t(n.ScanMode), 4);
             EXPECT_EQ(uint32_t(n.BitsPerPixel), 24);
         }},
        {"background lines 0 become 1, feature 9",
         {9},
         [](SCANPARAMETER&, InquiryBlock& b) { b.Set(95, {0x04}); },
         [](const SCANPARAMETER& n, const CScanner&) { EXPECT_EQ(uint32_t(n.byBackgroundLines), 1); }},
        {"background lines above 100 become 100, feature 9",
         {9},
         [](SCANPARAMETER& p, InquiryBlock& b) {
             b.Set(95, {0x04});
             p.byBackgroundLines = 150;
         },
         [](const SCANPARAMETER& n, const CScanner&) { EXPECT_EQ(uint32_t(n.byBackgroundLines), 100); }},
        {"open length stays open in YCC",
         {5},
         [](SCANPARAMETER& p, InquiryBlock&) {
             p.ScanMode = 6;
             p.BitsPerPixel = 12;
             p.LineNum = p.HiWordLineNum = p.Length = p.HiWordLength = 0xFFFF;
         },
         [](const SCANPARAMETER& n, const CScanner& s) {
             EXPECT_EQ(uint32_t(n.LineNum), 0xFFFF);
             EXPECT_EQ(uint32_t(n.HiWordLineNum), 0xFFFF);
             EXPECT_EQ(uint32_t(n.Length), 0xFFFF);
             EXPECT_EQ(s.dwScanLines, 0xFFFFFFFFu);
         }},
        {"side margin of feature 33",
         {33},
         [](SCANPARAMETER& p, InquiryBlock& b) {
             p.XRes = p.YRes = 300;
             p.Left = 30;
             b.Set(55, {4});
         },
         [](const SCANPARAMETER& n, const CScanner& s) {
             EXPECT_EQ(uint32_t(n.PixelNum), 208);
             EXPECT_EQ(s.dwImageCutLeft, 4u);
             EXPECT_EQ(s.dwImageCutRight, 4u);
             EXPECT_EQ(uint32_t(n.Left), 26);
         }},
    };
    for (const DerivationRow& row : rows) {
        std::vector<classic::Device_Features> list = row.features;
        list.push_back(0);
        SelectedModel model(list.data());
        if (row.qualityOff) model->SetQualityMode(false);
        SCANPARAMETER p = Request();
        InquiryBlock b = Inquiry();
        row.change(p, b);
        b.Store();
        model->SetScanParameter(&p);
        SCANPARAMETER n;
        model->GetNewScanParameter(&n);
        SCOPED_TRACE(row.name);
        row.expect(n, *model);
    }
}

TEST(NewScanParameter, LineBoundaryPadsTheLineCount) {
    // A model whose line boundary is 4: INQUIRY byte 91 = 8, duplex, bytes 142-143.
    SelectedModel model(std::vector<classic::Device_Features>{0}.data());
    InquiryBlock b = Inquiry();
    b.Set(91, {8}).Word(142, 4).Store();
    SCANPARAMETER p = Request();
    p.ScanMethod = 4;
    p.LineNum = 1001;
    model->SetScanParameter(&p);
    SCANPARAMETER n;
    model->GetNewScanParameter(&n);
    EXPECT_EQ(uint32_t(n.LineNum), 1004);
    EXPECT_EQ(model->dwPaddingLines, 3u);
}

// The trimmed average and gain of one column, computed here from the definitions: a sixth of the
// smallest and of the largest values left out (of all but the last), then the mean; gain =
// target * 2^22 / average, 1 for an average of 0, within 0x4000..0xFFFF.
uint16_t ExpectedGain(std::vector<uint16_t> column, uint16_t target) {
    const int e = static_cast<int>(column.size()) - 1, q = e / 3;
    std::sort(column.begin(), column.begin() + e);
    std::vector<uint16_t> kept(column.begin() + q / 2, column.begin() + e - (q - q / 2));
    kept.push_back(column.back());
    uint64_t sum = 0;
    for (uint16_t v : kept) sum += v;
    uint64_t average = sum / kept.size();
    if (average == 0) average = 1;
    const uint64_t gain = (uint64_t{target} << 22) / average;
    return static_cast<uint16_t>(std::min<uint64_t>(std::max<uint64_t>(gain, 0x4000), 0xFFFF));
}

struct GainRow {
    const char* name;
    bool colour;
    uint32_t bytesPerSample;
    uint16_t target[3];
};

TEST(Calibration, GainsFollowTheTrimmedColumnAverages) {
    const GainRow rows[] = {
        {"gray 16-bit", false, 2, {0, 100, 0}},
        {"gray 8-bit", false, 1, {0, 100, 0}},
        {"colour 16-bit", true, 2, {90, 100, 110}},
        {"colour, target of 1024 and above", true, 2, {1024, 2000, 0xFFFF}},
        {"colour, red target 0: unity", true, 2, {0, 100, 100}},
    };
    constexpr uint32_t kWidth = 7, kRows = 9;
    for (const GainRow& row : rows) {
        SCOPED_TRACE(row.name);
        classic::CalibrationStatus s;
        s.width = kWidth;
        s.bytesPerSample = row.bytesPerSample;
        s.lines = row.colour ? 3 * kRows : kRows;
        memcpy(s.target, row.target, sizeof s.target);
        const uint32_t values = row.colour ? 3 * kWidth : kWidth;
        std::vector<uint8_t> raw(uint64_t{s.bytesPerSample} * s.lines * s.width);
        for (size_t i = 0; i < raw.size(); ++i)
            raw[i] = static_cast<uint8_t>((i * 37 + i / 5 * 11) % 251 + (i % 9 == 0 ? 0 : 4));
        const std::vector<uint16_t> gains =
            classic::CalibrationGains(s, row.colour, row.target[1], raw.data(), raw.size());
        ASSERT_EQ(gains.size(), values);
        for (uint32_t i = 0; i < values; ++i) {
            std::vector<uint16_t> column;
            for (uint32_t r = 0; r < kRows; ++r) {
                const size_t at = (uint64_t{r} * values + i) * s.bytesPerSample;
                column.push_back(s.bytesPerSample == 2 ? uint16_t(raw[at] | raw[at + 1] << 8)
                                                       : uint16_t(raw[at] << 8));
            }
            const uint32_t table = row.colour ? i % 3 : 1;
            const uint16_t expected =
                row.colour && row.target[0] == 0 ? 0x4000 : ExpectedGain(column, row.target[table]);
            const uint32_t position = row.colour ? i / 3 + (i % 3) * kWidth : i;
            EXPECT_EQ(gains[position], expected) << "value " << i;
        }
    }
}

TEST(Calibration, WorkedGains) {
    // Target 100: averages 0x6400, 0x3200, 0x1000, 0x7000 give 0x4000, 0x8000, 0xFFFF, 0x4000.
    const uint16_t averages[] = {0x6400, 0x3200, 0x1000, 0x7000};
    const uint16_t expected[] = {0x4000, 0x8000, 0xFFFF, 0x4000};
    for (int k = 0; k < 4; ++k) {
        classic::CalibrationStatus s;
        s.width = 1;
        s.bytesPerSample = 2;
        s.lines = 1;
        const uint8_t raw[2] = {uint8_t(averages[k]), uint8_t(averages[k] >> 8)};
        EXPECT_EQ(classic::CalibrationGains(s, false, 100, raw, 2)[0], expected[k]) << k;
    }
}

TEST(YccMatrix, WordsOfTheModes) {
    struct Row {
        uint8_t mode, filter;
        uint16_t words[9];
    } rows[] = {
        {6, 0, {0x012B, 0x024B, 0x0072, 0x01F4, 0x11A2, 0x1051, 0x10A8, 0x114B, 0x01F4}},
        {2, 0, {0x012B, 0x024B, 0x0072, 0x012B, 0x024B, 0x0072, 0x012B, 0x024B, 0x0072}},
        {2, 2, {0x0400, 0, 0, 0, 0x0400, 0, 0, 0, 0x0400}},
        {4, 0, {0x0400, 0, 0, 0, 0x0400, 0, 0, 0, 0x0400}},
    };
    for (const Row& row : rows) {
        SCANPARAMETER p = Request();
        p.ScanMode = row.mode;
        p.ColorFilter = row.filter;
        uint8_t block[18];
        classic::YccMatrixBlock(p, block);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(block[2 * i] << 8 | block[2 * i + 1], row.words[i]) << int(row.mode) << " word " << i;
    }
}

}  // namespace

namespace {

// The device of the job tests: feeder front and duplex into two buffers, sheets of 150 lines.
std::string Scenario(const std::string& extra = "") {
    return "model ModelAE\n"
           "inquiry-byte 0x26 06\n"
           "inquiry-byte 0x36 01 01 02 08 08 08 43 10 44 00 01\n"
           "inquiry-byte 0x51 00 00 00 00 09 f6 10 68 02 58 00 01\n"
           "media-check 00\n"
           "sheets 2\n"
           "duplex-mode 0\n"
           "sheet 1 lines=150\n"
           "sheet 2 lines=150\n" +
           extra;
}

// A device that holds the thread sending the `nth` command of a kind (opcode, and for READ(10) and
// SEND(10) the data type; -1 any) until the test lets it go.
class HeldIo : public VscanIo {
  public:
    HeldIo(const std::string& scenario, uint8_t opcode, int dataType, int nth)
        : VscanIo(scenario), opcode_(opcode), dataType_(dataType), nth_(nth), go_(goPromise_.get_future()) {}
    ~HeldIo() override { Go(); }
    bool DoIo(uint8_t* cdb, uint8_t* data, uint32_t in, uint32_t out) override {
        if (cdb[0] == opcode_ && (dataType_ < 0 || cdb[2] == dataType_) && ++seen_ == nth_) {
            reached_.set_value();
            go_.wait();
        }
        return VscanIo::DoIo(cdb, data, in, out);
    }
    void WaitReached() { reachedFuture_.wait(); }
    void Go() {
        if (!released_.exchange(true)) goPromise_.set_value();
    }

  private:
    const uint8_t opcode_;
    const int dataType_, nth_;
    std::atomic<int> seen_{0};
    std::atomic<bool> released_{false};
    std::promise<void> reached_;
    std::future<void> reachedFuture_ = reached_.get_future();
    std::promise<void> goPromise_;
    std::shared_future<void> go_;
};

// A job against an in-process virtual scanner: the library's device is `io`, its model CModelAE's
// row with the base rule unless the test names a class.
class ClassicScanJob : public ::testing::Test {
  protected:
    // `list`: a plain CScanner of these features instead.
    void Open(const std::string& scenario, const classic::Device_Features* list = nullptr) {
        Open(std::make_unique<VscanIo>(scenario), list);
    }
    void Open(std::unique_ptr<VscanIo> io, const classic::Device_Features* list = nullptr) {
        ASSERT_TRUE(InitializeDriver());
        io_ = std::move(io);
        if (custom_ != nullptr)
            model_ = std::make_unique<SelectedModel>(std::move(custom_));
        else if (list != nullptr)
            model_ = std::make_unique<SelectedModel>(list);
        else if (modelName_ == nullptr)
            model_ =
                std::make_unique<SelectedModel>(std::make_unique<classic::CModel>(ModelAEWithBaseRule()));
        else
            model_ = std::make_unique<SelectedModel>(modelName_);
        classic::pIo = io_.get();
        ASSERT_TRUE(io_->Inquiry(classic::InquiryData, classic::kInquirySize));
    }
    void TearDown() override {
        if (io_) EndScanJob();
        classic::pIo = nullptr;
        model_.reset();
        io_.reset();
        TerminateDriver();
    }

    // Reads one started page in blocks of `block` bytes until its end; its bytes (without padding)
    // and the status bits of the last read.
    struct Page {
        std::vector<uint8_t> bytes;
        uint8_t status = 0;     // of all reads
        uint8_t endStatus = 0;  // of the read that ended the page
        bool ok = true;
    };
    Page ReadPage(uint32_t block = 7000) {
        Page page;
        std::vector<uint8_t> buffer(block);
        for (int guard = 0; guard < 10000; ++guard) {
            IO_STATUS2 s;
            page.ok = ReadPageBlock(buffer, &s) && page.ok;
            if (s.dwEffectiveSize != 0)
                page.bytes.insert(page.bytes.end(), buffer.begin() + s.dwEffectiveOffset,
                                  buffer.begin() + s.dwEffectiveOffset + s.dwEffectiveSize);
            page.status |= s.bStatus[0];
            if (s.bStatus[0] & 0x02) page.endStatus = s.bStatus[0];
            if ((s.bStatus[0] & 0x02) || classic::dwStatusLong != 0) break;
        }
        return page;
    }
    // Continuous delivery: ReadScanEx in blocks of 7000 bytes until one comes short; the bytes placed.
    void ReadStream(std::vector<uint8_t>* stream) {
        std::vector<uint8_t> buffer(7000);
        for (int guard = 0; guard < 1000; ++guard) {
            IO_STATUS io;
            memset(&io, 0, sizeof io);
            io.pBuffer = buffer.data();
            io.dwRequestedBytes = static_cast<uint32_t>(buffer.size());
            ASSERT_TRUE(ReadScanEx(&io));
            ASSERT_LE(io.dwEffectiveBytes, buffer.size());
            stream->insert(stream->end(), buffer.begin(), buffer.begin() + io.dwEffectiveBytes);
            if (io.dwEffectiveBytes < buffer.size()) break;
        }
    }
    // A new job on the device reads the given sides of the sheet the feeder gives next (NextSheet), each
    // equal to the device's page.
    void ExpectTheNextJobScansTheNextSheet(vscan::VirtualScanner& device, SCANPARAMETER p,
                                           std::initializer_list<vscan::Side> sides);
    // The bytes the device sends for a side of a sheet under the request.
    std::vector<uint8_t> Expected(const SCANPARAMETER& p, uint32_t sheet, vscan::Side side) {
        return DeviceSidePage(io_->Device(), p, sheet, side);
    }

    // A duplex job of the two sheets: front and rear pages in turn, each the device's, with the status
    // of the read that ends the front and the rear page.
    void ScanDuplexSheets(std::array<uint8_t, 2> endStatus) {
        ASSERT_TRUE(StartScanJob());
        SCANPARAMETER p = Request();
        p.ScanMethod = 4;
        ASSERT_TRUE(SetScanParameter(&p));
        for (uint32_t sheet = 1; sheet <= 2; ++sheet) {
            for (vscan::Side side : {vscan::Side::Front, vscan::Side::Rear}) {
                SCOPED_TRACE(std::to_string(sheet) + (side == vscan::Side::Front ? " front" : " rear"));
                ASSERT_TRUE(StartScan());
                const Page page = ReadPage();
                EXPECT_TRUE(page.ok);
                EXPECT_EQ(page.endStatus, endStatus[side == vscan::Side::Front ? 0 : 1]);
                EXPECT_EQ(page.bytes, Expected(p, sheet, side));
                EXPECT_TRUE(StopScan());
            }
        }
        EXPECT_FALSE(classic::blAPJobWorking);
    }

    std::unique_ptr<VscanIo> io_;
    std::unique_ptr<SelectedModel> model_;
    const char* modelName_ = nullptr;
    std::unique_ptr<classic::CScanner> custom_;  // the next Open's model object instead of modelName_
};

TEST_F(ClassicScanJob, SimplexBatchDeliversEverySheetThroughTheGamma) {
    Open(Scenario());
    uint8_t gamma[256];
    for (int i = 0; i < 256; ++i) gamma[i] = static_cast<uint8_t>(255 - i);
    ASSERT_TRUE(StartScanJob());
    SCANPARAMETER p = Request();
    ASSERT_TRUE(SetScanParameter(&p));
    ASSERT_TRUE(SetGammaTable(gamma, 0, 256));
    for (uint32_t sheet = 1; sheet <= 2; ++sheet) {
        SCOPED_TRACE(sheet);
        ASSERT_TRUE(StartScan());
        const Page page = ReadPage();
        EXPECT_TRUE(page.ok);
        EXPECT_EQ(page.status & 0x86, 0x86);  // a whole short page: start and end
        std::vector<uint8_t> expected = Expected(p, sheet, vscan::Side::Front);
        ASSERT_EQ(expected.size(), 150u * 200u);
        for (uint8_t& b : expected) b = gamma[b];
        EXPECT_EQ(page.bytes, expected);
        EXPECT_TRUE(StopScan());
    }
    uint8_t paper = 1;
    EXPECT_TRUE(GetADFStatus(&paper));
    EXPECT_EQ(paper & 1, 0);
    EXPECT_FALSE(classic::blAPJobWorking);
    // The window the device took holds the request: 100 dpi, 2 x 3 inch in 1/1200 inch, 8-bit gray of
    // 200 bytes a line and 300 lines, from the feeder.
    const vscan::Bytes& w = io_->Device().Classic()->Window();
    ASSERT_EQ(w.size(), classic::kWindowBlockSize);
    const auto be = [&w](size_t at, int n) {
        uint32_t v = 0;
        for (int k = 0; k < n; ++k) v = v << 8 | w[8 + at + k];
        return v;
    };
    EXPECT_EQ(be(2, 2), 100u);
    EXPECT_EQ(be(4, 2), 100u);
    EXPECT_EQ(be(6, 4), 0u);
    EXPECT_EQ(be(14, 4), 2400u);
    EXPECT_EQ(be(18, 4), 3600u);
    EXPECT_EQ(be(25, 1), 2u);
    EXPECT_EQ(be(26, 1), 8u);
    EXPECT_EQ(be(45, 2), 200u);
    EXPECT_EQ(be(47, 2), 300u);
    EXPECT_EQ(be(42, 1) & 0x80, 0x80u);
    // Each page end note carries the hash of the bytes sent, those of the device's page.
    std::vector<std::string> ends;
    for (const std::string& note : io_->Device().GetJournal().Notes())
        if (note.rfind("page-end", 0) == 0) ends.push_back(note);
    ASSERT_EQ(ends.size(), 2u);
    for (uint32_t sheet = 1; sheet <= 2; ++sheet) {
        const std::vector<uint8_t> sent = Expected(p, sheet, vscan::Side::Front);
        vscan::PageHash hash;
        hash.Add(sent.data(), sent.size());
        EXPECT_NE(ends[sheet - 1].find("hash=" + hash.Text()), std::string::npos) << ends[sheet - 1];
    }
}

TEST_F(ClassicScanJob, FiftyJobsLeaveNoThreadOrDescriptor) {
    Open(Scenario("sheet 1 lines=20\n"));
    SCANPARAMETER p = Request();
    p.byTotalpages = 1;  // the job ends after the first sheet, which stays a sheet to come
    size_t threads = 0, descriptors = 0;
    for (int job = 0; job < 50; ++job) {
        ASSERT_TRUE(StartScanJob());
        ASSERT_TRUE(SetScanParameter(&p));
        ASSERT_TRUE(StartScan()) << job;
        ASSERT_TRUE(ReadPage().ok);
        ASSERT_TRUE(StopScan());
        ASSERT_TRUE(EndScanJob());
        if (job == 0) {
            threads = FolderEntries("/proc/self/task");
            descriptors = FolderEntries("/proc/self/fd");
        }
        // The feeder is refilled: a fresh device for the next job.
        classic::pIo = nullptr;
        io_ = std::make_unique<VscanIo>(Scenario("sheet 1 lines=20\n"));
        classic::pIo = io_.get();
    }
    EXPECT_EQ(FolderEntries("/proc/self/task"), threads);
    EXPECT_EQ(FolderEntries("/proc/self/fd"), descriptors);
}

TEST_F(ClassicScanJob, TerminateDriverEndsARunningJob) {
    Open(Scenario());
    ASSERT_TRUE(StartScanJob());
    SCANPARAMETER p = Request();
    ASSERT_TRUE(SetScanParameter(&p));
    ASSERT_TRUE(StartScan());
    ASSERT_TRUE(classic::gPipes.threadStarted);
    // Mid-page: the job's reading thread is cancelled and joined, its pipes freed.
    EXPECT_TRUE(TerminateDriver());
    EXPECT_FALSE(classic::blAPJobWorking);
    EXPECT_FALSE(classic::gPipes.threadStarted);
    EXPECT_EQ(classic::gPipes.io, nullptr);
    io_.reset();
    ASSERT_TRUE(InitializeDriver());
}

TEST_F(ClassicScanJob, KnownLengthPageIsPaddedAfterItsEnd) {
    Open(Scenario());
    ASSERT_TRUE(StartScanJob());
    SCANPARAMETER p = Request();
    ASSERT_TRUE(SetScanParameter(&p));
    ASSERT_TRUE(StartScan());
    std::vector<uint8_t> whole(200u * 300u);
    ASSERT_TRUE(ReadScan(nullptr, whole.data(), static_cast<uint32_t>(whole.size())));
    uint8_t eop = 0;
    EXPECT_TRUE(GetEOPStatus(&eop));
    const std::vector<uint8_t> expected = Expected(p, 1, vscan::Side::Front);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), whole.begin()));
    EXPECT_TRUE(
        std::all_of(whole.begin() + expected.size(), whole.end(), [](uint8_t b) { return b == 0xDC; }));
    EXPECT_TRUE(StopScan());
}

TEST_F(ClassicScanJob, DuplexSheetGivesFrontThenRearFromMemory) {
    Open(Scenario());
    ASSERT_TRUE(StartScanJob());
    // The end of the front page says that the rear follows.
    ScanDuplexSheets({0x83, 0x82});
}

// Duplex modes 4 and 5: the device gives front and rear as two pages of one SCAN; mode 4 releases the
// unit after the front too.
TEST_F(ClassicScanJob, DuplexInASimplexFlowGivesTwoPagesASheet) {
    static const classic::Device_Features kList[] = {0};
    for (uint32_t mode : {4u, 5u}) {
        SCOPED_TRACE(mode);
        std::string scenario = Scenario();
        scenario.replace(scenario.find("duplex-mode 0"), 13, "duplex-mode 4");
        Open(scenario, kList);
        (*model_)->dwDuplexMode = mode;
        ScanDuplexSheets({0x82, 0x82});
        size_t releases = 0;
        for (const vscan::JournalEntry& e : io_->Device().GetJournal().Entries())
            releases += e.cdb[0] == 0x17;
        EXPECT_EQ(releases, mode == 4 ? 4u : 2u);
        TearDown();
    }
}

// Windows of random sizes (whole lines of gray or colour at 100 dpi): each page is the device's.
TEST_F(ClassicScanJob, RandomWindowSizes) {
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 12; ++round) {
        SCANPARAMETER p = Request();
        p.PixelNum = static_cast<uint16_t>(1 + next(400));
        p.Width = static_cast<uint16_t>(p.PixelNum * 3);
        p.LineNum = static_cast<uint16_t>(1 + next(300));
        p.Length = static_cast<uint16_t>(p.LineNum * 3);
        if (next(2) == 1) {
            p.ScanMode = 4;
            p.BitsPerPixel = 24;
        }
        p.byTotalpages = 1;
        SCOPED_TRACE(std::to_string(p.PixelNum) + " x " + std::to_string(p.LineNum) + " bits " +
                     std::to_string(p.BitsPerPixel));
        Open(
            "model ModelAE\ninquiry-byte 0x26 06\ninquiry-byte 0x36 01 01 02 08 08 08 43 10 44 00 01\n"
            "media-check 00\nsheets 1\n");
        ASSERT_TRUE(StartScanJob());
        ASSERT_TRUE(SetScanParameter(&p));
        ASSERT_TRUE(StartScan());
        const Page page = ReadPage(64 + next(5000));
        EXPECT_TRUE(page.ok);
        EXPECT_EQ(page.bytes, Expected(p, 1, vscan::Side::Front));
        EXPECT_TRUE(StopScan());
        TearDown();
    }
}

// Continuous delivery: the pages of both sheets in one stream of reads; ReadScanEx reports the bytes
// placed, so the zero-filled tail after the last page end is not counted.
TEST_F(ClassicScanJob, ContinuousDeliveryStreamsThePages) {
    static const classic::Device_Features kDropAfterMark[] = {38, 0};
    Open(Scenario(), kDropAfterMark);
    ASSERT_TRUE(StartScanJob());
    SCANPARAMETER p = Request();
    p.ExtScanParam = 0x2000;
    ASSERT_TRUE(SetScanParameter(&p));
    ASSERT_TRUE(StartScan());
    std::vector<uint8_t> stream;
    ASSERT_NO_FATAL_FAILURE(ReadStream(&stream));
    std::vector<uint8_t> expected = Expected(p, 1, vscan::Side::Front);
    const std::vector<uint8_t> second = Expected(p, 2, vscan::Side::Front);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(stream, expected);
    EXPECT_EQ(classic::gScanning.Page(), 3u);  // the start and two page ends
    EXPECT_TRUE(StopScan());
    EXPECT_FALSE(classic::blAPJobWorking);
}

// Continuous duplex delivers both sides in each read: the front stream into pBuffer, the rear stream
// into pBufferRear, each the device's sides of the two sheets in turn.
TEST_F(ClassicScanJob, ContinuousDuplexStreamsBothSidesInEachRead) {
    static const classic::Device_Features kDropAfterMark[] = {38, 0};
    Open(Scenario(), kDropAfterMark);
    ASSERT_TRUE(StartScanJob());
    SCANPARAMETER p = Request();
    p.ScanMethod = 4;
    p.ExtScanParam = 0x2000;
    ASSERT_TRUE(SetScanParameter(&p));
    ASSERT_TRUE(StartScan());
    EXPECT_TRUE(classic::gJob.blTransferDuplexTwoSide);
    std::vector<uint8_t> streams[2];
    std::vector<uint8_t> front(7000), rear(7000);
    for (int guard = 0; guard < 1000; ++guard) {
        IO_STATUS2 s;
        memset(&s, 0, sizeof s);
        s.pBuffer = front.data();
        s.pBufferRear = rear.data();
        s.dwBufferSize = 7000;
        ASSERT_TRUE(ReadScanEx2(&s));
        streams[0].insert(streams[0].end(), front.begin(), front.begin() + s.dwReturnSize);
        streams[1].insert(streams[1].end(), rear.begin(), rear.begin() + s.dwReturnSize);
        if (s.dwReturnSize < 7000) break;
    }
    for (vscan::Side side : {vscan::Side::Front, vscan::Side::Rear}) {
        std::vector<uint8_t> expected = Expected(p, 1, side);
        const std::vector<uint8_t> second = Expected(p, 2, side);
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_TRUE(streams[side == vscan::Side::Front ? 0 : 1] == expected);
    }
    EXPECT_TRUE(StopScan());
    EXPECT_FALSE(classic::blAPJobWorking);
}

TEST_F(ClassicScanJob, PageLimitEndsTheJobWithPaperLeft) {
    Open(Scenario());
    ASSERT_TRUE(StartScanJob());
    SCANPARAMETER p = Request();
    p.byTotalpages = 1;
    ASSERT_TRUE(SetScanParameter(&p));
    ASSERT_TRUE(StartScan());
    EXPECT_TRUE(ReadPage().ok);
    EXPECT_TRUE(StopScan());
    EXPECT_FALSE(classic::blAPJobWorking);
    uint8_t paper = 0;
    EXPECT_TRUE(GetADFStatus(&paper));
    EXPECT_EQ(paper & 1, 1);  // the second sheet is still in the feeder
}

TEST_F(ClassicScanJob, LampWarmsUpBeforeTheParameterIsTaken) {
    Open(Scenario("lamp-warm 2\n"));
    ASSERT_TRUE(StartScanJob());
    SCANPARAMETER p = Request();
    for (int poll = 0; poll < 2; ++poll) {
        EXPECT_FALSE(SetScanParameter(&p));
        EXPECT_EQ(classic::dwStatus, uint32_t{classic::HV_SCANNER_WARM_UP});
        EXPECT_EQ(classic::dwStatusLong, uint32_t{ZEPH_SCANNER_WARM_UP});
    }
    EXPECT_TRUE(SetScanParameter(&p));
}

TEST_F(ClassicScanJob, RefusedStartsLeaveNoJob) {
    struct Row {
        const char* name;
        std::string scenario;
        std::function<void(SCANPARAMETER&)> change;
        uint32_t status, statusLong;
    } rows[] = {
        {"no paper",
         "model ModelAE\ninquiry-byte 0x26 06\ninquiry-byte 0x36 01 01 02 08 08 08 43 10 44 00 01\n"
         "media-check 00\nsheets 1\nsheet 1 lines=10\n",
         [](SCANPARAMETER&) {}, 0, 0},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        Open(row.scenario);
        ASSERT_TRUE(StartScanJob());
        SCANPARAMETER p = Request();
        row.change(p);
        ASSERT_TRUE(SetScanParameter(&p));
        if (row.status == 0) {
            // The only sheet is scanned first: then the feeder is empty.
            ASSERT_TRUE(StartScan());
            ReadPage();
            StopScan();
            row.status = classic::HV_SCSI_NO_PAPER;
            row.statusLong = ZEPH_NO_PAPER_IN_ADF;
        }
        EXPECT_FALSE(StartScan());
        EXPECT_EQ(classic::dwStatus, row.status);
        EXPECT_EQ(classic::dwStatusLong, row.statusLong);
        EXPECT_FALSE(classic::blAPJobWorking);
        TearDown();
    }
}

// The sheet the feeder gives next, from its journal: the one after the last "sheet-start sheet=N", or
// the last sheet withdrawn before its end ("sheet-back sheet=N"), which went back on top of the tray.
uint32_t NextSheet(vscan::VirtualScanner& device) {
    uint32_t next = 1;
    for (const std::string& note : device.GetJournal().Notes()) {
        if (note.rfind("sheet-start sheet=", 0) == 0)
            next = static_cast<uint32_t>(std::stoul(note.substr(18))) + 1;
        else if (note.rfind("sheet-back sheet=", 0) == 0)
            next = static_cast<uint32_t>(std::stoul(note.substr(17)));
    }
    return next;
}

void ClassicScanJob::ExpectTheNextJobScansTheNextSheet(vscan::VirtualScanner& device, SCANPARAMETER p,
                                                       std::initializer_list<vscan::Side> sides) {
    const uint32_t next = NextSheet(device);
    ASSERT_LE(next, 3u);
    classic::ClearStatusWords();
    p.byTotalpages = static_cast<uint8_t>(sides.size());
    ASSERT_TRUE(StartScanJob());
    ASSERT_TRUE(SetScanParameter(&p));
    for (vscan::Side side : sides) {
        ASSERT_TRUE(StartScan()) << classic::dwStatusLong;
        const Page got = ReadPage();
        EXPECT_TRUE(got.ok);
        EXPECT_EQ(got.bytes, Expected(p, next, side)) << "sheet " << next;
        EXPECT_TRUE(StopScan());
    }
    EXPECT_FALSE(classic::blAPJobWorking);
}

// The sheets the feeder picked and how each left (journal "sheet-start" and "sheet-end ... how=").
std::vector<std::string> SheetEnds(vscan::VirtualScanner& device, int* started) {
    std::vector<std::string> ends;
    *started = 0;
    for (const std::string& note : device.GetJournal().Notes()) {
        if (note.rfind("sheet-start ", 0) == 0) ++*started;
        if (note.rfind("sheet-end ", 0) == 0) ends.push_back(note.substr(note.find("how=") + 4));
    }
    return ends;
}

// A batch job (no page count) that the caller ends after some pages: the reading thread feeds a sheet
// only once a page of it is started, so exactly the sheets of those pages are fed, each read to its end.
TEST_F(ClassicScanJob, ASheetIsFedOnlyWhenAPageOfItIsStarted) {
    const struct {
        const char* name;
        uint8_t method;
        int pages, sheets;
    } rows[] = {{"one front page", 1, 1, 1},
                {"two front pages", 1, 2, 2},
                {"one duplex page", 4, 1, 1},
                {"two duplex pages", 4, 2, 1},
                {"three duplex pages", 4, 3, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string scenario = Scenario("sheet 3 lines=150\n");
        scenario.replace(scenario.find("sheets 2"), 8, "sheets 3");
        Open(scenario);
        ASSERT_TRUE(StartScanJob());
        SCANPARAMETER p = Request();
        p.ScanMethod = row.method;
        ASSERT_TRUE(SetScanParameter(&p));
        for (int page = 1; page <= row.pages; ++page) {
            ASSERT_TRUE(StartScan());
            EXPECT_TRUE(ReadPage().ok);
            EXPECT_TRUE(StopScan());
        }
        EXPECT_TRUE(classic::blAPJobWorking);
        EndScanJob();
        EXPECT_FALSE(classic::gPipes.threadStarted);
        int started = 0;
        const std::vector<std::string> ends = SheetEnds(io_->Device(), &started);
        EXPECT_EQ(started, row.sheets);
        EXPECT_EQ(ends, std::vector<std::string>(static_cast<size_t>(row.sheets), "done"));
        TearDown();
    }
}

namespace {

// A Tolva-sensor class that counts the runs of its rules.
class CountingTolvaModel : public classic::CModel {
  public:
    CountingTolvaModel() : CModel(*classic::FindModelClass("CModelAM")) {}
    void InitializeNewScanParameter() override {
        ++runs;
        CModel::InitializeNewScanParameter();
    }
    void InitializeImageVariables() override {
        ++runs;
        CModel::InitializeImageVariables();
    }
    int runs = 0;
};

}  // namespace

// A parameter the check refuses (depth 0 among them) fails SetScanParameter, and the job start after it
// fails with the same words before any model rule runs on it.
TEST_F(ClassicScanJob, RefusedParameterRunsNoModelRule) {
    const struct {
        const char* name;
        std::function<void(SCANPARAMETER&)> change;
    } rows[] = {
        {"depth 0", [](SCANPARAMETER& p) { p.BitsPerPixel = 0; }},
        {"colour of depth 0", [](SCANPARAMETER& p) { p.ScanMode = 4, p.BitsPerPixel = 0; }},
        {"mode 5", [](SCANPARAMETER& p) { p.ScanMode = 5; }},
        {"above the device's resolution", [](SCANPARAMETER& p) { p.XRes = p.YRes = 700; }},
        {"odd line boundary of YCC",
         [](SCANPARAMETER& p) { p.ScanMode = 6, p.BitsPerPixel = 12, p.LineNum = 301; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto model = std::make_unique<CountingTolvaModel>();
        CountingTolvaModel* counted = model.get();
        custom_ = std::move(model);
        Open(Scenario());
        ASSERT_TRUE(StartScanJob());
        SCANPARAMETER p = Request();
        row.change(p);
        EXPECT_FALSE(SetScanParameter(&p));
        EXPECT_EQ(classic::dwStatusLong, uint32_t{ZEPH_PARAMETER_CHECK_ERROR});
        classic::ClearStatusWords();
        EXPECT_FALSE(StartScan());
        EXPECT_EQ(classic::dwStatus, uint32_t{classic::HV_PARAMETER_CHECK_ERROR});
        EXPECT_EQ(classic::dwStatusLong, uint32_t{ZEPH_PARAMETER_CHECK_ERROR});
        EXPECT_EQ(counted->runs, 0);
        EXPECT_FALSE(classic::blAPJobWorking);
        EndScanJob();
        TearDown();
    }
}

// DoCancel from another thread at each point of a two-page job (three sheets in the feeder): the
// reading thread is held at the point's command while the cancel comes. The job ends without a thread
// left, the pages before the point whole, the cancel reported when a page was cut; the next job on the
// same device scans the sheet the feeder gives next (a sheet withdrawn before its end again).
TEST_F(ClassicScanJob, CancelAtEveryPointEndsTheJobAndTheNextJobScans) {
    struct Row {
        const char* name;
        uint8_t opcode;  // the held command; 0: none, the cancel comes before the first StartScan
        int dataType, nth;
        uint32_t afterPage;  // the cancel comes once this page is read to its end (0: after StartScan)
        uint32_t wholePages;
        bool aborted;  // the job ends with 159 / 2010
    } rows[] = {
        {"before the job starts (ignored)", 0, -1, 0, 0, 2, false},
        {"while the window is sent", classic::kOpSetWindow, -1, 1, 0, 0, true},
        {"during calibration", classic::kOpRead, 0x60, 1, 0, 0, true},
        {"mid-page", classic::kOpRead, 0, 2, 0, 0, true},
        {"between pages", classic::kOpReserveUnit, -1, 2, 1, 1, true},
        {"at the job end", classic::kOpReleaseUnit, -1, 2, 2, 2, false},
    };
    const auto cancelFromAnotherThread = [] { std::thread([] { DoCancel(); }).join(); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string scenario =
            "model ModelAE\ninquiry-byte 0x26 06\ninquiry-byte 0x36 01 01 02 08 08 08 43 10 44 00 01\n"
            "media-check 00\nsheets 3\n";
        auto held = std::make_unique<HeldIo>(scenario, row.opcode, row.dataType, row.nth);
        HeldIo* io = held.get();
        Open(std::move(held));
        // Pages of 240000 bytes, read in several blocks; the job ends after two.
        SCANPARAMETER p = Request();
        p.XRes = p.YRes = 200;
        p.PixelNum = 400;
        p.LineNum = 600;
        p.byTotalpages = 2;
        ASSERT_TRUE(StartScanJob());
        ASSERT_TRUE(SetScanParameter(&p));
        if (row.opcode == 0) cancelFromAnotherThread();
        uint32_t whole = 0;
        bool failed = false;
        for (uint32_t page = 1; page <= 2 && (page == 1 || classic::blAPJobWorking); ++page) {
            ASSERT_TRUE(StartScan());
            if (row.opcode != 0 && row.afterPage == 0 && page == 1) {
                io->WaitReached();
                cancelFromAnotherThread();
                io->Go();
            }
            const Page got = ReadPage();
            if (got.ok && got.bytes == Expected(p, page, vscan::Side::Front)) ++whole;
            failed |= !got.ok;
            if (row.opcode != 0 && row.afterPage == page) {
                io->WaitReached();
                cancelFromAnotherThread();
                io->Go();
            }
            failed |= !StopScan();
        }
        EXPECT_EQ(whole, row.wholePages);
        EXPECT_EQ(failed, row.aborted);
        if (row.aborted) {
            EXPECT_EQ(classic::dwStatus, uint32_t{classic::HV_READ_ABORT});
            EXPECT_EQ(classic::dwStatusLong, uint32_t{ZEPH_READ_ABORT});
        }
        EXPECT_FALSE(classic::blAPJobWorking);
        EXPECT_FALSE(classic::gPipes.threadStarted);
        // The next job: one page, the next sheet's.
        ExpectTheNextJobScansTheNextSheet(io->Device(), p, {vscan::Side::Front});
        TearDown();
    }
}

// A device with a MICR reader: each record the command object gives is numbered, its characters name
// the number; `fills` false keeps the command layer's own answer (a zeroed record).
class MicrIo : public VscanIo {
  public:
    MicrIo(const std::string& scenario, bool fills) : VscanIo(scenario), fills_(fills) {}
    bool IsMicrReady() override { return true; }
    bool GetMicrData(T_MICR_DATA* record) override {
        const int number = ++records_;
        if (!fills_) return VscanIo::GetMicrData(record);
        record->RecordNo = static_cast<uint64_t>(number);
        record->FontType = 2;
        snprintf(reinterpret_cast<char*>(record->pMicrData), classic::kMicrCharacters, "E13B record %d",
                 number);
        return true;
    }
    int Records() const { return records_; }

  private:
    const bool fills_;
    std::atomic<int> records_{0};
};

// MICR: with the switch on and a reader ready, every page's record reaches GetMicrData after the page
// end, page by page and in continuous delivery, into the caller's own character buffer; with the
// switch off the reader is never asked.
TEST_F(ClassicScanJob, MicrRecordOfEachPage) {
    static const classic::Device_Features kDropAfterMark[] = {38, 0};
    struct Row {
        const char* name;
        uint8_t enable;
        bool fills, continuous;
    } rows[] = {
        {"page by page", 1, true, false},
        {"continuous delivery", 1, true, true},
        {"the command layer's zeroed record", 1, false, false},
        {"switch off", 0, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto micr = std::make_unique<MicrIo>(Scenario(), row.fills);
        MicrIo* io = micr.get();
        Open(std::move(micr), row.continuous ? kDropAfterMark : nullptr);
        classic::bEnableMicr = row.enable;
        SCANPARAMETER p = Request();
        if (row.continuous) p.ExtScanParam = 0x2000;
        ASSERT_TRUE(StartScanJob());
        ASSERT_TRUE(SetScanParameter(&p));
        uint8_t characters[classic::kMicrCharacters];
        T_MICR_DATA record;
        const auto take = [&] {
            memset(characters, 0xEE, sizeof characters);
            memset(&record, 0xEE, sizeof record);
            record.pMicrData = characters;
            EXPECT_TRUE(GetMicrData(&record));
            EXPECT_EQ(record.pMicrData, characters);
        };
        const auto expect = [&](int number) {
            char text[classic::kMicrCharacters] = {};
            if (number != 0) snprintf(text, sizeof text, "E13B record %d", number);
            EXPECT_EQ(record.RecordNo, uint64_t(number));
            EXPECT_EQ(record.FontType, number != 0 ? 2u : 0u);
            EXPECT_EQ(memcmp(characters, text, sizeof text), 0) << reinterpret_cast<const char*>(characters);
        };
        ASSERT_TRUE(StartScan());
        if (row.continuous) {
            std::vector<uint8_t> stream;
            ASSERT_NO_FATAL_FAILURE(ReadStream(&stream));
            EXPECT_TRUE(StopScan());
            // The sheet end after the last page of the stream sends one more record, as the page
            // ends did.
            take();
            expect(3);
        } else {
            for (int sheet = 1; sheet <= 2; ++sheet) {
                if (sheet == 2) {
                    ASSERT_TRUE(StartScan());
                }
                EXPECT_TRUE(ReadPage().ok);
                EXPECT_TRUE(StopScan());
                take();
                expect(row.enable != 0 && row.fills ? sheet : 0);
            }
        }
        EXPECT_EQ(io->Records(), row.enable == 0 ? 0 : row.continuous ? 3 : 2);
        EXPECT_FALSE(classic::blAPJobWorking);
        classic::bEnableMicr = 0;
        TearDown();
    }
}

// Calibration by the device's status block (scripted): the gain tables sent (SEND 0x82) by their
// number and qualifiers, each the gains of the device's calibration data computed here. Bit 0 sends
// colour gains as three tables, otherwise the red one goes alone with qualifier 2; bit 4 changes
// nothing (the gain table is always there); state 3, and state 2 in a preview, send none.
TEST_F(ClassicScanJob, CalibrationSendsTheGainTablesTheStatusAsks) {
    struct Row {
        const char* name;
        uint8_t state, flags;
        uint8_t mode, filter;
        bool preview;
        std::vector<uint16_t> qualifiers;  // of the tables sent: 0 red, 1 green, 2 blue; the single one 2
        std::vector<int> tables;           // the table each carries: 0 red, 1 green, 2 blue, 3 gray
    } rows[] = {
        {"colour, bit 0: three tables", 1, 0x01, 4, 0, false, {0, 1, 2}, {0, 1, 2}},
        {"colour without bit 0: the red table", 1, 0x00, 4, 0, false, {2}, {0}},
        {"colour, bit 4 without bit 0", 1, 0x10, 4, 0, false, {2}, {0}},
        {"colour, bits 0 and 4", 1, 0x11, 4, 0, false, {0, 1, 2}, {0, 1, 2}},
        {"gray with a drop-out colour, bit 0: one table", 1, 0x01, 2, 2, false, {2}, {3}},
        {"not required", 3, 0x01, 4, 0, false, {}, {}},
        {"state 2 in a preview", 2, 0x01, 4, 0, true, {}, {}},
    };
    constexpr uint32_t kWidth = 100, kRows = 3;
    const uint16_t targets[3] = {240, 200, 160};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        char status[200];
        snprintf(status, sizeof status,
                 "read 0x60 00 %02x 02 %02x %02x %02x 00 00 00 00 %02x 00 %02x 00 %02x 00 00 00 00 00 00\n",
                 kWidth, 3 * kRows, row.state, row.flags, targets[0], targets[1], targets[2]);
        Open(Scenario(status));
        SCANPARAMETER p = Request();
        p.ScanMode = row.mode;
        p.BitsPerPixel = row.mode == 4 ? 24 : 8;
        p.ColorFilter = row.filter;
        if (row.preview) p.ExtScanParam = 0x4000;
        p.byTotalpages = 1;
        ASSERT_TRUE(StartScanJob());
        ASSERT_TRUE(SetScanParameter(&p));
        ASSERT_TRUE(StartScan());
        EXPECT_TRUE(ReadPage().ok);
        EXPECT_TRUE(StopScan());
        const bool colour = row.mode == 4;
        std::vector<uint8_t> raw;
        std::vector<vscan::JournalEntry> sends;
        for (const vscan::JournalEntry& e : io_->Device().GetJournal().Entries()) {
            if (e.cdb[0] == classic::kOpRead && (e.cdb[2] == 0x61 || e.cdb[2] == 0x62)) {
                EXPECT_EQ(e.cdb[2], colour ? 0x62 : 0x61);
                raw = e.data;
            }
            if (e.cdb[0] == classic::kOpSend && e.cdb[2] == 0x82) sends.push_back(e);
        }
        ASSERT_EQ(sends.size(), row.qualifiers.size());
        if (sends.empty()) {
            EXPECT_TRUE(raw.empty());
            TearDown();
            continue;
        }
        // Rows of f values (three a pixel in colour), two bytes a sample, low byte first.
        const uint32_t f = colour ? 3 * kWidth : kWidth, down = colour ? kRows : 3 * kRows;
        ASSERT_EQ(raw.size(), 2u * f * down);
        for (size_t k = 0; k < sends.size(); ++k) {
            const vscan::JournalEntry& e = sends[k];
            EXPECT_EQ(e.cdb[4] << 8 | e.cdb[5], row.qualifiers[k]) << "table " << k;
            ASSERT_EQ(e.data.size(), 2u * kWidth) << "table " << k;
            const int table = row.tables[k];
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint32_t value = table == 3 ? x : 3 * x + table;
                std::vector<uint16_t> column;
                for (uint32_t r = 0; r < down; ++r) {
                    const size_t at = 2 * (size_t{r} * f + value);
                    column.push_back(static_cast<uint16_t>(raw[at] | raw[at + 1] << 8));
                }
                // Gray with drop-out green takes the green target.
                const uint16_t target = targets[table == 3 ? 1 : table];
                EXPECT_EQ(e.data[2 * x] << 8 | e.data[2 * x + 1], ExpectedGain(column, target))
                    << "table " << k << " pixel " << x;
            }
        }
        TearDown();
    }
}

TEST_F(ClassicScanJob, DeviceFaultsEndThePageWithTheirStatus) {
    struct Row {
        const char* name;
        std::string sheet;
        uint32_t status, statusLong;
    } rows[] = {
        {"jam 1", "sheet 1 jam=100000\n", 103, 3301},
        {"jam 5", "jam-number 5\nsheet 1 jam=100000\n", 103, 3305},
        {"multifeed mid-sheet", "sheet 1 multifeed=100000\n", classic::HV_MULTI_FEED, ZEPH_MULTI_FEED},
        // The device's 2027 sets the multifeed flag; its error packet carries 187 / 3101.
        {"multifeed at the page end", "sheet 1 multifeed=end\n", classic::HV_MULTI_FEED, ZEPH_MULTI_FEED},
        {"cancel key", "sheet 1 cancel=100000\n", classic::HV_READ_ABORT, ZEPH_READ_ABORT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Open(
            "model ModelAE\ninquiry-byte 0x26 06\ninquiry-byte 0x36 01 01 02 08 08 08 43 10 44 00 01\n"
            "media-check 00\nsheets 2\n" +
            row.sheet);
        ASSERT_TRUE(StartScanJob());
        // A page of 240000 bytes, read by the device in several blocks.
        SCANPARAMETER p = Request();
        p.XRes = p.YRes = 200;
        p.PixelNum = 400;
        p.LineNum = 600;
        ASSERT_TRUE(SetScanParameter(&p));
        ASSERT_TRUE(StartScan());
        const Page page = ReadPage();
        EXPECT_FALSE(page.ok);
        EXPECT_EQ(classic::dwStatus, row.status);
        EXPECT_EQ(classic::dwStatusLong, row.statusLong);
        EXPECT_FALSE(StopScan());
        EXPECT_FALSE(classic::blAPJobWorking);
        TearDown();
    }
}

}  // namespace

namespace {

// A ModelBI of the contact image sensor with the inquiry's default layout: feeder front, sheets of
// 150 lines.
std::string SensorScenario(const std::string& extra = "") {
    return "model ModelBI\n"
           "inquiry-byte 0x26 06\n"
           "inquiry-byte 0x36 01 01 02 08 08 08 43 90 44 00 01\n"
           "inquiry-byte 0x51 00 00 00 00 09 f6 10 68 02 58 00 01\n"
           "contact-sensor\n"
           "media-check 00\n"
           "sheets 1\n" +
           extra;
}

// A request of the feeder's front: `inches100` hundredths of an inch across, 150 lines.
SCANPARAMETER SensorRequest(uint8_t mode, uint16_t dpi, uint16_t inches100) {
    SCANPARAMETER p = Request();
    p.ScanMode = mode;
    p.BitsPerPixel = mode == 4 ? 24 : mode <= 1 ? 1 : 8;
    p.XRes = p.YRes = dpi;
    p.Width = static_cast<uint16_t>(inches100 * 3);
    p.PixelNum = static_cast<uint16_t>(uint32_t{dpi} * inches100 / 100);
    p.Length = static_cast<uint16_t>(150 * 300 / dpi);
    p.LineNum = 150;
    return p;
}

// The largest difference between the means of 16 x 16 pixel blocks of `out` (w x h pixels of `n`
// bytes) and the means of the same part of the page in `source` (sw x sh pixels).
double LargestBlockMeanDifference(const std::vector<uint8_t>& out, uint32_t w, uint32_t h,
                                  const std::vector<uint8_t>& source, uint32_t sw, uint32_t sh, uint32_t n) {
    const auto mean = [n](const std::vector<uint8_t>& img, uint32_t width, uint32_t x0, uint32_t x1,
                          uint32_t y0, uint32_t y1, uint32_t c) {
        double sum = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) sum += img[(size_t{y} * width + x) * n + c];
        return sum / double((x1 - x0) * (y1 - y0));
    };
    double worst = 0;
    for (uint32_t by = 0; by + 16 <= h; by += 16)
        for (uint32_t bx = 0; bx + 16 <= w; bx += 16)
            for (uint32_t c = 0; c < n; ++c) {
                const double m = mean(out, w, bx, bx + 16, by, by + 16, c);
                const double s =
                    mean(source, sw, bx * sw / w, (bx + 16) * sw / w, by * sh / h, (by + 16) * sh / h, c);
                worst = std::max(worst, std::abs(m - s));
            }
    return worst;
}

}  // namespace

// The contact-image-sensor model: the device sends whole sensor lines, sections interleaved with
// dead pixels between them; the host packs them back, so at 300 and 600 dpi the page is the device's
// page of the caller's window byte for byte, scaled requests come back at their size and close to it,
// line art is the gray page's threshold.
TEST_F(ClassicScanJob, ContactSensorPagesComeBackWhole) {
    struct Row {
        const char* name;
        uint8_t mode;
        uint16_t dpi;
        uint16_t inches100;
        double bound;  // mean absolute difference to the device page at the caller's size; 0: equal
    } rows[] = {
        {"gray 300", 2, 300, 200, 0},   {"colour 300", 4, 300, 150, 0}, {"gray 600", 2, 600, 100, 0},
        {"colour 600", 4, 600, 100, 0}, {"gray 200", 2, 200, 200, 8},   {"colour 150", 4, 150, 200, 8},
        {"gray 400", 2, 400, 100, 8},
    };
    modelName_ = "CModelBI";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Open(SensorScenario());
        ASSERT_TRUE(StartScanJob());
        SCANPARAMETER p = SensorRequest(row.mode, row.dpi, row.inches100);
        ASSERT_TRUE(SetScanParameter(&p));
        ASSERT_TRUE(StartScan()) << classic::dwStatusLong;
        const Page page = ReadPage();
        EXPECT_TRUE(page.ok);
        EXPECT_TRUE(StopScan());
        const std::vector<uint8_t> expected = Expected(p, 1, vscan::Side::Front);
        ASSERT_EQ(page.bytes.size(), expected.size());
        if (row.bound == 0) {
            EXPECT_TRUE(page.bytes == expected);
        } else {
            // The device's page at the sensor's resolution, of the same part of the paper.
            const uint16_t sensor = row.dpi < 300 ? 300 : 600;
            SCANPARAMETER d = p;
            d.XRes = d.YRes = sensor;
            d.PixelNum = static_cast<uint16_t>(uint32_t{p.PixelNum} * sensor / row.dpi);
            d.LineNum = static_cast<uint16_t>(uint32_t{p.LineNum} * sensor / row.dpi);
            const std::vector<uint8_t> source = Expected(d, 1, vscan::Side::Front);
            const uint32_t n = row.mode == 4 ? 3 : 1;
            EXPECT_LT(LargestBlockMeanDifference(page.bytes, p.PixelNum, p.LineNum, source, d.PixelNum,
                                                 d.LineNum, n),
                      row.bound);
        }
        TearDown();
    }
}

// Line art is scanned gray over the whole sensor and thresholded at 128 on the host.
TEST_F(ClassicScanJob, ContactSensorLineartIsTheGrayPageThreshold) {
    modelName_ = "CModelBI";
    Open(SensorScenario());
    ASSERT_TRUE(StartScanJob());
    SCANPARAMETER p = SensorRequest(0, 300, 200);
    ASSERT_TRUE(SetScanParameter(&p)) << classic::dwStatusLong;
    ASSERT_TRUE(StartScan());
    const Page page = ReadPage();
    EXPECT_TRUE(page.ok);
    EXPECT_TRUE(StopScan());
    SCANPARAMETER gray = SensorRequest(2, 300, 200);
    const std::vector<uint8_t> g = Expected(gray, 1, vscan::Side::Front);
    std::vector<uint8_t> expected(g.size() / 8, 0);
    for (size_t i = 0; i < g.size(); ++i)
        if (g[i] < 128) expected[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    ASSERT_EQ(page.bytes.size(), expected.size());
    size_t differ = 0, off = 0;
    for (size_t i = 0; i < g.size(); ++i) {
        const bool a = page.bytes[i / 8] & (0x80 >> (i % 8)), b = expected[i / 8] & (0x80 >> (i % 8));
        if (a != b) {
            ++differ;
            if (g[i] != 128) ++off;
        }
    }
    // A bilinear pass of the identity scale may take a 128 to 127 (its weights are truncated): only
    // those pixels may differ.
    EXPECT_EQ(off, 0u) << differ;
}

// Interleaved duplex (the model's mode 3, units of 16 lines from inquiry bytes 142-143): the processing
// thread splits the stream into the two sides, each packed by its chain. Sheets of 24 lines give
// a short last unit of each side with mode 3's gap after the first; sheets of 20 lines a quarter unit
// whose gap of 12 lines lies in the page's last read only when reads hold whole pairs of units; rear
// first when byte 158 says so.
TEST_F(ClassicScanJob, InterleavedDuplexSplitsTheSides) {
    struct Row {
        const char* name;
        const char* extra;
    } rows[] = {
        {"mode 3, whole units", "duplex-mode 3\n"},
        {"mode 3, a unit and a half", "duplex-mode 3\nsheet 1 lines=24\n"},
        {"mode 3, a unit and a quarter", "duplex-mode 3\nsheet 1 lines=20\n"},
        {"mode 3, rear first", "duplex-mode 3\nduplex-rear-first\ninquiry-byte 0x9e 01\nsheet 1 lines=24\n"},
    };
    modelName_ = "CModelBI";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Open(SensorScenario(std::string("duplex-unit 16\ninquiry-byte 0x8e 00 10\n") + row.extra));
        ASSERT_TRUE(StartScanJob());
        SCANPARAMETER p = SensorRequest(2, 300, 100);
        p.ScanMethod = 4;
        ASSERT_TRUE(SetScanParameter(&p));
        for (vscan::Side side : {vscan::Side::Front, vscan::Side::Rear}) {
            SCOPED_TRACE(side == vscan::Side::Front ? "front" : "rear");
            ASSERT_TRUE(StartScan()) << classic::dwStatusLong;
            const Page page = ReadPage();
            EXPECT_TRUE(page.ok);
            EXPECT_TRUE(StopScan());
            std::vector<uint8_t> expected = Expected(p, 1, side);
            EXPECT_EQ(page.bytes.size(), expected.size());
            EXPECT_TRUE(page.bytes == expected);
        }
        TearDown();
    }
}

namespace {

// The classic table with the sensor packing wrapped: once armed, its Do fails (as an allocation that
// failed) from the `failFrom`-th chain reset of the job on, that is from a later page on.
struct FailingPack {
    static inline std::atomic<bool> armed{false};
    static inline std::atomic<uint32_t> resets{0};
    static inline uint32_t failFrom = 0;
    static inline CImageProcess_StageFunction reset = nullptr;
    static inline CImageProcess_StageFunction process = nullptr;
    static void Reset(CImageProcess_StageInformation* stage) {
        ++resets;
        reset(stage);
    }
    static void Do(CImageProcess_StageInformation* stage) {
        if (armed && resets >= failFrom) {
            stage->lError = -ZEPH_ALLOCATE_MEMORY_FAILED;
            return;
        }
        process(stage);
    }
    static std::vector<CImageProcess_FunctionTable> Table() {
        std::vector<CImageProcess_FunctionTable> table;
        for (const CImageProcess_FunctionTable* row = classic::ClassicStageTable();; ++row) {
            table.push_back(*row);
            if (row->dwStageId == kStageModelCIRgbCisPack) {
                reset = row->Reset;
                process = row->Do;
                table.back().Reset = Reset;
                table.back().Do = Do;
            }
            if (row->dwStageId == kStageTableEnd) break;
        }
        return table;
    }
};

}  // namespace

// A chain that fails on the second sheet of an interleaved duplex job: the first sheet's two pages come
// whole, the job ends with the chain's status words and the rest of that sheet's data is dropped; the
// next job scans the next sheet.
TEST_F(ClassicScanJob, InterleavedDuplexChainFailureEndsTheJob) {
    modelName_ = "CModelBI";
    std::string scenario = SensorScenario("duplex-unit 16\ninquiry-byte 0x8e 00 10\nduplex-mode 3\n");
    scenario.replace(scenario.find("sheets 1"), 8, "sheets 3");
    auto owned = std::make_unique<VscanIo>(scenario);
    VscanIo* io = owned.get();
    Open(std::move(owned));
    const std::vector<CImageProcess_FunctionTable> table = FailingPack::Table();
    classic::SetChainStageTable(table.data());
    // Each page end resets both chains: the second sheet's data meets two resets.
    FailingPack::resets = 0;
    FailingPack::failFrom = 2;
    FailingPack::armed = true;
    SCANPARAMETER p = SensorRequest(2, 300, 100);
    p.ScanMethod = 4;
    p.byTotalpages = 4;
    ASSERT_TRUE(StartScanJob());
    ASSERT_TRUE(SetScanParameter(&p));
    uint32_t whole = 0, failedPage = 0;
    for (uint32_t page = 1; page <= 4 && failedPage == 0; ++page) {
        const vscan::Side side = page % 2 == 1 ? vscan::Side::Front : vscan::Side::Rear;
        bool ok = StartScan();
        if (ok) {
            const Page got = ReadPage();
            ok = got.ok;
            if (got.ok && got.bytes == Expected(p, (page + 1) / 2, side)) ++whole;
            ok = StopScan() && ok;
        }
        if (!ok) failedPage = page;
    }
    FailingPack::armed = false;
    EXPECT_EQ(whole, 2u);
    EXPECT_EQ(failedPage, 3u);
    EXPECT_EQ(classic::dwStatusLong, uint32_t{ZEPH_ALLOCATE_MEMORY_FAILED});
    // The short word of the status table's first row of 2006.
    EXPECT_EQ(classic::dwStatus, uint32_t{classic::HV_SCSI_MEMORY_NOT_ENOUGH});
    EXPECT_FALSE(classic::blAPJobWorking);
    EXPECT_FALSE(classic::gPipes.threadStarted);
    // The next job: both sides of the next sheet.
    ExpectTheNextJobScansTheNextSheet(io->Device(), p, {vscan::Side::Front, vscan::Side::Rear});
    TearDown();
    classic::SetChainStageTable(nullptr);
}

// The sensor switches of the debug configuration and of inquiry byte 102 change the page as predicted: the
// device lays its lines out by byte 102 (without it order {3, 0, 1, 2}, no mirror on the feeder), the host
// mirrors the line or leaves the sections in the device's order. `full` is the device page of the sensor's
// whole usable line.
TEST_F(ClassicScanJob, ContactSensorSwitchesOfTheDebugConfigurationAndInquiry) {
    constexpr uint32_t kUsable = 4096 - (24 + 24 + 42 + 24);
    // The layout of inquiry bytes 102 to 119 (byte 102 bit 7): the default order and dead pixels.
    const std::string layout = "inquiry-byte 0x67 c6 00 18 00 18 00 2a 00 18 00 30 00 30 00 54 00 30\n";
    struct Row {
        const char* name;
        const char* line;
        std::string extra;                         // of the scenario
        std::function<uint32_t(uint32_t)> column;  // the column of `full` of output column x
    } rows[] = {
        {"mirror on", "ModelBHCISReverseUADFUpward 1\n", "", [](uint32_t x) { return kUsable - 1 - x; }},
        // Section 0 holds the usable pixels 1000 to 1999 of the line.
        {"re-order off", "ModelBHCISReorderSection 0\n", "", [](uint32_t x) { return 1000 + x; }},
        // Byte 102 read by the host as the device lays its lines out: mirrored on the feeder upward by
        // both, the page comes back true; without the re-order bit the host leaves the sections as sent.
        {"inquiry mirror upward", "", "inquiry-byte 0x66 8f\n" + layout, [](uint32_t x) { return x; }},
        {"inquiry re-order off", "", "inquiry-byte 0x66 85\n" + layout, [](uint32_t x) { return 1000 + x; }},
    };
    modelName_ = "CModelBI";
    char folder[] = "/tmp/classic-sensor-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string conf = std::string(folder) + "/Debug.conf";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FILE* f = fopen(conf.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(row.line, f);
        fclose(f);
        chmod(conf.c_str(), 0600);
        Open(SensorScenario(row.extra));
        DbgSetConfigurationPath(conf.c_str());
        ASSERT_TRUE(StartScanJob());
        SCANPARAMETER p = SensorRequest(2, 300, 200);
        ASSERT_TRUE(SetScanParameter(&p));
        ASSERT_TRUE(StartScan()) << classic::dwStatusLong;
        const Page page = ReadPage();
        EXPECT_TRUE(page.ok);
        EXPECT_TRUE(StopScan());
        SCANPARAMETER whole = p;
        whole.PixelNum = kUsable;
        const std::vector<uint8_t> full = Expected(whole, 1, vscan::Side::Front);
        std::vector<uint8_t> expected(size_t{p.PixelNum} * p.LineNum);
        for (uint32_t y = 0; y < p.LineNum; ++y)
            for (uint32_t x = 0; x < p.PixelNum; ++x)
                expected[size_t{y} * p.PixelNum + x] = full[size_t{y} * kUsable + row.column(x)];
        EXPECT_TRUE(page.bytes == expected);
        DbgSetConfigurationPath(nullptr);
        TearDown();
    }
    unlink(conf.c_str());
    rmdir(folder);
}

namespace {

// READ(10) commands of a data type in the device's journal.
size_t ReadsOfType(vscan::VirtualScanner& device, uint8_t type) {
    size_t n = 0;
    for (const vscan::JournalEntry& e : device.GetJournal().Entries())
        n += e.cdb[0] == 0x28 && e.cdb[2] == type;
    return n;
}

// An 8-pixel gray request of 300 lines (the sheets have 150) with two background lines.
SCANPARAMETER BackgroundRequest() {
    SCANPARAMETER p = Request();
    p.Width = 24;
    p.PixelNum = 8;
    p.byBackgroundLines = 2;
    p.EnableBatchScan = 0;
    return p;
}

// Two raster lines of 8 pixels: the central four of the front's first line average 25 (all eight 75),
// the rear's 100.
constexpr const char* kFrontRaster = "00 00 0a 14 1e 28 fa fa 00 00 0a 14 1e 28 fa fa";
constexpr const char* kRearRaster = "00 00 64 64 64 64 fa fa 00 00 64 64 64 64 fa fa";

std::vector<uint8_t> RasterBytes(const char* hex) {
    std::vector<uint8_t> out;
    char* end = nullptr;
    for (const char* p = hex; *p != 0; p = end) out.push_back(static_cast<uint8_t>(strtoul(p, &end, 16)));
    return out;
}

}  // namespace

// The feeder background: read once per job setting (data type 0x9B), kept while the keys and the gamma
// stay, handed out by GetBackgroundRaster (front then rear), measured for the padding of short pages.
TEST_F(ClassicScanJob, BackgroundRasterIsKeptHandedOutAndPads) {
    const std::string f = kFrontRaster, r = kRearRaster;
    std::string scenario = Scenario("sheet 3 lines=150\nsheet 4 lines=150\ninquiry-byte 0x5f 04\nread 0x9b " +
                                    f + "\nread 0x9b " + f + "\nread 0x9b " + f + "\nread 0x9b " + r + "\n");
    scenario.replace(scenario.find("sheets 2"), 8, "sheets 4");
    Open(scenario);
    vscan::VirtualScanner& device = io_->Device();
    const std::vector<uint8_t> front = RasterBytes(kFrontRaster), rear = RasterBytes(kRearRaster);
    // Reads a started page of the request whose sheet has 150 lines: the sheet's lines, then padding.
    const auto readPage = [&](const SCANPARAMETER& p, uint32_t sheet, vscan::Side side, uint8_t padding) {
        std::vector<uint8_t> whole(uint32_t{p.LineNum} * p.PixelNum * p.BitsPerPixel / 8);
        ASSERT_TRUE(ReadScan(nullptr, whole.data(), static_cast<uint32_t>(whole.size())));
        SCANPARAMETER sheetLines = p;
        sheetLines.LineNum = 150;
        const std::vector<uint8_t> expected = Expected(sheetLines, sheet, side);
        ASSERT_LT(expected.size(), whole.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), whole.begin()));
        EXPECT_TRUE(std::all_of(whole.begin() + static_cast<std::ptrdiff_t>(expected.size()), whole.end(),
                                [&](uint8_t b) { return b == padding; }))
            << "padding " << int{padding};
        EXPECT_TRUE(StopScan());
    };
    const auto raster = [](uint32_t size) {
        std::vector<uint8_t> out(size + 4, 0xEE);
        EXPECT_TRUE(GetBackgroundRaster(out.data(), size));
        return out;
    };
    // Job 1: GetBackgroundRaster starts the job and waits for its raster; a short page is padded with
    // the central mean.
    ASSERT_TRUE(StartScanJob());
    SCANPARAMETER p = BackgroundRequest();
    ASSERT_TRUE(SetScanParameter(&p));
    std::vector<uint8_t> got = raster(32);
    EXPECT_TRUE(std::equal(front.begin(), front.end(), got.begin()));
    EXPECT_EQ(got[16], 0xEE);
    got = raster(5);  // a small buffer takes only its size
    EXPECT_TRUE(std::equal(front.begin(), front.begin() + 5, got.begin()));
    EXPECT_EQ(got[5], 0xEE);
    ASSERT_TRUE(StartScan());
    readPage(p, 1, vscan::Side::Front, 25);
    EXPECT_TRUE(EndScanJob());
    EXPECT_EQ(ReadsOfType(device, 0x9B), 1u);
    // Job 2, the same keys and gamma: nothing is read.
    ASSERT_TRUE(StartScanJob());
    ASSERT_TRUE(SetScanParameter(&p));
    ASSERT_TRUE(StartScan());
    readPage(p, 2, vscan::Side::Front, 25);
    EXPECT_TRUE(EndScanJob());
    EXPECT_EQ(ReadsOfType(device, 0x9B), 1u);
    // Job 3, a gamma change: read again.
    uint8_t gamma[256];
    for (int i = 0; i < 256; ++i) gamma[i] = static_cast<uint8_t>(i / 2);
    ASSERT_TRUE(StartScanJob());
    ASSERT_TRUE(SetGammaTable(gamma, 0, 256));
    ASSERT_TRUE(SetScanParameter(&p));
    ASSERT_TRUE(StartScan());
    std::vector<uint8_t> page(300u * 8u);
    ASSERT_TRUE(ReadScan(nullptr, page.data(), static_cast<uint32_t>(page.size())));
    EXPECT_EQ(page.back(), 25);
    EXPECT_TRUE(StopScan());
    EXPECT_TRUE(EndScanJob());
    EXPECT_EQ(ReadsOfType(device, 0x9B), 2u);
    // Job 4, duplex: the raster is front then rear, the rear page gets the rear half and padding.
    ASSERT_TRUE(StartScanJob());
    p.ScanMethod = 4;
    ASSERT_TRUE(SetScanParameter(&p));
    got = raster(32);
    EXPECT_EQ(ReadsOfType(device, 0x9B), 4u);
    EXPECT_TRUE(std::equal(front.begin(), front.end(), got.begin()));
    EXPECT_TRUE(std::equal(rear.begin(), rear.end(), got.begin() + 16));
    ASSERT_TRUE(StartScan());
    ASSERT_TRUE(ReadScan(nullptr, page.data(), static_cast<uint32_t>(page.size())));
    EXPECT_EQ(page.back(), 25);
    EXPECT_TRUE(StopScan());
    got = raster(32);  // the rear page held in memory: the rear half
    EXPECT_TRUE(std::equal(rear.begin(), rear.end(), got.begin()));
    EXPECT_EQ(got[16], 0xEE);
    ASSERT_TRUE(StartScan());
    ASSERT_TRUE(ReadScan(nullptr, page.data(), static_cast<uint32_t>(page.size())));
    EXPECT_EQ(page.back(), 100);
    EXPECT_TRUE(StopScan());
}

// Short pages padded without a measured raster of several pixels: a raster of one pixel (P < 2) pads
// with that pixel, never a division by P div 2 = 0; line art fetches no raster and pads from the gamma
// tables (level 220 maps above 128: white, inverted by the model's feature 61).
TEST_F(ClassicScanJob, PaddingWithoutAWideRaster) {
    struct Case {
        const char* name;
        const char* scenario;
        void (*request)(SCANPARAMETER&);
        uint8_t tail;
        bool readsNoRaster;
    };
    const Case cases[] = {
        {"one-pixel raster", "inquiry-byte 0x5f 04\nread 0x9b c8 c8\n",
         [](SCANPARAMETER& p) {
             p.Width = 3;
             p.PixelNum = 1;
         },
         200, false},
        {"line art", "inquiry-byte 0x5f 04\ninquiry-byte 0x3d 90\n",
         [](SCANPARAMETER& p) {
             p.ScanMode = 0;
             p.BitsPerPixel = 1;
         },
         0xFF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(Scenario(c.scenario));
        ASSERT_TRUE(StartScanJob());
        SCANPARAMETER p = BackgroundRequest();
        c.request(p);
        ASSERT_TRUE(SetScanParameter(&p));
        ASSERT_TRUE(StartScan());
        std::vector<uint8_t> page(300);
        ASSERT_TRUE(ReadScan(nullptr, page.data(), static_cast<uint32_t>(page.size())));
        EXPECT_TRUE(std::all_of(page.begin() + 150, page.end(), [&](uint8_t b) { return b == c.tail; }));
        EXPECT_TRUE(StopScan());
        if (c.readsNoRaster) {
            EXPECT_EQ(ReadsOfType(io_->Device(), 0x9B), 0u);
        }
        TearDown();
    }
}

// GetBackgroundRaster while the job's reading thread is still fetching: it waits for the whole raster.
TEST_F(ClassicScanJob, BackgroundRasterDuringAJobWaitsForIt) {
    auto io = std::make_unique<HeldIo>(
        Scenario("inquiry-byte 0x5f 04\nread 0x9b " + std::string(kFrontRaster) + "\n"), 0x28, 0x9B, 1);
    HeldIo& held = *io;
    Open(std::move(io));
    ASSERT_TRUE(StartScanJob());
    SCANPARAMETER p = BackgroundRequest();
    ASSERT_TRUE(SetScanParameter(&p));
    ASSERT_TRUE(StartScan());
    std::thread release([&held] {
        held.WaitReached();
        while (!classic::gBackground.Waiting()) std::this_thread::yield();
        held.Go();
    });
    std::vector<uint8_t> got(16, 0xEE);
    EXPECT_TRUE(GetBackgroundRaster(got.data(), 16));
    release.join();
    EXPECT_EQ(got, RasterBytes(kFrontRaster));
    ReadPage();
    EXPECT_TRUE(StopScan());
}

// A model with feature 14 scans its background under a window of its own (option bit 6, ScanMethod 11
// or 13) before the job's window, with calibration, over the device's whole width: no 0x9B read, no
// sheet taken (the page is the first sheet's), the raster and the padding at the backing's level; a
// second job with the same keys scans nothing; a duplex job reads both sides of its background scan.
TEST_F(ClassicScanJob, BackgroundScanOfItsOwnWindow) {
    static const classic::Device_Features kList[] = {9, 11, 14, 0};
    std::string scenario = Scenario("sheet 3 lines=150\ninquiry-byte 0x5f 04\nbackground 120\n");
    scenario.replace(scenario.find("sheets 2"), 8, "sheets 3");
    Open(scenario, kList);
    // The dumps of the first job.
    auto dumps = std::make_unique<DumpFolder>();
    vscan::VirtualScanner& device = io_->Device();
    // The background windows: their ScanMethod code and lines, in order; and the scans started.
    const auto backgroundWindows = [&] {
        std::vector<std::pair<uint8_t, uint32_t>> out;
        for (const vscan::JournalEntry& e : device.GetJournal().Entries())
            if (e.cdb[0] == 0x24 && e.data.size() >= 79 && (e.data[8 + 63] & 0x40))
                out.emplace_back(e.data[8 + 57] & 0x18, e.data[8 + 47] << 8 | e.data[8 + 48]);
        return out;
    };
    const auto scans = [&] {
        size_t n = 0;
        for (const vscan::JournalEntry& e : device.GetJournal().Entries()) n += e.cdb[0] == 0x1B;
        return n;
    };
    const auto raster = [](uint32_t size) {
        std::vector<uint8_t> out(size, 0xEE);
        EXPECT_TRUE(GetBackgroundRaster(out.data(), size)) << classic::dwStatusLong;
        return out;
    };
    ASSERT_TRUE(StartScanJob());
    SCANPARAMETER p = BackgroundRequest();
    ASSERT_TRUE(SetScanParameter(&p)) << classic::dwStatusLong;
    EXPECT_EQ(raster(16), std::vector<uint8_t>(16, 120));
    ASSERT_TRUE(StartScan()) << classic::dwStatusLong;
    std::vector<uint8_t> page(uint32_t{p.LineNum} * p.PixelNum);
    ASSERT_TRUE(ReadScan(nullptr, page.data(), static_cast<uint32_t>(page.size())));
    SCANPARAMETER sheetLines = p;
    sheetLines.LineNum = 150;
    const std::vector<uint8_t> sheet = Expected(sheetLines, 1, vscan::Side::Front);
    EXPECT_TRUE(std::equal(sheet.begin(), sheet.end(), page.begin())) << "the first sheet";
    EXPECT_TRUE(std::all_of(page.begin() + static_cast<std::ptrdiff_t>(sheet.size()), page.end(),
                            [](uint8_t b) { return b == 120; }));
    EXPECT_TRUE(StopScan());
    EXPECT_TRUE(EndScanJob());
    EXPECT_EQ(ReadsOfType(device, 0x9B), 0u);
    ASSERT_EQ(backgroundWindows().size(), 1u);
    EXPECT_EQ(backgroundWindows()[0], (std::pair<uint8_t, uint32_t>{0, 2}));  // 11: one side, two lines
    EXPECT_EQ(scans(), 2u);
    // The device's whole width at 100 dpi (2550 / 3 pixels), two lines, and the caller's 8 pixels.
    EXPECT_EQ(dumps->Read("ScanBackgroundDebug.txt"), "Width=850 Height=2 Bits=8");
    EXPECT_EQ(dumps->Read("ScanBackgroundFront.raw"), std::string(1700, 'x'));
    EXPECT_EQ(dumps->Read("ReadBackgroundOut_Front.raw"), std::string(16, 'x'));
    dumps.reset();
    // The same keys: the kept raster.
    ASSERT_TRUE(StartScanJob());
    ASSERT_TRUE(SetScanParameter(&p));
    ASSERT_TRUE(StartScan());
    ReadPage();
    EXPECT_TRUE(StopScan());
    EXPECT_TRUE(EndScanJob());
    EXPECT_EQ(backgroundWindows().size(), 1u);
    EXPECT_EQ(scans(), 3u);
    // Duplex: ScanMethod 13, both sides into the raster, front then rear.
    ASSERT_TRUE(StartScanJob());
    p.ScanMethod = 4;
    ASSERT_TRUE(SetScanParameter(&p));
    EXPECT_EQ(raster(32), std::vector<uint8_t>(32, 120));
    ASSERT_EQ(backgroundWindows().size(), 2u);
    EXPECT_EQ(backgroundWindows()[1].first, 0x10);  // duplex
    ASSERT_TRUE(StartScan());
    ReadPage();
    EXPECT_TRUE(StopScan());
    EXPECT_EQ(ReadsOfType(device, 0x9B), 0u);
}

namespace {

// A device with an imprinter whose channel is the device's own commands.
class ImprinterIo : public VscanIo {
  public:
    using VscanIo::VscanIo;
    uint8_t GetImprinterStatus() override { return 1; }
    bool ImprinterDoIo(uint8_t* cdb, uint8_t* data, uint32_t in, uint32_t out) override {
        return DoIo(cdb, data, in, out);
    }
};

}  // namespace

// The stored settings reach the device at the job's set-up, before the window and the first SCAN: the
// imprinter's records (switched off again at the job's end), the convolution filter and every
// sensor's concern areas of an ultrasonic job; a job without them sends none.
TEST_F(ClassicScanJob, StoredSettingsAtJobSetup) {
    for (bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "settings stored" : "nothing stored");
        Open(std::make_unique<ImprinterIo>(Scenario()));
        classic::bUltraSonicSensorCount = 2;
        classic::ppUltraSonicConcernAreaParameterArray = static_cast<void**>(calloc(2, sizeof(void*)));
        classic::InquiryData[128] = 0x01;
        classic::InquiryData[133] = 0x04;
        if (stored) {
            ClassicImprinterParameter r;
            memset(&r, 0, sizeof r);
            r.dwRecordSize = sizeof r;
            r.EnableCounter = 1;
            r.CounterLength = 4;
            r.dwCounterStartValue = 0x0102;
            r.bDigitWidth[0] = 1;
            const uint8_t font[2] = {0xF0, 0x0F};
            ASSERT_TRUE(SetImprinterParameter(&r, font, nullptr, nullptr));
            const int8_t k[24] = {3, -3, 7, -8};
            ASSERT_TRUE(Send2DConvolutionFilter(1, k));
            const uint16_t area[2 + 4] = {1, 1, 10, 0, 20, 0};
            ASSERT_TRUE(SendUltraSonicConcernArea(area));
        }
        SCANPARAMETER p = Request();
        p.ExtScanParam = 0x10;
        p.byTotalpages = 1;
        ASSERT_TRUE(StartScanJob());
        ASSERT_TRUE(SetScanParameter(&p));
        ASSERT_TRUE(StartScan());
        EXPECT_TRUE(ReadPage().ok);
        EXPECT_TRUE(StopScan());
        EXPECT_FALSE(classic::blAPJobWorking);
        std::vector<std::string> order;
        std::vector<vscan::JournalEntry> imprinter;
        std::vector<vscan::Bytes> areas;
        for (const vscan::JournalEntry& e : io_->Device().GetJournal().Entries()) {
            if (e.cdb[0] == classic::kOpSetWindow) order.push_back("window");
            if (e.cdb[0] == classic::kOpScan) order.push_back("scan");
            if (e.cdb[0] != classic::kOpSend) continue;
            const uint8_t type = e.cdb[2];
            if (type == 0x43 || type == 0x44 || type == 0x45) imprinter.push_back(e);
            if (type == 0x45)
                order.push_back(e.data == vscan::Bytes(32, 0) ? "imprinter off" : "imprinter on");
            if (type == 0xC3) {
                order.push_back("filter");
                EXPECT_EQ(e.data[0], 0x3B);
                EXPECT_EQ(e.data[1], 0x78);
                EXPECT_EQ(e.data.size(), 12u);
            }
            if (type == 0x8C) {
                order.push_back("areas");
                areas.push_back(e.data);
            }
        }
        // Sensor 0 without a record sends (index 0, no area); sensor 1 its stored record.
        const std::vector<vscan::Bytes> expectedAreas = {
            {0, 0, 0, 0},
            stored ? vscan::Bytes{0, 1, 0, 1, 0, 0, 0, 10, 0, 0, 0, 20} : vscan::Bytes{0, 1, 0, 0}};
        EXPECT_EQ(areas, expectedAreas);
        if (stored) {
            const std::vector<std::string> expected = {"imprinter on", "window", "filter",       "areas",
                                                       "areas",        "scan",   "imprinter off"};
            EXPECT_EQ(order, expected);
            // Enable record, counter start, digits and position, then the digit font.
            ASSERT_EQ(imprinter.size(), 6u);
            EXPECT_EQ(imprinter[1].data, (vscan::Bytes{0, 0, 1, 2}));
            EXPECT_EQ(imprinter[2].data, (vscan::Bytes{0, 0, 0, 4}));
            EXPECT_EQ(imprinter[4].cdb[2], 0x43);
            EXPECT_EQ(imprinter[4].data.size(), 22u + 2u);
        } else {
            EXPECT_EQ(order, (std::vector<std::string>{"window", "areas", "areas", "scan"}));
        }
        SetImprinterParameter(nullptr, nullptr, nullptr, nullptr);
        Send2DConvolutionFilter(0, nullptr);
        TearDown();
    }
}

namespace {

// The job device of one sheet whose page is as long as the window asks.
std::string PlainScenario() {
    return "model ModelAE\n"
           "inquiry-byte 0x26 06\n"
           "inquiry-byte 0x36 01 01 02 08 08 08 43 10 44 00 01\n"
           "inquiry-byte 0x51 00 00 00 00 09 f6 10 68 02 58 00 01\n"
           "media-check 00\n"
           "sheets 1\n";
}

}  // namespace

// Every class of the catalogue, created by name over the in-process device, scans one gray and one
// colour page of its feeder at 150 dpi: its rule bends the request into what its device scans and its
// chains bring the page back at the caller's size. The device-JPEG classes scan in the build with the
// JPEG part (jpeg_job_test.cpp); this build refuses the JPEG modes their rules ask. Fixed rows first:
// a Tolva class scanning colour for a gray page whose device length needs no padding lines (its colour
// line offset keeps one line back from the scale: the page came one line short).
TEST_F(ClassicScanJob, EveryClassScansGrayAndColourAtTheCallersSize) {
    struct Job {
        const classic::ModelClass* m;
        uint8_t mode;
        uint16_t dpi, inches100, lines;
        uint32_t block;
    };
    std::vector<Job> jobs = {{classic::FindModelClass("CModelAM"), 2, 206, 192, 30, 7000},
                             {classic::FindModelClass("CModelAM"), 4, 206, 192, 30, 7000}};
    std::mt19937 random(83);
    for (size_t i = 0; i < classic::kModelClassCount; ++i) {
        const classic::ModelClass& m = classic::kModelClasses[i];
        if (classic::CModel(m).DeviceJpegClass()) continue;
        // Gray and colour at 150 dpi, then one of random mode, resolution, width, length and read size.
        jobs.push_back({&m, 2, 150, 100, 60, 7000});
        jobs.push_back({&m, 4, 150, 100, 60, 7000});
        const auto mode = static_cast<uint8_t>(random() % 2 ? 4 : 2);
        const auto dpi = static_cast<uint16_t>(60 + random() % 541);
        const auto inches100 = static_cast<uint16_t>(50 + random() % 151);
        const auto lines = static_cast<uint16_t>(30 + random() % 51);
        jobs.push_back({&m, mode, dpi, inches100, lines, static_cast<uint32_t>(1000 + random() % 8000)});
    }
    const std::string plain = PlainScenario();
    for (const Job& job : jobs) {
        const classic::ModelClass& m = *job.m;
        SCOPED_TRACE(std::string(m.szName) + (job.mode == 2 ? " gray " : " colour ") +
                     std::to_string(job.dpi) + " dpi, " + std::to_string(job.inches100) + "/100 in, " +
                     std::to_string(job.lines) + " lines");
        const bool sensor = classic::CModel(m).Sensor() != classic::SensorSwitches::None;
        modelName_ = m.szName;
        Open(sensor ? SensorScenario() : plain);
        ASSERT_TRUE(StartScanJob());
        SCANPARAMETER p = SensorRequest(job.mode, job.dpi, job.inches100);
        p.LineNum = job.lines;
        p.Length = static_cast<uint16_t>(uint32_t{job.lines} * 300 / job.dpi);
        ASSERT_TRUE(SetScanParameter(&p)) << classic::dwStatusLong;
        ASSERT_TRUE(StartScan()) << classic::dwStatusLong;
        const Page page = ReadPage(job.block);
        EXPECT_TRUE(page.ok) << classic::dwStatusLong;
        EXPECT_TRUE(StopScan());
        EXPECT_EQ(page.bytes.size(), size_t{p.PixelNum} * job.lines * (job.mode == 4 ? 3 : 1));
        TearDown();
    }
}

namespace {

// CModelAI with the duplex mode and interlace unit (lines) a test gives.
class InterleavedModel : public classic::CModel {
  public:
    InterleavedModel(uint32_t mode, uint32_t unit, const char* name = "CModelAI")
        : CModel(*classic::FindModelClass(name)), mode_(mode), unit_(unit) {}
    uint32_t GetDuplexMode(const SCANPARAMETER* /*parameter*/) override { return mode_; }
    void GetDeMuxDuplexInformation(uint8_t* inLines, uint32_t* interlace) override {
        *inLines = 1;
        *interlace = unit_;
    }

  private:
    const uint32_t mode_, unit_;
};

}  // namespace

// Interleaved duplex of the rear-aligned CModelAI: the device sends both sides in units of lines
// (modes 1 and 2: no gap after a short last unit), half an inch longer than asked; the front drops
// the extra lines at its end, the rear at its start, and each side comes back at the caller's size.
TEST_F(ClassicScanJob, RearAlignedInterleavedDuplexModes) {
    const std::string plain = PlainScenario();
    struct Row {
        const char* name;
        uint32_t mode, unit;
        bool rearFirst;
    } rows[] = {
        {"mode 1, one line", 1, 1, false},
        {"mode 1, a last half unit", 1, 32, false},
        {"mode 2, a last half unit", 2, 32, false},
        {"mode 2, rear first", 2, 32, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        custom_ = std::make_unique<InterleavedModel>(row.mode, row.unit);
        Open(plain + "duplex-mode " + std::to_string(row.mode) + "\nduplex-unit " + std::to_string(row.unit) +
             (row.rearFirst ? "\nduplex-rear-first\ninquiry-byte 0x9e 01\n" : "\n"));
        ASSERT_TRUE(StartScanJob());
        SCANPARAMETER p = SensorRequest(2, 150, 100);
        p.ScanMethod = 4;
        ASSERT_TRUE(SetScanParameter(&p));
        for (vscan::Side side : {vscan::Side::Front, vscan::Side::Rear}) {
            SCOPED_TRACE(side == vscan::Side::Front ? "front" : "rear");
            ASSERT_TRUE(StartScan()) << classic::dwStatusLong;
            const Page page = ReadPage();
            EXPECT_TRUE(page.ok);
            EXPECT_TRUE(StopScan());
            // The device's page of its window (75 lines longer, to the line boundary of 16); the
            // caller's lines from its start (front) or after the 75 lines (rear).
            const SCANPARAMETER d = classic::gNewScanParameter;
            ASSERT_EQ(d.LineNum, 240);
            ASSERT_EQ(d.PixelNum, p.PixelNum);
            const std::vector<uint8_t> device = Expected(d, 1, side);
            const size_t line = p.PixelNum, first = side == vscan::Side::Front ? 0 : 75;
            const std::vector<uint8_t> expected(device.begin() + first * line,
                                                device.begin() + (first + p.LineNum) * line);
            ASSERT_EQ(page.bytes.size(), expected.size());
            EXPECT_TRUE(page.bytes == expected);
        }
        TearDown();
    }
}

namespace {

// The mean difference between the tone of 8 x 8 blocks of a 1-bit page (bit set: black) and the
// mean of the same blocks of the gray page.
double MeanToneDifference(const std::vector<uint8_t>& bits, const std::vector<uint8_t>& gray, uint32_t w,
                          uint32_t h) {
    const uint32_t stride = (w + 7) / 8;
    double sum = 0;
    uint32_t blocks = 0;
    for (uint32_t by = 0; by + 8 <= h; by += 8)
        for (uint32_t bx = 0; bx + 8 <= w; bx += 8) {
            double tone = 0, mean = 0;
            for (uint32_t y = by; y < by + 8; ++y)
                for (uint32_t x = bx; x < bx + 8; ++x) {
                    const bool black = (bits[size_t{y} * stride + x / 8] >> (7 - x % 8)) & 1;
                    tone += black ? 0 : 255;
                    mean += gray[size_t{y} * w + x];
                }
            sum += std::abs(tone - mean) / 64;
            ++blocks;
        }
    return blocks == 0 ? 0 : sum / blocks;
}

// pamditherbw -fs of a gray page (the values BT.709-encoded first, so that it dithers them as they are),
// as rows of bits with black set; empty when the tools fail.
std::vector<uint8_t> FloydSteinberg(const std::vector<uint8_t>& gray, uint32_t w, uint32_t h) {
    char path[] = "/tmp/classic-fs-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    const std::string header = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    const bool written = write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size()) &&
                         write(fd, gray.data(), gray.size()) == static_cast<ssize_t>(gray.size());
    close(fd);
    std::vector<uint8_t> out;
    if (written) {
        const std::string command =
            std::string("pnmgamma -lineartobt709 ") + path + " | pamditherbw -fs | pamtopnm 2>/dev/null";
        if (FILE* p = popen(command.c_str(), "r")) {
            char magic[3] = {};
            unsigned pw = 0, ph = 0;
            if (fscanf(p, "%2s %u %u", magic, &pw, &ph) == 3 && std::string(magic) == "P4" && pw == w &&
                ph == h) {
                fgetc(p);
                out.resize(size_t{(w + 7) / 8} * h);
                if (fread(out.data(), 1, out.size(), p) != out.size()) out.clear();
            }
            pclose(p);
        }
    }
    unlink(path);
    return out;
}

}  // namespace

// Halftone (caller ScanMode 1, which the backend does not ask) is scanned gray over the whole sensor
// and dithered on the host, by the device's matrix for a pattern it has, else by error diffusion: the
// page keeps the gray page's tone in 8 x 8 blocks within the bound pamditherbw -fs keeps on the same
// page (measured: ours 8.3 by the matrix, 9.6 by diffusion; pamditherbw -fs 3.4), its inverse does not.
TEST_F(ClassicScanJob, ContactSensorHalftoneKeepsTheGrayTone) {
    struct Row {
        const char* name;
        uint8_t pattern;
        uint32_t stage;
    } rows[] = {{"matrix", 1, kStageG8ToHalftone}, {"diffusion", 7, kStageG8ToErrorDiffusion}};
    modelName_ = "CModelBI";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Two patterns, the first the device's matrix 1.
        Open(SensorScenario("inquiry-byte 0x3f 02 00 01 02\n"));
        ASSERT_TRUE(StartScanJob());
        SCANPARAMETER p = SensorRequest(1, 300, 200);
        p.HTPatternNo = row.pattern;
        ASSERT_TRUE(SetScanParameter(&p)) << classic::dwStatusLong;
        ASSERT_TRUE(StartScan());
        const std::vector<uint32_t> ids = ChainStages(**model_, 0);
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(ids.back(), row.stage);
        const Page page = ReadPage();
        EXPECT_TRUE(page.ok);
        EXPECT_TRUE(StopScan());
        const std::vector<uint8_t> gray = Expected(SensorRequest(2, 300, 200), 1, vscan::Side::Front);
        ASSERT_EQ(page.bytes.size(), gray.size() / 8);
        const std::vector<uint8_t> fs = FloydSteinberg(gray, p.PixelNum, p.LineNum);
        ASSERT_FALSE(fs.empty());
        const double ours = MeanToneDifference(page.bytes, gray, p.PixelNum, p.LineNum);
        const double theirs = MeanToneDifference(fs, gray, p.PixelNum, p.LineNum);
        // The page's inverse or its plain threshold is far off.
        std::vector<uint8_t> inverse(page.bytes);
        for (uint8_t& b : inverse) b = static_cast<uint8_t>(~b);
        constexpr double kBound = 12;
        EXPECT_LT(ours, kBound) << "pamditherbw -fs " << theirs;
        EXPECT_LT(theirs, kBound);
        EXPECT_GT(MeanToneDifference(inverse, gray, p.PixelNum, p.LineNum), kBound);
        TearDown();
    }
}

namespace {

// A base-rule model in interleaved duplex whose chain for one side drops the first 10 lines.
class UnevenSidesModel : public InterleavedModel {
  public:
    explicit UnevenSidesModel(bool rearShort) : InterleavedModel(1, 1, "CModelAR"), rearShort_(rearShort) {}
    void GetImageProcessVariable(uint32_t type, uint32_t* count,
                                 CImageProcess_InitializeParameter** stages) override {
        const SCANPARAMETER& n = NewScanParameter;
        cut_ = CImageProcess_Parameter_CutImage{0, 0, n.PixelNum, 0, 0, 10};
        entry_ = CImageProcess_InitializeParameter{kStageCutImage, &cut_};
        const bool shortSide = (type == 1) == rearShort_;
        *count = type <= 1 && shortSide ? 1 : 0;
        *stages = *count != 0 ? &entry_ : nullptr;
    }

  private:
    const bool rearShort_;
    CImageProcess_Parameter_CutImage cut_{};
    CImageProcess_InitializeParameter entry_{};
};

}  // namespace

// Chains that give the two sides of a sheet different lengths: the shorter side ends with zero bytes up
// to the other's length, its lines otherwise as its chain gives them (the first 10 dropped).
TEST_F(ClassicScanJob, InterleavedSidesOfUnevenLengthsEndEven) {
    for (bool rearShort : {true, false}) {
        SCOPED_TRACE(rearShort ? "rear short" : "front short");
        custom_ = std::make_unique<UnevenSidesModel>(rearShort);
        Open(PlainScenario() + "duplex-mode 1\nduplex-unit 1\n");
        ASSERT_TRUE(StartScanJob());
        SCANPARAMETER p = SensorRequest(2, 150, 100);
        p.ScanMethod = 4;
        ASSERT_TRUE(SetScanParameter(&p));
        for (vscan::Side side : {vscan::Side::Front, vscan::Side::Rear}) {
            SCOPED_TRACE(side == vscan::Side::Front ? "front" : "rear");
            ASSERT_TRUE(StartScan()) << classic::dwStatusLong;
            const Page page = ReadPage();
            EXPECT_TRUE(page.ok);
            EXPECT_TRUE(StopScan());
            std::vector<uint8_t> expected = Expected(p, 1, side);
            if ((side == vscan::Side::Rear) == rearShort) {
                const size_t cut = size_t{10} * p.PixelNum;
                expected.erase(expected.begin(), expected.begin() + static_cast<long>(cut));
                expected.insert(expected.end(), cut, 0);
            }
            ASSERT_EQ(page.bytes.size(), expected.size());
            EXPECT_TRUE(page.bytes == expected);
        }
        TearDown();
    }
}

namespace {

// The sides a read of a two-side job placed in pBuffer and pBufferRear (when the test gives one).
struct SidePages {
    std::vector<uint8_t> front, rear;
    uint8_t endStatus = 0;
    bool ok = true;
};

// Reads one started page of a two-side job in blocks of `block` bytes until its end.
SidePages ReadBothSides(bool rearBuffer, uint32_t block = 7000) {
    SidePages pages;
    std::vector<uint8_t> front(block), rear(block);
    for (int guard = 0; guard < 10000; ++guard) {
        IO_STATUS2 s;
        memset(&s, 0, sizeof s);
        s.pBuffer = front.data();
        s.pBufferRear = rearBuffer ? rear.data() : nullptr;
        s.dwBufferSize = block;
        s.dwFlags = 0x10000000;
        pages.ok = ReadScanEx2(&s) && pages.ok;
        const auto keep = [&s](const std::vector<uint8_t>& from, std::vector<uint8_t>* to) {
            to->insert(to->end(), from.begin() + s.dwEffectiveOffset,
                       from.begin() + s.dwEffectiveOffset + s.dwEffectiveSize);
        };
        keep(front, &pages.front);
        if (rearBuffer) keep(rear, &pages.rear);
        if (s.bStatus[0] & 0x02) pages.endStatus = s.bStatus[0];
        if ((s.bStatus[0] & 0x02) || classic::dwStatusLong != 0) break;
    }
    return pages;
}

}  // namespace

// The classes that scan the rear alone as a duplex scan (feature 15), in interleaved duplex: the rear
// alone ("ADF Back"), both sides as two pages ("ADF Duplex") and both sides in one read (into two
// buffers, or into one that ends holding the front) give the same sides at the caller's size, the rear
// unlike the front; CModelAI's rear is the device's rear after the lines its rear sensor lags.
TEST_F(ClassicScanJob, FeatureFifteenClassesDeliverTheRearAloneAndBothSides) {
    const std::string scenario = PlainScenario() + "duplex-mode 1\nduplex-unit 1\n";
    for (const char* name :
         {"CModelAI", "CModelAJ", "CModelAQ", "CModelAW", "CModelBM", "CModelCU", "ModelCR"}) {
        for (uint8_t mode : {uint8_t{2}, uint8_t{4}}) {
            SCOPED_TRACE(std::string(name) + (mode == 2 ? " gray" : " colour"));
            modelName_ = name;
            ASSERT_TRUE(classic::CModel(*classic::FindModelClass(name)).GetFeature(15));
            const SCANPARAMETER p = SensorRequest(mode, 150, 100);
            const size_t pageSize = size_t{p.PixelNum} * p.LineNum * (mode == 4 ? 3 : 1);
            // Both sides as two pages.
            Open(scenario);
            ASSERT_TRUE(StartScanJob());
            SCANPARAMETER duplex = p;
            duplex.ScanMethod = 4;
            ASSERT_TRUE(SetScanParameter(&duplex));
            std::vector<uint8_t> sides[2];
            for (std::vector<uint8_t>& side : sides) {
                ASSERT_TRUE(StartScan()) << classic::dwStatusLong;
                const Page page = ReadPage();
                EXPECT_TRUE(page.ok);
                EXPECT_TRUE(StopScan());
                side = page.bytes;
                EXPECT_EQ(side.size(), pageSize);
            }
            EXPECT_FALSE(classic::blAPJobWorking);
            EXPECT_NE(sides[0], sides[1]);
            if (strcmp(name, "CModelAI") == 0 && mode == 2) {
                const SCANPARAMETER d = classic::gNewScanParameter;
                const std::vector<uint8_t> device = Expected(d, 1, vscan::Side::Rear);
                const size_t line = p.PixelNum;
                ASSERT_GE(device.size(), (75 + size_t{p.LineNum}) * line);
                EXPECT_TRUE(std::equal(sides[1].begin(), sides[1].end(), device.begin() + 75 * line));
            }
            TearDown();
            // The rear alone: the device scans both sides, the read gives the rear.
            Open(scenario);
            ASSERT_TRUE(StartScanJob());
            SCANPARAMETER rearOnly = p;
            rearOnly.ScanMethod = 5;
            ASSERT_TRUE(SetScanParameter(&rearOnly));
            ASSERT_TRUE(StartScan()) << classic::dwStatusLong;
            EXPECT_EQ(classic::gNewScanParameter.ScanMethod, 4);
            EXPECT_TRUE(classic::gJob.blScanRearByDuplex);
            EXPECT_TRUE(classic::gJob.blTransferDuplexTwoSide);
            const Page rear = ReadPage(5000);
            EXPECT_TRUE(rear.ok);
            EXPECT_EQ(rear.endStatus, 0x82);
            EXPECT_TRUE(StopScan());
            EXPECT_FALSE(classic::blAPJobWorking);
            EXPECT_TRUE(rear.bytes == sides[1]);
            TearDown();
            // Both sides in one read.
            for (bool rearBuffer : {true, false}) {
                SCOPED_TRACE(rearBuffer ? "two buffers" : "one buffer");
                Open(scenario);
                ASSERT_TRUE(StartScanJob());
                SCANPARAMETER both = duplex;
                both.ExtScanParam |= 0x0800;
                ASSERT_TRUE(SetScanParameter(&both));
                ASSERT_TRUE(StartScan()) << classic::dwStatusLong;
                const SidePages pages = ReadBothSides(rearBuffer, 6000);
                EXPECT_TRUE(pages.ok);
                EXPECT_EQ(pages.endStatus, 0x82);
                EXPECT_TRUE(StopScan());
                EXPECT_FALSE(classic::blAPJobWorking);
                EXPECT_TRUE(pages.front == sides[0]);
                if (rearBuffer) {
                    EXPECT_TRUE(pages.rear == sides[1]);
                }
                TearDown();
            }
        }
    }
}

namespace {

// The SEND(10) commands of a data type in the device's journal: qualifier and data of each.
struct SentData {
    uint16_t qualifier;
    std::vector<uint8_t> data;
};
std::vector<SentData> SendsOfType(vscan::VirtualScanner& device, uint8_t type) {
    std::vector<SentData> sends;
    for (const vscan::JournalEntry& e : device.GetJournal().Entries())
        if (e.cdb[0] == 0x2A && e.cdb[2] == type)
            sends.push_back({static_cast<uint16_t>(e.cdb[4] << 8 | e.cdb[5]),
                             std::vector<uint8_t>(e.data.begin(), e.data.end())});
    return sends;
}

}  // namespace

// The eject send: byte 0 the mode's low nibble, byte 1 bit 0 its bit 4, the rest 0.
TEST_F(ClassicScanJob, EjectAfterScanSendsTheModeBits) {
    const struct {
        uint8_t mode;
        std::vector<uint8_t> data;
    } rows[] = {{0x00, {0, 0, 0, 0}},
                {0x05, {5, 0, 0, 0}},
                {0x1F, {0x0F, 1, 0, 0}},
                {0x30, {0, 1, 0, 0}},
                {0xE3, {3, 0, 0, 0}}};
    Open(Scenario());
    for (const auto& row : rows) {
        SCOPED_TRACE(int{row.mode});
        ASSERT_TRUE(DoEjectPaperAfterScan(row.mode));
        const std::vector<SentData> sends = SendsOfType(io_->Device(), 0x99);
        ASSERT_FALSE(sends.empty());
        EXPECT_EQ(sends.back().qualifier, 0);
        EXPECT_EQ(sends.back().data, row.data);
    }
}

// A 16-bit gamma table keeps the high byte of each little-endian entry, for the colours SetGammaTable
// takes (a front colour also sets its rear table).
TEST_F(ClassicScanJob, SixteenBitGammaKeepsTheHighBytes) {
    Open(Scenario());
    const struct {
        int colour;
        std::vector<int> tables;  // that take the high bytes
    } rows[] = {{0, {1, 2, 3, 5, 6, 7}}, {2, {2, 6}}, {0x12, {6}}, {0x10, {5, 6, 7}}, {4, {}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.colour);
        for (auto& table : classic::bGammaTable) memset(table, 0x77, sizeof table);
        uint16_t entries[256];
        for (int i = 0; i < 256; ++i) entries[i] = static_cast<uint16_t>((255 - i) << 8 | (i ^ 0x5A));
        EXPECT_TRUE(SetGamma16BitTable(entries, row.colour));
        for (int t = 0; t < classic::kGammaTables; ++t) {
            const bool taken = std::find(row.tables.begin(), row.tables.end(), t) != row.tables.end();
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(classic::bGammaTable[t][i], taken ? 255 - i : 0x77)
                    << "table " << t << " entry " << i;
        }
    }
}

// The speed mode sets the quality flag (bit 7 of byte 5) of every SCAN of the next job.
TEST_F(ClassicScanJob, SpeedModeSetsTheQualityFlagOfTheScan) {
    const struct {
        uint8_t mode;
        bool quality;
    } rows[] = {{0, false}, {1, true}, {0x80, true}, {0, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(int{row.mode});
        Open(Scenario());
        ASSERT_TRUE(SetSpeedMode(row.mode));
        ASSERT_TRUE(StartScanJob());
        SCANPARAMETER p = Request();
        ASSERT_TRUE(SetScanParameter(&p));
        for (int sheet = 0; sheet < 2; ++sheet) {
            ASSERT_TRUE(StartScan());
            EXPECT_TRUE(ReadPage().ok);
            EXPECT_TRUE(StopScan());
        }
        size_t scans = 0;
        for (const vscan::JournalEntry& e : io_->Device().GetJournal().Entries()) {
            if (e.cdb[0] != 0x1B) continue;
            ++scans;
            EXPECT_EQ((e.cdb[5] & 0x80) != 0, row.quality);
        }
        EXPECT_EQ(scans, 2u);
        TearDown();
    }
}

// The strip colour and the scan-length tuning are taken outside a job and sent by the job's set-up:
// SEND 0x97 with the colour as qualifier; SEND 0x95 (portion 0, with portion 3) and 0x96 (portion 1,
// with portion 2), one word and the direction bit, or with inquiry byte 128 bit 4 two words and the
// second bit for directions that differ. Values given inside a job wait for the next one.
TEST_F(ClassicScanJob, StripColourAndScanLengthTuningReachTheDevice) {
    const struct {
        const char* name;
        bool twoWords;
        uint16_t line[4], direction[4];
        std::vector<uint8_t> front, rear;
        uint16_t frontQualifier, rearQualifier;
    } rows[] = {
        {"one word", false, {0x0102, 0x0304, 7, 9}, {1, 0, 0, 1}, {1, 2}, {3, 4}, 1, 0},
        {"two words", true, {0x0102, 0x0304, 7, 9}, {1, 0, 0, 1}, {1, 2, 0, 9}, {3, 4, 0, 7}, 1, 0},
        {"two words, directions differ",
         true,
         {0, 0x1000, 0x20, 0},
         {0, 1, 0, 1},
         {0, 0, 0, 0},
         {0x10, 0, 0, 0x20},
         2,
         3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Open(
            Scenario(std::string("inquiry-byte 0x5e 06\n") + (row.twoWords ? "inquiry-byte 0x80 10\n" : "")));
        EXPECT_TRUE(SwitchStrip(5));
        for (uint8_t portion = 0; portion < 4; ++portion)
            EXPECT_EQ(TuneScanLength(row.direction[portion], row.line[portion], portion), 1u);
        EXPECT_EQ(TuneScanLength(1, 0x4444, 4), 1u);  // no fifth portion
        ASSERT_TRUE(StartScanJob());
        SCANPARAMETER p = Request();
        p.byTotalpages = 1;
        ASSERT_TRUE(SetScanParameter(&p));
        ASSERT_TRUE(StartScan());
        // Inside the job: kept for later.
        EXPECT_TRUE(SwitchStrip(9));
        EXPECT_EQ(TuneScanLength(0, 0x7777, 0), 1u);
        EXPECT_TRUE(ReadPage().ok);
        EXPECT_TRUE(StopScan());
        EXPECT_FALSE(classic::blAPJobWorking);
        const std::vector<SentData> strip = SendsOfType(io_->Device(), 0x97);
        ASSERT_EQ(strip.size(), 1u);
        EXPECT_EQ(strip[0].qualifier, 5);
        EXPECT_EQ(strip[0].data, std::vector<uint8_t>{0});
        const std::vector<SentData> front = SendsOfType(io_->Device(), 0x95);
        const std::vector<SentData> rear = SendsOfType(io_->Device(), 0x96);
        ASSERT_EQ(front.size(), 1u);
        ASSERT_EQ(rear.size(), 1u);
        EXPECT_EQ(front[0].data, row.front);
        EXPECT_EQ(rear[0].data, row.rear);
        EXPECT_EQ(front[0].qualifier, row.frontQualifier);
        EXPECT_EQ(rear[0].qualifier, row.rearQualifier);
        EXPECT_EQ(classic::wStripColor, 5);
        EXPECT_EQ(classic::wTuneScanLength[0], row.line[0]);
        TearDown();
    }
}

// A multiple feed or skew that the media check reports after a sheet is ejected: the sheet's page comes
// whole, and its page end fails with the report, as a status, or as a message when the job goes on after
// such reports. The check gave no feeder status, so the job ends there either way (no paper seen).
TEST_F(ClassicScanJob, MediaCheckAtTheSheetsEndReportsOnThePage) {
    const struct {
        const char* answer;
        uint16_t ext;
        uint32_t ext2;
        uint32_t code;
        bool message;
    } rows[] = {{"multifeed", 0, 0, ZEPH_MULTI_FEED, false},
                {"multifeed", 0x0400, 0, ZEPH_MULTI_FEED, true},
                {"skew", 0, 0, ZEPH_SKEW_ERROR, false},
                {"skew", 0, 0x08000000, ZEPH_SKEW_ERROR, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.answer) + (row.message ? " as a message" : " as a status"));
        Open(Scenario(std::string("sheet 1 lines=150 media-check=") + row.answer + "\n"));
        ASSERT_TRUE(StartScanJob());
        SCANPARAMETER p = Request();
        p.ExtScanParam = row.ext;
        p.ExtScanParam2 = row.ext2;
        ASSERT_TRUE(SetScanParameter(&p));
        ASSERT_TRUE(StartScan());
        const Page page = ReadPage();
        EXPECT_TRUE(page.ok);
        EXPECT_EQ(page.bytes, Expected(p, 1, vscan::Side::Front));
        EXPECT_FALSE(StopScan());
        EXPECT_EQ(classic::dwStatusLong, row.message ? 0u : row.code);
        EXPECT_EQ(classic::dwMessageStatusLong, row.message ? row.code : 0u);
        EXPECT_FALSE(classic::blAPJobWorking);
        EXPECT_EQ(NextSheet(io_->Device()), 2u);
        TearDown();
    }
}

// The end-of-page style of feature 23: a device page that ends inside a block leaves the rest of the
// block to the next sheet's page (the device sends its start there); the next page begins with those
// bytes, and every page is the device's page of its sheet.
TEST_F(ClassicScanJob, EndOfPageBlockCarriesTheNextPagesStart) {
    static const classic::Device_Features kEndOfPageStyle[] = {23, 0};
    Open(
        "model ModelAE\n"
        "inquiry-byte 0x26 06\n"
        "inquiry-byte 0x36 01 01 02 08 08 08 43 10 44 00 01\n"
        "media-check 00\n"
        "eop-carry\n"
        "sheets 3\n"
        "sheet 1 lines=150\n"
        "sheet 2 lines=215\n"
        "sheet 3 lines=120\n",
        kEndOfPageStyle);
    ASSERT_TRUE(StartScanJob());
    SCANPARAMETER p = Request();
    ASSERT_TRUE(SetScanParameter(&p));
    for (uint32_t sheet = 1; sheet <= 3; ++sheet) {
        SCOPED_TRACE(sheet);
        ASSERT_TRUE(StartScan());
        EXPECT_TRUE(classic::gJob.blT5EOPStyleEnabled);
        const Page page = ReadPage();
        EXPECT_TRUE(page.ok);
        EXPECT_TRUE(StopScan());
        EXPECT_TRUE(page.bytes == Expected(p, sheet, vscan::Side::Front));
    }
    EXPECT_FALSE(classic::blAPJobWorking);
    size_t carries = 0;
    for (const std::string& note : io_->Device().GetJournal().Notes())
        carries += note.rfind("eop-carry", 0) == 0;
    EXPECT_EQ(carries, 2u);
}

namespace {

// A device with an endorser: its error state is the test's.
class EndorserIo : public HeldIo {
  public:
    EndorserIo(const std::string& scenario, bool error) : HeldIo(scenario, 0x28, 0, 2), error_(error) {}
    uint8_t GetEndorserStatus() override { return 1; }
    bool IsEndorserError() override { return error_; }

  private:
    const bool error_;
};

// A plain model of a feature list whose endorser error cancel level is 2, reading blocks of 4000 bytes.
class EndorserModel : public classic::CScanner {
  public:
    explicit EndorserModel(const classic::Device_Features* list) : CScanner(list) { dwTransferSize = 4000; }
    uint8_t GetEndorserErrorCancelLevel() const override { return 2; }
};

// The control link of the last RELEASE UNIT in the journal (-1: none), and how the sheet ended.
int LastReleaseLink(vscan::VirtualScanner& device) {
    int link = -1;
    for (const vscan::JournalEntry& e : device.GetJournal().Entries())
        if (e.cdb[0] == 0x17) link = e.cdb[5];
    return link;
}
std::string FirstSheetEnd(vscan::VirtualScanner& device) {
    for (const std::string& note : device.GetJournal().Notes())
        if (note.rfind("sheet-end sheet=1 ", 0) == 0) return note;
    return "";
}

}  // namespace

// With an endorser (and feature 47) a cancelled page is read to its end, the scanner's cancel key once;
// the release then withdraws with link 3 under feature 48, else 1; a block that fails while the endorser
// reports an error is released with the model's endorser cancel level. Without the endorser a cancel
// stops the page where it is.
TEST_F(ClassicScanJob, EndorserRulesOfCancelAndRelease) {
    static const classic::Device_Features kReadToEnd[] = {47, 0};
    static const classic::Device_Features kReadToEndLink3[] = {47, 48, 0};
    static const classic::Device_Features kNone[] = {0};
    const struct {
        const char* name;
        const classic::Device_Features* list;
        bool endorser, endorserError;
        const char* sheet;  // the sheet's line
        bool userCancel;
        const char* end;  // how the first sheet ended
        int link;
    } rows[] = {
        {"user cancel, read to the end", kReadToEnd, true, false, "sheet 1 lines=150", true, "how=done", 1},
        {"user cancel, link 3", kReadToEndLink3, true, false, "sheet 1 lines=150", true, "how=done", 3},
        {"user cancel without the endorser", kReadToEnd, false, false, "sheet 1 lines=150", true,
         "how=withdrawn", 1},
        {"cancel key, read to the end", kReadToEndLink3, true, false, "sheet 1 lines=150 cancel=12000", false,
         "how=cancel", 3},
        {"jam with an endorser error", kNone, true, true, "sheet 1 lines=150 jam=12000", false, "how=jam", 2},
        {"jam without one", kNone, true, false, "sheet 1 lines=150 jam=12000", false, "how=jam", 0},
    };
    const uint8_t endorser = classic::bEndorserStatus;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        custom_ = std::make_unique<EndorserModel>(row.list);
        std::string scenario = Scenario(std::string(row.sheet) + "\n");
        auto io = std::make_unique<EndorserIo>(scenario, row.endorserError);
        EndorserIo* held = io.get();
        Open(std::move(io));
        classic::bEndorserStatus = row.endorser ? 1 : 0;
        ASSERT_TRUE(StartScanJob());
        SCANPARAMETER p = Request();
        p.byTotalpages = 1;
        ASSERT_TRUE(SetScanParameter(&p));
        ASSERT_TRUE(StartScan());
        if (row.userCancel) {
            held->WaitReached();
            DoCancel();
        }
        held->Go();
        ReadPage(1000);
        StopScan();
        EXPECT_FALSE(classic::blAPJobWorking);
        EXPECT_NE(FirstSheetEnd(io_->Device()).find(row.end), std::string::npos)
            << FirstSheetEnd(io_->Device());
        EXPECT_EQ(LastReleaseLink(io_->Device()), row.link);
        TearDown();
    }
    classic::bEndorserStatus = endorser;
}

// At log level 3 each sheet's raw dumps in the log folder hold what the reading thread wrote to its
// pipes: the device's front page, and in the two-buffer duplex mode the rear page.
TEST_F(ClassicScanJob, RawDumpsOfEverySheet) {
    Open(Scenario());
    const DumpFolder dumps;
    ASSERT_TRUE(StartScanJob());
    SCANPARAMETER p = Request();
    p.ScanMethod = 4;
    ASSERT_TRUE(SetScanParameter(&p));
    for (int page = 0; page < 4; ++page) {
        ASSERT_TRUE(StartScan());
        EXPECT_TRUE(ReadPage().ok);
        EXPECT_TRUE(StopScan());
    }
    EXPECT_FALSE(classic::blAPJobWorking);
    for (uint32_t sheet = 1; sheet <= 2; ++sheet) {
        SCOPED_TRACE(sheet);
        char front[32], rear[32];
        snprintf(front, sizeof front, "IORawFront%03u.raw", sheet);
        snprintf(rear, sizeof rear, "IORawRear%03u.raw", sheet);
        const std::vector<uint8_t> f = Expected(p, sheet, vscan::Side::Front),
                                   r = Expected(p, sheet, vscan::Side::Rear);
        EXPECT_TRUE(dumps.Read(front) == std::string(f.begin(), f.end()));
        EXPECT_TRUE(dumps.Read(rear) == std::string(r.begin(), r.end()));
    }
    EXPECT_EQ(dumps.Read("IORawFront003.raw"), "");
}

// A skew the sheet's end reports as a message on the front page of a duplex sheet held in memory is
// raised on the rear page (253 / 2033), the front's report cleared.
TEST_F(ClassicScanJob, DuplexSkewMessageLandsOnTheRearPage) {
    Open(Scenario("sheet 1 lines=150 media-check=skew\n"));
    ASSERT_TRUE(StartScanJob());
    SCANPARAMETER p = Request();
    p.ScanMethod = 4;
    p.ExtScanParam2 = 0x08000000;
    ASSERT_TRUE(SetScanParameter(&p));
    ASSERT_TRUE(StartScan());
    const Page front = ReadPage();
    EXPECT_TRUE(front.ok);
    EXPECT_EQ(front.bytes, Expected(p, 1, vscan::Side::Front));
    EXPECT_TRUE(StopScan());
    EXPECT_EQ(classic::dwMessageStatus, 0u);
    ASSERT_TRUE(StartScan());
    const Page rear = ReadPage();
    EXPECT_TRUE(rear.ok);
    EXPECT_EQ(rear.bytes, Expected(p, 1, vscan::Side::Rear));
    EXPECT_FALSE(StopScan());
    EXPECT_EQ(classic::dwStatusLong, 0u);
    EXPECT_EQ(classic::dwMessageStatus, uint32_t{classic::HV_SKEW_ERROR});
    EXPECT_EQ(classic::dwMessageStatusLong, uint32_t{ZEPH_SKEW_ERROR});
}

// A JPEG job of a model that neither decodes (feature 66) nor wraps (feature 67) the device's JPEG
// hands the device's stream to the caller as it comes: here a complete JFIF file a page, which djpeg
// decodes to the device's page within JPEG's loss, the read that ends it giving its height.
TEST_F(ClassicScanJob, JpegStreamOfAPlainModelComesAsTheDeviceSendsIt) {
    static const classic::Device_Features kPlain[] = {0};
    Open(Scenario("inquiry-byte 0x81 08\njpeg jfif\n"), kPlain);
    ASSERT_TRUE(StartScanJob());
    SCANPARAMETER p = Request();
    p.ScanMode = 11;
    p.CompressionArgument = 0x80;
    p.LineNum = 150;
    p.Length = 450;
    ASSERT_TRUE(SetScanParameter(&p)) << classic::dwStatusLong;
    ASSERT_TRUE(StartScan()) << classic::dwStatusLong;
    uint32_t height = 0;
    const std::vector<uint8_t> file = ReadPageBytes(9000, &height);
    EXPECT_TRUE(StopScan());
    EXPECT_EQ(height, p.LineNum);
    ASSERT_GT(file.size(), 4u);
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);
    char path[] = "/tmp/classic-raw-jpeg-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    close(fd);
    std::vector<uint8_t> pixels;
    if (FILE* out = popen((std::string("djpeg -pnm ") + path + " 2>/dev/null").c_str(), "r")) {
        char magic[3] = {};
        unsigned w = 0, h = 0, maxval = 0;
        if (fscanf(out, "%2s %u %u %u", magic, &w, &h, &maxval) == 4 && w == p.PixelNum && h == p.LineNum) {
            fgetc(out);
            pixels.resize(size_t{w} * h);
            if (fread(pixels.data(), 1, pixels.size(), out) != pixels.size()) pixels.clear();
        }
        pclose(out);
    }
    unlink(path);
    const std::vector<uint8_t> raw = Expected(p, 1, vscan::Side::Front);
    ASSERT_EQ(pixels.size(), raw.size());
    double sum = 0;
    for (size_t i = 0; i < raw.size(); ++i)
        sum += (double(pixels[i]) - raw[i]) * (double(pixels[i]) - raw[i]);
    EXPECT_GE(sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * raw.size() / sum), 40.0);
}
