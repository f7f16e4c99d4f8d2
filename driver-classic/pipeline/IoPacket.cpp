/*
 * Frames each packet as a header write, then a separate write of exactly size payload bytes, so a
 * reader must consume those bytes before reading the next header.
 */
#include "driver-classic/pipeline/IoPacket.h"

#include <cstring>

#include "driver-classic/os/ClassicStatus.h"
#include "driver/pipes/CExtPipe.h"

namespace classic {

IoPacketHeader MakeIoPacket(uint32_t type, uint8_t adfStatus) {
    IoPacketHeader h;
    // Clears the reserved bytes too, since the struct enters the pipe as raw memory.
    memset(&h, 0, sizeof h);
    h.type = type;
    h.bADFStatus = adfStatus;
    return h;
}

bool WriteIoPacket(CExtPipe* pipe, const IoPacketHeader& header, const uint8_t* payload) {
    if (!pipe->Write(sizeof header, reinterpret_cast<const unsigned char*>(&header))) return false;
    return header.size == 0 || pipe->Write(header.size, payload);
}

bool WriteFailedJobEnd(CExtPipe* pipe) {
    IoPacketHeader end = MakeIoPacket(kPacketEndOfSheet, 0);
    // Without this flag the reading loops take the packet for an ordinary sheet end and wait for
    // more.
    end.bEndOfJob = 1;
    end.dwStatus = HV_SYSTEM_ERROR;
    end.dwStatusLong = ZEPH_SYSTEM_ERROR;
    return WriteIoPacket(pipe, end, nullptr);
}

bool ReadIoPacketHeader(CExtPipe* pipe, IoPacketHeader* header) {
    return pipe->Read(sizeof *header, reinterpret_cast<unsigned char*>(header));
}

}  // namespace classic
