#include "driver/transport/UsbIOLibUsb_10.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "driver/log/dbg.h"
#include "driver/os/hvos.h"

const IoObjectsRow IoObjects[2] = {
    {CUsbIO::GetDeviceList, CUsbIO::Create},
    {nullptr, nullptr},
};

namespace {

constexpr uint8_t kCommandRequestType = 0x40;  // host to device, vendor, device
constexpr uint8_t kCommandRequest = 4;
constexpr uint32_t kStatusSize = 3;
constexpr uint8_t kStatusGood = 0;
constexpr uint8_t kStatusCheckCondition = 2;
constexpr uint32_t kButtonReportSize = 8;
constexpr uint32_t kButtonStatusSize = 7;

}  // namespace

void CUsbIO::SetPortType(const char* text) {
    snprintf(m_szPortType, sizeof m_szPortType, "%s", text);
}

CUsbIO::CUsbIO() {
    SetPortType("USB Unlink");
    snprintf(m_szPortAddress, sizeof m_szPortAddress, "%s", "USB");
}

CUsbIO::~CUsbIO() {
    CUsbIO::TerminateDevice();
}

IoObject* CUsbIO::Create(HvDrvDeviceInformation* info) {
    return CreateOpenTransport<CUsbIO>(info);
}

bool CUsbIO::AttachDevice(std::unique_ptr<UsbPipes> pipes, bool holdContext) {
    TerminateDevice();
    if (holdContext && LibUsbContext::Acquire() == nullptr) return false;
    m_blHoldsContext = holdContext;
    m_pDevice = std::move(pipes);
    SetPortType("USB");
    return true;
}

bool CUsbIO::GetDeviceList(HvDrvDeviceInformation** list, uint32_t* count) {
    DbgPrintf(1, "=>CUsbIO::GetDeviceList");
    *count = LibUsb_ListDevices(MatchDefaultDeviceArray, false, list);
    DbgPrintf(1, "<=CUsbIO::GetDeviceList");
    return *count > 0;
}

bool CUsbIO::InitializeDevice(HvDrvDeviceInformation* info) {
    DbgPrintf(1, "=>CUsbIO::InitializeDevice");
    SetPortType("USB");
    IoObject::InitializeDevice(info);
    LibUsbIoHandleStructure* taken = LibUsb_OpenTarget(m_DeviceInformation);
    bool result = false;
    if (taken == nullptr) {
        m_lLongStatus = -ZEPH_NOT_FOUND_SCANNER;
    } else {
        DbgPrintf(1, "  Initialize device use handle %x",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(taken)));
        result = AttachDevice(LibUsb_OpenPipes(taken, kCommandRequestType, kCommandRequest), true);
    }
    if (taken != nullptr) LibUsbContext::Release();  // the device holds its own user now
    if (result) {
        IoObject::InitializeDevice(&m_DeviceInformation);
    } else {
        TerminateDevice();
    }
    DbgPrintf(1, "<=CUsbIO::InitializeDevice ret=%d", result);
    return result;
}

bool CUsbIO::TerminateDevice() {
    m_pDevice.reset();
    if (m_blHoldsContext) {
        m_blHoldsContext = false;
        LibUsbContext::Release();
    }
    SetPortType("USB Unlink");
    return IoObject::TerminateDevice();
}

bool CUsbIO::CheckDevice() {
    DbgPrintf(1, "=>CUsbIO::CheckDevice");
    DbgPrintf(1, "  CheckDevice for handle %x",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pDevice.get())));
    DbgPrintf(1, "<=CUsbIO::CheckDevice ret=%d", 1);
    return true;
}

bool CUsbIO::LibUsb_ControlOut(uint8_t* data, uint32_t length) {
    int transferred = 0;
    int result = m_pDevice->ControlOut(data, static_cast<uint16_t>(length), &transferred);
    if (result != 0 || static_cast<uint32_t>(transferred) != length) {
        DbgPrintf(1, "LibUsb_ControlOut: Out command to pipe error = %d", result);
        return false;
    }
    return true;
}

bool CUsbIO::DoIo(uint8_t* command, uint8_t* data, uint32_t readLength, uint32_t writeLength) {
    DbgPrintf(1,
              "=>CUsbIO::DoIo cmd=0x%02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X",
              command[0], command[1], command[2], command[3], command[4], command[5], command[6], command[7],
              command[8], command[9], command[10], command[11]);
    bool senseEvaluated = false;
    bool result = Exchange(command, data, readLength, writeLength, &senseEvaluated);
    if (!result && !senseEvaluated) m_lLongStatus = -ZEPH_SYSTEM_ERROR;
    DbgPrintf(1, "<=CUsbIO::DoIo ret=%d", result);
    return result;
}

bool CUsbIO::Exchange(uint8_t* command, uint8_t* data, uint32_t readLength, uint32_t writeLength,
                      bool* senseEvaluated) {
    const uint8_t idHigh = static_cast<uint8_t>(m_wCtrlID >> 8);
    const uint8_t idLow = static_cast<uint8_t>(m_wCtrlID);
    if (m_pDevice == nullptr) {
        DbgPrintf(1, "NULL handle.");
        return false;
    }
    DbgPrintf(1, "IO Send command 12 bytes");
    if (!LibUsb_ControlOut(command, kCommandBlockSize)) {
        DbgPrintf(1, "DoIo: Write command error");
        return false;
    }
    if (readLength > 0) {
        DbgPrintf(1, "IO total need to receive data %d bytes", readLength);
        if (!LibUsb_ReadFile(*m_pDevice, data, readLength)) {
            DbgPrintf(1, "DoIo : Read data error");
            return false;
        }
        if (DataTypeCarriesControlId(ReadBE16(command + 3)) &&
            (readLength < 2 || data[0] != idHigh || data[1] != idLow)) {
            DbgPrintf(1, "Control ID not match.");
            return false;
        }
    } else if (writeLength > 0) {
        DbgPrintf(1, "IO send data %d bytes", writeLength);
        if (!LibUsb_WriteFile(*m_pDevice, data, writeLength)) {
            DbgPrintf(1, " DoIO: Write data error");
            return false;
        }
    }
    DbgPrintf(1, "IO receieve status 3 bytes");
    uint8_t status[kStatusSize] = {0, 0, 0};
    // The status is one packet: a short one would leave the rest to wait for forever.
    if (!LibUsb_ReadFile(*m_pDevice, status, kStatusSize, true)) {
        DbgPrintf(1, "DoIO: Read status from error");
        return false;
    }
    if (status[0] != idHigh || status[1] != idLow) {
        DbgPrintf(1, "Control ID not match.");
        return false;
    }
    if (status[2] == kStatusGood) return true;
    if (status[2] == kStatusCheckCondition) {
        *senseEvaluated = true;
        return command[0] == kOpRequestSense || RequestSense(0);
    }
    DbgPrintf(1, "Status return %d, undefined value", status[2]);
    return false;
}

bool CUsbIO::GetButtonStatus(uint8_t* status) {
    DbgPrintf(1, "=>CUsbIO::GetButtonStatus");
    uint8_t report[kButtonReportSize] = {};
    bool result = m_pDevice != nullptr && LibUsb_Interrupt_Read(*m_pDevice, report, kButtonReportSize);
    memcpy(status, report, kButtonStatusSize);
    DbgPrintf(1, "<=CUsbIO::GetButtonStatus");
    return result;
}
