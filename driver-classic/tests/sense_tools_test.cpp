// The command layer's reading of sense data and INQUIRY blocks against sg3-utils' decoders on the same
// bytes: sense key, ASC/ASCQ, information field; the INQUIRY length and identification.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ScriptedIo.h"
#include "TempDir.h"
#include "TestRegex.h"

namespace {

// Returns what the command writes to standard output; callers append 2>&1 to get its error text
// too. The exit status is not reported, so a tool that cannot run shows up as output in which the
// expected pattern is not found.
std::string RunTool(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // The pipe has been read to its end by now, so the child is not cut off while writing; pclose
    // then waits for it.
    pclose(pipe);
    return out;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    // Two digits, the space and the terminating NUL.
    char byte[4];
    for (uint8_t b : bytes) {
        // Each byte ends in a space, the last one too. That keeps it apart from the 2>&1 the
        // caller appends, which would otherwise run into the last digits.
        snprintf(byte, sizeof byte, "%02x ", b);
        text += byte;
    }
    return text;
}

int KeyNumber(const std::string& name) {
    static const std::map<std::string, int> kKeys = {
        {"No Sense", 0},       {"Recovered Error", 1}, {"Not Ready", 2},      {"Medium Error", 3},
        {"Hardware Error", 4}, {"Illegal Request", 5}, {"Unit Attention", 6}, {"Data Protect", 7},
        {"Blank Check", 8},    {"Vendor specific", 9}, {"Copy Aborted", 10},  {"Aborted Command", 11}};
    auto it = kKeys.find(name);
    // -1 is no valid sense key, so a name missing from the map fails the comparison instead of
    // passing as key 0.
    return it == kKeys.end() ? -1 : it->second;
}

}  // namespace

TEST(ClassicSenseTools, DecodingAgreesWithSgDecodeSense) {
    // The rows cover information values from absent to 0xFFFFFFFF, and key 0, which must still
    // give a nonzero status below.
    const std::vector<std::vector<uint8_t>> cases = {
        FixedSense(3, 0x80, 0x01, 0x00001234),
        FixedSense(2, 0x80, 0x03),
        FixedSense(0, 0x80, 0x04, 0x0001E000),
        FixedSense(3, 0x80, 0x05, 77),
        FixedSense(2, 0x90, 0x01),
        FixedSense(4, 0x80, 0x23, 0xFFFFFFFF),
        FixedSense(11, 0x80, 0x1C, 5),
        FixedSense(9, 0xA0, 0x01),
        FixedSense(6, 0x80, 0x1F, 0x01020304),
    };
    const std::string key = "Sense key: ([A-Za-z ]+)";
    const std::string code = "ASC=([0-9a-f]{2}), ASCQ=([0-9a-f]{2})";
    const std::string info = "Info fld=0x([0-9a-f]+)";
    for (const auto& sense : cases) {
        SCOPED_TRACE(Hex(sense));
        const std::string out = RunTool("sg_decode_sense " + Hex(sense) + "2>&1");
        const classic::SenseResult r = classic::DecodeSense(sense.data(), sense.size());
        std::vector<std::string> m = orlix_test::RegexGroups(out, key);
        ASSERT_FALSE(m.empty()) << out;
        EXPECT_EQ(KeyNumber(m[1]), r.bSenseKey) << out;
        EXPECT_NE(out.find("Fixed format, current"), std::string::npos) << out;
        // 0x70 is the code for current errors in fixed format; the valid flag, bit 7 of the same
        // byte, must not appear in the result.
        EXPECT_EQ(r.bResponseCode, 0x70);
        m = orlix_test::RegexGroups(out, code);
        ASSERT_FALSE(m.empty()) << out;
        // ASC is the high byte and ASCQ the low one: ASC=80, ASCQ=03 gives 0x8003.
        EXPECT_EQ(std::stoul(m[1], nullptr, 16) << 8 | std::stoul(m[2], nullptr, 16), r.wAscAscq);
        ASSERT_NE(r.dwLongStatus, 0u);
        m = orlix_test::RegexGroups(out, info);
        // Where the tool prints no information field, the decoder has to report 0 in dwEOPSize.
        const uint32_t information = m.empty() ? 0 : std::stoul(m[1], nullptr, 16);
        EXPECT_EQ(information, r.dwEOPSize) << out;
    }
}

// The block the two INQUIRY steps store is the device's, at the length sg_inq reads from its header.
TEST(ClassicSenseTools, InquiryAgreesWithSgInq) {
    // Padded with spaces to the fixed 8, 16 and 4 bytes of standard INQUIRY data, so they fill
    // offsets 8 to 35 without a gap.
    const std::string vendor = "ORLIX   ", product = "ModelAE Scanner ", revision = "1.02";
    // Byte 4 counts the bytes that follow it, so the full lengths are 36, 96 and 165: just the
    // identification, a middle size, and one byte less than the 166 the caller offers.
    for (uint8_t additional : {31, 91, 160}) {
        SCOPED_TRACE(int{additional});
        std::vector<uint8_t> block(255, 0);
        block[0] = 0x06;  // scanner
        block[2] = 2;
        block[3] = 2;
        block[4] = additional;
        std::copy(vendor.begin(), vendor.end(), block.begin() + 8);
        std::copy(product.begin(), product.end(), block.begin() + 16);
        std::copy(revision.begin(), revision.end(), block.begin() + 32);
        ScriptedIo io;
        io.Script(0x12, {0, block, false});
        std::vector<uint8_t> stored(166, 0);
        ASSERT_TRUE(io.Inquiry(stored.data(), 166));
        // Byte 4 of the second INQUIRY command is its allocation length, the size the driver
        // worked out from the first answer.
        const uint32_t n = io.commands.at(1)[4];
        // Cut to that length, so sg_inq is not shown the unused tail of the buffer.
        stored.resize(n);
        TempDir dir;
        const std::string file = dir.file("inquiry.hex");
        FILE* f = fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(Hex(stored).c_str(), f);
        // Closing flushes the text to disk before the tool opens the file.
        fclose(f);
        // With --inhex the tool decodes the file instead of asking a device; sinq selects the
        // standard INQUIRY page.
        const std::string out = RunTool("sg_inq --page=sinq --inhex=" + file + " 2>&1");
        const std::vector<std::string> m = orlix_test::RegexGroups(out, "length=([0-9]+)");
        ASSERT_FALSE(m.empty()) << out;
        EXPECT_EQ(std::stoul(m[1]), n) << out;
        EXPECT_NE(out.find("Peripheral device type: scanner"), std::string::npos) << out;
        EXPECT_NE(out.find("Vendor identification: " + vendor), std::string::npos) << out;
        EXPECT_NE(out.find("Product identification: " + product), std::string::npos) << out;
        EXPECT_NE(out.find("Product revision level: " + revision), std::string::npos) << out;
    }
}
