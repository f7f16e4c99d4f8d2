// The job record of a device: what the job start derives and lays out for the job's threads, and the
// state those threads share.
#pragma once

#include <cstdint>

#include "HVInterface.h"
#include "os/hvos.h"
#include "records/Handshakes.h"
#include "records/IoThreadState.h"
#include "records/PageReadRecords.h"
#include "records/PipelineRecords.h"

class CImageProcess;

constexpr size_t kSendImageInfoSize = 36;
constexpr size_t kJobWindowSize = 96;
constexpr size_t kPageBookkeepingSize = 112;
constexpr size_t kJobTableSize = 200;

// The job fields the entries keep in the device's record beside its job record: the cancel flag and
// the lock that guards it, the page bookkeeping, the engine's job table, the page callback and its
// block size, and the hand-shakes between the job's threads and the caller.
struct ScanJobControl {
    uint32_t dwAPEndingPage;
    bool blCancelFlag;
    HvCriticalSection csPipeline;
    uint8_t byPageBookkeeping[kPageBookkeepingSize];
    uint32_t dwPageBookkeepingWord;
    uint8_t byJobTable[kJobTableSize];  // the engine's per-job table; 0xFF at every job start
    DeliveryStop DeliveryStopRequest;
    PageModeHandshake PageModeWait;
    ImageBackFunc pImageBackFunc;
    uint32_t dwCallbackCtrlID;
    DWORD* pCallbackHandle;
    bool blBlockSizeFixed;
    uint32_t dwDeliveryBlockSize;
};

// What the job start derives for the job: written by the job start only, read by the job's threads
// afterwards.
struct ScanJobSettings {
    uint32_t blContinuousScan;
    uint32_t blUnlimitScanLength;
    uint32_t blTransferDuplexTwoSide;
    uint32_t blDuplex;
    uint32_t blIRUV;
    uint32_t blEOFDuplexMode;
    uint32_t blAlternateDuplexMode;
    uint32_t blScanRearByDuplex;
    uint32_t blT5EOPStyleEnabled;
    uint32_t blDeMuxDuplex;
    uint32_t blContinueScanInMultiFeed;
    uint32_t blContinueScanInSkewError;
    uint32_t blScanJpegModes;
    uint32_t blJpegRecompress;
    uint32_t blJpegDecode;
    uint32_t blJpegDecodeOnly;
    uint32_t dwDeDuplexInterlaceSize;
    uint32_t DuplexModeThisJob;
    SCANPARAMETER_UNION DeviceScanParameter;
    uint8_t byJobWindow[kJobWindowSize];  // the window the job start sent
    uint32_t dwBytesPerLine;              // of the device parameters
};

// The job record: the settings, the job's progress marks, what the job start made for the job, and
// the state each side keeps.
struct ScanJobRecord : ScanJobSettings {
    uint32_t blEOFReceived;  // under the item's critical section
    uint32_t dwScanningPage;
    uint32_t dwEOFPageCount;
    uint32_t blThreadScanning;
    uint32_t blAPJobWorking;
    uint8_t bLastADFStatus;
    uint8_t bDuplexNextADFStatus;
    CImageProcess* pImageProcessObj;
    CImageProcess* pImageProcessRearObj;
    CImageProcess* pImageProcessIRUVObj;
    // The host-to-device image that the send-image entries leave for the job start.
    uint8_t bySendImageInfo[kSendImageInfoSize];
    uint8_t* pSendImageData;  // new[]; the job start sends and frees it
    uint32_t dwSendImageLength;
    uint32_t blSendImage;  // the send-and-read flag
    bool blNoCallback;     // a send-and-read job started without a page callback

    // The pipeline the job start laid out (StartPipelineThreads) and EndJob releases.
    PipelinePlanSizes Plan;
    PipelinePipes Pipes;
    PipelineBuffers Buffers;
    HvThread hIOThread;
    HvThread hDeDuplexThread;
    HvThread hDeIRUVThread;
    HvThread hJpegDecodeThread;
    HvThread hJpegEncodeThread;
    HvThread hImageProcessThread;
    HvThread hAPReadThread;  // one per page
    // Device-side state shared with the caller side (set by the reading thread).
    bool blStartedByStartRead;  // HVStartRead rather than HVStartScan
    int32_t dwIoThreadMessageLong;
    IoThreadState Io;
    // Caller-side state set by the page start entry.
    bool blVariableLength;
    // Caller-side read and delivery state (page start, buffer reader, page delivery, page end).
    PageReadState Read;
};
