// The JPEG decode thread and the background fill of its padded lines.
#pragma once

#include <cstdint>

#include "records/PipelineRecords.h"

class CExtPipe;
struct CScannerManagerScannerItem;
struct PipePacketHeader;

// Which background of the inquiry a padded line takes.
enum BGPADDINGTYPE : uint32_t { kPaddingFrontAdf = 0, kPaddingRearAdf = 1, kPaddingFlatbed = 2 };

// Fills `bytes` bytes with the background of `type` (inquiry bytes 103 to 111): gray modes with the
// mean of R, G and B, colour modes with R, G, B triples, other modes not at all.
void PaddingLines(unsigned char* buffer, unsigned int bytes, uint32_t type, const uint8_t* inquiry,
                  unsigned int scanMode);

// Started when the job decodes device JPEG; ends after forwarding the sheet end that finishes the job.
void* JpegDecodeThread(void* item);

// Started when the caller takes JPEG of a job that decodes or recompresses; ends after forwarding the
// sheet end that finishes the job.
void* JpegEncodeThread(void* item);

// The front and rear pipes a JPEG thread reads and writes.
struct JpegThreadPipes {
    PipelineSlot inFront, inRear, outFront, outRear;
};

// The sheet end `h` of a JPEG thread (its payload still unread): forwarded, the page counted where
// the next stage waits for it, the cancel flag taken into *cancelled, and *in and *out moved to the
// next sheet's side. False when it finishes the job.
bool PassJpegSheetEnd(CScannerManagerScannerItem* item, const PipePacketHeader& h,
                      const JpegThreadPipes& pipes, uint32_t* sheet, CExtPipe** in, CExtPipe** out,
                      bool* cancelled);
