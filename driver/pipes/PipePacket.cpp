/*
 * Frames packets on a pipe that carries plain bytes and knows no packet boundaries. A reader takes
 * a header first and then exactly dwSize bytes, into a buffer, into nothing or on to another pipe;
 * otherwise the next header is read from the wrong place. Header and payload are separate pipe
 * writes, so two threads writing to one pipe could interleave their packets.
 */
#include "driver/pipes/PipePacket.h"

#include <algorithm>
#include <cstring>

#include "driver/pipes/CExtPipe.h"

PipePacketHeader MakePipePacket(uint32_t type) {
    PipePacketHeader header{};
    header.dwType = type;
    return header;
}

PipePacketHeader MakePipeErrorPacket(int32_t status, uint8_t adfStatus) {
    PipePacketHeader header = MakePipePacket(kPacketImageData);
    header.lStatusLong = status;
    header.bADFStatus = adfStatus;
    return header;
}

bool IsPipeControlPacket(const PipePacketHeader& header) {
    return header.dwType != kPacketImageData || header.dwSize == 0;
}

namespace {

// The page is counted with the header, so the count can rise before the payload has arrived.
bool WriteHeader(CExtPipe* pipe, const PipePacketHeader& header, bool countPage) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&header);
    return countPage ? pipe->WriteCountingPage(sizeof header, bytes) : pipe->Write(sizeof header, bytes);
}

bool WritePacket(CExtPipe* pipe, const PipePacketHeader& header, const void* payload, bool countPage) {
    if (!WriteHeader(pipe, header, countPage)) return false;
    if (header.dwSize == 0) return true;
    return pipe->Write(header.dwSize, static_cast<const unsigned char*>(payload));
}

}  // namespace

bool WritePipePacket(CExtPipe* pipe, const PipePacketHeader& header, const void* payload) {
    return WritePacket(pipe, header, payload, false);
}

bool WritePipePacketCountingPage(CExtPipe* pipe, const PipePacketHeader& header, const void* payload) {
    return WritePacket(pipe, header, payload, true);
}

bool ReadPipePacketHeader(CExtPipe* pipe, PipePacketHeader* header) {
    return pipe->Read(sizeof *header, reinterpret_cast<unsigned char*>(header));
}

bool ReadPipePacketPayload(CExtPipe* pipe, const PipePacketHeader& header, void* buffer, size_t bufferSize) {
    // With dwSize 5000 and bufferSize 4096, all 5000 bytes are dropped and the result is false, as
    // for a failed read.
    if (header.dwSize > bufferSize) {
        pipe->Read(header.dwSize, nullptr);
        return false;
    }
    return header.dwSize == 0 || pipe->Read(header.dwSize, static_cast<unsigned char*>(buffer));
}

bool ForwardPipePacket(CExtPipe* in, CExtPipe* out, const PipePacketHeader& header, uint8_t* buffer,
                       size_t bufferSize, bool countPage) {
    if (!WriteHeader(out, header, countPage)) return false;
    // An empty buffer would make each piece 0, and the loop below would never end.
    if (header.dwSize != 0 && bufferSize == 0) return false;
    for (uint32_t left = header.dwSize; left > 0;) {
        // For 10000 bytes and a 4096-byte buffer the pieces are 4096, 4096 and 1808.
        const unsigned piece = static_cast<unsigned>(std::min<size_t>(left, bufferSize));
        if (!in->Read(piece, buffer) || !out->Write(piece, buffer)) return false;
        left -= piece;
    }
    return true;
}
