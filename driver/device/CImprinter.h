// The imprinter of a device: its status and information replies, the settings a caller gives
// (counter, print image, date and time, per-page settings) and the blocks that carry them.
#pragma once

#include <cstdint>
#include <vector>

#include "HVInterface.h"
#include "os/hvobj.h"

class IoObject;

constexpr size_t kImprinterStatusSize = 71;
constexpr size_t kImprinterInfoSize = 74;
constexpr size_t kImprinterAbilitySize = 121;

class CImprinter : public HVObj {
  public:
    explicit CImprinter(IoObject* io);
    ~CImprinter();
    CImprinter(const CImprinter&) = delete;
    CImprinter& operator=(const CImprinter&) = delete;

    bool FindImprinter();
    bool CheckImprinterHead();
    bool GetImprinterInfo(HV_Imprinter_Info_VER1* info);
    bool EnableImprinterHead();
    bool DisableImprinterHead();
    bool StartImprinterMotor(bool prefire);
    bool StopImprinterMotor(bool needCheck);
    // Sends the stored settings; a present imprinter with nothing enabled is switched off.
    bool InternalSetImprinterParameter();
    void ClearAllData();
    // Clears the six feature flags.
    void ClearFeatures();
    // Takes the caller's settings and builds their blocks: 0, -2005 for a per-page setting the
    // features do not allow, -2006 when a block cannot be allocated. Nothing is sent.
    long TakeParameter(const ImprinterParameter& p, const uint8_t* digitFont, const uint8_t* printImage,
                       const uint8_t* dateFont, const uint8_t* multiPages);
    // The job's steps for scan methods that pass the imprinter (1, 4, 5); `extParam0` bit 14 asks
    // for the end-of-print block. Job start: motor, and the head when one is installed. Job end:
    // head and motor stopped, the settings sent again. Stop of a running job by the caller: the
    // end-of-print block, head and motor stopped. Each false on a refused command.
    bool StartForJob(uint16_t scanMethod, uint32_t extParam0);
    bool EndForJob(uint16_t scanMethod, uint32_t extParam0);
    bool StopForJob(uint16_t scanMethod, uint32_t extParam0);
    // The end-of-print block (data type 0xB2).
    bool SendEndOfPrint();
    // Device initialisation: the imprinter's data block (data type 0x20B) read, reset, given the
    // 24-byte serial number and today's date, and sent back.
    void InitializeDataBlock(const uint8_t* serial);
    // The 121-byte ability block from the status reply and a fresh information read.
    void FillAbility(uint8_t* block);

    bool blPresent = false;
    bool blHeadInstalled = false;
    bool blArmed = false;
    bool blMotorRunning = false;
    bool blPrinting = false;
    bool blCounter = false;
    bool blPrintImage = false;
    bool blDateTime = false;
    uint8_t byDateTimeType = 0;  // DateTimeType - 1
    bool blMultiPage = false;
    uint32_t dwCounterStart = 0;
    uint32_t dwCounterLength = 0;
    uint32_t dwCounterY = 0;
    uint32_t dwPrintImageY = 0;
    uint32_t dwDateTimeY = 0;
    std::vector<uint8_t> MultiPageBlock;
    std::vector<uint8_t> DigitFontBlock;
    std::vector<uint8_t> PrintImageBlock;
    std::vector<uint8_t> DateFontBlock;
    uint8_t byStatus[kImprinterStatusSize] = {};
    uint8_t byInfo[kImprinterInfoSize] = {};

  private:
    bool SendBlock(std::vector<uint8_t>& block, uint16_t type);
    bool SendByteBlock(uint16_t type, uint8_t value);
    uint8_t FeatureMode() const;

    IoObject* io_;
};
