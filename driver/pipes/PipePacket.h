// The packets that travel through the pipes of a scan job: a 28-byte header and dwSize payload bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/records/PipePacketRecords.h"

class CExtPipe;

// A header of the given type with everything else 0.
PipePacketHeader MakePipePacket(uint32_t type);
// The failure convention: a data packet without payload that carries the status.
PipePacketHeader MakePipeErrorPacket(int32_t status, uint8_t adfStatus);
// Control packets (any type but data, and data packets without payload) are forwarded unchanged by
// the stages that do not handle them.
bool IsPipeControlPacket(const PipePacketHeader& header);

// Writes the header and its dwSize payload bytes (null payload: zeros).
bool WritePipePacket(CExtPipe* pipe, const PipePacketHeader& header, const void* payload);
// As WritePipePacket, and counts a page on `pipe` as the header becomes readable (page and sheet ends).
bool WritePipePacketCountingPage(CExtPipe* pipe, const PipePacketHeader& header, const void* payload);
bool ReadPipePacketHeader(CExtPipe* pipe, PipePacketHeader* header);
// Reads the payload of `header` into `buffer`; false when it is larger than `bufferSize` (the
// payload is then discarded so that the stream stays in step).
bool ReadPipePacketPayload(CExtPipe* pipe, const PipePacketHeader& header, void* buffer, size_t bufferSize);
// Passes the header and its payload from `in` to `out`, in pieces through `buffer`.
// With `countPage` a page is counted on `out` as the header becomes readable there.
bool ForwardPipePacket(CExtPipe* in, CExtPipe* out, const PipePacketHeader& header, uint8_t* buffer,
                       size_t bufferSize, bool countPage = false);
