/* The HV driver interface: the records that cross it and its exported functions.
 * Every record is byte-packed; multi-byte members are in host byte order. */
#ifndef HV_INTERFACE_H
#define HV_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The aliases have fixed widths, so DWORD stays four bytes where long has eight, as on 64-bit
   Linux. Replacing it with unsigned long there would move nearly every offset asserted below. */
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;

#pragma pack(push, 1)

/* The 116 bytes have no padding, so members may sit at odd offsets. Go through the record to read
   or write them: a plain WORD or DWORD pointer to a member can be misaligned. */
typedef struct SCANPARAMETER_VER200 {
    WORD Version;
    WORD Size;
    WORD BaseRes;
    /* Fills bytes 6 and 7, so the run of 32-bit members starts at 8. */
    BYTE Reserved[2];
    DWORD Left;
    DWORD Top;
    DWORD Width;
    DWORD Length;
    WORD XRes;
    WORD YRes;
    DWORD PixelNum;
    DWORD LineNum;
    DWORD BytesPerLine;
    DWORD ScanMode;
    /* The job fuzzer uses 0 for its flatbed requests and 4 for duplex ones. With 0 it also takes
       bit 0x4 out of CtrlMode, since a flatbed does not scan continuously. */
    WORD ScanMethod;
    WORD Compression;
    BYTE BitsPerPixel;
    BYTE SpeedMode;
    /* The sign is spelled out because plain char is unsigned on some platforms, where a negative
       contrast or brightness would be read as a large positive one. */
    signed char Contrast;
    signed char Brightness;
    BYTE DitherIndex;
    BYTE Highlight;
    BYTE Shadow;
    BYTE ColorFilter;
    BYTE Invert;
    /* Nine single bytes from 48 to 56 come before this word and put it at the odd offset 57.
       CacheMode at 59 then brings CacheSize back to 60, a multiple of four. */
    WORD CtrlMode;
    BYTE CacheMode;
    DWORD CacheSize;
    DWORD JobPages;
    DWORD DetectFeedLength;
    BYTE byBackgroundLines;
    BYTE Threshold;
    WORD TuneScanLengthBottom;
    WORD TuneScanLengthTop;
    WORD TuneScanLengthLeft;
    WORD TuneScanLengthRight;
    /* Covers 82 to 95, so ExtParam0 starts at 96. A new member has to take its bytes from here, or
       the five closing DWORDs move and the 116-byte size is lost. */
    BYTE Reserved1[14];
    DWORD ExtParam0;
    DWORD ExtParam1;
    DWORD ExtParam2;
    DWORD ExtParam3;
    DWORD ExtParam4;
} SCANPARAMETER_VER200;

typedef union SCANPARAMETER_UNION {
    SCANPARAMETER_VER200 Ver200;
    /* A byte view of the same storage. If Ver200 grew past 116 bytes the union would grow with it,
       and the size assertion would stop the build. */
    BYTE byRaw[116];
} SCANPARAMETER_UNION;

/* The five embedded pointers tie this layout to 8-byte pointers: 4 + 5 * 8 = 44 is where BaseRes
   is asserted. With 4-byte pointers the record would take 222 bytes instead of 242 and the
   assertions would fail. */
typedef struct DEVICEABILITY_VER200 {
    WORD Version;
    WORD Size;
    /* This and the four pointers after it begin at 4, 12, 20, 28 and 36, none of them a multiple
       of eight. Copying the record copies the addresses and not the strings. */
    char* pVendorName;
    char* pModelName;
    char* pFWVersion;
    char* pPortType;
    char* pPortAddress;
    WORD BaseRes;
    /* The six maxima are 32-bit and start at 46, while the six minima after them are 16-bit. Code
       that moves a maximum into a minimum's type loses everything above 65535. */
    DWORD FlatbedMaxWidth;
    DWORD FlatbedMaxLength;
    DWORD ADFMaxWidth;
    DWORD ADFMaxLength;
    DWORD XPAMaxWidth;
    DWORD XPAMaxLength;
    WORD FlatbedMinWidth;
    WORD FlatbedMinLength;
    WORD ADFMinWidth;
    WORD ADFMinLength;
    WORD XPAMinWidth;
    WORD XPAMinLength;
    BYTE Reserved[2];
    BYTE LongPageLengthIndex;
    /* Bytes 85 to 87 follow the single LongPageLengthIndex at 84 and bring ImageType to 88. */
    BYTE Reserved3[3];
    DWORD ImageType;
    DWORD DeviceType;
    DWORD ScanMethod;
    WORD OpticalRes;
    WORD ADFMotorRes;
    WORD FlatbedMotorRes;
    BYTE ResolutionIndex;
    BYTE HalftoneNum;
    /* Room for eight entries at 108 to 115. The count sits in the byte before, and nothing in the
       type keeps it at eight or less, so a loop over it needs its own bound. */
    BYTE HalftoneIndex[8];
    BYTE ErrorDiffusionNum;
    BYTE DiffusionIndex[8];
    BYTE LineartPixelBound;
    BYTE GrayPixelBound;
    BYTE ColorPixelBound;
    BYTE HalftonePixelBound;
    BYTE DiffusionPixelBound;
    BYTE Gray4bitsPixelBound;
    BYTE ButtonFunctionNumber;
    BYTE UltraSonicSensorCount;
    BYTE Reserved2[2];
    BYTE YCbCrCapability;
    WORD MinimumRes;
    /* Nine single bytes from 138 to 146 form three runs in R, G, B order: front feeder, rear
       feeder, flatbed. The assertions check where each run starts. */
    BYTE FrontADFBackground_R;
    BYTE FrontADFBackground_G;
    BYTE FrontADFBackground_B;
    BYTE RearADFBackground_R;
    BYTE RearADFBackground_G;
    BYTE RearADFBackground_B;
    BYTE FlatbedBackground_R;
    BYTE FlatbedBackground_G;
    BYTE FlatbedBackground_B;
    BYTE ApplyLearningData;
    BYTE Reserved0[10];
    /* Starts at 158, after ten reserved bytes from 148, so none of the five capability words is
       aligned to four bytes. */
    DWORD ScannerCapability0;
    DWORD ScannerCapability1;
    DWORD ScannerCapability2;
    DWORD ScannerCapability3;
    DWORD ScannerCapability4;
    /* Closes the record: 178 + 64 = 242. A member added in front of it has to shorten this array
       by the same number of bytes. */
    BYTE Reserved1[64];
} DEVICEABILITY_VER200;

/* The 4-byte head and five DWORDs end at 24, JPEGDRI takes two bytes and the reserved 38 complete
   64. The job fuzzer keeps this record on its own stack and hands its address to
   HVRequestImageInfo. */
typedef struct IMAGEINFORMATION_VER200 {
    WORD Version;
    WORD Size;
    DWORD Width;
    DWORD Height;
    DWORD ImageSize;
    DWORD BytesPerLine;
    DWORD ScanMode;
    WORD JPEGDRI;
    BYTE Reserved[38];
} IMAGEINFORMATION_VER200;

typedef struct STATUSLIST_VER200 {
    WORD Version;
    WORD Size;
    /* Brings the 64-bit codes to offset 8, so they are aligned whenever the record itself is. */
    BYTE bReserved[4];
    /* Six codes, where zero means nothing to report. The job fuzzer takes a non-zero value in any
       of the six slots as the end of the page, so checking Status[0] alone could miss one. */
    int64_t Status[6];
    int64_t lReserved[4];
} STATUSLIST_VER200;
typedef STATUSLIST_VER200 STATUSLIST;

typedef struct HWIMAGEPROCPARAMETER_VER200 {
    WORD Version;
    WORD Size;
    BYTE AutoColor;
    BYTE BlurLevel;
    BYTE SharpenLevel;
    BYTE RemoveBG;
    BYTE BlankDetect;
    BYTE Hori_MagSwitch;
    BYTE Ver_MagSwitch;
    BYTE WatermarkSwitch;
    BYTE ImageMode;
    BYTE AutoOrientation;
    BYTE CropDeskew;
    /* The margins run bottom, right, top, left, whereas the TuneScanLength members of the scan
       parameters run bottom, top, left, right. Copy them by name: a block copy between the two
       would mix up the sides. */
    WORD CropDeskewMarginBottom;
    WORD CropDeskewMarginRight;
    WORD CropDeskewMarginTop;
    WORD CropDeskewMarginLeft;
    /* CropDeskew at 14 pushes the four margin words to the odd offsets 15, 17, 19 and 21. This
       byte at 23 ends that run, so ImageWidthResize starts at 24. */
    BYTE Rotate;
    DWORD ImageWidthResize;
    DWORD ImageHeightResize;
    BYTE CropBgPaddingR;
    BYTE CropBgPaddingG;
    BYTE CropBgPaddingB;
    BYTE EraseVerticalLine;
    BYTE Descreen;
    BYTE ColorMatrix;
    /* 38 + 94 = 132, the size that byRaw in the union repeats. */
    BYTE Reserved[94];
} HWIMAGEPROCPARAMETER_VER200;

typedef union HWIMAGEPROCPARAMETER_UNION {
    HWIMAGEPROCPARAMETER_VER200 Ver200;
    BYTE byRaw[132];
} HWIMAGEPROCPARAMETER_UNION;

/* The control id comes first and the version after it at offset 2, unlike the records above that
   open with Version. Code that treats the first word of any record as its version would read
   CtrlID here. */
typedef struct NVMDATA_VER100 {
    WORD CtrlID;
    BYTE Version;
    /* One byte is enough for 132 but not for the 262 bytes of the next version, whose Size is a
       WORD. */
    BYTE Size;
    DWORD PadScanCount;
    DWORD ADFSingleModeScanCount;
    DWORD ADFDuplexModeScanCount;
    DWORD FletbedScanCount;
    WORD LeadingEdgeFletbed;
    WORD SideEdgeFletbed;
    WORD LeadingEdgeADFFrontPage;
    WORD SideEdgeADFFrontPage;
    WORD LeadingEdgeADFRearPage;
    WORD SideEdgeADFRearPage;
    /* Both dates are stored as month, day, year in separate words, at 32 to 37 and 38 to 43.
       Comparing the raw bytes therefore does not order two dates by time. */
    WORD BornMonth;
    WORD BornDay;
    WORD BornYear;
    WORD FirstScanMonth;
    WORD FirstScanDay;
    WORD FirstScanYear;
    WORD VerticalMagnification;
    WORD HorizontalMagnification;
    BYTE CCDType;
    BYTE ScanSpeed;
    /* Exactly 24 bytes at 50 to 73 with no length beside them, so string calls on this field need
       that bound. */
    BYTE SN[24];
    WORD PowerSavingTime;
    /* This single byte at 76 sends RollerCount to 77 and the next two counters to 81 and 85, so
       the three are unaligned. */
    BYTE Reserved;
    DWORD RollerCount;
    DWORD MultifeedCount;
    DWORD JamCount;
    BYTE ReserveForFirmware;
    BYTE IdentifyInfo[16];
    BYTE FormalName[16];
    BYTE byte122;
    BYTE PreFeed;
    BYTE PreFeedTime;
    BYTE FunctionIndex;
    WORD PowerOffTime;
    DWORD PowerOnTime;
} NVMDATA_VER100;

/* The wider Size moves each member shared with VER100 one byte up, in unchanged order. The shared
   part is 128 bytes, at 4 to 131 there and at 5 to 132 here, so one record cannot be cast to the
   other. */
typedef struct NVMDATA_VER200 {
    WORD CtrlID;
    /* A single byte at offset 2 in both versions, so it can be read first to decide which layout,
       and which width of Size, applies. */
    BYTE Version;
    WORD Size;
    DWORD PadScanCount;
    DWORD ADFSingleModeScanCount;
    DWORD ADFDuplexModeScanCount;
    DWORD FletbedScanCount;
    WORD LeadingEdgeFletbed;
    WORD SideEdgeFletbed;
    WORD LeadingEdgeADFFrontPage;
    WORD SideEdgeADFFrontPage;
    WORD LeadingEdgeADFRearPage;
    WORD SideEdgeADFRearPage;
    WORD BornMonth;
    WORD BornDay;
    WORD BornYear;
    WORD FirstScanMonth;
    WORD FirstScanDay;
    WORD FirstScanYear;
    WORD VerticalMagnification;
    WORD HorizontalMagnification;
    BYTE CCDType;
    BYTE ScanSpeed;
    BYTE SN[24];
    WORD PowerSavingTime;
    BYTE Reserved;
    DWORD RollerCount;
    DWORD MultifeedCount;
    DWORD JamCount;
    BYTE ReserveForFirmware;
    BYTE IdentifyInfo[16];
    BYTE FormalName[16];
    /* Lies at 123 here; the number in the name matches its offset in VER100 only. */
    BYTE byte122;
    BYTE PreFeed;
    BYTE PreFeedTime;
    BYTE FunctionIndex;
    WORD PowerOffTime;
    DWORD PowerOnTime;
    /* The members found only in this version begin here at 133. Reading them from a 132-byte
       VER100 block would run past its end. */
    DWORD ReverseRollerCount;
    DWORD PickupRollerCount;
    DWORD PadLife;
    DWORD ReverseRollerLife;
    DWORD PickupRollerLife;
    /* A lone word among DWORDs: it occupies 153 and 154, so ADFRollerLife follows at 155. */
    WORD ERPSettingTime;
    DWORD ADFRollerLife;
    DWORD FrictionRollerCount;
    DWORD FrictionRollerLife;
    BYTE LowInkCartridgeWarning;
    /* Runs from 168 to the end, 168 + 94 = 262. */
    BYTE Reserved1[94];
} NVMDATA_VER200;

/* Six bytes with no padding, so consecutive entries are six bytes apart and Length, at offset 2,
   is not aligned to four. */
typedef struct LONGPAGELENGTHINDEX {
    BYTE Description;
    BYTE ResDivideTen;
    DWORD Length;
} LONGPAGELENGTHINDEX;

/* One entry of the device list. */
typedef struct DEVLISTENTRY {
    char* pDeviceName;   /* 256 bytes */
    char* pVendorName;   /* 64 bytes */
    char* pModelName;    /* 64 bytes */
    char* pSerialNumber; /* 128 bytes */
    char* pInterface;    /* 10 bytes */
    /* Five pointers of eight bytes come before it, hence offset 40. The two ids fill 40 to 47 and
       leave pAddress aligned at 48. */
    DWORD VID;
    DWORD PID;
    char* pAddress;
    /* The struct tag is needed because the typedef name does not exist yet at this point. The
       entries form a singly linked list, so each next address must be read before the current
       entry is released. */
    struct DEVLISTENTRY* pNext;
} DEVLISTENTRY;

typedef struct DEVLIST {
    WORD Version;
    /* Directly after the 2-byte version, so this pointer is at offset 2 and the record is 10
       bytes; without packing it would sit at 8. */
    DEVLISTENTRY* pFirst;
} DEVLIST;

/* Records of the service, send-and-read and imprinter entries. */
typedef struct PUSHBUTTON_VER200 {
    WORD Version;
    WORD Size;
    /* Eight single bytes at 4 to 11, one per slot; the eight reserved bytes after them make 20. */
    BYTE ButtonStatus[8];
    BYTE Reserved[8];
} PUSHBUTTON_VER200;

/* Has no Size member, unlike its neighbours: the data starts at offset 2. Code that fills Version
   and Size alike in these records would overwrite the first two data bytes. */
typedef struct RAWDATACONTROL_VER200 {
    WORD Version;
    BYTE Data[34];
} RAWDATACONTROL_VER200;

typedef struct CONTROLRAWDATA_VER200 {
    WORD Version;
    WORD Size;
    BYTE Control[16];
} CONTROLRAWDATA_VER200;

typedef struct CONTROLRAWRESULT_VER200 {
    WORD Version;
    WORD Size;
    /* Five words in host order at 4 to 13; 14 + 22 reserved bytes give 36. */
    WORD Value[5];
    BYTE Reserved[22];
} CONTROLRAWRESULT_VER200;

typedef struct FLASHRAMINFO_VER200 {
    WORD Version;
    WORD Size;
    BYTE Type;
    BYTE Count;
    /* Four bytes from 6 to 9 place Signature at 10 and DataSize at 14, so both DWORDs are
       unaligned. */
    BYTE Reserved1[4];
    DWORD Signature;
    DWORD DataSize;
    BYTE Reserved2[26];
} FLASHRAMINFO_VER200;

/* Three pointers, five DWORDs and one byte give 24 + 20 + 1 = 45. HVSCSICommand takes the record
   by value, but the copy still points at the caller's command, data and status buffers, which must
   stay valid during the call. */
typedef struct SCSICOMMAND_PARAM {
    BYTE* pCommand;
    /* A single byte, so a command longer than 255 bytes cannot be described. */
    BYTE CommandSize;
    DWORD CommandIoType;
    BYTE* pData;
    DWORD DataSize;
    DWORD DataIoType;
    BYTE* pStatus;
    DWORD StatusSize;
    DWORD StatusIoType;
} SCSICOMMAND_PARAM;

typedef struct USBBYPASS_PARAM {
    BYTE PipeType;
    /* The two arms share bytes 1 to 16 and nothing inside the union records which was written.
       dwDataSize is at record offset 9 in Control and at 5 in Pipe, so reading the other arm takes
       a wrong length. */
    union {
        struct {
            BYTE SetupPacket[8];
            DWORD dwDataSize;
            DWORD dwTimeOut;
        } Control;
        struct {
            DWORD Direct;
            DWORD dwDataSize;
            DWORD dwTimeOut;
        } Pipe;
    } u;
} USBBYPASS_PARAM;

/* Four bytes of head and three DWORDs put BitsPerPixel at 16; the 19 bytes after it complete 36. */
typedef struct SENDIMAGEINFORMATION_VER200 {
    WORD Version;
    WORD Size;
    DWORD ImageMode;
    DWORD ImageWidth;
    DWORD ImageHeight;
    BYTE BitsPerPixel;
    BYTE Reserved[19];
} SENDIMAGEINFORMATION_VER200;

typedef union SENDIMAGEINFORMATION_UNION {
    SENDIMAGEINFORMATION_VER200 Ver200;
    BYTE byRaw[36];
} SENDIMAGEINFORMATION_UNION;

/* Carries no version or size of its own. The fonts and images are separate arguments of
   HVSetImprinterParameter, which takes no lengths, and the only size members here are those of the
   print image and the multi-page setting. */
typedef struct ImprinterParameter {
    BYTE Reserved0[4];
    BYTE EnableCounter;
    BYTE EnablePrintImage;
    BYTE CounterLength;
    BYTE DigitNumberDirection;
    /* Ten glyph bytes at 8 to 17 and ten widths at 18 to 27, so the same index reaches both parts
       of an entry; dwCounterStartValue follows at 28. The date arrays repeat the pattern with six
       entries from 46. */
    BYTE DigitGlyph[10];
    BYTE DigitWidth[10];
    DWORD dwCounterStartValue;
    DWORD dwCounterYPosition;
    DWORD dwPrintImageYPosition;
    DWORD dwPrintImageSize;
    BYTE DateTimeType;
    BYTE DateTimeSeparateSymbolDirection;
    BYTE DateGlyph[6];
    BYTE DateWidth[6];
    DWORD dwDateTimeYPosition;
    /* One byte at 62 puts the DWORD after it at 63, and the 29 reserved bytes from 67 end at 96. */
    BYTE EnableMultiPagesSetting;
    DWORD dwMultiPagesSettingSize;
    BYTE Reserved1[29];
} ImprinterParameter;

/* The imprinter's information reply (data type 0x201), its numbers in host order. */
typedef struct HV_Imprinter_Info_VER1 {
    /* Declared as bytes alone, so members are reached by offset; memcpy is the way to take out
       wider numbers without alignment trouble. */
    BYTE byRaw[74];
} HV_Imprinter_Info_VER1;

#pragma pack(pop)

/* The page callback given to HVStartScan. */
typedef long (*ImageBackFunc)(DWORD ctrlId, void* handle, void* data, DWORD size, long lines, long pixels,
                              STATUSLIST_VER200* status);

/* Keeps these functions exported when the library is built with hidden visibility as the default. */
#define HV_API __attribute__((visibility("default")))

/* Zero means started: the job fuzzer goes on only with that result and passes the same control id
   to every later entry. */
HV_API long HVInitializeDriver(DWORD ctrlId);
HV_API long HVTerminateDriver(DWORD ctrlId);
HV_API long HVGetDeviceList(DWORD ctrlId, void** list, DWORD* count);
/* The caller supplies the storage for the handle, and later entries take its address rather than
   its value. The name is a non-const pointer, so callers holding a constant string need a copy. */
HV_API long HVInitializeDevice(DWORD ctrlId, char* deviceId, DWORD* handle);
HV_API long HVTerminateDevice(DWORD ctrlId, DWORD* handle);
/* The job fuzzer starts with a null pointer here and, after a zero result, gives the block back
   through HVMemFree. It does not free anything when the call fails. */
HV_API long HVGetDeviceAbility(DWORD ctrlId, DWORD* handle, void** ability);
HV_API long HVDeviceStatus(DWORD ctrlId, DWORD* handle);
HV_API long HVReadNVMData(DWORD ctrlId, DWORD* handle, void** data, long tag, long* unused);
HV_API long HVWriteNVMData(DWORD ctrlId, DWORD* handle, long tag, long type, void* data, long writeToDevice);
HV_API long HVTestNVM(DWORD ctrlId, DWORD* handle);
HV_API long HVInitializeNVM(DWORD ctrlId, DWORD* handle, void* block);
HV_API long HVMemFree(DWORD ctrlId, void* block);
HV_API long HVSensorStatus(DWORD ctrlId, DWORD* handle, long* sensor, BYTE* out, int itemType);
HV_API long HVSetParameter(DWORD ctrlId, DWORD* handle, SCANPARAMETER_VER200* parameters);
HV_API long HVSetGamma(DWORD ctrlId, DWORD* handle, BYTE* table, int size, int bits, int filter, int head);
HV_API long HVSetHWProcess(DWORD ctrlId, DWORD* handle, HWIMAGEPROCPARAMETER_VER200* block, int side);
/* The order the job fuzzer keeps is HVSetParameter, HVStartJob, then HVStartScan and HVStopScan
   once per sheet, and HVStopJob at the end. */
HV_API long HVStartJob(DWORD ctrlId, DWORD* handle);
/* The callback may run on another thread, so state it shares with the caller needs a lock. The job
   fuzzer returns 0 from it to go on and 2 to cancel. */
HV_API long HVStartScan(DWORD ctrlId, DWORD* handle, ImageBackFunc callback, long blockSize);
HV_API long HVStopScan(DWORD ctrlId, DWORD* handle, long control);
HV_API long HVStopJob(DWORD ctrlId, DWORD* handle);
/* The job fuzzer passes the address of a pointer already set to its own record, so here, unlike
   with HVGetDeviceAbility, it has nothing to free. */
HV_API long HVRequestImageInfo(DWORD ctrlId, DWORD* handle, void** info);
HV_API long HVReleasePaper(DWORD ctrlId, DWORD* handle, long direction, long pages, long extraSetting);
HV_API long HVGeneralOperation(DWORD ctrlId, DWORD* handle, BYTE operation, DWORD tag, DWORD elementType,
                               DWORD elementCount, void* data);
HV_API long HVReadPushButton(DWORD ctrlId, DWORD* handle, void** record);
HV_API long HVSendRawDataControl(DWORD ctrlId, DWORD* handle, RAWDATACONTROL_VER200* control);
HV_API long HVShadingCalibration(DWORD ctrlId, DWORD* handle, int value);
HV_API long HVSendControlRawData(DWORD ctrlId, DWORD* handle, CONTROLRAWDATA_VER200* control,
                                 CONTROLRAWRESULT_VER200* result);
HV_API long HVReadFlashRAMInfo(DWORD ctrlId, DWORD* handle, FLASHRAMINFO_VER200* info);
HV_API long HVReadFlashRAMData(DWORD ctrlId, DWORD* handle, void* buffer, DWORD length);
/* A null buffer is refused unless size is 0. When colour packing applies, the buffer needs width *
   lines * 3 bytes, for example 1000 * 8 * 3 = 24000, and a smaller size is refused before the read
   begins. */
HV_API long HVReadRawData(DWORD ctrlId, DWORD* handle, void* buffer, DWORD size);
HV_API long HVSCSICommand(DWORD ctrlId, DWORD* handle, SCSICOMMAND_PARAM command);
HV_API long HVUSBBypass(DWORD ctrlId, DWORD* handle, BYTE* data, USBBYPASS_PARAM parameters);
HV_API long HVResetCalibrationData(DWORD ctrlId, DWORD* handle, DWORD* count);
HV_API long HVDoCalibrationData(DWORD ctrlId, DWORD* handle);
HV_API long HVIOLock(DWORD ctrlId, DWORD* handle);
HV_API long HVIOUnlock(DWORD ctrlId, DWORD* handle);
HV_API long HVSendImageInfo(DWORD ctrlId, DWORD* handle, SENDIMAGEINFORMATION_UNION* info);
HV_API long HVStartSend(DWORD ctrlId, DWORD* handle);
HV_API long HVSendImageData(DWORD ctrlId, DWORD* handle, void* data, DWORD size);
HV_API long HVStopSend(DWORD ctrlId, DWORD* handle);
/* Shares the callback type of HVStartScan, but its block size is a DWORD where that one takes a
   long. */
HV_API long HVStartRead(DWORD ctrlId, DWORD* handle, ImageBackFunc callback, DWORD blockSize);
HV_API long HVStopRead(DWORD ctrlId, DWORD* handle);
HV_API long HVReadUltraSonicRawData(DWORD ctrlId, DWORD* handle, void* buffer, DWORD length);
HV_API long HVGetImprinterAbility(DWORD ctrlId, DWORD* handle, void** ability);
HV_API long HVSetImprinterParameter(DWORD ctrlId, DWORD* handle, ImprinterParameter* parameter,
                                    void* digitFont, void* printImage, void* dateFont, void* multiPages);

#ifdef __cplusplus
}
#endif

/* This is the C spelling, as _Static_assert is not standard C++; the C++ branch below replaces it
   with static_assert. A failure names the member, for example "SCANPARAMETER_VER200.Left". */
#define HV_ASSERT_LAYOUT(type, member, offset) \
    _Static_assert(offsetof(type, member) == (offset), #type "." #member)
#ifdef __cplusplus
#undef HV_ASSERT_LAYOUT
#define HV_ASSERT_LAYOUT(type, member, offset) \
    static_assert(offsetof(type, member) == (offset), #type "." #member)
#define HV_ASSERT_SIZE(type, size) static_assert(sizeof(type) == (size), #type)
#else
#define HV_ASSERT_SIZE(type, size) _Static_assert(sizeof(type) == (size), #type)
#endif

/* Sizes and offsets are checked together because a size alone misses a swap: with Left and Top
   exchanged the record would still have 116 bytes, but the offset checks would fail. */
HV_ASSERT_SIZE(SCANPARAMETER_VER200, 116);
HV_ASSERT_SIZE(SCANPARAMETER_UNION, 116);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, BaseRes, 4);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, Left, 8);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, Top, 12);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, Width, 16);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, Length, 20);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, XRes, 24);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, YRes, 26);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, PixelNum, 28);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, LineNum, 32);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, BytesPerLine, 36);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, ScanMode, 40);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, ScanMethod, 44);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, Compression, 46);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, BitsPerPixel, 48);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, SpeedMode, 49);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, Contrast, 50);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, Brightness, 51);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, DitherIndex, 52);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, Highlight, 53);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, Shadow, 54);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, ColorFilter, 55);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, Invert, 56);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, CtrlMode, 57);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, CacheMode, 59);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, CacheSize, 60);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, JobPages, 64);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, DetectFeedLength, 68);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, byBackgroundLines, 72);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, Threshold, 73);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, TuneScanLengthBottom, 74);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, TuneScanLengthTop, 76);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, TuneScanLengthLeft, 78);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, TuneScanLengthRight, 80);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, Reserved1, 82);
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, ExtParam0, 96);
/* Only the first and last of the five are checked; 96 + 4 * 4 = 112 leaves no room for a gap
   between them. */
HV_ASSERT_LAYOUT(SCANPARAMETER_VER200, ExtParam4, 112);

HV_ASSERT_SIZE(PUSHBUTTON_VER200, 20);
HV_ASSERT_SIZE(RAWDATACONTROL_VER200, 36);
HV_ASSERT_SIZE(CONTROLRAWDATA_VER200, 20);
HV_ASSERT_SIZE(CONTROLRAWRESULT_VER200, 36);
HV_ASSERT_SIZE(FLASHRAMINFO_VER200, 44);
HV_ASSERT_LAYOUT(FLASHRAMINFO_VER200, Signature, 10);
HV_ASSERT_SIZE(SCSICOMMAND_PARAM, 45);
/* One byte for PipeType plus the larger arm: Control needs 8 + 4 + 4 = 16, Pipe only 12. */
HV_ASSERT_SIZE(USBBYPASS_PARAM, 17);
HV_ASSERT_SIZE(SENDIMAGEINFORMATION_UNION, 36);
HV_ASSERT_LAYOUT(SENDIMAGEINFORMATION_VER200, BitsPerPixel, 16);
HV_ASSERT_SIZE(ImprinterParameter, 96);
HV_ASSERT_LAYOUT(ImprinterParameter, dwCounterStartValue, 28);
HV_ASSERT_LAYOUT(ImprinterParameter, DateTimeType, 44);
HV_ASSERT_LAYOUT(ImprinterParameter, dwDateTimeYPosition, 58);
HV_ASSERT_LAYOUT(ImprinterParameter, dwMultiPagesSettingSize, 63);
HV_ASSERT_SIZE(HV_Imprinter_Info_VER1, 74);

HV_ASSERT_SIZE(DEVICEABILITY_VER200, 242);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, pVendorName, 4);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, pModelName, 12);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, pFWVersion, 20);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, pPortType, 28);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, pPortAddress, 36);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, BaseRes, 44);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, FlatbedMaxWidth, 46);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, FlatbedMaxLength, 50);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, ADFMaxWidth, 54);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, ADFMaxLength, 58);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, XPAMaxWidth, 62);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, XPAMaxLength, 66);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, FlatbedMinWidth, 70);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, FlatbedMinLength, 72);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, ADFMinWidth, 74);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, ADFMinLength, 76);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, XPAMinWidth, 78);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, XPAMinLength, 80);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, Reserved, 82);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, LongPageLengthIndex, 84);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, Reserved3, 85);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, ImageType, 88);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, DeviceType, 92);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, ScanMethod, 96);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, OpticalRes, 100);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, ADFMotorRes, 102);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, FlatbedMotorRes, 104);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, ResolutionIndex, 106);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, HalftoneNum, 107);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, HalftoneIndex, 108);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, ErrorDiffusionNum, 116);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, DiffusionIndex, 117);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, LineartPixelBound, 125);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, GrayPixelBound, 126);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, ColorPixelBound, 127);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, HalftonePixelBound, 128);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, DiffusionPixelBound, 129);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, Gray4bitsPixelBound, 130);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, ButtonFunctionNumber, 131);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, UltraSonicSensorCount, 132);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, Reserved2, 133);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, YCbCrCapability, 135);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, MinimumRes, 136);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, FrontADFBackground_R, 138);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, RearADFBackground_R, 141);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, FlatbedBackground_R, 144);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, FlatbedBackground_B, 146);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, ApplyLearningData, 147);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, Reserved0, 148);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, ScannerCapability0, 158);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, ScannerCapability1, 162);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, ScannerCapability2, 166);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, ScannerCapability3, 170);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, ScannerCapability4, 174);
HV_ASSERT_LAYOUT(DEVICEABILITY_VER200, Reserved1, 178);

HV_ASSERT_SIZE(IMAGEINFORMATION_VER200, 64);
HV_ASSERT_LAYOUT(IMAGEINFORMATION_VER200, Width, 4);
HV_ASSERT_LAYOUT(IMAGEINFORMATION_VER200, Height, 8);
HV_ASSERT_LAYOUT(IMAGEINFORMATION_VER200, ImageSize, 12);
HV_ASSERT_LAYOUT(IMAGEINFORMATION_VER200, BytesPerLine, 16);
HV_ASSERT_LAYOUT(IMAGEINFORMATION_VER200, ScanMode, 20);
HV_ASSERT_LAYOUT(IMAGEINFORMATION_VER200, JPEGDRI, 24);
HV_ASSERT_LAYOUT(IMAGEINFORMATION_VER200, Reserved, 26);

/* 8 bytes of head, 6 * 8 of codes and 4 * 8 reserved make 88. */
HV_ASSERT_SIZE(STATUSLIST_VER200, 88);
HV_ASSERT_LAYOUT(STATUSLIST_VER200, bReserved, 4);
HV_ASSERT_LAYOUT(STATUSLIST_VER200, Status, 8);
HV_ASSERT_LAYOUT(STATUSLIST_VER200, lReserved, 56);

HV_ASSERT_SIZE(HWIMAGEPROCPARAMETER_VER200, 132);
HV_ASSERT_SIZE(HWIMAGEPROCPARAMETER_UNION, 132);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, AutoColor, 4);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, BlurLevel, 5);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, SharpenLevel, 6);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, RemoveBG, 7);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, BlankDetect, 8);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, Hori_MagSwitch, 9);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, Ver_MagSwitch, 10);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, WatermarkSwitch, 11);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, ImageMode, 12);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, AutoOrientation, 13);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, CropDeskew, 14);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, CropDeskewMarginBottom, 15);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, CropDeskewMarginRight, 17);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, CropDeskewMarginTop, 19);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, CropDeskewMarginLeft, 21);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, Rotate, 23);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, ImageWidthResize, 24);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, ImageHeightResize, 28);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, CropBgPaddingR, 32);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, CropBgPaddingG, 33);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, CropBgPaddingB, 34);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, EraseVerticalLine, 35);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, Descreen, 36);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, ColorMatrix, 37);
HV_ASSERT_LAYOUT(HWIMAGEPROCPARAMETER_VER200, Reserved, 38);

HV_ASSERT_SIZE(NVMDATA_VER100, 132);
HV_ASSERT_LAYOUT(NVMDATA_VER100, Version, 2);
HV_ASSERT_LAYOUT(NVMDATA_VER100, Size, 3);
HV_ASSERT_LAYOUT(NVMDATA_VER100, PadScanCount, 4);
HV_ASSERT_LAYOUT(NVMDATA_VER100, ADFSingleModeScanCount, 8);
HV_ASSERT_LAYOUT(NVMDATA_VER100, ADFDuplexModeScanCount, 12);
HV_ASSERT_LAYOUT(NVMDATA_VER100, FletbedScanCount, 16);
HV_ASSERT_LAYOUT(NVMDATA_VER100, LeadingEdgeFletbed, 20);
/* The sixth word of the run that starts at 20: 20 + 5 * 2 = 30. The dates are checked the same
   way, 32 + 5 * 2 = 42. */
HV_ASSERT_LAYOUT(NVMDATA_VER100, SideEdgeADFRearPage, 30);
HV_ASSERT_LAYOUT(NVMDATA_VER100, BornMonth, 32);
HV_ASSERT_LAYOUT(NVMDATA_VER100, FirstScanYear, 42);
HV_ASSERT_LAYOUT(NVMDATA_VER100, VerticalMagnification, 44);
HV_ASSERT_LAYOUT(NVMDATA_VER100, HorizontalMagnification, 46);
HV_ASSERT_LAYOUT(NVMDATA_VER100, CCDType, 48);
HV_ASSERT_LAYOUT(NVMDATA_VER100, ScanSpeed, 49);
HV_ASSERT_LAYOUT(NVMDATA_VER100, SN, 50);
HV_ASSERT_LAYOUT(NVMDATA_VER100, PowerSavingTime, 74);
HV_ASSERT_LAYOUT(NVMDATA_VER100, Reserved, 76);
HV_ASSERT_LAYOUT(NVMDATA_VER100, RollerCount, 77);
HV_ASSERT_LAYOUT(NVMDATA_VER100, MultifeedCount, 81);
HV_ASSERT_LAYOUT(NVMDATA_VER100, JamCount, 85);
HV_ASSERT_LAYOUT(NVMDATA_VER100, ReserveForFirmware, 89);
HV_ASSERT_LAYOUT(NVMDATA_VER100, IdentifyInfo, 90);
HV_ASSERT_LAYOUT(NVMDATA_VER100, FormalName, 106);
HV_ASSERT_LAYOUT(NVMDATA_VER100, byte122, 122);
HV_ASSERT_LAYOUT(NVMDATA_VER100, PreFeed, 123);
HV_ASSERT_LAYOUT(NVMDATA_VER100, PreFeedTime, 124);
HV_ASSERT_LAYOUT(NVMDATA_VER100, FunctionIndex, 125);
HV_ASSERT_LAYOUT(NVMDATA_VER100, PowerOffTime, 126);
HV_ASSERT_LAYOUT(NVMDATA_VER100, PowerOnTime, 128);

HV_ASSERT_SIZE(NVMDATA_VER200, 262);
HV_ASSERT_LAYOUT(NVMDATA_VER200, Version, 2);
HV_ASSERT_LAYOUT(NVMDATA_VER200, Size, 3);
/* One more than in VER100, and the same difference holds down to PowerOnTime, 129 against 128. */
HV_ASSERT_LAYOUT(NVMDATA_VER200, PadScanCount, 5);
HV_ASSERT_LAYOUT(NVMDATA_VER200, ADFSingleModeScanCount, 9);
HV_ASSERT_LAYOUT(NVMDATA_VER200, ADFDuplexModeScanCount, 13);
HV_ASSERT_LAYOUT(NVMDATA_VER200, FletbedScanCount, 17);
HV_ASSERT_LAYOUT(NVMDATA_VER200, LeadingEdgeFletbed, 21);
HV_ASSERT_LAYOUT(NVMDATA_VER200, SideEdgeADFRearPage, 31);
HV_ASSERT_LAYOUT(NVMDATA_VER200, BornMonth, 33);
HV_ASSERT_LAYOUT(NVMDATA_VER200, FirstScanYear, 43);
HV_ASSERT_LAYOUT(NVMDATA_VER200, VerticalMagnification, 45);
HV_ASSERT_LAYOUT(NVMDATA_VER200, HorizontalMagnification, 47);
HV_ASSERT_LAYOUT(NVMDATA_VER200, CCDType, 49);
HV_ASSERT_LAYOUT(NVMDATA_VER200, ScanSpeed, 50);
HV_ASSERT_LAYOUT(NVMDATA_VER200, SN, 51);
HV_ASSERT_LAYOUT(NVMDATA_VER200, PowerSavingTime, 75);
HV_ASSERT_LAYOUT(NVMDATA_VER200, Reserved, 77);
HV_ASSERT_LAYOUT(NVMDATA_VER200, RollerCount, 78);
HV_ASSERT_LAYOUT(NVMDATA_VER200, MultifeedCount, 82);
HV_ASSERT_LAYOUT(NVMDATA_VER200, JamCount, 86);
HV_ASSERT_LAYOUT(NVMDATA_VER200, ReserveForFirmware, 90);
HV_ASSERT_LAYOUT(NVMDATA_VER200, IdentifyInfo, 91);
HV_ASSERT_LAYOUT(NVMDATA_VER200, FormalName, 107);
HV_ASSERT_LAYOUT(NVMDATA_VER200, byte122, 123);
HV_ASSERT_LAYOUT(NVMDATA_VER200, PreFeed, 124);
HV_ASSERT_LAYOUT(NVMDATA_VER200, PreFeedTime, 125);
HV_ASSERT_LAYOUT(NVMDATA_VER200, FunctionIndex, 126);
HV_ASSERT_LAYOUT(NVMDATA_VER200, PowerOffTime, 127);
HV_ASSERT_LAYOUT(NVMDATA_VER200, PowerOnTime, 129);
HV_ASSERT_LAYOUT(NVMDATA_VER200, ReverseRollerCount, 133);
HV_ASSERT_LAYOUT(NVMDATA_VER200, PickupRollerCount, 137);
HV_ASSERT_LAYOUT(NVMDATA_VER200, PadLife, 141);
HV_ASSERT_LAYOUT(NVMDATA_VER200, ReverseRollerLife, 145);
HV_ASSERT_LAYOUT(NVMDATA_VER200, PickupRollerLife, 149);
HV_ASSERT_LAYOUT(NVMDATA_VER200, ERPSettingTime, 153);
HV_ASSERT_LAYOUT(NVMDATA_VER200, ADFRollerLife, 155);
HV_ASSERT_LAYOUT(NVMDATA_VER200, FrictionRollerCount, 159);
HV_ASSERT_LAYOUT(NVMDATA_VER200, FrictionRollerLife, 163);
HV_ASSERT_LAYOUT(NVMDATA_VER200, LowInkCartridgeWarning, 167);
HV_ASSERT_LAYOUT(NVMDATA_VER200, Reserved1, 168);

HV_ASSERT_SIZE(LONGPAGELENGTHINDEX, 6);
HV_ASSERT_LAYOUT(LONGPAGELENGTHINDEX, ResDivideTen, 1);
HV_ASSERT_LAYOUT(LONGPAGELENGTHINDEX, Length, 2);

/* 5 * 8 + 2 * 4 + 2 * 8 = 64, again with 8-byte pointers. */
HV_ASSERT_SIZE(DEVLISTENTRY, 64);
HV_ASSERT_LAYOUT(DEVLISTENTRY, pVendorName, 8);
HV_ASSERT_LAYOUT(DEVLISTENTRY, pModelName, 16);
HV_ASSERT_LAYOUT(DEVLISTENTRY, pSerialNumber, 24);
HV_ASSERT_LAYOUT(DEVLISTENTRY, pInterface, 32);
HV_ASSERT_LAYOUT(DEVLISTENTRY, VID, 40);
HV_ASSERT_LAYOUT(DEVLISTENTRY, PID, 44);
HV_ASSERT_LAYOUT(DEVLISTENTRY, pAddress, 48);
HV_ASSERT_LAYOUT(DEVLISTENTRY, pNext, 56);
HV_ASSERT_SIZE(DEVLIST, 10);
HV_ASSERT_LAYOUT(DEVLIST, pFirst, 2);

#endif
