// The classic scanner base class: what the driver knows of the open model (its feature numbers, the
// caller's and the derived scan parameter, the non-volatile copy) and the small answers every model
// gives: device read size in bytes, line and pixel granularity, duplex delivery, and the 79-byte
// SET WINDOW block (big-endian, positions in 1/1200 inch from the caller's 1/300 inch).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ClassicInterface.h"
#include "driver-classic/os/ClassicStatus.h"
#include "driver/stages/StageParameters.h"

namespace classic {

typedef int32_t Device_Features;

constexpr size_t kFeatureBytes = 9;
constexpr size_t kInquirySize = 165;
constexpr size_t kWindowHeaderSize = 8;
constexpr size_t kWindowDescriptorSize = 71;
constexpr size_t kWindowBlockSize = kWindowHeaderSize + kWindowDescriptorSize;
constexpr uint32_t kDefaultTransferSize = 0x10000;

// The INQUIRY block of the open device (page 0), kept when the scanner is opened.
extern uint8_t InquiryData[kInquirySize];

struct HV_WindowDescription {
    uint8_t bytes[kWindowDescriptorSize];
};

// A chain entry: the shared stage engine's (one stage id and its parameter record).
using ::CImageProcess_InitializeParameter;

// The parameter records the chains point at: members of the scanner, rebuilt by every job start.
struct ImageRecords {
    CImageProcess_Parameter_Pixel pack{};
    CImageProcess_Parameter_SWGamma gamma{};
    CImageProcess_Parameter_SWGamma rearGamma{};
    CImageProcess_Parameter_ModelCIRgbCisPack sensor[2]{};  // front, rear
    CImageProcess_Parameter_CutImage cut{};
    CImageProcess_Parameter_CutImage cutRear{};
    CImageProcess_Parameter_LineDifference lineDifference[2]{};  // front, rear
    CImageProcess_Parameter_TolvaCisPack tolva[2]{};
    CImageProcess_Parameter_T5YCCToC24 tolvaYcc[2]{};
    CImageProcess_Parameter_TolvaYCC422ToTrueGray trueGray[2]{};
    CImageProcess_Parameter_LeftRightPadding padding[2]{};
    CImageProcess_Parameter_Scale scale{};
    CImageProcess_Parameter_T5YCCToC24 fromYcc{};
    CImageProcess_Parameter_C24ToT5YCC toYcc{};
    CImageProcess_Parameter_ColorToGray toGray{};
    CImageProcess_Parameter_G8ToLineart lineart{};
    CImageProcess_Parameter_G8ToHalftone halftone{};
    CImageProcess_Parameter_Pixel diffusion{};
    CImageProcess_Parameter_Pixel unpack{};
};

// How a model's background chain differs from the base rule.
struct BackgroundOptions {
    bool colourPacking = true;  // the QX417 packing stage for a device that packs colour
    // Device JPEG modes 7 to 9 read as colour and 10, 11 as gray (else 7 to 10 colour, 11 gray).
    bool jpegModes = false;
    // Software gamma with feature 44 after the packing (front tables; the rear chain's record is the
    // caller's to fill).
    bool softwareGamma = false;
    // The Tolva sensor's steps before the width change: its segments in order (colour input type 3:
    // RGB over the sensor, 5: YCC 4:2:2 over the sensor) and the YCC 4:2:2 conversion.
    bool tolvaSensor = false;
    uint32_t colourInputType = 0;
    // Pixels the packing of sensor-wide RGB hands on; 0: the caller's width at the device's resolution.
    uint32_t sensorColourPixels = 0;
};

constexpr int kChainEntries = 8;

class CScanner : public HVObj {
  public:
    explicit CScanner(const Device_Features* list);
    CScanner();
    virtual ~CScanner();
    CScanner(const CScanner&) = delete;
    CScanner& operator=(const CScanner&) = delete;

    // Slots 0 to 16.
    virtual void GetImageProcessVariable(uint32_t type, uint32_t* count,
                                         CImageProcess_InitializeParameter** stages);
    virtual void SetNvmData(const NVMDATA* data);
    virtual void SetQualityMode(bool quality) { blQualityMode = quality; }
    virtual uint32_t GetTransferSize();
    virtual bool GetFeature(Device_Features n) const;
    virtual bool GetQualityMode() const { return blQualityMode; }
    virtual bool IsT5EOPStyle() const;
    virtual uint32_t GetLineBoundary();
    virtual uint32_t GetDuplexMultiFeedStyle() const { return dwDuplexMultiFeedStyle; }
    virtual void GetDeMuxDuplexInformation(uint8_t* inLines, uint32_t* interlace);
    virtual uint32_t GetDuplexMode(const SCANPARAMETER* parameter);
    virtual uint8_t GetFlashRAMCCDType() const { return 0; }
    virtual uint8_t GetEndorserErrorCancelLevel() const { return 1; }
    virtual void AdjustSendingGammaTable(uint8_t* table, uint8_t channel, const SCANPARAMETER* caller);
    // The base derivation of the device's parameter from the caller's (NewScanParameter.cpp).
    virtual void InitializeNewScanParameter();
    // The base chain from the two parameters (ImageVariables.cpp).
    virtual void InitializeImageVariables();
    // The base background chain: the device raster of one side to the caller's format and width
    // (BackgroundVariables.cpp).
    virtual void InitializeBackgroundVariables();
    void BuildBackgroundChain(const BackgroundOptions& options);
    // A software-gamma record of the background chain: gamma slots from `first` (1 front, 5 rear).
    void BackgroundGamma(CImageProcess_Parameter_SWGamma& g, uint32_t pixels, int first) const;
    // The raster width W of one side at the device's resolution (pixels).
    uint32_t BackgroundRasterWidth() const;

    void InitObject(const Device_Features* list);
    void SetScanParameter(const SCANPARAMETER* caller);
    void GetSaveScanParameter(SCANPARAMETER* out) const { *out = SaveScanParameter; }
    void GetNewScanParameter(SCANPARAMETER* out) const { *out = NewScanParameter; }
    // The descriptor of the derived parameter; the quality bit cleared for a gray scan of a binary request.
    void GetWindowDescriptor(HV_WindowDescription* out) const;
    // The descriptor of `p`; model features are asked of pScanner.
    static void GetWindowDescriptor(HV_WindowDescription* out, const SCANPARAMETER* p);
    static uint32_t GetPixelBoundaryFWSide(const SCANPARAMETER* p);
    static uint32_t GetPixelBoundaryAPSide(const SCANPARAMETER* p);

    // The base transfer rule for a nominal size (used by models with their own nominal size).
    uint32_t TransferSizeFor(uint32_t nominal) const;

    SCANPARAMETER SaveScanParameter{};
    SCANPARAMETER NewScanParameter{};
    NVMDATA NvmData{};
    bool blQualityMode = true;
    uint32_t dwTransferSize = kDefaultTransferSize;
    bool blT5EOPStyle = false;
    uint32_t dwDuplexMode = 0;
    uint32_t dwDuplexMultiFeedStyle = 0;
    uint32_t dwScanLines = 0;
    uint32_t dwScanLength = 0;
    bool blSoftwareScale = false;
    uint32_t dwPaddingLines = 0;
    bool blGrayScanForBinary = false;
    int32_t lRearTopOffset = 0;
    int32_t lRearLeftOffset = 0;
    uint32_t dwImageCutLeft = 0;
    uint32_t dwImageCutRight = 0;
    uint32_t dwImageCutTop = 0;
    uint32_t dwImageProcessCount = 0;
    CImageProcess_InitializeParameter ImageProcessStages[kChainEntries]{};
    ImageRecords Records;
    // The job's eight gamma tables (slots 1-3 front red, green, blue), set by the job before
    // SetScanParameter; null: identity.
    const uint8_t (*pGammaTables)[256] = nullptr;
    uint32_t dwBackgroundProcessCount = 0;
    CImageProcess_InitializeParameter BackgroundProcessStages[kChainEntries]{};
    ImageRecords BackgroundRecords;

  private:
    uint8_t* pFeatureBits = nullptr;
};

// The model object of the selected device; null while none is selected.
extern CScanner* pScanner;

// The open model has feature n; false while no model is selected.
bool ModelHas(Device_Features n);

// The least common multiple of two boundaries, a boundary of 0 counting as 1, computed in 64 bits and
// bounded to 0xFFFFFFFF.
uint32_t GetLCM(uint32_t a, uint32_t b);
// A device boundary: 0 counts as 1.
inline uint32_t Boundary(uint32_t value) {
    return value == 0 ? 1 : value;
}
// The 16-bit big-endian value of the inquiry block at `offset`.
uint16_t InquiryWord(size_t offset);

}  // namespace classic
