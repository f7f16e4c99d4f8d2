// The packets of the classic pipes: a 36-byte header, host byte order, followed by `size` payload
// bytes in the same pipe (in the two-pipe duplex mode the rear pipe gets the rear payload alone).
#pragma once

#include <cstddef>
#include <cstdint>

class CExtPipe;

namespace classic {

enum IoPacketType : uint32_t {
    kPacketImage = 0,
    kPacketEndOfPage = 1,
    kPacketEndOfSheet = 2,
    kPacketJpegInfo = 4,
    kPacketMicr = 5,
};

#pragma pack(push, 1)
struct IoPacketHeader {
    uint32_t type;
    uint8_t bADFStatus;
    uint8_t reserved1[3];
    uint32_t size;
    uint32_t effectiveSize;
    uint32_t dwStatus;
    uint32_t dwStatusLong;
    uint32_t dwMessageStatus;
    uint32_t dwMessageStatusLong;
    uint8_t bEndOfJob;
    uint8_t bLastBlock;
    uint8_t reserved2[2];
};
#pragma pack(pop)
static_assert(sizeof(IoPacketHeader) == 36, "IoPacketHeader is 36 bytes");
static_assert(offsetof(IoPacketHeader, size) == 8 && offsetof(IoPacketHeader, dwStatus) == 16 &&
                  offsetof(IoPacketHeader, bEndOfJob) == 32 && offsetof(IoPacketHeader, bLastBlock) == 33,
              "IoPacketHeader layout");

IoPacketHeader MakeIoPacket(uint32_t type, uint8_t adfStatus);
// The header, then its `size` bytes of payload (null: zeros).
bool WriteIoPacket(CExtPipe* pipe, const IoPacketHeader& header, const uint8_t* payload);
bool ReadIoPacketHeader(CExtPipe* pipe, IoPacketHeader* header);
// A thread whose pipes failed: the job's end (250 / 2023) for the reader after it.
bool WriteFailedJobEnd(CExtPipe* pipe);

}  // namespace classic
