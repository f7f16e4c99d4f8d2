/*
 * Checks how scenario text becomes a Scenario and how bad text is refused. A model line fills in
 * ids, strings, personality and an inquiry block from the model table, and later statements change
 * single parts of that result. Fault statements are collected in order as rules, each with a
 * selector that says which command it applies to. The tests pass text straight to ParseScenario
 * with the label t, which then leads the error messages; the last test goes through LoadScenario
 * and real files. Errors arrive as ScenarioError.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Scenario.h"
#include "TempDir.h"
#include "orlix_usb_ids.h"

using namespace vscan;

TEST(Scenario, ModelGivesIdsStringsAndPersonalityFromTheTable) {
    // Expected values come from the table row itself, so editing its ids or strings does not break
    // the test. The inquiry checks below do depend on the first row being a model with a 265-byte,
    // version-2 block.
    const OrlixUsbModel& m = kOrlixUsbModels[0];
    Scenario s = ParseScenario(std::string("model ") + m.model + "\nserial SN-0001\n", "t");
    EXPECT_EQ(s.vendorId, m.vendorId);
    EXPECT_EQ(s.productId, m.productId);
    EXPECT_EQ(s.manufacturer, m.manufacturer);
    EXPECT_EQ(s.product, m.product);
    EXPECT_EQ(s.personality, m.personality);
    EXPECT_EQ(s.serial, "SN-0001");
    EXPECT_TRUE(s.interruptEndpoint);
    ASSERT_EQ(s.inquiry.size(), 265u);
    EXPECT_EQ(s.inquiry[2], 2);  // version
    EXPECT_EQ(GetBE(&s.inquiry[3], 2), 265u);
}

// A classic model's block: a scanner with the additional length in byte 4 and the model's strings.
TEST(Scenario, ClassicModelGetsItsInquiryBlock) {
    // The additional length counts the bytes after byte 4, so it is the block length minus 5: 165
    // gives 160 and 36 gives 31. One byte cannot hold 295, so a length of 300 gives 255. An
    // explicit inquiry-byte 4 wins over the computed value, and fb is 251.
    struct Case {
        const char* text;
        size_t length;
        uint8_t additional;
    } cases[] = {{"model ModelAE\n", 165, 160},
                 {"model ModelBI\ninquiry-length 36\n", 36, 31},
                 {"model ModelAE\ninquiry-length 300\n", 300, 255},
                 {"model ModelAE\ninquiry-byte 4 fb\n", 165, 251}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Scenario s = ParseScenario(c.text, "t");
        EXPECT_EQ(s.personality, "classic");
        ASSERT_EQ(s.inquiry.size(), c.length);
        EXPECT_EQ(s.inquiry[0], 0x06);
        EXPECT_EQ(s.inquiry[4], c.additional);
        // The vendor field is 8 bytes wide and padded with blanks. The product name follows at 16,
        // and the range of 7 bytes fits because the model names used here have 7 characters.
        EXPECT_EQ(std::string(s.inquiry.begin() + 8, s.inquiry.begin() + 16), "ORLIX   ");
        EXPECT_EQ(std::string(s.inquiry.begin() + 16, s.inquiry.begin() + 23), s.model);
    }
    // A personality line after the model replaces the one from the table.
    EXPECT_EQ(ParseScenario("model ModelDA\npersonality classic\n", "t").personality, "classic");
}

// The flatbed line writes the size and flag where the personality's block keeps them, and nothing else:
// on a classic block the gray pixel boundary (0x37) and the product name stay as they were.
TEST(Scenario, FlatbedLineWritesThePersonalitysFields) {
    const OrlixUsbModel& hv = kOrlixUsbModels[0];
    // Width is the size in bytes of one dimension. The hv block stores two 3-byte numbers from
    // 0x12, the classic one two 2-byte numbers from 0x51, and each has its own flag byte.
    const struct {
        std::string model;
        size_t sizeAt, width, flag;
    } rows[] = {{hv.model, 0x12, 3, 0x37}, {"ModelBI", 0x51, 2, 0x3E}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.model);
        // Byte 0x37 starts as 01 for both rows. On hv it must become 0x81, which shows that the
        // flag bit is added and the rest kept; on classic it must stay 01.
        const std::string base = "model " + row.model + "\ninquiry-byte 0x37 01\n";
        const Scenario without = ParseScenario(base, "t");
        const Scenario with = ParseScenario(base + "flatbed 8.5 11.7\n", "t");
        ASSERT_EQ(with.inquiry.size(), without.inquiry.size());
        // The sizes are stored in units of 1/300 inch: 8.5 times 300 is 2550 and 11.7 times 300 is
        // 3510.
        EXPECT_EQ(GetBE(&with.inquiry[row.sizeAt], row.width), 2550u);
        EXPECT_EQ(GetBE(&with.inquiry[row.sizeAt + row.width], row.width), 3510u);
        EXPECT_EQ(with.inquiry[row.flag], without.inquiry[row.flag] | 0x80);
        for (size_t i = 0; i < with.inquiry.size(); ++i) {
            // Skips the flag and both dimensions, which are bytes 0x12 to 0x17 on hv and 0x51 to
            // 0x54 on classic. Every other byte must equal the block parsed without the flatbed
            // line.
            if (i != row.flag && (i < row.sizeAt || i >= row.sizeAt + 2 * row.width)) {
                EXPECT_EQ(with.inquiry[i], without.inquiry[i]) << "byte " << i;
            }
        }
    }
}

TEST(Scenario, StatementsOverrideAndScriptFaults) {
    Scenario s = ParseScenario(R"(# a foreign device with everything set
usb-id 0x1209:0x00AB
personality none
manufacturer  Other Maker Inc.   # comment after text
product Thing
bcd-device 0x0213
interrupt-endpoint no
configuration 0
attached no
inquiry-length 300
inquiry-byte 0x59 10 ff
inquiry-page 0xF0 0102 03
read 0x60 00 00 aa bb
media-check 01 02
button-report 0102030405060708
sense op=0xA8 type=0x00 nth=2 key=3 asc=0x80 ascq=0x04 info=1000 width=2480 mode=0x6000002
stall cmd=4 phase=status
wrong-control-id op=0xE2 in=data
short-status op=0xE6
status op=0xE7 value=7
unplug type=0 after=65536
unplug cmd=9
)",
                               "t");
    EXPECT_EQ(s.vendorId, 0x1209);
    EXPECT_EQ(s.productId, 0x00AB);
    EXPECT_EQ(s.personality, "none");
    // Blanks before the text and before the comment are dropped, while those between the words
    // stay.
    EXPECT_EQ(s.manufacturer, "Other Maker Inc.");
    EXPECT_EQ(s.product, "Thing");
    EXPECT_EQ(s.bcdDevice, 0x0213);
    EXPECT_FALSE(s.interruptEndpoint);
    EXPECT_EQ(s.configuration, 0);
    EXPECT_FALSE(s.attached);
    ASSERT_EQ(s.inquiry.size(), 300u);
    EXPECT_EQ(s.inquiry[0x59], 0x10);
    EXPECT_EQ(s.inquiry[0x5A], 0xFF);
    // A changed inquiry length must also be written into the block's own length field, bytes 3 and
    // 4.
    EXPECT_EQ(GetBE(&s.inquiry[3], 2), 300u);
    // Hex bytes may be written together or apart: 0102 03 gives three bytes.
    EXPECT_EQ(s.inquiryPages.at(0xF0), (Bytes{1, 2, 3}));
    EXPECT_EQ(s.reads.at(0x60), (Bytes{0, 0, 0xAA, 0xBB}));
    EXPECT_EQ(s.mediaCheck, (Bytes{1, 2}));
    ASSERT_EQ(s.buttonReports.size(), 1u);

    // Rules keep the order of the file, which is why the checks below can use fixed indexes.
    ASSERT_EQ(s.rules.size(), 7u);
    const Rule& sense = s.rules[0];
    EXPECT_EQ(sense.kind, FaultKind::Sense);
    EXPECT_EQ(sense.selector.opcode, 0xA8);
    EXPECT_EQ(sense.selector.dataType, 0);
    EXPECT_EQ(sense.selector.nth, 2u);
    EXPECT_EQ(sense.sense.key, 3);
    EXPECT_EQ(sense.sense.asc, 0x80);
    EXPECT_EQ(sense.sense.ascq, 0x04);
    EXPECT_EQ(sense.sense.info, 1000u);
    EXPECT_EQ(sense.sense.width, 2480u);
    EXPECT_EQ(sense.sense.scanMode, 0x6000002u);
    EXPECT_EQ(s.rules[1].kind, FaultKind::Stall);
    EXPECT_EQ(s.rules[1].phase, Phase::Status);
    EXPECT_EQ(s.rules[1].selector.cmd, 4u);
    // The in=data of wrong-control-id ends up in the same phase field that phase= sets for stall.
    EXPECT_EQ(s.rules[2].phase, Phase::Data);
    EXPECT_EQ(s.rules[3].kind, FaultKind::ShortStatus);
    EXPECT_EQ(s.rules[4].statusValue, 7);
    // A separate flag tells an unplug with after= from one without, so the byte count needs no
    // special value for not given.
    EXPECT_TRUE(s.rules[5].unplugAfterData);
    EXPECT_EQ(s.rules[5].unplugAfter, 65536u);
    EXPECT_FALSE(s.rules[6].unplugAfterData);
    // Each rule remembers its line in the scenario text, counted from 1.
    EXPECT_EQ(s.rules[6].line, 22);
}

TEST(Scenario, BadFilesNameTheLineAndTheFault) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"serial X\n", "t: a scenario needs 'model' or 'usb-id'"},
        {"model NoSuchModel\n", "t: unknown model 'NoSuchModel'"},
        {"model ModelDA\nfrobnicate 1\n", "t:2: unknown statement 'frobnicate'"},
        {"model ModelDA\nusb-id 0x12345:0x1\n", "t:2: bad vendor id '0x12345'"},
        {"model ModelDA\nusb-id 1234\n", "t:2: 'usb-id' takes VENDOR:PRODUCT"},
        {"model ModelDA\npersonality scsi\n", "t:2: unknown personality 'scsi' (hv, classic or none)"},
        {"model ModelDA\ninquiry-byte 0x59 1g\n", "t:2: bad hex bytes after 'inquiry-byte'"},
        {"model ModelDA\ninquiry-byte 0x59 123\n", "t:2: bad hex bytes"},
        {"model ModelDA\ninquiry-length 4\n", "t:2: inquiry length must be at least 5"},
        {"model ModelDA\ninquiry-length 100\ninquiry-byte 99 0102\n",
         "t:3: inquiry bytes beyond the inquiry length 100"},
        {"model ModelDA\ninquiry-page 0 00\n", "t:2: inquiry page 0 is the inquiry block"},
        {"model ModelDA\nbutton-report 0102\n", "t:2: 'button-report' takes 8 bytes"},
        {"model ModelDA\nsense op=0xA8 asc=1\n", "t:2: 'sense' needs key="},
        {"model ModelDA\nsense key=16\n", "t:2: bad sense key '16'"},
        {"model ModelDA\nstall op=0x1A8\n", "t:2: bad opcode '0x1A8'"},
        {"model ModelDA\nstall phase=later\n", "t:2: bad phase 'later'"},
        {"model ModelDA\nshort-status after=3\n", "t:2: 'short-status' does not take 'after'"},
        {"model ModelDA\nunplug nth=0\n", "t:2: matches are counted from 1"},
        {"model ModelDA\nunplug cmd\n", "t:2: expected key=value, got 'cmd'"},
        {"model ModelDA\nstatus op=0xE2\n", "t:2: 'status' needs value="},
        {"model ModelDA\ninterrupt-endpoint maybe\n", "t:2: 'interrupt-endpoint' takes yes or no"},
        {"model ModelDA\nserial caf\xc3\xa9\n", "t:2: 'serial' text must be printable ASCII"},
        {"model ModelDA\nname ../x\n", "t:2: 'name' may hold only"},
        {"model ModelDA\nserial-string none\n", "t:2: 'serial-string' takes 'empty'"},
        {"model ModelDA\nmodel\n", "t:2: 'model' takes 1 argument(s)"},
    };
    for (const Case& c : cases) {
        try {
            ParseScenario(c.text, "t");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ScenarioError& e) {
            // With a start position of 0, rfind can match only at the very beginning, so this
            // tests a prefix and also pins the label and line number.
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u)
                << "got: " << e.what() << "\nfor: " << c.text;
        }
    }
}

TEST(Scenario, TooLongStringIsRefused) {
    // A USB string descriptor has a one-byte length that covers 2 header bytes and 2 bytes per
    // character. 126 characters make 254, which fits; 127 would make 256.
    EXPECT_THROW(ParseScenario("model ModelDA\nproduct " + std::string(127, 'x') + "\n", "t"), ScenarioError);
    EXPECT_NO_THROW(ParseScenario("model ModelDA\nproduct " + std::string(126, 'x') + "\n", "t"));
}

TEST(Scenario, LoadTakesTheNameFromTheFileStem) {
    TempDir dir;
    std::string path = dir.file("desk scanner.vscan");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before LoadScenario opens it.
    std::ofstream(path) << "model ModelDA\n";
    // The extension is dropped and the blank becomes an underscore.
    EXPECT_EQ(LoadScenario(path).name, "desk_scanner");

    std::string named = dir.file("b.vscan");
    std::ofstream(named) << "model ModelDA\nname left\n";
    // A name statement wins over the file's own name, which would have given b.
    EXPECT_EQ(LoadScenario(named).name, "left");

    try {
        LoadScenario(dir.file("missing.vscan"));
        ADD_FAILURE() << "a missing file was accepted";
    } catch (const ScenarioError& e) {
        // A file that cannot be opened raises the same exception type as bad text, so callers need
        // one handler. The message must contain the file name.
        EXPECT_NE(std::string(e.what()).find("missing.vscan: cannot open scenario file"), std::string::npos);
    }
}
