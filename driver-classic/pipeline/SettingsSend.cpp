/*
 * Turns the driver's stored global settings into transfers on an I/O object, one function for each
 * group of settings. Imprinter records go through ImprinterSend with the results dropped, so a
 * true from SendImprinterSetup tells that the imprinter was switched on, not that the records
 * arrived, and calls for SwitchImprinterOff at the job's end. The filter and the concern areas go
 * through Send, where true also covers a job with nothing to send and false means a failed
 * transfer.
 */
#include "driver-classic/pipeline/SettingsSend.h"

#include <cstring>
#include <vector>

#include "driver-classic/device/DeviceState.h"
#include "driver-classic/device/Scanner.h"
#include "driver-classic/job/StoredSettings.h"
#include "driver-classic/transport/IoObject.h"
#include "driver/log/dbg.h"
#include "driver/os/hvos.h"

namespace classic {

namespace {

constexpr uint8_t kImprinterEnable = 0x45;
constexpr uint8_t kImprinterValue = 0x44;
constexpr uint8_t kImprinterGlyphs = 0x43;
constexpr uint8_t kImprinterPrintOut = 0x47;
constexpr uint8_t kDataTypeConvolution = 0xC3;
constexpr uint8_t kDataTypeConcernArea = 0x8C;

void SendValue(IoObject& io, uint16_t qualifier, uint32_t value) {
    io.ImprinterSend(kImprinterValue, qualifier, 4, reinterpret_cast<uint8_t*>(&value));
}

void SendBuffer(IoObject& io, uint8_t dataType, uint16_t qualifier, std::vector<uint8_t>& data) {
    io.ImprinterSend(dataType, qualifier, static_cast<uint32_t>(data.size()), data.data());
}

}  // namespace

bool SendImprinterSetup(IoObject& io) {
    const uint8_t* on = DriverParameterImprinter_Enable;
    if (io.GetImprinterStatus() == 0 || on[0] == 0) return false;
    DbgPrintf(1, "IOThread: Send imprinter settings");
    uint8_t enable[sizeof DriverParameterImprinter_Enable];
    memcpy(enable, on, sizeof enable);
    io.ImprinterSend(kImprinterEnable, 0, sizeof enable, enable);
    // Byte 0 of the enable record is the master switch; bytes 1 to 4 gate the counter, the
    // print-out, the date and time, and the page settings.
    if (on[1] != 0) {
        SendValue(io, 0, dwImprinterCountInitialValue);
        SendValue(io, 1, dwImprinterCountLength);
        SendValue(io, 2, dwImprinterCountYPosition);
    }
    if (on[3] != 0) {
        if (!DriverParameterImprinter_SendDateTimeSymbolData.empty())
            SendBuffer(io, kImprinterGlyphs, 1, DriverParameterImprinter_SendDateTimeSymbolData);
        SendValue(io, 4, dwImprinterDateTimeYPosition);
    }
    // Counter and date/time share the digit font: either switch sends it, and it goes once when
    // both are on.
    if (on[1] != 0 || on[3] != 0) SendBuffer(io, kImprinterGlyphs, 0, DriverParameterImprinter_SendDigitFont);
    if (on[2] != 0) {
        SendBuffer(io, kImprinterPrintOut, 0, ImprinterPrintOutData);
        SendValue(io, 3, dwImprinterPrintOutYPosition);
    }
    if (on[4] != 0 && !DriverParameterImprinter_PageSettingParameter.empty())
        SendBuffer(io, kImprinterValue, 6, DriverParameterImprinter_PageSettingParameter);
    return true;
}

void SwitchImprinterOff(IoObject& io) {
    uint8_t off[sizeof DriverParameterImprinter_Enable] = {};
    io.ImprinterSend(kImprinterEnable, 0, sizeof off, off);
}

bool SendConvolutionFilter(IoObject& io) {
    if (bK7ASICSend2DConvolutionData[0] == 0) return true;
    uint8_t data[12];
    memcpy(data, bK7ASICSend2DConvolutionData + 1, sizeof data);
    return io.Send(data, sizeof data, kDataTypeConvolution, 0);
}

bool SendConcernAreas(IoObject& io, const SCANPARAMETER& device, bool adfScan) {
    if (!adfScan || !(device.ExtScanParam & 0x10) || !(InquiryData[133] & 0x04)) return true;
    for (uint8_t i = 0; i < bUltraSonicSensorCount; ++i) {
        const void* stored = ppUltraSonicConcernAreaParameterArray != nullptr
                                 ? ppUltraSonicConcernAreaParameterArray[i]
                                 : nullptr;
        uint8_t empty[4] = {0, i, 0, 0};
        const auto* record = stored != nullptr ? static_cast<const uint8_t*>(stored) : empty;
        // Bytes 2 and 3 count the areas, high byte first, at 8 bytes an area: a count of 2 gives 4
        // + 16 = 20 bytes, the empty record only its 4-byte head.
        const uint32_t size = 4 + 8u * ReadBE16(record + 2);
        std::vector<uint8_t> copy(record, record + size);
        if (!io.Send(copy.data(), size, kDataTypeConcernArea, 0)) return false;
    }
    return true;
}

}  // namespace classic
