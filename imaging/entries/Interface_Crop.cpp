// The crop entry points.
#include <cstring>
#include <ctime>
#include <string>

#include "carriersheet/CDCSMergeTwoSides.h"
#include "core/Memory.h"
#include "core/NovaqManager.h"
#include "core/StatusAnswer.h"
#include "core/debug.h"
#include "crop/CDCCropDeskewCont.h"
#include "entries/CDCCropDeskewInfo.h"
#include "entries/CarrierSwitches.h"
#include "entries/InterfaceFrame.h"
#include "entries/Interface_INT.h"
#include "entries/Interface_INTCrop.h"
#include "entries/Interface_MultiCrop.h"
#include "include/Lumetra.h"

namespace {

// Both statuses arrive together with result 0: they tell which side of the card was recognised and
// don't mean failure.
constexpr long kSideFront = -1038;
constexpr long kSideRear = -1039;

// A crop of TaiwanIDCard: the block's output mode and size go back to the caller's block.
long CropSide(void* src, void** des, NIDATA& work, NIDATA& caller, long* status) {
    // The size is copied back whatever the result, so the caller's block describes the latest crop
    // tried. TaiwanIDCard tests that size at its end.
    const long r = DeskewCrop(src, des, &work, nullptr, status);
    caller.OutImage.OutMode = work.OutImage.OutMode;
    caller.OutImage.ImageWidth = work.OutImage.ImageWidth;
    caller.OutImage.ImageHeight = work.OutImage.ImageHeight;
    return r;
}

}  // namespace

extern "C" {

LUMETRA_API long GetMultipleImage(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo,
                                  long* plStatus) {
    return INT_GetMultipleImage(pSrc, pDes, pNi, pDocInfo, plStatus);
}

LUMETRA_API long DeskewCrop(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo,
                            long* plStatus) {
    return INT_DeskewCrop(pSrc, pDes, pNi, pDocInfo, plStatus);
}

LUMETRA_API long DeskewCropCont(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo,
                                long* plStatus, long* plSrcRequestLines) {
    return INT_DeskewCropCont(pSrc, pDes, pNi, pDocInfo, plStatus, plSrcRequestLines);
}

LUMETRA_API long GetDeskewCropContImage(void* pSrc, void** pDes, NIDATA* pNi, void* pSrcRequest,
                                        long* plStatus, long lSrcRequestLines) {
    return INT_GetDeskewCropContImage(pSrc, pDes, pNi, pSrcRequest, plStatus, lSrcRequestLines);
}

LUMETRA_API long EdgeCleanup(void* pSrc, void** pDes, NIDATA* pNi, void* pUnused, long* plStatus) {
    return INT_EdgeCleanup(pSrc, pDes, pNi, pUnused, plStatus);
}

// ScanType picks the road: any value but 0 runs the continuous crop as two calls in page mode, and
// 0 goes to MCDSwitchBackgroundRoad after checks of depth and background colour.
LUMETRA_API long SwitchBackground(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo,
                                  long* plStatus) {
    MDBG(0x80000001, "", "", "[%s:%d] %s In\n", LM_HERE);
    // Both pointers must be tested before DumpInput, which reads the source as the block describes
    // it.
    if (pSrc == nullptr) return lumetra::Answer(plStatus, -4007, SS_ILLEGALINPUTBUFFER);
    if (pNi == nullptr) return lumetra::Answer(plStatus, ERR_BADVALUE, SS_BADARGUMENT);
    DumpInput(pSrc, *pNi, "SwitchBackground_in.tif");
    // The top bit is masked off first, so 0x82 counts as mode 2; modes 0 and 1 are refused.
    if ((pNi->InImage.ScanMode & 0x7F) <= 1) return lumetra::Answer(plStatus, ERR_BADVALUE, SS_BADMODE);
    if (pNi->InImage.ScanType != 0) {
        long status = 0, request = 0;
        cdcSetPageMode(1);
        cdcSetSwitchBgMode(1);
        long r = INT_DeskewCropCont(pSrc, pDes, pNi, pDocInfo, &status, &request);
        // The first call analyses and the second delivers the image. After a negative result the
        // second is skipped, and the caller gets the status of the first.
        if (r >= 0) {
            // Both switches are set again, so the second call doesn't depend on how the first left
            // them.
            cdcSetPageMode(1);
            cdcSetSwitchBgMode(1);
            r = INT_GetDeskewCropContImage(pSrc, pDes, pNi, nullptr, &status, 0);
        }
        if (plStatus != nullptr) *plStatus = status;
        MDBG(0x80000001, "", "", "[%s:%d] %s Out: Msg=%d, Status=%d\n", LM_HERE, static_cast<int>(r),
             static_cast<int>(status));
        return r;
    }
    if (pNi->InImage.BitsPerPixel != 24 && pNi->InImage.BitsPerPixel != 8)
        return lumetra::Answer(plStatus, ERR_BADVALUE, SS_BITSUNSUPPORTED);
    // This limit holds for ScanType 0 alone: 127 passes and 128 is refused.
    if (pNi->InImage.BackgroundColor >= 128) {
        MDBG(0x80000001, "", "", "[%s:%d] %s not support\n", LM_HERE);
        return lumetra::Answer(plStatus, -4002, SS_ILLEGALDATA);
    }
    return MCDSwitchBackgroundRoad(pSrc, pDes, *pNi, plStatus);
}

// Crops one or both sides of a card with DeskewCrop, on a private copy of the block. With two
// sides, the side recognised in the first crop decides which source is treated as page 1.
LUMETRA_API long TaiwanIDCard(void* pSrc1, void* pSrc2, void** pDes1, void** pDes2, NIDATA* pNi, void*,
                              long* plStatus) {
    MDBG(0x80000001, "", "", "[%s:%d] %s In\n", LM_HERE);
    MDBG(0x80000001, "", "", "[%s:%d] %s In: pSrc1=%p, pSrc2=%p, pDes1=%p, pDes2=%p, pNi=%p\n", LM_HERE,
         pSrc1, pSrc2, static_cast<void*>(pDes1), static_cast<void*>(pDes2), static_cast<void*>(pNi));
    long status = 0, result = 0;
    // Captures status and result by reference, so every exit sets those two and then returns
    // through here.
    auto finish = [&]() {
        if (plStatus != nullptr) *plStatus = status;
        MDBG(0x80000001, "", "", "[%s:%d] %s Out: Msg=%d, Status=%d\n", LM_HERE, static_cast<int>(result),
             static_cast<int>(status));
        return result;
    };
    // At least one source is needed, and a source needs its own destination. pSrc2 with pDes2
    // alone passes; pSrc1 with pDes2 alone is refused.
    if ((pSrc1 == nullptr && pSrc2 == nullptr) ||
        ((pSrc1 != nullptr || pDes2 == nullptr) && pDes1 == nullptr) ||
        (pSrc2 != nullptr && pDes2 == nullptr)) {
        MDBG(0x80000001, "", "",
             "[%s:%d] %s Error!!Illegal input buffer: pSrc1=%p, pSrc2=%p, pDes1=%p, pDes2=%p\n", LM_HERE,
             pSrc1, pSrc2, static_cast<void*>(pDes1), static_cast<void*>(pDes2));
        status = SS_ILLEGALINPUTBUFFER;
        result = -4007;
        return finish();
    }
    if (pNi == nullptr) {
        status = SS_BADARGUMENT;
        result = ERR_BADVALUE;
        return finish();
    }
    NIDATA& ni = *pNi;
    // Clears the size a former call may have left, so the test at the end sees what this call
    // produced.
    ni.OutImage.ImageWidth = ni.OutImage.ImageHeight = 0;
    const bool both = pSrc1 != nullptr && pSrc2 != nullptr && pDes1 != nullptr && pDes2 != nullptr;
    if (ni.InImage.ScanType == 0) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!!Don't support simplex or flatbed scanning!!\n", LM_HERE);
        status = SS_NOTSUPPORT;
        result = -4002;
        return finish();
    }
    // These scan types deliver one side, so a full set of two sources and two destinations
    // contradicts them.
    if ((ni.InImage.ScanType == 1 || ni.InImage.ScanType == 3) && both) {
        MDBG(0x80000001, "", "",
             "[%s:%d] %s Error!!Illegal input buffer for SIMPLEX/SIMPLEXREAR: pSrc1=%p, pSrc2=%p, pDes1=%p, "
             "pDes2=%p\n",
             LM_HERE, pSrc1, pSrc2, static_cast<void*>(pDes1), static_cast<void*>(pDes2));
        status = SS_BADARGUMENT;
        result = ERR_BADVALUE;
        return finish();
    }
    if ((ni.InImage.ScanMode & 0x80) || (ni.OutImage.Merge2Side & 1) || (ni.OutImage.AutoCrop & 0x80)) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Unsupported mode! \n", LM_HERE);
        status = SS_ILLEGALDATA;
        result = -4002;
        return finish();
    }
    const bool bothSides = ni.InImage.ScanType == 2 && both;
    // Ownership is recorded before any crop: a destination that is null now will be filled by a
    // block allocated during this call. Later cleanup frees those blocks alone, never a buffer the
    // caller brought.
    const bool ours1 = pSrc1 != nullptr && pDes1 != nullptr && *pDes1 == nullptr;
    const bool ours2 = pSrc2 != nullptr && pDes2 != nullptr && *pDes2 == nullptr;
    // Crops run on this copy, so the changed switches and page number don't reach the caller's
    // block. CropSide hands back just the output mode and size. The copy also carries its output
    // fields from one crop to the next.
    NIDATA work = ni;
    work.OutImage.AutoCrop = static_cast<uint8_t>(work.OutImage.AutoCrop & ~0x40);
    work.OutImage.Merge2Side = 0;
    work.InImage.CurPages = 1;
    // Sets the pointer to null after freeing, so that the caller isn't left with a dead block and
    // a repeated crop of that side allocates a new one.
    auto release = [&](bool ours, void** des) {
        if (ours && des != nullptr && *des != nullptr) {
            FreeMemory(*des);
            *des = nullptr;
        }
    };
    // With a single source this is the sole crop, and it runs as page 1 whichever side was given.
    if (pSrc1 != nullptr && pDes1 != nullptr)
        result = CropSide(pSrc1, pDes1, work, ni, &status);
    else
        result = CropSide(pSrc2, pDes2, work, ni, &status);
    if (result == 0) {
        if (status == kSideFront)
            MDBG(0x80000003, "", "", "[%s:%d] %s Detected the front side: SS_TAIWANIDCARDFRONT\n", LM_HERE);
        if (status == kSideRear)
            MDBG(0x80000003, "", "", "[%s:%d] %s Detected the rear side: SS_TAIWANIDCARDREAR\n", LM_HERE);
        if (bothSides) {
            // Unless the first source was recognised as the front, its crop is kept and the second
            // source follows as page 2.
            if (status != kSideFront) {
                work.InImage.CurPages = 2;
                result = CropSide(pSrc2, pDes2, work, ni, &status);
            } else {
                // The front came first, so the order is turned round to let the rear lead. For
                // status -1038 the first crop is dropped, pSrc2 is cropped as page 1, and then
                // pSrc1 again as page 2. A buffer the caller brought isn't freed but written
                // again.
                release(ours1, pDes1);
                MDBG(0x80000001, "", "", "[%s:%d] %s Single cropping according to the rear side.\n", LM_HERE);
                work.InImage.CurPages = 1;
                result = CropSide(pSrc2, pDes2, work, ni, &status);
                if (result == 0) {
                    work.InImage.CurPages = 2;
                    result = CropSide(pSrc1, pDes1, work, ni, &status);
                }
            }
            // With both sides done, the side of the last crop tells the caller nothing, so it
            // becomes 0. A single-side call keeps -1038 or -1039 as its answer.
            if (result == 0 && (status == kSideFront || status == kSideRear)) status = 0;
        }
    }
    // An empty size counts like a failure here. Both blocks go, so after a failed second side the
    // caller doesn't keep the first one either.
    if (result != 0 || ni.OutImage.ImageWidth == 0 || ni.OutImage.ImageHeight == 0) {
        release(ours1, pDes1);
        release(ours2, pDes2);
    }
    return finish();
}

}  // extern "C"

namespace {

// A call's start time as the log's "Start time" line writes it, with ":" and blanks as "_".
std::string StartStamp(time_t t) {
    // asctime_r ends its text with a newline, which is removed, and "09:05:03" becomes "09_05_03",
    // fit for a file name. If the local time can't be had, the stamp is empty.
    tm local{};
    char text[64] = "";
    if (localtime_r(&t, &local) != nullptr) asctime_r(&local, text);
    std::string out(text);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    for (char& c : out)
        if (c == ':' || c == ' ') c = '_';
    return out;
}

// The detect-only call's records, block and source for the debug service.
void UploadDetection(const DetectAngleResult* records, long count, const NIDATA& ni, const void* src,
                     time_t start) {
    // Nothing is built or sent unless the upload bit of the debug level is set.
    if ((nDebugLevel & kDebugUpload) == 0) return;
    // One stamp for the three uploads lets the records, block and image of a call be matched by
    // name.
    const std::string stamp = StartStamp(start);
    const char* type = "LumetraDeskewCropOnlyDetectAngle";
    Novaq_UploadData(records, count * static_cast<long>(sizeof(DetectAngleResult)), type,
                     (stamp + "_LMDCODALOG.txt").c_str());
    Novaq_UploadData(&ni, static_cast<long>(sizeof ni), type, (stamp + "_LMDCODANI.txt").c_str());
    // One byte a pixel in mode 2, otherwise three: 1000 x 800 pixels give 800000 or 2400000 bytes.
    const long pixels = static_cast<long>(ni.InImage.Pixel) * static_cast<long>(ni.InImage.Line);
    Novaq_UploadData(src, (ni.InImage.ScanMode & 0x7F) == 2 ? pixels : 3 * pixels, type,
                     (stamp + "_LMDCODAIMG").c_str());
}

}  // namespace

extern "C" {

// Writes angle and window records into the caller's array and makes no image. ScanType 0 can yield
// several documents through MCDDetectRoad; other scan types yield one record through
// cdcCropDeskewInfo.
LUMETRA_API long DeskewCropOnlyDetectAngle(void* pSrc, void** pDes, NIDATA* pNi, long* plMaxPagesBufferIn,
                                           long* plStatus) {
    if (plMaxPagesBufferIn == nullptr || *plMaxPagesBufferIn <= 0)
        return lumetra::Answer(plStatus, -4007, SS_ILLEGALINPUTBUFFER);
    MDBG(0x80000001, "", "", "[%s:%d] %s DeskewCropOnlyDetectAngle In\n", LM_HERE);
    const time_t start = time(nullptr);
    // *pDes must already point to the record array, because this call never allocates it for the
    // caller.
    if (pSrc == nullptr || pDes == nullptr || *pDes == nullptr)
        return lumetra::Answer(plStatus, -4007, SS_ILLEGALINPUTBUFFER);
    if (pNi == nullptr) return lumetra::Answer(plStatus, ERR_BADVALUE, SS_BADARGUMENT);
    const NIINIMAGE& in = pNi->InImage;
    const uint8_t mode = in.ScanMode & 0x7F;
    if (mode <= 1) return lumetra::Answer(plStatus, ERR_BADVALUE, SS_BADMODE);
    if (in.ScanType == 0) {
        if (in.BitsPerPixel != 24 && in.BitsPerPixel != 8)
            return lumetra::Answer(plStatus, ERR_BADVALUE, SS_BITSUNSUPPORTED);
        if (in.BackgroundColor >= 128) return lumetra::Answer(plStatus, -4002, SS_ILLEGALDATA);
        DetectAngleResult* caller = static_cast<DetectAngleResult*>(*pDes);
        int idCard = 0;
        // The first record doubles as input: DocIndex 1 asks for ID card handling. It's cleared at
        // once, so it changes even if the detection fails later.
        if (caller->DocIndex == 1) {
            caller->DocIndex = 0;
            idCard = 1;
            MDBG(0x80000001, "", "", "[Interface]\tline:%d: It is IDCard! \n", __LINE__);
        }
        // Detection fills a scratch array of this many records, which keeps a failed run from
        // leaving partial results in the caller's array.
        const long room = *plMaxPagesBufferIn;
        // Room for every record the page can hold: one a document, at most the caller's count.
        DetectAngleResult* records = static_cast<DetectAngleResult*>(
            AllocateMemory(nullptr, uint64_t(room) * sizeof(DetectAngleResult), kAllocZeroFill));
        if (records == nullptr) return lumetra::Answer(plStatus, -4001, -1012);
        long count = 0;
        const long r = MCDDetectRoad(pSrc, *pNi, records, room, idCard, &count, plStatus);
        // Copies just the records found. This relies on MCDDetectRoad keeping count within room,
        // the size of both arrays.
        if (r == 0) {
            UploadDetection(records, count, *pNi, pSrc, start);
            std::memcpy(caller, records, uint64_t(count) * sizeof(DetectAngleResult));
        }
        FreeMemory(records);
        return r;
    }
    // Paired with cdcEndRun at the end. Failures from here on set result and fall through; a
    // return in between would leave the run open.
    cdcRun();
    long result = 0;
    int64_t status = 0;
    // Stays -1 for a mode not listed below, which is then refused without calling the engine.
    // Order 0, from mode 2, passes cdcCropDeskewInfo with one channel alone, so mode 2 with 24
    // bits a pixel is refused there.
    long seq = -1;
    switch (mode) {
        case 2:
            seq = 0;
            break;
        case 4:
            seq = 1;
            break;
        case 8:
            seq = 2;
            break;
        case 16:
            seq = 5;
            break;
        default:
            break;
    }
    if (seq < 0) {
        status = SS_BITSUNSUPPORTED;
        result = -4002;
    } else {
        const int64_t bg = in.BackgroundColor;
        // Darker background values get a larger threshold: 10 gives 24, 40 gives 20, and 64 or
        // more gives 0.
        const int64_t threshold = bg < 32 ? 24 : bg < 64 ? 20 : 0;
        float angle = 0;
        int64_t width = 0, height = 0, x = 0, y = 0, bad = 0, type = 0;
        CDCCropInfoArgs info{};
        info.lCarrierSheet = CarrierSwitchesOf(pNi->OutImage.AutoCrop).carrier;
        info.lEnableBGColor = 1;
        info.lBGColor = bg;
        info.lBGThreshold = threshold;
        info.lDoDetectCutCorners = 0;
        info.pSrcImage = RegionStart(pSrc, in);
        info.lDepth = 8;
        // Rounds bits up to whole bytes: 8 gives 1 channel and 24 gives 3.
        info.nChannels = (in.BitsPerPixel + 7) / 8;
        info.lChannelSeq = seq;
        info.lSrcWidth = in.Pixel;
        info.lSrcHeight = in.Line;
        info.lSrcBytesPerLine = static_cast<int64_t>(RegionStride(in));
        info.lSrcResolutionX = in.XRes;
        info.lSrcResolutionY = in.YRes;
        info.plBadPixelsCount = &bad;
        info.plDetectedDocType = &type;
        info.pfSkewedAngle = &angle;
        info.plOriginX = &x;
        info.plOriginY = &y;
        info.plDstWidth = &width;
        info.plDstHeight = &height;
        info.plHaveCorners = nullptr;
        info.plStatus = &status;
        result = cdcCropDeskewInfo(info);
        if (result == 0) {
            // The angle is stored in 1/128 degree with its sign turned: 1.5 degrees becomes -192.
            // The cast drops the fraction before the sign changes, so 0.01 degrees (1.28 units)
            // becomes -1.
            DetectAngleResult* r = static_cast<DetectAngleResult*>(*pDes);
            *r = DetectAngleResult{0, width, height, x, y, -static_cast<int64_t>(angle * 128.0f)};
            UploadDetection(r, 1, *pNi, pSrc, start);
            MDBG(0x80000001, "", "", "[%s:%d] %s Out: SkewedAngle=%f\n", LM_HERE, static_cast<double>(angle));
            MDBG(0x80000001, "", "", "[%s:%d] %s Out: lOriginX=%d, lOriginY=%d\n", LM_HERE,
                 static_cast<int>(x), static_cast<int>(y));
            MDBG(0x80000001, "", "", "[%s:%d] %s Out: lDstWidth=%d, lDstHeight=%d\n", LM_HERE,
                 static_cast<int>(width), static_cast<int>(height));
            // Success on this road is reported as result 0 with status 1, replacing the status
            // that cdcCropDeskewInfo set.
            status = 1;
        }
    }
    // Clears both engines after a failure, a refused mode included, so the next page doesn't start
    // from a half-finished state. This happens before the run is closed.
    if (result < 0) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Reset.\n", LM_HERE);
        cdcResetCDC();
        m2sResetM2S();
    }
    cdcEndRun();
    if (plStatus != nullptr) *plStatus = static_cast<long>(status);
    return result;
}

}  // extern "C"
