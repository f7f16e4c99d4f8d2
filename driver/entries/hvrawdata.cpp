// HVReadRawData of the builds on libusb-1.0: the raw bytes (data type 0x9A) as the device sends them.
#include "entries/hvapi.h"
#include "os/hvobj.h"

extern "C" {

HV_API long HVReadRawData(DWORD /*ctrlId*/, DWORD* handle, void* buffer, DWORD size) {
    EntryLog log("ReadRawData", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    if (buffer == nullptr && size != 0) return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    IoBracket bracket(item);
    if (!bracket.Started()) return log.result = LastStatusOf(item);
    return log.result = ReadRawDataBlock(item, buffer, size);
}

}  // extern "C"
