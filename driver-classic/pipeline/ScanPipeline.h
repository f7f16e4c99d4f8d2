// The running job: the pipes and the reading thread that the job start builds and the job end tears
// down, the read side of page reading, and the page and job steps the exported functions call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ClassicInterface.h"
#include "driver/os/hvos.h"

class CExtPipe;

namespace classic {

class ImageProcess;

// What the job start built. Only the two-pipe duplex mode uses the rear pipe.
struct JobPipes {
    std::unique_ptr<CExtPipe> io;
    std::unique_ptr<CExtPipe> ioRear;
    CExtPipe* pReadPipe = nullptr;
    CExtPipe* pReadPipeRear = nullptr;
    std::vector<uint8_t> work;  // 16 transfer blocks: the reading thread's front and rear areas
    uint8_t* pIOBuffer[2] = {nullptr, nullptr};
    HvThread threadIO;
    bool threadStarted = false;
    // With a host stage chain: the image-processing thread between the I/O pipes and the read pipes.
    std::unique_ptr<ImageProcess> chain[2];  // front, rear
    std::unique_ptr<CExtPipe> proc;
    std::unique_ptr<CExtPipe> procRear;
    HvThread threadProcess;
    bool processStarted = false;
    // Device JPEG: the decoding thread between the I/O pipe and the next stage's input.
    std::unique_ptr<CExtPipe> jpeg;
    HvThread threadJpeg;
    bool jpegStarted = false;
    // JPEG modes with feature 67: the second image-processing thread between the I/O pipe and the read
    // pipe, which wraps each page into a JFIF file.
    std::unique_ptr<CExtPipe> wrap;
    HvThread threadWrap;
    bool wrapStarted = false;
};
extern JobPipes gPipes;

// Page reading's state (reset per page by StartPage).
struct ReadSide {
    uint32_t dwRemainingBytes = 0;
    CExtPipe* pFrontPipe = nullptr;
    CExtPipe* pRearPipe = nullptr;  // two-side transfer: the rear bytes of each front packet
    uint8_t bADFStatus = 0;
    bool blEndOfPage = false;
    uint32_t dwPreviousType = 1;
    uint32_t dwCurrentType = 1;
    bool blHasMessage = false;
    uint32_t dwMessage = 0;
    uint32_t dwMessageLong = 0;
    uint32_t dwStage = 0;
    uint32_t dwRearBytes = 0;
    bool blScanFromMemory = false;
    uint8_t bDuplexNextADFStatus = 0;
    // A front page's message to be raised on the held rear page instead (a duplex skew).
    bool blStopScanForwardDuplexCode = false;
    uint32_t dwStopScanForwardDuplexCode = 0, dwStopScanForwardDuplexCodeLong = 0;
    // The last JPEG information packet: width, height and size, then the two tables.
    uint32_t dwJPEGWidth = 0, dwJPEGHeight = 0, dwJPEGSize = 0;
};
extern ReadSide gRead;

// Pipe sizes of a job (bytes, minimum and maximum), from the job settings and the caller's record.
struct PipeSizes {
    int64_t ioMinimum, ioMaximum, heldRear, readMinimum, readMaximum;
};
bool ComputePipeSizes(const SCANPARAMETER& caller, PipeSizes* out);

bool StartJob();
bool EndJob();
void StartPage();
bool EndPage();
// Discards what is left of the current packet.
void ReadScanWithdrawBuffer();
// A MICR packet's payload of `size` bytes: the record into PageMicrData, the characters into
// bMicrDataBuffer, anything past them discarded.
void ReadMicrPacket(CExtPipe* pipe, uint32_t size);
bool ReadPage(IO_STATUS2* status);

// The reading thread's entry.
void* IOThread(void*);
// The image-processing thread's entry.
void* ImageProcesingThread(void*);
// The second image-processing thread's entry (JFIF files of device JPEG pages).
void* ImageProcess2Thread(void*);
// What the JPEG decoding thread may be given; a null argument is the defaults.
struct JpegDecodeSettings {
    uint32_t bandLimit = 0x2400000;  // bytes of decoded lines a band holds at most
};
// The JPEG decoding thread's entry: null or a JpegDecodeSettings.
void* JPEGDecodeThread(void* settings);

// The edition's band decoder and its release of decoded memory, set by the build's JPEG part; null in
// the build without it (device JPEG is then refused).
typedef long (*JpegBandDecoder)(void* source, void** destination, void* ni, unsigned long* size,
                                long* status);
typedef long (*JpegMemoryRelease)(void* memory);
extern JpegBandDecoder gJpegBandDecoder;
extern JpegMemoryRelease gJpegMemoryRelease;
// Joins the job's threads that are running.
void JoinJobThreads();

}  // namespace classic
