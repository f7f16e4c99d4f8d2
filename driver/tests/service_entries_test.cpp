// The general-operation tags and the device service entries against virtual scanners with and
// without the service abilities (each case under its own vscan-run): what they answer, the blocks
// in the devices' journals and what the gates refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ControlServer.h"
#include "HVInterface.h"
#include "Journal.h"
#include "VscanJournal.h"
#include "device/CScannerManager.h"
#include "transport/IoObject.h"

namespace {

using vscan::Bytes;
using vscan::JournalEntry;

// The tests open and close the driver with this same value and pass it first to every HV entry.
constexpr DWORD kCtrl = 0x00013579;
// Device names as the journal and the control socket know them. DeviceTagsAnswerThroughTheirGates
// compares the pointers rather than the text, so these constants themselves have to be passed
// there, not an equal literal.
const char* const kFull = "service-full";
const char* const kBare = "service-bare";
// Because the element is one byte, the count handed to HVGeneralOperation is also the size of the
// buffer in bytes.
constexpr DWORD kByte = 6;  // element type of one byte

// The type sits high byte first in bytes 3 and 4 of the command block, so 0x02, 0x0F gives 0x20F.
uint16_t DataTypeOf(const JournalEntry& e) {
    return static_cast<uint16_t>(e.cdb[3] << 8 | e.cdb[4]);
}

// Copies the value as it lies in memory, so the bytes come in host order: on a little-endian
// machine uint16_t 0xABCD gives CD AB. Use it for plain integers only, since padding in a struct
// would be copied too.
template <typename T>
Bytes BytesOf(const T& value) {
    const auto* b = reinterpret_cast<const uint8_t*>(&value);
    return Bytes(b, b + sizeof value);
}

class ServiceEntries : public ::testing::Test {
  protected:
    // A failed assertion here keeps the test body from running, but googletest still calls
    // TearDown, so HVTerminateDriver also runs after a failed start.
    void SetUp() override {
        ASSERT_FALSE(Env("VSCAN_CONTROL").empty()) << "not running under vscan-run";
        ASSERT_EQ(HVInitializeDriver(kCtrl), 0);
    }
    void TearDown() override { HVTerminateDriver(kCtrl); }

    // Finds the device by its serial number in the driver's list and opens it by the name found
    // there. handle_ must be 0 on entry, or the last assertion would pass on the handle of an
    // earlier device. A failed assertion leaves only this helper, not the calling test. The
    // closing Mark keeps the traffic of the opening itself out of what the tests look at.
    void Open(const char* device) {
        device_ = device;
        // The std::string makes this a comparison of text, so any name other than kFull selects
        // the second serial.
        const std::string serial = device == std::string(kFull) ? "SV0001" : "SV0002";
        void* list = nullptr;
        DWORD count = 0;
        ASSERT_EQ(HVGetDeviceList(kCtrl, &list, &count), 0);
        for (const DEVLISTENTRY* e = static_cast<DEVLIST*>(list)->pFirst; e != nullptr; e = e->pNext) {
            if (serial == e->pSerialNumber) {
                EXPECT_EQ(HVInitializeDevice(kCtrl, e->pDeviceName, &handle_), 0);
            }
        }
        // Freed only after the loop, which reads names and serials out of the list, and before the
        // assertion, so that an absent device does not leave the list allocated.
        HVMemFree(kCtrl, list);
        ASSERT_NE(handle_, 0u) << serial;
        Mark();
    }
    // Remembers the journal's present length. Since, Exchanges and Sent then see only later
    // entries, so a step that must be judged alone needs its own Mark first.
    void Mark() { mark_ = JournalOf(device_).size(); }
    // Fetches the whole journal anew and drops the first mark_ entries. The minimum keeps the
    // start inside the vector if the journal is shorter than the mark; the result is then empty.
    std::vector<JournalEntry> Since() const {
        std::vector<JournalEntry> all = JournalOf(device_);
        return std::vector<JournalEntry>(all.begin() + static_cast<long>(std::min(mark_, all.size())),
                                         all.end());
    }
    // The data types of the reads and sends since the mark, in order, with their direction.
    std::vector<std::pair<uint8_t, uint16_t>> Exchanges() const {
        std::vector<std::pair<uint8_t, uint16_t>> out;
        // Commands other than read and send are passed over, so an empty result does not mean that
        // the device was left alone; tests that need this look at Since.
        for (const JournalEntry& e : Since())
            if (e.cdb[0] == kOpRead || e.cdb[0] == kOpSend) out.emplace_back(e.cdb[0], DataTypeOf(e));
        return out;
    }
    // Returns the payloads in journal order. Comparing with a one-element list therefore checks
    // both the bytes and that the block went out exactly once.
    std::vector<Bytes> Sent(uint16_t type) const {
        std::vector<Bytes> out;
        for (const JournalEntry& e : Since())
            if (e.cdb[0] == kOpSend && DataTypeOf(e) == type) out.push_back(e.data);
        return out;
    }
    // Operation 1 reads. The buffer starts as 0xEE, so a zero in the answer was written by the
    // driver and a byte it left alone stands out. The returned vector has the requested size even
    // when the call fails; the outcome is in result.
    Bytes Read(DWORD tag, DWORD count, long* result) {
        Bytes buffer(count, 0xEE);
        *result = HVGeneralOperation(kCtrl, &handle_, 1, tag, kByte, count, buffer.data());
        return buffer;
    }
    // Reaches the driver's own record of the open device, which lets a test plant tables or a job
    // state and look at the stored status. It depends on handle_, so Open has to come first.
    CScannerManagerScannerItem* Item() const { return pManager->GetTargetScannerItem(handle_); }

    std::string device_;
    DWORD handle_ = 0;
    size_t mark_ = 0;
};

TEST_F(ServiceEntries, EveryServiceEntryRefusesAnUnknownHandle) {
    Open(kFull);
    // A real device is open beside it, so the refusals come from this handle and not from an empty
    // driver.
    DWORD unknown = 99;
    void* record = nullptr;
    RAWDATACONTROL_VER200 control{};
    // A valid version, as another one is refused with -2005 and would hide the answer to the
    // handle.
    control.Version = 200;
    CONTROLRAWDATA_VER200 raw{};
    CONTROLRAWRESULT_VER200 result{};
    FLASHRAMINFO_VER200 flash{};
    SENDIMAGEINFORMATION_UNION info{};
    ImprinterParameter imprinter{};
    BYTE data[16] = {};
    DWORD count = 0;
    // A braced list is evaluated from left to right, so the index printed on failure is the
    // position in this list: 0 is HVReadPushButton, and 22 and 23 are the two imprinter calls on
    // the open device.
    const long results[] = {
        HVReadPushButton(kCtrl, &unknown, &record),
        HVSendRawDataControl(kCtrl, &unknown, &control),
        HVShadingCalibration(kCtrl, &unknown, 1),
        HVSendControlRawData(kCtrl, &unknown, &raw, &result),
        HVReadFlashRAMInfo(kCtrl, &unknown, &flash),
        HVReadFlashRAMData(kCtrl, &unknown, data, sizeof data),
        HVReadRawData(kCtrl, &unknown, data, sizeof data),
        HVSCSICommand(kCtrl, &unknown, SCSICOMMAND_PARAM{}),
        HVUSBBypass(kCtrl, &unknown, data, USBBYPASS_PARAM{}),
        HVResetCalibrationData(kCtrl, &unknown, &count),
        HVDoCalibrationData(kCtrl, &unknown),
        HVIOLock(kCtrl, &unknown),
        HVIOUnlock(kCtrl, &unknown),
        HVSendImageInfo(kCtrl, &unknown, &info),
        HVStartSend(kCtrl, &unknown),
        HVSendImageData(kCtrl, &unknown, data, sizeof data),
        HVStopSend(kCtrl, &unknown),
        HVStartRead(kCtrl, &unknown, nullptr, 65536),
        HVStopRead(kCtrl, &unknown),
        HVReadUltraSonicRawData(kCtrl, &unknown, data, sizeof data),
        HVGetImprinterAbility(kCtrl, &unknown, &record),
        HVSetImprinterParameter(kCtrl, &unknown, &imprinter, nullptr, nullptr, nullptr, nullptr),
        // A device without an imprinter is no imprinter device.
        HVGetImprinterAbility(kCtrl, &handle_, &record),
        HVSetImprinterParameter(kCtrl, &handle_, &imprinter, nullptr, nullptr, nullptr, nullptr),
    };
    for (size_t i = 0; i < sizeof results / sizeof results[0]; ++i)
        EXPECT_EQ(results[i], -2019) << "entry " << i;
    // The refusal has to come before any read or send, also for the two calls that name the open
    // device.
    EXPECT_TRUE(Exchanges().empty());
}

// Tags 9 and 10 are the device record's quantisation tables (the job start computes them there),
// 11 to 18 the Huffman tables of the JPEG standard's example (Annex K).
TEST_F(ServiceEntries, JpegTableTagsAnswerTheRecordsTables) {
    // The device without the abilities is enough, since these tags are answered by the driver
    // without asking the device.
    Open(kBare);
    // Multiplying by 3 modulo 256 gives 128 different values, so a table taken from a wrong offset
    // cannot match. Entry 85 wraps to 0, as 3 * 85 + 1 is 256.
    for (size_t i = 0; i < 128; ++i) Item()->byJpegTables[i] = static_cast<uint8_t>(3 * i + 1);
    long r = 0;
    // Tag 9 covers bytes 0 to 63 of the record and tag 10 bytes 64 to 127, so the first chroma
    // byte is 3 * 64 + 1 = 193.
    Bytes luma = Read(9, 64, &r);
    ASSERT_EQ(r, 0);
    Bytes chroma = Read(10, 64, &r);
    for (size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(luma[i], static_cast<uint8_t>(3 * i + 1));
        EXPECT_EQ(chroma[i], static_cast<uint8_t>(3 * (i + 64) + 1));
    }
    // Each count table holds the number of codes of length 1 to 16. Both DC tables add up to 12,
    // which is why 12 values are read below; both AC tables add up to 162.
    const Bytes lumaDcCounts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    const Bytes chromaDcCounts = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
    const Bytes dcValues = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const Bytes lumaAcCounts = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D};
    const Bytes chromaAcCounts = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
    // The tags go in pairs of counts and values: 11 and 12 luma AC, 13 and 14 luma DC, 15 and 16
    // chroma AC, 17 and 18 chroma DC.
    EXPECT_EQ(Read(11, 16, &r), lumaAcCounts);
    EXPECT_EQ(Read(13, 16, &r), lumaDcCounts);
    EXPECT_EQ(Read(15, 16, &r), chromaAcCounts);
    EXPECT_EQ(Read(17, 16, &r), chromaDcCounts);
    EXPECT_EQ(Read(14, 12, &r), dcValues);
    EXPECT_EQ(Read(18, 12, &r), dcValues);
    // The AC values: as many as the counts add up to (162), the first of luma AC being 0x01, 0x02, 0x03.
    Bytes lumaAc = Read(12, 170, &r);
    EXPECT_EQ(Bytes(lumaAc.begin(), lumaAc.begin() + 3), (Bytes{1, 2, 3}));
    // Of the 170 bytes asked for, 162 are values. The other 8 must be zero rather than the 0xEE
    // that Read put there, so the driver clears the rest of the buffer.
    EXPECT_EQ(Bytes(lumaAc.begin() + 162, lumaAc.end()), Bytes(8, 0)) << "nothing past the values";
    Bytes chromaAc = Read(16, 162, &r);
    EXPECT_EQ(Bytes(chromaAc.begin(), chromaAc.begin() + 3), (Bytes{0, 1, 2}));
    EXPECT_EQ(Read(12, 2, &r).size(), 2u) << "cut to the caller's count";
    EXPECT_TRUE(Exchanges().empty());
}

// The device tags with their gates open (scripted answers) and shut.
TEST_F(ServiceEntries, DeviceTagsAnswerThroughTheirGates) {
    struct Case {
        DWORD tag;
        DWORD count;
        Bytes full;       // the answer of the capable device
        uint16_t type;    // the data type it reads (0: none)
        long bareResult;  // the device without the abilities
    };
    // The expected words and double words are in host order, because the driver converts what the
    // device sends. Tags 20, 21 and 23 are answered without a read. Without the abilities tags 20
    // to 26 succeed with zeros, while 29 to 32 are refused with -2005.
    const Case cases[] = {
        {20, 1, {1}, 0, 0},
        {21, 1, {1}, 0, 0},
        {23, 1, {1}, 0, 0},
        {22, 2, BytesOf(uint16_t{0xABCD}), 0x9D, 0},
        {24, 1, {0x5A}, 0x9D, 0},
        {25, 16,
         [] {
             // Tag 25 is a double word, a word and ten single bytes, 4 + 2 + 10 = 16. The bytes
             // count upwards from 1 in device order, so a swapped or shifted field shows at once.
             Bytes b = BytesOf(uint32_t{0x01020304});
             Bytes w = BytesOf(uint16_t{0x0506});
             b.insert(b.end(), w.begin(), w.end());
             for (uint8_t v = 7; v <= 0x10; ++v) b.push_back(v);
             return b;
         }(),
         0xE0, 0},
        {26, 10,
         [] {
             // Tag 26 is a word, four bytes that stay as they are and two more words: 2 + 4 + 4 =
             // 10.
             Bytes b = BytesOf(uint16_t{0x1234});
             for (uint8_t v : {1, 4, 0, 0}) b.push_back(v);
             for (uint16_t w : {0xAABB, 0xCCDD}) {
                 Bytes x = BytesOf(w);
                 b.insert(b.end(), x.begin(), x.end());
             }
             return b;
         }(),
         0xE1, 0},
        {29, 4, BytesOf(uint32_t{0x100}), 0xF0, -2005},
        {30, 15,
         [] {
             // Tag 30 mixes sizes without alignment: a byte, two double words, a word, a byte, a
             // word and a byte, 1 + 8 + 2 + 1 + 2 + 1 = 15. Each multi-byte field has to be
             // converted at its own offset.
             Bytes b = {0x11};
             for (uint32_t d : {0x01020304u, 0x05060708u}) {
                 Bytes x = BytesOf(d);
                 b.insert(b.end(), x.begin(), x.end());
             }
             Bytes w1 = BytesOf(uint16_t{0x0A0B}), w2 = BytesOf(uint16_t{0x0D0E});
             b.insert(b.end(), w1.begin(), w1.end());
             b.push_back(0x0C);
             b.insert(b.end(), w2.begin(), w2.end());
             b.push_back(0x0F);
             return b;
         }(),
         0xF0, -2005},
        {31, 28,
         [] {
             // Tag 31 is fourteen words, 28 bytes, each converted on its own.
             Bytes b;
             for (uint16_t i = 1; i <= 14; ++i) {
                 Bytes x = BytesOf(i);
                 b.insert(b.end(), x.begin(), x.end());
             }
             return b;
         }(),
         0xD5, -2005},
        {32, 2, {0x12, 0x34}, 0x20F, -2005},
    };
    for (const char* device : {kFull, kBare}) {
        Open(device);
        // Comparing pointers is enough, as the loop runs over the two constants themselves.
        const bool full = device == kFull;
        for (const Case& c : cases) {
            Mark();
            long r = 0;
            Bytes answer = Read(c.tag, c.count, &r);
            if (full) {
                EXPECT_EQ(r, 0) << c.tag;
                EXPECT_EQ(answer, c.full) << c.tag;
                // The whole list is compared, so a second read or an unexpected send fails as well
                // as a missing read.
                const auto want = c.type == 0 ? std::vector<std::pair<uint8_t, uint16_t>>{}
                                              : std::vector<std::pair<uint8_t, uint16_t>>{{kOpRead, c.type}};
                EXPECT_EQ(Exchanges(), want) << c.tag;
            } else {
                EXPECT_EQ(r, c.bareResult) << c.tag;
                if (r == 0) {
                    // Read filled the buffer with 0xEE, so these zeros show that the driver
                    // cleared it. After a refusal the content of the buffer is left open.
                    EXPECT_EQ(answer, Bytes(c.count, 0)) << c.tag;
                }
                EXPECT_TRUE(Exchanges().empty()) << c.tag;
            }
        }
        // The device is closed and the handle set to 0 before the next round, because Open relies
        // on 0 to notice that it found no device.
        HVTerminateDevice(kCtrl, &handle_);
        handle_ = 0;
    }
}

TEST_F(ServiceEntries, ListTagsConvertEveryRecordAndBoundTheirCounts) {
    Open(kFull);
    long r = 0;
    // 520 bytes are two records of 260.
    Bytes list = Read(27, 520, &r);
    ASSERT_EQ(r, 0);
    // The first record has 1 in byte 2, so its values are turned into host order as well as its
    // leading word: 03 04 from the device becomes 04 03.
    EXPECT_EQ(Bytes(list.begin(), list.begin() + 10),
              (Bytes{0x01, 0x00, 1, 4, 0, 0, 0x04, 0x03, 0x06, 0x05}));
    EXPECT_EQ(Bytes(list.begin() + 260, list.begin() + 268), (Bytes{0x02, 0x00, 0, 2, 0, 0, 0x07, 0x08}))
        << "values of a record whose byte 2 is not 1 stay as they are";
    // Since counts commands of any kind, so both records came with a single command.
    ASSERT_EQ(Since().size(), 1u);
    // The transfer is 7 bytes longer than the 520 bytes of records handed to the caller.
    EXPECT_EQ(Since()[0].length, 527u);

    Mark();
    // 300 is one record and 40 bytes over. The call still succeeds, clears the buffer and does not
    // ask the device.
    EXPECT_EQ(Read(27, 300, &r), Bytes(300, 0)) << "not a multiple of 260: no data";
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Read(30, 129, &r).size(), 129u);
    EXPECT_EQ(r, -2005) << "more than the 128 staged bytes";
    EXPECT_TRUE(Exchanges().empty());
}

TEST_F(ServiceEntries, WriteTagsSendTheirBlocksByteExact) {
    Open(kFull);
    // A record as the caller holds it, in host order: the words at offsets 0 and 6 have to be
    // swapped on their way to the device, and bytes 2 and 3 stay.
    Bytes id(260, 0);
    id[0] = 0x12;
    id[1] = 0x34;
    id[2] = 1;
    id[3] = 2;
    id[6] = 0x56;
    id[7] = 0x78;
    struct Case {
        DWORD tag;
        Bytes data;
        uint16_t type;
        Bytes block;
    };
    // The double word 0x01020304 in host order, then twelve single bytes, 16 in all.
    Bytes identity = {0x04, 0x03, 0x02, 0x01};
    for (uint8_t v = 5; v <= 16; ++v) identity.push_back(v);
    // The two bytes after 0, 0, 1 are the length of the whole block: 0x0109 is 265, the 5 leading
    // bytes and the record of 260. Both words of the record appear swapped.
    Bytes idBlock = {0, 0, 1, 0x01, 0x09, 0x34, 0x12, 1, 2, 0, 0, 0x78, 0x56};
    idBlock.resize(265, 0);
    // Where a block carries a length it includes the leading bytes: 4 + 2 = 6 for 0x400C, 7 + 3 =
    // 10 for 0x4011 and 7 + 2 = 9 for 0x4015. Tags 0x400C and 0x4013 swap their word, while 0x4012
    // and 0x4015 send the two bytes as given.
    const Case cases[] = {
        {0x400B, identity, 0xE0,
         [&] {
             // The length 20 is 4 leading bytes and 16 of data; only the first four data bytes are
             // reversed.
             Bytes b = {0, 0, 1, 20, 1, 2, 3, 4};
             b.insert(b.end(), identity.begin() + 4, identity.end());
             return b;
         }()},
        {0x400C, {0x34, 0x12}, 0xE1, {0, 0, 1, 6, 0x12, 0x34}},
        {0x400D, id, 0xE2, idBlock},
        {0x400E, {7, 1, 1, 2, 3, 4, 5, 6, 7, 8}, 0x8C, {0, 0, 1, 0, 0, 0, 0, 7, 1, 1, 2, 3, 4, 5, 6, 7, 8}},
        {0x400F, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0x9C, {0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {0x4010, {0x42}, 0x9D, {0, 0, 1, 0x42}},
        {0x4011, {1, 2, 3}, 0xF0, {0, 0, 1, 0, 0, 0, 10, 2, 1, 3}},
        {0x4012, {9, 8}, 0x8E, {0, 0, 1, 6, 9, 8}},
        {0x4013, {0x11, 0x22}, 0xD5, {0, 0, 1, 6, 0x22, 0x11}},
        {0x4015, {0x33, 0x44}, 0x20F, {0, 0, 1, 0, 0, 0, 9, 0x33, 0x44}},
    };
    for (const Case& c : cases) {
        Mark();
        // The entry takes a pointer to writable data, so it gets a copy and the constant table
        // stays untouched.
        Bytes data = c.data;
        EXPECT_EQ(HVGeneralOperation(kCtrl, &handle_, 2, c.tag, kByte, static_cast<DWORD>(data.size()),
                                     data.data()),
                  0)
            << std::hex << c.tag;
        EXPECT_EQ(Sent(c.type), std::vector<Bytes>{c.block}) << std::hex << c.tag;
    }
    // Counts the gates refuse on a capable device.
    const struct {
        DWORD tag;
        DWORD count;
    } refused[] = {{0x400B, 15}, {0x400C, 4}, {0x400D, 259}, {0x400E, 9},
                   {0x400F, 8},  {0x4010, 2}, {0x4013, 1}};
    // Needed so that the blocks sent by the accepted cases above do not count against the refused
    // ones.
    Mark();
    Bytes buffer(300, 0);
    buffer[1] = 1;  // 0x400E: one entry needs 10 bytes
    for (const auto& c : refused)
        EXPECT_EQ(HVGeneralOperation(kCtrl, &handle_, 2, c.tag, kByte, c.count, buffer.data()), -2005)
            << std::hex << c.tag;
    EXPECT_TRUE(Exchanges().empty());
}

TEST_F(ServiceEntries, WriteTagsRefuseADeviceWithoutTheAbility) {
    Open(kBare);
    // All ones, so byte 1 announces one entry for 0x400E, which fits its 10 bytes. Apart from
    // 0x4012 the counts below are those the capable device accepts, so the refusal comes from the
    // ability and not from the size.
    Bytes data(260, 1);
    const struct {
        DWORD tag;
        DWORD count;
    } cases[] = {{0x400B, 16}, {0x400C, 2}, {0x400D, 260}, {0x400E, 10}, {0x400F, 9},
                 {0x4010, 1},  {0x4011, 3}, {0x4012, 3},   {0x4013, 2},  {0x4015, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(HVGeneralOperation(kCtrl, &handle_, 2, c.tag, kByte, c.count, data.data()), -2005)
            << std::hex << c.tag;
        // The code is also kept in the device's record, not only returned.
        EXPECT_EQ(Item()->lStatusLong, -2005);
    }
    EXPECT_TRUE(Exchanges().empty());
}

// The button report queued through the control socket, read outside a job; zeros during one.
TEST_F(ServiceEntries, PushButtonReportsTheQueuedButtonsOutsideAJob) {
    Open(kBare);
    // Queues eight bytes, written as hex digits, on the virtual device before the driver asks for
    // them.
    ASSERT_EQ(vscan::ControlServer::Request(Env("VSCAN_CONTROL"),
                                            std::string("button ") + kBare + " 0102030405060708"),
              "ok");
    void* record = nullptr;
    // The entry hands back a record through the pointer; the caller releases it with HVMemFree, as
    // done below.
    ASSERT_EQ(HVReadPushButton(kCtrl, &handle_, &record), 0);
    ASSERT_NE(record, nullptr);
    PUSHBUTTON_VER200 buttons;
    memcpy(&buttons, record, sizeof buttons);
    EXPECT_EQ(buttons.Version, 200);
    EXPECT_EQ(buttons.Size, 20);
    // The queued eighth byte was 8 but is reported as 0: only seven bytes are passed on.
    EXPECT_EQ(Bytes(buttons.ButtonStatus, buttons.ButtonStatus + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 0}));
    EXPECT_EQ(Bytes(buttons.Reserved, buttons.Reserved + 8), Bytes(8, 0));

    // Wipes the first report, so the zeros checked below cannot be left over from it.
    memset(record, 0xEE, sizeof buttons);
    // Setting the flag by hand stands for a running job. It is cleared straight after the call so
    // that the rest of the test and the closing of the driver see no job.
    Item()->Job.blAPJobWorking = 1;
    EXPECT_EQ(HVReadPushButton(kCtrl, &handle_, &record), 0);
    Item()->Job.blAPJobWorking = 0;
    // During a job the whole record is zero, the version and size fields included.
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(record), static_cast<uint8_t*>(record) + 20), Bytes(20, 0));
    HVMemFree(kCtrl, record);
    EXPECT_EQ(HVReadPushButton(kCtrl, &handle_, nullptr), -2005);
}

// Busy, busy, finish: the start block goes once, until the reset asks for a new calibration.
TEST_F(ServiceEntries, CalibrationDataFollowsTheDeviceUntilFinished) {
    Open(kFull);
    // All three calls return 0, so the result alone does not tell busy from finished.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(HVDoCalibrationData(kCtrl, &handle_), 0) << i;
    EXPECT_EQ(Sent(0x60), (std::vector<Bytes>{{0, 0, 0, 8, 0, 0, 0, 0}}));
    // The start block precedes the first read, and every call reads the state exactly once.
    EXPECT_EQ(Exchanges(), (std::vector<std::pair<uint8_t, uint16_t>>{
                               {kOpSend, 0x60}, {kOpRead, 0x6D}, {kOpRead, 0x6D}, {kOpRead, 0x6D}}));
    DWORD times = 0;
    ASSERT_EQ(HVResetCalibrationData(kCtrl, &handle_, &times), 0);
    EXPECT_EQ(times, 3u);
    // Leaves the first start block behind, so the one counted below can only come from the call
    // after the reset.
    Mark();
    EXPECT_EQ(HVDoCalibrationData(kCtrl, &handle_), 0);
    EXPECT_EQ(Sent(0x60).size(), 1u) << "the reset asks for a new start";

    HVTerminateDevice(kCtrl, &handle_);
    handle_ = 0;
    Open(kBare);  // answers no calibration data
    EXPECT_EQ(HVDoCalibrationData(kCtrl, &handle_), -2020);
    // The mark comes after the first failure. Had the started flag survived it, the second call
    // would send no start block and the count would be 0.
    Mark();
    EXPECT_EQ(HVDoCalibrationData(kCtrl, &handle_), -2020);
    EXPECT_EQ(Sent(0x60).size(), 1u) << "a failure clears the started flag";
}

// The shading calibration's block from the kept raw-data control, and the flash size the last
// shading answer gives by the control's kind.
TEST_F(ServiceEntries, ShadingCalibrationAndTheFlashSizeRule) {
    Open(kFull);
    // Kinds 0 and 1 give a size of 100, kind 2 gives 800, kinds 3 and 4 give 2400. Kind 0 passes
    // its mode on unchanged, 5 staying 5, while with kinds 2 and 4 the modes 2 and 7 become 1 in
    // byte 15 of the block.
    const struct {
        uint8_t kind;  // byte 20 of the raw-data control
        uint8_t mode;  // byte 21
        uint32_t size;
        uint8_t block15;
    } cases[] = {{0, 5, 100, 5}, {1, 0, 100, 0}, {3, 1, 2400, 1}, {4, 7, 2400, 1}, {2, 2, 800, 1}};
    for (const auto& c : cases) {
        RAWDATACONTROL_VER200 control{};
        control.Version = 200;
        // The control is laid out by byte offset and copied over the struct, so raw[0] has to
        // repeat the version 200 or the entry would refuse it.
        Bytes raw(36, 0);
        raw[0] = 200;
        // 0x1234 in host order; the block below carries it as 12 34.
        raw[4] = 0x34;
        raw[5] = 0x12;
        for (size_t i = 6; i < 12; ++i) raw[i] = static_cast<uint8_t>(i);
        raw[20] = c.kind;
        raw[21] = c.mode;
        memcpy(&control, raw.data(), sizeof control);
        // The driver keeps this control, and the shading call that follows builds its block from
        // it, so the order of the two calls matters.
        ASSERT_EQ(HVSendRawDataControl(kCtrl, &handle_, &control), 0);
        Mark();
        ASSERT_EQ(HVShadingCalibration(kCtrl, &handle_, 0x1FF), 0);
        // Twenty bytes, as byte 3 says. Bytes 6 to 11 are those of the control, byte 12 is its
        // kind, and the argument 0x1FF appears as FF 01, low byte first.
        const Bytes block = {0,  0,  1,      20,   0x12, 0x34,      6, 7, 8, 9,
                             10, 11, c.kind, 0xFF, 1,    c.block15, 0, 0, 0, 0};
        EXPECT_EQ(Sent(0x93), std::vector<Bytes>{block}) << int(c.kind);
        FLASHRAMINFO_VER200 info;
        // Filled with 0xEE so that a field the entry does not set fails its check.
        memset(&info, 0xEE, sizeof info);
        ASSERT_EQ(HVReadFlashRAMInfo(kCtrl, &handle_, &info), 0);
        EXPECT_EQ(static_cast<uint32_t>(info.DataSize), c.size) << int(c.kind);
        EXPECT_EQ(static_cast<uint32_t>(info.Signature), 0xAABBCCu);
        EXPECT_EQ(info.Type, 1);
        EXPECT_EQ(info.Count, 4);
        EXPECT_EQ(info.Size, 44);
    }
    RAWDATACONTROL_VER200 old{};
    old.Version = 100;
    EXPECT_EQ(HVSendRawDataControl(kCtrl, &handle_, &old), -2005);

    CONTROLRAWDATA_VER200 raw{};
    raw.Version = 200;
    raw.Size = 20;
    CONTROLRAWRESULT_VER200 result;
    // The same fill as above: the 22 reserved bytes must come back cleared by the entry.
    memset(&result, 0xEE, sizeof result);
    ASSERT_EQ(HVSendControlRawData(kCtrl, &handle_, &raw, &result), 0);
    EXPECT_EQ(result.Version, 200);
    EXPECT_EQ(result.Value[0], 800);
    EXPECT_EQ(result.Value[4], 5);
    EXPECT_EQ(Bytes(result.Reserved, result.Reserved + 22), Bytes(22, 0));
}

TEST_F(ServiceEntries, RawUltrasonicAndInertPassThroughs) {
    Open(kFull);
    uint8_t raw[6];
    memset(raw, 0xEE, sizeof raw);
    ASSERT_EQ(HVReadFlashRAMData(kCtrl, &handle_, raw, sizeof raw), 0);
    EXPECT_EQ(Bytes(raw, raw + 4), (Bytes{1, 2, 3, 4}));
    uint8_t sonic[6];
    ASSERT_EQ(HVReadUltraSonicRawData(kCtrl, &handle_, sonic, sizeof sonic), 0);
    // The device's bytes are checked from offset 2 on.
    EXPECT_EQ(Bytes(sonic + 2, sonic + 6), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
    // Each of the two calls makes one read of its own data type.
    EXPECT_EQ(Exchanges(), (std::vector<std::pair<uint8_t, uint16_t>>{{kOpRead, 0x9A}, {kOpRead, 0x9C}}));

    Mark();
    // A read opcode, so a command passed on to the device would appear in the journal.
    BYTE command[12] = {kOpRead};
    BYTE data[8] = {};
    SCSICOMMAND_PARAM scsi{};
    scsi.pCommand = command;
    scsi.CommandSize = sizeof command;
    scsi.pData = data;
    scsi.DataSize = sizeof data;
    EXPECT_EQ(HVSCSICommand(kCtrl, &handle_, scsi), 0);
    // All four pipe types succeed without a transfer; only the missing data pointer below is
    // refused.
    for (BYTE pipe : {0, 1, 2, 3}) {
        USBBYPASS_PARAM bypass{};
        bypass.PipeType = pipe;
        bypass.u.Pipe.dwDataSize = sizeof data;
        EXPECT_EQ(HVUSBBypass(kCtrl, &handle_, data, bypass), 0) << int(pipe);
    }
    EXPECT_EQ(HVUSBBypass(kCtrl, &handle_, nullptr, USBBYPASS_PARAM{}), -2005);
    EXPECT_TRUE(Since().empty()) << "nothing reaches the device";

    EXPECT_EQ(HVIOLock(kCtrl, &handle_), 0);
    EXPECT_EQ(HVIOUnlock(kCtrl, &handle_), 0);

    HVTerminateDevice(kCtrl, &handle_);
    handle_ = 0;
    Open(kBare);  // no ultrasonic data: the transport's code, nothing read into the cleared buffer
    // Dirtied first, so the zeros below show that the entry clears the buffer before the read
    // fails.
    memset(sonic, 0xEE, sizeof sonic);
    EXPECT_LT(HVReadUltraSonicRawData(kCtrl, &handle_, sonic, sizeof sonic), 0);
    EXPECT_EQ(Bytes(sonic + 2, sonic + 6), Bytes(4, 0));
}

}  // namespace
