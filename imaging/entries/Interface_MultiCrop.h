// The flatbed roads of the crop entry points through the multi-document crop: the documents of one page
// held between the crop call and the calls that fetch them, the hand-out and the per-document cleanup.
#pragma once

#include "include/Lumetra.h"

// DeskewCrop's flatbed road after its checks: the documents of the page into the held set, the first
// handed out. Status: the documents still waiting.
long MCDDeskewCropRoad(void* pSrc, void** pDes, NIDATA& ni, DeskewCropDocInfo* pDocInfo, long* plStatus);
// GetMultipleImage's road when no multistream image is waiting: the next held document, or -4005/-1009.
long MCDNextDocument(void** pDes, NIDATA& ni, DeskewCropDocInfo* pDocInfo, long* plStatus);
// SwitchBackground's flatbed road after its checks: the page with the background around the documents
// replaced, in *pDes. Status: the documents beyond the first.
long MCDSwitchBackgroundRoad(void* pSrc, void** pDes, NIDATA& ni, long* plStatus);
// DeskewCropOnlyDetectAngle's flatbed road after its checks: one record a document into `records` (room
// for `room`); `idCard` as the caller's first record said. Sets *count to the records made (for the
// debug upload, which the caller makes before the records are copied out). Status: the count, or -1023.
long MCDDetectRoad(void* pSrc, NIDATA& ni, DetectAngleResult* records, long room, int idCard, long* count,
                   long* plStatus);
// Frees a held set a caller left (TerminateLib).
void MCDReleaseHeld();
