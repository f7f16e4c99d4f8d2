// The model object of an open device: its inquiry block, its non-volatile record, the scan
// parameters of the job and the model-dependent answers of the engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "HVInterface.h"
#include "device/DeviceFeatures.h"
#include "device/StageParameters.h"
#include "os/hvobj.h"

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

    virtual bool SetInquiryData(const uint8_t* block);
    virtual void GetImageProcessVariable(uint32_t kind, uint32_t* count,
                                         CImageProcess_InitializeParameter** list);
    virtual void GetIRUVImageProcessVariable(uint32_t* count, CImageProcess_InitializeParameter** list);
    virtual void SetQualityMode(bool quality);
    virtual uint32_t GetJPEGSizeBoundary();
    virtual uint32_t GetTransferSize();
    virtual bool GetFeature(Device_Features feature);
    virtual bool GetQualityMode();
    virtual bool IsT5EOPStyle();
    virtual uint32_t GetLineBoundary();
    virtual DeviceDuplexMultiFeedStyle GetDuplexMultiFeedStyle();
    virtual void SetDuplexMultiFeedStyle(DeviceDuplexMultiFeedStyle style);
    virtual void SetDeMuxDuplex(uint16_t block);
    virtual void GetDeMuxDuplexInformation(uint8_t* unit, uint32_t* block);
    virtual void SetDuplexMode(DeviceDuplexMode mode);
    virtual DeviceDuplexMode GetDuplexMode();
    virtual long GetFlashRAMCCDType();
    virtual void AdjustSendingGammaTable(uint8_t* table, uint8_t channel, uint32_t size,
                                         SCANPARAMETER_UNION* deviceParameters);
    // The device parameters, the page chain and the background chain of a job.
    virtual void InitializeNewScanParameter();
    virtual void InitializeImageVariables(void* item);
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
