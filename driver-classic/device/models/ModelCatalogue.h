// The classic model classes as one table: each class's base, feature list, initial values, class data
// and the small answers it replaces (line boundary, duplex mode and de-multiplexing, flash-RAM CCD
// type, imprinter cancel level, transfer size). A rule a class does not give is its base's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver-classic/device/Scanner.h"

namespace classic {

enum class LineRule : uint8_t { Inherit, Base, Fixed16, Sensor, Duplex };
enum class DuplexRule : uint8_t { Inherit, Base, JpegOrZero, JpegOrThree, JpegOrFour };
enum class DeMuxRule : uint8_t { Inherit, Base, OneLine, InquiryInterlace };
enum class TransferRule : uint8_t { Inherit, Base, ConfigOverride, JpegOwn, Fixed };
// How a class reads the debug configuration's QX417TransferSize at construction.
enum class ConfigKey : uint8_t { Inherit, None, Override, Replace };
// The contact-image-sensor switches a class starts with.
enum class SensorSwitches : uint8_t { Inherit, None, ModelBH, ModelCI };

// Replaced virtual operations (21.101's last column), one bit per slot of CScanner.
enum ModelOperation : uint32_t {
    kOpImageProcessVariable = 1u << 0,
    kOpTransferSize = 1u << 3,
    kOpLineBoundary = 1u << 7,
    kOpDeMuxDuplexInformation = 1u << 9,
    kOpDuplexMode = 1u << 10,
    kOpFlashRAMCCDType = 1u << 11,
    kOpEndorserErrorCancelLevel = 1u << 12,
    kOpAdjustSendingGammaTable = 1u << 13,
    kOpNewScanParameter = 1u << 14,
    kOpImageVariables = 1u << 15,
    kOpBackgroundVariables = 1u << 16,
    kOpVirtualDestructor = 1u << 17,
};

struct ModelClass {
    const char* szName;
    const char* szBase;  // null: CScanner
    const char* szFeatureListName;
    const Device_Features* pFeatures;  // ends with 0
    uint32_t dwOperations;             // ModelOperation bits
    bool blListConstructor;
    // Initial values.
    uint32_t dwTransferSize;
    bool blQualityMode;
    uint32_t dwDuplexMode;
    bool blMultiFeedStyleByFeature62;
    // Rules (Inherit: the base's).
    LineRule line;
    DuplexRule duplex;
    DeMuxRule demux;
    uint8_t bFlashRAMCCDType;           // 0xFF: the base's
    uint8_t bEndorserErrorCancelLevel;  // 0xFF: the base's
    TransferRule transfer;
    ConfigKey config;
    SensorSwitches sensor;
};

extern const ModelClass kModelClasses[];
extern const size_t kModelClassCount;

// The row of a class by its name; null when there is none.
const ModelClass* FindModelClass(const char* name);
// The row of a class's base; null for a class derived from CScanner.
const ModelClass* BaseOf(const ModelClass& model);

// The class data the derivation and the chains read (static members shared with derived classes).
struct ModelClassData {
    double fCutTopDefault = 0;
    uint32_t dwDefaultLineDifference600DPI = 0;
    uint32_t ColorInputDataType_300DPI = 0, ColorInputDataType_600DPI = 0;
};
ModelClassData ClassDataOf(const ModelClass& model);

// A model object of a class of the table.
class CModel : public CScanner {
  public:
    explicit CModel(const ModelClass& model);
    // The list-taking constructor: the class's initial values with another list.
    CModel(const ModelClass& model, const Device_Features* list);

    uint32_t GetTransferSize() override;
    uint32_t GetLineBoundary() override;
    void GetDeMuxDuplexInformation(uint8_t* inLines, uint32_t* interlace) override;
    uint32_t GetDuplexMode(const SCANPARAMETER* parameter) override;
    uint8_t GetFlashRAMCCDType() const override;
    uint8_t GetEndorserErrorCancelLevel() const override;
    // The drop-out-colour shaping of the classes that have one (SpecialGamma.cpp).
    void AdjustSendingGammaTable(uint8_t* table, uint8_t channel, const SCANPARAMETER* caller) override;
    // The contact-image-sensor classes (ContactSensorRule.cpp), the device-JPEG classes
    // (DeviceJpegRule.cpp) and the classes of the rule tables (ScanParameterRules.cpp,
    // RearAlignedRule.cpp, TolvaRule.cpp) run their own derivation and chains; every other class keeps
    // the base's.
    void InitializeNewScanParameter() override;
    void InitializeImageVariables() override;
    // The device-JPEG classes (DeviceJpegRule.cpp) map the JPEG modes in their background chain, the
    // Tolva-sensor classes put the sensor's packing and YCC 4:2:2 conversion before its width change;
    // CModelCB keeps a rear background chain with software gamma from the rear tables.
    void InitializeBackgroundVariables() override;
    void GetImageProcessVariable(uint32_t type, uint32_t* count,
                                 CImageProcess_InitializeParameter** stages) override;

    const ModelClass& Class() const { return m_class; }

    uint32_t dwConfigTransferSize = 0;
    uint32_t dwJPEGTransferSize = 0;
    // Contact-image-sensor switches: re-order sections, cut unused pixels, reverse on the flatbed,
    // on the feeder upward and downward.
    bool blReorderSection = false, blCutSection = false, blReverseFlatbed = false;
    bool blReverseUpward = false, blReverseDownward = false;
    // The sensor's whole line at 300 and 600 dpi (pixels), the side-edge offsets of the non-volatile
    // block (1/600 inch) and the current paper path's offsets (pixels).
    uint16_t wSensorPixels300DPI = 0, wSensorPixels600DPI = 0;
    int32_t lFlatbedSideEdge = 0, lFrontSideEdge = 0, lRearSideEdge = 0;
    int32_t lFrontSensorOffset = 0, lRearSensorOffset = 0;
    // The per-side cuts of the device-JPEG and rear-aligned classes (pixels, pixels, lines) and the
    // rear-aligned classes' colour line offset in lines (RearAlignedRule.cpp).
    uint32_t dwFrontCutLeft = 0, dwFrontCutRight = 0, dwFrontCutTop = 0;
    uint32_t dwRearCutLeft = 0, dwRearCutRight = 0, dwRearCutTop = 0;
    uint32_t dwLineDifferenceLines = 0;
    // CModelCB's rear background chain and its software-gamma record.
    uint32_t dwRearBackgroundProcessCount = 0;
    CImageProcess_InitializeParameter RearBackgroundProcessStages[kChainEntries]{};
    CImageProcess_Parameter_SWGamma RearBackgroundGamma{};
    // The Tolva-sensor classes (TolvaRule.cpp): pixels each side's stages cut (signed while derived)
    // and bytes they pad at each edge, the duplex top offset (inches, the side whose edge comes
    // first) and the colour input type of the last colour derivation (0 none, 1 to 5).
    int32_t dwFrontSensorCutLeft = 0, dwFrontSensorCutRight = 0, dwRearSensorCutLeft = 0,
            dwRearSensorCutRight = 0;
    uint32_t dwFrontPaddingLeftBytes = 0, dwFrontPaddingRightBytes = 0, dwRearPaddingLeftBytes = 0,
             dwRearPaddingRightBytes = 0;
    double fTopOffset = 0;
    uint32_t ColorInputDataType_Current = 0;
    // The rear chain of the classes that keep two.
    uint32_t dwRearImageProcessCount = 0;
    CImageProcess_InitializeParameter RearImageProcessStages[kChainEntries]{};

    SensorSwitches Sensor() const;
    // CModelAC, CModelAE, CModelAF and the classes derived from them.
    bool DeviceJpegClass() const;
    // The class or one of its bases is `name`.
    bool DerivesFrom(const char* name) const;

  private:
    void InitializeVariables();
    void SensorScanParameter();
    void SensorFlags();
    void SensorImageVariables();
    void JpegScanParameter();
    void JpegImageVariables();
    // The rear-aligned classes (the CModelAI and CModelAQ groups): 0 none, 1 the CModelAI group, 2 the
    // CModelAQ group with its colour line difference.
    int RearAlignedGroup() const;
    void RearAlignedScanParameter();
    void RearAlignedImageVariables();
    // CModelCB: the job's front and rear gamma tables in software, one cut and scale for both sides.
    void GammaPerSideImageVariables();
    // The class answers its rear chain for chain type 1.
    bool KeepsTwoChains() const;
    // The Tolva-sensor families: 0 none, 1 the CModelAM family, 2 the CModelAL family (with CModelAP),
    // 3 the CModelCM family.
    int TolvaFamily() const;
    void TolvaScanParameter();
    void TolvaImageVariables();
    // The pixels the CModelAM family's background packing hands on of sensor-wide RGB: the sensor's
    // line less the front's cuts.
    uint32_t TolvaSensorColourPixels() const;
    const ModelClass& m_class;
};

// The factory of a class (a new object with its default constructor), or null for an unknown name.
typedef CScanner* (*ScannerFactory)();
ScannerFactory FactoryOf(const char* name);

}  // namespace classic
