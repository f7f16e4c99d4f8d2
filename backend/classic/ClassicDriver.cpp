// The driver operations of the classic interface: each call returns a truth value, and the status of a
// failed one is asked afterwards.
#include <cstdlib>
#include <type_traits>

#include "DriverOps.h"
#include "ScanRecords.h"
#include "ScanRoad.h"

namespace {

// A failed call returns no code of its own, so the driver is asked for it. The question also
// records a non-zero code for LastDeviceStatus. Callers that need the code itself call
// GetSaneStatus directly, as SetScanParameter does.
StatusCode LastStatus() {
    return GetSaneStatus(ERR_TYPE_API, nullptr);
}

// A setting the device offers whose driver call is missing: the setting is not made, and says so.
StatusCode Unbound(const char* name) {
    DBG(1, "%s is not in the driver library\n", name);
    return SANE_STATUS_UNSUPPORTED;
}

// Holds no data of its own: what belongs to a scan lives in the Halvyne_Scanner passed in, and the
// driver's functions are reached through g_Lld. Many of those pointers may be null, and each
// method decides what that means; for most steps of a scan it counts as success, so the step is
// simply left out. Where a call's result is checked, non-zero means success and zero leads to
// LastStatus.
class ClassicDriverOperations final : public DriverOperations {
  public:
    StatusCode StartDevice(Halvyne_Scanner* s, const char* saneName) const override {
        return StartClassic(s, saneName);
    }

    int ReadNvram(Halvyne_Scanner* s, StatusCode* status) const override {
        return ReadClassicNvram(s, status);
    }

    // The classic interface has no device tear-down.
    bool TerminateDevice() const override { return false; }

    // The result tells whether the driver has the function and it was called, not whether it
    // succeeded; the driver's answer is only logged.
    bool TerminateDriver() const override {
        if (g_Lld.TerminateDriver == nullptr) return false;
        DBG(3, "=>TerminateDriver()\n");
        const int ret = g_Lld.TerminateDriver();
        DBG(3, "<=TerminateDriver(), ret = %d\n", ret);
        return true;
    }

    // GeneralOperation is called without a null test, so it must be known to exist beforehand;
    // Features reports that as settingsByTag.
    StatusCode ReadSettingWord(int tag, uint16_t* value) const override {
        *value = 0;
        DBG(3, "=>GeneralOperation(), tag = %d\n", tag);
        const int ret = g_Lld.GeneralOperation(1, static_cast<uint16_t>(tag), 7, 1, value);
        DBG(3, "<=GeneralOperation(), ret = %d\n", ret);
        return ret != 0 ? SANE_STATUS_GOOD : LastStatus();
    }

    // Handles three groups: the two times have driver functions of their own, the roller counts
    // are accepted without effect, and the remaining settings are written to NVRAM by tag.
    StatusCode WriteSetting(DeviceSetting setting, uint32_t value) const override {
        const uint16_t minutes = static_cast<uint16_t>(value);
        int ret = 1;
        switch (setting) {
            case DeviceSetting::PowerSavingTime:
                if (g_Lld.SetPowerSavingTime == nullptr) return Unbound("SetPowerSavingTime");
                DBG(3, "=>SetPowerSavingTime(), time = %d\n", minutes);
                ret = g_Lld.SetPowerSavingTime(minutes);
                DBG(3, "<=SetPowerSavingTime(), ret = %d\n", ret);
                break;
            case DeviceSetting::PowerOffTime:
                if (g_Lld.SendPowerOffTime == nullptr) return Unbound("SendPowerOffTime");
                DBG(3, "=>SendPowerOffTime(), time = %d\n", minutes);
                ret = g_Lld.SendPowerOffTime(minutes);
                DBG(3, "<=SendPowerOffTime(), ret = %d\n", ret);
                break;
            case DeviceSetting::ReverseRollerCount:
            case DeviceSetting::PickupRollerCount:
                return SANE_STATUS_GOOD;  // the classic interface keeps neither
            default: {
                // Unlike the two times above, a missing function is reported as success here, so
                // the caller cannot tell that nothing was written.
                if (g_Lld.SetNVRAMValue == nullptr) return SANE_STATUS_GOOD;
                struct Row {
                    DeviceSetting setting;
                    uint32_t size;
                    uint16_t tag;
                    const char* name;
                };
                // Gives each setting its NVRAM tag and its size in bytes. The search below has no
                // end test, so every setting that reaches this branch needs a row.
                static const Row kRows[] = {{DeviceSetting::Prefeed, 1, 14, "Prefeed"},
                                            {DeviceSetting::PrefeedTime, 1, 15, "Prefeed time"},
                                            {DeviceSetting::PadScanCount, 4, 8, "ResetPadScanCount"},
                                            {DeviceSetting::RollerCount, 4, 9, "ResetRollerCount"}};
                const Row* row = kRows;
                while (row->setting != setting) ++row;
                // Both widths are prepared and the row's size picks one. A one-byte setting keeps
                // the low eight bits only, so 300 would be written as 44.
                uint8_t byte = static_cast<uint8_t>(value);
                uint32_t dword = value;
                if (row->size == 1) {
                    DBG(3, "=>SetNVRAMValue(), %s = %d\n", row->name, byte);
                } else {
                    DBG(3, "=>SetNVRAMValue(), %s\n", row->name);
                }
                // Pointer and size must agree: with size 4 the driver is given four bytes to read,
                // which `byte` does not have.
                ret = g_Lld.SetNVRAMValue(row->size == 1 ? static_cast<void*>(&byte) : &dword, row->size,
                                          row->tag);
                DBG(3, "<=SetNVRAMValue(), ret = %d\n", ret);
            }
        }
        return ret != 0 ? SANE_STATUS_GOOD : LastStatus();
    }

    // The classic interface ejects nothing.
    StatusCode EjectPaper(bool /*opposite*/) const override { return SANE_STATUS_GOOD; }

    // Gives the reason when there is no paper to scan. Without GetADFStatus it lets the scan go
    // on, whereas FeederHasPaper answers no in the same case.
    StatusCode CheckPaper() const override {
        if (g_Lld.GetADFStatus == nullptr) return SANE_STATUS_GOOD;
        uint8_t paper = 0;
        DBG(3, "=>GetADFStatus()\n");
        const CL_BOOL ok = g_Lld.GetADFStatus(&paper);
        DBG(3, "<=GetADFStatus(), ret = %d, status = %d\n", ok, paper);
        if (!ok) return LastStatus();
        // Only bit 0 tells of paper: a status of 3 is good, a status of 2 means no documents.
        return (paper & 1u) == 0 ? SANE_STATUS_NO_DOCS : SANE_STATUS_GOOD;
    }

    // A plain yes or no. A failed call counts as no paper, and its status is not asked for, so the
    // last device status stays as it was.
    bool FeederHasPaper() const override {
        if (g_Lld.GetADFStatus == nullptr) return false;
        uint8_t byte = 0;
        const bool paper = g_Lld.GetADFStatus(&byte) && (byte & 0x1u) != 0;
        DBG(3, "<=GetADFStatus(), status = 0x%X\n", byte);
        return paper;
    }

    // Fills the same record that ScanRecord hands out, so it has to run before that record is sent
    // to the device.
    int BuildScanRecord(Halvyne_Scanner* s, color_mode mode, SANE_Status* status) const override {
        return BuildScanParameter(s, &s->scanParam, mode, status);
    }

    // The pointer loses its type here and SetScanParameter casts it back to SCANPARAMETER, so the
    // two must keep to the same record type. The record belongs to the scanner and must not be
    // freed by the caller.
    void* ScanRecord(Halvyne_Scanner* s) const override { return &s->scanParam; }

    StatusCode StartJob() const override {
        if (g_Lld.StartScanJob == nullptr) return SANE_STATUS_GOOD;
        DBG(3, "=>StartScanJob()\n");
        return g_Lld.StartScanJob() ? SANE_STATUS_GOOD : LastStatus();
    }

    int CanDoJpegScan(const Halvyne_Scanner* /*s*/) const override { return 0; }

    // Mode 0 sends nothing, so limits the driver already has are not reset by it.
    StatusCode SendBatchSettings(Halvyne_Scanner* s) const override {
        const auto& cache = s->adv_setting.CacheMode;
        if (g_Lld.SetBatchScanParameter == nullptr || cache.Mode == 0) return SANE_STATUS_GOOD;
        // One limit applies at a time and the other stays 0: mode 1 counts pages, mode 2 memory.
        // The shift multiplies by 1048576, so a MemorySize of 64 becomes 67108864.
        BatchScanParameter batch{};
        batch.dwMaximumCachePage = cache.Mode == 1 ? cache.PageNumber : 0;
        batch.dwMaximumCacheSize = cache.Mode == 2 ? cache.MemorySize << 20 : 0;
        return g_Lld.SetBatchScanParameter(&batch) ? SANE_STATUS_GOOD : LastStatus();
    }

    // `warming` tells the caller that the refusal is temporary and the same parameters can be sent
    // again; it is cleared first so that success never leaves an old value behind.
    StatusCode SetScanParameter(void* record, bool* warming) const override {
        *warming = false;
        if (g_Lld.SetScanParameter == nullptr) return SANE_STATUS_GOOD;
        DBG(3, "=>SetScanParameter()\n");
        const CL_BOOL ok = g_Lld.SetScanParameter(static_cast<SCANPARAMETER*>(record));
        DBG(3, "<=SetScanParameter(), ret = %d\n", ok);
        if (ok) return SANE_STATUS_GOOD;
        long code = 0;
        // The code is needed beside the status, because several codes become
        // SANE_STATUS_DEVICE_BUSY and only some of them count as warming: 2009 does, 2001 does
        // not.
        const StatusCode status = GetSaneStatus(ERR_TYPE_API, &code);
        *warming = code == -2000 || code == 2009;
        // The lamp got ready while the status was asked: the refused parameters are sent again, and
        // the refusal is never reported as success.
        if (status == SANE_STATUS_GOOD) {
            *warming = true;
            return SANE_STATUS_DEVICE_BUSY;
        }
        return status;
    }

    // The table must hold 256 entries, the length passed to the driver.
    StatusCode SetGamma(int k, uint8_t* table) const override {
        if (g_Lld.SetGammaTable == nullptr) return SANE_STATUS_GOOD;
        const CL_BOOL ok = g_Lld.SetGammaTable(table, static_cast<uint8_t>(k), 256);
        DBG(3, "<=SetGammaTable(%d), ret = %d\n", k, ok);
        return ok ? SANE_STATUS_GOOD : LastStatus();
    }

    StatusCode SendDeviceProcessing(Halvyne_Scanner* /*s*/) const override { return SANE_STATUS_GOOD; }

    StatusCode StartPage(Halvyne_Scanner* /*s*/) const override {
        if (g_Lld.StartScan != nullptr && !g_Lld.StartScan()) return LastStatus();
        return SANE_STATUS_GOOD;
    }

    // The page came whole before its end is asked: a fault the sheet's end reports (a multiple feed or
    // skew found by the release or the media check, or such a message) leaves the page the caller's and
    // ends the batch at the next start.
    StatusCode StopPage(const Halvyne_Scanner* /*s*/, StatusCode* afterPage) const override {
        // On success `afterPage` is not written, so the caller must set it before the call. The
        // return value is good either way; the fault travels only through `afterPage`.
        if (g_Lld.StopScan == nullptr || g_Lld.StopScan()) return SANE_STATUS_GOOD;
        DBG(2, "the sheet's end reported a fault after its page, kept for the next start\n");
        *afterPage = LastStatus();
        return SANE_STATUS_GOOD;
    }

    // Ends a page without judging it: the driver's raw answer goes to `ret`, and no status is
    // asked for.
    void EndPage(bool unread, long* ret) const override {
        // Pages that were not fully read are cancelled before the scan is stopped. The cancel's
        // own answer is dropped, and `ret` keeps its earlier value if StopScan is missing.
        if (unread && g_Lld.DoCancel != nullptr) g_Lld.DoCancel();
        if (g_Lld.StopScan != nullptr) *ret = g_Lld.StopScan();
    }

    void EndJob(long* ret) const override {
        if (g_Lld.EndScanJob != nullptr) *ret = g_Lld.EndScanJob();
    }

    void PromisedPage(const Halvyne_Scanner* s, Image_Info* info) const override {
        // These figures come from the scan record, not from received data. The line size is
        // rounded down to whole bytes: 2480 pixels of 24 bits give 7440, and 2484 pixels of 1 bit
        // give 310.
        const SCANPARAMETER& p = s->scanParam;
        *info = Image_Info{p.PixelNum, p.LineNum, (uint32_t{p.PixelNum} * p.BitsPerPixel) >> 3,
                           p.BitsPerPixel, p.XRes};
    }

    // The record's lines hold exactly their pixels.
    void PageGeometry(const Halvyne_Scanner* s, uint64_t* pixelBytes, uint64_t* bytesPerLine,
                      uint64_t* lines) const override {
        // Uses the same rounding as PromisedPage, but in 64 bits; both must change together or the
        // promised and the expected line sizes differ.
        const SCANPARAMETER& p = s->scanParam;
        *pixelBytes = uint64_t{p.PixelNum} * p.BitsPerPixel / 8;
        *bytesPerLine = *pixelBytes;
        *lines = p.LineNum;
    }

    StatusCode TransferPage(Halvyne_Scanner* s, Image_Info* info) const override {
        return ClassicTransfer(s, info);
    }

    // The classic ability is in 1/300 inch.
    DeviceLimits Limits(const Halvyne_Scanner* s) const override {
        const SCANNERABILITYEX& a = s->ability_ex;
        return {a.FlatbedMaxWidth, a.FlatbedMaxLength, a.ADFMaxWidth, a.ADFMaxLength, 300};
    }

    uint32_t OpticalRes(const Halvyne_Scanner* s) const override { return s->ability_ex.OpticalRes; }

    void PixelBounds(const Halvyne_Scanner* s, uint8_t* gray, uint8_t* color,
                     uint8_t* lineart) const override {
        *gray = s->ability_ex.GrayPixelBound;
        *color = s->ability_ex.ColorPixelBound;
        *lineart = s->ability_ex.LineartPixelBound;
    }

    // A stored 0 is taken as no information, so a counter that really stands at zero is reported
    // as unknown too.
    bool CounterKnown(uint32_t value) const override { return value != 0; }

    void DescribeSource(const Halvyne_Scanner* s, const Image_Info& /*info*/, bool feeder,
                        NIINIMAGE* in) const override {
        const SCANNERABILITYEX& a = s->ability_ex;
        // The value 0 and values with bit 0 set give 255, others give 0: 3 becomes 255, 2 becomes
        // 0. For the flatbed the field is left as the caller set it.
        if (feeder) in->BackgroundColor = a.bBackgroundColor == 0 || (a.bBackgroundColor & 1u) ? 255 : 0;
        // Turns the source's width from 1/300 inch into pixels at the scan resolution: 2550 at 600
        // dpi gives 5100. The product is formed in 64 bits and cut to 16 only after the division.
        in->ScanTypeMaxWidth = static_cast<uint16_t>(uint64_t{s->scanParam.XRes} *
                                                     (feeder ? a.ADFMaxWidth : a.FlatbedMaxWidth) / 300);
    }

    // The classic device can neither eject to the other side nor stop the eject.
    DeviceFacts Facts(const Halvyne_Scanner* s) const override {
        // The times, serial number and counters come from the NVRAM copy in the scanner record, so
        // they are only as fresh as its last reading.
        const NVMDATA& n = s->nvmdata;
        DeviceFacts f{};
        f.halftones = s->ability_ex.HalftoneNum;
        // The classic list counts from 1.
        for (int i = 0; i < 8; ++i) f.halftonePatterns[i] = s->ability_ex.HalftoneIndex[i] - 1;
        f.prefeed = (s->ability_ex.ScannerCapability3 & (1u << 3)) != 0;
        f.powerSavingTime = n.PowerSavingTime;
        f.powerOffTime = n.PowerOffTime;
        f.serial = n.SN;
        f.padScanCount = n.PadScanCount;
        f.rollerCount = n.RollerCount;
        return f;
    }

    // The classic device reports one length in 1/300 inch.
    bool LongPageLength(const Halvyne_Scanner* s, double* mm) const override {
        *mm = s->dwLongPageLength * 25.4 / 300;
        // A stored length of 4200 gives 355.6 mm. The answer is true whatever the length is;
        // whether long pages are supported is decided in ReadLongPageSupport.
        return true;
    }

    // Derives the features from bits of the ability record, without asking the device.
    // `settingsByTag` is the exception: it depends on the loaded driver library.
    DeviceFeatures Features(const Halvyne_Scanner* s) const override {
        const SCANNERABILITYEX& a = s->ability_ex;
        const DWORD m = a.ScanMethod;
        DeviceFeatures f{};
        f.ultrasonic = static_cast<int>((a.ScannerCapability2 >> 26) & 1u);
        f.powerSaving = static_cast<int>((a.ScannerCapability >> 14) & 1u);
        // Both bits of the mask are required; 0x800 alone is not enough.
        f.powerOff = static_cast<int>((a.ScannerCapability3 & 0xA00u) == 0xA00u);
        f.settingsByTag = g_Lld.GeneralOperation != nullptr;
        f.vertOverscan = (a.DriverFunctionSupport2 >> 7) & 1u;
        f.horzOverscan = (a.ScannerCapability2 >> 22) & 1u;
        f.sources = m;
        // Either bit of 0x50 is enough by itself. Otherwise 0x04 must be set with 0x100 clear:
        // 0x04 gives true, 0x104 false, and 0x114 true again through 0x10.
        f.adfFront = (m & 0x50u) != 0 || (m & 0x104u) == 0x04u;
        // The rear side needs 0x04 set and 0x200 clear, so 0x04 alone offers both sides and 0x204
        // the front only.
        f.adfRear = (m & 0x204u) == 0x04u;
        f.longPage = (a.ScannerCapability & 0x400u) != 0;
        return f;
    }

    // Returns early when the call fails, so bSupportLongPageScan then keeps its earlier value.
    StatusCode ReadLongPageSupport(Halvyne_Scanner* s) const override {
        DBG(3, "=>GeneralOperation(), tag = %d\n", 11);
        if (!g_Lld.GeneralOperation(1, 11, 8, 1, &s->dwLongPageLength)) return LastStatus();
        // Both lengths are in 1/300 inch. Long pages count as supported only beyond the normal
        // feeder length: with a maximum of 4200, a reported 4200 gives false.
        s->bSupportLongPageScan = s->dwLongPageLength > s->ability_ex.ADFMaxLength;
        DBG(3, "dwLongPageLength = %u\n", s->dwLongPageLength);
        return SANE_STATUS_GOOD;
    }
};

}  // namespace

const DriverOperations& ClassicDriver() {
    // With a trivial destructor nothing is torn down at exit, so the returned reference stays
    // usable during late calls. A member such as a std::string would stop the build here.
    static_assert(std::is_trivially_destructible_v<ClassicDriverOperations>,
                  "outlives the frontend's exit handlers");
    static const ClassicDriverOperations operations;
    return operations;
}
