// The feeder's streams of other shapes than raw pages one after the other: the units and blocks of
// interleaved duplex, device JPEG and the normal and combined images of IR/UV windows.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <vector>

#include "DeviceJpeg.h"
#include "HvDevice.h"
#include "SheetFeeder.h"
#include "TestHelpers.h"

using namespace vscan;
using namespace vscan::test;

namespace {

struct Read {
    Bytes data;
    bool check = false;
    uint16_t ascAscq = 0;
    Bytes sense;
};

Read ReadBlock(HvDevice& hv, uint32_t length) {
    Response r = hv.Exchange(ReadCommand(0, length));
    Read out;
    out.data = r.data;
    out.check = r.status.at(2) == hv::kStatusCheckCondition;
    if (out.check) {
        out.sense = hv.Exchange(SenseCommand()).data;
        out.ascAscq = static_cast<uint16_t>(GetBE(&out.sense[7], 2));
    }
    return out;
}

Bytes Slice(const Bytes& b, size_t from, size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                 b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes PageOf(const Scenario& s, uint32_t sheet, const PageGeometry& g, Side side) {
    return SheetPage(s.feeder, sheet, side, g).All();
}

// A JPEG window: transfer kind 3 (byte 45) and the sampling variant (byte 46).
Bytes JpegWindow(uint32_t pixels, uint32_t lines, uint32_t imageType, uint8_t variant) {
    Bytes w = Window(pixels, lines, imageType, 1);
    w[45] = 3;
    w[46] = variant;
    return w;
}

struct Decoded {
    uint32_t width = 0, height = 0, components = 0;
    int hSampling = 0, vSampling = 0;
    unsigned quant0 = 0;  // the luma table's first entry
    Bytes pixels;
};

Decoded Decode(const Bytes& jfif) {
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, jfif.data(), static_cast<unsigned long>(jfif.size()));
    Decoded d;
    if (jpeg_read_header(&c, TRUE) == JPEG_HEADER_OK) {
        d.hSampling = c.comp_info[0].h_samp_factor;
        d.vSampling = c.comp_info[0].v_samp_factor;
        d.quant0 = c.quant_tbl_ptrs[0] != nullptr ? c.quant_tbl_ptrs[0]->quantval[0] : 0;
        jpeg_start_decompress(&c);
        d.width = c.output_width;
        d.height = c.output_height;
        d.components = static_cast<uint32_t>(c.output_components);
        Bytes line(d.width * d.components);
        while (c.output_scanline < c.output_height) {
            JSAMPROW row = line.data();
            jpeg_read_scanlines(&c, &row, 1);
            d.pixels.insert(d.pixels.end(), line.begin(), line.end());
        }
        jpeg_finish_decompress(&c);
    }
    jpeg_destroy_decompress(&c);
    return d;
}

double MeanDifference(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double total = 0;
    for (size_t i = 0; i < a.size(); ++i) total += std::abs(int(a[i]) - int(b[i]));
    return total / static_cast<double>(a.size());
}

}  // namespace

// Duplex modes 1 to 3: front and rear units in turn; the short last units follow each other, in mode 3
// after the front one is padded to a whole unit; the page end counts the valid bytes without padding.
TEST(DeviceStreams, InterleavedDuplexSendsUnitsOfBothSides) {
    const PageGeometry g{16, 5, 8};  // 80 bytes a side, units of 2 lines = 32 bytes
    for (int mode = 1; mode <= 3; ++mode) {
        Device d("sheets 1\nduplex-unit 2\nduplex-mode " + std::to_string(mode) + "\n");
        ASSERT_EQ(d.hv.Exchange(WindowCommand(), Window(16, 5, 0x10, 4)).status.at(2), hv::kStatusGood);
        const Bytes info = d.hv.Exchange(ReadCommand(0xB2, 7)).data;
        EXPECT_EQ(info[4], mode);
        EXPECT_EQ(GetBE(&info[5], 2), 2u) << "the unit's lines";
        const Bytes f = PageOf(d.scenario, 1, g, Side::Front), r = PageOf(d.scenario, 1, g, Side::Rear);
        const Bytes pad(mode == 3 ? 16 : 0, 0);
        const Bytes want = Join({Slice(f, 0, 32), Slice(r, 0, 32), Slice(f, 32, 32), Slice(r, 32, 32),
                                 Slice(f, 64, 16), pad, Slice(r, 64, 16)});
        // Reads of 60 bytes: no read holds whole units, the stream runs on across them.
        Bytes got;
        Read last;
        for (int i = 0; i < 10 && !last.check; ++i) {
            last = ReadBlock(d.hv, 60);
            got.insert(got.end(), last.data.begin(), last.data.end());
        }
        ASSERT_TRUE(last.check) << "mode " << mode;
        EXPECT_EQ(last.ascAscq, 0x8004);
        const size_t lastStart = got.size() - 60;
        const uint32_t valid = GetBE(&last.sense[9], 4);
        EXPECT_EQ(valid, want.size() - lastStart - pad.size())
            << "mode " << mode << ": valid bytes without padding";
        EXPECT_EQ(Slice(got, 0, want.size()), want) << "mode " << mode;
    }
}

// Duplex mode 7: the sides take turns at every read; a side that has ended leaves the reads to the other.
TEST(DeviceStreams, AlternateBlocksTakeTurnsUntilASideEnds) {
    Device d("sheets 1\nduplex-mode 7\n");
    const PageGeometry g{16, 3, 8};  // 48 bytes a side
    ASSERT_EQ(d.hv.Exchange(WindowCommand(), Window(16, 3, 0x10, 4)).status.at(2), hv::kStatusGood);
    const Bytes f = PageOf(d.scenario, 1, g, Side::Front), r = PageOf(d.scenario, 1, g, Side::Rear);
    struct Step {
        uint32_t length;
        const Bytes* side;
        size_t at, n;
        bool ends;
    } steps[] = {{20, &f, 0, 20, false},  {20, &r, 0, 20, false},  {40, &f, 20, 28, true},
                 {10, &r, 20, 10, false}, {10, &r, 30, 10, false}, {10, &r, 40, 8, true}};
    int i = 0;
    for (const Step& s : steps) {
        const Read got = ReadBlock(d.hv, s.length);
        EXPECT_EQ(got.check, s.ends) << "read " << i;
        if (s.ends) {
            EXPECT_EQ(got.ascAscq, 0x8004) << "read " << i;
            EXPECT_EQ(GetBE(&got.sense[9], 4), s.n) << "read " << i;
        }
        EXPECT_EQ(Slice(got.data, 0, s.n), Slice(*s.side, s.at, s.n)) << "read " << i;
        ++i;
    }
}

// A JPEG window gets one baseline JPEG a page with the host's tables, bare or complete, sampled as
// the window asks; the page end carries its size and the bytes of a raw line.
TEST(DeviceStreams, JpegWindowsGetThePageAsDeviceJpeg) {
    struct Case {
        const char* form;
        uint32_t imageType;
        uint8_t variant;
        int h, v;
        uint32_t components;
    } cases[] = {{"bare", 0x80, 1, 2, 2, 3},
                 {"jfif", 0x80, 2, 2, 1, 3},
                 {"bare", 0x80, 3, 1, 1, 3},
                 {"jfif", 0x10, 4, 1, 1, 1}};
    for (const Case& c : cases) {
        Device d(std::string("sheets 1\njpeg ") + c.form + "\n");
        JpegSetup tables = DefaultJpegSetup();
        tables.luma.fill(3);
        tables.chroma.fill(5);
        ASSERT_EQ(d.hv.Exchange(ReadCommand(0x8B, 132, hv::kSend), JpegTablesBlock(tables)).status.at(2),
                  hv::kStatusGood);
        const uint32_t pixels = 64, lines = 40;
        ASSERT_EQ(
            d.hv.Exchange(WindowCommand(), JpegWindow(pixels, lines, c.imageType, c.variant)).status.at(2),
            hv::kStatusGood);
        const Read got = ReadBlock(d.hv, 1 << 20);
        ASSERT_TRUE(got.check) << c.form;
        EXPECT_EQ(got.ascAscq, 0x8004);
        const uint32_t size = GetBE(&got.sense[9], 4);
        EXPECT_EQ(GetBE(&got.sense[27], 4), size) << "the page's bytes";
        EXPECT_EQ(GetBE(&got.sense[19], 4), pixels);
        EXPECT_EQ(GetBE(&got.sense[23], 4), lines);
        EXPECT_EQ(GetBE(&got.sense[33], 4), pixels * c.components) << "bytes of a raw line";
        EXPECT_EQ(GetBE(&got.sense[31], 2), 0u) << "no restart interval";
        const Bytes sent = Slice(got.data, 0, size);

        const PageGeometry g{pixels, lines, 8 * c.components};
        const PageImage raw = SheetPage(d.scenario.feeder, 1, Side::Front, g);
        JpegSetup setup = tables;
        setup.form = JpegForm::Jfif;
        SamplingOfVariant(c.variant, &setup.sampling);
        const Bytes whole = EncodeDeviceJpeg(raw, setup);
        if (std::string(c.form) == "jfif") {
            EXPECT_EQ(sent, whole);
        } else {
            ASSERT_GT(whole.size(), sent.size());
            EXPECT_NE(Slice(sent, 0, 2), (Bytes{0xFF, 0xD8})) << "no header";
            EXPECT_EQ(Slice(whole, whole.size() - 2 - sent.size(), sent.size()), sent)
                << "the entropy-coded data of the complete stream";
        }
        const Decoded image = Decode(whole);
        EXPECT_EQ(image.width, pixels);
        EXPECT_EQ(image.height, lines);
        EXPECT_EQ(image.components, c.components);
        EXPECT_EQ(image.quant0, 3u) << "the host's luma table";
        if (c.components == 3) {
            EXPECT_EQ(image.hSampling, c.h) << c.form << int(c.variant);
            EXPECT_EQ(image.vSampling, c.v) << c.form << int(c.variant);
        }
        if (c.components == 1 || c.variant == 3) {
            EXPECT_LT(MeanDifference(image.pixels, raw.All()), 4.0) << "close to the page it codes";
        }
    }
}

// IR/UV windows: the normal image of a sheet, then (window 0x02000400) the combined image of the same
// sheet; the feeder keeps reporting paper until the last sheet's combined image is read.
TEST(DeviceStreams, IrUvWindowsGetTheNormalAndThenTheCombinedImageOfEachSheet) {
    Device d("sheets 2\n");
    const PageGeometry g{8, 2, 24};
    for (uint32_t sheet = 1; sheet <= 2; ++sheet) {
        ASSERT_EQ(d.hv.Exchange(WindowCommand(), Window(8, 2, 0x03000080, 1)).status.at(2), hv::kStatusGood);
        const Read normal = ReadBlock(d.hv, 1000);
        ASSERT_TRUE(normal.check);
        const Bytes page = PageOf(d.scenario, sheet, g, Side::Front);
        EXPECT_EQ(Slice(normal.data, 0, page.size()), page) << "sheet " << sheet;
        d.hv.Exchange(UnitCommand(hv::kReleaseUnit, 0));
        EXPECT_EQ(d.hv.Exchange(MediaCheckCommand()).data.at(4) & 1, 1)
            << "its combined image is still to come";
        ASSERT_EQ(d.hv.Exchange(WindowCommand(), Window(8, 2, 0x02000400, 1)).status.at(2), hv::kStatusGood);
        const Read combined = ReadBlock(d.hv, 1000);
        ASSERT_TRUE(combined.check);
        EXPECT_EQ(GetBE(&combined.sense[9], 4), page.size());
        for (size_t p = 0; p < page.size() / 3; ++p) {
            const uint8_t* rgb = &page[3 * p];
            EXPECT_EQ(combined.data[3 * p], 0) << p;
            EXPECT_EQ(combined.data[3 * p + 1], GrayOf(rgb)) << p;
            EXPECT_EQ(combined.data[3 * p + 2], 255 - rgb[0]) << p;
        }
        d.hv.Exchange(UnitCommand(hv::kReleaseUnit, 0));
    }
    EXPECT_EQ(d.hv.Exchange(MediaCheckCommand()).data.at(4) & 1, 0);
}
