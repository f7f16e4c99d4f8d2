/* Process-wide values of the backend and the functions its parts share. */
#ifndef ORLIX_BACKEND_H
#define ORLIX_BACKEND_H

#include <sane/sane.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "HalvyneRecords.h"
#include "Lumetra.h"

#define BACKEND_NAME "orlix_adv"

/* Debug output at `level` (SANE_DEBUG_ORLIX_ADV). */
void DBG(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// One entry a line (clang-format would fold the lists).
// clang-format off
#define HV_ENTRY_POINTS(X) \
    X(HVInitializeDriver)  \
    X(HVTerminateDriver)   \
    X(HVInitializeDevice)  \
    X(HVTerminateDevice)   \
    X(HVGetDeviceList)     \
    X(HVGetDeviceAbility)  \
    X(HVSensorStatus)      \
    X(HVSetParameter)      \
    X(HVSetGamma)          \
    X(HVStartJob)          \
    X(HVStopJob)           \
    X(HVStartScan)         \
    X(HVStopScan)          \
    X(HVSetHWProcess)      \
    X(HVRequestImageInfo)  \
    X(HVDeviceStatus)      \
    X(HVReadNVMData)       \
    X(HVWriteNVMData)      \
    X(HVGeneralOperation)  \
    X(HVReleasePaper)      \
    X(HVMemFree)

#define CLASSIC_ENTRY_POINTS(X) \
    X(InitializeDriver)         \
    X(InitializeScanner)        \
    X(TerminateDriver)          \
    X(GetScannerAbility)        \
    X(GetScannerAbilityEx)      \
    X(ResetScanner)             \
    X(GetLastStatusCode)        \
    X(GetScannerStatusEx)       \
    X(GetScannerStatus)         \
    X(StartScanJob)             \
    X(EndScanJob)               \
    X(GetADFStatus)             \
    X(SetScanParameter)         \
    X(SetGammaTable)            \
    X(SwitchStrip)              \
    X(TuneScanLength)           \
    X(StartScan)                \
    X(StopScan)                 \
    X(GetBackgroundRaster)      \
    X(ReadScan)                 \
    X(ReadScanEx)               \
    X(ReadScanEx2)              \
    X(DoCancel)                 \
    X(GetEOPStatus)             \
    X(SetBatchScanParameter)    \
    X(SendPowerOffTime)         \
    X(SetPowerSavingTime)       \
    X(GetDeviceList)            \
    X(DestroyDeviceList)        \
    X(SelectDevice)             \
    X(ReadNVMData)              \
    X(WriteNVMData)             \
    X(SetNVRAMValue)            \
    X(GeneralOperation)
// clang-format on

/* The image library's entry points: X for those its public header declares, U for those it does not
   (the library may not export them: their pointers then stay null). */
// clang-format off
#define LUMETRA_ENTRY_POINTS(X, U) \
    X(InitializeLib)            \
    X(TerminateLib)             \
    X(FreeMemory)               \
    X(GrayQuality)              \
    X(DeskewCrop)               \
    X(MultiStream)              \
    X(GetMultipleImage)         \
    X(AdvColorDrop)             \
    X(AdvColorDrop2)            \
    X(EdgeCleanup)              \
    X(AutoColorDetection)       \
    X(BlankPageDetection)       \
    U(AutoOrientation)          \
    X(PunchHoleRemoval)         \
    X(DoDespeckle)              \
    X(BackgroundProcess)        \
    X(SwitchBackground)         \
    X(Merge2Side)               \
    X(DoFilter)                 \
    X(lThreshold)               \
    X(JpegEncoder)              \
    X(JpegDecoder)              \
    X(SetDebugMode)             \
    X(IdentifyProductSetting)   \
    X(JpegCrop)                 \
    X(JpegCropCont)
// clang-format on

/* Each entry point's type, named after it with Proc appended, is the type of its declaration in the
   library's header. */
#define ORLIX_ENTRY_TYPE(name) using name##Proc = decltype(&::name);
#define ORLIX_NO_TYPE(name)
HV_ENTRY_POINTS(ORLIX_ENTRY_TYPE)
CLASSIC_ENTRY_POINTS(ORLIX_ENTRY_TYPE)
LUMETRA_ENTRY_POINTS(ORLIX_ENTRY_TYPE, ORLIX_NO_TYPE)
#undef ORLIX_NO_TYPE
#undef ORLIX_ENTRY_TYPE
/* The image-library entry points without a declaration take the shape of the library's processing calls. */
using AutoOrientationProc = long (*)(void* input, void** output, NIDATA* ni, void* extra, long* status);

#define ORLIX_DECLARE_ENTRY(name) name##Proc name;
/* The driver's entry points of either interface, each under its own name. */
struct LldEntryPoints {
    HV_ENTRY_POINTS(ORLIX_DECLARE_ENTRY)
    CLASSIC_ENTRY_POINTS(ORLIX_DECLARE_ENTRY)
};
/* The image library's entry points, each under its own name. */
struct LumetraEntryPoints {
    LUMETRA_ENTRY_POINTS(ORLIX_DECLARE_ENTRY, ORLIX_DECLARE_ENTRY)
};
#undef ORLIX_DECLARE_ENTRY

extern int sanei_debug_orlix_adv;
extern SANE_Device** g_pDeviceList;
extern uint32_t g_NumOfDevices;
extern Halvyne_Device* g_pCurrentDev;
extern Halvyne_Scanner* g_pCurrentScanner;
extern InitStatusStuff* g_pInitStatus;
extern int g_bNewHvApi;
extern int g_bNewApiSupportJpegScan;
extern int g_bUSB_VER_1_0;
extern void* g_hDLL;
extern void* g_hLumetraLib;
extern DWORD g_HDevice;
extern int g_bAPSetGamma, g_bAPSetRGBGamma;
extern int g_bSupportDuplex;
/* 1: driver codes without a SANE counterpart reach the frontend unchanged (for the project's own
   application); 0: every frontend gets standard statuses. */
extern int g_bDeviceStatusCodes;
extern char g_szDriverVer[30];
extern LldEntryPoints g_Lld;
extern LumetraEntryPoints g_Lm;

/* A SANE status that may carry a driver or library code outside the SANE range: such codes reach the
   frontend unchanged, so they travel as int and become SANE_Status only in the C entry points. */
typedef int StatusCode;

/* Status mapping. */
enum { ERR_TYPE_API = 0, ERR_TYPE_LUMETRA = 1, ERR_TYPE_NEWAPI = 2 };
StatusCode LLDToSaneErrorCode(long code);
StatusCode GetSaneStatus(int source, long* code);
/* A result of the HV interface as a status. */
inline StatusCode MapHv(long code) {
    return GetSaneStatus(ERR_TYPE_NEWAPI, &code);
}
const char* get_error_string(StatusCode status);
/* The last driver code that came through the mapping, with the driver's text: "-3101 Multiple feed". */
const char* LastDeviceStatus();
constexpr int kDeviceStatusSize = 64;
void ClearLastDeviceStatus();
/* The status a frontend gets: with device codes off, a status outside the SANE range becomes
   SANE_STATUS_IO_ERROR. */
StatusCode FrontendStatus(StatusCode status);

/* Device discovery. */
SANE_Status UpdateScannerList();
void FreeScannerList();
bool GetConnectedScannerName(char* model, char* type, unsigned vendorId, unsigned productId);
void GetVendorName(char* name, size_t size, unsigned vendorId);
/* Parses one device-list line into model and type (each a buffer of 128) and the two IDs; false for a
   comment, a blank line or a line of another shape. */
bool ParseDeviceListLine(const char* line, char* model, char* type, unsigned* vendorId, unsigned* productId);
/* Opens the first of `file` in the configuration folders that exists; null when none does. */
FILE* OpenConfigFile(const char* file);

/* Library binding. */
int LoadLLD(const char* modelName);
void FreeLLD();
int LoadLumetra();
void FreeLumetra();
int GetDriverVersion(char* buffer, size_t size);
void CloseDriver();
/* A model name becomes a file name only without "/" and "..". */
bool IsSafeModelName(const char* model);

/* Image-library calls. */
long LM_InitializeLib();
long LM_TerminateLib();
long LM_SetDebugMode(unsigned int word, const char* path);
/* The SANE status of an image-library call with result `result` and status `status`: the status itself
   when it is not 0; a failing result with status 0 is an error too (-4001 no memory, others I/O). */
StatusCode LumetraCallStatus(long result, long status);

/* Device record helpers. */
SANE_Status add_color_mode(Halvyne_Device* dev, color_mode mode, const char* name);
SANE_Status add_source_mode(Halvyne_Device* dev, source_mode mode, const char* name);
source_mode match_source_mode(Halvyne_Device* dev, const char* name);
SANE_Bool color_mode_has_color(Halvyne_Scanner* s, color_mode mode);
SANE_Bool color_mode_has_gray(Halvyne_Scanner* s, color_mode mode);
SANE_Bool color_mode_has_bw(Halvyne_Scanner* s, color_mode mode);
size_t max_string_size(const SANE_String_Const* list);
void Init_ultrasonic_status_list(Halvyne_Device* dev, int supported);
void Init_powersaving_status_list(Halvyne_Device* dev, int supported);
void Init_poweroff_status_list(Halvyne_Device* dev, int supported);
void FreeDeviceRecord(Halvyne_Device* dev);

/* Open, close, options, non-volatile data. */
StatusCode OpenDevice(SANE_String_Const name, SANE_Handle* handle);
void CloseDevice(SANE_Handle handle);
/* The image library's debug word at open: 0 (no log) unless "/tmp/DrvLog" exists or the backend's
   debug level is above 0; image dumps only for the debug level. */
unsigned LumetraLogWord(bool drvLogExists, int debugLevel);
/* At exit: closes the open handle and releases what the handles of scanners that went away left. */
void CloseAllHandles();
int ReadScannerNVRAM(Halvyne_Scanner* s, StatusCode* status);
void InitSANEOptions(Halvyne_Scanner* s);
void FreeOptionValues(Halvyne_Scanner* s);
const SANE_Option_Descriptor* GetOptionDescriptor(Halvyne_Scanner* s, SANE_Int option);
/* sane_control_option; `action` stays an int, since a frontend may pass any value. */
StatusCode ControlOption(Halvyne_Scanner* s, SANE_Int option, int action, void* value, SANE_Int* info);

/* Gamma tables. */
void BuildGammaTable(uint8_t* table, int brightness, int contrast, int gamma);
void BuildAPIGammaTable(uint8_t* out, int useDefault, const SANE_Int* intensity, const SANE_Int* channel,
                        int brightness, int contrast);

#endif
