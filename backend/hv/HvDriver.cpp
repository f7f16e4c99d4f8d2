// The driver operations of the HV interface.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "DriverOps.h"
#include "OptionRules.h"
#include "ScanRecords.h"
#include "ScanRoad.h"
#include "hv/PageHandOff.h"

namespace {

// The result of HVStopScan that StopPage may turn from an error into a message.
constexpr long kMultipleFeed = -3101;

// A crop margin for the device: pixels at `xres`, bit 15 set for a negative margin.

WORD DeviceMargin(double mm, unsigned xres) {
    // The size is cut to whole pixels and masked to 15 bits, which leaves bit 15 free for the
    // sign. For example, 5 mm at 300 dpi is 59.05, so 59 (0x003B), and -5 mm gives 0x803B.
    const auto pixels = static_cast<WORD>(static_cast<int>(std::fabs(mm) / 25.4 * xres) & 0x7FFF);
    return mm < 0 ? static_cast<WORD>(pixels | 0x8000u) : pixels;
}

// The device's own image processing; true when there is something to send.
bool BuildHwProcess(Halvyne_Scanner* s, HWIMAGEPROCPARAMETER_VER200* hw) {
    // Zero first: a function that the device lacks or the user has not chosen is then sent as off,
    // and the caller may pass an uninitialised structure.
    std::memset(hw, 0, sizeof *hw);
    hw->Version = 200;
    hw->Size = sizeof *hw;
    const HW_Ability& a = s->hw_ability;
    // Needs both abilities as well as the option; otherwise the margins stay zero.
    const bool crop = a.AutoCrop && a.AutoDeskew && s->val[OPT_AUTO_CROP_DESKEW].w;
    if (crop) {
        hw->CropDeskew = 3;
        // Taken from the built scan record, so BuildScanRecord must have run for this job, or the
        // margins are worked out at an old resolution.
        const unsigned xres = s->newScanParam.XRes;
        hw->CropDeskewMarginTop = DeviceMargin(OptionMm(s, OPT_AUTO_CROP_DESKEW_ADJ_TOP), xres);
        hw->CropDeskewMarginBottom = DeviceMargin(OptionMm(s, OPT_AUTO_CROP_DESKEW_ADJ_BOTTOM), xres);
        hw->CropDeskewMarginLeft = DeviceMargin(OptionMm(s, OPT_AUTO_CROP_DESKEW_ADJ_LEFT), xres);
        hw->CropDeskewMarginRight = DeviceMargin(OptionMm(s, OPT_AUTO_CROP_DESKEW_ADJ_RIGHT), xres);
    }
    hw->Hori_MagSwitch = a.Horz_Magnification_Correction ? 1 : 0;
    hw->Ver_MagSwitch = a.Vert_Magnification_Correction ? 1 : 0;
    // The same option holds the automatic and the fixed rotations, so at most one of
    // AutoOrientation and Rotate is non-zero.
    hw->AutoOrientation = a.AutoOrientation && OptionIs(s, OPT_ROTATION, "Auto Orientation") ? 1 : 0;
    if (a.Rotate) {
        hw->Rotate = OptionIs(s, OPT_ROTATION, "90")    ? 1
                     : OptionIs(s, OPT_ROTATION, "180") ? 2
                     : OptionIs(s, OPT_ROTATION, "270") ? 3
                                                        : 0;
    }
    // Apart from crop, this goes by what the device can do, not by what is switched on: a device
    // that can rotate gets the record even when Rotate is 0. A device whose only ability here is
    // crop gets nothing while the option is off.
    return crop || a.Horz_Magnification_Correction || a.Vert_Magnification_Correction || a.AutoOrientation ||
           a.Rotate;
}

// The long-page table entry for resolution `res`: the first entry of at least that resolution in a rising
// table, else the last; the first when every entry is above it.
int LongPageEntry(const LONGPAGELENGTHINDEX* table, int count, int res) {
    // -1 stands for no entry at or below `res` yet. With entries for 200, 300 and 600 dpi, 300
    // picks index 1, 400 picks index 2, 1200 also picks index 2, and 150 leaves -1 and so gives
    // index 0.
    int choice = -1;
    for (int k = 0; k < count; ++k) {
        const int e = table[k].ResDivideTen * 10;
        if (e == res) {
            choice = k;
        } else if (e < res) {
            // A provisional choice of the next entry up, which a later round replaces if that
            // entry is still too low. There is no early exit, so the result depends on the table
            // rising.
            choice = k + 1 < count ? k + 1 : k;
        }
    }
    // Also 0 for an empty table, so the caller must check the count before using the index.
    return choice < 0 ? 0 : choice;
}

// Holds no data of its own: state lives in the scanner passed in, in g_Lld and in g_HDevice. That
// lets one constant object serve all callers.
class HvDriverOperations final : public DriverOperations {
  public:
    StatusCode StartDevice(Halvyne_Scanner* s, const char* saneName) const override {
        return StartHv(s, saneName);
    }

    int ReadNvram(Halvyne_Scanner* s, StatusCode* status) const override { return ReadHvNvram(s, status); }

    // The result tells whether the driver has the call, not whether the call succeeded; its return
    // code goes to the trace only.
    bool TerminateDevice() const override {
        if (g_Lld.HVTerminateDevice == nullptr) return false;
        DBG(3, "=>HVTerminateDevice()\n");
        const long ret = g_Lld.HVTerminateDevice(kHalvyneAppId, &g_HDevice);
        DBG(3, "<=HVTerminateDevice(), lRet = %ld\n", ret);
        return true;
    }

    bool TerminateDriver() const override {
        if (g_Lld.HVTerminateDriver == nullptr) return false;
        DBG(3, "=>HVTerminateDriver()\n");
        const long ret = g_Lld.HVTerminateDriver(kHalvyneAppId);
        DBG(3, "<=HVTerminateDriver(), lRet = %ld\n", ret);
        return true;
    }

    // Calls the entry without testing it, so the caller must first have seen settingsByTag from
    // Features. The value is set to 0 beforehand and has a meaning only when the status is good.
    StatusCode ReadSettingWord(int tag, uint16_t* value) const override {
        *value = 0;
        DBG(3, "=>HVGeneralOperation()\n");
        const long ret =
            g_Lld.HVGeneralOperation(kHalvyneAppId, &g_HDevice, 1, static_cast<DWORD>(tag), 7, 1, value);
        DBG(3, "<=HVGeneralOperation(), ret = %ld\n", ret);
        return ret == 0 ? SANE_STATUS_GOOD : MapHv(ret);
    }

    // Lets the job go on when the driver has no sensor call. A failed call gives its own error,
    // and only a reading of 0 means no documents.
    StatusCode CheckPaper() const override {
        if (g_Lld.HVSensorStatus == nullptr) return SANE_STATUS_GOOD;
        long sensor = 0;
        BYTE paper = 0;
        DBG(3, "=>HVSensorStatus()\n");
        const long ret = g_Lld.HVSensorStatus(kHalvyneAppId, &g_HDevice, &sensor, &paper, 0);
        DBG(3, "<=HVSensorStatus(), lRet = %ld, status = %d\n", ret, paper);
        if (ret != 0) return MapHv(ret);
        return paper == 0 ? SANE_STATUS_NO_DOCS : SANE_STATUS_GOOD;
    }

    // Stricter than CheckPaper: a missing call, a failed call or a reading other than 1 counts as
    // no paper. A reading of 2 would pass CheckPaper but give false here.
    bool FeederHasPaper() const override {
        if (g_Lld.HVSensorStatus == nullptr) return false;
        long sensor = 0;
        BYTE byte = 0;
        const long ret = g_Lld.HVSensorStatus(kHalvyneAppId, &g_HDevice, &sensor, &byte, 0);
        DBG(3, "<=HVSensorStatus(), ret = %ld\n", ret);
        return ret == 0 && byte == 1;
    }

    // Fills newScanParam, which SetScanParameter, StopPage, PromisedPage, PageGeometry and the
    // crop margins later depend on.
    int BuildScanRecord(Halvyne_Scanner* s, color_mode mode, SANE_Status* status) const override {
        return BuildNewScanParameter(s, &s->newScanParam, mode, status);
    }

    // The untyped pointer is meant for SetScanParameter, which casts it back to
    // SCANPARAMETER_VER200; a record of another type must not be passed there.
    void* ScanRecord(Halvyne_Scanner* s) const override { return &s->newScanParam; }

    StatusCode StartJob() const override {
        if (g_Lld.HVStartJob == nullptr) return SANE_STATUS_GOOD;
        DBG(3, "=>HVStartJob()\n");
        const long ret = g_Lld.HVStartJob(kHalvyneAppId, &g_HDevice);
        DBG(3, "<=HVStartJob(), lRet = %ld\n", ret);
        return ret == 0 ? SANE_STATUS_GOOD : MapHv(ret);
    }

    // Both bits, 12 and 16, must be set: an ImageType of 0x10000 alone gives 0.
    int CanDoJpegScan(const Halvyne_Scanner* s) const override {
        return (s->newAbility.ImageType & 0x11000u) == 0x11000u ? 1 : 0;
    }

    StatusCode SendBatchSettings(Halvyne_Scanner* /*s*/) const override { return SANE_STATUS_GOOD; }

    StatusCode SetScanParameter(void* record, bool* warming) const override {
        *warming = false;
        if (g_Lld.HVSetParameter == nullptr) return SANE_STATUS_GOOD;
        DBG(3, "=>HVSetParameter()\n");
        const long ret =
            g_Lld.HVSetParameter(kHalvyneAppId, &g_HDevice, static_cast<SCANPARAMETER_VER200*>(record));
        DBG(3, "<=HVSetParameter(), lRet = %ld\n", ret);
        if (ret == 0) return SANE_STATUS_GOOD;
        *warming = ret == -2009;
        // A warming device also comes back as an error status, so the caller has to look at
        // *warming to tell it from a real failure.
        return MapHv(ret);
    }

    StatusCode SetGamma(int k, uint8_t* table) const override {
        if (g_Lld.HVSetGamma == nullptr) return SANE_STATUS_GOOD;
        const long ret = g_Lld.HVSetGamma(kHalvyneAppId, &g_HDevice, table, 256, 8, k, 0);
        DBG(3, "<=HVSetGamma(%d), lRet = %ld\n", k, ret);
        return ret == 0 ? SANE_STATUS_GOOD : MapHv(ret);
    }

    StatusCode SendDeviceProcessing(Halvyne_Scanner* s) const override {
        if (g_Lld.HVSetHWProcess == nullptr) return SANE_STATUS_GOOD;
        HWIMAGEPROCPARAMETER_VER200 hw;
        // Nothing to send is a success, and the driver is then not called.
        if (!BuildHwProcess(s, &hw)) return SANE_STATUS_GOOD;
        const long ret = g_Lld.HVSetHWProcess(kHalvyneAppId, &g_HDevice, &hw, 0);
        DBG(3, "<=HVSetHWProcess(), lRet = %ld\n", ret);
        return ret == 0 ? SANE_STATUS_GOOD : MapHv(ret);
    }

    StatusCode StartPage(Halvyne_Scanner* s) const override {
        // Without a page start no page can come.
        if (g_Lld.HVStartScan == nullptr) return SANE_STATUS_UNSUPPORTED;
        // The received size, the hand-off and the new dimensions are cleared before HVStartScan,
        // because that call gives the driver the callback GetXferImageEx. Clearing them afterwards
        // could wipe data of the page just started.
        s->nJpegRecvSize = 0;
        HvPageHandOff().Reset();
        s->dwNewWidth = s->dwNewHeight = s->dwNewBytesPerLine = 0;
        DBG(3, "=>HVStartScan()\n");
        const long ret = g_Lld.HVStartScan(kHalvyneAppId, &g_HDevice, GetXferImageEx, 0);
        DBG(3, "<=HVStartScan(), lRet = %ld\n", ret);
        return ret == 0 ? SANE_STATUS_GOOD : MapHv(ret);
    }

    // *message is written only for a tolerated multiple feed, so the caller must set it
    // beforehand.
    StatusCode StopPage(const Halvyne_Scanner* s, StatusCode* message) const override {
        if (g_Lld.HVStopScan == nullptr) return SANE_STATUS_GOOD;
        DBG(3, "=>HVStopScan()\n");
        const long ret = g_Lld.HVStopScan(kHalvyneAppId, &g_HDevice, 0);
        DBG(3, "<=HVStopScan(), lRet = %ld\n", ret);
        // Any other failure is returned as the page's error, including a multiple feed when
        // ExtParam0 has bit 4 or 5 set, such as 0x10.
        if (ret == 0) return SANE_STATUS_GOOD;
        // A multiple feed the job takes as a message (ExtParam0 bits 4-5 clear) comes with the closing
        // packet of a page delivered whole: the page stays the caller's.
        if (ret == kMultipleFeed && (s->newScanParam.ExtParam0 & 0x30u) == 0) {
            DBG(2, "multiple feed reported with the page, kept for the next start\n");
            *message = MapHv(ret);
            return SANE_STATUS_GOOD;
        }
        return MapHv(ret);
    }

    // *ret stays as it was when the driver has no stop call, so the caller must initialise it. An
    // unread page is stopped with 1 as the last argument, where a normal stop passes 0.
    void EndPage(bool unread, long* ret) const override {
        if (g_Lld.HVStopScan == nullptr) return;
        if (unread) DBG(2, "Cancel\n");
        *ret = g_Lld.HVStopScan(kHalvyneAppId, &g_HDevice, unread ? 1 : 0);
    }

    // Here too *ret is left alone if the entry is missing.
    void EndJob(long* ret) const override {
        if (g_Lld.HVStopJob != nullptr) *ret = g_Lld.HVStopJob(kHalvyneAppId, &g_HDevice);
    }

    void PromisedPage(const Halvyne_Scanner* s, Image_Info* info) const override {
        // These are the sizes asked for in the record, not measured ones, so they are valid only
        // once BuildScanRecord has run.
        const SCANPARAMETER_VER200& p = s->newScanParam;
        *info = Image_Info{p.PixelNum, p.LineNum, p.BytesPerLine, p.BitsPerPixel, p.XRes};
    }

    void PageGeometry(const Halvyne_Scanner* s, uint64_t* pixelBytes, uint64_t* bytesPerLine,
                      uint64_t* lines) const override {
        // The product is formed in 64 bits and the division drops a partial byte: 2550 pixels at 1
        // bit give 318, not 318.75. The line stride is taken from the record and not derived from
        // this number.
        const SCANPARAMETER_VER200& p = s->newScanParam;
        *pixelBytes = uint64_t{p.PixelNum} * p.BitsPerPixel / 8;
        *bytesPerLine = p.BytesPerLine;
        *lines = p.LineNum;
    }

    StatusCode TransferPage(Halvyne_Scanner* s, Image_Info* info) const override {
        return HvTransfer(s, info);
    }

    DeviceLimits Limits(const Halvyne_Scanner* s) const override {
        const DEVICEABILITY_VER200& a = s->newAbility;
        return {a.FlatbedMaxWidth, a.FlatbedMaxLength, a.ADFMaxWidth, a.ADFMaxLength, a.BaseRes};
    }

    uint32_t OpticalRes(const Halvyne_Scanner* s) const override { return s->newAbility.OpticalRes; }

    void PixelBounds(const Halvyne_Scanner* s, uint8_t* gray, uint8_t* color,
                     uint8_t* lineart) const override {
        *gray = s->newAbility.GrayPixelBound;
        *color = s->newAbility.ColorPixelBound;
        *lineart = s->newAbility.LineartPixelBound;
    }

    // 0 is a count (a counter just reset); the driver reports a counter it does not keep as all ones.
    bool CounterKnown(uint32_t value) const override { return value != 0xFFFFFFFFu; }

    void DescribeSource(const Halvyne_Scanner* s, const Image_Info& info, bool feeder,
                        NIINIMAGE* in) const override {
        const DEVICEABILITY_VER200& a = s->newAbility;
        if (feeder) {
            // The mean of the three colours decides between white and black: 128 or more gives
            // 255, less gives 0. For the flatbed BackgroundColor is left as the caller set it.
            const unsigned average =
                (a.FrontADFBackground_R + a.FrontADFBackground_G + a.FrontADFBackground_B) / 3u;
            in->BackgroundColor = average >= 128 ? 255 : 0;
        }
        // The maximum widths are in 1/300 inch, so 2550 at 600 dpi gives 5100 pixels. Multiplying
        // in 64 bits before the division keeps the precision and avoids overflow.
        in->ScanTypeMaxWidth = static_cast<uint16_t>(uint64_t{info.Resolution} *
                                                     (feeder ? a.ADFMaxWidth : a.FlatbedMaxWidth) / 300);
    }

    DeviceFacts Facts(const Halvyne_Scanner* s) const override {
        const DWORD cap1 = s->newAbility.ScannerCapability1;
        // The times, counters and serial come from the stored memory data, so ReadNvram must have
        // succeeded before they mean anything.
        const NVMDATA_VER200& n = s->newNvmdata200;
        DeviceFacts f{};
        f.halftones = s->newAbility.HalftoneNum;
        // All eight places are copied whatever HalftoneNum says; the count in f.halftones goes
        // along with them.
        for (int i = 0; i < 8; ++i) f.halftonePatterns[i] = s->newAbility.HalftoneIndex[i];
        f.prefeed = (cap1 & (1u << 12)) != 0;
        f.ejectToOpposite = (cap1 & (1u << 23)) != 0;
        f.stopEject = (cap1 & (1u << 28)) != 0;
        f.powerSavingTime = n.PowerSavingTime;
        f.powerOffTime = n.PowerOffTime;
        f.serial = n.SN;
        f.padScanCount = n.PadScanCount;
        f.rollerCount = n.RollerCount;
        f.reverseRollerCount = n.ReverseRollerCount;
        f.pickupRollerCount = n.PickupRollerCount;
        // Tells the reader that the reverse and pickup roller counts above are filled in.
        f.rollerDetail = true;
        return f;
    }

    bool LongPageLength(const Halvyne_Scanner* s, double* mm) const override {
        const int count = s->newAbility.LongPageLengthIndex;
        // The table is null when the device has none or reading it failed; false then leaves *mm
        // untouched.
        if (s->pLongPageIndex == nullptr || count <= 0) return false;
        const int res = s->val[OPT_RESOLUTION].w;
        const int k = LongPageEntry(s->pLongPageIndex, count, res);
        const LONGPAGELENGTHINDEX& entry = s->pLongPageIndex[k];
        DBG(3, "targetRes = %d, s->pLongPageIndex[targetIndex].Length = %u\n", res, entry.Length);
        // Guards the division that follows. The length counts pixels at the entry's own
        // resolution, not at the requested one: 5100 pixels in a 300 dpi entry are 5100 * 25.4 /
        // 300 = 431.8 mm.
        if (entry.ResDivideTen == 0) return false;
        *mm = entry.Length * 25.4 / (entry.ResDivideTen * 10);
        return true;
    }

    DeviceFeatures Features(const Halvyne_Scanner* s) const override {
        const DEVICEABILITY_VER200& a = s->newAbility;
        DeviceFeatures f{};
        f.ultrasonic = static_cast<int>(a.ScannerCapability0 & 1u);
        f.powerSaving = static_cast<int>((a.ScannerCapability1 >> 5) & 1u);
        f.powerOff = static_cast<int>((a.ScannerCapability1 >> 6) & 1u);
        // Found from the driver's entry and not from an ability bit; ReadSettingWord relies on
        // callers having checked it.
        f.settingsByTag = g_Lld.HVGeneralOperation != nullptr;
        f.vertOverscan = (a.ScannerCapability1 >> 20) & 1u;
        f.horzOverscan = (a.ScannerCapability1 >> 19) & 1u;
        f.sources = a.DeviceType;
        // Either of bits 4 and 7 is enough for the front side, while the rear needs bit 5: 0x80
        // means front only, 0xA0 means both.
        f.adfFront = (a.ScanMethod & 0x90u) != 0;
        f.adfRear = (a.ScanMethod & 0x20u) != 0;
        return f;
    }

    StatusCode WriteSetting(DeviceSetting setting, uint32_t value) const override {
        if (g_Lld.HVWriteNVMData == nullptr) return SANE_STATUS_GOOD;
        struct Row {
            long tag, type;
            const char* name;
            bool shown;  // the value goes to the trace
        };
        // Indexed directly by the number of the DeviceSetting value, with no range check. The rows
        // must keep the order of that enum, and a new setting needs its row at the same place.
        static const Row kRows[] = {
            {6, 2, "PowerSavingTime", true},
            {7, 2, "PowerOffTime", true},
            {8, 1, "Prefeed", true},
            {9, 1, "Prefeed time", true},
            {4, 3, "ResetPadScanCount", false},
            {5, 3, "ResetRollerCount", false},
            {11, 3, "ResetReverseRollerCount", false},
            {12, 3, "ResetPickupRollerCount", false},
        };
        const Row& row = kRows[static_cast<int>(setting)];
        if (row.shown) {
            DBG(3, "=>HVWriteNVMData(), %s = %d\n", row.name, static_cast<int>(value));
        } else {
            DBG(3, "=>HVWriteNVMData(), %s\n", row.name);
        }
        // One copy per width, so that the driver gets a pointer to a variable of exactly the row's
        // type: 1 is a byte, 2 a word, 3 a double word. Values too large for the type are cut, so
        // 300 written as a byte becomes 44.
        uint8_t byte = static_cast<uint8_t>(value);
        uint16_t word = static_cast<uint16_t>(value);
        uint32_t dword = value;
        void* data = row.type == 1   ? static_cast<void*>(&byte)
                     : row.type == 2 ? static_cast<void*>(&word)
                                     : &dword;
        const long ret = g_Lld.HVWriteNVMData(kHalvyneAppId, &g_HDevice, row.tag, row.type, data, 1);
        DBG(3, "<=HVWriteNVMData(), ret = %ld\n", ret);
        return ret == 0 ? SANE_STATUS_GOOD : MapHv(ret);
    }

    StatusCode EjectPaper(bool opposite) const override {
        // Both entries are needed, since the release is sent only after the sensor has confirmed
        // paper.
        if (g_Lld.HVReleasePaper == nullptr || g_Lld.HVSensorStatus == nullptr) return SANE_STATUS_GOOD;
        long sensor = 0;
        BYTE paper = 0;
        DBG(3, "=>HVSensorStatus()\n");
        const long sensed = g_Lld.HVSensorStatus(kHalvyneAppId, &g_HDevice, &sensor, &paper, 0);
        DBG(3, "<=HVSensorStatus(), ret = %ld\n", sensed);
        // A failed sensor call is treated like an empty feeder: there is nothing known to eject,
        // and the caller sees success.
        if (sensed != 0 || paper != 1) return SANE_STATUS_GOOD;
        DBG(3, "=>HVReleasePaper()\n");
        const long ret = g_Lld.HVReleasePaper(kHalvyneAppId, &g_HDevice, opposite ? 1 : 2, -1, 0);
        DBG(3, "<=HVReleasePaper(), ret = %ld\n", ret);
        return ret == 0 ? SANE_STATUS_GOOD : MapHv(ret);
    }

    StatusCode ReadLongPageSupport(Halvyne_Scanner* s) const override {
        const int n = s->newAbility.LongPageLengthIndex;
        // No entries means no long pages; the flag is cleared and the driver is not asked.
        if (n == 0) {
            s->bSupportLongPageScan = 0;
            return SANE_STATUS_GOOD;
        }
        // On success the scanner keeps this block, which LongPageLength reads later; it comes from
        // calloc, so it has to be released with free.
        s->pLongPageIndex = static_cast<LONGPAGELENGTHINDEX*>(std::calloc(n, sizeof(LONGPAGELENGTHINDEX)));
        if (s->pLongPageIndex == nullptr) return SANE_STATUS_NO_MEM;
        const long ret = g_Lld.HVGeneralOperation(kHalvyneAppId, &g_HDevice, 1, 28, 6,
                                                  static_cast<DWORD>(6 * n), s->pLongPageIndex);
        if (ret != 0) {
            // Freed and set to null together, so that LongPageLength sees that there is no table
            // instead of reading zeroed or released entries.
            std::free(s->pLongPageIndex);
            s->pLongPageIndex = nullptr;
            return MapHv(ret);
        }
        for (int i = 0; i < n; ++i) {
            DBG(3, "Long page length index : Mode = %d, Resolution = %d, Pixels = %d\n",
                s->pLongPageIndex[i].Description, s->pLongPageIndex[i].ResDivideTen * 10,
                static_cast<int>(s->pLongPageIndex[i].Length));
        }
        return SANE_STATUS_GOOD;
    }
};

}  // namespace

const DriverOperations& HvDriver() {
    static_assert(std::is_trivially_destructible_v<HvDriverOperations>,
                  "outlives the frontend's exit handlers");
    // Built on the first call and shared from then on. As its destructor is trivial, nothing is
    // torn down at exit, and an exit handler that still closes the device can go on using the
    // reference.
    static const HvDriverOperations operations;
    return operations;
}
