// The steps that turn the device's scan parameter into one side's host stage chain: colour packing,
// software gamma, the cut of the added pixels and lines, the resize back to the caller's pixels and
// lines, and the format conversion to the caller's mode. Widths in pixels, cuts in pixels and lines.
#pragma once

#include <cstdint>

#include "driver-classic/device/Scanner.h"

namespace classic {

class ChainBuilder {
  public:
    ChainBuilder(CScanner& scanner, CImageProcess_InitializeParameter* entries, uint32_t* count);

    void Add(uint32_t stageId, void* record);
    // QX417 colour packing when the device packs 24-bit colour lines.
    void ColourPack();
    // Software gamma with feature 44 on gray and colour device data, from the job's tables 1 to 3
    // (`slotOffset` 4: the rear's 5 to 7) into `record`.
    void SoftwareGamma();
    void SoftwareGamma(CImageProcess_Parameter_SWGamma& record, int slotOffset);
    // The cut of the scanner's cut members when any is non-zero, over lines of `pixel` pixels.
    void Cut(uint32_t pixel);
    // A side's cut into `record` when any cut is non-zero; `delay`: the top lines go from the page's end.
    void Cut(uint32_t pixel, uint32_t left, uint32_t right, uint32_t top, bool delay,
             CImageProcess_Parameter_CutImage& record);
    // The resize to the caller's pixels and lines by stage `stageId` from `sourceWidth` pixels; the
    // source length less the padding lines and `cutTop`.
    void Scale(uint32_t stageId, uint32_t sourceWidth);
    void Scale(uint32_t stageId, uint32_t sourceWidth, uint32_t cutTop);
    // The conversions from the device's mode to the caller's when mode and depth both differ. The
    // two-chain rule tests the caller's compression for YCC and takes halftone pattern n as matrix n
    // when the device has that many patterns.
    // The Tolva YCC 4:2:2 to RGB24 stage over `pixel` pixels into `record`.
    void TolvaYccToColour(uint32_t pixel, CImageProcess_Parameter_T5YCCToC24& record);
    enum class ConvertRule : uint8_t { Base, TwoChain };
    void Convert(ConvertRule rule = ConvertRule::Base);

  private:
    CScanner& s_;
    CImageProcess_InitializeParameter* entries_;
    uint32_t* count_;
};

// Nearest when the device's ExtScanParam has bit 14, the quality mode is off or the device scans
// 1 bit; else bilinear.
uint32_t SensorScaleStage(const CScanner& scanner);

}  // namespace classic
