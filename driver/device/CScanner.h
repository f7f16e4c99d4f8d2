// The model object of an open device: its inquiry block, its non-volatile record, the scan
// parameters of the job and the model-dependent answers of the engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "HVInterface.h"
#include "device/DeviceFeatures.h"
#include "os/hvobj.h"
#include "stages/StageParameters.h"

typedef uint32_t DeviceDuplexMode;
typedef uint32_t DeviceDuplexMultiFeedStyle;

constexpr size_t kInquirySize = 265;
constexpr size_t kNVM100Size = 132;
constexpr size_t kNVM200Size = 261;
constexpr size_t kStageParameterSize = 3488;
constexpr uint32_t kChainEntries = 8;
constexpr uint32_t kFeatureBytes = 9;
constexpr uint32_t kBaseTransferSize = 65536;
constexpr uint32_t kModelTransferSize = 262144;

typedef union HV_InquiryData_UNION {
    uint8_t byRaw[kInquirySize];
} HV_InquiryData_UNION;

// The window that the SetWindow command carries; numbers big-endian.
constexpr size_t kWindowSize = 96;
typedef union HV_WindowDataSet_VER2 {
    uint8_t byRaw[kWindowSize];
} HV_WindowDataSet_VER2;

struct CScannerManagerScannerItem;

class CScanner : public HVObj {
  public:
    CScanner();
    explicit CScanner(const Device_Features* features);
    virtual ~CScanner();
    CScanner(const CScanner&) = delete;
    CScanner& operator=(const CScanner&) = delete;

    // The model hooks, called by the device open (inquiry) and by the job start and its threads
    // (everything else); a model class overrides what differs from the base answer.

    // Stores an inquiry block of version 2 (at most kInquirySize bytes); false for other versions.
    virtual bool SetInquiryData(const uint8_t* block);
    // The stage chain of a kind (0/1 front/rear page, 2/3 front/rear background); else count 0.
    virtual void GetImageProcessVariable(uint32_t kind, uint32_t* count,
                                         CImageProcess_InitializeParameter** list);
    // The stage chain of an IR/UV scan.
    virtual void GetIRUVImageProcessVariable(uint32_t* count, CImageProcess_InitializeParameter** list);
    // Stores the quality mode that GetQualityMode answers.
    virtual void SetQualityMode(bool quality);
    // The multiple that device JPEG page sizes are rounded to (base 16).
    virtual uint32_t GetJPEGSizeBoundary();
    // Bytes per device read for the job's device parameters (ADF reads capped to one inch unless a
    // feature says otherwise).
    virtual uint32_t GetTransferSize();
    // Whether the model lists the feature.
    virtual bool GetFeature(Device_Features feature);
    virtual bool GetQualityMode();
    // Whether page ends come in the T5 end-of-page style.
    virtual bool IsT5EOPStyle();
    // The line multiple of the device scan mode, from the inquiry block (never 0).
    virtual uint32_t GetLineBoundary();
    // The multi-feed style of the running duplex job, as the job start stored it.
    virtual DeviceDuplexMultiFeedStyle GetDuplexMultiFeedStyle();
    virtual void SetDuplexMultiFeedStyle(DeviceDuplexMultiFeedStyle style);
    // Stores the device's duplex de-multiplexing block for the job.
    virtual void SetDeMuxDuplex(uint16_t block);
    // The de-multiplexing unit and block of the job (base: none, 0 and 0).
    virtual void GetDeMuxDuplexInformation(uint8_t* unit, uint32_t* block);
    // Stores the device's duplex transfer mode for the job; GetDuplexMode answers it.
    virtual void SetDuplexMode(DeviceDuplexMode mode);
    virtual DeviceDuplexMode GetDuplexMode();
    // The sensor type kept in flash (base 0).
    virtual long GetFlashRAMCCDType();
    // Changes a gamma table of `size` bytes for `channel` before it is sent (base: unchanged).
    virtual void AdjustSendingGammaTable(uint8_t* table, uint8_t channel, uint32_t size,
                                         SCANPARAMETER_UNION* deviceParameters);
    // Derives NewScanParameter (the device parameters) from APScanParameter (the caller's).
    virtual void InitializeNewScanParameter();
    // Builds the page chains for the item's job from the device and caller parameters.
    virtual void InitializeImageVariables(void* item);
    // Builds the background chains for the item's job.
    virtual void InitializeBackgroundVariables(void* item);

    void GetInquiryData(HV_InquiryData_UNION* out) const;
    const uint8_t* Inquiry() const { return byInquiry; }
    // Bytes of the inquiry block the device actually gave (at most kInquirySize).
    size_t InquiryLength() const { return wInquiryLength; }
    bool SetNVMData(const uint8_t* record, uint8_t version, uint16_t size);
    uint8_t GetNVMVersion() const { return byNVMVersion; }
    const uint8_t* NVMRecord() const { return byNVMVersion == 1 ? byNVM100 : byNVM200; }
    void SetAPScanParameter(const SCANPARAMETER_UNION* p);
    void GetAPScanParameter(SCANPARAMETER_UNION* p) const;
    void GetNewScanParameter(SCANPARAMETER_UNION* p) const;
    bool SetAPHWImageProcParm(const HWIMAGEPROCPARAMETER_UNION* p, int side);
    bool GetAPHWImageProcParm(HWIMAGEPROCPARAMETER_UNION* p, int index) const;
    void TransformScanParameter(void* item);

    static void GetWindowDescriptor(CScannerManagerScannerItem* item, HV_WindowDataSet_VER2* window,
                                    const SCANPARAMETER_UNION* parameters);
    void GetWindowDescriptor(CScannerManagerScannerItem* item, HV_WindowDataSet_VER2* window) const;

    static uint8_t GetPixelBoundaryFWSide(CScannerManagerScannerItem* item, const SCANPARAMETER_UNION* p);
    static uint8_t GetPixelBoundaryAPSide(CScannerManagerScannerItem* item, const SCANPARAMETER_UNION* p);

    uint8_t byInquiry[kInquirySize];
    uint8_t byNVMVersion;
    uint8_t byNVM100[kNVM100Size];
    uint8_t byNVM200[kNVM200Size];
    SCANPARAMETER_UNION APScanParameter;
    SCANPARAMETER_UNION NewScanParameter;
    bool blHWImageProcessOn;
    bool blImageMayDeform;
    HWIMAGEPROCPARAMETER_UNION APHWImageProcParam[2];
    bool blQualityMode;
    bool blT5EOPStyle;
    uint32_t dwTransferSize;
    uint32_t dwLineCount;
    uint32_t dwLength;
    uint32_t dwLinePadding;
    bool blSoftwareResize;
    DeviceDuplexMode dwDuplexMode;
    uint16_t wDeMuxDuplex;
    DeviceDuplexMultiFeedStyle dwDuplexMultiFeedStyle;
    uint8_t* pStageParameters;
    uint32_t dwImageProcessCount;
    CImageProcess_InitializeParameter ImageProcessVariables[kChainEntries];
    uint32_t dwBackgroundProcessCount;
    CImageProcess_InitializeParameter BackgroundProcessVariables[kChainEntries];
    uint32_t dwIRUVProcessCount;
    CImageProcess_InitializeParameter IRUVProcessVariables[kChainEntries];
    uint32_t dwLeftCut;
    uint32_t dwRightCut;
    uint32_t dwTopCut;
    uint8_t* pFeatures;
    bool blCalibrationDataOpen;
    uint16_t wInquiryLength;

  protected:
    void InitObject(const Device_Features* features);
    // The defaults every model class sets.
    void SetModelDefaults(DeviceDuplexMode duplexMode);
};
