// The processing entry points: blank-page detection, despeckle, the barcode hand-off, colour detection,
// colour keep and drop-out, multistream output, the filters and the book-scan correction.
#include <cstring>

#include "blankpage/BPblankmain.h"
#include "blankpage/BPstatistics.h"
#include "bookscan/BSCBookScan.h"
#include "colour/AutoColorDropout.h"
#include "colour/Colour.h"
#include "colour/bgpState.h"
#include "core/Barcode.h"
#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/StatusAnswer.h"
#include "core/debug.h"
#include "despeckle/DespeckleBW.h"
#include "entries/InterfaceFrame.h"
#include "entries/Interface_INT.h"
#include "filter/FFilter.h"
#include "include/Lumetra.h"
#include "omr/OMR.h"
#include "threshold/MultiStream.h"

namespace {

constexpr uint32_t kLevelModule = 1;

// Bit depth handed to the blank-page decision for a colour mode; other modes pass unchanged.
uint8_t BlankPageDepth(uint8_t scanMode) {
    // The whole mode byte is compared, with no mask, so a mode outside the four cases, LM_MODE_BW
    // among them, is handed on as its own value.
    switch (scanMode) {
        case LM_MODE_GRAY:
            return 8;
        case LM_MODE_RGB:
            return 24;
        case LM_MODE_RGBX:
        case LM_MODE_XRGB:
            return 32;
        default:
            return scanMode;
    }
}

// Each exit of BarcodeDetection runs through here, so the out line in the log pairs with its in
// line on failures too. The status is written when the caller gave a pointer, and the result
// passes through unchanged. `line` is the caller's line, which tells the exits apart in the log.
long BarcodeDone(long result, long status, long* plStatus, int line) {
    if (plStatus != nullptr) *plStatus = status;
    MDBG(kLevelModule, "", "", "[%s:%d] %s out\n", "Interface", line, "BarcodeDetection");
    return result;
}

// The book-scan checks after the status pointer, in their order; false with the frame's result set. The
// block and pDes are needed for the In line. A depth that does not match the mode, rows shorter than the
// packed row or a size the worker cannot hold are refused.
bool AdmitBookScan(EntryFrame& frame, void* pSrc, void** pDes, NIDATA* pNi) {
    // The block comes first because the later tests and the log line read it. Each refusal sets
    // the frame's result before returning false, so the caller has nothing left to do but finish
    // the frame.
    if (pNi == nullptr) {
        frame.SetResult(ERR_BADVALUE, SS_BADARGUMENT);
        return false;
    }
    if (pSrc == nullptr || pDes == nullptr) {
        frame.SetResult(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER);
        return false;
    }
    const NIINIMAGE& in = pNi->InImage;
    MDBG(kLevelFrame, "", "",
         "[%s:%d] %s In: *pDes=%p, ImageWidth=%d, ImageHeight=%d, ColorMode=%d, BitsPerPixel=%d\n",
         "Interface", __LINE__, "BookScanCorrection", *pDes, int(in.Pixel), int(in.Line), int(in.ScanMode),
         int(in.BitsPerPixel));
    // The mask strips further bits from ScanMode before the mode is judged. Modes 0 and 1 are
    // refused, so bilevel pages do not reach the book-scan worker.
    const uint8_t mode = in.ScanMode & LM_MODE_MASK;
    if (!frame.CheckScanMode(*pNi, mode > 1)) return false;
    // Depth and mode must agree: 8 bits go with gray, 24 bits with a mode other than gray. A
    // 32-bit page fails both halves and is refused.
    const bool depth =
        (in.BitsPerPixel == 8 && mode == LM_MODE_GRAY) || (in.BitsPerPixel == 24 && mode != LM_MODE_GRAY);
    // BookScanCorrection casts both sizes to int32_t for the worker. This limit keeps those casts
    // from turning a large size negative. An oversized page is answered like a wrong depth.
    const bool size = in.Pixel <= uint32_t(INT32_MAX) && in.Line <= uint32_t(INT32_MAX);
    if (!frame.CheckDepth(*pNi, depth && size, EntryFrame::DepthFailure::BadValue)) return false;
    // Zero stands for packed rows and is let through; PackedSource reads it the same way. With a
    // packed row of 300 bytes, a BytesPerLine of 0, 300 or 304 passes and 299 is refused.
    // PackedSource relies on this, since it copies a full packed row from each source row.
    if (in.BytesPerLine != 0 && in.BytesPerLine < RowBytes(in.Pixel, in.BitsPerPixel)) {
        frame.SetResult(ERR_BADVALUE, SS_ILLEGALDATA);
        return false;
    }
    return true;
}

// The source with packed rows: the source itself, or a copy when its rows are longer. Null without memory.
uint8_t* PackedSource(void* pSrc, const NIINIMAGE& in, uint8_t** copy) {
    // Held in 64 bits so that the buffer size and the row offsets below are not worked out in 32
    // bits, where a large page would wrap.
    const uint64_t packed = RowBytes(in.Pixel, in.BitsPerPixel);
    // No copy is made here and *copy is left alone, so the caller must have set it to null
    // beforehand. A non-null *copy afterwards means a buffer the caller has to free.
    if (in.BytesPerLine == 0 || in.BytesPerLine == packed) return static_cast<uint8_t*>(pSrc);
    *copy = static_cast<uint8_t*>(AllocateMemory(nullptr, packed * in.Line, 0));
    if (*copy == nullptr) return nullptr;
    // Moves the packed part of each row and leaves the padding behind. With 304-byte source rows
    // and a packed row of 300, row 2 is read at offset 608 and written at 600.
    for (uint32_t y = 0; y < in.Line; ++y) {
        std::memcpy(*copy + packed * y, static_cast<const uint8_t*>(pSrc) + uint64_t(in.BytesPerLine) * y,
                    packed);
    }
    return *copy;
}

}  // namespace

extern "C" {

// The verdict travels in the status, not in a page: result 0 with SS_BLANKPAGE for a blank page,
// result 0 with status 0 for one that is not. A caller that looks at the result alone cannot tell
// the two apart.
LUMETRA_API long BlankPageDetection(void* pSrc, void** pDes, NIDATA* pNi, void* /*unused*/, long* plStatus) {
    EntryFrame frame(__LINE__, __func__);
    frame.LogIn();
    frame.LogPointers(pSrc, pDes, pNi);
    // Source and block are tested by hand because this entry makes no output page: pDes is logged
    // but not required.
    if (pSrc == nullptr) {
        frame.SetResult(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER);
        return frame.Finish(plStatus, pNi, nullptr);
    }
    if (pNi == nullptr) {
        frame.SetResult(ERR_BADVALUE, SS_ILLEGALDATA);
        return frame.Finish(plStatus, nullptr, nullptr);
    }
    NIDATA& ni = *pNi;
    MDBG(kLevelModule, "", "", "[%s:%d] %s in(new): TH= %d \n", "Interface", __LINE__, __func__,
         ni.OutImage.BlankThreshold);
    DumpInput(pSrc, ni, "Blank_in.tif");
    if (plStatus != nullptr) *plStatus = 0;
    const NIINIMAGE& in = ni.InImage;
    const int result =
        blank_page2(static_cast<const unsigned char*>(pSrc), static_cast<int>(in.BytesPerLine),
                    static_cast<int>(in.Pixel), static_cast<int>(in.Line), in.XRes,
                    BlankPageDepth(in.ScanMode), static_cast<double>(ni.OutImage.BlankThreshold), pNi);
    // The output size simply repeats the input size. It is stored before the worker's answer is
    // examined, so the block carries it after a failure as well.
    ni.OutImage.ImageWidth = in.Pixel;
    ni.OutImage.ImageHeight = in.Line;
    // The worker answers 1 for blank, 0 for not blank and 2 for low memory. Other values become
    // ERR_UNKNOWN, so a new worker code needs its own branch here.
    if (result == 1) {
        MDBG(kLevelModule, "", "", "[%s:%d] %s out(Success-blank) \n", "Interface", __LINE__, __func__);
        frame.SetResult(0, SS_BLANKPAGE);
    } else if (result == 2) {
        MDBG(kLevelModule, "", "", "[%s:%d] %s out(Fail-low memory) \n", "Interface", __LINE__, __func__);
        frame.SetResult(ERR_LOWMEMORY, 0);
    } else if (result != 0) {
        MDBG(kLevelModule, "", "", "[%s:%d] %s out(Fail-unknow) \n", "Interface", __LINE__, __func__);
        frame.SetResult(ERR_UNKNOWN, 0);
    } else {
        MDBG(kLevelModule, "", "", "[%s:%d] %s out(Success-Not blank) \n", "Interface", __LINE__, __func__);
        frame.SetResult(0, 0);
    }
    return frame.Finish(plStatus, pNi, nullptr);
}

LUMETRA_API long DoDespeckle(void* pSrc, void** pDes, NIDATA* pNi, void* /*unused*/, long* plStatus) {
    EntryFrame frame(__LINE__, __func__);
    frame.LogIn();
    frame.LogPointers(pSrc, pDes, pNi);
    if (plStatus != nullptr) *plStatus = 0;
    // Finish gets a null block on these two exits because the block has not passed its check yet.
    // From the depth check on, it is handed the real one.
    if (!frame.CheckBuffers(pSrc, pDes)) return frame.Finish(plStatus, nullptr, nullptr);
    if (!frame.CheckBlock(pNi)) return frame.Finish(plStatus, nullptr, nullptr);
    NIDATA& ni = *pNi;
    // Despeckling works on bilevel pages, so modes from LM_MODE_GRAY upwards are turned away
    // before the worker sees the buffer.
    if (!frame.CheckDepth(ni, ni.InImage.ScanMode < LM_MODE_GRAY, EntryFrame::DepthFailure::BadValue)) {
        return frame.Finish(plStatus, pNi, nullptr);
    }
    MDBG(kLevelModule, "", "", "[%s:%d] %s DoDespeckle in\n", "Interface", __LINE__, __func__);
    const NIINIMAGE& in = ni.InImage;
    const int result = DespeckleBW(static_cast<unsigned char*>(pSrc), reinterpret_cast<unsigned char**>(pDes),
                                   in.Pixel, in.Line, ni.OutImage.Noise.ratio, ni.OutImage.Noise.dotsNumber,
                                   'b', ni.OutImage.Noise.isZeroBlack != 0);
    ni.OutImage.ImageWidth = in.Pixel;
    ni.OutImage.ImageHeight = in.Line;
    // Rounds the width up to whole bytes: 1700 pixels give 1707 / 8 = 213. Widening to 64 bits
    // first keeps the added 7 from wrapping a very large width to a tiny one.
    ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>((uint64_t{in.Pixel} + 7) / 8);
    MDBG(kLevelModule, "", "", "[%s:%d] %s DoDespeckle out\n", "Interface", __LINE__, __func__);
    if (result == -2) {
        frame.SetResult(ERR_LOWMEMORY, SS_LOWMEMORY);
    } else if (result == -3) {
        frame.SetResult(ERR_NOTSUPPORT, SS_NOTSUPPORT);
    } else if (result == -4) {
        frame.SetResult(ERR_ILLEGALDATA, SS_ILLEGALDATA);
    } else {
        frame.SetResult(0, 0);
    }
    return frame.Finish(plStatus, pNi, pDes);
}

// Works without an EntryFrame: the checks and log lines are its own, and BarcodeDone closes each
// exit. The fourth argument is required here and must point to a BarcodeRequest.
LUMETRA_API long BarcodeDetection(void* pSrc, void** pDes, NIDATA* pNi, void* pRequest, long* plStatus) {
    MDBG(kLevelModule, "", "", "[%s:%d] %s in\n", "Interface", __LINE__, "BarcodeDetection");
    if (pSrc == nullptr)
        return BarcodeDone(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, plStatus, __LINE__);
    if (pNi == nullptr || pRequest == nullptr || pDes == nullptr)
        return BarcodeDone(ERR_BADVALUE, SS_BADARGUMENT, plStatus, __LINE__);
    auto* request = static_cast<BarcodeRequest*>(pRequest);
    const NIINIMAGE& in = pNi->InImage;
    // -1 is accepted without a comparison, while other negative values are refused. The sign is
    // tested before the cast, since a negative number cast to unsigned would become huge. On a
    // page 1700 wide, -1 and 1700 pass, -2 and 1701 fail.
    const bool wide =
        request->Pixel != -1 && (request->Pixel < 0 || static_cast<uint32_t>(request->Pixel) > in.Pixel);
    const bool tall =
        request->Line != -1 && (request->Line < 0 || static_cast<uint32_t>(request->Line) > in.Line);
    if (wide || tall) return BarcodeDone(ERR_BADVALUE, SS_ILLEGALDATA, plStatus, __LINE__);
    // A local takes the worker's status, so the worker has somewhere to write even when the caller
    // passed no status pointer. BarcodeDone then decides whether to copy it out.
    long status = 0;
    const long result = BarcodeRecognize(pSrc, pDes, pNi, request, &status);
    return BarcodeDone(result, status, plStatus, __LINE__);
}

// A plain forward to the internal entry. The fourth argument is dropped and null is passed in its
// place.
LUMETRA_API long lThreshold(void* pSrc, void** pDes, NIDATA* pNi, void* /*unused*/, long* plStatus) {
    return INT_lThreshold(pSrc, pDes, pNi, nullptr, plStatus);
}

// Background processing holds the state flag for the length of the call.
LUMETRA_API long BackgroundProcess(void* pSrc, void** pDes, NIDATA* pNi, void* /*unused*/, long* plStatus) {
    // Start and reset must stay paired around the call. A return added between them would leave
    // the flag set for whatever runs next.
    bgpStartBGP();
    const long result = INT_BackgroundProcess(pSrc, pDes, pNi, nullptr, plStatus);
    bgpResetBGP();
    return result;
}

LUMETRA_API long GrayQuality(void* pSrc, void** pDes, NIDATA* pNi, void* /*unused*/, long* plStatus) {
    return INT_GrayQuality(pSrc, pDes, pNi, nullptr, plStatus);
}

}  // extern "C"

// Colour detection, colour keep and drop-out, multistream output and the filters.
namespace {

constexpr uint32_t kLevelColour = 1;

using lumetra::Answer;

// The checks shared by the colour members: source, block, a colour mode and 24 bits (or 32 with `deep`).
bool ColourInputFails(const void* pSrc, const NIDATA* pNi, long* plStatus, const char* name, int line,
                      long* result, bool deep = false) {
    // Returning true means the page is refused, with *result and the status already filled in, so
    // callers just return *result. The order matters: the block is tested before its fields are
    // read.
    if (pSrc == nullptr) {
        MDBG(kLevelColour, "", "", "[%s:%d] %s out(Fail-ERR_ILLEGALINPUTBUFFER) \n", "Interface", line, name);
        *result = Answer(plStatus, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER);
        return true;
    }
    if (pNi == nullptr) {
        *result = Answer(plStatus, ERR_BADVALUE, SS_BADARGUMENT);
        return true;
    }
    // 32 bits pass when `deep` is set, which AdvColorDrop2 alone asks for. The mode fault outranks
    // the depth fault: an 8-bit gray page breaks both rules and is answered SS_NOTCOLORINPUT, not
    // SS_BITSUNSUPPORTED.
    const uint8_t bits = pNi->InImage.BitsPerPixel;
    if (pNi->InImage.ScanMode < LM_MODE_RGB || (bits != 24 && !(deep && bits == 32))) {
        MDBG(kLevelColour, "", "", "[%s:%d] %s out(Fail-ERR_BADVALUE) \n", "Interface", line, name);
        *result = Answer(plStatus, ERR_BADVALUE,
                         pNi->InImage.ScanMode < LM_MODE_RGB ? SS_NOTCOLORINPUT : SS_BITSUNSUPPORTED);
        return true;
    }
    return false;
}

// A 1-bit or gray output dump of the colour members.
void DumpColourOutput(const void* pDes, const NIDATA& ni, const char* name) {
    // The workers are called even when the caller gave no output buffer, so a null page is
    // expected here and simply not dumped.
    if (pDes == nullptr) return;
    // The last argument is the row length in bytes. A 1-bit row is the width divided by 8, rounded
    // up; a gray row has one byte a pixel, so it equals the width.
    if ((ni.OutImage.OutMode & LM_MODE_MASK) == LM_MODE_BW) {
        DumpOutput(pDes, ni, LM_MODE_BW, name, (uint64_t{ni.OutImage.ImageWidth} + 7) / 8);
    } else {
        DumpOutput(pDes, ni, LM_MODE_GRAY, name, ni.OutImage.ImageWidth);
    }
}

// A primary keep colour (ColorFilter 1, 2, 3) becomes an explicit drop colour with tolerance 20.
template <typename Group>
void KeepAsDrop(Group& g) {
    // AdvDrop is set whatever the filter holds, and the caller's own block is changed. A template
    // is used because the BW and Gray groups share these field names but are passed as they are,
    // without a common type.
    g.AdvDrop = 1;
    // Filters outside 1 to 3 keep their drop values and tolerance. This also makes a second call
    // on the same block harmless: ColorFilter is 4 by then, so the colour set by the first call
    // stands.
    if (g.ColorFilter < 1 || g.ColorFilter > 3) return;
    // Filter 2 gives red 0, green 255, blue 0. The three lines read ColorFilter, so it may be
    // replaced by 4 only after them.
    g.RDropValue = g.ColorFilter == 1 ? 255 : 0;
    g.GDropValue = g.ColorFilter == 2 ? 255 : 0;
    g.BDropValue = g.ColorFilter == 3 ? 255 : 0;
    g.ColorFilter = 4;
    g.DropTolerance = 20;
}

// The output dump of a drop-out, and G4 data in place of a 1-bit page when BW.Compression asks for it.
long DropOutput(void** pDes, NIDATA* pNi, const char* dumpName) {
    // Last step of both drop-out entries, run once the worker has succeeded. The dump comes before
    // the G4 step, because that step is handed pDes and can put other data in the page's place.
    NIDATA& ni = *pNi;
    auto* out = pDes != nullptr ? static_cast<uint8_t*>(*pDes) : nullptr;
    DumpColourOutput(out, ni, dumpName);
    long result = 0;
    const uint8_t compression = ni.OutImage.BW.Compression;
    // OutMode is compared as a whole, so gray output skips the coder whatever BW.Compression
    // holds. The result is then 0 and the page stays as the worker left it.
    if (ni.OutImage.OutMode == 1 && (compression == 1 || compression == 2)) {
        // The block is packed: the coder reads aligned copies of the size.
        uint32_t width = ni.OutImage.ImageWidth, height = ni.OutImage.ImageHeight;
        result = SaveBWToG4Tiff(out, &width, &height, ni.OutImage.BW.BytesPerLine, ni.InImage.XRes,
                                ni.InImage.YRes, pNi, pDes);
        // The size goes back into the block whether or not the coder succeeded; its result is what
        // the entry returns.
        ni.OutImage.ImageWidth = width;
        ni.OutImage.ImageHeight = height;
    }
    return result;
}

}  // namespace

extern "C" {

LUMETRA_API long AutoColorDetection(void* pSrc, void** pDes, NIDATA* pNi, void* /*unused*/, long* plStatus) {
    long result = 0;
    if (pSrc == nullptr) return Answer(plStatus, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER);
    // A null block is answered here with SS_ILLEGALDATA. The shared check would answer
    // SS_BADARGUMENT for the same case, so dropping this line would change what callers see.
    if (pNi == nullptr) return Answer(plStatus, ERR_BADVALUE, SS_ILLEGALDATA);
    if (ColourInputFails(pSrc, pNi, plStatus, __func__, __LINE__, &result)) return result;
    NIDATA& ni = *pNi;
    MDBG(kLevelColour, "", "", "[%s:%d] %s ACThreshold=%d\n", "Interface", __LINE__, __func__,
         ni.OutImage.ACThreshold);
    // Kept locally because the verdict steers the copy below, which must work even when the caller
    // passed no status pointer.
    long status = 0;
    uint8_t* out = pDes != nullptr ? static_cast<uint8_t*>(*pDes) : nullptr;
    result = AutoColor(static_cast<const uint8_t*>(pSrc), out, pNi, ni.OutImage.ACThreshold, &status);
    // Every negative answer becomes ERR_ILLEGALDATA, while the status still goes out as the worker
    // left it.
    if (result < 0) {
        result = ERR_ILLEGALDATA;
    } else if (status == SS_COLOR && out != nullptr) {
        // A page judged to be colour is handed back as a plain copy of the source, padding
        // included. The caller's buffer must hold Line times BytesPerLine: 1000 rows of 5100 bytes
        // need 5,100,000. Without a buffer the call just detects.
        std::memcpy(out, pSrc, uint64_t{ni.InImage.Line} * ni.InImage.BytesPerLine);
    }
    MDBG(kLevelColour, "", "", "[%s:%d] %s Out=%d, Status=%d\n", "Interface", __LINE__, __func__,
         static_cast<int>(result), static_cast<int>(status));
    return Answer(plStatus, result, status);
}

LUMETRA_API long AdvColorKeep(void* pSrc, void** pDes, NIDATA* pNi, void* /*unused*/, long* plStatus) {
    // The dump runs ahead of the checks so that a refused page can still be looked at, which is
    // why it tests both pointers itself.
    if (pSrc != nullptr && pNi != nullptr) DumpInput(pSrc, *pNi, "AdvColorKeep_in.tif");
    long result = 0;
    if (ColourInputFails(pSrc, pNi, plStatus, __func__, __LINE__, &result)) return result;
    NIDATA& ni = *pNi;
    if (plStatus != nullptr) *plStatus = 0;
    // Colour keep is expressed through the drop fields, so the matching group is rewritten before
    // the worker reads the block. The caller finds the rewritten values in the block afterwards.
    // Other output modes leave both groups untouched.
    if (ni.OutImage.OutMode == 1) KeepAsDrop(ni.OutImage.BW);
    if (ni.OutImage.OutMode == 2) KeepAsDrop(ni.OutImage.Gray);
    // The worker receives the buffer itself, not its address, so it fills memory the caller
    // provided and cannot swap *pDes for another buffer.
    uint8_t* out = pDes != nullptr ? static_cast<uint8_t*>(*pDes) : nullptr;
    result = DoAdvColorKeep(static_cast<const uint8_t*>(pSrc), out, pNi, plStatus);
    if (result == 0) DumpColourOutput(out, ni, "AdvColorKeep_out.tif");
    return result;
}

LUMETRA_API long AdvColorDrop(void* pSrc, void** pDes, NIDATA* pNi, void* /*unused*/, long* plStatus) {
    if (pSrc != nullptr && pNi != nullptr) DumpInput(pSrc, *pNi, "AdvColorDrop_in.tif");
    long result = 0;
    if (ColourInputFails(pSrc, pNi, plStatus, __func__, __LINE__, &result)) return result;
    if (plStatus != nullptr) *plStatus = 0;
    uint8_t* out = pDes != nullptr ? static_cast<uint8_t*>(*pDes) : nullptr;
    result = DoAdvColorDrop(static_cast<const uint8_t*>(pSrc), out, pNi, plStatus);
    // A failed drop-out returns at once, since dumping or compressing is meant for a finished
    // page.
    if (result != 0) return result;
    return DropOutput(pDes, pNi, "AdvColorDrop_out.tif");
}

LUMETRA_API long AdvColorDrop2(void* pSrc, void** pDes, NIDATA* pNi, void* extra, long* plStatus) {
    if (pSrc != nullptr && pNi != nullptr) DumpInput(pSrc, *pNi, "AdvColorDrop2_in.tif");
    long result = 0;
    if (ColourInputFails(pSrc, pNi, plStatus, __func__, __LINE__, &result, true)) return result;
    NIDATA& ni = *pNi;
    if (plStatus != nullptr) *plStatus = 0;
    const uint16_t outMode = ni.OutImage.OutMode;
    const bool bw = outMode == 1;
    // Each output mode has its own group of drop settings. A mode other than 1 reads the Gray
    // group; for modes beyond 2 the values decide nothing, as those modes are refused below.
    const uint8_t adv = bw ? ni.OutImage.BW.AdvDrop : ni.OutImage.Gray.AdvDrop;
    const uint8_t filter = bw ? ni.OutImage.BW.ColorFilter : ni.OutImage.Gray.ColorFilter;
    // Bit 0 must be set together with 0x40 for fast or 0x80 for quality. So 0x41 is fast and 0x81
    // is quality, 0x40 alone is neither, and 0xC1 matches both, in which case the later tests pick
    // fast.
    const bool fast = (adv & 0x41) == 0x41, quality = (adv & 0x81) == 0x81;
    // The explicit-colour worker is taken when AdvDrop is exactly 1 or when no filter is named. A
    // filter of 0 therefore wins over the mode bits: AdvDrop 0x41 with filter 0 comes here, while
    // 0x41 with filter 1 goes to the automatic worker.
    if ((outMode == 1 || outMode == 2) && (adv == 1 || filter == 0)) {
        MDBG(kLevelColour, "", "", "[%s:%d] %s \n", "Interface", __LINE__, "AdvColorDrop2-DoAdvColorDrop");
        uint8_t* out = pDes != nullptr ? static_cast<uint8_t*>(*pDes) : nullptr;
        result = DoAdvColorDrop(static_cast<const uint8_t*>(pSrc), out, pNi, plStatus);
        if (result != 0) return result;
    } else {
        if (outMode == 1 || outMode == 2)
            MDBG(kLevelColour, "", "",
                 "[%s:%d] %s : IsFastMode = %d, mode = %d , BW.AdvDrop= %d , Gray.AdvDrop= %d "
                 ",OutImage.OutMode= %d, OutImage.BW.DropThreshold= %d, OutImage.Gray.DropThreshold= %d  \n",
                 "Interface", __LINE__, __func__, fast ? 1 : 0, filter, ni.OutImage.BW.AdvDrop,
                 ni.OutImage.Gray.AdvDrop, outMode, ni.OutImage.BW.DropThreshold,
                 ni.OutImage.Gray.DropThreshold);
        // What is left must be 1-bit or gray output with one of the two mode pairs complete.
        // AdvDrop 0x40 with filter 1, for example, ends here as not supported.
        if ((outMode != 1 && outMode != 2) || adv == 0 || (!fast && !quality)) {
            MDBG(kLevelColour, "", "", "[%s:%d] %s out(Fail-ERR_NOTSUPPORT) \n", "Interface", __LINE__,
                 __func__);
            return Answer(plStatus, ERR_NOTSUPPORT, SS_NOTSUPPORT);
        }
        MDBG(kLevelColour, "", "", "[%s:%d] %s \n", "Interface", __LINE__,
             fast ? "AdvColorDrop2-AutoColorDropout-Fast Mode"
                  : "AdvColorDrop2-AutoColorDropout-Quality Mode");
        // The block is packed: the worker writes the size through aligned copies.
        uint32_t width = ni.OutImage.ImageWidth, height = ni.OutImage.ImageHeight;
        // The old size is remembered to see who changed the block. If it held 1700 and still does,
        // the worker's local width, say 1696, is stored. If a later step already wrote 1690 into
        // the block, the values differ and 1690 stays.
        const uint32_t oldWidth = width, oldHeight = height;
        result = AutoColorDropout(static_cast<const uint8_t*>(pSrc), static_cast<int>(ni.InImage.Pixel),
                                  static_cast<int>(ni.InImage.Line), ni.InImage.XRes, filter, fast ? 2 : 0,
                                  extra, reinterpret_cast<uint8_t**>(pDes), &width, &height, pNi, plStatus);
        // A size the worker's later steps wrote into the block (the dynamic threshold) stands.
        if (ni.OutImage.ImageWidth == oldWidth) ni.OutImage.ImageWidth = width;
        if (ni.OutImage.ImageHeight == oldHeight) ni.OutImage.ImageHeight = height;
        // Tested after the size is stored, so the block is updated on a failure too.
        if (result != 0) return result;
    }
    MDBG(kLevelColour, "", "", "[%s:%d] %s out(Success) \n", "Interface", __LINE__, __func__);
    return DropOutput(pDes, pNi, "AdvColorDrop2_out.tif");
}

// pDes is ignored and the worker is given null for the output, so no image is handed out by this
// call.
LUMETRA_API long MultiStream(void* pSrc, void** /*pDes*/, NIDATA* pNi, void* /*unused*/, long* plStatus) {
    if (pSrc == nullptr) return Answer(plStatus, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER);
    if (pNi == nullptr) return Answer(plStatus, ERR_BADVALUE, SS_BADARGUMENT);
    const NIINIMAGE& in = pNi->InImage;
    // Bilevel input is refused because the streams are made from a gray or colour page. The mode
    // is masked first, so extra bits in ScanMode do not affect the answer.
    if ((in.ScanMode & LM_MODE_MASK) <= LM_MODE_BW) return Answer(plStatus, ERR_BADVALUE, SS_NOIMAGE);
    if (in.BitsPerPixel != 8 && in.BitsPerPixel != 24)
        return Answer(plStatus, ERR_BADVALUE, SS_BITSUNSUPPORTED);
    if (plStatus != nullptr) *plStatus = 0;
    const long result = DoMultiStream(static_cast<const uint8_t*>(pSrc), nullptr, pNi, plStatus);
    MDBG(kLevelColour, "", "", "[%s:%d] %s Out=%d\n", "Interface", __LINE__, __func__,
         static_cast<int>(result));
    return result;
}

LUMETRA_API long DoFilter(void* pSrc, void** pDes, NIDATA* pNi, void* /*unused*/, long* plStatus) {
    EntryFrame frame(__LINE__, __func__);
    frame.LogIn();
    frame.LogPointers(pSrc, pDes, pNi);
    // The block is checked before the buffers, the reverse of DoDespeckle, because the dump below
    // needs the page number and must run before a bad buffer ends the call.
    if (!frame.CheckBlock(pNi)) return frame.Finish(plStatus, nullptr, nullptr);
    NIDATA& ni = *pNi;
    const NIINIMAGE& in = ni.InImage;
    if (pSrc != nullptr) DumpInput(pSrc, ni, PageDumpName("LMF_", in.CurPages, "_pSrc.tif").c_str());
    if (!frame.CheckBuffers(pSrc, pDes)) return frame.Finish(plStatus, pNi, nullptr);
    if (!frame.CheckScanMode(ni, (in.ScanMode & LM_MODE_MASK) > LM_MODE_BW))
        return frame.Finish(plStatus, pNi, nullptr);
    const uint8_t mode = in.ScanMode & LM_MODE_MASK;
    // Tells the filter the order of the colour bytes. Modes without a listed order, gray among
    // them, are passed as LM_SEQ_ONE.
    const long seq = mode == LM_MODE_RGB    ? LM_SEQ_RGB
                     : mode == LM_MODE_RGBX ? LM_SEQ_RGBX
                     : mode == LM_MODE_XRGB ? LM_SEQ_XRGB
                                            : LM_SEQ_ONE;
    // The filters start at the region's first byte and step by its stride. Both must come from the
    // same block, or the rows would be read at the wrong offsets.
    const auto* region = reinterpret_cast<const uint8_t*>(RegionStart(pSrc, in));
    const long stride = static_cast<long>(RegionStride(in));
    // Levels above 15 are capped rather than refused: 9 stays 9 and 20 becomes 15.
    const uint8_t level = ni.OutImage.Mask.FilterMaskSize > 15 ? 15 : ni.OutImage.Mask.FilterMaskSize;
    long status = 0;
    long result = 0;
    switch (ni.OutImage.Filter) {
        case 1:
            result = fBlur(region, pDes, in.BitsPerPixel, seq, in.Pixel, in.Line, stride, in.XRes, in.YRes,
                           level, &status);
            break;
        case 2:
            result = fSharpen(region, pDes, in.BitsPerPixel, seq, in.Pixel, in.Line, stride, in.XRes, in.YRes,
                              level, &status);
            break;
        case 3:
            result = fUnsharpMask(region, pDes, in.BitsPerPixel, seq, in.Pixel, in.Line, stride, in.XRes,
                                  in.YRes, level, &status);
            break;
        // An unlisted filter number runs nothing. Result and status keep their starting 0 and
        // *pDes still holds what the caller put there.
        default:
            break;
    }
    ni.OutImage.ImageWidth = in.Pixel;
    ni.OutImage.ImageHeight = in.Line;
    // A result that is not negative does not guarantee a page, so the pointer is tested as well
    // before the dump reads it.
    if (result >= 0 && *pDes != nullptr)
        DumpOutput(*pDes, ni, mode, PageDumpName("LMF_", in.CurPages, "_pDes.tif").c_str(),
                   static_cast<uint64_t>(stride));
    frame.SetResult(result, status);
    return frame.Finish(plStatus, pNi, pDes);
}

}  // extern "C"

// Form-line removal and the automatic resolution.
#include <cstdio>

#include "ar/ARanalysis.h"
#include "core/dump.h"
#include "flr/flrDriver.h"
#include "framework/gxDebug.h"

namespace {

constexpr uint32_t kLevelFlr = 1;
constexpr uint32_t kLevelFlrDump = 0;
constexpr int kFlrTimerSlot = 1;
constexpr int64_t kFlrCounterMs = 5000;

// Kept from call to call to number the dump pairs. 1 marks the start of a new series; 0 is seen
// only before the first page that passes the checks.
int flrDumpCounter = 0;

// Writes the status without testing the pointer, as FormLinesRemoval itself does, so plStatus must
// be valid.
long FlrDone(long result, long status, long* plStatus, const char* what, int line) {
    *plStatus = status;
    MDBG(kLevelFlr, "", "", "[FLR] (%d): %s: OUT  <=== \n", line, what);
    return result;
}

}  // namespace

extern "C" {

LUMETRA_API long FormLinesRemoval(void* pSrc, void** pDes, NIDATA* pNi, void* /*unused*/, long* plStatus) {
    MDBG(kLevelFlr, "", "", "[FLR] (%d): IN  ===> \n", __LINE__);
    *plStatus = 0;
    if (pSrc == nullptr) {
        return FlrDone(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, plStatus, "SS_ILLEGALINPUTBUFFER",
                       __LINE__);
    }
    // The block is read without a test, so callers must supply one. ScanMode is then compared
    // unmasked: it has to equal LM_MODE_BW exactly.
    NIDATA& ni = *pNi;
    const NIINIMAGE& in = ni.InImage;
    if (in.ScanMode != LM_MODE_BW) {
        return FlrDone(ERR_BADVALUE, SS_BITSUNSUPPORTED, plStatus, "SS_BITSUNSUPPORTED", __LINE__);
    }
    const NIFORMLINEREMOVAL& request = ni.OutImage.FormLineRemoval;
    // The range 1 to 3 is also what keeps the kModuleType lookup below inside its table. A length
    // of -1 is the lowest accepted value and goes to the worker as it is.
    if (request.byteLineTypeBeRemoved < 1 || request.byteLineTypeBeRemoved > 3 ||
        request.sLinePixelLengthIn300Dpi < -1) {
        *plStatus = SS_ILLEGALDATA;
        return ERR_ILLEGALDATA;
    }
    MDBG(kLevelFlr, "", "", "[FLR] (%d): in %u x %u, %u bytes per line, %u dpi; line type %d, length %d\n",
         __LINE__, static_cast<unsigned>(in.Pixel), static_cast<unsigned>(in.Line),
         static_cast<unsigned>(in.BytesPerLine), static_cast<unsigned>(in.XRes),
         request.byteLineTypeBeRemoved, request.sLinePixelLengthIn300Dpi);
    // The timer stands first in the condition, so it is asked on each call that gets this far.
    // Pages in quick succession count 1, 2, 3; once the timer reports the interval exceeded, the
    // next page is 1 again.
    flrDumpCounter =
        gx_TimerExceeded(kFlrTimerSlot, kFlrCounterMs) != 0 || flrDumpCounter == 0 ? 1 : flrDumpCounter + 1;
    if (nDebugLevel != 0) {
        // The first page of a series clears the numbered files of the one before, so that an old
        // OUT dump is not taken for the partner of a new IN dump.
        if (flrDumpCounter == 1) {
            DeleteNumberedDumps("FLR_", "_IN.tif");
            DeleteNumberedDumps("FLR_", "_OUT.tif");
        }
        char name[64];
        // The same counter names the input and the output dump of one call: the third page gives
        // FLR_0003_IN.tif and FLR_0003_OUT.tif.
        std::snprintf(name, sizeof(name), "FLR_%04d_IN.tif", flrDumpCounter);
        MDBG_IMG(kLevelFlrDump, pSrc, in.Pixel, in.Line, in.BytesPerLine, LM_MODE_BW, in.XRes, in.YRes, name);
    }
    // Passed by address and written back below, so the worker can replace the row length the
    // caller had set.
    uint16_t rowBytes = ni.OutImage.BW.BytesPerLine;
    // Maps the caller's numbering to the worker's: 1 both directions, 2 horizontal, 3 vertical.
    // Entry 0 is a filler that the range check above keeps out of use.
    static constexpr int kModuleType[] = {0, kFlrBoth, kFlrHorizontal, kFlrVertical};
    // The worker takes signed sizes. A page too large for them skips the worker and gets -4, the
    // worker's own code for illegal data, so one branch below answers both cases.
    const bool sizeFits = in.Pixel <= INT32_MAX && in.Line <= INT32_MAX;
    const int result =
        sizeFits ? flr_RemoveFormLines(static_cast<const uint8_t*>(pSrc), static_cast<int32_t>(in.Pixel),
                                       static_cast<int32_t>(in.Line), in.BytesPerLine, in.XRes, pDes,
                                       &rowBytes, kModuleType[request.byteLineTypeBeRemoved],
                                       request.sLinePixelLengthIn300Dpi)
                 : -4;
    ni.OutImage.BW.BytesPerLine = rowBytes;
    ni.OutImage.ImageWidth = in.Pixel;
    ni.OutImage.ImageHeight = in.Line;
    if (result == -2) return FlrDone(ERR_LOWMEMORY, SS_LOWMEMORY, plStatus, "SS_LOWMEMORY", __LINE__);
    if (result == -4) return FlrDone(ERR_ILLEGALDATA, SS_ILLEGALDATA, plStatus, "SS_ILLEGALDATA", __LINE__);
    // Negative codes other than -2 and -4 go out unchanged, as the result and as the status. Zero
    // and positive answers both end as success.
    if (result < 0) {
        *plStatus = result;
        MDBG(kLevelFlr, "", "", "[FLR] (%d): Other ERROR: %d OUT  <=== \n", __LINE__, result);
        return result;
    }
    if (nDebugLevel != 0) {
        char name[64];
        std::snprintf(name, sizeof(name), "FLR_%04d_OUT.tif", flrDumpCounter);
        MDBG_IMG(kLevelFlrDump, *pDes, in.Pixel, in.Line, ni.OutImage.BW.BytesPerLine, LM_MODE_BW, in.XRes,
                 in.YRes, name);
    }
    MDBG(kLevelFlr, "", "", "[FLR] (%d): out %u x %u, %u bytes per line\n", __LINE__,
         static_cast<unsigned>(in.Pixel), static_cast<unsigned>(in.Line),
         static_cast<unsigned>(ni.OutImage.BW.BytesPerLine));
    return FlrDone(0, 0, plStatus, "Success", __LINE__);
}

LUMETRA_API long AutoResolution(void* pSrc, void** pDes, NIDATA* pNi, void* /*unused*/, long* plStatus) {
    // The block is read at once for the log and the status is written without a test, so pNi and
    // plStatus must both be valid.
    NIDATA& ni = *pNi;
    const NIINIMAGE& in = ni.InImage;
    MDBG(kLevelModule, "", "", "[%s:%d] %s AutoResolution in\n", "Interface", __LINE__, __func__);
    MDBG(kLevelModule, "", "",
         "[%s:%d] %s Pixel=%u Line=%u BytesPerLine=%u ScanMode=%d XRes=%d YRes=%d Option=%d "
         "OutMode=%d\n",
         "Interface", __LINE__, __func__, static_cast<unsigned>(in.Pixel), static_cast<unsigned>(in.Line),
         static_cast<unsigned>(in.BytesPerLine), in.ScanMode, in.XRes, in.YRes, ni.OutImage.Option,
         ni.OutImage.OutMode);
    if (pSrc != nullptr) DumpInput(pSrc, ni, "AutoResolution_in.tif");
    // Just one input resolution is accepted, and the worker is called with that same constant.
    // This test comes before the one for the source, so a null source at 200 dpi is answered
    // SS_NOTSUPPORT.
    if (in.XRes != 300) {
        *plStatus = SS_NOTSUPPORT;
        return ERR_NOTSUPPORT;
    }
    if (pSrc == nullptr) {
        *plStatus = SS_ILLEGALINPUTBUFFER;
        return ERR_ILLEGALINPUTBUFFER;
    }
    *plStatus = 0;
    // The block is packed: the sizes pass through aligned locals.
    uint32_t width = ni.OutImage.ImageWidth;
    uint32_t height = ni.OutImage.ImageHeight;
    const long result =
        arAutoResolution(static_cast<const uint8_t*>(pSrc), in.Pixel, in.Line, 300, in.BitsPerPixel,
                         in.CurPages, pDes, &width, &height, ni.OutImage.OutMode, pNi, plStatus);
    ni.OutImage.ImageWidth = width;
    ni.OutImage.ImageHeight = height;
    // Low memory can come back in two forms, -2 or the public code, and both leave as the public
    // one. The size has been stored by now, and the status stays as the worker left it.
    if (result == -2 || result == ERR_LOWMEMORY) {
        MDBG(kLevelModule, "", "", "[%s:%d] %s AutoResolution out(low memory)\n", "Interface", __LINE__,
             __func__);
        return ERR_LOWMEMORY;
    }
    if (result != 0) {
        MDBG(kLevelModule, "", "", "[%s:%d] %s AutoResolution out(Error code: %ldd)\n", "Interface", __LINE__,
             __func__, result);
        return result;
    }
    // On success the status is not 0 but the resolution chosen, in dpi. The dump below uses it for
    // both axes.
    MDBG(kLevelModule, "", "", "[%s:%d] %s AutoResolution out(Success: %ld dpi)\n", "Interface", __LINE__,
         __func__, *plStatus);
    const uint8_t mode = static_cast<uint8_t>(ni.OutImage.OutMode & LM_MODE_MASK);
    // Row length for the dump: 1-bit rows use the length stored in the block, RGB takes three
    // bytes a pixel and other modes one. A width of 1700 gives 5100 for RGB and 1700 for gray.
    const long bpl = mode == LM_MODE_BW ? ni.OutImage.BW.BytesPerLine
                                        : long(ni.OutImage.ImageWidth) * (mode == LM_MODE_RGB ? 3 : 1);
    MDBG_IMG(kLevelFrameDump, *pDes, ni.OutImage.ImageWidth, ni.OutImage.ImageHeight, bpl, mode, *plStatus,
             *plStatus, "AutoResolution_out.tif");
    return 0;
}

}  // extern "C"

// Automatic orientation through the orientation hook.
#include "core/Convert.h"
#include "orientation/AOMain.h"

namespace {

constexpr uint32_t kLevelAo = 1;

// The angles are degrees times 128: 90 * 128 = 11520, 180 * 128 = 23040, 270 * 128 = 34560. A
// value that is not one of these quarter turns, including the starting -1, reads as
// SS_NOTHINGDONE.
long AoStatus(long angle) {
    switch (angle) {
        case 34560:
            return SS_ANGLE270;
        case 23040:
            return SS_ANGLE180;
        case 11520:
            return SS_ANGLE90;
        case 0:
            return SS_ANGLE0;
        default:
            return SS_NOTHINGDONE;
    }
}

// 0 means there is no dump mode for this depth, and the caller then skips both dumps.
uint8_t AoDumpMode(uint8_t bits) {
    return bits == 1 ? LM_MODE_BW : bits == 8 ? LM_MODE_GRAY : bits == 24 ? LM_MODE_RGB : 0;
}

long AoEnd(long result, long status, long* plStatus, int line) {
    if (plStatus != nullptr) *plStatus = status;
    MDBG(kLevelAo, "", "", "[%s:%d] AutoOrientation() end.\n", "Interface", line);
    return result;
}

}  // namespace

extern "C" {

LUMETRA_API long AutoOrientation(void* pSrc, void** pDes, NIDATA* pNi, void* /*unused*/, long* plStatus) {
    MDBG(kLevelAo, "", "", "[%s:%d] AutoOrientation() start.\n", "Interface", __LINE__);
    if (pSrc == nullptr) return AoEnd(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, plStatus, __LINE__);
    // Both hooks must be installed even though only the detection hook is called here. The test
    // precedes the one for the block, so without hooks a null block is answered as not supported.
    if (g_pfnDetectAngle == nullptr || g_pfnAOHookStub == nullptr)
        return AoEnd(ERR_NOTSUPPORT, SS_NOTSUPPORT, plStatus, __LINE__);
    if (pNi == nullptr) return AoEnd(ERR_BADVALUE, SS_ILLEGALDATA, plStatus, __LINE__);
    NIDATA& ni = *pNi;
    const NIINIMAGE& in = ni.InImage;
    const uint8_t dumpMode = AoDumpMode(in.BitsPerPixel);
    const bool dumps = (nDebugLevel & kDebugImageDump) != 0;
    if (dumps) {
        // Page 1 starts a new job, so the dumps of the previous one are removed before the first
        // new one is written.
        if (in.CurPages == 1) {
            DeleteNumberedDumps("AutoOri", ".tif");
            DeleteNumberedDumps("AutoOri", "_Out.tif");
        }
        if (dumpMode != 0)
            MDBG_IMG(0, pSrc, in.Pixel, in.Line, in.BytesPerLine, dumpMode, in.XRes, in.YRes,
                     PageDumpName("AutoOri", in.CurPages, ".tif").c_str());
    }
    if (plStatus != nullptr) *plStatus = 0;
    const NIAO& ao = ni.OutImage.AO;
    // Starts at a value AoStatus does not know. If the hook succeeds without setting an angle, the
    // status becomes SS_NOTHINGDONE rather than a false SS_ANGLE0.
    long angle = -1;
    const long result = g_pfnDetectAngle(static_cast<const uint8_t*>(pSrc), &angle, in.BitsPerPixel, in.Pixel,
                                         in.Line, in.BytesPerLine, in.XRes, nullptr, nullptr, 0, ao.AOMode,
                                         ao.AreaLeft, ao.AreaTop, ao.AreaRight, ao.AreaBottom);
    // The hook returns no status of its own, so one is chosen here by result code. Other failures
    // go out with status 0.
    if (result == ERR_ILLEGALDATA) return AoEnd(result, SS_ORIENTATIONFAIL, plStatus, __LINE__);
    if (result == ERR_BADVALUE) return AoEnd(result, SS_BITSUNSUPPORTED, plStatus, __LINE__);
    if (result != 0) return AoEnd(result, 0, plStatus, __LINE__);
    const long status = AoStatus(angle);
    // With Rotate set to 6 the call stops at detection: the angle goes out in the status and no
    // page is made. It stands before the pDes test, so such a caller may pass null.
    if (ni.OutImage.Rotate == 6) return AoEnd(0, status, plStatus, __LINE__);
    if (pDes == nullptr) return AoEnd(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, plStatus, __LINE__);
    MDBG(kLevelAo, "", "", "[%s:%d] Auto Orientation Rotate Image Start.\n", "Interface", __LINE__);
    int64_t outBytes = 0, outW = 0, outH = 0;
    // RotateImage takes the angle in the same units as the hook. An angle AoStatus did not
    // recognise is replaced by 0, so a stray value does not reach the turn.
    const long turned =
        RotateImage(static_cast<uint8_t*>(pSrc), reinterpret_cast<uint8_t**>(pDes), in.BitsPerPixel, in.Pixel,
                    in.Line, in.BytesPerLine, &outBytes, &outW, &outH, status == SS_NOTHINGDONE ? 0 : angle);
    // RotateImage answers with status codes, not result codes, so low memory is compared with
    // SS_LOWMEMORY and translated into a result here.
    if (turned == SS_LOWMEMORY) return AoEnd(ERR_LOWMEMORY, SS_LOWMEMORY, plStatus, __LINE__);
    // A depth the turn does not take (32 bits): a failure, the page and its size untouched.
    if (turned != 0) return AoEnd(ERR_NOTSUPPORT, turned, plStatus, __LINE__);
    MDBG(kLevelAo, "", "", "[%s:%d] Auto Orientation Rotate Image End.\n", "Interface", __LINE__);
    // The size comes from the turn, since a quarter turn swaps width and height: 1700 by 2200
    // becomes 2200 by 1700. The row length is stored for 1-bit pages alone, in the BW group.
    ni.OutImage.ImageWidth = static_cast<uint32_t>(outW);
    ni.OutImage.ImageHeight = static_cast<uint32_t>(outH);
    if (in.BitsPerPixel == 1) ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>(outBytes);
    if (dumps && dumpMode != 0)
        MDBG_IMG(0, *pDes, outW, outH, outBytes, dumpMode, in.XRes, in.YRes,
                 PageDumpName("AutoOri", in.CurPages, "_Out.tif").c_str());
    return AoEnd(0, status, plStatus, __LINE__);
}

LUMETRA_API long BookScanCorrection(void* pSrc, void** pDes, NIDATA* pNi, void* /*unused*/, long* plStatus) {
    EntryFrame frame(__LINE__, __func__);
    frame.LogIn();
    frame.LogPointers(pSrc, pDes, pNi);
    // Unlike most entries here, this one insists on a status pointer and refuses the call without
    // one.
    if (plStatus == nullptr) {
        frame.SetResult(ERR_BADVALUE, 0);
        return frame.Finish(nullptr, pNi, nullptr);
    }
    if (!AdmitBookScan(frame, pSrc, pDes, pNi)) return frame.Finish(plStatus, pNi, nullptr);
    NIDATA& ni = *pNi;
    const NIINIMAGE& in = ni.InImage;
    DumpInput(pSrc, ni, "LMBookScanCorrection_pSrc.tif");
    uint8_t* copy = nullptr;
    // The worker is given no row length, so it needs packed rows. `src` is either the caller's own
    // page or the same buffer as `copy`, and must not be freed through `src`.
    uint8_t* src = PackedSource(pSrc, in, &copy);
    const int32_t mode = in.ScanMode & 7;
    uint32_t outWidth = ni.OutImage.ImageWidth, outHeight = ni.OutImage.ImageHeight;
    // A failed copy skips the worker and joins its error path, so the output size written back
    // below is then the one the block already had.
    const long r = src == nullptr
                       ? ERR_LOWMEMORY
                       : BSCBookScanCorrection(src, int32_t(in.Pixel), int32_t(in.Line), mode, mode, in.XRes,
                                               kBSCModeShadowRemoval, reinterpret_cast<uint8_t**>(pDes),
                                               &outWidth, &outHeight);
    // Released straight after the worker, ahead of the result test, so that the failure exit does
    // not leak the packed copy.
    FreeMemory(copy);
    ni.OutImage.ImageWidth = outWidth;
    ni.OutImage.ImageHeight = outHeight;
    // The worker's code goes out unchanged with SS_UNKNOWN beside it, and Finish gets null for the
    // output because there is no finished page.
    if (r != 0) {
        frame.SetResult(r, SS_UNKNOWN);
        return frame.Finish(plStatus, pNi, nullptr);
    }
    frame.SetResult(0, 0);
    DumpOutput(*pDes, ni, static_cast<uint8_t>(in.ScanMode & LM_MODE_MASK), "LMBookScanCorrection_pDes.tif");
    return frame.Finish(plStatus, pNi, pDes);
}

}  // extern "C"

// The fourth argument is in use here: it goes to the worker as a character string. The checks run
// from block and buffers to mode, then sizes, before anything is cast or handed on.
LUMETRA_API long OMRCorrection(void* pSrc, void** pDes, NIDATA* pNi, void* pTemplate, long* plStatus) {
    EntryFrame frame(__LINE__, __func__);
    frame.LogIn();
    frame.LogPointers(pSrc, pDes, pNi);
    if (!frame.CheckBlock(pNi) || !frame.CheckBuffers(pSrc, pDes))
        return frame.Finish(plStatus, pNi, nullptr);
    NIDATA& ni = *pNi;
    const NIINIMAGE& in = ni.InImage;
    if (!frame.CheckScanMode(ni, (in.ScanMode & LM_MODE_MASK) > LM_MODE_BW))
        return frame.Finish(plStatus, pNi, nullptr);
    // The three values are cast to int32_t for the worker. One above INT32_MAX would turn
    // negative, so it is refused together with a wrong depth.
    const bool sizes = in.Pixel <= uint32_t(INT32_MAX) && in.Line <= uint32_t(INT32_MAX) &&
                       in.BytesPerLine <= uint32_t(INT32_MAX);
    if (!frame.CheckDepth(ni, (in.ScanMode & 0x1E) != 0 && sizes, EntryFrame::DepthFailure::BadValue))
        return frame.Finish(plStatus, pNi, nullptr);
    // The worker takes the size as signed values by address, so it passes through locals: the
    // block's size goes in, and whatever the worker leaves comes back.
    auto fullWidth = static_cast<int32_t>(ni.OutImage.ImageWidth);
    auto fullHeight = static_cast<int32_t>(ni.OutImage.ImageHeight);
    long status = 0;
    const long result = OMRCorrect(static_cast<const uint8_t*>(pSrc), in.XRes, 0,
                                   static_cast<int32_t>(in.Pixel), static_cast<int32_t>(in.Line),
                                   static_cast<int32_t>(in.BytesPerLine), reinterpret_cast<uint8_t**>(pDes),
                                   &fullWidth, &fullHeight, static_cast<const char*>(pTemplate), &status);
    ni.OutImage.ImageWidth = static_cast<uint32_t>(fullWidth);
    ni.OutImage.ImageHeight = static_cast<uint32_t>(fullHeight);
    // The output mode follows the input depth, not what the caller asked for: 8 bits give gray, 24
    // give RGB. Like the size, it is written even when the worker failed.
    ni.OutImage.OutMode = in.BitsPerPixel < 9 ? LM_MODE_GRAY : LM_MODE_RGB;
    frame.SetResult(result, status);
    // The output reaches Finish only when the worker returned 0; any other result is closed as a
    // call without a page.
    return frame.Finish(plStatus, pNi, result == 0 ? pDes : nullptr);
}
