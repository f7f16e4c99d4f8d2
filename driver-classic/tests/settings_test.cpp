// The imprinter, convolution-filter, concern-area and learned-multifeed settings; and every send of
// the general operation, the settings and the service functions with random lengths and counts into
// buffers of exactly that size (the sanitizers see any byte past them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ClassicFixtures.h"
#include "ClassicInterface.h"
#include "VscanIo.h"
#include "driver-classic/device/DeviceState.h"
#include "driver-classic/entries/LibraryState.h"
#include "driver-classic/job/StatusWords.h"

namespace {

// Runs the driver against a simulated device. Tests that need scripted answers call TearDown and
// then Open with a scenario; the base class's own TearDown call then closes whichever session is
// open last.
class ClassicSettings : public ::testing::Test {
  protected:
    void SetUp() override { Open(""); }
    void Open(const std::string& scenario) {
        ASSERT_TRUE(InitializeDriver());
        // The scenario lines follow the model line, so an empty scenario is a plain ModelBI.
        io_ = std::make_unique<VscanIo>("model ModelBI\n" + scenario);
        classic::pIo = io_.get();
        // Bit 2 of byte 133 is what lets SendUltraSonicConcernArea accept a record; ConcernAreas
        // clears it to see the refusal.
        InquiryBlock().Set(128, {0x09}).Set(133, {0x04}).Set(159, {0x12}).Set(92, {4}).Store();
        classic::bUltraSonicSensorCount = 3;
        // One slot per sensor, three in all; calloc leaves them null, which means that no area is
        // stored.
        classic::ppUltraSonicConcernAreaParameterArray = static_cast<void**>(calloc(3, sizeof(void*)));
    }
    void TearDown() override {
        // The global pointer is cleared before its object is destroyed, so TerminateDriver cannot
        // reach a transport that no longer exists.
        classic::pIo = nullptr;
        io_.reset();
        TerminateDriver();
    }
    // Picks the SEND commands (opcode 0x2A) with this data type in byte 2 from the journal. The
    // journal belongs to the current io_, so this must be called before TearDown; the returned
    // entries are copies.
    std::vector<vscan::JournalEntry> Sends(uint8_t dataType) const {
        std::vector<vscan::JournalEntry> found;
        for (const vscan::JournalEntry& e : io_->Device().GetJournal().Entries())
            if (e.cdb[0] == 0x2A && e.cdb[2] == dataType) found.push_back(e);
        return found;
    }
    // The five bytes read, in order: imprinter on, counter, print-out, date and time mode, page
    // settings. A copy in a vector can be compared and printed as a whole.
    static std::vector<uint8_t> Enable() {
        return std::vector<uint8_t>(classic::DriverParameterImprinter_Enable,
                                    classic::DriverParameterImprinter_Enable + 5);
    }

    // Owns the simulated device; classic::pIo merely borrows it.
    std::unique_ptr<VscanIo> io_;
};

// A record of 64 bytes followed by bytes a reader of more than 64 would take.
struct Record {
    uint8_t bytes[100];
    // The 0xEE tail makes a read past 64 visible, since the stray bytes would turn up as nonzero
    // settings.
    Record() { memset(bytes, 0xEE, sizeof bytes), memset(bytes, 0, 64); }
    ClassicImprinterParameter* operator->() { return reinterpret_cast<ClassicImprinterParameter*>(bytes); }
    const ClassicImprinterParameter* get() const {
        return reinterpret_cast<const ClassicImprinterParameter*>(bytes);
    }
};

}  // namespace

TEST_F(ClassicSettings, ImprinterRecords) {
    // Longer than any row needs: the widest row sums to 3 and takes 6 of these bytes.
    const uint8_t font[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    const uint8_t symbols[8] = {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58};
    const uint8_t print[5] = {0xA, 0xB, 0xC, 0xD, 0xE};
    struct Row {
        const char* name;
        void (*fill)(Record&);
        // An empty list means that nothing is sent before the record is set.
        std::vector<uint8_t> pages;  // the page-setting list sent by tag 0x400C
        bool result;
        std::vector<uint8_t> enable;
        // Expected sizes of the stored records. The digit font is 2 + 10 x 2 = 22 bytes plus two
        // per width unit, so a width of 3 adds 6. The symbols are 2 + 6 x 2 = 14 plus two per
        // unit, so a width of 2 adds 4. Both are 0 when the features that use them are off.
        size_t fontSize, symbolSize, printSize;
    };
    // The high half of a page byte names the slot: 0x58 is slot 5, which mode 4 refuses and mode 6
    // accepts, and 0x88 is slot 8, which does not exist. In the row with record size 40,
    // dwPrintImageSize lies at offset 40 and reads as 0, hence no print-out data; DateTimeType is
    // cut off too, hence no font. A refused row must leave all five enable bytes and all three
    // records empty.
    const std::vector<Row> rows = {
        {"date and time 3 with symbols",
         [](Record& r) {
             r->dwRecordSize = 64, r->DateTimeType = 3, r->bDigitWidth[2] = 3, r->bSymbolWidth[1] = 2;
             r->DateTimeSeparateSymbolDirection = 7;
         },
         {},
         true,
         {1, 0, 0, 3, 0},
         22 + 6,
         14 + 4,
         0},
        {"a record size of 100 takes 64 bytes",
         [](Record& r) { r->dwRecordSize = 100, r->EnableCounter = 1, r->CounterLength = 6; },
         {},
         true,
         {1, 1, 0, 0, 0},
         22,
         0,
         0},
        {"a record size of 40 leaves the fields from 40 at 0",
         [](Record& r) {
             r->dwRecordSize = 40, r->EnablePrintImage = 1, r->dwPrintImageSize = 5, r->DateTimeType = 3;
         },
         {},
         true,
         {1, 0, 1, 0, 0},
         0,
         0,
         0},
        {"print-out with its data",
         [](Record& r) { r->dwRecordSize = 64, r->EnablePrintImage = 1, r->dwPrintImageSize = 5; },
         {},
         true,
         {1, 0, 1, 0, 0},
         0,
         0,
         5},
        {"slot 5 in date and time mode 4 is refused",
         [](Record& r) { r->dwRecordSize = 64, r->DateTimeType = 4, r->EnableMultiPagesSetting = 1; },
         {0x58},
         false,
         {0, 0, 0, 0, 0},
         0,
         0,
         0},
        {"slot 5 in mode 6 is accepted",
         [](Record& r) { r->dwRecordSize = 64, r->DateTimeType = 6, r->EnableMultiPagesSetting = 1; },
         {0x58},
         true,
         {1, 0, 0, 6, 1},
         22,
         14,
         0},
        {"slot 8 names no slot",
         [](Record& r) { r->dwRecordSize = 64, r->DateTimeType = 6, r->EnableMultiPagesSetting = 1; },
         {0x88},
         false,
         {0, 0, 0, 0, 0},
         0,
         0,
         0},
        {"a print-out entry without print-out",
         [](Record& r) { r->dwRecordSize = 64, r->EnableCounter = 1, r->EnableMultiPagesSetting = 1; },
         {0x02, 0x01},
         false,
         {0, 0, 0, 0, 0},
         0,
         0,
         0},
        {"nothing enabled",
         [](Record& r) { r->dwRecordSize = 64, r->CounterLength = 3; },
         {},
         true,
         {0, 0, 0, 0, 0},
         0,
         0,
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.pages.empty()) {
            std::vector<uint8_t> pages = row.pages;
            // The page list has to be in place first, because SetImprinterParameter checks it
            // against the record's features. Operation 2 sends, and type 2 has one-byte items, so
            // the count is the byte count.
            ASSERT_TRUE(GeneralOperation(2, 0x400C, 2, static_cast<uint16_t>(pages.size()), pages.data()));
        }
        Record r;
        row.fill(r);
        // Cleared so that a 2005 found below can only come from this call.
        classic::ClearStatusWords();
        EXPECT_EQ(SetImprinterParameter(r.get(), font, print, symbols), row.result);
        if (!row.result) {
            EXPECT_EQ(classic::dwStatusLong, 2005u);
        }
        EXPECT_EQ(Enable(), row.enable);
        EXPECT_EQ(classic::DriverParameterImprinter_SendDigitFont.size(), row.fontSize);
        EXPECT_EQ(classic::DriverParameterImprinter_SendDateTimeSymbolData.size(), row.symbolSize);
        EXPECT_EQ(classic::ImprinterPrintOutData.size(), row.printSize);
        // Starts the driver afresh, so the page list and the stored records of one row cannot
        // affect the next. SetUp comes last because the framework will call TearDown once more.
        TearDown();
        SetUp();
    }
}

// The digit font: direction, 0, a parameter and a width per digit, then 2 x the widths' sum of glyph
// bytes; the symbol record likewise for six symbols; the counter values big-endian.
TEST_F(ClassicSettings, FontAndSymbolRecords) {
    Record r;
    r->dwRecordSize = 64, r->EnableCounter = 1, r->CounterLength = 5, r->dwCounterStartValue = 0x01020304;
    r->DigitNumberDirection = 9, r->DateTimeType = 6, r->DateTimeSeparateSymbolDirection = 4;
    for (int i = 0; i < 10; ++i) r->bDigitFontParam[i] = static_cast<uint8_t>(0x60 + i);
    // A single width of 2 on the last digit calls for 4 glyph bytes and shows that the widths are
    // summed over all ten digits.
    r->bDigitWidth[9] = 2;
    // Likewise the last of the six symbols, with width 1 and so 2 glyph bytes.
    r->bSymbolParam[5] = 0x77, r->bSymbolWidth[5] = 1;
    const uint8_t font[4] = {0xF1, 0xF2, 0xF3, 0xF4}, symbols[2] = {0xC1, 0xC2};
    ASSERT_TRUE(SetImprinterParameter(r.get(), font, nullptr, symbols));
    std::vector<uint8_t> expected = {9, 0};
    for (int i = 0; i < 10; ++i)
        expected.insert(expected.end(), {uint8_t(0x60 + i), uint8_t(i == 9 ? 2 : 0)});
    expected.insert(expected.end(), font, font + 4);
    EXPECT_EQ(classic::DriverParameterImprinter_SendDigitFont, expected);
    EXPECT_EQ(classic::DriverParameterImprinter_SendDateTimeSymbolData,
              (std::vector<uint8_t>{4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x77, 1, 0xC1, 0xC2}));
    uint8_t start[4];
    // Compares the bytes in memory, not the number: the variable already holds the start value in
    // device order.
    memcpy(start, &classic::dwImprinterCountInitialValue, 4);
    EXPECT_EQ(std::vector<uint8_t>(start, start + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    // Glyph widths without their data are refused and leave the imprinter off.
    EXPECT_FALSE(SetImprinterParameter(r.get(), nullptr, nullptr, symbols));
    EXPECT_EQ(Enable(), std::vector<uint8_t>(5, 0));
}

TEST_F(ClassicSettings, ConcernAreas) {
    // Index 1 and count 2 as 16-bit words, then two areas of two DWORDs each, written as low word
    // and high word on a little-endian host.
    const uint16_t two[2 + 8] = {1, 2, 100, 0, 200, 0, 300, 0, 400, 0};
    ASSERT_TRUE(SendUltraSonicConcernArea(two));
    auto* stored = static_cast<const uint8_t*>(classic::ppUltraSonicConcernAreaParameterArray[1]);
    ASSERT_NE(stored, nullptr);
    // 4 header bytes plus 2 x 8 for the areas, all big-endian: 300 becomes 0, 0, 1, 44 because 256
    // + 44 = 300.
    EXPECT_EQ(std::vector<uint8_t>(stored, stored + 20),
              (std::vector<uint8_t>{0, 1, 0, 2, 0, 0, 0, 100, 0, 0, 0, 200, 0, 0, 1, 44, 0, 0, 1, 144}));
    const uint16_t none[2] = {1, 0};
    EXPECT_TRUE(SendUltraSonicConcernArea(none));
    EXPECT_EQ(classic::ppUltraSonicConcernAreaParameterArray[1], nullptr) << "count 0 removes the record";
    const uint16_t beyond[2 + 2] = {3, 1, 5, 0};
    EXPECT_FALSE(SendUltraSonicConcernArea(beyond)) << "index = sensor count";
    EXPECT_EQ(classic::dwStatus, 151u);
    EXPECT_EQ(classic::dwStatusLong, 2005u);
    // Index 0 is valid, so the cleared inquiry bit is the sole reason left for refusing the next
    // record.
    classic::InquiryData[133] = 0;
    const uint16_t one[2 + 2] = {0, 1, 5, 0};
    EXPECT_FALSE(SendUltraSonicConcernArea(one)) << "without inquiry byte 133 bit 2";
    EXPECT_TRUE(Sends(0x8C).empty()) << "stored only";
}

TEST_F(ClassicSettings, ConvolutionFilter) {
    // The coefficients are packed two to a byte, the first in the high half, as a sign bit 8 and
    // three bits of magnitude. 3 and -3 give 3 and B, so 0x3B; 7 and -8 give 0x78, since the low
    // three bits of 8 are 0.
    int8_t first[24] = {3, -3, 7, -8};
    ASSERT_TRUE(Send2DConvolutionFilter(1, first));
    // Points at the driver's own buffer, so the later checks see each new state through the same
    // pointer. Byte 0 is the enable flag, and 12 bytes of coefficients follow.
    const uint8_t* f = classic::bK7ASICSend2DConvolutionData;
    EXPECT_EQ(f[0], 1);
    EXPECT_EQ(f[1], 0x3B);
    EXPECT_EQ(f[2], 0x78);
    int8_t second[24] = {};
    // The 24th coefficient lands in the low half of byte 12, where -1 becomes 9. The zeros before
    // it would show anything left over from the first set.
    second[23] = -1;
    ASSERT_TRUE(Send2DConvolutionFilter(1, second));
    EXPECT_EQ(std::vector<uint8_t>(f, f + 13),
              (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x09}))
        << "the second set replaces the first";
    EXPECT_TRUE(Send2DConvolutionFilter(2, first));
    EXPECT_EQ(f[12], 0x09) << "enable 2 changes nothing";
    EXPECT_TRUE(Send2DConvolutionFilter(0, first));
    EXPECT_EQ(std::vector<uint8_t>(f, f + 13), std::vector<uint8_t>(13, 0));
}

// The learned multifeed data: a first DWORD of 4 or less reads as 0; a write converts a copy; a
// device failure is FALSE with the device's status.
TEST_F(ClassicSettings, IntelligentMultiFeed) {
    TearDown();
    // The scripted answer's first DWORD is a big-endian 4, the largest value that reads back as 0;
    // the four bytes after it arrive unchanged.
    Open("read 0x8d 00000004 01020304\n");
    uint8_t data[8];
    ASSERT_TRUE(ManageIntelligentMultiFeedData(0, sizeof data, data));
    EXPECT_EQ(std::vector<uint8_t>(data, data + 8), (std::vector<uint8_t>{0, 0, 0, 0, 1, 2, 3, 4}));
    uint32_t write[2] = {0x11223344, 0x55667788};
    ASSERT_TRUE(ManageIntelligentMultiFeedData(1, 8, reinterpret_cast<uint8_t*>(write)));
    EXPECT_EQ(write[0], 0x11223344u) << "the caller's data stay as given";
    ASSERT_TRUE(ResetIntelligentMultiFeedData());
    ASSERT_TRUE(SaveIntelligentMultiFeedState());
    // Operation 7 is neither read nor write: it returns TRUE without a command, which the single
    // 0x8D send below confirms.
    ASSERT_TRUE(ManageIntelligentMultiFeedData(7, 8, data));
    const auto sent = Sends(0x8D);
    ASSERT_EQ(sent.size(), 1u);
    // Only the first DWORD is turned big-endian. The second goes out as it lies in little-endian
    // memory, 88 77 66 55.
    EXPECT_EQ(sent[0].data, (vscan::Bytes{0x11, 0x22, 0x33, 0x44, 0x88, 0x77, 0x66, 0x55}));
    ASSERT_EQ(Sends(0xA5).size(), 1u);
    EXPECT_EQ(Sends(0xA5)[0].data, vscan::Bytes(8, 0));
    ASSERT_EQ(Sends(0xAB).size(), 1u);
    EXPECT_EQ(Sends(0xAB)[0].cdb[5], 1);
    // A start value other than 0 proves that the call writes its result.
    uint8_t status = 0xEE;
    EXPECT_TRUE(GetImprinterStatus(&status));
    EXPECT_EQ(status, 0) << "no endorser on this transport";

    TearDown();
    // The device rejects the 0xA5 send with sense key 5, illegal request.
    Open("sense op=0x2a type=0xA5 key=5 asc=0x24\n");
    EXPECT_FALSE(ResetIntelligentMultiFeedData());
    EXPECT_NE(classic::dwStatusLong, 0u);
}

// Random lengths and counts for every send and for the reads that write the caller's buffer: the
// sanitizers fail the test on any byte touched outside a buffer of exactly the asked size.
TEST_F(ClassicSettings, RandomSendTables) {
    // The seed is fixed and the generator's sequence is set by the standard, so a failing round
    // comes back on the next run.
    std::mt19937 random(20261219);
    auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    auto bytes = [&](size_t n) {
        std::vector<uint8_t> v(n);
        for (uint8_t& b : v) b = static_cast<uint8_t>(random());
        return v;
    };
    const uint16_t tags[] = {0x4001, 0x4002, 0x4003, 0x4004, 0x4005, 0x4006, 0x4007, 0x4008, 0x4009, 0x400A,
                             0x400B, 0x400C, 0x400D, 0x4012, 0x4017, 0x4018, 0x4019, 0x401B, 0x4028, 0x4029,
                             0x0077, 0x4030, 1,      11,     39,     50,     53,     55};
    for (int round = 0; round < 300; ++round) {
        const uint16_t tag = tags[below(sizeof tags / sizeof tags[0])];
        const uint32_t type = below(18);
        // One round in four allows counts up to 1199, the others stay below 40, so short and long
        // lists both occur.
        const uint16_t count = static_cast<uint16_t>(below(4) == 0 ? below(1200) : below(40));
        uint32_t size = 0;
        // Bytes per item for each type. Types 0, 1, 16 and 17 keep size 0, so their buffer is
        // empty and a null pointer goes in, whatever the count says.
        switch (type) {
            case 2:
            case 6:
            case 9:
            case 10:
                size = 1;
                break;
            case 3:
            case 7:
            case 11:
                size = 2;
                break;
            case 4:
            case 8:
            case 12:
            case 14:
                size = 4;
                break;
            case 5:
            case 13:
            case 15:
                size = 8;
                break;
            default:
                break;
        }
        std::vector<uint8_t> data = bytes(size_t{size} * count);
        // The button list's total: sometimes whole records, sometimes not.
        if (tag == 0x4012 && data.size() >= 4) {
            // Multiples of 33 are whole records, from none to five; the other half of the draws
            // can be any total up to 299, unrelated to the buffer's real size.
            const uint32_t total = below(2) ? 33 * below(6) : below(300);
            memcpy(data.data(), &total, 4);
        }
        // Taken after the total is patched in, so it is exactly what the driver receives.
        const std::vector<uint8_t> given = data;
        const uint8_t operation = below(2) ? 2 : 1;
        // The result is ignored because many random combinations are rightly refused; what counts
        // is that no byte outside the buffer is touched.
        GeneralOperation(operation, tag, type, count, data.empty() ? nullptr : data.data());
        if (operation == 2) {
            EXPECT_EQ(data, given) << "a send changed the caller's data, tag " << tag;
        }
    }
    for (int round = 0; round < 100; ++round) {
        const uint16_t items = static_cast<uint16_t>(below(3) == 0 ? 0 : below(50));
        // 4 header bytes and 8 per area, nothing more, so a reader that miscounts the areas leaves
        // the buffer.
        std::vector<uint8_t> area = bytes(4 + 8u * items);
        // 0 to 2 are valid for three sensors, 3 is the first index beyond.
        const uint16_t index = static_cast<uint16_t>(below(4));
        memcpy(area.data(), &index, 2);
        memcpy(area.data() + 2, &items, 2);
        SendUltraSonicConcernArea(area.data());

        // A caller's record of 64 bytes of which the first recordSize count; the glyph and print
        // buffers hold what its widths and print size announce.
        const uint32_t recordSize = below(120);
        // Stays at 64 bytes even when recordSize claims up to 119, so believing the claim would
        // run off the end.
        std::vector<uint8_t> record = bytes(64);
        const uint32_t printSize = below(5000);
        memcpy(record.data(), &recordSize, 4);
        // Offset 40 is dwPrintImageSize.
        memcpy(record.data() + 40, &printSize, 4);
        // A local copy, used just to read the widths; the driver gets the 64-byte buffer itself.
        ClassicImprinterParameter r;
        memcpy(&r, record.data(), sizeof r);
        uint32_t digits = 0, marks = 0;
        for (uint8_t w : r.bDigitWidth) digits += w;
        for (uint8_t w : r.bSymbolWidth) marks += w;
        // The extra byte keeps the pointers non-null when the widths or the print size come to 0.
        std::vector<uint8_t> font = bytes(2 * digits + 1), symbols = bytes(2 * marks + 1),
                             print = bytes(printSize + 1);
        // Half the rounds pass no symbol data, which reaches the refusal of widths without glyphs.
        SetImprinterParameter(reinterpret_cast<const ClassicImprinterParameter*>(record.data()), font.data(),
                              print.data(), below(2) ? symbols.data() : nullptr);

        const uint32_t length = below(400);
        std::vector<uint8_t> value = bytes(length);
        const std::vector<uint8_t> given = value;
        WriteNetworkValue(static_cast<uint16_t>(below(18)), length, value.data());
        // Checked before the reads below, which may overwrite the same buffer.
        EXPECT_EQ(value, given);
        ReadNetworkValue(static_cast<uint16_t>(below(18)), length, value.data());
        ManageIntelligentMultiFeedData(static_cast<uint8_t>(below(3)), length, value.data());
        WriteFlashRAMData(value.data(), length, static_cast<uint8_t>(below(4)));
        std::vector<int8_t> k(24);
        for (int8_t& c : k) c = static_cast<int8_t>(random());
        Send2DConvolutionFilter(static_cast<uint8_t>(below(3)), k.data());
    }
    // After all the random settings, a record with nothing enabled must still be accepted, even
    // with every data pointer null.
    ClassicImprinterParameter off{};
    off.dwRecordSize = 64;
    EXPECT_TRUE(SetImprinterParameter(&off, nullptr, nullptr, nullptr));
}

// Commands gated by a model feature: with it the exchange, without it the skip and TRUE; a failed
// lamp exchange is FALSE with the device's status; a flash read of 0 bytes reads nothing.
TEST_F(ClassicSettings, GatedAndFailingServiceCommands) {
    struct Row {
        const char* name;
        // Ends with 0, like the lists the scanner class takes.
        std::vector<classic::Device_Features> features;
        size_t dateSends, testReads;
    };
    for (const Row& row : {Row{"features 59 and 60", {59, 60, 0}, 1, 2}, Row{"neither", {9, 0}, 0, 0}}) {
        SCOPED_TRACE(row.name);
        // Selected before the calls, since each of them decides by the model's features whether to
        // talk to the device.
        SelectedModel model(row.features.data());
        EXPECT_TRUE(SendDateTime());
        uint32_t answer[9] = {};
        uint8_t data[16];
        EXPECT_TRUE(ScanToTestCommand(answer));
        EXPECT_TRUE(ReadScanToTestData(sizeof data, data));
        EXPECT_EQ(Sends(0xA8).size(), row.dateSends);
        if (row.dateSends == 1) {
            const vscan::Bytes clock = Sends(0xA8)[0].data;
            // Nine bytes, with the year big-endian in bytes 2 and 3 and the month in byte 4. The
            // clock is the real one, so only ranges can be checked.
            ASSERT_EQ(clock.size(), 9u);
            EXPECT_GE(clock[2] << 8 | clock[3], 2000);
            EXPECT_GE(clock[4], 1);
            EXPECT_LE(clock[4], 12);
            EXPECT_EQ(answer[0], 36u) << "the first DWORD in host order";
        }
        size_t reads = 0;
        // Counts the READ commands (opcode 0x28) of types 0xA8 and 0xA9: two with the features,
        // none without. It has to happen before TearDown discards the journal.
        for (const vscan::JournalEntry& e : io_->Device().GetJournal().Entries())
            reads += e.cdb[0] == 0x28 && (e.cdb[2] == 0xA8 || e.cdb[2] == 0xA9);
        EXPECT_EQ(reads, row.testReads);
        TearDown();
        SetUp();
    }
    uint8_t none = 0;
    EXPECT_TRUE(ReadFlashRAMData(&none, 0));
    EXPECT_TRUE(SendRawDataControl(std::vector<uint8_t>(32, 0).data()));
    TearDown();
    // Both directions of type 0xA0 fail, so the lamp's send and its status read are each tried
    // against a refusing device.
    Open("sense op=0x2a type=0xA0 key=5 asc=0x24\nsense op=0x28 type=0xA0 key=5 asc=0x24\n");
    EXPECT_FALSE(LampOn());
    EXPECT_NE(classic::dwStatusLong, 0u);
    // Without this, the status left by LampOn would satisfy the last check even if GetLightStatus
    // set none.
    classic::ClearStatusWords();
    uint8_t state = 0xEE;
    EXPECT_FALSE(GetLightStatus(&state));
    EXPECT_NE(classic::dwStatusLong, 0u);
}
