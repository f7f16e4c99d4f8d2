/*
 * Keeps the state of one scanner: its inquiry block, NVM records, scan parameters, feature bits
 * and modes. Construction runs InitObject, which resets all this, and the setters then store what
 * the device and the caller supply. GetTransferSize and GetLineBoundary work from
 * NewScanParameter, while the pixel boundary functions take the parameters they are given. The
 * boundaries come mostly from inquiry bytes, so SetInquiryData has to run before they mean
 * anything.
 */
#include "device/CScanner.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "device/BuildRules.h"
#include "device/CScannerManager.h"
#include "device/ScanParameterDerivation.h"
#include "log/dbg.h"
#include "os/hvos.h"

namespace {

// The highest byte of a scan mode: 0x3000004 gives 3.
uint8_t TopByte(uint32_t mode) {
    return static_cast<uint8_t>(mode >> 24);
}

}  // namespace

CScanner::CScanner() : CScanner(nullptr) {}

// Both pointers must be null before InitObject runs, because it deletes whatever they hold.
CScanner::CScanner(const Device_Features* features) : pStageParameters(nullptr), pFeatures(nullptr) {
    InitObject(features);
}

CScanner::~CScanner() {
    delete[] pFeatures;
    delete[] pStageParameters;
}

// Can run again on a used object, since the arrays of the earlier run are freed before new ones
// are made.
void CScanner::InitObject(const Device_Features* features) {
    memset(byInquiry, 0, sizeof byInquiry);
    wInquiryLength = 0;
    byNVMVersion = 0;
    memset(byNVM100, 0, sizeof byNVM100);
    memset(byNVM200, 0, sizeof byNVM200);
    memset(&APScanParameter, 0, sizeof APScanParameter);
    memset(&NewScanParameter, 0, sizeof NewScanParameter);
    blHWImageProcessOn = blImageMayDeform = false;
    memset(APHWImageProcParam, 0, sizeof APHWImageProcParam);
    blT5EOPStyle = false;
    dwDuplexMode = 0;
    wDeMuxDuplex = 0;
    dwDuplexMultiFeedStyle = 0;
    dwLinePadding = dwLeftCut = dwRightCut = dwTopCut = dwLineCount = dwLength = 0;
    blSoftwareResize = false;
    blCalibrationDataOpen = false;
    dwTransferSize = kBaseTransferSize;
    blQualityMode = true;

    delete[] pStageParameters;
    pStageParameters = new uint8_t[kStageParameterSize]();
    dwImageProcessCount = dwBackgroundProcessCount = dwIRUVProcessCount = 0;
    memset(ImageProcessVariables, 0, sizeof ImageProcessVariables);
    memset(BackgroundProcessVariables, 0, sizeof BackgroundProcessVariables);
    memset(IRUVProcessVariables, 0, sizeof IRUVProcessVariables);

    delete[] pFeatures;
    pFeatures = nullptr;
    if (features == nullptr) return;
    // If this allocation fails the object stays usable, and GetFeature answers false to
    // everything.
    pFeatures = new (std::nothrow) uint8_t[kFeatureBytes]();
    if (pFeatures == nullptr) return;
    // The list ends with 0, so 0 cannot be used as a feature. Each id becomes one bit: feature 10
    // sets bit 2 of byte 1. Ids beyond the table are skipped.
    for (const Device_Features* f = features; *f != 0; ++f) {
        if (*f / 8 < kFeatureBytes) pFeatures[*f / 8] |= static_cast<uint8_t>(1u << (*f % 8));
    }
}

void CScanner::SetModelDefaults(DeviceDuplexMode duplexMode) {
    dwTransferSize = kModelTransferSize;
    blQualityMode = true;
    blT5EOPStyle = false;
    dwDuplexMode = duplexMode;
}

bool CScanner::SetInquiryData(const uint8_t* block) {
    if (block[2] != 2) {
        DbgPrintf(1, "Error , not support inquiry version: %d", block[2]);
        return false;
    }
    // The length comes from the block itself and is capped so that the copy stays inside
    // byInquiry.
    size_t length = std::min<size_t>(ReadBE16(block + 3), kInquirySize);
    memcpy(byInquiry, block, length);
    // The known length only grows. A shorter block replaces the front of the stored data and
    // leaves the rest in place.
    if (length > wInquiryLength) wInquiryLength = static_cast<uint16_t>(length);
    return true;
}

// The list returned is the scanner's own array, so it must not be freed and lasts no longer than
// the scanner. Unknown kinds give a count of 0 and a null list.
void CScanner::GetImageProcessVariable(uint32_t kind, uint32_t* count,
                                       CImageProcess_InitializeParameter** list) {
    if (kind == 0 || kind == 1) {
        *count = dwImageProcessCount;
        *list = ImageProcessVariables;
    } else if (kind == 2 || kind == 3) {
        *count = dwBackgroundProcessCount;
        *list = BackgroundProcessVariables;
    } else {
        *count = 0;
        *list = nullptr;
    }
}

void CScanner::GetIRUVImageProcessVariable(uint32_t* count, CImageProcess_InitializeParameter** list) {
    *count = dwIRUVProcessCount;
    *list = IRUVProcessVariables;
}

void CScanner::SetQualityMode(bool quality) {
    blQualityMode = quality;
}
uint32_t CScanner::GetJPEGSizeBoundary() {
    return 16;
}

uint32_t CScanner::GetTransferSize() {
    const SCANPARAMETER_VER200& p = NewScanParameter.Ver200;
    const uint8_t top = TopByte(p.ScanMode);
    // Modes with a top byte of 3 to 7 take the transfer size without scaling it by the pixel
    // depth.
    if (top >= 3 && top <= 7)
        return p.XRes == 1200 && HvBuild().fixedTransferAt1200 ? 524288 : dwTransferSize;
    // dwTransferSize is meant for 24 bits per pixel, so 8-bit data gets a third of it. The 64-bit
    // product cannot overflow.
    const uint64_t size = static_cast<uint64_t>(p.BitsPerPixel) * dwTransferSize / 24;
    const bool adf = p.ScanMethod == 1 || p.ScanMethod == 4 || p.ScanMethod == 5;
    if (!GetFeature(kFeatureNeverCapAdfRead) && adf && (p.CtrlMode & 0x4) != 0 && (p.CtrlMode & 0x1) == 0 &&
        !GetFeature(kFeatureUncappedAdfRead)) {
        // The bytes in YRes lines, which is one inch of paper: 1600 pixels of 8 bits at 200 lines
        // per inch give 320000. The read is this amount or dwTransferSize, whichever is smaller.
        const uint64_t inch = static_cast<uint64_t>(p.BitsPerPixel) * p.PixelNum / 8 * p.YRes;
        return static_cast<uint32_t>(std::min<uint64_t>(dwTransferSize, inch));
    }
    return static_cast<uint32_t>(size);
}

bool CScanner::GetFeature(Device_Features feature) {
    if (pFeatures == nullptr || feature / 8 >= kFeatureBytes) return false;
    return (pFeatures[feature / 8] >> (feature % 8) & 1) != 0;
}

bool CScanner::GetQualityMode() {
    return blQualityMode;
}

// The first feature settles the answer by itself; the second hands it to the stored blT5EOPStyle
// flag.
bool CScanner::IsT5EOPStyle() {
    if (GetFeature(kFeatureT5EopStyle)) return true;
    if (GetFeature(kFeatureT5EopStyleFlag)) return blT5EOPStyle;
    return false;
}

// The scan mode, and for some modes the pixel depth, selects the inquiry byte that holds the line
// multiple.
uint32_t CScanner::GetLineBoundary() {
    const SCANPARAMETER_VER200& p = NewScanParameter.Ver200;
    int offset = -1;
    switch (p.ScanMode) {
        case 0:
        case 3:
            offset = 0x70;
            break;
        case 1:
            offset = 0x73;
            break;
        case 2:
        case 6:
        case 7:
            offset = p.BitsPerPixel == 8 ? 0x71 : p.BitsPerPixel == 4 ? 0x75 : -1;
            break;
        case 4:
            offset = 0x72;
            break;
        case 5:
            offset = 0x74;
            break;
        case 0x3000004:
        case 0x4000004:
        case 0x5000004:
            offset = 0x77;
            break;
        case 0x6000002:
            offset = 0x76;
            break;
        default:
            break;
    }
    // Combinations without an inquiry byte, and bytes that are 0, count as 1. This also holds
    // before an inquiry has been stored, as InitObject zeroes the block.
    if (offset < 0 || byInquiry[offset] == 0) return 1;
    return byInquiry[offset];
}

DeviceDuplexMultiFeedStyle CScanner::GetDuplexMultiFeedStyle() {
    return dwDuplexMultiFeedStyle;
}
void CScanner::SetDuplexMultiFeedStyle(DeviceDuplexMultiFeedStyle style) {
    dwDuplexMultiFeedStyle = style;
}
void CScanner::SetDeMuxDuplex(uint16_t block) {
    wDeMuxDuplex = block;
}

void CScanner::GetDeMuxDuplexInformation(uint8_t* unit, uint32_t* block) {
    *unit = 0;
    *block = 0;
}

void CScanner::SetDuplexMode(DeviceDuplexMode mode) {
    dwDuplexMode = mode;
}
DeviceDuplexMode CScanner::GetDuplexMode() {
    return dwDuplexMode;
}
long CScanner::GetFlashRAMCCDType() {
    return 0;
}
void CScanner::AdjustSendingGammaTable(uint8_t*, uint8_t, uint32_t, SCANPARAMETER_UNION*) {}

void CScanner::GetInquiryData(HV_InquiryData_UNION* out) const {
    // Copies the full kInquirySize, including bytes beyond wInquiryLength.
    memcpy(out->byRaw, byInquiry, kInquirySize);
}

bool CScanner::SetNVMData(const uint8_t* record, uint8_t version, uint16_t size) {
    // The hundreds of the version choose the record, so 120 goes to byNVM100 and 205 to byNVM200.
    // Any other version resets byNVMVersion to 0 but leaves both records as they were.
    const uint8_t kind = version / 100;
    if (kind == 1) {
        memcpy(byNVM100, record, std::min<size_t>(size, kNVM100Size));
    } else if (kind == 2) {
        memcpy(byNVM200, record, std::min<size_t>(size, kNVM200Size));
    } else {
        byNVMVersion = 0;
        return false;
    }
    byNVMVersion = kind;
    return true;
}

void CScanner::SetAPScanParameter(const SCANPARAMETER_UNION* p) {
    memcpy(&APScanParameter, p, sizeof APScanParameter);
}
void CScanner::GetAPScanParameter(SCANPARAMETER_UNION* p) const {
    memcpy(p, &APScanParameter, sizeof APScanParameter);
}
void CScanner::GetNewScanParameter(SCANPARAMETER_UNION* p) const {
    memcpy(p, &NewScanParameter, sizeof NewScanParameter);
}

// Side 1 sets the first entry, side 2 the second and side 0 both. The getter below takes the array
// index 0 or 1 instead.
bool CScanner::SetAPHWImageProcParm(const HWIMAGEPROCPARAMETER_UNION* p, int side) {
    if (side < 0 || side > 2) return false;
    if (side != 2) memcpy(&APHWImageProcParam[0], p, sizeof APHWImageProcParam[0]);
    if (side != 1) memcpy(&APHWImageProcParam[1], p, sizeof APHWImageProcParam[1]);
    return true;
}

bool CScanner::GetAPHWImageProcParm(HWIMAGEPROCPARAMETER_UNION* p, int index) const {
    if (index < 0 || index > 1) return false;
    memcpy(p, &APHWImageProcParam[index], sizeof *p);
    return true;
}

void CScanner::TransformScanParameter(void* item) {
    InitializeNewScanParameter();
    InitializeImageVariables(item);
    InitializeBackgroundVariables(item);
}

// A pixel multiple of 0 from the device counts as 1, so that callers never divide by it.
uint8_t CScanner::GetPixelBoundaryFWSide(CScannerManagerScannerItem* item, const SCANPARAMETER_UNION* p) {
    if (item->pScanner == nullptr) return 1;
    const uint8_t* inquiry = item->pScanner->byInquiry;
    const SCANPARAMETER_VER200& v = p->Ver200;
    const int offset = derive::PixelMultipleOffset(v.ScanMode, v.BitsPerPixel);
    // A mode without an inquiry byte of its own uses a multiple of 16.
    if (offset < 0) return 16;
    return inquiry[offset] == 0 ? 1 : inquiry[offset];
}

uint8_t CScanner::GetPixelBoundaryAPSide(CScannerManagerScannerItem* item, const SCANPARAMETER_UNION* p) {
    // The fixed values below apply only to scanners with this feature; the rest use the device's
    // own multiple. The null test comes first because GetFeature is called through the pointer.
    if (item->pScanner == nullptr || !item->pScanner->GetFeature(kFeatureFixedPixelBounds))
        return GetPixelBoundaryFWSide(item, p);
    const SCANPARAMETER_VER200& v = p->Ver200;
    switch (v.ScanMode) {
        case 0:
        case 1:
        case 3:
        case 5:
            return 8;
        case 2:
        case 6:
        case 7:
        case 0x6000002:
            // Two pixels of 4 bits fill one byte, so the width has to be even.
            return v.BitsPerPixel == 4 ? 2 : 1;
        default:
            return 1;
    }
}
