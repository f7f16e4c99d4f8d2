// The device settings a caller stores between jobs and the reading thread sends at a job's set-up:
// the imprinter's records, the 2-D convolution filter, and the JPEG tables the general operation
// keeps. Device values are held big-endian, as they are sent.
#pragma once

#include <cstdint>
#include <vector>

namespace classic {

constexpr uint32_t kDhtCounts = 16;
constexpr uint32_t kDhtValueCapacity = 256;
constexpr uint32_t kDqtSize = 64;

// Byte 0 enabled, bytes 1-12 the 24 coefficients as 4-bit sign-magnitude nibbles.
extern uint8_t bK7ASICSend2DConvolutionData[13];

// Byte 0 imprinter on, 1 counter, 2 print-out, 3 date and time mode, 4 page settings.
extern uint8_t DriverParameterImprinter_Enable[32];
extern uint32_t dwImprinterCountInitialValue;
extern uint32_t dwImprinterCountLength;
extern uint32_t dwImprinterCountYPosition;
extern uint32_t dwImprinterPrintOutYPosition;
extern uint32_t dwImprinterDateTimeYPosition;
extern std::vector<uint8_t> DriverParameterImprinter_SendDigitFont;
extern std::vector<uint8_t> ImprinterPrintOutData;
extern std::vector<uint8_t> DriverParameterImprinter_SendDateTimeSymbolData;
// The per-page settings list the general operation sets (one byte an entry).
extern std::vector<uint8_t> DriverParameterImprinter_PageSettingParameter;

// The JPEG tables the general operation reads and writes (quantisation 64 bytes each, Huffman code
// length counts and their value tables).
extern uint8_t bDQT_Y[kDqtSize];
extern uint8_t bDQT_C[kDqtSize];
struct HuffmanTable {
    uint8_t counts[kDhtCounts];
    uint8_t values[kDhtValueCapacity];
    // The values the counts announce, never more than the table holds.
    uint32_t ValueCount() const;
};
extern HuffmanTable bDHT_Y_AC, bDHT_Y_DC, bDHT_C_AC, bDHT_C_DC;

// Clears the imprinter's records and switches (the page-setting list too when `pageSettings`).
void ClearImprinterSettings(bool pageSettings);
// Clears everything of this file (library load, InitializeDriver, TerminateDriver).
void ClearStoredSettings();

}  // namespace classic
