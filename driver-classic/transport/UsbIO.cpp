/*
 * Runs the command layer's exchanges over libusb pipes. InitializeDevice opens the device and with
 * it a hold on the libusb context, DoIo needs that open device, and TerminateDevice gives both
 * back. DoIo wraps Exchange, which moves the bytes, and settles which long status a failure
 * leaves. A check condition re-enters DoIo through RequestSense, so one command can take two
 * exchanges.
 */
#include "driver-classic/transport/UsbIO.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "driver/log/dbg.h"
#include "driver/transport/IoObjects.h"

namespace classic {

namespace {

constexpr uint32_t kButtonReportSize = 8;
constexpr uint32_t kButtonStatusSize = 7;

}  // namespace

CUsbIO::CUsbIO() {
    SetPortType("USB Unlink");
    snprintf(m_szPortAddress, sizeof m_szPortAddress, "%s", "USB");
}

CUsbIO::~CUsbIO() {
    // ~IoObject can no longer reach this override, so the device has to be closed here.
    CUsbIO::TerminateDevice();
}

void CUsbIO::SetPortType(const char* text) {
    snprintf(m_szPortType, sizeof m_szPortType, "%s", text);
}

IoObject* CUsbIO::Create(HvDrvDeviceInformation* info) {
    return CreateOpenTransport<CUsbIO>(info);
}

bool CUsbIO::GetDeviceList(HvDrvDeviceInformation** list, uint32_t* count) {
    DbgPrintf(1, "=>CUsbIO::GetDeviceList");
    if (dwResetUSB != 0) ResetMatchedDevice();
    *count = LibUsb_ListDevices(MatchDefaultDeviceArray, true, list);
    DbgPrintf(1, "<=CUsbIO::GetDeviceList");
    return true;
}

void CUsbIO::ResetMatchedDevice() {
    LibUsb_ResetMatchedDevices(MatchDefaultDeviceArray, dwResetUSBTimeout);
}

bool CUsbIO::InitializeDevice(HvDrvDeviceInformation* info) {
    DbgPrintf(1, "=>CUsbIO::InitializeDevice");
    TerminateDevice();
    if (dwResetUSB != 0) ResetMatchedDevice();
    SetPortType("USB");
    // A caller may pass the object's own record, and memcpy must not get the same memory as source
    // and destination.
    if (info != &m_DeviceInformation) memcpy(&m_DeviceInformation, info, sizeof m_DeviceInformation);
    // The open device holds the context it was found in: one user per open device.
    LibUsbIoHandleStructure* taken = LibUsb_OpenTarget(m_DeviceInformation);
    bool result = taken != nullptr;
    if (result) {
        DbgPrintf(1, "  Initialize device use handle %x",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(taken)));
        m_pDevice = LibUsb_OpenPipes(taken, 0, 0);
        m_blHoldsContext = true;
        SetPortType("USB");
        IoObject::InitializeDevice(&m_DeviceInformation);
    } else {
        TerminateDevice();
        // Set after TerminateDevice, so that the teardown cannot replace the code.
        m_dwLongStatus = ZEPH_NOT_FOUND_SCANNER;
    }
    DbgPrintf(1, "<=CUsbIO::InitializeDevice ret=%d", result);
    return result;
}

bool CUsbIO::TerminateDevice() {
    DbgPrintf(1, "=>CUsbIO::TerminateDevice");
    // The pipes go before the context they were opened in. The flag makes Release run once per
    // successful open, though InitializeDevice and the destructor also call this on a closed
    // object.
    m_pDevice.reset();
    if (m_blHoldsContext) {
        m_blHoldsContext = false;
        LibUsbContext::Release();
    }
    IoObject::TerminateDevice();
    DbgPrintf(1, "<=CUsbIO::TerminateDevice");
    return true;
}

bool CUsbIO::CheckDevice() {
    DbgPrintf(1, "=>CUsbIO::CheckDevice");
    DbgPrintf(1, "  CheckDevice for handle %x",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pDevice.get())));
    DbgPrintf(1, "<=CUsbIO::CheckDevice ret=%d", 1);
    return true;
}

bool CUsbIO::DoIo(uint8_t* cdb, uint8_t* data, uint32_t in, uint32_t out) {
    DbgPrintf(1, "=>CUsbIO::DoIo code=0x%02X", cdb[0]);
    bool senseEvaluated = false;
    const bool result = Exchange(cdb, data, in, out, &senseEvaluated);
    // Status 2 on a READ keeps the code taken from the sense data; status 5, a failed transfer or
    // no open device gives ZEPH_SYSTEM_ERROR.
    if (!result && !senseEvaluated) m_dwLongStatus = ZEPH_SYSTEM_ERROR;
    DbgPrintf(1, "<=CUsbIO::DoIo ret=%d", result);
    return result;
}

// A short packet ends a read as a failure: a device that sends less never makes the read wait forever.
bool CUsbIO::Exchange(uint8_t* cdb, uint8_t* data, uint32_t in, uint32_t out, bool* senseEvaluated) {
    if (m_pDevice == nullptr) return false;
    if (!LibUsb_WriteFile(*m_pDevice, cdb, kCdbSize)) {
        DbgPrintf(1, "DoIo: Write command error");
        return false;
    }
    // `in` wins if both lengths are set; with both 0 the status follows the command directly.
    if (in > 0) {
        if (!LibUsb_ReadFile(*m_pDevice, data, in, true)) {
            DbgPrintf(1, "DoIo : Read data error");
            return false;
        }
    } else if (out > 0 && !LibUsb_WriteFile(*m_pDevice, data, out)) {
        DbgPrintf(1, " DoIO: Write data error");
        return false;
    }
    uint8_t status = 0;
    if (!LibUsb_ReadFile(*m_pDevice, &status, 1, true)) {
        DbgPrintf(1, "DoIO: Read status from error");
        return false;
    }
    if (status == 0) return true;
    if (status == 2) {
        // Ends the recursion: a REQUEST SENSE answered with 2 would otherwise issue another one,
        // for as long as the device answers 2.
        if (cdb[0] == kOpRequestSense) return true;
        *senseEvaluated = true;
        return RequestSense();
    }
    DbgPrintf(1, "Status return %d, undefined value", status);
    return false;
}

bool CUsbIO::GetButtonStatus(uint8_t* status) {
    DbgPrintf(1, "=>CUsbIO::GetButtonStatus");
    uint8_t report[kButtonReportSize] = {};
    // The read's result is not tested: without an open device the zeroed report is copied and the
    // call still returns true. `status` needs room for 7 bytes; the eighth is dropped.
    if (m_pDevice != nullptr) LibUsb_Interrupt_Read(*m_pDevice, report, kButtonReportSize);
    memcpy(status, report, kButtonStatusSize);
    DbgPrintf(1, "<=CUsbIO::GetButtonStatus");
    return true;
}

}  // namespace classic
