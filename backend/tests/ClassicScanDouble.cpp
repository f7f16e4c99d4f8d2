// A classic-interface driver for the scan tests: a feeder of `count` sheets whose pages are read with
// blocking reads, and a journal of the scan calls.
#include <algorithm>
#include <cstring>
#include <string>

#include "ClassicInterface.h"
#include "PageDouble.h"

#define CLASSIC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
struct State {
    std::string journal;
    int sheets = 0;
    // Pages finished, raised by StopScan and not reset by a new script. It picks the byte pattern
    // of the page being read, so a test must count pages over the life of the double.
    int taken = 0;
    size_t offset = 0;  // read position within the current page
    SCANPARAMETER parameter{};
};
State gState;
}  // namespace

CLASSIC_EXPORT void ClassicScanDoubleScript(int sheets) {
    gState.sheets = sheets;
    gState.journal.clear();
}
// The pointer is into the live journal: copy the text before the next scan call or script changes
// it.
CLASSIC_EXPORT const char* ClassicScanDoubleJournal() {
    return gState.journal.c_str();
}
CLASSIC_EXPORT void ClassicScanDoubleParameter(SCANPARAMETER* out) {
    *out = gState.parameter;
}

CLASSIC_EXPORT CL_BOOL InitializeDriver(void) {
    return 1;
}
CLASSIC_EXPORT CL_BOOL InitializeScanner(void) {
    return 1;
}
CLASSIC_EXPORT CL_BOOL TerminateDriver(void) {
    return 1;
}
CLASSIC_EXPORT CL_BOOL GetScannerAbilityEx(SCANNERABILITYEX* a) {
    std::memset(a, 0, sizeof *a);
    a->ADFMaxWidth = 2550;
    a->ADFMaxLength = 4200;
    a->ScanMethod = 0x04;
    a->OpticalRes = 600;
    return 1;
}
CLASSIC_EXPORT CL_BOOL GetLastStatusCode(void* /*out*/, long* code) {
    *code = 0;
    return 1;
}
CLASSIC_EXPORT CL_BOOL GetADFStatus(uint8_t* status) {
    *status = gState.sheets > 0 ? 1 : 0;
    return 1;
}
CLASSIC_EXPORT CL_BOOL StartScanJob(void) {
    gState.journal += "StartScanJob;";
    return 1;
}
CLASSIC_EXPORT CL_BOOL EndScanJob(void) {
    gState.journal += "EndScanJob;";
    return 1;
}
CLASSIC_EXPORT CL_BOOL SetScanParameter(SCANPARAMETER* p) {
    gState.parameter = *p;
    gState.journal += "SetScanParameter;";
    return 1;
}
CLASSIC_EXPORT CL_BOOL SetGammaTable(uint8_t* /*table*/, uint8_t colour, uint16_t size) {
    gState.journal += "SetGammaTable" + std::to_string(colour) + "/" + std::to_string(size) + ";";
    return 1;
}
CLASSIC_EXPORT CL_BOOL StartScan(void) {
    // The count falls when the page starts, so GetADFStatus already reports an empty feeder while
    // the last sheet is being read.
    --gState.sheets;
    gState.offset = 0;
    gState.journal += "StartScan;";
    return 1;
}
CLASSIC_EXPORT CL_BOOL StopScan(void) {
    ++gState.taken;
    gState.journal += "StopScan;";
    return 1;
}
// The device crops: a page of half the window's lines.
CLASSIC_EXPORT CL_BOOL ReadScanEx(IO_STATUS* io) {
    // Bytes per line: 2550 pixels of 24 bits make 7650. Without parameters this is 0, and the
    // checks below then answer no lines instead of dividing by zero.
    const uint32_t line = uint32_t{gState.parameter.PixelNum} * gState.parameter.BitsPerPixel / 8;
    const uint32_t lines = line != 0 ? io->dwRequestedBytes / line : 0;
    const uint32_t page = gState.parameter.LineNum / 2;
    const uint32_t done = line != 0 ? static_cast<uint32_t>(gState.offset / line) : 0;
    // With a LineNum of 100 the page has 50 lines: requests for 40 lines get 40, then 10, then 0.
    io->dwEffectiveLines = done >= page ? 0 : std::min(lines, page - done);
    for (uint32_t i = 0; i < io->dwEffectiveLines * line; ++i) {
        // The pattern runs on from the page's start, so the bytes do not depend on how the reads
        // are split.
        io->pBuffer[i] = PageDoubleByte(gState.taken, gState.offset + i);
    }
    gState.offset += size_t{io->dwEffectiveLines} * line;
    gState.journal += "ReadScanEx;";
    return 1;
}
// Unlike ReadScanEx this fills the whole count and does not look at the page's length; both move
// the same offset.
CLASSIC_EXPORT CL_BOOL ReadScan(uint8_t* /*status*/, uint8_t* buffer, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) buffer[i] = PageDoubleByte(gState.taken, gState.offset + i);
    gState.offset += count;
    gState.journal += "ReadScan;";
    return 1;
}
