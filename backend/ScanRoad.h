// The scan road: job and page start, page transfer from the driver, image processing, reading and the
// end of a job, and the image-library calls these make.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Backend.h"

// Description of one compressed page for the decoder.
struct JPEGRAWINFO {
    uint32_t nWidth, nHeight, nJPEGBytesPerLine, nDPI, nBPP;
};

// Bytes of `lines` lines of `bytesPerLine` bytes, plus `extra`; false when the size does not fit 32 bits.
bool PageBytes(uint64_t bytesPerLine, uint64_t lines, uint64_t extra, uint32_t* out);

// Page buffers: a new zeroed block of `size` bytes replaces the old one.
int AllocPageBuffer(BUFFER* b, uint32_t size, StatusCode* status);
int AllocDriverBuffer(Halvyne_Scanner* s, uint32_t size, StatusCode* status);
int AllocIPBuffer(Halvyne_Scanner* s, uint32_t size, StatusCode* status);
void FreeDriverBuffer(Halvyne_Scanner* s);
void FreeIPBuffer(Halvyne_Scanner* s);

// Scan start.
StatusCode StartScanCall(Halvyne_Scanner* s);
int SetParameterAndStartScan(Halvyne_Scanner* s, void* scanParameter, uint8_t (*gamma)[256],
                             StatusCode* status);
void InitialImageInfo(Halvyne_Scanner* s, Image_Info* info);
// The image library's blank threshold for the option "blank-page-threshold" (0 to 100 %, the more the more
// data a blank page may hold): the library's sensitivity runs the other way, 100 % less the option.
int BlankThresholdOf(SANE_Word option);
int ScannerCanDoJpegScan(Halvyne_Scanner* s);

// Page transfer.
// What a transfer answers for a sheet the device flagged blank when the frontend gets standard statuses:
// the blank-page road decides on it. Never reaches a frontend.
constexpr StatusCode kStatusBlankSheet = 1000;
long GetXferImageEx(DWORD ctrlId, void* device, void* data, DWORD size, long lines, long pixels,
                    STATUSLIST_VER200* statusList);
StatusCode GetDataFromScanner(Halvyne_Scanner* s, Image_Info* info);
int NewHvApiScanGetImageInfo(IMAGEINFORMATION_VER200* info, StatusCode* status);
int NewHvApiScanJpegDecode(Halvyne_Scanner* s, uint32_t compressedSize, const JPEGRAWINFO& raw, long* status);

// Page image processing.
StatusCode RunImageChain(Halvyne_Scanner* s, Image_Info* info);
StatusCode DoImageProcess(Halvyne_Scanner* s, Image_Info* info);
// Crops and deskews the page in `page` in software; the result replaces it.
StatusCode CropDeskewPage(Halvyne_Scanner* s, BUFFER* page, Image_Info* info);
void InitialNiData(Halvyne_Scanner* s, NIDATA* ni, const Image_Info& info);
StatusCode UpdateIpBuffer(Halvyne_Scanner* s, void* image, BUFFER* destination, const NIDATA* ni);
void UpdateImageInfo(Image_Info* info, const NIDATA* ni);
void UpdateSaneParameter(Halvyne_Scanner* s, const Image_Info& info);
// Logs `title` and the description line by line.
void LogImageInfo(const char* title, const Image_Info& info);
// The status of a pixel operation's result; `step` names it in the log.
StatusCode PixelStatus(long result, const char* step);

// Output format and automatic colour.
StatusCode ConvertImageFormat(Halvyne_Scanner* s, Image_Info* info, uint8_t owed);
StatusCode DoAutoColorDetection(Halvyne_Scanner* s, const Image_Info& info, int front, int* isColour);

// Read, cancel and end of job.
// Split pages: the first half becomes the image served (`info`), the second is kept for the next start,
// which serves it with its own size (an odd line or column goes to the second half).
void PrepareSplit(Halvyne_Scanner* s, Image_Info* info);
void ServeSecondHalf(Halvyne_Scanner* s);
StatusCode ReadImage(Halvyne_Scanner* s, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length);
long EndScanAndFreeBuff(Halvyne_Scanner* s);
// Carries out a cancel the frontend asked for since the last call: the job ends in the driver.
void SettleCancel(Halvyne_Scanner* s);
int DoEndJob(Halvyne_Scanner* s);

// Image-library calls: the library's result, or -4005 when the operation is not bound.
long LM_FreeMemory(void* block);
long LM_GrayQuality(void* in, void** out, NIDATA* ni, int mode, long* status);
long LM_BlankPageDetection(void* in, NIDATA* ni, int threshold, long* status);
long LM_PunchHoleRemoval(void* in, void** out, NIDATA* ni, long* status);
long LM_AutoOrientation(void* in, void** out, NIDATA* ni, int aoMode, long* status);
long LM_DeskewCrop(void* in, void** out, NIDATA* ni, int rotate, int aoMode, const NIADJCROP& adjust,
                   long* status);
long LM_DoDespeckle(void* in, void** out, NIDATA* ni, int ratio, int dots, long* status);
long LM_AdvColorDrop(void* in, void** out, NIDATA* ni, int targetBits, int dropMode, long* status);
long LM_AdvColorDrop2(void* in, void** out, NIDATA* ni, int targetBits, int dropMode, long* status);
long LM_lThreshold(void* in, void** out, NIDATA* ni, int sensitivity, long* status);
long LM_BackgroundProcess(void* in, void** out, NIDATA* ni, int type, int sensitivity, int mode, int fill,
                          long* status);
long LM_SwitchBackground(void* in, void** out, NIDATA* ni, int colour, long* status);
long LM_AutoColorDetection(void* in, NIDATA* ni, int sensitivity, int modeFlag, long* status);
long LM_EdgeCleanup(void* in, void** out, NIDATA* ni, long* status);
long LM_JpegDecoder(void* data, uint32_t size, void** out, const JPEGRAWINFO& raw, long* status);
