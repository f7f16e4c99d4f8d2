/*
 * Runs the scanner's command exchange over libusb-1.0 and offers enumeration and creation through
 * the IoObjects table. Opening finds the device through the shared helpers, wraps its handle in
 * pipes and hands them to AttachDevice; DoIo then moves command, data and status over those pipes.
 * TerminateDevice undoes this, and a failed open and the destructor both go through it. A null
 * m_pDevice means that no device is open, and m_blHoldsContext tells whether a context user still
 * has to be released.
 */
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
    // The old device goes first, together with its context user, so one transport never counts
    // twice. If the context cannot be had, the passed pipes are destroyed with the parameter and
    // the transport stays closed.
    TerminateDevice();
    if (holdContext && LibUsbContext::Acquire() == nullptr) return false;
    m_blHoldsContext = holdContext;
    m_pDevice = std::move(pipes);
    SetPortType("USB");
    return true;
}

void CUsbIO::ResetMatchedDevice() {
    LibUsb_ResetMatchedDevices(MatchDefaultDeviceArray, dwResetUSBTimeout);
}

bool CUsbIO::GetDeviceList(HvDrvDeviceInformation** list, uint32_t* count) {
    DbgPrintf(1, "=>CUsbIO::GetDeviceList");
    if (dwResetUSB != 0) ResetMatchedDevice();
    *count = LibUsb_ListDevices(MatchDefaultDeviceArray, false, list);
    DbgPrintf(1, "<=CUsbIO::GetDeviceList");
    return *count > 0;
}

bool CUsbIO::InitializeDevice(HvDrvDeviceInformation* info) {
    DbgPrintf(1, "=>CUsbIO::InitializeDevice");
    if (dwResetUSB != 0) ResetMatchedDevice();
    SetPortType("USB");
    IoObject::InitializeDevice(info);
    LibUsbIoHandleStructure* taken = LibUsb_OpenTarget(m_DeviceInformation);
    bool result = false;
    if (taken == nullptr) {
        m_lLongStatus = -ZEPH_NOT_FOUND_SCANNER;
    } else {
        DbgPrintf(1, "  Initialize device use handle %x",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(taken)));
        // The context count rises here before the search's own user is released below, for example
        // from 1 to 2 and back to 1. Releasing first could bring it to 0 and end the context under
        // the open handle.
        result = AttachDevice(LibUsb_OpenPipes(taken, kUsbCommandRequestType, kUsbCommandRequest), true);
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
    // The pipes close a handle that belongs to the context, so they must go before the release.
    // Clearing the flag makes a second call, such as the destructor's after an explicit close,
    // release nothing.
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
    // The transfer length has only 16 bits, so a longer request fails this comparison: 65548 would
    // go out as 12, and 12 bytes moved is not 65548.
    if (result != 0 || static_cast<uint32_t>(transferred) != length) {
        DbgPrintf(1, "LibUsb_ControlOut: Out command to pipe error = %d", result);
        return false;
    }
    return true;
}

bool CUsbIO::DoIo(uint8_t* command, uint8_t* data, uint32_t readLength, uint32_t writeLength) {
    LogExchange(command);
    bool senseEvaluated = false;
    bool result = Exchange(command, data, readLength, writeLength, &senseEvaluated);
    // A failure before EvaluateStatus leaves the flag false and gets the general system error.
    // With the flag set, m_lLongStatus is left alone so that the outcome of the sense evaluation
    // is not overwritten.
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
        // With control id 0x1234 the data must begin with 0x12, 0x34. The length is tested first,
        // so a one-byte read fails here without a look at a second byte that was never read.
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
    uint8_t status[kUsbStatusSize] = {0, 0, 0};
    // The status is one packet: a short one would leave the rest to wait for forever.
    if (!LibUsb_ReadFile(*m_pDevice, status, kUsbStatusSize, true)) {
        DbgPrintf(1, "DoIO: Read status from error");
        return false;
    }
    if (status[0] != idHigh || status[1] != idLow) {
        DbgPrintf(1, "Control ID not match.");
        return false;
    }
    return EvaluateStatus(command, status[2], senseEvaluated);
}

bool CUsbIO::GetButtonStatus(uint8_t* status) {
    DbgPrintf(1, "=>CUsbIO::GetButtonStatus");
    uint8_t report[kUsbButtonReportSize] = {};
    bool result = m_pDevice != nullptr && LibUsb_Interrupt_Read(*m_pDevice, report, kUsbButtonReportSize);
    // The report starts as zeros and is copied on failure too, so without a device the caller gets
    // zeros along with false.
    memcpy(status, report, kUsbButtonStatusSize);
    DbgPrintf(1, "<=CUsbIO::GetButtonStatus");
    return result;
}
