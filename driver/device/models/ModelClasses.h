// The model classes of the HV driver: feature lists, defaults, factories and constant answers.
#pragma once

#include "device/CScanner.h"

extern const Device_Features ModelAHFeatures[];
extern const Device_Features ModelCTFeatures[];
extern const Device_Features ModelBLFeatures[];
extern const Device_Features ModelAH_NimbrelColorDropFeatures[];
extern const Device_Features ModelACLFeatures[];
extern const Device_Features ModelAC_DPI200with300X200Features[];
extern const Device_Features ModelCYFeatures[];
extern const Device_Features ModelADFeatures[];
extern const Device_Features ModelBGFeatures[];
extern const Device_Features ModelAGFeatures[];
extern const Device_Features ModelBQFeatures[];
extern const Device_Features ModelCELFeatures[];
extern const Device_Features ModelCSLFeatures[];
extern const Device_Features ModelCWLFeatures[];
extern const Device_Features ModelAAFeatures[];
extern const Device_Features ModelABFeatures[];
extern const Device_Features ModelCZFeatures[];

// Duplex transfer mode set by the classes that use the device's mode 7.
constexpr DeviceDuplexMode kModelDuplexMode7 = 7;

// Inherits InitializeNewScanParameter from CScanner, as do the three classes derived from it;
// ModelDerivation.cpp names no variant for them.
class CModelAH : public CScanner {
  public:
    CModelAH();
    explicit CModelAH(const Device_Features* features);
    // The device table takes ORLIX_DRIVER_CLASS::Create by name. A derived class that did not
    // declare its own would still compile there, but would register the inherited factory and
    // build its base class.
    static CScanner* Create();
    void InitializeVariables();
    void GetDeMuxDuplexInformation(uint8_t* unit, uint32_t* block) override;
    long GetFlashRAMCCDType() override;
};

// Differs from CModelAH in its feature list, which adds kFeatureCancelAtPageEnd and
// kFeatureListed62.
class CModelCT : public CModelAH {
  public:
    CModelCT();
    static CScanner* Create();
};

// Differs from CModelAH in its feature list, which adds kFeatureCancelAtPageEnd and drops
// kFeatureInvertBinaryPadding.
class CModelBL : public CModelAH {
  public:
    CModelBL();
    static CScanner* Create();
};

// Changes the gamma table when the colour filter is 2 or 3 and the scan mode is one it handles;
// otherwise the table stays as it was.
class CModelAH_NimbrelColorDrop : public CModelAH {
  public:
    CModelAH_NimbrelColorDrop();
    explicit CModelAH_NimbrelColorDrop(const Device_Features* features);
    static CScanner* Create();
    void AdjustSendingGammaTable(uint8_t* table, uint8_t channel, uint32_t size,
                                 SCANPARAMETER_UNION* deviceParameters) override;
    void MakeSpecialGamma(const uint8_t* src, uint8_t* dst, double gamma, int offset, int margin, int high,
                          int low);
    void InitializeVariables();
};

// Gives its subclasses the mode 7 defaults, the JPEG boundary, the empty gamma adjustment and
// derivation variant A, each of which they may override. CModelBQ, for one, keeps the variant but
// replaces the gamma adjustment.
class CModelAC : public CScanner {
  public:
    CModelAC();
    explicit CModelAC(const Device_Features* features);
    ~CModelAC() override = default;
    static CScanner* Create();
    void InitializeNewScanParameter() override;
    // Virtual, but a call made while the CModelAC constructor runs never reaches a derived
    // override. A subclass that needs other defaults has to set them from its own constructor.
    virtual void InitializeVariables();
    uint32_t GetJPEGSizeBoundary() override;
    void GetDeMuxDuplexInformation(uint8_t* unit, uint32_t* block) override;
    void AdjustSendingGammaTable(uint8_t* table, uint8_t channel, uint32_t size,
                                 SCANPARAMETER_UNION* deviceParameters) override;
};

// Replaces variant A with variant B, which CModelCY inherits in turn.
class CModelAC_DPI200with300X200 : public CModelAC {
  public:
    CModelAC_DPI200with300X200();
    explicit CModelAC_DPI200with300X200(const Device_Features* features);
    static CScanner* Create();
    void InitializeNewScanParameter() override;
};

class CModelCY : public CModelAC_DPI200with300X200 {
  public:
    CModelCY();
    explicit CModelCY(const Device_Features* features);
    ~CModelCY() override = default;
    static CScanner* Create();
};

// Overrides the same three methods as CModelBG with the same bodies, so a change to one model's
// IR/UV handling does not reach the other.
class CModelAD : public CModelAC {
  public:
    CModelAD();
    static CScanner* Create();
    void InitializeNewScanParameter() override;
    void InitializeImageVariables(void* item) override;
    void InitializeBackgroundVariables(void* item) override;
};

// Differs from CModelAC in its feature list and in using derivation variant G.
class CModelAG : public CModelAC {
  public:
    CModelAG();
    explicit CModelAG(const Device_Features* features);
    static CScanner* Create();
    void InitializeNewScanParameter() override;
};

class CModelBG : public CModelAC {
  public:
    CModelBG();
    static CScanner* Create();
    void InitializeNewScanParameter() override;
    void InitializeImageVariables(void* item) override;
    void InitializeBackgroundVariables(void* item) override;
};

// Has no InitializeNewScanParameter of its own, so variant A from CModelAC applies.
class CModelBQ : public CModelAC {
  public:
    CModelBQ();
    explicit CModelBQ(const Device_Features* features);
    static CScanner* Create();
    void AdjustSendingGammaTable(uint8_t* table, uint8_t channel, uint32_t size,
                                 SCANPARAMETER_UNION* deviceParameters) override;
    void MakeSpecialGamma(const uint8_t* src, uint8_t* dst, double gamma, int offset, int margin, int high,
                          int low);
};

// The classes of the CE, CS and CW lines share their constant answers.
class CModelDuplex7Line : public CScanner {
  public:
    explicit CModelDuplex7Line(const Device_Features* features);
    ~CModelDuplex7Line() override = default;
    virtual void InitializeVariables();
    uint32_t GetJPEGSizeBoundary() override;
    void GetDeMuxDuplexInformation(uint8_t* unit, uint32_t* block) override;
};

// Uses derivation variant A like CModelAC, although the two classes meet only in CScanner.
class CModelCE : public CModelDuplex7Line {
  public:
    CModelCE();
    explicit CModelCE(const Device_Features* features);
    static CScanner* Create();
    void InitializeNewScanParameter() override;
};

// Has the same overrides as CModelCE and a feature list with the same contents.
class CModelCS : public CModelDuplex7Line {
  public:
    CModelCS();
    explicit CModelCS(const Device_Features* features);
    static CScanner* Create();
    void InitializeNewScanParameter() override;
};

// Unlike CModelCE and CModelCS, overrides the gamma adjustment with an empty body, so those two
// keep CScanner's version.
class CModelCW : public CModelDuplex7Line {
  public:
    CModelCW();
    explicit CModelCW(const Device_Features* features);
    static CScanner* Create();
    void InitializeNewScanParameter() override;
    void AdjustSendingGammaTable(uint8_t* table, uint8_t channel, uint32_t size,
                                 SCANPARAMETER_UNION* deviceParameters) override;
};

// Inherits the empty gamma adjustment of CModelCW but picks its derivation variant by a build
// rule.
class CModelAA : public CModelCW {
  public:
    CModelAA();
    explicit CModelAA(const Device_Features* features);
    static CScanner* Create();
    void InitializeNewScanParameter() override;
};

// Answers the duplex and CCD type queries just as CModelAH does, yet is not derived from it, so a
// change to those answers must be made in both.
class CModelAB : public CScanner {
  public:
    CModelAB();
    explicit CModelAB(const Device_Features* features);
    static CScanner* Create();
    void InitializeNewScanParameter() override;
    void InitializeVariables();
    void GetDeMuxDuplexInformation(uint8_t* unit, uint32_t* block) override;
    long GetFlashRAMCCDType() override;
};

// Has the same features as CModelAB; the differences lie in derivation variant Z and in the
// inquiry data.
class CModelCZ : public CModelAB {
  public:
    CModelCZ();
    explicit CModelCZ(const Device_Features* features);
    static CScanner* Create();
    void InitializeNewScanParameter() override;
    // Hides the device's gray and colour JPEG abilities (inquiry 0x33 bit 0, 0x34 bit 4).
    bool SetInquiryData(const uint8_t* block) override;
};
