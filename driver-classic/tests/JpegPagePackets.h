// A device JPEG page as the classic reading thread writes it into the decoding thread's input pipe: the
// page's strip, its JPEG information (width, height, size, 128 bytes of tables), the page end, and the
// sheet end that ends the job.
#pragma once

#include <cstdint>
#include <cstring>

#include "driver-classic/pipeline/IoPacket.h"
#include "driver/pipes/CExtPipe.h"

inline void WriteJpegPagePackets(CExtPipe* pipe, const uint8_t* strip, uint32_t size, uint32_t width,
                                 uint32_t height, uint8_t tableValue, bool endOfJob = true) {
    using namespace classic;
    IoPacketHeader h = MakeIoPacket(kPacketImage, 1);
    h.size = h.effectiveSize = size;
    h.bLastBlock = 1;
    WriteIoPacket(pipe, h, strip);
    uint8_t info[140];
    memset(info, tableValue, sizeof info);
    const uint32_t values[3] = {width, height, size};
    memcpy(info, values, sizeof values);
    IoPacketHeader i = MakeIoPacket(kPacketJpegInfo, 1);
    i.size = i.effectiveSize = sizeof info;
    WriteIoPacket(pipe, i, info);
    const IoPacketHeader end = MakeIoPacket(kPacketEndOfPage, 1);
    pipe->WriteCountingPage(sizeof end, reinterpret_cast<const unsigned char*>(&end));
    IoPacketHeader sheet = MakeIoPacket(kPacketEndOfSheet, 1);
    sheet.bEndOfJob = endOfJob ? 1 : 0;
    WriteIoPacket(pipe, sheet, nullptr);
}
