/*
 * Holds the settings kept between jobs as plain globals, with the two functions that empty them.
 * ClearStoredSettings includes the imprinter's part by calling ClearImprinterSettings. No lock is
 * taken here, so callers must not clear while another thread reads.
 */
#include "driver-classic/job/StoredSettings.h"

#include <cstring>

namespace classic {

uint8_t bK7ASICSend2DConvolutionData[13];
uint8_t DriverParameterImprinter_Enable[32];
uint32_t dwImprinterCountInitialValue = 0;
uint32_t dwImprinterCountLength = 0;
uint32_t dwImprinterCountYPosition = 0;
uint32_t dwImprinterPrintOutYPosition = 0;
uint32_t dwImprinterDateTimeYPosition = 0;
std::vector<uint8_t> DriverParameterImprinter_SendDigitFont;
std::vector<uint8_t> ImprinterPrintOutData;
std::vector<uint8_t> DriverParameterImprinter_SendDateTimeSymbolData;
std::vector<uint8_t> DriverParameterImprinter_PageSettingParameter;
uint8_t bDQT_Y[kDqtSize];
uint8_t bDQT_C[kDqtSize];
HuffmanTable bDHT_Y_AC, bDHT_Y_DC, bDHT_C_AC, bDHT_C_DC;

uint32_t HuffmanTable::ValueCount() const {
    uint32_t sum = 0;
    for (uint8_t c : counts) sum += c;
    // Sixteen counts of up to 255 can add up to 4080; the cap at 256 keeps a reader of `values`
    // inside the array.
    return sum < kDhtValueCapacity ? sum : kDhtValueCapacity;
}

void ClearImprinterSettings(bool pageSettings) {
    memset(DriverParameterImprinter_Enable, 0, sizeof DriverParameterImprinter_Enable);
    dwImprinterCountInitialValue = dwImprinterCountLength = dwImprinterCountYPosition = 0;
    dwImprinterPrintOutYPosition = dwImprinterDateTimeYPosition = 0;
    // Swapping with an empty temporary also releases the memory, which clear() would not do.
    std::vector<uint8_t>().swap(DriverParameterImprinter_SendDigitFont);
    std::vector<uint8_t>().swap(ImprinterPrintOutData);
    std::vector<uint8_t>().swap(DriverParameterImprinter_SendDateTimeSymbolData);
    if (pageSettings) std::vector<uint8_t>().swap(DriverParameterImprinter_PageSettingParameter);
}

void ClearStoredSettings() {
    ClearImprinterSettings(true);
    memset(bK7ASICSend2DConvolutionData, 0, sizeof bK7ASICSend2DConvolutionData);
    memset(bDQT_Y, 0, sizeof bDQT_Y);
    memset(bDQT_C, 0, sizeof bDQT_C);
    // The empty initialiser zeroes counts and values alike, so ValueCount answers 0 afterwards.
    for (HuffmanTable* t : {&bDHT_Y_AC, &bDHT_Y_DC, &bDHT_C_AC, &bDHT_C_DC}) *t = HuffmanTable{};
}

}  // namespace classic
