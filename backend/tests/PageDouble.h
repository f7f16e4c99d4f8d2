// The scripted HV driver of the scan tests: its feeder of sheets, what each sheet does, and the page
// bytes it delivers.
#pragma once

#include <cstddef>
#include <cstdint>

enum PageDoubleSheetKind {
    kSheetNormal = 0,    // the page in pieces, the last with the end of page
    kSheetErrorInList,   // the first piece, then a status list holding only `code`
    kSheetStartFails,    // HVStartScan answers `code`
    kSheetErrorWithEnd,  // the page, its last status list holding `code` beside the end of page
    kSheetStalls,        // the first piece, then nothing until the page is stopped
    kSheetStopAnswers,   // the page, then HVStopScan answers `code` (a message of the page's closing packet)
};

struct PageDoubleSheet {
    int kind;
    long code;
};

// Byte `offset` of the page of sheet `sheet` (counted over the life of the double).
inline uint8_t PageDoubleByte(int sheet, size_t offset) {
    return static_cast<uint8_t>((offset * 7u + static_cast<size_t>(sheet) * 31u) ^ (offset >> 9));
}
