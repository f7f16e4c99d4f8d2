// The steps that turn the device's scan parameter into one side's host stage chain: colour packing,
// software gamma, the cut of the added pixels and lines, the resize back to the caller's pixels and
// lines, and the format conversion to the caller's mode. Widths in pixels, cuts in pixels and lines.
#pragma once

#include <cstdint>

#include "driver-classic/device/Scanner.h"

namespace classic {

// How a rule's conversion step differs from the base one.
struct ConvertOptions {
    // The T5 YCC stage tests the caller's CompressionArgument instead of the device's.
    bool callerCompression = false;
    // Halftone stage when 1 <= HTPatternNo <= inquiry byte 63, its index the pattern number itself.
    bool plainHalftone = false;
    // The caller's mode as the conversion reads it; -1: its ScanMode.
    int callerMode = -1;
};

// The device format a chain starts from: its mode and bits per pixel (device JPEG modes read as the
// colour or gray lines they decode to).
struct WorkingFormat {
    uint32_t mode;
    uint32_t bits;
};

class ChainBuilder {
  public:
    ChainBuilder(CScanner& scanner, CImageProcess_InitializeParameter* entries, uint32_t* count);
    // A chain over its own records (the background chain's).
    ChainBuilder(CScanner& scanner, CImageProcess_InitializeParameter* entries, uint32_t* count,
                 ImageRecords& records);

    // The device format the later steps read (default: the device parameter's mode and bits).
    void SetWorkingFormat(WorkingFormat f) { format_ = f; }
    const WorkingFormat& Format() const { return format_; }
    uint32_t Count() const { return *count_; }

    void Add(uint32_t stageId, void* record);
    // QX417 colour packing when the device packs 24-bit colour lines.
    void ColourPack();
    // Software gamma with feature 44 on gray and colour device data, from the job's tables 1 to 3
    // (`slotOffset` 4: the rear's 5 to 7) into `record`.
    void SoftwareGamma();
    void SoftwareGamma(CImageProcess_Parameter_SWGamma& record, int slotOffset);
    // The cut of the scanner's cut members when any is non-zero, over lines of `pixel` pixels.
    void Cut(uint32_t pixel);
    // A cut stage of the given members into `r` when any is non-zero (1-bit data: bytes).
    void Cut(CImageProcess_Parameter_CutImage& r, uint32_t pixel, uint32_t left, uint32_t right, uint32_t top,
             bool delayTop);
    // The resize to the caller's pixels and lines by stage `stageId` from `sourceWidth` pixels, the
    // source length without the padding lines and `cutTop`.
    void Scale(uint32_t stageId, uint32_t sourceWidth);
    void Scale(uint32_t stageId, uint32_t sourceWidth, uint32_t cutTop);
    // The Tolva YCC 4:2:2 to RGB24 stage over `pixel` pixels into `record`.
    void TolvaYccToColour(uint32_t pixel, CImageProcess_Parameter_T5YCCToC24& record);
    // The conversions from the device's mode to the caller's when mode and depth both differ.
    void Convert(const ConvertOptions& options = {});

  private:
    CScanner& s_;
    CImageProcess_InitializeParameter* entries_;
    uint32_t* count_;
    ImageRecords& r_;
    WorkingFormat format_;
};

// Bits per pixel of a scale stage over data of the working mode.
uint32_t ScaleBits(uint32_t mode);

// Nearest when the device's ExtScanParam has bit 14, the quality mode is off or the device scans
// 1 bit; else bilinear.
uint32_t SensorScaleStage(const CScanner& scanner);

}  // namespace classic
