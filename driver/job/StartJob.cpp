/*
 * Brings a scan job from stored parameters to running threads. StartJob builds a JobStart, whose
 * Run calls Prepare; that reserves the device, checks paper and lamp, sends the window and
 * image-processing data, reads the duplex layout, builds the processing chains and starts the
 * pipeline's threads. The steps share the job record, the caller's parameters in ap_ and the
 * device's in dev_, and later steps read flags set by earlier ones, so their order matters. A
 * failed step throws a Failure, which Run catches and Exit turns into a status and a return of 0.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "device/BuildRules.h"
#include "device/CImprinter.h"
#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "device/NvmRecord.h"
#include "job/ScanJob.h"
#include "job/ScanParameterLog.h"
#include "log/dbg.h"
#include "os/hvobj.h"
#include "os/hvos.h"
#include "transport/IoObject.h"

namespace {

// Borrowed from the caller of SetScanJobPipeline and read during each job start, so the structure
// has to stay alive as long as jobs can start.
const ScanJobPipeline* g_pipeline = nullptr;

constexpr uint16_t kDataTypeHWImageProcess = 0x98;
constexpr uint16_t kDataTypeLamp = 0xA0;
constexpr uint16_t kDataTypeDuplexInformation = 0xB2;
constexpr uint32_t kNVMBufferSize = 512;

uint32_t Top(uint32_t mode) {
    return mode >> 24;
}
bool DeviceJpeg(uint32_t mode) {
    return Top(mode) >= 3 && Top(mode) <= 6;
}
bool Adf(uint16_t method) {
    return method == 1 || method == 4 || method == 5;
}

// How a failed step reaches the single exit of the job start.
struct Failure {
    // DeviceStatus and IoError both take the status from the IO object and differ only in the log
    // line; Code carries its own value in the code member.
    enum Kind { DeviceStatus, IoError, Code };
    Kind kind;
    int32_t code;
};

void DeviceStatus() {
    throw Failure{Failure::DeviceStatus, 0};
}
void IoError() {
    throw Failure{Failure::IoError, 0};
}
void Fail(int32_t code) {
    throw Failure{Failure::Code, code};
}

class JobStart {
  public:
    explicit JobStart(CScannerManagerScannerItem* item)
        : item_(item), job_(item->Job), io_(item->pIoObject), scanner_(item->pScanner) {}

    int Run() {
        DbgPrintf(1, "=>StartJob()");
        int ret = 1;
        // A job that is already running counts as success, and nothing is sent to the device
        // again.
        if (job_.blThreadScanning) {
            job_.blAPJobWorking = job_.blThreadScanning;
        } else {
            try {
                Prepare();
                // The flags go up only after Prepare has returned without a throw; Exit clears
                // them on failure.
                job_.blThreadScanning = job_.blAPJobWorking = 1;
            } catch (const Failure& f) {
                ret = Exit(f);
            } catch (const std::bad_alloc&) {
                DbgPrintf(1, "memory allocation failed : %s", "job start");
                ret = Exit(Failure{Failure::Code, -ZEPH_ALLOCATE_MEMORY_FAILED});
            }
        }
        DbgPrintf(1, "<=StartJob() ret=%d", ret);
        return ret;
    }

  private:
    int Exit(const Failure& f) {
        if (f.kind == Failure::Code) {
            item_->lStatusLong = f.code;
        } else {
            item_->lStatusLong = io_->m_lLongStatus;
        }
        if (f.kind == Failure::IoError) {
            DbgPrintf(1, "IO error!");
        } else {
            DbgPrintf(1, "Get error code=%d", item_->lStatusLong);
        }
        job_.blThreadScanning = job_.blAPJobWorking = 0;
        return 0;
    }

    void Prepare() {
        if (!io_->PrepareReadImage() || !io_->IoLockStart()) DeviceStatus();
        if (!io_->ReserveUnit(2)) IoError();
        SendPendingImage();
        ReadNonVolatileRecord();
        scanner_->GetAPScanParameter(&ap_);
        CheckMedia();
        // DoLightCheck has already stored its status, and throwing that same value carries it
        // unchanged through Exit.
        if (!DoLightCheck(item_)) throw Failure{Failure::Code, item_->lStatusLong};
        scanner_->TransformScanParameter(item_);
        // Read after the transform, so dev_ can differ from ap_, which keeps the caller's request;
        // later steps compare the two.
        scanner_->GetNewScanParameter(&dev_);
        LogScanParameterMembers("IO.ScanParameter.", dev_.Ver200, false);
        GetQuantTables();
        // Has to run after dev_ is loaded and before the steps below: it zeroes blJpegDecode,
        // which BuildChains sets, and derives blContinuousScan, blScanJpegModes and blIRUV, which
        // they read.
        ResetJobState();
        // Bits 4 and 5 hold the multi-feed action. Style 2 set here makes LayOutDuplex change a
        // duplex mode of 4 or 5 to 6.
        if ((dev_.Ver200.ExtParam0 & 0x30) == 0x10) {
            DbgPrintf(1,
                      " Multiple feed detection, stop scan and eject current scan page => set multi-feed "
                      "both side");
            scanner_->SetDuplexMultiFeedStyle(2);
        }
        // Set before LayOutDuplex, because duplex modes 2 and 3 overrule it.
        job_.blT5EOPStyleEnabled = scanner_->IsT5EOPStyle();
        SendWindow();
        SendHWImageProcess();
        if (item_->pImprinter != nullptr &&
            !item_->pImprinter->StartForJob(dev_.Ver200.ScanMethod, ap_.Ver200.ExtParam0))
            IoError();
        LayOutDuplex();
        BuildChains();
        // Depends on BuildChains having run: with a front or rear chain in place blJpegDecode is
        // set and recompression stays off, otherwise bit 1 of CtrlMode decides.
        if (scanner_->GetFeature(kFeatureJpegRecompress) && job_.blScanJpegModes)
            job_.blJpegRecompress = job_.blJpegDecode ? 0 : (dev_.Ver200.CtrlMode & 0x2) != 0;
        if (g_pipeline == nullptr || g_pipeline->StartThreads == nullptr) Fail(-ZEPH_SYSTEM_ERROR);
        if (!g_pipeline->StartThreads(item_)) throw Failure{Failure::Code, item_->lStatusLong};
    }

    void SendPendingImage() {
        if (!job_.blSendImage || job_.dwSendImageLength == 0 || job_.pSendImageData == nullptr) return;
        // Byte 3 gives the length of the information block; the cap keeps the send inside the
        // array if that byte is larger.
        const uint32_t infoLength = std::min<uint32_t>(job_.bySendImageInfo[3], kSendImageInfoSize);
        if (!io_->Send(job_.bySendImageInfo, infoLength, kDataTypeRawData)) IoError();
        const bool sent = io_->Send(job_.pSendImageData, job_.dwSendImageLength, kDataTypeImage);
        // The image is freed before the result is looked at, so a failed send does not leave it
        // behind for the next job. The buffer must come from new[].
        delete[] job_.pSendImageData;
        job_.pSendImageData = nullptr;
        job_.dwSendImageLength = 0;
        if (!sent) IoError();
    }

    void ReadNonVolatileRecord() {
        if (!scanner_->GetFeature(kFeatureRereadNvmAtJobStart)) return;
        HV_InquiryData_UNION inquiry;
        scanner_->GetInquiryData(&inquiry);
        if ((inquiry.byRaw[89] & 0x10) == 0) return;
        uint8_t record[kNVMBufferSize] = {};
        uint8_t version = 0;
        uint16_t size = 0;
        if (!InternalReadNVMData_Full(item_, record, sizeof record, &version, &size))
            throw Failure{Failure::Code, item_->lStatusLong};
        scanner_->SetNVMData(record, version, size);
    }

    void CheckMedia() {
        const SCANPARAMETER_VER200& a = ap_.Ver200;
        // A pending image or a method without the feeder needs no paper check, so the status
        // becomes 1, the same bit that is tested below for paper. blSendImage is still set at this
        // point, as SendPendingImage clears only the data pointer and the length.
        if (job_.blSendImage || !Adf(a.ScanMethod)) {
            job_.bLastADFStatus = 1;
            return;
        }
        uint8_t media[5] = {};
        if (!io_->MediaCheck(media, sizeof media, 0)) DeviceStatus();
        job_.bLastADFStatus = media[4];
        if ((media[4] & 0x01) == 0) {
            DbgPrintf(1, "No paper in ADF");
            Fail(-ZEPH_NO_PAPER_IN_ADF);
        }
    }

    void GetQuantTables() {
        const SCANPARAMETER_VER200& d = dev_.Ver200;
        if (!DeviceJpeg(d.ScanMode)) return;
        const uint16_t r = d.XRes;
        // At 300 dpi the band is 1, so mode 0x5000004 takes class 5, and mode 0x4000004 takes
        // class 3 with sampling 1; at 301 dpi the band is 2.
        const int band = r <= 100 ? 0 : r <= 300 ? 1 : r <= 500 ? 2 : 3;
        static const int kColourClass[4] = {4, 5, 7, 10};
        static const int kClass[4] = {2, 3, 5, 8};
        int sizeClass = kClass[band], channels = 3, sampling = 0;
        if (d.ScanMode == 0x5000004) {
            sizeClass = kColourClass[band];
        } else if (d.ScanMode == 0x6000002) {
            channels = 1;
        } else if (d.ScanMode == 0x3000004) {
            sampling = 3;
        } else {
            sampling = 1;
        }
        uint8_t* luma = item_->byJpegTables;
        uint8_t* chroma = item_->byJpegTables + 64;
        // The two tables lie back to back, so byJpegTables must hold 128 bytes. A pipeline without
        // this hook counts as result 0 and fails the job below.
        const int result = g_pipeline != nullptr && g_pipeline->GetQuantTables != nullptr
                               ? g_pipeline->GetQuantTables(sizeClass, channels, sampling, d.PixelNum,
                                                            d.LineNum, luma, chroma)
                               : 0;
        if (result != 1) {
            DbgPrintf(1, "HVJFIF Get Quantization Table return = %i", result);
            Fail(-ZEPH_PARAMETER_CHECK_ERROR);
        }
    }

    void ResetJobState() {
        const SCANPARAMETER_VER200& d = dev_.Ver200;
        job_.bDuplexNextADFStatus = 0;
        job_.dwScanningPage = job_.dwEOFPageCount = 0;
        item_->dwAPEndingPage = 0;
        item_->lStatusLong = item_->lMessageStatusLong = 0;
        ClearEOFCarry(job_.Read);
        job_.blEOFReceived = job_.blJpegRecompress = job_.blJpegDecode = 0;
        // Continuous scanning needs bit 2 set and bit 0, page mode, clear: CtrlMode 4 gives 1 and
        // CtrlMode 5 gives 0.
        job_.blContinuousScan = (d.CtrlMode & 0x4) != 0 && (d.CtrlMode & 0x1) == 0;
        job_.blContinueScanInMultiFeed = (d.ExtParam0 & 0x30) == 0;
        job_.blContinueScanInSkewError = (d.ExtParam0 & 0x1C0) == 0x40;
        job_.blUnlimitScanLength = d.LineNum == 0xFFFFFFFF;
        job_.blScanJpegModes = DeviceJpeg(d.ScanMode);
        // Marks a job where the caller did not ask for JPEG but the transformed parameters make
        // the device deliver it.
        job_.blJpegDecodeOnly = scanner_->GetFeature(kFeatureDeviceJpeg) &&
                                !DeviceJpeg(ap_.Ver200.ScanMode) && DeviceJpeg(d.ScanMode);
        job_.blIRUV = Top(d.ScanMode) >= 8 && Top(d.ScanMode) <= 10;
    }

    void SendWindow() {
        HV_WindowDataSet_VER2 window;
        memset(&window, 0, sizeof window);
        scanner_->GetWindowDescriptor(item_, &window);
        if (scanner_->GetFeature(kFeatureIrUvImageType)) {
            // Indexed by the mode's top byte less 8: 8 sets bit 0 of window byte 39, 9 sets bit 1
            // and 10 sets both. The OR below keeps what the descriptor already holds there.
            static const uint32_t kIRUVBits[3] = {0x1000000, 0x2000000, 0x3000000};
            const uint32_t top = Top(dev_.Ver200.ScanMode);
            if (top >= 8 && top <= 10)
                WriteBE32(window.byRaw + 39, ReadBE32(window.byRaw + 39) | kIRUVBits[top - 8]);
        }
        DbgPrintf(1, "Dump Window Descriptor");
        DbgDump(1, window.byRaw, kWindowSize);
        DbgPrintf(1, "IOThread:Set Window");
        if (!io_->SetWindow(window.byRaw, kWindowSize)) IoError();
        static_assert(sizeof job_.byJobWindow == kWindowSize, "the job's window");
        // Stored only after SetWindow succeeded, so the record shows the window and parameters the
        // device accepted.
        memcpy(job_.byJobWindow, window.byRaw, kWindowSize);
        job_.DeviceScanParameter = dev_;
    }

    void SendHWBlock(int index, uint8_t side) {
        HWIMAGEPROCPARAMETER_UNION record;
        scanner_->GetAPHWImageProcParm(&record, index);
        uint8_t block[kHWBlockSize];
        BuildHWBlock(record.Ver200, side, block);
        if (!io_->Send(block, kHWBlockSize, kDataTypeHWImageProcess)) IoError();
    }

    void SendHWImageProcess() {
        if (!scanner_->blHWImageProcessOn) return;
        HWIMAGEPROCPARAMETER_UNION front, rear;
        scanner_->GetAPHWImageProcParm(&front, 0);
        scanner_->GetAPHWImageProcParm(&rear, 1);
        const uint16_t method = dev_.Ver200.ScanMethod;
        // Method 4 sends a rear block only when its settings differ from the front ones; equal
        // settings go out once, for side 0. Method 5 sends the rear block alone, and other methods
        // the front block alone.
        if (method == 4) {
            SendHWBlock(0, 0);
            if (memcmp(&front, &rear, sizeof front) != 0) SendHWBlock(1, 1);
        } else if (method == 5) {
            SendHWBlock(1, 1);
        } else {
            SendHWBlock(0, 0);
        }
    }

    void SetDuplexFlags(uint32_t duplex, uint32_t deMux, uint32_t eof, uint32_t alternate) {
        job_.blDuplex = duplex;
        job_.blDeMuxDuplex = deMux;
        job_.blEOFDuplexMode = eof;
        job_.blAlternateDuplexMode = alternate;
    }

    void LayOutDuplex() {
        const SCANPARAMETER_VER200& d = dev_.Ver200;
        if (d.ScanMethod != 4) {
            job_.DuplexModeThisJob = 0;
            SetDuplexFlags(0, 0, 0, 0);
            job_.blTransferDuplexTwoSide = job_.blScanRearByDuplex = 0;
        } else {
            uint8_t info[7] = {};
            if (!io_->Read(info, sizeof info, kDataTypeDuplexInformation)) IoError();
            scanner_->SetDuplexMode(info[4]);
            scanner_->SetDeMuxDuplex(ReadBE16(info + 5));
            job_.DuplexModeThisJob = scanner_->GetDuplexMode();
            DbgPrintf(1, " - Get duplex transfer mode = %d", job_.DuplexModeThisJob);
            if (job_.blScanJpegModes && job_.blContinuousScan) Fail(-ZEPH_PARAMETER_CHECK_ERROR);
            uint32_t mode = job_.DuplexModeThisJob;
            // Modes 4 and 5 start with all four flags off and refuse continuous scanning. With
            // multi-feed style 2 they become mode 6, so the switch below then sets blDuplex and
            // blEOFDuplexMode.
            if (mode == 4 || mode == 5) {
                SetDuplexFlags(0, 0, 0, 0);
                if (job_.blContinuousScan) Fail(-ZEPH_PARAMETER_CHECK_ERROR);
                if (scanner_->GetDuplexMultiFeedStyle() == 2) {
                    DbgPrintf(1, " duplex multi-feed: set both page(status), reset duplex transfer mode = %d",
                              6);
                    scanner_->SetDuplexMode(6);
                    job_.DuplexModeThisJob = mode = 6;
                }
            }
            switch (mode) {
                // Modes 1 to 3 share one layout and differ only in blT5EOPStyleEnabled: 1 keeps
                // the scanner's answer from Prepare, 2 turns it on and 3 turns it off.
                case 1:
                    SetDuplexFlags(1, 1, 0, 0);
                    break;
                case 2:
                    SetDuplexFlags(1, 1, 0, 0);
                    job_.blT5EOPStyleEnabled = 1;
                    break;
                case 3:
                    SetDuplexFlags(1, 1, 0, 0);
                    job_.blT5EOPStyleEnabled = 0;
                    break;
                // The flags were already cleared above, so blDuplex stays 0 and no rear chain is
                // built.
                case 4:
                case 5:
                    break;
                case 6:
                    SetDuplexFlags(1, 0, 1, 0);
                    break;
                case 7:
                    SetDuplexFlags(1, 0, 0, 1);
                    break;
                default:
                    SetDuplexFlags(1, 0, 0, 0);
                    break;
            }
            job_.blTransferDuplexTwoSide = job_.blContinuousScan && !scanner_->GetFeature(kFeatureNoRearWait);
            // Set when the caller asked for method 5 while the device runs method 4.
            job_.blScanRearByDuplex = ap_.Ver200.ScanMethod == 5;
        }
        // Multiplying first, in 64 bits, avoids overflow and keeps depths below 8 from becoming 0:
        // 1 bit times 1704 pixels is 213 bytes. A part byte at the end is dropped.
        const uint64_t bytesPerLine = static_cast<uint64_t>(d.BitsPerPixel) * d.PixelNum / 8;
        job_.dwBytesPerLine = static_cast<uint32_t>(bytesPerLine);
        if (job_.blDeMuxDuplex) {
            uint8_t kind = 0;
            uint32_t unit = 0;
            scanner_->GetDeMuxDuplexInformation(&kind, &unit);
            uint64_t size = unit;
            // Kind 1 gives the unit in lines, so 16 lines of 213 bytes make 3408; other kinds use
            // the unit as it is. The 64-bit product lets the next test catch a size that the
            // 32-bit field cannot hold.
            if (kind == 1) size *= bytesPerLine;
            if (size > UINT32_MAX) {
                DbgPrintf(1, "memory allocation failed : %s", "duplex unit");
                Fail(-ZEPH_ALLOCATE_MEMORY_FAILED);
            }
            job_.dwDeDuplexInterlaceSize = static_cast<uint32_t>(size);
        }
    }

    void BuildChain(uint32_t count, CImageProcess_InitializeParameter* chain, const char* title,
                    CImageProcess** slot) {
        // An empty chain is not an error, and the slot keeps its value.
        if (count == 0) return;
        DbgPrintf(1, "%s = %i", title, count);
        for (uint32_t i = 0; i < count; ++i) DbgPrintf(1, "  stage %u: id %u", i, chain[i].dwStageId);
        if (g_pipeline == nullptr || g_pipeline->CreateChain == nullptr) Fail(-ZEPH_SYSTEM_ERROR);
        int32_t status = 0;
        *slot = g_pipeline->CreateChain(count, chain, &status);
        if (*slot == nullptr) Fail(status);
    }

    void BuildChains() {
        uint32_t count = 0;
        CImageProcess_InitializeParameter* chain = nullptr;
        scanner_->GetImageProcessVariable(0, &count, &chain);
        BuildChain(count, chain, "Front Page Image Process Count", &job_.pImageProcessObj);
        // A front or rear chain in a JPEG job turns on decoding; the IR and UV chain does not.
        if (count != 0 && job_.blScanJpegModes) job_.blJpegDecode = 1;
        if (job_.blDuplex) {
            scanner_->GetImageProcessVariable(1, &count, &chain);
            BuildChain(count, chain, "Rear Page Image Process Count", &job_.pImageProcessRearObj);
            if (count != 0 && job_.blScanJpegModes) job_.blJpegDecode = 1;
        }
        if (job_.blIRUV) {
            scanner_->GetIRUVImageProcessVariable(&count, &chain);
            BuildChain(count, chain, "IR & UV Image Process Count", &job_.pImageProcessIRUVObj);
        }
    }

    CScannerManagerScannerItem* item_;
    ScanJobRecord& job_;
    IoObject* io_;
    CScanner* scanner_;
    SCANPARAMETER_UNION ap_{};
    SCANPARAMETER_UNION dev_{};
};

}  // namespace

// The 68-byte hardware image-processing block of one side.
void BuildHWBlock(const HWIMAGEPROCPARAMETER_VER200& h, uint8_t side, uint8_t* b) {
    memset(b, 0, kHWBlockSize);
    b[2] = 0x64;
    b[3] = 0x44;
    b[4] = side;
    // These 11 bytes fill positions 6 to 16, right up to the first margin at 17, so a member added
    // here would be overwritten unless the later offsets move too.
    const uint8_t head[] = {h.AutoColor,   h.BlurLevel,       h.SharpenLevel,  h.RemoveBG,
                            h.BlankDetect, h.Hori_MagSwitch,  h.Ver_MagSwitch, h.WatermarkSwitch,
                            h.ImageMode,   h.AutoOrientation, h.CropDeskew};
    memcpy(b + 6, head, sizeof head);
    WriteBE16(b + 17, h.CropDeskewMarginBottom);
    WriteBE16(b + 19, h.CropDeskewMarginRight);
    WriteBE16(b + 21, h.CropDeskewMarginTop);
    WriteBE16(b + 23, h.CropDeskewMarginLeft);
    b[25] = h.Rotate;
    WriteBE32(b + 26, h.ImageWidthResize);
    WriteBE32(b + 30, h.ImageHeightResize);
    const uint8_t tail[] = {h.CropBgPaddingR,    h.CropBgPaddingG, h.CropBgPaddingB,
                            h.EraseVerticalLine, h.Descreen,       h.ColorMatrix};
    // Fills bytes 34 to 39. On builds without hwProcessColorMatrix the last value is left out, and
    // byte 39 stays 0 from the memset.
    memcpy(b + 34, tail, HvBuild().hwProcessColorMatrix ? sizeof tail : sizeof tail - 1);
}

void SetScanJobPipeline(const ScanJobPipeline* pipeline) {
    g_pipeline = pipeline;
}

int StartJob(CScannerManagerScannerItem* item) {
    return JobStart(item).Run();
}

int DoLightCheck(CScannerManagerScannerItem* item) {
    IoObject* io = item->pIoObject;
    uint8_t lamp[5] = {};
    if (!io->Read(lamp, sizeof lamp, kDataTypeLamp)) {
        item->lStatusLong = io->m_lLongStatus;
        return 0;
    }
    if (lamp[4] == 1) return 1;
    if (lamp[4] != 0) {
        DbgPrintf(1, "Scanner Warm up");
        item->lStatusLong = -ZEPH_SCANNER_WARM_UP;
        return 0;
    }
    // Where bit 5 of inquiry byte 88 is set, the lamp is told to switch on, but this call still
    // fails with the lamp-off status. The job has to be started again, and that call reads the
    // lamp state afresh.
    if ((item->pScanner->Inquiry()[88] & 0x20) != 0) {
        uint8_t on[5] = {0, 0, 1, 5, 1};
        if (!io->Send(on, sizeof on, kDataTypeLamp)) {
            item->lStatusLong = io->m_lLongStatus;
            return 0;
        }
    }
    item->lStatusLong = HVSTATUS_LAMP_OFF;
    return 0;
}
