/* A client of an HV driver library as the backend is one: dlopen and dlsym only. It runs under
 * vscan-run with two virtual scanners of one model and checks the driver and device lifecycle,
 * the ability record, the status and the non-volatile record against the scenario's bytes. */
#include <ctype.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "HVInterface.h"
#include "hv_checks.h"

/* dlsym returns an untyped pointer, so the compiler cannot check these signatures against the
   library. Each one must match the exported function's argument types and order, or the call goes
   wrong at run time. */
typedef long (*InitializeDriverFn)(DWORD);
typedef long (*TerminateDriverFn)(DWORD);
typedef long (*GetDeviceListFn)(DWORD, void**, DWORD*);
typedef long (*InitializeDeviceFn)(DWORD, char*, DWORD*);
typedef long (*TerminateDeviceFn)(DWORD, DWORD*);
typedef long (*GetDeviceAbilityFn)(DWORD, DWORD*, void**);
typedef long (*DeviceStatusFn)(DWORD, DWORD*);
/* The fourth argument selects what is read: 0 is the whole record, other values are the tag of a
   single field, such as 5 for the roller count or 6 for the power-saving time. */
typedef long (*ReadNVMDataFn)(DWORD, DWORD*, void**, long, long*);
typedef long (*MemFreeFn)(DWORD, void*);
typedef long (*WriteNVMDataFn)(DWORD, DWORD*, long, long, void*, long);
typedef long (*TestNVMFn)(DWORD, DWORD*);
typedef long (*InitializeNVMFn)(DWORD, DWORD*, void*);

/* Changes the text in place, so the caller must pass a writable, terminated string. The casts to
   unsigned char are needed because toupper and tolower are undefined for negative char values. */
static void ChangeCase(char* text, int upper) {
    for (; *text != '\0'; ++text)
        *text = (char)(upper ? toupper((unsigned char)*text) : tolower((unsigned char)*text));
}

/* Every field of the ability record, as the scenario's inquiry bytes give it for a model with
 * features 28 (fixed pixel bounds), 65 and 67 (minimum resolution 75, no resolution index). */
static void CheckAbility(const DEVICEABILITY_VER200* a) {
    static const BYTE halftones[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    /* Reference for the fields expected to be blank. memcmp reads as many bytes from here as from
       the field, so no field compared with it may be larger than 64 bytes. */
    static const BYTE zeros[64] = {0};
    WORD reserved[2];
    CHECK_EQ("Version", a->Version, 200);
    CHECK_EQ("Size", a->Size, 242);
    CHECK_STR("pVendorName", a->pVendorName, "ORLIX");
    CHECK_STR("pModelName", a->pModelName, "ModelDA");
    CHECK_STR("pFWVersion", a->pFWVersion, "1.02");
    CHECK_STR("pPortType", a->pPortType, "USB");
    CHECK_STR("pPortAddress", a->pPortAddress, "USB");
    CHECK_EQ("BaseRes", a->BaseRes, 600);
    CHECK_EQ("FlatbedMaxWidth", a->FlatbedMaxWidth, 5100);
    CHECK_EQ("FlatbedMaxLength", a->FlatbedMaxLength, 7000);
    CHECK_EQ("ADFMaxWidth", a->ADFMaxWidth, 5100);
    CHECK_EQ("ADFMaxLength", a->ADFMaxLength, 60000);
    CHECK_EQ("XPAMaxWidth", a->XPAMaxWidth, 0);
    CHECK_EQ("XPAMaxLength", a->XPAMaxLength, 0);
    CHECK_EQ("FlatbedMinWidth", a->FlatbedMinWidth, 100);
    CHECK_EQ("FlatbedMinLength", a->FlatbedMinLength, 100);
    CHECK_EQ("ADFMinWidth", a->ADFMinWidth, 120);
    CHECK_EQ("ADFMinLength", a->ADFMinLength, 150);
    CHECK_EQ("XPAMinWidth", a->XPAMinWidth, 0);
    CHECK_EQ("XPAMinLength", a->XPAMinLength, 0);
    CHECK_EQ("LongPageLengthIndex", a->LongPageLengthIndex, 2);
    CHECK_EQ("ImageType", a->ImageType, 0x020F3F);
    CHECK_EQ("DeviceType", a->DeviceType, 0x7000);
    CHECK_EQ("ScanMethod", a->ScanMethod, 7);
    CHECK_EQ("OpticalRes", a->OpticalRes, 600);
    CHECK_EQ("ADFMotorRes", a->ADFMotorRes, 600);
    CHECK_EQ("FlatbedMotorRes", a->FlatbedMotorRes, 1200);
    CHECK_EQ("ResolutionIndex", a->ResolutionIndex, 0);
    CHECK_EQ("HalftoneNum (a list of 12 cut to 8)", a->HalftoneNum, 8);
    CHECK_EQ("HalftoneIndex", memcmp(a->HalftoneIndex, halftones, 8), 0);
    CHECK_EQ("ErrorDiffusionNum", a->ErrorDiffusionNum, 0);
    CHECK_EQ("DiffusionIndex", memcmp(a->DiffusionIndex, zeros, 8), 0);
    CHECK_EQ("LineartPixelBound", a->LineartPixelBound, 8);
    CHECK_EQ("GrayPixelBound", a->GrayPixelBound, 1);
    CHECK_EQ("ColorPixelBound", a->ColorPixelBound, 1);
    CHECK_EQ("HalftonePixelBound", a->HalftonePixelBound, 8);
    CHECK_EQ("DiffusionPixelBound", a->DiffusionPixelBound, 8);
    CHECK_EQ("Gray4bitsPixelBound", a->Gray4bitsPixelBound, 2);
    CHECK_EQ("ButtonFunctionNumber", a->ButtonFunctionNumber, 3);
    CHECK_EQ("UltraSonicSensorCount", a->UltraSonicSensorCount, 1);
    CHECK_EQ("YCbCrCapability", a->YCbCrCapability, 1);
    CHECK_EQ("MinimumRes", a->MinimumRes, 75);
    CHECK_EQ("FrontADFBackground_R", a->FrontADFBackground_R, 0x10);
    CHECK_EQ("FrontADFBackground_G", a->FrontADFBackground_G, 0x20);
    CHECK_EQ("FrontADFBackground_B", a->FrontADFBackground_B, 0x30);
    CHECK_EQ("RearADFBackground_R", a->RearADFBackground_R, 0x40);
    CHECK_EQ("RearADFBackground_G", a->RearADFBackground_G, 0x50);
    CHECK_EQ("RearADFBackground_B", a->RearADFBackground_B, 0x60);
    CHECK_EQ("FlatbedBackground_R", a->FlatbedBackground_R, 0x70);
    CHECK_EQ("FlatbedBackground_G", a->FlatbedBackground_G, 0x80);
    CHECK_EQ("FlatbedBackground_B", a->FlatbedBackground_B, 0x90);
    CHECK_EQ("ApplyLearningData", a->ApplyLearningData, 1);
    CHECK_EQ("ScannerCapability0", a->ScannerCapability0, 0xB);
    CHECK_EQ("ScannerCapability1", a->ScannerCapability1, 0x80A4AF9F);
    CHECK_EQ("ScannerCapability2", a->ScannerCapability2, 0x1470505);
    CHECK_EQ("ScannerCapability3", a->ScannerCapability3, 0);
    CHECK_EQ("ScannerCapability4", a->ScannerCapability4, 0);
    /* Copied out with memcpy so that the bytes can be read as two WORDs without depending on the
       field's type or alignment. */
    memcpy(reserved, a->Reserved1, sizeof reserved);
    CHECK_EQ("Reserved1 word 0", reserved[0], 0x1234);
    CHECK_EQ("Reserved1 word 1", reserved[1], 0xABCD);
    CHECK_EQ("Reserved1 rest", memcmp(a->Reserved1 + 4, zeros, 60), 0);
    CHECK_EQ("Reserved", memcmp(a->Reserved, zeros, sizeof a->Reserved), 0);
    CHECK_EQ("Reserved3", memcmp(a->Reserved3, zeros, sizeof a->Reserved3), 0);
    CHECK_EQ("Reserved2", memcmp(a->Reserved2, zeros, sizeof a->Reserved2), 0);
    CHECK_EQ("Reserved0", memcmp(a->Reserved0, zeros, sizeof a->Reserved0), 0);
}

/* Both scanners start with the same record apart from the serial number, so the caller passes the
   one it expects. It holds for a device until the first write to it; after that the counts differ. */
static void CheckRecord(const NVMDATA_VER200* r, const char* serial) {
    /* The control id is the high half of the value passed to each driver call: 0x12340000 shifted
       right by 16 bits gives 0x1234. */
    CHECK_EQ("NVM CtrlID", r->CtrlID, 0x1234);
    CHECK_EQ("NVM Version", r->Version, 200);
    CHECK_EQ("NVM Size", r->Size, 262);
    CHECK_EQ("PadScanCount", r->PadScanCount, 1234);
    CHECK_EQ("ADFSingleModeScanCount", r->ADFSingleModeScanCount, 5678);
    CHECK_EQ("ADFDuplexModeScanCount", r->ADFDuplexModeScanCount, 910);
    CHECK_EQ("FletbedScanCount", r->FletbedScanCount, 0);
    CHECK_EQ("RollerCount", r->RollerCount, 4321);
    CHECK_EQ("MultifeedCount", r->MultifeedCount, 7);
    CHECK_EQ("JamCount", r->JamCount, 3);
    CHECK_EQ("PowerSavingTime", r->PowerSavingTime, 15);
    CHECK_EQ("PowerOffTime", r->PowerOffTime, 240);
    CHECK_STR("SN", (const char*)r->SN, serial);
    CHECK_EQ("LeadingEdgeADFFrontPage", r->LeadingEdgeADFFrontPage, 12);
    CHECK_EQ("PickupRollerCount", r->PickupRollerCount, 99999);
    CHECK_EQ("FrictionRollerLife", r->FrictionRollerLife, 300000);
}

/* Exits with 2 when the arguments or the library are unusable, 1 when a check fails and 0
   otherwise. The order of the steps matters: writes go to the second device while the first stays
   as the scenario gives it, and the late tag reads rely on that. */
int main(int argc, char** argv) {
    const DWORD ctrl = 0x12340000; /* low half 0: the high half is the control id */
    void* library;
    InitializeDriverFn initializeDriver;
    TerminateDriverFn terminateDriver;
    GetDeviceListFn getDeviceList;
    InitializeDeviceFn initializeDevice;
    TerminateDeviceFn terminateDevice;
    GetDeviceAbilityFn getDeviceAbility;
    DeviceStatusFn deviceStatus;
    ReadNVMDataFn readNVMData;
    MemFreeFn memFree;
    WriteNVMDataFn writeNVMData;
    TestNVMFn testNVM;
    InitializeNVMFn initializeNVM;
    NVMDATA_VER200 copy;
    /* Differs from the scenario's 15, so a read that gives 30 shows that the write arrived. */
    WORD newPowerSaving = 30;
    BYTE initBlock[64];
    DEVLIST* list = NULL;
    /* 99 stands for a handle that was never issued; the two devices get 1 and 2. */
    DWORD count = 0, first = 0, second = 0, unknown = 99;
    DEVLISTENTRY* e;
    /* Well formed, with the right vendor and product ids, but a serial number neither scanner has,
       so the refusal is about the missing device and not the format. It is an array because the
       driver function takes a non-const char*. */
    char name[256], missing[] = "usb:0x3F4A:0x0201:NOPE";
    /* A null pointer asks the driver to allocate the block; a non-null one is taken as the
       caller's own block to fill. These pointers must therefore be null or valid before each call
       that reads through them. */
    void* ability = NULL;
    void* record = NULL;
    void* value = NULL;
    WORD powerSaving = 0;
    DWORD roller = 0;
    const char* firstSerial;

    if (argc != 2) {
        fprintf(stderr, "usage: %s DRIVER\n", argv[0]);
        return 2;
    }
    /* RTLD_NOW resolves the library's undefined functions at load, so a missing one fails here and
       not in the middle of the run. RTLD_LOCAL keeps its symbols out of the lookup for libraries
       loaded later. */
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    BIND(initializeDriver, library, "HVInitializeDriver");
    BIND(terminateDriver, library, "HVTerminateDriver");
    BIND(getDeviceList, library, "HVGetDeviceList");
    BIND(initializeDevice, library, "HVInitializeDevice");
    BIND(terminateDevice, library, "HVTerminateDevice");
    BIND(getDeviceAbility, library, "HVGetDeviceAbility");
    BIND(deviceStatus, library, "HVDeviceStatus");
    BIND(readNVMData, library, "HVReadNVMData");
    BIND(memFree, library, "HVMemFree");
    BIND(writeNVMData, library, "HVWriteNVMData");
    BIND(testNVM, library, "HVTestNVM");
    BIND(initializeNVM, library, "HVInitializeNVM");

    CHECK_EQ("HVInitializeDriver", initializeDriver(ctrl), 0);

    CHECK_EQ("HVGetDeviceList", getDeviceList(ctrl, (void**)&list, &count), 0);
    CHECK_EQ("device count", count, 2);
    /* The code below follows the first two entries without further tests, so the run ends here if
       either is absent. */
    if (list == NULL || count != 2 || list->pFirst == NULL || list->pFirst->pNext == NULL) {
        fprintf(stderr, "no list of two devices\n");
        return 1;
    }
    CHECK_EQ("list version", list->Version, 200);
    e = list->pFirst;
    /* The scanners may be listed in either order, so the serial of the first entry is worked out
       here. It points to a literal and not into the list, because it is still needed after the
       list is freed. */
    firstSerial = strcmp(e->pSerialNumber, "VS0001") == 0 ? "VS0001" : "VS0002";
    for (; e != NULL; e = e->pNext) {
        char expected[64];
        snprintf(expected, sizeof expected, "usb:0x3F4A:0x0201:%s", e->pSerialNumber);
        CHECK_STR("device name", e->pDeviceName, expected);
        CHECK_STR("vendor", e->pVendorName, "ORLIX");
        CHECK_STR("model", e->pModelName, "ModelDA Document Scanner");
        CHECK_STR("interface", e->pInterface, "usb");
        CHECK_EQ("VID", e->VID, 0x3F4A);
        CHECK_EQ("PID", e->PID, 0x0201);
    }
    /* The loop compares each name with the entry's own serial, so one scanner listed twice would
       pass it. This check catches that. */
    CHECK_EQ("serials differ", strcmp(list->pFirst->pSerialNumber, list->pFirst->pNext->pSerialNumber) != 0,
             1);

    CHECK_EQ("HVInitializeDevice without a handle pointer", initializeDevice(ctrl, NULL, NULL), -2005);
    CHECK_EQ("HVInitializeDevice of an unknown name", initializeDevice(ctrl, missing, &unknown), -2019);

    /* The second device by its name in other letter cases, the first by a null name. */
    snprintf(name, sizeof name, "%s", list->pFirst->pNext->pDeviceName);
    ChangeCase(name, 0);
    ChangeCase(name + strlen("usb:0x3f4a:0x0201:"), 0);
    /* For VS0002 the name is now Usb:0x3f4a:0x0201:vs0002, which differs in case from the listed
       name in the prefix, the hex digits and the serial. */
    name[0] = 'U';
    CHECK_EQ("HVInitializeDevice by name", initializeDevice(ctrl, name, &second), 0);
    /* This device was opened first and still gets 2: the handle follows the position in the list,
       not the order of opening. */
    CHECK_EQ("second handle", second, 2);
    CHECK_EQ("HVInitializeDevice of the first device", initializeDevice(ctrl, NULL, &first), 0);
    CHECK_EQ("first handle", first, 1);
    /* A second open re-opens the device and reports how that went. */
    CHECK_EQ("HVInitializeDevice of an open device", initializeDevice(ctrl, NULL, &first), 0);
    CHECK_EQ("HVMemFree of the list header", memFree(ctrl, list), 0);

    CHECK_EQ("HVGetDeviceAbility", getDeviceAbility(ctrl, &first, &ability), 0);
    if (ability != NULL) CheckAbility((const DEVICEABILITY_VER200*)ability);
    /* The pointer still holds the block from the first call, so this time the driver fills an
       existing record. */
    CHECK_EQ("HVGetDeviceAbility into the caller's record", getDeviceAbility(ctrl, &first, &ability), 0);
    if (ability != NULL) CheckAbility((const DEVICEABILITY_VER200*)ability);
    CHECK_EQ("HVGetDeviceAbility of an unknown handle", getDeviceAbility(ctrl, &unknown, &ability), -2019);
    CHECK_EQ("HVMemFree of the ability", memFree(ctrl, ability), 0);

    CHECK_EQ("HVDeviceStatus", deviceStatus(ctrl, &first), 0);
    CHECK_EQ("HVDeviceStatus of an unknown handle", deviceStatus(ctrl, &unknown), -2019);

    CHECK_EQ("HVReadNVMData whole record", readNVMData(ctrl, &first, &record, 0, NULL), 0);
    if (record != NULL) CheckRecord((const NVMDATA_VER200*)record, firstSerial);
    CHECK_EQ("HVMemFree of the record", memFree(ctrl, record), 0);
    /* The block has just been freed. Without this reset the next read would hand it to the driver
       as a record to fill. */
    record = NULL;
    CHECK_EQ("HVReadNVMData of the second device", readNVMData(ctrl, &second, &record, 0, NULL), 0);
    if (record != NULL)
        CheckRecord((const NVMDATA_VER200*)record, strcmp(firstSerial, "VS0001") == 0 ? "VS0002" : "VS0001");

    /* Writes go to the second device: a tag, the whole record, the memory test, a new record. */
    value = NULL;
    /* The value type has to suit the data: 2 goes with a WORD here, while type 7 is refused below
       with -2005. */
    CHECK_EQ("HVWriteNVMData tag 6", writeNVMData(ctrl, &second, 6, 2, &newPowerSaving, 1), 0);
    CHECK_EQ("HVReadNVMData tag 6 after the write", readNVMData(ctrl, &second, &value, 6, NULL), 0);
    if (value != NULL) memcpy(&powerSaving, value, sizeof powerSaving);
    CHECK_EQ("power-saving time written", powerSaving, 30);
    CHECK_EQ("HVWriteNVMData of an unknown value type", writeNVMData(ctrl, &second, 6, 7, &newPowerSaving, 1),
             -2005);
    if (record != NULL) {
        /* The record was read before the tag write, so the copy still holds a power-saving time of
           15. Writing it back whole replaces the 30, which is why 15 is expected afterwards. */
        memcpy(&copy, record, sizeof copy);
        copy.RollerCount = 0;
        copy.PadScanCount = 17;
        CHECK_EQ("HVWriteNVMData whole record", writeNVMData(ctrl, &second, 0, 0, &copy, 1), 0);
        /* Nothing but the version changes from the record just accepted, so the refusal can be put
           down to it. */
        copy.Version = 100;
        CHECK_EQ("HVWriteNVMData of a version-100 record", writeNVMData(ctrl, &second, 0, 0, &copy, 1),
                 -2005);
    }
    CHECK_EQ("HVMemFree of the second record", memFree(ctrl, record), 0);
    record = NULL;
    /* Runs between the writes and the next read, so that one read shows both that the written
       values survive the test and that the fields it touches are restored. */
    CHECK_EQ("HVTestNVM", testNVM(ctrl, &second), 0);
    CHECK_EQ("HVReadNVMData after the writes", readNVMData(ctrl, &second, &record, 0, NULL), 0);
    if (record != NULL) {
        const NVMDATA_VER200* r = (const NVMDATA_VER200*)record;
        CHECK_EQ("RollerCount written", r->RollerCount, 0);
        CHECK_EQ("PadScanCount written", r->PadScanCount, 17);
        CHECK_EQ("PowerSavingTime of the whole record written after the tag", r->PowerSavingTime, 15);
        CHECK_EQ("JamCount kept", r->JamCount, 3);
        CHECK_EQ("BornMonth restored after the memory test", r->BornMonth, 0);
        CHECK_EQ("FirstScanYear restored after the memory test", r->FirstScanYear, 0);
    }
    memset(initBlock, 0, sizeof initBlock);
    initBlock[0] = 200; /* WORD 200, host order */
    /* Copies five letters without a terminator; the zero that ends the string at byte 9 comes from
       the memset. */
    memcpy(initBlock + 4, "NEWSN", 5);
    /* Bytes 47 and 54 come back below as the record's CCDType and FunctionIndex. The values 3 and
       9 differ so that swapped offsets would show. */
    initBlock[47] = 3;
    initBlock[54] = 9;
    CHECK_EQ("HVInitializeNVM", initializeNVM(ctrl, &second, initBlock), 0);
    record = NULL;
    CHECK_EQ("HVReadNVMData after the initialisation", readNVMData(ctrl, &second, &record, 0, NULL), 0);
    if (record != NULL) {
        const NVMDATA_VER200* r = (const NVMDATA_VER200*)record;
        /* One sum covers four counters. Before the initialisation it was 17 + 0 + 3 + 99999 =
           100019. */
        CHECK_EQ("counters reset", r->PadScanCount + r->RollerCount + r->JamCount + r->PickupRollerCount, 0);
        CHECK_EQ("edge offset kept", r->LeadingEdgeADFFrontPage, 12);
        CHECK_STR("new serial", (const char*)r->SN, "NEWSN");
        CHECK_EQ("CCD type", r->CCDType, 3);
        CHECK_EQ("function index", r->FunctionIndex, 9);
        CHECK_EQ("power-saving time", r->PowerSavingTime, 15);
        /* The record held 240 until now, so the 0 comes from the initialisation. */
        CHECK_EQ("power-off time without inquiry 0x59 bit 6", r->PowerOffTime, 0);
        /* The comparison gives 1 or 0, so this sets a lower bound and does not tie the test to one
           year. */
        CHECK_EQ("born year", r->BornYear >= 2024, 1);
    }

    /* The block still holds the 30 read from the second device and is reused here. Getting 15
       shows that the first device's value was read and that the writes did not reach it. */
    CHECK_EQ("HVReadNVMData tag 6", readNVMData(ctrl, &first, &value, 6, NULL), 0);
    if (value != NULL) memcpy(&powerSaving, value, sizeof powerSaving);
    CHECK_EQ("power-saving time", powerSaving, 15);
    CHECK_EQ("HVMemFree of tag 6", memFree(ctrl, value), 0);
    value = NULL;
    CHECK_EQ("HVReadNVMData tag 5", readNVMData(ctrl, &first, &value, 5, NULL), 0);
    /* Tag 5 is a DWORD and tag 6 a WORD, so the number of bytes copied must follow the tag. */
    if (value != NULL) memcpy(&roller, value, sizeof roller);
    CHECK_EQ("roller count", roller, 4321);
    /* tag 5's block stays with the driver: HVTerminateDriver frees it */
    CHECK_EQ("HVReadNVMData tag 21", readNVMData(ctrl, &first, &value, 21, NULL), -2005);
    CHECK_EQ("HVMemFree of nothing", memFree(ctrl, NULL), 0);

    CHECK_EQ("HVTerminateDevice first", terminateDevice(ctrl, &first), 0);
    CHECK_EQ("HVTerminateDevice second", terminateDevice(ctrl, &second), 0);
    CHECK_EQ("HVTerminateDevice of an unknown handle", terminateDevice(ctrl, &unknown), -2019);
    CHECK_EQ("HVTerminateDriver", terminateDriver(ctrl), 0);
    /* With no driver there is nothing to look the handle up in, and the call answers 0 where a
       running driver refuses an unknown handle with -2019. The last check of the run uses this
       difference. */
    CHECK_EQ("HVTerminateDevice without a driver", terminateDevice(ctrl, &first), 0);

    /* Without a driver, a list of the caller's own is refilled through a temporary manager. */
    {
        /* The driver writes its strings through the entry pointers and the call passes no lengths,
           so each buffer must be large enough for the text it receives. */
        char names[2][256], vendors[2][64], models[2][64], serials[2][128], interfaces[2][10];
        DEVLISTENTRY entries[2];
        DEVLIST own;
        DEVLIST* ownList = &own;
        int i;
        memset(entries, 0, sizeof entries);
        for (i = 0; i < 2; ++i) {
            entries[i].pDeviceName = names[i];
            entries[i].pVendorName = vendors[i];
            entries[i].pModelName = models[i];
            entries[i].pSerialNumber = serials[i];
            entries[i].pInterface = interfaces[i];
            /* Two linked entries, one for each scanner, with a null pointer ending the chain. */
            entries[i].pNext = i == 0 ? &entries[1] : NULL;
        }
        /* Version and count start at 0 so that the 200 and the 2 checked below must have been
           written by this call. */
        own.Version = 0;
        own.pFirst = entries;
        count = 0;
        CHECK_EQ("HVGetDeviceList into the caller's list", getDeviceList(ctrl, (void**)&ownList, &count), 0);
        CHECK_EQ("caller's list count", count, 2);
        CHECK_EQ("caller's list version", own.Version, 200);
        CHECK_EQ("caller's list kept", ownList == &own, 1);
        /* Compares 23 characters: 18 up to the last colon and the 5 of VS000. The final digit is
           left out because either scanner may come first. */
        CHECK_EQ("first name", strncmp(names[0], "usb:0x3F4A:0x0201:VS000", 23), 0);
        CHECK_STR("second interface", interfaces[1], "usb");
        CHECK_EQ("no manager left behind (an unknown handle is not refused)", terminateDevice(ctrl, &unknown),
                 0);
    }

    /* The bound function pointers are invalid from here on, so this must follow the last driver
       call. */
    dlclose(library);
    if (failures != 0) fprintf(stderr, "%d check(s) failed\n", failures);
    return failures == 0 ? 0 : 1;
}
