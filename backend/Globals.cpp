/*
 * Holds the values the backend shares across its sources, each starting empty or zero, and the DBG
 * function, which drops messages above the current debug level and hands the rest to
 * sanei_debug_msg.
 */
#include <cstdarg>

#include "Backend.h"
#include "sanei/sanei_debug.h"

// At 0 only messages of level 0 or below are printed.
int sanei_debug_orlix_adv = 0;
SANE_Device** g_pDeviceList = nullptr;
uint32_t g_NumOfDevices = 0;
Halvyne_Device* g_pCurrentDev = nullptr;
Halvyne_Scanner* g_pCurrentScanner = nullptr;
InitStatusStuff* g_pInitStatus = nullptr;
int g_bNewHvApi = 0;
int g_bNewApiSupportJpegScan = 0;
int g_bUSB_VER_1_0 = 0;
void* g_hDLL = nullptr;
void* g_hLumetraLib = nullptr;
DWORD g_HDevice = 0;
int g_bAPSetGamma = 0;
int g_bAPSetRGBGamma = 0;
int g_bSupportDuplex = 0;
int g_bDeviceStatusCodes = 0;
char g_szDriverVer[30] = {};
LldEntryPoints g_Lld = {};
LumetraEntryPoints g_Lm = {};

void DBG(int level, const char* fmt, ...) {
    if (level > sanei_debug_orlix_adv) return;
    va_list ap;
    va_start(ap, fmt);
    sanei_debug_msg(level, sanei_debug_orlix_adv, BACKEND_NAME, fmt, ap);
    va_end(ap);
}
