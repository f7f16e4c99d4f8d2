/*
 * Gives an image entry point its log lines, argument checks and closing step around one shared
 * pair of result and status. A check that fails logs the bad value, stores its pair and returns
 * false; the caller should then stop and return through Finish, since a later failure would
 * overwrite the pair. If nothing fails, the pair stays at 0 and 0. The free functions stand apart
 * from that state: they provide the output block, write the size back into the caller's block, and
 * name, write and delete debug dumps.
 */
#include "entries/InterfaceFrame.h"

#include <climits>
#include <cstdarg>
#include <cstdio>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "core/dump.h"

namespace {

constexpr const char* kSourceName = "Interface";

}  // namespace

void EntryFrame::Log(uint32_t level, const char* format, ...) const {
    // Leaves before any formatting, so a call costs little while debugging is off.
    if (nDebugLevel == 0) return;
    char message[512];
    va_list args;
    va_start(args, format);
    // A message longer than 511 characters is cut, not overrun.
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    MDBG(level, "", "", "[%s:%d] %s %s\n", kSourceName, line_, name_, message);
}

void EntryFrame::LogIn() const {
    Log(kLevelFrame, "In");
}

void EntryFrame::LogPointers(const void* pSrc, void* const* pDes, const NIDATA* pNi) const {
    Log(kLevelFrame, "In: pSrc=%p, pDes=%p, pNi=%p", pSrc, static_cast<const void*>(pDes),
        static_cast<const void*>(pNi));
}

void EntryFrame::LogMembers(const NIDATA& ni, bool withOutMode) const {
    Log(kLevelMembers, "In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d", ni.InImage.ScanType,
        ni.InImage.ScanMode);
    Log(kLevelMembers, "In: pNi->InImage.CurPages=%d", ni.InImage.CurPages);
    if (withOutMode) Log(kLevelMembers, "In: pNi->OutImage.OutMode=%d", ni.OutImage.OutMode);
}

// Has to come before LogMembers, CheckScanMode and CheckDepth, which take the block by reference.
bool EntryFrame::CheckBlock(const NIDATA* pNi) {
    if (pNi != nullptr) return true;
    Log(kLevelFrame, "Error!!Bad value: pNi=%p", static_cast<const void*>(pNi));
    SetResult(ERR_BADVALUE, SS_BADARGUMENT);
    return false;
}

// Tests pDes but not *pDes: a null *pDes is valid and tells ProvideOutput to allocate.
bool EntryFrame::CheckBuffers(const void* pSrc, void* const* pDes) {
    if (pSrc != nullptr && pDes != nullptr) return true;
    Log(kLevelFrame, "Error!!Illegal input buffer: pSrc=%p, pDes=%p", pSrc, static_cast<const void*>(pDes));
    SetResult(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER);
    return false;
}

// The caller decides what is accepted; ni serves just to log the refused value. CheckDepth works
// the same way.
bool EntryFrame::CheckScanMode(const NIDATA& ni, bool accepted) {
    if (accepted) return true;
    Log(kLevelFrame, "Error!!Bad value: pNi->InImage.ScanMode=%d", ni.InImage.ScanMode);
    SetResult(ERR_BADVALUE, SS_BADMODE);
    return false;
}

bool EntryFrame::CheckDepth(const NIDATA& ni, bool accepted, DepthFailure failure) {
    if (accepted) return true;
    if (failure == DepthFailure::NotSupported) {
        Log(kLevelFrame, "Error!!Not supported: pNi->InImage.BitsPerPixel=%d", ni.InImage.BitsPerPixel);
        SetResult(ERR_NOTSUPPORT, SS_NOTSUPPORT);
    } else {
        Log(kLevelFrame, "Error!!Bad value: pNi->InImage.BitsPerPixel=%d", ni.InImage.BitsPerPixel);
        SetResult(ERR_BADVALUE, SS_BITSUNSUPPORTED);
    }
    return false;
}

// May be called after a failed check: null pointers skip their own step or log line. A pDes that
// isn't null is read through.
long EntryFrame::Finish(long* plStatus, const NIDATA* pNi, void* const* pDes) const {
    if (plStatus != nullptr) *plStatus = status_;
    if (pNi != nullptr) {
        Log(kLevelFrame, "Out: OutImage.ImageWidth=%d, OutImage.ImageHeight=%d",
            static_cast<int>(pNi->OutImage.ImageWidth), static_cast<int>(pNi->OutImage.ImageHeight));
    }
    if (pDes != nullptr) Log(kLevelFrame, "Out: *pDes=%p", *pDes);
    Log(kLevelFrame, "Out: Msg=%d, Status=%d", static_cast<int>(result_), static_cast<int>(status_));
    return result_;
}

// pDes itself must not be null. The size applies to a new block alone, and after a failed
// allocation *pDes stays null.
void* ProvideOutput(void** pDes, uint64_t size, uint32_t flags) {
    if (*pDes != nullptr) return *pDes;
    void* block = AllocateMemory(nullptr, size, flags);
    if (block != nullptr) *pDes = block;
    return block;
}

bool WriteBackSize(NIDATA& ni, uint32_t width, uint32_t height, uint16_t bitsPerPixel) {
    ni.OutImage.ImageWidth = width;
    ni.OutImage.ImageHeight = height;
    if (bitsPerPixel != 1) return true;
    // The row length field has 16 bits. A width of 600000 one-bit pixels needs at least 75000
    // bytes, above 65535, so the function returns false, with width and height already stored.
    const uint64_t row = RowBytes(width, 1);
    if (row > UINT16_MAX) return false;
    ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>(row);
    return true;
}

void DefaultOutMode(NIDATA& ni) {
    if (ni.OutImage.OutMode == 0) ni.OutImage.OutMode = ni.InImage.ScanMode & LM_MODE_MASK;
}

std::string PageDumpName(const char* head, uint16_t page, const char* tail) {
    char digits[8];
    // Page 7 gives "0007" and page 12345 gives "2345"; the remainder keeps the number at four
    // digits.
    snprintf(digits, sizeof digits, "%04d", page % 10000);
    return std::string(head) + digits + tail;
}

void DeleteNumberedDumps(const char* head, const char* tail) {
    // Stops at the first number that can't be deleted, so dumps after a gap remain.
    for (uint16_t n = 1; n < 10000; ++n)
        if (std::remove(DebugFilePath(PageDumpName(head, n, tail).c_str()).c_str()) != 0) break;
}

void DumpInput(const void* pSrc, const NIDATA& ni, const char* fileName) {
    const NIINIMAGE& in = ni.InImage;
    MDBG_IMG(kLevelFrameDump, pSrc, in.Pixel, in.Line, in.BytesPerLine, in.ScanMode, in.XRes, in.YRes,
             fileName);
}

void DumpOutput(const void* pDes, const NIDATA& ni, uint8_t mode, const char* fileName,
                uint64_t bytesPerLine) {
    const uint64_t row =
        bytesPerLine != 0 ? bytesPerLine : RowBytes(ni.OutImage.ImageWidth, ni.InImage.BitsPerPixel);
    // The dump call takes the row length as long, so a longer row is not dumped.
    if (row > static_cast<uint64_t>(LONG_MAX)) return;
    MDBG_IMG(kLevelFrameDump, pDes, ni.OutImage.ImageWidth, ni.OutImage.ImageHeight, static_cast<long>(row),
             mode, ni.InImage.XRes, ni.InImage.YRes, fileName);
}
