/* The classic driver interface: the records that cross it and its exported functions.
 * Every function returns a one-byte truth value; the status of a failed call is fetched afterwards. */
#ifndef ORLIX_CLASSIC_INTERFACE_H
#define ORLIX_CLASSIC_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t CL_BOOL;

#pragma pack(push, 1)

typedef struct SCANNERABILITY {
    uint16_t Version;
    uint16_t Size;
    uint16_t XMaxResolution;
    uint16_t YMaxResolution;
    uint16_t XMinResolution;
    uint16_t YMinResolution;
    uint32_t ImageType;
    uint8_t Reserved[16];
} SCANNERABILITY;

typedef struct SCANNERABILITYEX {
    uint16_t Version;
    uint16_t Size;
    char VendorName[16];
    char ModelName[32];
    char FirmwareVersion[8];
    uint32_t FlatbedMaxWidth; /* 1/300 inch */
    uint32_t FlatbedMaxLength;
    uint32_t ADFMaxWidth;
    uint32_t ADFMaxLength;
    uint8_t HalftoneNum;
    uint8_t HalftoneIndex[8];
    uint32_t ImageType;
    uint32_t ScanMethod;
    uint16_t OpticalRes;
    uint8_t LineartPixelBound;
    uint8_t GrayPixelBound;
    uint8_t ColorPixelBound;
    uint8_t bBackgroundColor;
    uint32_t ScannerCapability;
    uint32_t ScannerCapability2;
    uint32_t ScannerCapability3;
    uint32_t DriverFunctionSupport2;
    uint8_t YCbCrCapability;
    uint8_t Reserved[32];
} SCANNERABILITYEX;

typedef struct NVMDATA {
    uint16_t Version;
    uint16_t Size;
    uint32_t PadScanCount;
    uint32_t RollerCount;
    uint32_t ADFScanCount;
    uint32_t FlatbedScanCount;
    uint32_t PrintOutCount;
    uint8_t SN[24];
    uint16_t PowerSavingTime;
    uint16_t PowerOffTime;
    uint8_t AutoFeed;
    uint8_t FunctionCode;
    uint8_t ButtonNumber;
    uint8_t PreFeed;
    uint8_t PreFeedTime;
    uint8_t Reserved[27];
} NVMDATA;

typedef struct SCANPARAMETER {
    uint16_t Left; /* 1/300 inch */
    uint16_t Top;
    uint16_t Width;
    uint16_t Length;
    uint16_t PixelNum;
    uint16_t LineNum;
    uint16_t HiWordLength;
    uint16_t HiWordLineNum;
    uint8_t ScanMode; /* 0 lineart, 2 gray, 4 colour */
    uint8_t ScanMethod;
    uint8_t BitsPerPixel;
    uint8_t HTPatternNo;
    uint8_t Highlight;
    uint8_t ColorFilter;
    uint16_t ExtScanParam;
    uint8_t RExposure;
    uint8_t GExposure;
    uint8_t BExposure;
    uint16_t XRes;
    uint16_t YRes;
    uint8_t byTotalpages;
    uint8_t EnableBatchScan;
    uint32_t wPaperLength; /* 1/1200 inch */
    uint8_t Reserved[32];
} SCANPARAMETER;

typedef struct IO_STATUS {
    uint8_t* pBuffer;
    uint32_t dwRequestedBytes;
    uint32_t dwEffectiveLines;
    uint32_t dwEffectiveBytes;
    uint8_t Reserved[16];
} IO_STATUS;

typedef struct BatchScanParameter {
    uint32_t dwReferencePageCount;
    uint32_t dwMaximumCachePage;
    uint32_t dwMaximumCacheSize;
    uint32_t dwMaximumCacheSizeHighDWORD;
    uint8_t Reserved[16];
} BatchScanParameter;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(SCANPARAMETER) == 69, "SCANPARAMETER");
static_assert(offsetof(SCANPARAMETER, ScanMode) == 16, "SCANPARAMETER.ScanMode");
static_assert(offsetof(SCANPARAMETER, ExtScanParam) == 22, "SCANPARAMETER.ExtScanParam");
static_assert(offsetof(SCANPARAMETER, XRes) == 27, "SCANPARAMETER.XRes");
static_assert(offsetof(SCANPARAMETER, wPaperLength) == 33, "SCANPARAMETER.wPaperLength");
static_assert(sizeof(IO_STATUS) == 36, "IO_STATUS");
static_assert(offsetof(IO_STATUS, dwEffectiveBytes) == 16, "IO_STATUS.dwEffectiveBytes");
static_assert(sizeof(SCANNERABILITY) == 32, "SCANNERABILITY");
static_assert(sizeof(SCANNERABILITYEX) == 148, "SCANNERABILITYEX");
static_assert(offsetof(SCANNERABILITYEX, FlatbedMaxWidth) == 60, "SCANNERABILITYEX.FlatbedMaxWidth");
static_assert(offsetof(SCANNERABILITYEX, ScanMethod) == 89, "SCANNERABILITYEX.ScanMethod");
static_assert(offsetof(SCANNERABILITYEX, ScannerCapability) == 99, "SCANNERABILITYEX.ScannerCapability");
static_assert(sizeof(NVMDATA) == 84, "NVMDATA");
static_assert(offsetof(NVMDATA, SN) == 24, "NVMDATA.SN");
static_assert(offsetof(NVMDATA, PowerSavingTime) == 48, "NVMDATA.PowerSavingTime");
static_assert(sizeof(BatchScanParameter) == 32, "BatchScanParameter");
#endif

/* The exported functions. Declared only: the backend binds them by name and takes their types from here. */
CL_BOOL InitializeDriver(void);
CL_BOOL InitializeScanner(void);
CL_BOOL TerminateDriver(void);
CL_BOOL GetScannerAbility(SCANNERABILITY*);
CL_BOOL GetScannerAbilityEx(SCANNERABILITYEX*);
CL_BOOL ResetScanner(void);
CL_BOOL GetLastStatusCode(void* out, long* code);
CL_BOOL GetScannerStatusEx(uint8_t*, uint8_t*, uint8_t*, uint32_t* code);
CL_BOOL GetScannerStatus(uint8_t*, uint8_t*);
CL_BOOL StartScanJob(void);
CL_BOOL EndScanJob(void);
CL_BOOL GetADFStatus(uint8_t* status);
CL_BOOL SetScanParameter(SCANPARAMETER*);
CL_BOOL SetGammaTable(uint8_t* table, uint8_t colour, uint16_t size);
CL_BOOL SwitchStrip(uint8_t);
uint32_t TuneScanLength(uint16_t direction, uint16_t amount, uint8_t portion);
CL_BOOL StartScan(void);
CL_BOOL StopScan(void);
CL_BOOL GetBackgroundRaster(uint8_t* buffer, uint32_t size);
CL_BOOL ReadScan(uint8_t* status, uint8_t* buffer, uint32_t count);
CL_BOOL ReadScanEx(IO_STATUS*);
CL_BOOL ReadScanEx2(IO_STATUS*);
void DoCancel(void);
CL_BOOL GetEOPStatus(uint8_t* status);
CL_BOOL SetBatchScanParameter(BatchScanParameter*);
CL_BOOL SendPowerOffTime(uint16_t minutes);
CL_BOOL SetPowerSavingTime(uint16_t minutes);
CL_BOOL GetDeviceList(void** list, uint32_t* count);
CL_BOOL DestroyDeviceList(void* list);
CL_BOOL SelectDevice(const char* name);
CL_BOOL ReadNVMData(NVMDATA*);
CL_BOOL WriteNVMData(NVMDATA*);
CL_BOOL SetNVRAMValue(void* buffer, uint32_t size, uint16_t tag);
CL_BOOL GeneralOperation(uint8_t operation, uint16_t tag, uint32_t type, uint16_t count, void* data);

#ifdef __cplusplus
}
#endif

#endif
