// Device JPEG through the classic build with the JPEG part: CModelAE's rule asks K7 JPEG, the reading
// thread sends the tables and passes each page's stream and information, the decoding thread completes
// and decodes it through the edition; against the in-process virtual scanner.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ClassicFixtures.h"
#include "ClassicInterface.h"
#include "DeviceJpeg.h"
#include "FolderEntries.h"
#include "JpegPagePackets.h"
#include "LumetraEdition.h"
#include "SheetFeeder.h"
#include "VscanIo.h"
#include "driver-classic/device/DeviceRegistry.h"
#include "driver-classic/job/JobState.h"
#include "driver-classic/job/StatusWords.h"
#include "driver-classic/job/StoredSettings.h"
#include "driver-classic/pipeline/IoPacket.h"
#include "driver-classic/pipeline/JfifWriter.h"
#include "driver-classic/pipeline/ScanPipeline.h"
#include "driver/codec/CLumetra.h"
#include "driver/pipes/CExtPipe.h"

namespace {

constexpr uint8_t kK7 = 0x08;

// Feeder front and duplex; inquiry byte 129 says whether the device compresses in K7 JPEG.
std::string Scenario(bool k7, const std::string& extra = "") {
    char k7Line[40];
    snprintf(k7Line, sizeof k7Line, "inquiry-byte 0x81 %02x\n", k7 ? kK7 : 0);
    return std::string(
               "model ModelAE\n"
               "inquiry-byte 0x26 06\n"
               "inquiry-byte 0x36 01 01 02 08 08 08 43 10 44 00 01\n"
               "inquiry-byte 0x51 00 00 00 00 09 f6 10 68 02 58 00 01\n") +
           k7Line +
           "media-check 00\n"
           "sheets 3\n"
           "duplex-mode 0\n"
           "jpeg bare\n" +
           extra;
}

// 2 x 3 inches at `dpi`.
SCANPARAMETER Request(uint8_t mode, uint16_t dpi, uint8_t method) {
    SCANPARAMETER p;
    memset(&p, 0, sizeof p);
    p.Width = 600;
    p.Length = 900;
    p.PixelNum = static_cast<uint16_t>(2 * dpi);
    p.LineNum = static_cast<uint16_t>(3 * dpi);
    p.ScanMode = mode;
    p.BitsPerPixel = mode == 4 ? 24 : 8;
    p.ScanMethod = method;
    p.XRes = p.YRes = dpi;
    p.EnableBatchScan = 0;
    return p;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

// Runs a shell command; its standard output.
std::string RunCommand(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    *status = pclose(p);
    return out;
}

// The pixel bytes of a binary PGM/PPM.
std::vector<uint8_t> PnmPixels(const std::string& pnm) {
    size_t at = 0;
    for (int fields = 0; fields < 4 && at < pnm.size();) {
        while (at < pnm.size() && isspace(static_cast<unsigned char>(pnm[at]))) ++at;
        while (at < pnm.size() && !isspace(static_cast<unsigned char>(pnm[at]))) ++at;
        ++fields;
    }
    ++at;
    return at <= pnm.size() ? std::vector<uint8_t>(pnm.begin() + static_cast<std::ptrdiff_t>(at), pnm.end())
                            : std::vector<uint8_t>{};
}

// djpeg's pixels (chroma replicated, as the edition does) of a complete JPEG file.
std::vector<uint8_t> Djpeg(const vscan::Bytes& file) {
    const std::string path = ::testing::TempDir() + "classic-device-stream.jpg";
    FILE* out = fopen(path.c_str(), "wb");
    if (out == nullptr) return {};
    fwrite(file.data(), 1, file.size(), out);
    fclose(out);
    int status = 0;
    return PnmPixels(RunCommand("djpeg -nosmooth -pnm " + path, &status));
}

class ClassicJpegJob : public ::testing::Test {
  protected:
    void Open(const std::string& scenario) {
        ASSERT_TRUE(InitializeDriver());
        io_ = std::make_unique<VscanIo>(scenario);
        model_ = std::make_unique<SelectedModel>("CModelAE");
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
    // A started page of the request: `ok` false when a read failed.
    std::vector<uint8_t> ReadWholePage(const SCANPARAMETER& p, bool* ok) {
        std::vector<uint8_t> page(uint64_t{p.LineNum} * p.PixelNum * p.BitsPerPixel / 8);
        *ok = ReadScan(nullptr, page.data(), static_cast<uint32_t>(page.size())) != 0;
        return page;
    }
    // The device's raw page of a side at the device's geometry.
    std::vector<uint8_t> DevicePage(const SCANPARAMETER& n, uint32_t sheet, vscan::Side side) {
        return DeviceSidePage(io_->Device(), n, sheet, side);
    }
    // The last window's descriptor bytes (after the 8-byte header).
    std::vector<uint8_t> LastWindow() {
        std::vector<uint8_t> w;
        for (const vscan::JournalEntry& e : io_->Device().GetJournal().Entries())
            if (e.cdb[0] == 0x24 && e.data.size() >= 79) w.assign(e.data.begin() + 8, e.data.end());
        return w;
    }
    std::unique_ptr<VscanIo> io_;
    std::unique_ptr<SelectedModel> model_;
};

struct JobRow {
    const char* name;
    uint8_t mode;
    uint16_t dpi;
    uint8_t method;
    bool k7;
};

// Every page has the asked size; at the native 300 dpi it is the device's page within JPEG's loss; the
// window is K7 JPEG (ScanMode 8 colour, 11 gray) when the device can, and 300 x 200 for 200 dpi.
TEST_F(ClassicJpegJob, PagesOfEveryModeResolutionAndSide) {
    const JobRow rows[] = {
        {"gray 300 front", 2, 300, 1, true},      {"colour 300 front", 4, 300, 1, true},
        {"gray 200 front", 2, 200, 1, true},      {"colour 150 duplex", 4, 150, 4, true},
        {"gray 300 duplex", 2, 300, 4, true},     {"colour 300 duplex raw", 4, 300, 4, false},
        {"gray 200 front raw", 2, 200, 1, false},
    };
    for (const JobRow& row : rows) {
        SCOPED_TRACE(row.name);
        Open(Scenario(row.k7));
        ASSERT_TRUE(StartScanJob());
        SCANPARAMETER p = Request(row.mode, row.dpi, row.method);
        ASSERT_TRUE(SetScanParameter(&p));
        const std::vector<vscan::Side> sides =
            row.method == 4 ? std::vector<vscan::Side>{vscan::Side::Front, vscan::Side::Rear}
                            : std::vector<vscan::Side>{vscan::Side::Front};
        for (vscan::Side side : sides) {
            ASSERT_TRUE(StartScan()) << classic::dwStatusLong;
            bool ok = false;
            const std::vector<uint8_t> page = ReadWholePage(p, &ok);
            EXPECT_TRUE(ok) << classic::dwStatusLong;
            if (row.dpi == 300) {
                const std::vector<uint8_t> raw = DevicePage(p, 1, side);
                // The generated page's sharp colour edges do not survive the 2x1 chroma.
                EXPECT_GE(Psnr(page, raw), !row.k7 ? 99.0 : row.mode == 2 ? 40.0 : 20.0);
                if (row.k7) {
                    // The device's own stream, decoded by djpeg.
                    vscan::PageGeometry g;
                    g.pixels = p.PixelNum;
                    g.lines = p.LineNum;
                    g.bitsPerPixel = p.BitsPerPixel;
                    g.dpi = g.ydpi = 300;
                    const vscan::PageImage image =
                        vscan::SheetPage(io_->Device().GetScenario().feeder, 1, side, g);
                    vscan::JpegSetup setup;
                    setup.form = vscan::JpegForm::Jfif;
                    setup.sampling = row.mode == 4 ? vscan::JpegSampling::S2x1 : vscan::JpegSampling::S1x1;
                    std::copy(classic::bDQT_Y, classic::bDQT_Y + 64, setup.luma.begin());
                    std::copy(classic::bDQT_C, classic::bDQT_C + 64, setup.chroma.begin());
                    EXPECT_GE(Psnr(page, Djpeg(vscan::EncodeDeviceJpeg(image, setup))), 40.0);
                }
            }
            EXPECT_TRUE(StopScan());
        }
        const std::vector<uint8_t> w = LastWindow();
        ASSERT_EQ(w.size(), 71u);
        EXPECT_EQ(w[32] != 0, row.k7) << "compression";
        if (row.k7) {
            EXPECT_EQ(w[33], row.mode == 4 ? 2 : 4) << "K7 argument of ScanMode 8 or 11";
        }
        const uint32_t x = w[2] << 8 | w[3], y = w[4] << 8 | w[5];
        if (row.dpi < 300) {
            EXPECT_EQ(x, 300u);
            EXPECT_EQ(y, 200u);
        } else {
            EXPECT_EQ(x, 300u);
            EXPECT_EQ(y, 300u);
        }
        TearDown();
    }
}

}  // namespace

// At log level above 2 the decoding thread saves each page's finished file and its last band, and the
// background reader the device's raster and the caller's: read back, the file passes jpeginfo -c and
// djpeg decodes it to the page the caller got, the band is the page's end, the rasters are the
// device's level and what GetBackgroundRaster hands out.
TEST_F(ClassicJpegJob, DumpsAtLogLevelThreeReadBack) {
    Open(Scenario(true, "inquiry-byte 0x5f 04\nbackground 90\n"));
    const DumpFolder dumps;
    ASSERT_TRUE(StartScanJob());
    SCANPARAMETER p = Request(2, 300, 4);
    p.byBackgroundLines = 2;
    ASSERT_TRUE(SetScanParameter(&p));
    std::vector<uint8_t> raster(2 * 2 * 600, 0xEE);
    ASSERT_TRUE(GetBackgroundRaster(raster.data(), static_cast<uint32_t>(raster.size())));
    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(StartScan()) << classic::dwStatusLong;
        bool ok = false;
        const std::vector<uint8_t> got = ReadWholePage(p, &ok);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(StopScan());
        char name[64];
        snprintf(name, sizeof name, "JPEGDecode--JPEGFront%03d.jpeg", page);
        const std::string file = dumps.Path(name);
        int status = 0;
        RunCommand("jpeginfo -c " + file, &status);
        EXPECT_EQ(status, 0) << "jpeginfo -c " << name;
        EXPECT_GE(Psnr(PnmPixels(RunCommand("djpeg -nosmooth -pnm " + file, &status)), got), 40.0);
        snprintf(name, sizeof name, "JPEGDecode--RawFront%03d.raw", page);
        const std::string band = dumps.Read(name);
        ASSERT_FALSE(band.empty());
        EXPECT_EQ(band.size() % 600, 0u);
        // A page shorter than one band: the band is the whole page.
        EXPECT_TRUE(std::vector<uint8_t>(band.begin(), band.end()) == got);
    }
    EXPECT_EQ(dumps.Read("ReadBackground.txt"), "600 x 2");
    EXPECT_EQ(dumps.Read("ReadBackground_Front.raw"), std::string(1200, '\x5a'));
    EXPECT_EQ(dumps.Read("ReadBackground_Rear.raw"), std::string(1200, '\x5a'));
    EXPECT_EQ(dumps.Read("ReadBackgroundOut.txt"), "600 x 2");
    EXPECT_EQ(dumps.Read("ReadBackgroundOut_Front.raw"), std::string(raster.begin(), raster.begin() + 1200));
    EXPECT_EQ(dumps.Read("ReadBackgroundOut_Rear.raw"), std::string(raster.begin() + 1200, raster.end()));
    TearDown();
}

namespace {

struct WriterRow {
    const char* name;
    uint32_t bits;
    vscan::JpegSampling sampling;
    int code;  // the record's sampling code
    int headerBytes;
};

// The classic writer's file of bare device strips: 20.124's segments in order, a file jpeginfo accepts,
// djpeg's pixels the edition's, both near the page.
TEST(ClassicJfifWriter, HeaderOfBareStripsDecodesAsTheEdition) {
    const WriterRow rows[] = {
        {"gray", 8, vscan::JpegSampling::S1x1, 0, 386},
        {"colour 2x1", 24, vscan::JpegSampling::S2x1, 1, 681},
        {"colour 1x1", 24, vscan::JpegSampling::S1x1, 0, 681},
        {"colour 2x2", 24, vscan::JpegSampling::S2x2, 3, 681},
    };
    const std::string folder = ::testing::TempDir() + "classic-jfif";
    ASSERT_EQ(system(("mkdir -p " + folder).c_str()), 0);
    for (const WriterRow& row : rows) {
        SCOPED_TRACE(row.name);
        vscan::PageGeometry g;
        g.pixels = 200;
        g.lines = 120;
        g.bitsPerPixel = row.bits;
        g.dpi = g.ydpi = 300;
        const vscan::PageImage page = vscan::PageImage::Generated(3, g);
        std::vector<uint8_t> raw(page.Size());
        page.Fill(0, raw.data(), raw.size());
        uint8_t luma[64], chroma[64];
        ASSERT_EQ(classic::HVJFIFGetQuantTb(3, row.bits == 8 ? 1 : 3, row.code, 200, 120, luma, chroma), 1);
        vscan::JpegSetup setup;
        setup.form = vscan::JpegForm::Bare;
        setup.sampling = row.sampling;
        std::copy(luma, luma + 64, setup.luma.begin());
        std::copy(chroma, chroma + 64, setup.chroma.begin());
        vscan::Bytes strip = vscan::EncodeDeviceJpeg(page, setup);
        classic::_JFIF j;
        memset(&j, 0, sizeof j);
        ASSERT_EQ(classic::HVJFIFWrite(&j, strip.data(), static_cast<int32_t>(strip.size()), 0), 1);
        j.bitsPerPixel = static_cast<int32_t>(row.bits);
        j.width = 200;
        j.height = 120;
        j.resolutionX = j.resolutionY = 300;
        j.sampling = row.code;
        j.lumaTable = luma;
        j.chromaTable = chroma;
        ASSERT_EQ(classic::HVJFIFWrite(&j, nullptr, 0, 1), 1);
        const uint8_t* f = j.output;
        ASSERT_EQ(j.length, row.headerBytes + static_cast<int32_t>(strip.size()) + 2);
        // SOI, APP0 (JFIF 1.0, dots per inch, 300 x 300), COM of 56, the luminance DQT in zigzag order.
        const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F',
                                0,    1,    0,    1,    1, 44, 1,   44,  0,   0};
        EXPECT_EQ(memcmp(f, head, sizeof head), 0);
        EXPECT_EQ(memcmp(f + 20, "\xFF\xFE\x00\x38", 4), 0);
        EXPECT_EQ(memcmp(f + 78, "\xFF\xDB\x00\x43\x00", 5), 0);
        EXPECT_EQ(f[78 + 5 + 1], luma[1]);  // zigzag 1 = natural 1
        EXPECT_EQ(f[78 + 5 + 2], luma[8]);  // zigzag 2 = natural 8
        const int sof = row.bits == 8 ? 147 : 216;
        EXPECT_EQ(f[sof], 0xFF);
        EXPECT_EQ(f[sof + 1], 0xC0);
        if (row.bits == 24) {
            static const uint8_t kSampling[4] = {0x11, 0x21, 0x12, 0x22};
            EXPECT_EQ(f[sof + 11], kSampling[row.code]);
        }
        EXPECT_EQ(f[sof + (row.bits == 8 ? 13 : 19)], 0xFF);
        EXPECT_EQ(f[sof + (row.bits == 8 ? 13 : 19) + 1], 0xC4);              // DHT
        EXPECT_EQ(f[row.headerBytes - (row.bits == 8 ? 10 : 14) + 1], 0xDA);  // SOS
        EXPECT_EQ(f[j.length - 2], 0xFF);
        EXPECT_EQ(f[j.length - 1], 0xD9);
        const std::string file =
            folder + "/" + std::to_string(row.code) + "-" + std::to_string(row.bits) + ".jpg";
        FILE* out = fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(fwrite(f, 1, static_cast<size_t>(j.length), out), static_cast<size_t>(j.length));
        fclose(out);
        int status = 0;
        RunCommand("jpeginfo -c " + file, &status);
        EXPECT_EQ(status, 0) << "jpeginfo -c " << file;
        // The edition upsamples chroma by replication, as djpeg -nosmooth does.
        const std::vector<uint8_t> djpeg = PnmPixels(RunCommand("djpeg -nosmooth -pnm " + file, &status));
        EXPECT_EQ(status, 0);
        NIDATA ni;
        memset(&ni, 0, sizeof ni);
        void* decoded = nullptr;
        unsigned long size = static_cast<unsigned long>(j.length);
        long lstatus = 0;
        ASSERT_EQ(CLumetra::Lumetra_JpegDecoder(j.output, &decoded, &ni, &size, &lstatus), 0);
        ASSERT_NE(decoded, nullptr);
        std::vector<uint8_t> edition(raw.size());
        const size_t lineBytes = raw.size() / 120;
        for (size_t y = 0; y < 120; ++y)
            memcpy(edition.data() + y * lineBytes,
                   static_cast<const uint8_t*>(decoded) + y * static_cast<size_t>(ni.InImage.BytesPerLine),
                   lineBytes);
        CLumetra::Lumetra_JFreeMemory(decoded);
        CLumetra::Lumetra_JpegDecoder(nullptr, nullptr, &ni, nullptr, &lstatus);
        EXPECT_GE(Psnr(edition, djpeg), 40.0);
        // The generated page's sharp colour edges do not survive subsampled chroma.
        EXPECT_GE(Psnr(edition, raw), row.code == 0 ? 30.0 : 20.0);
        classic::HVJFIFFree(&j);
    }
}

}  // namespace

namespace {

long FailingDecoder(void*, void**, void*, unsigned long*, long* status) {
    if (status != nullptr) *status = 1;
    return -1;
}

struct FaultRow {
    const char* name;
    std::string extra;  // scenario lines
    bool failDecoder;
    bool unplugged;  // the device is gone: the next job runs on the device plugged in again
    uint32_t statusLong;
};

}  // namespace

// A corrupt stream, a failing decoder and an unplug inside a JPEG page end the page without hanging;
// the next job scans its sheet.
TEST_F(ClassicJpegJob, FaultsInsideAPageEndItAndTheNextJobScans) {
    const FaultRow rows[] = {
        {"jpeg-corrupt", "jpeg-corrupt 1\n", false, false, ZEPH_UNKNOW_ERROR},
        {"decoder failure", "", true, false, ZEPH_SYSTEM_ERROR},
        {"unplug", "unplug op=0x28 nth=7\n", false, true, ZEPH_SYSTEM_ERROR},
    };
    for (const FaultRow& row : rows) {
        SCOPED_TRACE(row.name);
        Open(Scenario(true, row.extra));
        const classic::JpegBandDecoder decoder = classic::gJpegBandDecoder;
        if (row.failDecoder) classic::gJpegBandDecoder = &FailingDecoder;
        ASSERT_TRUE(StartScanJob());
        SCANPARAMETER p = Request(2, 300, 1);
        ASSERT_TRUE(SetScanParameter(&p));
        bool ok = true;
        if (StartScan()) {
            ReadWholePage(p, &ok);
            StopScan();
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(classic::dwStatusLong, row.statusLong);
        EndScanJob();
        classic::gJpegBandDecoder = decoder;
        const uint32_t next = row.unplugged ? 1 : 2;
        if (row.unplugged) {
            TearDown();
            Open(Scenario(true));
        }
        ASSERT_TRUE(StartScanJob());
        ASSERT_TRUE(SetScanParameter(&p));
        ASSERT_TRUE(StartScan());
        const std::vector<uint8_t> page = ReadWholePage(p, &ok);
        EXPECT_TRUE(ok);
        EXPECT_GE(Psnr(page, DevicePage(p, next, vscan::Side::Front)), 40.0);
        EXPECT_TRUE(StopScan());
        TearDown();
    }
}

// Fifty JPEG jobs leave no thread, descriptor or growing memory behind.
TEST_F(ClassicJpegJob, FiftyJobsLeaveNothing) {
    std::string scenario = Scenario(true);
    scenario.replace(scenario.find("sheets 3"), 8, "sheets 60");
    Open(scenario);
    SCANPARAMETER p = Request(4, 150, 1);
    p.Width = p.Length = 150;  // half an inch square
    p.PixelNum = p.LineNum = 75;
    size_t threads = 0, descriptors = 0;
    for (int job = 0; job < 50; ++job) {
        ASSERT_TRUE(StartScanJob());
        ASSERT_TRUE(SetScanParameter(&p));
        ASSERT_TRUE(StartScan());
        bool ok = false;
        ReadWholePage(p, &ok);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(StopScan());
        EXPECT_TRUE(EndScanJob());
        if (job == 0) {
            threads = FolderEntries("/proc/self/task");
            descriptors = FolderEntries("/proc/self/fd");
        }
    }
    EXPECT_EQ(FolderEntries("/proc/self/task"), threads);
    EXPECT_EQ(FolderEntries("/proc/self/fd"), descriptors);
}

namespace {

// The page's parameters as the job start leaves them for the decoding thread.
void SetThreadPage(uint32_t mode, uint32_t bits, uint32_t pixels, uint32_t lines) {
    using namespace classic;
    memset(&gNewScanParameter, 0, sizeof gNewScanParameter);
    gNewScanParameter.ScanMode = mode;
    gNewScanParameter.BitsPerPixel = bits;
    gNewScanParameter.PixelNum = pixels;
    gNewScanParameter.LineNum = lines;
    gNewScanParameter.XRes = gNewScanParameter.YRes = 300;
    gJob.dwNewBytesPerLine = pixels * bits / 8;
    gJpegBandDecoder = &CLumetra::Lumetra_JpegDecoder;
    gJpegMemoryRelease = &CLumetra::Lumetra_JFreeMemory;
}

struct ThreadPage {
    uint32_t statusLong = 0xFFFFFFFF;  // the page end's
    std::vector<uint8_t> lines;        // the image packets' bytes
};

// The decoding thread between its pipes, fed one page as the reading thread writes it (tables of 4).
ThreadPage DecodeInThread(const vscan::Bytes& strip, uint32_t jpegWidth, uint32_t jpegLines,
                          const classic::JpegDecodeSettings* settings) {
    using namespace classic;
    gPipes.io = std::make_unique<CExtPipe>(2, 1u << 30, 1 << 20, 1 << 20);
    gPipes.jpeg = std::make_unique<CExtPipe>(2, 1u << 30, 1 << 20, 1 << 20);
    std::thread decoder([settings] { JPEGDecodeThread(const_cast<JpegDecodeSettings*>(settings)); });
    WriteJpegPagePackets(gPipes.io.get(), strip.data(), static_cast<uint32_t>(strip.size()), jpegWidth,
                         jpegLines, 4);
    ThreadPage page;
    std::vector<uint8_t> payload;
    for (IoPacketHeader o{}; ReadIoPacketHeader(gPipes.jpeg.get(), &o);) {
        payload.resize(o.size);
        if (o.size != 0) gPipes.jpeg->Read(o.size, payload.data());
        if (o.type == kPacketImage) page.lines.insert(page.lines.end(), payload.begin(), payload.end());
        if (o.type == kPacketEndOfPage) page.statusLong = o.dwStatusLong;
        if (o.type == kPacketEndOfSheet) break;
    }
    decoder.join();
    gPipes.io.reset();
    gPipes.jpeg.reset();
    return page;
}

vscan::Bytes ThreadStrip(const vscan::PageImage& page, vscan::JpegSampling sampling) {
    vscan::JpegSetup setup;
    setup.form = vscan::JpegForm::Bare;
    setup.sampling = sampling;
    setup.luma.fill(4);
    setup.chroma.fill(4);
    return vscan::EncodeDeviceJpeg(page, setup);
}

struct ThreadRow {
    const char* name;
    uint32_t jpegWidth;  // the page's JPEG information
    bool brokenStrip;    // a complete strip whose first segment runs past it
    uint32_t statusLong;
};

// A JPEG line wider than the stride of PixelNum refuses the page and a strip the writer cannot take
// marks it, both without a line.
TEST(ClassicJpegDecodeThread, PagesItCannotPlaceAreRefused) {
    const ThreadRow rows[] = {
        {"the page's width", 16, false, 0},
        {"wider than PixelNum", 32, false, ZEPH_SYSTEM_ERROR},
        {"a broken complete strip", 16, true, ZEPH_SYSTEM_ERROR},
    };
    SelectedModel model("CModelAE");
    for (const ThreadRow& row : rows) {
        SCOPED_TRACE(row.name);
        SetThreadPage(11, 8, 16, 16);
        vscan::PageGeometry g;
        g.pixels = row.jpegWidth;
        g.lines = 16;
        g.bitsPerPixel = 8;
        g.dpi = g.ydpi = 300;
        const vscan::Bytes strip =
            row.brokenStrip ? vscan::Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x7F, 0xFF, 0x00}
                            : ThreadStrip(vscan::PageImage::Generated(5, g), vscan::JpegSampling::S1x1);
        const ThreadPage page = DecodeInThread(strip, row.jpegWidth, 16, nullptr);
        EXPECT_EQ(page.statusLong, row.statusLong);
        EXPECT_EQ(page.lines.size(), row.statusLong == 0 ? 16u * 16 : 0u);
    }
}

struct BandRow {
    const char* name;
    uint32_t mode, bits;
    vscan::JpegSampling sampling;
    double psnr;  // least of the page against the device's
};

// A page of several bands (a limit of 20 lines gives bands of 32: 32, 32, 32 and 4 of 100 lines) is the
// page of one band, and the band dump holds the last band.
TEST(ClassicJpegDecodeThread, PageOfSeveralBandsIsThePageOfOne) {
    const BandRow rows[] = {
        {"gray", 11, 8, vscan::JpegSampling::S1x1, 30.0},
        {"colour 2x2", 7, 24, vscan::JpegSampling::S2x2, 20.0},
    };
    SelectedModel model("CModelAE");
    for (const BandRow& row : rows) {
        SCOPED_TRACE(row.name);
        const uint32_t pixels = 30, height = 100, w = pixels * row.bits / 8;
        SetThreadPage(row.mode, row.bits, pixels, height);
        vscan::PageGeometry g;
        g.pixels = pixels;
        g.lines = height;
        g.bitsPerPixel = row.bits;
        g.dpi = g.ydpi = 300;
        const vscan::PageImage device = vscan::PageImage::Generated(7, g);
        std::vector<uint8_t> raw(device.Size());
        device.Fill(0, raw.data(), raw.size());
        const vscan::Bytes strip = ThreadStrip(device, row.sampling);
        const ThreadPage one = DecodeInThread(strip, pixels, height, nullptr);
        ASSERT_EQ(one.statusLong, 0u);
        ASSERT_EQ(one.lines.size(), size_t{height} * w);
        EXPECT_GE(Psnr(one.lines, raw), row.psnr);
        const DumpFolder dumps;
        classic::JpegDecodeSettings settings;
        settings.bandLimit = 20 * w;
        const ThreadPage banded = DecodeInThread(strip, pixels, height, &settings);
        EXPECT_EQ(banded.statusLong, 0u);
        EXPECT_TRUE(banded.lines == one.lines);
        const std::string band = dumps.Read("JPEGDecode--RawFront001.raw");
        EXPECT_TRUE(band == std::string(one.lines.end() - 4 * w, one.lines.end())) << band.size();
    }
}

int gDecoderCalls = 0;  // decoding calls of the page
int gCancelOnCall = 0;  // the call during which the caller cancels (0: none)

long CancellingDecoder(void* source, void** destination, void* ni, unsigned long* size, long* status) {
    if (source != nullptr && destination != nullptr && ++gDecoderCalls == gCancelOnCall)
        classic::gScanning.Cancel();
    return CLumetra::Lumetra_JpegDecoder(source, destination, ni, size, status);
}

// A cancel while a band is decoded ends the page at the band's next slice of 16 lines: the decoder is
// called no more, no line of the band goes out and the page ends cancelled (a page of 100 lines is one
// band of seven slices).
TEST(ClassicJpegDecodeThread, CancelInsideABandEndsThePageAtTheNextSlice) {
    const struct {
        const char* name;
        int cancelOnCall, calls;
        uint32_t statusLong, lines;
    } rows[] = {
        {"no cancel", 0, 7, 0, 100},
        {"cancel in the second slice", 2, 2, ZEPH_READ_ABORT, 0},
        {"cancel in the slice before the last", 6, 6, ZEPH_READ_ABORT, 0},
    };
    SelectedModel model("CModelAE");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const uint32_t pixels = 16, height = 100;
        SetThreadPage(11, 8, pixels, height);
        classic::gJpegBandDecoder = &CancellingDecoder;
        vscan::PageGeometry g;
        g.pixels = pixels;
        g.lines = height;
        g.bitsPerPixel = 8;
        g.dpi = g.ydpi = 300;
        const vscan::Bytes strip = ThreadStrip(vscan::PageImage::Generated(3, g), vscan::JpegSampling::S1x1);
        gDecoderCalls = 0;
        gCancelOnCall = row.cancelOnCall;
        classic::gScanning.SetPage(1);
        const ThreadPage page = DecodeInThread(strip, pixels, height, nullptr);
        classic::gScanning.SetCancel(false);
        classic::gScanning.SetPage(0);
        EXPECT_EQ(gDecoderCalls, row.calls);
        EXPECT_EQ(page.statusLong, row.statusLong);
        EXPECT_EQ(page.lines.size(), size_t{row.lines} * pixels);
    }
}

// The image-processing thread after the decoding thread: the page's lines that come after the caller's
// cancel are dropped, not run through the chain, and the page and sheet ends still pass.
TEST(ClassicProcessingThread, LinesAfterACancelAreDropped) {
    using namespace classic;
    SelectedModel model("CModelAE");
    gJob.blUnlimitScanLength = true;
    gJob.dwDeDuplexInterlaceSize = 0;
    gPipes.io = std::make_unique<CExtPipe>(2, 1u << 30, 1 << 20, 1 << 20);
    gPipes.proc = std::make_unique<CExtPipe>(2, 1u << 30, 1 << 20, 1 << 20);
    std::thread processing([] { ImageProcesingThread(nullptr); });
    const std::vector<uint8_t> lines(64, 7);
    IoPacketHeader image = MakeIoPacket(kPacketImage, 1);
    image.size = image.effectiveSize = static_cast<uint32_t>(lines.size());
    std::vector<uint8_t> payload;
    std::vector<uint32_t> types;  // of the packets out, after the first
    IoPacketHeader o{};
    WriteIoPacket(gPipes.io.get(), image, lines.data());
    ASSERT_TRUE(ReadIoPacketHeader(gPipes.proc.get(), &o));
    EXPECT_EQ(o.type, uint32_t{kPacketImage});
    payload.resize(o.size);
    gPipes.proc->Read(o.size, payload.data());
    EXPECT_TRUE(payload == lines);
    gScanning.SetPage(1);
    gScanning.Cancel();
    WriteIoPacket(gPipes.io.get(), image, lines.data());
    const IoPacketHeader end = MakeIoPacket(kPacketEndOfPage, 1);
    gPipes.io->WriteCountingPage(sizeof end, reinterpret_cast<const unsigned char*>(&end));
    IoPacketHeader sheet = MakeIoPacket(kPacketEndOfSheet, 1);
    sheet.bEndOfJob = 1;
    WriteIoPacket(gPipes.io.get(), sheet, nullptr);
    while (ReadIoPacketHeader(gPipes.proc.get(), &o)) {
        payload.resize(o.size);
        if (o.size != 0) gPipes.proc->Read(o.size, payload.data());
        types.push_back(o.type);
        if (o.type == kPacketEndOfSheet) break;
    }
    processing.join();
    gScanning.SetCancel(false);
    gScanning.SetPage(0);
    gPipes.io.reset();
    gPipes.proc.reset();
    gJob.blUnlimitScanLength = false;
    EXPECT_EQ(types, (std::vector<uint32_t>{kPacketEndOfPage, kPacketEndOfSheet}));
}

}  // namespace

// A model with feature 67 delivers each JPEG page as a JFIF file (the second image-processing thread):
// the page's bytes are a file djpeg decodes to the device's page within JPEG's loss, and the read that
// ends the page gives its height from the JPEG information.
TEST_F(ClassicJpegJob, FeatureSixtySevenDeliversEachPageAsAJfifFile) {
    static const classic::Device_Features kWrap[] = {67, 0};
    const struct {
        const char* name;
        uint8_t mode, bits;
        double psnr;
    } rows[] = {{"gray", 11, 8, 40.0}, {"colour", 8, 24, 20.0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Open(Scenario(true));
        model_.reset();
        model_ = std::make_unique<SelectedModel>(kWrap);
        ASSERT_TRUE(StartScanJob());
        SCANPARAMETER p = Request(row.mode, 300, 1);
        p.BitsPerPixel = row.bits;
        p.CompressionArgument = 0x80;
        ASSERT_TRUE(SetScanParameter(&p)) << classic::dwStatusLong;
        ASSERT_TRUE(StartScan()) << classic::dwStatusLong;
        EXPECT_TRUE(classic::gPipes.wrapStarted);
        EXPECT_FALSE(classic::gPipes.jpegStarted);
        uint32_t height = 0;
        const std::vector<uint8_t> file = ReadPageBytes(50000, &height);
        EXPECT_TRUE(StopScan());
        EXPECT_EQ(height, p.LineNum);
        ASSERT_GT(file.size(), 4u);
        EXPECT_EQ(file[0], 0xFF);
        EXPECT_EQ(file[1], 0xD8);
        EXPECT_EQ(file[file.size() - 2], 0xFF);
        EXPECT_EQ(file.back(), 0xD9);
        const std::vector<uint8_t> pixels = Djpeg(vscan::Bytes(file.begin(), file.end()));
        const std::vector<uint8_t> raw = DevicePage(p, 1, vscan::Side::Front);
        ASSERT_EQ(pixels.size(), raw.size());
        EXPECT_GE(Psnr(pixels, raw), row.psnr);
        TearDown();
    }
}

// The two further table generators, by entries of worked examples (natural order): by quality (the
// weight of components and sampling, the Annex K tables scaled, 4 to 255) and by the library's level
// (the first zigzag positions eased by 0.9 and 0.95, 1 to 255); out-of-range arguments are refused.
TEST(ClassicJfifWriter, QualityAndLevelTables) {
    struct Entry {
        int index;
        uint8_t luma, chroma;
    };
    const struct {
        const char* name;
        std::function<int(uint8_t*, uint8_t*)> make;
        std::vector<Entry> entries;
    } rows[] = {
        {"quality 100 gray",
         [](uint8_t* l, uint8_t* c) { return classic::HVJFIFGetQuantTbQuality(100, 0, 1, l, c); },
         {{0, 4, 4}, {63, 5, 5}}},
        {"quality 0 colour 1x1",
         [](uint8_t* l, uint8_t* c) { return classic::HVJFIFGetQuantTbQuality(0, 0, 3, l, c); },
         {{0, 6, 7}, {1, 4, 7}, {53, 49, 40}, {63, 40, 40}}},
        {"quality 50 colour 2x2",
         [](uint8_t* l, uint8_t* c) { return classic::HVJFIFGetQuantTbQuality(50, 3, 3, l, c); },
         {{0, 4, 4}, {53, 8, 7}, {63, 7, 7}}},
        {"level 0",
         [](uint8_t* l, uint8_t* c) { return classic::HVJFIFGetQuantTbLM(0, l, c); },
         {{0, 32, 33}, {1, 22, 35}, {7, 128, 208}, {53, 255, 219}, {63, 219, 219}}},
        {"level 8",
         [](uint8_t* l, uint8_t* c) { return classic::HVJFIFGetQuantTbLM(8, l, c); },
         {{0, 8, 9}, {63, 58, 58}}},
        {"level 10",
         [](uint8_t* l, uint8_t* c) { return classic::HVJFIFGetQuantTbLM(10, l, c); },
         {{0, 6, 6}}},
        {"level 12",
         [](uint8_t* l, uint8_t* c) { return classic::HVJFIFGetQuantTbLM(12, l, c); },
         {{0, 1, 1}, {63, 6, 6}}},
        {"level 15",
         [](uint8_t* l, uint8_t* c) { return classic::HVJFIFGetQuantTbLM(15, l, c); },
         {{0, 1, 1}, {53, 2, 2}, {63, 2, 2}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        uint8_t luma[64], chroma[64];
        ASSERT_EQ(row.make(luma, chroma), 1);
        for (const Entry& e : row.entries) {
            EXPECT_EQ(luma[e.index], e.luma) << "luma " << e.index;
            EXPECT_EQ(chroma[e.index], e.chroma) << "chroma " << e.index;
        }
    }
    uint8_t luma[64], chroma[64];
    EXPECT_EQ(classic::HVJFIFGetQuantTbQuality(101, 0, 1, luma, chroma), -1);
    EXPECT_EQ(classic::HVJFIFGetQuantTbQuality(50, 0, 1, nullptr, chroma), -1);
    EXPECT_EQ(classic::HVJFIFGetQuantTbLM(16, luma, chroma), -1);
    EXPECT_EQ(classic::HVJFIFGetQuantTbLM(3, luma, nullptr), -1);
}
