// The JPEG decode and encode threads, their shared steps and the background fill of padded lines.
#pragma once

#include <cstdint>

#include "LumetraEdition.h"
#include "records/PipelineRecords.h"

class CExtPipe;
struct CScannerManagerScannerItem;
struct PipePacketHeader;
struct ScanJobRecord;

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

// What both JPEG threads keep of their job: the pipes of the side in work, the sheet, the cancel
// flag and the edition's image record; and the steps they share, logged under the thread's name.
class JpegThreadBase {
  protected:
    JpegThreadBase(CScannerManagerScannerItem* item, const JpegThreadPipes& pipes, const char* logName);

    // The opening of a data packet `h` (its payload still unread): the page's first sets the duplex
    // side's ScanType; the packet's log lines.
    void BeginDataPacket(const PipePacketHeader& h);

    // The sheet end `h` (its payload still unread): forwarded, the page counted where the next stage
    // waits for it, the cancel flag taken, and the pipes moved to the next sheet's side. False when
    // it finishes the job.
    bool PassSheetEnd(const PipePacketHeader& h);

    // A data packet of `size` bytes to the output; it takes along the page's pending `*message`
    // (the device's, from the bytes the page came from), which is then cleared.
    void WriteOutputData(const void* data, uint32_t size, int32_t* message);

    // The background a padded line of the sheet in work takes, by the job's sides and `scanMethod`.
    uint32_t PaddingType(uint32_t scanMethod) const;

    CScannerManagerScannerItem* item_;
    ScanJobRecord& job_;
    const JpegThreadPipes pipes_;
    const char* const logName_;
    CExtPipe* in_;
    CExtPipe* out_;
    NIDATA ni_{};
    bool firstData_ = false;
    bool cancelled_ = false;
    uint32_t sheet_ = 1;
};
