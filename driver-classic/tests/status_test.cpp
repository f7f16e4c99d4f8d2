// The status table and sense decoding: long codes to short codes and texts, sense data to long codes.
#include <gtest/gtest.h>

#include <string>

#include "ScriptedIo.h"
#include "driver-classic/os/ClassicStatus.h"

using classic::DecodeSense;
using ClassicStatus = classic::HVObj;

// Sets m_dwLongStatus directly, so the lookup is tested without a device. 3301, 3305 and 3399
// share short code 103, while their neighbours 3300 and 3400 fall back to 123, which pins both
// ends of the jam range.
TEST(ClassicStatusTable, LongCodesGiveShortCodesAndTexts) {
    struct Case {
        uint32_t code, shortCode;
        const char* text;
    } cases[] = {
        {0, 0, "OK"},
        {2019, 129, "not find scanner"},
        {2023, 250, "System error"},
        {2006, 127, "Allocate Memory Failed"},
        {2002, 162, "IO Port busy"},
        {2017, 108, "Transparancy Kit power off"},
        {3004, 5, "RAM error"},
        {173, 173, "Read data time out"},
        {196, 196, "Flatbed cover open"},
        {3101, 187, "Multiple feed"},
        {64003, 153, "Multiple EOP"},
        {2040, 123, "Unknown"},  // no row
        {3011, 123, "Unknown"},
        {3300, 123, "Unknown"},  // no jam number
        {3301, 103, "Paper Jam"},
        {3305, 103, "Paper Jam"},
        {3399, 103, "Paper Jam"},
        {3400, 123, "Unknown"},
        {65535, 123, "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ClassicStatus status;
        status.m_dwLongStatus = c.code;
        EXPECT_EQ(status.GetStatus(), c.shortCode);
        EXPECT_STREQ(status.GetDescription(), c.text);
    }
    EXPECT_EQ(ClassicStatus::GetShortStatusFromLong(3305), 123u);  // the jam rule is GetStatus's
}

TEST(ClassicStatusTable, HasItsRowsAndEndRow) {
    // The count depends on the end row: without that marker the loop would run past the table. The
    // marker itself is not counted, so adding or removing a row means changing the 62.
    int rows = 0;
    while (ClassicStatus::ErrorTable[rows].dwShortStatus != classic::kClassicErrorTableEnd) ++rows;
    EXPECT_EQ(rows, 62);
}

// With a zero code word the sense key decides the status. A nonzero word overrides the key: key 5
// alone gives 2005, but key 5 with 0x2400, which has no row, gives 2999. A response code other
// than 0x70 or 0x7F comes back as the status itself, and 0xF0 counts as 0x70 once its top bit is
// masked off.
TEST(ClassicSense, DecodesToLongStatus) {
    struct Case {
        const char* name;
        std::vector<uint8_t> sense;
        uint32_t code;
    } cases[] = {
        {"no sense", FixedSense(0, 0, 0), 2999},
        {"recovered error, no code", FixedSense(1, 0, 0), 0},
        {"not ready: warm-up", FixedSense(2, 0, 0), 2009},
        {"medium error", FixedSense(3, 0, 0), 2004},
        {"hardware error", FixedSense(4, 0, 0), 2004},
        {"unit attention", FixedSense(6, 0, 0), 2004},
        {"vendor key 9", FixedSense(9, 0, 0), 2004},
        {"illegal request", FixedSense(5, 0, 0), 2005},
        {"aborted command", FixedSense(11, 0, 0), 2010},
        {"key 7 without code", FixedSense(7, 0, 0), 0},
        {"invalid field in cdb", FixedSense(5, 0x24, 0), 2999},
        {"parameter list length", FixedSense(5, 0x1A, 0), 2005},
        {"lamp", FixedSense(4, 0x60, 0), 2007},
        {"jam without number", FixedSense(3, 0x80, 0x01), 2013},
        {"jam number 5", FixedSense(3, 0x80, 0x01, 0x05000000), 3305},
        {"no paper", FixedSense(2, 0x80, 0x03), 2015},
        {"end of page", FixedSense(0, 0x80, 0x04), 2022},
        {"multifeed", FixedSense(3, 0x80, 0x05), 3101},
        {"flatbed cover open", FixedSense(2, 0x80, 0x07), 196},
        {"code 80/23", FixedSense(3, 0x80, 0x23), 2040},
        {"busy", FixedSense(2, 0x90, 0x00), 2001},
        {"busy with a task", FixedSense(2, 0x90, 0x01), 3012},
        {"unknown code", FixedSense(3, 0x77, 0x77), 2999},
        {"descriptor-format response", FixedSense(3, 0x80, 0x05, 0, 0x72), 0x72},
        {"response code 0x71", FixedSense(3, 0x80, 0x05, 0, 0x71), 0x71},
        {"response code 0x7F", FixedSense(2, 0, 0, 0, 0x7F), 2009},
        {"response code 0", FixedSense(3, 0x80, 0x05, 0, 0), 0},
        {"valid bit set", FixedSense(2, 0, 0, 0, 0xF0), 2009},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeSense(c.sense.data(), c.sense.size()).dwLongStatus, c.code);
    }
}

TEST(ClassicSense, ErrorCarriesEndOfPageAndJpegValues) {
    std::vector<uint8_t> sense = FixedSense(0, 0x80, 0x04, 0x00012345);
    // The copy below writes offsets 22 to 31, so the vector must hold 32 bytes.
    sense.resize(32, 0);
    // Big-endian fields of three, three and four bytes: 00 09 9C is width 2460, 00 0D B0 is height
    // 3504, and the last four are the size.
    const uint8_t jpeg[] = {0x00, 0x09, 0x9C, 0x00, 0x0D, 0xB0, 0x00, 0x01, 0x02, 0x03};
    std::copy(jpeg, jpeg + 10, sense.begin() + 22);
    classic::SenseResult r = DecodeSense(sense.data(), sense.size());
    EXPECT_EQ(r.dwLongStatus, 2022u);
    EXPECT_EQ(r.dwEOPSize, 0x12345u);
    EXPECT_EQ(r.dwJpegWidth, 0x099Cu);
    EXPECT_EQ(r.dwJpegHeight, 0x0DB0u);
    EXPECT_EQ(r.dwJpegSize, 0x00010203u);
    // No error: the values stay 0 whatever the bytes hold.
    sense[2] = 1;
    // The code word has to be cleared along with the key change, because 0x8004 would win over key
    // 1 and still decode to 2022.
    sense[12] = sense[13] = 0;
    r = DecodeSense(sense.data(), sense.size());
    EXPECT_EQ(r.dwLongStatus, 0u);
    EXPECT_EQ(r.dwEOPSize, 0u);
    EXPECT_EQ(r.dwJpegSize, 0u);
}

// The second INQUIRY asks for the header's length, bounded by the caller's buffer, never modulo 256.
TEST(ClassicInquiryLength, IsBoundedByTheBuffer) {
    // The length is the additional count plus the 5 header bytes, cut to the buffer: 160 gives
    // 165, and 200 gives 205, cut to 166. For 251 the sum is 256, which would be 0 in eight bits.
    // The last case has a buffer shorter than the header itself.
    struct Case {
        uint8_t additional;
        uint32_t buffer, length;
    } cases[] = {{31, 255, 36},   {160, 166, 165}, {161, 166, 166}, {200, 166, 166},
                 {251, 255, 255}, {255, 255, 255}, {0, 255, 5},     {10, 3, 3}};
    for (const Case& c : cases) {
        // The cast makes the trace print a number; a uint8_t would be printed as a character.
        SCOPED_TRACE(int{c.additional});
        const uint8_t header[5] = {0x06, 0, 2, 2, c.additional};
        EXPECT_EQ(classic::InquiryLength(header, c.buffer), c.length);
    }
}
