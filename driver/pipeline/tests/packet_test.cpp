/*
 * Pushes packets, each a PipePacketHeader followed by dwSize payload bytes, through CExtPipe
 * objects and checks that they come out unchanged and in order. One scripted sheet is written by
 * one thread, forwarded from pipe to pipe by a second and compared on the test thread. A reader
 * must take the header first and then exactly its payload, because the next header starts right
 * behind it. The other tests pin down which headers count as control packets and what happens when
 * a payload does not fit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "PipeTestSupport.h"
#include "pipes/CExtPipe.h"
#include "pipes/PipePacket.h"

namespace {

// The largest 64-bit value, which the roughly 370 KB of one test sheet cannot reach.
constexpr uint64_t kNoHardLimit = UINT64_MAX;

struct Sent {
    PipePacketHeader header;
    std::vector<uint8_t> payload;
};

// One sheet as the reading thread sends it: data packets, an error report, image information, page
// end and a sheet end that finishes the job.
std::vector<Sent> OneSheet() {
    std::vector<Sent> packets;
    pipetest::ByteStream bytes(5);
    // The sizes straddle the 4096-byte work buffer of the forwarding test: 300000 is 73 full
    // buffers plus 992 bytes, while 1 byte fits easily.
    for (uint32_t size : {70000u, 1u, 300000u}) {
        Sent data{MakePipePacket(kPacketImageData), std::vector<uint8_t>(size)};
        data.header.dwSize = data.header.dwEffectiveSize = size;
        data.header.bADFStatus = 1;
        bytes.Fill(data.payload.data(), size);
        packets.push_back(data);
    }
    // Must come before the next push, while back() is still the 300000-byte data packet.
    packets.back().header.blLastImagePacket = 1;
    packets.push_back({MakePipeErrorPacket(-3101, 1), {}});
    PipeImageInformation info{};
    info.Width = 2480;
    info.Height = 3508;
    info.ScanModeBits = kModeColor24;
    info.LumaTable[0] = 16;
    Sent infoPacket{MakePipePacket(kPacketImageInfo), std::vector<uint8_t>(sizeof info)};
    // Only dwSize is set here; dwEffectiveSize stays as MakePipePacket left it, and the header
    // comparison covers it too.
    infoPacket.header.dwSize = sizeof info;
    memcpy(infoPacket.payload.data(), &info, sizeof info);
    packets.push_back(infoPacket);
    packets.push_back({MakePipePacket(kPacketPageEnd), {}});
    Sent sheetEnd{MakePipePacket(kPacketSheetEnd), {}};
    sheetEnd.header.blJobFinished = 1;
    packets.push_back(sheetEnd);
    return packets;
}

TEST(PipePacket, ControlPacketsAreEverythingButDataWithPayload) {
    PipePacketHeader data = MakePipePacket(kPacketImageData);
    EXPECT_TRUE(IsPipeControlPacket(data));  // no payload: a status report
    // A single payload byte is enough to turn the same header into a data packet.
    data.dwSize = 1;
    EXPECT_FALSE(IsPipeControlPacket(data));
    for (uint32_t type : {1u, 2u, 3u, 4u, 6u}) {
        PipePacketHeader control = MakePipePacket(type);
        control.dwSize = 150;
        EXPECT_TRUE(IsPipeControlPacket(control)) << type;
    }
    // An error report is an image data packet with size 0, so it counts as control by the rule
    // above and carries its code in lStatusLong.
    const PipePacketHeader error = MakePipeErrorPacket(-2010, 1);
    EXPECT_EQ(error.dwType, kPacketImageData);
    EXPECT_EQ(error.dwSize, 0u);
    EXPECT_EQ(error.lStatusLong, -2010);
}

// A middle stage that forwards everything through a work buffer smaller than the packets, until the
// sheet end that finishes the job, hands on exactly what it got.
TEST(PipePacket, ForwardingThroughAMiddleStageKeepsTheStream) {
    const std::vector<Sent> packets = OneSheet();
    CExtPipe first(2, kNoHardLimit, 0, 0), second(2, kNoHardLimit, 0, 0);
    std::thread reader([&] {
        for (const Sent& p : packets) ASSERT_TRUE(WritePipePacket(&first, p.header, p.payload.data()));
    });
    std::thread middle([&] {
        std::vector<uint8_t> work(4096);
        for (;;) {
            PipePacketHeader header{};
            ASSERT_TRUE(ReadPipePacketHeader(&first, &header));
            ASSERT_TRUE(ForwardPipePacket(&first, &second, header, work.data(), work.size()));
            // Both conditions are needed: a sheet end without blJobFinished would be forwarded and
            // the loop would go on.
            if (header.dwType == kPacketSheetEnd && header.blJobFinished) break;
        }
    });
    // Reads while both threads are still running, so the second pipe is emptied as it fills;
    // joining first would leave nobody to drain it.
    for (const Sent& p : packets) {
        PipePacketHeader header{};
        ASSERT_TRUE(ReadPipePacketHeader(&second, &header));
        // Compares the raw bytes of the header, so a change to any field on the way shows up.
        EXPECT_EQ(memcmp(&header, &p.header, sizeof header), 0);
        std::vector<uint8_t> payload(header.dwSize);
        ASSERT_TRUE(ReadPipePacketPayload(&second, header, payload.data(), payload.size()));
        EXPECT_EQ(payload, p.payload);
    }
    reader.join();
    middle.join();
    EXPECT_EQ(second.DataSize(), 0);
}

TEST(PipePacket, OversizedPayloadIsDiscardedAndTheStreamStaysInStep) {
    CExtPipe pipe(2, kNoHardLimit, 0, 0);
    PipePacketHeader big = MakePipePacket(kPacketImageData);
    big.dwSize = 1000;
    ASSERT_TRUE(WritePipePacket(&pipe, big, nullptr));
    ASSERT_TRUE(WritePipePacket(&pipe, MakePipePacket(kPacketPageEnd), nullptr));
    PipePacketHeader header{};
    ASSERT_TRUE(ReadPipePacketHeader(&pipe, &header));
    uint8_t small[100];
    // The 1000-byte payload does not fit into 100 bytes, so the call fails, yet it must still
    // consume the payload; otherwise the next header would be read from the middle of it.
    EXPECT_FALSE(ReadPipePacketPayload(&pipe, header, small, sizeof small));
    ASSERT_TRUE(ReadPipePacketHeader(&pipe, &header));
    EXPECT_EQ(header.dwType, kPacketPageEnd);
    EXPECT_EQ(pipe.DataSize(), 0);
}

}  // namespace
