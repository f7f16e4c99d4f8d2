// The classic command layer over a scripted exchange: command blocks, window flags, sense lengths,
// the two INQUIRY steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptedIo.h"

using Bytes = std::vector<uint8_t>;

// Each call must give one ten-byte block, and the blocks are compared in the order of the calls,
// so a call added above needs its block at the same place in the list. The media check puts its
// arguments 1 and 5 into bytes 3 and 4, and the release puts its 2 into byte 5.
TEST(ClassicCommands, FillTheirBlocks) {
    ScriptedIo io;
    uint8_t buffer[300] = {};
    ASSERT_TRUE(io.TestUnit(3));
    ASSERT_TRUE(io.MediaCheck(1, 5, buffer));
    ASSERT_TRUE(io.ReserveUnit());
    ASSERT_TRUE(io.ReleaseUnit(2));
    // The two flags together make 0xC0 in byte 5.
    ASSERT_TRUE(io.StartScan(true, true));
    // The length is 165, which fits the buffer. With 0 as fourth argument the block is expected to
    // carry 0x0A 0x0D in bytes 4 and 5, whereas the next read puts 0x1234 there, high byte first,
    // and its last argument 7 into byte 3. A send with 0 leaves these bytes 0.
    ASSERT_TRUE(io.Read(buffer, 0x012345 % 300, 0xA0, 0));
    ASSERT_TRUE(io.Read(buffer, 8, 0x64, 0x1234, 7));
    ASSERT_TRUE(io.Send(buffer, 9, 0xA8, 0));
    // Of 0xFA only the low bits reach byte 1, which becomes 2.
    ASSERT_TRUE(io.ObjectPosition(0xFA));
    const std::vector<Bytes> expected = {
        {0x00, 0, 0, 0, 0, 3, 0, 0, 0, 0},          {0x08, 0, 0, 1, 5, 0, 0, 0, 0, 0},
        {0x16, 0, 0, 0, 0, 0, 0, 0, 0, 0},          {0x17, 0, 0, 0, 0, 2, 0, 0, 0, 0},
        {0x1B, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0},       {0x28, 0, 0xA0, 0, 0x0A, 0x0D, 0, 0, 0x012345 % 300, 0},
        {0x28, 0, 0x64, 7, 0x12, 0x34, 0, 0, 8, 0}, {0x2A, 0, 0xA8, 0, 0, 0, 0, 0, 9, 0},
        {0x31, 2, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    EXPECT_EQ(io.commands, expected);
    EXPECT_TRUE(io.blScanning);
    EXPECT_TRUE(io.blFirstReadPending);  // set by the release
}

// 256 is the first length that does not fit the single length byte of the media check, and
// 0x1000000 the first beyond the three bytes of read and send. The buffer has only 256 bytes, so
// the refusal must come before any data moves; the empty command list shows that nothing was sent.
TEST(ClassicCommands, LengthsBeyondTheirFieldsAreRefused) {
    ScriptedIo io;
    Bytes big(256);
    EXPECT_FALSE(io.MediaCheck(0, 256, big.data()));
    EXPECT_EQ(io.m_dwLongStatus, 2005u);
    EXPECT_FALSE(io.Read(big.data(), 0x1000000, 0x9A, 0));
    EXPECT_FALSE(io.Send(big.data(), 0x1000000, 0x85, 0));
    EXPECT_TRUE(io.commands.empty());
}

// Byte 40 selects extended sense and bit 6 of byte 65 multifeed detection, only when the window holds
// those bytes.
TEST(ClassicCommands, WindowSetsItsFlags) {
    struct Case {
        uint32_t length;
        bool extended, multifeed;
    } cases[] = {{39, false, false}, {40, false, false}, {41, true, false},
                 {64, true, false},  {65, true, false},  {66, true, true}};
    // The lengths lie on both sides of each limit: byte 40 exists from length 41 on and byte 65
    // from length 66 on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        ScriptedIo io;
        Bytes window(c.length, 0);
        if (c.length > 40) window[40] = 3;
        if (c.length > 65) window[65] = 0x40;
        // Both flags start as true, so a window too short for the bytes has to clear them and not
        // just leave them alone.
        io.blExtendedSense = io.blMultiFeedDetection = true;
        ASSERT_TRUE(io.SetWindow(window.data(), c.length));
        EXPECT_EQ(io.blExtendedSense, c.extended);
        EXPECT_EQ(io.blMultiFeedDetection, c.multifeed);
        EXPECT_TRUE(io.blFirstReadPending);
        // The window length goes into byte 8, and the window itself is sent unchanged.
        EXPECT_EQ(io.commands[0], (Bytes{0x24, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(c.length), 0}));
        EXPECT_EQ(io.sent[0], window);
    }
}

// REQUEST SENSE asks for 32 bytes only while a scan runs under a window that asked for extended sense.
TEST(ClassicCommands, SenseLengthFollowsWindowAndScan) {
    // The second and third rows show that neither condition alone is enough for the longer sense.
    struct Case {
        bool extended, scanning;
        uint8_t length;
    } cases[] = {{false, false, 22}, {true, false, 22}, {false, true, 22}, {true, true, 32}};
    for (const Case& c : cases) {
        ScriptedIo io;
        io.blExtendedSense = c.extended;
        io.blScanning = c.scanning;
        io.ScriptSense(FixedSense(1, 0, 0));
        EXPECT_TRUE(io.RequestSense());
        EXPECT_EQ(io.commands[0][4], c.length);
    }
}

// Status 2 on the scripted RESERVE UNIT makes the layer send REQUEST SENSE (0x03) by itself, so
// two commands are recorded for one call. The sense decodes to the detailed status 3307, from
// which the general status 103 and the text come.
TEST(ClassicCommands, CheckConditionGivesTheSenseResult) {
    ScriptedIo io;
    io.Script(0x16, {2, {}, false});
    io.ScriptSense(FixedSense(3, 0x80, 0x01, 0x07000000));
    EXPECT_FALSE(io.ReserveUnit());
    EXPECT_EQ(io.m_dwLongStatus, 3307u);
    EXPECT_EQ(io.GetStatus(), 103u);
    EXPECT_STREQ(io.GetDescription(), "Paper Jam");
    ASSERT_EQ(io.commands.size(), 2u);
    EXPECT_EQ(io.commands[1][0], 0x03);
    io.ScriptSense(FixedSense(1, 0, 0));
    EXPECT_TRUE(io.ReserveUnit());  // sense that decodes to 0: success
}

// The first command asks for 5 bytes, enough to reach the additional length in byte 4. The second
// asks for that value plus 5, but no more than the caller wanted: 160 gives 165 of 166, and 200
// would give 205 and is held to 166. Page 2 appears as 0x40 in byte 1, the number shifted left by
// five bits.
TEST(ClassicCommands, InquiryReadsHeaderThenBlock) {
    struct Case {
        uint8_t additional;
        uint32_t asked, second;
    } cases[] = {{31, 36, 36}, {31, 100, 36}, {251, 255, 255}, {160, 166, 165}, {200, 166, 166}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.additional});
        ScriptedIo io;
        Bytes block(256, 0);
        // Each byte holds its own index, so the comparison of the last byte read also shows that
        // the data was not shifted.
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
        block[4] = c.additional;
        io.Script(0x12, {0, block, false});
        // The eight extra bytes of 0xEE lie behind the asked length and show a write past it.
        Bytes buffer(c.asked + 8, 0xEE);
        ASSERT_TRUE(io.Inquiry(buffer.data(), c.asked, 2));
        ASSERT_EQ(io.commands.size(), 2u);
        EXPECT_EQ(io.commands[0], (Bytes{0x12, 0x40, 0, 0, 5, 0, 0, 0, 0, 0}));
        EXPECT_EQ(io.commands[1][4], c.second);
        EXPECT_EQ(buffer[c.second - 1], block[c.second - 1]);
        EXPECT_EQ(buffer[c.asked], 0xEE);  // nothing beyond the asked length
    }
    // A length of 0 and one that does not fit a byte are refused, and so is page 8, which needs
    // more than the three bits above bit 4; nothing is sent in these cases.
    struct Bad {
        uint32_t length;
        uint8_t page;
    } bad[] = {{0, 0}, {256, 0}, {36, 8}};
    for (const Bad& b : bad) {
        ScriptedIo io;
        uint8_t buffer[256];
        EXPECT_FALSE(io.Inquiry(buffer, b.length, b.page));
        EXPECT_EQ(io.m_dwLongStatus, 2005u);
        EXPECT_TRUE(io.commands.empty());
    }
}

// A multifeed held before the first image read is reported with the first image block.
TEST(ClassicCommands, HeldMultifeedFailsTheFirstImageRead) {
    ScriptedIo io;
    uint8_t block[16];
    io.blFirstReadPending = true;
    io.blMultiFeedDetection = true;
    io.m_dwLongStatus = 3101;
    bool handled = false;
    // The filter turns status 3101 into the pending flag and clears the status, so that the
    // commands between this point and the first image read do not fail.
    io.FilterAfterIo(nullptr, nullptr, 0, 0, &handled);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(io.blMultiFeedPending);
    EXPECT_EQ(io.m_dwLongStatus, 0u);
    EXPECT_TRUE(io.Read(block, sizeof block, 0x60, 0));  // not image data
    EXPECT_FALSE(io.Read(block, sizeof block, 0, 0));
    EXPECT_EQ(io.m_dwLongStatus, 3101u);
    EXPECT_FALSE(io.blMultiFeedPending);
    EXPECT_FALSE(io.blFirstReadPending);
    // The multifeed is reported once: the failing read cleared both flags, so the next image read
    // succeeds.
    EXPECT_TRUE(io.Read(block, sizeof block, 0, 0));
}

// A status left by an earlier command must not be taken for the result of the work done under the
// new lock.
TEST(ClassicCommands, LockStartClearsTheStatus) {
    ScriptedIo io;
    io.m_dwLongStatus = 2023;
    EXPECT_TRUE(io.IoLockStart());
    EXPECT_EQ(io.m_dwLongStatus, 0u);
    EXPECT_TRUE(io.IoLockEnd());
}
