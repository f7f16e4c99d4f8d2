/*
 * Checks the gamma tables and colour matrix sent to a scanner, and the conversion of a caller's
 * gamma table to device size. Rig joins a recording scanner, a scripted I/O object and a store of
 * patterned tables into one scanner item. DoSendGammaTable picks tables by scan mode, colour
 * filter and device features, lets the scanner adjust each one, inverts it if asked, and sends it
 * behind an 8-byte head. The tests then read the blocks back from the I/O object and recognise
 * each table by its pattern.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ScriptedIo.h"
#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "job/GammaTables.h"
#include "os/hvos.h"

namespace {

// The word holds the sign in 0x1000, two integer bits from 0x0400 up, and the thousandths in the
// low ten bits. For -0.418 that is 0x1000 + 418 = 0x11A2. For 4.5 the integer part 4 does not fit
// in two bits and drops out, leaving 500 = 0x01F4. The sign survives even when the thousandths
// truncate to 0, as for -0.0005.
TEST(ColorMatrixWord, Examples) {
    struct Case {
        double x;
        uint16_t word;
    } cases[] = {
        {0.299, 0x012B},   {-0.418, 0x11A2}, {1.0, 0x0400},    {4.5, 0x01F4},   // two integer bits kept
        {0.0, 0x0000},     {-1.0, 0x1400},   {3.9995, 0x0FE7}, {2.25, 0x08FA},  // thousandths truncated
        {-0.0005, 0x1000},
    };
    for (const auto& c : cases) EXPECT_EQ(ConvertDoubleToColorMatrixWord(c.x), c.word) << c.x;
}

// Stands in for a model that changes entries before sending. It notes the table number and size of
// each call, so a test can also see tables that were adjusted but never sent.
class RecordingScanner : public CScanner {
  public:
    explicit RecordingScanner(const Device_Features* f) : CScanner(f) {}
    void AdjustSendingGammaTable(uint8_t* table, uint8_t index, uint32_t size,
                                 SCANPARAMETER_UNION*) override {
        adjusted.push_back(index);
        sizes.push_back(size);
        table[0] = 0x11;  // the model's say, made before any inversion
    }
    std::vector<uint8_t> adjusted;
    std::vector<uint32_t> sizes;
};

// The item holds plain pointers to the scanner, I/O object and store owned here, so it is usable
// only while its Rig exists and stays in place.
struct Rig {
    std::unique_ptr<RecordingScanner> scanner;
    ScriptedIo io;
    CScannerManagerScannerItem item{};
    std::unique_ptr<uint8_t[]> store;

    // The store takes 2 * group bytes and a table group / 4, so there are eight tables: 256 bytes
    // each for a group of 1024, 512 each for 2048.
    Rig(const Device_Features* features, uint16_t group, uint32_t scanMode, uint8_t filter)
        : scanner(new RecordingScanner(features)), store(new uint8_t[2u * group]) {
        item.pScanner = scanner.get();
        item.pIoObject = &io;
        item.pGammaStore = store.get();
        item.wGammaGroupSize = group;
        item.dGrayWeight[0] = 0.299;
        item.dGrayWeight[1] = 0.587;
        item.dGrayWeight[2] = 0.114;
        // Entry e of table t holds 16 t + e, so a block tells which table it carries.
        for (uint32_t i = 0; i < 2u * group; ++i) store[i] = static_cast<uint8_t>(16 * (i / (group / 4)) + i);
        scanner->NewScanParameter.Ver200.ScanMode = scanMode;
        scanner->NewScanParameter.Ver200.ColorFilter = filter;
    }
};

// The scanner gets no length with a feature list, so 0 ends each one; kNone is just that end mark.
const Device_Features kNone[] = {0};
const Device_Features kYccRear[] = {6, 0};
const Device_Features kRearOnly[] = {43, 0};
const Device_Features kAllChannels[] = {27, 0};
const Device_Features kInvert[] = {33, 0};

// Tables 1 to 3 belong to channels 0 to 2, and table 4 can serve all three. A gray scan with
// filter f sends table f to channel f - 1, while colour modes ignore the filter. Feature 43 swaps
// in table 4 but keeps the choice of channels; feature 27 keeps the table but sends it to every
// channel.
TEST(GammaTables, TablesSentToChannels) {
    struct Case {
        const char* name;
        const Device_Features* features;
        uint32_t mode;
        uint8_t filter;
        std::vector<std::pair<uint8_t, uint8_t>> sends;  // table, channel
    } cases[] = {
        {"YCC with feature 6", kYccRear, 0x1000004, 0, {{4, 0}, {4, 1}, {4, 2}}},
        {"YCC without feature 6", kNone, 0x2000004, 0, {{1, 0}, {2, 1}, {3, 2}}},
        {"feature 6 outside YCC", kYccRear, 2, 2, {{2, 1}}},
        {"feature 43, colour", kRearOnly, 4, 0, {{4, 0}, {4, 1}, {4, 2}}},
        {"feature 43, colour JPEG", kRearOnly, 0x4000004, 3, {{4, 0}, {4, 1}, {4, 2}}},
        {"feature 43, gray without filter", kRearOnly, 2, 0, {{4, 0}, {4, 1}, {4, 2}}},
        {"feature 43, gray through blue", kRearOnly, 2, 3, {{4, 2}}},
        {"colour", kNone, 4, 0, {{1, 0}, {2, 1}, {3, 2}}},
        {"colour JPEG with a filter", kNone, 0x5000004, 1, {{1, 0}, {2, 1}, {3, 2}}},
        {"gray without filter", kNone, 2, 0, {{1, 0}, {2, 1}, {3, 2}}},
        {"gray through green", kNone, 2, 2, {{2, 1}}},
        {"gray through red, feature 27", kAllChannels, 2, 1, {{1, 0}, {1, 1}, {1, 2}}},
        {"gray through a filter that names no table", kNone, 2, 4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.features, 1024, c.mode, c.filter);
        // Sending nothing counts as failure, as with filter 4.
        EXPECT_EQ(DoSendGammaTable(&rig.item), !c.sends.empty());
        ASSERT_EQ(rig.io.sent.size(), c.sends.size());
        for (size_t i = 0; i < c.sends.size(); ++i) {
            const auto& block = rig.io.sent[i].data;
            const uint8_t table = c.sends[i].first;
            EXPECT_EQ(rig.io.sent[i].type, kDataTypeGamma);
            ASSERT_EQ(block.size(), 256u + 8);
            const std::vector<uint8_t> head(block.begin(), block.begin() + 8);
            // Bytes 3 and 4 give the block length with the high byte first, head included: 0x0108
            // = 264 = 256 + 8. Byte 6 is the channel, not the table.
            const std::vector<uint8_t> want = {0, 0, 1, 0x01, 0x08, 0, c.sends[i].second, 8};
            EXPECT_EQ(head, want) << "block " << i;
            EXPECT_EQ(block[8], 0x11);
            // The store pattern is cut to a byte, so the table offset drops out: entry 1 of table
            // 4 is 64 + 1024 + 1 = 1089, stored as 65.
            EXPECT_EQ(block[9], static_cast<uint8_t>(16 * table + table * 256 + 1)) << "block " << i;
            EXPECT_EQ(block[8 + 255], static_cast<uint8_t>(16 * table + table * 256 + 255)) << "block " << i;
            EXPECT_EQ(rig.scanner->adjusted[i], table);
            EXPECT_EQ(rig.scanner->sizes[i], 256u);
        }
    }
}

TEST(GammaTables, InversionRefusalAndWideTables) {
    {
        SCOPED_TRACE("feature 33 inverts the adjusted entries, not the head");
        Rig rig(kInvert, 2048, 2, 3);
        ASSERT_TRUE(DoSendGammaTable(&rig.item));
        ASSERT_EQ(rig.io.sent.size(), 1u);
        const auto& block = rig.io.sent[0].data;
        ASSERT_EQ(block.size(), 512u + 8);
        EXPECT_EQ(ReadBE16(block.data() + 3), 520);
        EXPECT_EQ(block[6], 2);
        EXPECT_EQ(block[7], 8);
        // The scanner's 0x11 arrives as 0xEE, so inversion comes after the adjustment.
        EXPECT_EQ(block[8], static_cast<uint8_t>(~0x11));
        for (uint32_t e = 1; e < 512; ++e) {
            ASSERT_EQ(block[8 + e], static_cast<uint8_t>(~(48 + 3 * 512 + e))) << e;
        }
    }
    {
        SCOPED_TRACE("the first refusal stops");
        Rig rig(kNone, 1024, 4, 0);
        // One send is accepted and the next refused. The second table has already been adjusted by
        // then, hence two adjustments for one block; the third is never touched.
        rig.io.refuseSendAfter = 1;
        EXPECT_FALSE(DoSendGammaTable(&rig.item));
        EXPECT_EQ(rig.io.sent.size(), 1u);
        EXPECT_EQ(rig.scanner->adjusted.size(), 2u);
    }
    {
        SCOPED_TRACE("no stored tables");
        Rig rig(kNone, 1024, 4, 0);
        rig.item.pGammaStore = nullptr;
        EXPECT_FALSE(DoSendGammaTable(&rig.item));
        EXPECT_TRUE(rig.io.sent.empty());
    }
}

// Nine words go out in one block. YCC puts the gray weights in the first row and fixed factors in
// the other two; gray without a filter repeats the weights in all three rows. Colour, and gray
// through a filter, get the identity, where 0x0400 is 1.0.
TEST(ColorMatrix, WordsSentForEachMode) {
    struct Case {
        const char* name;
        uint32_t mode;
        uint8_t filter;
        std::vector<uint16_t> words;
    } cases[] = {
        // 0.5, -0.41869, -0.08131; -0.16874, -0.33126, 0.5
        {"YCC", 0x1000004, 0, {0x012B, 0x024B, 0x0072, 0x01F4, 0x11A2, 0x1051, 0x10A8, 0x114B, 0x01F4}},
        {"colour", 4, 0, {0x0400, 0, 0, 0, 0x0400, 0, 0, 0, 0x0400}},
        {"gray through a filter", 2, 2, {0x0400, 0, 0, 0, 0x0400, 0, 0, 0, 0x0400}},
        {"gray", 2, 0, {0x012B, 0x024B, 0x0072, 0x012B, 0x024B, 0x0072, 0x012B, 0x024B, 0x0072}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(kNone, 1024, c.mode, c.filter);
        ASSERT_TRUE(DoSendYCCMatrix(&rig.item));
        ASSERT_EQ(rig.io.sent.size(), 1u);
        EXPECT_EQ(rig.io.sent[0].type, kDataTypeColorMatrix);
        ASSERT_EQ(rig.io.sent[0].data.size(), kColorMatrixSize);
        std::vector<uint16_t> words;
        for (size_t i = 0; i < 9; ++i) words.push_back(ReadBE16(rig.io.sent[0].data.data() + 2 * i));
        EXPECT_EQ(words, c.words);
    }
    Rig rig(kNone, 1024, 4, 0);
    rig.io.refuseSendAfter = 0;
    EXPECT_FALSE(DoSendYCCMatrix(&rig.item));
}

TEST(GammaTables, CallerTableInDeviceSize) {
    std::vector<uint8_t> caller(512);
    // The two halves differ at every position, 255 at byte 0 but 0 at byte 256, so a copy from the
    // wrong half shows up.
    for (size_t i = 0; i < caller.size(); ++i) caller[i] = static_cast<uint8_t>(255 - i % 256 + i / 256);
    struct Case {
        const char* name;
        uint32_t size;
        bool wide;
        int32_t status;
    } cases[] = {
        {"8-bit device, 256 entries", 256, false, 0},
        {"16-bit device, 512 bytes", 512, true, 0},
        {"16-bit device, 256 entries widened", 256, true, 0},
        {"8-bit device, 512 bytes", 512, false, -2005},
        {"16-bit device, 1024 bytes", 1024, true, -2005},
        {"16-bit device, 128 entries", 128, true, -2005},
        {"8-bit device, empty", 0, false, -2005},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The filler must survive a refused table, which shows that the size is checked before
        // anything is written.
        std::vector<uint8_t> out(c.wide ? 512 : 256, 0xA5);
        EXPECT_EQ(ToDeviceGammaTable(caller.data(), c.size, c.wide, out.data()), c.status);
        for (size_t i = 0; i < out.size(); ++i) {
            uint8_t want = 0xA5;
            // A table of the device's size is copied as it is. Otherwise each entry becomes two
            // bytes, zero first: entry 3, value 252, fills bytes 6 and 7 with 0 and 252.
            if (c.status == 0) want = c.size == out.size() ? caller[i] : i % 2 == 0 ? 0 : caller[i / 2];
            ASSERT_EQ(out[i], want) << "byte " << i;
        }
    }
    uint8_t out[256];
    EXPECT_EQ(ToDeviceGammaTable(nullptr, 256, false, out), -2005);
}

}  // namespace
