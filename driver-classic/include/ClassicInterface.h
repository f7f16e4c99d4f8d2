/* The classic driver interface: the records that cross it and its exported functions.
 * Every function returns a one-byte truth value; the status of a failed call is fetched afterwards. */
#ifndef ORLIX_CLASSIC_INTERFACE_H
#define ORLIX_CLASSIC_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One byte wide in C and C++ alike. A binding that declares a four-byte result may read register
   bits the callee never set, so test just this byte against zero. */
typedef uint8_t CL_BOOL;

#pragma pack(push, 1)

/* Basic abilities (44 bytes). */
typedef struct SCANNERABILITY {
    /* A fixed field: a name that fills all eight bytes leaves no room for a terminator, so bound
       every copy by the field's size. */
    char Model[8];
    char FirmwareVersion[4];
    uint16_t OpticalRes;
    uint16_t MaxXRes;
    uint16_t MaxYRes;
    uint8_t DataWidth;
    uint8_t HasExtendAbility;
    uint8_t ImageType;
    uint8_t ScanMethod;
    /* A value of 2550 stands for 8.5 inches. */
    uint16_t FlatbedMaxWidth; /* 1/300 inch */
    uint16_t FlatbedMaxLength;
    uint16_t ADFMaxWidth;
    uint16_t ADFMaxLength;
    uint8_t Reserved2;
    uint8_t HalftoneNum;
    uint8_t HighShadow;
    uint8_t Invert;
    uint16_t TransparencyMaxWidth;
    uint16_t TransparencyMaxLength;
    uint8_t VersionOfExtendAbility;
    /* Lies at the odd offset 39, which the one-byte packing allows. Read it through the record or
       with memcpy; a plain uint16_t pointer to it would be misaligned. */
    uint16_t SizeOfExtendAbility;
    uint8_t Reserved3[3];
} SCANNERABILITY;

/* Extended abilities (142 bytes); numbers in host byte order. */
typedef struct SCANNERABILITYEX {
    uint8_t VendorName[12];
    /* Twenty bytes here against eight in SCANNERABILITY, and the firmware version has eight
       against four, so a copy between the two records needs the smaller length of each pair. */
    uint8_t ModelName[20];
    uint8_t FirmwareVersion[8];
    uint8_t PortType[12];
    uint8_t PortAddress[8];
    uint8_t HalftoneIndex[8];
    /* The capability words are not adjacent: this one is at 68, ScannerCapability2 at 114 and
       ScannerCapability3 at 133. They cannot be walked as an array. */
    uint32_t ScannerCapability;
    uint32_t DriverFunctionSupport;
    uint32_t ReserveA;
    uint16_t FlatbedMaxWidth; /* 1/300 inch */
    uint16_t FlatbedMaxLength;
    uint16_t ADFMaxWidth;
    uint16_t ADFMaxLength;
    uint16_t OpticalRes;
    uint16_t MaxGrayXRes;
    uint16_t MaxGrayYRes;
    uint16_t MaxColorXRes;
    uint16_t MaxColorYRes;
    /* Sixteen bits here and in ScanMethod, but eight in SCANNERABILITY. Copying to the basic
       record drops the high byte: 0x0104 would become 0x04. */
    uint16_t ImageType;
    uint16_t ScanMethod;
    uint16_t ReserveB;
    uint8_t ChannelsPerPixel;
    uint8_t BitsPerChannel;
    uint8_t HalftoneNum;
    uint8_t ErrorDiffusionNum;
    uint8_t LineartPixelBound;
    uint8_t GrayPixelBound;
    uint8_t ColorPixelBound;
    uint8_t HalftonePixelBound;
    uint8_t ErrorDiffusionPixelBound;
    uint8_t Gray4bitsPixelBound;
    uint32_t ScannerCapability2;
    uint32_t DriverFunctionSupport2;
    uint16_t TransparencyMaxWidth;
    uint16_t TransparencyMaxLength;
    uint16_t MaxShadingTarget;
    uint8_t ButtonNumber;
    /* The single byte before it puts this field at 129, and the fields behind it follow without
       padding. Widening any of them moves the rest of the record. */
    uint16_t ExtIndex;
    uint8_t YCbCrCapability;
    uint8_t UltraSonicSensorCount;
    uint32_t ScannerCapability3;
    uint8_t bLightSource;
    uint8_t bBackgroundColor;
    uint8_t Reserved[3];
} SCANNERABILITYEX;

/* The non-volatile block (128 bytes), numbers in host byte order once read. */
typedef struct NVMDATA {
    /* A number's width matters to the byte-order conversion as well as to the layout: swapping two
       neighbouring 16-bit fields as one 32-bit number would also exchange their places. */
    uint32_t PadScanCount;
    uint32_t ADFSingleModeScanCount;
    uint32_t ADFDuplexModeScanCount;
    uint32_t FletbedScanCount;
    uint16_t LeadingEdgeFletbed;
    uint16_t SideEdgeFletbed;
    uint16_t LeadingEdgeADFFrontPage;
    uint16_t SideEdgeADFFrontPage;
    uint16_t LeadingEdgeADFRearPage;
    uint16_t SideEdgeADFRearPage;
    /* Both dates run month, day, year, each part a 16-bit number: this one fills bytes 28 to 33,
       the first-scan date bytes 34 to 39. */
    uint16_t BornMonth;
    uint16_t BornDay;
    uint16_t BornYear;
    uint16_t FirstScanMonth;
    uint16_t FirstScanDay;
    uint16_t FirstScanYear;
    uint16_t VerticalMagnification;
    uint16_t HorizontalMagnification;
    uint8_t CCDType;
    uint8_t ScanSpeed;
    /* As long as SN in SerialNumberRecord, so 24 bytes can be copied either way, but it begins at
       46 here and at 4 there. */
    uint8_t SN[24];
    uint16_t PowerSavingTime;
    uint8_t AutoFeed;
    /* The single AutoFeed byte before it puts the three counters at 73, 77 and 81, none of them
       aligned for 32-bit access through an ordinary pointer. */
    uint32_t RollerCount;
    uint32_t MultifeedCount;
    uint32_t JamCount;
    uint8_t ReserveForFirmware;
    uint8_t IdentifyInfo[16];
    uint8_t FormalName[16];
    uint8_t FunctionCode;
    uint8_t PreFeed;
    uint8_t PreFeedTime;
    uint8_t ButtonNumber;
    uint16_t PowerOffTime;
    /* Left out of the conversion the other numbers get, so a reader must convert it. If the device
       stores it big-endian, a little-endian host sees a count of 1 as 16777216 until it is
       swapped. */
    int32_t PrintOutCount; /* in the device's byte order */
} NVMDATA, *LPNVMDATA;

/* The scan request (69 bytes); sizes and positions in 1/300 inch. */
typedef struct SCANPARAMETER {
    uint16_t Left;
    uint16_t Top;
    uint16_t Width;
    uint16_t Length; /* low 16 bits; HiWordLength holds the high ones */
    /* Counts dots rather than units of length: a Width of 600 at an XRes of 100 makes 600 * 100 /
       300 = 200 pixels. */
    uint16_t PixelNum;
    uint16_t LineNum; /* low 16 bits; HiWordLineNum holds the high ones */
    uint8_t ScanMode; /* 0 lineart, 2 gray, 4 colour */
    /* The job fuzz entry sends 1 for one side and 4 for both, and with 4 it expects two pages from
       each sheet. */
    uint8_t ScanMethod;
    /* Has to agree with ScanMode; the job fuzz entry pairs 1 bit with lineart, 8 with gray and 24
       with colour. */
    uint8_t BitsPerPixel;
    uint8_t ScanSpeed;
    /* Signed, like Brightness, while the bytes around the two are unsigned: a stored 0xF6 means
       -10, not 246. */
    int8_t Contrast;
    int8_t Brightness;
    uint8_t HTPatternNo;
    uint8_t Highlight;
    uint8_t Shadow;
    uint8_t ColorFilter;
    uint8_t Invert;
    uint8_t IntelligentMultiFeedStyle;
    uint16_t ExtScanParam;
    uint16_t RExposure;
    uint16_t GExposure;
    uint16_t BExposure;
    uint16_t XRes;
    uint16_t YRes;
    uint16_t RGain;
    uint16_t GGain;
    uint16_t BGain;
    int16_t lensPosition;
    uint8_t byBackgroundLines;
    uint8_t byTotalpages;
    uint8_t CompressionArgument;
    /* The full length is this word shifted left by 16, plus Length: 70000 units are 1 here and
       4464 there. A leftover 1 would add 65536 units to a short page, so clear it when the length
       fits in 16 bits. */
    uint16_t HiWordLength;
    /* Extends LineNum in the same way, in lines rather than units of length. Length and line count
       can pass 65535 independently: at 600 dpi a page has twice as many lines as units. */
    uint16_t HiWordLineNum;
    int8_t UltraSonicIntension;
    uint32_t ExtScanParam2;
    uint8_t Reserved[6];
    uint8_t EnableBatchScan;
    /* Four times as fine as the record's other lengths: 11 inches are 13200 here and 3300 in
       Length. Sixteen bits end at about 54.6 inches, and no high word extends them. */
    uint16_t wPaperLength; /* 1/1200 inch */
    uint16_t ExtIndex;
    uint16_t ExtSize;
} SCANPARAMETER;

/* The record of ReadScanEx. It holds a pointer, so its checked size of 36 bytes (8 + 3 * 4 + 16)
   holds only where pointers have eight bytes; a 32-bit build stops at the size check. */
typedef struct IO_STATUS {
    uint8_t* pBuffer;
    uint32_t dwRequestedBytes;
    uint32_t dwEffectiveLines;
    uint32_t dwEffectiveBytes;
    uint8_t Reserved[16];
} IO_STATUS;

/* The record of ReadScanEx2. Zero it before filling it in, as the job fuzz entry does before each
   read, so that no unset pointer, flag or reserved byte carries stray memory into the driver. */
typedef struct IO_STATUS2 {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint8_t* pBuffer;
    uint8_t* pBufferRear;
    /* The capacity of the caller's buffer in bytes, and the bound for the effective range reported
       below. */
    uint32_t dwBufferSize;
    uint32_t dwReturnSize;
    /* Zero means that the read placed nothing, and then there is no last byte to look at. */
    uint32_t dwEffectiveSize;
    /* The data need not begin at the buffer's start. Check the range as offset <= dwBufferSize -
       dwEffectiveSize, after checking the size itself: a 32-bit sum can wrap, as 0xFFFFFFF0 + 0x20
       gives 0x10. */
    uint32_t dwEffectiveOffset;
    /* Zeroing the record leaves this null, which is how the job fuzz entry passes no callback. */
    int (*status_func)(uint32_t);
    /* Bit 0x02 of the first byte marks the end of the page for the job fuzz entry, which stops
       reading there. */
    uint8_t bStatus[4];
    uint32_t dwResultLength;
    uint16_t wJPEGDRI;
    uint16_t wResultWidth;
    uint8_t Reserved[20];
} IO_STATUS2;

/* The MICR record of a page (24 bytes): the record number, the font type and, at 16, the caller's
 * 80-byte character buffer that GetMicrData fills. */
typedef struct T_MICR_DATA {
    uint64_t RecordNo;
    uint32_t FontType;
    /* Fills bytes 12 to 15, so that the pointer behind it starts at 16. */
    uint8_t Reserved[4];
    /* Only the pointer lives in the record. The caller must aim it at 80 writable bytes before the
       call and keep them alive through it. */
    uint8_t* pMicrData;
} T_MICR_DATA;

typedef struct BatchScanParameter {
    uint32_t dwReferencePageCount;
    uint32_t dwMaximumCachePage;
    uint32_t dwMaximumCacheSize;
    /* The upper half of a 64-bit size whose lower half is dwMaximumCacheSize: 5 GiB are 1 here and
       0x40000000 there. */
    uint32_t dwMaximumCacheSizeHighDWORD;
    uint8_t Reserved[16];
} BatchScanParameter;

/* The edge adjustments SendEdgeData stores (host order, 1/600 inch). */
typedef struct EdgeData {
    /* Twice as fine as the scan request's 1/300 inch: an adjustment of 30 here equals 15 there, or
       0.05 inch. */
    uint16_t ADFFlatbedLeading;
    uint16_t ADFFlatbedSide;
    uint16_t ADFLeading;
    uint16_t ADFReverseLeading;
    uint16_t ADFSide;
    uint16_t ADFReverseSide;
} EdgeData;

/* The serial-number record of InitializeNVM and CheckNVMData (55 bytes); dwSize counts the valid
 * bytes, this field included. */
typedef struct SerialNumberRecord {
    /* A record valid through SN has 4 + 24 = 28 here, a full one 55. A field counts only if it
       ends within this size: CCDType, at 47, needs at least 48. */
    uint32_t dwSize;
    uint8_t SN[24];
    uint8_t Unused1[19];
    uint8_t CCDType;
    uint8_t Unused2[6];
    uint8_t FunctionCode;
} SerialNumberRecord;

/* One device of a device list (1024 bytes); the identification in host byte order. */
typedef struct DeviceInformation {
    char szDeviceName[256];
    char szVendorName[64];
    char szModelName[64];
    char szSerialNumber[128];
    /* LinkType tells which member applies. InformationBlock fixes the union at 128 bytes, so a new
       member of up to that size leaves LinkType at 640. */
    union {
        uint8_t InformationBlock[128];
        struct {
            uint16_t wVID;
            uint16_t wPID;
        } USB;
        /* Begins with the same two numbers as USB, so the first pair reads alike through either
           member. */
        struct {
            uint16_t wVID;
            uint16_t wPID;
            uint16_t wVID2;
            uint16_t wPID2;
        } DualUSB;
        struct {
            /* Eight characters can fill this field without a terminator; the 24-byte product
               behind it has the same limit. */
            char szScsiVendor[8];
            char szScsiProduct[24];
        } SCSI;
        struct {
            /* Has room for an IPv4 address only. Like the port it is in host order, so both need
               htonl or htons before they go into a socket address. */
            uint32_t dwAddress;
            uint16_t wPort;
        } TCPIP;
    } Identification;
    uint32_t LinkType; /* 1 USB, 2 SCSI, 3 FireWire, 0x101 dual USB, 0x201 TCP/IP, 0xF01 virtual */
    uint8_t ScannerType;
    /* Pads the record from 645 to 1024 bytes, the step between devices in a list. A new field must
       be taken out of this array. */
    uint8_t Reserved[379];
} DeviceInformation;

/* The caller's imprinter record (ImprinterParameter of the classic interface; named apart from the HV
   interface's record of that name): the first dwRecordSize bytes are taken (at most 64), the rest
   counts as 0. */
typedef struct ClassicImprinterParameter {
    /* The count includes this field. A size of 44 ends right after dwPrintImageSize, so
       DateTimeType and all behind it count as 0 and the date stays off. */
    uint32_t dwRecordSize;
    uint8_t EnableCounter;
    uint8_t EnablePrintImage;
    uint8_t CounterLength;
    uint8_t DigitNumberDirection;
    uint8_t bDigitFontParam[10];
    /* A width of 6 stands for 12 bytes, so ten digits of that width need 120 bytes of glyph data.
       SetImprinterParameter gets its font pointer without a length, so these widths must match the
       data. */
    uint8_t bDigitWidth[10]; /* glyph data of each digit in units of 2 bytes */
    uint32_t dwCounterStartValue;
    uint32_t dwCounterYPosition;
    uint32_t dwPrintImageYPosition;
    /* The print pointer of SetImprinterParameter comes without a length too; this is the only
       image size in the call. */
    uint32_t dwPrintImageSize;
    uint8_t DateTimeType; /* 0 off, 1 to 6 the items printed */
    uint8_t DateTimeSeparateSymbolDirection;
    uint8_t bSymbolParam[6];
    uint8_t bSymbolWidth[6];
    uint32_t dwDateTimeYPosition;
    uint8_t EnableMultiPagesSetting;
    uint8_t Unused;
} ClassicImprinterParameter;

#pragma pack(pop)

#ifdef __cplusplus
/* C++ and C11 spell the compile-time check differently, hence the two branches. The message is the
   type's name, so a failed build says which record changed size. */
#define CLASSIC_ASSERT_SIZE(type, size) static_assert(sizeof(type) == (size), #type)
#define CLASSIC_ASSERT_AT(type, field, offset) \
    static_assert(offsetof(type, field) == (offset), #type "." #field)
#else
#define CLASSIC_ASSERT_SIZE(type, size) _Static_assert(sizeof(type) == (size), #type)
/* Adds the field's name to the message, which points at the first field that moved; the fields
   behind it usually fail along with it. */
#define CLASSIC_ASSERT_AT(type, field, offset) \
    _Static_assert(offsetof(type, field) == (offset), #type "." #field)
#endif
/* Callers built separately rely on these sizes and offsets, so each includer checks them at
   compile time. When a check fails, restore the layout rather than the number, unless all users of
   the record change with it. */
CLASSIC_ASSERT_SIZE(SCANNERABILITY, 44);
CLASSIC_ASSERT_AT(SCANNERABILITY, FirmwareVersion, 8);
CLASSIC_ASSERT_AT(SCANNERABILITY, OpticalRes, 12);
CLASSIC_ASSERT_AT(SCANNERABILITY, MaxXRes, 14);
CLASSIC_ASSERT_AT(SCANNERABILITY, MaxYRes, 16);
CLASSIC_ASSERT_AT(SCANNERABILITY, DataWidth, 18);
CLASSIC_ASSERT_AT(SCANNERABILITY, HasExtendAbility, 19);
CLASSIC_ASSERT_AT(SCANNERABILITY, ImageType, 20);
CLASSIC_ASSERT_AT(SCANNERABILITY, ScanMethod, 21);
CLASSIC_ASSERT_AT(SCANNERABILITY, FlatbedMaxWidth, 22);
CLASSIC_ASSERT_AT(SCANNERABILITY, FlatbedMaxLength, 24);
CLASSIC_ASSERT_AT(SCANNERABILITY, ADFMaxWidth, 26);
CLASSIC_ASSERT_AT(SCANNERABILITY, ADFMaxLength, 28);
CLASSIC_ASSERT_AT(SCANNERABILITY, Reserved2, 30);
CLASSIC_ASSERT_AT(SCANNERABILITY, HalftoneNum, 31);
CLASSIC_ASSERT_AT(SCANNERABILITY, HighShadow, 32);
CLASSIC_ASSERT_AT(SCANNERABILITY, Invert, 33);
CLASSIC_ASSERT_AT(SCANNERABILITY, TransparencyMaxWidth, 34);
CLASSIC_ASSERT_AT(SCANNERABILITY, TransparencyMaxLength, 36);
CLASSIC_ASSERT_AT(SCANNERABILITY, VersionOfExtendAbility, 38);
CLASSIC_ASSERT_AT(SCANNERABILITY, SizeOfExtendAbility, 39);
CLASSIC_ASSERT_AT(SCANNERABILITY, Reserved3, 41);

CLASSIC_ASSERT_SIZE(SCANNERABILITYEX, 142);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, ModelName, 12);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, FirmwareVersion, 32);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, PortType, 40);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, PortAddress, 52);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, HalftoneIndex, 60);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, ScannerCapability, 68);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, DriverFunctionSupport, 72);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, ReserveA, 76);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, FlatbedMaxWidth, 80);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, FlatbedMaxLength, 82);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, ADFMaxWidth, 84);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, ADFMaxLength, 86);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, OpticalRes, 88);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, MaxGrayXRes, 90);
/* MaxGrayYRes and MaxColorXRes, between 90 and this offset, have no check of their own. They are
   equally wide, so their order has to be kept by hand. */
CLASSIC_ASSERT_AT(SCANNERABILITYEX, MaxColorYRes, 96);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, ImageType, 98);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, ScanMethod, 100);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, ReserveB, 102);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, ChannelsPerPixel, 104);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, BitsPerChannel, 105);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, HalftoneNum, 106);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, ErrorDiffusionNum, 107);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, LineartPixelBound, 108);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, GrayPixelBound, 109);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, ColorPixelBound, 110);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, Gray4bitsPixelBound, 113);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, ScannerCapability2, 114);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, DriverFunctionSupport2, 118);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, TransparencyMaxWidth, 122);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, TransparencyMaxLength, 124);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, MaxShadingTarget, 126);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, ButtonNumber, 128);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, ExtIndex, 129);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, YCbCrCapability, 131);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, UltraSonicSensorCount, 132);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, ScannerCapability3, 133);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, bLightSource, 137);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, bBackgroundColor, 138);
CLASSIC_ASSERT_AT(SCANNERABILITYEX, Reserved, 139);

CLASSIC_ASSERT_SIZE(NVMDATA, 128);
CLASSIC_ASSERT_AT(NVMDATA, ADFSingleModeScanCount, 4);
CLASSIC_ASSERT_AT(NVMDATA, ADFDuplexModeScanCount, 8);
CLASSIC_ASSERT_AT(NVMDATA, FletbedScanCount, 12);
CLASSIC_ASSERT_AT(NVMDATA, LeadingEdgeFletbed, 16);
CLASSIC_ASSERT_AT(NVMDATA, LeadingEdgeADFFrontPage, 20);
CLASSIC_ASSERT_AT(NVMDATA, LeadingEdgeADFRearPage, 24);
CLASSIC_ASSERT_AT(NVMDATA, SideEdgeADFRearPage, 26);
CLASSIC_ASSERT_AT(NVMDATA, BornMonth, 28);
CLASSIC_ASSERT_AT(NVMDATA, FirstScanMonth, 34);
CLASSIC_ASSERT_AT(NVMDATA, VerticalMagnification, 40);
CLASSIC_ASSERT_AT(NVMDATA, HorizontalMagnification, 42);
CLASSIC_ASSERT_AT(NVMDATA, CCDType, 44);
CLASSIC_ASSERT_AT(NVMDATA, ScanSpeed, 45);
CLASSIC_ASSERT_AT(NVMDATA, SN, 46);
CLASSIC_ASSERT_AT(NVMDATA, PowerSavingTime, 70);
CLASSIC_ASSERT_AT(NVMDATA, AutoFeed, 72);
CLASSIC_ASSERT_AT(NVMDATA, RollerCount, 73);
CLASSIC_ASSERT_AT(NVMDATA, MultifeedCount, 77);
CLASSIC_ASSERT_AT(NVMDATA, JamCount, 81);
CLASSIC_ASSERT_AT(NVMDATA, ReserveForFirmware, 85);
CLASSIC_ASSERT_AT(NVMDATA, IdentifyInfo, 86);
CLASSIC_ASSERT_AT(NVMDATA, FormalName, 102);
CLASSIC_ASSERT_AT(NVMDATA, FunctionCode, 118);
CLASSIC_ASSERT_AT(NVMDATA, PreFeed, 119);
CLASSIC_ASSERT_AT(NVMDATA, PreFeedTime, 120);
CLASSIC_ASSERT_AT(NVMDATA, ButtonNumber, 121);
CLASSIC_ASSERT_AT(NVMDATA, PowerOffTime, 122);
CLASSIC_ASSERT_AT(NVMDATA, PrintOutCount, 124);

/* An odd size, possible only with one-byte packing: ExtSize starts at 67 and ends the record at
   69. */
CLASSIC_ASSERT_SIZE(SCANPARAMETER, 69);
CLASSIC_ASSERT_AT(SCANPARAMETER, PixelNum, 8);
CLASSIC_ASSERT_AT(SCANPARAMETER, LineNum, 10);
CLASSIC_ASSERT_AT(SCANPARAMETER, ScanMode, 12);
CLASSIC_ASSERT_AT(SCANPARAMETER, ScanMethod, 13);
CLASSIC_ASSERT_AT(SCANPARAMETER, BitsPerPixel, 14);
CLASSIC_ASSERT_AT(SCANPARAMETER, ScanSpeed, 15);
CLASSIC_ASSERT_AT(SCANPARAMETER, Contrast, 16);
CLASSIC_ASSERT_AT(SCANPARAMETER, Brightness, 17);
CLASSIC_ASSERT_AT(SCANPARAMETER, HTPatternNo, 18);
CLASSIC_ASSERT_AT(SCANPARAMETER, Highlight, 19);
CLASSIC_ASSERT_AT(SCANPARAMETER, Shadow, 20);
CLASSIC_ASSERT_AT(SCANPARAMETER, ColorFilter, 21);
CLASSIC_ASSERT_AT(SCANPARAMETER, Invert, 22);
CLASSIC_ASSERT_AT(SCANPARAMETER, IntelligentMultiFeedStyle, 23);
CLASSIC_ASSERT_AT(SCANPARAMETER, ExtScanParam, 24);
CLASSIC_ASSERT_AT(SCANPARAMETER, RExposure, 26);
CLASSIC_ASSERT_AT(SCANPARAMETER, GExposure, 28);
CLASSIC_ASSERT_AT(SCANPARAMETER, BExposure, 30);
CLASSIC_ASSERT_AT(SCANPARAMETER, XRes, 32);
CLASSIC_ASSERT_AT(SCANPARAMETER, YRes, 34);
CLASSIC_ASSERT_AT(SCANPARAMETER, RGain, 36);
CLASSIC_ASSERT_AT(SCANPARAMETER, lensPosition, 42);
CLASSIC_ASSERT_AT(SCANPARAMETER, byBackgroundLines, 44);
CLASSIC_ASSERT_AT(SCANPARAMETER, byTotalpages, 45);
CLASSIC_ASSERT_AT(SCANPARAMETER, CompressionArgument, 46);
CLASSIC_ASSERT_AT(SCANPARAMETER, HiWordLength, 47);
CLASSIC_ASSERT_AT(SCANPARAMETER, HiWordLineNum, 49);
CLASSIC_ASSERT_AT(SCANPARAMETER, UltraSonicIntension, 51);
CLASSIC_ASSERT_AT(SCANPARAMETER, ExtScanParam2, 52);
CLASSIC_ASSERT_AT(SCANPARAMETER, Reserved, 56);
CLASSIC_ASSERT_AT(SCANPARAMETER, EnableBatchScan, 62);
CLASSIC_ASSERT_AT(SCANPARAMETER, wPaperLength, 63);
CLASSIC_ASSERT_AT(SCANPARAMETER, ExtIndex, 65);
CLASSIC_ASSERT_AT(SCANPARAMETER, ExtSize, 67);

CLASSIC_ASSERT_SIZE(IO_STATUS, 36);
CLASSIC_ASSERT_AT(IO_STATUS, dwRequestedBytes, 8);
CLASSIC_ASSERT_AT(IO_STATUS, dwEffectiveLines, 12);
CLASSIC_ASSERT_AT(IO_STATUS, dwEffectiveBytes, 16);
CLASSIC_ASSERT_AT(IO_STATUS, Reserved, 20);

/* The sum is 8 + 4 + 4 + 8, the last part being the pointer, so this too presumes a 64-bit build. */
CLASSIC_ASSERT_SIZE(T_MICR_DATA, 24);
CLASSIC_ASSERT_AT(T_MICR_DATA, FontType, 8);
CLASSIC_ASSERT_AT(T_MICR_DATA, pMicrData, 16);

/* Two data pointers and one function pointer make up 24 of the 80 bytes. */
CLASSIC_ASSERT_SIZE(IO_STATUS2, 80);
CLASSIC_ASSERT_AT(IO_STATUS2, dwFlags, 4);
CLASSIC_ASSERT_AT(IO_STATUS2, pBuffer, 8);
CLASSIC_ASSERT_AT(IO_STATUS2, pBufferRear, 16);
CLASSIC_ASSERT_AT(IO_STATUS2, dwBufferSize, 24);
CLASSIC_ASSERT_AT(IO_STATUS2, dwReturnSize, 28);
CLASSIC_ASSERT_AT(IO_STATUS2, dwEffectiveSize, 32);
CLASSIC_ASSERT_AT(IO_STATUS2, dwEffectiveOffset, 36);
CLASSIC_ASSERT_AT(IO_STATUS2, status_func, 40);
CLASSIC_ASSERT_AT(IO_STATUS2, bStatus, 48);
CLASSIC_ASSERT_AT(IO_STATUS2, dwResultLength, 52);
CLASSIC_ASSERT_AT(IO_STATUS2, wJPEGDRI, 56);
CLASSIC_ASSERT_AT(IO_STATUS2, wResultWidth, 58);
CLASSIC_ASSERT_AT(IO_STATUS2, Reserved, 60);

CLASSIC_ASSERT_SIZE(EdgeData, 12);
CLASSIC_ASSERT_SIZE(SerialNumberRecord, 55);
CLASSIC_ASSERT_AT(SerialNumberRecord, SN, 4);
CLASSIC_ASSERT_AT(SerialNumberRecord, CCDType, 47);
CLASSIC_ASSERT_AT(SerialNumberRecord, FunctionCode, 54);

CLASSIC_ASSERT_SIZE(DeviceInformation, 1024);
CLASSIC_ASSERT_AT(DeviceInformation, szVendorName, 256);
CLASSIC_ASSERT_AT(DeviceInformation, szModelName, 320);
CLASSIC_ASSERT_AT(DeviceInformation, szSerialNumber, 384);
CLASSIC_ASSERT_AT(DeviceInformation, Identification, 512);
CLASSIC_ASSERT_AT(DeviceInformation, LinkType, 640);
CLASSIC_ASSERT_AT(DeviceInformation, ScannerType, 644);
CLASSIC_ASSERT_AT(DeviceInformation, Reserved, 645);

/* Equals the most bytes taken from a caller's record, so the structure covers whatever
   dwRecordSize can bring in. */
CLASSIC_ASSERT_SIZE(ClassicImprinterParameter, 64);
CLASSIC_ASSERT_AT(ClassicImprinterParameter, bDigitFontParam, 8);
CLASSIC_ASSERT_AT(ClassicImprinterParameter, bDigitWidth, 18);
CLASSIC_ASSERT_AT(ClassicImprinterParameter, dwCounterStartValue, 28);
CLASSIC_ASSERT_AT(ClassicImprinterParameter, dwPrintImageSize, 40);
CLASSIC_ASSERT_AT(ClassicImprinterParameter, DateTimeType, 44);
CLASSIC_ASSERT_AT(ClassicImprinterParameter, bSymbolParam, 46);
CLASSIC_ASSERT_AT(ClassicImprinterParameter, bSymbolWidth, 52);
CLASSIC_ASSERT_AT(ClassicImprinterParameter, dwDateTimeYPosition, 58);
CLASSIC_ASSERT_AT(ClassicImprinterParameter, EnableMultiPagesSetting, 62);

CLASSIC_ASSERT_SIZE(BatchScanParameter, 32);
CLASSIC_ASSERT_AT(BatchScanParameter, dwMaximumCachePage, 4);
CLASSIC_ASSERT_AT(BatchScanParameter, dwMaximumCacheSize, 8);
CLASSIC_ASSERT_AT(BatchScanParameter, dwMaximumCacheSizeHighDWORD, 12);
CLASSIC_ASSERT_AT(BatchScanParameter, Reserved, 16);
#undef CLASSIC_ASSERT_SIZE
#undef CLASSIC_ASSERT_AT

/* The exported functions. Declared only: the backend binds them by name and takes their types from here. */
CL_BOOL InitializeDriver(void);
CL_BOOL InitializeScanner(void);
/* The counterpart of InitializeDriver; the job fuzz entry calls it after the job has ended. */
CL_BOOL TerminateDriver(void);
CL_BOOL GetScannerAbility(SCANNERABILITY*);
CL_BOOL GetScannerAbilityEx(SCANNERABILITYEX*);
CL_BOOL ResetScanner(SCANPARAMETER* unused);
/* The code is a C long, eight bytes on 64-bit Linux but four on 64-bit Windows, so a binding must
   use the platform's long rather than a fixed width. */
CL_BOOL GetLastStatusCode(void* unused, long* code);
/* Takes a 64-bit code, while GetScannerStatus takes a single byte. Passing the smaller variable
   here would give the call an eight-byte target with one byte of room. */
CL_BOOL GetScannerStatusEx(uint8_t*, uint8_t*, uint8_t*, uint64_t* code);
CL_BOOL GetScannerStatus(uint8_t*, uint8_t*, uint8_t*, uint8_t* code);
/* Opens the sequence the job fuzz entry follows: SetScanParameter once, then StartScan, the reads
   and StopScan for each page, and EndScanJob last. */
CL_BOOL StartScanJob(void);
/* Belongs after every StartScanJob that succeeded, even when the request was refused or a read
   failed. */
CL_BOOL EndScanJob(void);
CL_BOOL GetADFStatus(uint8_t* status);
CL_BOOL SetScanParameter(SCANPARAMETER*);
CL_BOOL SetGammaTable(uint8_t* table, uint8_t colour, uint16_t size);
CL_BOOL SwitchStrip(uint16_t colour);
/* Returns a 32-bit number rather than a CL_BOOL, so a binding needs a result type of its own for
   it. */
uint32_t TuneScanLength(uint16_t direction, uint16_t amount, uint8_t portion);
/* The quality flag of the model (mode nonzero: quality) that the SCAN command carries. */
CL_BOOL SetSpeedMode(uint8_t mode);
/* 256 little-endian 16-bit entries: their high bytes become the table of `colour`. */
CL_BOOL SetGamma16BitTable(uint16_t* table, int colour);
/* SEND 0x99 of the eject mode: low nibble, bit 4. */
CL_BOOL DoEjectPaperAfterScan(uint8_t mode);
CL_BOOL StartScan(void);
/* The job fuzz entry calls it once for each started page, before it looks at whether the page's
   reads failed. */
CL_BOOL StopScan(void);
/* Declared again below with its description. Repeating an identical declaration is legal, but C
   linkage allows no overloads, so a change of signature must be made in both places. */
CL_BOOL GetBackgroundRaster(uint8_t* buffer, uint32_t size);
CL_BOOL ReadScan(uint8_t* status, uint8_t* buffer, uint32_t count);
CL_BOOL ReadScanEx(IO_STATUS*);
/* Success alone does not say that data came: look at dwEffectiveSize for the bytes and at bStatus
   for the page's end. */
CL_BOOL ReadScanEx2(IO_STATUS2*);
void DoCancel(void);
CL_BOOL GetEOPStatus(uint8_t* status);
/* The MICR record of the last page: 16 bytes into the record, 80 characters to its pMicrData. */
CL_BOOL GetMicrData(T_MICR_DATA* record);
/* The feeder background of the job (started when none runs), front then rear for a duplex request;
 * at most `size` bytes. */
CL_BOOL GetBackgroundRaster(uint8_t* buffer, uint32_t size);
CL_BOOL SetBatchScanParameter(BatchScanParameter*);
CL_BOOL SendPowerOffTime(uint16_t minutes);
CL_BOOL SetPowerSavingTime(uint16_t minutes);
/* The list holds the 1024-byte device records; mode 0 lists the attached devices. */
CL_BOOL GetDeviceList(void** list, uint32_t* count, uint32_t mode);
/* Takes the list pointer by value, so the caller's variable keeps the old address afterwards and
   should be cleared by hand. */
CL_BOOL DestroyDeviceList(void* list);
CL_BOOL SelectDevice(const char* name);
/* The length is the capacity of output; a DeviceInformation name field has 256 bytes. */
CL_BOOL GetOperatingDeviceName(char* output, unsigned length);
CL_BOOL GetLogicalScannerAbility(SCANNERABILITY*, uint8_t page);
CL_BOOL GetLogicalScannerAbilityEx(SCANNERABILITYEX*, uint8_t page);
CL_BOOL ReadNVMDataInternal(LPNVMDATA);
CL_BOOL WriteNVMDataWithQualifier(LPNVMDATA, uint16_t qualifier);
CL_BOOL TestNVM(void);
CL_BOOL SendEdgeData(const EdgeData* edges, uint8_t scanMethod);
CL_BOOL InitializeNVM(const SerialNumberRecord* record);
CL_BOOL CheckNVMData(const SerialNumberRecord* record);
/* The block comes without a size, as in the other KP and endorser calls that take a void pointer
   alone, so the compiler cannot catch a buffer that is too short. */
CL_BOOL ReadKPNVMData(void* block);
CL_BOOL WriteKPNVMData(void* block);
CL_BOOL ReadEndorserNVMData(void* block);
CL_BOOL WriteEndorserNVRAMInternal(uint32_t offset, uint32_t length, const void* data, uint16_t qualifier);
CL_BOOL ReadNVMData(LPNVMDATA);
CL_BOOL WriteNVMData(LPNVMDATA);
CL_BOOL SetNVRAMValue(void* buffer, uint32_t size, uint16_t tag);
/* The count is in elements, not bytes: data must hold count times the element size that type
   selects. No byte length is passed, so a short buffer cannot be noticed from the arguments. */
CL_BOOL GeneralOperation(uint8_t operation, uint16_t tag, uint32_t type, uint16_t count, void* data);

/* Not bound by the backend. */
/* Service functions. */
CL_BOOL GetLightStatus(uint8_t* state);
CL_BOOL LampOn(void);
CL_BOOL LampOff(void);
CL_BOOL LampDim(void);
CL_BOOL SetPowerSaveTime(uint16_t time);
CL_BOOL SendDateTime(void);
CL_BOOL ScanToTestCommand(uint32_t* answer);
/* Length comes before buffer here and in the learning-status calls, while ReadUltraSonicRawData
   and ReadRawData take the buffer first. */
CL_BOOL ReadScanToTestData(uint32_t length, uint8_t* buffer);
CL_BOOL ReadLearningStatus(uint32_t length, uint8_t* buffer);
CL_BOOL SendLearningStatus(uint32_t length, uint8_t* data);
CL_BOOL IsCalibrationDataFileExist(uint8_t* exists);
CL_BOOL ReadLEDNumber(uint8_t* number);
CL_BOOL SetLEDNumber(uint8_t number);
CL_BOOL EraseIRBaseValue(void);
CL_BOOL ReadUltraSonicRawData(uint8_t* buffer, uint32_t length);
CL_BOOL InitializeScanProfileList(void);
CL_BOOL ReadScanProfileListInfo(uint32_t* info);
CL_BOOL ReadScanProfileList(uint8_t* buffer, uint32_t length);
CL_BOOL WriteScanProfileList(uint8_t* data, uint32_t length);
CL_BOOL WriteNetworkValue(uint16_t kind, uint32_t length, uint8_t* data);
CL_BOOL ReadNetworkValue(uint16_t kind, uint32_t length, uint8_t* buffer);
CL_BOOL WriteFlashRAMData(uint8_t* data, uint32_t length, uint8_t qualifier);
CL_BOOL ReadFlashRAMData(uint8_t* buffer, uint32_t length);
CL_BOOL ReadFlashRAMInfo(uint8_t* info);
CL_BOOL SendControlRawData(uint8_t* control, uint8_t* format);
CL_BOOL ShadingCalibration(uint8_t value);
CL_BOOL ReadRawData(uint8_t* buffer, uint32_t length);
CL_BOOL InitialButton(uint8_t* record);
CL_BOOL ReadPushButton(uint8_t* state);
CL_BOOL SendRawDataControl(const uint8_t* record);
CL_BOOL ResetCalibrationData(int16_t* done);
CL_BOOL DoCalibrationData(void);
/* The length has 16 bits here, so a larger size is silently cut: 65536 would arrive as 0. */
CL_BOOL DetectOtherAccessories(uint8_t* buffer, uint16_t length);
/* Neither output comes with a capacity, so the caller has to know how long the strings can get. */
CL_BOOL GetLCD_String(char* first, char* second);
/* Imprinter, convolution filter and multifeed settings. */
CL_BOOL SetImprinterParameter(const ClassicImprinterParameter* record, const uint8_t* font,
                              const uint8_t* print, const uint8_t* symbols);
CL_BOOL GetImprinterStatus(uint8_t* status);
CL_BOOL SendUltraSonicConcernArea(const void* record);
/* The coefficients are signed bytes, -128 to 127, and no count is passed with them. */
CL_BOOL Send2DConvolutionFilter(uint8_t enable, const int8_t* coefficients);
CL_BOOL ResetIntelligentMultiFeedData(void);
CL_BOOL ManageIntelligentMultiFeedData(uint8_t mode, uint32_t size, uint8_t* data);
CL_BOOL SaveIntelligentMultiFeedState(void);
CL_BOOL Internal_GetLightStatus(uint8_t* lampState, uint32_t* status, uint32_t* statusLong);
CL_BOOL Internal_DoCalibrationData(uint8_t* busy, uint8_t send, uint32_t* status, uint32_t* statusLong);

#ifdef __cplusplus
}
#endif

#endif
