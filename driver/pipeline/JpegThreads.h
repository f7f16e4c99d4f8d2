// The JPEG decode thread and the background fill of its padded lines.
#pragma once

#include <cstdint>

// Which background of the inquiry a padded line takes.
enum BGPADDINGTYPE : uint32_t { kPaddingFrontAdf = 0, kPaddingRearAdf = 1, kPaddingFlatbed = 2 };

// Fills `bytes` bytes with the background of `type` (inquiry bytes 103 to 111): gray modes with the
// mean of R, G and B, colour modes with R, G, B triples, other modes not at all.
void PaddingLines(unsigned char* buffer, unsigned int bytes, uint32_t type, const uint8_t* inquiry,
                  unsigned int scanMode);

// Started when the job decodes device JPEG; ends after forwarding the sheet end that finishes the job.
void* JpegDecodeThread(void* item);
