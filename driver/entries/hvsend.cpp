// The send-and-read entries: the caller's image description and bytes, kept for the next job, and
// the job that sends them and reads the device's page back.
#include <cstring>
#include <new>

#include "entries/hvapi.h"
#include "log/dbg.h"
#include "os/hvobj.h"
#include "os/hvos.h"

namespace {

// Collects a caller's page on the scanner's job record and starts the job that uses it.
// HVSendImageInfo checks the description and turns it into a big-endian block, HVStartSend empties
// the byte store, and each HVSendImageData call appends to that store. HVStartRead then marks the
// job as a sending one and hands over to HVStartScan, and HVStopRead stops the job and clears the
// marks. All of these share item->Job, so description and bytes must be in place before
// HVStartRead.
constexpr WORD kSendImageVersion = 200;

// Copies the whole union whatever the record's Size field says, so the caller's memory must span
// the full union. On a refused version out stays unwritten.
bool TransToUnionSendImageInfo(SENDIMAGEINFORMATION_UNION* out, const SENDIMAGEINFORMATION_UNION* in) {
    if (in->Ver200.Version != kSendImageVersion) {
        DbgPrintf(1, "Not support version = %d", in->Ver200.Version);
        return false;
    }
    memcpy(out, in, sizeof *out);
    return true;
}

// Yields one set bit for a mode and depth, or 0 for a pair that is not listed. The depth counts
// only for modes 2 and 4: mode 4 with 24 bits gives 0x80, while mode 1 gives 0x2 at any depth.
uint32_t ImageTypeWord(uint32_t mode, uint8_t bits) {
    switch (mode) {
        case 0:
        case 3:
            return 0x1;
        case 1:
            return 0x2;
        case 5:
            return 0x4;
        case 2:
            return bits == 4 ? 0x8 : bits == 8 ? 0x10 : bits == 16 ? 0x20 : 0;
        case 4:
            return bits == 8 ? 0x40 : bits == 24 ? 0x80 : bits == 32 ? 0x100 : bits == 48 ? 0x200 : 0;
        default:
            return 0;
    }
}

// Pointer and length must be reset together, because HVSendImageData copies old bytes whenever the
// length is not 0.
void FreeSendBuffer(ScanJobRecord& job) {
    delete[] job.pSendImageData;
    job.pSendImageData = nullptr;
    job.dwSendImageLength = 0;
}

}  // namespace

extern "C" {

HV_API long HVSendImageInfo(DWORD /*ctrlId*/, DWORD* handle, SENDIMAGEINFORMATION_UNION* info) {
    EntryLog log("HVSendImageInfoHWProcess", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    if (info == nullptr) return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    DbgPrintf(1, "======= User Send Image Info version = %i =======", info->Ver200.Version);
    // The dump runs before the version check, so the length is capped at the union's size in case
    // Size holds a larger number.
    DbgDump(1, info, info->Ver200.Size < sizeof *info ? info->Ver200.Size : sizeof *info);
    SENDIMAGEINFORMATION_UNION record;
    if (!TransToUnionSendImageInfo(&record, info)) return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    const SENDIMAGEINFORMATION_VER200& r = record.Ver200;
    DbgPrintf(1, "======= Union version = %i =======", r.Version);
    DbgPrintf(1, "AP.ImageInfo.Size         = %i", r.Size);
    DbgPrintf(1, "AP.ImageInfo.ImageMode    = %i", static_cast<int>(r.ImageMode));
    DbgPrintf(1, "AP.ImageInfo.ImageWidth   = %i", static_cast<int>(r.ImageWidth));
    DbgPrintf(1, "AP.ImageInfo.ImageHeight  = %i", static_cast<int>(r.ImageHeight));
    DbgPrintf(1, "AP.ImageInfo.BitsPerPixel = %i", r.BitsPerPixel);
    if (r.ImageMode > 5) {
        DbgPrintf(1, " APParam.ImageMode %d is not support.", static_cast<int>(r.ImageMode));
        return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    }
    uint8_t* block = item->Job.bySendImageInfo;
    // Clearing first keeps values of an earlier description out of the bytes that are not set
    // below.
    memset(block, 0, kSendImageInfoSize);
    block[2] = 100;
    block[3] = kSendImageInfoSize;
    WriteBE32(block + 4, ImageTypeWord(r.ImageMode, r.BitsPerPixel));
    WriteBE32(block + 8, r.ImageWidth);
    WriteBE32(block + 12, r.ImageHeight);
    // Multiplying before dividing keeps depths under 8 bits from becoming 0: 1 bit at width 1728
    // gives 1728 / 8 = 216 bytes a row, times the height.
    WriteBE32(block + 16, r.BitsPerPixel * r.ImageWidth / 8 * r.ImageHeight);
    return log.result = 0;
}

HV_API long HVStartSend(DWORD /*ctrlId*/, DWORD* handle) {
    EntryLog log("HVStartSend", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    FreeSendBuffer(item->Job);
    return log.result = 0;
}

HV_API long HVSendImageData(DWORD /*ctrlId*/, DWORD* handle, void* data, DWORD size) {
    EntryLog log("HVSendImageData", handle);
    DbgPrintf(1, "  size = %d", static_cast<int>(size));
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    if (size == 0) return log.result = 0;
    if (data == nullptr) return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    ScanJobRecord& job = item->Job;
    // The sum is formed in 64 bits so that it cannot wrap before the comparison with the 32-bit
    // limit of the stored length.
    const uint64_t total = uint64_t{job.dwSendImageLength} + size;
    if (total > UINT32_MAX) return log.result = -ZEPH_ALLOCATE_MEMORY_FAILED;
    auto* joined = new (std::nothrow) uint8_t[total];
    if (joined == nullptr) return log.result = -ZEPH_ALLOCATE_MEMORY_FAILED;
    if (job.dwSendImageLength != 0) memcpy(joined, job.pSendImageData, job.dwSendImageLength);
    // With 1000 bytes held and 500 new ones, the new ones land at offset 1000 and the length
    // becomes 1500. The old block is released only after both copies, so a failed allocation
    // leaves the earlier bytes intact.
    memcpy(joined + job.dwSendImageLength, data, size);
    delete[] job.pSendImageData;
    job.pSendImageData = joined;
    job.dwSendImageLength = static_cast<uint32_t>(total);
    return log.result = 0;
}

// Only the handle is checked; the collected bytes stay on the job record for HVStartRead.
HV_API long HVStopSend(DWORD /*ctrlId*/, DWORD* handle) {
    EntryLog log("HVStopSend", handle);
    if (ItemOfHandle(handle) == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    return log.result = 0;
}

HV_API long HVStartRead(DWORD ctrlId, DWORD* handle, ImageBackFunc callback, DWORD blockSize) {
    EntryLog log("HVStartRead", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    ScanJobRecord& job = item->Job;
    // The marks are set before HVStartScan is called, so they are already on the record while it
    // runs.
    job.blSendImage = 1;
    job.blStartedByStartRead = true;
    if (callback == nullptr) job.blNoCallback = true;
    return log.result = HVStartScan(ctrlId, handle, callback, static_cast<long>(blockSize));
}

HV_API long HVStopRead(DWORD ctrlId, DWORD* handle) {
    EntryLog log("HVStopRead", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    log.result = HVStopScan(ctrlId, handle, 0);
    ScanJobRecord& job = item->Job;
    // The marks are cleared whatever HVStopScan returned, and its result is still what the caller
    // gets.
    job.blSendImage = 0;
    job.blStartedByStartRead = false;
    job.blNoCallback = false;
    return log.result;
}

}  // extern "C"
