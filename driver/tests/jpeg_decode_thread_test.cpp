// The JPEG threads between hand-fed pipes: device strips joined and decoded band by band, pages
// padded with the inquiry's background or cut to the asked length, raw pages encoded for a JPEG
// caller, and failures that end the page without a hang.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "CallerSideFixture.h"
#include "EncodeThreadRig.h"
#include "LibjpegEncode.h"
#include "device/BuildRules.h"
#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "os/hvos.h"
#include "pipeline/JobThreads.h"
#include "pipeline/JpegThreads.h"
#include "pipes/CExtPipe.h"
#include "pipes/PipePacket.h"
#include "stages/HVJFIFWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kGrayMode = 0x06000002;
constexpr uint32_t kColorMode = 0x03000004;  // 2x2 sampling
constexpr uint32_t kIOSize = 4096;
constexpr uint8_t kBackground[9] = {200, 210, 220, 10, 20, 30, 90, 60, 30};  // front, rear, flatbed

using encoderig::EncodeThreadRig;
using encoderig::Packet;

// Natural-order quantisation tables the device would send.
struct Tables {
    uint8_t luma[64];
    uint8_t chroma[64];
};

Tables DeviceTables() {
    Tables t{};
    for (int i = 0; i < 64; ++i) {
        t.luma[i] = static_cast<uint8_t>(2 + (i % 8 + i / 8) / 2);
        t.chroma[i] = static_cast<uint8_t>(3 + (i % 8 + i / 8));
    }
    return t;
}

// A smooth page with some edges: a gradient, stripes and a block.
Bytes Picture(uint32_t width, uint32_t height, int channels, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes p(static_cast<size_t>(width) * height * channels);
    const int offset = static_cast<int>(rng() % 64);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                int v = static_cast<int>((x * 3 + y * 2 + static_cast<uint32_t>(c * 40 + offset)) % 256);
                if ((y / 24) % 3 == 0 && x % 40 < 6) v = 20;
                p[(static_cast<size_t>(y) * width + x) * channels + c] = static_cast<uint8_t>(v);
            }
        }
    }
    return p;
}

// libjpeg with the device's tables, standard Huffman tables and a restart interval.
Bytes Encode(const Bytes& pixels, uint32_t width, uint32_t height, int channels, const Tables& tables,
             unsigned restart) {
    return jpegtest::LibjpegEncodeWith(pixels.data(), static_cast<int>(width), static_cast<int>(height),
                                       channels, channels == 1 ? JCS_GRAYSCALE : JCS_RGB,
                                       [&](jpeg_compress_struct& c) {
                                           unsigned int luma[64], chroma[64];
                                           for (int i = 0; i < 64; ++i) {
                                               luma[i] = tables.luma[i];
                                               chroma[i] = tables.chroma[i];
                                           }
                                           jpeg_add_quant_table(&c, 0, luma, 100, TRUE);
                                           jpeg_add_quant_table(&c, 1, chroma, 100, TRUE);
                                           c.restart_interval = restart;
                                       });
}

Bytes Decode(const Bytes& stream) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, stream.data(), stream.size());
    jpeg_read_header(&d, TRUE);
    d.dct_method = JDCT_IFAST;
    d.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&d);
    const size_t row = static_cast<size_t>(d.output_width) * d.output_components;
    Bytes pixels(row * d.output_height);
    while (d.output_scanline < d.output_height) {
        JSAMPROW r = pixels.data() + row * d.output_scanline;
        jpeg_read_scanlines(&d, &r, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return pixels;
}

// The entropy-coded data between the scan header and the end of image, as a bare device sends it.
Bytes EntropyData(const Bytes& stream) {
    for (size_t i = 2; i + 4 < stream.size();) {
        EXPECT_EQ(stream[i], 0xFF);
        const uint8_t marker = stream[i + 1];
        const size_t length = static_cast<size_t>(stream[i + 2]) << 8 | stream[i + 3];
        if (marker == 0xDA)
            return Bytes(stream.begin() + static_cast<long>(i + 2 + length), stream.end() - 2);
        i += 2 + length;
    }
    ADD_FAILURE() << "no scan header";
    return {};
}

double Psnr(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

Bytes PageBytes(const std::vector<Packet>& packets) {
    return EncodeThreadRig::Data(packets);
}
std::string Types(const std::vector<Packet>& packets) {
    std::string s;
    for (const Packet& p : packets) {
        if (p.header.dwType == kPacketImageData && p.header.dwSize != 0) {
            if (s.empty() || s.back() != 'D') s += 'D';
            continue;
        }
        if (p.header.dwType == kPacketImageData) {
            s += "E(" + std::to_string(p.header.lStatusLong) + ")";
        } else {
            s += p.header.dwType == kPacketImageInfo ? 'I' : static_cast<char>('0' + p.header.dwType);
        }
    }
    return s;
}
struct Described {
    uint32_t Height, BytesPerLine, ImageSize;
};
Described Info(const std::vector<Packet>& packets) {
    PipeImageInformation info{};
    for (const Packet& p : packets)
        if (p.header.dwType == kPacketImageInfo && p.payload.size() == sizeof info)
            memcpy(&info, p.payload.data(), sizeof info);
    return {info.Height, info.BytesPerLine, info.ImageSize};
}

class JpegDecodeThreadTest : public ::testing::Test {
  protected:
    void SetUp() override { CreateScannerItemLocks(&item_); }
    void TearDown() override {
        JoinHvThread(&item_.Job.hJpegDecodeThread);
        DeletePipelinePipes(&item_.Job.Pipes);
        DestroyScannerItemLocks(&item_);
    }
    // A fresh device record for the next case of a table.
    void Restart() {
        TearDown();
        item_ = CScannerManagerScannerItem{};
        SetUp();
    }

    // A job of `mode` with the model's features; byte 96 says how the device frames its JPEG.
    void Job(std::vector<Device_Features> features, uint32_t mode, uint32_t width, uint32_t lineNum,
             uint16_t ctrlMode = 0, uint8_t format = 0, uint32_t extParam0 = 0) {
        features.push_back(0);
        scanner_.reset(new CScanner(features.data()));
        memset(scanner_->byInquiry, 0, sizeof scanner_->byInquiry);
        scanner_->byInquiry[96] = format;
        memcpy(scanner_->byInquiry + 103, kBackground, sizeof kBackground);
        item_.pScanner = scanner_.get();
        SCANPARAMETER_VER200& d = item_.Job.DeviceScanParameter.Ver200;
        d.XRes = d.YRes = 300;
        d.PixelNum = width;
        d.LineNum = lineNum;
        d.ScanMode = mode;
        d.BitsPerPixel = (mode & 0xFFFFFF) == 2 ? 8 : 24;
        d.BytesPerLine = width * d.BitsPerPixel / 8;
        d.ScanMethod = 1;
        d.CtrlMode = ctrlMode;
        d.ExtParam0 = extParam0;
        item_.Job.blJpegDecodeOnly = 1;
        item_.Job.Plan.dwDefaultIOSize = kIOSize;
        item_.Job.Plan.dwScanBufferSize = kIOSize;
        const PipelineSlot slots[] = {kIOPipe, kJPEGDecodeOutputPipe};
        for (size_t i = 0; i < 2; ++i) {
            item_.Job.Pipes.PipeCreated[i] = new CExtPipe(2, callertest::kNoHardLimit, 0, 64 << 20);
            item_.Job.Pipes.Slot[slots[i]] = item_.Job.Pipes.PipeCreated[i];
        }
    }
    CExtPipe* In() { return item_.Job.Pipes.Slot[kIOPipe]; }
    CExtPipe* Out() { return item_.Job.Pipes.Slot[kJPEGDecodeOutputPipe]; }

    // The device's strips of `piece` bytes, the page description, the page end and the sheet end.
    // `dataMessage` travels on the second strip, `pageEndMessage` on the page end.
    void FeedPage(const Bytes& strips, uint32_t piece, uint32_t width, uint32_t height, const Tables& t,
                  uint16_t restart, bool finished, int32_t sheetStatus = 0, int32_t dataMessage = 0,
                  int32_t pageEndMessage = 0, bool pageEnd = true) {
        for (size_t at = 0; at < strips.size(); at += piece) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece, strips.size() - at));
            callertest::WriteData(In(), strips.data() + at, n, at == piece ? dataMessage : 0,
                                  at + n == strips.size());
        }
        PipeImageInformation info{};
        info.Width = width;
        info.Height = height;
        info.ImageSize = static_cast<uint32_t>(strips.size());
        info.JpegRestartInterval = restart;
        memcpy(info.LumaTable, t.luma, 64);
        memcpy(info.ChromaTable, t.chroma, 64);
        PipePacketHeader h = MakePipePacket(kPacketImageInfo);
        h.dwSize = sizeof info;
        ASSERT_TRUE(WritePipePacket(In(), h, &info));
        if (pageEnd) callertest::WriteControl(In(), kPacketPageEnd, 0, pageEndMessage);
        callertest::WriteControl(In(), kPacketSheetEnd, sheetStatus, 0, finished);
    }

    std::vector<Packet> Run() {
        EXPECT_TRUE(CreateHvThread(&item_.Job.hJpegDecodeThread, JpegDecodeThread, &item_, nullptr));
        std::vector<Packet> packets;
        for (int guard = 0; guard < 10000; ++guard) {
            Packet p{};
            if (!ReadPipePacketHeader(Out(), &p.header)) break;
            p.payload.resize(p.header.dwSize);
            if (!ReadPipePacketPayload(Out(), p.header, p.payload.data(), p.payload.size())) break;
            packets.push_back(p);
            if (p.header.dwType == kPacketSheetEnd && p.header.blJobFinished) break;
        }
        JoinHvThread(&item_.Job.hJpegDecodeThread);
        return packets;
    }

    CScannerManagerScannerItem item_{};
    std::unique_ptr<CScanner> scanner_;
};

// Bare entropy data in pieces that do not follow the restart intervals: the thread writes the header
// from the page description and the device's tables.
TEST_F(JpegDecodeThreadTest, BareStripsDecodeToTheDevicePicture) {
    struct Case {
        const char* name;
        uint32_t mode;
        int channels;
        uint32_t width, height;
        unsigned restart;
        uint32_t piece;
    } cases[] = {
        {"gray, no restart", kGrayMode, 1, 200, 96, 0, 1000},
        {"gray, restart every row of blocks", kGrayMode, 1, 216, 100, 27, 777},
        {"colour 2x2, wider than a read block", kColorMode, 3, 1600, 70, 50, 3001},
    };
    const Tables t = DeviceTables();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        Job({}, c.mode, c.width, c.height);
        const Bytes picture = Picture(c.width, c.height, c.channels, c.width);
        const Bytes stream = Encode(picture, c.width, c.height, c.channels, t, c.restart);
        FeedPage(EntropyData(stream), c.piece, c.width, c.height, t, static_cast<uint16_t>(c.restart), true);
        const std::vector<Packet> packets = Run();
        EXPECT_EQ(Types(packets), "DI34");
        const Bytes page = PageBytes(packets);
        ASSERT_EQ(page.size(), static_cast<size_t>(c.width) * c.height * c.channels);
        EXPECT_GE(Psnr(page, Decode(stream)), 40.0);
        const Described info = Info(packets);
        EXPECT_EQ(info.Height, c.height);
        EXPECT_EQ(info.BytesPerLine, c.width * c.channels);
        EXPECT_EQ(info.ImageSize, page.size());
        for (const Packet& p : packets) {
            if (p.header.dwType != kPacketImageData) continue;
            EXPECT_EQ(p.header.dwSize % (c.width * c.channels), 0u);
            EXPECT_EQ(p.header.dwEffectiveSize, p.header.dwSize);
            EXPECT_EQ(p.header.bADFStatus, 1);
        }
    }
}

// A device that sends complete JPEG images (byte 96 bits 01, no feature 68) needs no header.
TEST_F(JpegDecodeThreadTest, CompleteStreamsPassWithTheirOwnHeader) {
    const Tables t = DeviceTables();
    Job({}, kGrayMode, 120, 64, 0, 0x01);
    const Bytes picture = Picture(120, 64, 1, 7);
    const Bytes stream = Encode(picture, 120, 64, 1, t, 0);
    FeedPage(stream, 500, 120, 64, t, 0, true);
    const std::vector<Packet> packets = Run();
    EXPECT_EQ(Types(packets), "DI34");
    EXPECT_GE(Psnr(PageBytes(packets), Decode(stream)), 40.0);
}

// Padding and cutting by feature 64 and bit 1 of CtrlMode.
TEST_F(JpegDecodeThreadTest, PagesArePaddedOrCutToTheAskedLength) {
    struct Case {
        const char* name;
        bool feature64;
        uint16_t ctrlMode;
        uint32_t height, lineNum, expected;
    } cases[] = {
        {"short page padded", true, 0x2, 1000, 1200, 1200},
        {"short page kept without bit 1", true, 0, 1000, 1200, 1000},
        {"long page cut without bit 1", true, 0, 1300, 1200, 1200},
        {"long page cut with feature 64 and bit 1", true, 0x2, 1300, 1200, 1200},
        {"long page kept without feature 64", false, 0x2, 1300, 1200, 1300},
    };
    constexpr uint32_t kWidth = 64;
    const Tables t = DeviceTables();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        std::vector<Device_Features> features;
        if (c.feature64) features.push_back(kFeatureJpegRecompress);
        Job(features, kGrayMode, kWidth, c.lineNum, c.ctrlMode);
        const Bytes picture = Picture(kWidth, c.height, 1, c.height);
        const Bytes stream = Encode(picture, kWidth, c.height, 1, t, 0);
        FeedPage(EntropyData(stream), 4000, kWidth, c.height, t, 0, true);
        const std::vector<Packet> packets = Run();
        EXPECT_EQ(Types(packets), "DI34");
        const Bytes page = PageBytes(packets);
        ASSERT_EQ(page.size(), static_cast<size_t>(kWidth) * c.expected);
        const Bytes reference = Decode(stream);
        const uint32_t decoded = std::min(c.height, c.expected);
        EXPECT_GE(Psnr(Bytes(page.begin(), page.begin() + kWidth * decoded),
                       Bytes(reference.begin(), reference.begin() + kWidth * decoded)),
                  40.0);
        const uint8_t gray = (kBackground[0] + kBackground[1] + kBackground[2]) / 3;  // front ADF
        for (size_t i = static_cast<size_t>(kWidth) * decoded; i < page.size(); ++i) {
            ASSERT_EQ(page[i], gray) << "byte " << i;
        }
        EXPECT_EQ(Info(packets).Height, c.expected);
        if (c.expected > c.height) {
            // The first background lines share the packet of the last decoded band.
            const uint32_t band = (kIOSize / kWidth) & ~15u;
            const uint32_t lastBand = c.height % band;
            const Packet* lastData = nullptr;
            size_t seen = 0;
            for (const Packet& p : packets) {
                if (p.header.dwType != kPacketImageData) continue;
                if (seen < static_cast<size_t>(kWidth) * c.height &&
                    seen + p.payload.size() > static_cast<size_t>(kWidth) * c.height)
                    lastData = &p;
                seen += p.payload.size();
            }
            ASSERT_NE(lastData, nullptr);
            EXPECT_EQ(lastData->payload.size(), static_cast<size_t>(kWidth) * band) << lastBand;
        }
    }
}

TEST_F(JpegDecodeThreadTest, ColourPaddingTakesTheSideBackground) {
    Bytes buffer(9, 0);
    PaddingLines(
        buffer.data(), 9, kPaddingRearAdf,
        [] {
            static uint8_t inquiry[265] = {};
            memcpy(inquiry + 103, kBackground, sizeof kBackground);
            return inquiry;
        }(),
        kColorMode);
    EXPECT_EQ(buffer, (Bytes{10, 20, 30, 10, 20, 30, 10, 20, 30}));
    Bytes untouched(6, 7);
    static uint8_t inquiry[265] = {};
    PaddingLines(untouched.data(), 6, kPaddingFlatbed, inquiry, 1);  // line art: nothing written
    EXPECT_EQ(untouched, Bytes(6, 7));
}

// Failures end the page with a status and still pass the page and sheet ends.
TEST_F(JpegDecodeThreadTest, FailuresEndThePageWithoutAHang) {
    const Tables t = DeviceTables();
    struct Case {
        const char* name;
        uint32_t extParam0;
        int32_t sheetStatus;
        bool corrupt;
        const char* types;
    } cases[] = {
        // The band decoded before the broken one still goes out; the page description does not.
        {"corrupt strip", 0, 0, true, "DE(-2999)34"},
        {"multi-feed at the sheet end", 0, -3101, false, "34"},
        {"multi-feed with ExtParam0 bits 01", 0x10, -3101, false, "DI34"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        Job({}, kGrayMode, 96, 64, 0, 0, c.extParam0);
        const Bytes stream = Encode(Picture(96, 64, 1, 3), 96, 64, 1, t, 0);
        Bytes data = EntropyData(stream);
        if (c.corrupt) data.resize(data.size() / 4);
        FeedPage(data, 300, 96, 64, t, 0, true, c.sheetStatus);
        EXPECT_EQ(Types(Run()), c.types);
    }
}

// What the device says of a page besides its bytes reaches the caller side with the decoded page: a
// message with the strips on the first decoded data packet, a multiple feed the sheet end carries
// but the page is kept for there too; a blank sheet (no bytes, no width) is an empty page whose end
// keeps its message, not a decode failure.
// A page closed with a multiple feed: kept when ExtParam0 bits 4 and 5 are 01, discarded when 00
// or 10. The canonical build keeps it only after its page end; the branch build asks nothing more
// (the program is built once per build).
TEST_F(JpegDecodeThreadTest, MultifeedPageKeptByTheBuildsRule) {
    const bool branch = std::string(HvBuild().name) == "branch";
    const Tables t = DeviceTables();
    struct Case {
        uint32_t extParam0;
        bool pageEnd;
        const char* canonical;
        const char* branch;
    } cases[] = {
        {0x10, true, "DI34", "DI34"}, {0x10, false, "4", "DI4"}, {0x00, true, "34", "34"},
        {0x00, false, "4", "4"},      {0x20, true, "34", "34"},  {0x20, false, "4", "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "ExtParam0 " << c.extParam0 << (c.pageEnd ? "" : ", no page end"));
        Restart();
        Job({}, kGrayMode, 96, 64, 0, 0, c.extParam0);
        const Bytes data = EntropyData(Encode(Picture(96, 64, 1, 5), 96, 64, 1, t, 0));
        FeedPage(data, 300, 96, 64, t, 0, true, -ZEPH_MULTI_FEED, 0, 0, c.pageEnd);
        EXPECT_EQ(Types(Run()), branch ? c.branch : c.canonical);
    }
}

TEST_F(JpegDecodeThreadTest, DeviceMessagesTravelWithTheDecodedPage) {
    const Tables t = DeviceTables();
    struct Case {
        const char* name;
        bool blank;
        uint32_t extParam0;
        int32_t sheetStatus, dataMessage, pageEndMessage;
        const char* types;
        int32_t firstDataMessage, pageEndWant;
    } cases[] = {
        {"multiple feed continued mid-page", false, 0, 0, -3101, 0, "DI34", -3101, 0},
        {"multiple feed at the sheet end kept by ExtParam0 bits 01", false, 0x10, -3101, 0, 0, "DI34", -3101,
         0},
        {"blank sheet", true, 0, 0, 0, HVSTATUS_BLANK_PAPER, "E(0)I34", 0, HVSTATUS_BLANK_PAPER},
        {"plain page", false, 0, 0, 0, 0, "DI34", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        Job({}, kGrayMode, 96, 64, 0, 0, c.extParam0);
        const Bytes data = c.blank ? Bytes{} : EntropyData(Encode(Picture(96, 64, 1, 4), 96, 64, 1, t, 0));
        if (c.blank) callertest::WriteData(In(), nullptr, 0);
        FeedPage(data, 300, c.blank ? 0 : 96, c.blank ? 0 : 64, t, 0, true, c.sheetStatus, c.dataMessage,
                 c.pageEndMessage);
        const std::vector<Packet> packets = Run();
        EXPECT_EQ(Types(packets), c.types);
        int32_t first = 0, pageEnd = 0;
        bool seen = false;
        for (const Packet& p : packets) {
            if (p.header.dwType == kPacketImageData && !seen) {
                first = p.header.lMessageStatusLong;
                seen = true;
            }
            if (p.header.dwType == kPacketPageEnd) pageEnd = p.header.lMessageStatusLong;
        }
        EXPECT_EQ(first, c.firstDataMessage);
        EXPECT_EQ(pageEnd, c.pageEndWant);
        EXPECT_EQ(PageBytes(packets).size(), c.blank ? 0u : 96u * 64u);
    }
}

// A page described with height 0 gives one empty data packet; a second sheet decodes after it.
TEST_F(JpegDecodeThreadTest, EmptyPageThenNextSheet) {
    const Tables t = DeviceTables();
    Job({}, kGrayMode, 96, 64);
    const Bytes stream = Encode(Picture(96, 64, 1, 5), 96, 64, 1, t, 0);
    FeedPage(EntropyData(stream), 300, 96, 0, t, 0, false);
    In()->IncreasePageCount();
    FeedPage(EntropyData(stream), 300, 96, 64, t, 0, true);
    In()->IncreasePageCount();
    const std::vector<Packet> packets = Run();
    EXPECT_EQ(Types(packets), "E(0)I34DI34");
    EXPECT_EQ(PageBytes(packets).size(), 96u * 64u);
}

// Raw pages in, one JFIF stream per page out for a caller that asked for JPEG.
class JpegEncodeThreadTest : public ::testing::Test {
  protected:
    void Reset() { rig_.reset(); }

    // The caller asks for JPEG of `mode`; the decoded lines come from the stage chain's output pipe.
    void Job(uint32_t mode, uint32_t width, bool duplex = false) {
        rig_ = std::make_unique<EncodeThreadRig>(mode, width, duplex, kIOSize);
    }
    CExtPipe* In(bool rear = false) { return rig_->In(rear); }
    CExtPipe* Out(bool rear = false) { return rig_->Out(rear); }
    void FeedPage(const Bytes& page, uint32_t bytesPerLine, uint32_t lines, bool finished,
                  bool rear = false) {
        ASSERT_TRUE(rig_->FeedPage(page, bytesPerLine, lines, finished, rear));
    }
    void Start() { ASSERT_TRUE(rig_->Start()); }
    void Join() { rig_->Join(); }
    static std::vector<Packet> Sheet(CExtPipe* pipe) { return EncodeThreadRig::Sheet(pipe); }

    std::unique_ptr<EncodeThreadRig> rig_;
};

struct JpegSize {
    uint32_t width, height;
    int channels;
};

JpegSize Header(const Bytes& stream) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, stream.data(), stream.size());
    jpeg_read_header(&d, TRUE);
    const JpegSize size{d.image_width, d.image_height, d.num_components};
    jpeg_destroy_decompress(&d);
    return size;
}

// libjpeg at the quality the encode thread asks for (quality byte 10) and the selector's sampling.
Bytes Reference(const Bytes& pixels, uint32_t width, uint32_t height, int channels, int selector) {
    const int h[4] = {2, 1, 1, 2}, v[4] = {1, 1, 2, 2};
    return jpegtest::LibjpegEncode(pixels.data(), static_cast<int>(width), static_cast<int>(height), channels,
                                   channels == 1 ? JCS_GRAYSCALE : JCS_RGB, 10 * 78 / 15 + 20,
                                   channels == 3 ? h[selector] : 0, channels == 3 ? v[selector] : 0);
}

// Each page becomes one JFIF stream that libjpeg decodes to within JPEG error of the raw page; the
// page description carries the stream's size.
TEST_F(JpegEncodeThreadTest, RawPagesBecomeOneStreamEach) {
    struct Case {
        const char* name;
        uint32_t mode;
        int channels;
        uint32_t width, height, stripLines;
        int sampling;  // the quality byte's selector: 0 2x1, 1 1x1, 3 2x2
    } cases[] = {
        {"gray", kGrayMode, 1, 328, 150, 16, 0},
        {"colour 2x2", kColorMode, 3, 400, 133, 7, 3},
        {"colour from 2x1, one strip", 0x04000004, 3, 96, 40, 40, 1},
        {"colour from 1x1, stream longer than a packet", 0x05000004, 3, 640, 300, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Job(c.mode, c.width);
        const uint32_t row = c.width * static_cast<uint32_t>(c.channels);
        const Bytes first = Picture(c.width, c.height, c.channels, 11);
        const Bytes second = Picture(c.width, c.height / 2, c.channels, 12);
        FeedPage(first, row, c.stripLines, false);
        FeedPage(second, row, c.stripLines, true);
        Start();
        const Bytes* raw[] = {&first, &second};
        for (const Bytes* page : raw) {
            const std::vector<Packet> packets = Sheet(Out());
            const Bytes stream = PageBytes(packets);
            ASSERT_GT(stream.size(), 4u);
            EXPECT_EQ(stream[0], 0xFF);
            EXPECT_EQ(stream[1], 0xD8);
            const JpegSize size = Header(stream);
            EXPECT_EQ(size.width, c.width);
            EXPECT_EQ(size.height, page->size() / row);
            EXPECT_EQ(size.channels, c.channels);
            // Near what libjpeg itself loses at the quality and sampling the thread asks for (the codecs'
            // tables differ); a shifted row, stride or channel order loses far more.
            const double reference =
                Psnr(Decode(Reference(*page, c.width, size.height, c.channels, c.sampling)), *page);
            EXPECT_GE(Psnr(Decode(stream), *page), reference - 4.5);
            const Described info = Info(packets);
            EXPECT_EQ(info.ImageSize, stream.size());
            EXPECT_EQ(info.Height, page->size() / row);
            for (const Packet& p : packets) {
                if (p.header.dwType == kPacketImageData) {
                    EXPECT_LE(p.header.dwSize, kIOSize);
                }
            }
            EXPECT_EQ(packets.back().header.dwType, kPacketSheetEnd);
        }
        Join();
    }
}

// Height 0 gives one empty data packet; a strip that cannot be encoded gives -2999 and later image
// data of the job is dropped while the control packets still pass.
TEST_F(JpegEncodeThreadTest, EmptyPagesAndFailures) {
    Job(kGrayMode, 64);
    callertest::WriteControl(In(), kPacketImageData, 0, 0, false);
    PipeImageInformation info{};
    PipePacketHeader h = MakePipePacket(kPacketImageInfo);
    h.dwSize = sizeof info;
    ASSERT_TRUE(WritePipePacket(In(), h, &info));
    callertest::WriteControl(In(), kPacketPageEnd);
    callertest::WriteControl(In(), kPacketSheetEnd);
    In()->IncreasePageCount();
    // A strip shorter than one line has no lines to encode.
    const Bytes part(10, 7);
    callertest::WriteData(In(), part.data(), static_cast<uint32_t>(part.size()), 0, false);
    const Bytes page = Picture(64, 32, 1, 4);
    callertest::WriteData(In(), page.data(), static_cast<uint32_t>(page.size()), 0, true);
    info.Height = 32;
    ASSERT_TRUE(WritePipePacket(In(), h, &info));
    callertest::WriteControl(In(), kPacketPageEnd);
    callertest::WriteControl(In(), kPacketSheetEnd, 0, 0, true);
    In()->IncreasePageCount();
    Start();
    const std::vector<Packet> empty = Sheet(Out());
    EXPECT_EQ(Types(empty), "E(0)E(0)I34");
    EXPECT_EQ(Info(empty).ImageSize, 0u);
    const std::vector<Packet> failed = Sheet(Out());
    EXPECT_EQ(Types(failed), "E(-2999)I34");
    EXPECT_TRUE(failed.back().header.blJobFinished);
    Join();
}

// A caller that asked for pages of fixed length gets each at its lines, as the page delivery reports
// them: a page that ends early and a sheet without image bytes (blank) go on in the front's
// background; a whole page stays as it is.
TEST_F(JpegEncodeThreadTest, FixedLengthPagesGoOnInTheBackground) {
    struct Case {
        const char* name;
        uint32_t mode;
        int channels;
        uint32_t height;
    } cases[] = {
        {"gray, ends early", kGrayMode, 1, 20},
        {"gray, blank sheet", kGrayMode, 1, 0},
        {"colour, ends early", kColorMode, 3, 33},
        {"gray, whole", kGrayMode, 1, 64},
    };
    const uint32_t width = 96, lines = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Job(c.mode, width);
        rig_->FixedLength(lines, kBackground);
        const uint32_t row = width * static_cast<uint32_t>(c.channels);
        const Bytes page = Picture(width, c.height, c.channels, 31);
        FeedPage(page, row, 16, true);
        Start();
        const std::vector<Packet> packets = Sheet(Out());
        Join();
        const Bytes stream = PageBytes(packets);
        ASSERT_FALSE(stream.empty());
        EXPECT_EQ(Header(stream).height, lines);
        EXPECT_EQ(Info(packets).Height, lines);
        Bytes want = page;
        for (size_t i = want.size(); i < size_t{lines} * row; ++i)
            want.push_back(c.channels == 1 ? (kBackground[0] + kBackground[1] + kBackground[2]) / 3
                                           : kBackground[i % 3]);
        // JPEG at the thread's quality keeps 25 dB or more; a fill of zeros or of another side's
        // background gives under 10.
        EXPECT_GE(Psnr(Decode(stream), want), 20.0);
    }
}

// A duplex job alternates between the front and rear pipes sheet by sheet.
TEST_F(JpegEncodeThreadTest, DuplexSidesKeepTheirPipes) {
    Job(kGrayMode, 96, true);
    const Bytes front = Picture(96, 48, 1, 21), rear = Picture(96, 40, 1, 22);
    FeedPage(front, 96, 16, false, false);
    FeedPage(rear, 96, 16, true, true);
    Start();
    const Bytes f = PageBytes(Sheet(Out(false)));
    const Bytes r = PageBytes(Sheet(Out(true)));
    Join();
    ASSERT_FALSE(f.empty());
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(Header(f).height, 48u);
    EXPECT_EQ(Header(r).height, 40u);
    EXPECT_GE(Psnr(Decode(f), front), 30.0);
    EXPECT_GE(Psnr(Decode(r), rear), 30.0);
}

}  // namespace
