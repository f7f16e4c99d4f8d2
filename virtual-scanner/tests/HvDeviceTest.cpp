/*
 * Calls the command handler directly from the test process and checks the data, status, sense and
 * journal it produces. A test builds a Device from scenario text, then runs commands either whole
 * with Exchange or split into Begin, which plans the data phase, and Finish, which takes the sent
 * data and gives the response. A refused command shows only a check condition; the request sense
 * that follows tells why. Rules count the commands they match, so the order of exchanges within a
 * test matters.
 */
#include <gtest/gtest.h>

#include "HvDevice.h"
#include "TestHelpers.h"

using namespace vscan;
using namespace vscan::test;

namespace {

const Bytes kGood = {kCtrlId >> 8, kCtrlId & 0xFF, hv::kStatusGood};
const Bytes kCheck = {kCtrlId >> 8, kCtrlId & 0xFF, hv::kStatusCheckCondition};

// The length field is a single byte, so a request can name at most 255 bytes; the first test shows
// how a longer block is still fetched.
Cdb InquiryCommand(uint8_t page, uint8_t length) {
    Cdb c = Command(hv::kInquiry);
    c[4] = page;
    c[10] = length;
    return c;
}

}  // namespace

TEST(HvDevice, InquiryInTwoStepsAndTheEightBitLengthOfLongBlocks) {
    Device d("inquiry-length 300\ninquiry-byte 0 a5 5a\ninquiry-byte 299 77\n");
    Response head = d.hv.Exchange(InquiryCommand(0, 5));
    // Bytes 3 and 4 hold the full length of the block, 0x012C = 300, which is how a client learns
    // what to ask for in the second step.
    EXPECT_EQ(head.data, (Bytes{0xA5, 0x5A, 2, 0x01, 0x2C}));  // page 0 carries no control id
    EXPECT_EQ(head.status, kGood);

    // 300 bytes are asked for with 300's low byte, 44.
    Response full = d.hv.Exchange(InquiryCommand(0, 44));
    // More comes back than the 44 the command names: 300 & 0xFF is 44, and a request matching the
    // low byte of the block's length is answered with the whole block.
    ASSERT_EQ(full.data.size(), 300u);
    EXPECT_EQ(full.data[299], 0x77);

    // 0x60 is 96, not 44, so this length is taken literally and cuts the block off.
    Response part = d.hv.Exchange(InquiryCommand(0, 0x60));
    EXPECT_EQ(part.data.size(), 0x60u);
    EXPECT_EQ(Bytes(part.data.begin(), part.data.begin() + 5), head.data);
}

TEST(HvDevice, OtherInquiryPagesEchoTheControlIdAndUnknownPagesAreRefused) {
    Device d("inquiry-page 0xF0 0000 0102\n");
    Response r = d.hv.Exchange(InquiryCommand(0xF0, 6));
    // The control id overwrites the first two scripted bytes instead of being put in front of
    // them, so the rest keeps its offsets; the four scripted bytes are then filled with zeros to
    // the six asked for.
    EXPECT_EQ(r.data, (Bytes{0x12, 0x34, 1, 2, 0, 0}));
    EXPECT_EQ(r.status, kGood);

    Response missing = d.hv.Exchange(InquiryCommand(0xF1, 8));
    EXPECT_EQ(missing.data.size(), 8u);  // the data phase is always as long as asked
    EXPECT_EQ(missing.status, kCheck);
    Response sense = d.hv.Exchange(SenseCommand());
    // Byte 5 of the sense data is the key.
    EXPECT_EQ(sense.data[5], 5);  // illegal request
}

TEST(HvDevice, ReadDataBeginsWithTheControlIdExceptForExemptTypes) {
    // The same four bytes are scripted for exempt and other types, so the cases differ only in
    // whether aa bb survives or gives way to 12 34. Type 0x43 has just two bytes, and the id
    // replaces both.
    Device d(
        "read 0x00 aabbccdd\nread 0x9A aabbccdd\nread 0x9B aabbccdd\nread 0x60 aabbccdd\nread 0x43 aabb\n");
    struct Case {
        uint16_t type;
        Bytes data;
    } cases[] = {
        {0x00, {0xAA, 0xBB, 0xCC, 0xDD, 0, 0}}, {0x9A, {0xAA, 0xBB, 0xCC, 0xDD, 0, 0}},
        {0x9B, {0xAA, 0xBB, 0xCC, 0xDD, 0, 0}}, {0x60, {0x12, 0x34, 0xCC, 0xDD, 0, 0}},
        {0x43, {0x12, 0x34, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Six bytes are asked for, more than any answer holds, which also shows the zero filling.
        Response r = d.hv.Exchange(ReadCommand(c.type, 6));
        EXPECT_EQ(r.data, c.data) << "type " << c.type;
        EXPECT_EQ(r.status, kGood) << "type " << c.type;
    }
}

TEST(HvDevice, ReadsWithoutAnAnswerEndInACheckCondition) {
    Device d("");
    struct Case {
        uint16_t type;
        uint8_t key, asc, ascq;
    } cases[] = {
        {0x00, 3, 0x80, 0x03},  // no page data: the feeder is empty
        {0x6D, 5, 0x26, 0x00},
    };
    for (const Case& c : cases) {
        Response r = d.hv.Exchange(ReadCommand(c.type, 8));
        // The data phase keeps its full length even with no answer, so a client can read it before
        // it learns of the failure from the status.
        EXPECT_EQ(r.data.size(), 8u);
        EXPECT_EQ(r.status, kCheck);
        // Each failure is fetched before the next read, so the sense belongs to the case at hand.
        Bytes sense = d.hv.Exchange(SenseCommand()).data;
        EXPECT_EQ(sense[5], c.key);
        EXPECT_EQ(sense[7], c.asc);
        EXPECT_EQ(sense[8], c.ascq);
    }
}

TEST(HvDevice, ScriptedSenseIsReportedOnceWithEveryField) {
    // The fields have differing values, so a number written at a wrong offset shows up. The rule
    // takes only the second read (nth=2).
    Device d(
        "read 0 00\nsense op=0xA8 nth=2 key=3 asc=0x80 ascq=0x04 info=1000 width=2480 height=3508 "
        "size=26040000 dri=8 value=0x01020304 mode=0x6000002\n");
    EXPECT_EQ(d.hv.Exchange(ReadCommand(0, 16)).status, kGood);
    EXPECT_EQ(d.hv.Exchange(ReadCommand(0, 16)).status, kCheck);

    Bytes s = d.hv.Exchange(SenseCommand()).data;
    // Must hold before the checks below, which read as far as byte 40.
    ASSERT_EQ(s.size(), hv::kSenseLength);
    EXPECT_EQ(s[4], 0x70);
    EXPECT_EQ(s[5], 3);
    EXPECT_EQ(s[7], 0x80);
    EXPECT_EQ(s[8], 0x04);
    // Multi-byte fields are big-endian. The info field fills bytes 9 to 12; the block from byte 19
    // on holds width, height, size, the two-byte dri, value and mode, without gaps.
    EXPECT_EQ(GetBE(&s[9], 4), 1000u);
    EXPECT_EQ(GetBE(&s[19], 4), 2480u);
    EXPECT_EQ(GetBE(&s[23], 4), 3508u);
    EXPECT_EQ(GetBE(&s[27], 4), 26040000u);
    EXPECT_EQ(GetBE(&s[31], 2), 8u);
    EXPECT_EQ(GetBE(&s[33], 4), 0x01020304u);
    EXPECT_EQ(GetBE(&s[37], 4), 0x6000002u);

    // Reported once; the third read is good again and sense says "no sense".
    EXPECT_EQ(d.hv.Exchange(ReadCommand(0, 16)).status, kGood);
    Bytes none = d.hv.Exchange(SenseCommand()).data;
    // With nothing pending, the answer equals the one built from a default SenseSpec.
    EXPECT_EQ(none, hv::SenseData(SenseSpec{}));
    EXPECT_EQ(none[5], 0);
}

TEST(HvDevice, ScriptedSenseOnRequestSenseItselfAnswersTheData) {
    // A sense rule usually fails the matched command and leaves the sense for the next request. On
    // request sense itself it fills that command's own data, and the status stays good.
    Device d("sense op=0xE3 key=2 code=0x71\n");
    Response r = d.hv.Exchange(SenseCommand());
    EXPECT_EQ(r.status, kGood);
    EXPECT_EQ(r.data[4], 0x71);
    EXPECT_EQ(r.data[5], 2);
}

TEST(HvDevice, SendsAndWindowsAreStoredAndLengthsChecked) {
    Device d("");
    Bytes gamma(256);
    // Falling values (255, 254, ... 0) differ at each position, so a block that is shifted or cut
    // does not compare equal.
    for (size_t i = 0; i < gamma.size(); ++i) gamma[i] = static_cast<uint8_t>(255 - i);
    Cdb send = ReadCommand(0x81, 256, hv::kSend);
    // Begin only reads the command block and says how many bytes the client must send; the data is
    // handed over in Finish.
    EXPECT_EQ(d.hv.Begin(send).dataOutLength, 256u);
    EXPECT_EQ(d.hv.Finish(gamma).status, kGood);
    // Null means nothing was stored for the type, so the pointer is checked before it is followed.
    ASSERT_NE(d.hv.LastSent(0x81), nullptr);
    EXPECT_EQ(*d.hv.LastSent(0x81), gamma);
    EXPECT_EQ(d.hv.LastSent(0x82), nullptr);

    Cdb window = Command(hv::kSetWindow);
    // The window's length is a three-byte big-endian field at offset 8, unlike the one-byte length
    // of an inquiry.
    PutBE(&window[8], 3, 0x50);
    Bytes desc(0x50, 0x11);
    EXPECT_EQ(d.hv.Begin(window).dataOutLength, 0x50u);
    EXPECT_EQ(d.hv.Finish(desc).status, kGood);
    EXPECT_EQ(d.hv.Window(), desc);

    // A data phase of another length than the block says is refused.
    EXPECT_EQ(d.hv.Exchange(send, Bytes(10)).status, kCheck);
    // The refused send leaves the block stored before it untouched.
    EXPECT_EQ(*d.hv.LastSent(0x81), gamma);
}

TEST(HvDevice, ReserveReleaseMediaCheckAndUnknownOpcodes) {
    Device d("media-check 0102030405\n");
    EXPECT_FALSE(d.hv.Reserved());
    EXPECT_EQ(d.hv.Exchange(Command(hv::kReserveUnit)).status, kGood);
    EXPECT_TRUE(d.hv.Reserved());
    EXPECT_EQ(d.hv.Exchange(Command(hv::kReleaseUnit)).status, kGood);
    EXPECT_FALSE(d.hv.Reserved());

    Cdb check = Command(hv::kMediaCheck);
    // Byte 9 sets the direction: with 1 the device answers, with 2 the client sends. Byte 10 is
    // the length, so three of the five scripted bytes come back.
    check[9] = 1;
    check[10] = 3;
    EXPECT_EQ(d.hv.Begin(check).dataOutLength, 0u);
    EXPECT_EQ(d.hv.Finish({}).data, (Bytes{1, 2, 3}));
    check[9] = 2;
    // The same opcode now plans a data-out phase, and its response carries no data.
    EXPECT_EQ(d.hv.Begin(check).dataOutLength, 3u);
    Response sent = d.hv.Finish({9, 9, 9});
    EXPECT_TRUE(sent.data.empty());
    EXPECT_EQ(sent.status, kGood);

    EXPECT_EQ(d.hv.Exchange(Command(0x12)).status, kCheck);
    Bytes s = d.hv.Exchange(SenseCommand()).data;
    EXPECT_EQ(s[5], 5);
    // Key 5 with code 0x20 marks an unknown opcode; a known opcode with an unknown data type gives
    // 0x26 instead, as in the test of unanswered reads.
    EXPECT_EQ(s[7], 0x20);
}

TEST(HvDevice, FaultsShapeTheAnswer) {
    // A wrong control id is the inverted one: 0x12 and 0x34 become 0xED and 0xCB. A stall in the
    // data phase leaves the status empty, while one in the status phase still has its status bytes
    // prepared and only sets stallStatus.
    struct Case {
        const char* rule;
        Cdb cdb;
        Bytes data;
        Bytes status;
        bool stallData, stallStatus;
        const char* fault;
    } cases[] = {
        {"wrong-control-id op=0xE6",
         Command(hv::kReserveUnit),
         {},
         {0xED, 0xCB, 0},
         false,
         false,
         "wrong-control-id(status)"},
        {"wrong-control-id type=0x60 in=data",
         ReadCommand(0x60, 4),
         {0xED, 0xCB, 0, 0},
         kGood,
         false,
         false,
         "wrong-control-id(data)"},
        {"short-status op=0xE6", Command(hv::kReserveUnit), {}, {0x12, 0x34}, false, false, "short-status"},
        {"status op=0xE6 value=5", Command(hv::kReserveUnit), {}, {0x12, 0x34, 5}, false, false, "status"},
        {"stall type=0x60", ReadCommand(0x60, 4), {0x12, 0x34, 0, 0}, {}, true, false, "stall(data)"},
        {"stall type=0x60 phase=status",
         ReadCommand(0x60, 4),
         {0x12, 0x34, 0, 0},
         kGood,
         false,
         true,
         "stall(status)"},
    };
    for (const Case& c : cases) {
        // A device of its own for each case keeps one rule from touching the next. The scripted
        // read gives type 0x60 an answer, so a failure can only come from the rule.
        Device d(std::string("read 0x60 0000\n") + c.rule + "\n");
        Response r = d.hv.Exchange(c.cdb);
        EXPECT_EQ(r.data, c.data) << c.rule;
        EXPECT_EQ(r.status, c.status) << c.rule;
        EXPECT_EQ(r.stallData, c.stallData) << c.rule;
        EXPECT_EQ(r.stallStatus, c.stallStatus) << c.rule;
        // Checked before indexing; it also shows that a faulty command is journalled once.
        ASSERT_EQ(d.journal.Entries().size(), 1u) << c.rule;
        // The journal names the fault, with its phase where the fault can strike in more than one.
        EXPECT_EQ(d.journal.Entries()[0].fault, c.fault) << c.rule;
    }
}

TEST(HvDevice, SelectorsPickCommandsByNumberOpcodeTypeAndCount) {
    // In the order a, a, b, a, b, b the second command of all gets 9. The second read of type 0x61
    // is the fifth command and gets 8; its third read is good again, since nth picks a single
    // match.
    Device d("read 0x60 00\nread 0x61 00\nstatus cmd=2 value=9\nstatus type=0x61 nth=2 value=8\n");
    Cdb a = ReadCommand(0x60, 2), b = ReadCommand(0x61, 2);
    std::vector<uint8_t> got;
    for (const Cdb& c : {a, a, b, a, b, b}) got.push_back(d.hv.Exchange(c).status[2]);
    EXPECT_EQ(got, (std::vector<uint8_t>{0, 9, 0, 0, 8, 0}));
}

TEST(HvDevice, UnplugFaultsArePlannedForTheirPhase) {
    Device d("read 0x60 00\nunplug cmd=1\nunplug type=0x60 after=3\nunplug type=0x81 after=100\n");
    // Without "after" the device goes away at the command itself, before any data phase.
    EXPECT_TRUE(d.hv.Begin(Command(hv::kReserveUnit)).unplugAtCommand);

    d.hv.Begin(ReadCommand(0x60, 8));
    // The cut in the data to the client is known only from Finish, while the one in the data from
    // the client is part of the plan Begin returns.
    EXPECT_EQ(d.hv.Finish({}).unplugAfterIn, 3u);

    CommandPlan out = d.hv.Begin(ReadCommand(0x81, 50, hv::kSend));
    // The rule says 100 but the send has 50 bytes, so the smaller number is planned.
    EXPECT_EQ(out.unplugAfterOut, 50u);  // no more than the data phase
}

TEST(HvDevice, HandlersAnswerTheirDataTypes) {
    Device d("");
    // The handler gets a buffer already sized to the request and fills it in place. Returning no
    // sense means a good status; returning one makes the read a check condition.
    d.hv.SetReadHandler(0x00, [](const HvDevice::ReadRequest& req, Bytes& out) -> std::optional<SenseSpec> {
        for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i);
        if (req.length < 4) return std::nullopt;
        SenseSpec eop;
        eop.key = 3;
        eop.asc = 0x80;
        eop.ascq = 0x04;
        // The count of valid bytes, which a client uses to trim the last block.
        eop.info = 3;
        return eop;
    });
    Bytes seen;
    d.hv.SetSendHandler(0x95, [&seen](uint16_t, const Bytes& data) -> std::optional<SenseSpec> {
        seen = data;
        return std::nullopt;
    });
    EXPECT_EQ(d.hv.Exchange(ReadCommand(0, 2)).status, kGood);
    // The whole block of eight still goes out beside the check condition, although the sense calls
    // only three bytes valid.
    Response eop = d.hv.Exchange(ReadCommand(0, 8));
    EXPECT_EQ(eop.data, (Bytes{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(eop.status, kCheck);
    EXPECT_EQ(GetBE(&d.hv.Exchange(SenseCommand()).data[9], 4), 3u);
    d.hv.Exchange(ReadCommand(0x95, 3, hv::kSend), {7, 8, 9});
    EXPECT_EQ(seen, (Bytes{7, 8, 9}));
}

TEST(HvDevice, JournalHoldsEveryCommand) {
    Device d("read 0x60 00\n");
    d.hv.Exchange(ReadCommand(0x60, 4));
    d.hv.Exchange(ReadCommand(0x85, 2, hv::kSend), {0xAB, 0xCD});
    d.hv.Exchange(Command(hv::kReleaseUnit));
    auto e = d.journal.Entries();
    ASSERT_EQ(e.size(), 3u);
    // Numbering starts at 1, in line with the cmd= selector, where cmd=1 is the first command.
    EXPECT_EQ(e[0].seq, 1u);
    EXPECT_EQ(e[0].direction, DataDirection::In);
    EXPECT_EQ(e[0].data, (Bytes{0x12, 0x34, 0, 0}));
    // The digest covers the data as it went out, with the control id in place and the zero filling
    // included.
    EXPECT_EQ(e[0].digest, Digest64(e[0].data.data(), 4));
    EXPECT_EQ(e[0].status, kGood);
    EXPECT_EQ(e[1].direction, DataDirection::Out);
    EXPECT_EQ(e[1].data, (Bytes{0xAB, 0xCD}));
    EXPECT_EQ(e[1].cdb, ReadCommand(0x85, 2, hv::kSend));
    // A command without a data phase is recorded all the same, with no direction and length 0.
    EXPECT_EQ(e[2].direction, DataDirection::None);
    EXPECT_EQ(e[2].length, 0u);
    EXPECT_EQ(d.hv.CommandCount(), 3u);
}

TEST(HvDevice, RulesAddedWhileRunningCountFromThen) {
    Device d("read 0x60 00\n");
    Cdb read = ReadCommand(0x60, 4);
    EXPECT_EQ(d.hv.Exchange(read).status, kGood);
    // One read has already passed, but the rule counts from here, so nth=2 is the second read of
    // the loop. Had the earlier one counted, the 9 would come first.
    d.hv.AddRule(ParseRule("status type=0x60 nth=2 value=9", "t"));
    std::vector<uint8_t> got;
    for (int i = 0; i < 3; ++i) got.push_back(d.hv.Exchange(read).status[2]);
    EXPECT_EQ(got, (std::vector<uint8_t>{0, 9, 0}));

    // Begin keeps the matched rules until Finish: adding one in between is safe.
    d.hv.AddRule(ParseRule("status op=0xAA value=7", "t"));
    Cdb send = ReadCommand(0x81, 2, hv::kSend);
    d.hv.Begin(send);
    // So many additions are likely to make a growing list move its elements; the rule matched in
    // Begin must still deliver its 7 in Finish.
    for (int i = 0; i < 64; ++i) d.hv.AddRule(ParseRule("short-status op=0xE6", "t"));
    EXPECT_EQ(d.hv.Finish({1, 2}).status[2], 7);
}

TEST(Scenario, ParseRuleTakesOneRuleStatement) {
    Rule r = ParseRule("sense nth=1 key=3 asc=0x80 ascq=0x04 info=77", "rule");
    EXPECT_EQ(r.kind, FaultKind::Sense);
    EXPECT_EQ(r.selector.nth, 1u);
    EXPECT_EQ(r.sense.info, 77u);
    // An empty text, a statement that is not a rule and a bad value must each be refused by an
    // exception.
    for (const char* bad : {"", "model ModelDA", "stall phase=never"}) {
        try {
            ParseRule(bad, "rule");
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const ScenarioError& e) {
            // The second argument of ParseRule labels the source, and the message must begin with
            // it.
            EXPECT_EQ(std::string(e.what()).rfind("rule: ", 0), 0u) << e.what();
        }
    }
}

// Further "read" lines of a data type answer the following reads in turn; the last one stays.
TEST(HvDevice, ScriptedReadsAnswerInSequence) {
    Device d("read 0x6D 0000000001\nread 0x6D 0000000002\nread 0x6D 0000000000\nread 0x6F 00000000000003\n");
    // Four reads meet three scripted lines, so the last line has to answer twice.
    const uint8_t expected[] = {1, 2, 0, 0};
    for (uint8_t busy : expected) EXPECT_EQ(d.hv.Exchange(ReadCommand(0x6D, 8)).data[4], busy);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(d.hv.Exchange(ReadCommand(0x6F, 8)).data[6], 3) << "a single answer";
    // Only the lines after the first are kept here, and answering does not use them up: two remain
    // after four reads.
    EXPECT_EQ(d.scenario.laterReads.at(0x6D).size(), 2u);
}

TEST(HvDevice, ImprinterAnswersStatusInformationAndKeepsItsBlocks) {
    const struct {
        const char* statement;
        uint8_t status;
    } cases[] = {{"imprinter head\n", 0x03}, {"imprinter\n", 0x01}};
    for (const auto& c : cases) {
        Device d(c.statement);
        Response status = d.hv.Exchange(ReadCommand(0x200, 71));
        EXPECT_EQ(status.status, kGood);
        // Bit 0 is set whenever an imprinter is fitted, bit 1 only with its head: 0x03 against
        // 0x01.
        EXPECT_EQ(status.data[7], c.status) << c.statement;
        EXPECT_EQ(status.data[14], 0x10);
        EXPECT_EQ(status.data[33], 0x23);
        Response info = d.hv.Exchange(ReadCommand(0x201, 74));
        EXPECT_EQ(GetBE(&info.data[3], 4), 256u);
        EXPECT_EQ(GetBE(&info.data[19], 4), 4000u);
        Bytes head = {0, 0, 1, 0, 0, 0, 8, 1};
        EXPECT_EQ(d.hv.Exchange(ReadCommand(0x20C, 8, hv::kSend), head).status, kGood);
        ASSERT_NE(d.hv.LastSent(0x20C), nullptr);
        EXPECT_EQ(*d.hv.LastSent(0x20C), head);
    }
    Device none("");
    EXPECT_EQ(none.hv.Exchange(ReadCommand(0x200, 71)).status, kCheck) << "no imprinter fitted";
    // An unknown option fails when the scenario is parsed, not at the first command.
    EXPECT_THROW(Parse("imprinter lamp\n"), ScenarioError);
}

// Image data sent with data type 0 comes back as the page of the next ReserveUnit 3, in the
// reads' blocks, the last ending with end of page; the feeder's sheets stay where they were.
TEST(HvDevice, SentImageIsTheNextPageOfAReadBack) {
    // One sheet is loaded so that the end of the test can tell a page read back from a page fed.
    Device d("sheets 1\n");
    Bytes image(10);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(d.hv.Exchange(ReadCommand(0x00, 10, hv::kSend), image).status, kGood);
    // The 3 in the reserve asks for the image just sent; without it the reads would concern the
    // feeder's sheet.
    EXPECT_EQ(d.hv.Exchange(UnitCommand(hv::kReserveUnit, 3)).status, kGood);
    Response first = d.hv.Exchange(ReadCommand(0x00, 6));
    EXPECT_EQ(first.status, kGood);
    EXPECT_EQ(first.data, Bytes(image.begin(), image.begin() + 6));
    Response last = d.hv.Exchange(ReadCommand(0x00, 6));
    EXPECT_EQ(last.status, kCheck);
    // Ten bytes in blocks of six leave four for the second read, so two zeros fill it up and the
    // info field below says 4.
    EXPECT_EQ(last.data, (Bytes{7, 8, 9, 10, 0, 0}));
    Bytes s = d.hv.Exchange(SenseCommand()).data;
    EXPECT_EQ(s[7], 0x80);
    EXPECT_EQ(s[8], 0x04);
    EXPECT_EQ(GetBE(&s[9], 4), 4u);
    EXPECT_EQ(d.hv.Exchange(UnitCommand(hv::kReleaseUnit, 3)).status, kGood);
    // The feeder may be absent, so the pointer is checked before it is asked for its paper.
    ASSERT_NE(d.hv.Feeder(), nullptr);
    EXPECT_TRUE(d.hv.Feeder()->PaperInFeeder()) << "the sheet was not fed";
}
