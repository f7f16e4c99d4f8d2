// The caller side of a scan job: the read cursor over the read pipes, the page machines that feed
// the caller-side buffer, the status list of every page callback, and the description of the last
// delivered page.
#pragma once

#include <cstdint>

#include "HVInterface.h"
#include "pipes/PipePacket.h"
#include "records/PageReadRecords.h"

class CExtPipe;
struct CScannerManagerScannerItem;

// A two-sided continuous job whose caller gives one buffer: each line it gets is the front line
// followed by the rear line.
bool SidesShareCallerBuffer(const CScannerManagerScannerItem* item);

// The buffer reader: fills the request from the read pipes. 1 to go on; 0 when a status (then in
// lStatusLong) or a message ends the block. Bytes past dwPlacedSize are left as they were.
unsigned ReadScanInternal(CScannerManagerScannerItem* item, READSCAN_PARAM* param);
// Zeroes the request's buffers from dwPlacedSize up to `handedOut` bytes: what a delivery hands out
// beyond the bytes read never holds an earlier block's bytes.
void ZeroReadScanTail(CScannerManagerScannerItem* item, READSCAN_PARAM* param, uint32_t handedOut);
// The state machines behind it; 0 on a status.
int GetImageToBufferPageScan(CScannerManagerScannerItem* item);
int GetImageToBufferContinuousScan(CScannerManagerScannerItem* item);
// Discards the rest of the current image packet.
void ReadScanWithdrawBuffer(CScannerManagerScannerItem* item);
// Fills `length` bytes with a side's three padding values in the caller's pixel layout;
// `pageOffset` is the page byte position of buffer[0], so that pixels stay in phase across blocks.
void EOPPadding(CScannerManagerScannerItem* item, uint8_t* buffer, uint32_t length, const uint8_t* values,
                uint64_t pageOffset);

// Read state for a front page (read pipes taken from the job), a rear page, or a continuous scan.
void ResetFrontPageReadState(CScannerManagerScannerItem* item);
void ResetRearPageReadState(CScannerManagerScannerItem* item);
void ResetContinuousReadState(CScannerManagerScannerItem* item);

// The status list of a page callback: the status, then the message, then -2045, -2038, -2022 for
// EOS, EOF, EOP; combined codes are expanded through MultipleErrorTable; at most six entries.
void AnalyzeStatusToList(long status, long message, int eop, int eof, int eos, STATUSLIST_VER200* list);

// The scan mode bit of an image type (low 24 bits of ScanMode) and bits per pixel; 0 when none.
uint32_t ScanModeBitOf(uint32_t imageType, uint32_t bitsPerPixel);
