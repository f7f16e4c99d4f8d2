// The threshold, background and gray-quality layer: argument checks, the module parameters derived
// from the block, the module call and the result codes.
#include "entries/Interface_INT.h"

#include <algorithm>
#include <cstring>

#include "blankpage/BPstatistics.h"
#include "colour/BGPBackground.h"
#include "colour/Colour.h"
#include "core/Convert.h"
#include "core/Memory.h"
#include "core/StatusAnswer.h"
#include "core/debug.h"
#include "entries/InterfaceFrame.h"
#include "entries/Interface_MultiCrop.h"
#include "grayquality/GrayQuality.h"
#include "threshold/DynamicThreshold.h"
#include "threshold/MultiStreamList.h"

// The entry functions here check the caller's pointers and scan mode, turn the settings block into
// module arguments, call the module and store the output size back in the block. Thresholding
// calls its engine directly and may then pack the result, while background and gray-quality work
// goes through this table of module entries. The table is a plain global read at each call, so a
// changed entry takes effect on the next one. The last function drains the shared multistream list
// one image at a time and turns to the multi-crop module only when that list is empty.
IntModuleEntries g_IntModuleEntries = {GrayDocument, PhotoGray, DoAdvColorDrop, bgpBackgroundProcess};

namespace {

constexpr uint32_t kLevelIn = 0x80000001;
constexpr uint32_t kLevelType = 0x80000003;

using lumetra::Answer;
using lumetra::Missing;

// The defaults stand for a plain page; DeriveBackground overwrites them field by field, and
// INT_BackgroundProcess passes them on as separate arguments.
struct BackgroundParameters {
    long channelSeq = 0;
    long hasColorCorrection = 0;
    long mode = 0;
    long doRemoveAll = 0;
    long padWithBG = 0;
    long disableHatchRemoval = 0;
    long performanceMode = 0;
    uint8_t threshold = 80;
    int foreground = 0;
    int background = 0;
};

// Works on the low sensitivities (0 and 1) and the higher ones in separate branches, then applies
// the removal corrections to both. Example: BackgroundSmooth 0x10 with sensitivity 3 gives mode 0,
// foreground 16 and background 4 * 3 - 2 + 2 = 12.
BackgroundParameters DeriveBackground(const NIDATA& ni) {
    BackgroundParameters p;
    const uint8_t bs = ni.OutImage.BackgroundSmooth;
    const int s = ni.OutImage.Mask.BackgroundSensitivity;
    switch (ni.InImage.ScanMode & 0x7F) {
        case 4:
            p.channelSeq = 1;
            break;
        case 8:
            p.channelSeq = 2;
            break;
        case 16:
            p.channelSeq = 5;
            break;
        default:
            p.channelSeq = 0;
    }
    // Only these three patterns of the masked bits count as removal; 0x42, 0x80, 0x82 and 0x02 do
    // not.
    const int kind = bs & 0xC2;
    const bool removal = kind == 0x40 || kind == 0xC0 || kind == 0xC2;
    // The conditional covers the whole "or": mode is 1 for removal and also for a sensitivity of 0
    // or 1 without it.
    p.mode = removal || s <= 1 ? 1 : 0;
    p.disableHatchRemoval = p.mode == 0 ? 1 - (bs & 1) : 0;
    // Kind 0x40 sets mode 1 but is left out here, so doRemoveAll stays 0 for it.
    const bool removalSource = kind == 0xC0 || kind == 0xC2 || (!removal && s <= 1);
    p.padWithBG = kind == 0xC2 || (!removal && s <= 1) ? 1 : 0;
    const int type = bs & 0x30;
    int offset = 0;
    if (s >= 2) {
        // Sensitivities 2, 3 and 4 give 6, 10 and 14 before the type's offset is added.
        const int base = 4 * s - 2;
        switch (type) {
            case 0x10:
                p.foreground = 16;
                offset = 2;
                break;
            case 0x20:
                p.foreground = 12;
                offset = 6;
                break;
            default:  // mixed and automatic
                p.foreground = 14;
                offset = 3;
                break;
        }
        p.background = base + offset;
    } else {
        p.foreground = removal ? 14 : 10;
        if (s == 0) {
            offset = 3;
        } else if (type == 0x10) {
            p.foreground += 2;
            offset = 4;
        } else if (type == 0x20) {
            p.foreground -= 2;
            offset = 8;
        } else {
            offset = 5;
        }
        p.background = offset;
    }
    if (removalSource) {
        p.doRemoveAll = s == 4 ? 2 : 1;
        if (s == 4) p.foreground = std::min(p.foreground + 2, 20);
    }
    // The shift has to come before the clamp. With sensitivity 0 and no bits set the offset is 3,
    // so 3 - 5 = -2 becomes 0; without the clamp the later cast to uint8_t would turn it into 254.
    if (p.mode == 1) p.background -= 5;
    p.background = std::clamp(p.background, 0, 20);
    // Type 0x30 shares the default sensitivities above but, unlike type 0, gets performance mode 0
    // when the sensitivity is not 0.
    p.performanceMode = type == 0 || s == 0 ? 2 : 0;
    p.hasColorCorrection = (bs & 0x04) != 0 ? 1 : 0;
    p.threshold = (bs & 0x04) != 0 ? 92 : 80;
    return p;
}

// Name of the document type in the type line.
const char* DocumentType(const NIDATA& ni) {
    // Sensitivity 0 overrides the type bits, as it does for the performance mode. The text goes to
    // the trace only and steers nothing.
    if (ni.OutImage.Mask.BackgroundSensitivity == 0) return "Auto Detect Fix Threshold";
    switch (ni.OutImage.BackgroundSmooth & 0x30) {
        case 0x10:
            return "BGPDOCTYPETEXT, Quality";
        case 0x20:
            return "BGPDOCTYPEPHOTO, Quality";
        case 0x30:
            return "BGPDOCTYPEMIXED, Quality";
        default:
            return "Auto Detect Fix Threshold";
    }
}

}  // namespace

// Needs an output block that already exists: *pDes is handed to the engine as the place to write,
// so a null there is refused like a null pSrc.
long INT_lThreshold(void* pSrc, void** pDes, NIDATA* pNi, void* /*unused*/, long* plStatus) {
    MDBG(kLevelIn, "", "", "[%s:%d] %s In\n", LM_HERE);
    long result = 0;
    if (pSrc == nullptr || pDes == nullptr || *pDes == nullptr) {
        result = Answer(plStatus, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER);
    } else if (pNi == nullptr) {
        result = Answer(plStatus, ERR_BADVALUE, SS_BADARGUMENT);
    } else if ((pNi->InImage.ScanMode & 0x7F) <= 1) {
        // The top bit of ScanMode is masked off before the test, so 0x81 is refused just like 1.
        result = Answer(plStatus, ERR_BADVALUE, SS_BADMODE);
    } else if ((pNi->InImage.ScanMode & 0x1E) == 0) {
        // One of the bits 0x02 to 0x10 must be set; a mode such as 0x20 passes the test before and
        // stops here.
        result = Answer(plStatus, ERR_BADVALUE, SS_BITSUNSUPPORTED);
    } else {
        long status = 0;
        NIDATA& ni = *pNi;
        result = DoScanEye(static_cast<uint8_t*>(*pDes), static_cast<const uint8_t*>(pSrc), pNi,
                           ni.InImage.Line, &status, 0);
        const uint8_t compression = ni.OutImage.BW.Compression;
        // Packing runs only on a successful threshold, and its result replaces the 0 so that a
        // coding failure reaches the caller.
        if (result == 0 && (compression == 1 || compression == 2)) {
            // The block is packed: the coder reads aligned copies of the size.
            uint32_t width = ni.OutImage.ImageWidth;
            uint32_t height = ni.OutImage.ImageHeight;
            result = SaveBWToG4Tiff(static_cast<unsigned char*>(*pDes), &width, &height,
                                    ni.OutImage.BW.BytesPerLine, ni.InImage.XRes, ni.InImage.YRes, pNi, pDes);
            ni.OutImage.ImageWidth = width;
            ni.OutImage.ImageHeight = height;
        }
        // The status is the one DoScanEye set; a failure of the coder shows in the result alone.
        if (plStatus != nullptr) *plStatus = status;
    }
    MDBG(kLevelIn, "", "", "[%s:%d] %s Out=%ld\n", LM_HERE, result);
    return result;
}

// Unlike INT_lThreshold this does not look at *pDes; the module gets pDes itself and the image is
// read back through it.
long INT_BackgroundProcess(void* pSrc, void** pDes, NIDATA* pNi, void* /*unused*/, long* plStatus) {
    MDBG(kLevelIn, "", "", "[%s:%d] %s In\n", LM_HERE);
    MDBG(kLevelIn, "", "", "[%s:%d] %s In: pSrc=%p, pDes=%p, pNi=%p\n", LM_HERE, pSrc,
         static_cast<void*>(pDes), static_cast<void*>(pNi));
    if (pNi == nullptr) {
        MDBG(kLevelIn, "", "", "[%s:%d] %s Error!!Bad value: pNi=%p\n", LM_HERE, static_cast<void*>(pNi));
        return Answer(plStatus, ERR_BADVALUE, SS_BADARGUMENT);
    }
    NIDATA& ni = *pNi;
    const NIINIMAGE& in = ni.InImage;
    // The input is dumped before the remaining checks, so that a page refused for its mode is
    // still recorded; hence the separate null test.
    if (pSrc != nullptr) DumpInput(pSrc, ni, PageDumpName("LMBGP_", in.CurPages, "_pSrc.tif").c_str());
    MDBG(kLevelType, "", "", "[%s:%d] %s In: pNi->InImage.ScanType=%d\n", LM_HERE, in.ScanType);
    MDBG(kLevelType, "", "", "[%s:%d] %s In: pNi->InImage.ScanMode=%d\n", LM_HERE, in.ScanMode);
    MDBG(kLevelType, "", "", "[%s:%d] %s In: pNi->InImage.CurPages=%d\n", LM_HERE, in.CurPages);
    if (pSrc == nullptr || pDes == nullptr) {
        MDBG(kLevelIn, "", "", "[%s:%d] %s Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", LM_HERE, pSrc,
             static_cast<void*>(pDes));
        return Answer(plStatus, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER);
    }
    if ((in.ScanMode & 0x7F) <= 1) {
        MDBG(kLevelIn, "", "", "[%s:%d] %s Error!!Bad value: pNi->InImage.ScanMode=0x%d\n", LM_HERE,
             in.ScanMode);
        return Answer(plStatus, ERR_BADVALUE, SS_BADMODE);
    }
    const BackgroundParameters p = DeriveBackground(ni);
    MDBG(kLevelType, "", "", "[%s:%d] %s In: Document Type = %s.\n", LM_HERE, DocumentType(ni));
    uint8_t fill[3];
    // A gray page has one background value, repeated for the three fill arguments.
    if (in.BitsPerPixel == 8) {
        fill[0] = fill[1] = fill[2] = ni.OutImage.Gray.BackgroundColor;
    } else {
        fill[0] = ni.OutImage.Color.BackgroundColorR;
        fill[1] = ni.OutImage.Color.BackgroundColorG;
        fill[2] = ni.OutImage.Color.BackgroundColorB;
    }
    // Tested after the argument checks, so bad arguments get their own codes even where the module
    // is absent.
    if (g_IntModuleEntries.bgpBackgroundProcess == nullptr) return Missing(plStatus);
    long status = 0;
    // The source is given as the start and stride of the block's region. The sensitivities fit the
    // uint8_t casts: background is clamped to 0..20 and foreground comes out between 8 and 18.
    const long result = g_IntModuleEntries.bgpBackgroundProcess(
        RegionStart(pSrc, in), pDes, in.BitsPerPixel, p.channelSeq, in.Pixel, in.Line,
        static_cast<long>(RegionStride(in)), in.XRes, in.YRes, p.hasColorCorrection, p.mode, p.doRemoveAll,
        p.padWithBG, p.disableHatchRemoval, p.performanceMode, p.threshold, 100,
        static_cast<uint8_t>(p.foreground), static_cast<uint8_t>(p.background), fill[0], fill[1], fill[2],
        &status);
    // The size is the input's and is set whether or not the module succeeded.
    ni.OutImage.ImageWidth = in.Pixel;
    ni.OutImage.ImageHeight = in.Line;
    MDBG(kLevelIn, "", "", "[%s:%d] %s Out: *pDes=%p\n", LM_HERE, *pDes);
    if (result == 0) {
        DumpOutput(*pDes, ni, in.ScanMode, PageDumpName("LMBGP_", in.CurPages, "_pDes.tif").c_str());
    }
    if (plStatus != nullptr) *plStatus = status;
    MDBG(kLevelIn, "", "", "[%s:%d] %s Out: Msg=%ld, Status=%ld\n", LM_HERE, result, status);
    return result;
}

long INT_GrayQuality(void* pSrc, void** pDes, NIDATA* pNi, void* /*unused*/, long* plStatus) {
    // The entries are copied from the table for this one call.
    const GrayQualitySteps steps = {g_IntModuleEntries.GrayDocument, g_IntModuleEntries.PhotoGray,
                                    g_IntModuleEntries.DoAdvColorDrop};
    return GrayQualityPage(pSrc, pDes, pNi, plStatus, steps);
}

long INT_GetMultipleImage(void* /*pSrc*/, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo,
                          long* plStatus) {
    MDBG(kLevelIn, "", "", "[%s:%d] %s GetMultipleImage in \n", LM_HERE);
    if (pNi == nullptr) return Answer(plStatus, ERR_BADVALUE, SS_BADARGUMENT);
    if (pDes == nullptr) return Answer(plStatus, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER);
    NIDATA& ni = *pNi;
    // While the list holds streams it alone answers: a mode that matches none of them gives
    // SS_NOIMAGE and does not fall through to the multi-crop module.
    if (msNodeCount() > 0) {
        MultiStreamNode* node = msFindNode(ni.OutImage.OutMode);
        if (node == nullptr) return Answer(plStatus, ERR_BADVALUE, SS_NOIMAGE);
        // A coded stream is copied by its coded size, a raw one by stride times lines, with the
        // product taken in 64 bits.
        const uint64_t bytes =
            node->codedSize != 0 ? node->codedSize : uint64_t{node->bytesPerLine} * node->lines;
        void* copy = AllocateMemory(*pDes, bytes, kAllocZeroFill);
        // The node stays for another try when no block can be had.
        if (copy == nullptr) return Answer(plStatus, ERR_LOWMEMORY, SS_LOWMEMORY);
        std::memcpy(copy, node->data, bytes);
        *pDes = copy;
        if (ni.OutImage.OutMode == 0) ni.OutImage.OutMode = node->streamType;
        ni.OutImage.ImageWidth = node->width;
        ni.OutImage.ImageHeight = node->lines;
        if (node->codedSize != 0) {
            // The coded size is split into three bytes, high to low: 70000 is 0x011170 and gives
            // 0x01, 0x11 and 0x70.
            ni.OutImage.BW.G4SizeHighByte = static_cast<uint8_t>(node->codedSize >> 16);
            ni.OutImage.BW.G4SizeMedianByte = static_cast<uint8_t>(node->codedSize >> 8);
            ni.OutImage.BW.G4SizeLowByte = static_cast<uint8_t>(node->codedSize);
        }
        // All reads of the node are done by now. It leaves the list before it is freed, so the
        // list never points at released memory; pixels and node go back through different release
        // functions.
        msUnlinkNode(node);
        FreeMemory(node->data);
        FreeMemoryInternal(node);
        // Counted after the unlink, so 0 tells the caller this was the last stream.
        if (plStatus != nullptr) *plStatus = msNodeCount();
        MDBG(kLevelIn, "", "", "[%s:%d] %s GetMultipleImage out(Success)\n", LM_HERE);
        return 0;
    }
    return MCDNextDocument(pDes, ni, pDocInfo, plStatus);
}
